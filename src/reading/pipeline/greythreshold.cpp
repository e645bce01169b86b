// greythreshold.cpp: the threshold map and the grey to black-and-white
// conversion. Statistics sample every second pixel of every second row.
#include "reading/pipeline/greythreshold.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

const int kMinCellWidth = 16;       // pixels, while more than kMinCellCount cells remain
const int kMinCellHeight = 32;      // pixels
const int kMinCellCount = 32;       // cells along a side the grid never drops below
const int kCellCountStep = 8;       // cells taken off at a time
const int kEdgeOffset = 3;          // pixels between an edge pair's centre and neighbour
const int kEdgeDivisorFirst = 6;    // an edge is at least max(a, b) / divisor deep
const int kEdgeDivisorSecond = 8;   // second, gentler pass
const int kMinEdges = 4;            // fewer edges than this leave a cell white
const int kEdgesPerPairShare = 60;  // ... or than one in this many pairs
const int kThinLineReach = 8;       // rows or columns to each side of a line point
const int kThinLineMinMargin = 24;  // grey steps a line lies below both sides
const int kThinLineMinPoints = 4;
const int kThinLineMaxCell = 1024;  // larger cells skip the thin-line test
const double kDarkQuantile = 0.4;   // no more of a cell than this may turn black
const int kSmoothReach = 3;         // cells to each side in the smoothing
const int kPdfFlatMinThreshold = 192;
const double kPdfWhiteShare = 0.8;
// The orientation measure takes segments of width x 10 / 210 pixels (a tenth
// of an A4 width at any scale).
const int kSegmentPerMille = 10, kSegmentDivisor = 210;

inline int P(const GreyImageView& v, int32_t x, int32_t y) { return v.pixels[int64_t(y) * v.stride + x]; }

int CellColumn(const ThresholdMap& m, const GreyImageView& v, int32_t x) {
    return int(int64_t(m.columns) * x / v.width);
}
int CellRow(const ThresholdMap& m, const GreyImageView& v, int32_t y) {
    return int(int64_t(m.rows) * y / v.height);
}

void StretchContrast(GreyImageView* view) {
    int lo = 255, hi = 0;
    for (int32_t y = 0; y < view->height; y += 2)
        for (int32_t x = 0; x < view->width; x += 2) {
            int p = P(*view, x, y);
            lo = std::min(lo, p);
            hi = std::max(hi, p);
        }
    if (lo >= hi || (lo == 0 && hi == 255)) return;
    const double factor = 255.0 / (hi - lo);
    for (int32_t y = 0; y < view->height; y++) {
        uint8_t* row = view->pixels + int64_t(y) * view->stride;
        for (int32_t x = 0; x < view->width; x++)
            row[x] = uint8_t(std::trunc(std::min(255.0, std::max(0.0, factor * (row[x] - lo) + 0.5))));
    }
}

void Invert(GreyImageView* view) {
    for (int32_t y = 0; y < view->height; y++) {
        uint8_t* row = view->pixels + int64_t(y) * view->stride;
        for (int32_t x = 0; x < view->width; x++) row[x] = uint8_t(255 - row[x]);
    }
}

// Sum over segments of L pixels along columns (alongColumns) or rows of how
// far the darkest sample lies below the local threshold; a sample is the
// minimum of three neighbours across the segment. Ink lines across the
// segments give large values.
//
// Every pixel of a segment is sampled. Printed stave lines are one or two
// pixels thick and a staff space is close to a multiple of any coarser step,
// so a sparser walk misses all five lines of a stave alike, and an upright
// clean page then measures as one on its side. Solid black weighs most: were
// a segment valued by its lightest dark sample, crisp black ink would count
// for nothing and only the grey rims of lines would decide.
int64_t OrientationMeasure(const GreyImageView& v, const ThresholdMap& m, bool alongColumns, int32_t L) {
    const int32_t across = alongColumns ? v.width : v.height;
    const int32_t along = alongColumns ? v.height : v.width;
    int64_t total = 0;
    for (int32_t c = 1; c < across - 1; c += 2)
        for (int32_t u = 0; u < along - L; u += L) {
            int T = alongColumns ? ThresholdAt(m, v, c, u) : ThresholdAt(m, v, u, c);
            int best = 0;
            for (int32_t s = u; s < u + L; s++) {
                int a, b, d;
                if (alongColumns) {
                    a = P(v, c - 1, s), b = P(v, c, s), d = P(v, c + 1, s);
                } else {
                    a = P(v, s, c - 1), b = P(v, s, c), d = P(v, s, c + 1);
                }
                int mm = std::min({a, b, d});
                if (mm < T) best = std::max(best, T - mm);
            }
            total += best;
        }
    return total;
}

struct Pair {
    uint8_t a, b;
};

// The threshold of one cell from its edges, thin lines and grey quantile.
int CellThreshold(const GreyImageView& v, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int minContrast,
                  bool thinLines, std::vector<Pair>& pairs, size_t capacity) {
    pairs.clear();
    const int32_t xEnd = std::min(x1, v.width - 4), yEnd = std::min(y1, v.height - 4);
    auto add = [&](int a, int b) {
        if (pairs.size() < capacity) pairs.push_back({uint8_t(a), uint8_t(b)});
    };
    for (int32_t xs = x0; xs <= x0 + 2; xs += 2)
        for (int32_t ys = y0; ys <= y0 + 2; ys += 2)
            for (int32_t y = ys; y < yEnd; y += 4) {
                if (y < 3) continue;
                for (int32_t x = xs; x < xEnd; x += 4) {
                    if (x < 3) continue;
                    int V = (P(v, x, y) + P(v, x, y + 1)) / 2;
                    add(V, (P(v, x - 3, y) + P(v, x - 3, y + 1)) / 2);
                    add(V, (P(v, x + 3, y) + P(v, x + 3, y + 1)) / 2);
                    int H = (P(v, x, y) + P(v, x + 1, y)) / 2;
                    add(H, (P(v, x, y - 3) + P(v, x + 1, y - 3)) / 2);
                    add(H, (P(v, x, y + 3) + P(v, x + 1, y + 3)) / 2);
                }
            }
    const int n = int(pairs.size());
    int lowest = 255;
    for (const Pair& p : pairs) lowest = std::min({lowest, int(p.a), int(p.b)});
    int edges = 0, dark = 0;
    auto edgePass = [&](int divisor) {
        dark = 0;
        for (const Pair& p : pairs) {
            int a = p.a, b = p.b;
            if (a <= lowest || b <= lowest) continue;
            if (std::abs(a - b) >= std::max(minContrast, std::max(a, b) / divisor)) {
                edges++;
                dark = std::max(dark, std::min(a, b));
            }
        }
    };
    edgePass(kEdgeDivisorFirst);
    if (edges < n / 4) edgePass(kEdgeDivisorSecond);
    if (std::max(double(kMinEdges), double(n) / kEdgesPerPairShare + 0.5) > edges) return 0;
    int T = dark;

    if (thinLines && x1 - x0 < kThinLineMaxCell && y1 - y0 < kThinLineMaxCell) {
        int points = 0, lineGrey = 0;
        int profile[kThinLineMaxCell + 2 * kThinLineReach];
        // profile[i] is the strip's mean at offset i - reach from the cell start.
        auto test = [&](int32_t length) {
            for (int32_t i = 0; i < length; i++) {
                const int* q = profile + kThinLineReach + i;
                int val = q[0];
                if (q[-1] > val || q[1] > val) continue;
                int margin =
                    std::max(kThinLineMinMargin, std::max({val, q[-kThinLineReach], q[kThinLineReach]}) / 8);
                if (val + margin < q[-kThinLineReach] && val + margin < q[kThinLineReach]) {
                    points++;
                    lineGrey = std::max(lineGrey, val);
                }
            }
        };
        for (int32_t k = 0; k < (x1 - x0) / 2; k++) {
            int32_t c0 = x0 + 2 * k;
            for (int32_t i = -kThinLineReach; i < (y1 - y0) + kThinLineReach; i++) {
                int32_t y = y0 + i;
                int sum = 0, count = 0;
                if (y >= 0 && y < v.height)
                    for (int32_t c = c0; c < c0 + 2 && c < v.width; c++) sum += P(v, c, y), count++;
                profile[i + kThinLineReach] = count ? sum / count : 255;
            }
            test(y1 - y0);
        }
        for (int32_t k = 0; k < (y1 - y0) / 2; k++) {
            int32_t r0 = y0 + 2 * k;
            for (int32_t i = -kThinLineReach; i < (x1 - x0) + kThinLineReach; i++) {
                int32_t x = x0 + i;
                int sum = 0, count = 0;
                if (x >= 0 && x < v.width)
                    for (int32_t r = r0; r < r0 + 2 && r < v.height; r++) sum += P(v, x, r), count++;
                profile[i + kThinLineReach] = count ? sum / count : 255;
            }
            test(x1 - x0);
        }
        if (points >= kThinLineMinPoints) T = std::max(T, lineGrey);
    }

    int histogram[256] = {};
    int total = 0;
    for (int32_t y = y0; y < y1; y += 2)
        for (int32_t x = x0; x < x1; x += 2) histogram[P(v, x, y)]++, total++;
    if (total > 0) {
        double sum = 0;
        for (int level = 0; level <= T && level < 256; level++) {
            sum += double(histogram[level]) / total;
            if (sum > kDarkQuantile) {
                T = std::min(T, std::max(0, level - 1));
                break;
            }
        }
    }
    return T;
}

void SmoothMap(ThresholdMap* map) {
    ThresholdMap copy = *map;
    int values[(2 * kSmoothReach + 1) * (2 * kSmoothReach + 1)];
    for (int c = 0; c < map->columns; c++)
        for (int r = 0; r < map->rows; r++) {
            int n = 0;
            for (int cc = std::max(0, c - kSmoothReach); cc <= std::min(map->columns - 1, c + kSmoothReach);
                 cc++)
                for (int rr = std::max(0, r - kSmoothReach); rr <= std::min(map->rows - 1, r + kSmoothReach);
                     rr++)
                    if (int t = copy.cells[cc * kThresholdGridMax + rr]) values[n++] = t;
            if (n == 0) continue;
            std::sort(values, values + n);
            int lo = int(n * 0.33333 + 0.5), hi = std::min(int(n * 0.66667 + 0.5), n - 1);
            double sum = 0;
            for (int i = lo; i <= hi; i++) sum += values[i];
            map->cells[c * kThresholdGridMax + r] = uint8_t(std::trunc(sum / (hi - lo + 1) + 0.5));
        }
}

}  // namespace

int ThresholdAt(const ThresholdMap& map, const GreyImageView& view, int32_t x, int32_t y) {
    return map.cells[CellColumn(map, view, x) * kThresholdGridMax + CellRow(map, view, y)];
}

void BuildThresholdMap(const GreyImageView& v, ThresholdMap* map, bool thinLines) {
    if (v.width < 1 || v.height < 1) return;
    int64_t counts[256] = {};
    for (int32_t y = 0; y < v.height; y += 2)
        for (int32_t x = 0; x < v.width; x += 2) counts[P(v, x, y)]++;
    const int64_t N = int64_t(v.width / 2) * (v.height / 2);
    int white = 0;
    int64_t running = 0;
    for (int level = 255; level >= 1; level--) {
        running += counts[level];
        if (running >= N / 1000) {
            white = level;
            break;
        }
    }
    const int minContrast = std::clamp(64 - (255 - white) / 2, 16, 32);

    if (v.height >= v.width) {
        map->rows = kThresholdGridMax;
        map->columns = int(std::trunc(double(kThresholdGridMax) * v.width / v.height + 0.5));
    } else {
        map->columns = kThresholdGridMax;
        map->rows = int(std::trunc(double(kThresholdGridMax) * v.height / v.width + 0.5));
    }
    map->columns = std::max(1, map->columns);
    map->rows = std::max(1, map->rows);
    while (v.width / map->columns < kMinCellWidth && map->columns > kMinCellCount)
        map->columns -= kCellCountStep;
    while (v.height / map->rows < kMinCellHeight && map->rows > kMinCellCount) map->rows -= kCellCountStep;

    const size_t capacity = size_t(v.width / map->columns) * size_t(v.height / map->rows);
    std::vector<Pair> pairs;
    try {
        pairs.reserve(capacity);
    } catch (const std::bad_alloc&) {
        return;  // the map stays as it was
    }
    for (int c = 0; c < map->columns; c++) {
        int32_t x0 = int32_t(int64_t(v.width) * c / map->columns);
        int32_t x1 = int32_t(int64_t(v.width) * (c + 1) / map->columns);
        for (int r = 0; r < map->rows; r++) {
            int32_t y0 = int32_t(int64_t(v.height) * r / map->rows);
            int32_t y1 = int32_t(int64_t(v.height) * (r + 1) / map->rows);
            map->cells[c * kThresholdGridMax + r] =
                uint8_t(CellThreshold(v, x0, x1, y0, y1, minContrast, thinLines, pairs, capacity));
        }
    }
    SmoothMap(map);
}

int NormaliseGreyPage(GreyImageView* view, ThresholdMap* map, std::vector<uint8_t>* turned) {
    GreyImageView& v = *view;
    StretchContrast(view);
    BuildThresholdMap(v, map, false);
    PrepSetProgress(20);

    int result = 0;
    int64_t dark = 0;
    for (int32_t y = v.height / 4; y < 3 * v.height / 4; y++)
        for (int32_t x = v.width / 4; x < 3 * v.width / 4; x++)
            if (P(v, x, y) < ThresholdAt(*map, v, x, y)) dark++;
    if (dark >= int64_t(v.width) * v.height / 8) {
        Invert(view);
        BuildThresholdMap(v, map, false);
        result |= kGreyPageInverted;
    }
    PrepSetProgress(40);

    const int32_t L = v.width * kSegmentPerMille / kSegmentDivisor;
    if (L < 1) return result;
    int64_t columnMeasure = OrientationMeasure(v, *map, true, L);
    PrepSetProgress(45);
    int64_t rowMeasure = OrientationMeasure(v, *map, false, L);
    PrepSetProgress(50);
    if (columnMeasure >= rowMeasure) return result;

    // A quarter turn clockwise; the columns added to reach a multiple of 4 are
    // paper, so they stay white when thresholded.
    const int32_t newWidth = (v.height + 3) / 4 * 4, newHeight = v.width;
    try {
        turned->assign(size_t(newWidth) * size_t(newHeight), 255);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int32_t x = 0; x < newHeight; x++) {
        uint8_t* row = turned->data() + size_t(x) * newWidth;
        for (int32_t i = 0; i < v.height; i++) row[i] = uint8_t(P(v, x, v.height - 1 - i));
    }
    v.width = newWidth;
    v.height = newHeight;
    v.stride = newWidth;
    v.size = newWidth * newHeight;
    v.pixels = turned->data();
    BuildThresholdMap(v, map, false);
    return result | kGreyPageTurned;
}

void ConvertGreyToBitmap(const GreyImageView& v, const BitPlane& out, ThresholdMap* map, bool pdfPage) {
    bool flat = false;
    if (pdfPage) {
        int64_t whites = 0;
        int darkest = 255;
        for (int32_t y = 0; y < v.height; y += 2)
            for (int32_t x = 0; x < v.width; x += 2) {
                int p = P(v, x, y);
                if (p == 255)
                    whites++;
                else
                    darkest = std::min(darkest, p);
            }
        const int64_t N = int64_t(v.width / 2) * (v.height / 2);
        if (N != 0 && double(whites) / double(N) >= kPdfWhiteShare) {
            flat = true;
            const uint8_t t = uint8_t(std::max(kPdfFlatMinThreshold, 255 - (255 - darkest) / 2));
            for (int c = 0; c < map->columns; c++)
                for (int r = 0; r < map->rows; r++) map->cells[c * kThresholdGridMax + r] = t;
        }
    }
    if (!flat) BuildThresholdMap(v, map, true);
    PrepSetProgress(80);
    for (int32_t y = 0; y < v.height; y++) {
        uint8_t* dst = out.Row(y);
        const uint8_t* src = v.pixels + int64_t(y) * v.stride;
        const int cellRow = CellRow(*map, v, y);
        for (int32_t x = 0; x < v.width; x += 8) {
            const int T = map->cells[CellColumn(*map, v, x) * kThresholdGridMax + cellRow];
            uint8_t byte = 0;
            for (int k = 0; k < 8 && x + k < v.width; k++)
                if (src[x + k] < T) byte |= uint8_t(1u << k);
            dst[x >> 3] = byte;
        }
        for (int32_t b = (v.width + 7) / 8; b < out.rowBytes; b++) dst[b] = 0;
    }
    PrepSetProgress(90);
}
