// strokegeometry.h: measuring, simplifying, cutting, classing and hit-testing
// strokes. All coordinates are ink units; tolerances are multiples of the
// current part's staff space, which the caller passes in `StrokeMeasures`
// together with the other settings of the area the answer depends on.
//
// These work on records the caller holds; while a stroke is in a bar the
// caller holds InkStoreMutex. Pen-lift points (x == kPenLiftX) are skipped by
// the bounds, the extremes, the simplification and OffsetStroke; the other
// operations take the point list as it is.
#pragma once

#include <cstdint>
#include <vector>

#include "handwriting/geometry/inkrecords.h"

// Right and bottom are the inclusive extremes of the points.
struct InkBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A segment from its left end to its right end (StrokeExtremes).
struct InkSegment {
    InkPoint a, b;
};

// What the geometry needs of the handwriting area around the stroke.
struct StrokeMeasures {
    double staffSpace = kInkStaffSpace;  // of the current part
    int32_t referenceLength = 300;       // of the current part's staff geometry
    float scale = 1.0f;                  // pixels per ink unit
    int32_t penWidthSetting = kDefaultPenWidth;
    bool barRangeSelected = false;  // a lasso then selects bars, not ink
};

// The box of the points moved by (dx, dy), widened by penWidth / 2 + 3 on
// every side when penWidth > 0; 0, 0, 0, 0 for no points. The first point
// always counts; later pen-lift points do not.
InkBox GetStrokeBounds(const InkPoint* points, uint32_t count, int32_t dx, int32_t dy, int32_t penWidth);
void StrokeExtremes(const InkStroke& stroke, InkPoint* leftmost, InkPoint* rightmost);
// Bounds at (dx, dy), with the stroke's pen width when asked; with
// widenBarline a barline is at least a staff space wide on screen.
InkBox GetStrokeHitBox(const InkStroke& stroke, bool usePenWidth, bool widenBarline, int32_t dx, int32_t dy,
                       const StrokeMeasures& measures);

// Squared distance from P to the segment AB; with boxCheck, 9999999 for a point
// outside the segment's box.
double SegmentDistanceSq(bool boxCheck, double px, double py, double ax, double ay, double bx, double by);
// Winding-number test against the closed polygon through the points; vertices
// within 2 units of the last used one are skipped.
bool PointInStroke(const InkPoint* points, uint32_t count, int32_t x, int32_t y);
bool PointInRectWithMargin(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t margin);
bool PointInInscribedCircle(int32_t x, int32_t y, const InkBox& box);
// The gaps between two boxes in x and y, negative where they overlap.
void BoxGap(int32_t* dx, int32_t* dy, const InkBox& a, const InkBox& b);
// True when both segments run left to right, overlap in x, and the ends of the
// shorter lie within `tolerance` of the longer's line.
bool SegmentsWithinTolerance(int32_t tolerance, const InkSegment& first, const InkSegment& second);
// Least squares over points first..last: y = slope x + intercept, or
// x = slope y + intercept with xOnY. False (slope 0, intercept the mean) when
// the points do not fix a line.
bool FitStrokeLine(const InkStroke& stroke, uint32_t first, uint32_t last, double* slope, double* intercept,
                   bool xOnY);
bool IsStrokeMonotonic(const InkStroke& stroke);

// Drops points that lie within half a unit of the line through their
// neighbours; a stroke smaller than a fifth of a staff space each way becomes
// its first point (a dot).
void SimplifyStroke(InkStroke* stroke, const StrokeMeasures& measures);
// One mark per point: -1, or the turning angle (radians) of a corner where
// the stroke is to be cut.
std::vector<float> FindStrokeCutPoints(const InkStroke& stroke, const StrokeMeasures& measures);
// Sets the stroke's kind: 1 near-horizontal line, 2 near-vertical line, else 0.
void ClassifyStrokeAsLine(InkStroke* stroke);

// A small unlinked stroke at least 4 staff spaces from the bar's other ink.
bool IsIsolatedDot(const InkBar& bar, const InkStroke& stroke, const StrokeMeasures& measures);
// A clef stroke with no other symbol's ink starting left of it at its height.
bool IsLeadingClefStroke(const InkBar& bar, const InkStroke& stroke);

bool IsLassoLargeEnough(const InkPoint* points, uint32_t count, int32_t penWidth,
                        const StrokeMeasures& measures);
bool IsLassoStroke(const InkStroke& stroke, int32_t dx, int32_t dy, const StrokeMeasures& measures);

// How far from its ink a stroke still counts as hit (ink units, or pixels).
int32_t StrokeHitTolerance(const InkStroke& stroke, bool inPixels, const StrokeMeasures& measures);
bool HitTestStroke(const InkStroke& stroke, int32_t x, int32_t y, bool inside, bool inPixels, int32_t dx,
                   int32_t dy, const StrokeMeasures& measures);

// Moves the points, the item boxes and the payloads' copies of them, with the
// end and middle points that hairpin and slur payloads keep.
void OffsetStroke(InkStroke* stroke, int32_t dx, int32_t dy);
