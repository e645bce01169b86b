// predefinedink.h: symbols typed or picked by the user (clefs, key and time
// signatures, barlines) written as ink from predefined strokes, so that they
// look like handwriting and are recognised like it; each such stroke carries
// a link with its symbol's record.
//
// The templates are a list of bars read once from "Predefined.svp" in the
// program's resources when the mode starts (symbol code n is the bar at list
// position n) and partly replaced by built-in point tables. Only a template
// bar's unlinked strokes are its ink, drawn in the ink units of a part's first
// staff with its top line at y 225 (150 for files older than version 55).
// Without the file every placement answers -1 and makes no ink and no link.
//
// Placing takes InkStoreMutex; bars are the store's (null: the current part's
// current bar), parts part indexes or kCurrentInkPart.
#pragma once

#include <climits>
#include <cstdint>

#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/inkstore.h"

const int32_t kNoTemplate = INT32_MIN;

// Reads the templates from the resources (false, with an empty list, when the
// file is missing or damaged), or from a file of the caller's.
bool ReadPredefinedInk();
bool ReadPredefinedInkFrom(const wchar_t* path);
void FreePredefinedInk();
// The template bar of a code, null when there is none; the file's version.
const InkBar* FindPredefinedTemplate(int32_t code);
// The list's first bar, which is no template: its ink leads a part of two
// staves (the brace). Null when the list is empty.
const InkBar* PredefinedLeadBar();
int PredefinedInkVersion();

// The box of the bar's unlinked strokes and the points they need joined into
// one stroke (a pen lift between two); 0 when there are none.
int32_t GetUnlinkedInkBounds(const InkBar* bar, InkBox* box);
int32_t GetPredefinedTemplateBounds(int32_t code, InkBox* box);

// Appends template `code` to the bar as one committed stroke with its left
// edge at x: aligned to the staff, its staff top lands at the staff's top + y;
// else its top lands at y. With `centre` x and y are its centre. Returns the
// alignment value (0 unaligned; negative for a template that rises above its
// staff), kNoTemplate when there is no such template or no ink was made.
int32_t PlacePredefinedInkTemplate(InkBar* bar, int32_t code, int32_t part, int32_t staff, int32_t x,
                                   int32_t y, bool alignToStaff, bool centre);

// The symbols as linked strokes, at bar-local x; each returns the new
// stroke's right edge, -1 when nothing was made.
int32_t PlaceLinkedInkTemplate(InkBar* bar, const uint8_t* barline, int32_t part, int32_t staffCount,
                               int32_t x);
int32_t AddClefInk(InkBar* bar, const uint8_t* clef, int32_t part, int32_t staff, int32_t x);
// Sharps, flats or (no accidentals) one natural flagged kStrokeNaturalKey,
// placed for the clef type; none for tablature and percussion clefs.
int32_t AddKeySignatureInk(InkBar* bar, const uint8_t* key, int32_t clefType, int32_t part, int32_t staff,
                           int32_t x);
int32_t AddTimeSignatureInk(InkBar* bar, const uint8_t* time, int32_t part, int32_t staff, int32_t x);
// The digits of a numeric time signature as one unlinked stroke, the narrower
// number centred on the wider; numbers outside 1 to 999 give nothing (false).
bool AddTimeSignatureDigits(InkBar* bar, int32_t numerator, int32_t denominator, int32_t part, int32_t staff,
                            int32_t x);
// The width of a number's digits and the points they need.
int32_t MeasureTimeSignatureNumber(int32_t part, int32_t staff, int32_t number, int32_t* points);
// The width of a key of `count` accidentals drawn with template `code`, and its points.
int32_t MeasureKeySignature(int32_t part, int32_t staff, int32_t code, int32_t count, int32_t* points);
