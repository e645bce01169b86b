// stavegeometry.h: the y of a stave line at an x of the page image, the copy
// of the score page's staves into the page view, and the isotropic mapping
// the off-screen painters set on their drawing contexts. UI thread.
#pragma once

#include <windows.h>

#include "pages/pagedata.h"

// Image y of line `line` (0 = top) of stave `stave` of `layout` at image x.
// Lines are evenly spaced over the stave's L - 1 gaps (a one-line stave
// gives its top y) while no page is shown or read, while a score is laid out
// from tracks and while the score is handwritten; otherwise the stave's line
// profile gives them, computed first when it is not valid (even spacing when
// it cannot be). x outside the stave reads the profile's end samples.
int StaveLineY(const PageLayout& layout, int stave, int line, int x);

// The page view takes the score page's staves. With clearOffset the score
// page's offset against its image becomes (0, 0); otherwise the copies are
// shifted by it (left, right and curve x by dx; top, bottom and curve y by
// dy: the fields the realignment moves).
void CopyStavesToPageView(bool clearOffset);

// MM_ISOTROPIC with the given extents; the previous mode is kept for
// RestoreMapMode (one level).
void SetIsotropicMapping(HDC dc, SIZE window, SIZE viewport);
void RestoreMapMode(HDC dc);
// window = the rectangle's size; viewport = window x MaxDrawScale (truncated).
void ComputeDrawExtents(SIZE* viewport, SIZE* window, const RECT& rect);
