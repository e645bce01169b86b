// The second look at unreliable objects: what leaves the page into symbol
// candidates, what is erased, and that the graph comes back as it was.
#include <gtest/gtest.h>

#include <vector>

#include "assemblyscene.h"
#include "engine/assembly/reexamination.h"
#include "engine/assembly/relationscoring.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/symbolcandidates.h"

namespace {

class ReexaminationTest : public enginetest::AssemblySceneTest {
protected:
    void TearDown() override {
        engine::ReleaseStemNoteheadPairs();
        engine::ReleaseSymbolCandidates();
        AssemblySceneTest::TearDown();
    }
    // The page with the given rectangles drawn, a stave at rows 100 .. 180.
    void Scene(const std::vector<std::array<int32_t, 4>>& rects) {
        enginetest::TestPage page(600, 400);
        for (const auto& r : rects) page.FillRect(r[0], r[1], r[2], r[3]);
        LoadPage(page);
        AddStave(100, 0);
    }
    static int64_t EdgeTotal() {
        int64_t total = 0;
        for (int32_t n = 0; n < engine::Graph.count; n++) total += engine::Graph.nodes[n].edgeCount;
        return total;
    }
};

TEST_F(ReexaminationTest, AStemlessHeadLeavesThePageAsACandidate) {
    struct Case {
        const char* name;
        std::vector<std::array<int32_t, 4>> ink;  // x0, y0, x1, y1
        std::vector<int32_t> costs;               // candidates, in order; 0 for the head's own score
        bool paired;
    };
    const Case kCases[] = {
        {"solid head",                       {{302, 146, 312, 154}}, {0}, false},
        {"head with an empty middle column",
         {{302, 146, 307, 154}, {308, 146, 313, 154}},
         {engine::kPairMemberCost, engine::kPairMemberCost},
         true                                                                  },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::ReleaseSymbolCandidates();
        Scene(c.ink);
        // A whole note: the pruning keeps stemless heads of this type only.
        const int32_t head = Head(300, 315, 150, 2);
        engine::GraphAddNode(2, head);
        const int32_t ledger = Ledger(190, 280, 330, 10);  // reliable: erased, never offered
        engine::GraphAddNode(7, ledger);
        const int32_t nodes = engine::Graph.count;
        const int64_t edges = EdgeTotal();

        engine::RunRelationPasses();

        EXPECT_EQ(nodes, engine::Graph.count);
        EXPECT_EQ(edges, EdgeTotal());
        EXPECT_EQ(0, engine::CountRectBlack(140, 295, 160, 320)) << "the head's pixels left the page";
        ASSERT_EQ(int32_t(c.costs.size()), engine::SymbolCandidateCount());
        for (int32_t i = 0; i < engine::SymbolCandidateCount(); i++) {
            const engine::SymbolCandidate& k = engine::SymbolCandidateAt(i);
            EXPECT_EQ(c.costs[size_t(i)] ? c.costs[size_t(i)] : engine::ObjectScore(2, head), k.ownCost);
            EXPECT_EQ(c.paired ? engine::kCandidatePairMember : engine::kCandidateSingleRegion, k.regionFlag);
            EXPECT_EQ(2, k.sourceKind);
            EXPECT_EQ(head, k.sourceIndex);
        }
        if (c.paired) {
            ASSERT_NE(nullptr, engine::FindCandidatePair(0, 1));
            EXPECT_EQ(engine::ObjectScore(2, head), engine::FindCandidatePair(0, 1)->value);
        }
    }
}

TEST_F(ReexaminationTest, ShortCurvesAreFlagged) {
    Scene({});
    struct Case {
        int32_t span;
        bool flagged;
    };
    for (const Case& c : {
             Case{60,  true },
             Case{59,  true },
             Case{62,  false},
             Case{-60, true }
    }) {
        SCOPED_TRACE(c.span);
        EXPECT_EQ(c.flagged, engine::IsShortCurveSpan(400, 400 + c.span));  // 3 spaces of 20 is 60
    }
}

TEST_F(ReexaminationTest, AStemWithManyUnsupportedHeadsKeepsEveryPair) {
    Scene({});
    const int32_t stem = Stem(100, 320, 200, 320);
    engine::GraphAddNode(1, stem);
    const int32_t stemNode = engine::GraphFindNode(1, stem);
    std::vector<int32_t> headNodes;
    for (int32_t k = 0; k < 3; k++) {
        const int32_t head = Head(306, 320, 150 + 2 * k);
        engine::Noteheads[head].cost = 3000;  // too doubtful to hold the stem
        engine::GraphAddNode(2, head);
        engine::GraphLinkObjects(9, 1, 1024, 1, stem, 2, head);
        headNodes.push_back(engine::GraphFindNode(2, head));
    }
    // The later heads are alternatives of the first: one distinct head.
    for (int32_t k = 1; k < 3; k++)
        engine::GraphAddEdge(headNodes[0], engine::kConflictLink, headNodes[size_t(k)], -1);
    ASSERT_EQ(1, engine::CountDistinctNoteheads(stemNode, 0));
    ASSERT_FALSE(engine::IsStemReliable(stemNode));

    engine::CollectStemNoteheadPairs(stemNode);
    ASSERT_EQ(3, engine::StemNoteheadPairCount());
    for (int32_t k = 0; k < 3; k++) {
        EXPECT_EQ(stemNode, engine::StemNoteheadPairAt(k).stemNode);
        EXPECT_EQ(headNodes[size_t(k)], engine::StemNoteheadPairAt(k).noteheadNode);
        EXPECT_EQ(1, engine::Graph.nodes[headNodes[size_t(k)]].markA);
    }
    EXPECT_EQ(1, engine::Graph.nodes[stemNode].markA);
}

// A stem stroke's link to a head as the head and stem evaluator makes it: the
// stem's relation to the head (9 top end, 10 bottom end, 11 along it) and the
// head's relation back (4 stem on its left, 6 on its right). Without the side
// relation the pruning's notehead rule drops the head, and then the stem.
struct HeadLink {
    int32_t head, stemToHead, headToStem, weight;
};

TEST_F(ReexaminationTest, AReliableStemLeavesThePageWithItsHeads) {
    // An upward stem on the right of a two-head chord.
    Scene({
        {319, 90,  322, 151},
        {308, 147, 317, 154},
        {308, 127, 317, 134}
    });
    const int32_t stem = Stem(90, 320, 150, 320);
    engine::GraphAddNode(1, stem);
    const int32_t low = Head(306, 318, 150);
    const int32_t high = Head(306, 318, 130);
    for (const HeadLink& l : {
             HeadLink{low,  10, 6, 200},
             HeadLink{high, 11, 6, 200}
    }) {
        engine::GraphAddNode(2, l.head);
        engine::GraphLinkObjects(l.stemToHead, l.headToStem, l.weight, 1, stem, 2, l.head);
    }
    const int32_t nodes = engine::Graph.count;
    const int64_t edges = EdgeTotal();

    engine::RunRelationPasses();

    EXPECT_EQ(nodes, engine::Graph.count);
    EXPECT_EQ(edges, EdgeTotal());
    EXPECT_EQ(0, engine::StemNoteheadPairCount());
    EXPECT_EQ(0, engine::SymbolCandidateCount());
    EXPECT_EQ(0, engine::CountRectBlack(80, 290, 170, 340)) << "the stem and both heads are erased";
}

TEST_F(ReexaminationTest, AnUnreliableStemWhoseHeadIsHeldElsewhereKeepsItsPixels) {
    // Head h carries an upward stem on its right (with a second head, so that
    // stem is sure) and a doubtful downward stroke on its left.
    Scene({
        {319, 90,  322, 151},
        {308, 147, 317, 154},
        {308, 127, 317, 134},
        {303, 150, 306, 221}
    });
    const int32_t sure = Stem(90, 320, 150, 320);
    const int32_t doubtful = Stem(150, 304, 220, 304);
    engine::StemStrokes[doubtful].score = 1300;
    engine::GraphAddNode(1, sure);
    engine::GraphAddNode(1, doubtful);
    const int32_t h = Head(306, 318, 150);
    const int32_t other = Head(306, 318, 130);
    engine::GraphAddNode(2, h);
    engine::GraphAddNode(2, other);
    engine::GraphLinkObjects(10, 6, 20, 1, sure, 2, h);
    engine::GraphLinkObjects(11, 6, 20, 1, sure, 2, other);
    engine::GraphLinkObjects(9, 4, 1024, 1, doubtful, 2, h);
    const int32_t doubtfulNode = engine::GraphFindNode(1, doubtful);
    const int32_t strokeBelowHead = engine::CountRectBlack(165, 290, 230, 315);
    ASSERT_FALSE(engine::IsStemReliable(doubtfulNode));
    ASSERT_TRUE(engine::IsNoteheadSupportedElsewhere(engine::GraphFindNode(2, h), doubtful));

    engine::RunRelationPasses();

    EXPECT_EQ(0, engine::StemNoteheadPairCount());
    EXPECT_EQ(0, engine::SymbolCandidateCount()) << "the doubtful stroke is not offered";
    EXPECT_EQ(0, engine::CountRectBlack(80, 315, 170, 340)) << "the sure stem is erased";
    EXPECT_EQ(0, engine::CountRectBlack(120, 306, 160, 319)) << "both heads are erased";
    EXPECT_EQ(strokeBelowHead, engine::CountRectBlack(165, 290, 230, 315)) << "the doubtful stroke stays";
    EXPECT_GT(strokeBelowHead, 0);
}

}  // namespace
