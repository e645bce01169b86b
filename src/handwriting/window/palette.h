// palette.h: the symbol palette of the palette tool: two rows of symbols in
// the writing panel's tool bands (row 1 in the top band, row 2 in the bottom
// band). A tap on a symbol gives the selected strokes its meaning; dragging
// one out of its row writes it into the bar as ink that carries its meaning;
// a horizontal drag, a fling or a tap on a row's end arrows scrolls the row.
//
// Boxes are row-local window pixels; a row's scroll moves them left. Codes
// are palette symbol codes (ink/strokeitems.h): 73 separates groups, 74 is
// what pen input records for a band press where no entry is. UI thread; the
// ink is changed under InkStoreMutex.
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"
#include "handwriting/ink/area.h"

struct GraphicsTarget;
struct ToolBandRows;

const int32_t kPaletteSeparatorCode = 73;
const int32_t kPaletteBandNoEntry = 74;
const int32_t kPaletteEntryCount = 45;
const int32_t kPaletteArrowWidth = 33;  // a row's end arrow takes taps this far in
const int32_t kPaletteArrowStep = 176;  // pixels an arrow tap scrolls
const int32_t kPalettePixelsPerSpace = 11;

// Entry flags.
const int32_t kPaletteLaidOut = 1, kPaletteHighlighted = 2, kPaletteEnabled = 4;

struct HandwritingPaletteEntry {
    int32_t code;
    int32_t left, top, right, bottom;
    int32_t row;  // 1 or 2
    int32_t flags;
};
// The table, closed by an entry of code 0.
extern HandwritingPaletteEntry HandwritingPalette[kPaletteEntryCount + 1];

struct PaletteRowState {
    int32_t scroll, largest, runningRight;
    AreaAnimation animation;
    float velocity;  // pixels per ms, of a fling
    int32_t stepTime;
};
extern PaletteRowState PaletteRows[2];

// Widths from the symbols at 11 pixels a staff space (at least a button),
// each row scrolled back to its start.
void LayoutPaletteRows();
// The enabled entry of `row` (1, 2) under window x; 0 when none.
int32_t PaletteHitTest(int32_t x, int32_t row);
// Row index 0 or 1. Animated unless `immediate`; an animated scroll is
// refused while the row is dragged or flung. True when the position changes.
bool SetPaletteRowScroll(int32_t r, int32_t position, bool immediate);
void StopPaletteRowFling(int32_t r);
void StepPaletteRowAnimation(int32_t r);
void StepPaletteRowFling(int32_t r);
// The pressed row follows the pointer by dx window pixels (dragged right,
// the row's start comes back into view).
void DragPaletteRow(int32_t r, int32_t dx);
// A drag let go: the row glides on when the last move was recent.
void StartPaletteRowFling(int32_t r, int32_t dx, int32_t elapsed, int32_t sinceLastMove);

bool TapPaletteRow(int32_t x, int32_t row);
// Writes the pressed entry's symbol into the current bar at ink (x, y) (the
// part's ink coordinates); true when ink was made.
bool PlacePaletteObject(int32_t x, int32_t y);
void AfterPaletteDrop(InkStroke* stroke);

void UpdatePaletteButtonStates();
// The part's instrument (kCurrentInkPart or -1: the current part) is written
// with the percussion clef.
bool IsPercussionPart(int32_t part);

// Highlights the entries that name what the selected stroke means.
void ClearPaletteHighlights();
void HighlightPaletteEntriesOf(const InkStroke& stroke);

// The rows in the free tool bands at the band's alpha and slide offset.
void PaintPaletteRows(int32_t alpha, int32_t offset, const ToolBandRows& rows, GraphicsTarget* target);
