// beatcounter.h: exact musical time for the score readers, as fractions of a
// whole note (a quarter is 1/4, a breve 2/1). Tuplets and dots never round.
// The tick measure of tokens.h is a different, integer measure; the two are
// never mixed.
//
// Arithmetic uses 64-bit intermediates and reduces; a result whose reduced
// numerator or denominator does not fit in 32 bits, and a denominator that is
// not positive, throw CNiffWriterError instead of giving a wrong value.
#pragma once

#include <cstdint>

#include "score/niffwritererror.h"

// Compare answers.
enum BeatCompare : int { kBeatEqual = 0, kBeatLess = 1, kBeatGreater = 2 };

class CBeatCounter {
public:
    CBeatCounter() = default;  // 0/1
    // Stores both and reduces.
    CBeatCounter(int32_t numerator, int32_t denominator);
    CBeatCounter(const CBeatCounter&) = default;  // copies without reducing
    CBeatCounter& operator=(const CBeatCounter&) = default;
    virtual ~CBeatCounter() = default;

    // Divides both by their greatest common divisor; the sign stays on the
    // numerator. A zero keeps its denominator: 0/8 stays 0/8.
    virtual void Reduce();
    // Numerator and denominator as 16-bit values (truncated).
    void GetRational(int16_t* numerator, int16_t* denominator) const;
    // True when the value compares unequal to 0/1.
    virtual bool IsNonZero() const;

    // Rewrites both over their least common denominator; the values stay.
    static void ToCommonDenominator(CBeatCounter& a, CBeatCounter& b);

    void Add(const CBeatCounter& other);
    CBeatCounter Sum(const CBeatCounter& other) const;
    CBeatCounter Subtract(const CBeatCounter& other) const;
    // kBeatEqual, kBeatLess (this is less) or kBeatGreater; 0/8 equals 0/1.
    int Compare(const CBeatCounter& other) const;
    CBeatCounter Multiply(const CBeatCounter& other) const;
    // this x (ratio denominator / ratio numerator): a written duration inside a
    // tuplet of ratio n/unit becomes its sounding one.
    CBeatCounter DivideByRatio(const CBeatCounter& ratio) const;

    bool operator<(const CBeatCounter& o) const { return Compare(o) == kBeatLess; }
    bool operator>(const CBeatCounter& o) const { return Compare(o) == kBeatGreater; }
    bool operator<=(const CBeatCounter& o) const { return Compare(o) != kBeatGreater; }
    bool operator>=(const CBeatCounter& o) const { return Compare(o) != kBeatLess; }
    bool SameValue(const CBeatCounter& o) const { return Compare(o) == kBeatEqual; }

    int32_t numerator = 0;
    int32_t denominator = 1;

protected:
    struct Unreduced {};
    CBeatCounter(int32_t n, int32_t d, Unreduced);
    // A reduced fraction from 64-bit parts; throws when it cannot be held.
    static CBeatCounter FromWide(int64_t n, int64_t d);
};

namespace FileExporting {

// A time signature or tuplet ratio: beats over beat type, never reduced, so 6/8
// keeps its written form. Used as a length it is the fraction beats/beat type.
class CTimeSig : public CBeatCounter {
public:
    CTimeSig() : CBeatCounter(4, 4, Unreduced{}) {}  // 4/4, symbol clear
    CTimeSig(int32_t beats, int32_t beatType, bool symbol = false);
    CTimeSig(const CTimeSig&) = default;
    CTimeSig& operator=(const CTimeSig&) = default;

    void Reduce() override {}
    void InitDefault() { *this = CTimeSig(); }
    void ConstructFrom(const CTimeSig& other) { *this = other; }
    // Beats and beat type; with the symbol flag 4/4 gives (-1, -1) (common
    // time) and 2/2 gives (-2, -1) (cut time).
    void GetNiffTimeSig(int16_t* beats, int16_t* beatType) const;
    // The bar length as a reduced fraction of a whole note.
    CBeatCounter Length() const { return CBeatCounter(numerator, denominator); }

    uint8_t symbol = 0;
};

}  // namespace FileExporting

// The value of a note or rest of duration index 0 to 8 (1/128 to 2/1) with 0
// to 3 dots, each dot adding half of the previous addition. Other indices or dot
// counts throw CNiffWriterError.
CBeatCounter MakeNoteDuration(int durationIndex, int dots);
