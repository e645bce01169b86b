// slurtrace.cpp: tracing thin strokes around a stave and telling hairpin
// strokes from slurs.
#include "reading/core/slurtrace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "reading/core/objectqueries.h"
#include "reading/core/stavegroup.h"
#include "reading/core/staves.h"

namespace {

// Tunables, in half units v unless stated.
const int kPointColumns = 4;          // a point every 4 columns
const int kThickRun = 5;              // a run taller than 5v is thick for the thick counter
const int kThickPoint = 4;            // a point whose run is taller than 4v is thick
const int kMaxThickColumns = 3;       // more thick columns in a row end a branch
const int kMaxSearchSteps = 3;        // the search range grows by at most 3v each way
const int kMaxBendDegrees = 35;       // between the slopes of the last two point pairs
const int kDirectionRise = 3;         // a point pair moving more than 3v has a direction
const int kMaxLineColumns = 8;        // point columns on a stave line before the branch ends
const int kLinkWhites = 2;            // white pixels on the link before...
const int kLinkBlacks = 3;            // ...three black ones end the branch
const int kMaxThickSharePct = 30;     // of a candidate's points
const int kMinShapeRatioTenths = 15;  // 4v x points / height
const int kMaxOnLinePctShort = 60;    // below 21 points
const int kMaxOnLinePctLong = 40;     // from 21 points
const int kShortTracePoints = 21;
const int kFlatPointsEighths = 7;  // of the points within 2v of the common level
const int kMinFlatPoints = 9;
// The two masks differ only in bit 0x1000: it is asked for on the neighbouring staves but left out
// on the trace's own stave.
const int kEngineAllMask = 0x37FF;
const int kEngineOwnMask = 0x27FF;
const int kNearHeadPoints = 8;  // a head hits only away from the trace's ends

// Shared by every trace. SetSlurTraceEngineQuery puts the default back for a null argument, so the
// checks can call it without a test.
EngineObjectQuery gEngineQuery = FindEngineObjectInBox;

// How a branch goes on after a column. Both end values stop it, but a side branch that fails in
// its very first column is dropped, while one that ends with kEndKeep stays as a candidate.
enum class Step { kGoOn, kEndKeep, kEndFailed };

// First and last black sample of a column, both inclusive, so a run of a single sample has height
// 0.
struct Run {
    int top, bottom;
};
// Running state of one branch. It is passed by value into TraceStep, so a side branch continues
// from the counts at its fork without disturbing the branch it left.
struct Counters {
    int thick = 0, line = 0, direction = 0;  // direction: -1 up, 1 down, 0 none yet
};

// Pixels outside the page read as white, so a trace that reaches the border runs out of ink there.
bool SceneBlack(const TraceScene& sc, int x, int y) {
    if (x < 0 || y < 0 || x >= sc.page->width || y >= sc.page->height) return false;
    return sc.page->Black(x, y);
}

void MarkSample(const TraceScene& sc, int x, int y) {
    if (x >= 1 && x <= sc.page->width - 1) sc.marks->Mark(x, y);
}

int SceneLineY(const TraceScene& sc, int line, int x) {
    return sc.staves[sc.stave].top + RoundStaveLineOffset(sc.staves, sc.stave, line, x);
}

// The search range of column x from the previous run, grown over black pixels.
Run SearchRange(const TraceScene& sc, int x, Run run) {
    // The range starts as the previous run, so the stroke must share rows with it or be reached by
    // growing. With v = 2 and a run 100..104, black at 98, 96 and 94 widens the range to 94..104
    // and no further. The band tests keep both limits strictly inside the band.
    int v = sc.v;
    for (int i = 0; i < kMaxSearchSteps && run.top > sc.bandTop + v && SceneBlack(sc, x, run.top - v); i++)
        run.top -= v;
    for (int i = 0;
         i < kMaxSearchSteps && run.bottom < sc.bandBottom - v && SceneBlack(sc, x, run.bottom + v); i++)
        run.bottom += v;
    return run;
}

// The runs of black samples of column x within the range, marked.
int TraceColumnRuns(const TraceScene& sc, int x, Run range, Run* runs, int room) {
    // Only every v-th row is looked at, so a white gap between two samples goes unseen. Runs come
    // out from top to bottom, which makes runs[0] in TraceStep the topmost. Once `room` is used
    // up, further runs are marked but not returned.
    int count = 0;
    bool inRun = false;
    for (int y = range.top; y <= range.bottom; y += sc.v) {
        if (!SceneBlack(sc, x, y)) {
            inRun = false;
            continue;
        }
        MarkSample(sc, x, y);
        if (inRun) {
            runs[count - 1].bottom = y;
        } else if (count < room) {
            runs[count++] = Run{y, y};
            inRun = true;
        }
    }
    return count;
}

// A second white pixel before the third black one on the straight line from
// the last point to the new one.
bool LinkBroken(const TraceScene& sc, int x, int step, int fromY, int toY) {
    // The link has four samples, the last being the new point itself. Two white ones leave at most
    // two black, so the link holds only when at least three of the four are black, in whatever
    // order.
    int whites = 0, blacks = 0;
    for (int j = 1; j <= kPointColumns; j++) {
        int xx = x - step * (kPointColumns - j);
        int yy = fromY + (toY - fromY) * j / kPointColumns;
        if (SceneBlack(sc, xx, yy)) {
            if (++blacks >= kLinkBlacks) return false;
        } else if (++whites >= kLinkWhites) {
            return true;
        }
    }
    return false;
}

const double kPiRadians = 3.14159265358979323846;
int WholeDegrees(int dy, int dx) { return int(std::atan2(double(dy), double(dx)) * 180.0 / kPiRadians); }

// The line is widened by its own thickness on both sides, so a run that merely comes close to it
// counts as touching.
bool TouchesStaveLine(const TraceScene& sc, int x, Run run) {
    const StaveRecord& s = sc.staves[sc.stave];
    int th = s.lineThickness;
    for (int line = 0; line < s.lineCount; line++) {
        int ly = SceneLineY(sc, line, x);
        if (run.top <= ly + th && run.bottom >= ly - th) return true;
    }
    return false;
}

// One column of a branch: the thick counter, and at point columns the new
// point with its checks.
Step TakeColumn(const TraceScene& sc, const TraceState& st, TraceBranch& b, int x, Run run, int step,
                Counters& k) {
    int v = sc.v;
    int height = run.bottom - run.top;
    // This counter runs in every column, not just at point columns, and one thin column resets it.
    // The fourth thick column in a row ends the branch but keeps its points.
    k.thick = height > kThickRun * v ? k.thick + 1 : 0;
    if (k.thick > kMaxThickColumns) return Step::kEndKeep;
    // A negative step cancels the negative distance, so both directions count alike: with v = 2
    // and a start at 100, the left trace sets its first point at x = 92. Point i therefore lies 4v
    // * i columns from the start, which the later steps use to recover x from the index.
    if (((x - st.startX) / step) % kPointColumns != 0) return Step::kGoOn;
    int n = b.count;
    if (n <= 0 || n >= kMaxTracePoints) return Step::kEndKeep;
    int ny = (run.top + run.bottom) / 2;
    // Tested before the point is written, so a broken link leaves the branch with the points it
    // had.
    if (LinkBroken(sc, x, step, b.y[n - 1], ny)) return Step::kEndFailed;
    b.y[n] = int16_t(ny);
    b.thick[n] = height > kThickPoint * v ? 1 : 0;
    b.onLine[n] = 0;
    if (n >= 4) {
        // Each slope spans two point gaps, 8v columns. With v = 2, a level pair followed by one
        // that drops 16 rows over 16 columns bends by 45 degrees and ends the branch. Setting
        // count to n - 1 drops the previous point as well as the new one, since the bend began
        // before it was noticed.
        int bend =
            std::abs(WholeDegrees(ny - b.y[n - 2], 8 * v) - WholeDegrees(b.y[n - 2] - b.y[n - 4], 8 * v));
        if (bend > 180) bend = 360 - bend;
        if (bend > kMaxBendDegrees) {
            b.count = n - 1;
            return Step::kEndFailed;
        }
    }
    // Thick points are left out because the middle of a tall run need not lie on the thin stroke.
    // The move is measured over two points: with v = 2, up to 6 rows in either direction counts as
    // level.
    if (n >= 2 && height <= kThickPoint * v && !b.thick[n - 2]) {
        int dy = ny - b.y[n - 2];
        int d = dy < -kDirectionRise * v ? -1 : dy > kDirectionRise * v ? 1 : 0;
        if (k.direction == 0) {
            k.direction = d;
        } else if (d != k.direction) {
            b.count = n - 1;
            return Step::kEndFailed;
        }
    }
    int th = sc.staves[sc.stave].lineThickness;
    bool touched = false;
    // The line test is needed only where the run reaches the stave's extent, widened by the line
    // thickness.
    if (run.bottom >= sc.extentTop - th && run.top <= sc.extentBottom + th) {
        touched = TouchesStaveLine(sc, x, run);
        if (!touched) {
            k.line = 0;
        } else {
            if (++k.line > kMaxLineColumns) {
                // After the ninth touching point column in a row the branch is cut back to its
                // last point clear of the lines, so the stretch that followed the stave line is
                // lost but the stroke before it survives. StartTrace sets kept to 1, so the start
                // point remains.
                b.count = b.kept;
                return Step::kEndFailed;
            }
            // A touching run whose middle has not moved since the last point is taken as the line
            // itself. Points that cross a line at a slope are left for FlagOnLinePoints to judge
            // by distance.
            if (ny == b.y[n - 1]) b.onLine[n] = 1;
        }
    }
    b.count = n + 1;
    // `kept` moves up only at points that touch no line, which is what the cut above relies on.
    if (!touched) b.kept = b.count;
    return b.count >= kMaxTracePoints ? Step::kEndKeep : Step::kGoOn;
}

// Follows branch `index` from column x on; further runs of a column open new
// branches, each followed to its end at once.
void TraceStep(const TraceScene& sc, TraceState& st, int index, int x, Run run, int step, Counters k) {
    // This array lies on the stack of each recursion level. The depth stays small because each
    // nested call belongs to a newly opened branch, and there are at most kMaxTraceBranches of
    // them.
    Run runs[kMaxTracePoints];
    for (;;) {
        if (x < 1 || x >= sc.page->width) return;
        int count = TraceColumnRuns(sc, x, SearchRange(sc, x, run), runs, kMaxTracePoints);
        if (count == 0) return;
        // The branch must be copied before TakeColumn adds runs[0] to it, or the side branches
        // would start with a point from the wrong run. The counters are saved below for the same
        // reason. The copy is made only when the column forks and a branch slot is free.
        std::unique_ptr<TraceBranch> before;
        if (count > 1 && st.branchCount < kMaxTraceBranches)
            before.reset(new TraceBranch(st.branches[index]));
        Counters kBefore = k;
        Step taken = TakeColumn(sc, st, st.branches[index], x, runs[0], step, k);
        // The other runs are opened even if the topmost one has just ended its branch. Each is
        // followed to its end before this branch moves on, so early forks may use up the slots
        // that later ones would need.
        for (int r = 1; r < count && before && st.branchCount < kMaxTraceBranches; r++) {
            int nb = st.branchCount++;
            st.branches[nb] = *before;
            Counters kn = kBefore;
            Step first = TakeColumn(sc, st, st.branches[nb], x, runs[r], step, kn);
            // The slot can simply be given back, because nothing else was opened between taking it
            // and this failure.
            if (first == Step::kEndFailed)
                st.branchCount--;
            else if (first == Step::kGoOn)
                TraceStep(sc, st, nb, x + step, runs[r], step, kn);
        }
        if (taken != Step::kGoOn) return;
        run = runs[0];
        x += step;
    }
}

void FlagOnLinePoints(const TraceScene& sc, TraceState& st, int sign) {
    const StaveRecord& s = sc.staves[sc.stave];
    int tolerance = std::max(1, (s.lineThickness + 1) / 2);
    for (int b = 0; b < st.branchCount; b++) {
        TraceBranch& br = st.branches[b];
        for (int i = 0; i < br.count; i++) {
            if (br.onLine[i]) continue;
            int x = st.startX + sign * 4 * sc.v * i;
            for (int line = 0; line < s.lineCount && !br.onLine[i]; line++)
                if (std::abs(br.y[i] - SceneLineY(sc, line, x)) <= tolerance) br.onLine[i] = 1;
        }
    }
}

// No bounds check is needed: 500 left points and 499 right ones, the start point being skipped on
// the right, fit into the 1000 places.
void Push(TraceCandidate& c, const TraceBranch& b, int i) {
    c.y[c.count] = b.y[i];
    c.thick[c.count] = b.thick[i];
    c.onLine[c.count] = b.onLine[i];
    c.count++;
}

// The best combination so far, stroke or slur. kTraceNothing means none has been accepted; the
// apex fields matter only for a slur.
struct AcceptedSlur {
    TraceCandidate trace;
    int kind = kTraceNothing;
    int apexPos = 0, bulge = 0, apexY = 0;
};

// Undoes the bulge encoding of ClassifyTrace: the low seven bits are the apex's distance from the
// middle of the ends, in 127ths of the width. With ends at 200, width 254 and bulge 128 + 32, the
// rise is 64 and the apex lies at 136.
int ApexYOf(const SlurRecord& s) {
    int middle = (s.leftY + s.rightY) / 2;
    int rise = (s.rightX - s.leftX) * (s.bulge & 127) / 127;
    return (s.bulge & 128) ? middle - rise : middle + rise;
}

// On an engine slur: overlapping it in x and near it in y.
bool OnEngineSlur(const AcceptedSlur& a, int v, const TraceScene& sc, const TraceTables& t) {
    // The engine's slurs are the first engineSlurs records of the table. One stave height of slack
    // is allowed in y, as the traced ink and the engine's record need not agree closely.
    const TraceCandidate& c = a.trace;
    int rightX = c.startX + 4 * v * (c.count - 1);
    int h = sc.staves[sc.stave].bottom - sc.staves[sc.stave].top;
    for (int i = 0; i < t.engineSlurs; i++) {
        const SlurRecord& e = t.slurs[i];
        if (!(e.leftX < rightX && c.startX < e.rightX)) continue;
        int apex = ApexYOf(e);
        bool near = c.y[0] <= std::max(apex, int(std::max(e.leftY, e.rightY))) + h &&
                    c.y[c.count - 1] >= std::min(apex, int(std::min(e.leftY, e.rightY))) - h;
        if (near) return true;
    }
    return false;
}

bool MiddleInBox(int mx, int my, const HairpinRecord& box) {
    return mx >= box.x0 && mx <= box.x1 && my >= box.y0 && my <= box.y1;
}

void StoreStroke(const TraceCandidate& c, int v, TraceTables& t) {
    HairpinRecord n{};
    n.x0 = int16_t(c.startX);
    n.y0 = c.y[0];
    n.x1 = int16_t(c.startX + 4 * v * (c.count - 1));
    n.y1 = c.y[c.count - 1];
    for (int i = t.firstStroke; i < *t.hairpinCount;) {
        HairpinRecord& old = t.hairpins[i];
        bool same = MiddleInBox((old.x0 + old.x1) / 2, (old.y0 + old.y1) / 2, n) ||
                    MiddleInBox((n.x0 + n.x1) / 2, (n.y0 + n.y1) / 2, old);
        if (!same) {
            i++;
            continue;
        }
        // A longer old stroke wins and nothing is stored; at equal length the new one replaces it.
        // After a removal i stays put, since the next record has moved into its place.
        if (old.x1 - old.x0 > n.x1 - n.x0) return;
        std::memmove(&t.hairpins[i], &t.hairpins[i + 1],
                     sizeof(HairpinRecord) * size_t(*t.hairpinCount - i - 1));
        (*t.hairpinCount)--;
    }
    // With the table full the new stroke is dropped.
    if (*t.hairpinCount < kMaxPageHairpins) t.hairpins[(*t.hairpinCount)++] = n;
}

int ArcAt(const int16_t* table, int step, int leftX, int x) {
    return table[std::clamp((x - leftX) / step, 0, kSlurArcSamples - 1)];
}

// A measure of how strongly a slur curves, used by StoreSlur to choose between two copies of the
// same arc.
int EndsFromApex(const SlurRecord& s, int apexY) {
    return std::abs(s.leftY - apexY) + std::abs(s.rightY - apexY);
}

// Two arcs overlapping by at least 4v that run close together over the overlap.
bool SameSlur(const SlurRecord& a, const int16_t* arcA, int stepA, const SlurRecord& b, int v,
              int halfSpace) {
    // The arcs are compared every 4v columns over their common stretch. With halfSpace 10 they
    // count as one slur if they never differ by more than 10, if the mean difference is at most 5,
    // or if the mean is at most 10 and the parts outside the overlap add up to less than half of
    // it.
    int from = std::max(a.leftX, b.leftX), to = std::min(a.rightX, b.rightX);
    int overlap = to - from;
    if (overlap < 4 * v) return false;
    int16_t arcB[kSlurArcSamples];
    int bw = b.rightX - b.leftX;
    int stepB =
        SampleSlurArc(b.leftX, b.leftY, b.leftX + bw * b.apexPos / 127, ApexYOf(b), b.rightX, b.rightY, arcB);
    int sum = 0, most = 0, samples = 0;
    for (int x = from; x <= to; x += 4 * v) {
        int d = std::abs(ArcAt(arcA, stepA, a.leftX, x) - ArcAt(arcB, stepB, b.leftX, x));
        sum += d;
        most = std::max(most, d);
        samples++;
    }
    int mean = sum / std::max(samples, 1);
    int outside = (a.rightX - a.leftX - overlap) + (bw - overlap);
    return most <= halfSpace || mean <= halfSpace / 2 || (mean <= halfSpace && outside < overlap / 2);
}

void StoreSlur(const AcceptedSlur& a, int v, TraceTables& t) {
    const TraceCandidate& c = a.trace;
    int width = 4 * v * (c.count - 1);
    SlurRecord n{};
    n.leftX = int16_t(c.startX);
    n.leftY = c.y[0];
    n.rightX = int16_t(c.startX + width);
    n.rightY = c.y[c.count - 1];
    n.apexPos = uint8_t(std::min(a.apexPos, 254));
    n.bulge = uint8_t(a.bulge);
    int16_t arc[kSlurArcSamples];
    // The arc is drawn through the exact apex row of the trace, not the one decoded from the
    // bulge, which has lost some rows to rounding.
    int step =
        SampleSlurArc(n.leftX, n.leftY, c.startX + width * a.apexPos / 127, a.apexY, n.rightX, n.rightY, arc);
    // The comparison starts behind the engine's slurs, so a traced slur can never replace one of
    // them.
    int first = std::max(t.firstSlur, t.engineSlurs);
    for (int i = first; i < *t.slurCount;) {
        const SlurRecord& old = t.slurs[i];
        if (!SameSlur(n, arc, step, old, v, t.halfSpace)) {
            i++;
            continue;
        }
        // The old slur stays only if it curves more strongly; on a tie the newer trace takes over.
        if (EndsFromApex(old, ApexYOf(old)) > EndsFromApex(n, a.apexY)) return;
        std::memmove(&t.slurs[i], &t.slurs[i + 1], sizeof(SlurRecord) * size_t(*t.slurCount - i - 1));
        (*t.slurCount)--;
    }
    if (*t.slurCount < kMaxPageSlurs) t.slurs[(*t.slurCount)++] = n;
}

// ---- the object checks of an accepted trace

struct Window {
    int x0, x1, y0, y1;
};
// What one window of a trace meets: kHit rejects the trace at once, while kOccupied only counts
// towards the limit in TraceHitsObject.
enum class Decision { kFree, kOccupied, kHit };

// Looks at columns only. An object that sticks out of the window on just one side fails it and so
// counts as occupied, not as a hit.
bool WithinOrCovering(int a0, int a1, const Window& w) {
    return (a0 >= w.x0 && a1 <= w.x1) || (a0 <= w.x0 && a1 >= w.x1);
}
bool Overlaps(int x0, int x1, int y0, int y1, const Window& w) {
    return x0 < w.x1 && x1 > w.x0 && y0 < w.y1 && y1 > w.y0;
}
Decision HitOrOccupied(int x0, int x1, const Window& w) {
    return WithinOrCovering(x0, x1, w) ? Decision::kHit : Decision::kOccupied;
}

// Judges one note by its head with stem, then its flags or beams, then some of its items. The
// first part that overlaps the window decides.
Decision LookAtNote(const NoteRecord& n, const Window& w, int S, bool awayFromEnds) {
    int top = n.top, bottom = n.top + S;
    if (n.duration <= kDurationHalf) {
        // The slot picks one of four stem records, for example 3 for a stem down on the right; its
        // high byte is the stem's length in units of S. With S = 20, length 4 and head top 100,
        // the box is 100..180 for a stem down and 40..120 for a stem up, the head's own space
        // being counted in both.
        int slot = (n.stemDown ? 2 : 0) + (n.stemRight ? 1 : 0);
        int support = (n.stemOffset[slot] >> 8) & 0xff;
        if (n.stemDown)
            bottom = n.top + S * support;
        else
            top = n.top - S * (support - 1);
    }
    if (Overlaps(n.left, n.right, top, bottom, w)) {
        // The head is a hit only away from the trace's ends, because a slur naturally begins and
        // ends near the heads it joins.
        bool headMeets = WithinOrCovering(n.left, n.right, w) && n.top <= w.y1 && n.top + S >= w.y0;
        return awayFromEnds && headMeets ? Decision::kHit : Decision::kOccupied;
    }
    // Flags and beams are tested once per stem, at the head nearest its free end. Their box runs
    // from the stem side of the head to 2S beyond it, or from 2S left of the head to its right
    // edge.
    bool stemEndHead = n.stemDown ? n.lowestHead : n.highestHead;
    if (n.duration < kDurationQuarter && stemEndHead) {
        int fx0 = n.beamsRight ? (n.stemRight ? n.right : n.left) : n.left - 2 * S;
        int fx1 = n.beamsRight ? n.right + 2 * S : n.right;
        if (Overlaps(fx0, fx1, n.flagTop, n.flagBottom, w)) return HitOrOccupied(fx0, fx1, w);
    }
    for (int i = 0; i < n.itemCount && i < kMaxNoteItems; i++) {
        const NoteItem& it = n.items[i];
        if (it.code >= 128 && it.code <= 130 && Overlaps(it.left, it.right, it.top, it.bottom, w))
            return Decision::kOccupied;
    }
    return Decision::kFree;
}

template <typename Item>
Decision LookAtTexts(const Item* items, int count, const Window& w) {
    for (int i = 0; i < count; i++) {
        const Item& t = items[i];
        if (t.type == kTextDiscarded) continue;
        // A quarter of the height is cut from the top and the bottom, so a text at 100..140 counts
        // only at 110..130 and a stroke grazing its edge does not meet it.
        int q = (t.bottom - t.top) / 4;
        if (Overlaps(t.left, t.right, t.top + q, t.bottom - q, w)) return HitOrOccupied(t.left, t.right, w);
    }
    return Decision::kFree;
}

// Asks notes, symbols, texts and then the engine; the first answer other than kFree is final, so
// the order matters.
Decision LookAtWindow(const Window& w, bool awayFromEnds, const TraceScene& sc, TraceTables& t) {
    const StaveRecord& stave = sc.staves[sc.stave];
    // Staves count from 1 within their system, while notes and symbols carry a staff number from
    // 0.
    int staff = stave.staffInSystem - 1;
    int S = RoundStaveLineSpacing(sc.staves, sc.staveCount, sc.stave);
    for (int i = 0; i < t.noteCount; i++) {
        const NoteRecord& n = t.notes[i];
        if (n.staff != staff || n.doubt > kDoubtAccepted) continue;
        // The margin of 2S equals the reach of the flag box in LookAtNote; a smaller one would
        // skip notes whose flags meet the window.
        if (!(n.left - 2 * S <= w.x1 && n.right + 2 * S >= w.x0)) continue;
        Decision d = LookAtNote(n, w, S, awayFromEnds);
        if (d != Decision::kFree) return d;
    }
    for (int i = 0; i < *t.symbolCount;) {
        const SymbolRecord& s = t.symbols[i];
        bool skip = s.staff != staff || (s.code >= 32 && s.code <= 57) || !(s.left < w.x1 && s.right > w.x0);
        int y0 = StaveStepToY(sc.staves, sc.staveCount, sc.stave, s.left, s.topRow);
        int y1 = StaveStepToY(sc.staves, sc.staveCount, sc.stave, s.left, s.bottomRow);
        if (skip || !(y0 < w.y1 && y1 > w.y0)) {
            i++;
            continue;
        }
        // A rest of these codes that the trace crosses is removed instead of blocking it. i is not
        // advanced, as the next symbol has moved into its place. The removal stands whatever the
        // later windows decide.
        if (s.code >= kSymbolHalfRest && s.code <= kSymbolBreveRest) {
            DeleteSymbolRecord(t.symbols, t.symbolCount, i);
            continue;
        }
        return HitOrOccupied(s.left, s.right, w);
    }
    Decision d = LookAtTexts(t.shortTexts, t.shortTextCount, w);
    if (d == Decision::kFree) d = LookAtTexts(t.texts, t.textCount, w);
    if (d != Decision::kFree) return d;
    auto found = [&](int s, int mask) {
        return gEngineQuery(sc.staves, sc.staveCount, s, w.x0, w.y0, w.x1, w.y1, mask, 0) != -1;
    };
    // Ink above the group's first stave or below the last stave of a system may belong to the
    // neighbour, so its engine objects are asked for too. Between staves of one system only the
    // trace's own stave is checked.
    bool firstOfGroup = sc.stave == t.firstStave;
    if (firstOfGroup && sc.stave > 0 && found(sc.stave - 1, kEngineAllMask)) return Decision::kHit;
    bool nextElsewhere = sc.stave + 1 < sc.staveCount && sc.staves[sc.stave + 1].system != stave.system;
    if (nextElsewhere && found(sc.stave + 1, kEngineAllMask)) return Decision::kHit;
    if (found(sc.stave, kEngineOwnMask)) return Decision::kHit;
    return Decision::kFree;
}

}  // namespace

bool TraceMarkMap::Allocate(int width, int top, int bottom) {
    width_ = std::max(width, 1);
    top_ = top;
    bottom_ = std::max(bottom, top);
    rowBytes_ = (width_ + 7) / 8;
    try {
        bits_.assign(size_t(rowBytes_) * size_t(bottom_ - top_ + 1), 0);
    } catch (const std::bad_alloc&) {
        // An empty map is a valid state: Marked then answers false and Mark does nothing.
        bits_.clear();
        return false;
    }
    return true;
}

int TraceMarkMap::Row(int y) const { return std::clamp(y, top_, bottom_) - top_; }

bool TraceMarkMap::Marked(int x, int y) const {
    if (x < 0 || x >= width_ || bits_.empty()) return false;
    // The lowest bit is the leftmost pixel: x = 10 is bit 2 of byte 1.
    return (bits_[size_t(Row(y)) * size_t(rowBytes_) + size_t(x >> 3)] >> (x & 7)) & 1;
}

void TraceMarkMap::Mark(int x, int y) {
    if (x < 0 || x >= width_ || bits_.empty()) return;
    bits_[size_t(Row(y)) * size_t(rowBytes_) + size_t(x >> 3)] |= uint8_t(1u << (x & 7));
}

void SetSlurTraceEngineQuery(EngineObjectQuery query) {
    gEngineQuery = query ? query : FindEngineObjectInBox;
}

// Takes (x, y) as black without testing it. The start run is grown up and down inside the band,
// and its middle becomes point 0, which the left and right trace share.
bool StartTrace(const TraceScene& sc, TraceState& st, int x, int y, int step) {
    int v = sc.v;
    Run run{y, y};
    MarkSample(sc, x, y);
    for (int yy = y - v; yy > sc.bandTop && SceneBlack(sc, x, yy); yy -= v) {
        MarkSample(sc, x, yy);
        run.top = yy;
    }
    for (int yy = y + v; yy < sc.bandBottom && SceneBlack(sc, x, yy); yy += v) {
        MarkSample(sc, x, yy);
        run.bottom = yy;
    }
    // Resetting branch 0 is enough to reuse a state, because the other branches are overwritten
    // whole when they are opened.
    TraceBranch& b = st.branches[0];
    b.y[0] = int16_t((run.top + run.bottom) / 2);
    b.thick[0] = run.bottom - run.top > kThickRun * v ? 1 : 0;
    b.onLine[0] = 0;
    b.count = b.kept = 1;
    st.branchCount = 1;
    // Must be set before TraceStep, since TakeColumn counts its point columns from here.
    st.startX = x;
    Counters k;
    k.thick = b.thick[0];
    TraceStep(sc, st, 0, x + step, run, step, k);
    return true;
}

int ClassifyTrace(TraceCandidate& c, int v, int halfSpace, int extentTop, int extentBottom, int* apexPos,
                  int* bulge, int* apexY) {
    // Rejects traces of five points or fewer, too steep ones and too thick ones. With v = 2, ten
    // points give a width of 80, so a height of 54 rows or more fails. It reads the candidate's
    // current count and is therefore run again after the trimming.
    auto shapeFails = [&]() {
        int n = c.count;
        if (n <= 5) return true;
        int high = *std::min_element(c.y, c.y + n), low = *std::max_element(c.y, c.y + n);
        if (low > high && 4 * v * n * 10 < kMinShapeRatioTenths * (low - high)) return true;
        int thick = int(std::count(c.thick, c.thick + n, 1));
        return thick * 100 / n > kMaxThickSharePct;
    };
    if (shapeFails()) return kTraceNothing;
    int n = c.count;
    int W = 4 * v * (n - 1);
    // The tolerance is a twentieth of the width, held between 2v and 4v: with v = 2, 11 points
    // give 4 rows and 21 points give 8.
    int T = std::clamp(W / 20, 2 * v, 4 * v);
    auto outside = [&](int y) { return y < extentTop || y > extentBottom; };
    int first = c.y[0], last = c.y[n - 1];
    // The slope is a fixed-point number in 4096ths, so the limits of 4096 stand for 45 degrees. W
    // cannot be zero, as shapeFails has let through only six points or more.
    int slope = (last - first) * 4096 / W;
    if (outside(first) && outside(last) && std::abs(last - first) < 2 * halfSpace && slope > -4096 &&
        slope < 4096) {
        bool straight = true;
        for (int k = 1; k < n - 1 && straight; k++)
            straight = std::abs(c.y[k] - (first + k * 4 * v * slope / 4096)) <= T;
        if (straight) return kTraceHairpinStroke;
    }
    // The stroke test comes first because it needs the full length; a slur is measured without the
    // thick and on-line ends. Removing a left point must move startX along with it, or all later x
    // positions would shift.
    while ((c.thick[0] || c.onLine[0]) && c.count > 4) {
        std::memmove(c.y, c.y + 1, sizeof(c.y[0]) * size_t(c.count - 1));
        std::memmove(c.thick, c.thick + 1, size_t(c.count - 1));
        std::memmove(c.onLine, c.onLine + 1, size_t(c.count - 1));
        c.count--;
        c.startX += 4 * v;
    }
    while ((c.thick[c.count - 1] || c.onLine[c.count - 1]) && c.count > 4) c.count--;
    if (shapeFails()) return kTraceNothing;
    n = c.count;
    int onLine = int(std::count(c.onLine, c.onLine + n, 1));
    // Multiplied out to avoid rounding: 20 points may have 12 on a line, but 21 points only 8.
    if (n < kShortTracePoints ? onLine * 100 > kMaxOnLinePctShort * n : onLine * 100 > kMaxOnLinePctLong * n)
        return kTraceNothing;
    W = 4 * v * (n - 1);
    T = std::clamp(W / 20, 2 * v, 4 * v);
    first = c.y[0];
    last = c.y[n - 1];
    // The apex is the thin inner point farthest beyond both ends, above or below. Equal points
    // widen from..to and the middle is taken: rows 50 44 40 40 40 44 50 give apex 3. If no inner
    // point lies beyond both ends, there is no slur.
    int best = -1, bestKind = 0, from = -1, to = -1;
    for (int i = 1; i < n - 1; i++) {
        if (c.thick[i]) continue;
        int kind = 0, score = -1;
        if (c.y[i] <= first && c.y[i] <= last) {
            kind = 1;
            score = std::min(first, last) - c.y[i];
        } else if (c.y[i] >= first && c.y[i] >= last) {
            kind = 2;
            score = c.y[i] - std::max(first, last);
        } else {
            continue;
        }
        if (score > best) {
            best = score;
            bestKind = kind;
            from = to = i;
        } else if (score == best && kind == bestKind) {
            to = i;
        }
    }
    if (from < 0) return kTraceNothing;
    int apex = (from + to) / 2;
    if (std::abs(c.y[apex] - first) <= T) return kTraceNothing;
    if (n >= kMinFlatPoints) {
        int values[2 * kMaxTracePoints];
        for (int i = 0; i < n; i++) values[i] = c.y[i];
        // A trace that stays at one level for seven eighths of its points is a flat line with a
        // stray end, not an arc. At 16 points, 14 near the level reject it.
        int level = MeanOfLargestCluster(values, n, 2 * v);
        int near = 0;
        for (int i = 0; i < n; i++)
            if (std::abs(c.y[i] - level) < 2 * v) near++;
        if (near >= n * kFlatPointsEighths / 8) return kTraceNothing;
    }
    // With ends at 200, apex at 180 and W = 160, the bulge is 15 + 128 = 143; ApexYOf turns this
    // back into 182, so up to a few rows are lost. An apex farther away than the width is capped
    // at 127.
    int middle = (first + last) / 2;
    *apexY = c.y[apex];
    *bulge = std::min(127, std::abs(middle - *apexY) * 127 / W) + (*apexY < middle ? 128 : 0);
    *apexPos = apex * 127 / (n - 1);
    return kTraceSlur;
}

int SampleSlurArc(int leftX, int leftY, int apexX, int apexY, int rightX, int rightY, int16_t* table) {
    int width = rightX - leftX;
    int u = std::max(1, int(StaveLineUnit));
    int step = 4 * u;
    // A step of 8 would need 512 samples for a width of 4096; it is raised to 17, which needs 240
    // and fits the table.
    if (width / step >= kSlurArcSamples) step = width / kSlurArcSamples + 1;
    int middle = (leftY + rightY) / 2;
    double cx1 = std::max((leftX + apexX) / 2, leftX + 1);
    double cx2 = std::min((apexX + rightX) / 2, rightX - 1);
    // The arc is a cubic Bezier curve whose two control points share this height. Halfway along,
    // the curve covers three quarters of the way from the middle of the ends to the control
    // height, so going a third past the apex makes it pass through apexY.
    double cy = apexY + (apexY - middle) / 3;
    int k = std::max(1, width / step);
    int filled = 0;
    for (int i = 1; double(i) / k <= 1.01; i++) {
        double t = double(i) / k, s = 1 - t;
        double x = s * s * s * leftX + 3 * s * s * t * cx1 + 3 * s * t * t * cx2 + t * t * t * rightX;
        double y = s * s * s * leftY + 3 * s * s * t * cy + 3 * s * t * t * cy + t * t * t * rightY;
        // The curve does not advance evenly in x, so one step may pass several table columns; all
        // of them get the current y and no gap is left.
        int reached = std::min(int((x - leftX) / step), kSlurArcSamples - 1);
        while (filled <= reached) table[filled++] = int16_t(y);
    }
    // The rest of the table repeats the last height, so a lookup past the right end still gives a
    // sensible row.
    int16_t tail = filled > 0 ? table[filled - 1] : int16_t(leftY);
    for (int i = filled; i < kSlurArcSamples; i++) table[i] = tail;
    return step;
}

bool TraceHitsObject(const TraceCandidate& c, const TraceScene& sc, TraceTables& t) {
    int n = c.count, v4 = 4 * sc.v;
    // The trace is cut into about six windows, and roughly half of them must be occupied to reject
    // it. With 40 points, k is 6 and needed is 3; a single hit is enough at any length.
    int k = std::max(2, n / 6);
    int needed = std::clamp((n - 1) / (2 * k), 1, 5);
    if (k >= n) return false;
    int occupied = 0;
    for (int h = k; h < n; h += k) {
        Window w{c.startX + v4 * (h - k), c.startX + v4 * h, std::min(c.y[h - k], c.y[h]),
                 std::max(c.y[h - k], c.y[h])};
        bool awayFromEnds = h > kNearHeadPoints && h < n - kNearHeadPoints;
        Decision d = LookAtWindow(w, awayFromEnds, sc, t);
        if (d == Decision::kHit) return true;
        if (d == Decision::kOccupied && ++occupied >= needed) return true;
    }
    return false;
}

void ClassifyAndStoreTrace(TraceState& left, TraceState& right, int startX, const TraceScene& sc,
                           TraceTables& t) {
    int v = sc.v;
    left.startX = right.startX = startX;
    FlagOnLinePoints(sc, left, -1);
    FlagOnLinePoints(sc, right, 1);
    std::unique_ptr<AcceptedSlur> best(new AcceptedSlur());
    std::unique_ptr<TraceCandidate> c(new TraceCandidate());
    int bestPoints = 0;
    for (int l = 0; l < left.branchCount; l++) {
        const TraceBranch& L = left.branches[l];
        // Thick points at the far end of the left branch are dropped here. If all are thick, kept
        // is 0 and startX below moves one point to the right, which matches the right branch
        // starting at its point 1.
        int kept = L.count;
        while (kept > 0 && L.thick[kept - 1]) kept--;
        for (int r = 0; r < right.branchCount; r++) {
            const TraceBranch& R = right.branches[r];
            c->count = 0;
            // The left branch is turned round so that x grows, and the right one starts at 1 so
            // that the shared start point appears once.
            for (int i = kept - 1; i >= 0; i--) Push(*c, L, i);
            for (int i = 1; i < R.count; i++) Push(*c, R, i);
            c->startX = startX - 4 * v * (kept - 1);
            if (c->count <= bestPoints) continue;
            int apexPos = 0, bulge = 0, apexY = 0;
            int kind =
                ClassifyTrace(*c, v, t.halfSpace, sc.extentTop, sc.extentBottom, &apexPos, &bulge, &apexY);
            if (kind == kTraceNothing) continue;
            // Copied because ClassifyTrace trims the candidate in place and the next combination
            // reuses it.
            best->trace = *c;
            best->kind = kind;
            best->apexPos = apexPos;
            best->bulge = bulge;
            best->apexY = apexY;
            bestPoints = c->count;
        }
    }
    // The object check runs only for the winner, so losing combinations never delete a rest. If
    // the winner fails, no shorter combination is tried.
    if (best->kind == kTraceNothing || TraceHitsObject(best->trace, sc, t)) return;
    if (best->kind == kTraceSlur && OnEngineSlur(*best, v, sc, t)) return;
    if (best->kind == kTraceHairpinStroke)
        StoreStroke(best->trace, v, t);
    else
        StoreSlur(*best, v, t);
}
