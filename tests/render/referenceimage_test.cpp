// Every primitive drawn once, at the score view's zoom 1.33 through the
// score-unit layer and in pixels through GDI+, compared with its reference
// image; and the check itself, which must catch a picture shifted by two pixels.
#include <gtest/gtest.h>

#include "app/programfonts.h"
#include "render/canvas.h"
#include "render/drawingresources.h"
#include "render/primitives.h"
#include "render/scoreunits.h"
#include "rendertestsupport.h"
#include "foundation/viewwindows.h"

namespace referenceimage_test {

// The empty wide literal joins with the narrow macro text, which makes the whole path a wide
// string.
const wchar_t kFontsFolder[] = L"" MERROWDALE_PROGRAM_FONTS;
const double kScoreViewZoom = 1.33;
// The zoom source is set as a function, so the constant needs one to return it.
double ScoreViewZoom() { return kScoreViewZoom; }

// Fixed colours, whatever the system's button colours are.
void UseProgramColours() {
    const ButtonColours classic = {RGB(212, 208, 200), RGB(255, 255, 255), RGB(128, 128, 128), RGB(0, 0, 0),
                                   RGB(128, 128, 128)};
    BuildInterfaceColours(DisplayKind::kTrueColour, classic, ColourTable);
    // Score colours take entries 32 to 63, so colours 56 to 59 used below are entries 24 to 27 of
    // kScoreColours.
    for (int i = 0; i < 32; i++) ColourTable[32 + i] = kScoreColours[i];
}

// The score-unit layer's shapes, in the top 160 pixels (120 units at 1.33).
void DrawScoreUnitShapes(DrawingCanvas& canvas) {
    canvas.UseScoreViewMapping(MaxDrawScale());
    SetDrawColour(7);
    FillScoreRect(10, -10, 30, -20);
    SetDrawColour(11);
    FrameScoreRect(50, -10, 30, -20);
    SetDrawColour(7);
    // 0.5 units come to 0.665 of a pixel at this zoom.
    FillScoreRect(90, -10, 0.5, -20);  // widened to a pixel
    SetDrawColour(8);
    // The next three lines form a chain: each starts where the one before ended, so their order
    // shapes the picture.
    MoveToScorePoint(110, -10);
    LineToScorePoint(140, -30, 1.5);
    LineByScoreOffset(20, 15, 0.5);
    DottedLineByScoreOffset(40, 0, 0.2);
    SetDrawColour(59);
    FillScoreRect(235, -10, -20, -20);  // negative width
    SetDrawColour(56);
    FillScoreEllipse(25, -60, 12);
    SetDrawColour(57);
    DrawScoreEllipse(65, -60, 12, 1);
    SetDrawColour(7);
    FillScoreBand(95, -75, 125, -50, 165, -75, 2);
    SetDrawColour(58);
    // A brush takes its colour when it is created, so this has to follow SetDrawColour.
    HBRUSH brush = CreateSolidBrush(CurrentDrawColour);
    HGDIOBJ keptBrush = SelectObject(canvas.dc(), brush);
    // FillTriangle does no score-unit scaling of its own, so each corner is converted first.
    FillTriangle(float(ScoreToDeviceX(175)), float(ScoreToDeviceY(-75)), float(ScoreToDeviceX(205)),
                 float(ScoreToDeviceY(-75)), float(ScoreToDeviceX(190)), float(ScoreToDeviceY(-50)), nullptr);
    SelectObject(canvas.dc(), keptBrush);
    DeleteObject(brush);
    DrawBarLineStroke(56, false, 215, 45, 20, 70, 30, 1);
    DrawBarLineStroke(7, true, 225, 45, 0, 45, 55, 2.5);
    // The GDI+ and halo shapes are placed in pixels and would land elsewhere under the score
    // mapping.
    canvas.UsePixelMapping();
}

// GDI+ in pixels, rows 160..200.
void DrawPlusShapes(DrawingCanvas& canvas) {
    // Lives until the function returns, when its destructor flushes the shapes, so they are on the
    // canvas before the halo text is drawn.
    PlusTarget plus(canvas);
    SetDrawColour(11);
    FillRectangleClipped(10, -165, 40, -25, plus.get());
    SetDrawColour(8);
    DrawRectangleOutline(100, -165, -40, -25, 2, plus.get());
    SetDrawColour(7);
    DrawLineBetween(110, -165, 150, -190, 5, kCapRoundBoth, plus.get());
    MoveToPoint(160, -165, plus.get());
    LineToPoint(190, -190, 5, kCapRoundEnd, plus.get());
    SetDrawColour(57);
    DrawEllipseOutline(212, -178, 12, 2, plus.get());
    SetDrawColour(56);
    // The disc at 230 overlaps the ring at 212, so the reference also records how the two blend.
    // The alpha is global and is set back right after.
    DrawAlpha = 128;  // half over the ring
    FillEllipse(230, -178, 12, 0, plus.get());
    DrawAlpha = 255;
    SetDrawColour(58);
    FillTriangle(255, -165, 300, -165, 278, -195, plus.get());
    EXPECT_EQ(Gdiplus::Ok, plus.get()->status);
}

// Halo text over a grey band, rows 200..240.
void DrawHaloShapes(DrawingCanvas& canvas) {
    SetDrawColour(3);
    // Rows 202 to 239 over the full width, down to the last row of the canvas.
    FillRectangleClipped(0, -202, canvas.width(), -38, nullptr);
    LOGFONTW lf = {};
    lf.lfHeight = -26;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    // GDI quietly takes another face when this one is missing, and the picture would then differ
    // from the reference.
    lstrcpyW(lf.lfFaceName, L"EB Garamond 12");
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ kept = SelectObject(canvas.dc(), font);
    SetBkMode(canvas.dc(), TRANSPARENT);
    DrawHaloText(12, 205, L"Merrowdale 1.33", RGB(0, 0, 128));
    SelectObject(canvas.dc(), kept);
    DeleteObject(font);
}

class ReferenceImageTest : public testing::Test {
protected:
    // Fonts are loaded once for the suite. The count is kept in a static member so that each SetUp
    // can stop the test when none were found.
    static void SetUpTestSuite() { fontsLoaded_ = LoadProgramFonts(kFontsFolder); }
    static void TearDownTestSuite() { UnloadProgramFonts(); }
    void SetUp() override {
        ASSERT_GT(fontsLoaded_, 0);
        StartGdiplusOnce();
        // Must be set before drawing, since the shapes are scaled through it. The view origin,
        // printing modes and alpha below are globals that other tests may have changed.
        SetDrawingZoomSource(ScoreViewZoom);
        ViewOrigin = {};
        ViewPixelOffset = {};
        PrintingMode = LayoutOnlyMode = 0;
        DrawAlpha = 255;
        UseProgramColours();
    }
    void TearDown() override { SetDrawingZoomSource(nullptr); }

    RgbImage DrawEveryPrimitive() {
        DrawingCanvas canvas(320, 240);
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
        // returning an image does not allow.
        EXPECT_TRUE(canvas.ok());
        DrawScoreUnitShapes(canvas);
        DrawPlusShapes(canvas);
        DrawHaloShapes(canvas);
        return canvas.Image();
    }

    static inline int fontsLoaded_ = 0;
};

TEST_F(ReferenceImageTest, EveryPrimitiveAtTheScoreViewsZoom) {
    EXPECT_TRUE(MatchesReferenceImage(DrawEveryPrimitive(), "primitives"));
}

// Guards against a tolerance so wide that the comparison would pass anything. An image must match
// itself, but not a copy moved by two pixels either way.
TEST_F(ReferenceImageTest, TheCheckCatchesAShiftOfTwoPixels) {
    RgbImage image = DrawEveryPrimitive();
    EXPECT_TRUE(ImagesMatch(image, image));
    for (int axis = 0; axis < 2; axis++) {
        SCOPED_TRACE(axis ? "down" : "right");
        RgbImage shifted = image;
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++) {
                // Each pixel is fetched from two columns left or two rows up: column 5 takes
                // column 3, and columns 0 and 1 have no source and turn white.
                int fromX = axis ? x : x - 2, fromY = axis ? y - 2 : y;
                shifted.pixels[size_t(y) * image.width + x] =
                    fromX < 0 || fromY < 0 ? 0xFFFFFF : image.At(fromX, fromY);
            }
        EXPECT_FALSE(ImagesMatch(shifted, image));
    }
    RgbImage smaller = image;
    // Removes the last row and trims the pixels to fit, so only the size differs.
    smaller.height -= 1;
    smaller.pixels.resize(size_t(smaller.width) * smaller.height);
    EXPECT_FALSE(ImagesMatch(smaller, image)) << "sizes differ";
}

}  // namespace referenceimage_test
