// Keys and drags of the real score window: the full sample page (or the
// wedges sample for hairpins) engraved in a frame of its own, key codes run
// through HandleSelectionKey, drags driven by button and mouse-move messages
// to the score view, streams checked byte for byte, the state checked for
// its invariants after each edit, and undo restoring the bytes exactly.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../shared/scorewindowtesting.h"
#include "../testscores.h"
#include "app/commanddialogs.h"
#include "app/documentwindows.h"
#include "app/dragtrack.h"
#include "app/clickconnect.h"
#include "app/editorconnect.h"
#include "app/frame.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/stubs/commands.h"
#include "app/textprompt.h"
#include "app/windowclasses.h"
#include "apptesting.h"
#include "dialogdriver.h"
#include "editing/drags.h"
#include "editing/editorhooks.h"
#include "editing/editstate.h"
#include "editing/scoreviewclick.h"
#include "editing/insertion.h"
#include "editing/keycommands.h"
#include "editing/standins.h"
#include "editing/undoring.h"
#include "pages/currentpages.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/scoreunits.h"
#include "resources/resourceids.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/folders.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"

namespace scoreviewinput_test {

using namespace apptesting;
using namespace scorewindowtesting;

std::vector<std::string> gHookCalls;
uint32_t gClockMs = 0;

class ScoreViewInput : public ScoreWindowTest {
protected:
    virtual void BuildScore() { BuildFullPage(score_); }
    void SetUp() override {
        ScoreWindowTest::SetUp();
        if (HasFatalFailure()) return;
        gHookCalls.clear();
        ConnectEditorToShell();
        // The tests start their drags themselves, with the hover they choose;
        // the click handler's own drag start would take the pointer's.
        ScoreViewClickHooks noDragStart = GetScoreViewClickHooks();
        noDragStart.startDrag = nullptr;
        SetScoreViewClickHooks(noDragStart);
        BuildScore();
        ShowScore();
        // The sample as an undo reads it back (loading tidies the page's
        // notes and texts), so that every undo can give its bytes exactly.
        ClearUndoRing();
        ASSERT_TRUE(TakeUndoSnapshot());
        UndoRing.current = UndoRing.oldest;
        ASSERT_TRUE(RestoreUndoSnapshot(false));
        Relayout();
        // The page window comes to the front: the score view then paints (and
        // tidies the page's notes) only when a test asks, whatever earlier
        // tests left active.
        ShowPageWindow();
        PumpMessages();
        ResetEditState();
        ClearUndoRing();
        ScoreViewEmpty = 0;
        EditorPendingPress = 0;  // the click handler's press, so a release keeps the selection
        SetPressClockForTesting([] { return int32_t(gClockMs / 10); });
        original_ = CopyStreams();
    }
    // The n-th chord of `heads` noteheads.
    static int ChordBox(int n, int heads) {
        return NthBox(n, [heads](const uint8_t* t) {
            return TokenKindOf(t) == kChordToken && ChordToken::HeadCount::Get(t) == heads;
        });
    }
    // The chord of box `box` gets these head bytes (its count stays) and
    // becomes the cursor with these flags.
    static void CursorChord(int box, const Bytes& heads, const Bytes& flags) {
        uint8_t* t = TokenOfBox(box);
        ASSERT_EQ(int(heads.size()), ChordToken::HeadCount::Get(t));
        std::copy(heads.begin(), heads.end(), t + ChordToken::kHeaderBytes);
        ClickSelectObject(box, false, false, -1);
        ClearScoreViewFlags();
        std::copy(flags.begin(), flags.end(), EditState.NoteheadFlags);
    }
    static Bytes Heads(int box) {
        const uint8_t* t = TokenOfBox(box);
        return Bytes(t + ChordToken::kHeaderBytes, t + ScoreTokenLength(t));
    }
    // A key of the score view, which takes edits only while it shows staves.
    static void Key(int code) {
        ScoreViewEmpty = 0;
        HandleSelectionKey(code);
    }
    // The client pixel of a view point: its pixel of the score document, less
    // the view's place in the document.
    static POINT ClientOf(double vx, double vy) {
        PointerInViewUnits(0, 0);
        double z = ViewZoomState.scoreZoom;
        const RECT pane = ScoreViewPaneRect();
        return {LONG(std::lround((vx + ViewOrigin.x) * z)) - pane.left,
                LONG(std::lround((vy - ViewOrigin.y) * z)) - pane.top};
    }
    static void Mouse(UINT message, POINT p) {
        WPARAM keys = message == WM_LBUTTONUP ? 0 : MK_LBUTTON;
        SendMessageW(ScoreViewWindow, message, keys, MAKELPARAM(p.x, p.y));
    }
    // Presses at `press` and moves to `to` after `ms`: true when the shell
    // took it for a drag. The click handler is then given the drag start,
    // with the hover box and row its press left (hover = -1: empty space).
    static bool PressAndMove(POINT press, POINT to, uint32_t ms, int hover = -1, int row = -1) {
        gClockMs = 100000;
        Mouse(WM_LBUTTONDOWN, press);
        gClockMs += ms;
        Mouse(WM_MOUSEMOVE, to);
        if (!PressTracking.dragActive) return false;
        HoverBox = hover;
        if (row >= 0) CurrentRow = row;
        ScoreViewEmpty = 0;
        StartScoreViewDrag(PaneMouseEvent{press.x, -press.y, kPaneEventDragStart, ScoreViewWindow});
        return true;
    }
    Streams original_;
};

// ---- Keys ----

TEST_F(ScoreViewInput, PitchAndDigitKeysEditTheFlaggedHeads) {
    const struct {
        const char* name;
        int heads;  // the chord's head count in the sample
        Bytes before, flags;
        int code;
        Bytes after, flagsAfter;  // empty: unchanged
    } cases[] = {
        {"Up at the top",             2, {20, 31},     {1, 1},    399,  {},           {}       },
        {"Ctrl+Up caps at 31",        2, {10, 28},     {1, 1},    431,  {17, 31},     {1, 1}   },
        {"Down at the floor",         2, {1, 5},       {1, 1},    398,  {},           {}       },
        {"Ctrl+Down floors at 1",     2, {5, 20},      {1, 1},    430,  {1, 13},      {1, 1}   },
        {"Up moves flagged only",     3, {10, 12, 14}, {0, 1, 0}, 399,  {10, 13, 14}, {0, 1, 0}},
        {"Up resorts the heads",      3, {10, 12, 14}, {0, 1, 0}, 431,  {10, 14, 19}, {0, 0, 1}},
        {"digit 1 does nothing",      2, {5, 9},       {1, 1},    '1',  {},           {}       },
        {"digit 0 does nothing",      2, {5, 9},       {1, 1},    '0',  {},           {}       },
        {"3 adds a third above",      2, {5, 9},       {1, 1},    '3',  {5, 9, 11},   {0, 0, 1}},
        {"Shift+3 a third below",     2, {5, 9},       {1, 1},    1075, {3, 5, 9},    {1, 0, 0}},
        {"onto a head: refused",      2, {9, 11},      {1, 0},    '3',  {},           {}       },
        {"above 31: refused",         2, {9, 30},      {1, 1},    '5',  {},           {}       },
        {"Alt+Up flags the next",     3, {10, 12, 14}, {0, 1, 0}, 2447, {},           {0, 0, 1}},
        {"Alt+Up wraps",              3, {10, 12, 14}, {0, 0, 1}, 2447, {},           {1, 0, 0}},
        {"Alt+Down from all flagged", 3, {10, 12, 14}, {1, 1, 1}, 2446, {},           {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int box = ChordBox(2, c.heads);
        ASSERT_GE(box, 0);
        CursorChord(box, c.before, c.flags);
        Streams before = CopyStreams();
        int snapshots = UndoRing.count;
        Key(c.code);
        ExpectEditInvariants();
        int now = EditState.CurrentObject;
        ASSERT_GE(now, 0);
        if (!c.flagsAfter.empty()) {
            EXPECT_EQ(c.flagsAfter,
                      Bytes(EditState.NoteheadFlags, EditState.NoteheadFlags + c.flagsAfter.size()));
        }
        if (c.after.empty()) {
            ExpectStreams(before, "unchanged");
            EXPECT_EQ(snapshots, UndoRing.count) << "no snapshot for nothing";
        } else {
            EXPECT_EQ(c.after, Heads(now));
            EXPECT_EQ(c.after.size() + 5, size_t(ScoreTokenLength(TokenOfBox(now))));
            EXPECT_EQ(snapshots + 1, UndoRing.count) << "one snapshot";
            Key(602);
            ExpectStreams(before, "undo");
            Relayout();
        }
        Relayout();
        ResetEditState();
        ClearUndoRing();
    }
}

TEST_F(ScoreViewInput, TablatureDigitsMakeTwoDigitFretsWithinASecond) {
    int box = ChordBox(0, 2);
    const int staff = ObjectHitBoxes[box].staff;
    StaveAttributes.tablature[staff] = 1;
    StaveAttributes.lineCount[staff] = 6;
    SetDigitClockForTesting([] { return gClockMs; });
    const struct {
        const char* name;
        int first, second;
        uint32_t pauseMs;
        int fret;
    } cases[] = {
        {"1 then 2",             '1', '2', 400,  12},
        {"3 then 5 is too high", '3', '5', 400,  5 },
        {"1 then 2 too late",    '1', '2', 1000, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CursorChord(box, {0x03, 0x27}, {1, 0});
        gClockMs = 50000;
        Key(c.first);
        gClockMs += c.pauseMs;
        Key(c.second);
        ExpectEditInvariants();
        EXPECT_EQ((Bytes{uint8_t(c.fret), 0x27}), Heads(EditState.CurrentObject)) << "the string stays";
        gClockMs += 5000;
    }
    // Up and Down cycle the heads on tablature; Ctrl+Up moves a string.
    CursorChord(box, {0x03, 0x27}, {1, 0});
    Key(399);
    EXPECT_EQ(1, EditState.NoteheadFlags[1]);
    EXPECT_EQ((Bytes{0x03, 0x27}), Heads(box));
    Key(431);
    EXPECT_EQ((Bytes{0x03, 0x47}), Heads(EditState.CurrentObject));
    StaveAttributes.tablature[staff] = 0;
    StaveAttributes.lineCount[staff] = 5;
}

TEST_F(ScoreViewInput, CutCopiesThenDeletesTheCursorObjectOrItsFlaggedHeads) {
    // A rest: copied whole, then gone from its staff.
    int rest = NthBox(1, [](const uint8_t* t) { return TokenKindOf(t) == kRestToken; });
    Bytes restBytes = BoxBytes(rest);
    const int staff = ObjectHitBoxes[rest].staff;
    ClickSelectObject(rest, false, false, -1);
    Key(600);
    ExpectEditInvariants();
    ASSERT_EQ(1, EditState.ClipboardCount);
    EXPECT_EQ(restBytes, Bytes(EditState.ClipboardTokens[0], EditState.ClipboardTokens[0] + 2));
    EXPECT_EQ(original_[size_t(staff)].size() - 2, size_t(ScoreStreams.used[staff]));
    EXPECT_EQ(1, UndoRing.count) << "one snapshot";
    Key(602);
    ExpectStreams(original_, "undo of the cut");
    Relayout();

    // One flagged head of three: that head alone is copied and removed.
    int chord = ChordBox(4, 3);
    CursorChord(chord, {10, 12, 14}, {0, 1, 0});
    Streams before = CopyStreams();
    Bytes header(TokenOfBox(chord), TokenOfBox(chord) + 5);
    Key(600);
    ExpectEditInvariants();
    ASSERT_EQ(1, EditState.ClipboardCount);
    Bytes expected = header;
    expected[0] = 0x0C;
    expected.push_back(12);
    EXPECT_EQ(expected, Bytes(EditState.ClipboardTokens[0], EditState.ClipboardTokens[0] + 6));
    EXPECT_EQ((Bytes{10, 14}), Heads(EditState.CurrentObject));
    Key(602);
    ExpectStreams(before, "undo of the head cut");
}

TEST_F(ScoreViewInput, DeleteOverASelectionTakesOneSnapshot) {
    int a = NthBox(0, [](const uint8_t* t) { return TokenKindOf(t) == kRestToken; });
    int b = NthBox(3, [](const uint8_t* t) { return TokenKindOf(t) == kRestToken; });
    ClickSelectObject(a, false, false, -1);
    ClickSelectObject(b, true, false, -1);
    ASSERT_EQ(2, EditState.SelectionCount);
    const int staff = ObjectHitBoxes[a].staff;
    Key(127);
    ExpectEditInvariants();
    EXPECT_EQ(original_[size_t(staff)].size() - 4, size_t(ScoreStreams.used[staff]));
    EXPECT_EQ(0, EditState.SelectionCount);
    EXPECT_EQ(1, UndoRing.count);
    Key(602);
    ExpectStreams(original_, "undo");
}

TEST_F(ScoreViewInput, CtrlLeftAndRightMoveByBars) {
    // The third bar line of the treble staff, and the bar line before it.
    auto trebleBar = [](int n) {
        return NthBox(n, [](const uint8_t* t) { return TokenKindOf(t) == kControlToken && t[0] < 0x80; });
    };
    int bar = trebleBar(2), previous = trebleBar(1);
    ASSERT_EQ(ObjectHitBoxes[bar].staff, ObjectHitBoxes[previous].staff);
    ClickSelectObject(bar - 1, false, false, -1);
    Key(429);
    EXPECT_EQ(bar + 1, EditState.CurrentObject) << "the bar's first object, its slur";
    EXPECT_EQ(kAttributeToken, TokenKindOf(TokenOfBox(EditState.CurrentObject)));
    Key(428);
    EXPECT_EQ(previous + 1, EditState.CurrentObject) << "back to the previous bar's first object";
    Key(396);
    EXPECT_EQ(previous, EditState.CurrentObject) << "plain Left stops on the bar line";
    ExpectEditInvariants();
}

TEST_F(ScoreViewInput, ClipboardEdgesAndRedoWithNothingToRedo) {
    // Paste with an empty clipboard: nothing at all.
    int rest = NthBox(0, [](const uint8_t* t) { return TokenKindOf(t) == kRestToken; });
    ClickSelectObject(rest, false, false, -1);
    Key(598);
    ExpectStreams(original_, "empty paste");
    EXPECT_EQ(0, UndoRing.count);
    EXPECT_EQ(0, EditState.PasteArmed);

    // A copied slur onto a rest: a snapshot and paste mode, nothing pasted.
    int slur = NthBox(0, [](const uint8_t* t) {
        return TokenKindOf(t) == kAttributeToken && AttributeToken::SubCode::Get(t) == kAttributeSlur;
    });
    ClickSelectObject(slur, false, false, -1);
    Key(579);
    ASSERT_EQ(1, EditState.ClipboardCount);
    ClickSelectObject(rest, false, false, -1);
    Key(598);
    ExpectStreams(original_, "slur onto a rest");
    EXPECT_EQ(1, UndoRing.count);
    EXPECT_EQ(1, EditState.PasteArmed);

    Key(601);
    EXPECT_EQ(1, gBeeps) << "nothing to redo";
    ExpectStreams(original_, "redo of nothing");
}

TEST_F(ScoreViewInput, EscLeavesInsertModeCodesToOthersAndDeselectsOtherwise) {
    int rest = NthBox(0, [](const uint8_t* t) { return TokenKindOf(t) == kRestToken; });
    ClickSelectObject(rest, false, false, -1);
    EditState.InsertMode = 1;
    EXPECT_FALSE(HandleSelectionKey(27));
    EXPECT_EQ(rest, EditState.CurrentObject);
    EditState.InsertMode = 0;
    EXPECT_TRUE(HandleSelectionKey(27));
    EXPECT_EQ(-1, EditState.CurrentObject);
    EXPECT_FALSE(HandleSelectionKey(461)) << "Insert has no entry";
}

// The program's runner of the built dialogs opens the Time Signature dialog
// for real; the typed key and a double click on a time signature reach it
// through the editor's and the click handler's hooks.
TEST_F(ScoreViewInput, TheTimeSignatureDialogOpensFromItsKeyAndFromADoubleClick) {
    ConnectScoreViewClicksToShell();
    ScoreViewClickHooks clicks = GetScoreViewClickHooks();
    clicks.startDrag = nullptr;
    SetScoreViewClickHooks(clicks);
    SetBuiltDialogRunner([](int dialogId, HWND) -> INT_PTR {
        if (dialogId == IDD_TIME_SIGNATURE) RunTimeSignatureDialog();
        return 1;
    });
    const int time = NthBox(0, [](const uint8_t* t) { return TokenKindOf(t) == kTimeToken; });
    ASSERT_GE(time, 0);
    const ObjectHitBox box = ObjectHitBoxes[time];
    struct Case {
        const char* name;
        int choice;
        uint8_t byte0, byte1;
        std::function<void()> open;
    } cases[] = {
        {"the key T",                  IDC_TIME_3_4, 0x1B, 0x05,
         [&] {
             ClickSelectObject(time, false, false, -1);
             Key('T');
         }},
        {"a double click on the sign", IDC_TIME_2_4, 0x13, 0x05,
         [&] {
             const POINT at = ClientOf((box.x0 + box.x1) / 2.0, (box.y0 + box.y1) / 2.0);
             ResetEditState();
             HoverBox = time;  // as the pointer's hover left it
             Mouse(WM_LBUTTONDBLCLK, at);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = false;
        dialogdriver::RunDialog(
            [&] {
                c.open();
                return INT_PTR(0);
            },
            [&](HWND dialog) {
                opened = true;
                dialogdriver::Click(dialog, c.choice);
                dialogdriver::Click(dialog, IDC_TIME_OK);
            });
        EXPECT_TRUE(opened);
        const uint8_t* t = ScoreStreams.block[box.staff] + box.offset;
        EXPECT_EQ(c.byte0, t[0]);
        EXPECT_EQ(c.byte1, t[1] & 0x3F);
    }
    SetBuiltDialogRunner(nullptr);
}

TEST_F(ScoreViewInput, HairpinKeysInsertAWholeTokenInTheScoresLayout) {
    EditorHooks h = GetEditorHooks();
    h.placeLineText = [] { InsertTemplateAtCursor(false, false, true, false, false); };
    SetEditorHooks(h);
    const struct {
        int code;
        uint8_t first;
    } cases[] = {
        {'H',  0x97},
        {1096, 0x9F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        int chord = ChordBox(1, 3);
        ClickSelectObject(chord, false, false, -1);
        const int staff = ObjectHitBoxes[chord].staff;
        const int32_t at = ObjectHitBoxes[chord].offset + ScoreTokenLength(TokenOfBox(chord));
        Key(c.code);
        ExpectEditInvariants();
        Bytes expected = {c.first, 0x07, 0x00, 0x00, 0x00, 0x14, 0x28, 0x00, 0x14, 0x0A};
        const uint8_t* stream = ScoreStreams.block[staff];
        EXPECT_EQ(expected, Bytes(stream + at, stream + at + 10));
        EXPECT_EQ(original_[size_t(staff)].size() + 10, size_t(ScoreStreams.used[staff]));
        Key(602);
        ExpectStreams(original_, "undo");
        Relayout();
        ResetEditState();
    }
    // Below version 3 the length field is one byte.
    uint8_t old[16] = {};
    ScoreFormatVersion = 2;
    EXPECT_EQ(9, BuildHairpinTemplate(false, old));
    EXPECT_EQ((Bytes{0x97, 0x07, 0x00, 0x00, 0x14, 0x28, 0x00, 0x14, 0x0A}), Bytes(old, old + 9));
    ScoreFormatVersion = kCurrentScoreFormatVersion;
}

// A code run over each object of a multiple selection runs in batch mode,
// so that the object dialogs it opens offer no Cancel and take no snapshot
// of their own; the mode ends with the command.
TEST_F(ScoreViewInput, ACodeOverASelectionRunsInBatchMode) {
    static std::vector<int> modes;
    modes.clear();
    EditorHooks h = GetEditorHooks();
    h.applyTuplet = [](int, int, bool) { modes.push_back(EditState.BatchMode); };
    SetEditorHooks(h);
    EditState.SelectionCount = 2;
    EditState.SelectionList[0] = int16_t(NthBox(0, IsChord));
    EditState.SelectionList[1] = int16_t(NthBox(1, IsChord));
    Key(563);
    EXPECT_EQ((std::vector<int>{1, 1}), modes);
    EXPECT_EQ(0, EditState.BatchMode);
    EditState.SelectionCount = 0;
    modes.clear();
    ClickSelectObject(NthBox(0, IsChord), false, false, -1);
    Key(563);
    EXPECT_EQ(std::vector<int>{0}, modes) << "one object alone is no batch";
}

TEST_F(ScoreViewInput, PerformanceModeFilterAndPageTurning) {
    static bool playing;
    EditorHooks h = GetEditorHooks();
    h.playbackPlaying = [] { return playing; };
    h.pausePositionHeld = [] { return false; };
    h.stopPlayback = [] { gHookCalls.push_back("stop"); };
    h.playOrPause = [] { gHookCalls.push_back("play"); };
    h.stepPerformanceScreen = [](int step) {
        gHookCalls.push_back("step " + std::to_string(step));
        return step > 0;  // a next screen, no previous one
    };
    h.fitPerformanceView = [](int step) { gHookCalls.push_back("fit " + std::to_string(step)); };
    SetEditorHooks(h);
    PerformanceMode = true;
    const struct {
        const char* name;
        bool playing;
        int code;
        bool result;
        const char* calls;
    } cases[] = {
        {"playing: P",               true,  80,    false, "play"   },
        {"playing: Esc stops",       true,  27,    true,  "stop"   },
        {"playing: follow down",     true,  10414, true,  "step 2" },
        {"playing: Right refused",   true,  397,   false, ""       },
        {"playing: Delete refused",  true,  127,   false, ""       },
        {"Right: next screen",       false, 397,   true,  "step 2" },
        {"Up: previous, first page", false, 399,   true,  "step -2"},
        {"Ctrl+Up: first page",      false, 431,   true,  "fit 1"  },
        {"Ctrl+Down: last page",     false, 430,   true,  "fit -1" },
        {"Delete without a cursor",  false, 127,   false, ""       },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playing = c.playing;
        gHookCalls.clear();
        EXPECT_EQ(c.result, HandleSelectionKey(c.code));
        std::string calls;
        for (const auto& s : gHookCalls) calls += (calls.empty() ? "" : "; ") + s;
        EXPECT_EQ(c.calls, calls);
        EXPECT_TRUE(PerformanceMode);
    }
    ExpectStreams(original_, "nothing edited");
    HandleSelectionKey(27);
    EXPECT_FALSE(PerformanceMode) << "Esc leaves it when nothing plays";
}

// ---- Drags ----

TEST_F(ScoreViewInput, APressBecomesADragAfterFourPixelsOr200Ms) {
    const struct {
        const char* name;
        int dx;
        uint32_t ms;
        bool drag;
    } cases[] = {
        {"3 pixels at once",      3, 50,  false},
        {"4 pixels",              4, 50,  true },
        {"3 pixels after 200 ms", 3, 200, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditingCalls.clear();
        gClockMs = 100000;
        Mouse(WM_LBUTTONDOWN, {300, 300});
        gClockMs += c.ms;
        Mouse(WM_MOUSEMOVE, {300 + c.dx, 300});
        EXPECT_EQ(c.drag, PressTracking.dragActive);
        bool started = std::any_of(EditingCalls.begin(), EditingCalls.end(),
                                   [](const std::string& s) { return s.find(" 64") != std::string::npos; });
        EXPECT_EQ(c.drag, started) << "the click handler is told of the drag start";
        Mouse(WM_LBUTTONUP, {300 + c.dx, 300});
        EXPECT_FALSE(PressTracking.dragActive);
    }
    ExpectStreams(original_, "no edit");
}

TEST_F(ScoreViewInput, ARubberBandSelectsWhatItEnclosesOneBecomesTheCursor) {
    GeneralSettings.outputDragMode = 1;  // plain dragging draws the band
    int rest = NthBox(2, [](const uint8_t* t) { return TokenKindOf(t) == kRestToken; });
    const ObjectHitBox r = ObjectHitBoxes[rest];
    // Left of the first row, beside its middle line: no object.
    const StaffRowExtent& upper = StaffRowExtents.rows[0];
    const int ex = upper.left - 12, ey0 = upper.middle - 3, ey1 = upper.middle + 3;
    ASSERT_GT(ClientOf(ex, ey0).x, 4) << "clear of the view's edge";
    auto caught = [](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int i = 0; i < ObjectHitBoxCount; i++) {
            const ObjectHitBox& b = ObjectHitBoxes[i];
            n += b.x0 >= x0 && b.x1 <= x1 && b.y0 >= y0 && b.y1 <= y1;
        }
        return n;
    };
    ASSERT_EQ(1, caught(r.x0 - 3, r.y0 - 3, r.x1 + 3, r.y1 + 3)) << "the band catches the rest alone";
    ASSERT_EQ(0, caught(ex - 1, ey0 - 1, ex + 9, ey1 + 1));
    const struct {
        const char* name;
        POINT from, to;
        int cursor;
    } cases[] = {
        {"around the rest", ClientOf(r.x0 - 2, r.y0 - 2), ClientOf(r.x1 + 2, r.y1 + 2), rest},
        {"around nothing",  ClientOf(ex,       ey0),      ClientOf(ex + 8,   ey1),      -1  },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEditState();
        POINT start = {c.from.x - 6, c.from.y};
        ASSERT_TRUE(PressAndMove(c.from, start, 10));
        EXPECT_EQ(1, EditState.RubberBandActive);
        Mouse(WM_MOUSEMOVE, c.to);
        Mouse(WM_LBUTTONUP, c.to);
        EXPECT_EQ(0, EditState.RubberBandActive);
        EXPECT_EQ(c.cursor, EditState.CurrentObject);
        EXPECT_EQ(0, EditState.SelectionCount);
        ExpectEditInvariants();
    }
    ExpectStreams(original_, "a band edits nothing");
    EXPECT_EQ(0, UndoRing.count);
}

class ChordDrag : public ScoreViewInput {
protected:
    // The cursor chord with heads 26, 28, 30 all flagged, pressed at position
    // 28: the press, a click on the chord, flags the head under the pointer
    // alone, so the drag moves that head.
    POINT PressOnChord() {
        box_ = ChordBox(3, 3);
        CursorChord(box_, {26, 28, 30}, {1, 1, 1});
        HoverBox = box_;
        CurrentRow = row_ = ObjectHitBoxes[box_].row;
        const ObjectHitBox& b = ObjectHitBoxes[box_];
        x_ = (b.x0 + b.x1) / 2.0;
        middle_ = StaffRowExtents.rows[CurrentRow].middle;
        return ClientOf(x_, PositionY(28));
    }
    double PositionY(int position) const { return middle_ - (position - 16) * 3.0; }
    int box_ = -1, row_ = -1;
    double x_ = 0, middle_ = 0;
};

TEST_F(ChordDrag, DraggingUpStopsWhenTheTopFlaggedHeadReaches31) {
    POINT press = PressOnChord();
    Streams before = CopyStreams();
    ASSERT_TRUE(PressAndMove(press, {press.x, press.y - 5}, 10, box_, row_));
    ASSERT_EQ(1, EditState.ObjectDragTimerOn);
    EXPECT_EQ(28, EditState.DragPitch);
    for (int p : {29, 30, 31}) {  // three ticks on the way up
        Mouse(WM_MOUSEMOVE, ClientOf(x_, PositionY(p)));
        ObjectDragTimer(0);
    }
    EXPECT_EQ((Bytes{26, 30, 31}), Heads(EditState.CurrentObject));
    Mouse(WM_LBUTTONUP, ClientOf(x_, PositionY(31)));
    EXPECT_EQ(0, EditState.ObjectDragTimerOn);
    ExpectEditInvariants();
    EXPECT_EQ(1, UndoRing.count) << "one snapshot for the whole drag";
    Key(602);
    ExpectStreams(before, "undo of the drag");
}

TEST_F(ChordDrag, EscDuringTheDragPutsThePitchBack) {
    POINT press = PressOnChord();
    Streams before = CopyStreams();
    ASSERT_TRUE(PressAndMove(press, {press.x, press.y + 5}, 10, box_, row_));
    Mouse(WM_MOUSEMOVE, ClientOf(x_, PositionY(24)));
    ObjectDragTimer(0);
    ASSERT_EQ((Bytes{24, 26, 30}), Heads(EditState.CurrentObject));
    EXPECT_FALSE(HandleSelectionKey(399)) << "other keys wait for the drag";
    EXPECT_TRUE(HandleSelectionKey(27));
    EXPECT_EQ(0, EditState.ObjectDragTimerOn);
    EXPECT_FALSE(PressTracking.dragActive);
    ExpectStreams(before, "Esc");
    Relayout();
    ExpectEditInvariants();
}

// Tokens of `staff` whose first byte passes `test`.
int TokensOn(int staff, const std::function<bool(const uint8_t*)>& test) {
    const Bytes stream = CopyStreams()[size_t(staff)];
    int n = 0;
    for (int32_t at = 0, used = int32_t(stream.size()); at < used;
         at = NextTokenOffset(stream.data(), at, used))
        if (test(stream.data() + at)) n++;
    return n;
}
bool IsDynamic(const uint8_t* t) { return TokenKindOf(t) == kTextToken && TextToken::SubCode::Get(t) == 21; }
bool IsCrescendo(const uint8_t* t) { return t[0] == 0x97; }

class RowDrag : public ScoreViewInput {
protected:
    // Drags object `box` from its middle to `past` view units beyond the
    // middle line of the row `rowStep` rows from its own (away from its
    // row), and lets go.
    static void DragPastRowMiddle(int box, int rowStep, double past) {
        ClickSelectObject(box, false, false, -1);
        const ObjectHitBox b = ObjectHitBoxes[box];
        const double x = (b.x0 + b.x1) / 2.0;
        const POINT press = ClientOf(x, (b.y0 + b.y1) / 2.0);
        ASSERT_TRUE(PressAndMove(press, {press.x, press.y + 5}, 10, box, b.row));
        const double middle = StaffRowExtents.rows[b.row + rowStep].middle;
        const POINT to = ClientOf(x, middle + (rowStep > 0 ? past : -past));
        ASSERT_GT(std::abs(to.y - press.y), 16) << "past the vertical latch";
        Mouse(WM_MOUSEMOVE, to);
        ObjectDragTimer(0);
        Mouse(WM_LBUTTONUP, to);
        ExpectEditInvariants();
    }
};

TEST_F(RowDrag, AStaffTextDraggedPastTheNextRowsMiddleMovesToTheNearestRow) {
    // The page's dynamics stand in the treble rows (two a system); the
    // bass rows hold chords and rests to take them.
    const struct {
        const char* name;
        int dynamic;  // which dynamic of the page is dragged
        int rowStep;  // the row whose middle line the pointer goes to
        double past;  // view units beyond that line, away from the text's row
        int treble, bass;
    } cases[] = {
        {"down into the bass row",                 0, 1,  2,  23, 1},
        {"up into the previous system's bass row", 2, -1, 2,  23, 1},
        {"short of the bass row's middle line",    0, 1,  -4, 24, 0},
    };
    ASSERT_EQ(24, TokensOn(1, IsDynamic));
    ASSERT_EQ(0, TokensOn(2, IsDynamic));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearUndoRing();
        const int text = NthBox(c.dynamic, IsDynamic);
        ASSERT_GE(text, 0);
        DragPastRowMiddle(text, c.rowStep, c.past);
        EXPECT_EQ(c.treble, TokensOn(1, IsDynamic));
        EXPECT_EQ(c.bass, TokensOn(2, IsDynamic));
        ASSERT_GE(EditState.CurrentObject, 0);
        EXPECT_EQ(c.bass ? 2 : 1, ObjectHitBoxes[EditState.CurrentObject].staff) << "the text stays current";
        EXPECT_EQ(1, UndoRing.count) << "one snapshot for the whole drag";
        Key(602);
        ExpectStreams(original_, "undo");
        Relayout();
        ResetEditState();
    }
}

TEST_F(RowDrag, AHairpinDraggedIntoTheNextRowStartsAtItsNearestChord) {
    EditorHooks h = GetEditorHooks();
    h.placeLineText = [] { InsertTemplateAtCursor(false, false, true, false, false); };
    SetEditorHooks(h);
    ClickSelectObject(ChordBox(1, 3), false, false, -1);
    Key('H');
    Relayout();
    ResetEditState();
    ClearUndoRing();
    const Streams withHairpin = CopyStreams();
    ASSERT_EQ(1, TokensOn(1, IsCrescendo));
    DragPastRowMiddle(NthBox(0, IsCrescendo), 1, 8);  // the hairpin stands near the bass row
    EXPECT_EQ(0, TokensOn(1, IsCrescendo));
    ASSERT_EQ(1, TokensOn(2, IsCrescendo));
    // A hairpin stands before the chord it starts at.
    EXPECT_EQ(1, TokensOn(2, [](const uint8_t* t) {
                  return IsCrescendo(t) && TokenKindOf(t + ScoreTokenLength(t)) == kChordToken;
              }));
    Key(602);
    ExpectStreams(withHairpin, "undo");
}

class HairpinDrag : public ScoreViewInput {
protected:
    void BuildScore() override { BuildGoldenSample(score_, "wedges", true); }
};

TEST_F(HairpinDrag, GrabbedInItsRightQuarterOnlyItsLengthChanges) {
    int pin = NthBox(0, [](const uint8_t* t) { return t[0] == 0x97; });
    ASSERT_GE(pin, 0);
    ClickSelectObject(pin, false, false, -1);
    HoverBox = pin;
    CurrentRow = ObjectHitBoxes[pin].row;
    const ObjectHitBox b = ObjectHitBoxes[pin];
    const int staff = b.staff;
    Bytes before = BoxBytes(pin);
    POINT press = ClientOf(b.x0 + (b.x1 - b.x0) * 0.9, (b.y0 + b.y1) / 2.0);
    ASSERT_TRUE(PressAndMove(press, {press.x + 5, press.y}, 10, pin, ObjectHitBoxes[pin].row));
    Mouse(WM_MOUSEMOVE, {press.x + 60, press.y});
    ObjectDragTimer(0);
    Mouse(WM_LBUTTONUP, {press.x + 60, press.y});
    ExpectEditInvariants();
    // The write-back re-attaches the row, which owns the hairpin's place in
    // the stream and its start offset: the hairpin is found again and its
    // own fields compared.
    Bytes after;
    const Bytes stream = CopyStreams()[size_t(staff)];
    for (int32_t at = 0, used = int32_t(stream.size()); at < used;
         at = NextTokenOffset(stream.data(), at, used))
        if (stream[size_t(at)] == 0x97) after.assign(stream.begin() + at, stream.begin() + at + 10);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_NE(before[6] | before[7] << 8, after[6] | after[7] << 8) << "the length";
    for (size_t k : {0, 1, 2, 5, 8, 9}) EXPECT_EQ(before[k], after[k]) << "byte " << k;
}

}  // namespace scoreviewinput_test
