// strokeraster.cpp: spans, triangles, lines and discs on 1-bit planes.
#include "handwriting/geometry/strokeraster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/directiontables.h"

namespace {

// Sets or clears bits x0..x1 (inclusive, already clipped) of one row.
void FillRowBits(uint8_t* row, int value, int32_t x0, int32_t x1) {
    int32_t firstByte = x0 / 8, lastByte = x1 / 8;
    // Bit 0 of a byte is its leftmost pixel, so the first mask keeps the high bits and the last
    // mask the low ones. For x0 = 3, x1 = 12 the masks are 0xF8 on byte 0 and 0x1F on byte 1.
    const uint8_t firstMask = uint8_t(0xFF << (x0 % 8)), lastMask = uint8_t(0xFF >> (7 - x1 % 8));
    auto apply = [&](int32_t b, uint8_t mask) {
        row[b] = value ? uint8_t(row[b] | mask) : uint8_t(row[b] & ~mask);
    };
    // A span inside one byte needs both masks at once: 2..5 gives 0xFC & 0x3F = 0x3C. Applied in
    // turn they would spill over both ends.
    if (firstByte == lastByte) {
        apply(firstByte, uint8_t(firstMask & lastMask));
        return;
    }
    apply(firstByte, firstMask);
    if (lastByte > firstByte + 1)
        std::memset(row + firstByte + 1, value ? 0xFF : 0, size_t(lastByte - firstByte - 1));
    apply(lastByte, lastMask);
}

// The x where the edge a-b crosses height y (a.y != b.y).
float EdgeX(const BitPoint& a, const BitPoint& b, float y) {
    return a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
}

// The triangle's extent along row height y (between its lowest and highest point).
void SpanAt(const BitPoint (&p)[3], float y, float* left, float* right) {
    // The inverted start values survive when no edge meets y, so the caller can tell an empty row
    // by left > right.
    float lo = INFINITY, hi = -INFINITY;
    for (int e = 0; e < 3; e++) {
        const BitPoint& a = p[e];
        const BitPoint& b = p[(e + 1) % 3];
        float x0, x1;
        // A level edge has no single crossing and would divide by zero in EdgeX; it gives both its
        // ends, and just when y lies exactly on it.
        if (a.y == b.y) {
            if (a.y != y) continue;
            x0 = a.x;
            x1 = b.x;
        } else {
            if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
            x0 = x1 = EdgeX(a, b, y);
        }
        lo = std::min({lo, x0, x1});
        hi = std::max({hi, x0, x1});
    }
    *left = lo;
    *right = hi;
}

// The unit perpendicular (p, q) of a line, from the slope tables: the line's
// offset for half width h is (h p, -h q).
void Perpendicular(int32_t dx, int32_t dy, float* p, float* q) {
    BuildOctantDirectionTables();
    // Dividing by the longer side keeps the ratio within -1..1 and the index within
    // 0..kOctantSteps. The two differences must not both be zero; DrawBitLine returns early in
    // that case.
    const bool steep = std::abs(dy) >= std::abs(dx);
    const double ratio = steep ? double(dx) / dy : double(dy) / dx;
    const int index = int(std::lround(std::fabs(ratio) * kOctantSteps));
    // Rows come in pairs, p then q: 0 and 2 for steep lines, 4 and 6 for shallow ones, the second
    // of each for a negative ratio. For dx = 10, dy = -5 the ratio is -0.5, which picks rows 6 and
    // 7.
    const int row = (steep ? 0 : 4) + (ratio < 0 ? 2 : 0);
    *p = OctantDirections[row][index];
    *q = OctantDirections[row + 1][index];
}

}  // namespace

void FillBitSpan(const BitPlane& plane, int value, int32_t x, int32_t y, int32_t width, int32_t height) {
    // The sums are taken in 64 bits so that x + width cannot overflow before clipping. A zero or
    // negative size leaves the end before the start and draws nothing.
    const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t(x) + width, plane.width) - 1;
    const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t(y) + height, plane.height) - 1;
    if (x0 > x1 || y0 > y1) return;
    for (int64_t row = y0; row <= y1; row++)
        FillRowBits(plane.bits + size_t(row) * size_t(plane.rowBytes), value, int32_t(x0), int32_t(x1));
}

void FillBitTriangle(const BitPlane& plane, int value, const BitPoint triangle[3]) {
    // Moved by half a unit, pixel (i, j) covers [i, i + 1) x [j, j + 1) and
    // its centre line is j + 0.5.
    BitPoint p[3];
    for (int i = 0; i < 3; i++) {
        // Infinities and NaN must go before the conversions to integer rows below, which are
        // undefined for them.
        if (!std::isfinite(triangle[i].x) || !std::isfinite(triangle[i].y)) return;
        p[i] = {triangle[i].x + 0.5f, triangle[i].y + 0.5f};
    }
    const float top = std::min({p[0].y, p[1].y, p[2].y}), bottom = std::max({p[0].y, p[1].y, p[2].y});
    // Each row is sampled on its centre line. A sliver that crosses no centre
    // line still takes the row it lies in, over its widest extent there.
    int64_t firstRow = int64_t(std::ceil(top - 0.5f)), lastRow = int64_t(std::floor(bottom - 0.5f));
    const bool sliver = lastRow < firstRow;
    // With top = 3.1 and bottom = 3.4, the rounding gives first row 3 and last row 2; the middle,
    // 3.25, picks row 3.
    if (sliver) firstRow = lastRow = int64_t(std::floor((top + bottom) / 2));
    firstRow = std::max<int64_t>(firstRow, 0);
    lastRow = std::min<int64_t>(lastRow, int64_t(plane.height) - 1);
    for (int64_t row = firstRow; row <= lastRow; row++) {
        float left = INFINITY, right = -INFINITY;
        if (!sliver) {
            SpanAt(p, float(row) + 0.5f, &left, &right);
        } else {
            // The extent of a triangle is widest at the height of one of its corners, so sampling
            // the corner heights finds the full width.
            for (float y : {top, bottom, p[0].y, p[1].y, p[2].y}) {
                float l, r;
                SpanAt(p, y, &l, &r);
                left = std::min(left, l);
                right = std::max(right, r);
            }
        }
        if (!(left <= right)) continue;
        // A pixel is taken when its centre lies within the extent, ends included: 2.2 to 5.7 gives
        // columns 2..5.
        int64_t x0 = int64_t(std::ceil(left - 0.5f)), x1 = int64_t(std::floor(right - 0.5f));
        if (x1 < x0)
            x0 = x1 =
                int64_t(std::floor((left + right) / 2));  // narrower than a pixel: the one it runs through
        x0 = std::max<int64_t>(x0, 0);
        x1 = std::min<int64_t>(x1, int64_t(plane.width) - 1);
        if (x0 > x1) continue;
        FillBitSpan(plane, value, int32_t(x0), int32_t(row), int32_t(x1 - x0 + 1), 1);
    }
}

void FillBitDisc(const BitPlane& plane, int value, int32_t cx, int32_t cy, int32_t radius) {
    BuildCircleTables();
    // The disc is a polygon with four corners per unit of radius, and n / 4 - 1 picks its table
    // row. Radius 5 gives 20 corners and row 4; any count above 44 becomes 48, row 11.
    int n = radius <= 1 ? 4 : std::clamp(4 * radius, 4, 4 * kCircleTableRows);
    if (n > 44) n = 48;
    const float* cosines = CircleCosines + kCircleRowStride * (n / 4 - 1);
    const float* sines = CircleSines + kCircleRowStride * (n / 4 - 1);
    const float r = float(radius);
    // Starting from the last corner makes the first triangle close the ring.
    BitPoint previous = {float(cx) + r * cosines[n - 1], float(cy) + r * sines[n - 1]};
    for (int i = 0; i < n; i++) {
        const BitPoint next = {float(cx) + r * cosines[i], float(cy) + r * sines[i]};
        const BitPoint fan[3] = {
            {float(cx), float(cy)},
            previous, next
        };
        FillBitTriangle(plane, value, fan);
        previous = next;
    }
}

void DrawBitLine(const BitPlane& plane, int value, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t width, int caps) {
    const int32_t dx = x1 - x0, dy = y1 - y0;
    // This also guards the division in Perpendicular, and it comes before the caps, so a
    // zero-length line draws nothing at all.
    if (dx == 0 && dy == 0) return;
    float p, q;
    Perpendicular(dx, dy, &p, &q);
    const float h = float(width) / 2;
    const BitPoint a = {float(x0) + h * p, float(y0) - h * q}, b = {float(x0) - h * p, float(y0) + h * q};
    const BitPoint c = {float(x1) + h * p, float(y1) - h * q}, d = {float(x1) - h * p, float(y1) + h * q};
    // Corners a and c lie on one side of the line, b and d on the other; the two triangles share
    // the diagonal b-c. Pixels on it may be written twice, which is harmless because bits are set
    // or cleared, not toggled.
    const BitPoint first[3] = {a, b, c}, second[3] = {b, c, d};
    FillBitTriangle(plane, value, first);
    FillBitTriangle(plane, value, second);
    // At width 1 the cap radius would round down to 0.
    if (width < 2) return;
    if (caps & kRoundStart) FillBitDisc(plane, value, x0, y0, width / 2);
    if (caps & kRoundEnd) FillBitDisc(plane, value, x1, y1, width / 2);
}

// (dx, dy) is the ink position that lands on the plane's top left pixel: with dx = 100, a point at
// x = 120 falls in column 20.
void RasteriseStroke(const InkStroke& stroke, const BitPlane& plane, int32_t dx, int32_t dy) {
    if (stroke.flags & (kStrokeRedInk | kStrokeTemplateInk) || !stroke.points) return;
    // Eraser strokes clear bits already in the plane, so the order in which strokes are drawn
    // matters.
    const int value = (stroke.flags & kStrokeEraser) ? 0 : 1;
    const int32_t pen = stroke.penWidth;
    uint32_t start = 0;
    while (start < stroke.pointCount) {
        if (stroke.points[start].x == kPenLiftX) {
            start++;
            continue;
        }
        // Each run between pen lifts is drawn by itself, so no line bridges a lift. Points A, B,
        // lift, C give a line A-B and a dot at C.
        uint32_t end = start;
        while (end + 1 < stroke.pointCount && stroke.points[end + 1].x != kPenLiftX) end++;
        const InkPoint& first = stroke.points[start];
        const int32_t fx = first.x - dx, fy = first.y - dy;
        if (end == start) {
            const int32_t k = std::max({pen, kMinimumDotWidth, 1});
            if (k > 3) {
                FillBitDisc(plane, value, fx, fy, std::max(1, (k + 1) / 2));
            } else {
                // Small dots are squares of side 2 or 3. Side 3 is centred on the point; side 2
                // covers the point's pixel and the one before it each way.
                const int32_t side = std::max(2, k);
                FillBitSpan(plane, value, fx - side / 2, fy - side / 2, side, side);
            }
        } else {
            for (uint32_t i = start; i < end; i++) {
                const InkPoint& a = stroke.points[i];
                const InkPoint& b = stroke.points[i + 1];
                // Rounding the start of each segment fills the notch where two segments meet at an
                // angle; the last one also rounds its end to finish the run.
                DrawBitLine(plane, value, a.x - dx, a.y - dy, b.x - dx, b.y - dy, std::max(1, pen),
                            i + 1 == end ? kRoundStart | kRoundEnd : kRoundStart);
            }
        }
        start = end + 1;
    }
}
