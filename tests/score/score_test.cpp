/*
 * Checks the score's derived values and lookups, mostly against tables of worked cases: drawing
 * units, stave search, typical stave sizes, display names, empty staves, time signatures and
 * layout rows. Some tests work on a ScoreRecord of their own, while others fill shared globals
 * such as MainScore, ScoreStreams and ScorePages and so carry reset code. The stream queries need
 * a fixed order: a token stream goes into a slot, its page starts go into the page table, the
 * current page is chosen, and then the query runs.
 */
#include "score/score.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <stdexcept>
#include <vector>

#include "score/scorehooks.h"
#include "score/tokens.h"

namespace {

// The arguments come as left, top, right, bottom, so 30 must land in right and 20 in top. Once the
// record is full, a further append has to return false and leave the count and the last box alone;
// a left of 5 there would mean it was overwritten.
TEST(ScoreIndexEntries, StoreBoxesInOrderUpToTheCap) {
    auto score = std::make_unique<ScoreRecord>();
    ASSERT_TRUE(AppendScoreIndexEntry(*score, 10, 20, 30, 40));
    EXPECT_EQ(1, score->entryCount);
    EXPECT_EQ(10, score->entries[0].left);
    EXPECT_EQ(30, score->entries[0].right);
    EXPECT_EQ(20, score->entries[0].top);
    EXPECT_EQ(40, score->entries[0].bottom);
    while (score->entryCount < kMaxScoreIndexEntries) ASSERT_TRUE(AppendScoreIndexEntry(*score, 1, 2, 3, 4));
    EXPECT_FALSE(AppendScoreIndexEntry(*score, 5, 6, 7, 8));
    EXPECT_EQ(kMaxScoreIndexEntries, score->entryCount);
    EXPECT_EQ(1, score->entries[kMaxScoreIndexEntries - 1].left);
}

// ---- Drawing units ---------------------------------------------------------

struct UnitCase {
    const char* name;
    int16_t kind, lines, height;
    uint8_t handwriting;
    // Both whole units are rounded from unitF separately. With 2.5 the line unit is 3 and the half
    // unit is 1, from 1.25; halving the rounded 3 would give 2.
    int32_t lineUnit, halfUnit;
    double unitF;
};
// A normal stave's unit is its height / 25, so 200 gives 8.0 and 38 gives 1.52. Six-line tablature
// takes 3 percent of the height, so 200 gives 6.0. Staves with spacing from others take a
// hundredth of the resolution, 300 or 250, instead. At one pixel 0.04 would round to 0, but both
// whole units are held at 1.
const UnitCase kUnitCases[] = {
    {"normal stave 200 high",                       kStaveNormal,            5, 200, 0, 8, 4, 8.0 },
    {"6-line tablature 200 high",                   kStaveTablature,         6, 200, 0, 6, 3, 6.0 },
    {"4-line tablature counts as normal",           kStaveTablature,         4, 200, 0, 8, 4, 8.0 },
    {"1 pixel high",                                kStaveNormal,            5, 1,   0, 1, 1, 0.04},
    {"halves round up",                             kStaveNormal,            5, 38,  0, 2, 1, 1.52},
    {"spacing from others: page resolution",        kStaveSpacingFromOthers, 1, 10,  0, 3, 2, 3.0 },
    {"spacing from others: handwriting resolution", kStaveSpacingFromOthers, 1, 10,  1, 3, 1, 2.5 },
};

TEST(SetStaveDrawingUnits, ScaleWithTheStaveHeightOrResolution) {
    int32_t savedResolution = ReadingScore.resolution;
    ReadingScore.resolution = 300;
    HandwritingResolution = 250;
    for (const UnitCase& c : kUnitCases) {
        SCOPED_TRACE(c.name);
        // The tested stave sits at index 1 with its top at 100, so code that read stave 0, or took
        // bottom alone for the height, would give other units.
        StaveRecord staves[2] = {};
        staves[1].top = 100;
        staves[1].bottom = int16_t(100 + c.height);
        staves[1].kind = c.kind;
        staves[1].lineCount = c.lines;
        HandwritingScoreFlag = c.handwriting;
        SetStaveDrawingUnits(staves, 1);
        EXPECT_EQ(c.lineUnit, StaveLineUnit);
        EXPECT_EQ(c.halfUnit, StaveHalfUnit);
        EXPECT_DOUBLE_EQ(c.unitF, StaveLineUnitF);
    }
    HandwritingScoreFlag = 0;
    HandwritingResolution = 0;
    ReadingScore.resolution = savedResolution;
}

// ---- Staves within a system ------------------------------------------------

struct SystemSearchCase {
    const char* name;
    int start, staffNumber, found;
};
// The result is an index into the whole table, while staffNumber counts from zero within the
// system that start lies in. From 3, number 1 matches the stored 2 at index 4. From 1, number 0
// fails because index 0 lies behind the start and index 3 belongs to the next system.
const SystemSearchCase kSystemSearchCases[] = {
    {"third staff of the first system",   0,  2, 2 },
    {"beyond the first system's staves",  0,  3, -1},
    {"first staff of the second system",  3,  0, 3 },
    {"second staff of the second system", 3,  1, 4 },
    {"only forward from the start",       1,  0, -1},
    {"the table ends first",              4,  5, -1},
    {"start before the table",            -1, 0, -1},
    {"start past the table",              5,  0, -1},
};

TEST(FindStaveInSystem, SearchesForwardInsideTheStartsSystem) {
    StaveRecord staves[5] = {};
    const int16_t systems[] = {0, 0, 0, 1, 1};
    const int16_t staffs[] = {1, 2, 3, 1, 2};  // stored plus one
    for (int i = 0; i < 5; i++) {
        staves[i].system = systems[i];
        staves[i].staffInSystem = staffs[i];
    }
    for (const SystemSearchCase& c : kSystemSearchCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.found, FindStaveInSystem(staves, 5, c.start, c.staffNumber));
    }
}

// ---- Score metrics ---------------------------------------------------------

struct Row {
    int16_t lines, height, kind;
    double storedSpacing;
};
struct MetricsCase {
    const char* name;
    int32_t resolution;
    std::vector<Row> rows;
    // typicalFiveLine is in pixels and is 0 without a 5-line row; typicalSize is scaled by the
    // resolution and stops at 255.
    int32_t typicalFiveLine, typicalSize;
};
// Sizes are height * 254 / resolution, cut to a whole number: 120 gives 101.6 and so 101, and 93,
// the mean of 90 and 96, gives 78. In the fallback, a 2-line stave 40 high counts 4 * 40 = 160 and
// the row borrowing half its spacing counts 4 * 20 = 80; their mean of 120 gives 101 again. With
// 12.5 stored, the mean of 50 and 160 is 105, which gives 88.
const MetricsCase kMetricsCases[] = {
  // f = 3, d = 80, g = 106 - 6 = 100; the last row of at least 100 is 120, so
  // the typical height is min(117, 100); only the 120 row reaches it.
    {"5-line staves 80, 82 and 120 at 300 dpi",
     300,                                                 {{5, 80, 0, 0}, {5, 82, 0, 0}, {5, 120, 0, 0}},
     100,                                                                                                      101},
    {"no row reaches the limit",                     300, {{5, 90, 0, 0}, {5, 96, 0, 0}},                 87,  78 },
    {"capped at 255",                                300, {{5, 400, 0, 0}},                               397, 255},
    {"6-line staves before 4-line ones",             300, {{4, 50, 1, 0}, {6, 100, 1, 0}},                0,   84 },
 // Fallback: 4 x the spacing of each row, averaged.
    {"3-line stave",                                 300, {{3, 30, 0, 0}},                                0,   50 },
    {"spacing-only row borrows half a 2-line stave", 300, {{2, 40, 0, 0}, {1, 0, 2, 0}},                  0,   101},
    {"spacing-only row takes a stored spacing",      300, {{1, 0, 2, 12.5}, {2, 40, 0, 0}},               0,   88 },
    {"one-line stave without help takes r / 12",     300, {{1, 0, 0, 0}},                                 0,   84 },
    {"no rows",                                      300, {},                                             0,   0  },
};

TEST(ComputeScoreMetrics, TypicalHeightsAndSizeFollowTheLayoutRows) {
    for (const MetricsCase& c : kMetricsCases) {
        SCOPED_TRACE(c.name);
        auto score = std::make_unique<ScoreRecord>();
        score->resolution = c.resolution;
        for (const Row& r : c.rows) {
            ScoreLayoutRow& row = score->layoutRows[score->layoutRowCount++];
            row.top = 500;
            row.bottom = int16_t(500 + r.height);
            row.lineCount = r.lines;
            row.kind = r.kind;
            row.storedSpacing = r.storedSpacing;
        }
        ComputeScoreMetrics(*score);
        EXPECT_EQ(c.typicalFiveLine, score->typicalStaveHeight[5]);
        EXPECT_EQ(c.typicalSize, score->typicalStaveSize);
    }
}

// The rows are 2400 and 1500 pixels wide. The length comes from the 2400, as 2400 * 254 / 300 =
// 2032; their mean of 1950 would give 1651. The factors turn pixels into fifths, tenths and halves
// of a millimetre, as an inch is 25.4 mm.
TEST(ComputeScoreMetrics, ScaleFactorsAndStaveLength) {
    auto score = std::make_unique<ScoreRecord>();
    score->resolution = 300;
    score->layoutRowCount = 2;
    score->layoutRows[0] = {100, 500, 2500, 580, 5, kStaveNormal, 0, 1, false};
    score->layoutRows[1] = {150, 700, 1650, 780, 5, kStaveNormal, 0, 2, false};
    ComputeScoreMetrics(*score);
    EXPECT_DOUBLE_EQ(127.0 / 300, score->pixelsTo127);
    EXPECT_DOUBLE_EQ(254.0 / 300, score->pixelsTo254);
    EXPECT_DOUBLE_EQ(50.8 / 300, score->pixelsToHalfMm);
    EXPECT_EQ(2032, score->staveLength) << "2400 pixels at 300 dpi";
    EXPECT_EQ(0, score->typicalStaveHeight[4]);

    score->resolution = 0;  // a score that never had a page image
    // The same record is computed again, so the results of the first call must be replaced by
    // zeros and not left standing.
    ComputeScoreMetrics(*score);
    EXPECT_EQ(0, score->typicalStaveSize);
    EXPECT_EQ(0, score->staveLength);
    EXPECT_EQ(0.0, score->pixelsTo254);
}

// ---- Display names ---------------------------------------------------------

int gAbbreviations = 0;
// Returns a static buffer that the next call overwrites. The precision takes at most three
// characters, so Violin becomes "Vio.", and the counter shows how often an abbreviation was really
// computed.
const wchar_t* AbbreviateForTest(const wchar_t* fullName) {
    static wchar_t buffer[kStaveNameChars];
    gAbbreviations++;
    swprintf(buffer, kStaveNameChars, L"%.3ls.", fullName);
    return buffer;
}

class DisplayNames : public testing::Test {
protected:
    void SetUp() override {
        SetAbbreviateInstrumentNameRoutine(AbbreviateForTest);
        gAbbreviations = 0;
    }
    // The order matters: the routine is removed and the names are blanked before the last lookup,
    // so slot 3 is looked up with an empty name and no longer holds a cached abbreviation.
    void TearDown() override {
        SetAbbreviateInstrumentNameRoutine(nullptr);
        StaveAttributes = StaveAttributeArrays();
        GetStaffDisplayName(3);  // leave the cache agreeing with the empty name
    }
};

// Names are written straight into the array without telling the cache, so the lookup itself has to
// notice the change. Asking twice for Violin leaves the count at 1, and Cello raises it to 2.
TEST_F(DisplayNames, AreRecomputedOnlyWhenTheNameChanges) {
    wcscpy(StaveAttributes.name[3], L"Violin");
    EXPECT_EQ(L"Vio.", GetStaffDisplayName(3));
    EXPECT_EQ(L"Vio.", GetStaffDisplayName(3));
    EXPECT_EQ(1, gAbbreviations);
    wcscpy(StaveAttributes.name[3], L"Cello");
    EXPECT_EQ(L"Cel.", GetStaffDisplayName(3));
    EXPECT_EQ(2, gAbbreviations);
}

TEST_F(DisplayNames, WithoutAnAbbreviationRoutineTheNameIsShownWhole) {
    SetAbbreviateInstrumentNameRoutine(nullptr);
    wcscpy(StaveAttributes.name[4], L"Flute");
    EXPECT_EQ(L"Flute", GetStaffDisplayName(4));
}

// kScoreSlotCount is the first index past the end, and -1 tests the lower bound.
TEST_F(DisplayNames, ASlotOutsideTheScoreIsARangeError) {
    EXPECT_THROW(GetStaffDisplayName(kScoreSlotCount), std::out_of_range);
    EXPECT_THROW(GetStaffDisplayName(-1), std::out_of_range);
}

TEST(StaveAttributes, NewStavesHaveFiveLinesAndSlotZeroSpansTheRow) {
    auto attributes = std::make_unique<StaveAttributeArrays>();
    EXPECT_EQ(5, attributes->lineCount[0]);
    EXPECT_EQ(5, attributes->lineCount[64]);
    EXPECT_TRUE(attributes->wholeRow[0]);
    EXPECT_FALSE(attributes->wholeRow[1]);
    EXPECT_EQ(0, attributes->tablature[7]);
    EXPECT_EQ(L'\0', attributes->name[7][0]);
}

// ---- Queries over the main score's streams ---------------------------------

// The main score with some streams, two pages, and the page table as reading
// the first page left it.
class MainScoreStreams : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Runs before and after each test, because the streams, counts and page table are shared. The
    // page starts are zeroed so that no offset outlives the stream it points into.
    static void Reset() {
        FreeScoreStreams(ScoreStreams);
        MainScore.staveCount = 0;
        MainScore.layoutRowCount = 0;
        ScorePages.pageCount = ScorePages.currentPage = 0;
        memset(ScorePages.pageStarts, 0, sizeof ScorePages.pageStarts);
    }
    // Gives the slot these bytes; page 2 begins after its first 0x88.
    static void SetStream(int slot, const std::vector<uint8_t>& bytes) {
        // The block has 128 spare bytes behind the data, while used counts the data alone. Fill a
        // slot once between resets, since an earlier block is not released here.
        ScoreStreams.block[slot] = static_cast<uint8_t*>(malloc(bytes.size() + 128));
        memcpy(ScoreStreams.block[slot], bytes.data(), bytes.size());
        ScoreStreams.used[slot] = int32_t(bytes.size());
        // The second entry is preset to the stream's length, the value for a stream without a
        // second page. For 80 80 88 09 00 80 the start of page 2 is 3, just past the 0x88.
        int32_t starts[2] = {0, int32_t(bytes.size())};
        FindStreamPageStarts(bytes.data(), int32_t(bytes.size()), starts, 2);
        ScorePages.pageStarts[1][slot] = 0;
        ScorePages.pageStarts[2][slot] = starts[1];
        // The count includes slot 0, so filling slot 2 makes it 3. Taking the maximum lets slots
        // be filled in any order.
        MainScore.staveCount = std::max(MainScore.staveCount, int32_t(slot + 1));
        ScorePages.pageCount = 2;
    }
    static void AddRow(int slot, bool joinedToPrevious) {
        ScoreLayoutRow& row = MainScore.layoutRows[MainScore.layoutRowCount++];
        row = {};
        row.slot = int16_t(slot);
        row.joinedToPrevious = joinedToPrevious;
    }
};

const uint8_t kTrebleClef[] = {0x09, 0x00};

// Before page 2, slot 1 holds bar lines only, since its clef comes after the 0x88, while slot 2
// already has a clef. Rows 0 and 1 form one part, so the group question must give the same answer
// from either of them.
TEST_F(MainScoreStreams, AStaffIsEmptyWhenOnlyBarLinesCameBeforeThePage) {
    SetStream(1, {0x80, 0x80, 0x88, 0x09, 0x00, 0x80});
    SetStream(2, {0x09, 0x00, 0x80, 0x88, 0x80});
    SetStream(3, {0x80, 0x88});
    AddRow(1, false);
    AddRow(2, true);   // the same part as row 0
    AddRow(1, false);  // slot 1 again
    AddRow(3, false);
    ScorePages.currentPage = 2;
    EXPECT_TRUE(IsStaffEmptyInSystem(0)) << "bar lines and a page start only";
    EXPECT_FALSE(IsStaffEmptyInSystem(1)) << "a clef before the page";
    EXPECT_FALSE(IsStaffEmptyInSystem(2)) << "an earlier row shows the slot";
    EXPECT_TRUE(IsStaffEmptyInSystem(3));
    EXPECT_FALSE(IsStaffGroupEmpty(0, MainScore)) << "row 1 of the part is not empty";
    EXPECT_FALSE(IsStaffGroupEmpty(1, MainScore));
    EXPECT_TRUE(IsStaffGroupEmpty(3, MainScore));

    // No bytes lie before page 1, so slot 2 now counts as empty despite its clef. Row 2 stays
    // non-empty, because that answer depends on the earlier row and not on the page.
    ScorePages.currentPage = 1;
    EXPECT_TRUE(IsStaffEmptyInSystem(1)) << "nothing comes before the first page";
    EXPECT_FALSE(IsStaffEmptyInSystem(2));
    EXPECT_TRUE(IsStaffGroupEmpty(0, MainScore));
}

// The numerator sits above the three token bits, which leaves it five bits, so it must stay below
// 32. The hidden flag is the top bit of the second byte: code 4 becomes 0x84.
std::vector<uint8_t> Time(int numerator, int denominatorCode, bool hidden = false) {
    return {uint8_t(numerator << 3 | kTimeToken), uint8_t(denominatorCode | (hidden ? 0x80 : 0))};
}
// The left side is taken by value and extended, so constants such as kBar can be joined in a chain
// without being changed.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<uint8_t> kBar = {0x80};
const std::vector<uint8_t> kPage = {0x88};
const std::vector<uint8_t> kQuarterRest = {0x55, 0x00};

// Slot 1 keeps its 4 from the first bar, while slot 2 changes to 3 in the second, so the 3 wins.
// The 2 in slot 1 lies behind the page start and must not count.
TEST_F(MainScoreStreams, TheTimeSignatureOfTheFurthestBarPrevails) {
    SetStream(1, Time(4, 5) + kQuarterRest + kBar + kQuarterRest + kBar + kPage + Time(2, 5));
    SetStream(2, Time(4, 5) + kBar + Time(3, 5) + kQuarterRest + kBar + kPage);
    ScorePages.currentPage = 2;
    FindPrevailingTimeSignature();
    EXPECT_EQ(3, PrevailingTimeNumerator) << "the later staff changes in its second bar";
    EXPECT_EQ(5, PrevailingTimeDenominatorCode);
}

// The 6 stands in a later bar than the 4 but carries the hidden bit, so it must be passed over.
TEST_F(MainScoreStreams, AHiddenTimeSignatureNeverPrevails) {
    SetStream(1, Time(4, 5) + kBar + kBar + kPage);
    SetStream(2, Time(4, 5) + kBar + Time(6, 4, true) + kBar + kPage);
    ScorePages.currentPage = 2;
    FindPrevailingTimeSignature();
    EXPECT_EQ(4, PrevailingTimeNumerator);
    EXPECT_EQ(5, PrevailingTimeDenominatorCode);
}

// The calls share the result globals, so the -1 on page 1 also shows that the 4 from the first
// call is cleared. With a stave count of 1 the stream in slot 1 must be ignored, though it is
// still there.
TEST_F(MainScoreStreams, OnlyPagesBeforeTheCurrentOneCount) {
    SetStream(1, Time(4, 5) + kBar + kPage + Time(3, 4) + kBar);
    ScorePages.currentPage = 2;
    FindPrevailingTimeSignature();
    EXPECT_EQ(4, PrevailingTimeNumerator);

    ScorePages.currentPage = 1;
    FindPrevailingTimeSignature();
    EXPECT_EQ(-1, PrevailingTimeNumerator) << "the first page";
    EXPECT_EQ(-1, PrevailingTimeDenominatorCode);

    ScorePages.currentPage = 2;
    MainScore.staveCount = 1;  // the page stream alone
    FindPrevailingTimeSignature();
    EXPECT_EQ(-1, PrevailingTimeNumerator);
}

// ---- Layout row lookup -----------------------------------------------------

struct RowLookupCase {
    const char* name;
    int32_t key;
    int staff;
    int found;     // -1: no row, the row count comes back
    int32_t code;  // EditorCurrentRowCode afterwards
};
// Rows (slot, key): 0 (1, 7), 1 (2, 7), 2 (1, 9), 3 (2, 7); the code starts at 99.
const RowLookupCase kRowLookupCases[] = {
    {"first row",               7, 1, 0,  4 },
    {"key must match too",      9, 1, 2,  6 },
    {"first of two equal rows", 7, 2, 1,  5 },
    {"staff without that key",  9, 2, -1, 99},
    {"unknown staff",           7, 3, -1, 99},
};

// The remembered code is the row index plus 4, so row 2 gives 6. A failed lookup leaves the code
// at 99 and returns the row count, so a caller must compare the result with the count before using
// it as an index.
TEST(FindLayoutRow, FindsTheFirstRowOfStaffAndKeyAndRemembersIt) {
    const int16_t slots[] = {1, 2, 1, 2};
    const int32_t keys[] = {7, 7, 9, 7};
    for (const RowLookupCase& c : kRowLookupCases) {
        SCOPED_TRACE(c.name);
        MainScore.layoutRowCount = 4;
        for (int i = 0; i < 4; i++) {
            MainScore.layoutRows[i] = {};
            MainScore.layoutRows[i].slot = slots[i];
            MainScore.layoutRows[i].key = keys[i];
        }
        EditorCurrentRowCode = 99;
        EXPECT_EQ(c.found < 0 ? 4 : c.found, FindLayoutRow(c.key, c.staff));
        EXPECT_EQ(c.code, EditorCurrentRowCode);
    }
    // Rows beyond the count are not searched.
    MainScore.layoutRowCount = 2;
    EXPECT_EQ(2, FindLayoutRow(9, 1));
    MainScore.layoutRowCount = 0;
    EditorCurrentRowCode = 0;
}

}  // namespace
