// deletion.cpp: see deletion.h.
#include "editing/deletion.h"

#include <algorithm>

#include "editing/barplaces.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/noteorder.h"
#include "editing/pitchspelling.h"
#include "editing/reattach.h"
#include "editing/standins.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "render/hitboxes.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"

namespace {

// Takes tokens out of the staff streams and keeps the hit boxes, hover, selection and work list in
// step. DeleteCurrentObject picks the way: a row's first clef stays, its first key is overwritten,
// a bar-level token goes from the staves together, and the rest is cut from its own staff. Notes
// behind a removed clef or key are respelled while the token is still in the stream; tidying and
// reattachment follow the removal. During a selection, entries of deleted objects become -1 and
// CompactSelection clears them out. Indexes and token pointers taken before a removal are out of
// date after it.
const uint8_t kNoKeyByte = 0x82;
const uint8_t kTiedBeamAttributeByte = 0x96;  // sub-code 2 with the editor flag

bool IsBarLevelForDeletion(const uint8_t* t) {
    switch (TokenKindOf(t)) {
    case kControlToken:
    case kTimeToken: return true;
    // A rest for one bar does not count and is deleted from its own staff alone.
    case kRestToken: return IsMultiBarRest(t) && RestBarCount(t) >= 2;
    // Ctrl decides for a key: held, it goes from the staves together, otherwise from its own
    // staff.
    case kKeyToken: return ControlKeyHeld();
    default: return false;
    }
}

// An earlier token of the same kind on the same staff and row.
bool HasEarlierOfKind(int index, int kind) {
    // Walks back through the boxes of the staff. Boxes without a row are skipped, but a box of
    // another row ends the search: with rows 0, -1, 1, 1 and the last box given, only the third is
    // tested.
    const ObjectHitBox& own = ObjectHitBoxes[index];
    for (int k = index - 1; k >= 0 && ObjectHitBoxes[k].staff == own.staff; k--) {
        if (ObjectHitBoxes[k].row < 0) continue;
        if (ObjectHitBoxes[k].row != own.row) break;
        const uint8_t* t = HitBoxToken(k);
        if (t && TokenKindOf(t) == kind) return true;
    }
    return false;
}

// The selection after hit box `index` left: its entry -1, the ones above one lower.
void SelectionAfterDeletion(int index) {
    // The list keeps its length so that a caller can go on looping over it: with entries 3, 5, 8,
    // deleting 5 leaves 3, -1, 7.
    for (int i = 0; i < EditState.SelectionCount; i++) {
        int16_t& k = EditState.SelectionList[i];
        if (k == index)
            k = -1;
        else if (k > index)
            k--;
    }
}

// Removes hit box `index`'s token from its stream and every table.
void RemoveObject(int index) {
    // A copy and not a reference, because closing the slot changes the table. The token's length
    // is likewise read while the token is still in the stream.
    const ObjectHitBox box = ObjectHitBoxes[index];
    const int32_t n = ScoreTokenLength(ScoreStreams.block[box.staff] + box.offset);
    CloseObjectSlot(index, RowOfHitBox(index));
    ShiftStaffHitBoxes(box.staff, index, box.offset, -n);
    MoveStreamTail(box.staff, box.offset, -n);
    // Stored indexes move down past the gap: deleting 5 turns a hover of 8 into 7 and a hover of 5
    // into -1. The work list follows the same rule.
    if (HoverBox == index)
        HoverBox = -1;
    else if (HoverBox > index)
        HoverBox--;
    FollowObjectWorkList([index](int32_t k) { return k == index ? -1 : k > index ? k - 1 : k; });
}

// A null attribute takes the place of the beam attributes of `voice` before a
// deleted chord.
void NullBeamAttributesBefore(int index, int voice) {
    const int staff = ObjectHitBoxes[index].staff;
    // Runs before the chord is removed and stops at the previous chord, at a box without a token
    // or at the start of the staff. Just the first byte is changed and nothing moves, so offsets
    // and `index` stay valid for the removal.
    for (int k = index - 1; k >= 0 && ObjectHitBoxes[k].staff == staff; k--) {
        uint8_t* t = HitBoxToken(k);
        if (!t || TokenKindOf(t) == kChordToken) break;
        if (t[0] == kTiedBeamAttributeByte && AttributeToken::Voice::Get(t) == voice)
            t[0] = kNullAttributeByte;
    }
}

// The cursor on the object now standing where the deleted one stood.
void CursorToNeighbour(int index) {
    // After the removal `index` names the object that followed. If the last of ten was deleted, 9
    // is past the end and the cursor goes to 8; with nothing left it becomes -1.
    if (index >= HitBoxCount()) index = HitBoxCount() - 1;
    if (index >= 0)
        MakeCursorObject(index);
    else
        EditState.CurrentObject = -1;
}

}  // namespace

// The flag of a rest counts only for a multi-bar rest; other rests are shown whatever it holds.
bool IsTokenShown(const uint8_t* t) {
    switch (TokenKindOf(t)) {
    case kControlToken: return t[0] < kSystemEndByte;
    case kClefToken: return !(t[1] & 8);
    case kKeyToken: return !KeyToken::Hidden::Get(t);
    case kTimeToken: return !TimeToken::Marker::Get(t) && !TimeToken::Hidden::Get(t);
    case kRestToken: return !IsMultiBarRest(t) || !RestToken::Byte1Flag5::Get(t);
    default: return true;
    }
}

// Not the opposite of IsTokenShown: a hidden key is not shown, yet this returns false for it.
bool IsInvisibleToken(const uint8_t* t) {
    if (TokenKindOf(t) == kTimeToken) return TimeToken::Hidden::Get(t);
    return TokenKindOf(t) == kAttributeToken && AttributeToken::SubCode::Get(t) == kAttributeNull;
}

void DeleteCurrentObject(bool takeSnapshot, bool reattach, bool moveCursor) {
    EditStateRecord& s = EditState;
    const int index = s.CurrentObject;
    uint8_t* token = HitBoxToken(index);
    if (!token) return;
    const int kind = TokenKindOf(token);
    if (kind == kControlToken && token[0] >= kSystemEndByte) return EditBeep();
    // The first clef or key of a row has none before it there. The clef stays without a beep; the
    // key is replaced by the no-key byte, so a key token remains in its place.
    if ((kind == kClefToken || kind == kKeyToken) && !HasEarlierOfKind(index, kind)) {
        if (kind == kClefToken) return;
        CurrentTemplateKind = kKeyToken;
        s.CurrentTemplate = InsertionTemplates[kKeyToken];
        s.CurrentTemplate[0] = kNoKeyByte;
        s.TemplateLength = ScoreTokenLength(token);
        InsertTemplateAtCursor(true, false, takeSnapshot, reattach, true);
        s.CurrentObject = -1;
        HoverBox = -1;
        return;
    }
    // During a selection no snapshot is taken here. The cursor is set again afterwards so that it
    // names the object being deleted whatever the snapshot did.
    if (takeSnapshot && s.SelectionCount == 0) {
        TakeUndoSnapshot();
        s.CurrentObject = index;
    }
    if (IsBarLevelForDeletion(token)) {
        DeleteBarLevelToken();
        InvalidateIfVisible(ImageStripWindow);
        UpdateScoreWindow(false, false);
        if (s.SelectionCount == 0) CursorToNeighbour(index);
        return;
    }
    const ObjectHitBox box = ObjectHitBoxes[index];
    uint8_t* stream = ScoreStreams.block[box.staff];
    const int32_t used = ScoreStreams.used[box.staff];
    const int32_t n = ScoreTokenLength(token);
    if (RewriteNotes && (kind == kClefToken || (kind == kKeyToken && !KeyToken::Hidden::Get(token)))) {
        // The clef or key in force before the token takes over the notes behind it. This must come
        // before the removal, as `box.offset + n` points behind the token only while it is there.
        StaffSpelling before = StaffSpellingAt(stream, used, box.offset);
        if (kind == kClefToken)
            RespellStaffNotes(box.staff, box.offset + n, false, kSpellingUnchanged, before.clefType,
                              before.octaveLine, kSpellingUnchanged, nullptr);
        else
            RespellStaffNotes(box.staff, box.offset + n, false, kSpellingUnchanged, kSpellingUnchanged,
                              kSpellingUnchanged, before.key, nullptr);
    }
    const bool chord = kind == kChordToken;
    // Voice and beam are read now because `token` points into the stream and shows other bytes
    // after the removal.
    const int voice = chord ? DecodeChordFields(token).voice : 0;
    const bool restem = RewriteNotes && chord &&
                        DecodeChordFields(token).durationCode <= kLongestBeamedDurationCode &&
                        DecodeChordFields(token).beamed;
    const int row = box.row;
    if (chord) NullBeamAttributesBefore(index, voice);
    RemoveObject(index);
    // `box.offset` now marks the place where the chord stood, that is, the start of what followed
    // it.
    if (restem) SetBeamGroupStems(ScoreStreams.block[box.staff], ScoreStreams.used[box.staff], box.offset);
    // The notes of the staff around the gap are tidied.
    int neighbour = index < HitBoxCount() && ObjectHitBoxes[index].staff == box.staff ? index : index - 1;
    if (neighbour >= 0 && neighbour < HitBoxCount() && ObjectHitBoxes[neighbour].staff == box.staff) {
        // The two tidying calls work from the cursor object, so it is lent to them; it is reset
        // further down.
        s.CurrentObject = neighbour;
        OrderChordsBeforeRests(nullptr);
        SetStackedFlags();
    }
    if (reattach) ReattachRowObjects(box.staff, row, true);
    // With a selection, repainting and FinishTokenEdit are left out here, and the list is brought
    // up to date instead.
    if (s.SelectionCount > 0) {
        SelectionAfterDeletion(index);
        s.CurrentObject = -1;
        return;
    }
    InvalidateIfVisible(ScoreViewWindow);
    s.CurrentObject = -1;
    if (moveCursor && s.CurrentObjectRow >= 0) CursorToNeighbour(index);
    FinishTokenEdit(takeSnapshot, false);
}

void DeleteBarLevelToken() {
    EditStateRecord& s = EditState;
    const uint8_t* token = HitBoxToken(s.CurrentObject);
    if (!token) return;
    const ObjectHitBox box = ObjectHitBoxes[s.CurrentObject];
    BarClass cls = DeletionClassOf(token);
    // Byte offsets differ from staff to staff, so the token is described by its place. This is
    // worked out once, before the loop, because the cursor's own token may be deleted in it. If no
    // place is found, nothing is deleted.
    BarPlace place;
    if (cls == BarClass::kNone || !PlaceOfToken(box.staff, box.offset, cls, true, &place)) return;
    for (int k = 1; k < MainScore.staveCount; k++) {
        int32_t at = FindTokenAtPlace(k, cls, true, place);
        if (at >= 0) DeleteTokenOnStaff(at, k);
    }
    if (s.SelectionCount > 0) return;
    InvalidateIfVisible(ScoreViewWindow);
    FinishTokenEdit(true, true);
}

void DeleteTokenOnStaff(int32_t offset, int staff) {
    // Looked up anew on each call, since deletions on other staves have shifted the indexes.
    int index = FindHitBoxByStaffOffset(staff, offset);
    if (index < 0) return;
    const uint8_t* token = HitBoxToken(index);
    if (!token) return;
    if (RewriteNotes && TokenKindOf(token) == kKeyToken && !KeyToken::Hidden::Get(token)) {
        StaffSpelling before = StaffSpellingAt(ScoreStreams.block[staff], ScoreStreams.used[staff], offset);
        RespellStaffNotes(staff, offset + 1, false, kSpellingUnchanged, kSpellingUnchanged,
                          kSpellingUnchanged, before.key, nullptr);
    }
    RemoveObject(index);
    // A cursor behind the gap moves down with its object, from 12 to 11 when 5 is removed. A
    // cursor on the deleted index keeps its number and is left to the caller.
    if (EditState.CurrentObject > index) EditState.CurrentObject--;
    if (EditState.SelectionCount > 0) SelectionAfterDeletion(index);
}

int CompactSelection() {
    EditStateRecord& s = EditState;
    // The remaining entries keep their order: 3, -1, 7 becomes 3, 7 and returns 2. A single
    // survivor becomes the cursor object and the list is emptied, so -1, 4 returns 0 with the
    // cursor on 4. An empty result clears the cursor.
    int16_t* end = std::remove(s.SelectionList, s.SelectionList + s.SelectionCount, int16_t(-1));
    s.SelectionCount = int16_t(end - s.SelectionList);
    if (s.SelectionCount == 0) {
        s.CurrentObject = -1;
    } else if (s.SelectionCount == 1) {
        s.CurrentObject = s.SelectionList[0];
        s.SelectionCount = 0;
    }
    return s.SelectionCount;
}
