// chords.cpp: chord tokens on the page (see chords.h).
#include "render/chords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "render/chordparts.h"
#include "render/placement.h"
#include "render/primitives.h"
#include "render/scoreunits.h"
#include "render/texts.h"
#include "render/textstyles.h"
#include "score/scorefile.h"
#include "score/tokenfields.h"
#include "foundation/viewwindows.h"

CursorChordRecord CursorChordGeometry;

namespace {

const int kMaxHeads = 31;
const int kChordSelectionColour = 56, kVoiceColour = 60;
// The entry-mark colours of the handwriting overlay's heads in voices 2 and 3.
const int kEntryMarkColour = 54, kOtherEntryMarkColour = 55;
const int kChordBlack = 7;
const double kLedgerPen = 0.4;
// A fret number stands on a white box so that the string line does not run through it.
const int kFretDigitWidth = 5;
const int kFretTextStyle = 28;
const char* const kAccidentalGlyphs[8] = {nullptr,  "natural", "sharp",    "flat",
                                          "dsharp", "dflat",   "natsharp", "natflat"};

enum NoteheadStyle { kNormalHead = 0, kCrossHead = 1, kDiamondHead = 2 };
enum Duration { kQuarter = 5, kHalf = 6, kWhole = 7, kBreve = 8 };

// The glyph drawers take y up the page; the engraver keeps y down it.
void ChordGlyph(const char* name, int codeOffset, double x, double yDown) {
    DrawGlyphIfVisible(name, codeOffset, -1, x, -yDown);
}

// A diamond of the notehead's size between left and left + width, centred on
// y: two filled halves, or its outline for half notes and longer.
void DrawDiamondHead(double left, double width, double y, double halfHeight, bool hollow) {
    if (LayoutOnlyMode) return;
    const double right = left + width, middle = left + width / 2;
    if (hollow) {
        const double pen = std::max(1.0, halfHeight / 3);
        DrawScoreLineTo(left, -y, middle, -(y - halfHeight), pen);
        DrawScoreLineTo(middle, -(y - halfHeight), right, -y, pen);
        DrawScoreLineTo(right, -y, middle, -(y + halfHeight), pen);
        DrawScoreLineTo(middle, -(y + halfHeight), left, -y, pen);
        return;
    }
    const float x0 = float(ScoreToDeviceX(left)), x1 = float(ScoreToDeviceX(right)),
                xm = float(ScoreToDeviceX(middle));
    const float ym = float(ScoreToDeviceY(-y)), top = float(ScoreToDeviceY(-(y - halfHeight))),
                bottom = float(ScoreToDeviceY(-(y + halfHeight)));
    HPEN pen = CreatePen(PS_SOLID, 1, CurrentDrawColour);
    HBRUSH brush = CreateSolidBrush(CurrentDrawColour);
    HGDIOBJ oldPen = SelectObject(CurrentDrawDC, pen), oldBrush = SelectObject(CurrentDrawDC, brush);
    FillTriangle(x0, ym, xm, top, x1, ym, nullptr);
    FillTriangle(x0, ym, xm, bottom, x1, ym, nullptr);
    SelectObject(CurrentDrawDC, oldPen);
    SelectObject(CurrentDrawDC, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

// The height of another staff, as SetStaffUnits finds it for the staff it draws.
int StaffHeightOf(int staff) {
    const int space = StaveAttributes.smallStave[staff] ? 4 : 6;
    const int lineSpacing = StaveAttributes.tablature[staff] ? int(1.5 * space + 0.5) : space;
    const int lines = std::clamp(int(StaveAttributes.lineCount[staff]), 1, kMaxStaveLines);
    return (lines < 4 ? 2 * lines - 2 : lines - 1) * lineSpacing;
}

// The y of the staff the heads stand on: this staff, or for a cross-staff
// chord the row above or below as the previous render left it.
int HeadStaffY(const Engraver& e, int cross) {
    const StaffUnits& u = e.units;
    const int rows = std::min(int(StaffRowExtents.count), kMaxStaffRows);
    if (cross == 1 && e.rowCounter >= 1 && u.staff >= 2 && e.rowCounter - 1 < kMaxStaffRows)
        return StaffRowExtents.rows[e.rowCounter - 1].middle - u.staffHeight / 2;
    if (cross == 2 && e.rowCounter + 1 < std::max(rows, int(EngravedRows.count)) &&
        e.rowCounter + 1 < kMaxStaffRows && u.staff + 1 < std::min(int(e.score->staveCount), kScoreSlotCount))
        return StaffRowExtents.rows[e.rowCounter + 1].middle - StaffHeightOf(u.staff + 1) / 2;
    return e.staffY;
}

// The chord's colour: a selected chord in its voice's selection colour; with
// "Show voice numbers" a chord drawn in black (not at the cursor) in its
// voice's colour; a played chord in the played colour.
int ChordColour(const Engraver& e, int voice, bool played) {
    int colour = e.currentColour;
    if (e.selected)
        colour = kChordSelectionColour + voice;
    else if (ShowVoiceNumbers() && !e.options.performanceMode && colour == kChordBlack &&
             e.tokenBox != CursorObject())
        colour = kVoiceColour + voice;
    return played ? PlayedColour(e) : colour;
}

struct HeadColours {
    int voice;
    bool played;
    float entryMark;
};

// A head's own colour: the selection colour when the chord is selected or the
// head is selected at the cursor, else its voice's colour; played and overlay
// heads in the entry-mark colours. The chord's colour stands unless the head
// is selected or the voices are shown.
int HeadColour(const Engraver& e, const HeadColours& h, int head) {
    const bool headSelected = CursorHeadSelected(e.tokenBox, head);
    int colour = (e.selected || headSelected ? kChordSelectionColour : kVoiceColour) + h.voice;
    if (h.played) colour = PlayedColour(e);
    if (e.options.overlay && h.voice >= 2)
        colour = h.entryMark == kEntryMarked ? kEntryMarkColour : kOtherEntryMarkColour;
    const bool voicesShown =
        ShowVoiceNumbers() && !e.options.performanceMode && e.currentColour >= kChordBlack;
    return e.selected || headSelected || voicesShown ? colour : e.currentColour;
}

}  // namespace

void DrawChordToken(Engraver& e, const uint8_t* t) {
    const StaffUnits& u = e.units;
    const ChordFields f = DecodeChordFields(t);
    const int heads = std::min(f.noteheadCount, kMaxHeads);
    const bool shared = f.startsWithPrevious;
    const int d = f.durationCode, dots = f.dots;
    const int cross = f.crossStaff;
    const bool cue = f.smallNote;
    const int style = f.noteheadStyle, voice = f.voice;
    const bool stemDown = f.stemDown && d < kWhole;
    const bool tablature = StaveAttributes.tablature[u.staff];
    const bool smallStaff = StaveAttributes.smallStave[u.staff];
    const double cueScale = cue ? 2.0 / 3 : 1;
    const double headWidth = SmallStaffScale(8.0) * cueScale, half = headWidth / 2;
    const double displacement = stemDown ? -headWidth : headWidth;

    const bool marked = TokenMarked(e);
    SelectEngraverColours(e, marked);
    const bool played = TokenPlayed(e);
    const float entryMark = TokenEntryMark(e);
    int x = e.x;
    int p[kMaxHeads], accidental[kMaxHeads];
    bool anyAccidental = false;
    int minP = 31, maxP = 0;
    for (int i = 0; i < heads; i++) {
        p[i] = NoteheadByte::BiasedStep::Get(ChordNotehead(t, i));
        accidental[i] = tablature ? 0 : NoteheadByte::Accidental::Get(ChordNotehead(t, i));
        anyAccidental |= accidental[i] != 0;
        minP = std::min(minP, p[i]);
        maxP = std::max(maxP, p[i]);
    }
    if (anyAccidental) x += 8;
    if (cue) CueSizeFlag = 1;

    int extra = 0;
    if (shared) {
        x = e.previousColumnX;
        if (heads > 0 && e.previousMaxPosition + 1 >= minP && maxP >= e.previousMinPosition - 1) {
            if (stemDown) {
                x += 8;
            } else {
                x -= 6;
                extra = 12;
            }
        }
    }
    if (heads > 0) {
        e.previousMinPosition = minP;
        e.previousMaxPosition = maxP;
    }
    PlaceAtScoreEntry(&e.objectIndex, &x, t, e.rowCounter, *e.score);

    bool seconds = false, secondsBelow = false, secondsAbove = false;
    if (!tablature)
        for (int i = 1; i < heads; i++)
            if (p[i] - p[i - 1] == 1 || p[i] == p[i - 1]) {
                seconds = true;
                if (u.lines == 5) {
                    secondsBelow |= p[i - 1] <= 15 - u.lines;
                    secondsAbove |= p[i] >= u.lines + 17;
                }
            }
    if (!(stemDown && !seconds)) x -= 1;
    if (cue) x -= 2;
    e.anchorX = x;  // texts after the chord are placed from here

    e.currentColour = ChordColour(e, voice, played);
    SetOutputDrawColour(e.currentColour);
    const int staffY = HeadStaffY(e, cross);

    if (heads == 0) {
        AddTokenHitBox(e, x, x + 8, staffY + u.space, staffY + 3 * u.space);
        e.previousColumnX = x;
        e.x = x + 8;
        CueSizeFlag = 0;
        return;
    }

    ChordGeometry c;
    c.token = t;
    c.heads = heads;
    c.d = d;
    c.dots = dots;
    c.voice = voice;
    c.stemDown = stemDown;
    c.beamed = f.beamed && d < 5;
    c.breakBefore = f.beamStart;
    c.cue = cue;
    c.grace = f.grace;
    c.tablature = tablature;
    c.marked = marked;
    c.x = x;
    c.staffY = staffY;
    c.minP = minP;
    c.maxP = maxP;
    if (!c.grace) {
        c.ticks = 8 << d;
        for (int k = 1, add = c.ticks; k <= dots; k++) c.ticks += (add >>= 1);
    }
    if (tablature) {
        // The stem stands at the lowest and the highest string.
        c.minP = 7, c.maxP = 0;
        for (int i = 0; i < heads; i++) {
            c.minP = std::min(c.minP, NoteheadByte::String::Get(ChordNotehead(t, i)));
            c.maxP = std::max(c.maxP, NoteheadByte::String::Get(ChordNotehead(t, i)));
        }
    }
    MeetPendingSlotsAtChord(e, c);
    SetOutputDrawColour(e.currentColour);
    CloseBeamGroupBeforeChord(e, c);

    if (seconds && stemDown) x += int(headWidth);
    const double centre = x + (tablature ? 6 : 5);
    const double stemX = !stemDown && !tablature ? centre + half : centre - half;

    // Ledger lines: their limits move past each line drawn, so a chord draws each once.
    int upper = u.lines >= 5 ? u.lines + 17 : 32;
    int lower = u.lines >= 5 ? 15 - u.lines : -1000;
    const double gap = SmallStaffScale(2.0) * cueScale, overhang = SmallStaffScale(4.0) * cueScale;
    const double ledgerLeft = centre - half - gap,
                 ledgerWidth = headWidth + overhang + OnePixelInScoreUnits();
    const double leftAbove = ledgerLeft + (secondsAbove ? std::min(displacement, 0.0) : 0);
    const double widthAbove = ledgerWidth + (secondsAbove ? std::abs(displacement) : 0);
    const double leftBelow = ledgerLeft + (secondsBelow ? std::min(displacement, 0.0) : 0);
    const double widthBelow = ledgerWidth + (secondsBelow ? std::abs(displacement) : 0);
    auto positionY = [&](int q) { return staffY + int(u.halfSpace * (u.lines - q + 15)); };

    // Which heads go to the other side of the stem: the upper of a second
    // with the stem up, the lower with it down, alternating through a cluster.
    bool displaced[kMaxHeads] = {};
    if (!tablature) {
        if (!stemDown) {
            for (int i = 1; i < heads; i++) displaced[i] = !displaced[i - 1] && p[i] - p[i - 1] <= 1;
        } else {
            for (int i = heads - 2; i >= 0; i--) displaced[i] = !displaced[i + 1] && p[i + 1] - p[i] <= 1;
        }
    }
    // Accidental columns, from the top: one close under another takes the
    // second column unless that one did.
    bool secondColumn[kMaxHeads] = {};
    int codeAbove[kMaxHeads];
    {
        int lastP = -100, lastCode = 1;
        bool lastSecond = false, any = false;
        for (int i = heads - 1; i >= 0; i--) {
            codeAbove[i] = any ? lastCode : 1;
            if (!accidental[i]) continue;
            secondColumn[i] = any && lastP - p[i] < 5 && !lastSecond;
            lastP = p[i];
            lastCode = accidental[i];
            lastSecond = secondColumn[i];
            any = true;
        }
    }

    double left = 1e9, right = -1e9;
    int top = 1 << 30, bottom = -(1 << 30);
    int topY = 1 << 30, bottomY = -(1 << 30);
    const HeadColours headColours{voice, played, entryMark};
    const bool atCursor = e.score == &MainScore && e.tokenBox >= 0 && e.tokenBox == CursorObject();
    if (atCursor) {
        CursorChordGeometry = CursorChordRecord();
        CursorChordGeometry.box = e.tokenBox;
        CursorChordGeometry.heads = std::min(heads, kCursorChordHeads);
        CursorChordGeometry.x = x;
        CursorChordGeometry.stemX = stemX;
        CursorChordGeometry.stemDown = stemDown;
    }
    for (int i = 0; i < heads; i++) {
        const int colour = HeadColour(e, headColours, i);
        if (e.Drawing()) SetOutputDrawColour(colour);
        int y;
        double headX = stemX;
        double cursorX = stemX;  // the head's x as the cursor chord records it
        const char* headGlyph = nullptr;
        double dotBase;
        if (tablature) {
            const int string = NoteheadByte::String::Get(ChordNotehead(t, i)), fret = p[i];
            y = staffY + (u.lines - string - 1) * u.tabSpace;
            wchar_t text[8];
            int digits = std::swprintf(text, 8, L"%d", fret);
            // Fret numbers are counted at a fixed digit width, so that a
            // measure pass lays them out as the drawing pass does.
            int width = style == kCrossHead ? 7 : kFretDigitWidth * digits;
            const double textX = stemX - ((width + 1) / 2 - 3);
            cursorX = textX - 2;
            if (e.Drawing() && style != kDiamondHead && style != 3) {
                const bool background = (e.HasEntryTable() || e.rowCounter != CurrentRow || marked) &&
                                        !e.options.printing && !PrintingMode;
                if (style == kCrossHead) {
                    ChordGlyph("xhead", 1, textX + 4, y);
                } else if (!LayoutOnlyMode) {
                    SetOutputDrawColour(0);
                    if (background) CurrentDrawColour = e.options.backgroundColour;
                    FillScoreRect(textX - 3, -(y - 2), width + 2, -(u.tabSpace / 2.0));
                    DrawStyledText(text, colour, kFretTextStyle, true, false, true, -1, textX - 2,
                                   -(y + u.tabSpace - 5));
                    SetOutputDrawColour(colour);
                }
            }
            left = std::min(left, textX - 4);
            right = std::max(right, textX - 2 + width);
            dotBase = headX + 2 - half + (width - 7);
        } else {
            y = positionY(p[i]);
            if (displaced[i]) headX = stemX + displacement;
            cursorX = headX;
            if (accidental[i]) {
                int shift = secondColumn[i] ? AccidentalWidth(codeAbove[i]) : 0;
                if (displaced[i] || stemDown) {
                    for (int j = 0; j < heads; j++) {
                        if (j == i || std::abs(p[j] - p[i]) > 1 || (!stemDown && j < i)) continue;
                        if (accidental[j] || displaced[i] || (stemDown && p[j] < p[i])) {
                            shift += AccidentalWidth(codeAbove[i]);
                            break;
                        }
                    }
                }
                const int accX = int(centre - half - SmallStaffScaleInt(9) * cueScale -
                                     SmallStaffScaleInt(shift) * cueScale);
                if (e.Drawing()) ChordGlyph(kAccidentalGlyphs[accidental[i]], 0, accX, y);
            }
            // Ledger lines in black (the row colour when marked), whatever the chord's colour.
            if (e.Drawing() && (p[i] >= upper || p[i] <= lower))
                SetOutputDrawColour(marked ? e.rowColour : kChordBlack);
            if (p[i] >= upper) {
                for (int q = upper; q <= p[i]; q += 2)
                    if (e.Drawing()) DrawScoreLineBy(leftAbove, -positionY(q), widthAbove, 0, kLedgerPen);
                upper = (p[i] & ~1) + 2;
            }
            if (p[i] <= lower) {
                for (int q = lower; q >= p[i]; q -= 2)
                    if (e.Drawing()) DrawScoreLineBy(leftBelow, -positionY(q), widthBelow, 0, kLedgerPen);
                lower = (p[i] & ~1) - 2;
            }
            if (e.Drawing()) SetOutputDrawColour(colour);

            int headRight = 8, dotWidth = 0;
            if (style == kNormalHead) {
                headGlyph = d <= kQuarter ? "chead" : d == kHalf ? "mhead" : d == kWhole ? "sbhead" : "bhead";
                if (d == kWhole) headRight = 10, dotWidth = 2;
                if (d >= kBreve) headRight = 11, dotWidth = 4;
            } else if (style == kCrossHead) {
                headGlyph = "xhead";
            }
            if (e.Drawing()) {
                if (headGlyph && d >= kWhole && style == kNormalHead)
                    ChordGlyph(headGlyph, 0, headX - headWidth - 0.3, y);
                else if (headGlyph)
                    ChordGlyph(headGlyph, stemDown ? 0 : 1, headX, y);
                else if (style == kDiamondHead)
                    DrawDiamondHead(stemDown ? headX : headX - headWidth, headWidth, y, u.halfSpace,
                                    d >= kHalf);
            }
            left = std::min(left, headX - 2);
            right = std::max(right, headX + headRight);
            dotBase = (stemDown ? headX + 2 : headX - (half + 2)) + SmallStaffScaleInt(dotWidth) * cueScale;
            if (seconds) dotBase = x - 1 + half + (stemDown ? 0 : displacement);
        }
        if (atCursor) {
            CursorChordGeometry.headX[i] = cursorX;
            CursorChordGeometry.headY[i] = y;
        }
        top = std::min(top, y);
        bottom = std::max(bottom, y + u.space);
        topY = std::min(topY, y);
        bottomY = std::max(bottomY, y);

        if (dots > 0 && e.Drawing() && !(tablature && !PrintGuitarTabRhythm)) {
            const int evenLines = u.lines & ~1;
            const int dotY =
                tablature ? y - 4 : staffY + int(u.halfSpace * (evenLines - 2 * (p[i] >> 1) + 15));
            const double dotX = int(dotBase + 1 + int(3 * u.halfSpace * cueScale));
            for (int k = 0; k < dots; k++) ChordGlyph("dot", 0, dotX + k * (int(u.halfSpace) + 1), dotY);
        }
    }

    if (e.Drawing()) SetOutputDrawColour(e.currentColour);
    c.stemX = stemX;
    c.topY = topY;
    c.bottomY = bottomY;
    DrawChordStem(e, c, &top, &bottom);

    if (stemDown || tablature) {
        left += 1;
        right += 1;
    } else {
        left -= half + 2;
        right -= half + 2;
    }
    // The articulations widen the box up or down.
    DrawChordArticulations(e, c, &top, &bottom);
    const int boxLeft = int(left), boxRight = int(right) + int((u.halfSpace + 2) * dots);
    AddTokenHitBox(e, boxLeft, boxRight, top - int(u.halfSpace), bottom - int(u.halfSpace));
    e.previousColumnX = x;
    e.x = x + 12 + (smallStaff ? 0 : 6) + int((u.halfSpace + 1) * dots) + extra;
    CueSizeFlag = 0;
    DrawPendingFingering(e, boxLeft, boxRight, staffY);

    // Where a rest sharing this column goes: clear of the heads and the stem.
    const int low = minP - (stemDown ? 2 : 0), high = maxP + (stemDown ? 0 : 2);
    e.restLow = shared ? std::min(e.restLow, low) : low;
    e.restHigh = shared ? std::max(e.restHigh, high) : high;
    e.previousCross = cross;
    CountDownTuplet(e, voice, c.ticks, boxLeft - 1, boxRight);
}
