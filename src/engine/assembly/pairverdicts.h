// pairverdicts.h: whether two nearby objects belong together, and how well.
//
// The association builders find candidate partners through the point index and
// ask an evaluator here for a verdict: the relation code on each direction of
// the graph link (0 on the first: no link) and the pairing cost in 1/1024,
// smaller better. Evaluators only read the objects, the symbol list, the stave
// model and the page; they change nothing. Points are (y, x) page pixels.
//
// Relation codes: 4 and 6 (the stroke touches a head's left or right side, or
// meets a beam's left or right end), 9, 10, 11 (seen from the stroke: the head
// at its top end, at its bottom end, elsewhere), 1, 3, 11 (a beam, flag or mark
// at the stroke's top end, bottom end, elsewhere), 7 and 8 (the ledger nearer
// to the stave and the farther one), 11 both ways for symbol pairs.
#pragma once

#include <cstdint>

#include "engine/core/symbollist.h"

namespace engine {

struct PairVerdict {
    int32_t relationAB;  // source to partner; 0: no link
    int32_t relationBA;  // partner to source
    int32_t weight;      // 1/1024, smaller is better
};
inline constexpr PairVerdict kNoLinkVerdict = {0, 0, 1024};
inline constexpr PairVerdict kConflictVerdict = {-1, -1, -1};

// The form the association pass driver calls: (out, source index, partner index).
using PairEvaluator = void (*)(PairVerdict* out, int32_t source, int32_t partner);

// A stem stroke's two ends: the top (smaller row) and the bottom.
struct StrokeEnds {
    PixelPoint top, bottom;
};
StrokeEnds StemStrokeEnds(int32_t stroke);  // fatal for a bad index

// The cost of offsets a and b inside a window of radii ra and rb: 10 .. 1024,
// 125 at the centre of a window one dominant space wide each way, 1025 outside.
// Fatal for a radius below 1 or without a dominant space.
int32_t PairCost(int32_t a, int32_t ra, int32_t b, int32_t rb);
// How badly the straight line A..B joins two objects, 0 .. 2: its length
// (horizontal offsets weighted by k) and the white gaps along it.
double SegmentFitCost(int32_t k, PixelPoint a, PixelPoint b);
// The stroke's point at row y, clamped to its ends; a stroke with both ends on
// one row is its top end.
PixelPoint StrokePointAtY(int32_t y, const StrokeEnds& stroke);
// As StrokePointAtY, an end returned on white moved along its column onto
// the ink within 40 % of a space.
PixelPoint StrokeInkPointAtY(int32_t y, const StrokeEnds& stroke);
// 100 + round(924 x cost) of joining the point to the stroke. Unless
// leftEnd, the point's x is pulled onto the stroke when the stroke lies on
// the open side (right of it, or left with rightEnd). A poor fit in the gap
// between two staves of one system costs the most.
int32_t SegmentFitScore(bool leftEnd, bool rightEnd, PixelPoint point, const StrokeEnds& stroke);
// As SegmentFitScore against the inked stroke, the x pulled rightwards
// (leftwards with `fromRight`).
int32_t InkFitScore(bool fromRight, PixelPoint point, const StrokeEnds& stroke);
// 1 when y is within a space (of the stave) of the top end, 3 of the bottom
// end, 11 elsewhere.
int32_t StrokeEndCode(int32_t topY, int32_t bottomY, int32_t y, int32_t stave);

// Symbol pairs (symbol indices of the list; partners of other kinds by their
// own index).
PairVerdict KeySignatureClefVerdict(int32_t keySignature, int32_t clef);
PairVerdict RepeatDotBarlineVerdict(int32_t dot, int32_t barline);
PairVerdict RepeatDotPairVerdict(int32_t dot, int32_t earlierDot);
PairVerdict DotRestVerdict(int32_t dot, int32_t rest);
PairVerdict DotNoteheadVerdict(int32_t dot, int32_t notehead);
PairVerdict AccidentalNoteheadVerdict(int32_t accidental, int32_t notehead);
// Fatal for a type outside 100..110 and 120..122.
PairVerdict MarkNoteheadVerdict(int32_t mark, int32_t notehead);
PairVerdict MarkStrokeVerdict(int32_t mark, int32_t stroke);
PairVerdict FlagStrokeVerdict(int32_t flag, int32_t stroke);

// Object pairs in the driver's form.
void LedgerNoteheadVerdict(PairVerdict* out, int32_t ledger, int32_t notehead);
void LedgerLedgerVerdict(PairVerdict* out, int32_t ledger, int32_t other);
void NoteheadStrokeEvaluator(PairVerdict* out, int32_t notehead, int32_t stroke);
void BeamStrokeEvaluator(PairVerdict* out, int32_t beam, int32_t stroke);
// The same two against a stroke that is not (yet) an object: the stem stage
// asks them while it builds its strokes.
PairVerdict NoteheadStrokeVerdict(int32_t notehead, const StrokeEnds& stroke);
PairVerdict BeamStrokeVerdict(int32_t beam, const StrokeEnds& stroke);

}  // namespace engine
