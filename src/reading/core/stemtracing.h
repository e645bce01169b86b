// stemtracing.h: following a possible stem from a notehead up or down the page
// band by band, and measuring the four stem candidates of every head.
//
// The four stem slots of a note: 0 up at the head's left edge, 1 up at its
// right edge, 2 down at its left edge, 3 down at its right edge. A slot's
// stemOffset holds in its low byte the stem's x measured inward from 4 line
// units outside the head edge (4 units: the stem stands on the edge), and in
// its high byte the stem's support: the bands over which the tracer kept
// finding a clean stem, plus 1, at most the length + 1.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/pipeline/pageplanes.h"

const int kStemSlots = 4;
const int kSlotUpLeft = 0, kSlotUpRight = 1, kSlotDownLeft = 2, kSlotDownRight = 3;

inline bool SlotIsUp(int slot) { return slot < 2; }
inline bool SlotIsRight(int slot) { return (slot & 1) != 0; }
// The slot's stem x, measured inward from 4 line units outside the head edge.
inline int StemXByte(const NoteRecord& n, int slot) { return n.stemOffset[slot] & 0xFF; }
// The support as a signed byte.
inline int StemSupport(const NoteRecord& n, int slot) { return int8_t(uint16_t(n.stemOffset[slot]) >> 8); }
inline void SetStemSupport(NoteRecord& n, int slot, int support) {
    n.stemOffset[slot] = int16_t((n.stemOffset[slot] & 0xFF) | ((support & 0xFF) << 8));
}
// Page x of the slot's stem with line unit u.
inline int StemPageX(const NoteRecord& n, int slot, int u) {
    return SlotIsRight(slot) ? n.right + 4 * u - StemXByte(n, slot) : n.left - 4 * u + StemXByte(n, slot);
}
// A stem the tracer found over more than two spaces and kept finding.
inline bool StemCredible(const NoteRecord& n, int slot) {
    int support = StemSupport(n, slot) - 1;
    return (n.stemLength[slot] < support ? n.stemLength[slot] : support) >= 2;
}

// Answers of TestStemBand.
const int kBandNoStem = -1;     // no column near the expected place holds enough ink
const int kBandElsewhere = 0;   // ink, but not where the earlier bands had the stem
const int kBandFree = 1;        // a free-standing stem: white on both sides
const int kBandInDarkArea = 2;  // a stem inside a wider dark region

// Tests one band of d rows from bandTop over the columns windowLeft ..
// windowLeft + windowWidth (both included; only those inside the image).
// previousColumn is the stem's offset from the window's left found before, or
// -1. On an answer above -1, *columnOut holds the best stem column's offset.
int TestStemBand(const BitPlane& image, int windowLeft, int bandTop, int windowWidth, int d, int* columnOut,
                 int previousColumn, bool rightSide, bool wideTolerance, bool firstBand);

// sideFlags: low byte set, the stem is expected at the window's right end and
// its offset is measured from there (slots 1 and 3); the next byte carries the
// caller's filled-neighbour flag of that side.
const int kStemRightSide = 0x01;
const int kStemNeighbour = 0x100;

// Follows a stem from startRow in bands of d rows (upwards, or downwards) and
// writes the length in bands to *length, the offset's low byte and the added
// support to *offset. The image bounds every scan: the page image, or the
// handwriting area's image while a handwritten bar is read. Uses the line
// units SetStaveDrawingUnits last set.
void TraceStem(const BitPlane& image, int windowLeft, int startRow, int windowWidth, int d, int16_t* length,
               int16_t* offset, int sideFlags, bool wideTolerance, bool downwards);

// Fills stemLength and stemOffset of every candidate note from `start` on (doubt
// at most 5, duration at most 7 or 15, and a whole note or not the engine's):
// the four slots traced from the head with a window 8 line units wide, slots
// whose stem stands more than 2 units outside the head dropped.
void MeasureStemCandidates(const BitPlane& image, NoteRecord* notes, int32_t noteCount, int firstStave,
                           const StaveRecord* staves, int staveCount, int start, float halfSpace);

// The reading diagnostics display: the program sets it while it is on and
// draws page-pixel boxes in a palette colour onto the page view (its scale,
// origin, drawing lock and layout-only mode are its own). Unset: nothing drawn.
struct StemDiagnosticsHooks {
    void (*fillBox)(int colour, int x, int y, int width, int height) = nullptr;
};
void SetStemDiagnosticsHooks(const StemDiagnosticsHooks& hooks);
// Draws a box when the display is on.
void DrawDiagnosticBox(int colour, int x, int y, int width, int height);
const int kDiagnosticHeadColour = 13;
const int kDiagnosticStemColour = 0;
const int kDiagnosticUnsupportedColour = 9;
