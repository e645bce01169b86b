// chorddecode.cpp: chord token decoding (see chorddecode.h).
#include "score/chorddecode.h"

#include "score/lookahead.h"
#include "score/pitch.h"
#include "score/reader.h"
#include "score/score.h"
#include "score/tokenfields.h"

namespace {

const int kMaxNoteheadStyle = 2;

// The export's notehead shape by notehead style (rows) and duration code 0 to 8.
const uint8_t kNoteheadShapes[3][kMaxChordDurationCode + 1] = {
    {4, 4, 4, 4, 4, 4, 3, 2, 1},
    {7, 7, 7, 7, 7, 7, 8, 8, 8},
    {6, 6, 6, 6, 6, 6, 5, 5, 5},
};

// By articulation code 0 to 6; code 7 is not defined and adds nothing.
const int kArticulationCodeBits[8] = {0, 128, 128, 128, 128, 8, 2048, 0};
// By flag bit 0 to 6 of the articulation flags.
const int kArticulationFlagBits[7] = {2, 1, 4, 32, 16, 64, 1024};

// Token accidental 0 to 7 -> the export's pair (1 double flat, 2 flat, 3
// natural, 4 sharp, 5 double sharp; 6 and 7 the combined forms, whose plain
// accidental is the second).
const uint8_t kAccidentalPairs[8][2] = {
    {0, 0},
    {3, 0},
    {4, 0},
    {2, 0},
    {5, 0},
    {1, 0},
    {7, 4},
    {6, 2}
};

// Open strings in semitones above the reference C, lowest string first.
const int kFourStringTuning[] = {4, 9, 14, 19};
const int kSixStringTuning[] = {16, 21, 26, 31, 35, 40};
const int kFourStringLines = 4;

// Tablature pitches are spelled from this C, two octaves below the pitch the
// stave steps count from; a raw step of 12 is the bottom line.
const int kReferenceStep = 7;
const int kLowestRawStep = 3, kHighestRawStep = 43;
const int kNoExportAccidentalShift = 3;  // alteration -2 .. 2 -> code 1 .. 5

// MIDI: the notehead's step above the stave step 0 of a tablature stave's
// pitch, and the octave shift that puts that E at 40.
const int kMidiStepOffset = 18;
const int kMidiSemitoneOffset = 12;

bool StaveIsTablature(int stave) {
    if (stave < 0 || stave >= kScoreSlotCount) throw CNiffWriterError();
    return StaveAttributes.tablature[stave] != 0;
}

}  // namespace

void StaveChord::DecodeHeader(const uint8_t* chordToken) {
    static_cast<ChordFields&>(*this) = DecodeChordFields(chordToken);
    if (durationCode > kMaxChordDurationCode || noteheadStyle > kMaxNoteheadStyle) throw CNiffWriterError();
    token = chordToken;
    niffNoteheadShape = kNoteheadShapes[noteheadStyle][durationCode];
    duration = MakeNoteDuration(durationCode, dots);
}

int DecodeChordArticulations(const uint8_t* token) {
    const ChordFields c = DecodeChordFields(token);
    int bits = kArticulationCodeBits[c.articulationCode];
    int flags = c.articulationBits;
    for (int i = 0; i < 7; i++)
        if (flags & (1 << i)) bits |= kArticulationFlagBits[i];
    return bits;
}

void DecodePitchedNotehead(const uint8_t* token, int stave, int index, int voice, const CMRWReader* tieReader,
                           StaveNotehead* out) {
    if (StaveIsTablature(stave)) throw CNiffWriterError();
    const uint8_t* head = ChordNotehead(token, index);
    out->position = int8_t(NoteheadStep(head));
    int a = NoteheadByte::Accidental::Get(head);
    out->accidental = kAccidentalPairs[a][0];
    out->accidental2 = kAccidentalPairs[a][1];
    if (tieReader) out->tie = uint8_t(FindTieEnd(token, stave, out->position, voice, *tieReader));
}

void DecodeTabNotehead(const uint8_t* token, int stave, int index, int voice, const CMRWReader* tieReader,
                       StaveNotehead* out, bool clip) {
    if (!StaveIsTablature(stave)) throw CNiffWriterError();
    const uint8_t* head = ChordNotehead(token, index);
    int fret = NoteheadByte::Fret::Get(head);
    int string = NoteheadByte::String::Get(head);
    bool fourStrings = StaveAttributes.lineCount[stave] == kFourStringLines;
    const int* tuning = fourStrings ? kFourStringTuning : kSixStringTuning;
    int strings = fourStrings ? 4 : 6;
    // A string the stave does not have has no pitch.
    if (string >= strings) throw CNiffWriterError();

    CNoteDef note(kReferenceStep, tuning[string] + fret, true);
    note.Simplify();
    CInterval interval = CNoteDef(kReferenceStep, 0).IntervalTo(note);
    int raw = interval.step + 1;
    if (raw < kLowestRawStep || raw > kHighestRawStep) throw CNiffWriterError();
    if (clip && raw > kHighestNoteheadStep + kNoteheadStepBias)
        raw = kHighestNoteheadStep + kNoteheadStepBias;
    if (interval.alteration < -2 || interval.alteration > 2) throw CNiffWriterError();

    out->fret = uint8_t(fret);
    out->string = uint8_t(string);
    out->position = int8_t(raw - kNoteheadStepBias);
    out->accidental = uint8_t(interval.alteration + kNoExportAccidentalShift);
    out->accidental2 = 0;
    if (tieReader) out->tie = uint8_t(FindTieEnd(token, stave, out->position, voice, *tieReader));
}

int TabNoteheadMidiPitch(const uint8_t* token, int stave, int index) {
    StaveNotehead head;
    DecodeTabNotehead(token, stave, index, 0, nullptr, &head, false);
    // Export accidental code -> the alteration code of CNoteDef.
    static const int kAlterationCodes[6] = {-1, 4, 2, 0, 1, 3};
    int code = head.accidental2 ? head.accidental2 : head.accidental;
    CNoteDef note(head.position + kMidiStepOffset, 0);
    if (code >= 1 && code <= 5) note.SetAlterationFromCode(kAlterationCodes[code]);
    return note.Semitones() + kMidiSemitoneOffset;
}

void StaveChord::Decode(const uint8_t* chordToken, const CMRWReader& reader, int stave, bool withLookahead) {
    noteheads.clear();
    DecodeHeader(chordToken);
    articulations = DecodeChordArticulations(chordToken);
    beamChordCount = 0;
    if (grace) beamed = 0;
    beamStart = uint8_t(beamed && beamStart);
    if (withLookahead && beamStart) {
        int count = CountBeamChords(chordToken, stave, reader);
        beamChordCount = uint8_t(count > 255 ? 255 : count);
        if (count < 2) beamStart = beamed = 0;
    }
    tablature = StaveIsTablature(stave) ? 1 : 0;
    const CMRWReader* tieReader = withLookahead ? &reader : nullptr;
    noteheads.resize(noteheadCount);
    for (int i = 0; i < noteheadCount; i++) {
        if (tablature)
            DecodeTabNotehead(chordToken, stave, i, voice, tieReader, &noteheads[i], true);
        else
            DecodePitchedNotehead(chordToken, stave, i, voice, tieReader, &noteheads[i]);
    }
    // Highest first; equal positions keep their order.
    for (int i = 1; i < noteheadCount; i++)
        for (int j = i; j > 0 && noteheads[j].position > noteheads[j - 1].position; j--)
            std::swap(noteheads[j], noteheads[j - 1]);
    lineCount = StaveAttributes.lineCount[stave];
}
