// strokegeometry.cpp: the geometric operations on strokes.
#include "handwriting/geometry/strokegeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace {

// Measures, simplifies, cuts, classifies and hit-tests strokes, and moves them together with their
// attached items. Most decisions rest on the box from GetStrokeBounds, and SegmentDistanceSq
// serves both simplification and hit testing. Pen lifts sit in the same point array as the ink,
// marked by their x, so loops that measure or move points have to step over them. SimplifyStroke
// removes points in place, so cut marks, which are indexed by point, have to be computed after it.
// Sizes are compared with staff spaces or the reference length passed in StrokeMeasures.
const double kFarAway = 9999999.0;            // SegmentDistanceSq outside the segment's box
const float kPinnedSignificance = 999999.0f;  // points beside a pen lift are never dropped
const float kLeastSignificance = 0.25f;       // squared units: half a unit off the chord
const double kDotFraction = 0.2;              // of a staff space: smaller strokes are dots
const double kCornerTurn = std::numbers::pi / 3;
const double kCornerSpacing = 75.0;   // ink units between two cuts
const int32_t kLeastEndStretch = 50;  // ink units
// Pieces either side of a cut whose boxes share this much of the smaller one
// lie over each other.
const double kOverlappingPieces = 0.5;
// Pieces either side of a cut close a loop where the first one's start and
// the second one's end lie this close, of the smaller side of their box.
const double kClosingGap = 0.25;
const double kLongFlatSpaces = 6.0;      // never cut a stroke wider than this and flat
const int32_t kLongFlatRatio = 4;        // width / height
const double kLineWindow = 0.85;         // of the points, the windows a line is looked for in
const int32_t kLeastLineLength = 9;      // ink units
const double kLineSlack = 32.0;          // a window's length over this: how far points may stray
const double kWidestLineTurn = 26.0;     // degrees off the axis, for a line a staff space long
const double kNarrowestLineTurn = 13.0;  // at three staff spaces and longer
const double kDotSpaces = 0.5;           // largest isolated dot
const double kDotClearanceSpaces = 4.0;  // from other ink
const int32_t kClefItemType = kClefItem;
const int32_t kHeadItemType = 2;
const uint16_t kLineExcludedFlags = 0x62;  // eraser, red ink and template ink

bool IsPenLift(const InkPoint& p) { return p.x == kPenLiftX; }

// Saturates: points read from a file may lie anywhere in 32 bits.
int32_t Round(double v) {
    v += 0.5;
    // The negated comparison also catches NaN, which would be undefined to convert to an integer.
    if (!(v > double(INT32_MIN))) return INT32_MIN;
    return v >= double(INT32_MAX) ? INT32_MAX : int32_t(v);
}

int32_t ReadWord(const void* payload, int32_t at) {
    // Copied byte by byte because a payload is untyped memory; a cast to int32_t* would assume its
    // type and alignment.
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(payload) + at, 4);
    return v;
}

void WriteWord(void* payload, int32_t at, int32_t v) {
    std::memcpy(static_cast<uint8_t*>(payload) + at, &v, 4);
}

bool IsBarlineOfWideStyle(const InkStroke& stroke) {
    if (!stroke.link || stroke.link->kind != kBarlineLink) return false;
    // A link without a payload counts as wide too, so the style is read only when there is a
    // record to read.
    return !stroke.link->payload || ReadWord(stroke.link->payload, kBarlineStyleAt) != 3;
}

InkBox PlainBounds(const InkStroke& stroke) {
    return GetStrokeBounds(stroke.points, stroke.pointCount, 0, 0, 0);
}

// The turn from direction a to direction b, folded into [0, pi].
double Turn(double a, double b) {
    // Both angles come from atan2, so they differ by at most a full turn and one fold is enough:
    // 170 and -170 degrees differ by 340, which folds to 20.
    double o = std::fabs(a - b);
    if (o > std::numbers::pi) o = 2 * std::numbers::pi - o;
    return o;
}

double SegmentLength(const InkStroke& stroke, uint32_t i) {
    // Converting before subtracting keeps the difference of two far-apart points from overflowing
    // 32 bits.
    const double dx = double(stroke.points[i + 1].x) - stroke.points[i].x;
    const double dy = double(stroke.points[i + 1].y) - stroke.points[i].y;
    return std::sqrt(dx * dx + dy * dy);
}

// Largest of width and height of points first..last.
int32_t StretchExtent(const InkStroke& stroke, uint32_t first, uint32_t last) {
    const InkBox box = GetStrokeBounds(stroke.points + first, last - first + 1, 0, 0, 0);
    return std::max(box.right - box.left, box.bottom - box.top);
}

// Needs a neighbour on both sides, so i must be neither the first nor the last point. With the box
// check on, a point outside the box of its neighbours scores kFarAway: the tip of a reversal is
// kept even when it lies close to the line through them.
float Significance(const InkStroke& stroke, uint32_t i) {
    const InkPoint& p = stroke.points[i];
    const InkPoint& a = stroke.points[i - 1];
    const InkPoint& b = stroke.points[i + 1];
    if (IsPenLift(p) || IsPenLift(a) || IsPenLift(b)) return kPinnedSignificance;
    return float(SegmentDistanceSq(true, p.x, p.y, a.x, a.y, b.x, b.y));
}

bool Within(const InkPoint& p, const InkPoint& q, int32_t u) {
    return std::abs(p.x - q.x) < u && std::abs(p.y - q.y) < u;
}
// Not the opposite of Within: both axes must differ by u or more. With u = 60, a point 100 away in
// x and 0 in y is neither within nor apart.
bool Apart(const InkPoint& p, const InkPoint& q, int32_t u) {
    return std::abs(p.x - q.x) >= u && std::abs(p.y - q.y) >= u;
}

}  // namespace

// The box of the points moved by (dx, dy), grown on each side by half the pen width plus 3; a pen
// of 7 adds 7 / 2 + 3 = 6, a pen of 0 adds nothing. The first point seeds all four sides untested,
// so it must be real ink and not a pen lift. Without points the box is returned as constructed.
InkBox GetStrokeBounds(const InkPoint* points, uint32_t count, int32_t dx, int32_t dy, int32_t penWidth) {
    InkBox box;
    if (!points || count == 0) return box;
    const int32_t m = penWidth > 0 ? penWidth / 2 + 3 : 0;
    int32_t left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
    for (uint32_t i = 1; i < count; i++) {
        if (IsPenLift(points[i])) continue;
        left = std::min(left, points[i].x);
        right = std::max(right, points[i].x);
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    box.left = left + dx - m;
    box.top = top + dy - m;
    box.right = right + dx + m;
    box.bottom = bottom + dy + m;
    return box;
}

// The strict comparisons keep the earliest point when several share the extreme x. An empty stroke
// yields (0, 0) for both.
void StrokeExtremes(const InkStroke& stroke, InkPoint* leftmost, InkPoint* rightmost) {
    *leftmost = *rightmost = InkPoint{0, 0};
    if (stroke.pointCount == 0) return;
    *leftmost = *rightmost = stroke.points[0];
    for (uint32_t i = 1; i < stroke.pointCount; i++) {
        const InkPoint& p = stroke.points[i];
        if (IsPenLift(p)) continue;
        if (p.x < leftmost->x) *leftmost = p;
        if (p.x > rightmost->x) *rightmost = p;
    }
}

InkBox GetStrokeHitBox(const InkStroke& stroke, bool usePenWidth, bool widenBarline, int32_t dx, int32_t dy,
                       const StrokeMeasures& measures) {
    InkBox box = GetStrokeBounds(stroke.points, stroke.pointCount, dx, dy, usePenWidth ? stroke.penWidth : 0);
    if (widenBarline && stroke.link && stroke.link->kind == kBarlineLink && measures.scale > 0) {
        const int32_t least = int32_t(measures.staffSpace / measures.scale);
        // A thin barline is widened evenly to one staff space divided by the scale. With staff
        // space 37.5, scale 0.5 and a box 14 wide, least is 75 and extra 61: 30 goes to the left
        // and 31 to the right, so an odd remainder is not lost.
        const int32_t extra = least - (box.right - box.left);
        if (extra > 0) {
            box.left -= extra / 2;
            box.right += extra - extra / 2;
        }
    }
    return box;
}

double SegmentDistanceSq(bool boxCheck, double px, double py, double ax, double ay, double bx, double by) {
    if (boxCheck &&
        (px < std::min(ax, bx) || px > std::max(ax, bx) || py < std::min(ay, by) || py > std::max(ay, by)))
        return kFarAway;
    const double ux = bx - ax, uy = by - ay;
    const double g = ux * ux + uy * uy;
    // t is where the point projects onto the segment, 0 at a and 1 at b. When a and b coincide
    // there is no direction to project on, and -1 sends the case to the end distances below.
    const double t = g > 0 ? ((px - ax) * ux + (py - ay) * uy) / g : -1.0;
    if (t >= 0 && t <= 1) {
        // The cross product is the distance to the line times the segment's length, so its square
        // over g is the squared distance without a root. For a (0, 0), b (10, 0) and p (4, 3) it
        // is -30, and 900 / 100 = 9.
        const double cross = (ax - bx) * (py - ay) - (ay - by) * (px - ax);
        return cross * cross / g;
    }
    const double da = (px - ax) * (px - ax) + (py - ay) * (py - ay);
    const double db = (px - bx) * (px - bx) + (py - by) * (py - by);
    return std::min(da, db);
}

// Tells whether the point lies inside the outline, by the nonzero winding rule: an area the pen
// went round twice in the same direction still counts as inside. The modulo below joins the last
// point to the first, so an open stroke is treated as closed.
bool PointInStroke(const InkPoint* points, uint32_t count, int32_t x, int32_t y) {
    if (!points || count == 0) return false;
    std::vector<InkPoint> used;
    used.reserve(count);
    used.push_back(points[0]);
    for (uint32_t i = 1; i < count; i++) {
        const InkPoint& last = used.back();
        // Points at most 2 units from the last kept one on both axes are left out. The comparison
        // is with the kept point, not the previous one, so slow drift still adds a point once it
        // has gone far enough.
        if (std::abs(points[i].x - last.x) > 2 || std::abs(points[i].y - last.y) > 2)
            used.push_back(points[i]);
    }
    int winding = 0;
    const size_t n = used.size();
    for (size_t i = 0; i < n; i++) {
        const InkPoint& a = used[i];
        const InkPoint& b = used[(i + 1) % n];
        const int64_t side = int64_t(b.x - a.x) * (y - a.y) - int64_t(x - a.x) * (b.y - a.y);
        // One end of an edge is tested with <= and the other with >, so a corner exactly at height
        // y is counted for one of its two edges, not both. In the square (0, 0), (10, 0), (10,
        // 10), (0, 10), the point (5, 5) gets side = 50 on the second edge and winding 1.
        if (a.y <= y) {
            if (b.y > y && side > 0) winding++;
        } else if (b.y <= y && side < 0) {
            winding--;
        }
    }
    return winding != 0;
}

bool PointInRectWithMargin(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t margin) {
    // Half-open: the left and top edges are in, the right and bottom ones out. A range of 10 to 20
    // with margin 2 accepts 8 to 21.
    return left - margin <= x && x < right + margin && top - margin <= y && y < bottom + margin;
}

bool PointInInscribedCircle(int32_t x, int32_t y, const InkBox& box) {
    const double cx = (double(box.left) + box.right) / 2, cy = (double(box.top) + box.bottom) / 2;
    // The shorter side sets the radius, so the ends of a long box lie outside: in a 40 x 20 box
    // the radius is 10, and a point 15 left of the centre misses. A box without width or height
    // contains no point, as the comparison is strict.
    const double radius = std::min(box.right - box.left, box.bottom - box.top) / 2.0;
    return std::hypot(x - cx, y - cy) < radius;
}

// Gives the gap on each axis: positive when the boxes are apart, 0 when they touch, negative when
// they overlap. The sum of two opposite edges is twice the centre, so comparing sums decides which
// box comes first without halving. Spans 0 to 10 and 15 to 20 give 5; 0 to 10 and 8 to 20 give -2.
void BoxGap(int32_t* dx, int32_t* dy, const InkBox& a, const InkBox& b) {
    const int64_t acx = int64_t(a.left) + a.right, bcx = int64_t(b.left) + b.right;
    const int64_t acy = int64_t(a.top) + a.bottom, bcy = int64_t(b.top) + b.bottom;
    *dx = acx < bcx ? b.left - a.right : a.left - b.right;
    *dy = acy < bcy ? b.top - a.bottom : a.top - b.bottom;
}

bool SegmentsWithinTolerance(int32_t tolerance, const InkSegment& first, const InkSegment& second) {
    // Both segments must run left to right; this also rules out verticals, which would divide by
    // zero in the slope. The next test wants their x ranges to overlap or at least touch.
    if (first.b.x <= first.a.x || second.b.x <= second.a.x) return false;
    if (first.b.x < second.a.x || second.b.x < first.a.x) return false;
    // The longer segment serves as the line, because its slope suffers less from a one-unit error
    // at an end. The shorter one's ends are measured vertically against it, also where they reach
    // past it, and a distance equal to the tolerance fails.
    const bool firstLonger = first.b.x - first.a.x >= second.b.x - second.a.x;
    const InkSegment& line = firstLonger ? first : second;
    const InkSegment& other = firstLonger ? second : first;
    const double slope = double(line.b.y - line.a.y) / (line.b.x - line.a.x);
    for (const InkPoint& end : {other.a, other.b}) {
        const int32_t lineY = Round(line.a.y + slope * (end.x - line.a.x));
        if (std::abs(lineY - end.y) >= tolerance) return false;
    }
    return true;
}

// Least-squares line through points first to last, both included: y = slope * x + intercept, or x
// from y with xOnY, which lets near-vertical ink be fitted. Points (0, 0), (10, 5), (20, 10) give
// 300 / 600 = 0.5 and intercept 0. Both outputs are set even when it returns false.
bool FitStrokeLine(const InkStroke& stroke, uint32_t first, uint32_t last, double* slope, double* intercept,
                   bool xOnY) {
    *slope = 0;
    *intercept = 0;
    if (!stroke.points || last < first || last >= stroke.pointCount) return false;
    // Sums in 128 bits: the squares of points anywhere in 32 bits overflow 64
    // after two points, and the normal equations multiply the sums again.
    __int128 su = 0, sv = 0, suu = 0, suv = 0;
    const int64_t n = int64_t(last) - first + 1;
    for (uint32_t i = first; i <= last; i++) {
        const int64_t u = xOnY ? stroke.points[i].y : stroke.points[i].x;
        const int64_t v = xOnY ? stroke.points[i].x : stroke.points[i].y;
        su += u;
        sv += v;
        suu += u * u;
        suv += u * v;
    }
    const __int128 denominator = __int128(n) * suu - su * su;
    // Zero when all the points share one u, as on a vertical line fitted as y from x. The result
    // is then a slope of 0 and the mean of v, and false tells the caller that it is no fit.
    if (denominator == 0) {
        *intercept = double(sv) / double(n);
        return false;
    }
    const __int128 numerator = __int128(n) * suv - su * sv;
    *slope = double(numerator) / double(denominator);
    *intercept = (double(sv) - *slope * double(su)) / double(n);
    return true;
}

// One axis is enough: a stroke that goes steadily right may wander up and down. Steps of zero are
// allowed. When the ends agree on an axis, the direction counts as forward, so one backward step
// fails that axis.
bool IsStrokeMonotonic(const InkStroke& stroke) {
    const uint32_t n = stroke.pointCount;
    if (n < 2) return false;
    if (n == 2) return true;
    auto never_steps_back = [&](bool alongX) {
        auto at = [&](uint32_t i) { return alongX ? stroke.points[i].x : stroke.points[i].y; };
        const int32_t direction = at(n - 1) - at(0);
        for (uint32_t i = 1; i < n; i++) {
            const int32_t step = at(i) - at(i - 1);
            if ((direction >= 0 && step < 0) || (direction < 0 && step > 0)) return false;
        }
        return true;
    };
    return never_steps_back(true) || never_steps_back(false);
}

void SimplifyStroke(InkStroke* stroke, const StrokeMeasures& measures) {
    if (!stroke || !stroke->points) return;
    uint32_t n = stroke->pointCount;
    if (n > 2) {
        std::vector<float> significance(n, kPinnedSignificance);
        for (uint32_t i = 1; i + 1 < n; i++) significance[i] = Significance(*stroke, i);
        // Drops the least significant inner point again and again instead of filtering once, since
        // each removal changes the chord its neighbours are measured against. The two ends keep
        // the pinned value and are outside the search, so they survive.
        while (n >= 3) {
            uint32_t least = 1;
            for (uint32_t i = 2; i + 1 < n; i++)
                if (significance[i] < significance[least]) least = i;
            if (!(significance[least] < kLeastSignificance)) break;
            std::memmove(stroke->points + least, stroke->points + least + 1,
                         (n - least - 1) * sizeof(InkPoint));
            significance.erase(significance.begin() + least);
            n--;
            stroke->pointCount = n;
            if (least - 1 >= 1) significance[least - 1] = Significance(*stroke, least - 1);
            // After the erase, index least holds the point that followed the removed one. It and
            // the point before are the ones whose neighbours changed; the limits keep the stroke's
            // ends pinned.
            if (least + 1 < n) significance[least] = Significance(*stroke, least);
        }
    }
    if (n >= 2) {
        const InkBox box = PlainBounds(*stroke);
        // Ink smaller than a fifth of a staff space both ways, 7.5 units at 37.5, becomes a dot by
        // keeping its first point.
        if (std::max(box.right - box.left, box.bottom - box.top) < measures.staffSpace * kDotFraction)
            stroke->pointCount = 1;
    }
}

// Returns one value per point: -1 for no cut, otherwise the turn in radians that earned the cut.
// Candidates are found by direction, thinned by strength and spacing, then dropped where an end
// piece would be too small or the two sides belong to one symbol. Linked, eraser, red and template
// strokes get no cuts.
std::vector<float> FindStrokeCutPoints(const InkStroke& stroke, const StrokeMeasures& measures) {
    const uint32_t n = stroke.pointCount;
    std::vector<float> marks(n, -1.0f);
    if (n < 3 || stroke.link || (stroke.flags & (kStrokeEraser | kStrokeRedInk | kStrokeTemplateInk)))
        return marks;
    const InkBox box = PlainBounds(stroke);
    const int32_t width = box.right - box.left, height = box.bottom - box.top;
    // Integer division makes the ratio effectively 5 or more: at 240 x 48 the quotient is 5 and
    // the stroke stays whole, at 240 x 49 it is 4 and the search goes on. The height test comes
    // first to avoid dividing by zero.
    if (width > kLongFlatSpaces * measures.staffSpace && (height == 0 || width / height > kLongFlatRatio))
        return marks;

    std::vector<double> direction(n - 1);
    for (uint32_t i = 0; i + 1 < n; i++)
        direction[i] = std::atan2(double(stroke.points[i + 1].y) - stroke.points[i].y,
                                  double(stroke.points[i + 1].x) - stroke.points[i].x);
    // A corner is where the direction has turned a third of a half turn from
    // the last reference; the cut goes where half of that turn was reached.
    double h = direction[0];
    uint32_t s = 0;
    for (uint32_t j = 1; j + 2 < n; j++) {
        const double o = Turn(h, direction[j]);
        if (o < kCornerTurn) continue;
        // Finds the first point with half of the turn; k = j satisfies it at the latest, so s
        // moves forward at each cut and the outer loop ends. With directions 0, 20, 50 and 70
        // degrees, the 70 triggers, half is 35, and the cut goes to point 2, whose 50 degrees
        // become the new reference.
        for (uint32_t k = s + 1; k <= j; k++) {
            const double turn = Turn(h, direction[k]);
            if (turn >= o / 2) {
                marks[k] = float(turn);
                h = direction[k];
                s = k;
                j = k;  // the loop goes on with k + 1
                break;
            }
        }
    }
    // Strongest first: a cut removes the weaker cuts within 75 units of it.
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < n; i++)
        if (marks[i] >= 0) order.push_back(i);
    // A stable sort leaves equal turns in stroke order, so the earlier of two equal corners wins.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return marks[a] > marks[b]; });
    for (uint32_t p : order) {
        if (marks[p] < 0) continue;
        double length = 0;
        // Length is added up along the ink, not straight across, so two corners that lie close but
        // are joined by a long loop both survive. The decrement inside the test lets the unsigned
        // index reach 0 without wrapping.
        for (uint32_t q = p; q-- > 0;) {
            length += SegmentLength(stroke, q);
            if (length > kCornerSpacing) break;
            marks[q] = -1.0f;
        }
        length = 0;
        for (uint32_t q = p + 1; q < n; q++) {
            length += SegmentLength(stroke, q - 1);
            if (length > kCornerSpacing) break;
            marks[q] = -1.0f;
        }
    }
    // An end stretch too small to be a symbol of its own stays with its neighbour.
    for (bool changed = true; changed;) {
        // One mark goes per pass and the ends are looked up again, because the next mark then
        // bounds a longer end stretch. A single remaining mark is both first and last and is
        // tested against both ends.
        changed = false;
        uint32_t firstMark = n, lastMark = n;
        for (uint32_t i = 0; i < n; i++)
            if (marks[i] >= 0) {
                if (firstMark == n) firstMark = i;
                lastMark = i;
            }
        if (firstMark == n) break;
        if (StretchExtent(stroke, 0, firstMark) < kLeastEndStretch) {
            marks[firstMark] = -1.0f;
            changed = true;
        } else if (StretchExtent(stroke, lastMark, n - 1) < kLeastEndStretch) {
            marks[lastMark] = -1.0f;
            changed = true;
        }
    }
    // A stroke that turns back over its own ink is one symbol being drawn (a
    // beam or head filled in back and forth, an outline closing on itself),
    // not two symbols meeting at a corner: a cut goes where the ink before
    // it and the ink after it, up to the next cut, lie over each other, or
    // where the two close a loop (a flat head's outline cut into its upper
    // and lower arcs shares little of its box, yet ends where it began; one
    // pixel of a zoomed-out mouse decides whether such a cut is found).
    const int32_t pen = std::max<int32_t>(stroke.penWidth, 1);
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<uint32_t> at;
        for (uint32_t i = 0; i < n; i++)
            if (marks[i] >= 0) at.push_back(i);
        for (size_t m = 0; m < at.size() && !changed; m++) {
            // The pieces run to the neighbouring cuts or the stroke's ends. Removing a cut joins
            // two pieces, which is why the list is rebuilt after each removal.
            const uint32_t from = m == 0 ? 0 : at[m - 1], to = m + 1 < at.size() ? at[m + 1] : n - 1;
            const InkBox a = GetStrokeBounds(stroke.points + from, at[m] - from + 1, 0, 0, pen);
            const InkBox b = GetStrokeBounds(stroke.points + at[m], to - at[m] + 1, 0, 0, pen);
            const double ox = std::min(a.right, b.right) - std::max(a.left, b.left);
            const double oy = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
            const double smaller = std::min(double(a.right - a.left) * (a.bottom - a.top),
                                            double(b.right - b.left) * (b.bottom - b.top));
            const InkBox whole = GetStrokeBounds(stroke.points + from, to - from + 1, 0, 0, 0);
            // The allowed gap grows with the shape but is at least the pen width: a 60 x 30
            // outline allows 7.5, a 20 x 20 one drawn with a pen of 7 allows 7.
            const double gap = std::max(
                double(pen), kClosingGap * std::min(whole.right - whole.left, whole.bottom - whole.top));
            const bool closes = std::abs(stroke.points[from].x - stroke.points[to].x) <= gap &&
                                std::abs(stroke.points[from].y - stroke.points[to].y) <= gap;
            // The shared area is measured against the smaller box, so a small piece inside a large
            // one counts fully. Boxes of 800 and 1200 sharing 25 x 18 = 450 pass the limit of 400,
            // and the cut is dropped.
            if (closes || (ox > 0 && oy > 0 && ox * oy >= kOverlappingPieces * smaller)) {
                marks[at[m]] = -1.0f;
                changed = true;
            }
        }
    }
    return marks;
}

// Slides a window over the stroke and lets the longest straight one decide between near-horizontal
// (1), near-vertical (2) and neither (0). As the window covers about 85 percent of the points, a
// small hook at an end does not spoil a line.
void ClassifyStrokeAsLine(InkStroke* stroke) {
    stroke->kind = 0;
    if (stroke->link || (stroke->flags & kLineExcludedFlags) || !stroke->points) return;
    const uint32_t n = stroke->pointCount;
    // The index distance between a window's first and last point. With 20 points it is int(16.5) =
    // 16, so a window holds 17 points and can start at 0 to 3.
    const int32_t a = int32_t(n * kLineWindow + 0.5 - 1);
    if (a < 0 || uint32_t(a) >= n) return;
    int32_t threshold = kLeastLineLength;
    for (uint32_t i = 0; i + a < n; i++) {
        const InkPoint& p = stroke->points[i];
        const InkPoint& q = stroke->points[i + a];
        const int32_t t = Round(std::hypot(double(q.x) - p.x, double(q.y) - p.y));
        // The threshold rises to the length of each accepted window, so a shorter one cannot
        // replace the result; among equally long ones the last wins.
        if (t < threshold) continue;
        double yxSlope, yxIntercept, xySlope, xyIntercept;
        const bool yx = FitStrokeLine(*stroke, i, i + a, &yxSlope, &yxIntercept, false);
        const bool xy = FitStrokeLine(*stroke, i, i + a, &xySlope, &xyIntercept, true);
        if (!yx && !xy) continue;
        // Ink may stray by 2 units up to a length of 64, then by a 32nd of the length: 4 units at
        // 128.
        const double slack = std::max(2.0, t / kLineSlack);
        bool straight = true;
        for (uint32_t k = i; k <= i + a && straight; k++) {
            const InkPoint& r = stroke->points[k];
            double residual = 1e300;
            if (yx) residual = std::fabs(r.y - (yxSlope * r.x + yxIntercept));
            // The smaller of the two offsets counts. On a steep line a tiny sideways wobble is a
            // large vertical error, which the fit of x from y does not show.
            if (xy) residual = std::min(residual, std::fabs(r.x - (xySlope * r.y + xyIntercept)));
            straight = residual <= slack;
        }
        if (!straight) continue;
        // Stays at 90 when y could not be fitted from x, which means that all the points share one
        // x. Other angles are brought into 0 to 180, so a slight downward and a slight upward tilt
        // land near opposite ends.
        double angle = 90.0;
        if (yx) {
            angle = std::atan(yxSlope) * 180.0 / std::numbers::pi;
            if (angle < 0) angle += 180.0;
        }
        const double spaces = std::clamp(t / kInkStaffSpace, 1.0, 3.0);
        // Longer lines must be flatter: 26 degrees at one staff space, 19.5 at two and 13 at three
        // or more. The near-vertical range below is the same for all lengths.
        const double tolerance =
            kWidestLineTurn - (spaces - 1) * 0.5 * (kWidestLineTurn - kNarrowestLineTurn);
        if (angle < tolerance || angle >= 180.0 - tolerance) {
            stroke->kind = 1;
            threshold = t;
        } else if (angle > 64.0 && angle < 116.0) {
            stroke->kind = 2;
            threshold = t;
        }
    }
}

bool IsIsolatedDot(const InkBar& bar, const InkStroke& stroke, const StrokeMeasures& measures) {
    if (stroke.link || (stroke.flags & kToolStrokeFlags)) return false;
    const InkBox dot = PlainBounds(stroke);
    const double largest = kDotSpaces * measures.staffSpace;
    // With a staff space of 37.5, a dot may be at most 18.75 units each way and needs 150 units of
    // clearance.
    if (dot.right - dot.left > largest || dot.bottom - dot.top > largest) return false;
    const double clearance = kDotClearanceSpaces * measures.staffSpace;
    // Only committed ink counts; with none committed there is nothing near.
    for (const InkStroke* other = bar.committedStroke ? bar.firstStroke : nullptr; other;
         other = other->next) {
        if (other != &stroke && !other->link) {
            int32_t dx, dy;
            BoxGap(&dx, &dy, dot, PlainBounds(*other));
            // The larger of the two gaps counts, so being far away on one axis is enough. The 0
            // stands in for negative gaps where the boxes overlap.
            if (std::max({dx, dy, 0}) < clearance) return false;
        }
        // The committed stroke itself is still compared before the walk stops, as the pending
        // strokes begin after it.
        if (other == bar.committedStroke) break;
    }
    return true;
}

// True for a clef with no other symbol before it on the same height. A committed stroke prevents
// this if it starts further left, shares some vertical range and has a principal item other than a
// clef; strokes without items or with a link do not count.
bool IsLeadingClefStroke(const InkBar& bar, const InkStroke& stroke) {
    const StrokeItem* principal = PrincipalItem(stroke);
    if (!principal || principal->type != kClefItemType) return false;
    const InkBox clef = PlainBounds(stroke);
    for (const InkStroke* other = bar.committedStroke ? bar.firstStroke : nullptr; other;
         other = other->next) {
        if (other != &stroke && !other->link) {
            const InkBox box = PlainBounds(*other);
            const StrokeItem* item = PrincipalItem(*other);
            if (box.left < clef.left && box.top <= clef.bottom && box.bottom >= clef.top && item &&
                item->type != kClefItemType)
                return false;
        }
        if (other == bar.committedStroke) break;
    }
    return true;
}

bool IsLassoLargeEnough(const InkPoint* points, uint32_t count, int32_t penWidth,
                        const StrokeMeasures& measures) {
    if (count <= 2) return false;
    // The pen's margin counts towards the size: a pen of 7 adds 12 both ways. With a reference
    // length of 300, the least size is 300 / 40 = 7.
    const InkBox box = GetStrokeBounds(points, count, 0, 0, penWidth);
    const int32_t least = measures.referenceLength / 40;
    return box.right - box.left >= least && box.bottom - box.top >= least;
}

// Decides whether a stroke is a closed loop drawn round something. After the size tests, any one
// of three signs is enough: the early ink passes near the end point, the late ink passes near the
// start point, or the two ends lie close for the size of the loop.
bool IsLassoStroke(const InkStroke& stroke, int32_t dx, int32_t dy, const StrokeMeasures& measures) {
    const uint32_t n = stroke.pointCount;
    if ((stroke.flags & kStrokeEraser) || measures.barRangeSelected || n <= 1) return false;
    if (!IsLassoLargeEnough(stroke.points, n, stroke.penWidth, measures)) return false;
    const InkBox plain = PlainBounds(stroke);
    if ((plain.right - plain.left) + (plain.bottom - plain.top) < Round(1.5 * measures.staffSpace))
        return false;
    const int32_t L = measures.referenceLength;
    const int32_t u = L / 5;
    const InkPoint* p = stroke.points;
    const InkPoint& start = p[0];
    const InkPoint& end = p[n - 1];
    // The pen came back to where the loop began, near one end or the other.
    int32_t j = -1;
    // Searches backwards for the last point well away from the end on both axes. Only points of
    // the first quarter that come before it are compared, so the ink has to leave the end's
    // neighbourhood before a near point counts as closing.
    for (int32_t i = int32_t(n) - 2; i >= 0; i--)
        if (Apart(p[i], end, u)) {
            j = i;
            break;
        }
    if (j > 0)
        for (int32_t i = 0; i < std::min(int32_t(n / 4), j); i++)
            if (Within(p[i], end, u)) return true;
    for (uint32_t k = 1; k < n; k++)
        if (Apart(p[k], start, u)) {
            // The same test from the other end: late points count from the last quarter on, and
            // not before the ink has first left the start. The break below makes the first
            // departure the only one used.
            const uint32_t stop = std::max(k, 3 * n / 4);
            for (uint32_t i = n - 1; i >= stop && i > 0; i--)
                if (Within(p[i], start, u)) return true;
            break;
        }
    const InkBox box = GetStrokeBounds(p, n, dx, dy, stroke.penWidth);
    // The ends may differ by less than half the box on each axis, but small loops still get a
    // twentieth of the reference length, 15 units at 300.
    return std::abs(end.x - start.x) < std::max((box.right - box.left) / 2, L / 20) &&
           std::abs(end.y - start.y) < std::max((box.bottom - box.top) / 2, L / 20);
}

// How far from the ink a point still hits, in ink units. Clefs, time signatures and links of kinds
// 10 and 11 get no tolerance. A setting of 4 pixels at scale 0.5 gives 8 units, or 24 for a
// barline of a wide style.
int32_t StrokeHitTolerance(const InkStroke& stroke, bool inPixels, const StrokeMeasures& measures) {
    if (stroke.link && (stroke.link->kind == kClefLink || stroke.link->kind == kTimeSignatureLink ||
                        stroke.link->kind == 10 || stroke.link->kind == 11))
        return 0;
    double g = measures.penWidthSetting;
    if (IsBarlineOfWideStyle(stroke)) g *= 3;
    if (inPixels && measures.scale > 0) g /= measures.scale;
    return int32_t(g);
}

bool HitTestStroke(const InkStroke& stroke, int32_t x, int32_t y, bool inside, bool inPixels, int32_t dx,
                   int32_t dy, const StrokeMeasures& measures) {
    const uint32_t n = stroke.pointCount;
    if (n == 0 || !stroke.points) return false;
    const int32_t g = StrokeHitTolerance(stroke, inPixels, measures);
    const InkBox box = GetStrokeBounds(stroke.points, n, dx, dy, stroke.penWidth);
    // Rejects distant points cheaply before the walk over the segments. A stroke of one point has
    // no segments, so passing this box test is already a hit for it.
    if (x < box.left - g || x > box.right + g || y < box.top - g || y > box.bottom + g) return false;
    if (n == 1) return true;
    const StrokeItem* note = GetNewestNoteItem(stroke);
    // Filled shapes are hit anywhere in their outline, by request or when the stroke is a single
    // head. The tolerance no longer applies here: a point just outside the outline misses.
    if (inside ||
        (!stroke.link && (stroke.flags & kStrokeSingleSymbol) && note && note->type == kHeadItemType))
        return PointInStroke(stroke.points, n, x - dx, y - dy);
    // The tested point is moved back by the offset instead of moving every point of the stroke.
    const double px = double(x) - dx, py = double(y) - dy;
    const double reach = double(g) * g;
    const InkPoint* last = &stroke.points[0];
    for (uint32_t i = 1; i < n; i++) {
        const InkPoint& q = stroke.points[i];
        // Nearly equal points are skipped without becoming last, so tiny steps add up until they
        // form a segment worth testing.
        if (std::abs(q.x - last->x) <= 1 && std::abs(q.y - last->y) <= 1) continue;
        // A pen lift joins nothing: no segment runs to or from it.
        if (!IsPenLift(q) && !IsPenLift(*last) &&
            SegmentDistanceSq(false, px, py, last->x, last->y, q.x, q.y) <= reach)
            return true;
        last = &q;
    }
    return false;
}

// Moves points, item boxes and the copies inside payloads, so that the three keep agreeing. The
// points go first because the hairpin case reads one of them after the move.
void OffsetStroke(InkStroke* stroke, int32_t dx, int32_t dy) {
    for (uint32_t i = 0; i < stroke->pointCount; i++)
        if (!IsPenLift(stroke->points[i])) {
            stroke->points[i].x += dx;
            stroke->points[i].y += dy;
        }
    for (int i = 0; i < stroke->itemCount && i < kMaxStrokeItems; i++) {
        StrokeItem* item = stroke->items[i];
        if (!item) continue;
        const int32_t oldTop = item->top;
        item->left += dx;
        item->right += dx;
        item->top += dy;
        item->bottom += dy;
        const int32_t boxAt = ItemPayloadBoxOffset(item->type);
        if (!item->payload || boxAt < 0) continue;
        void* payload = item->payload;
        // Read before the box is overwritten below; the slur case needs the old value.
        const int32_t oldBoxTop = ReadWord(payload, boxAt + 4);
        const int32_t box[4] = {item->left, item->top, item->right, item->bottom};
        std::memcpy(static_cast<uint8_t*>(payload) + boxAt, box, sizeof box);
        if (item->type == 12) {
            // A hairpin keeps its box twice and the y of its two strokes.
            std::memcpy(static_cast<uint8_t*>(payload) + 4, box, sizeof box);
            const bool opening = ReadWord(payload, 0) != 0;
            // This point has already moved, so its y goes in as it is; a stroke cut down to one
            // point uses that point instead. The writes that follow replace parts of both box
            // copies and have to come after them: bytes 24, 32 and 16 when opening, 16, 24 and 8
            // otherwise.
            const int32_t secondY = stroke->pointCount >= 2 ? stroke->points[1].y : stroke->points[0].y;
            if (opening)
                WriteWord(payload, 24, item->bottom);
            else
                WriteWord(payload, 16, item->top);
            const int32_t at = opening ? 32 : 24;
            WriteWord(payload, at, secondY);
            WriteWord(payload, at - 16, secondY);
        } else if (item->type == 13 || item->type == 22 || item->type == 23) {
            // A slur keeps its ends and its apex: the ends follow the box, the
            // apex keeps its place between them.
            const int32_t oldStart = ReadWord(payload, 4), oldEnd = ReadWord(payload, 20);
            const int32_t middle = ReadWord(payload, 12);
            // At least 1, so a slur whose ends coincide does not divide by zero; 64 bits hold the
            // product below.
            const int64_t span = std::max<int64_t>(1, int64_t(oldEnd) - oldStart);
            WriteWord(payload, 4, item->left);
            WriteWord(payload, 20, item->right);
            WriteWord(payload, 12,
                      int32_t(item->left + (int64_t(item->right) - item->left) * (middle - oldStart) / span));
            // The heights were relative to the payload's own box, which may have differed from the
            // item's. If the item's top was 40, the payload's 30 and dy is 5, they shift by 15 and
            // line up with the item again.
            const int32_t shift = dy + (oldTop - oldBoxTop);
            for (int32_t at : {8, 16, 24}) WriteWord(payload, at, ReadWord(payload, at) + shift);
        }
    }
}
