/*
 * Checks how the time left in a bar is turned into rests. A clock is set to a signature and a
 * position, FillToBarEnd cuts the remainder, and a sink turns the rests it receives into a text
 * log that is compared with the expected string. One sink overrides the emit hooks, so the cutting
 * is seen on its own; the other is a reader fed by the NIFF padder, so duration, rest code and bar
 * count are seen together. Two tables cover the conversions to MusicXML divisions and to rest
 * codes.
 */
#include "score/barpadder.h"

#include <gtest/gtest.h>

#include <string>

#include "score/reader.h"
#include "score/readertime.h"

namespace {

using FileExporting::CTimeSig;

// Prints the fields as stored, without reducing them, so the expected strings also pin down the
// form of the fraction.
std::string Frac(const CBeatCounter& v) {
    return std::to_string(v.numerator) + "/" + std::to_string(v.denominator);
}

// Logs what the shared cutting asks of a padder.
class LoggingPadder : public CBarPadder {
public:
    std::string log;
    void EmitRest(ReaderTimeState&, const CBeatCounter& d, int voice) override {
        Add(Frac(d) + "v" + std::to_string(voice));
    }
    // The prefix separates one rest standing for an empty bar from a beat rest of the same length:
    // an empty 3/4 bar logs "whole 3/4v1".
    void EmitWholeBarRest(ReaderTimeState&, const CBeatCounter& d, int voice) override {
        Add("whole " + Frac(d) + "v" + std::to_string(voice));
    }

private:
    // The separator goes in front of later entries, so one rest gives no stray space and an
    // untouched log stays "".
    void Add(const std::string& s) { log += (log.empty() ? "" : " ") + s; }
};

// Voice 1 is passed by the cutting table so that the "v1" in its log shows the clock's voice
// reaching the sink, not the default 0.
ReaderTimeState ClockAt(CTimeSig signature, CBeatCounter timeInBar, int voice = 0) {
    ReaderTimeState clock;
    clock.timeSignature = signature;
    clock.timeInBar = timeInBar;
    clock.currentVoice = voice;
    return clock;
}

// Short pieces come first so that longer ones start on a beat: from 5/8 in 4/4, an eighth reaches
// 3/4 and a quarter then fills the bar. In 6/8 the missing 4/8 becomes four eighths instead of
// quarters. From 97/128 the gap is 31/128; 1/64, 1/32, 1/16 and 1/8 cover 30/128 and the last
// 1/128 stays unfilled.
TEST(BarPadderTest, CutsTheMissingTimeIntoBeatRestsShortestFirst) {
    const struct {
        const char* name;
        CTimeSig signature;
        CBeatCounter timeInBar;
        CBeatCounter unit;
        const char* rests;
    } cases[] = {
        {"three beats missing",                CTimeSig(4, 4),               CBeatCounter(1, 4),             CBeatCounter(1, 128),
         "1/4v1 1/4v1 1/4v1"                                                                                                                    },
        {"3/8 missing in 4/4",                 CTimeSig(4, 4),               CBeatCounter(5, 8),             CBeatCounter(1, 128), "1/8v1 1/4v1"},
        {"3/8 missing in 3/4",                 CTimeSig(3, 4),               CBeatCounter(3, 8),             CBeatCounter(1, 128), "1/8v1 1/4v1"},
        {"no rest longer than an eighth beat", CTimeSig(6, 8),               CBeatCounter(1, 4),             CBeatCounter(1, 128),
         "1/8v1 1/8v1 1/8v1 1/8v1"                                                                                                              },
        {"an empty bar is one whole-bar rest", CTimeSig(3, 4),               CBeatCounter(), CBeatCounter(1, 128),
         "whole 3/4v1"                                                                                                           },
        {"1/128 is below the smallest piece",                          CTimeSig(4,         4), CBeatCounter(127,           128), CBeatCounter(1,           128),
         ""             },
        {"a larger unit raises the smallest piece",                          CTimeSig(4,         4),  CBeatCounter(31,            32), CBeatCounter(1,            16),
         ""                                                                                                                      },
        {"time below the smallest piece is left",                          CTimeSig(4,         4),  CBeatCounter(97,           128), CBeatCounter(1,           128),
         "1/64v1 1/32v1 1/16v1 1/8v1"             },
        {"a full bar",                          CTimeSig(4,         4),   CBeatCounter(1,             1), CBeatCounter(1,           128),   ""                                                                                            },
        {"an overfull bar",                          CTimeSig(4,         4),   CBeatCounter(5,             4), CBeatCounter(1,           128),   ""},
    };
    for (const auto& c : cases) {
        // Clock and padder are rebuilt per row, because a log carried over would spoil the next
        // comparison.
        ReaderTimeState clock = ClockAt(c.signature, c.timeInBar, 1);
        LoggingPadder padder;
        padder.FillToBarEnd(clock, c.unit);
        EXPECT_EQ(c.rests, padder.log) << c.name;
    }
}

// The value is numerator * 4 * divisions / denominator when the denominator divides 4 * divisions:
// 3/8 at 4 divisions gives 3 * 16 / 8 = 6.
TEST(BarPadderTest, RestsInMusicXmlDivisions) {
    const struct {
        CBeatCounter duration;
        int divisions;
        int value;
    } cases[] = {
        {CBeatCounter(1, 4),  4, 4},
        {CBeatCounter(1, 8),  4, 2},
        {CBeatCounter(3, 8),  4, 6},
        {CBeatCounter(1, 12), 4, 1}, // 12 does not divide 16: the numerator alone
        {CBeatCounter(1, 12), 3, 1},
        {CBeatCounter(1, 6),  3, 2},
        {CBeatCounter(3, 4),  3, 9},
        {CBeatCounter(1, 1),  1, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, PaddingRestDivisions(c.duration, c.divisions))
            << Frac(c.duration) << " at " << c.divisions;
}

// A reader that keeps the rests a NIFF padder feeds it.
class RestSink : public CMRWReader {
public:
    std::string log;
    // Counted apart from the log to show that reading ahead keeps pace with the rests delivered.
    int preReads = 0;
    void OnRest(const RestRecord& r) override {
        log += (log.empty() ? "" : " ") + Frac(r.duration) + " code" + std::to_string(r.niffRestCode) +
               " bars" + std::to_string(r.barCount);
    }
    void PreReadToken() override { preReads++; }
};

TEST(BarPadderTest, NiffPadderFeedsTheReaderUntilItStops) {
    // The padder writes into this very object, so the sink has to outlive it.
    RestSink sink;
    CBarPadderNiff padder(sink);
    // 13/16 leaves 3/16, cut into 1/16 and 1/8; the two rests go with two pre-reads.
    ReaderTimeState bar = ClockAt(CTimeSig(4, 4), CBeatCounter(13, 16));
    padder.FillToBarEnd(bar, CBeatCounter(1, 128));
    EXPECT_EQ("1/16 code6 bars0 1/8 code5 bars0", sink.log);
    EXPECT_EQ(2, sink.preReads);

    RestSink whole;
    CBarPadderNiff wholePadder(whole);
    // An empty bar arrives as one rest with bar count 1 and code 2, the code of a whole rest,
    // although its duration is 3/4.
    ReaderTimeState empty = ClockAt(CTimeSig(3, 4), CBeatCounter());
    wholePadder.FillToBarEnd(empty, CBeatCounter(1, 128));
    EXPECT_EQ("3/4 code2 bars1", whole.log);

    RestSink stopped;
    // The stop is set before filling starts, so neither a rest nor a pre-read may happen, even for
    // an empty bar.
    stopped.stopRequested = 1;
    CBarPadderNiff stoppedPadder(stopped);
    stoppedPadder.FillToBarEnd(empty, CBeatCounter(1, 128));
    EXPECT_EQ("", stopped.log);
    EXPECT_EQ(0, stopped.preReads);
}

TEST(BarPadderTest, RestCodeByDenominator) {
    // The two arrays run in parallel and the loop bound 9 is written out, so a new pair has to
    // change all three. Denominators 3 and 128 share the fallback code 9.
    const int denominators[] = {1, 2, 4, 8, 16, 32, 64, 3, 128};
    const int codes[] = {2, 3, 4, 5, 6, 7, 8, 9, 9};
    for (int i = 0; i < 9; i++) EXPECT_EQ(codes[i], PaddingRestCode(CBeatCounter(1, denominators[i])));
}

}  // namespace
