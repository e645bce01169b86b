// layoutbreaks.h: which bars go on which system and how many systems go on a
// page. A page is laid out several times with slightly narrower measuring
// widths; every system's spacing is then searched so that it fills the whole
// line with exactly the notes the measuring pass chose, and the candidate page
// whose systems are most evenly spaced wins. All of it runs on copies of the
// layout state: only the writing pass advances the driver's state.
#pragma once

#include <vector>

#include "building/layoutsystem.h"

// One system's spacing factor and the width (layout units) left free at the
// end of its line; above 0.5 the system fits badly.
struct SystemFit {
    double spacing;
    double unfilled;
};

// What the writing pass needs to lay a chosen system out once more.
struct LayoutSystemOutput {
    SystemFit fit;
    uint8_t staffEmpty[kMaxTracks][kMaxTrackStaves];
    double barStartX[kMaxLayoutBars];
    LayoutRows rows;
};

// The page writer's limit: staff slots 1 to 64 of a page, one stave record a
// shown staff. The search admits no system the writer could not take.
const int kPageStaffSlots = 64;

// Millimetres as page pixels at the layout resolution (single precision,
// truncated after adding a half).
int16_t LayoutPagePixels(double millimetres);

// Line width in layout units (eighths of the staff height) between the margins.
double LayoutLineWidth();

// The measuring-width reductions (mm) the candidates of a page try: steps of
// 10 mm up to a quarter of the page width, 20 at most.
std::vector<double> CandidateReductions(int32_t pageWidth);

// 0 when the four cursor tables agree over the tracks in use, -1 when b has
// gone further than a on some staff voice, 1 when they differ otherwise.
int CompareLayoutCursors(const LayoutState& a, const LayoutState& b);

// Searches the spacing of the system starting at the state's cursors; the
// state ends after the system as its chosen spacing lays it out. Returns the
// measuring pass's every-note-placed result.
bool FitSystemSpacing(LayoutState& state, double& spacing, LayoutRows& rows, double& unfilled,
                      const LayoutHandwritingContext* handwriting, int pageIndex, double lineWidth,
                      double reduction);

// Fills one candidate page with systems measured `reduction` mm narrower.
// Systems that do not fit vertically, or whose staves would pass the page's
// staff slots, are not taken. freeHeight: pixels left below the last system.
bool FillPageWithSystems(LayoutState& state, std::vector<LayoutSystemOutput>& systems, int16_t& freeHeight,
                         const LayoutHandwritingContext* handwriting, int pageIndex, double lineWidth,
                         double reduction);

// Chooses the page's systems among the candidates; the state becomes the
// chosen candidate's end state. Returns the free height to spread over the
// page, 0 when the page is the last one or nothing was chosen (systems empty).
int16_t ChoosePageLayout(LayoutState& state, std::vector<LayoutSystemOutput>& systems, bool& everyNotePlaced,
                         int pageIndex, const LayoutHandwritingContext* handwriting, double lineWidth);
