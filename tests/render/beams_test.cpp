// Beam groups: the beam-line fit and its limits, where the bands, stubs and
// stem extensions go, and the articulations queued on the group.
#include <gtest/gtest.h>

#include <vector>

#include "glyphrecording.h"
#include "render/beams.h"

namespace {

// The recorder is a plain function without state of its own, so the strokes gather here. SetUp
// empties the list, and a test that draws more than once clears it in between.
std::vector<BeamStroke> gStrokes;
void RecordStroke(const BeamStroke& s) { gStrokes.push_back(s); }

// Fixture that draws one beam group and compares the strokes reported for it. Draw fills in the
// arrays and calls DrawBeamGroup, the recorder collects bands and stems in one list, and Bands and
// Stems separate them again in drawing order.
class BeamTest : public GlyphRecordingTest {
protected:
    void SetUp() override {
        GlyphRecordingTest::SetUp();
        canvas_ = std::make_unique<DrawingCanvas>(400, 240);
        PrepareCanvas(*canvas_);
        gStrokes.clear();
        SetBeamStrokeRecorderForTesting(RecordStroke);
    }
    // The recorder is global, so it is removed before the base class cleans up.
    void TearDown() override {
        SetBeamStrokeRecorderForTesting(nullptr);
        GlyphRecordingTest::TearDown();
    }

    // One group drawn in colour 7: stems up unless stemDown says otherwise.
    struct Group {
        // One entry per note in parallel: the x and y of its stem end and its number of beams.
        // Here y grows upwards, so -40 lies above -52.
        std::vector<double> xs, ys;
        std::vector<int> beams;
        std::vector<uint8_t> stemDown = {};
        std::vector<int> colours = {};
        // The queued articulations, again in parallel. Their number is independent of the number
        // of notes.
        std::vector<int> queueX = {}, queueY = {}, queueCode = {};
    };
    // Takes the group by value because it fills in missing entries. The queue is copied into
    // members, as DrawBeamGroup writes to it and the tests look at it afterwards; the counts are
    // members for the same reason.
    void Draw(Group g, bool hookRight = false, bool noLimit = false) {
        const size_t n = g.xs.size();
        // Only adds what is missing, so values given by the test stay. It has to come before the
        // data pointers are taken, since growing a vector may move its contents.
        g.stemDown.resize(n, 0);
        g.colours.resize(n, 7);
        queueX_ = g.queueX;
        queueY_ = g.queueY;
        queueCode_ = g.queueCode;
        const BeamGroupArrays arrays = {g.xs.data(),      g.ys.data(),    g.beams.data(), g.stemDown.data(),
                                        g.colours.data(), queueX_.data(), queueY_.data(), queueCode_.data()};
        count_ = int(n);
        queueCount_ = int(queueX_.size());
        DrawBeamGroup(arrays, hookRight, &count_, &queueCount_, 7, noLimit);
    }
    static std::vector<BeamStroke> Bands() {
        std::vector<BeamStroke> bands;
        for (const BeamStroke& s : gStrokes)
            if (!s.stem) bands.push_back(s);
        return bands;
    }
    static std::vector<BeamStroke> Stems() {
        std::vector<BeamStroke> stems;
        for (const BeamStroke& s : gStrokes)
            if (s.stem) stems.push_back(s);
        return stems;
    }
    // Compares position and thickness in drawing order; the colour is left out. When the sizes
    // differ the assertion ends this helper before it can index past the shorter list.
    static void ExpectBands(const std::vector<BeamStroke>& expected) {
        std::vector<BeamStroke> bands = Bands();
        ASSERT_EQ(expected.size(), bands.size());
        for (size_t i = 0; i < bands.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(expected[i].thickness, bands[i].thickness, 1e-9);
            EXPECT_NEAR(expected[i].x0, bands[i].x0, 1e-9);
            EXPECT_NEAR(expected[i].y0, bands[i].y0, 1e-9);
            EXPECT_NEAR(expected[i].x1, bands[i].x1, 1e-9);
            EXPECT_NEAR(expected[i].y1, bands[i].y1, 1e-9);
        }
    }
    // A thickness of -2 belongs to stems up and mixed groups, where further levels are added
    // downwards; stems down use 2.
    static BeamStroke Band(double x0, double y0, double x1, double y1, double thickness = -2) {
        return {false, thickness, x0, y0, x1, y1, 7};
    }

    std::vector<int> queueX_, queueY_, queueCode_;
    int count_ = 0, queueCount_ = 0;
};

// An ordinary group limits the slope to 1/6 and a mixed one to 1/3. Small slopes become level,
// with a higher threshold for mixed groups: -0.15 is flattened there, while 0.1 survives in an
// ordinary group. With noLimit the fitted slope stays as it is.
TEST(BeamLineFit, SlopeLimitsAndFlattening) {
    struct Case {
        const char* name;
        double slope;  // of the points y = slope x + 10, x = 0 .. 40
        bool steep, noLimit;
        double fitted;
        // The expected return value: true when the slope was limited or flattened, false when the
        // fit was kept.
        bool changed;
    };
    const Case kCases[] = {
        {"horizontal",                       0,     false, false, 0,        false},
        {"a small slope is flattened",       0.05,  false, false, 0,        true },
        {"and kept without limits",          0.05,  false, true,  0.05,     false},
        {"a steep slope is limited",         0.5,   false, false, 1.0 / 6,  true },
        {"to a third in a mixed group",      0.5,   true,  false, 1.0 / 3,  true },
        {"kept without limits",              0.5,   false, true,  0.5,      false},
        {"downwards likewise",               -0.5,  false, false, -1.0 / 6, true },
        {"a mixed group flattens below 1/6", -0.15, true,  false, 0,        true },
        {"within the limits: as fitted",     0.1,   false, false, 0.1,      false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<double> xs, ys;
        // Five points from x 100 to 140, so the middle lies at 120.
        for (int x = 0; x <= 40; x += 10) {
            xs.push_back(x + 100);
            ys.push_back(c.slope * x - 60);
        }
        double slope = 99, offset = 99;
        EXPECT_EQ(c.changed, FitLineLeastSquares(xs.data(), ys.data(), int(xs.size()), &slope, &offset,
                                                 c.steep, c.noLimit));
        // A changed slope turns the line about its middle. For 0.5 the height at 120 is -50; with
        // the slope cut to 1/6 the offset has to become -50 - 20 = -70.
        EXPECT_NEAR(c.fitted, slope, 1e-9);
        // Whatever the slope became, the line keeps its height halfway along.
        EXPECT_NEAR(c.slope * 20 - 60, slope * 120 + offset, 1e-9);
    }
}

// With no spread in x the least-squares slope would divide by zero, so this input gets a level
// line. It counts as unchanged.
TEST(BeamLineFit, PointsAtOneXGiveAFlatLineAmongThem) {
    const double xs[] = {100, 100}, ys[] = {-40, -52};
    double slope = 99, offset = 99;
    EXPECT_FALSE(FitLineLeastSquares(xs, ys, 2, &slope, &offset, false, false));
    EXPECT_EQ(0, slope);
    EXPECT_EQ(-40, offset) << "through the point nearest the origin, not at the page's edge";
}

TEST_F(BeamTest, TwoEighthsStemsUp) {
    // Level stem ends: the band lies 6 above them and the stems reach it.
    Draw({
        .xs = {100, 120},
          .ys = {-40, -40},
          .beams = {1,   1  }
    });
    ExpectBands({Band(100, -34, 120, -34)});
    std::vector<BeamStroke> stems = Stems();
    ASSERT_EQ(2u, stems.size());
    for (const BeamStroke& s : stems) {
        EXPECT_EQ(-40, s.y0);
        EXPECT_EQ(-34, s.y1);
    }
    EXPECT_EQ(0, count_) << "the group is emptied";

    // A fitted slope within the limits: the line through the stem ends, 6 above.
    gStrokes.clear();
    Draw({
        .xs = {100, 120},
          .ys = {-40, -43},
          .beams = {1,   1  }
    });
    // The slope is -3 / 20 = -0.15, just inside the limit of 1/6; in a mixed group the same slope
    // would have been flattened.
    ExpectBands({Band(100, -34, 120, -37)});

    // Stems down: 6 below the lower stem end, the band stacking upwards.
    gStrokes.clear();
    Draw({
        .xs = {100, 120},
          .ys = {-80, -80},
          .beams = {1,   1  },
          .stemDown = {1,   1  }
    });
    ExpectBands({Band(100, -86, 120, -86, 2)});
}

// Stems up clear the highest end, -40 + 6 = -34, and stems down the lowest, -52 - 6 = -58. Using
// either end for both directions would run the beam through the other stem.
TEST_F(BeamTest, PointsAtOneXTakeTheOutermostStemEnd) {
    Draw({
        .xs = {100, 100},
          .ys = {-40, -52},
          .beams = {1,   1  }
    });
    ExpectBands({Band(100, -34, 100, -34)});
    gStrokes.clear();
    Draw({
        .xs = {100, 100},
          .ys = {-40, -52},
          .beams = {1,   1  },
          .stemDown = {1,   1  }
    });
    ExpectBands({Band(100, -58, 100, -58, 2)});
}

// A stub is 8 long unless two thirds of the gap to the neighbour is less: a gap of 30 gives 8, a
// gap of 9 gives 6, from 109 to 103. When the following note has fewer beams, the stubs start at
// the first level, on top of the full beam already drawn; a last note with more beams than the one
// before gets only the missing level.
TEST_F(BeamTest, StubsWhereANeighbourHasFewerBeams) {
    struct Case {
        const char* name;
        std::vector<double> xs;
        std::vector<int> beams;
        std::vector<BeamStroke> bands;
    };
    // Level stem ends at -40: the line at -34, the second level 4 below.
    const Case kCases[] = {
        {"1, 2, 1: the middle note's second beam points left, 2/3 of the way back",
         {100, 109, 130},
         {1, 2, 1},
         {Band(100, -34, 109, -34), Band(109, -34, 130, -34), Band(109, -34, 103, -34),
          Band(109, -38, 103, -38)}                                                                                                                         },
        {"2, 1: the first note's second beam points right",
         {100, 130},
         {2, 1},
         {Band(100, -34, 130, -34), Band(100, -34, 108, -34), Band(100, -38, 108, -38)}                                                                     },
        {"1, 2: the last note's second beam points left",
         {100, 130},
         {1, 2},
         {Band(100, -34, 130, -34), Band(130, -38, 122, -38)}                                                                                               },
        {"2, 2: two full beams",                                                    {100, 130}, {2, 2}, {Band(100, -34, 130, -34), Band(100, -38, 130, -38)}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gStrokes.clear();
        Draw({.xs = c.xs, .ys = std::vector<double>(c.xs.size(), -40), .beams = c.beams});
        ExpectBands(c.bands);
    }
}

TEST_F(BeamTest, AMixedGroupStacksItsLevelsDownwards) {
    // A stem-up note at -40 and a stem-down one at -60 on one line through
    // both: the line is not moved; the down stem stops short of it.
    Draw({
        .xs = {100, 160},
          .ys = {-40, -60},
          .beams = {2,   2  },
          .stemDown = {0,   1  }
    });
    // From -40 at x 100 to -60 at x 160 is -20 over 60. The middle of both points, 130 and -50,
    // fixes the line, which therefore passes through both stem ends.
    const double slope = -1.0 / 3;  // the fitted -1/3 stays within a mixed group's limit
    auto line = [&](double x) { return -50 + slope * (x - 130); };
    ExpectBands({Band(100, line(100), 160, line(160)), Band(100, line(100) - 4, 160, line(160) - 4)});
    std::vector<BeamStroke> stems = Stems();
    ASSERT_EQ(2u, stems.size());
    // The up stem ends on the line itself. The other one differs from it by the depth of two
    // bands, 4 apart and 2 thick: 2 * 4 - 2 = 6, so it ends at -66.
    EXPECT_NEAR(line(100), stems[0].y1, 1e-9);
    EXPECT_NEAR(line(160) - int(2 * 4.0 - 2.0), stems[1].y1, 1e-9) << "(int)(b d - t) short of the line";
}

TEST_F(BeamTest, ALoneNoteGetsStubsAndItsQueuedMarks) {
    // A single note has no line to fit, so its first stub starts at the stem end itself, without
    // the 6 units a group adds, and the second lies 4 lower. The hook flag sends the stubs to the
    // right.
    Draw({.xs = {100}, .ys = {-40}, .beams = {2}, .queueX = {100}, .queueY = {-30}, .queueCode = {1}}, true);
    ExpectBands({Band(100, -40, 108, -40), Band(100, -44, 108, -44)});
    ASSERT_EQ(1u, Named("accent").size());
    EXPECT_EQ(30, Named("accent")[0].y) << "where it was queued";
    // Here the queue is emptied, whereas a group of several notes leaves its count alone.
    EXPECT_EQ(0, queueCount_);
    SCOPED_TRACE("to the left without the hook, upwards with the stem down");
    gStrokes.clear();
    Draw({.xs = {100}, .ys = {-80}, .beams = {1}, .stemDown = {1}});
    ExpectBands({Band(100, -80, 92, -80, 2)});
}

TEST_F(BeamTest, QueuedMarksKeepTheirDistanceFromTheBeam) {
    // Stem ends at -40 and the line at -34: a mark queued 5 above a stem end
    // is drawn 5 above the beam; one far from every stem stays queued.
    Draw({
        .xs = {100,  120 },
        .ys = {-40,  -40 },
        .beams = {1,    1   },
        .queueX = {120,  200 },
        .queueY = {-35,  -35 },
        .queueCode = {0x20, 0x40}
    });
    ASSERT_EQ(1u, Named("harmonic").size());
    EXPECT_EQ(120, Named("harmonic")[0].x);
    // The beam lies at -34, so 5 above it is -29, which is recorded as 29 down the page.
    EXPECT_EQ(29, Named("harmonic")[0].y);
    EXPECT_TRUE(Named("plus").empty());
    // A mark that was drawn has its x overwritten with -100, which tells it from one still
    // waiting; the mark at 200 keeps its place.
    EXPECT_EQ((std::vector<int>{-100, 200}), queueX_);
    EXPECT_EQ(2, queueCount_) << "kept for the engraver to reset";
}

// The notes have colours 3 and 60 while the group is drawn in 7, so a stem that took the group's
// colour, or a band that took a note's, would be noticed.
TEST_F(BeamTest, StemsKeepEachNotesColour) {
    Draw({
        .xs = {100, 120},
          .ys = {-40, -40},
          .beams = {1,   1  },
          .colours = {3,   60 }
    });
    std::vector<BeamStroke> stems = Stems();
    ASSERT_EQ(2u, stems.size());
    EXPECT_EQ(3, stems[0].colour);
    EXPECT_EQ(60, stems[1].colour);
    ASSERT_EQ(1u, Bands().size());
    EXPECT_EQ(7, Bands()[0].colour) << "the beam in the group's colour";
}

}  // namespace
