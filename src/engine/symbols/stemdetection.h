// stemdetection.h: finding the page's stem strokes (object kind 1).
//
// Stems are built bottom-up from short horizontal black runs: runs of one
// extent on consecutive rows form pieces, pieces continuing each other
// downwards form segments, segments on one line with small gaps form strokes.
// Each stroke is scored against the pixel profile of a thin vertical line,
// its ends are followed along the ink, and a free end is moved onto a beam
// when a notehead sits at the other end.
#pragma once

#include <cstdint>

namespace engine {

// The stage. After it: StemStrokes holds the accepted strokes, each with its
// top end under point kind 6 and its bottom end under 7 in the point index.
// Runs after the beams and noteheads (it reads both); a page without staves
// gets no strokes.
void DetectStemStrokes();

// The page's lean at a column: negative left of the middle of the reference
// stave's extent and positive at or right of it when the staves widen down the
// page, the opposite when they narrow, 0 when they do neither. Only its sign
// means anything.
int32_t StemLeanAt(int32_t column);

// Frees the stage's work blocks after an unwound stage; idempotent. The
// strokes themselves go with ReleaseStemStrokes.
void ReleaseStemStrokeWork();

}  // namespace engine
