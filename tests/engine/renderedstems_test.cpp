// Stems on pages LilyPond engraved (tests/fixtures/pages, whose .truth files
// list every stem and notehead as LilyPond drew them): after the page is read,
// the drawn stems are found and few strokes are anything else, and a head's
// best stem partner in the association graph is its own stem. Built natively,
// with libtiff.
#include <gtest/gtest.h>

#include <algorithm>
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

// A found stroke is the drawn stem when it lies on its column and covers most
// of its length (its ends may run on into the head and the beam).
static const double kColumnSlack = 3;  // pixels
static const double kLeastCoveredShare = 0.8;
// A drawn stem belongs to a head when it stands at the head's left or right
// edge and reaches its centre row (within 0.6 spaces: the stem's end sits
// inside the head).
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

int FoundHead(const DrawnHead& h) {
    for (int32_t i = 0; i < engine::NoteheadCount; i++) {
        const engine::NoteheadObject& n = engine::Noteheads[i];
        const double column = (n.x0 + n.x1) / 2.0;
        if (column >= h.left && column <= h.right && n.row >= h.top && n.row <= h.bottom) return i;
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
        const std::string stem = std::string(MERROWDALE_PAGE_FIXTURES) + "/" + c.name;
        std::vector<DrawnHead> heads;
        std::vector<DrawnStem> stems;
        ASSERT_TRUE(ReadHeadsAndStems(stem + ".truth", &heads, &stems));
        ASSERT_FALSE(stems.empty());
        BitPage page;
        std::string error;
        ASSERT_TRUE(ReadPageImage(stem + ".tif", &page, &error)) << error;

        ASSERT_EQ(0, engine::EngineInit());
        ASSERT_EQ(nullptr, engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 0));
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
        ASSERT_EQ(0, engine::RecognisePage(1.0f));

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

}  // namespace
