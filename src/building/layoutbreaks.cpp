// layoutbreaks.cpp: the page and system break search of the tracks-to-score
// layout: the spacing bisection of one system, the filling of a candidate
// page and the choice among candidates measured at different widths.
#include "building/layoutbreaks.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The bisection stops when the factor moves less than this, or when the upper
// bound has grown past the largest sensible spacing.
const double kSpacingPrecision = 0.0001;
const double kSpacingLimit = 1000.0;
// The spacing search and the candidate scoring both test with greater-than, so a system with
// exactly 0.5 left free still counts as well filled.
const double kBadlyFilled = 0.5;
const double kReductionStep = 10.0;  // mm
const int kMaxCandidates = 20;
const int kMaxPageSystems = 65;
// A single staff's multi-system candidate may replace a one-system first
// candidate when its spacing varies less than this.
const double kSingleStaffDeviation = 3.759;
const double kPerfectDeviation = 0.25;

// Adds the row heights of the staves that are shown. Tracks left out of the layout are skipped, so
// their entries in rows do not count towards the page height.
int RowsHeight(const LayoutRows& rows) {
    int height = 0;
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
        if (TrackLeftOut(t)) continue;
        for (int s = 0; s < CurrentLayout.trackStaves[t]; s++) height += rows.height[t][s];
    }
    return height;
}

}  // namespace

// The page width comes in tenths of a millimetre. A width of 2100 gives 210 mm and a limit of
// 52.5, so the candidates are 0, 10, 20, 30, 40 and 50. Zero comes first, so the unreduced width
// is tried before the others; the cap of 20 takes effect from a width of 760 mm.
std::vector<double> CandidateReductions(int32_t pageWidth) {
    std::vector<double> reductions;
    const double widest = pageWidth / 10.0 * 0.25;
    for (double x = 0; x <= widest && int(reductions.size()) < kMaxCandidates; x += kReductionStep)
        reductions.push_back(x);
    return reductions;
}

// At 300 pixels an inch, 10 mm is 118.11 pixels; adding a half and truncating gives 118.
int16_t LayoutPagePixels(double millimetres) {
    return int16_t(float(millimetres) * float(CurrentLayout.resolution) / 25.4f + 0.5f);
}

// The page width is in tenths of a millimetre but the margins are in millimetres, hence the
// division by 10. With a 210 mm page, two 10 mm margins and a 6 mm staff, one unit is 0.75 mm and
// the line is 190 / 0.75, about 253.3 units.
double LayoutLineWidth() {
    const LayoutParameters& p = CurrentLayout;
    return (p.pageWidth / 10.0 - p.leftMargin - p.rightMargin) / (p.staffHeight * 0.75 / 6.0);
}

// For each staff voice the first counter that differs decides, in the order note, event, rest,
// bars. A voice where b is ahead ends the comparison at once. A voice where a is ahead is only
// remembered, because a later voice may still have b ahead and -1 takes precedence.
int CompareLayoutCursors(const LayoutState& a, const LayoutState& b) {
    int result = 0;
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++)
        for (int s = 0; s < kMaxTrackStaves; s++)
            for (int v = 0; v < kMaxTrackVoices; v++) {
                const int32_t ka[] = {a.noteCursor[t][s][v], a.eventCursor[t][s][v], a.restCursor[t][s][v],
                                      a.barsConsumed[t][s][v]};
                const int32_t kb[] = {b.noteCursor[t][s][v], b.eventCursor[t][s][v], b.restCursor[t][s][v],
                                      b.barsConsumed[t][s][v]};
                for (int i = 0; i < 4; i++) {
                    if (ka[i] == kb[i]) continue;
                    if (kb[i] > ka[i]) return -1;
                    result = 1;
                    break;
                }
            }
    return result;
}

// The measuring pass lays the system out at spacing 2.0 on the narrowed line and so fixes which
// notes belong to it. The justifying passes then use the full line and bisect the spacing until
// the same notes leave at most 0.5 unit free. If that never happens, the last spacing that kept
// the same notes is used, with its own state, rows and unfilled width.
bool FitSystemSpacing(LayoutState& state, double& spacing, LayoutRows& rows, double& unfilled,
                      const LayoutHandwritingContext* handwriting, int pageIndex, double lineWidth,
                      double reduction) {
    LayoutStatePtr before = NewScratchLayoutState(), measured = NewScratchLayoutState(),
                   best = NewScratchLayoutState();
    if (!before || !measured || !best) return false;
    unfilled = 1000000.0;
    spacing = 2.0;
    CopyLayoutState(*before, state);
    const bool result = MakeMerrowdaleScore(state, nullptr, &rows, &unfilled, false, handwriting,
                                            kLayoutMeasuring, pageIndex, lineWidth - reduction, 2.0);
    CopyLayoutState(*measured, state);
    CopyLayoutState(*best, state);
    double bestUnfilled = unfilled, bestSpacing = 2.0;
    LayoutRows bestRows = rows;
    // The justifying passes restart from the old cursors, but with the empty-staff marks that the
    // measuring pass arrived at.
    memcpy(before->staffEmpty, measured->staffEmpty, sizeof before->staffEmpty);

    // Trace: the first round sets low to 2 and tries 4. If 4 loses notes, high becomes 4 and 3 is
    // next. If 4 keeps the notes but leaves the line badly filled, low becomes 4 and 5 is next.
    double low = 2.0, high = 6.0, c = 2.0;
    bool first = true;
    for (;;) {
        const int cmp = first ? 0 : CompareLayoutCursors(state, *measured);
        first = false;
        double next;
        if (cmp == -1) {  // the justifying pass took fewer notes: too wide
            high = c;
            next = (c + low) * 0.5;
        } else {
            // Only a pass that took exactly the measured notes may become the fallback. A pass
            // that took more notes also raises the lower bound, but is not kept.
            if (cmp == 0) {
                CopyLayoutState(*best, state);
                bestUnfilled = unfilled;
                bestRows = rows;
                bestSpacing = c;
            }
            low = c;
            // The upper bound of 6 is only a first guess, so it grows when the lower bound comes
            // close to it. With low 5 and high 6 the middle, 5.5, exceeds 5.16, so high becomes 9
            // and the next try is 7.
            if ((low + high) * 0.5 > high * 0.86) high *= 1.5;
            next = (low + high) * 0.5;
        }
        const double previous = c;
        c = next;
        // Each pass advances the cursors, so the state must be put back to the start of the system
        // before another spacing is tried.
        CopyLayoutState(state, *before);
        MakeMerrowdaleScore(state, nullptr, &rows, &unfilled, false, handwriting, kLayoutJustifying,
                            pageIndex, lineWidth, c);
        if (std::fabs(c - previous) < kSpacingPrecision || high > kSpacingLimit) {
            spacing = bestSpacing;
            CopyLayoutState(state, *best);
            unfilled = bestUnfilled;
            rows = bestRows;
            return result;
        }
        if (unfilled > kBadlyFilled) continue;
        // The line is full, but the spacing is accepted only if the notes match too. Otherwise the
        // next round makes the same comparison again and moves a bound accordingly.
        if (CompareLayoutCursors(state, *measured) == 0) {
            spacing = c;
            return result;
        }
    }
}

// Returns true when the last system taken used up the notes. On false, systems holds those
// accepted before the page ended, and freeHeight still belongs to the last accepted one, or to the
// whole printable height if there was none.
bool FillPageWithSystems(LayoutState& state, std::vector<LayoutSystemOutput>& systems, int16_t& freeHeight,
                         const LayoutHandwritingContext* handwriting, int pageIndex, double lineWidth,
                         double reduction) {
    const LayoutParameters& p = CurrentLayout;
    const int top = LayoutPagePixels(p.topMargin);
    const int bottom = LayoutPagePixels(p.pageHeight / 10.0 - p.bottomMargin);
    const int staves = TotalLayoutStaves();
    systems.clear();
    freeHeight = int16_t(bottom - top);
    if (staves <= 0 || staves > kPageStaffSlots) return false;
    LayoutStatePtr before = NewScratchLayoutState();
    if (!before) return false;
    int y = top;
    for (;;) {
        CopyLayoutState(*before, state);
        LayoutSystemOutput out;
        const bool placed = FitSystemSpacing(state, out.fit.spacing, out.rows, out.fit.unfilled, handwriting,
                                             pageIndex, lineWidth, reduction);
        y += RowsHeight(out.rows);
        if (y > bottom) return false;
        // A system that placed nothing would repeat for ever.
        if (!placed && CompareLayoutCursors(*before, state) == 0) return false;
        memcpy(out.staffEmpty, state.staffEmpty, sizeof out.staffEmpty);
        memcpy(out.barStartX, state.barStartX, sizeof out.barStartX);
        systems.push_back(out);
        freeHeight = int16_t(bottom - y);
        if (placed) return true;
        const int next = int(systems.size()) + 1;
        // Checked before another system is searched: with 10 staves a seventh system would need 70
        // slots, so the page ends after six.
        if (next * staves > kPageStaffSlots || next > kMaxPageSystems) return false;
    }
}

// Every candidate starts from a copy of the same state, so the trials do not affect each other.
// Fewer badly filled systems win first, then the smaller deviation of the spacings; on a tie the
// earlier candidate, with the smaller reduction, stays.
int16_t ChoosePageLayout(LayoutState& state, std::vector<LayoutSystemOutput>& systems, bool& everyNotePlaced,
                         int pageIndex, const LayoutHandwritingContext* handwriting, double lineWidth) {
    systems.clear();
    everyNotePlaced = false;
    const int staves = TotalLayoutStaves();
    LayoutStatePtr best;
    int16_t bestFree = 0;
    bool bestPlaced = false;
    int bestBad = 0;
    double bestDeviation = 0;
    bool multiSystemBest = false;
    std::vector<LayoutSystemOutput> candidate;
    for (double x : CandidateReductions(CurrentLayout.pageWidth)) {
        LayoutStatePtr trial = NewScratchLayoutState();
        if (!trial) break;
        CopyLayoutState(*trial, state);
        int16_t freeHeight = 0;
        const bool placed =
            FillPageWithSystems(*trial, candidate, freeHeight, handwriting, pageIndex, lineWidth, x);
        if (candidate.empty()) continue;
        const int n = int(candidate.size());
        int bad = 0;
        double sum = 0, squares = 0;
        for (const LayoutSystemOutput& s : candidate) {
            if (s.fit.unfilled > kBadlyFilled) bad++;
            sum += s.fit.spacing;
            squares += s.fit.spacing * s.fit.spacing;
        }
        // Spacings of 3, 4 and 5 have mean 4 and squares adding up to 50, so the deviation is the
        // root of (50 - 48) / 3, about 0.82. Rounding can push the difference slightly below zero,
        // which fmax catches before the root is taken.
        const double mean = sum / n;
        const double deviation = std::sqrt(std::fmax(0.0, (squares - n * mean * mean) / n));
        // A candidate with one system has deviation 0 and could hardly be beaten on evenness. For
        // a single staff on pages after the first, the first sufficiently even candidate with
        // several systems therefore replaces it, even with more badly filled systems.
        const bool better = !best ||
                            (staves == 1 && !multiSystemBest && n > 1 && deviation < kSingleStaffDeviation &&
                             pageIndex != 0) ||
                            bad < bestBad || (bad == bestBad && deviation < bestDeviation);
        if (!better) continue;
        best = std::move(trial);
        bestFree = freeHeight;
        bestPlaced = placed;
        bestBad = bad;
        bestDeviation = deviation;
        systems = candidate;
        if (n > 1) multiSystemBest = true;
        // Stops early to save further layout passes. One system is no proof of even spacing, so it
        // does not end the search.
        if (bad == 0 && deviation < kPerfectDeviation && n > 1) break;
    }
    if (!best) return 0;
    CopyLayoutState(state, *best);
    everyNotePlaced = bestPlaced;
    return bestPlaced ? 0 : bestFree;
}
