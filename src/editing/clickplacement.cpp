// clickplacement.cpp: a left click in insert mode places the current
// template: a head added to a clicked chord, an attribute or text attached
// to a note, an object replaced, or a new object (a note at the click's
// height) inserted in empty space. With an armed paste every clipboard token
// is placed at its offset from the click.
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
#include "score/score.h"
#include "score/scorefile.h"
#include "score/tokens.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/standins.h"
#include "views/viewcoords.h"

namespace {

const uint8_t kOneHeadChordByte = 0x0C;

bool IsNoteOrRest(const uint8_t* t) {
    return t && (TokenKindOf(t) == kChordToken || TokenKindOf(t) == kRestToken);
}

void EndInsertMode() {
    EditState.InsertMode = 0;
    SetScoreViewCursor();
}

void CursorBack(int cursorBefore) { EditState.CurrentObject = cursorBefore >= 0 ? cursorBefore : -1; }

// Step 5: a chord template on a chord adds a head there or flags the one there.
void HeadOnClickedChord(const ScoreViewClickEvent& e) {
    EditStateRecord& s = EditState;
    SetInsertionPoint(false);
    s.CurrentObjectRow = CurrentRow;
    const uint8_t* t = HitBoxToken(s.CurrentObject);
    if (!t) return;
    const int staff = ObjectHitBoxes[s.CurrentObject].staff, offset = CrossStaffOffsetOf(t, staff);
    const int y = ClickViewPoint(e).y;
    const int head = FindNoteheadAtY(y, staff, offset, t);
    if (head >= 0) {
        if (ControlKeyHeld())
            s.NoteheadFlags[head] = 1;
        else
            SetScoreViewFlag(head);
        s.CursorBox = s.NewCursorBox;
        InvalidateCursorObject();
        return;
    }
    AddHeadToCursorChord(LimitedPositionAtY(y, staff, offset));
    s.SnapshotPending = 0;
}

// The chord or rest clicked becomes the cursor object for an attachment.
void AttachToClicked() {
    EditStateRecord& s = EditState;
    s.CurrentObject = HoverBox;
    s.CurrentObjectRow = CurrentRow;
    SetInsertionPoint(true);
    s.CursorBox = s.NewCursorBox;
    s.SelectionCount = 0;
}

bool PlaceByHook(const uint8_t* tpl, bool onObject, const ScoreViewClickEvent& e) {
    const ScoreViewClickHooks& hooks = GetScoreViewClickHooks();
    return hooks.placeAttachment && hooks.placeAttachment(tpl, onObject, ClickViewPoint(e));
}

// Step 6: an attribute template on an object. True when the click ends.
bool AttributeOnObject(const SavedTemplate& tpl, int cursorBefore, const ScoreViewClickEvent& e) {
    if (!IsNoteOrRest(HitBoxToken(HoverBox))) {
        EditBeep();
        CursorBack(cursorBefore);
        return true;
    }
    AttachToClicked();
    const int sub = AttributeToken::SubCode::Get(tpl.bytes);
    if (sub == kAttributeTuplet) {
        std::memcpy(InsertionTemplates[kAttributeToken], tpl.bytes, AttributeToken::kBytes);
        ApplyTupletAtCursor(InsertionTemplates[kAttributeToken]);
    } else if (sub == kAttributeSlur || sub == kAttributePedal || sub == kAttributeOrnament) {
        PlaceByHook(tpl.bytes, true, e);
    }
    EndInsertMode();
    return true;
}

// Step 7: a text template on an object it may not replace.
int TextOnObject(const SavedTemplate& tpl, int cursorBefore, const ScoreViewClickEvent& e) {
    if (!IsNoteOrRest(HitBoxToken(HoverBox))) {
        EditBeep();
        CursorBack(cursorBefore);
        if (cursorBefore < 0) EndInsertMode();
        return 0;
    }
    AttachToClicked();
    if (!PlaceByHook(tpl.bytes, true, e)) {
        EditBeep();
        CursorBack(cursorBefore);
    }
    EndInsertMode();
    return 1;
}

// Step 8: a text template in empty space: page texts go at the click.
void TextInSpace(const SavedTemplate& tpl, int cursorBefore, bool group, const ScoreViewClickEvent& e) {
    const int sub = TextToken::SubCode::Get(tpl.bytes);
    const bool pageText = IsPageTextSubtype(sub) && sub != kTextPageNumber;
    if (!pageText || !PlaceByHook(tpl.bytes, false, e)) {
        if (!group) EditBeep();
        CursorBack(cursorBefore);
    }
    HoverBox = EditState.CurrentObject;
    EndInsertMode();
}

// Step 10: the new note's head at the click on the row's staff.
void PlaceNewHead(uint8_t* chord, const ScoreViewClickEvent& e) {
    SetAllNoteheadFlags();
    const int staff = StaffOfRow(CurrentRow);
    if (staff < 0) return;
    const int offset = CrossStaffOffsetOf(chord, staff);
    const int position = LimitedPositionAtY(ClickViewPoint(e).y, staff, offset);
    uint8_t* head = ChordNotehead(chord, 0);
    *head = HeadByteAt(position, staff + offset, uint8_t(HeadFret(*head)));
    const int voice = EditState.CurrentVoice;
    EditChordFields(chord, [&](ChordFields& c) { c.stemDown = voice == 1 || voice == 3 ? 1 : 0; });
}

// Page texts replacing a page text keep its place on the page.
void CarryPagePosition(uint8_t* tpl, const uint8_t* target) {
    if (TokenKindOf(tpl) != kTextToken || TokenKindOf(target) != kTextToken) return;
    if (!IsPageTextSubtype(TextToken::SubCode::Get(tpl))) return;
    const int from = ScoreFormatVersion >= 3 ? 3 : 2;
    std::memcpy(tpl + from, target + from, 4);
}

struct PlacementRun {
    bool group = false;
    bool first = true;
    int cursorBefore = -1;
};

// One item of the placement: false when the click ends.
bool PlaceItem(const ScoreViewClickEvent& e, PlacementRun& run, int* result) {
    EditStateRecord& s = EditState;
    SavedTemplate tpl;
    SaveTemplate(&tpl);
    const int kind = tpl.kind;
    const uint8_t* clicked = HoverBox >= 0 ? HitBoxToken(HoverBox) : nullptr;
    if (clicked && kind == kChordToken && TokenKindOf(clicked) == kChordToken) {
        HeadOnClickedChord(e);
        return false;
    }
    if (clicked && kind == kAttributeToken) return !AttributeOnObject(tpl, run.cursorBefore, e);
    if (clicked && kind == kTextToken && !CanReplaceWith(tpl.bytes, clicked)) {
        *result = TextOnObject(tpl, run.cursorBefore, e);
        return false;
    }
    if (!clicked && kind == kTextToken) {
        TextInSpace(tpl, run.cursorBefore, run.group, e);
        return run.group;
    }
    if (clicked && !CanReplaceWith(tpl.bytes, clicked)) {
        EditBeep();
        CursorBack(run.cursorBefore);
        return false;
    }
    if (kind == kAttributeToken) {  // in empty space: nothing to attach to
        if (!run.group) EditBeep();
        s.CurrentObject = -1;
        s.SelectionCount = 0;
        return run.group;
    }
    uint8_t* bytes = InsertionTemplates[kind];
    if (clicked) {
        CarryPagePosition(bytes, clicked);
    } else {
        if (!SetInsertionPoint(false) || s.CurrentObject < 0) {
            EditBeep();
            return false;
        }
        RestoreTemplate(tpl);
        if (bytes[0] == kOneHeadChordByte) PlaceNewHead(bytes, e);
    }
    s.CurrentObjectRow = CurrentRow;
    if (run.first && s.SnapshotPending) TakeUndoSnapshot();
    run.first = false;
    s.SnapshotPending = 0;
    InsertTemplateAtCursor(clicked != nullptr, !clicked && !run.group, false, true, false);
    UndoStateSaved = 0;
    if (!clicked && kind == kChordToken) MergeSimultaneousChords();
    RepaintWindow(ScoreViewWindow);
    s.TemplateLength = s.CurrentTemplate ? ScoreTokenLength(s.CurrentTemplate) : 0;
    if (HoverBox < 0) HoverBox = s.CurrentObject;
    return true;
}

// Item k of a group paste: its token as the template, the click moved by its offset.
bool ArmGroupItem(const ScoreViewClickEvent& e, int k, ScoreViewClickEvent* moved) {
    EditStateRecord& s = EditState;
    const uint8_t* token = s.ClipboardTokens[k];
    if (!token) return false;
    const int32_t length = ScoreTokenLength(token);
    if (length <= 0 || length > kInsertionTemplateBytes) return false;
    *moved = e;
    moved->x += s.ClipboardOffsets[k][0];
    moved->y -= s.ClipboardOffsets[k][1];
    if (CurrentRow >= 0 && CurrentRow < StaffRowExtents.count &&
        ClickViewPoint(*moved).x > StaffRowExtents.rows[CurrentRow].right)
        return false;
    std::memcpy(InsertionTemplates[TokenKindOf(token)], token, size_t(length));
    UseInsertionTemplate(TokenKindOf(token));
    HoverBox = -1;
    s.CurrentObject = -1;
    HoverRect = {moved->x, -1, moved->y, -1};
    return true;
}

}  // namespace

int PlaceTemplateAtClick(const ScoreViewClickEvent& e, int cursorBefore) {
    EditStateRecord& s = EditState;
    s.PlaceNewNote = HoverBox < 0 ? 1 : 0;
    if (OutsideCurrentRow(e)) {
        EditBeep();
        return 0;
    }
    if (s.PaletteInsert) {
        const ScoreViewClickHooks& hooks = GetScoreViewClickHooks();
        if (!hooks.applyKeypadValue || !hooks.applyKeypadValue(s.PlaceNewNote != 0)) EditBeep();
        UpdateKeypadFromSelection();
        return 0;
    }
    PlacementRun run;
    run.cursorBefore = cursorBefore;
    run.group = s.PasteArmed && s.ClipboardCount >= 2;
    int result = 0;
    if (!run.group) {
        PlaceItem(e, run, &result);
    } else {
        const int count = std::min(int(s.ClipboardCount), kMaxClipboardTokens);
        for (int k = 0; k < count; k++) {
            ScoreViewClickEvent moved;
            if (ArmGroupItem(e, k, &moved) && !PlaceItem(moved, run, &result)) break;
        }
    }
    if (s.PasteArmed) EndInsertMode();
    UpdateKeypadFromSelection();
    return result;
}
