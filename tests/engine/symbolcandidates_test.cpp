// The symbol candidates: the pair table, the proximity cost on the cell grid,
// the clustering distance and which candidates end up grouped.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/symbolcandidates.h"
#include "testpage.h"

namespace {

constexpr int32_t kSpace = 20;  // cells of 4 pixels; window 120 x 200

// The helpers build candidates from plain boxes and pass single candidates to functions that take
// groups, so that the expected costs and distances can be worked out by hand.
class SymbolCandidatesTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        engine::InitMathTables();
        // Spaces are held in 1/1024 pixel. They must be set before PrepareCandidateWindow, which
        // sizes the window from them: a space of 20 pixels gives a width of 120.
        engine::DominantSpace = engine::LargestSpace = kSpace * 1024;
        engine::PrepareCandidateWindow();
    }
    void TearDown() override {
        engine::ReleaseSymbolCandidates();
        EngineCoreTest::TearDown();
    }
    // A candidate whose ink fills its box (or none of it).
    static int32_t Block(int32_t top, int32_t left, int32_t height, int32_t width, bool ink = true,
                         int32_t regionFlag = engine::kCandidateComponent) {
        // One bit per pixel, rows following each other without padding, rounded up to whole words:
        // 4 x 4 pixels need 1 word, 4 x 120 need 15. A candidate without ink keeps the zeroed
        // words.
        const int64_t words = (int64_t(height) * width + 31) / 32;
        uint32_t* bits = nullptr;
        if (!engine::ArenaAllocZeroed(reinterpret_cast<void**>(&bits), words * 4)) ADD_FAILURE();
        if (ink)
            for (int64_t k = 0; k < int64_t(height) * width; k++) bits[k / 32] |= 1u << (k % 32);
        return engine::AddCandidateRegion(regionFlag ? 1000 : -1, regionFlag, top, left, height, width, bits,
                                          2, 0);
    }
    static engine::CandidateBox Union(int32_t a, int32_t b) {
        const engine::CandidateBox p = engine::SymbolCandidateBox(a), q = engine::SymbolCandidateBox(b);
        return {std::min(p.left, q.left), std::min(p.top, q.top), std::max(p.right, q.right),
                std::max(p.bottom, q.bottom)};
    }
    static int32_t Cost(int32_t a, int32_t b) {
        return engine::CandidateProximityCost(&a, 1, &b, 1, Union(a, b));
    }

    // Static because Collect is a plain function without a context argument. Clusters() empties it
    // first, or a second call in the same test would return the earlier groups too.
    static std::vector<std::vector<int32_t>> gClusters;
    static void Collect(const int32_t* members, int32_t count) {
        gClusters.emplace_back(members, members + count);
    }
    static std::vector<std::vector<int32_t>> Clusters() {
        gClusters.clear();
        engine::ClusterSymbolCandidates(Collect);
        return gClusters;
    }
};
std::vector<std::vector<int32_t>> SymbolCandidatesTest::gClusters;

TEST_F(SymbolCandidatesTest, ProximityCostsFollowTheCellGaps) {
    struct Case {
        const char* name;
        int32_t bTop, bLeft;
        bool bInk;
        int32_t cost;
    };
    // Each block fills one cell of 4 pixels. With the first at column 100, column 104 is the next
    // cell, while 132 is (132 - 100) / 4 = 8 cells away and out of reach.
    const Case kCases[] = {
        {"side by side, one cell apart", 100, 104, true,  150                        },
        {"one cell row below",           104, 100, true,  150                        },
        {"beyond seven cells",           100, 132, true,  engine::kCandidateNeverNear},
        {"nothing marked",               100, 104, false, engine::kCandidateNeverNear},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::ReleaseSymbolCandidates();
        engine::PrepareCandidateWindow();
        const int32_t a = Block(100, 100, 4, 4);
        const int32_t b = Block(c.bTop, c.bLeft, 4, 4, c.bInk);
        EXPECT_EQ(c.cost, Cost(a, b));
    }
    // Further apart costs more, and a diagonal neighbour counts half.
    engine::ReleaseSymbolCandidates();
    engine::PrepareCandidateWindow();
    const int32_t a = Block(100, 100, 4, 4);
    const int32_t twoCells = Block(100, 108, 4, 4);
    const int32_t diagonal = Block(104, 104, 4, 4);
    EXPECT_LT(150, Cost(a, twoCells));
    EXPECT_LT(Cost(a, twoCells), engine::kCandidateMergeThreshold);
    EXPECT_LT(150, Cost(a, diagonal));
}

TEST_F(SymbolCandidatesTest, PairsAreFoundWhateverTheOrderOfAddition) {
    engine::AddCandidatePair(5, 2, 50000);
    engine::AddCandidatePair(1, 9, 700);
    engine::AddCandidatePair(1, 3, 800);
    ASSERT_NE(nullptr, engine::FindCandidatePair(1, 3));
    EXPECT_EQ(800, engine::FindCandidatePair(1, 3)->value);
    EXPECT_EQ(50000, engine::FindCandidatePair(5, 2)->value);
    EXPECT_EQ(nullptr, engine::FindCandidatePair(2, 5)) << "pairs are ordered";
    // This pair belongs before all the earlier ones and arrives after lookups have been made, so
    // an order established by those lookups cannot be relied on any more.
    engine::AddCandidatePair(0, 4, 1);
    EXPECT_EQ(1, engine::FindCandidatePair(0, 4)->value) << "a later addition sorts again";
    for (int32_t i = 0; i < 1500; i++) engine::AddCandidatePair(100 + i, i, i);
    EXPECT_EQ(1499, engine::FindCandidatePair(1599, 1499)->value) << "the table grows past its first room";
    // Recording pairs creates no candidates, and the ids in a pair need not exist, so index 0 is
    // still out of range.
    EXPECT_THROW(engine::SymbolCandidateAt(0), engine::EngineFatalError);
}

TEST_F(SymbolCandidatesTest, TheDistancePaysForWideUnions) {
    const int32_t W = engine::CandidateWindowWidth();
    ASSERT_EQ(120, W);
    const int32_t a = Block(100, 100, 4, 4);
    // Left 186 plus 4 ends at 190, a union of 90 pixels, which adds 150; the next block ends at
    // 220, the full 120, and adds 300. Both are too far for proximity, hence the base of
    // kCandidateNeverNear. One pixel more, 121, exceeds the window and gives INT32_MAX.
    const int32_t quarter = Block(100, 100 + 3 * W / 4 - 4, 4, 4);  // union 3W/4 wide
    const int32_t full = Block(100, 100 + W - 4, 4, 4);             // union W wide
    const int32_t beyond = Block(100, 100 + W - 3, 4, 4);
    EXPECT_EQ(engine::kCandidateNeverNear + 150, engine::CandidateGroupDistance(&a, 1, &quarter, 1));
    EXPECT_EQ(engine::kCandidateNeverNear + 300, engine::CandidateGroupDistance(&a, 1, &full, 1));
    EXPECT_EQ(INT32_MAX, engine::CandidateGroupDistance(&a, 1, &beyond, 1));
    EXPECT_EQ(INT32_MAX, engine::CandidateGroupDistance(&full, 1, &a, 1)) << "measured one way only";
    // The record overrides both the missing nearness and the charge for width: kCandidateNeverNear
    // + 300 becomes 0.
    engine::AddCandidatePair(a, full, 50000);
    EXPECT_EQ(0, engine::CandidateGroupDistance(&a, 1, &full, 1)) << "a recorded pair";
    // Repeating the same two candidates keeps the union at 90 pixels, so the member count, 5 + 4,
    // is what rules this group out.
    const int32_t many[] = {a, a, a, a, a};
    const int32_t more[] = {quarter, quarter, quarter, quarter};
    EXPECT_EQ(INT32_MAX, engine::CandidateGroupDistance(many, 5, more, 4)) << "nine members";
}

TEST_F(SymbolCandidatesTest, ClustersGroupNearPiecesAndRecordedPairs) {
    const int32_t W = engine::CandidateWindowWidth();
    EXPECT_TRUE(Clusters().empty()) << "no candidates, no clusters";
    const int32_t a = Block(100, 100, 4, 4);
    const int32_t b = Block(100, 104, 4, 4);                       // one cell from a
    const int32_t far1 = Block(300, 100, 4, 4, true, 1);           // a pair of regions
    // The union is 94 pixels wide and fits the window, but the 86 pixels between the two are far
    // beyond seven cells, so only the pair recorded below joins them.
    const int32_t far2 = Block(300, 100 + W - 30, 4, 4, true, 1);  // far apart inside the window
    // This one is expected in no cluster, not even alone, whereas the small block after it comes
    // back as a cluster of one.
    Block(500, 100, 4, W);                                         // as wide as the window
    const int32_t lone = Block(700, 100, 4, 4);
    engine::AddCandidatePair(far1, far2, 50000);
    // The set makes the order in which clusters are reported irrelevant; the order of members
    // inside a cluster still counts, and is by ascending index.
    std::set<std::vector<int32_t>> got;
    for (const auto& c : Clusters()) got.insert(c);
    const std::set<std::vector<int32_t>> want = {
        {a,     b},
        {far1,     far2},
        {lone}
    };
    EXPECT_EQ(want, got);
}

}  // namespace
