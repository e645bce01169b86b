// scoreviewclick.h: what a mouse button does in the score view: on a row
// label, on an object and in empty space; with Ctrl, Shift and Alt; with the
// right button and as a double click; in selection mode and in insert mode,
// where the click places the current template. Also the picking of noteheads
// and staff positions under the pointer and the merging of chords that stand
// at one time. The popups, dialogs and drags a click starts belong to the
// shell and reach it through ScoreViewClickHooks. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

// Button codes of a click event.
const int32_t kClickLeft = 1024;
const int32_t kClickCopy = 256;  // Alt with the left button, or the middle button
const int32_t kClickDouble = 4;
const int32_t kClickAltDouble = 1;
const int32_t kClickRightBit = 2;
const int32_t kClickDragStart = 64;
const int32_t kClickAltDragStart = 16;

struct ScoreViewClickEvent {
    int32_t x;       // view pixels: client x + horizontal scroll position
    int32_t y;       // -(client y + vertical scroll position)
    int32_t button;  // one of the codes above
    HWND window;
    int32_t label;  // r + 4 on the staff label of row r, else -1
};

// The popups a click shows from the score view.
enum class ScoreViewPopup { kCreateMenu, kBarLinePopup };

// What the click reaches outside the editor. Unset entries do nothing (a
// dialog counts as cancelled, a placement as refused).
struct ScoreViewClickHooks {
    // A dialog of the program's resources, owned by the frame.
    INT_PTR (*runDialog)(int dialogId) = nullptr;
    // One of the frame's popups at screen (x, y); its choice goes to the frame.
    void (*trackPopup)(ScoreViewPopup popup, int x, int y) = nullptr;
    // The staff popup of layout row `row` at screen (x, y), owned by the score view.
    void (*trackStaffPopup)(HMENU menu, int row, int x, int y) = nullptr;
    // A drag starts (codes 64 and 16).
    void (*startDrag)(const ScoreViewClickEvent& event) = nullptr;
    // The attribute or text template is attached to the cursor note or rest
    // (onObject) or, a page text, placed at the click (view units, as the
    // hit boxes); true when something was placed.
    bool (*placeAttachment)(const uint8_t* tpl, bool onObject, POINT click) = nullptr;
    // An Alt-click copies the cursor's attribute or text onto the clicked object.
    void (*copyAttachmentTo)(int hitBox) = nullptr;
    // The keypad's value is placed at the cursor (keypad insert mode); true
    // when the keypad held a value.
    bool (*applyKeypadValue)(bool placeNew) = nullptr;
};
void SetScoreViewClickHooks(const ScoreViewClickHooks& hooks);
const ScoreViewClickHooks& GetScoreViewClickHooks();

// The whole click handling; the result goes back to the pane (1: swallowed).
int HandleScoreViewClick(const ScoreViewClickEvent& event);
// The pane's event with the scroll positions and the staff label under it.
ScoreViewClickEvent ScoreViewClickFromPane(int clientX, int negatedClientY, uint32_t flags, HWND window);

// Shift as the click handler sees it; tests answer for the keyboard.
void SetShiftKeyQueryForTesting(bool (*query)());

// The next click places the current template.
void EnterInsertMode();

// Staff picking. offset: the chord's cross-staff offset (-1, 0, +1). A
// normal staff gives positions 1..31 (0 below, 32 above the range), a
// tablature staff strings 0..lines-1 (-1 below, lines above). y in view units.
int CrossStaffOffsetOf(const uint8_t* chord, int staff);
int StaffPositionAtY(int y, int staff, int offset);
// The same on row `row` instead of the current one (the drags, whose row may
// be the cursor object's).
int StaffPositionOnRow(int y, int row, int staff, int offset);
// The head of `chord` at that position (or string), -1 for none.
int FindNoteheadAtY(int y, int staff, int offset, const uint8_t* chord);
// As FindNoteheadAtY, falling back to the head whose band holds y.
int FindNoteheadAtPoint(int y, int staff, int offset, const uint8_t* chord);

// The hover's test: a head of the chord of hit box `box` lies under the view
// point (crossStaff: the chord's cross-staff offset).
bool NoteheadUnderPoint(int box, int crossStaff, int vx, int vy);

// Chords of one voice and value at the cursor chord's time become one chord
// while their heads fit one token (31); chords that would hold more stay.
void MergeSimultaneousChords();
// The cursor chord (on a normal staff, some but not all of its heads
// flagged) keeps its other heads and is written back (with the snapshot
// EditState.SnapshotPending asks for); the current template becomes a chord
// of the flagged heads, its stem set for CurrentVoice, to be inserted after
// it by the caller. False, with nothing changed, for any other object.
bool DetachFlaggedNoteheads();
