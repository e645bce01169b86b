#include "reading/pipeline/rhythmcorrection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "score/score.h"
#include "score/scorehooks.h"
#include "score/streambuilder.h"
#include "score/tokens.h"

namespace rhythmcorrection_test {

using Stream = score_test::StreamBuilder;

// Duration codes: 3 sixteenth, 4 eighth, 5 quarter, 6 half, 7 whole.
const uint8_t kTupletByte = 134;
const uint8_t kFingeringByte = 127;

// The token `i` of the stream with its stem turned down.
Stream Down(Stream s, std::initializer_list<int> tokens) {
    for (int i : tokens) ChordToken::StemDown::Set(s.bytes.data() + s.Offset(i), 1);
    return s;
}
Stream Shared(Stream s, std::initializer_list<int> tokens) {
    for (int i : tokens) {
        uint8_t* t = s.bytes.data() + s.Offset(i);
        if (TokenKindOf(t) == kChordToken)
            ChordToken::SharesTime::Set(t, 1);
        else
            RestToken::SharesTime::Set(t, 1);
    }
    return s;
}
Stream Dotted(Stream s, std::initializer_list<int> tokens) {
    for (int i : tokens) ChordToken::Dots::Set(s.bytes.data() + s.Offset(i), 1);
    return s;
}
Stream DottedRests(Stream s, std::initializer_list<int> tokens) {
    for (int i : tokens) RestToken::Dots::Set(s.bytes.data() + s.Offset(i), 1);
    return s;
}
// Chord byte 2 bit 2 on token `i`: the chord starts a moment of its own.
Stream Marked(Stream s, int i) {
    ChordToken::Byte2Flag::Set(s.bytes.data() + s.Offset(i), 1);
    return s;
}
Stream& Fingering(Stream& s, std::initializer_list<uint8_t> digits) {
    std::vector<uint8_t> t = {kFingeringByte, 5, 0};
    t.insert(t.end(), digits.begin(), digits.end());
    return s.Append(t.data(), int(t.size()));
}
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    return s;
}

// An event's box rows on the page.
struct Box {
    uint16_t top, bottom;
};

struct Grid {
    StreamEvent events[kEventGridSize];
    uint8_t counts[kEventGridSlots];
    int positions = 0;
    explicit Grid(const Stream& s) {
        DecodeStreamEvents(s.bytes.data(), 0, s.Size(), -1, events, counts, &positions);
    }
    StreamEvent& At(int p, int s) { return events[p * kEventsPerSlot + s]; }
    // Gives the events their boxes, in stream order.
    void SetBoxes(const std::vector<Box>& boxes) {
        size_t i = 0;
        for (int p = 0; p < positions; p++)
            for (int s = 0; s < counts[p]; s++, i++) {
                At(p, s).boxTop = boxes.at(i).top;
                At(p, s).boxBottom = boxes.at(i).bottom;
            }
    }
    std::vector<int> Voices() const {
        std::vector<int> v;
        for (int p = 0; p < positions; p++)
            for (int s = 0; s < counts[p]; s++) v.push_back(events[p * kEventsPerSlot + s].voice);
        return v;
    }
};

bool OneVoice() { return true; }

class RhythmCorrectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallRhythmCorrection();
        SetRhythmCorrectionSettings({});
        HandwritingScoreFlag = 0;
        ScoreFormatVersion = kCurrentScoreFormatVersion;
    }
    void TearDown() override {
        SetRhythmCorrectionPasses({});
        SetRhythmCorrectionSettings({});
        HandwritingScoreFlag = 0;
    }
    // The bar through the advanced driver; its bytes afterwards.
    static std::vector<uint8_t> Correct(const Stream& bar, int numerator, int code = 5) {
        std::vector<uint8_t> bytes = bar.bytes;
        bytes.resize(bytes.size() * 2 + 16);
        int32_t end = CorrectBarRhythm(bytes.data(), bar.Size(), -1, numerator, code, 0);
        bytes.resize(size_t(end));
        return bytes;
    }
};

TEST_F(RhythmCorrectionTest, CorrectedBarsAreWrittenBack) {
    const uint8_t triplet[] = {kTupletByte, 32, 0, 3 + 128, 15};
    Stream threeText;
    threeText.BeamChord(4, 2);
    Fingering(threeText, {3, 0, 0, 0, 0}).BeamChord(4, 1).BeamChord(4, 1).Chord(5);
    // The stray eighth sits high with its stem down among low stems up; no
    // tuplet, dot or other value makes up for it, only a dropped note does.
    Stream stray =
        Down(Stream().Chord(5, 0, 2).Chord(5, 0, 3).Chord(4, 0, 9).Chord(5, 0, 2).Chord(5, 0, 4), {2});
    // Two voices that each fill the bar, and a quarter rest read from an
    // accidental between them: the upper voice a half and two quarters, the
    // lower one three quarters, a dotted eighth and a sixteenth. Unprinted
    // triplets in both voices once made the bar look full, leaving the lower
    // voice short (which counts as full beside a full voice): the export wrote
    // that bar short and every later note of the stave came early.
    Stream strayRest = Stream().Chord(5, 0, 3).Chord(6, 0, 6).Chord(5, 0, 2).Rest(5).Chord(5, 0, 0);
    strayRest.Chord(5, 0, 2).BeamChord(4, 2, 0, 5).Chord(5, 0, 9).BeamChord(3, 1, 0, 5);
    strayRest = Dotted(Shared(Down(strayRest, {0, 2, 4, 6, 8}), {1, 5, 7}), {6});
    Stream strayRestGone = Stream().Chord(5, 1, 3).Chord(6, 0, 6).Chord(5, 1, 2).Chord(5, 1, 0);
    strayRestGone.Chord(5, 0, 2).BeamChord(4, 2, 1, 5).Chord(5, 0, 9).BeamChord(3, 1, 1, 5);
    strayRestGone = Dotted(Shared(Down(strayRestGone, {0, 2, 3, 5, 7}), {1, 4, 6}), {5});
    // Two voices that fill the bar and an eighth rest misread from a natural
    // beside the upper voice's sixteenth, marked fixed so that it may not be
    // dropped: a triplet over the lower voice's two eighths and the rest
    // fills both voices, but the rest would start before the sixteenth it
    // was read with, and the export wrote that bar short too. Left as read.
    Stream keptRest = Stream().Chord(6, 0, 1).Chord(5, 0, 6).Chord(5, 0, 8).BeamChord(4, 2, 0, 2);
    keptRest.BeamChord(4, 2, 0, 9).BeamChord(4, 1, 0, 2).BeamChord(3, 1, 0, 8).Rest(4).Chord(5, 0, 1);
    keptRest.BeamChord(4, 2, 0, 7).BeamChord(4, 1, 0, 9);
    keptRest = Dotted(Shared(Down(keptRest, {0, 3, 5, 8}), {1, 4, 7, 9}), {4});
    RestToken::Byte1Flag4::Set(keptRest.bytes.data() + keptRest.Offset(7), 1);
    Stream keptRestAsRead = Stream().Chord(6, 1, 1).Chord(5, 0, 6).Chord(5, 0, 8).BeamChord(4, 2, 1, 2);
    keptRestAsRead.BeamChord(4, 2, 0, 9)
        .BeamChord(4, 1, 1, 2)
        .BeamChord(3, 1, 0, 8)
        .Rest(4, 1)
        .Chord(5, 1, 1);
    keptRestAsRead.BeamChord(4, 2, 0, 7).BeamChord(4, 1, 0, 9);
    keptRestAsRead = Dotted(Shared(Down(keptRestAsRead, {0, 3, 5, 8}), {1, 4, 7, 9}), {4});
    RestToken::Byte1Flag4::Set(keptRestAsRead.bytes.data() + keptRestAsRead.Offset(7), 1);
    // clang-format off
    const struct {
        const char* name;
        Stream bar;
        int numerator;
        bool handwriting;
        Stream written;
    } cases[] = {
        {"a triplet of eighths",
         Stream().BeamChord(4, 2).BeamChord(4, 1).BeamChord(4, 1).Chord(5), 2, false,
         Stream().Append(triplet, 5).BeamChord(4, 2).BeamChord(4, 1).BeamChord(4, 1).Chord(5)},
        {"a triplet whose 3 stands over its middle note: the text becomes the number",
         threeText, 2, false,
         Stream().Append(triplet, 5).BeamChord(4, 2).BeamChord(4, 1).BeamChord(4, 1).Chord(5)},
        {"an eighth read as a quarter at the end of a beam",
         Stream().BeamChord(4, 2).BeamChord(4, 1).Chord(5).Chord(4), 2, false,
         Stream().BeamChord(4, 2).BeamChord(4, 1).BeamChord(4, 1).Chord(4)},
        {"a beam read as two is joined again",
         Stream().BeamChord(4, 2).BeamChord(4, 2).Chord(5), 2, false,
         Stream().BeamChord(4, 2).BeamChord(4, 1).Chord(5)},
        {"five chords at one moment stay together",
         Shared(Stream().Chord(5).Chord(5, 0, 2).Chord(5, 0, 4).Chord(5, 0, 6).Chord(5, 0, 8).Chord(5), {1, 2, 3, 4}),
         3, false,
         Shared(Stream().Chord(5).Chord(5, 2, 2).Chord(5, 2, 4).Chord(5, 2, 6).Chord(5, 0, 8).Chord(5), {1, 2, 3, 4})},
        {"a chord marked to follow the one it was read with gets a moment of its own",
         Marked(Shared(Stream().Chord(5).Chord(5, 0, 4), {1}), 1), 2, false,
         Marked(Stream().Chord(5).Chord(5, 0, 4), 1)},
        {"a dotted quarter read without its dot",
         Stream().Chord(5).Chord(4).Chord(5), 3, false,
         Stream().Add({kChordToken | 1 << 3, 5 << 2 | 1 << 6, 0, 0, 0, 12}).Chord(4).Chord(5)},
        {"a dotted sixteenth rest read without its dot, a thirty-second rest after it",
         Stream().Rest(3).Rest(2).Chord(4).Chord(5), 2, false,
         DottedRests(Stream().Rest(3).Rest(2).Chord(4).Chord(5), {0})},
        {"an overfull bar loses its stray note",
         stray, 4, false,
         Stream().Chord(5, 0, 2).Chord(5, 0, 3).Chord(5, 0, 2).Chord(5, 0, 4)},
        {"a stray rest beside two full voices is dropped", strayRest, 4, false, strayRestGone},
        {"a kept rest beside two full voices gets no triplet that takes its moment apart", keptRest, 4, false,
         keptRestAsRead},
        {"an unknown meter: the voices are made equal",
         Down(Shared(Stream().Chord(5).Add({kChordToken | 1 << 3, 6 << 2 | 1 << 6, 0, 0, 0, 12}).Chord(5), {1}), {1}),
         0, false,
         Down(Shared(Stream().Chord(5).Chord(6, 1).Chord(5), {1}), {1})},
        {"two voices by stem direction with a rest between",
         Down(Shared(Stream().Chord(5, 0, 6).Chord(5, 0, 1).Chord(5, 0, 6).Rest(5), {1, 3}), {1}), 2, false,
         Down(Shared(Stream().Chord(5, 0, 6).Chord(5, 1, 1).Chord(5, 0, 6).Rest(5, 1), {1, 3}), {1})},
        {"a handwritten bar only gets tuplet marking: a quarter and an eighth in a quarter's time",
         stray, 4, true,
         Down(Stream().Chord(5, 0, 2).Append(triplet, 5).Chord(5, 0, 3).Chord(4, 0, 9).Chord(5, 0, 2)
                  .Chord(5, 0, 4), {3})},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandwritingScoreFlag = c.handwriting;
        EXPECT_EQ(Hex(c.written.bytes), Hex(Correct(c.bar, c.numerator)));
    }
}

// Page reading hands small flagged and beamed chords over as grace notes,
// which take no time. Where the normal notes fill the bar they stay grace
// notes; where the bar is short without them (a passage of cue notes) they
// take their time back and are written back as cue notes: the write-back
// once kept the grace flag, and the passage lost its time again.
Stream Small(Stream s, std::initializer_list<int> tokens, bool grace) {
    for (int i : tokens) {
        uint8_t* t = s.bytes.data() + s.Offset(i);
        ChordToken::SmallNote::Set(t, 1);
        ChordToken::Grace::Set(t, grace);
    }
    return s;
}

TEST_F(RhythmCorrectionTest, SmallChordsTakeTimeOnlyWhereTheBarNeedsIt) {
    const uint8_t triplet[] = {kTupletByte, 32, 0, 3 + 128, 15};
    const uint8_t sixteenthsTriplet[] = {kTupletByte, 16, 0, 3 + 128, 7};
    // A quarter, a grace note, a printed triplet of sixteenths, an eighth, a
    // sixteenth rest and three plain sixteenths: the printed triplet alone
    // fills the bar. Timing the grace note and making the plain sixteenths a
    // second triplet fills it too, and won because the timed grace counted
    // as one more event kept: the bar's last notes came out as a triplet.
    Stream graceBeforeTriplet = Stream().Chord(5).Chord(3, 0, 5).BeamChord(3, 2);
    Fingering(graceBeforeTriplet, {3, 0, 0, 0, 0}).BeamChord(3, 1).BeamChord(3, 1).Chord(4).Rest(3);
    graceBeforeTriplet = Small(graceBeforeTriplet.BeamChord(3, 2).BeamChord(3, 1).BeamChord(3, 1), {1}, true);
    Stream graceBeforeTripletRead =
        Stream().Chord(5).Chord(3, 0, 5).Append(sixteenthsTriplet, 5).BeamChord(3, 2);
    graceBeforeTripletRead.BeamChord(3, 1).BeamChord(3, 1).Chord(4).Rest(3);
    graceBeforeTripletRead =
        Small(graceBeforeTripletRead.BeamChord(3, 2).BeamChord(3, 1).BeamChord(3, 1), {1}, true);
    // clang-format off
    const struct {
        const char* name;
        Stream bar;
        int numerator;
        Stream written;
    } cases[] = {
        {"a grace note before the second of two quarters",
         Small(Stream().Chord(5, 0, 2).Chord(4, 0, 5).Chord(5, 0, 4), {1}, true), 2,
         Small(Stream().Chord(5, 0, 2).Chord(4, 0, 5).Chord(5, 0, 4), {1}, true)},
        {"cue eighths after a quarter in a bar of two",
         Small(Stream().Chord(5, 0, 2).Chord(4, 0, 5).Chord(4, 0, 4), {1, 2}, true), 2,
         Small(Stream().Chord(5, 0, 2).Chord(4, 0, 5).Chord(4, 0, 4), {1, 2}, false)},
        {"a bar of cue notes alone",
         Small(Stream().Chord(4, 0, 2).Chord(4, 0, 5).Chord(5, 0, 4), {0, 1, 2}, true), 2,
         Small(Stream().Chord(4, 0, 2).Chord(4, 0, 5).Chord(5, 0, 4), {0, 1, 2}, false)},
        {"a grace note inside a triplet of eighths: the triplet is still found",
         Small(Stream().BeamChord(4, 2).BeamChord(4, 1).Chord(4, 0, 5).BeamChord(4, 1).Chord(5), {2}, true), 2,
         Small(Stream().Append(triplet, 5).BeamChord(4, 2).BeamChord(4, 1).Chord(4, 0, 5).BeamChord(4, 1).Chord(5), {3}, true)},
        {"cue notes after a rest",
         Small(Stream().Rest(5).Chord(4, 0, 5).Chord(4, 0, 4), {1, 2}, true), 2,
         Small(Stream().Rest(5).Chord(4, 0, 5).Chord(4, 0, 4), {1, 2}, false)},
        {"a grace note before a printed triplet stays a grace note", graceBeforeTriplet, 3,
         graceBeforeTripletRead},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(c.written.bytes), Hex(Correct(c.bar, c.numerator)));
    }
}

TEST_F(RhythmCorrectionTest, TextsAndEntriesFollowTheirTokens) {
    // Entries 100 on: a slur, a fingering "4" and its half note, a quarter rest
    // that goes (the bar is 4/4), a half note; five more entries after the bar.
    Stream bar;
    bar.Slur(64);
    Fingering(bar, {4, 0, 0, 0, 0}).Chord(6).Rest(5).Chord(6);
    const int first = 100;
    ReadingScore.entryCount = first + 10;
    for (int i = 0; i < 10; i++) ReadingScore.entries[first + i] = {i, i, 10 * i, 10 * i + 5};
    std::vector<uint8_t> bytes = bar.bytes;
    bytes.resize(bytes.size() * 2);
    int32_t end = CorrectBarRhythm(bytes.data(), bar.Size(), first, 4, 5, 0);
    bytes.resize(size_t(end));
    Stream expected;
    expected.Slur(64);
    Fingering(expected, {4, 0, 0, 0, 0}).Chord(6).Chord(6);
    EXPECT_EQ(Hex(expected.bytes), Hex(bytes));
    EXPECT_EQ(first + 9, ReadingScore.entryCount);
    std::vector<int32_t> lefts;
    for (int i = 0; i < 9; i++) lefts.push_back(ReadingScore.entries[first + i].left);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9}), lefts);  // the rest's entry is gone
    EXPECT_EQ(10, ReadingScore.entries[first + 1].top);                   // the text kept its box
    ReadingScore.entryCount = 0;
}

TEST_F(RhythmCorrectionTest, AFullEntryTableLeavesTheBarAsRead) {
    Stream bar = Stream().BeamChord(4, 2).BeamChord(4, 1).BeamChord(4, 1).Chord(5);
    for (int count : {kMaxScoreIndexEntries, kMaxScoreIndexEntries - 1}) {
        SCOPED_TRACE(count);
        ReadingScore.entryCount = int16_t(count);
        std::vector<uint8_t> bytes = bar.bytes;
        bytes.resize(bytes.size() * 2);
        int32_t end = CorrectBarRhythm(bytes.data(), bar.Size(), count - 4, 2, 5, 0);
        bool full = count == kMaxScoreIndexEntries;
        EXPECT_EQ(full ? bar.Size() : bar.Size() + 5, end);
        EXPECT_EQ(full ? kMaxScoreIndexEntries : count + 1, ReadingScore.entryCount);
        if (full) {
            EXPECT_EQ(Hex(bar.bytes), Hex(std::vector<uint8_t>(bytes.begin(), bytes.begin() + end)));
        }
    }
    ReadingScore.entryCount = 0;
}

// The search can hand a chord a value no chord token holds (a fret number's
// code, taken from a neighbour); written back, the chord would make the read
// score unexportable, so it keeps the value it was read with.
TEST_F(RhythmCorrectionTest, ChordsAreWrittenBackOnlyWithValuesAChordHolds) {
    const struct {
        const char* name;
        int code, dots;
        int writtenCode, writtenDots;
    } cases[] = {
        {"a fret number's code",          kOneTickDurationCode,      0, 5,                     0},
        {"a code past the breve, dotted", kMaxChordDurationCode + 1, 1, 5,                     0},
        {"a breve",                       kMaxChordDurationCode,     0, kMaxChordDurationCode, 0},
        {"a dotted eighth",               4,                         1, 4,                     1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream bar = Stream().Chord(5).Chord(5, 0, 2);
        Grid grid(bar);
        ASSERT_EQ(grid.positions, 2);
        grid.At(0, 0).durationCode = uint16_t(c.code);
        grid.At(0, 0).dots = uint16_t(c.dots);
        std::vector<uint8_t> bytes = bar.bytes;
        bytes.resize(bytes.size() * 2 + 16);
        int32_t end = ApplyRhythmCorrection(bytes.data(), 0, bar.Size(), grid.events, grid.counts,
                                            grid.positions, -1, 0, false);
        ASSERT_EQ(end, bar.Size());
        EXPECT_EQ(ChordToken::DurationCode::Get(bytes.data()), c.writtenCode);
        EXPECT_EQ(ChordToken::Dots::Get(bytes.data()), c.writtenDots);
        EXPECT_EQ(ChordToken::DurationCode::Get(bytes.data() + bar.Offset(1)), 5) << "the next chord as read";
    }
}

// Any bar comes back as whole tokens with one entry each, and keeps every
// token that is not a chord, rest, tuplet or fingering.
TEST_F(RhythmCorrectionTest, MixedBarsStayWhole) {
    uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    };
    for (int bar = 0; bar < 60; bar++) {
        SCOPED_TRACE(bar);
        Stream s;
        int tokens = 3 + next(9);
        for (int i = 0; i < tokens; i++) {
            switch (next(9)) {
            case 0: s.Rest(3 + next(4), next(4), i > 0 && next(3) == 0); break;
            case 1: s.Tuplet(32, 3, 15, next(2)); break;
            case 2: Fingering(s, {uint8_t(next(16)), 0, 0, 0, uint8_t(next(256))}); break;
            case 3: s.Slur(64); break;
            case 4: s.BeamChord(3 + next(2), next(3), next(2), next(12)); break;
            default: {
                s.Chord(3 + next(5), next(4), next(16), i > 0 && next(3) == 0);
                uint8_t* t = s.bytes.data() + s.Offset(int(s.starts.size()) - 1);
                ChordToken::StemDown::Set(t, next(2));
                ChordToken::Dots::Set(t, next(4) == 0);
                ChordToken::Byte2Flag::Set(t, next(6) == 0);
            }
            }
        }
        const int first = 10;
        ReadingScore.entryCount = int16_t(first + int(s.starts.size()) + 3);
        for (int i = 0; i < ReadingScore.entryCount; i++) ReadingScore.entries[i] = {i, i, 4 * i, 4 * i + 2};
        std::vector<uint8_t> bytes = s.bytes;
        bytes.resize(bytes.size() * 2);
        int32_t end = CorrectBarRhythm(bytes.data(), s.Size(), first, 1 + next(6), 4 + next(2), 0);
        int count = 0, slurs = 0;
        int32_t at = 0;
        while (at < end && TokenFitsBefore(bytes.data(), at, end)) {
            if (TokenKindOf(bytes.data() + at) == kAttributeToken &&
                AttributeToken::SubCode::Get(bytes.data() + at) == kAttributeSlur)
                slurs++;
            at = NextTokenOffset(bytes.data(), at, end);
            count++;
        }
        EXPECT_EQ(end, at);
        EXPECT_EQ(first + count + 3, ReadingScore.entryCount);
        int slursBefore = 0;
        for (size_t i = 0; i < s.starts.size(); i++)
            slursBefore += TokenKindOf(s.At(int(i))) == kAttributeToken &&
                           AttributeToken::SubCode::Get(s.At(int(i))) == kAttributeSlur;
        EXPECT_EQ(slursBefore, slurs);
        // The three entries after the bar moved with it.
        EXPECT_EQ(first + int(s.starts.size()), ReadingScore.entries[first + count].left);
    }
    ReadingScore.entryCount = 0;
}

TEST_F(RhythmCorrectionTest, TheSearchStopsAtItsCallLimit) {
    Grid g(Stream().Chord(6).Chord(6).Rest(5));
    auto st = std::make_unique<RhythmSearchState>();
    st->numerator = 4;
    st->denominatorCode = 5;
    st->barTicks = 1024;
    st->bestCost = 0;
    st->bestLengths[0] = 1280;
    st->bestMeasure = 3;
    st->calls = kRhythmSearchCallLimit;
    EXPECT_FALSE(SearchRhythmCorrection(*st, g.events, g.counts, g.positions, 0, 0, 0, 0, 0, false));
    EXPECT_EQ(1280, st->bestLengths[0]);  // nothing was tried
    st->calls = kRhythmSearchCallLimit - 1;
    EXPECT_TRUE(SearchRhythmCorrection(*st, g.events, g.counts, g.positions, 0, 0, 0, 0, 0, false));
    EXPECT_EQ(1280, st->bestLengths[0]);  // its changes reached no further call
    st->calls = 0;
    EXPECT_TRUE(SearchRhythmCorrection(*st, g.events, g.counts, g.positions, 0, 0, 0, 0, 0, false));
    EXPECT_EQ(1024, st->bestLengths[0]);
    EXPECT_EQ(6, st->bestCost);  // a quarter rest costs 6 to drop

    // A long bar of dotted eighths offers more paths than the limit: the
    // search stops there, with the best it saw (two dots off, at most two
    // changes deep without tuplet marks).
    Stream big;
    for (int i = 0; i < 32; i++) big.Add({kChordToken | 1 << 3, uint8_t(4 << 2 | 1 << 6), 0, 0, 0, 12});
    auto bigGrid = std::make_unique<Grid>(big);
    st = std::make_unique<RhythmSearchState>();
    st->numerator = 4;
    st->denominatorCode = 5;
    st->barTicks = 1024;
    st->bestLengths[0] = 32 * 192;
    st->bestMeasure = 32;
    EXPECT_TRUE(SearchRhythmCorrection(*st, bigGrid->events, bigGrid->counts, bigGrid->positions, 0, 0, 0, 0,
                                       0, false));
    EXPECT_GT(st->calls, kRhythmSearchCallLimit);
    EXPECT_EQ(32 * 192 - 2 * 64, st->bestLengths[0]);
    EXPECT_EQ(4, st->bestCost);
}

TEST_F(RhythmCorrectionTest, DropCosts) {
    const struct {
        const char* name;
        Stream bar;
        int cost;
    } cases[] = {
        {"a whole note",   Stream().Chord(5).Chord(5).Chord(5).Chord(5).Chord(7), 2},
        {"a quarter rest", Stream().Chord(6).Chord(6).Rest(5),                    6},
        {"a half rest",    Stream().Chord(6).Chord(6).Rest(6),                    2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(c.bar);
        auto st = std::make_unique<RhythmSearchState>();
        st->numerator = 4;
        st->denominatorCode = 5;
        st->barTicks = 1024;
        int32_t longest = 0;
        MeasureVoiceLengths(g.events, g.counts, g.positions, st->bestLengths, &longest);
        st->bestMeasure = g.positions;
        SearchRhythmCorrection(*st, g.events, g.counts, g.positions, 0, 0, 0, 0, 0, false);
        EXPECT_EQ(c.cost, st->bestCost);
        EXPECT_EQ(1024, st->bestLengths[0]);
    }
}

TEST_F(RhythmCorrectionTest, VoiceAssignment) {
    Stream mixed = Down(Shared(Stream().Chord(5).Chord(5).Rest(6).Chord(5), {1, 2}), {1});
    RestToken::Byte1Flag5::Set(mixed.bytes.data() + mixed.Offset(2),
                               1);  // a rest the correction may drop as a group
    // Four down-stem sixteenths on one beam, a grace note before the second,
    // beside two up-stem eighths on theirs, then a quarter in each voice.
    Stream graceInBeam = Stream().BeamChord(3, 2).BeamChord(4, 2).Chord(4, 0, 0, false, true).BeamChord(3, 1);
    graceInBeam.BeamChord(3, 1).BeamChord(4, 1).BeamChord(3, 1).Chord(5).Chord(5);
    graceInBeam = Down(Shared(graceInBeam, {1, 5, 8}), {0, 2, 3, 4, 6, 8});
    // The three rests' heights are set below: the last rest is the highest.
    const Stream threeRests = Shared(Stream().Rest(5).Rest(5).Rest(5), {1, 2});
    // clang-format off
    const struct {
        const char* name;
        Stream bar;
        bool oneVoice;
        int numerator;
        std::vector<int> voices;
    } cases[] = {
        {"two stems and a group rest",       mixed,       false, 2, {0, 1, 3, 0}               },
        {"read in one voice only",           mixed,       true,  2, {0, 0, 3, 0}               },
        {"three rests counted from the top", threeRests,  false, 0, {1, 2, 0}                  },
        {"a grace note inside a beam",       graceInBeam, false, 2, {1, 0, 1, 1, 1, 0, 1, 0, 1}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetRhythmCorrectionSettings({c.oneVoice ? OneVoice : nullptr, nullptr});
        auto g = std::make_unique<Grid>(c.bar);
        for (int i = 0; i < g->counts[0]; i++)
            g->At(0, i).boxTop = g->At(0, i).boxBottom = uint16_t(100 - 20 * i);
        AssignEventVoices(g->events, g->counts, &g->positions, c.numerator, 5, 0);
        EXPECT_EQ(c.voices, g->Voices());
    }
}

// A rest alone at its moment in a bar of two voices goes by its height: the
// engraver lowers the lower voice's rests out of the upper voice's way. Read
// into the upper voice, a lower voice's rest printed between triplet eighths
// was threaded into the triplet, which was then not found.
TEST_F(RhythmCorrectionTest, ALoneRestByHeight) {
    // An up-stem eighth over a down-stem quarter, an up-stem eighth, the
    // rest, an up-stem eighth; the upper heads at 100-110.
    const Stream between = Down(Shared(Stream().Chord(4).Chord(5).Chord(4).Rest(4).Chord(4), {1}), {1});
    // The rest first, then the same two voices.
    const Stream opening = Down(Shared(Stream().Rest(4).Chord(4).Chord(5).Chord(4), {2}), {2});
    const Stream oneVoice = Stream().Chord(4).Chord(4).Rest(4).Chord(4);
    // clang-format off
    const struct {
        const char* name;
        Stream bar;
        std::vector<Box> boxes;  // in stream order
        std::vector<int> voices;
    } cases[] = {
        {"below the upper voice, by the lower voice's note", between,  {{100, 110}, {200, 210}, {100, 110}, {190, 205}, {100, 110}}, {0, 1, 0, 1, 0}},
        {"raised beside the upper voice's heads",            between,  {{100, 110}, {200, 210}, {100, 110}, {95, 120},  {100, 110}}, {0, 1, 0, 0, 0}},
        {"reaching up to the upper voice's heads",           between,  {{100, 110}, {200, 210}, {100, 110}, {105, 190}, {100, 110}}, {0, 1, 0, 0, 0}},
        {"below, but nearer the upper voice",                between,  {{100, 110}, {300, 310}, {100, 110}, {130, 140}, {100, 110}}, {0, 1, 0, 0, 0}},
        {"opening the bar, low",                             opening,  {{195, 210}, {100, 110}, {200, 210}, {100, 110}},             {1, 0, 1, 0}   },
        {"one voice only",                                   oneVoice, {{100, 110}, {100, 110}, {190, 205}, {100, 110}},             {0, 0, 0, 0}   },
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = std::make_unique<Grid>(c.bar);
        g->SetBoxes(c.boxes);
        AssignEventVoices(g->events, g->counts, &g->positions, 0, 5, 0);
        EXPECT_EQ(c.voices, g->Voices());
    }
}

// A rest read at one moment with a note it lies over stands after that note
// (no engraver prints a rest over a note sounding with it): taken apart where
// only that fills the bar. Read together, the rest made a voice of its own
// and the note's voice came short.
TEST_F(RhythmCorrectionTest, ARestOverANoteOfItsMoment) {
    // An up-stem quarter over a down-stem note and the rest, then an
    // up-stem quarter over a down-stem quarter; the upper heads at 100-110,
    // the lower ones at 200-210.
    auto bar = [](int lowerCode) {
        return Down(Shared(Stream().Chord(5).Chord(lowerCode).Rest(4).Chord(5).Chord(5), {1, 2, 4}), {1, 4});
    };
    // clang-format off
    const std::vector<Box> over = {{100, 110}, {200, 210}, {195, 225}, {100, 110}, {200, 210}};
    const std::vector<Box> apart = {{100, 110}, {200, 210}, {300, 330}, {100, 110}, {200, 210}};
    const struct {
        const char* name;
        Stream bar;
        std::vector<Box> boxes;  // in stream order
        int numerator;
        int positions;
        std::vector<int> voices;
    } cases[] = {
        {"an eighth rest over the lower voice's eighth, in 2/4", bar(4), over,  2, 3, {0, 1, 1, 0, 1}},
        {"the rest printed apart stays at its moment",           bar(4), apart, 2, 2, {0, 1, 2, 0, 1}},
        {"the bar fills as read",                                bar(5), over,  2, 2, {0, 1, 2, 0, 1}},
        {"no metre",                                             bar(4), over,  0, 2, {0, 1, 2, 0, 1}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = std::make_unique<Grid>(c.bar);
        g->SetBoxes(c.boxes);
        AssignEventVoices(g->events, g->counts, &g->positions, c.numerator, 5, 0);
        EXPECT_EQ(c.positions, g->positions);
        EXPECT_EQ(c.voices, g->Voices());
    }
}

// The search takes a dot off only where that helps the note's own voice: a
// voice lasting the bar exactly keeps its dots. Taken off a lower voice's
// dotted eighth, the upper voice (short of a double dot the page reading
// missed) came back after it earlier and the bar looked full. A note at a
// unison with another voice's dotted note takes that dot only where its own
// voice lacks it.
TEST_F(RhythmCorrectionTest, ADotStaysInAVoiceThatFillsTheBar) {
    // In 3/4: the lower voice a quarter, a dotted eighth and rests of a
    // sixteenth and two eighths; the upper one four sixteenths, a quarter
    // (double-dotted when printed) and a last sixteenth after the rests.
    Stream full = Stream().Chord(5, 1).BeamChord(3, 2).BeamChord(3, 1).BeamChord(3, 1).BeamChord(3, 1);
    full.Chord(4, 1).Chord(5).Rest(3, 1).Rest(4, 1).Rest(4, 1).Chord(3);
    full = Dotted(Shared(Down(full, {0, 5}), {1, 6}), {5});
    const Stream overrun = Dotted(Stream().Chord(5).Chord(5), {0});
    // In 4/4 at a unison: an upper half and a quarter; below, a dotted
    // quarter, an eighth and two quarters. One dot printed between the half
    // and the dotted quarter (MuseScore) was read on the quarter alone.
    auto halfAbove = [](int halfStep) {
        Stream s = Stream().Chord(6, 0, halfStep).Chord(5, 1, 4).Chord(4, 1, 2).Chord(5, 1, 1).Chord(5, 0, 6);
        s.Chord(5, 1, 2);
        return Dotted(Shared(Down(s, {1, 2, 3, 5}), {1, 5}), {1});
    };
    // An upper eighth beside a dotted half at a unison (LilyPond dots the half
    // alone), then an eighth and three quarters.
    Stream eighthAbove = Stream().Chord(4, 0, 4).Chord(6, 1, 4).Chord(4, 0, 5).Chord(5, 0, 6).Chord(5, 0, 5);
    eighthAbove.Chord(5, 0, 6).Chord(5, 1, 2);
    eighthAbove = Dotted(Shared(Down(eighthAbove, {1, 6}), {1, 6}), {1});
    // An upper eighth (dotted, sharing the dot) beside a dotted half at a
    // unison, then a sixteenth, a quarter and a half; the lower voice's
    // quarter after the half. The upper voice ends the bar a sixteenth short.
    Stream eighthShort = Stream().Chord(4, 0, 4).Chord(6, 1, 4).Chord(3, 0, 5).Chord(5, 0, 6).Chord(6, 0, 5);
    eighthShort.Chord(5, 1, 2);
    eighthShort = Dotted(Shared(Down(eighthShort, {1, 5}), {1}), {1});
    // clang-format off
    const struct {
        const char* name;
        Stream bar;
        int numerator;
        int event;  // the dotted chord, counted among the bar's events
        int dots;
        bool voiced = false;  // through the voice stage, else the voices as built
    } cases[] = {
        {"the lower voice fills the bar: its dotted eighth stays",            full,         3, 5, 1},
        {"a voice overrunning by the dot loses it",                           overrun,      2, 0, 0},
        {"a half waiting a dot's time shares a dotted quarter's at a unison", halfAbove(4), 4, 0, 1, true},
        {"a step above a dotted quarter, a half takes no dot of it",          halfAbove(5), 4, 0, 0, true},
        {"an eighth followed at once beside a dotted half stays undotted",    eighthAbove,  4, 0, 0, true},
        {"an eighth whose voice ends a dot short shares a dotted half's",     eighthShort,  4, 0, 1, true},
    };
    // clang-format on
    RhythmCorrectionPasses passes = GetRhythmCorrectionPasses();
    const auto voiceStage = passes.assignEventVoices;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        passes.assignEventVoices = c.voiced ? voiceStage : nullptr;
        SetRhythmCorrectionPasses(passes);
        std::vector<uint8_t> bytes = Correct(c.bar, c.numerator);
        Stream written;
        written.Append(bytes.data(), int(bytes.size()));
        auto g = std::make_unique<Grid>(written);
        int i = 0;
        const StreamEvent* dotted = nullptr;
        for (int p = 0; p < g->positions; p++)
            for (int s = 0; s < g->counts[p]; s++, i++)
                if (i == c.event) dotted = &g->At(p, s);
        ASSERT_NE(nullptr, dotted);
        EXPECT_EQ(c.dots, dotted->dots);
    }
}

// A chord only nearly beside the one before it (marked) starts a moment of
// its own, unless only reading the two together fills the bar: two voices
// printed side by side, their heads moved apart by a unison or a second.
TEST_F(RhythmCorrectionTest, NearlySideBySideChords) {
    const Stream halfBelowEighths =
        Marked(Shared(Down(Stream().Chord(6).Chord(4).Chord(4).Chord(4).Chord(4), {0}), {1}), 1);
    const Stream quarters = Marked(Shared(Stream().Chord(5).Chord(5), {1}), 1);
    // A half and a quarter marked beside it, stems apart: a sixth apart they
    // are one voice's notes one after the other; a second apart, two voices
    // side by side for the clash, kept so when the bar (a note of it lost)
    // does not fill either way: split, the export moved the quarter's voice
    // on to the half's end and every later note of the bar came late.
    const Stream halfBelowQuarters =
        Marked(Shared(Down(Stream().Chord(6).Chord(5, 0, 5).Chord(5).Chord(5), {0}), {1}), 1);
    const Stream halfClashingQuarters =
        Marked(Shared(Down(Stream().Chord(6).Chord(5, 0, 1).Chord(5).Chord(5), {0}), {1}), 1);
    const Stream halfBeside = Marked(Shared(Down(Stream().Chord(6).Chord(5).Chord(5), {0}), {1}), 1);
    // Two voices of two quarters, heads moved apart by a second: an up-stem
    // quarter, a down-stem one marked beside it, then the two side by side
    // again. A pass in an unknown metre writes the marked one back as a
    // moment of its own; the pass in the metre found later gets it so.
    const Stream readApart =
        Down(Shared(Marked(Stream().Chord(5).Chord(5).Chord(5).Chord(5), 1), {3}), {1, 2});
    // The same voices, the lower one first, the upper one's first quarter read
    // apart with no mark (behind grace notes, heads moved aside).
    const Stream entersApart = Down(Shared(Stream().Chord(5).Chord(5).Chord(5).Chord(5), {3}), {0, 3});
    // An up-stem half beside a down-stem quarter, two more down-stem
    // quarters, and the upper voice's next quarter read apart after the last
    // of them (heads moved aside by a unison): in 3/4 it comes back beside
    // that quarter, else it is moved on to that quarter's end and overruns.
    const Stream returnsApart =
        Down(Shared(Stream().Chord(6).Chord(5).Chord(5).Chord(5).Chord(5), {1}), {1, 2, 3});
    // A down-stem half beside an up-stem eighth, the upper voice's rest and
    // half, then the lower voice's eighth and rest after that half: the lower
    // voice still holds its half where the upper one's half starts, so its
    // eighth is not read beside it (the bar, short of the lower voice's
    // rest, only looked full so).
    const Stream stillHolding =
        Shared(Down(Stream().Chord(6).Chord(4).Rest(4).Chord(6).Chord(4).Rest(4), {0, 4}), {1});
    // An opening pickup of three beats in 4/4: a down-stem dotted half and,
    // moved aside a head for the clash, an up-stem quarter a step above it,
    // read as a moment of its own, then two more quarters. One after the
    // other they overrun the bar; beside the half they agree on its length.
    // A quarter for the half, or the quarter a sixth above, is one voice's.
    // Two eighths beside a half in 2/4 leave the upper voice short: a note of
    // it was lost, and joined its eighths would start early.
    const Stream pickupBeside = Dotted(Down(Stream().Chord(6).Chord(5, 0, 1).Chord(5).Chord(5), {0}), {0});
    const Stream quarterThenRun = Down(Stream().Chord(5).Chord(5, 0, 1).Chord(5).Chord(5).Chord(5), {0});
    const Stream pickupAbove = Dotted(Down(Stream().Chord(6).Chord(5, 0, 5).Chord(5).Chord(5), {0}), {0});
    const Stream shortBeside = Down(Stream().Chord(6).Chord(4, 0, 1).Chord(4), {0});
    // Two voices of four beamed sixteenths, stems apart, each voice's second
    // one read into the first moment, marked, the bar short of a note: the
    // second ones follow the first ones on their beams.
    Stream twoBeams = Stream().BeamChord(3, 2).BeamChord(3, 2).BeamChord(3, 1).BeamChord(3, 1);
    twoBeams.BeamChord(3, 1).BeamChord(3, 1).BeamChord(3, 1).BeamChord(3, 1);
    twoBeams = Marked(Marked(Shared(Down(twoBeams, {0, 2, 4, 6}), {1, 2, 3, 5, 7}), 1), 2);
    const struct {
        const char* name;
        Stream bar;
        int numerator;
        int positions;
        std::vector<int> voices;
    } cases[] = {
        {"a half below four eighths, in 2/4",                         halfBelowEighths,     2, 4, {1, 0, 0, 0, 0}         },
        {"two quarters one after the other, in 2/4",                  quarters,             2, 2, {0, 0}                  },
        {"neither way fills the bar",                                 halfBelowQuarters,    2, 4, {0, 0, 0, 0}            },
        {"neither way fills, heads a second apart",                   halfClashingQuarters, 2, 3, {1, 0, 0, 0}            },
 // Without a metre one voice always fits: nothing speaks against the split.
        {"unknown metre",                                             halfBeside,           0, 3, {0, 0, 0}               },
        {"a marked moment of its own joins the one before, in 2/4",   readApart,            2, 2, {0, 1, 1, 0}            },
        {"a marked moment of its own stays apart without a metre",    readApart,            0, 3, {0, 1, 1, 0}            },
        {"a voice entering apart joins the moment before, in 2/4",    entersApart,          2, 2, {1, 0, 0, 1}            },
        {"a voice entering apart stays so without a metre",           entersApart,          0, 3, {1, 0, 0, 1}            },
        {"a voice coming back apart joins the moment before, in 3/4", returnsApart,         3, 3, {0, 1, 1, 1, 0}         },
        {"a voice coming back apart stays so without a metre",        returnsApart,         0, 4, {0, 1, 1, 1, 0}         },
        {"a voice still holding a note stays apart, in 3/4",          stillHolding,         3, 5, {1, 0, 0, 0, 1, 0}      },
        {"a chord moved aside from a dotted half joins it, in 4/4",   pickupBeside,         4, 3, {1, 0, 0, 0}            },
        {"a quarter's neighbour a step up stays after it, in 4/4",    quarterThenRun,       4, 5, {0, 0, 0, 0, 0}         },
        {"a sixth above a dotted half stays after it, in 4/4",        pickupAbove,          4, 4, {0, 0, 0, 0}            },
        {"a voice left short beside a half stays after it, in 2/4",   shortBeside,          2, 3, {0, 0, 0}               },
        {"beam notes read into one moment stay after it, in 2/4",     twoBeams,             2, 5, {1, 0, 1, 0, 1, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = std::make_unique<Grid>(c.bar);
        // The first chord lies lowest; each later one a step higher.
        int height = 200;
        for (int p = 0; p < g->positions; p++)
            for (int i = 0; i < g->counts[p]; i++, height -= 10)
                g->At(p, i).boxTop = g->At(p, i).boxBottom = uint16_t(height);
        AssignEventVoices(g->events, g->counts, &g->positions, c.numerator, 5, 0);
        EXPECT_EQ(c.positions, g->positions);
        EXPECT_EQ(c.voices, g->Voices());
    }
}

// A whole bar in one voice leaves that voice no room: a rest after it, read
// into the same voice, belongs to the other one.
TEST_F(RhythmCorrectionTest, EventsAfterAFullBarEvent) {
    // A whole, a stem-down quarter beside it, another one, a rest and a third.
    const Stream whole = Down(Shared(Stream().Chord(7).Chord(5).Chord(5).Rest(5).Chord(5), {1}), {1, 2, 4});
    const Stream half = Down(Shared(Stream().Chord(6).Chord(5).Chord(5).Rest(5).Chord(5), {1}), {1, 2, 4});
    const struct {
        const char* name;
        Stream bar;
        int numerator;
        std::vector<int> voices;
    } cases[] = {
        {"a whole against four quarters",          whole, 4, {0, 1, 1, 1, 1}},
        {"without a metre nothing is moved",       whole, 0, {0, 1, 1, 0, 1}},
        {"in 3/2 a whole leaves its voice a half", whole, 3, {0, 1, 1, 0, 1}},
        {"a half: the rest may follow it",         half,  4, {0, 1, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = std::make_unique<Grid>(c.bar);
        // The first chord lies highest; each later chord a step lower. The rest
        // is raised level with the first chord, as an upper voice's rest is
        // printed: its height alone does not give it to the lower voice.
        int height = 100;
        for (int p = 0; p < g->positions; p++)
            for (int i = 0; i < g->counts[p]; i++, height += 10)
                g->At(p, i).boxTop = g->At(p, i).boxBottom =
                    uint16_t((g->At(p, i).flags & kEventChord) ? height : 100);
        AssignEventVoices(g->events, g->counts, &g->positions, c.numerator, c.numerator == 3 ? 6 : 5, 0);
        EXPECT_EQ(c.voices, g->Voices());
    }
}

// Another voice's bar rest, printed below the notes in the middle of the
// bar, read into their voice: it is left out, not threaded between them.
TEST_F(RhythmCorrectionTest, AnotherVoicesBarRest) {
    const Stream halves = Stream().Chord(6).Rest(7).Chord(6);
    const Stream quarters = Stream().Chord(5).Rest(7).Chord(5);
    const struct {
        const char* name;
        Stream bar;
        int numerator, code;
        std::vector<int> voices;
    } cases[] = {
        {"between two halves, in 4/4",            halves,           4, 5, {0, 4, 0}},
        {"between two halves, no metre",          halves,           0, 5, {0, 4, 0}},
        {"no metre, longer than the notes",       quarters,         0, 5, {0, 0, 0}},
        {"in 3/2 a whole rest is not a bar rest", halves,           3, 6, {0, 0, 0}},
        {"a whole rest alone stays",              Stream().Rest(7), 4, 5, {0}      },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = std::make_unique<Grid>(c.bar);
        // The rest lies below the notes.
        for (int p = 0; p < g->positions; p++)
            g->At(p, 0).boxTop = g->At(p, 0).boxBottom =
                uint16_t((g->At(p, 0).flags & kEventChord) ? 100 : 160);
        AssignEventVoices(g->events, g->counts, &g->positions, c.numerator, c.code, 0);
        EXPECT_EQ(c.voices, g->Voices());
    }
}

TEST_F(RhythmCorrectionTest, VoicingConsistency) {
    // Each bar's events get the voices listed, in stream order.
    const struct {
        const char* name;
        Stream bar;
        std::vector<int> voices;
        bool consistent;
    } cases[] = {
        {"a voice turns its stems after two voices met",
         Down(Shared(Stream().Chord(5).Chord(5).Chord(5), {1}),                    {1, 2}),
         {0, 1, 0},
         false                                                                                                                    },
        {"stems may turn before two voices meet",
         Down(Shared(Stream().Chord(5).Chord(5).Chord(5), {2}),                    {0, 2}),
         {0, 0, 1},
         true                                                                                                                     },
        {"a beam runs on in its voice",
         Down(Shared(Stream().BeamChord(4,                2).Chord(5).BeamChord(4, 1).Chord(5), {1}),     {1}),
         {0, 1, 0, 0},
         true},
        {"a beam continues what its voice never began",
         Down(Shared(Stream().Chord(5).Chord(5).BeamChord(4,                                          1),                     {1}),                                    {1}),
         {0, 1, 0},
         false},
        {"without two notes at one moment beams are not judged",
         Shared(Stream().Chord(5).Rest(5).BeamChord(4,                                           1),                                                                  {1}),
         {0, 1, 0},
         true                               },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = std::make_unique<Grid>(c.bar);
        size_t i = 0;
        for (int p = 0; p < g->positions; p++)
            for (int s = 0; s < g->counts[p]; s++) g->At(p, s).voice = uint16_t(c.voices.at(i++));
        EXPECT_EQ(c.consistent, IsVoicingConsistent(g->events, g->counts, g->positions));
    }
}

TEST_F(RhythmCorrectionTest, VoiceLengthJudgements) {
    const struct {
        int32_t lengths[4];
        int32_t bar;
        int answer;
        int32_t after[4];
    } overrun[] = {
        {{96, 0, 48, 0},   96, 4, {96, 0, 96, 0}  },
        {{96, 0, 128, 48}, 96, 2, {96, 0, 128, 48}},
        {{0, 96, 48, 0},   96, 4, {0, 96, 96, 0}  },
        {{64, 48, 0, 0},   96, 7, {64, 48, 0, 0}  },
    };
    for (const auto& c : overrun) {
        int32_t l[4] = {c.lengths[0], c.lengths[1], c.lengths[2], c.lengths[3]};
        EXPECT_EQ(c.answer, FindVoiceOverrunningBar(7, c.bar, l));
        EXPECT_EQ(std::vector<int32_t>(c.after, c.after + 4), std::vector<int32_t>(l, l + 4));
    }
    const int32_t spread[] = {96, 0, 64, 0};
    EXPECT_EQ(32, VoiceLengthSpread(spread, 96));
    EXPECT_EQ(32, VoiceLengthSpread(spread, -1));
    const int32_t three[] = {96, 64, 32, 0};
    EXPECT_EQ(96, VoiceLengthSpread(three, -1));  // the longest: 32 and 64 from the others
}

}  // namespace rhythmcorrection_test
