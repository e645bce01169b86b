// The slur, tie and hairpin stage: the setting, the engine's slurs and
// hairpins taken over, marks under engine slurs, slurs attached to notes,
// strokes paired into hairpins, and the handwriting library's slurs and
// hairpins served by the stand-in's canned mode. Engine results are built
// with the engine's result builders (staves 0 and 1 of system 0 with top
// lines at 50 and 110, stave 2 of system 1 at 200, 10 pixels a space).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/resultread.h"
#include "engine/resultfixture.h"
#include "platform/qhw/qhwrecords.h"
#include "reading/core/slurs.h"
#include "reading/core/staves.h"
#include "score/scorehooks.h"

namespace slurs_test {

using resulttest::kSpace;

// The kind handed to AddResultDynamic in the crescendo test below, where it must yield two strokes
// that open to the right.
const int kEngineHairpinCres = 1;

// Builds a five-line stave, so its bottom lies four spaces under its top: a top at 50 gives a
// bottom at 90. Fields not set here are zero.
StaveRecord Stave(int top, int system, int staffInSystem) {
    StaveRecord s{};
    s.left = int16_t(resulttest::kFirstX);
    s.right = int16_t(resulttest::kEndX);
    s.top = int16_t(top);
    s.bottom = int16_t(top + 4 * kSpace);
    s.lineCount = 5;
    s.lineThickness = 1;
    s.system = int16_t(system);
    s.staffInSystem = int16_t(staffInSystem);
    s.curveMidX = int16_t((s.left + s.right) / 2);
    // The middle and right heights equal the top, which makes the stave level, so the tests can
    // compare rows without allowing for a slope or bend.
    s.curveMidY = s.curveRightY = int16_t(top);
    s.gapStartX = s.gapEndX = -1;
    return s;
}

// Builds a note head 12 wide and one space high, so Note(80, 95) covers x 80 to 92 and rows 95 to
// 105.
NoteRecord Note(int left, int top, int staff = 0, int duration = kDurationWhole) {
    NoteRecord n;
    // Clearing the whole record gives a note with no dots and no items, which the tests rely on
    // when they count what was added.
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + 12);
    n.top = int16_t(top);
    n.bottom = int16_t(top + kSpace);
    n.duration = duration;
    n.staff = int16_t(staff);
    n.space = kSpace;
    return n;
}

// Lists the codes in stored order, so a comparison with an expected list checks the order of the
// items as well as their presence.
std::vector<int> ItemCodes(const NoteRecord& n) {
    std::vector<int> codes;
    for (int i = 0; i < n.itemCount; i++) codes.push_back(n.items[i].code);
    return codes;
}

// Holds the inputs of one stage run. The pass only points at the page, staves and working set, so
// these are members and live as long as the pass does.
class SlurStageTest : public resulttest::ResultFixture {
protected:
    StaveRecord staves[3];
    PageWorkingSet set;
    PageToRead page;
    ReadingPass pass;

    void SetUp() override {
        ResultFixture::SetUp();
        BuildTwoSystemPage();
        staves[0] = Stave(50, 0, 1);
        staves[1] = Stave(110, 0, 2);
        staves[2] = Stave(200, 1, 1);
        // The tables must exist before a test writes to set.slurs or set.notes; if this fails, the
        // test body is not run.
        ASSERT_TRUE(set.Allocate());
        pass.page = &page;
        pass.staves = staves;
        pass.staveCount = 3;
        pass.set = &set;
        ReadingScore.resolution = 300;
        PageReadingSettings = ReadingSettings();
        PageReadingSettings.readSlurs = true;
    }
    // The settings, the canned results and the handwriting flag are global, so they are put back
    // here to keep one test from steering the next.
    void TearDown() override {
        PageReadingSettings = ReadingSettings();
        ClearQHWCannedResults();
        HandwritingScoreFlag = 0;
        ResultFixture::TearDown();
    }
};

TEST_F(SlurStageTest, WithTheSettingOffTheTablesStay) {
    PageReadingSettings.readSlurs = false;
    // The arguments after the stave are a signed radius, then each end as row before column. With
    // this slur present, a stage that ignored the setting would disturb the values planted below.
    engine::AddResultSlur(0, -60, 100, 100, 100, 200);
    set.slurCount = 3;
    set.hairpinCount = 2;
    set.slurs[0].leftX = 7;
    EXPECT_TRUE(FindSlursTiesHairpins(pass, 0));
    EXPECT_EQ(3, set.slurCount);
    EXPECT_EQ(2, set.hairpinCount);
    EXPECT_EQ(7, set.slurs[0].leftX);
}

TEST_F(SlurStageTest, EngineSlursBecomeRecords) {
    // The apex row follows from the radius: half the chord is 50, the centre lies sqrt(60*60 -
    // 50*50), about 33, from the chord, so the arc rises 60 - 33 = 27 rows above 100.
    engine::AddResultSlur(0, -60, 100, 100, 100, 200);  // bulges up to row 73
    engine::AddResultSlur(1, 60, 130, 100, 130, 200);   // bulges down
    engine::AddResultSlur(0, -60, 100, 150, 140, 150);  // both ends at x 150
    // The call gets no buffer size, so the table is given the page's full capacity.
    std::vector<SlurRecord> slurs(kMaxPageSlurs);
    int32_t count = 0;
    TakeOverEngineSlurs(0, slurs.data(), &count);
    ASSERT_EQ(2, count) << "a slur whose ends share one x has no width to measure by";
    EXPECT_EQ(kSlurBulgesUp, slurs[0].bulge & kSlurBulgesUp);
    EXPECT_EQ(0, slurs[1].bulge & kSlurBulgesUp);
    EXPECT_EQ(100, slurs[0].leftX);
    EXPECT_EQ(200, slurs[0].rightX);
    EXPECT_NEAR(63, slurs[0].apexPos, 1) << "a symmetric arc has its apex in the middle";
    // Apex 73 against a chord at 100: 27 of a width of 100.
    EXPECT_NEAR(27 * 127 / 100, slurs[0].bulge & 127, 2);
    count = 0;
    TakeOverEngineSlurs(5, slurs.data(), &count);
    EXPECT_EQ(0, count) << "a system beyond the result";
}

TEST_F(SlurStageTest, MarksUnderAnEngineSlurGo) {
    // The slur starts inside the right half of the dot's space.
    engine::AddResultSlur(0, -60, 100, 98, 100, 200);
    NoteRecord notes[3];
    notes[0] = Note(80, 95);
    notes[0].dots = 1;
    notes[1] = Note(140, 65);
    // Boxes are left, top, right, bottom. Near x 146 the arc runs at about row 72, inside the
    // first box's rows 70 to 76 and far below the second's 20 to 26.
    int32_t crossed[4] = {143, 70, 149, 76}, clear[4] = {143, 20, 149, 26};
    // Both items have the same code, so only their boxes can decide which one is removed.
    ASSERT_TRUE(AddNoteItem(149, notes, 1, crossed));
    ASSERT_TRUE(AddNoteItem(149, notes, 1, clear));
    notes[2] = Note(300, 95);
    notes[2].dots = 2;  // no slur near it
    RemoveMarksUnderSlurs(0, staves, 3, 0, notes, 3);
    EXPECT_EQ(0, notes[0].dots);
    ASSERT_EQ(1, notes[1].itemCount) << "the staccato crossed by the slur goes, the other stays";
    EXPECT_EQ(20, notes[1].items[0].top);
    EXPECT_EQ(2, notes[2].dots);

    // A double-dotted note whose dots' left half-space the slur crosses, in
    // the dots' rows, loses both.
    engine::AddResultSlur(0, -60, 102, 91, 102, 200);
    notes[0].dots = 2;
    RemoveMarksUnderSlurs(0, staves, 3, 0, notes, 1);
    EXPECT_EQ(0, notes[0].dots);
}

TEST_F(SlurStageTest, DotsStayUnderATieLeavingTheHeadsCorner) {
    // A double-dotted note in a space (rows 95-105) whose dots' zone reaches
    // past its rows, as the dot scan leaves it; the arc starts beside the head.
    struct Case {
        const char* name;
        int radius, y, x;
        // The number of dots expected to remain out of two.
        int dots;
    } cases[] = {
        {"tie from the top corner, bulging up",      -200, 96,  93, 2},
        {"tie from the bottom corner, bulging down", 200,  104, 93, 2},
        {"arc through the dots' middle rows",        -200, 100, 98, 1},
        {"arc over the first dot's rows",            -200, 101, 90, 0},
        {"slur a space above the head",              -200, 84,  93, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Slurs are added to the current result, so each case starts a fresh one: release, header,
        // page, then its single arc. Otherwise the arcs of earlier cases would act on later ones.
        engine::ReleaseRecognitionResult();
        engine::InitResultHeader();
        engine::AddResultPage("page.tif");
        engine::AddResultSlur(0, c.radius, c.y, c.x, c.y, 200);
        NoteRecord notes[1] = {Note(80, 95)};
        notes[0].dots = 2;
        // The zone starts at the head's right edge, 80 + 12 = 92, and reaches three rows past the
        // head above and below. The first tie starts at row 96 and is near row 92 at x 108: still
        // in the zone, but above the head's rows, so both dots must stay.
        int32_t zone[4] = {92, 92, 108, 108};
        ASSERT_TRUE(AddNoteItem(33, notes, 0, zone));
        RemoveMarksUnderSlurs(0, staves, 3, 0, notes, 1);
        EXPECT_EQ(c.dots, notes[0].dots);
        EXPECT_EQ(c.dots ? 1 : 0, notes[0].itemCount) << "the dot item goes with the last dot";
    }
}

TEST_F(SlurStageTest, SlursAttachToTheirNotes) {
    struct Case {
        const char* name;
        // Left end, right end, apex position and bulge. The ends at x 106 and 206 are the centres
        // of heads 12 wide starting at 100 and 200, and row 55 is half a space above their tops.
        SlurRecord slur;
        bool laterNote;
        std::vector<int> first, second;
    } cases[] = {
        {"two notes",                 {106, 55, 206, 55, 63, 0x80 | 13}, true,  {162}, {167}},
        {"one note at the stave end", {106, 55, 150, 55, 63, 0x80 | 13}, false, {164}, {}   },
        {"one note, more follow",     {106, 55, 150, 55, 63, 0x80 | 13}, true,  {},    {}   },
        {"below the stave's bottom",  {106, 95, 206, 95, 63, 0x80 | 13}, true,  {},    {}   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoteRecord notes[2] = {Note(100, 60), Note(200, 60)};
        // The second note is always in the array but lies outside the count when no later note is
        // wanted, so it must then stay without items. The same short slur gets code 164 on the
        // last note and nothing when another note follows.
        int32_t count = c.laterNote ? 2 : 1;
        AttachSlursToNotes(notes, count, &c.slur, 0, 1, 0, kSpace / 2, staves, 3, 0, false);
        EXPECT_EQ(c.first, ItemCodes(notes[0]));
        EXPECT_EQ(c.second, ItemCodes(notes[1]));
        // Attaching again adds nothing.
        AttachSlursToNotes(notes, count, &c.slur, 0, 1, 0, kSpace / 2, staves, 3, 0, false);
        EXPECT_EQ(c.first, ItemCodes(notes[0]));
    }
}

TEST_F(SlurStageTest, StrokesPairIntoHairpins) {
    struct Case {
        const char* name;
        // Each stroke is x0, y0, x1, y1. In the crescendo the left ends meet at row 100 and the
        // right ends lie at 92 and 108, 16 apart, giving a half opening of 8. The narrow pair
        // opens only 6 rows.
        HairpinRecord k, l;
        int item, halfOpening;
    } cases[] = {
        {"crescendo",          {100, 100, 200, 92, 0, 0, 0}, {100, 100, 200, 108, 0, 0, 0}, kItemCrescendo,  8},
        {"diminuendo",         {100, 92, 200, 100, 0, 0, 0}, {100, 108, 200, 100, 0, 0, 0}, kItemDiminuendo, 8},
        {"opening too narrow", {100, 100, 200, 97, 0, 0, 0}, {100, 100, 200, 103, 0, 0, 0}, 0,               0},
        {"ends apart",         {100, 100, 200, 92, 0, 0, 0}, {150, 130, 250, 140, 0, 0, 0}, 0,               0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HairpinRecord strokes[2] = {c.k, c.l};
        // The first note stands beside the strokes' left ends at x 100; the second lies past their
        // right ends at 200 and must receive nothing.
        NoteRecord notes[2] = {Note(98, 60), Note(300, 60)};
        PairHairpinStrokes(strokes, 0, 2, 2, 2, notes, 2, staves, 3, 0, false);
        if (c.item == 0) {
            EXPECT_EQ(0, notes[0].itemCount);
            // A rejected pair must not be marked as used.
            EXPECT_EQ(0, strokes[0].flags & kHairpinUsed);
            continue;
        }
        ASSERT_EQ(1, notes[0].itemCount);
        EXPECT_EQ(c.item, notes[0].items[0].code);
        EXPECT_EQ(0, notes[0].items[0].value) << "the first stroke's index";
        EXPECT_EQ(c.halfOpening, strokes[0].halfOpening);
        // Halfway between the top at 50 and the bottom at 90 of stave 0.
        EXPECT_EQ(70, strokes[0].staveMidY);
        EXPECT_EQ(kHairpinUsed, strokes[1].flags & kHairpinUsed);
        EXPECT_EQ(0, notes[1].itemCount);
    }
}

// The engine gives a box, not strokes. Both strokes start at the middle of its left side, row (40
// + 56) / 2 = 48, and run to the top right and bottom right corners.
TEST_F(SlurStageTest, AnEngineCrescendoGivesTwoStrokesFromItsLeftMiddle) {
    engine::AddResultDynamic(0, kEngineHairpinCres, 100, 40, 200, 56);
    std::vector<HairpinRecord> strokes(kMaxPageHairpins);
    int32_t count = 0;
    TakeOverEngineHairpins(staves, 3, 0, strokes.data(), &count);
    ASSERT_EQ(2, count);
    EXPECT_EQ(100, strokes[0].x0);
    EXPECT_EQ(48, strokes[0].y0);
    EXPECT_EQ(40, strokes[0].y1);
    EXPECT_EQ(48, strokes[1].y0);
    EXPECT_EQ(56, strokes[1].y1);
}

// Packs a slur the way the library lays it out: a kind, then left end, apex and right end as six
// consecutive 32-bit values, x before y.
std::vector<uint8_t> LibrarySlur(int kind, int lx, int ly, int ax, int ay, int rx, int ry) {
    std::vector<uint8_t> r(kQHWSlurTieBytes);
    PutQHWInt32(r.data(), kQHWSlurKind, kind);
    int32_t points[] = {lx, ly, ax, ay, rx, ry};
    for (int i = 0; i < 6; i++) PutQHWInt32(r.data(), kQHWSlurLeft + 4 * i, points[i]);
    return r;
}

// Packs a hairpin as a kind and two strokes of four 32-bit values each, the second one stroke size
// after the first. The array references make the compiler reject a stroke without exactly four
// values.
std::vector<uint8_t> LibraryHairpin(int kind, const int (&a)[4], const int (&b)[4]) {
    std::vector<uint8_t> r(kQHWHairpinBytes);
    PutQHWInt32(r.data(), kQHWHairpinKind, kind);
    for (int i = 0; i < 4; i++) {
        PutQHWInt32(r.data(), kQHWHairpinStrokes + 4 * i, a[i]);
        PutQHWInt32(r.data(), kQHWHairpinStrokes + kQHWHairpinStrokeBytes + 4 * i, b[i]);
    }
    return r;
}

TEST_F(SlurStageTest, LibrarySlursAndHairpinsOfTheSystem) {
    QHWCannedResults canned;
    canned.staves.resize(3);
    // The three slurs of this stave are a good one bulging up, one with both ends at x 200, and
    // one of unknown kind; only the first may come through.
    canned.staves[0].slurs = {LibrarySlur(0, 100, 60, 150, 40, 200, 60),
                              LibrarySlur(1, 200, 60, 200, 40, 200, 60),
                              LibrarySlur(7, 100, 60, 150, 40, 200, 60)};
    canned.staves[1].slurs = {LibrarySlur(1, 100, 160, 120, 170, 140, 160)};
    canned.staves[2].slurs = {LibrarySlur(0, 100, 260, 150, 240, 200, 260)};  // another system
    // The first hairpin closes to the right, but its right ends differ: (200, 44) and (202, 56).
    // Both strokes are expected to end at their mean, (201, 50). In the second hairpin one stroke
    // runs from x 100 back to 90, so neither of its strokes is kept.
    canned.staves[0].hairpins = {LibraryHairpin(1, {100, 40, 200, 44}, {100, 60, 202, 56}),
                                 LibraryHairpin(0, {100, 40, 90, 44}, {100, 60, 202, 56})};
    SetQHWCannedResults(canned);
    std::vector<SlurRecord> slurs(kMaxPageSlurs);
    int32_t count = 0;
    ReadQHWSlurs(staves, 3, 0, 0, slurs.data(), &count);
    ASSERT_EQ(2, count) << "no width, or an unknown kind, is skipped";
    // The apex at row 40 is 20 above ends 100 apart, so the height part is 20 * 127 / 100 = 25.
    EXPECT_EQ(kSlurBulgesUp | (20 * 127 / 100), slurs[0].bulge);
    EXPECT_EQ(63, slurs[0].apexPos);
    EXPECT_EQ(0, slurs[1].bulge & kSlurBulgesUp);
    EXPECT_EQ(140, slurs[1].rightX);

    std::vector<HairpinRecord> strokes(kMaxPageHairpins);
    int32_t strokeCount = 0;
    ReadQHWHairpins(staves, 3, 0, 0, strokes.data(), &strokeCount);
    ASSERT_EQ(2, strokeCount) << "a stroke running leftwards spoils its hairpin";
    EXPECT_EQ(201, strokes[0].x1);
    EXPECT_EQ(50, strokes[0].y1);
    EXPECT_EQ(201, strokes[1].x1);
    EXPECT_EQ(50, strokes[1].y1);

    // The handwriting mode's bar reads only the first stave.
    HandwritingScoreFlag = 1;
    count = 0;
    ReadQHWSlurs(staves, 3, 0, 0, slurs.data(), &count);
    EXPECT_EQ(1, count);
}

// Runs the whole stage rather than its single steps: with the pass marked handwritten, the
// library's records must fill the tables and also reach the notes as items.
TEST_F(SlurStageTest, AHandwrittenPageTakesTheLibrarysResults) {
    QHWCannedResults canned;
    canned.staves.resize(3);
    canned.staves[0].slurs = {LibrarySlur(0, 106, 55, 156, 45, 206, 55)};
    canned.staves[0].hairpins = {LibraryHairpin(0, {100, 100, 200, 92}, {100, 100, 200, 108})};
    SetQHWCannedResults(canned);
    pass.handwritten = true;
    set.notes[0] = Note(100, 60);
    set.notes[1] = Note(200, 60);
    // The notes are written straight into the table, so the count has to be set by hand for the
    // stage to see them.
    set.noteCount = 2;
    EXPECT_TRUE(FindSlursTiesHairpins(pass, 0));
    EXPECT_EQ(1, set.slurCount);
    // One hairpin counts as two, since the table holds strokes.
    EXPECT_EQ(2, set.hairpinCount);
    // The crescendo is expected ahead of the slur start. The extra parentheses keep the macro from
    // splitting the list at its comma.
    EXPECT_EQ((std::vector<int>{kItemCrescendo, kItemSlurStart}), ItemCodes(set.notes[0]));
    EXPECT_EQ(std::vector<int>{kItemSlurEnd}, ItemCodes(set.notes[1]));
}

}  // namespace slurs_test
