// pageview.h: the scanned-page view ("Scanned" pane, ScannedPageWindow): the
// current stored page's image, or a scanner preview, at an integer zoom of
// 1 to 999 percent (ViewZoomState.pageZoomPercent; with pageFit every refresh
// fits it to the window), its title and its previous and next buttons.
// UI thread only.
#pragma once

#include <windows.h>

#include <string>

#include "pages/sprites.h"
#include "foundation/pagedraw.h"

const int kMinPageViewZoom = 1, kMaxPageViewZoom = 999;
const int kPreviousPageButton = 10, kNextPageButton = 11;  // keys of the page window's strip

// What the view needs of later subsystems; unset entries do nothing.
struct PageViewHooks {
    // Another page is on show: the reading status reads "Ready", no stave is
    // selected and the stave undo ring is empty.
    void (*pageShown)() = nullptr;
    // Draws the stave markings over the page image (x0, y0 as painted).
    void (*drawStaveMarkings)(int x0, int y0) = nullptr;
    // The area to scan that the user marked on a preview, in preview pixels.
    RECT (*previewArea)() = nullptr;
};
void SetPageViewHooks(const PageViewHooks& hooks);
const PageViewHooks& GetPageViewHooks();

// The image source of a sprite for DrawPageImage; false for a sprite it
// cannot draw (only 1- and 8-bit sprites are drawn).
bool SpriteDrawSource(SpriteArea* area, const char* name, PageImageSource* source);

// The zoom percent that fits the page image into the MDI client (less the
// 26-pixel strip): by width when the window is relatively taller than the
// image, else by height; within 1..999, and 1 for an empty client area.
int PageViewFitZoom();
// The window title at zoom percent z: "name (page n of m) - at z%", or
// "name (Preview) - at z%" while a preview is shown.
std::wstring PageViewTitle(int zoomPercent);
// Sets the view's extent for the zoom, invalidates it and sets its title;
// returns the extent through the pointers that are not null.
void ApplyPageViewZoom(int* extentWidth = nullptr, int* extentHeight = nullptr);
// After the view shows another page or a preview: fits the zoom when asked,
// activates the view, applies the zoom, and enables the previous and next
// buttons by the page's place in the list. Nothing while the waiting image is shown.
void RefreshScannedPageView();
// Paints the page image at the zoom (100 % for the waiting image) and the
// preview's area or the stave markings, off-screen, then copies it to the window.
void PaintScannedPageView(int x0, int y0, HWND window, const RECT* paintRect);
