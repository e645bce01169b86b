// musicxmlwriter.h: the MusicXML 2.0 export of the main score.
// WriteMusicXmlFile writes the document head, work and identification,
// defaults, the part list with its MIDI instrument data, then one part per
// stave: the stave's tokens are walked in order and each is handed to the
// writer of its kind (attributes in musicxmlattributes.cpp, notes, rests,
// directions and bar ends in musicxmlmeasures.cpp).
#pragma once

#include <cstdint>

#include "export/musicxmloutput.h"
#include "export/scoreindex.h"
#include "score/readertime.h"

class CMRWReader;

// Writes the main score to path as a partwise MusicXML 2.0 document. False
// when the file cannot be created (nothing is shown), when the score cannot be
// exported (message 10291 is shown; the partial file stays) or when the file
// could not be written completely (the write error is shown).
bool WriteMusicXmlFile(const wchar_t* path);

// What the document head names.
extern const char kMusicXmlDoctype[];
const int kMusicXmlTenths = 400;  // tenths per <scaling> millimetres value
// Used for the scale when the score has no stave size (a 7 mm stave).
const int kDefaultStaveSize254 = 70;

// The tenths per score layout unit for a stave size R (1/254 inch): 40 / R.
double MusicXmlTenthsScale(int staveSize254);

// The part-list MIDI data of one stave.
struct MusicXmlInstrument {
    int program = 1;
    int channel = 1;
    uint8_t percussion = 0;
    int8_t transposition = 0;
    int drumTable[32];          // by notehead position + 12: instrument number, -1 unused
    uint8_t drumKeys[32] = {};  // General MIDI key by position + 12, 0 when none
};

// The stave's instrument; with a channel counter (the part list: channels 1
// upward, skipping 10, which percussion staves take), its channel and, for a
// percussion stave, its drum sounds and their General MIDI keys.
MusicXmlInstrument LookUpStaveInstrument(int stave, int* channelCounter);

// The walk of one stave of a part: the token loop and the state the measure
// writers share.
class MusicXmlStaveWalk {
public:
    MusicXmlStaveWalk(MusicXmlOutput& out, const CExportScoreIndex& index, int stave, int staveInPart);

    void Walk();

    // ---- What the token handlers use ----
    MusicXmlOutput& out;
    const CExportScoreIndex& index;
    int stave;
    int staveInPart;
    ReaderTimeState clock;
    // The clock before the chord being written was placed: its look-aheads
    // read that chord again and place it once more from here.
    ReaderTimeState chordClock;
    int measureNumber = 1;
    int firstMeasureNumber = 1;
    int totalMeasures = 0;
    int systemCounter = 0;
    int barsCounted = 1;
    uint8_t noteSeen = 0;      // a note or rest since the system's start
    uint8_t timeTaken = 0;     // a time signature was taken in this bar
    uint8_t barOverrun = 0;    // the note writer's
    uint8_t barHasEvents = 0;  // a chord or rest since the bar's start
    int8_t graceVoice = -1;    // the voice of the grace chord just written, else -1
    uint8_t endOfStream = 0;
    int32_t current = 0;  // the token being handled
    MusicXmlInstrument instrument;
    int32_t endingTokenAt = -1;  // the ending text last taken
    int restBarsPending = 0;     // bars of a multi-bar rest after its first
    CBeatCounter pickupLength;   // of the score's first bar when it is a pick-up, else 0
    int measureLevel = 0;        // the indentation of <measure>

    // Ends the bar with a barline type (0-8 bar-line codes, 10 a bar without
    // one): pads the voices, starts the next bar of the clock, closes the
    // measure and opens the next one unless it was the last, whose left
    // barline also starts an ending found from endingScanFrom (-1: no scan).
    void EndBar(int barlineType, int32_t endingScanFrom = -1);

private:
    void CloseMeasure();
    void OnControl(const uint8_t* token);
    void OnSystemEnd();
};

// The length of the score's first bar when it is a pick-up: no stave fills the
// bar its signature gives, and the shortest stave with notes in it (staves of
// rests only wait) ends in a note after whole eighths; that stave's length.
// 0 otherwise. Throws CNiffWriterError on a stream the walk cannot read.
CBeatCounter FindPickupBarLength(const CExportScoreIndex& index);

// ---- Notes and rests (musicxmlnotes.cpp) ----
// A reader at the walk's token with the walk's clock: where the look-aheads
// and text readers of a token start.
void MakeReaderAtWalk(const MusicXmlStaveWalk& walk, CMRWReader* reader);
// The same at the chord being written, with the clock from before its placing.
void MakeReaderAtChord(const MusicXmlStaveWalk& walk, CMRWReader* reader);
void WriteChordToken(MusicXmlStaveWalk& walk, const uint8_t* token);
void WriteRestToken(MusicXmlStaveWalk& walk, const uint8_t* token);
// Writes the <backup> or <forward> that takes the output from where the last
// event ended to where the voice's next event starts, and places the voice
// there on the clock (together: at the previous event's start). With a
// duration, false when an event that long does not fit the written bar there:
// then neither the clock nor the output changes.
bool MoveOutputToVoice(MusicXmlStaveWalk& walk, int voice, bool together, const CBeatCounter* duration);
// A <backup> or <forward> from one time in the bar to another; nothing when equal.
void WriteOutputMove(MusicXmlOutput& out, const CBeatCounter& from, const CBeatCounter& to);

struct MusicXmlPitch {
    char step = 'C';
    int octave = 4;
};
// The pitch of a notehead at position + 12 under the clef (G group before the
// first clef), on a stave of lineCount lines; tablature reads as a bass clef.
MusicXmlPitch MusicXmlPitchOfPosition(const MusicXmlClef& clef, int biasedPosition, int lineCount,
                                      bool tablature);
// Every pitch back to the key; with keepTied, pitches carrying a tie keep theirs.
void ResetAccidentalsToKey(MusicXmlOutput& out, int fifths, bool keepTied = false);
// At a bar's end: a tied pitch keeps its alteration for its tied note, then
// goes back to the key; every other pitch goes back at once.
void CarryAccidentalsOverBarLine(MusicXmlOutput& out);

// ---- Notations, directions, harmony and lyrics (musicxmlnotations.cpp) ----
const int kTieStarted = 1, kTieStopped = 2;

struct MusicXmlNotationArgs {
    int voice = 0;
    int ticks = 0;          // the note's nominal length, not scaled by its tuplet
    int articulations = 0;  // export articulation bits (first notehead only)
    bool tablature = false;
    int string = 255, fret = 255;
    int ties = 0;  // kTieStarted | kTieStopped
    bool firstNotehead = true;
    bool grace = false;
};

void WriteAttributeToken(MusicXmlStaveWalk& walk, const uint8_t* token);
void WriteWedgeToken(MusicXmlStaveWalk& walk, const uint8_t* token);
// Before a chord or rest: the pending pedal and a segno or coda that follows it.
void WritePendingDirection(MusicXmlStaveWalk& walk);
// Before the first <note> of a chord or a visible rest: wedges, then the texts
// that follow the event in the stream (words, dynamics, metronome, harmony).
void WriteTextsAndWedges(MusicXmlStaveWalk& walk);
void WriteNotations(MusicXmlStaveWalk& walk, const MusicXmlNotationArgs& args);
// The duration scaled by the voice's own tuplet, when one applies to it.
CBeatCounter MusicXmlTupletDuration(const MusicXmlOutput& out, int voice, const CBeatCounter& duration);
void WriteTimeModification(MusicXmlStaveWalk& walk, int voice);
void WriteLyrics(MusicXmlStaveWalk& walk);

// ---- Bar ends (musicxmlmeasures.cpp) ----
const int kBarlineNone = 10;  // the barline type of a bar ended without a bar-line token
// Writes the barline of a type at "right" or "left"; the type deferred to the
// next measure's left barline.
int WriteBarline(MusicXmlStaveWalk& walk, int type, const char* location);
// Looks for an ending text in the bar that starts at the offset.
void ScanForEnding(MusicXmlStaveWalk& walk, int32_t offset, bool atStart);
void WriteNewSystemPrint(MusicXmlStaveWalk& walk);

// ---- Attributes (musicxmlattributes.cpp) ----
// At each part's start: nothing written or pending, key, time and clefs forced.
void ResetPartAttributes(MusicXmlOutput& out, int stave, int divisions, int transposition);
void OnClefToken(MusicXmlOutput& out, const uint8_t* token, int staveInPart);
void OnKeyToken(MusicXmlOutput& out, const uint8_t* token);
// Only the first time signature of a bar counts (timeTaken).
void OnTimeToken(MusicXmlOutput& out, const uint8_t* token, uint8_t* timeTaken);
// Makes the attributes section current and writes <attributes> if not open.
void OpenAttributes(MusicXmlOutput& out);
// While the attributes section is current: writes what is pending, closes it
// and marks the part's notes as started.
void CloseAttributesIfCurrent(MusicXmlOutput& out);
// After a new-system print: time and clefs are written again when they come.
void ForceAttributesAfterNewSystem(MusicXmlOutput& out);
// The part's divisions per quarter note: every duration the walk of the stave
// writes is then a whole number of divisions (a triplet-only stave included).
int MusicXmlPartDivisions(const CExportScoreIndex& index, int stave, const CBeatCounter& pickup);

// The time signature the walk keeps for whole-bar rests: 4/4 when the export
// starts, not reset between parts.
extern int MusicXmlWalkTimeNumerator;
extern int MusicXmlWalkTimeCode;
