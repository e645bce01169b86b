// scoreunits.h: drawing in score units. The engraver and the score view work
// in page coordinates with y growing upwards; this layer adds the view
// origin, applies the zoom of the view being drawn and the sub-pixel scale
// MaxDrawScale, and hands device values to the primitives (always GDI on
// CurrentDrawDC, in CurrentDrawColour).
//
//   device x = R(S (Z (x + ViewOrigin.x) - ViewPixelOffset.x))
//   device y = R(S (Z (y + ViewOrigin.y) + ViewPixelOffset.y))
//   device length = R(S Z length)
// with R rounding half away from zero. Device y still points up.
//
// While LayoutOnlyMode is set every operation draws nothing; the engraver
// still computes positions and records hit boxes. UI thread.
#pragma once

#include <cstdint>

struct ScorePoint {
    double x, y;
};
struct DevicePoint {
    int32_t x, y;
};
struct ScoreBounds {
    double left, right, bottom, top;
};

extern ScorePoint ViewOrigin;        // score units, added before zooming
extern DevicePoint ViewPixelOffset;  // device units: x subtracted, y added after zooming
extern ScoreBounds ViewScoreBounds;  // the visible part of the view, score units
extern uint8_t PrintingMode;         // 1 while pages go to the printer
extern uint8_t LayoutOnlyMode;       // 1 while the score view is laid out without drawing
extern int32_t CurrentDrawStaff;     // the staff the engraver draws now
extern uint8_t CueSizeFlag;          // 1 while the engraver draws a cue-size object

// Points of the current part that the engraver records; emptied at each page.
const int kRecordedPairCapacity = 200;
struct RecordedPairs {
    double a[kRecordedPairCapacity];
    double b[kRecordedPairCapacity];
    int32_t count;
};
extern RecordedPairs RecordedPairList;

// The zoom of the view being drawn. The views install the reader of their
// zoom state; until then the score view's starting zoom, 1.33.
void SetDrawingZoomSource(double (*source)());
// The reader installed now, so that a painter that draws at a zoom of its own
// can put it back.
double (*GetDrawingZoomSource())();
double DrawingZoom();

// Device logical units per score unit at zoom 1: 2 on screen, 16 when
// printing; printing through the ANSI calls keeps the page within
// +-16383 (min(16, 16383 / the larger page side)).
double MaxDrawScale();

// Round half away from zero.
int32_t RoundAway(double v);
int32_t ScoreToDeviceX(double x);
int32_t ScoreToDeviceY(double y);
int32_t ScoreToDeviceLength(double length);

// On screen a drawn length is never thinner than one pixel; printing leaves it.
void EnsureMinimumPixelSize(double* length);
// One screen pixel, or one printer logical unit, in score units.
double OnePixelInScoreUnits();

void FillScoreRect(double x, double y, double w, double h);
void FrameScoreRect(double x, double y, double w, double h);
void MoveToScorePoint(double x, double y);
void LineToScorePoint(double x, double y, double width);
void LineByScoreOffset(double dx, double dy, double width);
void DottedLineByScoreOffset(double dx, double dy, double width);
void FillScoreEllipse(double cx, double cy, double r);
void DrawScoreEllipse(double cx, double cy, double r, double width);
void FillScoreBand(double x0, double y0, double xm, double ym, double x1, double y1, double thickness);

// count characters of text with TextOutW on CurrentDrawDC at the score point
// (x, -yDown): yDown is measured down the page, so callers pass -y. The text
// alignment of CurrentDrawDC places the text's origin there. Nothing in
// LayoutOnlyMode or for a negative count.
void ScoreTextOut(const wchar_t* text, int count, double x, double yDown);

// DrawMusicGlyph when the truncated point lies strictly inside
// ViewScoreBounds, or always while printing; nothing in LayoutOnlyMode.
void DrawGlyphIfVisible(const char* name, int codeOffset, int sizeVariant, double x, double y);

// The highlight colours 56 and 57 print black (7).
int OutputColourIndex(int index);
void SetOutputDrawColour(int index);

// Two thirds on a small staff (CurrentDrawStaff), else unchanged.
double SmallStaffScale(double length);
int SmallStaffScaleInt(int length);

double BeamSpacing();
double BeamThickness();

// Stores a pair at the current count; after 200 pairs later ones overwrite the last.
void RecordPair(double a, double b);

// Two repeat dots right of x on a staff whose top line is at `top`; returns x + 6.1.
double DrawRepeatDots(double x, double top, double space);

// A bar line stroke of two parts; the first (h1 not 0) in grey or black, the
// second in the output colour of `colourIndex`. Returns x + 3 + width, or 0 in
// LayoutOnlyMode.
double DrawBarLineStroke(int colourIndex, bool keepBlack, double x, double y1, double h1, double y2,
                         double h2, double width);

// Whether "Shade unhighlighted music" is on; the shell installs the reader
// of its setting. Off until then.
void SetShadeUnhighlightedSource(bool (*source)());
bool ShadeUnhighlightedMusic();

// Whether "Show attachment" is on (selected line signs, hairpins and tuplets
// show a dotted line to what they belong to); the shell installs the reader
// of its setting. Off until then.
void SetShowAttachmentSource(bool (*source)());
bool ShowAttachment();
