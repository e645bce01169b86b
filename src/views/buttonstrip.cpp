// buttonstrip.cpp: drawing the score view's floating Play and Stop buttons on
// their translucent backdrop.
#include <windows.h>
// clang-format off
#include <gdiplus.h>
// clang-format on

#include "render/drawingresources.h"
#include "foundation/viewwindows.h"
#include "views/toolbar.h"

namespace {

namespace gp = Gdiplus::DllExports;

// Draws the strip in two steps on CurrentDrawDC: a translucent GDI+ polygon as backdrop, then the
// visible buttons of ScoreStripButtons with plain GDI. The backdrop blends with what is already
// there, so it has to come before the buttons or it would darken them. GDI+ must have been started
// by then; if no graphics object can be made, the backdrop is left out.
const int kStripBandHeight = 24, kBackdropSlant = 12;
const Gdiplus::ARGB kBackdropColour = 0xC0000000;  // black at alpha 0xC0
const int kStripSkinBase = 6;                      // left cap, middle slice, right cap

// The backdrop's width: every visible button and two pixels after it.
int BackdropWidth(const std::vector<StripButton>& strip) {
    int width = 0;
    for (const StripButton& button : strip)
        if (!button.hidden) width += button.width + 2;
    return width;
}

// Stretches the whole bitmap into the target rectangle; a missing bitmap draws nothing. The old
// bitmap is selected back before the DC goes, so that the skin image is free for the next use.
void Blit(HDC dc, HBITMAP bitmap, int x, int y, int width, int height) {
    if (!bitmap) return;
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof info, &info)) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    StretchBlt(dc, x, y, width, height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

}  // namespace

void DrawButtonStripBackdrop(int x, int y) {
    HDC dc = CurrentDrawDC;
    if (!dc) return;
    const int w = BackdropWidth(ScoreStripButtons);
    if (w == 0) return;
    Gdiplus::GpGraphics* graphics = nullptr;
    if (gp::GdipCreateFromHDC(dc, &graphics) != Gdiplus::Ok) return;
    gp::GdipSetSmoothingMode(graphics, Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::GpSolidFill* brush = nullptr;
    if (gp::GdipCreateSolidFill(kBackdropColour, &brush) == Gdiplus::Ok) {
        // The right edge slants: the top reaches 12 pixels further than the bottom. Two visible
        // buttons 23 wide give w = 50, so the bottom ends at x + 50 and the top at x + 62.
        const Gdiplus::Point corners[4] = {
            {x + w,                  y + kStripBandHeight},
            {x - 1,                  y + kStripBandHeight},
            {x - 1,                  y - 1               },
            {x + w + kBackdropSlant, y - 1               }
        };
        gp::GdipFillPolygonI(graphics, brush, corners, 4, Gdiplus::FillModeAlternate);
        gp::GdipDeleteBrush(brush);
    }
    gp::GdipDeleteGraphics(graphics);
}

void DrawButtonStrip(int x, int y) {
    HDC dc = CurrentDrawDC;
    if (!dc) return;
    for (const StripButton& button : ScoreStripButtons) {
        if (button.hidden) continue;
        const int bx = x + button.x, by = y + button.y;
        // Only states 1 and 2 have a frame, and state 2 moves it a pixel right and down. Its three
        // slices add up to the button's width: for 23 pixels, 2 for the left cap, 20 for the
        // stretched middle and 1 for the right cap.
        if (button.state == 1 || button.state == 2) {
            const int shift = button.state == 2 ? 1 : 0;
            Blit(dc, ToolbarFrameImages[kStripSkinBase], bx + shift, by + shift, 2, button.height);
            Blit(dc, ToolbarFrameImages[kStripSkinBase + 1], bx + 2 + shift, by + shift, button.width - 3,
                 button.height);
            Blit(dc, ToolbarFrameImages[kStripSkinBase + 2], bx + button.width - 1 + shift, by + shift, 1,
                 button.height);
        }
        // The index is checked against the image table first, so a button without a valid image
        // shows at most its frame. Zero width and height make DrawStateW take the bitmap's own
        // size.
        if (button.image >= 0 && button.image < kToolbarButtonImageCount && ToolbarButtonImages[button.image])
            DrawStateW(dc, nullptr, nullptr, LPARAM(ToolbarButtonImages[button.image]), 0, bx + 4, by + 3, 0,
                       0, DST_BITMAP | DSS_NORMAL);
    }
}
