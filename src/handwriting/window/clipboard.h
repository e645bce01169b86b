// clipboard.h: the handwriting area's own clipboard for ink, apart from the
// system's. Copy takes either the selected bar range (whole bars) or the
// selected strokes of the current bar (one bar of strokes with the lasso
// around them, moved so that the ink starts at x 0 and at the top of the
// staff it came from); Cut copies and then empties what it copied; Paste puts
// the content at the last press in the area: strokes at the pressed x on the
// staff the press lay on, bars before or after the pressed bar (replacing
// empty bars, or into the bars of a part with another staff count).
//
// The clipboard lives for the whole run and survives score changes; Paste
// never consumes it. UI thread; the ink is changed under InkStoreMutex.
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"

// Width of the one bar that holds copied strokes.
const int32_t kClipboardBarWidth = 450;

struct InkClipboardRecord {
    InkBar* bars;     // a chain linked through the bars' own links, in no part; null when empty
    int32_t kind;     // -1 whole bars; 0 or more: strokes, and the number of lasso points kept
    InkPoint* lasso;  // strokes: the lasso around the selection, in the clipboard's coordinates
};
extern InkClipboardRecord InkClipboard;

// The Copy, Cut and Paste buttons (the controls call them only while the
// score has parts).
void CopyInkSelection();
void CutInkSelection();
void PasteInk();
// The clipboard holds something (the long press offers Paste).
bool InkClipboardHasContent();
// True once after a paste of strokes made the live stroke their lasso: the
// release of the Paste button keeps it.
bool TakePastedLasso();
// Frees the content (the clipboard is empty afterwards).
void ClearInkClipboard();

// Undo around the clipboard's edits (and a chord written from the chord
// menus), named as the undo history names them:
// the bars are snapshot before an edit and the step recorded after it; a
// paste of whole bars records the bars it inserts and removes. Step handles
// are opened by the first action recorded into them. Unset: nothing is
// recorded, and a bar a paste replaces is freed.
struct ClipboardUndoHooks {
    bool (*isUndoRecordingSuspended)() = nullptr;
    void (*freeBarSnapshots)() = nullptr;
    void (*snapshotBar)(int32_t part, InkBar* bar) = nullptr;
    void (*snapshotBarForUndo)(int32_t part, InkBar* bar, bool freeFirst, bool thisBarOnly) = nullptr;
    void (*recordUndoStep)(void** step) = nullptr;
    void (*addBarInsertedUndo)(void** step, int32_t part, InkBar* bar) = nullptr;
    // True when the undo record took the removed bar over.
    bool (*addBarRemovedUndo)(void** step, int32_t part, InkBar* bar) = nullptr;
};
void SetClipboardUndoHooks(const ClipboardUndoHooks& hooks);
ClipboardUndoHooks GetClipboardUndoHooks();
