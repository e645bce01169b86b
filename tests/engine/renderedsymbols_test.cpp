// Symbol stages on the pages LilyPond engraved (tests/fixtures/pages, made by
// tools/make-lilypond-pages.sh): the hairpins of "hairpins" found with their
// openings and nothing else taken for one, and the stave lines erased while the
// stems and bar lines that cross them stay whole. Built natively, with libtiff.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/pipeline/engine.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"
#include "engine/core/units.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/stavelineremoval.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/wedges.h"
#include "engine/text/pagecomponents.h"
#include "enginetesting.h"
#include "pageimage.h"
#include "noprogress.h"

namespace {

struct RenderedPage {
    const char* name;  // tests/fixtures/pages/NAME.tif
    int crescendos, diminuendos;
};

static const RenderedPage kRenderedPages[] = {
    {"hairpins", 3, 3}, // each under its stave, among beams, slurs and ties
    {"melody",   0, 0},
    {"piano",    0, 0},
    {"quartet",  0, 0},
};

class RenderedSymbolsTest : public enginetesting::EngineTest {
protected:
    // Starts the engine on the page and locates its staves.
    void Open(const RenderedPage& c) {
        std::string error;
        BitPage page;
        ASSERT_TRUE(
            ReadPageImage(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + c.name + ".tif", &page, &error))
            << error;
        ASSERT_EQ(0, engine::EngineInit());
        ASSERT_EQ(nullptr, engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 0));
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
    }
    static bool Black(int32_t x, int32_t y) {
        const engine::PageBitmap& p = engine::CurrentPage();
        return (p.rows[int64_t(y) * p.wordsPerRow + x / 32] >> (x % 32)) & 1u;
    }
};

TEST_F(RenderedSymbolsTest, HairpinsAreFoundWithTheirOpenings) {
    for (const RenderedPage& c : kRenderedPages) {
        SCOPED_TRACE(c.name);
        Open(c);
        // As the pipeline's first component pass takes them.
        engine::SavePageBitmap();
        engine::ResetPageComponents();
        engine::FindPageComponents(5000, 500, 500);
        if (engine::GetPageComponentCount() > 0)
            engine::MergeEnclosedComponents(engine::IsSmallOrThinComponent);
        engine::RestorePageBitmap();
        engine::FindWedgeMarks();
        int crescendos = 0, diminuendos = 0;
        for (int32_t i = 0; i < engine::WedgeMarkCount(); i++) {
            const engine::WedgeMark& m = engine::WedgeMarkAt(i);
            (m.opensRight ? crescendos : diminuendos)++;
            // Under a stave, below its bottom line.
            int32_t x = (m.left + m.right) / 2, stave = engine::StaveAbove(m.top, x);
            ASSERT_GE(stave, 0);
            EXPECT_GT(m.top, engine::StaveLineY(stave, engine::StaveLineCount(stave) - 1, x));
        }
        EXPECT_EQ(c.crescendos, crescendos);
        EXPECT_EQ(c.diminuendos, diminuendos);
        engine::EngineRelease();
    }
}

TEST_F(RenderedSymbolsTest, LinesGoAndTheStrokesCrossingThemStay) {
    for (const RenderedPage& c : kRenderedPages) {
        SCOPED_TRACE(c.name);
        Open(c);
        // Stems and bar lines: vertical runs of more than two and a half spaces.
        const int32_t least = engine::SpacePercentToPixels(250, engine::DominantSpace);
        std::vector<engine::VerticalRun> strokes;
        for (int32_t i = 0; i < engine::VerticalRunCount(); i++) {
            const engine::VerticalRun& r = engine::VerticalRunList()[i];
            if (r.end - r.top > least) strokes.push_back(r);
        }
        ASSERT_GT(strokes.size(), 50u);
        int64_t lineBefore = 0, lineAfter = 0;
        auto countLines = [&](int64_t* count) {
            for (int32_t s = 0; s < engine::StaveCount; s++)
                for (int32_t k = 0; k < engine::StaveLineCount(s); k++)
                    for (int32_t x = engine::StaveFirstX(s); x < engine::StaveEndX(s); x++)
                        *count += Black(x, engine::StaveLineRowX1024(s, k, x) / 1024);
        };
        countLines(&lineBefore);
        engine::RemoveStaveLines();
        countLines(&lineAfter);
        EXPECT_LT(lineAfter * 10, lineBefore) << "more than a tenth of the lines' centres stayed";

        // A stroke may lose its ends where they lie on a line, and the outer
        // column of a bar line where the lines end at it, but a column of it
        // (this one or a neighbour) goes on across every line.
        const int32_t endSlack = 2 * ((engine::LineThickness + 1023) / 1024 + 2);
        int cut = 0;
        for (const engine::VerticalRun& r : strokes) {
            int32_t longest = 0;
            for (int32_t x = std::max(0, r.x - 1); x <= std::min(engine::CurrentPage().width - 1, r.x + 1);
                 x++)
                for (int32_t y = r.top, run = 0; y < r.end; y++) {
                    run = Black(x, y) ? run + 1 : 0;
                    longest = std::max(longest, run);
                }
            if (longest < r.end - r.top - endSlack) cut++;
        }
        EXPECT_EQ(0, cut) << "of " << strokes.size() << " strokes";
        engine::EngineRelease();
    }
}

}  // namespace
