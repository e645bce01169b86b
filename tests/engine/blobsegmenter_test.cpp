// A text line drawn in code is cut into blobs: separate characters stay whole
// with clean, measured boundaries, thin joins are cut, forks never extend a cut
// chain, and the blob table stops at its room.
#include "engine/text/blobsegmenter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/runs.h"
#include "enginetesting.h"
#include "textfixture.h"

namespace {

using textfixture::DrawnLine;

using BlobSegmenterTest = enginetesting::EngineTest;

TEST_F(BlobSegmenterTest, SeparateCharactersAreWholeBlobsWithCleanMeasuredBoundaries) {
    // Two full-height blocks: every row sees the same white, so the gap is
    // (max(0, g - H / 10) + 15 g) / 8 with H twice the line's height.
    struct Case {
        const char* name;
        int32_t white, gap;
    };
    // H is 40, so H / 10 is 4. White 3 gives (0 + 45) / 8 = 5, white 6 gives (2 + 90) / 8 = 11 and
    // white 10 gives (6 + 150) / 8 = 19, each rounded down. The narrow case also covers the clamp,
    // since 3 - 4 is below zero.
    const Case cases[] = {
        {"narrow", 3,  5 },
        {"word",   6,  11},
        {"wide",   10, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first block ends before column 10, so the white columns run from 10 up to
        // secondLeft.
        const int32_t height = 20, secondLeft = 10 + c.white;
        DrawnLine line(secondLeft + 10, height);
        line.FillBox(2, 0, 10, height);
        line.FillBox(secondLeft, 0, secondLeft + 8, height);
        // The segmenter works on the run list, so boxes must be listed once all are drawn; the
        // lines drawn from strings go without this call.
        line.List();
        engine::TextLineSegmentation s = engine::SegmentTextLine(line.width(), line.height());
        ASSERT_EQ(2, s.blobCount);
        EXPECT_EQ(40, s.heightUnit);
        EXPECT_EQ(2 * 8 * height, s.blackCount);
        EXPECT_EQ(2 * 16, s.columnWeight);
        const engine::TextBlob& first = engine::TextBlobAt(0);
        const engine::TextBlob& second = engine::TextBlobAt(1);
        EXPECT_EQ(2, first.left);
        EXPECT_EQ(10, first.right);
        EXPECT_EQ(secondLeft, second.left);
        EXPECT_EQ(0, second.top);
        EXPECT_EQ(height, second.bottom);
        // Nothing stands before the first blob, so it has no gap to measure.
        EXPECT_EQ(0, first.gap);
        EXPECT_EQ(0, second.cutCost) << "nothing joins them: a clean boundary";
        EXPECT_EQ(c.gap, second.gap);
        // Every run carries its blob's label.
        for (int32_t i = 0; i < engine::ImageRunCount(); i++) {
            const engine::ImageRun& run = engine::ImageRunList()[i];
            // A column below 10 means the first block, as the second starts at 13 or later.
            EXPECT_EQ(run.x < 10 ? first.label : second.label, run.label) << "run " << i;
        }
    }
}

// The blocks fill rows 1 to 15 and are joined at row 8 by a bridge one row thick over columns 10
// to 19. Where exactly it is cut is left open, so the checks use bounds: the left blob may reach
// into the bridge, and pieces of it may form blobs of their own.
TEST_F(BlobSegmenterTest, AThinJoinIsCutAndItsBoundaryIsNotClean) {
    DrawnLine line({
        "                              ",
        "  ########          ########  ",
        "  ########          ########  ",
        "  ########          ########  ",
        "  ########          ########  ",
        "  ########          ########  ",
        "  ########          ########  ",
        "  ########          ########  ",
        "  ##########################  ",
        "  ########          ########  ",
        "  ########          ########  ",
        "  ########          ########  ",
        "  ########          ########  ",
        "  ########          ########  ",
        "  ########          ########  ",
        "  ########          ########  ",
        "                              ",
    });
    engine::TextLineSegmentation s = engine::SegmentTextLine(line.width(), line.height());
    ASSERT_GE(s.blobCount, 2) << "the join is cut";
    const engine::TextBlob& first = engine::TextBlobAt(0);
    const engine::TextBlob& last = engine::TextBlobAt(s.blobCount - 1);
    EXPECT_EQ(2, first.left);
    EXPECT_GE(first.right, 10);
    EXPECT_EQ(1, first.top) << "the left block is whole";
    EXPECT_EQ(16, first.bottom);
    EXPECT_EQ(28, last.right);
    EXPECT_LE(last.left, 20);
    // Starts at 1 because cutCost and gap describe the boundary to the blob before, which blob 0
    // lacks.
    for (int32_t b = 1; b < s.blobCount; b++) {
        SCOPED_TRACE(b);
        EXPECT_GT(engine::TextBlobAt(b).cutCost, 0) << "every boundary severs the join";
        EXPECT_EQ(0, engine::TextBlobAt(b).gap) << "only clean boundaries are measured";
        EXPECT_GE(engine::TextBlobAt(b).left, engine::TextBlobAt(b - 1).left);
    }
}

TEST_F(BlobSegmenterTest, AForkStartsItsOwnChainAndIsNeverSwallowedByAStrand) {
    // Two strands leave the left block; at column 18 one run touches both (a
    // fork) before the right block. Joined to either strand's chain, the fork
    // would lose to the strand's cheaper end and vanish; on its own it is kept.
    DrawnLine line({
        "                                  ", "                                  ",
        "  ##########        ############  ", "  ##########        ############  ",
        "  ##########        ############  ", "  ##########        ############  ",
        "  ##############################  ", "  ##########      ##############  ",
        "  ##########      ##############  ", "  ##########      ##############  ",
        "  ##########      ##############  ", "  ##########      ##############  ",
        "  ##########      ##############  ", "  ##########      ##############  ",
        "  ##########      ##############  ", "  ##########      ##############  ",
        "  ##############################  ", "  ##########        ############  ",
        "  ##########        ############  ", "  ##########        ############  ",
        "  ##########        ############  ", "  ##########        ############  ",
        "                                  ",
    });
    // The run at column 18 covers rows 6 to 16, from the upper strand to the lower one; columns 12
    // to 17 hold two runs of one row each instead. The index is found before segmenting and used
    // after it, so the run list has to keep its order.
    int32_t fork = -1;
    for (int32_t i = 0; i < engine::ImageRunCount(); i++) {
        const engine::ImageRun& run = engine::ImageRunList()[i];
        if (run.x == 18) fork = i;
    }
    ASSERT_GE(fork, 0);
    ASSERT_EQ(6, engine::ImageRunList()[fork].top);
    engine::SegmentTextLine(line.width(), line.height());
    EXPECT_EQ(1, engine::ImageRunList()[fork].cut);
}

TEST_F(BlobSegmenterTest, LabellingStopsAtTheTablesRoom) {
    // 1601 bars, each too tall to count as a speck: the last one gets no blob.
    const int32_t bars = engine::kMaxTextBlobs + 1, height = 8;
    // Each bar is one column wide with one white column after it, so 1601 bars take 3202 columns,
    // plus 2 at each end.
    DrawnLine line(2 * bars + 4, height);
    for (int32_t b = 0; b < bars; b++) line.FillBox(2 + 2 * b, 0, 3 + 2 * b, height);
    line.List();
    engine::TextLineSegmentation s = engine::SegmentTextLine(line.width(), line.height());
    EXPECT_EQ(engine::kMaxTextBlobs, s.blobCount);
    // A set, so that a label given twice would make the count fall short of the table's size.
    std::set<int32_t> labels;
    for (int32_t b = 0; b < s.blobCount; b++) {
        labels.insert(engine::TextBlobAt(b).label);
        EXPECT_EQ(2 + 2 * b, engine::TextBlobAt(b).left) << "reading order is left to right";
    }
    EXPECT_EQ(size_t(engine::kMaxTextBlobs), labels.size());
    // One bar makes one run, so the last run is bar 1600, at column 2 + 2 * 1600 = 3202.
    const engine::ImageRun& last = engine::ImageRunList()[engine::ImageRunCount() - 1];
    EXPECT_EQ(2 + 2 * (bars - 1), last.x);
    EXPECT_EQ(0, last.label) << "the excess run stays unlabelled";
    EXPECT_THROW(engine::TextBlobAt(s.blobCount), engine::EngineFatalError);
}

TEST_F(BlobSegmenterTest, ALineWithoutInkIsAnInternalFault) {
    DrawnLine line(20, 10);
    line.List();
    EXPECT_THROW(engine::SegmentTextLine(20, 10), engine::EngineFatalError);
    // Releasing after the fault, and then a second time, must do no harm and leave no blobs
    // behind.
    engine::ReleaseLineSegmenter();
    engine::ReleaseLineSegmenter();
    EXPECT_EQ(0, engine::TextBlobCount());
}

}  // namespace
