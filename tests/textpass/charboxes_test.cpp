// Character finding on generated 300-dpi pages: the rectangles it traces, the
// page's dark borders, cancel, and what a missing list does.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "testpage.h"
#include "text/charboxes.h"
#include "resources/resourceids.h"
#include "textpages.h"

namespace charboxes_test {

using enginetest::DrawSyntheticPage;
using enginetest::SyntheticPageLayout;
using enginetest::TestPage;
using textpages::Lines;
using textpages::Stave;

class FindcharsTest : public textpages::TextPassTest {
protected:
    void TearDown() override {
        CharBoxList list = TakeCharBoxes();
        FreeCharBoxes(&list);
        ResumeTextReading();
        TextPassTest::TearDown();
    }
    // Draws the staves (each its own system unless `oneSystem`) and keeps their records.
    void Draw(const std::vector<enginetest::SyntheticStave>& staves, int width = 1200, int height = 1000) {
        SyntheticPageLayout layout;
        layout.width = width;
        layout.height = height;
        layout.staves = staves;
        DrawSyntheticPage(layout, &page_);
        records_.clear();
        for (size_t i = 0; i < staves.size(); i++) records_.push_back(Stave(staves[i], int(i)));
    }
    bool Run() { return Findchars(textpages::ImageOf(page_), records_.data(), int(records_.size())); }
    // Whether the list holds a box within the half-open rectangle.
    bool Found(int left, int top, int right, int bottom) {
        CharBoxList list = TakeCharBoxes();
        bool found = false;
        for (int i = 0; i < list.count; i++) {
            const BlobBox& b = list.boxes[i];
            found = found || (b.X0() >= left && b.X1() < right && b.Y0() >= top && b.Y1() < bottom);
        }
        FreeCharBoxes(&list);
        return found;
    }

    TestPage page_{1, 1};
    std::vector<StaveRecord> records_;
};

TEST_F(FindcharsTest, TracesTheRectanglesWhereTextStands) {
    // Staves 80 high with their top line at row 300 (and 560, 820 for three
    // systems); a small mark (8 x 8) drawn where the case says.
    struct Case {
        const char* name;
        int lines;    // of every stave
        int systems;  // one stave each, 260 rows apart
        int x, y;     // the mark's top left
        bool found;
    };
    const Case cases[] = {
        {"5 lines: above reaches a quarter into the stave", 5, 1, 600, 306, true },
        {"6 lines: above ends at the stave's top",          6, 1, 600, 306, false},
        {"4 lines: above ends at the stave's top",          4, 1, 600, 306, false},
        {"between staves, inside their extent",             5, 2, 600, 440, true },
        {"the first margin reaches dpi/10 below the stave", 5, 3, 200, 392, true },
        {"a later margin ends at its stave",                5, 3, 200, 652, false},
        {"beside a stave, left of it",                      5, 1, 200, 330, true },
        {"a name's last letter a few pixels off the stave", 5, 1, 388, 330, true },
        {"inside the stave's extent, not above it",         5, 1, 600, 352, false},
        {"below the last stave",                            5, 2, 600, 700, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<enginetest::SyntheticStave> staves;
        for (int s = 0; s < c.systems; s++) staves.push_back(Lines(300 + 260 * s, 400, 1100, c.lines));
        Draw(staves);
        page_.FillRect(c.x, c.y, c.x + 8, c.y + 8);
        ASSERT_TRUE(Run());
        EXPECT_EQ(c.found, Found(c.x - 1, c.y - 1, c.x + 9, c.y + 9));
    }
}

TEST_F(FindcharsTest, BordersLieInsideScannerShadows) {
    Draw({Lines(300, 400, 1100)});
    page_.FillRect(0, 0, 40, 1000);       // a black band down the left edge
    page_.FillRect(1180, 0, 1200, 1000);  // and the right
    page_.FillRect(0, 0, 1200, 10);       // shadow rows along the top
    page_.FillRect(0, 990, 1200, 1000);   // and the bottom
    const PageBorders b = FindPageBorders(textpages::ImageOf(page_), records_.data(), 1);
    // Columns are looked at in steps of 8 from dpi/4 beside the staves: 325,
    // 317, ... 37 is the first inside the band; right of the stave's last
    // column (1099) 1174, 1182 (only 4 dark pixels in its byte), then 1190.
    EXPECT_EQ(37 + 8, b.left);
    EXPECT_EQ(1190 - 8, b.right);
    EXPECT_EQ(9, b.top);
    EXPECT_EQ(990, b.bottom);

    Draw({Lines(300, 400, 1100)});
    const PageBorders clean = FindPageBorders(textpages::ImageOf(page_), records_.data(), 1);
    EXPECT_EQ(1, clean.left);
    EXPECT_EQ(1198, clean.right);
    EXPECT_EQ(1, clean.top);
    EXPECT_EQ(999, clean.bottom);
}

TEST_F(FindcharsTest, BuildsTheTracersTableItself) {
    // On a page no earlier pass traced, the next-state table is still empty.
    std::fill(std::begin(TraceNextState), std::end(TraceNextState), uint8_t(0));
    Draw({Lines(300, 400, 1100)});
    page_.FillRect(600, 200, 630, 240);
    ASSERT_TRUE(Run());
    EXPECT_TRUE(Found(599, 199, 631, 241));
}

TEST_F(FindcharsTest, EscWhileTracingEndsThePage) {
    Draw({Lines(300, 400, 1100)});
    ReadingAbortFlag = 1;
    EXPECT_FALSE(Run());
}

TEST_F(FindcharsTest, TextReadingOffLeavesNoList) {
    Draw({Lines(300, 400, 1100)});
    page_.FillRect(600, 200, 620, 230);
    ASSERT_TRUE(Run());
    PageReadingSettings.readText = false;
    // A list from a page no text pass took over is not kept for the next.
    ASSERT_TRUE(Run());
    EXPECT_EQ(nullptr, TakeCharBoxes().boxes);
}

TEST_F(FindcharsTest, NoListStopsTextForTheRunButKeepsTheSetting) {
    Draw({Lines(300, 400, 1100)});
    TextPassSeam seam;
    seam.allocate = [](size_t) -> void* { return nullptr; };
    SetTextPassSeam(seam);
    EXPECT_TRUE(Run());  // the page is read on, without text
    EXPECT_EQ(std::vector<unsigned>{IDS_NO_MEMORY_TO_READ_TEXT}, Messages());
    EXPECT_FALSE(TextReadingWanted());
    EXPECT_TRUE(PageReadingSettings.readText);  // nothing saves it off

    SetTextPassSeam(TextPassSeam{});
    EXPECT_TRUE(Run());
    EXPECT_EQ(nullptr, TakeCharBoxes().boxes);  // later pages have no text either
    EXPECT_EQ(1u, Messages().size());
}

}  // namespace charboxes_test
