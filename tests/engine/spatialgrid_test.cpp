/*
 * Checks a grid that files integer keys under the cells of their points and answers rectangle
 * queries with the keys inside. The points sit in gPoints, indexed by key, and the grid reaches
 * them through the PointOfKey callback, so a test adds a point first and files its key afterwards.
 * Fixed cases cover sizing, clipping, moving and refused arguments. The random tests compare the
 * grid with a plain scan of gPoints, or with a second grid, and compare order as well as content,
 * since callers get keys by cell column, then cell row, then newest filing.
 */
#include "engine/core/spatialgrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "engine/core/fatal.h"
#include "testpage.h"

namespace {

using engine::EngineFatalError;
using engine::GridPoint;

// The items' points, indexed by key; the grid asks for them through the callback.
std::vector<GridPoint> gPoints;
// The index is not checked, so a key must be one that Add() returned in the same test.
GridPoint PointOfKey(int32_t key) { return gPoints[size_t(key)]; }

// The fixture leaves grid_ unbuilt, because each test picks its own cell and area sizes and calls
// GridCreate itself.
class SpatialGridTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        // gPoints is a global that outlives the fixture. Clearing it makes the keys of every test
        // start at 0, which the random tests rely on when they use a loop counter as the key.
        gPoints.clear();
    }
    void TearDown() override {
        // Releasing is fine here even when a test has already released the grid or left it
        // unbuilt.
        engine::GridRelease(&grid_);
        EngineCoreTest::TearDown();
    }
    // This only records the point and returns its index as the key; nothing is in the grid until
    // GridInsert is called with that key.
    int32_t Add(int32_t x, int32_t y) {
        gPoints.push_back({x, y});
        return int32_t(gPoints.size() - 1);
    }
    // The result is cut to the number of keys found and keeps the grid's order. The default
    // maximum is above the number of filings in any test here, so it doesn't shorten an answer; a
    // smaller one tests the early stop. It must be at least 1, as GridQuery refuses 0.
    std::vector<int32_t> Query(int x0, int y0, int x1, int y1, int maxCount = 100000) {
        std::vector<int32_t> out(static_cast<size_t>(maxCount));
        int n = engine::GridQuery(&grid_, out.data(), maxCount, x0, y0, x1, y1);
        out.resize(size_t(n));
        return out;
    }
    engine::SpatialGrid grid_{};
};

// A coordinate shifted right by the result gives its cell, so cells are powers of two and a
// request is met only roughly: 47 gives shift 5, cells of 32, while 48 gives shift 6, cells of 64.
TEST_F(SpatialGridTest, CellShiftsAreAboutElevenSixteenthsOfTheRequest) {
    struct Case {
        int size, shift;
    };
    const Case kCases[] = {
        {1,  0},
        {2,  1},
        {3,  2},
        {4,  2},
        {5,  2},
        {6,  2},
        {12, 3},
        {32, 5},
        {47, 5},
        {48, 6},
        {50, 6}
    };
    for (const Case& c : kCases) EXPECT_EQ(c.shift, engine::GridCellShift(c.size)) << c.size;
}

// The cell count is the area divided by the cell size, rounded up: 100 x 50 with cells of 32 needs
// 4 across and 2 down. A cell width of 200 over that area is taken as 50, which gives shift 6, and
// two cells of 64 cover the 100 columns.
TEST_F(SpatialGridTest, CreateSizesTheCellTable) {
    struct Case {
        const char* name;
        int cellWidth, cellHeight, width, height;
        int shiftX, shiftY, across, down;
    };
    const Case kCases[] = {
        {"cells of 32 over 100 x 50",                     32,  32, 100, 50, 5, 5, 4, 2},
        {"a cell wider than the area uses half the area", 200, 32, 100, 50, 6, 5, 2, 2},
        {"one-pixel area",                                32,  32, 1,   1,  0, 0, 1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Creating over a built grid is fatal, so the previous case's grid has to go first. On the
        // first pass there is nothing to release.
        engine::GridRelease(&grid_);
        engine::GridCreate(&grid_, PointOfKey, c.cellWidth, c.cellHeight, c.width, c.height);
        EXPECT_EQ(c.shiftX, grid_.shiftX);
        EXPECT_EQ(c.shiftY, grid_.shiftY);
        EXPECT_EQ(c.across, grid_.cellsAcross);
        EXPECT_EQ(c.down, grid_.cellsDown);
        // A new grid has handed out no entries, yet already has room for one growth step of them.
        EXPECT_EQ(0, grid_.nextFree);
        EXPECT_EQ(engine::kGridGrowEntries, grid_.capacity);
    }
    // grid_ still holds the last case's table here.
    EXPECT_THROW(engine::GridCreate(&grid_, PointOfKey, 32, 32, 100, 50), EngineFatalError)
        << "already built";
    // Without this release the calls on grid_ below would throw for being already built, and would
    // prove nothing about their arguments.
    engine::GridRelease(&grid_);
    EXPECT_THROW(engine::GridCreate(nullptr, PointOfKey, 32, 32, 100, 50), EngineFatalError);
    EXPECT_THROW(engine::GridCreate(&grid_, PointOfKey, 0, 32, 100, 50), EngineFatalError);
    EXPECT_THROW(engine::GridCreate(&grid_, PointOfKey, 32, 32, 100, 0), EngineFatalError);
    // A refused create must leave no entries behind.
    EXPECT_EQ(nullptr, grid_.entries);
}

// The expected lists follow cell order, not filing order: edge is filed before onX1 but comes
// after it, because column 99 lies in a later cell column than column 30.
TEST_F(SpatialGridTest, QueriesAreHalfOpenAndClippedToTheArea) {
    engine::GridCreate(&grid_, PointOfKey, 16, 16, 100, 60);
    int32_t corner = Add(0, 0), inner = Add(10, 20), edge = Add(99, 59), onX1 = Add(30, 20);
    for (int32_t k : {corner, inner, edge, onX1}) engine::GridInsert(&grid_, k);
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        std::vector<int32_t> expected;
    };
    const Case kCases[] = {
        {"whole area",             0,   0,   100, 60,  {corner, inner, onX1, edge}},
        {"x1 and y1 are excluded", 10,  20,  30,  21,  {inner}                    },
        {"x0 and y0 are included", 30,  20,  31,  21,  {onX1}                     },
        {"past every edge",        -50, -50, 500, 500, {corner, inner, onX1, edge}},
        {"the last pixel",         99,  59,  100, 60,  {edge}                     },
        {"empty after clipping",   100, 0,   200, 60,  {}                         },
        {"reversed rectangle",     50,  50,  10,  10,  {}                         },
        {"left of the area",       -20, 0,   0,   60,  {}                         },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Query(c.x0, c.y0, c.x1, c.y1));
    }
    // An output with no room, a null output and a grid that was never built are faults, whereas a
    // rectangle that holds nothing is an ordinary empty answer.
    int32_t out[1];
    EXPECT_THROW(engine::GridQuery(&grid_, out, 0, 0, 0, 10, 10), EngineFatalError);
    EXPECT_THROW(engine::GridQuery(&grid_, nullptr, 1, 0, 0, 10, 10), EngineFatalError);
    engine::SpatialGrid none{};
    EXPECT_THROW(engine::GridQuery(&none, out, 1, 0, 0, 10, 10), EngineFatalError);
}

// The area is 40 x 30, so x may be 0 to 39 and y 0 to 29. The four points each miss it by one
// pixel, one on each side.
TEST_F(SpatialGridTest, InsertingAPointOutsideTheAreaIsFatal) {
    engine::GridCreate(&grid_, PointOfKey, 8, 8, 40, 30);
    for (GridPoint p : {
             GridPoint{40, 0 },
             GridPoint{0,  30},
             GridPoint{-1, 5 },
             GridPoint{5,  -1}
    }) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_THROW(engine::GridInsert(&grid_, Add(p.x, p.y)), EngineFatalError);
    }
    EXPECT_THROW(engine::GridInsert(nullptr, Add(1, 1)), EngineFatalError);
}

// More than 10,000 items make the pool grow; queries must still find every item,
// in the documented order: cell column, then cell row, then newest first.
TEST_F(SpatialGridTest, ManyItemsAreFoundInCellOrderAfterThePoolGrows) {
    const int kWidth = 1000, kHeight = 700, kItems = 25000;
    engine::GridCreate(&grid_, PointOfKey, 40, 24, kWidth, kHeight);
    // Nothing has been removed yet, so entries are handed out in sequence and the i-th insert must
    // return firstItem + i. Keys count up from 0 in the same way, which lets the loops below use i
    // as a key.
    const int32_t firstItem = grid_.nextFree;
    std::mt19937 rng(6);
    for (int i = 0; i < kItems; i++) {
        int32_t key = Add(int32_t(rng() % kWidth), int32_t(rng() % kHeight));
        ASSERT_EQ(firstItem + i, engine::GridInsert(&grid_, key));
    }
    EXPECT_GE(grid_.capacity, firstItem + kItems);
    std::vector<bool> removed(size_t(kItems), false);
    for (int i = 0; i < kItems; i += 7) {
        engine::GridRemove(&grid_, i);
        removed[size_t(i)] = true;
    }
    engine::GridRemove(&grid_, 3);  // twice: nothing happens
    removed[3] = true;
    engine::GridRemove(&grid_, 3);

    // The expected answer comes from scanning all points, with the grid's own shifts to find their
    // cells. Keys were filed in rising order, so a larger key is newer; storing -k makes an
    // ascending sort put it first. Keys 5 and 9 in one cell become -5 and -9 and come out as 9, 5.
    auto reference = [&](int x0, int y0, int x1, int y1) {
        std::vector<std::tuple<int, int, int>> hits;  // cell column, cell row, -key
        for (int k = 0; k < kItems; k++) {
            GridPoint p = gPoints[size_t(k)];
            if (removed[size_t(k)] || p.x < x0 || p.x >= x1 || p.y < y0 || p.y >= y1) continue;
            hits.emplace_back(p.x >> grid_.shiftX, p.y >> grid_.shiftY, -k);
        }
        std::sort(hits.begin(), hits.end());
        std::vector<int32_t> keys;
        for (auto& h : hits) keys.push_back(-std::get<2>(h));
        return keys;
    };
    for (int q = 0; q < 200; q++) {
        // Rectangles start up to 50 pixels outside the area on the near sides and can lie wholly
        // past the far ones. Their width or height may be 0, so clipped and empty queries are
        // covered too.
        int x0 = int(rng() % 1100) - 50, x1 = x0 + int(rng() % 400);
        int y0 = int(rng() % 800) - 50, y1 = y0 + int(rng() % 300);
        std::vector<int32_t> expected = reference(x0, y0, x1, y1);
        ASSERT_EQ(expected, Query(x0, y0, x1, y1)) << x0 << " " << y0 << " " << x1 << " " << y1;
        // A full output must hold the first three keys of the complete answer, not just any three.
        // The size check makes sure something is really cut off.
        if (expected.size() > 3) {
            expected.resize(3);
            ASSERT_EQ(expected, Query(x0, y0, x1, y1, 3)) << "stops at the maximum";
        }
    }
    EXPECT_EQ(reference(0, 0, kWidth, kHeight).size(), Query(0, 0, kWidth, kHeight).size());
}

// A query reads the point an item was filed under: an item moves by being
// removed, moved and filed again, and debug builds refuse a query that meets
// an item moved while filed (it would be found at its old place).
TEST_F(SpatialGridTest, AnItemMovesOnlyByBeingFiledAgain) {
    engine::GridCreate(&grid_, PointOfKey, 8, 8, 40, 30);
    int32_t a = Add(5, 5), b = Add(6, 6);
    engine::GridInsert(&grid_, a);
    engine::GridInsert(&grid_, b);
    // The removal comes while gPoints still gives (5, 5), the point the key was filed under. Only
    // then is the point changed and the key filed again.
    engine::GridRemove(&grid_, a);
    gPoints[size_t(a)] = {33, 21};
    engine::GridInsert(&grid_, a);
    EXPECT_EQ((std::vector<int32_t>{b}), Query(0, 0, 10, 10));
    EXPECT_EQ((std::vector<int32_t>{a}), Query(30, 20, 40, 30));
    EXPECT_EQ((std::vector<int32_t>{b, a}), Query(0, 0, 40, 30));
#ifndef NDEBUG
    // The callback now disagrees with the point b was filed under. The check exists in debug
    // builds alone, hence the NDEBUG guard.
    gPoints[size_t(b)] = {7, 7};  // same cell, moved without being filed again
    EXPECT_THROW(Query(0, 0, 10, 10), EngineFatalError);
#endif
}

// Removing an unknown key is harmless, even when its point is off the area, where an insert would
// be fatal. Removing from a released grid is still a fault.
TEST_F(SpatialGridTest, RemovingAKeyFiledNowhereChangesNothing) {
    engine::GridCreate(&grid_, PointOfKey, 8, 8, 40, 30);
    int32_t a = Add(5, 5), b = Add(6, 5);
    engine::GridInsert(&grid_, a);
    engine::GridInsert(&grid_, b);
    engine::GridRemove(&grid_, Add(7, 5));       // same cell, never inserted
    engine::GridRemove(&grid_, Add(400, -300));  // a point off the area
    // Both keys survive, and b comes first because the two share a cell and b was filed later.
    EXPECT_EQ((std::vector<int32_t>{b, a}), Query(0, 0, 40, 30));
    engine::GridRelease(&grid_);
    engine::GridRelease(&grid_);
    EXPECT_EQ(nullptr, grid_.entries);
    EXPECT_THROW(engine::GridRemove(&grid_, a), EngineFatalError);
}

// A query one column wide meets that column's keys in the same order (cell
// row, then newest first) whatever the cells' width: run chaining narrowed
// its cells to one column on the strength of it. Keys are filed, removed and
// filed again at random, several to a point.
TEST_F(SpatialGridTest, OneColumnQueriesAnswerAlikeForAnyCellWidth) {
    const int kWidth = 40, kHeight = 200;
    std::mt19937 random(17);
    std::vector<int32_t> keys;
    for (int i = 0; i < 3000; i++) keys.push_back(Add(int(random() % kWidth), int(random() % kHeight)));
    engine::SpatialGrid wide{};
    // Both grids ask for the same cell height, so their cell rows agree and only the column width
    // differs: shift 2, four columns to a cell, against shift 0, one column.
    engine::GridCreate(&wide, PointOfKey, 4, 32, kWidth, kHeight);
    engine::GridCreate(&grid_, PointOfKey, 1, 32, kWidth, kHeight);
    for (int step = 0; step < 6000; step++) {
        const int32_t key = keys[random() % keys.size()];
        const bool remove = random() % 3 == 0;
        // Both grids get the same calls in the same order, as newest first depends on the filing
        // history. A key may be filed when it already is, or removed when it isn't; the test asks
        // only that the grids agree.
        for (engine::SpatialGrid* g : {&wide, &grid_}) {
            if (remove) {
                engine::GridRemove(g, key);
            } else {
                engine::GridInsert(g, key);
            }
        }
    }
    std::vector<int32_t> fromWide(4000);
    // Windows of 16 rows start every 5 rows from -8, so they overlap, cross cell rows and are
    // clipped at both ends of the area.
    for (int x = 0; x < kWidth; x++)
        for (int y = -8; y < kHeight; y += 5) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            // x + 1 is excluded, so this asks for one column. The wide grid has to skip the keys
            // of the other columns in the same cell without disturbing the order.
            int n = engine::GridQuery(&wide, fromWide.data(), int(fromWide.size()), x, y, x + 1, y + 16);
            EXPECT_EQ(std::vector<int32_t>(fromWide.begin(), fromWide.begin() + n),
                      Query(x, y, x + 1, y + 16));
        }
    // TearDown releases only grid_, so this local grid must be released here.
    engine::GridRelease(&wide);
}

// Removed keys' entries are handed out again: keys filed, removed and filed
// again many times over still come back in cell order, newest filing first,
// each once, and the pool grows no further than the keys filed at one time.
TEST_F(SpatialGridTest, EntriesOfRemovedKeysAreReusedInFilingOrder) {
    const int kWidth = 300, kHeight = 200, kKeys = 2000;
    std::mt19937 random(23);
    for (int i = 0; i < kKeys; i++) Add(int(random() % kWidth), int(random() % kHeight));
    engine::GridCreate(&grid_, PointOfKey, 16, 16, kWidth, kHeight);
    // Holds the step at which each key was last filed, which serves as its age in the expected
    // order.
    std::vector<int64_t> filedAt(size_t(kKeys), -1);  // -1 while not filed
    for (int64_t step = 0; step < 40000; step++) {
        const int32_t key = int32_t(random() % kKeys);
        // A drawn key changes state: filed ones are removed, the others filed. No key is therefore
        // in the grid twice, and at most kKeys entries are in use at once.
        if (filedAt[size_t(key)] >= 0) {
            engine::GridRemove(&grid_, key);
            filedAt[size_t(key)] = -1;
        } else {
            engine::GridInsert(&grid_, key);
            filedAt[size_t(key)] = step;
        }
    }
    // Every removal follows a filing, so at least 20000 of the 40000 steps file a key. Staying
    // within 2000 entries is possible only if removed ones are reused.
    EXPECT_LE(grid_.nextFree, kKeys);
    auto reference = [&](int x0, int y0, int x1, int y1) {
        // Age is the filing step here, not the key, because a key filed again becomes the newest.
        // If key 5 was filed at step 100 and key 9 at step 40 in one cell, -100 sorts before -40
        // and 5 comes first.
        std::vector<std::tuple<int, int, int64_t, int32_t>> hits;  // cell column, cell row, -filed, key
        for (int32_t k = 0; k < kKeys; k++) {
            const GridPoint p = gPoints[size_t(k)];
            if (filedAt[size_t(k)] < 0 || p.x < x0 || p.x >= x1 || p.y < y0 || p.y >= y1) continue;
            hits.emplace_back(p.x >> grid_.shiftX, p.y >> grid_.shiftY, -filedAt[size_t(k)], k);
        }
        std::sort(hits.begin(), hits.end());
        std::vector<int32_t> keys;
        for (auto& h : hits) keys.push_back(std::get<3>(h));
        return keys;
    };
    for (int q = 0; q < 200; q++) {
        const int x0 = int(random() % 320) - 10, x1 = x0 + int(random() % 120);
        const int y0 = int(random() % 220) - 10, y1 = y0 + int(random() % 80);
        ASSERT_EQ(reference(x0, y0, x1, y1), Query(x0, y0, x1, y1))
            << x0 << " " << y0 << " " << x1 << " " << y1;
    }
    // The whole area in one query shows that every filed key comes back exactly once and in order,
    // whichever entry it was given.
    EXPECT_EQ(reference(0, 0, kWidth, kHeight), Query(0, 0, kWidth, kHeight));
}

}  // namespace
