// imagestrip.cpp: the image strip's painter (see panepainting.h): the band of
// the scanned page around the row under the pointer, at the engraved score's
// scale, framed as a sheet.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "pages/sprites.h"
#include "render/engraver.h"
#include "render/fonts.h"
#include "render/primitives.h"
#include "render/scoreunits.h"
#include "render/stafflabels.h"
#include "render/textstyles.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "foundation/messages.h"
#include "foundation/pagedraw.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/panepainting.h"
#include "views/panesurface.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"

namespace {

const int kSurround = kPageSurroundColourIndex;  // 27
const int kFarAway = 14000;
const int kMissingColour = 1, kMissingStyle = 27, kMissingX = 16, kMissingY = -16;
const int kHintSize = 95, kHintX = 16, kHintY = 20, kHintColour = 7;
// Marks recolour the page's own colour: to 15 on a hovered object, to 8 where the pointer is.
const int kStripMarkColour = 12, kStripMarkedColour = 15, kStripPointerColour = 8;
// An object mark needs more than this many pixels of height; the pointer's tick
// reaches this far left and right.
const double kFlatMark = 4.0;
const int kTickReach = 6;
// The page's band reaches this far past the page's edges.
const int kBandLeft = -2, kBandExtraWidth = 3, kBandExtraHeight = 10;

bool ImageLoaded() { return PageImageAreas.pageImage != nullptr; }

bool StoredPageMissing() {
    int place = ScorePages.currentPage;
    if (place < 1 || place > ScorePages.pageCount || place > kMaxScorePages) return true;
    int32_t id = ScorePagePlaces[place].pageId;
    for (int i = 0; i < PageList.count; i++)
        if (PageList.records[i].pageId == id) return false;
    return true;
}

// The page image as the page drawer reads it; false for a depth it cannot draw.
bool PageImageOf(PageImageSource* source) {
    SpriteArea* area = PageImageAreas.pageImage;
    SpriteSize size{};
    SpriteHeader sprite{};
    if (GetSpriteSize(area, PageImageAreas.pageImageName, &size) ||
        FindSprite(area, PageImageAreas.pageImageName, &sprite))
        return false;
    int bits = SpriteModeBits(size.mode);
    if (bits != 1 && bits != 8) return false;
    *source = {sprite.pixels, sprite.rowBytes, size.width, size.height, bits};
    return true;
}

// The hovered object's place: a box with notched corners (the box, and the
// box stretched a pixel up and down and narrowed a pixel left and right).
// A box too flat to see is left unmarked.
void MarkHoveredObject(int anchorX, int topY) {
    const double z = ViewZoomState.scoreZoom;
    const ViewBox& h = StripHighlight;
    if (std::abs(h.y1 - h.y0) <= kFlatMark / z) return;
    // The page's top-left corner is the origin of the strip's score units.
    const int left = int(anchorX + h.x0 * z), right = int(anchorX + h.x1 * z);
    const int top = int(topY - (1 + h.y0) * z), bottom = int(topY - (1 + h.y1) * z);
    TintRectangle(left, top, right, bottom, kStripMarkColour, kStripMarkedColour);
    TintRectangle(left + 1, top + 1, right - 1, bottom - 1, kStripMarkColour, kStripMarkedColour);
}

// Where the pointer stands over the row: a line down the whole strip and a
// tick at the pointer's height, both measured from the row's middle, which
// the strip shows at its own middle.
void MarkPointer(int half) {
    const ViewBox& h = StripHighlight;
    // The strip stands one pixel left of the document's edge, as the view does.
    const int x = h.x0 + 1;
    if (OverRowLabel || x + ScoreViewScroll.x >= ScoreWindowMetrics.pageWidthPixels) return;
    int y = half;
    if (CurrentRow >= 0 && CurrentRow < std::min(int(StaffRowExtents.count), kMaxStaffRows))
        y += int((h.y0 - StaffRowExtents.rows[CurrentRow].middle) * ViewZoomState.scoreZoom);
    const int height = ImageStripHeightPixels();
    TintRectangle(x - 1, 0, x + 1, -height, kStripMarkColour, kStripPointerColour);
    TintRectangle(x - kTickReach, -(y - 1), x + kTickReach, -(y + 1), kStripMarkColour, kStripPointerColour);
}

void DrawStripMark(int anchorX, int topY, int half) {
    const bool object = StripHighlight.x1 != -1 || StripHighlight.y1 != -1;
    if (object)
        MarkHoveredObject(anchorX, topY);
    else
        MarkPointer(half);
}

void DrawScannedBand(int x0, int y0, const RECT& paintRect) {
    PageImageSource image;
    if (!PageImageOf(&image)) return;
    const double zoom = ViewZoomState.scoreZoom;
    const double sx = zoom * ScoreWindowMetrics.imageScaleX, sy = zoom * ScoreWindowMetrics.imageScaleY;
    const float fx = float(sx / 100), fy = float(sy / 100);
    const PageZoom scale = {int(sx * 1000), 100000, int(sy * 1000), 100000};
    const PageLayout& layout = MainPageLayout;
    const int anchorX = int((x0 - 2) - layout.dx * fx);
    const int half = ImageStripHeightPixels() / 2;
    int anchorY;
    if (CurrentRow != -1 && !(StripFocus.x == -1 && StripFocus.y == -1)) {
        anchorY = y0 - half - int((image.height - layout.dy - StripFocus.y) * fy);
    } else {
        int m = layout.staveCount > 0 ? (layout.staves[0].top + layout.staves[0].bottom) / 2 : 0;
        anchorY = y0 - half - int((image.height - m - layout.dy) * fy);
    }
    // The anchor is the page's bottom-left corner; the drawer takes its top-left.
    const int topY = anchorY + int(image.height * double(scale.yNumerator) / scale.yDenominator);
    PageDrawRequest request;
    request.image = image;
    DrawPageImage(request, anchorX, topY, scale, &paintRect, true, true, CurrentRow == -1);
    DrawImageStripEdges(x0, y0);
    if (ScoreViewActive && CurrentRow != -1) DrawStripMark(anchorX, topY, half);
}

void DrawHint() {
    HFONT font = CreateScaledFont(CurrentDrawDC, L"Arial", kHintSize, 0, 0, false, false);
    if (!font) return;
    std::wstring text =
        WaitingImageShown() ? ResourceString(IDS_OPENING_IMAGE) + L"..." : ResourceString(IDS_STRIP_HINT);
    HGDIOBJ old = SelectObject(CurrentDrawDC, font);
    SetBkMode(CurrentDrawDC, TRANSPARENT);
    SetTextAlign(CurrentDrawDC, TA_BASELINE);
    DrawHaloText(kHintX, kHintY, text.c_str(), ColourTable[kHintColour]);
    SelectObject(CurrentDrawDC, old);
    DeleteObject(font);
}

}  // namespace

void PaintImageStrip(int x0, int y0, HWND, RECT* paintRect) {
    if (!paintRect) return;
    const RECT area = *paintRect;
    HDC window = CurrentDrawDC;
    const RECT keptRect = CurrentDrawRect;
    PaneSurface surface(x0, y0);
    if (!surface.MakeHeader(area, 24) || !surface.MakeContext()) return;
    GdiFlush();
    if (!surface.MakeBitmap()) return;
    struct Restore {
        HDC window;
        RECT rect;
        ~Restore() {
            CurrentDrawDC = window;
            CurrentDrawRect = rect;
        }
    } restore{window, keptRect};
    CurrentDrawDC = surface.memory();
    CurrentDrawRect = area;
    POINT keptOrigin{};
    SetWindowOrgEx(CurrentDrawDC, area.left, area.top, &keptOrigin);
    SetDrawColour(kSurround);
    FillRectangleClipped(0, 0, kFarAway, -kFarAway, nullptr);
    bool done = false;
    if (!ScorePageHasImage) {
        SetDrawColour(kSurround);
        FillRectangleClipped(kBandLeft, y0, ScoreWindowMetrics.pageWidthPixels + kBandExtraWidth,
                             -kBandExtraHeight - ImageStripHeightPixels(), nullptr);
        if (ScorePages.pageCount >= 1 && StoredPageMissing()) {
            DrawStyledText(nullptr, 0, 0, false, false, false, -1, 0, 0);
            DrawStyledText(ResourceString(IDS_SCAN_NOT_AVAILABLE).c_str(), kMissingColour, kMissingStyle,
                           false, false, false, -1, kMissingX, kMissingY);
            DrawStyledText(nullptr, 0, 0, false, false, false, -1, 0, 0);
            done = true;
        } else if (!ImageLoaded() || WaitingImageShown()) {
            FillRectangleClipped(0, 0, kFarAway, -kFarAway, nullptr);
        }
    } else if (ImageLoaded() && !WaitingImageShown()) {
        DrawScannedBand(x0, y0, area);
    }
    if (!done && ScorePageHasImage && (CurrentRow == -1 || WaitingImageShown())) DrawHint();
    SetWindowOrgEx(CurrentDrawDC, keptOrigin.x, keptOrigin.y, nullptr);
    CurrentDrawDC = window;
    surface.CopyTo(window, area);
}
