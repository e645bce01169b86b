// stroke.cpp: path building, curve flattening, dashes and stroke outlines.
#include "platform/pdf/stroke.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Turns path operators into flattened subpaths, cuts those into dashes and covers a stroke with
// polygons to fill. PathBuilder gathers points and opens a subpath when the first segment after a
// moveto arrives. DashPath has to run before StrokeOutline, so that caps fall on each dash.
// StrokeOutline feeds a Pieces object one rectangle per segment plus shapes for joins and caps;
// these overlap freely, which works because Pieces winds them all alike. Both stages charge the
// PageBudget for points they produce.
const int kMaxCurvePieces = 512;        // one curve, however large
const int kMaxCirclePieces = 256;       // one round cap or join
const double kStraightCosine = 0.9999;  // joins flatter than this draw nothing

const double kPi = 3.14159265358979323846;

Point Minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point Plus(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point Times(Point a, double s) { return {a.x * s, a.y * s}; }
double Length(Point a) { return std::hypot(a.x, a.y); }
bool Same(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// Shoelace sum over the edges, the last one wrapping to the first point. The square (0,0), (1,0),
// (1,1), (0,1) gives (0 + 1 + 1 + 0) / 2 = 1.
double SignedArea(const std::vector<Point>& loop) {
    double sum = 0;
    for (size_t i = 0; i < loop.size(); i++) {
        const Point& a = loop[i];
        const Point& b = loop[(i + 1) % loop.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2;
}

// Collects stroke polygons, all wound counter-clockwise (positive area).
class Pieces {
public:
    // A chord spanning angle step has a sagitta of half x (1 - cos(step / 2)), solved here for
    // step. With half 10 and tolerance 0.1 the step is 2 x acos(0.99) = 0.283, so a circle takes
    // ceil(22.2) = 23 pieces. A half width within the tolerance ends up at the minimum of 8.
    Pieces(double halfWidth, double tolerance, PageBudget* budget) : half_(halfWidth), budget_(budget) {
        // Pieces of a circle: the chord's sagitta within the tolerance.
        double step = half_ > tolerance ? 2 * std::acos(std::max(-1.0, 1 - tolerance / half_)) : kPi / 2;
        circlePieces_ = std::clamp(int(std::ceil(2 * kPi / std::max(step, 1e-6))), 8, kMaxCirclePieces);
    }
    void Add(std::vector<Point> loop) {
        if (loop.size() < 3) return;
        // Overlapping loops of opposite winding would cancel to zero and leave a hole in a nonzero
        // fill.
        if (SignedArea(loop) < 0) std::reverse(loop.begin(), loop.end());
        budget_->SpendSegments(loop.size());
        out_.push_back(std::move(loop));
    }
    void Circle(Point c) {
        std::vector<Point> loop(static_cast<size_t>(circlePieces_));
        for (int i = 0; i < circlePieces_; i++) {
            double t = 2 * kPi * i / circlePieces_;
            loop[size_t(i)] = {c.x + half_ * std::cos(t), c.y + half_ * std::sin(t)};
        }
        Add(std::move(loop));
    }
    // The segment a-b (distinct points) as a rectangle of the pen's width.
    void Segment(Point a, Point b) {
        Point n = Normal(a, b);
        Add({Plus(a, n), Plus(b, n), Minus(b, n), Minus(a, n)});
    }
    // A cap at end, the line arriving there along unit direction d.
    void Cap(Point end, Point d, LineCap cap) {
        // A butt cap adds nothing, as Segment already ends flat at the point. A round cap is a
        // whole circle, half of it under the segment.
        if (cap == LineCap::kRound) {
            Circle(end);
        } else if (cap == LineCap::kSquare) {
            Point n = {-d.y * half_, d.x * half_};
            Point out = Times(d, half_);
            Add({Plus(end, n), Plus(Plus(end, n), out), Plus(Minus(end, n), out), Minus(end, n)});
        }
    }
    // The join at p between unit directions d0 (arriving) and d1 (leaving).
    void Join(Point p, Point d0, Point d1, LineJoin join, double miterLimit) {
        double dot = d0.x * d1.x + d0.y * d1.y;
        double cross = d0.x * d1.y - d0.y * d1.x;
        if (dot > kStraightCosine) return;
        if (join == LineJoin::kRound) {
            Circle(p);
            return;
        }
        // The outer side is to the right of a left turn, and the other way round.
        double side = cross > 0 ? -1 : 1;
        Point n0 = {-d0.y * half_ * side, d0.x * half_ * side};
        Point n1 = {-d1.y * half_ * side, d1.x * half_ * side};
        // For p (0,0), d0 (1,0), d1 (0,1) and half 1, cross is 1, so side is -1, a is (0,-1) and b
        // is (1,0). sinHalf is 0.707 and the ratio 1.41, so under a limit of 10 the tip lands at
        // (1,-1).
        Point a = Plus(p, n0), b = Plus(p, n1);
        // The miter's length over the line width is 1 / sin(phi / 2), phi the
        // angle between the segments.
        double sinHalf = std::sqrt(std::max(0.0, (1 + dot) / 2));
        // dot is the cosine of the turn, hence minus the cosine of phi, which is why sinHalf comes
        // from (1 + dot) / 2. A full reversal gives 0 and must not reach the division; it falls
        // through to the bevel.
        if (join == LineJoin::kMiter && sinHalf > 0 && 1 / sinHalf <= miterLimit) {
            Point bisector = Plus(n0, n1);
            double len = Length(bisector);
            if (len > 0) {
                Point tip = Plus(p, Times(bisector, half_ / sinHalf / len));
                Add({p, a, tip, b});
                return;
            }
        }
        Add({p, a, b});
    }
    std::vector<std::vector<Point>> Take() { return std::move(out_); }

private:
    Point Normal(Point a, Point b) const {
        Point d = Minus(b, a);
        double len = Length(d);
        return {-d.y / len * half_, d.x / len * half_};
    }
    double half_;
    int circlePieces_ = 8;
    PageBudget* budget_;
    std::vector<std::vector<Point>> out_;
};

// a and b must differ, or the division is by zero; StrokeOutline drops repeated points first.
Point Direction(Point a, Point b) {
    Point d = Minus(b, a);
    double len = Length(d);
    return {d.x / len, d.y / len};
}

}  // namespace

// Creates the subpath only when a segment needs it, so a moveto with nothing after it leaves none.
// Each subpath gets its start point here; DashPath and StrokeOutline rely on there being at least
// one point.
SubPath& PathBuilder::Open() {
    if (startNew_) {
        subpaths_.push_back({{current_}, false, false});
        start_ = current_;
        startNew_ = false;
    }
    return subpaths_.back();
}

void PathBuilder::MoveTo(Point p) {
    current_ = p;
    hasCurrent_ = true;
    startNew_ = true;
}

void PathBuilder::LineTo(Point p) {
    if (!hasCurrent_) return;  // no current point: the segment is lost, as readers do
    SubPath& s = Open();
    s.points.push_back(p);
    s.drawn = true;
    current_ = p;
    segments_++;
}

void PathBuilder::CurveTo(Point c1, Point c2, Point p, double tolerance) {
    if (!hasCurrent_) return;
    Point p0 = current_;
    // Wang's bound: n pieces keep within tolerance when
    // n^2 >= 3/4 x max |second differences| / tolerance.
    double dd = std::max(Length(Plus(Minus(p0, Times(c1, 2)), c2)), Length(Plus(Minus(c1, Times(c2, 2)), p)));
    double pieces = std::ceil(std::sqrt(0.75 * dd / std::max(tolerance, 1e-9)));
    // Evenly spaced controls on a straight line give dd = 0, hence the floor of 1. For p0 (0,0),
    // c1 (0,40), c2 (40,40), p (40,0) and tolerance 0.1, dd is 56.6 and n is ceil(20.6) = 21.
    int n = std::isfinite(pieces) ? int(std::clamp(pieces, 1.0, double(kMaxCurvePieces))) : 1;
    SubPath& s = Open();
    // Starts at 1 because p0 is already the subpath's last point; at i = n, t is exactly 1 and
    // gives p.
    for (int i = 1; i <= n; i++) {
        double t = double(i) / n, u = 1 - t;
        double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        s.points.push_back(
            {w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * p.x, w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * p.y});
    }
    s.drawn = true;
    current_ = p;
    segments_ += size_t(n);
}

void PathBuilder::Close() {
    // With a moveto pending there is nothing to close, so a second h in a row does nothing. The
    // start point is not repeated in points.
    if (!hasCurrent_ || subpaths_.empty() || startNew_) return;
    subpaths_.back().closed = true;
    subpaths_.back().drawn = true;
    current_ = start_;
    startNew_ = true;  // a segment after h starts a new subpath at the same point
}

void PathBuilder::Rectangle(double x, double y, double w, double h) {
    MoveTo({x, y});
    SubPath& s = Open();
    s.points.push_back({x + w, y});
    s.points.push_back({x + w, y + h});
    s.points.push_back({x, y + h});
    s.closed = true;
    s.drawn = true;
    segments_ += 4;
    current_ = {x, y};
    startNew_ = true;
}

void PathBuilder::Clear() {
    subpaths_.clear();
    hasCurrent_ = false;
    startNew_ = true;
    segments_ = 0;
}

std::vector<SubPath> DashPath(const std::vector<SubPath>& path, const StrokeStyle& style,
                              PageBudget* budget) {
    std::vector<double> dash = style.dash;
    double total = 0;
    for (double v : dash) {
        if (!(v >= 0) || !std::isfinite(v)) return path;
        total += v;
    }
    if (dash.empty() || !(total > 0) || !std::isfinite(total)) return path;
    if (dash.size() % 2) {  // an odd pattern repeats with on and off swapped
        size_t n = dash.size();
        // [2 1 3] becomes [2 1 3 2 1 3], so that an even index is a dash and an odd one a gap.
        for (size_t i = 0; i < n; i++) dash.push_back(dash[i]);
        total *= 2;
    }
    std::vector<SubPath> out;
    for (const SubPath& s : path) {
        std::vector<Point> pts = s.points;
        if (s.closed && pts.size() > 1 && !Same(pts.front(), pts.back())) pts.push_back(pts.front());
        // Every subpath starts the pattern afresh at the phase.
        double phase = std::fmod(style.dashPhase, total);
        if (phase < 0) phase += total;
        size_t index = 0;
        // With dash [3 2] and phase 4 the first dash is used up, leaving phase 1 in the gap: left
        // is 1 and the path starts off.
        while (phase >= dash[index]) {
            phase -= dash[index];
            index = (index + 1) % dash.size();
        }
        double left = dash[index] - phase;  // of the current dash or gap
        bool on = index % 2 == 0;
        SubPath stretch;
        if (on) stretch.points.push_back(pts.front());
        for (size_t i = 1; i < pts.size(); i++) {
            Point a = pts[i - 1], b = pts[i];
            double len = Length(Minus(b, a));
            double at = 0;
            // On a segment 10 long, dash [3 2] at phase 0 cuts at 3, 5 and 8, giving dashes 0 to 3
            // and 5 to 8. A segment of no length never enters, so len is not zero in the division.
            while (len - at > left) {
                at += left;
                Point p = Plus(a, Times(Minus(b, a), at / len));
                if (on) {
                    stretch.points.push_back(p);
                    stretch.drawn = true;
                    budget->SpendSegments(stretch.points.size());
                    out.push_back(std::move(stretch));
                    stretch = SubPath();
                } else {
                    stretch.points.assign(1, p);
                }
                on = !on;
                index = (index + 1) % dash.size();
                left = dash[index];
            }
            // The rest of the dash or gap carries over the corner; a dash in progress takes b as a
            // point and so keeps its join there.
            left -= len - at;
            if (on) stretch.points.push_back(b);
        }
        if (on && !stretch.points.empty()) {
            stretch.drawn = true;
            budget->SpendSegments(stretch.points.size());
            out.push_back(std::move(stretch));
        }
    }
    return out;
}

std::vector<std::vector<Point>> StrokeOutline(const std::vector<SubPath>& path, const StrokeStyle& style,
                                              double tolerance, PageBudget* budget) {
    Pieces pieces(std::max(0.0, style.width) / 2, tolerance, budget);
    if (!(style.width > 0) || !std::isfinite(style.width)) return {};
    for (const SubPath& s : path) {
        // Repeated points add no direction.
        std::vector<Point> pts;
        for (const Point& p : s.points)
            if (pts.empty() || !Same(pts.back(), p)) pts.push_back(p);
        bool closed = s.closed && pts.size() > 2;
        // A path drawn back to its start and then closed holds that point twice, which would make
        // the closing segment zero long.
        if (closed && Same(pts.front(), pts.back())) pts.pop_back();
        if (pts.size() == 1) {
            // A dot: a round cap draws a disc, a square cap a square along the axes.
            if (s.drawn && style.cap != LineCap::kButt) pieces.Cap(pts[0], {1, 0}, style.cap);
            // A square cap covers just the half ahead of its direction, so a second one facing
            // back completes the square.
            if (s.drawn && style.cap == LineCap::kSquare) pieces.Cap(pts[0], {-1, 0}, style.cap);
            continue;
        }
        size_t n = pts.size();
        size_t segments = closed ? n : n - 1;
        for (size_t i = 0; i < segments; i++) pieces.Segment(pts[i], pts[(i + 1) % n]);
        for (size_t i = 1; i < n - 1; i++)
            pieces.Join(pts[i], Direction(pts[i - 1], pts[i]), Direction(pts[i], pts[i + 1]), style.join,
                        style.miterLimit);
        // The loop above leaves out the two joins whose neighbours wrap round the end of the list.
        if (closed) {
            pieces.Join(pts[n - 1], Direction(pts[n - 2], pts[n - 1]), Direction(pts[n - 1], pts[0]),
                        style.join, style.miterLimit);
            pieces.Join(pts[0], Direction(pts[n - 1], pts[0]), Direction(pts[0], pts[1]), style.join,
                        style.miterLimit);
        } else {
            pieces.Cap(pts[n - 1], Direction(pts[n - 2], pts[n - 1]), style.cap);
            pieces.Cap(pts[0], Direction(pts[1], pts[0]), style.cap);
        }
    }
    return pieces.Take();
}

}  // namespace pdf
