/*
 * Checks the questions a reader asks about tokens ahead of it: how many chords a beam holds, how
 * many notes a tuplet, how long a slur runs and whether a tie finds its end. The tests build a
 * token stream, stand an asking reader at its start with Start, and put the question about one
 * token of that stream. In the beam counting and tuplet tests a WriterReader runs over the same
 * stream and logs what it decoded, so both answers can be compared. The stave settings are global,
 * so the fixture sets and restores them.
 */
#include "score/lookahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/score.h"
#include "score/tokendecode.h"
#include "score/tokenfields.h"
#include "streambuilder.h"

namespace lookahead_test {

using FileExporting::CTimeSig;
using Bytes = std::vector<uint8_t>;

// Indexes StaveAttributes and must stay below kStaveCount, because SetStave refuses an index equal
// to the count.
const int kStave = 3;
const int kStaveCount = 4;

// Prints the stored numerator and denominator as they are, so a comparison checks the terms as
// well as the value: "2/4" would not match "1/2".
std::string Frac(const CBeatCounter& v) {
    return std::to_string(v.numerator) + "/" + std::to_string(v.denominator);
}

using Stream = score_test::StreamBuilder;

class LookaheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // StaveAttributes outlives the test, so the old values are kept for TearDown; otherwise
        // later tests would inherit the five lines and the cleared tablature.
        savedLines_ = StaveAttributes.lineCount[kStave];
        savedTab_ = StaveAttributes.tablature[kStave];
        StaveAttributes.lineCount[kStave] = 5;
        StaveAttributes.tablature[kStave] = 0;
    }
    void TearDown() override {
        StaveAttributes.lineCount[kStave] = savedLines_;
        StaveAttributes.tablature[kStave] = savedTab_;
    }
    // A reader standing at the start of the stream, as the asking reader does.
    static void Start(CMRWReader& r, const Stream& s, CTimeSig sig = CTimeSig(4, 4)) {
        // The stave has to be set before Begin queues the time signature. Nothing is run here, so
        // the clock still stands at the beginning of the bar.
        r.SetStave(s.bytes.data(), int32_t(s.bytes.size()), 0, kStave, kStaveCount);
        r.Begin({sig});
    }

private:
    int32_t savedLines_ = 5;
    uint16_t savedTab_ = 0;
};

// An export writer's reader: decodes with the look-aheads and logs each chord's
// beam (and whether its first note's tie would find its end in the voice's
// next chord), each tuplet's counted notes and each slur's span.
class WriterReader : public CMRWReader {
public:
    std::vector<std::string> log;
    // Destroys the open states while this class's members still exist; the base destructor runs
    // after log is gone.
    ~WriterReader() override { openSpanners.Clear(); }
    bool IsNiffOutput() const override { return true; }
    // The base stops the run at a bar line. Doing nothing here lets Run go on, which the beam case
    // with a chord in a second bar relies on.
    void OnBarLine() override {}
    void OnChord(const StaveChord& c) override {
        // Reads the first notehead without a check, so a chord without noteheads must not reach
        // this logger.
        log.push_back("chord b" + std::to_string(c.beamed) + "s" + std::to_string(c.beamStart) + "n" +
                      std::to_string(c.beamChordCount) + "t" + std::to_string(c.noteheads[0].tie));
        CMRWReader::OnChord(c);
    }
    void NewTuplet(const DecodedTuplet& t) override {
        // Logged when the tuplet token is met, before its notes are read, so the count can come
        // only from looking ahead.
        log.push_back("tuplet" + std::to_string(t.noteCount));
        CMRWReader::NewTuplet(t);
    }
    // Logs the decoded span and opens no slur state, unlike NewTuplet, which hands its tuplet on
    // to the base.
    void SlurStart(const DecodedSlur& s) override { log.push_back("slur" + Frac(s.span)); }
    std::string Joined() const {
        std::string s;
        for (const std::string& e : log) s += (s.empty() ? "" : " ") + e;
        return s;
    }
};

struct BeamCase {
    const char* name;
    Stream stream;
    int count;          // CountBeamChords from token 0
    const char* calls;  // the writer's reader over the whole stream
};

// The second BeamChord argument is 2 for a chord that starts a beam, 1 for one that goes on with
// it and 0 by default. In the log b, s, n and t are beamed, beam start, chord count and tie:
// "b1s1n3t1" starts a beam of three and its tie would find an end. The count is logged with the
// starting chord; the chords after it show n0. A beam of one chord keeps n1 but loses b and s.
TEST_F(LookaheadTest, BeamCounts) {
    // clang-format off
    const BeamCase cases[] = {
        {"a beam of three eighths",
         Stream().BeamChord(4, 2).BeamChord(4, 1).BeamChord(4, 1).BeamChord(6).BarEnd().End(), 3,
         "chord b1s1n3t1 chord b1s0n0t1 chord b1s0n0t1 chord b0s0n0t0"},
        {"a new beam after three ends the first",
         Stream().BeamChord(4, 2).BeamChord(4, 1).BeamChord(4, 1).BeamChord(4, 2).BeamChord(4, 1).BeamChord(5).BarEnd().End(), 3,
         "chord b1s1n3t1 chord b1s0n0t1 chord b1s0n0t1 chord b1s1n2t1 chord b1s0n0t1 chord b0s0n0t0"},
        {"a beam start followed by an unbeamed chord loses its flags",
         Stream().BeamChord(4, 2).BeamChord(4).BeamChord(6).BeamChord(5).BarEnd().End(), 1,
         "chord b0s0n1t1 chord b0s0n0t1 chord b0s0n0t1 chord b0s0n0t0"},
        {"chords of another voice do not count or stop it",
         Stream().BeamChord(4, 2).BeamChord(6, 0, 1).BeamChord(4, 1).BarEnd().End(), 2,
         "chord b1s1n2t1 chord b0s0n0t0 chord b1s0n0t0"},
        {"the end of the bar ends the beam",
         Stream().BeamChord(4, 2).BeamChord(6).BeamChord(5).BeamChord(4, 1).BarEnd().BeamChord(4, 1).BarEnd().End(), 1,
         "chord b0s0n1t1 chord b0s0n0t1 chord b0s0n0t1 chord b1s0n0t1 chord b1s0n0t0"},
    };
    // clang-format on
    for (const BeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMRWReader asking;
        Start(asking, c.stream);
        EXPECT_EQ(c.count, CountBeamChords(c.stream.At(0), kStave, asking));
        EXPECT_EQ(c.stream.starts[0], size_t(asking.CurrentOffset()));  // the asking reader did not move

        // A second reader is used because the asking one must stay at the start, while this one
        // consumes the stream.
        WriterReader writer;
        Start(writer, c.stream);
        writer.Run(0);
        EXPECT_EQ(c.calls, writer.Joined());
    }
}

TEST_F(LookaheadTest, NextBeamGoesOnOnlyInsideTheBeam) {
    // Three beamed eighths and a plain quarter. From the third eighth the next chord is the
    // quarter, which carries no beam value, so the beam does not go on.
    Stream s = Stream().BeamChord(4, 2).BeamChord(4, 1).BeamChord(4, 1).BeamChord(5).BarEnd().End();
    const struct {
        const char* name;
        int chord;
        bool goesOn;
    } cases[] = {
        {"from the first",  0, true },
        {"from the middle", 1, true },
        {"from the last",   2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMRWReader asking;
        Start(asking, s);
        // The token asked about may lie ahead of the asking reader, which still stands at the
        // first chord.
        EXPECT_EQ(c.goesOn, BeamContinuesAfter(s.At(c.chord), kStave, asking));
    }
}

// A tuplet span of 32 is a quarter, as 128 makes a whole note. In the triplet an eighth lasts 1/8
// * 2/3 = 1/12, so three of them fill the span. A quarter and an eighth also do, with 1/6 + 1/12 =
// 1/4, and give a count of 2. The chords behind the span must not be counted.
TEST_F(LookaheadTest, TupletNotesAreCounted) {
    const struct {
        const char* name;
        Stream stream;
        int notes;
    } cases[] = {
        {"a triplet of eighths",
         Stream()
             .Tuplet(32,     3, 15)
             .BeamChord(4)
             .BeamChord(4)
             .BeamChord(4)
             .BeamChord(5)
             .BeamChord(6)
             .BarEnd()
             .End(),
         3                                                                                               },
        {"a rest counts too",
         Stream()
             .Tuplet(32,     3, 15)
             .BeamChord(4)
             .Rest(4)
             .BeamChord(4)
             .BeamChord(5)
             .BeamChord(6)
             .BarEnd()
             .End(),
         3                                                                                               },
        {"a quarter and an eighth fill a triplet",
         Stream().Tuplet(32, 3, 15).BeamChord(5).BeamChord(4).BeamChord(5).BeamChord(6).BarEnd().End(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMRWReader asking;
        Start(asking, c.stream);
        EXPECT_EQ(c.notes, CountTupletNotes(c.stream.At(0), kStave, asking));
        // The tuplet being counted must not stay behind as an open state in the reader that asked.
        EXPECT_EQ(0, asking.openSpanners.Count());

        WriterReader writer;
        Start(writer, c.stream);
        writer.Run(0);
        EXPECT_EQ("tuplet" + std::to_string(c.notes), writer.log.at(0));
    }
}

TEST_F(LookaheadTest, SlurSpanGainsTheNextNoteAndIsMeasured) {
    Stream s = Stream().Slur(32).BeamChord(5).BeamChord(5).BeamChord(5).BeamChord(5).BarEnd().End();
    CMRWReader asking;
    Start(asking, s);
    EXPECT_EQ("1/4", Frac(NextChordDuration(s.At(0), kStave, asking)));
    // With the fourth argument true the next chord's duration is added to the token's own span:
    // 1/4 + 1/4 = 1/2. With false, further down, the plain 1/4 comes back.
    EXPECT_EQ("1/2", Frac(DecodeSlurToken(s.At(0), kStave, asking, true, false).span));
    CBeatCounter measured;
    // Asserted rather than expected, because the value is read on the next line and means nothing
    // if the measuring failed.
    ASSERT_TRUE(MeasureSlur(s.At(0), kStave, asking, &measured));
    EXPECT_EQ("1/2", Frac(measured));
    EXPECT_EQ("1/4", Frac(DecodeSlurToken(s.At(0), kStave, asking, false, false).span));

    // A slur whose end lies past the stave's end is not measured: its span stays.
    Stream open = Stream().Slur(256).BeamChord(5).BeamChord(5).BarEnd().End();
    Start(asking, open);
    EXPECT_FALSE(MeasureSlur(open.At(0), kStave, asking, &measured));
    // A span of 256 is two whole notes, and the next quarter makes 9/4. The stream holds just two
    // quarters, so no end is reached and the computed sum is kept.
    EXPECT_EQ("9/4", Frac(DecodeSlurToken(open.At(0), kStave, asking, true, true).span));
}

TEST_F(LookaheadTest, TieWalkFindsTheNextChordOfItsVoice) {
    const struct {
        const char* name;
        Stream stream;
        int endFound;
    } cases[] = {
        {"the same step in the same bar",        Stream().BeamChord(6, 0, 0, 3).BeamChord(6,         0,                                   0,                                         3).BarEnd().End(),
         1                                                                                                                                                                                                                                                                                  },
        {"another step",                         Stream().BeamChord(6, 0, 0, 3).BeamChord(6,         0,                                   0,                                         4).BarEnd().End(),                              0                                                      },
        {"a rest between",                       Stream().BeamChord(6, 0, 0, 3).Rest(5).BeamChord(5, 0,                                   0,                                         3).BarEnd().End(),                              0                                                      },
        {"another voice's chord is passed over",
         Stream().BeamChord(5,                                         0, 0, 3).BeamChord(5,         0,                                   1,                                         3).BeamChord(5,                                 0,                                                       0, 3).BarEnd().End(), 1},
        {"into the next bar",                     Stream().BeamChord(7,                                        0,                                         0,                        3).BarEnd().BeamChord(7,      0, 0, 3).BarEnd().End(),
         1                                                 },
        {"past a bar line nothing is offered",
         Stream().BeamChord(7,                                                            0,                                                             0,                           3).BarEnd().Bar().BeamChord(7,                                                                       0,                                              0,                          3).BarEnd().End(),                 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMRWReader asking;
        Start(asking, c.stream);
        // The walk takes the voice first and the step second; FindTieEnd below takes the step 3
        // before the voice 0. Swapping them would look for step 0 in voice 3.
        CMRWReaderTie walk(0, 3);
        // Has to come before Run: the walk gets no SetStave of its own and takes its stream from
        // the asking reader.
        walk.StartLookahead(asking, c.stream.At(0), kStave);
        walk.Run(0);
        EXPECT_EQ(c.endFound, walk.tie.endFound);
        EXPECT_EQ(c.endFound, FindTieEnd(c.stream.At(0), kStave, 3, 0, asking));
    }
}

// The look-ahead continues from the asking reader's clock: a chord that does
// not fit what is left of the bar is not seen.
TEST_F(LookaheadTest, StartsFromTheAskingReadersClock) {
    Stream s = Stream().BeamChord(6).BeamChord(5, 2).BeamChord(5, 1).BarEnd().End();
    CMRWReader fresh;
    Start(fresh, s, CTimeSig(3, 4));
    // The clock is still at zero although the token asked about is the second one, so the leading
    // half note takes no room and both quarters fit into 3/4.
    EXPECT_EQ(2, CountBeamChords(s.At(1), kStave, fresh));
    fresh.clock.voices[0].position = CBeatCounter(5, 8);  // only an eighth is left
    // The bar time is moved along with the voice's position so that the two agree. From 5/8 to 3/4
    // is 1/8, too little for the first quarter, which gives a count of 0.
    fresh.clock.timeInBar = CBeatCounter(5, 8);
    EXPECT_EQ(0, CountBeamChords(s.At(1), kStave, fresh));
}

TEST_F(LookaheadTest, RefusesATokenOutsideTheAskingStream) {
    Stream s = Stream().BeamChord(4, 2).BarEnd().End();
    // Holds the same tokens as the first stream but in its own buffer: what counts is where the
    // token lies, not what it contains.
    Stream other = Stream().BeamChord(4, 2).BarEnd().End();
    CMRWReader asking;
    Start(asking, s);
    EXPECT_THROW(CountBeamChords(other.At(0), kStave, asking), CNiffWriterError);
    // Without SetStave there is no stream the token could belong to, so the question is refused as
    // well.
    CMRWReader unset;
    EXPECT_THROW(CountBeamChords(s.At(0), kStave, unset), CNiffWriterError);
}

}  // namespace lookahead_test
