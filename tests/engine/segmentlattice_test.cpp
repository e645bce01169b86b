// The lattice path search: the k cheapest segmentations in order, the tie rule,
// the length bound, and the character lattice's costs over a drawn line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/text/blobsegmenter.h"
#include "engine/text/segmentlattice.h"
#include "engine/text/textsetup.h"
#include "enginetesting.h"
#include "textfixture.h"

namespace {

using engine::LatticeCell;
using engine::LatticeCellIndex;

// Each test gets a fresh pool. Search results stay in it, and Paths() reads them back as text,
// while Cells() builds small lattices by hand so that a path's cost can be added up by eye.
class SegmentLatticeTest : public enginetesting::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine::ArenaCreate();
        // A null return means success. The two sizes are the limits that the fault test oversteps
        // by one, with a length bound of 301 and a k of 11.
        ASSERT_EQ(nullptr, engine::CreateWorkPool(&pool_, 300, 10));
    }
    void TearDown() override {
        engine::ReleaseWorkPool(&pool_);
        EngineTest::TearDown();
    }

    // Cells of n units and `spans` spans, cell (s, k) costing costs[s][k]
    // (join cost), start k and end k + s + 1.
    static std::vector<LatticeCell> Cells(const std::vector<std::vector<int32_t>>& costs, int32_t n) {
        // The number of rows sets the number of spans. Row s must hold at least n - s costs,
        // because a cell of s + 1 units can start no later than n - s - 1.
        const int32_t spans = int32_t(costs.size());
        // Slots whose cell would run past the last unit are never filled in below: with n 3 and
        // two spans there are six slots, of which five get a cell.
        std::vector<LatticeCell> cells(size_t(n) * size_t(spans));
        for (int32_t s = 0; s < spans; s++)
            for (int32_t k = 0; k + s < n; k++) {
                LatticeCell& c = cells[size_t(LatticeCellIndex(s, k, n))];
                c.start = k;
                c.end = k + s + 1;
                c.joinCost = costs[size_t(s)][size_t(k)];
            }
        return cells;
    }

    // An entry's count is the index of its last item, so a path of two cells prints three
    // boundaries: cells 0-1 and 1-3 give "0 1 3". Pool order is kept, so comparing the result
    // checks the ranking as well as the paths.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (int32_t r = 0; r < pool_.used; r++) {
            std::string p;
            for (int32_t c = 0; c <= pool_.entries[r].count; c++)
                p += (c ? " " : "") + std::to_string(pool_.entries[r].items[c]);
            paths.push_back(p + " @" + std::to_string(pool_.entries[r].cost));
        }
        return paths;
    }

    engine::WorkPool pool_{};
};

// A path costs the sum of its cells' join costs. With {1, 1, 1} and {5, 1}, path 0 1 3 costs 1 + 1
// = 2, 0 1 2 3 costs 3 and 0 2 3 costs 5 + 1 = 6. The one-unit case still passes a second row,
// which no cell uses, because a search with a single span is a fault.
TEST_F(SegmentLatticeTest, PathsComeCheapestFirstWithTheEarlierLastCellOnATie) {
    struct Case {
        const char* name;
        std::vector<std::vector<int32_t>> costs;  // per span, per start
        int32_t n, k, lengthBound;
        std::vector<std::string> paths;
    } cases[] = {
        {"one unit, one path",                                   {{5}, {0}},          1, 5,  300, {"0 1 @5"}                              },
        {"a tie: the longer last cell, starting earlier, first",
         {{1, 1}, {2, 0}},
         2,                                                                              5,
         300,                                                                                     {"0 2 @2", "0 1 2 @2"}                  },
        {"more paths wanted than exist",
         {{1, 1, 1}, {5, 1}},
         3,                                                                              10,
         300,                                                                                     {"0 1 3 @2", "0 1 2 3 @3", "0 2 3 @6"}  },
        {"only the cheapest",                                    {{1, 1, 1}, {5, 1}}, 3, 1,  300, {"0 1 3 @2"}                            },
 // Row 3's cheapest candidate has 3 cells: withdrawn, and the row stops.
        {"the length bound stops a row",                         {{1, 1, 1}, {9, 9}}, 3, 10, 3,   {}                                      },
        {"a path under the bound",                               {{1, 1, 1}, {9, 9}}, 3, 10, 4,   {"0 1 2 3 @3", "0 1 3 @10", "0 2 3 @10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LatticeCell> cells = Cells(c.costs, c.n);
        // One pool serves all the cases, so a search must replace the results before it: the case
        // that expects no paths follows one that left a path behind.
        engine::FindBestPaths(&pool_, cells.data(), c.n, int32_t(c.costs.size()), c.k, c.lengthBound);
        EXPECT_EQ(c.paths, Paths());
    }
}

// Each call spoils one argument and keeps the others valid. The limits themselves are allowed,
// since the path test searches with k 10 and bound 300.
TEST_F(SegmentLatticeTest, ImpossibleSearchParametersAreInternalFaults) {
    std::vector<LatticeCell> cells = Cells({{1}, {0}}, 1);
    EXPECT_THROW(engine::FindBestPaths(&pool_, cells.data(), 1, 2, 11, 300),
                 engine::EngineFatalError);  // k > room
    EXPECT_THROW(engine::FindBestPaths(&pool_, cells.data(), 1, 2, 1, 301),
                 engine::EngineFatalError);  // bound > length
    // No units at all, then a single span, are refused as well.
    EXPECT_THROW(engine::FindBestPaths(&pool_, cells.data(), 0, 2, 1, 300), engine::EngineFatalError);
    EXPECT_THROW(engine::FindBestPaths(&pool_, cells.data(), 1, 1, 1, 300), engine::EngineFatalError);
}

// The shape function sees every width up to 99 as it is and a wider cell as 200.
int32_t WidthTimesTen(int32_t width) { return 10 * width; }

// A cell's width runs from its first blob's left edge to its last blob's right edge, white
// included: blobs 0 and 1 give 94 - 0 = 94 and cost 940. Widths 150 and 248 both count as 200 and
// cost 2000.
TEST_F(SegmentLatticeTest, CharacterCellsCostTheirWidthUpTo99PixelsAndShape200Beyond) {
    // Three blobs 20 high: 30, 60 and 150 pixels wide, 4 pixels apart.
    textfixture::DrawnLine line(260, 24);
    line.FillBox(0, 2, 30, 22);
    line.FillBox(34, 2, 94, 22);
    line.FillBox(98, 2, 248, 22);
    line.List();
    engine::SegmentTextLine(line.width(), line.height());
    ASSERT_EQ(3, engine::TextBlobCount());
    engine::InitSegmentLatticeBoxes();
    engine::BuildSegmentLattice(WidthTimesTen, 2560, 1024);
    const LatticeCell* cells = engine::CharacterLatticeCells();
    struct Case {
        const char* name;
        int32_t span, start, shape;
    } cases[] = {
        {"30 wide",               0, 0, 300 },
        {"60 wide",               0, 1, 600 },
        {"two blobs, 94 wide",    1, 0, 940 },
        {"150 wide",              0, 2, 2000},
        {"three blobs, 248 wide", 2, 0, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The span counts the blobs after the first, so span 1 from start 0 covers boundaries 0 to
        // 2.
        const LatticeCell& cell = cells[LatticeCellIndex(c.span, c.start, 3)];
        EXPECT_EQ(c.shape, cell.shapeCost);
        EXPECT_EQ(c.start, cell.start);
        EXPECT_EQ(c.start + c.span + 1, cell.end);
    }
    // The white between clean blobs costs g A / H + A / 10 on top of the first cell's join.
    const int32_t h = engine::TextLineHeightUnit(), g = engine::TextBlobAt(1).gap;
    // With no gap the first term below would vanish and go unchecked. A is the 2560 given to the
    // build, so A / 10 is 256; if g were 4 and h 20, the sum would be 10240 / 20 + 256 = 768.
    ASSERT_GT(g, 0);
    EXPECT_EQ(cells[0].joinCost + g * 2560 / h + 256, cells[LatticeCellIndex(1, 0, 3)].joinCost);
    // Whichever cuts turn out cheapest, the path has to run from boundary 0 to boundary 3, the end
    // of the last blob.
    engine::FindBestPaths(&pool_, cells, 3, engine::kCharacterLatticeSpans, 1, 300);
    ASSERT_EQ(1, pool_.used);
    EXPECT_EQ(0, pool_.entries[0].items[0]);
    EXPECT_EQ(3, pool_.entries[0].items[pool_.entries[0].count]);
}

}  // namespace
