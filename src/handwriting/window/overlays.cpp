// overlays.cpp: the handwriting view's overlays (see overlays.h).
#include "handwriting/window/overlays.h"

// clang-format off
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <iterator>

#include "building/tracks.h"
#include "foundation/windowslots.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/adaptationprofile.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/inkdrawing.h"
#include "handwriting/window/overlaytexts.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/popupmenus.h"
#include "handwriting/window/viewpainting.h"
#include "render/primitives.h"

namespace {

namespace gp = Gdiplus::DllExports;

// The position in this table is the hint's identity: the show flags are indexed by row, so moving
// or inserting a row changes which stored flag it reads. The last two rows share one text on
// purpose of the lookup in MarkHintSeen, which clears both together.
const HintRecord kHints[kHintRows] = {
    {8, kAreaHints,      L"Pinch to Zoom, Navigate with Two Fingers"},
    {1, kFormattedHints, L"Pinch to Zoom"                           },
    {2, kPanelHints,     L"Tap to add Chord Symbol"                 },
    {3, kPanelHints,     L"Tap to add Text/Tuplet"                  },
    {4, kPanelHints,     L"Note: Red writing not transcribed"       },
    {5, kPanelHints,     L"Note: Template is not transcribed"       },
    {6, kPanelHints,     L"Tap/drag to add/apply object"            },
    {7, kPanelHints,     L"Tap/drag to add/apply object"            },
};
// Must stay the index of the pinch hint for the writing area. While that row is still to be shown,
// the hints with anchors 4 and 5 hold back.
const int32_t kPinchHintRow = 0;

const wchar_t kLongBanner[] = L"Adapting to your handwriting style - ";
const wchar_t kShortBanner[] = L"Adapting - ";
// At full visibility AlphaOf turns this back into exactly 232 of 255.
const double kFadeOpacity = 232.0 / 255.0;

const int32_t kHintPoints = 14, kBannerPoints = 14, kLabelPoints = 14, kBrandPoints = 16,
              kBrandScriptPoints = 30;
const int32_t kToolBand = kButtonSize;  // a tool band's height
const int32_t kBubbleMargin = 4;
const COLORREF kBubbleGrey = RGB(96, 96, 96);
const COLORREF kBannerEarly = RGB(255, 160, 160), kGreyText = RGB(170, 170, 170);
const int32_t kBannerRightInset = 12, kBannerTop = 15, kBannerTopOverlaid = 21;
const int32_t kBannerLeft = 6, kBannerLeftNarrow = 3, kNarrowWindow = 350, kBannerAboveBottom = 6;
const int32_t kBrandInset = 6, kBrandAboveBottom = 4;
const int32_t kLabelGap = 3, kLabelBelowMiddle = 6;
const int32_t kPressedShade = 128, kFrameAlpha = 48;
const COLORREF kFrameGrey = RGB(64, 64, 64), kOverviewPressed = RGB(119, 119, 119),
               kOverviewIdle = RGB(208, 208, 208), kOverlayNavy = RGB(0, 0, 128);
const int32_t kRangeAlpha = 32;
// The overview bar's scale from which a stroke is worth drawing: clefs and
// signatures, note heads and rests, the smaller symbols; bar lines always.
const double kLargeSymbolScale = 0.025, kSmallSymbolScale = 0.035, kNever = 1e9;

// The module's state: the hints' show flags (bound to the preferences) and
// the banner's last percentage and shrinking transition.
struct OverlayState {
    // Needs one initialiser per row of kHints; a missing one would be 0, and that hint would start
    // as already seen.
    uint8_t ownFlags[kHintRows] = {1, 1, 1, 1, 1, 1, 1, 1};
    // Points at ownFlags or at the array given to BindHintFlags, never at null, so readers index
    // it without a test.
    uint8_t* flags = ownFlags;
    // Kept from paint to paint so that the step over kBannerShortFrom can be noticed once.
    uint32_t lastPercent = 0;
    int32_t shrinkStart = 0;  // clock value, 0 none
};
OverlayState gState;

// Guards the uses of CurrentInkPart as an index into NoteTracks.
bool HasCurrentPart() { return CurrentInkPart >= 0 && CurrentInkPart < InkPartCount(); }
bool Formatted() {
    auto shown = GetControlHooks().formattedDisplayShown;
    return shown && shown();
}
// Rounds to the nearest step: half visibility of the fading overlays, 232/255 * 0.5, gives 116.
int32_t AlphaOf(double opacity) { return int32_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)); }

// A GDI font for its scope, selected into the context.
class ScopedFont {
public:
    ScopedFont(HDC dc, const wchar_t* face, int32_t points) : dc_(dc) {
        // A negative height asks GDI for the character height, without the internal leading. At 96
        // dots per inch 14 points give -MulDiv(14, 96, 72) = -19.
        const int height = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
        font_ =
            CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
        kept_ = SelectObject(dc, font_);
    }
    ~ScopedFont() {
        // The earlier font goes back first, because a font must not be deleted while it is
        // selected into a context. Nested scopes on one context must therefore end in reverse
        // order.
        SelectObject(dc_, kept_);
        DeleteObject(font_);
    }
    ScopedFont(const ScopedFont&) = delete;
    ScopedFont& operator=(const ScopedFont&) = delete;

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ kept_;
};

// Measures in whatever font the context has selected, so call it inside the ScopedFont that will
// also draw the text. A negative n measures up to the terminating null.
SIZE Extent(HDC dc, const wchar_t* text, int n = -1) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text, n < 0 ? int(std::wcslen(text)) : n, &size);
    return size;
}

// Transparent text on its baseline; the context's settings put back.
void TextAt(HDC dc, int32_t x, int32_t baseline, const wchar_t* text, int n, COLORREF colour) {
    const int mode = SetBkMode(dc, TRANSPARENT);
    const UINT align = SetTextAlign(dc, TA_LEFT | TA_BASELINE);
    const COLORREF kept = SetTextColor(dc, colour);
    TextOutW(dc, x, baseline, text, n);
    SetTextColor(dc, kept);
    SetTextAlign(dc, align);
    SetBkMode(dc, mode);
}

Gdiplus::ARGB Argb(int32_t alpha, COLORREF c) {
    // COLORREF keeps red in the low byte and GDI+ wants it in the third, so the channels are taken
    // apart and placed anew. RGB(0, 0, 128) with alpha 32 becomes 0x20000080.
    return Gdiplus::ARGB(uint32_t(std::clamp(alpha, 0, 255)) << 24 | uint32_t(GetRValue(c)) << 16 |
                         uint32_t(GetGValue(c)) << 8 | GetBValue(c));
}

// An anti-aliased GDI+ surface on a context for its scope.
class Surface {
public:
    explicit Surface(HDC dc) {
        // On failure the pointer stays null and Fill and Line return at once, so callers need no
        // test of their own. GDI+ must already be started.
        if (gp::GdipCreateFromHDC(dc, &g_) != Gdiplus::Ok) g_ = nullptr;
        if (g_) gp::GdipSetSmoothingMode(g_, Gdiplus::SmoothingModeAntiAlias);
    }
    ~Surface() {
        if (g_) gp::GdipDeleteGraphics(g_);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    Gdiplus::GpGraphics* get() const { return g_; }
    // For an ellipse the four numbers are its bounding box. The brush lives for this one call.
    void Fill(float x, float y, float w, float h, Gdiplus::ARGB colour, bool ellipse = false) const {
        Gdiplus::GpSolidFill* brush = nullptr;
        if (!g_ || gp::GdipCreateSolidFill(colour, &brush) != Gdiplus::Ok) return;
        if (ellipse)
            gp::GdipFillEllipse(g_, brush, x, y, w, h);
        else
            gp::GdipFillRectangle(g_, brush, x, y, w, h);
        gp::GdipDeleteBrush(brush);
    }
    void Line(float x0, float y0, float x1, float y1, Gdiplus::ARGB colour) const {
        Gdiplus::GpPen* pen = nullptr;
        if (!g_ || gp::GdipCreatePen1(colour, 1.0f, Gdiplus::UnitPixel, &pen) != Gdiplus::Ok) return;
        gp::GdipSetPenStartCap(pen, Gdiplus::LineCapRound);
        gp::GdipSetPenEndCap(pen, Gdiplus::LineCapRound);
        gp::GdipDrawLine(g_, pen, x0, y0, x1, y1);
        gp::GdipDeletePen(pen);
    }

private:
    Gdiplus::GpGraphics* g_ = nullptr;
};

// The panel's height as the hints place themselves against it.
int32_t HintPanelHeight() {
    if (IsOverlaidPlacement(HandwritingPlacement)) return OverlaidPanelHeight;
    return IsPortrait() ? PortraitPanelHeight : LandscapePanelHeight;
}

// Top of a text of height h. Anchors 1 and 8 count from the window's top; the others count from
// the panel's top, and the caller's offset turns them into window pixels.
int32_t HintTop(int32_t anchor, int32_t h) {
    const bool overlaid = IsOverlaidPlacement(HandwritingPlacement);
    const int32_t p = HintPanelHeight();
    const int32_t strip = HandwritingPlacement == kPanelAtTop ? kToolbarStripHeight : 0;
    // Half a band is the distance from the panel's edge to the middle of a tool band.
    const int32_t band = kToolBand / 2;
    switch (anchor) {
    case 1: return AreaWindowHeight() / 2 - h / 2;
    // Anchors 2 and 6 centre on the band at the panel's top edge, 3 and 7 on the one at its bottom
    // edge. An overlaid panel has these bands outside it, so the first result is negative (above
    // the panel) and the second lies beyond p.
    case 2:
    case 6: return overlaid ? -band - h / 2 : band - h / 2;
    case 3:
    case 7: return overlaid ? p + band - h / 2 : p - band - h / 2;
    // With the panel at the top, the strip's height is taken off before halving, which moves the
    // hint up by half a strip. The same holds for anchors 4 and 5.
    case 8: return (AreaWindowHeight() - strip) / 2 - h / 2;
    case 4:
    case 5: return (p - strip) / 2 - h / 2;
    }
    return 0;
}

bool PartShown() { return InkPartCount() > 0 && HasCurrentPart(); }

// Where a hint's capsule lies (its text in the hint font selected into dc).
struct Bubble {
    int32_t x, w, top, tall, baseline;
    // Bounds of capsule and text together. Painting tests it against the painted area and
    // MarkHintSeen invalidates it, so it must cover every pixel the bubble draws.
    RECT reach;
};
// The hint font must be selected already, since all sizes come from the measured text. yOffset is
// subtracted: a caller passing minus the panel's top moves the bubble down by that much.
Bubble BubbleOf(HDC dc, int32_t row, int32_t yOffset) {
    const wchar_t* text = kHints[row].text;
    SIZE size{};
    GetTextExtentPoint32W(dc, text, int(std::wcslen(text)), &size);
    Bubble b{};
    b.w = size.cx;
    const int32_t h = size.cy;
    b.x = AreaWindowWidth() / 2 - b.w / 2;
    const int32_t y = HintTop(kHints[row].anchor, h) - yOffset;
    // The capsule is lower than the text cell. For h = 21 it is 21 - 10 + 8 = 19 high, starts at y
    // + 4 - 4 = y, and the baseline falls at y + 15.
    b.tall = h - h / 2 + 2 * kBubbleMargin;
    b.top = y + h / 5 - kBubbleMargin;
    b.baseline = y + 2 * h / 3 + 1;
    // Half the height on each side makes room for the round ends, and one more pixel for the
    // anti-aliased edge.
    b.reach = {b.x - kBubbleMargin - b.tall / 2 - 1, std::min(b.top, y) - 1,
               b.x + b.w + kBubbleMargin + b.tall / 2 + 1, std::max(b.top + b.tall, y + h) + 1};
    return b;
}

// The names beside the part-move buttons: the part after the current
// instrument's last part, the part before its first.
int32_t PartAfterInstrument() {
    auto last = GetControlHooks().lastPartOfInstrument;
    // Without the hook each part counts as an instrument of its own. The result is -1 when no part
    // follows.
    const int32_t end = last ? last(CurrentInkPart) : CurrentInkPart;
    return end + 1 < InkPartCount() ? end + 1 : -1;
}
int32_t PartBeforeInstrument() {
    // Walks back over tracks marked as continuations to the instrument's first part.
    // CurrentInkPart must be a valid index here, which DrawInstrumentLabels checks beforehand.
    // From part 0 the result is -1, read by LabelButton as no neighbour.
    int32_t first = CurrentInkPart;
    while (first > 0 && (NoteTracks[first].flags & kTrackContinuationFlag)) first--;
    return first - 1;
}

void LabelButton(HDC dc, int32_t id, int32_t part) {
    RECT button{};
    // The part is tested first, so that -1 never reaches NoteTracks. A button that is not live
    // gets no name either.
    if (part < 0 || !IsControlLive(kPartButtonSet, id) || !GetControlRect(kPartButtonSet, id, &button))
        return;
    RECT box = button;
    // The label ends kLabelGap pixels left of the button; DrawInstrumentLabel aligns to this right
    // edge.
    box.right = button.left - kLabelGap;
    DrawInstrumentLabel(dc, NoteTracks[part].name, box);
}

// Which of the overview bar's thresholds a stroke has.
double OverviewThreshold(const InkStroke& s) {
    // A link decides alone, before the items are looked at. The result is the lowest scale at
    // which the stroke is drawn: 0 passes at every scale, kNever at none in practice.
    if (s.link) {
        if (s.link->kind >= kClefLink && s.link->kind <= kKeySignatureLink) return kLargeSymbolScale;
        return s.link->kind == kBarlineLink ? 0 : kNever;
    }
    if (s.itemCount == 0) return kNever;
    // The highest type among the items decides. A stroke with items of types 3 and 8 counts as 8
    // and needs scale 0.035, though type 3 alone would show from 0.025. Null items are skipped.
    int32_t type = 0;
    for (int32_t i = 0; i < s.itemCount; i++)
        if (s.items[i]) type = std::max(type, s.items[i]->type);
    if ((type >= 1 && type <= 5) || (type >= 14 && type <= 16) || type == 27 || type == 28)
        return kLargeSymbolScale;
    if ((type >= 6 && type <= 13) || type == 22 || type == 23 || (type >= 51 && type <= 58))
        return kSmallSymbolScale;
    return type == 17 ? 0 : kNever;
}

bool ScrollIndicatorOpen() {
    auto open = GetViewPaintHooks().scrollIndicatorOpen;
    return open && open();
}

bool OverviewPressed() { return NavigatorArmed || NavigatorDragging; }

// The current part at the overview bar's scale: staff lines, the selected
// bars, the strokes worth seeing at that size.
void DrawOverviewPart(const Surface& surface, const RECT& box, double scale) {
    // Held to the end of the function, because the bar and stroke lists are walked throughout and
    // DrawInkStroke wants InkStoreMutex held for strokes in a bar.
    InkStoreLock lock;
    NoteTrack* track = InkPartAt(kCurrentInkPart);
    const double s = GetPartScale(kCurrentInkPart);
    // The part scale is a divisor below, and so is scale, so neither may be zero.
    if (!track || !track->firstBar || s <= 0 || scale <= 0) return;
    const bool pressed = OverviewPressed();
    const COLORREF colour = pressed ? kOverviewPressed : kOverviewIdle;
    const int32_t staves = std::max(1, track->firstBar->staffCount);
    const PartStaffGeometry& geometry = StaffGeometryForCount(staves);
    // The label's width divided by the part scale gives ink units, the unit of all positions here
    // until X and Y scale them.
    const double left = PartLabelWidth / s;
    double end = left;
    // Uses the same cap on a bar's width as the drawing loop below; with different caps the staff
    // lines would end before or after the last bar.
    for (const InkBar* b = track->firstBar; b; b = b->next) end += std::min(b->width, kLongestPanelBar);
    auto X = [&](double ink) { return float(box.left + 1 + ink * scale); };
    auto Y = [&](double ink) { return float(box.top + 1 + ink * scale); };
    const Gdiplus::ARGB line = Argb(255, colour);
    for (int32_t i = 0; i < geometry.staffCount; i++) {
        const PartStaffEntry& st = geometry.staves[i];
        // Quarters of the staff's height: 0, 2 and 4 are the top, middle and bottom lines. A staff
        // from 100 to 180 gets lines at 100, 140 and 180. With more than one staff the middle line
        // is left out.
        for (int32_t l : {0, 2, 4}) {
            if (staves > 1 && l == 2) continue;
            const double y = st.top + (st.bottom - st.top) * l / 4.0;
            surface.Line(X(left), Y(y), X(end), Y(y), line);
        }
    }
    // A vertical line at the left edge joins the first two staves.
    if (staves > 1)
        surface.Line(X(left), Y(geometry.staves[0].top), X(left), Y(geometry.staves[1].bottom), line);

    bool inRange = false;
    double x = left;
    Gdiplus::GpGraphics* g = surface.get();
    GraphicsTarget target{g, Gdiplus::Ok};
    for (InkBar* bar = track->firstBar; bar; bar = bar->next) {
        const int32_t width = std::min(bar->width, kLongestPanelBar);
        // Switched on before the bar is drawn and off after it, so both end bars are shaded and a
        // range of a single bar works too.
        if (bar == SelectionFirstBar && HasSelectedBarRange()) inRange = true;
        if (inRange)
            surface.Fill(X(x), Y(0), float(width * scale), float(geometry.height * scale),
                         Argb(kRangeAlpha, kOverlayNavy));
        for (InkStroke* st = bar->firstStroke; st; st = st->next) {
            // Unless the bar is pressed, only strokes with a link are drawn. At scale 0.03 a clef
            // (0.025) shows, while an item of type 8 (0.035) does not.
            if (st->pointCount == 0 || (!st->link && !pressed) || scale < OverviewThreshold(*st)) continue;
            const bool highlighted = inRange || (st->flags & kStrokeSelected);
            // DrawInkStroke adds its offsets before scaling, so the box's pixel position is
            // divided by scale first. With box.left + 1 = 101, scale 0.05 and x = 600 the offset
            // is 2020 + 600 = 2620, which scales to pixel 131, just where X(600) lies.
            DrawInkStroke(st, highlighted, scale, scale, colour, false, false, 255, 1.0, &target,
                          int32_t(x + (box.left + 1) / scale), int32_t((box.top + 1) / scale));
        }
        if (bar == SelectionLastBar) inRange = false;
        x += width;
    }
}

// Where the toolbar strip's controls and the title sit: the strip lies at
// the panel's top while the panel is at the bottom.
int32_t StripOffset() { return HandwritingPlacement == kPanelAtBottom ? WritingPanelTop() : 0; }

// Asks for no background erase, so the old pixels stay until the paint replaces them.
void InvalidateRectOf(RECT r) {
    if (HandwritingWindow && IsWindow(HandwritingWindow)) InvalidateRect(HandwritingWindow, &r, FALSE);
}

// While the fade moves, only what fades is painted again: a whole window's
// paint would hold up the pen's moves.
void InvalidateFadingOverlays() {
    RECT title = ToolbarMiddleBox;
    OffsetRect(&title, 0, StripOffset());
    InflateRect(&title, 2, 20);
    InvalidateRectOf(title);
    for (int32_t i = 0; i < HandwritingControls.count; i++) {
        const HandwritingControl& c = HandwritingControls.records[i];
        // The popup layer is left out because it is painted at a fixed alpha and takes no part in
        // the fade.
        if (c.set != kPartButtonSet || c.layer == kPopupLayer || !c.visible) continue;
        RECT r{c.left, c.top, c.right, c.bottom};
        InflateRect(&r, kButtonGap + 4, kButtonGap + 4);
        InvalidateRectOf(r);
    }
}

void DrawAreaFadingOverlays(HDC dc) {
    bool running = false;
    const double v = FadeVisibility(&running);
    // The fade has no timer here: each paint that finds it running asks for the next one, until
    // FadeVisibility reports the end.
    if (running) InvalidateFadingOverlays();
    // DrawAlpha is shared by the control painting. It must go back to 255 afterwards, or later
    // drawing would come out translucent.
    DrawAlpha = uint8_t(AlphaOf(kFadeOpacity * v));
    if (v > 0) DrawHandwritingControls(dc, kPartButtonSet, kAllButPopups, 0);
    DrawAlpha = 255;
    // The title normally fades with the buttons, but beside a panel that is not overlaid it stays
    // at full opacity while the view is moving or the scroll indicator is open, even when the
    // buttons have faded to nothing.
    double t = kFadeOpacity * v;
    if (!IsOverlaidPlacement(HandwritingPlacement) &&
        (GestureState >= 3 || KineticSpeedX > 0 || ScrollIndicatorOpen()))
        t = kFadeOpacity;
    // With the panel at the top, PaintHandwritingOverlays draws the title itself, without any
    // fade.
    if (HandwritingPlacement != kPanelAtTop) {
        RECT title = ToolbarMiddleBox;
        OffsetRect(&title, 0, StripOffset());
        DrawHandwritingTitle(dc, title, AlphaOf(t));
    }
}

void DrawFormattedFadingOverlays(HDC dc) {
    bool running = false;
    const double v = FadeVisibility(&running);
    if (running) InvalidateFadingOverlays();
    if (v > 0) {
        const int32_t alpha = AlphaOf(kFadeOpacity * v);
        DrawAlpha = uint8_t(alpha);
        DrawHandwritingControls(dc, kFormattedSet, kAllButPopups, 0);
        DrawAlpha = 255;
        DrawBranding(dc, AreaWindowWidth() - kBrandInset, AreaWindowHeight() - kBrandAboveBottom, alpha);
        DrawHandwritingTitle(dc, FormattedTitleBox(), alpha);
    }
    // The open menus stay whatever the fade.
    for (int32_t set : {kMenuSetFormatted, kMenuSetFree}) DrawPopupMenu(dc, set);
}

}  // namespace

const HintRecord& HintAt(int32_t row) { return kHints[std::clamp(row, 0, kHintRows - 1)]; }

// The array is used in place, not copied: it needs kHintRows bytes and must outlive its binding.
// MarkHintSeen writes into it. Null returns to the module's own flags.
void BindHintFlags(uint8_t* flags) { gState.flags = flags ? flags : gState.ownFlags; }

bool IsHintShown(int32_t row) { return row >= 0 && row < kHintRows && gState.flags[row] != 0; }

bool MarkHintSeen(const wchar_t* text) {
    bool changed = false;
    // Goes on after a match, since two rows can carry the same text. A null text ends the loop at
    // once.
    for (int32_t row = 0; text && row < kHintRows; row++) {
        if (!gState.flags[row] || std::wcscmp(kHints[row].text, text) != 0) continue;
        // Called on the pen's moves: only a bubble on show is painted away,
        // never the whole window under a stroke being written.
        const bool shown = IsHintVisible(row);
        // Cleared only after the visibility was read, because IsHintVisible is false for any row
        // whose flag is 0.
        gState.flags[row] = 0;
        changed = true;
        HDC dc =
            shown && HandwritingWindow && IsWindow(HandwritingWindow) ? GetDC(HandwritingWindow) : nullptr;
        if (!dc) continue;
        {
            // The inner block ends the font's life, and so deselects it, before the context is
            // released.
            ScopedFont font(dc, L"Times New Roman", kHintPoints);
            // Must match the offsets PaintHandwritingOverlays passes for these groups; otherwise
            // the rectangle would miss the bubble on screen.
            const int32_t offset = kHints[row].group == kPanelHints ? -PaintedPanelTop() : 0;
            InvalidateRectOf(BubbleOf(dc, row, offset).reach);
        }
        ReleaseDC(HandwritingWindow, dc);
    }
    return changed;
}

bool IsHintVisible(int32_t row) {
    if (!IsHintShown(row)) return false;
    switch (kHints[row].anchor) {
    case 1:
    case 8: return HasMultiTouchScreen();
    // This hint and the next wait for the pinch hint, so they appear only once that one has been
    // marked as seen.
    case 4: return PartShown() && CurrentTool == kRedInk && !IsHintShown(kPinchHintRow);
    case 5: return PartShown() && CurrentTool == kTemplateInk && !IsHintShown(kPinchHintRow);
    // Anchors 2 and 6 need the first tool band free, 3 and 7 the second: the bubble would lie over
    // what occupies it.
    case 2: return PartShown() && CurrentTool == kTextTool && IsToolBandFree(1, 0);
    case 3: return PartShown() && CurrentTool == kTextTool && IsToolBandFree(2, 0);
    case 6: return PartShown() && CurrentTool == kPaletteRowTool && IsToolBandFree(1, 0);
    case 7: return PartShown() && CurrentTool == kPaletteRowTool && IsToolBandFree(2, 0);
    }
    return true;
}

void ResetOverlayState() {
    // From 0, the first banner drawn at 4 percent or more counts as a fresh crossing and plays the
    // shrinking again.
    gState.lastPercent = 0;
    gState.shrinkStart = 0;
}

// 256 counts make 100 percent, and fractions are dropped: 10 gives 3, 11 gives 4, 255 gives 99.
uint32_t AdaptationPercent(int32_t count) { return uint32_t(count) * 100u / 256u; }

double FadeVisibility(bool* running) {
    *running = false;
    const int32_t now = HandwritingClock();
    // TapGuardSince and TapGuardAfter are start times, negative when unset; the fade-out goes
    // first. After 50 of the 200 ms the result is 0.75. Past 200 it stays 0, with no more
    // repaints, for as long as the guard holds.
    if (TapGuardSince >= 0) {
        const int32_t elapsed = now - TapGuardSince;
        *running = elapsed < kFadeMs;
        return std::clamp(1.0 - elapsed / double(kFadeMs), 0.0, 1.0);
    }
    if (TapGuardAfter >= 0) {
        const int32_t elapsed = now - TapGuardAfter;
        *running = true;  // one more paint shows the fade-in complete
        if (elapsed >= kFadeMs) {
            // Unsetting the start time ends the repaints: the next call finds neither time set and
            // returns 1 with *running false.
            TapGuardAfter = -1;
            return 1.0;
        }
        return std::clamp(elapsed / double(kFadeMs), 0.0, 1.0);
    }
    return 1.0;
}

void FadeControls(bool out) {
    if (out) {
        // A repeated call keeps the first start time, so a long drag does not restart the fade
        // with every move.
        if (TapGuardSince < 0) TapGuardSince = HandwritingClock();
        TapGuardAfter = -1;
    } else if (TapGuardSince >= 0 && !ArePartEditButtonsShown()) {
        // Fades in only if the guard was held and the part edit buttons are not shown. The fade-in
        // starts from 0, however far the fade-out had come.
        TapGuardSince = -1;
        TapGuardAfter = HandwritingClock();
    }
    // Starts the chain of repaints; the painters keep it going from there.
    InvalidateFadingOverlays();
}

void DrawHintBubbles(HDC dc, int32_t group, int32_t yOffset) {
    if (!dc) return;
    bool any = false;
    // Looks first, so that no font or GDI+ surface is made on the many paints without a bubble.
    for (int32_t row = 0; row < kHintRows; row++)
        any = any || (kHints[row].group == group && IsHintVisible(row));
    if (!any) return;
    ScopedFont font(dc, L"Times New Roman", kHintPoints);
    const Surface surface(dc);
    for (int32_t row = 0; row < kHintRows; row++) {
        if (kHints[row].group != group || !IsHintVisible(row)) continue;
        const Bubble b = BubbleOf(dc, row, yOffset);
        if (!ReachesPaintedArea(dc, b.reach)) continue;
        const Gdiplus::ARGB grey = Argb(255, kBubbleGrey);
        surface.Fill(float(b.x - kBubbleMargin), float(b.top), float(b.w + 2 * kBubbleMargin), float(b.tall),
                     grey);
        // The capsule is a rectangle with a circle centred on each end. For a height of 19 the
        // radius is 9 and the middle 9.5 below the top.
        const float r = float(b.tall / 2), middle = b.top + b.tall / 2.0f;
        for (const int32_t end : {b.x - kBubbleMargin, b.x + b.w + kBubbleMargin})
            surface.Fill(end - r, middle - r, 2 * r, 2 * r, grey, true);
        TextAt(dc, b.x, b.baseline, kHints[row].text, int(std::wcslen(kHints[row].text)), RGB(255, 255, 255));
    }
}

void DrawAdaptationProgress(HDC dc, int32_t yOffset, int32_t alpha) {
    if (!dc || InkPartCount() <= 0 || alpha <= 0) return;
    const uint32_t p = AdaptationPercent(AdaptationCount);
    if (p >= 100) return;
    const int32_t now = HandwritingClock();
    // True only on the paint where the percentage passes the limit, for example from 3 to 4. A
    // clock value of 0 is stored as 1, because 0 means no transition.
    if (gState.lastPercent < uint32_t(kBannerShortFrom) && p >= uint32_t(kBannerShortFrom))
        gState.shrinkStart = now != 0 ? now : 1;
    // This and the transition below are updated before the painted-area test, so the state moves
    // on even when the banner lies outside the area being painted.
    gState.lastPercent = p;

    const bool overlaid = IsOverlaidPlacement(HandwritingPlacement);
    const int32_t width = AreaWindowWidth();
    const int32_t topLine = (overlaid ? kBannerTopOverlaid : kBannerTop) + yOffset;
    // Generous bounds for one line of text: 32 pixels above the line and 8 below it. They serve
    // both the painted-area test and the invalidation.
    const RECT topBand{0, topLine - 2 * kBannerPoints - 4, width, topLine + 8};
    // The short label sits at the bottom: of the window overlaid, else of the panel's staves.
    const int32_t bottomLine =
        (overlaid ? HandwritingVisibleHeight() : WritingPanelHeight() + yOffset) - kBannerAboveBottom;
    const RECT bottomBand{0, bottomLine - 2 * kBannerPoints - 4, width, bottomLine + 8};

    const wchar_t* label = kLongBanner;
    int32_t chars = int32_t(std::wcslen(kLongBanner));
    bool right = true;
    if (gState.shrinkStart != 0) {
        const int32_t elapsed = now - gState.shrinkStart;
        if (elapsed < kBannerShrinkMs && elapsed >= 0) {
            const double f = std::clamp(elapsed / double(kBannerShrinkMs), 0.0, 1.0);
            const double l = double(std::wcslen(kLongBanner)), k = double(std::wcslen(kShortBanner));
            // Cuts the long text from 37 characters towards the short one's 11. Halfway through
            // the second it is 37 - 0.5 * 26 = 24 characters, and the percentage follows directly
            // after the cut.
            chars = int32_t(std::lround(l - f * (l - k)));
            InvalidateRectOf(topBand);
        } else {
            // The time is up, or the clock has gone backwards. Both bands are invalidated because
            // the label leaves the top and appears at the bottom.
            gState.shrinkStart = 0;
            InvalidateRectOf(topBand);
            InvalidateRectOf(bottomBand);
        }
    }
    // Tested after the block above, so the paint that ends the transition already uses the short
    // label.
    if (gState.shrinkStart == 0 && p >= uint32_t(kBannerShortFrom)) {
        label = kShortBanner;
        chars = int32_t(std::wcslen(kShortBanner));
        right = false;
    }
    if (!ReachesPaintedArea(dc, right ? topBand : bottomBand)) return;
    wchar_t text[96];
    // The precision limits how much of the label is printed. The longest result is 37 characters,
    // two digits and the percent sign, well inside the buffer.
    std::swprintf(text, std::size(text), L"%.*ls%u%%", int(chars), label, unsigned(p));
    ScopedFont font(dc, L"Times New Roman", kBannerPoints);
    const int n = int(std::wcslen(text));
    const COLORREF colour = p < uint32_t(kBannerShortFrom) ? kBannerEarly : kGreyText;
    if (right) {
        TextAt(dc, width - kBannerRightInset - Extent(dc, text, n).cx, topLine + 2, text, n, colour);
    } else {
        const int32_t x = width < kNarrowWindow ? kBannerLeftNarrow : kBannerLeft;
        TextAt(dc, x, bottomLine + 2, text, n, colour);
    }
}

void DrawBranding(HDC dc, int32_t right, int32_t baseline, int32_t alpha) {
    if (!dc || alpha <= 0) return;
    // The text's width is not measured yet, so a fixed 400 pixels to the left stand for it in this
    // test.
    if (!ReachesPaintedArea(dc, {right - 400, baseline - 2 * kBrandScriptPoints, right, baseline + 12}))
        return;
    const wchar_t kMaker[] = L"Velkorant ", kProduct[] = L"Scrivlet";
    int32_t makerWidth = 0, productWidth = 0;
    {
        // Each word is measured in its own font. The text is built from the right edge leftwards,
        // so the second word's width must be known before the first can be placed; the first
        // word's trailing space makes the gap.
        ScopedFont font(dc, L"Times New Roman", kBrandPoints);
        makerWidth = Extent(dc, kMaker).cx;
    }
    {
        ScopedFont font(dc, L"Tangerine", kBrandScriptPoints);
        productWidth = Extent(dc, kProduct).cx;
        TextAt(dc, right - productWidth, baseline, kProduct, int(std::wcslen(kProduct)), kGreyText);
    }
    ScopedFont font(dc, L"Times New Roman", kBrandPoints);
    TextAt(dc, right - productWidth - makerWidth, baseline, kMaker, int(std::wcslen(kMaker)), kGreyText);
}

void DrawInstrumentLabel(HDC dc, const wchar_t* name, const RECT& box) {
    if (!dc || !name || !name[0]) return;
    // Places the baseline 6 pixels below the box's middle, so the letters look centred: a box from
    // 100 to 140 gives 126.
    const int32_t baseline = int32_t(std::lround((box.top + box.bottom) / 2.0 + kLabelBelowMiddle));
    if (!ReachesPaintedArea(dc, {0, baseline - 2 * kLabelPoints - 4, box.right, baseline + 8})) return;
    ScopedFont font(dc, L"Times New Roman", kLabelPoints);
    const int n = int(std::wcslen(name));
    // Aligned to the box's right edge and not clipped at its left, so a long name runs on towards
    // the window's edge. The test above therefore starts at 0.
    TextAt(dc, box.right - Extent(dc, name, n).cx, baseline, name, n, RGB(0, 0, 0));
}

void DrawInstrumentLabels(HDC dc) {
    if (!HasCurrentPart()) return;
    LabelButton(dc, kMoveDownControl, PartAfterInstrument());
    LabelButton(dc, kMoveUpControl, PartBeforeInstrument());
}

void DrawOverviewBar(HDC dc, int32_t yOffset, int32_t alpha) {
    if (!dc) return;
    RECT box = ToolbarMiddleBox;
    OffsetRect(&box, 0, yOffset);
    // The palette row is compared with the box before the offset, the drawing uses the box after
    // it.
    if (box.right <= box.left || IsCoveredByPaletteRow(ToolbarMiddleBox)) return;
    RECT reach = box;
    InflateRect(&reach, 2, 2);
    if (ReachesPaintedArea(dc, reach)) {
        const Surface surface(dc);
        const float w = float(box.right - box.left), h = float(box.bottom - box.top);
        if (OverviewPressed())
            surface.Fill(float(box.left), float(box.top), w, h, Argb(kPressedShade, RGB(255, 255, 255)));
        RECT thumb = NavigatorThumbRect();
        OffsetRect(&thumb, 0, yOffset);
        // The thumb is filled and framed before the part is drawn, so staff lines and strokes lie
        // over it.
        surface.Fill(float(thumb.left), float(thumb.top), float(thumb.right - thumb.left),
                     float(thumb.bottom - thumb.top), Argb(alpha, RGB(255, 255, 255)));
        const Gdiplus::ARGB frame = Argb(kFrameAlpha, kFrameGrey);
        const float l = float(thumb.left), t = float(thumb.top), r = float(thumb.right),
                    b = float(thumb.bottom);
        surface.Line(l, t, r, t, frame);
        surface.Line(r, t, r, b, frame);
        surface.Line(r, b, l, b, frame);
        surface.Line(l, b, l, t, frame);
        if (HasCurrentPart()) DrawOverviewPart(surface, box, NavigatorScale());
    }
    DrawAlpha = uint8_t(std::clamp(alpha, 0, 255));
    DrawHandwritingControls(dc, kToolbarSet, kAllButPopups, yOffset);
    DrawAlpha = 255;
}

void PaintHandwritingOverlays(HDC dc) {
    if (!dc) return;
    // The formatted view has its own controls, title and hints, and shares none of the steps
    // below.
    if (Formatted()) {
        DrawFormattedFadingOverlays(dc);
        DrawHintBubbles(dc, kFormattedHints, 0);
        return;
    }
    const int32_t alpha =
        HandwritingPlacement == kPanelAtBottom && InkOverflowFlag ? kOverflowOverlayAlpha : kOverlayAlpha;
    const int32_t panelTop = PaintedPanelTop(), width = AreaWindowWidth();
    // The area's overlays.
    if (IsOverlaidPlacement(HandwritingPlacement)) DrawAdaptationProgress(dc, kToolbarStripHeight, alpha);
    // The branding is drawn once: here at the window's bottom, or, with the panel at the bottom,
    // further down at the panel's lower edge.
    if (HandwritingPlacement != kPanelAtBottom)
        DrawBranding(dc, width - kBrandInset, AreaWindowHeight() - kBrandAboveBottom, alpha);
    DrawOverviewBar(dc, StripOffset(), kOverlayAlpha);
    if (HandwritingPlacement == kPanelAtTop) {
        RECT title = ToolbarMiddleBox;
        DrawHandwritingTitle(dc, title, AlphaOf(kFadeOpacity));
    }
    DrawAreaFadingOverlays(dc);
    // Popups come after the fading buttons, to lie over them, and with their own alpha, so a fade
    // does not take them away.
    DrawAlpha = uint8_t(kOverlayAlpha);
    DrawHandwritingControls(dc, kPartButtonSet, kPopupLayer, 0);
    DrawAlpha = 255;
    DrawInstrumentLabels(dc);
    DrawHintBubbles(dc, kAreaHints, 0);
    // The panel's.
    if (!IsOverlaidPlacement(HandwritingPlacement)) DrawAdaptationProgress(dc, panelTop, alpha);
    if (HandwritingPlacement == kPanelAtBottom)
        DrawBranding(dc, width - kBrandInset, panelTop + PaintedPanelHeight() - kBrandAboveBottom, alpha);
    DrawAlpha = uint8_t(kOverlayAlpha);
    DrawHandwritingControls(dc, kToolbarSet, kPopupLayer, WritingPanelTop());
    DrawAlpha = 255;
    // The menus follow all controls, so they cover them; only the panel's hints are drawn later.
    for (int32_t set : {kMenuSetArea, kMenuSetToolbar, kMenuSetFree}) DrawPopupMenu(dc, set);
    // The sign is reversed because BubbleOf subtracts the offset: minus panelTop moves the hints
    // down into the panel.
    DrawHintBubbles(dc, kPanelHints, -panelTop);
}
