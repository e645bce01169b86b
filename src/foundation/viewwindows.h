// viewwindows.h: the shared way to repaint, invalidate, measure, scroll, open,
// close and place the program's views, document windows and floating windows,
// and the drawing state that every painter shares.
//
// Views draw with y growing upwards: a view point (x, y) lies at client pixel
// (x, -y), so window heights and vertical scroll offsets appear negated in the
// records below.
#pragma once

#include <windows.h>

#include <cstdint>

// ---- The drawing mutex -------------------------------------------------------

// The application-wide mutex around all drawing into window device contexts and
// around the shared current drawing context. Created on first use; it lives
// until the process ends.
HANDLE GdiMutex();

// Holds GdiMutex for its lifetime, waiting without time-out. While it waits it
// keeps delivering messages that other threads send to this thread's windows,
// so a worker that repaints one of them while holding the mutex cannot
// deadlock against a painter of the same thread.
class GdiMutexLock {
public:
    GdiMutexLock();
    ~GdiMutexLock();
    GdiMutexLock(const GdiMutexLock&) = delete;
    GdiMutexLock& operator=(const GdiMutexLock&) = delete;
};

// ---- Shared drawing state ----------------------------------------------------

const int kColourTableSize = 64;  // colour indexes 0..63

extern HDC CurrentDrawDC;        // set by BeginViewPaint and by the painters
extern RECT CurrentDrawRect;     // client rectangle of the current context
extern HPALETTE ProgramPalette;  // null on systems without a palette
extern COLORREF ColourTable[kColourTableSize];
extern COLORREF CurrentDrawColour;  // the pen colour that SetDrawColour chose

// A window's answer to WM_QUERYNEWPALETTE and WM_PALETTECHANGED: realizes the
// palette in its context and, when that changed any entry, repaints it (erasing
// the background if asked). The number of entries changed; 0 without a palette.
LRESULT RealizeWindowPalette(HWND window, HPALETTE palette, bool erase);

// Makes CurrentDrawColour colour `index` of ColourTable. Indexes 16 to 19 are
// system colours and are taken as they stand; the others become the nearest
// colour the current context can show. Sets the context's mix mode to
// R2_COPYPEN when it differs. Indexes outside the table change nothing.
void SetDrawColour(int index);

// ---- Per-view state ----------------------------------------------------------

// Document extent and scroll state of one view.
struct ViewScrollState {
    RECT document;   // {0, 0, width, height}
    int x, y;        // scroll position
    int maxX, maxY;  // largest scroll positions, kept by UpdateViewScrollBars
};
extern ViewScrollState ScoreViewScroll;
extern ViewScrollState PageViewScroll;
extern ViewScrollState HandwritingViewScroll;
extern bool HandwritingTopBarHidden;  // the handwriting area's 26-pixel top bar

// Width of the page-list pane left of the MDI client, in pixels.
extern int PageListPaneWidth;

// The last mouse move that a view or dialog saw, in client pixels.
struct LastMouse {
    int x, y;
    HWND window;
    int keys;  // MK_ flags of the move
};
extern LastMouse LastMouseRecord;

// Size of the area the views lay out in, as StoreClientAreaSize records it.
struct ViewSizeRecord {
    int mode;  // 90 once the size is known
    int width, height;
    bool redrawScore, redrawPage;
};
extern ViewSizeRecord ViewSize;

// ---- Calls looked up at run time ---------------------------------------------

// USER32 calls that older systems lack, and the version that decides whether
// layered windows are used. Looked up on first use; tests may overwrite fields.
struct OptionalWindowCalls {
    HMONITOR(WINAPI* monitorFromPoint)(POINT, DWORD) = nullptr;
    BOOL(WINAPI* getMonitorInfo)(HMONITOR, LPMONITORINFO) = nullptr;
    BOOL(WINAPI* setLayeredWindowAttributes)(HWND, COLORREF, BYTE, DWORD) = nullptr;
    bool ntPlatform = false;
    DWORD majorVersion = 0, minorVersion = 0;
};
OptionalWindowCalls& GetOptionalWindowCalls();

// ---- Repainting and invalidating ---------------------------------------------

// InvalidateRect of the whole window, without erasing, when it is live and visible.
void InvalidateIfVisible(HWND window);
// Invalidates a live visible window and updates it at once under GdiMutex.
// Safe on any thread.
void RepaintWindow(HWND window);
// RepaintWindow on the main toolbar, page list, page view, the page view's
// strip and the page document, in that order.
void RepaintToolbars();
// Invalidates a rectangle given in view coordinates (y upwards); the score view
// is always invalidated whole.
void InvalidateViewArea(HWND window, int left, int bottom, int right, int top);

// ---- Measuring and scrolling -------------------------------------------------

const uint32_t kViewExtentVisible = 1u << 16;

// Where a view's drawing lands in its window.
struct ViewExtent {
    HWND window;
    int originX, originY;  // originY = -(window height) + header
    int width;
    int header;  // rows taken by bars above the drawing
    int scrollX;
    int scrollY;         // negated vertical scroll position
    uint32_t flags;      // kViewExtentVisible
    int documentWidth;   // RefreshViewExtent only
    int documentHeight;  // RefreshViewExtent only, negated
};

// Fills the extent of `window`; for an absent window only clears the visible bit.
void GetWindowExtent(HWND window, ViewExtent* extent);
// Refills the extent of extent->window, with the view's document size.
void RefreshViewExtent(ViewExtent* extent);
// Makes the window's DC the current drawing context with the program palette
// selected, fills the extent and sets *painting. The caller releases the DC
// (ReleaseDC) and clears *painting. Null for an absent window.
HDC BeginViewPaint(ViewExtent* extent, bool* painting);

// Sets the document extent of the page, score or handwriting view to
// {0, 0, width, -negatedHeight} and updates the scroll bars.
void SetViewExtent(HWND window, int negatedHeight, int width);
// Sets the scroll ranges of the page or score view from its document size,
// limits the positions and scrolls the window by any change.
void UpdateViewScrollBars(HWND window);

// ---- Document windows --------------------------------------------------------

// Shows the document of a view (creating it when needed) or shows any other
// window. A view's slot may be passed while its document is closed: the
// document's marker in the slot (score 1, page 2, handwriting 4) opens it.
void ActivateDocumentWindow(HWND window);
// Destroys the MDI document of a view and resets its slots; other windows are ignored.
void CloseDocumentWindow(HWND window);
// Sets the title of a view's MDI document.
void SetDocumentTitle(HWND window, const wchar_t* text);

struct ViewMousePoint {
    int x, y;  // y negated, as the views count
    int keys;
};
void GetLastMousePoint(ViewMousePoint* point);

// Sets the image of every playback button of the score window's strip: code 0
// idle, 1 paused, 2 playing. Other codes change nothing. The score view is
// invalidated when a button changed.
void SetPlaybackButtonImage(int code);

// ---- Floating windows --------------------------------------------------------

// Anchor corners of the floating area.
enum FloatingAnchor {
    kAnchorTopLeft = 0,
    kAnchorTopRight = 1,
    kAnchorBottomLeft = 2,
    kAnchorBottomRight = 3
};

struct FloatingWindowRecord {
    int anchor;            // FloatingAnchor
    int offsetX, offsetY;  // of the window's edges from the anchor corner
    int width, height;     // content size
    int alpha;             // 0..255, with layered windows
    bool thickFrame;
    bool systemMenu;
    HWND parent;
    HINSTANCE instance;
    HWND window;
    bool keypad;  // set by CreateFloatingWindow for the "TambKeypad" class
    // A drag in progress: the first dragSkip moves are ignored; the window
    // follows the cursor's movement since the drag started.
    int dragSkip;
    POINT dragStartWindow;  // screen position of the window's top-left corner
    POINT dragStartCursor;
};

// The screen rectangle floating windows live in: the MDI client's, widened to
// the left over the page-list pane.
RECT GetFloatingArea();

HWND CreateFloatingWindow(FloatingWindowRecord* record, const wchar_t* windowClass, const wchar_t* title);
void PlaceFloatingWindow(FloatingWindowRecord* record, int width, int height);
void KeepFloatingWindowOnScreen(FloatingWindowRecord* record);
// One mouse move of a drag: follows the cursor, snaps to the area's edges and
// re-anchors the window to the nearest corner.
void SnapFloatingWindow(FloatingWindowRecord* record);
// The same with the cursor position given.
void SnapFloatingWindowTo(FloatingWindowRecord* record, POINT cursor);
