// pagelevel.cpp: skew search, rotation, on-side test and turns.
#include "reading/pipeline/pagelevel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <numbers>
#include <vector>

#include "foundation/smallhelpers.h"

namespace {

const double kFirstStageRange = 8, kFirstStageStep = 0.4;
const double kFineStages[][2] = {
    {0.2,  0.2 },
    {0.1,  0.1 },
    {0.05, 0.05}
};
const int kFineStageProgress[] = {71, 86, 100};
const double kSteepAngle = 45;
const double kMinLevellingAngle = 0.12;  // degrees; smaller skews are left alone
const double kStepTolerance = 1e-9;      // repeated addition must still reach the range end
const int kOnSideShareLimit = 30;        // percent of inked bytes that ends a margin
const int kOnSideSampleStep = 4;         // rows and columns
const int kOnSideFirstRunDivisor = 4, kOnSideSecondRunDivisor = 32;  // of the resolution
const int kProgressRows = 64;
// The upside-down test: long runs are stave lines, rows within a sixth of an
// inch of one are the staves' band, and the ink is compared in windows a
// quarter of an inch wide inside and outside both ends of the staves. Ink
// beyond the ends counts twice (brackets, braces and names stand only at the
// left), and the page is turned only when the right ends win by a clear share
// of all that ink.
const int kUpsideDownRunPerInch = 4;
const int kUpsideDownBandPerInch = 6;
const int kUpsideDownWindowPerInch = 4;
const int kUpsideDownOutsideWeight = 2;
const double kUpsideDownShare = 0.15;
const int kUpsideDownMinInkPerInch2 = 200;  // less ink than dpi^2 / this decides nothing
// A stave line's run goes on while the line stays within this many rows of
// the run's row: the lines of a page photographed bowed slope by up to a
// pixel in 20 at their ends, and a 2-pixel line leaves a band of one row
// either side within the quarter inch a run must reach.
const int kUpsideDownRunReach = 2;

double Radians(double degrees) { return degrees * std::numbers::pi / 180; }

int CacheIndex(double a) { return int(std::trunc(a * 20 + kAngleCacheCentre)); }

double ScoreAngle(const BitPlane& page, int levels, int dpi, double a) {
    LineImage image;
    image.bits = page.bits;
    image.bytesPerRow = page.rowBytes;
    image.width = page.width;
    image.height = page.height;
    image.pixelFormat = levels == 2 ? kLinePixelFormat1Bit : 0;
    const double c = std::cos(Radians(a)), s = std::sin(Radians(a));
    const int cx = page.width / 2, cy = page.height / 2;
    const int along = int(std::trunc(cx * c + cy * s));
    const int across = int(std::trunc(-cx * s + cy * c));
    return LineProfileContrast(image, dpi, along, across, a > kSteepAngle || a < -kSteepAngle, c, s);
}

bool Ink(const BitPlane& page, int levels, int32_t x, int32_t y) {
    if (levels == 2) return page.Black(x, y);
    return page.Row(y)[x] == 0;
}

bool ByteHasInk(const BitPlane& page, int32_t x, int32_t y) { return page.Row(y)[x >> 3] != 0; }

struct Margins {
    int32_t left, right, top, bottom;
};

// Where the inked border of a scan (its shadow, a dark table edge) ends: the
// first byte column or row from each side less than 30 % inked.
Margins FindOnSideMargins(const BitPlane& page) {
    const int32_t W = page.width, H = page.height;
    Margins m{};
    auto columnShare = [&](int32_t x) {
        int64_t count = 0;
        for (int32_t y = 1; y <= H - 3; y++) count += ByteHasInk(page, x, y);
        return H - 3 > 0 ? int(count * 100 / (H - 3)) : 0;
    };
    auto rowShare = [&](int32_t y) {
        int64_t count = 0;
        for (int32_t x = 0; x < W - 2; x += 8) count += ByteHasInk(page, x, y);
        return W - 3 > 0 ? int(8 * count * 100 / (W - 3)) : 0;
    };
    int32_t x = 8;
    for (; x < W / 4; x += 8)
        if (columnShare(x) < kOnSideShareLimit) break;
    m.left = x < W / 4 ? x + 8 : x;
    x = W - 8;
    for (; x > 3 * W / 4; x -= 8)
        if (columnShare(x) < kOnSideShareLimit) break;
    m.right = x > 3 * W / 4 ? x - 8 : x;
    int32_t y = 8;
    for (; y < H / 4; y++)
        if (rowShare(y) < kOnSideShareLimit) break;
    m.top = y < H / 4 ? y + 8 : y;
    y = H - 8;
    for (; y > 3 * H / 4; y--)
        if (rowShare(y) < kOnSideShareLimit) break;
    m.bottom = y > 3 * H / 4 ? y - 8 : y;
    m.left = std::clamp(m.left, 0, W);
    m.right = std::clamp(m.right, 0, W);
    m.top = std::clamp(m.top, 0, H);
    m.bottom = std::clamp(m.bottom, 0, H);
    return m;
}

// The on-side test reads 1-bit pages a 64-bit word at a time: pixel x is
// bit x % 64 of word x / 64 (bit x % 8 of byte x / 8, little-endian).
static_assert(std::endian::native == std::endian::little);

// Row y's pixels as words, the pixels from the page's width on (a row's
// padding) cleared, and a word of no ink after them.
void ReadRowWords(const BitPlane& page, int32_t y, std::vector<uint64_t>& words) {
    std::fill(words.begin(), words.end(), 0);
    std::memcpy(words.data(), page.Row(y), size_t(page.rowBytes));
    const int32_t full = page.width / 64, part = page.width % 64;
    if (part) words[size_t(full)] &= (uint64_t{1} << part) - 1;
    for (size_t i = size_t(full) + (part ? 1 : 0); i < words.size(); i++) words[i] = 0;
}

std::vector<uint64_t> RowWordBuffer(const BitPlane& page) {
    return std::vector<uint64_t>(size_t(page.rowBytes) / 8 + 2);
}

// Total length of the runs of set bits from `from` to `to` (exclusive) at
// least minRun long, whole words of ink or paper at a step.
int64_t LongRunsInWords(const std::vector<uint64_t>& words, int32_t from, int32_t to, int32_t minRun) {
    int64_t total = 0;
    int32_t run = 0;
    for (int32_t x = from; x < to;) {
        const int32_t bit = x & 63;
        const uint64_t rest = words[size_t(x >> 6)] >> bit;
        const int32_t left = std::min(64 - bit, to - x);
        if (rest & 1) {
            const int32_t ones = std::min(int32_t(std::countr_one(rest)), left);
            run += ones;
            x += ones;
        } else {
            if (run >= minRun) total += run;
            run = 0;
            x += std::min(int32_t(std::countr_zero(rest)), left);
        }
    }
    if (run >= minRun) total += run;
    return total;
}

// Calls visit(start, end) for every run of set bits of the first `width`,
// end exclusive, in order.
template <typename Visit>
void ForEachRunInWords(const std::vector<uint64_t>& words, int32_t width, Visit visit) {
    for (int32_t x = 0; x < width;) {
        const int32_t bit = x & 63;
        const uint64_t rest = words[size_t(x >> 6)] >> bit;
        if (!(rest & 1)) {
            x += std::min(int32_t(std::countr_zero(rest)), 64 - bit);
            continue;
        }
        const int32_t start = x;
        for (;;) {
            const int32_t b = x & 63;
            const int32_t ones = std::countr_one(words[size_t(x >> 6)] >> b);
            x += std::min(ones, 64 - b);
            if (x >= width || ones < 64 - b) break;
        }
        visit(start, std::min(x, width));
    }
}

// Adds 1 to counts[x] for every set bit x from `from` to `to` (exclusive).
void AddSetBits(const std::vector<uint64_t>& words, int32_t from, int32_t to, std::vector<int32_t>& counts) {
    for (int32_t w = from >> 6; w << 6 < to; w++) {
        uint64_t bits = words[size_t(w)];
        if (from > w << 6) bits &= ~uint64_t{0} << (from - (w << 6));
        if (to < (w + 1) << 6) bits &= (uint64_t{1} << (to - (w << 6))) - 1;
        for (; bits; bits &= bits - 1) counts[size_t((w << 6) + std::countr_zero(bits))]++;
    }
}

// Total length of the horizontal runs of at least minRun along every 4th
// row; a pixel counts as black when it or a neighbour across the run is
// black, so a slightly slanted line stays whole.
int64_t RowRunLengths(const BitPlane& page, int levels, const Margins& m, int32_t minRun) {
    const int32_t H = page.height;
    int64_t total = 0;
    if (levels == 2) {
        std::vector<uint64_t> rows = RowWordBuffer(page), other = RowWordBuffer(page);
        for (int32_t k = m.top; k < m.bottom; k += kOnSideSampleStep) {
            if (k % kProgressRows == 0) PrepSetProgress(int(int64_t(k) * 50 / H));
            ReadRowWords(page, k, rows);
            for (int32_t v : {k - 1, k + 1}) {
                if (v < 0 || v >= H) continue;
                ReadRowWords(page, v, other);
                for (size_t i = 0; i < rows.size(); i++) rows[i] |= other[i];
            }
            total += LongRunsInWords(rows, m.left, m.right, minRun);
        }
        return total;
    }
    for (int32_t k = m.top; k < m.bottom; k += kOnSideSampleStep) {
        if (k % kProgressRows == 0) PrepSetProgress(int(int64_t(k) * 50 / H));
        int32_t run = 0;
        for (int32_t j = m.left; j < m.right; j++) {
            if (Ink(page, levels, j, k) || (k > 0 && Ink(page, levels, j, k - 1)) ||
                (k < H - 1 && Ink(page, levels, j, k + 1))) {
                run++;
            } else {
                if (run >= minRun) total += run;
                run = 0;
            }
        }
        if (run >= minRun) total += run;
    }
    return total;
}

// The same down every 4th column of a 1-bit page. Each row is spread a
// pixel either way, word by word, and only the sampled columns whose ink
// starts or stops at the row are visited: a run's length is the rows
// between.
int64_t ColumnRunLengthsOfBits(const BitPlane& page, const Margins& m, int32_t minRun) {
    std::vector<uint64_t> row = RowWordBuffer(page), sampled = RowWordBuffer(page),
                          before = RowWordBuffer(page);
    std::fill(sampled.begin(), sampled.end(), 0);
    for (int32_t k = m.left; k < m.right; k += kOnSideSampleStep)
        sampled[size_t(k >> 6)] |= uint64_t{1} << (k & 63);
    std::fill(before.begin(), before.end(), 0);
    std::vector<int32_t> runStart(row.size() * 64, 0);  // by column, the row its ink began at
    int64_t total = 0;
    auto endRun = [&](int32_t column, int32_t end) {
        const int32_t run = end - runStart[size_t(column)];
        if (run >= minRun) total += run;
    };
    for (int32_t j = m.top; j < m.bottom; j++) {
        if (j % kProgressRows == 0) PrepSetProgress(50 + int(int64_t(j) * 50 / page.height));
        ReadRowWords(page, j, row);
        uint64_t previous = 0;  // the word before, unspread
        for (size_t w = 0; w < row.size(); w++) {
            const uint64_t next = w + 1 < row.size() ? row[w + 1] : 0;
            const uint64_t ink =
                (row[w] | row[w] << 1 | previous >> 63 | row[w] >> 1 | next << 63) & sampled[w];
            previous = row[w];
            for (uint64_t changed = ink ^ before[w]; changed; changed &= changed - 1) {
                const int32_t bit = std::countr_zero(changed);
                const int32_t column = int32_t(w * 64) + bit;
                if ((ink >> bit) & 1)
                    runStart[size_t(column)] = j;
                else
                    endRun(column, j);
            }
            before[w] = ink;
        }
    }
    for (size_t w = 0; w < before.size(); w++)
        for (uint64_t open = before[w]; open; open &= open - 1)
            endRun(int32_t(w * 64) + std::countr_zero(open), m.bottom);
    return total;
}

// The same down every 4th column. All sampled columns advance together row
// by row, so that the page is read in the order it lies in memory.
int64_t ColumnRunLengths(const BitPlane& page, int levels, const Margins& m, int32_t minRun) {
    if (levels == 2) return ColumnRunLengthsOfBits(page, m, minRun);
    const int32_t W = page.width;
    int64_t total = 0;
    std::vector<int32_t> runs;
    for (int32_t k = m.left; k < m.right; k += kOnSideSampleStep) runs.push_back(0);
    auto endRun = [&](int32_t& run) {
        if (run >= minRun) total += run;
        run = 0;
    };
    for (int32_t j = m.top; j < m.bottom; j++) {
        if (j % kProgressRows == 0) PrepSetProgress(50 + int(int64_t(j) * 50 / page.height));
        size_t i = 0;
        for (int32_t k = m.left; k < m.right; k += kOnSideSampleStep, i++) {
            if (Ink(page, levels, k, j) || (k > 0 && Ink(page, levels, k - 1, j)) ||
                (k < W - 1 && Ink(page, levels, k + 1, j)))
                runs[i]++;
            else
                endRun(runs[i]);
        }
    }
    for (int32_t& run : runs) endRun(run);
    return total;
}

}  // namespace

double SearchBestAngle(double centre, double range, double step, AngleScoreCache& cache, const BitPlane& page,
                       int levels, int resolutionDpi) {
    double best = centre, bestScore = -1;
    for (double a = centre - range; a <= centre + range + kStepTolerance; a += step) {
        int index = CacheIndex(a);
        double score = -1;
        if (index >= 0 && index < int(cache.size())) score = cache[size_t(index)];
        if (score == -1) score = ScoreAngle(page, levels, resolutionDpi, a);
        if (score > bestScore) {
            bestScore = score;
            best = a;
        }
    }
    int index = CacheIndex(best);
    if (index >= 0 && index < int(cache.size())) cache[size_t(index)] = bestScore;
    return best;
}

double MeasurePageAngle(const BitPlane& page, int levels, int resolutionDpi, bool* noMemory) {
    if (noMemory) *noMemory = false;
    AngleScoreCache cache;
    try {
        cache.assign(kAngleCacheEntries, -1.0);
    } catch (const std::bad_alloc&) {
        if (noMemory) *noMemory = true;
        return 0;
    }
    double centre = IsPageOnSide(page, levels, resolutionDpi) ? 90 : 0;
    PrepShowProgress(kTextCalculatingAngle);
    PrepSetProgress(0);
    double best =
        SearchBestAngle(centre, kFirstStageRange, kFirstStageStep, cache, page, levels, resolutionDpi);
    PrepSetProgress(57);
    for (size_t k = 0; k < std::size(kFineStages); k++) {
        best =
            SearchBestAngle(best, kFineStages[k][0], kFineStages[k][1], cache, page, levels, resolutionDpi);
        PrepSetProgress(kFineStageProgress[k]);
    }
    return best;
}

double LevellingAngle(const BitPlane& page, int resolutionDpi, bool* noMemory) {
    const double angle = MeasurePageAngle(page, 2, resolutionDpi, noMemory);
    return std::fabs(angle) < kMinLevellingAngle ? 0 : angle;
}

void RotatedPageSize(int32_t W, int32_t H, double angleDegrees, int32_t* newWidth, int32_t* newHeight) {
    const double t = Radians(angleDegrees), c = std::cos(t), s = std::sin(t);
    *newWidth = int32_t(std::abs(std::trunc(W * c)) + std::abs(std::trunc((H + 1) * s)));
    *newHeight = int32_t(std::abs(std::trunc((H + 1) * c)) + std::abs(std::trunc(W * s)));
}

namespace {

// Where the first row of a page rotated by t radians starts in the source
// page (W x H): the corner that turns to the top left.
void RotationStart(int32_t W, int32_t H, double t, double* startX, double* startY) {
    const double c = std::cos(t), s = std::sin(t);
    if (t > 0) {
        *startX = W * s * s;
        *startY = -W * s * c;
    } else {
        *startX = H * s * c;
        *startY = H * s * s;
    }
}

}  // namespace

// Bit x of row y set where any of the two by two pixels from (x, y) is ink:
// a pixel of a rotated page drawn from paper only gets no vote, and most of a
// page is paper. Rows of the page's words, a word of no ink after each.
namespace {
struct InkNearBlocks {
    size_t wordsPerRow;
    std::vector<uint64_t> words;
    explicit InkNearBlocks(const BitPlane& page) {
        std::vector<uint64_t> row = RowWordBuffer(page), below = RowWordBuffer(page);
        wordsPerRow = row.size();
        words.resize(wordsPerRow * size_t(std::max(page.height, 0)));
        for (int32_t y = 0; y < page.height; y++) {
            ReadRowWords(page, y, row);
            if (y + 1 < page.height) {
                ReadRowWords(page, y + 1, below);
                for (size_t i = 0; i < wordsPerRow; i++) row[i] |= below[i];
            }
            uint64_t* out = &words[size_t(y) * wordsPerRow];
            for (size_t i = 0; i < wordsPerRow; i++)
                out[i] = row[i] | row[i] >> 1 | (i + 1 < wordsPerRow ? row[i + 1] << 63 : 0);
        }
    }
    bool Ink(int32_t x, int32_t y) const {
        return (words[size_t(y) * wordsPerRow + size_t(x >> 6)] >> (x & 63)) & 1;
    }
};
}  // namespace

void RotatePageBits(const BitPlane& src, const BitPlane& dst, double angleDegrees) {
    const double t = Radians(angleDegrees), c = std::cos(t), s = std::sin(t);
    const int32_t W = src.width, H = src.height;
    double startX, startY;
    RotationStart(W, H, t, &startX, &startY);
    PrepShowProgress(kTextMakingLevel);
    const clock_t began = clock();
    const InkNearBlocks inkNear(src);
    for (int32_t Y = 0; Y < dst.height; Y++) {
        if (Y % kProgressRows == 0) PrepSetProgress(int(int64_t(Y) * 100 / dst.height));
        double sx = startX - Y * s, sy = startY + Y * c;
        uint8_t* row = dst.Row(Y);
        for (int32_t X = 0; X < dst.width; X++, sx += c, sy += s) {
            const int32_t ix = int32_t(sx), iy = int32_t(sy);  // the conversion truncates
            if (ix < 0 || ix >= W || iy < 0 || iy >= H || !inkNear.Ink(ix, iy)) continue;
            const double fx = sx - ix, fy = sy - iy;
            const bool right = fx > 0 && ix + 1 < W, below = fy > 0 && iy + 1 < H;
            double vote = src.Black(ix, iy) * (1 - fx) * (1 - fy);
            if (below) vote += src.Black(ix, iy + 1) * (1 - fx) * fy;
            if (right && below) vote += src.Black(ix + 1, iy + 1) * fx * fy;
            if (right) vote += src.Black(ix + 1, iy) * fx * (1 - fy);
            if (vote >= 0.5) row[X >> 3] |= uint8_t(1u << (X & 7));
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "Rotation Time: %d\n", int((clock() - began) / 10));
    PrepDebugOutput(text);
}

void RotateGreyPixels(const GreyPlane& src, const GreyPlane& dst, double angleDegrees) {
    const double t = Radians(angleDegrees), c = std::cos(t), s = std::sin(t);
    const int32_t W = src.width, H = src.height;
    double startX, startY;
    RotationStart(W, H, t, &startX, &startY);
    const auto at = [&](int32_t x, int32_t y) {
        return x >= 0 && x < W && y >= 0 && y < H ? double(src.Row(y)[x]) : 255.0;
    };
    for (int32_t Y = 0; Y < dst.height; Y++) {
        double sx = startX - Y * s, sy = startY + Y * c;
        uint8_t* row = dst.Row(Y);
        for (int32_t X = 0; X < dst.width; X++, sx += c, sy += s) {
            const int32_t ix = int32_t(std::floor(sx)), iy = int32_t(std::floor(sy));
            if (ix < -1 || ix >= W || iy < -1 || iy >= H) {
                row[X] = 255;
                continue;
            }
            const double fx = sx - ix, fy = sy - iy;
            const double top = at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx;
            const double bottom = at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx;
            row[X] = uint8_t(std::lround(top * (1 - fy) + bottom * fy));
        }
    }
}

void OnSideRunTotals(const BitPlane& page, int levels, int32_t left, int32_t top, int32_t right,
                     int32_t bottom, int32_t minRun, int64_t* alongRows, int64_t* downColumns) {
    const Margins m{left, right, top, bottom};
    *alongRows = RowRunLengths(page, levels, m, minRun);
    *downColumns = ColumnRunLengths(page, levels, m, minRun);
}

bool IsPageOnSide(const BitPlane& page, int levels, int resolutionDpi) {
    PrepShowProgress(kTextOnSideTest);
    const Margins m = FindOnSideMargins(page);
    int64_t lhs = 0, rhs = 0;
    for (int divisor : {kOnSideFirstRunDivisor, kOnSideSecondRunDivisor}) {
        const int32_t minRun = resolutionDpi / divisor;
        const int64_t H = RowRunLengths(page, levels, m, minRun);
        const int64_t V = ColumnRunLengths(page, levels, m, minRun);
        lhs = int64_t(page.width) * V;
        rhs = int64_t(page.height) * H;
        if (lhs != rhs) break;
    }
    return lhs > rhs;
}

bool IsPageUpsideDown(const BitPlane& page, int resolutionDpi) {
    const int32_t W = page.width, H = page.height;
    const int dpi = resolutionDpi > 0 ? resolutionDpi : 300;
    const int32_t minRun = std::max(8, dpi / kUpsideDownRunPerInch);
    const int32_t window = std::max(4, dpi / kUpsideDownWindowPerInch);
    if (W < 4 * window || H < 3) return false;
    // Stave-line pixels per column, from long runs along every second row (a
    // run goes on where a pixel up to kUpsideDownRunReach rows above or below
    // is black, so skewed and bowed lines still run long to their ends; only
    // the row's own black pixels are counted).
    std::vector<int32_t> lineInk(size_t(W), 0);
    std::vector<uint8_t> lineRow(size_t(H), 0);
    const int32_t reachRows = kUpsideDownRunReach;
    std::vector<uint64_t> row = RowWordBuffer(page), rowsNear = RowWordBuffer(page),
                          other = RowWordBuffer(page);
    for (int32_t y = reachRows; y + reachRows < H; y += 2) {
        ReadRowWords(page, y, row);
        rowsNear = row;
        for (int32_t v = y - reachRows; v <= y + reachRows; v++) {
            if (v == y) continue;
            ReadRowWords(page, v, other);
            for (size_t i = 0; i < rowsNear.size(); i++) rowsNear[i] |= other[i];
        }
        ForEachRunInWords(rowsNear, W, [&](int32_t start, int32_t end) {
            if (end - start < minRun) return;
            AddSetBits(row, start, end, lineInk);
            lineRow[size_t(y)] = 1;
        });
    }
    // The staves' extent: the columns where the line ink reaches half of its
    // usual height over the page (a short first system does not move it).
    std::vector<int32_t> sorted(lineInk);
    const size_t q = sorted.size() - std::max<size_t>(1, sorted.size() / 10);
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(q), sorted.end());
    const int32_t full = sorted[q];
    if (full < 2) return false;
    int32_t left = -1, right = -1;
    for (int32_t x = 0; x < W; x++)
        if (2 * lineInk[size_t(x)] >= full) {
            if (left < 0) left = x;
            right = x;
        }
    if (right - left < 2 * window) return false;
    // All ink per column over the staves' band.
    const int32_t reach = dpi / kUpsideDownBandPerInch;
    std::vector<uint8_t> band(size_t(H), 0);
    for (int32_t y = 0; y < H; y++)
        if (lineRow[size_t(y)])
            for (int32_t v = std::max(0, y - reach); v <= std::min(H - 1, y + reach); v++)
                band[size_t(v)] = 1;
    std::vector<int32_t> ink(size_t(W), 0);
    for (int32_t y = 1; y + 1 < H; y += 2) {
        if (!band[size_t(y)]) continue;
        ReadRowWords(page, y, row);
        AddSetBits(row, 0, W, ink);
    }
    auto sum = [&](const std::vector<int32_t>& v, int32_t from, int32_t to) {  // columns from..to - 1
        int64_t n = 0;
        for (int32_t x = std::max(0, from); x < std::min(W, to); x++) n += v[size_t(x)];
        return n;
    };
    const int64_t insideLeft = sum(ink, left, left + window) - sum(lineInk, left, left + window);
    const int64_t insideRight =
        sum(ink, right + 1 - window, right + 1) - sum(lineInk, right + 1 - window, right + 1);
    const int64_t outsideLeft = sum(ink, left - window, left),
                  outsideRight = sum(ink, right + 1, right + 1 + window);
    const int64_t upright =
        kUpsideDownOutsideWeight * (outsideLeft - outsideRight) + (insideLeft - insideRight);
    const int64_t all = kUpsideDownOutsideWeight * (outsideLeft + outsideRight) + insideLeft + insideRight;
    return all >= int64_t(dpi) * dpi / kUpsideDownMinInkPerInch2 / 2 && upright < 0 &&
           double(-upright) >= kUpsideDownShare * double(all);
}

void TurnBitsOnSide(const BitPlane& src, const BitPlane& dst, TurnDirection direction) {
    PrepShowProgress(kTextTurningOnSide);
    const int32_t W = src.width, H = src.height;
    for (int32_t y = 0; y < dst.height; y++) {
        if (y % kProgressRows == 0) PrepSetProgress(int(int64_t(y) * 100 / W));
        for (int32_t x = 0; x < dst.width; x++) {
            bool black = direction == kTurnAnticlockwise ? src.Black(W - 1 - y, x) : src.Black(y, H - 1 - x);
            if (black) dst.SetBlack(x, y);
        }
    }
}

void TurnGreyOnSide(const GreyPlane& src, const GreyPlane& dst, TurnDirection direction) {
    const int32_t W = src.width, H = src.height;
    for (int32_t y = 0; y < W && y < dst.height; y++) {
        uint8_t* row = dst.Row(y);
        for (int32_t x = 0; x < H && x < dst.width; x++)
            row[x] = direction == kTurnAnticlockwise ? src.Row(x)[W - 1 - y] : src.Row(H - 1 - x)[y];
    }
}

void TurnPageUpsideDownInPlace(const BitPlane& page, const GreyPlane* grey) {
    PrepShowProgress(kTextTurningUpsideDown);
    const int32_t W = page.width, H = page.height;
    std::vector<uint8_t> top(size_t(page.rowBytes)), bottom(size_t(page.rowBytes));
    // Mirrors a row pixel by pixel into out, so that the padding bits stay white
    // and pixel x lands on W - 1 - x whatever the padding.
    auto mirror = [&](const uint8_t* in, uint8_t* out) {
        std::fill(out, out + page.rowBytes, 0);
        for (int32_t x = 0; x < W; x++)
            if ((in[x >> 3] >> (x & 7)) & 1) out[(W - 1 - x) >> 3] |= uint8_t(1u << ((W - 1 - x) & 7));
    };
    for (int32_t y = 0; y < (H + 1) / 2; y++) {
        if (y % kProgressRows == 0 && H / 2 > 0) PrepSetProgress(int(int64_t(y) * 100 / (H / 2)));
        const int32_t other = H - 1 - y;
        mirror(page.Row(y), top.data());
        mirror(page.Row(other), bottom.data());
        std::copy(bottom.begin(), bottom.end(), page.Row(y));
        std::copy(top.begin(), top.end(), page.Row(other));
        if (grey && grey->pixels) {
            uint8_t* a = grey->Row(y);
            uint8_t* b = grey->Row(other);
            std::reverse(a, a + grey->width);
            if (b != a) {
                std::reverse(b, b + grey->width);
                std::swap_ranges(a, a + grey->width, b);
            }
        }
    }
}
