// viewhooks.h: what the score window's layout, update and hover tracking need
// of the shell, score editing, page reading and scanning, which are built
// after the views. Each of those fills in its own entries at start-up (copy
// GetViewHooks(), set the entries, pass it to SetViewHooks). Unset entries
// answer as an idle program does: no Performance Mode, no drag, no reading,
// every setting off, nothing selected, no notehead found.
#pragma once

#include <windows.h>

#include <cstdint>

struct ViewHooks {
    // Score editing.
    bool (*performanceMode)() = nullptr;
    // An object drag, a rubber band or a grab-scroll of the score view.
    bool (*viewDragUnderway)() = nullptr;
    bool (*objectDragUnderway)() = nullptr;
    // A mouse button is held down in a view (the shell's pending press).
    bool (*buttonHeld)() = nullptr;
    bool (*insertMode)() = nullptr;
    int (*currentVoice)() = nullptr;    // 0..3
    int (*selectionCount)() = nullptr;  // selected objects
    int (*currentObject)() = nullptr;   // hit-box index, -1 none
    int (*currentObjectRow)() = nullptr;
    void (*setCurrentObjectRow)(int row) = nullptr;
    void (*setCursorBox)(int x0, int x1, int y0, int y1) = nullptr;
    bool (*currentTemplateIsChord)() = nullptr;
    bool (*popupMenuOpen)() = nullptr;
    // Puts the page's notes in order before a paint; true when a chord moved.
    bool (*tidyPageNotes)(bool textsWithRests) = nullptr;
    // A notehead of the chord of hit box `box` (cross-staff shift -1, 0, +1)
    // lies under the view point.
    bool (*findNoteheadAtPoint)(int box, int crossStaff, int vx, int vy) = nullptr;
    // The keypad's pending value is not negative.
    bool (*keypadValuePending)() = nullptr;
    // Scrolls the object of the token at `offset` of `staff` into the middle
    // of the score view, when the current page has its hit box.
    void (*showObjectOfToken)(int staff, int offset) = nullptr;
    // The handwriting area's pointer work when the pointer enters or leaves it.
    void (*handwritingPointerEntered)() = nullptr;
    void (*handwritingPointerLeft)() = nullptr;
    // Application shell: settings.
    bool (*moveOutputScan)() = nullptr;  // General settings, default on
    bool (*viewFullDetail)() = nullptr;  // Global settings
    bool (*viewPalette)() = nullptr;
    bool (*viewRhythmErrors)() = nullptr;
    // Remembers where the Detail window now sits (anchor 0..3 and offsets).
    void (*detailPlacementChanged)(int anchor, int x, int y) = nullptr;
    // Printing suspends "Show bad timing", "Show voice numbers", "Show
    // attachment" and "Shade unhighlighted music" (true: keep and clear them;
    // false: put them back).
    void (*suspendDisplaySettings)(bool suspend) = nullptr;
    // Performance Mode: the first and last staff rows of the screen shown.
    bool (*performanceRows)(int* first, int* last) = nullptr;
    // Score playback: where the play cursor stands on the current page and
    // the staves that sound; false while nothing plays or is paused.
    bool (*playCursor)(int* system, int* bar, const uint8_t** playFlags) = nullptr;
    // Page reading: a page is being read.
    bool (*readingBusy)() = nullptr;
    // Scanning: the page view shows a scan preview.
    bool (*scanPreviewOpen)() = nullptr;
};
void SetViewHooks(const ViewHooks& hooks);
const ViewHooks& GetViewHooks();

// A hook's answer, or the idle one when the hook is unset.
inline bool HookSays(bool (*hook)()) { return hook && hook(); }
inline int HookValue(int (*hook)(), int idle) { return hook ? hook() : idle; }
