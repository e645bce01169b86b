// Music glyphs drawn by name on a canvas in the score view's mapping: each
// family lands where its origin promises at every size variant and zoom, the
// automatic variant, the small "dot" rule, names that are missing, layout-only
// drawing and a broken selection order.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/fonts.h"
#include "render/glyphlookup.h"
#include "render/musicglyph.h"
#include "render/scoreunits.h"
#include "rendertestsupport.h"
#include "score/niffwritererror.h"
#include "score/score.h"
#include "foundation/viewwindows.h"

namespace musicglyph_test {

// A staff space is one fifteenth of the font's em, so these stand for ems of 90, 60 and 40 units.
// Multiplied by the zoom they give pixels: variant 1 at zoom 2 has 8-pixel spaces.
const double kSpaceUnits[kMusicFontVariants] = {6, 4, 8.0 / 3};  // a staff space in score units
// Score y grows upwards while canvas rows grow downwards, so a negative y lands on the canvas. At
// zoom 2 the point falls on pixel (120, 120), the middle of the 240-pixel side.
const double kX = 60, kY = -60;                                  // where each glyph is drawn
const int kCanvasSide = 240;

// Glyphs are drawn smoothed: at the smallest sizes thin strokes are only tinted.
bool IsTinted(uint32_t p) { return (p & 0xFF) < 224 || ((p >> 8) & 0xFF) < 224 || ((p >> 16) & 0xFF) < 224; }

class MusicGlyphTest : public ProgramFontsTest {
protected:
    // The small-stave flag is global and would change the automatic variant in later tests, so it
    // is cleared here even if a test ends early.
    void TearDown() override {
        StaveAttributes.smallStave[0] = false;
        ProgramFontsTest::TearDown();
    }
    // Each call draws on a fresh canvas, so the ink of two calls never merges. The origin is the
    // same each time, so two heights can be compared for exact equality.
    int SharpHeight(int variant) {
        DrawingCanvas canvas(kCanvasSide, kCanvasSide);
        PrepareCanvas(canvas);
        DrawMusicGlyph("sharp", 0, variant, kX, kY);
        return FindInk(canvas).Height();
    }
    // The glyph's origin in canvas pixels.
    double OriginX() const { return ScoreToDeviceX(kX) / MaxDrawScale(); }
    // Negated to turn the upward score axis into rows counted down from the top of the canvas.
    double OriginY() const { return -ScoreToDeviceY(kY) / MaxDrawScale(); }
};

enum class Across { kStartsAtOrigin, kEndsAtOrigin, kCentred };
enum class Upright { kCentred, kBottomAt, kTopAt };

struct GlyphCase {
    const char* name;
    // Added to the code found by name. For "chead", 1 picks the notehead that ends at the origin
    // instead of starting there.
    int codeOffset;
    Across across;
    Upright upright;
    // Counted in staff spaces, positive upwards. For "flagu1" at variant 0 and zoom 2 a space is
    // 12 pixels, so 2.5 puts the top of the ink 30 pixels above the origin.
    double edgeSpaces;  // kBottomAt, kTopAt: the ink edge above the origin
    double tallSpaces;  // the ink's height where it is known, else 0
    double slack;       // pixels: smoothing and rounding
};

// clang-format off
// The thin tip of a flag fades out in smoothing: it is allowed two more pixels.
const GlyphCase kFamilies[] = {
    {"chead",    0, Across::kStartsAtOrigin, Upright::kCentred,  0,   0, 2},
    {"chead",    1, Across::kEndsAtOrigin,   Upright::kCentred,  0,   0, 2},
    {"sbhead",   0, Across::kStartsAtOrigin, Upright::kCentred,  0,   0, 2},
    {"sharp",    0, Across::kStartsAtOrigin, Upright::kCentred,  0,   3, 2},
    {"accent",   0, Across::kCentred,        Upright::kCentred,  0,   0, 2},
    {"crest",    0, Across::kStartsAtOrigin, Upright::kCentred,  0,   0, 2},
    {"mrest",    0, Across::kStartsAtOrigin, Upright::kBottomAt, 0,   0, 2},
    {"ts3",      0, Across::kStartsAtOrigin, Upright::kBottomAt, 0,   2, 2},
    {"flagu1",   0, Across::kStartsAtOrigin, Upright::kTopAt,    2.5, 0, 4},
    {"coda",     0, Across::kStartsAtOrigin, Upright::kBottomAt, 0,   0, 2},
};
// clang-format on

TEST_F(MusicGlyphTest, EachFamilyLandsInTheBoxItsOriginPromises) {
    for (double zoom : {1.33, 2.0}) {
        for (int variant = 0; variant < kMusicFontVariants; variant++) {
            for (const GlyphCase& c : kFamilies) {
                SCOPED_TRACE(std::string(c.name) + " + " + std::to_string(c.codeOffset) + ", variant " +
                             std::to_string(variant) + ", zoom " + std::to_string(zoom));
                zoom_ = zoom;
                DrawingCanvas canvas(kCanvasSide, kCanvasSide);
                PrepareCanvas(canvas);
                SetDrawColour(7);
                DrawMusicGlyph(c.name, c.codeOffset, variant, kX, kY);
                // The looser ink test counts faint smoothed pixels too; otherwise thin strokes
                // would seem to end early at the small variants.
                PixelBox ink = FindInk(canvas, IsTinted);
                // An empty box has no meaningful edges to compare, so the test stops here.
                ASSERT_FALSE(ink.Empty());
                const double space = kSpaceUnits[variant] * zoom, ox = OriginX(), oy = OriginY();
                const double slack = c.slack;
                switch (c.across) {
                case Across::kStartsAtOrigin: EXPECT_NEAR(ox, ink.left, slack); break;
                case Across::kEndsAtOrigin: EXPECT_NEAR(ox, ink.right, slack); break;
                case Across::kCentred: EXPECT_NEAR(ox, (ink.left + ink.right) / 2.0, slack); break;
                }
                switch (c.upright) {
                case Upright::kCentred: EXPECT_NEAR(oy, (ink.top + ink.bottom) / 2.0, slack); break;
                // Subtracted because a height above the origin means a smaller row number.
                case Upright::kBottomAt: EXPECT_NEAR(oy - c.edgeSpaces * space, ink.bottom, slack); break;
                case Upright::kTopAt: EXPECT_NEAR(oy - c.edgeSpaces * space, ink.top, slack); break;
                }
                if (c.tallSpaces > 0) {
                    // The tolerance grows with the glyph. The sharp at variant 0 and zoom 2 should
                    // be 36 pixels tall, give or take 2 + 1.2.
                    EXPECT_NEAR(c.tallSpaces * space, ink.Height(), slack + 0.1 * space);
                }
            }
        }
    }
}

TEST_F(MusicGlyphTest, TheAutomaticVariantFollowsSmallStaffAndCueSize) {
    struct Case {
        const char* name;
        bool small, cue;
        // A small staff and cue size each move one step down the sizes, and together they add up
        // to variant 2.
        int variant;
    };
    const Case kCases[] = {
        {"normal staff, normal notes", false, false, 0},
        {"small staff",                true,  false, 1},
        {"cue notes",                  false, true,  1},
        {"cue notes on a small staff", true,  true,  2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Both flags must be set before the calls below, since the variant is worked out from this
        // shared state and not from arguments.
        StaveAttributes.smallStave[0] = c.small;
        CueSizeFlag = c.cue;
        EXPECT_EQ(c.variant, AutomaticSizeVariant());
        // Drawn with -1, the sharp is as tall as with the variant itself.
        EXPECT_EQ(SharpHeight(c.variant), SharpHeight(-1));
    }
    // Back to normal size, so that the last check depends only on the explicit variant numbers.
    CueSizeFlag = 0;
    StaveAttributes.smallStave[0] = false;
    EXPECT_EQ(SharpHeight(2), SharpHeight(7)) << "variants above 2 draw as 2";
}

TEST_F(MusicGlyphTest, ASmallDotIsASquareOnScreenAndTheGlyphOtherwise) {
    struct Case {
        const char* name;
        double zoom;
        bool printing;
        bool square;
    };
    // The square is used on screen at 1.5 but no longer at 2, and printing keeps the glyph even at
    // a zoom where the screen gets the square.
    const Case kCases[] = {
        {"screen at 1.33", 1.33, false, true },
        {"screen at 1.5",  1.5,  false, true },
        {"screen at 2",    2.0,  false, false},
        {"printing 1.33",  1.33, true,  false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        zoom_ = c.zoom;
        PrintingMode = c.printing;
        DrawingCanvas canvas(kCanvasSide, kCanvasSide);
        PrepareCanvas(canvas);
        SetDrawColour(7);
        DrawMusicGlyph("dot", 0, 0, kX, kY);
        PixelBox ink = FindInk(canvas);
        ASSERT_FALSE(ink.Empty());
        if (c.square) {
            // Side 2 x 1.000000000000001 / zoom units from (x - 1, y - 1): two pixels.
            EXPECT_EQ(2, ink.Width());
            EXPECT_EQ(2, ink.Height());
            // At zoom 1.33 the left edge is expected near 59 x 1.33 = 78.5.
            EXPECT_NEAR((kX - 1) * c.zoom, ink.left, 1);
            // The square rises from y - 1, so that is its lower edge: 61 x 1.33 = 81.1 rows down.
            EXPECT_NEAR(-(kY - 1) * c.zoom, ink.bottom, 1);
        } else {
            // The glyph, centred on the origin and wider than the square.
            EXPECT_NEAR(OriginX(), (ink.left + ink.right) / 2.0, 1.5);
            EXPECT_NEAR(OriginY(), (ink.top + ink.bottom) / 2.0, 1.5);
            // The width tells the two apart, since a two-pixel square could also pass the centring
            // checks.
            EXPECT_GT(ink.Width(), 2);
        }
    }
}

TEST_F(MusicGlyphTest, AnUnknownNameDrawsNothingAndLeavesTheSelectionFree) {
    DrawingCanvas canvas(kCanvasSide, kCanvasSide);
    PrepareCanvas(canvas);
    // Names are matched by case, so "Chead" does not find "chead".
    for (const char* name : {"nosuchglyph", "Chead", ""}) {
        SCOPED_TRACE(name);
        DrawMusicGlyph(name, 0, 0, kX, kY);
        EXPECT_TRUE(FindInk(canvas).Empty());
        // A selection left open by a failed lookup would make the next glyph throw.
        EXPECT_EQ(0, MusicFontSelected);
    }
    DrawMusicGlyph(nullptr, 0, 0, kX, kY);
    EXPECT_TRUE(FindInk(canvas).Empty());
}

TEST_F(MusicGlyphTest, LayoutOnlyDrawsNothingButUpdatesTheFonts) {
    DrawingCanvas canvas(kCanvasSide, kCanvasSide);
    PrepareCanvas(canvas);
    LayoutOnlyMode = 1;
    // Changed after the canvas is prepared, so the new zoom reaches MusicFontZoom through the draw
    // calls, although they leave no ink.
    zoom_ = 2;
    for (const char* name : {"chead", "dot", "bracket1"}) DrawMusicGlyph(name, 0, 0, kX, kY);
    EXPECT_TRUE(FindInk(canvas).Empty());
    EXPECT_EQ(2.0, MusicFontZoom);
    EXPECT_EQ(0, MusicFontSelected);
}

TEST_F(MusicGlyphTest, ADoubleSelectionThrowsAndPaintingCatchesIt) {
    DrawingCanvas canvas(kCanvasSide, kCanvasSide);
    PrepareCanvas(canvas);
    HGDIOBJ before = GetCurrentObject(canvas.dc(), OBJ_FONT);
    // Left open on purpose: DrawMusicGlyph makes its own selection and must find this one in its
    // way.
    SelectMusicFont(MusicFonts[0]);
    EXPECT_THROW(DrawMusicGlyph("chead", 0, 0, kX, kY), CNiffWriterError);

    // This fails as well, because the throw above does not close the open selection. The wrapper
    // reports the error as false and restores the font that was current before.
    bool painted = PaintCatchingDrawingErrors([] { DrawMusicGlyph("chead", 0, 0, kX, kY); });
    EXPECT_FALSE(painted);
    EXPECT_EQ(0, MusicFontSelected) << "the open selection is released";
    EXPECT_EQ(before, GetCurrentObject(canvas.dc(), OBJ_FONT));

    EXPECT_TRUE(PaintCatchingDrawingErrors([] { DrawMusicGlyph("chead", 0, 0, kX, kY); }));
    EXPECT_FALSE(FindInk(canvas).Empty()) << "the next glyph draws";
    // The finished glyph closed its own selection, so drawing text directly now has none to use.
    EXPECT_THROW(DrawGlyphText(FindGlyphByName("chead"), 0, kX, kY), CNiffWriterError)
        << "drawing without a selection";
}

TEST_F(MusicGlyphTest, DrawGlyphIfVisibleReachesTheGlyph) {
    DrawingCanvas canvas(kCanvasSide, kCanvasSide);
    PrepareCanvas(canvas);
    // The view covers x from 0 to 100 and y from -100 to 0.
    ViewScoreBounds = {0, 100, -100, 0};
    // At zoom 1.33, x 150 would be pixel 199.5, still on the canvas, so the missing ink comes from
    // the visibility check and not from clipping.
    DrawGlyphIfVisible("sharp", 0, 0, 150, kY);
    EXPECT_TRUE(FindInk(canvas).Empty()) << "outside the view";
    DrawGlyphIfVisible("sharp", 0, 0, kX, kY);
    EXPECT_FALSE(FindInk(canvas).Empty());
}

}  // namespace musicglyph_test
