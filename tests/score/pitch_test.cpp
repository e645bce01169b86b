/*
 * Checks note spelling by tables: adding an interval, simplifying, respelling within a limit, and
 * finding the interval between two notes. A pitch is a diatonic step plus an alteration in
 * semitones, and the tests check both, since one sound has several spellings. The semitone count
 * is the common measure: adding must raise it by exactly the interval, and simplifying must leave
 * it alone.
 */
#include "score/pitch.h"

#include <gtest/gtest.h>

#include "score/niffwritererror.h"

namespace {

// Steps: 0 is C of octave 0, 7 the C above. Alterations in semitones.
struct AddCase {
    const char* name;
    int step, alteration;          // the note
    // The correction is the distance in semitones from the major or perfect interval of that many
    // steps: one step with 0 is a major second, with -1 a minor one.
    int steps, correction;         // the interval
    int wantStep, wantAlteration;  // after Add
};
// B flat is 11 - 1 = 10 semitones; a major second makes 12, the C at step 7. F double sharp is 7,
// and an augmented unison would need a triple sharp, so the 8 is spelled as G sharp, step 4 with
// 1. A double sharp itself is kept, as the major seventh shows.
const AddCase kAddCases[] = {
    {"B flat up a major second is the next octave's C", 6, -1, 1,  0,  7,  0 },
    {"E up a minor second is F",                        2, 0,  1,  -1, 3,  0 },
    {"E up an augmented unison is E sharp",             2, 0,  0,  1,  2,  1 },
    {"C up a perfect fifth is G",                       0, 0,  4,  0,  4,  0 },
    {"F sharp up a major third is A sharp",             3, 1,  2,  0,  5,  1 },
    {"E flat up a minor third is G flat",               2, -1, 2,  -1, 4,  -1},
    {"D down a major second is C",                      1, 0,  -1, 0,  0,  0 },
    {"C down a major second is B flat below",           0, 0,  -1, 0,  -1, -1},
    {"G sharp up a major seventh is F double sharp",    4, 1,  6,  0,  10, 2 },
    {"F double sharp up an augmented unison respells",  3, 2,  0,  1,  4,  1 },
    {"C down an octave",                                7, 0,  -7, 0,  0,  0 },
};

TEST(NoteDefAdd, KeepsTheSpellingOfTheInterval) {
    for (const AddCase& c : kAddCases) {
        SCOPED_TRACE(c.name);
        CNoteDef note(c.step, c.alteration);
        // Taken first, because Add changes the note in place.
        int before = note.Semitones();
        CInterval interval(c.steps, c.correction);
        note.Add(interval, true);
        EXPECT_EQ(c.wantStep, note.step);
        EXPECT_EQ(c.wantAlteration, note.alteration);
        EXPECT_EQ(before + interval.Semitones(), note.Semitones());
        // The shown mark has to follow the result, not the starting note: B flat raised to C ends
        // with no mark.
        EXPECT_EQ(c.wantAlteration != 0, note.shown != 0);
    }
}

struct SimplifyCase {
    const char* name;
    int step, alteration;
    int wantStep, wantAlteration;
};
// C sharp and D flat both stay, as do F sharp and G flat; D, G and A sharp turn into flats.
// Sixteen semitones on C are an octave and a major third, so step 7 + 2 = 9. Steps below zero
// follow the same rule: -13 is a D, two octaves down.
const SimplifyCase kSimplifyCases[] = {
    {"B sharp becomes the next octave's C", 6,   1,  7,   0 },
    {"D sharp becomes E flat",              1,   1,  2,   -1},
    {"F flat becomes E",                    3,   -1, 2,   0 },
    {"E sharp becomes F",                   2,   1,  3,   0 },
    {"G sharp becomes A flat",              4,   1,  5,   -1},
    {"A sharp becomes B flat",              5,   1,  6,   -1},
    {"C flat becomes the B below",          0,   -1, -1,  0 },
    {"C sharp stays",                       0,   1,  0,   1 },
    {"D flat stays",                        1,   -1, 1,   -1},
    {"G flat stays",                        4,   -1, 4,   -1},
    {"F sharp stays",                       3,   1,  3,   1 },
    {"a natural stays",                     5,   0,  5,   0 },
    {"F double sharp becomes G",            3,   2,  4,   0 },
    {"B double flat becomes A",             6,   -2, 5,   0 },
    {"C with 16 semitones becomes E",       0,   16, 9,   0 },
    {"in a low octave, D sharp",            -13, 1,  -12, -1},
};

TEST(NoteDefSimplify, LeavesAtMostTheCommonSharpOrFlat) {
    for (const SimplifyCase& c : kSimplifyCases) {
        SCOPED_TRACE(c.name);
        CNoteDef note(c.step, c.alteration);
        int before = note.Semitones();
        note.Simplify();
        EXPECT_EQ(c.wantStep, note.step);
        EXPECT_EQ(c.wantAlteration, note.alteration);
        EXPECT_EQ(before, note.Semitones());
    }
}

TEST(NoteDefNormalize, RespellsWithinTheLimit) {
    CNoteDef c16(0, 16);
    c16.Normalize(0);
    EXPECT_EQ(9, c16.step);  // E of octave 1, sixteen semitones up
    EXPECT_EQ(0, c16.alteration);
    // F double flat is 5 - 2 = 3 semitones, the same as E flat with 4 - 1. A limit of 1 lets that
    // one flat stand.
    CNoteDef fDoubleFlat(3, -2);
    fDoubleFlat.Normalize(1);
    EXPECT_EQ(2, fDoubleFlat.step);  // E flat
    EXPECT_EQ(-1, fDoubleFlat.alteration);
}

struct IntervalCase {
    const char* name;
    int fromStep, fromAlteration, toStep, toAlteration;
    int steps, correction, semitones;
};
// Steps are the plain difference, 16 - 7 = 9 for the tenth. B flat to C sharp spans 3 semitones in
// one step, where a major second has 2, so the correction is 1. Downward intervals have negative
// steps and semitones, and a major third down still has correction 0.
const IntervalCase kIntervalCases[] = {
    {"C to the E above the next C is a tenth",   7, 0,  16, 0,  9,  0,  16 },
    {"C to E flat is a minor third",             0, 0,  2,  -1, 2,  -1, 3  },
    {"E to C is a major third down",             2, 0,  0,  0,  -2, 0,  -4 },
    {"D to the C below is a second down",        1, 0,  0,  0,  -1, 0,  -2 },
    {"C to the C below is an octave down",       7, 0,  0,  0,  -7, 0,  -12},
    {"B flat to C sharp is an augmented second", 6, -1, 7,  1,  1,  1,  3  },
};

TEST(NoteDefIntervalTo, GivesStepsAndCorrection) {
    for (const IntervalCase& c : kIntervalCases) {
        SCOPED_TRACE(c.name);
        CInterval i = CNoteDef(c.fromStep, c.fromAlteration).IntervalTo(CNoteDef(c.toStep, c.toAlteration));
        EXPECT_EQ(c.steps, i.step);
        EXPECT_EQ(c.correction, i.alteration);
        EXPECT_EQ(c.semitones, i.Semitones());
        EXPECT_EQ(0, i.shown);
    }
}

TEST(NoteDefLetters, NotesFloorAndIntervalsTruncate) {
    CNoteDef low(-1, 0);  // the B below C of octave 0
    // A note's octave is rounded down so that its letter stays within 0 to 6: step -1 is letter 6
    // of octave -1. An interval divides toward zero instead, leaving letter -1 and octave 0.
    EXPECT_EQ(6, low.Letter());
    EXPECT_EQ(-1, low.Octave());
    EXPECT_EQ(-1, low.Semitones());
    CInterval down(-1, 0);
    EXPECT_EQ(-1, down.Letter());
    EXPECT_EQ(0, down.Octave());
    CNoteDef built;
    built.Construct(4, -1, 3, true);  // G flat of octave 3
    // Three octaves of seven steps plus letter 4 make 25; in semitones 36 + 7 - 1 = 42.
    EXPECT_EQ(25, built.step);
    EXPECT_EQ(42, built.Semitones());
    EXPECT_EQ(1, built.shown);
}

TEST(NoteDefAlterationCodes, MapNaturalSharpFlatAndDoublesAndRejectTheRest) {
    const int kWant[] = {0, 1, -1, 2, -2};
    for (int code = 0; code < 5; code++) {
        SCOPED_TRACE(code);
        // Starts from an alteration that no code produces, so code 0 is seen to reset it and not
        // merely to leave it alone.
        CNoteDef n(0, 7);
        n.SetAlterationFromCode(code);
        EXPECT_EQ(kWant[code], n.alteration);
    }
    CNoteDef n;
    // Just past either end of the five codes the call must throw.
    EXPECT_THROW(n.SetAlterationFromCode(5), CNiffWriterError);
    EXPECT_THROW(n.SetAlterationFromCode(-1), CNiffWriterError);
}

}  // namespace
