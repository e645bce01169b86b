// timingmarks.cpp: DrawTimingMarks (see bartiming.h): how much each voice of a
// wrong bar is too long or too short, as a sign and a row of duration glyphs.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "render/bartiming.h"
#include "render/scoreunits.h"
#include "render/textstyles.h"
#include "resources/resourceids.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"

namespace {

// Marks a bar whose voices do not fill it. DrawTimingMarks compares each voice's length with the
// bar's, and DrawVoiceMark stacks a sign and the difference as duration glyphs at the bar's end.
// The collected lengths and tuplet flags are then cleared for the next use, and a marked bar gets
// a pair of red lines above and below the staff.
const int kTimingVoices = 4;
const int kFirstVoiceColour = 56;
const COLORREF kTimingLineRed = RGB(255, 0, 64);
// Score units: the sign and the glyphs right of the bar line, one voice 12 above the next.
const double kLongSignX = -8, kShortSignX = -6, kSignY = 6;
const double kGlyphX = 1, kGlyphY = 5, kVoiceStep = 12;
const double kGlyphAdvance = 8, kWholeAdvance = 10, kBreveAdvance = 11, kTimingDotAdvance = 3;
// The red lines above and below the staff.
const double kLineAbove = 4, kLineAboveSmall = 2, kLineBelow = 4, kLineBelowSmall = 5;
const int kLargestCount = 8;  // "timecount8": 8 << 8 ticks

double GlyphAdvance(int k) { return k == 8 ? kBreveAdvance : k == 7 ? kWholeAdvance : kGlyphAdvance; }

// The amount in glyphs "timecount8".."timecount0" and up to three dots.
void DrawTickAmount(int32_t amount, double x, double y) {
    // Takes the largest unit first: 800 ticks become 512 + 256 + 32, drawn as timecount6,
    // timecount5 and timecount2. Just the largest glyph can repeat, as each remainder is smaller
    // than the unit before.
    for (int k = kLargestCount; k >= 0; k--) {
        const int32_t unit = 8 << k;
        char name[16];
        snprintf(name, sizeof name, "timecount%d", k);
        for (int32_t q = amount / unit; q > 0; q--) {
            DrawGlyphIfVisible(name, 0, 0, x, y);
            x += GlyphAdvance(k);
        }
        amount %= unit;
    }
    // At most 7 ticks are left. Dots stand for 4, 4 + 2 and 4 + 2 + 1 of them, and a rest of 1 to
    // 3 draws nothing.
    const int dots = amount >= 7 ? 3 : amount == 6 ? 2 : amount >= 4 ? 1 : 0;
    for (int i = 0; i < dots; i++, x += kTimingDotAdvance) DrawGlyphIfVisible("rdot", 0, -1, x, y);
}

void DrawVoiceMark(int v, int32_t difference, double xEnd, double y) {
    const int colour = OutputColourIndex(kFirstVoiceColour + v);
    SetDrawColour(colour);
    // The difference is bar minus voice, so a voice that runs over the bar gives a negative one.
    const bool tooLong = difference < 0;
    std::wstring sign = ResourceString(tooLong ? IDS_TIMING_TOO_LONG : IDS_TIMING_TOO_SHORT);
    DrawStyledText(sign.c_str(), colour, 0, true, false, true, -1,
                   xEnd + (tooLong ? kLongSignX : kShortSignX), y + kSignY);
    SetDrawColour(colour);
    DrawTickAmount(tooLong ? -difference : difference, xEnd + kGlyphX, y + kGlyphY);
}

// The insets and the step divide by the zoom to look equally large at any zoom: at zoom 2 the
// lines start 1 and 0.5 units after xStart.
void DrawLinePair(double xStart, double xEnd, double y, double step, double pen, bool solid) {
    const double z = DrawingZoom();
    MoveToScorePoint(xStart + 2 / z, y);
    if (solid)
        LineByScoreOffset(xEnd - (xStart + 2 / z), 0, pen);
    else
        DottedLineByScoreOffset(xEnd - (xStart + 2 / z), 0, pen);
    MoveToScorePoint(xStart + 1 / z, y + step);
    if (solid)
        LineByScoreOffset(xEnd - 1 / z - (xStart + 1 / z), 0, pen);
    else
        DottedLineByScoreOffset(xEnd - 1 / z - (xStart + 1 / z), 0, pen);
}

}  // namespace

void DrawTimingMarks(int32_t* voiceLengths, int numerator, int denominatorCode, double xEnd, double yTop,
                     uint8_t* tupletSeen, bool smallStaff, double xStart, double staffHeight, bool selected) {
    // In ticks: numerator 4 with denominator code 5 gives 4 x 32 x 8 = 1024.
    const int32_t bar = numerator < 1 ? -1 : numerator * (1 << denominatorCode) * 8;
    bool marked = false;
    double y = yTop;
    // From the last voice down to the first, so voice 0 ends up topmost; y moves for marked voices
    // alone, which leaves no gaps.
    for (int v = kTimingVoices - 1; v >= 0; v--) {
        if (!VoiceMakesBarWrong(v, voiceLengths, bar, tupletSeen, true)) continue;
        // A length from 0x40000 up is replaced by the bar's, so the difference is 0 and no glyphs
        // follow the sign.
        const int32_t length = voiceLengths[v] >= 0x40000 ? bar : voiceLengths[v];
        DrawVoiceMark(v, bar - length, xEnd, y);
        y += kVoiceStep;
        marked = true;
    }
    // Cleared before the return below, so that a layout pass or a correct bar also starts the next
    // count from zero.
    std::fill(voiceLengths, voiceLengths + kTimingVoices, 0);
    std::fill(tupletSeen, tupletSeen + kTimingVoices, 0);
    if (!marked || LayoutOnlyMode) return;
    const double z = DrawingZoom();
    double pen = 1 / z;
    EnsureMinimumPixelSize(&pen);
    CurrentDrawColour = kTimingLineRed;
    DrawLinePair(xStart, xEnd, yTop + (smallStaff ? kLineAboveSmall : kLineAbove), 1 / z, pen, selected);
    DrawLinePair(xStart, xEnd, yTop - staffHeight - (smallStaff ? kLineBelowSmall : kLineBelow), -1 / z, pen,
                 selected);
}
