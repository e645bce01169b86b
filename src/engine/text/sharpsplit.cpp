// sharpsplit.cpp: column means of a joined group, tried as 2, 3 and 4 sharps,
// and the cut along slanted borders that follow each sharp's neighbours.
// After SplitAllJoinedSharps(): every matching group is gone from the list and
// its sharps stand in it, sorted with the rest.
#include "engine/text/sharpsplit.h"

#include <algorithm>
#include <cmath>

#include "engine/core/fatal.h"
#include "engine/core/units.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// Finds page components that are several sharps grown together and replaces each with its separate
// sharps. SplitJoinedSharps picks the nearest stave, tests place and size, and unpacks the group
// into the shared work image; FindSharpPieceCount reads that image to choose a number of pieces
// and their stave steps, and CutSharpPieces uses those steps to place the cuts. Pieces are
// appended to the component list and the group is removed, so indexes hold until
// SplitAllJoinedSharps compacts the list at the end.
static const int64_t kMaxGroupArea = 40000;  // the work buffers' size
static const int32_t kMaxGroupWidth = kSharpWorkColumns;
// Place and size in percent of the stave's space.
static const int32_t kAboveTopLinePct = 250;
static const int32_t kBelowBottomLinePct = 150;
static const int32_t kMinGroupWidthPct = 200;
static const int32_t kMinGroupHeightPct = 350;
// Shape, in spaces (pieces) and fractions of a piece (samples and cuts).
static const double kMinPieceSpaces = 0.9, kMaxPieceSpaces = 1.4;
// Each piece is sampled over its middle 60 percent, away from the columns where neighbouring
// sharps run into each other.
static const double kSampleFrom = 0.2, kSampleTo = 0.8;
static const double kMaxStepRemainderSpaces = 0.2;
static const double kMeanRisePerColumn = 0.25;  // a sharp's column means, pixels a column
static const double kMaxResidualSpaces = 0.15;
// Allowed moves from one sharp to the next: the step grows by 3 or shrinks by 4. Steps 0, 3, -1
// fit; 0, 2 does not.
static const int32_t kStepsDown = 3, kStepsUp = 4;
// A piece reaches 0.12 of its width past its nominal edges, while its right cut can draw in to
// 0.78 where the next sharp needs the room.
static const double kCutOverlap = 0.12, kCutInner = 0.78;

// The stave's space is held in 1024ths of a pixel; this gives pixels.
static double SpaceOf(int32_t stave) { return StaveSpace(stave) / 1024.0; }

// Never below 1 pixel, even where a small stave would round the distance down to 0.
static int32_t Q(int32_t percent, int32_t stave) {
    return std::max(1, SpacePercentToPixels(percent, StaveSpace(stave)));
}

static int32_t RoundHalfAway(double v) { return int32_t(std::round(v)); }

// From a at `start` to c at `end`, constant beyond them: a = 10, c = 20 over 0 to 8 gives 12.5 at
// position 2, rounded to 13. If start is not below end, one of the first two tests returns, so the
// division never sees 0.
int32_t InterpolateBetween(int32_t a, int32_t position, int32_t c, int32_t start, int32_t end) {
    if (position <= start) return a;
    if (position >= end) return c;
    return RoundHalfAway(a + double(c - a) * (position - start) / double(end - start));
}

bool IsJoinedSharpsCandidate(int32_t stave, int32_t top, int32_t left, int32_t height, int32_t width) {
    // Strict limits, tested first, so that a group that passes fits the work buffers.
    if (int64_t(height) * width >= kMaxGroupArea || width >= kMaxGroupWidth) return false;
    const int32_t lines = StaveLineCount(stave);
    if (top < StaveLineY(stave, 0, left) - Q(kAboveTopLinePct, stave)) return false;
    if (top > StaveLineY(stave, lines - 1, left) + Q(kBelowBottomLinePct, stave)) return false;
    return width >= Q(kMinGroupWidthPct, stave) && height >= Q(kMinGroupHeightPct, stave);
}

// Expects the group already unpacked in work.image, one byte per pixel. Returns the first count
// from 2 upwards that fits, so a smaller count wins over a larger one, or 0 with `steps`
// untouched.
int32_t FindSharpPieceCount(int32_t stave, const PageComponent& c, int32_t* steps) {
    const SharpWorkBuffers work = GetSharpWorkBuffers();
    if (c.width > kSharpWorkColumns || int64_t(c.width) * c.height > kSharpWorkBytes)
        RaiseEngineFatal("a sharp group larger than the work buffers");
    // Takes the mean row of the ink in each column; a column without ink gets 0.
    for (int32_t j = 0; j < c.width; j++) {
        int32_t count = 0;
        double sum = 0;
        for (int32_t r = 0; r < c.height; r++)
            if (work.image[int64_t(r) * c.width + j]) {
                count++;
                sum += r;
            }
        work.columnCounts[j] = count;
        work.columnMeans[j] = count > 0 ? sum / count : 0;
    }
    const double space = SpaceOf(stave);
    for (int32_t n = 2; n <= kMaxJoinedSharps; n++) {
        const double g = double(c.width) / n;
        // With a space of 10 pixels a piece must be 9 to 14 wide. A group 24 wide passes as two
        // pieces of 12 but not as three of 8.
        if (g < kMinPieceSpaces * space || g > kMaxPieceSpaces * space) continue;
        double centre[kMaxJoinedSharps];
        int32_t from[kMaxJoinedSharps], to[kMaxJoinedSharps], found[kMaxJoinedSharps];
        bool fits = true;
        for (int32_t i = 0; i < n && fits; i++) {
            // For g = 12 the first piece samples columns 2 to 9 and the second 14 to 21.
            from[i] = RoundHalfAway((i + kSampleFrom) * g);
            to[i] = std::min(c.width, RoundHalfAway((i + kSampleTo) * g));
            if (from[i] >= to[i]) {
                fits = false;
                break;
            }
            double sum = 0;
            for (int32_t j = from[i]; j < to[i]; j++) sum += work.columnMeans[j];
            centre[i] = sum / (to[i] - from[i]);
            const StavePosition at = GetStavePosition(c.top + RoundHalfAway(centre[i]), c.left, stave);
            // The mean height must lie close to a stave step; a piece floating between steps rules
            // out this count.
            if (std::abs(at.remainder) > kMaxStepRemainderSpaces * space) fits = false;
            found[i] = at.step;
            if (i > 0 && found[i] != found[i - 1] + kStepsDown && found[i] != found[i - 1] - kStepsUp)
                fits = false;
        }
        if (!fits) continue;
        double residual = 0;
        int32_t samples = 0;
        for (int32_t i = 0; i < n; i++)
            for (int32_t j = from[i]; j < to[i]; j++, samples++)
                residual +=
                    std::abs(((i + 0.5) * g - j) * kMeanRisePerColumn + centre[i] - work.columnMeans[j]);
        // The means should follow a line through each piece's centre that climbs a quarter pixel
        // per column: with g = 12, column 2 of the first piece should lie 1 pixel below the
        // centre. The average departure from it decides.
        if (residual / samples > kMaxResidualSpaces * space) continue;
        std::copy(found, found + n, steps);
        return n;
    }
    return 0;
}

// The row of a step relative to the group's top, rounded to a pixel.
static int32_t StepRow(int32_t stave, int32_t step, int32_t column, int32_t top) {
    return ((StavePositionY(stave, step, column) + 512) >> 10) - top;
}

// Each piece keeps the ink near its own step, between two slanted borders. Near the rows of a
// neighbouring sharp a border moves inwards to leave that sharp its ink; near the piece's own rows
// it moves outwards.
void CutSharpPieces(int32_t index, int32_t n, int32_t stave, const int32_t* steps) {
    if (n < 1 || n > kMaxJoinedSharps) RaiseEngineFatal("a sharp group of no known size");
    const PageComponent group = GetPageComponent(index);  // box only: the list may move below
    const int32_t T = group.top, L = group.left, h = group.height, w = group.width;
    if (w > kSharpWorkColumns || int64_t(w) * h > kSharpWorkBytes)
        RaiseEngineFatal("a sharp group larger than the work buffers");
    const SharpWorkBuffers work = GetSharpWorkBuffers();
    // Fills the image while the group's pixels are still in place, before new components are
    // added.
    UnpackComponentToBytes(work.image, group);
    const double space = SpaceOf(stave), d = double(w) / n;
    const int32_t e = RoundHalfAway(space / 2), reach = RoundHalfAway(2 * space);
    auto column = [&](double at) { return std::clamp(RoundHalfAway(at * d), 0, w); };
    for (int32_t i = 0; i < n; i++) {
        // Pixels outside the borders are not written below, and the row length changes with the
        // piece, so remains of the previous piece must go.
        std::fill(work.piece, work.piece + kSharpWorkBytes, uint8_t{0});
        // For d = 12 and i = 1 in a group 24 wide: o = 11, u = 13, a = 21, and D = 25 clamped to
        // 24, so the piece is 13 wide.
        const int32_t o = column(i - kCutOverlap), u = column(i + kCutOverlap);
        const int32_t a = column(i + kCutInner), D = column(i + 1 + kCutOverlap);
        const int32_t pieceWidth = D - o;
        const int32_t c = StepRow(stave, steps[i], L, T);
        const int32_t p = i > 0 ? StepRow(stave, steps[i - 1], L, T) : 0;
        const int32_t q = i < n - 1 ? StepRow(stave, steps[i + 1], L, T) : 0;
        // Rows further than two spaces from the sharp's own step stay blank.
        for (int32_t j = std::max(c - reach, 0); j < std::min(c + reach, h); j++) {
            int32_t from = 0, to = w;
            // Left border: at u around the previous sharp's row p, at o around this sharp's row c,
            // slanting between them. The larger step decides which end comes first.
            if (i > 0)
                from = steps[i - 1] > steps[i] ? InterpolateBetween(o, j, u, c + e, p - e)
                                               : InterpolateBetween(u, j, o, p, c);
            // Right border, mirrored: at D around this sharp's row and at a around the next one's
            // row q.
            if (i < n - 1)
                to = steps[i + 1] > steps[i] ? InterpolateBetween(D, j, a, c, q)
                                             : InterpolateBetween(a, j, D, q + e, c - e);
            // Keeps x - o within the piece's row; the first and last pieces start from the full
            // width of the group.
            from = std::max(from, o);
            to = std::min(to, D);
            for (int32_t x = from; x < to; x++)
                work.piece[int64_t(j) * pieceWidth + (x - o)] = work.image[int64_t(j) * w + x];
        }
        // Added at the group's full height; cropping the newest component then trims it to its
        // ink.
        uint32_t* pixels = AddPageComponent(T, L + o, h, pieceWidth);
        if (int64_t(h) * pieceWidth > 0) PackWorkBytes(pixels, h * pieceWidth);
        CropPageComponent(GetPageComponentCount() - 1);
    }
    // Comes after the loop; pieces go to the end of the list, so `index` still means the group.
    RemovePageComponent(index);
}

void SplitJoinedSharps(int32_t index) {
    const PageComponent c = GetPageComponent(index);
    if (c.state == kComponentRemoved || !c.pixels) return;
    const int32_t stave = NearestStave(c.top + c.height / 2, c.left);
    if (!IsJoinedSharpsCandidate(stave, c.top, c.left, c.height, c.width)) return;
    // FindSharpPieceCount reads this image rather than the component's pixels, so it has to be
    // filled first.
    UnpackComponentToBytes(GetSharpWorkBuffers().image, c);
    int32_t steps[kMaxJoinedSharps];
    const int32_t n = FindSharpPieceCount(stave, c, steps);
    if (n > 1) CutSharpPieces(index, n, stave, steps);
}

void SplitAllJoinedSharps() {
    // Counted before the loop, so newly cut pieces are not tested again.
    const int32_t count = GetPageComponentCount();
    for (int32_t i = 0; i < count; i++) SplitJoinedSharps(i);
    // Waits until the loop is done, because closing the gaps would shift the indexes it runs over.
    CompactPageComponents();
}

}  // namespace engine
