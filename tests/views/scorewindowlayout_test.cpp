// The score window's metrics and extent, the unforced update's quiet times,
// the Detail window's anchor, the waiting page and the deferred page
// switch driven by a hand-held clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pages/currentpages.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/timers.h"
#include "views/readingqueue.h"
#include "views/standins.h"
#include "viewstesting.h"

namespace {

using viewstesting::ClientPointOf;
using viewstesting::MakeWindow;
using viewstesting::ScoreWindowFixture;

// Lays out a score page of 2000 by 3000 units with a typical stave size of 80. At a zoom of 1 this
// gives 0.3 pixels a unit, the factor behind the expected sizes below. The stave size and the
// resolution belong to the global score, so they are saved and put back around each test.
class ScoreWindowLayout : public ScoreWindowFixture {
protected:
    void SetUp() override {
        ScoreWindowFixture::SetUp();
        savedSize_ = MainScore.typicalStaveSize;
        savedResolution_ = MainScore.resolution;
        MainScore.typicalStaveSize = 80;
        ScorePageWidth254 = 2000;
        ScorePageHeight254 = 3000;
    }
    void TearDown() override {
        MainScore.typicalStaveSize = savedSize_;
        MainScore.resolution = savedResolution_;
        ScoreWindowFixture::TearDown();
    }
    int ExtentHeight() { return ScoreViewScroll.document.bottom; }
    int32_t savedSize_ = 0, savedResolution_ = 0;
};

// The first layout after a reset stores its page height in TallestPageHeight, and the extent is
// the larger of that height and the page's own, plus 1. The heights here run 900, 600, 1200, so
// the extent runs 901, 901, 1201. Despite its name the stored value stays at 900 when the taller
// page comes.
TEST_F(ScoreWindowLayout, FirstExtentAfterAResetIsTheSmallestKept) {
    ViewZoomState.scoreZoom = 1.0;
    LayoutScoreWindow(false, false);
    int first = int(3000 * 0.3);
    EXPECT_EQ(first, ScoreWindowMetrics.pageHeightPixels);
    EXPECT_EQ(first, TallestPageHeight);
    EXPECT_EQ(first + 1, ExtentHeight());
    EXPECT_EQ(int(2000 * 0.3) + 104, ScoreViewScroll.document.right);

    ScorePageHeight254 = 2000;  // a shorter page keeps the extent
    LayoutScoreWindow(false, false);
    EXPECT_EQ(600, ScoreWindowMetrics.pageHeightPixels);
    EXPECT_EQ(first + 1, ExtentHeight());
    ScorePageHeight254 = 4000;  // a taller one gets its own
    LayoutScoreWindow(false, false);
    EXPECT_EQ(1201, ExtentHeight());
    EXPECT_EQ(first, TallestPageHeight) << "and does not become the kept height";

    // -1 marks the height as not yet set, so the next layout stores its own: 2000 units give 600
    // pixels and an extent of 601.
    TallestPageHeight = -1;
    ScorePageHeight254 = 2000;
    LayoutScoreWindow(false, false);
    EXPECT_EQ(601, ExtentHeight()) << "after a reset the new page sets it";
}

// With a stave on the page the scale follows from the resolution and the typical stave size: 300 /
// 254 x 80 is about 94.5 image pixels, and 2400 / 94.5 gives about 25.4. Without staves it falls
// back to 100. The score's own unit scale stays at 0.3 throughout, even for a stave size of 0,
// which would otherwise be a divisor.
TEST_F(ScoreWindowLayout, ImageScaleComesFromThePageStaves) {
    MainScore.resolution = 300;
    LayoutScoreWindow(false, true);
    EXPECT_DOUBLE_EQ(100.0, ScoreWindowMetrics.imageScaleX) << "one image pixel is one unit without staves";
    EXPECT_DOUBLE_EQ(100.0, ScoreWindowMetrics.imageScaleY);
    MainPageLayout.staveCount = 1;
    LayoutScoreWindow(false, true);
    EXPECT_DOUBLE_EQ(2400.0 / ((300 / 254.0) * 80), ScoreWindowMetrics.imageScaleX);
    EXPECT_DOUBLE_EQ(ScoreWindowMetrics.imageScaleX, ScoreWindowMetrics.imageScaleY);
    EXPECT_DOUBLE_EQ(0.3, ScoreWindowMetrics.scoreUnitScale);
    MainScore.typicalStaveSize = 0;
    LayoutScoreWindow(false, true);
    EXPECT_DOUBLE_EQ(0.3, ScoreWindowMetrics.scoreUnitScale) << "an unknown size counts as 80";
}

// Each case turns on one of the three reasons to wait and leaves the other two off, so each must
// hold the update back by itself.
TEST_F(ScoreWindowLayout, UnforcedUpdatesWaitForPerformanceModeAndDrags) {
    struct Case {
        const char* name;
        bool performance, drag, held;
    } cases[] = {
        {"Performance Mode", true,  false, false},
        {"a drag",           false, true,  false},
        {"a held button",    false, false, true },
    };
    // Static, because the hook lambdas capture nothing and can still name a variable of static
    // duration.
    static Case current;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = c;
        ViewHooks hooks;
        hooks.performanceMode = [] { return current.performance; };
        hooks.viewDragUnderway = [] { return current.drag; };
        hooks.buttonHeld = [] { return current.held; };
        SetViewHooks(hooks);
        // The 7 and the pointer at (5, 5) are marks that an update which runs would overwrite. If
        // they survive, the update returned early.
        ScoreViewEmpty = 7;
        LastScorePointer = {5, 5};
        UpdateScoreWindow(false, true);
        EXPECT_EQ(7, ScoreViewEmpty);
        EXPECT_EQ(5, LastScorePointer.x);
    }
    // With the default hooks and no pages the same call must go through, which shows that the
    // marks above can change at all.
    SetViewHooks(ViewHooks());
    int savedPages = ScorePages.pageCount;
    ScorePages.pageCount = 0;
    UpdateScoreWindow(false, true);
    EXPECT_EQ(1, ScoreViewEmpty) << "an idle program updates";
    EXPECT_EQ(-1, LastScorePointer.x) << "the pointer is elsewhere";
    ScorePages.pageCount = savedPages;
}

// The strip is centred on the middle of the row under the pointer, at 1.33 pixels a unit plus 29.
// For the second row that is 400 x 1.33 + 29 = 561 less half the strip's height. For the first it
// is 55.6 less that half, and the strip is held at 26 instead.
TEST_F(ScoreWindowLayout, TheStripFollowsTheRowButNeverAboveTheToolbar) {
    ScorePageSequence savedPages = ScorePages;
    PageListTable& list = PageList;
    int savedCount = list.count, savedStored = CurrentStoredPage;
    ScorePages.pageCount = ScorePages.currentPage = 1;
    list.count = 1;
    // The same id ties place 1 of the score, counted from 1, to record 0 of the page list, counted
    // from 0.
    list.records[0].pageId = ScorePagePlaces[1].pageId = 77;
    list.records[0].flags = 0;
    CurrentStoredPage = 0;
    ViewHooks hooks;
    hooks.moveOutputScan = [] { return true; };
    SetViewHooks(hooks);
    ImageStripSize = 110;
    LayoutScoreWindow(false, false);
    // Two rows far apart and one object, right of the page's rows.
    StaffRowExtents.count = 2;
    StaffRowExtents.rows[0] = {0, 600, 0, 20, 40, 0, 0};
    StaffRowExtents.rows[1] = {0, 600, 380, 400, 420, 1, 0};
    ObjectHitBoxes[0] = {900, 910, 0, 10, 1, 0, 0};
    ObjectHitBoxCount = 1;
    MainScore.entryCount = 1;
    int strip = ScoreStripHeightPixels();
    struct Case {
        const char* name;
        int vy, row, top;
    } cases[] = {
        {"a row near the top", 20,  0, 26                                  },
        {"a row further down", 400, 1, int(400 * 1.33 + 29.0 - strip / 2.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        POINT p = ClientPointOf(300, c.vy);
        // The case is only meaningful if the row is scrolled into view; a negative y would put the
        // pointer above the client area.
        ASSERT_GE(p.y, 0);
        LastMouseRecord = {p.x, p.y, ScoreViewWindow, 0};
        UpdateScoreWindow(false, true);
        EXPECT_EQ(c.row, CurrentRow);
        RECT box{};
        GetWindowRect(ImageStripWindow, &box);
        // A RECT is passed as two points, hence the count of 2. This turns screen coordinates into
        // those of the output window, in which the expected tops are given.
        MapWindowPoints(nullptr, OutputChildWindow, reinterpret_cast<POINT*>(&box), 2);
        EXPECT_EQ(c.top, box.top);
        EXPECT_EQ(strip, box.bottom - box.top);
    }
    // These globals are changed by this test alone, so the fixture does not restore them.
    MainScore.entryCount = 0;
    ScorePages = savedPages;
    list.count = savedCount;
    CurrentStoredPage = savedStored;
}

// The anchor has 1 added for the right side and 2 for the bottom, and x and y run from that corner
// of the client to the same corner of the window. They are therefore negative at the right and
// bottom: for the upper right, 880 - 900 = -20 and 60 - 50 = 10.
TEST(DetailPlacement, AnchorIsTheNearestCornerOfTheClient) {
    const RECT client{100, 50, 900, 650};
    struct Case {
        const char* name;
        RECT window;
        int anchor, x, y;
    } cases[] = {
        {"upper left",  {110, 60, 310, 260},  0, 10,  10 },
        {"upper right", {600, 60, 880, 260},  1, -20, 10 },
        {"lower left",  {110, 400, 310, 640}, 2, 10,  -10},
        {"lower right", {600, 400, 880, 640}, 3, -20, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetailPlacementRecord p = PlacementWithin(c.window, client);
        EXPECT_EQ(c.anchor, p.anchor);
        EXPECT_EQ(c.x, p.x);
        EXPECT_EQ(c.y, p.y);
    }
}

// A three-page score stepped through quickly, with a hand-held clock.
int32_t gNow = 0;
// Time moves only when a test changes gNow, so the pause before a page switch can be tested to the
// exact tick without waiting.
int32_t HandClock() { return gNow; }
// Each score page is listed with a reading-errors notice waiting; the
// notice's advice counts the pages loaded.
int gNoticesShown = 0;
// Rebuilds the three records from scratch, so it can be called again after a load to give any
// further load a notice to show. Places count from 1 and records from 0, hence p - 1.
void ArmReadingNotices() {
    PageList.count = 3;
    for (int p = 1; p <= 3; p++) {
        PageRecord& r = PageList.records[p - 1];
        r = PageRecord{};
        r.pageId = 800 + p;
        r.state = kPageStateMerged;
        r.removedMark = int16_t(p);
        r.flags = kPageManyErrors;
        ScorePagePlaces[p].pageId = 800 + p;
    }
}

// Connects the page-number code to the view's deferred switch through the startScorePageSwitch
// hook, and replaces the clock, the advice dialog and the message box so that nothing waits for a
// user. A load is seen only through the notice it shows, counted in gNoticesShown.
class ScorePageSteps : public ScoreWindowLayout {
protected:
    void SetUp() override {
        ScoreWindowLayout::SetUp();
        savedPages_ = ScorePages;
        ScorePages.pageCount = 3;
        ScorePages.currentPage = 1;
        gNow = 5000;
        SetViewClockForTesting(HandClock);
        CurrentPagesHooks hooks;
        hooks.startScorePageSwitch = StartScorePageSwitch;
        SetCurrentPagesHooks(hooks);
        ArmReadingNotices();
        gNoticesShown = 0;
        ReadingQueueHooks queue;
        queue.showAdviceDialog = [](int) { gNoticesShown++; };
        SetReadingQueueHooks(queue);
        // The listed pages have no image files: loading one tells the user.
        previousBox_ = SetMessageBoxHandler([](HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; });
        ScoreToolbarWindow = MakeWindow(OutputChildWindow, 0, 0, 800, 26);
        PageNumberFieldWindow = MakeWindow(ScoreToolbarWindow, 10, 0, 30, 20);
        PageCountFieldWindow = MakeWindow(ScoreToolbarWindow, 50, 0, 30, 20);
        ViewCalls.clear();
    }
    // The timer callback goes first, while the view window it is registered for still exists, so a
    // switch left pending by a test cannot fire in a later one. The hooks, the message box handler
    // and the clock are put back before the base fixture is torn down.
    void TearDown() override {
        RemoveTimerCallback(ScoreViewWindow, TimerCallbackTable.ownerKey, DeferredScorePageSwitch);
        ScorePageSwitchPending = 0;
        SetCurrentPagesHooks(CurrentPagesHooks());
        SetReadingQueueHooks(ReadingQueueHooks());
        SetMessageBoxHandler(previousBox_);
        PageList.count = 0;
        ClearScorePagePlaces();
        SetViewClockForTesting(nullptr);
        ScorePages = savedPages_;
        ScoreToolbarWindow = PageNumberFieldWindow = PageCountFieldWindow = nullptr;
        ViewCalls.clear();
        ScoreWindowLayout::TearDown();
    }
    // Text beyond 15 characters is cut off, which is ample for page numbers. An empty field gives
    // an empty string.
    static std::wstring Text(HWND field) {
        wchar_t text[16] = L"";
        GetWindowTextW(field, text, 16);
        return text;
    }
    ScorePageSequence savedPages_;
    MessageBoxHandler previousBox_ = nullptr;
};

// Every step starts the pause anew. The steps fall at 5000, 5007, 5014 and 5021; the check at 5028
// is 28 after the first but only 7 after the last, so nothing loads. At 5029, 8 after the last
// step, page 3 loads, and pages 2 and 3 of the earlier steps never do.
TEST_F(ScorePageSteps, QuickStepsLoadOnlyTheLastPageOnce) {
    for (int page : {2, 3, 2, 3}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(SetCurrentScorePage(false, page, false, true));
        EXPECT_EQ(std::to_wstring(page), Text(PageNumberFieldWindow)) << "each step shows its number at once";
        EXPECT_STREQ(kWaitingImageSpriteName, PageImageSpriteName);
        EXPECT_EQ(0, MainScore.entryCount);
        gNow += 7;
        DispatchTimerCallbacks(ScoreViewWindow);
        EXPECT_EQ(0, gNoticesShown) << "seven hundredths are not a pause";
        EXPECT_EQ(1, ScorePageSwitchPending);
    }
    EXPECT_EQ(L"3", Text(PageCountFieldWindow));
    gNow += 1;
    DispatchTimerCallbacks(ScoreViewWindow);
    EXPECT_EQ(1, gNoticesShown);
    EXPECT_EQ(3, ScorePages.currentPage);
    EXPECT_EQ(0, ScorePageSwitchPending);
    EXPECT_EQ(-1, CurrentRow);
    // New notices are set out so that a callback still registered would raise the count to 2 after
    // the long wait.
    ArmReadingNotices();
    gNow += 100;
    DispatchTimerCallbacks(ScoreViewWindow);
    EXPECT_EQ(1, gNoticesShown) << "the callback removed itself";
}

// Three pages are still in the sequence, yet the count field shows 0: on page 0 neither field
// takes its value from the sequence.
TEST_F(ScorePageSteps, PageZeroShowsNoNumbers) {
    ScorePages.currentPage = 0;
    ShowWaitingScorePage();
    EXPECT_EQ(L"--", Text(PageNumberFieldWindow));
    EXPECT_EQ(L"0", Text(PageCountFieldWindow));
}

}  // namespace
