// beatcounter.cpp: reduced fractions of a whole note.
#include "score/beatcounter.h"

#include <cstdlib>
#include <limits>
#include <numeric>

namespace {

// Fraction arithmetic that is either exact or throws. Sum, Subtract and Multiply work out a 64-bit
// numerator and denominator and hand them to FromWide, which reduces them before testing that they
// fit 32 bits; Add stores Sum's result in place, and DivideByRatio goes through Multiply. Compare
// cross-multiplies instead and creates no new fraction. Because numerator and denominator are
// public and can change after construction, the operations check denominators again rather than
// rely on the constructor.
bool FitsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

void CheckDenominator(int64_t d) {
    if (d <= 0) throw CNiffWriterError();
}

// Both denominators are positive 32-bit values, so the lcm and every numerator
// rescaled to it fit in 64 bits.
int64_t LeastCommonDenominator(int32_t d1, int32_t d2) { return std::lcm(int64_t(d1), int64_t(d2)); }

}  // namespace

CBeatCounter::CBeatCounter(int32_t n, int32_t d) : numerator(n), denominator(d) {
    CheckDenominator(d);
    // Reduces at once, so 6/8 is stored as 3/4. CTimeSig has to go through the Unreduced
    // constructor to keep 6/8 as written.
    CBeatCounter::Reduce();
}

CBeatCounter::CBeatCounter(int32_t n, int32_t d, Unreduced) : numerator(n), denominator(d) {
    CheckDenominator(d);
}

CBeatCounter CBeatCounter::FromWide(int64_t n, int64_t d) {
    CheckDenominator(d);
    // A zero skips the division and keeps its denominator: 1/8 minus 1/8 gives 0/8, not 0/1.
    if (n != 0) {
        int64_t g = std::gcd(n < 0 ? -n : n, d);
        n /= g;
        d /= g;
    }
    // Tested after the division, so a large intermediate is accepted when its reduced form fits.
    if (!FitsInt32(n) || !FitsInt32(d)) throw CNiffWriterError();
    return CBeatCounter(int32_t(n), int32_t(d), Unreduced{});
}

void CBeatCounter::Reduce() {
    CheckDenominator(denominator);
    if (numerator == 0) return;
    // Widened before taking the absolute value, since the lowest 32-bit numerator has no positive
    // 32-bit counterpart.
    int64_t g = std::gcd(std::llabs(int64_t(numerator)), int64_t(denominator));
    numerator = int32_t(numerator / g);
    denominator = int32_t(denominator / g);
}

void CBeatCounter::GetRational(int16_t* n, int16_t* d) const {
    *n = int16_t(numerator);
    *d = int16_t(denominator);
}

bool CBeatCounter::IsNonZero() const { return Compare(CBeatCounter()) != kBeatEqual; }

void CBeatCounter::ToCommonDenominator(CBeatCounter& a, CBeatCounter& b) {
    CheckDenominator(a.denominator);
    CheckDenominator(b.denominator);
    // For 1/6 and 1/4 the common denominator is 12, giving 2/12 and 3/12.
    int64_t l = LeastCommonDenominator(a.denominator, b.denominator);
    int64_t na = int64_t(a.numerator) * (l / a.denominator);
    int64_t nb = int64_t(b.numerator) * (l / b.denominator);
    // Nothing has been written yet, so a throw here leaves both fractions as they were.
    if (!FitsInt32(l) || !FitsInt32(na) || !FitsInt32(nb)) throw CNiffWriterError();
    a.numerator = int32_t(na);
    b.numerator = int32_t(nb);
    a.denominator = b.denominator = int32_t(l);
}

void CBeatCounter::Add(const CBeatCounter& other) {
    // The sum is complete before either field changes, so adding a value to itself works and a
    // throw leaves this one intact.
    CBeatCounter sum = Sum(other);
    numerator = sum.numerator;
    denominator = sum.denominator;
}

CBeatCounter CBeatCounter::Sum(const CBeatCounter& other) const {
    CheckDenominator(denominator);
    CheckDenominator(other.denominator);
    int64_t l = LeastCommonDenominator(denominator, other.denominator);
    int64_t n = int64_t(numerator) * (l / denominator) + int64_t(other.numerator) * (l / other.denominator);
    return FromWide(n, l);
}

CBeatCounter CBeatCounter::Subtract(const CBeatCounter& other) const {
    CheckDenominator(denominator);
    CheckDenominator(other.denominator);
    int64_t l = LeastCommonDenominator(denominator, other.denominator);
    int64_t n = int64_t(numerator) * (l / denominator) - int64_t(other.numerator) * (l / other.denominator);
    return FromWide(n, l);
}

int CBeatCounter::Compare(const CBeatCounter& other) const {
    CheckDenominator(denominator);
    CheckDenominator(other.denominator);
    // Products of two 32-bit values fit in 64 bits. For 3/8 against 1/4 this compares 12 with 8
    // and answers kBeatGreater. The sign of the answer carries no order: less is 1, not a negative
    // number.
    int64_t a = int64_t(numerator) * other.denominator;
    int64_t b = int64_t(other.numerator) * denominator;
    return a == b ? kBeatEqual : a < b ? kBeatLess : kBeatGreater;
}

CBeatCounter CBeatCounter::Multiply(const CBeatCounter& other) const {
    CheckDenominator(denominator);
    CheckDenominator(other.denominator);
    return FromWide(int64_t(numerator) * other.numerator, int64_t(denominator) * other.denominator);
}

CBeatCounter CBeatCounter::DivideByRatio(const CBeatCounter& ratio) const {
    // The inverted ratio must itself be a fraction with a positive denominator.
    if (ratio.numerator == 0) throw CNiffWriterError();
    int64_t n = ratio.denominator, d = ratio.numerator;
    // Moves the sign to the numerator, as FromWide refuses a negative denominator. With ratio 3/2,
    // a written 1/8 is multiplied by 2/3 and becomes 1/12.
    if (d < 0) n = -n, d = -d;
    return Multiply(FromWide(n, d));
}

namespace FileExporting {

CTimeSig::CTimeSig(int32_t beats, int32_t beatType, bool sym)
    : CBeatCounter(beats, beatType, Unreduced{}), symbol(sym ? 1 : 0) {}

void CTimeSig::GetNiffTimeSig(int16_t* beats, int16_t* beatType) const {
    *beats = int16_t(numerator);
    *beatType = int16_t(denominator);
    // The symbol flag matters for 4/4 and 2/2 alone; other signatures keep the plain numbers
    // stored above.
    if (!symbol) return;
    if (numerator == 4 && denominator == 4) *beats = -1, *beatType = -1;
    if (numerator == 2 && denominator == 2) *beats = -2, *beatType = -1;
}

}  // namespace FileExporting

CBeatCounter MakeNoteDuration(int durationIndex, int dots) {
    static const int32_t kNumerators[] = {1, 1, 1, 1, 1, 1, 1, 1, 2};
    static const int32_t kDenominators[] = {128, 64, 32, 16, 8, 4, 2, 1, 1};
    if (durationIndex < 0 || durationIndex > 8 || dots < 0 || dots > 3) throw CNiffWriterError();
    CBeatCounter value(kNumerators[durationIndex], kDenominators[durationIndex]);
    CBeatCounter added = value;
    // Each pass halves the last addition, not the total: index 5 with two dots gives 1/4 + 1/8 +
    // 1/16 = 7/16.
    for (int i = 0; i < dots; i++) {
        added = added.Multiply(CBeatCounter(1, 2));
        value.Add(added);
    }
    return value;
}
