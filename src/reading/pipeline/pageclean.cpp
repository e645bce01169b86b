// pageclean.cpp: content box, cropping, cleaning, white frame.
#include "reading/pipeline/pageclean.h"

#include <algorithm>
#include <cstring>

namespace {

// Finds the printed area of a page, copies it out, and cleans a two-level page in place. The box
// search samples rows and columns inward from each side until one holds enough ink. Cleaning first
// estimates how pitted the ink is, and that ratio decides whether holes are filled; lone pixels
// and small specks are cleared afterwards. Both kinds of box cleaning share FillBoxes, which
// reports whether it changed anything so that the caller can stop repeating it. FinishPageBits
// runs the cleaning before the white frame.
const int kContentSharePercent = 5;     // of the sampled pixels in a row or column
// RowHasContent and ColumnHasContent divide by a literal 8 to get the number of samples, so a
// change of this step has to be made there too.
const int kContentSampleStep = 8;       // pixels between samples
const double kHoleRatioLimit = 0.0005;  // holes per black pixel that make a page worth filling
const int kNoiseRowStep = 7;
// The progress figures rely on this count: hole filling runs from 24 in steps of 6 a pass and ends
// by 60, speck removal from 70 in steps of 5 and ends by 100.
const int kMaxCleaningPasses = 6;
const int kMinCropSide = 3;
const int kCleanStepRows = 64, kCleanProgressRows = 100;
const int kHistogramStep = 4;  // the colour check samples every 4th pixel of every 4th row

// The share is a whole-number percentage, so it takes 6 to exceed the limit of 5. A row 2400
// pixels wide has 300 samples: 17 black ones give 5 and fail, 18 give 6 and pass. A side shorter
// than 8 pixels counts as empty, which also avoids dividing by zero.
bool RowHasContent(const BitPlane& page, int32_t y) {
    if (page.width / 8 == 0) return false;
    int64_t count = 0;
    for (int32_t x = 0; x < page.width; x += kContentSampleStep) count += page.Black(x, y);
    return count * 100 / (page.width / 8) > kContentSharePercent;
}
bool ColumnHasContent(const BitPlane& page, int32_t x) {
    if (page.height / 8 == 0) return false;
    int64_t count = 0;
    for (int32_t y = 0; y < page.height; y += kContentSampleStep) count += page.Black(x, y);
    return count * 100 / (page.height / 8) > kContentSharePercent;
}

// The bytes of a row that the neighbourhood tests may look into: those covering
// x = 8, 16, ... below limit.
template <typename Visit>
void ForMixedBytes(const BitPlane& page, int32_t y, int32_t limit, Visit visit) {
    uint8_t* row = page.Row(y);
    // Starting at 8 leaves out the first byte, so a visitor may look at px - 1. The byte is tested
    // just before its visit, so changes made while visiting earlier bytes are taken into account.
    for (int32_t x = 8; x < limit; x += 8)
        if (row[x >> 3] != 0 && row[x >> 3] != 0xFF) visit(x);
}

// Fills (colour black) white holes or clears (colour white) black specks of
// sizes 2, 2 + step, ... up to limit: a box of s x s pixels around a start
// pixel whose rows above and below and columns beside it hold the other colour.
bool FillBoxes(const BitPlane& page, bool fillBlack, int limit, int step, int pass, int progressBase,
               int progressScale) {
    const int32_t W = page.width, H = page.height;
    bool changed = false;
    // With s at most limit, the row y + s below a box is H - 2 at the furthest, so the border test
    // stays inside the page.
    for (int32_t y = 1; y < H - limit - 1; y++) {
        if (y % kCleanProgressRows == 0)
            PrepSetProgress(progressBase + progressScale * pass + int(int64_t(progressScale) * y / H));
        ForMixedBytes(page, y, W - limit - 8, [&](int32_t x) {
            for (int32_t px = x; px < x + 8;) {
                // fillBlack is both the colour to write and the colour the border must have; a
                // start pixel must be of the other one.
                if (page.Black(px, y) == fillBlack) {
                    px++;
                    continue;
                }
                int32_t next = px + 1;
                bool filled = false;
                // Smaller sizes are tried first and the first fit ends the search. At 600 dpi
                // holes have limit 6 and step 3, so the sizes tried are 2 and 5.
                for (int s = 2; s <= limit && !filled; s += step)
                    for (int j = 0; j < s && !filled; j++) {
                        const int32_t L = std::max(px + 1 - s + j, 0), R = px + 1 + j;
                        bool border = true;
                        for (int32_t c = L; c < R && border; c++)
                            border = page.Black(c, y - 1) == fillBlack && page.Black(c, y + s) == fillBlack;
                        for (int32_t r = y; r < y + s && border; r++)
                            border = page.Black(px - 1, r) == fillBlack && page.Black(px + s, r) == fillBlack;
                        if (!border) continue;
                        for (int32_t r = y; r < y + s; r++)
                            for (int32_t c = L; c < R; c++) {
                                if (fillBlack)
                                    page.SetBlack(c, r);
                                else
                                    page.SetWhite(c, r);
                            }
                        filled = changed = true;
                        next = R + 1;
                    }
                px = next;
            }
        });
    }
    return changed;
}

}  // namespace

bool FindContentBox(const BitPlane& page, int resolutionDpi, ContentBox* box) {
    PrepShowProgress(kTextFindingBoundary);
    *box = ContentBox{};
    const int32_t W = page.width, H = page.height, half = resolutionDpi / 2;
    // The search starts half an inch in, so ink nearer the edge cannot start the box, though the
    // widening at the end may take it in. At 300 dpi a first content row of 400 gives a top of
    // 250, and one of 150 gives 0.
    int32_t y = half;
    while (y < H - 1 && !RowHasContent(page, y)) y++;
    if (y >= H - 1) return false;
    box->top = y;
    PrepSetProgress(25);
    // The y < H test matters when half is 0, as the scan then starts one row past the last.
    for (y = H - half; y >= 1 && !(y < H && RowHasContent(page, y)); y--) {
    }
    if (y < 1) return false;
    box->bottom = y;
    PrepSetProgress(50);
    int32_t x = half;
    while (x < W - 1 && !ColumnHasContent(page, x)) x++;
    if (x >= W - 1) return false;
    box->left = x;
    PrepSetProgress(75);
    for (x = W - half; x >= 1 && !(x < W && ColumnHasContent(page, x)); x--) {
    }
    if (x < 1) return false;
    box->right = x;
    // Widening waits until all four sides are found; after a failure the sides already stored are
    // the unwidened positions.
    box->left = std::max(0, box->left - half);
    box->top = std::max(0, box->top - half);
    box->right = std::min(W - 1, box->right + half);
    box->bottom = std::min(H - 1, box->bottom + half);
    return true;
}

bool ClampCropBox(int32_t width, int32_t height, int32_t* left, int32_t* top, int32_t* right,
                  int32_t* bottom) {
    *left = std::max(*left, 0);
    *top = std::max(*top, 0);
    *right = std::min(*right, width - 1);
    *bottom = std::min(*bottom, height - 1);
    return *right >= *left + kMinCropSide && *bottom >= *top + kMinCropSide;
}

void CropBits(const BitPlane& src, const BitPlane& dst, int32_t left, int32_t top) {
    PrepShowProgress(kTextCropping);
    for (int32_t y = 0; y < dst.height; y++) {
        if (y % kCleanStepRows == 0) PrepSetProgress(int(int64_t(y) * 100 / dst.height));
        // Only black pixels are written, so dst must be all white beforehand.
        for (int32_t x = 0; x < dst.width; x++)
            if (src.Black(left + x, top + y)) dst.SetBlack(x, y);
    }
}

void CropGrey(const GreyPlane& src, const GreyPlane& dst, int32_t left, int32_t top) {
    for (int32_t y = 0; y < dst.height; y++)
        std::memcpy(dst.Row(y), src.Row(top + y) + left, size_t(dst.width));
}

CleaningSizes CleaningSizesAt(int r) {
    // The steps are kept at 1 or more because FillBoxes adds them to its box size and would
    // otherwise never finish. 300 dpi gives limits 3 and 2 with steps of 1; 600 dpi gives limits 6
    // and 4 with steps 3 and 2.
    return {r / 100, r / 150, std::max(1, r / 200), std::max(1, r / 300)};
}

void CleanPageBits(const BitPlane& page, int resolutionDpi, bool readHandwritten, bool pageHandwritten) {
    PrepShowProgress(kTextCleaningUp);
    PrepSetProgress(0);
    const CleaningSizes sizes = CleaningSizesAt(resolutionDpi);
    if (sizes.holeLimit < 1) return;
    const int32_t W = page.width, H = page.height;

    int64_t black = 0, holes = 0;
    for (int32_t y = 1; y < H - 1; y += kNoiseRowStep) {
        const uint8_t* row = page.Row(y);
        // Every second byte of every 7th row is enough for an estimate. A hole here is a white
        // pixel with black above, below, left and right.
        for (int32_t x = 8; x < W - 8; x += 16) {
            uint8_t b = row[x >> 3];
            if (b == 0) continue;
            if (b == 0xFF) {
                black += 8;
                continue;
            }
            for (int32_t px = x; px < x + 8; px++) {
                if (page.Black(px, y))
                    black++;
                else if (page.Black(px, y - 1) && page.Black(px - 1, y) && page.Black(px + 1, y) &&
                         page.Black(px, y + 1))
                    holes++;
            }
        }
    }
    // A page with no sampled black gets 0 and so no filling; otherwise there must be more than one
    // hole per 2000 black pixels.
    const double holeRatio = black ? double(holes) / double(black) : 0;

    if (!readHandwritten && holeRatio > kHoleRatioLimit) {
        bool changed = true;
        for (int pass = 0; pass < kMaxCleaningPasses && changed; pass++) {
            changed = false;
            for (int32_t y = 1; y <= H - 2; y++)
                ForMixedBytes(page, y, W - 8, [&](int32_t x) {
                    for (int32_t px = x; px < x + 8; px++) {
                        if (page.Black(px, y)) continue;
                        auto either = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                            return page.Black(x1, y1) || page.Black(x2, y2);
                        };
                        // The eight neighbours form four pairs going round the pixel, and each
                        // pair needs some black. A white pixel along a straight edge has no ink on
                        // its far side and stays white. Filled pixels count at once for the ones
                        // tested after them.
                        if (either(px, y - 1, px - 1, y - 1) && either(px - 1, y, px - 1, y + 1) &&
                            either(px, y + 1, px + 1, y + 1) && either(px + 1, y, px + 1, y - 1)) {
                            page.SetBlack(px, y);
                            changed = true;
                        }
                    }
                });
        }
    }

    if (!pageHandwritten && !readHandwritten && holeRatio > kHoleRatioLimit) {
        bool changed = true;
        for (int pass = 0; pass < kMaxCleaningPasses && changed; pass++)
            changed = FillBoxes(page, true, sizes.holeLimit, sizes.holeStep, pass, 24, 6);
    }

    // From 150 to 299 dpi the limit is 1, so only lone pixels go: FillBoxes starts at size 2 and
    // finds nothing to do.
    if (sizes.speckLimit >= 1) {
        for (int32_t y = 1; y <= H - 2; y++) {
            if (y % kCleanProgressRows == 0) PrepSetProgress(60 + int(int64_t(10) * y / H));
            ForMixedBytes(page, y, W - 8, [&](int32_t x) {
                for (int32_t px = x; px < x + 8; px++) {
                    if (!page.Black(px, y)) continue;
                    bool alone = true;
                    for (int dy = -1; dy <= 1 && alone; dy++)
                        for (int dx = -1; dx <= 1 && alone; dx++)
                            if ((dx || dy) && page.Black(px + dx, y + dy)) alone = false;
                    // One pass is enough, since a pixel without black neighbours cannot change the
                    // result for another black pixel.
                    if (alone) page.SetWhite(px, y);
                }
            });
        }
        bool changed = true;
        for (int pass = 0; pass < kMaxCleaningPasses && changed; pass++)
            changed = FillBoxes(page, false, sizes.speckLimit, sizes.speckStep, pass, 70, 5);
    }
}

void WhitenPageBorder(const BitPlane& page) {
    const int32_t W = page.width, H = page.height;
    if (W < 1 || H < 1) return;
    const int32_t usedBytes = (W + 7) / 8;
    // On a page one row high H - 2 is negative, hence the range test; on other low pages a row may
    // just be cleared twice.
    for (int32_t y : {0, 1, H - 2, H - 1})
        if (y >= 0 && y < H) std::memset(page.Row(y), 0, size_t(page.rowBytes));
    for (int32_t y = 0; y < H; y++) {
        for (int32_t x = 0; x < 2 && x < W; x++) page.SetWhite(x, y);
        // Runs on through the padding bits of the last used byte. At a width of 100 it clears
        // columns 98 and 99 and the padding bits 100 to 103.
        for (int32_t x = std::max(0, W - 2); x < usedBytes * 8; x++) page.SetWhite(x, y);
    }
}

void InvertIfMostlyDark(const BitPlane& page) {
    // Used only to turn away pages less than 4 pixels wide or high; the decision rests on the
    // counts below.
    const int64_t samples = int64_t(page.width / kHistogramStep) * (page.height / kHistogramStep);
    if (samples <= 0) return;
    int64_t black = 0, white = 0;
    for (int32_t y = 0; y < page.height; y += kHistogramStep)
        for (int32_t x = 0; x < page.width; x += kHistogramStep) (page.Black(x, y) ? black : white)++;
    if (black == 0 || white == 0 || white > black) return;
    PrepShowProgress(kTextInvertingColour);
    const int32_t usedBytes = (page.width + 7) / 8;
    // Keeps the padding white after the complement, where it would otherwise turn to ink. A width
    // of 100 leaves 4 pixels in the last byte, so the mask is 0x0F.
    const uint8_t lastMask = uint8_t(page.width % 8 ? (1u << (page.width % 8)) - 1 : 0xFF);
    for (int32_t y = 0; y < page.height; y++) {
        if (y % kCleanStepRows == 0) PrepSetProgress(int(int64_t(y) * 100 / page.height));
        uint8_t* row = page.Row(y);
        for (int32_t b = 0; b < usedBytes; b++) row[b] = uint8_t(~row[b]);
        row[usedBytes - 1] &= lastMask;
    }
}

void FinishPageBits(const BitPlane& page, int resolutionDpi, const PageFinishing& finishing) {
    if (finishing.clean)
        CleanPageBits(page, resolutionDpi, finishing.readHandwritten, finishing.pageHandwritten);
    if (finishing.whitenBorder) WhitenPageBorder(page);
}
