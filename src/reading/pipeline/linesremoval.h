// linesremoval.h: erasing the stave lines from the reading copies of a page.
//
// Where a line runs free its pixels are cleared; where a symbol crosses or
// rests on it (a stem, a beam, a notehead) the line is kept, so that the symbol
// stays whole. A free stretch shorter than half a spacing between two
// crossings is kept too: it is more likely part of the symbols around it.
#pragma once

#include <cstdint>

#include "pages/pagedata.h"
#include "reading/pipeline/pageplanes.h"
#include "score/score.h"

// The y offset of line `line` from the stave's top at page x: from the profile
// when one is given, else evenly spaced straight lines.
float StaveLineOffsetAt(const StaveRecord& stave, const StaveLineProfile* profile, int line, int32_t x);

// The stave's line spacing; staves of kind 2 take it from the other staves
// (a usable five-line stave, a stored spacing, any stave of 2 or more lines,
// else resolution / 12). fiveLineHeight is the typical five-line stave height
// below which a five-line stave is not trusted.
double StaveSpacingOf(const StaveRecord* staves, int count, int index, int32_t resolution,
                      int32_t fiveLineHeight);

struct LineRemovalStave {
    const StaveRecord* stave = nullptr;
    const StaveLineProfile* profile = nullptr;  // null: straight lines
    double spacing = 0;
    int32_t lineUnit = 1;  // StaveLineUnit of the stave
};

// Pages read as handwritten music: the method for pages that carry the
// handwritten-music flag (line stretches that begin after a white column are
// collected and erased when they end in a gap or at a thin spot), and the
// stroke-map method with its trimming scan for pages read as handwritten only
// by the setting. Both work on output alone (source gives the vertical runs to
// the first); resolution is that of the page.
void RemoveLinesOfHandwrittenPage(const BitPlane& source, const BitPlane& output,
                                  const LineRemovalStave& stave, int32_t resolution);
// False, erasing nothing, when the page-sized stroke map cannot be allocated.
bool RemoveLinesByStrokeMap(const BitPlane& output, const LineRemovalStave& stave, int32_t resolution);
void TrimLineEnds(const BitPlane& output, const LineRemovalStave& stave);

// The column-run method of printed pages. source is only read; output (same
// size) loses the free line pixels; grey (may be null, same size, 0 black)
// has the erased spans, widened over their lighter fringe, set to white.
void RemovePrintedStaveLines(const BitPlane& source, const BitPlane& output, const GreyPlane* grey,
                             const LineRemovalStave& stave);
