// Stem tracing on drawn heads and stems: length, place, support, and the four
// candidates of a head.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../pipeline/pagedrawing.h"
#include "reading/core/stemtracing.h"

namespace stemtracing_test {

using pagedrawing::Page;

// A five-line stave with a space of 20 pixels: u = 3, v = 2, h = 10.
const int kSpace = 20;
const int kHalf = kSpace / 2;

StaveRecord Stave(int top) {
    StaveRecord s{};
    s.left = 0;
    s.right = 900;
    s.top = int16_t(top);
    s.bottom = int16_t(top + 4 * kSpace);
    s.lineCount = 5;
    s.lineThickness = 2;
    s.staffInSystem = 1;
    s.curveMidX = 450;
    s.curveMidY = s.curveRightY = int16_t(top);
    return s;
}

NoteRecord Head(int left, int top, int duration = kDurationQuarter) {
    NoteRecord n;
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + 26);
    n.top = int16_t(top);
    n.bottom = int16_t(top + kSpace);
    n.duration = duration;
    n.space = kSpace;
    n.doubt = 2;
    return n;
}

struct TraceCase {
    const char* name;
    // Stem rows drawn at the head's right edge, [from, to] inclusive, above the
    // head's top (300); gaps left white.
    int stemTop;
    std::vector<std::pair<int, int>> gaps;
    int length, support;
};

TEST(TraceStem, LengthAndSupportOfDrawnStems) {
    const TraceCase cases[] = {
  // The last band, half filled, needs its retry: support 3.
        {"clean stem three spaces above the head",                           300 - 3 * kSpace, {},           3, 3},
        {"no stem",                                                          0,                {},           0, 1},
        {"a gap of a space ends the length at the gap",                      300 - 6 * kSpace, {{230, 249}}, 2, 3},
        {"a short gap breaking the second band is bridged; support stays 2",
         300 - 6 * kSpace,
         {{250, 257}},
         6,                                                                                                     2},
    };
    StaveRecord stave = Stave(280);
    SetStaveDrawingUnits(&stave, 0);
    ASSERT_EQ(3, StaveLineUnit);
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(600, 500);
        NoteRecord n = Head(200, 300);
        pagedrawing::DrawHead(page, 213, 310, 26, 20);
        if (c.stemTop) page.Fill(n.right - 2, c.stemTop, n.right, 310);
        for (auto [from, to] : c.gaps)
            for (int y = from; y <= to; y++)
                for (int x = n.right - 2; x <= n.right; x++) page.Set(x, y, false);
        int16_t length = 0, offset = 0;
        TraceStem(page.Plane(), n.right - 12, n.top - kHalf, 24, kSpace, &length, &offset, kStemRightSide,
                  false, false);
        EXPECT_EQ(c.length, length);
        EXPECT_EQ(c.support, uint16_t(offset) >> 8);
        if (c.length > 0) {
            n.stemOffset[kSlotUpRight] = offset;
            EXPECT_NEAR(12, StemXByte(n, kSlotUpRight), 3);
            EXPECT_NEAR(n.right - 1, StemPageX(n, kSlotUpRight, StaveLineUnit), 1);
        }
    }
}

TEST(TestStemBand, FreeStemAgainstStemInDarkArea) {
    StaveRecord stave = Stave(100);
    SetStaveDrawingUnits(&stave, 0);
    Page page(200, 100);
    page.Fill(50, 0, 52, 99);  // a free stem around the expected x of window 39
    int column = -1;
    EXPECT_EQ(kBandFree, TestStemBand(page.Plane(), 39, 10, 24, kSpace, &column, -1, false, false, false));
    EXPECT_NEAR(12, column, 1);
    // The same band read as the first: ink beside the stem over the band makes
    // it part of a dark region.
    page.Fill(52, 10, 70, 29);
    EXPECT_EQ(kBandInDarkArea,
              TestStemBand(page.Plane(), 39, 10, 24, kSpace, &column, -1, false, false, true));
    // Away from where the earlier bands had it.
    EXPECT_EQ(kBandElsewhere,
              TestStemBand(page.Plane(), 39, 10, 24, kSpace, &column, 4, false, false, false));
    EXPECT_EQ(kBandNoStem, TestStemBand(page.Plane(), 120, 10, 24, kSpace, &column, -1, false, false, false));
}

TEST(TestStemBand, WindowLeftOfTheImageReadsOnlyItsColumns) {
    StaveRecord stave = Stave(100);
    SetStaveDrawingUnits(&stave, 0);
    Page page(40, 60);
    page.Fill(2, 0, 4, 59);
    int column = -1;
    EXPECT_EQ(kBandFree, TestStemBand(page.Plane(), -9, 0, 24, kSpace, &column, -1, false, false, false));
    EXPECT_EQ(12, column);
    EXPECT_EQ(kBandNoStem, TestStemBand(page.Plane(), -40, 0, 24, kSpace, &column, -1, false, false, false));
}

TEST(MeasureStemCandidates, FillsTheFourSlotsOfEachHead) {
    StaveRecord stave = Stave(280);
    Page page(600, 600);
    NoteRecord notes[3] = {Head(100, 300), Head(300, 300), Head(3, 300)};
    notes[2].right = 29;
    // Head 0: stem up at its right; head 1: stem down at its left; head 2 at
    // the image's left edge: stem down at its left, its window partly outside.
    pagedrawing::DrawHead(page, 113, 310, 26, 20);
    page.Fill(124, 300 - 3 * kSpace, 126, 310);
    pagedrawing::DrawHead(page, 313, 310, 26, 20);
    page.Fill(300, 310, 302, 320 + 3 * kSpace);
    pagedrawing::DrawHead(page, 16, 310, 26, 20);
    page.Fill(3, 310, 5, 320 + 4 * kSpace);
    static std::vector<std::vector<int>> boxes;
    boxes.clear();
    SetStemDiagnosticsHooks({[](int colour, int x, int y, int w, int h) {
        boxes.push_back({colour, x, y, w, h});
    }});
    MeasureStemCandidates(page.Plane(), notes, 3, 0, &stave, 1, 0, float(kHalf));
    SetStemDiagnosticsHooks({});
    // Each head, then its four windows as tall as the stems found.
    ASSERT_EQ(15u, boxes.size());
    EXPECT_EQ((std::vector<int>{kDiagnosticHeadColour, 100, 300, 26, 10}), boxes[0]);
    EXPECT_EQ((std::vector<int>{kDiagnosticStemColour, 126 - 12, 290 - 3 * kSpace, 24, 3 * kSpace}),
              boxes[2]);
    EXPECT_EQ(0, boxes[1][4]);
    const int want[3][4] = {
        {0, 3, 0, 0},
        {0, 0, 3, 0},
        {0, 0, 4, 0}
    };
    for (int i = 0; i < 3; i++)
        for (int s = 0; s < 4; s++) {
            SCOPED_TRACE(testing::Message() << "head " << i << " slot " << s);
            EXPECT_EQ(want[i][s], notes[i].stemLength[s]);
            if (want[i][s]) {
                EXPECT_GE(StemSupport(notes[i], s), 2);
            }
        }
}

}  // namespace stemtracing_test
