// Stave-line removal on printed pages: free line goes, line under stems, beams
// and noteheads stays, a short free stretch between close stems stays, and the
// grey copy is erased to white.
#include <gtest/gtest.h>

#include <vector>

#include "pagedrawing.h"
#include "reading/pipeline/linesremoval.h"

namespace linesremoval_test {

using pagedrawing::Page;

const int32_t kSpace = 20, kThickness = 2, kTop = 100;

StaveRecord OneStave() {
    StaveRecord s{};
    s.left = 50;
    s.right = 950;
    s.top = kTop;
    s.bottom = kTop + 4 * kSpace;
    s.lineCount = 5;
    s.lineThickness = kThickness;
    s.kind = kStaveNormal;
    s.gapStartX = s.gapEndX = -1;
    return s;
}

struct Removal {
    Page source{1000, 300};
    Page output;
    StaveRecord stave = OneStave();

    Removal() { pagedrawing::DrawStave(source, 50, 949, kTop, kSpace, kThickness); }
    void Run(GreyPlane* grey = nullptr) {
        output = source;
        LineRemovalStave s;
        s.stave = &stave;
        s.spacing = kSpace;
        s.lineUnit = 2;
        RemovePrintedStaveLines(source.Plane(), output.Plane(), grey, s);
    }
    bool LineInk(int line, int32_t x) const {
        const int32_t y = kTop + line * kSpace;
        return output.Black(x, y) || output.Black(x, y + 1);
    }
};

TEST(LineRemoval, FreeLineGoesAndStemsKeepTheirLine) {
    Removal r;
    r.source.Fill(400, 60, 401, kTop + 4 * kSpace + 40);  // a stem through the stave
    r.Run();
    for (int line = 0; line < 5; line++) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(r.LineInk(line, 200));
        EXPECT_FALSE(r.LineInk(line, 700));
        EXPECT_TRUE(r.output.Black(400, kTop + line * kSpace));
    }
}

TEST(LineRemoval, BeamLyingOnALineKeepsItsPixels) {
    Removal r;
    r.source.Fill(300, kTop + 2 * kSpace - 3, 600, kTop + 2 * kSpace + 5);  // a beam along line 2
    r.Run();
    for (int32_t x = 300; x <= 600; x += 25) EXPECT_TRUE(r.LineInk(2, x)) << x;
    EXPECT_FALSE(r.LineInk(2, 200));
    EXPECT_FALSE(r.LineInk(2, 700));
}

TEST(LineRemoval, ShortFreeStretchBetweenCloseStemsStays) {
    Removal r;
    // Two stems 6 pixels apart (less than half a space) and two 40 apart.
    r.source.Fill(300, 60, 301, 220);
    r.source.Fill(308, 60, 309, 220);
    r.source.Fill(600, 60, 601, 220);
    r.source.Fill(642, 60, 643, 220);
    r.Run();
    for (int32_t x = 302; x < 308; x++) EXPECT_TRUE(r.LineInk(1, x)) << x;
    for (int32_t x = 612; x < 632; x++) EXPECT_FALSE(r.LineInk(1, x)) << x;
}

TEST(LineRemoval, NoteheadOnALineStaysWhole) {
    Removal r;
    pagedrawing::DrawHead(r.source, 500, kTop + 2 * kSpace, 24, 18);
    r.Run();
    for (int32_t x = 492; x <= 508; x++) EXPECT_TRUE(r.output.Black(x, kTop + 2 * kSpace)) << x;
}

TEST(LineRemoval, GreyCopyIsErasedToWhiteWithItsFringe) {
    Removal r;
    std::vector<uint8_t> grey(size_t(1000) * 300, 250);
    for (int32_t x = 50; x < 950; x++) {
        grey[size_t(kTop - 1) * 1000 + x] = 180;  // the lighter fringe above line 0
        grey[size_t(kTop) * 1000 + x] = 20;
        grey[size_t(kTop + 1) * 1000 + x] = 20;
        grey[size_t(kTop + 2) * 1000 + x] = 200;  // and below
    }
    GreyPlane plane{grey.data(), 1000, 300, 1000};
    r.Run(&plane);
    for (int32_t y = kTop - 1; y <= kTop + 2; y++) EXPECT_EQ(255, grey[size_t(y) * 1000 + 200]) << y;
    EXPECT_EQ(250, grey[size_t(kTop - 3) * 1000 + 200]);
}

TEST(LineRemoval, LineOffThePageTopLeavesItsColumns) {
    Removal r;
    r.stave.top = -1;  // line 0 then lies on row 0, which is left out
    r.stave.bottom = int16_t(r.stave.top + 4 * kSpace);
    r.source = Page(1000, 300);
    pagedrawing::DrawStave(r.source, 50, 949, 0, kSpace, 1);
    r.stave.lineThickness = 1;
    r.Run();
    EXPECT_TRUE(r.output.Black(200, 0));
    EXPECT_FALSE(r.output.Black(200, kSpace));
}

}  // namespace linesremoval_test

namespace linesremoval_test {

// Pages read as handwritten music, at 300 dpi.
struct HandwrittenRemoval : Removal {
    void RunHandwrittenPage() {
        output = source;
        LineRemovalStave s;
        s.stave = &stave;
        s.spacing = kSpace;
        RemoveLinesOfHandwrittenPage(source.Plane(), output.Plane(), s, 300);
    }
    void RunStrokeMap() {
        output = source;
        LineRemovalStave s;
        s.stave = &stave;
        s.spacing = kSpace;
        ASSERT_TRUE(RemoveLinesByStrokeMap(output.Plane(), s, 300));
        TrimLineEnds(output.Plane(), s);
    }
};

TEST(HandwrittenLineRemoval, StretchAfterAWhiteColumnEndingInAGapIsErased) {
    HandwrittenRemoval r;
    for (int line = 0; line < 5; line++) {
        const int32_t y = kTop + line * kSpace;
        r.source.Set(300, y, false);  // a white column before the stretch ...
        r.source.Set(300, y + 1, false);
        r.source.Set(305, y, false);  // ... and one after it: a stretch of 4 columns
        r.source.Set(305, y + 1, false);
    }
    r.source.Fill(150, 60, 153, 220);  // a stroke the line runs into from the stave's start
    r.RunHandwrittenPage();
    for (int32_t x = 301; x < 305; x++)
        EXPECT_FALSE(r.LineInk(2, x)) << x;  // after a white column, ended by a gap
    EXPECT_TRUE(r.LineInk(2, 100));          // from the stave's end into the stroke: no white column first
}

TEST(HandwrittenLineRemoval, StrokeMapKeepsTallAndSlantedStrokes) {
    HandwrittenRemoval r;
    r.source.Fill(400, 60, 401, 220);  // taller than three quarters of a space
    for (int32_t i = 0; i < 60; i++)
        r.source.Fill(700 + i / 2, kTop + 2 * kSpace - 30 + i, 701 + i / 2,
                      kTop + 2 * kSpace - 30 + i);  // slanted across line 2
    r.RunStrokeMap();
    for (int line = 0; line < 5; line++) EXPECT_TRUE(r.output.Black(400, kTop + line * kSpace)) << line;
    EXPECT_TRUE(r.output.Black(715, kTop + 2 * kSpace));
    EXPECT_FALSE(r.LineInk(2, 200));
    EXPECT_FALSE(r.LineInk(2, 550));
}

}  // namespace linesremoval_test
