// Pair evaluators: the window cost at its centre and edge, which heads take
// which stem on which side, beam ends against strokes, the reach of repeat dots
// and key signatures, and stacked ledger lines; degenerate strokes and beams
// never divide by zero.
#include <gtest/gtest.h>

#include "assemblyscene.h"
#include "engine/assembly/pairverdicts.h"
#include "engine/core/fatal.h"

namespace {

using engine::EngineFatalError;
using engine::PairVerdict;

// Checks the evaluators that decide whether two objects of a score belong together, on a stave
// whose lines are 20 pixels apart. Scene helpers such as Head and Beam return an index, which goes
// to an evaluator with a second index or with a stroke's two ends. The answer holds a relation
// code for each side, 0 meaning no link, and a weight. Many cases sit on or one pixel past a limit
// counted in stave spaces, so another spacing would move those limits.
class PairVerdictTest : public enginetest::AssemblySceneTest {
protected:
    void SetUp() override {
        AssemblySceneTest::SetUp();
        AddStave(100, 0);  // lines on rows 100 .. 180, steps -4 .. 4 every 10 rows
    }
};

TEST_F(PairVerdictTest, PairCostIsLowestInTheWindowsMiddleAndOutsideAtItsEdge) {
    struct Case {
        const char* name;
        int32_t a, ra, b, rb, cost;
    };
    // A cost of 1025 means outside. Going halfway to one edge, 10 of 20, doubles the centre's 125
    // to 250, while 18 of 20 is held at 1024. Offsets of 19 in both directions count as outside
    // although each is within its radius of 20.
    const Case kCases[] = {
        {"centre of a one-space window",  0,  20, 0,   20, 125 },
        {"centre of a two-space window",  0,  40, 0,   40, 250 },
        {"offset equal to the radius",    20, 20, 0,   20, 1025},
        {"negative offset at the radius", 0,  20, -20, 20, 1025},
        {"a graze in both corners",       19, 20, 19,  20, 1025},
        {"far from the centre: the top",  18, 20, 0,   20, 1024},
        {"tiny window: the floor",        0,  1,  0,   1,  10  },
        {"halfway out one way",           10, 20, 0,   20, 250 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cost, engine::PairCost(c.a, c.ra, c.b, c.rb));
    }
    // Radii must be positive: a zero or negative one is a fatal error, not a cost.
    EXPECT_THROW(engine::PairCost(0, 0, 0, 20), EngineFatalError);
    EXPECT_THROW(engine::PairCost(0, 20, 0, -1), EngineFatalError);
}

TEST_F(PairVerdictTest, HeadsTakeStemsOnTheirSidesAndOnlyStemTypes) {
    // Stroke ends are (row, column) pairs, top end first. The head's code ab is 4 for a stroke on
    // its left and 6 on its right; the stroke's code ba is 9 if its top end is at the head, 10 for
    // its bottom end and 11 for neither.
    struct Case {
        const char* name;
        int32_t type;
        engine::StrokeEnds stroke;
        int32_t ab, ba;
    };
    // The head spans columns 200 .. 226 on row 150.
    const Case kCases[] = {
        {"down on the left: head at the top",    0, {{150, 200}, {215, 200}}, 4, 9 },
        {"up on the right: head at the bottom",  0, {{85, 226}, {150, 226}},  6, 10},
        {"hollow head takes a stem",             1, {{85, 226}, {150, 226}},  6, 10},
        {"grace head takes a stem",              4, {{85, 226}, {150, 226}},  6, 10},
        {"semibreve never",                      2, {{85, 226}, {150, 226}},  0, 0 },
        {"breve never",                          3, {{85, 226}, {150, 226}},  0, 0 },
        {"through the head from far: elsewhere", 0, {{85, 226}, {200, 226}},  6, 11},
        {"both ends within 1.5 spaces",          0, {{125, 226}, {175, 226}}, 0, 0 },
        {"one end 1.55 spaces away",             0, {{119, 226}, {175, 226}}, 6, 11},
        {"a space right of the head",            0, {{85, 246}, {150, 246}},  0, 0 },
    };
    // Distances count from the head's row, 150. Rows 125 and 175 are both 25 pixels off, under the
    // 30 that make 1.5 spaces, so that stroke gets no link; a top end on row 119 is 31 off and the
    // link appears.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t head = Head(200, 226, 150, c.type);
        const PairVerdict v = engine::NoteheadStrokeVerdict(head, c.stroke);
        EXPECT_EQ(c.ab, v.relationAB);
        EXPECT_EQ(c.ba, v.relationBA);
        if (c.ab) {
            EXPECT_EQ(100, v.weight) << "the stroke lies on the head's edge";
        }
    }
}

// Two voices' stems run on as one stroke through a second: the upper voice's
// stem ends in its lowest head a little above the head's middle row, a pixel
// or two left of the line fitted through both stems, so the middle row meets
// white. The head takes the stroke where a side row runs unbroken into the
// stem; a stroke that only leaves the head's row the other way is the other
// voice's stem, whatever ink lies between.
TEST_F(PairVerdictTest, AHeadTakesAStrokeRunningOnThroughItWhereItsInkJoinsTheStem) {
    struct Rect {
        int32_t x0, y0, x1, y1;  // half-open
    };
    // The first and last cases share the head and the stroke on column 228, so ink alone decides
    // between 6 and 0. In the first, rows 141 to 146 run from the head straight into the upper
    // stem at column 224, while row 150 meets white there. In the fourth, head and stem join only
    // on rows 156 to 160, which does not count.
    struct Case {
        const char* name;
        std::vector<Rect> ink;
        engine::StrokeEnds stroke;
        int32_t ab, ba;
    };
    // The head spans columns 200 .. 226 on row 150; its ink ends at 224 but
    // where a stem joins it.
    // clang-format off
    const Case kCases[] = {
        {"upper stem ends in the head, lower stem beside", {{200, 141, 224, 160}, {224, 60, 227, 147}, {227, 160, 230, 231}}, {{60, 228}, {230, 228}}, 6, 11},
        {"lower stem starts in the head, upper beside",    {{202, 141, 226, 160}, {227, 60, 230, 141}, {199, 154, 202, 231}}, {{60, 198}, {230, 198}}, 4, 11},
        {"the other voice's stem leaves from the row",     {{200, 141, 224, 160}, {224, 60, 227, 151}, {228, 150, 231, 231}}, {{147, 229}, {230, 229}}, 0, 0 },
        {"white parts the head from the stem on its rows",  {{200, 141, 227, 161}, {229, 60, 232, 231}, {227, 156, 229, 161}}, {{60, 230}, {230, 230}}, 0, 0 },
        {"the middle row crosses white, no side row joins", {{200, 141, 224, 160}, {227, 60, 230, 141}, {227, 160, 230, 231}}, {{60, 228}, {230, 228}}, 0, 0 },
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The verdict depends on ink, so each case loads its own page before the stave and head
        // are added.
        enginetest::TestPage page(600, 400);
        for (const Rect& r : c.ink) page.FillRect(r.x0, r.y0, r.x1, r.y1);
        LoadPage(page);
        AddStave(100, 0);
        const int32_t head = Head(200, 226, 150);
        const PairVerdict v = engine::NoteheadStrokeVerdict(head, c.stroke);
        EXPECT_EQ(c.ab, v.relationAB);
        EXPECT_EQ(c.ba, v.relationBA);
    }
}

TEST_F(PairVerdictTest, BeamEndsAndMiddlesMeetStrokesWithTheEndCodes) {
    const int32_t beam = Beam(300, 100, 360, 100);
    struct Case {
        const char* name;
        engine::StrokeEnds stroke;
        int32_t ab, ba;
    };
    // The beam's code ab is 4 at its left end, 6 at its right and 11 between; the stroke's code ba
    // is 1 at its top, 3 at its bottom and 11 elsewhere.
    const Case kCases[] = {
        {"left end, hanging down: top end", {{100, 300}, {170, 300}}, 4,  1 },
        {"right end, standing up: bottom",  {{30, 360}, {100, 360}},  6,  3 },
        {"middle, hanging down",            {{100, 330}, {170, 330}}, 11, 1 },
        {"crossing the middle: elsewhere",  {{40, 330}, {170, 330}},  11, 11},
        {"a space beyond the right end",    {{100, 380}, {170, 380}}, 0,  0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const PairVerdict v = engine::BeamStrokeVerdict(beam, c.stroke);
        EXPECT_EQ(c.ab, v.relationAB);
        EXPECT_EQ(c.ba, v.relationBA);
    }
}

TEST_F(PairVerdictTest, StrokesWithoutHeightAndBeamsWithoutWidthAreOnePoint) {
    // Both ends share row 120, so dividing by the stroke's height to find a column would divide by
    // zero; an end has to be chosen instead.
    const engine::StrokeEnds flat = {
        {120, 330},
        {120, 340}
    };
    struct Case {
        const char* name;
        int32_t y, x;
    };
    const Case kCases[] = {
        {"above: the top end",    110, 330},
        {"on its row: the point", 120, 330},
        {"below: the bottom end", 130, 340},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const engine::PixelPoint p = engine::StrokePointAtY(c.y, flat);
        EXPECT_EQ(120, p.y);
        EXPECT_EQ(c.x, p.x);
    }
    EXPECT_EQ(1, engine::StrokeEndCode(120, 120, 120, 0));
    // This beam stands on the single column 330, where left and right ends coincide; the left
    // end's code 4 is expected.
    const int32_t upright = Beam(330, 100, 330, 120);
    const PairVerdict v = engine::BeamStrokeVerdict(upright, {
                                                                 {100, 330},
                                                                 {100, 340}
    });
    EXPECT_EQ(4, v.relationAB) << "the stroke meets the beam's one column";
    const int32_t beam = Beam(300, 100, 360, 100);
    EXPECT_EQ(11, engine::BeamStrokeVerdict(beam,
                                            {
                                                {100, 330},
                                                {100, 330}
    })
                      .relationAB);
}

TEST_F(PairVerdictTest, RepeatDotsReachABarLinesEdgeBy120PercentOfASpace) {
    const int32_t bar = Barline(0, 300, 303);  // edges 300 and 303, 24 pixels of reach
    struct Case {
        const char* name;
        int32_t centre;
        bool links;
    };
    // The reach counts from the bar's nearer edge and includes its limit: 303 + 24 = 327 and 300 -
    // 24 = 276 still link.
    const Case kCases[] = {
        {"right, at the reach",   327, true },
        {"right, a pixel beyond", 328, false},
        {"left, at the reach",    276, true },
        {"left, a pixel beyond",  275, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t dot = Symbol(140, c.centre - 2, 125, c.centre + 2, 129);
        const PairVerdict v = engine::RepeatDotBarlineVerdict(dot, bar);
        EXPECT_EQ(c.links ? 11 : 0, v.relationAB);
        if (c.links) {
            EXPECT_EQ(200, v.weight);
        }
    }
}

TEST_F(PairVerdictTest, TwoSharpsBesideATrebleClefLinkOnlyAtTheirStep) {
    const int32_t clef = Symbol(80, 20, 90, 40, 190);
    struct Case {
        const char* name;
        int32_t type, x0, referenceY;
        bool links;
    };
    // A step is 10 rows and step 0 is row 140, so row 100 is step -4. The last two cases measure
    // from the clef's right edge at column 40 to the key's left edge: 160 - 40 = 120 pixels is
    // exactly six spaces and links.
    const Case kCases[] = {
        {"two sharps on the top line (step -4)",  502, 45,  100, true },
        {"a step lower",                          502, 45,  110, false},
        {"a step higher",                         502, 45,  90,  false},
        {"two flats there",                       512, 45,  100, false},
        {"two flats on the middle line (step 0)", 512, 45,  140, true },
        {"six spaces right of the clef",          502, 160, 100, true },
        {"a pixel further",                       502, 161, 100, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t key = Symbol(c.type, c.x0, 80, c.x0 + 25, 150, c.referenceY);
        const PairVerdict v = engine::KeySignatureClefVerdict(key, clef);
        EXPECT_EQ(c.links ? 11 : 0, v.relationAB);
        if (c.links) {
            EXPECT_EQ(400, v.weight);
        }
    }
}

TEST_F(PairVerdictTest, StackedLedgerLinesAreNearerAndFarther) {
    const int32_t near = Ledger(80, 200, 230, -6);
    const int32_t far = Ledger(60, 200, 230, -8);
    const int32_t below = Ledger(200, 200, 230, 6);
    const int32_t shifted = Ledger(60, 215, 245, -8);  // overlaps by less than a space
    struct Case {
        const char* name;
        int32_t a, b, ab, ba;
    };
    // Code 7 marks the line nearer the stave and 8 the farther one, so swapping the arguments
    // swaps the codes. The shifted line shares only columns 215 to 230 with the near one, 15
    // pixels against a space of 20.
    const Case kCases[] = {
        {"nearer first",            near, far,     7, 8},
        {"farther first",           far,  near,    8, 7},
        {"itself",                  near, near,    0, 0},
        {"other side of the stave", near, below,   0, 0},
        {"too little overlap",      near, shifted, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starting from -5 shows that both relations are written even when the answer is 0.
        PairVerdict v = {-5, -5, -5};
        engine::LedgerLedgerVerdict(&v, c.a, c.b);
        EXPECT_EQ(c.ab, v.relationAB);
        EXPECT_EQ(c.ba, v.relationBA);
    }
}

}  // namespace
