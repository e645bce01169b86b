// scoreviewclick.cpp: see scoreviewclick.h. The placement of templates in
// insert mode is in clickplacement.cpp, the staff popup in staffpopup.cpp,
// the picking in chordheads.cpp.
#include "editing/scoreviewclick.h"

#include <algorithm>
#include <cstring>

#include "editing/chordheads.h"
#include "editing/clickparts.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/standins.h"
#include "editing/templates.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/stafflabels.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/standins.h"
#include "views/toolbar.h"
#include "views/viewcoords.h"

namespace {

// Turns one mouse event into work on the cursor object, the selection, the notehead flags or the
// current template. HandleScoreViewClick runs the steps in a fixed order: early exits, row label,
// popups and dialogs, carrying the cursor, placing a template, and last a handler per button. A
// step that uses up the click ends the chain. The steps share EditState, HoverBox (the hit box
// under the pointer) and CurrentRow, so each sees what the one before it changed.
// ScoreViewClickFromPane builds the event, and dialogs, popups and drags leave through gHooks.
ScoreViewClickHooks gHooks;
bool (*gShiftQuery)() = nullptr;

// GetKeyState sets the top bit of its SHORT while the key is down, so a held Shift reads as a
// negative number.
bool ShiftHeld() { return gShiftQuery ? gShiftQuery() : GetKeyState(VK_SHIFT) < 0; }

bool IsRightButton(const ScoreViewClickEvent& e) { return (e.button & kClickRightBit) != 0; }

// The dialog a double or right click opens for a token, 0 for none.
int DialogForToken(const uint8_t* t) {
    switch (TokenKindOf(t)) {
    case kClefToken: return IDD_CLEF;
    case kKeyToken: return IDD_KEY_SIGNATURE;
    case kTimeToken: return IDD_TIME_SIGNATURE;
    // A rest has a dialog only when it stands for several bars; with 0 for any other rest the
    // click goes on to the create menu or the double-click handling.
    case kRestToken: return RestToken::MultiBar::Get(t) ? IDD_MULTIREST : 0;
    case kTextToken: break;
    default: return 0;
    }
    const int sub = TextToken::SubCode::Get(t);
    if (sub == kTextChordSymbol) return IDD_CHORD_SYMBOL;
    if (sub == kTextFingering) return IDD_FINGERING;
    if (sub == 0 || sub == 1 || (sub >= 4 && sub <= 10) || sub == 12 || sub == 17 || (sub >= 20 && sub <= 25))
        return IDD_TEXT;
    return 0;
}

void TrackViewPopup(ScoreViewPopup popup, const ScoreViewClickEvent& e) {
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)));
    POINT at = ClickScreenPoint(e);
    if (gHooks.trackPopup) gHooks.trackPopup(popup, at.x, at.y);
}

// Step 5: a click on the current row's label ends there.
bool HandleRowLabel(const ScoreViewClickEvent& e) {
    EditStateRecord& s = EditState;
    // Cleared before the tests, so a click anywhere else leaves no label from an earlier click
    // behind.
    s.LabelHit = 0;
    // Labels are numbered from 4: with CurrentRow 2 only label 6 passes. The label of another row
    // returns false and the click goes on.
    if (CurrentRow < 0 || e.label != CurrentRow + 4 || !PageHasStaves() || ScoreViewEmpty || s.InsertMode ||
        PerformanceMode)
        return false;
    s.LabelHit = e.label;
    if (e.button == kClickDouble && gHooks.runDialog)
        gHooks.runDialog(IDD_INSTRUMENTS);
    else if (IsRightButton(e))
        ShowStaffPopup(CurrentRow, e);
    // A plain left click on the label ends here too, with only LabelHit set.
    return true;
}

// Step 6: right and double clicks open the object's popup or dialog. True
// when the click ends with a popup.
bool HandleMenuClick(const ScoreViewClickEvent& e) {
    // The object is made the cursor object first, so that the dialog or popup finds it as the
    // current one. CursorBox changes between the two InvalidateCursorObject calls, the first for
    // the old place and the second for the new.
    EditStateRecord& s = EditState;
    const bool right = IsRightButton(e);
    if (HoverBox < 0) {
        TemplateChecked = 0;
        if (!right) return false;
        TrackViewPopup(ScoreViewPopup::kCreateMenu, e);
        return true;
    }
    InvalidateCursorObject();
    SetInsertionPoint(false);
    s.CursorBox = s.NewCursorBox;
    InvalidateCursorObject();
    const uint8_t* t = HitBoxToken(s.CurrentObject);
    if (!t) return false;
    if (TokenKindOf(t) == kControlToken) {
        TemplateChecked = 1;
        TrackViewPopup(ScoreViewPopup::kBarLinePopup, e);
        return true;
    }
    if (const int dialog = DialogForToken(t)) {
        if (gHooks.runDialog) gHooks.runDialog(dialog);
        TemplateChecked = 1;
        // False lets the click run on after the dialog. That is harmless for a double click, since
        // HandleDoubleClick acts on chords only and DialogForToken gives 0 for a chord.
        return false;
    }
    TemplateChecked = 0;
    if (!right) return false;
    TrackViewPopup(ScoreViewPopup::kCreateMenu, e);
    return true;
}

// Step 8: in insert mode a click on an object moves the cursor there and
// keeps the template; on an attribute or text it goes at the click point.
// An Alt-click treats an attribute or text the same way, so a note or rest
// at the cursor is copied to the click instead of being refused by the
// text; the cursor stays on the object to copy.
void CarryCursor(const ScoreViewClickEvent& e) {
    EditStateRecord& s = EditState;
    const bool templateKind = CurrentTemplateKind >= 0 && CurrentTemplateKind <= 5;
    const bool copyClick = e.button == kClickCopy;
    if (HoverBox < 0 || !(s.InsertMode || copyClick) || !(templateKind || s.PaletteInsert)) return;
    // The template is saved around SetInsertionPoint and put back afterwards, so that moving the
    // cursor doesn't cost the user the template about to be placed. With PaletteInsert set it is
    // not put back.
    SavedTemplate saved;
    SaveTemplate(&saved);
    const int cursorBefore = s.CurrentObject;
    const int32_t lengthBefore = s.TemplateLength;
    SetInsertionPoint(false);
    const uint8_t* t = HitBoxToken(HoverBox);
    if (t && (TokenKindOf(t) == kAttributeToken || TokenKindOf(t) == kTextToken)) {
        // With HoverBox at -1 the later steps take the click as one in empty space, at the click's
        // own x and y.
        HoverBox = -1;
        HoverRect = {e.x, -1, e.y, -1};
    }
    if (s.PaletteInsert) return;
    RestoreTemplate(saved);
    // Outside insert mode this is an Alt-click: the cursor goes back to the object that CopyClick
    // is to copy from, along with its length.
    if (!s.InsertMode) {
        s.CurrentObject = cursorBefore;
        s.TemplateLength = lengthBefore;
    }
}

// SetInsertionPoint is to work on the cursor object here and not on the object under the pointer,
// so HoverBox is lent to it for the call and then put back. With two or more objects selected
// nothing is settled.
void SettleCursorObject() {
    EditStateRecord& s = EditState;
    if (s.SelectionCount >= 2 || s.CurrentObject < 0) return;
    const int kept = HoverBox;
    HoverBox = s.CurrentObject;
    SetInsertionPoint(false);
    HoverBox = kept;
    s.CursorBox = s.NewCursorBox;
    InvalidateCursorObject();
    s.CurrentObjectRow = CurrentRow;
}

// The head under the pointer of the chord just made current.
void PickHead(const ScoreViewClickEvent& e, bool ctrl) {
    EditStateRecord& s = EditState;
    const uint8_t* t = HitBoxToken(s.CurrentObject);
    if (!t || TokenKindOf(t) != kChordToken) return;
    const int staff = ObjectHitBoxes[s.CurrentObject].staff, offset = CrossStaffOffsetOf(t, staff);
    const int head = FindNoteheadAtPoint(ClickViewPoint(e).y, staff, offset, t);
    // A click on the chord but on none of its heads takes the whole chord.
    if (head < 0) {
        SetAllNoteheadFlags();
        return;
    }
    s.DragPitch = HeadPositionOf(*ChordNotehead(t, head), staff + offset);
    // Without Ctrl the head is only ever switched on; with Ctrl a second click on it switches it
    // off again.
    if (!ctrl) {
        if (!s.NoteheadFlags[head]) SetScoreViewFlag(head);
    } else {
        ToggleNoteheadFlag(head);
    }
}

void HandlePlainClick(const ScoreViewClickEvent& e) {
    EditStateRecord& s = EditState;
    if (!PageHasStaves() || ScoreViewEmpty || HoverBox < 0) {
        UpdateKeypadFromSelection();
        return;
    }
    const bool ctrl = ControlKeyHeld(), shift = ShiftHeld();
    // Ctrl or Shift selects objects, except on the cursor object itself while nothing is selected.
    // With the cursor on box 7 and no selection, Ctrl on box 9 goes to ClickSelectObject, while
    // Ctrl on box 7 falls through to PickHead and toggles a head.
    if ((ctrl || shift) && (s.SelectionCount > 0 || (s.CurrentObject >= 0 && HoverBox != s.CurrentObject))) {
        if (CurrentRow == -1) return;
        ClickSelectObject(HoverBox, ctrl, shift, -1);
        SettleCursorObject();
        UpdateKeypadFromSelection();
        return;
    }
    // Read before SetInsertionPoint below, while CurrentTemplate still belongs to the old cursor
    // object.
    const bool cursorChord =
        s.CurrentObject >= 0 && s.CurrentTemplate && TokenKindOf(s.CurrentTemplate) == kChordToken;
    if (s.CurrentObject >= 0 && !(ctrl && HoverBox == s.CurrentObject)) InvalidateCursorObject();
    // Ctrl gets here with a cursor only on that same object, so the flags kept are those of the
    // same chord and heads can be gathered one by one.
    if (!(cursorChord && ctrl)) ClearScoreViewFlags();
    s.CurrentObject = HoverBox;
    if (CurrentRow == -1 || !SetInsertionPoint(false)) return;
    PickHead(e, ctrl);
    s.CursorBox = s.NewCursorBox;
    InvalidateCursorObject();
    s.CurrentObjectRow = CurrentRow;
    UpdateKeypadFromSelection();
}

void HandleDoubleClick(const ScoreViewClickEvent& e) {
    EditStateRecord& s = EditState;
    if (HoverBox < 0 || s.CurrentObject < 0) return;
    const uint8_t* t = HitBoxToken(s.CurrentObject);
    if (!t || TokenKindOf(t) != kChordToken) return;
    const int staff = ObjectHitBoxes[s.CurrentObject].staff, offset = CrossStaffOffsetOf(t, staff);
    const int y = ClickViewPoint(e).y;
    // The search is by exact staff position, without the band fallback PickHead uses, so a double
    // click close to a head can still add a new one beside it.
    if (FindNoteheadAtY(y, staff, offset, t) >= 0) {
        SetAllNoteheadFlags();
        s.CursorBox = s.NewCursorBox;
        InvalidateCursorObject();
        return;
    }
    AddHeadToCursorChord(LimitedPositionAtY(y, staff, offset));
}

}  // namespace

void SetScoreViewClickHooks(const ScoreViewClickHooks& hooks) { gHooks = hooks; }
const ScoreViewClickHooks& GetScoreViewClickHooks() { return gHooks; }
void SetShiftKeyQueryForTesting(bool (*query)()) { gShiftQuery = query; }

void SaveTemplate(SavedTemplate* saved) {
    saved->kind = CurrentTemplateKind;
    saved->length = 0;
    // Outside 0 to 7 there is no template to copy; the length stays 0 and RestoreTemplate ignores
    // such a kind, so the pair can be called without a check.
    if (saved->kind < 0 || saved->kind > 7) return;
    // The clamp keeps the copy inside the template buffer whatever length the token claims.
    saved->length = std::clamp(ScoreTokenLength(InsertionTemplates[saved->kind]), 0, kInsertionTemplateBytes);
    std::memcpy(saved->bytes, InsertionTemplates[saved->kind], size_t(saved->length));
}

void RestoreTemplate(const SavedTemplate& saved) {
    if (saved.kind < 0 || saved.kind > 7) return;
    std::memcpy(InsertionTemplates[saved.kind], saved.bytes, size_t(saved.length));
    UseInsertionTemplate(saved.kind);
}

// Staves are counted from 1 in the staff popup, so a staveCount of 1 means there is none to show.
bool PageHasStaves() { return StaffRowExtents.count > 0 && MainScore.staveCount > 1; }

// Undoes the scrolling in the event. A client point (100, 50) scrolled by (30, 200) arrives as
// (130, -250); 130 - 30 and 250 - 200 give the client point back, which is then turned into view
// units.
POINT ClickViewPoint(const ScoreViewClickEvent& e) {
    return PointerInViewUnits(e.x - ScoreViewScroll.x, -e.y - ScoreViewScroll.y);
}

POINT ClickScreenPoint(const ScoreViewClickEvent& e) {
    POINT p{e.x - ScoreViewScroll.x, -e.y - ScoreViewScroll.y};
    // Without a live window the point stays in client coordinates.
    if (IsLiveWindow(e.window)) ClientToScreen(e.window, &p);
    return p;
}

bool OutsideCurrentRow(const ScoreViewClickEvent& e) {
    // The row must lie within both the rows laid out and the fixed array; otherwise no click
    // counts as outside.
    if (CurrentRow < 0 || CurrentRow >= std::min(int(StaffRowExtents.count), kMaxStaffRows)) return false;
    const StaffRowExtent& r = StaffRowExtents.rows[CurrentRow];
    const int x = ClickViewPoint(e).x;
    return x < r.left - 2 || x > r.right + 4;
}

ScoreViewClickEvent ScoreViewClickFromPane(int clientX, int negatedClientY, uint32_t flags, HWND window) {
    ScoreViewClickEvent e{clientX + ScoreViewScroll.x, negatedClientY - ScoreViewScroll.y, int32_t(flags),
                          window, -1};
    // Label rectangles are compared in scrolled pixels with y downwards, hence the sign change.
    // The first match wins, and label stays -1 without one.
    const POINT document{e.x, -e.y};
    const int rows = std::min(int(StaffRowExtents.count), kMaxStaffRows);
    for (int r = 0; r < rows; r++)
        if (PtInRect(&RowLabelRect[r], document)) {
            e.label = r + 4;
            break;
        }
    return e;
}

void EnterInsertMode() {
    EditStateRecord& s = EditState;
    s.LabelHit = 0;
    // A note or rest template keeps the cursor object; any other kind drops it, after its area has
    // been invalidated.
    const bool noteTemplate = CurrentTemplateKind == kChordToken || CurrentTemplateKind == kRestToken;
    if (s.CurrentObject >= 0 && !noteTemplate) {
        InvalidateCursorObject();
        s.CurrentObject = -1;
    }
    s.InsertMode = 1;
    s.CurrentObjectRow = CurrentRow;
    SetScoreViewCursor();
    s.PasteArmed = 0;
}

int HandleScoreViewClick(const ScoreViewClickEvent& e) {
    EditStateRecord& s = EditState;
    if (PerformanceMode) return 1;
    if (s.RubberBandActive) return 0;
    const bool right = IsRightButton(e);
    // The selection survives an Alt copy, a right click, and Ctrl or Shift over an object, all of
    // which may still need it. Any other click drops it, even one that the next test then ends.
    if (s.SelectionCount > 0 && e.button != kClickCopy && !right &&
        !((ControlKeyHeld() || ShiftHeld()) && HoverBox >= 0)) {
        InvalidateSelection();
        s.SelectionCount = 0;
    }
    if (s.ObjectDragTimerOn || ScorePages.pageCount <= 0) return 0;
    // The strip floats at the pane's top: its y is the client y, its x the view's.
    const int clientY = -e.y - ScoreViewScroll.y;
    if (IsLiveWindow(e.window) &&
        ButtonStripHover(ScoreStripButtons, e.window, ScoreViewScroll.x, e.x, clientY))
        return 0;
    // Set only after the early exits, so clicks that end there ask for no snapshot.
    s.SnapshotPending = 1;
    PointerInViewUnits(0, 0);  // the view origin from the scroll positions
    if (HandleRowLabel(e)) return 0;
    if ((right || e.button == kClickDouble) && PageHasStaves() && HandleMenuClick(e)) return 0;
    if (!ScoreViewActive) FocusScoreView();
    // CarryCursor may move the cursor, so the old one is kept for PlaceTemplateAtClick.
    const int cursorBefore = s.CurrentObject;
    CarryCursor(e);
    if (e.button == kClickLeft && s.InsertMode && PageHasStaves() && !ScoreViewEmpty)
        return PlaceTemplateAtClick(e, cursorBefore);
    // Codes without a case, such as a right click that opened a dialog, end here with nothing more
    // done.
    switch (e.button) {
    case kClickDragStart:
    case kClickAltDragStart:
        if (gHooks.startDrag) gHooks.startDrag(e);
        break;
    case kClickDouble: HandleDoubleClick(e); break;
    case kClickCopy: CopyClick(e); break;
    case kClickLeft: HandlePlainClick(e); break;
    }
    return 0;
}
