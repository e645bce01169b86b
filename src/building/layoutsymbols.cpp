// layoutsymbols.cpp: clef, key, time-signature and bar-line symbols of a
// laid-out system, and their widths.
#include "building/layoutsymbols.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Widths and gaps in millimetres of the nominal 8 mm staff.
const double kSystemClefWidth = 6.0;
// With the 6.0 clef width, a system-start clef moves x on by 8.0.
const double kSystemClefGap = 2.0;
const double kClefChangeWidth = 3.0;
const double kClefChangeGap = 1.5;    // after the previous object, and after the clef
const double kClefChangeReach = 3.0;  // a changed clef may start this far left of x
const double kKeyAccidentalWidth = 2.8;
const double kTimeDigitWidth = 3.0;
const double kTimeGap = 3.0;
const double kCautionaryTimeShift = 2.0;
const double kCautionaryCloseShift = 3.0;
const double kBarLineLead = 1.0;
const double kBarLineGap = 2.0;

// Staff rows of the records: 4 the top line, 8 the middle, 12 the bottom.
const int16_t kTopRow = 4, kMiddleRow = 8, kBottomRow = 12;

// The mark counts in the justifying pass alone; the other passes lay the staff out whatever it
// says.
bool SkipsEmptyStaff(const LayoutSymbolTarget& at) {
    return at.pass == kLayoutJustifying && at.state.staffEmpty[at.track][at.staff];
}

// `needed` zeroed records at the end of the list, or null when they do not all
// fit: they are then counted lost. A time signature is refused whole, since one
// cut short would read back as another metre.
SymbolRecord* AppendSymbols(const LayoutSymbolTarget& at, int needed) {
    // Dereferences work unchecked: callers test at.write and at.work first.
    LayoutPageWork& work = *at.work;
    if (work.symbolCount + needed > kPageSymbolRoom) {
        work.lost[kLostSymbols] += needed;
        return nullptr;
    }
    // The records are consecutive, so a caller that asked for several can step through them from
    // this pointer.
    SymbolRecord* first = &work.symbols[size_t(work.symbolCount)];
    // Clearing matters because FillSymbol does not set every field: derived, for one, stays as
    // cleared unless the time signature code sets it.
    for (int k = 0; k < needed; k++) first[k] = {};
    work.symbolCount += needed;
    return first;
}

void FillSymbol(SymbolRecord& r, const LayoutSymbolTarget& at, int code, int value, int16_t top,
                int16_t bottom, int16_t left, int16_t right) {
    r.code = int16_t(code);
    r.value = value;
    r.topRow = top;
    r.bottomRow = bottom;
    r.left = left;
    r.right = right;
    r.staff = LayoutStaveNumber(at.work, at.track, at.staff);
}

// Ignores the sign and gives 1 for 0, which agrees with the length of std::to_string(std::abs(n));
// PlaceTimeSignature reserves by this count and writes by that string, so the two must stay equal.
int DigitCount(int n) {
    int digits = 1;
    for (n = std::abs(n); n >= 10; n /= 10) digits++;
    return digits;
}

}  // namespace

int16_t LayoutStaveNumber(const LayoutPageWork* work, int track, int staff) {
    if (!work) return 0;
    int stave = work->staveOf[track][staff];
    // A staff without a stave (negative) gets 0, the same number as the system's first stave.
    // Stave 5 in a system that starts at stave 3 gets 2.
    return int16_t(stave < 0 ? 0 : stave - work->systemFirstStave);
}

// The clef goes into the state before the empty-staff test, so the state stays right for a staff
// that is skipped.
bool PlaceClef(const LayoutSymbolTarget& at, double* x, double* endX, bool systemStart, int clef,
               int octave) {
    LayoutClefState& state = at.state.clef[at.track][at.staff];
    state.clef = clef;
    state.octave = octave;
    // A clef change in the measuring pass makes the staff count as shown; a system-start clef
    // comes with kLayoutSystemClef and leaves the mark alone.
    if (at.pass == kLayoutMeasuring) at.state.staffEmpty[at.track][at.staff] = 0;
    if (SkipsEmptyStaff(at)) return true;
    double start, end;
    if (systemStart) {
        start = *x;
        end = start + kSystemClefWidth;
    } else {
        // The clef moves back into free room before x but keeps 1.5 from the previous object. With
        // x 20 and endX 10 it starts at 17 and x becomes 21.5; with endX 17 it starts at 18.5 and
        // x becomes 23.
        start = std::max(*endX + kClefChangeGap, *x - kClefChangeReach);
        *x = start;
        end = start + kClefChangeWidth;
    }
    *endX = end;
    bool written = true;
    if (at.write && at.work) {
        SymbolRecord* r = AppendSymbols(at, 1);
        if (r) FillSymbol(*r, at, clef, octave, kTopRow, kBottomRow, LayoutPageX(start), LayoutPageX(end));
        written = r != nullptr;
    }
    *x = end + (systemStart ? kSystemClefGap : kClefChangeGap);
    return written;
}

bool PlaceKeySignature(const LayoutSymbolTarget& at, double* x, double* endX, int newKey, int previousKey,
                       bool keepX) {
    if (SkipsEmptyStaff(at)) return true;
    *endX = *x + KeySignatureWidth(newKey, previousKey);
    bool written = true;
    if (at.write && at.work) {
        // Value 8 makes the assembled key token hidden; a 0 after a key is a
        // key of naturals and stays 0.
        int value = std::abs(newKey);
        if (newKey == 0 && (keepX || previousKey == 0)) value = 8;
        SymbolRecord* r = AppendSymbols(at, 1);
        // Code 17 is for sharps, 16 for flats and also for key 0; three flats (-3) give code 16
        // with value 3.
        if (r)
            FillSymbol(*r, at, newKey > 0 ? 17 : 16, value, kTopRow, kBottomRow, LayoutPageX(*x),
                       LayoutPageX(*endX));
        written = r != nullptr;
    }
    // With keepX the caller's x stays at the key's left edge although endX has moved to its right
    // edge.
    if (!keepX) *x = *endX;
    return written;
}

bool PlaceTimeSignature(const LayoutSymbolTarget& at, double* x, double* endX, int numerator, int denominator,
                        bool symbol, bool cautionary, bool cautionaryClose) {
    if (SkipsEmptyStaff(at)) return true;
    // The longer number sets the width: 12/8 is two digits wide, 6.0, and moves x on by 9.0 with
    // the gap.
    const int width = std::max(DigitCount(numerator), DigitCount(denominator));
    // The symbol request holds for 2/2 and 4/4 alone; other metres are written in digits
    // regardless.
    const bool glyph =
        symbol && ((numerator == 2 && denominator == 2) || (numerator == 4 && denominator == 4));
    const int needed = glyph ? 1 : DigitCount(numerator) + DigitCount(denominator);
    double start = *x;
    // A cautionary signature is written 2.0 or 3.0 left of x and leaves both x and endX as they
    // were, so it takes no room here.
    if (cautionary) {
        start = *x - (cautionaryClose ? kCautionaryCloseShift : kCautionaryTimeShift);
    } else {
        *endX = *x + kTimeDigitWidth * width;
    }
    bool written = true;
    // One request covers the whole signature, so 12/8 gets its three records or none.
    SymbolRecord* r = at.write && at.work ? AppendSymbols(at, needed) : nullptr;
    if (r) {
        const int16_t left = LayoutPageX(start);
        if (glyph) {
            FillSymbol(*r, at, numerator == 2 ? 43 : 42, 0, kTopRow, kMiddleRow, left, int16_t(left + 1));
            r->derived = cautionary;
        } else {
            // r is captured by reference and moves on with each digit, so the denominator's
            // records follow the numerator's.
            auto writeDigits = [&](int n, int16_t top, int16_t bottom) {
                std::string digits = std::to_string(std::abs(n));
                for (size_t k = 0; k < digits.size(); k++, r++) {
                    // Each digit lies one pixel right of the one before, which keeps their order:
                    // for 12 at left 100, the 1 is at 100 and the 2 at 101. Numerator and
                    // denominator both start at left.
                    int16_t l = int16_t(left + int(k));
                    // Digits 0 to 9 become codes 32 to 41, just below the glyph codes 42 and 43.
                    FillSymbol(*r, at, 32 + (digits[k] - '0'), 0, top, bottom, l, int16_t(l + 1));
                    r->derived = cautionary;
                }
            };
            writeDigits(numerator, kTopRow, kMiddleRow);
            writeDigits(denominator, kMiddleRow, kBottomRow);
        }
    }
    // Still a valid test after the digits, since stepping r forward never makes it null.
    if (at.write && at.work && !r) written = false;
    if (!cautionary) *x = *endX + kTimeGap;
    return written;
}

// With x at 10 and code 48, the line runs from 11 to 12 and x ends at 14.
bool PlaceBarLine(const LayoutSymbolTarget& at, double* x, double* endX, int code) {
    if (SkipsEmptyStaff(at)) return true;
    *x += kBarLineLead;
    const double start = *x;
    *endX = start + BarLineWidth(code);
    bool written = true;
    if (at.write && at.work) {
        SymbolRecord* r = AppendSymbols(at, 1);
        if (r) FillSymbol(*r, at, code, 0, kTopRow, kBottomRow, LayoutPageX(start), LayoutPageX(*endX));
        written = r != nullptr;
    }
    *x = *endX + kBarLineGap;
    return written;
}

// A change to key 0 needs room for the naturals that cancel the old key: from three sharps, 8.4.
// Any other change counts the new key's accidentals alone, and 0 after 0 has no width.
double KeySignatureWidth(int newKey, int previousKey) {
    return kKeyAccidentalWidth * std::abs(newKey != 0 ? newKey : previousKey);
}

// Includes the gap after the digits, so the plain result equals what PlaceTimeSignature adds to x:
// 6.0 for 4/4, or 4.0 when cautionary.
double TimeSignatureWidth(int numerator, int denominator, bool cautionary) {
    double width = kTimeDigitWidth * std::max(DigitCount(numerator), DigitCount(denominator)) + kTimeGap;
    return cautionary ? width - kCautionaryTimeShift : width;
}

// The line alone, without the 1.0 before and 2.0 after it that PlaceBarLine adds; code 52 thus
// moves x on by 9.0. Codes not listed, such as 48 and 57, are 1.0 wide.
double BarLineWidth(int code) {
    switch (code) {
    case 49:
    case 54:
    case 55:
    case 56: return 3.0;
    case 50:
    case 51: return 4.0;
    case 52: return 6.0;
    default: return 1.0;
    }
}
