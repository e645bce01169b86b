// fixedmath.cpp: fixed-point logarithm, exponential and angle, integer roots,
// profile maxima, table interpolation and packed fractions.
// After InitMathTables(): the four lookup tables hold their final values.
#include "engine/core/fixedmath.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "engine/core/fatal.h"

namespace engine {

__extension__ typedef __int128 Int128;  // exact least-squares sums, whatever the inputs

static const int32_t kLn2Q22 = 2907270;         // ln 2 x 2^22
static const int32_t kLnOffsetQ22 = 31979972;   // about 11 x ln 2 x 2^22: moves the argument to 2^-20 units
static const uint32_t kLog2eQ20 = 1512775;      // log2(e) x 2^20
static const int32_t kExpTableLastX = 8721811;  // the largest x whose lookup stays inside the table
static const int32_t kExpLastNonZeroX = 15263167;  // e^(-x/2^20) x 2^20 rounds to 0 above this
static const int32_t kHalfTurnQ11 = 3217;          // pi/2 x 2048, the unit of the octant arithmetic
static const double kDegreeAtanScale = 5729.578;   // hundredths of a degree per radian
static const int32_t kPeakScaleLimit = 2097151;    // larger peaks are scaled down so the vertex fits
static const int kMaxFractionPart = 32768;         // numerators and denominators stay below this

static MathTables gTables;  // the module's only state; built once, never changed

static int32_t RoundHalfAway(double v) {
    return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

void InitMathTables() {
    for (int i = 0; i < kLogTableEntries; i++)
        gTables.log[i] = RoundHalfAway(std::log(1.0 + i / 256.0) * 4194304.0);
    for (int i = 0; i < kExpTableEntries; i++)
        gTables.exp[i] = RoundHalfAway(std::exp2(-i / 512.0) * 4194304.0);
    for (int i = 0; i < kAtanTableEntries; i++) {
        double a = std::atan(i / 1024.0);
        gTables.atan[i] = RoundHalfAway(a * 2048.0);
        gTables.degreeAtan[i] = RoundHalfAway(a * kDegreeAtanScale);
    }
}

const MathTables& GetMathTables() { return gTables; }

double CovarianceSum64(const int32_t* x, const int32_t* y, int n) {
    if (n <= 0) return 0.0;
    if (!x || !y) RaiseEngineFatal("CovarianceSum64 on a null array");
    Int128 sx = 0, sy = 0, sxy = 0;
    for (int i = 0; i < n; i++) {
        sx += x[i];
        sy += y[i];
        sxy += int64_t(x[i]) * y[i];
    }
    return double(Int128(n) * sxy - sx * sy);
}

double SumValues64(const int32_t* values, int n) {
    if (n <= 0) return 0.0;
    if (!values) RaiseEngineFatal("SumValues64 on a null array");
    int64_t s = 0;
    for (int i = 0; i < n; i++) s += values[i];
    return double(s);
}

int32_t FixedLn(uint32_t x) {
    if (x == 0) RaiseEngineFatal("FixedLn of 0");
    int s = std::countl_zero(x);
    uint32_t v = x << s;
    int j = int(v >> 23) - 256;
    int32_t f = int32_t((v >> 14) & 511);
    const int32_t* t = gTables.log;
    int32_t lnq22 = int32_t((int64_t(t[j]) * (512 - f) + int64_t(t[j + 1]) * f + 256) / 512);
    return (lnq22 - s * kLn2Q22 + kLnOffsetQ22) >> 2;
}

int32_t FixedExpNeg(int32_t x) {
    uint32_t ux = uint32_t(x);
    if (ux > uint32_t(kExpLastNonZeroX)) return 0;
    if (x > kExpTableLastX) {
        // Past the table the value has fallen to 256 and below; the double result
        // is exact enough that its rounding never sits near a tie.
        return int32_t(std::lround(std::exp(-x / 1048576.0) * 1048576.0));
    }
    // y = x log2(e) in 2^-20 units, a byte of the multiplier at a time so that
    // every product stays within 32 bits.
    uint32_t c = ux > kLog2eQ20 ? ux : kLog2eQ20;
    uint32_t k = ux > kLog2eQ20 ? kLog2eQ20 : ux;
    uint32_t k0 = k & 0xFF, k1 = (k >> 8) & 0xFF, k2 = (k >> 16) & 0xFF;
    uint32_t t = ((c * k1 + 128) >> 8) + ((c * k0 + 32768) >> 16) + c * k2;
    int32_t y = int32_t((t + 8) >> 4);
    const int32_t kEleven = 11 << 20;
    int e = 0;
    if (y < kEleven) {
        e = ((kEleven - 1 - y) >> 20) + 1;
        y += e << 20;
    }
    y -= kEleven;
    int i = y >> 11;
    uint32_t f = uint32_t(y >> 2) & 511;
    const int32_t* tab = gTables.exp;
    uint32_t v = uint32_t(tab[i]) * (512 - f) + uint32_t(tab[i + 1]) * f;
    return int32_t(v >> (22 - e));
}

int32_t FixedAtan2(int32_t y, int32_t x) {
    if (x == 0 && y == 0) RaiseEngineFatal("FixedAtan2 of the zero vector");
    int64_t xx = x, yy = y;
    int s1 = yy < 0;
    if (s1) {  // half a turn
        xx = -xx;
        yy = -yy;
    }
    int s2 = xx < 0;
    if (s2) {  // a quarter turn
        int64_t t = xx;
        xx = yy;
        yy = -t;
    }
    int64_t mx = xx > yy ? xx : yy;
    int64_t mn = xx > yy ? yy : xx;
    int g = 4 * s1 + 2 * s2 + (xx < yy);
    int32_t h = gTables.atan[(mn * 1024 + mx / 2) / mx];
    int32_t o = (g & 1) ? kHalfTurnQ11 - h : h;
    int q = g < 4 ? g / 2 : g / 2 - 4;
    return (o + q * kHalfTurnQ11) / 2;
}

int32_t IntSqrt(int32_t a) {
    if (a <= 0) return 0;
    uint32_t v = uint32_t(a);
    uint32_t b = 1;
    // Scale small arguments up by powers of four so the root keeps fractional
    // bits, which the final division rounds away.
    while (v <= 0x1FFFFFFF) {
        v *= 4;
        b *= 2;
    }
    uint32_t r = 0, bit = 1u << 30;
    while (bit) {  // sixteen 2-bit digits
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return int32_t((r + b / 2) / b);
}

// Four lanes over long ranges let the compiler keep independent maxima in
// flight; the lane merge reproduces the plain loop's choice on ties.
static const int kLanes = 4;

int ArgMaxRange(const int32_t* values, int first, int last) {
    if (last < first + 1) return first;
    if (!values) RaiseEngineFatal("ArgMaxRange on a null array");
    int best = first;
    int i = first + 1;
    if (last - first + 1 >= 4 * kLanes) {
        int32_t laneMax[kLanes];
        int laneAt[kLanes];
        for (int l = 0; l < kLanes; l++) {
            laneMax[l] = values[first + l];
            laneAt[l] = first + l;
        }
        for (i = first + kLanes; i + kLanes - 1 <= last; i += kLanes) {
            for (int l = 0; l < kLanes; l++) {
                if (values[i + l] > laneMax[l]) {
                    laneMax[l] = values[i + l];
                    laneAt[l] = i + l;
                }
            }
        }
        best = laneAt[0];
        for (int l = 1; l < kLanes; l++) {
            if (laneMax[l] > values[best] || (laneMax[l] == values[best] && laneAt[l] < best))
                best = laneAt[l];
        }
    }
    for (; i <= last; i++) {
        if (values[i] > values[best]) best = i;
    }
    return best;
}

int ArgMaxLast(const int32_t* values, int last) {
    if (last <= 0) return 0;
    if (!values) RaiseEngineFatal("ArgMaxLast on a null array");
    int best = 0;
    int i = 1;
    if (last + 1 >= 4 * kLanes) {
        int32_t laneMax[kLanes];
        int laneAt[kLanes];
        for (int l = 0; l < kLanes; l++) {
            laneMax[l] = values[l];
            laneAt[l] = l;
        }
        for (i = kLanes; i + kLanes - 1 <= last; i += kLanes) {
            for (int l = 0; l < kLanes; l++) {
                if (values[i + l] >= laneMax[l]) {
                    laneMax[l] = values[i + l];
                    laneAt[l] = i + l;
                }
            }
        }
        best = laneAt[0];
        for (int l = 1; l < kLanes; l++) {
            if (laneMax[l] > values[best] || (laneMax[l] == values[best] && laneAt[l] > best))
                best = laneAt[l];
        }
    }
    for (; i <= last; i++) {
        if (values[i] >= values[best]) best = i;
    }
    return best;
}

int32_t FindPeakPosition(const int32_t* values, int first, int last) {
    if (!values) RaiseEngineFatal("FindPeakPosition on a null array");
    int a = ArgMaxRange(values, first, last);
    int32_t peak = values[a];
    int j = a;
    while (j < last && values[j + 1] == peak) j++;
    int b = (a + j) / 2;
    if (b == first || b == last) return b * 1024;
    int64_t c = values[b], d = values[b - 1], e = values[b + 1];
    if (std::llabs(c) >= kPeakScaleLimit) {
        c /= 1024;
        d /= 1024;
        e /= 1024;
    }
    if (c == d && c == e) return b * 1024;
    int64_t f = 2 * c - d - e;
    int64_t n = (e - d) * 1024;
    int64_t shift = n >= 0 ? (n + f) / (2 * f) : (n - f) / (2 * f);
    return int32_t(b * 1024 + shift);
}

void FindLocalMaxima(int32_t* out, const int32_t* values, int n, int radius) {
    if (!out || !values || n <= 0 || radius <= 0) RaiseEngineFatal("FindLocalMaxima with a bad argument");
    for (int i = 0; i < n; i++) {
        int32_t v = values[i];
        bool isMax = true;
        int lo = i - radius < 0 ? 0 : i - radius;
        for (int k = lo; k < i && isMax; k++) isMax = values[k] <= v;
        int hi = i + radius >= n ? n - 1 : i + radius;
        for (int k = i + 1; k <= hi && isMax; k++) isMax = values[k] < v;
        out[i] = isMax ? v : 0;
    }
}

int32_t InterpolateTable(const int32_t* xs, const int32_t* ys, int n, int32_t x) {
    if (!xs || !ys || n <= 0) RaiseEngineFatal("InterpolateTable with a bad table");
    if (x <= xs[0]) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    int lo = 0, hi = n - 1;  // xs[lo] < x < xs[hi]
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (xs[mid] == x) return ys[mid];
        if (xs[mid] < x) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    int64_t num = int64_t(x - int64_t(xs[lo])) * ys[hi] + (int64_t(xs[hi]) - x) * ys[lo];
    return int32_t(num / (int64_t(xs[hi]) - xs[lo]));
}

void ClampToRange(int32_t lo, int32_t* value, int32_t hi) {
    if (lo > hi || !value) RaiseEngineFatal("ClampToRange with an empty range");
    if (*value < lo) *value = lo;
    if (*value > hi) *value = hi;
}

int32_t GreatestCommonDivisor(int32_t a, int32_t b) {
    if (a < 0 || b < 0) RaiseEngineFatal("GreatestCommonDivisor of a negative number");
    while (a != 0) {
        int32_t r = b % a;
        b = a;
        a = r;
    }
    return b;
}

static PackedFraction PackReduced(int64_t num, int64_t den) {
    if (num < 0 || den <= 0) RaiseEngineFatal("PackFraction outside the packed range");
    int64_t a = num, b = den;
    while (a != 0) {
        int64_t r = b % a;
        b = a;
        a = r;
    }
    num /= b;
    den /= b;
    if (num >= kMaxFractionPart || den >= kMaxFractionPart)
        RaiseEngineFatal("PackFraction outside the packed range");
    return PackedFraction(num) | PackedFraction(den) << 16;
}

PackedFraction PackFraction(int32_t num, int32_t den) {
    if (num < 0 || den < 0) RaiseEngineFatal("PackFraction of a negative number");
    return PackReduced(num, den);
}

PackedFraction AddPackedFractions(PackedFraction p, PackedFraction q) {
    // The numerators are read as signed 16-bit values: one with bit 15 set is
    // negative and can only come from a corrupted word.
    int64_t pn = int16_t(p & 0xFFFF), pd = p >> 16;
    int64_t qn = int16_t(q & 0xFFFF), qd = q >> 16;
    if (pd == 0 || qd == 0) RaiseEngineFatal("AddPackedFractions with a zero denominator");
    int64_t num = pn * qd + qn * pd;
    if (num < 0) RaiseEngineFatal("AddPackedFractions with a negative sum");
    return PackReduced(num, pd * qd);
}

int ComparePackedFractions(PackedFraction p, PackedFraction q) {
    int64_t pn = p & 0xFFFF, pd = p >> 16;
    int64_t qn = q & 0xFFFF, qd = q >> 16;
    if (pd == 0 || qd == 0 || (pn & 0x8000) || (qn & 0x8000))
        RaiseEngineFatal("ComparePackedFractions on a malformed fraction");
    int64_t l = pn * qd, r = qn * pd;
    return l < r ? -1 : (l > r ? 1 : 0);
}

}  // namespace engine
