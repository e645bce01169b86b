// pitchspelling.cpp: see pitchspelling.h.
#include "editing/pitchspelling.h"

#include <algorithm>
#include <cstdlib>

#include "editing/noteorder.h"
#include "midi/generalmidi.h"
#include "midi/midiutils.h"
#include "score/clefs.h"
#include "score/score.h"
#include "score/tokens.h"

namespace {

// Pitch 60 at position 10 anchors NaturalPitchAtPosition. kBasePosition has the same anchor built
// in, so the two must change together.
const int kMiddleC = 60;
const int kMiddleCPosition = 10;  // under the treble clef

// Row of a key in the tables below: keys -7 to -5 share the first row.
int KeyRow(int key) {
    // Keys beyond 7 in either direction are clamped as well, so the result stays within 0..12 and
    // indexes the 13 rows of both tables.
    if (key < -5) key = -5;
    if (key > 7) key = 7;
    return key + 5;
}

// Base positions by key row for the pitch classes 8, 9, 10, 11, 0, 1 ... 7
// (G sharp up to G): 7 the G line of the block, 8 A ... 14 the G above.
const int8_t kBasePosition[13][12] = {
    {8, 8, 9, 10, 10, 11, 11, 12, 13, 13, 14, 14}, // -7, -6, -5
    {8, 8, 9, 10, 10, 11, 11, 12, 12, 13, 14, 14}, // -4
    {8, 8, 9, 9,  10, 11, 11, 12, 12, 13, 14, 14}, // -3
    {8, 8, 9, 9,  10, 11, 11, 12, 12, 13, 13, 14}, // -2
    {8, 8, 9, 9,  10, 10, 11, 12, 12, 13, 13, 14}, // -1
    {7, 8, 9, 9,  10, 10, 11, 12, 12, 13, 13, 14}, // 0
    {7, 8, 9, 9,  10, 10, 11, 11, 12, 13, 13, 14}, // 1
    {7, 8, 8, 9,  10, 10, 11, 11, 12, 13, 13, 14}, // 2
    {7, 8, 8, 9,  10, 10, 11, 11, 12, 12, 13, 14}, // 3
    {7, 8, 8, 9,  9,  10, 11, 11, 12, 12, 13, 14}, // 4
    {7, 8, 8, 9,  9,  10, 11, 11, 12, 12, 13, 13}, // 5
    {7, 8, 8, 9,  9,  10, 10, 11, 12, 12, 13, 14}, // 6
    {7, 7, 8, 9,  9,  10, 11, 11, 12, 12, 13, 14}, // 7
};

// Alterations by key row for the pitch classes 0 to 11.
const int8_t kKeyAlteration[13][12] = {
    {0, -1, 0, -1, -1, 0, -1, 0, -1, 0, -1, -1}, // -7, -6, -5
    {0, -1, 0, -1, 0,  0, -1, 0, -1, 0, -1, -1}, // -4
    {0, -1, 0, -1, 0,  0, -1, 0, -1, 0, -1, 0 }, // -3
    {0, -1, 0, -1, 0,  0, 1,  0, -1, 0, -1, 0 }, // -2
    {0, 1,  0, -1, 0,  0, 1,  0, -1, 0, -1, 0 }, // -1
    {0, 1,  0, -1, 0,  0, 1,  0, 1,  0, -1, 0 }, // 0
    {0, 1,  0, 1,  0,  0, 1,  0, 1,  0, -1, 0 }, // 1
    {0, 1,  0, 1,  0,  0, 1,  0, 1,  0, 1,  0 }, // 2
    {0, 1,  0, 1,  0,  1, 1,  0, 1,  0, 1,  0 }, // 3
    {1, 1,  0, 1,  0,  1, 1,  0, 1,  0, 1,  0 }, // 4
    {1, 1,  0, 1,  0,  1, 1,  2, 1,  0, 1,  0 }, // 5
    {1, 1,  2, 1,  0,  1, 1,  0, 1,  0, 1,  0 }, // 6
    {1, 1,  0, 1,  0,  1, 1,  0, 1,  2, 1,  0 }, // 7
};

// In these four lists the order is that of the signature: the first n entries are what a key of n
// sharps or flats alters. IsPitchInKey relies on this when it reads only the first `count`
// entries.
const int kSharpPitchClasses[7] = {6, 1, 8, 3, 10, 5, 0};  // F# C# G# D# A# E# B#
const int kFlatPitchClasses[7] = {10, 3, 8, 1, 6, 11, 4};  // Bb Eb Ab Db Gb Cb Fb
const int kSharpLetters[7] = {3, 0, 4, 1, 5, 2, 6};        // F C G D A E B (C = 0)
const int kFlatLetters[7] = {6, 2, 5, 1, 4, 0, 3};         // B E A D G C F
const int kNaturalSemitones[7] = {0, 2, 4, 5, 7, 9, 11};

// The % of C++ gives a negative remainder for a negative value; this gives 0..modulus-1, so -1
// modulo 12 is 11 and can index a table.
int PositiveModulo(int value, int modulus) { return ((value % modulus) + modulus) % modulus; }

// Code 2 shifts by 0, so the base positions stand as written under it; each further code puts the
// same pitch two positions higher. Codes outside 1..8 count as unshifted.
int ClefShift(int clefCode) { return clefCode >= 1 && clefCode <= 8 ? 2 * clefCode - 4 : 0; }

// The counterpart of OctaveLinePitchShift: under code 1 a note is written 7 positions higher and
// read 12 semitones lower, so both tables must agree in order and sign.
int OctaveLinePositionShift(int code) {
    static const int kShift[5] = {0, 7, -7, 14, -14};
    return code >= 0 && code <= 4 ? kShift[code] : 0;
}

int OctaveLinePitchShift(int code) {
    static const int kShift[5] = {0, -12, 12, -24, 24};
    return code >= 0 && code <= 4 ? kShift[code] : 0;
}

// Moves by whole octaves of 7 positions, so the letter is kept and only the octave is lost: 0
// becomes 7, -1 becomes 6, 32 becomes 25 and 39 becomes 25.
int FoldIntoRange(int position) {
    if (position < 1) return 7 - PositiveModulo(-position, 7);
    if (position > kSpellingPositions) return (position - 32) % 7 + 25;
    return position;
}

// Accidental codes of a head: 1 natural, 2 sharp, 3 flat, 4 double sharp,
// 5 double flat, 6 sharp after a double sharp, 7 flat after a double flat.
int AlterationOfCode(int code) {
    // Code 0 (nothing written) also gives 0 here, which is not what is in force at the position; a
    // caller must test for 0 first, as RespellChord does.
    static const int kAlteration[8] = {0, 0, 1, -1, 2, -2, 1, -1};
    return kAlteration[code & 7];
}

// The code that writes alteration h where the table holds `inForce`; 0 when
// the table already gives it.
int CodeForAlteration(int h, int inForce) {
    // The answer depends on what is in force: alteration 1 gives code 2 over a natural but 6 over
    // a double sharp, and alteration 0 over a sharp gives 1, a written natural.
    if (h == inForce) return 0;
    switch (h) {
    case 2: return 4;
    case 1: return inForce == 2 ? 6 : 2;
    case -1: return inForce == -2 ? 7 : 3;
    case -2: return 5;
    default: return 1;
    }
}

// The table's entry for a position; a position outside 1..31 (only the
// lowest, 0, can be) has a scratch entry of its own.
int8_t* TableSlot(AlterationTable table, int position, int8_t* scratch) {
    *scratch = 0;
    // What is written to the scratch entry does not last: the next call clears it, so position 0
    // starts unaltered for each head.
    return position >= 1 && position <= kSpellingPositions ? &table[position - 1] : scratch;
}

}  // namespace

int PitchToStaffPosition(int pitch, int key, int clefCode, int octaveLine) {
    // Counting from 8 puts G sharp in column 0, where the tables start. For pitch 60 in key 0, 52
    // gives column 4 and octave 4: 10 + 28 - 28 = position 10.
    int column = PositiveModulo(pitch - 8, 12);  // G sharp first
    return kBasePosition[KeyRow(key)][column] + 7 * ((pitch - 8) / 12) - 28 + ClefShift(clefCode) +
           OctaveLinePositionShift(octaveLine);
}

int PitchToStaffPositionInRange(int pitch, int key, int clefCode, int octaveLine) {
    return FoldIntoRange(PitchToStaffPosition(pitch, key, clefCode, octaveLine));
}

int AccidentalForPitchInKey(int pitch, int key) {
    // Uses the same key row as PitchToStaffPosition, so letter and alteration belong together: 61
    // is position 10 with a sharp in key 0, but position 11 with a flat in key -2.
    return kKeyAlteration[KeyRow(key)][PositiveModulo(pitch, 12)];
}

bool IsPitchInKey(int pitch, bool altered, int key) {
    int pitchClass = PositiveModulo(pitch, 12);
    // Key 0 gives a count of 0: the flat lists are chosen but not read, so no altered note and
    // every natural one is in the key.
    int count = std::abs(key) > 7 ? 7 : std::abs(key);
    if (altered) {
        const int* classes = key > 0 ? kSharpPitchClasses : kFlatPitchClasses;
        for (int i = 0; i < count; i++)
            if (classes[i] == pitchClass) return true;
        return false;
    }
    // An unaltered note must be a white key whose letter the signature leaves alone. In key 1,
    // pitch class 5 is the letter F, the first sharp, so a natural F is outside the key.
    int letter = -1;
    for (int i = 0; i < 7; i++)
        if (kNaturalSemitones[i] == pitchClass) letter = i;
    if (letter < 0) return false;
    const int* letters = key > 0 ? kSharpLetters : kFlatLetters;
    for (int i = 0; i < count; i++)
        if (letters[i] == letter) return false;
    return true;
}

int AccidentalAfterTransposition(int pitch, int a, int interval) {
    // Whole octaves leave the spelling as it is; the rules below would respell some notes.
    if (interval % 12 == 0) return a;
    int c = PositiveModulo(pitch + interval, 12);
    int d = (c == 1 || c == 6 || c == 8) ? 1 : (c == 3 || c == 10) ? -1 : 0;
    // The sign of i ends up telling whether the move goes to the sharp or the flat side of the
    // circle of fifths, not whether it rises. Up 2 or 7 stays positive (sharps); up 1 or 5 is
    // turned negative (flats). The two tests exclude each other, so at most one turns it.
    int i = interval;
    if (std::abs(i % 12) < 7 && i % 2 != 0) i = -i;
    if (std::abs(i % 12) >= 7 && i % 2 == 0) i = -i;
    bool up = i > 0;
    // Pitch classes where a single accidental can stand: the black keys, plus C and F as B sharp
    // and E sharp, or E and B as F flat and C flat.
    bool sharpSide = d != 0 || c == 0 || c == 5;
    bool flatSide = d != 0 || c == 4 || c == 11;
    // For example, C sharp (61) up 6 lands on pitch class 7, which no single sharp reaches; the
    // move is to the sharp side, so it becomes 2, an F double sharp. F sharp (66) up 1 also lands
    // on 7, but on the flat side, and becomes a natural G.
    switch (a) {
    case 0: return d != 0 ? (up ? 1 : -1) : 0;
    case 1: return sharpSide ? 1 : (up ? 2 : 0);
    case 2: return sharpSide ? 1 : 2;
    case -1: return flatSide ? -1 : (up ? 0 : -2);
    case -2: return flatSide ? -1 : -2;
    }
    return a;
}

int TransposeKeySignature(int key, int interval, bool reverse) {
    int v = PositiveModulo(reverse ? -interval : interval, 12);
    int k = key;
    int step = 0;
    // Each interval has two steps 12 fifths apart, naming the same key in sharps or flats; the
    // present key decides which keeps the signature small. Up 1 from key 0 gives -5, but from key
    // -2 gives 5. For 0 nothing is added.
    switch (v) {
    case 1: step = k <= -2 ? 7 : -5; break;
    case 2: step = k >= 4 ? -10 : 2; break;
    case 3: step = k <= -4 ? 9 : -3; break;
    case 4: step = k >= 2 ? -8 : 4; break;
    case 5: step = k < -5 ? 11 : k == 7 ? -13 : -1; break;
    case 6: step = k < 0 ? 6 : -6; break;
    case 7: step = k >= 5 ? -11 : 1; break;
    case 8: step = k <= -3 ? 8 : -4; break;
    case 9: step = k >= 3 ? -9 : 3; break;
    case 10: step = k <= -5 ? 10 : -2; break;
    case 11: step = k >= 1 ? -7 : 5; break;
    }
    int result = k + step;
    // Keys that can be written both ways follow the sign of `interval` as passed, even when
    // `reverse` is set: from key 0, 6 gives -6 and -6 gives 6. An interval of 0 leaves the key
    // untouched.
    if (interval > 0 && result == 6) result = -6;
    if (interval > 0 && result == 7) result = -5;
    if (interval < 0 && result == -6) result = 6;
    if (interval < 0 && result == -5) result = 7;
    return result;
}

int DiatonicStepToSemitones(int steps, int scale, bool negate) {
    static const int kAbove[7] = {1, 3, 5, 6, 8, 10, 12};
    static const int kBelow[7] = {-1, 1, 3, 4, 6, 8, 10};
    const int* table = scale == 0 ? kAbove : scale == 2 ? kBelow : kNaturalSemitones;
    int semitones = table[PositiveModulo(steps, 7)] + 12 * (steps / 7);
    return negate ? -semitones : semitones;
}

int NaturalPitchAtPosition(int position, int clefCode, int octaveLine) {
    int steps = position - ClefShift(clefCode) - kMiddleCPosition;
    // Rounds down, since plain division would put the notes just below middle C an octave too
    // high: one step below gives octave -1 and letter 6, so 60 - 12 + 11 = 59.
    int octaves = steps >= 0 ? steps / 7 : -((-steps + 6) / 7);
    return kMiddleC + 12 * octaves + kNaturalSemitones[PositiveModulo(steps, 7)] +
           OctaveLinePitchShift(octaveLine);
}

void FillAlterationTable(AlterationTable table, int key, int clefType) {
    FillKeySignatureAlterations(table, key > 0, std::abs(key), clefType);
}

// ---- Staves -----------------------------------------------------------------

namespace {

int KeyOfToken(const uint8_t* token) {
    int count = KeyToken::Count::Get(token);
    return KeyToken::Sharps::Get(token) ? count : -count;
}

void WriteKeyToken(uint8_t* token, int key) {
    KeyToken::Count::Set(token, std::abs(key));
    KeyToken::Sharps::Set(token, key > 0 ? 1 : 0);
}

}  // namespace

StaffSpelling StaffSpellingAt(const uint8_t* stream, int32_t used, int32_t offset) {
    StaffSpelling spelling;
    // A token standing at `offset` itself is not counted. A null stream leaves the defaults.
    for (int32_t at = 0; stream && at < offset && at < used && TokenFitsBefore(stream, at, used);
         at = NextTokenOffset(stream, at, used)) {
        const uint8_t* token = stream + at;
        switch (TokenKindOf(token)) {
        case kClefToken:
            spelling.clefType = ClefToken::Type::Get(token);
            spelling.octaveLine = ClefToken::Octave::Get(token);
            break;
        case kKeyToken:
            // A hidden key leaves the earlier one in force.
            if (!KeyToken::Hidden::Get(token)) spelling.key = KeyOfToken(token);
            break;
        default: break;
        }
    }
    return spelling;
}

void RespellChord(uint8_t* stream, int32_t offset, int t, const StaffSpelling& before,
                  AlterationTable beforeTable, int m, const StaffSpelling& after,
                  AlterationTable afterTable) {
    // ClefShift knows codes up to 8, which are types up to 7.
    if (before.clefType > 7 || after.clefType > 7) return;
    uint8_t* token = stream + offset;
    int heads = DecodeChordFields(token).noteheadCount;
    for (int i = 0; i < heads; i++) {
        // Each head is one byte after the chord's header and is changed in place, so the token
        // keeps its length and later offsets stay valid.
        uint8_t* head = token + ChordToken::kHeaderBytes + i;
        int u = NoteheadByte::BiasedStep::Get(head);
        int code = NoteheadByte::Accidental::Get(head);
        int8_t scratch;
        int8_t* oldInForce = TableSlot(beforeTable, u, &scratch);
        // A written accidental stays in the table for later heads at this position; a head without
        // one takes what is there.
        if (code) *oldInForce = int8_t(AlterationOfCode(code));
        int d = *oldInForce;
        int written = NaturalPitchAtPosition(u, ClefCodeOfType(before.clefType), before.octaveLine) + d;
        // Adding t turns the written pitch into the sounding one, and taking m away gives the new
        // written one: with t = 0 and m = -2, a written 60 becomes 62.
        int q = written + t - m;
        int h, g;
        // A note of the old key is spelt as the new key spells it; a chromatic one keeps the
        // direction of its accidental instead.
        if (IsPitchInKey(written, d != 0, before.key)) {
            h = AccidentalForPitchInKey(q, after.key);
            g = PitchToStaffPositionInRange(q, after.key, ClefCodeOfType(after.clefType), after.octaveLine);
        } else {
            h = AccidentalAfterTransposition(written + t, d, -m);
            // Starts from the spelling in key 0 and moves to the neighbouring letter where h asks
            // for another one. For q = 70 under clef code 2 that is B flat at 16; with h = 1 it
            // drops to 15, A sharp.
            g = PitchToStaffPosition(q, 0, ClefCodeOfType(after.clefType), after.octaveLine);
            int pitchClass = PositiveModulo(q, 12);
            if (h == 1 && (pitchClass == 0 || pitchClass == 3 || pitchClass == 5 || pitchClass == 10)) g--;
            if (h == -1 && (pitchClass == 1 || pitchClass == 4 || pitchClass == 6 || pitchClass == 8 ||
                            pitchClass == 11))
                g++;
            if (h == 2) g--;
            if (h == -2) g++;
            // Folded only now, as the corrections above can still push the position out of range.
            g = FoldIntoRange(g);
        }
        int8_t* newInForce = TableSlot(afterTable, g, &scratch);
        NoteheadByte::BiasedStep::Set(head, g);
        // The code is chosen against the old entry, so the table may take h only afterwards; the
        // other way round no accidental would be written.
        NoteheadByte::Accidental::Set(head, CodeForAlteration(h, *newInForce));
        *newInForce = int8_t(h);
    }
}

void RespellStaffNotes(int staff, int32_t offset, bool transposeKeys, int target, int newClefType,
                       int newOctaveLine, int newKey, StaffSpelling* inForce, ScoreStreamTable& streams) {
    if (staff < 0 || staff >= kScoreSlotCount || StaveAttributes.tablature[staff]) return;
    if (newClefType != kSpellingUnchanged && newClefType > 7) return;
    uint8_t* stream = streams.block[staff];
    int32_t used = streams.used[staff];
    if (!stream) return;
    // Must be read before the loop below rewrites key tokens.
    StaffSpelling before = inForce ? *inForce : StaffSpellingAt(stream, used, offset);
    int8_t transposition = 0;
    LookUpGeneralMidiInstrument(StaveAttributes.name[staff], &transposition, staff, nullptr, nullptr);
    int t = transposition;
    int m = target == kSpellingUnchanged ? t : target;
    StaffSpelling after = before;
    if (newClefType != kSpellingUnchanged) after.clefType = newClefType;
    if (newOctaveLine != kSpellingUnchanged) after.octaveLine = newOctaveLine;
    if (newKey == kSpellingTransposeKeys) transposeKeys = true;
    if (newKey != kSpellingUnchanged && newKey != kSpellingTransposeKeys) after.key = newKey;
    AlterationTable beforeTable, afterTable;
    // Holds `before` and `after` by reference, so it has to be called after they change. It also
    // drops the accidentals both tables have gathered.
    auto refill = [&] {
        FillAlterationTable(beforeTable, before.key, before.clefType);
        FillAlterationTable(afterTable, after.key, after.clefType);
    };
    refill();
    for (int32_t at = offset; at < used && TokenFitsBefore(stream, at, used);
         at = NextTokenOffset(stream, at, used)) {
        uint8_t* token = stream + at;
        switch (TokenKindOf(token)) {
        case kControlToken: refill(); break;  // accidentals end with the bar
        case kClefToken:
            // A clef in the stream overrides the new clef and octave line asked for, which
            // therefore last only up to this token.
            before.clefType = after.clefType = ClefToken::Type::Get(token);
            before.octaveLine = after.octaveLine = ClefToken::Octave::Get(token);
            refill();
            break;
        case kKeyToken: {
            int k = KeyOfToken(token);
            // A hidden key is transposed too while the old key is 0, and then counts as in force.
            if (transposeKeys && m != t && (!KeyToken::Hidden::Get(token) || before.key == 0)) {
                // First to the sounding key, then to the new written one: key 2 with t = -2 and m
                // = 0 goes to 0 and stays there.
                int transposed = TransposeKeySignature(TransposeKeySignature(k, -t, true), -m, false);
                WriteKeyToken(token, transposed);
                // The notes that follow are still written in the old key, so `before` keeps k
                // while `after` takes the transposed one.
                before.key = k;
                after.key = transposed;
                refill();
            } else if (!KeyToken::Hidden::Get(token)) {
                before.key = after.key = k;
                refill();
            }
            break;
        }
        case kChordToken:
            RespellChord(stream, at, t, before, beforeTable, m, after, afterTable);
            SetBeamGroupStems(stream, used, at);  // the heads moved: the group's stems follow them
            break;
        default: break;
        }
    }
    // The early returns above leave *inForce as it was.
    if (inForce) *inForce = after;
}

int IntervalSemitones(int steps, int quality) {
    static const int kSemitones[3][7] = {
        {1,  3, 5, 6, 8, 10, 12},
        {0,  2, 4, 5, 7, 9,  11},
        {-1, 1, 3, 4, 6, 8,  10},
    };
    // Negative steps count as a unison. Nine steps of quality 2 give 3 + 12 = 15 semitones.
    const int q = quality == 0 || quality == 2 ? quality : 1;
    const int s = std::max(steps, 0);
    return kSemitones[q][s % 7] + 12 * (s / 7);
}

int StaffTranspositionTarget(int staff, int semitones) {
    int8_t transposition = 0;
    if (staff >= 0 && staff < kScoreSlotCount)
        LookUpGeneralMidiInstrument(StaveAttributes.name[staff], &transposition, staff, nullptr, nullptr);
    // With an instrument at -2 and 2 semitones up the target is -4; RespellStaffNotes then writes
    // each note t - m = 2 higher. A staff out of range counts as transposing by 0.
    return int(transposition) - semitones;
}

int GetStaffVoiceMask(const ScoreStreamTable& streams, int staff) {
    if (staff < 0 || staff >= kScoreSlotCount || !streams.block[staff]) return 0;
    const uint8_t* stream = streams.block[staff];
    int32_t used = streams.used[staff];
    int mask = 0;
    // Stops early once all four voices are found, since nothing further can change the mask.
    for (int32_t at = 0; at < used && mask != 15 && TokenFitsBefore(stream, at, used);
         at = NextTokenOffset(stream, at, used))
        if (TokenKindOf(stream + at) == kChordToken) mask |= 1 << DecodeChordFields(stream + at).voice;
    return mask;
}
