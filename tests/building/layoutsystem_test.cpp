/*
 * Lays out small synthetic scores one system at a time and checks the note, slur and symbol
 * records that the writing pass leaves in the page work. The tracks have to be filled before
 * PrepareLayout, which counts the voices and sets the cursors from the notes it finds. WriteSystem
 * then measures on a copy, places the staves and writes one system, moving the state on, so a
 * repeated call continues with the next system; it returns true once the score has ended. Some
 * tests call MakeMerrowdaleScore or LayoutSnapshot directly where they need a single pass or
 * counts set beforehand.
 */
#include "building/layoutsystem.h"

#include <map>
#include <tuple>

#include "building/layouttesting.h"

namespace building_test {
namespace {

const double kWideLine = 240;  // layout units: room for several bars

// Bars of four quarters on positions cycling through `positions`.
void AddBars(int track, int staff, int voice, int bars, std::vector<int> positions, int firstBar = 0) {
    // The cycle starts again with each bar: three positions p, q, r give p, q, r, p in one bar and
    // the same in the next. The list must not be empty, since the index is taken modulo its size.
    for (int b = firstBar; b < firstBar + bars; b++)
        for (int q = 0; q < 4; q++)
            AddChord(track, staff, voice, b, {5, positions[size_t(q) % positions.size()]});
}

// state_ carries the place in the score from one WriteSystem call to the next, while the stave,
// symbol, note and slur counts of work_ cover the latest system alone.
class LayoutSystem : public LayoutTest {
protected:
    // A measuring pass (which decides the hidden staves) on a copy, then the
    // writing pass on the state.
    bool WriteSystem(double lineWidth = kWideLine, int pageIndex = 0, double spacing = 2.0) {
        // A pass moves the cursors and the current bar on. Measuring on the state itself would
        // make the writing pass start after the system it should write.
        LayoutStatePtr measured = NewLayoutState();
        CopyLayoutState(*measured, *state_);
        MakeMerrowdaleScore(*measured, nullptr, &rows_, &unfilled_, false, nullptr, kLayoutMeasuring,
                            pageIndex, lineWidth, 2.0);
        // Of the measured copy only the flags of empty staves are kept. They must be in the state
        // before PrepareSystemStaves, which gives flagged staves no record.
        memcpy(state_->staffEmpty, measured->staffEmpty, sizeof state_->staffEmpty);
        // The tables are reused from the start, so a test that compares two systems has to save
        // its values before the second call.
        work_.staveCount = 0;
        work_.symbolCount = work_.noteCount = work_.slurCount = 0;
        PrepareSystemStaves(work_, *state_, true);
        return MakeMerrowdaleScore(*state_, &work_, &rows_, &unfilled_, true, nullptr, kLayoutJustifying,
                                   pageIndex, lineWidth, spacing);
    }
    // `stave` is the index of a stave record, counted over the shown staves, not a track number.
    // The codes come in table order, which lets a test check what was written before what.
    std::vector<int> SymbolCodes(int stave) const {
        std::vector<int> codes;
        for (int i = 0; i < work_.symbolCount; i++)
            if (work_.symbols[size_t(i)].staff == stave) codes.push_back(work_.symbols[size_t(i)].code);
        return codes;
    }

    LayoutStatePtr state_;
    LayoutPageWork work_;
    LayoutRows rows_ = {};
    double unfilled_ = 0;
};

// Systems of small synthetic scores: every note of the tracks comes out as a
// note record on its staff, in its voice, in order, left to right.
TEST_F(LayoutSystem, RecordsHoldEveryNoteOfTheTracks) {
    struct Case {
        const char* name;
        int tracks, staves, voices;
    };
    const Case cases[] = {
        {"one staff",       1,  1, 1},
        {"two voices",      1,  1, 2},
        {"piano",           1,  2, 1},
        {"thirteen staves", 13, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        for (int t = 0; t < c.tracks; t++) {
            AddTrack(c.staves);
            for (int s = 0; s < c.staves; s++)
                for (int v = 0; v < c.voices; v++)
                    AddBars(t, s, v, 2, {10 + v * 4 + s, 12 + v * 4, 11 + t % 3});
        }
        // The state is built anew for each case because its cursors and voice counts belong to the
        // tracks just added.
        state_ = PrepareLayout();
        ASSERT_TRUE(WriteSystem());
        // Two bars of four quarters make 8 notes per voice, so the piano gives 1 * 2 * 1 * 8 = 16
        // and the thirteen staves give 104.
        ASSERT_EQ(c.tracks * c.staves * c.voices * 8, work_.noteCount);
        EXPECT_EQ(0, work_.lost[kLostNotes]);
        std::map<std::tuple<int, int>, std::vector<const NoteRecord*>> byLane;
        for (int i = 0; i < work_.noteCount; i++)
            byLane[{work_.notes[size_t(i)].staff, work_.notes[size_t(i)].voice}].push_back(
                &work_.notes[size_t(i)]);
        // Runs on across the tracks, as PrepareSystemStaves numbers the staves when none is
        // hidden.
        int stave = 0;
        for (int t = 0; t < c.tracks; t++)
            for (int s = 0; s < c.staves; s++, stave++) {
                SCOPED_TRACE(stave);
                const TrackVoice& list = TrackNoteList(t, s);
                for (int v = 0; v < c.voices; v++) {
                    // A lane without records yields an empty list here, so missing notes show up
                    // as a difference from `expected`.
                    const auto& records = byLane[{stave, v}];
                    std::vector<int> expected, written;
                    // The expected steps are read back from the chord tokens. The low five bits of
                    // the byte after the header are the position; the upper three hold the
                    // accidental and are masked off.
                    for (uint32_t i = 0; i < list.count; i++)
                        if (list.notes[i].voice == v)
                            expected.push_back(list.notes[i].eventItem.tokens[ChordToken::kHeaderBytes] & 31);
                    for (size_t k = 0; k < records.size(); k++) {
                        written.push_back(records[k]->step);
                        EXPECT_EQ(5, records[k]->duration);
                        if (k > 0) {
                            EXPECT_LT(records[k - 1]->left, records[k]->left);
                        }
                    }
                    EXPECT_EQ(expected, written);
                }
                // Clef, hidden key, the bar line between the bars, the final one.
                EXPECT_EQ((std::vector<int>{1, 16, 48, 55}), SymbolCodes(stave));
            }
    }
}

// A justifying pass without page output has to predict the written system: the same bars, cursors,
// bar starts, row height and room left over. A spacing chosen from it would otherwise not fit the
// line when written.
TEST_F(LayoutSystem, TheWritingPassPlacesAsTheJustifyingPass) {
    AddTrack(1);
    AddBars(0, 0, 0, 6, {10, 12, 14});
    state_ = PrepareLayout();
    LayoutStatePtr justified = NewLayoutState();
    // Copied before WriteSystem moves the state on, so that both passes start at the same note.
    CopyLayoutState(*justified, *state_);
    LayoutRows rows = {};
    double unfilled = 0;
    const bool ended = MakeMerrowdaleScore(*justified, nullptr, &rows, &unfilled, false, nullptr,
                                           kLayoutJustifying, 0, 120, 3.0);
    EXPECT_EQ(ended, WriteSystem(120, 0, 3.0));
    EXPECT_NEAR(unfilled, unfilled_, 1e-6);
    EXPECT_EQ(justified->currentBar, state_->currentBar);
    EXPECT_EQ(0, memcmp(justified->noteCursor, state_->noteCursor, sizeof state_->noteCursor));
    for (int b = 0; b < state_->currentBar; b++)
        EXPECT_NEAR(justified->barStartX[b], state_->barStartX[b], 1e-6) << b;
    EXPECT_EQ(rows.height[0][0], rows_.height[0][0]);
}

TEST_F(LayoutSystem, ABarTooWideForTheLineIsSplitAcrossSystems) {
    AddTrack(1);
    for (int k = 0; k < 16; k++) AddChord(0, 0, 0, 0, {3, 10 + k % 5});  // sixteenths
    AddBars(0, 0, 0, 1, {12}, 1);
    state_ = PrepareLayout();
    // Sixteen sixteenths do not fit in 40 units, so the system ends inside bar 0 and the current
    // bar stays 0. With one voice of single heads, the cursor equals the number of notes written.
    EXPECT_FALSE(WriteSystem(40));
    const int first = work_.noteCount;
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 16);
    EXPECT_EQ(0, state_->currentBar);
    EXPECT_EQ(first, state_->noteCursor[0][0][0]);
    int total = first;
    // The call that ends the score stops the loop before its notes are added, hence the addition
    // after it. The sum is 16 sixteenths and 4 quarters; the limit of 20 systems keeps a layout
    // that makes no progress from looping forever.
    for (int system = 0; system < 20 && !WriteSystem(40); system++) total += work_.noteCount;
    total += work_.noteCount;
    EXPECT_EQ(20, total);
}

TEST_F(LayoutSystem, ACodaGapStartsAnIndentedSystem) {
    AddTrack(1);
    AddBars(0, 0, 0, 1, {12});
    // Bar 1 is left without notes; together with code 57 on its bar line it forms the gap between
    // bars 0 and 2.
    AddBars(0, 0, 0, 1, {12}, 2);
    state_ = PrepareLayout();
    state_->barLineCodes[1] = 57;
    EXPECT_FALSE(WriteSystem());
    ASSERT_EQ(4, work_.noteCount);
    EXPECT_EQ(1, state_->currentBar);
    // Saved now because the next system overwrites the note table.
    const int firstSystemStart = work_.notes[0].left;
    EXPECT_TRUE(WriteSystem());
    ASSERT_EQ(4, work_.noteCount);
    // The sign of the gap is written first, ahead of the clef and key of the new system.
    EXPECT_EQ((std::vector<int>{57, 1, 16, 55}), SymbolCodes(0));
    EXPECT_EQ(LayoutPageX(CurrentLayout.firstStaveLeft * 25.4 / 300 + 15 + 1), work_.symbols[0].left);
    // The indent is 15 layout units, at 300 / 25.4 * 0.75 = 8.86 pixels each about 133 pixels. One
    // pixel of tolerance covers rounding.
    EXPECT_NEAR(15 * 300 / 25.4 * 0.75, work_.notes[0].left - firstSystemStart, 1.0);
}

// A double repeat at a system break: the first system closes with an end
// repeat, the next opens with a start repeat after its header.
TEST_F(LayoutSystem, ARepeatAcrossASystemBreak) {
    AddTrack(1);
    AddBars(0, 0, 0, 2, {12});
    state_ = PrepareLayout();
    state_->barLineCodes[0] = 52;
    // At 48 units the first bar fits and the second does not, which puts the break exactly on the
    // double repeat, code 52. It is written as 51 here and as 50 in the next system.
    EXPECT_FALSE(WriteSystem(48));
    EXPECT_EQ(1, state_->currentBar);
    EXPECT_EQ((std::vector<int>{1, 16, 51}), SymbolCodes(0));
    EXPECT_TRUE(WriteSystem());
    EXPECT_EQ((std::vector<int>{1, 16, 50, 55}), SymbolCodes(0));
    EXPECT_EQ(4, work_.noteCount);
}

// A slur over the next quarter ends on that chord; one running past the last
// chord of the system ends at the system's end.
TEST_F(LayoutSystem, SlursEndOnTheirLastChordOrAtTheSystemEnd) {
    AddTrack(1);
    // 256 ticks are one quarter, so this slur ends on the second chord. The direction -1 is stored
    // as sign and magnitude, 0x80 | 1 = 0x81, and reappears as the bulge.
    AddChord(0, 0, 0, 0, {5, 12}, SlurTok(256, -1));
    AddChord(0, 0, 0, 0, {5, 14});
    // 2048 ticks are eight quarters, but only one chord follows. The end therefore lies right of
    // that chord, level with the start.
    AddChord(0, 0, 0, 0, {5, 12}, SlurTok(2048));
    AddChord(0, 0, 0, 0, {5, 12});
    state_ = PrepareLayout();
    ASSERT_TRUE(WriteSystem());
    ASSERT_EQ(2, work_.slurCount);
    const NoteRecord& end = work_.notes[1];
    EXPECT_EQ(163, work_.notes[0].items[0].code);
    EXPECT_EQ(167, end.items[0].code);
    EXPECT_EQ((end.left + end.right) / 2 + 3, work_.slurs[0].rightX);
    EXPECT_EQ(end.top - end.headHeight, work_.slurs[0].rightY);  // above
    EXPECT_EQ(0x81, work_.slurs[0].bulge);
    EXPECT_GT(work_.slurs[1].rightX, work_.notes[3].right);
    EXPECT_EQ(work_.slurs[1].leftY, work_.slurs[1].rightY);
}

// A column or bar taken back takes every page table back with the state.
TEST_F(LayoutSystem, SnapshotsRestoreCursorsAndEveryTableCount) {
    AddTrack(2);
    state_ = PrepareLayout();
    state_->noteCursor[0][1][2] = 7;
    state_->voiceX[0][0][0] = 12.5;
    // Seven different counts, so that a table left out of the snapshot or restored from another
    // one's count cannot pass unnoticed.
    work_.symbolCount = 1, work_.noteCount = 2, work_.slurCount = 3, work_.hairpinCount = 4;
    work_.shortTextCount = 5, work_.textCount = 6, work_.guitarFrameCount = 7;
    LayoutSnapshot snapshot;
    snapshot.Take(*state_, &work_);
    state_->noteCursor[0][1][2] = 9;
    state_->voiceX[0][0][0] = 40;
    work_.symbolCount = work_.noteCount = work_.slurCount = work_.hairpinCount = 20;
    work_.shortTextCount = work_.textCount = work_.guitarFrameCount = 20;
    snapshot.Restore(*state_, &work_);
    EXPECT_EQ(7, state_->noteCursor[0][1][2]);
    EXPECT_DOUBLE_EQ(12.5, state_->voiceX[0][0][0]);
    const int32_t counts[] = {work_.symbolCount,     work_.noteCount,      work_.slurCount,
                              work_.hairpinCount,    work_.shortTextCount, work_.textCount,
                              work_.guitarFrameCount};
    for (int k = 0; k < 7; k++) EXPECT_EQ(k + 1, counts[k]) << k;
}

TEST_F(LayoutSystem, BarsOfRestGatherUntilABarLineThatIsNotPlain) {
    AddTrack(1);
    // Each rest covers a single bar; the gathering into longer rests is left to the layout.
    for (int b = 0; b < 4; b++) AddRest(0, 0, 0, b, 7, {}, 1);
    AddBars(0, 0, 0, 1, {12}, 4);
    state_ = PrepareLayout();
    state_->barLineCodes[1] = 51;  // an end repeat after the second bar
    ASSERT_TRUE(WriteSystem());
    std::vector<std::pair<int, int>> rests;
    for (int i = 0; i < work_.symbolCount; i++)
        if (work_.symbols[size_t(i)].code == 74) rests.push_back({work_.symbols[size_t(i)].value, i});
    // The repeat after bar 1 splits the four bars into two groups of 2. The plain lines after bars
    // 0 and 2 vanish inside the groups, so the codes show 74 just twice.
    ASSERT_EQ(2u, rests.size());
    EXPECT_EQ(2, rests[0].first);
    EXPECT_EQ(2, rests[1].first);
    EXPECT_EQ((std::vector<int>{1, 16, 74, 51, 74, 48, 55}), SymbolCodes(0));
    EXPECT_EQ(4, work_.noteCount);
}

// Shifts are measured against a lone chord in the same column. Voice 2 moves by half a step,
// 1.275, even when its chord is well clear of voice 0, and by the full 2.55 when its head would
// touch or cover the other from below or in unison.
TEST_F(LayoutSystem, ChordsOfVoicesThatCollideStandApart) {
    struct Case {
        const char* name;
        int voiceA, positionA, voiceB, positionB;
        bool stemsDiffer;
        double shiftA, shiftB;
    };
    const Case cases[] = {
        {"lower head of a second moves",      0, 10, 1, 11, false, 2.55,  0   },
        {"voice 2 under voice 0",             2, 10, 0, 11, false, 2.55,  0   },
        {"voice 2 above voice 0",             2, 11, 0, 10, false, 1.275, 2.55},
        {"voice 2 apart from voice 0",        2, 10, 0, 16, false, 1.275, 0   },
        {"unison, later voice moves",         2, 10, 0, 10, false, 2.55,  0   },
        {"unison of halves with stems apart", 2, 10, 0, 10, true,  1.275, 0   },
    };
    // Where a lone chord of the column stands.
    AddTrack(1);
    AddChord(0, 0, 0, 0, {7, 10});
    state_ = PrepareLayout();
    WriteSystem();
    ASSERT_EQ(1, work_.noteCount);
    const int alone = work_.notes[0].left;
    const double unit = 300 / 25.4 * 0.75;  // pixels per layout unit at 6 mm

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        AddTrack(1);
        // Code 7 is a whole note, without a stem; the case with differing stems needs halves, code
        // 6.
        const int code = c.stemsDiffer ? 6 : 7;
        AddChord(0, 0, c.voiceA, 0, {code, c.positionA});
        AddChord(0, 0, c.voiceB, 0, {code, c.positionB, 0, c.stemsDiffer});
        state_ = PrepareLayout();
        WriteSystem();
        ASSERT_EQ(2, work_.noteCount);
        const NoteRecord* a = &work_.notes[0];
        const NoteRecord* b = &work_.notes[1];
        // The table need not follow the order in which the chords were added, so the records are
        // matched by voice.
        if (a->voice != c.voiceA) std::swap(a, b);
        // A shift of 2.55 units is about 22.6 pixels and 1.275 about 11.3, so a tolerance of one
        // pixel keeps them apart.
        EXPECT_NEAR(c.shiftA * unit, a->left - alone, 1.0);
        EXPECT_NEAR(c.shiftB * unit, b->left - alone, 1.0);
    }
}

TEST_F(LayoutSystem, StavesWithoutNotesAreHiddenFromTheSecondPageOfFiveStaves) {
    for (int t = 0; t < 5; t++) {
        AddTrack(1);
        // Track 2 stays empty between staves that have notes, so hiding it must leave its
        // neighbours alone.
        if (t != 2) AddBars(t, 0, 0, 2, {12});
    }
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        state_ = PrepareLayout();
        // The measuring pass is called alone because it is the one that sets staffEmpty. On page
        // index 0 the empty staff keeps its height; on index 1 the height becomes 0.
        MakeMerrowdaleScore(*state_, nullptr, &rows_, &unfilled_, false, nullptr, kLayoutMeasuring, page,
                            kWideLine, 2.0);
        EXPECT_EQ(page == 1, state_->staffEmpty[2][0] != 0);
        EXPECT_EQ(0, state_->staffEmpty[1][0]);
        EXPECT_EQ(page == 1, rows_.height[2][0] == 0);
        EXPECT_GT(rows_.height[1][0], 0);
    }
}

TEST_F(LayoutSystem, AFullNoteTableIsReportedAndNothingIsWrittenPastIt) {
    AddTrack(1);
    AddBars(0, 0, 0, 1, {12});
    state_ = PrepareLayout();
    work_.staveCount = 0;
    PrepareSystemStaves(work_, *state_);
    LayoutStatePtr justified = NewLayoutState();
    CopyLayoutState(*justified, *state_);
    double unfilled = 0;
    // Gives the room left over when no table is involved, as the reference for the last check.
    MakeMerrowdaleScore(*justified, nullptr, &rows_, &unfilled, false, nullptr, kLayoutJustifying, 0,
                        kWideLine, 2.0);
    // Leaves room for two of the four notes, so two are written and two counted as lost.
    // WriteSystem would set the count back to zero, hence the direct call.
    work_.noteCount = kPageNoteRoom - 2;
    EXPECT_TRUE(MakeMerrowdaleScore(*state_, &work_, &rows_, &unfilled_, true, nullptr, kLayoutJustifying, 0,
                                    kWideLine, 2.0));
    EXPECT_EQ(kPageNoteRoom, work_.noteCount);
    EXPECT_EQ(2, work_.lost[kLostNotes]);
    EXPECT_TRUE(work_.LostAny());
    // The notes that found no room still took theirs.
    EXPECT_NEAR(unfilled, unfilled_, 1e-9);
}

TEST_F(LayoutSystem, ClefAndKeyChangesAtBarStarts) {
    AddTrack(1);
    AddBars(0, 0, 0, 1, {12});
    // Both changes hang on the first chord of bar 1, and the bar holds nothing else.
    AddChord(0, 0, 0, 1, {5, 12}, ClefTok(2) + KeyTok(3));
    AddBars(0, 0, 0, 1, {12}, 2);
    state_ = PrepareLayout();
    ASSERT_TRUE(WriteSystem());
    // The clef stands before the bar line, the key after it.
    EXPECT_EQ((std::vector<int>{1, 16, 3, 48, 17, 48, 55}), SymbolCodes(0));
    EXPECT_EQ(3, state_->key[0][0]);
}

// A key that opens the first bar of a system is the system's key: a system
// break before it must not lose it.
TEST_F(LayoutSystem, AKeyOpeningASystemIsItsHeaderKey) {
    AddTrack(1);
    AddBars(0, 0, 0, 1, {12});
    AddChord(0, 0, 0, 1, {5, 12}, KeyTok(-2));
    AddBars(0, 0, 0, 1, {12, 13, 14}, 1);
    state_ = PrepareLayout();
    bool ended = WriteSystem(45);
    // Bar 0 may itself be split at this width, so systems are written until it is finished. The
    // next one then opens with the key change.
    for (int k = 0; k < 10 && !ended && state_->currentBar < 1; k++) ended = WriteSystem(45);
    ASSERT_EQ(1, state_->currentBar);
    WriteSystem(45);
    ASSERT_GE(work_.symbolCount, 2);
    // The header is the clef, then the key. The symbol's value is the number of accidentals, 2,
    // while the state keeps the sign that marks flats.
    EXPECT_EQ(16, work_.symbols[1].code);
    EXPECT_EQ(2, work_.symbols[1].value);
    EXPECT_EQ(-2, state_->key[0][0]);
}

}  // namespace
}  // namespace building_test
