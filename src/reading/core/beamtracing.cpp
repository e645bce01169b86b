// beamtracing.cpp: the stem-end tracer, the beam and flag counter and the
// confirmation of beams against the neighbours' stems.
#include "reading/core/beamtracing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "reading/core/readingjob.h"
#include "reading/core/stavegroup.h"
#include "reading/core/staves.h"
#include "reading/core/stemtracing.h"

namespace {

// Follows the outer part of a note's stems in the page image and works out how many beams or flags
// hang there. For each stem slot and side, a trace walks offsets from the head towards the stem
// end and leaves runs of rows in a shared scratch; the counter turns them into a StemTraceRecord
// half before the next trace overwrites them. Confirmation compares the records of different
// notes, so it needs the whole group traced. The code relies on the global drawing units of the
// current stave, set by SetStaveDrawingUnits, and on probe tables that are built once.
const double kPi = 3.14159265358979323846;
// Direction 0 is -44 degrees, 11 is level and 12 is +4, which slopes down to the right since page
// rows grow downwards.
const int kFirstBeamAngle = -44, kBeamAngleStep = 4;
const int kFlagAngles[kFlagDirections] = {38, 46, 54, 62};
// Scans keep this far from the image's edges: rows and columns.
const int kEdgeRows = 4, kEdgeColumns = 1;
// A beam run with more samples than this makes the trace give up.
const int kMaxRunSamples = 254;
// Tolerance of the reach cluster, in line units.
const int kReachClusterTolerance = 2;
// Probe hits: 25 per sample, a full edge or flag probe scores 100.
const int kProbeHit = 25, kProbeFull = 100;
// A cue head's beams are this much of a normal half space thick.
const double kCueBeamScale = 0.6;

BeamProbeTables gTables;
std::once_flag gTablesBuilt;
BeamTraceHooks gBeamTraceHooks;

double BeamAngle(int direction) { return (kFirstBeamAngle + kBeamAngleStep * direction) * kPi / 180; }
double FlagAngle(int direction) { return kFlagAngles[direction] * kPi / 180; }

bool BeamNoteAccepted(const NoteRecord& n) { return n.doubt <= kDoubtAccepted; }
// Half notes and longer are left out, while tab numbers are let in by their own code.
bool StemmedForBeams(const NoteRecord& n) {
    return n.duration < kDurationHalf || n.duration == kDurationTabNumber;
}

// What one trace works with.
struct Trace {
    const BitPlane& image;
    const NoteRecord* notes;
    int32_t noteCount;
    int note;
    const StaveRecord* staves;
    int staveCount;
    int stave;
    // A reference, so the runs outlive the Trace and reach CountBeamsAndFlags.
    BeamTraceScratch& scratch;
    int side;
    int dir;  // page rows per offset step away from the head: -1 up, +1 down
    // u is the line unit, v the half unit and the step between samples, H half a space in whole
    // pixels.
    int u, v, H;
    // h is the exact half space and S the full space.
    double h, S;
    int X;      // stem x
    int G;      // side step
    int reach;  // offset of the stem end

    // Pixels in the margins count as white, which also makes the walks along a beam end at the
    // image's edge.
    bool Ink(int x, int y) const {
        if (x < kEdgeColumns || x >= image.width - kEdgeColumns || y < kEdgeRows ||
            y >= image.height - kEdgeRows)
            return false;
        return image.Black(x, y);
    }
    // Offset 0 is the start near the head; larger offsets lie nearer the stem end, up the page or
    // down it.
    int RowOf(int offset) const { return scratch.traceStartY + dir * offset; }
    // The first ink pixel from X stepping towards the side, within 1.5 |G|.
    int FindInk(int y) const {
        int sign = G < 0 ? -1 : 1;
        // With G = -4 it tries X to X - 6.
        for (int k = 0; k <= 3 * std::abs(G) / 2; k++)
            if (Ink(X + sign * k, y)) return X + sign * k;
        return -1;
    }
};

// Units of the beam run reach: line units from the stem.
int MeasureSlopeRun(const Trace& t, int y, int32_t slope) {
    int x = t.FindInk(y);
    if (x < 0) return 0;
    int sign = t.G < 0 ? -1 : 1;
    for (;;) {
        // The row is reckoned from the stem, not from the first ink: at slope 286, 100 columns to
        // the right is 7 rows lower.
        int row = y + RoundHalfAway(double(x - t.X) * slope / 4096);
        // One white column is bridged; two in a row end the run.
        if (!t.Ink(x, row) && !t.Ink(x + sign, row)) break;
        x += sign;
    }
    // Whole units, so a run shorter than one unit gives 0.
    return std::abs(x - t.X) / t.u;
}

// Returns false when a run collected too many samples.
bool ScanBeamRuns(Trace& t, int minimumReach) {
    BeamTraceScratch& s = t.scratch;
    const BeamProbeTables& tables = GetBeamProbeTables();
    int samples[kMaxRunSamples + 1];
    for (int a = 0; a < kBeamDirections; a++) {
        int count = 0, open = -1;
        // Ends a run. Its reach is the mean of the largest group of similar samples, which keeps a
        // few stray long or short rows from shifting it, turned back from units into pixels.
        auto close = [&](int end) {
            int reach = t.u * MeanOfLargestCluster(samples, count, kReachClusterTolerance);
            if (end > open && reach > 0 && s.beamRunCount[a] < kMaxTraceRuns)
                s.beamRuns[a][s.beamRunCount[a]++] = {int16_t(open), int16_t(end), reach};
            open = -1;
            count = 0;
        };
        int last = 0;
        for (int offset = 0; offset <= t.reach; offset += t.v) {
            last = offset;
            int reach = MeasureSlopeRun(t, t.RowOf(offset), tables.slope[a]);
            if (reach >= minimumReach) {
                if (open < 0) open = offset;
                // The array is full; the caller then drops the rest of the trace.
                if (count == kMaxRunSamples) return false;
                samples[count++] = reach;
            } else if (open >= 0) {
                // The end is the first offset that fails: hits at 10, 12 and 14 with v = 2 give 10
                // to 16.
                close(offset);
            }
        }
        // A run still open at the stem end closes at the last sample, so one that began on that
        // very sample has no height and is lost.
        if (open >= 0) close(last);
    }
    return true;
}

void DropThinRuns(Trace& t) {
    int thickness = t.staves[t.stave].lineThickness;
    for (int a = 0; a < kBeamDirections; a++) {
        int kept = 0;
        for (int r = 0; r < t.scratch.beamRunCount[a]; r++) {
            const TraceRun& run = t.scratch.beamRuns[a][r];
            // A staff line crossing the stem gives a run about as thick as the line; those go.
            if (run.end - run.start > thickness) t.scratch.beamRuns[a][kept++] = run;
        }
        t.scratch.beamRunCount[a] = int16_t(kept);
    }
}

// Page rows [top, bottom] of offsets start..end.
void RunRows(const Trace& t, int start, int end, int* top, int* bottom) {
    // For an up stem the larger offset is the higher row, hence the ordering.
    int a = t.RowOf(start), b = t.RowOf(end);
    *top = std::min(a, b);
    *bottom = std::max(a, b);
}

// Short beam runs must reach another stem: on the same staff they stay, met
// only on a neighbouring staff they stay marked as leading there.
void CheckShortBeamRuns(Trace& t) {
    const NoteRecord& n = t.notes[t.note];
    const BeamProbeTables& tables = GetBeamProbeTables();
    const int sign = t.G < 0 ? -1 : 1;
    for (int a = 0; a < kBeamDirections; a++) {
        const double cosine = std::cos(BeamAngle(a));
        // At a spacing of 20, runs over 40 pixels when level or 60 when sloping stay without a
        // check.
        const double longest = (a == kHorizontalDirection ? 2 : 3) * t.S;
        int kept = 0;
        for (int r = 0; r < t.scratch.beamRunCount[a]; r++) {
            const TraceRun run = t.scratch.beamRuns[a][r];
            if (run.reach > longest) {
                t.scratch.beamRuns[a][kept++] = run;
                continue;
            }
            const int farX = t.X + RoundHalfAway(sign * cosine * run.reach);
            const int x0 = std::min(t.X, farX), x1 = std::max(t.X, farX);
            const int margin = run.reach / 4;
            int runTop, runBottom;
            RunRows(t, run.start, run.end, &runTop, &runBottom);
            bool sameStaff = false, otherStaff = false;
            for (int j = 0; j < t.noteCount && !sameStaff; j++) {
                const NoteRecord& b = t.notes[j];
                // Beams may lead to the staff directly above or below, hence the difference of 1.
                if (j == t.note || !StemmedForBeams(b) || std::abs(b.staff - n.staff) > 1) continue;
                if (b.right < x0 - margin || b.left > x1 + margin) continue;
                for (int slot = 0; slot < kStemSlots; slot++) {
                    if (b.stemLength[slot] <= 0) continue;
                    const int sx = StemPageX(b, slot, t.u);
                    // The stem has to stand within half a space of the run's ends and at least a
                    // full space from this one, so a chord mate on the same stem doesn't vouch for
                    // the run.
                    if (sx < x0 - t.h || sx > x1 + t.h || std::abs(sx - t.X) < t.S) continue;
                    double top, bottom;
                    if (SlotIsUp(slot)) {
                        // With S = 20, length 3 and head top 200, rows 120 to 180 count for an up
                        // stem, which reaches past its end; a down stem gives 240 to 300.
                        top = b.top - (b.stemLength[slot] + 1) * t.S;
                        bottom = b.top - t.S;
                    } else {
                        top = b.top + 2 * t.S;
                        bottom = b.top + (b.stemLength[slot] + 2) * t.S;
                    }
                    // Carries the run's rows along its slope to the other stem.
                    const int shift = RoundHalfAway(double(sx - t.X) * tables.slope[a] / 4096);
                    if (runTop + shift <= bottom && runBottom + shift >= top) {
                        (b.staff == n.staff ? sameStaff : otherStaff) = true;
                        // A same-staff stem settles it; after one on another staff the search goes
                        // on, since a same-staff one takes precedence.
                        if (sameStaff) break;
                    }
                }
            }
            if (!sameStaff && !otherStaff) continue;
            // The mark is held per direction, so one such run marks the direction.
            if (!sameStaff) t.scratch.crossStaff[a] = 1;
            t.scratch.beamRuns[a][kept++] = run;
        }
        t.scratch.beamRunCount[a] = int16_t(kept);
    }
}

void DropRunsOnSlurs(Trace& t) {
    if (!gBeamTraceHooks.slurArcCrossesBox) return;
    const int sign = t.G < 0 ? -1 : 1;
    const int system = t.staves[t.stave].system;
    for (int a = 0; a < kBeamDirections; a++) {
        const double cosine = std::cos(BeamAngle(a));
        int kept = 0;
        for (int r = 0; r < t.scratch.beamRunCount[a]; r++) {
            const TraceRun& run = t.scratch.beamRuns[a][r];
            const int farX = t.X + RoundHalfAway(sign * cosine * run.reach);
            int top, bottom;
            RunRows(t, run.start, run.end, &top, &bottom);
            // The hook gets a box in page coordinates, so left and right are put in order for
            // either side.
            if (!gBeamTraceHooks.slurArcCrossesBox(system, std::min(t.X, farX), top, std::max(t.X, farX),
                                                   bottom))
                t.scratch.beamRuns[a][kept++] = run;
        }
        t.scratch.beamRunCount[a] = int16_t(kept);
    }
}

// Rows whose probe scores full form runs; `score` gives a row's score.
template <typename Score>
int16_t CollectRuns(int from, int to, int step, TraceRun* runs, Score score) {
    // Nothing is collected when `to` lies below `from`, as happens when the first beam sits right
    // at the start.
    int16_t count = 0;
    int open = -1, last = from;
    for (int offset = from; offset <= to; offset += step) {
        last = offset;
        bool full = score(offset) >= kProbeFull;
        if (full && open < 0) open = offset;
        if (!full && open >= 0) {
            // These runs carry reach 0, as the probes test a fixed length.
            if (offset > open && count < kMaxTraceRuns) runs[count++] = {int16_t(open), int16_t(offset), 0};
            open = -1;
        }
    }
    if (open >= 0 && last > open && count < kMaxTraceRuns) runs[count++] = {int16_t(open), int16_t(last), 0};
    return count;
}

// The first four samples along beam direction a from the ink beside the stem.
// The samples follow the beam run's own direction on either side of the stem.
int ProbeBeamPoints(const Trace& t, int y, int a) {
    int x = t.FindInk(y);
    if (x < 0) return 0;
    const BeamProbeTables& tables = GetBeamProbeTables();
    int score = 0;
    for (int k = 0; k < 4; k++) {
        // G is signed, so on the left side both offsets turn round and the points stay on the same
        // sloping line.
        int px = x + RoundHalfAway(t.G * tables.along[a][k]);
        int py = y + RoundHalfAway(t.G * tables.down[a][k]);
        if (!t.Ink(px, py) && !t.Ink(px + 1, py)) {
            // A break leaves the score under 100, so a full score takes all four samples.
            if (k > 0) break;
            continue;
        }
        score += kProbeHit;
    }
    return score;
}

void ScanBeamEdges(Trace& t) {
    BeamTraceScratch& s = t.scratch;
    // A lower bound for what is kept: a run must be thicker than a staff line plus a unit.
    const int thickest = t.staves[t.stave].lineThickness + t.u;
    for (int a = 0; a < kBeamDirections; a++) {
        s.edgeRunCount[a] = 0;
        if (s.beamRunCount[a] == 0) continue;
        // Looks just between the start and the first beam, one unit short of it, and uses the beam
        // runs as the filters left them.
        int to = s.beamRuns[a][0].start - t.u;
        int16_t count = CollectRuns(0, to, t.v, s.edgeRuns[a],
                                    [&](int offset) { return ProbeBeamPoints(t, t.RowOf(offset), a); });
        int kept = 0;
        for (int r = 0; r < count; r++)
            if (s.edgeRuns[a][r].end - s.edgeRuns[a][r].start > thickest)
                s.edgeRuns[a][kept++] = s.edgeRuns[a][r];
        s.edgeRunCount[a] = int16_t(kept);
    }
}

int ProbeFlagDirection(const Trace& t, int y, int f) {
    int x = t.FindInk(y);
    if (x < 0) return 0;
    const BeamProbeTables& tables = GetBeamProbeTables();
    // Flags hang away from the stem end: down the page from an up stem.
    const double* down = t.dir < 0 ? tables.flagDown[f] : tables.flagUp[f];
    // k = 0 would be the ink just found. One sample with both columns white rejects the row, so a
    // flag scores 0 or 100.
    for (int k = 1; k < kFlagProbeSamples; k++) {
        int px = x + RoundHalfAway(t.G * tables.flagAlong[f][k]);
        int py = y + RoundHalfAway(std::abs(t.G) * down[k]);
        if (!t.Ink(px, py) && !t.Ink(px + 1, py)) return 0;
    }
    return kProbeFull;
}

void ScanFlagRuns(Trace& t) {
    for (int f = 0; f < kFlagDirections; f++)
        t.scratch.flagRunCount[f] = CollectRuns(0, t.reach, t.v, t.scratch.flagRuns[f], [&](int offset) {
            return ProbeFlagDirection(t, t.RowOf(offset), f);
        });
}

// A flag run that an engine head beside the stem explains is dropped.
void DropFlagRunsAtHeads(Trace& t) {
    for (int f = 0; f < kFlagDirections; f++) {
        const double angle = FlagAngle(f);
        // Flags are scanned on the right side alone, so the region stretches right from the stem
        // by 6 units along the flag's direction.
        const int across = t.X + RoundHalfAway(6 * t.u * std::cos(angle));
        const int drop = RoundHalfAway(6 * t.u * std::sin(angle));
        int kept = 0;
        for (int r = 0; r < t.scratch.flagRunCount[f]; r++) {
            const TraceRun& run = t.scratch.flagRuns[f][r];
            // The run's rows, its end nearer the start moved away from the stem end.
            int nearRow = t.RowOf(run.start) - t.dir * drop, farRow = t.RowOf(run.end);
            int top = std::min(nearRow, farRow), bottom = std::max(nearRow, farRow);
            bool head = false;
            for (int j = 0; j < t.noteCount && !head; j++) {
                const NoteRecord& b = t.notes[j];
                // Doubtful, weakly read and cue heads explain nothing away, so a run beside them
                // stays.
                if (b.weight < kWeightRecognised || !StemmedForBeams(b) || !BeamNoteAccepted(b) || b.cue)
                    continue;
                if (b.left > across || b.right < t.X) continue;
                head = b.top <= bottom && b.top + 2 * t.h >= top;
            }
            if (!head) t.scratch.flagRuns[f][kept++] = run;
        }
        t.scratch.flagRunCount[f] = int16_t(kept);
    }
}

void FilterFlagRuns(Trace& t) {
    for (int f = 0; f < kFlagDirections; f++) {
        int kept = 0;
        for (int r = 0; r < t.scratch.flagRunCount[f]; r++) {
            const TraceRun& run = t.scratch.flagRuns[f][r];
            // With H = 10 a run must start at offset 10 or later and be at most 16 rows thick.
            if (run.start < t.H || (run.end - run.start) * 3 > 5 * t.H) continue;
            t.scratch.flagRuns[f][kept++] = run;
        }
        t.scratch.flagRunCount[f] = int16_t(kept);
    }
}

// The top of the highest chord mate stacked above the head (the lowest below
// it for a down stem): by steps of one or two, and on over wider steps to a
// recognised head the stem still runs past (a chord of a fourth, a fifth or
// an octave), so that no head of the chord is taken for a beam stub. A
// scanned head so far off may lie in the beams themselves.
int FindChordTopY(const Trace& t, int stemEnd) {
    const NoteRecord& n = t.notes[t.note];
    const int S = int(t.S + 0.5);
    // Gives the steps from `current` to j in the stem's direction, or 0 for a note that isn't a
    // mate; a head on the other side comes out negative.
    auto stacked = [&](int j, int current) {
        const NoteRecord& q = t.notes[j];
        if (j == current || !BeamNoteAccepted(q) || !StemmedForBeams(q) || q.staff != n.staff) return 0;
        if (q.right < n.left || q.left > n.right) return 0;
        return (q.step - t.notes[current].step) * (t.dir < 0 ? 1 : -1);
    };
    // A head wholly on the stem's side of its end, half a space short of it.
    auto onStem = [&](const NoteRecord& q) {
        return t.dir < 0 ? q.top - t.h > stemEnd : q.top + S + t.h < stemEnd;
    };
    int current = t.note;
    // Each pass that finds a head moves at least one step outwards, so the loop ends. A wider hop
    // is tried when no head one or two steps on was found.
    for (bool found = true; found;) {
        found = false;
        for (int j = 0; j < t.noteCount && !found; j++) {
            const int rise = stacked(j, current);
            if (rise != 1 && rise != 2) continue;
            current = j;
            found = true;
        }
        int nearest = -1, nearestRise = 0;
        for (int j = 0; j < t.noteCount && !found; j++) {
            const int rise = stacked(j, current);
            const NoteRecord& q = t.notes[j];
            // The nearest candidate wins, so a hop doesn't pass over another head that would
            // qualify.
            if (rise < 3 || q.weight < kWeightRecognised || !onStem(q) ||
                (nearest >= 0 && rise >= nearestRise))
                continue;
            nearest = j;
            nearestRise = rise;
        }
        if (!found && nearest >= 0) {
            current = nearest;
            found = true;
        }
    }
    // The result is the edge facing the stem end: the top for an up stem, the bottom, a space
    // lower, for a down stem.
    if (t.dir < 0) return t.notes[current].top;
    if (current == t.note) return n.top + int(2 * t.h);
    return t.notes[current].top + S;
}

void TraceStemEnd(const BitPlane& image, const NoteRecord* notes, int32_t noteCount, int note,
                  const StaveRecord* staves, int staveCount, int stave, BeamTraceScratch* scratch, int side,
                  int stemLength, int stemX, int dir) {
    // Has to precede the Trace, which copies StaveLineUnit and StaveHalfUnit.
    SetStaveDrawingUnits(staves, stave);
    const double S = GetStaveLineSpacing(staves, staveCount, stave);
    // G and reach start at 0; they are set once the stem end is known.
    Trace t{image, notes,         noteCount,     note,       staves, staveCount, stave, *scratch, side,
            dir,   StaveLineUnit, StaveHalfUnit, int(S / 2), S / 2,  S,          stemX, 0,        0};
    const NoteRecord& n = notes[note];

    // Where the stem really ends: ink within 2 units of its x, walking on from
    // where its length puts the end, over at most a space.
    const int e0 = dir < 0 ? n.top + t.H - stemLength : n.top + int(2 * t.h) - t.H + stemLength;
    int lastInk = -1, empty = 0;
    // The walk stops a space beyond e0, or after u + 2 rows without ink.
    for (int y = e0; y > kEdgeRows && y < image.height - kEdgeRows && std::abs(y - e0) <= 2 * t.h; y += dir) {
        bool ink = false;
        for (int x = stemX - 2 * t.u; x <= stemX + 2 * t.u && !ink; x++) ink = t.Ink(x, y);
        if (ink) {
            lastInk = y;
            empty = 0;
        } else if (++empty > t.u + 1) {
            break;
        }
    }
    // One row past the last ink; without ink the expected end is used.
    const int stemEnd = std::clamp((lastInk >= 0 ? lastInk : e0) + dir, kEdgeRows, image.height - kEdgeRows);

    const int chordEnd = FindChordTopY(t, stemEnd);
    // Half a space beyond the outermost chord head, so the heads aren't measured as beams.
    scratch->traceStartY = chordEnd + dir * t.H;
    // The counts are cleared before the early returns below, so a stem without room counts as
    // having no beams or flags, not those of the previous trace.
    std::fill(std::begin(scratch->beamRunCount), std::end(scratch->beamRunCount), int16_t(0));
    std::fill(std::begin(scratch->edgeRunCount), std::end(scratch->edgeRunCount), int16_t(0));
    std::fill(std::begin(scratch->flagRunCount), std::end(scratch->flagRunCount), int16_t(0));
    std::fill(std::begin(scratch->crossStaff), std::end(scratch->crossStaff), uint8_t(0));
    scratch->downward = dir > 0;

    const int start = scratch->traceStartY;
    // The stem end has to lie beyond the start in the stem's direction, else reach would measure a
    // backward stretch.
    const bool room =
        dir < 0 ? stemEnd < start && start < image.height - kEdgeRows : stemEnd > start && start > kEdgeRows;
    if (!room) return;
    t.reach = std::abs(stemEnd - start);
    t.G = side == kLeftHalf ? -t.u : t.u;
    // In line units: a head 50 pixels wide with u = 4 asks for (50 + 4) / 4 = 13, so the head's
    // own width doesn't pass for a beam.
    const int minimumReach = std::max(8, (n.right - n.left + t.u) / t.u);
    if (!ScanBeamRuns(t, minimumReach)) return;
    // The filters run before ScanBeamEdges, which takes the first surviving run of a direction as
    // its beam.
    DropThinRuns(t);
    CheckShortBeamRuns(t);
    DropRunsOnSlurs(t);
    ScanBeamEdges(t);
    // Flags are drawn to the right of a stem, whichever way it points.
    if (side == kRightHalf) {
        ScanFlagRuns(t);
        DropFlagRunsAtHeads(t);
        FilterFlagRuns(t);
    }
}

}  // namespace

void BuildBeamProbeTables() {
    // Several threads may ask first; call_once lets one build while the others wait.
    std::call_once(gTablesBuilt, [] {
        for (int a = 0; a < kBeamDirections; a++) {
            const double angle = BeamAngle(a);
            // Slopes are in 1/4096 row per column, cut to whole numbers: 4 degrees gives 286.
            gTables.slope[a] = int32_t(std::tan(angle) * 4096);
            for (int k = 0; k < kBeamProbeSamples; k++) {
                gTables.along[a][k] = k * std::cos(angle);
                gTables.down[a][k] = k * std::sin(angle);
            }
        }
        for (int f = 0; f < kFlagDirections; f++) {
            const double angle = FlagAngle(f);
            for (int k = 0; k < kFlagProbeSamples; k++) {
                gTables.flagAlong[f][k] = k * std::cos(angle);
                gTables.flagDown[f][k] = k * std::sin(angle);
                gTables.flagUp[f][k] = -k * std::sin(angle);
            }
        }
    });
}

const BeamProbeTables& GetBeamProbeTables() {
    BuildBeamProbeTables();
    return gTables;
}

// The hooks are shared by the whole process and act on traces that run after the call.
void SetBeamTraceHooks(const BeamTraceHooks& hooks) { gBeamTraceHooks = hooks; }

void TraceStemEndUp(const BitPlane& image, const NoteRecord* notes, int32_t noteCount, int note,
                    const StaveRecord* staves, int staveCount, int stave, BeamTraceScratch* scratch, int side,
                    int stemLength, int stemX) {
    TraceStemEnd(image, notes, noteCount, note, staves, staveCount, stave, scratch, side, stemLength, stemX,
                 -1);
}

void TraceStemEndDown(const BitPlane& image, const NoteRecord* notes, int32_t noteCount, int note,
                      const StaveRecord* staves, int staveCount, int stave, BeamTraceScratch* scratch,
                      int side, int stemLength, int stemX) {
    TraceStemEnd(image, notes, noteCount, note, staves, staveCount, stave, scratch, side, stemLength, stemX,
                 1);
}

int BeamCountOfThickness(double thickness, double h) {
    if (thickness <= 0) return 0;
    if (thickness <= 2.5 * h) return 1;
    if (thickness <= 5 * h) return 2;
    // For h = 10, thickness 55 gives 5, made even as 6, so 3 beams; 70 gives 7, then 8, so 4
    // beams.
    int n = int(2 * thickness / (2 * h));
    n = (n + (n & 1)) / 2;
    return std::max(n, 1);
}

namespace {

struct BeamElement {
    int top, bottom;  // page rows where it meets the stem
    int reach;        // pixels
    int thickness;    // of its run
};

struct Elements {
    BeamElement items[kMaxBeamElements];
    int count = 0;
    // A run standing for c beams gives c elements, its rows shared evenly.
    void AddRun(int top, int bottom, int reach, int thickness, int beams) {
        // The cap keeps items within bounds; surplus beams are dropped.
        beams = std::min(beams, kMaxBeamElements - count);
        for (int b = 0; b < beams; b++) {
            int height = bottom - top + 1;
            // Rows 100 to 120 for two beams become 100 to 109 and 110 to 120.
            items[count++] = {top + height * b / beams, top + height * (b + 1) / beams - 1, reach, thickness};
        }
    }
};

struct DirectionBeams {
    Elements strong;
    // Maxima over the direction's runs, including those that a restart takes out of the count.
    int thickness = 0, reach = 0;
};

// Step through one direction's beam runs from the head outwards: a wide gap
// starts the count again, a gap of a space after counted beams ends it.
DirectionBeams CountDirection(const BeamTraceScratch& s, int a, double h, double beamH, int dir) {
    DirectionBeams result;
    const int count = s.beamRunCount[a];
    for (int i = 0; i < count; i++) {
        result.thickness = std::max(result.thickness, s.beamRuns[a][i].end - s.beamRuns[a][i].start);
        result.reach = std::max<int>(result.reach, s.beamRuns[a][i].reach);
    }
    Elements all;
    double smallestGap = 2 * h;
    for (int i = 0; i < count; i++) {
        const TraceRun& run = s.beamRuns[a][i];
        const int thick = run.end - run.start;
        if (i > 0) {
            // With h = 10, gaps of 4 and then 9 restart the count, since 9 is over 4 + 2.5: what
            // came before lay nearer the head and isn't counted with the group further out.
            const double gap = run.start - s.beamRuns[a][i - 1].end;
            if ((gap > std::min(smallestGap, gap) + h / 4 && thick > 0) ||
                (gap >= 1.25 * h && thick >= 0.6 * h))
                all.count = 0;
            smallestGap = std::min(smallestGap, gap);
            // Reached with a count above 0 when the run is too thin to restart it; that run is
            // then left out.
            if (gap >= 2 * h && all.count > 0) break;
        }
        int y0 = s.traceStartY + dir * run.start, y1 = s.traceStartY + dir * run.end;
        all.AddRun(std::min(y0, y1), std::max(y0, y1), run.reach, thick, BeamCountOfThickness(thick, beamH));
    }
    // Short reaches keep all elements; from 6 * h on, an element needs two thirds of the thickest
    // run, 8 rows where that has 12.
    const bool everyOne = result.reach < 6 * h;
    for (int e = 0; e < all.count; e++)
        if (everyOne || 3 * all.items[e].thickness >= 2 * result.thickness)
            result.strong.items[result.strong.count++] = all.items[e];
    return result;
}

}  // namespace

void CountBeamsAndFlags(const BeamTraceScratch& s, int side, double h, StemTraceRecord* record,
                        NoteRecord* note) {
    // These are the units of the stave last set, so the call has to follow the trace of the same
    // stave.
    const int u = StaveLineUnit, v = StaveHalfUnit;
    const int dir = s.downward ? 1 : -1;
    const double beamH = note->cue ? kCueBeamScale * h : h;
    auto rowOf = [&](int offset) { return s.traceStartY + dir * offset; };

    // The best beam direction: the longest reach while reaches are short,
    // then the most strong elements.
    int best = -1;
    DirectionBeams winner;
    for (int a = 0; a < kBeamDirections; a++) {
        if (s.beamRunCount[a] == 0) continue;
        DirectionBeams d = CountDirection(s, a, h, beamH, dir);
        bool wins;
        // With h = 10, a winner reaching 50 loses to a direction reaching 70; from then on reach
        // no longer decides, and a direction with more strong elements takes over.
        if (best < 0 || winner.reach <= 6 * h)
            wins = best < 0 || d.reach > winner.reach ||
                   (d.reach == winner.reach && d.thickness > winner.thickness);
        else
            wins =
                d.strong.count > winner.strong.count ||
                (d.strong.count == winner.strong.count && d.reach >= 6 * h && d.thickness > winner.thickness);
        if (wins) {
            best = a;
            winner = d;
        }
    }
    Elements elements = winner.strong;
    // Taken before the stubs are added: elementCount holds the long beams, count includes the
    // stubs.
    const int strongCount = elements.count;

    // Inner beams: short stubs between the head and the first long beam. The
    // probes of neighbouring directions all find the same stub: rows already
    // taken by one direction's stub add nothing again.
    int b0 = 0;
    if (elements.count > 0) {
        b0 = s.beamRuns[best][0].start;
        TraceRun inner[kMaxBeamElements];
        int innerCount = 0;
        auto taken = [&](int start, int end) {
            for (int i = 0; i < innerCount; i++)
                if (start < inner[i].end && inner[i].start < end) return true;
            return false;
        };
        for (int a = 0; a < kBeamDirections && elements.count < kMaxBeamElements; a++)
            for (int r = s.edgeRunCount[a] - 1; r >= 0; r--) {
                int start = s.edgeRuns[a][r].start, end = s.edgeRuns[a][r].end;
                // The stub runs into the beam, so it is cut back to a unit before it and dropped
                // if under 2 units remain.
                if (std::abs(end - b0) <= v) {
                    end = b0 - u;
                    if (end - start < 2 * u) continue;
                }
                if (!(end < b0 || start < b0 - 1.5 * h) || 4 * (end - start) < 3 * winner.thickness) continue;
                if (!taken(start, end) && innerCount < kMaxBeamElements) {
                    inner[innerCount++] = {int16_t(start), int16_t(end), 0};
                    int y0 = rowOf(start), y1 = rowOf(end);
                    elements.AddRun(std::min(y0, y1), std::max(y0, y1), 4 * u, end - start,
                                    BeamCountOfThickness(end - start, beamH));
                }
                // Runs are taken from the beam towards the head, so the ones left lie further off
                // still.
                if (end < b0 - 1.5 * h) break;
            }
    }

    // Flags: runs stepping outwards along one direction, each starting a half
    // space beyond the one before.
    int bestFlag = -1, bestG = 0, bestP = 0, bestN = 0;
    for (int f = 0; f < kFlagDirections; f++) {
        const TraceRun* runs = s.flagRuns[f];
        int n = 0, g = 0, walked = 0;
        for (int i = 0; i < s.flagRunCount[f]; i++) {
            // Ink from the first beam outwards belongs to the beams.
            if (elements.count > 0 && runs[i].end >= b0) break;
            const int thick = runs[i].end - runs[i].start;
            bool inGroup = i > 0 && runs[i].start - runs[i - 1].end <= 2 * h &&
                           runs[i].start - runs[i - 1].start <= 3 * h;
            if (!inGroup) {
                n = 1;
                g = thick;
            } else {
                g = std::max(g, thick);
                // Both ends have to move on, or the run counts as more of the same flag.
                if (runs[i].start >= runs[i - 1].start + h && runs[i].end >= runs[i - 1].end + h / 2) n++;
            }
            walked++;
        }
        if (walked == 0) continue;
        int p = 0;
        // Counts the runs with at least two thirds of the greatest thickness g.
        for (int i = 0; i < std::min(n, int(s.flagRunCount[f])); i++)
            if (3 * (runs[i].end - runs[i].start) >= 2 * g) p++;
        // Against a best of 12, a direction wins outright at 17, or from 9 up if it has more
        // strong runs.
        if (3 * g > 4 * bestG || (4 * g >= 3 * bestG && p > bestP)) {
            bestFlag = f;
            bestG = g;
            bestP = p;
            bestN = n;
        }
    }

    StemTraceHalf& half = record->halves[side];
    half = StemTraceHalf();
    const uint8_t beamsBit = TraceBeamsBit(side), crossBit = TraceCrossStaffBit(side);
    // Clears this side's bits alone; the record is shared with the other side.
    record->traceFlags = uint8_t(record->traceFlags & ~(beamsBit | crossBit));
    // Beams take precedence: flags are recorded if no beam element was found.
    if (bestFlag < 0 || bestP == 0 || elements.count > 0) {
        half.count = uint8_t(elements.count);
        half.elementCount = uint8_t(strongCount);
        if (elements.count == 0) {
            note->flagTop = note->flagBottom = 0;
            return;
        }
        record->traceFlags |= beamsBit;
        if (s.crossStaff[best]) record->traceFlags |= crossBit;
        const int32_t slope = GetBeamProbeTables().slope[best];
        // Turned to rows per column going outwards, so ConfirmBeamElements has to turn the left
        // side back.
        half.slope = side == kLeftHalf ? -slope : slope;
        int top = elements.items[0].top, bottom = elements.items[0].bottom;
        for (int e = 0; e < elements.count; e++) {
            half.elementTop[e] = int16_t(elements.items[e].top);
            half.elementBottom[e] = int16_t(elements.items[e].bottom);
            half.elementLength[e] = int16_t(elements.items[e].reach);
            top = std::min(top, elements.items[e].top);
            bottom = std::max(bottom, elements.items[e].bottom);
        }
        // The rows reach half a space past the elements above and below.
        note->flagTop = int16_t(top - h);
        note->flagBottom = int16_t(bottom + h);
        return;
    }
    // The flag region over the strong runs, widened towards the head.
    int top = 0, bottom = 0;
    bool any = false;
    const TraceRun* runs = s.flagRuns[bestFlag];
    for (int i = 0; i < std::min(bestN, int(s.flagRunCount[bestFlag])); i++) {
        if (3 * (runs[i].end - runs[i].start) < 2 * bestG) continue;
        int y0 = rowOf(runs[i].start), y1 = rowOf(runs[i].end);
        top = any ? std::min({top, y0, y1}) : std::min(y0, y1);
        bottom = any ? std::max({bottom, y0, y1}) : std::max(y0, y1);
        any = true;
    }
    // Moves the edge facing the head: the bottom for an up stem, the top for a down stem.
    auto widened = [&](double by, int* t, int* b) {
        *t = dir < 0 ? top : int(top - by);
        *b = dir < 0 ? int(bottom + by) : bottom;
    };
    int outerTop, outerBottom, innerTop, innerBottom;
    widened(3 * h, &outerTop, &outerBottom);
    widened(h, &innerTop, &innerBottom);
    half.count = uint8_t(bestP);
    half.elementTop[0] = int16_t(outerTop);
    half.elementBottom[0] = int16_t(outerBottom);
    half.flagInnerTop = int16_t(innerTop);
    half.flagInnerBottom = int16_t(innerBottom);
    // A flag has no measured reach, so it gets a nominal 7 units.
    half.elementLength[0] = int16_t(7 * u);
    note->flagTop = int16_t(outerTop - h);
    note->flagBottom = int16_t(outerBottom + h);
}

void ConfirmBeamElements(const StaveRecord* staves, int staveCount, int firstStave, const NoteRecord* notes,
                         int32_t noteCount, StemTraceRecord* const records[4]) {
    for (int i = 0; i < noteCount; i++) {
        const NoteRecord& a = notes[i];
        if (!StemmedForBeams(a) || !BeamNoteAccepted(a)) continue;
        const int stave = FindStaveInSystem(staves, staveCount, firstStave, a.staff);
        if (stave < 0) continue;
        SetStaveDrawingUnits(staves, stave);
        const int u = StaveLineUnit;
        const int S = int(GetStaveLineSpacing(staves, staveCount, stave));
        for (int slot = 0; slot < kStemSlots; slot++) {
            if (a.stemLength[slot] <= 0) continue;
            const int ax = StemPageX(a, slot, u);
            for (int side = 0; side < 2; side++) {
                StemTraceRecord& record = records[slot][i];
                // A half holding flags has no beams bit, and its count is left as it is.
                if (!(record.traceFlags & TraceBeamsBit(side))) continue;
                StemTraceHalf& half = record.halves[side];
                const int elements = std::min<int>(half.count, kMaxBeamElements);
                bool kept = false;
                for (int e = 0; e < elements && !kept; e++) {
                    // An element of two head widths needs no neighbour, and one confirmed element
                    // keeps the whole half.
                    if (half.elementLength[e] >= 2 * (a.right - a.left)) {
                        kept = true;
                        break;
                    }
                    // A's element: x range outwards from its stem, rows at it.
                    const int ex0 = side == kRightHalf ? ax : ax - half.elementLength[e];
                    const int ex1 = side == kRightHalf ? ax + half.elementLength[e] : ax;
                    for (int j = 0; j < noteCount && !kept; j++) {
                        const NoteRecord& b = notes[j];
                        if (j == i || !BeamNoteAccepted(b) || !StemmedForBeams(b) ||
                            std::abs(b.staff - a.staff) > 1)
                            continue;
                        // The neighbour must lie wholly outwards of this head.
                        if (side == kRightHalf ? b.left <= a.right : b.right >= a.left) continue;
                        for (int bs = 0; bs < kStemSlots && !kept; bs++) {
                            if (b.stemLength[bs] <= 0) continue;
                            const int bx = StemPageX(b, bs, u);
                            if (std::abs(bx - ax) < S) continue;
                            const StemTraceRecord& other = records[bs][j];
                            // The halves are 0 and 1, so this is the neighbour's side turned
                            // towards the note.
                            const int facing = 1 - side;
                            if (!(other.traceFlags & TraceBeamsBit(facing))) continue;
                            const StemTraceHalf& oh = other.halves[facing];
                            // The stored slope runs outwards; back to page dy per dx.
                            const int32_t pageSlope = facing == kLeftHalf ? -oh.slope : oh.slope;
                            // Neighbour's stem at 300, own at 200, slope 286: its rows move up by
                            // 7 to be compared at the own stem.
                            const int shift = RoundHalfAway(double(ax - bx) * pageSlope / 4096);
                            for (int f = 0; f < std::min<int>(oh.count, kMaxBeamElements) && !kept; f++) {
                                const int fx0 = facing == kRightHalf ? bx : bx - oh.elementLength[f];
                                const int fx1 = facing == kRightHalf ? bx + oh.elementLength[f] : bx;
                                const int xGap = std::max({0, fx0 - ex1, ex0 - fx1});
                                const int yGap =
                                    std::max({0, oh.elementTop[f] + shift - half.elementBottom[e],
                                              half.elementTop[e] - (oh.elementBottom[f] + shift)});
                                kept = xGap <= S && yGap <= S;
                            }
                        }
                    }
                }
                // A cleared half keeps its beams bit but has no elements, so it can't confirm a
                // note checked after it.
                if (!kept) half.count = half.elementCount = 0;
            }
        }
    }
}

bool TraceNoteStemEnds(const BitPlane& image, const StaveRecord* staves, int staveCount, int firstStave,
                       NoteRecord* notes, int32_t noteCount, StemTraceRecord* const records[4],
                       BeamTraceScratch* scratch) {
    for (int i = 0; i < noteCount; i++) {
        NoteRecord& n = notes[i];
        if (n.duration > kDurationQuarter && n.duration != kDurationTabNumber) continue;
        // On an abort the notes from this one on have no fresh records, so false means the result
        // is incomplete.
        if (PollReadingAbort(1) == 0) return false;
        const int stave = FindStaveInSystem(staves, staveCount, firstStave, n.staff);
        if (stave < 0) continue;
        SetStaveDrawingUnits(staves, stave);
        const double h = GetStaveLineSpacing(staves, staveCount, stave) / 2;
        for (int slot = 0; slot < kStemSlots; slot++) {
            StemTraceRecord& record = records[slot][i];
            // Cleared before the stem test, so a slot without a stem doesn't keep counts from an
            // earlier call.
            record.halves[kLeftHalf].count = record.halves[kRightHalf].count = 0;
            if (n.stemLength[slot] < 1) continue;
            // stemLength is in spaces: 3 at h = 10 gives 60 pixels.
            const int length = int(n.stemLength[slot] * 2 * h);
            const int x = StemPageX(n, slot, StaveLineUnit);
            for (int side = 0; side < 2; side++) {
                if (SlotIsUp(slot))
                    TraceStemEndUp(image, notes, noteCount, i, staves, staveCount, stave, scratch, side,
                                   length, x);
                else
                    TraceStemEndDown(image, notes, noteCount, i, staves, staveCount, stave, scratch, side,
                                     length, x);
                // An abort raised meanwhile ends the pass before the scratch is counted.
                if (ReadingAbortFlag) return false;
                CountBeamsAndFlags(*scratch, side, h, &record, &n);
            }
        }
    }
    return true;
}
