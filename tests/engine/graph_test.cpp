// The association graph: linking that never doubles an edge, best partners by
// weight, removal that leaves the node findable but out of walks and partner
// lists, the delete flag reaching each object table, snapshots, and walks whose
// callbacks add nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "engine/assembly/graph.h"
#include "engine/assembly/pointindex.h"
#include "engine/core/fatal.h"
#include "engine/core/symbollist.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/text/textlines.h"
#include "testpage.h"

namespace {

using engine::EngineFatalError;

// Nodes are ordered by kind number first, then index, so strokes come before heads in every
// expected walk below. For text and lyric items the index packs two numbers, 1000 x line + item.
constexpr int32_t kStroke = 1, kHead = 2, kBeam = 3, kText = 29, kLyric = 30, kClef = 80;

// Every test starts with a loaded page and an empty point index. TearDown releases all the object
// tables, including those a test never filled, because they are global and would otherwise carry
// objects into the next test.
class GraphTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        page_.Load();
        engine::PointIndexInit();
    }
    void TearDown() override {
        engine::ResetGraph();
        engine::ReleaseStemStrokes();
        engine::ReleaseTextLines();
        engine::ReleaseSymbolList();
        engine::ReleasePointIndex();
        EngineCoreTest::TearDown();
    }
    // Returns the node number of a key, the lowest one if several nodes share it. A missing key
    // throws, so tests use this only for nodes they have added.
    static int32_t Node(int32_t kind, int32_t index) { return engine::GraphFindNode(kind, index); }
    // Puts the weight first so that the relations can be left to their defaults. relationAB is
    // stored on the edge from A to B and relationBA on the one from B to A; both edges get the
    // same weight.
    static void Link(int32_t weight, int32_t kindA, int32_t indexA, int32_t kindB, int32_t indexB,
                     int32_t relationAB = 1, int32_t relationBA = 2) {
        engine::GraphLinkObjects(relationAB, relationBA, weight, kindA, indexA, kindB, indexB);
    }
    // (partner node, relation, weight) of each edge of the node.
    static std::vector<std::vector<int32_t>> Edges(int32_t node) {
        std::vector<std::vector<int32_t>> out;
        for (int32_t i = 0; i < engine::GraphEdgeCount(node); i++)
            out.push_back({engine::GraphEdgePartner(node, i), engine::GraphEdgeRelation(node, i),
                           engine::GraphEdgeWeight(node, i)});
        return out;
    }
    static std::vector<int32_t> Walk() {
        std::vector<int32_t> seen;
        // The callback has no captures and gets the vector through the user pointer, which passes
        // to it unchanged.
        engine::GraphForEachNode(
            [](int32_t node, void* user) { static_cast<std::vector<int32_t>*>(user)->push_back(node); },
            &seen);
        return seen;
    }
    enginetest::TestPage page_{200, 100};
};

TEST_F(GraphTest, LinkingTwiceChangesNothingAndOnlyAMissingDirectionIsAdded) {
    engine::GraphAddNode(kHead, 0);
    engine::GraphAddNode(kStroke, 0);
    engine::GraphAddNode(kStroke, 1);
    const int32_t head = Node(kHead, 0), stroke = Node(kStroke, 0), other = Node(kStroke, 1);
    Link(5, kHead, 0, kStroke, 0, 4, 14);
    Link(1, kHead, 0, kStroke, 0, 6, 16);  // other codes, better weight: ignored
    EXPECT_EQ((std::vector<std::vector<int32_t>>{
                  {stroke, 4, 5}
    }),
              Edges(head));
    EXPECT_EQ((std::vector<std::vector<int32_t>>{
                  {head, 14, 5}
    }),
              Edges(stroke));

    // A single direction is set up by hand. The link that follows must add only head -> other with
    // relation 8 and weight 9, and leave the existing edge at relation 7 and weight 3.
    engine::GraphAddEdge(other, 7, head, 3);  // only other -> head
    Link(9, kHead, 0, kStroke, 1, 8, 18);
    EXPECT_EQ((std::vector<std::vector<int32_t>>{
                  {head, 7, 3}
    }),
              Edges(other));
    EXPECT_EQ((std::vector<std::vector<int32_t>>{
                  {stroke, 4, 5},
                  {other,  8, 9}
    }),
              Edges(head));
    // Edge 1 of the head leads to the second stroke, and the back relation is read from that
    // stroke's own edge: 7, not the 18 the ignored half of the link offered.
    EXPECT_EQ(7, engine::GraphBackRelation(head, 1));

    Link(2, kHead, 0, kHead, 0, 10, 11);  // to itself: one edge, with relationAB
    EXPECT_EQ(3, engine::GraphEdgeCount(head));
    EXPECT_EQ(10, engine::GraphEdgeRelation(head, 2));
}

TEST_F(GraphTest, BestPartnerSkipsWeightsOfZeroOrLessAndKeepsTheFirstOfEqualWeights) {
    engine::GraphAddNode(kHead, 0);
    for (int32_t i = 0; i < 6; i++) engine::GraphAddNode(kStroke, i);
    engine::GraphAddNode(kClef, 0);
    // These two links exist as edges, but a weight of 0 or below does not count as a candidate.
    // Such a weight would otherwise win, as lower weights are better.
    Link(0, kHead, 0, kStroke, 0);
    Link(-1, kHead, 0, kStroke, 1, engine::kConflictLink, engine::kConflictLink);
    EXPECT_EQ(-1, engine::GraphBestPartner(kStroke, engine::kAnyRelation, kHead, 0)) << "only weights <= 0";
    Link(7, kHead, 0, kStroke, 2, 4);
    Link(3, kHead, 0, kStroke, 3, 6);
    Link(3, kHead, 0, kStroke, 4, 4);
    Link(1, kHead, 0, kClef, 0, 4);  // better, but of another kind
    struct Case {
        const char* name;
        int32_t relation, partner;
    };
    // Strokes 2, 3 and 4 have weights 7, 3, 3 and relations 4, 6, 4. With any relation, 3 and 4
    // tie and the earlier link wins; relation 4 leaves strokes 2 and 4, where 3 beats 7.
    const Case kCases[] = {
        {"any relation: the first of the two 3s", engine::kAnyRelation, 3 },
        {"relation 4",                            4,                    4 },
        {"relation 6",                            6,                    3 },
        {"a relation nothing has",                5,                    -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.partner, engine::GraphBestPartner(kStroke, c.relation, kHead, 0));
    }
    // The predicate sees kind, index and relation and accepts with a nonzero result. It must test
    // the kind itself: the clef also has relation 4, and its weight of 1 would win.
    const engine::ObjectKind best = engine::GraphBestPartnerWhere(
        [](int32_t kind, int32_t, int32_t relation) { return kind == kStroke && relation == 4 ? 1 : 0; },
        kHead, 0);
    EXPECT_EQ(kStroke, best.kind);
    EXPECT_EQ(4, best.index);
    const engine::ObjectKind none =
        engine::GraphBestPartnerWhere([](int32_t, int32_t, int32_t) { return 0; }, kHead, 0);
    EXPECT_EQ(-1, none.kind);
    EXPECT_EQ(-1, none.index);

    int32_t partners[8] = {};
    // Strokes 0 and 1 are left out for their weights, as in the best-partner search. The list is
    // not sorted by weight: stroke 2 with weight 7 stands first.
    EXPECT_EQ(3, engine::GraphPartnersOfKind(kStroke, partners, 8, kHead, 0));
    EXPECT_EQ((std::vector<int32_t>{2, 3, 4}), std::vector<int32_t>(partners, partners + 3));
    EXPECT_EQ(2, engine::GraphPartnersOfKind(kStroke, partners, 2, kHead, 0)) << "capped";
}

TEST_F(GraphTest, ARemovedNodeIsStillFoundButSkippedByTheWalkAndGoneFromItsPartners) {
    engine::GraphAddNode(kStroke, 0);
    engine::GraphAddNode(kHead, 0);
    engine::GraphAddNode(kHead, 1);
    // A triangle, so that each remaining node loses exactly one edge when head 0 goes and keeps
    // the one to the other survivor.
    Link(4, kStroke, 0, kHead, 0);
    Link(5, kStroke, 0, kHead, 1);
    Link(6, kHead, 0, kHead, 1);
    const int32_t head = Node(kHead, 0);
    engine::GraphRemoveNode(head, 0);
    engine::GraphRemoveNode(head, 1);  // already removed: nothing, also with the flag
    EXPECT_EQ(head, Node(kHead, 0));
    EXPECT_EQ(2, engine::GraphEdgeCount(head)) << "its own edges stay";
    EXPECT_EQ((std::vector<int32_t>{Node(kStroke, 0), Node(kHead, 1)}), Walk());
    // Head 0 had the better weight, 4 against 5. The stroke answers with head 1 because its edge
    // to the removed head is gone.
    EXPECT_EQ(1, engine::GraphBestPartner(kHead, engine::kAnyRelation, kStroke, 0));
    EXPECT_EQ(1, engine::GraphEdgeCount(Node(kHead, 1)));
    EXPECT_EQ(2, engine::GraphCountLiveNodes());
    EXPECT_EQ(0, engine::PointIndexCount()) << "no object was deleted";

    // Unlinking clears both directions at once: the stroke has no edges left, and the weight from
    // head 1 to the stroke reads as -1, the answer for no edge.
    engine::GraphUnlinkObjects(kHead, 1, kStroke, 0);
    EXPECT_EQ(0, engine::GraphEdgeCount(Node(kStroke, 0)));
    EXPECT_EQ(-1, engine::GraphEdgeWeightTo(Node(kHead, 1), Node(kStroke, 0)));
}

TEST_F(GraphTest, BadLookupsAreFatal) {
    EXPECT_THROW(engine::GraphFindNode(kHead, 0), EngineFatalError) << "an empty graph";
    EXPECT_THROW(engine::GraphAddNode(-1, 0), EngineFatalError);
    // Indices 0 and 2 leave a gap, so the search for index 1 falls between two existing keys and
    // must not settle for a neighbour.
    engine::GraphAddNode(kHead, 0);
    engine::GraphAddNode(kHead, 2);
    EXPECT_THROW(engine::GraphFindNode(kHead, 1), EngineFatalError);
    EXPECT_THROW(engine::GraphFindNode(kStroke, 0), EngineFatalError);
    // A link does not create a missing end: the head exists, the beam does not, and the call
    // throws.
    EXPECT_THROW(engine::GraphLinkObjects(1, 2, 3, kHead, 0, kBeam, 0), EngineFatalError);
    EXPECT_THROW(engine::GraphEdgeWeight(Node(kHead, 0), 0), EngineFatalError);
    // With two nodes the valid numbers are 0 and 1, so 2 is the first one out of range. The head
    // asked for its edge 0 above has no edges either.
    EXPECT_THROW(engine::GraphRemoveNode(2, 0), EngineFatalError);
    EXPECT_THROW(engine::GraphRestoreSnapshot(), EngineFatalError);
}

TEST_F(GraphTest, EqualKeysAreFoundAndWalkedInNodeOrder) {
    // The indices run 0, 2, 4, 1, 3 and repeat, so each of the five keys gets eight nodes
    // scattered over the numbering. Index 3 first appears at i = 4, which is the node the search
    // must return.
    for (int32_t i = 0; i < 40; i++) engine::GraphAddNode(kHead, (i * 7) % 5);
    const int32_t first = Node(kHead, 3);
    EXPECT_EQ(4, first) << "the lowest node of the key";
    const std::vector<int32_t> seen = Walk();
    ASSERT_EQ(40u, seen.size());
    for (size_t i = 1; i < seen.size(); i++) {
        SCOPED_TRACE(i);
        const int32_t a = seen[i - 1], b = seen[i];
        const int32_t ka = engine::Graph.nodes[a].index, kb = engine::Graph.nodes[b].index;
        EXPECT_TRUE(ka < kb || (ka == kb && a < b));
    }
}

TEST_F(GraphTest, RestoreAfterTrialRemovalsGivesBackTheSavedGraph) {
    for (int32_t i = 0; i < 5; i++) engine::GraphAddNode(kHead, i);
    engine::GraphAddNode(kStroke, 0);
    // Every link has its own weight and relations, so an edge restored to the wrong place or with
    // another edge's values shows up in the comparison.
    for (int32_t i = 0; i < 5; i++) Link(i + 1, kStroke, 0, kHead, i, 10 + i, 20 + i);
    engine::Graph.nodes[Node(kHead, 2)].markA = 1;
    std::vector<std::vector<std::vector<int32_t>>> before;
    // Collected by node number rather than by key, so the comparison also fails if restoring
    // renumbers the nodes.
    for (int32_t n = 0; n < engine::Graph.count; n++) before.push_back(Edges(n));

    engine::GraphSaveSnapshot();
    // Only one snapshot can be held at a time. The refused second call must leave the first
    // intact, as the restore below depends on it.
    EXPECT_THROW(engine::GraphSaveSnapshot(), EngineFatalError);
    engine::GraphRemoveObject(0, kHead, 1);
    engine::GraphRemoveNode(Node(kStroke, 0), 0);
    // The stroke is already removed, so head 3 has lost its edge to it and only the stroke's own
    // edge to head 3 is left to unlink. The restore has to bring back both.
    engine::GraphUnlinkNodes(Node(kHead, 3), Node(kStroke, 0));
    engine::Graph.nodes[Node(kHead, 2)].markA = 0;
    engine::GraphRestoreSnapshot();

    std::vector<std::vector<std::vector<int32_t>>> after;
    for (int32_t n = 0; n < engine::Graph.count; n++) after.push_back(Edges(n));
    EXPECT_EQ(before, after);
    EXPECT_EQ(6, engine::GraphCountLiveNodes());
    EXPECT_EQ(1, engine::Graph.nodes[Node(kHead, 2)].markA);
    // Restoring uses the snapshot up, which is why saving again is allowed straight afterwards.
    EXPECT_FALSE(engine::Graph.hasSnapshot);
    engine::GraphSaveSnapshot();  // a new one may be taken
}

TEST_F(GraphTest, TheDeleteFlagReachesThePointIndexTheSymbolListAndTheItem) {
    const int32_t stroke = engine::AddStemStrokeObject({10, 20, 40, 22, 2048, 0, 0});
    // The stroke has two entries in the point index, one for each end. Deleting the stroke must
    // mark both, and the checks below read entry 0 and entry 1 in the order they were added here.
    engine::PointIndexAdd(engine::kPointStemTop, stroke, 10, 20);
    engine::PointIndexAdd(engine::kPointStemBottom, stroke, 40, 22);
    const int32_t clef = engine::AddSymbol(kClef, 0, 5, 5, 15, 40, 30);
    // The items start with inUse at 0, so the 1s read back later come from installing the table.
    // All the lines point to this one array, yet deleting an item in one lyric line must not touch
    // the same item in the other.
    engine::TextLineItem items[2] = {};
    items[1].box = {50, 60, 70, 70};
    engine::TextLineObject line{};
    line.itemCount = 2;
    line.items = items;
    engine::TextLineObject lines[2] = {line, line};
    engine::InstallLineTable(kLyric, lines, 2);
    engine::InstallLineTable(kText, lines, 1);

    engine::GraphAddNode(kStroke, stroke);
    engine::GraphAddNode(kClef, clef);
    engine::GraphAddNode(kLyric, 1001);
    engine::GraphAddNode(kText, 1);
    engine::GraphRemoveObject(1, kStroke, stroke);
    engine::GraphRemoveObject(1, kClef, clef);
    engine::GraphRemoveObject(1, kLyric, 1001);
    // The first argument is the delete flag. With 0 the node leaves the graph but the text item
    // stays in use, unlike the three removals above.
    engine::GraphRemoveObject(0, kText, 1);
    EXPECT_EQ(engine::kPointRemoved, engine::PointIndexEntryAt(0).y);
    EXPECT_EQ(engine::kPointRemoved, engine::PointIndexEntryAt(1).x);
    EXPECT_EQ(1, engine::SymbolList.records[clef].deleted);
    EXPECT_EQ(0, engine::LineItemOf(kLyric, 1001).inUse);
    EXPECT_EQ(1, engine::LineItemOf(kLyric, 1).inUse);
    EXPECT_EQ(1, engine::LineItemOf(kText, 1).inUse) << "removed without the flag";

    struct BadCase {
        const char* name;
        int32_t kind, index;
    };
    const BadCase kBad[] = {
        {"a stroke past the list",     kStroke, 5   },
        {"a lyric item past its line", kLyric,  2   },
        {"a lyric line past the list", kLyric,  2000},
        {"a symbol past the list",     kClef,   3   },
        {"a kind without a table",     20,      0   },
    };
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(c.name);
        // The node is added first so that the lookup succeeds. The exception then comes from
        // reaching for the object, not from a missing node.
        engine::GraphAddNode(c.kind, c.index);
        EXPECT_THROW(engine::GraphRemoveObject(1, c.kind, c.index), EngineFatalError);
    }
}

// Replaces each stroke of the first generation by two new strokes, as the final
// passes do, and counts every visit.
struct SplitWalk {
    std::vector<int32_t> visits;
    int32_t added = 0;
};

TEST_F(GraphTest, AWalkWhoseCallbackAddsNodesVisitsEachNodeOnce) {
    // Nodes 0 to 5 are strokes with indices 0, 10, up to 50, and the head is node 6. The gaps
    // leave room for a part on either side of each stroke.
    for (int32_t i = 0; i < 6; i++) engine::GraphAddNode(kStroke, 10 * i);
    engine::GraphAddNode(kHead, 0);
    SplitWalk walk;
    walk.visits.assign(100, 0);
    engine::GraphForEachNode(
        [](int32_t node, void* user) {
            auto* w = static_cast<SplitWalk*>(user);
            w->visits[size_t(node)]++;
            // A copy, not a reference: adding nodes below can enlarge the node table and move it,
            // which would leave a reference dangling.
            const engine::GraphNode n = engine::Graph.nodes[node];
            // This stops the splitting from going on for ever. The parts have indices such as -1,
            // 1, 9 or 11, none of them a multiple of 10, so a part that is visited adds nothing.
            if (n.kind != kStroke || n.index % 10 != 0) return;
            // One part sorts before the stroke, one after it.
            engine::GraphAddNode(kStroke, n.index - 1);
            engine::GraphAddNode(kStroke, n.index + 1);
            w->added += 2;
            // Linking looks up both ends by key, so for this one stroke the new nodes must already
            // be searchable in the middle of the walk.
            if (n.index == 20) engine::GraphLinkObjects(1, 1, 1, kStroke, n.index - 1, kStroke, n.index + 1);
        },
        &walk);
    EXPECT_EQ(12, walk.added) << "the new nodes were not split again";
    for (int32_t n = 0; n < engine::Graph.count; n++) {
        SCOPED_TRACE(n);
        EXPECT_LE(walk.visits[size_t(n)], 1);
        const engine::GraphNode& node = engine::Graph.nodes[n];
        const bool old = n < 7;
        // A part with index + 1 sorts after the stroke being visited, so the walk still reaches
        // it; a part with index - 1 sorts before that point and is not visited. For stroke 20,
        // node 21 is seen once and node 19 not at all. Index -1 gives a remainder of -1, so it
        // counts as a part before.
        const bool after = node.kind == kStroke && node.index % 10 == 1;
        EXPECT_EQ(old || after ? 1 : 0, walk.visits[size_t(n)]);
    }
}

TEST_F(GraphTest, GrowsPastItsFirstNodesAndResetsToEmpty) {
    const int32_t n = 2 * engine::kGraphNodeStep + 3;
    // Indices are added from high to low, so the node order is the reverse of the key order and
    // index 0 ends up on the last node, n - 1.
    for (int32_t i = n - 1; i >= 0; i--) engine::GraphAddNode(kHead, i);
    EXPECT_GE(engine::Graph.capacity, n + 2);
    EXPECT_EQ(n - 1, Node(kHead, 0));
    engine::ResetGraph();
    // The second call resets a graph that is already empty and must do no harm.
    engine::ResetGraph();
    EXPECT_EQ(0, engine::Graph.count);
    EXPECT_THROW(engine::GraphFindNode(kHead, 0), EngineFatalError);
    engine::GraphAddNode(kHead, 4);
    EXPECT_EQ(0, Node(kHead, 4));
}

TEST_F(GraphTest, ANodeAddedAfterAReleaseWithoutRestoreStartsAFreshGraph) {
    // In this first graph key 7 belongs to node 7. After the release the same key must be found at
    // node 0, which shows that neither the old nodes nor their search order survive.
    for (int32_t i = 0; i < 1500; i++) engine::GraphAddNode(kHead, i);
    engine::ReleaseGraph();
    engine::GraphAddNode(kHead, 7);
    EXPECT_EQ(1, engine::Graph.count);
    EXPECT_EQ(0, Node(kHead, 7));
}

// Nodes added a few at a time between searches, some with keys seen before:
// after every batch the walk must give the order of one sort of all nodes by
// (kind, index, node number), and every key its lowest node.
TEST_F(GraphTest, NodesAddedBetweenSearchesKeepTheOrderOfAWholeSort) {
    // The seed is fixed and this generator's sequence is set by the C++ standard, so every run
    // builds the same batches and a failing batch number can be repeated.
    std::mt19937 rng(17);
    std::vector<std::pair<int32_t, int32_t>> keys;
    for (int32_t batch = 0; batch < 60; batch++) {
        SCOPED_TRACE(batch);
        // Batches 0, 7, 14 and so on add up to 40 nodes; the others add 1 to 3. Both a large
        // addition and a few late nodes have to be merged into the existing order.
        const int32_t added = 1 + int32_t(rng() % (batch % 7 == 0 ? 40 : 3));
        for (int32_t k = 0; k < added; k++) {
            // Three kinds with 50 indices give 150 possible keys, few enough that some come up
            // again.
            const int32_t kind = int32_t(rng() % 3) + 1, index = int32_t(rng() % 50);
            engine::GraphAddNode(kind, index);
            keys.push_back({kind, index});
        }
        std::vector<int32_t> expected(keys.size());
        for (size_t n = 0; n < keys.size(); n++) expected[n] = int32_t(n);
        // Equal keys are ordered by node number explicitly, because std::sort does not keep the
        // order of equal elements.
        std::sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
            return keys[size_t(a)] != keys[size_t(b)] ? keys[size_t(a)] < keys[size_t(b)] : a < b;
        });
        const auto& [kind, index] = keys[rng() % keys.size()];
        // The expected list is sorted, so the first match for a key is its lowest node. A match
        // always exists, since the key is drawn from those already added.
        const int32_t lowest = *std::find_if(expected.begin(), expected.end(), [&](int32_t n) {
            return keys[size_t(n)] == std::make_pair(kind, index);
        });
        EXPECT_EQ(lowest, Node(kind, index));
        // The lookup above runs after every batch, the full walk only after batches 4, 9 and so on
        // to 59. In between, a single search has to cope with the new nodes by itself.
        if (batch % 5 == 4) {
            EXPECT_EQ(expected, Walk());
        }
    }
}

}  // namespace
