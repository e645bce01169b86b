// keychords.cpp: the key commands that edit the cursor chord: pitch moves by
// a step or an octave (a string on tablature), the notehead cycling, the
// digits that add an interval or enter a fret, and the removal of flagged
// heads.
#include <windows.h>

#include <algorithm>

#include "editing/cursorchord.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/keycommands.h"
#include "editing/keyparts.h"
#include "editing/undoring.h"
#include "render/hitboxes.h"
#include "score/tokens.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/viewcoords.h"

namespace {

// Applies pitch, string, fret and notehead commands to the chord at the cursor. An edit loads the
// cursor token into a template, changes the head bytes there and writes the template back over the
// token. EditState.NoteheadFlags runs parallel to the head bytes and tells which heads are
// touched, so heads and flags must be reordered together. The range checks take the first head as
// the lowest and the last as the highest, which is why moves and additions sort before writing
// back.
const int kLowestPosition = 1, kHighestPosition = 31;
const int kOctaveSteps = 7;
const uint32_t kFretPairMs = 1000;
const int kHighestFret = 31;

uint32_t TickClock() { return GetTickCount(); }
uint32_t (*gDigitClock)() = TickClock;
uint32_t gLastDigitTime = 0;
bool gDigitSeen = false;

uint8_t* CursorChordTemplate() {
    uint8_t* t = LoadCursorTemplate();
    return t && TokenKindOf(t) == kChordToken ? t : nullptr;
}

int ChordHeads(const uint8_t* chord) {
    // The cap keeps loops over the heads within the flag array.
    return std::min(int(DecodeChordFields(chord).noteheadCount), kNoteheadFlagCount);
}

// The chord template goes back over the cursor token; the view follows it
// when one object at most is being edited.
void WriteBackChord() {
    WriteBackCursorTemplate(!SelectionBatchRunning());
    // The length is read again from the stream because an added head changes it.
    if (const uint8_t* t = CursorToken()) EditState.TemplateLength = ScoreTokenLength(t);
    if (EditState.SelectionCount <= 1) {
        ScrollObjectIntoView(EditState.CurrentObject, false);
        InvalidateCursorObject();
        RepaintWindow(ScoreViewWindow);
    }
}

bool MoveStrings(uint8_t* chord, bool up) {
    const int n = ChordHeads(chord), last = StaffStringCount(CursorStaff()) - 1;
    uint8_t* heads = chord + ChordToken::kHeaderBytes;
    // The test looks at the chord's end head, flagged or not, and refuses the move before any head
    // has changed.
    if (up ? HeadString(heads[n - 1]) >= last : HeadString(heads[0]) <= 0) return false;
    for (int i = 0; i < n; i++) {
        if (!EditState.NoteheadFlags[i]) continue;
        int string = std::clamp(HeadString(heads[i]) + (up ? 1 : -1), 0, last);
        NoteheadByte::String::Set(heads + i, string);
    }
    return true;
}

bool MovePositions(uint8_t* chord, bool up, int steps) {
    const int n = ChordHeads(chord);
    uint8_t* heads = chord + ChordToken::kHeaderBytes;
    if (up ? HeadBiasedStep(heads[n - 1]) >= kHighestPosition : HeadBiasedStep(heads[0]) <= kLowestPosition)
        return false;
    for (int i = 0; i < n; i++) {
        if (!EditState.NoteheadFlags[i]) continue;
        // Only a chord whose end head is already at the limit is refused, so a larger step can
        // overshoot and is clamped: an octave up from 28 would be 35 and becomes 31.
        int p =
            std::clamp(HeadBiasedStep(heads[i]) + (up ? steps : -steps), kLowestPosition, kHighestPosition);
        NoteheadByte::BiasedStep::Set(heads + i, p);
    }
    return true;
}

// The new head of an interval above the highest flagged head (below the
// lowest with Shift) on a normal staff.
bool AddInterval(uint8_t* chord, int code) {
    const bool below = code >= 1074;
    // Both ranges yield the interval number: '3' gives 3, and with Shift 1074 gives 2 and 1081
    // gives 9. 0 and 1 name no interval to add.
    const int number = below ? code - 1072 : code - '0';
    if (number < 2) return false;
    const int n = ChordHeads(chord);
    uint8_t* heads = chord + ChordToken::kHeaderBytes;
    int p = below ? kHighestPosition : 0;
    for (int i = 0; i < n; i++)
        if (EditState.NoteheadFlags[i])
            p = below ? std::min(p, HeadBiasedStep(heads[i])) : std::max(p, HeadBiasedStep(heads[i]));
    // An interval counts both its ends, so a third is two positions: from 10, '3' targets 12 and
    // 1075 targets 8.
    const int target = below ? p - (number - 1) : p + (number - 1);
    // A target out of range, a full chord or a head already there leaves the chord as it is, yet
    // the key counts as handled.
    if (target < kLowestPosition || target > kHighestPosition || n >= kNoteheadFlagCount) return true;
    for (int i = 0; i < n; i++)
        if (HeadBiasedStep(heads[i]) == target) return true;
    heads[n] = uint8_t(target);
    EditChordFields(chord, [&](ChordFields& c) { c.noteheadCount = n + 1; });
    ClearScoreViewFlags();
    // The new head is flagged at its unsorted place n; the sort then carries the flag along to the
    // head's final place.
    EditState.NoteheadFlags[n] = 1;
    SortHeadsWithFlags(chord, false);
    WriteBackChord();
    return true;
}

// A digit typed within a second of the last one joins it into a two-digit
// fret when that stays a fret.
bool EnterFret(uint8_t* chord, int code) {
    if (code < '0' || code > '9') return true;
    const int digit = code - '0', n = ChordHeads(chord);
    uint8_t* heads = chord + ChordToken::kHeaderBytes;
    const uint32_t now = gDigitClock();
    int fret = digit;
    // The unsigned difference stays right when the tick counter wraps round to zero.
    if (gDigitSeen && now - gLastDigitTime < kFretPairMs) {
        for (int i = 0; i < n; i++) {
            if (!EditState.NoteheadFlags[i]) continue;
            // Typing 1 then 2 gives 12, and a quick 3 after that gives 23, since only the last
            // digit is carried. 3 then 5 would be 35, above the highest fret, so the 5 stands
            // alone.
            int pair = NoteheadByte::Fret::Get(heads + i) % 10 * 10 + digit;
            if (pair <= kHighestFret) fret = pair;
            // The first flagged head alone supplies the earlier digit; the resulting fret goes to
            // all flagged heads.
            break;
        }
    }
    gLastDigitTime = now;
    gDigitSeen = true;
    for (int i = 0; i < n; i++)
        if (EditState.NoteheadFlags[i]) NoteheadByte::Fret::Set(heads + i, fret);
    WriteBackChord();
    return true;
}

}  // namespace

bool MovePitch(int code) {
    uint8_t* chord = CursorChordTemplate();
    if (!chord || ChordHeads(chord) == 0) return true;
    const bool up = code == KeyCode::kUp || code == KeyCode::kCtrlUp;
    const bool octave = code == KeyCode::kCtrlUp || code == KeyCode::kCtrlDown;
    const bool tablature = IsTablatureStaff(CursorStaff());
    // On tablature the plain arrows choose a head, and only the Ctrl arrows move heads between
    // strings.
    if (tablature && !octave) return CycleNoteheads(up);
    bool moved = tablature ? MoveStrings(chord, up) : MovePositions(chord, up, octave ? kOctaveSteps : 1);
    if (!moved) return true;
    SortHeadsWithFlags(chord, tablature);
    WriteBackChord();
    return true;
}

bool CycleNoteheads(bool up) {
    uint8_t* chord = CursorChordTemplate();
    if (!chord) return true;
    const int n = ChordHeads(chord);
    if (n < 2) return true;
    const uint8_t* flags = EditState.NoteheadFlags;
    int next;
    // With the whole chord flagged, going up starts at the first head and going down at the last.
    if (std::all_of(flags, flags + n, [](uint8_t f) { return f != 0; })) {
        next = up ? 0 : n - 1;
    } else if (up) {
        int highest = -1;
        for (int i = 0; i < n; i++)
            if (flags[i]) highest = i;
        // With three heads and the last flagged, (2 + 1) % 3 wraps to 0; with none flagged,
        // highest is -1 and the result is also 0.
        next = (highest + 1) % n;
    } else {
        int lowest = n;
        for (int i = n - 1; i >= 0; i--)
            if (flags[i]) lowest = i;
        // Adding n keeps the remainder from going negative: from head 0 of three, (0 - 1 + 3) % 3
        // gives 2.
        next = (lowest - 1 + n) % n;
    }
    SetScoreViewFlag(next);
    InvalidateCursorObject();
    return true;
}

bool NoteheadDigit(int code) {
    uint8_t* chord = CursorChordTemplate();
    if (!chord) return false;
    if (IsTablatureStaff(CursorStaff())) return EnterFret(chord, code);
    return AddInterval(chord, code);
}

void RemoveFlaggedHeads() {
    EditStateRecord& s = EditState;
    // The token's kind is not tested here: DeleteAtCursor calls this only for a chord with at
    // least one unflagged head, so a head is left over.
    uint8_t* chord = LoadCursorTemplate();
    if (!chord) return;
    // In a batch RunOverSelection has already taken the snapshot. The insert call below is told
    // not to take one in either case.
    if (!SelectionBatchRunning()) TakeUndoSnapshot();
    const int n = ChordHeads(chord);
    uint8_t* heads = chord + ChordToken::kHeaderBytes;
    int kept = 0;
    // Packing in place works because kept never runs ahead of i, so no head is overwritten before
    // it is read.
    for (int i = 0; i < n; i++)
        if (!s.NoteheadFlags[i]) heads[kept++] = heads[i];
    EditChordFields(chord, [&](ChordFields& c) { c.noteheadCount = kept; });
    InsertTemplateAtCursor(true, false, false, s.SelectionCount == 0, false);
    UndoStateSaved = 0;
    if (const uint8_t* t = CursorToken()) s.TemplateLength = ScoreTokenLength(t);
    // The old flags belonged to the heads' former places, so the choice starts again at the first
    // head.
    SetScoreViewFlag(0);
    InvalidateStaveArea(s.CurrentObjectRow);
}

void SetDigitClockForTesting(uint32_t (*clock)()) {
    gDigitClock = clock ? clock : TickClock;
    // Forgetting the last digit keeps times from two different clocks from being compared.
    gDigitSeen = false;
}
