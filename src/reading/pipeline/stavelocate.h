// stavelocate.h: locating a page's staves for the page-reading thread and for
// the page view's "Locate Staves", the warnings they leave on the page record,
// the narrow-stave message, and stave-line removal on the reading copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reading/pipeline/pageplanes.h"
#include "score/score.h"

const int kReadingStaveCapacity = 65;  // the reading thread's stave table

// Page-record warning kinds raised here (bits 8 to 11 with kPageWarningDeferred).
const int kWarningNoStaves = 0;
const int kWarningStavesUnsure = 1;
const int kWarningNarrowStaves = 5;

// What stave location needs of later subsystems; unset entries do nothing or
// read false.
struct StaveLocationHooks {
    bool (*showBadStavesWarning)() = nullptr;  // "Show BadStavesWarning dialog"
    bool (*readingHandwritten)() = nullptr;    // the page is read as handwritten music
    bool (*pageHandwrittenMusic)() = nullptr;  // ... and carries the handwritten-music flag
    int (*readingPageIndex)() = nullptr;       // the stored page being read; -1 none
    void (*startReadingProgress)() = nullptr;  // scale 100, value 0, page list repainted
    void (*reportReadingProgress)(int32_t percent) = nullptr;
    void (*showPageReadingWarning)(int page) = nullptr;
    bool (*acquiringPages)() = nullptr;  // pages come from the scanner's acquisition
};
void SetStaveLocationHooks(const StaveLocationHooks& hooks);
const StaveLocationHooks& GetStaveLocationHooks();

// Finds the staves of the 1-bit page (rows padded to 32 bits, rowWordsMinus1 =
// words per row - 1) with the engine and writes them with their profiles into
// staves (at most capacity, and never more than the score record's layout
// holds) and the layout of `record`. ReadingScore means the reading thread;
// any other record the page view on the UI thread (progress window, wait
// cursor, warning shown at once). True when the search succeeded, even with no
// stave; false (count 0) for a blank page, an engine that would not start, a
// cancel or a failed search. The page being read gets the no-staves warning
// when it has no stave: found none, blank, or its search failed.
bool LocatePageStaves(const uint8_t* rows, int32_t rowWordsMinus1, int32_t width, int32_t height,
                      StaveRecord* staves, int* count, ScoreRecord& record,
                      int capacity = kReadingStaveCapacity);

// False when a stave of 4 or more lines is narrow. With staves null the stored
// staves of the main score's page are tested. With text, the message for the
// user is written there (at most capacity characters with the terminator).
bool CheckStaveSizes(wchar_t* text, size_t capacity, const StaveRecord* staves, int count);

// After recognition: the spacing of the first one-line stave on a page of
// staves with at most 3 lines, from the noteheads found.
void EstimateSingleLineSpacing(StaveRecord* staves, int count);

// Erases the lines of stave `index` from output (and the grey copy, when given)
// using the unchanged source; writes ReadingScore's image height to *height.
// Printed pages go column by column; pages read as handwritten music take the
// handwritten-page method (page flag set) or the stroke map and its trimming
// (setting only), which leave the grey copy alone.
int RemoveStaveLines(const uint8_t* source, uint8_t* output, uint8_t* grey, int32_t rowWordsMinus1,
                     int32_t greyWordsMinus1, int32_t width, int32_t height, const StaveRecord* staves,
                     int count, int index, int32_t* heightOut);
