// signatures.cpp: clefs, key signatures and time signatures (see signatures.h).
#include "render/signatures.h"

#include <algorithm>
#include <cstdio>

#include "render/musicglyph.h"
#include "render/placement.h"
#include "render/scoreunits.h"
#include "score/keyplaces.h"
#include "score/scorefile.h"

namespace {

// Draws clef, key and time tokens and keeps the clef, key and time in force in the engraver. Each
// token function decodes its two bytes, lets PlaceAtScoreEntry adjust x, selects colours, draws if
// the pass allows it, then records a hit box and moves e.x on; hidden tokens leave e.x alone. A
// clef must be handled before the key that follows it, since the key's accidentals are placed by
// e.clef. Clef geometry and number drawing stand apart as functions that need no engraver.
const int kGlyphClefTypes = 8;
const int kClefAdvance = 28;
const int kKeySignAdvance = 7;
const int kKeyTrailingSpace = 10;
const int kTimeAdvance = 28;
const int kBarLineBeforeFullSizeClef = 9;
const int kHighlightColour = 56;
const int kChangedTimeColour = 11;

int MiddleOf(const Engraver& e) { return e.staffY + e.units.staffHeight / 2; }

// A tablature staff shows its time signatures only when its rhythm is printed; the signature still
// takes its room.
bool TablatureRhythmHidden(const Engraver& e) {
    return StaveAttributes.tablature[e.units.staff] && !PrintGuitarTabRhythm;
}

// The glyph drawers take y up the page; the engraver keeps y down it.
void SignGlyph(const char* name, double x, double yDown) { DrawGlyphIfVisible(name, 0, -1, x, -yDown); }

}  // namespace

// Maps a clef type to a glyph, its line and the anchors of an octave sign. Types 6 and 7 share one
// glyph, 2 to 5 another, and all others take tclef. y is the bottom line, measured down the page;
// gx and gy anchor a sign below the clef, right gives the x of one above.
ClefGlyphChoice ChooseClefGlyph(int type, double x, double y, double space, bool small) {
    ClefGlyphChoice c;
    const double m = small ? 0.666 : 1, s = space;
    if (type == 6 || type == 7) {
        c.glyph = "bclef";
        c.line = 2;
        c.gx = x + 0.6 * s * m;
        c.gy = y + s * (small ? -0.4 : 0);
        c.right = x + 0.15 * s * m;
        c.widthChange = s * (small ? 1.4 : 0.8);
    } else if (type >= 2 && type <= 5) {
        c.glyph = "aclef";
        c.line = 3;
        c.gx = x + 1.5 * s * m;
        c.gy = y + s * (small ? -0.8 : 1);
        c.right = c.gx;
        c.widthChange = s * (small ? 0.8 : 0);
    } else {
        c.glyph = "tclef";
        c.line = 4;
        c.gx = x + 1.4 * s * m;
        c.gy = y + s * (small ? 0.08 : 1.6);
        c.right = x + s * m;
        c.widthChange = -s * (small ? 0.7 : 1.55);
    }
    // Types that share a glyph differ by this shift: for aclef, types 2, 3, 4 and 5 get -2, -1, 0
    // and 1.
    switch (type) {
    case 0:
    case 3:
    case 6: c.lineOffset = -1; break;
    case 2: c.lineOffset = -2; break;
    case 5: c.lineOffset = 1; break;
    default: c.lineOffset = 0;
    }
    return c;
}

// Codes 1 and 3 put the sign below the clef, 2 and 4 above it; 1 and 2 use clefs8, 3 and 4
// clefs15. The extra room is returned through above and below, both 0 for any other code, so the
// caller can add them unconditionally.
void DrawClefOctaveMark(int code, bool small, double xLow, double yLow, double xHigh, double yHigh,
                        double* above, double* below) {
    *above = *below = 0;
    if (code < 1 || code > 4) return;
    // The two reductions multiply: a small clef on a small staff gets 6.66 * 2 / 3 = 4.44.
    const double d = SmallStaffScale(small ? 6.66 : 10);
    const char* glyph = code <= 2 ? "clefs8" : "clefs15";
    if (code == 1 || code == 3) {
        SignGlyph(glyph, xLow, yLow + d);
        *below = d;
        return;
    }
    double left = code == 4 ? SmallStaffScale(1) : 0;
    SignGlyph(glyph, xHigh - left, yHigh);
    *above = SmallStaffScale(small ? 6 : 9);
}

// Builds one glyph name per digit: 12 draws ts1 at x and ts2 ten units on, or 6.67 on a small
// staff. value must not be negative, as the minus sign would become part of a glyph name.
void DrawTimeSignatureNumber(double x, double y, int value) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", value);
    const double step = SmallStaffScale(10);
    for (int i = 0; i < n; i++) {
        const char name[] = {'t', 's', digits[i], 0};
        SignGlyph(name, x + i * step, y);
    }
}

void DrawClefToken(Engraver& e, const uint8_t* t) {
    const int type = (t[0] >> 3) & 15;
    // Stored before anything is drawn, because DrawKeyToken reads it to place accidentals.
    e.clef = type;
    const StaffUnits& u = e.units;
    int x = e.x;
    PlaceAtScoreEntry(&e.objectIndex, &x, t, e.rowCounter, *e.score);
    const bool afterRowStartBar =
        e.previousKind == 0 && ((e.previousByte >> 3) & 15) == kBarLineBeforeFullSizeClef;
    // A clef more than six spaces from the row's start is a change of clef and drawn small, except
    // straight after bar line type 9, where it keeps full size.
    const bool small = x - e.rowX > 6 * u.space && !afterRowStartBar;
    // Stays set through the drawing below and is cleared at the end; a return added in between
    // would leave it on for later objects.
    if (small) CueSizeFlag = 1;
    // Only a small clef can be marked; for a full-size one TokenMarked is not even called.
    const bool marked = small && TokenMarked(e);
    SelectEngraverColours(e, marked);
    const bool draw = e.Drawing();
    const int bottomLine = e.staffY + u.staffHeight;
    if (type < kGlyphClefTypes) {
        ClefGlyphChoice c = ChooseClefGlyph(type, x, bottomLine, u.space, small);
        if (draw) SignGlyph(c.glyph, x, e.staffY + u.space * c.ReferenceLine());
        double above = 0, below = 0;
        const uint8_t saved = LayoutOnlyMode;
        if (!draw) LayoutOnlyMode = 1;  // the room of the octave sign counts in every pass
        DrawClefOctaveMark(t[1] & 7, small, c.gx, c.gy, c.right, e.staffY - u.space, &above, &below);
        // Puts back the saved value rather than 0, since the whole pass may be a layout pass.
        LayoutOnlyMode = saved;
        AddTokenHitBox(e, x, x + (small ? 14 : 21), e.staffY - u.space - int(above),
                       bottomLine + u.space + int(below));
    } else if (type == 8 || type == 9) {
        if (draw) SignGlyph(type == 8 ? "tabs" : "tab", x, bottomLine);
        const int width = small ? (type == 8 ? 5 : 8) : SmallStaffScaleInt(type == 8 ? 8 : 12);
        AddTokenHitBox(e, x, x + width, e.staffY, e.staffY + u.tabSpace * (u.lines - 1));
    } else {
        // Percussion: two upright bars on the middle line.
        const int m = u.lines >= 4 ? u.lines / 2 : u.lines - 1;
        // Five lines give m = 2, the middle line; a single line gives 0, that line itself.
        const int centre = e.staffY + m * u.lineSpacing;
        // With a space of 8 the bars are int(4.57) = 4 wide and the second starts 7 to the right,
        // leaving a gap of 3.
        const int width = int(u.space * 4 / 7.0), second = x + int(u.space * 7 * 0.125);
        if (draw) {
            FillScoreBox(x, -(centre + u.space), width, 2 * u.space);
            FillScoreBox(second, -(centre + u.space), width, 2 * u.space);
        }
        AddTokenHitBox(e, x, x + (small ? 5 : SmallStaffScaleInt(8)), centre - 2 * u.space,
                       centre + 2 * u.space);
    }
    e.x = x + kClefAdvance;
    if (small) CueSizeFlag = 0;
}

void DrawKeyToken(Engraver& e, const uint8_t* t) {
    const int n = (t[0] >> 4) & 7;
    const bool sharps = t[0] & 8, hidden = t[0] & 0x80;
    const StaffUnits& u = e.units;
    // References into the engraver's per-staff arrays, so the assignments below change the key in
    // force at once. A count of -1 means no key.
    int& keyCount = e.keyCount[u.staff];
    int& keySense = e.keySense[u.staff];
    SelectEngraverColours(e, TokenMarked(e));
    int x = e.x;
    PlaceAtScoreEntry(&e.objectIndex, &x, t, e.rowCounter, *e.score);
    const int top = e.staffY - 2 * u.space, bottom = e.staffY + 6 * u.space;
    // A hidden key takes no room and leaves e.x as it is, yet a count above 0 still comes into
    // force at the end.
    if (hidden) {
        AddTokenHitBox(e, x - 2, x + 2, top, bottom);
    } else {
        const int start = x;
        const int base = e.staffY + int(u.halfSpace * 9);
        // Tablature and percussion clefs have no places for accidentals: the
        // key takes its room but shows none.
        const bool placed = e.clef >= 0 && e.clef < kGlyphClefTypes;
        const int row = placed ? e.clef : 1;
        if (n == 0) {
            // A key of none where none is in force would show nothing at
            // all: on screen one grey natural marks it, so it can be seen and
            // picked; print and performance leave it out.
            const bool noKeyInForce = keyCount < 0;
            // Cancelling a key draws as many naturals as it had signs, at most seven.
            const int count = noKeyInForce ? 1 : std::min(keyCount, 7);
            const bool show = !noKeyInForce || (!e.options.printing && !PrintingMode &&
                                                !(e.options.performanceMode && !e.options.overlay));
            if (noKeyInForce) SetOutputDrawColour(e.greyColour);
            for (int i = 0; i < count; i++) {
                // The naturals go where the old signs stood, so this reads keySense of the key
                // being cancelled.
                if (e.Drawing() && placed && show)
                    SignGlyph("natural", x,
                              base - int(u.halfSpace * KeyAccidentalPlace(keySense == 1, row, i)));
                // x moves on even when nothing is drawn, so every pass gives the key the same
                // width: three signs take 21 units, plus 10 behind them.
                x += kKeySignAdvance;
            }
            if (noKeyInForce) SetOutputDrawColour(e.currentColour);
            // From here on, a second key of none counts as having nothing to cancel.
            keyCount = -1;
        } else {
            for (int i = 0; i < n; i++) {
                if (e.Drawing() && placed)
                    SignGlyph(sharps ? "sharp" : "flat", x,
                              base - int(u.halfSpace * KeyAccidentalPlace(sharps, row, i)));
                x += kKeySignAdvance;
            }
        }
        AddTokenHitBox(e, start, x, top, bottom);
        e.x = x + kKeyTrailingSpace;
    }
    // Done last, so that the code above still sees the old key.
    if (n > 0) {
        keyCount = n;
        keySense = sharps ? 1 : 0;
    }
}

void DrawTimeToken(Engraver& e, const uint8_t* t) {
    const int n = t[0] >> 3, code = t[1] & 7;
    const bool screenOnly = t[1] & 8, plus = t[1] & 0x10, symbol = t[1] & 0x20, changed = t[1] & 0x40,
               hidden = t[1] & 0x80;
    // Comes before the skip below, so a time that is not shown still sets the bar length; a hidden
    // one leaves the time in force alone.
    if (!hidden) {
        e.timeNumerator = n;
        e.timeDenominatorCode = code;
    }
    const bool printing = e.options.printing || PrintingMode;
    if (screenOnly && (printing || !e.options.screenOnlyTimes)) {
        SkipToken(e);
        return;
    }
    const StaffUnits& u = e.units;
    // The box is at least four spaces high, so a staff with few lines can still be picked easily.
    const int half = std::max(4 * u.space, u.staffHeight) / 2, middle = MiddleOf(e);
    if (hidden) {
        // This path does not go through PlaceAtScoreEntry, so it steps the index itself, stopping
        // at the last entry.
        if (e.HasEntryTable()) e.objectIndex = std::min(e.objectIndex + 1, kMaxScoreIndexEntries - 1);
        AddTokenHitBox(e, -100, -100, middle - half, middle + half);
        return;
    }
    int x = e.x;
    PlaceAtScoreEntry(&e.objectIndex, &x, t, e.rowCounter, *e.score);
    const int start = x;
    SelectEngraverColours(e, TokenMarked(e));
    const bool performance = e.options.performanceMode;
    // Colour 56 bypasses both the grey of screen-only times and the colour of changed ones; those
    // two appear only on screen, and colour 11 only outside performance mode.
    if (screenOnly && e.currentColour != kHighlightColour && !printing)
        e.currentColour =
            performance ? SelectRhythmColour(u.staff, e.greyColour, e.currentColour) : e.greyColour;
    else if (!performance && !printing && e.currentColour != kHighlightColour && changed)
        e.currentColour = kChangedTimeColour;
    else
        e.currentColour = SelectRhythmColour(u.staff, e.greyColour, e.currentColour);
    SetOutputDrawColour(e.currentColour);
    const bool draw = e.Drawing() && !TablatureRhythmHidden(e) && !(performance && screenOnly);
    int end;
    if (symbol) {
        // Only 2 and 4 have a symbol; another numerator draws nothing but takes the same room.
        if (draw && (n == 2 || n == 4)) SignGlyph(n == 2 ? "24" : "44", x, middle);
        end = start + 11;
    } else {
        // The code counts down from 128: code 5 gives 1 << 2 = 4, code 0 gives 128.
        const int denominator = 1 << std::max(0, 7 - code);
        const int nDigits = n >= 10 ? 2 : 1;
        const int dDigits = denominator >= 100 ? 3 : denominator >= 10 ? 2 : 1;
        // Centres the shorter number over the longer by half a digit for each missing one: in 3/16
        // the 3 moves 5 right, in 3/128 it moves 10.
        const double shiftN = nDigits < dDigits ? SmallStaffScale(5.0 * (dDigits - nDigits)) : 0;
        const double shiftD = dDigits < nDigits ? SmallStaffScale(5.0 * (nDigits - dDigits)) : 0;
        if (draw) {
            DrawTimeSignatureNumber(x + shiftN, middle, n);
            DrawTimeSignatureNumber(x + shiftD, middle + 2 * u.space, denominator);
        }
        // Each further digit widens the signature by 10: 12/8 ends at start + 19, and a
        // denominator of 128 at start + 29.
        if (n >= 10 || denominator >= 10) x += 10;
        if (denominator >= 100) x += 10;
        end = x + 9;
    }
    if (plus) {
        x += 13;
        if (draw) DrawMusicGlyph("ts+", 0, -1, x, -(e.staffY + 2 * u.lineSpacing + 1));
        end = x + 9;
        // Taking back 9 of the 13 leaves a net gain of 4: 3/4 with a plus has its box end at start
        // + 22 and moves e.x to start + 32.
        x -= 9;
    }
    AddTokenHitBox(e, start, end, middle - half, middle + half);
    e.x = x + kTimeAdvance;
}
