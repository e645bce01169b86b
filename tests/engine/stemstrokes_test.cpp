// The stem strokes: accessors that refuse bad indices, the solidity threshold,
// and splits that append two parts with their points and keep every old index.
#include <gtest/gtest.h>

#include "engine/assembly/pointindex.h"
#include "engine/core/fatal.h"
#include "engine/symbols/stemstrokes.h"
#include "testpage.h"

namespace {

using engine::EngineFatalError;

// Every test gets a loaded page and an empty point index. SplitStemStroke files the ends of its
// parts in that index, so it has to be initialised before a split.
class StemStrokeTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        page_.Load();
        engine::PointIndexInit();
    }
    void TearDown() override {
        engine::ReleaseStemStrokes();
        engine::ReleasePointIndex();
        EngineCoreTest::TearDown();
    }
    enginetest::TestPage page_{200, 200};
};

TEST_F(StemStrokeTest, AccessorsAndTheSolidityThreshold) {
    // The fields run start row, start column, end row, end column, width, score, gap. The two gaps
    // sit on either side of the limit: 15 still counts as solid, 16 does not.
    engine::AddStemStrokeObject({10, 20, 50, 24, 3072, 300, 15});
    engine::AddStemStrokeObject({60, 20, 90, 20, 3072, 1379, 16});
    EXPECT_EQ(10, engine::GetStemStrokeStart(0).row);
    EXPECT_EQ(24, engine::GetStemStrokeEnd(0).column);
    EXPECT_EQ(1379, engine::GetStemStrokeScore(1));
    EXPECT_TRUE(engine::IsStemStrokeSolid(0)) << "a gap of 15 %";
    EXPECT_FALSE(engine::IsStemStrokeSolid(1)) << "a gap of 16 %";
    for (int32_t bad : {-1, 2}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(engine::GetStemStrokeStart(bad), EngineFatalError);
        EXPECT_THROW(engine::GetStemStrokeScore(bad), EngineFatalError);
        EXPECT_THROW(engine::IsStemStrokeSolid(bad), EngineFatalError);
        EXPECT_THROW(engine::SplitStemStroke(bad, 30), EngineFatalError);
    }
    engine::ReleaseStemStrokes();
    // Releasing when nothing is left must do no harm; TearDown releases once more after this.
    engine::ReleaseStemStrokes();
    EXPECT_EQ(0, engine::StemStrokeCount);
}

// The cut row goes to the upper part, the row below it to the lower. Each new end column is the
// start column plus the rounded offset (row - start row) * column difference / row difference.
// From (10, 20) to (18, 24) cut at 14, row 14 gives 2, hence 22, and row 15 gives 2.5, rounded to
// 3, hence 23. The offset is rounded, not the column: leaning left, -1.5 at row 13 becomes -2 and
// 24 becomes 22, where rounding 22.5 itself would give 23.
TEST_F(StemStrokeTest, SplitPartsEndOnTheCutRoundingHalfAwayFromZero) {
    struct Case {
        const char* name;
        engine::StemStrokeObject stroke;
        int32_t row;
        int32_t upperEndColumn, lowerStartColumn;
    };
    const Case kCases[] = {
  // 4 columns over 8 rows: half a column per row.
        {"leaning right, halves round up",   {10, 20, 18, 24, 2048, 100, 3}, 14, 22, 23},
        {"leaning right, a half at the cut", {10, 20, 18, 24, 2048, 100, 3}, 10, 20, 21},
        {"leaning left, halves round down",  {10, 24, 18, 20, 2048, 100, 3}, 12, 23, 22},
        {"vertical",                         {10, 30, 40, 30, 2048, 100, 3}, 39, 30, 30},
        {"a third of a column per row",      {0, 50, 3, 51, 2048, 100, 3},   1,  50, 51},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Strokes and points both start from nothing, so the old stroke is 0, its parts are 1 and
        // 2, and the index holds just this case's points.
        engine::ReleaseStemStrokes();
        engine::ReleasePointIndex();
        engine::PointIndexInit();
        const int32_t old = engine::AddStemStrokeObject(c.stroke);
        const engine::StemStrokeSplit split = engine::SplitStemStroke(old, c.row);
        EXPECT_EQ(1, split.upper);
        EXPECT_EQ(2, split.lower);
        EXPECT_EQ(3, engine::StemStrokeCount);
        const engine::StemStrokeObject& kept = engine::StemStrokeAt(old);
        EXPECT_EQ(c.stroke.endRow, kept.endRow) << "the old stroke stays";
        const engine::StemStrokeObject& up = engine::StemStrokeAt(split.upper);
        const engine::StemStrokeObject& low = engine::StemStrokeAt(split.lower);
        EXPECT_EQ(c.stroke.startRow, up.startRow);
        EXPECT_EQ(c.stroke.startColumn, up.startColumn);
        EXPECT_EQ(c.row, up.endRow);
        EXPECT_EQ(c.upperEndColumn, up.endColumn);
        EXPECT_EQ(c.row + 1, low.startRow);
        EXPECT_EQ(c.lowerStartColumn, low.startColumn);
        EXPECT_EQ(c.stroke.endRow, low.endRow);
        EXPECT_EQ(c.stroke.endColumn, low.endColumn);
        EXPECT_EQ(c.stroke.width, low.width);
        EXPECT_EQ(c.stroke.gap, up.gap);

        // Their points, in the order top, bottom of the upper, then of the lower part.
        ASSERT_EQ(4, engine::PointIndexCount());
        // Columns are point kind, stroke id, y, x. The old stroke has no entry because
        // AddStemStrokeObject files no points; the split does.
        const int32_t expected[4][4] = {
            {engine::kPointStemTop,    split.upper, up.startRow,  up.startColumn },
            {engine::kPointStemBottom, split.upper, up.endRow,    up.endColumn   },
            {engine::kPointStemTop,    split.lower, low.startRow, low.startColumn},
            {engine::kPointStemBottom, split.lower, low.endRow,   low.endColumn  },
        };
        for (int32_t i = 0; i < 4; i++) {
            const engine::PointIndexEntry& e = engine::PointIndexEntryAt(i);
            EXPECT_EQ(expected[i][0], e.pointKind);
            EXPECT_EQ(expected[i][1], e.id);
            EXPECT_EQ(expected[i][2], e.y);
            EXPECT_EQ(expected[i][3], e.x);
        }
    }
}

// A cut may lie from the start row to the row before the end row, here 10 to 17. Row 9 is above
// the stroke, and 18, its last row, would leave nothing for the lower part.
TEST_F(StemStrokeTest, ACutOutsideTheStrokeOrOfAZeroHeightStrokeIsFatal) {
    const int32_t stroke = engine::AddStemStrokeObject({10, 20, 18, 24, 2048, 100, 3});
    const int32_t flat = engine::AddStemStrokeObject({30, 20, 30, 26, 2048, 100, 3});
    for (int32_t row : {9, 18, 25, -100}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(engine::SplitStemStroke(stroke, row), EngineFatalError);
    }
    // Both parts must keep a row: a stroke whose ends share a row cannot be cut.
    EXPECT_THROW(engine::SplitStemStroke(flat, 30), EngineFatalError);
    // The check has to come before the first append, so that a refused cut leaves strokes and
    // index as they were.
    EXPECT_EQ(2, engine::StemStrokeCount) << "nothing appended";
    EXPECT_EQ(0, engine::PointIndexCount());
}

}  // namespace
