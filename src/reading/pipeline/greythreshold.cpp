// greythreshold.cpp: the threshold map and the grey to black-and-white
// conversion. Statistics sample every second pixel of every second row.
#include "reading/pipeline/greythreshold.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "reading/pipeline/pagelevel.h"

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
// A page is on its side only when its long dark runs go down the columns
// several times more than along the rows: stave lines are long runs, and a
// page of music has many more of them than bar lines, stems and text give the
// other way. White space gives none either way, so it never turns a page.
const int kRunSampleStep = 4;   // every 4th row or column
const int kMinRunPerInch = 4;   // a long run is at least a quarter of an inch
const int kOnSideRunRatio = 3;  // column runs at least this many times the row runs
// A pixel standing further than this outside the grey range of its eight
// neighbours is a speck of noise (dust, salt and pepper), not ink: no stroke,
// however thin, is a single pixel apart from everything around it.
const int kSpeckMargin = 48;

// Stave lines are drawn about a tenth of their pitch thick, an eighth at
// most; a dark copy or a heavy scan spreads every stroke by a pixel or more
// on each side, which fills the gaps between beams, merges dots with stems
// and closes the white inside note heads. Lines measured at least this share
// of their pitch (percent), and thick enough to lose two pixels, mark a page
// whose strokes are thinned by a pixel on every side before it is read.
const int kThickLinePercent = 16;
const int kMinThinnedLine = 3;    // pixels: thinner lines would vanish
const int kStrokeRunLimit = 64;   // longer runs are not stave lines or gaps
const int kStrokeSampleStep = 4;  // every 4th column is measured
const int kMinLineRuns = 200;     // fewer runs of the line thickness: no staves to go by
// A page engraved with small staves can have lines as heavy for their pitch
// as a dark copy's, but its other strokes (stems, beams' ends, flags, the
// curves of clefs and heads) still leave many runs of 1 and 2 pixels. A copy
// that spread every stroke by a pixel on each side leaves none: every
// stroke is then at least 3 pixels across. At most this share of such thin
// runs (percent of the runs of the lines' thickness) marks a spread copy.
const int kMaxThinRunPercent = 2;
// A blurred page's lines also come out thick, but only because their soft
// edges fall under the threshold; thinning those loses the lines themselves.
// Thick strokes are thinned only when their edge pixels are nearly as dark
// as their cores (percent of the core's depth below paper).
const int kMaxEdgeSoftnessPercent = 25;
// A blurred page's threshold falls in the soft rim round every stroke, so
// its lines come out twice as thick as drawn; so does a page resampled on
// its way, a skewed scan levelled in grey or a page photographed bowed,
// whose lines come out a pixel thicker than drawn. Pixels lighter than
// halfway between the lines' cores and the paper are rim, not ink; only a
// page whose lines measure soft-edged is trimmed, so sharp pages stay as
// they were converted.
const int kTrimSampleStep = 2;  // every other pixel of every other row gives the paper's grey
// Lines measured at 3 pixels carry a rim only when their edges are as soft
// as resampling leaves them (a page rotated, bowed or scaled in grey keeps
// its cores dark). Softer edges are a line drawn a pixel thin and spread by a
// heavy blur: trimmed back to its faint core it breaks wherever the line
// falls between two rows. Edges barely soft cost more notes trimmed than
// kept on the tuning pages, except on a copy scanned at half the reading
// resolution or less: lines drawn thinner than 2 pixels come out of its
// resampling 3 thick and only 27 % soft, its sharps and naturals run
// together (two sharps of a key change read as a double flat, a clef's
// curls closed) and trimmed by the ink beside each rim pixel they come
// out as drawn; a noisy,
// blurred page whose 3-pixel lines measured 29 % soft read its swollen clefs
// and sharps wrong untrimmed (0.21 of its notes, 0.84 trimmed). Lines of 4
// pixels or more, as thick for their pitch as ThinThickStrokes takes them,
// are trimmed whenever their edges are soft.
const int kMinTrimmedLine = 3;
const int kMinSpreadTrimmedLine = 4;
const int kRimReach = 2;         // pixels to the nearby ink a faint-lined page's rim is measured from
const int kMinRimGrey = 128;     // half grey: darker pixels of a faint-lined page stay ink
const int kFaintLineCore = 110;  // lines' cores this light were drawn a pixel thin and blurred
const int kMinResampledSoftnessPercent = 28;  // edges softer than this, and
const int kMinUpsampledSoftnessPercent = 20;  // (a copy brought up from half resolution or less)
const int kMaxResampledSoftnessPercent = 60;  // no softer than this, mark a resampled page

// A light copy (a pale photocopy, a worn print) loses a pixel off its
// strokes: stave lines drawn 2 pixels thick come out 1 thick and stems,
// bar lines and the upright strokes of clefs and digits a pixel wide, which
// the detectors break up (bars and notes lost). Engravers draw stems and bar
// lines 2 pixels wide or more at 300 dpi; on their pages at most 4 % of the
// short upright runs (1 to 3 pixels along a row) are a pixel wide, on a
// worn copy 9 % or more. A page is taken as worn, and thickened by a pixel,
// only when its lines measure a pixel and its edges are hard: a skewed,
// bowed or blurred page's soft rims leave ragged one-pixel runs too, and
// more than kMaxSoftInkPercent of its inked pixels lie in mid grey (a
// worn copy 6-15 %, a skewed or bowed one 17 % and more).
const int kMinHairlinePercent = 7;
const int kInkGrey = 200;       // darker: a pixel of a stroke or its rim
const int kSoftGreyLow = 64;    // from here ...
const int kSoftGreyHigh = 192;  // ... to here: a soft rim's mid grey
const int kMaxSoftInkPercent = 16;

// The engine's detectors and the cleaning sizes are set for pages of 300 dpi
// and more: at 150 dpi a stave space is 8 to 10 pixels, note heads merge with
// the lines and dots with the heads once the page is made black and white. A
// grey page of lower resolution is resampled to this one before anything
// else (Lanczos, three lobes: the grey the scanner saw between its samples).
const int kReadingResolution = 300;
const int kLanczosLobes = 3;

inline int P(const GreyImageView& v, int32_t x, int32_t y) { return v.pixels[int64_t(y) * v.stride + x]; }

int CellColumn(const ThresholdMap& m, const GreyImageView& v, int32_t x) {
    return int(int64_t(m.columns) * x / v.width);
}
int CellRow(const ThresholdMap& m, const GreyImageView& v, int32_t y) {
    return int(int64_t(m.rows) * y / v.height);
}

// The map spread out along the rows: for each cell row, every pixel column's
// threshold. A pass over many pixels looks its thresholds up here instead of
// dividing twice a pixel to find the cell.
class ThresholdRows {
public:
    ThresholdRows(const ThresholdMap& m, const GreyImageView& v)
        : width_(size_t(v.width)), cellRow_(size_t(v.height)), thresholds_(size_t(m.rows) * width_) {
        for (int32_t y = 0; y < v.height; y++) cellRow_[size_t(y)] = CellRow(m, v, y);
        for (int32_t x = 0; x < v.width; x++) {
            const uint8_t* column = m.cells + CellColumn(m, v, x) * kThresholdGridMax;
            for (int r = 0; r < m.rows; r++) thresholds_[size_t(r) * width_ + size_t(x)] = column[r];
        }
    }
    // The thresholds of row y's pixels, by x.
    const uint8_t* Row(int32_t y) const { return thresholds_.data() + size_t(cellRow_[size_t(y)]) * width_; }

private:
    size_t width_;
    std::vector<int> cellRow_;
    std::vector<uint8_t> thresholds_;
};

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
    // A pixel's new grey depends on its old one only: one table of the 256.
    uint8_t stretched[256];
    for (int p = 0; p < 256; p++)
        stretched[p] = uint8_t(std::trunc(std::min(255.0, std::max(0.0, factor * (p - lo) + 0.5))));
    for (int32_t y = 0; y < view->height; y++) {
        uint8_t* row = view->pixels + int64_t(y) * view->stride;
        for (int32_t x = 0; x < view->width; x++) row[x] = stretched[row[x]];
    }
}

// Clips every pixel lying more than kSpeckMargin outside the range of its
// eight neighbours to that range. A speck would otherwise pass for a sharp
// edge in its cell's threshold and for a dot of ink in the 1-bit page; a pixel
// of a line keeps at least two neighbours as dark as itself and is left alone.
void RemoveGreySpecks(GreyImageView* view) {
    const GreyImageView& v = *view;
    if (v.width < 3 || v.height < 3) return;
    const size_t w = size_t(v.width);
    std::vector<uint8_t> above(w), here(w), lowest(w), highest(w);
    std::copy_n(v.pixels, v.width, here.begin());
    for (int32_t y = 1; y + 1 < v.height; y++) {
        above.swap(here);  // row y - 1 as it was before this pass
        uint8_t* row = v.pixels + int64_t(y) * v.stride;
        std::copy_n(row, v.width, here.begin());
        const uint8_t* below = row + v.stride;
        // The range of the pixels above and below each column first, which
        // three neighbouring pixels share; every pixel is then written, as it
        // was or clipped, so that the loop runs on whole vectors of pixels.
        for (size_t x = 0; x < w; x++) {
            lowest[x] = std::min(above[x], below[x]);
            highest[x] = std::max(above[x], below[x]);
        }
        for (size_t x = 1; x + 1 < w; x++) {
            const uint8_t beside = std::min(here[x - 1], here[x + 1]),
                          besideHigh = std::max(here[x - 1], here[x + 1]);
            const uint8_t lo = std::min(std::min(std::min(lowest[x - 1], lowest[x]), lowest[x + 1]), beside);
            const uint8_t hi =
                std::max(std::max(std::max(highest[x - 1], highest[x]), highest[x + 1]), besideHigh);
            const uint8_t p = here[x];
            row[x] = p + kSpeckMargin < lo ? lo : p > hi + kSpeckMargin ? hi : p;
        }
    }
}

void Invert(GreyImageView* view) {
    for (int32_t y = 0; y < view->height; y++) {
        uint8_t* row = view->pixels + int64_t(y) * view->stride;
        for (int32_t x = 0; x < view->width; x++) row[x] = uint8_t(255 - row[x]);
    }
}

// Long dark runs along the rows (alongRows) or the columns of every 4th row
// or column: the sum of the squared lengths of the runs of at least minRun
// pixels, so that stave lines across the page outweigh the many short stems,
// bar lines and clefs that run the other way. A position is dark
// when it or one of its two neighbours across the run is below its cell's
// threshold, so a line skewed by a degree or two or bowed on a curved page
// still runs long. Stave lines give long runs along the way the music runs;
// stems, bar lines, text and white space give few or none.
int64_t LongDarkRuns(const GreyImageView& v, const ThresholdRows& thresholds, bool alongRows,
                     int32_t minRun) {
    auto dark = [&](int32_t x, int32_t y) { return P(v, x, y) < thresholds.Row(y)[x]; };
    int64_t total = 0;
    auto endRun = [&](int32_t& run) {
        if (run >= minRun) total += int64_t(run) * run;
        run = 0;
    };
    if (alongRows) {
        for (int32_t c = 1; c + 1 < v.height; c += kRunSampleStep) {
            int32_t run = 0;
            for (int32_t u = 0; u < v.width; u++) {
                if (dark(u, c - 1) || dark(u, c) || dark(u, c + 1))
                    run++;
                else
                    endRun(run);
            }
            endRun(run);
        }
        return total;
    }
    // Down the columns, all sampled columns advance together row by row, so
    // that the page is read in the order it lies in memory.
    std::vector<int32_t> runs(size_t(v.width), 0);
    for (int32_t u = 0; u < v.height; u++)
        for (int32_t c = 1; c + 1 < v.width; c += kRunSampleStep) {
            if (dark(c - 1, u) || dark(c, u) || dark(c + 1, u))
                runs[size_t(c)]++;
            else
                endRun(runs[size_t(c)]);
        }
    for (int32_t c = 1; c + 1 < v.width; c += kRunSampleStep) endRun(runs[size_t(c)]);
    return total;
}

// How deep a pair's step must be to count as an edge, by the lighter member
// of the pair, for the first and the second pass: max(minimum contrast,
// lighter / divisor), worked out once a map rather than once a pair.
struct EdgeDepths {
    uint8_t first[256], second[256];
    int shallowest;  // no pair of a smaller step is an edge of either pass
    explicit EdgeDepths(int minContrast) : shallowest(minContrast) {
        for (int g = 0; g < 256; g++) {
            first[g] = uint8_t(std::max(minContrast, g / kEdgeDivisorFirst));
            second[g] = uint8_t(std::max(minContrast, g / kEdgeDivisorSecond));
        }
    }
};

// A cell's pairs of neighbouring greys, tallied by their darker member as
// they are made: whether a pair is an edge or a hard step depends on how its
// darker member compares with the cell's lowest grey, which is known only
// once every pair is made, and a tally by darker grey answers both for any
// lowest without keeping the pairs. Most pairs lie on paper or inside ink
// and are too shallow for either pass; they only count and lower the lowest.
// Reused from cell to cell; only the greys a cell tallied are cleared after it.
struct EdgeTally {
    int32_t first[256] = {}, second[256] = {};  // pairs deep enough for each pass
    int32_t stepTop[256] = {};                  // the highest threshold a first-pass pair allows
    int lowest = 255;                           // darker member of every pair
    int highest = -1;                           // darker member of the tallied pairs
    size_t pairs = 0;

    void Add(int a, int b, const EdgeDepths& depths) {
        const int lo = std::min(a, b), hi = std::max(a, b), step = hi - lo;
        lowest = std::min(lowest, lo);
        pairs++;
        if (step < depths.shallowest) return;
        highest = std::max(highest, lo);
        second[lo] += step >= depths.second[hi];
        if (step < depths.first[hi]) return;
        first[lo]++;
        stepTop[lo] = std::max(stepTop[lo], hi - depths.first[hi] + 1);
    }
    void Clear() {
        for (int g = lowest; g <= highest; g++) first[g] = second[g] = stepTop[g] = 0;
        lowest = 255;
        highest = -1;
        pairs = 0;
    }
};

// Tallies the cell's pairs: every second pixel of every second row against
// its neighbours three pixels to each side, across and down, the first
// `capacity` pairs in this order only.
void TallyEdgePairs(const GreyImageView& v, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                    const EdgeDepths& depths, size_t capacity, EdgeTally* tally) {
    const int32_t xEnd = std::min(x1, v.width - 4), yEnd = std::min(y1, v.height - 4);
    auto add = [&](int a, int b) {
        if (tally->pairs < capacity) tally->Add(a, b, depths);
    };
    for (int32_t xs = x0; xs <= x0 + 2; xs += 2)
        for (int32_t ys = y0; ys <= y0 + 2; ys += 2)
            for (int32_t y = ys; y < yEnd; y += 4) {
                if (y < 3) continue;
                const uint8_t* row = v.pixels + int64_t(y) * v.stride;
                const uint8_t* below = row + v.stride;
                const uint8_t* up3 = row - 3 * int64_t(v.stride);
                const uint8_t* down3 = row + 3 * int64_t(v.stride);
                for (int32_t x = xs; x < xEnd; x += 4) {
                    if (x < 3) continue;
                    int V = (row[x] + below[x]) / 2;
                    add(V, (row[x - 3] + below[x - 3]) / 2);
                    add(V, (row[x + 3] + below[x + 3]) / 2);
                    int H = (row[x] + row[x + 1]) / 2;
                    add(H, (up3[x] + up3[x + 1]) / 2);
                    add(H, (down3[x] + down3[x + 1]) / 2);
                }
            }
}

const int kTooFewEdges = -1;

// The darkest edge's grey from the tally, kTooFewEdges when the cell has too
// few edges to go by. A pair with both members above the lowest is an edge
// of the first or second pass when deep enough, one with a member at the
// lowest a hard step. Every edge of the first pass is one of the second too.
int EdgeGrey(const EdgeTally& t) {
    const int n = int(t.pairs);
    int edges1 = 0, dark1 = 0, edges2 = 0, dark2 = 0;
    for (int g = t.lowest + 1; g <= t.highest; g++) {
        edges1 += t.first[g];
        edges2 += t.second[g];
        if (t.first[g]) dark1 = g;
        if (t.second[g]) dark2 = g;
    }
    const int steps = n > 0 ? t.first[t.lowest] : 0, stepTop = n > 0 ? t.stepTop[t.lowest] : 0;
    // The second pass, gentler, runs only when the first found too few; its
    // darkest edge replaces the first's.
    int edges = edges1, dark = dark1;
    if (edges < n / 4) {
        edges += edges2;
        dark = dark2;
    }
    const double wanted = std::max(double(kMinEdges), double(n) / kEdgesPerPairShare + 0.5);
    if (wanted > edges) {
        // Ink drawn without soft edges (an engraver's rendering, a photocopy)
        // steps straight from its darkest grey, the cell's lowest, to the
        // paper, so the passes above, which leave the lowest out to pass over
        // specks, find no edge at all and the cell's stave lines would vanish.
        // Such steps count when there are as many as a cell of edges needs;
        // the threshold is then as high as a step of the lightest paper still
        // counts as an edge, near the thresholds that soft-edged neighbours
        // get, so that the smoothing does not thin their strokes.
        if (wanted > edges + steps) return kTooFewEdges;
        dark = std::max(dark, stepTop);
    }
    return dark;
}

const int kNoQuantile = 256;

// The first grey at which the cell's sampled pixels from black up pass the
// dark quantile, kNoQuantile when they never do.
int DarkQuantileGrey(const GreyImageView& v, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    int histogram[256] = {};
    int total = 0;
    for (int32_t y = y0; y < y1; y += 2)
        for (int32_t x = x0; x < x1; x += 2) histogram[P(v, x, y)]++, total++;
    if (total == 0) return kNoQuantile;
    double sum = 0;
    for (int level = 0; level < 256; level++) {
        sum += double(histogram[level]) / total;
        if (sum > kDarkQuantile) return level;
    }
    return kNoQuantile;
}

// What a cell's threshold starts from, the same with thin lines or without:
// its edges' grey (kTooFewEdges for a white cell) and its dark quantile's
// grey. A build with thin lines over the view the map was last measured on
// takes these from the map instead of tallying the cell again.
struct CellMeasure {
    int edgeGrey = kTooFewEdges;
    int quantileGrey = kNoQuantile;
};

CellMeasure MeasureCell(const GreyImageView& v, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                        const EdgeDepths& depths, size_t capacity, EdgeTally* tally) {
    CellMeasure m;
    TallyEdgePairs(v, x0, x1, y0, y1, depths, capacity, tally);
    m.edgeGrey = EdgeGrey(*tally);
    tally->Clear();
    if (m.edgeGrey != kTooFewEdges) m.quantileGrey = DarkQuantileGrey(v, x0, x1, y0, y1);
    return m;
}

// The threshold of one cell from its edges, thin lines and grey quantile.
int CellThreshold(const GreyImageView& v, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                  const CellMeasure& measure, bool thinLines) {
    int T = measure.edgeGrey;
    if (T == kTooFewEdges) return 0;  // a white cell

    if (thinLines && x1 - x0 < kThinLineMaxCell && y1 - y0 < kThinLineMaxCell) {
        int points = 0, lineGrey = 0;
        int profile[kThinLineMaxCell + 2 * kThinLineReach];
        // profile[i] is the strip's mean at offset i - reach from the cell start.
        auto test = [&](int32_t length) {
            for (int32_t i = 0; i < length; i++) {
                const int* q = profile + kThinLineReach + i;
                int val = q[0];
                if (q[-1] > val || q[1] > val) continue;
                // The margin is at least kThinLineMinMargin: most points fail on that alone.
                if (val + kThinLineMinMargin >= q[-kThinLineReach] ||
                    val + kThinLineMinMargin >= q[kThinLineReach])
                    continue;
                int margin =
                    std::max(kThinLineMinMargin, std::max({val, q[-kThinLineReach], q[kThinLineReach]}) / 8);
                if (val + margin < q[-kThinLineReach] && val + margin < q[kThinLineReach]) {
                    points++;
                    lineGrey = std::max(lineGrey, val);
                }
            }
        };
        // A strip starts inside the cell, so it holds its first column (row)
        // and the second only when that is on the page; the mean of two is
        // taken with a shift, as this loop runs over the whole page.
        for (int32_t k = 0; k < (x1 - x0) / 2; k++) {
            const int32_t c0 = x0 + 2 * k;
            const bool pair = c0 + 1 < v.width;
            for (int32_t i = -kThinLineReach; i < (y1 - y0) + kThinLineReach; i++) {
                const int32_t y = y0 + i;
                int mean = 255;
                if (y >= 0 && y < v.height) mean = pair ? (P(v, c0, y) + P(v, c0 + 1, y)) >> 1 : P(v, c0, y);
                profile[i + kThinLineReach] = mean;
            }
            test(y1 - y0);
        }
        for (int32_t k = 0; k < (y1 - y0) / 2; k++) {
            const int32_t r0 = y0 + 2 * k;
            const bool pair = r0 + 1 < v.height;
            for (int32_t i = -kThinLineReach; i < (x1 - x0) + kThinLineReach; i++) {
                const int32_t x = x0 + i;
                int mean = 255;
                if (x >= 0 && x < v.width) mean = pair ? (P(v, x, r0) + P(v, x, r0 + 1)) >> 1 : P(v, x, r0);
                profile[i + kThinLineReach] = mean;
            }
            test(x1 - x0);
        }
        if (points >= kThinLineMinPoints) T = std::max(T, lineGrey);
    }

    // No more than the dark quantile of the cell may turn black.
    if (measure.quantileGrey <= T) T = std::max(0, measure.quantileGrey - 1);
    return T;
}

void SmoothMap(ThresholdMap* map) {
    struct {
        uint8_t cells[kThresholdGridMax * kThresholdGridMax];
    } copy;
    std::copy_n(map->cells, kThresholdGridMax * kThresholdGridMax, copy.cells);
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

// How many of every second pixel of every second row have each grey. Four
// tallies are kept in turn and added up at the end: a page is mostly paper
// of one grey, and a single tally would wait at nearly every pixel for its
// own last increment of the same count.
void CountSampledGreys(const GreyImageView& v, int64_t counts[256]) {
    int64_t parts[4][256] = {};
    for (int32_t y = 0; y < v.height; y += 2) {
        const uint8_t* row = v.pixels + int64_t(y) * v.stride;
        int32_t x = 0;
        for (; x + 6 < v.width; x += 8) {
            parts[0][row[x]]++;
            parts[1][row[x + 2]]++;
            parts[2][row[x + 4]]++;
            parts[3][row[x + 6]]++;
        }
        for (; x < v.width; x += 2) parts[0][row[x]]++;
    }
    for (int g = 0; g < 256; g++) counts[g] = parts[0][g] + parts[1][g] + parts[2][g] + parts[3][g];
}

}  // namespace

int ThresholdAt(const ThresholdMap& map, const GreyImageView& view, int32_t x, int32_t y) {
    return map.cells[CellColumn(map, view, x) * kThresholdGridMax + CellRow(map, view, y)];
}

namespace {

bool MeasuredOn(const ThresholdMap& map, const GreyImageView& v) {
    return map.measured.pixels == v.pixels && map.measured.width == v.width &&
           map.measured.height == v.height && map.measured.stride == v.stride && !map.measured.cells.empty();
}

// reuse: take the cells' measures kept in the map (measured on this view);
// keep: leave this build's measures in the map for the next build.
void BuildMap(const GreyImageView& v, ThresholdMap* map, bool thinLines, bool reuse, bool keep) {
    if (!reuse) map->measured = {};
    if (v.width < 1 || v.height < 1) return;
    int64_t counts[256] = {};
    CountSampledGreys(v, counts);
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
    const EdgeDepths depths(minContrast);
    EdgeTally tally;
    std::vector<ThresholdMap::CellMeasure> measures;
    if (reuse)
        measures.swap(map->measured.cells);
    else
        measures.resize(size_t(map->columns) * size_t(map->rows));
    for (int c = 0; c < map->columns; c++) {
        int32_t x0 = int32_t(int64_t(v.width) * c / map->columns);
        int32_t x1 = int32_t(int64_t(v.width) * (c + 1) / map->columns);
        for (int r = 0; r < map->rows; r++) {
            int32_t y0 = int32_t(int64_t(v.height) * r / map->rows);
            int32_t y1 = int32_t(int64_t(v.height) * (r + 1) / map->rows);
            ThresholdMap::CellMeasure& kept = measures[size_t(c) * size_t(map->rows) + size_t(r)];
            CellMeasure m;
            if (reuse) {
                m.edgeGrey = kept.edgeGrey;
                m.quantileGrey = kept.quantileGrey;
            } else {
                m = MeasureCell(v, x0, x1, y0, y1, depths, capacity, &tally);
                kept = {int16_t(m.edgeGrey), int16_t(m.quantileGrey)};
            }
            map->cells[c * kThresholdGridMax + r] = uint8_t(CellThreshold(v, x0, x1, y0, y1, m, thinLines));
        }
    }
    map->measured = {};
    if (keep) {
        map->measured.cells.swap(measures);
        map->measured.pixels = v.pixels;
        map->measured.width = v.width;
        map->measured.height = v.height;
        map->measured.stride = v.stride;
    }
    SmoothMap(map);
}

}  // namespace

void BuildThresholdMap(const GreyImageView& v, ThresholdMap* map, bool thinLines) {
    BuildMap(v, map, thinLines, false, false);
}

int NormaliseGreyPage(GreyImageView* view, ThresholdMap* map, std::vector<uint8_t>* turned) {
    GreyImageView& v = *view;
    RemoveGreySpecks(view);
    StretchContrast(view);
    BuildMap(v, map, false, false, true);
    PrepSetProgress(20);

    int result = 0;
    int64_t dark = 0;
    {
        const ThresholdRows thresholds(*map, v);
        for (int32_t y = v.height / 4; y < 3 * v.height / 4; y++) {
            const uint8_t* row = v.pixels + int64_t(y) * v.stride;
            const uint8_t* t = thresholds.Row(y);
            for (int32_t x = v.width / 4; x < 3 * v.width / 4; x++) dark += row[x] < t[x];
        }
    }
    if (dark >= int64_t(v.width) * v.height / 8) {
        Invert(view);
        BuildMap(v, map, false, false, true);
        result |= kGreyPageInverted;
    }
    PrepSetProgress(40);

    const int32_t minRun = std::max(8, (v.resolution > 0 ? v.resolution : 300) / kMinRunPerInch);
    const ThresholdRows thresholds(*map, v);
    const int64_t columnRuns = LongDarkRuns(v, thresholds, false, minRun);
    PrepSetProgress(45);
    const int64_t rowRuns = LongDarkRuns(v, thresholds, true, minRun);
    PrepSetProgress(50);
    if (columnRuns == 0 || columnRuns < kOnSideRunRatio * rowRuns) return result;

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
    BuildMap(v, map, false, false, true);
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
    if (flat)
        map->measured = {};
    else
        BuildMap(v, map, true, MeasuredOn(*map, v), false);
    PrepSetProgress(80);
    const ThresholdRows thresholds(*map, v);
    for (int32_t y = 0; y < v.height; y++) {
        uint8_t* dst = out.Row(y);
        const uint8_t* src = v.pixels + int64_t(y) * v.stride;
        const uint8_t* rowThresholds = thresholds.Row(y);
        for (int32_t x = 0; x < v.width; x += 8) {
            const int T = rowThresholds[x];
            uint8_t byte = 0;
            for (int k = 0; k < 8 && x + k < v.width; k++)
                if (src[x + k] < T) byte |= uint8_t(1u << k);
            dst[x >> 3] = byte;
        }
        for (int32_t b = (v.width + 7) / 8; b < out.rowBytes; b++) dst[b] = 0;
    }
    PrepSetProgress(90);
}

double LevelGreyPage(GreyImageView* view, const BitPlane& bits, std::vector<uint8_t>* levelled) {
    const double angle = LevellingAngle(bits, view->resolution > 0 ? view->resolution : 300);
    if (angle == 0) return 0;
    int32_t width = 0, height = 0;
    RotatedPageSize(view->width, view->height, angle, &width, &height);
    try {
        levelled->assign(size_t(width) * size_t(height), 255);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const GreyPlane source{view->pixels, view->width, view->height, view->stride};
    RotateGreyPixels(source, GreyPlane{levelled->data(), width, height, width}, angle);
    view->width = width;
    view->height = height;
    view->stride = width;
    view->size = width * height;
    view->pixels = levelled->data();
    return angle;
}

StrokeMeasure MeasureStrokes(const BitPlane& bits) {
    // The commonest height of the black runs down the columns is the stave
    // lines' thickness, the commonest white run above 2 pixels the gap between
    // two lines (shorter white runs are the insides of letters and heads).
    std::vector<int64_t> black(kStrokeRunLimit, 0), white(kStrokeRunLimit, 0);
    for (int32_t x = 0; x < bits.width; x += kStrokeSampleStep) {
        const int byte = x >> 3, bit = x & 7;
        bool ink = false;
        int32_t start = 0;
        for (int32_t y = 0; y <= bits.height; y++) {
            const bool now = y < bits.height && ((bits.Row(y)[byte] >> bit) & 1);
            if (y < bits.height && now == ink) continue;
            const int32_t run = y - start;
            // White runs touching the page's edge are margins, not gaps.
            if (ink && run < kStrokeRunLimit)
                black[size_t(run)]++;
            else if (!ink && start > 0 && y < bits.height && run < kStrokeRunLimit)
                white[size_t(run)]++;
            ink = now;
            start = y;
        }
    }
    StrokeMeasure m;
    for (int i = 1; i < kStrokeRunLimit; i++)
        if (black[size_t(i)] > black[size_t(m.lineThickness)]) m.lineThickness = i;
    int gap = 0;
    for (int i = 3; i < kStrokeRunLimit; i++)
        if (white[size_t(i)] > white[size_t(gap)]) gap = i;
    if (m.lineThickness == 0 || gap == 0 || black[size_t(m.lineThickness)] < kMinLineRuns)
        return StrokeMeasure{};
    m.linePitch = m.lineThickness + gap;
    m.lineRuns = black[size_t(m.lineThickness)];
    m.thinRuns = black[1] + black[2];
    return m;
}

namespace {

// Stave lines much thicker for their pitch than engravers draw them, thick
// enough to lose a pixel on each side, and no thin strokes anywhere.
bool StrokesSpread(const StrokeMeasure& m) {
    return m.lineThickness >= kMinThinnedLine && m.lineThickness * 100 >= kThickLinePercent * m.linePitch &&
           m.thinRuns * 100 <= m.lineRuns * kMaxThinRunPercent;
}

// How much lighter than their cores the edge pixels of the page's stave-line
// runs (the vertical black runs of the lines' thickness) are, in percent of
// the cores' depth below white: near 0 for hard-edged strokes, high for
// blurred ones.
// Calls visit(x, top, core) for each vertical black run of exactly
// `thickness` rows in the sampled columns (the stave lines' runs), with the
// darkest grey of the run as its core.
template <typename Visit>
void ForEachLineRun(const GreyImageView& v, const BitPlane& bits, int thickness, Visit visit) {
    for (int32_t x = 0; x < bits.width && x < v.width; x += kStrokeSampleStep) {
        const int byte = x >> 3, bit = x & 7;
        int32_t start = -1;
        for (int32_t y = 0; y <= bits.height && y <= v.height; y++) {
            const bool ink = y < bits.height && y < v.height && ((bits.Row(y)[byte] >> bit) & 1);
            if (ink && start < 0) start = y;
            if (ink || start < 0) continue;
            if (y - start == thickness) {
                int core = 255;
                for (int32_t k = start; k < y; k++) core = std::min(core, P(v, x, k));
                visit(x, start, core);
            }
            start = -1;
        }
    }
}

int64_t EdgeSoftnessPercent(const GreyImageView& v, const BitPlane& bits, int thickness) {
    int64_t soft = 0, deep = 0;
    ForEachLineRun(v, bits, thickness, [&](int32_t x, int32_t top, int core) {
        soft += (P(v, x, top) + P(v, x, top + thickness - 1)) / 2 - core;
        deep += 255 - core;
    });
    return deep > 0 ? soft * 100 / deep : 100;
}

}  // namespace

bool TrimBlurredStrokes(const GreyImageView& v, const BitPlane& bits) {
    const StrokeMeasure m = MeasureStrokes(bits);
    if (m.lineThickness < kMinTrimmedLine) return false;
    const int64_t softness = EdgeSoftnessPercent(v, bits, m.lineThickness);
    const bool spreadEdges = v.scannedResolution > 0 && 2 * v.scannedResolution <= kReadingResolution;
    const bool spreadLines =
        m.lineThickness >= kMinSpreadTrimmedLine && m.lineThickness * 100 >= kThickLinePercent * m.linePitch;
    if (spreadLines) {
        if (softness <= kMaxEdgeSoftnessPercent) return false;
    } else if (softness <= (spreadEdges ? kMinUpsampledSoftnessPercent : kMinResampledSoftnessPercent) ||
               softness > kMaxResampledSoftnessPercent) {
        return false;
    }
    // The lines' core: the median of the darkest grey of each run of the
    // lines' thickness.
    std::vector<int64_t> cores(256, 0), greys(256, 0);
    ForEachLineRun(v, bits, m.lineThickness, [&](int32_t, int32_t, int core) { cores[size_t(core)]++; });
    for (int32_t y = 0; y < v.height; y += kTrimSampleStep)
        for (int32_t x = 0; x < v.width; x += kTrimSampleStep) greys[size_t(P(v, x, y))]++;
    auto median = [](const std::vector<int64_t>& counts) {
        int64_t total = 0, seen = 0;
        for (int64_t c : counts) total += c;
        for (int g = 0; g < 256; g++)
            if ((seen += counts[size_t(g)]) * 2 >= total) return g;
        return 255;
    };
    const int core = median(cores), paper = median(greys);
    if (paper <= core) return false;
    // A rim pixel lies on a stroke's slope: a neighbour is darker, and the
    // pixel is at least halfway from the ink near it to the paper. The
    // middle of a faint stroke (a thin line drawn between two rows) has no
    // darker neighbour, and a faint line's pixels stay with its core, so
    // lines drawn thinner than the rest are not trimmed apart.
    // Lines whose core is lighter than kFaintLineCore were drawn a pixel thin
    // and blurred: their core is as light as the rims round heads, digits
    // and accidentals, whose cores are black, and measured from the lines'
    // core those rims stayed ink and closed the white inside a 4, a sharp
    // or a hollow head. On such a page the ink near a pixel is the darkest
    // grey within kRimReach pixels and only pixels darker than half grey
    // stay. Elsewhere (dark line cores: resampled and JPEG pages, thicker
    // lines blurred) the ink near a pixel is its darkest neighbour and
    // pixels darker than halfway between the lines' core and the paper
    // stay: with the faint-lined page's rule (half grey as the bound), JPEG
    // pages lost their staves. A page scanned and resampled from
    // at half the reading resolution or less keeps that bound but not the
    // narrow reach: each of its edges is spread over two pixels or more, so
    // its darkest neighbour is only the next step down the slope, and
    // measured from it the rims of digits, heads and beams stayed ink (a 2/4
    // read as 4/8, hollow heads filled); its ink near a pixel is the darkest
    // grey within kRimReach pixels. A 200-dpi page's edges span a pixel and
    // a half: the tuning pages gained nothing from the wider reach and the
    // variant page's 200-dpi copy lost half its notes. Such a page whose
    // lines came out only 3 pixels thick (faint cores or not) was drawn with
    // thinner strokes, whose slopes are a pixel wide: measured from the ink
    // within reach, its thin stems and lines broke and its sharps lost
    // their strokes.
    const bool faintLines = core >= kFaintLineCore;
    const bool wideReach = spreadEdges ? m.lineThickness >= kMinSpreadTrimmedLine : faintLines;
    const int reach = wideReach ? kRimReach : 1;
    const int minRim = faintLines ? kMinRimGrey : (core + paper + 1) / 2;
    const int32_t width = std::min(bits.width, v.width), height = std::min(bits.height, v.height);
    for (int32_t y = 1; y + 1 < height; y++) {
        uint8_t* row = bits.Row(y);
        const uint8_t* grey = v.pixels + int64_t(y) * v.stride;
        for (int32_t x = 1; x + 1 < width; x++) {
            const int p = grey[x];
            if (p < minRim || !((row[x >> 3] >> (x & 7)) & 1)) continue;
            const int beside = std::min(std::min(grey[x - 1], grey[x + 1]),
                                        std::min(grey[x - v.stride], grey[x + v.stride]));
            if (beside >= p) continue;
            int darkest = beside;
            for (int32_t yy = std::max(0, y - reach); reach > 1 && yy <= std::min(height - 1, y + reach);
                 yy++) {
                const uint8_t* near = v.pixels + int64_t(yy) * v.stride;
                for (int32_t xx = std::max(0, x - reach); xx <= std::min(width - 1, x + reach); xx++)
                    darkest = std::min(darkest, int(near[xx]));
            }
            if (2 * p >= darkest + paper) row[x >> 3] &= uint8_t(~(1u << (x & 7)));
        }
    }
    return true;
}

namespace {

// The runs of black along the rows of every kStrokeSampleStep-th row, by
// length (1 to 3 pixels): the widths of the page's upright strokes (stems,
// bar lines, the sides of heads and digits).
struct UprightWidths {
    int64_t runs[4] = {};
};

UprightWidths MeasureUprightWidths(const BitPlane& bits) {
    UprightWidths w;
    for (int32_t y = 0; y < bits.height; y += kStrokeSampleStep) {
        const uint8_t* row = bits.Row(y);
        int32_t run = 0;
        for (int32_t x = 0; x <= bits.width; x++) {
            if (x < bits.width && ((row[x >> 3] >> (x & 7)) & 1)) {
                run++;
                continue;
            }
            if (run >= 1 && run <= 3) w.runs[run]++;
            run = 0;
        }
    }
    return w;
}

}  // namespace

bool ThickenThinStrokes(GreyImageView* view, const BitPlane& bits, std::vector<uint8_t>* thickened) {
    const GreyImageView& v = *view;
    if (v.width < 2 || v.height < 2) return false;
    if (MeasureStrokes(bits).lineThickness != 1) return false;
    const UprightWidths w = MeasureUprightWidths(bits);
    const int64_t all = w.runs[1] + w.runs[2] + w.runs[3];
    if (all < kMinLineRuns || w.runs[1] * 100 < kMinHairlinePercent * all) return false;
    // Hard edges: a blurred, rotated or bowed page has soft rims, whose
    // threshold leaves ragged one-pixel runs along every stroke.
    int64_t ink = 0, soft = 0;
    for (int32_t y = 0; y < v.height; y += kTrimSampleStep)
        for (int32_t x = 0; x < v.width; x += kTrimSampleStep) {
            const int p = P(v, x, y);
            ink += p < kInkGrey;
            soft += p >= kSoftGreyLow && p < kSoftGreyHigh;
        }
    if (soft * 100 > kMaxSoftInkPercent * ink) return false;
    try {
        thickened->assign(size_t(v.width) * size_t(v.height), 255);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t width = size_t(v.width);
    for (int32_t y = 0; y < v.height; y++) {
        const uint8_t* here = v.pixels + int64_t(y) * v.stride;
        const uint8_t* above = y > 0 ? here - v.stride : here;
        uint8_t* out = thickened->data() + size_t(y) * width;
        out[0] = std::min(here[0], above[0]);
        for (size_t x = 1; x < width; x++)
            out[x] = std::min(std::min(here[x], here[x - 1]), std::min(above[x], above[x - 1]));
    }
    view->stride = v.width;
    view->pixels = thickened->data();
    return true;
}

bool ThinThickStrokes(GreyImageView* view, const BitPlane& bits, std::vector<uint8_t>* thinned) {
    const StrokeMeasure m = MeasureStrokes(bits);
    if (!StrokesSpread(m)) return false;
    const GreyImageView& v = *view;
    if (v.width < 3 || v.height < 3) return false;
    if (EdgeSoftnessPercent(v, bits, m.lineThickness) > kMaxEdgeSoftnessPercent) return false;
    try {
        thinned->assign(size_t(v.width) * size_t(v.height), 255);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Each pixel takes the lightest grey of its 3 x 3 neighbourhood: every
    // stroke loses a pixel on each side, the paper stays as it was. The
    // lightest of each column's three rows first, shared by three pixels.
    const size_t w = size_t(v.width);
    std::vector<uint8_t> column(w);
    for (int32_t y = 0; y < v.height; y++) {
        const uint8_t* here = v.pixels + int64_t(y) * v.stride;
        const uint8_t* above = y > 0 ? here - v.stride : here;
        const uint8_t* below = y + 1 < v.height ? here + v.stride : here;
        for (size_t x = 0; x < w; x++) column[x] = std::max(std::max(above[x], here[x]), below[x]);
        uint8_t* out = thinned->data() + size_t(y) * w;
        out[0] = std::max(column[0], column[1]);
        for (size_t x = 1; x + 1 < w; x++)
            out[x] = std::max(std::max(column[x - 1], column[x]), column[x + 1]);
        out[w - 1] = std::max(column[w - 2], column[w - 1]);
    }
    view->stride = v.width;
    view->pixels = thinned->data();
    return true;
}

namespace {

double Lanczos(double x) {
    if (x == 0) return 1;
    if (x <= -kLanczosLobes || x >= kLanczosLobes) return 0;
    const double pi = 3.14159265358979323846, a = pi * x;
    return kLanczosLobes * std::sin(a) * std::sin(a / kLanczosLobes) / (a * a);
}

// For each of `to` output samples along a side of `from` input samples: the
// first input sample it draws on and the weights of its taps (summing to 1).
struct ResampleTaps {
    int taps = 0;
    std::vector<int32_t> first;
    std::vector<float> weights;  // taps per output sample
};

ResampleTaps TapsFor(int32_t from, int32_t to) {
    ResampleTaps t;
    t.taps = 2 * kLanczosLobes + 1;
    t.first.resize(size_t(to));
    t.weights.assign(size_t(to) * size_t(t.taps), 0.0f);
    const double scale = double(from) / double(to);
    for (int32_t o = 0; o < to; o++) {
        const double centre = (o + 0.5) * scale - 0.5;
        const int32_t first = int32_t(std::floor(centre)) - kLanczosLobes + 1;
        t.first[size_t(o)] = first;
        double sum = 0;
        float* w = t.weights.data() + size_t(o) * size_t(t.taps);
        for (int k = 0; k < t.taps; k++) {
            w[k] = float(Lanczos(centre - (first + k)));
            sum += w[k];
        }
        for (int k = 0; k < t.taps; k++) w[k] = float(w[k] / sum);
    }
    return t;
}

}  // namespace

bool ResampleToReadingResolution(GreyImageView* view, std::vector<uint8_t>* resampled) {
    const GreyImageView& v = *view;
    if (v.resolution <= 0 || v.resolution >= kReadingResolution || v.width < 1 || v.height < 1) return false;
    const int32_t width = int32_t(int64_t(v.width) * kReadingResolution / v.resolution);
    const int32_t height = int32_t(int64_t(v.height) * kReadingResolution / v.resolution);
    std::vector<float> across;
    try {
        across.resize(size_t(width) * size_t(v.height));
        resampled->assign(size_t(width) * size_t(height), 255);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Along the rows first, then down the columns; samples beyond the page's
    // edges repeat its edge pixels.
    const ResampleTaps tx = TapsFor(v.width, width), ty = TapsFor(v.height, height);
    for (int32_t y = 0; y < v.height; y++) {
        const uint8_t* row = v.pixels + int64_t(y) * v.stride;
        float* out = across.data() + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; x++) {
            const float* w = tx.weights.data() + size_t(x) * size_t(tx.taps);
            float sum = 0;
            for (int k = 0; k < tx.taps; k++)
                sum += w[k] * row[std::clamp(tx.first[size_t(x)] + k, 0, v.width - 1)];
            out[x] = sum;
        }
    }
    for (int32_t y = 0; y < height; y++) {
        const float* w = ty.weights.data() + size_t(y) * size_t(ty.taps);
        uint8_t* out = resampled->data() + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; x++) {
            float sum = 0;
            for (int k = 0; k < ty.taps; k++)
                sum += w[k] *
                       across[size_t(std::clamp(ty.first[size_t(y)] + k, 0, v.height - 1)) * size_t(width) +
                              size_t(x)];
            out[x] = uint8_t(std::clamp(int(std::lround(sum)), 0, 255));
        }
    }
    view->width = width;
    view->height = height;
    view->stride = width;
    view->size = width * height;
    view->scannedResolution = v.resolution;
    view->resolution = kReadingResolution;
    view->pixels = resampled->data();
    return true;
}

bool ThinThickBits(const BitPlane& page) {
    const StrokeMeasure m = MeasureStrokes(page);
    if (!StrokesSpread(m)) return false;
    if (page.width < 3 || page.height < 3) return false;
    // A pixel stays black only when its eight neighbours are black too: each
    // row is first narrowed along itself (a pixel with black on both sides),
    // then a row stays black where the narrowed rows above and below are.
    const size_t bytes = size_t(page.rowBytes);
    std::vector<uint8_t> above(bytes, 0), here(bytes), below(bytes);
    auto narrowed = [&](int32_t y, std::vector<uint8_t>& out) {
        const uint8_t* row = page.Row(y);
        for (size_t j = 0; j < bytes; j++) {
            const uint8_t before = j > 0 ? row[j - 1] : 0, after = j + 1 < bytes ? row[j + 1] : 0;
            const uint8_t left = uint8_t((row[j] << 1) | (before >> 7)),
                          right = uint8_t((row[j] >> 1) | (after << 7));
            out[j] = row[j] & left & right;
        }
    };
    narrowed(0, here);
    for (int32_t y = 0; y < page.height; y++) {
        if (y + 1 < page.height)
            narrowed(y + 1, below);
        else
            std::fill(below.begin(), below.end(), uint8_t(0));
        uint8_t* row = page.Row(y);
        for (size_t j = 0; j < bytes; j++) row[j] = above[j] & here[j] & below[j];
        above.swap(here);
        here.swap(below);
    }
    return true;
}
