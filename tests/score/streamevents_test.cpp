/*
 * Checks how a stream of notation tokens becomes a grid of timed events, and what is then worked
 * out from that grid: voice lengths, tuplet windows and the correction of a bar's rhythm. Streams
 * are built token by token, decoded through Grid and compared in ticks, 256 to a quarter. The
 * driver tests install small logging functions as the correction passes; these write into one
 * shared log, which has to be reset before a run and read after it. Tests that install passes,
 * fill staves or change index entries put those globals back, since later tests rely on it. The
 * last test moves voice cursors straight over a stream, without a grid.
 */
#include "score/streamevents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/notationcursors.h"
#include "score/score.h"
#include "scorestaves.h"
#include "streambuilder.h"

namespace {

using Stream = score_test::StreamBuilder;
using score_test::MainScoreStaves;

// The decoder's output for one stream. The events lie in one flat array with kEventsPerSlot places
// to a slot, and only the first counts[slot] places of a slot are filled, so At is meaningful only
// for an i below that count.
struct Grid {
    StreamEvent events[kEventGridSize];
    uint8_t counts[kEventGridSlots];
    int slotCount = 0;

    explicit Grid(const Stream& s) {
        // The -1 stands where the index test passes 10, the number of its first index entry. Tests
        // that decode through Grid do not look at the boxes.
        DecodeStreamEvents(s.bytes.data(), 0, s.Size(), -1, events, counts, &slotCount);
    }
    const StreamEvent& At(int slot, int i) const { return events[slot * kEventsPerSlot + i]; }
};

// Duration codes: 3 sixteenth, 4 eighth, 5 quarter, 6 half.
TEST(StreamEventsTest, EventsThatStartTogetherShareASlotUntilItIsFull) {
    Stream s = Stream().Chord(5, 0);
    // With the chord before it this makes five chords at one moment, in voices 0, 1, 2, 3 and 0. A
    // slot holds four, so the last one, voice 0 again, goes into slot 1 alone.
    for (int v = 1; v <= 4; v++) s.Chord(5, v % 4, 0, true);
    s.Rest(4, 2).Rest(4, 3, true).Bar().End();
    Grid g(s);
    ASSERT_EQ(3, g.slotCount);
    EXPECT_EQ(4, g.counts[0]);
    EXPECT_EQ(1, g.counts[1]);  // the fifth shared chord
    EXPECT_EQ(2, g.counts[2]);
    EXPECT_EQ(3, g.At(0, 3).voice);
    EXPECT_EQ(0, g.At(1, 0).voice);
    EXPECT_EQ(2, g.At(2, 0).voice);
    EXPECT_EQ(kEventChord | kEventStem, g.At(0, 0).flags);
    // A rest has neither the chord flag nor the stem flag, and its eighth lasts 128 ticks.
    EXPECT_EQ(0, g.At(2, 0).flags);
    EXPECT_EQ(128, g.At(2, 0).ticks);

    // A rest that shares the time of nothing yet goes to slot 0.
    Grid first(Stream().Rest(5, 1, true).Chord(5, 0, 0, true).Bar());
    EXPECT_EQ(1, first.slotCount);
    // The chord shares its time with the rest, so both end up in slot 0 and no second slot is
    // opened.
    EXPECT_EQ(2, first.counts[0]);
}

TEST(StreamEventsTest, ChordFieldsAndAttachedTexts) {
    // Raw head bytes 10 and 17, which come back unchanged as the lowest and highest head.
    uint8_t heads[] = {uint8_t(12 - 2), uint8_t(12 + 5)};
    Stream s;
    // Nine bytes: three at the head, the second of which gives the six that follow. The first and
    // fifth of those six are read back below as fingering[0] and fingering[4].
    s.Add({kTextToken | kTextFingering << 3, 6, 0, 1, 2, 3, 4, 5, 9})  // a fingering before the chord
        .RawChord(4, {heads[0], heads[1]}, 1)
        .Text(kTextLyric)
        .Rest(5, 0)
        .Chord(5)
        .Bar()
        .Text(kTextLyric)  // after a bar line: belongs to no event
        .Chord(6);
    // Token 0 is the fingering, so the chord is token 1. RawChord has no arguments for these three
    // fields, so they are set in the finished bytes, and nothing may be added while this pointer
    // is in use.
    uint8_t* chord = s.bytes.data() + s.Offset(1);
    ChordToken::Beamed::Set(chord, 1);
    ChordToken::CrossStaff::Set(chord, kCrossStaffBelow);
    ChordToken::StemDown::Set(chord, 1);
    Grid g(s);
    // Only the three chords and the rest take slots; the fingering, the lyrics and the bar line
    // take none.
    ASSERT_EQ(4, g.slotCount);
    const StreamEvent& c = g.At(0, 0);
    EXPECT_EQ(1, c.voice);
    // Beamed was set but BeamStart was not, so the chord counts as one that carries on a beam.
    EXPECT_EQ(kEventChord | kEventStem | kEventBeamed | kEventBeamContinues | kEventStemDown | kEventText,
              c.flags);
    EXPECT_EQ(10, c.lowestHead);
    EXPECT_EQ(17, c.highestHead);
    EXPECT_EQ(kCrossStaffBelow, c.crossStaff);
    EXPECT_EQ(kFingeringAttached | kFingeringWrittenBack, c.fingeringMark);
    EXPECT_EQ(1, c.fingering[0]);
    EXPECT_EQ(5, c.fingering[4]);
    const StreamEvent& rest = g.At(1, 0);
    EXPECT_EQ(0, rest.flags);  // the lyric after the chord marked the chord, not the rest
    EXPECT_EQ(kNoLowestHead, rest.lowestHead);
    EXPECT_EQ(0, g.At(2, 0).fingeringMark);  // a fingering is given to one chord only
    EXPECT_EQ(0, g.At(3, 0).flags & kEventText);
}

TEST(StreamEventsTest, EachTokenTakesTheNextIndexEntry) {
    // The index entries are global, so the three used here are kept and put back right after the
    // decoding, before any check can fail.
    const ScoreIndexEntry saved[3] = {ReadingScore.entries[10], ReadingScore.entries[11],
                                      ReadingScore.entries[12]};
    ReadingScore.entries[10] = {1, 2, 3, 4};      // the tuplet
    ReadingScore.entries[11] = {5, 6, 70, 90};    // the chord
    ReadingScore.entries[12] = {7, 8, 100, 120};  // the rest
    Stream s = Stream().Tuplet(32, 3, 15).Chord(4).Rest(4).Chord(4);
    StreamEvent events[kEventGridSize];
    uint8_t counts[kEventGridSlots];
    int slots = 0;
    // Decoding starts at entry 10 and moves on one entry for each token, the tuplet included,
    // although it makes no event of its own. Without that step the chord would get the tuplet's
    // box.
    DecodeStreamEvents(s.bytes.data(), 0, s.Size(), 10, events, counts, &slots);
    for (int i = 0; i < 3; i++) ReadingScore.entries[10 + i] = saved[i];
    EXPECT_EQ(70, events[0].boxTop);
    EXPECT_EQ(90, events[0].boxBottom);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}),
              std::vector<int32_t>(events[0].tupletBox, events[0].tupletBox + 4));
    // The rest is the first event of slot 1, which begins kEventsPerSlot places into the array.
    EXPECT_EQ(100, events[kEventsPerSlot].boxTop);
}

TEST(StreamEventsTest, OnlyTheFirstEventAfterATupletOpensIt) {
    Grid g(Stream().Tuplet(32, 3, 15, 0).Chord(4).Rest(4).Chord(4).Bar());
    // The number marks only the event that opens the tuplet, while the span and unit are also
    // found on the events after it. A new tuplet can so be told from one that goes on.
    EXPECT_EQ(3, g.At(0, 0).tupletNumber);
    EXPECT_EQ(32, g.At(0, 0).tupletSpan);
    EXPECT_EQ(0, g.At(1, 0).tupletNumber);
    EXPECT_EQ(32, g.At(1, 0).tupletSpan);
    EXPECT_EQ(15, g.At(2, 0).tupletUnit);
}

// Each event's share is rounded down and the event that closes the window takes what is left.
// Three eighths in 256 ticks last 85, 85 and 86, not 3 x 85 = 255; five sixteenths last four times
// 51 and then 52. In the case past the window, the closing quarter keeps its full 256: 170 + 256 =
// 426.
TEST(StreamEventsTest, TupletWindowsSumExactlyToTheirSpan) {
    const struct {
        const char* name;
        Stream stream;
        std::vector<int32_t> lengths;  // voice 0 after each slot
    } cases[] = {
        {"triplet eighths",        Stream().Tuplet(32, 3,                              15).Chord(4).Chord(4).Chord(4), {85, 170, 256}},
        {"triplet with a rest",          Stream().Tuplet(32,                            3,                                      15).Chord(4).Rest(4).Chord(4), {85, 170, 256}},
        {"quintuplet sixteenths",
         Stream().Tuplet(32,5,7).Chord(3).Chord(3).Chord(3).Chord(3).Chord(3),
         {51, 102, 153, 204, 256}},
        {"an event past the window keeps its length",
         Stream().Tuplet(32,                           3,                                                                        15).Chord(4).Chord(4).Chord(5),
         {85, 170, 426}},
        {"no tuplet", Stream().Chord(4).Chord(5),                   {128, 384}      },
    };
    for (const auto& c : cases) {
        Grid g(c.stream);
        for (size_t n = 1; n <= c.lengths.size(); n++) {
            int32_t lengths[4], longest = 0;
            // Passing n as the slot count measures only the first n slots, which shows the running
            // total after each event instead of the final sum alone.
            MeasureVoiceLengths(g.events, g.counts, int(n), lengths, &longest);
            EXPECT_EQ(c.lengths[n - 1], lengths[0]) << c.name << " after " << n;
            EXPECT_EQ(lengths[0], longest) << c.name;
        }
    }
}

// A rest closing voice 0's triplet, read with voice 1's second eighth,
// starts a sixth of a quarter before it; a triplet's notes beside plain
// ones, and a rest outside any tuplet, are not counted.
TEST(StreamEventsTest, TupletSplitMoments) {
    // clang-format off
    const struct {
        const char* name;
        Stream stream;
        int splits;
    } cases[] = {
        {"a triplet's closing rest beside a plain eighth",
         Stream().Tuplet(32, 3, 15).Chord(4, 0).Chord(4, 1, 0, true).Chord(4, 0).Rest(4, 0).Chord(4, 1, 0, true), 1},
        {"a triplet's notes beside plain eighths",
         Stream().Tuplet(32, 3, 15).Chord(4, 0).Chord(4, 1, 0, true).Chord(4, 0).Chord(4, 1, 0, true).Chord(4, 0).Chord(4, 1, 0, true), 0},
        {"a triplet's closing rest alone", Stream().Tuplet(32, 3, 15).Chord(4, 0).Chord(5, 1, 0, true).Chord(4, 0).Rest(4, 0), 0},
        {"no tuplet: a rest read with a note of another voice that starts later",
         Stream().Chord(4, 0).Chord(5, 1, 0, true).Rest(4, 0).Chord(4, 1, 0, true), 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(c.stream);
        // In the first case the triplet's events start at about 0, 85 and 170 ticks and voice 1's
        // second eighth at 128, yet the rest and that eighth share a slot. They are some 42 ticks
        // apart, a sixth of a quarter, and that is the one split counted.
        EXPECT_EQ(c.splits, CountTupletSplitMoments(g.events, g.counts, g.slotCount));
    }
}

TEST(StreamEventsTest, VoiceLengthsAlignLateVoicesAndSkipGraceNotes) {
    // Voice 1 enters after two quarters of voice 0: it starts where voice 0 got to.
    Grid late(Stream().Chord(5, 0).Chord(5, 0).Chord(5, 1).Bar());
    int32_t lengths[4], longest = 0;
    EXPECT_FALSE(MeasureVoiceLengths(late.events, late.counts, late.slotCount, lengths, &longest));
    // Voice 1's only quarter is counted from 512, so it ends at 512 + 256 = 768. Voices without
    // events stay at 0.
    EXPECT_EQ((std::vector<int32_t>{512, 768, 0, 0}), std::vector<int32_t>(lengths, lengths + 4));
    EXPECT_EQ(768, longest);

    // Two voices from the start run side by side; a grace chord takes no time
    // and does not make voice 1 start again where voice 0 got to; voice 2
    // enters with voice 1's second quarter.
    Grid together(Stream()
                      .Chord(6, 0)
                      .Chord(5, 1, 0, true)
                      .Chord(2, 1, 0, false, true)
                      .Chord(5, 1)
                      .Chord(7, 2, 0, true));
    EXPECT_TRUE(MeasureVoiceLengths(together.events, together.counts, together.slotCount, lengths, &longest));
    // Voice 1 has two quarters, 256 + 256, with nothing added for the grace chord. Voice 2's whole
    // note starts at 256, so it ends at 256 + 1024 = 1280.
    EXPECT_EQ((std::vector<int32_t>{512, 512, 1280, 0}), std::vector<int32_t>(lengths, lengths + 4));
}

// A grace chord sharing its moment with another voice's note is still its
// own voice's event: the quarters after it go on from where that voice stood.
TEST(StreamEventsTest, GraceChordBesideAnotherVoiceKeepsItsVoiceRunning) {
    const struct {
        const char* name;
        Stream stream;
    } cases[] = {
        {"with voice 0's half at the bar's start",
         Stream().Chord(6, 0).Chord(2, 1,          0, true, true).Chord(5, 1).Chord(5,    1)},
        { "with voice 0's second quarter",
         Stream().Chord(5, 0).Chord(5,         1, 0, true).Chord(5,    0).Chord(2,          1, 0, true, true).Chord(5, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(c.stream);
        int32_t lengths[4], longest = 0;
        MeasureVoiceLengths(g.events, g.counts, g.slotCount, lengths, &longest);
        // If the grace chord did not count as voice 1's event, the next quarter would start where
        // voice 0 got to, at 512. Voice 1 would then reach 1024 in the first case and 768 in the
        // second.
        EXPECT_EQ((std::vector<int32_t>{512, 512, 0, 0}), std::vector<int32_t>(lengths, lengths + 4));
        EXPECT_EQ(512, longest);
    }
}

TEST(StreamEventsTest, TimingHelpers) {
    // Each row is the tuplet number, the written ticks and the scaled ticks, rounded down. Three
    // play in the time of two, 256 x 2 / 3 = 170; five and six in the time of four; nine in the
    // time of eight; two and four are stretched by half, to 384. Numbers 0 and 1 change nothing.
    const int scale[][3] = {
        {3, 256, 170},
        {2, 256, 384},
        {5, 256, 204},
        {6, 256, 170},
        {4, 256, 384},
        {9, 256, 227},
        {1, 256, 256},
        {0, 256, 256}
    };
    for (const auto& c : scale) EXPECT_EQ(c[2], ScaleDurationForTuplet(c[0], c[1])) << "n = " << c[0];

    // Voices of length 0 are left out, and the others must agree with each other and, unless it is
    // -1, with the expected length. Two voices of 768 against an expected 1024 give -1, while a
    // bar with no lengths at all gives 0.
    const struct {
        int32_t lengths[4];
        int32_t expected;
        int32_t common;
    } common[] = {
        {{1024, 0, 1024, 0}, -1,   1024},
        {{1024, 768, 0, 0},  -1,   -1  },
        {{0, 0, 0, 0},       1024, 0   },
        {{768, 768, 0, 0},   1024, -1  },
        {{0, 768, 0, 0},     768,  768 },
    };
    for (const auto& c : common) EXPECT_EQ(c.common, CommonVoiceLength(c.lengths, c.expected));
}

TEST(StreamEventsTest, TimeSignatureInForceAtABar) {
    // The search reads the main score's staves, so they are emptied for this test and cleared
    // again when it ends.
    MainScoreStaves staves;
    // Stave 1 changes to 3/4 at bar 2; stave 2 says 2/4 at bar 2 and wins the tie.
    staves.Set(1, Stream().Time(4, 5).Chord(7).Bar().Time(3, 5).Chord(6).Bar().Chord(6).Bar().End().bytes);
    staves.Set(2, Stream().Time(4, 5).Chord(7).Bar().Time(2, 5).Chord(6).Bar().End().bytes);
    const struct {
        int bar;
        bool found;
        int numerator;
        int32_t ticks;
    } cases[] = {
        {1, true, 4, 1024},
        {2, true, 2, 512 },
        {3, true, 2, 512 },
        {0, true, 4, 1024}
    };
    for (const auto& c : cases) {
        int n = 0, code = 0;
        int32_t ticks = 0;
        // Bar 3 has no signature of its own, so the 2/4 from bar 2 still holds, even though stave
        // 2's stream ends before bar 3. Its length is 2 x 256 = 512 ticks. Bar 0 asks for the
        // signature at the very start.
        EXPECT_EQ(c.found, FindTimeSignatureAtBar(c.bar, &n, &code, &ticks, 3, false)) << "bar " << c.bar;
        EXPECT_EQ(c.numerator, n) << "bar " << c.bar;
        EXPECT_EQ(5, code);
        EXPECT_EQ(c.ticks, ticks) << "bar " << c.bar;
    }
    // At the very start, the first stave that holds anything decides.
    staves.Set(1, Stream().Clef(kClefTreble).Bar().Time(3, 5).End().bytes);
    int n = 0, code = 0;
    int32_t ticks = 0;
    // Stave 2 still opens with 4/4, but stave 1 comes first and has only a clef before its first
    // bar line, so nothing is found.
    EXPECT_FALSE(FindTimeSignatureAtBar(0, &n, &code, &ticks, 3, false));
    // The page being read is looked at only when asked for.
    EXPECT_FALSE(FindTimeSignatureAtBar(1, &n, &code, &ticks, 3, true));
}

// ---- The drivers, with stand-in passes that show what they were given ----

struct PassLog {
    std::string calls;
    // LogSearch leaves this value in RhythmSearch.success. The tests use -1 for a search that
    // found nothing better, and 0 or 1 for one that did.
    int successToLeave = -1;
    // Stays at -1 as long as LogApply has not run, which shows that nothing was written back.
    int32_t writtenFirstTicks = -1;
    int32_t barTicksSeen = 0;
    bool workAreasSeen = false;
};
// The passes are plain functions that know nothing of the running test, so they report through
// this global.
PassLog Log;

void LogMark(StreamEvent*, uint8_t*, int) { Log.calls += "mark "; }
void LogAssign(StreamEvent*, uint8_t*, int*, int, int, int) {
    Log.calls += "assign ";
    // Both are noted during the pass, because the work areas are null again once the driver has
    // returned.
    Log.barTicksSeen = RhythmSearch.barTicks;
    Log.workAreasSeen = RhythmSearch.workArea && RhythmSearch.smallWorkArea;
}
int LogOverrun(int32_t, int32_t, int32_t*) {
    Log.calls += "overrun ";
    return 4;
}
// "Corrects" the bar by doubling the first event.
void LogSearch(StreamEvent* events, uint8_t*, int*, int, bool) {
    Log.calls += "search ";
    // Changing the events in place lets a test see which version the driver wrote back: a first
    // quarter of 256 ticks arrives in LogApply as 512 if the search was kept.
    events[0].ticks *= 2;
    RhythmSearch.success = Log.successToLeave;
    RhythmSearch.bestVoiceLengths[0] = 1024;
    RhythmSearch.bestLongest = 1024;
}
int32_t LogApply(uint8_t*, int32_t, int32_t, const StreamEvent* events, const uint8_t*, int, int, int, bool) {
    Log.calls += "apply";
    Log.writtenFirstTicks = events[0].ticks;
    // An arbitrary value, there to show that the driver hands the last pass's result back to its
    // caller.
    return 7;
}

class RhythmDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log = PassLog{};
        RhythmCorrectionPasses p;
        p.markPairedBeamEvents = LogMark;
        p.assignEventVoices = LogAssign;
        p.findVoiceOverrunningBar = LogOverrun;
        p.searchRhythmCorrection = LogSearch;
        p.applyRhythmCorrection = LogApply;
        SetRhythmCorrectionPasses(p);
    }
    // Empty passes have to be put back, since the test without passes relies on finding none
    // installed.
    void TearDown() override { SetRhythmCorrectionPasses(RhythmCorrectionPasses{}); }
};

TEST_F(RhythmDriverTest, KeepsTheSearchOnlyWhenItHelps) {
    const struct {
        const char* name;
        Stream bar;
        int numerator;
        int success;
        int32_t written;
    } cases[] = {
        {"a short bar corrected",                        Stream().Chord(5).Chord(5).Chord(5),          4, 0,  512},
        {"the search found nothing better",              Stream().Chord(5).Chord(5).Chord(5),          4, -1, 256},
        {"the bar was full already",                     Stream().Chord(5).Chord(5).Chord(5).Chord(5), 4, 0,  256},
        {"an unknown signature: voices that agree stay", Stream().Chord(6).Chord(6),                   0, 0,  512},
    };
    for (const auto& c : cases) {
        // Without a fresh log the calls of one case would be added to those of the case before.
        Log = PassLog{};
        Log.successToLeave = c.success;
        Stream bar = c.bar;
        EXPECT_EQ(7, CorrectBarRhythm(bar.bytes.data(), bar.Size(), -1, c.numerator, 5, 0)) << c.name;
        // Three quarters make 768 of 1024 ticks, so the search's doubled 512 is kept unless it
        // reports -1. Four quarters already fill the bar and keep their 256, though the search
        // still ran. In the last case 512 is the half's own length; a kept search would have
        // written 1024.
        EXPECT_EQ(c.written, Log.writtenFirstTicks) << c.name;
        // A numerator of 0 leaves no bar length to run over, so the overrun pass is skipped and
        // barTicks is -1.
        EXPECT_EQ(c.numerator ? "mark assign overrun search apply" : "mark assign search apply", Log.calls)
            << c.name;
        EXPECT_EQ(c.numerator ? 1024 : -1, Log.barTicksSeen) << c.name;
        // The work areas are the passes' only while a driver runs.
        EXPECT_TRUE(Log.workAreasSeen) << c.name;
        EXPECT_EQ(nullptr, RhythmSearch.workArea) << c.name;
        EXPECT_EQ(nullptr, RhythmSearch.smallWorkArea) << c.name;
    }

    Log = PassLog{};
    Stream bar = Stream().Chord(5);
    EXPECT_EQ(7, CorrectBarRhythmSimple(bar.bytes.data(), 0, bar.Size(), -1, 4, 5, 0));
    // The simple driver assigns voices and writes back, with no marking, overrun check or search.
    EXPECT_EQ("assign apply", Log.calls);
}

TEST_F(RhythmDriverTest, DecodedBarTakesTheSearchResultsLengths) {
    Grid g(Stream().Chord(5).Chord(5));
    RhythmBarRecord bar;
    bar.slotCount = g.slotCount;
    bar.numerator = 4;
    bar.denominatorCode = 5;
    Log.successToLeave = -1;
    EXPECT_TRUE(CorrectDecodedBar(bar, g.events, g.counts));
    // Two quarters, 2 x 256.
    EXPECT_EQ(512, bar.voiceLengths[0]);  // measured, nothing better found
    Log.successToLeave = 1;
    EXPECT_TRUE(CorrectDecodedBar(bar, g.events, g.counts));
    // This length comes from RhythmSearch.bestVoiceLengths as LogSearch filled it, not from
    // measuring the events again.
    EXPECT_EQ(1024, bar.voiceLengths[0]);
    EXPECT_EQ(1024, bar.longest);
    EXPECT_EQ(-1, Log.writtenFirstTicks);  // nothing is written back
}

// A voice assignment that puts every event into voice 1 and notes the metre it was given.
void MoveAllToVoiceOne(StreamEvent* events, uint8_t* counts, int* slotCount, int, int, int) {
    Log.barTicksSeen = RhythmSearch.barTicks;
    for (int s = 0; s < *slotCount; s++)
        for (int k = 0; k < counts[s]; k++) events[s * kEventsPerSlot + k].voice = 1;
}

// The lengths have to come from the voices the pass assigns: all three events move to voice 1, 256
// + 256 + 512 = 1024. The metre given is 3/4, so the pass sees a bar of 768 ticks, but the longer
// measured length is not cut down to it.
TEST(MeasureVoicesInMetreTest, MeasuresTheAssignedVoicesAndLeavesTheEventsAsTheyWere) {
    RhythmCorrectionPasses p;
    p.assignEventVoices = MoveAllToVoiceOne;
    SetRhythmCorrectionPasses(p);
    Log = PassLog{};
    Grid bar(Stream().Chord(5).Chord(5).Chord(6));
    int32_t lengths[4], longest = 0;
    EXPECT_TRUE(MeasureVoicesInMetre(bar.events, bar.counts, bar.slotCount, 3, 5, lengths, &longest));
    EXPECT_EQ((std::vector<int32_t>{0, 1024, 0, 0}), std::vector<int32_t>(lengths, lengths + 4));
    EXPECT_EQ(1024, longest);
    EXPECT_EQ(768, Log.barTicksSeen);
    // The pass wrote voice 1 into the events it was given, so finding voice 0 here shows that the
    // caller's own events were left alone. Each slot holds one event, so index 0 covers them all.
    for (int s = 0; s < bar.slotCount; s++) EXPECT_EQ(0, bar.At(s, 0).voice);
    // This test has no fixture to take the passes out again.
    SetRhythmCorrectionPasses(RhythmCorrectionPasses{});
}

TEST(RhythmDriverWithoutPassesTest, LeavesTheBarAsItIs) {
    Stream bar = Stream().Chord(5).Rest(5);
    std::vector<uint8_t> before = bar.bytes;
    // With no passes installed the driver returns 0 and must not touch the bytes.
    EXPECT_EQ(0, CorrectBarRhythm(bar.bytes.data(), bar.Size(), -1, 4, 5, 0));
    EXPECT_EQ(before, bar.bytes);
}

// ---- Writing Notation voice cursors ----

TEST(VoiceCursorTest, AdvancesOverOneGroupOfSimultaneousEvents) {
    // clang-format off
    const struct {
        const char* name;
        Stream stream;
        int32_t unit;
        // Expected cursors of voices 0 to 3, in ticks. They do not scale with the unit: the
        // double-dotted half in units of 100 still gives 512 + 256 + 128 = 896. Dotted chords are
        // given as bytes because the builder has no argument for dots; the second byte holds the
        // duration code shifted by 2 and the dots shifted by 6.
        std::vector<int> cursors;
    } cases[] = {
        {"two voices together",
         Stream().Chord(5, 0).Text().Chord(6, 1, 0, true).Chord(5, 0), 256, {256, 512, 0, 0}},
        {"another length unit",
         Stream().Chord(5, 0).Rest(4, 1, true).Rest(4, 1), 96, {256, 128, 0, 0}},
        {"a dotted quarter",
         Stream().Add({kChordToken | 1 << 3, 5 << 2 | 1 << 6, 0, 0, 0, 12}), 256, {384, 0, 0, 0}},
        {"a multi-bar rest lasts its bars", Stream().MultiBarRest(2), 256, {2048, 0, 0, 0}},
        {"a double-dotted half in units of 100",
         Stream().Add({kChordToken | 1 << 3, 6 << 2 | 2 << 6, 0, 0, 0, 12}), 100, {896, 0, 0, 0}},
        {"a chord drawn on the stave above stands still",
         Stream().Add({kChordToken | 1 << 3, 5 << 2, kCrossStaffAbove << 3, 0, 0, 12}), 256, {0, 0, 0, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        NotationWritingState state;
        state.lengthUnit = c.unit;
        // One call stops before the first event that does not share the group's time, so the
        // closing quarter of the first case is not counted and voice 0 stands at 256.
        AdvanceVoiceCursors(state, c.stream.bytes.data(), 0, c.stream.Size());
        EXPECT_EQ(c.cursors, std::vector<int>(state.voiceCursors, state.voiceCursors + 4)) << c.name;
    }

    // Inside an open triplet of eighths (a quarter's span of 256 ticks) an
    // eighth lasts 256 x 128 / 384 ticks, rounded.
    NotationWritingState triplet;
    triplet.lengthUnit = 256;
    // The tuplet is stored under voice 1, the voice of the chord below. With the top bit taken
    // off, its start is 0, and its window is 256 ticks long.
    triplet.tuplets[1] = {3, 15, 0x8000, 256};  // the start's top bit is not part of it
    Stream s = Stream().Chord(4, 1);
    AdvanceVoiceCursors(triplet, s.bytes.data(), 0, s.Size());
    EXPECT_EQ(85, triplet.voiceCursors[1]);
    // The cursors live in the state, so reading the same chord again goes on from 85 and adds
    // another 85.
    AdvanceVoiceCursors(triplet, s.bytes.data(), 0, s.Size());
    EXPECT_EQ(170, triplet.voiceCursors[1]);
}

}  // namespace
