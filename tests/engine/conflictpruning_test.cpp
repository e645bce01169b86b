// Conflict pruning and the final passes on hand-linked scenes: which
// conflicts a cycle decides, who loses a tie, the conflicts stems and heads
// raise, the split of a cross stem and the removal of improbable nodes.
#include <gtest/gtest.h>

#include <iterator>

#include "assemblyscene.h"
#include "engine/assembly/conflictpruning.h"
#include "engine/assembly/relationpasses.h"
#include "engine/assembly/relationscoring.h"

namespace {

using engine::GraphFindNode;

class ConflictPruningTest : public enginetest::AssemblySceneTest {
protected:
    void SetUp() override {
        AssemblySceneTest::SetUp();
        AddStave(100, 0);  // lines on rows 100 .. 180
    }
    void TearDown() override {
        engine::ReleaseRelationPassState();
        AssemblySceneTest::TearDown();
    }
    static void Link(int32_t kindA, int32_t a, int32_t ab, int32_t kindB, int32_t b, int32_t ba,
                     int32_t weight = 100) {
        engine::GraphLinkObjects(ab, ba, weight, kindA, a, kindB, b);
    }
    static bool Live(int32_t kind, int32_t index) {
        return !engine::Graph.nodes[GraphFindNode(kind, index)].removed;
    }
    // A space-square symbol: its log-odds are (value - 1024) / 256, 0 at 1024.
    static int32_t SquareSymbol(int32_t type, int32_t x, int32_t value) {
        const int32_t s = Symbol(type, x, 300, x + enginetest::kSceneSpace, 300 + enginetest::kSceneSpace);
        engine::SymbolList.records[s].value = value;
        return s;
    }
    int32_t NodeHead(int32_t x0, int32_t row, int32_t position = 0) {
        const int32_t h = Head(x0, x0 + 26, row);
        engine::Noteheads[h].position = position;
        engine::GraphAddNode(2, h);
        return h;
    }
    int32_t NodeStem(int32_t top, int32_t column, int32_t bottom) {
        const int32_t s = Stem(top, column, bottom, column);
        engine::GraphAddNode(1, s);
        return s;
    }
    // The conflicts the kind rules raise for one node.
    static void CollectFor(int32_t kind, int32_t index) {
        engine::Conflicts.count = 0;
        engine::CollectKindConflicts(GraphFindNode(kind, index), nullptr);
    }
};

TEST_F(ConflictPruningTest, ACycleDecidesTheConflictsNearTheBestScore) {
    // Three conflict-linked pairs, each of a borderline symbol and a worse
    // one, scored 2.0, 1.75 and 1.6875: the threshold is 1.70.
    EXPECT_NEAR(engine::ConflictThreshold(2.0), 1.70, 1e-12);
    const int32_t gaps[3] = {512, 448, 432};
    int32_t worse[3];
    for (int32_t k = 0; k < 3; k++) {
        const int32_t good = SquareSymbol(32, 40 + 100 * k, 1024);
        worse[k] = SquareSymbol(32, 80 + 100 * k, 1024 + gaps[k]);
        Link(32, good, -1, 32, worse[k], -1, -1);
    }
    EXPECT_EQ(engine::ResolveConflictCycle(0), 3);
    EXPECT_NEAR(engine::Conflicts.records[0].score, 2.0, 1e-9);
    EXPECT_FALSE(Live(32, worse[0]));
    EXPECT_FALSE(Live(32, worse[1]));
    EXPECT_TRUE(Live(32, worse[2])) << "waits for the next cycle";
    engine::PruneGraphConflicts(0);
    EXPECT_FALSE(Live(32, worse[2]));
    EXPECT_EQ(engine::GraphCountLiveNodes(), 3);
}

TEST_F(ConflictPruningTest, OfTwoEquallyProbableObjectsTheLargerKindAndIndexGoes) {
    struct Case {
        const char* name;
        int32_t typeA, typeB;
    };
    const Case kCases[] = {
        {"one type",  32, 32},
        {"two types", 33, 32},
    };
    int32_t x = 20;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t a = SquareSymbol(c.typeA, x, 800), b = SquareSymbol(c.typeB, x + 40, 800);
        Link(c.typeA, a, -1, c.typeB, b, -1, -1);
        engine::PruneGraphConflicts(1);
        const bool aLarger = c.typeA != c.typeB ? c.typeA > c.typeB : a > b;
        EXPECT_EQ(Live(c.typeA, a), !aLarger);
        EXPECT_EQ(Live(c.typeB, b), aLarger);
        EXPECT_EQ(engine::SymbolList.records[aLarger ? a : b].deleted, 1);
        x += 100;
    }
}

TEST_F(ConflictPruningTest, EqualScoresSortByKindAndIndex) {
    // The same three records appended in two orders sort alike.
    const int32_t heads[3] = {NodeHead(100, 140), NodeHead(200, 140), NodeHead(300, 140)};
    const int32_t nodes[3] = {GraphFindNode(2, heads[0]), GraphFindNode(2, heads[1]),
                              GraphFindNode(2, heads[2])};
    for (const int32_t* order : {
             (const int32_t[]){2, 0, 1},
              (const int32_t[]){1, 2, 0}
    }) {
        engine::Conflicts.count = 0;
        engine::AddNodeConflict(nodes[order[0]], nodes[order[0]]);
        engine::AddNodeConflict(nodes[order[1]], nodes[order[1]]);
        engine::AddNodeConflict(nodes[order[2]], nodes[order[2]]);
        engine::SortConflicts();
        for (int32_t k = 0; k < 3; k++) EXPECT_EQ(engine::Conflicts.records[k].nodeA, nodes[k]);
    }
}

TEST_F(ConflictPruningTest, StemsAndHeadsRaiseTheirConflicts) {
    // A downward stem on column 200 from row 60 with a beam across its top;
    // heads on its left at the given row, linked with the given relations.
    struct Case {
        const char* name;
        int32_t headRow, stemToHead;
        int32_t secondRow, secondRelation;  // 0: one head only
        int32_t records;
    };
    const Case kCases[] = {
        {"a head 1.2 spaces from the beam", 84,  10, 0,   0,  1},
        {"a head 1.3 spaces from the beam", 86,  10, 0,   0,  0},
        {"heads at both ends",              150, 10, 200, 9,  1},
        {"two heads at the bottom",         150, 10, 160, 10, 0},
    };
    int32_t column = 100;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t stem = NodeStem(60, column, 200), beam = Beam(column, 60, column + 80, 60);
        engine::GraphAddNode(3, beam);
        Link(1, stem, 1, 3, beam, 4);
        const int32_t head = NodeHead(column, c.headRow);
        Link(1, stem, c.stemToHead, 2, head, 4);
        if (c.secondRow) Link(1, stem, c.secondRelation, 2, NodeHead(column, c.secondRow), 4);
        CollectFor(1, stem);
        EXPECT_EQ(engine::Conflicts.count, c.records);
        column += 120;
    }
}

TEST_F(ConflictPruningTest, StemsOnOneSideOfAHeadCompete) {
    struct Case {
        const char* name;
        int32_t relationA, relationB, topB;
        int32_t records;
    };
    const Case kCases[] = {
        {"both on the left, overlapping", 4, 4, 100, 1},
        {"on opposite sides",             4, 6, 100, 0},
        {"both on the left, apart",       4, 4, 220, 0},
    };
    int32_t column = 100;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t head = NodeHead(column, 150);
        const int32_t a = NodeStem(90, column, 150), b = NodeStem(c.topB, column + 2, c.topB + 60);
        Link(2, head, c.relationA, 1, a, 10);
        Link(2, head, c.relationB, 1, b, 10, 200);
        CollectFor(2, head);
        ASSERT_EQ(engine::Conflicts.count, c.records);
        if (c.records) {
            EXPECT_EQ(engine::Conflicts.records[0].nodeA, GraphFindNode(1, b)) << "the later stem";
        }
        column += 100;
    }
}

TEST_F(ConflictPruningTest, AWeakLinkIsCutWhereItCanBeWeighed) {
    // A head between two stems on its left, one of which holds another head.
    struct Case {
        const char* name;
        int32_t weightK, weightM;
        int32_t isLink;
    };
    const Case kCases[] = {
        {"a costly link to K",        3000, 10,   1},
        {"two equal links",           100,  100,  0},
        {"a link too cheap to weigh", 1,    3000, 0},
    };
    int32_t column = 100;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t head = NodeHead(column, 150), other = NodeHead(column, 120);
        const int32_t m = NodeStem(90, column, 150), k = NodeStem(100, column + 2, 160);
        Link(2, head, 4, 1, m, 10, c.weightM);
        Link(2, head, 4, 1, k, 10, c.weightK);
        Link(2, other, 4, 1, m, 11);
        engine::Conflicts.count = 0;
        engine::AddLinkConflict(GraphFindNode(2, head), GraphFindNode(1, k), GraphFindNode(1, m));
        ASSERT_EQ(engine::Conflicts.count, 1);
        EXPECT_EQ(engine::Conflicts.records[0].isLink, c.isLink);
        if (c.isLink) {
            EXPECT_EQ(engine::Conflicts.records[0].nodeB, GraphFindNode(1, k));
        }
        column += 100;
    }
}

TEST_F(ConflictPruningTest, ACrossStemIsSplitBetweenItsHeads) {
    // A stroke on column 300 passing between a head on its left (position 0)
    // and one on its right a second lower; neither sits at an end.
    const int32_t stem = NodeStem(60, 300, 200);
    const int32_t left = NodeHead(274, 140, 0), right = NodeHead(300, 150, 1);
    Link(1, stem, 11, 2, left, 6);
    Link(1, stem, 11, 2, right, 4);
    ASSERT_TRUE(engine::StemHasCrossPair(GraphFindNode(1, stem)));
    engine::GraphForEachNode(engine::SplitCrossStem, nullptr);
    EXPECT_FALSE(Live(1, stem));
    ASSERT_EQ(engine::StemStrokeCount, 3);
    const int32_t upper = 1, lower = 2;
    EXPECT_EQ(engine::StemStrokes[upper].endRow, 145);
    EXPECT_EQ(engine::StemStrokes[lower].startRow, 146);
    struct Case {
        const char* name;
        int32_t head, part, other;
    };
    const Case kCases[] = {
        {"the upper head", left,  upper, lower},
        {"the lower head", right, lower, upper},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(EdgeRelation(2, c.head, 1, c.part), 0);
        EXPECT_EQ(EdgeRelation(2, c.head, 1, c.other), 0);
    }
}

TEST_F(ConflictPruningTest, HeadsHeldByAStemOnEachSideAreSharedOut) {
    // Three heads on rows 120, 140, 160, each linked to an upward stroke b on
    // their right (rows 60 .. 160) and a downward stroke c on their left (rows
    // 120 .. 230). Unless another stroke claims one of them, the top head
    // stays with b, the bottom one with c, the middle one with the cheaper
    // link, and each stroke ends on its outermost remaining head.
    struct Case {
        const char* name;
        bool claimed;  // a third stroke is the middle head's better right stem
    };
    const Case kCases[] = {
        {"only the two stems", false},
        {"a third stem",       true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ReleaseScene();
        LoadPage(enginetest::TestPage(600, 400));
        AddStave(100, 0);
        const int32_t b = NodeStem(60, 226, 160), d = NodeStem(200, 226, 260), cs = NodeStem(120, 200, 230);
        int32_t heads[3];
        const int32_t toB[3] = {200, 100, 200}, toC[3] = {300, 300, 100};
        for (int32_t k = 0; k < 3; k++) {
            heads[k] = NodeHead(200, 120 + 20 * k, -2 + 2 * k);
            Link(2, heads[k], 6, 1, b, 11, toB[k]);
            Link(2, heads[k], 4, 1, cs, 11, toC[k]);
        }
        if (c.claimed) Link(2, heads[1], 6, 1, d, 11, 50);
        engine::GraphForEachNode(engine::ResolveSharedNoteheads, nullptr);
        if (!c.claimed) {
            EXPECT_EQ(EdgeRelation(2, heads[0], 1, cs), 0);
            EXPECT_EQ(EdgeRelation(2, heads[2], 1, b), 0);
            EXPECT_EQ(EdgeRelation(2, heads[1], 1, cs), 0);
            EXPECT_EQ(EdgeRelation(1, b, 2, heads[1]), 10);
            EXPECT_EQ(EdgeRelation(2, heads[1], 1, b), 6);
            EXPECT_EQ(EdgeRelation(1, cs, 2, heads[2]), 9);
            EXPECT_EQ(engine::StemStrokes[b].endRow, 140);
            EXPECT_EQ(engine::StemStrokes[cs].startRow, 160);
        } else {
            // Each head keeps the cheaper of its two links; no stroke moves.
            for (int32_t k = 0; k < 3; k++) {
                SCOPED_TRACE(k);
                EXPECT_EQ(EdgeRelation(2, heads[k], 1, b) != 0, toB[k] <= toC[k]);
                EXPECT_EQ(EdgeRelation(2, heads[k], 1, cs) != 0, toC[k] < toB[k]);
            }
            EXPECT_EQ(engine::StemStrokes[b].endRow, 160);
            EXPECT_EQ(engine::StemStrokes[cs].startRow, 120);
        }
    }
}

TEST_F(ConflictPruningTest, OnlyNodesBelowEvenOddsAreImprobable) {
    // Log-odds (value - 1024) / 256: 1034 gives a probability of 0.490.
    const int32_t unlikely = SquareSymbol(32, 40, 1034), even = SquareSymbol(32, 100, 1024);
    EXPECT_NEAR(engine::ObjectProbability(GraphFindNode(32, unlikely)), 0.49, 0.001);
    engine::GraphForEachNode(engine::RemoveImprobableNode, nullptr);
    EXPECT_FALSE(Live(32, unlikely));
    EXPECT_EQ(engine::SymbolList.records[unlikely].deleted, 1);
    EXPECT_TRUE(Live(32, even));
}

TEST_F(ConflictPruningTest, EveryPageStartsWithTheEarlyRules) {
    engine::RunGraphFinalPasses();
    EXPECT_EQ(engine::FinalPassFlag, 1);
    const int32_t a = SquareSymbol(32, 40, 900), b = SquareSymbol(32, 100, 900);
    Link(32, a, -1, 32, b, -1, -1);
    engine::Conflicts.count = 0;
    engine::GraphForEachNode(engine::CollectConflictLinks, nullptr);
    EXPECT_GT(engine::Conflicts.capacity, 0);
    engine::ReleaseRelationPassState();
    EXPECT_EQ(engine::FinalPassFlag, 0);
    EXPECT_EQ(engine::Conflicts.records, nullptr);
    EXPECT_EQ(engine::Conflicts.capacity, 0);
}

}  // namespace
