// Pitch spelling: positions and accidentals for a key, clef and octave line,
// key transposition, staves written again under a new clef, and a staff
// transposed by an interval.
#include "editing/pitchspelling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "editing/notecommands.h"
#include "testscores.h"

namespace {

const int kTrebleCode = kClefTreble + 1, kBassCode = kClefBass + 1;

}  // namespace

TEST(PitchSpelling, PositionAndAccidentalFollowKeyClefAndOctaveLine) {
    struct Case {
        const char* name;
        int pitch, key, clefCode, octaveLine;
        int position, alteration;
    };
    const Case cases[] = {
        {"middle C, treble",                 60, 0,  kTrebleCode, 0, 10, 0 },
        {"middle C, bass",                   60, 0,  kBassCode,   0, 22, 0 },
        {"middle C, treble an octave lower", 60, 0,  kTrebleCode, 1, 17, 0 },
        {"66 is F sharp with two flats",     66, -2, kTrebleCode, 0, 13, 1 },
        {"66 is G flat with three flats",    66, -3, kTrebleCode, 0, 14, -1},
        {"B major spells G as F##",          67, 5,  kTrebleCode, 0, 13, 2 },
        {"F# major spells D as C##",         62, 6,  kTrebleCode, 0, 10, 2 },
        {"C# major spells A as G##",         69, 7,  kTrebleCode, 0, 14, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.position, PitchToStaffPosition(c.pitch, c.key, c.clefCode, c.octaveLine));
        EXPECT_EQ(c.alteration, AccidentalForPitchInKey(c.pitch, c.key));
        // The natural at the position plus the alteration is the pitch again.
        EXPECT_EQ(c.pitch, NaturalPitchAtPosition(c.position, c.clefCode, c.octaveLine) + c.alteration);
    }
    // Folded into 1..31 by whole octaves.
    EXPECT_EQ(-18, PitchToStaffPosition(12, 0, kTrebleCode, 0));
    EXPECT_EQ(3, PitchToStaffPositionInRange(12, 0, kTrebleCode, 0));
    EXPECT_EQ(31, PitchToStaffPositionInRange(108, 0, kTrebleCode, 0));
}

TEST(PitchSpelling, KeysTransposeAndTellTheirNotes) {
    EXPECT_EQ(5, TransposeKeySignature(-1, 6, false));
    EXPECT_EQ(-5, TransposeKeySignature(1, 6, false));
    EXPECT_EQ(-5, TransposeKeySignature(0, 1, false));  // D flat, not C sharp
    EXPECT_EQ(5, TransposeKeySignature(0, -1, false));  // B, not C flat
    EXPECT_EQ(-1, TransposeKeySignature(5, 6, true));   // back again
    EXPECT_EQ(3, TransposeKeySignature(3, 12, false));  // an octave changes nothing
    EXPECT_TRUE(IsPitchInKey(66, true, 1));             // F sharp in G major
    EXPECT_FALSE(IsPitchInKey(65, false, 1));           // F natural is not
    EXPECT_TRUE(IsPitchInKey(62, false, 0));
    EXPECT_FALSE(IsPitchInKey(61, true, 0));
    EXPECT_TRUE(IsPitchInKey(70, true, -1));  // B flat in F major
    // A sharp moved up a tone stays a sharp; a natural moved by a tone to a
    // white key stays natural, by a semitone to a black key it is a flat.
    EXPECT_EQ(1, AccidentalAfterTransposition(66, 1, 2));
    EXPECT_EQ(0, AccidentalAfterTransposition(60, 0, 2));
    EXPECT_EQ(-1, AccidentalAfterTransposition(60, 0, 1));
    EXPECT_EQ(1, AccidentalAfterTransposition(61, 1, 12));  // an octave keeps it
    EXPECT_EQ(4, DiatonicStepToSemitones(2, 1, false));
    EXPECT_EQ(-13, DiatonicStepToSemitones(7, 0, true));
}

TEST(PitchSpelling, TrebleStaffRewrittenForBassKeepsEveryPitch) {
    TestScore score;
    Tokens::ChordFields e4, c4, fSharp, fInForce;
    e4.heads = {{0}};   // position 12
    c4.heads = {{-2}};  // position 10
    fSharp.heads = {
        {1, 2}
    };             // F with its sharp
    fInForce.heads = {{1}};  // F, the sharp still in force
    Tokens tokens = Tokens().Clef(kClefTreble).Key(0);
    int32_t firstChord = int32_t(tokens.bytes.size());
    tokens.Chord(e4).Chord(c4).Chord(fSharp).Chord(fInForce).BarEnd().Chord(fInForce).SystemEnd().End();
    score.Set(1, tokens.bytes, 5, false, L"Cello");
    StaffSpelling inForce = StaffSpellingAt(ScoreStreams.block[1], ScoreStreams.used[1], firstChord);
    EXPECT_EQ(kClefTreble, inForce.clefType);

    RespellStaffNotes(1, firstChord, false, kSpellingUnchanged, kClefBass, kSpellingUnchanged,
                      kSpellingUnchanged, &inForce);

    // Heads as (position, accidental code): E4 and C4 move up a clef's
    // worth; the sharp is written once, the next F in the bar takes it from
    // there, and after the bar line F is natural again without a sign.
    const uint8_t* s = ScoreStreams.block[1] + firstChord;
    const int kChordBytes = ChordToken::kHeaderBytes + 1;
    const int kBarBytes = 1;
    const int32_t heads[] = {5, 5 + kChordBytes, 5 + 2 * kChordBytes, 5 + 3 * kChordBytes,
                             5 + 4 * kChordBytes + kBarBytes};
    const int expected[][2] = {
        {24, 0},
        {22, 0},
        {25, 2},
        {25, 0},
        {25, 0}
    };
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i][0], NoteheadByte::BiasedStep::Get(s + heads[i]));
        EXPECT_EQ(expected[i][1], NoteheadByte::Accidental::Get(s + heads[i]));
    }
    EXPECT_EQ(kClefBass, inForce.clefType);
}

TEST(PitchSpelling, VoiceMaskListsTheVoicesOfTheStaffsChords) {
    TestScore score;
    score.Set(1, Tokens().Note(5, 0).Note(5, 2).Rest(5, 3).End().bytes);
    EXPECT_EQ(0b0101, GetStaffVoiceMask(ScoreStreams, 1));
    EXPECT_EQ(0, GetStaffVoiceMask(ScoreStreams, 5));  // no stream
}

// One staff transposed by a diatonic interval: C4 and A4 in C major go up or
// down by the interval's semitones; a tablature staff and a staff the score
// does not hold are refused and keep their bytes.
TEST(PitchSpelling, AStaffTransposedByAnIntervalMovesItsNotesByItsSemitones) {
    const struct {
        const char* name;
        int steps, quality;
        bool down;
        int c4, a4;  // the heads' positions afterwards (C4 10, A4 15)
    } cases[] = {
        {"perfect unison",         0,  1, false, 10, 15},
        {"major third up",         2,  1, false, 12, 17},
        {"perfect fifth down",     4,  1, true,  6,  11},
        {"two perfect octaves up", 14, 1, false, 24, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestScore score;
        Tokens::ChordFields c4, a4;
        c4.heads = {{-2}};
        a4.heads = {{3}};
        Tokens tokens = Tokens().Clef(kClefTreble).Key(0);
        const int32_t first = int32_t(tokens.bytes.size());
        tokens.Chord(c4).Chord(a4).BarEnd().SystemEnd().End();
        score.Set(1, tokens.bytes, 5, false, L"Flute");
        const int semitones = IntervalSemitones(c.steps, c.quality);
        ASSERT_TRUE(TransposeStaffNotes(1, c.down ? -semitones : semitones, false));
        const uint8_t* s = ScoreStreams.block[1] + first;
        const int kChordBytes = ChordToken::kHeaderBytes + 1;
        EXPECT_EQ(c.c4, NoteheadByte::BiasedStep::Get(s + 5));
        EXPECT_EQ(c.a4, NoteheadByte::BiasedStep::Get(s + 5 + kChordBytes));
        EXPECT_EQ(0, NoteheadByte::Accidental::Get(s + 5));
    }
    TestScore score;
    const std::vector<uint8_t> tab = Tokens().Clef(kClefTreble).Note(5, 0).End().bytes;
    score.Set(1, tab, 6, true, L"Guitar");
    EXPECT_FALSE(TransposeStaffNotes(1, 4, false));
    EXPECT_FALSE(TransposeStaffNotes(5, 4, false)) << "no such staff";
    EXPECT_TRUE(std::equal(tab.begin(), tab.end(), ScoreStreams.block[1]));
}
