#include "engine/symbols/clustering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/symbols/stavethickness.h"
#include "testpage.h"

namespace {

using engine::ClusterBox;
using engine::ClusterItem;
using engine::ClusterPoint;
using engine::EngineFatalError;
using engine::kClusterNever;

// A test item: a point, a value for ordering and a group.
struct Dot {
    int32_t id, x, y, value, group;
};
const Dot& DotOf(const ClusterItem* c) { return *static_cast<const Dot*>(c->item); }

ClusterPoint DotPosition(const ClusterItem* c) { return {DotOf(c).x, DotOf(c).y}; }
void WholeArea(ClusterBox* out, const ClusterItem*) { *out = {0, 0, 1 << 20, 1 << 20}; }
void NoArea(ClusterBox* out, const ClusterItem*) { *out = {0, 0, 0, 0}; }
void NoMerge(ClusterItem*, ClusterItem*) {}

// Left to right only: from a cluster's last member to a candidate's first.
int32_t RightwardGap(const ClusterItem* a, const ClusterItem* b) {
    int32_t from = DotOf(a->tail).x, to = DotOf(b).x;
    return to > from ? to - from : kClusterNever;
}

int32_t gFixedDistance;
int32_t FixedDistance(const ClusterItem* a, const ClusterItem* b) {
    return DotOf(a).id < DotOf(b).id ? gFixedDistance : kClusterNever;
}

class ClusteringTest : public enginetest::EngineCoreTest {
protected:
    void TearDown() override {
        engine::ClusterRelease();
        EngineCoreTest::TearDown();
    }
    // Begins a run over the dots (kept alive by the fixture).
    void Begin(std::vector<Dot> dots) {
        dots_ = std::move(dots);
        engine::ClusterBegin();
        for (Dot& d : dots_) engine::ClusterAddItem(&d);
    }
    // The ids of each active cluster's members, in member order.
    static std::vector<std::vector<int32_t>> Clusters() {
        std::vector<std::vector<int32_t>> out;
        for (int32_t i = 0; i < engine::ClusterCount(); i++) {
            const ClusterItem* c = &engine::ClusterRecords()[i];
            if (!c->tail) continue;
            out.emplace_back();
            for (const ClusterItem* r = c; r; r = r->next) out.back().push_back(DotOf(r).id);
            EXPECT_EQ(c->tail->item, engine::ClusterRecords()[ClusterIndexOf(out.back().back())].item);
        }
        return out;
    }
    static int32_t ClusterIndexOf(int32_t id) {
        for (int32_t i = 0; i < engine::ClusterCount(); i++)
            if (DotOf(&engine::ClusterRecords()[i]).id == id) return i;
        return -1;
    }
    std::vector<Dot> dots_;
};

TEST_F(ClusteringTest, MergesBelowTheThresholdOnly) {
    struct Case {
        const char* name;
        int32_t distance, threshold;
        bool merged;
    };
    const Case kCases[] = {
        {"one below the threshold", 4,             5,             true },
        {"at the threshold",        5,             5,             false},
        {"zero distance",           0,             1,             true },
        {"never, at any threshold", kClusterNever, kClusterNever, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gFixedDistance = c.distance;
        Begin({
            {0, 10, 10, 0, 0},
            {1, 20, 10, 0, 0}
        });
        engine::ClusterBuild(FixedDistance, DotPosition, WholeArea, 16, 16);
        int32_t left = engine::ClusterMerge(FixedDistance, NoMerge, WholeArea, nullptr, c.threshold);
        EXPECT_EQ(c.merged ? 1 : 2, engine::ClusterActiveCount());
        EXPECT_EQ(c.merged ? kClusterNever : c.distance, left) << "the smallest distance left";
        engine::ClusterRelease();
    }
}

// What the merge callback saw: kept id, absorbed id, kept's members at the call.
std::vector<std::vector<int32_t>> gMerges;
void LogMerge(ClusterItem* kept, ClusterItem* absorbed) {
    gMerges.push_back({DotOf(kept).id, DotOf(absorbed).id, engine::ClusterMemberCount(kept)});
}

TEST_F(ClusteringTest, JoinsTheClosestPairFirstAndCallsMergeBeforeJoining) {
    // Gaps: 0-10 is 10, 10-13 is 3, 13-30 is 17, 30-31 is 1, 31-50 is 19.
    Begin({
        {0, 0,  5, 0, 0},
        {1, 10, 5, 0, 0},
        {2, 13, 5, 0, 0},
        {3, 30, 5, 0, 0},
        {4, 31, 5, 0, 0},
        {5, 50, 5, 0, 0}
    });
    gMerges.clear();
    engine::ClusterBuild(RightwardGap, DotPosition, WholeArea, 8, 8);
    int32_t left = engine::ClusterMerge(RightwardGap, LogMerge, WholeArea, nullptr, 18);
    const std::vector<std::vector<int32_t>> expectedMerges = {
        {3, 4, 1},
        {1, 2, 1},
        {0, 1, 1},
        {0, 3, 3}
    };
    EXPECT_EQ(expectedMerges, gMerges);
    EXPECT_EQ(19, left);
    const std::vector<std::vector<int32_t>> expectedClusters = {
        {0,  1, 2, 3, 4},
        {5}
    };
    EXPECT_EQ(expectedClusters, Clusters());
}

TEST_F(ClusteringTest, EdgeRuns) {
    // No items: an empty grid, nothing to merge.
    engine::ClusterBegin();
    engine::ClusterBuild(RightwardGap, DotPosition, WholeArea, 4, 4);
    EXPECT_EQ(kClusterNever, engine::ClusterMerge(RightwardGap, NoMerge, WholeArea, nullptr, 100));
    EXPECT_EQ(0, engine::ClusterActiveCount());
    engine::ClusterRelease();

    // Items whose search boxes find nothing stay single.
    Begin({
        {0, 0, 0, 0, 0},
        {1, 1, 0, 0, 0}
    });
    engine::ClusterBuild(RightwardGap, DotPosition, NoArea, 4, 4);
    EXPECT_EQ(kClusterNever, engine::ClusterMerge(RightwardGap, NoMerge, NoArea, nullptr, 100));
    EXPECT_EQ(2, engine::ClusterActiveCount());
    EXPECT_EQ(-1, engine::ClusterNeighbours()[0].nearest);
    EXPECT_EQ(kClusterNever, engine::ClusterNeighbours()[0].distance);
}

int32_t VerticalGap(const ClusterItem* a, const ClusterItem* b) { return std::abs(DotOf(a).y - DotOf(b).y); }

TEST_F(ClusteringTest, OnEqualDistancesTheGridsFirstAnswerIsNearest) {
    // Both candidates lie in one 64 x 64 cell (the far dot widens the area to
    // keep the cells that large), where the grid answers the newest first.
    Begin({
        {0, 10,  10,  0, 0},
        {1, 10,  5,   0, 0},
        {2, 10,  15,  0, 0},
        {3, 200, 200, 0, 0}
    });
    engine::ClusterBuild(VerticalGap, DotPosition, WholeArea, 64, 64);
    EXPECT_EQ(2, engine::ClusterNeighbours()[0].nearest);
    EXPECT_EQ(5, engine::ClusterNeighbours()[0].distance);
    EXPECT_EQ(0, engine::ClusterNeighbours()[1].nearest);
}

void ReachTen(ClusterBox* out, const ClusterItem* c) {
    int32_t x = DotOf(c->tail).x;
    *out = {x + 1, 0, x + 11, 1 << 20};
}

// Between two merges a caller may look again with a wider box: the neighbours it
// stores reorder the heap, and the next merge joins the pairs found.
TEST_F(ClusteringTest, NeighboursFoundWithAnotherBoxFeedTheNextMerge) {
    Begin({
        {0, 0,   5, 0, 0},
        {1, 30,  5, 0, 0},
        {2, 45,  5, 0, 0},
        {3, 100, 5, 0, 0}
    });
    engine::ClusterBuild(RightwardGap, DotPosition, ReachTen, 16, 16);
    EXPECT_EQ(kClusterNever, engine::ClusterMerge(RightwardGap, NoMerge, ReachTen, nullptr, 1000));
    ASSERT_EQ(4, engine::ClusterActiveCount());
    for (int32_t i = 0; i < engine::ClusterCount(); i++) {
        engine::ClusterNearestResult n = engine::ClusterFindNearest(i, WholeArea, RightwardGap);
        engine::ClusterUpdateNearest(i, n.nearest, n.distance);
    }
    EXPECT_EQ(1, engine::ClusterNeighbours()[0].nearest);
    EXPECT_EQ(30, engine::ClusterNeighbours()[0].distance);
    EXPECT_EQ(55, engine::ClusterMerge(RightwardGap, NoMerge, WholeArea, nullptr, 40));
    const std::vector<std::vector<int32_t>> expected = {
        {0,  1, 2},
        {3}
    };
    EXPECT_EQ(expected, Clusters());
}

int gKeepCalls;
int32_t KeepEvenIds(const ClusterItem* c) {
    gKeepCalls++;
    return DotOf(c).id % 2 == 0;
}

TEST_F(ClusteringTest, FilteringOffersOnlyActiveClusters) {
    Begin({
        {0, 1, 1, 0, 0},
        {1, 2, 1, 0, 0},
        {2, 3, 1, 0, 0},
        {3, 4, 1, 0, 0}
    });
    engine::ClusterBuild(RightwardGap, DotPosition, NoArea, 4, 4);
    gKeepCalls = 0;
    engine::ClusterFilter(KeepEvenIds);
    EXPECT_EQ(4, gKeepCalls);
    engine::ClusterFilter(KeepEvenIds);
    EXPECT_EQ(6, gKeepCalls) << "the rejected clusters are not asked again";
    EXPECT_EQ(2, engine::ClusterActiveCount());
}

int32_t ByValue(const void* a, const void* b) {
    return static_cast<const Dot*>(a)->value - static_cast<const Dot*>(b)->value;
}
// Within a group close, across groups farther; never towards a smaller value.
int32_t GroupDistance(const ClusterItem* a, const ClusterItem* b) {
    if (DotOf(a).value > DotOf(b).value) return kClusterNever;
    return DotOf(a).group == DotOf(b).group ? 1 : 2;
}

TEST_F(ClusteringTest, OrderedMergesKeepMembersSortedWithTheAbsorbedFirstAmongEquals) {
    Begin({
        {0, 1, 1, 1, 0},
        {1, 2, 1, 3, 0},
        {2, 3, 1, 5, 0},
        {3, 4, 1, 3, 1},
        {4, 5, 1, 4, 1}
    });
    engine::ClusterBuild(GroupDistance, DotPosition, WholeArea, 4, 4);
    engine::ClusterMerge(GroupDistance, NoMerge, WholeArea, ByValue, 3);
    const std::vector<std::vector<int32_t>> expected = {
        {0, 3, 1, 4, 2}
    };
    EXPECT_EQ(expected, Clusters());
}

TEST_F(ClusteringTest, MisuseIsFatal) {
    struct Case {
        const char* name;
        void (*misuse)();
    };
    const Case kCases[] = {
        {"begin twice",        [] { engine::ClusterBegin(); }                                            },
        {"null callback",      [] { engine::ClusterBuild(nullptr, DotPosition, WholeArea, 4, 4); }       },
        {"cell below 1",       [] { engine::ClusterBuild(RightwardGap, DotPosition, WholeArea, 0, 4); }  },
        {"merge before build", [] { engine::ClusterMerge(RightwardGap, NoMerge, WholeArea, nullptr, 5); }},
        {"negative position",
         [] {
             static Dot below{0, -1, 0, 0, 0};
             engine::ClusterAddItem(&below);
             engine::ClusterBuild(RightwardGap, DotPosition, WholeArea, 4, 4);
         }                                                                                               },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::ClusterBegin();
        EXPECT_THROW(c.misuse(), EngineFatalError);
        engine::ClusterRelease();
    }
}

TEST_F(ClusteringTest, OwnedItemsGrowPastTheFirstTableAndAreFreed) {
    engine::ClusterBegin();
    const int32_t kItems = engine::kClusterTableStep + 7;
    for (int32_t i = 0; i < kItems; i++) {
        // Larger than an arena block, so the heap check sees a leak.
        auto* dot = static_cast<Dot*>(engine::ClusterNewItem(600));
        *dot = {i, i, 0, 0, 0};
    }
    EXPECT_EQ(kItems, engine::ClusterItemCount());
    engine::ClusterBuild(RightwardGap, DotPosition, NoArea, 32, 4);
    EXPECT_EQ(kItems, engine::ClusterActiveCount());
    EXPECT_EQ(kItems - 1, DotOf(&engine::ClusterRecords()[kItems - 1]).id);
    // TearDown's release must give back every item block.
}

// Random runs chained with the run-chain callbacks, checked against the obvious
// rules: every link in a chain was allowed, and no two chains could still join.
TEST_F(ClusteringTest, RunChainsLeaveNoJoinablePairAndOnlyAllowedLinks) {
    std::mt19937 rng(7);
    std::vector<engine::VerticalRun> runs;
    for (int32_t x = 0; x < 60; x++) {
        for (int32_t y = 0; y < 120;) {
            y += int32_t(rng() % 6);
            int32_t end = y + 1 + int32_t(rng() % 3);
            runs.push_back({x, y, end, 0, 0, 0});
            y = end + 1;
        }
    }
    engine::ClusterBegin();
    for (engine::VerticalRun& r : runs) engine::ClusterAddItem(&r);
    engine::ClusterBuild(engine::RunChainDistance, engine::RunPosition, engine::RunChainSearchBox, 4, 32);
    engine::ClusterMerge(engine::RunChainDistance, engine::RunChainNoMerge, engine::RunChainSearchBox,
                         nullptr, 4);
    auto run = [](const ClusterItem* c) { return *static_cast<const engine::VerticalRun*>(c->item); };
    std::vector<const ClusterItem*> chains;
    size_t members = 0;
    for (int32_t i = 0; i < engine::ClusterCount(); i++) {
        const ClusterItem* c = &engine::ClusterRecords()[i];
        if (!c->tail) continue;
        chains.push_back(c);
        for (const ClusterItem* r = c; r; r = r->next, members++) {
            if (!r->next) {
                EXPECT_EQ(c->tail, r);
                continue;
            }
            engine::VerticalRun a = run(r), b = run(r->next);
            ASSERT_EQ(a.x + 1, b.x);
            ASSERT_LT(std::abs(a.top - b.top) + std::abs(a.end - b.end), 4);
        }
    }
    EXPECT_EQ(runs.size(), members);
    for (const ClusterItem* a : chains) {
        engine::VerticalRun q = run(a->tail);
        for (const ClusterItem* b : chains) {
            engine::VerticalRun r = run(b);
            bool inBox = r.x == q.x + 1 && r.top >= q.top - 8 && r.top < q.top + 8;
            if (a == b || !inBox) continue;
            EXPECT_GE(std::abs(q.top - r.top) + std::abs(q.end - r.end), 4)
                << "chains ending at " << q.x << "," << q.top << " and starting at " << r.x << "," << r.top;
        }
    }
}

// After a merge every active cluster's recorded neighbour is still a cluster
// and as near as a fresh search finds: each merge must reach every cluster
// that had asked for either of the pair, however often the askers' entries
// are handed out again. A field of several thousand runs makes the askers
// outgrow the pool's first step many times over.
TEST_F(ClusteringTest, RunChainMergesLeaveEveryNeighbourCurrent) {
    std::mt19937 rng(11);
    std::vector<engine::VerticalRun> runs;
    for (int32_t x = 0; x < 400; x++) {
        for (int32_t y = 0; y < 160;) {
            y += int32_t(rng() % 5);
            int32_t end = y + 1 + int32_t(rng() % 3);
            runs.push_back({x, y, end, 0, 0, 0});
            y = end + 1;
        }
    }
    ASSERT_GT(runs.size(), size_t(2 * engine::kClusterTableStep));
    engine::ClusterBegin();
    for (engine::VerticalRun& r : runs) engine::ClusterAddItem(&r);
    engine::ClusterBuild(engine::RunChainDistance, engine::RunPosition, engine::RunChainSearchBox, 1, 32);
    engine::ClusterMerge(engine::RunChainDistance, engine::RunChainNoMerge, engine::RunChainSearchBox,
                         nullptr, engine::kRunChainThreshold);
    int32_t active = 0, withNeighbour = 0;
    for (int32_t i = 0; i < engine::ClusterCount(); i++) {
        if (!engine::ClusterRecords()[i].tail) continue;
        active++;
        const engine::ClusterNeighbour& n = engine::ClusterNeighbours()[i];
        const engine::ClusterNearestResult fresh =
            engine::ClusterFindNearest(i, engine::RunChainSearchBox, engine::RunChainDistance);
        EXPECT_EQ(fresh.distance, n.distance) << "cluster " << i;
        if (n.nearest < 0) continue;
        withNeighbour++;
        EXPECT_NE(nullptr, engine::ClusterRecords()[n.nearest].tail)
            << "cluster " << i << " kept a merged neighbour";
    }
    EXPECT_LT(active, int32_t(runs.size()) / 2);
    EXPECT_GT(withNeighbour, 0);
}

// A distance that stops at the search's bound: a gap to the right and the
// rise between the dots, the rise counted only while the gap stays below the
// bound. It answers the bound itself (`kAtBound`) or a far larger value once
// the gap reaches it; either must leave every search's choice as it was.
enum GiveUp { kNeverGiveUp, kAtBound, kFarAbove };
GiveUp gGiveUp;
int32_t gSawBound;  // how often a bound below kClusterNever was offered
int32_t RisingGap(const ClusterItem* a, const ClusterItem* b) {
    const Dot &from = DotOf(a->tail), &to = DotOf(b);
    if (to.x <= from.x) return kClusterNever;
    const int32_t gap = to.x - from.x, bound = engine::ClusterSearchBound();
    if (bound < kClusterNever) gSawBound++;
    if (gGiveUp != kNeverGiveUp && gap >= bound) return gGiveUp == kAtBound ? bound : kClusterNever - 1;
    return gap + std::abs(to.y - from.y);
}
void NearWindow(ClusterBox* out, const ClusterItem* c) {
    const Dot& d = DotOf(c->tail);
    *out = {d.x + 1, std::max(0, d.y - 6), d.x + 7, d.y + 7};
}

TEST_F(ClusteringTest, ADistanceThatStopsAtTheSearchBoundJoinsTheSamePairs) {
    EXPECT_EQ(kClusterNever, engine::ClusterSearchBound()) << "outside a search";
    // Small integer distances on a crowded field, so that many candidates
    // tie with the best found before them.
    for (uint32_t seed : {3u, 5u, 8u, 13u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<Dot> dots;
        for (int32_t i = 0; i < 600; i++) dots.push_back({i, int32_t(rng() % 80), int32_t(rng() % 60), 0, 0});
        std::vector<std::vector<std::vector<int32_t>>> merges, clusters;
        for (GiveUp g : {kNeverGiveUp, kAtBound, kFarAbove}) {
            gGiveUp = g;
            gSawBound = 0;
            gMerges.clear();
            Begin(dots);
            engine::ClusterBuild(RisingGap, DotPosition, NearWindow, 4, 4);
            engine::ClusterMerge(RisingGap, LogMerge, NearWindow, nullptr, 5);
            EXPECT_GT(gSawBound, 0);
            EXPECT_EQ(kClusterNever, engine::ClusterSearchBound()) << "after the run";
            merges.push_back(gMerges);
            clusters.push_back(Clusters());
            engine::ClusterRelease();
        }
        EXPECT_GT(merges[0].size(), 100u);
        EXPECT_EQ(merges[0], merges[1]) << "answering the bound itself";
        EXPECT_EQ(merges[0], merges[2]) << "answering far above the bound";
        EXPECT_EQ(clusters[0], clusters[1]);
        EXPECT_EQ(clusters[0], clusters[2]);
    }
}

}  // namespace
