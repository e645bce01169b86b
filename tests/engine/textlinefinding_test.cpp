// Lyric and text lines found on generated pages: staves drawn in code, text
// lines rendered in a font the classifier never learned from pasted between
// and below them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/pagebitmap.h"
#include "engine/core/result.h"
#include "engine/core/resultread.h"
#include "engine/core/resulttext.h"
#include "engine/pipeline/engine.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/stavemodel.h"
#include "engine/text/pagecomponents.h"
#include "engine/text/textlinefinding.h"
#include "engine/text/textlines.h"
#include "enginetesting.h"
#include "syntheticpage.h"
#include "testpage.h"
#include "textlinefixture.h"
#include "noprogress.h"

namespace {

using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;

struct PastedLine {
    const char* file;
    int32_t x, y;         // top-left corner on the page
    int32_t thicken = 0;  // pixels added around every stroke, as a heavy print spreads them
};

class TextLineFindingTest : public enginetesting::EngineTest {
protected:
    // Draws the staves (tops given, `space` pixels a space, columns 50 .. 950), the
    // lines and any extender strokes {x0, y0, x1, y1}, loads the page and
    // locates its staves.
    void MakePage(const std::vector<int32_t>& staveTops, const std::vector<PastedLine>& lines,
                  const std::vector<std::vector<int32_t>>& strokes = {}, double space = 20) {
        ASSERT_EQ(0, engine::EngineInit());
        SyntheticPageLayout layout;
        layout.width = 1000;
        layout.height = 700;
        for (int32_t top : staveTops) layout.staves.push_back({5, double(top), space, 2, 50, 950, 0, 0, {}});
        enginetest::DrawSyntheticPage(layout, &page_);
        for (const PastedLine& line : lines) {
            const auto image = textlinefixture::ReadPbm(textlinefixture::FixturePath(line.file));
            ASSERT_GT(image.width, 0) << line.file;
            for (int32_t y = 0; y < image.height; y++)
                for (int32_t x = 0; x < image.width; x++)
                    if (image.at(x, y))
                        page_.FillRect(line.x + x - line.thicken, line.y + y - line.thicken,
                                       line.x + x + line.thicken + 1, line.y + y + line.thicken + 1);
        }
        for (const auto& s : strokes) page_.FillRect(s[0], s[1], s[2], s[3]);
        page_.Load();
        const int32_t located = engine::LocateStaves(NoProgress);
        if (staveTops.empty()) {
            engine::DominantSpace = int32_t(space * 1024);  // what a page of staves would give
        } else {
            ASSERT_EQ(engine::kStavesLocated, located);
            ASSERT_EQ(int32_t(staveTops.size()), engine::StaveCount);
        }
        engine::PageSkew = 0;
    }

    // The text-line stage as the page pipeline runs it.
    static void FindLines() {
        engine::SavePageBitmap();
        engine::ResetPageComponents();
        engine::FindPageComponents(5000, 500, 500);
        if (engine::GetPageComponentCount() > 0)
            engine::MergeEnclosedComponents(engine::IsSmallOrThinComponent);
        engine::RestorePageBitmap();
        engine::BuildTextLines(1, 1);
    }

    static std::vector<std::string> Items(const engine::LineTable& table, int32_t line) {
        std::vector<std::string> items;
        for (int32_t i = 0; i < table.lines[line].itemCount; i++)
            items.push_back(table.lines[line].items[i].text);
        return items;
    }

    // The words lines.txt gives for a fixture.
    static std::vector<std::string> FixtureWords(const std::string& file) {
        for (const auto& line : textlinefixture::ReadFixtureLines())
            if (line.file == file) return line.words;
        ADD_FAILURE() << "no words for " << file;
        return {};
    }

    enginetest::TestPage page_{1, 1};
};

TEST_F(TextLineFindingTest, ALyricLineBetweenStavesIsFoundWithItsWords) {
    MakePage(
        {
            100, 400
    },
        {{"line1.pbm", 200, 200}});
    FindLines();
    ASSERT_EQ(1, engine::LyricLines.count);
    EXPECT_EQ(engine::kLyricTextKind, engine::LyricLines.lines[0].textKind);
    EXPECT_EQ(FixtureWords("line1.pbm"), Items(engine::LyricLines, 0));
    EXPECT_NEAR(200 + 38, engine::LyricLines.lines[0].startY, 4);  // the fixture's baseline row
    EXPECT_NEAR(200, engine::LyricLines.lines[0].startX, 4);
}

TEST_F(TextLineFindingTest, ALyricLineBelowTheLastStaveWaitsForAFirstLyricLine) {
    struct Case {
        const char* name;
        std::vector<int32_t> staves;
        std::vector<PastedLine> lines;
        int32_t lyricLines;
    } cases[] = {
        {"alone below the last stave", {100},      {{"line1.pbm", 200, 200}},                          0},
        {"after one under stave 0",    {100, 400}, {{"line1.pbm", 200, 200}, {"line4.pbm", 200, 500}}, 2},
        {"no staves at all",           {},         {{"line1.pbm", 200, 200}},                          0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakePage(c.staves, c.lines);
        FindLines();
        EXPECT_EQ(c.lyricLines, engine::LyricLines.count);
        engine::EngineRelease();
    }
}

TEST_F(TextLineFindingTest, AnExtenderStrokeIsLeftOutOfTheLineImage) {
    // A stroke 120 pixels long and 3 high on the words' baseline, right of them.
    MakePage(
        {
            100, 400
    },
        {{"line1.pbm", 200, 200}}, {{640, 235, 760, 238}});
    FindLines();
    ASSERT_EQ(1, engine::LyricLines.count);
    const engine::TextLineObject& line = engine::LyricLines.lines[0];
    ASSERT_EQ(FixtureWords("line1.pbm"), Items(engine::LyricLines, 0));
    EXPECT_LT(line.items[3].box.right, 640);
    EXPECT_LT(line.endX, 640);
}

TEST_F(TextLineFindingTest, ASingleChordWordAboveAStaveBecomesAChordText) {
    // A space of 16 pixels: the chord's letters stand 1.2 spaces high.
    MakePage(
        {
            200
    },
        {{"chord.pbm", 300, 110}}, {}, 16);
    FindLines();
    EXPECT_EQ(0, engine::LyricLines.count);
    ASSERT_EQ(1, engine::TextLines.count);
    EXPECT_EQ(engine::kChordTextKind, engine::TextLines.lines[0].textKind);
    EXPECT_EQ(std::vector<std::string>{"Am"}, Items(engine::TextLines, 0));
}

// A heavy print joins a word's letters into one component several spaces wide;
// the word must still be read as text, or its letters are left to the
// notehead and symbol readers (a bowl read as a whole note).
TEST_F(TextLineFindingTest, AWordWhoseLettersRanTogetherIsStillText) {
    struct Case {
        const char* name;
        int32_t thicken;
    } cases[] = {
        {"letters apart",        0},
        {"letters run together", 2}, // "quick" one component of 6.6 spaces
    };
    const int32_t quickLeft = 84, quickRight = 199;  // line1.pbm's columns of "quick"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PastedLine line = {"line1.pbm", 200, 120, c.thicken};
        MakePage({250}, {line}, {}, 18);
        FindLines();
        EXPECT_EQ(0, engine::LyricLines.count);
        const int32_t first = line.x + quickLeft - c.thicken, end = line.x + quickRight + c.thicken;
        bool inItem = false;
        for (int32_t i = 0; i < engine::TextLines.count; i++)
            for (int32_t k = 0; k < engine::TextLines.lines[i].itemCount; k++) {
                const engine::LineItemBox& box = engine::TextLines.lines[i].items[k].box;
                inItem = inItem || (box.left <= first && end <= box.right);
            }
        EXPECT_TRUE(inItem) << "no text item holds columns " << first << " to " << end;
        engine::EngineRelease();
    }
}

TEST_F(TextLineFindingTest, TheWholePageReadsLyricsAndChordsIntoTheResult) {
    MakePage(
        {
            150, 450
    },
        {{"chords.pbm", 200, 60}, {"line1.pbm", 200, 250}});
    ASSERT_EQ(0, engine::RecognisePage(1.0f));
    ASSERT_EQ(1, engine::LyricLines.count);
    // Each chord symbol is a text line of its own, above the first stave.
    std::vector<std::string> chords;
    for (int32_t i = 0; i < engine::TextLines.count; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(engine::kChordTextKind, engine::TextLines.lines[i].textKind);
        EXPECT_LT(engine::TextLines.lines[i].startY, 150);
        const std::vector<std::string> items = Items(engine::TextLines, i);
        chords.insert(chords.end(), items.begin(), items.end());
    }
    EXPECT_EQ(FixtureWords("chords.pbm"), chords);
    // The lyric line goes to stave 0, whose system is system 0, with its words.
    ASSERT_EQ(1, engine::GetResultLyricLineCount(0, 0));
    const std::vector<std::string> words = FixtureWords("line1.pbm");
    ASSERT_EQ(int32_t(words.size()), engine::GetResultLyricElementCount(0, 0, 0));
    for (int32_t i = 0; i < int32_t(words.size()); i++)
        EXPECT_EQ(words[size_t(i)], engine::GetResultLyricElement(0, 0, 0, i).text);
}

// Every module starts the next page clean: the same page read again in the
// same process gives the same result, texts and lyrics included.
TEST_F(TextLineFindingTest, ASecondPageReadsLikeTheFirst) {
    std::string first;
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        MakePage(
            {
                150, 450
        },
            {{"chords.pbm", 200, 60}, {"line1.pbm", 200, 250}});
        ASSERT_EQ(0, engine::RecognisePage(1.0f));
        const std::string result = engine::WriteResultText();
        EXPECT_NE(std::string::npos, result.find("lyricelement"));
        if (pass == 0)
            first = result;
        else
            EXPECT_EQ(first, result);
        engine::EngineRelease();
    }
}

}  // namespace
