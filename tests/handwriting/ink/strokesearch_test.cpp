// Finding ink by position in the current part: the stroke under the pen
// (with the second pass in pixels, and recognised ink first) and selected
// ink at a point (signatures reaching further up and down).
#include "handwriting/ink/strokesearch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "handwriting/geometry/areastate.h"

namespace strokesearch_test {

// One part of a header bar and a music bar, 450 units each; overlaid at
// zoom 1, so a pixel is 1 / 0.16 units.
class StrokeSearch : public testing::Test {
protected:
    InkBar* music = nullptr;

    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetInkStoreHooks({});
        SetHandwritingAreaHooks({});
        HandwritingPlacement = kOverlaid;
        PartLabelWidth = 0;
        PenWidthSetting = kDefaultPenWidth;
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]));
        TrackCount = 1;
        ASSERT_TRUE(InsertBar(nullptr, false, 0, false, false));
        music = InsertBar(nullptr, false, 0, false, false);
        ASSERT_TRUE(music);
        CurrentInkPart = 0;
    }
    void TearDown() override {
        ReleaseInkPartBars(NoteTracks[0]);
        TrackCount = 0;
        CurrentInkPart = -1;
    }
    InkStroke* Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        EXPECT_TRUE(AppendStroke(2, music, true));
        InkStroke* s = music->lastStroke;
        s->points[0] = {x0, y0};
        s->points[1] = {x1, y1};
        s->penWidth = kDefaultPenWidth;
        music->committedStroke = s;
        return s;
    }
    static void GiveItem(InkStroke* s, int32_t type) {
        auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
        item->type = type;
        s->items[s->itemCount++] = item;
    }
};

TEST_F(StrokeSearch, ThePenFindsTheNearestInkAndRecognisedInkFirst) {
    InkStroke* line = Line(100, 300, 200, 300);
    const int32_t barX = 450;
    EXPECT_EQ(line, FindStrokeAt(barX + 150, 302, 0, false));
    EXPECT_EQ(nullptr, FindStrokeAt(150, 302, 0, false)) << "the same place in the header bar";
    EXPECT_EQ(nullptr, FindStrokeAt(barX + 150, 330, 0, false));
    EXPECT_EQ(line, FindStrokeAt(barX + 150, 330, 0, true)) << "a pen width in pixels reaches further";

    // A newer stroke over the same place, not recognised: the older,
    // recognised one is still found.
    GiveItem(line, 2);
    InkStroke* scribble = Line(150, 296, 190, 304);
    EXPECT_EQ(line, FindStrokeAt(barX + 170, 300, 0, false));
    GiveItem(scribble, 2);
    EXPECT_EQ(scribble, FindStrokeAt(barX + 170, 300, 0, false)) << "both recognised: the nearer centre";
}

TEST_F(StrokeSearch, OnlySelectedInkCountsAndSignaturesReachFurther) {
    InkStroke* line = Line(100, 300, 200, 300);
    InkStroke* time = Line(300, 250, 320, 350);
    time->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
    time->link->kind = kTimeSignatureLink;
    const int32_t barX = 450;
    EXPECT_FALSE(IsInkAt(barX + 150, 300, false)) << "not selected";
    line->flags |= kStrokeSelected;
    time->flags |= kStrokeSelected;
    EXPECT_TRUE(IsInkAt(barX + 150, 300, false));
    const int32_t aboveTime = 250 - 100;  // under three staff spaces above
    EXPECT_FALSE(IsInkAt(barX + 310, aboveTime, false));
    EXPECT_TRUE(IsInkAt(barX + 310, aboveTime, true));
    EXPECT_FALSE(IsInkAt(barX + 150, aboveTime, true)) << "plain ink does not reach";
}

}  // namespace strokesearch_test
