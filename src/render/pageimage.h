// pageimage.h: a page of the main score engraved off-screen as the score
// view paints it (a measure pass, then the drawing pass over it), for
// reference images and tools/render-score. The caller has loaded the
// program's fonts and built the symbol glyph table. UI thread.
#pragma once

#include "render/pngimage.h"

// The colour table of a classic grey desktop, so that pictures do not depend
// on the system's button colours.
void UseClassicScoreColours();

// The time each pass took, milliseconds.
struct PagePassTimes {
    double measure = 0;
    double draw = 0;
};

// Engraves page `page` (1-based) of the main score at `zoom` on a white
// canvas the size of the page; false when the page does not exist or the
// canvas or the render fails. The page becomes the current one.
bool RenderScorePageImage(int page, double zoom, RgbImage* image, PagePassTimes* times = nullptr);
