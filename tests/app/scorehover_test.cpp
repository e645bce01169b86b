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
#include "app/windowclasses.h"
#include "apptesting.h"
#include "editing/standins.h"
#include "pages/pagedata.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "unicode/utils/viewwindows.h"
#include "unicode/utils/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"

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
};

TEST_F(ScoreHover, PointerMovesHoverTheObjectsAndTheirRows) {
    int previousRow = -1;
    for (int from : {0, ObjectHitBoxCount / 2, ObjectHitBoxCount - 40}) {
        int box = LoneBox(from);
        ASSERT_GE(box, 0);
        SCOPED_TRACE(box);
        const ObjectHitBox& b = ObjectHitBoxes[box];
        POINT p = ClientPointOf((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
        ASSERT_GE(p.x, 0);
        ASSERT_GE(p.y, 0);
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
