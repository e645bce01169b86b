// The relation fixed point on hand-linked scenes: which nodes each kind's rule
// keeps, how removals cascade from walk to walk, and when the walks stop.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "assemblyscene.h"
#include "engine/assembly/relationpasses.h"

namespace {

using engine::GraphFindNode;

class RelationPassTest : public enginetest::AssemblySceneTest {
protected:
    void SetUp() override {
        AssemblySceneTest::SetUp();
        AddStave(100, 0);  // lines on rows 100 .. 180
    }
    static void Node(int32_t kind, int32_t index) { engine::GraphAddNode(kind, index); }
    static void Link(int32_t kindA, int32_t a, int32_t ab, int32_t kindB, int32_t b, int32_t ba,
                     int32_t weight = 100) {
        engine::GraphLinkObjects(ab, ba, weight, kindA, a, kindB, b);
    }
    static bool Live(int32_t kind, int32_t index) {
        return !engine::Graph.nodes[GraphFindNode(kind, index)].removed;
    }
    // One rule applied to one node, with the delete flag clear.
    static bool Survives(int32_t kind, int32_t index) {
        int32_t flag = 0;
        engine::RelationFixedPointStep(GraphFindNode(kind, index), &flag);
        return Live(kind, index);
    }
    int32_t PositionedHead(int32_t x0, int32_t row, int32_t position, int32_t type = 0) {
        const int32_t h = Head(x0, x0 + 26, row, type);
        engine::Noteheads[h].position = position;
        Node(2, h);
        return h;
    }
};

TEST_F(RelationPassTest, AStrokeOutlivesItsHeadByOneWalk) {
    // The head hangs from the stroke's top end on the stroke's right: a
    // downward stem there has no place, so the head goes; strokes are visited
    // first, so the stroke goes in the walk after.
    const int32_t head = PositionedHead(200, 100, -4), stem = Stem(100, 200, 160, 200);
    Node(1, stem);
    Link(1, stem, 9, 2, head, 6);
    int32_t flag = 0;
    engine::AssociationChanged = 0;
    engine::GraphForEachNode(engine::RelationFixedPointStep, &flag);
    EXPECT_EQ(engine::AssociationChanged, 1);
    EXPECT_FALSE(Live(2, head));
    EXPECT_TRUE(Live(1, stem));
    EXPECT_EQ(engine::RunRelationFixedPoint(0), 2);
    EXPECT_FALSE(Live(1, stem));
}

TEST_F(RelationPassTest, AStrokeBetweenTheHeadsOfASecondStays) {
    struct Case {
        const char* name;
        int32_t rightPosition;
        bool kept;
    };
    const Case kCases[] = {
        {"a second",       3, true },
        {"the same place", 2, true },
        {"a third",        4, false},
        {"right below",    1, false},
    };
    int32_t column = 150;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t stem = Stem(90, column, 190, column);
        Node(1, stem);
        const int32_t left = PositionedHead(column - 26, 140, 2),
                      right = PositionedHead(column, 145, c.rightPosition);
        Link(1, stem, 11, 2, left, 6);
        Link(1, stem, 11, 2, right, 4);
        EXPECT_EQ(Survives(1, stem), c.kept);
        column += 100;
    }
}

TEST_F(RelationPassTest, HeadsNeedAStemOnAFittingSide) {
    // An upward stroke on column 300 with its own head at the bottom, on the
    // stroke's left (touched on its right side).
    const int32_t up = Stem(60, 300, 140, 300), own = PositionedHead(274, 140, 0);
    Node(1, up);
    Link(1, up, 10, 2, own, 6);
    struct Case {
        const char* name;
        int32_t type, position;
        bool besideUpStem, kept;
    };
    const Case kCases[] = {
        {"a hollow-free shape without a stem",   2, 0,  false, true },
        {"a head without a stem",                0, 0,  false, false},
        {"the second of a second",               0, -1, true,  true },
        {"a third away from the stem's head",    0, -2, true,  false},
        {"a fourth shape in the second's place", 4, 1,  true,  false},
    };
    int32_t column = 400;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t x0 = c.besideUpStem ? 300 : column;
        const int32_t h = PositionedHead(x0, 140 + 10 * c.position, c.position, c.type);
        if (c.besideUpStem) Link(1, up, 11, 2, h, 4);
        EXPECT_EQ(Survives(2, h), c.kept);
        if (c.besideUpStem) engine::GraphUnlinkObjects(1, up, 2, h);
        column += 40;
    }
    EXPECT_TRUE(Survives(2, own));
}

TEST_F(RelationPassTest, HeadsBesideACrossStrokeAreJudgedByThePartTheyJoin) {
    // Two voices' stems run together on column 300, rows 40 .. 230, through a
    // unison on row 140 (a head on each side) and no head at either end: the
    // upper voice's rises from row 140, the lower voice's falls from it. The
    // stroke's middle (row 135) says nothing about either part.
    const int32_t stem = Stem(40, 300, 230, 300);
    Node(1, stem);
    const int32_t pairLeft = PositionedHead(274, 140, 0), pairRight = PositionedHead(300, 140, 0);
    Link(1, stem, 11, 2, pairLeft, 6);
    Link(1, stem, 11, 2, pairRight, 4);
    struct Case {
        const char* name;
        bool leftOfStroke;
        int32_t position;
        bool kept;
    };
    const Case kCases[] = {
        {"above the pair, on the rising part's side",  true,  -3, true },
        {"below the pair, on the falling part's side", false, 3,  true },
        {"above the pair, on the far side",            false, -3, false},
        {"below the pair, on the far side",            true,  3,  false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t h = PositionedHead(c.leftOfStroke ? 274 : 300, 140 + 10 * c.position, c.position);
        Link(1, stem, 11, 2, h, c.leftOfStroke ? 6 : 4);
        EXPECT_EQ(Survives(2, h), c.kept);
        engine::GraphUnlinkObjects(1, stem, 2, h);
    }
    EXPECT_TRUE(Survives(2, pairLeft));
    EXPECT_TRUE(Survives(2, pairRight));
}

TEST_F(RelationPassTest, BeamsNeedStrokesThatHoldThem) {
    // Each beam spans 80 columns (four spaces); its strokes, unless weak, have
    // a head at their bottom ends.
    struct Case {
        const char* name;
        bool left, right, weakRight;
        int32_t cost, edgeWeight;
        bool kept;
    };
    const Case kCases[] = {
        {"held at both ends",              true,  true,  false, 100, 100, true },
        {"one end held by a bare stroke",  true,  true,  true,  100, 100, false},
        {"one end, long, thick, cheap",    true,  false, false, 100, 100, true },
        {"one end, poorly scored",         true,  false, false, 400, 100, false},
        {"one end, through a costly edge", true,  false, false, 100, 300, false},
        {"no stroke at all",               false, false, false, 100, 100, false},
    };
    int32_t row = 20;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t beam = Beam(100, row, 180, row, 10 * 1024, c.cost);
        Node(3, beam);
        auto stroke = [&](int32_t column, int32_t beamRelation, bool weak) {
            const int32_t s = Stem(row, column, row + 60, column);
            Node(1, s);
            Link(3, beam, beamRelation, 1, s, 1, c.edgeWeight);
            if (weak) return;
            const int32_t h = PositionedHead(column - 26, row + 60, 0);
            Link(1, s, 10, 2, h, 6);
        };
        if (c.left) stroke(100, 4, false);
        if (c.right) stroke(180, 6, c.weakRight);
        EXPECT_EQ(Survives(3, beam), c.kept);
        row += 60;
    }
}

TEST_F(RelationPassTest, AFlaggedBeamNeedsAPlainBeamAlongItsStroke) {
    // A stroke on column 100 (rows 10 .. 120, its head at the bottom) holds
    // the flagged beam under test on row 50 by its left end, the beam at the
    // stroke's top; other beams on the stroke lie higher up, on the given rows.
    struct Other {
        int32_t row;
        bool flagged;
    };
    struct Case {
        const char* name;
        std::vector<Other> others;
        bool kept;
    };
    const Case kCases[] = {
        {"a plain beam 0.75 spaces above",           {{35, false}},             true },
        {"a plain beam 2 spaces above",              {{10, false}},             false},
        {"only flagged beams",                       {{35, true}},              false},
        {"a plain beam through another flagged one", {{35, true}, {18, false}}, true },
        {"alone",                                    {},                        false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ReleaseScene();
        LoadPage(enginetest::TestPage(600, 400));
        AddStave(200, 0);
        const int32_t stroke = Stem(10, 100, 120, 100);
        Node(1, stroke);
        Link(1, stroke, 10, 2, PositionedHead(74, 120, 0), 6);
        const int32_t beam = engine::AddThickStrokeObject({100, 130, 50, 50, 10 * 1024, 100, 1});
        Node(3, beam);
        Link(3, beam, 4, 1, stroke, 1);
        for (const Other& o : c.others) {
            const int32_t other =
                engine::AddThickStrokeObject({100, 180, o.row, o.row, 10 * 1024, 100, o.flagged});
            Node(3, other);
            Link(3, other, 4, 1, stroke, 1);
        }
        EXPECT_EQ(Survives(3, beam), c.kept);
    }
}

TEST_F(RelationPassTest, MarksNeedThePartnersOfTheirFamily) {
    const int32_t head = PositionedHead(100, 140, 0), bar = Barline(0, 300, 303);
    Node(6, bar);
    struct Case {
        const char* name;
        int32_t type;
        bool toHead, toBar, toSameType;
        bool kept;
    };
    const Case kCases[] = {
        {"an accent on a head",             105, true,  false, false, true },
        {"an accent on a bar line only",    105, false, true,  false, false},
        {"a repeat dot by a bar and a dot", 140, false, true,  true,  true },
        {"a repeat dot by a bar line only", 140, false, true,  false, false},
        {"a dot after a head",              150, true,  false, false, true },
        {"a dot with nothing",              150, false, false, false, false},
    };
    int32_t x = 20;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t s = Symbol(c.type, x, 200, x + 8, 208);
        if (c.toHead) Link(c.type, s, 11, 2, head, 11);
        if (c.toBar) Link(c.type, s, 11, 6, bar, 11);
        if (c.toSameType) Link(c.type, s, 11, c.type, Symbol(c.type, x, 220, x + 8, 228), 11);
        EXPECT_EQ(Survives(c.type, s), c.kept);
        x += 30;
    }
}

TEST_F(RelationPassTest, ALedgerStackIsPeeledFromOutside) {
    // Three ledger lines above the stave, the nearest first; each nearer one
    // holds its farther neighbour with relation 7. Without heads the outer line
    // goes in the first walk, the next one in the second, the inner in the
    // third, and a fourth walk finds nothing.
    const int32_t inner = Ledger(80, 300, 330, -6), middle = Ledger(60, 300, 330, -8),
                  outer = Ledger(40, 300, 330, -10);
    for (int32_t l : {inner, middle, outer}) Node(7, l);
    Link(7, inner, 7, 7, middle, 8);
    Link(7, middle, 7, 7, outer, 8);
    int32_t flag = 0;
    engine::GraphForEachNode(engine::RelationFixedPointStep, &flag);
    EXPECT_TRUE(Live(7, inner));
    EXPECT_TRUE(Live(7, middle));
    EXPECT_FALSE(Live(7, outer));
    EXPECT_EQ(engine::RunRelationFixedPoint(0), 3);
    EXPECT_FALSE(Live(7, inner));
    EXPECT_FALSE(Live(7, middle));
}

TEST_F(RelationPassTest, AHeadOnTheInnerLedgerKeepsItAndNoFurtherWalkIsMade) {
    const int32_t inner = Ledger(80, 300, 330, -6), outer = Ledger(60, 300, 330, -8);
    for (int32_t l : {inner, outer}) Node(7, l);
    Link(7, inner, 7, 7, outer, 8);
    const int32_t head = PositionedHead(302, 80, -6, 2);  // a shape the head rule leaves alone
    Link(7, inner, 11, 2, head, 11);
    EXPECT_EQ(engine::RunRelationFixedPoint(0), 2);
    EXPECT_TRUE(Live(7, inner));
    EXPECT_FALSE(Live(7, outer));
    EXPECT_EQ(engine::RunRelationFixedPoint(0), 1);
}

}  // namespace
