// Tests of the score-unit drawing layer.
#include <gtest/gtest.h>

#include "render/canvas.h"
#include "render/primitives.h"
#include "render/scoreunits.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"

namespace scoreunits_test {

// Checks the arithmetic and the GDI calls of the score-unit layer: rounding to device units,
// minimum widths, drawing scales, output colours, small staves, layout-only mode and bar line
// strokes. The layer takes its state from globals and from two source functions, so a test steers
// it by setting gZoom, gShade, PrintingMode or the page size and then calling the layer. SetUp
// sets screen drawing at zoom 1 and known colours before each test; TearDown removes the sources
// and clears the modes so that later suites don't inherit them.
double gZoom = 1.0;
double TestZoom() { return gZoom; }
bool gShade = false;
bool TestShade() { return gShade; }

// Screen drawing at zoom 1 from the page origin; everything put back after.
class ScoreUnitsTest : public testing::Test {
protected:
    // The table entries set here are the ones the tests compare as pixels: 3 is the shade grey
    // 0x999999, 7 black and 56 the highlight 0x3C6EFF.
    void SetUp() override {
        gZoom = 1.0;
        gShade = false;
        SetDrawingZoomSource(TestZoom);
        SetShadeUnhighlightedSource(TestShade);
        ViewOrigin = {};
        ViewPixelOffset = {};
        PrintingMode = 0;
        LayoutOnlyMode = 0;
        CurrentDrawStaff = 1;
        ColourTable[3] = RGB(153, 153, 153);
        ColourTable[7] = RGB(0, 0, 0);
        ColourTable[56] = RGB(60, 110, 255);
    }
    void TearDown() override {
        SetDrawingZoomSource(nullptr);
        SetShadeUnhighlightedSource(nullptr);
        PrintingMode = 0;
        LayoutOnlyMode = 0;
        StaveAttributes.smallStave[1] = false;
        ScorePageWidth254 = ScorePageHeight254 = 0;
        ResetUnicodeLayerForTesting();
    }
};

TEST_F(ScoreUnitsTest, RoundsDeviceValuesHalfAwayFromZero) {
    const struct {
        const char* name;
        double zoom, originX, value;
        int offsetX;
        // On screen a unit is 2 device units times the zoom. With origin 10, (1.25 + 10) * 2 =
        // 22.5 rounds to 23; with pixel offset 4, (1.25 - 4) * 2 = -5.5 rounds to -6. Lengths
        // ignore origin and offset and stay 3. At zoom 1.33, 30 units are 79.8, so 80.
        int x, length;
    } kCases[] = {
        {"-2.5 device units",       1.0,  0,  -1.25, 0, -3,  -3 },
        {"+2.5 device units",       1.0,  0,  1.25,  0, 3,   3  },
        {"just below a half",       1.0,  0,  1.24,  0, 2,   2  },
        {"origin added first",      1.0,  10, 1.25,  0, 23,  3  },
        {"pixel offset subtracted", 1.0,  0,  1.25,  4, -6,  3  },
        {"zoom 1.33",               1.33, 0,  30,    0, 80,  80 },
        {"negative at zoom 1.33",   1.33, 0,  -30,   0, -80, -80},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        gZoom = c.zoom;
        ViewOrigin = {c.originX, c.originX};
        ViewPixelOffset = {c.offsetX, c.offsetX};
        EXPECT_EQ(c.x, ScoreToDeviceX(c.value));
        EXPECT_EQ(c.length, ScoreToDeviceLength(c.value));
    }
    gZoom = 1.0;
    ViewOrigin = {0, 1};
    ViewPixelOffset = {0, 3};
    // This is 10.5 rounded to 11; subtracting the offset, as x does, would give -2.
    EXPECT_EQ(RoundAway(2 * (1.25 + 1 + 3)), ScoreToDeviceY(1.25)) << "the y offset is added";
}

TEST_F(ScoreUnitsTest, WidensThinLengthsOnScreenOnly) {
    gZoom = 1.33;
    double w = 0.5;
    EnsureMinimumPixelSize(&w);
    // A length below one pixel grows to 1.01 pixels, here about 0.76 units, and keeps its sign.
    // Lengths that are already wide enough stay exact, as does a thin one when printing.
    EXPECT_DOUBLE_EQ(1.01 / 1.33, w);
    double negative = -0.5;
    EnsureMinimumPixelSize(&negative);
    EXPECT_DOUBLE_EQ(-1.01 / 1.33, negative);
    double wide = 2;
    EnsureMinimumPixelSize(&wide);
    EXPECT_EQ(2, wide);

    PrintingMode = 1;
    double printed = 0.5;
    EnsureMinimumPixelSize(&printed);
    EXPECT_EQ(0.5, printed);
}

TEST_F(ScoreUnitsTest, ScalesByModeAndSystem) {
    ScorePageWidth254 = 2000;
    ScorePageHeight254 = 2800;
    SetUnicodeLayerModeForTesting(true, 510);
    EXPECT_EQ(2, MaxDrawScale()) << "screen";
    EXPECT_EQ(4.0, BeamSpacing());
    EXPECT_EQ(2.0, BeamThickness());
    PrintingMode = 1;
    EXPECT_EQ(16, MaxDrawScale()) << "printing with the wide calls";
    EXPECT_EQ(3.53, BeamSpacing());
    EXPECT_EQ(2.38, BeamThickness());
    SetUnicodeLayerModeForTesting(false, 400);
    // The longer page side sets the limit: 16383 / 2800 is about 5.85. For the small page below,
    // 16383 / 800 would be about 20.5, so the cap of 16 holds.
    EXPECT_DOUBLE_EQ(16383.0 / 2800, MaxDrawScale()) << "printing with the ANSI calls";
    ScorePageWidth254 = 500;
    ScorePageHeight254 = 800;
    EXPECT_EQ(16, MaxDrawScale()) << "a small page keeps 16";
    // The factor matters: it lies five floating-point steps above 1, while EXPECT_DOUBLE_EQ
    // accepts four, so a plain 1.0 / 16 would not pass.
    EXPECT_DOUBLE_EQ(1.000000000000001 / 16, OnePixelInScoreUnits());
}

TEST_F(ScoreUnitsTest, PrintsTheHighlightColoursBlack) {
    EXPECT_EQ(56, OutputColourIndex(56));
    PrintingMode = 1;
    EXPECT_EQ(7, OutputColourIndex(56));
    EXPECT_EQ(7, OutputColourIndex(57));
    EXPECT_EQ(58, OutputColourIndex(58));
    SetOutputDrawColour(56);
    EXPECT_EQ(RGB(0, 0, 0), CurrentDrawColour);
}

TEST_F(ScoreUnitsTest, ScalesSmallStavesToTwoThirds) {
    EXPECT_EQ(-5, SmallStaffScaleInt(-5));
    EXPECT_EQ(3.0, SmallStaffScale(3.0));
    StaveAttributes.smallStave[1] = true;
    // -5 * 2 / 3 is -3.33; rounding down would give -4.
    EXPECT_EQ(-3, SmallStaffScaleInt(-5)) << "toward zero";
    EXPECT_EQ(4, SmallStaffScaleInt(6));
    EXPECT_EQ(2.0, SmallStaffScale(3.0));
    CurrentDrawStaff = 2;
    EXPECT_EQ(3.0, SmallStaffScale(3.0)) << "another staff";
}

TEST_F(ScoreUnitsTest, LayoutOnlyModeDrawsNothing) {
    DrawingCanvas canvas(100, 100);
    ASSERT_TRUE(canvas.ok());
    CurrentDrawColour = RGB(0, 0, 0);
    // The GDI position and DrawCurrentPoint are set to a known point, because the move and line
    // calls must leave both alone in layout-only mode as well as draw no pixel.
    MoveToEx(canvas.dc(), 3, 4, nullptr);
    DrawCurrentPoint = {3, 4};
    LayoutOnlyMode = 1;
    FillScoreRect(1, -1, 20, -20);
    FrameScoreRect(1, -1, 20, -20);
    MoveToScorePoint(10, -10);
    LineToScorePoint(30, -30, 1);
    LineByScoreOffset(5, 5, 1);
    DottedLineByScoreOffset(5, 5, 1);
    FillScoreEllipse(20, -20, 5);
    DrawScoreEllipse(20, -20, 8, 1);
    FillScoreBand(2, -40, 20, -30, 40, -40, 2);
    EXPECT_EQ(0, DrawBarLineStroke(7, false, 5, 1, 10, 20, 10, 1));
    // ASSERT rather than EXPECT stops at the first wrong pixel instead of reporting up to ten
    // thousand.
    for (uint32_t p : canvas.Image().pixels) ASSERT_EQ(0xFFFFFFu, p);
    POINT position;
    GetCurrentPositionEx(canvas.dc(), &position);
    EXPECT_EQ(3, position.x);
    EXPECT_EQ(4, DrawCurrentPoint.y);

    LayoutOnlyMode = 0;
    FillScoreRect(1, -1, 20, -20);
    EXPECT_EQ(0u, canvas.Pixel(10, 10)) << "drawn once the mode is off";
}

TEST_F(ScoreUnitsTest, BarLineStrokeShadesItsFirstPart) {
    DrawingCanvas canvas(40, 60);
    ASSERT_TRUE(canvas.ok());
    gZoom = 0.5;  // one score unit a pixel at the screen's 2 logical units
    gShade = true;
    // A first part from y 5 to 15 and a second from 25 to 35, 4 units wide at x 10.
    EXPECT_EQ(17, DrawBarLineStroke(56, false, 10, 5, 10, 25, 10, 4));
    // Pixel row 10 lies in the first part, row 30 in the second and row 20 in the gap between
    // them.
    EXPECT_EQ(0x999999u, canvas.Pixel(11, 10)) << "grey while shading";
    EXPECT_EQ(0x3C6EFFu, canvas.Pixel(11, 30)) << "the object's colour";
    EXPECT_EQ(0xFFFFFFu, canvas.Pixel(11, 20));

    PrintingMode = 1;  // highlight prints black; the shade is the setting's
    gShade = false;
    // Printing uses 16 units where the screen uses 2, so this zoom again makes one score unit a
    // pixel and the same pixels can be sampled.
    gZoom = 1.0 / 16;
    // The strokes of the screen pass would otherwise still be there under the second check.
    canvas.Fill(RGB(255, 255, 255));
    DrawBarLineStroke(56, false, 10, 5, 10, 25, 10, 4);
    EXPECT_EQ(0u, canvas.Pixel(11, 10));
    EXPECT_EQ(0u, canvas.Pixel(11, 30));
}

TEST_F(ScoreUnitsTest, KeepsTwoHundredPairs) {
    RecordedPairList.count = 0;
    for (int i = 1; i <= 201; i++) RecordPair(i, -i);
    // The count stops at 199 although slot 199 is written: the 200th pair goes there without being
    // counted, and so does the 201st, in its place.
    EXPECT_EQ(199, RecordedPairList.count);
    EXPECT_EQ(199, RecordedPairList.a[198]);
    EXPECT_EQ(201, RecordedPairList.a[199]) << "the 201st pair overwrote the 200th";
    EXPECT_EQ(-201, RecordedPairList.b[199]);
}

// From x 10 the call returns 16.1, an advance of 6.1 units.
TEST_F(ScoreUnitsTest, RepeatDotsAdvanceByTheirWidth) { EXPECT_DOUBLE_EQ(16.1, DrawRepeatDots(10, 0, 6)); }

}  // namespace scoreunits_test
