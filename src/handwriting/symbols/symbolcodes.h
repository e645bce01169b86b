// symbolcodes.h: what a linked stroke stands for, with no store around it.
// A stroke linked to a whole symbol (clef, time or key signature, barline,
// text) carries the library's record of it; this file names the predefined
// ink that draws each symbol (InkSymbolCode), steps symbols through their
// variants, and reads the link's box and ordering. Portable: the records are
// plain bytes (platform/qhw/qhwrecords.h) and the staff geometry the bar's own.
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"
#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/strokeitems.h"  // kNoSymbolCode

// InkSymbolCode: the template bars of the predefined ink, by list position.
const int32_t kGClefCode = 1;
const int32_t kGClefOctaveCode = 2;
const int32_t kFClefCode = 3;
const int32_t kCClefCode = 4;
const int32_t kPercussionClefCode = 5;
const int32_t kSingleBarlineCode = 6;
const int32_t kTwoStaffBarlineOffset = 9;  // codes 15 to 23 are codes 6 to 14 for two staves
const int32_t kCommonTimeCode = 24;
const int32_t kCutTimeCode = 25;
const int32_t kDigitOneCode = 26;  // 26 to 34 the digits 1 to 9
const int32_t kDigitZeroCode = 35;
const int32_t kFlatCode = 36;
const int32_t kSharpCode = 37;
const int32_t kNaturalCode = 38;
const int32_t kCodaCode = 39;  // 39 to 48 the text symbols, CODA to the inverted turn
const int32_t kLastTextSymbolCode = 48;
const int32_t kDashedBarlineCode = 49;
const int32_t kDashedTwoStaffBarlineCode = 50;
const int32_t kLastSymbolCode = 50;

// The text-word links of the text symbols: their text starts with a marker.
const int32_t kRepeatWordLink = 10;    // coda or segno
const int32_t kOrnamentWordLink = 11;  // pedal, trill, mordent or turn
const wchar_t kRepeatWordLinkMarker = 0x00FF;
const wchar_t kOrnamentWordLinkMarker = 0x00FE;
const int32_t kChordSymbolLink = 6;

// Barline styles and repeat kinds of the records.
const int32_t kDoubleBarStyle = 2;
const int32_t kDashedBarlineStyle = 3;
const int32_t kFinalBarlineStyle = 4;
const int32_t kGapBarlineStyle = 5;
const int32_t kPercussionClef = 9;
const int32_t kTablatureClef = 8;
// The confidence word every record placed from predefined ink carries.
const int32_t kPlacedConfidence = 100;

// Little-endian fields of the library's records.
int32_t RecordWord(const uint8_t* record, int at);
void SetRecordWord(uint8_t* record, int at, int32_t value);
int32_t RecordShort(const uint8_t* record, int at);
void SetRecordShort(uint8_t* record, int at, int32_t value);

// The template of a linked symbol, kNoSymbolCode when it has none (null too).
int32_t GetLinkSymbolCode(const StrokeLink* link);
// Keyword of a text symbol code (39 to 48), null for other codes.
const wchar_t* TextSymbolKeyword(int32_t code);
// The template of a barline record on a part of that many staves.
int32_t BarlineTemplateCode(const uint8_t* barline, int32_t staffCount);
// The template of a clef record; kNoSymbolCode for tablature and unknown types.
int32_t ClefTemplateCode(const uint8_t* clef);
// How far (staff spaces, down) a clef type stands from its template's place.
int32_t ClefTemplateShift(int32_t type);
// The place of accidental k of a key signature in half staff spaces up from
// half a space below the bottom line, for the clef type; false for clefs
// without a row (tablature, percussion) and k outside 0 to 6.
bool KeyAccidentalPlace(int32_t clefType, bool flats, int32_t k, int32_t* place);

// ---- The link's box and order ----
// Where the payload of a link kind keeps its box (four int32, or for text
// items their own fields), -1 for kinds without one.
int32_t LinkBoxOffset(int32_t kind);
// The box stored in the link's payload; empty when it has none.
InkBox LinkBox(const StrokeLink& link);
void SetLinkBox(StrokeLink* link, const InkBox& box);
// Stores the stroke's box (pen width not counted) in its link; with
// assignStaff the link's staff becomes the staff of the bar whose vertical
// centre is nearest the box's (the first on ties).
void RefreshLinkGeometry(InkStroke* stroke, const InkBar* bar, bool assignStaff);
// The first committed stroke of the bar with a barline link.
InkStroke* FindBarlineStroke(InkBar* bar);
// A deep copy of the link (false when memory runs out: `to` keeps none), and
// the link freed.
bool CopyStrokeLink(InkStroke* to, const InkStroke& from);
void FreeStrokeLink(InkStroke* stroke);

// ---- Meanings ----
// A clef (not percussion), a signature or a barline (with anyBarline, any;
// else not the dashed line that closes a header).
bool IsNonDefaultSymbol(const InkStroke& stroke, bool anyBarline);
// A plain-text link whose text is a number from 2 to 10 of at most 2 characters.
bool IsTupletNumberText(const InkStroke& stroke);
// The recognition flags a change of the column symbol raises (the codes of
// MarkBarsDirtyFrom): time signature 2, key 4, end repeat or ending 16, gap
// bar 32, else 0.
int32_t GetSymbolDirtyFlags(const StrokeLink* link);

// A typed time signature: "c" (any case) common time 4/4, "ct" cut time 2/2,
// else the leading digits the numerator (1 to 31) and the next run of digits
// the denominator (1, 2, 4 ... 128). False for anything else.
bool ParseTimeSignatureAnswer(const wchar_t* answer, int32_t* kind, int32_t* numerator, int32_t* denominator);

// ---- Variants ----
// The variant of the link's symbol, -1 when it has none. Reading a numeric
// time signature that is none of the listed ones remembers it as the custom
// one (variant 13); from then on time signatures cycle through 14.
int32_t GetSymbolVariant(const StrokeLink* link);
// How many variants a link kind cycles through (0 for kinds without).
int32_t SymbolVariantCount(int32_t kind);
int32_t WrapSymbolVariant(int32_t kind, int32_t variant);
// The record of a variant. The clef's type and octave code; the time
// signature's kind, numerator and denominator (13: the custom one when one was
// met, else `own`'s); the key's kind and count; the barline's style, repeat
// and ending.
void ClefOfVariant(int32_t variant, int32_t* type, int32_t* octave);
void TimeSignatureOfVariant(int32_t variant, const uint8_t* own, int32_t* kind, int32_t* numerator,
                            int32_t* denominator);
void KeyOfVariant(int32_t variant, int32_t* kind, int32_t* count);
void BarlineOfVariant(int32_t variant, int32_t* style, int32_t* repeat, int32_t* ending);
// Forgets the custom time signature (tests; the program keeps it for its run).
void ForgetCustomTimeSignature();
bool HasCustomTimeSignature();

// The remembered variant that cycling steps from.
struct RememberedVariant {
    bool set = false;
    int32_t variant = 0;
};
extern RememberedVariant RememberedSymbolVariant;
// Cleared, then set to the stroke's variant when it is a clef (not
// percussion), a signature or a barline.
void RememberSymbolVariant(const InkStroke* stroke);
