// The point index: half-open, clipped rectangle queries by point kind;
// removals that are harmless when repeated; out-of-page points refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "testpage.h"

namespace {

// Checks an index of page points, each entered under a kind and an object number and found again
// by rectangle. Every test starts with a loaded page of 200 columns by 100 rows and an empty
// index, which TearDown releases. Additions append entries; removals go through a lookup that an
// addition makes stale and the next removal rebuilds. Points are added as (y, x), but rectangles
// are given as x0, y0, x1, y1.
class PointIndexTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        page_.Load();
        engine::PointIndexInit();
    }
    void TearDown() override {
        engine::ReleasePointIndex();
        EngineCoreTest::TearDown();
    }
    // The ids the query answers, sorted.
    static std::vector<int32_t> Query(int32_t kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // The query hands over an arena array that the caller must free, so the ids are copied out
        // first. Sorting keeps the tests independent of the order of the answer.
        int32_t* ids = nullptr;
        int32_t n = engine::PointIndexQuery(kind, &ids, x0, y0, x1, y1);
        std::vector<int32_t> out(ids, ids + n);
        engine::ArenaFree(&ids);
        std::sort(out.begin(), out.end());
        return out;
    }
    enginetest::TestPage page_{200, 100};
};

TEST_F(PointIndexTest, QueriesAreHalfOpenClippedAndByKind) {
    engine::PointIndexAdd(engine::kPointHeadLeft, 1, 10, 20);  // (y, x)
    engine::PointIndexAdd(engine::kPointHeadLeft, 2, 30, 40);
    engine::PointIndexAdd(engine::kPointHeadRight, 1, 10, 25);  // another kind, same place
    engine::PointIndexAdd(engine::kPointHeadLeft, 3, 99, 199);  // the page's last pixel
    struct Case {
        const char* name;
        int32_t x0, y0, x1, y1;
        std::vector<int32_t> ids;
    };
    // Object 2 lies on row 30, column 40. A rectangle with y1 = 30 therefore misses it, and the
    // last one, with x0 = x1 = 40, holds nothing although it starts on that very point.
    const Case kCases[] = {
        {"both",                        0,   0,   200, 100, {1, 2, 3}},
        {"a point on x0 and y0 is in",  20,  10,  21,  11,  {1}      },
        {"a point on x1 is out",        0,   0,   20,  50,  {}       },
        {"a point on y1 is out",        0,   0,   50,  30,  {1}      },
        {"a rectangle beyond the page", -50, -50, 500, 500, {1, 2, 3}},
        {"wholly outside the page",     300, 300, 400, 400, {}       },
        {"an empty rectangle",          40,  30,  40,  31,  {}       },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ids, Query(engine::kPointHeadLeft, c.x0, c.y0, c.x1, c.y1));
    }
    EXPECT_EQ(std::vector<int32_t>{1}, Query(engine::kPointHeadRight, 0, 0, 200, 100));
}

TEST_F(PointIndexTest, RemovalsAreHarmlessWhenRepeatedAndAdditionsRebuildTheLookup) {
    engine::PointIndexAdd(engine::kPointBarlineTop, 0, 5, 5);
    engine::PointIndexAdd(engine::kPointBarlineTop, 1, 6, 6);
    engine::PointIndexAdd(engine::kPointBarlineBottom, 0, 50, 5);
    engine::PointIndexRemove(engine::kPointBarlineTop, 0);
    EXPECT_TRUE(engine::PointIndexLookupBuilt());
    engine::PointIndexRemove(engine::kPointBarlineTop, 0);   // again
    engine::PointIndexRemove(engine::kPointBarlineTop, 42);  // never added
    EXPECT_EQ(std::vector<int32_t>{1}, Query(engine::kPointBarlineTop, 0, 0, 200, 100));
    EXPECT_EQ(std::vector<int32_t>{0}, Query(engine::kPointBarlineBottom, 0, 0, 200, 100));
    // A removal only marks the entry's row, so later entries keep their numbers and the count
    // stays at 3.
    EXPECT_EQ(engine::kPointRemoved, engine::PointIndexEntryAt(0).y);
    EXPECT_EQ(3, engine::PointIndexCount());  // removed entries keep their place

    engine::PointIndexAdd(engine::kPointBarlineTop, 7, 8, 8);
    EXPECT_FALSE(engine::PointIndexLookupBuilt());
    engine::PointIndexRemove(engine::kPointBarlineTop, 7);  // found only through a rebuilt lookup
    EXPECT_EQ(std::vector<int32_t>{1}, Query(engine::kPointBarlineTop, 0, 0, 200, 100));
}

// Object numbers run down from 50 while entry numbers run up from 0, so object 7 = 50 - 43 is
// entry 43. Its second entry comes after the fifty others, as entry 50, and must survive the first
// removal.
TEST_F(PointIndexTest, AnObjectEnteredTwiceLosesItsFirstEntryFirst) {
    // Enough entries that the sort has work to do around the doubled key.
    for (int32_t i = 0; i < 50; i++) engine::PointIndexAdd(engine::kPointStemTop, 50 - i, i, 10);
    engine::PointIndexAdd(engine::kPointStemTop, 7, 60, 60);  // the second entry of object 7
    engine::PointIndexRemove(engine::kPointStemTop, 7);
    EXPECT_EQ(engine::kPointRemoved, engine::PointIndexEntryAt(43).y) << "the older entry goes";
    EXPECT_EQ(60, engine::PointIndexEntryAt(50).y);
    engine::PointIndexRemove(engine::kPointStemTop, 7);
    EXPECT_EQ(engine::kPointRemoved, engine::PointIndexEntryAt(50).y);
}

TEST_F(PointIndexTest, GrowsPastItsFirstAllocation) {
    const int32_t n = 2 * engine::kPointIndexStep + 5;
    // The remainders keep every point on the page, as one outside it would be fatal. Points that
    // fall on the same pixel still count separately.
    for (int32_t i = 0; i < n; i++) engine::PointIndexAdd(engine::kPointCurveStart, i, i % 100, i % 200);
    EXPECT_EQ(n, engine::PointIndexCount());
    EXPECT_EQ(size_t(n), Query(engine::kPointCurveStart, 0, 0, 200, 100).size());
    EXPECT_EQ(engine::kPointCurveStart, engine::PointIndexEntryAt(n - 1).pointKind);
}

TEST_F(PointIndexTest, OutOfPagePointsAndASecondStartAreFatal) {
    // These are (y, x) pairs: row 100 and column 200 are the first values past the page.
    const int32_t kOutside[][2] = {
        {-1,  0  },
        {0,   -1 },
        {100, 0  },
        {0,   200}
    };
    for (const auto& p : kOutside)
        EXPECT_THROW(engine::PointIndexAdd(4, 0, p[0], p[1]), engine::EngineFatalError);
    // A refused point leaves no entry behind.
    EXPECT_EQ(0, engine::PointIndexCount());
    EXPECT_THROW(engine::PointIndexInit(), engine::EngineFatalError);
    engine::ReleasePointIndex();
    engine::ReleasePointIndex();  // idempotent
    // A new start is allowed after a release, and TearDown releases this one.
    engine::PointIndexInit();
}

}  // namespace
