// Stems on pages LilyPond engraved (tests/fixtures/pages, whose .truth files
// list every stem and notehead as LilyPond drew them): after the page is read,
// the drawn stems are found and few strokes are anything else, and a head's
// best stem partner in the association graph is its own stem. Built natively,
// with libtiff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/assembly/graph.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/engine.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "drawntruth.h"
#include "enginetesting.h"
#include "pageimage.h"

namespace renderedstems_test {

using namespace drawntruth;

int FoundHead(const DrawnHead& h) {
    for (int32_t i = 0; i < engine::NoteheadCount; i++) {
        if (HeadIsDrawn(engine::Noteheads[i], h)) return i;
    }
    return -1;
}

// Floors in per cent: stems found of those drawn; strokes that are a drawn
// stem (bar lines and the thin parts of clefs, accidentals and rests make the
// rest: the association sorts them out); heads found whose best stem partner
// is their own stem. Measured when they were set: melody 100, 51, 100; chords
// 100, 57, 82; beams-levels 100, 68, 96.
struct RenderedPage {
    const char* name;
    int leastRecall, leastPrecision, leastOwnStem;
};
static const RenderedPage kRenderedPages[] = {
    {"melody",       95, 45, 90},
    {"chords",       95, 50, 75},
    {"beams-levels", 95, 60, 90},
};

class RenderedStemsTest : public enginetesting::EngineTest {};

TEST_F(RenderedStemsTest, DrawnStemsAreFoundAndTheirHeadsChooseThem) {
    for (const RenderedPage& c : kRenderedPages) {
        SCOPED_TRACE(c.name);
        std::vector<DrawnHead> heads;
        std::vector<DrawnStem> stems;
        BitPage page;
        ASSERT_EQ("", RecogniseDrawnPage(c.name, &page, &heads, &stems));
        ASSERT_FALSE(stems.empty());

        int found = 0;
        for (const DrawnStem& d : stems) {
            bool hit = false;
            for (int32_t i = 0; i < engine::StemStrokeCount && !hit; i++)
                hit = StrokeIsStem(engine::StemStrokes[i], d);
            found += hit ? 1 : 0;
        }
        int genuine = 0;
        for (int32_t i = 0; i < engine::StemStrokeCount; i++) {
            bool hit = false;
            for (const DrawnStem& d : stems) hit = hit || StrokeIsStem(engine::StemStrokes[i], d);
            genuine += hit ? 1 : 0;
        }
        const double space = engine::DominantSpace / 1024.0;
        int asked = 0, own = 0;
        for (const DrawnHead& h : heads) {
            const int drawn = OwnStem(h, stems, space), head = FoundHead(h);
            if (drawn < 0 || head < 0) continue;
            asked++;
            const int32_t best = engine::GraphBestPartner(engine::kStemStrokeKind, engine::kAnyRelation,
                                                          engine::kNoteheadObjectKind, head);
            own += best >= 0 && StrokeIsStem(engine::StemStrokes[best], stems[size_t(drawn)]) ? 1 : 0;
        }
        ASSERT_GT(asked, 0);
        EXPECT_GE(100 * found, c.leastRecall * int(stems.size()))
            << found << " of " << stems.size() << " stems";
        EXPECT_GE(100 * genuine, c.leastPrecision * engine::StemStrokeCount)
            << genuine << " of " << engine::StemStrokeCount << " strokes";
        EXPECT_GE(100 * own, c.leastOwnStem * asked) << own << " of " << asked << " heads";
        engine::EngineRelease();
    }
}

}  // namespace renderedstems_test
