// panelink.cpp: the writing panel's ink and staves (see panelink.h).
#include "handwriting/window/panelink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <vector>

#include "foundation/viewwindows.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/inkdrawing.h"
#include "handwriting/window/palette.h"
#include "handwriting/window/viewpainting.h"
#include "render/primitives.h"

namespace gp = Gdiplus::DllExports;

// DrawReferenceGlyph compares all three texts exactly with the score's, so a change to a single
// character here stops the reference glyphs from showing on existing sheets.
const wchar_t* const kPredefinedSheetTitle = L"Scrivlet Predefined Symbols";
const wchar_t* const kPredefinedSheetComposer = L"Velkorant";
const wchar_t* const kPredefinedSheetCopyright = L"Reference sheet of the Merrowdale handwriting symbols";

// PaintPanelInk starts this inverted, so minY stays above maxY when no stroke was in view. A paint
// that returns early leaves the last extent in place, although the two bar pointers below are
// already null by then.
InkExtent VisibleInkExtent{};
InkBar* FirstPaintedBar = nullptr;
InkBar* LastPaintedBar = nullptr;
uint8_t InkOverflowFlag = 0;

namespace {

PanelInkHooks gPanelInkHooks;

const COLORREF kNavy = RGB(0, 0, 128);
const int32_t kMarkerWedgeReach = 32;
const int32_t kMarkerAlpha = kOverlayAlpha * 85 / 100;

bool SlideTool(int32_t tool) { return tool == kPaletteRowTool || tool == kTextTool; }

// Bands of `tool` are shown: chosen now, or sliding closed from it.
bool BandsOf(int32_t tool, const ToolBandSlide& slide) {
    // When the text and palette tools replace each other, both pass this test until the slide
    // ends, and both bands take the same opening alpha and offset.
    return CurrentTool == tool || (slide.running && PreviousTool == tool && CurrentTool != tool);
}

// Window-pixel rectangle filled in the current colour and alpha.
void FillWindowRect(int32_t x, int32_t y, int32_t w, int32_t h, GraphicsTarget* target) {
    // The primitives take y growing upward. Negating y and the height here lets callers keep
    // window rows that grow downward.
    FillRectangleClipped(x, -y, w, -h, target);
}

bool StrokesSelected(const NoteTrack& track) {
    for (const InkBar* b = track.firstBar; b; b = b->next)
        for (const InkStroke* s = b->firstStroke; s; s = s->next)
            if (s->flags & kStrokeSelected) return true;
    return false;
}

// Both ends belong to the range: `first` is noted before the comparison with `bar`, and `last`
// ends the range after it. A range whose last bar comes before its first holds no bar. The walk
// starts at the part's first bar for each question.
bool BarInRange(const InkBar* bar, const InkBar* first, const InkBar* last, const NoteTrack& track) {
    if (!first || !last) return false;
    bool inside = false;
    for (const InkBar* b = track.firstBar; b; b = b->next) {
        if (b == first) inside = true;
        if (b == bar) return inside;
        if (b == last) {
            if (!inside) return false;
            inside = false;
        }
    }
    return false;
}

// Links to a barline and the opening clef, time or key signature of a
// staff in the part's first bar are never dimmed.
bool ExemptFromDimming(const InkStroke& s, const InkBar& bar, const NoteTrack& track) {
    // The range test relies on the clef, time and key signature kinds being consecutive. Without
    // the ordinal hook, each such link in the first bar is exempt, not just the first of its kind
    // on a staff.
    if (!s.link) return false;
    if (s.link->kind == kBarlineLink) return true;
    if (&bar != track.firstBar || s.link->kind < kClefLink || s.link->kind > kKeySignatureLink) return false;
    const auto ordinal = GetInkDrawingHooks().symbolOrdinalInBar;
    return ordinal ? ordinal(bar, s) == 0 : true;
}

// Gives -1 when there is no payload or it is too short to hold the style. The value is copied out
// bytewise because the payload is raw bytes with no promised alignment.
int32_t BarlinePayloadStyle(const StrokeLink& link) {
    if (!link.payload || StrokeLinkPayloadSize(link.kind) < kBarlineStyleAt + 4) return -1;
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(link.payload) + kBarlineStyleAt, 4);
    return v;
}

// Placement rules: which strokes the panel draws, and how.
enum class Shown { kNo, kYes, kFaintBarline };
// The tests run from the widest rule to the narrowest. A panel of its own shows all ink. Overlaid,
// an unlinked single symbol shows only for the listed codes: code 35 shows, while 36 falls through
// and shows only when highlighted. The highlight test comes before the link tests, so a selected
// barline is drawn in full and not as a faint one.
Shown StrokeShown(const InkStroke& s, bool highlighted) {
    const int32_t p = HandwritingPlacement;
    if (p == kPanelAtTop || p == kPanelAtBottom) return Shown::kYes;
    if (p == kOverlaid && !s.link) {
        if (!(s.flags & kStrokeSingleSymbol) || IsPlainHandwriting(s)) return Shown::kYes;
        if (!(s.flags & kStrokeTypeset) && s.itemCount > 0 && s.items[0]) {
            const auto code = GetInkDrawingHooks().itemSymbolCode;
            // Without the hook the item's own type stands in for the symbol code.
            const int32_t c = code ? code(*s.items[0]) : s.items[0]->type;
            if ((c >= 31 && c <= 35) || (c >= 38 && c <= 45) || c == 49 || c == 50) return Shown::kYes;
        }
    } else if (p == kOverlaidTypeset && IsPlainHandwriting(s)) {
        return Shown::kYes;
    }
    if (highlighted) return Shown::kYes;
    if (s.link) {
        // Typed texts show as their words in every placement: the engraved bars carry the notes
        // and bar lines, never a bar's texts, so a text left to them would not show at all.
        if (s.link->kind >= kFirstTextLink && s.link->kind <= kFirstTextLink + 4) return Shown::kYes;
        const auto tuplet = GetInkDrawingHooks().isTupletNumberText;
        if (tuplet && tuplet(s)) return Shown::kYes;
        if (s.link->kind == kBarlineLink && BarlinePayloadStyle(*s.link) == 3) return Shown::kFaintBarline;
    }
    return Shown::kNo;
}

// The X marker on an empty bar column with its faint wedges toward the
// panel's edge(s) that a flick would cross to remove it.
void DrawEmptyBarMarker(int32_t cx, int32_t cy, int32_t panelTop, int32_t staffBottomPx, HDC dc,
                        GraphicsTarget* target) {
    // Each wedge has its base across the marker's centre row and its point 32 pixels beyond a
    // panel edge. A panel at the top gets only the lower wedge, one at the bottom only the upper,
    // and overlaid placements get both.
    const int32_t half = kButtonSize / 2;
    SetDrawColour(7);
    DrawAlpha = 8;
    const int32_t p = HandwritingPlacement;
    if (p != kPanelAtTop)
        FillTriangle(float(cx - half), float(-cy), float(cx + half), float(-cy), float(cx),
                     float(-(panelTop - kMarkerWedgeReach)), target);
    if (p != kPanelAtBottom)
        FillTriangle(float(cx - half), float(-cy), float(cx + half), float(-cy), float(cx),
                     float(-(staffBottomPx + kMarkerWedgeReach)), target);
    DrawAlpha = 255;
    // The marker is a control made on the spot to reuse the button drawing. It is passed straight
    // to the draw call and lives only until this function returns.
    HandwritingControl marker{};
    marker.set = kToolbarSet;
    marker.id = kDeleteBarControl;
    marker.icon = IconFor(kIconDelete);
    marker.layer = kCentredLayer;
    marker.left = cx - half;
    marker.top = cy - half;
    marker.right = marker.left + kButtonSize;
    marker.bottom = marker.top + kButtonSize;
    marker.visible = marker.enabled = 1;
    DrawHandwritingControlAt(dc, marker, kMarkerAlpha);
}

// Where the panel draws a bar's ink: the first bar's x and the rows'
// offset, in ink units, for the panel's offsets in window pixels.
int32_t FirstBarInkX(int32_t xOffset, double s) {
    // The label width is rounded on its own, then the sum is cut toward zero. With a label of 60,
    // xOffset -40 and s 0.5 this is 120 - 80 - 0.5, so 39. SelectedInkReach and
    // EmptyBarMarkerReach must use this same function, or their boxes drift from the painted ink.
    return int32_t(int32_t(PartLabelWidth / s + 0.5) + xOffset / s - 0.5);
}
int32_t InkRowOffset(int32_t yOffset, double s) { return int32_t(-yOffset / s); }

// The pixels the empty-bar marker and its wedges may cover.
RECT MarkerReach(int32_t cx, int32_t cy, int32_t panelTop, int32_t staffBottomPx) {
    // Covers both wedges whatever the placement, with 4 pixels to spare on each side, so the box
    // can be larger than what is drawn but not smaller.
    const int32_t half = kButtonSize / 2 + 4;
    return {cx - half, std::min(cy - half, panelTop - kMarkerWedgeReach) - 4, cx + half,
            std::max(cy + half, staffBottomPx + kMarkerWedgeReach) + 4};
}

}  // namespace

// Replaces the whole set: a hook left null in the argument becomes unset even if it was set
// before.
void SetPanelInkHooks(const PanelInkHooks& hooks) { gPanelInkHooks = hooks; }
const PanelInkHooks& GetPanelInkHooks() { return gPanelInkHooks; }

ToolBandSlide CurrentToolBandSlide(int32_t now) {
    // A frame time earlier than the tool change gives a negative value, which counts as no slide,
    // just like one that has run its 150 ms.
    const int32_t elapsed = now - ToolChangeTime;
    if (!(SlideTool(CurrentTool) || SlideTool(PreviousTool)) || elapsed < 0 || elapsed >= kToolSlideMs)
        return {false, 255, 0};
    // Progress runs backwards when the new tool has no bands. Halfway, at 75 ms, p is 0.5 either
    // way: alpha 128 and an offset of half a button. The cap at 255 matters for p = 1, where 256
    // would wrap to 0 in the 8-bit DrawAlpha.
    double p = double(elapsed) / kToolSlideMs;
    if (!SlideTool(CurrentTool)) p = 1 - p;
    return {true, std::min(255, int32_t(256 * p)), kButtonSize - int32_t(std::lround(kButtonSize * p))};
}

namespace {

ToolBandRows ToolBandRowsAt(int32_t panelTop, int32_t panelHeight, const PartStaffGeometry& geometry,
                            double s) {
    // Overlaid, the bands lie outside the staves, so the lower one follows the staff geometry and
    // scale. In a panel of its own they lie inside it and depend only on the panel's height.
    if (IsOverlaidPlacement(HandwritingPlacement))
        return {panelTop - kButtonSize, panelTop + int32_t(geometry.height * s)};
    return {panelTop, panelTop + panelHeight - kButtonSize};
}

}  // namespace

ToolBandRows CurrentToolBandRows() {
    const NoteTrack* track = InkPartAt(kCurrentInkPart);
    // A part without bars counts as 0 staves and falls back to the first geometry in the table.
    const int32_t staves = track && track->firstBar ? track->firstBar->staffCount : 0;
    // The painter lays the part out by its first bar's staves, as here.
    const PartStaffGeometry& geometry =
        staves != 0 ? StaffGeometryForCount(staves) : PartStaffGeometryTable[0];
    return ToolBandRowsAt(PaintedPanelTop(), CurrentPanelHeight(), geometry, GetPartScale(kCurrentInkPart));
}

bool InToolBand(const ToolBandRows& rows, int32_t side, int32_t y) {
    // Any side other than 1 is taken as the bottom band. The band's first row belongs to it, the
    // row one button height further down does not.
    const int32_t top = side == 1 ? rows.top : rows.bottom;
    return y >= top && y < top + kButtonSize;
}

// Paints from back to front: text bands, the greyed column, then the bars in two passes, and last
// the live stroke. Pass 0 draws the bar backgrounds, markers and unselected ink and ends with the
// palette rows; pass 1 draws the selected strokes over them. Bar positions are kept in ink units
// and scaled only when drawn.
void PaintPanelInk(int32_t yOffset, int32_t xOffset, int32_t frameTime) {
    FirstPaintedBar = LastPaintedBar = nullptr;
    InkOverflowFlag = 0;
    if (!CurrentDrawDC) return;
    // Held to the end of the paint, since the bars and strokes are walked by raw pointers and the
    // live stroke's points are read last.
    InkStoreLock lock;
    NoteTrack* track = InkPartAt(kCurrentInkPart);
    if (!track) return;
    const double s = GetPartScale(kCurrentInkPart);
    if (s <= 0) return;
    Gdiplus::GpGraphics* g = nullptr;
    // From here on the graphics object is freed only at the end of the function, so a return added
    // in between would have to delete it too.
    if (gp::GdipCreateFromHDC(CurrentDrawDC, &g) != Gdiplus::Ok) return;
    gp::GdipSetSmoothingMode(g, Gdiplus::SmoothingModeAntiAlias);
    GraphicsTarget target{g, Gdiplus::Ok};
    const int32_t width = AreaWindowWidth();
    const int32_t visibleWidth = int32_t(width / s + 0.5);
    const int32_t panelTop = -yOffset;
    const int32_t panelHeight = CurrentPanelHeight();
    const int32_t dyInk = InkRowOffset(yOffset, s);
    // The bounds start swapped so that the first stroke replaces them: with a width of 800,
    // xOffset -200 and s 0.5, minX starts at 2000 and maxX at 400.
    VisibleInkExtent = {int32_t((-xOffset + width) / s), 1 << 30, int32_t(-xOffset / s), -(1 << 30)};
    const ToolBandSlide slide = CurrentToolBandSlide(frameTime);
    const bool overlaid = IsOverlaidPlacement(HandwritingPlacement);
    const PartStaffGeometry& geometry = PartStaffGeometryTable[0];
    const int32_t firstTop = GeometryStaff(geometry, 0).top;
    const int32_t lastBottom = GeometryStaff(geometry, geometry.staffCount - 1).bottom;

    // The text tool's bands at the panel's top and bottom.
    if (BandsOf(kTextTool, slide)) {
        SetDrawColour(0);
        CurrentDrawColour = kToolBandColour;
        // A fully open band is drawn at 127, half of 255, so that the ink under it stays visible.
        DrawAlpha = uint8_t(slide.alpha / 2);
        const ToolBandRows rows = ToolBandRowsAt(panelTop, panelHeight, geometry, s);
        // The top band comes in from above and the bottom one from below: the offset shrinks from
        // a button height to 0 and is subtracted for one, added for the other.
        if (IsToolBandFree(1, 0)) FillWindowRect(0, rows.top - slide.offset, width, kButtonSize, &target);
        if (IsToolBandFree(2, 0)) FillWindowRect(0, rows.bottom + slide.offset, width, kButtonSize, &target);
        DrawAlpha = 255;
    }

    // Must come before pass 0, which sets the highlights again from the selected strokes, and so
    // before the rows are painted at the end of that pass. Bars scrolled out of view are skipped
    // there, so their selected strokes highlight nothing.
    if (CurrentTool == kPaletteRowTool) ClearPaletteHighlights();

    InkStroke* live = LiveInkStroke && LiveInkStroke->pointCount > 0 ? LiveInkStroke : nullptr;
    const bool dragOutside = gPanelInkHooks.dragOutsideWritingArea && gPanelInkHooks.dragOutsideWritingArea();
    const StrokeMeasures measures = CurrentStrokeMeasures();
    // A selected bar range counts as a lasso by itself. Otherwise the live stroke must have a
    // lasso's shape and the part must hold a selected stroke; the eraser's stroke is never one.
    bool lasso = HasSelectedBarRange();
    if (!lasso && CurrentTool != kEraser && live && IsLassoStroke(*live, 0, 0, measures) &&
        StrokesSelected(*track))
        lasso = true;
    // With a lasso, being outside the writing area is not enough: a gesture must also be under way
    // before the selection is dimmed.
    const bool dimming = lasso ? dragOutside && GestureState != 0 : dragOutside;
    const InkBar* rangeFirst = HasSelectedBarRange() ? SelectionFirstBar : nullptr;
    const InkBar* rangeLast = HasSelectedBarRange() ? SelectionLastBar : nullptr;

    const int32_t firstX = FirstBarInkX(xOffset, s);
    InkBar* current = track->currentBar;
    // A stroke dragged out of an empty bar removes its column: the bar's staves are greyed.
    if (dimming && current && live && IsBarColumnEmpty(current, false) && IsStrokeMonotonic(*live)) {
        int32_t x = firstX;
        for (InkBar* b = track->firstBar; b && b != current; b = b->next) x += b->width;
        SetDrawColour(2);
        DrawAlpha = 128;
        for (int32_t i = 0; i < geometry.staffCount; i++) {
            const PartStaffEntry& st = geometry.staves[i];
            FillWindowRect(int32_t(x * s), int32_t(st.top * s) + panelTop, int32_t(current->width * s),
                           int32_t((st.bottom - st.top) * s), &target);
        }
        DrawAlpha = 255;
    }

    const bool hideMarker = overlaid && ScrollChevronsHidden();
    for (int pass = 0; pass < 2; pass++) {
        int32_t index = 0, x = firstX;
        // The loop's step adds the width of the bar being left before moving on, and it also runs
        // after `continue`. Thus x and index stay right for bars skipped at the left.
        for (InkBar* bar = track->firstBar; bar && x < visibleWidth;
             x += bar->width, bar = bar->next, index++) {
            if (x + bar->width <= 0) continue;
            const bool inRange = BarInRange(bar, rangeFirst, rangeLast, *track);
            if (pass == 0) {
                if (inRange) {
                    CurrentDrawColour = kNavy;
                    DrawAlpha = 32;
                    FillWindowRect(int32_t(x * s), panelTop, int32_t(bar->width * s),
                                   int32_t(geometry.height * s), &target);
                    DrawAlpha = 255;
                }
                // The bar being written in shows no marker while the live stroke has points, even
                // though the store still holds it as empty.
                if (!(bar == current && live) && !hideMarker && IsBarColumnEmpty(bar, true)) {
                    const int32_t cx = int32_t((x + bar->width / 2) * s + 0.5);
                    const int32_t cy = int32_t(((firstTop + lastBottom) / 2) * s + panelTop + 0.5);
                    // Adding the first staff's top leaves the same margin below the staves as
                    // above: with staves from 100 to 180 the lower edge is at 280 ink units and
                    // the centre at 140.
                    const int32_t staffBottomPx = panelTop + int32_t((firstTop + lastBottom) * s);
                    if (ReachesPaintedArea(CurrentDrawDC, MarkerReach(cx, cy, panelTop, staffBottomPx)))
                        DrawEmptyBarMarker(cx, cy, panelTop, staffBottomPx, CurrentDrawDC, &target);
                }
                // The index counts bars from the part's start, scrolled off or not, because it
                // serves as the symbol code of the bar.
                DrawReferenceGlyph(index, x, yOffset);
                if (!FirstPaintedBar) FirstPaintedBar = bar;
                LastPaintedBar = bar;
            }
            for (InkStroke* st = bar->firstStroke; st; st = st->next) {
                const bool selected = st->flags & kStrokeSelected;
                // The palette shows what the selection means.
                if (pass == 0 && selected && CurrentTool == kPaletteRowTool) HighlightPaletteEntriesOf(*st);
                // Each stroke is drawn in one pass only: unselected in pass 0, selected in pass 1.
                if (selected != (pass == 1)) continue;
                const InkBox b = GetStrokeBounds(st->points, st->pointCount, x, dyInk, 0);
                if (st->pointCount == 0 || b.left >= visibleWidth || b.right <= 0) continue;
                // Takes the scroll out of the bounds again, so the extent does not depend on where
                // the view stands. It is widened before StrokeShown is asked, so strokes in view
                // that the placement hides count too.
                const int32_t ownX = int32_t(-xOffset / s);
                VisibleInkExtent.minX = std::min(VisibleInkExtent.minX, b.left + ownX);
                VisibleInkExtent.maxX = std::max(VisibleInkExtent.maxX, b.right + ownX);
                VisibleInkExtent.minY = std::min(VisibleInkExtent.minY, b.top - dyInk);
                VisibleInkExtent.maxY = std::max(VisibleInkExtent.maxY, b.bottom - dyInk);
                const bool highlighted = inRange || selected;
                // Only highlighted strokes dim, as they are the ones the drag would act on.
                const bool dimmed = highlighted && dimming && !ExemptFromDimming(*st, *bar, *track);
                switch (StrokeShown(*st, highlighted)) {
                case Shown::kNo: break;
                case Shown::kYes:
                    DrawInkStroke(st, highlighted, s, s, kHandwritingInkColour, dimmed, false, 255, 1.0,
                                  &target, x, dyInk);
                    break;
                case Shown::kFaintBarline:
                    // Drawn as not highlighted and not dimmed, since StrokeShown returns this case
                    // only for strokes that are neither selected nor in the range.
                    DrawInkStroke(st, false, s, s, RGB(128, 128, 128), false, false, 255, 0.65, &target, x,
                                  dyInk);
                    break;
                }
                // Taking dyInk off again gives rows measured from the panel's top. In a panel 300
                // pixels high with 44-pixel buttons, ink below row 256 sets the flag.
                if (HandwritingPlacement == kPanelAtBottom &&
                    (b.bottom - dyInk) * s + 0.5 > panelHeight - kButtonSize)
                    InkOverflowFlag = 1;
            }
        }
        // The palette rows lie in the bands under the selected strokes.
        if (pass == 0 && BandsOf(kPaletteRowTool, slide)) {
            PaintPaletteRows(slide.alpha, slide.offset, ToolBandRowsAt(panelTop, panelHeight, geometry, s),
                             &target);
            InkOverflowFlag = 1;
        }
    }

    // With a bar range selected the range's fill is the feedback, and the live stroke is not
    // drawn.
    if (live && !rangeFirst) {
        // A copy: simplifying and clamping change the drawn points, never the pen input's.
        std::vector<InkPoint> points(live->points, live->points + live->pointCount);
        InkStroke copy = *live;
        // The copy points into the vector, which must outlive both draw calls below.
        copy.points = points.data();
        if (lasso && live->pointCount >= 3 && GestureState < 3 && current) {
            InkPoint at{};
            GetBarX(&at, kCurrentInkPart, current);
            // Keeps the lasso inside the current bar. Points that mark a lifted pen hold a special
            // x and must pass unchanged, or clamping would turn them into real points and join the
            // pieces.
            for (InkPoint& p : points)
                if (p.x != kPenLiftX) p.x = std::clamp(p.x, at.x, at.x + current->width);
        }
        // The live stroke's points count from the part's start and not from a bar, so only the
        // scroll is added, neither a bar's x nor the label width.
        const int32_t dx = int32_t(xOffset / s - 0.5);
        DrawInkStroke(&copy, lasso && !overlaid, s, s, kHandwritingInkColour, dimming, true, 255, 1.0,
                      &target, dx, dyInk);
        if (lasso && live->pointCount >= 3) FillLassoStroke(&copy, s, dimming, &target, dx, dyInk);
    }
    gp::GdipDeleteGraphics(g);
}

// The box means something only when the result is true: a linked or empty stroke found late in the
// walk returns false with a partly grown box. Selected strokes outside the view count as well.
bool SelectedInkReach(RECT* box) {
    *box = {};
    InkStoreLock lock;
    const NoteTrack* track = InkPartAt(kCurrentInkPart);
    const double s = GetPartScale(kCurrentInkPart);
    if (!track || s <= 0) return false;
    // The offsets the writing panel paints the ink at.
    const int32_t dyInk = InkRowOffset(-PaintedPanelTop(), s);
    int32_t x = FirstBarInkX(-HandwritingViewScroll.x, s);
    bool any = false;
    for (const InkBar* bar = track->firstBar; bar; x += bar->width, bar = bar->next)
        for (const InkStroke* st = bar->firstStroke; st; st = st->next) {
            if (!(st->flags & kStrokeSelected)) continue;
            if (st->link || st->pointCount == 0) return false;
            const RECT r = InkStrokeReach(*st, true, s, s, 1.0, x, dyInk);
            if (any)
                UnionRect(box, box, &r);
            else
                *box = r;
            any = true;
        }
    return any;
}

// The bar is only compared by address while walking the part. Whether it is really empty is not
// checked here; that is up to the caller.
bool EmptyBarMarkerReach(const InkBar* of, RECT* box) {
    *box = {};
    InkStoreLock lock;
    const NoteTrack* track = InkPartAt(kCurrentInkPart);
    const double s = GetPartScale(kCurrentInkPart);
    if (!track || !of || s <= 0) return false;
    const PartStaffGeometry& geometry = PartStaffGeometryTable[0];
    if (geometry.staffCount <= 0) return false;
    const int32_t firstTop = GeometryStaff(geometry, 0).top;
    const int32_t lastBottom = GeometryStaff(geometry, geometry.staffCount - 1).bottom;
    const int32_t panelTop = PaintedPanelTop();
    int32_t x = FirstBarInkX(-HandwritingViewScroll.x, s);
    for (const InkBar* bar = track->firstBar; bar; x += bar->width, bar = bar->next) {
        if (bar != of) continue;
        // The centre must be worked out exactly as in PaintPanelInk, rounding included, or the box
        // will not match the painted marker.
        const int32_t cx = int32_t((x + bar->width / 2) * s + 0.5);
        const int32_t cy = int32_t(((firstTop + lastBottom) / 2) * s + panelTop + 0.5);
        *box = MarkerReach(cx, cy, panelTop, panelTop + int32_t((firstTop + lastBottom) * s));
        return true;
    }
    return false;
}

// Takes the x offset first, the reverse of PaintPanelInk. The lock covers only the walk over the
// bars; the drawing works from the summed width and the geometry.
void DrawPanelStaves(int32_t xOffset, int32_t yOffset) {
    if (!CurrentDrawDC) return;
    const double s = GetPartScale(kCurrentInkPart);
    int32_t end = 0;
    {
        InkStoreLock lock;
        NoteTrack* track = InkPartAt(kCurrentInkPart);
        if (!track || !track->firstBar || s <= 0) return;
        end = int32_t(PartLabelWidth / s + 0.5);
        for (InkBar* b = track->firstBar; b; b = b->next) {
            // This changes the stored bar and not just the drawing, so later walks and paints see
            // the capped width too.
            b->width = std::min(b->width, kLongestPanelBar);
            end += b->width;
        }
    }
    // The lines run one window width past the last bar, so they still fill the view when it is
    // scrolled to the end.
    const int32_t lineEnd = int32_t(end * s) + xOffset + AreaWindowWidth();
    // Lines are 3 ink units thick but at least one pixel: at scale 0.1 the width would otherwise
    // round to 0.
    const int32_t width = std::max(1, int32_t(std::lround(3 * s)));
    const COLORREF kept = CurrentDrawColour;
    CurrentDrawColour = RGB(0, 0, 0);
    const PartStaffGeometry& geometry = PartStaffGeometryTable[0];
    auto X = [&](double v) { return int32_t(v * s) + xOffset; };
    auto Y = [&](double v) { return int32_t(v * s) - yOffset; };
    for (int32_t i = 0; i < geometry.staffCount; i++) {
        const PartStaffEntry& st = geometry.staves[i];
        const int32_t lines = std::max<int32_t>(st.lineCount, 1);
        for (int32_t l = 0; l < lines; l++) {
            // Spreads the lines evenly from top to bottom: five lines from 100 to 180 lie 20
            // apart. A single line sits at the top, which also avoids dividing by zero.
            const double y = lines == 1 ? st.top : st.top + double(st.bottom - st.top) * l / (lines - 1);
            DrawLineBetween(X(st.left), -Y(y), lineEnd, -Y(y), width, kCapFlat, nullptr);
        }
        if (i + 1 < geometry.staffCount) {
            const PartStaffEntry& next = geometry.staves[i + 1];
            // Joins each staff to the next at the left edge, from the upper one's top to the lower
            // one's bottom.
            DrawLineBetween(X(st.left), -Y(st.top), X(st.left), -Y(next.bottom), width, kCapFlat, nullptr);
        }
    }
    if (geometry.staffCount > 1 && gPanelInkHooks.drawLeadInk) {
        const int32_t leadWidth = int32_t(PartLabelWidth / s + geometry.staves[0].left + 0.5);
        gPanelInkHooks.drawLeadInk(int32_t(xOffset / s), yOffset, s, s, leadWidth, nullptr);
    }
    CurrentDrawColour = kept;
}

// `spaces` must not be null: it is written for each code, and is 0 where the glyph sits at the
// staff's top or there is none.
const char* ReferenceGlyphFor(int32_t code, int32_t* spaces) {
    static const char* const kTimeDigits[] = {"ts1", "ts2", "ts3", "ts4", "ts5",
                                              "ts6", "ts7", "ts8", "ts9", "ts0"};
    *spaces = 0;
    switch (code) {
    case 1: *spaces = 3; return "tclef";
    case 3: *spaces = 1; return "bclef";
    case 4: *spaces = 2; return "aclef";
    case 24: return "44";
    case 25: return "24";
    case 36: return "flat";
    case 37: return "sharp";
    case 38: return "natural";
    }
    // The digits run 1 to 9 and then 0, so code 26 gives "ts1" and code 35 gives "ts0".
    if (code >= 26 && code <= 35) return kTimeDigits[code - 26];
    return nullptr;
}

void DrawReferenceGlyph(int32_t code, int32_t barX, int32_t yOffset) {
    const wchar_t *title = nullptr, *composer = nullptr, *copyright = nullptr;
    // The texts are asked for only when there is a glyph hook to draw with. This runs for each bar
    // in view, so an ordinary score leaves here or at the comparison below.
    if (!gPanelInkHooks.drawGlyph || !gPanelInkHooks.scoreTexts ||
        !gPanelInkHooks.scoreTexts(&title, &composer, &copyright))
        return;
    if (!title || !composer || !copyright || std::wcscmp(title, kPredefinedSheetTitle) != 0 ||
        std::wcscmp(composer, kPredefinedSheetComposer) != 0 ||
        std::wcscmp(copyright, kPredefinedSheetCopyright) != 0)
        return;
    int32_t spaces = 0;
    const char* name = ReferenceGlyphFor(code, &spaces);
    if (!name) return;
    const double s = GetPartScale(kCurrentInkPart);
    const PartStaffEntry& staff = GeometryStaff(PartStaffGeometryTable[0], 0);
    const double space = GeometryStaffSpace(PartStaffGeometryTable[0], 0);
    const COLORREF kept = CurrentDrawColour;
    SetDrawColour(3);
    // With the staff top at 100, a staff space of 20 and code 4 (2 spaces down), the baseline is
    // at ink 140; at scale 0.5 and yOffset -90 that is window row 160.
    gPanelInkHooks.drawGlyph(name, (barX + space) * s, (staff.top + spaces * space) * s - yOffset, space * s);
    CurrentDrawColour = kept;
}
