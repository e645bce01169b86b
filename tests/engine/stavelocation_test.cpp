// Stave location from start to end: its answers, progress and cancel; the
// fitted extents, systems, braces and run flags it leaves; and the staves the
// application hands over instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/hooks.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/braces.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/prototypes.h"
#include "engine/symbols/stavelocation.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stavesystems.h"
#include "engine/symbols/stavethickness.h"
#include "syntheticpage.h"

namespace {

using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;

// What the drivers told the program; a cancel is asked for at the n-th poll.
struct DriverLog {
    std::vector<int> progress;
    int polls = 0;
    int cancelAtPoll = -1;  // -1: never
};
// The progress callback is a plain function with no context argument, so the log it writes to has
// to live at namespace scope.
DriverLog gLog;

// LocateStaves takes this as its argument, while StavesFromApplication has no such parameter and
// reports through the hook set below. Both fill the same list.
void RecordProgress(int32_t percent) { gLog.progress.push_back(percent); }

// Clears the log as well, so anything needed from an earlier run must be copied out before this is
// called.
void InstallDriverHooks(int cancelAtPoll) {
    gLog = {};
    gLog.cancelAtPoll = cancelAtPoll;
    engine::EngineHooks hooks;
    hooks.reportProgress = [](int percent) { gLog.progress.push_back(percent); };
    // With -1 the test short-circuits and polls are not even counted; a run that wants the count
    // must pass a number too large to reach. Because of the >=, the answer stays true from the
    // n-th poll on, and further polls would still raise the count.
    hooks.pollAbort = [] { return gLog.cancelAtPoll >= 0 && ++gLog.polls >= gLog.cancelAtPoll; };
    engine::SetEngineHooks(hooks);
}

// With space 20 the last line lies 80 rows below the top: a stave at 80 ends at row 160, one at
// 240 at row 320. The strokes drawn in the tests rely on these rows.
SyntheticStave Five(double top, int x0 = 60, int x1 = 940) { return {5, top, 20, 2, x0, x1, 0, 0, {}}; }

class StaveLocationTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        engine::InitMathTables();
        engine::InitFeatureTables();
        InstallDriverHooks(-1);
    }
    // Hooks and prototypes are global to the engine, so both are cleared here; otherwise a later
    // test would poll into this log or match against a brace learned in this one.
    void TearDown() override {
        engine::SetEngineHooks({});
        engine::ClusterRelease();
        engine::ReleaseClusterHeap();
        engine::ReleaseSymbolPrototypes();
        engine::ReleaseStaveModel();
        EngineCoreTest::TearDown();
    }
    void Draw(const SyntheticPageLayout& layout) {
        enginetest::DrawSyntheticPage(layout, &page_);
        // The extra ink must go on between the drawing and the load, as the engine works on the
        // page as it was loaded.
        extra_(page_);
        page_.Load();
    }
    // Puts extra_ back to drawing nothing, so a loop has to set it again before each Draw. The
    // hooks and the log are left as they are.
    void Reset() {
        engine::ClusterRelease();
        engine::ReleaseStaveModel();
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
        extra_ = [](enginetest::TestPage&) {};
    }
    SyntheticPageLayout TwoStaves() {
        SyntheticPageLayout layout;
        layout.width = 1000;
        layout.height = 400;
        layout.staves = {Five(80), Five(240)};
        return layout;
    }
    enginetest::TestPage page_{1, 1};
    // A plain function pointer: the lambdas assigned to it cannot capture, so their coordinates
    // are written out as numbers.
    void (*extra_)(enginetest::TestPage&) = [](enginetest::TestPage&) {};
};

TEST_F(StaveLocationTest, AnswersZeroWithProgressInOrderAndFittedExtents) {
    Draw(TwoStaves());
    EXPECT_EQ(engine::kStavesLocated, engine::LocateStaves(RecordProgress));
    // The comparison is exact, including the 65 that is reported twice. Moving, adding or dropping
    // a report in the driver means changing this list, and the cancel test that waits for 65
    // depends on it too.
    EXPECT_EQ((std::vector<int>{0, 10, 25, 50, 60, 65, 65, 70, 75, 90, 100}), gLog.progress);
    ASSERT_EQ(2, engine::StaveCount);
    for (int32_t s = 0; s < 2; s++) {
        SCOPED_TRACE("stave " + std::to_string(s));
        EXPECT_NEAR(60, engine::StaveFirstX(s), 6);
        EXPECT_NEAR(940, engine::StaveEndX(s), 6);
        EXPECT_EQ(0, engine::StaveModel[s].bracedToNext);
    }
    // Nothing joins the staves: two systems.
    EXPECT_EQ(0, engine::StaveSystem(0));
    EXPECT_EQ(1, engine::StaveSystem(1));
}

TEST_F(StaveLocationTest, AnswersNineThousandNineHundredNinetyNineWhenNothingIsFound) {
    SyntheticPageLayout blank;
    blank.speckles = 30;
    Draw(blank);
    EXPECT_EQ(engine::kStaveLocationFailed, engine::LocateStaves(RecordProgress));
    EXPECT_EQ(0, engine::StaveCount);
    // A page without staves gives the same answer as a stopped run count; the progress tells them
    // apart, ending at 100 here and staying at 0 there.
    EXPECT_EQ(100, gLog.progress.back()) << "the check ran to its end";
}

// After the run count the poll runs after every stage; a cancel at any of them
// ends the location with 1 and no further progress or poll.
TEST_F(StaveLocationTest, ACancelBetweenStagesAnswersOneAndStopsTheProgress) {
    Draw(TwoStaves());
    // A limit that is never reached but is not negative makes the hook count, so this first run
    // yields the number of polls to try one by one. As in the loop, the hooks go in after Draw, so
    // that the numbering starts with the location itself.
    InstallDriverHooks(1 << 30);
    ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(RecordProgress));
    const int totalPolls = gLog.polls;
    const std::vector<int> fullProgress = gLog.progress;
    ASSERT_GT(totalPolls, 20);
    Reset();
    for (int at = 1; at <= totalPolls; at++) {
        SCOPED_TRACE("cancel at poll " + std::to_string(at));
        Draw(TwoStaves());
        InstallDriverHooks(at);
        EXPECT_EQ(engine::kStaveLocationCancelled, engine::LocateStaves(RecordProgress));
        // This must stop the test on failure: the std::equal below reads as many elements from the
        // full list as the cancelled run reported.
        ASSERT_LE(gLog.progress.size(), fullProgress.size());
        EXPECT_TRUE(std::equal(gLog.progress.begin(), gLog.progress.end(), fullProgress.begin()));
        EXPECT_NE(100, gLog.progress.back());
        // The hook counts each call, so a single poll after the one that answered true would make
        // this at + 1.
        EXPECT_EQ(at, gLog.polls) << "no poll after the cancel";
        Reset();
    }
}

// The run count polls once per column; stopped there, the location fails.
TEST_F(StaveLocationTest, ACancelDuringTheRunCountFails) {
    Draw(TwoStaves());
    engine::ReleaseVerticalRuns();  // the page load listed them; count them again
    // The page is 1000 columns wide, so poll 500 falls about halfway through the count, after the
    // report of 0 and before the next one.
    InstallDriverHooks(500);
    EXPECT_EQ(engine::kStaveLocationFailed, engine::LocateStaves(RecordProgress));
    EXPECT_EQ(std::vector<int>{0}, gLog.progress);
    EXPECT_EQ(500, gLog.polls);
}

TEST_F(StaveLocationTest, ACancelInTheFourLinePassKeepsTheStavesFoundSoFar) {
    Draw(TwoStaves());
    // Progress 65 comes before the poll that ends the merge; the next poll
    // follows the 4-line search.
    struct Counter {
        static void Progress(int32_t p) {
            // The target is set while the location runs: if 7 polls have been made at the first
            // 65, poll 8 ends the merge and poll 9, the one after the 4-line search, cancels. The
            // second condition keeps a repeated 65 from moving the target.
            if (p == 65 && gLog.cancelAtPoll < 0) gLog.cancelAtPoll = gLog.polls + 2;
            gLog.progress.push_back(p);
        }
    };
    gLog = {};
    engine::EngineHooks hooks;
    // Counts on every call, unlike the hook of InstallDriverHooks, because Progress needs the
    // number of polls before a target exists.
    hooks.pollAbort = [] {
        ++gLog.polls;
        return gLog.cancelAtPoll >= 0 && gLog.polls >= gLog.cancelAtPoll;
    };
    engine::SetEngineHooks(hooks);
    EXPECT_EQ(engine::kStaveLocationCancelled, engine::LocateStaves(Counter::Progress));
    EXPECT_EQ(65, gLog.progress.back());
    EXPECT_EQ(2, engine::StaveCount) << "the 5-line staves stay in the model";
}

// A stroke from the upper stave's top line to the lower stave's bottom line at
// their start joins them; one far to the right alone does not.
TEST_F(StaveLocationTest, StavesJoinedByAStrokeShareASystem) {
    struct Case {
        const char* name;
        void (*draw)(enginetest::TestPage&);
        int32_t lowerSystem;
    };
    // The upper stave spans rows 80 to 160 and the lower 240 to 320. A stroke filled to 321
    // reaches the lower bottom line, since the end row is exclusive; the short one stops at row
    // 199, between the staves. A lower system of 0 means joined, 1 means a system of its own.
    const Case kCases[] = {
        {"a system line at the start", [](enginetest::TestPage& p) { p.FillRect(60, 80, 63, 321); },   0},
        {"one bar line far right",     [](enginetest::TestPage& p) { p.FillRect(600, 80, 603, 321); }, 1},
        {"two bar lines far right",
         [](enginetest::TestPage& p) {
             p.FillRect(500, 80, 503, 321);
             p.FillRect(800, 80, 803, 321);
         },                                                                                            0},
        {"a stroke that stops short",  [](enginetest::TestPage& p) { p.FillRect(60, 80, 63, 200); },   1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        extra_ = c.draw;
        Draw(TwoStaves());
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(RecordProgress));
        ASSERT_EQ(2, engine::StaveCount);
        EXPECT_EQ(0, engine::StaveSystem(0));
        EXPECT_EQ(c.lowerSystem, engine::StaveSystem(1));
        Reset();
    }
}

TEST_F(StaveLocationTest, StavesWhoseStartsLieFarApartAreNeverJoined) {
    SyntheticPageLayout layout = TwoStaves();
    layout.width = 1500;
    // The start comes to column 500, which is 440 columns or 22 spaces from the upper one. The
    // stroke at 520 crosses both staves from top to bottom right by the lower start, so only the
    // distance can keep them apart.
    layout.staves[1].x0 = 60 + 20 * 20 + 40;  // more than 20 spaces further right
    layout.staves[1].x1 = 1440;
    extra_ = [](enginetest::TestPage& p) { p.FillRect(520, 80, 523, 321); };
    Draw(layout);
    ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(RecordProgress));
    ASSERT_EQ(2, engine::StaveCount);
    EXPECT_FALSE(engine::StavesConnected(1));
}

// A brace left of a piano system; a system line joins the staves.
void DrawBrace(enginetest::TestPage& p) {
    p.FillRect(60, 80, 63, 321);
    for (int y = 84; y < 318; y++) {
        int bulge = 4 - std::abs(y - 200) / 40;
        p.FillRect(34 - bulge, y, 42 + bulge / 2, y + 1);
    }
}

TEST_F(StaveLocationTest, ABraceIsRecognisedOnlyByABracePrototype) {
    extra_ = DrawBrace;
    Draw(TwoStaves());
    // The shipped prototype file holds no brace record: no brace can be found.
    ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(RecordProgress));
    ASSERT_EQ(2, engine::StaveCount);
    ASSERT_EQ(0, engine::StaveSystem(1));
    EXPECT_FALSE(engine::BraceBetween(0));

    // A prototype learned from this very brace (features of every fourth row).
    const int32_t top = 84, bottom = 318, left = 30, right = 45;
    std::vector<uint8_t> glyph;
    // 234 rows at every fourth give 58 after the division, the last sample being row 312. The
    // glyph is then 58 rows of 15 bytes, one byte for each pixel, row after row.
    int32_t rows = (bottom - top) / 4;
    for (int32_t i = 0; i < rows; i++)
        for (int32_t x = left; x < right; x++) glyph.push_back(page_.Get(x, top + 4 * i) ? 1 : 0);
    uint8_t features[engine::kSymbolFeatureCount];
    // DominantSpace is a result of the location above, so the features can only be computed after
    // it has run.
    engine::ComputeSymbolFeatures(features, glyph.data(), right - left, rows, engine::DominantSpace);
    engine::SymbolPrototype brace{};
    brace.typeCode = engine::kBracePrototypeClass;
    // Each word packs two features: one in the lowest byte, the next in bits 16 to 23, with a 3 in
    // the byte above each. The 45 main words take features 0 to 89, so i = 1 holds 2 and 3; the
    // two shape words take 90 to 93.
    for (int i = 0; i < 45; i++)
        brace.main[i] =
            uint32_t(features[2 * i]) | 0x0300u | uint32_t(features[2 * i + 1]) << 16 | 0x03000000u;
    for (int i = 0; i < 2; i++)
        brace.shape[i] =
            uint32_t(features[90 + 2 * i]) | 0x0300u | uint32_t(features[91 + 2 * i]) << 16 | 0x03000000u;
    // These windows are wide enough to admit the region, so that with this prototype the size does
    // not stand in the way of a match.
    brace.minWidthPct = 10;
    brace.maxWidthPct = 500;
    brace.minHeightPct = 10;
    brace.maxHeightPct = 1000;
    // Each of the two refused prototypes is a copy of the brace with one field changed, which ties
    // the refusal to that field: the type here, the width window below.
    engine::SymbolPrototype other = brace;
    other.typeCode = 40;  // a rest of the same shape is not a brace
    engine::SetSymbolPrototypesForTest(&other, 1);
    EXPECT_FALSE(engine::BraceBetween(0));
    engine::SymbolPrototype narrowWindow = brace;
    narrowWindow.maxWidthPct = 20;  // the region is wider than the window admits
    engine::SetSymbolPrototypesForTest(&narrowWindow, 1);
    EXPECT_FALSE(engine::BraceBetween(0));
    engine::SetSymbolPrototypesForTest(&brace, 1);
    EXPECT_TRUE(engine::BraceBetween(0));
    // The location ran this page without a brace record, so the detection is repeated now that one
    // is installed.
    engine::DetectBraces();
    EXPECT_EQ(1, engine::StaveModel[0].bracedToNext);
    EXPECT_EQ(0, engine::StaveModel[1].bracedToNext) << "the last stave has no next";
}

TEST_F(StaveLocationTest, RunsAreFlaggedByTheStaveLinesTheyStartEndOrLieOn) {
    extra_ = [](enginetest::TestPage& p) { p.FillRect(500, 60, 502, 130); };  // a stem through lines
    Draw(TwoStaves());
    ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(RecordProgress));
    const engine::VerticalRun* runs = engine::VerticalRunList();
    int lineRuns = 0, stems = 0;
    for (int32_t i = 0; i < engine::VerticalRunCount(); i++) {
        const engine::VerticalRun& r = runs[i];
        // The end is exclusive, so a line two rows thick gives end - top == 2. Column 300 lies
        // away from the stem and crosses nothing but the lines, hence two staves of five lines
        // make the 10 runs expected below.
        if (r.x == 300 && r.end - r.top == 2) {  // a stave line's own run
            lineRuns++;
            EXPECT_EQ(1, r.startsOnLine);
            EXPECT_EQ(1, r.endsOnLine);
            EXPECT_EQ(1, r.liesOnLine);
        }
        // The stem fuses with the lines at 80, 100 and 120 into one run from row 60 to 129. It
        // starts above the stave and ends between the lines at 120 and 140, so it gets none of the
        // flags although it crosses three lines.
        if (r.x == 500 && r.top == 60) {
            stems++;
            EXPECT_EQ(0, r.startsOnLine);
            EXPECT_EQ(0, r.endsOnLine);
            EXPECT_EQ(0, r.liesOnLine);
        }
    }
    // The counts also keep the loop honest: if no run matched, the checks inside it would never
    // have run.
    EXPECT_EQ(10, lineRuns);
    EXPECT_EQ(1, stems);
}

// ---------------------------------------------------------------- application staves

struct AppStave {
    int16_t left, right, top, lines, system;
    double space;
};

// Writes the low byte first: 940, or 0x03AC, becomes AC 03. Going through uint16_t keeps the shift
// well defined for negative values.
void PutField(std::vector<uint8_t>& records, size_t at, int16_t v) {
    records[at] = uint8_t(uint16_t(v) & 0xFF);
    records[at + 1] = uint8_t(uint16_t(v) >> 8);
}

// Makes the two flat buffers the application interface takes. A record holds the stave's columns,
// top row, line count and system; the profiles hold, for each line, its distance in rows below
// that top at kProfileSamples points.
void BuildRecords(const std::vector<AppStave>& staves, std::vector<uint8_t>* records,
                  std::vector<int16_t>* profiles) {
    records->assign(staves.size() * engine::kAppStaveRecordBytes, 0);
    profiles->assign(staves.size() * engine::kProfileLines * engine::kProfileSamples, 0);
    for (size_t i = 0; i < staves.size(); i++) {
        size_t base = i * engine::kAppStaveRecordBytes;
        PutField(*records, base + engine::kAppStaveLeftOffset, staves[i].left);
        PutField(*records, base + engine::kAppStaveRightOffset, staves[i].right);
        PutField(*records, base + engine::kAppStaveTopOffset, staves[i].top);
        PutField(*records, base + engine::kAppStaveLinesOffset, staves[i].lines);
        PutField(*records, base + engine::kAppStaveSystemOffset, staves[i].system);
        for (int k = 0; k < staves[i].lines; k++)
            for (int s = 0; s < engine::kProfileSamples; s++)
                (*profiles)[(i * engine::kProfileLines + size_t(k)) * engine::kProfileSamples + size_t(s)] =
                    int16_t(std::lround(k * staves[i].space));
    }
}

TEST_F(StaveLocationTest, ApplicationStavesOfTwoAndThreeLinesGainMiddleLines) {
    struct Case {
        const char* name;
        int16_t givenLines;
        int32_t modelLines;
        double givenSpace;  // between the given lines
    };
    // Lines given at 80, 120 and 160 gain 100 and 140 between them, and 80 and 120 gain 100. The
    // space in the model is therefore 20 in all three cases, and the page is drawn with the lines
    // the model should end up with.
    const Case kCases[] = {
        {"3 lines become 5", 3, 5, 40},
        {"2 lines become 3", 2, 3, 40},
        {"5 lines stay",     5, 5, 20},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SyntheticPageLayout layout = TwoStaves();
        layout.staves.pop_back();
        layout.staves[0].lines = c.modelLines;
        Draw(layout);
        std::vector<uint8_t> records;
        std::vector<int16_t> profiles;
        BuildRecords(
            {
                {60, 940, 80, c.givenLines, 0, c.givenSpace}
        },
            &records, &profiles);
        ASSERT_EQ(0, engine::StavesFromApplication(records.data(), profiles.data(), 1));
        ASSERT_EQ(1, engine::StaveCount);
        EXPECT_EQ(c.modelLines, engine::StaveLineCount(0));
        EXPECT_NEAR(20.0, engine::StaveSpace(0) / 1024.0, 0.6);
        for (int k = 0; k < c.modelLines; k++) EXPECT_NEAR(80 + 20 * k, engine::StaveLineY(0, k, 500), 1.5);
        EXPECT_EQ((std::vector<int>{30, 50, 60, 70, 80, 90, 100}), gLog.progress);
        // Reset leaves the log alone, so without this the next case would compare its progress
        // with two runs joined together.
        gLog.progress.clear();
        Reset();
    }
}

TEST_F(StaveLocationTest, ApplicationStavesKeepTheirSystemsAndAlignTheirEnds) {
    Draw(TwoStaves());
    std::vector<uint8_t> records;
    std::vector<int16_t> profiles;
    // The starts differ by 4 columns and the ends by 8, yet the model must give both staves one
    // start and one end. Both records name system 0, which has to survive although no stroke joins
    // the staves; located from the same ink, the lower one gets system 1.
    BuildRecords(
        {
            {58, 936, 80,  5, 0, 20},
            {62, 944, 240, 5, 0, 20}
    },
        &records, &profiles);
    ASSERT_EQ(0, engine::StavesFromApplication(records.data(), profiles.data(), 2));
    ASSERT_EQ(2, engine::StaveCount);
    EXPECT_EQ(0, engine::StaveSystem(1));
    EXPECT_NEAR(60, engine::StaveFirstX(0), 2);
    EXPECT_EQ(engine::StaveFirstX(0), engine::StaveFirstX(1));
    EXPECT_EQ(engine::StaveEndX(0), engine::StaveEndX(1));
}

TEST_F(StaveLocationTest, ApplicationStavesOnAnAnalysedPageDoNotCountTheRunsAgain) {
    Draw(TwoStaves());
    // The runs are counted and clustered beforehand, so the call under test finds an analysed page
    // and the list pointer taken below must still be the current one afterwards.
    ASSERT_EQ(nullptr, engine::CountVerticalRuns(nullptr));
    ASSERT_EQ(0, engine::ClusterRunChains(nullptr));
    ASSERT_NE(0, engine::LineThickness);
    const engine::VerticalRun* before = engine::VerticalRunList();
    std::vector<uint8_t> records;
    std::vector<int16_t> profiles;
    BuildRecords(
        {
            {60, 940, 80, 5, 0, 20}
    },
        &records, &profiles);
    ASSERT_EQ(0, engine::StavesFromApplication(records.data(), profiles.data(), 1));
    EXPECT_EQ(before, engine::VerticalRunList()) << "the same list, not a new one";
}

TEST_F(StaveLocationTest, AnApplicationStaveOfNoColumnsIsFatal) {
    Draw(TwoStaves());
    std::vector<uint8_t> records;
    std::vector<int16_t> profiles;
    BuildRecords(
        {
            {500, 500, 80, 5, 0, 20}
    },
        &records, &profiles);
    EXPECT_THROW(engine::StavesFromApplication(records.data(), profiles.data(), 1), engine::EngineFatalError);
}

}  // namespace
