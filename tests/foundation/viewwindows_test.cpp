/*
 * Checks the helpers that work on the program's window handles: repainting, view extents, scroll
 * ranges, closing and activating documents, draw colour, playback images and floating windows. The
 * handles live in global slots, so a test puts a pane into a slot, calls the helper and then reads
 * back what Windows reports, such as the update region, scroll range or screen rectangle. A slot
 * may also hold a small number instead of a window, and many tests turn on how such markers are
 * treated. Calls out of the helpers are observed through hooks that count or return fixed values.
 * Because slots, scroll records and counters are shared globals, loops over a case table set them
 * again for each row.
 */
#include "foundation/viewwindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "foundation/dialogs.h"
#include "windowtest.h"

namespace {

using windowtest::FrameFixture;
using windowtest::PaintCount;
using windowtest::PumpMessages;
using windowtest::ScreenRect;

// Index 0 counts score openings, 1 scanned page and 2 handwriting. DocumentCase::hook uses the
// same numbering, so the two must change together.
int gHookCalls[3];
void CountScoreShow() { gHookCalls[0]++; }
void CountPageShow() { gHookCalls[1]++; }
void CountHandwritingShow() { gHookCalls[2]++; }

// Replaces the three document openers with counters, so a test can tell which opener ran without
// any document really being shown.
WindowHooks CountingHooks() {
    WindowHooks hooks;
    hooks.showScoreDocument = CountScoreShow;
    hooks.showScannedPageDocument = CountPageShow;
    hooks.showHandwritingDocument = CountHandwritingShow;
    return hooks;
}

// Passing FALSE leaves the pending region in place and sends no erase message, so looking at it
// does not disturb the test. With nothing pending, the rectangle comes back as all zeros.
RECT UpdateRect(HWND window) {
    RECT r = {};
    GetUpdateRect(window, &r, FALSE);
    return r;
}

// GetScrollInfo needs the size and the mask filled in beforehand, so a fresh structure is made for
// each query.
SCROLLINFO ScrollInfo() {
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    return info;
}

// Compares edge by edge so that a failure names the side that is off.
void ExpectRect(const RECT& expected, const RECT& actual) {
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    EXPECT_EQ(expected.right, actual.right);
    EXPECT_EQ(expected.bottom, actual.bottom);
}

class ViewWindows : public FrameFixture {
protected:
    // The counters are globals that outlive a test, so they go back to zero here; later tests
    // compare them with absolute totals.
    void SetUp() override {
        FrameFixture::SetUp();
        gHookCalls[0] = gHookCalls[1] = gHookCalls[2] = 0;
    }
};

// ---- Absent slots -----------------------------------------------------------

TEST_F(ViewWindows, HelpersGivenAnAbsentSlotDoNothing) {
    // With the counters installed, an opener reached through an absent slot shows up in the total
    // at the end.
    SetWindowHooks(CountingHooks());
    // This pane is a witness. InvalidateRect with a null window marks all windows for repainting,
    // so a helper that passed an absent slot on to Windows would leave an update region here.
    HWND live = Pane(MdiClientWindow, 0, 0, 100, 100);
    ValidateRect(live, nullptr);
    for (int value = 0; value <= kLargestAbsentSlot; value++) {
        SCOPED_TRACE(value);
        HWND absent = AbsentSlot(value);
        // The slots hold the same value that is passed in, so a helper that merely compares its
        // argument with the slots finds a match and still has to notice that there is no window.
        OutputChildWindow = ScoreViewWindow = ScannedChildWindow = ScannedPageWindow = absent;
        HandwritingChildWindow = HandwritingWindow = absent;
        // Distinctive numbers: if SetViewExtent below stored its size, the right edge would turn
        // from 11 into 500.
        ScoreViewScroll.document = {0, 0, 11, 22};

        InvalidateIfVisible(absent);
        RepaintWindow(absent);
        InvalidateViewArea(absent, 0, -10, 10, 0);
        SetViewExtent(absent, -500, 500);
        UpdateViewScrollBars(absent);
        // A closed document's own marker opens it (tested below); any other small value is nothing.
        if (value != kClosedScoreSlot && value != kClosedPageSlot && value != kClosedHandwritingSlot)
            ActivateDocumentWindow(absent);
        SetDocumentTitle(absent, L"title");
        CloseDocumentWindow(absent);

        ViewExtent extent = {};
        // A second flag bit and a width of 77 are set beforehand to show that GetWindowExtent
        // clears the visible bit and leaves these values alone.
        extent.flags = kViewExtentVisible | 1;
        extent.width = 77;
        GetWindowExtent(absent, &extent);
        EXPECT_EQ(1u, extent.flags);  // only the visible bit cleared
        EXPECT_EQ(77, extent.width);
        bool painting = false;
        EXPECT_EQ(nullptr, BeginViewPaint(&extent, &painting));
        EXPECT_FALSE(painting);

        EXPECT_EQ(absent, OutputChildWindow);  // close left the slots alone
        EXPECT_EQ(absent, ScannedPageWindow);
        EXPECT_EQ(11, ScoreViewScroll.document.right);
    }
    EXPECT_EQ(0, gHookCalls[0] + gHookCalls[1] + gHookCalls[2]);
    EXPECT_FALSE(GetUpdateRect(live, nullptr, FALSE));
}

// ---- Repainting --------------------------------------------------------------

std::atomic<DWORD> gMutexSeenFromOtherThread{0};

// Runs on a thread of its own because a Windows mutex can be taken again by the thread that owns
// it; from the painting thread the wait would succeed even while the mutex is held. The zero
// timeout turns "held by someone else" into WAIT_TIMEOUT at once.
DWORD WINAPI ProbeGdiMutex(void*) {
    DWORD result = WaitForSingleObject(GdiMutex(), 0);
    // An abandoned mutex also passes to the waiter, so both results need a release before the
    // thread ends.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(GdiMutex());
    gMutexSeenFromOtherThread = result;
    return 0;
}

// Stands in for the pane's own procedure and probes the mutex in the middle of WM_PAINT, then
// hands the message on so that painting and its count go ahead as usual.
LRESULT CALLBACK ProbingPaneProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_PAINT) {
        HANDLE probe = CreateThread(nullptr, 0, ProbeGdiMutex, nullptr, 0, nullptr);
        // The paint waits for the probe, so the stored result describes the mutex during painting
        // and not some moment after it.
        WaitForSingleObject(probe, 5000);
        CloseHandle(probe);
    }
    return windowtest::PaneProc(window, message, wp, lp);
}

TEST_F(ViewWindows, RepaintWindowPaintsAtOnceWhileHoldingTheDrawingMutex) {
    HWND pane = Pane(MdiClientWindow, 0, 0, 120, 80);
    // Lets the paint caused by creating the pane finish first. The probing procedure goes in
    // afterwards, so creation paints do not run the probe and the count starts from a settled
    // value.
    PumpMessages();
    SetWindowLongPtrW(pane, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProbingPaneProc));
    int before = PaintCount(pane);

    RepaintWindow(pane);

    EXPECT_EQ(before + 1, PaintCount(pane));  // painted before returning, no message loop needed
    // The variable starts at 0, which equals WAIT_OBJECT_0, so this also fails if the probe never
    // ran.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), gMutexSeenFromOtherThread.load());
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(GdiMutex(), 0));  // released again
    ReleaseMutex(GdiMutex());
}

TEST_F(ViewWindows, HiddenWindowsAreNeitherInvalidatedNorPainted) {
    HWND pane = Pane(MdiClientWindow, 0, 0, 120, 80);
    // Creation paints are flushed before hiding, so the count and the update region read below can
    // change only through the two calls under test.
    PumpMessages();
    ShowWindow(pane, SW_HIDE);
    int before = PaintCount(pane);
    InvalidateIfVisible(pane);
    RepaintWindow(pane);
    EXPECT_EQ(before, PaintCount(pane));
    EXPECT_FALSE(GetUpdateRect(pane, nullptr, FALSE));
}

struct AreaCase {
    const char* name;
    // Points at the global slot, so a row decides which of the program's windows the plain pane
    // poses as.
    HWND* slot;
    int scrollX, scrollY;  // of the view the window belongs to
    bool hideTopBar;
    RECT expected;  // for the view rectangle left 10, bottom -100, right 50, top -60
};

TEST_F(ViewWindows, InvalidateViewAreaMapsViewRectanglesPerWindow) {
    // View y runs upwards with negative values below the top, so top -60 becomes client y 60. The
    // page view row works out as left 10 + 1 - 4 = 7 and top 60 - 26 - 3 = 31, with 26 for its
    // bar. The handwriting rows set a scroll of 9 that must not appear in the result: with the
    // bar, the top is 60 - 26 = 34.
    const AreaCase cases[] = {
        {"page list: one pixel right",             &PageListWindow,    0, 0, false, {11, 60, 51, 100}},
        {"image strip: score's horizontal scroll", &ImageStripWindow,  5, 0, false, {6, 60, 46, 100} },
        {"page view: its scroll and bar",          &ScannedPageWindow, 4, 3, false, {7, 31, 47, 71}  },
        {"handwriting with its top bar",           &HandwritingWindow, 9, 9, false, {11, 34, 51, 74} },
        {"handwriting without its top bar",        &HandwritingWindow, 9, 9, true,  {11, 60, 51, 100}},
        {"any other window: as given",             &ToolbarWindow,     0, 0, false, {10, 60, 50, 100}},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND pane = Pane(MdiClientWindow, 0, 0, 300, 300);
        *c.slot = pane;
        // All three scroll records get the row's values, so the expected rectangle shows whether a
        // window applies both offsets, the horizontal one alone or none.
        ScoreViewScroll.x = PageViewScroll.x = HandwritingViewScroll.x = c.scrollX;
        ScoreViewScroll.y = PageViewScroll.y = HandwritingViewScroll.y = c.scrollY;
        HandwritingTopBarHidden = c.hideTopBar;
        // The pump and the validation empty the update region, so what is read after the call
        // comes from InvalidateViewArea alone.
        PumpMessages();
        ValidateRect(pane, nullptr);

        InvalidateViewArea(pane, 10, -100, 50, -60);

        ExpectRect(c.expected, UpdateRect(pane));
        DestroyWindow(pane);
        *c.slot = nullptr;
    }
}

TEST_F(ViewWindows, InvalidateViewAreaInvalidatesTheWholeScoreView) {
    ScoreViewWindow = Pane(MdiClientWindow, 0, 0, 300, 200);
    PumpMessages();
    ValidateRect(ScoreViewWindow, nullptr);
    // The rectangle asked for is 2 by 2 units, yet the full 300 by 200 client area must become
    // pending: the score view ignores the coordinates.
    InvalidateViewArea(ScoreViewWindow, 10, -20, 12, -18);
    ExpectRect({0, 0, 300, 200}, UpdateRect(ScoreViewWindow));
}

// ---- Extents -----------------------------------------------------------------

int StripHeight40() { return 40; }

struct ExtentCase {
    const char* name;
    HWND* slot;
    bool hideTopBar;
    // Expected ViewExtent values. The vertical scroll is stored negated, so a scroll record with y
    // 8 is expected here as -8.
    int originX, originY, width, header, scrollX, scrollY;
};

TEST_F(ViewWindows, GetWindowExtentPlacesTheDrawingPerWindow) {
    WindowHooks hooks;
    // The score view's header depends on this hook: 67 is the 40 returned here plus 27.
    hooks.imageStripHeightPixels = StripHeight40;
    SetWindowHooks(hooks);
    // The six offsets all differ, so a row that picked up another document's scroll would fail.
    // The image strip, for instance, must report 7 from the score horizontally and 0 vertically.
    ScoreViewScroll.x = 7;
    ScoreViewScroll.y = 8;
    PageViewScroll.x = 4;
    PageViewScroll.y = 3;
    HandwritingViewScroll.x = 5;
    HandwritingViewScroll.y = 6;
    // Every window is 200 x 150.
    const ExtentCase cases[] = {
        {"score view: strip and header",           &ScoreViewWindow,   false, 1, -150 + 67, 201, 67, 7, -8},
        {"image strip: score's horizontal scroll", &ImageStripWindow,  false, 1, -150,      201, 0,  7, 0 },
        {"page list",                              &PageListWindow,    false, 1, -150,      201, 0,  0, 0 },
        {"page view: bar and scroll",              &ScannedPageWindow, false, 1, -150 + 26, 201, 26, 4, -3},
        {"handwriting with its bar",               &HandwritingWindow, false, 1, -150 + 26, 201, 26, 5, -6},
        {"handwriting without its bar",            &HandwritingWindow, true,  1, -150,      201, 0,  5, -6},
        {"any other window",                       &ToolbarWindow,     false, 0, -150,      200, 0,  0, 0 },
    };
    // The origin follows from the size: originY is minus the height plus the header, so the score
    // view gives -150 + 67 = -83. Windows with originX 1 also report a width one larger, 201
    // instead of 200.
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND pane = Pane(MdiClientWindow, 0, 0, 200, 150);
        *c.slot = pane;
        HandwritingTopBarHidden = c.hideTopBar;
        ViewExtent e = {};
        GetWindowExtent(pane, &e);
        EXPECT_EQ(pane, e.window);
        // Compared as a whole, not masked, so no other flag may be set for a visible pane.
        EXPECT_EQ(kViewExtentVisible, e.flags);
        EXPECT_EQ(c.originX, e.originX);
        EXPECT_EQ(c.originY, e.originY);
        EXPECT_EQ(c.width, e.width);
        EXPECT_EQ(c.header, e.header);
        EXPECT_EQ(c.scrollX, e.scrollX);
        EXPECT_EQ(c.scrollY, e.scrollY);
        DestroyWindow(pane);
        *c.slot = nullptr;
    }
}

TEST_F(ViewWindows, RefreshViewExtentAddsTheDocumentSize) {
    HandwritingWindow = Pane(MdiClientWindow, 0, 0, 200, 150);
    // The window is hidden while the flag passed in says visible, so the refresh has to look at
    // the window again and clear it.
    ShowWindow(HandwritingWindow, SW_HIDE);
    HandwritingViewScroll = {
        {0, 0, 640, 900},
        5, 6, 0, 0
    };
    ViewExtent e = {};
    // The refresh starts from the window already stored in the extent, so the caller must fill it
    // in.
    e.window = HandwritingWindow;
    e.flags = kViewExtentVisible;
    RefreshViewExtent(&e);
    EXPECT_EQ(0u, e.flags & kViewExtentVisible);
    EXPECT_EQ(640, e.documentWidth);
    // Heights are negative because view y points up: a document rectangle with bottom 900 gives
    // -900.
    EXPECT_EQ(-900, e.documentHeight);
    EXPECT_EQ(0, e.scrollX);  // the handwriting offsets stay out of a refresh
    EXPECT_EQ(0, e.scrollY);
}

TEST_F(ViewWindows, BeginViewPaintMakesTheViewTheCurrentDrawingContext) {
    ScannedPageWindow = Pane(MdiClientWindow, 0, 0, 210, 160);
    ViewExtent e = {};
    // Nothing but the window is filled in. The header of 26 checked below shows that
    // BeginViewPaint works out the rest of the extent itself.
    e.window = ScannedPageWindow;
    bool painting = false;
    HDC dc = BeginViewPaint(&e, &painting);
    ASSERT_TRUE(dc);
    // Drawing code reads the global context and rectangle, so both have to match the view once the
    // call returns.
    EXPECT_EQ(dc, CurrentDrawDC);
    EXPECT_TRUE(painting);
    ExpectRect({0, 0, 210, 160}, CurrentDrawRect);
    EXPECT_EQ(26, e.header);
    // The context is given back to its window, and the global is cleared so that later drawing
    // cannot pick up a released handle.
    ReleaseDC(ScannedPageWindow, dc);
    CurrentDrawDC = nullptr;
}

// ---- Scroll ranges -----------------------------------------------------------

struct ScrollCase {
    // The start values are the scroll position before the call; y, maxY, x and maxX are what the
    // scroll record must hold afterwards.
    const char* name;
    int documentWidth, documentHeight;
    int startX, startY;
    int verticalMax, horizontalMax;
    int y, maxY, x, maxX;
};

TEST_F(ViewWindows, ScrollRangesFollowTheDocumentAndPositionsAreLimited) {
    // A 400 x 280 score view; a marker child shows how far the contents moved.
    const ScrollCase cases[] = {
        {"taller document, no horizontal bar",     100, 300, 0,   50, 300, 116, 20, 20, 0,   0  },
        {"taller and wider document",              500, 300, 0,   50, 316, 516, 20, 20, 0,   100},
        {"document fits",                          300, 200, 30,  10, 200, 300, 0,  0,  0,   0  },
        {"wider document, scrolled too far right", 900, 100, 800, 0,  116, 900, 0,  0,  500, 500},
    };
    // A limit is the document size less the window size, never below zero: 300 - 280 = 20
    // vertically, 900 - 400 = 500 horizontally. A range gains 16 when the document overflows in
    // the other direction, so 500 by 300 gives 516 and 316, while 900 by 100 gives 900 and 116.
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreViewWindow = Pane(MdiClientWindow, 0, 0, 400, 280);
        HWND marker = Pane(ScoreViewWindow, 100, 100, 10, 10);
        // Clears the document size and limits left by the previous row before the new starting
        // position is set.
        ScoreViewScroll = {};
        ScoreViewScroll.x = c.startX;
        ScoreViewScroll.y = c.startY;

        // The height comes first and is negative, the width second.
        SetViewExtent(ScoreViewWindow, -c.documentHeight, c.documentWidth);

        SCROLLINFO v = ScrollInfo(), h = ScrollInfo();
        GetScrollInfo(ScoreViewWindow, SB_VERT, &v);
        GetScrollInfo(ScoreViewWindow, SB_HORZ, &h);
        // The page is the window's size (the system caps it at the range).
        EXPECT_EQ(c.verticalMax, v.nMax);
        // With a maximum of 300 the page is the full 280, but with a maximum of 200 the system
        // cuts it to 201, the number of positions from 0 to 200.
        EXPECT_EQ(std::min(280u, static_cast<UINT>(c.verticalMax) + 1), v.nPage);
        EXPECT_EQ(c.horizontalMax, h.nMax);
        EXPECT_EQ(std::min(400u, static_cast<UINT>(c.horizontalMax) + 1), h.nPage);
        EXPECT_EQ(c.y, ScoreViewScroll.y);
        EXPECT_EQ(c.maxY, ScoreViewScroll.maxY);
        EXPECT_EQ(c.x, ScoreViewScroll.x);
        EXPECT_EQ(c.maxX, ScoreViewScroll.maxX);
        // The window was scrolled by the amount each position was reduced.
        POINT p = {0, 0};
        // Maps the marker's own corner into the view's coordinates. In the last row x falls from
        // 800 to 500, so the contents move 300 to the right and the marker ends up at 400.
        MapWindowPoints(marker, ScoreViewWindow, &p, 1);
        EXPECT_EQ(100 + (c.startX - c.x), p.x);
        EXPECT_EQ(100 + (c.startY - c.y), p.y);
        // The marker is a child of the view, so this destroys it too.
        DestroyWindow(ScoreViewWindow);
    }
}

TEST_F(ViewWindows, OnlyThePageAndScoreViewsGetScrollRanges) {
    HandwritingWindow = Pane(MdiClientWindow, 0, 0, 200, 100);
    HandwritingViewScroll.y = 50;
    SetViewExtent(HandwritingWindow, -1000, 1000);
    // The size is still recorded, with -1000 turned into a bottom of 1000; what handwriting does
    // not get is the range.
    EXPECT_EQ(1000, HandwritingViewScroll.document.bottom);
    EXPECT_EQ(50, HandwritingViewScroll.y);
    SCROLLINFO v = ScrollInfo();
    // Accepts either outcome for a window without a range: the query fails, or it succeeds with a
    // maximum of zero.
    EXPECT_FALSE(GetScrollInfo(HandwritingWindow, SB_VERT, &v) && v.nMax > 0);
}

// ---- Document windows --------------------------------------------------------

struct DocumentCase {
    const char* name;
    HWND* child;
    HWND* view;
    HWND* strip;
    // The small number that the child and view slots hold once this document is closed.
    int closedValue;
    // Index into gHookCalls for the opener of this document.
    int hook;
};

// The rows hold addresses of the global slots, so writing through them changes what the helpers
// see. One test also tells rows apart by their address in this array.
const DocumentCase kDocuments[] = {
    {"score",        &OutputChildWindow,      &ScoreViewWindow,   &ScoreToolbarWindow,       1, 0},
    {"scanned page", &ScannedChildWindow,     &ScannedPageWindow, &PageToolbarWindow,        2, 1},
    {"handwriting",  &HandwritingChildWindow, &HandwritingWindow, &HandwritingToolbarWindow, 4, 2},
};

TEST_F(ViewWindows, ClosingADocumentDestroysItAndResetsItsSlots) {
    for (const DocumentCase& c : kDocuments) {
        SCOPED_TRACE(c.name);
        HWND document = Document(L"doc");
        ASSERT_TRUE(document);
        *c.child = document;
        *c.view = Pane(document, 0, 26, 200, 100);
        *c.strip = Pane(document, 0, 0, 200, 26);
        // The image strip belongs to the score document, so it is made a child there and must be
        // gone from its slot after the close.
        ImageStripWindow = c.closedValue == 1 ? Pane(document, 0, 0, 10, 10) : nullptr;
        HWND floating[] = {TopLevel(0, 0, 50, 50), TopLevel(0, 0, 50, 50), TopLevel(0, 0, 50, 50)};
        DetailWindow = floating[0];
        RhythmErrorWindow = floating[1];
        KeypadWindow = floating[2];

        // The view is passed, not the MDI child; the helper has to find the enclosing document
        // from it.
        CloseDocumentWindow(*c.view);

        EXPECT_FALSE(IsWindow(document));
        // The child and view slots go back to the closed marker and not to null, because a later
        // activation uses the marker to know which document to open. The toolbar slot has no such
        // use and becomes null.
        EXPECT_EQ(AbsentSlot(c.closedValue), *c.child);
        EXPECT_EQ(AbsentSlot(c.closedValue), *c.view);
        EXPECT_EQ(nullptr, *c.strip);
        bool score = c.closedValue == 1;
        // Only the score document takes the floating windows with it.
        for (HWND w : floating) EXPECT_EQ(!score, IsWindow(w) != FALSE);
        EXPECT_EQ(score, DetailWindow == nullptr && RhythmErrorWindow == nullptr && KeypadWindow == nullptr);
        if (score) {
            EXPECT_EQ(nullptr, ImageStripWindow);
        }
        // After the page and handwriting rows the floating windows are still alive and have to be
        // removed here; after the score row the loop finds nothing to do.
        for (HWND w : floating)
            if (IsWindow(w)) DestroyWindow(w);
        DetailWindow = RhythmErrorWindow = KeypadWindow = nullptr;
    }
}

// A document window that forgets its own slots while it is destroyed, as the
// program's score and handwriting documents do.
const DocumentCase* gForgetting = nullptr;
// The procedure the document had before it was replaced. Messages must still reach it, or the MDI
// child would not be handled properly.
WNDPROC gDocumentProc = nullptr;

// Rewrites the slots during WM_DESTROY, while CloseDocumentWindow is still running. A close that
// looked at the slots again afterwards to decide which document it was dealing with would no
// longer find its window there.
LRESULT CALLBACK ForgetsItsSlotsWhenDestroyed(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY && gForgetting) {
        *gForgetting->child = *gForgetting->view = AbsentSlot(gForgetting->closedValue);
        *gForgetting->strip = nullptr;
    }
    return CallWindowProcW(gDocumentProc, window, message, wParam, lParam);
}

TEST_F(ViewWindows, ClosingOneDocumentLeavesTheOtherOpenDocumentsSlots) {
    for (const DocumentCase& closing : kDocuments) {
        SCOPED_TRACE(closing.name);
        // Keeps the handles apart from the slots, so that a slot changed by mistake can be noticed
        // and the windows can still be destroyed.
        HWND documents[3], views[3];
        for (int i = 0; i < 3; i++) {
            const DocumentCase& c = kDocuments[i];
            documents[i] = *c.child = Document(L"doc");
            views[i] = *c.view = Pane(documents[i], 0, 26, 200, 100);
            *c.strip = Pane(documents[i], 0, 0, 200, 26);
        }
        // Copied before the close, because the slot will hold a marker by the time the window is
        // checked.
        HWND document = *closing.child;
        // Set just for the duration of the close. With null, the replaced procedure passes
        // messages on and leaves the slots alone.
        gForgetting = &closing;
        gDocumentProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            document, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ForgetsItsSlotsWhenDestroyed)));

        CloseDocumentWindow(*closing.view);
        gForgetting = nullptr;

        EXPECT_FALSE(IsWindow(document));
        EXPECT_EQ(AbsentSlot(closing.closedValue), *closing.view);
        for (int i = 0; i < 3; i++) {
            const DocumentCase& c = kDocuments[i];
            // Compares addresses, which works because both references point into kDocuments.
            if (&c == &closing) continue;
            SCOPED_TRACE(c.name);
            EXPECT_EQ(documents[i], *c.child) << "another document's slots are kept";
            EXPECT_EQ(views[i], *c.view);
            EXPECT_TRUE(IsWindow(documents[i]));
            // Destroys the remaining documents directly through the MDI client, so the clean-up
            // does not depend on the helper under test.
            SendMessageW(MdiClientWindow, WM_MDIDESTROY, reinterpret_cast<WPARAM>(documents[i]), 0);
            *c.child = *c.view = AbsentSlot(c.closedValue);
            *c.strip = nullptr;
        }
        DetailWindow = RhythmErrorWindow = KeypadWindow = nullptr;
    }
}

TEST_F(ViewWindows, ClosingAnythingButAViewIsIgnored) {
    HWND document = Document(L"doc");
    OutputChildWindow = document;
    ScoreViewWindow = Pane(document, 0, 0, 100, 100);
    CloseDocumentWindow(document);  // the child itself is not a view
    // A window that is in neither a view slot nor a document is ignored as well.
    CloseDocumentWindow(MdiClientWindow);
    EXPECT_TRUE(IsWindow(document));
    EXPECT_EQ(document, OutputChildWindow);
}

TEST_F(ViewWindows, ActivatingAViewOrItsDocumentShowsThatDocument) {
    SetWindowHooks(CountingHooks());
    for (const DocumentCase& c : kDocuments) {
        SCOPED_TRACE(c.name);
        HWND document = Document(L"doc");
        *c.child = document;
        *c.view = Pane(document, 0, 0, 100, 100);
        // The view and its child must lead to the same opener, so two activations raise this count
        // by two.
        int before = gHookCalls[c.hook];
        ActivateDocumentWindow(*c.view);
        ActivateDocumentWindow(*c.child);
        EXPECT_EQ(before + 2, gHookCalls[c.hook]);
    }
    // Exact totals show that no row also called another document's opener.
    EXPECT_EQ(2, gHookCalls[0]);
    EXPECT_EQ(2, gHookCalls[1]);
    EXPECT_EQ(2, gHookCalls[2]);

    // A window that belongs to no document goes through no opener; activating it simply makes it
    // visible.
    HWND other = Pane(MdiClientWindow, 0, 0, 50, 50);
    ShowWindow(other, SW_HIDE);
    ActivateDocumentWindow(other);
    EXPECT_TRUE(IsWindowVisible(other));
}

// The score, page and handwriting windows are opened by activating their view
// while the slots still hold the closed document's marker: the marker must
// reach the document's opener, and only that one.
TEST_F(ViewWindows, ActivatingAClosedDocumentsSlotOpensThatDocument) {
    SetWindowHooks(CountingHooks());
    for (const DocumentCase& c : kDocuments) {
        SCOPED_TRACE(c.name);
        // All three documents are closed at once and restored for each row, so the value passed in
        // is the one thing that tells the openers apart. View and child hold the same marker,
        // hence two calls per row.
        OutputChildWindow = ScoreViewWindow = AbsentSlot(kClosedScoreSlot);
        ScannedChildWindow = ScannedPageWindow = AbsentSlot(kClosedPageSlot);
        HandwritingChildWindow = HandwritingWindow = AbsentSlot(kClosedHandwritingSlot);
        int before[3] = {gHookCalls[0], gHookCalls[1], gHookCalls[2]};
        ActivateDocumentWindow(*c.view);
        ActivateDocumentWindow(*c.child);
        for (int hook = 0; hook < 3; hook++)
            EXPECT_EQ(before[hook] + (hook == c.hook ? 2 : 0), gHookCalls[hook]) << "hook " << hook;
    }
    // Never made (0) and the other small values open nothing.
    for (int value : {0, 3, 5, 9}) ActivateDocumentWindow(AbsentSlot(value));
    // Still the totals from the loop above, so the values that mark no document added nothing.
    EXPECT_EQ(2, gHookCalls[0]);
    EXPECT_EQ(2, gHookCalls[1]);
    EXPECT_EQ(2, gHookCalls[2]);
}

TEST_F(ViewWindows, DocumentTitlesGoToTheViewsMdiChild) {
    HWND document = Document(L"old");
    ScannedChildWindow = document;
    ScannedPageWindow = Pane(document, 0, 0, 100, 100);
    // The title is given for the view, but the text is read from the document window around it,
    // where an MDI child shows its caption.
    SetDocumentTitle(ScannedPageWindow, L"Page 3 of 7 at 100%");
    wchar_t title[64];
    GetWindowTextW(document, title, 64);
    EXPECT_EQ(std::wstring(L"Page 3 of 7 at 100%"), title);
}

// ---- Drawing colour and playback images ---------------------------------------

TEST(SetDrawColour, SystemColoursStayAndOthersAreMatchedToTheDevice) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HBITMAP mono = CreateBitmap(8, 8, 1, 1, nullptr);  // a device that shows black and white only
    HGDIOBJ old = SelectObject(dc, mono);
    // Starts from a different drawing mode, so finding R2_COPYPEN later proves that SetDrawColour
    // sets the mode itself.
    SetROP2(dc, R2_XORPEN);
    CurrentDrawDC = dc;
    const COLORREF red = RGB(200, 10, 10);
    // Both entries hold the same red, so a different outcome can come only from the index: 17 is
    // kept exactly, while 5 is replaced by the nearest colour the device has.
    ColourTable[5] = red;
    ColourTable[17] = red;

    SetDrawColour(17);
    EXPECT_EQ(red, CurrentDrawColour);
    EXPECT_EQ(R2_COPYPEN, GetROP2(dc));
    SetDrawColour(5);
    EXPECT_TRUE(CurrentDrawColour == RGB(0, 0, 0) || CurrentDrawColour == RGB(255, 255, 255));
    COLORREF kept = CurrentDrawColour;
    // The table size is one past the last valid index and -1 lies before the first. Both must
    // leave the current colour as it was.
    SetDrawColour(kColourTableSize);  // outside the table
    SetDrawColour(-1);
    EXPECT_EQ(kept, CurrentDrawColour);

    CurrentDrawDC = nullptr;
    ColourTable[5] = ColourTable[17] = 0;
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(mono);
    DeleteDC(dc);
}

int gStripImages[5];
// Lends the array itself and not a copy, so the helper's changes can be read straight from
// gStripImages. The playback entries list the image numbers that mark a button as a playback
// button.
bool LendStrip(ScoreStripImages* strip) {
    strip->images = gStripImages;
    strip->count = 5;
    strip->playback[0] = 100;  // idle
    strip->playback[1] = 101;  // paused
    strip->playback[2] = 102;  // playing
    return true;
}

TEST_F(ViewWindows, PlaybackImagesChangeOnlyThePlaybackButtons) {
    WindowHooks hooks;
    hooks.scoreStripImages = LendStrip;
    SetWindowHooks(hooks);
    ScoreViewWindow = Pane(MdiClientWindow, 0, 0, 100, 100);
    // Mixes the three playback images with two unrelated ones, 7 and 8. Setting state 2 turns 100
    // and 101 into 102 and must leave 7 and 8 in place.
    const int start[5] = {7, 100, 8, 101, 102};
    std::copy(start, start + 5, gStripImages);
    PumpMessages();

    SetPlaybackButtonImage(2);
    const int playing[5] = {7, 102, 8, 102, 102};
    EXPECT_TRUE(std::equal(playing, playing + 5, gStripImages));
    EXPECT_TRUE(GetUpdateRect(ScoreViewWindow, nullptr, FALSE));

    // Clears the repaint caused by the first change, so a region found after the next two calls
    // would be theirs.
    ValidateRect(ScoreViewWindow, nullptr);
    SetPlaybackButtonImage(2);  // nothing changes: no repaint
    SetPlaybackButtonImage(3);  // not a playback image
    EXPECT_TRUE(std::equal(playing, playing + 5, gStripImages));
    EXPECT_FALSE(GetUpdateRect(ScoreViewWindow, nullptr, FALSE));

    // The buttons all show 102 by now, so going back to idle also proves that they are still
    // recognised after a change.
    SetPlaybackButtonImage(0);
    EXPECT_EQ(100, gStripImages[1]);
    EXPECT_EQ(7, gStripImages[0]);
}

// ---- Floating windows --------------------------------------------------------

class FloatingWindows : public FrameFixture {
protected:
    // Builds a record with the fields creation needs; the rest, such as systemMenu and thickFrame,
    // stay zero. Width and height describe the content, without caption or border. The alpha of
    // 200 is read back in the layering test.
    FloatingWindowRecord Record(int anchor, int x, int y, int width = 150, int height = 90) {
        FloatingWindowRecord r = {};
        r.anchor = anchor;
        r.offsetX = x;
        r.offsetY = y;
        r.width = width;
        r.height = height;
        r.alpha = 200;
        r.parent = frame_;
        r.instance = AppInstance;
        return r;
    }
    // Adds the handle to the fixture's topLevel_ list, and returns it unchecked, so a caller that
    // depends on the window has to test it.
    HWND Create(FloatingWindowRecord* r, const wchar_t* cls = windowtest::kPaneClass) {
        HWND w = CreateFloatingWindow(r, cls, L"Floating");  // left hidden: see windowtest.h
        topLevel_.push_back(w);
        return w;
    }
    // Floating windows are tool windows and have the small caption, whose height depends on the
    // system settings, so it is asked for at run time.
    int Caption() const { return GetSystemMetrics(SM_CYSMCAPTION); }
};

TEST_F(FloatingWindows, TheAreaSpansTheMdiClientAndThePageListPane) {
    RECT client = ScreenRect(MdiClientWindow);
    RECT area = GetFloatingArea();
    // The left edge is the one that differs from the MDI client: it reaches 320 pixels further,
    // over the page list pane.
    EXPECT_EQ(client.left - 320, area.left);
    EXPECT_EQ(client.right, area.right);
    EXPECT_EQ(client.top, area.top);
    EXPECT_EQ(client.bottom, area.bottom);
}

struct LayeredCase {
    const char* name;
    // The first four values pretend to be a system; the last two say which extended styles must
    // result.
    bool haveCall;
    bool nt;
    DWORD major, minor;
    bool layered, composited;
};

TEST_F(FloatingWindows, LayeredOnlyWhereTheSystemHasIt) {
    const LayeredCase cases[] = {
        {"XP and later", true,  true,  5, 1,  true,  true },
        {"Windows 2000", true,  true,  5, 0,  true,  false},
        {"NT 4",         true,  true,  4, 0,  false, false},
        {"Windows 98",   true,  false, 4, 10, false, false},
        {"call missing", false, true,  6, 1,  false, false},
    };
    // Saved before the loop, because the rows overwrite the shared record and the last one removes
    // the call.
    auto real = GetOptionalWindowCalls().setLayeredWindowAttributes;
    ASSERT_TRUE(real);
    for (const LayeredCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A reference to the shared record, so these assignments change what CreateFloatingWindow
        // sees.
        OptionalWindowCalls& calls = GetOptionalWindowCalls();
        calls.setLayeredWindowAttributes = c.haveCall ? real : nullptr;
        calls.ntPlatform = c.nt;
        calls.majorVersion = c.major;
        calls.minorVersion = c.minor;
        FloatingWindowRecord r = Record(kAnchorTopLeft, 10, 10);
        HWND w = Create(&r);
        ASSERT_TRUE(w);
        LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
        EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
        EXPECT_EQ(c.layered, (ex & WS_EX_LAYERED) != 0);
        EXPECT_EQ(c.composited, (ex & WS_EX_COMPOSITED) != 0);
        if (c.layered) {
            BYTE alpha = 0;
            DWORD flags = 0;
            // Reads the opacity back from Windows, which shows that the record's alpha was really
            // applied and not just the style bit.
            ASSERT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, &flags));
            EXPECT_EQ(200, alpha);
            EXPECT_TRUE(flags & LWA_ALPHA);
        }
        DestroyWindow(w);
    }
}

TEST_F(FloatingWindows, CreatedWindowsAreSizedFromTheirContent) {
    FloatingWindowRecord r = Record(kAnchorTopLeft, 20, 30, 150, 90);
    HWND w = Create(&r);
    RECT outer = ScreenRect(w);
    // Creation adds 6 pixels in each direction and the caption to the height, so content of 150 by
    // 90 gives 156 by 96 plus the caption.
    EXPECT_EQ(150 + 6, outer.right - outer.left);
    EXPECT_EQ(90 + Caption() + 6, outer.bottom - outer.top);
    // Kept on screen from its anchor: top-left corner at the offsets.
    RECT area = GetFloatingArea();
    EXPECT_EQ(area.left + 20, outer.left);
    EXPECT_EQ(area.top + 30, outer.top);

    FloatingWindowRecord pad = Record(kAnchorTopLeft, 20, 30, 222, 111);
    // For the keypad the check is on the client area, which must be exactly the size in the
    // record.
    pad.systemMenu = true;
    HWND keypad = CreateFloatingWindow(&pad, L"TambKeypad", L"Keypad");
    if (!keypad) {
        // The keypad class belongs to the shell; register a stand-in.
        WNDCLASSW cls = {};
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = AppInstance;
        cls.lpszClassName = L"TambKeypad";
        RegisterClassW(&cls);
        keypad = CreateFloatingWindow(&pad, L"TambKeypad", L"Keypad");
    }
    topLevel_.push_back(keypad);
    ASSERT_TRUE(keypad);
    RECT client;
    GetClientRect(keypad, &client);
    EXPECT_EQ(222, client.right);
    EXPECT_EQ(111, client.bottom);
}

struct AnchorCase {
    const char* name;
    int anchor;
    // Measured from the anchor corner with x to the right and y downwards, so offsets from a right
    // or bottom edge are negative to lie inside the area.
    int offsetX, offsetY;
};

TEST_F(FloatingWindows, PlacementFollowsTheAnchorCorner) {
    const AnchorCase cases[] = {
        {"top left",     kAnchorTopLeft,     15,  25 },
        {"top right",    kAnchorTopRight,    -15, 25 },
        {"bottom left",  kAnchorBottomLeft,  15,  -25},
        {"bottom right", kAnchorBottomRight, -15, -25},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        FloatingWindowRecord r = Record(c.anchor, c.offsetX, c.offsetY);
        HWND w = Create(&r);
        // Unlike creation, this takes the width as the outer width and adds just the caption to
        // the height: 180 by 120 plus caption. The new size is also stored in the record.
        PlaceFloatingWindow(&r, 180, 120);
        EXPECT_EQ(180, r.width);
        EXPECT_EQ(120, r.height);
        RECT outer = ScreenRect(w);
        RECT area = GetFloatingArea();
        EXPECT_EQ(180, outer.right - outer.left);
        EXPECT_EQ(120 + Caption(), outer.bottom - outer.top);
        // Checks the window corner that matches the anchor: a right anchor fixes the right edge,
        // so the left edge would move with the width.
        switch (c.anchor) {
        case kAnchorTopLeft:
            EXPECT_EQ(area.left + 15, outer.left);
            EXPECT_EQ(area.top + 25, outer.top);
            break;
        case kAnchorTopRight:
            EXPECT_EQ(area.right - 15, outer.right);
            EXPECT_EQ(area.top + 25, outer.top);
            break;
        case kAnchorBottomLeft:
            EXPECT_EQ(area.left + 15, outer.left);
            EXPECT_EQ(area.bottom - 25, outer.bottom);
            break;
        case kAnchorBottomRight:
            EXPECT_EQ(area.right - 15, outer.right);
            EXPECT_EQ(area.bottom - 25, outer.bottom);
            break;
        }
        DestroyWindow(w);
    }
}

TEST_F(FloatingWindows, KeptInsideTheWorkArea) {
    RECT work;
    GetMonitorWorkArea(&work);
    const AnchorCase cases[] = {
        {"far past the bottom right", kAnchorBottomRight, 5000,  5000 },
        {"far past the top left",     kAnchorTopLeft,     -5000, -5000},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        FloatingWindowRecord r = Record(c.anchor, c.offsetX, c.offsetY, 150, 90);
        r.thickFrame = true;
        HWND w = Create(&r);
        RECT outer = ScreenRect(w);
        // The usual 6 pixels plus 2 more for the thick frame, so the width is 150 + 6 + 2 = 158.
        int outerWidth = 150 + 6 + 2, outerHeight = 90 + 6 + Caption() + 2;
        if (c.offsetX > 0) {
            // At the far edges 6 pixels stay free, while at the near edges the window may touch
            // the work area.
            EXPECT_EQ(work.right - 6 - outerWidth, outer.left);
            EXPECT_EQ(work.bottom - 6 - outerHeight, outer.top);
        } else {
            EXPECT_EQ(work.left, outer.left);
            EXPECT_EQ(work.top, outer.top);
        }
        DestroyWindow(w);
    }
}

TEST_F(FloatingWindows, DraggingSnapsToEdgesAndAnchorsToTheNearestCorner) {
    FloatingWindowRecord r = Record(kAnchorTopLeft, 100, 100, 160, 100);
    HWND w = Create(&r);
    // Creation and placement size the window differently, so it is placed once more before its
    // rectangle is taken as the start of the drag.
    PlaceFloatingWindow(&r, 160, 100);
    RECT start = ScreenRect(w);
    RECT area = GetFloatingArea();
    const int width = start.right - start.left, height = start.bottom - start.top;

    r.dragSkip = 2;
    // The window's target is its start corner plus the distance the cursor has moved since the
    // press. Both start points stay fixed, so each later cursor position is measured from the
    // press and not from the previous move.
    r.dragStartWindow = {start.left, start.top};
    r.dragStartCursor = {500, 500};
    // The first two moves after the press are ignored.
    SnapFloatingWindowTo(&r, {400, 400});
    SnapFloatingWindowTo(&r, {400, 400});
    EXPECT_EQ(start.left, ScreenRect(w).left);

    // To 10 pixels right of the left edge: snaps 2 pixels inside.
    POINT cursor = {500 + (area.left + 10 - start.left), 500};
    SnapFloatingWindowTo(&r, cursor);
    // The target is 10 pixels from the edge, but the window lands at 2, and the offset stored is
    // the snapped one.
    EXPECT_EQ(area.left + 2, ScreenRect(w).left);
    EXPECT_EQ(kAnchorTopLeft, r.anchor);
    EXPECT_EQ(2, r.offsetX);

    // Released in the lower right quarter, 40 pixels from each far edge.
    int x = area.right - 40 - width, y = area.bottom - 40 - height;
    // The cursor is worked backwards from the wanted corner (x, y). With 40 pixels free on both
    // sides there is no snapping, the anchor changes to the bottom right and both offsets become
    // -40.
    SnapFloatingWindowTo(&r, {500 + (x - start.left), 500 + (y - start.top)});
    RECT dropped = ScreenRect(w);
    EXPECT_EQ(x, dropped.left);
    EXPECT_EQ(y, dropped.top);
    EXPECT_EQ(kAnchorBottomRight, r.anchor);
    EXPECT_EQ(-40, r.offsetX);
    EXPECT_EQ(-40, r.offsetY);

    // Near the bottom edge: 2 pixels inside it.
    y = area.bottom - 5 - height;
    SnapFloatingWindowTo(&r, {500 + (x - start.left), 500 + (y - start.top)});
    EXPECT_EQ(area.bottom - 2, ScreenRect(w).bottom);

    // The frame grows: the window keeps its distance from the corner.
    RECT clientBefore = ScreenRect(MdiClientWindow);
    // The client becomes 100 pixels narrower and 80 shorter with its top-left corner fixed, so the
    // right and bottom edges of the floating area move inwards.
    SetWindowPos(MdiClientWindow, nullptr, 0, 0, clientBefore.right - clientBefore.left - 100,
                 clientBefore.bottom - clientBefore.top - 80, SWP_NOMOVE | SWP_NOZORDER);
    PlaceFloatingWindow(&r, r.width, r.height);
    RECT moved = ScreenRect(w);
    RECT newArea = GetFloatingArea();
    EXPECT_EQ(newArea.right - 40, moved.right);
    // The vertical offset is -2 from the last snap, while the horizontal one is still the -40 from
    // the earlier drop.
    EXPECT_EQ(newArea.bottom - 2, moved.bottom);
}

}  // namespace
