// Tracing thin strokes around a stave: the classification of traced points,
// traces over curves and lines drawn on a page (300 dpi: line unit 3, half
// unit 2), and the stage tracing a drawn page from the start scan on.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/resultread.h"
#include "reading/core/readingjob.h"
#include "reading/core/slurs.h"
#include "reading/core/slurtrace.h"
#include "reading/pipeline/pagedrawing.h"

namespace slurtrace_test {

const int kV = 2;  // half unit at 300 dpi
const int kStaveTop = 200, kSpace = 10;
const int kHalfSpace = kSpace / 2;

StaveRecord Stave() {
    StaveRecord s{};
    s.left = 50;
    s.right = 550;
    s.top = kStaveTop;
    s.bottom = kStaveTop + 4 * kSpace;
    s.lineCount = 5;
    s.lineThickness = 2;
    s.staffInSystem = 1;
    s.curveMidX = 300;
    s.curveMidY = s.curveRightY = kStaveTop;
    s.gapStartX = s.gapEndX = -1;
    return s;
}

// A stroke `thickness` rows thick along y(x), x0..x1.
template <typename Curve>
void DrawCurve(pagedrawing::Page& page, int x0, int x1, Curve y, int thickness = 3) {
    for (int x = x0; x <= x1; x++)
        for (int d = 0; d < thickness; d++) page.Set(x, int(std::lround(y(x))) + d);
}

// An arc from (x0, ends) to (x0 + width, ends) whose middle lies `rise` rows higher.
void DrawArc(pagedrawing::Page& page, int x0, int width, int ends, int rise) {
    double mid = x0 + width / 2.0, half = width / 2.0;
    DrawCurve(page, x0, x0 + width, [&](int x) { return ends - rise * (1 - std::pow((x - mid) / half, 2)); });
}

int NoObject(const StaveRecord*, int, int, int, int, int, int, int, int) { return -1; }

class SlurTraceTest : public ::testing::Test {
protected:
    pagedrawing::Page page{600, 400};
    BitPlane plane;
    StaveRecord stave = Stave();
    TraceMarkMap marks;
    TraceScene scene;
    std::vector<SlurRecord> slurs = std::vector<SlurRecord>(kMaxPageSlurs + kWorkingSetSpare);
    std::vector<HairpinRecord> strokes = std::vector<HairpinRecord>(kMaxPageHairpins + kWorkingSetSpare);
    std::vector<SymbolRecord> symbols = std::vector<SymbolRecord>(4);
    int32_t slurCount = 0, strokeCount = 0, symbolCount = 0;
    TraceTables tables;
    std::unique_ptr<TraceState> left{new TraceState()}, right{new TraceState()};

    void SetUp() override {
        pagedrawing::DrawStave(page, stave.left, stave.right, stave.top, kSpace, 2);
        plane = page.Plane();
        StaveLineUnit = 3;
        SetSlurTraceEngineQuery(NoObject);
        scene.page = &plane;
        scene.bandTop = 80;
        scene.bandBottom = 360;
        scene.extentTop = stave.top - 3;
        scene.extentBottom = stave.bottom + 3;
        scene.v = kV;
        scene.staves = &stave;
        scene.staveCount = 1;
        scene.stave = 0;
        ASSERT_TRUE(marks.Allocate(page.width, scene.bandTop, scene.bandBottom));
        scene.marks = &marks;
        tables.slurs = slurs.data();
        tables.slurCount = &slurCount;
        tables.hairpins = strokes.data();
        tables.hairpinCount = &strokeCount;
        tables.symbols = symbols.data();
        tables.symbolCount = &symbolCount;
        tables.halfSpace = kHalfSpace;
    }
    void TearDown() override { SetSlurTraceEngineQuery(nullptr); }

    void TraceFrom(int x, int y) {
        plane = page.Plane();
        StartTrace(scene, *left, x, y, -kV);
        StartTrace(scene, *right, x, y, kV);
        ClassifyAndStoreTrace(*left, *right, x, scene, tables);
    }
};

TraceCandidate Candidate(const std::vector<int>& ys, int startX = 100) {
    TraceCandidate c;
    c.count = int(ys.size());
    c.startX = startX;
    for (size_t i = 0; i < ys.size(); i++) {
        c.y[i] = int16_t(ys[i]);
        c.thick[i] = c.onLine[i] = 0;
    }
    return c;
}

TEST(ClassifyTrace, TellsStrokesFromSlurs) {
    // Eleven points 4v apart rising 5 half units (10 rows) to their middle.
    std::vector<int> arc;
    for (int i = 0; i <= 10; i++)
        arc.push_back(150 - int(std::lround(10 * (1 - std::pow((i - 5) / 5.0, 2)))));
    const std::vector<int> five = {100, 100, 101, 101, 102}, straight = {100, 100, 101, 101, 102, 102};
    const std::vector<int> steep = {100, 106, 112, 118, 124, 130}, level(12, kStaveTop + 10);
    struct Case {
        const char* name;
        const std::vector<int>& ys;
        int kind;
    } cases[] = {
        {"five points",              five,     kTraceNothing      },
        {"six points, straight",     straight, kTraceHairpinStroke},
        {"six points, steep",        steep,    kTraceNothing      },
        {"rising arc",               arc,      kTraceSlur         },
        {"level along a stave line", level,    kTraceNothing      },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCandidate t = Candidate(c.ys);
        int apexPos = -1, bulge = -1, apexY = -1;
        EXPECT_EQ(c.kind,
                  ClassifyTrace(t, kV, kHalfSpace, kStaveTop - 3, kStaveTop + 43, &apexPos, &bulge, &apexY));
        if (c.kind != kTraceSlur) continue;
        EXPECT_EQ(kSlurBulgesUp, bulge & kSlurBulgesUp);
        EXPECT_EQ(10 * 127 / 80, bulge & 127);
        EXPECT_EQ(140, apexY);
        EXPECT_EQ(63, apexPos);
    }
}

TEST_F(SlurTraceTest, AStraightLineOutsideTheStaveIsAHairpinStroke) {
    DrawCurve(page, 300, 340, [](int x) { return 300 + (x - 300) / 10; });  // 20 steps, falling 4 rows
    TraceFrom(300, 301);
    EXPECT_EQ(0, slurCount);
    ASSERT_EQ(1, strokeCount);
    EXPECT_EQ(300, strokes[0].x0);
    EXPECT_EQ(340, strokes[0].x1);
    EXPECT_LT(strokes[0].y0, strokes[0].y1);
}

TEST_F(SlurTraceTest, AThinCurveIsASlurStoredOnce) {
    DrawArc(page, 200, 40 * kV, 150, 5 * kV);
    TraceFrom(240, 141);
    ASSERT_EQ(1, slurCount);
    EXPECT_EQ(kSlurBulgesUp, slurs[0].bulge & kSlurBulgesUp);
    EXPECT_NEAR(200, slurs[0].leftX, 2 * kV);
    EXPECT_NEAR(280, slurs[0].rightX, 2 * kV);
    EXPECT_EQ(0, strokeCount);
    // A second trace of the same curve, started elsewhere, finds the slur stored.
    TraceMarkMap fresh;
    ASSERT_TRUE(fresh.Allocate(page.width, scene.bandTop, scene.bandBottom));
    scene.marks = &fresh;
    TraceFrom(221, 145);
    EXPECT_EQ(1, slurCount);
}

TEST_F(SlurTraceTest, ACurveOnAnEngineSlurIsNotStoredAgain) {
    DrawArc(page, 200, 40 * kV, 150, 5 * kV);
    slurs[0] = SlurRecord{200, 150, 280, 150, 63, uint8_t(kSlurBulgesUp | 16)};
    slurCount = 1;
    tables.engineSlurs = 1;
    tables.firstSlur = 1;
    TraceFrom(240, 141);
    EXPECT_EQ(1, slurCount);
    // Far below the engine's slur the same shape is a slur of its own.
    DrawArc(page, 200, 40 * kV, 330, 5 * kV);
    TraceFrom(240, 321);
    EXPECT_EQ(2, slurCount);
}

TEST_F(SlurTraceTest, ACurveThroughANoteHeadIsNotStored) {
    // 41 points: the head under the apex lies well away from both ends.
    DrawArc(page, 200, 80 * kV, 150, 8 * kV);
    std::vector<NoteRecord> notes(1);
    notes[0].left = 274;
    notes[0].right = 286;
    notes[0].top = 128;
    notes[0].bottom = 138;
    notes[0].duration = kDurationWhole;
    tables.notes = notes.data();
    tables.noteCount = 1;
    TraceFrom(280, 135);
    EXPECT_EQ(0, slurCount);
    tables.noteCount = 0;
    TraceMarkMap fresh;
    ASSERT_TRUE(fresh.Allocate(page.width, scene.bandTop, scene.bandBottom));
    scene.marks = &fresh;
    TraceFrom(280, 135);
    EXPECT_EQ(1, slurCount) << "without the note the same curve is a slur";
}

TEST_F(SlurTraceTest, ATraceAlongAStaveLineEnds) {
    plane = page.Plane();
    StartTrace(scene, *right, 100, kStaveTop, kV);
    ASSERT_EQ(1, right->branchCount);
    EXPECT_EQ(1, right->branches[0].count) << "cut back to the points that touched no line";
    // Nine point columns on the line: the ninth ends it.
    EXPECT_TRUE(marks.Marked(100 + 4 * kV * 8, kStaveTop));
    EXPECT_FALSE(marks.Marked(100 + 4 * kV * 10, kStaveTop));
}

TEST_F(SlurTraceTest, ABranchingStrokeGivesBranches) {
    // Two strokes leave one start to the right, one level, one falling away.
    DrawCurve(page, 300, 380, [](int) { return 100; });
    DrawCurve(page, 300, 380, [](int x) { return 100 + (x - 300) / 2.0; });
    plane = page.Plane();
    StartTrace(scene, *right, 300, 101, kV);
    EXPECT_EQ(2, right->branchCount);
}

int32_t FrozenClock() { return 7; }

// The stage over a drawn page: the scan starts traces on its own. The reading
// clock stands still unless a test moves it.
class SlurStagePageTest : public SlurTraceTest {
protected:
    PageToRead read;
    PageWorkingSet set;
    ReadingPass pass;

    void SetUp() override {
        SlurTraceTest::SetUp();
        engine::ReleaseRecognitionResult();
        ASSERT_TRUE(set.Allocate());
        read.image = page.Plane();
        pass.page = &read;
        pass.staves = &stave;
        pass.staveCount = 1;
        pass.set = &set;
        ReadingScore.resolution = 300;
        StaveBoxCount = 1;
        StaveBoxes[0] = StaveBox{stave.left, stave.top, stave.right, stave.bottom};
        PageReadingSettings = ReadingSettings();
        PageReadingSettings.readSlurs = true;
        ReadingServiceHooks hooks;
        hooks.clockTicks = FrozenClock;
        SetReadingServiceHooks(hooks);
    }
    void TearDown() override {
        SetReadingServiceHooks(ReadingServiceHooks());
        PageReadingSettings = ReadingSettings();
        StaveBoxCount = 0;
        SlurTraceTest::TearDown();
    }
};

TEST_F(SlurStagePageTest, FindsTheDrawnSlurAndStroke) {
    DrawArc(page, 200, 60 * kV, 150, 6 * kV);
    DrawCurve(page, 300, 360, [](int x) { return 300 + (x - 300) / 10; });
    EXPECT_TRUE(FindSlursTiesHairpins(pass, 0));
    ASSERT_EQ(1, set.slurCount);
    EXPECT_EQ(kSlurBulgesUp, set.slurs[0].bulge & kSlurBulgesUp);
    EXPECT_NEAR(200, set.slurs[0].leftX, 3 * kV);
    EXPECT_NEAR(320, set.slurs[0].rightX, 3 * kV);
    ASSERT_EQ(1, set.hairpinCount);
    EXPECT_NEAR(300, set.hairpins[0].x0, 3 * kV);
}

// Each trace is timed by the reading clock: one that takes too long leaves
// the rest of its row, so a slow clock finds fewer strokes on one row.
int32_t gTicks = 0;
int32_t SlowClock() { return gTicks += 5; }

TEST_F(SlurStagePageTest, ASlowTraceLeavesItsRow) {
    for (int x = 100; x <= 500; x += 100) DrawCurve(page, x, x + 60, [](int) { return 300; });
    EXPECT_TRUE(FindSlursTiesHairpins(pass, 0));
    EXPECT_EQ(5, set.hairpinCount);
    ReadingServiceHooks hooks;
    hooks.clockTicks = SlowClock;
    SetReadingServiceHooks(hooks);
    set.ResetGroupTables();
    EXPECT_TRUE(FindSlursTiesHairpins(pass, 0));
    EXPECT_EQ(1, set.hairpinCount);
}

}  // namespace slurtrace_test
