// The graph's one reading on pages LilyPond engraved (tests/fixtures/pages,
// whose .truth files list every notehead and stem as drawn): after the page
// is read and the graph pruned, the drawn heads are still there, few heads
// are left that nothing drew, and a head keeps exactly its own stem. Built
// natively, with libtiff.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/assembly/graph.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/engine.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "enginetesting.h"
#include "pageimage.h"

namespace {

void NoProgress(int32_t) {}

struct DrawnHead {
    double left, top, right, bottom;
};
struct DrawnStem {
    double column, top, bottom;
};

bool ReadHeadsAndStems(const std::string& path, std::vector<DrawnHead>* heads,
                       std::vector<DrawnStem>* stems) {
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind;
        row >> kind;
        if (kind == "head") {
            DrawnHead h{};
            if (!(row >> h.left >> h.top >> h.right >> h.bottom)) return false;
            heads->push_back(h);
        } else if (kind == "stem") {
            DrawnStem s{};
            if (!(row >> s.column >> s.top >> s.bottom)) return false;
            stems->push_back(s);
        }
    }
    return bool(in.eof());
}

// A stroke is the drawn stem when it lies on its column and covers most of
// it; a drawn stem belongs to a head standing at one of its edges and
// reaching its centre row.
static const double kColumnSlack = 3;  // pixels
static const double kLeastCoveredShare = 0.8;
static const double kStemAtEdgeSpaces = 0.35;
static const double kStemReachSpaces = 0.6;

bool StrokeIsStem(const engine::StemStrokeObject& s, const DrawnStem& d) {
    if (std::abs((s.startColumn + s.endColumn) / 2.0 - d.column) > kColumnSlack) return false;
    const double covered = std::min<double>(s.endRow, d.bottom) - std::max<double>(s.startRow, d.top);
    return covered >= kLeastCoveredShare * (d.bottom - d.top);
}

int OwnStem(const DrawnHead& h, const std::vector<DrawnStem>& stems, double space) {
    const double row = (h.top + h.bottom) / 2;
    for (size_t k = 0; k < stems.size(); k++) {
        const DrawnStem& d = stems[k];
        const bool atEdge = std::abs(d.column - h.left) <= kStemAtEdgeSpaces * space ||
                            std::abs(d.column - h.right) <= kStemAtEdgeSpaces * space;
        if (atEdge && row >= d.top - kStemReachSpaces * space && row <= d.bottom + kStemReachSpaces * space)
            return int(k);
    }
    return -1;
}

bool Live(int32_t kind, int32_t index) {
    return !engine::Graph.nodes[engine::GraphFindNode(kind, index)].removed;
}

bool HeadIsDrawn(const engine::NoteheadObject& n, const DrawnHead& h) {
    const double column = (n.x0 + n.x1) / 2.0;
    return column >= h.left && column <= h.right && n.row >= h.top && n.row <= h.bottom;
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
        const std::string stem = std::string(MERROWDALE_PAGE_FIXTURES) + "/" + c.name;
        std::vector<DrawnHead> heads;
        std::vector<DrawnStem> stems;
        ASSERT_TRUE(ReadHeadsAndStems(stem + ".truth", &heads, &stems));
        BitPage page;
        std::string error;
        ASSERT_TRUE(ReadPageImage(stem + ".tif", &page, &error)) << error;

        ASSERT_EQ(0, engine::EngineInit());
        ASSERT_EQ(nullptr, engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 0));
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
        ASSERT_EQ(0, engine::RecognisePage(1.0f));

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

}  // namespace
