// The episode's raster: its origin and size around the bar's writing, the
// width cap however far right the writing runs, and the bars that hold
// nothing to read.
#include "handwriting/ink/episoderaster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"

namespace episoderaster_test {

// One part with a single bar, which is also the episode. Tests add strokes to it and call
// PrepareEpisodeRaster, which fills the raster and the geometry together, the geometry being
// relative to the raster's origin.
class EpisodeRaster : public testing::Test {
protected:
    InkBar* bar = nullptr;
    BitPlanes raster{};
    PartStaffGeometry geometry{};

    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetInkStoreHooks({});
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]));
        TrackCount = 1;
        bar = InsertBar(nullptr, false, 0, false, false);
        CurrentInkPart = 0;
        EpisodeBar = bar;
    }
    void TearDown() override {
        // Runs after refused calls as well; the raster starts zeroed, so there is a defined state
        // to free.
        FreeBitPlanes(&raster);
        ReleaseInkPartBars(NoteTracks[0]);
        TrackCount = 0;
        CurrentInkPart = -1;
        EpisodeBar = nullptr;
    }
    // A committed straight stroke.
    void Stroke(InkPoint a, InkPoint b, uint16_t flags = 0) {
        ASSERT_TRUE(AppendStroke(2, bar, true));
        InkStroke* s = bar->lastStroke;
        s->points[0] = a;
        s->points[1] = b;
        s->flags = flags;
        s->penWidth = kDefaultPenWidth;
        bar->committedStroke = s;
    }
};

// The margins are 50 at the sides and 30 above and below. The leftmost ink at 200 puts the origin
// at 150, the topmost at 240 puts it at 210, and the right edge at 420 gives a width of 320. A
// staff top at 225 in the bar becomes 15 in the raster.
TEST_F(EpisodeRaster, FramesTheWritingAndSpansTheStaves) {
    Stroke({200, 240}, {260, 400});
    Stroke({300, 250}, {420, 260});
    ASSERT_TRUE(PrepareEpisodeRaster(&raster, &geometry));
    EXPECT_EQ(150, geometry.xOffset);
    EXPECT_EQ(210, geometry.yOffset);
    EXPECT_EQ(420 + 50 - 150, raster.width);
    // Down to the staff geometry's foot, which lies below the writing.
    EXPECT_EQ(StaffGeometryForCount(1).height - 210 + 30, raster.height);
    EXPECT_EQ(2, raster.count);
    ASSERT_EQ(1, geometry.staffCount);
    EXPECT_EQ(50, geometry.staves[0].left);
    EXPECT_EQ(raster.width - 1, geometry.staves[0].right);
    EXPECT_EQ(225 - 210, geometry.staves[0].top) << "relative to the raster's origin";
}

// The cap is a position in the bar, not a width: the raster ends at 6050 wherever it starts.
// Uncapped, ink up to 9000 would end at 9050.
TEST_F(EpisodeRaster, TheWidthStopsAtTheCapHoweverFarTheWritingRuns) {
    Stroke({100, 240}, {9000, 250});
    ASSERT_TRUE(PrepareEpisodeRaster(&raster, &geometry));
    EXPECT_EQ(6050 - geometry.xOffset, raster.width);
}

TEST_F(EpisodeRaster, BarsWithNothingToRead) {
    const struct {
        const char* name;
        uint16_t flags;
    } cases[] = {
        {"red writing only",         kStrokeRedInk    },
        {"recognised and unchanged", kStrokeRecognised},
        {"an eraser stroke only",    kStrokeEraser    },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null stroke means from the start, so the bar is emptied and the previous row's stroke
        // cannot affect this one.
        DeleteStrokesAfter(nullptr, bar, false);
        // The stroke is 700 wide, so a refusal comes from its flag and not from its size.
        Stroke({200, 240}, {900, 400}, c.flags);
        EXPECT_FALSE(PrepareEpisodeRaster(&raster, &geometry));
    }
    DeleteStrokesAfter(nullptr, bar, false);
    EXPECT_FALSE(PrepareEpisodeRaster(&raster, &geometry)) << "no strokes";
    EpisodeBar = nullptr;
    EXPECT_FALSE(PrepareEpisodeRaster(&raster, &geometry)) << "no episode";
}

// One end lies inside the bar, yet the episode is refused as a whole instead of being cut down to
// the part that fits.
TEST_F(EpisodeRaster, WritingFarOutsideTheBarIsNotSent) {
    Stroke({-100000, 240}, {300, 250});
    EXPECT_FALSE(PrepareEpisodeRaster(&raster, &geometry));
}

}  // namespace episoderaster_test
