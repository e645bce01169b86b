// musicxmlattributes.cpp: the <attributes> of a part: divisions, key, time,
// clefs, staff details and transposition, written together before the next
// note, rest or control token whenever something changed; and the MIDI
// instrument of a stave for the part list, from the General MIDI table.
#include "export/musicxmlwriter.h"

#include <algorithm>
#include <cstring>

#include "midi/generalmidi.h"
#include "midi/midifile.h"
#include "score/collectors.h"
#include "score/score.h"
#include "score/tokenfields.h"

// Gathers clef, key and time changes from score tokens in out.attributes and writes them later as
// one element. Each token handler compares the new value with the recorded one and, on a change,
// opens the attributes section, stores the value and sets a pending flag. CloseAttributesIfCurrent
// then writes what is pending and clears those flags. ResetPartAttributes has to run before a
// part's tokens, because it replaces what the previous part recorded. The two globals here hold
// the last time taken and are not touched by that reset.
int MusicXmlWalkTimeNumerator = 4;
int MusicXmlWalkTimeCode = 5;

namespace {

// Program values from here up stand for a drum kit, not a melodic program.
const int kFirstKitProgram = 1000;
const int kLastChannel = 16;
const int kMinPitchedLines = 4;
const int kFourStringBassProgram = 33, kGuitarProgram = 26;

// A stave plays drum sounds by notehead position: fewer than 4 lines, or a kit.
bool IsPercussionStave(int stave, int program) {
    // Tablature is ruled out first, so neither a low line count nor a kit program makes it
    // percussion; LookUpStaveInstrument gives it a bass or guitar program instead.
    if (StaveAttributes.tablature[stave]) return false;
    return StaveAttributes.lineCount[stave] < kMinPitchedLines || program >= kFirstKitProgram;
}

// A line of 0 means the clef has none, and WriteClef then leaves the line element out.
struct ClefForm {
    const char* sign;
    int line;
};
// By clef type; 11 to 15 are not defined and read as a C clef without a line.
const ClefForm kClefForms[16] = {
    {"G",          1},
    {"G",          2},
    {"C",          1},
    {"C",          2},
    {"C",          3},
    {"C",          4},
    {"F",          3},
    {"F",          4},
    {"TAB",        5},
    {"TAB",        3},
    {"percussion", 0},
    {"C",          0},
    {"C",          0},
    {"C",          0},
    {"C",          0},
    {"C",          0},
};

// Gives the shift in whole octaves, -2 to 2; a code outside the four cases counts as no shift.
int OctaveChange(int code) {
    switch (code) {
    case kClefSounds8vb: return -1;
    case kClefSounds8va: return 1;
    case kClefSounds15mb: return -2;
    case kClefSounds15ma: return 2;
    }
    return 0;
}

const int kStandardLineCount = 5;
const int kSixStringLines = 6;
struct Tuning {
    char step;
    int octave;
};
const Tuning kGuitarTuning[6] = {
    {'E', 2},
    {'A', 2},
    {'D', 3},
    {'G', 3},
    {'B', 3},
    {'E', 4}
};
// Each entry lies one octave below the guitar's; a four-line stave uses only the first four, E1 A1
// D2 G2.
const Tuning kBassTuning[6] = {
    {'E', 1},
    {'A', 1},
    {'D', 2},
    {'G', 2},
    {'B', 2},
    {'E', 3}
};

void WriteTime(MusicXmlOutput& out) {
    const MusicXmlAttributeState& a = out.attributes;
    // The symbol flag counts only for 2 with code 6 or 4 with code 5. A flagged 3 with code 5 is
    // written as a plain time.
    if (a.timeSymbol && a.timeNumerator == 2 && a.timeCode == 6)
        out.OpenAttributeElement("time symbol", "cut");
    else if (a.timeSymbol && a.timeNumerator == 4 && a.timeCode == 5)
        out.OpenAttributeElement("time symbol", "common");
    else
        out.OpenElement("time");
    out.WriteNumberElement("beats", a.timeNumerator);
    out.WriteNumberElement("beat-type", TimeBeatType(a.timeCode));
    out.CloseElement("time");
}

void WriteClef(MusicXmlOutput& out, int staveInPart, const MusicXmlClef& clef) {
    // Staves of a part count from 0 here but from 1 in MusicXML.
    out.OpenAttributeElement("clef number", staveInPart + 1);
    out.WriteTextElement("sign", clef.sign);
    if (clef.line != 0) out.WriteNumberElement("line", clef.line);
    if (clef.octaveChange != 0) out.WriteNumberElement("clef-octave-change", clef.octaveChange);
    out.CloseElement("clef");
}

void WriteStaffDetails(MusicXmlOutput& out, int stave) {
    int lines = StaveAttributes.lineCount[stave];
    bool editorial = false;  // the score keeps no editorial flag for a stave yet
    if (lines == kStandardLineCount && !editorial) return;
    out.OpenElement("staff-details");
    if (editorial) out.WriteTextElement("staff-type", "editorial");
    if (lines != kStandardLineCount) {
        out.WriteNumberElement("staff-lines", lines);
        if (StaveAttributes.tablature[stave]) {
            const Tuning* tuning = lines == kSixStringLines ? kGuitarTuning : kBassTuning;
            // Both tables hold six entries, so the loop stops there even when the stave has more
            // lines.
            for (int line = 1; line <= lines && line <= 6; line++) {
                out.OpenAttributeElement("staff-tuning line", line);
                out.WriteCharacterElement("tuning-step", tuning[line - 1].step);
                out.WriteNumberElement("tuning-octave", tuning[line - 1].octave);
                out.CloseElement("staff-tuning");
            }
        }
    }
    out.CloseElement("staff-details");
}

}  // namespace

void ResetPartAttributes(MusicXmlOutput& out, int stave, int divisions, int transposition) {
    // The whole state is replaced first; the stave, divisions and transposition have to be set
    // after this or they would be wiped.
    out.attributes = MusicXmlAttributeState();
    out.attributes.staveIndex = stave;
    out.attributes.divisions = divisions;
    out.attributes.transposition = transposition;
    // Fifths 0 is a key without sharps or flats, which holds until the part's first visible key
    // token.
    ResetAccidentalsToKey(out, 0);
    out.notes = MusicXmlNoteState();
    out.endingNumber = out.endingLength = out.endingCountdown = 0;
}

void OpenAttributes(MusicXmlOutput& out) {
    // Pushed only when not already current, so a clef, key and time in a row share one element.
    if (out.CurrentSection() != &out.attributesSection) out.PushSection(&out.attributesSection);
    out.OpenCurrentSection();
}

void OnClefToken(MusicXmlOutput& out, const uint8_t* token, int staveInPart) {
    // The number picks an entry of clefs, so it has to lie within 0 to kMaxStavesInPart - 1.
    if (staveInPart < 0 || staveInPart >= kMaxStavesInPart) throw CNiffWriterError();
    const ClefForm& form = kClefForms[ClefToken::Type::Get(token)];
    int octave = OctaveChange(ClefToken::Octave::Get(token));
    MusicXmlClef& clef = out.attributes.clefs[staveInPart];
    // The same sign on the same line with the same octave mark is the same
    // clef. A change of octave mark alone (treble to treble-8) is a new clef:
    // passed over, the notes after it would be written an octave off.
    bool sameClef = clef.taken && strcmp(clef.sign, form.sign) == 0 && clef.line == form.line &&
                    clef.octaveChange == octave;
    if (sameClef) return;
    clef.taken = 1;
    clef.sign = form.sign;
    clef.line = form.line;
    clef.octaveChange = octave;
    // Another sign or line always differs from the clef recorded before.
    OpenAttributes(out);
    clef.pending = 1;
    clef.forced = 0;
}

void OnKeyToken(MusicXmlOutput& out, const uint8_t* token) {
    // A hidden key changes neither the recorded fifths nor the accidentals.
    if (KeyToken::Hidden::Get(token)) return;
    int n = KeyToken::Count::Get(token);
    // Flats count as negative, as MusicXML expects: three flats give -3, two sharps give 2.
    int fifths = KeyToken::Sharps::Get(token) ? n : -n;
    MusicXmlAttributeState& a = out.attributes;
    if (a.keyForced || fifths != a.fifths) {
        OpenAttributes(out);
        a.fifths = fifths;
        a.keyPending = 1;
        a.keyForced = 0;
    }
    // Done for an unchanged key too, so a repeated key signature still resets the accidentals.
    ResetAccidentalsToKey(out, fifths);
}

void OnTimeToken(MusicXmlOutput& out, const uint8_t* token, uint8_t* timeTaken) {
    // The first visible time token sets the caller's flag, and later ones are passed over until
    // the caller clears it. Hidden and marker tokens return before setting it, so a visible one
    // after them still counts.
    if (*timeTaken) return;
    if (TimeToken::Hidden::Get(token) || TimeToken::Marker::Get(token)) return;
    *timeTaken = 1;
    int numerator = TimeToken::Numerator::Get(token);
    int code = TimeToken::DenominatorCode::Get(token);
    uint8_t symbol = uint8_t(TimeToken::Symbol::Get(token));
    // Set before the comparison, so the globals follow a time that is equal to the recorded one
    // and writes nothing.
    MusicXmlWalkTimeNumerator = numerator;
    MusicXmlWalkTimeCode = code;
    MusicXmlAttributeState& a = out.attributes;
    // After ForceAttributesAfterNewSystem an equal time is written once more; timeForced is
    // cleared below, so the one after that is compared as usual.
    if (a.timeForced || numerator != a.timeNumerator || code != a.timeCode || symbol != a.timeSymbol) {
        OpenAttributes(out);
        a.timeNumerator = numerator;
        a.timeCode = code;
        a.timeSymbol = symbol;
        a.timePending = 1;
        a.timeForced = 0;
    }
}

void CloseAttributesIfCurrent(MusicXmlOutput& out) {
    if (out.CurrentSection() != &out.attributesSection) return;
    MusicXmlAttributeState& a = out.attributes;
    if (out.attributesSection.open) {
        // The blocks follow the order MusicXML prescribes for the children of attributes, so they
        // must not be swapped.
        if (!a.divisionsWritten) {
            out.WriteNumberElement("divisions", a.divisions);
            a.divisionsWritten = 1;
        }
        if (a.keyPending) {
            out.OpenElement("key");
            out.WriteNumberElement("fifths", a.fifths);
            out.CloseElement("key");
            a.keyPending = 0;
        }
        if (a.timePending) {
            WriteTime(out);
            a.timePending = 0;
        }
        for (int s = 0; s < a.stavesInPart && s < kMaxStavesInPart; s++) {
            // Only changed clefs go out: a new clef on the second stave alone writes just clef
            // number 2.
            if (!a.clefs[s].pending) continue;
            WriteClef(out, s, a.clefs[s]);
            a.clefs[s].pending = 0;
        }
        if (!a.staffDetailsWritten) {
            WriteStaffDetails(out, a.staveIndex);
            a.staffDetailsWritten = 1;
        }
        // A transposition of 0 writes no element and leaves the mark unset.
        if (!a.transpositionWritten && a.transposition != 0) {
            out.OpenElement("transpose");
            out.WriteNumberElement("chromatic", a.transposition);
            out.CloseElement("transpose");
            a.transpositionWritten = 1;
        }
    }
    // Also reached when the section is current but was not opened: nothing is written then, yet it
    // is closed and notesStarted is set.
    out.CloseCurrentSection();
    a.notesStarted = 1;
}

void ForceAttributesAfterNewSystem(MusicXmlOutput& out) {
    out.attributes.timeForced = 1;
    for (MusicXmlClef& clef : out.attributes.clefs) clef.forced = 1;
}

MusicXmlInstrument LookUpStaveInstrument(int stave, int* channelCounter) {
    MusicXmlInstrument instrument;
    uint8_t map[kPercussionPositions];
    int8_t transposition = 0;
    int program =
        LookUpGeneralMidiInstrument(StaveAttributes.name[stave], &transposition, stave, map, nullptr);
    instrument.transposition = transposition;
    bool tablature = StaveAttributes.tablature[stave] != 0;
    int lines = StaveAttributes.lineCount[stave];
    if (IsPercussionStave(stave, program)) {
        instrument.percussion = 1;
        instrument.channel = kPercussionChannel;
        instrument.program = 1;
    } else if (tablature && (lines < kMinPitchedLines || program >= kFirstKitProgram)) {
        // Four lines get here only with a kit program and take the bass program; other line counts
        // take the guitar.
        instrument.program = lines == kMinPitchedLines ? kFourStringBassProgram : kGuitarProgram;
    } else {
        instrument.program = program;
    }
    // Filled before the returns below, so a pitched stave carries -1 throughout.
    for (int& entry : instrument.drumTable) entry = -1;
    // Without a counter the caller gets program and transposition, but no channel is handed out
    // and no drum sounds are looked up.
    if (!channelCounter) return instrument;
    if (!instrument.percussion) {
        // Staves beyond the last channel share it: a counter of 18 gives channel 16 and still
        // moves on to 19.
        instrument.channel = std::min(*channelCounter, kLastChannel);
        ++*channelCounter;
        // Steps over the percussion channel, so a pitched stave does not land on it as long as the
        // counter did not start there.
        if (*channelCounter == kPercussionChannel) ++*channelCounter;
        return instrument;
    }
    // On failure the table is set back to -1, so no partly filled entries remain.
    if (!EnumerateDrumSounds(stave, program >= kFirstKitProgram, instrument.drumTable))
        for (int& entry : instrument.drumTable) entry = -1;
    // map has only kPercussionPositions entries; drum positions past them get key 0 instead of a
    // read beyond the array.
    for (int i = 0; i < kDrumPositionCount; i++)
        instrument.drumKeys[i] = i < kPercussionPositions ? map[i] : 0;
    return instrument;
}
