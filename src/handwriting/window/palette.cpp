// palette.cpp: the symbol palette rows (see palette.h).
#include "handwriting/window/palette.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/viewwindows.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/notationwriting.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/itemoperations.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/signatures.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/hookcalls.h"
#include "handwriting/window/inkdrawing.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/timers.h"
#include "midi/generalmidi.h"
#include "platform/qhw/qhwrecords.h"
#include "render/primitives.h"
#include "score/clefs.h"

namespace {

// Lays out, paints and scrolls two rows of symbol entries, and turns a tap or a drop on them into
// changes to the current part's ink. LayoutPaletteRows must run first: it gives the entries boxes
// in unscrolled row coordinates, which painting and hit testing then shift by the row's scroll. A
// tap either moves the row by an arrow or retypes the selected strokes, while a drop writes new
// strokes into a bar and leaves them selected. Arrow animations and flings advance through timer
// steps that rearm themselves, sharing the scroll, velocity and animation kept in PaletteRows.
constexpr int32_t E = 4;  // every entry starts enabled
constexpr HandwritingPaletteEntry Entry(int32_t code, int32_t row) { return {code, 0, 0, 0, 0, row, E}; }

}  // namespace

// Table order is the left-to-right order within a row, because the layout runs along it. The
// closing entry with code 0 ends the loops over the table, so a real entry may not use that code.
HandwritingPaletteEntry HandwritingPalette[kPaletteEntryCount + 1] = {
  // Row 1: note heads, accidentals, rests, articulations.
    Entry(1, 1),
    Entry(2, 1),
    Entry(27, 1),
    Entry(28, 1),
    Entry(73, 1),
    Entry(31, 1),
    Entry(32, 1),
    Entry(33, 1),
    Entry(34, 1),
    Entry(35, 1),
    Entry(73, 1),
    Entry(54, 1),
    Entry(55, 1),
    Entry(56, 1),
    Entry(57, 1),
    Entry(73, 1),
    Entry(38, 1),
    Entry(39, 1),
    Entry(40, 1),
    Entry(41, 1),
    Entry(42, 1),
    Entry(43, 1),
    Entry(44, 1),
    Entry(73, 1),
 // Row 2: slurs, hairpins, fermata and dots, text symbols, clef, key, time.
    Entry(71, 2),
    Entry(72, 2),
    Entry(73, 2),
    Entry(25, 2),
    Entry(26, 2),
    Entry(73, 2),
    Entry(45, 2),
    Entry(49, 2),
    Entry(50, 2),
    Entry(73, 2),
    Entry(63, 2),
    Entry(64, 2),
    Entry(66, 2),
    Entry(67, 2),
    Entry(68, 2),
    Entry(69, 2),
    Entry(70, 2),
    Entry(73, 2),
    Entry(14, 2),
    Entry(16, 2),
    Entry(15, 2),
    {0, 0, 0, 0, 0, 0, 0}
};

// Index 0 holds row 1 and index 1 holds row 2. scroll is kept between 0 and largest, and a
// velocity other than 0 means a fling is under way.
PaletteRowState PaletteRows[2] = {};

namespace {

const int32_t kEntryGap = 6;
const int32_t kSeparatorWidth = 2;
const int32_t kAnimationMs = 150;
const int32_t kPaletteStepMs = 10;
const int32_t kLeastFlingStep = 3;  // pixels; a smaller step ends the fling
const int32_t kFlingWindowMs = 100;
// A fling's speed is divided by elapsed / 40 at each step, but by no less than 1.1, so it slows
// even when the steps come quickly.
const double kFlingDecayMs = 40.0, kLeastFlingDecay = 1.1;
const int32_t kTrebleClef = 1, kBassClef = 7;
const int32_t kCommonTime = 1, kFlatsKey = 2;
const int32_t kEnabledAlpha = 255, kDisabledAlpha = 32;
const COLORREF kBandColour = RGB(248, 248, 242);
const COLORREF kSeparatorColour = RGB(253, 251, 243);
const COLORREF kArrowDiscColour = RGB(236, 244, 252);
const COLORREF kArrowChevronColour = RGB(192, 192, 192);
const int32_t kArrowDiscAlpha = 232;
const COLORREF kSymbolColour = RGB(0, 0, 0);

int32_t PaletteNow() { return HandwritingClock(); }

// These codes take their own path: a tap ignores them, and a drop writes 14 as clefs, 15 as a time
// signature and 16 as a key signature.
bool IsSignatureCode(int32_t code) { return code == 14 || code == 15 || code == 16; }

// Turns a row number, 1 or 2, into an index of PaletteRows; other numbers fall to the nearer row
// instead of leaving the array.
int32_t RowIndex(int32_t row) { return std::clamp(row, 1, 2) - 1; }

InkBar* PaletteCurrentBar() {
    NoteTrack* track = InkPartAt(kCurrentInkPart);
    return track ? track->currentBar : nullptr;
}

// A missing bar, or any count other than 2, is taken as one staff.
int32_t StaffCountOf(const InkBar* bar) { return bar && bar->staffCount == 2 ? 2 : 1; }

// The ink of a predefined symbol: its template bar's unlinked strokes and their box.
const InkBar* PredefinedInk(int32_t code, InkBox* box) {
    // Null means there is no usable predefined ink, which sends the callers to the built-in
    // template. A template bar without unlinked ink counts as missing too, and the box has meaning
    // only when a bar is returned.
    const int32_t symbol = MapItemTypeToSymbolCode(code);
    if (symbol == kNoSymbolCode) return nullptr;
    const InkBar* bar = FindPredefinedTemplate(symbol);
    if (!bar || GetUnlinkedInkBounds(bar, box) <= 0) return nullptr;
    return bar;
}

// A symbol's size in staff spaces.
bool SymbolSpaces(int32_t code, double* width, double* height) {
    InkBox box{};
    if (PredefinedInk(code, &box)) {
        // Predefined ink is measured in ink units, so it is divided by the staff space: a box 60
        // wide at a space of 20 is 3 spaces. Built-in templates are already in spaces.
        const double space = PartStaffSpace(0, kCurrentInkPart);
        if (space <= 0) return false;
        *width = (box.right - box.left) / space;
        *height = (box.bottom - box.top) / space;
        return true;
    }
    const SymbolTemplate t = GetSymbolTemplate(code);
    if (!t.points) return false;
    GetTemplateSize(t, width, height);
    return true;
}

// Apart from the separator, an entry is never narrower than a button, so small symbols remain easy
// to hit. A symbol whose size can't be found gets the button's width.
int32_t EntryWidth(int32_t code) {
    if (code == kPaletteSeparatorCode) return kSeparatorWidth;
    double w = 0, h = 0;
    if (!SymbolSpaces(code, &w, &h)) return kButtonSize;
    return std::max(kButtonSize, int32_t(std::lround(w * kPalettePixelsPerSpace)));
}

void Repaint() { InvalidateHandwritingWindow(); }

int32_t CountSelectedInBar(const InkBar* bar) {
    int32_t n = 0;
    for (const InkStroke* s = bar ? bar->firstStroke : nullptr; s; s = s->next)
        if (s->flags & kStrokeSelected) n++;
    return n;
}

// The stroke made last in the bar, when a writer made one after `before`.
InkStroke* NewestAfter(InkBar* bar, const InkStroke* before) {
    // The writers used here report a position or a status rather than the stroke, so the new one
    // is recognised by the bar's committed stroke having changed.
    InkStroke* s = bar->committedStroke;
    return s && s != before ? s : nullptr;
}

// The bar as it was before a drop changes it: the press copied only the bar
// it began in, and a drop may reach other bars and parts. Undo gives back
// every bar from its oldest copy.
void KeepForUndo(int32_t part, InkBar* bar) { CallHook(GetInkEditHooks().snapshotBar, part, bar); }

// A typed signature or clef is a symbol of the bar, not of the part's header.
void TakeIntoBar(InkStroke* stroke, bool select) {
    if (stroke->link) stroke->link->header = 0;
    if (select) stroke->flags |= kStrokeSelected;
}

// Writes a treble clef on the first staff and a bass clef on the second, if there is one. A
// percussion part gets none, and returns before anything is copied for undo.
void PlaceClefs(InkBar* bar, int32_t x) {
    if (IsPercussionPart(kCurrentInkPart)) return;
    KeepForUndo(kCurrentInkPart, bar);
    for (int32_t staff = 0; staff < StaffCountOf(bar); staff++) {
        uint8_t clef[kClefRecordBytes] = {};
        SetRecordWord(clef, kQHWClefType, staff == 0 ? kTrebleClef : kBassClef);
        // Read afresh for each staff; otherwise a failed second clef could be mistaken for the
        // first one, already written.
        const InkStroke* before = bar->committedStroke;
        if (AddClefInk(bar, clef, kCurrentInkPart, staff, x) < 0) continue;
        // Selected, it follows the pen out of the row like a signature (only
        // across: a clef keeps the height its type is read from).
        if (InkStroke* s = NewestAfter(bar, before)) TakeIntoBar(s, true);
        bar->flags |= kBarNeedsRecognition;
    }
}

// A signature goes into the bar of the same index in every part (a key only
// where the part is not written for percussion).
void PlaceSignatures(int32_t code, int32_t index, int32_t x) {
    // The dropped signatures have fixed starting values: common time with 4 over 4, and a key of
    // one flat.
    uint8_t time[kTimeSignatureRecordBytes] = {};
    SetRecordWord(time, kQHWTimeKind, kCommonTime);
    SetRecordShort(time, kQHWTimeNumerator, 4);
    SetRecordShort(time, kQHWTimeDenominator, 4);
    uint8_t key[kKeySignatureRecordBytes] = {};
    SetRecordWord(key, kQHWKeyKind, kFlatsKey);
    key[kQHWKeyCount] = 1;
    for (int32_t part = 0; part < InkPartCount(); part++) {
        if (code == 16 && IsPercussionPart(part)) continue;
        // Parts are matched by bar index alone; a part with no bar at that index is passed over
        // and the others still get the signature.
        InkBar* bar = GetBarAtIndex(part, index);
        if (!bar) continue;
        // The copy is made once per bar, before the first staff's ink, so undo takes back the
        // signatures of both staves together.
        KeepForUndo(part, bar);
        for (int32_t staff = 0; staff < StaffCountOf(bar); staff++) {
            const InkStroke* before = bar->committedStroke;
            int32_t right;
            if (code == 15) {
                right = AddTimeSignatureInk(bar, time, part, staff, x);
            } else {
                int32_t clefType = kTrebleClef, octave = 0;
                InkBox box{};
                // The key is written for the clef in force on its own staff, so the two staves of
                // a bar may carry it at different heights.
                FindClefInForce(bar, staff, nullptr, &clefType, &octave, &box, -1);
                right = AddKeySignatureInk(bar, key, clefType, part, staff, x);
            }
            // A negative result means nothing was written on this staff; the loop goes on to the
            // next one.
            if (right < 0) continue;
            if (InkStroke* s = NewestAfter(bar, before)) TakeIntoBar(s, true);
        }
    }
}

// A built-in template as one stroke centred on (x, y), at the staff's size.
InkStroke* PlaceBuiltInTemplate(InkBar* bar, int32_t code, int32_t staff, int32_t x, int32_t y) {
    const SymbolTemplate t = GetSymbolTemplate(code);
    if (!t.points) return nullptr;
    uint32_t n = 0;
    // Lift markers are counted as well, because they take a place in the stroke: two dots with a
    // lift between them need 3 points.
    for (const double* p = t.points; p[0] != kTemplateEnd; p += 2) n++;
    if (n == 0 || !AppendStroke(n, bar, true)) return nullptr;
    InkStroke* stroke = bar->lastStroke;
    // PlacePaletteObject walks from the first new stroke to the committed one, so this single
    // stroke has to be marked as committed.
    bar->committedStroke = stroke;
    stroke->penWidth = PenWidthSetting ? PenWidthSetting : kDefaultPenWidth;
    const TemplateBounds b = GetTemplateBounds(t);
    const double space = PartStaffSpace(staff, kCurrentInkPart);
    // The middle of the template's bounds, not its origin, lands on (x, y). At a staff space of
    // 20, a point 1.5 spaces right of the middle is stored at x + 30.
    const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    uint32_t i = 0;
    for (const double* p = t.points; p[0] != kTemplateEnd; p += 2, i++) {
        // A lift is a marker, not a position: it must not be scaled, and is stored as the stroke's
        // own lift value in both coordinates.
        if (p[0] == kTemplateLift) {
            stroke->points[i] = {kPenLiftX, kPenLiftX};
            continue;
        }
        stroke->points[i] = {x + int32_t(std::lround((p[0] - cx) * space)),
                             y + int32_t(std::lround((p[1] - cy) * space))};
    }
    stroke->inkAmount = int32_t(n);
    // Comes after the points are filled in, since the classification works on the stroke's shape.
    ClassifyStrokeAsLine(stroke);
    return stroke;
}

// The staff of a two-staff part that a y (the part's ink units) belongs to.
int32_t StaffAt(int32_t y) {
    if (PartGeometryStaffCount(kCurrentInkPart) != 2) return 0;
    // The border lies halfway across the gap between the staves: with the first ending at 100 and
    // the second starting at 160, a y of 130 or more belongs to the second.
    const int32_t middle = (PartStaffBottom(0, kCurrentInkPart) + PartStaffTop(1, kCurrentInkPart)) / 2;
    return y >= middle ? 1 : 0;
}

// ---- Painting --------------------------------------------------------------

// A rectangle in window pixels (y down).
void FillWindowBox(int32_t x, int32_t y, int32_t w, int32_t h, GraphicsTarget* target) {
    // The drawing primitives take y upward, so both the position and the height change sign. The
    // other drawing calls below negate y for the same reason.
    FillRectangleClipped(x, -y, w, -h, target);
}

// Predefined ink: the template bar's unlinked strokes, scaled and centred in the box.
bool DrawPredefinedEntry(int32_t code, const RECT& box, bool highlighted, int32_t alpha,
                         GraphicsTarget* target) {
    InkBox ink{};
    const InkBar* bar = PredefinedInk(code, &ink);
    const double space = PartStaffSpace(0, kCurrentInkPart);
    if (!bar || space <= 0) return false;
    // Pixels per ink unit, which makes the symbol the same size in the palette whatever the part's
    // staff space is.
    const double s = kPalettePixelsPerSpace / space;
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    // The shift is in ink units, not pixels. At s = 0.5 a box centre of 100 pixels is 200 units,
    // so ink spanning 0 to 60 is moved by 200 - 30 = 170.
    const int32_t dx = int32_t(std::lround(cx / s - (ink.left + ink.right) / 2.0));
    const int32_t dy = int32_t(std::lround(cy / s - (ink.top + ink.bottom) / 2.0));
    for (InkStroke* st = bar->firstStroke; st; st = st->next) {
        // Linked strokes were left out of the bounds used for centring, so they are left out of
        // the drawing too.
        if (st->link) continue;
        DrawInkStroke(st, highlighted, s, s, kSymbolColour, false, false, alpha, 1.0, target, dx, dy);
    }
    return true;
}

// A built-in template: dots as discs of the pen's width, pen runs as lines.
void DrawTemplateEntry(int32_t code, const RECT& box, bool highlighted, int32_t alpha,
                       GraphicsTarget* target) {
    const SymbolTemplate t = GetSymbolTemplate(code);
    if (!t.points) return;
    const TemplateBounds b = GetTemplateBounds(t);
    const double s = kPalettePixelsPerSpace;
    // The origin is set so that the middle of the bounds falls on the middle of the box: with a
    // centre at 100, bounds 0 to 2 and 10 pixels per space, ox is 90.
    const double ox = (box.left + box.right) / 2.0 - (b.left + b.right) / 2.0 * s;
    const double oy = (box.top + box.bottom) / 2.0 - (b.top + b.bottom) / 2.0 * s;
    const COLORREF kept = CurrentDrawColour;
    CurrentDrawColour = highlighted ? kHighlightInkColour : kSymbolColour;
    DrawAlpha = uint8_t(alpha);
    const int32_t pen = 2;
    const double* run = t.points;
    // Draws the points from run up to end, two doubles to a point. One point gives a dot, three
    // give two joined lines, and an empty run, as between two adjacent lifts, draws nothing.
    auto flush = [&](const double* end) {
        const int32_t n = int32_t((end - run) / 2);
        if (n == 1) {
            FillEllipse(int32_t(std::lround(ox + run[0] * s)), -int32_t(std::lround(oy + run[1] * s)),
                        pen + 1, 0, target);
        } else {
            for (int32_t i = 1; i < n; i++)
                DrawLineBetween(int32_t(std::lround(ox + run[2 * i - 2] * s)),
                                -int32_t(std::lround(oy + run[2 * i - 1] * s)),
                                int32_t(std::lround(ox + run[2 * i] * s)),
                                -int32_t(std::lround(oy + run[2 * i + 1] * s)), pen, kCapRoundBoth, target);
        }
    };
    const double* p = t.points;
    for (; p[0] != kTemplateEnd; p += 2) {
        if (p[0] != kTemplateLift) continue;
        flush(p);
        // The next run begins after the lift pair, so the marker is never drawn as a point.
        run = p + 2;
    }
    // The last run is closed by the end marker instead of a lift, and would be lost without this
    // call.
    flush(p);
    // The alpha goes back to opaque rather than to its earlier value; the colour alone is saved
    // and restored.
    DrawAlpha = 255;
    CurrentDrawColour = kept;
}

// A round arrow button at a row's end, its chevron pointing outward.
void DrawRowArrow(int32_t cx, int32_t cy, bool left, GraphicsTarget* target) {
    const int32_t r = kPaletteArrowWidth / 2 - 2;
    const COLORREF kept = CurrentDrawColour;
    CurrentDrawColour = kArrowDiscColour;
    DrawAlpha = kArrowDiscAlpha;
    FillEllipse(cx, -cy, r, 0, target);
    CurrentDrawColour = kArrowChevronColour;
    DrawAlpha = 255;
    // Mirrors the chevron: the tip is at cx + 4 for a right arrow and cx - 4 for a left one, with
    // the open ends 3 pixels to the other side.
    const int32_t d = left ? -1 : 1;
    DrawLineBetween(cx - d * 3, -(cy - 7), cx + d * 4, -cy, 3, kCapRoundBoth, target);
    DrawLineBetween(cx + d * 4, -cy, cx - d * 3, -(cy + 7), 3, kCapRoundBoth, target);
    CurrentDrawColour = kept;
}

}  // namespace

// ---- Layout and hit test ------------------------------------------------------

void LayoutPaletteRows() {
    // Must be run again when the window's width, the part's staff space or the table changes, as
    // the boxes and the scroll limit depend on them. It also takes both rows back to their left
    // end.
    PaletteRows[0].runningRight = PaletteRows[1].runningRight = 0;
    for (HandwritingPaletteEntry* e = HandwritingPalette; e->code; e++) {
        PaletteRowState& row = PaletteRows[RowIndex(e->row)];
        e->top = 0;
        e->bottom = kButtonSize;
        // runningRight is the right edge of the row so far. Two entries 44 wide occupy 6 to 50 and
        // 56 to 100.
        e->left = row.runningRight + kEntryGap;
        e->right = e->left + EntryWidth(e->code);
        e->flags &= ~kPaletteLaidOut;
        row.runningRight = e->right;
    }
    for (PaletteRowState& row : PaletteRows) {
        row.scroll = 0;
        // The furthest scroll shows the row's end at the window's edge: 900 pixels of entries in a
        // 600 pixel window give 300. A row that fits gives 0, which also keeps its arrows hidden.
        row.largest = std::max(0, row.runningRight - AreaWindowWidth());
    }
}

int32_t PaletteHitTest(int32_t x, int32_t row) {
    // x is a window position and the boxes are unscrolled, so the scroll is added first. Gaps,
    // separators and disabled entries all give 0. The right edge is exclusive.
    const int32_t at = x + PaletteRows[RowIndex(row)].scroll;
    for (const HandwritingPaletteEntry* e = HandwritingPalette; e->code; e++) {
        if (e->row != row || e->code == kPaletteSeparatorCode || !(e->flags & kPaletteEnabled)) continue;
        if (e->left <= at && at < e->right) return e->code;
    }
    return 0;
}

// ---- Scrolling ------------------------------------------------------------------

bool SetPaletteRowScroll(int32_t r, int32_t position, bool immediate) {
    PaletteRowState& row = PaletteRows[std::clamp(r, 0, 1)];
    // An animated scroll is refused in gesture state 4 or during a fling, as both would move the
    // same row. Callers that mean to take over must clear the velocity first.
    if (!immediate && (GestureState == 4 || row.velocity != 0)) return false;
    const int32_t p = std::clamp(position, 0, row.largest);
    if (!immediate && p != row.scroll) {
        const int32_t now = PaletteNow();
        row.animation = {row.scroll, p, now, now + kAnimationMs};
        // Each row has its own timer, the base id plus the row's index, so both can move at once.
        ArmHandwritingTimer(kPaletteRowAnimationTimer + uint32_t(std::clamp(r, 0, 1)), kPaletteStepMs);
        return true;
    }
    // Reached by an immediate move, or when the row is already at the target; either way a running
    // animation is dropped so that it can't pull the row away again.
    row.animation = AreaAnimation{};
    const bool changed = row.scroll != p;
    row.scroll = p;
    if (changed) Repaint();
    return changed;
}

void StopPaletteRowFling(int32_t r) {
    PaletteRowState& row = PaletteRows[std::clamp(r, 0, 1)];
    row.velocity = 0;
    // The animation is made to end now at the present position, so a timer step still to come has
    // nowhere else to take the row.
    row.animation.to = row.scroll;
    row.animation.end = PaletteNow();
}

void StepPaletteRowAnimation(int32_t r) {
    PaletteRowState& row = PaletteRows[std::clamp(r, 0, 1)];
    // Starts from the present scroll, so the row stays put if no value is given. The timer is
    // rearmed only while AnimationValue returns true.
    int32_t v = row.scroll;
    if (AnimationValue(&row.animation, &v))
        ArmHandwritingTimer(kPaletteRowAnimationTimer + uint32_t(std::clamp(r, 0, 1)), kPaletteStepMs);
    row.scroll = std::clamp(v, 0, row.largest);
    Repaint();
}

void StepPaletteRowFling(int32_t r) {
    PaletteRowState& row = PaletteRows[std::clamp(r, 0, 1)];
    const int32_t now = PaletteNow();
    const int32_t elapsed = now - row.stepTime;
    row.stepTime = now;
    // The distance follows the time really elapsed, so late timer steps don't slow the row. At 1.5
    // pixels per ms, 10 ms give 15 pixels; the velocity then drops to 1.5 / 1.1, about 1.36.
    const int32_t step = int32_t(elapsed * row.velocity);
    if (std::abs(step) > kLeastFlingStep) {
        // A positive velocity is a movement to the right, which uncovers what lies to the left, so
        // it lowers the scroll.
        const int32_t p = std::clamp(row.scroll - step, 0, row.largest);
        // A row already held at its end stops the fling at once instead of running the timer on
        // without visible movement.
        if (p != row.scroll) {
            row.scroll = p;
            Repaint();
            row.velocity /= float(std::max(elapsed / kFlingDecayMs, kLeastFlingDecay));
            ArmHandwritingTimer(kPaletteRowFlingTimer + uint32_t(std::clamp(r, 0, 1)), kPaletteStepMs);
            return;
        }
    }
    // Needed however the fling ends: while the velocity is not 0, animated scrolling is refused.
    row.velocity = 0;
}

void DragPaletteRow(int32_t r, int32_t dx) {
    PaletteRowState& row = PaletteRows[std::clamp(r, 0, 1)];
    // Changes the position without repainting, so the caller has to see to that.
    row.scroll = std::clamp(row.scroll - dx, 0, row.largest);
}

void StartPaletteRowFling(int32_t r, int32_t dx, int32_t elapsed, int32_t sinceLastMove) {
    // A pen that rested for more than 100 ms before lifting was placing the row, not throwing it.
    if (dx == 0 || sinceLastMove > kFlingWindowMs) return;
    PaletteRowState& row = PaletteRows[std::clamp(r, 0, 1)];
    // Pixels per millisecond: 120 pixels in 80 ms give 1.5. The elapsed time is raised to at least
    // 1 to avoid dividing by zero.
    row.velocity = float(dx) / float(std::max(elapsed, 1));
    row.stepTime = PaletteNow();
    ArmHandwritingTimer(kPaletteRowFlingTimer + uint32_t(std::clamp(r, 0, 1)), kPaletteStepMs);
}

// ---- Taps and placing -------------------------------------------------------------

bool TapPaletteRow(int32_t x, int32_t row) {
    const int32_t r = RowIndex(row);
    PaletteRowState& state = PaletteRows[r];
    // The arrows are tested before the entries because they are painted over them, and under the
    // same scroll conditions as in PaintPaletteRows. x is compared unscrolled, since the arrows
    // stay at the window's edges.
    if (state.scroll > 0 && x < kPaletteArrowWidth) {
        // Without this a running fling would make SetPaletteRowScroll refuse the arrow's step. A
        // step past the end is clamped there.
        state.velocity = 0;
        state.animation = AreaAnimation{};
        SetPaletteRowScroll(r, state.scroll - kPaletteArrowStep, false);
        return true;
    }
    if (state.scroll < state.largest && x >= AreaWindowWidth() - kPaletteArrowWidth) {
        StopPaletteRowFling(r);
        SetPaletteRowScroll(r, state.scroll + kPaletteArrowStep, false);
        return true;
    }
    int32_t code = PaletteHitTest(x, row);
    // Clefs and signatures are whole symbols: they are dragged into a bar.
    if (code == 0 || IsSignatureCode(code) || code == kPaletteSeparatorCode || code == kPaletteBandNoEntry)
        return false;
    // Two entries share one item type, 13; the difference between them matters only for the ink
    // that is drawn or placed.
    if (code == 71 || code == 72) code = 13;
    RetypeSelectedStrokes(code, CountSelectedInBar(PaletteCurrentBar()) > 1);
    // Recorded after the retyping, and not for the arrow taps above, which change no ink.
    CallHook(GetPenEditHooks().recordUndoStep);
    Repaint();
    return true;
}

bool PlacePaletteObject(int32_t x, int32_t y) {
    // The symbol is the one the press began on; x and y say only where it was let go.
    int32_t code = PenPress.paletteCode;
    if (code == 0 || code == kPaletteSeparatorCode || code == kPaletteBandNoEntry) return false;
    // The old selection goes first, so that the dropped strokes alone end up selected.
    ClearStrokeSelection(false);
    InkStoreLock lock;
    InkBar* bar = PaletteCurrentBar();
    if (!bar) return false;
    InkPoint at{};
    GetBarX(&at, kCurrentInkPart, bar);
    // From here x is relative to the bar: a drop at 500 in a bar starting at 420 becomes 80. y
    // stays in the part's units, as StaffAt expects.
    x -= at.x;
    // Clefs and signatures return before the copy below because their own functions copy the bars
    // they change.
    if (code == 14) {
        PlaceClefs(bar, x);
        return true;
    }
    if (code == 15 || code == 16) {
        PlaceSignatures(code, GetBarIndex(kCurrentInkPart, bar), x);
        return true;
    }
    KeepForUndo(kCurrentInkPart, bar);
    const InkStroke* before = bar->committedStroke;
    const int32_t staff = StaffAt(y);
    InkStroke* first = nullptr;
    if (MapItemTypeToSymbolCode(code) == kNoSymbolCode) {
        first = PlaceBuiltInTemplate(bar, code, staff, x, y);
    } else if (PlacePredefinedInkTemplate(bar, MapItemTypeToSymbolCode(code), kCurrentInkPart, staff, x, y,
                                          false, true) != kNoTemplate) {
        // Predefined ink may be several strokes. The first new one follows the stroke that was
        // committed before, or heads the bar if there was none.
        first = before ? before->next : bar->firstStroke;
    }
    if (!first) return false;
    // Changed only after placing, because the lookup of the ink needs the entry's own code.
    if (code == 71 || code == 72) code = 13;
    SetStrokeItemSymbol(bar, first, code, 0, -1);
    // The new strokes run from first to the committed stroke; stopping there keeps later strokes
    // of the bar out of the selection.
    for (InkStroke* s = first; s; s = s == bar->committedStroke ? nullptr : s->next)
        s->flags |= kStrokeSelected;
    bar->flags |= kBarNeedsRecognition;
    return true;
}

void AfterPaletteDrop(InkStroke* stroke) {
    ClearStrokeSelection(false);
    // The selection is cleared in any case, but marking the bar applies only to the overlaid
    // typeset placement and needs a stroke.
    if (HandwritingPlacement != kOverlaidTypeset || !stroke) return;
    // Tests a range of link kinds, so it relies on the signature kinds lying together in the
    // enumeration, from clef to key signature.
    if (stroke->link && stroke->link->kind >= kClefLink && stroke->link->kind <= kKeySignatureLink) return;
    // Decided by the first item alone: a stroke whose first item is a note type does not mark the
    // bar.
    if (stroke->itemCount > 0 && stroke->items[0] && IsNoteItemType(stroke->items[0]->type)) return;
    MarkCurrentBarForTypeset();
}

// ---- Enabled entries ------------------------------------------------------------------

bool IsPercussionPart(int32_t part) {
    // A negative part stands for the current one. A missing part or one without a name counts as
    // not percussion.
    const NoteTrack* track = InkPartAt(part < 0 ? kCurrentInkPart : part);
    if (!track || !track->name[0]) return false;
    const GeneralMidiInstrument instrument = FindGeneralMidiInstrument(track->name, -1);
    // The instrument is found from the part's name and judged by its first clef, so renaming a
    // part can change the answer.
    return instrument.clefs.count > 0 && instrument.clefs.clef[0] == InstrumentClefOf(kClefPercussion);
}

void UpdatePaletteButtonStates() {
    const bool percussion = IsPercussionPart(kCurrentInkPart);
    for (HandwritingPaletteEntry* e = HandwritingPalette; e->code; e++) {
        // Enabled first and then taken away, so that clefs and keys come back when the current
        // part is no longer percussion.
        e->flags |= kPaletteEnabled;
        if (percussion && (e->code == 14 || e->code == 16)) e->flags &= ~kPaletteEnabled;
    }
}

void ClearPaletteHighlights() {
    for (HandwritingPaletteEntry* e = HandwritingPalette; e->code; e++) e->flags &= ~kPaletteHighlighted;
}

void HighlightPaletteEntriesOf(const InkStroke& stroke) {
    // Flags are only added here, so several strokes can be gathered in turn; old highlights need
    // ClearPaletteHighlights first. A stroke with neither given items nor a link names no entry.
    if (!(stroke.flags & kStrokeSelected) || !((stroke.flags & kStrokeItemsGiven) || stroke.link)) return;
    const int32_t linkCode = stroke.link ? GetLinkSymbolCode(stroke.link) : kNoSymbolCode;
    for (HandwritingPaletteEntry* e = HandwritingPalette; e->code; e++) {
        // The check against kNoSymbolCode matters: entries without a symbol code would otherwise
        // match a link that has none either.
        bool named = stroke.link && MapItemTypeToSymbolCode(e->code) == linkCode && linkCode != kNoSymbolCode;
        for (uint32_t i = 0; i < stroke.itemCount && !named; i++)
            named = stroke.items[i] && GetItemSymbolCode(*stroke.items[i]) == e->code;
        if (named) e->flags |= kPaletteHighlighted;
    }
}

// ---- Painting ---------------------------------------------------------------------------

void PaintPaletteRows(int32_t alpha, int32_t offset, const ToolBandRows& rows, GraphicsTarget* target) {
    const int32_t width = AreaWindowWidth();
    const COLORREF kept = CurrentDrawColour;
    for (int32_t r = 0; r < 2; r++) {
        if (!IsToolBandFree(r + 1, 0)) continue;
        // The rows slide apart: a larger offset moves the first up and the second down, and 0 puts
        // them at their resting places.
        const int32_t top = r == 0 ? rows.top - offset : rows.bottom + offset;
        if (!ReachesPaintedArea(CurrentDrawDC, {0, top, width, top + kButtonSize})) continue;
        CurrentDrawColour = kBandColour;
        DrawAlpha = uint8_t(alpha);
        FillWindowBox(0, top, width, kButtonSize, target);
        const PaletteRowState& row = PaletteRows[r];
        for (const HandwritingPaletteEntry* e = HandwritingPalette; e->code; e++) {
            if (e->row != r + 1) continue;
            const RECT box{e->left - row.scroll, top + e->top, e->right - row.scroll, top + e->bottom};
            // Entries scrolled wholly outside the window, or outside the area being repainted, are
            // skipped.
            if (box.right <= 0 || box.left >= width || !ReachesPaintedArea(CurrentDrawDC, box)) continue;
            if (e->code == kPaletteSeparatorCode) {
                CurrentDrawColour = kSeparatorColour;
                DrawAlpha = uint8_t(alpha / 2);
                FillWindowBox(box.left, box.top, box.right - box.left, box.bottom - box.top, target);
                continue;
            }
            // An enabled entry fades with the row, while a disabled one is drawn at the fixed
            // alpha of 32.
            const int32_t a = (e->flags & kPaletteEnabled) ? std::min(alpha, kEnabledAlpha) : kDisabledAlpha;
            const bool highlighted = e->flags & kPaletteHighlighted;
            if (!DrawPredefinedEntry(e->code, box, highlighted, a, target))
                DrawTemplateEntry(e->code, box, highlighted, a, target);
        }
        // The arrows come after the entries so that they lie on top, and show only on a side with
        // more to scroll to.
        const int32_t cy = top + kButtonSize / 2;
        if (row.scroll > 0) DrawRowArrow(kPaletteArrowWidth / 2, cy, true, target);
        if (row.scroll < row.largest) DrawRowArrow(width - kPaletteArrowWidth / 2, cy, false, target);
    }
    DrawAlpha = 255;
    CurrentDrawColour = kept;
}
