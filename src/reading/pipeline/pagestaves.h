// pagestaves.h: the staves of a page from the recognition engine, turned into
// the reading side's stave records and line profiles, grouped into systems
// from the page image; the narrow-stave test and the spacing of pages whose
// staves have at most three lines.
//
// Portable: the engine does the search; progress and cancel come through the
// engine's hooks and the progress function given. The program's part
// (page record warnings, messages, the progress window) is in stavelocate.h.
#pragma once

#include <cstdint>
#include <string>

#include "pages/pagedata.h"
#include "reading/pipeline/pageplanes.h"
#include "score/score.h"

// StaveRecord::kind from the line count: 4 or 6 lines tablature, 1 to 3
// spacing from the other staves, otherwise normal.
int16_t StaveKindForLines(int lineCount);

// What the engine's search gave.
enum StaveSearchResult { kStaveSearchFound = 0, kStaveSearchCancelled = 1, kStaveSearchFailed = 9999 };
// The engine's search did not get to run: the page is blank, the engine could
// not start, or the page could not be handed over.
const int kStaveSearchBlankPage = -1;
const int kStaveSearchNoEngine = -2;

struct StaveSearchPage {
    BitPlane image;
    int32_t resolution = 300;
    bool pageHandwritten = false;     // the page carries the handwritten-music flag (thickened)
    bool readingHandwritten = false;  // only five-line staves are searched
    void (*progress)(int32_t percent) = nullptr;
};

// Starts the engine, searches the staves, converts them (at most capacity
// records, each with its profile), releases the engine and groups the staves
// into systems. *count is 0 unless the search found staves. Result: a
// StaveSearchResult, or kStaveSearch... for a search that did not run. An
// engine failure (fatal inside it) reads as kStaveSearchFailed.
int SearchPageStaves(const StaveSearchPage& page, StaveRecord* staves, int capacity,
                     StaveLineProfile* profiles, int* count);

// The engine's stave model (still loaded) as records: staves found as two
// pieces side by side become one record with its gap. Stops at capacity.
int ConvertEngineStaves(StaveRecord* staves, int capacity, StaveLineProfile* profiles);

// Replaces the engine's systems by those the page shows: a stave whose gap to
// the one above is inked (a brace, bracket or bar line) on at least 90 % of its
// rows joins that stave's system, and the ends of a system's staves are
// aligned (a moved stave loses its profile's valid mark).
void GroupStavesIntoSystems(const BitPlane& page, int32_t resolution, StaveRecord* staves, int count,
                            StaveLineProfile* profiles);

// A stave is narrow when it has at least 4 lines and a height of 1 to 19 pixels.
const int kNarrowStaveHeight = 20;
bool IsNarrowStave(int lineCount, int height);

// The resolution to advise for staves whose smallest height is smallest at a
// page resolution of dpi: in hundreds, above dpi, at most 400.
int AdvisedResolution(int dpi, int smallest);

// The list of 1-based indexes, ranges joined by rangeMark and neighbours by
// separator: 1, 2, 3, 5 gives "1-3, 5".
std::wstring FormatStaveList(const int* indexes, int count, const wchar_t* rangeMark,
                             const wchar_t* separator);

// After recognition, on a page whose staves all have at most 3 lines: the
// first one-line stave gets the resolution / 12 as its spacing, then the mean
// notehead height of the result plus half a line thickness.
void EstimateSingleLineSpacingAt(StaveRecord* staves, int count, int32_t resolution);
