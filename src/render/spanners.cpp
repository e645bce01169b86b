// spanners.cpp: slurs, ties, line signs, hairpins and tuplets kept pending
// while the walk meets the events they span (see chordparts.h and tuplets.h).
#include <algorithm>
#include <cstdio>

#include "render/articulations.h"
#include "render/chordparts.h"
#include "render/hitboxes.h"
#include "render/placement.h"
#include "render/scoreunits.h"
#include "render/textstyles.h"
#include "render/tuplets.h"
#include "score/streamevents.h"
#include "score/tokenfields.h"

namespace {

// A free slot holds -1; the other kinds are the four-bit code of an attribute token. Slurs, ties
// and line signs stay in a voice's slot from their token until a later event ends them: chords
// start and end them, rests serve line signs alone, and a row's end closes started ties. A tuplet
// code keeps its state in e.tuplets instead of a slot.
enum SlotKind { kFree = -1, kTuplet = 0, kSlur = 1, kTie = 2, kPedal = 10, kOrnament = 12, kNone = 15 };
// Hairpin kinds begin at 256, clear of the token codes 0 to 15, so a test for kind >= 256 is
// enough to leave them out of time counting.
const int kCrescendo = 256 + 18, kDiminuendo = 256 + 19;
// Selected objects take this colour plus their voice, so a slot colour of 56 or more means
// selected.
const int kSelectionColour = 56;
const int kAttachmentColour = 2;
const double kHairpinPen = 0.4;
// A tie still open at a row's end runs to this far before the cursor.
const int kTieRowEndGap = 16;

// These kinds may start and end on a rest as well as a chord, and take their start from the score
// entry when it has one.
bool IsLineSign(int kind) { return kind == kPedal || kind == kOrnament; }

// Slot units of a duration code with its dots: a 128th is 1.
int SlotUnits(int d, int dots) {
    // The code d is a power of two and each dot adds half of the previous addition. With d = 5, no
    // dot gives 32, one gives 32 + 16 = 48, two give 56. At d = 0 a dot adds nothing, as the half
    // is shifted away.
    int units = 1 << d, add = units;
    for (int k = 0; k < dots; k++) units += (add >>= 1);
    return units;
}

// Runs `draw` so that a measure pass lays the object out (its box) without drawing.
template <class F>
void LayOut(const Engraver& e, F draw) {
    // The mode is raised only for the call and then put back, so a page already in layout-only
    // mode stays in it. The draw call runs in either pass; DrawTuplet relies on this for the
    // extents its lambda sets.
    const uint8_t kept = LayoutOnlyMode;
    if (!e.Drawing()) LayoutOnlyMode = 1;
    draw();
    LayoutOnlyMode = kept;
}

// The y (engraver coordinates) where a slur, tie or line sign meets the chord.
int SlotChordY(const Engraver& e, const PendingSlot& s, const ChordGeometry& c) {
    // The sign of p4 picks the side: zero or more goes below the first head, negative above the
    // last. The result grows down the page, so callers negate it for drawing.
    const StaffUnits& u = e.units;
    const uint8_t* t = c.token;
    const bool slur = s.kind == kSlur;
    if (s.p4 >= 0) {  // below the notes: from the first head
        const uint8_t head = *ChordNotehead(t, 0);
        int y = c.tablature
                    ? c.staffY - u.tabSpace * (HeadString(head) - u.lines)
                    : c.staffY + u.space + int(u.halfSpace * (u.lines - HeadBiasedStep(head) + 15)) - 2;
        // The stem hangs on this side, so the slur must clear it. Codes below 7 get three spaces
        // and 3 units; those below 5 get 15 - 3 * d more, which is 3 at d = 4 and 15 at d = 0.
        // Ties and line signs stay at the head.
        if (slur && c.stemDown && c.d < 7) {
            y += 3 * u.space + 3;
            if (c.d < 5) y += 15 - 3 * c.d;
        }
        return y;
    }
    const uint8_t head = *ChordNotehead(t, c.heads - 1);
    int y = c.tablature ? c.staffY - u.tabSpace * (HeadString(head) - u.lines + 1)
                        : c.staffY + int(u.halfSpace * (u.lines - HeadBiasedStep(head) + 15)) - 5;
    if (slur && !c.stemDown && c.d < 7) {
        y -= 3 * u.space + 3;
        if (c.d < 5) y -= 15 - 3 * c.d;
    }
    return y;
}

struct CurvePoint {
    int x, y;
};

// The slot's end points as the page image gave them (drawing coordinates),
// when the score keeps the page image's positions (an entry table and its
// systems, as PlaceAtScoreEntry asks) with the slot's entry.
bool EntryCurvePoints(const Engraver& e, const PendingSlot& s, CurvePoint* start, CurvePoint* end) {
    // On false the two points are left untouched and the caller keeps its computed position. On
    // success y changes sign, from down the page to the upward drawing coordinates.
    if (!e.HasEntryTable() || e.score->systemCount <= 0) return false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!GetEntryCurvePoints(s.object, e.units.staff, e.staffY, &x0, &y0, &x1, &y1, *e.score)) return false;
    *start = {x0, -y0};
    *end = {x1, -y1};
    return true;
}

// A line sign starts at its entry's first point when it has one.
void StartLineSignAtEntry(const Engraver& e, PendingSlot& s) {
    CurvePoint start{}, end{};
    if (IsLineSign(s.kind) && EntryCurvePoints(e, s, &start, &end)) {
        s.startX = start.x;
        s.startY = start.y;
    }
}

// Draws the slot's object from its start to (x1, y1) and frees it.
void DrawSlot(Engraver& e, PendingSlot& s, int x1, int y1, int32_t targetOffset) {
    // Slurs and line signs end where the page image had them.
    CurvePoint start{}, end{};
    if ((s.kind == kSlur || IsLineSign(s.kind)) && EntryCurvePoints(e, s, &start, &end)) {
        x1 = end.x;
        y1 = end.y;
    }
    // The slot's colour stands in as the engraver's current one while the object is drawn.
    // Afterwards both the engraver's field and the output colour are restored, since the dotted
    // line changes the output colour too.
    const int kept = e.currentColour;
    e.currentColour = s.colour;
    if (IsLineSign(s.kind) && s.colour >= kSelectionColour && ShowAttachment() && e.Drawing()) {
        // The line from the start event to the sign shows what it belongs to.
        SetOutputDrawColour(kAttachmentColour);
        const int middle = e.staffY + e.units.staffHeight / 2;
        DrawDottedScoreLine(s.eventX, -middle, s.startX - s.eventX, s.startY + middle, kHairpinPen);
    }
    LayOut(e, [&] {
        DrawSlurOrLine(e, s.kind, s.p3, s.p4 & 0xFF, s.startX, s.startY, x1, y1, s.hitBox, s.eventOffset,
                       targetOffset);
    });
    e.currentColour = kept;
    SetOutputDrawColour(kept);
    s.kind = kFree;
}

void DrawHairpin(Engraver& e, PendingSlot& s, int chordX) {
    // The slot stores its place relative to a chord, so the hairpin waits for the next chord to
    // learn its x. A crescendo starts as a point at y1 and opens by o to either side of y2; a
    // diminuendo runs the other way.
    const int xs = chordX + s.dx, xe = xs + s.length, o = s.opening;
    const int y1 = s.hairpinY1, y2 = s.hairpinY2;
    if (e.Drawing() && !LayoutOnlyMode) {
        if (s.colour >= kSelectionColour && ShowAttachment()) {
            SetOutputDrawColour(kAttachmentColour);
            const int middle = e.staffY + e.units.staffHeight / 2;
            DrawDottedScoreLine(chordX, -middle, xs - chordX, middle - y1, kHairpinPen);
        }
        SetOutputDrawColour(s.colour);
        if (s.kind == kCrescendo) {
            DrawScoreLineTo(xs, -y1, xe, -(y2 - o), kHairpinPen);
            DrawScoreLineTo(xs, -y1, xe, -(y2 + o), kHairpinPen);
        } else {
            DrawScoreLineTo(xs, -(y1 - o), xe, -y2, kHairpinPen);
            DrawScoreLineTo(xs, -(y1 + o), xe, -y2, kHairpinPen);
        }
        SetOutputDrawColour(e.currentColour);
    }
    // The box is as high as the open end: with that end at y 100 and an opening of 4 it spans 96
    // to 104. It is written in a measure pass too, outside the drawing test.
    const int wide = s.kind == kCrescendo ? y2 : y1;
    RewriteObjectHitBox(xs, xe, wide - o, wide + o, e.rowCounter, s.hitBox);
    s.kind = kFree;
}

// A selected tuplet's dotted line from its number to the staff.
void DrawAttachmentLine(const Engraver& e, const TupletState& t, int x, int y) {
    if (LayoutOnlyMode || !ShowAttachment() ||
        (t.colour != kSelectionColour && t.colour != kSelectionColour + 1))
        return;
    MoveToScorePoint(x, -y);
    DottedLineByScoreOffset(0, y - (e.staffY + 2 * e.units.lines), kHairpinPen);
}

}  // namespace

// Takes the first free slot of the voice and resets it whole, so nothing remains from its last
// use. False means the voice has no free slot and the hairpin was not kept.
bool OpenHairpinSlot(Engraver& e, const HairpinGeometry& h) {
    for (PendingSlot& s : e.slots[h.voice & 3]) {
        if (s.kind != kFree) continue;
        s = PendingSlot();
        s.kind = 256 + h.textSubCode;
        s.colour = h.colour;
        s.dx = h.dx;
        s.length = h.length;
        s.hairpinY1 = h.y1;
        s.hairpinY2 = h.y2;
        s.opening = h.opening;
        s.hitBox = h.hitBox;
        s.object = h.object;
        return true;
    }
    return false;
}

// Marking the kind is enough, as a slot is reset when it is next taken. Tuplets are not touched.
void ClearPendingSlots(Engraver& e) {
    for (auto& voice : e.slots)
        for (PendingSlot& s : voice) s.kind = kFree;
}

void DrawAttributeToken(Engraver& e, const uint8_t* t) {
    // Bits 3 to 6 of the first byte are the kind. The span has 14 bits, its upper six sharing a
    // byte with the voice: t[1] = 0x40 and t[2] = 0x41 give span 320 in voice 1.
    const int k = (t[0] >> 3) & 15;
    const int span = (t[2] & 0x3F) << 8 | t[1];
    const int v = t[2] >> 6;
    PendingSlot* slot = nullptr;
    // A zero span drops a tuplet but not a slur or tie, because a tie ends at the next chord
    // whatever its span and a slur of span 0 does the same.
    if (!(k == kNone || (k < 4 && span == 0 && k != kSlur && k != kTie)))
        for (PendingSlot& s : e.slots[v])
            if (s.kind == kFree) {
                slot = &s;
                break;
            }
    if (!slot) {  // nothing to keep, or the voice holds eight already
        // The token still adds an empty hit box and uses up its object index, so the objects after
        // it keep their own numbers. The index stops at the last entry.
        AddObjectHitBox(0, 0, 0, 0, -1, e.units.staff, e.offset);
        if (e.HasEntryTable()) e.objectIndex = std::min(e.objectIndex + 1, kMaxScoreIndexEntries - 1);
        return;
    }
    const bool marked = TokenMarked(e);
    SelectEngraverColours(e, marked);
    int colour = marked ? e.greyColour : e.currentColour;
    if (e.selected) colour = kSelectionColour + v;
    // Read before PlaceAtScoreEntry, which is handed the index by pointer; the slot needs this
    // object's number to find its entry later.
    const int object = e.objectIndex;
    int x = e.x;
    PlaceAtScoreEntry(&e.objectIndex, &x, t, e.rowCounter, *e.score);
    // The count before the addition is the new box's index. The box is empty until the object is
    // drawn and its real bounds are known.
    const int hitBox = ObjectHitBoxCount;
    AddObjectHitBox(0, 0, 0, 0, -1, e.units.staff, e.offset);
    if (k == kTuplet) {
        TupletState& tuplet = e.tuplets[v];
        tuplet = TupletState();
        tuplet.count = t[3];
        tuplet.hitBox = hitBox;
        tuplet.object = object;
        tuplet.started = true;
        // Times here are eight times the token's units. With t[3] = 3, t[4] = 31 and span 64,
        // nominal is 32 * 3 * 8 = 768 and total is 512: three notes in the time of two. Bit 7 of
        // t[3] asks for a bracket and is masked out of the count.
        tuplet.total = span * 8;
        tuplet.colour = colour;
        tuplet.nominal = (t[4] + 1) * (t[3] & 0x7F) * 8;
        tuplet.remaining = tuplet.nominal;
        return;
    }
    *slot = PendingSlot();
    slot->kind = k;
    slot->colour = colour;
    slot->span = span;
    slot->p3 = t[3];
    slot->p4 = int8_t(t[4]);
    slot->hitBox = hitBox;
    slot->object = object;
}

void MeetPendingSlotsAtChord(Engraver& e, const ChordGeometry& c) {
    const uint8_t* t = c.token;
    // Grace notes take no time, yet a grace chord can still start a slot or end a tie.
    const int units = c.grace ? 0 : SlotUnits(c.d, c.dots);
    for (int v = 0; v < kVoices; v++)
        for (PendingSlot& s : e.slots[v]) {
            if (s.kind == kFree) continue;
            // Hairpins are tested before the voice, so the first chord met in any voice draws
            // them.
            if (s.kind == kCrescendo || s.kind == kDiminuendo) {
                DrawHairpin(e, s, c.x);
                continue;
            }
            if (v != c.voice || c.heads == 0) continue;
            if (s.kind != kSlur && s.kind != kTie && !IsLineSign(s.kind)) {
                if (s.started) s.elapsed += units;
                continue;
            }
            const int y = SlotChordY(e, s, c);
            if (!s.started) {
                if (s.kind == kTie) {
                    int startX = c.x + (c.tablature ? 6 : 10) + (c.stemDown ? 0 : 1);
                    // Every head with another within one step moves the tie 4 units right, past
                    // the displaced heads. For steps 10, 11 and 14 two heads count: with c.x = 100
                    // and the stem up, the start is 100 + 10 + 1 + 8 = 119.
                    for (int i = 0; i < c.heads; i++)
                        for (int j = 0; j < c.heads; j++)
                            if (j != i && std::abs(HeadBiasedStep(*ChordNotehead(t, i)) -
                                                   HeadBiasedStep(*ChordNotehead(t, j))) <= 1) {
                                startX += 4;
                                break;
                            }
                    s.startX = startX;
                    s.startY = -y;
                } else {
                    s.startX = c.x + 3;
                    s.startY = c.stemDown ? -y + 1 : -y - 2;
                    StartLineSignAtEntry(e, s);
                }
                s.eventX = c.x;
                s.eventOffset = e.offset;
                s.started = true;
                continue;  // the first event adds nothing
            }
            // A tie ends at the next chord of its voice; the others when their time is used up.
            s.elapsed += units;
            // The closing chord's own length is counted before the test. With a span of 64 and
            // plain chords of 32 units, the first starts the slur, the second makes 32 and the
            // third reaches 64 and ends it.
            if (s.kind != kTie && s.elapsed < s.span) continue;
            if (s.kind == kTie)
                DrawSlot(e, s,
                         c.tablature  ? c.x - 2
                         : c.stemDown ? c.x - 1
                                      : c.x,
                         c.tablature ? 0 : -y, e.offset);
            else if (s.kind == kSlur)
                DrawSlot(e, s, c.x + 3, c.stemDown ? -y + 1 : -y - 2, e.offset);
            else
                DrawSlot(e, s, c.x + 3, s.startY, e.offset);
        }
}

void MeetPendingSlotsAtRest(Engraver& e, int voice, int units, int x) {
    const int middle = e.staffY + e.units.staffHeight / 2;
    for (PendingSlot& s : e.slots[voice]) {
        // The voice is not masked here, so it must be a valid index into e.slots.
        if (s.kind == kFree || s.kind >= 256) continue;
        if (IsLineSign(s.kind) && !s.started) {
            // A rest has no head: the sign takes the middle line.
            s.startX = x + 3;
            s.startY = -middle - 2;
            StartLineSignAtEntry(e, s);
            s.eventX = x;
            s.eventOffset = e.offset;
            s.started = true;
            continue;
        }
        // A slur or tie gains time over a rest but is not drawn there. A slur whose span runs out
        // on a rest ends at the voice's next chord.
        s.elapsed += units;
        if (IsLineSign(s.kind) && s.elapsed >= s.span) DrawSlot(e, s, x + 3, s.startY, e.offset);
    }
}

void AdvancePendingSlots(Engraver& e, int voice, int units) {
    // Lets time pass without an event. Nothing is drawn even when a span is used up; the next
    // chord or rest does that.
    for (PendingSlot& s : e.slots[voice])
        if (s.kind != kFree && s.kind < 256) s.elapsed += units;
}

void EndTiesAtRowEnd(Engraver& e) {
    // A tie not yet started stays pending. There is no chord to end on, so the target offset is
    // -1.
    for (auto& voice : e.slots)
        for (PendingSlot& s : voice)
            if (s.kind == kTie && s.started) DrawSlot(e, s, e.x - kTieRowEndGap, 0, -1);
}

void CountDownTuplet(Engraver& e, int voice, int ticks, int left, int right) {
    TupletState& t = e.tuplets[voice & 3];
    // Returns for a tuplet already drawn, which holds -1. Otherwise the first event's left edge
    // becomes the start, and the event that brings the count to zero gives the right end: 768
    // falls through 512 and 256 to 0 over three events of 256 ticks.
    if (t.remaining < 1) return;
    if (t.startX == kUnsetTupletStart) t.startX = left;
    t.remaining -= ticks;
    if (t.remaining > 0) return;
    const bool overshoot = t.remaining < 0;
    t.remaining = 0;
    DrawTuplet(e, voice & 3, right, overshoot);
}

void EndTupletsAtBar(Engraver& e) {
    for (int v = 0; v < kVoices; v++) {
        TupletState& t = e.tuplets[v];
        // Closes tuplets the bar cuts short. One that met no event gets a start just before the
        // bar, so that the unset marker never reaches the drawing as a coordinate.
        if (t.remaining < 0) continue;
        if (t.startX == kUnsetTupletStart) t.startX = e.x - 2;
        DrawTuplet(e, v, e.x, false);
    }
}

void DrawTuplet(Engraver& e, int voice, int xEnd, bool overshoot) {
    (void)overshoot;  // the time it overran is not shown
    TupletState& t = e.tuplets[voice];
    const StaffUnits& u = e.units;
    const int start = t.startX;
    const int n = t.count & 127;
    wchar_t text[24];
    // Half the label's estimated width, which sets both where the text starts and the gap in the
    // bracket.
    int half = n < 10 ? 4 : n < 100 ? 8 : 12;
    // The ratio is written out when the total differs from the usual one for n notes. For n = 5,
    // nominal 1280 and total 768, m = 5 * 768 / 1280 = 3, giving "5:3".
    if (t.nominal > 0 && ScaleDurationForTuplet(n, t.nominal) != t.total) {
        const int m = int(int64_t(n) * t.total / t.nominal);
        std::swprintf(text, 24, L"%d:%d", n, m);
        half += m < 10 ? 6 : 10;
        if (m > 99) half += 4;
    } else {
        std::swprintf(text, 24, L"%d", n);
    }
    const int staffTop = e.staffY;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const bool entry = GetEntryCurvePoints(t.object, u.staff, staffTop, &x0, &y0, &x1, &y1, *e.score);
    // With an entry, its mean height against staffTop + 2 * lines decides the side; without one,
    // voices 0 and 2 go above and the others below.
    const bool above = entry ? (y0 + y1) / 2 <= staffTop + 2 * u.lines : voice == 0 || voice == 2;
    const bool bracket = t.count & 128;
    // Length of each bracket arm, zero when the number fills the width. From 100 to 160 with a
    // one-digit number, the arms are 30 - 4 = 26 long and leave 126 to 134 open.
    const int gap = std::max(0, (xEnd - start) / 2 - half);
    int top, bottom;
    LayOut(e, [&] {
        if (!LayoutOnlyMode) SetOutputDrawColour(t.colour);
        const double pen = 0.4;
        if (above) {
            const int y = entry ? y1 : staffTop - 4;
            if (bracket && !LayoutOnlyMode) {
                MoveToScorePoint(start, 8 - y);
                LineByScoreOffset(gap, 0, pen);
                MoveToScorePoint(xEnd, 8 - y);
                LineByScoreOffset(-gap, 0, pen);
                MoveToScorePoint(start, 8 - y);
                LineByScoreOffset(0, -8, pen);
                MoveToScorePoint(xEnd, 8 - y);
                LineByScoreOffset(0, -8, pen);
            }
            DrawStyledText(text, t.colour, kTupletTextStyle, true, false, true, -1, (start + xEnd) / 2 - half,
                           3 - y);
            top = y - 12;
            bottom = y;
            DrawAttachmentLine(e, t, start, y);
        } else {
            const int y = entry ? y0 : staffTop + (u.lines + 1) * 4;
            if (bracket && !LayoutOnlyMode) {
                MoveToScorePoint(start, -8 - y);
                LineByScoreOffset(gap, 0, pen);
                MoveToScorePoint(xEnd, -8 - y);
                LineByScoreOffset(-gap, 0, pen);
                MoveToScorePoint(start, -8 - y);
                LineByScoreOffset(0, 8, pen);
                MoveToScorePoint(xEnd, -8 - y);
                LineByScoreOffset(0, 8, pen);
            }
            DrawStyledText(text, t.colour, kTupletTextStyle, true, false, true, -1, (start + xEnd) / 2 - half,
                           -14 - y);
            top = y;
            bottom = y + 12;
            DrawAttachmentLine(e, t, start, y);
        }
    });
    // Marks the tuplet as drawn, so neither the countdown nor the next bar draws it again.
    t.remaining = -1;
    // The row widens by the number's box before the box is raised to its least height.
    WidenStaffRowExtents(e.rowCounter, top, bottom);
    // The box keeps at least 2 units each way, even when the end lies at or before the start.
    RewriteObjectHitBox(start, std::max(xEnd, start + 2), top, std::max(bottom, top + 2), e.rowCounter,
                        t.hitBox);
    SetOutputDrawColour(e.currentColour);
}
