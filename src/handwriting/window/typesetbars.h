// typesetbars.h: the recognised bars of every visible part engraved under the
// ink, each bar on its own staves. One run of a part's bars with as many
// staves each at a time becomes a temporary score
// (handwriting/documents/typesetstaves.h) that the score renderer engraves
// at the ink's scale; the highlighted instrument (the current part,
// or its whole instrument while the part-edit buttons show and it fits the
// view) is engraved last, over the others. With two or more parts engraved a
// system line joins them at the left.
#pragma once

#include <windows.h>

#include <cstdint>

// The view rectangle in area pixels: left = -scroll x, top = the scroll y
// (less the panel in the panel-at-top placement), bottom = top + visible height.
void PaintTypesetBars(const RECT& view);
