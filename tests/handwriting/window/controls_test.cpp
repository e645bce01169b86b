// The own-drawn controls in a real window: where the builder puts them for
// the parts, the window's width and the touch hardware, and what presses,
// holds and releases do on them, on the chevrons, the navigator and the area.
#include "windowfixture.h"

namespace controls_test {

using windowfixture::Count;
using windowfixture::gCalls;
using windowfixture::gDigitizer;
using windowfixture::gNow;
using windowfixture::gPartAtY;
using windowfixture::gPlaying;
using windowfixture::gRedo;
using windowfixture::HandwritingWindowTest;

using Controls = HandwritingWindowTest;

// The rectangle starts at -1 in every field, so a lookup that leaves it untouched cannot pass for
// a control placed at the origin.
RECT Rect(int32_t set, int32_t id) {
    RECT r{-1, -1, -1, -1};
    GetControlRect(set, id, &r);
    return r;
}

// A y in the area at x that no control and no chevron band covers.
int FreeY(int x) {
    // The search tries y from 80 to 580 in steps of 10. A chevron rules a point out where x falls
    // in its column and y lies within 6 pixels of its band. The hit test looks at any layer, and
    // since it also answers for disabled controls, a greyed button rules a point out too.
    RECT left, right;
    ChevronHitBands(&left, &right);
    for (int y = 80; y < 590; y += 10) {
        const bool chevron = (x < left.right || x >= right.left) && y >= left.top - 6 && y < left.bottom + 6;
        if (!chevron && !HitTestControl(kPartButtonSet, x, y, kAnyLayer)) return y;
    }
    // ADD_FAILURE records the failure without leaving the function, so a usable y still has to be
    // returned for the caller to carry on with.
    ADD_FAILURE() << "no free y at " << x;
    return 300;
}

// A control that was not built and one that is built but hidden both give false. Where a test
// needs to tell them apart it has to ask FindControl itself.
bool Shown(int32_t set, int32_t id) {
    const HandwritingControl* c = FindControl(set, id);
    return c && c->visible;
}

TEST_F(Controls, AddPartSitsUnderTheStripWithoutPartsAndTurnsInertAtSixtyFour) {
    RECT add = Rect(kPartButtonSet, kAddPartControl);
    EXPECT_EQ(6, add.left);
    EXPECT_EQ(50, add.right);
    EXPECT_EQ(94, add.bottom);
    EXPECT_TRUE(IsControlLive(kPartButtonSet, kAddPartControl));
    EXPECT_FALSE(Shown(kPartButtonSet, kPartMenuControl)) << "no part, no Part menu";

    // A full area keeps the button on screen but takes away its action. The rest of the test
    // separates these: visible, not live, and still found by the hit test.
    MakeParts(kMaxAreaParts);
    ASSERT_TRUE(Shown(kPartButtonSet, kAddPartControl));
    EXPECT_FALSE(IsControlLive(kPartButtonSet, kAddPartControl)) << "shown, but disabled";
    EXPECT_TRUE(Shown(kPartButtonSet, kPartMenuControl));
    const POINT p = Centre(kPartButtonSet, kAddPartControl);
    // A disabled control answers the hit test with the shared InertControl and not with null. That
    // is how a press on it is consumed instead of falling through to what lies beneath.
    EXPECT_EQ(&InertControl, HitTestControl(kPartButtonSet, p.x, p.y, kAllButPopups));
    // The log is emptied after the parts are made, so whatever it holds at the end came from this
    // press and release.
    gCalls.clear();
    EXPECT_TRUE(PressControlInSet3(p.x, p.y, true)) << "the press is swallowed";
    EXPECT_EQ(nullptr, PressedControl);
    OnControlRelease(true);
    EXPECT_TRUE(gCalls.empty()) << "no menu, no part";
}

// A slot is 50 pixels wide. Seven slots on each side of the middle need 14 * 50 = 700, so 650 is
// too narrow and the tools go under the Palette button. Multi-touch hardware drops the Size
// control, which leaves six a side: 12 * 50 = 600 fits in 650 but not in 590.
TEST_F(Controls, TheToolbarFollowsTheWindowWidthAndTheTouchHardware) {
    const int kMultiTouch = NID_READY | NID_INTEGRATED_TOUCH | NID_MULTI_INPUT;
    const struct {
        const char* name;
        int width, digitizer;
        bool palette, size;
    } cases[] = {
        {"wide",                             1000, 0,                                false, true },
        {"narrower than twice seven slots",  650,  0,                                true,  true },
        {"multi-touch: six slots fit there", 650,  kMultiTouch,                      false, false},
        {"single touch keeps the Size",      650,  NID_READY | NID_INTEGRATED_TOUCH, true,  true },
        {"too narrow even for six",          590,  kMultiTouch,                      true,  false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gDigitizer = c.digitizer;
        Resize(c.width, 600);
        // A narrow window changes what is laid out and not the stored choice, so widening it again
        // can bring the tools back.
        EXPECT_EQ(1, ToolsInToolbar) << "the preference stays";
        EXPECT_EQ(c.palette, Shown(kToolbarSet, kPaletteControl));
        EXPECT_EQ(!c.palette, Shown(kToolbarSet, kWritingPenTool));
        // Size is tested for existence and not for visibility, because on multi-touch hardware the
        // control is not built at all.
        EXPECT_EQ(c.size, FindControl(kToolbarSet, kSizeControl) != nullptr);
        EXPECT_EQ(c.width - 50, Rect(kToolbarSet, kFullScreenControl).left);
    }
}

TEST_F(Controls, RedoShowsOnlyWithARedoStepAndMovesTheMiddle) {
    // The third round goes back to no redo step, which shows that the layout shrinks again. The
    // middle box moves by one 50 pixel slot, from 106 to 156 and back.
    for (bool redo : {false, true, false}) {
        SCOPED_TRACE(redo);
        gRedo = redo;
        UpdateUndoPlayButtonStates(true);
        EXPECT_EQ(redo, IsControlLive(kToolbarSet, kRedoControl));
        EXPECT_EQ(redo ? 156 : 106, ToolbarMiddleBox.left);
    }
}

// The buttons sit in the writing panel's coordinates: an overlaid panel
// starts lower in the window, and the toolbar strip over it moves the limit.
TEST_F(Controls, SelectionButtonsOpenBelowNearThePanelTopElseAbove) {
    const struct {
        const char* name;
        int32_t placement, y, centre;
    } cases[] = {
        {"near the top",           kPanelAtTop, 80,  102},
        {"at the limit",           kPanelAtTop, 88,  66 },
        {"further down",           kPanelAtTop, 300, 278},
        {"overlaid, near its top", kOverlaid,   230, 52 },
        {"overlaid, past 88 - 44", kOverlaid,   244, 22 },
    };
    OverlaidPanelTop = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandwritingPlacement = c.placement;
        // An x of 3 would put half the button outside the window, so the centre is moved in to 22
        // + 2 = 24.
        ShowSelectionButton(kCopyControl, 3, c.y);
        RECT r = Rect(kToolbarSet, kCopyControl);
        EXPECT_EQ(c.centre, (r.top + r.bottom) / 2);
        EXPECT_EQ(24, (r.left + r.right) / 2) << "kept half a button and 2 pixels from the edge";
        EXPECT_TRUE(Shown(kToolbarSet, kCopyControl));
        // A press there reaches it through the panel's top.
        EXPECT_TRUE(OnControlPress(24, c.centre + WritingPanelTop(), false));
        EXPECT_EQ(FindControl(kToolbarSet, kCopyControl), PressedControl);
        // Letting go here ends the press, so the next row's check of PressedControl is about its
        // own button.
        ReleasePressedControl(false);
    }
}

// The second argument of Click is how long the press is held, and 360 ms counts as a hold. The
// hold does the toggling and the release that follows must not also start playback, hence no "play
// 1". Each change of the flag is saved, so one hold gives one "preferences".
TEST_F(Controls, HoldingPlayTogglesPlayAllWithoutPlaying) {
    MakeParts(1);
    const POINT play = Centre(kToolbarSet, kPlayControl);
    Click(play, 360);
    EXPECT_EQ(0, PlayAllParts) << "held: one instrument";
    EXPECT_EQ(0, Count("play 1"));
    EXPECT_EQ(1, Count("preferences"));
    Click(play, 360);
    EXPECT_EQ(1, PlayAllParts);

    // With playback running the same long press is treated as an ordinary click: the flag stays at
    // 1 and the release stops the music.
    gPlaying = true;
    Click(play, 360);
    EXPECT_EQ(1, PlayAllParts) << "a hold while playing toggles nothing";
    EXPECT_EQ(1, Count("stop")) << "its release stops";
}

// Both clicks play, so the tip comes in addition to playing and does not use up the first click.
// TipShown is what remembers that it has been seen.
TEST_F(Controls, TheFirstPlayShowsTheTipOnce) {
    MakeParts(1);
    const POINT play = Centre(kToolbarSet, kPlayControl);
    Click(play);
    Click(play);
    EXPECT_EQ(1, Count("tip"));
    EXPECT_EQ(2, Count("play 1"));
    EXPECT_EQ(1, TipShown);
}

TEST_F(Controls, AChevronStepsAtOnceAfter200MsThenEvery20AndGuardsTaps) {
    // A part drawn a pixel an ink unit: its panel is tall enough for the chevrons
    // to stand below the toolbar, where they are shown and pressed.
    windowfixture::gZoom = 1 / 0.16;
    MakeParts(1);
    // The part in the window's middle, its chevrons clear of the toolbar strip.
    SetHandwritingScrollY(-HandwritingVisibleHeight() / 2, false);
    // Half of the width beyond the 800 pixel window, so the view starts midway and has room to
    // scroll to the left.
    const int32_t x0 = (ContentWidth - 800) / 2;
    SetHandwritingScrollX(x0);
    RECT left, right;
    ChevronHitBands(&left, &right);
    // An x of 10 is inside the left band, so each step lowers the scroll position.
    const POINT p = {10, (left.top + left.bottom) / 2};
    std::vector<int32_t> positions;
    HandwritingPointerDown(-1, p.x, p.y, true);
    positions.push_back(HandwritingViewScroll.x);
    // Added up, the clock is read at 199, 200, 219, 220 and 240 ms after the press. Steps are due
    // at 200, 220 and 240, so the readings at 199 and 219 must still show the old position.
    for (int32_t ms : {199, 1, 19, 1, 20}) {
        Advance(ms);
        positions.push_back(HandwritingViewScroll.x);
    }
    EndTouchGesture(-1);
    // The step size is taken from the first move and not written as a number, so this checks
    // timing and equal steps whatever the distance is. Four steps must fit before the left end, or
    // clamping there would shorten one.
    const int32_t g = x0 - positions[0];
    ASSERT_GT(g, 0);
    ASSERT_GT(x0, 4 * g);
    const std::vector<int32_t> expected = {x0 - g, x0 - g, x0 - 2 * g, x0 - 2 * g, x0 - 3 * g, x0 - 4 * g};
    EXPECT_EQ(expected, positions);

    // A tap on the area within 200 ms of the release does nothing; after it, it acts.
    gPartAtY = 0;
    // "find part" is the sign that a tap got through to the area. The first tap comes 150 ms after
    // the release and is dropped; the second is well past the 200 ms guard.
    gCalls.clear();
    Advance(150);
    Click({400, 300}, 10);
    EXPECT_EQ(0, Count("find part"));
    Advance(250);
    Click({400, 300}, 10);
    EXPECT_EQ(1, Count("find part"));
}

TEST_F(Controls, ANavigatorPressMovingFourPixelsTapsFiveDrags) {
    MakeParts(1);
    const RECT thumb = NavigatorThumbRect();
    const POINT p = {(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    // Four pixels are still a tap and five are a drag. The scroll is read before the release, so
    // what a tap does on release cannot be mistaken for dragging.
    for (int dx : {4, 5}) {
        SCOPED_TRACE(dx);
        SetHandwritingScrollX(0);
        HandwritingPointerDown(-1, p.x, p.y, true);
        ASSERT_TRUE(NavigatorArmed);
        Advance(30);
        HandwritingPointerMove(-1, p.x + dx, p.y);
        Advance(30);
        // The second move is at the same x and adds no distance, so dx is still the whole way from
        // the press when the scroll is read.
        HandwritingPointerMove(-1, p.x + dx, p.y);
        EXPECT_EQ(dx == 5, HandwritingViewScroll.x > 0);
        EndTouchGesture(-1);
        EXPECT_FALSE(NavigatorArmed || NavigatorDragging);
        Advance(300);
    }
}

// The name column is x below 64. A tap there renames when the part is already the current one; on
// another part the same x selects it and leaves its name alone.
TEST_F(Controls, ATapOnTheCurrentPartsNameColumnRenamesIt) {
    MakeParts(2);
    const struct {
        const char* name;
        int part, x;
        const char* call;
    } cases[] = {
        {"its name column", 0, 30,  "rename part 0"},
        {"its staves",      0, 400, nullptr        },
        {"another part",    1, 30,  "select 1"     },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        gPartAtY = c.part;
        // gPartAtY decides which part is hit, so y is free to be any height where no control or
        // chevron would take the tap first.
        Click({c.x, FreeY(c.x)}, 10);
        Advance(300);
        EXPECT_EQ(1, Count("find part"));
        if (c.call) {
            EXPECT_EQ(1, Count(c.call));
        }
        EXPECT_EQ(c.part == 0 && c.x < 64 ? 1 : 0, Count("rename part 0"));
    }
}

TEST_F(Controls, AToolButtonChoosesTheToolAndHoldingTheVariantSwapsIt) {
    Click(Centre(kToolbarSet, kEraser));
    EXPECT_EQ(kEraser, CurrentTool);
    EXPECT_TRUE(FindControl(kToolbarSet, kEraser)->checked);
    EXPECT_FALSE(Shown(kToolbarSet, kTemplateInk)) << "only the shown variant is offered";
    // Holding the red ink button does two things: it makes the other variant the current tool, and
    // it stores that variant as the one the toolbar offers from now on.
    Click(Centre(kToolbarSet, kRedInk), 360);
    EXPECT_EQ(kTemplateInk, CurrentTool);
    EXPECT_EQ(kTemplateInk, SelectToolVariant);
    EXPECT_TRUE(Shown(kToolbarSet, kTemplateInk));
    EXPECT_FALSE(Shown(kToolbarSet, kRedInk));
}

TEST_F(Controls, ThePaletteRowSlidesOutOfThePaletteButtonAndAChosenToolClosesIt) {
    Resize(650, 600);            // the tools live under the Palette button
    CurrentTool = kTemplateInk;  // the variant the palette does not show
    ShowPaletteRow(false, false);
    EXPECT_EQ(kWritingPenTool, CurrentTool) << "a stale hidden variant falls back to the pen";
    // The rectangle is taken before the click, because the button is hidden while the row is open.
    const RECT palette = Rect(kToolbarSet, kPaletteControl);
    Click(Centre(kToolbarSet, kPaletteControl));
    EXPECT_TRUE(PaletteRowOpen);
    EXPECT_FALSE(Shown(kToolbarSet, kPaletteControl));
    EXPECT_TRUE(IsPaletteRowAnimating());
    // Positions are compared once the slide has finished, since the buttons may still be on their
    // way before that.
    Advance(150);
    EXPECT_FALSE(IsPaletteRowAnimating());
    EXPECT_EQ(palette.right, Rect(kToolbarSet, kWritingPenTool).right) << "the row starts at the button";
    // The tools run leftwards from the button's right edge in 50 pixel slots, so the pen ends at
    // that edge and the eraser, fifth in the row, 200 pixels to the left of it.
    int32_t edge = palette.right;
    for (int32_t id : {kWritingPenTool, kPaletteRowTool, kTextTool, kRedInk, kEraser}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Shown(kToolbarSet, id));
        EXPECT_EQ(edge, Rect(kToolbarSet, id).right);
        edge -= 50;
    }
    EXPECT_FALSE(Shown(kToolbarSet, kTemplateInk));

    Click(Centre(kToolbarSet, kEraser));
    EXPECT_EQ(kEraser, CurrentTool);
    EXPECT_FALSE(PaletteRowOpen);
    ASSERT_TRUE(Shown(kToolbarSet, kPaletteControl));
    EXPECT_EQ(IconFor(kIconTool30), FindControl(kToolbarSet, kPaletteControl)->icon) << "it shows the tool";
    EXPECT_FALSE(Shown(kToolbarSet, kEraser));
}

// The first round holds the pen in the toolbar and sends the tools under Palette; the second holds
// the Palette button and brings them back. The flag is set directly, so the controls have to be
// rebuilt before a button's centre can be looked up. Each hold saves the preferences once, two in
// all.
TEST_F(Controls, HoldingThePenToolMovesTheToolsUnderThePaletteButtonAndBack) {
    for (int32_t before : {1, 0}) {
        SCOPED_TRACE(before);
        ToolsInToolbar = before;
        BuildHandwritingControls();
        const int32_t button = before ? kWritingPenTool : kPaletteControl;
        Click(Centre(kToolbarSet, button), 360);
        EXPECT_EQ(1 - before, ToolsInToolbar);
        EXPECT_EQ(before == 1, Shown(kToolbarSet, kPaletteControl));
        EXPECT_EQ(kWritingPenTool, CurrentTool) << "a hold chooses nothing";
    }
    EXPECT_EQ(2, Count("preferences"));
}

}  // namespace controls_test
