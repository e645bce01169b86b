// keynavigation.cpp: the cursor moves of the key commands. The cursor walks
// the hit boxes in index order and stops only on objects a user works on:
// row ends, page starts, the stream end, null attributes, invisible tokens
// and the tokens of hidden staves are passed over.
#include <algorithm>

#include "editing/cursorchord.h"
#include "editing/deletion.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/keycommands.h"
#include "editing/keyparts.h"
#include "editing/tokenedits.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/tokens.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"

using namespace KeyCode;

namespace {

const uint8_t kRowBreakByte = 0x87;  // text sub-code 16: a staff row begins
const uint8_t kNullAttributeMask = 0x7E;

struct CursorWalk {
    int lo, hi;
};

bool IsRowBreak(const uint8_t* t) { return t[0] == kRowBreakByte; }
bool IsControl(const uint8_t* t) { return TokenKindOf(t) == kControlToken; }
bool IsBarControl(const uint8_t* t) { return IsControl(t) && t[0] < kSystemEndByte; }

// A token the cursor may rest on; passControls: bar lines and time
// signatures are passed too.
bool IsStop(int index, bool passControls) {
    const uint8_t* t = HitBoxToken(index);
    if (!t) return false;
    if (t[0] == kSystemEndByte || t[0] == kPageStartByte || t[0] == kEndOfStreamByte) return false;
    if (TokenKindOf(t) == kAttributeToken && (t[0] & 0x7F) == kNullAttributeMask) return false;
    if (IsRowBreak(t) || IsInvisibleToken(t)) return false;
    const int staff = ObjectHitBoxes[index].staff;
    if (staff >= 0 && staff < kScoreSlotCount && StaveAttributes.hidden[staff]) return false;
    return !(passControls && (IsControl(t) || TokenKindOf(t) == kTimeToken));
}

// One step of the walk; -1 at the edge of the list.
int Step(CursorWalk& w, bool left) {
    if (left) return w.lo < 1 ? -1 : --w.lo;
    return w.hi >= HitBoxCount() - 1 ? -1 : ++w.hi;
}

// Steps until a stop; -1 at an edge.
int StepToStop(CursorWalk& w, bool left, bool passControls) {
    for (int c = Step(w, left); c >= 0; c = Step(w, left))
        if (IsStop(c, passControls)) return c;
    return -1;
}

// Ctrl+Right: on to the next bar line or row start, then to the first stop after it.
int NextBarStart(CursorWalk& w) {
    for (int c = Step(w, false); c >= 0; c = Step(w, false)) {
        const uint8_t* t = HitBoxToken(c);
        if (t && (IsControl(t) || IsRowBreak(t))) return StepToStop(w, false, false);
    }
    return -1;
}

// Ctrl+Left: back past one stop at least, then to the first stop of that bar.
int ThisBarStart(CursorWalk& w) {
    bool passedStop = false;
    for (int c = Step(w, true); c >= 0; c = Step(w, true)) {
        const uint8_t* t = HitBoxToken(c);
        if (passedStop && t && (IsControl(t) || IsRowBreak(t))) {
            w.hi = c;
            return StepToStop(w, false, false);
        }
        if (IsStop(c, false)) passedStop = true;
    }
    return -1;
}

// Ctrl+Shift: to the row's start or end, ending at the next row break or bar
// line once an object was passed.
void ExtendToRowEnd(CursorWalk& w, bool left) {
    bool passedObject = false;
    for (int c = Step(w, left); c >= 0; c = Step(w, left)) {
        const uint8_t* t = HitBoxToken(c);
        if (!t) continue;
        if (passedObject && (IsRowBreak(t) || IsBarControl(t))) {
            left ? w.lo++ : w.hi--;
            return;
        }
        if (!IsControl(t) && TokenKindOf(t) != kTimeToken && !IsRowBreak(t)) passedObject = true;
    }
}

// The range lo..hi becomes the selection (its stops other than bar lines
// and time signatures); a single one becomes the cursor object.
void ListRange(const CursorWalk& w) {
    EditStateRecord& s = EditState;
    InvalidateSelection();
    s.SelectionCount = 0;
    for (int i = std::max(w.lo, 0); i <= w.hi && i < HitBoxCount(); i++)
        if (IsStop(i, true) && IsSelectableHitBox(i) && s.SelectionCount < kMaxSelection)
            s.SelectionList[s.SelectionCount++] = int16_t(i);
    if (s.SelectionCount == 1) {
        s.SelectionCount = 0;
        MakeCursorObject(s.SelectionList[0]);
        SetAllNoteheadFlags();
    } else if (s.SelectionCount > 1) {
        s.CurrentObject = -1;
        SetAllNoteheadFlags();
        InvalidateSelection();
    }
}

// The object the cursor moved to; on a chord its highest head alone is flagged.
void MoveCursorTo(int index) {
    EditStateRecord& s = EditState;
    const int kept = HoverBox;
    HoverBox = index;
    SetInsertionPoint(false);
    HoverBox = kept;
    InvalidateSelection();
    s.SelectionCount = 0;
    MakeCursorObject(index);
    if (ObjectHitBoxes[index].row >= 0) s.CurrentObjectRow = ObjectHitBoxes[index].row;
    const uint8_t* t = HitBoxToken(index);
    int heads = t && TokenKindOf(t) == kChordToken ? DecodeChordFields(t).noteheadCount : 0;
    if (heads > 0) {
        SetScoreViewFlag(heads - 1);
        s.DragPitch = HeadBiasedStep(*ChordNotehead(t, heads - 1));
    } else {
        SetAllNoteheadFlags();
    }
}

}  // namespace

bool NavigateCursor(int code) {
    EditStateRecord& s = EditState;
    const bool left = code == kLeft || code == kShiftTab || code == kShiftLeft || code == kCtrlLeft ||
                      code == kCtrlShiftLeft;
    const bool selection = s.SelectionCount > 0;
    int start = s.CurrentObject;
    if (start < 0 && !selection) start = left ? HitBoxCount() : 0;
    CursorWalk w{selection ? SelectionMinIndex() : start, selection ? SelectionMaxIndex() : start};
    int found = -1;
    switch (code) {
    case kShiftLeft:
    case kShiftRight:
        StepToStop(w, left, true);
        ListRange(w);
        break;
    case kCtrlShiftLeft:
    case kCtrlShiftRight:
        ExtendToRowEnd(w, left);
        ListRange(w);
        break;
    case kCtrlLeft: found = ThisBarStart(w); break;
    case kCtrlRight: found = NextBarStart(w); break;
    default: found = StepToStop(w, left, false); break;
    }
    const bool extends =
        code == kShiftLeft || code == kShiftRight || code == kCtrlShiftLeft || code == kCtrlShiftRight;
    if (!extends) {
        if (found < 0) {
            if (!selection) s.CurrentObject = start < HitBoxCount() ? start : -1;
            return true;
        }
        MoveCursorTo(found);
    }
    if (s.CurrentObject >= 0) ScrollObjectIntoView(s.CurrentObject, false);
    if (s.CurrentObjectRow >= 0 && s.CurrentObjectRow != CurrentRow) {
        CurrentRow = s.CurrentObjectRow;
        InvalidateIfVisible(ImageStripWindow);
    }
    InvalidateIfVisible(ScoreViewWindow);
    return true;
}
