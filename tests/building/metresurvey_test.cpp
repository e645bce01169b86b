// The metre survey of a page: bars measured on every staff, the majority per
// bar, and the open time signatures after bar lines rewritten where a new metre
// holds.
#include "building/metresurvey.h"

#include <vector>

#include <gtest/gtest.h>

#include "building/pagerecords.h"
#include "building/rhythmpass.h"
#include "score/streamevents.h"

namespace metresurvey_test {

using building_test::AssemblyTest;
using Bytes = std::vector<uint8_t>;

// The hidden time signature of no beats the assembly writes after every bar
// line, kept for a metre the survey may set there.
const Bytes kOpenSignature = {0x03, 0x80};

Bytes Chord(int code, int dots = 0) { return {0x0C, uint8_t(code << 2 | dots << 6), 0, 0, 0, 14}; }
Bytes Repeat(const Bytes& chord, int n) {
    Bytes b;
    for (int i = 0; i < n; i++) b.insert(b.end(), chord.begin(), chord.end());
    return b;
}
Bytes Quarters(int n) {
    Bytes b;
    for (int i = 0; i < n; i++) b.insert(b.end(), {0x0C, 5 << 2, 0, 0, 0, 14});
    return b;
}

// One system: two open time signatures before the first bar (as the assembly
// writes them), then the bars, each after a plain bar line and its open time
// signature.
Bytes System(const std::vector<Bytes>& bars) {
    Bytes s = {0x03, 0x80, 0x03, 0x80};
    for (size_t i = 0; i < bars.size(); i++) {
        if (i > 0) s.insert(s.end(), {0x00, 0x03, 0x80});
        s.insert(s.end(), bars[i].begin(), bars[i].end());
    }
    s.push_back(0x80);
    return s;
}

// The time-signature tokens of a stream in order, shown or not.
std::vector<Bytes> Signatures(const Bytes& stream) {
    std::vector<Bytes> found;
    for (int32_t at = 0, used = int32_t(stream.size()); at < used;
         at = NextTokenOffset(stream.data(), at, used))
        if ((stream[at] & 7) == kTimeToken) found.push_back({stream[at], stream[at + 1]});
    return found;
}

class MetreSurvey : public AssemblyTest {
protected:
    void SetUp() override {
        AssemblyTest::SetUp();
        SetRhythmCorrectionPasses({});
        SetStaveAssemblySettings({true});
        ReadingScore.staveCount = 3;
    }
    void TearDown() override {
        PageStreamsFromHandwriting = 0;
        AssemblyTest::TearDown();
    }
    static void SetStream(int slot, const Bytes& bytes) {
        ASSERT_TRUE(GrowPageStream(slot, int32_t(bytes.size())));
        std::copy(bytes.begin(), bytes.end(), PageStaffStreams.block[slot]);
        PageStaffStreams.used[slot] = int32_t(bytes.size());
    }
    // Both staves hold the same bars; the signatures of staff 1 after the pass.
    static std::vector<Bytes> Run(const std::vector<Bytes>& bars) {
        for (int slot = 1; slot <= 2; slot++) SetStream(slot, System(bars));
        EXPECT_TRUE(CorrectStreamRhythms());
        EXPECT_EQ(Signatures(Stream(1)), Signatures(Stream(2)));
        return Signatures(Stream(1));
    }
    // A page printing `printed` before the bars on both staves, ending with a
    // final bar line and its open time signature; staff 1's signatures after
    // the pass.
    static std::vector<Bytes> CorrectedSignatures(const Bytes& printed, const std::vector<Bytes>& bars) {
        ClearPageStreams();
        Bytes stream = printed;
        Bytes system = System(bars);
        system.insert(system.end() - 1, {0x38, 0x03, 0x80});
        stream.insert(stream.end(), system.begin(), system.end());
        for (int slot = 1; slot <= 2; slot++) SetStream(slot, stream);
        EXPECT_TRUE(CorrectStreamRhythms());
        return Signatures(Stream(1));
    }
};

TEST_F(MetreSurvey, OpenSignaturesBecomeTheMeasuredMetre) {
    const Bytes hidden = kOpenSignature;
    struct Case {
        const char* name;
        std::vector<Bytes> bars;
        std::vector<Bytes> signatures;
    } cases[] = {
        {"dotted halves read as 3/4, not 6/8",
         {Chord(6, 1), Chord(6, 1), Chord(6, 1)},
         {{0x1B, 0x45}, hidden, hidden, hidden}                                                 },
        {"four quarters are 4/4 with its common-metre bit",
         {Quarters(4), Quarters(4)},
         {{0x23, 0x65}, hidden, hidden}                                                         },
        {"a change that holds is written",
         {Quarters(3), Quarters(3), Quarters(4), Quarters(4), Quarters(4)},
         {{0x1B, 0x45}, hidden, hidden, {0x23, 0x65}, hidden, hidden}                           },
        {"a change of one bar is not",
         {Quarters(3), Quarters(3), Quarters(4), Quarters(3), Quarters(3)},
         {{0x1B, 0x45}, hidden, hidden, hidden, hidden, hidden}                                 },
        {"four dotted quarters are 12/8, not 3/2",
         {Repeat(Chord(5, 1), 4), Repeat(Chord(5, 1), 4)},
         {{0x63, 0x44}, hidden, hidden}                                                         },
        {"three halves stay 3/2, as beam votes for halves tell",
         {Repeat(Chord(6), 3), Repeat(Chord(6), 3)},
         {{0x1B, 0x46}, hidden, hidden}                                                         },
        {"five quarters are 5/4, not a 4/4 bar read long",
         {Quarters(5), Quarters(5), Quarters(5)},
         {{0x2B, 0x45}, hidden, hidden, hidden}                                                 },
        {"seven eighths are 7/8, not a 3/4 bar read long",
         {Repeat(Chord(4), 7), Repeat(Chord(4), 7)},
         {{0x3B, 0x44}, hidden, hidden}                                                         },
        {"five eighths are 5/8, not a 2/4 bar read long",
         {Repeat(Chord(4), 5), Repeat(Chord(4), 5)},
         {{0x2B, 0x44}, hidden, hidden}                                                         },
        {"a bar ending the system keeps its open signature",     {Quarters(3)}, {hidden, hidden}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPageStreams();
        EXPECT_EQ(Run(c.bars), c.signatures);
    }
}

// A page that prints no time signature at its start (a later page of a
// piece) read as a new score opens with the metre its first bar measures, as
// a signature of its own, also where nothing follows that bar: as a carried
// one (or none) no reader got a time signature at all. A first bar that
// measures otherwise than the next is not taken for the metre (voices read
// one after another make it twice as long), nor one before a printed time
// signature, which starts a metre of its own.
TEST_F(MetreSurvey, ANewScoreOpensWithTheMetreItsFirstBarMeasures) {
    const Bytes none;             // no signature shown at the opening
    Bytes change = {0x3B, 0x04};  // a printed 7/8 and a bar of it
    for (int i = 0; i < 7; i++) change.insert(change.end(), {0x0C, 4 << 2, 0, 0, 0, 14});
    struct Case {
        const char* name;
        std::vector<Bytes> bars;
        Bytes opening;  // the first signature of the system when shown
    } cases[] = {
        {"one bar and its bar line, nothing after it", {Quarters(4), {}},                       {0x23, 0x65}},
        {"three quarters and an empty bar",            {Quarters(3), {}},                       {0x1B, 0x45}},
        {"eight quarters, then bars of four",          {Quarters(8), Quarters(4), Quarters(4)}, none        },
        {"a bar ending the system",                    {Quarters(4)},                           none        },
        {"a short opening bar before a printed 7/8",   {Chord(5, 2), change, change},           none        },
        {"an opening bar of 7/8 before a printed 7/8", {Repeat(Chord(4), 7), change, change},   none        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPageStreams();
        std::vector<Bytes> got = Run(c.bars);
        ASSERT_FALSE(got.empty());
        if (c.opening.empty())
            EXPECT_NE(got[0][1] & 0x88, 0) << "shown: " << int(got[0][0]) << " " << int(got[0][1]);
        else
            EXPECT_EQ(got[0], c.opening);
    }
}

// Where a time signature read from the page is in force, a bar measured at
// another length is a misreading, not a new metre: a metre written for it
// moved every onset after it. Only a pick-up and a short last bar are
// written, each for itself, with the printed metre following again; and bars
// that cannot hold their own notes, which the export would refuse.
TEST_F(MetreSurvey, APrintedTimeSignatureHolds) {
    const Bytes hidden = kOpenSignature;
    const Bytes printed = {0x23, 0x05};  // 4/4 as the assembly writes it from the page
    struct Case {
        const char* name;
        std::vector<Bytes> bars;
        std::vector<Bytes> signatures;
    } cases[] = {
        {"bars read long",
         {Quarters(4), Quarters(6), Quarters(6), Quarters(4), Quarters(4)},
         {printed, hidden, hidden, hidden, hidden, hidden, hidden, hidden}            },
        {"bars read short",
         {Quarters(4), Quarters(3), Quarters(3), Quarters(4), Quarters(4)},
         {printed, hidden, hidden, hidden, hidden, hidden, hidden, hidden}            },
        {"a breve that no bar of the printed metre holds",
         {Quarters(4), Chord(8), Chord(8), Quarters(4), Quarters(4)},
         {printed, hidden, hidden, {0x23, 0x0E}, hidden, {0x23, 0x0D}, hidden, hidden}},
        {"a pick-up",
         {Quarters(1), Quarters(4), Quarters(4)},
         {printed, {0x0B, 0x0D}, hidden, {0x23, 0x0D}, hidden, hidden}                },
        {"a short last bar",
         {Quarters(4), Quarters(4), Quarters(2)},
         {printed, hidden, hidden, hidden, {0x13, 0x0D}, {0x23, 0x0D}}                },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorrectedSignatures(printed, c.bars), c.signatures);
    }
}

// A pick-up under a printed 7/8 or 5/4 keeps the length its notes give, with
// the printed metre after it: with no bar of such a metre known, the next bar
// had no agreed length, and the pick-up was padded to a full bar, moving every
// later onset of the score.
TEST_F(MetreSurvey, APickUpInAnOddMetreKeepsItsLength) {
    const Bytes hidden = kOpenSignature;
    struct Case {
        const char* name;
        Bytes printed;  // as the assembly writes it from the page
        std::vector<Bytes> bars;
        std::vector<Bytes> signatures;
    } cases[] = {
        {"three eighths before bars of 7/8",
         {0x3B, 0x04},
         {Repeat(Chord(4), 3), Repeat(Chord(4), 7), Repeat(Chord(4), 7)},
         {{0x3B, 0x04}, {0x1B, 0x0C}, hidden, {0x3B, 0x0C}, hidden, hidden}},
        {"two quarters before bars of 5/4",
         {0x2B, 0x05},
         {Quarters(2), Quarters(5), Quarters(5)},
         {{0x2B, 0x05}, {0x13, 0x0D}, hidden, {0x2B, 0x0D}, hidden, hidden}},
        {"bars of 7/8 read whole keep the printed metre",
         {0x3B, 0x04},
         {Repeat(Chord(4), 7), Repeat(Chord(4), 7), Repeat(Chord(4), 7)},
         {{0x3B, 0x04}, hidden, hidden, hidden, hidden, hidden}            },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorrectedSignatures(c.printed, c.bars), c.signatures);
    }
}

// A voice assignment that leaves out every event past the metre's beats.
void KeepBeats(StreamEvent* events, uint8_t* counts, int* slotCount, int numerator, int, int) {
    for (int s = numerator; s < *slotCount; s++)
        for (int k = 0; k < counts[s]; k++) events[s * kEventsPerSlot + k].voice = kVoiceLeftOut;
}

TEST_F(MetreSurvey, AChangedBarIsMeasuredAgainAgainstTheLastMetre) {
    // Four quarters measured in 3/4 are three beats: no 4/4 is written.
    RhythmCorrectionPasses passes;
    passes.assignEventVoices = KeepBeats;
    SetRhythmCorrectionPasses(passes);
    const Bytes hidden = kOpenSignature;
    std::vector<Bytes> expected = {
        {0x1B, 0x45},
        hidden, hidden, hidden, hidden
    };
    EXPECT_EQ(Run({Quarters(3), Quarters(3), Quarters(4), Quarters(4)}), expected);
    SetRhythmCorrectionPasses({});
}

TEST_F(MetreSurvey, BarsFromHandwritingAndWithoutAdvancedCorrectionKeepTheirOpenSignatures) {
    for (bool handwriting : {true, false}) {
        ClearPageStreams();
        PageStreamsFromHandwriting = handwriting;
        SetStaveAssemblySettings({handwriting});
        std::vector<Bytes> signatures = Run({Quarters(4), Quarters(4)});
        EXPECT_EQ(signatures, (std::vector<Bytes>(3, kOpenSignature))) << handwriting;
    }
}

TEST(BeamVotes, GroupsVoteForTheClassThatHoldsThem) {
    // Events one per position, voice 0; each row: duration codes and flags.
    struct Event {
        int code;
        uint8_t flags;
    };
    const uint8_t start = kEventChord | kEventBeamed, next = kEventChord | kEventBeamed | kEventBeamContinues;
    struct Case {
        const char* name;
        std::vector<Event> events;
        int votedClass;
        int votes;
        int total;
    } cases[] = {
        {"two beamed eighths",                              {{4, start}, {4, next}},            5, 1, 1},
        {"three beamed eighths",                            {{4, start}, {4, next}, {4, next}}, 6, 1, 1},
        {"a lone unbeamed eighth",                          {{4, kEventChord}},                 4, 1, 1},
        {"a rest inside the group counts and votes itself", {{4, start}, {4, 0}, {4, next}},    6, 1, 2},
        {"a dotted half votes for its code",                {{6, kEventChord}},                 6, 1, 1},
        {"grace notes do not vote",                         {{4, kEventChord | kEventGrace}},   4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StreamEvent> events(kEventGridSize);
        std::vector<uint8_t> counts(kEventGridSlots);
        int slots = 0;
        for (const Event& e : c.events) {
            StreamEvent& ev = events[slots * kEventsPerSlot];
            ev.durationCode = uint16_t(e.code);
            ev.ticks = 8 << e.code;
            ev.flags = e.flags;
            counts[slots++] = 1;
        }
        int votes[8] = {};
        CastBeamVotes(events.data(), counts.data(), slots, votes);
        EXPECT_EQ(votes[c.votedClass], c.votes);
        int total = 0;
        for (int v : votes) total += v;
        EXPECT_EQ(total, c.total);
    }
}

}  // namespace metresurvey_test
