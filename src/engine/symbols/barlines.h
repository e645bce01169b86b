// barlines.h: bar lines (object kind 6).
//
// A bar line is a vertical stroke that fills the stave from its top line to
// its bottom line; in a system it may go on to the stave below. Each stave's
// columns are profiled by the ink in the gaps between its lines: a column full
// of ink in every gap, between a sharp left and right edge, is a candidate.
// Candidates are linked to a partner on the next stave of the system when ink
// joins them, and unlinked ones that continue beyond the stave (stems) or that
// look poor are deleted.
#pragma once

#include <cstdint>

#include "engine/core/outlines.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

inline constexpr int32_t kBarlineObjectKind = 6;
inline constexpr int32_t kBarlineTableStep = 1000;
inline constexpr int32_t kBarlineWorstCost = 2047;      // a candidate costing more is dropped
inline constexpr int32_t kBarlineWorstUnlinked = 1024;  // an unlinked bar line costing more is deleted
inline constexpr int32_t kBarlineOutlineTriangles = 4;

struct BarlineObject {
    int32_t stave;
    int32_t x0;               // first column of the stroke
    int32_t x1;               // the column after it
    int32_t linkedFromAbove;  // 1 when a bar line of the stave above chose it
    int32_t linkedBelow;      // 1 when it has a partner on the next stave
    int32_t partner;          // that partner's index, -1 for none
    int32_t score;            // the detection cost, 0 .. 2047, lower is better
    int32_t deleted;
};
static_assert(sizeof(BarlineObject) == 32, "a bar line is eight words");

// The table, ordered by stave, x0, x1; the association passes read it directly.
extern BarlineObject* Barlines;
extern int32_t BarlineCount;

// The stage, in the order RecognisePage runs it:
//   DetectBarlines; repeat { LinkBarlinesAcrossStaves; MeasureBarlines;
//   DropDeletedBarlines } while MeasureBarlines deleted any;
//   HalveLinkedBarlineScores; RegisterBarlinePoints.
void DetectBarlines();
void LinkBarlinesAcrossStaves();
// Deletes the unlinked bar lines whose stroke goes on beyond the stave (not on
// a system's first stave) or that cost more than kBarlineWorstUnlinked; 1 when
// it deleted any.
int32_t MeasureBarlines();
// Drops the deleted entries and sorts the rest by stave, x0, x1; partners keep
// pointing at the same bar lines.
void DropDeletedBarlines();
void HalveLinkedBarlineScores();
// Point kinds 8 and 9 at GetBarlineTop and GetBarlineBottom.
void RegisterBarlinePoints();

// Accessors, fatal for an index outside the table. Points are (row, column) on
// the stave's top or bottom line at the bar line's middle column.
StavePoint GetBarlineTop(int32_t index);
StavePoint GetBarlineBottom(int32_t index);
int32_t GetBarlineWidth(int32_t index);  // x1024
int32_t IsBarlineConnected(int32_t index);
int32_t GetBarlineScore(int32_t index);
// The rectangle around the stroke as two triangles, and with a partner below
// two more for the band down to it; answers how many it wrote into `out`
// (room for kBarlineOutlineTriangles).
int32_t GetBarlineOutline(int32_t index, OutlineTriangle* out);

// Frees the table. Idempotent.
void ReleaseBarlineObjects();

}  // namespace engine
