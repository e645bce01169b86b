/*
 * Builds small recognition results by hand and checks how page pixels, stave numbers and loose
 * events become the stored pages, bars and items. Most tests lay out a page with
 * BuildTwoSystemPage, add a bar, append events to it, close or reorder it, and then read the
 * global RecognitionResult back. A bar must exist before anything is appended to it, and ordering
 * happens only once its bar line is in. Lengths are stored in units of a sixteenth of a stave
 * space, so with the 10-pixel space used here a pixel distance is multiplied by 1.6.
 */
#include "engine/assembly/resultbuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/fatal.h"
#include "engine/core/resultread.h"
#include "resultfixture.h"

namespace {

using engine::ChordRecord;
using engine::EngineFatalError;
using engine::RecognitionResult;
using engine::ResultBar;
using engine::ResultEvent;
using engine::ResultStave;
using resulttest::ResultFixture;

class ResultBuild : public ResultFixture {};

TEST_F(ResultBuild, PageSystemsAndStavesComeInResultUnits) {
    BuildTwoSystemPage();
    const engine::ResultHeader& h = RecognitionResult;
    EXPECT_EQ(1, h.pageCount);
    EXPECT_STREQ("dummy title with \"quote\" for test", h.title);
    EXPECT_EQ(120, h.miditempo);
    EXPECT_EQ(64, h.midivelocity);
    EXPECT_EQ(1, h.preedit);

    const engine::ResultPage& page = h.pages[0];
    EXPECT_EQ(640, page.width);  // 400 pixels of a 10-pixel space
    EXPECT_EQ(480, page.height);
    EXPECT_EQ(400, page.origwidth);
    EXPECT_EQ(10 * 1024, page.spacing);
    EXPECT_STREQ("page.tif", page.imagefpath);
    ASSERT_EQ(2, page.systemCount);

    // The system starts at row 50 and column 20: 50 * 1.6 = 80 and 20 * 1.6 = 32. The expected
    // positions in the later tests subtract these two origins before scaling.
    const engine::ResultSystem& first = page.systems[0];
    EXPECT_EQ(80, first.top);
    EXPECT_EQ(32, first.left);
    EXPECT_EQ(160, first.height);  // down to the bottom line of stave 1, row 150
    EXPECT_EQ(576, first.width);
    ASSERT_EQ(2, first.staveCount);
    // A stave's top counts from the page, not from its system: row 110 gives 176. The size is the
    // four spaces between the outer lines, 40 pixels or 64 units.
    EXPECT_EQ(176, first.staves[1].top);
    EXPECT_EQ(64, first.staves[1].size);
    EXPECT_EQ(-1, first.staves[1].stavelink);
    EXPECT_EQ(1, page.systems[1].staveCount);

    // A result takes one page; another can be added only after DestroyResult and InitResultHeader,
    // as the join test below does.
    EXPECT_THROW(engine::AddResultPage("again"), EngineFatalError);
}

// One stave layout and the joins expected from it. Both strings hold one character per stave,
// system after system, so their length is systems * staves.
struct JoinCase {
    const char* name;
    int32_t systems, staves;
    const char* braced;  // per stave of each system in turn, '1' braced to the next
    const char* joined;  // what the result says
};

// The first three cases have a single system and show the pair rule alone: in "11100" staves 0 to
// 2 form a run, and only stave 2 keeps its join, to stave 3. In "011" the run's last join falls on
// the bottom stave, which has nothing below it, and the earlier one is not restored. The
// three-system cases show the vote, where the majority decides for the same stave in every system.
TEST_F(ResultBuild, JoinsToTheStaveBelowFollowThePairRuleAndTheVote) {
    const JoinCase kCases[] = {
        {"a run of joins keeps only its last",             1, 5, "11100", "00100"},
        {"the last stave never joins",                     1, 2, "01",    "00"   },
        {"a run reaching the last stave keeps no join",    1, 3, "011",   "000"  },
        {"a join in one system of three is cleared",       3, 2,
         "10"
         "00"
         "00",                                                            "00"
         "00"
         "00"                                                      },
        {"a join in two systems of three is given to all", 3, 2,
         "10"
         "10"
         "00",                                                            "10"
         "10"
         "10"                                                      },
    };
    for (const JoinCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Not reset per system, since braced is one flat string: with two staves a system, the
        // first stave of system 1 reads character 2.
        int32_t k = 0;
        for (int32_t s = 0; s < c.systems; s++)
            for (int32_t t = 0; t < c.staves; t++, k++) AddStave(10 + 25 * k, s, c.braced[k] == '1');
        engine::InitResultHeader();
        engine::AddResultPage("");
        std::string joined;
        for (int32_t s = 0; s < c.systems; s++)
            for (int32_t t = 0; t < c.staves; t++)
                joined += RecognitionResult.pages[0].systems[s].staves[t].joinedtobelow ? '1' : '0';
        EXPECT_EQ(c.joined, joined);
        // Staves and result are both global, so each case clears them; otherwise the next case
        // would add its staves to these.
        engine::DestroyResult();
        engine::ReleaseStaveModel();
    }
}

TEST_F(ResultBuild, ChordsAreSortedAndPlacedOnTheStave) {
    BuildTwoSystemPage();
    engine::AddResultBar(0, 0);
    // The notes are given as 32, 8, 16, so the builder has to sort them by p.
    ChordRecord c = Chord(32, 100, 110);  // box rows 60 .. 90, centre x 105
    c.noteCount = 3;
    c.notes[1].p = 8;
    c.notes[2].p = 16;
    // Set on the note with p 8, which sorting moves to index 0; the distance must travel with its
    // note, so it is checked there as -15 * 1.6 = -24.
    c.notes[1].accid_dc = -15;
    engine::AppendChordEvent(engine::LastResultBar(0, 0), c, 0);
    ChordRecord rest = Chord(0, 200, 210);
    rest.notes[0].shape = engine::kShapeCrotchetRest;
    engine::AppendChordEvent(engine::LastResultBar(0, 0), rest, 0);

    const ResultBar& bar = engine::LastResultBar(0, 0);
    ASSERT_EQ(2, bar.eventCount);
    const ChordRecord& built = bar.events[0].chord;
    EXPECT_EQ(8, built.notes[0].p);
    EXPECT_EQ(16, built.notes[1].p);
    EXPECT_EQ(32, built.notes[2].p);
    EXPECT_EQ(-24, built.notes[0].accid_dc);        // 1.5 spaces
    EXPECT_EQ(32, built.headend);                   // stem up: the lowest note
    // The box centre, column 105, less the stave's first column 20, times 1.6.
    EXPECT_EQ(136, built.flagposn.x);               // 85 pixels from the stave's first x
    EXPECT_EQ(16, built.flagposn.y);                // the box top, row 60: one space below the top line
    EXPECT_EQ(40, bar.events[1].chord.flagposn.y);  // a rest's centre, row 75
    EXPECT_EQ(296, bar.events[1].chord.flagposn.x);
}

// Both limits are enforced as the chord is appended, before any bar line or reordering. The second
// chord has a legal note count, so only its accidental distance can raise the error.
TEST_F(ResultBuild, TooManyNotesOrAHugeAccidentalDistanceIsFatal) {
    BuildTwoSystemPage();
    engine::AddResultBar(0, 0);
    ChordRecord tooMany = Chord(0, 100, 110);
    tooMany.noteCount = 11;
    EXPECT_THROW(engine::AppendChordEvent(engine::LastResultBar(0, 0), tooMany, 0), EngineFatalError);
    ChordRecord far = Chord(0, 100, 110);
    far.notes[0].accid_dc = 131071;
    EXPECT_THROW(engine::AppendChordEvent(engine::LastResultBar(0, 0), far, 0), EngineFatalError);
}

// One bar holding two key signatures. previousType is read only when firstBar is false, as the
// first bar has no bar before it.
struct KeyCase {
    const char* name;
    bool firstBar;
    int32_t previousType;
    bool withClef, withChord;
    int32_t keysLeft;
};

// The keys go only when all the conditions meet: an earlier bar closed by a single bar line, no
// clef in this bar, and a chord in it. Each row after the first changes one of these, and then
// both keys stay.
TEST_F(ResultBuild, AKeyChangeAfterASingleBarLineWithoutAClefIsDropped) {
    const KeyCase kCases[] = {
        {"after a single bar line", false, engine::kBarSingle, false, true,  0},
        {"after a double bar line", false, engine::kBarDouble, false, true,  2},
        {"first bar of the stave",  true,  engine::kBarSingle, false, true,  2},
        {"together with a clef",    false, engine::kBarSingle, true,  true,  2},
        {"in a bar without chords", false, engine::kBarSingle, false, false, 2},
    };
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        BuildTwoSystemPage();
        if (!c.firstBar) {
            engine::AddResultBar(0, 0);
            CloseBar(0, 60, c.previousType);
        }
        // The bar under test, which is the last one of the stave: index 0 in the first-bar case
        // and 1 in the others. Hence the count minus one in the query below.
        engine::AddResultBar(0, 0);
        engine::AppendBarEvent(0, 0, KeyEvent(2, 100));
        if (c.withClef) engine::AppendBarEvent(0, 0, ClefEvent(90));
        engine::AppendBarEvent(0, 0, KeyEvent(-1, 110));
        if (c.withChord) engine::AppendChordEvent(engine::LastResultBar(0, 0), Chord(0, 150, 160), 0);
        CloseBar(0, 300);
        int32_t keys = 0;
        engine::GetResultKeySignatures(0, 0, engine::GetResultBarCount(0, 0) - 1, &keys);
        EXPECT_EQ(c.keysLeft, keys);
        // The next case builds the page afresh, so neither its bars nor its staves may remain.
        engine::DestroyResult();
        engine::ReleaseStaveModel();
    }
}

TEST_F(ResultBuild, EventsAreOrderedByXWithTheBarLineLast) {
    BuildTwoSystemPage();
    engine::AddResultBar(0, 0);
    // Pages x 77 and 82 are stave x 92 and 100: sort keys 102 (stem down) and 90 (up).
    engine::AppendChordEvent(engine::LastResultBar(0, 0), Chord(0, 77, 77, 0), 0);
    // Its 96 lies between the two chord sort keys, 90 and 102. Ordering by the plain positions 92
    // and 100 would put the chords the other way round, so the expected order proves that stem
    // direction counts.
    engine::AppendBarEvent(0, 0, ClefEvent(96));
    engine::AppendChordEvent(engine::LastResultBar(0, 0), Chord(0, 82, 82, 1), 0);
    // A bar line with a left x left of everything still closes the bar.
    engine::BarlineColumn column{engine::kBarSingle, 25, 0, 0, 0};
    engine::AddResultBarline(0, 0, column, 24, 26);
    engine::ReorderLastBarEvents(0, 0);

    const ResultBar& bar = engine::LastResultBar(0, 0);
    ASSERT_EQ(4, bar.eventCount);
    const int32_t kinds[] = {engine::kEventChord, engine::kEventClef, engine::kEventChord,
                             engine::kEventBarline};
    for (int32_t i = 0; i < 4; i++) EXPECT_EQ(kinds[i], bar.events[i].kind) << "event " << i;
    EXPECT_EQ(100, bar.events[0].chord.flagposn.x);
    EXPECT_EQ(1, bar.events[0].chord.stemup);
    EXPECT_EQ(92, bar.events[2].chord.flagposn.x);
}

// New ids follow first appearance: 7 becomes 0 and 3 becomes 1, even though the chord of group 3
// stands between members of group 7.
TEST_F(ResultBuild, BeamGroupsAreRenumberedAndTheirEndsMarked) {
    BuildTwoSystemPage();
    engine::AddResultBar(0, 0);
    const int32_t ids[] = {7, 3, 7, 7};
    for (int32_t i = 0; i < 4; i++) {
        ChordRecord c = Chord(0, 100 + 40 * i, 102 + 40 * i);
        c.beam.id = ids[i];
        engine::AppendChordEvent(engine::LastResultBar(0, 0), c, 0);
    }
    CloseBar(0, 300);
    const ResultBar& bar = engine::LastResultBar(0, 0);
    struct Expected {
        int32_t id, nofleft, nofright;
    };
    // nofleft and nofright are flags, not counts: the last chord has two partners to its left and
    // still has 1. A group of one chord has 0 on both sides.
    const Expected kExpected[] = {
        {0, 0, 1},
        {1, 0, 0},
        {0, 1, 1},
        {0, 1, 0}
    };
    for (int32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const engine::ResultBeam& b = bar.events[i].chord.beam;
        EXPECT_EQ(kExpected[i].id, b.id);
        EXPECT_EQ(kExpected[i].nofleft, b.nofleft);
        EXPECT_EQ(kExpected[i].nofright, b.nofright);
    }
}

// AddResultBar itself accepts a bar after an unclosed one; the error comes when the last bar is
// put in order.
TEST_F(ResultBuild, ABarAfterABarWithoutABarLineIsFatal) {
    BuildTwoSystemPage();
    engine::AddResultBar(0, 0);
    engine::AddResultBar(0, 0);
    EXPECT_THROW(engine::ReorderLastBarEvents(0, 0), EngineFatalError);
    EXPECT_THROW(engine::AppendBarEvent(1, 0, ClefEvent(50)), EngineFatalError);  // stave without a bar
    // The event's kind is zero, which AppendBarEvent refuses; chords are added through
    // AppendChordEvent instead.
    ResultEvent chordKind{};
    EXPECT_THROW(engine::AppendBarEvent(0, 0, chordKind), EngineFatalError);
}

// CloseWithInventedBarline stands in for AddResultBarline when no line was found, so that
// reordering still has a bar line to put last. With no drawn line to point at, the pixel columns
// hold -999.
TEST_F(ResultBuild, MusicAfterTheLastBarLineIsClosedByAnInventedBarLine) {
    BuildTwoSystemPage();
    engine::AddResultBar(0, 1);
    engine::AppendChordEvent(engine::LastResultBar(0, 1), Chord(0, 100, 110), 1);
    engine::CloseWithInventedBarline(0, 1);
    engine::ReorderLastBarEvents(0, 1);
    const ResultBar& bar = engine::LastResultBar(0, 1);
    ASSERT_EQ(2, bar.eventCount);
    const engine::ResultBarline& b = bar.events[1].barline;
    EXPECT_EQ(engine::kEventBarline, bar.events[1].kind);
    EXPECT_EQ(engine::kBarSingle, b.type);
    EXPECT_EQ(1, b.invented);
    EXPECT_EQ(-999, b.leftPixelX);
    EXPECT_EQ(-999, b.rightPixelX);
    EXPECT_EQ(130, b.origcentre.y);  // the middle line of stave 1
    // Starts at 1 so that the 0 below must come from the call: an invented bar line is not
    // reported as found.
    int32_t found = 1;
    engine::GetResultBarline(0, 1, 0, &found);
    EXPECT_EQ(0, found);
}

// None of these bars gets a bar line, which is allowed because ReorderLastBarEvents is never
// called here.
TEST_F(ResultBuild, ArraysGrowPastTheirStepsKeepingWhatTheyHold) {
    BuildTwoSystemPage();
    for (int32_t b = 0; b < 205; b++) {
        engine::AddResultBar(0, 0);
        for (int32_t k = 0; k < 5; k++) engine::AppendBarEvent(0, 0, TimeEvent(b, k + 1, k));
    }
    for (int32_t k = 0; k < 45; k++) engine::AddResultSlur(0, 5, 80, 30, 80, 60 + k);
    const ResultStave& s = engine::GetResultStave(0, 0);
    ASSERT_EQ(205, s.barCount);
    EXPECT_EQ(300, s.barCapacity);
    // The first and last bars and the pair on either side of index 100, so that content written
    // before a growth and after it is compared.
    for (int32_t b : {0, 99, 100, 204}) {
        SCOPED_TRACE(b);
        ASSERT_EQ(5, s.bars[b].eventCount);
        EXPECT_EQ(6, s.bars[b].eventCapacity);
        EXPECT_EQ(b, s.bars[b].events[0].time.top);
        EXPECT_EQ(5, s.bars[b].events[4].time.bottom);
    }
    ASSERT_EQ(45, engine::GetResultSlurCount(0));
    EXPECT_EQ(60, RecognitionResult.pages[0].systems[0].slurCapacity);
    // The slurs differ only in their right column, 60 + k, so slur 44 must show 104.
    EXPECT_EQ(60, engine::GetResultSlur(0, 0).rightPixelX);
    EXPECT_EQ(104, engine::GetResultSlur(0, 44).rightPixelX);
}

TEST_F(ResultBuild, AShortSlurIsDroppedAndARadiusCoversHalfTheDistance) {
    BuildTwoSystemPage();
    // Each end is given as row, then column. Stave 2 is the only stave of system 1, which is why
    // the slurs are counted there; 5 pixels across are 8 units, too short to keep.
    engine::AddResultSlur(2, 1, 200, 30, 200, 35);  // 8 result units apart
    EXPECT_EQ(0, engine::GetResultSlurCount(1));
    engine::AddResultSlur(2, -1, 200, 30, 210, 36);  // 10 apart, 16 below
    ASSERT_EQ(1, engine::GetResultSlurCount(1));
    engine::ResultSlur slur = engine::GetResultSlur(1, 0);
    EXPECT_EQ(0, slur.leftpt.y);
    EXPECT_EQ(16, slur.rightpt.y);
    EXPECT_EQ(16, slur.leftpt.x);
    EXPECT_EQ(26, slur.rightpt.x);
    // The given radius of one pixel is too small for the ends, so its size is raised to 13 and its
    // sign kept; radiusPixels still holds the value passed in.
    EXPECT_EQ(-13, slur.radius);  // (16 + 10 + 1) / 2, on the given side
    EXPECT_EQ(-1, slur.radiusPixels);
    EXPECT_EQ(-1, slur.further[0]);
    EXPECT_EQ(0, slur.further[1]);

    // On a lower stave of a system the ends count from the system's top line.
    engine::AddResultSlur(1, 0, 110, 30, 110, 60);
    // Row 110 is stave 1's own top line, yet the result is (110 - 50) * 1.6 = 96 rather than 0.
    EXPECT_EQ(96, engine::GetResultSlur(0, 0).leftpt.y);
}

TEST_F(ResultBuild, TextsLyricsAndDynamicsArePlacedOnTheirStave) {
    BuildTwoSystemPage();
    std::string longText(120, 'x');
    engine::AddResultText(1, 15 * 1024, 2, 3, longText.c_str(), 100, 60, 115, 90);
    engine::ResultText t = engine::GetResultText(0, 1, 0);
    // Row 100 against the top line at row 110: -10 * 1.6 = -16.
    EXPECT_EQ(-16, t.abot);  // one space above stave 1's top line
    EXPECT_EQ(64, t.c0);
    EXPECT_EQ(64, t.c1);
    EXPECT_EQ(24, t.height);
    // The 120 letters are cut to 100.
    EXPECT_EQ(100u, std::strlen(t.text));

    EXPECT_EQ(1, engine::AddResultLyricLine(2, 10 * 1024, 4, 250, 20, 260, 300));
    const int32_t box[4] = {250, 40, 260, 60};
    engine::AddResultLyricElement(2, 0, 40, 60, "sing", 1, 50, box);
    engine::AddResultLyricElement(2, 0, 70, 80, std::string(31, 'a').c_str(), 1, 75, box);
    // The flag of 1 after the text adds a hyphen when it fits; the text of 31 letters is stored
    // without one.
    EXPECT_STREQ("sing-", engine::GetResultLyricElement(1, 0, 0, 0).text);
    EXPECT_EQ(std::string(31, 'a'), engine::GetResultLyricElement(1, 0, 0, 1).text);
    EXPECT_EQ(48, engine::GetResultLyricElement(1, 0, 0, 0).midc);
    EXPECT_EQ(16, engine::GetResultLyricLine(1, 0, 0).height);
    EXPECT_THROW(engine::AddResultLyricElement(2, 1, 40, 60, "x", 0, 50, box), EngineFatalError);

    engine::AddResultDynamic(0, 5, 40, 95, 60, 105);
    engine::ResultItem d = engine::GetResultDynamic(0, 0, 0);
    // The box's middle row is 100, and (100 - 50) * 1.6 = 80; the stave's bottom line lies at 64.
    EXPECT_EQ(80, d.r);  // one space below the bottom line
    EXPECT_EQ(48, d.c);
    EXPECT_EQ(32, d.c0);
    EXPECT_EQ(64, d.c1);
    EXPECT_EQ(-1, d.links[3]);
    // The page has three staves, 0 to 2, so 3 is the first invalid number.
    EXPECT_THROW(engine::AddResultDynamic(3, 5, 40, 95, 60, 105), EngineFatalError);
}

// The bar and the text give the release nested arrays to free, not just the page. Afterwards even
// the tempo is 0; its default of 120 returns only with InitResultHeader.
TEST_F(ResultBuild, ReleaseLeavesTheHeaderAllZeroUntilItIsInitialisedAgain) {
    BuildTwoSystemPage();
    engine::AddResultBar(0, 0);
    engine::AddResultText(0, 1024, 0, 0, "t", 50, 30, 60, 40);
    engine::DestroyResult();
    EXPECT_EQ(0, RecognitionResult.pageCount);
    EXPECT_EQ(nullptr, RecognitionResult.pages);
    EXPECT_EQ(0, RecognitionResult.miditempo);
    EXPECT_EQ(0, RecognitionResult.midivelocity);
    engine::DestroyResult();  // a second release is harmless
    engine::InitResultHeader();
    EXPECT_EQ(120, RecognitionResult.miditempo);
}

}  // namespace
