// braces.cpp: finding the brace region left of two staves and testing it
// against the brace prototypes.
// After DetectBraces(): bracedToNext is 0 or 1 on every stave.
#include "engine/symbols/braces.h"

#include <algorithm>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/prototypes.h"
#include "engine/symbols/staveextents.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// Decides for each stave whether a brace ties it to the next, narrowing from a cheap ink search to
// a feature comparison. DetectBraces asks BraceBetween about neighbours in one system; that finds
// an inked region in the page bitmap, reduces it to features and measures these against the
// prototypes. A failure at any step means no brace. The stave model, DominantSpace and the
// prototypes must be ready beforehand, and bracedToNext is the only stave field written.
static const int32_t kSearchFarPct = 150;  // left of the staves' start: where the brace is looked for
static const int32_t kSearchNearPct = 50;
static const int32_t kLeftEdgePct = 250;  // the brace's left edge stays right of this
static const int32_t kRightEdgePct = 25;  // and its right edge left of this
static const int32_t kTallestColumnPct = 300;
static const int32_t kNarrowestPct = 50;
static const int64_t kLargestArea = 100000;  // pixels
static const int32_t kRowStep = 4;           // every fourth row is compared
static const int32_t kLargestSide = 250, kSmallestSide = 2;
static const int32_t kShapeWeight = 8;

struct BraceRegion {
    int32_t top, bottom;  // rows, bottom exclusive
    int32_t left, right;  // columns, right exclusive
};

static bool RowHasInk(int32_t row, int32_t x0, int32_t x1) {
    return x0 < x1 && CountRowBlack(row, x0, x1) > 0;
}
// Looks only between b.top and b.bottom, so both rows must be settled before a column is tested.
static bool ColumnHasInk(int32_t x, const BraceRegion& b) {
    return CountColumnBlack(x, b.top, b.bottom, DominantSpace) > 0;
}

// The rows and columns of the brace candidate; false when there is none.
static bool FindBraceRegion(int32_t u, int32_t l, BraceRegion* out) {
    const int32_t width = CurrentPage().width;
    const StaveModelRecord& ru = StaveModel[u];
    const StaveModelRecord& rl = StaveModel[l];
    const int32_t g = (ru.firstColumn + rl.firstColumn) / 2;
    // The strip is measured from the mean start of both staves. If 100 percent is 20 pixels and g
    // is 200, it covers columns 170 to 189; near the page's left edge it can be empty.
    const int32_t x0 = std::max(0, g - DominantPercentToPixels(kSearchFarPct));
    const int32_t x1 = std::min(width, g - std::max(1, DominantPercentToPixels(kSearchNearPct)));
    if (x0 >= x1) return false;
    const int32_t upperMiddle = StaveMiddleY(u, ru.firstColumn);
    const int32_t lowerMiddle = StaveMiddleY(l, rl.firstColumn);
    BraceRegion b{-1, -1, 0, 0};
    // Scans down from the upper stave's top line and stops short of its middle: a mark that begins
    // lower gives no region. The lower stave is scanned upwards in the same way.
    for (int32_t y = StaveLineRowAnywhere(u, 0, ru.firstColumn); y < upperMiddle && b.top < 0; y++)
        if (RowHasInk(y, x0, x1)) b.top = y;
    for (int32_t y = StaveLineRowAnywhere(l, rl.lineCount - 1, rl.firstColumn);
         y > lowerMiddle && b.bottom < 0; y--)
        if (RowHasInk(y, x0, x1)) b.bottom = y + 1;
    if (b.top < 0 || b.bottom < 0) return false;
    int32_t tallest = x0, most = -1;
    for (int32_t x = x0; x < x1; x++) {
        int32_t count = CountColumnBlack(x, b.top, b.bottom, DominantSpace);
        if (count > most) {
            most = count;
            tallest = x;
        }
    }
    // The column with the highest count (the leftmost on a tie) seeds the region and must exceed
    // three spaces.
    if (most <= std::max(1, DominantPercentToPixels(kTallestColumnPct))) return false;
    b.left = tallest;
    // Grows over adjoining inked columns until a blank one, the page edge or the limit; a gap ends
    // the region even if more ink follows.
    while (b.left - 1 > g - DominantPercentToPixels(kLeftEdgePct) && b.left - 1 >= 0 &&
           ColumnHasInk(b.left - 1, b))
        b.left--;
    b.right = tallest + 1;
    const int32_t rightLimit = std::min(width, g - std::max(1, DominantPercentToPixels(kRightEdgePct)));
    while (b.right < rightLimit && ColumnHasInk(b.right, b)) b.right++;
    int32_t w = b.right - b.left;
    if (w <= std::max(1, DominantPercentToPixels(kNarrowestPct)) ||
        int64_t(b.bottom - b.top) * w >= kLargestArea)
        return false;
    *out = b;
    return true;
}

// The region's features, every fourth row kept; false when it is too small or
// too large to compare.
static bool BraceFeatures(const BraceRegion& b, uint8_t* features, int32_t* keptRows) {
    const int32_t w = b.right - b.left;
    // Rounds down: 403 rows keep 100, namely rows 0, 4, up to 396.
    const int32_t r = (b.bottom - b.top) / kRowStep;
    if (r > kLargestSide || w > kLargestSide || r < kSmallestSide || w < kSmallestSide) return false;
    // ExtractRegionBytes fills the two null pointers; both blocks are freed here once the kept
    // rows are copied.
    ByteRegion region{b.top, b.left, b.bottom - b.top, w, nullptr, nullptr};
    ExtractRegionBytes(&region);
    std::vector<uint8_t> glyph(size_t(r) * size_t(w));
    for (int32_t i = 0; i < r; i++)
        std::copy(region.rowStarts[kRowStep * i], region.rowStarts[kRowStep * i] + w,
                  glyph.begin() + ptrdiff_t(i) * w);
    ArenaFree(&region.rowStarts);
    ArenaFree(&region.pixels);
    ComputeSymbolFeatures(features, glyph.data(), w, r, DominantSpace);
    *keptRows = r;
    return true;
}

static bool WithinWindow(int64_t size, int32_t minPct, int32_t maxPct) {
    // DominantSpace is in 1/1024 pixel and the limits in percent, hence 1024 * 100. With a space
    // of 20480 (20 pixels), a minimum of 50 admits sizes from 10 pixels.
    int64_t scaled = size * 102400;
    return scaled >= int64_t(DominantSpace) * minPct && scaled <= int64_t(DominantSpace) * maxPct;
}

bool BraceBetween(int32_t upper) {
    if (upper < 0 || upper + 1 >= StaveCount) RaiseEngineFatal("brace below a stave outside the model");
    BraceRegion b;
    if (!FindBraceRegion(upper, upper + 1, &b)) return false;
    uint8_t features[kSymbolFeatureCount];
    int32_t r = 0;
    if (!BraceFeatures(b, features, &r)) return false;
    const int32_t w = b.right - b.left;
    for (int32_t i = 0; i < SymbolPrototypeCount(); i++) {
        const SymbolPrototype& p = SymbolPrototypeAt(i);
        if (p.typeCode != kBracePrototypeClass) continue;
        // The height compared is the kept row count, about a quarter of the region's rows.
        if (!WithinWindow(w, p.minWidthPct, p.maxWidthPct) ||
            !WithinWindow(r, p.minHeightPct, p.maxHeightPct))
            continue;
        uint32_t score =
            PrototypeDistance(features, p.main, kGlyphFeatureCount) +
            kShapeWeight * PrototypeDistance(features + kGlyphFeatureCount, p.shape, kShapeFeatureCount);
        // One prototype under the limit is enough, so their order doesn't matter. Distances 2000
        // and 200 give 2000 + 8 * 200 = 3600, which passes.
        if (score < kBraceScoreLimit) return true;
    }
    return false;
}

void DetectBraces() {
    for (int32_t s = 0; s < StaveCount; s++) {
        // The bound is tested first because it guards the read of the next stave; the last stave
        // therefore gets 0.
        bool sameSystem = s + 1 < StaveCount && StaveModel[s + 1].system == StaveModel[s].system;
        StaveModel[s].bracedToNext = sameSystem && BraceBetween(s) ? 1 : 0;
    }
}

}  // namespace engine
