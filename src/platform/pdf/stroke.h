// stroke.h: paths as the content stream builds them, flattened to straight
// pieces, and strokes turned into outlines to fill.
#pragma once

#include <vector>

#include "platform/pdf/geometry.h"

namespace pdf {

// One subpath, curves already flattened. A subpath that had a drawing
// operator but no length (a moveto then a lineto to the same point) still
// strokes as a dot with round or square caps.
struct SubPath {
    std::vector<Point> points;
    bool closed = false;
    bool drawn = false;  // a segment was added after its moveto
};

// A path in user space, built by m, l, c, v, y, h and re. Curves are cut into
// straight pieces no further than tolerance from the curve.
class PathBuilder {
public:
    void MoveTo(Point p);
    void LineTo(Point p);
    void CurveTo(Point c1, Point c2, Point p, double tolerance);
    void Close();
    void Rectangle(double x, double y, double w, double h);
    void Clear();
    bool Empty() const { return subpaths_.empty(); }
    bool HasCurrentPoint() const { return hasCurrent_; }
    Point CurrentPoint() const { return current_; }
    const std::vector<SubPath>& Subpaths() const { return subpaths_; }
    size_t SegmentCount() const { return segments_; }

private:
    SubPath& Open();
    std::vector<SubPath> subpaths_;
    Point current_, start_;
    bool hasCurrent_ = false;
    bool startNew_ = true;  // the next segment begins a subpath at current_
    size_t segments_ = 0;
};

enum class LineCap { kButt = 0, kRound = 1, kSquare = 2 };
enum class LineJoin { kMiter = 0, kRound = 1, kBevel = 2 };

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::kButt;
    LineJoin join = LineJoin::kMiter;
    double miterLimit = 10;
    std::vector<double> dash;  // on and off lengths; empty: solid
    double dashPhase = 0;
};

// The path cut into its dashes' pieces (open subpaths); the path itself when
// the pattern is empty, all zero or has a negative length. Spends segments.
std::vector<SubPath> DashPath(const std::vector<SubPath>& path, const StrokeStyle& style, PageBudget* budget);

// The stroke of path (already dashed) as closed polygons in path's own space,
// each wound the same way, so that their nonzero fill is the stroke. Round
// parts are cut into pieces no further than tolerance from the circle.
// Spends segments.
std::vector<std::vector<Point>> StrokeOutline(const std::vector<SubPath>& path, const StrokeStyle& style,
                                              double tolerance, PageBudget* budget);

}  // namespace pdf
