// Clicks in the real score view: button messages at points of the hit boxes
// of a small page; the streams checked byte for byte, the tables against a
// fresh layout, undo and redo. Also the merging of chords of one time.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "editing/chordheads.h"
#include "editing/drags.h"
#include "editing/notecommands.h"
#include "views/scorewindowlayout.h"
#include "render/stafflabels.h"
#include "resources/resourceids.h"
#include "../shared/scorewindowtesting.h"

namespace scoreclicks_test {

using namespace scorewindowtesting;
using Fields = Tokens::ChordFields;
using Bytes = std::vector<uint8_t>;

// Mouse messages go to the view at points worked out from hit boxes, and the tests then compare
// token bytes, notehead flags, selection, beeps, dialogs and menus with what the click should
// cause. NthBox turns "the nth token of this kind on this staff" into an index into
// ObjectHitBoxes, negative if there is none. ScoreClicks starts from one prepared page, while
// StaffPopup and ChordMerging lay out their own. Chord builds the bytes an edited chord should
// have, taking staff positions, and this is what most byte checks are written in.
Bytes Chord(std::vector<int> positions, int code = 5, int voice = 0, bool together = false) {
    Tokens t;
    Fields f{.code = code, .voice = voice, .heads = {}, .together = together};
    // Token heads count from position 12, so position 14 is stored as step 2 and the chord {16,
    // 20} as steps 4 and 8.
    for (int p : positions) f.heads.push_back({p - 12});
    t.Chord(f);
    return t.bytes;
}

class ScoreClicks : public ScoreViewTest {
protected:
    // One system: a three-head chord, a one-head chord and a rest in the
    // treble, a half note in the bass.
    void SetUp() override {
        ScoreViewTest::SetUp();
        SamplePage p;
        p.Row(0);
        p.treble.Clef(1).Key(0).Time(4, 5);
        p.treble
            .Chord({
                .heads = {{0}, {2}, {4}}
        })
            .Chord({.code = 6})
            .Rest(5)
            .BarEnd();
        p.bass.Clef(7).Key(0).Time(4, 5).Chord({.code = 7}).BarEnd();
        UsePage(p);
        // The last argument is the staff slot, 1 for the treble. These indices hold only as long
        // as no token is added or removed in front of them.
        threeHeads_ = NthBox(0, IsChord, 1);
        oneHead_ = NthBox(1, IsChord, 1);
        ASSERT_GE(oneHead_, 0);
        row_ = ObjectHitBoxes[oneHead_].row;
    }
    // A view point right of the treble's rest, at staff position q.
    POINT EmptySpace(int q) const {
        // Eight units past the rest's right edge lies clear of its box, and the y comes from the
        // row, so a test can pick any staff position there.
        const int rest = NthBox(
            0, [](const uint8_t* t) { return TokenKindOf(t) == kRestToken; }, 1);
        return {ObjectHitBoxes[rest].x1 + 8, PositionY(row_, q)};
    }
    void CopyFlaggedHeadIntoSpace(bool ctrl, const Bytes& expected);
    int threeHeads_ = -1, oneHead_ = -1, row_ = -1;
};

// The drags read a staff position where the clicks read it, whatever the
// staff's lines and size; with no row current they read the cursor
// object's row.
TEST_F(ScoreClicks, DragsAndClicksPickTheSamePositions) {
    // Line count and size both alter how a y turns into a position, so each combination is scanned
    // over 121 y values around the staff's middle.
    const struct {
        int lines;
        bool small;
    } staves[] = {
        {5, false},
        {3, false},
        {4, false},
        {1, false},
        {5, true },
    };
    const int middle = StaffRowExtents.rows[row_].middle;
    for (const auto& staff : staves) {
        SCOPED_TRACE(std::to_string(staff.lines) + (staff.small ? " lines, small" : " lines"));
        StaveAttributes.lineCount[1] = staff.lines;
        StaveAttributes.smallStave[1] = staff.small;
        // Set again for each staff, because the end of the previous pass leaves no row current.
        CurrentRow = row_;
        for (int y = middle - 60; y <= middle + 60; y++)
            ASSERT_EQ(StaffPositionAtY(y, 1, 0), DefaultStaffPositionAtY(y, 1, 0))
                << "y middle " << y - middle;
        // Taken while the row is still current, to compare with the value found through the cursor
        // object alone.
        const int atMiddle = StaffPositionAtY(middle, 1, 0);
        CurrentRow = -1;
        EditState.CurrentObject = oneHead_;
        EXPECT_EQ(atMiddle, DefaultStaffPositionAtY(middle, 1, 0)) << "the cursor object's row";
        EditState.CurrentObject = -1;
        EXPECT_EQ(0, DefaultStaffPositionAtY(middle, 1, 0)) << "no row at all";
    }
}

TEST_F(ScoreClicks, EmptySpaceRightClickShowsTheCreateMenuAndADoubleClickDoesNothing) {
    RightClick(EmptySpace(16));
    // Shows that the point really misses every box; otherwise the menu could come from an object.
    ASSERT_EQ(-1, HoverBox);
    EXPECT_EQ(std::vector<std::string>{"create menu"}, gShellCalls);
    gShellCalls.clear();
    DoubleClick(EmptySpace(16));
    EXPECT_TRUE(gShellCalls.empty());
    EXPECT_EQ(-1, EditState.CurrentObject);
    EXPECT_EQ(before_, CopyStreams());
}

// Each click goes to the middle of the object's box, and the HoverBox check proves that the view
// found that very object. None of these clicks may alter the score, only the cursor object.
TEST_F(ScoreClicks, ARightOrDoubleClickOnAnObjectOpensItsPopupOrDialog) {
    auto clef = NthBox(0, IsClef, 1);
    auto bar = NthBox(
        0, [](const uint8_t* t) { return IsBarLineToken(t); }, 1);
    struct Case {
        const char* name;
        int box;
        bool right;
        const char* call;
    } cases[] = {
        {"clef, right",      clef,     true,  "dialog 1295"   },
        {"clef, double",     clef,     false, "dialog 1295"   },
        {"bar line, double", bar,      false, "bar-line popup"},
        {"chord, right",     oneHead_, true,  "create menu"   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gShellCalls.clear();
        const ObjectHitBox& b = ObjectHitBoxes[c.box];
        const POINT at{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
        if (c.right)
            RightClick(at);
        else
            DoubleClick(at);
        ASSERT_EQ(c.box, HoverBox);
        EXPECT_EQ(std::vector<std::string>{c.call}, gShellCalls);
        EXPECT_EQ(c.box, EditState.CurrentObject);
    }
    EXPECT_EQ(before_, CopyStreams());
}

// The first click flags head 14 alone, so the later "all selected" can only come from the double
// click. Position 12 already has a head, so nothing is added there; position 20 of the other chord
// is free and gets one.
TEST_F(ScoreClicks, ADoubleClickOnAChordAddsAHeadOrFlagsTheWholeChord) {
    Click(OnBox(threeHeads_, 14));
    ASSERT_FALSE(AreAllNoteheadsSelected());
    DoubleClick(OnBox(threeHeads_, 12));
    EXPECT_EQ(before_, CopyStreams()) << "a head stands there";
    EXPECT_TRUE(AreAllNoteheadsSelected()) << State();

    DoubleClick(OnBox(oneHead_, 20));
    ASSERT_EQ(oneHead_, HoverBox);
    EXPECT_EQ(Chord({16, 20}, 6), BoxBytes(oneHead_));
    // Heads are stored from the lowest up, so the added head at 20 comes after the one at 16 and
    // has index 1.
    EXPECT_EQ(0, EditState.NoteheadFlags[0]);
    EXPECT_EQ(1, EditState.NoteheadFlags[1]) << "the new head alone is flagged";
    ExpectTablesInStep("head added");
    ExpectUndoRedo();
}

// The plain click comes first because only the cursor chord is picked this far above its box. The
// head is limited to 31, the highest position its five bits can hold.
TEST_F(ScoreClicks, ADoubleClickFarAboveTheStaffAddsTheHeadAtTheTopPosition) {
    Click(OnBox(oneHead_, 16));
    ASSERT_EQ(oneHead_, EditState.CurrentObject);
    DoubleClick(OnBox(oneHead_, 60));
    ASSERT_EQ(oneHead_, HoverBox) << "the cursor chord is taken above its box";
    EXPECT_EQ(Chord({16, 31}, 6), BoxBytes(oneHead_));
    ExpectTablesInStep("head at 31");
}

// The heads stand at 12, 14 and 16, so a click at 14 must set flag 1 only. With Ctrl held, the
// click at 16 sets flag 2 and leaves flag 1 as it was.
TEST_F(ScoreClicks, APlainClickOnAHeadFlagsThatHeadAlone) {
    Click(OnBox(threeHeads_, 14));
    ASSERT_EQ(threeHeads_, EditState.CurrentObject);
    EXPECT_EQ((std::vector<int>{0, 1, 0}),
              (std::vector<int>{EditState.NoteheadFlags[0], EditState.NoteheadFlags[1],
                                EditState.NoteheadFlags[2]}));
    EXPECT_EQ(14, EditState.DragPitch);
    gCtrl = true;
    Click(OnBox(threeHeads_, 16));
    EXPECT_EQ(1, EditState.NoteheadFlags[2]) << "Ctrl adds a head";
    EXPECT_EQ(1, EditState.NoteheadFlags[1]);
    EXPECT_EQ(before_, CopyStreams());
}

// The middle head of the three-head chord alone flagged, then an Alt-click
// between the first two chords at position 22.
void ScoreClicks::CopyFlaggedHeadIntoSpace(bool ctrl, const Bytes& expected) {
    // With only the middle head flagged, the copy must be a chord of one head. The click point
    // comes from EmptySpace, to the right of the treble's rest.
    Click(OnBox(threeHeads_, 14));
    ASSERT_EQ(1, EditState.NoteheadFlags[1]);
    gCtrl = ctrl;
    AltClick(EmptySpace(22));
    gCtrl = false;
    EXPECT_EQ(gBeeps, 0);
    // Both expected copies begin with these two bytes, so they pick the new chord out from the
    // ones already on the page.
    const int copy = NthBox(
        0, [](const uint8_t* t) { return IsChord(t) && t[0] == 0x0C && t[1] == 0x14; }, 1);
    ASSERT_GE(copy, 0) << State();
    EXPECT_EQ(expected, BoxBytes(copy));
    EXPECT_EQ(Chord({12, 14, 16}), BoxBytes(threeHeads_)) << "the source stays";
    ExpectTablesInStep("copied");
    ExpectUndoRedo();
}

TEST_F(ScoreClicks, AnAltClickInEmptySpaceCopiesTheFlaggedHeadToTheClick) {
    // Above the middle line the stem of voice 0 turns down.
    CopyFlaggedHeadIntoSpace(false, {0x0C, 0x14, 0, 0, 0x20, 22});
}

// Ctrl keeps the head's own position 14 although the click is at 22, so here the click decides
// only where along the staff the copy goes.
TEST_F(ScoreClicks, AnAltClickWithCtrlCopiesTheFlaggedHeadWhereItStands) {
    CopyFlaggedHeadIntoSpace(true, Chord({14}));
}

// A text cannot take a chord: an Alt-click on one copies the cursor chord to
// the click as though the text were not there.
TEST_F(ScoreClicks, AnAltClickOnATextCopiesTheCursorChordToTheClick) {
    SamplePage p;
    p.Row(0);
    p.treble.Clef(1).Key(0).Time(4, 5);
    p.treble.Chord({.code = 6}).NoteText(0, L"dolce", 0, 0x88).Chord({.code = 6}).BarEnd();
    p.bass.Clef(7).Key(0).Time(4, 5).Chord({.code = 7}).BarEnd();
    UsePage(p);
    const int first = NthBox(0, IsChord, 1);
    const int text = NthBox(
        0, [](const uint8_t* t) { return TokenKindOf(t) == kTextToken && TextToken::SubCode::Get(t) == 0; },
        1);
    ASSERT_GE(text, 0);
    // The page starts with two treble chords, so a third box found after the click is the copy.
    ASSERT_LT(NthBox(2, IsChord, 1), 0);
    Click(OnBox(first, 16));
    ASSERT_EQ(first, EditState.CurrentObject) << State();
    // Held by value, since the click inserts a chord and the table is laid out again.
    const ObjectHitBox b = ObjectHitBoxes[text];
    AltClick({(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2});
    EXPECT_EQ(0, gBeeps) << State();
    EXPECT_GE(NthBox(2, IsChord, 1), 0) << "a third chord in the treble";
    ExpectTablesInStep("copied");
    ExpectUndoRedo();
}

TEST_F(ScoreClicks, AnAltClickWithTwoObjectsSelectedOnlyTellsWhy) {
    ClickSelectObject(threeHeads_, true, false, -1);
    ClickSelectObject(oneHead_, true, false, -1);
    ASSERT_EQ(2, EditState.SelectionCount);
    AltClick(EmptySpace(20));
    ASSERT_EQ(1u, apptesting::gBoxes.size());
    // Finding the text at index 0 means that the message starts with it; whatever follows is left
    // open.
    EXPECT_EQ(0u, apptesting::gBoxes[0].find(L"Sorry, multiple objects cannot be copied in this way."));
    EXPECT_EQ(2, EditState.SelectionCount);
    EXPECT_EQ(before_, CopyStreams());
}

// With no object under the cursor, applying a clef arms it for placing. A click 30 units past the
// row's right edge finds no place for it, and insert mode stays on so that the next click can
// still place the clef.
TEST_F(ScoreClicks, AnInsertModeClickBeyondTheRowsEndOnlyBeeps) {
    ApplyClef(3);
    ASSERT_EQ(1, EditState.InsertMode);
    const StaffRowExtent& r = StaffRowExtents.rows[row_];
    Click({r.right + 30, r.middle});
    EXPECT_EQ(1, gBeeps);
    EXPECT_EQ(before_, CopyStreams());
    EXPECT_EQ(1, EditState.InsertMode);
}

TEST_F(ScoreClicks, AnInsertModeClickOnAnObjectReplacesItWithTheTemplate) {
    ApplyKeySignature(9);  // two sharps
    ASSERT_EQ(1, EditState.InsertMode);
    // Replacing a token keeps the number of tokens, so this index names the new key signature
    // after the click.
    const int key = NthBox(
        0, [](const uint8_t* t) { return TokenKindOf(t) == kKeyToken; }, 1);
    const ObjectHitBox& b = ObjectHitBoxes[key];
    Click({(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2});
    EXPECT_EQ((Bytes{0x2A}), BoxBytes(key))
        << State() << " key " << key << " at " << ObjectHitBoxes[key].x0 << ".." << ObjectHitBoxes[key].x1;
    ExpectTablesInStep("key placed");
    ExpectUndoRedo();
}

// ---- Staff popup ------------------------------------------------------------------

class StaffPopup : public ScoreViewTest {};

// With three staves and two rows below, the first row can only be staff 1, or the rows under it
// would run out of staves. Staves 2 and 3 are therefore greyed.
TEST_F(StaffPopup, ARowWithTwoRowsBelowGreysTheLastTwoStaves) {
    Tokens a, b, c, page;
    a.RowStart(50, 60).Clef(1).Key(0).Time(4, 5).Chord({.code = 7}).BarEnd().SystemEnd();
    b.RowStart(50, 120).Clef(1).Key(0).Time(4, 5).Chord({.code = 7}).BarEnd().SystemEnd();
    c.RowStart(50, 180).Clef(7).Key(0).Time(4, 5).Chord({.code = 7}).BarEnd().SystemEnd();
    score_.Set(0, page.PageStart().End().bytes);
    score_.Set(1, a.PageStart().End().bytes, 5, false, L"Flute");
    score_.Set(2, b.PageStart().End().bytes, 5, false, L"Oboe");
    score_.Set(3, c.PageStart().End().bytes, 5, false, L"");
    score_.Finish(2100, 2970, kFullPageStaveSize);
    Show();
    // The labels get their rectangles here, after the page is laid out; the click point below is
    // taken from them.
    LayoutStaffNameLabels();
    const int first = NthBox(0, IsChord, 1);
    ASSERT_GE(first, 0);
    const ObjectHitBox& box = ObjectHitBoxes[first];
    // Moving over the first chord makes row 0 the current one before the pointer goes to the
    // label.
    MoveTo((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
    ASSERT_EQ(0, CurrentRow);
    const RECT& label = RowLabelRect[0];
    ASSERT_LT(label.left, label.right);
    const POINT at{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
    SendMessageW(ScoreViewWindow, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    Press(WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, at);
    ASSERT_EQ(std::vector<std::string>{"staff popup 0"}, gShellCalls);
    ASSERT_NE(nullptr, gStaffPopup);
    EXPECT_EQ(5, GetMenuItemCount(gStaffPopup)) << "three staves, a separator, Instruments...";
    wchar_t text[64];
    // Items are read by position here because the separator takes a place too: staves at 0 to 2,
    // the separator at 3, Instruments... at 4. The loop below goes by command id instead.
    GetMenuStringW(gStaffPopup, 2, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(L"Staff 3", text) << "an unnamed staff";
    GetMenuStringW(gStaffPopup, 4, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(L"Instruments...", text);
    EXPECT_EQ(4u, GetMenuItemID(gStaffPopup, 4)) << "Instruments... has the staff count";
    for (UINT id : {0u, 1u, 2u}) {
        const UINT state = GetMenuState(gStaffPopup, id, MF_BYCOMMAND);
        EXPECT_EQ(id >= 1, (state & MF_GRAYED) != 0) << "staff " << id + 1;
        EXPECT_EQ(id == 0, (state & MF_CHECKED) != 0) << "staff " << id + 1;
    }
    EXPECT_EQ(before_, CopyStreams());
}

// A heading waits for a click even with a note selected, then goes on the
// page where the click in empty space falls (its position fields are the
// click over twice the score unit, as the engraver draws it), with the Text
// dialog on it and as one undo step.
std::vector<int> gPlacedDialogs;
TEST_F(ScoreClicks, AHeadingGoesOnThePageAtTheClick) {
    // The present hooks are read first and only one is replaced, so the others stay in force.
    ScoreViewClickHooks hooks = GetScoreViewClickHooks();
    hooks.placeAttachment = PlaceArmedTemplateAtCursor;
    SetScoreViewClickHooks(hooks);
    CreateCommandHooks create;
    // The hook takes a plain function, so the lambda captures nothing and records the id in a
    // variable at file level.
    create.openDialog = [](int id) { gPlacedDialogs.push_back(id); };
    create.enterInsertMode = EnterInsertMode;
    SetCreateCommandHooks(create);
    gPlacedDialogs.clear();
    // The selected note could take an attached text at once, and the unchanged streams below show
    // that a heading doesn't use it.
    MakeCursorObject(oneHead_);
    InsertHeadingText(7);  // the composer
    ASSERT_EQ(1, EditState.InsertMode);
    EXPECT_EQ(before_, CopyStreams()) << "nothing placed at the selected note";
    const POINT at = EmptySpace(26);
    Click(at);
    SetCreateCommandHooks({});
    // Headings belong to the page, so the token is looked for in slot 0 and not on a staff.
    const int placed = NthBox(
        0, [](const uint8_t* t) { return t[0] == 55; }, 0);
    ASSERT_GE(placed, 0) << State();
    const double step = 2 * ScoreUnitScale(ScoreStaffSpace());
    const uint8_t* fields = TextPayload(BoxToken(placed), ScoreFormatVersion);
    // Each field is 16 bits, low byte first, x before y. A click at x 500 with a step of 2 would
    // give 250, and a difference of 1 is allowed for rounding.
    EXPECT_NEAR(at.x / step, fields[0] | fields[1] << 8, 1);
    EXPECT_NEAR(at.y / step, fields[2] | fields[3] << 8, 1);
    EXPECT_EQ(std::vector<int>{312}, gPlacedDialogs);
    EXPECT_EQ(0, EditState.InsertMode);
    EXPECT_EQ(placed, EditState.CurrentObject);
    ExpectTablesInStep("a heading on the page");
    ExpectUndoRedo();
}

// ---- Merging chords of one time ------------------------------------------------------

class ChordMerging : public ScoreViewTest {
protected:
    // The two chords go in as raw bytes right after the time signature. The code 6 chord and the
    // rest behind them show whether a merge reaches too far.
    void UseChords(const Bytes& first, const Bytes& second) {
        SamplePage p;
        p.Row(0);
        p.treble.Clef(1).Key(0).Time(4, 5);
        p.treble.bytes.insert(p.treble.bytes.end(), first.begin(), first.end());
        p.treble.bytes.insert(p.treble.bytes.end(), second.begin(), second.end());
        p.treble.Chord({.code = 6}).Rest(5).BarEnd();
        p.bass.Clef(7).Key(0).Time(4, 5).Chord({.code = 7}).BarEnd();
        UsePage(p);
    }
    static std::vector<int> Positions(int box) {
        const uint8_t* t = BoxToken(box);
        std::vector<int> p;
        // The low five bits of a notehead byte are its position; the mask drops what the upper
        // bits hold.
        for (int i = 0; i < ChordToken::HeadCount::Get(t); i++) p.push_back(*ChordNotehead(t, i) & 31);
        return p;
    }
};

// The heads of both chords are woven into one ascending list, {16, 20} and {12, 18} giving {12,
// 16, 18, 20}. The cursor starts on the second chord, which disappears, so it has to move to the
// first.
TEST_F(ChordMerging, TwoQuarterChordsOfOneVoiceAndTimeBecomeOne) {
    UseChords(Chord({16, 20}), Chord({12, 18}, 5, 0, true));
    const int first = NthBox(0, IsChord, 1);
    MakeCursorObject(NthBox(1, IsChord, 1));
    MergeSimultaneousChords();
    EXPECT_EQ(Chord({12, 16, 18, 20}), BoxBytes(first));
    EXPECT_EQ(first, EditState.CurrentObject) << "the cursor on the surviving chord";
    // The treble had three chords counting the code 6 one, so after the merge there is no box with
    // index 2.
    EXPECT_LT(NthBox(2, IsChord, 1), 0) << "one chord fewer";
    ExpectTablesInStep("merged");
}

// The chords hold 20 and 15 heads, 35 together. Positions 16 to 20 occur in both, so only 30
// differ, yet the chords stay apart: the sum of the heads counts against the limit.
TEST_F(ChordMerging, ChordsThatWouldHoldMoreThan31HeadsStayApart) {
    std::vector<int> twenty, fifteen;
    for (int i = 0; i < 20; i++) twenty.push_back(1 + i);
    for (int i = 0; i < 15; i++) fifteen.push_back(16 + i);
    UseChords(Chord(twenty), Chord(fifteen, 5, 0, true));
    MakeCursorObject(NthBox(1, IsChord, 1));
    MergeSimultaneousChords();
    EXPECT_EQ(before_, CopyStreams()) << "no head lost";
    EXPECT_EQ(twenty, Positions(NthBox(0, IsChord, 1)));
    EXPECT_EQ(fifteen, Positions(NthBox(1, IsChord, 1)));
}

// Both seconds are marked as sounding together with the first, so time alone would allow a merge;
// the voice in one case and the value in the other must prevent it.
TEST_F(ChordMerging, ChordsOfAnotherVoiceOrValueStayApart) {
    struct Case {
        const char* name;
        Bytes second;
    } cases[] = {
        {"another voice", Chord({12}, 5, 1, true)},
        {"another value", Chord({12}, 4, 0, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseChords(Chord({16}), c.second);
        MakeCursorObject(NthBox(1, IsChord, 1));
        MergeSimultaneousChords();
        EXPECT_EQ(before_, CopyStreams());
    }
}

}  // namespace scoreclicks_test
