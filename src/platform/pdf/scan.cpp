// scan.cpp: the scan converter and the page's work budget.
#include "platform/pdf/scan.h"

#include <algorithm>
#include <cmath>

#include "platform/pdf/object.h"

namespace pdf {

// The text of what follows the number directly, so it must read as a plural noun phrase: 500 and
// "glyphs" give "more than 500 glyphs".
std::string PageTooComplexMessage(uint64_t limit, const char* what) {
    return "This PDF page needs too much work to draw (more than " + std::to_string(limit) + " " + what +
           "). It is damaged, or made to stall the program.";
}

void PageBudget::SpendOperator() {
    if (++operators_ > kMaxPageOperators)
        throw PdfException(PageTooComplexMessage(kMaxPageOperators, "operators"));
}

void PageBudget::SpendSegments(uint64_t n) {
    segments_ += n;
    if (segments_ > kMaxPagePathSegments)
        throw PdfException(PageTooComplexMessage(kMaxPagePathSegments, "path segments"));
}

// The total is compared with paintLimit_, but the message quotes kMaxPagePaintings, which counts
// in multiples of the page's pixels.
void PageBudget::SpendPaint(uint64_t n) {
    paint_ += n;
    if (paint_ > paintLimit_)
        throw PdfException(PageTooComplexMessage(kMaxPagePaintings, "times the page's pixels painted"));
}

void PageBudget::SpendGlyph() {
    if (++glyphs_ > kMaxPageGlyphs) throw PdfException(PageTooComplexMessage(kMaxPageGlyphs, "glyphs"));
}

void PageBudget::HoldMask(uint64_t n) {
    masks_ += n;
    if (masks_ > maskLimit_)
        throw PdfException(PageTooComplexMessage(kMaxPageClipMasks, "page-sized clip masks held at once"));
}

// A loop of fewer than two points is dropped. Loop ends are running totals: loops of 4 and 3
// points store 4 and 7, so each loop starts where the one before it ended.
void Outline::AddLoop(const Point* p, size_t n) {
    if (n < 2) return;
    points.insert(points.end(), p, p + n);
    loopEnds.push_back(points.size());
}

void Outline::AddLoop(const std::vector<Point>& loop) { AddLoop(loop.data(), loop.size()); }

// Boxes that don't meet give x1 <= x0 or y1 <= y0, which Empty() reports as empty.
PixelBox PixelBox::Intersect(const PixelBox& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

namespace {

// Device coordinates beyond this are clamped: far outside any raster, and
// small enough for exact arithmetic on their differences.
const double kFarCoordinate = 4.0 * (1 << 20);

struct ScanEdge {
    double y0, y1;  // y0 < y1
    double x0;      // x at y0
    double slope;   // dx / dy
    int dir;        // +1 downwards, -1 upwards
};

// Where an edge meets the current sample line, with the edge's direction for the winding count.
struct Crossing {
    double x;
    int dir;
};

double ClampFar(double v) { return std::clamp(v, -kFarCoordinate, kFarCoordinate); }

// Checked before any conversion to int32_t, because clamping leaves a NaN as it is and converting
// one is undefined.
bool AllFinite(const Outline& outline) {
    for (const Point& p : outline.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

}  // namespace

PixelBox OutlineBounds(const Outline& outline) {
    if (outline.points.empty() || !AllFinite(outline)) return {};
    // The bounds start inside out at the clamp limits, so the first clamped point replaces both
    // ends.
    double minX = kFarCoordinate, minY = kFarCoordinate, maxX = -kFarCoordinate, maxY = -kFarCoordinate;
    for (const Point& p : outline.points) {
        minX = std::min(minX, ClampFar(p.x));
        maxX = std::max(maxX, ClampFar(p.x));
        minY = std::min(minY, ClampFar(p.y));
        maxY = std::max(maxY, ClampFar(p.y));
    }
    // Rounds outwards, so a pixel the outline only partly touches is still inside the box: 2.3 to
    // 5.1 becomes 2 to 6.
    return {int32_t(std::floor(minX)), int32_t(std::floor(minY)), int32_t(std::ceil(maxX)),
            int32_t(std::ceil(maxY))};
}

bool AxisAlignedRectangle(const Outline& outline, PixelBox* box) {
    if (outline.loopEnds.size() != 1 || !AllFinite(outline)) return false;
    size_t n = outline.points.size();
    const Point* p = outline.points.data();
    if (n == 5 && p[4].x == p[0].x && p[4].y == p[0].y) n = 4;  // closed by a last point on the first
    if (n != 4) return false;
    for (size_t i = 0; i < 4; i++) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % 4];
        // Each side, including the one from the last point back to the first, must keep x or y
        // exactly equal; there is no tolerance.
        if (a.x != b.x && a.y != b.y) return false;
    }
    // Three corners of a rectangle already hold both extremes in x and in y. Sides then round to
    // the nearest edge, so 10.4 to 20.6 becomes 10 to 21.
    double x0 = std::min({p[0].x, p[1].x, p[2].x}), x1 = std::max({p[0].x, p[1].x, p[2].x});
    double y0 = std::min({p[0].y, p[1].y, p[2].y}), y1 = std::max({p[0].y, p[1].y, p[2].y});
    *box = {int32_t(std::lround(ClampFar(x0))), int32_t(std::lround(ClampFar(y0))),
            int32_t(std::lround(ClampFar(x1))), int32_t(std::lround(ClampFar(y1)))};
    return true;
}

// Sweeps sample lines downwards, keeping a list of the edges that cross the current one. Sorted
// crossings become spans, the spans of a row's sample lines add up in area and runs, and the
// finished row goes to sink.
void ScanOutline(const Outline& outline, FillRule rule, const PixelBox& limit, PageBudget* budget,
                 CoverageSink* sink) {
    PixelBox box = OutlineBounds(outline).Intersect(limit);
    if (box.Empty()) return;
    std::vector<ScanEdge> edges;
    edges.reserve(outline.points.size());
    size_t start = 0;
    for (size_t end : outline.loopEnds) {
        for (size_t i = start; i < end; i++) {
            Point a = outline.points[i], b = outline.points[i + 1 < end ? i + 1 : start];
            a = {ClampFar(a.x), ClampFar(a.y)};
            b = {ClampFar(b.x), ClampFar(b.y)};
            if (a.y == b.y) continue;  // horizontal: no sample line crosses it
            int dir = 1;
            if (a.y > b.y) {
                std::swap(a, b);
                dir = -1;
            }
            // Only edges wholly above or below the box are dropped. Those to its left or right
            // must stay, since they still count towards the winding inside it.
            if (b.y <= box.y0 || a.y >= box.y1) continue;
            edges.push_back({a.y, b.y, a.x, (b.x - a.x) / (b.y - a.y), dir});
        }
        start = end;
    }
    if (edges.empty()) return;
    // Sorted by top, so next only moves forward and each edge joins the active list once.
    std::sort(edges.begin(), edges.end(), [](const ScanEdge& l, const ScanEdge& r) { return l.y0 < r.y0; });

    const int32_t width = box.x1 - box.x0;
    const double left = box.x0, right = box.x1;
    // Partial coverage per pixel, and the starts and ends of whole-pixel runs.
    std::vector<float> area(size_t(width) + 2, 0.0f);
    // A whole-pixel run is stored as +weight at its first pixel and -weight just past its last,
    // then summed along the row. The extra slots take writes at index width, when a span ends on
    // the box's right side.
    std::vector<float> runs(size_t(width) + 2, 0.0f);
    std::vector<float> cover(size_t(width), 0.0f);
    std::vector<size_t> active;
    std::vector<Crossing> crossings;
    size_t next = 0;
    const float weight = 1.0f / kSubScanlines;

    for (int32_t y = box.y0; y < box.y1; y++) {
        int32_t touched0 = width, touched1 = -1;
        for (int s = 0; s < kSubScanlines; s++) {
            // Samples lie at the middle of each sub-line: for y = 10, at 10.125, 10.375, 10.625
            // and 10.875.
            double sy = y + (s + 0.5) / kSubScanlines;
            while (next < edges.size() && edges[next].y0 <= sy) active.push_back(next++);
            crossings.clear();
            size_t kept = 0;
            for (size_t k : active) {
                const ScanEdge& e = edges[k];
                // An edge covers y0 <= sy < y1, so a vertex shared by two edges lying on a sample
                // line isn't counted twice. Finished edges are squeezed out of active in place.
                if (e.y1 <= sy) continue;
                active[kept++] = k;
                if (e.y0 <= sy) crossings.push_back({e.x0 + (sy - e.y0) * e.slope, e.dir});
            }
            active.resize(kept);
            // The extra 1 charges for sample lines without crossings too, so tall empty outlines
            // also use up budget.
            budget->SpendPaint(crossings.size() + 1);
            if (crossings.size() < 2) continue;
            std::sort(crossings.begin(), crossings.end(),
                      [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
            int wind = 0;
            for (size_t i = 0; i + 1 < crossings.size(); i++) {
                wind += crossings[i].dir;
                // Each crossing changes wind by 1 up or down, so its lowest bit is the parity of
                // the crossings passed.
                bool inside = rule == FillRule::kNonZero ? wind != 0 : (wind & 1) != 0;
                if (!inside) continue;
                // Clipped only after wind is updated, so crossings left of the box still decide
                // whether its first pixels are inside.
                double xa = std::max(crossings[i].x, left) - left;
                double xb = std::min(crossings[i + 1].x, right) - left;
                if (!(xb > xa)) continue;
                int32_t ia = int32_t(xa), ib = int32_t(xb);
                if (ia == ib) {
                    area[size_t(ia)] += float(xb - xa) * weight;
                } else {
                    // A span from 2.25 to 5.5 adds 0.75 of weight to pixel 2, a full run over
                    // pixels 3 and 4, and 0.5 of weight to pixel 5. Between neighbouring pixels
                    // the two run entries cancel out.
                    area[size_t(ia)] += float(ia + 1 - xa) * weight;
                    runs[size_t(ia) + 1] += weight;
                    runs[size_t(ib)] -= weight;
                    area[size_t(ib)] += float(xb - ib) * weight;
                }
                touched0 = std::min(touched0, ia);
                touched1 = std::max(touched1, std::min(ib, width - 1));
            }
        }
        if (touched1 < touched0) continue;
        float run = 0;
        int32_t n = touched1 - touched0 + 1;
        for (int32_t x = touched0; x <= touched1; x++) {
            run += runs[size_t(x)];
            // The cap keeps float rounding in the sums from passing 1.
            cover[size_t(x - touched0)] = std::min(1.0f, area[size_t(x)] + run);
            area[size_t(x)] = 0;
            runs[size_t(x)] = 0;
        }
        // A span ending on the box's right side writes one slot past touched1; left uncleared, it
        // would leak into later rows.
        area[size_t(touched1) + 1] = 0;
        runs[size_t(touched1) + 1] = 0;
        budget->SpendPaint(uint64_t(n));
        // cover is reused for the next row, so the sink must take what it needs before returning.
        // Gaps between spans arrive as zeros.
        sink->Row(y, box.x0 + touched0, cover.data(), n);
    }
}

}  // namespace pdf
