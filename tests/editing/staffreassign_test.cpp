// A row given to another staff in the real score window: the staff popup
// opened by a right click on the row's label and its item chosen by message,
// each staff's rows written with a chord whose head position names the staff
// they were written for, so that every move can be followed; after each move
// the systems' staves ascend, the tables are those of a fresh layout, and
// undo gives the bytes back.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../shared/scorewindowtesting.h"
#include "app/scorewindow.h"
#include "editing/staffreassign.h"
#include "render/stafflabels.h"
#include "resources/resourceids.h"
#include "foundation/messages.h"

namespace staffreassign_test {

using namespace scorewindowtesting;

// Per page, per system, the staves it shows.
using Shape = std::vector<std::vector<std::vector<int>>>;

std::wstring Text(UINT id) {
    wchar_t text[256] = L"";
    LoadResourceText(id, text, 256);
    return text;
}

class StaffReassignment : public ScoreViewTest {
protected:
    // Staves 1 to `staves` named "Line n"; every shown row holds a treble
    // clef and a chord with its one head at the staff's number.
    void UseShape(int staves, const Shape& pages, int currentPage = 1) {
        FreeScoreStreams(ScoreStreams);
        MainScore.staveCount = 1;
        StaveAttributes = StaveAttributeArrays();
        Tokens page;
        for (size_t p = 0; p < pages.size(); p++) page.PageStart();
        score_.Set(0, page.End().bytes);
        for (int staff = 1; staff <= staves; staff++) {
            Tokens t;
            for (const auto& systems : pages) {
                for (size_t k = 0; k < systems.size(); k++) {
                    const std::vector<int>& shown = systems[k];
                    for (size_t i = 0; i < shown.size(); i++)
                        if (shown[i] == staff)
                            t.RowStart(50, int(60 + 300 * k + 60 * i))
                                .Clef(1)
                                .Chord({.heads = {{staff % 32 - 12}}})
                                .BarEnd();
                    t.SystemEnd();
                }
                t.PageStart();
            }
            score_.Set(staff, t.End().bytes, 5, false, (L"Line " + std::to_wstring(staff)).c_str());
        }
        score_.Finish(2100, 2970, kFullPageStaveSize);
        ScorePages.currentPage = currentPage;
        Show();
        LayoutStaffNameLabels();
        ClearUndoRing();
    }

    // The staves each system of the page shows, "1 2 | 1 3".
    static std::string Systems() {
        Relayout();
        std::string text;
        for (int k = 0; k < RowRecordCount; k++) {
            if (k > 0) text += RowRecords.system[k] == RowRecords.system[k - 1] ? " " : " | ";
            text += std::to_string(RowRecords.staff[k]);
        }
        return text;
    }
    static int Record(int system, int staff) {
        for (int k = 0; k < RowRecordCount; k++)
            if (RowRecords.system[k] == system && RowRecords.staff[k] == staff) return k;
        return -1;
    }
    // The staff the row of `staff` in `system` was written for (its chord's
    // head position); 0 for a row without a chord.
    static int Origin(int system, int staff) {
        const StreamRowRange range = FindRowRange(system, staff);
        const uint8_t* stream = ScoreStreams.block[staff];
        for (int32_t at = range.start; at < range.end; at = NextTokenOffset(stream, at, range.end))
            if (TokenKindOf(stream + at) == kChordToken) return stream[at + ChordToken::kHeaderBytes] & 31;
        return 0;
    }
    // The rows of `system` on every staff, bytes and all.
    static std::vector<Bytes> SystemRows(int system) {
        std::vector<Bytes> rows;
        for (int staff = 1; staff < MainScore.staveCount; staff++) {
            const StreamRowRange range = FindRowRange(system, staff);
            rows.emplace_back(ScoreStreams.block[staff] + range.start, ScoreStreams.block[staff] + range.end);
        }
        return rows;
    }
    // A right click on the record's label opens the staff popup; the item of
    // `staff` is chosen as the menu would choose it.
    static void Choose(int record, int staff) {
        // The label answers while its row is current: the pointer passes over the row's chord first.
        int chord = -1;
        for (int i = 0; i < ObjectHitBoxCount && chord < 0; i++)
            if (ObjectHitBoxes[i].row == record && ObjectHitBoxes[i].staff > 0 && IsChord(BoxToken(i)))
                chord = i;
        ASSERT_GE(chord, 0) << "record " << record;
        const ObjectHitBox& box = ObjectHitBoxes[chord];
        MoveTo((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
        ASSERT_EQ(record, CurrentRow);
        LayoutStaffNameLabels();
        const RECT& label = RowLabelRect[record];
        ASSERT_LT(label.left, label.right) << "record " << record << " has a label";
        const POINT at{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
        SendMessageW(ScoreViewWindow, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        gShellCalls.clear();
        Press(WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, at);
        ASSERT_EQ(std::vector<std::string>{"staff popup " + std::to_string(record)}, gShellCalls);
        ScoreWindowPopup = TrackedPopup::kStaff;  // as the shell's popup tracking leaves them
        CurrentStaffRow = record;
        SendMessageW(ScoreViewWindow, WM_COMMAND, WPARAM(staff - 1), 0);
        PumpMessages();
    }
    // Every system shows its staves in ascending order.
    static void ExpectAscending() {
        Relayout();
        for (int k = 1; k < RowRecordCount; k++) {
            if (RowRecords.system[k] == RowRecords.system[k - 1]) {
                EXPECT_LT(RowRecords.staff[k - 1], RowRecords.staff[k]) << "record " << k;
            }
        }
    }
    void TearDown() override {
        NewStaffName[0] = 0;
        ScoreViewTest::TearDown();
    }
};

const Shape kFourInThree = {
    {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}
};

TEST_F(StaffReassignment, ThePopupMovesTheRowAndPushesItsNeighbours) {
    const struct Case {
        const char* name;
        int staves;
        Shape shape;
        int system, from, to;
        bool growthFails;
        std::string systems;                     // after the move
        std::vector<std::pair<int, int>> moved;  // in the system: staff, the staff its row was written for
        UINT message;                            // 0: none
    } cases[] = {
        {"to its own staff",               5, kFourInThree,                              1, 2, 2, false, "1 2 3 4 | 1 2 3 4 | 1 2 3 4", {},                       0},
        {"2 to 3 moves 4, then 3, then 2",
         5,                                   kFourInThree,
         1,                                                                                 2,
         3,                                                                                       false,
         "1 2 3 4 | 1 3 4 5 | 1 2 3 4",                                                                                                 {{3, 2}, {4, 3}, {5, 4}},
         0                                                                                                                                                         },
        {"3 to 2 moves 2 up, then 3",
         5,                                   {{{1, 2, 3, 4}, {2, 3, 4}, {1, 2, 3, 4}}},
         1,                                                                                 3,
         2,                                                                                       false,
         "1 2 3 4 | 1 2 4 | 1 2 3 4",                                                                                                   {{1, 2}, {2, 3}},
         0                                                                                                                                                         },
        {"a system of every staff",
         4,                                   kFourInThree,
         1,                                                                                 2,
         3,                                                                                       false,
         "1 2 3 4 | 1 2 3 4 | 1 2 3 4",                                                                                                 {},
         IDS_NO_FREE_STAVES_BELOW                                                                                                                                  },
        {"no memory for the first move",
         5,                                   kFourInThree,
         1,                                                                                 2,
         3,                                                                                       true,
         "1 2 3 4 | 1 2 3 4 | 1 2 3 4",                                                                                                 {},
         IDS_NO_MEMORY_TO_MOVE_STAVES                                                                                                                              },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseShape(c.staves, c.shape);
        const std::vector<Bytes> others[] = {SystemRows(0), SystemRows(2)};
        apptesting::gBoxes.clear();
        SetStreamGrowthFailureForTesting(c.growthFails);
        Choose(Record(c.system, c.from), c.to);
        SetStreamGrowthFailureForTesting(false);
        EXPECT_EQ(c.systems, Systems());
        for (const auto& [staff, origin] : c.moved)
            EXPECT_EQ(origin, Origin(c.system, staff)) << "staff " << staff;
        ExpectAscending();
        ExpectTablesInStep("moved");
        if (c.message) {
            ASSERT_EQ(1u, apptesting::gBoxes.size());
            EXPECT_EQ(Text(c.message), apptesting::gBoxes[0]);
        } else {
            EXPECT_TRUE(apptesting::gBoxes.empty());
        }
        if (c.moved.empty()) {
            ExpectStreams(before_, "nothing moved");
            continue;
        }
        EXPECT_EQ(others[0], SystemRows(0)) << "the other systems keep their rows";
        EXPECT_EQ(others[1], SystemRows(2));
        ExpectUndoRedo();
    }
}

// One move straight to a staff the next row shows: the rows beyond the
// clicked one are pushed along into the free numbers first.
TEST_F(StaffReassignment, AMoveOntoTheNextRowsStaffPushesTheRowsBeyond) {
    const struct Case {
        const char* name;
        int staves;
        Shape shape;
        int from, to;  // in system 1
        std::string systems;
        std::vector<std::pair<int, int>> moved;  // in system 1: staff, the staff its row was written for
        UINT message;
    } cases[] = {
        {"1 to 2 pushes 2 and 3 down",
         5, {{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
         1, 2,
         "1 2 3 | 2 3 4 | 1 2 3",     {{2, 1}, {3, 2}, {4, 3}},
         0                       },
        {"3 to 2 pushes 2 up",
         5, {{{1, 2, 3, 4}, {2, 3, 4}, {1, 2, 3, 4}}},
         3, 2,
         "1 2 3 4 | 1 2 4 | 1 2 3 4", {{1, 2}, {2, 3}, {4, 4}},
         0                       },
        {"no free staff below",
         3, {{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
         1, 2,
         "1 2 3 | 1 2 3 | 1 2 3",     {},
         IDS_NO_FREE_STAVES_BELOW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseShape(c.staves, c.shape);
        apptesting::gBoxes.clear();
        ASSERT_TRUE(TakeUndoSnapshot());
        EditState.LabelHit = Record(1, c.from) + 4;
        ReassignStaff(c.from, c.to, false);
        EXPECT_EQ(c.systems, Systems());
        for (const auto& [staff, origin] : c.moved) EXPECT_EQ(origin, Origin(1, staff)) << "staff " << staff;
        ExpectAscending();
        if (c.message) {
            ASSERT_EQ(1u, apptesting::gBoxes.size());
            EXPECT_EQ(Text(c.message), apptesting::gBoxes[0]);
            ExpectStreams(before_, "nothing moved");
            continue;
        }
        ExpectTablesInStep("pushed");
        UndoScoreEdit();
        ExpectStreams(before_, "undo");
    }
}

// On page 1 a first use of a staff swaps the two instruments from that row
// on; on later pages the row is pushed into the staff chosen.
TEST_F(StaffReassignment, Page1SwapsAFirstUsePage2Pushes) {
    const Shape twoPages = {{{1, 2}}, {{1, 2}}};
    UseShape(3, twoPages, 1);
    Choose(Record(0, 2), 3);
    EXPECT_EQ("1 2", Systems());
    ExpectStreams(before_, "the rows stay where they are");
    EXPECT_STREQ(L"Line 3", StaveAttributes.name[2]) << "the row now belongs to staff 3's instrument";
    EXPECT_STREQ(L"Line 2", StaveAttributes.name[3]);
    ExpectAscending();

    UseShape(3, twoPages, 2);
    const Bytes firstPage(ScoreStreams.block[2], ScoreStreams.block[2] + ScorePages.pageStarts[2][2]);
    Choose(Record(0, 2), 3);
    EXPECT_EQ("1 3", Systems());
    EXPECT_EQ(2, Origin(0, 3));
    EXPECT_STREQ(L"Line 2", StaveAttributes.name[2]) << "no swap on page 2";
    EXPECT_STREQ(L"Line 3", StaveAttributes.name[3]);
    EXPECT_EQ(firstPage, Bytes(ScoreStreams.block[2], ScoreStreams.block[2] + ScorePages.pageStarts[2][2]))
        << "page 1 keeps its rows";
    ExpectTablesInStep("pushed on page 2");
    ExpectUndoRedo();
}

// The staff count as the target: a first use only renames its staff, any
// other row opens a new staff below its own, and with every slot a staff
// the new staff is refused.
TEST_F(StaffReassignment, ANewStaffOpensBelowTheRowsStaffOrIsRefused) {
    wcscpy(NewStaffName, L"Viola");
    UseShape(3, {
                    {{1, 2, 3}, {1, 2, 3}}
    });
    ASSERT_TRUE(TakeUndoSnapshot());
    ReassignStaffOfRecord(Record(0, 3), 4);
    EXPECT_EQ(4, MainScore.staveCount) << "a rename only";
    EXPECT_STREQ(L"Viola", StaveAttributes.name[3]);
    ExpectStreams(before_, "renamed");

    UseShape(3, {
                    {{1, 2, 3}, {1, 2, 3}}
    });
    ASSERT_TRUE(TakeUndoSnapshot());
    ReassignStaffOfRecord(Record(1, 2), 4);
    ASSERT_EQ(5, MainScore.staveCount);
    EXPECT_STREQ(L"Line 2", StaveAttributes.name[2]);
    EXPECT_STREQ(L"Viola", StaveAttributes.name[3]);
    EXPECT_STREQ(L"Line 3", StaveAttributes.name[4]) << "the later staves move up";
    EXPECT_EQ("1 2 4 | 1 3 4", Systems());
    EXPECT_EQ(2, Origin(1, 3));
    EXPECT_EQ(3, Origin(1, 4));
    ExpectAscending();
    ExpectTablesInStep("new staff");
    UndoScoreEdit();
    EXPECT_EQ(4, MainScore.staveCount);
    ExpectStreams(before_, "undo");

    Shape wide = {
        {{1, 2}, {1, 2}}
    };
    UseShape(kScoreSlotCount - 1, wide);
    apptesting::gBoxes.clear();
    ReassignStaffOfRecord(Record(1, 2), kScoreSlotCount);
    EXPECT_EQ(kScoreSlotCount, MainScore.staveCount);
    ExpectStreams(before_, "refused");
    ASSERT_EQ(1u, apptesting::gBoxes.size());
    EXPECT_EQ(Text(IDS_NO_MEMORY_FOR_NEW_STAFF), apptesting::gBoxes[0]);
}

}  // namespace staffreassign_test
