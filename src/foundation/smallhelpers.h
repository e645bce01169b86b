// smallhelpers.h: self-contained measures that serve one caller each: line and
// arc ink measures for page reading (skew search, refitting staves the user
// moved), a row-span writer for the handwriting rasters, and the kerning pairs
// of the engraver's text fonts.
//
// 1-bit images are rows of bytes; inside a byte the pixel with the smallest x
// is bit 0 (bit x mod 8 of byte x / 8) and a set bit is black.
#pragma once

#include <cstdint>

// ---- Ink along lines -----------------------------------------------------------

const int kLinePixelFormat1Bit = 2;  // any other format is read as 8-bit bytes

// A page image as the line measures read it, with its size.
struct LineImage {
    const uint8_t* bits = nullptr;
    int bytesPerRow = 0;
    int width = 0, height = 0;
    int pixelFormat = kLinePixelFormat1Bit;
};

// The ink along the line of direction (cos, sin) at perpendicular offset
// `offset` from the origin, sampled every 16 units of its parameter outwards
// from `position` until each end leaves the image: 1-bit pixels count 1 when
// black, 8-bit pixels their byte. Returns the sum times 4. Sets *exited when the
// line left through the left or right side (exitSides) or through the top or
// bottom (!exitSides); it never clears it.
int LineInkSum(const LineImage& image, int position, bool exitSides, double cos, double sin, int offset,
               bool* exited);

// The sharpness of the projection profile across lines of direction (cos, sin):
// the sum of squared differences of the ink of neighbouring lines, taken every
// (resolution / 100, 1 to 4) offsets outwards from startOffset until a line
// leaves the image. The skew search keeps the angle with the largest value.
double LineProfileContrast(const LineImage& image, int resolutionDpi, int position, int startOffset,
                           bool exitSides, double cos, double sin);
// The offset step LineProfileContrast takes at a resolution.
int LineProfileStep(int resolutionDpi);

// ---- Polylines and arcs --------------------------------------------------------

struct SegmentPoint {
    int x, y;
    int unused;  // carried by the callers' point records, never read
};

// The mean direction of the polyline's segments in degrees (y grows downwards,
// so a segment rising on the page has a negative angle). False, with *angle 0,
// for fewer than 2 points.
bool MeanSegmentAngle(const SegmentPoint* points, int count, double* angle);

// A 1-bit image for ArcInkCoverage.
struct ArcImage {
    const uint8_t* bits = nullptr;
    int bytesPerRow = 0;
    int height = 0;
};

// How much of the arc from (x0, y0) through the apex (xm, ym) to (x1, y1) lies
// on ink, in percent: the arc is sampled every 64 columns, at image row
// baseRow + 1 + (y - y0); a sample is black when its byte has at least 4 set
// bits. 0 when no sample falls inside the image or x0 >= x1.
int ArcInkCoverage(const ArcImage& image, int baseRow, int16_t x0, int16_t x1, int16_t y0, int16_t xm,
                   int16_t ym, int16_t y1);

// ---- Row spans -----------------------------------------------------------------

// A 1-bit bitmap whose rows are the width in bytes rounded up to 4 bytes.
struct RowSpanBitmap {
    uint8_t* bits = nullptr;
    int width = 0, height = 0;
};
int RowSpanBitmapRowBytes(int width);

// Sets (set) or clears the pixels from x = from up to but not including x = to
// of one row. from below 0 counts as 0; to is limited to width - 1. Nothing for a
// row outside the bitmap, a negative to, from at or beyond the width, or from
// equal to the limited to.
void SetBitmapRowSpan(const RowSpanBitmap& bitmap, bool set, int row, int from, int to);

// ---- Kerning -------------------------------------------------------------------

const int kScriptTitleFont = -3;  // the font number of the script title font
inline const wchar_t kItalicTextFontFile[] = L"EBGaramond12-Italic.ttf";

// The horizontal adjustment in device units between two characters of a text
// run in font `font`, whose face (the font file of an outline text font, as the
// text styles report it; may be null) and size in device units the engraver
// supplies. 0 for every other pair and font.
double KerningAdjustment(int font, const wchar_t* fontFace, double size, wchar_t first, wchar_t second);
