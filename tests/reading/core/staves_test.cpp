// Stave geometry: line offsets, spacing, steps and note positions with and
// without profiles, and the profile computation on drawn staves.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/symbols/stavemodel.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "score/scorehooks.h"

namespace staves_test {

// Checks where a stave's lines and steps fall on the page, with lines spaced evenly from the
// record or read from sampled profiles. Stave builds a level record, its curve heights equal to
// its top. Tests of even spacing set ReadingBusy to 0; tests of profiles create a DrawnPage, which
// installs its own page in the globals and sets it to 1. There CalculateStavePositions fills one
// profile, and GetStaveLineOffset or StaveStepToY reads it, so the calls have to come in that
// order.
StaveRecord Stave(int left, int top, int right, int bottom, int lines, int kind = kStaveNormal,
                  int system = 0) {
    StaveRecord s{};
    s.left = int16_t(left);
    s.right = int16_t(right);
    s.top = int16_t(top);
    s.bottom = int16_t(bottom);
    s.lineCount = int16_t(lines);
    s.lineThickness = 2;
    s.system = int16_t(system);
    s.curveMidX = int16_t((left + right) / 2);
    s.curveMidY = int16_t(top);
    s.curveRightY = int16_t(top);
    s.kind = int16_t(kind);
    s.gapStartX = s.gapEndX = -1;
    return s;
}

// A page with its own profiles and (optionally) an image the staves are drawn on.
struct DrawnPage {
    std::unique_ptr<StaveLineProfile[]> profiles{new StaveLineProfile[kProfileStaves]()};
    std::vector<uint8_t> bits;
    StavePage saved = ReadingStavePage;
    int32_t savedResolution = ReadingScore.resolution;

    // Width and height are set even without an image, since results are limited to the page
    // height. DrawLine needs withImage, because only then are pixels allocated.
    DrawnPage(int width, int height, bool withImage) {
        ReadingStavePage.profiles = profiles.get();
        ReadingStavePage.image = BitPlane();
        ReadingStavePage.image.width = width;
        ReadingStavePage.image.height = height;
        ReadingStavePage.image.rowBytes = BitRowBytes(width);
        if (withImage) {
            bits.assign(size_t(ReadingStavePage.image.rowBytes) * height, 0);
            ReadingStavePage.image.bits = bits.data();
        }
        ReadingScore.resolution = 300;
        ReadingBusy = 1;
    }
    // The old page is put back before the members are destroyed, so the global is not left
    // pointing at freed profiles or bits. ReadingBusy goes to 0 and not to its former value, so
    // two DrawnPages must not be alive together.
    ~DrawnPage() {
        ReadingStavePage = saved;
        ReadingScore.resolution = savedResolution;
        ReadingBusy = 0;
    }
    // A line of thickness 2 whose y is given per x.
    template <class F>
    void DrawLine(int x0, int x1, F y) {
        for (int x = x0; x <= x1; x++)
            for (int d = 0; d < 2; d++) ReadingStavePage.image.SetBlack(x, y(x) + d);
    }
};

// An even line's offset from the stave top is its number times height / (lines - 1), plus half a
// pixel: 2 * 30 / 3 + 0.5 = 20.5 for the four-line stave. A stave without lines gives plain 0.
TEST(StaveGeometry, EvenLinesWithoutProfiles) {
    ReadingBusy = 0;
    StaveRecord staves[] = {Stave(10, 100, 500, 140, 5), Stave(10, 200, 500, 200, 1, kStaveSpacingFromOthers),
                            Stave(10, 300, 500, 330, 4, kStaveTablature)};
    ASSERT_FALSE(StaveProfilesInUse());
    struct Row {
        const char* name;
        int stave, line;
        float offset;
    } rows[] = {
        {"five-line top line",              0, 0, 0.5f },
        {"five-line bottom line",           0, 4, 40.5f},
        {"one line lies half a pixel down", 1, 0, 0.5f },
        {"four-line third line",            2, 2, 20.5f}
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_FLOAT_EQ(r.offset, GetStaveLineOffset(staves, r.stave, r.line, 250));
    }
    StaveRecord none = Stave(10, 100, 500, 140, 0);
    EXPECT_FLOAT_EQ(0.0f, GetStaveLineOffset(&none, 0, 3, 20));
}

// Steps count half spaces downwards. The step of the first line depends on the line count (4 for
// five or six lines, 6 for two, 8 for one), while position 11 is the first line of each stave
// here. Both functions must give the same y for a row.
TEST(StaveGeometry, StepsAndPositionsOnBothScales) {
    ReadingBusy = 0;
    ReadingScore.resolution = 300;
    // Spacing 10; the one-line stave takes its spacing from the five-line one.
    StaveRecord staves[] = {Stave(10, 100, 500, 140, 5), Stave(10, 200, 500, 200, 1, kStaveSpacingFromOthers),
                            Stave(10, 300, 500, 320, 2, kStaveSpacingFromOthers),
                            Stave(10, 400, 500, 450, 6, kStaveTablature)};
    // Rounding applies to the offset from the stave top, not to the page y. Two steps above the
    // top line give 0.5 - 10 = -9.5, rounded to -10, so y is 90; rounding 90.5 would give 91.
    struct Row {
        const char* name;
        int stave, step, position, y;
    } rows[] = {
  // Even lines lie half a pixel below their place, and halves round away from zero.
        {"top line",                                       0, 4,  11, 101},
        {"bottom line",                                    0, 12, 19, 141},
        {"half a space below the bottom line",             0, 13, 20, 146},
        {"two steps above the top line",                   0, 2,  9,  90 },
        {"space between lines 1 and 2",                    0, 5,  12, 106},
        {"one-line stave: step 8 is its line",             1, 8,  11, 201},
        {"one-line stave: one step above",                 1, 7,  10, 195},
        {"two-line stave: first line",                     2, 6,  11, 301},
        {"two-line stave: a quarter of the way to line 2", 2, 7,  12, 306},
        {"two-line stave: second line",                    2, 10, 15, 321},
        {"six-line tablature: last line",                  3, 14, 21, 451},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.y, StaveStepToY(staves, 4, r.stave, 250, r.step));
        EXPECT_EQ(r.y, NotePositionToY(staves, 4, r.stave, 250, r.position));
    }
}

// Stave 0 has a single line and so no distance of its own to measure. In the table a five-line
// stave counts as four spaces (48 / 4 = 12), and a two-line stave as two, like a three-line one,
// so height 40 gives 20.
TEST(StaveGeometry, SpacingOfStavesWithoutTheirOwn) {
    ReadingBusy = 0;
    ReadingScore.resolution = 240;
    ReadingScore.typicalStaveHeight[5] = 0;
    StaveRecord oneLine = Stave(10, 500, 400, 500, 1, kStaveSpacingFromOthers);
    struct Row {
        const char* name;
        std::vector<StaveRecord> staves;
        double spacing;
    } rows[] = {
        {"a five-line stave gives a quarter of its height", {oneLine, Stave(10, 100, 400, 148, 5)}, 12.0},
        {"a single two-line stave of height 40 gives 20",   {oneLine, Stave(10, 100, 400, 140, 2)}, 20.0},
        {"a three-line stave gives half its height",        {oneLine, Stave(10, 100, 400, 130, 3)}, 15.0},
        {"nothing with two lines: the resolution / 12",     {oneLine},                              20.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_DOUBLE_EQ(r.spacing, GetStaveLineSpacing(r.staves.data(), int(r.staves.size()), 0));
    }
    StaveRecord stored[] = {oneLine, Stave(10, 100, 400, 130, 3)};
    stored[0].storedSpacing = 17.5;
    EXPECT_DOUBLE_EQ(17.5, GetStaveLineSpacing(stored, 2, 0)) << "a stored spacing comes before other staves";
    // A one-line stave that a file calls normal must not divide by zero.
    StaveRecord wrongKind[] = {Stave(10, 500, 400, 500, 1), Stave(10, 100, 400, 148, 5)};
    EXPECT_DOUBLE_EQ(12.0, GetStaveLineSpacing(wrongKind, 2, 0));
}

// Rows run from 0 to 299. Step -20 lies 24 steps of 5 pixels above the line at 20, near -100, and
// is raised to 0. Step 40 lies 36 steps below the line at 240, at 421, and is lowered to 299.
TEST(StaveGeometry, ResultsStayOnThePage) {
    DrawnPage page(600, 300, false);
    StaveRecord staves[] = {Stave(10, 20, 500, 60, 5), Stave(10, 240, 500, 280, 5)};
    page.profiles[0].profileValid = page.profiles[1].profileValid = 0;
    CalculateStavePositions(staves[0], 0, ReadingStavePage, true);
    CalculateStavePositions(staves[1], 1, ReadingStavePage, true);
    EXPECT_EQ(0, StaveStepToY(staves, 2, 0, 100, -20));
    EXPECT_EQ(299, StaveStepToY(staves, 2, 1, 100, 40));
    ReadingBusy = 0;
    EXPECT_EQ(421, StaveStepToY(staves, 2, 1, 100, 40)) << "no page current: no upper limit";
}

// The index is the number of earlier staves in the same system: stave 4 follows staves 2 and 3 of
// system 1, so it gets 2.
TEST(StaveGeometry, IndexInSystem) {
    StaveRecord staves[] = {Stave(0, 0, 9, 9, 5, 0, 0), Stave(0, 0, 9, 9, 5, 0, 0),
                            Stave(0, 0, 9, 9, 5, 0, 1), Stave(0, 0, 9, 9, 5, 0, 1),
                            Stave(0, 0, 9, 9, 5, 0, 1)};
    EXPECT_EQ(2, GetStaveIndexInSystem(staves, 5, 4));
    EXPECT_EQ(1, GetStaveIndexInSystem(staves, 5, 1));
    EXPECT_EQ(0, GetStaveIndexInSystem(staves, 5, 2));
    EXPECT_EQ(2, GetStaveIndexInSystem(staves, 5, 9)) << "past the table: the last stave's place";
}

TEST(StaveProfiles, StraightCurveAndSampleClamping) {
    DrawnPage page(600, 300, false);
    StaveRecord s = Stave(40, 100, 552, 140, 5);
    CalculateStavePositions(s, 0, ReadingStavePage, true);
    ASSERT_EQ(1, page.profiles[0].profileValid);
    for (int j : {0, 511, 1023}) EXPECT_EQ(0, page.profiles[0].samples[0][j]);
    EXPECT_EQ(30, page.profiles[0].samples[3][700]);
    page.profiles[0].samples[0][0] = 3;
    page.profiles[0].samples[0][1023] = 7;
    EXPECT_FLOAT_EQ(3.0f, GetStaveLineOffset(&s, 0, 0, 0)) << "left of the stave reads sample 0";
    EXPECT_FLOAT_EQ(7.0f, GetStaveLineOffset(&s, 0, 0, 900)) << "right of it reads sample 1023";
}

TEST(StaveProfiles, SpacingBelowOnePixelLeavesTheProfileInvalid) {
    DrawnPage page(600, 300, false);
    StaveRecord s = Stave(40, 100, 552, 100, 1);
    s.lineThickness = 0;
    CalculateStavePositions(s, 0, ReadingStavePage, true);
    EXPECT_EQ(0, page.profiles[0].profileValid);
}

TEST(StaveProfiles, BentStaveIsFollowed) {
    DrawnPage page(700, 300, true);
    // Lines 10 apart that sag by up to 4 pixels in the middle; the stave's
    // curve says straight, so only the refinement can find the bend.
    auto sag = [](int x) { return int(4.0 * (1.0 - std::abs(x - 330) / 270.0) + 0.5); };
    for (int k = 0; k < 5; k++) page.DrawLine(60, 600, [&](int x) { return 100 + 10 * k + sag(x); });
    StaveRecord s = Stave(60, 100, 600, 140, 5);
    CalculateStavePositions(s, 0, ReadingStavePage, true);
    ASSERT_EQ(1, page.profiles[0].profileValid);
    // Sample 512 of 1024 on a stave from 60 to 600 stands at x 330, where the sag is 4. The lines
    // are therefore expected 4, 14, 24, 34 and 44 pixels below the stave top.
    int middle = 512;
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(10 * k + sag(330), page.profiles[0].samples[k][middle], 1);
    }
    EXPECT_EQ(0, page.profiles[0].profileIrregular);
}

TEST(StaveProfiles, InconsistentRefinementIsLaidEvenly) {
    DrawnPage page(700, 300, true);
    // Line 2 drawn right on line 1 halfway along: the refined lines would collapse.
    for (int k = 0; k < 5; k++)
        page.DrawLine(60, 600, [&](int x) { return 100 + 10 * k - (k == 2 && x > 330 ? 8 : 0); });
    StaveRecord s = Stave(60, 100, 600, 140, 5);
    CalculateStavePositions(s, 0, ReadingStavePage, true);
    EXPECT_EQ(1, page.profiles[0].profileValid);
    EXPECT_EQ(1, page.profiles[0].profileIrregular);
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(10 * k, page.profiles[0].samples[k][900] - page.profiles[0].samples[0][900]);
}

TEST(StaveProfiles, TakenFromTheEngineModelWhileItHoldsTheStave) {
    DrawnPage page(700, 300, false);
    // The engine's one stave falls a pixel every 100 columns.
    engine::StaveModelRecord* model = engine::PrepareStaveRecord(0, 5, 700);
    model->firstColumn = 0;
    model->endColumn = 700;
    // Engine rows are page rows in units of 1/1024 pixel, while samples are whole pixels from the
    // stave top, so the 100 and the factor disappear in the profile.
    for (int k = 0; k < 5; k++)
        for (int x = 0; x < 700; x++) model->lineRows[k][x] = (100 + 10 * k + x / 100) * 1024;
    engine::StaveCount = 1;
    StaveRecord staves[] = {Stave(60, 100, 600, 140, 5), Stave(60, 200, 600, 240, 5)};
    CalculateStavePositions(staves[0], 0, ReadingStavePage, false);
    EXPECT_EQ(1, page.profiles[0].profileValid);
    EXPECT_EQ(0, page.profiles[0].samples[0][0]);
    // Sample 1023 stands just short of column 600, at about 599.5, so x / 100 gives 5 and not 6.
    EXPECT_EQ(5, page.profiles[0].samples[0][1023]);
    EXPECT_EQ(45, page.profiles[0].samples[4][1023]);
    // A stave the model does not hold is laid from its own curve, never asked of the engine.
    CalculateStavePositions(staves[1], 1, ReadingStavePage, false);
    EXPECT_EQ(1, page.profiles[1].profileValid);
    EXPECT_EQ(0, page.profiles[1].samples[0][1023]);
    EXPECT_EQ(40, page.profiles[1].samples[4][1023]);
    // The model is global and DrawnPage does not touch it, so the test has to release it itself.
    engine::ReleaseStaveModel();
}

// The stored 33 is far from the even 10.5, which shows the source of each answer. Either flag
// alone turns a valid profile off, so the first is cleared before the second is set. DrawnPage
// restores neither.
TEST(StaveProfiles, OffWhileLayingOutTracksOrAHandwritingBar) {
    DrawnPage page(600, 300, false);
    StaveRecord s = Stave(40, 100, 552, 140, 5);
    page.profiles[0].profileValid = 1;
    // Column 45 reads sample 10: (45 - 40) * 1024 / 512.
    page.profiles[0].samples[1][10] = 33;
    EXPECT_FLOAT_EQ(33.0f, GetStaveLineOffset(&s, 0, 1, 45));
    LayoutFromTracks = 1;
    EXPECT_FLOAT_EQ(10.5f, GetStaveLineOffset(&s, 0, 1, 45));
    LayoutFromTracks = 0;
    HandwritingScoreFlag = 1;
    EXPECT_FLOAT_EQ(10.5f, GetStaveLineOffset(&s, 0, 1, 45));
    HandwritingScoreFlag = 0;
}

}  // namespace staves_test
