// The memo of 8x8 sample scores: what it answers is what scoring gives, for
// candidates seen once, again, after the table grows or starts over, and
// after the class's records change under it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "classifierfixtures.h"
#include "reading/symbols/samplescorememo.h"

namespace samplescorememo_test {

const int kRecordBytes = SampleRecordBytes(kGrid8x8);

// A set of whole groups with these type codes and random zone counts, then
// `tail` records of type `tailCode` that make no whole group.
ClassifierSampleSet MakeSet(const std::vector<int>& codes, int tailCode, int tail, uint32_t seed) {
    std::mt19937 random(seed);
    ClassifierSampleSet set;
    set.count = int32_t(codes.size()) * kSampleVariants + tail;
    set.data.assign(size_t(set.count) * kRecordBytes, 0);
    for (int i = 0; i < set.count; i++) {
        uint8_t* record = set.data.data() + size_t(i) * kRecordBytes;
        record[kSampleTypeCode] =
            uint8_t(i / kSampleVariants < int(codes.size()) ? codes[i / kSampleVariants] : tailCode);
        record[kSampleLeftList] = uint8_t(random() % 64);
        for (int z = 0; z < 32; z++) record[kSampleHeaderBytes + z] = uint8_t(random());
    }
    return set;
}

// Candidates that mostly share their counts, as windows over plain paper
// and a few strokes do: zone counts drawn from a handful of values.
std::vector<uint8_t> RandomCandidate(std::mt19937& random) {
    std::vector<uint8_t> c(kCandidate8x8Bytes, 0);
    for (int z = 0; z < 32; z++) c[size_t(kCandidateLead + z)] = uint8_t(random() % 4 == 0 ? random() : 0);
    return c;
}

void ExpectScores(SampleScoreMemo& memo, const ClassifierSampleSet& set,
                  const std::vector<uint8_t>& candidate, int stopScore) {
    const uint8_t* scores = memo.Scores(candidate.data());
    for (int g = 0; g < memo.GroupCount(); g++) {
        const int first = memo.GroupRecord(g);
        const uint8_t* record = set.data.data() + size_t(first) * kRecordBytes;
        ASSERT_EQ(scores[g], BestSampleScore8x8(candidate.data(), record, set.count - first, stopScore))
            << "group " << g;
    }
}

TEST(SampleScoreMemoTest, TakesTheWholeGroupsOfTheClassInSetOrder) {
    ClassifierSampleSet set = MakeSet({5, 7, 5, 5, 9}, 5, 7, 1);
    SampleScoreMemo memo;
    memo.Use(set, 5, 92);
    ASSERT_EQ(memo.GroupCount(), 3);
    EXPECT_EQ(memo.GroupRecord(0), 0);
    EXPECT_EQ(memo.GroupRecord(1), 16);
    EXPECT_EQ(memo.GroupRecord(2), 24);
    // A class without samples keeps its candidates with no scores.
    memo.Use(set, 8, 92);
    EXPECT_EQ(memo.GroupCount(), 0);
    std::mt19937 random(6);
    for (int i = 0; i < 3; i++) memo.Scores(RandomCandidate(random).data());
    EXPECT_EQ(memo.KeptCount(), 3);
}

// Enough distinct candidates to grow the table several times, each asked
// for again later, and one table of the most slots filled past its limit.
TEST(SampleScoreMemoTest, AnswersAsScoringDoesForNewAndKeptCandidates) {
    ClassifierSampleSet set = MakeSet({5, 7, 5, 5, 9, 5}, 5, 3, 2);
    SampleScoreMemo memo;
    memo.Use(set, 5, 92);
    std::mt19937 random(3);
    std::vector<std::vector<uint8_t>> seen;
    for (int i = 0; i < 150000; i++) {
        seen.push_back(RandomCandidate(random));
        if (i % 1000 == 0) seen.push_back(std::vector<uint8_t>(kCandidate8x8Bytes, 0));
    }
    for (size_t i = 0; i < seen.size(); i++) {
        if (i % 97 == 0 || i < 5000) {
            SCOPED_TRACE(i);
            ExpectScores(memo, set, seen[i], 92);
            ExpectScores(memo, set, seen[i / 2], 92);
        } else {
            memo.Scores(seen[i].data());
        }
    }
    EXPECT_GT(memo.KeptCount(), 0);
    EXPECT_LE(memo.KeptCount(), 1 << 17);
}

// A change the memo must see: a record of the class (its counts, its list
// byte, a record past the first three of a group included), the stop score,
// a group joining the class. A record of another class changes nothing.
TEST(SampleScoreMemoTest, ForgetsItsScoresWhenWhatTheyCameFromChanges) {
    struct Case {
        const char* name;
        int record, byte;  // the byte set to 0x3C; record -1: none
        int stopScore;
        bool forgets;
    };
    const Case cases[] = {
        {"same records",             -1, 0,                      92, false},
        {"zone counts of the class", 17, kSampleHeaderBytes + 3, 92, true },
        {"list byte of the class",   0,  kSampleLeftList,        92, true },
        {"a group's third record",   18, kSampleHeaderBytes,     92, true },
        {"stop score",               -1, 0,                      94, true },
        {"a group joins the class",  8,  kSampleTypeCode,        92, true },
        {"another class's record",   9,  kSampleHeaderBytes,     92, false},
    };
    std::mt19937 random(4);
    const std::vector<uint8_t> candidate = RandomCandidate(random);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassifierSampleSet set = MakeSet({0x3C, 7, 0x3C}, 7, 0, 5);
        SampleScoreMemo memo;
        memo.Use(set, 0x3C, 92);
        memo.Scores(candidate.data());
        ASSERT_EQ(memo.KeptCount(), 1);
        if (c.record >= 0) set.data[size_t(c.record) * kRecordBytes + size_t(c.byte)] = 0x3C;
        memo.Use(set, 0x3C, c.stopScore);
        EXPECT_EQ(memo.KeptCount(), c.forgets ? 0 : 1);
        ExpectScores(memo, set, candidate, c.stopScore);
        EXPECT_EQ(memo.GroupCount(), std::string(c.name) == "a group joins the class" ? 3 : 2);
    }
}

}  // namespace samplescorememo_test
