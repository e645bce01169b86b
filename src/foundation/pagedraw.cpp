// pagedraw.cpp: page image drawing and the bitmaps it builds (see pagedraw.h).
#include "foundation/pagedraw.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/regiontextures.h"
#include "foundation/viewwindows.h"

namespace {

// DibRowBytes works in int, and this limit keeps it from overflowing: the longest padded row is
// 2147483644 bytes, and adding 3 for the rounding just reaches INT32_MAX.
const int64_t kMaxDibBytes = INT32_MAX;
const int kPaletteEntries = 256;
const int kLightGreyEntry = 31;
const BYTE kLightGrey = 192;
const int kFirstTintEntry = 32;  // full page colour
const int kLastTintEntry = 239;  // about 19 % of it
const int kTintBase = 287;       // entry or value i is scaled by (kTintBase - i) / 255
const int kPaperValue = 32;      // the value that shows full page colour
const int kInk24 = 255;          // darkest page colour
const int kInk8 = 0;             // palette black
const int kFaintInk24 = 128;     // ink outside the stave area
const int kFaintInk8 = 160;
const int kMostPartialSixteenths = 7;  // more black than this is solid ink
const int kGreyPaperUpTo8 = 64;        // grey values that show as paper, 8-bit output
const int kGreyPaperBelow24 = 33;      // and 24-bit output
// At most 8 x 32 = 256 samples make up a box, so the factor is at least 8 and black counts from
// boxes of different sizes can share one set of thresholds.
const int kNormalisedBox = 2048;
const int kShadowPixels = 4;
// A displayed page side beyond this cannot be placed in 32-bit device coordinates.
const int64_t kMaxDisplayedPixels = int64_t(1) << 28;

// ---- Bitmaps ----

BITMAPINFO* CreateDib(int width, int height, int bits) {
    if (width < 1 || height < 1) return nullptr;
    // Computed in 64 bits so that an oversized request is refused rather than wrapped. Five pixels
    // at 24 bits take 15 bytes, padded to 16.
    int64_t rowBytes = (int64_t(width) * (bits / 8) + 3) & ~int64_t(3);
    int64_t tableBytes = bits == 8 ? kPaletteEntries * int64_t(sizeof(RGBQUAD)) : 0;
    int64_t total = int64_t(sizeof(BITMAPINFOHEADER)) + tableBytes + rowBytes * height;
    if (rowBytes * height > kMaxDibBytes || total > kMaxDibBytes) return nullptr;
    // GHND gives movable, zero-filled memory. The header fields not set below rely on those zeros:
    // compression 0 is BI_RGB and a colour count of 0 means the full table.
    HGLOBAL block = GlobalAlloc(GHND, SIZE_T(total));
    if (!block) return nullptr;
    auto* dib = static_cast<BITMAPINFO*>(GlobalLock(block));
    if (!dib) {
        GlobalFree(block);
        return nullptr;
    }
    dib->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    dib->bmiHeader.biWidth = width;
    dib->bmiHeader.biHeight = height;
    dib->bmiHeader.biPlanes = 1;
    dib->bmiHeader.biBitCount = WORD(bits);
    return dib;
}

// A 24-bit bitmap has no colour table, so its rows start where bmiColors would be.
int DibTableEntries(const BITMAPINFO* dib) { return dib->bmiHeader.biBitCount == 8 ? kPaletteEntries : 0; }

// The value must lie between 32 and 287, or the result leaves the range 0 to channel and no longer
// fits the byte's meaning. Channel 200 at value 128 gives 200 * 159 / 255 = 124, rounded down.
BYTE Scaled(BYTE channel, int value) { return BYTE(channel * (kTintBase - value) / 255); }

// ---- Sampling ----

// Which source pixels one output pixel reads, in one direction.
struct AxisSamples {
    PageSampling rule;
    std::vector<int> first;  // per output pixel, its first source pixel
};

// Positions count from the page edge, not from the clip, so a partial redraw samples the same
// source pixels as a full one. At zoom 1/4 with visibleFrom 10 the boxes start at 40, 44, 48; at
// zoom 3/2 from 0 they start at 0, 0, 1, 2, repeating pixels.
AxisSamples SamplesAlong(int visibleFrom, int count, int numerator, int denominator, int maxSamples) {
    AxisSamples axis{PageSamplingFor(numerator, denominator, maxSamples), {}};
    axis.first.resize(size_t(count));
    for (int i = 0; i < count; i++)
        axis.first[size_t(i)] = int(int64_t(visibleFrom + i) * denominator / numerator);
    return axis;
}

// The clamp holds the index at the last column or row, so a box at the page edge cannot read
// beyond the image.
int SourceAt(int first, int k, const PageSampling& rule, int limit) {
    return std::min(first + k * rule.stride, limit - 1);
}

// kNone means that no stave area is active. OneBitValue tests for kOutside alone, so kNone is
// drawn like kInside.
enum class StaveSide { kNone, kInside, kOutside };

// Holds references, so the request and both AxisSamples must outlive it; BlitVisiblePart keeps
// them in scope while the rows are rendered.
struct PageRaster {
    const PageDrawRequest& request;
    const AxisSamples& columns;
    const AxisSamples& rows;
    bool eightBit;
    int factor;  // kNormalisedBox / samples per box
};

int BlackCount(const PageRaster& r, int column, int row) {
    const PageImageSource& image = r.request.image;
    int black = 0;
    for (int j = 0; j < r.rows.rule.samples; j++) {
        int y = SourceAt(r.rows.first[size_t(row)], j, r.rows.rule, image.height);
        const uint8_t* line = image.pixels + int64_t(y) * image.rowBytes;
        for (int k = 0; k < r.columns.rule.samples; k++) {
            int x = SourceAt(r.columns.first[size_t(column)], k, r.columns.rule, image.width);
            // Bit 0 is the leftmost pixel, so x = 10 is bit 2 of byte 1.
            black += (line[x >> 3] >> (x & 7)) & 1;
        }
    }
    return black;
}

// The grey counterpart of BlackCount: white adds 0 and black 255 per sample, so a full box of 256
// samples sums to 65280 at most.
int InkSum(const PageRaster& r, int column, int row) {
    const PageImageSource& image = r.request.image;
    int ink = 0;
    for (int j = 0; j < r.rows.rule.samples; j++) {
        int y = SourceAt(r.rows.first[size_t(row)], j, r.rows.rule, image.height);
        const uint8_t* line = image.pixels + int64_t(y) * image.rowBytes;
        for (int k = 0; k < r.columns.rule.samples; k++)
            ink += 255 - line[SourceAt(r.columns.first[size_t(column)], k, r.columns.rule, image.width)];
    }
    return ink;
}

StaveSide SideOfStaveArea(const PageRaster& r, int column, int row) {
    const RECT* area = r.request.staveArea;
    if (!area) return StaveSide::kNone;
    // The first source pixel alone decides for the whole box, so a box straddling the border takes
    // the side of its top-left corner. PtInRect leaves out the right and bottom edges.
    POINT at{r.columns.first[size_t(column)], r.rows.first[size_t(row)]};
    return PtInRect(area, at) ? StaveSide::kInside : StaveSide::kOutside;
}

// Sixteenths of the box that are black, as a palette index or a tint value.
int OneBitValue(const PageRaster& r, int column, int row) {
    int black = BlackCount(r, column, row);
    // A 4 x 4 box has factor 128, so 3 black samples give p = 3 * 128 * 2 / 256 = 3, and 8 give 8,
    // which counts as solid ink.
    int p = black * r.factor * 2 / 256;
    StaveSide side = SideOfStaveArea(r, column, row);
    if (p > kMostPartialSixteenths) {
        if (side == StaveSide::kOutside) return r.eightBit ? kFaintInk8 : kFaintInk24;
        return r.eightBit ? kInk8 : kInk24;
    }
    // An empty box outside the staves is raised from 0 to 2, which 8-bit output shows as entry 96
    // instead of 32. The 24-bit value below comes from the black count, not from p.
    if (side == StaveSide::kOutside) p = std::clamp(p, 2, 4);
    // Solid ink has already returned, so black * factor is below 1024 and the result stays within
    // 255. The 3 black samples of 16 give 96.
    if (!r.eightBit) return black * r.factor / 4;
    return p < 4 ? (p + 1) * kPaperValue : p;  // 32, 64, 96, 128, then 4 to 7 as they stand
}

// Grey pages are shown by their ink, doubled so that mid grey is full ink.
int GreyValue(const PageRaster& r, int column, int row) {
    int samples = r.columns.rule.samples * r.rows.rule.samples;
    // An average grey of 200 has ink 55 and gives 110; a grey of 127 or darker reaches the cap of
    // 255.
    int v = std::min(255, 2 * InkSum(r, column, row) / samples);
    if (r.eightBit) return v <= kGreyPaperUpTo8 ? kPaperValue : v;
    // The result is never below kPaperValue, so in 24-bit output a grey page covers the texture
    // completely.
    return v < kGreyPaperBelow24 ? kPaperValue : v;
}

// Tiles the texture from the page's top-left corner rather than the clip's, so that separately
// redrawn parts join without a seam. pageLeft and pageTop must not be negative, or the remainders
// would index outside the texture. Pixels are copied as 3 bytes, so both bitmaps must be 24-bit.
void FillWithTexture(BITMAPINFO* out, int pageLeft, int pageTop) {
    int width = out->bmiHeader.biWidth, height = out->bmiHeader.biHeight;
    const BITMAPINFO* texture = InputRegionTexture;
    if (!texture) {
        // Without a texture the background is plain white.
        memset(DibPixels(out), 0xFF, size_t(DibRowBytes(out)) * size_t(height));
        return;
    }
    int tw = texture->bmiHeader.biWidth, th = texture->bmiHeader.biHeight;
    for (int y = 0; y < height; y++) {
        int ty = (pageTop + y) % th;  // from the texture's top
        // Rows are stored bottom first, so row ty from the top is row th - 1 - ty in memory.
        const uint8_t* source = DibPixels(texture) + int64_t(th - 1 - ty) * DibRowBytes(texture);
        uint8_t* target = DibPixels(out) + int64_t(height - 1 - y) * DibRowBytes(out);
        for (int x = 0; x < width; x++) memcpy(target + 3 * x, source + 3 * ((pageLeft + x) % tw), 3);
    }
}

// Computes each output pixel from its source box. It writes over what the bitmap already holds, so
// 24-bit output needs its background filled beforehand.
void RenderRows(const PageRaster& r, BITMAPINFO* out, bool fade) {
    int width = out->bmiHeader.biWidth, height = out->bmiHeader.biHeight;
    COLORREF page = PageColour();
    bool oneBit = r.request.image.bitsPerPixel == 1;
    for (int y = 0; y < height; y++) {
        uint8_t* target = DibPixels(out) + int64_t(height - 1 - y) * DibRowBytes(out);
        for (int x = 0; x < width; x++) {
            int v = oneBit ? OneBitValue(r, x, y) : GreyValue(r, x, y);
            // Shrinks the distance from the paper value to a third: 255 becomes 223 / 3 + 32 =
            // 106, while 32 stays 32.
            if (fade) v = (v - kPaperValue) / 3 + kPaperValue;
            if (r.eightBit) {
                target[x] = uint8_t(v);
            } else if (v >= kPaperValue) {
                // Bytes go in blue, green, red order. Values below 32, from 1-bit boxes less than
                // about a sixteenth black, are not written, which lets the texture show through as
                // paper.
                target[3 * x] = Scaled(GetBValue(page), v);
                target[3 * x + 1] = Scaled(GetGValue(page), v);
                target[3 * x + 2] = Scaled(GetRValue(page), v);
            }
        }
    }
}

bool UsableImage(const PageImageSource& image) {
    if (!image.pixels || image.width < 1 || image.height < 1) return false;
    // Rows may be longer than needed but not shorter: 17 one-bit pixels need 3 bytes.
    if (image.bitsPerPixel == 1) return image.rowBytes >= (image.width + 7) / 8;
    return image.bitsPerPixel == 8 && image.rowBytes >= image.width;
}

// Both parts of each fraction are used as divisors later, so zero has to be refused here.
bool UsableZoom(const PageZoom& z) {
    return z.xNumerator > 0 && z.xDenominator > 0 && z.yNumerator > 0 && z.yDenominator > 0;
}

// ---- The frame ----

// Fills `part` clipped to `area`.
void FillWithColour(const RECT& area, RECT part, int colourIndex) {
    // An inverted or empty part gives no intersection, so DrawPageFrame can pass bands without
    // checking that they exist.
    if (!IntersectRect(&part, &part, &area)) return;
    SetDrawColour(colourIndex);
    HBRUSH brush = CreateSolidBrush(CurrentDrawColour);
    FillRect(CurrentDrawDC, &part, brush);
    DeleteObject(brush);
}

// The surroundings, then the outline one pixel outside the page, then the
// shadow along the right and bottom edges, all inside the clip.
void DrawPageFrame(const RECT& page, const RECT* clip) {
    const RECT area = clip ? *clip : CurrentDrawRect;
    const LONG l = page.left, t = page.top, r = page.right, b = page.bottom, s = kShadowPixels;
    // The four bands surround the page without touching its pixels. They also cover the places of
    // the outline and shadow, so they have to be filled before those.
    FillWithColour(area, {area.left, area.top, area.right, t}, kPageSurroundColourIndex);
    FillWithColour(area, {area.left, b, area.right, area.bottom}, kPageSurroundColourIndex);
    FillWithColour(area, {area.left, t, l, b}, kPageSurroundColourIndex);
    FillWithColour(area, {r, t, area.right, b}, kPageSurroundColourIndex);
    FillWithColour(area, {l - 1, t - 1, r + 1, t}, kPageOutlineColourIndex);
    FillWithColour(area, {l - 1, b, r + 1, b + 1}, kPageOutlineColourIndex);
    FillWithColour(area, {l - 1, t, l, b}, kPageOutlineColourIndex);
    FillWithColour(area, {r, t, r + 1, b}, kPageOutlineColourIndex);
    // For a page of 100 x 50 at (0, 0) this strip covers x 101 to 104 and y 4 to 54; the next
    // covers x 4 to 100 and y 51 to 54, so the two meet without overlapping.
    FillWithColour(area, {r + 1, t + s, r + 1 + s, b + 1 + s}, kPageShadowColourIndex);
    FillWithColour(area, {l + s, b + 1, r + 1, b + 1 + s}, kPageShadowColourIndex);
}

// Builds a bitmap of the visible part only, so time and memory depend on the clip rather than on
// the zoomed page. False means that the bitmap could not be created and nothing was drawn.
bool BlitVisiblePart(const PageDrawRequest& request, const RECT& page, const RECT& visible,
                     const PageZoom& zoom, bool eightBit, bool fade) {
    int width = visible.right - visible.left, height = visible.bottom - visible.top;
    BITMAPINFO* out = eightBit ? CreateDib8(width, height) : CreateDib24(width, height);
    if (!out) return false;
    // visible lies inside page, so these offsets are never negative, as FillWithTexture and
    // SamplesAlong need.
    int left = visible.left - page.left, top = visible.top - page.top;
    if (eightBit)
        SetTintedGreyPalette(out);
    else
        FillWithTexture(out, left, top);
    AxisSamples columns = SamplesAlong(left, width, zoom.xNumerator, zoom.xDenominator, kMaxSampledColumns);
    AxisSamples rows = SamplesAlong(top, height, zoom.yNumerator, zoom.yDenominator, kMaxSampledRows);
    PageRaster raster{request, columns, rows, eightBit,
                      kNormalisedBox / (columns.rule.samples * rows.rule.samples)};
    RenderRows(raster, out, fade);
    // Source and target sizes are equal, so GDI does no scaling; RenderRows has already applied
    // the zoom.
    StretchDIBits(CurrentDrawDC, visible.left, visible.top, width, height, 0, 0, width, height,
                  DibPixels(out), out, DIB_RGB_COLORS, request.rasterOp);
    FreeDib(out);
    return true;
}

}  // namespace

BITMAPINFO* CreateDib8(int width, int height) { return CreateDib(width, height, 8); }
BITMAPINFO* CreateDib24(int width, int height) { return CreateDib(width, height, 24); }

// Takes only pointers from CreateDib8 or CreateDib24: the handle is recovered from the locked
// address, and the unlock matches the lock made at creation.
void FreeDib(BITMAPINFO* dib) {
    if (!dib) return;
    HGLOBAL block = GlobalHandle(dib);
    GlobalUnlock(block);
    GlobalFree(block);
}

int DibRowBytes(const BITMAPINFO* dib) {
    return (dib->bmiHeader.biWidth * (dib->bmiHeader.biBitCount / 8) + 3) & ~3;
}

uint8_t* DibPixels(BITMAPINFO* dib) {
    return reinterpret_cast<uint8_t*>(dib->bmiColors + DibTableEntries(dib));
}

const uint8_t* DibPixels(const BITMAPINFO* dib) {
    return reinterpret_cast<const uint8_t*>(dib->bmiColors + DibTableEntries(dib));
}

COLORREF PageColour() {
    PALETTEENTRY entry{};
    // A palette too short to have the entry yields 0 entries and falls through to ColourTable.
    if (ProgramPalette && GetPaletteEntries(ProgramPalette, kPageColourIndex, 1, &entry) == 1)
        return RGB(entry.peRed, entry.peGreen, entry.peBlue);
    return ColourTable[kPageColourIndex];
}

void SetTintedGreyPalette(BITMAPINFO* dib8) {
    if (!dib8 || dib8->bmiHeader.biBitCount != 8) return;
    COLORREF page = PageColour();
    RGBQUAD* table = dib8->bmiColors;
    for (int i = 0; i < kPaletteEntries; i++) table[i] = {0, 0, 0, 0};
    table[kLightGreyEntry] = {kLightGrey, kLightGrey, kLightGrey, 0};
    for (int i = kFirstTintEntry; i <= kLastTintEntry; i++)
        table[i] = {Scaled(GetBValue(page), i), Scaled(GetGValue(page), i), Scaled(GetRValue(page), i), 0};
}

// At zoom 1/20 with at most 8 samples the box is 20 and the stride 20 / 8 = 2, so pixels 0, 2, up
// to 14 are read and the tail of the box is not. Enlarging by 3 gives a box of 1. The numerator
// must be positive.
PageSampling PageSamplingFor(int numerator, int denominator, int maxSamples) {
    int64_t box64 = (int64_t(denominator) * 64 + numerator - 1) / numerator;  // 1/64 steps, rounded up
    int box = int(std::max<int64_t>(1, (box64 + 63) / 64));
    if (box <= maxSamples) return {box, 1, box};
    return {box, box / maxSamples, maxSamples};
}

bool DrawPageImage(const PageDrawRequest& request, int viewX, int viewY, const PageZoom& zoom,
                   const RECT* clip, bool frame, bool eightBit, bool fade) {
    // With no valid zoom there is no page rectangle, so this return and the size check below skip
    // the frame as well.
    if (!UsableZoom(zoom)) return false;
    const PageImageSource& image = request.image;
    int64_t displayedWidth = int64_t(image.width) * zoom.xNumerator / zoom.xDenominator;
    int64_t displayedHeight = int64_t(image.height) * zoom.yNumerator / zoom.yDenominator;
    if (displayedWidth > kMaxDisplayedPixels || displayedHeight > kMaxDisplayedPixels) return false;
    int width = int(displayedWidth), height = int(displayedHeight);
    // The view's y axis points up, so a viewY of -20 puts the page top at client row 20.
    RECT page{viewX, -viewY, viewX + width, -viewY + height};
    // Without a clip the whole displayed page becomes one bitmap, and a large zoom can then exceed
    // the size CreateDib accepts.
    RECT visible = page;
    // A page wholly outside the clip is no failure: the blit and the overlay are skipped and the
    // result stays true.
    if (clip && !IntersectRect(&visible, &page, clip)) SetRectEmpty(&visible);
    bool drawn = true;
    if (!UsableImage(image)) {
        drawn = false;
    } else if (!IsRectEmpty(&visible)) {
        drawn = BlitVisiblePart(request, page, visible, zoom, eightBit, fade);
        if (drawn && request.drawOverlay) request.drawOverlay(viewX, viewY, zoom);
    }
    if (frame) DrawPageFrame(page, clip);
    return drawn;
}

// Copies the area into an image list whose mask marks the old colour, then draws it back with the
// new colour as background, which fills the masked pixels.
void TintRectangle(int left, int top, int right, int bottom, int colourIndex, int newColourIndex) {
    if (left == right || !CurrentDrawDC) return;
    if (colourIndex < 0 || colourIndex >= kColourTableSize || newColourIndex < 0 ||
        newColourIndex >= kColourTableSize)
        return;
    // Corners may come in either order. Negating y swaps the extremes, so view heights 10 and 30
    // become client rows -30 to -10.
    RECT area{std::min(left, right), -std::max(top, bottom), std::max(left, right), -std::min(top, bottom)};
    // Also ends the call when top equals bottom, which the first test does not cover.
    if (!IntersectRect(&area, &area, &CurrentDrawRect)) return;
    int width = area.right - area.left, height = area.bottom - area.top;
    HDC dc = CurrentDrawDC;
    HDC copyDc = CreateCompatibleDC(dc);
    HBITMAP copy = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = SelectObject(copyDc, copy);
    BitBlt(copyDc, 0, 0, width, height, dc, area.left, area.top, SRCCOPY);
    // The bitmap must be out of the device context before the image list can use it.
    SelectObject(copyDc, old);
    DeleteDC(copyDc);
    HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR24 | ILC_MASK, 1, 0);
    if (list) {
        // GetNearestColor gives the colour the device really shows, which is what the copied
        // pixels hold; the plain table value might match none of them.
        ImageList_AddMasked(list, copy, GetNearestColor(dc, ColourTable[colourIndex]));
        ImageList_SetBkColor(list, GetNearestColor(dc, ColourTable[newColourIndex]));
        ImageList_Draw(list, 0, dc, area.left, area.top, ILD_NORMAL);
        ImageList_Destroy(list);
    }
    // The image list keeps its own copy of the pixels, so the bitmap is still this function's to
    // delete, whether or not the list was created.
    DeleteObject(copy);
}
