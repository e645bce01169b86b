/*
 * Checks how a mouse press turns into a drag and how that drag ends. Each test begins a press in a
 * hidden popup window, then feeds in moves, timer ticks, a release or an error box, and reads back
 * the shared PressTracking and DragHandlers globals. A fake clock and two counting callbacks stand
 * in for real time and real views. Because this state is global, the fixture sets it up before
 * each test and clears it afterwards.
 */
#include "app/dragtrack.h"

#include <gtest/gtest.h>

#include "apptesting.h"
#include "editing/standins.h"
#include "foundation/messages.h"
#include "views/staveediting.h"

namespace {

using namespace apptesting;

int32_t gNow = 0;
int32_t FakeClock() { return gNow; }
int gMotions = 0, gEnds = 0;
void CountMotion() { gMotions++; }
void CountEnd() { gEnds++; }

class PressTrackingTest : public testing::Test {
protected:
    void SetUp() override {
        window_ =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(window_);
        SetPressClockForTesting(FakeClock);
        // The error box tests depend on this hook: it is how showing a box gets to cancel the
        // press.
        SetDragStateReset(CancelPressTracking);
        gNow = 1000;
        gMotions = gEnds = 0;
        DragHandlers = {CountMotion, CountEnd};
    }
    void TearDown() override {
        // Runs while the window still exists, so a test that stopped halfway leaves no press
        // behind for the next one.
        EndPressTracking(window_);
        SetPressClockForTesting(nullptr);
        SetDragStateReset(nullptr);
        DestroyWindow(window_);
        DragHandlers = {};
    }
    HWND window_ = nullptr;
    BoxRecorder boxes_;
};

TEST_F(PressTrackingTest, TellsAClickFromADrag) {
    struct Case {
        const char* name;
        int dx, dy;
        // Counted from the press, since gNow keeps running from case to case: the second press
        // starts at 1010 and is tested at 1035.
        int32_t elapsed;  // hundredths of a second
        int started;
    } cases[] = {
        {"3 pixels within 0.1 s",     3, 0,  10, 0},
        {"3 pixels after 0.25 s",     3, 3,  25, 1},
        {"4 pixels at once",          4, 0,  0,  1},
        {"4 pixels upwards at once",  0, -4, 0,  1},
        {"no move just before 0.2 s", 0, 0,  19, 0},
        {"no move at 0.2 s",          0, 0,  20, 1},
    };
    // A drag starts at 4 pixels along an axis, in either direction, or at 20 hundredths even with
    // no movement.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeginPressTracking(window_, 50, 50, WM_LBUTTONDOWN);
        gNow += c.elapsed;
        EXPECT_EQ(c.started, TrackPressMove(window_, 50 + c.dx, 50 + c.dy));
        EXPECT_EQ(c.started == 1, PressTracking.dragActive);
        EndPressTracking(window_);
        EXPECT_FALSE(PressTracking.pressPending);
        // Ending a drag empties the handlers, so they are set again for the next case.
        DragHandlers = {CountMotion, CountEnd};
    }
}

TEST_F(PressTrackingTest, ADragCallsMotionThenEndOnce) {
    BeginPressTracking(window_, 10, 10, WM_LBUTTONDOWN);
    ASSERT_EQ(1, TrackPressMove(window_, 30, 10));
    EXPECT_EQ(0, TrackPressMove(window_, 40, 10));
    DragTimerTick(window_);
    // The move that starts the drag reports no motion; the two come from the later move and the
    // tick.
    EXPECT_EQ(2, gMotions);
    EndPressTracking(window_);
    EXPECT_EQ(1, gEnds);
    EXPECT_FALSE(PressTracking.dragActive);
    EXPECT_EQ(nullptr, DragHandlers.end);
    EndPressTracking(window_);
    EXPECT_EQ(1, gEnds);
}

TEST_F(PressTrackingTest, AMoveInAnotherWindowForgetsThePress) {
    BeginPressTracking(window_, 10, 10, WM_LBUTTONDOWN);
    EXPECT_EQ(0, TrackPressMove(GetDesktopWindow(), 90, 90));
    EXPECT_FALSE(PressTracking.pressPending);
    // 80 pixels would easily start a drag, so 0 shows that the press is gone.
    EXPECT_EQ(0, TrackPressMove(window_, 90, 90));
}

TEST_F(PressTrackingTest, AnErrorBoxEndsADragWithoutItsEndCallback) {
    BeginPressTracking(window_, 10, 10, WM_LBUTTONDOWN);
    ASSERT_EQ(1, TrackPressMove(window_, 30, 10));
    ShowErrorMessage(L"Something failed");
    EXPECT_FALSE(PressTracking.dragActive);
    EXPECT_FALSE(PressTracking.pressPending);
    DragTimerTick(window_);
    EXPECT_EQ(0, gMotions);
    EXPECT_EQ(0, gEnds);
    EXPECT_EQ(1u, gBoxes.size());
}

// A view's drag that lost its button release (an error box, a release in
// another window) must not live on: whatever ends the press clears the score
// view's drag flags and the page view's stave handle, or the next plain move
// would still drag.
TEST_F(PressTrackingTest, WhateverEndsAPressClearsTheViewsDragModes) {
    const struct {
        const char* name;
        void (*end)(HWND window);
    } cases[] = {
        {"a release",    [](HWND window) { EndPressTracking(window); }      },
        {"a cancel",     [](HWND) { CancelPressTracking(); }                },
        {"an error box", [](HWND) { ShowErrorMessage(L"Something failed"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginPressTracking(window_, 10, 10, WM_LBUTTONDOWN);
        // Set directly, with the press still pending, so the clearing must not depend on a drag
        // having started.
        EditorDragFlags[0] = EditorDragFlags[1] = EditorDragFlags[2] = true;
        StaveDragMode = 3;
        c.end(window_);
        EXPECT_FALSE(EditorDragFlags[0] || EditorDragFlags[1] || EditorDragFlags[2]);
        EXPECT_EQ(-1, StaveDragMode);
    }
}

}  // namespace
