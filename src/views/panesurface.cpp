// panesurface.cpp: see panesurface.h.
#include "views/panesurface.h"

#include <cstdlib>
#include <string>

#include "render/drawingresources.h"
#include "render/textstyles.h"
#include "resources/resourceids.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "views/panepainting.h"

namespace {

// Builds the bitmap a pane is drawn into before it reaches the window. The calls must run in the
// order MakeHeader, MakeContext, MakeBitmap, CopyTo, because the DIB section needs both the header
// and the memory context. Each step returns false through Fail, which has already released
// everything, so a caller can simply stop.
const int kHeaderBytes = sizeof(BITMAPINFOHEADER) + kDibColourCount * sizeof(RGBQUAD);  // 1064
const int kFailColour = 11, kFailStyle = 27;
const int kFailX = 16, kFailY = 32;

// The values are the step numbers SetPaneSurfaceFailureForTesting takes, so the order is fixed.
enum Step { kHeapStep, kHeapMemoryStep, kContextStep, kDibStep, kSelectStep };

int gFailAt = -1;
// Holds bare handle values that Release does not clear, so they may name objects that are already
// gone.
PaneSurfaceHandles gLast = {};

bool Forced(int step) { return gFailAt == step; }

}  // namespace

void SetPaneSurfaceFailureForTesting(int step) {
    gFailAt = step;
    gLast = {};
}
PaneSurfaceHandles LastPaneSurfaceForTesting() { return gLast; }

bool PaneSurface::Fail(UINT text) {
    DrawStyledText(nullptr, 0, 0, false, false, false, -1, 0, 0);
    DrawStyledText(ResourceString(text).c_str(), kFailColour, kFailStyle, false, false, false, -1,
                   x0_ + kFailX, y0_ - kFailY);
    DrawStyledText(nullptr, 0, 0, false, false, false, -1, 0, 0);
    Release();
    return false;
}

bool PaneSurface::MakeHeader(const RECT& area, int bitsPerPixel) {
    gLast = {};
    // Both edges count as painted: left 10 and right 110 give 101 pixels.
    width_ = area.right - area.left + 1;
    height_ = area.bottom - area.top + 1;
    heap_ = Forced(kHeapStep) ? nullptr : HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
    if (!heap_) return Fail(IDS_DISPLAY_NO_HEAP);
    gLast.heap = heap_;
    info_ = Forced(kHeapMemoryStep)
                ? nullptr
                : static_cast<BITMAPINFO*>(HeapAlloc(heap_, HEAP_ZERO_MEMORY, kHeaderBytes));
    if (!info_) return Fail(IDS_DISPLAY_NO_HEAP_MEMORY);
    BITMAPINFOHEADER& h = info_->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width_;
    h.biHeight = height_;
    h.biPlanes = 1;
    h.biBitCount = WORD(bitsPerPixel);
    h.biCompression = BI_RGB;
    for (int i = 0; i < kDibColourCount; i++) info_->bmiColors[i] = DibColourTable[i];
    return true;
}

bool PaneSurface::MakeContext() {
    memory_ = Forced(kContextStep) ? nullptr : CreateCompatibleDC(CurrentDrawDC);
    if (!memory_) return Fail(IDS_DISPLAY_NO_CONTEXT);
    gLast.memory = memory_;
    return true;
}

bool PaneSurface::MakeBitmap() {
    bitmap_ =
        Forced(kDibStep) ? nullptr : CreateDIBSection(memory_, info_, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (!bitmap_ || !bits_) return Fail(IDS_DISPLAY_NO_DIB);
    gLast.bitmap = bitmap_;
    oldBitmap_ = Forced(kSelectStep) ? nullptr : SelectObject(memory_, bitmap_);
    if (!oldBitmap_ || oldBitmap_ == HGDI_ERROR) {
        // Release selects any non-null oldBitmap_ back, so the error value must not stay here.
        oldBitmap_ = nullptr;
        return Fail(IDS_DISPLAY_NO_SELECT);
    }
    return true;
}

void PaneSurface::CopyTo(HDC dc, const RECT& area) const {
    if (memory_ && bitmap_) BitBlt(dc, area.left, area.top, width_, height_, memory_, 0, 0, SRCCOPY);
}

void PaneSurface::Release() {
    // The bitmap is deselected first because GDI does not delete one that is still selected into a
    // context. Deleting it also frees the pixels behind bits_. Each handle is set to null, so the
    // destructor can run this again after Fail.
    if (oldBitmap_) SelectObject(memory_, oldBitmap_);
    oldBitmap_ = nullptr;
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = nullptr;
    bits_ = nullptr;
    if (memory_) DeleteDC(memory_);
    memory_ = nullptr;
    if (info_) HeapFree(heap_, 0, info_);
    info_ = nullptr;
    if (heap_) HeapDestroy(heap_);
    heap_ = nullptr;
}
