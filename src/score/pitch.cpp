// pitch.cpp: spelled pitch arithmetic (see pitch.h).
#include "score/pitch.h"

#include <cstdlib>

#include "score/niffwritererror.h"

namespace {

const int kScale[7] = {0, 2, 4, 5, 7, 9, 11};

// Floor division and modulo, so that negative steps lie in lower octaves.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int FloorMod(int a, int b) { return a - b * FloorDiv(a, b); }

const int kPitchClasses = 12;

}  // namespace

const SpelledRoot kSpelledRoots[kSpelledRootCount] = {
    {0, 0 },
    {0, 1 },
    {1, -1},
    {1, 0 },
    {1, 1 },
    {2, -1},
    {2, 0 },
    {3, 0 },
    {3, 1 },
    {4, -1},
    {4, 0 },
    {4, 1 },
    {5, -1},
    {5, 0 },
    {5, 1 },
    {6, -1},
    {6, 0 },
};

int CNoteDef::Letter() const { return FloorMod(step, 7); }
int CNoteDef::Octave() const { return FloorDiv(step, 7); }

int CNoteDef::NaturalSemitones(int s) { return 12 * FloorDiv(s, 7) + kScale[FloorMod(s, 7)]; }

void CNoteDef::Construct(int letter, int alt, int octave, bool show) {
    step = letter + 7 * octave;
    alteration = alt;
    shown = show ? 1 : 0;
}

int CNoteDef::Semitones() const {
    // A note's letter is 0 to 6, so sign is 1. An interval's letter can be negative, and the scale
    // is then mirrored: (-1, 0) gives -kScale[1] = -2, a major second down.
    int letter = Letter();
    int sign = letter < 0 ? -1 : 1;
    return alteration + 12 * Octave() + sign * kScale[sign * letter];
}

void CNoteDef::Add(const CInterval& interval, bool markShown) {
    // Taken before the step moves, because the new alteration is what is left over. B flat (6, -1)
    // plus (1, 0): 10 + 2 = 12, step 7 is naturally 12, the alteration is 0, so the result is C.
    int total = Semitones() + interval.Semitones();
    step += interval.step;
    alteration = total - NaturalSemitones(step);
    Normalize(2);
    if (markShown && alteration != 0) shown = 1;
}

void CNoteDef::Normalize(int limit) {
    // Each turn moves one step towards the alteration and changes it by 1 or 2, so limit must be
    // at least 1: with 0, C sharp and D flat would alternate for ever.
    while (std::abs(alteration) > limit) {
        int total = Semitones();
        step += alteration > 0 ? 1 : -1;
        alteration = total - NaturalSemitones(step);
    }
}

void CNoteDef::Simplify() {
    Normalize(1);
    if (alteration == 0) return;
    int total = Semitones();
    int letter;
    switch (FloorMod(total, kPitchClasses)) {
    case 0: letter = 0; break;   // B sharp -> C
    case 3:                      // D sharp -> E flat
    case 4: letter = 2; break;   // F flat -> E
    case 5: letter = 3; break;   // E sharp -> F
    case 8: letter = 5; break;   // G sharp -> A flat
    case 10:                     // A sharp -> B flat
    case 11: letter = 6; break;  // C flat -> B
    default: return;
    }
    // The new letter lies at most one step away.
    for (int s = step - 1; s <= step + 1; s++) {
        // Searching the neighbouring steps carries the octave along: B sharp (6, 1) has total 12,
        // letter 0 is found at step 7, and the alteration becomes 0.
        if (FloorMod(s, 7) != letter) continue;
        step = s;
        alteration = total - NaturalSemitones(s);
        return;
    }
}

CInterval CNoteDef::IntervalTo(const CNoteDef& other) const {
    int steps = other.step - step;
    CInterval interval(steps, 0);
    // The correction is what the plain interval of that many steps lacks: C to E flat is 3 - 0 - 4
    // = -1, a minor third.
    interval.alteration = other.Semitones() - Semitones() - interval.Semitones();
    return interval;
}

void CNoteDef::SetAlterationFromCode(int code) {
    static const int kAlterations[] = {0, 1, -1, 2, -2};
    if (code < 0 || code > 4) throw CNiffWriterError();
    alteration = kAlterations[code];
}
