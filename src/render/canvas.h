// canvas.h: an off-screen 32-bit drawing surface that is CurrentDrawDC for
// its lifetime, as the score view's painter sets one up, so renderer code can
// be drawn and its pixels read back without a window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "render/pngimage.h"

class DrawingCanvas {
public:
    // A white width x height surface in MM_TEXT mapping; it becomes
    // CurrentDrawDC until the canvas is destroyed.
    DrawingCanvas(int width, int height);
    ~DrawingCanvas();
    DrawingCanvas(const DrawingCanvas&) = delete;
    DrawingCanvas& operator=(const DrawingCanvas&) = delete;

    bool ok() const { return bits_ != nullptr; }
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The score view's mapping: MM_ISOTROPIC with the window extent `scale`
    // times the viewport extent, so that `scale` logical units make a pixel.
    void UseScoreViewMapping(double scale);
    // Back to one logical unit a pixel.
    void UsePixelMapping();

    void Fill(COLORREF colour);
    // 0x00RRGGBB of pixel (x, y), rows counted from the top.
    uint32_t Pixel(int x, int y) const;
    RgbImage Image() const;

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ keptBitmap_ = nullptr;
    uint32_t* bits_ = nullptr;
    HDC keptDrawDC_;
};
