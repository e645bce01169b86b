// editstate.h: the score view's editing state (one global record) and the
// selection rules every input path applies: clicks with Ctrl and Shift,
// the rubber band, Select All, Deselect; the per-notehead flags of the cursor
// chord; repainting where the selection and the cursor stand; scrolling an
// object into view. Objects are named by their index in the renderer's hit-box
// list, valid until the next relayout. UI thread.
//
// The rest of the editing state lives with the modules that own it and is
// not copied here: the hovered box is the views' HoverBox, the current row
// the renderer's CurrentRow, ScoreViewEmpty the score window's, Performance
// Mode the editor's PerformanceMode, and the eight insertion templates with
// the current kind are InsertionTemplates and CurrentTemplateKind.
#pragma once

#include <windows.h>

#include <cstdint>

// The scroll code of the view's own scrolls: the view only follows a position already set.
inline constexpr WPARAM kOwnScrollCode = 0x8000;

const int kMaxSelection = 1024;
const int kNoteheadFlagCount = 31;
const int kMaxClipboardTokens = 1024;
const int kCursorBoxMargin = 4;  // view units the cursor box stands out of its object's hit box

struct EditBox {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct EditStateRecord {
    int16_t SelectionCount = 0;
    // Hit boxes in the order they were added; -1 marks an object deleted while
    // a command works through the list.
    int16_t SelectionList[kMaxSelection] = {};
    // One flag per notehead of the cursor chord, by its place in the token.
    uint8_t NoteheadFlags[kNoteheadFlagCount] = {};
    int32_t CurrentObject = -1;  // the hit box at the insertion cursor
    int32_t CurrentObjectRow = -1;
    EditBox CursorBox;     // where the cursor was last drawn (view units)
    EditBox NewCursorBox;  // where it goes next
    uint8_t* CurrentTemplate = nullptr;
    int32_t TemplateLength = 0;  // of the token at the cursor the template replaces
    int32_t CurrentVoice = -1;   // 0..3 once chosen on the keypad
    uint8_t InsertMode = 0;
    uint8_t PaletteInsert = 0;
    uint8_t PasteArmed = 0;
    int32_t ClipboardCount = 0;
    uint8_t* ClipboardTokens[kMaxClipboardTokens] = {};
    int32_t ClipboardOffsets[kMaxClipboardTokens][2] = {};
    int16_t ClipboardSources[kMaxClipboardTokens] = {};
    uint8_t ObjectDragTimerOn = 0;
    uint8_t RubberBandActive = 0;
    uint8_t GrabScrollActive = 0;
    uint8_t PlaceNewNote = 0;
    int32_t LabelHit = 0;
    uint8_t SnapshotPending = 0;
    int32_t DragAnchor[2] = {};
    int32_t RubberBandCorner[2] = {};
    int32_t DragPitch = 0;
    // Set while a command runs over each object of a multiple selection: the
    // object dialogs it opens then offer no Cancel and leave the undo
    // snapshot to the command, which took one for the whole selection.
    uint8_t BatchMode = 0;
};
extern EditStateRecord EditState;

// The state at start-up: nothing selected, no cursor object, the text
// template current. Heap copies on the clipboard are freed.
void ResetEditState();

// ---- Notehead flags ----
void ClearScoreViewFlags();
// Only flag `index` set (0..30); any other index leaves every flag clear.
void SetScoreViewFlag(int index);
void SetAllNoteheadFlags();
// Inverts flag `index` (0..30) and returns the first flagged head below the
// cursor template's head count (31 when the template is not a chord). When
// none is left, the hovered object leaves the selection (or stops being the
// cursor object when nothing is selected).
int ToggleNoteheadFlag(int index);
// Every head of the chord template is flagged.
bool AreAllNoteheadsSelected();

// ---- Selection ----
// Not a control byte, time signature or row-start text.
bool IsSelectableToken(const uint8_t* token);
// The token behind hit box `index` is selectable; false for an index outside
// the list or a box whose token lies outside its stream.
bool IsSelectableHitBox(int index);
// The smallest / largest listed hit box; CurrentObject with an empty selection.
int SelectionMinIndex();
int SelectionMaxIndex();

// A click on hit box `clicked` with the left button. notehead: the head under
// the pointer on a chord, -1 beside the heads (the whole chord).
void ClickSelectObject(int clicked, bool ctrl, bool shift, int notehead);
// Every selectable hit box whose box lies wholly inside the band (x0 >= 0)
// replaces the selection, up to 1024.
void SelectObjectsInBand(int x0, int y0, int x1, int y1);
// Every selectable hit box in index order, up to 1024; exactly one becomes
// the cursor object instead.
void SelectAllObjects();
// Esc: no selection, no cursor object, the view repainted.
void DeselectAllObjects();
// Makes hit box `index` the cursor object: its box (grown by the margin) is
// the cursor box, its token is copied into the template of its kind.
void MakeCursorObject(int index);

// ---- Repainting and scrolling ----
// Repaints the score view where a cursor box stands (the view is repainted
// whole); the argument-free form takes CursorBox.
void InvalidateCursorObject(int x0, int y0, int x1, int y1);
void InvalidateCursorObject();
// Repaints the score view where the selected objects stand; nothing when the
// selection is empty.
void InvalidateSelection();
// Scrolls the score view so that hit box `index` is visible (always with
// force); out, when given, receives its rectangle in screen coordinates.
// Nothing for an index outside the list.
void ScrollObjectIntoView(int index, bool force, RECT* out = nullptr);
