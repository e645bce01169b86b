// keycommands.cpp: see keycommands.h. Cursor navigation and the chord edits
// live in keynavigation.cpp and keychords.cpp.
#include "editing/keycommands.h"

#include <windows.h>

#include <cstring>

#include "editing/clipboard.h"
#include "editing/cursorchord.h"
#include "editing/deletion.h"
#include "editing/editorhooks.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/keyparts.h"
#include "editing/pagerealign.h"
#include "editing/reattach.h"
#include "editing/standins.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/badtiming.h"
#include "views/hover.h"
#include "views/pageupkeep.h"
#include "views/panepainting.h"
#include "views/scorewindowlayout.h"
#include "views/standins.h"
#include "resources/resourceids.h"

using namespace KeyCode;

namespace {

// Turns key codes into edits, scrolls, page turns and dialogs. HandleSelectionKey either runs a
// code once through HandleKeypadCommand or, when objects are selected and the code suits them, has
// RunOverSelection repeat it for each valid entry with BatchMode set. HandleKeypadCommand filters
// codes in Performance Mode, and RunCode tries its handlers in a fixed order, ending with
// DeleteAtCursor. SetInsertionPoint works from the hover state, so HoverBox is pointed at an
// object before the call; the selection, hairpin and cut paths put it back afterwards.
void (*gSelectionKeyTrace)(int code) = nullptr;

const uint8_t kHairpinPayload[kHairpinPayloadBytes] = {0x00, 0x00, 0x14, 0x28, 0x00, 0x14, 0x0A};
const uint8_t kCrescendoByte = 0x97, kDiminuendoByte = 0x9F;
const uint8_t kSlurTemplate[AttributeToken::kBytes] = {0x8E, 0x00, 0x00, 0x40, 0x88};
const uint8_t kSlurBelowLastByte = 0x08;
const int kCreateKeyItem = 2, kCreateLineItem = 6, kCreateSymbolItem = 7;
const int kLyricsChoice = 3;

bool HasStaves() { return MainScore.staveCount > 1; }
// Select all, undo, redo, the clipboard and cursor navigation refuse to run while this holds.
bool Guarded() { return ScoreViewEmpty || PerformanceMode; }

void Scroll(UINT message, int code) {
    // The message is sent, not posted, so the window has handled the scroll before the command
    // returns.
    if (IsLiveWindow(ScoreViewWindow)) SendMessageW(ScoreViewWindow, message, WPARAM(code), 0);
}

// ---- Performance Mode ----

bool PlaybackRunning() {
    const EditorHooks& h = GetEditorHooks();
    // A held pause position counts as running too, so Esc stops it. A hook that is not installed
    // counts as a no.
    return (h.playbackPlaying && h.playbackPlaying()) || (h.pausePositionHeld && h.pausePositionHeld());
}

// While playing only the page-follow, P and Esc pass; the rest is remapped to
// page turning. False: the code is refused.
bool FilterPerformanceCode(int* code) {
    const EditorHooks& h = GetEditorHooks();
    if (h.playbackPlaying && h.playbackPlaying()) {
        if (h.pausePositionHeld && h.pausePositionHeld() && h.stopPlayback) h.stopPlayback();
        switch (*code) {
        case kFollowPageDown: *code = kPageDown; return true;
        case kFollowPageUp: *code = kPageUp; return true;
        case kPlay:
        case kEscape: return true;
        }
        // The plain page keys are refused as well: during playback only the two follow codes turn
        // into page turns.
        return false;
    }
    switch (*code) {
    case kSpace:
    case kTab:
    case kRight:
    case kDown: *code = kPageDown; break;
    case kLeft:
    case kUp:
    case kShiftTab: *code = kPageUp; break;
    case kCtrlRight:
    case kCtrlDown:
    case kCtrlShiftDown: *code = kEnd; break;
    case kCtrlLeft:
    case kCtrlUp:
    case kCtrlShiftUp: *code = kHome; break;
    }
    // Codes not listed above pass unchanged, so Esc still reaches RunCode.
    return true;
}

bool TurnPerformancePage(int code) {
    const EditorHooks& h = GetEditorHooks();
    // The hook is asked first. When it answers true the current page stays, and the page number is
    // changed only when it declines.
    if ((code == kPageDown || code == kPageUp) && h.stepPerformanceScreen &&
        h.stepPerformanceScreen(code == kPageDown ? 2 : -2))
        return true;
    ScorePageSequence& pages = ScorePages;
    if (pages.pageCount == 0) return true;
    // Home has no case in the switch below and relies on this starting value.
    int target = 1;
    switch (code) {
    case kPageDown:
        // At either end of the sequence the key is used up without wrapping round.
        if (pages.currentPage >= pages.pageCount) return true;
        target = pages.currentPage + 1;
        break;
    case kPageUp:
        if (pages.currentPage <= 1) return true;
        target = pages.currentPage - 1;
        break;
    case kEnd: target = pages.pageCount; break;
    }
    CloseDocumentWindow(ScannedPageWindow);
    pages.currentPage = target;
    UpdatePageCounter();
    NewPageShown = 1;
    TidyNotesPending = 1;
    FindPrevailingTimeSignature();
    TallestPageHeight = -1;
    if (h.fitPerformanceView) h.fitPerformanceView(code == kPageDown || code == kHome ? 1 : -1);
    return true;
}

// ---- Esc ----

bool Escape() {
    // The first state that applies ends the call, so one press leaves one state: playback, then a
    // drag, then Performance Mode. The bad-timing highlight goes before the selection, so clearing
    // both takes two presses.
    EditStateRecord& s = EditState;
    const EditorHooks& h = GetEditorHooks();
    if (PlaybackRunning()) {
        if (h.stopPlayback) h.stopPlayback();
        return true;
    }
    if (s.ObjectDragTimerOn) {
        CancelObjectDrag();
        return true;
    }
    if (PerformanceMode) {
        ExitPerformanceMode();
        return true;
    }
    // Insert mode is not ended here; false tells the caller that Esc was not used.
    if (s.InsertMode) return false;
    if (BadTimingNavigator.highlight >= 0) {
        BadTimingNavigator.highlight = -1;
        InvalidateIfVisible(RhythmErrorWindow);
        InvalidateIfVisible(ScoreViewWindow);
        return true;
    }
    DeselectAllObjects();
    return true;
}

// ---- Hairpins and slurs ----

bool HairpinOrSlur(bool hairpin, bool below) {
    EditStateRecord& s = EditState;
    if (hairpin) {
        CurrentTemplateKind = kTextToken;
        BuildHairpinTemplate(below, InsertionTemplates[kTextToken]);
    } else {
        CurrentTemplateKind = kAttributeToken;
        uint8_t* t = InsertionTemplates[kAttributeToken];
        std::memcpy(t, kSlurTemplate, sizeof kSlurTemplate);
        // The slur below differs from the one above in this last byte alone.
        if (below) t[4] = kSlurBelowLastByte;
    }
    s.CurrentTemplate = InsertionTemplates[CurrentTemplateKind];
    ComputePageScales();
    const EditorHooks& h = GetEditorHooks();
    // With no object to attach to, the prepared template is kept for insert mode and nothing is
    // placed yet.
    if (s.CurrentObject < 0 && s.SelectionCount <= 0) {
        s.PaletteInsert = 0;
        if (h.enterInsertMode) h.enterInsertMode();
        return true;
    }
    const int kept = HoverBox;
    // The hover is pointed at the selection's lowest index so that SetInsertionPoint picks that
    // object instead of the one under the pointer.
    HoverBox = SelectionMinIndex();
    uint8_t* keptTemplate = s.CurrentTemplate;
    if (SetInsertionPoint(true)) {
        const uint8_t* t = CursorToken();
        // SetInsertionPoint also deals with the current template, so pointer and kind are set
        // again before the hook uses them.
        s.CurrentTemplate = keptTemplate;
        CurrentTemplateKind = hairpin ? kTextToken : kAttributeToken;
        // Only a chord can carry the hairpin or slur; on another token the key has no effect but
        // still counts as handled.
        if (t && TokenKindOf(t) == kChordToken) {
            void (*place)() = hairpin ? h.placeLineText : h.insertSlurOverSelection;
            if (place) place();
        }
    }
    HoverBox = kept;
    return true;
}

// ---- Codes that call out ----

void PopupCreateItem(int index) {
    if (GetEditorHooks().popupCreateMenuItem) GetEditorHooks().popupCreateMenuItem(index);
}
void OpenDialog(int id) {
    if (GetEditorHooks().openDialog) GetEditorHooks().openDialog(id);
}

bool SelectAll() {
    if (Guarded()) return false;
    SelectAllObjects();
    if (EditState.CurrentObject >= 0) {
        // SetInsertionPoint reads the hover, so the hover is moved to the cursor object for the
        // insertion point to agree with it.
        HoverBox = EditState.CurrentObject;
        SetInsertionPoint(false);
    }
    return true;
}

bool RunRedo() {
    if (Guarded()) return false;
    RedoScoreEdit();  // beeps when there is nothing to redo
    return true;
}

bool RunUndo() {
    if (Guarded()) return false;
    UndoScoreEdit();
    return true;
}

bool InvertStem() {
    uint8_t* t = LoadCursorTemplate();
    if (!t || TokenKindOf(t) != kChordToken) return true;
    EditChordFields(t, [](ChordFields& c) { c.stemDown = !c.stemDown; });
    // False during a batch, where RunOverSelection has taken one snapshot for the whole selection.
    WriteBackCursorTemplate(!SelectionBatchRunning());
    return true;
}

bool Tuplet(int code) {
    // The tuplet number is the code less 560: 562 asks for 2 and 569 for 9.
    if (GetEditorHooks().applyTuplet) GetEditorHooks().applyTuplet(code - 560, 0, true);
    // False although the hook may have run, so HandleSelectionKey does not refresh the keypad
    // after it.
    return false;
}

// The plain scrolls of the view; false when the code is not one.
bool ScrollCode(int code, bool* result) {
    EditStateRecord& s = EditState;
    // The return value says whether the code was a scroll; the command's own answer goes through
    // result, which stays untouched when the code is declined.
    bool none = s.CurrentObject < 0 && s.SelectionCount <= 0;
    switch (code) {
    case kHome: Scroll(WM_HSCROLL, SB_LEFT); break;
    case kCtrlHome: Scroll(WM_VSCROLL, SB_TOP); break;
    case kEnd: Scroll(WM_HSCROLL, SB_RIGHT); break;
    case kCtrlEnd: Scroll(WM_VSCROLL, SB_BOTTOM); break;
    case kPageDown: Scroll(WM_VSCROLL, SB_PAGEDOWN); break;
    case kPageUp: Scroll(WM_VSCROLL, SB_PAGEUP); break;
    case kLeft:
    case kRight:
        // With an object or a selection the code is declined here and goes on to NavigateCursor.
        if (!none) return false;
        Scroll(WM_HSCROLL, code == kLeft ? SB_LINELEFT : SB_LINERIGHT);
        break;
    case kDown:
    case kUp:
        // Only the cursor object matters here, not the selection. With one set, the code falls
        // through to MovePitch.
        if (s.CurrentObject >= 0) return false;
        Scroll(WM_VSCROLL, code == kDown ? SB_LINEDOWN : SB_LINEUP);
        break;
    default: return false;
    }
    *result = true;
    return true;
}

bool IsNavigationCode(int code) {
    switch (code) {
    case kTab:
    case kLeft:
    case kRight:
    case kShiftTab:
    case kShiftLeft:
    case kShiftRight:
    case kCtrlLeft:
    case kCtrlRight:
    case kCtrlShiftLeft:
    case kCtrlShiftRight: return true;
    }
    return false;
}

bool RunCode(int code) {
    const EditorHooks& h = GetEditorHooks();
    // This must come before ScrollCode, which takes the same four codes and would scroll the view
    // instead of turning the page.
    if (PerformanceMode && (code == kPageDown || code == kPageUp || code == kEnd || code == kHome))
        return TurnPerformancePage(code);
    bool scrolled = false;
    if (ScrollCode(code, &scrolled)) return scrolled;
    // Left and Right arrive here only after ScrollCode has declined them, that is, when something
    // is selected or under the cursor.
    if (IsNavigationCode(code)) return Guarded() ? false : NavigateCursor(code);
    if ((code >= '0' && code <= '9') || (code >= 1074 && code <= 1081)) return NoteheadDigit(code);
    if (code >= 562 && code <= 569) return Tuplet(code);
    switch (code) {
    case kEscape: return Escape();
    case 'H': return HairpinOrSlur(true, false);
    case 1096: return HairpinOrSlur(true, true);
    case 'S': return HairpinOrSlur(false, false);
    case 1107: return HairpinOrSlur(false, true);
    case 'K': PopupCreateItem(kCreateKeyItem); return true;
    case 'L': PopupCreateItem(kCreateLineItem); return true;
    case 'Z': PopupCreateItem(kCreateSymbolItem); return true;
    case kPlay:
        if (h.playOrPause) h.playOrPause();
        return false;
    case 'Q': OpenDialog(IDD_CLEF); return true;
    case 'T': OpenDialog(IDD_TIME_SIGNATURE); return true;
    case 2114: OpenDialog(IDD_MULTIREST); return true;
    case 'X': return InvertStem();
    case kDown:
    case kUp:
    case kCtrlDown:
    case kCtrlUp: return MovePitch(code);
    case kAltDown:
    case kAltUp: return CycleNoteheads(code == kAltUp);
    case kSelectAll: return SelectAll();
    case 578:
        if (h.applyMultirest) h.applyMultirest(1);
        return true;
    case kCopy:
    // Cut does no more than copy at this point; HandleSelectionKey follows it with a deletion.
    case kCut:
        if (Guarded()) return false;
        CopySelection();
        return true;
    case 587:
        if (h.insertChordSymbol) h.insertChordSymbol();
        return true;
    case 588:
        if (h.insertStaffText) h.insertStaffText(kLyricsChoice);
        return true;
    case kPaste:
        if (Guarded()) return false;
        PasteClipboard();
        return true;
    case kRedo: return RunRedo();
    case kUndo: return RunUndo();
    case 1099:
        if (h.insertChordDiagram) h.insertChordDiagram();
        return true;
    }
    // Unclaimed codes end here too, and DeleteAtCursor answers false unless the code is Backspace
    // or Delete.
    return DeleteAtCursor(code);
}

// ---- Codes over a selection ----

bool AppliesToSelection(int code) {
    // The Ctrl arrows are not in the list, so an octave move acts on the cursor chord alone even
    // with several objects selected.
    return code == kBackspace || code == kDelete || (code >= '0' && code <= '9') || code == 'X' ||
           code == kDown || code == kUp || (code >= 562 && code <= 569) || (code >= 1074 && code <= 1081);
}

void RunOverSelection(int code) {
    EditStateRecord& s = EditState;
    // One snapshot covers the whole run. BatchMode, set below, tells the single edits not to take
    // their own, so one undo brings everything back.
    TakeUndoSnapshot();
    const int keptHover = HoverBox;
    InvalidateSelection();
    s.BatchMode = 1;
    for (int i = 0; i < s.SelectionCount; i++) {
        int entry = s.SelectionList[i];
        if (entry < 0) continue;
        // Flagging all heads first makes a pitch move shift the whole chord and a deletion remove
        // it, where leftover flags would limit the edit to some heads.
        SetAllNoteheadFlags();
        HoverBox = entry;
        // The call goes to HandleKeypadCommand because HandleSelectionKey would find the selection
        // still there and start another run over it.
        if (SetInsertionPoint(false)) HandleKeypadCommand(code);
    }
    s.BatchMode = 0;
    for (int i = 0; i < s.SelectionCount; i++) {
        int entry = s.SelectionList[i];
        // Deletions in the first loop can shorten the hit-box list, so an index is checked against
        // the present count before use.
        if (entry < 0 || entry >= HitBoxCount()) continue;
        // DeleteAtCursor and RemoveFlaggedHeads turn reattaching off while a selection exists, so
        // the rows are reattached here, once the edits are over.
        ReattachRowObjects(ObjectHitBoxes[entry].staff, ObjectHitBoxes[entry].row, true);
    }
    CompactSelection();
    RealignScorePage();
    UndoStateSaved = 0;
    // Deleted objects cannot stay selected. After other codes the selection remains, so the key
    // can be pressed again on the same objects.
    if (code == kBackspace || code == kDelete) s.SelectionCount = 0;
    HoverBox = keptHover;
    s.LabelHit = 0;
    // The loop leaves the cursor on the last object it handled, which a deletion may have removed.
    s.CurrentObject = -1;
    UpdateScoreWindow(false, false);
    SaveWorkingPageData(false);
    ScoreSaved = false;
    SetScoreWindowTitles(ScoreFilePath);
    RepaintWindow(ScoreViewWindow);
    ClearPageNewMark();
    InvalidateIfVisible(RhythmErrorWindow);
}

}  // namespace

bool SelectionBatchRunning() { return EditState.BatchMode != 0; }

int BuildHairpinTemplate(bool diminuendo, uint8_t* out) {
    // Header size and payload position depend on the format version, so one version value serves
    // all the calls. The buffer must hold header and payload together, and the return value is
    // that full length.
    const int version = ScoreFormatVersion;
    out[0] = diminuendo ? kDiminuendoByte : kCrescendoByte;
    SetTextPayloadLength(out, version, kHairpinPayloadBytes);
    std::memcpy(TextPayload(out, version), kHairpinPayload, sizeof kHairpinPayload);
    return TextHeaderBytes(version) + kHairpinPayloadBytes;
}

bool HandleSelectionKey(int code) {
    if (gSelectionKeyTrace) gSelectionKeyTrace(code);
    EditStateRecord& s = EditState;
    // During an object drag only Esc gets through.
    if (s.ObjectDragTimerOn && code != kEscape) return false;
    if (s.SelectionCount < 1 || !AppliesToSelection(code)) {
        // Read before the command runs, since the command may change the cursor object or the
        // selection.
        const bool hadObject = s.CurrentObject >= 0 || s.SelectionCount > 0;
        const bool result = HandleKeypadCommand(code);
        if (code == kCut && hadObject && !Guarded()) {
            // The deletion takes the cursor object, not whatever the pointer is on.
            const int keptHover = HoverBox;
            if (s.CurrentObject >= 0) {
                HoverBox = s.CurrentObject;
                SetInsertionPoint(false);
            }
            // Restored before the nested call, because RunOverSelection saves and restores
            // whatever hover it finds.
            HoverBox = keptHover;
            // The copy is already made, so the cut ends as an ordinary Delete, which handles both
            // a selection and a single cursor object. The nested call also refreshes the keypad
            // where needed.
            HandleSelectionKey(kDelete);
            return result;
        }
        if (result) UpdateKeypadFromSelection();
        return result;
    }
    // The key is used up without an edit.
    if ((code == kBackspace || code == kDelete) && Guarded()) return true;
    RunOverSelection(code);
    UpdateKeypadFromSelection();
    return true;
}

bool HandleKeypadCommand(int code) {
    // Tested again here because RunOverSelection calls this function directly.
    if (EditState.ObjectDragTimerOn && code != kEscape) return false;
    // The filter may rewrite the local code, so RunCode sees the page-turning code and not the key
    // that was pressed.
    if (PerformanceMode && !FilterPerformanceCode(&code)) return false;
    if (const uint8_t* t = CursorToken()) EditState.TemplateLength = ScoreTokenLength(t);
    return RunCode(code);
}

bool DeleteAtCursor(int code) {
    EditStateRecord& s = EditState;
    if (code != kBackspace && code != kDelete) return false;
    if (s.ObjectDragTimerOn || !HasStaves()) return false;
    if (s.CurrentObject < 0 && s.SelectionCount <= 0) return false;
    const uint8_t* token = CursorToken();
    // Flags on part of a chord mean those heads only: one of three flagged leaves a chord of two,
    // while all three flagged deletes the chord itself.
    if (token && TokenKindOf(token) == kChordToken && !AreAllNoteheadsSelected(token)) {
        RemoveFlaggedHeads();
        return true;
    }
    // The middle argument is false during a batch, because SelectionCount is not cleared until the
    // loop has ended; RunOverSelection then does that work for all rows.
    DeleteCurrentObject(true, s.SelectionCount == 0, true);
    if (const uint8_t* t = CursorToken()) s.TemplateLength = ScoreTokenLength(t);
    return true;
}

void SetSelectionKeyTraceForTesting(void (*trace)(int code)) { gSelectionKeyTrace = trace; }
