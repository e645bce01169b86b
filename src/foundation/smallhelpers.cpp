// smallhelpers.cpp: line, arc, row-span and kerning helpers (see smallhelpers.h).
#include "foundation/smallhelpers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <numbers>
#include <vector>

namespace {

const int kLineSampleStep = 16;  // parameter units between samples along a line
const int kLineInkWeight = 4;
const double kShortestDirection = 0.5;  // of a (cos, sin) pair worth sampling
const int kProfileFirstBackOffset = 4;  // the backward profile starts this far before the start
const int kMaxProfileStep = 4;
const int kArcColumnStep = 64;
const int kArcMinSlope = 16;
const int kArcSlopeDivisor = 4;
const double kArcControlPull = -0.333333;
const double kArcParameterEnd = 1.01;
const int kArcBlackBits = 4;  // of a byte's 8 pixels

// ---- Lines ----

enum class Leaving { kInside, kThroughSide, kThroughTopOrBottom };

Leaving Where(const LineImage& image, int x, int y) {
    if (x < 0 || x >= image.width) return Leaving::kThroughSide;
    if (y < 0 || y >= image.height) return Leaving::kThroughTopOrBottom;
    return Leaving::kInside;
}

int Sample(const LineImage& image, int x, int y) {
    const uint8_t* row = image.bits + int64_t(y) * image.bytesPerRow;
    if (image.pixelFormat == kLinePixelFormat1Bit) return (row[x >> 3] >> (x & 7)) & 1;
    return row[x];
}

// Past this parameter no point of the line can lie inside the image; it stops
// a direction too short to ever leave it. Negative for a direction too short
// to walk at all.
double RunReach(const LineImage& image, int start, double cos, double sin) {
    double length = std::hypot(cos, sin);
    if (length < kShortestDirection) return -1;
    return (double(image.width) + image.height) / length + std::abs(double(start));
}

// One point of a run: its sample added while it lies inside the image (true),
// else whether it left through the watched sides noted (false: the run ends).
bool TakeSample(const LineImage& image, int x, int y, bool exitSides, bool* exited, int* sum) {
    Leaving where = Where(image, x, y);
    if (where == Leaving::kInside) {
        *sum += Sample(image, x, y);
        return true;
    }
    if ((where == Leaving::kThroughSide) == exitSides) *exited = true;
    return false;
}

// Sums samples from p = start in steps of `step` until the line leaves the image.
int SumRun(const LineImage& image, int start, int step, bool exitSides, double cos, double sin, int offset,
           bool* exited) {
    const double reach = RunReach(image, start, cos, sin);
    int sum = 0;
    for (int64_t p = start; std::abs(double(p)) <= reach; p += step) {
        int x = int(double(p) * cos - double(offset) * sin);
        int y = int(double(offset) * cos + double(p) * sin);
        if (!TakeSample(image, x, y, exitSides, exited, &sum)) break;
    }
    return sum;
}

// A line further from the origin than the image's extent cannot touch it, so
// the profile stops there even when no line "left" through the watched sides.
bool BeyondImage(const LineImage& image, int64_t offset) {
    return std::llabs(offset) > int64_t(image.width) + image.height;
}

// The parameter's products along one run of a profile, p * cos and p * sin for
// each sample p the run visits: every line of the profile shares them, only
// its offset's products differ. Read from the table they are the very doubles
// SumRun multiplies out, so each line visits the same pixels: the build
// targets plain x86-64, which has no fused multiply-add. A build for a
// processor with it (-mfma, -march=...) would fuse SumRun's p * cos -
// offset * sin into one rounding and move a rare sample by a pixel; the
// profile's test against LineInkSum then fails.
struct RunProducts {
    std::vector<double> alongCos, alongSin;
};

RunProducts ProductsOfRun(const LineImage& image, int start, int step, double cos, double sin) {
    RunProducts r;
    const double reach = RunReach(image, start, cos, sin);
    for (int64_t p = start; std::abs(double(p)) <= reach; p += step) {
        r.alongCos.push_back(double(p) * cos);
        r.alongSin.push_back(double(p) * sin);
    }
    return r;
}

// SumRun over precomputed products. Along a run x and y each only rise or
// only fall (the products grow with the parameter, the offset's part is
// the same for every sample, and rounding and truncation keep the order),
// so the samples inside the image are the run's first ones up to the first
// outside it: that one is found by halving, and the samples before it are
// added without a look at the image's sides.
int SumRunProducts(const LineImage& image, const RunProducts& run, bool exitSides, double cos, double sin,
                   int offset, bool* exited) {
    const double acrossSin = double(offset) * sin, acrossCos = double(offset) * cos;
    auto xAt = [&](size_t k) { return int(run.alongCos[k] - acrossSin); };
    auto yAt = [&](size_t k) { return int(acrossCos + run.alongSin[k]); };
    auto inside = [&](size_t k) { return Where(image, xAt(k), yAt(k)) == Leaving::kInside; };
    const size_t count = run.alongCos.size();
    size_t end = 0;  // the first sample outside the image, or count
    if (count > 0 && inside(0)) {
        size_t in = 0, out = count;  // inside(in); out is outside or the end
        while (out - in > 1) {
            const size_t middle = in + (out - in) / 2;
            (inside(middle) ? in : out) = middle;
        }
        end = out;
    }
    int sum = 0;
    if (image.pixelFormat == kLinePixelFormat1Bit) {
        for (size_t k = 0; k < end; k++) {
            const int x = xAt(k);
            sum += (image.bits[int64_t(yAt(k)) * image.bytesPerRow + (x >> 3)] >> (x & 7)) & 1;
        }
    } else {
        for (size_t k = 0; k < end; k++) sum += image.bits[int64_t(yAt(k)) * image.bytesPerRow + xAt(k)];
    }
    if (end < count && (Where(image, xAt(end), yAt(end)) == Leaving::kThroughSide) == exitSides)
        *exited = true;
    return sum;
}

// LineInkSum with the runs' products taken from tables.
struct LineRuns {
    RunProducts backward, forward;
    LineRuns(const LineImage& image, int position, double cos, double sin)
        : backward(ProductsOfRun(image, position - kLineSampleStep, -kLineSampleStep, cos, sin)),
          forward(ProductsOfRun(image, position, kLineSampleStep, cos, sin)) {}
    int InkSum(const LineImage& image, bool exitSides, double cos, double sin, int offset,
               bool* exited) const {
        int sum = SumRunProducts(image, backward, exitSides, cos, sin, offset, exited);
        sum += SumRunProducts(image, forward, exitSides, cos, sin, offset, exited);
        return sum * kLineInkWeight;
    }
};

double ProfileRun(const LineImage& image, const LineRuns& runs, int first, int step, bool exitSides,
                  double cos, double sin) {
    double total = 0;
    bool exited = false;
    for (int64_t o = first; !BeyondImage(image, o); o += step) {
        int a = runs.InkSum(image, exitSides, cos, sin, int(o), &exited);
        int b = runs.InkSum(image, exitSides, cos, sin, int(o + 1), &exited);
        if (exited) break;
        total += double(a - b) * double(a - b);
    }
    return total;
}

// ---- Arcs ----

struct Bezier {
    double x[4], y[4];
    double X(double t) const { return At(x, t); }
    double Y(double t) const { return At(y, t); }
    static double At(const double* v, double t) {
        double u = 1 - t;
        return u * u * u * v[0] + 3 * u * u * t * v[1] + 3 * u * t * t * v[2] + t * t * t * v[3];
    }
};

int SlopeRun(int dx, int dy, int fallback) { return dy == 0 ? fallback : std::abs(dx / dy); }

// The curve's y where its x first reaches `column`.
int ArcRowAt(const Bezier& arc, double dt, int column, int y0) {
    double y = y0;
    for (double t = dt; t <= kArcParameterEnd; t += dt) {
        y = arc.Y(t);
        if (arc.X(t) >= column) break;
    }
    return int(y);
}

}  // namespace

int LineInkSum(const LineImage& image, int position, bool exitSides, double cos, double sin, int offset,
               bool* exited) {
    if (!image.bits || image.width < 1 || image.height < 1) return 0;
    int sum =
        SumRun(image, position - kLineSampleStep, -kLineSampleStep, exitSides, cos, sin, offset, exited);
    sum += SumRun(image, position, kLineSampleStep, exitSides, cos, sin, offset, exited);
    return sum * kLineInkWeight;
}

int LineProfileStep(int resolutionDpi) { return std::clamp(resolutionDpi / 100, 1, kMaxProfileStep); }

double LineProfileContrast(const LineImage& image, int resolutionDpi, int position, int startOffset,
                           bool exitSides, double cos, double sin) {
    if (!image.bits || image.width < 1 || image.height < 1) return 0;
    int step = LineProfileStep(resolutionDpi);
    const LineRuns runs(image, position, cos, sin);
    return ProfileRun(image, runs, startOffset - kProfileFirstBackOffset, -step, exitSides, cos, sin) +
           ProfileRun(image, runs, startOffset, step, exitSides, cos, sin);
}

bool MeanSegmentAngle(const SegmentPoint* points, int count, double* angle) {
    *angle = 0;
    if (!points || count < 2) return false;
    double sum = 0;
    for (int i = 0; i + 1 < count; i++)
        sum += std::atan2(double(points[i + 1].y - points[i].y), double(points[i + 1].x - points[i].x));
    double mean = sum / (count - 1) * 180 / std::numbers::pi;
    *angle = mean > 180 ? mean - 360 : mean;
    return true;
}

int ArcInkCoverage(const ArcImage& image, int baseRow, int16_t x0, int16_t x1, int16_t y0, int16_t xm,
                   int16_t ym, int16_t y1) {
    if (!image.bits || x0 >= x1) return 0;
    int c = ym - int((ym - (y0 + y1) / 2) * kArcControlPull);
    Bezier arc{
        {double(x0), double(std::max((x0 + xm) / 2, x0 + 1)), double(std::min((xm + x1) / 2, x1 - 1)),
         double(x1)},
        {double(y0), double(c),                              double(c),                             double(y1)                                                }
    };
    int w = x1 - x0;
    int q = std::max(std::min(SlopeRun(xm - x0, ym - y0, w / 2), SlopeRun(x1 - xm, y1 - ym, w / 2)),
                     kArcMinSlope) /
            kArcSlopeDivisor;
    int steps = w / q;
    double dt = steps > 0 ? 1.0 / steps : 2 * kArcParameterEnd;  // no step at all on a very short arc
    int black = 0, counted = 0;
    for (int column = x0; column < x1; column += kArcColumnStep) {
        int row = baseRow + 1 + (ArcRowAt(arc, dt, column, y0) - y0);
        if (row < 0 || row > image.height - 2 || column / 8 >= image.bytesPerRow) continue;
        counted++;
        uint8_t byte = image.bits[int64_t(row) * image.bytesPerRow + column / 8];
        if (std::popcount(byte) >= kArcBlackBits) black++;
    }
    return counted ? black * 100 / counted : 0;
}

int RowSpanBitmapRowBytes(int width) { return ((width + 7) / 8 + 3) & ~3; }

void SetBitmapRowSpan(const RowSpanBitmap& bitmap, bool set, int row, int from, int to) {
    if (!bitmap.bits || row < 0 || row >= bitmap.height || to < 0 || from >= bitmap.width) return;
    from = std::max(from, 0);
    to = std::min(to, bitmap.width - 1);
    uint8_t* line = bitmap.bits + int64_t(row) * RowSpanBitmapRowBytes(bitmap.width);
    for (int x = from; x < to; x++) {
        uint8_t bit = uint8_t(1u << (x & 7));
        line[x >> 3] = set ? uint8_t(line[x >> 3] | bit) : uint8_t(line[x >> 3] & ~bit);
    }
}

namespace {

struct KerningPair {
    wchar_t first, second;
    double sizeFraction;  // of the font size; the adjustment is -(fraction * size + 0.5)
};

const KerningPair kItalicTextPairs[] = {
    {L' ', L'f', 0.4 },
    {L' ', L'p', 0.35},
    {L'r', L'f', 0.35},
    {L'f', L'f', 0.65},
    {L'f', L'p', 0.48},
    {L'm', L'p', 0.03},
    {L'm', L'f', 0.2 },
    {L'p', L'p', 0.15},
    {L's', L'f', 0.25},
};

}  // namespace

double KerningAdjustment(int font, const wchar_t* fontFace, double size, wchar_t first, wchar_t second) {
    if (font == kScriptTitleFont) {
        if (first == L'N' && second == L'o') return -(0.4 * size + 0.5);
        if (first == L'e' && second == L'M') return 0.057 * size + 0.5;
        return 0;
    }
    if (!fontFace || _wcsicmp(fontFace, kItalicTextFontFile) != 0) return 0;
    for (const KerningPair& pair : kItalicTextPairs)
        if (pair.first == first && pair.second == second) return -(pair.sizeFraction * size + 0.5);
    return 0;
}
