// barcolumns.h: the bars of all parts line up in columns. The bars with one
// index in every part share one width and end at the same x, so the score
// reads as a system. Column 0 holds the header bars: it is never aligned or
// removed by the column operations, and its width comes from the header.
// A music bar is never made narrower than 450 units by the width rules.
//
// Everything here takes InkStoreMutex for its walks (it is recursive, so
// these call each other freely). Bar positions are in the current part's
// coordinates: the left margin (the part-label column) plus the widths of
// the bars before.
#pragma once

#include <cstdint>

#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/inkstore.h"

const int32_t kBarInkMargin = 300;            // a fitted music bar ends this far after its ink
const int32_t kNarrowBarInkMargin = 75;       // after a barline was written
const int32_t kHeaderInkClearance = 3;        // ink closer to the header is pushed clear of it
const int32_t kLongestBarAppendReach = 1500;  // FindBarAtX adds a column this far past the end

// Undo actions the column operations record.
const int32_t kUndoInsertBar = 4;
const int32_t kUndoRemoveBar = 5;

// What the column operations ask of undo, editing and the area. Unset, nothing
// is recorded and a removed bar is freed.
struct BarColumnHooks {
    // Records an undo action; true when the record took ownership of the bar
    // (a removed bar).
    bool (*addUndoAction)(void* undoStep, int32_t action, int32_t part, int32_t currentPart, InkBar* bar,
                          int32_t previousId, int32_t nextId) = nullptr;
    void (*updateUndoPlayButtons)() = nullptr;
    bool (*applyingUndo)() = nullptr;                            // an undo or redo is being applied
    void (*snapshotBar)(void* undoStep, InkBar* bar) = nullptr;  // before a bar is cleared
    void (*recordUndoStep)(void* undoStep) = nullptr;
    void (*shiftBarColumnInk)(int32_t shift, InkBar* bar) = nullptr;  // clear of the header
    void (*refreshLinkGeometry)(InkStroke* stroke) = nullptr;
    void (*barAppended)() = nullptr;  // FindBarAtX added a column under the pen
};
void SetBarColumnHooks(const BarColumnHooks& hooks);
BarColumnHooks GetBarColumnHooks();

// `undoStep` is the address of the caller's undo step handle, so that the
// actions of one edit share a step; null: the operation is a step of its own.
// A new bar after `bar`'s column in every part (after the last column when
// null); false when a bar cannot be made (the parts before keep theirs).
bool InsertBarColumn(void* undoStep, InkBar* bar, bool setCurrent);
// Removes (or with clearInstead clears) a bar of part p; null: the part's
// current bar. A header bar, and a first music bar that is the part's last,
// are cleared instead. The bar being recognised is waited for (without the
// store held, since the job needs it); while it is still being recognised
// nothing changes and the answer is false. A removed bar is unlinked, not
// freed: its undo record owns it.
bool RemoveBar(int32_t p, InkBar* bar, bool queryOnly, bool clearInstead);
// Removes the bar's column (null: the current bar) from every part, or clears
// the bars that may not go.
void RemoveBarColumn(InkBar* bar, void* undoStep);

// x of the bar in part p (null: its current bar); {0, 0} when it is not there.
void GetBarX(InkPoint* out, int32_t p, const InkBar* bar);
int32_t BarLocalX(const InkBar* bar, int32_t x);
// The largest right edge of header ink over the header bars of all parts; 0
// unless `bar` is a header bar.
int32_t GetFirstBarHeaderWidth(const InkBar* bar);
// The union of the bar's committed strokes that count (see the .cpp); the
// empty box is left and top 0x40000000, right and bottom 0xC0000000.
InkBox GetBarInkExtent(const InkBar* bar, bool excludeSpanning, bool barlines, bool excludeHeader,
                       bool onlySelected, bool skipLinked, bool skipDots, int32_t staff);
// Right edge of the bar's ink, barlines counted by their width.
int32_t BarInkRightEdge(const InkBar& bar);
bool FitBarWidthToInk(InkBar* bar, int32_t inkRight, bool onlyGrow, bool realign, bool narrow);
void FitBarWidthToBarline(InkBar* bar, InkStroke* stroke);
void AlignBarColumns(bool recompute, int32_t onlyPart, InkBar* bar, int32_t p, bool narrow);
void RefitCurrentBarColumn();
bool IsBarEmpty(const InkBar* bar, bool checkPosition, bool strict);
bool IsBarColumnEmpty(const InkBar* bar, bool strict);
// The bar of the current part under x; past the last bar, with extend and at
// most 1500 units beyond, a new column fitted to x.
InkBar* FindBarAtX(int32_t x, bool extend, void* undoStep);
// The bar's newest barline stroke, or null.
InkStroke* BarlineStrokeOf(const InkBar& bar);
