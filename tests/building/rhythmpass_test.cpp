// The rhythm pass over a page's streams: only the continuation fix-ups without
// "Advanced Correction"; with it every bar of more than one entry is solved in
// a work buffer and put back, the stream's tail moving with it, for at most 66
// systems of a staff.
#include "building/rhythmpass.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "building/pagerecords.h"
#include "score/streamevents.h"

namespace {

using building_test::AssemblyTest;
using building_test::WalksToEnd;
using Bytes = std::vector<uint8_t>;

std::vector<int32_t> SolvedLengths;

// A solver that appends an open time signature (03 80) to every bar it is given.
int32_t GrowBar(uint8_t* stream, int32_t start, int32_t end, const StreamEvent*, const uint8_t*, int, int,
                int, bool) {
    SolvedLengths.push_back(end - start);
    stream[end] = 0x03;
    stream[end + 1] = 0x80;
    return end + 2;
}

Bytes Chord(int step) { return {0x0C, 5 << 2, 0, 0, 0, uint8_t(step)}; }

class RhythmPass : public AssemblyTest {
protected:
    void SetUp() override {
        AssemblyTest::SetUp();
        RhythmCorrectionPasses passes;
        passes.applyRhythmCorrection = GrowBar;
        SetRhythmCorrectionPasses(passes);
        SolvedLengths.clear();
        ReadingScore.staveCount = 2;
    }
    void TearDown() override {
        SetRhythmCorrectionPasses({});
        AssemblyTest::TearDown();
    }
    static void SetStream(int slot, const Bytes& bytes) {
        ASSERT_TRUE(GrowPageStream(slot, int32_t(bytes.size())));
        std::copy(bytes.begin(), bytes.end(), PageStaffStreams.block[slot]);
        PageStaffStreams.used[slot] = int32_t(bytes.size());
    }
};

TEST_F(RhythmPass, WithoutAdvancedCorrectionOnlyTheFixUpsRun) {
    Bytes slur = {0x8E, 0, 0, 0x40, 0x08};
    Bytes stream = slur;
    for (const Bytes& t : {
             Chord(14), Chord(14), Bytes{0x00,  0x03, 0x80},
               Chord(16), Chord(18), Bytes{0x80}
    })
        stream.insert(stream.end(), t.begin(), t.end());
    SetStream(1, stream);
    EXPECT_TRUE(CorrectStreamRhythms());
    EXPECT_TRUE(SolvedLengths.empty());
    Bytes expected = stream;
    expected[0] = 0x96;
    expected[1] = 1;
    EXPECT_EQ(Stream(1), expected);
}

TEST_F(RhythmPass, SolvedBarsMoveTheRestOfTheStream) {
    SetStaveAssemblySettings({true});
    // A bar of 50 chords (300 bytes), a bar line, a bar of one chord, a bar
    // line, a bar of two chords, the system's end.
    Bytes stream;
    for (int i = 0; i < 50; i++) {
        Bytes c = Chord(10 + i % 10);
        stream.insert(stream.end(), c.begin(), c.end());
    }
    Bytes tail = {0x00, 0x03, 0x80};
    for (const Bytes& t : {
             Chord(12), Bytes{0x10,  0x03, 0x80},
              Chord(14), Chord(15), Bytes{0x80}
    })
        tail.insert(tail.end(), t.begin(), t.end());
    stream.insert(stream.end(), tail.begin(), tail.end());
    SetStream(1, stream);
    EXPECT_TRUE(CorrectStreamRhythms());
    // Each bar after the first starts with its bar line, whose entry and the
    // open signature's make it more than one entry.
    EXPECT_EQ(SolvedLengths, (std::vector<int32_t>{300, 1 + 2 + 6, 1 + 2 + 12}));
    Bytes got = Stream(1);
    ASSERT_EQ(got.size(), stream.size() + 6);
    EXPECT_TRUE(WalksToEnd(got));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 300), Bytes(stream.begin(), stream.begin() + 300));
    EXPECT_EQ(Bytes(got.begin() + 300, got.begin() + 302), (Bytes{0x03, 0x80}));
    EXPECT_EQ(got.back(), 0x80);
    EXPECT_EQ(Bytes(got.end() - 3, got.end()), (Bytes{0x03, 0x80, 0x80}));
}

TEST_F(RhythmPass, AtMostSixtySixSystemsOfAStaffAreSolved) {
    SetStaveAssemblySettings({true});
    Bytes system;
    for (const Bytes& t : {Chord(14), Chord(16), Bytes{0x80}})
        system.insert(system.end(), t.begin(), t.end());
    Bytes stream;
    for (int i = 0; i < 70; i++) stream.insert(stream.end(), system.begin(), system.end());
    SetStream(1, stream);
    EXPECT_TRUE(CorrectStreamRhythms());
    EXPECT_EQ(SolvedLengths.size(), size_t(kMaxSolvedSystems));
    Bytes got = Stream(1);
    EXPECT_EQ(got.size(), stream.size() + 2 * kMaxSolvedSystems);
    EXPECT_TRUE(WalksToEnd(got));
    EXPECT_EQ(Bytes(got.end() - system.size(), got.end()), system) << "later systems stay as read";
}

// The metre each bar was solved against.
std::vector<std::pair<int, int>> SolvedMetres;
int HandwrittenNumerator = 0, HandwrittenDenominator = 0;
bool AnswerHandwrittenMetre(int* numerator, int* denominator) {
    *numerator = HandwrittenNumerator;
    *denominator = HandwrittenDenominator;
    return true;
}
bool NoHandwrittenMetre(int*, int*) { return false; }

TEST_F(RhythmPass, HandwrittenBarsAreSolvedAgainstTheirOwnTimeSignature) {
    struct Row {
        const char* name;
        bool fromHandwriting;
        HandwrittenMetreRoutine routine;
        int numerator, denominator;  // what the routine answers
        std::pair<int, int> solved;  // numerator and denominator code
    } rows[] = {
        {"a read page keeps its streams' 4/4",      false, AnswerHandwrittenMetre, 3, 4, {4, 5}},
        {"a handwritten bar in 3/4",                true,  AnswerHandwrittenMetre, 3, 4, {3, 5}},
        {"a handwritten bar in 6/8",                true,  AnswerHandwrittenMetre, 6, 8, {6, 4}},
        {"no routine: the streams' own",            true,  nullptr,                3, 4, {4, 5}},
        {"a routine without an answer",             true,  NoHandwrittenMetre,     3, 4, {4, 5}},
        {"a denominator of 0 is no time signature", true,  AnswerHandwrittenMetre, 3, 0, {4, 5}},
    };
    RhythmCorrectionPasses passes;
    passes.applyRhythmCorrection = [](uint8_t*, int32_t, int32_t, const StreamEvent*, const uint8_t*, int,
                                      int, int, bool) {
        SolvedMetres.push_back({RhythmSearch.numerator, RhythmSearch.denominatorCode});
        return int32_t(0);
    };
    SetRhythmCorrectionPasses(passes);
    SetStaveAssemblySettings({true});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        building_test::ResetAssembly(1);
        SetStaveAssemblySettings({true});
        SolvedMetres.clear();
        HandwrittenNumerator = r.numerator;
        HandwrittenDenominator = r.denominator;
        PageStreamsFromHandwriting = r.fromHandwriting;
        SetHandwrittenMetreRoutine(r.routine);
        Bytes stream = {0x23, 0x05};
        for (const Bytes& t : {Chord(14), Chord(16), Bytes{0x80}})
            stream.insert(stream.end(), t.begin(), t.end());
        SetStream(1, stream);
        EXPECT_TRUE(CorrectStreamRhythms());
        EXPECT_EQ(SolvedMetres, (std::vector<std::pair<int, int>>{r.solved}));
    }
    PageStreamsFromHandwriting = 0;
    SetHandwrittenMetreRoutine(nullptr);
}

}  // namespace
