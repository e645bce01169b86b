// Stretches of a line are classified once and found again by their cut pair,
// through collisions and the table's wrap; a full cache refuses more; the line
// metrics estimate the line from the cached readings.
#include "engine/text/segmentcache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/core/fixedmath.h"
#include "engine/core/paths.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/text/blobsegmenter.h"
#include "engine/text/linemetrics.h"
#include "engine/text/textclassifier.h"
#include "enginetesting.h"
#include "textfixture.h"

namespace {

// A line of bars, one blob each, 2 pixels apart; an empty classifier, so every
// stretch is cached without candidates.
class SegmentCacheTest : public enginetesting::EngineTest {
protected:
    // The collision test needs cuts as high as 97 and the overflow test needs 120, so the line
    // must have at least that many blobs.
    static constexpr int32_t kBars = 120, kBarHeight = 10;

    void SetUp() override {
        EngineTest::SetUp();
        // The tables are built before the line is segmented and before any stretch is classified.
        engine::InitMathTables();
        engine::InitFeatureTables();
        engine::BuildGaussianVoteTable();
        line_ = std::make_unique<textfixture::DrawnLine>(2 * kBars + 4, kBarHeight + 4);
        // Bar b covers the single column 2 + 2b and rows 2 to 11; the white column between bars
        // keeps each one a separate blob.
        for (int32_t b = 0; b < kBars; b++) line_->FillBox(2 + 2 * b, 2, 3 + 2 * b, 2 + kBarHeight);
        line_->List();
        ASSERT_EQ(kBars, engine::SegmentTextLine(line_->width(), line_->height()).blobCount);
        engine::ResetSegmentCostScale();
    }
    // Caches the stretch of blobs [a, b).
    int32_t Cache(int16_t a, int16_t b) {
        // A cut list only points at its cuts, so they are kept in a member rather than in a
        // temporary. One stretch needs two cuts. The result is 1 when the stretch is added, 0 when
        // it was already cached and -1 when the cache is full.
        cuts_ = {a, b};
        return engine::CacheSegmentResult(engine::CutList{1, cuts_.data()}, 0);
    }
    // Found with the box of its blobs.
    void ExpectCached(int16_t a, int16_t b) {
        SCOPED_TRACE(testing::Message() << "stretch " << a << ".." << b);
        const engine::SegmentResult* r = engine::SegmentHashLookup(a, b);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(engine::SegmentCacheKey(a, b), r->key);
        // The right edge is exclusive and belongs to bar b - 1: 3 + 2(b - 1) = 1 + 2b. Stretch
        // 10..11 is bar 10 alone, from 22 to 23.
        EXPECT_EQ(2 + 2 * a, r->left);
        EXPECT_EQ(1 + 2 * b, r->right);
        EXPECT_EQ(2, r->top);
        EXPECT_EQ(2 + kBarHeight, r->bottom);
    }

    std::unique_ptr<textfixture::DrawnLine> line_;
    std::vector<int16_t> cuts_;
};

TEST_F(SegmentCacheTest, CollidingKeysProbeOnAndWrapToTheFirstBucket) {
    // The pairs suit a table of 1024 buckets probed one step at a time. Keys 17 and 1041 both
    // start at bucket 17, so the second moves to 18 and pushes 0..18 on to 19. Keys 1023 and 2047
    // both start at the last bucket, so the second wraps to 0 and pushes 9..97, whose key is 1024,
    // on to 1. The asserts fail first if the key formula changes and these collisions vanish.
    ASSERT_EQ(17, engine::SegmentCacheKey(0, 17));
    ASSERT_EQ(17 + 1024, engine::SegmentCacheKey(10, 11));
    ASSERT_EQ(1023, engine::SegmentCacheKey(9, 96));
    ASSERT_EQ(1023 + 1024, engine::SegmentCacheKey(19, 90));
    ASSERT_EQ(1024, engine::SegmentCacheKey(9, 97));
    for (auto [a, b] : {
             std::pair<int16_t, int16_t>{0,  17},
              {10, 11},
              {0,  18},
              {9,  96},
              {19, 90},
              {9,  97}
    })
        EXPECT_EQ(1, Cache(a, b)) << a << ".." << b;
    EXPECT_EQ(6, engine::SegmentCacheCount());
    // Lookups run only after all six are in, so each search has to pass the entries that displaced
    // it.
    for (auto [a, b] : {
             std::pair<int16_t, int16_t>{0,  17},
              {10, 11},
              {0,  18},
              {9,  96},
              {19, 90},
              {9,  97}
    })
        ExpectCached(a, b);
    EXPECT_EQ(0, Cache(10, 11)) << "a stretch is classified once";
    EXPECT_EQ(6, engine::SegmentCacheCount());
    EXPECT_EQ(nullptr, engine::SegmentHashLookup(20, 90)) << "an empty bucket ends the search";
}

TEST_F(SegmentCacheTest, TheEightHundredAndFirstStretchIsRefused) {
    int32_t added = 0;
    // If each call adds one, starts 0 to 5 give 120 + 119 + 118 + 117 + 116 + 115 = 705 stretches
    // and the remaining 95 start at 6. Stretch 100..120 is therefore new when it is tried below.
    for (int16_t a = 0; a < kBars && added < 800; a++)
        for (int16_t b = int16_t(a + 1); b <= kBars && added < 800; b++) added += Cache(a, b);
    ASSERT_EQ(800, added);
    EXPECT_EQ(-1, Cache(100, 120));
    EXPECT_EQ(nullptr, engine::SegmentHashLookup(100, 120));
    EXPECT_EQ(800, engine::SegmentCacheCount());
    // The refusal leaves earlier entries in place.
    ExpectCached(0, 1);

    engine::ReleaseSegmentCache();
    EXPECT_EQ(0, engine::SegmentCacheCount());
    EXPECT_EQ(0, engine::SegmentCostScale());
    EXPECT_EQ(nullptr, engine::SegmentHashLookup(0, 1));
    // Releasing an empty cache is allowed.
    engine::ReleaseSegmentCache();
}

TEST_F(SegmentCacheTest, AStretchWithoutCandidatesCostsTheCap) {
    // Three cuts make two stretches, 4..5 and 5..7. Only the second is cached, which leaves index
    // 0 for the misses below.
    const int16_t cuts[3] = {4, 5, 7};
    engine::CutList path{2, cuts};
    ASSERT_EQ(1, engine::CacheSegmentResult(path, 1));
    EXPECT_EQ(0, engine::CachedSegmentResult(path, 1)->count);
    // A missing stretch gives null here but is fatal in CachedCharCost, which also takes the index
    // before the path instead of after it.
    EXPECT_EQ(nullptr, engine::CachedSegmentResult(path, 0));
    // 27648 is 9 * 3072, the same cap that CandidateCost reaches below; 58289 is the highest value
    // of the rising curve.
    EXPECT_EQ(27648, engine::CachedCharCost(1, path, 'a'));
    EXPECT_EQ(58289, engine::CachedCharCostCurve(1, path, 'a'));
    EXPECT_THROW(engine::CachedCharCost(0, path, 'a'), engine::EngineFatalError) << "not cached";
    EXPECT_THROW(engine::CachedSegmentResult(path, 2), engine::EngineFatalError) << "past the last stretch";
    EXPECT_THROW(engine::CachedSegmentResult(path, -1), engine::EngineFatalError);
    // Cuts must ascend; a stretch that runs backwards is fatal.
    const int16_t backwards[2] = {7, 5};
    EXPECT_THROW(engine::CacheSegmentResult(engine::CutList{1, backwards}, 0), engine::EngineFatalError);

    engine::SegmentResult r{};
    r.count = 2;
    r.distance[1] = 3000;
    r.metricCost[1] = 100;
    r.acceptanceBase[1] = -50;
    // The cost is 9 * (distance + metricCost - acceptanceBase), with the bracket capped at 3072.
    // Here 3000 + 100 + 50 = 3150 is over the cap; with distance 300 it is 450. Candidate 0 stays
    // all zero, so reading the wrong index would show.
    EXPECT_EQ(9 * 3072, engine::CandidateCost(r, 1)) << "capped";
    r.distance[1] = 300;
    EXPECT_EQ(9 * 450, engine::CandidateCost(r, 1));
}

TEST_F(SegmentCacheTest, CostCurvesInterpolateAndClamp) {
    struct Case {
        int32_t x, rising, falling;
    };
    // The two curves are not mirror images: they add up to 1024 at 0 and 1500, but to 710 + 512 =
    // 1222 at 9000. From 72000 on, both stay at their end values.
    const Case cases[] = {
        {0,      10,    1014},
        {1500,   28,    996 },
        {9000,   710,   512 },
        {72000,  58289, 0   },
        {500000, 58289, 0   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(c.rising, engine::RisingCostCurve(c.x));
        EXPECT_EQ(c.falling, engine::FallingCostCurve(c.x));
    }
    EXPECT_THROW(engine::RisingCostCurve(-1), engine::EngineFatalError);
    EXPECT_THROW(engine::FallingCostCurve(-1), engine::EngineFatalError);
}

TEST_F(SegmentCacheTest, ALineWithoutCandidatesGetsTheDefaultMetricsWithoutConfidence) {
    EXPECT_THROW(engine::GetLineSizeY(), engine::EngineFatalError) << "not built yet";
    std::vector<int16_t> cuts;
    for (int16_t c = 0; c <= 30; c += 3) cuts.push_back(c);
    engine::CutList path{int32_t(cuts.size()) - 1, cuts.data()};
    // Metrics are built from cached results, so every stretch of the path has to be cached first;
    // the end of this test shows that a missing one is fatal.
    for (int32_t k = 0; k < path.count; k++) ASSERT_EQ(1, engine::CacheSegmentResult(path, k));
    const int32_t unit = 40;
    engine::BuildLineMetrics(path, unit);
    ASSERT_TRUE(engine::AreLineMetricsReady());
    EXPECT_EQ(22, engine::GetLineSizeX());
    EXPECT_EQ(18, engine::GetLineSizeY());
    EXPECT_EQ(0, engine::GetLineSizeXConfidence());
    EXPECT_EQ(0, engine::GetLineSizeYConfidence());
    const int32_t bottom = 2 + kBarHeight;  // the mean bottom
    for (int32_t i = 0; i < path.count; i++) {
        SCOPED_TRACE(i);
        const engine::LineMetricItem& item = engine::LineMetricItemAt(i);
        // The mean bottom is 12, so the lines lie at 8, -6 and -14. They may fall above row 0 and
        // are not clamped to the image.
        EXPECT_EQ(bottom - 4, item.line[0]);
        EXPECT_EQ(bottom - 18, item.line[1]);
        EXPECT_EQ(bottom - 26, item.line[2]);
        for (int32_t t = 0; t < 3; t++) EXPECT_EQ(0, item.confidence[t]);
    }
    // 1000 is past both the 244 columns of the line and the 10 items, and still gets an answer.
    EXPECT_EQ(bottom - 4, engine::GetLowerLineAt(1000));

    engine::ReleaseTextLineMetrics();
    EXPECT_FALSE(engine::AreLineMetricsReady());
    // A path without stretches is fatal too, not an empty result.
    EXPECT_THROW(engine::BuildLineMetrics(engine::CutList{0, cuts.data()}, unit), engine::EngineFatalError);
    const int16_t uncached[2] = {40, 41};
    EXPECT_THROW(engine::BuildLineMetrics(engine::CutList{1, uncached}, unit), engine::EngineFatalError);
}

TEST_F(SegmentCacheTest, SortingByMetricDropsCandidatesFarBehindTheBest) {
    struct Case {
        const char* name;
        std::vector<int32_t> distances;  // metric costs 0, bases 0
        std::string kept;                // characters, best first
    };
    // With metric costs and bases at 0, a cost is 9 times the distance. Against a best of 900,
    // distance 1100 costs 9900, exactly 9000 behind, and stays; 1112 costs 10008 and goes.
    // Distance 2800 costs 25200, above 25000, so even the best candidate is dropped and the list
    // ends up empty.
    const std::vector<Case> cases = {
        {"reordered",                 {900, 100, 500},   "bca"},
        {"more than 9000 behind",     {100, 1100, 1112}, "ab" },
        {"best above 25000 goes too", {2800, 2900},      ""   },
        {"ties keep their order",     {300, 300},        "ab" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::SegmentResult r{};
        r.count = int32_t(c.distances.size());
        for (int32_t j = 0; j < r.count; j++) {
            r.distance[j] = c.distances[size_t(j)];
            r.character[j] = uint8_t('a' + j);
            // Each candidate gets its own bit, so a flag left behind when its character moves is
            // noticed.
            r.styleFlags[j] = uint32_t(1) << j;
        }
        engine::SortCandidatesByMetric(&r);
        // Must be an ASSERT, because the loop below uses r.count to index the expected string.
        ASSERT_EQ(int32_t(c.kept.size()), r.count);
        for (int32_t j = 0; j < r.count; j++) {
            EXPECT_EQ(c.kept[size_t(j)], char(r.character[j]));
            EXPECT_EQ(uint32_t(1) << (c.kept[size_t(j)] - 'a'), r.styleFlags[j]) << "fields move together";
        }
    }
}

TEST_F(SegmentCacheTest, CandidatesThatAgreePlaceTheLinesAndSizesWithConfidence) {
    // Every bar reads as 'l', whose class says: bottom on the baseline, top 4
    // above the x-height line and 2 above the cap line (of a 10-high glyph),
    // x-height 6, width size 5. With U = 20 all of it falls inside the bins; the
    // angles the metric costs compare are those of exactly that place.
    uint8_t bar[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t fine[96] = {}, coarse[40], strokes[12];
    engine::ComputeGlyphFeatures(fine, coarse, strokes, bar, 1, 10);
    // The last six fine features are replaced by the aspect code of a 1 by 10 glyph, so the
    // prototype carries that code instead of what ComputeGlyphFeatures left there.
    for (int i = 90; i < 96; i++) fine[i] = uint8_t(engine::GlyphAspectCode(1, 10));
    textfixture::ClassSpec l{'l'};
    // Offsets are in 1/1024 of the glyph height: -4/10 gives -409.6, stored as -410, and 6/10
    // gives 614. The last block is relative to the width instead, 5 times a width of 1. Each angle
    // is built from the same offset and size, so both describe one place.
    l.blocks[0] = {0, 40, engine::FixedAtan2(0, 10), 100};
    l.blocks[1] = {-410, 40, engine::FixedAtan2(-4, 10), 100};
    l.blocks[2] = {-205, 40, engine::FixedAtan2(-2, 10), 100};
    l.blocks[3] = {614, 40, engine::FixedAtan2(6, 10), 100};
    l.blocks[4] = {5 * 1024, 40, engine::FixedAtan2(5, 1), 100};
    textfixture::TextFile file;
    file.classes = {l};
    textfixture::PrototypeSpec prototype{'l'};
    prototype.features = textfixture::PairsOf(fine, 96, 0);
    file.prototypes = {prototype};
    // The model and the group come from the bar's own coarse and stroke features, so the bars
    // match them.
    file.models = {
        textfixture::TreeNodeSpec{0, 1, 100000, 0, textfixture::PairsOf(coarse, 40, 0)}
    };
    file.groups = {
        textfixture::TreeNodeSpec{0, 1, 100000, 0, textfixture::PairsOf(strokes, 12, 0)}
    };
    engine::BuildEngineResourceFolder();
    enginetesting::WriteWholeFile(folder_.data() / "Learned" / "Text", file.Bytes());
    // The classifier has to be loaded before the first stretch is cached. A cached stretch is not
    // classified again, so one cached earlier would stay without candidates.
    ASSERT_EQ(nullptr, engine::LoadTextClassifierData());

    std::vector<int16_t> cuts;
    for (int16_t c = 0; c <= 10; c++) cuts.push_back(c);
    engine::CutList path{10, cuts.data()};
    for (int32_t k = 0; k < path.count; k++) ASSERT_EQ(1, engine::CacheSegmentResult(path, k));
    ASSERT_EQ('l', engine::CachedSegmentResult(path, 0)->character[0]);
    engine::BuildLineMetrics(path, 20);
    // X is the x-height, 6/10 of the bar's 10 rows, and Y is the width size, 5 times its single
    // column.
    EXPECT_EQ(6, engine::GetLineSizeX());
    EXPECT_GT(engine::GetLineSizeXConfidence(), 0);
    EXPECT_EQ(5, engine::GetLineSizeY());
    EXPECT_GT(engine::GetLineSizeYConfidence(), 0);
    // Rows grow downwards: the baseline is the bar's bottom at 12, and the other two lines lie 4
    // and 2 rows below its top at 2.
    const int32_t expected[3] = {2 + kBarHeight, 6, 4};
    for (int32_t i = 0; i < path.count; i++) {
        SCOPED_TRACE(i);
        for (int32_t t = 0; t < 3; t++) {
            EXPECT_EQ(expected[t], engine::LineMetricItemAt(i).line[t]) << "line " << t;
            EXPECT_GT(engine::LineMetricItemAt(i).confidence[t], 0) << "line " << t;
        }
    }
    EXPECT_EQ(0, engine::CachedSegmentResult(path, 4)->metricCost[0]) << "a perfect fit costs nothing";
    // A segment classified now is scored against the ready metrics: in a bar's
    // place it fits, three times as wide it does not.
    engine::SegmentResult r{};
    r.count = 1;
    r.character[0] = 'l';
    r.distance[0] = 900;
    // This is the box of bar 14. It lies beyond the path, whose last box ends at column 21, so the
    // metrics have to hold there as well.
    r.top = 2;
    r.bottom = 12;
    r.left = 30;
    r.right = 31;
    engine::RescoreSegmentWithLineMetrics(&r);
    EXPECT_EQ(0, r.metricCost[0]);
    // Only the width changes, from 1 to 3, so the added cost comes from the width size and not
    // from the three lines or the x-height.
    r.right = 33;
    engine::RescoreSegmentWithLineMetrics(&r);
    EXPECT_GT(r.metricCost[0], 0);
}

}  // namespace
