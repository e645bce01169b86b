// panesurface.h: the off-screen surface of one paint: a private heap holding
// the BITMAPINFO, a memory context compatible with CurrentDrawDC and a DIB
// section selected into it. A step that fails draws its "DISPLAY PROBLEM"
// text on CurrentDrawDC and releases what was made; the destructor releases
// the rest, in reverse order. UI thread, under GdiMutex.
#pragma once

#include <windows.h>

class PaneSurface {
public:
    // (x0, y0): the painter's origin; failures are reported at (x0 + 16, y0 - 32).
    PaneSurface(int x0, int y0) : x0_(x0), y0_(y0) {}
    ~PaneSurface() { Release(); }
    PaneSurface(const PaneSurface&) = delete;
    PaneSurface& operator=(const PaneSurface&) = delete;

    // The heap and the header of a bitmap one pixel larger than the area in
    // each direction (bottom-up rows), at 24 or 32 bits per pixel.
    bool MakeHeader(const RECT& area, int bitsPerPixel);
    bool MakeContext();
    // The DIB section, selected into the memory context.
    bool MakeBitmap();
    // One BitBlt of the whole bitmap to (area.left, area.top) of dc.
    void CopyTo(HDC dc, const RECT& area) const;
    void Release();

    HDC memory() const { return memory_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    bool Fail(UINT text);

    int x0_, y0_;
    HANDLE heap_ = nullptr;
    BITMAPINFO* info_ = nullptr;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    void* bits_ = nullptr;
    int width_ = 0, height_ = 0;
};
