// viewstesting.h: the score window's state for one test of the views: a plain
// document window with a strip and a score view in the window slots, the
// view hooks, zoom, strip, row tables and hit boxes as a fresh program has
// them, all restored at the end.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

namespace viewstesting {

// The client pixel of the view point (vx, vy), found through the hover's own
// mapping of the pointer.
inline POINT ClientPointOf(int vx, int vy) {
    POINT client{-1, -1};
    for (int x = 0; x < 10000 && client.x < 0; x++)
        if (PointerInViewUnits(x, 0).x >= vx) client.x = x;
    for (int y = 0; y < 10000 && client.y < 0; y++)
        if (PointerInViewUnits(0, y).y >= vy) client.y = y;
    return client;
}

inline HWND MakeWindow(HWND parent, int x, int y, int width, int height) {
    DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
    return CreateWindowExW(0, L"STATIC", L"", style, x, y, width, height, parent, nullptr, nullptr, nullptr);
}

// A score document of 800 x 600 client pixels with its strip and view.
class ScoreWindowFixture : public testing::Test {
protected:
    void SetUp() override {
        ViewZoomState = ViewZoomRecord();
        ImageStripSize = kImageStripOff;
        TallestPageHeight = -1;
        CurrentRow = -1;
        HoverBox = -1;
        ObjectHitBoxCount = 0;
        StaffRowExtents.count = 0;
        RowRecordCount = 0;
        ScoreWindowMetrics = ScoreWindowMetricsRecord();
        ResetPageLayout(MainPageLayout);
        strcpy(PageImageSpriteName, "scanned");
        SetViewHooks(ViewHooks());
        RECT frame{0, 0, 800, 600};
        AdjustWindowRect(&frame, WS_POPUP, FALSE);
        OutputChildWindow = MakeWindow(nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top);
        ImageStripWindow = MakeWindow(OutputChildWindow, -1, 26, 801, 100);
        ScoreViewWindow = MakeWindow(OutputChildWindow, -1, 126, 801, 474);
    }
    void TearDown() override {
        DestroyWindow(OutputChildWindow);
        OutputChildWindow = ScoreViewWindow = AbsentSlot(1);
        ImageStripWindow = nullptr;
        SetViewHooks(ViewHooks());
        ViewZoomState = ViewZoomRecord();
        ImageStripSize = kImageStripOff;
        ObjectHitBoxCount = 0;
        StaffRowExtents.count = 0;
        RowRecordCount = 0;
        CurrentRow = -1;
        HoverBox = -1;
        ScoreWindowMetrics = ScoreWindowMetricsRecord();
        ResetPageLayout(MainPageLayout);
        LastMouseRecord = {};
    }
};

}  // namespace viewstesting
