// After an edit: the page realigned to its margins (the 8-unit threshold,
// page texts, the fitted zoom) and slurs and texts re-attached to the notes
// they are placed at, on small staves whose hit boxes and placements the
// tests lay down themselves.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "building/pagestreams.h"
#include "editing/editstate.h"
#include "editing/pagerealign.h"
#include "editing/reattach.h"
#include "editing/standins.h"
#include "pages/pagedata.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "testscores.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/viewcoords.h"

namespace {

// Each test writes token bytes into the global score streams, lays hit boxes, placements or page
// layout by hand, runs one editing function and compares the streams and tables with expected
// ones. The streams must be set before the boxes, because PlaceTokens walks the stream to find
// each token's offset. Everything under test is global state, so the PageLayoutTest fixture resets
// it around each test. RealignScorePageTest builds on that fixture with a page whose content
// stands a chosen distance off its margins, while FixTupletRange works on a plain byte buffer and
// needs no fixture.
const int kResolution = 300;  // 0.5 mm is 50.8 / 300 of a page unit

// The order is left, right, top, bottom, as in the hit boxes and the placement entries, and not
// the left, top, right, bottom of a RECT.
struct Placed {
    int x0, x1, y0, y1;
};

// Lays the boxes on the tokens of staff 1 in stream order, as the engraver
// would (hit boxes and placement entries of row 0 alike).
void PlaceTokens(const std::vector<Placed>& boxes) {
    const uint8_t* stream = ScoreStreams.block[1];
    int32_t at = 0;
    ObjectHitBoxCount = 0;
    for (const Placed& p : boxes) {
        // The box and the entry share one index, so row tests can check that both tables move
        // together. The fields after the rectangle are staff slot 1 and the token's offset.
        ObjectHitBoxes[ObjectHitBoxCount] = {
            int16_t(p.x0), int16_t(p.x1), int16_t(p.y0), int16_t(p.y1), 1, at, 0};
        MainScore.entries[ObjectHitBoxCount] = {p.x0, p.x1, p.y0, p.y1};
        ObjectHitBoxCount++;
        at = NextTokenOffset(stream, at, ScoreStreams.used[1]);
    }
    // The walk has to end exactly on the used byte count. A list with a box too few leaves `at`
    // short of it, and the later byte comparisons would rest on a wrong layout.
    ASSERT_EQ(ScoreStreams.used[1], at) << "one box a token";
    MainScore.entryCount = ObjectHitBoxCount;
    StaffRowExtents.count = 1;
    StaffRowExtents.rows[0] = {};
}

// Two pointers in braces select the iterator-range constructor, giving a copy of the used bytes
// only.
std::vector<uint8_t> Stream(int slot) {
    return {ScoreStreams.block[slot], ScoreStreams.block[slot] + ScoreStreams.used[slot]};
}

// A slur as the editor and score building store it (attribute flag set).
Tokens& EditorSlur(Tokens& t, int span, int voice) {
    // The span's low byte comes first; its higher bits share the next byte with the voice, which
    // starts at bit 6. Span 64 in voice 0 gives 0x40, 0x00, and span 32 in voice 2 gives 0x20,
    // 0x80.
    return t.Add({0x8E, uint8_t(span), uint8_t(span >> 8 | voice << 6), 0x40, 0x88});
}

// The debug sink is a plain function that can carry no state, so the texts are collected in a
// variable at file level. SetUp empties it for each test.
std::vector<std::wstring> gDebugTexts;
void KeepDebugText(const wchar_t* text) { gDebugTexts.push_back(text); }

class PageLayoutTest : public testing::Test {
protected:
    void SetUp() override {
        ScoreFormatVersion = kCurrentScoreFormatVersion;
        MainScore.resolution = kResolution;
        ScoreJustRead = 0;
        ResetEditState();
        HoverBox = -1;
        gDebugTexts.clear();
        SetReattachDebugSinkForTesting(KeepDebugText);
    }
    // The sink goes first, then the counts drop to zero, so that a later test doesn't find boxes,
    // rows or placements that belong to this test's streams.
    void TearDown() override {
        SetReattachDebugSinkForTesting(nullptr);
        ObjectHitBoxCount = 0;
        StaffRowExtents.count = 0;
        MainScore.entryCount = 0;
        MainScore.resolution = 0;
        ResetPageLayout(MainPageLayout);
        ResetEditState();
    }
    TestScore score_;
};

using ReattachRowObjectsTest = PageLayoutTest;

// The slur is stored before the first chord but drawn from 205 to 305. The nearest chords are the
// second at 200 and the third at 300, so it must move past one chord, take their voice 2 and
// shrink from span 64 to 32.
TEST_F(ReattachRowObjectsTest, ASlurMovesBeforeTheChordItIsDrawnOverAndSpansToItsEnd) {
    Tokens t;
    EditorSlur(t.RowStart(50, 60), 64, 0).Note(5, 2).Note(5, 2).Note(5, 2).BarEnd();
    score_.Set(1, t.bytes);
    score_.Finish();
    // Three chords of voice 2; the slur drawn from the second to the third.
    PlaceTokens({
        {0,   10,  40, 60},
        {205, 305, 40, 40},
        {100, 110, 50, 60},
        {200, 210, 50, 60},
        {300, 310, 50, 60},
        {350, 352, 40, 70}
    });
    EditState.CurrentObject = 2;  // the first chord
    EditState.SelectionCount = 2;
    EditState.SelectionList[0] = 1, EditState.SelectionList[1] = 4;
    ReattachRowObjects(1, 0, false);

    Tokens expected;
    EditorSlur(expected.RowStart(50, 60).Note(5, 2), 32, 2).Note(5, 2).Note(5, 2).BarEnd();
    EXPECT_EQ(expected.bytes, Stream(1)) << "in front of the second chord, voice 2, a quarter's span";
    // The row start takes 7 bytes, a chord 6 and the slur 5. With the slur now third, the offsets
    // run 0, 7, 7+6=13, 13+5=18, 24, 30. The x values show that each box travelled with its token.
    const int32_t offsets[] = {0, 7, 13, 18, 24, 30};
    const int x0s[] = {0, 100, 205, 200, 300, 350};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(offsets[i], ObjectHitBoxes[i].offset);
        EXPECT_EQ(x0s[i], ObjectHitBoxes[i].x0);
        EXPECT_EQ(x0s[i], MainScore.entries[i].left);
    }
    // The chord stood at index 2 behind the slur and is now at 1. The slur went from 1 to 2, while
    // index 4 lies behind the moved range and keeps its number.
    EXPECT_EQ(1, EditState.CurrentObject) << "the cursor follows its chord";
    EXPECT_EQ(2, EditState.SelectionList[0]) << "the selection follows the slur";
    EXPECT_EQ(4, EditState.SelectionList[1]);

    // Once in place it stays, and its span is the same.
    ReattachRowObjects(1, 0, false);
    EXPECT_EQ(expected.bytes, Stream(1));
}

// The slur begins at 305, nearest the last chord at 300, but no later chord of the voice is left
// to end it. Only the span changes, from 64 to 0; the token keeps its place.
TEST_F(ReattachRowObjectsTest, TheLastChordOfAVoiceNeverStartsASlur) {
    Tokens t;
    EditorSlur(t.RowStart(50, 60).Note(5).Note(5), 64, 0).Note(5).BarEnd();
    score_.Set(1, t.bytes);
    score_.Finish();
    PlaceTokens({
        {0,   10,  40, 60},
        {100, 110, 50, 60},
        {200, 210, 50, 60},
        {305, 400, 40, 40},
        {300, 310, 50, 60},
        {350, 352, 40, 70}
    });
    ReattachRowObjects(1, 0, false);
    Tokens expected;
    EditorSlur(expected.RowStart(50, 60).Note(5).Note(5), 0, 0).Note(5).BarEnd();
    EXPECT_EQ(expected.bytes, Stream(1)) << "no anchor: it stays, with no span";
}

// The lyric starts at 180, 20 units from the rest at 200 and 80 from the chord at 100. The flag
// alone decides which of them wins. When the chord does, the bytes stay as they were, the offset
// 0x05 included.
TEST_F(ReattachRowObjectsTest, ALyricNearestARestStaysWithTheChordUnlessRestsMayAnchor) {
    const struct {
        const char* name;
        bool rests;
    } cases[] = {
        {"rests may not anchor", false},
        {"rests may anchor",     true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tokens t;
        // The stream is built again in each pass because reattaching edits it in place.
        t.RowStart(50, 60).Note(5).NoteText(1, L"la", 0x05).Rest(5).Note(5).BarEnd();
        score_.Set(1, t.bytes);
        PlaceTokens({
            {0,   10,  40, 60},
            {100, 110, 50, 60},
            {180, 215, 80, 90},
            {200, 206, 50, 60},
            {300, 310, 50, 60},
            {350, 352, 40, 70}
        });
        ReattachRowObjects(1, 0, c.rests);
        Tokens expected;
        // 20 units left of the rest: -3 half millimetres, stored as the score
        // file holds it (-4), so that a snapshot gives the same bytes back.
        if (c.rests)
            expected.RowStart(50, 60).Note(5).Rest(5).NoteText(1, L"la", 0x84).Note(5).BarEnd();
        else
            expected = t;
        EXPECT_EQ(expected.bytes, Stream(1));
    }
}

// The hairpin starts at 1300, and the nearest chord to its left is the second at 300. That leaves
// 1000 units, or 1000 * 50.8 / 300 = 169 half millimetres, too much for seven bits and a sign.
TEST_F(ReattachRowObjectsTest, AHairpinGoesBeforeItsChordWithAnOffsetBeyond127) {
    Tokens t;
    t.RowStart(50, 60).Note(5).Note(5).Hairpin(18).BarEnd();
    score_.Set(1, t.bytes);
    score_.Finish();
    PlaceTokens({
        {0,    10,   40, 60},
        {100,  110,  50, 60},
        {300,  310,  50, 60},
        {1300, 1600, 70, 80},
        {1700, 1702, 40, 70}
    });
    ReattachRowObjects(1, 0, false);
    Tokens expected;
    // 1000 units: 169 half millimetres, stored as the score file holds it (170).
    expected.RowStart(50, 60).Note(5).Hairpin(18, 170).Note(5).BarEnd();
    EXPECT_EQ(expected.bytes, Stream(1));
}

TEST_F(ReattachRowObjectsTest, AnOverrunningRowIsToldOnceAndAMismatchedOneEmptiesTheList) {
    Tokens t;
    EditorSlur(t.RowStart(50, 60), 64, 0).Note(5, 2).Note(5, 2).Note(5, 2).BarEnd();
    score_.Set(1, t.bytes);
    score_.Finish();
    const std::vector<Placed> boxes = {
        {0,   10,  40, 60},
        {205, 305, 40, 40},
        {100, 110, 50, 60},
        {200, 210, 50, 60},
        {300, 310, 50, 60},
        {350, 352, 40, 70}
    };
    PlaceTokens(boxes);
    StaffRowExtents.count = 2;
    // There are six boxes, yet the next row claims to start at box 9, so row 0 seems to reach past
    // the end of the list. The range has to be cut to the boxes that exist.
    StaffRowExtents.rows[1].firstHitBox = ObjectHitBoxCount + 3;
    ReattachRowObjects(1, 0, false);
    ASSERT_EQ(1u, gDebugTexts.size());
    EXPECT_EQ(L"Found overloaded dstaveptr", gDebugTexts[0]);
    // Offset 13 lies behind the 7-byte row start and one 6-byte chord, which is where the slur
    // belongs once it has moved.
    EXPECT_EQ(0x8E, ScoreStreams.block[1][13]) << "the shorter range is still worked";

    PlaceTokens(boxes);
    // The used count is the first offset at which no token can start, so this box no longer
    // matches the stream. The whole list is then dropped, and the flag set below must be cleared
    // with it.
    ObjectHitBoxes[4].offset = ScoreStreams.used[1];  // past the stream
    ScoreJustRead = 1;
    ReattachRowObjects(1, 0, false);
    EXPECT_EQ(0, ObjectHitBoxCount);
    EXPECT_EQ(0, ScoreJustRead);
}

// The tuplet starts in voice 0. If no note of its voice follows before the bar line, it takes the
// voice of the first note that does; a bar line ends the search, so voice 2 behind one has no
// effect.
TEST(FixTupletRange, ATupletFollowedOnlyByOtherVoicesTakesTheFirstOnesVoice) {
    const struct {
        const char* name;
        int followingVoice;
        bool barFirst;
        int voice;
    } cases[] = {
        {"its own voice follows",  0, false, 0},
        {"only voice 2 follows",   2, false, 2},
        {"a bar line comes first", 2, true,  0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tokens t;
        t.Tuplet(48, 3, 8, 0);
        // Sets the top bit in the token's first byte, as in the slur bytes of EditorSlur.
        t.bytes[0] = 0x86;
        if (c.barFirst) t.BarEnd();
        t.Note(4, c.followingVoice).Note(4, c.followingVoice);
        int32_t last = int32_t(t.bytes.size());
        FixTupletRange(0, t.bytes.data(), &last);
        EXPECT_EQ(c.voice, AttributeToken::Voice::Get(t.bytes.data()));
        EXPECT_EQ(int32_t(t.bytes.size()), last);
    }
}

// The margins are tenths of a millimetre: 14.5 / 25.4 * 300 = 171 and 18.5 / 25.4 * 300 = 219.
class RealignScorePageTest : public PageLayoutTest {
protected:
    // Margins 145 and 185 tenths are 171 and 219 page units at 300 dots per inch.
    static constexpr int kLeft = 171, kTop = 219, kLabel = 23;
    // Realigning changes the offsets, the staves and the entries, so all of them are laid again on
    // each call and a test can loop over cases. The stave's left edge stands kLabel units inside
    // the content's edge, which makes xOff the distance from the margin.
    void Build(int xOff) {
        Tokens page, staff;
        page.PageText(5, L"T", 0, 0).PageText(5, L"U", 1000, 0).PageStart().End();
        staff.RowStart(50, 60).Note(5).PageStart().End();
        score_.Set(0, page.bytes);
        score_.Set(1, staff.bytes);
        score_.Finish();
        MainScore.resolution = kResolution;
        ScorePageMargins[0] = 145, ScorePageMargins[1] = 185, ScorePageMargins[2] = 145,
        ScorePageMargins[3] = 130;
        MainPageLayout.dx = MainPageLayout.dy = 0;
        MainPageLayout.staveCount = 1;
        MainPageLayout.staves[0] = {};
        MainPageLayout.staves[0].left = int16_t(kLeft + xOff + kLabel);
        MainPageLayout.staves[0].right = 2000;
        MainPageLayout.staves[0].top = kTop + 150 + 3;
        MainPageLayout.staves[0].bottom = kTop + 250;
        MainScore.entryCount = 1;
        MainScore.entries[0] = {kLeft + xOff + 40, kLeft + xOff + 60, kTop + 200, kTop + 220};
        ObjectHitBoxCount = 0;
    }
};

// At 8 right the stave starts at 171 + 8 + 23 = 202 and moves to 194; at 20 left it goes from 174
// to the same 194. At 7 either way it stays where it was.
TEST_F(RealignScorePageTest, ContentMovesBackToTheMarginsFrom8Units) {
    const struct {
        const char* name;
        int off, moved;
    } cases[] = {
        {"7 right", 7,   0  },
        {"8 right", 8,   8  },
        {"7 left",  -7,  0  },
        {"20 left", -20, -20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.off);
        RealignScorePage();
        EXPECT_EQ(c.moved, MainPageLayout.dx);
        EXPECT_EQ(0, MainPageLayout.dy) << "3 units below the top margin stay";
        EXPECT_EQ(kLeft + c.off + kLabel - c.moved, MainPageLayout.staves[0].left);
        EXPECT_EQ(kLeft + c.off + 40 - c.moved, MainScore.entries[0].left);
    }
}

// Text positions count 127 to the inch against 300 page units, so a shift of 20 units is 8.5 of
// them and 1000 becomes about 991.5. The title at 0 would become negative and is held at 0.
TEST_F(RealignScorePageTest, PageTextsWithoutBoxesShiftButNeverBelowZero) {
    Build(20);
    RealignScorePage();
    ASSERT_EQ(20, MainPageLayout.dx);
    const uint8_t* stream = ScoreStreams.block[0];
    int32_t second = NextTokenOffset(stream, 0, ScoreStreams.used[0]);
    EXPECT_EQ(0, TextPageX(stream, ScoreFormatVersion)) << "a title at x 0 stays";
    EXPECT_NEAR(1000 - 20 * 127.0 / kResolution, TextPageX(stream + second, ScoreFormatVersion), 1);
}

// An offset of 30 is well over the threshold, so the content would move if either missing part did
// not stop it.
TEST_F(RealignScorePageTest, APageWithoutPlacementsOrStavesIsNotTouched) {
    for (int which = 0; which < 2; which++) {
        SCOPED_TRACE(which == 0 ? "no placements" : "no staves");
        Build(30);
        if (which == 0)
            MainScore.entryCount = 0;
        else
            MainPageLayout.staveCount = 0;
        int width = ScorePageWidth254;
        RealignScorePage();
        EXPECT_EQ(0, MainPageLayout.dx);
        EXPECT_EQ(kLeft + 30 + 40, MainScore.entries[0].left);
        EXPECT_EQ(width, ScorePageWidth254);
    }
}

// The two windows are far too small and far too large for the page, so the fitted zoom lands on
// its bounds, 0.1 and 8.0. The fixture doesn't reset the window, zoom and strip globals, so the
// test keeps and restores them itself.
TEST_F(RealignScorePageTest, ZoomToFitStaysWithinItsLimits) {
    const struct {
        const char* name;
        int width, height;
        double zoom;
    } cases[] = {
        {"a tiny window", 120,   40,    0.1},
        {"a huge window", 16000, 16000, 8.0},
    };
    HWND kept = OutputChildWindow;
    ViewZoomRecord keptZoom = ViewZoomState;
    int keptStrip = ImageStripSize;
    ImageStripSize = kImageStripOff;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, c.width, c.height, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(nullptr, window);
        RECT client{};
        GetClientRect(window, &client);
        // The expected zoom rests on the real client size, so the test first makes sure that
        // Windows did not limit the requested width.
        ASSERT_EQ(c.width, client.right) << "the window takes its size";
        OutputChildWindow = window;
        ViewZoomState.scoreFit = true;
        Build(30);
        RealignScorePage();
        EXPECT_DOUBLE_EQ(c.zoom, ViewZoomState.scoreZoom);
        DestroyWindow(window);
    }
    OutputChildWindow = kept;
    ViewZoomState = keptZoom;
    ImageStripSize = keptStrip;
}

}  // namespace
