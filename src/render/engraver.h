// engraver.h: engraving one score page from its staff streams. The rows and
// their places are stored in the streams (the row-start text token and the
// row-end byte 0x80); the engraver walks every staff of the page row by row,
// draws each token, and rebuilds the hit-box list and the row tables that the
// views and editing read. The same walk serves painting (a measure pass and a
// drawing pass), printing and layout without drawing (LayoutOnlyMode). UI
// thread, under GdiMutex; not re-entrant.
#pragma once

#include <windows.h>

#include <cstdint>

#include "render/hitboxes.h"
#include "render/staffrows.h"
#include "score/score.h"

// The score window's metrics that the engraver reads; the score window's
// layout computes them (ComputeScoreWindowMetrics stands in until it does).
struct ScoreWindowMetricsRecord {
    double scoreUnitScale = 0.3;  // s: score units per tenth of a millimetre (24 / stave height)
    double imageScaleX = 100;     // score units per 100 page-image pixels
    double imageScaleY = 100;
    int32_t pageWidthPixels = 0;  // the page's width at the score zoom, pixels
    int32_t pageHeightPixels = 0;
};
extern ScoreWindowMetricsRecord ScoreWindowMetrics;
// s from the main score's stave height (80 tenths when unknown), the page
// size at `zoom` from ScorePageWidth254 and ScorePageHeight254.
void ComputeScoreWindowMetrics(double zoom);

// The staff row editing works in (-1: none) and "every row": tokens of other
// rows are drawn in the shading colour. Editing sets it.
extern int32_t CurrentRow;

const int kMaxStaffRowRecords = kMaxStaffRows;

// The row records of the last render, by record number k: the row's left x,
// staff, middle y and system. RowRecordCount is the count in use.
struct RowRecordTable {
    int32_t x[kMaxStaffRowRecords];
    int32_t staff[kMaxStaffRowRecords];
    int32_t middle[kMaxStaffRowRecords];
    int32_t system[kMaxStaffRowRecords];
};
extern RowRecordTable RowRecords;
extern int32_t RowRecordCount;

// The rows of the last render (staff and system of each), as the same-part
// tests read them; set before the walk draws anything.
extern StaffRowTable EngravedRows;

// The page-wide extremes of the staff rows: smallest top-line y, largest y of
// a bottom line, smallest left x, largest right x. The caller sets them to
// kUnsetPageExtent before a render.
const int32_t kUnsetPageExtent = -16777216;
struct PageExtent {
    int32_t top = kUnsetPageExtent, bottom = kUnsetPageExtent;
    int32_t left = kUnsetPageExtent, right = kUnsetPageExtent;
};
extern PageExtent EngravedPageExtent;

// Where the row's right end lies (score units from its left x) while a row of a
// score with an entry table is engraved.
extern int32_t RowRightEnd;

struct EngraveOptions {
    int x0 = 0, y0 = 0;     // the corner of boxes written later (fingering, hairpin texts)
    bool printing = false;  // no screen-only aids
    // Screen-only time signatures (a pick-up's bar length, an inferred metre)
    // drawn grey on screen; off, they keep only their slot, as when printing.
    bool screenOnlyTimes = true;
    bool* passAgain = nullptr;        // out: a text token was corrected, render again
    bool* rowsChanged = nullptr;      // out: a row record was added or changed
    int* rowRecordCount = nullptr;    // in and out: the next row record; the caller starts at 0
    StaffRowList* rowList = nullptr;  // rows that continue a part, for the labels
    bool* measureOnly = nullptr;      // draw only staff lines, bar numbers and page texts
    bool* backgroundDone = nullptr;   // staff lines, bar lines and numbers are already drawn
    COLORREF backgroundColour = RGB(255, 255, 255);
    bool allRowsCurrent = false;  // every row drawn as the current one
    bool overlay = false;         // the handwriting overlay draws
    bool performanceMode = false;
    int clef = 1;         // clef type in force before the page
    int initialKey = 0;   // signed count of sharps (+) or flats (-) before the page
    int entryMarks = -2;  // -2: ignore the entry marks
};

// The flags a render reads and writes, held by the caller: `Options()` points
// the options at them, so they must outlive the render.
struct EngraveRunState {
    bool passAgain = false, rowsChanged = false, measureOnly = false, backgroundDone = false;
    int rowRecordCount = 0;

    EngraveOptions Options() {
        EngraveOptions o;
        o.passAgain = &passAgain;
        o.rowsChanged = &rowsChanged;
        o.rowRecordCount = &rowRecordCount;
        o.measureOnly = &measureOnly;
        o.backgroundDone = &backgroundDone;
        return o;
    }
};

// Engraves the current page of `score` (the main or the reading score, whose
// streams are ScoreStreams or PageStaffStreams). False when the walk's working
// buffers cannot be had; nothing is drawn then.
bool RenderScorePage(const EngraveOptions& options, ScoreRecord* score);

// Tests make the working buffers' allocation fail; null restores malloc.
void SetEngraverAllocatorForTesting(void* (*allocate)(size_t));

// The stream table behind a score record.
ScoreStreamTable& StreamsOfScore(const ScoreRecord& score);
// A score record of a painter's own (a temporary score) with its streams;
// null forgets it. Only one is known at a time.
void SetTemporaryScoreStreams(const ScoreRecord* score, ScoreStreamTable* streams);

// A layout-only render of the main score's current page in the score view's
// manner: the hit boxes and row tables describe it afterwards. Then the
// follow-up runs (editing installs the page's realignment; none when unset).
void RelayoutScoreView();
void SetRelayoutFollowUp(void (*followUp)());

// What the engraver offers the rest of the program: the MIDI writer's lookup
// of where a token is drawn, and forgetting the drawn objects after a score
// file was read. The shell calls it once at start-up, after the page store
// has connected itself to the score file.
void ConnectEngraverServices();
