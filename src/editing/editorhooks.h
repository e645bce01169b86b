// editorhooks.h: what the score view's key commands and drags need of
// playback, Performance Mode, the click handler's placements and the frame's
// commands and dialogs, which live in other libraries or are built beside
// this one. Each owner fills in its entries at start-up (copy
// GetEditorHooks(), set the entries, pass it to SetEditorHooks). An unset
// entry answers as an idle program does: nothing plays, no Performance Mode
// screen moves, nothing is placed, no dialog or popup opens.
#pragma once

#include <cstdint>

struct EditorHooks {
    // Playback.
    bool (*playbackPlaying)() = nullptr;
    bool (*pausePositionHeld)() = nullptr;  // a paused play position is kept
    void (*stopPlayback)() = nullptr;
    void (*playOrPause)() = nullptr;
    // Performance Mode: step the screen within the page (2 next, -2
    // previous; true when it moved) and fit the view to a page (1 its first
    // screen, -1 its last).
    bool (*stepPerformanceScreen)(int step) = nullptr;
    void (*fitPerformanceView)(int step) = nullptr;
    // The click handler.
    void (*enterInsertMode)() = nullptr;
    bool (*canReplaceWith)(const uint8_t* tpl, const uint8_t* target) = nullptr;
    // The staff position (1..31, 0 below, 32 above; tablature: the string,
    // -1 below, lines above) under view y on staff + crossStaff in CurrentRow.
    int (*staffPositionAtY)(int y, int staff, int crossStaff) = nullptr;
    // Placements at the cursor note, with the template of their kind filled.
    void (*placeLineText)() = nullptr;  // hairpins and repeat endings
    void (*placeStaffText)() = nullptr;
    void (*placeChordSymbol)() = nullptr;
    void (*placeFingering)() = nullptr;
    void (*insertSlurOverSelection)() = nullptr;
    void (*applyTupletAtCursor)() = nullptr;
    void (*applyTuplet)(int count, int normalCount, bool bracket) = nullptr;
    // Commands of the frame.
    void (*applyMultirest)(int bars) = nullptr;
    void (*insertChordSymbol)() = nullptr;
    void (*insertChordDiagram)() = nullptr;
    void (*insertStaffText)(int choice) = nullptr;
    void (*openDialog)(int dialogId) = nullptr;
    // Pops up item `index` of the Create menu at the pointer.
    void (*popupCreateMenuItem)(int index) = nullptr;
    // The shell's drag machinery: the callbacks of the drag that just began,
    // and forgetting the press or drag (the capture released).
    void (*setDragHandlers)(void (*move)(), void (*end)()) = nullptr;
    void (*cancelPressTracking)() = nullptr;
    // The "Output Drag Mode" setting: 0 plain dragging moves objects.
    int (*outputDragMode)() = nullptr;
};
void SetEditorHooks(const EditorHooks& hooks);
const EditorHooks& GetEditorHooks();
