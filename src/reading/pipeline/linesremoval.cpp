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

const int kRunReachThicknesses = 3;     // a run is followed up to 3T from the line
const int kMinCrossingRun = 3;          // pixels; a crossing is at least this tall
const int kNeighbourhoodUnits = 8;      // columns each side of a thick column, in line units
const int kMinGroupUnits = 2;           // columns a neighbourhood group needs, in line units
const int kGreyFringeRows = 2;          // rows the grey erasure may widen each way
const int kOneLineSpacingDivisor = 12;  // spacing of a page without usable staves: dpi / 12

struct Run {
    int32_t top, bottom;
};

// The run through the line at column x, or false when the column is left out
// (its line row outside the page) or white there and one row either side.
bool LineRunAt(const BitPlane& src, const LineRemovalStave& s, int line, int32_t x, int32_t reach, Run* run) {
    const StaveRecord& st = *s.stave;
    const float offset = StaveLineOffsetAt(st, s.profile, line, x);
    const int32_t rounded = int32_t(offset >= 0 ? offset + 0.5f : offset - 0.5f);
    int32_t y = st.top + rounded;
    if (y <= 0 || y >= src.height - 1 || x < 0 || x >= src.width) return false;
    if (!src.Black(x, y)) {
        if (src.Black(x, y - 1))
            y--;
        else if (src.Black(x, y + 1))
            y++;
        else {
            run->top = run->bottom = -1;
            return true;
        }
    }
    int32_t o = y, b = y;
    while (o - 1 >= std::max(0, y - reach) && src.Black(x, o - 1)) o--;
    while (b + 1 <= std::min(src.height - 1, y + reach) && src.Black(x, b + 1)) b++;
    *run = {o, b};
    return true;
}

// Erases one column's span; in the grey copy the span first takes in up to two
// lighter rows on each side, the anti-aliased fringe of the line.
void EraseColumn(const BitPlane& out, const GreyPlane* grey, int32_t x, Run r) {
    for (int32_t y = r.top; y <= r.bottom; y++) out.SetWhite(x, y);
    if (!grey || !grey->pixels || x >= grey->width) return;
    auto ink = [&](int32_t y) { return 255 - grey->Row(y)[x]; };
    int32_t top = r.top, bottom = r.bottom;
    for (int k = 0; k < kGreyFringeRows && top - 1 >= 1 && ink(top - 1) < ink(top); k++) top--;
    for (int k = 0; k < kGreyFringeRows && bottom + 1 <= grey->height - 2 && ink(bottom + 1) < ink(bottom);
         k++)
        bottom++;
    for (int32_t y = std::max(0, top); y <= bottom && y < grey->height; y++) grey->Row(y)[x] = 255;
}

}  // namespace

float StaveLineOffsetAt(const StaveRecord& s, const StaveLineProfile* profile, int line, int32_t x) {
    if (profile) {
        const double w = (double(s.right) - s.left) / kProfileSamples;
        int j = w > 0 ? int(std::trunc((x - s.left) / w + 0.5)) : 0;
        j = std::clamp(j, 0, kProfileSamples - 1);
        return float(profile->samples[std::clamp(line, 0, kProfileLines - 1)][j]);
    }
    if (s.lineCount <= 0) return 0;
    if (s.lineCount == 1) return 0.5f;
    return float(line) * float(s.bottom - s.top) / float(s.lineCount - 1) + 0.5f;
}

double StaveSpacingOf(const StaveRecord* staves, int count, int index, int32_t resolution,
                      int32_t fiveLineHeight) {
    const StaveRecord& s = staves[index];
    if (s.kind != kStaveSpacingFromOthers)
        return s.lineCount > 1 ? double(s.bottom - s.top) / (s.lineCount - 1) : 0;
    for (int i = 0; i < count; i++)
        if (staves[i].lineCount == 5 && staves[i].bottom - staves[i].top >= fiveLineHeight)
            return (staves[i].bottom - staves[i].top) * 0.25;
    for (int i = 0; i < count; i++)
        if (staves[i].storedSpacing >= 1) return staves[i].storedSpacing;
    for (int i = 0; i < count; i++) {
        if (staves[i].lineCount <= 1) continue;
        if (staves[i].lineCount == 2) return (staves[i].bottom - staves[i].top) * 0.5;
        return double(staves[i].bottom - staves[i].top) / (staves[i].lineCount - 1);
    }
    return resolution / kOneLineSpacingDivisor;
}

void RemovePrintedStaveLines(const BitPlane& src, const BitPlane& out, const GreyPlane* grey,
                             const LineRemovalStave& s) {
    const StaveRecord& st = *s.stave;
    const int32_t T = st.lineThickness;
    const double g = s.spacing;
    const int32_t u = std::max(1, s.lineUnit);
    const int32_t v = int32_t(std::trunc(g + 0.5));
    const int32_t t = std::max(int32_t(std::trunc(T / 2.0 + 0.5)), 1);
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
            if (!LineRunAt(src, s, line, x, reach, &r)) continue;
            if (r.top < 0) {
                pending.clear();
                count = 0;
                continue;
            }
            const int32_t X = r.bottom - r.top + 1;
            bool crossed = X >= crossing;
            if (!crossed && X > W && x < st.right - 2 * g) {
                int64_t sums[2] = {0, 0};
                int32_t sizes[2] = {0, 0};
                const int32_t from = std::max<int32_t>(st.left, x - kNeighbourhoodUnits * u);
                const int32_t to = std::min<int32_t>(x + kNeighbourhoodUnits * u, st.right);
                for (int32_t i = from; i < to; i++) {
                    Run n;
                    if (!LineRunAt(src, s, line, i, reach, &n) || n.top < 0) continue;
                    const int32_t h = n.bottom - n.top + 1;
                    if (h >= K) continue;
                    const int side = i >= x;
                    sums[side] += h;
                    sizes[side]++;
                }
                auto mean = [&](int side) {
                    return sizes[side] ? int32_t((2 * sums[side] + sizes[side]) / (2 * sizes[side])) : 0;
                };
                const int32_t leftMean = mean(0), rightMean = mean(1);
                const bool leftBig = sizes[0] >= kMinGroupUnits * u,
                           rightBig = sizes[1] >= kMinGroupUnits * u;
                bool test = false;
                if (leftBig && rightBig) {
                    if (!thickStretch && rightMean >= leftMean + t) {
                        thickStretch = true;
                        test = true;
                    } else if (thickStretch && leftMean < rightMean + t) {
                        test = true;
                    }
                } else {
                    test = thickStretch;
                }
                if (test) crossed = (leftBig && leftMean >= T + t) || (rightBig && rightMean >= T + t);
            }
            if (crossed) {
                pending.clear();
                count = 0;
                afterCrossing = true;
                continue;
            }
            const int32_t c = count;
            count = c + 1;
            thickStretch = false;
            const bool wait = (afterCrossing && c < v && int32_t(pending.size()) < half &&
                               x < st.right - g / 2 && r.bottom - r.top < W) ||
                              (c + 1 < v && X > W && x < st.right - g / 2) || (c + 1 < half);
            pending.push_back({x, r});
            if (wait) continue;
            for (const Pending& p : pending) EraseColumn(out, grey, p.x, p.run);
            pending.clear();
            afterCrossing = X > W;
        }
    }
}
