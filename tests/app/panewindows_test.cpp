// The page and handwriting documents, the toolbars and keypad, the floating
// windows, the owner-drawn symbol menus and the splash window, driven with
// the messages a user's input sends; what they paint is read back from the
// windows' pixels.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/documentwindows.h"
#include "app/globalsettings.h"
#include "app/handwritingwindow.h"
#include "app/menuhandlers.h"
#include "app/panerouting.h"
#include "app/panewindows.h"
#include "app/programfonts.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/reading.h"
#include "app/windowclasses.h"
#include "apptesting.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "pages/sprites.h"
#include "reading/pipeline/symbolglyphs.h"
#include "render/drawingresources.h"
#include "render/fonts.h"
#include "resources/resourceids.h"
#include "score/streams.h"
#include "foundation/outsideprograms.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pageview.h"
#include "views/panepainting.h"
#include "views/standins.h"
#include "views/toolbar.h"
#include "views/viewcoords.h"

namespace panewindows_test {

using namespace apptesting;

// ---- Pixels ----

// The window's client pixels as 0x00RRGGBB, rows from the top.
struct Shot {
    // Both sizes stay 0 and the vector empty until Grab fills them from the window's client
    // rectangle.
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // The stored pixel has red in bits 16 to 23 and a COLORREF has red in the low byte, so the
    // channels are taken apart and put together again: 0x00FA0A0A comes back as RGB(250, 10, 10).
    // The point is not range checked, so callers first assert that the shot is large enough.
    COLORREF At(int x, int y) const {
        uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
        return RGB((p >> 16) & 255, (p >> 8) & 255, p & 255);
    }
};

// Makes the window paint itself, copies its client area into a bitmap of its own and converts that
// to 32-bit pixels. The copy comes from the window's device context, so the window has to be
// visible on the screen.
Shot Grab(HWND window) {
    // RDW_UPDATENOW has the paint messages handled before the call returns, children included. The
    // pump after it runs whatever the painting posted, so the copy below shows a settled window.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    PumpMessages();
    Shot shot;
    RECT client{};
    GetClientRect(window, &client);
    shot.width = client.right;
    shot.height = client.bottom;
    shot.pixels.resize(size_t(shot.width) * size_t(shot.height));
    HDC dc = GetDC(window);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP copy = CreateCompatibleBitmap(dc, shot.width, shot.height);
    HGDIOBJ old = SelectObject(memory, copy);
    BitBlt(memory, 0, 0, shot.width, shot.height, dc, 0, 0, SRCCOPY);
    // GetDIBits needs a bitmap that is not selected into a device context, so the old one goes
    // back in before the pixels are read.
    SelectObject(memory, old);
    BITMAPINFO info{};
    // The negative height asks for rows from the top, and 32 bits a pixel leave no padding at the
    // row ends. Together they make y * width + x the right index.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), shot.width, -shot.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    GetDIBits(memory, copy, 0, UINT(shot.height), shot.pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(copy);
    DeleteDC(memory);
    ReleaseDC(window, dc);
    return shot;
}

// The limit is on the sum of the three channels, which runs up to 765: grey 60 gives 180 and is
// dark, grey 70 gives 210 and is not. A fully saturated red, 255, does not count as dark either.
bool IsDark(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) < 200; }

// A bitmap to draw menu items into, read back after the drawing.
class ItemCanvas {
public:
    // The drawing goes into a DIB section, so At can read the pixels straight from memory without
    // a copy. The canvas starts white, which lets a test tell pixels the item never touched from
    // those it painted.
    ItemCanvas(int width, int height) : width_(width), height_(height) {
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        bitmap_ =
            CreateDIBSection(screen, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        ReleaseDC(nullptr, screen);
        // The bitmap the context came with is kept, because the destructor must select it again
        // before it can delete ours.
        old_ = SelectObject(dc_, bitmap_);
        RECT all = {0, 0, width, height};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    // The order matters: a bitmap still selected into a context cannot be deleted, so it is taken
    // out first, then deleted, and the context goes last.
    ~ItemCanvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    COLORREF At(int x, int y) const {
        // GDI may hold drawing calls back in a batch, so they are flushed before the memory is
        // read directly.
        GdiFlush();
        uint32_t p = bits_[y * width_ + x];
        return RGB((p >> 16) & 255, (p >> 8) & 255, p & 255);
    }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    // Points into the DIB section's own memory, so it is valid only as long as bitmap_ is and is
    // never freed by itself.
    uint32_t* bits_ = nullptr;
};

// Builds the structure that a menu's WM_DRAWITEM would carry, for a full redraw of one item.
// Fields not set here stay zero.
DRAWITEMSTRUCT MenuItem(HDC dc, UINT id, RECT box, bool selected) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_MENU;
    item.itemID = id;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = selected ? ODS_SELECTED : 0;
    item.hDC = dc;
    item.rcItem = box;
    return item;
}

// ---- The stored page ----

// A white 1-bit page of 400 x 300 pixels with a black block over x 100..199, y 80..159.
SpriteArea* PageWithBlock() {
    // Builds the page in a sprite area taken from zeroed heap memory. The area has room for the
    // image bytes, the offset at which the pixel rows begin and 100 bytes to spare. OpenStoredPage
    // puts the result into PageImageAreas.
    const int width = 400, height = 300;
    int64_t image = SpriteImageBytes(width, height, kSpriteMode1Bit);
    size_t bytes = size_t(image) + kSpritePixelRows + 100;
    SpriteArea* area = InitSpriteArea(calloc(1, bytes), int32_t(bytes));
    EXPECT_EQ(nullptr, CreateSprite(area, "page", width, height, kSpriteMode1Bit));
    SpriteHeader sprite{};
    // The header is a local copy, but its pixel pointer leads into the area, so the loop below
    // writes the stored sprite itself. Null is the success answer of this call and of
    // CreateSprite.
    EXPECT_EQ(nullptr, FindSprite(area, "page", &sprite));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Rows are stepped by the sprite's own rowBytes and not by width / 8, as a row can be
            // padded.
            uint8_t& byte = sprite.pixels[size_t(y) * size_t(sprite.rowBytes) + size_t(x / 8)];
            bool ink = x >= 100 && x < 200 && y >= 80 && y < 160;
            // The lowest bit of a byte is its leftmost pixel and a set bit is ink: x = 100 is bit
            // 4 of byte 12. Paper pixels are cleared explicitly, so the result does not depend on
            // what CreateSprite left in the rows.
            byte = uint8_t(ink ? byte | (1 << (x % 8)) : byte & ~(1 << (x % 8)));
        }
    return area;
}

// ---- The fixture: a frame of its own for every test ----

int gActions = 0;
// -1 means that no toolbar action has run since the last reset.
int gLastActionKey = -1;

// The program keeps its state in globals, so SetUp puts them to known values before it creates the
// frame, and TearDown undoes what a test may have left behind. Tests use frame_ for the main
// window and OpenStoredPage when they need a page on show.
class PaneWindows : public testing::Test {
protected:
    void SetUp() override {
        ForgetTamberlyDetection();
        GlobalSettings = {};
        MainWindowPlacement = {};
        ViewInputLock = false;
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ImageStripSize = kImageStripOff;
        ViewZoomState = {1.0, false, 100, false};
        ScanPreviewOpen = false;
        HoveredPane = nullptr;
        CurrentStoredPage = -1;
        InitDrawingResources();  // the face, light and shadow colours the toolbars draw with
        RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
        InstallDocumentWindowHooks();
        frame_ = MainFrameWindow;
        ASSERT_TRUE(IsWindow(frame_));
        // Messages left over from creating the frame are handled here, before the call logs are
        // cleared, so a test's logs hold only what the test itself caused.
        PumpMessages();
        ViewCalls.clear();
        HandwritingCalls.clear();
        gActions = 0;
        gLastActionKey = -1;
        // Toolbar actions are counted and their key is noted, so a click or a repeat can be
        // checked without the action's own effect.
        SetToolbarActionForTesting([](int key, HWND, const ToolbarItem&) {
            gActions++;
            gLastActionKey = key;
            return true;
        });
    }
    void TearDown() override {
        SetToolbarActionForTesting(nullptr);
        // Hover, repeat and mouse capture are dropped while the toolbar windows still exist;
        // CloseTestFrame comes after them.
        ClearToolbarHover();
        ToolbarRepeat = {false, false};
        ToolbarCaptureFlag = 0;
        ReleaseCapture();
        CurrentStoredPage = -1;
        ScorePages.pageCount = 0;
        CloseTestFrame();
        FreePageImageAreas();
        PageImageSize = {};
        PageList.count = 0;
        SetPanePainters(PanePainters());
        InitDrawingResources();  // colours a test changed
        // An absent document is marked by a numbered slot value, 2 for the page and 4 for the
        // handwriting, and not by null. The closing tests compare against the same values.
        ScannedChildWindow = ScannedPageWindow = AbsentSlot(2);
        HandwritingChildWindow = HandwritingWindow = AbsentSlot(4);
        HoveredPane = nullptr;
    }
    // The stored page shown in the page window at 100 %.
    void OpenStoredPage() {
        // The page is put in place before the window is shown: the area and its sprite name, the
        // size in pixels, a list of one page and index 0 as the current one. A window that finds
        // no current page when it paints closes itself.
        PageImageAreas.pageImage = PageWithBlock();
        GetSpriteName(PageImageAreas.pageImage, PageImageAreas.pageImageName,
                      sizeof PageImageAreas.pageImageName);
        PageImageSize = {};
        PageImageSize.width = 400;
        PageImageSize.height = 300;
        PageList.count = 1;
        CurrentStoredPage = 0;
        // The present painters are read first and only the scanned page's is replaced, so the
        // others stay as they were. TearDown resets the whole set.
        PanePainters painters = GetPanePainters();
        painters.scannedPage = [](int x0, int y0, HWND window, RECT* rect) {
            PaintScannedPageView(x0, y0, window, rect);
        };
        SetPanePainters(painters);
        ShowPageWindow();
        ASSERT_TRUE(IsLiveWindow(ScannedPageWindow));
        // The scroll ranges depend on the zoomed size, so the zoom is applied first and the bars
        // are updated after it. The scrolling tests repeat both calls in this order when they
        // change the percentage.
        ApplyPageViewZoom();
        UpdateViewScrollBars(ScannedPageWindow);
    }
    HWND frame_ = nullptr;
    BoxRecorder boxes_;
};

// ---- The page window ----

TEST_F(PaneWindows, ThePagePaneShowsTheStoredPagesInkAt100PercentAndAfterZoomToFit) {
    OpenStoredPage();
    Shot shot = Grab(ScannedPageWindow);
    // These sizes guard the reads below, since Shot::At does not check its point. At 100 % and
    // unscrolled, a client point is also a page point, so (150, 120) lies in the middle of the
    // block.
    ASSERT_GT(shot.width, 200);
    ASSERT_GT(shot.height, 160);
    EXPECT_TRUE(IsDark(shot.At(150, 120))) << "inside the block";
    EXPECT_FALSE(IsDark(shot.At(50, 40))) << "the page around it";
    EXPECT_FALSE(IsDark(shot.At(250, 120)));

    // Zoom to fit, from the page toolbar's button through the frame's command.
    const ToolbarStrip* strip = GetToolbarItems(PageToolbarWindow);
    // The button is looked up by its key, 13, so its place in the strip may change without
    // breaking the test.
    auto fit = std::find_if(strip->items.begin(), strip->items.end(),
                            [](const ToolbarItem& i) { return i.key == 13; });
    ASSERT_NE(strip->items.end(), fit);
    LPARAM at = MAKELPARAM(fit->x + fit->width / 2, fit->y + fit->height / 2);
    // Press and release at one point make a click. The button's command is posted to the frame, so
    // the zoom changes only once the messages are pumped.
    SendMessageW(PageToolbarWindow, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(PageToolbarWindow, WM_LBUTTONUP, 0, at);
    PumpMessages();
    int zoom = ViewZoomState.pageZoomPercent;
    ASSERT_EQ(PageViewFitZoom(), zoom);
    ASSERT_NE(100, zoom) << "the test page does not fit the window at 100 %";
    shot = Grab(ScannedPageWindow);
    // A page point moves in proportion to the zoom: at 50 %, the block's centre (150, 120) would
    // be found at (75, 60).
    int x = 150 * zoom / 100, y = 120 * zoom / 100;
    ASSERT_LT(x, shot.width);
    ASSERT_LT(y, shot.height);
    EXPECT_TRUE(IsDark(shot.At(x, y))) << "the block's centre at " << zoom << " %";
    EXPECT_FALSE(IsDark(shot.At(50 * zoom / 100, 40 * zoom / 100)));
}

TEST_F(PaneWindows, ResizingThePageWindowFitsTheZoomOnlyWithTheFitFlag) {
    OpenStoredPage();
    RECT client{};
    GetClientRect(ScannedChildWindow, &client);
    // The same size message is sent in both rounds and the zoom is put back to 100 before each, so
    // the flag is the only difference between them.
    for (bool fit : {false, true}) {
        SCOPED_TRACE(fit);
        ViewZoomState.pageFit = fit;
        ViewZoomState.pageZoomPercent = 100;
        SendMessageW(ScannedChildWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        EXPECT_EQ(fit ? PageViewFitZoom() : 100, ViewZoomState.pageZoomPercent);
    }
}

TEST_F(PaneWindows, TheWheelScrollsThePageAndShiftTurnsItSideways) {
    OpenStoredPage();
    // At 400 % the 400 x 300 page becomes 1600 x 1200 pixels, which gives both directions a range
    // to scroll in. The asserts below make sure of it.
    ViewZoomState.pageZoomPercent = 400;
    ApplyPageViewZoom();
    UpdateViewScrollBars(ScannedPageWindow);
    ASSERT_GT(PageViewScroll.maxY, 100) << "a vertical range exists";
    ASSERT_GT(PageViewScroll.maxX, 100);
    struct Case {
        const char* name;
        // dx and dy are the expected changes of the scroll position. One wheel notch, 120, moves
        // 48 pixels; a negative delta goes down, or to the right with Shift.
        WORD keys;
        short delta;
        int dx, dy;
    } cases[] = {
        {"down",           0,        -120, 0,   48 },
        {"up",             0,        120,  0,   -48},
        {"shift sideways", MK_SHIFT, -120, 48,  0  },
        {"shift back",     MK_SHIFT, 120,  -48, 0  },
    };
    // Starting from 100 leaves room for a notch either way. The cases run on from each other: y
    // goes 100, 148, 100, then x does the same.
    PageViewScroll.x = PageViewScroll.y = 100;
    // The bars are set along with the record, because each step checks that the two still agree.
    SetScrollPos(ScannedPageWindow, SB_HORZ, 100, TRUE);
    SetScrollPos(ScannedPageWindow, SB_VERT, 100, TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int x = PageViewScroll.x, y = PageViewScroll.y;
        EXPECT_EQ(0, SendMessageW(ScannedPageWindow, WM_MOUSEWHEEL, MAKEWPARAM(c.keys, c.delta), 0));
        EXPECT_EQ(x + c.dx, PageViewScroll.x);
        EXPECT_EQ(y + c.dy, PageViewScroll.y);
        EXPECT_EQ(PageViewScroll.x, GetScrollPos(ScannedPageWindow, SB_HORZ));
        EXPECT_EQ(PageViewScroll.y, GetScrollPos(ScannedPageWindow, SB_VERT));
    }
    // A turn past the top stops there.
    PageViewScroll.y = 10;
    // Two notches up are 96 pixels, which from 10 would lead to -86; the position is held at 0.
    SendMessageW(ScannedPageWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
    EXPECT_EQ(0, PageViewScroll.y);
}

TEST_F(PaneWindows, ScrollBarCodesMoveThePageWithinItsRange) {
    OpenStoredPage();
    ViewZoomState.pageZoomPercent = 400;
    ApplyPageViewZoom();
    UpdateViewScrollBars(ScannedPageWindow);
    RECT client{};
    GetClientRect(ScannedPageWindow, &client);
    int range = PageViewScroll.maxY;
    struct Case {
        WORD code;
        // The position before and after the code. A line is 16 pixels and a page is the client
        // height, both cut off at the ends: a line up from 10 would give -6 and stops at 0, and a
        // line down from the end of the range stays there.
        int from, to;
    } cases[] = {
        {SB_LINEDOWN, 0,  16            },
        {SB_LINEUP,   10, 0             },
        {SB_PAGEDOWN, 0,  std::min(range, int(client.bottom))},
        {SB_BOTTOM,           0,     range       },
        {SB_TOP,           range,        0},
        {SB_LINEDOWN,           range,   range  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case sets its own start, so none depends on where the one before it ended.
        PageViewScroll.y = c.from;
        SendMessageW(ScannedPageWindow, WM_VSCROLL, c.code, 0);
        EXPECT_EQ(c.to, PageViewScroll.y);
    }
}

// Takes the place of the page view's click handler and writes the event into ViewCalls as text, so
// that position and flags can be compared in one string.
void RecordPageViewEvent(const PaneMouseEvent& e) {
    ViewCalls.push_back("PageViewMouseEvent " + std::to_string(e.x) + " " + std::to_string(e.y) + " " +
                        std::to_string(e.flags));
}

TEST_F(PaneWindows, PagePanePressesBecomePaneEventsWithTheirFlags) {
    OpenStoredPage();
    SetPageViewClickForTesting(RecordPageViewEvent);
    struct Case {
        UINT message;
        // The expected text shows how the event is built: client y turns negative, so 40 becomes
        // -40, and the flag is 2 for a right press, 1024 for a left press and 4 for a left double
        // click. Releases and a right double click give no event.
        const char* event;  // null: none routed
    } cases[] = {
        {WM_RBUTTONDOWN,   "PageViewMouseEvent 30 -40 2"   },
        {WM_LBUTTONDOWN,   "PageViewMouseEvent 30 -40 1024"},
        {WM_LBUTTONDBLCLK, "PageViewMouseEvent 30 -40 4"   },
        {WM_RBUTTONUP,     nullptr                         },
        {WM_RBUTTONDBLCLK, nullptr                         },
        {WM_LBUTTONUP,     nullptr                         },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ViewCalls.clear();
        EXPECT_EQ(0, SendMessageW(ScannedPageWindow, c.message, 0, MAKELPARAM(30, 40)));
        // ViewCalls is shared with other recorders, so only entries that begin with this handler's
        // name are counted.
        std::vector<std::string> events;
        for (const std::string& call : ViewCalls)
            if (call.rfind("PageViewMouseEvent", 0) == 0) events.push_back(call);
        if (c.event) {
            ASSERT_EQ(1u, events.size());
            EXPECT_EQ(c.event, events[0]);
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
    // TearDown does not reset the click handler, so the test does it itself.
    SetPageViewClickForTesting(nullptr);
}

TEST_F(PaneWindows, ThePageWindowClosesWhenNoPageIsLeftToPaint) {
    OpenStoredPage();
    CurrentStoredPage = -1;
    // The closing is set off by a paint that finds no current page. UpdateWindow sends a paint
    // message only when something is invalid, so the window is invalidated first.
    InvalidateRect(ScannedPageWindow, nullptr, FALSE);
    UpdateWindow(ScannedPageWindow);
    PumpMessages();
    EXPECT_FALSE(IsLiveWindow(ScannedPageWindow));
    EXPECT_EQ(nullptr, PageToolbarWindow);
}

TEST_F(PaneWindows, ClosingDuringAScanPreviewForgetsThePreviewAndThePage) {
    ScanPreviewOpen = true;
    CurrentStoredPage = 0;
    ShowPageWindow();
    ASSERT_TRUE(IsLiveWindow(ScannedChildWindow));
    // The handle is kept in a local, because the closing clears the window slots while the
    // document window still has to be destroyed at the end.
    HWND document = ScannedChildWindow;
    // The document answers 1, so the session may end, and does its closing work within this
    // message.
    EXPECT_EQ(1, SendMessageW(document, WM_QUERYENDSESSION, 0, 0));
    EXPECT_FALSE(ScanPreviewOpen);
    EXPECT_EQ(-1, CurrentStoredPage);
    EXPECT_EQ(AbsentSlot(2), ScannedPageWindow);
    // An MDI child is destroyed through its client window, so that the client's own list of
    // children stays right.
    SendMessageW(MdiClientWindow, WM_MDIDESTROY, reinterpret_cast<WPARAM>(document), 0);
}

TEST_F(PaneWindows, ActivatingThePageWindowShowsThePageMenu) {
    OpenStoredPage();
    EXPECT_EQ(FrameMenus.bars[kPageMenuIndex], GetMenu(frame_));
    ShowScoreWindow();
    EXPECT_EQ(FrameMenus.bars[kScoreMenuIndex], GetMenu(frame_));
    ShowPageWindow();
    EXPECT_EQ(FrameMenus.bars[kPageMenuIndex], GetMenu(frame_));
}

// ---- Toolbars and keypad ----

TEST_F(PaneWindows, ToolbarsPaintTheirFaceWithEdgeLinesAndTheKeypadItsGrey) {
    // Three colours that cannot be confused replace the table's entries, so each band shows which
    // entry painted it. TearDown sets the table up again.
    ColourTable[0] = RGB(250, 10, 10);
    ColourTable[16] = RGB(10, 250, 10);
    ColourTable[18] = RGB(10, 10, 250);
    ShowScoreWindow();
    Shot strip = Grab(ScoreToolbarWindow);
    ASSERT_EQ(kDocumentStripHeight, strip.height);
    int x = strip.width - 5;  // right of every item
    // The rows are picked on both sides of each edge: 2 and 3 where the upper lines meet the face,
    // 22 and 23 where the face meets the lower lines.
    EXPECT_EQ(RGB(250, 10, 10), strip.At(x, 0));
    EXPECT_EQ(RGB(250, 10, 10), strip.At(x, 2));
    EXPECT_EQ(RGB(10, 250, 10), strip.At(x, 3));
    EXPECT_EQ(RGB(10, 250, 10), strip.At(x, 22));
    EXPECT_EQ(RGB(10, 10, 250), strip.At(x, 23));
    EXPECT_EQ(RGB(10, 10, 250), strip.At(x, 25));

    Shot main = Grab(ToolbarWindow);
    ASSERT_GT(main.height, 3);
    // The main toolbar has no edge lines: its first, middle and last rows all show the face
    // colour.
    for (int y : {0, main.height / 2, main.height - 1})
        EXPECT_EQ(RGB(10, 250, 10), main.At(main.width - 5, y)) << y;

    // SW_SHOWNA shows the keypad without activating it. It has to be visible, since Grab reads
    // from the window.
    ShowWindow(KeypadWindow, SW_SHOWNA);
    Shot keypad = Grab(KeypadWindow);
    ASSERT_GT(keypad.width, 108);
    EXPECT_EQ(RGB(217, 217, 217), keypad.At(109, 10)) << "beside the tab buttons";
}

TEST_F(PaneWindows, HoldingARepeatingButtonRepeatsEvery50MsUntilRelease) {
    ShowScoreWindow();
    const ToolbarStrip* strip = GetToolbarItems(ScoreToolbarWindow);
    // A reference into the strip's own items, not a copy. The key is asserted next, so a changed
    // order of buttons fails there and not in the timing below.
    const ToolbarItem& next = strip->items[3];
    ASSERT_EQ(20, next.key);
    LPARAM at = MAKELPARAM(next.x + next.width / 2, next.y + next.height / 2);

    // A quick click steps once, as the pending first repeat.
    SendMessageW(ScoreToolbarWindow, WM_LBUTTONDOWN, MK_LBUTTON, at);
    // The press alone changes only the look of the button. The action waits for the first timer
    // tick, or for a release that comes before it.
    EXPECT_EQ(kItemPressed, strip->items[3].state);
    EXPECT_EQ(0, gActions);
    SendMessageW(ScoreToolbarWindow, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(1, gActions);
    EXPECT_EQ(20, gLastActionKey);

    // Held: the first tick repeats and re-arms the timer at 50 ms.
    gActions = 0;
    SendMessageW(ScoreToolbarWindow, WM_LBUTTONDOWN, MK_LBUTTON, at);
    // The first tick is sent by hand, which saves waiting for the initial delay. The ticks that
    // follow come from the real timer.
    SendMessageW(ScoreToolbarWindow, WM_TIMER, kToolbarRepeatTimer, 0);
    EXPECT_EQ(1, gActions);
    DWORD start = GetTickCount();
    // Timer messages arrive only while the queue is pumped, so the loop wakes at least every 10 ms
    // to do so. The unsigned difference stays right even when the tick count wraps round.
    while (GetTickCount() - start < 500) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        PumpMessages();
    }
    // The tick sent by hand is taken off. 500 ms at 50 ms each would be ten repeats; the lower
    // limit of 5 allows for late timers on a busy machine.
    int held = gActions - 1;
    EXPECT_GE(held, 5) << "about ten repeats in half a second";
    EXPECT_LE(held, 11);
    SendMessageW(ScoreToolbarWindow, WM_LBUTTONUP, 0, at);
    // The count is taken after the release, so the 200 ms that follow must add nothing to it. That
    // is time enough for four more ticks if the timer were still running.
    int released = gActions;
    start = GetTickCount();
    while (GetTickCount() - start < 200) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        PumpMessages();
    }
    EXPECT_EQ(released, gActions) << "the release stops the repeats at once";
    // The pointer is still over the button after the release, so it returns to hover and not to
    // normal.
    EXPECT_EQ(kItemHover, strip->items[3].state);
}

TEST_F(PaneWindows, LeavingAToolbarClearsItsHover) {
    ShowScoreWindow();
    ASSERT_EQ(ScoreViewWindow, GetFocus());
    const ToolbarStrip* strip = GetToolbarItems(ScoreToolbarWindow);
    const ToolbarItem& zoom = strip->items[5];
    ASSERT_EQ(26, zoom.key);
    // Collects only the pixels inside the button's own rectangle, so a change elsewhere on the
    // strip cannot decide the comparisons.
    auto itemPixels = [&zoom](const Shot& shot) {
        std::vector<COLORREF> pixels;
        for (int y = zoom.y; y < zoom.y + zoom.height; y++)
            for (int x = zoom.x; x < zoom.x + zoom.width; x++) pixels.push_back(shot.At(x, y));
        return pixels;
    };
    std::vector<COLORREF> plain = itemPixels(Grab(ScoreToolbarWindow));
    SendMessageW(ScoreToolbarWindow, WM_MOUSEMOVE, 0, MAKELPARAM(zoom.x + 3, zoom.y + 3));
    EXPECT_EQ(kItemHover, strip->items[5].state);
    EXPECT_EQ(ScoreToolbarWindow, CurrentToolbarHotItem().window);
    EXPECT_NE(plain, itemPixels(Grab(ScoreToolbarWindow))) << "the hovered button shows its frame";

    RECT client{};
    GetClientRect(ScoreToolbarWindow, &client);
    // The point lies 4 pixels below the client area. A window gets such a move only while it has
    // the mouse captured, and leaving must also give the capture up, as checked below.
    SendMessageW(ScoreToolbarWindow, WM_MOUSEMOVE, 0, MAKELPARAM(zoom.x + 3, client.bottom + 4));
    EXPECT_EQ(kItemNormal, strip->items[5].state);
    EXPECT_EQ(nullptr, CurrentToolbarHotItem().window);
    EXPECT_NE(ScoreToolbarWindow, GetCapture());
    EXPECT_EQ(plain, itemPixels(Grab(ScoreToolbarWindow)));
}

TEST_F(PaneWindows, AToolbarButtonWithACommandSendsItToTheFrame) {
    ShowScoreWindow();
    const ToolbarStrip* strip = GetToolbarItems(ScoreToolbarWindow);
    const ToolbarItem& zoom = strip->items[5];
    LPARAM at = MAKELPARAM(zoom.x + 3, zoom.y + 3);
    SendMessageW(ScoreToolbarWindow, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(ScoreToolbarWindow, WM_LBUTTONUP, 0, at);
    MSG msg;
    bool posted = false;
    // The command is posted, so it waits in the queue. It is taken out here before the frame can
    // act on it, and the |= keeps a match when other commands follow.
    while (PeekMessageW(&msg, frame_, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        posted |= LOWORD(msg.wParam) == zoom.commandId;
    EXPECT_TRUE(posted);
    // A button that has a command does not go through the toolbar action as well.
    EXPECT_EQ(0, gActions);
}

// The tooltip controls ask the toolbar for their texts by the tool id.
TEST_F(PaneWindows, ToolbarsAnswerTooltipRequestsWithTheButtonsText) {
    ShowScoreWindow();
    const ToolbarItem& zoom = GetToolbarItems(ScoreToolbarWindow)->items[5];
    ASSERT_NE(0, zoom.tooltipId);
    NMTTDISPINFOW wide{};
    // The tool's id in the header is also the id of its text in the string resources. The wide and
    // the narrow request are separate codes with separate structures, so both are sent.
    wide.hdr = {ScoreToolbarWindow, zoom.tooltipId, UINT(TTN_GETDISPINFOW)};
    SendMessageW(ScoreToolbarWindow, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&wide));
    ASSERT_NE(nullptr, wide.lpszText);
    EXPECT_EQ(ResourceString(zoom.tooltipId), std::wstring(wide.lpszText));
    NMTTDISPINFOA narrow{};
    narrow.hdr = {ScoreToolbarWindow, zoom.tooltipId, UINT(TTN_GETDISPINFOA)};
    SendMessageW(ScoreToolbarWindow, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&narrow));
    ASSERT_NE(nullptr, narrow.lpszText);
    EXPECT_STREQ("Zoom page to fit", narrow.lpszText);

    // A missing string gives an empty tip rather than a stale one.
    wchar_t text[80] = L"stale";
    // The buffer starts with text in it, so the check fails if a missing string leaves it
    // untouched.
    LoadStringOrEmpty(text, 65000);
    EXPECT_STREQ(L"", text);
}

TEST_F(PaneWindows, ClosingAFloatingWindowByItsCaptionHidesItUntilItsViewCommand) {
    ScorePages.pageCount = 1;
    MainScore.staveCount = 2;
    GlobalSettings.viewPalette = GlobalSettings.viewFullDetail = true;
    ShowScoreWindow();
    struct Case {
        const char* name;
        HWND window;
        UINT command;
        // The stored setting that belongs to the window; it has to follow the window's visibility
        // in both directions.
        bool* flag;
    } cases[] = {
        {"keypad", KeypadWindow, IDM_KEYPAD,      &GlobalSettings.viewPalette   },
        {"detail", DetailWindow, IDM_FULL_DETAIL, &GlobalSettings.viewFullDetail},
    };
    HMENU bar = FrameMenus.bars[kScoreMenuIndex];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowWindow(c.window, SW_SHOWNA);
        // The tick is set by hand so that its removal by the close can be seen.
        CheckMenuItem(bar, c.command, MF_BYCOMMAND | MF_CHECKED);
        RECT before{}, after{};
        GetWindowRect(c.window, &before);
        // The close is answered with 1 and only hides the window: the handle stays valid, while
        // the setting and the menu tick are both cleared.
        EXPECT_EQ(1, SendMessageW(c.window, WM_CLOSE, 0, 0));
        EXPECT_TRUE(IsWindow(c.window));
        EXPECT_FALSE(IsWindowVisible(c.window));
        EXPECT_FALSE(*c.flag);
        EXPECT_FALSE(GetMenuState(bar, c.command, MF_BYCOMMAND) & MF_CHECKED);

        // The same command that belongs to the menu entry brings the window back and sets the flag
        // and the tick again.
        SendMessageW(frame_, WM_COMMAND, c.command, 0);
        EXPECT_TRUE(IsWindowVisible(c.window));
        EXPECT_TRUE(*c.flag);
        EXPECT_TRUE(GetMenuState(bar, c.command, MF_BYCOMMAND) & MF_CHECKED);
        GetWindowRect(c.window, &after);
        EXPECT_TRUE(EqualRect(&before, &after)) << "shown again at its old place";
    }
    // The fixture does not reset MainScore, so the stave count is put back here for later tests.
    MainScore.staveCount = 0;
}

// The router answers a Ctrl-click in the Detail window by giving it its standard size.
TEST_F(PaneWindows, ACtrlClickInTheDetailWindowIsRoutedAndAPlainOneIsNot) {
    ShowScoreWindow();
    // 300 is written into the record only, without resizing the window, so any change of it shows
    // that the click was routed.
    DetailFloating.width = 300;
    SendMessageW(DetailWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    EXPECT_EQ(300, DetailFloating.width);
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // A sent message does not change what GetKeyState reports, so Ctrl is also put into the
    // thread's key table, where the high bit, 0x80, means held down. It is released right after
    // the click so that it affects nothing later.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(DetailWindow, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(5, 6));
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    RECT box{};
    GetWindowRect(DetailWindow, &box);
    EXPECT_NE(300, DetailFloating.width);
    // The recorded width is 6 pixels less than the window's outer width: a window 206 pixels wide
    // is recorded as 200.
    EXPECT_EQ(box.right - box.left - 6, DetailFloating.width) << "the record follows the window's size";
}

// ---- The handwriting window ----

DWORD gPointerType = PT_TOUCH;
// What the fake pointer calls below report. A test sets these before it sends a pointer message,
// as the message itself does not carry them.
UINT32 gPenFlags = 0, gPointerFlags = 0;

BOOL WINAPI FakePointerType(UINT32, DWORD* type) {
    *type = gPointerType;
    return TRUE;
}
// Only the flags are written; the other fields stay as the caller passed them in.
BOOL WINAPI FakePointerInfo(UINT32, void* info) {
    static_cast<POINTER_INFO*>(info)->pointerFlags = gPointerFlags;
    return TRUE;
}
// Reports success and writes nothing, so the touch details are whatever the caller's buffer held
// before.
BOOL WINAPI FakeTouchInfo(UINT32, void*) { return TRUE; }
BOOL WINAPI FakePenInfo(UINT32, void* info) {
    auto* pen = static_cast<POINTER_PEN_INFO*>(info);
    pen->penFlags = gPenFlags;
    // The flags are written to the pointer part too, since the second button is reported there and
    // not among the pen flags.
    pen->pointerInfo.pointerFlags = gPointerFlags;
    return TRUE;
}

LPARAM gExtraInfo = 0;
LPARAM FakeExtraInfo() { return gExtraInfo; }

// Adds a handwriting window whose pointer input is made up. The optional User32 pointer calls are
// replaced by the fakes above, because the system knows nothing of the pointer ids the tests
// invent. What the window passes on is recorded in HandwritingCalls.
class HandwritingInput : public PaneWindows {
protected:
    void SetUp() override {
        PaneWindows::SetUp();
        saved_ = OptionalUser32Entries;
        OptionalUser32Entries.getPointerType = FakePointerType;
        OptionalUser32Entries.getPointerInfo = FakePointerInfo;
        OptionalUser32Entries.getPointerTouchInfo = FakeTouchInfo;
        OptionalUser32Entries.getPointerPenInfo = FakePenInfo;
        SetMessageExtraInfoSourceForTesting(FakeExtraInfo);
        gExtraInfo = 0;
        gPenFlags = gPointerFlags = 0;
        PenInputSeen = PenToolSwitched = false;
        // In the tests below tool 25 is the pen and 30 the eraser.
        CurrentTool = 25;
        HandwritingLayoutFrozen = FullScreenActive = 0;
        // The pen input's steps, as the window's pointer entries hand them on.
        PenInputHooks pen;
        // The last number in the text is the draw flag: 1 when the press writes, 0 when it does
        // not.
        pen.penDown = [](int32_t x, int32_t y, bool draw) {
            HandwritingCalls.push_back("penDown " + std::to_string(x) + " " + std::to_string(y) + " " +
                                       std::to_string(draw));
        };
        pen.penUp = [] { HandwritingCalls.push_back("penUp"); };
        SetPenInputHooks(pen);
        // The area's size, as the shell gives it: presses near its edges are dropped.
        savedArea_ = GetHandwritingAreaHooks();
        // Only the size is supplied; the other hooks keep their defaults. The former set is saved
        // and put back in TearDown.
        HandwritingAreaHooks area;
        area.windowSize = [](int32_t* width, int32_t* height) {
            RECT r{};
            GetClientRect(HandwritingWindow, &r);
            *width = r.right;
            *height = r.bottom;
        };
        SetHandwritingAreaHooks(area);
        ShowHandwritingWindow();
        ASSERT_TRUE(IsLiveWindow(HandwritingWindow));
        // Opening the window may log calls of its own, and these are dropped.
        HandwritingCalls.clear();
    }
    // The hooks and the saved User32 entries go back first. The base TearDown comes last, because
    // it closes the frame.
    void TearDown() override {
        OptionalUser32Entries = saved_;
        SetMessageExtraInfoSourceForTesting(nullptr);
        SetPenInputHooks({});
        SetHandwritingAreaHooks(savedArea_);
        ResetPointerState();
        PenInputSeen = PenToolSwitched = false;
        HandwritingLayoutFrozen = 0;
        CurrentTool = 25;
        PaneWindows::TearDown();
    }
    // A pointer message at the area's client point (x, y).
    LRESULT Pointer(UINT message, DWORD type, UINT16 id, int x, int y) {
        // The window asks for the pointer's type by its id, so the type is set in the global
        // before the message is sent.
        gPointerType = type;
        POINT screen = {x, y};
        // Pointer messages carry screen coordinates, unlike mouse button messages, so the client
        // point is converted first. The id goes in the low word of wParam.
        ClientToScreen(HandwritingWindow, &screen);
        return SendMessageW(HandwritingWindow, message, MAKEWPARAM(id, 0), MAKELPARAM(screen.x, screen.y));
    }
    // Looks for an exact match anywhere in the log; the order and number of the calls are not
    // checked.
    bool Called(const std::string& call) const {
        return std::find(HandwritingCalls.begin(), HandwritingCalls.end(), call) != HandwritingCalls.end();
    }
    OptionalUser32EntryPoints saved_{};
    HandwritingAreaHooks savedArea_;
};

TEST_F(HandwritingInput, AfterThePenIsSeenATouchNoLongerWrites) {
    EXPECT_EQ(0, Pointer(WM_POINTERDOWN, PT_TOUCH, 7, 40, 50));
    EXPECT_TRUE(Called("penDown 40 50 1")) << "before any pen a finger writes";
    Pointer(WM_POINTERUP, PT_TOUCH, 7, 40, 50);
    EXPECT_TRUE(Called("penUp"));

    // A pen that only moves, without a press, is enough to set PenInputSeen.
    EXPECT_EQ(0, Pointer(WM_POINTERUPDATE, PT_PEN, 8, 60, 70));
    EXPECT_TRUE(PenInputSeen);
    HandwritingCalls.clear();
    Pointer(WM_POINTERDOWN, PT_TOUCH, 9, 41, 51);
    // The touch is still handed on, but with the draw flag at 0.
    EXPECT_TRUE(Called("penDown 41 51 0"));
}

TEST_F(HandwritingInput, ThePensButtonSwapsEraserAndPenForOneStroke) {
    struct Case {
        const char* name;
        UINT32 penFlags, pointerFlags;
        // The tool before and during the stroke. The barrel or second button swaps pen and eraser,
        // 25 to 30 and 30 to 25, while the eraser end gives 30 even from another tool such as 27.
        // Without a button the tool stays.
        int before, during;
    } cases[] = {
        {"barrel on eraser", PEN_FLAG_BARREL,   0,                         30, 25},
        {"barrel on pen",    PEN_FLAG_BARREL,   0,                         25, 30},
        {"eraser end",       PEN_FLAG_ERASER,   0,                         27, 30},
        {"inverted tip",     PEN_FLAG_INVERTED, 0,                         25, 30},
        {"second button",    0,                 POINTER_FLAG_SECONDBUTTON, 30, 25},
        {"no button",        0,                 0,                         30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentTool = c.before;
        gPenFlags = c.penFlags;
        gPointerFlags = c.pointerFlags;
        HandwritingCalls.clear();
        Pointer(WM_POINTERDOWN, PT_PEN, 3, 20, 30);
        EXPECT_EQ(c.during, CurrentTool);
        EXPECT_TRUE(Called("penDown 20 30 1"));
        // The tool row is asked for the control of the tool in use during the stroke, so the
        // picture on screen and CurrentTool are checked together.
        const HandwritingControl* tool = FindControl(kToolbarSet, c.during);
        ASSERT_NE(nullptr, tool);
        EXPECT_TRUE(tool->checked) << "the tool row shows the stroke's tool";
        Pointer(WM_POINTERUP, PT_PEN, 3, 20, 30);
        EXPECT_EQ(c.before, CurrentTool) << "put back after the stroke";
    }
}

TEST_F(HandwritingInput, MouseClicksMadeFromTouchAreIgnored) {
    struct Case {
        const char* name;
        LPARAM extra;
        // 1 means the press was swallowed, 0 that it was handled as a stroke. The last case shows
        // that the low byte alone does not mark a touch: 0x12345680 ends in 80 as the first value
        // does, but its upper bytes differ.
        LRESULT result;
    } cases[] = {
        {"from touch", LPARAM(0xFF515780), 1},
        {"from a pen", LPARAM(0xFF515700), 0},
        {"a mouse",    0,                  0},
        {"other bits", LPARAM(0x12345680), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gExtraInfo = c.extra;
        HandwritingCalls.clear();
        EXPECT_EQ(c.result, SendMessageW(HandwritingWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(15, 25)));
        EXPECT_EQ(c.result == 0, Called("penDown 15 25 1"));
        // A release follows each press, so no stroke is left open for the next case.
        SendMessageW(HandwritingWindow, WM_LBUTTONUP, 0, MAKELPARAM(15, 25));
    }
}

TEST_F(HandwritingInput, AFrozenWindowIgnoresSizeChanges) {
    RECT client{};
    GetClientRect(HandwritingChildWindow, &client);
    LPARAM size = MAKELPARAM(client.right, client.bottom);
    HandwritingLayoutFrozen = 1;
    // The control list is emptied by hand. A rebuild would fill it again, so a count of 0 shows
    // that none took place, and the same message after the freeze must raise it.
    HandwritingControls.count = 0;
    EXPECT_EQ(0, SendMessageW(HandwritingChildWindow, WM_SIZE, SIZE_RESTORED, size));
    EXPECT_EQ(0, HandwritingControls.count) << "no rebuild";
    HandwritingLayoutFrozen = 0;
    SendMessageW(HandwritingChildWindow, WM_SIZE, SIZE_RESTORED, size);
    EXPECT_LT(0, HandwritingControls.count);
}

TEST_F(HandwritingInput, ClosingSavesTheHandwritingAndEmptiesTheDocument) {
    HWND document = HandwritingChildWindow;
    StoredScores = StoredScoreList{};
    // One open score that is only listed, not yet modified, so the flag the closing adds can be
    // told from the one it must keep.
    StoredScores.entries.push_back(StoredScoreEntry{L"Etude", kStoredScoreListed});
    StoredScores.current = 0;
    // Any value but 1 would do here; the closing has to start the stroke ids at 1 again.
    NextInkStrokeId = 40;
    EXPECT_EQ(1, SendMessageW(document, WM_QUERYENDSESSION, 0, 0));
    EXPECT_EQ(kStoredScoreModified | kStoredScoreListed, StoredScores.entries[0].flags)
        << "marked for the next save";
    EXPECT_EQ(-1, StoredScores.current) << "the document emptied: no score is open";
    EXPECT_EQ(1, NextInkStrokeId);
    // The made-up entry is removed before the document window is destroyed, and so that later
    // tests do not find it.
    StoredScores = StoredScoreList{};
    EXPECT_EQ(AbsentSlot(4), HandwritingWindow);
    SendMessageW(MdiClientWindow, WM_MDIDESTROY, reinterpret_cast<WPARAM>(document), 0);
}

// ---- Owner-drawn symbol menus ----

TEST(SymbolMenus, ItemsMeasureTheirPictureCells) {
    struct Case {
        UINT id;
        // Whether the id belongs to a symbol menu. 51999 and 54100 lie just outside the ids that
        // are taken, and for them the size must be left as it was.
        bool taken;
        UINT width, height;
    } cases[] = {
        {52000, true,  25, 27},
        {52006, true,  25, 27},
        {53016, true,  23, 58},
        {54008, true,  25, 35},
        {54099, true,  25, 35},
        {51999, false, 7,  7 },
        {54100, false, 7,  7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        MEASUREITEMSTRUCT item{};
        item.CtlType = ODT_MENU;
        item.itemID = c.id;
        // 7 is not a size of any picture cell, so a size that was not written can be recognised.
        item.itemWidth = item.itemHeight = 7;
        EXPECT_EQ(c.taken, MeasureSymbolMenuItem(&item));
        EXPECT_EQ(c.width, item.itemWidth);
        EXPECT_EQ(c.height, item.itemHeight);
    }
}

TEST(SymbolMenus, ASelectedClefHasTheHighlightBehindItsPicture) {
    // The clef is drawn from the shared pictures, so they are loaded first and released at the end
    // of the test.
    LoadSharedPictures(GetModuleHandleW(nullptr));
    // The canvas is the 23 x 58 picture with 10 pixels on every side: 23 + 20 = 43 and 58 + 20 =
    // 78.
    ItemCanvas canvas(43, 78);
    RECT box = {0, 0, 43, 78};
    DRAWITEMSTRUCT item = MenuItem(canvas.dc(), IDM_FIRST_CLEF, box, true);
    EXPECT_TRUE(DrawSymbolMenuItem(&item));
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_EQ(highlight, canvas.At(1, 1));
    EXPECT_EQ(highlight, canvas.At(42, 77));
    // The 23 x 58 picture sits centred at (10, 10): its ink is there and nowhere else.
    int ink = 0;
    for (int y = 0; y < canvas.height(); y++)
        for (int x = 0; x < canvas.width(); x++) {
            if (canvas.At(x, y) == highlight) continue;
            // The limits follow from the centring: 10 + 23 = 33 and 10 + 58 = 68. Pixels in the
            // highlight colour have been skipped already, so anything that remains must belong to
            // the picture.
            bool inside = x >= 10 && x < 33 && y >= 10 && y < 68;
            EXPECT_TRUE(inside) << x << "," << y;
            ink += IsDark(canvas.At(x, y));
        }
    EXPECT_GT(ink, 20) << "the clef's strokes";
    ReleaseSharedPictures();
}

// "Resources\Fonts" beside the program the build made.
std::wstring MusicFontFolder() {
    // The program's path is set by the build. It is widened one char at a time, which holds for
    // ASCII paths.
    std::string exe = MERROWDALE_EXE;
    std::wstring path(exe.begin(), exe.end());
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    // A path that starts at the root has no drive letter. Under Wine the root is reached as drive
    // Z:, so /build/app.exe gives Z:\build\Resources\Fonts.
    if (!path.empty() && path[0] == L'\\') path = L"Z:" + path;
    // If the path has no backslash, find_last_of returns npos and adding 1 gives 0, so the result
    // is the relative folder Resources\Fonts.
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"Resources\\Fonts";
}

// The glyph's origin is the left edge of a 25-pixel square centred in the
// item, its baseline 23 pixels down that square. At 72 points the tallest signs of the music font (coda,
// segno) reach up to 3 pixels above the 35-pixel item; everything else of the item is the menu colour and
// nothing falls below or beside it.
TEST(SymbolMenus, ASymbolsGlyphSitsInItsCellAndTheItemAnswersFalse) {
    // The fonts are loaded before the glyph table is built, and the earlier answer about the music
    // face is forgotten in between, so the table does not rest on a check made without these
    // fonts.
    LoadProgramFonts(MusicFontFolder().c_str());
    ForgetMusicFaceCheck();
    BuildSymbolGlyphTable();
    COLORREF menu = GetSysColor(COLOR_MENU);
    // The cell is 25 x 35 with 20 pixels of white canvas on every side, so anything drawn outside
    // it lands where it can be seen.
    const RECT cell = {20, 20, 45, 55};
    const int kRise = 4;
    for (UINT id = 54000; id <= 54009; id++) {
        SCOPED_TRACE(id);
        ItemCanvas canvas(65, 75);
        DRAWITEMSTRUCT item = MenuItem(canvas.dc(), id, cell, false);
        // The item is drawn although the answer is false, so the return value cannot be used to
        // tell whether anything was painted.
        EXPECT_FALSE(DrawSymbolMenuItem(&item));
        int ink = 0;
        for (int y = 0; y < canvas.height(); y++)
            for (int x = 0; x < canvas.width(); x++) {
                COLORREF seen = canvas.At(x, y);
                bool inCell = x >= cell.left && x < cell.right && y >= cell.top && y < cell.bottom;
                // White is passed over everywhere, the menu colour only inside the cell. A menu
                // background that spilled out of the cell would therefore count as ink and fail,
                // unless that colour is white itself.
                if (seen == RGB(255, 255, 255) || (inCell && seen == menu)) continue;
                ink++;
                // The bounds leave one pixel on the left and kRise rows above, so ink may lie at x
                // from 19 to 44 and y from 16 to 54.
                EXPECT_TRUE(x >= cell.left - 1 && x < cell.right && y >= cell.top - kRise && y < cell.bottom)
                    << x << "," << y;
            }
        if (id == 54009) {
            EXPECT_EQ(0, ink) << "a symbol without a glyph shows only its background";
            EXPECT_EQ(menu, canvas.At(cell.left, cell.top));
            continue;
        }
        EXPECT_GT(ink, 10);
    }
    UnloadProgramFonts();
    // The face check is forgotten once more after the unloading, so its answer for the loaded
    // fonts does not last into later tests.
    ForgetMusicFaceCheck();
}

// ---- The splash window ----

TEST(Splash, ShowsItsPictureAtTheOrigin) {
    const int kWidth = 473, kCompareRows = 280;  // above the text lines
    HINSTANCE module = GetModuleHandleW(nullptr);
    AppInstance = module;
    // LR_CREATEDIBSECTION keeps the bitmap in its own colours and does not convert it to the
    // screen's format.
    SplashBitmap = static_cast<HBITMAP>(
        LoadImageW(module, MAKEINTRESOURCEW(IDB_SPLASH), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(nullptr, SplashBitmap);
    BITMAPINFO info{};
    // The expected pixels use the same 32-bit layout with rows from the top as Grab, so the two
    // can be compared value by value.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kCompareRows, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> expected(size_t(kWidth) * kCompareRows);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, SplashBitmap, 0, kCompareRows, expected.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);

    // A class made just for this test puts SplashWndProc behind a plain window, without the
    // program's own start-up.
    WNDCLASSW wc{};
    wc.lpfnWndProc = SplashWndProc;
    wc.hInstance = module;
    wc.lpszClassName = L"SplashUnderTest";
    RegisterClassW(&wc);
    // A popup without a border has a client area as large as the window, so the picture's corner
    // is the shot's corner. The window is 475 pixels wide, 2 more than the columns compared.
    HWND window = CreateWindowExW(0, L"SplashUnderTest", L"", WS_POPUP | WS_VISIBLE, 0, 0, 475, 386, nullptr,
                                  nullptr, module, nullptr);
    ASSERT_NE(nullptr, window);
    Shot shot = Grab(window);
    // Differences are added up and checked once, so a misplaced picture gives one failure with a
    // count and not one for every pixel. The two buffers have different row lengths, and the mask
    // leaves out the unused top byte.
    int differing = 0;
    for (int y = 0; y < kCompareRows; y++)
        for (int x = 0; x < kWidth; x++)
            differing += (shot.pixels[size_t(y) * size_t(shot.width) + size_t(x)] & 0xFFFFFF) !=
                         (expected[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF);
    EXPECT_EQ(0, differing);
    // The window goes before its class, which cannot be unregistered while a window uses it, and
    // before the bitmap it paints from.
    DestroyWindow(window);
    UnregisterClassW(L"SplashUnderTest", module);
    DeleteObject(SplashBitmap);
    SplashBitmap = nullptr;
}

}  // namespace panewindows_test
