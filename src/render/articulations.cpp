// articulations.cpp: articulations, slurs, ties, pedal marks and ornaments (see articulations.h).
#include "render/articulations.h"

#include <algorithm>
#include <cmath>

#include "render/hitboxes.h"
#include "render/placement.h"
#include "render/scoreunits.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

// Passed as the height limit when span and bend alone should decide the height; DrawSlurCurve
// takes the smaller of the two, so this value has no effect.
const int kNoLimit = 10000000;
const int kSmallestSlurPixels = 10;
const double kSlurThickness = 2;
const int kChordKind = 4;
// Values of DrawSlurOrLine's kind argument. Other kinds draw nothing there but still get a box
// from the given points.
enum LineKind { kSlurLine = 1, kTieLine = 2, kPedalLine = 10, kOrnamentLine = 12 };

void MarkGlyph(const char* name, double x, double y) { DrawGlyphIfVisible(name, 0, -1, x, y); }

int32_t DeviceX(double x) { return int32_t(RoundAway(x * MaxDrawScale() * DrawingZoom())); }

}  // namespace

void DrawQueuedArticulation(int code, double x, double y, bool below) {
    // The low byte is ignored here, and the return below keeps it from being read as a set of
    // bits: 0x500 and 0x5FF both give one dot.
    if (code > 255) {
        switch (code >> 8) {
        case 5: MarkGlyph("dot", x, y); break;
        case 6: MarkGlyph("staccatissd", x, y); break;
        case 1: MarkGlyph(below ? "fermatad" : "fermatau", x, y); break;
        default: break;
        }
        return;
    }
    // Independent tests, so bits combine: code 5 draws the tenuto, then the accent, at the same
    // point.
    if (code & 4) MarkGlyph("tenuto", x, y);
    if (code & 1) MarkGlyph("accent", x, y);
    if (code & 2) MarkGlyph(below ? "marcatod" : "marcatou", x, y);
    if (code & 0x20) MarkGlyph("harmonic", x, y);
    if (code & 0x40) MarkGlyph("plus", x, y);
    if (code & 8) MarkGlyph("upbow", x, y);
    if (code & 0x10) MarkGlyph("downbow", x, y);
}

SlurCurveShape DrawSlurCurve(int peak, int code, int x0, int x1, double y0, double y1, int limit) {
    const double zoom = DrawingZoom();
    // Width is measured between rounded device positions, so the ten-pixel test depends on the
    // zoom as well as on the points.
    const int w = std::abs(DeviceX(x1) - DeviceX(x0));
    if (w < kSmallestSlurPixels) {
        // Half the shortfall goes to each end, turned back into score units. With w = 4 and zoom
        // 1, grow is 3, and ends 100 and 104 become 96 and 107.
        const int grow = (kSmallestSlurPixels - w) / 2;
        x0 = int(x0 - (grow / zoom + 0.5));
        x1 = int(x1 + grow / zoom + 0.5);
    }
    const int span = x1 - x0;
    int bend = code & 127;
    // Integer division flattens long slurs: span 100 and bend 60 give 60 / 3 = 20, hence a height
    // of 100 * 20 / 127 = 15. The upper bound is at least 1 so that clamp's bounds stay in order
    // when the bend bits are zero.
    if (span > 30) bend = std::clamp(bend / (span / 30), 1, std::max(1, code & 127));
    const int height = std::min(limit, span * bend / 127);
    SlurCurveShape shape;
    shape.x0 = x0;
    shape.x1 = x1;
    shape.middleX = x0 + double(peak) * span / 127;
    const bool up = code & 128;
    // y grows up the page here, so an upward bend adds to the midpoint of the two ends.
    shape.middleY = (y0 + y1) / 2 + (up ? height : -height);
    shape.low = std::min({y0, y1, shape.middleY});
    shape.high = std::max({y0, y1, shape.middleY});
    if (!LayoutOnlyMode)
        FillScoreBand(x0, y0, shape.middleX, shape.middleY, x1, y1, up ? kSlurThickness : -kSlurThickness);
    return shape;
}

namespace {

// The tie's curves, one per tied note of the chord at chordOffset; *low and
// *high take in every curve.
void DrawTieCurves(const Engraver& e, int peak, int code, int x0, int x1, int32_t chordOffset,
                   int32_t targetOffset, double* low, double* high) {
    const StaffUnits& u = e.units;
    const uint8_t* stream = e.stream;
    // Offsets are checked before any byte is read. On each early return low and high stay
    // untouched, which the caller recognises as nothing tied.
    if (!stream || chordOffset < 0 || chordOffset >= e.end || !TokenFitsBefore(stream, chordOffset, e.end))
        return;
    const uint8_t* chord = stream + chordOffset;
    if ((chord[0] & 7) != kChordKind) return;
    const int n = DecodeChordFields(chord).noteheadCount;
    const bool tablature = StaveAttributes.tablature[u.staff];
    const bool small = StaveAttributes.smallStave[u.staff];
    // The pitch of a head: its position, or its string on tablature.
    auto pitch = [&](uint8_t head) { return tablature ? HeadString(head) : HeadBiasedStep(head); };
    // Stays null unless the target offset holds a complete chord token; inTarget then answers
    // false for every head.
    const uint8_t* target = nullptr;
    if (targetOffset >= 0 && targetOffset < e.end && TokenFitsBefore(stream, targetOffset, e.end) &&
        (stream[targetOffset] & 7) == kChordKind)
        target = stream + targetOffset;
    auto inTarget = [&](uint8_t head) {
        if (!target) return false;
        for (int j = 0; j < DecodeChordFields(target).noteheadCount; j++)
            if (pitch(*ChordNotehead(target, j)) == pitch(head)) return true;
        return false;
    };
    // Needs its own pass before drawing: if any pitch recurs in the target, only the recurring
    // heads get a curve; if none does, all heads do.
    bool anyShared = false;
    for (int i = 0; i < n; i++) anyShared |= inTarget(*ChordNotehead(chord, i));
    const double staffTop = -e.staffY;
    for (int i = 0; i < n; i++) {
        const uint8_t head = *ChordNotehead(chord, i);
        if (anyShared && !inTarget(head)) continue;
        double y;
        if (tablature)
            y = staffTop - (u.lines - HeadString(head) - 1) * u.lineSpacing - 4;
        else
            y = int(staffTop + (small ? 1 : 2) - int((u.lines - HeadBiasedStep(head) + 15) * u.halfSpace) -
                    2 * u.halfSpace);
        int curveCode = code, limit = kNoLimit;
        if (n > 1) {
            // In a chord the first n / 2 heads bend down and the rest up, overriding the token's
            // direction: of three heads, one goes down and two up. The limit of 1 keeps the
            // stacked curves nearly flat.
            curveCode = i < n / 2 ? (code & 127) : (code | 128);
            limit = 1;
        }
        // Upward curves start higher, a full line spacing plus a small margin above the downward
        // position.
        if (curveCode & 128) y += (small ? 2 : 3) + 2 * u.halfSpace;
        SlurCurveShape s = DrawSlurCurve(peak, curveCode, x0, x1, y, y, limit);
        *low = std::min(*low, s.low);
        *high = std::max(*high, s.high);
    }
}

}  // namespace

void DrawSlurOrLine(Engraver& e, int kind, int variant, int code, int x0, int y0, int x1, int y1,
                    int hitBoxIndex, int32_t chordOffset, int32_t targetOffset) {
    SetOutputDrawColour(e.currentColour);
    int top = 0, bottom = 0;
    if (kind == kSlurLine || kind == kTieLine) {
        // Starts as an inverted range, so the first curve sets both ends and low > high still
        // means that no curve was drawn.
        double low = 1e9, high = -1e9;
        if (kind == kSlurLine) {
            SlurCurveShape s = DrawSlurCurve(variant, code, x0, x1, y0, y1, kNoLimit);
            low = s.low;
            high = s.high;
        } else {
            DrawTieCurves(e, variant, code, x0, x1, chordOffset, targetOffset, &low, &high);
            if (low > high) low = high = y0;  // nothing tied: the box sits at the start
        }
        // Boxes have y down the page, so the signs flip and the ends swap: high -30 and low -45
        // give top 30 and bottom 45.
        top = int(-high);
        bottom = int(-low);
    } else {
        static const char* const kPedals[] = {"pedalengage", "pedalrelease"};
        static const char* const kOrnaments[] = {"trill", "mordentu", "mordentl", "turn", "turni"};
        if (kind == kPedalLine && variant >= 0 && variant < 2) MarkGlyph(kPedals[variant], x0, y1);
        if (kind == kOrnamentLine && variant >= 0 && variant < 5)
            MarkGlyph(kOrnaments[variant], x0, variant < 3 ? y1 : y0);
        top = -y0 - 10;
        bottom = -y1;
    }
    // Checked only after drawing, so a symbol without a valid box is still drawn but leaves the
    // row's extents alone.
    if (hitBoxIndex < 0 || hitBoxIndex >= kMaxObjectHitBoxes) return;
    ObjectHitBox& box = ObjectHitBoxes[hitBoxIndex];
    box.x0 = x0;
    // Keeps the box at least two units wide, and likewise two high below, even for a mark whose
    // points coincide.
    box.x1 = std::max(x1, x0 + 2);
    box.y0 = top;
    box.y1 = std::max(bottom, top + 2);
    box.row = e.rowCounter;
    if (e.rowCounter >= 0 && e.rowCounter < kMaxStaffRows) {
        StaffRowExtent& row = StaffRowExtents.rows[e.rowCounter];
        // Extents only ever widen, with one unit to spare; a box top at or above the page's zero
        // does not move the upper extent.
        if (box.y0 > 0 && box.y0 - 1 < row.upper) row.upper = box.y0 - 1;
        if (box.y1 + 1 > row.lower) row.lower = box.y1 + 1;
    }
}
