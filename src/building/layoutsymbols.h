// layoutsymbols.h: the staff-level objects of a laid-out system (clefs, key
// signatures, time signatures and bar lines). Each placement moves the staff
// voice's x by the object's width, so the measuring passes (widths only) and
// the writing pass (records too) lay out alike; the width functions give the
// same widths without placing anything.
#pragma once

#include "building/layoutpage.h"

// The kinds of layout pass. The clef of a system start is placed with
// kLayoutSystemClef in the measuring pass, so that a clef alone does not make
// a staff shown.
enum LayoutPassType : int { kLayoutMeasuring = 0, kLayoutSystemClef = 1, kLayoutJustifying = 2 };

// Where a staff-level symbol goes: the page work (only read with `write`), the
// state, the staff, the pass and whether records are written.
struct LayoutSymbolTarget {
    LayoutPageWork* work;
    LayoutState& state;
    int track, staff;
    LayoutPassType pass;
    bool write;
};

// Each returns false when the writing pass found the symbol table full: the
// symbol is counted lost, and x moves all the same, so that the writing pass
// keeps the positions the justifying pass found. A staff marked empty in the
// justifying pass gets nothing and returns true.
bool PlaceClef(const LayoutSymbolTarget& at, double* x, double* endX, bool systemStart, int clef, int octave);
bool PlaceKeySignature(const LayoutSymbolTarget& at, double* x, double* endX, int newKey, int previousKey,
                       bool keepX);
bool PlaceTimeSignature(const LayoutSymbolTarget& at, double* x, double* endX, int numerator, int denominator,
                        bool symbol, bool cautionary, bool cautionaryClose);
bool PlaceBarLine(const LayoutSymbolTarget& at, double* x, double* endX, int code);

double KeySignatureWidth(int newKey, int previousKey);
double TimeSignatureWidth(int numerator, int denominator, bool cautionary);
double BarLineWidth(int code);

// The stave number of a staff's records: its place within the system being
// written (0 when nothing is being written).
int16_t LayoutStaveNumber(const LayoutPageWork* work, int track, int staff);
