// relationscoring.cpp: object probabilities (see relationscoring.h).
#include "engine/assembly/relationscoring.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/assembly/graph.h"
#include "engine/assembly/objectpoints.h"
#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/symbollist.h"
#include "engine/core/units.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"
#include "engine/text/textlines.h"

namespace engine {

// Exponents of the score weights: a heavier object's probability falls faster
// as its score passes the borderline.
static const double kStemWeightExponent = 2.5, kHeadWeightExponent = 4.5, kLedgerWeightExponent = 2.5;
// ObjectScoreWeight raises e to these, so a joined bar line weighs about 148 and a plain one about
// 12.
static const double kJoinedBarWeightExponent = 5.0, kBarWeightExponent = 2.5;
static const double kLengthWeightFactor = 3.0;  // beams and curves: 3 x (length / space)^(1/4)
// Beyond this length a beam may have its two strokes on opposite sides and still gain from them.
static const int32_t kLongBeamPct = 240;
static const int32_t kClefOffsetPct = 100;     // a clef stands a space right of the stave start
static const int32_t kClefTolerancePct = 500;  // ... and loses its bonus five spaces away from there
// Squared, this leaves a factor of 0.04 for a clef exactly in its place.
static const double kClefBaseFactor = 0.2;
static const int32_t kKeyLookBackPct = 1000;  // a head this far before a key signature doubts it

// At least 1, because the size and length scales divide by it.
static int32_t SpacePixels() { return std::max(1, SpacePercentToPixels(100, DominantSpace)); }

// An index outside the list is fatal here, so callers can use the record without a test of their
// own.
static const SymbolListRecord& SymbolRecord(int32_t index) {
    if (index < 0 || index >= SymbolList.count) RaiseEngineFatal("a symbol outside the list");
    return SymbolList.records[index];
}

// Whatever is not a text item is read as a lyric item, so callers must have settled the kind
// first.
static LineItemBox ItemBox(int32_t kind, int32_t index) {
    LineItemBox box;
    if (kind == kTextItemKind)
        GetTextLineItem(index, &box);
    else
        GetLyricLineItem(index, &box);
    return box;
}

bool IsNoteheadKind(int32_t kind, int32_t) { return kind == kNoteheadObjectKind; }
bool IsBarlineKind(int32_t kind, int32_t) { return kind == kBarlineObjectKind; }
bool IsType140(int32_t kind, int32_t) { return kind == 140; }
bool IsClefType(int32_t kind, int32_t) { return kind >= 80 && kind <= 82; }
bool IsStemSideSupport(int32_t kind, int32_t) { return kind == kThickStrokeKind || IsFlagCode(kind); }
// A partner test receives only kind and index, so the node has to be looked up again before its
// edges can be examined.
bool IsExtendedStemPartner(int32_t kind, int32_t index) {
    return kind == kStemStrokeKind && StemExtendsBeyondNoteheads(GraphFindNode(kind, index));
}

// Grows with the fourth root of the area in square spaces: a box of one square space gives 4, one
// of four by four spaces gives 8.
double BoxSizeScore(int32_t width, int32_t height) {
    const double space = SpacePixels();
    return 4.0 * std::pow((width / space) * (height / space), 0.25);
}

// A length scale that never takes the root of a negative number.
static double LengthExponent(int64_t length) {
    // A beam 16 spaces long gives 3 x 2 = 6; a length of zero or less gives 0.
    return kLengthWeightFactor * std::pow(double(std::max<int64_t>(0, length)) / SpacePixels(), 0.25);
}

// Answers e to the exponent chosen by kind. An exponent of 0, as for a beam of no length, makes
// the weight 1, and ScoreToProbability then answers 0.5 whatever the score.
double ObjectScoreWeight(int32_t kind, int32_t index) {
    double v = 0;
    switch (kind) {
    case kStemStrokeKind: v = kStemWeightExponent; break;
    case kNoteheadObjectKind: v = kHeadWeightExponent; break;
    case kThickStrokeKind: {
        const ThickStrokeObject& b = ThickStrokeAt(index);
        v = LengthExponent(int64_t(b.x1) - b.x0);
        break;
    }
    case kCurveObjectKind:
        v = LengthExponent(std::llabs(int64_t(GetCurveStart(index).column) - GetCurveEnd(index).column));
        break;
    case kBarlineObjectKind:
        v = IsBarlineConnected(index) ? kJoinedBarWeightExponent : kBarWeightExponent;
        break;
    case kLedgerObjectKind: v = kLedgerWeightExponent; break;
    case kTextItemKind:
    case kLyricItemKind: {
        const LineItemBox b = ItemBox(kind, index);
        v = BoxSizeScore(b.right - b.left, b.bottom - b.top);
        break;
    }
    default: {
        if (!IsSymbolKind(kind)) RaiseEngineFatal("a score weight of an unknown kind");
        const SymbolBox& b = SymbolRecord(index).box;
        v = BoxSizeScore(b.x1 - b.x0, b.y1 - b.y0);
    }
    }
    return std::exp(v);
}

// Lower is better on this scale, with 1024 as the borderline that ScoreToProbability maps to one
// half.
int32_t ObjectScore(int32_t kind, int32_t index) {
    switch (kind) {
    case kStemStrokeKind: return GetStemStrokeScore(index);
    case kNoteheadObjectKind: return GetNoteheadScore(index);
    case kThickStrokeKind: return GetThickStrokeScore(index);
    case kCurveObjectKind: return GetCurveScore(index);
    case kBarlineObjectKind: return GetBarlineScore(index);
    case kLedgerObjectKind: return LedgerLineAt(index).score;
    case kTextItemKind: return GetTextLineItemScore(index);
    case kLyricItemKind: return GetLyricLineItemScore(index);
    default:
        if (!IsSymbolKind(kind)) RaiseEngineFatal("a score of an unknown kind");
        return SymbolRecord(index).value;
    }
}

// At 1024 both terms are equal and the result is 0.5. With a stem's weight of about 12.2, score 0
// gives 0.92 and 2048 gives 0.08; with a head's 90 they are 0.99 and 0.01. So the weight sets how
// sharply the curve turns, not where.
double ScoreToProbability(int32_t score, double weight) {
    return weight / (weight + std::pow(weight, score / 1024.0));
}

double BaseProbability(int32_t kind, int32_t index) {
    return ScoreToProbability(ObjectScore(kind, index), ObjectScoreWeight(kind, index));
}

// Here pp is the partner's probability and q the edge weight over 1024. At q = 1 the result is p
// itself, and above 1 it falls below p. For p = 0.5, pp = 0.8 and q = 0.5 the divisor is 0.75 and
// the result about 0.63.
double SinglePartnerUpdate(double p, double pp, double q) { return p * ((1 - pp) + pp / (q + p - q * p)); }

// Sums four cases: neither partner real, only A, only B, and both, where the two costs multiply.
// With p = 0.5 and two partners of 0.8 at q = 0.5 the result is about 0.75, against 0.63 for one.
// A partner with probability 0 drops out, which leaves SinglePartnerUpdate for the other.
double TwoSupportUpdate(double p, double ppA, double qA, double ppB, double qB) {
    return p * ((1 - ppA) * (1 - ppB) + ppA * (1 - ppB) / (p + (1 - p) * qA) +
                (1 - ppA) * ppB / (p + (1 - p) * qB) + ppA * ppB / (p + (1 - p) * qA * qB));
}

// One supporting edge: the partner's own probability and the edge's cost.
struct Support {
    // With these defaults a support that was not found leaves the probability unchanged in both
    // update formulas.
    double pp = 0;
    int32_t weight = 1024;
};

// Takes the partner's base probability, not ObjectProbability, so two objects that support each
// other do not send the calculation round in a circle.
static Support EdgeSupport(int32_t node, int32_t e) {
    const GraphNode& partner = NodeAt(GraphEdgePartner(node, e));
    return {BaseProbability(partner.kind, partner.index), GraphEdgeWeight(node, e)};
}

// Picks for each test the partner that alone would raise p the most, then combines the two. An
// edge whose partner passes both tests can fill both places.
double UpdateWithTwoSupports(int32_t node, PartnerTest a, PartnerTest b, double p) {
    Support bestA, bestB;
    double lA = p, lB = p;
    for (int32_t e = 0; e < GraphEdgeCount(node); e++) {
        if (GraphEdgeWeight(node, e) <= 0) continue;
        const GraphNode& partner = NodeAt(GraphEdgePartner(node, e));
        const bool inA = a(partner.kind, partner.index), inB = b(partner.kind, partner.index);
        if (!inA && !inB) continue;
        const Support s = EdgeSupport(node, e);
        const double l = SinglePartnerUpdate(p, s.pp, s.weight / 1024.0);
        // The bar starts at p, so a partner that would lower the probability is passed over and
        // the neutral default stays.
        if (inA && l > lA) lA = l, bestA = s;
        if (inB && l > lB) lB = l, bestB = s;
    }
    return TwoSupportUpdate(p, bestA.pp, bestA.weight / 1024.0, bestB.pp, bestB.weight / 1024.0);
}

// The result is never below p: a partner over an edge heavier than 1024 would lower it and so
// loses to the starting value.
double UpdateWithBestSupport(int32_t node, PartnerTest accept, double p) {
    double best = p;
    for (int32_t e = 0; e < GraphEdgeCount(node); e++) {
        if (GraphEdgeWeight(node, e) <= 0) continue;
        const GraphNode& partner = NodeAt(GraphEdgePartner(node, e));
        if (!accept(partner.kind, partner.index)) continue;
        const Support s = EdgeSupport(node, e);
        best = std::max(best, SinglePartnerUpdate(p, s.pp, s.weight / 1024.0));
    }
    return best;
}

static int32_t gSupportKind;  // the kind UpdateWithKindSupport asks for
static bool IsSupportKind(int32_t kind, int32_t) { return kind == gSupportKind; }

// The test takes no extra argument, so the wanted kind travels through gSupportKind, which must be
// set right before the walk. A nested call or a second thread would change the kind under a walk
// in progress.
double UpdateWithKindSupport(int32_t node, int32_t partnerKind, double p) {
    gSupportKind = partnerKind;
    return UpdateWithBestSupport(node, IsSupportKind, p);
}

// False without heads, and false when both stroke ends lie within t rows of the outermost heads.
// With t = 20, a stroke over rows 100 to 180 with its heads at 180 extends, while one with heads
// at both 100 and 180 does not. Edges count here whatever their weight, and the last head's stave
// sets the tolerance.
bool StemExtendsBeyondNoteheads(int32_t node) {
    const GraphNode& n = NodeAt(node);
    if (n.kind != kStemStrokeKind) RaiseEngineFatal("a stem test on another kind");
    int32_t top = INT32_MAX, bottom = INT32_MIN, stave = -1;
    for (int32_t e = 0; e < n.edgeCount; e++) {
        const GraphNode& partner = NodeAt(n.edges[e].partner);
        if (partner.kind != kNoteheadObjectKind) continue;
        const NoteheadObject& h = HeadAt(partner.index);
        top = std::min(top, h.row);
        bottom = std::max(bottom, h.row);
        stave = h.stave;
    }
    if (stave < 0) return false;
    const StemStrokeObject& s = StemStrokeAt(n.index);
    const int32_t t = Sq(stave, 100);
    return !(std::abs(s.startRow - top) < t && std::abs(s.endRow - bottom) < t);
}

// Relations 1 and 9 occupy the top end, 3 and 10 the bottom. The partner's kind and the edge
// weight are not asked, and a node without edges has both ends free.
bool HasFreeStemEnd(int32_t node) {
    const GraphNode& n = NodeAt(node);
    bool top = false, bottom = false;
    for (int32_t e = 0; e < n.edgeCount; e++) {
        const int32_t r = n.edges[e].relation;
        top = top || r == 1 || r == 9;
        bottom = bottom || r == 3 || r == 10;
    }
    return !(top && bottom);
}

// A stroke at one end of a beam that holds it: the stroke's relation back to
// the beam (1: the beam at its top, 3: at its bottom) and its support.
struct EndSupport {
    bool found = false;
    int32_t back = 0;
    Support support;
};

// Strokes raise p in two cases: a beam with its flag clear gains from supports at both ends, a
// flagged one from a single end when no stroke stands at the other. In the remaining cases p comes
// back as it was.
double BeamProbability(int32_t node, int32_t index, double p) {
    const ThickStrokeObject& beam = ThickStrokeAt(index);
    const bool isLong = int64_t(beam.x1) - beam.x0 > Dp(kLongBeamPct);
    const bool flagClear = IsShortThickStroke(index) == 0;
    bool leftStroke = false, rightStroke = false;
    EndSupport left, right;
    for (int32_t e = 0; e < GraphEdgeCount(node); e++) {
        const int32_t partnerNode = GraphEdgePartner(node, e);
        const GraphNode& partner = NodeAt(partnerNode);
        const int32_t r = GraphEdgeRelation(node, e);
        if (partner.kind != kStemStrokeKind || (r != 4 && r != 6)) continue;
        (r == 6 ? rightStroke : leftStroke) = true;
        // The end is already marked as having a stroke, so one that fails this test gives no
        // support but still blocks the one-ended case for flagged beams.
        if (GraphEdgeWeight(node, e) <= 0 || !StemExtendsBeyondNoteheads(partnerNode)) continue;
        // Built apart from the conditional: GCC 12 assigns a braced list holding a
        // call's class result through `(c ? a : b) =` with that call made in one
        // arm only, the other arm copying a stale or uninitialised temporary.
        const EndSupport end{true, GraphBackRelation(node, e), EdgeSupport(node, e)};
        (r == 6 ? right : left) = end;
    }
    if (left.found && right.found && flagClear) {
        // Strokes that meet the beam with the same end agree on its side. If one hangs down and
        // the other rises, only a long beam is believed.
        const bool sameEnd = (left.back == 1 && right.back == 1) || (left.back == 3 && right.back == 3);
        if (!sameEnd && !isLong) return p;
        return TwoSupportUpdate(p, left.support.pp, left.support.weight / 1024.0, right.support.pp,
                                right.support.weight / 1024.0);
    }
    if (!leftStroke && right.found && !flagClear)
        return SinglePartnerUpdate(p, right.support.pp, right.support.weight / 1024.0);
    if (!rightStroke && left.found && !flagClear)
        return SinglePartnerUpdate(p, left.support.pp, left.support.weight / 1024.0);
    return p;
}

// A clef is believed more the nearer it stands to its place at the start of
// the stave.
static double ClefProbability(int32_t index, double p) {
    const SymbolBox& b = SymbolRecord(index).box;
    const PixelPoint c = BoxCentre(b);
    const int32_t stave = NearestStave(c.y, c.x);
    const double d = std::abs(int64_t(b.x0) - Sq(stave, kClefOffsetPct) - StaveFirstX(stave));
    const double f = std::pow(d / Sq(stave, kClefTolerancePct) + kClefBaseFactor, 2);
    // At its place f is 0.04 and lifts p = 0.5 to about 0.96. The gain shrinks with distance and
    // is gone once d reaches 0.8 of the tolerance, where f becomes 1; beyond that p is left alone
    // and not lowered.
    return f < 1 ? p / (p + (1 - p) * f) : p;
}

// The ids of a point kind in the half-open window, freed when it goes.
struct PointQuery {
    int32_t* ids = nullptr;
    int32_t count = 0;
    PointQuery(int32_t pointKind, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        count = PointIndexQuery(pointKind, &ids, x0, y0, x1, y1);
    }
    ~PointQuery() { ArenaFree(&ids); }
    // A copy would hold the same ids and free them a second time.
    PointQuery(const PointQuery&) = delete;
    PointQuery& operator=(const PointQuery&) = delete;
};

// A key signature with a head of its stave shortly before it and no bar line
// between is more likely accidentals of notes.
static double KeySignatureProbability(int32_t node, int32_t index, double p) {
    const double p1 = UpdateWithBestSupport(node, IsClefType, p);
    const SymbolBox& b = SymbolRecord(index).box;
    const PixelPoint c = BoxCentre(b);
    const int32_t stave = NearestStave(c.y, c.x);
    const int32_t t = Dp(kKeyLookBackPct);
    int32_t lastRight = INT32_MIN;
    {
        // The window reaches t rows above and below the signature and can take in neighbouring
        // staves, hence the stave test on each head.
        PointQuery heads(kPointHeadRight, b.x0 - t, b.y0 - t, b.x0, b.y1 + t);
        for (int32_t k = 0; k < heads.count; k++) {
            const NoteheadObject& h = HeadAt(heads.ids[k]);
            if (h.stave == stave) lastRight = std::max(lastRight, h.x1);
        }
    }
    if (lastRight == INT32_MIN) return p1;
    // The search starts at the last head's right edge, because a bar line before that head does
    // not separate it from the signature.
    PointQuery bars(kPointBarlineTop, lastRight, b.y0 - t, b.x0, b.y1 + t);
    if (bars.count > 0) return p1;
    // The same as SinglePartnerUpdate with pp = 0.9 and q = 10, an edge dear enough to count
    // against the object: 0.5 falls to about 0.13, while 1 stays 1.
    return p1 * (0.1 + 0.9 / (10 - 9 * p1));
}

double SymbolProbability(int32_t node, int32_t type, int32_t index, double p) {
    if (type >= 80 && type <= 82) return ClefProbability(index, p);
    if (type >= 90 && type <= 96) return UpdateWithKindSupport(node, kNoteheadObjectKind, p);
    if (IsMarkCode(type))
        return std::max(UpdateWithKindSupport(node, kNoteheadObjectKind, p),
                        UpdateWithKindSupport(node, kStemStrokeKind, p));
    if (type == 140) return UpdateWithTwoSupports(node, IsBarlineKind, IsType140, p);
    if (type == 150) return UpdateWithKindSupport(node, kNoteheadObjectKind, p);
    if (IsKeySignatureCode(type)) return KeySignatureProbability(node, index, p);
    return p;
}

// Starts from the object's own score and lets the graph adjust it. The partners' edges are read as
// they stand, so the answer can change after nodes are removed.
double ObjectProbability(int32_t node) {
    const GraphNode& n = NodeAt(node);
    const int32_t kind = n.kind, index = n.index;
    const double p0 = BaseProbability(kind, index);
    double p = p0;
    switch (kind) {
    case kStemStrokeKind:
        // A stroke that only spans its heads keeps its base probability, however good its partners
        // are.
        if (StemExtendsBeyondNoteheads(node))
            p = UpdateWithTwoSupports(node, IsNoteheadKind, IsStemSideSupport, p0);
        break;
    case kNoteheadObjectKind: p = UpdateWithBestSupport(node, IsExtendedStemPartner, p0); break;
    case kThickStrokeKind: p = BeamProbability(node, index, p0); break;
    case kCurveObjectKind:
    // Curves, bar lines and ledgers rest on their own score alone.
    case kBarlineObjectKind:
    case kLedgerObjectKind: break;
    case kTextItemKind:
    case kLyricItemKind: {
        const int32_t line = LineOfItemIndex(index);
        const int32_t items =
            kind == kTextItemKind ? GetTextLineItemCount(line) : GetLyricLineItemCount(line);
        // The root spreads the value over the line, so that the items' shares multiply back to it:
        // 0.0625 over four items gives 0.5 each. An item count of 0 is taken as 1 to avoid a
        // division by zero.
        p = std::pow(p0, 1.0 / std::max(1, items));
        break;
    }
    default:
        if (!IsSymbolKind(kind)) RaiseEngineFatal("a probability of an unknown kind");
        p = SymbolProbability(node, kind, index, p0);
    }
    // Very good and very bad scores come close to 1 and 0; the clamp holds the answer inside the
    // two limits.
    return std::clamp(p, kLowestProbability, kHighestProbability);
}

}  // namespace engine
