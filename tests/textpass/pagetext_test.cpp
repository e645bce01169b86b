// The page text pass: words on a generated page become whole lines, the
// engine's results become items, and what an off setting, a shortage or a
// stale box list must not do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/assembly/resultbuild.h"
#include "engine/resultfixture.h"
#include "testpage.h"
#include "text/charboxes.h"
#include "text/pagetext.h"
#include "resources/resourceids.h"
#include "textpages.h"

namespace pagetext_test {

using enginetest::TestPage;
using textpages::InkBox;

// The boxes of the lines the pass forms, as the seam tells them.
std::vector<InkBox>& FoundLines() {
    static std::vector<InkBox> lines;
    return lines;
}
int& FoundBoxes() {
    static int boxes;
    return boxes;
}
void RecordLines(const TextCharBox* boxes, int boxCount, const TextLineRecord* lines, int lineCount) {
    FoundBoxes() = boxCount;
    int first = 0;
    for (int l = 0; l < lineCount; l++) {
        InkBox box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int i = first; i < lines[l].end; i++)
            box = {std::min(box.left, boxes[i].left), std::min(box.top, int(boxes[i].top)),
                   std::max(box.right, int(boxes[i].right)), std::max(box.bottom, int(boxes[i].bottom))};
        FoundLines().push_back(box);
        first = lines[l].end;
    }
}

struct Tables {
    std::unique_ptr<ShortTextItem[]> shortItems{new ShortTextItem[kMaxShortTextItems]()};
    std::unique_ptr<TextItem[]> longItems{new TextItem[kMaxTextItems]()};
    TextItemTables t{shortItems.get(), 0, longItems.get(), 0};
};

class PageTextTest : public resulttest::ResultFixture {
protected:
    void SetUp() override {
        ResultFixture::SetUp();
        env_.SetUp();
        FoundLines().clear();
        FoundBoxes() = -1;
        TextPassSeam seam;
        seam.linesFound = RecordLines;
        SetTextPassSeam(seam);
    }
    void TearDown() override {
        CharBoxList list = TakeCharBoxes();
        FreeCharBoxes(&list);
        ResumeTextReading();
        env_.Restore();
        ResultFixture::TearDown();
    }
    bool Read(const TestPage& page, const std::vector<StaveRecord>& staves,
              TextItemTables* tables = nullptr) {
        return ReadPageText(textpages::ImageOf(page), TextGreyImage{}, staves.data(), int(staves.size()),
                            tables ? tables : &tables_.t);
    }
    // Engine results on every stave of the two-system page.
    static void AddEngineResults() {
        BuildTwoSystemPage();
        const int32_t box[4] = {100, 100, 140, 112};
        engine::AddResultLyricLine(0, 12 * 1024, 0, 96, 100, 116, 300);
        engine::AddResultLyricElement(0, 0, 120, 120, "la", 0, 120, box);
        for (int32_t s = 0; s < 3; s++) {
            engine::AddResultDynamic(s, 8, 100, 60, 120, 75);
            engine::AddResultFlowControl(s, 1, 150, 40, 170, 50);
            engine::AddResultFloatingSymbol(s, 3, 200, 40, 220, 50);
        }
    }
    int Items() const { return tables_.t.shortCount + tables_.t.longCount; }

    textpages::PassEnvironment env_;
    Tables tables_;
    TestPage blank_{400, 300};
};

TEST_F(PageTextTest, WordsOnThePageBecomeWholeLines) {
    // Two one-stave systems; a title and a tempo above, an instrument name
    // in the margin, a hyphenated lyric and an expression between the staves.
    enginetest::SyntheticPageLayout layout;
    layout.width = 1600;
    layout.height = 1200;
    layout.staves = {textpages::Lines(500, 400, 1500), textpages::Lines(900, 400, 1500)};
    TestPage page(1, 1);
    enginetest::DrawSyntheticPage(layout, &page);
    const std::vector<StaveRecord> staves = {textpages::Stave(layout.staves[0], 0),
                                             textpages::Stave(layout.staves[1], 1)};
    struct Word {
        const char* name;
        int x, y;
    };
    const Word words[] = {
        {"Sonata",  800,  200},
        {"Allegro", 420,  400},
        {"Piano",   150,  520},
        {"love",    600,  640},
        {"hyphen",  700,  655},
        {"ly",      730,  640},
        {"dim",     1000, 720},
    };
    std::vector<InkBox> truth;
    for (const Word& w : words)
        truth.push_back(textpages::Paste(page, textpages::LoadWord(w.name), w.x, w.y));

    ASSERT_TRUE(Findchars(textpages::ImageOf(page), staves.data(), 2));
    ASSERT_TRUE(Read(page, staves));
    // Each word is covered by a line over at least half its height and
    // across its middle. (A full stop may be missed: shapes are sampled every
    // sixth row, and one of five rows can fall between the samples.)
    std::vector<int> lineOf;
    for (size_t w = 0; w < truth.size(); w++) {
        SCOPED_TRACE(words[w].name);
        const InkBox& t = truth[w];
        int found = -1;
        for (size_t l = 0; l < FoundLines().size(); l++) {
            const InkBox& f = FoundLines()[l];
            const int overlap = std::min(t.bottom, f.bottom) - std::max(t.top, f.top);
            const int middle = (t.left + t.right) / 2;
            if (2 * overlap >= t.bottom - t.top && f.left <= middle && f.right > middle) found = int(l);
        }
        EXPECT_GE(found, 0);
        lineOf.push_back(found);
    }
    EXPECT_EQ(lineOf[3], lineOf[4]);  // love - ly is one line
    EXPECT_EQ(lineOf[4], lineOf[5]);
    EXPECT_NE(lineOf[0], lineOf[1]);
    EXPECT_EQ(5u, FoundLines().size());  // no stray lines from the staves
}

TEST_F(PageTextTest, ReadTextOffAddsNothingNotEvenTheEngineResults) {
    AddEngineResults();
    PageReadingSettings.readText = false;
    EXPECT_TRUE(Read(blank_, {}));
    EXPECT_EQ(0, Items());
    EXPECT_EQ(-1, FoundBoxes());
}

TEST_F(PageTextTest, NoWorkingMemoryTellsAndStopsThePage) {
    AddEngineResults();
    // The first or the second of the two working arrays fails.
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        static int allocations, failAt;
        allocations = 0;
        failAt = failing;
        TextPassSeam seam;
        seam.allocate = [](size_t bytes) -> void* {
            return ++allocations == failAt ? nullptr : std::malloc(bytes);
        };
        SetTextPassSeam(seam);
        textpages::PassEnvironment::Messages().clear();
        EXPECT_FALSE(Read(blank_, {}));
        EXPECT_EQ(std::vector<unsigned>{IDS_NO_MEMORY_TO_READ_PAGE}, textpages::PassEnvironment::Messages());
        EXPECT_EQ(0, Items());
    }
}

TEST_F(PageTextTest, EngineResultsAreConvertedStaveByStaveOverThePage) {
    struct Case {
        const char* name;
        int32_t language;
        int lyrics;
    };
    const Case cases[] = {
        {"English",  0,   1},
        {"Latin",    103, 1},
        {"Swedish",  6,   0},
        {"Japanese", 8,   0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ReleaseRecognitionResult();
        AddEngineResults();
        PageReadingSettings.ocrLanguage = c.language;
        Tables tables;
        // No character box on the page: the engine's results still come.
        ASSERT_TRUE(Read(blank_, {}, &tables.t));
        EXPECT_EQ(0, FoundBoxes());
        ASSERT_EQ(c.lyrics + 9, tables.t.shortCount);
        std::vector<int> symbolStyles;
        for (int i = 0; i < tables.t.shortCount; i++) {
            const ShortTextItem& item = tables.shortItems[size_t(i)];
            if (item.text[0] == kNamedSymbolMarker) symbolStyles.push_back(item.style);
        }
        EXPECT_EQ((std::vector<int>{0, 1, 2}), symbolStyles);  // counted over both systems
        EXPECT_EQ(c.lyrics == 1, std::wstring(tables.shortItems[0].text) == L"la");
    }
}

TEST_F(PageTextTest, ABoxListNeverOutlivesItsPage) {
    // Page one's boxes are found with text on; the setting goes off before
    // its text pass, and on again for page two, whose boxes are not found.
    TestPage page(1200, 800);
    const enginetest::SyntheticStave stave = textpages::Lines(400, 300, 1100);
    const std::vector<StaveRecord> staves = {textpages::Stave(stave, 0)};
    textpages::Paste(page, textpages::LoadWord("Sonata"), 500, 200);
    ASSERT_TRUE(Findchars(textpages::ImageOf(page), staves.data(), 1));
    PageReadingSettings.readText = false;
    ASSERT_TRUE(Read(page, staves));
    PageReadingSettings.readText = true;
    ASSERT_TRUE(Read(blank_, {}));
    EXPECT_EQ(0, FoundBoxes());
}

}  // namespace pagetext_test
