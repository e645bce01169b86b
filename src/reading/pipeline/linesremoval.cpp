// linesremoval.cpp: the column-run method of stave line removal.
//
// Per line and column the vertical black run through the line is measured. A
// run as tall as a crossing symbol keeps the line; a run thicker than the
// line itself is a crossing only when the line around it is thin, so that a
// line that is merely thick in a stretch is still erased. Erasing waits in a
// pending list until the free stretch is long enough.
#include "reading/pipeline/linesremoval.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Paints stave lines white in a bit plane while keeping the strokes that cross them. Each removal
// routine walks the stave line by line and column by column, takes the line's row from
// StaveLineOffsetAt, measures the vertical black run there and decides from its height and its
// neighbours whether the column may go. The printed and handwritten routines measure in one plane
// and erase in another, whereas the stroke map and the end trimming read and change the same
// plane. Lines beyond kProfileLines are left alone, and erased columns are whitened but no ink is
// moved.
const int kRunReachThicknesses = 3;     // a run is followed up to 3T from the line
const int kMinCrossingRun = 3;          // pixels; a crossing is at least this tall
const int kNeighbourhoodUnits = 8;      // columns each side of a thick column, in line units
const int kMinGroupUnits = 2;           // columns a neighbourhood group needs, in line units
const int kGreyFringeRows = 2;          // rows the grey erasure may widen each way
const int kOneLineSpacingDivisor = 12;  // spacing of a page without usable staves: dpi / 12

// Both rows are inclusive, so the height is bottom - top + 1. LineRunAt also uses top = bottom =
// -1 to report a white column.
struct Run {
    int32_t top, bottom;
};

// The run through the line at column x, or false when the column is left out
// (its line row outside the page) or white there and one row either side.
bool LineRunAt(const BitPlane& src, const LineRemovalStave& s, int line, int32_t x, int32_t reach, Run* run) {
    const StaveRecord& st = *s.stave;
    const float offset = StaveLineOffsetAt(st, s.profile, line, x);
    // The cast truncates towards zero, so the half is added with the sign of the offset to round
    // negative offsets properly too: -1.7 becomes -2, not -1.
    const int32_t rounded = int32_t(offset >= 0 ? offset + 0.5f : offset - 0.5f);
    int32_t y = st.top + rounded;
    // The first and last page rows are refused because the test below reads one row above and one
    // below without further checks.
    if (y <= 0 || y >= src.height - 1 || x < 0 || x >= src.width) return false;
    if (!src.Black(x, y)) {
        if (src.Black(x, y - 1))
            y--;
        else if (src.Black(x, y + 1))
            y++;
        else {
            // A white column still returns true, with -1 as its mark. Callers rely on the
            // difference: a column that returns false is stepped over, while a white one ends the
            // stretch being collected.
            run->top = run->bottom = -1;
            return true;
        }
    }
    // The run is clipped at reach rows either side of the ink row, so a long stem reports at most
    // 2 * reach + 1 rows. That is enough to call it a crossing without following it to its end.
    int32_t o = y, b = y;
    while (o - 1 >= std::max(0, y - reach) && src.Black(x, o - 1)) o--;
    while (b + 1 <= std::min(src.height - 1, y + reach) && src.Black(x, b + 1)) b++;
    *run = {o, b};
    return true;
}

// Erases one column's span; in the grey copy the span first takes in up to two
// lighter rows on each side, the anti-aliased fringe of the line.
void EraseColumn(const BitPlane& out, const GreyPlane* grey, int32_t x, Run r) {
    // The span was measured in the source plane and is written here unchecked, so the output plane
    // must cover the same rows and columns.
    for (int32_t y = r.top; y <= r.bottom; y++) out.SetWhite(x, y);
    if (!grey || !grey->pixels || x >= grey->width) return;
    // Grey values count upwards to white, so darkness is the distance from 255.
    auto ink = [&](int32_t y) { return 255 - grey->Row(y)[x]; };
    int32_t top = r.top, bottom = r.bottom;
    // The span widens only while the next row is strictly lighter than the one before. With ink
    // 200 at the edge and 90, 30 beyond, both rows are taken; with 200, 90, 120 it stops after the
    // first, because the darker row belongs to some other stroke.
    for (int k = 0; k < kGreyFringeRows && top - 1 >= 1 && ink(top - 1) < ink(top); k++) top--;
    for (int k = 0; k < kGreyFringeRows && bottom + 1 <= grey->height - 2 && ink(bottom + 1) < ink(bottom);
         k++)
        bottom++;
    for (int32_t y = std::max(0, top); y <= bottom && y < grey->height; y++) grey->Row(y)[x] = 255;
}

}  // namespace

// The result is a fractional row offset from the stave's top, not a page row. A measured profile
// takes precedence; without one the lines are taken as straight and evenly spaced.
float StaveLineOffsetAt(const StaveRecord& s, const StaveLineProfile* profile, int line, int32_t x) {
    if (profile) {
        const double w = (double(s.right) - s.left) / kProfileSamples;
        // Picks the nearest sample: 2.6 sample widths from the left edge gives sample 3. The clamp
        // lets columns outside the stave use the first or last sample, and a stave without width
        // uses sample 0.
        int j = w > 0 ? int(std::trunc((x - s.left) / w + 0.5)) : 0;
        j = std::clamp(j, 0, kProfileSamples - 1);
        return float(profile->samples[std::clamp(line, 0, kProfileLines - 1)][j]);
    }
    if (s.lineCount <= 0) return 0;
    if (s.lineCount == 1) return 0.5f;
    return float(line) * float(s.bottom - s.top) / float(s.lineCount - 1) + 0.5f;
}

// A stave that has its own spacing answers from its height, or 0 when it has a single line. The
// other kind borrows from the page, and the order of the searches below is the order of
// preference.
double StaveSpacingOf(const StaveRecord* staves, int count, int index, int32_t resolution,
                      int32_t fiveLineHeight) {
    const StaveRecord& s = staves[index];
    if (s.kind != kStaveSpacingFromOthers)
        return s.lineCount > 1 ? double(s.bottom - s.top) / (s.lineCount - 1) : 0;
    // The first five-line stave that is tall enough wins; its four gaps make the height times 0.25
    // one spacing. The height limit keeps small staves from setting the figure.
    for (int i = 0; i < count; i++)
        if (staves[i].lineCount == 5 && staves[i].bottom - staves[i].top >= fiveLineHeight)
            return (staves[i].bottom - staves[i].top) * 0.25;
    for (int i = 0; i < count; i++)
        if (staves[i].storedSpacing >= 1) return staves[i].storedSpacing;
    // The last resort among the staves is the first with several lines. A two-line stave counts as
    // two spacings high, so 40 rows give 20, while three lines over 40 rows also give 20.
    for (int i = 0; i < count; i++) {
        if (staves[i].lineCount <= 1) continue;
        if (staves[i].lineCount == 2) return (staves[i].bottom - staves[i].top) * 0.5;
        return double(staves[i].bottom - staves[i].top) / (staves[i].lineCount - 1);
    }
    // This is an integer division: 300 dpi gives 25 pixels.
    return resolution / kOneLineSpacingDivisor;
}

void RemovePrintedStaveLines(const BitPlane& src, const BitPlane& out, const GreyPlane* grey,
                             const LineRemovalStave& s) {
    const StaveRecord& st = *s.stave;
    const int32_t T = st.lineThickness;
    const double g = s.spacing;
    const int32_t u = std::max(1, s.lineUnit);
    const int32_t v = int32_t(std::trunc(g + 0.5));
    // Half the line thickness, rounded and at least 1, is the step by which two neighbourhood
    // means must differ to count as different.
    const int32_t t = std::max(int32_t(std::trunc(T / 2.0 + 0.5)), 1);
    // K and W split the runs into three classes. With T = 4 and a spacing of 20, K is min(8, 12) =
    // 8 and W is 5: runs up to 5 rows are plain line, 8 or more are a crossing, and 6 or 7 are
    // settled by the neighbourhood test.
    const int32_t K = std::min(2 * T, int32_t(std::trunc(3 * g / 5 + 0.5)));
    const int32_t W = T + std::max((T + 1) / 4, 1);
    const int32_t half = int32_t(std::trunc(g / 2));
    const int32_t reach = kRunReachThicknesses * T;
    const int32_t crossing = std::max(K, kMinCrossingRun);

    struct Pending {
        int32_t x;
        Run run;
    };
    std::vector<Pending> pending;
    pending.reserve(size_t(std::max(v, 0)) + 2);
    for (int line = 0; line < st.lineCount && line < kProfileLines; line++) {
        pending.clear();
        int32_t count = 0;
        bool afterCrossing = false, thickStretch = false;
        for (int32_t x = st.left; x < st.right; x++) {
            Run r;
            // A column off the page leaves the pending list and the count as they are, so the
            // stretch continues on the far side of it.
            if (!LineRunAt(src, s, line, x, reach, &r)) continue;
            if (r.top < 0) {
                // The waiting columns are dropped without being erased, so a piece of line too
                // short to have been flushed keeps its ink.
                pending.clear();
                count = 0;
                continue;
            }
            const int32_t X = r.bottom - r.top + 1;
            bool crossed = X >= crossing;
            // The last two spacings before the right end skip the neighbourhood test, so a thick
            // column there counts as line unless it reaches the crossing height.
            if (!crossed && X > W && x < st.right - 2 * g) {
                int64_t sums[2] = {0, 0};
                int32_t sizes[2] = {0, 0};
                const int32_t from = std::max<int32_t>(st.left, x - kNeighbourhoodUnits * u);
                const int32_t to = std::min<int32_t>(x + kNeighbourhoodUnits * u, st.right);
                for (int32_t i = from; i < to; i++) {
                    Run n;
                    if (!LineRunAt(src, s, line, i, reach, &n) || n.top < 0) continue;
                    const int32_t h = n.bottom - n.top + 1;
                    // Runs of K rows or more are symbols, not line, and would pull the mean up.
                    if (h >= K) continue;
                    // Column x itself is counted with the right-hand group.
                    const int side = i >= x;
                    sums[side] += h;
                    sizes[side]++;
                }
                auto mean = [&](int side) {
                    // Integer mean rounded to nearest: heights summing to 14 over 4 columns give
                    // (28 + 4) / 8 = 4.
                    return sizes[side] ? int32_t((2 * sums[side] + sizes[side]) / (2 * sizes[side])) : 0;
                };
                const int32_t leftMean = mean(0), rightMean = mean(1);
                const bool leftBig = sizes[0] >= kMinGroupUnits * u,
                           rightBig = sizes[1] >= kMinGroupUnits * u;
                bool test = false;
                if (leftBig && rightBig) {
                    // The test starts where the right side is thicker than the left by at least t.
                    // Later columns stay under test until the left side has become thicker than
                    // the right by t, so the decision does not flip from one column to the next.
                    if (!thickStretch && rightMean >= leftMean + t) {
                        thickStretch = true;
                        test = true;
                    } else if (thickStretch && leftMean < rightMean + t) {
                        test = true;
                    }
                } else {
                    // With too few columns on one side the means cannot be compared, so the state
                    // reached earlier decides.
                    test = thickStretch;
                }
                // The comparison only opens the test; the column is a crossing when a side with
                // enough columns also averages T + t. With T = 4 and t = 2, means of 4 and 6 start
                // the test and 6 >= 6 keeps the ink.
                if (test) crossed = (leftBig && leftMean >= T + t) || (rightBig && rightMean >= T + t);
            }
            if (crossed) {
                // Columns still waiting are given up together with the crossing, so the ink beside
                // it remains. thickStretch is left set here and falls only at the next column
                // taken as line.
                pending.clear();
                count = 0;
                afterCrossing = true;
                continue;
            }
            const int32_t c = count;
            count = c + 1;
            thickStretch = false;
            // Three reasons to wait: a recent crossing, a thick column early in the stretch, or a
            // stretch still too short. With a spacing of 20, thin columns are first erased at the
            // 10th column, or the 11th after a crossing, and thick ones hold the list back until
            // the 20th. Near the right end only the shortness rule applies.
            const bool wait = (afterCrossing && c < v && int32_t(pending.size()) < half &&
                               x < st.right - g / 2 && r.bottom - r.top < W) ||
                              (c + 1 < v && X > W && x < st.right - g / 2) || (c + 1 < half);
            pending.push_back({x, r});
            if (wait) continue;
            for (const Pending& p : pending) EraseColumn(out, grey, p.x, p.run);
            pending.clear();
            // A flush that ends on a thick column is treated like a crossing, so the longer wait
            // still holds while the count is below v.
            afterCrossing = X > W;
        }
    }
}

// ---------------------------------------------------------------- handwritten pages

namespace {

// Page y of line k at x, rounded half away from zero.
int32_t LineRow(const LineRemovalStave& s, int line, int32_t x) {
    const float offset = StaveLineOffsetAt(*s.stave, s.profile, line, x);
    return s.stave->top + int32_t(offset >= 0 ? offset + 0.5f : offset - 0.5f);
}

// Pixels off the page count as white, so callers may probe around a line without checking bounds
// first.
bool BlackAt(const BitPlane& p, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < p.width && y < p.height && p.Black(x, y);
}

// The vertical black run of p through (x, y), within rows lo..hi.
Run RunThrough(const BitPlane& p, int32_t x, int32_t y, int32_t lo, int32_t hi) {
    int32_t o = y, b = y;
    // A white start gives a run of one row, just like a single black pixel; callers that care must
    // test for ink beforehand.
    if (!BlackAt(p, x, y)) return {y, y};
    while (o - 1 >= std::max(lo, 0) && p.Black(x, o - 1)) o--;
    while (b + 1 <= std::min(hi, p.height - 1) && p.Black(x, b + 1)) b++;
    return {o, b};
}

// One collected column: the inclusive rows to whiten, the side on which a stroke was cut off the
// run (0 for none), and the column itself.
struct Entry {
    int32_t top, bottom, tag, x;
};

const int kTagBelow = 1, kTagAbove = 2;

}  // namespace

void RemoveLinesOfHandwrittenPage(const BitPlane& source, const BitPlane& output, const LineRemovalStave& s,
                                  int32_t resolution) {
    const StaveRecord& st = *s.stave;
    const int32_t T = st.lineThickness, Hi = output.height;
    const double A = resolution / 200.0, B = resolution / 100.0;
    // At 200 dpi A is 1 and B is 2, so minRun is 3 columns; at 300 dpi they are 1.5 and 3, giving
    // 5.
    const int32_t minRun = int32_t(std::trunc(A + B + 0.5));
    const int32_t h = int32_t(std::trunc(2.0 * T / 3 + 0.5));
    // The floor of 2 makes a gap, which is entered as a one-row run, pass the thinness test below
    // and reach the flush.
    int32_t Wt = int32_t(std::trunc(1.5 * T + 0.5));
    if (Wt <= 2) Wt = 2;
    const size_t capacity = size_t(std::max(resolution, 1));
    std::vector<Entry> list;
    list.reserve(capacity);

    auto erase = [&](const Entry& e) {
        for (int32_t y = std::max(e.top, 0); y <= e.bottom && y < Hi; y++) output.SetWhite(e.x, y);
    };
    for (int line = 0; line < st.lineCount && line < kProfileLines; line++)
        for (int dir : {1, -1}) {
            list.clear();
            int32_t stretch = 0;
            // Blocked means columns are not collected until a gap is met. Open means a long
            // stretch may still be erased at its end; once false it stays so until the next reset.
            bool blocked = true, open = true;
            // After a flush or a drop only a stretch that begins after a gap is collected.
            auto reset = [&](bool gap) {
                list.clear();
                stretch = 0;
                open = true;
                blocked = !gap;
            };
            auto thinSpotCheck = [&] {
                const int n = int(list.size());
                // The check looks at the last few columns for a thin one with a thicker column
                // close by on both sides; finding one keeps the stretch open. At 200 dpi, heights
                // 3, 3, 3, 2, 3 do so: the fourth column has a thicker neighbour each side. Under
                // five columns nothing is decided yet.
                const double z0 = n - 2 * B - A;
                if (z0 < 0) return;
                for (int i = int(std::trunc(z0)); i <= n - B + A && i < n; i++) {
                    const int32_t d = list[size_t(i)].bottom - list[size_t(i)].top;
                    if (d > int32_t(std::trunc(B)) - int32_t(std::trunc(A))) continue;
                    bool before = false, after = false;
                    for (int j = std::max(0, int(std::floor(i - B)) + 1); j < i && !before; j++)
                        before = list[size_t(j)].bottom - list[size_t(j)].top > d;
                    for (int j = i + 1; j < i + B && j < n && !after; j++)
                        after = list[size_t(j)].bottom - list[size_t(j)].top > d;
                    if (before && after) return;
                }
                open = false;
            };
            auto flush = [&](bool gap) {
                const int n = int(list.size());
                // A short stretch is erased whole. Where a stroke was cut off, ends that stick out
                // are pulled back to the common edge: with T = 4 the tolerance is 1, so bottoms of
                // 101, 101 and 104 become 101 each, sparing the stroke's ink.
                if (n > 0 && stretch <= minRun) {
                    int32_t tmax = INT32_MIN, bmin = INT32_MAX;
                    bool below = false, above = false;
                    for (const Entry& e : list) {
                        tmax = std::max(tmax, e.top);
                        bmin = std::min(bmin, e.bottom);
                        below |= e.tag == kTagBelow;
                        above |= e.tag == kTagAbove;
                    }
                    const int32_t e = std::max(T / 3, 1);
                    for (Entry& en : list) {
                        if (below && en.bottom > bmin + e) en.bottom = bmin;
                        if (above && en.top < tmax - e) en.top = tmax;
                        erase(en);
                    }
                } else if (n > 0 && open) {
                    // A long open stretch loses only its untagged middle. It must be at least B
                    // columns wide, with no tag inside, at most T / 2 tagged columns at each end,
                    // and tags of one side only; otherwise nothing is erased.
                    int i = 0, j = n - 1;
                    while (i < n && list[size_t(i)].tag) i++;
                    while (j >= 0 && list[size_t(j)].tag) j--;
                    bool ends[3] = {false, false, false};
                    for (int k = 0; k < i; k++) ends[list[size_t(k)].tag] = true;
                    for (int k = j + 1; k < n; k++) ends[list[size_t(k)].tag] = true;
                    bool tagged = false;
                    for (int k = i; k <= j; k++) tagged |= list[size_t(k)].tag != 0;
                    if (j >= i && j - i + 1 >= B && !(ends[kTagBelow] && ends[kTagAbove]) && i <= T / 2 &&
                        j >= n - 1 - T / 2 && !tagged)
                        for (int k = i; k <= j; k++) erase(list[size_t(k)]);
                }
                reset(gap);
            };
            // Nothing is flushed after the last column, so a stretch that runs up to the end of
            // the scan keeps its ink in this direction.
            for (int32_t x = dir > 0 ? st.left : st.right; dir > 0 ? x < st.right : x > st.left; x += dir) {
                if (x < 0 || x >= output.width) continue;
                const int32_t y = LineRow(s, line, x);
                if (y < 1 || y >= Hi - 1) continue;
                int32_t yl = -1;
                // The expected row is tried first, then its neighbours, to allow for a line that
                // strays up to two rows.
                for (int32_t dy : {0, -1, 1, 2, -2})
                    if (BlackAt(output, x, y + dy)) {
                        yl = y + dy;
                        break;
                    }
                bool gap = yl < 0;
                Run r{y, y};
                if (!gap) r = RunThrough(source, x, yl, yl - 4 * T, yl + 4 * T);
                // Ink that starts beyond the line row and reaches more than h rows away is a
                // separate stroke, so the line itself is missing here and the column is a gap.
                if (!gap && ((r.top > y && r.bottom > y + h) || (r.bottom < y && r.top < y - h))) gap = true;
                if (gap) r = {y, y};
                int32_t tag = 0;
                if (!gap) {
                    // A stroke leaving the line on one side is cut back so the column can still
                    // count as thin. With T = 4, row 100 and h = 3, a run of 99 to 108 is tagged
                    // and shortened to 99 to 101.
                    if (r.bottom > y + h && r.bottom <= y + 3 * T && r.top > y - h) {
                        tag = kTagBelow;
                        r.bottom = y + T / 3;
                    } else if (r.bottom < y + h && r.top < y - h && r.top >= y - 3 * T) {
                        tag = kTagAbove;
                        r.top = y - T / 3;
                    }
                }
                const int32_t X = r.bottom - r.top + 1;
                const bool thin = X < Wt && r.top >= y - 3 * T && r.bottom <= y + 3 * T;
                if (thin) {
                    if (gap) {
                        flush(true);
                    } else if (!blocked) {
                        stretch++;
                        if (list.size() < capacity) {
                            list.push_back({r.top, r.bottom, tag, x});
                            if (open && stretch > minRun) thinSpotCheck();
                        } else {
                            // A stretch longer than the list can hold is closed, since its later
                            // columns are not recorded.
                            open = false;
                        }
                    }
                    continue;
                }
                // A tall run ends the stretch and has it judged. As this is no gap, collecting
                // stays blocked until the line has been interrupted.
                if ((X >= 3 * T && stretch >= B) || r.top < y - 3 * T || r.bottom > y + 3 * T) {
                    flush(false);
                    continue;
                }
                // A column of middling thickness may be the slope into a symbol, so the next one
                // is looked at. If that is tall and the stretch long enough, the stretch is
                // judged; otherwise it is dropped with its ink kept.
                const Run next = yl >= 0 && x + dir >= 0 && x + dir < source.width
                                     ? RunThrough(source, x + dir, yl, yl - 3 * T, yl + 3 * T)
                                     : Run{0, -1};
                if (stretch >= B && next.bottom - next.top + 1 >= 3 * T)
                    flush(false);
                else
                    reset(false);
            }
        }
}

// Classifies the ink in a byte map of the whole page and then rewrites the plane from it. It
// returns false when the map cannot be allocated, before any pixel has changed.
bool RemoveLinesByStrokeMap(const BitPlane& out, const LineRemovalStave& s, int32_t resolution) {
    enum : uint8_t {
        kBlack = 0x01,
        kCrossing = 0x02,
        kLine = 0x08,
        kTall = 0x10,
        kRestored = 0x20,
        kNearThin = 0x40,
        kNearThick = 0x80
    };
    const StaveRecord& st = *s.stave;
    const int32_t W = out.width, Hi = out.height, T = st.lineThickness;
    const int32_t g = int32_t(std::trunc(s.spacing + 0.5));
    const int32_t H = st.bottom - st.top;
    std::vector<uint8_t> map;
    try {
        map.assign(size_t(W) * size_t(Hi), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto M = [&](int32_t x, int32_t y) -> uint8_t& { return map[size_t(y) * W + x]; };
    // Rays may roam one stave height beyond the stave, with the band stretched to take in a right
    // end that lies higher or lower than the left.
    const int32_t bandTop = std::max(0, std::min<int32_t>(st.top, st.curveRightY) - H);
    const int32_t bandEnd =
        std::min<int32_t>(Hi, std::max<int32_t>(st.bottom, st.bottom + st.curveRightY - st.top) + H);
    const int32_t left = std::max<int32_t>(st.left, 0), right = std::min<int32_t>(st.right, W);

    for (int32_t y = 0; y < Hi; y++)
        for (int32_t x = 0; x < W; x++)
            if (out.Black(x, y)) M(x, y) = kBlack;
    const int32_t tall = int32_t(std::trunc(3.0 * g / 4));
    for (int32_t x = left; x < right; x++)
        for (int32_t y = 0; y < Hi;) {
            if (!(M(x, y) & kBlack)) {
                y++;
                continue;
            }
            int32_t end = y;
            while (end < Hi && (M(x, end) & kBlack)) end++;
            // Runs of three quarters of a spacing or more, 15 rows at a spacing of 20, are marked
            // over their whole length. This must be finished before the lines are examined,
            // because the rays stop at tall ink.
            if (end - y >= tall)
                for (int32_t r = y; r < end; r++) M(x, r) |= kTall;
            y = end;
        }

    // The line row at x: the first of y, y - 1, y + 1 on ink; -1 when none or
    // the column is left out.
    auto lineInk = [&](int line, int32_t x, int32_t* yOut) {
        const int32_t y = LineRow(s, line, x);
        *yOut = y;
        if (y <= 0 || y >= Hi - 1) return -1;
        for (int32_t dy : {0, -1, 1})
            if (M(x, y + dy) & kBlack) return y + dy;
        return -1;
    };
    auto runOf = [&](int32_t x, int32_t yl) {
        int32_t o = yl, b = yl;
        while (o - 1 >= std::max(0, yl - 3 * T) && (M(x, o - 1) & kBlack)) o--;
        while (b + 1 <= std::min(Hi - 1, yl + 3 * T) && (M(x, b + 1) & kBlack)) b++;
        return Run{o, b};
    };
    auto markColumns = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint8_t set, uint8_t clear) {
        // A ray to the left gives a negative offset, so the two ends can arrive in reverse order.
        if (x0 > x1) std::swap(x0, x1);
        for (int32_t x = std::max(x0, 0); x <= x1 && x < W; x++)
            for (int32_t y = std::max(y0, 0); y <= y1 && y < Hi; y++)
                if (M(x, y) & kBlack) M(x, y) = uint8_t((M(x, y) | set) & ~clear);
    };
    const double kPi = 3.14159265358979323846;

    for (int line = 0; line < st.lineCount && line < kProfileLines; line++) {
        for (int32_t x = left; x < right; x++) {
            int32_t y;
            const int32_t yl = lineInk(line, x, &y);
            // Skipped columns get no kLine mark, which is what keeps their ink in the final
            // rewrite.
            if (yl < 0 || (M(x, yl) & (kTall | kCrossing))) continue;
            const Run r = runOf(x, yl);
            // Only runs close to the line are candidates. With T = 4 and ink at row 100, D is 3.5,
            // lo is 95 and hi is 104, so the run must lie within rows 96 to 103.
            const double D = std::max(0.75 * T + 0.5, 2.0);
            const int32_t lo = int32_t(std::trunc(yl - D - 1)), hi = int32_t(std::trunc(yl + D + 1));
            if (!(r.top >= lo + 1 && r.bottom <= hi - 1)) continue;
            const int32_t bandLo = yl - T / 2, bandHi = yl + T / 2;
            const bool leftTall = x > left && (M(x - 1, yl) & kTall);
            const bool rightTall = x < right - 1 && (M(x + 1, yl) & kTall);
            // A ray from row r0 at angle a (degrees) upwards (s = 1) or downwards
            // (s = -1); true when it leaves the line band through ink.
            auto ray = [&](int32_t r0, double a, int sdir, int32_t* hit) {
                // With the same angle, the two signs go in opposite directions, so an upward and a
                // downward ray together follow one slanting stroke through the column.
                const double c = std::cos(a * kPi / 180), sn = std::sin(a * kPi / 180);
                *hit = 0;
                for (int32_t n = 0; n < resolution; n++) {
                    const int32_t xx = x + int32_t(std::trunc(n * c * sdir + 0.5));
                    const int32_t yy = r0 - int32_t(std::trunc(n * sn * sdir + 0.5));
                    if (xx < left || xx >= right || yy < bandTop || yy >= bandEnd) return false;
                    const uint8_t m = M(xx, yy);
                    // White ink-free pixels and tall strokes both end the ray as a failure; only
                    // unbroken ink out of the band proves a crossing.
                    if (!(m & kBlack) || (m & kTall)) return false;
                    if (yy >= bandLo && yy <= bandHi) *hit = xx - x;
                    if (yy <= lo || yy >= hi) return true;
                }
                return false;
            };
            bool crossed = false;
            for (int start = 0; start < 3 && !crossed; start++)
                for (double theta = 2; theta <= 70 && !crossed; theta *= 1.25)
                    for (int pass = 0; pass < 2 && !crossed; pass++) {
                        const double a = pass ? 180 - theta : theta;
                        int32_t hitUp = 0, hitDown = 0;
                        if (start == 0) {
                            // The downward ray may differ by up to 10 degrees, so a slightly bent
                            // stroke still counts: at 20 degrees it tries 10, 15, 20, 25 and 30.
                            for (double phi = std::max(theta - 10, 2.0);
                                 phi <= std::min(theta + 10, 70.0) && !crossed; phi += theta / 4) {
                                const double b = pass ? 180 - phi : phi;
                                if (ray(yl, a, 1, &hitUp) && ray(yl, b, -1, &hitDown)) {
                                    crossed = true;
                                    markColumns(x, x + hitUp, r.top - g / 4,
                                                std::min(r.bottom + g / 4, Hi - 1), kCrossing, kLine);
                                    markColumns(x, x + hitDown, r.top - g / 4,
                                                std::min(r.bottom + g / 4, Hi - 1), kCrossing, kLine);
                                }
                            }
                        } else if (start == 1) {
                            const bool far = r.top < yl - T / 2;
                            // A ray from the run's edge needs a hint first: the run bulges past
                            // half the thickness, or a tall stroke stands next to it on the side
                            // the ray heads for.
                            if (!(far || (pass == 0 ? rightTall : leftTall))) continue;
                            if (ray(r.top, a, 1, &hitUp)) {
                                crossed = true;
                                markColumns(x, x + hitUp, r.top - g / 4, std::min(r.bottom + g / 4, Hi - 1),
                                            kCrossing, kLine);
                            }
                        } else {
                            const bool far = r.bottom > yl + T / 2;
                            if (!(far || (pass == 0 ? leftTall : rightTall))) continue;
                            if (ray(r.bottom, a, -1, &hitDown)) {
                                crossed = true;
                                markColumns(x, x + hitDown, r.top - g / 4, std::min(r.bottom + g / 4, Hi - 1),
                                            kCrossing, kLine);
                            }
                        }
                    }
            if (!crossed)
                for (int32_t row = r.top; row <= r.bottom; row++) M(x, row) |= kLine;
        }

        const int32_t q = std::max(3 * T / 2, T + 2);
        // Thick columns go first because the second pass triples the reach of a slightly thick
        // column that already lies near one. With T = 4, runs of 6 rows or more belong to the
        // first pass and runs of 5 to the second.
        for (int pass = 0; pass < 2; pass++)
            for (int32_t x = left; x < right; x++) {
                int32_t y;
                const int32_t yl = lineInk(line, x, &y);
                if (yl < 0) continue;
                const Run r = runOf(x, yl);
                const int32_t length = r.bottom - r.top + 1;
                if (pass == 0 ? length < q : (length < T + 1 || r.bottom - r.top >= q - 1)) continue;
                if (!(int32_t(std::trunc(yl - T)) <= r.top && r.bottom <= int32_t(std::trunc(yl + T))))
                    continue;
                int32_t e = r.bottom - r.top - T + 1;
                if (e <= 0) continue;
                // The reach grows with the excess: a run of 7 rows at T = 4 has an excess of 3 and
                // marks 4 columns each side.
                if (e > 1) e = 3 * e / 2;
                if (pass == 1 && (M(x, yl) & kNearThick)) e = 3 * e;
                markColumns(std::max(x - e, left), std::min(x + e, right - 1), r.top - g / 4,
                            std::min(r.bottom + g / 4, Hi - 1), pass == 0 ? kNearThick : kNearThin, 0);
            }

        std::vector<int32_t> run;
        bool allNear = true;
        for (int32_t x = left; x < right; x++) {
            int32_t y;
            const int32_t yl = lineInk(line, x, &y);
            if (yl < 0 || y + 1 >= Hi) continue;
            // The row below the line row stands for the whole column when its marks are read.
            const uint8_t mark = M(x, y + 1);
            if (mark & kLine) {
                if (run.empty()) allNear = true;
                run.push_back(x);
                allNear &= (mark & (kNearThick | kNearThin)) != 0;
                continue;
            }
            // A short piece of line whose columns all lie near thick ones is taken for part of a
            // symbol and given back. At a spacing of 20 that means up to 13 columns and rows
            // within 6 of the ink row of the column that ended the piece.
            if (!run.empty() && int32_t(run.size()) <= int32_t(std::trunc(2.0 * g / 3)) && allNear)
                for (int32_t c : run)
                    for (int32_t row = std::max(yl - g / 3, 0); row <= yl + g / 3 && row < Hi; row++)
                        if (M(c, row) & kBlack) M(c, row) = uint8_t((M(c, row) | kRestored) & ~kLine);
            run.clear();
        }
    }
    for (int32_t y = 0; y < Hi; y++)
        for (int32_t x = 0; x < W; x++) {
            // kBlack is kept through all the marking, so later lines are measured on the original
            // ink and erasing happens only here.
            const uint8_t m = M(x, y);
            if ((m & kBlack) && !(m & kLine))
                out.SetBlack(x, y);
            else
                out.SetWhite(x, y);
        }
    return true;
}

// Follows the remaining ink along each line in both directions and cuts a slanting wedge from a
// stretch that has a stroke on one side only, at the point where that situation changes.
void TrimLineEnds(const BitPlane& out, const LineRemovalStave& s) {
    const StaveRecord& st = *s.stave;
    const int32_t T = st.lineThickness, Hi = out.height;
    auto anyBlack = [&](int32_t x, int32_t y0, int32_t y1) {
        for (int32_t y = y0; y <= y1; y++)
            if (BlackAt(out, x, y)) return true;
        return false;
    };
    for (int line = 0; line < st.lineCount && line < kProfileLines; line++)
        for (int dir : {1, -1}) {
            bool restart = true, freeAbove = false, freeBelow = false;
            int32_t s0 = -1;
            for (int32_t x = dir > 0 ? st.left : st.right; dir > 0 ? x < st.right : x > st.left; x += dir) {
                if (x < 0 || x >= out.width) continue;
                const int32_t p = x - dir;
                const int32_t y = LineRow(s, line, x);
                // The margin of 5T keeps the rows probed around the line on the page.
                if (y <= 5 * T || y >= Hi - 5 * T) continue;
                const bool found = anyBlack(x, y - T / 3, y + T / 3);
                bool up = false, down = false;
                if (found && (BlackAt(out, x, y - T) || BlackAt(out, x, y + T) ||
                              (!restart && !(freeAbove && freeBelow)))) {
                    up = anyBlack(x, y - T, y - 3 * T / 4 - 1);
                    down = anyBlack(x, y + 3 * T / 4, y + T);
                }
                if (restart) {
                    if (found) {
                        restart = false;
                        // The first column with ink settles which sides count as free; later
                        // columns are compared with it.
                        freeAbove = !up;
                        freeBelow = !down;
                        s0 = x;
                    }
                    continue;
                }
                if (!freeAbove && !freeBelow) {
                    // nothing to trim towards
                } else if (found && !((freeAbove && up) || (freeBelow && down)) &&
                           ((freeAbove && freeBelow) || up || down)) {
                    // the line goes on as it was
                } else {
                    const int32_t d = std::abs(p - s0), limit = std::max(T / 3, 2);
                    // A stretch that ends in a gap, is too short, or was free on both sides is not
                    // cut.
                    if (found && d >= limit && freeAbove != freeBelow) {
                        int32_t c = 1;
                        for (int32_t col = p;; col -= dir, c++) {
                            if (col >= 0 && col < out.width) {
                                int32_t y0, y1;
                                if (freeAbove) {
                                    y0 = y - T;
                                    // The cut is shallow at the column just passed and deepest at
                                    // the stretch's start. With T = 4 and d = 5, the first column
                                    // loses rows y - 4 to y - 3 and the sixth y - 4 to y + 2.
                                    y1 = y - T +
                                         int32_t(std::trunc(double(y + T / 2 - (y - T)) * c / (d + 1)));
                                } else {
                                    y0 = y + T -
                                         int32_t(std::trunc(double(y + T - (y - T / 2)) * c / (d + 1)));
                                    y1 = y + T;
                                }
                                for (int32_t row = std::max(y0, 0); row <= y1 && row < Hi; row++)
                                    out.SetWhite(col, row);
                            }
                            if (col == s0) break;
                        }
                    }
                    // With both flags down, the rest of this ink is passed over until a gap starts
                    // a new stretch.
                    freeAbove = freeBelow = false;
                }
                if (!found) {
                    restart = true;
                    freeAbove = freeBelow = false;
                }
            }
        }
}
