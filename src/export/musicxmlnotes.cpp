// musicxmlnotes.cpp: chords and rests as <note> elements: the move to the
// event's voice (<backup>, <forward>), durations in divisions, pitches read
// through the clef in force, the accidental state behind <alter>, ties,
// beams, grace and cue notes, and percussion instruments.
//
// After a chord or rest: the clock holds it as its voice's pending duration,
// and the output stands where it ends.
#include <cstring>
#include <string>
#include <vector>

#include "export/musicxmlwriter.h"
#include "score/barpadder.h"
#include "score/chorddecode.h"
#include "score/collectors.h"
#include "score/lookahead.h"
#include "score/score.h"
#include "score/streamevents.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

const char kSteps[] = "CDEFGAB";
const char kSharpOrder[] = "FCGDAEB";
const char kFlatOrder[] = "BEADGCF";
const int kMaxKeyAccidentals = 7;

// By duration index 0 (a 128th) to 8 (a breve).
const char* const kNoteTypes[] = {"128th",   "64th", "32nd",  "16th", "eighth",
                                  "quarter", "half", "whole", "breve"};
const int kNoteTypeCount = 9;
const int kWholeCode = 7;

// By export accidental code 1 to 7: the element and the alteration it gives.
struct AccidentalForm {
    const char* name;
    int alter;
};
const AccidentalForm kAccidentals[8] = {
    {nullptr,         0 },
    {"double-flat",   -2},
    {"flat",          -1},
    {"natural",       0 },
    {"sharp",         1 },
    {"double-sharp",  2 },
    {"natural-flat",  -1},
    {"natural-sharp", 1 },
};

const int kNormalNotehead = 0, kCrossNotehead = 1;
// Every tablature stave reads its notes as if under a bass clef's line.
const int kTablatureClefLine = 4;
// Diatonic numbers (octave x 7 + step) of the lowest index of each clef group.
const int kFClefBase = 14, kCClefBase = 18, kGClefBase = 18;
const int kGClefDefaultLine = 2;

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The ticks of a note value with its dots, each dot half of what the last added.
int NominalTicks(int durationCode, int dots) {
    int ticks = 8 << durationCode;
    int add = ticks;
    for (int i = 0; i < dots; i++) {
        add /= 2;
        ticks += add;
    }
    return ticks;
}

const char* NoteTypeName(int durationCode) {
    return durationCode >= 0 && durationCode < kNoteTypeCount ? kNoteTypes[durationCode] : nullptr;
}

MusicXmlPitchState& PitchEntry(MusicXmlOutput& out, const MusicXmlPitch& pitch) {
    if (pitch.octave < 0 || pitch.octave >= kMusicXmlOctaves) throw CNiffWriterError();
    return out.pitches[pitch.octave][strchr(kSteps, pitch.step) - kSteps];
}

int KeyAlter(int fifths, char step) {
    if (fifths > kMaxKeyAccidentals || fifths < -kMaxKeyAccidentals) throw CNiffWriterError();
    if (fifths > 0 && memchr(kSharpOrder, step, size_t(fifths))) return 1;
    if (fifths < 0 && memchr(kFlatOrder, step, size_t(-fifths))) return -1;
    return 0;
}

void ResetEntry(MusicXmlPitchState& entry, int fifths, char step) {
    entry.alter = KeyAlter(fifths, step);
    entry.tieCarry = entry.resetAfterTie = 0;
}

// The next chord of the voice within the bar: a bar line ends the search, so a
// beam never reaches into the next measure.
class NextBeamInBar : public CMRWReaderNextBeam {
public:
    void OnEndOfVoice(int code) override {
        CMRWReaderNextBeam::OnEndOfVoice(code);
        stopRequested = 1;
    }
    void OnChordStart(const StaveChord& chord) override {
        if (chord.voice == wantedVoice) nextCode = chord.durationCode;
        CMRWReaderNextBeam::OnChordStart(chord);
    }
    int nextCode = 0;
};

int BeamLevels(int durationCode) { return kLongestBeamedDurationCode + 1 - durationCode; }

// The values of the chord's beam levels: the first level follows the beam; a
// shorter level begins or ends where its neighbour has no beam of that level,
// and is a hook when neither has one. Empty for a chord without a beam.
std::vector<const char*> BeamValues(MusicXmlStaveWalk& walk, const uint8_t* token, int voice,
                                    int durationCode) {
    std::vector<const char*> values;
    int& previousLevels = walk.out.notes.beamLevels[voice];
    if (!ChordIsBeamed(token)) {
        if (!DecodeChordFields(token).grace) previousLevels = 0;  // a grace note does not end a beam
        return values;
    }
    bool starts = DecodeChordFields(token).beamStart != 0;
    CMRWReader base;
    MakeReaderAtWalk(walk, &base);
    NextBeamInBar next;
    next.wantedVoice = voice;
    next.StartLookahead(base, token, walk.stave);
    next.Run(1);
    int nextLevels = next.found ? BeamLevels(next.nextCode) : 0;
    if (starts) previousLevels = 0;
    int levels = BeamLevels(durationCode);
    for (int level = 1; level <= levels; level++) {
        if (level == 1) {
            values.push_back(starts ? "begin" : next.found ? "continue" : "end");
            continue;
        }
        bool before = previousLevels >= level, after = nextLevels >= level;
        values.push_back(before && after ? "continue"
                         : after         ? "begin"
                         : before        ? "end"
                         : starts        ? "forward hook"
                                         : "backward hook");
    }
    previousLevels = next.found ? levels : 0;
    return values;
}

// Whether the tied notehead (a position, or a string on tablature) comes again
// in the voice's next chord.
bool TieEndExists(const MusicXmlStaveWalk& walk, const uint8_t* token, int voice, int notehead) {
    CMRWReader base;
    MakeReaderAtChord(walk, &base);
    CMRWReaderTie tie(voice, notehead);
    tie.StartLookahead(base, token, walk.stave);
    tie.Run(0);
    return tie.tie.endFound != 0;
}

void WriteDurationElement(MusicXmlOutput& out, const char* name, const CBeatCounter& duration) {
    out.OpenElement(name);
    out.WriteDuration(duration);
    out.CloseElement(name);
}

// A pick-up holds only what fits its own length: a stave read longer than
// the one that gave it would otherwise move every later onset of that stave.
bool FitsInWrittenBar(const MusicXmlStaveWalk& walk, const CBeatCounter& duration) {
    if (!walk.clock.FitsInBar(duration)) return false;
    if (walk.measureNumber != 1 || walk.pickupLength <= CBeatCounter()) return true;
    return walk.clock.timeInBar.Sum(duration) <= walk.pickupLength;
}

// The common start of a chord or rest: the attributes before it, the pending
// pedal, segno and coda. False when the event is not written: in a bar that
// has overrun.
bool StartEvent(MusicXmlStaveWalk& walk) {
    MusicXmlOutput& out = walk.out;
    // A stave without clef, key or time still needs its divisions before its
    // first note.
    if (out.CurrentSection() != &out.attributesSection && !out.attributes.notesStarted) OpenAttributes(out);
    CloseAttributesIfCurrent(out);
    WritePendingDirection(walk);
    walk.noteSeen = 1;
    return !walk.barOverrun;
}

void FinishEvent(MusicXmlStaveWalk& walk, int voice, const CBeatCounter& duration) {
    walk.clock.SetPendingDuration(voice, duration);
    walk.barHasEvents = 1;
}

// Ties of one notehead in a voice's slot: bit 2 a stop written, bit 1 a start.
int WriteTies(MusicXmlStaveWalk& walk, const uint8_t* token, int voice, int slot, int notehead, bool write) {
    MusicXmlNoteState& s = walk.out.notes;
    if (voice < 0 || voice >= kMusicXmlVoices || slot < 0 || slot >= kMusicXmlTieSlots)
        throw CNiffWriterError();
    int result = 0;
    if (s.openTies[voice][slot]) {
        if (write) walk.out.WriteAttributeTag("tie type", "stop", "", "/", "\r\n");
        s.openTies[voice][slot] = 0;
        result |= kTieStopped;
    }
    if (s.tieMarker && TieEndExists(walk, token, voice, notehead)) {
        if (s.openTies[voice][slot]) throw CNiffWriterError();
        if (write) walk.out.WriteAttributeTag("tie type", "start", "", "/", "\r\n");
        s.openTies[voice][slot] = 1;
        result |= kTieStarted;
    }
    return result;
}

void AfterTies(MusicXmlOutput& out, const MusicXmlPitch& pitch, int ties) {
    MusicXmlPitchState& entry = PitchEntry(out, pitch);
    if (ties & kTieStarted) {
        entry.tieCarry = 1;
    } else if (ties & kTieStopped) {
        entry.tieCarry = 0;
        if (entry.resetAfterTie) ResetEntry(entry, out.attributes.fifths, pitch.step);
    }
}

}  // namespace

// ---- Shared rules -------------------------------------------------------------

void MakeReaderAtWalk(const MusicXmlStaveWalk& walk, CMRWReader* reader) {
    reader->SetStave(walk.stave, walk.current);
    reader->SetState(walk.clock, false, true, walk.barHasEvents != 0, walk.stave);
}

void MakeReaderAtChord(const MusicXmlStaveWalk& walk, CMRWReader* reader) {
    reader->SetStave(walk.stave, walk.current);
    reader->SetState(walk.chordClock, false, true, walk.barHasEvents != 0, walk.stave);
}

void ResetAccidentalsToKey(MusicXmlOutput& out, int fifths, bool keepTied) {
    for (int octave = 0; octave < kMusicXmlOctaves; octave++)
        for (int step = 0; step < 7; step++) {
            MusicXmlPitchState& entry = out.pitches[octave][step];
            if (keepTied && entry.tieCarry) continue;
            ResetEntry(entry, fifths, kSteps[step]);
        }
}

void CarryAccidentalsOverBarLine(MusicXmlOutput& out) {
    for (auto& octave : out.pitches)
        for (MusicXmlPitchState& entry : octave)
            if (entry.tieCarry) entry.resetAfterTie = 1;
    ResetAccidentalsToKey(out, out.attributes.fifths, true);
}

MusicXmlPitch MusicXmlPitchOfPosition(const MusicXmlClef& clef, int biased, int lineCount, bool tablature) {
    const char* sign = clef.taken ? clef.sign : "";
    int line = clef.taken ? clef.line : 0;
    int d;
    if (tablature || strcmp(sign, "F") == 0) {
        d = biased - 2 * (tablature ? kTablatureClefLine : line) + kFClefBase;
    } else if (strcmp(sign, "C") == 0) {
        d = biased - 2 * line + kCClefBase;
    } else {
        // Short staves spread their few lines over the treble stave's range.
        int l = line != 0 ? line : kGClefDefaultLine;
        int adjust = lineCount == 1 ? 4 : lineCount == 2 ? 1 : lineCount == 3 ? -2 : 0;
        int g = (kGClefDefaultLine - l) * 2 + biased - adjust;
        if (lineCount == 2 || lineCount == 3) g = (g - 12) / 2 + 12;
        d = g + kGClefBase;
    }
    MusicXmlPitch pitch;
    int octave = FloorDiv(d, 7);
    pitch.step = kSteps[d - 7 * octave];
    pitch.octave = octave + (clef.taken ? clef.octaveChange : 0);
    return pitch;
}

bool MoveOutputToVoice(MusicXmlStaveWalk& walk, int voice, bool together, const CBeatCounter* duration) {
    ReaderTimeState& clock = walk.clock;
    const ReaderTimeState before = clock;
    if (clock.timeInBar < CBeatCounter()) clock.timeInBar = CBeatCounter();
    CBeatCounter output = clock.GetVoiceEndTime();
    if (together) {
        // Read at one moment with another voice's event, it starts there,
        // unless its own voice still holds a note begun before the moment:
        // that moment's clock is the other voice's, misread (a dotted eighth
        // read as a sixteenth), and the chord would start inside its own
        // voice's note. A note begun at the moment itself is a stray and
        // leaves it there; so does a bar without room.
        const CBeatCounter ownStart = clock.voices[voice].position;
        const CBeatCounter ownEnd = ownStart.Sum(clock.voices[voice].pending);
        clock.SetVoicePosition(voice);
        if (ownStart < clock.timeInBar && ownEnd > clock.timeInBar &&
            (!duration || ownEnd.Sum(*duration) <= clock.BarLength())) {
            clock.voices[voice].position = ownEnd;
            clock.timeInBar = ownEnd;
        }
    } else {
        clock.SyncVoice(voice, true);
        clock.timeInBar = clock.voices[voice].position;
    }
    // A dropped event moves nothing: the bar's end pads from where the last
    // written event left the output.
    if (duration && !FitsInWrittenBar(walk, *duration)) {
        clock = before;
        return false;
    }
    WriteOutputMove(walk.out, output, clock.voices[voice].position);
    return true;
}

void WriteOutputMove(MusicXmlOutput& out, const CBeatCounter& from, const CBeatCounter& to) {
    CBeatCounter difference = from.Subtract(to);
    if (difference > CBeatCounter())
        WriteDurationElement(out, "backup", difference);
    else if (difference < CBeatCounter())
        WriteDurationElement(out, "forward", CBeatCounter().Subtract(difference));
}

// ---- Chords ---------------------------------------------------------------------

void WriteChordToken(MusicXmlStaveWalk& walk, const uint8_t* token) {
    if (!StartEvent(walk)) return;
    MusicXmlOutput& out = walk.out;
    StaveChord chord;
    chord.DecodeHeader(token);
    const int voice = chord.voice;
    const bool grace = chord.grace != 0;
    const bool cue = chord.smallNote && !grace;
    const bool tablature = StaveAttributes.tablature[walk.stave] != 0;
    const int kind = chord.noteheadStyle;
    const int lines = StaveAttributes.lineCount[walk.stave];
    const MusicXmlClef& clef = out.attributes.clefs[walk.staveInPart];
    const bool unpitched = strcmp(clef.sign, "percussion") == 0 || kind != kNormalNotehead;

    const CBeatCounter duration = grace ? CBeatCounter() : MusicXmlTupletDuration(out, voice, chord.duration);
    // A grace chord takes no time, and its voice has nothing pending after it:
    // the chord it leads to starts where it was written, as if together with
    // it. Synchronised instead, that chord moved every voice on to the end of
    // a note another voice still held, and the rest of the bar was dropped.
    const bool together = chord.startsWithPrevious != 0 || walk.graceVoice == voice;
    walk.chordClock = walk.clock;
    if (!MoveOutputToVoice(walk, voice, together, grace ? nullptr : &duration)) {
        walk.barOverrun = 1;
        return;
    }
    const int ticks = NominalTicks(chord.durationCode, chord.dots);
    const int articulations = DecodeChordArticulations(token);
    const std::vector<const char*> beams = BeamValues(walk, token, voice, chord.durationCode);

    for (int i = 0; i < chord.noteheadCount; i++) {
        StaveNotehead head;
        if (tablature) {
            DecodeTabNotehead(token, walk.stave, i, voice, nullptr, &head, true);
        } else {
            DecodePitchedNotehead(token, walk.stave, i, voice, nullptr, &head);
            if (head.position + kNoteheadStepBias != NoteheadByte::BiasedStep::Get(ChordNotehead(token, i)))
                throw CNiffWriterError();
        }
        const int biased = head.position + kNoteheadStepBias;
        MusicXmlPitch pitch = MusicXmlPitchOfPosition(clef, biased, lines, tablature);
        MusicXmlPitchState& entry = PitchEntry(out, pitch);
        int code = head.accidental <= 7 ? head.accidental : 0;
        if (code != 0) {
            entry.alter = kAccidentals[code].alter;
            entry.resetAfterTie = 0;
        }
        const int alter = entry.alter;

        if (i == 0) WriteTextsAndWedges(walk);
        out.OpenElement("note");
        if (grace) out.WriteOpenTag("grace/", "\r\n");
        if (cue) out.WriteOpenTag("cue/", "\r\n");
        if (i > 0) out.WriteOpenTag("chord/", "\r\n");
        // An unpitched note has no alteration in the format.
        out.OpenElement(unpitched ? "unpitched" : "pitch");
        out.WriteCharacterElement(unpitched ? "display-step" : "step", pitch.step);
        if (!unpitched && alter != 0) out.WriteNumberElement("alter", alter);
        out.WriteNumberElement(unpitched ? "display-octave" : "octave", pitch.octave);
        out.CloseElement(unpitched ? "unpitched" : "pitch");
        if (!grace) out.WriteDuration(duration);

        // A cue note cannot hold <tie> elements; its <tied> notations still show the tie.
        int ties = 0;
        if (!grace) {
            int slot = tablature ? head.string : biased;
            ties = WriteTies(walk, token, voice, slot, tablature ? head.string : head.position, !cue);
        }
        if (walk.instrument.percussion && biased < kDrumPositionCount &&
            walk.instrument.drumTable[biased] >= 0) {
            // Appended piece by piece: GCC 12 at -O3 takes the insert at the
            // front that `"P" + std::string` makes for an overlapping copy
            // (-Wrestrict).
            std::string id = "P";
            id += std::to_string(walk.stave);
            id += "-I";
            id += std::to_string(walk.instrument.drumTable[biased]);
            out.WriteAttributeTag("instrument id", id.c_str(), "", "/", "\r\n");
        }
        out.WriteNumberElement("voice", voice + 1);
        if (const char* type = NoteTypeName(chord.durationCode)) out.WriteTextElement("type", type);
        for (int d = 0; d < chord.dots; d++) out.WriteOpenTag("dot/", "\r\n");
        if (kind == kNormalNotehead && code >= 1 && code <= 7)
            out.WriteTextElement("accidental", kAccidentals[code].name);
        if (!grace) WriteTimeModification(walk, voice);
        out.WriteTextElement("stem", chord.stemDown ? "down" : "up");
        if (kind == kCrossNotehead) out.WriteTextElement("notehead", "x");
        for (size_t level = 0; level < beams.size(); level++)
            out.WriteAttributeValueElement("beam number", std::to_string(level + 1).c_str(), beams[level],
                                           "beam");

        MusicXmlNotationArgs n;
        n.voice = voice;
        n.ticks = ticks;
        n.articulations = i == 0 ? articulations : 0;
        n.tablature = tablature;
        n.string = head.string;
        n.fret = head.fret;
        n.ties = ties;
        n.firstNotehead = i == 0;
        n.grace = grace;
        WriteNotations(walk, n);
        if (i == 0) WriteLyrics(walk);
        out.CloseElement("note");

        if (!tablature && !grace) AfterTies(out, pitch, ties);
    }
    out.notes.tieMarker = 0;
    out.notes.pendingOrnament = 0;
    FinishEvent(walk, voice, duration);
    walk.graceVoice = grace ? int8_t(voice) : int8_t(-1);
}

// ---- Rests ----------------------------------------------------------------------

void WriteRestToken(MusicXmlStaveWalk& walk, const uint8_t* token) {
    walk.graceVoice = -1;
    if (!StartEvent(walk)) return;
    MusicXmlOutput& out = walk.out;
    ReaderTimeState& clock = walk.clock;
    const int voice = RestToken::Voice::Get(token);
    const bool multiBar = RestToken::MultiBar::Get(token) != 0;
    const int code = multiBar ? 0 : RestToken::DurationCode::Get(token);
    const bool wholeBarFlag = !multiBar && RestToken::SharesTime::Get(token);
    const bool hidden = !multiBar && RestToken::Byte1Flag5::Get(token);
    const bool wholeRest = code == kWholeCode;
    const bool voicePending = clock.voices[voice].pending.IsNonZero();
    if (multiBar && RestBarCount(token) > 1) walk.restBarsPending = RestBarCount(token) - 1;
    bool together = wholeBarFlag || (multiBar && RestBarCount(token) == 1 && voicePending);

    CBeatCounter nominal;
    const char* type;
    int dots = 0;
    int ticks;
    if (multiBar || (wholeRest && clock.BarLength() <= CBeatCounter(1, 1))) {
        // One bar, written only while the current voice still stands at the
        // bar's start. Its length is the clock's bar, the one the staves agree
        // on: a stave's own last time signature may be another.
        int cur = clock.currentVoice < 0 ? 0 : clock.currentVoice;
        const ReaderVoiceTime& v = clock.voices[cur];
        bool atStart = together ? !v.position.IsNonZero() : !v.position.Sum(v.pending).IsNonZero();
        if (!atStart) return;
        nominal = clock.BarLength();
        ticks = int(int64_t(nominal.numerator) * kWholeNoteTicks / nominal.denominator);
        type = "whole";
    } else {
        dots = RestToken::Dots::Get(token);
        ticks = NominalTicks(code, dots);
        nominal = CBeatCounter(ticks, kWholeNoteTicks);
        type = NoteTypeName(code);
    }

    const CBeatCounter duration = MusicXmlTupletDuration(out, voice, nominal);
    if (!MoveOutputToVoice(walk, voice, together, &duration)) {
        walk.barOverrun = 1;
        return;
    }
    if (hidden) {
        WriteDurationElement(out, "forward", duration);
    } else {
        WriteTextsAndWedges(walk);
        out.OpenElement("note");
        out.WriteOpenTag("rest/", "\r\n");
        out.WriteDuration(duration);
        out.WriteNumberElement("voice", voice + 1);
        if (type) out.WriteTextElement("type", type);
        for (int d = 0; d < dots; d++) out.WriteOpenTag("dot/", "\r\n");
        WriteTimeModification(walk, voice);
        MusicXmlNotationArgs n;
        n.voice = voice;
        n.ticks = ticks;
        n.firstNotehead = true;
        WriteNotations(walk, n);
        WriteLyrics(walk);
        out.CloseElement("note");
    }
    FinishEvent(walk, voice, duration);
}
