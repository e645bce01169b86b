// layoutwrite.h: writing the systems the break search chose into a new page of
// the score. The page is built as page reading builds a scanned one (stave
// records, note, symbol and slur records, texts), system by system, and each
// system goes through the stave-group assembly into the page streams, which
// are then appended to the score as its last page. The driver's layout state
// advances here and only here.
#pragma once

#include <cstdint>
#include <vector>

#include "building/layoutbreaks.h"
#include "building/trackconvert.h"

// The steps of a page that belong to page reading, the assembly and the page
// store. Unset entries do nothing: without the assembly the page streams stay
// empty and the page holds only its page ends.
struct LayoutWriteHooks {
    // Page reading: pairs each rest symbol of the system (staves firstStave
    // to endStave - 1) with the objects it overlaps.
    void (*pairRests)(LayoutPageWork& work, int firstStave, int endStave) = nullptr;
    // Stave-group assembly: turns the system's records into page stream
    // tokens (PageStaffStreams); false when a stream could not grow (the user
    // has been told).
    bool (*assembleStaveGroup)(LayoutPageWork& work, int firstStave, int endStave) = nullptr;
    // Writes the page's title texts into the first staff stream of the page.
    void (*writePageTexts)(LayoutPageWork& work) = nullptr;
    // The rhythm pass over the page streams.
    void (*correctRhythms)() = nullptr;
    // The page just appended (1-based) enters the score's page list; the
    // page's index entries and its stave records become the score's, and its
    // working data are saved.
    void (*pageAppended)(int page, const StaveRecord* staves, int staveCount) = nullptr;
    // Views: the point of the page image the image strip centres on goes back
    // to the page's corner (a laid-out page has no image). Not one of the
    // real steps above: the shell sets it.
    void (*clearStripFocus)() = nullptr;
};
// The real steps, which the layout uses unless told otherwise.
LayoutWriteHooks LayoutWriteStages();
void SetLayoutWriteHooks(const LayoutWriteHooks& hooks);

// Records the systems of the layout could not write in full (a table of the
// first system of a page was full); the driver resets it and tells the user.
extern int32_t LayoutRecordsLost;
// Systems written since the driver last reset it.
extern int32_t LayoutSystemsWritten;
// Set when a page could not be written (no memory, a stream that could not
// grow, the page streams held by a read): the driver ends that try.
extern bool LayoutPageFailed;

// Gap between the staves and systems of a page spreading `freeHeight` pixels:
// the system gap is three of them, the staff gap at most 1.25 staff heights.
struct LayoutPageGaps {
    int16_t gap, systemGap, staffGap;
};
LayoutPageGaps ComputeLayoutPageGaps(int freeHeight, int systems, int totalStaves);

// The margins of the page: 14.5 mm at the sides, 18.5 mm top and 13.0 mm
// bottom, or more on the first page when the old score's content began lower
// or ended higher on its page (scaled to the new page height).
void SetLayoutPageMargins(int pageIndex, const PreviousPageLayout* previous);

// Writes one system: stave records for its shown staves from y on, the
// writing pass, then the assembly. When `deferIfFull` is given and the pass
// met a full page table, the state goes back to it, nothing of the system is
// kept and *deferred is set: the system starts the next page.
bool WriteLayoutSystem(LayoutState& state, LayoutPageWork& work, int systemNumber, int& staveIndex, int& y,
                       int staffGap, const LayoutRows& rows, const LayoutHandwritingContext* handwriting,
                       int pageIndex, double lineWidth, double spacing, const LayoutState* deferIfFull,
                       bool* deferred);

// The old score's page texts (titles, composer, ...) placed on the new first
// page as short texts (fewer than 16 characters) or texts, scaled to the new
// page; texts are cut at 4095 characters.
void PlaceTitleTexts(LayoutPageWork& work, const PreviousPageLayout& previous);

// Writes the chosen systems as a new last page of the score. Returns true when
// the last system placed every note. Nothing is counted as a page unless its
// streams could be appended.
bool WriteLayoutPage(LayoutState& state, const std::vector<LayoutSystemOutput>& systems, int freeHeight,
                     const PreviousPageLayout* previous, const LayoutHandwritingContext* handwriting,
                     int pageIndex, double lineWidth);

// One page of the layout: the break search on a copy of the state, then the
// writing pass on the state. True when every note has been placed.
bool LayOutNextPage(LayoutState& state, int pageIndex, const PreviousPageLayout* previous,
                    const LayoutHandwritingContext* handwriting);
