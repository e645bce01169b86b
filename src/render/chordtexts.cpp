// chordtexts.cpp: chord symbols and chord diagrams, fingering for the next
// chord, and the hairpin texts handed to the pending slots (see texts.h).
#include <algorithm>
#include <cmath>

#include "render/chordparts.h"
#include "render/hitboxes.h"
#include "render/placement.h"
#include "render/scoreunits.h"
#include "render/textstyles.h"
#include "render/texts.h"
#include "score/chordtoken.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "text/chordsymbols.h"
#include "foundation/textconv.h"

namespace {

// Draws or queues the texts that hang on a chord's column. Chord symbols and diagrams are drawn
// and boxed at once. Fingering only fills the single record in e.fingering, which
// DrawPendingFingering later draws, boxes and clears once the chord's geometry is known. Hairpins
// are converted to score units and handed to a free voice slot. Each token handler makes exactly
// one hit box call on each path, even when it rejects the token or finds no slot. Score y runs
// down the page, and the drawing calls take it negated.
const int kFretLabelStyle = 31;
const int kFingeringStyle = 1;
// Two digits are packed into each byte, so these two counts must change together; the byte count
// is also the shortest payload accepted.
const int kFingeringDigits = 10, kFingeringBytes = 5;
const int kFingeringStep = 10;  // a digit's height
const int kFallbackSymbolStyle = 32;
// A diagram's grid: the strings stand space / 1.2 apart, the frets space / 1.4.
const double kStringDivisor = 1.2, kFretDivisor = 1.4;
const double kScreenGridPen = 1.0, kPrintGridPen = 0.7;
const int kGridStrings = 6, kGridFrets = 5;
const int kOpenString = 0, kMutedString = 7;
// The symbol stands this far above the anchor's y when nothing else raises it.
const int kSymbolRise = 10;

// Sign and magnitude with the sign bit set meaning above the middle line (y up).
int HairpinHeight(uint8_t b, double unit, int staffMid) {
    // Rounds to the nearest unit before the sign is applied: with unit 0.5, 0x85 gives int(2.5 +
    // 0.5) = 3 and so staffMid - 3.
    const int m = int(unit * (b & 0x7F) + 0.5);
    return b & 0x80 ? staffMid - m : staffMid + m;
}

}  // namespace

void DrawChordSymbolToken(Engraver& e, const uint8_t* t, const TextTokenPlace& p) {
    const uint8_t* token = t;
    if (!IsChordSymbolToken(token)) {
        SkipHitBoxSlot(e);
        return;
    }
    // Widths and box edges are worked out whether or not this is set, so a pass that draws nothing
    // still yields the same hit box.
    const bool draw = e.Drawing();
    const int dx = SignMagnitude7(t[p.h]), dy = SignMagnitude7(t[p.h + 1]);
    const uint8_t flags = t[p.h + 2];
    const double space = e.units.space;
    // The box edge x and the drawing origin gx can differ by one for negative offsets, because
    // int() cuts towards zero. With an anchor of 100 and an offset of -3.2, x is int(97.3) = 97
    // but gx is 100 + int(-2.7) = 98.
    int x = int(e.anchorX + dx * p.unit + 0.5);
    const int gx = e.anchorX + int(dx * p.unit + 0.5);
    const int baseY = p.staffMid - int(dy * p.unit + 0.5);
    int y0 = int(p.staffMid - (dy * p.unit + 0.5)), y1 = y0 + 1;
    int right = x + 1;
    const double strSp = space / kStringDivisor, fretSp = space / kFretDivisor;
    const bool diagram = flags & kChordSymbolHasGrid;
    // The grid hangs upwards from baseY: with space 14 a fret is 10 high, so baseY 200 puts the
    // top line at 150.
    const double top = std::ceil(baseY - kGridFrets * fretSp);
    const double scale = MaxDrawScale() * DrawingZoom();

    if (diagram) {
        uint8_t grid[kChordGridValues] = {};
        DecodeChordGrid(token, grid);
        const double pen = e.options.printing ? kPrintGridPen : kScreenGridPen;
        if (draw) {
            // Five frets need six lines, hence the inclusive bound. The line length also uses
            // kGridFrets, which fits only because six strings leave five gaps.
            for (int i = 0; i <= kGridFrets; i++)
                FillScoreRect(gx, -(top + i * fretSp - pen), kGridFrets * strSp, -pen);
            // Markers are 0.8 of a string gap wide, so those on neighbouring strings do not touch.
            const double rad = 2 * strSp / 5;
            for (int j = 0; j < kGridStrings; j++) {
                const double sx = gx + j * strSp;
                FillScoreRect(sx, -(top - 1), pen, -(kGridFrets * fretSp + 1));
                const double cx = sx + pen / 2;
                // grid[0] holds the fret label, so the strings start at index 1. A value that is
                // neither open nor muted is a row of the grid counted from 1.
                const int v = grid[1 + j];
                if (v == kOpenString) {
                    DrawScoreEllipse(cx, -(top - 0.75 * fretSp - pen), rad, pen);
                } else if (v == kMutedString) {
                    // Widened in a copy, so that the minimum pixel size for the cross leaves the
                    // pen of the grid lines unchanged.
                    double width = pen;
                    EnsureMinimumPixelSize(&width);
                    MoveToScorePoint(cx - rad, -(top - fretSp / 2));
                    LineByScoreOffset(0.8 * strSp, 0.8 * strSp, width);
                    MoveToScorePoint(cx + rad, -(top - fretSp / 2));
                    LineByScoreOffset(-0.8 * strSp, 0.8 * strSp, width);
                } else {
                    // The half step centres the dot between two fret lines: v = 3 with frets 10
                    // high lies 25 below the top, less half a pen.
                    FillScoreEllipse(cx, -(top + (v - 0.5) * fretSp - pen / 2), rad);
                }
            }
        }
        right = int(x + kGridFrets * strSp + 1);
        if (grid[0] != 0) {
            wchar_t label[16];
            FormatText(label, 16, L"%dfr", int(grid[0]));
            const int w =
                StyledTextWidth(label, e.currentColour, kFretLabelStyle, right + 1, top + 7, -1, draw);
            right = int(right + 1 + w);
        }
        // The box starts a fret above the grid to take in the open and muted marks and ends just
        // below the last line. With top 150 and frets of 10 it runs from 139 to 201.
        y0 = int(top - fretSp - 1);
        y1 = int(y0 + 6 * fretSp + 2);
    }
    if (flags & kChordSymbolHasName) {
        const wchar_t* text =
            GetChordSymbolText(GetChordRoot(token), GetChordSuffix(token), GetChordBass(token));
        const int style = TextStyleForTextKind(kTextChordSymbol, e.options.overlay);
        if (diagram) {
            // Centred over the grid; a wide symbol widens the box both ways.
            const int tw = int(PlainTextExtent(text, style, true, true).cx / scale);
            const double centre = gx + 2.5 * strSp;
            if (draw)
                DrawStyledText(text, p.textColour, style, true, false, true, -1, centre - tw / 2,
                               -(top - 2.5 * fretSp));
            x = std::min(x, int(centre - tw / 2));
            right = std::max(right, int(centre + tw / 2));
        } else {
            // The row counter is checked against both the stored count and the array's capacity
            // before it is used as an index. A row without a right edge gets the fallback style.
            const int row = e.rowCounter;
            const bool rowHasRight = row >= 0 &&
                                     row < std::min(int(e.score->layoutRowCount), kMaxLayoutRows) &&
                                     e.score->layoutRows[row].right != 0;
            const int w = StyledTextWidth(text, p.textColour, rowHasRight ? style : kFallbackSymbolStyle, gx,
                                          baseY, -1, draw);
            if (w > right - x) right = x + w;
        }
    }
    // These rises move only the top of the hit box. Over a diagram the further two frets make room
    // for the name: 139 becomes 129, then 109, while the name is drawn at 125.
    y0 -= kSymbolRise;
    if (diagram) y0 = int(y0 - 2 * fretSp);
    DrawTextAttachment(e, gx, baseY);
    AddTokenHitBox(e, x, right, y0, y1);
}

// Draws nothing. The record keeps a pointer into the token, not a copy, so the token's bytes must
// stay in place until DrawPendingFingering has run. The box added here is an empty placeholder
// that is rewritten then.
void PlaceFingeringToken(Engraver& e, const uint8_t* t, const TextTokenPlace& p) {
    if (p.payload < kFingeringBytes) {
        SkipHitBoxSlot(e);
        return;
    }
    Engraver::Fingering& f = e.fingering;
    f.digits = t + p.h;
    f.colour = e.options.entryMarks != -2 && IsEntryMarked(e.objectIndex - 1, *e.score) ? e.greyColour
                                                                                        : p.textColour;
    f.hitBox = p.hitBox;
    f.entry = p.entry;
    AddObjectHitBox(e.options.x0, e.options.x0, e.options.y0, e.options.y0, -1, e.units.staff, e.offset);
}

void DrawPendingFingering(Engraver& e, int left, int right, int headStaffY) {
    Engraver::Fingering& f = e.fingering;
    if (!f.digits) return;
    const ScoreRecord& score = *e.score;
    int startY = headStaffY;
    // Without a usable entry or any system the digits start at the head's own staff y, which
    // counts as not above.
    if (f.entry >= 0 && f.entry < std::min(int(score.entryCount), kMaxScoreIndexEntries - 1) &&
        score.systemCount != 0)
        startY = int(float(ScoreWindowMetrics.imageScaleY / 100) * float(score.entries[f.entry].top)) + 2;
    SetOutputDrawColour(f.colour);
    int y = startY;
    // Above the staff the digits read downwards from the first; on it and below, from the last.
    const bool above = startY < headStaffY;
    for (int n = 0; n < kFingeringDigits; n++) {
        const int i = above ? n : kFingeringDigits - 1 - n;
        // The low half of each byte comes first: 0x21 holds 1, then 2. A zero is an empty place
        // and takes up no height.
        const int v = (f.digits[i / 2] >> (i % 2 ? 4 : 0)) & 15;
        if (v == 0) continue;
        if (e.Drawing()) {
            wchar_t digit[8];
            FormatText(digit, 8, L"%d", v);
            DrawStyledText(digit, f.colour, kFingeringStyle, true, false, true, -1, left + 2, -(y + 8));
        }
        y += kFingeringStep;
    }
    RewriteObjectHitBox(left, right, startY, y, e.rowCounter, f.hitBox);
    SetOutputDrawColour(e.currentColour);
    // Clearing the pointer marks the fingering as used, so the next chord does not draw it again.
    f.digits = nullptr;
}

void PlaceHairpinToken(Engraver& e, const uint8_t* t, const TextTokenPlace& p) {
    if (p.payload < kHairpinPayloadBytes) {
        SkipHitBoxSlot(e);
        return;
    }
    const uint8_t* f = t + p.h;
    // Fifteen bits of magnitude, low byte first, with the sign in the top bit: 0x2C, 0x81 gives
    // -300. The length below is a plain unsigned 16-bit value.
    const int magnitude = f[0] | (f[1] & 0x7F) << 8;
    const int dx = f[1] & 0x80 ? -magnitude : magnitude;
    HairpinGeometry h;
    h.textSubCode = TextToken::SubCode::Get(t);
    h.dx = int(dx * p.unit + 0.5);
    h.length = int((f[3] | f[4] << 8) * p.unit + 0.5);
    h.y1 = HairpinHeight(f[2], p.unit, p.staffMid);
    h.y2 = HairpinHeight(f[5], p.unit, p.staffMid);
    h.opening = int(f[6] * p.unit + 0.5);
    h.colour = p.textColour;
    h.hitBox = p.hitBox;
    h.object = e.objectIndex - 1;
    bool open = false;
    // Voices are tried in order until one takes the hairpin. If all refuse, the token still gets a
    // zero box below.
    for (int v = 0; v < kVoices && !open; v++) {
        h.voice = v;
        open = OpenHairpinSlot(e, h);
    }
    if (open)
        AddObjectHitBox(e.options.x0, e.options.x0, e.options.y0, e.options.y0, -1, e.units.staff, e.offset);
    else
        AddObjectHitBox(0, 0, 0, 0, -1, e.units.staff, e.offset);
}
