// pitch.h: spelled pitches and intervals. A pitch is a diatonic step with an
// alteration in semitones, so that a transposition turns B flat into C and not
// into B sharp; an interval is a number of steps with a semitone correction.
#pragma once

#include <cstdint>

class CInterval;

class CNoteDef {
public:
    CNoteDef() = default;
    CNoteDef(int step, int alteration, bool shown = false)
        : step(step), alteration(alteration), shown(shown ? 1 : 0) {}
    CNoteDef(const CNoteDef&) = default;
    CNoteDef& operator=(const CNoteDef&) = default;
    virtual ~CNoteDef() = default;

    // 0 = C ... 6 = B, and the octave with steps 0 to 6 in octave 0.
    virtual int Letter() const;
    virtual int Octave() const;

    void Construct(int letter, int alteration, int octave, bool shown);
    // The pitch in semitones above C of octave 0 (for an interval: its size).
    int Semitones() const;
    // Adds a spelled interval; the result keeps at most two sharps or flats.
    // With markShown an altered result has its accidental written.
    void Add(const CInterval& interval, bool markShown);
    // Respells, keeping the pitch, until |alteration| <= limit.
    void Normalize(int limit);
    // At most one sharp or flat, and the common spelling of the black keys
    // (E flat, A flat, B flat; C sharp or D flat and F sharp or G flat stay).
    void Simplify();
    // The interval from this pitch up (or down) to the other.
    CInterval IntervalTo(const CNoteDef& other) const;
    // Accidental code 0 natural, 1 sharp, 2 flat, 3 double sharp, 4 double
    // flat; any other code throws CNiffWriterError.
    void SetAlterationFromCode(int code);

    int step = 0;
    int alteration = 0;
    uint8_t shown = 0;

protected:
    // The natural pitch of a step, counted as a note.
    static int NaturalSemitones(int step);
};

// Steps and a correction: (4, 0) a perfect fifth up, (2, -1) a minor third up,
// (-1, 0) a major second down. Letter and octave truncate toward zero, so a
// downward interval has a negative letter.
class CInterval : public CNoteDef {
public:
    using CNoteDef::CNoteDef;
    int Letter() const override { return step % 7; }
    int Octave() const override { return step / 7; }
};

// The 17 spellings of chord-symbol roots and basses, index -> letter and
// alteration: C, C#, Db, D, D#, Eb, E, F, F#, Gb, G, G#, Ab, A, A#, Bb, B.
const int kSpelledRootCount = 17;
struct SpelledRoot {
    int letter;
    int alteration;
};
extern const SpelledRoot kSpelledRoots[kSpelledRootCount];
