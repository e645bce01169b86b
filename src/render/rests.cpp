// rests.cpp: single rests and multi-bar rests (see chordparts.h).
#include <algorithm>
#include <cstdio>

#include "render/chordparts.h"
#include "render/hitboxes.h"
#include "render/placement.h"
#include "render/scoreunits.h"
#include "render/textstyles.h"

namespace {

// Turns a two-byte rest token into a drawn sign, a hit box and a new engraver position.
// DrawRestToken decodes the bits, settles colour and vertical shift, then either hands a multi-bar
// rest to DrawMultiBarRest or places a glyph from kRestShapes. Hit boxes, tuplet counts and
// pending slots are handled even when drawing is off, so a layout pass reaches the same positions
// as a drawing pass. The engraver's previousColumnX, previousCross, restLow and restHigh carry the
// column from one rest to the next that shares it.
const int kRestSelectionColour = 56, kRestBlack = 7;
const int kRestVoiceColour = 60;  // + the voice, with "Show voice numbers"
const int kBarCountStyle = 18;
const int kFermata = 1;

// Both measures are for a full-size staff and go through SmallStaffScaleInt: on a small staff the
// quarter's width of 7 becomes 14 / 3 = 4.
struct RestShape {
    const char* glyph;
    int width;
    int dotShift;  // the first dot's shift from the usual place
};
// By duration code: 0 a 128th .. 5 a quarter, 6 a half, 7 a whole.
const RestShape kRestShapes[8] = {
    {"shdsqrest", 15, -4},
    {"hdsqrest",  14, -5},
    {"dsqrest",   12, -7},
    {"sqrest",    10, -8},
    {"qrest",     8,  0 },
    {"crest",     7,  0 },
    {"mrest",     9,  2 },
    {"sbrest",    9,  4 },
};

// The engraver's y grows down the page while DrawGlyphIfVisible takes it upwards, hence the minus
// sign.
void Glyph(const char* name, double x, double yDown) { DrawGlyphIfVisible(name, 0, -1, x, -yDown); }

// The top line's y of a whole rest's glyph: it hangs from the line above the middle.
int WholeRestY(const Engraver& e, int offset) {
    const StaffUnits& u = e.units;
    // Five lines give 5 / 2 - 1 = 1, one line spacing below the top line; below four lines the
    // rest stays at the top line.
    return e.staffY + offset + (u.lines >= 4 ? (u.lines / 2 - 1) * u.lineSpacing : 0);
}

void DrawMultiBarRest(Engraver& e, const uint8_t* t, int x, bool draw, int colour) {
    const StaffUnits& u = e.units;
    // The bar count has ten bits, the high six in t[1] and the low four in t[0]: t[1] = 0x01 with
    // t[0] = 0x48 gives 16 + 4 = 20.
    const int n = (t[1] & 0x3F) << 4 | (t[0] >> 4 & 15);
    const int ls = u.lineSpacing;
    const bool small = StaveAttributes.smallStave[u.staff];
    const int voice = t[1] >> 6;
    // Passes the length of one bar in 128ths, whatever the bar count: 3/4 has denominator code 5,
    // so 3 << 5 = 96. Skipped while no usable time is stored.
    if (e.timeNumerator > 0 && e.timeDenominatorCode >= 0)
        AdvancePendingSlots(e, voice, e.timeNumerator << std::min(e.timeDenominatorCode, 16));
    // These values stay for a count of 0, which draws nothing but still gets a narrow hit box.
    int y = WholeRestY(e, 0), start = x, end = x + 1;
    const int row = e.rowCounter;
    // The row is checked against both limits before layoutRows is read.
    const bool wide = row >= 0 && row < std::min(int(e.score->layoutRowCount), kMaxLayoutRows) &&
                      e.score->layoutRows[row].right != 0;
    if (n >= 2) {
        // The end strokes reach from y down two line spacings, so y + ls is the centre of the
        // sign. With five lines that is the middle line; with one line y is staffY - ls and the
        // centre falls on that line.
        y = u.lines >= 4 ? e.staffY + (u.lines / 2 - 1) * ls
                         : e.staffY + (u.lines - std::max(1, u.lines / 2) - 1) * ls;
        start = x - 8;
        end = wide ? x + 8 : x + 4;
        if (draw) {
            const int thickness = small ? 2 : 4;
            FillScoreBox(x - 8, -y, 1, -2 * ls);
            // Starting half the thickness above y + ls centres the bar on the end strokes.
            FillScoreBox(x - 8, -(y + ls - thickness / 2), wide ? 16 : 8, -thickness);
            FillScoreBox(wide ? x + 8 : x, -y, 1, -2 * ls);
            wchar_t text[16];
            const int digits = std::swprintf(text, 16, L"%d", n);
            // Added to a y that grows downwards, this moves the number down: with one or two lines
            // it lands at staffY - 3 - ls / 3, close to the staff, as against staffY - 3 with
            // three to five lines.
            const int raise = u.lines < 3 ? (3 - u.lines) * ls - ls / 3 : 0;
            DrawStyledText(text, colour, kBarCountStyle, true, false, true, -1,
                           (start + end) / 2 - 5 * digits, -(y - ls - 3 + raise));
        }
    } else if (n == 1) {
        if (draw) Glyph("sbrest", x, y);
        end = x + 8;
    }
    AddTokenHitBox(e, start, end + 1, y, y + 2 * ls);
    e.x = end + u.space;
}

}  // namespace

void DrawRestToken(Engraver& e, const uint8_t* t) {
    const StaffUnits& u = e.units;
    const bool multiBar = t[0] & 8;
    const int d = t[0] >> 4 & 7, dots = t[1] & 3, mark = t[1] >> 2 & 7, voice = t[1] >> 6;
    // In a multi-bar rest these bits belong to the count, so they are flags only for a single
    // rest; a count of 8 sets 0x80 of t[0] and would otherwise read as shared.
    const bool hidden = !multiBar && (t[1] & 0x20);
    const bool shared = !multiBar && (t[0] & 0x80);
    const bool tablature = StaveAttributes.tablature[u.staff];
    const bool small = StaveAttributes.smallStave[u.staff];
    if (hidden && (e.options.printing || PrintingMode || e.options.overlay || e.options.performanceMode ||
                   (e.currentColour < kRestSelectionColour && e.currentColour != kRestBlack))) {
        // With -1 a following shared rest takes no shift from the remembered extents, and the end
        // of this function resets them.
        e.previousCross = -1;
        SkipToken(e);
        return;
    }
    const bool marked = TokenMarked(e);
    SelectEngraverColours(e, marked);
    int colour;
    // The order is the priority: selection, then playback, then voice colours, which apply only to
    // visible music in plain black, then grey for hidden rests.
    if (e.selected)
        colour = kRestSelectionColour + voice;
    else if (TokenPlayed(e))
        colour = PlayedColour(e);
    else if (ShowVoiceNumbers() && !e.options.performanceMode && e.currentColour == kRestBlack && !hidden)
        colour = kRestVoiceColour + voice;
    else if (hidden)
        colour = e.greyColour;
    else
        colour = SelectRhythmColour(u.staff, e.greyColour, e.currentColour);
    SetOutputDrawColour(colour);
    const bool draw = e.Drawing() && RhythmSignsDrawn(e);

    int x = e.x, offset = 0;
    if (shared) {
        x = e.previousColumnX;
        if (e.previousCross == 0 && !tablature) {
            if (voice == 1 || voice == 3) {
                // Lower voices move down as restLow falls. A restLow of 14 gives 4 spaces; that
                // rest leaves restLow at 6, so the next one goes down 8.
                offset = ((22 - e.restLow) / 2) * u.space;
            } else {
                offset = -u.space * ((e.restHigh - 10) / 2);
                if (d <= 1)
                    offset -= 8 + (small ? 0 : 4);
                else if (d != 4)
                    offset -= u.space;
            }
        }
    } else if (voice == 1 || voice == 3) {
        offset = small ? 8 : 12;
    }
    PlaceAtScoreEntry(&e.objectIndex, &x, t, e.rowCounter, *e.score);
    // Stored after PlaceAtScoreEntry has had its chance to change x, because a shared rest takes
    // its x from here.
    e.previousColumnX = x;
    e.anchorX = x;

    if (multiBar) {
        DrawMultiBarRest(e, t, x, draw, colour);
    } else {
        const int ls = u.lineSpacing;
        const int mid = e.staffY + u.staffHeight / 2 + offset;
        int glyphY = mid, top, bottom;
        switch (d) {
        case 0: top = mid - 2 * ls, bottom = mid + 3 * ls; break;
        case 1: top = mid - 2 * ls, bottom = mid + int(2.5 * ls); break;
        case 2: top = mid - 2 * ls, bottom = mid + 2 * ls; break;
        case 3: top = mid - ls, bottom = mid + 2 * ls; break;
        case 4: top = mid - ls, bottom = mid + ls; break;
        case 5: top = mid - int(1.5 * ls), bottom = mid + int(1.5 * ls); break;
        case 6:
            glyphY =
                e.staffY + offset + (u.lines == 2 ? 2 * ls : ls * (u.lines < 4 ? u.lines - 1 : u.lines / 2));
            top = u.lines == 2 ? glyphY : glyphY - ls;
            bottom = top + 2 * ls;
            break;
        default:
            glyphY = WholeRestY(e, offset);
            top = glyphY;
            bottom = glyphY + 2 * ls;
            break;
        }
        const RestShape& shape = kRestShapes[d];
        if (draw) Glyph(shape.glyph, x, glyphY);
        const int left = x, right = x + SmallStaffScaleInt(shape.width);
        int boxRight = right;
        for (int k = 0; k < dots; k++) {
            // Each dot follows the last by halfSpace + 1. With halfSpace 3, a quarter's dots stand
            // at x + 10 and x + 14.
            const int dotX = x + SmallStaffScaleInt(shape.dotShift) + int((u.halfSpace + 1) * k) +
                             int(3 * u.halfSpace) + 1;
            if (draw) Glyph("dot", dotX, mid - u.halfSpace);
            boxRight = std::max(boxRight, dotX + 4);
        }
        // The smaller y is the higher one, so the sign clears both the rest and the top line.
        if (mark == kFermata && draw) Glyph("fermatau", (left + right) / 2 - 2, std::min(top, e.staffY) - 3);
        AddTokenHitBox(e, left, boxRight, top, bottom);
        int ticks = 8 << d, add = ticks;
        int units = 1 << d, addUnits = units;
        // Each dot adds half of the previous addition: a quarter has 256 ticks and 32 units, with
        // two dots 448 and 56. A dotted 128th gets 12 ticks but stays at 1 unit, since half of 1
        // is 0.
        for (int k = 0; k < dots; k++) ticks += (add >>= 1), units += (addUnits >>= 1);
        CountDownTuplet(e, voice, ticks, left, boxRight);
        MeetPendingSlotsAtRest(e, voice, units, x);
        e.x = x + (d <= 3 ? 8 + (small ? 0 : 4) : 0);
    }
    if (multiBar || e.previousCross != 0 || !shared) {
        e.restLow = e.restHigh = 14;
        e.previousCross = 0;
    } else {
        // The shift in half spaces, counted upwards: an offset of -2 spaces gives 4 and raises
        // restHigh from 14 to 20.
        const int k = -(2 * offset / u.space);
        e.restLow = std::min(e.restLow, k + 14);
        e.restHigh = std::max(e.restHigh, k + 16);
    }
    e.x += 12 + (small ? 0 : 6);
    SetOutputDrawColour(e.currentColour);
}
