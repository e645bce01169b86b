// copyclick.cpp: the Alt-click (or middle button) of clickparts.h. The cursor
// object is copied onto the clicked object or into empty space at the click;
// a chord with some heads flagged gives only those heads.
#include <algorithm>
#include <cstring>

#include "editing/chordheads.h"
#include "editing/clickparts.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"

namespace {

// Carries out a copying click: CopyClick checks the page, selection and row, then HoverBox decides
// between a clicked object and empty space. Both paths take the cursor token into a CursorCopy
// before SetInsertionPoint moves the cursor object, because after that the source can no longer be
// reached through CurrentObject. The copy is cut down or moved as needed, loaded as the template
// of its kind and inserted. Attributes and texts on an object go to a hook instead, and a single
// head may be added to the clicked chord without a template.
struct CursorCopy {
    int object = -1;
    int32_t length = 0;
    bool allFlagged = true;
    int heads = 0;
    uint8_t bytes[kInsertionTemplateBytes] = {};
};

// Fails without a cursor token or when the token would not fit the buffer. The bytes are copied
// out because the stream they come from is about to be edited. `heads` stays 0 for tokens other
// than chords.
bool TakeCursorCopy(CursorCopy* copy) {
    const uint8_t* t = HitBoxToken(EditState.CurrentObject);
    if (!t) return false;
    copy->object = EditState.CurrentObject;
    copy->length = ScoreTokenLength(t);
    if (copy->length > kInsertionTemplateBytes) return false;
    std::memcpy(copy->bytes, t, size_t(copy->length));
    copy->allFlagged = AreAllNoteheadsSelected(t);
    copy->heads = TokenKindOf(t) == kChordToken ? DecodeChordFields(t).noteheadCount : 0;
    return true;
}

// The copy becomes the template of its kind.
void UseCopy(const uint8_t* bytes) {
    const int kind = TokenKindOf(bytes);
    // The length is not checked here; the bytes must come from a CursorCopy that TakeCursorCopy
    // has already held to the template size.
    std::memcpy(InsertionTemplates[kind], bytes, size_t(ScoreTokenLength(bytes)));
    UseInsertionTemplate(kind);
}

void RepaintEditedRow() {
    if (CurrentRow == -2)
        InvalidateCursorObject(EditState.CursorBox.x0, EditState.CursorBox.y0, EditState.CursorBox.x1,
                               EditState.CursorBox.y1);
    else
        InvalidateCurrentRowBand();
}

void CopyOntoObject(const ScoreViewClickEvent& e) {
    EditStateRecord& s = EditState;
    const uint8_t* cursor = HitBoxToken(s.CurrentObject);
    // Handled before SetInsertionPoint, so the cursor object is still the source when the hook
    // gets the clicked box as its target.
    if (cursor && (TokenKindOf(cursor) == kAttributeToken || TokenKindOf(cursor) == kTextToken)) {
        const ScoreViewClickHooks& hooks = GetScoreViewClickHooks();
        if (hooks.copyAttachmentTo) hooks.copyAttachmentTo(HoverBox);
        return;
    }
    CursorCopy copy;
    if (!TakeCursorCopy(&copy)) return;
    SetInsertionPoint(false);
    s.CurrentObjectRow = CurrentRow;
    const uint8_t* clicked = HitBoxToken(s.CurrentObject);
    if (!clicked) return;
    const bool chords = TokenKindOf(clicked) == kChordToken && TokenKindOf(copy.bytes) == kChordToken;
    // A chord with one head, or with some heads unflagged, acts on a single head of the clicked
    // chord. One head clicked onto a three-head chord flags the head at that height or adds one
    // there; a three-head chord with all heads flagged goes on below and replaces the whole chord.
    if (chords && s.CurrentObject == HoverBox && (!copy.allFlagged || copy.heads == 1)) {
        const int staff = ObjectHitBoxes[s.CurrentObject].staff, offset = CrossStaffOffsetOf(clicked, staff);
        const int y = ClickViewPoint(e).y;
        const int head = FindNoteheadAtY(y, staff, offset, clicked);
        if (head >= 0)
            SetScoreViewFlag(head);
        else
            AddHeadToCursorChord(LimitedPositionAtY(y, staff, offset));
        return;
    }
    if (!CanReplaceWith(copy.bytes, clicked)) {
        // The cursor has already moved to the clicked object. Hovering the source again and
        // repeating SetInsertionPoint takes it back before the beep.
        HoverBox = copy.object;
        SetInsertionPoint(false);
        EditBeep();
        return;
    }
    if (TokenKindOf(copy.bytes) == kChordToken && !copy.allFlagged) KeepFlaggedHeads(copy.bytes);
    UseCopy(copy.bytes);
    // Replaces the clicked token; the undo snapshot is requested only while SnapshotPending is
    // set.
    InsertTemplateAtCursor(true, false, s.SnapshotPending != 0, true, false);
    s.TemplateLength = ScoreTokenLength(s.CurrentTemplate);
    RepaintEditedRow();
}

// Without Ctrl the first head goes to the click, and a stem that no beam
// fixes follows the voice (and, in voice 0, the height).
void MoveFirstHeadToClick(uint8_t* chord, const ScoreViewClickEvent& e) {
    const int staff = StaffOfRow(CurrentRow);
    // Without a staff for the row, or without heads, the chord stays as copied.
    if (staff < 0 || DecodeChordFields(chord).noteheadCount == 0) return;
    const int offset = CrossStaffOffsetOf(chord, staff);
    const int position = LimitedPositionAtY(ClickViewPoint(e).y, staff, offset);
    // Head 0 alone is moved; further heads keep their bytes. The cross-staff offset enters both
    // the position and the head byte, so the two refer to the same staff, and the fret is carried
    // over.
    uint8_t* head = ChordNotehead(chord, 0);
    *head = HeadByteAt(position, staff + offset, uint8_t(HeadFret(*head)));
    SetAllNoteheadFlags();
    // From here on it is about the stem. Tablature keeps the copied direction, as does a beamed
    // chord with a duration code up to 4.
    if (StaveAttributes.tablature[staff]) return;
    if (DecodeChordFields(chord).beamed && DecodeChordFields(chord).durationCode <= 4) return;
    const int voice = DecodeChordFields(chord).voice;
    // Voices 1 and 3 have stems down and voice 2 up. Voice 0 goes by height: position 16 gives a
    // stem down, position 15 a stem up.
    const bool down = voice == 1 || voice == 3 || (voice == 0 && position > 15);
    EditChordFields(chord, [&](ChordFields& c) { c.stemDown = down ? 1 : 0; });
}

void CopyIntoSpace(const ScoreViewClickEvent& e) {
    EditStateRecord& s = EditState;
    CursorCopy copy;
    if (!TakeCursorCopy(&copy)) return;
    const bool chord = TokenKindOf(copy.bytes) == kChordToken;
    // The unflagged heads go first, so that the head moved to the click is one that is kept: with
    // flags 0, 1, 1 it is the second head. The move also sets the flags anew, after which the
    // choice would be lost.
    if (chord && !copy.allFlagged) KeepFlaggedHeads(copy.bytes);
    if (chord && !ControlKeyHeld()) MoveFirstHeadToClick(copy.bytes, e);
    // Until this succeeds neither the template nor the score has been touched, so a failure can
    // simply return.
    if (!SetInsertionPoint(false) || s.CurrentObject < 0) return;
    s.CurrentObjectRow = CurrentRow;
    UseCopy(copy.bytes);
    InsertTemplateAtCursor(false, true, s.SnapshotPending != 0, true, false);
    if (chord) MergeSimultaneousChords();
    s.TemplateLength = s.CurrentTemplate ? ScoreTokenLength(s.CurrentTemplate) : 0;
    // Read after the merge, so the hover follows the cursor object that the merge has left.
    HoverBox = s.CurrentObject;
}

}  // namespace

void CopyClick(const ScoreViewClickEvent& e) {
    EditStateRecord& s = EditState;
    // A page without staves or an empty view is passed over silently, as is a missing cursor
    // object below; a selection brings a message, and a click outside the row a beep.
    if (!PageHasStaves() || ScoreViewEmpty) return;
    if (s.SelectionCount > 0) {
        MessageBoxById(IDS_NO_MULTIPLE_COPY_CLICK);
        return;
    }
    if (s.CurrentObject < 0) return;
    if (CurrentRow < 0 || OutsideCurrentRow(e)) {
        EditBeep();
        return;
    }
    // Done while the cursor object is still the source, so that its old mark is repainted.
    InvalidateCursorObject();
    if (HoverBox >= 0)
        CopyOntoObject(e);
    else
        CopyIntoSpace(e);
}
