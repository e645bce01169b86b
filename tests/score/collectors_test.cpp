/*
 * Checks the passes that gather facts from a stave before export: divisions per quarter, drum
 * sound numbers, the opening key, the bar index and the page starts. Apart from the plain
 * arithmetic test, each builds token bytes with StreamBuilder, puts them into a slot through
 * MainScoreStaves and then runs the collector, which finds the stave by its slot number. Expected
 * places are given as token indices and turned into byte offsets by the builder, so they do not
 * depend on token sizes.
 */
#include "score/collectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/score.h"
#include "scorestaves.h"
#include "streambuilder.h"

namespace collectors_test {

using FileExporting::CTimeSig;
using score_test::MainScoreStaves;
using Stream = score_test::StreamBuilder;

// Slot 0 is left free here because the page stream is put there in the last test.
const int kStave = 1;

std::string Frac(const CBeatCounter& v) {
    return std::to_string(v.numerator) + "/" + std::to_string(v.denominator);
}

// Duration codes: 3 sixteenth, 4 eighth, 5 quarter, 6 half.
TEST(DivisionsTest, DivisionsPerQuarterMakeEveryDurationWhole) {
    // clang-format off
    const int lcms[] =      {1, 2, 4, 6, 8, 12, 20, 60, 0};
    // Each result is the smallest factor that makes 4 / L quarters a whole number of divisions.
    // For L = 6 a unit is 2/3 of a quarter, so 3 divisions are needed; L = 0 falls back to 1.
    const int divisions[] = {1, 1, 1, 3, 2, 3,  5,  15, 1};
    // clang-format on
    for (int i = 0; i < 9; i++) EXPECT_EQ(divisions[i], DivisionsPerQuarter(lcms[i])) << "L = " << lcms[i];
}

TEST(DrumSoundTest, UsedPositionsAreNumberedUpward) {
    MainScoreStaves staves;
    staves.Set(kStave,
               Stream().Chord(5, 0, 4).Chord(5, 0, -2).Chord(5, 0, 4).Chord(5, 0, 0).Bar().End().bytes);
    int table[kDrumPositionCount];
    // The table is indexed by position minus kDrumLowestPosition. Position 4 occurs twice in the
    // stream but gets one number, and positions without a note hold -1.
    ASSERT_TRUE(EnumerateDrumSounds(kStave, true, table));
    for (int p = kDrumLowestPosition; p < kDrumLowestPosition + kDrumPositionCount; p++) {
        int expected = p == -2 ? 1 : p == 0 ? 2 : p == 4 ? 3 : -1;
        EXPECT_EQ(expected, table[p - kDrumLowestPosition]) << "position " << p;
    }

    // A pitched five-line stave of a melodic instrument has no drum sounds;
    // a one-line stave has them whatever the instrument.
    table[0] = 99;
    EXPECT_FALSE(EnumerateDrumSounds(kStave, false, table));
    EXPECT_EQ(99, table[0]);
    staves.Set(kStave, Stream().Chord(5, 0, 0).Bar().End().bytes, 1);
    EXPECT_TRUE(EnumerateDrumSounds(kStave, false, table));
    // The stave set up here has no drum sounds even though the instrument argument is true, so
    // that argument alone does not decide.
    staves.Set(kStave, Stream().Bar().End().bytes, 6, true);
    EXPECT_FALSE(StaveUsesDrumSounds(kStave, true));
}

// ---- Key check ----

TEST(CheckKeySigTest, FindsTheKeyOrWhereItWouldGo) {
    // clang-format off
    const struct {
        const char* name;
        Stream stream;
        bool key;
        int insertToken;  // -1: the stream start
    } cases[] = {
        {"clef, time, chord", Stream().Clef(kClefTreble).Time(4, 5).Chord(5).Bar().End(), false, 1},
        {"clef, key, chord", Stream().Clef(kClefTreble).Key(2).Chord(5).Bar().End(), true, 1},
        {"a hidden key is no key", Stream().Clef(kClefTreble).Key(2, true).Rest(5).Bar().End(), false, 1},
        {"a key after the first event is not looked at", Stream().Clef(kClefTreble).Chord(5).Key(2).Bar().End(),
         false, 1},
        {"nothing before the first chord", Stream().Chord(5).Bar().End(), false, -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        MainScoreStaves staves;
        staves.Set(kStave, c.stream.bytes);
        CMRWReaderCheckKeySig check;
        check.SetStave(kStave, 0);
        check.Run(0);
        EXPECT_EQ(c.key, check.keyFound != 0) << c.name;
        // When a key is found the position is that of the key token itself. Otherwise it is where
        // one belongs: right behind the clef and before the time signature, or offset 0 when the
        // stream opens with a chord.
        EXPECT_EQ(c.insertToken < 0 ? 0 : c.stream.Offset(c.insertToken), check.GetKeyPosition()) << c.name;
    }
}

// ---- Bar index ----

TEST(IndexerTest, RecordsEachBarWithItsSignatureAndFirstToken) {
    MainScoreStaves staves;
    Stream s = Stream()
                   .Time(3, 5)
                   .Chord(5)
                   .Chord(5)
                   .Chord(5)
                   .Bar()
                   .PageStart()
                   .Chord(6)  // short: padded to the bar's end
                   .Bar()
                   .Time(2, 5)
                   .Chord(6)
                   .Bar()
                   .End();
    staves.Set(kStave, s.bytes);
    std::list<IndexBarRecord> bars = IndexStaveBars(kStave);
    ASSERT_EQ(3u, bars.size());
    // Start times add up the full bars: the half note of the second bar is padded to 3/4, so the
    // third starts at 3/4 + 3/4 = 3/2. The page start, token 5, is counted but is not the first
    // token of its bar, which is 6. A bar without a signature of its own queues 0/1.
    const struct {
        int pageStarts;
        const char* signature;
        const char* start;
        const char* read;
        int firstToken;
        const char* queue;
    } expected[] = {
        {0, "3/4", "0/1", "3/4", 0, "3/4 "},
        {1, "3/4", "3/4", "3/4", 6, "0/1 "},
        {1, "2/4", "3/2", "1/2", 8, "2/4 "},
    };
    int i = 0;
    for (const IndexBarRecord& bar : bars) {
        const auto& e = expected[i];
        std::string queue;
        for (const CTimeSig& t : bar.signatures)
            queue += std::to_string(t.numerator) + "/" + std::to_string(t.denominator) + " ";
        EXPECT_EQ(i, bar.barIndex);
        EXPECT_EQ(e.pageStarts, bar.pageStartsBefore) << "bar " << i;
        EXPECT_EQ(e.signature,
                  std::to_string(bar.signature.numerator) + "/" + std::to_string(bar.signature.denominator))
            << "bar " << i;
        EXPECT_EQ(e.start, Frac(bar.startTime)) << "bar " << i;
        EXPECT_EQ(e.read, Frac(bar.timeRead)) << "bar " << i;
        EXPECT_EQ(s.Offset(e.firstToken), bar.firstToken) << "bar " << i;
        EXPECT_EQ(e.queue, queue) << "bar " << i;
        EXPECT_EQ(i + 1, bar.barNumber);
        EXPECT_EQ(1, bar.barSpan);
        i++;
    }
}

TEST(IndexerTest, PageStreamStarts) {
    MainScoreStaves staves;
    Stream page = Stream().PlacedText(kTextExpression, 0, 0, L"t").PageStart().PageStart().End();
    // This has to run before the slot is filled, since the error is expected only while nothing is
    // in use.
    EXPECT_THROW(IndexPageStreamStarts(), CNiffWriterError);  // no slots in use
    staves.Set(0, page.bytes);
    // Each start is the offset just behind a page-start token, so the second one is that of the
    // end token.
    EXPECT_EQ((std::vector<int32_t>{page.Offset(2), page.Offset(3)}), IndexPageStreamStarts());
}

}  // namespace collectors_test
