// Same-part tests of neighbouring staff rows and the staff-row records
// appended for the labels and braces.
#include <gtest/gtest.h>

#include <cwchar>

#include "render/staffrows.h"
#include "score/score.h"

namespace {

// Checks the rule that decides whether two neighbouring rows show one part, and the record that a
// continuing row appends. A test describes staves 1 and 2 through Stave(), then asks about rows,
// which reach those attributes through the staff numbers in rows_. The attributes are global, so
// the fixture copies them before a test and puts them back after it.
struct StaveSpec {
    const wchar_t* name;
    int lines;
    bool small;
    uint16_t tablature;
};

// Staves 1 and 2 in rows 0 and 1 of one system; row 2 in the next system.
class StaffRowsTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = StaveAttributes;
        rows_.count = 3;
        rows_.staff[0] = 1;
        rows_.staff[1] = 2;
        rows_.staff[2] = 1;
        rows_.system[0] = rows_.system[1] = 0;
        rows_.system[2] = 1;
    }
    void TearDown() override { StaveAttributes = saved_; }
    // wcsncpy fills the rest of the name with zeros, so a short name leaves no tail of the one
    // before; names must stay shorter than kStaveNameChars to end in a zero.
    void Stave(int staff, const StaveSpec& s) {
        wcsncpy(StaveAttributes.name[staff], s.name, kStaveNameChars);
        StaveAttributes.lineCount[staff] = s.lines;
        StaveAttributes.smallStave[staff] = s.small;
        StaveAttributes.tablature[staff] = s.tablature;
    }

    StaveAttributeArrays saved_;
    StaffRowTable rows_;
};

// Both questions concern the same pair, asked from row 1 upwards and from row 0 downwards. They
// can disagree: staves named alike but with 5 and 6 lines join for the next-row question and not
// for the previous-row one.
TEST_F(StaffRowsTest, NeighbouringStavesOfOnePart) {
    struct Case {
        const char* name;
        StaveSpec upper, lower;
        bool previous, next;
    };
    // clang-format off
    const Case kCases[] = {
        {"unnamed, 1 and 3 lines",           {L"", 1, false, 0},  {L"", 3, false, 0},  true,  true },
        {"unnamed, 5 and 6 lines",           {L"", 5, false, 0},  {L"", 6, false, 0},  false, false},
        {"unnamed, 5 lines each",            {L"", 5, false, 0},  {L"", 5, false, 0},  true,  true },
        {"unnamed, one small",               {L"", 5, true,  0},  {L"", 5, false, 0},  false, false},
        {"unnamed, one tablature",           {L"", 5, false, 1},  {L"", 5, false, 0},  false, false},
        {"named alike, one small",           {L"Piano", 5, true, 0}, {L"Piano", 5, false, 0}, true, true},
        {"named alike, 5 and 6 lines",       {L"Piano", 5, false, 0}, {L"Piano", 6, false, 0}, false, true},
        {"named alike, one tablature",       {L"Gtr", 6, false, 1}, {L"Gtr", 6, false, 0}, false, true},
        {"named differently",                {L"Piano", 5, false, 0}, {L"Organ", 5, false, 0}, false, false},
        {"one named",                        {L"Piano", 5, false, 0}, {L"", 5, false, 0},  false, false},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Stave(1, c.upper);
        Stave(2, c.lower);
        EXPECT_EQ(c.previous, IsSamePartAsPreviousRow(1, rows_));
        EXPECT_EQ(c.next, IsSamePartAsNextRow(0, rows_));
    }
}

TEST_F(StaffRowsTest, FirstLastAndOtherSystemRowsNeverJoin) {
    // Two unnamed staves of 5 lines would join by their attributes, so each refusal below comes
    // from the row's position alone.
    Stave(1, {L"", 5, false, 0});
    Stave(2, {L"", 5, false, 0});
    EXPECT_FALSE(IsSamePartAsPreviousRow(0, rows_)) << "row 0";
    EXPECT_FALSE(IsSamePartAsNextRow(2, rows_)) << "the last row";
    EXPECT_FALSE(IsSamePartAsPreviousRow(2, rows_)) << "another system";
    EXPECT_FALSE(IsSamePartAsNextRow(1, rows_)) << "another system";
    EXPECT_FALSE(IsSamePartAsPreviousRow(3, rows_)) << "past the rows";
    EXPECT_FALSE(IsSamePartAsNextRow(-1, rows_));
    // The index kMaxLayoutRows now lies below count, so a check against count would let it
    // through; the table's own size has to stop it.
    rows_.count = 1000;  // more rows than the table holds
    EXPECT_FALSE(IsSamePartAsPreviousRow(kMaxLayoutRows, rows_));
}

TEST_F(StaffRowsTest, RecordsAreAppendedForContinuingRowsOnly) {
    Stave(1, {L"Piano", 5, false, 0});
    Stave(2, {L"Piano", 5, true, 0});
    StaffRowList list;
    // Nothing is appended here, yet the 100.7 given for row 0 comes back as groupStart in row 1's
    // record. Rows must therefore be passed from the top down.
    AppendStaffRowRecord(0, rows_, list, 30, 100.7, 124);
    EXPECT_TRUE(list.empty()) << "a row that starts a part";
    AppendStaffRowRecord(1, rows_, list, 32, 150, 180.5);
    ASSERT_EQ(1u, list.size());
    const StaffRowRecord& r = list.back();
    EXPECT_EQ(1, r.row);
    EXPECT_EQ(100, r.groupStart) << "the part's first row, truncated";
    EXPECT_EQ(32, r.first);
    EXPECT_EQ(180.5, r.second);
    EXPECT_EQ(1, r.groupStartFlag);
    EXPECT_EQ(0, r.reserved);
    EXPECT_EQ(14, r.labelStyle);
    EXPECT_EQ(17, r.secondLabelStyle);
    // Row 2 carries the same name as row 1, so only its system number keeps it from continuing the
    // part.
    AppendStaffRowRecord(2, rows_, list, 30, 300, 324);
    EXPECT_EQ(1u, list.size()) << "a new system starts a new part";
}

}  // namespace
