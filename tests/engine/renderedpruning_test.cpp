// The graph's one reading on pages LilyPond engraved (tests/fixtures/pages,
// whose .truth files list every notehead and stem as drawn): after the page
// is read and the graph pruned, the drawn heads are still there, few heads
// are left that nothing drew, and a head keeps exactly its own stem. Built
// natively, with libtiff.
#include <gtest/gtest.h>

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

namespace renderedpruning_test {

using namespace drawntruth;

bool Live(int32_t kind, int32_t index) {
    return !engine::Graph.nodes[engine::GraphFindNode(kind, index)].removed;
}

// The live found head of the drawn one, -1 when none is left.
int LiveHead(const DrawnHead& h) {
    for (int32_t i = 0; i < engine::NoteheadCount; i++)
        if (HeadIsDrawn(engine::Noteheads[i], h) && Live(engine::kNoteheadObjectKind, i)) return i;
    return -1;
}

// Whether the head's only live stem partner is the drawn stem.
bool KeepsExactlyItsStem(int32_t head, const DrawnStem& stem) {
    int32_t partners[30];
    const int32_t n =
        engine::GraphPartnersOfKind(engine::kStemStrokeKind, partners, 30, engine::kNoteheadObjectKind, head);
    int32_t live = 0, own = 0;
    for (int32_t k = 0; k < n; k++) {
        if (!Live(engine::kStemStrokeKind, partners[k])) continue;
        live++;
        own += StrokeIsStem(engine::StemStrokes[partners[k]], stem) ? 1 : 0;
    }
    return live == 1 && own == 1;
}

// Floors in per cent: drawn heads left live; live heads that are drawn ones;
// heads with a drawn stem that keep exactly that stem. Measured when they were
// set (without the relation and pruning passes in brackets): melody 100, 96
// (95), 100 (100); chords 90, 97 (96), 88 (82); beams-levels 81, 96 (70), 100
// (96); cues 98, 96 (96), 98 (94); hairpins 98, 97 (96), 100 (88); piano 100,
// 97 (94), 100 (89); quartet 100, 98 (93), 100 (100); slurs-ties 100, 93 (94),
// 100 (97).
struct RenderedPage {
    const char* name;
    int leastRecall, leastPrecision, leastOwnStem;
};
static const RenderedPage kRenderedPages[] = {
    {"melody",       95, 90, 95},
    {"chords",       85, 90, 80},
    {"beams-levels", 75, 90, 95},
    {"cues",         95, 90, 95},
    {"hairpins",     95, 90, 95},
    {"piano",        95, 90, 95},
    {"quartet",      95, 90, 95},
    {"slurs-ties",   95, 85, 95},
};

class RenderedPruningTest : public enginetesting::EngineTest {};

TEST_F(RenderedPruningTest, DrawnHeadsSurviveWithTheirOwnStems) {
    for (const RenderedPage& c : kRenderedPages) {
        SCOPED_TRACE(c.name);
        std::vector<DrawnHead> heads;
        std::vector<DrawnStem> stems;
        BitPage page;
        ASSERT_EQ("", RecogniseDrawnPage(c.name, &page, &heads, &stems));

        const double space = engine::DominantSpace / 1024.0;
        int kept = 0, asked = 0, own = 0;
        for (const DrawnHead& h : heads) {
            const int head = LiveHead(h);
            kept += head >= 0 ? 1 : 0;
            const int drawn = OwnStem(h, stems, space);
            if (drawn < 0) continue;
            asked++;
            own += head >= 0 && KeepsExactlyItsStem(head, stems[size_t(drawn)]) ? 1 : 0;
        }
        int live = 0, genuine = 0;
        for (int32_t i = 0; i < engine::NoteheadCount; i++) {
            if (!Live(engine::kNoteheadObjectKind, i)) continue;
            live++;
            bool drawn = false;
            for (const DrawnHead& h : heads) drawn = drawn || HeadIsDrawn(engine::Noteheads[i], h);
            genuine += drawn ? 1 : 0;
        }
        RecordProperty(std::string(c.name) + "_heads",
                       std::to_string(kept) + "/" + std::to_string(heads.size()));
        RecordProperty(std::string(c.name) + "_genuine",
                       std::to_string(genuine) + "/" + std::to_string(live));
        RecordProperty(std::string(c.name) + "_ownstem", std::to_string(own) + "/" + std::to_string(asked));
        EXPECT_GE(100 * kept, c.leastRecall * int(heads.size()))
            << kept << " of " << heads.size() << " heads";
        EXPECT_GE(100 * genuine, c.leastPrecision * live) << genuine << " of " << live << " live heads";
        EXPECT_GE(100 * own, c.leastOwnStem * asked) << own << " of " << asked << " heads with their stem";
        engine::EngineRelease();
    }
}

}  // namespace renderedpruning_test
