// Stem stroke detection on drawn pages: strokes found end to end on their
// heads and beams, too short ones rejected, free ends moved onto a beam,
// strokes overlapping in rows kept apart, and ink at both page edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "detectionfixture.h"
#include "engine/assembly/graph.h"
#include "engine/symbols/stemdetection.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"

namespace {

using enginetest::SyntheticKind;

class StemDetectionTest : public enginetest::DetectionTest {
protected:
    void TearDown() override {
        ReleaseStems();
        DetectionTest::TearDown();
    }
    static void ReleaseStems() {
        engine::ReleaseStemStrokeWork();
        engine::ReleaseStemStrokes();
        engine::ReleaseThickStrokes();
    }
    // One stave (lines on rows 100 .. 180, space 20) across a 1000 x 400 page,
    // with the symbols drawn; then `draw` adds ink by hand.
    enginetest::SyntheticTruth Page(const std::vector<enginetest::SyntheticSymbol>& symbols,
                                    void (*draw)(enginetest::TestPage*) = nullptr) {
        ReleaseStems();
        enginetest::SyntheticPageLayout layout;
        layout.staves = {enginetest::SyntheticStave{}};
        layout.symbols = symbols;
        enginetest::SyntheticTruth truth = Load(layout);
        if (draw) {
            draw(&page_);
            page_.Load();
        }
        engine::PointIndexInit();
        return truth;
    }
    // The drawn head as the notehead stage would leave it.
    static void AddHead(const enginetest::SyntheticBox& b) {
        if (!engine::Noteheads) {
            ASSERT_TRUE(
                engine::ArenaAllocZeroed(&engine::Noteheads, 8 * int64_t(sizeof(engine::NoteheadObject))));
        }
        const int32_t i = engine::NoteheadCount++;
        engine::Noteheads[i] = {};
        engine::Noteheads[i].x0 = b.x0;
        engine::Noteheads[i].x1 = b.x1 - 1;
        engine::Noteheads[i].row = (b.y0 + b.y1) / 2;
        engine::PointIndexAdd(engine::kPointHeadLeft, i, engine::Noteheads[i].row, b.x0);
        engine::PointIndexAdd(engine::kPointHeadRight, i, engine::Noteheads[i].row, b.x1 - 1);
    }
    static void AddBeam(int32_t x0, int32_t x1, int32_t row, int32_t thickness) {
        const int32_t i = engine::AddThickStrokeObject({x0, x1, row, row, thickness * 1024, 100, 0});
        engine::PointIndexAdd(engine::kPointBeamStart, i, row, x0);
        engine::PointIndexAdd(engine::kPointBeamEnd, i, row, x1);
    }
    // The strokes whose top end lies within `slack` columns of x.
    static std::vector<engine::StemStrokeObject> StrokesNear(int32_t x, int32_t slack = 3) {
        std::vector<engine::StemStrokeObject> found;
        for (int32_t i = 0; i < engine::StemStrokeCount; i++)
            if (std::abs(engine::StemStrokes[i].startColumn - x) <= slack)
                found.push_back(engine::StemStrokes[i]);
        return found;
    }
};

// Free strokes of 3 columns below the stave, from row 250.
TEST_F(StemDetectionTest, AStrokeMustBeLongerThanAboutASpaceAndAQuarter) {
    struct Case {
        const char* name;
        int32_t rows;
        bool found;
    };
    const Case kCases[] = {
        {"1.2 spaces", 24, false},
        {"2 spaces",   40, true },
        {"3.5 spaces", 70, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Page({
            {SyntheticKind::Stem, 0, 400, 15, c.rows}
        });
        engine::DetectStemStrokes();
        const auto found = StrokesNear(401);
        ASSERT_EQ(c.found ? 1u : 0u, found.size());
        if (!c.found) continue;
        EXPECT_EQ(250, found[0].startRow);
        EXPECT_EQ(250 + c.rows - 1, found[0].endRow);
        EXPECT_LE(found[0].score, 1379);
        EXPECT_EQ(0, found[0].gap);
    }
}

TEST_F(StemDetectionTest, StemsRunFromTheirHeadsToTheirBeams) {
    // A head with its stem up on the right, crossing three stave lines; a head
    // with its stem down on the left; two heads whose stems rise to a beam.
    const std::vector<enginetest::SyntheticSymbol> symbols = {
        {SyntheticKind::FilledHead, 0, 200, 5,  0  },
        {SyntheticKind::Stem,       0, 223, -2, 70 },
        {SyntheticKind::FilledHead, 0, 400, -1, 0  },
        {SyntheticKind::Stem,       0, 400, -1, 70 },
        {SyntheticKind::FilledHead, 0, 600, 7,  0  },
        {SyntheticKind::Stem,       0, 623, -3, 100},
        {SyntheticKind::FilledHead, 0, 700, 7,  0  },
        {SyntheticKind::Stem,       0, 723, -3, 100},
        {SyntheticKind::Beam,       0, 623, -3, 103},
    };
    const enginetest::SyntheticTruth t = Page(symbols);
    engine::DetectStemStrokes();
    struct Case {
        const char* name;
        int32_t column;
        int32_t topMin, topMax, bottomMin, bottomMax;
    };
    const enginetest::SyntheticBox& up = t.objects[0];
    const enginetest::SyntheticBox& down = t.objects[2];
    const enginetest::SyntheticBox& beam = t.objects[8];
    const Case kCases[] = {
        {"up from a head",                224, 80,      80,                      (up.y0 + up.y1) / 2, up.y1          },
        {"down from a head, onto a line", 401, down.y0, (down.y0 + down.y1) / 2, 159,                 161            },
        {"beamed, first",                 624, beam.y0, beam.y0,                 169,                 t.objects[4].y1},
        {"beamed, second",                724, beam.y0, beam.y0,                 169,                 t.objects[6].y1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto found = StrokesNear(c.column);
        ASSERT_EQ(1u, found.size());
        EXPECT_GE(found[0].startRow, c.topMin);
        EXPECT_LE(found[0].startRow, c.topMax);
        EXPECT_GE(found[0].endRow, c.bottomMin);
        EXPECT_LE(found[0].endRow, c.bottomMax);
    }
    // Every stroke is in the point index under both its ends.
    for (int32_t i = 0; i < engine::StemStrokeCount; i++) {
        int32_t* ids = nullptr;
        const engine::StemStrokeObject& s = engine::StemStrokes[i];
        const int32_t n = engine::PointIndexQuery(engine::kPointStemBottom, &ids, s.endColumn, s.endRow,
                                                  s.endColumn + 1, s.endRow + 1);
        EXPECT_TRUE(std::find(ids, ids + n, i) != ids + n) << i;
        engine::ArenaFree(&ids);
    }
}

static int32_t gStemTop;
static void DrawBeamAndStem(enginetest::TestPage* p) {
    p->FillRect(465, 195, 527, 205);
    p->FillRect(523, gStemTop, 526, 250);
}

// A head on row 250 with its stem up on the right (columns 523 .. 525)
// towards a beam on rows 195 .. 204: the stroke's top goes onto the beam's top
// edge, whether the stem stops short of the beam or runs on above it.
TEST_F(StemDetectionTest, AFreeEndGoesOntoTheBeamEvenWhenThatShortensIt) {
    struct Case {
        const char* name;
        int32_t stemTop;
    };
    const Case kCases[] = {
        {"stopping 4 rows short",   209},
        {"running on 8 rows above", 187},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gStemTop = c.stemTop;
        const enginetest::SyntheticTruth t = Page(
            {
                {SyntheticKind::FilledHead, 0, 500, 15}
        },
            DrawBeamAndStem);
        AddHead(t.objects[0]);
        AddBeam(465, 527, 200, 10);
        engine::DetectStemStrokes();
        const auto found = StrokesNear(524);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(195, found[0].startRow) << "the beam's top edge";
        EXPECT_GE(found[0].endRow, 250);
    }
}

static void DrawOverlappingStrokes(enginetest::TestPage* p) {
    p->FillRect(300, 220, 303, 300);
    p->FillRect(305, 260, 308, 340);
}

TEST_F(StemDetectionTest, StrokesOverlappingInRowsAreNeverOne) {
    // Two columns apart, rows 260 .. 300 shared.
    Page({}, DrawOverlappingStrokes);
    engine::DetectStemStrokes();
    ASSERT_EQ(2, engine::StemStrokeCount);
    for (int32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(79, engine::StemStrokes[i].endRow - engine::StemStrokes[i].startRow);
    }
}

static int32_t gStrokeLeft;
static void DrawStrokeAt(enginetest::TestPage* p) { p->FillRect(gStrokeLeft, 220, gStrokeLeft + 3, 300); }

TEST_F(StemDetectionTest, InkAtEitherSideOfThePage) {
    struct Case {
        const char* name;
        int32_t x0;
        int32_t strokes;
    };
    const Case kCases[] = {
        {"from column 0",              0,   1},
        {"from column 1",              1,   1},
        {"touching the right edge",    997, 0},
        {"one white column before it", 996, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gStrokeLeft = c.x0;
        Page({}, DrawStrokeAt);
        engine::DetectStemStrokes();
        EXPECT_EQ(c.strokes, engine::StemStrokeCount);
    }
}

static void DrawBlock(enginetest::TestPage* p) { p->FillRect(300, 220, 330, 300); }

TEST_F(StemDetectionTest, APageWithoutThinRunsHasNoStrokes) {
    Page({}, DrawBlock);
    engine::DetectStemStrokes();
    EXPECT_EQ(0, engine::StemStrokeCount);
}

}  // namespace
