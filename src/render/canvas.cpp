// canvas.cpp: the off-screen drawing surface (see canvas.h).
#include "render/canvas.h"

#include <cmath>

#include "foundation/viewwindows.h"

// Canvases alive together must be destroyed in reverse order, as each one puts back the DC it
// found.
DrawingCanvas::DrawingCanvas(int width, int height)
    : width_(width), height_(height), keptDrawDC_(CurrentDrawDC) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    if (dc_ && width > 0 && height > 0)
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // On failure CurrentDrawDC stays as it was and ok() is false.
    if (!bitmap_) return;
    bits_ = static_cast<uint32_t*>(bits);
    keptBitmap_ = SelectObject(dc_, bitmap_);
    Fill(RGB(255, 255, 255));
    CurrentDrawDC = dc_;
}

DrawingCanvas::~DrawingCanvas() {
    if (CurrentDrawDC == dc_) CurrentDrawDC = keptDrawDC_;
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    if (keptBitmap_) SelectObject(dc_, keptBitmap_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
}

void DrawingCanvas::UseScoreViewMapping(double scale) {
    SetMapMode(dc_, MM_ISOTROPIC);
    // MM_ISOTROPIC fits the viewport to the window extent, which must therefore be set first. A
    // width of 800 at scale 2.5 gives 2000 logical units.
    SetWindowExtEx(dc_, int(std::lround(width_ * scale)), int(std::lround(height_ * scale)), nullptr);
    SetViewportExtEx(dc_, width_, height_, nullptr);
    SetWindowOrgEx(dc_, 0, 0, nullptr);
    SetViewportOrgEx(dc_, 0, 0, nullptr);
}

void DrawingCanvas::UsePixelMapping() { SetMapMode(dc_, MM_TEXT); }

void DrawingCanvas::Fill(COLORREF colour) {
    if (!bits_) return;
    // GDI batches its calls; pending drawing must land before the memory is touched directly.
    GdiFlush();
    // COLORREF holds red in the low byte, the bitmap holds blue there: RGB(255, 0, 0) becomes
    // 0xFF0000.
    uint32_t value = uint32_t(GetRValue(colour)) << 16 | uint32_t(GetGValue(colour)) << 8 | GetBValue(colour);
    for (int i = 0; i < width_ * height_; i++) bits_[i] = value;
}

// Needs ok() and a pixel inside the surface; neither is checked.
uint32_t DrawingCanvas::Pixel(int x, int y) const {
    GdiFlush();
    return bits_[size_t(y) * size_t(width_) + size_t(x)] & 0xFFFFFF;
}

RgbImage DrawingCanvas::Image() const {
    GdiFlush();
    RgbImage image;
    image.width = width_;
    image.height = height_;
    image.pixels.resize(size_t(width_) * size_t(height_));
    for (size_t i = 0; i < image.pixels.size(); i++) image.pixels[i] = bits_[i] & 0xFFFFFF;
    return image;
}
