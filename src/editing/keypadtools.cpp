// keypadtools.cpp: the keypad's codes applied to chord, rest and tie tokens.
#include "editing/keypadtools.h"

#include <algorithm>
#include <cstring>

#include "editing/deletion.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/reattach.h"
#include "editing/scoreviewclick.h"
#include "editing/standins.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/tokenfields.h"
#include "views/hover.h"
#include "views/keypad.h"

namespace {

// Pairs a keypad code with the number stored in a token field. The apply functions search these
// tables by code, DescribeKeypadToken searches them by value, so one row serves both directions.
struct KeypadCodeValue {
    int code, value;
};
// Values are the tokens' duration codes: 8 is the breve, 7 the whole note, and each step down
// halves the length, so 4 is an eighth. DurationTool returns the first row whose tool is on.
const KeypadCodeValue kDurations[] = {
    {54, 8},
    {4,  7},
    {3,  6},
    {0,  5},
    {1,  4},
    {2,  3},
    {74, 2},
    {57, 1},
    {56, 0}
};
// When code is -1, ApplyDots scans all rows and the last tool that is on wins, so row order
// matters if several are on.
const KeypadCodeValue kDots[] = {
    {5,  1},
    {59, 2},
    {58, 3}
};
// Row order is also precedence: for code -1, ApplyAccidentals takes the first tool here that is
// on. The value 0 is absent because it stands for no accidental.
const KeypadCodeValue kAccidentals[] = {
    {40, 4},
    {41, 5},
    {14, 1},
    {13, 2},
    {12, 3},
    {42, 6},
    {45, 7}
};
// Here the value is a bit number in articulationBits, not a field value, so several of these can
// be on at once.
const KeypadCodeValue kArticulationBits[] = {
    {6,  0},
    {32, 1},
    {7,  2},
    {35, 3},
    {36, 4},
    {39, 5},
    {34, 6}
};
const KeypadCodeValue kFermataKinds[] = {
    {9,  1},
    {38, 3},
    {37, 4},
    {8,  5},
    {33, 6}
};
// Values are two-bit masks unpacked by SetBeamBits: 3 is beamed and starting, 1 is beamed and
// continuing, 0 is unbeamed.
const KeypadCodeValue kBeams[] = {
    {61, 3},
    {62, 1},
    {63, 0}
};
const int kRestCode = 128, kBarRestCode = 134, kTieCode = 29, kFlipStemCode = 69, kNoBeamsCode = 129;
const int kRemoveArticulationCode = 131, kRemoveAccidentalsCode = 132;
const int kAppoggiaturaCode = 87, kCueCode = 73, kCrossHeadCode = 51;
const uint8_t kKeypadTieByte = 0x96;

// Answers null for a code outside the table; callers use that to ask whether a code belongs to a
// group.
const KeypadCodeValue* FindKeypadCode(const KeypadCodeValue* table, size_t count, int code) {
    for (size_t i = 0; i < count; i++)
        if (table[i].code == code) return &table[i];
    return nullptr;
}
// Takes the row count from the array type, so a table can grow without touching its callers.
template <size_t N>
const KeypadCodeValue* FindKeypadCode(const KeypadCodeValue (&table)[N], int code) {
    return FindKeypadCode(table, N, code);
}

// Answers false for null flags and for codes outside 0 to 255. The code -1, which means "apply the
// tools as they stand" rather than one key, can therefore be passed in unchecked.
bool ToolOn(const KeypadEdit& e, int code) { return e.flags && code >= 0 && code < 256 && e.flags[code]; }

// The duration tool that is on; -1 for none.
int DurationTool(const KeypadEdit& e) {
    for (const KeypadCodeValue& d : kDurations)
        if (ToolOn(e, d.code)) return d.value;
    return -1;
}

// set(dots) writes the dots into the chord or rest.
template <typename SetDots>
void ApplyDots(const KeypadEdit& e, SetDots set) {
    // A dot key writes its own value when its tool is on and 0 when it was just switched off. For
    // -1 the tools decide, and none on also writes 0. Other codes never call set, so the dots
    // stay.
    if (const KeypadCodeValue* d = FindKeypadCode(kDots, e.code)) {
        set(ToolOn(e, d->code) ? d->value : 0);
    } else if (e.code == -1) {
        int dots = 0;
        for (const KeypadCodeValue& d : kDots)
            if (ToolOn(e, d.code)) dots = d.value;
        set(dots);
    }
}

// Replaces the articulations by what the tools show instead of flipping them. Tools 6 and 7 on,
// for example, give bits 0 and 2, so articulationBits becomes 5 and whatever the chord had before
// is dropped.
void RebuildArticulations(uint8_t* chord, const KeypadEdit& e) {
    int bits = 0;
    for (const KeypadCodeValue& a : kArticulationBits)
        if (ToolOn(e, a.code)) bits |= 1 << a.value;
    EditChordFields(chord, [&](ChordFields& c) {
        c.articulationBits = bits;
        c.articulationCode = ToolOn(e, 8) ? 5 : ToolOn(e, 33) ? 6 : ToolOn(e, 9) ? 1 : 0;
    });
}

// Used where the tool flags do not describe this one chord, above all in a selection: each chord
// flips its own bit. With code 6, bits 5 become 4 and bits 4 become 5. The code -1 changes nothing
// here.
void ToggleArticulation(uint8_t* chord, int code) {
    EditChordFields(chord, [&](ChordFields& c) {
        if (const KeypadCodeValue* a = FindKeypadCode(kArticulationBits, code))
            c.articulationBits ^= 1 << a->value;
        if (code == 8 || code == 33 || code == 9) {
            int value = FindKeypadCode(kFermataKinds, code)->value;
            // The articulation code holds one kind at a time: the same key again clears it,
            // another key replaces it.
            c.articulationCode = c.articulationCode == value ? 0 : value;
        }
        if (code == kRemoveArticulationCode) c.articulationCode = c.articulationBits = 0;
    });
}

void ApplyGraceAndShape(uint8_t* chord, const KeypadEdit& e) {
    EditChordFields(chord, [&](ChordFields& c) {
        if (e.code == kAppoggiaturaCode) {
            if (!c.grace) c.smallNote = 1;
            c.grace = !c.grace;
        } else if (e.code == kCueCode) {
            // A grace note becomes a cue note, so it stays small and only loses grace; any other
            // note toggles between small and normal size. smallNote has to be worked out before
            // grace is cleared on the next line.
            c.smallNote = c.grace ? 1 : !c.smallNote;
            c.grace = 0;
        } else if (e.code == kCrossHeadCode) {
            // Any style other than 0 goes back to 0, so style 2 needs a second press to become a
            // cross head.
            c.noteheadStyle = c.noteheadStyle == 0 ? 1 : 0;
        } else if (e.single && e.code == -1) {
            c.smallNote = ToolOn(e, kAppoggiaturaCode) || ToolOn(e, kCueCode);
            c.grace = ToolOn(e, kAppoggiaturaCode);
            c.noteheadStyle = ToolOn(e, kCrossHeadCode) ? 1 : 0;
        }
    });
}

// Sets one accidental on the flagged heads, or on all heads when none is flagged. Tablature heads
// hold no accidental and are left alone.
void ApplyAccidentals(uint8_t* chord, const KeypadEdit& e) {
    if (e.tablature) return;
    int heads = DecodeChordFields(chord).noteheadCount;
    bool anyFlagged = false;
    // Flags exist only for the first kNoteheadFlagCount heads, and headFlags may be null. In that
    // case anyFlagged stays false, which also keeps the loop below from reading the null pointer.
    for (int h = 0; e.headFlags && h < heads && h < kNoteheadFlagCount; h++)
        anyFlagged |= e.headFlags[h] != 0;
    int value = -1;  // -1: leave the heads alone
    if (e.code == kRemoveAccidentalsCode) {
        value = 0;
    } else if (const KeypadCodeValue* a = FindKeypadCode(kAccidentals, e.code)) {
        // A key whose tool has just gone off writes 0 and so removes the accidental; this differs
        // from -1, which leaves the heads as they are.
        value = ToolOn(e, a->code) ? a->value : 0;
    } else if (e.code == -1) {
        for (const KeypadCodeValue& a : kAccidentals)
            if (ToolOn(e, a.code) && value < 0) value = a.value;
    }
    if (value < 0) return;
    for (int h = 0; h < heads; h++)
        if (!anyFlagged || (h < kNoteheadFlagCount && e.headFlags[h]))
            NoteheadByte::Accidental::Set(ChordNotehead(chord, h), value);
}

// A beam tool's value holds the two beam bits: 1 beamed, 3 a beam starts here.
void SetBeamBits(ChordFields& c, int value) {
    // Value 3 gives beamed 1 and beamStart 1, value 1 gives 1 and 0, value 0 clears both.
    c.beamed = value & 1;
    c.beamStart = (value >> 1) & 1;
}

void ApplyBeamsAndStem(uint8_t* chord, const KeypadEdit& e) {
    EditChordFields(chord, [&](ChordFields& c) {
        // On a single object the pressed beam key applies whatever its tool flag says; in a
        // selection, or for -1, the tool must be on. The break keeps a second tool that is on from
        // overwriting the first.
        for (const KeypadCodeValue& b : kBeams)
            if ((e.single && e.code == b.code) || (ToolOn(e, b.code) && (e.code == b.code || e.code == -1))) {
                SetBeamBits(c, b.value);
                break;
            }
        // The flip is relative to the chord's present stem. For -1 it is therefore done only in a
        // selection and only with the tool on; a single chord keeps its direction.
        if (e.code == kFlipStemCode || (e.code == -1 && !e.single && ToolOn(e, kFlipStemCode)))
            c.stemDown = !c.stemDown;
        if (e.code == kNoBeamsCode) SetBeamBits(c, 0);
    });
}

}  // namespace

// Also serves as the test for a duration key: any other code, -1 included, answers -1.
int KeypadDurationOfCode(int code) {
    const KeypadCodeValue* d = FindKeypadCode(kDurations, code);
    return d ? d->value : -1;
}

// Edits the chord bytes in place, one field group after another; each step checks the code itself
// and passes over codes that are not its own. The score changes only when the caller writes the
// template back.
void ApplyCodeToChord(uint8_t* chord, const KeypadEdit& e) {
    int duration = DurationTool(e);
    // A dot or accidental key must not change the length although a duration tool is usually on,
    // hence the check of the code as well as of the tool.
    if (duration >= 0 && (e.code == -1 || KeypadDurationOfCode(e.code) >= 0))
        EditChordFields(chord, [&](ChordFields& c) { c.durationCode = duration; });
    ApplyDots(e, [&](int dots) { EditChordFields(chord, [&](ChordFields& c) { c.dots = dots; }); });
    // A single chord takes its articulations from the tool flags, which mirror it; in a selection
    // each chord toggles its own. The remove key is in neither table and so reaches
    // ToggleArticulation in both cases.
    if (e.single && e.code == -1)
        RebuildArticulations(chord, e);
    else if (e.single && (FindKeypadCode(kArticulationBits, e.code) || FindKeypadCode(kFermataKinds, e.code)))
        RebuildArticulations(chord, e);
    else
        ToggleArticulation(chord, e.code);
    ApplyGraceAndShape(chord, e);
    ApplyAccidentals(chord, e);
    ApplyBeamsAndStem(chord, e);
}

// A multi-bar rest is left untouched. The breve tool (54) and the bar rest tool both turn an
// ordinary rest into the bar rest of its own voice.
void ApplyCodeToRest(uint8_t* rest, const KeypadEdit& e) {
    if (RestToken::MultiBar::Get(rest)) return;
    if ((ToolOn(e, 54) || ToolOn(e, kBarRestCode)) &&
        (e.code == -1 || e.code == 54 || e.code == kBarRestCode)) {
        BarRestOfVoice(RestToken::Voice::Get(rest), rest);
        return;
    }
    // A rest stores no breve, so value 8 is never written as its duration code.
    int duration = DurationTool(e);
    if (duration >= 0 && duration < 8 && (e.code == -1 || KeypadDurationOfCode(e.code) >= 0))
        RestToken::DurationCode::Set(rest, duration);
    ApplyDots(e, [&](int dots) { RestToken::Dots::Set(rest, dots); });
    // The fermata sits in bits 2-4 of byte 1, between the dots and the voice, which the mask
    // preserves: 0x41 (voice 1, one dot) with kind 1 becomes 0x45.
    auto setFermata = [&](int kind) { rest[1] = uint8_t((rest[1] & ~0x1C) | (kind << 2)); };
    int fermata = (rest[1] >> 2) & 7;
    // A single rest follows the tool flag; in a selection each rest toggles on its own, and a rest
    // with another kind changes to kind 1.
    if (e.code == 9)
        setFermata(e.single ? (ToolOn(e, 9) ? 1 : 0) : (fermata == 1 ? 0 : 1));
    else if (e.code == kRemoveArticulationCode)
        setFermata(0);
    else if (e.single && e.code == -1)
        setFermata(ToolOn(e, 9) ? 1 : 0);
}

// Packs voice, dots, articulation code and length into the two rest bytes; heads, stem and beams
// are lost. A dotted chord of duration code 5 in voice 1 gives 16 * 5 + 5 = 0x55 and 64 + 1 =
// 0x41, and starting with the previous object makes the first byte 0xD5.
void ChordToRest(const uint8_t* chord, uint8_t rest[2]) {
    const ChordFields c = DecodeChordFields(chord);
    // Only the first rest is built here. ApplyKeypadCode must insert the second one, or the voice
    // comes up short by a whole note.
    if (c.durationCode >= 8) {  // a breve: the first of two whole rests
        rest[0] = 0x75;
        rest[1] = uint8_t(64 * c.voice + c.dots);
        return;
    }
    rest[0] = uint8_t(16 * c.durationCode + 5 + (c.startsWithPrevious ? 0x80 : 0));
    rest[1] = uint8_t(64 * c.voice + 4 * c.articulationCode + c.dots);
}

// The reverse of ChordToRest for the fields both kinds share. The pitch cannot be recovered, so
// the chord gets one default head; five header bytes and that head fill the six bytes.
void RestToChord(const uint8_t* rest, bool tablature, uint8_t chord[6]) {
    int duration = std::min(RestToken::DurationCode::Get(rest), 8);
    ChordFields c;
    c.noteheadCount = 1;
    c.dots = RestToken::Dots::Get(rest);
    c.durationCode = duration;
    c.startsWithPrevious = uint8_t(RestToken::SharesTime::Get(rest));
    // The rest's fermata bits (byte 1 bits 2-4) become the chord's articulation code.
    c.articulationCode = (rest[1] >> 2) & 7;
    c.voice = RestToken::Voice::Get(rest);
    c.stemDown = 1;
    NewChordHeader(chord, c);
    // One head: the lowest string, or the middle line.
    *ChordNotehead(chord, 0) = tablature ? TabHeadByte(0, 0) : PitchedHeadByte(16, kAccidentalNone);
}

// Byte 1 holds only the voice, in its top two bits: voice 2 gives 0x80. Dots and fermata are
// cleared.
void BarRestOfVoice(int voice, uint8_t rest[2]) {
    rest[0] = 0x1D;
    rest[1] = uint8_t(64 * (voice & 3));
}

// Builds the tie in the chord's voice, with the top bit of the last byte set when the stem points
// down. TieBefore later finds it by this first byte and the voice.
void TieBeforeChord(const uint8_t* chord, uint8_t tie[5]) {
    tie[0] = kKeypadTieByte;
    tie[1] = 0x01;
    const ChordFields c = DecodeChordFields(chord);
    tie[2] = uint8_t(64 * c.voice);
    tie[3] = 0x40;
    tie[4] = c.stemDown ? 0x8A : 0x0A;
}

// Sets flags to 1 and never clears one, so the caller must pass a zeroed array. Returns the
// token's voice, or -1 with the flags untouched for anything but a chord or rest.
int DescribeKeypadToken(const uint8_t* token, bool tablature, const uint8_t* headFlags, bool tied,
                        uint8_t flags[256]) {
    ScoreTokenKind kind = TokenKindOf(token);
    if (kind == kRestToken) {
        if (RestToken::MultiBar::Get(token)) {
            flags[kBarRestCode] = 1;
        } else {
            flags[kRestCode] = 1;
            for (const KeypadCodeValue& d : kDurations)
                if (d.value == RestToken::DurationCode::Get(token)) flags[d.code] = 1;
            for (const KeypadCodeValue& d : kDots)
                if (d.value == RestToken::Dots::Get(token)) flags[d.code] = 1;
            if (((token[1] >> 2) & 7) == 1) flags[9] = 1;
        }
        return RestToken::Voice::Get(token);
    }
    if (kind != kChordToken) return -1;
    const ChordFields c = DecodeChordFields(token);
    for (const KeypadCodeValue& d : kDurations)
        if (d.value == c.durationCode) flags[d.code] = 1;
    for (const KeypadCodeValue& d : kDots)
        if (d.value == c.dots) flags[d.code] = 1;
    for (const KeypadCodeValue& f : kFermataKinds)
        if (f.value == c.articulationCode) flags[f.code] = 1;
    for (const KeypadCodeValue& a : kArticulationBits)
        if (c.articulationBits & (1 << a.value)) flags[a.code] = 1;
    // Grace is tested first because a grace note normally has smallNote set too and would
    // otherwise show as a cue note.
    if (c.grace)
        flags[kAppoggiaturaCode] = 1;
    else if (c.smallNote)
        flags[kCueCode] = 1;
    if (c.noteheadStyle == 1) flags[kCrossHeadCode] = 1;
    if (c.noteheadStyle == 2) flags[52] = 1;
    // Only eighths and shorter notes (codes 0 to 4) can carry a beam; longer ones light no beam
    // tool.
    if (c.durationCode <= 4) flags[!c.beamed ? 63 : c.beamStart ? 61 : 62] = 1;
    if (tied) flags[kTieCode] = 1;
    if (!tablature) {
        int heads = c.noteheadCount;
        bool anyFlagged = false;
        for (int h = 0; headFlags && h < heads && h < kNoteheadFlagCount; h++)
            anyFlagged |= headFlags[h] != 0;
        int shared = -1;  // the accidental every considered head has; 0 when they differ
        for (int h = 0; h < heads; h++) {
            if (anyFlagged && !(h < kNoteheadFlagCount && headFlags[h])) continue;
            int a = NoteheadByte::Accidental::Get(ChordNotehead(token, h));
            // Heads with 4, 4 and 5 give 4, 4 and then 0. Once 0 it stays 0, so a later match
            // cannot light a tool again.
            shared = shared < 0 ? a : shared == a ? a : 0;
        }
        for (const KeypadCodeValue& a : kAccidentals)
            if (shared > 0 && a.value == shared) flags[a.code] = 1;
    }
    return c.voice;
}

namespace {

bool OnStaffTablature(int box) {
    if (box < 0 || box >= HitBoxCount()) return false;
    int staff = ObjectHitBoxes[box].staff;
    return staff >= 0 && staff < kScoreSlotCount && StaveAttributes.tablature[staff];
}

// Switches the template kind and the template pointer together. The returned buffer may be the one
// the caller is still reading, so callers build the new bytes in a local array first and copy them
// in afterwards.
uint8_t* UseKeypadTemplate(int kind) {
    CurrentTemplateKind = kind;
    EditState.CurrentTemplate = InsertionTemplates[kind];
    return EditState.CurrentTemplate;
}

// A key changes a token in place, never where it stands: a replacement keeps
// the object's placement entry (the insertion point may be older than the
// cursor object).
void WriteKeypadTemplate(bool replace, bool voiceChange) {
    const int at = EditState.CurrentObject;
    if (replace && at >= 0 && at < MainScore.entryCount) InsertionBox = MainScore.entries[at];
    // The pending snapshot is used up by the first write, so a key that writes several times takes
    // one undo snapshot.
    bool snapshot = EditState.SnapshotPending != 0;
    EditState.SnapshotPending = 0;
    InsertTemplateAtCursor(replace, voiceChange, snapshot, EditState.SelectionCount <= 1, false);
}

// The tie of the chord's voice between it and the previous chord of its
// staff; -1 when there is none.
int TieBefore(int box, int voice) {
    // Walks back only within the same staff and stops at the first chord of whatever voice, so a
    // tie belonging to an earlier chord is never taken for this one.
    int staff = ObjectHitBoxes[box].staff;
    for (int i = box - 1; i >= 0 && ObjectHitBoxes[i].staff == staff; i--) {
        const uint8_t* token = HitBoxToken(i);
        if (!token || TokenKindOf(token) == kChordToken) break;
        if (token[0] == kKeypadTieByte && AttributeToken::Voice::Get(token) == voice) return i;
    }
    return -1;
}

// The new tie joins the selection (the insertion has moved the later
// entries on already).
void SelectNewTie(int tie) {
    EditStateRecord& s = EditState;
    if (s.SelectionCount > 0 && s.SelectionCount < kMaxSelection)
        s.SelectionList[s.SelectionCount++] = int16_t(tie);
}

// Removes the tie in front of the cursor chord if there is one, else inserts one. Either way the
// chord's index shifts by one, and the cursor object is set again to follow it.
void ToggleTie(const uint8_t* chord) {
    EditStateRecord& s = EditState;
    int box = s.CurrentObject, tie = TieBefore(box, DecodeChordFields(chord).voice);
    if (tie >= 0) {
        // The tie's entry is marked -1 before the deletion so that CompactSelection can drop it;
        // otherwise the selection would keep an index that now belongs to another object.
        for (int i = 0; i < s.SelectionCount; i++)
            if (s.SelectionList[i] == tie) s.SelectionList[i] = -1;
        s.CurrentObject = tie;
        DeleteCurrentObject(s.SnapshotPending != 0, true, false);
        s.SnapshotPending = 0;
        CompactSelection();
        // The tie stood before the chord, so its removal moved the chord down one slot.
        MakeCursorObject(box - 1);
        return;
    }
    uint8_t bytes[5];
    TieBeforeChord(chord, bytes);
    std::memcpy(UseKeypadTemplate(kAttributeToken), bytes, sizeof bytes);
    ScoreIndexEntry entry = box < MainScore.entryCount ? MainScore.entries[box] : ScoreIndexEntry{};
    InsertionBox.left = InsertionBox.right = entry.right;
    InsertionBox.top = InsertionBox.bottom = entry.top;
    // Inserting before the chord gives the tie the chord's old index, box, and pushes the chord to
    // box + 1; the two calls at the end rely on this.
    InsertBefore = 1;
    WriteKeypadTemplate(false, false);
    SelectNewTie(box);
    MakeCursorObject(box + 1);  // the note again, with its own template
}

// A voice button on a note: only its flagged heads change voice (they
// leave as a chord of their own), and chords that now share voice, value
// and time become one.
void MoveNoteToCurrentVoice(bool replace) {
    const bool detached = DetachFlaggedNoteheads();
    // Once the flagged heads have left as their own chord, the rest of the chord must stay in the
    // score, so the write then inserts instead of replacing.
    WriteKeypadTemplate(replace && !detached, true);
    if (detached) SetAllNoteheadFlags();
    MergeSimultaneousChords();
}

void DefaultEnterInsertMode() { EditState.InsertMode = 1; }
// Never null: SetKeypadInsertModeEntry puts the default back when given null, so it is called
// without a check.
void (*EnterInsertModeHook)() = DefaultEnterInsertMode;

bool HasKeypadTarget() { return EditState.CurrentObject >= 0 || EditState.SelectionCount > 0; }
bool KeypadInsertModeOn() { return EditState.InsertMode != 0; }
void EndKeypadInsertMode() { EditState.InsertMode = 0; }
void DropKeypadCursorObject() {
    InvalidateCursorObject();
    EditState.CurrentObject = -1;
}
bool KeypadKeysBlocked() { return PerformanceMode || EditState.ObjectDragTimerOn; }

// The flags of one hit box's token; -1 when it is no note or rest.
int DescribeBox(int box, uint8_t flags[256]) {
    const uint8_t* token = HitBoxToken(box);
    if (!token) return -1;
    bool tied = TokenKindOf(token) == kChordToken && TieBefore(box, DecodeChordFields(token).voice) >= 0;
    // The notehead flags belong to the cursor object alone; any other box is described by all its
    // heads.
    const uint8_t* heads = box == EditState.CurrentObject ? EditState.NoteheadFlags : nullptr;
    return DescribeKeypadToken(token, OnStaffTablature(box), heads, tied, flags);
}

// The first note or rest gives the voice; a flag stays on only when every
// selected note and rest has it.
int DescribeSelection(uint8_t flags[256]) {
    const EditStateRecord& s = EditState;
    if (s.SelectionCount == 0) return s.CurrentObject >= 0 ? DescribeBox(s.CurrentObject, flags) : -1;
    int voice = -1;
    for (int i = 0; i < s.SelectionCount; i++) {
        uint8_t own[256] = {};
        int v = DescribeBox(s.SelectionList[i], own);
        if (v < 0) continue;
        if (voice < 0) {
            voice = v;
            std::memcpy(flags, own, 256);
        } else {
            // Flags are 0 or 1, so the AND keeps what all share: a dotted and an undotted quarter
            // leave the quarter tool on and the dot off. Objects that are neither note nor rest
            // were skipped above.
            for (int c = 0; c < 256; c++) flags[c] &= own[c];
        }
    }
    return voice;
}

}  // namespace

// Works on the current template, a copy of the cursor object, and writes it back. Changes of kind
// come first and return, then the voice, then the tie; only what is left is edited field by field.
void ApplyKeypadCode(bool replace, bool voiceChange, int code, bool selectionMode) {
    EditStateRecord& s = EditState;
    uint8_t* t = s.CurrentTemplate;
    if (s.CurrentObject < 0 || !t) return;
    KeypadEdit e;
    e.code = code;
    e.single = !selectionMode;
    e.tablature = OnStaffTablature(s.CurrentObject);
    e.flags = KeypadToolFlags;
    e.headFlags = s.NoteheadFlags;
    ScoreTokenKind kind = TokenKindOf(t);
    if (kind == kAttributeToken) {
        int sub = AttributeToken::SubCode::Get(t);
        // Attribute tokens take nothing from the keypad but a new voice, and only with these two
        // sub-codes.
        if ((sub == 0 || sub == 2) && voiceChange) WriteKeypadTemplate(replace, true);
        return;
    }
    if (kind != kChordToken && kind != kRestToken) return;
    // CurrentVoice may be negative, which counts as voice 0 for the new bar rest.
    int voice = std::max(0, s.CurrentVoice);
    if (code == kBarRestCode && (kind == kChordToken || !RestToken::MultiBar::Get(t))) {
        uint8_t rest[2];
        BarRestOfVoice(voice, rest);
        std::memcpy(UseKeypadTemplate(kRestToken), rest, 2);
        WriteKeypadTemplate(replace, voiceChange);
        return;
    }
    if (code == kRestCode && kind == kChordToken && KeypadToolFlags[kRestCode]) {
        // Read before UseKeypadTemplate and the write, after which t no longer has to hold the
        // chord.
        bool breve = DecodeChordFields(t).durationCode >= 8;
        uint8_t rest[2];
        ChordToRest(t, rest);
        std::memcpy(UseKeypadTemplate(kRestToken), rest, 2);
        WriteKeypadTemplate(replace, voiceChange);
        if (breve) {  // the second whole rest follows the first
            // The insertion point moves on by a quarter of the resolution and InsertBefore is
            // cleared so that the second rest lands behind the first. It passes no snapshot, so
            // both rests belong to one undo step.
            InsertBefore = 0;
            InsertionBox.left += MainScore.resolution / 4;
            InsertionBox.right += MainScore.resolution / 4;
            std::memcpy(UseKeypadTemplate(kRestToken), rest, 2);
            InsertTemplateAtCursor(false, true, false, EditState.SelectionCount <= 1, false);
        }
        return;
    }
    if (code == kRestCode && kind == kRestToken && !KeypadToolFlags[kRestCode]) {
        uint8_t chord[6];
        RestToChord(t, e.tablature, chord);
        std::memcpy(UseKeypadTemplate(kChordToken), chord, sizeof chord);
        WriteKeypadTemplate(replace, voiceChange);
        return;
    }
    if (kind == kChordToken && voiceChange) {
        MoveNoteToCurrentVoice(replace);
        return;
    }
    if (kind == kChordToken && (code == kTieCode || (code == -1 && KeypadToolFlags[kTieCode]))) {
        uint8_t chord[kInsertionTemplateBytes];
        // A chord is five header bytes and one byte per head, so three heads copy 8 bytes.
        std::memcpy(chord, t, 5 + size_t(DecodeChordFields(t).noteheadCount));
        ToggleTie(chord);
        return;
    }
    if (kind == kChordToken)
        ApplyCodeToChord(t, e);
    else
        ApplyCodeToRest(t, e);
    WriteKeypadTemplate(replace, voiceChange);
}

void ApplyKeypadKey(int item, int code) {
    EditStateRecord& s = EditState;
    // Items 5 to 9 are the voice buttons, items above 10 the tools; the others do nothing here.
    if (item < 5 || item == 10) return;
    bool voiceChange = item < 10;
    if (s.SelectionCount > 0) {
        // The loop drives SetInsertionPoint through HoverBox, so the real hover is kept and put
        // back afterwards.
        int hover = HoverBox;
        TakeUndoSnapshot();
        // A key may insert ties, split chords and merge them: the objects
        // still to visit follow every slot those steps open, close or move,
        // and one merged away is not visited.
        int16_t pending[kMaxSelection];
        // The count is fixed before the loop: ties inserted on the way join SelectionList but must
        // not be visited themselves.
        const int count = s.SelectionCount;
        std::copy(s.SelectionList, s.SelectionList + count, pending);
        {
            ObjectWorkList work(pending, count);
            for (int i = 0; i < count; i++) {
                if (pending[i] < 0) continue;
                HoverBox = pending[i];
                if (SetInsertionPoint(false)) ApplyKeypadCode(true, voiceChange, code, true);
            }
        }
        // Reads the selection afresh, since the edits may have changed its length and indices;
        // entries outside the hit boxes are skipped.
        for (int i = 0; i < s.SelectionCount; i++) {
            int box = s.SelectionList[i];
            if (box >= 0 && box < HitBoxCount())
                ReattachRowObjects(ObjectHitBoxes[box].staff, ObjectHitBoxes[box].row, true);
        }
        HoverBox = hover;
        s.CurrentObject = -1;
        // A selection of one becomes the plain cursor object, the same form a click on a single
        // object leaves for the next key.
        if (s.SelectionCount == 1) {
            s.CurrentObject = s.SelectionList[0];
            s.SelectionCount = 0;
        }
        s.InsertMode = 0;
        UndoStateSaved = 0;
        InvalidateSelection();
    } else if (s.CurrentObject >= 0) {
        // Asks the first write to take the undo snapshot; the selection branch took its own before
        // the loop.
        s.SnapshotPending = 1;
        ApplyKeypadCode(true, voiceChange, code, false);
        s.InsertMode = 0;
    } else {
        EnterInsertModeHook();
    }
}

void SetKeypadInsertModeEntry(void (*enter)()) {
    EnterInsertModeHook = enter ? enter : DefaultEnterInsertMode;
}

// The shell's entries (placement, settings) stay as they are.
void ConnectKeypadTools() {
    KeypadHooks hooks = GetKeypadHooks();
    hooks.hasTarget = HasKeypadTarget;
    hooks.applyKey = ApplyKeypadKey;
    hooks.insertMode = KeypadInsertModeOn;
    // Calls through the hook variable instead of copying it, so an entry set after this connection
    // still takes effect.
    hooks.enterInsertMode = [] { EnterInsertModeHook(); };
    hooks.endInsertMode = EndKeypadInsertMode;
    hooks.dropCursorObject = DropKeypadCursorObject;
    hooks.clearSelection = DeselectAllObjects;
    hooks.describeSelection = DescribeSelection;
    hooks.keysBlocked = KeypadKeysBlocked;
    // The keypad gets the address, not a copy, so both sides work on the same current voice.
    hooks.voice = &EditState.CurrentVoice;
    SetKeypadHooks(hooks);
}
