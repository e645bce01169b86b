// beams.cpp: the beam-line fit and the drawing of beam groups (see beams.h).
#include "render/beams.h"

#include <algorithm>
#include <cmath>

#include "render/articulations.h"
#include "render/primitives.h"
#include "foundation/viewwindows.h"
#include "render/scoreunits.h"

namespace {

// Coordinates of this size and beyond never serve as the fit's reference point.
const double kFarAway = 65536;
// The first value of each pair serves groups whose stems all point one way, the second mixed
// groups, since DrawBeamGroup passes its mixed flag as steep.
const double kLimit = 1.0 / 6, kSteepLimit = 1.0 / 3;
const double kFlat = 1.0 / 12, kSteepFlat = 1.0 / 6;
// A same-direction group's line stands this far clear of the stem ends.
const double kClearance = 6;
const double kStubLength = 8;
const double kStemPen = 0.4;
const int kDrawnMark = -100;

BeamStrokeRecorder gBeamRecorder = nullptr;
// Kept beside the drawing layer's colour so that a recorded stroke can name its index.
int gColour = 7;

void UseColour(int index) {
    gColour = index;
    SetOutputDrawColour(index);
}

// The coordinate of smallest magnitude, with its sign.
double NearestToOrigin(const double* v, int n) {
    double best = kFarAway;
    for (int i = 0; i < n; i++)
        if (std::abs(v[i]) < kFarAway && std::abs(v[i]) < std::abs(best)) best = v[i];
    return best;
}

void DrawStem(double x, double y0, double y1) {
    if (gBeamRecorder) gBeamRecorder({true, kStemPen, x, y0, x, y1, gColour});
    if (LayoutOnlyMode) return;
    MoveToScorePoint(x, y0);
    LineToScorePoint(x, y1, kStemPen);
}

}  // namespace

void SetBeamStrokeRecorderForTesting(BeamStrokeRecorder recorder) { gBeamRecorder = recorder; }

bool FitLineLeastSquares(const double* xs, const double* ys, int count, double* slope, double* offset,
                         bool steep, bool noLimit) {
    const int n = std::clamp(count, 0, kMaxBeamGroupNotes);
    // The two coordinates are chosen apart, so (10, 50) and (40, 20) give (10, 20). Shifting by
    // them keeps the squares small and loses less precision.
    const double bx = NearestToOrigin(xs, n), by = NearestToOrigin(ys, n);
    double sx = 0, sy = 0, sxy = 0, sxx = 0, lastX = 0;
    for (int i = 0; i < n; i++) {
        const double x = xs[i] - bx, y = ys[i] - by;
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
        lastX = x;
    }
    // Equal xs below kFarAway all shift to exactly 0, so this test needs no tolerance.
    const double d = n * sxx - sx * sx;
    if (d == 0) {
        // No slope to be had: a horizontal line through the reference point,
        // so that the line lies among the points and not at the page's edge.
        *slope = 0;
        *offset = n > 0 ? by : 0;
        // False lets DrawBeamGroup still add kClearance.
        return false;
    }
    double m = (n * sxy - sx * sy) / d;
    double c = (sxx * sy - sxy * sx) / d;
    bool changed = false;
    if (!noLimit) {
        const double limit = steep ? kSteepLimit : kLimit, flat = steep ? kSteepFlat : kFlat;
        // Turns the line about the point halfway from the reference x to the last x; c must move
        // while m still holds the old slope. With lastX 60, going from 1/2 to 1/6 raises c by 10
        // and the height at 30 stays.
        auto change = [&](double to) {
            c -= (lastX / 2) * (to - m);
            m = to;
            changed = true;
        };
        // Each flat threshold lies below its limit, so a clamped slope is not flattened
        // afterwards. A slope of 0.1 stays in a one-direction group but becomes 0 in a mixed one.
        if (m > limit) change(limit);
        if (m < -limit) change(-limit);
        if (m > 0 && m < flat) change(0);
        if (m < 0 && m > -flat) change(0);
    }
    *slope = m;
    *offset = by - m * bx + c;
    return changed;
}

void FillBeamBand(double thickness, double x0, double y0, double x1, double y1) {
    if (gBeamRecorder) gBeamRecorder({false, thickness, x0, y0, x1, y1, gColour});
    if (LayoutOnlyMode) return;
    // Comes after the recording, so tests see the thickness asked for.
    EnsureMinimumPixelSize(&thickness);
    // The corners go round the outline in order, or its sides would cross; CloseFigure adds the
    // last side.
    const POINT corners[4] = {
        {ScoreToDeviceX(x0), -ScoreToDeviceY(y0)            },
        {ScoreToDeviceX(x1), -ScoreToDeviceY(y1)            },
        {ScoreToDeviceX(x1), -ScoreToDeviceY(y1 + thickness)},
        {ScoreToDeviceX(x0), -ScoreToDeviceY(y0 + thickness)},
    };
    BeginFilledPath();
    MoveToEx(CurrentDrawDC, corners[0].x, corners[0].y, nullptr);
    PolylineTo(CurrentDrawDC, corners + 1, 3);
    CloseFigure(CurrentDrawDC);
    EndFilledPath();
}

void DrawBeamGroup(const BeamGroupArrays& g, bool hookRight, int* count, int* queueCount, int colour,
                   bool noLimit) {
    const int n = std::clamp(*count, 0, kMaxBeamGroupNotes);
    const int queued = std::clamp(*queueCount, 0, kMaxBeamGroupNotes);
    const double t = SmallStaffScale(BeamThickness()), d = SmallStaffScale(BeamSpacing());
    *count = 0;
    if (n == 0) return;
    const int* b = g.beamCounts;

    // A lone note has no line to fit: level stubs start at its stem end, further ones stacking
    // back towards the head, and the stem is not extended.
    if (n == 1) {
        const double s = g.stemDown[0] ? 1 : -1;
        const double x = g.xs[0], end = hookRight ? x + kStubLength : x - kStubLength;
        UseColour(colour);
        for (int j = 0; j < b[0]; j++) {
            const double y = g.ys[0] + j * s * d;
            FillBeamBand(s * t, x, y, end, y);
        }
        for (int k = 0; k < queued; k++)
            if (g.queueX[k] != kDrawnMark)
                DrawQueuedArticulation(g.queueCode[k], g.queueX[k], g.queueY[k], g.stemDown[0]);
        *queueCount = 0;
        return;
    }

    bool mixed = false;
    for (int i = 1; i < n; i++) mixed |= (g.stemDown[i] != 0) != (g.stemDown[0] != 0);
    double slope = 0, offset = 0;
    const bool limited = FitLineLeastSquares(g.xs, g.ys, n, &slope, &offset, mixed, noLimit);
    auto line = [&](double x) { return slope * x + offset; };
    if (!mixed) {
        // The furthest any stem end passes the line. Stem-up ends 100, 104, 100 at even spacing
        // fit a level line at 101.33, which rises by 2.67 to 104 and then by the clearance to 110.
        double most = 0;
        for (int i = 0; i < n; i++)
            most = std::max(most, g.stemDown[0] ? line(g.xs[i]) - g.ys[i] : g.ys[i] - line(g.xs[i]));
        offset += g.stemDown[0] ? -most : most;
        if (!limited) offset += g.stemDown[0] ? -kClearance : kClearance;
    }

    for (int i = 0; i < n; i++) {
        UseColour(g.colours[i]);
        const double x = g.xs[i];
        // Levels of a mixed group stack down from the line, so a stem coming from above must run
        // on through them. Thickness 3 and spacing 5 give 7 for two levels, inside the second
        // band, which spans 5 to 8 below the line.
        const int e = mixed && g.stemDown[i] ? int(b[i] * d - t) : 0;
        DrawStem(x, g.ys[i], line(x) - e);
        for (int k = 0; k < queued; k++) {
            // The first note within 8 units takes the entry; the mark keeps a close neighbour from
            // drawing it again.
            if (g.queueX[k] == kDrawnMark || std::abs(g.queueX[k] - x) > kStubLength) continue;
            // The sign keeps its distance from the stem end: queued at 106 over an end at 100, it
            // moves to 116 when the line is at 110.
            DrawQueuedArticulation(g.queueCode[k], g.queueX[k], int(line(x) + g.queueY[k] - g.ys[i]),
                                   g.stemDown[i]);
            g.queueX[k] = kDrawnMark;
        }
    }

    UseColour(colour);
    for (int i = 1; i < n; i++) {
        const double s = !mixed && g.stemDown[i] ? 1 : -1;
        const double x0 = g.xs[i - 1], x1 = g.xs[i];
        const int shared = std::min(b[i - 1], b[i]);
        for (int k = 0; k < shared; k++)
            FillBeamBand(s * t, x0, line(x0) + s * k * d, x1, line(x1) + s * k * d);

        const int leftShared = i == 1 ? 0 : std::min(b[i - 1], b[i - 2]);
        // Beams 1, 2, 1 reach this at i = 2 with leftShared 1 and shared 1, so the middle note's
        // stub points left; the test for the right note had refused it at i = 1, which avoids a
        // second stub.
        if (b[i - 1] > b[i] && leftShared <= shared) {
            const bool left = i >= 2 && (b[i - 1] <= leftShared + 1 || b[i] <= leftShared);
            const double length = left ? std::min(kStubLength, 2.0 / 3 * (x0 - g.xs[i - 2]))
                                       : std::min(kStubLength, 2.0 / 3 * (x1 - x0));
            const double stubEnd = left ? x0 - length : x0 + length;
            const double farLine = line(left ? x0 - kStubLength : x0 + kStubLength);
            for (int k = 0; k < b[i - 1]; k++)
                FillBeamBand(s * t, x0, line(x0) + s * k * d, stubEnd, farLine + s * k * d);
        }
        const int rightShared = i == n - 1 ? 0 : std::min(b[i + 1], b[i]);
        if (b[i] > b[i - 1] && rightShared < b[i - 1]) {
            // Two thirds of the gap keeps the stub short of the neighbour's stem: a gap of 9 gives
            // 6, and from 12 on it is the full 8.
            const double length = std::min(kStubLength, 2.0 / 3 * (x1 - x0));
            for (int k = b[i - 1]; k < b[i]; k++)
                FillBeamBand(s * t, x1, line(x1) + s * k * d, x1 - length,
                             line(x1 - kStubLength) + s * k * d);
        }
    }
}
