// pagelevel.h: skew measurement and levelling of a black-and-white page, the
// test for a page lying on its side, and the quarter and half turns.
//
// Angles are degrees; a positive angle means the page's lines fall towards the
// right (y grows with x). The rotation uses the same sense, so a measured angle
// is passed on unchanged. The passes write into planes the caller allocated:
// RotatedPageSize and the turns' swapped sizes tell how large.
#pragma once

#include <cstdint>
#include <vector>

#include "reading/pipeline/pageplanes.h"

// Angles from -182.4 to 182.35 degrees in steps of 0.05; -1 = not scored yet.
const int kAngleCacheEntries = 7296;
const int kAngleCacheCentre = 3648;
using AngleScoreCache = std::vector<double>;

// The page's skew in degrees, searched around 0 or, for a page on its side,
// around 90; 0 when the cache cannot be allocated (the caller shows 10024 then,
// told by *noMemory).
double MeasurePageAngle(const BitPlane& page, int levels, int resolutionDpi, bool* noMemory = nullptr);
// The angle a two-level page is levelled by: its measured skew, or 0 when
// that is too small to be worth a rotation.
double LevellingAngle(const BitPlane& page, int resolutionDpi, bool* noMemory = nullptr);
// One stage of the search: angles centre - range .. centre + range by step;
// the first of equal scores wins.
double SearchBestAngle(double centre, double range, double step, AngleScoreCache& cache, const BitPlane& page,
                       int levels, int resolutionDpi);

// Size of the page rotated by angleDegrees.
void RotatedPageSize(int32_t width, int32_t height, double angleDegrees, int32_t* newWidth,
                     int32_t* newHeight);
// Rotates source into destination (of RotatedPageSize, white on entry).
void RotatePageBits(const BitPlane& source, const BitPlane& destination, double angleDegrees);
// The same rotation of a grey page, each pixel interpolated between its four
// source neighbours; what falls outside the source is paper (255).
void RotateGreyPixels(const GreyPlane& source, const GreyPlane& destination, double angleDegrees);

// True when the music runs down the page rather than across it.
bool IsPageOnSide(const BitPlane& page, int levels, int resolutionDpi);
// The two sums that test weighs, inside the box left..right, top..bottom
// (exclusive ends): the lengths of the runs of at least minRun along every
// 4th row and down every 4th column, a pixel inked where it or a neighbour
// across the run is. `levels` 2 reads bits, any other count a byte a pixel
// (0 is ink).
void OnSideRunTotals(const BitPlane& page, int levels, int32_t left, int32_t top, int32_t right,
                     int32_t bottom, int32_t minRun, int64_t* alongRows, int64_t* downColumns);

// True only when the page's staves show it upside down. Staves begin behind
// their clef with the brackets, braces and instrument names to their left and
// end at a bar line with nothing beyond it; a page whose staves have that ink
// clearly at their right ends is upside down. A page without staves, or
// without a clear sign either way, is taken as upright.
bool IsPageUpsideDown(const BitPlane& page, int resolutionDpi);

enum TurnDirection { kTurnAnticlockwise = 0, kTurnClockwise = 1 };
// destination is height x width of source (white on entry).
void TurnBitsOnSide(const BitPlane& source, const BitPlane& destination, TurnDirection direction);
// The grey copy likewise; destination's width may exceed source's height (the
// rows padded to 4 bytes), and its extra columns stay as they were (white).
void TurnGreyOnSide(const GreyPlane& source, const GreyPlane& destination, TurnDirection direction);
// Half turn in place; pixel (x, y) goes to (W - 1 - x, H - 1 - y). grey may be null.
void TurnPageUpsideDownInPlace(const BitPlane& page, const GreyPlane* grey);
