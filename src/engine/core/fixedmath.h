// fixedmath.h: the engine's integer arithmetic helpers.
//
// The engine computes in integers: lengths in 1/1024 pixel, scores in 1/1024,
// logarithms and exponentials in 20-bit fixed point (2^20 is 1.0), angles in
// 1/1024 radian. The lookup tables behind the logarithm, exponential and
// arctangent are built once by InitMathTables (the first loading step of
// EngineInit) and never change afterwards; the functions below read only their
// arguments and those tables.
#pragma once

#include <cstdint>

namespace engine {

// n / d rounded half away from zero; d > 0.
inline int64_t RoundDiv(int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

inline constexpr int kLogTableEntries = 257;    // ln(1 + i/256) x 2^22
inline constexpr int kExpTableEntries = 513;    // 2^(-i/512) x 2^22
inline constexpr int kAtanTableEntries = 1025;  // atan(i/1024), two scales

struct MathTables {
    int32_t log[kLogTableEntries];
    int32_t exp[kExpTableEntries];
    int32_t atan[kAtanTableEntries];        // in 1/2048 radian
    int32_t degreeAtan[kAtanTableEntries];  // in hundredths of a degree (entry 1024 = 4500)
};

// Fills the tables (double precision, each entry rounded half away from zero).
// Calling it again rebuilds the same values.
void InitMathTables();
const MathTables& GetMathTables();

// Least-squares sums over int32 arrays, exact in integers, returned as double.
// CovarianceSum64(x, y, n) = n * sum(x*y) - sum(x) * sum(y); a fitted slope is
// CovarianceSum64(x, y, n) / CovarianceSum64(x, x, n).
double CovarianceSum64(const int32_t* x, const int32_t* y, int n);
double SumValues64(const int32_t* values, int n);

// ln(x / 2^20) x 2^20 for x > 0; fatal for 0.
int32_t FixedLn(uint32_t x);
// e^(-x / 2^20) x 2^20: 1048576 at 0, falling to 1 at 15263167; 0 beyond and for
// negative x.
int32_t FixedExpNeg(int32_t x);
// The angle of the vector (x, y) in 1/1024 radian, -3217 .. 3217 (a quarter turn
// is 1608); fatal for (0, 0).
int32_t FixedAtan2(int32_t y, int32_t x);
// The square root, rounded to the nearest integer for small arguments; 0 for a <= 0.
int32_t IntSqrt(int32_t a);

// Profile searches over int32 arrays (indices inclusive).
// The index of the largest of values[first .. last], the first on ties; first
// when last < first + 1.
int ArgMaxRange(const int32_t* values, int first, int last);
// The index of the largest of values[0 .. last], the last on ties; 0 when last <= 0.
int ArgMaxLast(const int32_t* values, int last);
// The position of the maximum of values[first .. last] in 1/1024 of an index,
// refined by the parabola through the peak and its two neighbours.
int32_t FindPeakPosition(const int32_t* values, int first, int last);
// out[i] = values[i] where no value within radius before it is larger and every
// value within radius after it is smaller, else 0. Fatal on null arrays or a
// non-positive n or radius.
void FindLocalMaxima(int32_t* out, const int32_t* values, int n, int radius);

// y at x by linear interpolation in the ascending table xs -> ys of n points,
// truncating, clamped to the first and last y.
int32_t InterpolateTable(const int32_t* xs, const int32_t* ys, int n, int32_t x);
// Clamps *value into lo .. hi; fatal when lo > hi.
void ClampToRange(int32_t lo, int32_t* value, int32_t hi);

// Packed fractions: num in bits 0-15, den in bits 16-31, both below 32768, den at
// least 1, always in lowest terms.
using PackedFraction = uint32_t;
int32_t GreatestCommonDivisor(int32_t a, int32_t b);  // fatal on a negative argument
PackedFraction PackFraction(int32_t num, int32_t den);
PackedFraction AddPackedFractions(PackedFraction p, PackedFraction q);
int ComparePackedFractions(PackedFraction p, PackedFraction q);  // -1, 0 or 1
inline int32_t PackedNumerator(PackedFraction p) { return int32_t(p & 0xFFFF); }
inline int32_t PackedDenominator(PackedFraction p) { return int32_t(p >> 16); }

}  // namespace engine
