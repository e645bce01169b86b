// relationscoring.h: how likely each object in the association graph is real.
//
// A detector's score (a cost in 1/1024: 0 perfect, 1024 borderline) becomes a
// base probability sharpened by a weight that grows with the object's kind and
// size; the object's partners in the graph then raise it (a stem stroke with
// a head at one end and a beam at the other, a head with a stroke reaching
// beyond it, a key signature after a clef). The pruning compares these numbers
// to keep the likelier of two exclusive readings. Pure queries: nothing here
// changes the graph or the objects.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr double kLowestProbability = 0.0001, kHighestProbability = 0.9999;

// A partner test on (partner kind, partner index).
using PartnerTest = bool (*)(int32_t kind, int32_t index);
bool IsNoteheadKind(int32_t kind, int32_t index);
bool IsBarlineKind(int32_t kind, int32_t index);
bool IsType140(int32_t kind, int32_t index);
bool IsClefType(int32_t kind, int32_t index);
bool IsStemSideSupport(int32_t kind, int32_t index);  // a beam or a flag
bool IsExtendedStemPartner(int32_t kind, int32_t index);

// 4 x (w h / space^2)^(1/4), the space the page's dominant one.
double BoxSizeScore(int32_t width, int32_t height);
// e^v, v by kind and size. Fatal for kind 4 and kinds outside 1..7, 29, 30, 32..1999.
double ObjectScoreWeight(int32_t kind, int32_t index);
// The object's own score in 1/1024; fatal for an unknown kind or a bad index.
int32_t ObjectScore(int32_t kind, int32_t index);
// w / (w + w^(score / 1024)): 0.5 at the borderline score 1024.
double ScoreToProbability(int32_t score, double weight);
// The object's own probability, before its partners count.
double BaseProbability(int32_t kind, int32_t index);
// The node's probability with its partners' support, in [0.0001, 0.9999].
double ObjectProbability(int32_t node);

// p raised by one partner of base probability pp joined at cost q x 1024:
// a cost of 1024 adds nothing.
double SinglePartnerUpdate(double p, double pp, double q);
// p raised by the best of two independent supports (ppA at cost qA, ppB at qB).
double TwoSupportUpdate(double p, double ppA, double qA, double ppB, double qB);

double UpdateWithTwoSupports(int32_t node, PartnerTest a, PartnerTest b, double p);
double UpdateWithBestSupport(int32_t node, PartnerTest accept, double p);
double UpdateWithKindSupport(int32_t node, int32_t partnerKind, double p);
double SymbolProbability(int32_t node, int32_t type, int32_t index, double p);
double BeamProbability(int32_t node, int32_t index, double p);
// A stem stroke that reaches at least a space beyond its outermost heads at
// either end: it is more than a stroke between two heads.
bool StemExtendsBeyondNoteheads(int32_t node);
// A stem stroke without something at both its top and its bottom end.
bool HasFreeStemEnd(int32_t node);

}  // namespace engine
