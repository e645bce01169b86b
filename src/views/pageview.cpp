// pageview.cpp: see pageview.h.
#include "views/pageview.h"

#include <algorithm>
#include <cstring>

#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/toolbar.h"
#include "views/panesurface.h"
#include "views/viewcoords.h"
#include "resources/resourceids.h"

namespace {

// Shows the current stored page or a scanner preview in the scanned-page window. After a change of
// page, RefreshScannedPageView settles the zoom, activates the window, applies extent and title,
// and then updates the buttons. The zoom lives in ViewZoomState.pageZoomPercent, which painting
// reads again later, so a new zoom has to be stored there before the window is repainted. Painting
// works on an off-screen surface by pointing CurrentDrawDC at it and putting the window's context
// back before the copy.
PageViewHooks gPageViewHooks;

const int kStripHeight = 26;

bool PreviewShown() { return PreviewScanOnShow; }

std::wstring Text(UINT id) { return ResourceString(id); }

void EnableStripButton(int key, bool enable) {
    ToolbarStrip* strip = GetToolbarItems(PageToolbarWindow);
    if (!strip) return;
    for (ToolbarItem& item : strip->items) {
        if (item.key != key) continue;
        int16_t state = enable ? kItemNormal : kItemDisabled;
        // Enabling only lifts the disabled state; an item in some other state keeps it.
        if (enable && item.state != kItemDisabled) continue;
        if (item.state != state) {
            item.state = state;
            InvalidateIfVisible(PageToolbarWindow);
        }
    }
}

}  // namespace

void SetPageViewHooks(const PageViewHooks& hooks) { gPageViewHooks = hooks; }
const PageViewHooks& GetPageViewHooks() { return gPageViewHooks; }

bool SpriteDrawSource(SpriteArea* area, const char* name, PageImageSource* source) {
    SpriteHeader sprite{};
    SpriteSize size{};
    // FindSprite and GetSpriteSize report failure by a nonzero result. On every false return
    // *source is left untouched.
    if (!area || FindSprite(area, name, &sprite) || GetSpriteSize(area, name, &size)) return false;
    int bits = SpriteModeBits(sprite.mode);
    if (bits != 1 && bits != 8) return false;
    *source = {sprite.pixels, sprite.rowBytes, size.width, size.height, bits};
    return true;
}

int PageViewFitZoom() {
    StoreClientAreaSize();
    int w = ViewSize.width, h = ViewSize.height;
    int W = PageImageSize.width, H = PageImageSize.height;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return kMinPageViewZoom;
    int64_t fitHeight = h - kStripHeight;
    // Compares the two height-to-width ratios in integers scaled by 1024. A client area of 800 by
    // 626 leaves 600 for the image; with an image of 1000 by 1500, 768 is not above 1536, so the
    // height decides and the zoom is 600 * 100 / 1500 = 40.
    int64_t zoom =
        (fitHeight * 1024) / w > (int64_t(H) * 1024) / W ? int64_t(w) * 100 / W : fitHeight * 100 / H;
    // A client area lower than the strip makes fitHeight negative, which ends up as the minimum
    // zoom here.
    return int(std::clamp<int64_t>(zoom, kMinPageViewZoom, kMaxPageViewZoom));
}

std::wstring PageViewTitle(int zoomPercent) {
    std::wstring path = SourceFilePath;
    size_t slash = path.rfind(L'\\');
    std::wstring title = slash == std::wstring::npos ? path : path.substr(slash + 1);
    title += Text(IDS_OPEN_BRACKET);
    if (PreviewShown()) {
        title += Text(IDS_PREVIEW);
    } else {
        title += Text(IDS_PAGE) + Text(IDS_SPACE) + std::to_wstring(CurrentStoredPage + 1) + L" " +
                 Text(IDS_OF) + L" " + std::to_wstring(PageList.count);
    }
    title += Text(IDS_CLOSE_BRACKET) + Text(IDS_AT) + L" " + std::to_wstring(zoomPercent) + Text(IDS_PERCENT);
    return title;
}

void ApplyPageViewZoom(int* extentWidth, int* extentHeight) {
    int z = ViewZoomState.pageZoomPercent;
    // The extent is the truncated zoomed size plus a small margin: 1000 by 1500 at 40 percent
    // gives 405 by 604. The pointers receive it even when the window is not live.
    int width = int(int64_t(PageImageSize.width) * z / 100 + 5);
    int height = int(int64_t(PageImageSize.height) * z / 100 + 4);
    if (IsLiveWindow(ScannedPageWindow)) {
        // Heights run downwards as negative values in view coordinates, hence the minus sign.
        SetViewExtent(ScannedPageWindow, -height, width);
        InvalidateIfVisible(ScannedPageWindow);
        SetDocumentTitle(ScannedPageWindow, PageViewTitle(z).c_str());
    }
    if (extentWidth) *extentWidth = width;
    if (extentHeight) *extentHeight = height;
}

void RefreshScannedPageView() {
    if (WaitingImageShown()) return;
    bool preview = PreviewShown();
    // A preview is fitted even with pageFit off, and the fitted value replaces the zoom that was
    // set before.
    if (ViewZoomState.pageFit || preview) ViewZoomState.pageZoomPercent = PageViewFitZoom();
    ActivateDocumentWindow(ScannedPageWindow);
    ApplyPageViewZoom();
    // CurrentStoredPage can be -1, so the index is checked before the record is read. Only the
    // file name after the last backslash is replaced; the folder stays.
    if (!preview && CurrentStoredPage >= 0 && CurrentStoredPage < PageList.count) {
        std::wstring path = SourceFilePath;
        size_t slash = path.rfind(L'\\');
        path = (slash == std::wstring::npos ? L"" : path.substr(0, slash + 1)) +
               PageList.records[CurrentStoredPage].name;
        wcsncpy(SourceFilePath, path.c_str(), kSourcePathChars - 1);
        // wcsncpy writes no terminator when the path fills the buffer.
        SourceFilePath[kSourcePathChars - 1] = L'\0';
    }
    if (gPageViewHooks.pageShown) gPageViewHooks.pageShown();
    EnableStripButton(kPreviousPageButton, !(CurrentStoredPage < 1 || preview));
    // With five pages the button goes dead at index 4. In an empty list, index -1 meets count - 1
    // = -1, so both buttons are disabled.
    EnableStripButton(kNextPageButton, !(CurrentStoredPage >= PageList.count - 1 || preview));
}

void PaintScannedPageView(int x0, int y0, HWND window, const RECT* paintRect) {
    SpriteArea* area = PageImageAreas.pageImage;
    // All early returns come before CurrentDrawDC is redirected, so none of them has anything to
    // restore.
    if (!area || (CurrentStoredPage == -1 && !PreviewShown())) return;
    HDC windowDc = CurrentDrawDC;
    PaneSurface surface(x0, y0);
    if (!surface.MakeHeader(*paintRect, 32) || !surface.MakeContext()) return;
    GdiFlush();
    if (!surface.MakeBitmap()) return;
    HDC memory = surface.memory();
    POINT oldOrigin{};
    // Shifts the origin so that drawing can go on in client coordinates: with paintRect starting
    // at (200, 100), that point lands on pixel (0, 0) of the surface.
    SetWindowOrgEx(memory, paintRect->left, paintRect->top, &oldOrigin);
    // FillRect leaves out the right and bottom edges, hence the extra pixel.
    RECT whole{paintRect->left, paintRect->top, paintRect->right + 1, paintRect->bottom + 1};
    FillRect(memory, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    CurrentDrawDC = memory;

    int z = WaitingImageShown() ? 100 : ViewZoomState.pageZoomPercent;
    const char* name = WaitingImageShown() ? kWaitingImageSpriteName : PageImageAreas.pageImageName;
    PageImageSource source;
    if (SpriteDrawSource(area, name, &source)) {
        PageDrawRequest request;
        request.image = source;
        PageZoom zoom{z, 100, z, 100};
        DrawPageImage(request, x0 - 1, y0 - 1, zoom, nullptr, false, source.bitsPerPixel == 8, false);
    }
    if (PreviewShown()) {
        RECT a = gPageViewHooks.previewArea ? gPageViewHooks.previewArea() : RECT{};
        auto at = [z](LONG v) { return int(int64_t(v) * z / 100); };
        int left = x0 - 1 + at(a.left), right = x0 - 1 + at(a.right);
        // Vertical view coordinates run upwards, so y0 is subtracted here while x0 is added above.
        // At 50 percent with y0 = 1, a top of 200 is drawn at 100.
        int top = at(a.top) - y0 + 1, bottom = at(a.bottom) - y0 + 1;
        HPEN dark = CreatePen(PS_SOLID, 1, ColourTable[0]), light = CreatePen(PS_SOLID, 1, ColourTable[3]);
        HGDIOBJ pen = SelectObject(memory, dark);
        MoveToEx(memory, left, bottom, nullptr);
        LineTo(memory, left, top);
        LineTo(memory, right, top);
        SelectObject(memory, light);
        LineTo(memory, right, bottom);
        LineTo(memory, left, bottom);
        // The old pen goes back first, because a pen still selected into a context must not be
        // deleted.
        SelectObject(memory, pen);
        DeleteObject(dark);
        DeleteObject(light);
    } else if (gPageViewHooks.drawStaveMarkings) {
        gPageViewHooks.drawStaveMarkings(x0, y0);
    }

    SetWindowOrgEx(memory, oldOrigin.x, oldOrigin.y, nullptr);
    CurrentDrawDC = windowDc;
    surface.CopyTo(windowDc, *paintRect);
    (void)window;
}
