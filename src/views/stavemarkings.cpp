// stavemarkings.cpp: see stavemarkings.h.
#include "views/stavemarkings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/fonts.h"
#include "reading/core/pagereading.h"
#include "render/primitives.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/stavegeometry.h"
#include "views/staveediting.h"
#include "views/stavepage.h"
#include "resources/resourceids.h"

namespace {

// Draws the page view's staves, or the same staves at another scale, and works out the screen area
// a stave or gap covers so that it can be repainted. DrawStaveMarkings walks the stave table and
// calls DrawStaveLines for the lines; labels and handles are added only at the page view's own
// zoom. Pens take their colour from the shared CurrentDrawColour, so SetDrawColour has to come
// before the helper that creates them. The bounds functions allow for labels and handles with
// their own sums, so a change in where these are drawn has to be matched there.
const int kLabelFontSize = 110;  // tenths of a point
const int kLabelGap = 8;         // pixels between a stave's end and its label
const int kLabelDrop = 14;       // label baseline below the bottom-left corner
const int kBoundsMargin = 20;    // around a stave's rectangle
const int kLabelRoom = 28;       // the label's distance from the far end, widened
const int kHandleSize = 9;       // square handles, screen pixels
const int kCurveHandleRadius = 5;
const int kSampleStep = 16;  // every sixteenth profile sample is drawn
const int kLastSample = kProfileSamples - 2;
const int kSystemLinePen = 4;
const int kStavePen = 3;
const COLORREF kWarningColour = RGB(255, 0, 64);
const COLORREF kAlignedColour = RGB(0, 160, 64);
const int kLineBackground = 15;

// The two label fonts, freed with the object.
struct LabelFonts {
    HFONT plain, bold;
    explicit LabelFonts(HDC dc)
        : plain(CreateScaledFont(dc, L"Arial", kLabelFontSize, 0, 0, false, false)),
          bold(CreateScaledFont(dc, L"Arial", kLabelFontSize, 0, kFontBold, false, false)) {}
    // Runs when the owner goes out of scope, so the owner must have put its old font back by then;
    // each font is tested because one can exist without the other.
    ~LabelFonts() {
        if (plain) DeleteObject(plain);
        if (bold) DeleteObject(bold);
    }
    bool Ready() const { return plain && bold; }
};

// The texts for 1 to 9 lines follow the warning's own string id, so 5 lines give
// IDS_STAVE_NEEDS_ADJUSTMENT + 5; other counts give an empty text, which takes no width.
std::wstring TypeText(int lines) {
    return lines >= 1 && lines <= 9 ? ResourceString(IDS_STAVE_NEEDS_ADJUSTMENT + lines) : std::wstring();
}

SIZE TextSize(HDC dc, HFONT font, const std::wstring& text) {
    SIZE size{};
    HGDIOBJ old = SelectObject(dc, font);
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    return size;
}

// Offset of line l from the stave's left-end top y at profile sample u;
// straight, evenly spaced lines while the stave has no profile.
int LineOffset(const PageStaveRecord& s, const StaveLineProfile& p, int l, int u) {
    if (p.profileValid) return p.samples[l][u];
    int height = s.bottom - s.top;
    int even = s.lineCount > 1 ? l * height / (s.lineCount - 1) : 0;
    return (s.curveRightY - s.top) * u / kProfileSamples + even;
}

// LineTo starts at the DC's current position and leaves it at the new end, so successive calls
// form one unbroken line even when the pen changes between them.
void Segment(HDC dc, HPEN pen, int x, int y) {
    SelectObject(dc, pen);
    LineTo(dc, x, y);
}

void SquareCapLine(HDC dc, int x1, int y1, int x2, int y2, int width) {
    LOGBRUSH brush{BS_SOLID, CurrentDrawColour, 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE, DWORD(width), &brush, 0, nullptr);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, old);
    DeleteObject(pen);
}

struct Mapping {
    int x0, y0;
    double sx, sy;
    // The product is truncated before the origin is added, so scrolling moves the drawing without
    // changing its rounding: x 101 at scale 0.5 with x0 10 gives 10 + 50 = 60.
    int X(double x) const { return x0 + int(x * sx); }
    int Y(double y) const { return int(y * sy) - y0; }
};

void DrawSystemLines(HDC dc, const PageStaveRecord& above, const PageStaveRecord& s, const Mapping& m,
                     int width) {
    SquareCapLine(dc, m.X(above.left) + 1, m.Y(above.bottom) + 2, m.X(s.left) + 1, m.Y(s.top), width);
    if (s.gapStartX >= 0 && s.gapEndX >= 0)
        SquareCapLine(dc, m.X(above.gapEndX) + 1, m.Y(above.bottom) + 2, m.X(s.gapEndX) + 1, m.Y(s.top),
                      width);
}

void DrawLabels(HDC dc, const PageStaveRecord& s, int i, const Mapping& m) {
    LabelFonts fonts(dc);
    if (!fonts.Ready()) return;
    int oldMode = SetBkMode(dc, TRANSPARENT);
    UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    HGDIOBJ oldFont = SelectObject(dc, fonts.bold);
    int x = m.X(s.left) + kLabelGap, y = m.Y(s.bottom) + kLabelDrop;
    std::wstring count = std::to_wstring(s.lineCount);
    DrawHaloText(x, y, count.c_str(), ColourTable[7]);
    // Measured while the bold font is still selected, because this width decides where the plain
    // text after it starts.
    SIZE countSize{};
    GetTextExtentPoint32W(dc, count.c_str(), int(count.size()), &countSize);
    SelectObject(dc, fonts.plain);
    std::wstring type = TypeText(s.lineCount);
    SetTextColor(dc, ColourTable[7]);
    TextOutW(dc, x + countSize.cx, y, type.c_str(), int(type.size()));
    bool adjust = PageViewLayout.profiles[i].profileIrregular;
    bool draggingThis = StaveDragMode >= 0 && i == SelectedStave;
    std::wstring note;
    // An irregular stave at rest gets the warning, and a regular one being dragged gets the
    // aligned text. An irregular stave being dragged and a regular one at rest get no note.
    if (adjust && !draggingThis) {
        SetTextColor(dc, kWarningColour);
        note = ResourceString(IDS_STAVE_NEEDS_ADJUSTMENT);
    } else if (!adjust && draggingThis) {
        SetTextColor(dc, kAlignedColour);
        note = ResourceString(IDS_STAVE_ALIGNED);
    }
    if (!note.empty()) {
        SetTextAlign(dc, TA_BASELINE | TA_RIGHT);
        TextOutW(dc, m.X(s.right) - kLabelGap, y, note.c_str(), int(note.size()));
    }
    SelectObject(dc, oldFont);
    SetTextAlign(dc, oldAlign);
    SetBkMode(dc, oldMode);
}

void DrawHandles(HDC dc, const PageStaveRecord& s, int i, const Mapping& m) {
    SetDrawColour(7);
    HBRUSH fill = CreateSolidBrush(CurrentDrawColour);
    SetDrawColour(0);
    HPEN outline = CreatePen(PS_SOLID, 1, CurrentDrawColour);
    HGDIOBJ oldBrush = SelectObject(dc, fill), oldPen = SelectObject(dc, outline);
    // With 9 pixels half is 4, and as Rectangle leaves out its right and bottom edges, a handle
    // covers 4 pixels on each side of its centre pixel.
    const int half = kHandleSize / 2, height = s.bottom - s.top;
    int leftMiddle = m.Y((s.top + s.bottom) / 2.0);
    Rectangle(dc, m.X(s.left) - kHandleSize, leftMiddle - half, m.X(s.left), leftMiddle - half + kHandleSize);
    int rightMiddle = m.Y(s.curveRightY + height / 2.0);
    Rectangle(dc, m.X(s.right) + 1, rightMiddle - half, m.X(s.right) + 1 + kHandleSize,
              rightMiddle - half + kHandleSize);
    // Raising the centre by the radius makes the circle rest on the top line at curveMidX instead
    // of covering it.
    int cx = m.X(s.curveMidX), cy = m.Y(StaveLineY(PageViewLayout, i, 0, s.curveMidX)) - kCurveHandleRadius;
    Ellipse(dc, cx - kCurveHandleRadius, cy - kCurveHandleRadius, cx + kCurveHandleRadius + 1,
            cy + kCurveHandleRadius + 1);
    int middle = (s.left + s.right + 1) / 2;
    int below = m.Y(StaveLineY(PageViewLayout, i, 0, middle) + height) + 1;
    Rectangle(dc, m.X(middle) - half, below, m.X(middle) - half + kHandleSize, below + kHandleSize);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(fill);
    DeleteObject(outline);
}

// The view's DC for measuring labels (the screen's when the view is absent).
struct MeasuringDc {
    HWND window;
    HDC dc;
    MeasuringDc()
        : window(IsLiveWindow(ScannedPageWindow) ? ScannedPageWindow : nullptr), dc(GetDC(window)) {}
    ~MeasuringDc() { ReleaseDC(window, dc); }
};

}  // namespace

void DrawStaveLines(const PageStaveRecord& s, int index, int x0, int y0, double sx, double sy, int penWidth) {
    HDC dc = CurrentDrawDC;
    if (!dc || index < 0 || index >= kProfileStaves) return;
    StaveLineProfile& profile = PageViewLayout.profiles[index];
    // A stave without a valid profile is fitted here, during painting, if the page image is at
    // hand; without an image LineOffset falls back to straight lines.
    if (!profile.profileValid) {
        StavePage& page = PageViewStavePage();
        if (page.image.bits) CalculateStavePositions(FromStoredStave(s), index, page, true);
    }
    const Mapping m{x0, y0, sx, sy};
    HPEN solid = CreatePen(PS_SOLID, penWidth, CurrentDrawColour);
    // GDI draws dotted styles only with pens one pixel wide, so this width does not follow
    // penWidth; 0 means one pixel under any mapping.
    HPEN dotted = CreatePen(PS_DOT, 0, CurrentDrawColour);
    HGDIOBJ oldPen = SelectObject(dc, solid);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    const bool gap = s.gapStartX >= 0 && s.gapEndX >= 0;
    // Keeps l inside the rows of profile.samples; a stave with line count 0 is still drawn with
    // one line.
    const int lines = std::clamp(int(s.lineCount), 1, kProfileLines);
    for (int l = 0; l < lines; l++) {
        MoveToEx(dc, m.X(s.left), m.Y(s.top + LineOffset(s, profile, l, 0)), nullptr);
        bool inGap = false;
        for (int u = 1; u < kProfileSamples - 1; u += kSampleStep) {
            int x = s.left + int(int64_t(u) * (s.right - s.left) / kProfileSamples);
            int y = s.top + LineOffset(s, profile, l, u);
            // The first sample inside the gap only finishes the solid part, at gapStartX; the dots
            // begin with the next one. With a gap from 105 and samples at x 100, 110 and 120, the
            // solid line runs to 105 and the dots from 105 to 120.
            if (gap && x >= s.gapStartX && x < s.gapEndX) {
                if (!inGap)
                    Segment(dc, solid, m.X(s.gapStartX), m.Y(y));
                else
                    Segment(dc, dotted, m.X(x), m.Y(y));
                inGap = true;
            } else {
                Segment(dc, solid, m.X(x), m.Y(y));
            }
        }
        Segment(dc, solid, m.X(s.right), m.Y(s.top + LineOffset(s, profile, l, kLastSample)));
    }
    SelectObject(dc, solid);
    const int height = s.bottom - s.top;
    auto bar = [&](int x, int top) {
        MoveToEx(dc, m.X(x), m.Y(top) + 1, nullptr);
        LineTo(dc, m.X(x), m.Y(top + height));
    };
    bar(s.left, s.top);
    bar(s.right, s.curveRightY);
    if (gap) {
        bar(s.gapStartX, s.top);
        bar(s.gapEndX, s.curveRightY);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(solid);
    DeleteObject(dotted);
}

void DrawStaveMarkings(int x0, int y0, const StaveMarkingScale* scale) {
    HDC dc = CurrentDrawDC;
    if (!dc) return;
    const bool pageView = !scale;
    double sx = PageViewScale(), sy = sx;
    if (scale) {
        // A zero denominator gives no usable scale, so nothing is drawn; otherwise a = 1 over c =
        // 4 gives 0.25.
        if (scale->c == 0 || scale->d == 0) return;
        sx = double(scale->a) / scale->c;
        sy = double(scale->b) / scale->d;
    }
    const Mapping m{x0, y0, sx, sy};
    const bool locked = PageViewStavesLocked();
    const int count = PageViewStaveCount();
    SetDrawColour(kLineBackground);
    for (int i = 0; i < count; i++) {
        const PageStaveRecord& s = PageViewLayout.staves[i];
        // Only neighbours in the table are compared, so the staves of a system must stand next to
        // each other to be joined.
        if (i > 0 && s.system == PageViewLayout.staves[i - 1].system) {
            SetDrawColour(locked ? kLockedStaveColour : kSystemLineColour);
            DrawSystemLines(dc, PageViewLayout.staves[i - 1], s, m, pageView ? kSystemLinePen : 1);
        }
        SetDrawColour(kLineBackground);
        SetDrawColour(locked ? kLockedStaveColour : i == SelectedStave ? kSelectedStaveColour : kStaveColour);
        int pen = !pageView ? 1 : PageViewLayout.profiles[i].profileIrregular ? 1 : kStavePen;
        DrawStaveLines(s, i, x0, y0, sx, sy, pen);
        if (pageView) DrawLabels(dc, s, i, m);
    }
    // Done after the loop so that no later stave paints over the handles, and left out during a
    // drag.
    if (pageView && StaveDragMode < 0 && SelectedStave >= 0 && SelectedStave < count)
        DrawHandles(dc, PageViewLayout.staves[SelectedStave], SelectedStave, m);
}

void DrawStaveMarkingsOverlay(int viewX, int viewY, const PageZoom& zoom) {
    StaveMarkingScale scale{zoom.xNumerator, zoom.yNumerator, zoom.xDenominator, zoom.yDenominator};
    DrawStaveMarkings(viewX, viewY, &scale);
}

bool GetStaveScreenBounds(int i, RECT* bounds) {
    if (i < 0 || i >= PageViewStaveCount()) return false;
    const PageStaveRecord& s = PageViewLayout.staves[i];
    const double z = PageViewScale();
    const int height = s.bottom - s.top;
    auto at = [z](double v) { return int(v * z); };
    RECT r;
    r.left = at(s.left) - kBoundsMargin;
    r.right = at(s.right) + kBoundsMargin;
    r.top = at(std::min({s.top, s.curveRightY, s.curveMidY})) - kBoundsMargin;
    r.bottom = at(std::max({int(s.bottom), s.curveRightY + height, s.curveMidY + height})) + kBoundsMargin;
    MeasuringDc measuring;
    LabelFonts fonts(measuring.dc);
    if (measuring.dc && fonts.Ready()) {
        SIZE warning = TextSize(measuring.dc, fonts.plain, ResourceString(IDS_STAVE_NEEDS_ADJUSTMENT));
        SIZE type = TextSize(measuring.dc, fonts.plain, TypeText(s.lineCount));
        // The warning is right-aligned, so on a short stave it can stick out on the left: at zoom
        // 0.5 with left 200, right 1000 and a text 450 wide, the edge moves from 80 to 500 - 450 -
        // 28 = 22.
        r.left = std::min(r.left, LONG(at(s.right) - warning.cx - kLabelRoom));
        // The type text runs rightwards after the count; the 28 pixels hold the label gap of 8 and
        // leave 20 for the count's digits.
        r.right = std::max(r.right, LONG(at(s.left) + kLabelRoom + type.cx));
        r.bottom += warning.cy + kLabelGap;
    }
    OffsetRect(&r, 0, kPageViewHeader);
    *bounds = r;
    return true;
}

bool GetGapScreenBounds(int i, RECT* bounds) {
    if (i < 0 || i + 1 >= PageViewStaveCount()) return false;
    const PageStaveRecord &a = PageViewLayout.staves[i], &b = PageViewLayout.staves[i + 1];
    const double z = PageViewScale();
    // With a.bottom 300, b.top 400 and zoom 0.5 the gap runs from 176 to 226. The two are sorted
    // below because overlapping staves would otherwise turn the rectangle upside down.
    int y1 = int(a.bottom * z) + kPageViewHeader, y2 = int(b.top * z) + kPageViewHeader;
    *bounds = {LONG(std::min(a.left, b.left) * z) - kBoundsMargin, std::min(y1, y2),
               LONG(std::max(a.right, b.right) * z) + kBoundsMargin, std::max(y1, y2)};
    return true;
}

// The area comes from the present record, so a caller that moves a stave needs one call before the
// change and one after it to repaint both places.
void InvalidateStave(int i) {
    RECT r;
    if (GetStaveScreenBounds(i, &r)) InvalidatePageRect(r);
}

void InvalidateGap(int i) {
    RECT r;
    if (GetGapScreenBounds(i, &r)) InvalidatePageRect(r);
}
