// textlines.cpp: DropSparseBoxes, ClearConnectedInk, RemoveDotRuns and
// FindTextLines.
#include "text/textlines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <new>

namespace {

// DropSparseBoxes' thresholds (percent): tall, ordinary and wide boxes.
const int kTallDensity = 8;
const int kOrdinaryDensity = 12;
const int kWideDensity = 25;

// A dot of a dotted line: dense, at most dpi/20 on each side.
const int kDotDensity = 30;
// At 300 dpi a dot measures at most 15 pixels each way, neighbouring centres differ by at most 10
// in height, and gaps stay below 60.
const int kDotSizePerInch = 20;
const int kDotCentrePerInch = 30;  // centres within dpi/30
const int kDotGapPerInch = 5;      // gaps below dpi/5
// Both sides of a row fill the same list, so this bounds the two chains together.
const int kMaxDotChain = 512;
// The anchor is not among the members, so the shortest row affected has the anchor and four more
// dots.
const int kDotsKept = 3;  // a row with more members than this goes

// The order of the boxes is kept and each later box moves down by one, so indices above the
// removed one are stale afterwards.
void RemoveBox(TextCharBox* boxes, int* count, int index) {
    std::copy(boxes + index + 1, boxes + *count, boxes + index);
    --*count;
}

// Gives the percentage of black in the box after ink that runs in from outside is cleared. The
// window has a margin of one pixel on each side, which counts in the area: a 10 by 10 box gives
// 144 pixels, so 36 black ones make 25. The flag stays false for an empty window or when memory
// runs out.
int DensityOf(const TextPageImage& page, const TextCharBox& b, bool* ok) {
    // At the page's edge there is no margin on that side; the comparisons with the box further
    // down tell which margins exist.
    const int x0 = b.left > 0 ? b.left - 1 : b.left;
    const int x1 = b.right < page.width ? b.right + 1 : b.right;
    const int y0 = b.top > 0 ? b.top - 1 : b.top;
    const int y1 = b.bottom < page.height ? b.bottom + 1 : b.bottom;
    InkWindow w;
    w.width = x1 - x0;
    w.height = y1 - y0;
    *ok = false;
    if (w.width <= 0 || w.height <= 0) return 0;
    try {
        w.pixels.assign(size_t(w.width) * size_t(w.height), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int y = 0; y < w.height; y++)
        for (int x = 0; x < w.width; x++)
            if (x0 + x < page.width && y0 + y < page.height) w.At(x, y) = page.Black(x0 + x, y0 + y) ? 1 : 0;
    // Ink in a margin reaches out of the box: clear it and all it touches.
    if (x0 < b.left)
        for (int y = 0; y < w.height; y++)
            if (w.At(0, y)) ClearConnectedInk(w, 0, y, 0);
    if (x1 > b.right)
        for (int y = 0; y < w.height; y++)
            if (w.At(w.width - 1, y)) ClearConnectedInk(w, w.width - 1, y, 0);
    if (y0 < b.top)
        for (int x = 0; x < w.width; x++)
            if (w.At(x, 0)) ClearConnectedInk(w, x, 0, 0);
    if (y1 > b.bottom)
        for (int x = 0; x < w.width; x++)
            if (w.At(x, w.height - 1)) ClearConnectedInk(w, x, w.height - 1, 0);
    // Sums and products are 64 bits wide, so a large box cannot overflow them.
    int64_t ink = 0;
    for (uint8_t p : w.pixels) ink += p;
    *ok = true;
    return int(ink * 100 / (int64_t(w.width) * w.height));
}

// Relies on the density that DropSparseBoxes stores, so that must have run on the boxes first.
bool IsDot(const TextCharBox& b, int32_t dpi) {
    return b.density >= kDotDensity && b.Width() <= dpi / kDotSizePerInch &&
           b.Height() <= dpi / kDotSizePerInch;
}

int Centre(const TextCharBox& b) { return (b.top + b.bottom) / 2; }

// Both sides must be between about two thirds and one and a half times the anchor's: for an anchor
// 6 pixels wide, 5 to 9.
bool SizeMatches(const TextCharBox& b, const TextCharBox& anchor) {
    const double w = double(b.Width()) / anchor.Width(), h = double(b.Height()) / anchor.Height();
    return w >= 0.67 && w <= 1.5 && h >= 0.67 && h <= 1.5;
}

// One side's chain of dots from the anchor: left (-1) or right (+1).
void ChainDots(const TextCharBox* boxes, int count, int anchor, int side, int32_t dpi,
               std::vector<int>* members) {
    const TextCharBox& a = boxes[anchor];
    // Edge and centre move on to each dot found, so a slightly sloping row can be followed, while
    // sizes are still compared with the anchor.
    int edge = side < 0 ? a.left : a.right;
    int centre = Centre(a);
    while (int(members->size()) < kMaxDotChain) {
        int best = -1, bestGap = 0;
        for (int i = 0; i < count; i++) {
            const TextCharBox& b = boxes[i];
            if (i == anchor || !IsDot(b, dpi) || !SizeMatches(b, a)) continue;
            // A dot must reach strictly beyond the current edge. Each step therefore moves
            // outwards, and a dot already taken on this side cannot be found again.
            if (side < 0 ? b.left >= edge : b.right <= edge) continue;
            if (std::abs(Centre(b) - centre) > dpi / kDotCentrePerInch) continue;
            const int gap = side < 0 ? edge - b.right : b.left - edge;
            if (best < 0 || gap < bestGap) {
                best = i;
                bestGap = gap;
            }
        }
        if (best < 0 || bestGap >= dpi / kDotGapPerInch) return;
        members->push_back(best);
        edge = side < 0 ? boxes[best].left : boxes[best].right;
        centre = Centre(boxes[best]);
    }
}

// FindTextLines' state for one line.
struct LineGrowth {
    TextCharBox* boxes;
    int count;
    // Boxes must lie wholly between these, which keeps a line in the margin or in the stave's
    // extent.
    int leftLimit, rightLimit;
    int dpi;
    // The extent grows with every box joined, while height is that of the tallest box, not the
    // distance from top to bottom.
    int left, right, top, bottom, height;
    int half;  // half the anchor's height

    // A right edge of -1 marks a box as taken; its data live on in the copy made before.
    bool Untaken(int i) const { return boxes[i].right != -1; }

    // A mark above the line (an accent, the dot of an i) may join only when
    // no larger shape stands in its columns: then it belongs to that shape.
    bool MarkMayJoin(int c) const {
        const TextCharBox& b = boxes[c];
        // Small is measured against the line or against the page: at 300 dpi, under 10 pixels high
        // and under 7 wide.
        const bool small = (b.Height() < height / 2 && b.Width() < height / 3) ||
                           (b.Height() < dpi / 30 && b.Width() < dpi / 40);
        if (!small || b.bottom < top - height / 2 || b.top < top - height) return false;
        // The columns searched extend dpi/15 to each side, and shapes at any height count, as long
        // as no line has taken them.
        const int reach = dpi / 15;
        for (int i = 0; i < count; i++) {
            if (i == c || !Untaken(i)) continue;
            const TextCharBox& o = boxes[i];
            if (o.left < b.right + reach && o.right > b.left - reach &&
                (o.Height() >= dpi / 30 || o.Width() >= dpi / 40))
                return false;
        }
        return true;
    }

    bool InBand(int c) const {
        const TextCharBox& b = boxes[c];
        // A box may hang below the line by half the anchor's height: for a line from 100 to 140
        // with half at 20, one ending at 160 passes and one at 165 does not. A box starting above
        // 80, or ending above 100, has to qualify as a mark.
        if (b.top > bottom || b.bottom > bottom + half) return false;
        if (b.bottom < top || b.top < top - half) return MarkMayJoin(c);
        return true;
    }

    bool InLimits(const TextCharBox& b) const { return b.left >= leftLimit && b.right <= rightLimit; }

    // Does not mark the box as taken. Callers join and copy it first and set its right edge to -1
    // last, since both need the real edge.
    void Join(int c) {
        const TextCharBox& b = boxes[c];
        top = std::min(top, int(b.top));
        bottom = std::max(bottom, int(b.bottom));
        left = std::min(left, int(b.left));
        right = std::max(right, int(b.right));
        height = std::max(height, b.Height());
    }
};

}  // namespace

void ClearConnectedInk(InkWindow& window, int32_t x, int32_t y, int32_t steps) {
    // Breadth first, so that every pixel is reached by its shortest chain:
    // the clearing goes as far as a chain of kClearInkReach steps reaches.
    if (x < 0 || y < 0 || x >= window.width || y >= window.height || !window.At(x, y)) return;
    struct Step {
        int32_t x, y, steps;
    };
    std::deque<Step> queue;
    window.At(x, y) = 0;
    queue.push_back({x, y, steps});
    while (!queue.empty()) {
        const Step s = queue.front();
        queue.pop_front();
        // A pixel at the limit has been cleared but spreads no further, so ink beyond the reach
        // remains.
        if (s.steps >= kClearInkReach) continue;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                const int nx = s.x + dx, ny = s.y + dy;
                if (nx < 0 || ny < 0 || nx >= window.width || ny >= window.height || !window.At(nx, ny))
                    continue;
                // Cleared on entering the queue, not on leaving it, so no pixel is queued twice.
                window.At(nx, ny) = 0;
                queue.push_back({nx, ny, s.steps + 1});
            }
    }
}

void DropSparseBoxes(const TextPageImage& page, TextCharBox* boxes, int* count) {
    for (int i = 0; i < *count;) {
        TextCharBox& b = boxes[i];
        bool ok = false;
        const int density = DensityOf(page, b, &ok);
        if (!ok) {
            i++;  // no buffer: the box stays as it is
            continue;
        }
        const int w = b.Width(), h = b.Height();
        // A box of width 10 and height 30 needs 8 percent, one of 20 by 15 needs 12, and a flat
        // one of 40 by 10 needs 25.
        const int threshold = h >= 2 * w ? kTallDensity : w < 2 * h ? kOrdinaryDensity : kWideDensity;
        if (density < threshold) {
            // The next box has moved into this place, so the index stays.
            RemoveBox(boxes, count, i);
            continue;
        }
        b.density = uint8_t(std::min(density, 100));
        i++;
    }
}

void RemoveDotRuns(TextCharBox* boxes, int* count, int32_t dpi) {
    for (int a = 0; a < *count; a++) {
        if (!IsDot(boxes[a], dpi)) continue;
        std::vector<int> members;
        ChainDots(boxes, *count, a, -1, dpi, &members);
        ChainDots(boxes, *count, a, +1, dpi, &members);
        if (int(members.size()) <= kDotsKept) continue;
        // A box that sticks out on both sides of the anchor can be in both chains, and removing it
        // twice would take an innocent neighbour. Removing from the highest index down keeps the
        // lower ones valid.
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());
        for (int k = int(members.size()) - 1; k >= 0; k--) {
            RemoveBox(boxes, count, members[size_t(k)]);
            // Follows the anchor as boxes before it go: with members 2, 5, 7 and 9 and the anchor
            // at 4, it ends at 3 and the loop continues right after it.
            if (members[size_t(k)] < a) a--;
        }
    }
}

void FindTextLines(TextCharBox* boxes, int* count, TextLineRecord* lines, int* lineCount,
                   const StaveRecord* staves, int staveCount, const TextPageImage& page) {
    const int dpi = page.dpi;
    // Gathers the boxes line by line; this order replaces the original one at the end.
    std::vector<TextCharBox> placed;
    placed.reserve(size_t(*count));
    *lineCount = 0;
    while (*lineCount < kMaxTextLines) {
        // The tallest untaken box anchors the next line.
        int anchor = -1;
        for (int i = 0; i < *count; i++)
            if (boxes[i].right != -1 && (anchor < 0 || boxes[i].Height() > boxes[anchor].Height()))
                anchor = i;
        if (anchor < 0) break;
        // A copy, because the box's right edge is overwritten just below.
        const TextCharBox a = boxes[anchor];
        const size_t lineStart = placed.size();
        placed.push_back(a);
        boxes[anchor].right = -1;

        LineGrowth g{boxes,   *count, 0,        page.width, dpi,           a.left,
                     a.right, a.top,  a.bottom, a.Height(), a.Height() / 2};
        // A line beside a stave keeps to the margin left of it, one inside it
        // to the stave's extent.
        if (staveCount > 0 && staves[0].top < a.bottom && a.top < staves[staveCount - 1].bottom) {
            for (int k = 0; k < staveCount; k++) {
                const StaveRecord& s = staves[k];
                if (s.top >= a.bottom) continue;
                const bool nextInSystem = k + 1 < staveCount && staves[k + 1].system == s.system;
                // The space between two staves of one system counts with the upper stave.
                if ((nextInSystem && a.top < staves[k + 1].bottom) || a.top < s.bottom) {
                    if (a.left < s.left)
                        g.rightLimit = s.left;
                    else
                        g.leftLimit = s.left;
                    break;
                }
            }
        }
        // Words beside a stave (lyrics, expressions) stand closer than
        // titles and credits away from the music.
        double largestGap = 1.5 * a.Height();
        // At 300 dpi this is 180 pixels. An anchor 40 high that near a stave, and not starting
        // left of it, allows gaps of 40 instead of 60.
        const int closeBy = dpi * 60 / 100;
        for (int k = 0; k < staveCount; k++) {
            const StaveRecord& s = staves[k];
            if (s.top - closeBy < a.bottom && a.top < s.bottom + closeBy && s.left <= a.left) {
                largestGap = a.Height();
                break;
            }
        }

        // Leftwards.
        for (;;) {
            int best = -1, bestGap = 0;
            for (int i = 0; i < *count; i++) {
                const TextCharBox& b = boxes[i];
                // Boxes overlapping the line are taken here too; their gap is negative, so they
                // join before anything standing apart.
                if (b.right == -1 || !g.InLimits(b) || b.left > g.right || !g.InBand(i)) continue;
                const int gap = g.left - b.right;
                if (best < 0 || gap < bestGap) {
                    best = i;
                    bestGap = gap;
                }
            }
            if (best < 0 || bestGap > largestGap) break;
            g.Join(best);
            placed.push_back(boxes[best]);
            boxes[best].right = -1;
        }
        // Rightwards.
        for (;;) {
            int best = -1, bestGap = 0;
            for (int i = 0; i < *count; i++) {
                const TextCharBox& b = boxes[i];
                // The bound is the anchor's left, not the line's, so marks over the anchor can
                // still join in this pass.
                if (b.right == -1 || !g.InLimits(b) || b.left < a.left || !g.InBand(i)) continue;
                const int gap = b.left - g.right;
                if (best < 0 || gap < bestGap) {
                    best = i;
                    bestGap = gap;
                }
            }
            if (best < 0 || bestGap > largestGap) break;
            g.Join(best);
            placed.push_back(boxes[best]);
            boxes[best].right = -1;
        }
        // A hyphen after the last syllable joins with nothing between.
        for (int i = 0; i < *count; i++) {
            const TextCharBox& b = boxes[i];
            if (b.right == -1 || b.left < g.right || !g.InLimits(b)) continue;
            if (b.top <= g.top || b.bottom >= g.bottom || b.left - g.right > dpi / 3) continue;
            // At 300 dpi a hyphen is under 6 pixels high, over 6 wide and at least twice as wide
            // as high. The test for height 0 must precede the division.
            if (b.Height() >= dpi / 50 || b.Width() <= dpi / 50 || b.Height() <= 0 ||
                b.Width() / b.Height() <= 1)
                continue;
            bool blocked = false;
            for (int k = 0; k < *count && !blocked; k++) {
                const TextCharBox& o = boxes[k];
                // Any untaken box that starts between the line's end and the hyphen, at the line's
                // height, keeps the hyphen out.
                blocked = k != i && o.right != -1 && o.left >= g.right && o.left <= b.left &&
                          o.top < g.bottom && o.bottom > g.top;
            }
            if (blocked) continue;
            g.Join(i);
            placed.push_back(b);
            boxes[i].right = -1;
            break;
        }
        // Left to right; equal lefts keep their order.
        std::stable_sort(placed.begin() + std::ptrdiff_t(lineStart), placed.end(),
                         [](const TextCharBox& x, const TextCharBox& y) { return x.left < y.left; });
        TextLineRecord& line = lines[(*lineCount)++];
        line = TextLineRecord{};
        // One past the line's last box; the line starts where the previous one ends.
        line.end = int16_t(placed.size());
        line.height = int16_t(g.height);
    }
    // Each box was placed at most once, so the result fits. Boxes still untaken when the limit on
    // lines is reached drop out of the array.
    std::copy(placed.begin(), placed.end(), boxes);
    *count = int(placed.size());
}
