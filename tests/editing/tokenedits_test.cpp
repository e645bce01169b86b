// Insertion, replacement and deletion of tokens, note order, stacked flags
// and beam-group stems on sample pages shown in the real score window: after
// every edit the hit boxes, rows' first boxes, placement entries and page
// starts must be what a fresh layout of the edited streams gives, and undo
// and redo must give the streams before and after the edit byte for byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../app/apptesting.h"
#include "../shared/scorewindowtesting.h"
#include "../testscores.h"
#include "app/documentwindows.h"
#include "app/editorconnect.h"
#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/windowclasses.h"
#include "editing/clipboard.h"
#include "editing/deletion.h"
#include "editing/editorhooks.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/keycommands.h"
#include "editing/keypadtools.h"
#include "editing/notecommands.h"
#include "editing/scoreviewclick.h"
#include "editing/noteorder.h"
#include "editing/pagerealign.h"
#include "editing/standins.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/scoreunits.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/keypad.h"
#include "views/panepainting.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"

namespace tokenedits_test {

using namespace apptesting;
using namespace scorewindowtesting;
using Fields = Tokens::ChordFields;

// Fixture for the editing tests. Every test starts from the full sample page, laid out and tidied,
// with before_ holding the streams that undo must give back. A test that patches a stream by hand
// has to copy before_ again, or the later comparisons are made with bytes that no longer describe
// its starting page.
class TokenEditing : public ScoreWindowTest {
protected:
    void SetUp() override {
        ScoreWindowTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the rest would run on a score window that was not set up.
        if (HasFatalFailure()) return;
        ConnectEditing();
        BuildFullPage(score_);
        Show();
    }
    // Turns the streams now in memory into the starting state of a test. The order matters: the
    // layout comes first, tidying can then reorder tokens, and the cursor, undo ring and before_
    // are set last so that they refer to the final page.
    void Show(bool tidy = true) {
        MainScore.entryCount = 0;  // the page is laid out afresh, then placed as read
        ShowScore();
        PlaceAsRead();
        Relayout();
        // As after reading: the page's notes put in order before it is shown.
        if (tidy) {
            // Tidying works on notes that already have placements, so it follows a layout. It can
            // change the order of tokens, which makes the hit boxes out of date, hence the second
            // layout.
            TidyPageNotes(true);
            Relayout();
        }
        ResetEditState();
        HoverBox = -1;
        // Emptied after tidying, so that the first undo of a test reverts the test's own edit and
        // not something done while the page was prepared.
        ClearUndoRing();
        // Taken last: a copy made before tidying could differ from the page the test edits, and
        // undo would then seem to give back the wrong bytes.
        before_ = CopyStreams();
    }
    // Writes the sample page into the streams and then starts from it. Box numbers found earlier
    // hold afterwards only if the same page is written again.
    void UsePage(const SamplePage& p, bool tidy = true) {
        WriteSamplePage(p);
        Show(tidy);
    }
    // The sample page twice: the edits must leave the second page's tokens.
    void UseTwoPages() {
        // Each staff's stream loses its closing end byte, is doubled and gets one end byte back,
        // so n bytes become 2(n - 1) + 1. An end byte left in the middle would end the stream
        // before the second page. The source is before_, not the live stream, so hand-made changes
        // must be copied there first.
        for (int s = 0; s < MainScore.staveCount; s++) {
            std::vector<uint8_t> page(before_[size_t(s)].begin(), before_[size_t(s)].end() - 1);
            std::vector<uint8_t> two = page;
            two.insert(two.end(), page.begin(), page.end());
            two.push_back(kEndOfStreamByte);
            score_.Set(s, two, StaveAttributes.lineCount[s], false, StaveAttributes.name[s]);
        }
        // The doubled streams have a second page whose offsets the old page starts don't know.
        // They are rebuilt before Show lays out page 1.
        RebuildPageStarts();
        ScorePages.currentPage = 1;
        Show();
    }
    // The template of the token given becomes current.
    static void UseTemplate(std::initializer_list<uint8_t> bytes) {
        // The token's kind chooses the slot in the template table. Only the bytes given are
        // overwritten, and CurrentTemplate points into that slot, so a second call with the same
        // kind changes the template already in use.
        int kind = TokenKindOf(bytes.begin());
        std::copy(bytes.begin(), bytes.end(), InsertionTemplates[kind]);
        CurrentTemplateKind = kind;
        EditState.CurrentTemplate = InsertionTemplates[kind];
    }
    // The pointer over the score view at view x `vx` of row `row`, over no object;
    // the bar-level path takes page x `pageX`.
    static void PointAt(int row, int vx, int pageX) {
        PointerInViewUnits(0, 0);
        const double z = ViewZoomState.scoreZoom, scale = ScoreWindowMetrics.imageScaleX;
        HoverBox = -1;
        CurrentRow = row;
        // Works back from view units to pixels: add the origin, multiply by the zoom, and add 0.5
        // so that the cast rounds a positive value to the nearest pixel. With origin 0 and zoom
        // 1.5, view x 41 gives 61.5 and is stored as 62.
        HoverRect = {int32_t((vx + ViewOrigin.x) * z + 0.5), -1, 0, -1};
        // Aims at the middle of the page unit, pageX + 0.5, rather than at its edge, which leaves
        // room for the rounding to a whole pixel when the position is turned back into page units.
        StripHighlight = {int32_t(((pageX + 0.5) * scale / 100 + ViewOrigin.x) * z + 0.5), -1, 0, -1};
    }
};

// ---- Insertion ---------------------------------------------------------------

TEST_F(TokenEditing, LeftOfEveryObjectGoesBeforeTheRowsFirstNote) {
    // With the pointer left of the whole row, the nearest object to its left does not exist, so
    // the insertion point must fall back to the row's first note and be marked as before it. The
    // second row opens with a slur token, which shows that the search passes over attributes to
    // reach a note.
    SamplePage p;
    p.systems = 2;
    for (int system = 0; system < 2; system++) {
        p.Row(system);
        if (system == 0) p.treble.Clef(1).Key(0).Time(4, 5), p.bass.Clef(7).Key(0).Time(4, 5);
        p.treble.Slur(128).Chord({.heads = {{2}}}).Chord({}).Chord({}).Chord({}).BarEnd();
        p.bass.Chord({.code = 7}).BarEnd();
        // Only the first row ends with a system end. The clef, key and time are also written in
        // the first row alone, so the slur is the first token of the second row.
        if (system == 0) p.treble.SystemEnd(), p.bass.SystemEnd();
    }
    p.systems = 1;
    UsePage(p);
    int chord = NthBox(4, IsChord, 1);  // the first chord of the second row
    ASSERT_GE(chord, 0);
    PointAt(ObjectHitBoxes[chord].row, 0, 0);
    UseTemplate({0x55, 0});  // a quarter rest
    ASSERT_TRUE(SetInsertionPoint(false));
    EXPECT_EQ(chord, EditState.CurrentObject) << "not the row start or the slur";
    EXPECT_EQ(1, InsertBefore);
    // Read before the edit: the rest must start at exactly the byte where the chord started, with
    // the chord pushed on behind it.
    const int32_t at = ObjectHitBoxes[chord].offset;
    // The page as the page list shows it: read and still marked new.
    const int32_t listed = PageList.count;
    PageList.count = 1;
    PageList.records[0] = PageRecord{};
    PageList.records[0].state = kPageStateMerged;
    PageList.records[0].flags = kPageNewMark;
    PageList.records[0].pageId = ScorePagePlaces[1].pageId;
    InsertTemplateAtCursor(false, true, true, false, false);
    EXPECT_EQ(0, PageList.records[0].flags & kPageNewMark) << "the edited page is no longer new";
    PageList.count = listed;
    // The box number is the same but the object is not: the rest's box was put in at the chord's
    // place, and the chord moved to chord + 1.
    EXPECT_EQ(chord, EditState.CurrentObject) << "the cursor on the new rest";
    EXPECT_EQ(0x55, ScoreStreams.block[1][at]);
    // The insertion uses up the flag, so a following insertion goes after the cursor object unless
    // it is set again.
    EXPECT_EQ(0, InsertBefore);
    ExpectTablesInStep("rest before the first note");
    ExpectUndoRedo();
}

// A note's lyric and the note stacked on it belong to the same moment. A rest put straight after
// the note's own bytes would separate the note from them, so the insertion point has to move on to
// the last token of the group.
TEST_F(TokenEditing, AfterANoteGoesPastItsLyricAndItsStackedNote) {
    SamplePage p;
    p.systems = 1;
    p.Row(0);
    p.treble.Clef(1).Key(0).Time(4, 5);
    p.treble.Chord({.heads = {{0}}})
        .NoteText(1, L"la")
        .Chord({.voice = 1, .heads = {{6}}, .together = true, .stemDown = true});
    p.treble.Chord({.heads = {{2}}}).Chord({}).Chord({}).BarEnd();
    p.bass.Clef(7).Key(0).Time(4, 5).Chord({.code = 7}).BarEnd();
    UsePage(p);
    int first = NthBox(0, IsChord, 1), stacked = NthBox(1, IsChord, 1), next = NthBox(2, IsChord, 1);
    ASSERT_TRUE(TokenKindOf(BoxToken(first + 1)) == kTextToken) << "the lyric follows its note";
    // Just right of the first note's left edge: the nearest object left of the pointer.
    int vx = ObjectHitBoxes[first].x0 + 2;
    // Guards the set-up: if the pointer lay beyond the next chord, that chord would be the nearest
    // object on the left and the test would check something else.
    ASSERT_LE(vx, ObjectHitBoxes[next].x0) << ObjectHitBoxes[first].x0 << " " << ObjectHitBoxes[stacked].x0;
    PointAt(ObjectHitBoxes[first].row, vx, 0);
    UseTemplate({0x55, 0});
    ASSERT_TRUE(SetInsertionPoint(false));
    EXPECT_EQ(stacked, EditState.CurrentObject);
    EXPECT_EQ(0, InsertBefore);
    // The expected offset is the stacked note's start plus its length, worked out while the boxes
    // still describe the streams before the edit.
    const int32_t after = ObjectHitBoxes[stacked].offset + ScoreTokenLength(BoxToken(stacked));
    InsertTemplateAtCursor(false, true, true, false, false);
    EXPECT_EQ(0x55, ScoreStreams.block[1][after]) << "after the note, its lyric and the stacked note";
    ExpectTablesInStep("rest after a stack");
    ExpectUndoRedo();
}

// Replacing a token by one of another length must shift what follows it in the same stream and
// nothing else. Here 5 - 2 = 3 bytes are added to staff 2 of page 1, while page 2 is not shown but
// still has to be found at the right place.
TEST_F(TokenEditing, ReplacingATwoByteTokenByFiveMovesLaterBoxesAndPageStartsByThree) {
    UseTwoPages();
    int rest = NthBox(2, IsRest, 2);
    ASSERT_GE(rest, 0);
    std::vector<BoxLink> links = Links();
    int32_t starts[kScoreSlotCount];
    // Copied before the edit, since the insertion changes this row of the table in place.
    std::copy(ScorePages.pageStarts[2], ScorePages.pageStarts[2] + kScoreSlotCount, starts);
    MakeCursorObject(rest);
    // Setting the cursor also measures its token. The 2 bytes of the rest are the length the
    // replacement takes out.
    ASSERT_EQ(2, EditState.TemplateLength);
    InsertionBox = MainScore.entries[rest];
    UseTemplate({0x66, 0, 0, 1, 0});  // an ornament attribute, 5 bytes
    InsertTemplateAtCursor(true, false, true, false, false);
    for (int i = 0; i < ObjectHitBoxCount; i++) {
        // Later boxes of staff 2 move by 3. The replaced box itself keeps its offset, because the
        // new token starts where the old one did, and the other staves have streams of their own.
        int moved = links[size_t(i)].staff == 2 && i > rest ? 3 : 0;
        ASSERT_EQ(links[size_t(i)].offset + moved, ObjectHitBoxes[i].offset) << "box " << i;
    }
    // A start left 3 bytes too low on staff 2 would make the next page begin inside the last
    // tokens of this one.
    for (int s = 0; s < MainScore.staveCount; s++)
        EXPECT_EQ(starts[s] + (s == 2 ? 3 : 0), ScorePages.pageStarts[2][s]) << "staff " << s;
    ExpectTablesInStep("rest replaced by an ornament");
    ExpectUndoRedo();
}

// The key signatures, bar lines or rests in bar 2 of the first row, by staff.
int TokensInSecondBar(int staff, ScoreTokenKind kind) {
    const uint8_t* s = ScoreStreams.block[staff];
    int bar = 0, count = 0;
    for (int32_t at = 0; at < ScoreStreams.used[staff] && s[at] != kSystemEndByte;
         at = NextTokenOffset(s, at, ScoreStreams.used[staff])) {
        if (IsBarLineToken(s + at)) bar++;
        if (bar == 1 && TokenKindOf(s + at) == kind) count++;
    }
    return count;
}

// A key or a long rest concerns the whole bar, not just the staff clicked. The table gives the
// tokens added per staff: a key reaches the bass only with Ctrl held and not when the bass is
// tablature, while a rest of two bars reaches it without Ctrl and a rest of one bar stays on the
// treble.
TEST_F(TokenEditing, BarLevelTokensReachEveryStaffOfTheBar) {
    const struct {
        const char* name;
        std::initializer_list<uint8_t> bytes;
        ScoreTokenKind kind;
        bool ctrl, tablatureBass;
        int trebleAdded, bassAdded;
    } cases[] = {
        {"key with Ctrl",            {0x1A},    kKeyToken,  true,  false, 1, 1},
        {"key without Ctrl",         {0x1A},    kKeyToken,  false, false, 1, 0},
        {"key with Ctrl, tablature", {0x1A},    kKeyToken,  true,  true,  1, 0},
        {"rest of one bar",          {0x1D, 0}, kRestToken, false, false, 1, 0},
        {"rest of two bars",         {0x2D, 0}, kRestToken, false, false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildFullPage(score_);
        // Set before Show, so that the page is laid out with the bass already marked as tablature.
        StaveAttributes.tablature[2] = c.tablatureBass;
        Show();
        gCtrl = c.ctrl;
        const int chord = NthBox(7, IsChord, 1);  // the second of bar 2
        // Counted before the edit and compared as a difference, so keys or rests the sample page
        // already has in this bar do not matter.
        const int treble = TokensInSecondBar(1, c.kind), bass = TokensInSecondBar(2, c.kind);
        // One unit right of the chord's left edge in both coordinate systems: the view x picks the
        // object, the page x picks the bar.
        PointAt(ObjectHitBoxes[chord].row, ObjectHitBoxes[chord].x0 + 1, MainScore.entries[chord].left + 1);
        UseTemplate(c.bytes);
        ASSERT_TRUE(SetInsertionPoint(false));
        InsertTemplateAtCursor(false, false, true, false, false);
        EXPECT_EQ(treble + c.trebleAdded, TokensInSecondBar(1, c.kind));
        EXPECT_EQ(bass + c.bassAdded, TokensInSecondBar(2, c.kind));
        // Fatal, because a cursor of -1 would make the next line read a token for a box that does
        // not exist.
        ASSERT_GE(EditState.CurrentObject, 0);
        EXPECT_EQ(c.bytes.begin()[0], *BoxToken(EditState.CurrentObject)) << "the cursor on the new token";
        ExpectTablesInStep(c.name);
        ExpectUndoRedo();
        // Ctrl and the tablature mark are globals shared with the other cases and tests, so they
        // are put back as soon as the case is done.
        gCtrl = false;
        StaveAttributes.tablature[2] = 0;
        ClearUndoRing();
    }
}

// The new clef is put after the second chord of the first row. Later clefs of the same page must
// follow it, except the marked one, and the second page must stay as it was although its tokens
// are in the same stream.
TEST_F(TokenEditing, APercussionClefReplacesTheLaterClefsOfItsPageOnly) {
    // The sixth row's clef is marked (byte 1 bit 3): it stays.
    auto isClef = [](const uint8_t* t) { return TokenKindOf(t) == kClefToken; };
    ScoreStreams.block[1][ObjectHitBoxes[NthBox(5, isClef, 1)].offset + 1] |= 8;
    // UseTwoPages builds both pages from before_, so the mark must be copied there first. Without
    // this line the doubling would lose it.
    before_ = CopyStreams();
    UseTwoPages();
    // Looked up again because the new layout has rebuilt the boxes since the mark was set.
    const int marked = NthBox(5, isClef, 1);
    const int chord = NthBox(1, IsChord, 1);
    MakeCursorObject(chord);
    InsertionBox = MainScore.entries[chord];
    UseTemplate({0x51, 0});
    InsertTemplateAtCursor(false, false, true, false, false);
    const uint8_t* s = ScoreStreams.block[1];
    const int32_t secondPage = ScorePages.pageStarts[2][1];
    int percussion = 0, kept = 0;
    // Steps from token to token rather than byte by byte, since a byte inside a longer token can
    // have the same value as the start of a clef.
    for (int32_t at = 0; at < ScoreStreams.used[1]; at = NextTokenOffset(s, at, ScoreStreams.used[1])) {
        if (TokenKindOf(s + at) != kClefToken) continue;
        bool isPercussion = ClefToken::Type::Get(s + at) == kClefPercussion;
        if (at < secondPage) {
            if (isPercussion) percussion++;
            if (at > ObjectHitBoxes[marked].offset && !isPercussion && !(s[at + 1] & 8))
                ADD_FAILURE() << "clef at " << at;
            // Adds 1 only when the marked clef is still a treble clef, so a marked clef that was
            // changed leaves kept at 0.
            if (s[at + 1] & 8) kept += ClefToken::Type::Get(s + at) == kClefTreble;
        } else {
            EXPECT_FALSE(isPercussion) << "the next page keeps its clefs, at " << at;
        }
    }
    // The page has one treble clef per row. The first row's clef lies before the insertion and the
    // sixth is marked, which leaves kFullPageSystems - 2 changed clefs, plus the one inserted.
    EXPECT_EQ(1 + kFullPageSystems - 2, percussion) << "the new clef and every later clef but the marked one";
    EXPECT_EQ(1, kept);
    ExpectTablesInStep("percussion clef");
    ExpectUndoRedo();
}

// A refused insertion has to stop before anything is altered: streams, hit boxes, placement
// entries and the undo ring are each compared with their state just before the command, and the
// user is told exactly once.
TEST_F(TokenEditing, AnInsertionThatCannotBeStoredIsRefusedAndChangesNothing) {
    const struct {
        const char* name;
        bool fullTables, noMemory;
        UINT text;
    } cases[] = {
        {"4096 objects on the page", true,  false, IDS_PAGE_OBJECTS_FULL   },
        {"the stream cannot grow",   false, true,  IDS_NO_MEMORY_FOR_OBJECT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildFullPage(score_);
        Show();
        const int chord = NthBox(3, IsChord, 1);
        if (c.fullTables) {
            for (int i = ObjectHitBoxCount; i < kMaxObjectHitBoxes; i++) {
                // The tables are filled up with copies of the first eight boxes and their
                // placements, so the entries beyond the real ones still name an existing staff and
                // offset while no slot is left for a new object.
                ObjectHitBoxes[i] = ObjectHitBoxes[i % 8];
                MainScore.entries[i] = MainScore.entries[i % 8];
            }
            ObjectHitBoxCount = kMaxObjectHitBoxes;
            MainScore.entryCount = kMaxScoreIndexEntries;
        }
        SetStreamGrowthFailureForTesting(c.noMemory);
        MakeCursorObject(chord);
        InsertionBox = MainScore.entries[chord];
        // Taken after the tables are filled and the cursor is set, so the comparison covers the
        // filler entries too.
        const std::vector<BoxLink> links = Links();
        const int entries = MainScore.entryCount;
        const int snapshots = UndoRing.count;
        UseTemplate({0x55, 0});
        size_t told = gBoxes.size();
        InsertTemplateAtCursor(false, true, true, false, false);
        // Fatal, since the text of the last message can only be read when there is one. An
        // increase of exactly one also rules out a second message for the same refusal.
        ASSERT_EQ(told + 1, gBoxes.size());
        EXPECT_EQ(ResourceString(c.text), gBoxes.back());
        ExpectStreams(before_, "refused");
        EXPECT_TRUE(links == Links()) << "the hit boxes as they were";
        EXPECT_EQ(entries, MainScore.entryCount);
        EXPECT_EQ(snapshots, UndoRing.count) << "no snapshot of a refused edit";
        // The switch is global. Left on, it would make later edits that need a longer stream fail
        // as well.
        SetStreamGrowthFailureForTesting(false);
    }
}

// The text of a text token, as stored from format version 3 on.
std::wstring TextOf(const uint8_t* t) {
    const int sub = TextToken::SubCode::Get(t);
    // The characters start after the header and a further 2 bytes for plain texts or 4 for the
    // other subtypes, so the offset depends on the subtype as well as on the version.
    const int from = TextHeaderBytes(kCurrentScoreFormatVersion) + (IsPlainTextSubtype(sub) ? 2 : 4);
    std::wstring text;
    // Characters are stored as two bytes, low byte first: 0x61 0x01 gives 0x0161. The test on i +
    // 1 keeps the loop from reading past the token when a single byte is left over.
    for (int i = from; i + 1 < ScoreTokenLength(t); i += 2) text += wchar_t(t[i] | t[i + 1] << 8);
    return text;
}

// The staff holding a text token of that subtype and text; -1 when none.
int StaffWithText(int subtype, const wchar_t* text) {
    for (int s = 0; s < MainScore.staveCount; s++) {
        const uint8_t* b = ScoreStreams.block[s];
        for (int32_t at = 0; at < ScoreStreams.used[s]; at = NextTokenOffset(b, at, ScoreStreams.used[s]))
            if (TokenKindOf(b + at) == kTextToken && TextToken::SubCode::Get(b + at) == subtype &&
                TextOf(b + at) == text)
                return s;
    }
    return -1;
}

// Editing a text can change its subtype, and with it the stream it belongs in: notes' texts are on
// the staff, here 1, and titles in stream 0. The expected staff shows whether the text was moved
// or rewritten in place.
TEST_F(TokenEditing, TextsAreRewrittenOrMovedBetweenNotesAndThePage) {
    auto isText = [](int sub) {
        // The subtype is captured by value, because the inner function is used after isText has
        // returned.
        return [sub](const uint8_t* t) {
            return TokenKindOf(t) == kTextToken && TextToken::SubCode::Get(t) == sub;
        };
    };
    const struct {
        const char* name;
        int fromSubtype, nth, toSubtype;
        const wchar_t* text;
        int staff;  // where the text ends up
        // A lyric made from a page text takes its offset from the title's
        // placement; the re-attachment after the redo's load measures it again
        // from the placements the working data kept, one unit apart.
        bool redoExact;
    } cases[] = {
        {"lyric rewritten",     1,  2, 1, L"longer",  1, true },
        {"expression to title", 21, 1, 5, L"Allegro", 0, true },
        {"title to lyric",      5,  0, 1, L"Twelve",  1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildFullPage(score_);
        Show();
        // No staff is given, since the title's box and the lyrics' boxes belong to different
        // streams.
        const int box = NthBox(c.nth, isText(c.fromSubtype));
        ASSERT_GE(box, 0);
        MakeCursorObject(box);
        EditState.CurrentObjectRow = CurrentRow = ObjectHitBoxes[box].row;
        ASSERT_TRUE(InsertTextObject(c.text, c.toSubtype, true));
        EXPECT_EQ(c.staff, StaffWithText(c.toSubtype, c.text));
        ExpectTablesInStep(c.name);
        ExpectUndoRedo(c.redoExact);
    }
}

// ---- Deletion ----------------------------------------------------------------

TEST_F(TokenEditing, ARowsFirstClefStaysItsFirstKeyBecomesNoKeyASecondClefGoes) {
    SamplePage p;
    p.systems = 1;
    p.Row(0);
    p.treble.Clef(1).Key(2).Time(4, 5).Chord({}).Chord({}).Clef(7).Chord({}).Chord({}).BarEnd();
    p.bass.Clef(7).Key(2).Time(4, 5).Chord({.code = 7}).BarEnd();
    UsePage(p);
    auto isClef = [](const uint8_t* t) { return TokenKindOf(t) == kClefToken; };
    auto isKey = [](const uint8_t* t) { return TokenKindOf(t) == kKeyToken; };
    const struct {
        const char* name;
        int box;
        int removed;    // bytes the stream loses
        int byteAfter;  // the byte at the token's offset afterwards; -1: not checked
    } cases[] = {
        {"first clef",  NthBox(0, isClef, 1), 0, 0x09},
        {"first key",   NthBox(0, isKey,  1), 0, 0x82},
        {"second clef", NthBox(1, isClef, 1), 2, -1  },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes the same page again, so the box numbers found for the table above still
        // name the same tokens.
        UsePage(p);
        ASSERT_GE(c.box, 0);
        const int32_t at = ObjectHitBoxes[c.box].offset, used = ScoreStreams.used[1];
        MakeCursorObject(c.box);
        DeleteCurrentObject(true, false, true);
        EXPECT_EQ(used - c.removed, ScoreStreams.used[1]);
        if (c.byteAfter >= 0) {
            EXPECT_EQ(c.byteAfter, ScoreStreams.block[1][at]);
        }
        ExpectTablesInStep(c.name);
        // Deleting the first clef changes no byte, so there is no edit to undo. Undo and redo are
        // checked only where the streams differ.
        if (CopyStreams() != before_) ExpectUndoRedo();
    }
}

// A time signature applies to all staves of the bar, so deleting the treble's also deletes the
// bass's. The bass token is found through its hit box: with the box removed, its 2 bytes must
// remain in the stream.
TEST_F(TokenEditing, ATimeSignatureLeavesEveryStaffOfItsBarThatHasItsBox) {
    auto isTime = [](const uint8_t* t) { return TokenKindOf(t) == kTimeToken; };
    for (bool bassBoxed : {true, false}) {
        SCOPED_TRACE(bassBoxed ? "both boxed" : "the bass's without a box");
        BuildFullPage(score_);
        Show();
        if (!bassBoxed) {
            int bass = NthBox(0, isTime, 2);
            // Removes only the box and its placement; the token's bytes remain in the bass stream.
            CloseObjectSlot(bass, RowOfHitBox(bass));
        }
        const int32_t trebleUsed = ScoreStreams.used[1], bassUsed = ScoreStreams.used[2];
        MakeCursorObject(NthBox(0, isTime, 1));
        DeleteCurrentObject(true, false, true);
        EXPECT_EQ(trebleUsed - 2, ScoreStreams.used[1]);
        EXPECT_EQ(bassUsed - (bassBoxed ? 2 : 0), ScoreStreams.used[2]);
        // Left out when the bass box was removed: a fresh layout would give the remaining token a
        // box again, so the tables would differ on purpose.
        if (bassBoxed) ExpectTablesInStep("time signature");
        ExpectUndoRedo();
    }
}

// The attribute before a note refers to that note. When the note goes, the attribute is
// overwritten rather than cut out, so it can no longer act on the chord that would now follow it.
TEST_F(TokenEditing, DeletingANoteNullsTheBeamAttributeOfItsVoiceBeforeIt) {
    SamplePage p;
    p.systems = 1;
    p.Row(0);
    p.treble.Clef(1).Key(0).Time(4, 5).Chord({}).Add({0x96, 0, 0, 0, 0}).Chord({.heads = {{2}}});
    p.treble.Chord({}).Chord({}).BarEnd();
    p.bass.Clef(7).Key(0).Time(4, 5).Chord({.code = 7}).BarEnd();
    UsePage(p);
    const int chord = NthBox(1, IsChord, 1);
    // The attribute is 5 bytes long and stands directly before the chord, so it begins 5 bytes
    // below the chord's offset. The check on the next line confirms this.
    const int32_t attribute = ObjectHitBoxes[chord].offset - 5;
    ASSERT_EQ(0x96, ScoreStreams.block[1][attribute]);
    const int32_t used = ScoreStreams.used[1];
    MakeCursorObject(chord);
    DeleteCurrentObject(true, false, true);
    // Only the first byte has to show the change; the attribute keeps its 5 bytes, so the stream
    // shrinks by the 6 bytes of a one-head chord and not by 11.
    EXPECT_EQ(0xFE, ScoreStreams.block[1][attribute]);
    EXPECT_EQ(used - 6, ScoreStreams.used[1]) << "the chord alone left; the attribute keeps its 5 bytes";
    ExpectTablesInStep("note deleted");
    ExpectUndoRedo();
}

// Deleting several objects in a row makes box numbers and offsets out of date after each step. The
// selection holds a, b, c and d, of which a and c are deleted, so b and d show whether the list is
// renumbered correctly.
TEST_F(TokenEditing, TwoSelectedNotesDeletedInOneCommandLeaveTheSurvivorsRenumbered) {
    const int a = NthBox(2, IsChord, 1), b = NthBox(3, IsChord, 1), c = NthBox(4, IsChord, 1),
              d = NthBox(6, IsChord, 1);
    const BoxLink keptB = {1, ObjectHitBoxes[b].offset}, keptD = {1, ObjectHitBoxes[d].offset};
    const int lengthA = ScoreTokenLength(BoxToken(a)), lengthC = ScoreTokenLength(BoxToken(c));
    EditState.SelectionCount = 4;
    const int16_t selected[4] = {int16_t(a), int16_t(b), int16_t(c), int16_t(d)};
    std::copy(selected, selected + 4, EditState.SelectionList);
    TakeUndoSnapshot();  // one snapshot for the command
    // The number is read from the selection list on each pass and not taken from c: after a is
    // deleted, its neighbour's box has moved down to c - 1 and the list has been corrected for
    // that.
    for (int k : {0, 2}) {
        EditState.CurrentObject = EditState.SelectionList[k];
        DeleteCurrentObject(true, false, false);
    }
    EXPECT_EQ(-1, EditState.SelectionList[0]);
    EXPECT_EQ(-1, EditState.SelectionList[2]);
    // Deleted entries are -1 and are squeezed out here, so b and d move to the first two places of
    // the list.
    ASSERT_EQ(2, CompactSelection());
    // One box was removed before b and two before d, hence b - 1 and d - 2. Their offsets fall in
    // the same way, by the length of a alone and by the lengths of a and c.
    EXPECT_EQ(b - 1, EditState.SelectionList[0]);
    EXPECT_EQ(d - 2, EditState.SelectionList[1]);
    EXPECT_EQ(keptB.offset - lengthA, ObjectHitBoxes[b - 1].offset);
    EXPECT_EQ(keptD.offset - lengthA - lengthC, ObjectHitBoxes[d - 2].offset);
    // Ends the command. While this is set, the snapshot taken for it still counts as the current
    // one, so a later command could go without its own.
    UndoStateSaved = 0;
    ExpectTablesInStep("two notes deleted");
    EditState.SelectionCount = 0;
    ExpectUndoRedo();
}

// With "Rewrite notes" a new clef keeps every later note's pitch: the
// heads move, an explicit sharp is written once and stays in force until the
// bar line, and the run of equal clefs after the new one (the later rows'
// clefs) takes the new clef and rewrites its notes too.
TEST_F(TokenEditing, RewriteNotesKeepsEveryPitchUnderANewClef) {
    const struct {
        const char* name;
        int oldClef, newClef;
        bool replace;       // the row's clef replaced, or a clef inserted before the first note
        int before, after;  // the first head's position under each clef (a C)
    } cases[] = {
        {"a treble staff changed to bass",               kClefTreble, kClefBass,   true,  10, 22},
        {"a treble clef inserted before a bass passage", kClefBass,   kClefTreble, false, 22, 10},
    };
    // C, E, F sharp, F (the sharp in force), bar line, F (natural again).
    const int steps[] = {0, 2, 3, 3, 3};
    // Code 2 is the written sharp. The fourth head carries none although it sounds sharp, because
    // the third head's is still in force; the fifth comes after the bar line and is natural again.
    const int sharps[] = {0, 0, 2, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Off while the page is built and tidied, and on only around the insertion being tested.
        RewriteNotes = 0;
        SamplePage p;
        p.systems = 2;
        for (int system = 0; system < 2; system++) {
            p.Row(system);
            p.treble.Clef(c.oldClef);
            if (system == 0) p.treble.Key(0).Time(4, 5), p.bass.Clef(kClefBass).Key(0).Time(4, 5);
            for (int i = 0; i < 5; i++) {
                // Sample chords take steps without the bias of 12 that the stored byte has. A
                // stored position of 10 is written as -2, and 22 as 10.
                p.treble.Chord({.heads = {{c.before + steps[i] - 12, sharps[i]}}});
                if (i == 3) p.treble.BarEnd();
            }
            p.treble.BarEnd();
            p.bass.Chord({.code = 7}).BarEnd();
            if (system == 0) p.treble.SystemEnd(), p.bass.SystemEnd();
        }
        p.systems = 1;
        UsePage(p);
        const int target = c.replace ? NthBox(0, IsClef, 1) : NthBox(0, IsChord, 1);
        ASSERT_GE(target, 0);
        MakeCursorObject(target);
        InsertionBox = MainScore.entries[target];
        // Replacing takes the clef's own place, so the flag is off. For the second case it puts
        // the new clef before the first chord instead of after it.
        InsertBefore = c.replace ? 0 : 1;
        // A clef's first byte has 1 in the low bits and the type from bit 3 up: type 1 gives 1 | 1
        // << 3 = 0x09.
        UseTemplate({uint8_t(1 | c.newClef << 3), 0});
        RewriteNotes = 1;
        InsertTemplateAtCursor(c.replace, false, true, false, false);
        RewriteNotes = 0;

        const uint8_t* s = ScoreStreams.block[1];
        const int32_t used = ScoreStreams.used[1];
        std::vector<int> clefs, heads, expectedHeads;
        for (int32_t at = 0; at < used; at = NextTokenOffset(s, at, used)) {
            if (TokenKindOf(s + at) == kClefToken) clefs.push_back(ClefToken::Type::Get(s + at));
            if (TokenKindOf(s + at) == kChordToken) {
                const uint8_t* head = s + at + ChordToken::kHeaderBytes;
                // Packs position and accidental into one number, so one comparison covers both.
                // The sharp F under the bass clef is position 22 + 3 = 25 with code 2, which gives
                // 252.
                heads.push_back(NoteheadByte::BiasedStep::Get(head) * 10 +
                                NoteheadByte::Accidental::Get(head));
            }
        }
        for (int system = 0; system < 2; system++)
            for (int i = 0; i < 5; i++) expectedHeads.push_back((c.after + steps[i]) * 10 + sharps[i]);
        const std::vector<int> expectedClefs = c.replace ? std::vector<int>{c.newClef, c.newClef}
                                                         : std::vector<int>{c.oldClef, c.newClef, c.newClef};
        EXPECT_EQ(expectedClefs, clefs);
        EXPECT_EQ(expectedHeads, heads) << "position x 10 + accidental code, both rows";
        ExpectTablesInStep(c.name);
        ExpectUndoRedo();
    }
}

// ---- Note order, stacked flags and stems ---------------------------------------

class NoteOrder : public TokenEditing {
protected:
    // One bar of the treble stave holds the chords and rests given; the
    // placements of the first two are set by the test.
    void UseBar(const std::vector<Fields>& chords, bool restFirst = false, bool tidy = true) {
        SamplePage p;
        p.systems = 1;
        p.Row(0);
        p.treble.Clef(1).Key(0).Time(4, 5);
        if (restFirst) p.treble.Rest(5, 1);
        for (const Fields& f : chords) p.treble.Chord(f);
        p.treble.BarEnd();
        p.bass.Clef(7).Key(0).Time(4, 5).Chord({.code = 7}).BarEnd();
        UsePage(p, tidy);
        // The first chord or rest of the bar; second_ is simply the next box. That holds only
        // while the first object has no text or attribute between it and the second.
        first_ = NthBox(
            0, [](const uint8_t* t) { return IsChord(t) || IsRest(t); }, 1);
        second_ = first_ + 1;
    }
    // Changes the placement entry alone. The hit box keeps its old pixels, so only code that
    // compares page placements sees the move.
    static void Place(int box, int left, int right) {
        MainScore.entries[box].left = left;
        MainScore.entries[box].right = right;
    }
    static bool Stacked(int box) { return IsStackedObject(BoxToken(box)); }
    int first_ = -1, second_ = -1;
};

// The first object is 30 units wide, so two thirds are 20. In the other voice a left edge at 430 +
// 19 = 449 still stacks and one at 450 does not. In the same voice, 431 is already beside it and
// only an overlap stacks.
TEST_F(NoteOrder, StackingByPlacementAndTolerance) {
    const int left = 400, right = 430;  // a tolerance of 20 page units
    const struct {
        const char* name;
        int voice;
        bool tablature;
        int secondLeft;
        bool stacked;
    } cases[] = {
        {"other voice, same x",            1, false, left,       true },
        {"other voice, within 2/3 width",  1, false, right + 19, true },
        {"other voice, past 2/3 width",    1, false, right + 20, false},
        {"same voice, beside",             0, false, right + 1,  false},
        {"same voice, same x",             0, false, left,       true },
        {"tablature, other voice, beside", 1, true,  right + 1,  false},
    };
    const Fields first{.heads = {{0}}};
    const Fields second{.voice = 1, .heads = {{6}}, .stemDown = true};
    UseBar({first, second, Fields{}, Fields{}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The page is laid out once and the live token is changed for each case. Stacked and
        // unstacked cases follow one another, so the function must clear the mark from the case
        // before as well as set it.
        ChordToken::Voice::Set(const_cast<uint8_t*>(BoxToken(second_)), c.voice);
        StaveAttributes.tablature[1] = c.tablature;
        Place(first_, left, right);
        Place(second_, c.secondLeft, c.secondLeft + (right - left));
        EditState.CurrentObject = first_;
        SetStackedFlags();
        // The first object is the one the other is stacked on, so it must stay unmarked in every
        // case.
        EXPECT_FALSE(Stacked(first_));
        EXPECT_EQ(c.stacked, Stacked(second_));
    }
    StaveAttributes.tablature[1] = 0;
}

// At equal x the chord must come before the rest. The two tokens swap places in the stream, and
// every index held elsewhere has to follow its object: the caller's variable, the hover box, and
// either the cursor or the selection list.
TEST_F(NoteOrder, ARestBeforeAChordAtTheSameXGoesAfterItAndTheIndicesFollow) {
    UseBar({{.heads = {{2}}}, {}, {}}, true);
    ASSERT_TRUE(IsRest(BoxToken(first_)));
    // Copies and not pointers, because the swap overwrites these bytes. They also serve the second
    // pass, which builds the same page again.
    const std::vector<uint8_t> rest(BoxToken(first_), BoxToken(first_) + 2);
    const std::vector<uint8_t> chord(BoxToken(second_), BoxToken(second_) + 6);
    Place(first_, 400, 430);
    Place(second_, 400, 430);
    const int32_t restAt = ObjectHitBoxes[first_].offset;
    for (bool selection : {false, true}) {
        SCOPED_TRACE(selection ? "selection" : "cursor");
        if (selection) {
            // The first pass has already swapped the tokens, so the page is written again to put
            // the rest first, and the two placements are made equal once more.
            UseBar({{.heads = {{2}}}, {}, {}}, true);
            Place(first_, 400, 430);
            Place(second_, 400, 430);
            EditState.SelectionCount = 3;
            EditState.SelectionList[0] = int16_t(first_), EditState.SelectionList[1] = int16_t(second_);
            EditState.SelectionList[2] = int16_t(second_ + 1);
        }
        EditState.CurrentObject = first_;
        HoverBox = second_;
        int32_t caller = first_;
        ASSERT_TRUE(OrderChordsBeforeRests(&caller));
        EXPECT_TRUE(std::equal(chord.begin(), chord.end(), ScoreStreams.block[1] + restAt))
            << "the chord first";
        // The rest of 2 bytes moves from restAt to restAt + 6, behind the 6 bytes of the chord,
        // which moved down by 2. The total length does not change.
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), ScoreStreams.block[1] + restAt + 6));
        EXPECT_EQ(second_, caller) << "the rest's index follows it";
        EXPECT_EQ(first_, HoverBox) << "the chord's index follows it";
        if (selection) {
            EXPECT_EQ(second_, EditState.SelectionList[0]);
            EXPECT_EQ(first_, EditState.SelectionList[1]);
            // The third selected chord took no part in the swap, so its number must stay as it
            // was.
            EXPECT_EQ(second_ + 1, EditState.SelectionList[2]);
        } else {
            EXPECT_EQ(second_, EditState.CurrentObject);
        }
        EXPECT_EQ(restAt, ObjectHitBoxes[first_].offset);
        EXPECT_EQ(restAt + 6, ObjectHitBoxes[second_].offset);
        EXPECT_EQ(400, MainScore.entries[first_].left);
        EditState.SelectionCount = 0;
    }
}

// The steps 3, 4, 4 and 5 average 4, exactly the middle line, and at that limit the group's stems
// turn down. With a second voice in the bar the stems of voice 0 must stay up, whatever the
// average is.
TEST_F(NoteOrder, FourBeamedEighthsAveragingTheMiddleLineTurnTheirStemsDown) {
    auto eighth = [](int step, bool start, int voice = 0) {
        return Fields{.code = 4, .voice = voice, .heads = {{step}}, .beamed = true, .beamStart = start};
    };
    for (bool secondVoice : {false, true}) {
        SCOPED_TRACE(secondVoice ? "a second voice in the bar" : "one voice");
        std::vector<Fields> bar = {eighth(3, true), eighth(4, false), eighth(4, false), eighth(5, false)};
        if (secondVoice) bar.push_back({.code = 6, .voice = 1, .heads = {{0}}, .stemDown = true});
        UseBar(bar);
        // The offset of the second chord is passed, not of the one that starts the beam, so the
        // function has to find the start of the group by itself.
        const int32_t second = ObjectHitBoxes[first_ + 1].offset;
        SetBeamGroupStems(ScoreStreams.block[1], ScoreStreams.used[1], second);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(secondVoice ? 0 : 1, ChordToken::StemDown::Get(BoxToken(first_ + k))) << "chord " << k;
    }
}

TEST_F(NoteOrder, TheScoreViewTidiesThePageBeforeItPaintsWhileAsked) {
    // A chord of voice 1 written after a rest of voice 2 and stacked on it.
    Fields stacked;
    stacked.heads = {{2}};
    stacked.together = true;
    // Tidying is turned off here, since Show would otherwise put the chord first and leave nothing
    // for the painting to do.
    UseBar({stacked, Fields(), Fields()}, true, false);
    ASSERT_TRUE(IsRest(BoxToken(first_)));
    const int32_t at = ObjectHitBoxes[first_].offset;
    TidyNotesPending = 1;
    // UpdateWindow sends WM_PAINT only when some part of the window is invalid, so the window is
    // invalidated first. The paint is then finished when UpdateWindow returns, and the results can
    // be checked without a message loop.
    InvalidateRect(ScoreViewWindow, nullptr, FALSE);
    UpdateWindow(ScoreViewWindow);
    EXPECT_EQ(0, TidyNotesPending);
    const uint8_t* s = ScoreStreams.block[1];
    EXPECT_EQ(kChordToken, TokenKindOf(s + at)) << "the chord goes first";
    // The mark for a shared time belongs to the object that comes second. After the swap it is
    // cleared on the chord and set on the rest, 6 bytes further on.
    EXPECT_EQ(0, ChordToken::SharesTime::Get(s + at));
    EXPECT_EQ(kRestToken, TokenKindOf(s + at + 6));
    EXPECT_EQ(1, RestToken::SharesTime::Get(s + at + 6)) << "the rest stacked on it";
}

}  // namespace tokenedits_test

// ---- Keypad tools and note commands ------------------------------------------

namespace tokenedits_test {

TEST_F(TokenEditing, TheVoice3ButtonMovesASelectedNoteToVoice3) {
    const int note = NthBox(2, IsChord, 1);
    const int32_t offset = ObjectHitBoxes[note].offset;
    EditState.SelectionCount = 1;
    EditState.SelectionList[0] = int16_t(note);
    // Voices are counted from 0, so 2 is the third voice. It is set before the key is applied, as
    // is the selection the key works on.
    EditState.CurrentVoice = 2;
    ApplyKeypadKey(7, -2);
    EXPECT_EQ(2, ChordToken::Voice::Get(ScoreStreams.block[1] + offset));
    EXPECT_EQ(note, EditState.CurrentObject) << "the one selected note has the cursor";
    ExpectTablesInStep("voice 3");
    ExpectUndoRedo();
}

// The key works as a switch. The first press puts the tie in at the note's box number, so the note
// and the cursor move to note + 1; the second press starts from that cursor and must give back the
// first streams exactly.
TEST_F(TokenEditing, TieTwiceInsertsThenRemovesIt) {
    const int note = NthBox(3, IsChord, 1);
    const std::vector<uint8_t> chord(BoxToken(note), BoxToken(note) + 5);
    MakeCursorObject(note);
    ApplyKeypadKey(25, 29);
    ASSERT_EQ(0x96, BoxToken(note)[0]) << "the tie stands before the note";
    EXPECT_EQ(chord, std::vector<uint8_t>(BoxToken(note + 1), BoxToken(note + 1) + 5));
    EXPECT_EQ(note + 1, EditState.CurrentObject);
    ExpectTablesInStep("tie inserted");
    ApplyKeypadKey(25, 29);
    ExpectStreams(before_, "tie removed");
}

// Over a selection each note gets its tie, though the first tie moves the
// second note on; the ties join the selection, and the next press unties
// every selected note.
TEST_F(TokenEditing, TieOverTwoSelectedNotesTiesEachThenUntiesThem) {
    const int a = NthBox(3, IsChord, 1), b = NthBox(5, IsChord, 1);
    const std::vector<uint8_t> second(BoxToken(b), BoxToken(b) + 5);
    EditState.SelectionCount = 2;
    EditState.SelectionList[0] = int16_t(a);
    EditState.SelectionList[1] = int16_t(b);
    ApplyKeypadKey(25, 29);
    ASSERT_EQ(0x96, BoxToken(a)[0]);
    // The first tie moves the second note from b to b + 1. Its own tie then takes b + 1 and pushes
    // the note on to b + 2.
    ASSERT_EQ(0x96, BoxToken(b + 1)[0]) << "the second note's tie";
    EXPECT_EQ(second, std::vector<uint8_t>(BoxToken(b + 2), BoxToken(b + 2) + 5));
    // Sorted in a copy, because the check is about which objects are selected and not about their
    // order in the list.
    std::vector<int16_t> selected(EditState.SelectionList,
                                  EditState.SelectionList + EditState.SelectionCount);
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ((std::vector<int16_t>{int16_t(a), int16_t(a + 1), int16_t(b + 1), int16_t(b + 2)}), selected);
    ExpectTablesInStep("two ties");
    ApplyKeypadKey(25, 29);
    ExpectStreams(before_, "both untied");
}

// The notes are in the lower staff's stream and stay there; a field in each chord makes them
// appear on the staff above. A second move up has nowhere to go and must leave the bytes
// unchanged.
TEST_F(TokenEditing, MoveUpAStaffIsOneUndoStepAndStopsAtTheUpperStaff) {
    const int a = NthBox(1, IsChord, 2), b = NthBox(2, IsChord, 2);
    EditState.SelectionCount = 2;
    EditState.SelectionList[0] = int16_t(a);
    EditState.SelectionList[1] = int16_t(b);
    MoveSelectionToOtherStaff(-1);
    EXPECT_EQ(1, ChordToken::CrossStaff::Get(BoxToken(a)));
    EXPECT_EQ(1, ChordToken::CrossStaff::Get(BoxToken(b)));
    const Streams moved = CopyStreams();
    MoveSelectionToOtherStaff(-1);
    ExpectStreams(moved, "already on the upper staff");
    EditState.SelectionCount = 0;
    // The change to both notes has to come back with a single undo, although each chord was
    // changed separately.
    ExpectUndoRedo();
}

// A realign moves the page's placements without writing them to the page's
// working data; the snapshot an edit then takes must hold them as they stood.
TEST_F(TokenEditing, UndoGivesBackThePlacementsOfARealignedPage) {
    // Snapshots carry the pages' working data, as in the program.
    struct HooksBack {
        ScoreFileHooks saved = GetScoreFileHooks();
        ~HooksBack() { SetScoreFileHooks(saved); }
    } back;
    ConnectScoreFileToPageStore();
    ConnectEditing();
    const int k = NthBox(0, IsChord, 1);
    ASSERT_GE(k, 0);
    const ScoreIndexEntry placed = MainScore.entries[k];
    // Stands in for the realign: only the live entries move by 30, and the page's saved working
    // data still has the position as read.
    MainScore.entries[k].left += 30;
    MainScore.entries[k].right += 30;
    const ScoreIndexEntry realigned = MainScore.entries[k];
    ASSERT_TRUE(TakeUndoSnapshot());
    // The edit after the snapshot moves the object on and saves the page.
    MainScore.entries[k].left += 100;
    MainScore.entries[k].right += 100;
    // Writes the later position into the working data, so undo cannot succeed by reading it back
    // from there and has to use what the snapshot holds.
    SaveWorkingPageData(false);
    UndoStateSaved = 0;
    UndoScoreEdit();
    // For a left edge L as read, the snapshot is taken at L + 30 and the edit goes on to L + 130.
    // Undo must give L + 30: the value L would mean the snapshot took old working data.
    EXPECT_EQ(realigned.left, MainScore.entries[k].left) << "placed as read at " << placed.left;
    EXPECT_EQ(realigned.right, MainScore.entries[k].right);
}

// With notes selected the slur reaches from the first to the last of them; with only a cursor it
// reaches to the next note. Each eighth after the first adds 16 to the span, so four selected
// notes give 3 x 16 = 48 and the cursor alone gives 16.
TEST_F(NoteOrder, ASlurOverFourEighthsSpansTheThreeAfterTheFirstOrTheNextAlone) {
    auto eighth = [](int step) { return Fields{.code = 4, .heads = {{step}}}; };
    for (bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "four selected" : "at the first alone");
        UseBar({eighth(3), eighth(4), eighth(5), eighth(4)});
        if (selected) {
            EditState.SelectionCount = 4;
            for (int k = 0; k < 4; k++) EditState.SelectionList[k] = int16_t(first_ + k);
        } else {
            MakeCursorObject(first_);
        }
        InsertLineObject(2);  // slur above
        // The re-attachment puts the slur right before the note it starts at.
        int at = NthBox(
            0, [](const uint8_t* t) { return t[0] == 0x8E; }, 1);
        // The slur takes the first eighth's box number, which moves that note to first_ + 1.
        ASSERT_EQ(first_, at) << "the slur starts at the first eighth";
        const uint8_t* slur = BoxToken(at);
        // The span is split over two fields, and << binds more tightly than |, so only the high
        // part is shifted before the two are joined.
        EXPECT_EQ(selected ? 48 : 16, AttributeToken::SpanLow::Get(slur) | AttributeToken::SpanHigh::Get(slur)
                                                                               << 8);
        EXPECT_EQ(0, AttributeToken::Voice::Get(slur));
        EXPECT_EQ(0x88, slur[4]);
        ExpectTablesInStep("slur");
        EditState.SelectionCount = 0;
        ExpectUndoRedo();
    }
}

// A Create command with nothing selected arms insert mode; the note the next
// click makes current then takes the template as a selected note does: the
// fingering before it, a tempo text after it, each with its dialog and as one
// undo step. The text's placement is what the snapshot gives back: its odd
// template byte (5) is stored as the score file keeps it, so redo restores it.
int gPlacedDialogs = 0;
TEST_F(NoteOrder, AnArmedCreateTemplateGoesToTheClickedNote) {
    auto quarter = [](int step) { return Fields{.code = 5, .heads = {{step}}}; };
    CreateCommandHooks hooks;
    // Counts openings instead of showing a dialog that would wait for input. The counter is at
    // namespace level because the function captures nothing.
    hooks.openDialog = [](int) { gPlacedDialogs++; };
    SetCreateCommandHooks(hooks);
    struct Case {
        void (*command)();
        uint8_t first;
        // Where the new object's box ends up, counted from the note: 0 for one that goes before it
        // and takes its number, 1 for one that goes after it.
        int offset;
    } cases[] = {
        {InsertFingering,            0x7F, 0},
        {[] { InsertStaffText(2); }, 0xBF, 1},
    };
    for (const Case& c : cases) {
        for (bool selected : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(c.first) << (selected ? " at a selected note" : " armed"));
            UseBar({quarter(3), quarter(4), quarter(5)});
            gPlacedDialogs = 0;
            if (selected) {
                EditState.SelectionCount = 2;
                // The later note is listed first, yet the object must go to second_, so the
                // outcome cannot rest on the order of the list alone.
                EditState.SelectionList[0] = int16_t(second_ + 1);
                EditState.SelectionList[1] = int16_t(second_);
                c.command();
                EXPECT_EQ(0, EditState.InsertMode);
                const std::vector<int16_t> kept(EditState.SelectionList,
                                                EditState.SelectionList + EditState.SelectionCount);
                // Both notes keep their places in the list with corrected numbers, and the new
                // object is added last. For the fingering this gives second_ + 2, second_ + 1 and
                // second_; for the text after the note, second_ + 2, second_ and second_ + 1.
                const std::vector<int16_t> wanted = {int16_t(second_ + 2), int16_t(second_ + 1 - c.offset),
                                                     int16_t(second_ + c.offset)};
                EXPECT_EQ(wanted, kept) << "both notes and the new object stay selected";
                EditState.SelectionCount = 0;
            } else {
                c.command();
                ASSERT_EQ(1, EditState.InsertMode) << "nothing selected: the next click places it";
                uint8_t armed[64];
                // The armed template is copied before the cursor moves, since making another
                // object current can change what CurrentTemplate points to.
                std::memcpy(armed, EditState.CurrentTemplate, sizeof armed);
                MakeCursorObject(second_);
                // Calls the hook that places an attachment directly, so the case does not depend
                // on the mouse position or on hit testing.
                ASSERT_TRUE(GetScoreViewClickHooks().placeAttachment(armed, true, POINT{}));
            }
            const uint8_t first = c.first;
            EXPECT_EQ(second_ + c.offset, NthBox(0, [first](const uint8_t* t) { return t[0] == first; }));
            EXPECT_EQ(1, gPlacedDialogs);
            ExpectUndoRedo();
        }
    }
    const uint8_t title[] = {47, 9, 0, 0, 0, 0, 'T', 'i', 't', 'l', 'e'};
    MakeCursorObject(first_);
    EXPECT_FALSE(GetScoreViewClickHooks().placeAttachment(title, true, POINT{})) << "a heading takes no note";
    SetCreateCommandHooks({});
}

// The shell's placements behind paste and the hairpin and slur keys: a
// copied fingering, chord symbol, staff text, hairpin or slur pasted onto a
// chord lands at it as the Create command would put it (the fingering and
// hairpin before the chord, the texts after it, the slur starting at it),
// and so do the H and S keys; each is one undo step.
TEST_F(NoteOrder, PastedAttachmentsAndTheHairpinAndSlurKeysLandAtTheChord) {
    // The hooks are global and ConnectEditorToShell replaces them, so they are kept here and put
    // back after the last case.
    const EditorHooks kept = GetEditorHooks();
    ConnectEditorToShell();
    SetCreateCommandHooks({});  // no dialog opens on the placed text
    auto quarter = [](int step) { return Fields{.code = 5, .heads = {{step}}}; };
    const struct {
        const char* name;
        int command;  // the Create command whose template is copied; 0: a key
        int key;
        uint8_t first;
        int offset;  // where the token lands, from the chord's box
    } cases[] = {
        {"pasted fingering",    42212, 0,   0x7F, 0},
        {"pasted chord symbol", 42210, 0,   0x77, 1},
        {"pasted tempo text",   42302, 0,   0xBF, 1},
        {"pasted hairpin",      42031, 0,   0x97, 0},
        {"pasted slur",         42033, 0,   0x8E, 0},
        {"hairpin key",         0,     'H', 0x97, 0},
        {"slur key",            0,     'S', 0x8E, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseBar({quarter(3), quarter(4), quarter(5)});
        if (c.command) {
            uint8_t copy[64];
            const int length = BuildCreateTemplate(c.command, ScoreFormatVersion, copy, sizeof copy);
            ASSERT_GT(length, 0);
            // Empties the clipboard before slot 0 is written, so a block still held there is not
            // simply overwritten.
            ClearScoreClipboard();
            // The clipboard slot holds this block from here on. The test does not free it itself
            // and lets go of it only through ClearScoreClipboard.
            EditState.ClipboardTokens[0] = static_cast<uint8_t*>(malloc(size_t(length)));
            std::memcpy(EditState.ClipboardTokens[0], copy, size_t(length));
            // The copy is said to come from the first chord and is pasted at the second, so an
            // object placed back at its source would be noticed.
            EditState.ClipboardSources[0] = int16_t(first_);
            EditState.ClipboardCount = 1;
        }
        MakeCursorObject(second_);
        if (c.command)
            PasteClipboard();
        else
            HandleSelectionKey(c.key);
        const uint8_t first = c.first;
        EXPECT_EQ(second_ + c.offset, NthBox(0, [first](const uint8_t* t) { return t[0] == first; }));
        ExpectTablesInStep(c.name);
        ExpectUndoRedo();
        ClearScoreClipboard();
    }
    SetEditorHooks(kept);
}

// A voice button on a chord: only its flagged heads change voice, leaving
// as a chord of their own, and they join the chord of that voice, value and
// time; with every head flagged the whole chord joins it. Over a selection
// the chord merged away is not visited again and the later selected chord
// (one box lower after the merge) still changes voice.
TEST_F(NoteOrder, HeadsMovedToAnotherVoiceJoinItsChordOfTheSameTime) {
    using Chords = std::vector<std::pair<int, std::vector<int>>>;  // (voice, head steps) in stream order
    const Fields three{
        .heads = {{0}, {2}, {4}}
    };
    const Fields voice2{.voice = 1, .heads = {{-3}}, .together = true, .stemDown = true};
    const Fields later{.heads = {{1}}};
    struct Case {
        const char* name;
        bool selection;
        std::vector<int> flagged;  // heads of the three-head chord; empty: all
        // Head 1 of the first chord is step 2. It joins the voice-2 chord as {-3, 2}, in rising
        // order, and leaves {0, 4} behind. With every head moved, the first chord disappears and
        // the other becomes {-3, 0, 2, 4}.
        Chords after;
    } cases[] = {
        {"the middle head",        false, {1}, {{0, {0, 4}}, {1, {-3, 2}}, {0, {1}}}},
        {"every head",             false, {},  {{1, {-3, 0, 2, 4}}, {0, {1}}}       },
        {"selected with the next", true,  {},  {{1, {-3, 0, 2, 4}}, {1, {1}}}       },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseBar({three, voice2, later});
        ASSERT_TRUE(Stacked(second_)) << "the voice-2 chord stands at the first chord's time";
        const int next = second_ + 1;
        if (c.selection) {
            EditState.SelectionCount = 2;
            EditState.SelectionList[0] = int16_t(first_);
            EditState.SelectionList[1] = int16_t(next);
            SetAllNoteheadFlags();
        } else {
            MakeCursorObject(first_);
            // Flags left from another case would move extra heads, so all are cleared before the
            // listed ones are set. An empty list then means every head.
            std::fill(std::begin(EditState.NoteheadFlags), std::end(EditState.NoteheadFlags), uint8_t(0));
            for (int h : c.flagged) EditState.NoteheadFlags[h] = 1;
            if (c.flagged.empty()) SetAllNoteheadFlags();
        }
        EditState.CurrentVoice = 1;
        ApplyKeypadKey(6, -2);
        Chords chords;
        // Reads the result from the boxes, starting at the bar's first object and ending where the
        // staff changes. The bar line is skipped as it is no chord.
        for (int k = first_; k < HitBoxCount() && ObjectHitBoxes[k].staff == 1; k++) {
            const uint8_t* t = BoxToken(k);
            if (!IsChord(t)) continue;
            std::vector<int> steps;
            for (int h = 0; h < ChordToken::HeadCount::Get(t); h++)
                steps.push_back(NoteheadByte::BiasedStep::Get(ChordNotehead(t, h)) - 12);
            chords.emplace_back(ChordToken::Voice::Get(t), steps);
        }
        EXPECT_EQ(c.after, chords);
        ExpectTablesInStep("voice change");
        EditState.SelectionCount = 0;
        ExpectUndoRedo();
    }
}

// No single whole rest fills a breve, so the one chord becomes two rests. Value code 8 is the
// breve, and the rests have 7 in the high half of their first byte, as the quarter rest 0x55 has
// 5.
TEST_F(NoteOrder, RestOnABreveGivesTwoWholeRestsInItsVoice) {
    UseBar({
        {.code = 8, .voice = 1, .heads = {{3}}}
    });
    MakeCursorObject(first_);
    EditState.CurrentVoice = 1;
    // Other tools left on would also take part in the key press, so all are cleared and only the
    // one for this key is turned on.
    std::fill(std::begin(KeypadToolFlags), std::end(KeypadToolFlags), uint8_t(0));
    KeypadToolFlags[128] = 1;
    ApplyKeypadKey(26, 128);
    // Turned off again at once, because the flags are global and would affect the tests that
    // follow.
    KeypadToolFlags[128] = 0;
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(0x75, BoxToken(first_ + k)[0]);
        EXPECT_EQ(0x40, BoxToken(first_ + k)[1]) << "voice 2, no dots";
    }
    ExpectTablesInStep("breve to rests");
    ExpectUndoRedo();
}

}  // namespace tokenedits_test
