// Text styles and styled text: the style table, style codes and colour codes,
// note symbols, right alignment, the find-match highlight, the map from text
// kinds and the measurement in a style's cached font.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/scoreunits.h"
#include "render/textstyles.h"
#include "rendertestsupport.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"

namespace {

const int kWidth = 400, kHeight = 120;
const double kX = 20, kY = -60;  // the baseline, in score units (y up)
const int kStyle = 4;            // Arial 18
const COLORREF kGreen = RGB(0, 200, 0), kBlue = RGB(0, 0, 230), kYellow = RGB(255, 230, 0);

// The pixel is read as 0xRRGGBB, unlike a COLORREF, which keeps red in the low byte. The limits
// are loose so that blended edge pixels near the full colour still count: kGreen arrives as
// 0x00C800, whose green of 200 is well over 120.
bool IsGreen(uint32_t p) { return ((p >> 8) & 0xFF) > 120 && ((p >> 16) & 0xFF) < 100 && (p & 0xFF) < 100; }
bool IsBlue(uint32_t p) { return (p & 0xFF) > 120 && ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100; }
// Exact on purpose: kYellow, RGB(255, 230, 0), is 0xFFE600 in the bitmap, so a pixel blended with
// the text or the background does not widen the measured box.
bool IsYellow(uint32_t p) { return p == 0xFFE600; }
bool IsBlack(uint32_t p) { return ((p >> 16) & 0xFF) < 64 && ((p >> 8) & 0xFF) < 64 && (p & 0xFF) < 64; }

// Identity of the matching text, first character, end character and the Performance Mode flag. The
// identity of -1 is the idle state that SetUp restores before each test.
FindHighlight gMatch = {-1, -1, -1, false};
// Registered once in SetUp and returns the current value, so a test changes the highlight by
// assigning to gMatch and needs no new registration.
FindHighlight CurrentMatch() { return gMatch; }

class StyledTextTest : public ProgramFontsTest {
protected:
    void SetUp() override {
        // Comes before the colour entries, so that nothing the base fixture does to the table can
        // replace them.
        ProgramFontsTest::SetUp();
        ColourTable[3] = kGreen;
        ColourTable[12] = kBlue;
        ColourTable[15] = kYellow;
        gMatch = {-1, -1, -1, false};
        SetFindHighlightSource(CurrentMatch);
    }
    void TearDown() override {
        // The source is a process-wide setting; clearing it keeps later fixtures from drawing with
        // this file's gMatch.
        SetFindHighlightSource(nullptr);
        ProgramFontsTest::TearDown();
    }
    int Styled(const wchar_t* text, int colour = 7, bool rightAligned = false, int identity = -1,
               double x = kX) {
        return DrawStyledText(text, colour, kStyle, true, rightAligned, true, identity, x, kY);
    }
    // The advance of one plain run, drawn on a scratch canvas.
    int RunWidth(const wchar_t* text, bool bold = false) {
        // A canvas of its own keeps the measured run's ink out of the canvas that the calling test
        // inspects.
        DrawingCanvas scratch(kWidth, kHeight);
        PrepareCanvas(scratch);
        return DrawTextInStyle(text, 7, kStyle, bold, false, false, true, false, true, 0, kY);
    }
    // Score units to bitmap pixels takes the zoom alone. The widths returned by the drawing calls
    // are finer device units, which also carry MaxDrawScale(), so they go through UnitsOf first.
    double Pixels(double units) const { return units * zoom_; }
    double UnitsOf(int device) const { return device / (MaxDrawScale() * zoom_); }
};

TEST(TextStyleTable, FacesSizesAndBits) {
    struct Case {
        int style;
        const wchar_t* face;
        int points, bits;
    };
    const Case kCases[] = {
        {0,  L"Arial",           10, 1},
        {1,  L"Times New Roman", 10, 1},
        {13, L"Arial",           18, 3},
        {23, L"Times New Roman", 12, 3},
        {24, L"Times New Roman", 12, 3},
        {27, L"MS Sans Serif",   10, 0},
        {32, L"Times New Roman", 9,  0},
        {39, L"Times New Roman", 20, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.style);
        // The marker text and the -1 values show whether the call wrote each output, which an
        // initial zero or empty name could not.
        wchar_t face[kTextStyleFaceChars] = L"unchanged";
        int height = -1, width = -1, bits = -1;
        GetTextStyleFont(face, &height, &width, &bits, c.style);
        EXPECT_STREQ(c.face, face);
        EXPECT_EQ(c.points, height);
        // Height and width both receive the point size, so Arial 18 gives 18 and 18.
        EXPECT_EQ(c.points, width);
        EXPECT_EQ(c.bits, bits);
    }
    // Style 39 is the last in the table and 40 the first outside it. For such styles the three
    // numbers become 0 but the face is left as it was, so a caller must not take the face as
    // filled in.
    for (int style : {40, -1, 63}) {
        SCOPED_TRACE(style);
        wchar_t face[kTextStyleFaceChars] = L"unchanged";
        int height = -1, width = -1, bits = -1;
        GetTextStyleFont(face, &height, &width, &bits, style);
        EXPECT_STREQ(L"unchanged", face);
        EXPECT_EQ(0, height);
        EXPECT_EQ(0, width);
        EXPECT_EQ(0, bits);
    }
}

TEST(TextStyleForTextKind, MapsEachKind) {
    // Each row holds the kind, the style for a false second argument and the style for a true one.
    // Kind 23 is the only row here where the flag matters: 18 becomes 1.
    const int kKinds[][3] = {
        {0,  2,  2 },
        {4,  19, 19},
        {5,  16, 16},
        {6,  14, 14},
        {7,  14, 14},
        {22, 14, 14},
        {14, 17, 17},
        {21, 23, 23},
        {23, 18, 1 },
        {24, 20, 20},
        {25, 15, 15},
        {1,  32, 32},
        {16, 32, 32},
    };
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k[0]);
        EXPECT_EQ(k[1], TextStyleForTextKind(k[0], false));
        EXPECT_EQ(k[2], TextStyleForTextKind(k[0], true));
    }
}

TEST_F(StyledTextTest, TheGreyRestIsShownOnScreenAndLeftOutInPrint) {
    for (bool printing : {false, true}) {
        SCOPED_TRACE(printing ? "printing" : "screen");
        PrintingMode = printing;
        DrawingCanvas canvas(kWidth, kHeight);
        PrepareCanvas(canvas);
        int width = Styled(L"H~H");
        // The column where the first letter's advance ends: the width in device units becomes
        // score units, is added to the start at 20, and is then scaled to pixels. Ink on either
        // side belongs to one letter only.
        const int split = int(Pixels(kX + UnitsOf(RunWidth(L"H"))));
        PixelBox first = FindInkInColumns(canvas, 0, split, IsBlack);
        EXPECT_FALSE(first.Empty()) << "the first letter in black";
        PixelBox greenAfter = FindInkInColumns(canvas, split, kWidth, IsGreen);
        PixelBox anyAfter = FindInkInColumns(canvas, split, kWidth);
        if (printing) {
            EXPECT_TRUE(anyAfter.Empty()) << "nothing after the code";
            EXPECT_EQ(RunWidth(L"H"), width);
        } else {
            EXPECT_FALSE(greenAfter.Empty()) << "the second letter in colour 3";
            EXPECT_TRUE(FindInkInColumns(canvas, split, kWidth, IsBlack).Empty());
            // The code character itself adds no advance, so the width is exactly two letters. In
            // print the width stops at the first letter as well as the ink.
            EXPECT_EQ(2 * RunWidth(L"H"), width);
        }
    }
}

TEST_F(StyledTextTest, ACrotchetAndADotAdvanceNineDeviceUnitsEach) {
    DrawingCanvas canvas(kWidth, kHeight);
    PrepareCanvas(canvas);
    const wchar_t text[] = {kCodeCrotchet, kCodeDot, 0};
    // Nine score units for each symbol make 18, which the draw scale and the zoom turn into the
    // returned device units.
    EXPECT_EQ(int(18 * MaxDrawScale() * zoom_), Styled(text));
    PixelBox ink = FindInk(canvas);
    ASSERT_FALSE(ink.Empty());
    // The dot: a square of 1.5 units at (x + 10 + 3 - 1, y + 1 - 1), right of the stem at x + 9.
    EXPECT_NEAR(Pixels(kX + 12 + 2 / zoom_), ink.right, 1);
    // The cut at x + 11 falls between the stem at x + 9 and the dot at x + 12, so that each can be
    // measured alone.
    PixelBox stemAndHead = FindInkInColumns(canvas, 0, int(Pixels(kX + 11)));
    EXPECT_NEAR(Pixels(kX + 9), stemAndHead.right, 1.5) << "the stem at x + 9";
    // Score y runs up and bitmap rows run down: the baseline at -60 lies 60 units from the top, so
    // a stem of 20 units starts at 60 - 20 = 40.
    EXPECT_NEAR(Pixels(-kY - 20), stemAndHead.top, 1.5) << "the stem reaches 20 units above the baseline";
    PixelBox dot = FindInkInColumns(canvas, int(Pixels(kX + 11)), kWidth);
    EXPECT_EQ(2, dot.Height());
}

TEST_F(StyledTextTest, BoldOnAndOffChangesTheRunsFont) {
    DrawingCanvas canvas(kWidth, kHeight);
    PrepareCanvas(canvas);
    const int bold = RunWidth(L"mmm", true), plain = RunWidth(L"mmm");
    // If both widths were equal, the sum checked below would hold even when the bold code did
    // nothing.
    ASSERT_NE(bold, plain);
    const wchar_t boldThenPlain[] = {kCodeBoldOn, L'm', L'm', L'm', kCodeBoldOff, L'm', L'm', L'm', 0};
    EXPECT_EQ(bold + plain, Styled(boldThenPlain));
    // The colour code splits the text into two runs but leaves the font alone, so the total is two
    // plain widths.
    const wchar_t withRed[] = {L'm', L'm', L'm', kCodeRed, L'm', L'm', L'm', 0};
    EXPECT_EQ(2 * plain, Styled(withRed)) << "a colour code ends the run";
}

TEST_F(StyledTextTest, RightAlignedRunsEndAtTheirOwnX) {
    const double right = 200;
    {
        DrawingCanvas canvas(kWidth, kHeight);
        PrepareCanvas(canvas);
        Styled(L"Hm", 7, true, -1, right);
        PixelBox ink = FindInk(canvas);
        EXPECT_NEAR(Pixels(right), ink.right, 3) << "one run ends at x";
        // Shows that the text really extends to the left of x, and is not just a sliver that
        // happens to end there.
        EXPECT_LT(ink.left, Pixels(right) - 10);
    }
    {
        DrawingCanvas canvas(kWidth, kHeight);
        PrepareCanvas(canvas);
        const wchar_t text[] = {L'H', L'm', kCodeItalicOn, L'H', L'm', 0};
        const int first = RunWidth(L"Hm");
        Styled(text, 7, true, -1, right);
        // The second run ends where the first run's advance took x.
        EXPECT_NEAR(Pixels(right + UnitsOf(first)), FindInk(canvas).right, 3);
    }
}

TEST_F(StyledTextTest, TheFindMatchIsHighlightedOnlyForItsText) {
    // The range covers characters 2 up to but not including 4, the "mm" of the text below.
    gMatch = {5, 2, 4, false};
    const wchar_t text[] = L"HHmmHH";
    struct Case {
        const char* name;
        int identity;
        bool performance, printing;
        bool highlighted;
    };
    const Case kCases[] = {
        {"the matching text",   5,  false, false, true },
        {"another text",        6,  false, false, false},
        {"no identity",         -1, false, false, false},
        {"in Performance Mode", 5,  true,  false, false},
        {"printing",            5,  false, true,  false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The two conditions come from different places: Performance Mode travels in the highlight
        // itself, printing is the program's global flag.
        gMatch.performanceMode = c.performance;
        PrintingMode = c.printing;
        DrawingCanvas canvas(kWidth, kHeight);
        PrepareCanvas(canvas);
        // Colour 12 is the blue set up by the fixture, so a switch to colour 7 for the matching
        // text shows as blue pixels vanishing.
        Styled(text, 12, false, c.identity);
        PixelBox box = FindInk(canvas, IsYellow);
        PixelBox blue = FindInk(canvas, IsBlue);
        if (!c.highlighted) {
            EXPECT_TRUE(box.Empty());
            EXPECT_FALSE(blue.Empty()) << "the text keeps its colour";
            continue;
        }
        EXPECT_TRUE(blue.Empty()) << "the matching text is drawn in colour 7";
        ASSERT_FALSE(box.Empty());
        // The ends of the match come from the advances of the text before it and up to its end,
        // cut to whole score units; the box then reaches 2 units further on each side.
        const int xs = int(kX + UnitsOf(RunWidth(L"HH"))), xe = int(kX + UnitsOf(RunWidth(L"HHmm")));
        EXPECT_NEAR(Pixels(xs - 2), box.left, 1.5);
        EXPECT_NEAR(Pixels(xe + 2), box.right, 1.5);
        EXPECT_NEAR(Pixels(16), box.Height(), 1.5);
        // The bottom lies 2 units under the baseline: kY - 2 is -62, thus 62 units from the top.
        // With a height of 16 the box starts at 46.
        EXPECT_NEAR(Pixels(-int(kY - 2)), box.bottom, 1.5);
    }
}

TEST_F(StyledTextTest, StylesOutsideTheTableDrawAsStyleZero) {
    DrawingCanvas canvas(kWidth, kHeight);
    PrepareCanvas(canvas);
    const int zero = DrawTextInStyle(L"Hm", 7, 0, false, false, false, true, false, true, kX, kY);
    // Both drawing calls must fall back alike, for values just past the table, far past it and
    // negative.
    for (int style : {40, 63, 64, 1000, -1}) {
        SCOPED_TRACE(style);
        EXPECT_EQ(zero, DrawTextInStyle(L"Hm", 7, style, false, false, false, true, false, true, kX, kY));
        EXPECT_EQ(zero, DrawStyledText(L"Hm", 7, style, true, false, true, -1, kX, kY));
    }
}

TEST_F(StyledTextTest, LayoutOnlyAndEmptyTexts) {
    DrawingCanvas canvas(kWidth, kHeight);
    PrepareCanvas(canvas);
    EXPECT_EQ(0, Styled(L""));
    // The single-run call returns 4 for an empty text, while the styled call above returns 0
    // because it has no run to draw.
    EXPECT_EQ(4, DrawTextInStyle(L"", 7, kStyle, false, false, false, true, false, true, kX, kY));
    LayoutOnlyMode = 1;
    EXPECT_EQ(0, Styled(L"Hm"));
    EXPECT_EQ(0, DrawTextInStyle(L"Hm", 7, kStyle, false, false, false, true, false, true, kX, kY));
    LayoutOnlyMode = 0;
    // One check serves all the calls above: neither the empty texts nor the layout-only ones may
    // leave ink.
    EXPECT_TRUE(FindInk(canvas).Empty());
    // A null text is told apart from an empty one by -1 instead of 0.
    EXPECT_EQ(-1, Styled(nullptr));
}

TEST_F(StyledTextTest, MeasuringUsesTheCachedFontOnly) {
    HWND kept = MainFrameWindow;
    MainFrameWindow = nullptr;  // the screen's context
    DrawingCanvas canvas(kWidth, kHeight);
    PrepareCanvas(canvas);  // empties the cache
    SIZE before{};
    // Style 19 has not been drawn since the cache was emptied, so this gives the width in the font
    // the screen's context already holds.
    MeasureTextInStyleFont(L"WWWW", 19, &before);
    Styled(L"x", 7, false, -1);  // style 4 only
    // Drawing in style 19 is what puts its font in the cache; the style 4 text before it does not,
    // and measuring alone does not either.
    DrawStyledText(L"x", 7, 19, true, false, true, -1, kX, kY);
    SIZE after{};
    MeasureTextInStyleFont(L"WWWW", 19, &after);
    EXPECT_GT(after.cx, before.cx) << "Times 18 bold at 2 x 1.33 is wider than the screen's own font";
    SIZE outside{};
    MeasureTextInStyleFont(L"WWWW", 99, &outside);
    SIZE zero{};
    MeasureTextInStyleFont(L"WWWW", 0, &zero);
    EXPECT_EQ(zero.cx, outside.cx) << "measured as style 0";
    // The window handle is a global shared with other tests and has to be put back.
    MainFrameWindow = kept;
}

}  // namespace
