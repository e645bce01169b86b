// inkediting.h: what pen input does to the ink store. The stroke being
// written (the live stroke) is committed to the current bar, split at its
// corners and made bar-local; strokes are selected by a tap, a lasso or a
// stroke across bars; the selection is deleted, copied, moved or shifted;
// space is opened in a bar; stray strokes are removed.
//
// Selection is the kStrokeSelected bit of each stroke, in every bar of every
// part, until it is cleared; the selected bar range and the symbol drag state
// are kept apart from it. UI thread; every operation takes InkStoreMutex for
// its walk. Coordinates are the current part's ink units (the left margin
// plus the widths of the bars before) unless a function says bar-local.
#pragma once

#include <cstdint>

#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/inkstore.h"

// The live stroke: the pen input's point buffer (current-part ink units).
// A point equal to the last is not added; a full buffer overwrites its last
// slot.
const uint32_t kLivePointCapacity = 65536;
extern InkPoint LivePoints[kLivePointCapacity];
extern uint32_t LivePointCount;
// The record over the buffer that the painters and the geometry read
// (InitLiveStroke refreshes it).
extern InkStroke LiveStroke;
// The newest stroke made from the live stroke; null when it went.
extern InkStroke* LastWrittenStroke;
// The selected range of bars (both set, or neither).
extern InkBar* SelectionFirstBar;
extern InkBar* SelectionLastBar;
inline bool HasSelectedBarRange() { return SelectionFirstBar && SelectionLastBar; }
// A linked symbol was picked by a tap (clef, signatures, barline) and the
// variant it had then.
extern uint8_t SymbolDragArmed;
extern int32_t SymbolDragVariant;
// Where the insert-space gesture began (current-part ink x).
extern int32_t InsertSpaceX;

// What the editing asks of the symbols, undo, the state file and the window.
// Unset: symbols have no ordinal (0), variant 0 and are not mirrored into
// other parts; nothing is recorded or saved; nothing is repainted.
struct InkEditHooks {
    int32_t (*symbolOrdinalInBar)(InkBar* bar, InkStroke* stroke) = nullptr;
    int32_t (*symbolVariant)(const InkStroke& stroke) = nullptr;
    void (*selectSymbolInColumn)(InkBar* bar, InkStroke* stroke) = nullptr;
    void (*deleteSymbolInOtherParts)(InkBar* bar, InkStroke* stroke) = nullptr;
    // Copies the symbol into the other parts; the recognition flags it raises.
    int32_t (*copySymbolToOtherParts)(InkBar* bar, InkStroke* stroke) = nullptr;
    void (*refreshLinkGeometry)(InkBar* bar, InkStroke* stroke, bool reassignStaff) = nullptr;
    // Undo: the bar before an edit, the step after it, and the strokes an edit
    // took out of a bar (the step copies what it needs; they are freed after).
    void (*snapshotBar)(int32_t part, InkBar* bar) = nullptr;
    void (*recordUndoStep)() = nullptr;
    void (*keepRemovedStroke)(InkBar* bar, const InkStroke& stroke) = nullptr;
    void (*saveState)() = nullptr;
    void (*invalidate)() = nullptr;
    void (*repaintNow)() = nullptr;
    // The gesture of the press (0 none; 5 a vertical drag).
    int32_t (*gestureState)() = nullptr;
};
void SetInkEditHooks(const InkEditHooks& hooks);
InkEditHooks GetInkEditHooks();

// ---- The live stroke ----
void AddLivePoint(int32_t x, int32_t y);
void ClearLiveStroke();
// Refreshes the record: the current tool's flags, its pen width, the buffer.
void InitLiveStroke(InkStroke* stroke);
// Commits the live stroke to the current bar, one stroke per piece between
// its corners (neighbours share the corner point), bar-local; false when
// there is nothing to commit or memory runs out (what was added stays).
bool CommitLiveStroke(InkStroke** first, InkStroke** last);
// After a pen edit: fit, record, save, repaint, and recognise unless the
// ink is not transcribed.
void CommitCurrentBarEdit();
// Removes the strokes of a recognised bar that lie beside all recognised ink.
void DeleteStrayStrokes(InkBar* bar);

// ---- Selecting ----
bool StrokeMatchesTool(const InkStroke& stroke);
void SelectStroke(InkStroke* stroke);
void SelectSymbolGroupOfStroke(InkStroke* stroke);
// A tap at (x, y): true when a stroke it picked was selected already.
// `offset` gets the x of the bar the tap ended in.
bool SelectAtPoint(int32_t x, int32_t y, InkPoint* offset, bool anyTool);
// The live stroke as a lasso in the current bar, moved by (dx, dy).
bool SelectStrokesInLasso(const InkStroke& lasso, int32_t dx, int32_t dy);
bool DetectSelectionGesture(bool examineLiveStroke);
void SelectUpperStaffStrokes(InkBar* bar, bool relative);
InkStroke* FindFirstSelectedStroke();
void SelectAllStrokesOfBar(InkBar* bar);
bool HasSelectedStrokes(bool moreThanOne);
bool BarHasSignatureStroke(InkBar* bar, bool onlySelected);
void ClearStrokeSelection(bool keepCurrentPart);
bool CanEditLinkedStroke(int32_t part, InkBar* bar, InkStroke* stroke);

// ---- Changing ----
// Takes the stroke out of the bar; *stroke moves on to the next (newer)
// stroke so a walk can go on. Freed unless `keep`.
void RemoveStrokeFromBar(InkBar* bar, InkStroke** stroke, bool tellSymbol, bool keep, bool noDirtyMarks);
// Deletes the selected strokes of the current bar's column; true when one of
// them needs its bar typeset again.
bool DeleteSelectedStrokes(bool clearLiveStroke);
void CopySelectedStrokesToBar(InkBar* source, InkBar* target, int32_t dx, int32_t dy, bool clearSelection,
                              bool move, int32_t staff);
void ShiftBarColumnInk(int32_t dx, int32_t dy, InkBar* bar, bool allStrokes, bool skipHeader,
                       bool moveLiveStroke, bool clamp);
void OpenSpaceInBar();
