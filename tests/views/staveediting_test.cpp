// Stave editing in the scanned-page view, driven as the page window drives
// it (page events, the drag pair, the pointer), on a drawn 150-dpi page:
// handles and their drags, the limits, joins and splits, drawing and
// duplicating staves up to the table's 64, and the page data written after
// every change.
#include "stavetesting.h"

#include "resources/resourceids.h"
#include "views/stavecommands.h"

namespace staveediting_test {

using stavetesting::Calls;
using stavetesting::kDpi;
using stavetesting::kLeft;
using stavetesting::kRight;
using stavetesting::StavePageView;

// Looks the stave up in the live table at each call. Since the table is kept from top to bottom,
// an index can name another stave after one is inserted.
const PageStaveRecord& S(int i) { return PageViewLayout.staves[i]; }

class StaveEditing : public StavePageView {};

// A stave's top and bottom belong to its left end and curveRightY to its right end, so moving one
// end tilts the stave. The left end goes from 200 and 240 to 170 and 210 while the right stays at
// 200.
TEST_F(StaveEditing, LeftEndHandleMovesOnlyTheLeftEndAndKeepsTwoInches) {
    ThreeStaves();
    PageImageAreas.pageImage = nullptr;  // no refit: the drag alone
    Press(700, 210, kPaneEventClick);
    ASSERT_EQ(0, SelectedStave);
    // The left-end handle lies left of the stave, at the middle of its left end.
    ASSERT_EQ(kLeftEnd, SelectedStaveHandleAt(kLeft - 6, 220, PageViewScale()));
    Drag({kLeft - 6, 220}, {kLeft - 6, 190});
    EXPECT_EQ(170, S(0).top) << "the left end went 30 pixels up";
    EXPECT_EQ(210, S(0).bottom);
    EXPECT_EQ(200, S(0).curveRightY) << "the right end stayed";
    EXPECT_EQ(kRight, S(0).right);
    EXPECT_EQ(-1, StaveDragMode);

    // The handle has moved with the stave, so its height is taken from the new top. The drag would
    // leave a stave about 10 pixels long, and the limit holds it at 300 or more, two inches at 150
    // dpi.
    Drag({kLeft - 6, S(0).top + 20}, {kRight - 10, S(0).top + 20});
    EXPECT_GE(S(0).right - S(0).left, 2 * kDpi) << "at least two inches long";
    ExpectSavedAsShown();
}

// The pointer goes 490 pixels down, past both lower staves, but the stave may not pass its
// neighbour: the table's order from top to bottom depends on it.
TEST_F(StaveEditing, AStaveDraggedDownStopsAtTheNextStavesTopLine) {
    ThreeStaves();
    Press(700, 210, kPaneEventClick);
    Drag({700, 210}, {700, 700});
    EXPECT_LE(S(0).bottom, S(1).top);
    EXPECT_EQ(3, PageViewLayout.staveCount);
}

// The count of 3 is deliberately wrong for the image. A move of a single pixel is enough to have
// the lines counted again, which gives 5, unless Ctrl is held.
TEST_F(StaveEditing, CtrlKeepsTheLineCountOtherwiseItIsDetectedAgain) {
    struct Case {
        const char* name;
        bool ctrl;
        int lines;
    };
    const Case cases[] = {
        {"Ctrl held", true,  3},
        {"no Ctrl",   false, 5}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the page up afresh, since the drag of the previous case has moved the stave and may
        // have changed its line count.
        ThreeStaves();
        PageViewLayout.staves[0].lineCount = 3;  // over the five drawn lines
        Press(700, 205, kPaneEventClick);
        ASSERT_EQ(0, SelectedStave);
        SetCtrl(c.ctrl);
        Drag({700, 205}, {700, 206});
        SetCtrl(false);
        EXPECT_EQ(c.lines, S(0).lineCount);
    }
}

// The systems go from 0, 0, 1 to 0, 0, 0 and back. The second click runs upwards, from stave 2 to
// stave 1, and still it is the lower stave that gets the new system. A click on a stave that is
// not adjacent beeps and changes no system, but the selection moves to it all the same.
TEST_F(StaveEditing, AltClickOnTheNextStaveJoinsItsSystemAndAgainSplitsIt) {
    ThreeStaves();
    Press(700, 330, kPaneEventClick);
    ASSERT_EQ(1, SelectedStave);
    Press(700, 530, kPaneEventAltClick);
    EXPECT_EQ(2, SelectedStave);
    EXPECT_EQ(0, S(2).system) << "joined";
    ExpectSavedAsShown();
    Press(700, 330, kPaneEventAltClick);
    EXPECT_EQ(1, SelectedStave);
    EXPECT_EQ(0, S(1).system);
    EXPECT_EQ(1, S(2).system) << "split again";
    ExpectSavedAsShown();
    EXPECT_EQ(0, Calls().beeps);

    Press(700, 210, kPaneEventClick);
    Press(700, 530, kPaneEventAltClick);  // from stave 0 to stave 2: not adjacent
    EXPECT_EQ(1, Calls().beeps);
    EXPECT_EQ(1, S(2).system);
    EXPECT_EQ(2, SelectedStave);
}

// The press alone adds nothing; the stave appears with the first move and starts at the press, x
// 300, not at the 320 of that move. It is inserted at index 2, so the former stave 2 is now S(3).
TEST_F(StaveEditing, ADragOnEmptySpaceDrawsANewStaveInTopToBottomOrder) {
    ThreeStaves();
    Press(700, 210, kPaneEventClick);
    Press(300, 430, kPaneEventClick);
    EXPECT_EQ(-1, SelectedStave) << "a click on empty space deselects";
    Press(300, 430, kPaneEventDragStart);
    MoveTo(320, 432);  // the first move makes the stave
    MoveTo(1000, 436);
    Release();
    ASSERT_EQ(4, PageViewLayout.staveCount);
    EXPECT_EQ(2, SelectedStave) << "between the staves at 320 and 520";
    EXPECT_EQ(300, S(2).left);
    EXPECT_EQ(1000, S(2).right) << "the stave ends at the pointer";
    EXPECT_GE(S(2).top, S(1).bottom);
    EXPECT_LE(S(2).bottom, S(3).top);
    EXPECT_GE(S(2).lineCount, 1);
    ExpectSavedAsShown();
}

// A gap is stored as two x positions, and -1 in both means none. Even 4 pixels of movement of the
// whole stave drop it, while shortening the right end by 44 leaves 600 to 800 as it was.
TEST_F(StaveEditing, MovingAWholeStaveRemovesItsGapItsRightEndKeepsIt) {
    struct Case {
        const char* name;
        POINT from, to;
        bool gapKept;
    };
    const Case cases[] = {
        {"whole stave", {700, 210},        {700, 214},         false},
        {"right end",   {kRight + 4, 220}, {kRight - 40, 220}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeStaves();
        PageViewLayout.staves[0].gapStartX = 600;
        PageViewLayout.staves[0].gapEndX = 800;
        Press(700, 210, kPaneEventClick);
        Drag(c.from, c.to);
        EXPECT_EQ(c.gapKept ? 600 : -1, S(0).gapStartX);
        EXPECT_EQ(c.gapKept ? 800 : -1, S(0).gapEndX);
    }
}

// The tops run from 20 to 1028 in steps of 16, so y 1060 lies below the last stave and both
// presses land on empty space. Each refusal beeps and sets a status text. The refused drawing must
// also leave no drag under way, as no release follows.
TEST_F(StaveEditing, SixtyFourStavesRefuseAnotherByDrawingOrDuplicating) {
    PageViewLayout.staveCount = 0;
    for (int i = 0; i < kMaxPageStaves; i++)
        PageViewLayout.staves[PageViewLayout.staveCount++] = Stave(20 + i * 16, i, 1);
    Press(700, 20, kPaneEventClick);
    ASSERT_EQ(0, SelectedStave);
    Press(700, 1060, kPaneEventAltClick);  // duplicate
    EXPECT_EQ(kMaxPageStaves, PageViewLayout.staveCount);
    Press(700, 1060, kPaneEventDragStart);  // draw
    EXPECT_EQ(kMaxPageStaves, PageViewLayout.staveCount);
    EXPECT_EQ(2, Calls().beeps);
    ASSERT_EQ(2u, Calls().statusTexts.size());
    EXPECT_EQ(ResourceString(IDS_MAX_STAVES_REACHED), Calls().statusTexts[0]);
    EXPECT_EQ(-1, StaveDragMode);
}

// On empty space an Alt-click copies the selected stave instead of joining systems. The copy is
// selected and takes its place by height, index 2, between the staves at 320 and 520. Its stored
// spacing is 0 rather than a value carried over.
TEST_F(StaveEditing, AltClickOnEmptySpaceDuplicatesTheSelectedStaveThere) {
    ThreeStaves();
    Press(700, 520, kPaneEventClick);
    Press(700, 430, kPaneEventAltClick);
    ASSERT_EQ(4, PageViewLayout.staveCount);
    EXPECT_EQ(2, SelectedStave);
    EXPECT_NEAR(430, (S(2).top + S(2).bottom) / 2, 6) << "its middle at the click";
    EXPECT_EQ(0.0, S(2).storedSpacing);
    ExpectSavedAsShown();
}

// Both states refuse even the selection, but only the reading page tells the user why.
TEST_F(StaveEditing, APageBeingReadOrLockedIsNotEdited) {
    ThreeStaves();
    ReadingBusy = 1;
    ReadingPageIndex = 0;
    Press(700, 210, kPaneEventClick);
    EXPECT_EQ(-1, SelectedStave);
    ASSERT_EQ(1u, Calls().boxes.size());
    EXPECT_EQ(ResourceString(IDS_PAGE_BEING_READ_NO_EDIT), Calls().boxes[0]);

    // Cleared first, so that the second refusal can come only from the flag of the page record.
    ReadingBusy = 0;
    PageList.records[0].flags |= kPageStavesFromFile;
    Press(700, 210, kPaneEventClick);
    EXPECT_EQ(-1, SelectedStave);
    EXPECT_EQ(1u, Calls().boxes.size()) << "a locked page says nothing";
}

// Only the selected stave offers handles, so the point on the stave at 320 gives none. For stave
// 0, from 200 to 240, the curve point is met 4 pixels above the top line and the height handle 4
// below the bottom line.
TEST_F(StaveEditing, TheCursorShowsTheHandleUnderThePointer) {
    ThreeStaves();
    Press(700, 210, kPaneEventClick);
    struct Case {
        const char* name;
        POINT at;
        int handle;
    };
    const Case cases[] = {
        {"left end",      {kLeft - 6, 220},                kLeftEnd     },
        {"right end",     {kRight + 4, 220},               kRightEnd    },
        {"curve point",   {(kLeft + kRight) / 2, 196},     kCurvePoint  },
        {"height",        {(kLeft + kRight + 1) / 2, 244}, kHeightHandle},
        {"body",          {400, 220},                      kBodyHandle  },
        {"another stave", {400, 330},                      kNoHandle    },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stavetesting::Pointer() = ClientOf(c.at.x, c.at.y);
        PageViewCursorCallback(0);
        EXPECT_EQ(c.handle, PageViewHoverHandle);
    }
}

// The staves start in systems 0, 1, 1, which contradicts the drawn bracket. The result must be 0,
// 0, 1: stave 1 goes to the stave above, and stave 2, which shared its system, is not taken along.
TEST_F(StaveEditing, SystemsFollowTheBracketsOfTheImage) {
    ThreeStaves();
    SetStaves({Stave(200, 0), Stave(320, 1), Stave(520, 1)});
    UpdateStaveSystems(1);
    EXPECT_EQ(0, S(1).system) << "the bracket joins it to the stave above";
    EXPECT_EQ(1, S(2).system) << "nothing joins it to the stave below";
}

}  // namespace staveediting_test
