// stavefit.cpp: fitting a hand-placed stave to the page image.
#include "reading/pipeline/stavefit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const int kCoverageStep = 64;    // pixels between the samples of a line
const int kThicknessStep = 8;    // pixels between the columns of a thickness measure
const int kInkyByteBits = 4;     // a byte with this many black pixels is ink
const int kMinFitWidth = 5;      // the middle-point search steps by a fifth of the width
const int kWideStaveInches = 8;  // wider staves get only a middle-point search
const int kHistogramBins = 32;
const int kUnknownResolution = 300;

// The top-line curve: its ends, middle point and the y at each.
struct Curve {
    int left, right, midX, yLeft, yMid, yRight;

    int At(int x) const { return CurveYAtX(left, right, midX, yLeft, yMid, yRight, x); }
    Curve Moved(int d) const { return {left, right, midX, yLeft + d, yMid + d, yRight + d}; }
};

struct FitPage {
    const BitPlane& image;
    int R, u;

    int Wi() const { return image.width; }
    int Hi() const { return image.height; }
};

// Percentage of the sampled points of the curve, placed at base y, that lie
// on an inky byte; 0 when no point lies inside the image.
int Coverage(const FitPage& p, const Curve& c, int base) {
    int counted = 0, hits = 0;
    for (int x = c.left; x < c.right; x += kCoverageStep) {
        int y = base + c.At(x);
        if (y < 0 || y >= p.Hi() - 1 || x < 0 || x >= p.Wi()) continue;
        counted++;
        if (ByteBitCounts[p.image.Row(y)[x >> 3]] >= kInkyByteBits) hits++;
    }
    return counted ? hits * 100 / counted : 0;
}

// Ink percentage of page column x over the stave, every second row.
int ColumnInk(const FitPage& p, const Curve& top, int topY, int height, int x) {
    if (x < 0 || x >= p.Wi() - 1) return 0;
    int y0 = topY + top.At(x), y1 = y0 + height;
    if (y1 <= y0) return 0;
    int counted = 0, black = 0;
    for (int y = y0; y < y1; y += 2) {
        if (y < 0 || y >= p.Hi() - 1) continue;
        counted++;
        if (p.image.Black(x, y)) black++;
    }
    return counted ? black * 100 / counted : 0;
}

// Rows from y0 to y1 (inclusive) in which the first pixel of the 8-pixel
// group holding x is black.
int BlackCount(const FitPage& p, int x, int y0, int y1) {
    int n = 0;
    int gx = x & ~7;
    for (int y = y0; y <= y1; y++)
        if (p.image.Black(gx, y)) n++;
    return n;
}

struct StaveValues {
    int16_t &left, &right, &top, &bottom, &curveMidX, &curveMidY, &curveRightY, &lineCount, &lineThickness,
        &slope, &kind;

    Curve TopLine() const { return {left, right, curveMidX, top, curveMidY, curveRightY}; }
    StaveRecord Record() const {
        StaveRecord s{};
        s.left = left;
        s.right = right;
        s.top = top;
        s.bottom = bottom;
        s.lineCount = lineCount;
        s.lineThickness = lineThickness;
        s.slope = slope;
        s.curveMidX = curveMidX;
        s.curveMidY = curveMidY;
        s.curveRightY = curveRightY;
        s.kind = kind;
        s.gapStartX = s.gapEndX = -1;
        return s;
    }
};

// A four-line stave whose fifth line shows below or above becomes five lines.
void LookForFifthLine(const FitPage& p, StaveValues& v) {
    const int height = v.bottom - v.top;
    const double third = height / 3.0;
    const int h5 = height + int(third);
    const Curve curve = v.TopLine();
    int best = 0, found = -1;
    bool done = false;
    for (int m = 0; m <= 1 && !done; m++) {
        int shift = int(m * third);
        int t = v.top - shift;
        if (t < p.R / 50 || t + h5 > p.Hi() - p.R / 50) continue;
        for (int d1 = -p.R / 100; d1 <= p.R / 100 && !done; d1 += p.u)
            for (int d2 = -p.R / 100; d2 <= p.R / 100; d2 += p.u) {
                Curve moved = curve.Moved(d1 - shift);
                int c1 = Coverage(p, moved, t + d1), c2 = Coverage(p, moved, t + h5 + d2);
                if (c1 > 40 && c2 > 40 && c1 + c2 > best) {
                    best = c1 + c2;
                    found = m;
                }
                if (c1 > 60 && c2 > 60) {
                    done = true;
                    break;
                }
            }
    }
    if (found < 0) return;
    int shift = int(found * third);
    v.top = int16_t(v.top - shift);
    v.curveMidY = int16_t(v.curveMidY - shift);
    v.curveRightY = int16_t(v.curveRightY - shift);
    v.bottom = int16_t(v.top + h5);
    v.lineCount = 5;
}

// Moves the top line (its middle and right y along) to the best-covered base
// within 2u when its coverage is below 80. True when top or right y changed.
bool SearchTop(const FitPage& p, StaveValues& v) {
    const Curve curve = v.TopLine();
    int best = Coverage(p, curve, v.top);
    if (best >= 80) return false;
    int chosen = v.top;
    for (int t = v.top - 2 * p.u; t <= v.top + 2 * p.u; t++) {
        int c = Coverage(p, curve, t);
        if (c > 60 && c > best) {
            best = c;
            chosen = t;
            if (c > 70) break;
        }
    }
    int d = chosen - v.top;
    v.top = int16_t(v.top + d);
    v.curveMidY = int16_t(v.curveMidY + d);
    v.curveRightY = int16_t(v.curveRightY + d);
    return d != 0;
}

void LimitTopAndBottom(const FitPage& p, StaveValues& v) {
    v.top = int16_t(std::min<int>(v.top, p.Hi() - 1));
    v.bottom = int16_t(std::clamp<int>(v.bottom, v.top, v.top + p.R));
}

// Tries middle points X (from xFrom by xStep up to xTo) and y within reach of
// the top; a candidate needs both its top and bottom coverage above `least`.
bool SearchMiddle(const FitPage& p, StaveValues& v, int start, int xFrom, int xStep, int xTo, int reach,
                  int least) {
    if (xStep <= 0) return false;
    int best = start;
    int midX = v.curveMidX, midY = v.curveMidY;
    auto tryPoint = [&](int x, int y) {
        Curve c{v.left, v.right, x, v.top, y, v.curveRightY};
        int a = Coverage(p, c, v.top), b = Coverage(p, c, v.bottom);
        if (a > least && b > least && a + b > best) {
            best = a + b;
            midX = x;
            midY = y;
        }
    };
    for (int x = xFrom; x <= xTo; x += xStep) {
        for (int y = v.top; y >= v.top - reach; y--) tryPoint(x, y);
        for (int y = v.top + 1; y <= v.top + reach; y++) tryPoint(x, y);
    }
    bool changed = midX != v.curveMidX || midY != v.curveMidY;
    v.curveMidX = int16_t(midX);
    v.curveMidY = int16_t(midY);
    return changed;
}

// The bottom line within 2u of where it stands; the hand-placed bottom is
// kept (even beyond the limits) when no line is found.
bool SearchBottom(const FitPage& p, StaveValues& v, int placedBottom) {
    const Curve curve = v.TopLine();
    int limited = v.bottom;
    int best = Coverage(p, curve, limited);
    int kept = placedBottom;
    if (best < 80) {
        for (int b = limited + 2 * p.u; b >= limited - 2 * p.u; b--) {
            if (b - v.top < 0 || b - v.top > p.R) continue;
            int c = Coverage(p, curve, b);
            if (c > 60 && c > best) {
                best = c;
                kept = b;
                if (c > 70) break;
            }
        }
    }
    v.bottom = int16_t(kept);
    return kept != limited;
}

void FitLeftEnd(const FitPage& p, StaveValues& v) {
    const int q = p.R / 4, l0 = v.left;
    int accepted = -1;
    bool haveAccepted = false;
    for (int x = l0 + q; x >= l0 - q; x--) {
        if (x - p.R / 25 < 1) {
            if (haveAccepted) v.left = int16_t(x);
            return;
        }
        int ink = ColumnInk(p, v.TopLine(), v.top, v.bottom - v.top, x);
        if (x >= l0) {
            if (ink > 80) {
                accepted = x;
                haveAccepted = true;
            }
        } else if (ink < 5) {
            // A white column just outside: the stave's end is where it was put.
            if (ink == 0) return;
            accepted = x;
            haveAccepted = true;
        }
    }
    if (haveAccepted) v.left = int16_t(accepted);
}

void FitRightEnd(const FitPage& p, StaveValues& v) {
    const int q = p.R / 4, r0 = v.right;
    const Curve curve = v.TopLine();
    const int height = v.bottom - v.top;
    int best = 0, taken = -1;
    for (int x = r0 + q; x >= r0 - q; x--) {
        if (x + p.R / 65 >= p.Wi() - 2) continue;
        int p1 = ColumnInk(p, curve, v.top, height, x);
        int p2 = ColumnInk(p, curve, v.top, height, x + p.R / 65);
        int p3 = ColumnInk(p, curve, v.top, height, x + p.u);
        if ((p2 < 8 || p3 < 8) && p1 > 80 && p1 > best) {
            best = p1;
            taken = x;
            if (p1 > 90) break;
        }
    }
    if (taken >= 0) v.right = int16_t(taken);
}

// One adjustment cycle; true when it moved the lines or the middle point.
bool AdjustOnce(const FitPage& p, StaveValues& v) {
    bool changed = false;
    int c0 = Coverage(p, v.TopLine(), v.top);
    const int width = v.right - v.left;
    if (width < kWideStaveInches * p.R) {
        changed |= SearchTop(p, v);
        const int placedBottom = v.bottom;
        LimitTopAndBottom(p, v);
        int cover = Coverage(p, v.TopLine(), v.top);
        if (cover < 80) {
            int w5 = width / 5;
            changed |= SearchMiddle(p, v, cover, v.left + w5, w5, v.right - w5, 4 * p.u, 60);
        }
        changed |= SearchTop(p, v);
        LimitTopAndBottom(p, v);
        changed |= SearchBottom(p, v, placedBottom);
    } else if (c0 < 50) {
        int w6 = width / 6, margin = int(2.0 * width / 6);
        changed |= SearchMiddle(p, v, c0, v.left + margin, w6, v.right - margin, 2 * p.u, 40);
    }
    FitLeftEnd(p, v);
    FitRightEnd(p, v);
    return changed;
}

// The black counts of the columns under the top line, over R/50 rows each
// side, give a first thickness; returns the limit that produced it.
int EstimateThickness(const FitPage& p, StaveValues& v) {
    const Curve curve = v.TopLine();
    const int reach = p.R / 50;
    std::vector<int> counts;
    for (int x = v.left; x < v.right; x += kThicknessStep) {
        int y = v.top + curve.At(x);
        if (y - reach < 0 || y + reach >= p.Hi() - 1 || x < 0 || x >= p.Wi() - 1) continue;
        counts.push_back(BlackCount(p, x, y - reach, y + reach - 1));
    }
    const int counted = int(counts.size());
    int limit = -1, hits = 0, sum = 0;
    for (int l = std::max(p.R / 100, 2); l <= p.R / 30; l++) {
        hits = sum = 0;
        for (int n : counts)
            if (n > l / 2 && n <= l) {
                hits++;
                sum += n;
            }
        if (hits >= 2 * counted / 3) {
            limit = l;
            break;
        }
    }
    if (limit < 0) {
        int even = 3 * p.R / 100;
        if (even & 1) even++;
        limit = even < 4 ? 2 : std::min(even / 2, 31);
        hits = sum = 0;
        for (int n : counts)
            if (n > 0 && n <= limit) {
                hits++;
                sum += n;
            }
    }
    int estimate = 1;
    if (hits > 0) {
        int twice = 2 * sum / hits;
        estimate = twice % 2 == 0 ? twice / 2 : (twice + 1) / 2;
    }
    v.lineThickness = int16_t(std::max(estimate, 1));
    return limit;
}

void DetectLineCount(const FitPage& p, StaveValues& v) {
    const int h = v.bottom - v.top;
    if (h < std::max(p.R / 40, 10)) {
        v.lineCount = 1;
        return;
    }
    const Curve curve = v.TopLine();
    auto lineScore = [&](int y) {
        int best = 0;
        for (int b = y - p.u; b <= y + p.u; b++) best = std::max(best, Coverage(p, curve, b));
        return best;
    };
    auto base = [&](int i, int lines) { return v.top + int(i * h / double(lines - 1)); };
    int bestLines = 5, bestScore = 0;
    for (int lines = h > p.R / 4 ? 3 : 2; lines <= 3; lines++) {
        int lowest = 100;
        for (int i = 0; i < lines; i++) lowest = std::min(lowest, lineScore(base(i, lines)));
        int score = lowest * (lines == 2 ? 70 : 85) / 100;
        if (score > bestScore) {
            bestScore = score;
            bestLines = lines;
        }
    }
    for (int lines = 4; lines <= 6; lines++) {
        int sum = 0;
        for (int i = 1; i <= lines - 2; i++) sum += lineScore(base(i, lines));
        int score = sum / (lines - 2);
        if (score > bestScore) {
            bestScore = score;
            bestLines = lines;
        }
    }
    v.lineCount = int16_t(bestLines);
}

// Offset of line n at page x below the top, from the recomputed profile
// while a page is current, else from even spacing.
int LineOffset(StavePage& page, const StaveValues& v, int index, int n, int x) {
    if (StavePageCurrent() && page.profiles) {
        StaveLineProfile& profile = page.profiles[index];
        if (!profile.profileValid) CalculateStavePositions(v.Record(), index, page, false);
        double w = (v.right - v.left) / double(kProfileSamples);
        int j = w > 0 ? int((x - v.left) / w) : 0;
        j = std::clamp(j, 0, kProfileSamples - 1);
        return profile.samples[std::clamp(n, 0, kProfileLines - 1)][j];
    }
    if (n == 0 || v.lineCount < 2) return 0;
    return int(n * (v.bottom - v.top) / double(v.lineCount - 1));
}

// The thickness most often measured along the lines, the largest over the
// stave's three thirds; 0 when no column qualifies anywhere.
int ThicknessFromProfile(const FitPage& p, StavePage& page, const StaveValues& v, int index, int limit) {
    if (v.lineCount > 1) limit = std::min(limit, (v.bottom - v.top) / (v.lineCount - 1) * 2 / 5);
    const int t = v.lineThickness;
    const int width = v.right - v.left;
    int result = 0;
    for (int k = 0; k < 3; k++) {
        int bins[kHistogramBins] = {};
        int from = v.left + int(k * width / 3.0), to = v.left + int((k + 1) * width / 3.0);
        for (int n = 0; n < v.lineCount; n++)
            for (int x = from; x < to; x += kThicknessStep) {
                int y = v.top + LineOffset(page, v, index, n, x);
                if (y < 0 || y >= p.Hi() - 1 || x < 0 || x >= p.Wi() - 1) continue;
                int y0 = y - t - t / 2, y1 = y + t / 2 + t;
                if (y0 < 1) y0 = 0;
                if (y1 >= p.Hi()) y1 = p.Hi() - 1;
                int c = BlackCount(p, x, y0, y1);
                if (c > 0 && c <= limit && c < kHistogramBins) bins[c]++;
            }
        int mode = 0;
        for (int c = 1; c < kHistogramBins; c++)
            if (bins[c] > bins[mode]) mode = c;
        result = std::max(result, bins[mode] > 0 ? mode : 0);
    }
    return result;
}

}  // namespace

int CurveYAtX(int left, int right, int curveMidX, int yLeft, int yMid, int yRight, int x) {
    int g = int(0.5 * left + 0.5 * curveMidX);
    if (g <= left) g = left + 1;
    int hx = int(0.5 * right + 0.5 * curveMidX);
    if (hx >= right) hx = right - 1;
    const int e = yMid - int((yMid - (yLeft + yRight) / 2) * -0.333333);
    int a = yMid == yLeft ? (right - left) / 2 : std::abs((curveMidX - left) / (yMid - yLeft));
    int b = yRight == yMid ? (right - left) / 2 : std::abs((right - curveMidX) / (yRight - yMid));
    int k = std::max(std::min(a, b), 16) >> 2;
    int n = (right - left) / k;
    if (n <= 0) return 1;  // also a reversed stave: no step walks it
    const double dt = 1.0 / n;
    if (dt > 1.01) return 1;
    int y = yLeft;
    for (double t = dt; t <= 1.01; t += dt) {
        double w = 1 - t;
        double b0 = w * w * w, b1 = 3 * t * w * w, b2 = 3 * t * t * w, b3 = t * t * t;
        int16_t xt = int16_t(int(b0 * left + b1 * g + b2 * hx + b3 * right));
        y = int16_t(int(b0 * yLeft + b1 * e + b2 * e + b3 * yRight));
        if (xt >= x) break;
    }
    return y - yLeft + 1;
}

void FitStaveToImage(int16_t& left, int16_t& right, int16_t& top, int16_t& bottom, int16_t& curveMidX,
                     int16_t& curveMidY, int16_t& curveRightY, int16_t& lineCount, int16_t& lineThickness,
                     int16_t& slope, int16_t& kind, int index, bool detectLines, StavePage& page) {
    if (right - left < kMinFitWidth || !page.image.bits || page.image.width <= 0 || page.image.height <= 0)
        return;
    int r = page.record && page.record->resolution > 0 ? page.record->resolution : kUnknownResolution;
    const FitPage p{page.image, r, std::max(r / 200, 1)};
    StaveValues v{left,        right,     top,           bottom, curveMidX, curveMidY,
                  curveRightY, lineCount, lineThickness, slope,  kind};

    if (v.lineCount == 4) LookForFifthLine(p, v);
    if (AdjustOnce(p, v)) AdjustOnce(p, v);
    const int limit = EstimateThickness(p, v);
    // The ends may have crossed on a page with no stave under them.
    v.slope = int16_t(v.right > v.left ? (v.curveRightY - v.top) * 4096 / (v.right - v.left) : 0);
    if (detectLines) DetectLineCount(p, v);

    v.kind = int16_t(v.lineCount == 4 || v.lineCount == 6 ? kStaveTablature
                     : v.lineCount <= 3                   ? kStaveSpacingFromOthers
                                                          : kStaveNormal);
    CalculateStavePositions(v.Record(), index, page, false);
    const int off0Left = LineOffset(page, v, index, 0, v.left + r / 2);
    const int offBottom = LineOffset(page, v, index, v.lineCount - 1, v.left + r / 2);
    const int offMid = LineOffset(page, v, index, 0, v.curveMidX);
    const int offRight = LineOffset(page, v, index, 0, v.right - r / 2);
    v.bottom = int16_t(v.top + offBottom);
    v.curveMidY = int16_t(v.top + offMid);
    v.curveRightY = int16_t(v.top + offRight);
    v.top = int16_t(v.top + off0Left);
    CalculateStavePositions(v.Record(), index, page, false);
    v.lineThickness = int16_t(ThicknessFromProfile(p, page, v, index, limit));
}
