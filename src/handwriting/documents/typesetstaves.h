// typesetstaves.h: a part's recognised bars as staff streams the score
// renderer engraves. One temporary score holds the staves of one part at a
// time: each staff's stream starts with a stave position token, takes the
// recognised events of every bar written into it (their boxes go into the
// score's entry table, which places them) and the bar's barline, and ends
// with three row-end bytes. Before the bars are written, the events of each
// bar column are aligned across the parts so that simultaneous events stand
// one above the other.
//
// Units: every x and y written here is in ink units (a five-line staff is
// 150 tall); the painter scales the renderer so that one ink unit is
// kTypesetScoreUnitsPerInk score units. UI thread; the walks over bars take
// InkStoreMutex.
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"
#include "score/score.h"
#include "score/streams.h"

// A stave stream never grows past this many bytes: a write that does not fit
// is dropped whole.
const int32_t kTypesetStreamBytes = 8192;
// Score units per ink unit: a 150-unit staff engraves as the renderer's 24.
const double kTypesetScoreUnitsPerInk = 24.0 / 150.0;
// Bars are cut back to this width (ink units) before their widths are summed.
const int32_t kTypesetLongestBar = 30000;
// The widest stave the renderer takes (ink units).
const int32_t kTypesetWidestStave = 0x7fff;
// Alignment: at most this many time slices per bar column.
const int kMaxTimeSlices = 512;
// A position entry's time key: bit 29 places it left of its slice, bit 30
// keeps it out of the alignment; a negative key keeps the entry's own x.
const int32_t kTimeKeyPlaceLeft = 1 << 29;
const int32_t kTimeKeyNotAligned = 1 << 30;

// The temporary score: its record and its own stream table. Slot 0 is the
// page stream the renderer skips; the staves are slots 1 on.
struct TypesetScore {
    ScoreRecord record;
    ScoreStreamTable streams;
    TypesetScore();
    ~TypesetScore();
    TypesetScore(const TypesetScore&) = delete;
    TypesetScore& operator=(const TypesetScore&) = delete;
};

// Appends bytes to a stave stream; false (and nothing written) when they do
// not fit in kTypesetStreamBytes, when the slot lies outside the table or
// when the block cannot be had.
bool AppendTypesetBytes(TypesetScore& score, int slot, const uint8_t* bytes, int32_t count);

// The staves of one part (or of one bar) in slots from `firstSlot` on: the
// layout rows the renderer reads the stave ends from, the stave attributes
// (normal five-line staves), the stave count. Staves that would lie beyond
// the table are left out. Returns the staves set up.
struct TypesetStaveSetup {
    int32_t staffCount = 1;    // 1 or 2
    int32_t staffTop[2] = {};  // ink units, part-local
    int32_t staffBottom[2] = {};
    int32_t left = 0;   // where the staves start (the part-name column), ink units
    int32_t width = 0;  // stave width, ink units (0x7fff at most)
};
int SetUpTypesetStaves(TypesetScore& score, int firstSlot, const TypesetStaveSetup& setup);

// Cuts every bar from `first` on back to kTypesetLongestBar and answers the
// sum of their widths (ink units).
int32_t CutBarWidths(InkBar* first);

// The stave width of a part in ink units: the label column and every bar
// (each at most kTypesetLongestBar) plus a window width, 1.5 times as wide
// when `bar` has one staff in a part written in two voices; at most
// kTypesetWidestStave.
int32_t TypesetStaveWidth(int32_t labelInk, int32_t barsInk, int32_t windowInk, const InkBar* bar,
                          int32_t partVoices);

// Restarts the slot's stream with a stave position token at (x, y).
void WriteStavePositionRecord(TypesetScore& score, int slot, int32_t x, int32_t y);

// What a bar's barline becomes on the stave.
struct TypesetBarContext {
    bool header = false;         // the part's header bar: no barline
    bool lastInPart = false;     // a plain barline becomes the final one
    bool nextIsCodaGap = false;  // a plain barline becomes a double one
};
// Appends the bar's events of one staff (list items, then the single item of
// every note) with an entry for each of their boxes, shifted by xOffset; then
// the barline; then, for a pick-up bar, the bar-length marker again.
void WriteBarStaffTokens(InkBar* bar, int32_t xOffset, int slot, int staff, TypesetScore& score,
                         const TypesetBarContext& context, int32_t staffTop, int32_t staffBottom);
// The style byte a barline code is written as.
uint8_t BarlineStyleByte(int32_t code);
// Three row-end bytes, each while room is left.
void EndStaveStream(TypesetScore& score, int slot);

// The last clef type and key (sharps positive, flats negative) among the
// staff's recognised notes; the outputs are left alone when there are none.
void GetBarStaffClefAndKey(const InkBar* bar, int staff, int* clef, int* key);

// Aligns the recognised events of every bar column over `parts` parts (the
// bars at one index form a column): events whose time keys lie within 1 of
// each other share a slice; slices stand at least 4 staff spaces apart (the
// first one 2 spaces right of `headerWidth` for column 0's bars), entries
// take their slice's x and keep their offset within it, and a bar grows to
// keep its last slice 5 staff spaces from its end (flag
// kBarAlignmentChanged). `skip` (may be null) is left out unless `all`.
void AlignTypesetTimeSlices(NoteTrack* const* parts, int32_t partCount, const InkBar* skip, bool all,
                            double staffSpace);

// Saves and restores what the temporary score borrows of the score view:
// the stave attributes, the page sequence's page count and current page, the
// renderer's metrics and zoom, the view origin and viewport, and what a
// render rebuilds (hit boxes, row extents and records). Always a pair; the
// saved state is on the heap (null when it cannot be had).
struct SavedScoreView;
SavedScoreView* SaveScoreViewGlobals();
void RestoreScoreViewGlobals(SavedScoreView* saved);
