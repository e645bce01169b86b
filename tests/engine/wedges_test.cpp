// Hairpin wedges: crescendo and diminuendo shapes told apart by which way they
// open, marks that are too small, too busy or not two diverging lines refused,
// and empty or one-pixel records answered without a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/symbolcandidates.h"
#include "engine/symbols/wedges.h"
#include "engine/text/pagecomponents.h"
#include "enginetesting.h"
#include "syntheticpage.h"
#include "testpage.h"
#include "noprogress.h"

namespace {

using enginetest::TestPage;

// Draws hairpins and look-alikes on small pages and checks which of them the engine lists as
// wedges. Most tests go through FindWedges, which loads a page, collects its connected components
// and then searches those for wedges, so a mark must form one component to be judged as a whole.
// The size limits follow the engine's global DominantSpace, which the tests set directly and the
// fixture restores. Hand-made component records cover the degenerate input, and a last test runs
// the complete page recognition on a stave with two hairpins.
static const int32_t kSpacePixels = 20;

// Holds the dominant space at 20 pixels, stored as 20 * 1024 = 20480. A test may overwrite it
// freely, because TearDown puts back the value found before the test and not the one set here.
class WedgeTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        savedSpace_ = engine::DominantSpace;
        engine::DominantSpace = kSpacePixels * 1024;
    }
    void TearDown() override {
        engine::ReleaseWedgeMarks();
        engine::ReleasePageComponents();
        engine::DominantSpace = savedSpace_;
        EngineCoreTest::TearDown();
    }
    // Finds the page's components and the wedges among them.
    void FindWedges(const TestPage& page) {
        page.Load();
        // Tests call this several times and count the components of the latest page alone, so the
        // earlier ones have to go first. The wedge search comes last because it works on the
        // component list built just before it.
        engine::ResetPageComponents();
        engine::FindPageComponents(5000, 500, 500);
        engine::FindWedgeMarks();
    }

private:
    int32_t savedSpace_ = 0;
};

// A straight stroke of `thickness` rows from (x0, y0) to (x1, y1), one run per
// column, as an engraved hairpin line looks.
void DrawStroke(TestPage* page, double x0, double y0, double x1, double y1, int thickness) {
    // Both end columns are drawn, so a stroke from 40 to 240 covers 201 columns. The divisor is
    // kept at 1 or more so that a stroke of a single column does not divide by zero.
    for (int x = int(x0); x <= int(x1); x++) {
        double y = y0 + (y1 - y0) * (x - x0) / std::max(1.0, x1 - x0);
        // Centres the run on y: at y = 32 and thickness 2 the top is 31 and rows 31 and 32 are
        // filled.
        int top = int(std::lround(y - thickness / 2.0));
        page->FillRect(x, top, x + 1, top + thickness);
    }
}

// A hairpin whose apex is at the left (crescendo) or the right (diminuendo).
void DrawHairpin(TestPage* page, int left, int top, int width, int height, int thickness, bool crescendo) {
    double apexX = crescendo ? left : left + width - 1, openX = crescendo ? left + width - 1 : left;
    // The open ends are moved inwards by half the thickness so that the ink, not the centre lines,
    // fills the given height. With top 30, height 30 and thickness 2 the centres are 31 and 59,
    // giving rows 30..31 and 58..59, and the apex lies at 45.
    double apexY = top + height / 2.0, upper = top + thickness / 2.0, lower = top + height - thickness / 2.0;
    double x0 = std::min(apexX, openX), x1 = std::max(apexX, openX);
    // Both strokes share the apex point, which joins them into one component. DrawStroke needs its
    // left end first, so the apex is the first point of a crescendo and the second of a
    // diminuendo.
    DrawStroke(page, x0, crescendo ? apexY : upper, x1, crescendo ? upper : apexY, thickness);
    DrawStroke(page, x0, crescendo ? apexY : lower, x1, crescendo ? lower : apexY, thickness);
}

TEST_F(WedgeTest, HairpinsAreFoundWithTheirOpening) {
    struct Case {
        const char* name;
        int width, height, thickness;  // pixels; the space is 20
        int direction;                 // for a crescendo; the diminuendo gives the opposite
    };
    // The refused sizes lie just outside the limits at a space of 20: 99 columns is one short of
    // five spaces, 18 rows is under one space and 61 rows is over three. Widths of 100 and heights
    // of 20 still pass.
    static const Case kCases[] = {
        {"long and flat",               300, 30, 2, 1},
        {"short, one space high",       100, 20, 2, 1},
        {"thin lines",                  160, 36, 1, 1},
        {"thick lines",                 200, 40, 4, 1},
        {"just under five spaces wide", 99,  40, 2, 0},
        {"too flat",                    200, 18, 2, 0},
        {"too high",                    200, 61, 2, 0},
    };
    for (const Case& c : kCases) {
        for (bool crescendo : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (crescendo ? ", crescendo" : ", diminuendo"));
            TestPage page(400, 120);
            DrawHairpin(&page, 40, 30, c.width, c.height, c.thickness, crescendo);
            FindWedges(page);
            ASSERT_EQ(1, engine::GetPageComponentCount());
            // The direction is 1 when the mark opens to the right, -1 when it opens to the left
            // and 0 for no wedge, so mirroring a refused shape still expects 0.
            int32_t want = crescendo ? c.direction : -c.direction;
            EXPECT_EQ(want, engine::ComponentWedgeDirection(engine::GetPageComponent(0)));
            ASSERT_EQ(want != 0 ? 1 : 0, engine::WedgeMarkCount());
            if (want == 0) continue;
            const engine::WedgeMark& m = engine::WedgeMarkAt(0);
            engine::ComponentBox b = engine::GetPageComponentBox(0);
            EXPECT_EQ(crescendo ? 1 : 0, m.opensRight);
            EXPECT_EQ(b.y0, m.top);
            EXPECT_EQ(b.y1, m.bottom);
            EXPECT_EQ(b.x0, m.left);
            EXPECT_EQ(b.x1, m.right);
        }
    }
}

TEST_F(WedgeTest, OtherLongMarksAreNoWedges) {
    struct Case {
        const char* name;
        void (*draw)(TestPage*);
    };
    // Each mark is at least 200 columns wide and 29 to 42 rows high, clear of the sizes refused
    // above, so the shape has to be what rules it out. The joining bars and the crossing keep each
    // mark a single component, as the count below requires.
    static const Case kCases[] = {
        {"two parallel lines",
         [](TestPage* p) {
             DrawStroke(p, 40, 32, 240, 32, 2);
             DrawStroke(p, 40, 62, 240, 62, 2);
             p->FillRect(40, 32, 42, 63);  // joined at one end
         }},
        {"a filled wedge",
         [](TestPage* p) {
             for (int x = 40; x < 240; x++) {
                 // The half height grows from 0 to 199 * 15 / 200 = 14, so the last column is
                 // black from row 31 to row 59: one run per column where a hairpin has two.
                 int half = (x - 40) * 15 / 200;
                 p->FillRect(x, 45 - half, x + 1, 46 + half);
             }
         }},
        {"a cross-hatched band",
         [](TestPage* p) {
             p->FillRect(40, 30, 240, 31);
             for (int y = 32; y < 70; y += 3) p->FillRect(40, y, 240, y + 1);
             p->FillRect(40, 30, 41, 70);
         }},
        {"a slanted line pair crossing",
         [](TestPage* p) {
             DrawStroke(p, 40, 30, 240, 70, 2);
             DrawStroke(p, 40, 70, 240, 30, 2);
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestPage page(400, 120);
        c.draw(&page);
        FindWedges(page);
        ASSERT_EQ(1, engine::GetPageComponentCount());
        EXPECT_EQ(0, engine::ComponentWedgeDirection(engine::GetPageComponent(0)));
        EXPECT_EQ(0, engine::WedgeMarkCount());
    }
}

TEST_F(WedgeTest, EmptyAndDegenerateRecordsAreNoWedges) {
    // 128 set bits, exactly the pixel count of the 1 x 128, 128 x 1 and 8 x 16 records below.
    uint32_t bits[4] = {~0u, ~0u, ~0u, ~0u};
    struct Case {
        const char* name;
        engine::PageComponent component;
        int32_t space;  // x1024
    };
    const Case kCases[] = {
        {"no pixels at all",           {10, 10, 0, 0, nullptr, engine::kComponentLive, 0}, 20 * 1024},
        {"zero width",                 {10, 10, 40, 0, bits, engine::kComponentLive, 0},   20 * 1024},
        {"zero height",                {10, 10, 0, 120, bits, engine::kComponentLive, 0},  20 * 1024},
        {"a row of ink, no space",     {10, 10, 1, 128, bits, engine::kComponentLive, 0},  0        },
        {"a column of ink, no space",  {10, 10, 128, 1, bits, engine::kComponentLive, 0},  0        },
        {"a block of ink, tiny space", {10, 10, 8, 16, bits, engine::kComponentLive, 0},   1024 / 4 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::DominantSpace = c.space;
        EXPECT_EQ(0, engine::ComponentWedgeDirection(c.component));
    }
    // A record whose pixels are all clear has columns without runs.
    uint32_t clear[64] = {};
    // At a space of 4 the 200 columns and 8 rows are a passable wedge size, so the refusal has to
    // come from the missing ink. The 1600 pixels need 50 of the 64 words.
    engine::DominantSpace = 4 * 1024;
    EXPECT_EQ(0, engine::ComponentWedgeDirection({0, 0, 8, 200, clear, engine::kComponentLive, 0}));
}

TEST_F(WedgeTest, TheListGrowsAndIsEmptiedByEachStep) {
    engine::DominantSpace = 6 * 1024;  // wedges of 40 x 12 pixels pass
    TestPage page(1200, 440);
    int drawn = 0;
    // 23 hairpins fit in a row, so 105 fill four rows and 13 places of the fifth. Steps of 52
    // columns and 36 rows leave white between the 40 x 14 marks, which keeps them separate
    // components.
    for (int y = 10; y + 20 < page.height && drawn < 105; y += 36)
        for (int x = 10; x + 45 < page.width && drawn < 105; x += 52, drawn++)
            DrawHairpin(&page, x, y, 40, 14, 1, drawn % 3 != 0);
    FindWedges(page);
    ASSERT_EQ(105, engine::WedgeMarkCount());
    int crescendos = 0;
    for (int32_t i = 0; i < engine::WedgeMarkCount(); i++) crescendos += engine::WedgeMarkAt(i).opensRight;
    // Every third hairpin from number 0 is a diminuendo: 35 of 105, leaving 70 that open to the
    // right.
    EXPECT_EQ(70, crescendos);
    EXPECT_THROW(engine::WedgeMarkAt(105), engine::EngineFatalError);

    TestPage blank(100, 40);
    FindWedges(blank);
    EXPECT_EQ(0, engine::WedgeMarkCount());
    // The second release finds the list already freed and must leave it empty; TearDown releases
    // it once more.
    engine::ReleaseWedgeMarks();
    engine::ReleaseWedgeMarks();
    EXPECT_EQ(0, engine::WedgeMarkCount());
}

// The page pipeline: the hairpins under a stave are listed once the page is
// recognised, the second component pass sees no stave lines, and the page it
// leaves has its lines back.
class WedgePipelineTest : public enginetesting::EngineTest {};

TEST_F(WedgePipelineTest, RecognisePageListsTheHairpinsUnderTheStave) {
    ASSERT_EQ(0, engine::EngineInit());
    enginetest::SyntheticPageLayout layout;
    layout.height = 300;
    layout.staves = {enginetest::SyntheticStave{}};  // space 20, top line at row 100
    TestPage page(1, 1);
    enginetest::DrawSyntheticPage(layout, &page);
    DrawHairpin(&page, 100, 220, 300, 30, 2, true);
    DrawHairpin(&page, 500, 220, 240, 30, 2, false);
    page.Load();
    ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
    ASSERT_EQ(0, engine::RecognisePage(0.8f));

    ASSERT_EQ(2, engine::WedgeMarkCount());
    const engine::WedgeMark& crescendo = engine::WedgeMarkAt(0);
    const engine::WedgeMark& diminuendo = engine::WedgeMarkAt(1);
    EXPECT_EQ(1, crescendo.opensRight);
    EXPECT_EQ(100, crescendo.left);
    EXPECT_EQ(0, diminuendo.opensRight);
    // The right edge is exclusive: the hairpin starts at column 500 and is 240 wide, so its last
    // inked column is 739.
    EXPECT_EQ(740, diminuendo.right);
    // The second component pass saw the page without its lines; its
    // components are the symbol candidates now.
    ASSERT_GT(engine::SymbolCandidateCount(), 0);
    for (int32_t i = 0; i < engine::SymbolCandidateCount(); i++)
        EXPECT_LT(engine::SymbolCandidateAt(i).width, 400) << "a stave line was left for the second pass";
    for (int32_t x = 60; x < 940; x += 40)
        for (int32_t k = 0; k < 5; k++) {
            const engine::PageBitmap& p = engine::CurrentPage();
            int32_t y = engine::StaveLineY(0, k, x);
            // Pixels are packed 32 to a word with the leftmost in the lowest bit, so column 60 is
            // bit 28 of word 1 in its row.
            EXPECT_TRUE((p.rows[int64_t(y) * p.wordsPerRow + x / 32] >> (x % 32)) & 1u)
                << "line " << k << " at column " << x << " was not restored";
        }
}

}  // namespace
