// The page walk: rows placed by their tokens, staff lines, row tables, bar
// lines of every kind with their boxes and advances, bar numbers, colours,
// the hit-box order over whole sample pages, and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engravertesting.h"
#include "render/barlines.h"
#include "render/canvas.h"
#include "render/drawingresources.h"
#include "render/engraverstate.h"
#include "render/hitboxlookups.h"
#include "render/primitives.h"
#include "rendertestsupport.h"
#include "testscores.h"
#include "foundation/viewwindows.h"

namespace {

using Fields = Tokens::ChordFields;

// Plain functions, because the zoom and shading settings take a source to call and not a value.
double ZoomOne() { return 1; }
bool ShadeOn() { return true; }

// Zoom 1, two score units a page unit... that is, page units equal score
// units (s = 0.5), a page 800 units wide, nothing current, no alignment kept.
void UsePlainUnits() {
    SetDrawingZoomSource(ZoomOne);
    ScoreWindowMetrics = ScoreWindowMetricsRecord();
    ScoreWindowMetrics.scoreUnitScale = 0.5;
    ScoreWindowMetrics.pageWidthPixels = 800;
    ViewOrigin = {};
    ViewPixelOffset = {};
    ViewScoreBounds = {-1e6, 1e6, -1e6, 1e6};
    CurrentRow = -1;
    // With no records left from an earlier test, the first run of a page counts as a change of
    // rows.
    RowRecordCount = 0;
    RecordedPairList.count = 0;
    // The memory outlasts a run and pulls later bar lines to the places it holds, so positions
    // from one test would shift the bar lines of the next.
    ClearColumnPositionMemory();
}

// For tests that read boxes, row records and run results but no pixels. The engraver works on
// globals, so SetUp brings them to a known state and TearDown takes out the hooks a test may have
// set.
class EngraverTest : public testing::Test {
protected:
    void SetUp() override {
        UsePlainUnits();
        // No canvas is prepared in these tests, so the runs only lay out.
        LayoutOnlyMode = 1;
    }
    void TearDown() override {
        LayoutOnlyMode = 0;
        SetDrawingZoomSource(nullptr);
        SetShadeUnhighlightedSource(nullptr);
        // A failing allocator left in place would make the runs of the following tests fail too.
        SetEngraverAllocatorForTesting(nullptr);
        CurrentRow = -1;
    }
    TestScore score_;
};

// ---- Rows -------------------------------------------------------------------------

TEST_F(EngraverTest, RowsStandWhereTheirTokensSayAndTheNextFollows) {
    // The first staff gives its place and the second does not, so one page covers both ways of
    // placing a row. Records, extents and the row start's box are then checked from the same run.
    Tokens upper, lower;
    upper.RowStart(60, 100).Clef(1).Note(5).BarEnd().SystemEnd();
    lower.Clef(7).Note(5).BarEnd().SystemEnd();  // no row start: 62 below the staff above
    score_.Set(1, upper.bytes);
    score_.Set(2, lower.bytes);
    // Comes after the last Set and before the run: it completes the score from the streams given
    // so far, page starts included.
    score_.Finish();
    // Constructing the object engraves the page. What the run found is then in its members and in
    // the globals the checks below read.
    EngraveRun run;
    ASSERT_TRUE(run.ok);

    EXPECT_EQ(2, RowRecordCount);
    EXPECT_EQ(2, run.state.rowRecordCount);
    EXPECT_TRUE(run.state.rowsChanged);
    EXPECT_EQ(60, RowRecords.x[0]);
    EXPECT_EQ(112, RowRecords.middle[0]) << "five lines from 100 to 124";
    EXPECT_EQ(198, RowRecords.middle[1]) << "the next row's top line at 124 + 62 = 186";
    EXPECT_EQ(2, RowRecords.staff[1]);
    EXPECT_EQ(100, EngravedPageExtent.top);
    // The expected extent is that of the first row alone; the second row's lines run from 186 to
    // 210.
    EXPECT_EQ(124, EngravedPageExtent.bottom);

    const StaffRowExtent& row = StaffRowExtents.rows[0];
    EXPECT_EQ(112 - 40, row.upper) << "without an image strip 40 above the middle";
    EXPECT_EQ(112 + 40, row.lower);
    EXPECT_EQ(60, row.left);
    EXPECT_EQ(800 - 40, row.right) << "the page width less the margin";

    const ObjectHitBox& start = ObjectHitBoxes[0];
    EXPECT_EQ(-50, start.x0) << "the row start's box lies off the page";
    EXPECT_EQ(-48, start.x1) << "raised to the minimum size";
    EXPECT_EQ(100, start.y0);
    // The 0 is the index of the row start's box, not a yes or no: the search may find another box
    // or none, but not this one.
    EXPECT_NE(0, FindHitBoxAtPoint(0, 104, 10, nullptr)) << "never under the pointer";
    EXPECT_TRUE(HitBoxesNameDrawableTokens());

    // The same page again: the records stand, nothing changed.
    EngraveRun again;
    // Compared with the records the first run left, which is why nothing is reset between the two
    // runs.
    EXPECT_FALSE(again.state.rowsChanged);
}

// Three row ends give one row: staff 1's second has nothing before it and staff 2 is hidden.
// Hidden tokens still take boxes, since a box's index has to go on naming its token.
TEST_F(EngraverTest, EmptyAndHiddenRowsMakeNoRow) {
    Tokens upper, lower;
    upper.RowStart(60, 100).Note(5).BarEnd().SystemEnd().SystemEnd();  // the second row end is empty
    lower.RowStart(60, 200).Note(5).BarEnd().SystemEnd();
    score_.Set(1, upper.bytes);
    score_.Set(2, lower.bytes);
    StaveAttributes.hidden[2] = true;
    score_.Finish();
    EngraveRun run;
    EXPECT_EQ(1, RowRecordCount);
    EXPECT_EQ(1, EngravedRows.count);
    EXPECT_TRUE(HitBoxesNameDrawableTokens()) << "hidden staves still take their slots";
}

// Stream 0 holds the page-level tokens. With both staves empty, its two texts alone take boxes,
// recorded under staff 0, and no row is made.
TEST_F(EngraverTest, OnlyThePageLevelTokensWhenEveryStaffIsEmpty) {
    Tokens page;
    page.PageText(5, L"Title", 100, 20).PageText(6, L"Composer", 600, 40);
    score_.Set(0, page.End().bytes);
    score_.Set(1, Tokens().End().bytes);
    score_.Set(2, Tokens().End().bytes);
    score_.Finish();
    EngraveRun run;
    ASSERT_EQ(2, ObjectHitBoxCount);
    EXPECT_EQ(0, ObjectHitBoxes[0].staff);
    EXPECT_EQ(0, RowRecordCount);
}

TEST_F(EngraverTest, AFailedBufferAllocationDrawsNothing) {
    score_.Set(1, Tokens().RowStart(60, 100).Note(5).SystemEnd().bytes);
    score_.Finish();
    // Set after the score is complete, so that it is the engraving that meets the failure.
    SetEngraverAllocatorForTesting([](size_t) -> void* { return nullptr; });
    EngraveRun run;
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(0, ObjectHitBoxCount);
    EXPECT_EQ(0, RowRecordCount);
}

// ---- Bar lines ----------------------------------------------------------------------

// One bar-line token engraved alone on a five-line staff at y 100 whose row
// runs from 0 to 400; the entry x, when given, comes from the page image.
struct BarCase {
    const char* name;
    // Goes into the token's byte from bit 3 up; the low three bits stay 0, which marks a bar line.
    int kind;
    int entryX;  // -1: the score has no entry table
    // Where the cursor stands before the token. The entry rows use 0, so a bar line near 400 there
    // can only come from the entry or the row end.
    int cursor;
    // The x the call returns, after any move to the row's right end.
    double barX;
    int cursorAfter;
    int boxLeft, boxRight;  // -100: an off-page slot
};

// Calls the bar-line routine directly on an Engraver filled in by hand, so that no layout of
// neighbouring tokens affects the numbers. The first rows have no entry table and give the width
// and advance of a kind; the last three show how an entry's x and the row end decide the place.
TEST_F(EngraverTest, BarLinesByKind) {
    // clang-format off
    const BarCase kCases[] = {
        {"normal",                         0, -1,  100, 100, 112,  98, 102},
        {"double",                         1, -1,  100, 100, 115, 100, 102},
        {"start repeat",                   2, -1,  100, 100, 121, 100, 112},
        {"end repeat",                     3, -1,  100, 100, 121, 100, 112},
        {"double repeat",                  4, -1,  100, 100, 129, 100, 120},
        {"final",                          7, -1,  100, 100, 119, 100, 110},
        {"coda gap",                       9, -1,  100, 100, 116,  98, 102},
        {"kind 5 draws and moves nothing", 5, -1,  100, 100, 100, -100, -98},
        {"kind 12 likewise",              12, -1,  100, 100, 100, -100, -98},
        {"final 10 short of the row end",  7, 390, 0,   394, 413, 394, 404},
        {"final far from the row end",     7, 300, 0,   300, 319, 300, 310},
        {"normal always to the row end",   0, 200, 0,   400, 412, 398, 402},
    };
    // clang-format on
    for (const BarCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Kind 7 becomes 0x38 and kind 12 becomes 0x60, both below 0x80, so the top bit stays
        // clear for every kind used here.
        const uint8_t stream[] = {uint8_t(c.kind << 3), 0x80};
        // The count is what switches the entry off: the entry below is written in every case, even
        // with an x of -1.
        MainScore.entryCount = c.entryX < 0 ? 0 : 1;
        MainScore.systemCount = 1;
        MainScore.entries[0] = {c.entryX, c.entryX + 4, 0, 0};
        // Cleared for each case, so that the token's box is box 0 and the count afterwards is the
        // number of slots this one call took.
        ObjectHitBoxCount = 0;
        EngravedRows.count = 0;
        Engraver e;
        e.score = &MainScore;
        e.streams = &ScoreStreams;
        SetStaffUnits(e, 1);
        e.stream = stream;
        e.offset = 0;
        e.end = 2;
        e.staffY = 100;
        e.rowX = 0;
        e.x = c.cursor;
        // Decides the last three rows. A final bar line entered at 390 is near enough to be fitted
        // to the end and lands on 394, one at 300 stays, and a normal one entered at 200 goes all
        // the way to 400.
        RowRightEnd = 400;
        double nextStart = 0;
        EXPECT_DOUBLE_EQ(c.barX, DrawBarLineToken(e, stream, &nextStart));
        // The advance counts from where the bar line ended up, not from the entry: a final one
        // adds 19 (394 to 413, 300 to 319), a normal one 12 (400 to 412).
        EXPECT_EQ(c.cursorAfter, e.x);
        ASSERT_EQ(1, ObjectHitBoxCount) << "every bar-line token takes one slot";
        EXPECT_EQ(c.boxLeft, ObjectHitBoxes[0].x0);
        EXPECT_EQ(c.boxRight, ObjectHitBoxes[0].x1);
        // Kinds that draw nothing get a box off the page, where the staff's height means nothing,
        // so only its x is checked.
        if (c.boxLeft != -100) {
            EXPECT_EQ(100, ObjectHitBoxes[0].y0);
            EXPECT_EQ(124, ObjectHitBoxes[0].y1);
        }
    }
    MainScore.entryCount = 0;
    MainScore.systemCount = 0;
    RowRightEnd = 0;  // a score without layout rows keeps the last right end
}

TEST_F(EngraverTest, BarLinesOfASystemLineUpAndLateOnesAreLeftAlone) {
    // Staff 1 reaches its bar lines later than staff 2; once the memory holds
    // them, staff 2's bar lines stand where staff 1's do.
    Tokens upper, lower;
    upper.RowStart(60, 100);
    lower.RowStart(60, 200);
    // Two notes a bar against one put staff 1's bar lines further right at every bar. The 45 bars
    // run past the 40 that are aligned, so both behaviours show in one system.
    for (int bar = 0; bar < 45; bar++) {
        upper.Note(5).Note(5).BarEnd();
        lower.Note(6).BarEnd();
    }
    // Two parts: a bar line of the second is not drawn through from the first.
    score_.Set(1, upper.SystemEnd().bytes, 5, false, L"Flute");
    score_.Set(2, lower.SystemEnd().bytes, 5, false, L"Oboe");
    score_.Finish();
    EngraveRun first;
    // The first run only fills the memory with staff 1's later positions. The second can place
    // staff 2 by them, and its boxes are the ones examined.
    EngraveRun second;
    // Finds a staff's bar line by number, from 0. A token byte of 0 is a normal bar line, and the
    // counter moves only on those because it stands last in the condition. The box starts 2 left
    // of the line, hence the + 2; -1 means the staff has no such bar line.
    auto barX = [](int staff, int bar) {
        int seen = 0;
        for (int i = 0; i < ObjectHitBoxCount; i++) {
            const ObjectHitBox& b = ObjectHitBoxes[i];
            if (b.staff == staff && ScoreStreams.block[staff][b.offset] == 0 && seen++ == bar)
                return b.x0 + 2;
        }
        return -1;
    };
    EXPECT_EQ(barX(1, 0), barX(2, 0));
    EXPECT_EQ(barX(1, 39), barX(2, 39)) << "the 40th bar line of the system is the last aligned";
    EXPECT_LT(barX(2, 40), barX(1, 40)) << "later ones keep their own place";
    // No remembered position may exceed 2000, however long the system.
    for (int v : ColumnPositionMemory) EXPECT_LE(v, 2000);
}

// ---- Damaged pages ----------------------------------------------------------------

std::vector<std::vector<uint8_t>> SampleStreams() {
    std::vector<std::vector<uint8_t>> streams;
    for (const char* name : kGoldenSampleNames) streams.push_back(GoldenSampleStream(name, true));
    return streams;
}

// Cuts each sample at every length from nothing to the whole stream, so that an end falls inside
// every token at every byte.
TEST_F(EngraverTest, EveryTruncationOfTheSamplesRenders) {
    for (const std::vector<uint8_t>& stream : SampleStreams()) {
        score_.Set(1, stream);
        // Runs once for a sample, on the whole stream. The page tables therefore still describe
        // the full length while the run below sees only n bytes.
        score_.Finish();
        for (size_t n = 0; n <= stream.size(); n++) {
            GuardedStream guarded(1, stream.data(), int32_t(n));
            // An ASSERT stops at the first bad cut, and its message gives the length needed to
            // repeat it.
            EngraveRun run;
            ASSERT_TRUE(run.ok) << "cut at " << n;
            ASSERT_TRUE(HitBoxesNameDrawableTokens()) << "cut at " << n;
        }
    }
}

TEST_F(EngraverTest, RandomByteChangesOfTheSamplesRender) {
    // The fixed seed makes every run damage the same bytes, so the change number in a failure
    // message is enough to find the case again.
    std::mt19937 random(68);
    std::vector<std::vector<uint8_t>> streams = SampleStreams();
    for (int i = 0; i < 1000; i++) {
        // A fresh copy each time, so damage does not build up: a failure comes from the one to
        // three changes of its own round. The index cycles through the samples.
        std::vector<uint8_t> stream = streams[size_t(i) % streams.size()];
        for (int changes = 1 + int(random() % 3); changes > 0; changes--)
            stream[random() % stream.size()] = uint8_t(random());
        score_.Set(1, stream);
        // The page tables are built from the damaged bytes here, unlike in the truncation test, so
        // they can be odd as well.
        score_.Finish();
        GuardedStream guarded(1, stream.data(), int32_t(stream.size()));
        EngraveRun run;
        ASSERT_TRUE(run.ok) << "change " << i;
        ASSERT_TRUE(HitBoxesNameDrawableTokens()) << "change " << i;
    }
}

TEST_F(EngraverTest, APageEndInsideATokenEndsTheStaff) {
    Tokens t;
    t.RowStart(60, 100).Note(5).BarEnd().SystemEnd().Note(5).PageStart().Note(5).BarEnd().SystemEnd().End();
    score_.Set(1, t.bytes);
    score_.Finish();
    // The line below edits the start of page 2, which exists only if the page start token was
    // counted.
    ASSERT_EQ(2, ScorePages.pageCount);
    // Indexed by page, then staff. The start of page 2 is also the end of page 1, so moving it
    // back by 3 bytes cuts into page 1's last tokens.
    ScorePages.pageStarts[2][1] -= 3;  // page 1 now ends in the middle of the chord before the page start
    EngraveRun run;
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(HitBoxesNameDrawableTokens());
    // No box may name a token that begins at or after the moved end, or the walk has run on into
    // the next page.
    for (int i = 0; i < ObjectHitBoxCount; i++)
        EXPECT_LT(ObjectHitBoxes[i].offset, ScorePages.pageStarts[2][1]);
}

// ---- Whole pages ---------------------------------------------------------------------

struct Sample {
    std::string name;
    // Chooses the builder; for the full page the name serves only as a label in failure messages.
    bool fullPage;
};
std::vector<Sample> Samples() {
    std::vector<Sample> samples;
    for (const char* name : kGoldenSampleNames) samples.push_back({name, false});
    samples.push_back({"full page", true});
    return samples;
}

void BuildSample(TestScore& score, const Sample& sample) {
    if (sample.fullPage)
        BuildFullPage(score);
    else
        BuildGoldenSample(score, sample.name, true);
}

// A measuring run and a drawing run must agree box for box, because a box's index is what ties a
// place on the page to its token.
TEST_F(EngraverTest, BothPassesGiveTheSameBoxesAndBoxINamesTheIthToken) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        TestScore score;
        BuildSample(score, sample);
        // Each sample is a new score; alignment kept from the one before would move its bar lines.
        ClearColumnPositionMemory();
        EngraveRun(
            EngraveFlags{.measureOnly = true});  // the first pass of a page fills the bar-line alignment
        EngraveRun measure(EngraveFlags{.measureOnly = true});
        // Copied, because the drawing run writes its boxes into the same global array.
        std::vector<ObjectHitBox> measured(ObjectHitBoxes, ObjectHitBoxes + ObjectHitBoxCount);
        EngraveRun draw(EngraveFlags{.backgroundDone = true});
        // Has to hold before the loop, which reads the new boxes by the old count.
        ASSERT_EQ(measured.size(), size_t(ObjectHitBoxCount));
        for (size_t i = 0; i < measured.size(); i++) {
            const ObjectHitBox &a = measured[i], &b = ObjectHitBoxes[i];
            ASSERT_TRUE(a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 && a.y1 == b.y1 && a.row == b.row)
                << "box " << i;
        }
        EXPECT_TRUE(HitBoxesNameDrawableTokens());
        // Keeps the comparison from passing on a page that produced next to nothing.
        EXPECT_GE(ObjectHitBoxCount, 10);
    }
}

// Twelve systems of two staves give rows 0 to 23, with systems counted from 0 and staves from 1.
// Row 22 is thus the upper staff of the last system, number 11. The run's own list has one item
// per system, since both staves belong to one part.
TEST_F(EngraverTest, TheFullPageHasTwelveSystemsOfTwoRows) {
    BuildFullPage(score_);
    EngraveRun run;
    EXPECT_EQ(24, RowRecordCount);
    EXPECT_EQ(11, RowRecords.system[23]);
    EXPECT_EQ(1, RowRecords.staff[22]);
    EXPECT_EQ(23, run.rows.back().row) << "the bass rows continue the piano part";
    EXPECT_EQ(12u, run.rows.size());
}

TEST_F(EngraverTest, The4097thTokenKeepsTheCountAt4096) {
    Tokens t;
    t.RowStart(60, 100);
    // With the row start and end this makes 4202 tokens, well past the 4096 boxes there is room
    // for. The surplus must neither raise the count nor upset the boxes already recorded.
    for (int i = 0; i < 4200; i++) t.Note(5);
    score_.Set(1, t.SystemEnd().bytes);
    score_.Finish();
    EngraveRun run;
    EXPECT_EQ(4096, ObjectHitBoxCount);
    EXPECT_TRUE(HitBoxesNameDrawableTokens());
}

// ---- On a canvas ----------------------------------------------------------------------

class EngraverCanvasTest : public ProgramFontsTest {
protected:
    void SetUp() override {
        ProgramFontsTest::SetUp();
        // Follows the base SetUp so that these settings win over what it puts in place.
        UsePlainUnits();
        zoom_ = 1;
        // Replaces the 800 just set, to match canvases 300 wide. Less the margin of 40 a row then
        // ends at 260, so column 150, where the tests look for staff lines, lies well inside it.
        ScoreWindowMetrics.pageWidthPixels = 300;
    }
    void TearDown() override {
        SetShadeUnhighlightedSource(nullptr);
        CurrentRow = -1;
        ProgramFontsTest::TearDown();
    }
    // The first pixel row of each run of inked rows in column x.
    static std::vector<int> InkedRows(const DrawingCanvas& canvas, int x) {
        // Only the top pixel of a run is kept, so a line two pixels thick counts once. The test
        // for y 0 keeps the look at the row above inside the canvas.
        std::vector<int> rows;
        for (int y = 0; y < canvas.height(); y++)
            if (IsDarkInk(canvas.Pixel(x, y)) && (y == 0 || !IsDarkInk(canvas.Pixel(x, y - 1))))
                rows.push_back(y);
        return rows;
    }
};

TEST_F(EngraverCanvasTest, StaffLinesByLineCount) {
    struct Case {
        const char* name;
        int lines;
        bool tablature;
        std::vector<int> rows;
    };
    const Case kCases[] = {
        {"five lines",                      5, false, {100, 106, 112, 118, 124}     },
        {"three lines, two spacings apart", 3, false, {100, 112, 124}               },
        {"one line",                        1, false, {100}                         },
        {"six-line tablature",              6, true,  {100, 109, 118, 127, 136, 145}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestScore score;
        // A row start without any notes is enough to get staff lines, and it leaves column 150
        // free of other ink.
        score.Set(1, Tokens().RowStart(60, 100).SystemEnd().bytes, c.lines, c.tablature);
        score.Finish();
        DrawingCanvas canvas(300, 200);
        PrepareCanvas(canvas);
        EngraveRun run;
        std::vector<int> rows = InkedRows(canvas, 150);
        ASSERT_EQ(c.rows.size(), rows.size());
        // One pixel of play, since a line's thickness may put its first dark row beside the
        // nominal y.
        for (size_t i = 0; i < rows.size(); i++) EXPECT_NEAR(c.rows[i], rows[i], 1) << "line " << i;
        EXPECT_TRUE(InkedRows(canvas, 55).empty()) << "the lines start at the row's left x";
    }
}

TEST_F(EngraverCanvasTest, BarNumbersStandOverTheFirstStaffOfLaterSystems) {
    TestScore score_;
    Tokens upper, lower;
    // Two bars in the first system make the second begin with bar 3. Both staves get the same
    // bars, so the lower one could carry a number just as well if the rule were wrong.
    upper.RowStart(60, 60).Note(5).BarEnd().Note(5).BarEnd().SystemEnd();
    lower.RowStart(60, 146).Note(5).BarEnd().Note(5).BarEnd().SystemEnd();
    upper.RowStart(60, 260).Note(5).BarEnd().SystemEnd();
    lower.RowStart(60, 346).Note(5).BarEnd().SystemEnd();
    score_.Set(1, upper.bytes);
    score_.Set(2, lower.bytes);
    score_.Finish();
    DrawingCanvas canvas(300, 420);
    PrepareCanvas(canvas);
    EngraveRun run;
    // Looks for dark pixels from 24 to 3 above the staff's top line. For the staff at 146 that is
    // 122 to 143, clear of the upper staff, whose lines end at 84.
    auto numberAbove = [&](int staffY) {
        for (int y = staffY - 24; y < staffY - 2; y++)
            for (int x = 62; x < 74; x++)  // right of the system line, left of the first note's stem
                if (IsDarkInk(canvas.Pixel(x, y))) return true;
        return false;
    };
    EXPECT_FALSE(numberAbove(60)) << "bar 1 has no number";
    EXPECT_FALSE(numberAbove(146));
    EXPECT_TRUE(numberAbove(260)) << "bar 3 starts the second system";
    EXPECT_FALSE(numberAbove(346)) << "only the system's first staff";
}

TEST_F(EngraverCanvasTest, BarNumbersOverBarLinesByInterval) {
    struct Case {
        const char* name;
        int interval;
        std::vector<int> numbered;  // the bar lines (1 first) that carry a number
    };
    const Case kCases[] = {
        {"every fifth bar",                  5, {4, 9}                             }, // bar line 4 starts bar 5
        {"every bar but the final bar line", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"none",                             0, {}                                 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestScore score;
        Tokens t;
        t.RowStart(20, 60);
        for (int bar = 1; bar <= 12; bar++) t.Note(5).BarEnd(bar == 12 ? 7 : 0);
        score.Set(1, t.SystemEnd().bytes);
        score.Finish();
        BarNumberSettings = BarNumberSettingsRecord();
        BarNumberSettings.interval = c.interval;
        DrawingCanvas canvas(420, 120);
        PrepareCanvas(canvas);
        EngraveRun run;
        // Restored straight after the run, before any check, so the interval does not reach other
        // tests.
        BarNumberSettings = BarNumberSettingsRecord();
        std::vector<int> numbered;
        int line = 0;
        for (int i = 0; i < ObjectHitBoxCount; i++) {
            const ObjectHitBox& b = ObjectHitBoxes[i];
            // Keeps bar lines of every kind: the mask covers the top bit and the low three, and
            // leaves out the bits that hold the kind.
            if ((ScoreStreams.block[1][b.offset] & 0x87) != 0) continue;
            line++;
            // A normal bar line's box starts 2 left of the line, while the final one's starts at
            // the line itself.
            int x = ScoreStreams.block[1][b.offset] == 0 ? b.x0 + 2 : b.x0;
            bool ink = false;
            // Searches just right of the bar line, 2 to 11 pixels along, in the band above the
            // staff from y 36 to 57.
            for (int y = 60 - 24; y < 60 - 2; y++)
                for (int dx = 2; dx < 12; dx++) ink = ink || IsDarkInk(canvas.Pixel(x + dx, y));
            if (ink) numbered.push_back(line);
        }
        // Shows that the scan met every bar line, so the numbers collected are those of the true
        // bars.
        EXPECT_EQ(12, line);
        EXPECT_EQ(c.numbered, numbered);
    }
}

// Colour 7 is the normal ink and 3 the shaded one. With shading on, a row keeps its ink if it is
// the current one, if all rows count as current, or in Performance Mode; with no current row, both
// are shaded.
TEST_F(EngraverCanvasTest, RowsOutsideTheCurrentOneAreShaded) {
    struct Case {
        const char* name;
        bool shade;
        int currentRow;
        bool allRowsCurrent, performanceMode;
        int firstRowColour, secondRowColour;
    };
    // clang-format off
    const Case kCases[] = {
        {"no shading",                    false, -1, false, false, 7, 7},
        {"shading, no current row",       true,  -1, false, false, 3, 3},
        {"shading, the first row current", true,  0, false, false, 7, 3},
        {"shading, every row current",    true,  -1, true,  false, 7, 7},
        {"shading in Performance Mode",   true,  -1, false, true,  7, 7},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestScore score;
        score.Set(1, Tokens().RowStart(60, 60).Note(5).BarEnd().SystemEnd().bytes);
        score.Set(2, Tokens().RowStart(60, 146).Note(5).BarEnd().SystemEnd().bytes);
        score.Finish();
        // Null stands for no shading, so the first case also clears what an earlier test might
        // have set.
        SetShadeUnhighlightedSource(c.shade ? ShadeOn : nullptr);
        CurrentRow = c.currentRow;
        DrawingCanvas canvas(300, 220);
        PrepareCanvas(canvas);
        EngraveRun run(
            EngraveFlags{.allRowsCurrent = c.allRowsCurrent, .performanceMode = c.performanceMode});
        // A canvas pixel holds red in its high byte and a COLORREF in its low one, so the table's
        // colour is reordered before comparing.
        auto colourOf = [](int index) {
            COLORREF c = ColourTable[index];
            return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
        };
        // Takes the first pixel that is not white within two rows of y, as the line may not fall
        // exactly on it. If there is none it returns white, which fails against the black of
        // colour 7.
        auto lineColour = [&](int y) {
            for (int row = y - 2; row <= y + 2; row++)
                if (canvas.Pixel(150, row) != 0xFFFFFF) return canvas.Pixel(150, row);
            // The cast gives both returns of the lambda the same type, which its deduced return
            // type requires.
            return uint32_t(0xFFFFFF);
        };
        EXPECT_EQ(colourOf(c.firstRowColour), lineColour(60));
        EXPECT_EQ(colourOf(c.secondRowColour), lineColour(146));
    }
}

}  // namespace
