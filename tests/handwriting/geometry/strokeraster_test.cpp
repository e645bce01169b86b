// The stroke rasteriser on small planes: spans against a plain reference
// (clipping at every edge), dots as discs, lines of their pen's width, thin
// slivers, erasing, and the strokes that draw nothing.
#include "handwriting/geometry/strokeraster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strokeraster_test {

// A cleared plane with its own bytes; rows padded to 4 bytes.
struct Plane {
    std::vector<uint8_t> bytes;
    BitPlane plane{};
    Plane(int32_t width, int32_t height) {
        plane.width = width;
        plane.height = height;
        // Rounds the width up to whole 32-bit words, counted in bytes: 70 pixels give 101 / 32 = 3
        // words, so 12 bytes a row; 64 pixels give exactly 8.
        plane.rowBytes = (width + 31) / 32 * 4;
        bytes.assign(size_t(plane.rowBytes) * size_t(height), 0);
        // Points into this object's own vector, so it is taken after assign has sized it. A copied
        // Plane would still draw into the original's bytes, so the tests build each one in place.
        plane.bits = bytes.data();
    }
    int Count() const {
        int n = 0;
        for (int32_t y = 0; y < plane.height; y++)
            for (int32_t x = 0; x < plane.width; x++) n += BitAt(plane, x, y);
        return n;
    }
};

struct TestStroke {
    std::vector<InkPoint> points;
    InkStroke stroke{};
    TestStroke(std::vector<InkPoint> p, uint8_t pen, uint16_t flags = 0) : points(std::move(p)) {
        // Taken from the member, not from p, which has been moved from. The stroke only borrows
        // the points, so the TestStroke must outlive each use of its stroke.
        stroke.points = points.data();
        stroke.pointCount = uint32_t(points.size());
        stroke.penWidth = pen;
        stroke.flags = flags;
    }
};

TEST(StrokeRaster, SpansSetExactlyTheirRectangleClipped) {
    // The span across words covers pixels 5 to 64: part of the first word, all of the second and a
    // single bit of the third. The one over top and bottom runs from row -3 to 36, of which rows 0
    // to 9 remain.
    const struct {
        const char* name;
        int32_t x, y, w, h;
    } spans[] = {
        {"inside one byte",         3,   2,  4,  1 },
        {"across words",            5,   0,  60, 3 },
        {"over the left edge",      -10, 1,  14, 2 },
        {"over the right edge",     60,  4,  50, 2 },
        {"over the top and bottom", 8,   -3, 1,  40},
        {"wholly outside",          80,  0,  5,  5 },
        {"empty",                   8,   8,  0,  5 },
    };
    for (const auto& s : spans) {
        SCOPED_TRACE(s.name);
        Plane p(70, 10);  // 70 wide: the last word is partial
        std::fill(p.bytes.begin(), p.bytes.end(), 0);
        FillBitSpan(p.plane, 1, s.x, s.y, s.w, s.h);
        for (int32_t y = 0; y < 10; y++)
            for (int32_t x = 0; x < 70; x++) {
                // The reference works pixel by pixel with half-open bounds and needs no clipping
                // of its own, since x and y never leave the plane.
                const bool inside = x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h;
                ASSERT_EQ(inside, BitAt(p.plane, x, y)) << x << "," << y;
            }
        for (int32_t y = 0; y < 10; y++)
            EXPECT_EQ(0, p.bytes[size_t(y) * 12 + 9] & 0xC0) << "padding past the width stays clear";
        // Clearing the same span takes back exactly those bits.
        FillBitSpan(p.plane, 1, 0, 0, 70, 10);
        FillBitSpan(p.plane, 0, s.x, s.y, s.w, s.h);
        int32_t inside = 0;
        // Clips the rectangle by its loop bounds. Over the left edge, columns 0 to 3 and rows 1 to
        // 2 leave 8 pixels, so 692 of the 700 must remain; a span wholly outside starts past its
        // end and counts none.
        for (int32_t y = std::max(s.y, 0); y < std::min(s.y + s.h, 10); y++)
            for (int32_t x = std::max(s.x, 0); x < std::min(s.x + s.w, 70); x++) inside++;
        EXPECT_EQ(700 - inside, p.Count());
    }
}

TEST(StrokeRaster, BitsLieLeastSignificantFirstInLittleEndianWords) {
    Plane p(64, 1);
    // Pixel 33 is bit 33 % 8 = 1 of byte 33 / 8 = 4, hence 0x02. Pixel 15 below is the top bit of
    // byte 1, hence 0x80.
    FillBitSpan(p.plane, 1, 33, 0, 1, 1);
    EXPECT_EQ(0x02, p.bytes[4]);
    FillBitSpan(p.plane, 1, 15, 0, 1, 1);
    EXPECT_EQ(0x80, p.bytes[1]);
}

// A one-point stroke is a disc: every pixel within r - 1/2 of its centre set,
// none beyond r + 1/2.
TEST(StrokeRaster, ADotIsADiscOfAtLeastTheMinimumSize) {
    const struct {
        const char* name;
        uint8_t pen;
        // Pens 1 and 3 both come out at the minimum radius of 5, while pen 14 exceeds it and gets
        // half its width, 7.
        int32_t radius;
    } dots[] = {
        {"pen 3: the minimum dot, radius 5", 3,  5},
        {"pen 1",                            1,  5},
        {"pen 14: its own width",            14, 7},
    };
    for (const auto& d : dots) {
        SCOPED_TRACE(d.name);
        Plane p(40, 40);
        TestStroke s(
            {
                {120, 220}
        },
            d.pen);
        // The last two arguments are the plane's origin in ink coordinates: the point (120, 220)
        // less (100, 200) lands on pixel (20, 20), the centre used below.
        RasteriseStroke(s.stroke, p.plane, 100, 200);
        for (int32_t y = 0; y < 40; y++)
            for (int32_t x = 0; x < 40; x++) {
                const double r = std::hypot(x - 20, y - 20);
                // Pixels in the one-pixel ring between the two limits are not tested one by one,
                // so the edge may round either way. The area check after the loops keeps the ring
                // from being wholly wrong: radius 5 allows 78.5 give or take 15.7 pixels.
                if (r <= d.radius - 0.5) {
                    EXPECT_TRUE(BitAt(p.plane, x, y)) << x << "," << y;
                } else if (r >= d.radius + 0.5) {
                    EXPECT_FALSE(BitAt(p.plane, x, y)) << x << "," << y;
                }
            }
        const double area = 3.14159 * d.radius * d.radius;
        EXPECT_NEAR(area, p.Count(), area * 0.2);
    }
}

TEST(StrokeRaster, LinesTakeTheirPenWidthWithRoundEnds) {
    const struct {
        const char* name;
        std::vector<InkPoint> points;
        uint8_t pen;
        // The line of three points is probed at (30, 40), where its segments meet, so a gap or a
        // bulge at the joint would change the count.
        int32_t probeX, probeY;  // a point on the line, away from its ends
        double dirX, dirY;       // the line's unit direction
    } lines[] = {
        {"flat, pen 7",          {{10, 30}, {70, 30}}, 7, 40, 30, 1,                 0             },
        {"steep, pen 5",         {{30, 5}, {30, 55}},  5, 30, 30, 0,                 1             },
        {"diagonal, pen 7",      {{10, 10}, {50, 50}}, 7, 30, 30, std::sqrt(0.5),    std::sqrt(0.5)},
        {"rising, three points",
         {{10, 50}, {30, 40}, {50, 30}},
         7,                                               30,
         40,                                                      2 / std::sqrt(5.),
         -1 / std::sqrt(5.)                                                                        },
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.name);
        Plane p(80, 60);
        TestStroke s(l.points, l.pen);
        RasteriseStroke(s.stroke, p.plane, 0, 0);
        // Across the line at the probe: about the pen's width of pixels.
        int across = 0;
        for (int t = -10; t <= 10; t++) {
            // Steps along the normal (-dirY, dirX), one pixel of distance at a time. On the
            // diagonal, t = 1 and t = 2 both round to pixel (29, 31), which counts twice; the sum
            // therefore measures distance, comparable with the pen's width, and not distinct
            // pixels.
            const int32_t x = int32_t(std::lround(l.probeX - t * l.dirY)),
                          y = int32_t(std::lround(l.probeY + t * l.dirX));
            across += BitAt(p.plane, x, y);
        }
        EXPECT_NEAR(l.pen, across, 1.5);
        // The round ends reach half a pen beyond the end points, no further.
        const InkPoint end = l.points.back();
        // The halving is in integers: pen 7 gives 3, so the flat line ending at x = 70 must be set
        // at 72 and clear at 75. The direction has to be that of the last segment.
        EXPECT_TRUE(BitAt(p.plane, int32_t(std::lround(end.x + l.dirX * (l.pen / 2 - 1))),
                          int32_t(std::lround(end.y + l.dirY * (l.pen / 2 - 1)))));
        EXPECT_FALSE(BitAt(p.plane, int32_t(std::lround(end.x + l.dirX * (l.pen / 2 + 2))),
                           int32_t(std::lround(end.y + l.dirY * (l.pen / 2 + 2)))));
    }
}

TEST(StrokeRaster, AThinSliverKeepsItsPixels) {
    Plane p(40, 10);
    // Between y 4.2 and 4.3 lies neither a whole nor a half coordinate, so a fill that only tests
    // pixel centres would set nothing. The hair below asks the same of columns.
    const BitPoint sliver[3] = {
        {2,  4.2f},
        {30, 4.3f},
        {2,  4.3f}
    };
    FillBitTriangle(p.plane, 1, sliver);
    EXPECT_GE(p.Count(), 25) << "a tenth of a pixel tall, still a row of pixels";
    const BitPoint hair[3] = {
        {20.1f, 0},
        {20.2f, 9},
        {20.1f, 9}
    };
    Plane q(40, 10);
    FillBitTriangle(q.plane, 1, hair);
    for (int32_t y = 0; y < 10; y++) EXPECT_TRUE(BitAt(q.plane, 20, y)) << y;
}

TEST(StrokeRaster, AnEraserClearsWhatItCovers) {
    Plane p(80, 60);
    TestStroke line(
        {
            {10, 30},
            {70, 30}
    },
        7);
    TestStroke eraser(
        {
            {40, 5 },
            {40, 55}
    },
        kEraserPenWidth, kStrokeEraser);
    RasteriseStroke(line.stroke, p.plane, 0, 0);
    const int drawn = p.Count();
    RasteriseStroke(eraser.stroke, p.plane, 0, 0);
    // A pen of 7 centred on row 30 covers rows 27 to 33, each of which the eraser must cut at its
    // own column and leave alone at column 20.
    for (int32_t y = 27; y <= 33; y++) {
        EXPECT_FALSE(BitAt(p.plane, 40, y)) << "under the eraser";
        EXPECT_TRUE(BitAt(p.plane, 20, y)) << "beside it";
    }
    // The crossing is 7 rows high and one eraser wide; the tolerance of 14 allows two pixels in
    // each of those rows.
    EXPECT_NEAR(drawn - 7 * kEraserPenWidth, p.Count(), 14) << drawn;
}

TEST(StrokeRaster, StrokesThatDrawNothing) {
    const struct {
        const char* name;
        uint16_t flags;
    } cases[] = {
        {"red writing",  kStrokeRedInk     },
        {"template ink", kStrokeTemplateInk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plane p(80, 60);
        TestStroke s(
            {
                {10, 30},
                {70, 30}
        },
            7, c.flags);
        // The same line with the same pen and no flags does draw in the eraser test, so an empty
        // plane here is due to the flag alone.
        RasteriseStroke(s.stroke, p.plane, 0, 0);
        EXPECT_EQ(0, p.Count());
    }
    // Pen lifts part the pieces: nothing is drawn between them.
    Plane p(80, 60);
    // The point with kPenLiftX is a marker between two pieces. Were it left out, the segment from
    // 20 to 60 would cover the pixel at 40 that must stay clear.
    TestStroke lifted(
        {
            {10,        30},
            {20,        30},
            {kPenLiftX, 0 },
            {60,        30},
            {70,        30}
    },
        5);
    RasteriseStroke(lifted.stroke, p.plane, 0, 0);
    EXPECT_TRUE(BitAt(p.plane, 15, 30));
    EXPECT_TRUE(BitAt(p.plane, 65, 30));
    EXPECT_FALSE(BitAt(p.plane, 40, 30));
    // Strokes beyond the plane are clipped.
    TestStroke far(
        {
            {-500, -500},
            {5000, 5000}
    },
        9);
    // Both end points lie outside the plane while the line crosses it, so a stroke cannot be
    // dropped for its end points alone.
    RasteriseStroke(far.stroke, p.plane, 0, 0);
    EXPECT_TRUE(BitAt(p.plane, 30, 30));
}

}  // namespace strokeraster_test
