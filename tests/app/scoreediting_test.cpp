// Selection and the undo ring in the real score window: the full sample page
// engraved in a frame of its own, snapshots written to the undo folder of a
// temporary profile, edits made as every editing operation makes them
// (snapshot, change, UndoStateSaved cleared) and the state checked for its
// invariants after each step.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../testscores.h"
#include "app/documentwindows.h"
#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/windowclasses.h"
#include "apptesting.h"
#include "../shared/scorewindowtesting.h"
#include "editing/editstate.h"
#include "editing/pagerealign.h"
#include "editing/keycommands.h"
#include "editing/standins.h"
#include "editing/undoring.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "score/scorefile.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"

namespace {

using namespace apptesting;
using namespace scorewindowtesting;

// Stands in for the file writer while a test wants saving to fail: it writes nothing and returns
// false, so a snapshot taken with it installed has to report failure.
bool FailWrite(FILE*, const void*, size_t) { return false; }

// What every step must leave beyond the shared invariants: a page on show
// and a selection that names existing boxes.
void ExpectEditInvariantsOnAPage() {
    scorewindowtesting::ExpectEditInvariants();
    // Pages count from 1, so these two checks together also demand at least one page: a score with
    // pageCount 0 fails whatever currentPage holds.
    EXPECT_GE(ScorePages.currentPage, 1);
    EXPECT_LE(ScorePages.currentPage, ScorePages.pageCount);
    EXPECT_LE(EditState.SelectionCount, kMaxSelection);
    // Entries are indices into ObjectHitBoxes, not pointers to tokens. If a layout leaves fewer
    // boxes than before, an entry kept from the old layout shows up here as out of range.
    for (int i = 0; i < EditState.SelectionCount; i++) {
        EXPECT_GE(EditState.SelectionList[i], 0);
        EXPECT_LT(EditState.SelectionList[i], ObjectHitBoxCount);
    }
}

// Fixture for the selection and undo tests. Its edits write straight into the bytes of
// ScoreStreams and find their target through the hit boxes, so the boxes must match the streams
// whenever a helper is called.
class ScoreEditing : public FullPageScoreWindow {
protected:
    // A key of the score view, which takes edits only while it shows staves.
    static void Key(int code) {
        ScoreViewEmpty = 0;
        HandleSelectionKey(code);
    }
    // The index of the n-th hit box whose token passes the test.
    template <typename Test>
    static int NthBox(int n, Test test) {
        // n counts from 0 and is decremented only for a box that has a staff and passes the test,
        // so NthBox(3, IsChord) gives the fourth chord. The staff check comes first and keeps
        // boxes without a staff away from TokenOfBox. With too few matches the result is -1, so
        // callers that use it as an index need a page with enough of them.
        for (int i = 0; i < ObjectHitBoxCount; i++)
            if (ObjectHitBoxes[i].staff >= 0 && test(TokenOfBox(i)) && n-- == 0) return i;
        return -1;
    }
    static bool IsChord(const uint8_t* t) { return TokenKindOf(t) == kChordToken; }
    // An edit as every editing operation makes it: the chord's first head one step up.
    static void EditChord(int n) {
        // The snapshot has to come before the change, because it is the state that undo returns
        // to.
        TakeUndoSnapshot();
        uint8_t* chord = const_cast<uint8_t*>(TokenOfBox(NthBox(n, IsChord)));
        // The first head's byte follows the chord header. It is changed in place and nothing in
        // the stream moves, so the hit box offsets stay valid without a new layout.
        chord[ChordToken::kHeaderBytes]++;
        // Marks the score as differing from the last snapshot. The next undo then stores the
        // present score before it steps back, which is what makes redo to this edit possible.
        UndoStateSaved = 0;
        ExpectEditInvariantsOnAPage();
    }
    // An edit that shortens the treble staff: its last chord is taken out.
    static void RemoveLastTrebleChord() {
        TakeUndoSnapshot();
        // Each match overwrites the one before, so the loop ends with the last chord of staff 1 in
        // box order.
        int box = -1;
        for (int i = 0; i < ObjectHitBoxCount; i++)
            if (ObjectHitBoxes[i].staff == 1 && IsChord(TokenOfBox(i))) box = i;
        uint8_t* stream = ScoreStreams.block[1];
        int32_t at = ObjectHitBoxes[box].offset, length = ScoreTokenLength(stream + at);
        // Source and target overlap, hence memmove. With 500 bytes used and a 6-byte chord at 480,
        // the 14 bytes from 486 on move down to 480 and 494 bytes remain in use.
        memmove(stream + at, stream + at + length, size_t(ScoreStreams.used[1] - at - length));
        ScoreStreams.used[1] -= length;
        // Everything behind the cut has moved down by the chord's length. Page starts and hit
        // boxes both hold positions in the stream, so both are rebuilt before the invariants are
        // checked.
        RebuildPageStarts();
        Relayout();
        UndoStateSaved = 0;
        ExpectEditInvariantsOnAPage();
    }
};

TEST_F(ScoreEditing, CtrlClickingTheOnlyOtherSelectedObjectMakesTheFirstTheCursor) {
    int a = NthBox(3, IsChord), b = NthBox(7, IsChord);
    // The arguments after the box are Ctrl, Shift and the index of the head under the pointer,
    // with -1 for no particular head.
    ClickSelectObject(a, false, false, 1);
    EXPECT_EQ(a, EditState.CurrentObject);
    EXPECT_EQ(1, EditState.NoteheadFlags[1]) << "the head under the pointer";
    EXPECT_EQ(0, EditState.NoteheadFlags[0]);
    // Ctrl-clicking a second object turns the cursor object into the first list entry. Cursor and
    // selection are not held together, so CurrentObject becomes -1.
    ClickSelectObject(b, true, false, -1);
    ExpectEditInvariantsOnAPage();
    ASSERT_EQ(2, EditState.SelectionCount);
    EXPECT_EQ(a, EditState.SelectionList[0]);
    EXPECT_EQ(b, EditState.SelectionList[1]);
    EXPECT_EQ(-1, EditState.CurrentObject);
    EXPECT_EQ(1, EditState.NoteheadFlags[0]) << "a selection flags every head";
    // Ctrl-clicking a listed object takes it out. The one left over does not stay as a list of one
    // but becomes the cursor again.
    ClickSelectObject(b, true, false, -1);
    ExpectEditInvariantsOnAPage();
    EXPECT_EQ(0, EditState.SelectionCount);
    EXPECT_EQ(a, EditState.CurrentObject);

    // A plain click drops the selection; an empty one repaints nothing.
    ClickSelectObject(a, true, false, -1);
    ClickSelectObject(b, true, false, -1);
    ASSERT_EQ(2, EditState.SelectionCount);
    ClickSelectObject(b, false, false, -1);
    EXPECT_EQ(0, EditState.SelectionCount);
    EXPECT_EQ(b, EditState.CurrentObject);
    // Pending painting is finished and the window validated first, so an update region found
    // afterwards can only come from InvalidateSelection.
    UpdateWindow(ScoreViewWindow);
    PumpMessages();
    ValidateRect(ScoreViewWindow, nullptr);
    ASSERT_FALSE(GetUpdateRect(ScoreViewWindow, nullptr, FALSE));
    InvalidateSelection();
    EXPECT_FALSE(GetUpdateRect(ScoreViewWindow, nullptr, FALSE));
    // The list is filled by hand because a click could invalidate the window itself and hide
    // whether InvalidateSelection does.
    EditState.SelectionCount = 2;
    EditState.SelectionList[0] = int16_t(a), EditState.SelectionList[1] = int16_t(b);
    InvalidateSelection();
    EXPECT_TRUE(GetUpdateRect(ScoreViewWindow, nullptr, FALSE));
}

TEST_F(ScoreEditing, ShiftClickBeforeTheFirstEntryAddsOnlySelectableObjects) {
    // The range runs over the second system's row start, clef and bar lines.
    int first = NthBox(30, IsChord), second = NthBox(32, IsChord), clicked = NthBox(12, IsChord);
    ASSERT_LT(clicked, first);
    ClickSelectObject(first, false, false, -1);
    ClickSelectObject(second, true, false, -1);
    // Shift-clicking ahead of the first entry adds the boxes from the clicked one up to, but not
    // including, that entry.
    ClickSelectObject(clicked, false, true, -1);
    ExpectEditInvariantsOnAPage();
    // Existing entries keep their places at the front and the added ones follow in index order, so
    // the list as a whole is not sorted: first, second, clicked and so on up to first - 1.
    std::vector<int> expected = {first, second};
    int skipped[3] = {};  // bar lines, time signatures, row starts left out
    for (int i = clicked; i < first; i++) {
        const uint8_t* t = TokenOfBox(i);
        if (IsSelectableHitBox(i))
            expected.push_back(i);
        else if (TokenKindOf(t) == kControlToken)
            skipped[0]++;
        else if (TokenKindOf(t) == kTimeToken)
            skipped[1]++;
        else if (t[0] == 0x87)
            skipped[2]++;
    }
    // Without these checks the test would also pass on a range that held nothing to leave out.
    EXPECT_GT(skipped[0], 0);
    EXPECT_GT(skipped[2], 0);
    ASSERT_EQ(int(expected.size()), EditState.SelectionCount);
    for (int i = 0; i < EditState.SelectionCount; i++) {
        EXPECT_EQ(expected[size_t(i)], EditState.SelectionList[i]);
        EXPECT_TRUE(IsSelectableToken(TokenOfBox(EditState.SelectionList[i])));
    }
}

TEST_F(ScoreEditing, SelectAllKeepsTheFirst1024AndMakesALoneObjectTheCursor) {
    // A page of one selectable object among a row start, a time signature and bar lines.
    int row = NthBox(0, [](const uint8_t* t) { return t[0] == 0x87; });
    int time = NthBox(0, [](const uint8_t* t) { return TokenKindOf(t) == kTimeToken; });
    int bar = NthBox(0, [](const uint8_t* t) { return TokenKindOf(t) == kControlToken; });
    int chord = NthBox(0, IsChord);
    ASSERT_TRUE(row >= 0 && time >= 0 && bar >= 0 && chord >= 0);
    // The boxes are copied out before the array is overwritten from its start, since a direct copy
    // could destroy a box still to be read. The chord lands at index 2, the cursor expected below.
    ObjectHitBox kept[4] = {ObjectHitBoxes[row], ObjectHitBoxes[time], ObjectHitBoxes[chord],
                            ObjectHitBoxes[bar]};
    std::copy(kept, kept + 4, ObjectHitBoxes);
    ObjectHitBoxCount = 4;
    SelectAllObjects();
    EXPECT_EQ(0, EditState.SelectionCount);
    EXPECT_EQ(2, EditState.CurrentObject);
    ExpectEditInvariantsOnAPage();

    // 1,100 candidates: the list keeps the first 1024 in index order.
    Relayout();
    std::vector<ObjectHitBox> selectable;
    for (int i = 0; i < ObjectHitBoxCount; i++)
        if (IsSelectableHitBox(i)) selectable.push_back(ObjectHitBoxes[i]);
    // The selectable boxes are repeated in turn until there are 1,100. As every one qualifies,
    // only the size of the list can end the selection, and the indices kept must be 0 to 1023.
    for (int i = 0; i < 1100; i++) ObjectHitBoxes[i] = selectable[size_t(i) % selectable.size()];
    ObjectHitBoxCount = 1100;
    // This time select-all goes through the key handler rather than a direct call.
    Key(577);
    ASSERT_EQ(kMaxSelection, EditState.SelectionCount);
    for (int i = 0; i < kMaxSelection; i++) ASSERT_EQ(i, EditState.SelectionList[i]);
    EXPECT_EQ(-1, EditState.CurrentObject);
    ExpectEditInvariantsOnAPage();
    Key(27);
    EXPECT_EQ(0, EditState.SelectionCount);
}

TEST_F(ScoreEditing, NoteheadFlagsSelectOneHeadOrNone) {
    const struct {
        const char* name;
        int index;
        int flagged;  // -1: none
    } cases[] = {
        {"first",    0,  0 },
        {"last",     30, 30},
        {"one past", 31, -1},
        {"negative", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every flag starts set, so a flag the next call fails to clear is noticed. An index
        // outside 0 to 30 must clear them all and set none.
        SetAllNoteheadFlags();
        SetScoreViewFlag(c.index);
        for (int i = 0; i < kNoteheadFlagCount; i++)
            EXPECT_EQ(i == c.flagged ? 1 : 0, EditState.NoteheadFlags[i]);
    }
}

TEST_F(ScoreEditing, TheRingKeeps101SnapshotsAndDropsTheOldest) {
    // These snapshots fill slots 0 to 100 and leave current at 101, the slot after the newest. The
    // next one goes into slot 101, current wraps to 0 and oldest moves on to 1: 102 slots in turn
    // for at most 101 snapshots.
    for (int i = 0; i < 101; i++) ASSERT_TRUE(TakeUndoSnapshot());
    EXPECT_EQ(101, UndoRing.count);
    EXPECT_EQ(101, UndoRing.current);
    EXPECT_EQ(0, UndoRing.oldest);
    ASSERT_TRUE(TakeUndoSnapshot());
    EXPECT_EQ(101, UndoRing.count);
    EXPECT_EQ(0, UndoRing.current);
    EXPECT_EQ(1, UndoRing.oldest) << "slot 0 has left the ring";
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(UndoSnapshotPath(101, path, MAX_PATH));
    // The file name carries the slot number as four hexadecimal digits: 101 is 0065.
    EXPECT_NE(nullptr, wcsstr(path, L"\\Undo\\Undo0065"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path));
    ExpectEditInvariantsOnAPage();
    ClearUndoRing();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path)) << "clearing deletes the files";
}

TEST_F(ScoreEditing, LowDiskSpaceWarnsAndTheSnapshotIsWrittenAllTheSame) {
    // Reports one byte less than the limit, the largest amount that must still warn.
    SetDiskFreeSpaceQueryForTesting([](const wchar_t*, uint64_t* free) {
        *free = kUndoLowDiskBytes - 1;
        return true;
    });
    size_t told = gBoxes.size();
    EXPECT_TRUE(TakeUndoSnapshot());
    // The real query is put back before the first fatal check, so a failure there cannot leave the
    // fake one installed for later tests.
    SetDiskFreeSpaceQueryForTesting(nullptr);
    ASSERT_EQ(told + 1, gBoxes.size());
    EXPECT_EQ(0u, gBoxes.back().find(L"You have less than 4MB of free disc space"));
    EXPECT_EQ(1, UndoRing.count);
}

TEST_F(ScoreEditing, UndoAndRedoGiveTheExactStreamsAndViewStates) {
    int cursor = NthBox(5, IsChord);
    ClickSelectObject(cursor, false, false, -1);
    // Collects five states for four edits: index 0 is the untouched page, 1 to 3 follow the raised
    // chords and 4 follows the shortened staff.
    std::vector<Streams> states = {original_};
    for (int n : {1, 4, 9}) {
        EditChord(n);
        states.push_back(CopyStreams());
    }
    RemoveLastTrebleChord();
    states.push_back(CopyStreams());
    ASSERT_NE(states.front(), states.back());

    // Dropping the cursor here means the value checked after the last undo can only have come out
    // of a snapshot.
    EditState.CurrentObject = -1;
    // The condition tests k and then lowers it, so with five states the body sees 3, 2, 1, 0 and
    // stops without wrapping the unsigned index.
    for (size_t k = states.size() - 1; k-- > 0;) {
        int before = UndoRing.count;
        EXPECT_TRUE(CanUndoScoreEdit());
        Key(602);
        ExpectStreams(states[k], "undo");
        // The first undo, at k = 3, finds unsaved changes and stores the present score, raising
        // the count from 4 to 5. Later undos move among states already stored.
        EXPECT_EQ(k + 1 == states.size() - 1 ? before + 1 : before, UndoRing.count)
            << "only the first undo takes a snapshot";
        Relayout();
        ExpectEditInvariantsOnAPage();
    }
    EXPECT_EQ(0, gBeeps);
    EXPECT_EQ(cursor, EditState.CurrentObject) << "the cursor of the first snapshot";
    Key(602);
    EXPECT_EQ(1, gBeeps) << "nothing older";
    ExpectStreams(original_, "the start");

    for (size_t k = 1; k < states.size(); k++) {
        EXPECT_TRUE(CanRedoScoreEdit());
        Key(601);
        ExpectStreams(states[k], "redo");
        Relayout();
        ExpectEditInvariantsOnAPage();
    }
    EXPECT_FALSE(CanRedoScoreEdit());
    Key(601);
    // The counter is not reset in this test, so the refused undo and the refused redo add up to 2.
    EXPECT_EQ(2, gBeeps);
    ExpectStreams(states.back(), "the last edit");

    // An edit after an undo ends redo.
    Key(602);
    EXPECT_TRUE(CanRedoScoreEdit());
    EditChord(2);
    EXPECT_FALSE(CanRedoScoreEdit());
}

TEST_F(ScoreEditing, RefusalsBeepAndChangeNothing) {
    const struct {
        const char* name;
        int count, oldest, current;
        bool redo;
    } cases[] = {
        {"undo, empty ring",          0,   0, 0,   false},
        {"undo at the oldest",        3,   5, 5,   false},
        {"redo, empty ring",          0,   0, 0,   true },
        {"redo, nothing ahead",       3,   0, 3,   true },
        {"redo past 101 to oldest 0", 101, 0, 101, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gBeeps = 0;
        // The ring is set by numbers alone, with no snapshot files behind it, so a refusal has to
        // be decided from these fields. In the last case the slot after 101 wraps to 0, which is
        // the oldest and so not a step forward.
        UndoRing.count = c.count, UndoRing.oldest = c.oldest, UndoRing.current = c.current;
        if (c.redo)
            RedoScoreEdit();
        else
            UndoScoreEdit();
        EXPECT_EQ(1, gBeeps);
        EXPECT_EQ(c.count, UndoRing.count);
        EXPECT_EQ(c.current, UndoRing.current);
        ExpectStreams(original_, "the start");
    }
}

TEST_F(ScoreEditing, ASnapshotOfAMissingPageShowsTheLastPage) {
    // Two pages: each staff's page again after its page start.
    for (int s = 0; s < MainScore.staveCount; s++) {
        // The end-of-stream byte is left off so that a second copy can follow the first; one such
        // byte then closes the doubled stream.
        std::vector<uint8_t> page(original_[size_t(s)].begin(), original_[size_t(s)].end() - 1);
        std::vector<uint8_t> two = page;
        two.insert(two.end(), page.begin(), page.end());
        two.push_back(kEndOfStreamByte);
        score_.Set(s, two, StaveAttributes.lineCount[s], false, StaveAttributes.name[s]);
    }
    RebuildPageStarts();
    ASSERT_EQ(2, ScorePages.pageCount);
    // Starting on page 1 makes the final page 2 proof of the limit being applied to the stored
    // page 5, not a page left as it was.
    ScorePages.currentPage = 1;
    ASSERT_TRUE(TakeUndoSnapshot());
    UndoRing.slots[0].page = 5;
    UndoScoreEdit();
    EXPECT_EQ(0, gBeeps);
    EXPECT_EQ(2, ScorePages.currentPage);
    EXPECT_EQ(0, UndoRing.current);
}

TEST_F(ScoreEditing, AFailedWriteLeavesTheRingAndUndoReturnsToTheLastGoodSnapshot) {
    EditChord(0);
    Streams first = CopyStreams();
    const UndoRingRecord before = UndoRing;
    SetReplaceFileWriteRoutineForTesting(FailWrite);
    size_t told = gBoxes.size();
    EXPECT_FALSE(TakeUndoSnapshot());
    EXPECT_GT(gBoxes.size(), told) << "the score file tells the user";
    EXPECT_EQ(before.count, UndoRing.count);
    EXPECT_EQ(before.current, UndoRing.current);
    EXPECT_EQ(before.oldest, UndoRing.oldest);
    // This edit goes ahead although its snapshot failed, so two raised chords now lie over the
    // only stored state, and one undo takes back both.
    uint8_t* chord = const_cast<uint8_t*>(TokenOfBox(NthBox(3, IsChord)));
    chord[ChordToken::kHeaderBytes]++;
    UndoStateSaved = 0;
    // Writing must work again before the undo, which first stores the changed score.
    SetReplaceFileWriteRoutineForTesting(nullptr);
    UndoScoreEdit();
    ExpectStreams(original_, "the last snapshot written");
    ExpectEditInvariantsOnAPage();
}

TEST_F(ScoreEditing, ADamagedSnapshotLeavesTheScoreAndTheRing) {
    EditChord(0);
    Streams edited = CopyStreams();
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(UndoSnapshotPath(0, path, MAX_PATH));
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // SetEndOfFile cuts at the file pointer, so the snapshot still exists and opens but ends after
    // 60 bytes.
    SetFilePointer(file, 60, nullptr, FILE_BEGIN);
    SetEndOfFile(file);  // cut short
    CloseHandle(file);
    UndoScoreEdit();
    EXPECT_EQ(1, gBeeps);
    ExpectStreams(edited, "untouched");
    EXPECT_EQ(1, UndoRing.current) << "the slot shown stays the edited score";
    // Undo stays on offer because slot 0 is still the older one in the ring, even though its file
    // cannot be restored.
    EXPECT_TRUE(CanUndoScoreEdit());
    EXPECT_FALSE(CanRedoScoreEdit());
    ExpectEditInvariantsOnAPage();
}

TEST_F(ScoreEditing, AUserLoadEmptiesTheRingAndASnapshotRestoreKeepsIt) {
    // ConnectEditing replaces these program-wide hooks, so they are saved here and put back at the
    // end for the tests that follow.
    const ScoreFileHooks fileHooks = GetScoreFileHooks();
    const CurrentPagesHooks pageHooks = GetCurrentPagesHooks();
    const ViewHooks viewHooks = GetViewHooks();  // the editor installs its page tidying there
    ConnectEditing();
    ASSERT_TRUE(TakeUndoSnapshot());
    ASSERT_TRUE(TakeUndoSnapshot());
    std::wstring path = profile_ + L"\\loaded.opt";
    ASSERT_TRUE(WriteTestScoreFile(path));
    ScoreSaved = true;
    // Two snapshots are in the ring; storing the present score makes three, and stepping back must
    // not empty it even with the editor's hooks connected.
    UndoScoreEdit();  // the changed score goes in first
    EXPECT_EQ(0, gBeeps);
    EXPECT_EQ(3, UndoRing.count) << "a restore keeps the ring";
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(0, UndoRing.count);
    EXPECT_EQ(0, UndoRing.current);
    // The freshly loaded score counts as unchanged, so there is nothing for an undo to store yet.
    EXPECT_EQ(1, UndoStateSaved);
    SetRelayoutFollowUp(nullptr);
    SetScoreFileHooks(fileHooks);
    SetCurrentPagesHooks(pageHooks);
    SetViewHooks(viewHooks);
}

}  // namespace
