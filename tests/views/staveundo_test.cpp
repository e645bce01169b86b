// The stave undo ring and the page view's key commands: the ring's wrap
// after 17 snapshots, undo and redo around an edit, the beeps, the scroll
// and selection put back, Locate Staves refused during a reading or run
// after a read of handwritten music, deleting a stave of a system, and the
// page data written after each of them.
#include "stavetesting.h"

#include "pages/imagefiles.h"
#include "reading/core/readingjob.h"
#include "reading/pipeline/stavelocate.h"
#include "resources/resourceids.h"
#include "views/stavecommands.h"

namespace staveundo_test {

using stavetesting::Calls;
using stavetesting::StavePageView;

// This refers to the live table, so after an undo or redo it shows the new contents. A value
// needed later must be copied first.
const PageStaveRecord& S(int i) { return PageViewLayout.staves[i]; }

class StaveUndo : public StavePageView {};

TEST_F(StaveUndo, EighteenSnapshotsDropTheOldest) {
    // Snapshot k holds k + 1 staves; the present state holds 19.
    for (int k = 0; k < kStaveUndoSlots; k++) {
        PageViewLayout.staveCount = k + 1;
        SaveStaveUndoSnapshot();
        if (k == 16) {
            EXPECT_EQ(17, StaveUndoRing.count) << "17 snapshots fill the ring";
        }
    }
    // The eighteenth snapshot takes the place of the oldest, so the count stays at 17.
    EXPECT_EQ(17, StaveUndoRing.count);
    PageViewLayout.staveCount = 19;
    std::vector<int> seen;
    // A beep means nothing was undone, so that pass records no count. The limit of 30 ends the
    // loop should the beep not come.
    for (int k = 0; k < 30 && Calls().beeps == 0; k++) {
        UndoStaveEdit();
        if (Calls().beeps == 0) seen.push_back(PageViewLayout.staveCount);
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(18, seen.front());
    // Snapshots were saved with 1 to 18 staves and the 17 kept hold 2 to 18. The walk still ends
    // at 3, so one more place goes once undoing starts, which fits redo being able to return to
    // the 19.
    EXPECT_EQ(3, seen.back()) << "the first snapshots went";
    EXPECT_EQ(1, Calls().beeps) << "a beep at the oldest";
}

TEST_F(StaveUndo, UndoRightAfterAnEditThenRedoReturnsToTheEdit) {
    ThreeStaves();
    Press(700, 210, kPaneEventClick);
    Drag({700, 210}, {700, 250});
    // Copied as a number because undo rewrites the table entry. The exact result of the drag is
    // not assumed, only that most of the 40 pixels arrived.
    const int moved = S(0).top;
    ASSERT_GT(moved, 230);
    UndoStaveEdit();
    EXPECT_EQ(200, S(0).top);
    ExpectSavedAsShown();
    RedoStaveEdit();
    EXPECT_EQ(moved, S(0).top);
    ExpectSavedAsShown();
    RedoStaveEdit();
    // A total of one also shows that the undo and the first redo went through without a beep.
    EXPECT_EQ(1, Calls().beeps) << "nothing newer to redo";
}

TEST_F(StaveUndo, BeepsWhenEmptyAndDuringADrag) {
    UndoStaveEdit();
    RedoStaveEdit();
    EXPECT_EQ(2, Calls().beeps);
    ThreeStaves();
    Press(700, 210, kPaneEventClick);
    // A drag start without a Release leaves the drag open, the state in which undo must refuse.
    Press(700, 210, kPaneEventDragStart);
    // Without this check a drag that failed to start would make the refusals below prove nothing.
    ASSERT_EQ(kBodyHandle, StaveDragMode);
    EXPECT_FALSE(CanUndoStaveEdit());
    UndoStaveEdit();
    EXPECT_EQ(3, Calls().beeps);
    Release();
}

TEST_F(StaveUndo, UndoPutsBackTheScrollAndSelectionOfItsSnapshot) {
    ThreeStaves();
    // At 50 % the whole page fits the window, so a large extent is set to leave room for a scroll
    // of 40 and 60 to be put back.
    SetViewExtent(ScannedPageWindow, -3000, 3000);
    SelectedStave = 1;
    PageViewScroll.x = 40;
    PageViewScroll.y = 60;
    SaveStaveUndoSnapshot();
    // Selection and scroll are changed after the snapshot; otherwise the checks would pass even if
    // undo left them alone.
    SelectedStave = 2;
    PageViewScroll.x = PageViewScroll.y = 0;
    UndoStaveEdit();
    EXPECT_EQ(1, SelectedStave);
    EXPECT_EQ(40, PageViewScroll.x);
    EXPECT_EQ(60, PageViewScroll.y);
}

TEST_F(StaveUndo, EscDuringADragPutsTheStaveBackAndSavesWhatIsShown) {
    ThreeStaves();
    Press(700, 210, kPaneEventClick);
    Press(700, 210, kPaneEventDragStart);
    MoveTo(700, 260);
    ASSERT_GT(S(0).top, 230);
    // The first Esc ends the drag and restores the stave; the same key pressed again finds no drag
    // and clears the selection.
    EXPECT_TRUE(PageViewKeyCommand(kStaveKeyEscape));
    EXPECT_EQ(-1, StaveDragMode);
    EXPECT_EQ(200, S(0).top);
    ExpectSavedAsShown();
    EXPECT_TRUE(PageViewKeyCommand(kStaveKeyEscape));
    EXPECT_EQ(-1, SelectedStave) << "Esc without a drag deselects";
}

TEST_F(StaveUndo, KeySixMakesASixLineStaveAndSavesIt) {
    ThreeStaves();
    // False means the key was not taken, which leaves it for other uses while no stave is
    // selected.
    EXPECT_FALSE(PageViewKeyCommand('6')) << "no stave selected";
    Press(700, 210, kPaneEventClick);
    EXPECT_TRUE(PageViewKeyCommand('6'));
    EXPECT_EQ(6, S(0).lineCount);
    EXPECT_EQ(ResourceString(IDS_STAVE_TYPE_6_LINES), L"-line TAB staff");
    ExpectSavedAsShown();
}

TEST_F(StaveUndo, KeysLeaveThePageBeingReadAlone) {
    ThreeStaves();
    Press(700, 210, kPaneEventClick);
    // The snapshot gives undo something to go back to. It equals the present state, so the box
    // count at the end, not the stave count, shows that undo was refused.
    SaveStaveUndoSnapshot();
    ReadingBusy = 1;
    ReadingPageIndex = 0;
    for (int code : {kStaveKeyDelete, int('3'), kStaveKeyUndo}) {
        SCOPED_TRACE(code);
        // The keys count as taken although they change nothing: each one brings up a message box
        // instead.
        EXPECT_TRUE(PageViewKeyCommand(code));
        EXPECT_EQ(3, PageViewLayout.staveCount);
        EXPECT_EQ(5, S(0).lineCount);
    }
    EXPECT_EQ(3u, Calls().boxes.size());
}

TEST_F(StaveUndo, DeletingTheMiddleOfThreeStavesInASystem) {
    DrawStave(200);
    DrawStave(320);
    DrawStave(440);
    DrawBracket(200, 480);
    SetStaves({Stave(200, 0), Stave(320, 0), Stave(440, 0)});
    EXPECT_FALSE(PageViewKeyCommand(kStaveKeyDelete)) << "no stave selected";
    // y 330 lies within the second stave, whose lines run from 320 to 360.
    Press(700, 330, kPaneEventClick);
    ASSERT_EQ(1, SelectedStave);
    EXPECT_TRUE(PageViewKeyCommand(kStaveKeyDelete));
    ASSERT_EQ(2, PageViewLayout.staveCount);
    EXPECT_EQ(-1, SelectedStave);
    EXPECT_EQ(200, S(0).top);
    // The last stave moves down from index 2 to 1, so later indices must be read anew after a
    // deletion.
    EXPECT_EQ(440, S(1).top);
    EXPECT_EQ(0, S(1).system) << "the bracket still joins the two";
    ExpectSavedAsShown();
    // Undo must bring back the deleted stave in the page data file as well as in the table.
    UndoStaveEdit();
    EXPECT_EQ(3, PageViewLayout.staveCount);
    ExpectSavedAsShown();
}

TEST_F(StaveUndo, CtrlDoubleClickLocatesTheStavesOfAnEngravedPageUndoably) {
    std::wstring fixture = std::wstring(L"" MERROWDALE_PAGE_FIXTURES) + L"/melody.tif";
    ImageFileInfo info{};
    ASSERT_EQ(nullptr, GetImageFileInfo(fixture.c_str(), &info));
    ASSERT_EQ(kSpriteMode1Bit, info.mode);
    free(area_);
    // The page made by SetUp has another size, so a new block is taken with the byte count the
    // file's header information asks for. TearDown frees it.
    area_ = InitSpriteArea(malloc(size_t(info.areaBytes)), int32_t(info.areaBytes));
    ASSERT_EQ(nullptr, LoadPageImage(area_, fixture.c_str(), false));
    PageImageAreas.pageImage = area_;
    PageList.records[0].resolution = int16_t(info.resolutionDpi);
    MainPageLayout.profiles[0].profileValid = 1;
    // A mark in the score page's layout: if locating wrote its profiles there, the 77 would be
    // gone.
    MainPageLayout.profiles[0].samples[0][0] = 77;
    // One stave beforehand makes the undone state, 1 stave, differ from the 4 that are located.
    SetStaves({Stave(200, 0)});

    SetCtrl(true);  // Ctrl+double-click on empty space locates the staves again
    // (10, 10) is left of and above the one stave, so the click hits empty space.
    Press(10, 10, kPaneEventDoubleClick);
    SetCtrl(false);
    ASSERT_EQ(4, PageViewLayout.staveCount) << "melody.truth lists four staves";
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(5, S(i).lineCount);
        EXPECT_EQ(i, S(i).system);
        EXPECT_TRUE(PageViewLayout.profiles[i].profileValid);
    }
    ExpectSavedAsShown();
    ASSERT_EQ(1u, Calls().statusTexts.size());
    EXPECT_EQ(L"4 staves were found.", Calls().statusTexts[0]);
    EXPECT_TRUE(MainPageLayout.profiles[0].profileValid) << "the score page's profiles are its own";
    EXPECT_EQ(77, MainPageLayout.profiles[0].samples[0][0]);
    UndoStaveEdit();
    EXPECT_EQ(1, PageViewLayout.staveCount) << "the located staves are undone";
    ExpectSavedAsShown();
}

TEST_F(StaveUndo, LocatingWhileAReadingRunsLeavesStavesAndFileAlone) {
    ThreeStaves();
    // Saved first so that file and table agree; the later comparison then shows that the refused
    // command touched neither.
    SavePageData();
    ReadingBusy = 1;
    // The page being read is not the shown page 0, and locating is refused all the same.
    ReadingPageIndex = 3;
    LocateStavesOnPage();
    ASSERT_EQ(1u, Calls().boxes.size());
    EXPECT_EQ(ResourceString(IDS_NO_LOCATING_WHILE_READING), Calls().boxes[0]);
    EXPECT_EQ(3, PageViewLayout.staveCount);
    ExpectSavedAsShown();
    // The next edit saves the staves, not an empty table.
    ReadingBusy = 0;
    Press(700, 210, kPaneEventClick);
    // A drag of two pixels is enough of an edit to have the page data written again.
    Drag({700, 210}, {700, 212});
    EXPECT_EQ(3, Saved().staveCount);
}

// The page view reads the handwriting flag through the hook the program
// installs; a read of handwritten music leaves that flag set.
bool LastReadWasHandwritten() { return ReadingHandwritten != 0; }

TEST_F(StaveUndo, LocatingAfterAHandwrittenReadStillFindsTablatureStaves) {
    std::wstring fixture = std::wstring(L"" MERROWDALE_PAGE_FIXTURES) + L"/tab-fretnumbers.tif";
    ImageFileInfo info{};
    ASSERT_EQ(nullptr, GetImageFileInfo(fixture.c_str(), &info));
    free(area_);
    area_ = InitSpriteArea(malloc(size_t(info.areaBytes)), int32_t(info.areaBytes));
    ASSERT_EQ(nullptr, LoadPageImage(area_, fixture.c_str(), false));
    PageImageAreas.pageImage = area_;
    PageList.records[0].resolution = int16_t(info.resolutionDpi);
    StaveLocationHooks hooks;
    hooks.readingHandwritten = LastReadWasHandwritten;
    SetStaveLocationHooks(hooks);
    ReadingHandwritten = 1;

    LocateStavesOnPage();
    // The fixture does not reset this hook or the flag, so both are put back here, before the
    // ASSERT below can leave the test early.
    SetStaveLocationHooks(StaveLocationHooks());
    ReadingHandwritten = 0;
    // Five- and six-line staves alternate, so a search that took all staves for ordinary ones
    // would fail at the second.
    const int lines[] = {5, 6, 5, 6};  // tab-fretnumbers.truth
    ASSERT_EQ(4, PageViewLayout.staveCount);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i], S(i).lineCount);
    }
    ExpectSavedAsShown();
}

}  // namespace staveundo_test
