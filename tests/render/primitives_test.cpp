// Tests of the drawing primitives on an off-screen canvas, on GDI and GDI+.
#include <gtest/gtest.h>

#include "render/canvas.h"
#include "render/primitives.h"
#include "rendertestsupport.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"

namespace {

const uint32_t kWhite = 0xFFFFFF;
const uint32_t kBlack = 0x000000;

// Counts every pixel that is not exactly white, so the pale edge pixels of smoothed shapes count
// too.
int CountInk(const RgbImage& image) {
    int n = 0;
    for (uint32_t p : image.pixels) n += p != kWhite;
    return n;
}

// Every test starts in black on white and leaves the compatibility layer's
// mode to be decided again.
class PrimitivesTest : public testing::Test {
protected:
    void SetUp() override {
        StartGdiplusOnce();
        ASSERT_TRUE(canvas_.ok());
        CurrentDrawColour = RGB(0, 0, 0);
        DrawAlpha = 255;
    }
    void TearDown() override { ResetUnicodeLayerForTesting(); }

    // A new canvas for each test, as gtest builds a new fixture object every time. The first fill
    // below is counted without clearing, so it relies on a new canvas being white.
    DrawingCanvas canvas_{120, 80};
};

// Logical y grows upwards, so y = -10 with h = -20 covers rows 10 to 29. A negative width runs
// left from x: 40 with -30 covers columns 10 to 39.
struct SignCase {
    const char* name;
    int x, y, w, h;  // all cover columns 10..39 and rows 10..29
};
const SignCase kSignCases[] = {
    {"positive",        10, -10, 30,  -20},
    {"negative width",  40, -10, -30, -20},
    {"negative height", 10, -30, 30,  20 },
    {"both negative",   40, -30, -30, 20 },
};

TEST_F(PrimitivesTest, NegativeSizesCoverTheSamePixelsOnGdiAndGdiPlus) {
    // The plain GDI fill is the measure for all later fills, and its 600 pixels are checked first
    // so that an empty picture cannot serve as one.
    FillRectangleClipped(10, -10, 30, -20, nullptr);
    const RgbImage filled = canvas_.Image();
    EXPECT_EQ(30 * 20, CountInk(filled));
    for (const SignCase& c : kSignCases) {
        SCOPED_TRACE(c.name);
        canvas_.Fill(kWhite);
        FillRectangleClipped(c.x, c.y, c.w, c.h, nullptr);
        EXPECT_EQ(0, CountDifferingPixels(filled, canvas_.Image())) << "GDI fill";

        canvas_.Fill(kWhite);
        {
            // The inner block ends the target's life before the canvas is read: its destructor
            // flushes GDI+, and pixels read earlier could miss the drawing.
            PlusTarget plus(canvas_);
            FillRectangleClipped(c.x, c.y, c.w, c.h, plus.get());
            EXPECT_EQ(Gdiplus::Ok, plus.get()->status);
        }
        EXPECT_EQ(0, CountDifferingPixels(filled, canvas_.Image())) << "GDI+ fill";
    }

    // Outlines: each path draws the same frame whatever the signs.
    RgbImage framed[2];
    // The first sign case supplies the frame for each path and the others are compared with it.
    // GDI and GDI+ frames are not compared with each other.
    for (const SignCase& c : kSignCases) {
        SCOPED_TRACE(c.name);
        for (int plusPath = 0; plusPath < 2; plusPath++) {
            canvas_.Fill(kWhite);
            if (plusPath) {
                PlusTarget plus(canvas_);
                DrawRectangleOutline(c.x, c.y, c.w, c.h, 1, plus.get());
            } else {
                DrawRectangleOutline(c.x, c.y, c.w, c.h, 1, nullptr);
            }
            RgbImage image = canvas_.Image();
            EXPECT_EQ(kBlack, image.At(10, 20)) << "left edge, path " << plusPath;
            EXPECT_EQ(kWhite, image.At(25, 20)) << "inside, path " << plusPath;
            if (framed[plusPath].pixels.empty())
                framed[plusPath] = image;
            else
                EXPECT_EQ(0, CountDifferingPixels(framed[plusPath], image)) << "path " << plusPath;
        }
    }
}

// A span is a start and a signed length; a negative length runs left and must keep its sign after
// clipping.
struct ClipCase {
    const char* name;
    int v, len;
    bool drawn;
    int clippedV, clippedLen;
};

// Both ends are held to -16383..16383 and the length is taken anew. From -20000 with 30000 the end
// is 10000, giving -16383 and 26383. From 20000 with -10000 the end is 10000 again, giving 16383
// and -6383.
TEST(ClipSpanToAnsiLimit, ClipsEachEndToTheRange) {
    const ClipCase kCases[] = {
        {"inside",                     -100,   200,    true,  -100,   200   },
        {"from far left",              -20000, 30000,  true,  -16383, 26383 },
        {"wholly left",                -30000, 10000,  false, 0,      0     },
        {"far right, drawn leftwards", 20000,  -10000, true,  16383,  -6383 },
        {"wholly right",               20000,  100,    false, 0,      0     },
        {"runs off the right",         10000,  10000,  true,  10000,  6383  },
        {"runs off the left",          0,      -20000, true,  0,      -16383},
    };
    for (const ClipCase& c : kCases) {
        SCOPED_TRACE(c.name);
        int v = c.v, len = c.len;
        ASSERT_EQ(c.drawn, ClipSpanToAnsiLimit(&v, &len));
        // For a span that is not drawn, the values left in v and len are not checked.
        if (!c.drawn) continue;
        EXPECT_EQ(c.clippedV, v);
        EXPECT_EQ(c.clippedLen, len);
    }
}

// The canvas looks at logical x from `left` on, so the limit itself is in view.
TEST_F(PrimitivesTest, AnsiModeClipsRectanglesAtTheCoordinateLimit) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide calls" : "ANSI calls");
        SetUnicodeLayerModeForTesting(wide, wide ? 510 : 400);

        SetWindowOrgEx(canvas_.dc(), -16393, 0, nullptr);  // column 10 is x = -16383
        canvas_.Fill(kWhite);
        // The rectangle spans the whole canvas. Column 5 is x = -16388, past the limit, so it
        // stays white in ANSI mode, while column 10 is the first one drawn.
        FillRectangleClipped(-20000, 0, 30000, -10, nullptr);
        EXPECT_EQ(wide ? kBlack : kWhite, canvas_.Pixel(5, 5));
        EXPECT_EQ(kBlack, canvas_.Pixel(10, 5));
        EXPECT_EQ(kBlack, canvas_.Pixel(100, 5));

        SetWindowOrgEx(canvas_.dc(), -25000, 0, nullptr);  // a rectangle wholly left of the limit
        canvas_.Fill(kWhite);
        FillRectangleClipped(-25000, 0, 50, -10, nullptr);
        DrawRectangleOutline(-25000, 0, 50, -10, 1, nullptr);
        // The fill covers 50 x 10 pixels and the outline lies on top of it, so wide mode gives
        // 500. In ANSI mode neither shape leaves a trace.
        EXPECT_EQ(wide ? 500 : 0, CountInk(canvas_.Image()));
        // Both rounds use the same device context, so the origin goes back before the next one.
        SetWindowOrgEx(canvas_.dc(), 0, 0, nullptr);
    }
}

TEST_F(PrimitivesTest, AnsiModeSkipsPointPrimitivesBeyondTheLimit) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide calls" : "ANSI calls");
        SetUnicodeLayerModeForTesting(wide, wide ? 510 : 400);
        // Puts x = 20000 at column 50 and x = 20040 at column 90, both on the 120-pixel canvas, so
        // a missing shape was skipped and not just out of view.
        SetWindowOrgEx(canvas_.dc(), 19950, 0, nullptr);
        canvas_.Fill(kWhite);
        // A known start value: if the move is skipped, x still reads 1.
        DrawCurrentPoint = {1, 2};
        MoveToPoint(20000, -20, nullptr);
        EXPECT_EQ(wide ? 20000 : 1, DrawCurrentPoint.x);
        FillEllipse(20000, -40, 10, 0, nullptr);
        EXPECT_EQ(wide ? kBlack : kWhite, canvas_.Pixel(50, 40)) << "filled circle";
        canvas_.Fill(kWhite);
        DrawEllipseOutline(20040, -40, 10, 1, nullptr);
        EXPECT_EQ(wide, CountInk(canvas_.Image()) > 0) << "circle outline";
        SetWindowOrgEx(canvas_.dc(), 0, 0, nullptr);
    }
}

// With a GDI+ target the current point is kept in DrawCurrentPoint alone. The position (5, 7) set
// in the device context must survive the move, and the line must start at 30 and not at 5.
TEST_F(PrimitivesTest, MoveToPointWithATargetLeavesTheDeviceContextAlone) {
    MoveToEx(canvas_.dc(), 5, 7, nullptr);
    {
        PlusTarget plus(canvas_);
        MoveToPoint(30, -20, plus.get());
        POINT position;
        GetCurrentPositionEx(canvas_.dc(), &position);
        EXPECT_EQ(5, position.x);
        EXPECT_EQ(7, position.y);
        EXPECT_EQ(30, DrawCurrentPoint.x);
        // The stored y has its sign turned: -20 goes in and row 20 comes out.
        EXPECT_EQ(20, DrawCurrentPoint.y);
        LineToPoint(90, -20, 1, kCapFlat, plus.get());
    }
    EXPECT_EQ(kWhite, canvas_.Pixel(20, 20));
    EXPECT_EQ(kBlack, canvas_.Pixel(31, 20));
    EXPECT_EQ(kBlack, canvas_.Pixel(60, 20));
    EXPECT_EQ(kWhite, canvas_.Pixel(60, 23));
    // Drawing a line moves the current point to its end, so a further line would go on from 90.
    EXPECT_EQ(90, DrawCurrentPoint.x);
}

TEST_F(PrimitivesTest, CurvedBandStaysRightOfItsStartWhenTheMiddleLiesLeft) {
    // A middle left of the start would otherwise pull the first control point
    // out past x0 and fold the band back over itself.
    const int x0 = 40, x1 = 100;
    // The middle is at x = 10, 30 left of the start, and at row 20, 40 rows above both ends.
    FillCurvedBand(x0, -60, x0 - 30, -20, x1, -60, 4);
    RgbImage image = canvas_.Image();
    int leftmost = image.width, top = image.height;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            if (image.At(x, y) != kWhite) {
                leftmost = std::min(leftmost, x);
                top = std::min(top, y);
            }
    // One pixel of slack for the rounding of the band's edge.
    EXPECT_GE(leftmost, x0 - 1);
    EXPECT_LT(top, 60) << "the band rises towards the middle";
}

// The eight neighbours of every text pixel must be text or halo, so the background never touches a
// letter.
TEST_F(PrimitivesTest, HaloTextIsRingedByTheHaloColour) {
    const uint32_t kHalo = 0xF6F2ED;  // red 246, green 242, blue 237
    LOGFONTW lf = {};
    lf.lfHeight = -24;
    // Without smoothing every letter pixel has exactly the text colour; blended edge tones would
    // fail the neighbour check.
    lf.lfQuality = NONANTIALIASED_QUALITY;
    lstrcpyW(lf.lfFaceName, L"Tahoma");
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ kept = SelectObject(canvas_.dc(), font);
    SetBkMode(canvas_.dc(), TRANSPARENT);
    DrawHaloText(20, 20, L"Hx", RGB(0, 0, 0xC0));
    // A font still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(canvas_.dc(), kept);
    DeleteObject(font);

    RgbImage image = canvas_.Image();
    int text = 0, halo = 0;
    // The outermost pixels are left out so that the 3 x 3 neighbourhood stays inside the image.
    for (int y = 1; y < image.height - 1; y++)
        for (int x = 1; x < image.width - 1; x++) {
            uint32_t p = image.At(x, y);
            if (p == kHalo) halo++;
            // RGB() keeps red in the low byte, while image pixels keep blue there, so RGB(0, 0,
            // 0xC0) is read back as 0x0000C0.
            if (p != 0x0000C0) continue;
            text++;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    uint32_t q = image.At(x + dx, y + dy);
                    ASSERT_TRUE(q == 0x0000C0 || q == kHalo) << "at " << x + dx << "," << y + dy;
                }
        }
    // If no text were drawn, the loop above would pass without checking anything.
    EXPECT_GT(text, 20);
    EXPECT_GT(halo, text / 2);
}

// The entry for i of n is at 48 * (n / 4 - 1) + i - 1 and holds the angle i / n of a full turn.
// For n = 12 and i = 2 that is 48 * 2 + 1, at 60 degrees.
TEST(DirectionTables, HoldTheirAngles) {
    BuildCircleTables();
    ASSERT_TRUE(CircleTablesBuilt);
    EXPECT_NEAR(0.0f, CircleCosines[0], 1e-6f);  // n = 4, i = 1: a quarter turn
    EXPECT_NEAR(1.0f, CircleSines[0], 1e-6f);
    EXPECT_NEAR(1.0f, CircleCosines[3], 1e-6f);             // n = 4, i = 4: the full turn
    EXPECT_NEAR(0.5f, CircleCosines[48 * 2 + 1], 1e-6f);    // n = 12, i = 2: 60 degrees
    EXPECT_NEAR(1.0f, CircleCosines[48 * 11 + 47], 1e-6f);  // n = 48, i = 48

    BuildOctantDirectionTables();
    ASSERT_TRUE(OctantTablesBuilt);
    // a = 0: t1 = pi/2, t2 = 0; a = 1: both pi/4.
    EXPECT_NEAR(1.0f, OctantDirections[0][0], 1e-6f);
    EXPECT_NEAR(0.0f, OctantDirections[1][0], 1e-6f);
    EXPECT_NEAR(-1.0f, OctantDirections[2][0], 1e-6f);
    EXPECT_NEAR(0.0f, OctantDirections[4][0], 1e-6f);
    EXPECT_NEAR(1.0f, OctantDirections[5][0], 1e-6f);
    const float half = 0.70710678f;
    // Index 512 stands for a = 1, where both angles are pi/4, so these entries differ only in
    // sign.
    EXPECT_NEAR(half, OctantDirections[0][512], 1e-6f);
    EXPECT_NEAR(half, OctantDirections[1][512], 1e-6f);
    EXPECT_NEAR(-half, OctantDirections[6][512], 1e-6f);
    EXPECT_NEAR(half, OctantDirections[7][512], 1e-6f);
}

}  // namespace
