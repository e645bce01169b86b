// Hover tracking in the real score window: pointer moves over the engraved
// full sample page hover its objects and make their rows current; nothing is
// hovered while the page image is the waiting image.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../testscores.h"
#include "../shared/scorewindowtesting.h"
#include "../views/viewstesting.h"
#include "app/documentwindows.h"
#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/viewconnect.h"
#include "app/windowclasses.h"
#include "apptesting.h"
#include "editing/editstate.h"
#include "editing/standins.h"
#include "pages/pagedata.h"
#include "render/drawingresources.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/placement.h"
#include "score/streams.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

namespace {

using viewstesting::ClientPointOf;

using namespace apptesting;

class ScoreHover : public scorewindowtesting::ScoreWindowTest {
protected:
    void SetUp() override {
        ScoreWindowTest::SetUp();
        if (HasFatalFailure()) return;
        BuildFullPage(score_);
        ShowScore();
        ASSERT_GT(ObjectHitBoxCount, 100);
        // The page was read: every drawn object has its place on the page.
        MainScore.entryCount = ObjectHitBoxCount;
        for (int i = 0; i < ObjectHitBoxCount; i++) {
            const ObjectHitBox& b = ObjectHitBoxes[i];
            MainScore.entries[i] = {b.x0, b.x1, b.y0, b.y1};
        }
        strcpy(PageImageSpriteName, "scanned");
        CurrentRow = -1;
        SetFocus(ScoreViewWindow);
    }
    static void MoveTo(POINT p) { SendMessageW(ScoreViewWindow, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y)); }
    // A box on the page (not a row start left of it) whose middle lies in no other box.
    static int LoneBox(int from) {
        for (int i = from; i < ObjectHitBoxCount; i++) {
            const ObjectHitBox& b = ObjectHitBoxes[i];
            int cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
            bool alone = b.staff != 0 && b.row >= 0 && b.x0 >= 0 && b.y0 >= 0;
            for (int j = 0; j < ObjectHitBoxCount && alone; j++) {
                const ObjectHitBox& o = ObjectHitBoxes[j];
                alone = j == i || !(o.x0 <= cx && cx <= o.x1 && o.y0 <= cy && cy <= o.y1);
            }
            if (alone) return i;
        }
        return -1;
    }
    static bool InOtherBox(int box, int vx, int vy) {
        for (int j = 0; j < ObjectHitBoxCount; j++) {
            const ObjectHitBox& o = ObjectHitBoxes[j];
            if (j != box && o.x0 <= vx && vx <= o.x1 && o.y0 <= vy && vy <= o.y1) return true;
        }
        return false;
    }
};

TEST_F(ScoreHover, PointerMovesHoverTheObjectsAndTheirRows) {
    int previousRow = -1;
    for (int from : {0, ObjectHitBoxCount / 2, ObjectHitBoxCount - 40}) {
        int box = LoneBox(from);
        ASSERT_GE(box, 0);
        SCOPED_TRACE(box);
        const ObjectHitBox& b = ObjectHitBoxes[box];
        POINT p = ClientPointOf((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
        ASSERT_GE(p.x, 0) << "zoom " << ViewZoomState.scoreZoom;
        ASSERT_GE(p.y, 0) << "zoom " << ViewZoomState.scoreZoom;
        MoveTo(p);
        EXPECT_EQ(box, HoverBox);
        EXPECT_EQ(b.row, CurrentRow) << "the object's row becomes current";
        EXPECT_EQ(b.x0, HoverRect.x0);
        EXPECT_NE(previousRow, CurrentRow);
        previousRow = CurrentRow;
    }
    // The painted page's rows end where the read page's entries put them:
    // the point is found right of the last row's boxes themselves.
    const int lastRow = StaffRowExtents.count - 1;
    const StaffRowExtent& last = StaffRowExtents.rows[lastRow];
    int right = last.right;
    for (int i = 0; i < ObjectHitBoxCount; i++)
        if (ObjectHitBoxes[i].row == lastRow) right = std::max(right, int(ObjectHitBoxes[i].x1));
    MoveTo(ClientPointOf(right + 40, last.middle));
    EXPECT_EQ(-1, HoverBox) << "right of every object";
}

// The pointer over a drawn notehead hovers its chord: the hover maps the
// pointer as the painter maps the page (pixel = view units x zoom - scroll).
TEST_F(ScoreHover, ANoteheadIsHoveredWhereItIsDrawn) {
    InvalidateRect(ScoreViewWindow, nullptr, FALSE);
    UpdateWindow(ScoreViewWindow);
    const double z = ViewZoomState.scoreZoom;
    RECT client{};
    GetClientRect(ScoreViewWindow, &client);
    HDC dc = GetDC(ScoreViewWindow);
    int tried = 0;
    for (int from = 0; tried < 3 && from < ObjectHitBoxCount; from++) {
        const int box = LoneBox(from);
        if (box < 0) break;
        from = box;
        const ObjectHitBox& b = ObjectHitBoxes[box];
        const uint8_t* token = ScoreStreams.block[b.staff] + b.offset;
        if ((token[0] & 7) != 4) continue;
        // The darkest pixel of the chord's box as painted: a notehead or its stem.
        const int left = int(b.x0 * z) - ScoreViewScroll.x, right = int(b.x1 * z) - ScoreViewScroll.x;
        const int top = int(b.y0 * z) - ScoreViewScroll.y, bottom = int(b.y1 * z) - ScoreViewScroll.y;
        if (left < 0 || top < 0 || right >= client.right || bottom >= client.bottom) continue;
        POINT ink{-1, -1};
        int darkest = 3 * 255;
        for (int y = top + 2; y < bottom - 2; y++)
            for (int x = left + 2; x < right - 2; x++) {
                if (InOtherBox(box, int((x + ScoreViewScroll.x) / z), int((y + ScoreViewScroll.y) / z)))
                    continue;
                const COLORREF c = GetPixel(dc, x, y);
                const int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
                if (sum < darkest) darkest = sum, ink = {x, y};
            }
        SCOPED_TRACE(box);
        ASSERT_LT(darkest, 3 * 100) << "the chord is drawn inside its box";
        MoveTo(ink);
        EXPECT_EQ(box, HoverBox);
        // Its mark is recoloured into the window around what was drawn.
        int marked = 0;
        for (int y = top - 2; y <= bottom + 2; y++)
            for (int x = left - 2; x <= right + 2; x++) marked += GetPixel(dc, x, y) == ColourTable[15];
        EXPECT_GT(marked, 10) << "the box's mark where the chord is drawn";
        tried++;
    }
    ReleaseDC(ScoreViewWindow, dc);
    EXPECT_EQ(3, tried);
}

// With the program's connections made, the editor learns what the hover found:
// the box of the cursor object under the pointer becomes its cursor box.
TEST_F(ScoreHover, TheEditorGetsTheCursorObjectsBox) {
    ConnectViewsToShell();
    ResetEditState();
    const int box = LoneBox(0);
    ASSERT_GE(box, 0);
    const ObjectHitBox& b = ObjectHitBoxes[box];
    EditState.CurrentObject = box;
    MoveTo(ClientPointOf((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2));
    const EditBox cursor = EditState.CursorBox;
    ResetEditState();
    SetViewHooks(ViewHooks());
    SetEngraverEditHooks(EngraverEditHooks());
    EXPECT_EQ(box, HoverBox);
    EXPECT_EQ(b.x0, cursor.x0);
    EXPECT_EQ(b.x1, cursor.x1);
    EXPECT_EQ(b.y0, cursor.y0);
    EXPECT_EQ(b.y1, cursor.y1);
}

TEST_F(ScoreHover, NothingIsHoveredWhileThePageLoads) {
    int box = LoneBox(0);
    ASSERT_GE(box, 0);
    const ObjectHitBox& b = ObjectHitBoxes[box];
    POINT p = ClientPointOf((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
    ASSERT_GE(p.x, 0);
    strcpy(PageImageSpriteName, kWaitingImageSpriteName);
    MoveTo(p);
    EXPECT_EQ(-1, HoverBox);
    strcpy(PageImageSpriteName, "scanned");
    MoveTo(POINT{p.x + 1, p.y});
    EXPECT_EQ(box, HoverBox) << "the loaded page";
}

}  // namespace
