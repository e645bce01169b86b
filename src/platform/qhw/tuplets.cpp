// tuplets.cpp: a tuplet's number written over or under a beamed group. It is
// read before the time signatures are, so a 3 standing over the beam of a
// group of three eighths is neither taken for a time signature's digit nor
// read again as something else (a flag or a rest) that a note would take.
#include <algorithm>
#include <cmath>

#include "platform/qhw/recogniserdata.h"

namespace {

// The numbers a tuplet is read as: the digits' classes of 3, 5 and 6.
const unsigned kTupletDigitClasses =
    1u << (kClassDigit1 + 2) | 1u << (kClassDigit1 + 4) | 1u << (kClassDigit1 + 5);
// A digit drawn far from the usual may read a little nearer as something
// else: its nearest tuplet digit no further than this many times that.
const double kTupletNearlyAsNear = 3.0;
// A 3 is by far the commonest tuplet, and a small 3 with a flat top reads
// nearly as well as a 5: a 5 or a 6 only where this many times nearer.
const double kOtherThanThreeNearer = 1.5;
const int kClassThree = kClassDigit1 + 2;
// A tuplet's number is smaller than a time signature's digit (spaces), and
// taller than wide by this much: a short tie over two of the group's heads,
// hooked at its ends, may read as a 3 but is as wide as it is tall.
const double kTupletLeastHeight = 0.5, kTupletTallest = 2.2, kTupletWidest = 1.8;
const double kTupletLeastTallness = 1.15;
// How far out from its group the number may stand (spaces), and how far its
// middle may lie from the group's, besides a share of the group's width.
const double kTupletFarthest = 2.2;
const double kTupletOffCentre = 0.5, kTupletOffCentreShare = 0.2;
// The number may dip this far into its group's rows (spaces).
const double kTupletIntoGroup = 0.2;
// A stem of the group: its end within this of the beam's rows, its middle
// of its columns, at least this long (spaces); its head hangs this far past
// its other end.
const double kStemEndReach = 0.9, kStemBesideBeam = 0.4, kStemLeast = 1.5, kHeadPastStem = 0.7;

double MiddleX(const RecogniserCandidate& c) { return 0.5 * (c.left + c.right); }

// Whether the beam's line passes near one end of the stem, the stem lying
// across the beam's columns.
bool StemEndAtBeam(const RecogniserCandidate& beam, const RecogniserCandidate& stem, bool up) {
    const double space = beam.space, x = MiddleX(stem);
    if (x < beam.left - kStemBesideBeam * space || x > beam.right + kStemBesideBeam * space) return false;
    const double end = up ? stem.top : stem.bottom;
    return end >= beam.top - kStemEndReach * space && end <= beam.bottom + kStemEndReach * space &&
           stem.bottom - stem.top > kStemLeast * space;
}

// A beamed group: its beam's stems (two at least, all pointing one way),
// the columns they span and the rows the group fills, heads included.
struct BeamedGroup {
    double left = 0, right = 0, top = 0, bottom = 0;
    bool valid = false;
};

BeamedGroup GroupOf(const std::vector<RecogniserCandidate>& cands, const RecogniserCandidate& beam) {
    BeamedGroup best;
    for (bool up : {true, false}) {
        BeamedGroup g;
        int stems = 0;
        g.left = g.top = HUGE_VAL;
        g.right = g.bottom = -HUGE_VAL;
        for (const RecogniserCandidate& s : cands) {
            if (!s.active || s.cls != kClassStem || s.staff != beam.staff || !StemEndAtBeam(beam, s, up))
                continue;
            stems++;
            g.left = std::min(g.left, MiddleX(s));
            g.right = std::max(g.right, MiddleX(s));
            // The head hangs past the stem's other end.
            g.top = std::min(g.top, s.top - (up ? 0.0 : kHeadPastStem * s.space));
            g.bottom = std::max(g.bottom, s.bottom + (up ? kHeadPastStem * s.space : 0.0));
        }
        if (stems < 2 || (best.valid && best.right - best.left >= g.right - g.left)) continue;
        g.top = std::min<double>(g.top, beam.top);
        g.bottom = std::max<double>(g.bottom, beam.bottom);
        g.valid = true;
        best = g;
    }
    return best;
}

}  // namespace

std::vector<RecogniserTuplet> FindTupletDigits(const RecogniserInput& in,
                                               const RecogniserPrototypes& prototypes,
                                               std::vector<RecogniserCandidate>& cands) {
    std::vector<RecogniserTuplet> found;
    std::vector<BeamedGroup> groups;
    for (const RecogniserCandidate& b : cands)
        if (b.active && b.cls == kClassBeam) {
            const BeamedGroup g = GroupOf(cands, b);
            if (g.valid) groups.push_back(g);
        }
    if (groups.empty()) return found;
    for (size_t i = 0; i < cands.size(); i++) {
        RecogniserCandidate& c = cands[i];
        if (!c.active || !c.usable || c.cls < 0 || c.cls >= kRecogniserClasses || c.cls == kClassStem ||
            c.cls == kClassBeam || c.staff < 0 || size_t(c.staff) >= in.staves.size())
            continue;
        const double space = c.space, height = (c.bottom - c.top) / space, width = (c.right - c.left) / space;
        if (height < kTupletLeastHeight || height > kTupletTallest || width > kTupletWidest ||
            height < kTupletLeastTallness * width)
            continue;
        const BeamedGroup* over = nullptr;
        for (const BeamedGroup& g : groups) {
            const double middle = 0.5 * (g.left + g.right);
            if (std::fabs(MiddleX(c) - middle) >
                kTupletOffCentre * space + kTupletOffCentreShare * (g.right - g.left))
                continue;
            const bool above =
                c.bottom <= g.top + kTupletIntoGroup * space && c.bottom >= g.top - kTupletFarthest * space;
            const bool below =
                c.top >= g.bottom - kTupletIntoGroup * space && c.top <= g.bottom + kTupletFarthest * space;
            if (above || below) over = &g;
        }
        if (!over) continue;
        double nearest = 0, distance = 0;
        ClassifyRecogniserCandidate(c, prototypes, 0, &nearest);
        int digit = ClassifyRecogniserCandidate(c, prototypes, ~kTupletDigitClasses, &distance);
        if (digit < 0 || distance > kTupletNearlyAsNear * nearest) continue;
        double three = 0;
        if (ClassifyRecogniserCandidate(c, prototypes, ~(1u << kClassThree), &three) == kClassThree &&
            three <= kOtherThanThreeNearer * distance)
            digit = kClassThree;
        found.push_back({int(i), digit - kClassDigit1 + 1});
        // Nothing else takes it: an inactive candidate has no class.
        c.active = false;
        c.cls = -1;
    }
    std::sort(found.begin(), found.end(), [&](const RecogniserTuplet& a, const RecogniserTuplet& b) {
        return cands[size_t(a.candidate)].left < cands[size_t(b.candidate)].left;
    });
    return found;
}
