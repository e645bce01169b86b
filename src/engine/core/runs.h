// runs.h: the vertical black runs of the page and of text-line images.
//
// Stave lines, stems, bar lines and beams all leave vertical black runs in the
// columns of the page. The engine lists every run of every column once per page,
// ordered by column and then by top row; the stave finder, the run-chain stage,
// several detectors and the application's stave locator read the list (binary
// searches rely on the order). Text-line images get a list of their own.
#pragma once

#include <cstdint>

#include "engine/core/errors.h"
#include "engine/core/pagebitmap.h"

namespace engine {

struct VerticalRun {
    int32_t x;             // column
    int32_t top;           // first black row
    int32_t end;           // first white row below the run
    uint8_t startsOnLine;  // 0 or 1; set by the stave stage that marks runs on stave lines
    uint8_t endsOnLine;
    uint8_t liesOnLine;
};

// The application's cancel poll: 0 once the user has asked to stop.
using RunScanCancel = int32_t (*)(int32_t flag);
// What CountVerticalRuns answers when the poll stopped it (one object, so it
// may be compared by address).
extern const char kRunScanCancelled[];
// Room in the first list: enough for ordinary pages, which are then scanned once.
inline constexpr int32_t kFirstRunListRecords = 262144;

// Builds the page's list unless it exists. null when it exists or was built;
// kRunScanCancelled when `cancel` (polled once per column, may be null) stopped
// the scan, leaving no list and the count -1; "Xheapmem" when the list cannot be
// allocated. A run that reaches the bottom row is not listed.
EngineErrorToken CountVerticalRuns(RunScanCancel cancel);
// Scans the page into at most `capacity` records (none when records is null) and
// returns the number of runs on the page, which may exceed the capacity; -1 when
// `cancel` stopped it. Fatal without a page.
int32_t ListVerticalRuns(VerticalRun* records, int32_t capacity, RunScanCancel cancel);
// The list (stave stages set its flags in place) and its count.
VerticalRun* VerticalRunList();
int32_t VerticalRunCount();
void ReleaseVerticalRuns();

// One vertical black run of a text-line image, runs reaching the bottom row
// included.
struct ImageRun {
    int32_t x, top, end;  // end: the first row below the run
    int32_t label, cut;   // 0 here; the text reader's
};
// Lists the runs of `image` as the current text-line image's runs, ordered by
// column and then top row, replacing the previous list; returns the count, or
// -1 (and no list) when there is no memory for it.
int32_t ListImageVerticalRuns(const PageBitmap& image);
ImageRun* ImageRunList();
int32_t ImageRunCount();
void ReleaseTextLineImageRuns();

}  // namespace engine
