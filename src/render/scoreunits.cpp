// scoreunits.cpp: the score-unit drawing layer (see scoreunits.h).
#include "render/scoreunits.h"

#include <windows.h>

#include <algorithm>

#include "render/musicglyph.h"
#include "render/primitives.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"

// Converts score coordinates and lengths to device units and passes them to the GDI primitives.
// The view globals and the zoom source are read afresh on every conversion, so a painter must set
// them before it draws and keep them steady until it is done. Where a minimum thickness applies,
// it is enforced in score units before the length is rounded. Relative lines continue from
// DrawCurrentPoint, so a move must come first.
ScorePoint ViewOrigin = {};
DevicePoint ViewPixelOffset = {};
ScoreBounds ViewScoreBounds = {};
uint8_t PrintingMode = 0;
uint8_t LayoutOnlyMode = 0;
int32_t CurrentDrawStaff = 0;
uint8_t CueSizeFlag = 0;
RecordedPairs RecordedPairList = {};

namespace {

const double kScreenDrawScale = 2;  // half-pixel precision on screen
const double kPrintDrawScale = 16;
const double kStartingScoreZoom = 1.33;
// Slightly over one pixel, so that a minimum length never rounds below it.
const double kMinimumPixels = 1.01;
const double kOnePixel = 1.000000000000001;

const int kBlackIndex = 7, kGreyIndex = 3;
const int kSelectionIndex = 56, kSecondVoiceIndex = 57;

// Beams are drawn a little closer and thicker on paper.
const double kScreenBeamSpacing = 4.0, kPrintBeamSpacing = 3.53;
const double kScreenBeamThickness = 2.0, kPrintBeamThickness = 2.38;

// The repeat dots sit in the second and third staff spaces, 1.1 units right of x.
const double kRepeatDotInset = 1.1, kRepeatDotsAdvance = 6.1;
const double kBarLineGap = 3;

double StartingZoom() { return kStartingScoreZoom; }
bool ShadeOff() { return false; }

// These pointers are never null, because the setters put the default back when given null; the
// readers therefore call them unchecked.
double (*gZoomSource)() = StartingZoom;
bool (*gShadeSource)() = ShadeOff;

bool SmallStaff() {
    // The range check guards the array index; a staff number outside it counts as full size.
    return CurrentDrawStaff >= 0 && CurrentDrawStaff < kScoreSlotCount &&
           StaveAttributes.smallStave[CurrentDrawStaff];
}

}  // namespace

void SetDrawingZoomSource(double (*source)()) { gZoomSource = source ? source : StartingZoom; }
double DrawingZoom() { return gZoomSource(); }
double (*GetDrawingZoomSource())() { return gZoomSource; }
void SetShadeUnhighlightedSource(bool (*source)()) { gShadeSource = source ? source : ShadeOff; }
bool ShadeUnhighlightedMusic() { return gShadeSource(); }

namespace {
bool (*gAttachmentSource)() = ShadeOff;
}  // namespace

void SetShowAttachmentSource(bool (*source)()) { gAttachmentSource = source ? source : ShadeOff; }
bool ShowAttachment() { return gAttachmentSource(); }

double MaxDrawScale() {
    if (!PrintingMode) return kScreenDrawScale;
    if (IsUnicodeOS()) return kPrintDrawScale;
    int32_t larger = std::max(ScorePageWidth254, ScorePageHeight254);
    // Without a page size there is nothing to fit, and the division below would fail on 0.
    if (larger <= 0) return kPrintDrawScale;
    // A larger side of 2970 gives 16383 / 2970, about 5.5, so the far edge stays within range;
    // sides up to 1023 keep the full 16.
    return std::min(kPrintDrawScale, kAnsiCoordinateLimit / double(larger));
}

// The cast cuts towards zero, so the half is added away from zero: 2.5 becomes 3 and -2.5 becomes
// -3. v must fit in 32 bits.
int32_t RoundAway(double v) { return v >= 0 ? int32_t(v + 0.5) : int32_t(v - 0.5); }

int32_t ScoreToDeviceX(double x) {
    // The pixel offset is scaled but not zoomed: with zoom 1.33, scale 2, no origin and an offset
    // of 10, x = 100 gives 2 * (133 - 10) = 246.
    return RoundAway(MaxDrawScale() * (DrawingZoom() * (x + ViewOrigin.x) - ViewPixelOffset.x));
}

int32_t ScoreToDeviceY(double y) {
    return RoundAway(MaxDrawScale() * (DrawingZoom() * (y + ViewOrigin.y) + ViewPixelOffset.y));
}

// Lengths are rounded apart from positions, so a start plus its length can miss the converted end
// by one: at zoom 1.33 on screen 0.5 becomes 1 and 1 + 1 = 2, but 1.0 becomes 3.
int32_t ScoreToDeviceLength(double length) { return RoundAway(MaxDrawScale() * DrawingZoom() * length); }

void EnsureMinimumPixelSize(double* length) {
    if (PrintingMode) return;
    double zoom = DrawingZoom();
    // Zero counts as positive, so an empty length becomes one pixel too, and a negative one keeps
    // its sign. At zoom 0.5 a length of 1 becomes 1.01 / 0.5 = 2.02.
    if (*length >= 0 && *length * zoom < 1)
        *length = kMinimumPixels / zoom;
    else if (*length < 0 && *length * zoom > -1)
        *length = -kMinimumPixels / zoom;
}

// On screen the sub-pixel scale is left out, because one pixel there spans two device units: at
// zoom 2 the result is 0.5.
double OnePixelInScoreUnits() { return kOnePixel / (DrawingZoom() * (PrintingMode ? MaxDrawScale() : 1)); }

void FillScoreRect(double x, double y, double w, double h) {
    if (LayoutOnlyMode) return;
    EnsureMinimumPixelSize(&w);
    EnsureMinimumPixelSize(&h);
    FillRectangleClipped(ScoreToDeviceX(x), ScoreToDeviceY(y), ScoreToDeviceLength(w), ScoreToDeviceLength(h),
                         nullptr);
}

void FrameScoreRect(double x, double y, double w, double h) {
    if (LayoutOnlyMode) return;
    // Width 0 asks for the one-pixel pen, and the sides are not widened as in FillScoreRect.
    DrawRectangleOutline(ScoreToDeviceX(x), ScoreToDeviceY(y), ScoreToDeviceLength(w), ScoreToDeviceLength(h),
                         0, nullptr);
}

void MoveToScorePoint(double x, double y) {
    if (LayoutOnlyMode) return;
    MoveToPoint(ScoreToDeviceX(x), ScoreToDeviceY(y), nullptr);
}

void LineToScorePoint(double x, double y, double width) {
    if (LayoutOnlyMode) return;
    EnsureMinimumPixelSize(&width);
    LineToPoint(ScoreToDeviceX(x), ScoreToDeviceY(y), ScoreToDeviceLength(width), kCapFlat, nullptr);
}

void LineByScoreOffset(double dx, double dy, double width) {
    if (LayoutOnlyMode) return;
    EnsureMinimumPixelSize(&width);
    LineByOffset(ScoreToDeviceLength(dx), ScoreToDeviceLength(dy), ScoreToDeviceLength(width));
}

void DottedLineByScoreOffset(double dx, double dy, double width) {
    if (LayoutOnlyMode) return;
    EnsureMinimumPixelSize(&width);
    // DrawCurrentPoint holds y already negated, so an upward dy is subtracted: from -100 a length
    // of 20 leads to -120.
    POINT next = {DrawCurrentPoint.x + ScoreToDeviceLength(dx), DrawCurrentPoint.y - ScoreToDeviceLength(dy)};
    HPEN pen = CreatePen(PS_DOT, ScoreToDeviceLength(width), CurrentDrawColour);
    HGDIOBJ previous = SelectObject(CurrentDrawDC, pen);
    // LineTo starts at the device context's own position, which must therefore agree with
    // DrawCurrentPoint.
    LineTo(CurrentDrawDC, next.x, next.y);
    // The old pen goes back first, since GDI does not delete a pen that is still selected.
    if (previous) SelectObject(CurrentDrawDC, previous);
    if (pen) DeleteObject(pen);
    // Keeps the end point for the next relative line.
    DrawCurrentPoint = next;
}

void FillScoreEllipse(double cx, double cy, double r) {
    if (LayoutOnlyMode) return;
    EnsureMinimumPixelSize(&r);
    FillEllipse(ScoreToDeviceX(cx), ScoreToDeviceY(cy), ScoreToDeviceLength(r), 0, nullptr);
}

void DrawScoreEllipse(double cx, double cy, double r, double width) {
    if (LayoutOnlyMode) return;
    EnsureMinimumPixelSize(&width);
    DrawEllipseOutline(ScoreToDeviceX(cx), ScoreToDeviceY(cy), ScoreToDeviceLength(r),
                       ScoreToDeviceLength(width), nullptr);
}

void FillScoreBand(double x0, double y0, double xm, double ym, double x1, double y1, double thickness) {
    if (LayoutOnlyMode) return;
    EnsureMinimumPixelSize(&thickness);
    FillCurvedBand(ScoreToDeviceX(x0), ScoreToDeviceY(y0), ScoreToDeviceX(xm), ScoreToDeviceY(ym),
                   ScoreToDeviceX(x1), ScoreToDeviceY(y1), ScoreToDeviceLength(thickness));
}

void ScoreTextOut(const wchar_t* text, int count, double x, double yDown) {
    if (LayoutOnlyMode || !text || count < 0) return;
    // TextOutW takes GDI's downward y as it is, unlike the primitives, which negate it themselves;
    // hence the second sign change after the conversion.
    TextOutW(CurrentDrawDC, ScoreToDeviceX(x), -ScoreToDeviceY(-yDown), text, count);
}

void DrawGlyphIfVisible(const char* name, int codeOffset, int sizeVariant, double x, double y) {
    if (LayoutOnlyMode) return;
    int xi = int(x), yi = int(y);
    const ScoreBounds& b = ViewScoreBounds;
    // Truncated values are compared strictly: with left at 10, an x of 10.9 becomes 10 and is not
    // drawn. The glyph itself still gets the untruncated point.
    bool visible = b.left < xi && xi < b.right && b.bottom < yi && yi < b.top;
    if (visible || PrintingMode) DrawMusicGlyph(name, codeOffset, sizeVariant, x, y);
}

int OutputColourIndex(int index) {
    if (PrintingMode && (index == kSelectionIndex || index == kSecondVoiceIndex)) return kBlackIndex;
    return index;
}

void SetOutputDrawColour(int index) { SetDrawColour(OutputColourIndex(index)); }

double SmallStaffScale(double length) { return SmallStaff() ? (length + length) / 3 : length; }
// The integer form cuts the fraction off: 10 becomes 6 here but 6.67 in SmallStaffScale.
int SmallStaffScaleInt(int length) { return SmallStaff() ? 2 * length / 3 : length; }

double BeamSpacing() { return PrintingMode ? kPrintBeamSpacing : kScreenBeamSpacing; }
double BeamThickness() { return PrintingMode ? kPrintBeamThickness : kScreenBeamThickness; }

void RecordPair(double a, double b) {
    int32_t& count = RecordedPairList.count;
    // Clamping first keeps the index inside the arrays whatever count held before.
    count = std::clamp(count, 0, kRecordedPairCapacity - 1);
    RecordedPairList.a[count] = a;
    RecordedPairList.b[count] = b;
    if (count < kRecordedPairCapacity - 1) count++;
}

double DrawRepeatDots(double x, double top, double space) {
    double p = OnePixelInScoreUnits();
    DrawGlyphIfVisible("dot", 0, -1, x + kRepeatDotInset, 3 * space - top + p);
    DrawGlyphIfVisible("dot", 0, -1, x + kRepeatDotInset, 5 * space - top + p);
    return x + kRepeatDotsAdvance;
}

double DrawBarLineStroke(int colourIndex, bool keepBlack, double x, double y1, double h1, double y2,
                         double h2, double width) {
    if (LayoutOnlyMode) return 0;
    // Widening here as well as in FillScoreRect lets the returned x count the width really drawn:
    // on screen at zoom 1 a width of 0.5 becomes 1.01 and the result is x + 4.01.
    EnsureMinimumPixelSize(&width);
    // Only a nonzero h1 changes the colour; with 0 the stroke uses the colour already in force.
    if (h1 != 0) {
        SetDrawColour(gShadeSource() && !keepBlack ? kGreyIndex : kBlackIndex);
        FillScoreRect(x, -y1, width, -h1);
        SetDrawColour(OutputColourIndex(colourIndex));
    }
    FillScoreRect(x, -y2, width, -h2);
    return x + kBarLineGap + width;
}
