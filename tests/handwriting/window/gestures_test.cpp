// Fingers through the pointer entries in a real window with a stepped clock:
// when two fingers pinch, what a pinch zooms and pans, the view drag's axis,
// flicks and their kinetic scroll, and swipes over the formatted display.
#include "windowfixture.h"

namespace gestures_test {

using windowfixture::Count;
using windowfixture::gCalls;
using windowfixture::gFormatted;
using windowfixture::gNow;
using windowfixture::gZoom;
using windowfixture::HandwritingWindowTest;

class Gestures : public HandwritingWindowTest {
protected:
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        MakeParts(3);
        UpdateHandwritingScrollExtents();
        SetHandwritingScroll((ContentWidth - 800) / 2, 100);
        ASSERT_GT(HandwritingViewScroll.x, 400);
    }
    // Two fingers down `lateMs` apart, `from` pixels apart around x 400, then
    // spread to `to` pixels in steps of 30 ms while their midpoint moves right
    // 4 pixels a step.
    static void Spread(int32_t lateMs, int from, int to) {
        HandwritingPointerDown(1, 400 - from / 2, 300, false);
        gNow += lateMs;
        HandwritingPointerDown(2, 400 + from / 2, 300, false);
        int shift = 0;
        for (int d = from; d != to;) {
            d += to > d ? std::min(8, to - d) : -std::min(8, d - to);
            shift += 4;
            gNow += 30;
            HandwritingPointerMove(1, 400 - d / 2 + shift, 300);
            HandwritingPointerMove(2, 400 + d / 2 + shift, 300);
        }
        // A pinch takes one update per 20 ms, at the first contact's move:
        // one more move lets it see both contacts' last places.
        gNow += 30;
        HandwritingPointerMove(1, 400 - to / 2 + shift, 300);
    }
};

TEST_F(Gestures, ASecondFingerHalfASecondLateMakesNoPinch) {
    for (int32_t late : {499, 500}) {
        SCOPED_TRACE(late);
        Spread(late, 100, 300);
        EXPECT_EQ(late < 500, TouchContacts.twoFingerGesture != 0);
        EndTouchGesture(2);
        EndTouchGesture(1);
        gZoom = 1.0;
    }
}

TEST_F(Gestures, APinchUnder64PixelsOnlyPansAndMayFlick) {
    const int32_t x0 = HandwritingViewScroll.x;
    Spread(10, 200, 263);
    EXPECT_FALSE(Pinch.zooming);
    EXPECT_EQ(1.0, gZoom);
    EXPECT_LT(HandwritingViewScroll.x, x0) << "the view followed the midpoint right";
    EndTouchGesture(1);
    EXPECT_NE(0, HandwritingTimerDeadline(kHorizontalKineticTimer)) << "ended by a quick release: it glides";
}

TEST_F(Gestures, AZoomingPinchEndsWithoutAFlick) {
    Spread(10, 200, 300);
    EXPECT_TRUE(Pinch.zooming);
    EXPECT_NEAR(1.5, gZoom, 1e-9);
    EndTouchGesture(2);
    EXPECT_EQ(0.0f, KineticSpeedX);
    EXPECT_EQ(0, HandwritingTimerDeadline(kHorizontalKineticTimer));
    EXPECT_EQ(0, HandwritingTimerDeadline(kVerticalKineticTimer));
}

// With a panel of its own a pinch resizes the panel, and the area's zoom
// follows the new height once the pinch ends: the name column is laid out at
// it, not at a zoom left from the overlaid view.
TEST_F(Gestures, APinchThatGrowsThePanelAtTheBottomEndsAtThePanelsZoom) {
    HandwritingPlacement = kPanelAtBottom;
    SetWritingPanelHeight(120);
    gZoom = 3.0;
    Spread(10, 100, 300);  // 120 + (120 x 300 / 100 - 120) / 2
    EXPECT_TRUE(Pinch.zooming);
    EndTouchGesture(2);
    EXPECT_EQ(240, CurrentPanelHeight());
    EXPECT_NEAR(4 * 240 / 600.0, gZoom, 1e-9) << "under half a one-staff part's height";
}

TEST(PinchZoom, StaysWithinHalfAndEightInHundredths) {
    const struct {
        const char* name;
        double z0, d0, d, zoom;
    } cases[] = {
        {"double the distance", 1.0, 100, 200,  2.0 },
        {"a step down",         1.0, 300, 299,  0.99},
        {"far apart",           4.0, 100, 1000, 8.0 },
        {"close together",      1.0, 400, 10,   0.5 },
        {"no start distance",   1.0, 0,   3,    3.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double z = PinchZoom(c.z0, c.d0, c.d);
        EXPECT_NEAR(c.zoom, z, 1e-9);
        EXPECT_NEAR(z * 100, std::round(z * 100), 1e-6);
    }
}

TEST_F(Gestures, TheFirstEightPixelsPickTheAxis) {
    const struct {
        const char* name;
        int dx, dy;
        bool horizontal, vertical;
    } cases[] = {
        {"too little",          7, 7,  false, false},
        {"sideways",            8, 3,  true,  false},
        {"down",                3, 8,  false, true },
        {"diagonal goes down",  8, 8,  false, true },
        {"up a little further", 2, -9, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewDrag = {};
        const int32_t x0 = HandwritingViewScroll.x;
        BeginViewDrag(400, 300);
        gNow += 30;
        TrackViewDrag(400 + c.dx, 300 + c.dy);
        EXPECT_EQ(c.horizontal, ViewDrag.horizontal != 0);
        EXPECT_EQ(c.vertical, ViewDrag.vertical != 0);
        if (!c.horizontal && !c.vertical) continue;
        gNow += 30;
        TrackViewDrag(400 + c.dx + 40, 300 + c.dy);
        EXPECT_EQ(c.horizontal, HandwritingViewScroll.x != x0) << "only the locked axis moves";
        EndViewDrag(false);
    }
}

TEST_F(Gestures, AFlickReleasedMoreThan100MsAfterTheLastMoveDoesNotGlide) {
    for (int32_t wait : {100, 101}) {
        SCOPED_TRACE(wait);
        ViewDrag = {};
        KineticSpeedX = 0;
        DisarmHandwritingTimer(kHorizontalKineticTimer);
        BeginViewDrag(400, 300);
        for (int x = 390; x >= 340; x -= 10) {
            gNow += 20;
            TrackViewDrag(x, 300);
        }
        gNow += wait;
        EndViewDrag(true);
        EXPECT_EQ(wait <= 100, HandwritingTimerDeadline(kHorizontalKineticTimer) != 0);
        const int32_t x0 = HandwritingViewScroll.x;
        Advance(10);  // the glide's first step runs in the paint
        EXPECT_EQ(wait <= 100, HandwritingViewScroll.x > x0);
    }
}

TEST_F(Gestures, AReversingFormattedSwipeTurnsNoPage) {
    gFormatted = true;
    const struct {
        const char* name;
        std::vector<int> xs;
        int turns;
    } cases[] = {
        {"a swipe left",          {380, 340, 300}, 1},
        {"a swipe that reverses", {380, 340, 360}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        gNow += 1000;  // no double tap
        HandwritingPointerDown(-1, 400, 300, true);
        for (int x : c.xs) {
            gNow += 20;
            HandwritingPointerMove(-1, x, 302);
        }
        EndTouchGesture(-1);
        EXPECT_EQ(c.turns, Count("turn 1"));
    }
}

}  // namespace gestures_test
