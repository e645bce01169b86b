// Zone sampling and the zone-sample similarities, column ink and box
// tightening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "classifierfixtures.h"
#include "reading/symbols/classifierfeatures.h"

namespace {

TEST(ZoneSampleTableTest, RowsScaleTheirIndexByTheBoxSize) {
    const uint8_t* t32 = ZoneT32(200);
    EXPECT_EQ(t32[28], 175);
    EXPECT_EQ(t32[29], 181);
    EXPECT_EQ(t32[30], 187);
    EXPECT_EQ(t32[31], 193);
    EXPECT_EQ(ZoneT64(255)[63], 251);
    EXPECT_EQ(ZoneT64(0)[63], 0);
    EXPECT_EQ(ZoneT32(255)[31], 247);
}

TEST(ZoneSamplingTest, PacksColumnsIntoNibblesOfRowWords) {
    // 32 x 32: the table maps point k to pixel k, so zone (r, c) is the
    // 4 x 4 block at (4c, 4r) and the fill below has clear zone borders.
    TestInk ink(40, 40);
    ink.Fill(0, 0, 7, 31);     // columns 0-1, every row
    ink.Fill(28, 28, 29, 29);  // a quarter of zone (7, 7)
    uint8_t packed[32];
    ASSERT_TRUE(PackZones8x8(ink.View(), 0, 0, 32, 32, packed));
    for (int r = 0; r < 8; r++) {
        uint32_t word = uint32_t(ReadLe32(packed + 4 * r));
        SCOPED_TRACE(r);
        EXPECT_EQ(word & 0xff, 0xffu);
        EXPECT_EQ(word >> 8, r == 7 ? 0x400000u : 0u);
    }
    uint8_t buffer[kCandidate8x16Bytes] = {0xaa, 0xbb};
    ASSERT_TRUE(ComputeZoneFeatures(ink.View(), 0, 0, 32, 64, 16, 0, 0, buffer));
    EXPECT_EQ(buffer[0], 0xaa);  // the lead bytes are the caller's
    EXPECT_EQ(buffer[1], 0xbb);
    // Rows below the image are paper, not read past it.
    EXPECT_EQ(ReadLe32(buffer + 2 + 4 * 15), 0);

    uint8_t counts[64];
    EXPECT_TRUE(ComputeZoneCounts(ink.View(), 0, 0, 32, 32, counts));
    EXPECT_EQ(counts[0], 15);
    EXPECT_EQ(counts[2], 0);
    EXPECT_EQ(counts[63], 4);
}

// Every packed count is the ink among its zone's 4 x 4 sample points, capped
// at 15, with points off the image as paper: for boxes well inside the image,
// on its last column and row, and hanging over each side. Widths of 32 and
// more put 8 pixels and more between a zone's first points and the next
// zone's, narrower ones sample some pixels twice.
TEST(ZoneSamplingTest, PackedCountsAreTheInkAtTheSamplePointsWhereverTheBoxLies) {
    TestInk ink(83, 71);
    for (int32_t y = 0; y < ink.height; y++)
        for (int32_t x = 0; x < ink.width; x++)
            if ((x * 7 + y * 13 + x * y) % 5 < 2 || (x > 40 && y > 30)) ink.Set(x, y);
    auto inkAt = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < ink.width && y < ink.height && ink.View().Ink(x, y);
    };
    struct Case {
        int32_t left, top, width, height;
    } cases[] = {
        {3,  2,  40, 30},
        {41, 31, 42, 40},
        {10, 5,  20, 12},
        {0,  0,  83, 71},
        {-5, 10, 30, 30},
        {60, -4, 30, 20},
        {60, 50, 40, 40},
        {-2, -2, 9,  9 },
    };
    for (const Case& c : cases) {
        for (int rows : {8, 16}) {
            SCOPED_TRACE(testing::Message()
                         << c.left << "," << c.top << " " << c.width << "x" << c.height << " rows " << rows);
            uint8_t packed[64] = {};
            ASSERT_TRUE(rows == 8 ? PackZones8x8(ink.View(), c.left, c.top, c.width, c.height, packed)
                                  : PackZones8x16(ink.View(), c.left, c.top, c.width, c.height, packed));
            const uint8_t* tx = ZoneT32(c.width);
            const uint8_t* ty = rows == 8 ? ZoneT32(c.height) : ZoneT64(c.height);
            for (int r = 0; r < rows; r++)
                for (int col = 0; col < 8; col++) {
                    int count = 0;
                    for (int i = 0; i < 4; i++)
                        for (int j = 0; j < 4; j++)
                            count += inkAt(c.left + tx[4 * col + j], c.top + ty[4 * r + i]);
                    const int got = int(uint32_t(ReadLe32(packed + 4 * r)) >> (4 * col) & 15);
                    ASSERT_EQ(std::min(count, 15), got) << "zone " << r << "," << col;
                }
            // From row masks kept across boxes of the width at that x: boxes
            // a row lower and a row shorter share rows with the first, and
            // masks covering only the lower rows leave the rest to the image.
            for (int32_t firstRow : {c.top - 3, c.top + 2}) {
                SCOPED_TRACE(firstRow);
                ZoneRowMasks masks;
                masks.Start(ink.View(), c.left, c.width, firstRow, c.height + 6);
                for (int32_t down : {0, 1, 0}) {
                    const int32_t top = c.top + down, height = c.height - down;
                    uint8_t fromImage[64] = {}, fromMasks[64] = {};
                    ASSERT_TRUE(rows == 8
                                    ? PackZones8x8(ink.View(), c.left, top, c.width, height, fromImage)
                                    : PackZones8x16(ink.View(), c.left, top, c.width, height, fromImage));
                    ASSERT_TRUE(rows == 8 ? PackZones8x8(masks, top, height, fromMasks)
                                          : PackZones8x16(masks, top, height, fromMasks));
                    EXPECT_EQ(std::vector<uint8_t>(fromImage, fromImage + 4 * rows),
                              std::vector<uint8_t>(fromMasks, fromMasks + 4 * rows))
                        << "down " << down;
                }
            }
        }
    }
}

// Up to 58 pixels wide a row's mask comes from the row's bytes under the box,
// wider ones point by point: every bit phase of the left side, boxes ending on
// the image's last column and last row (where the bytes of the image end), and
// one masks object taken from width to width, as the key scan keeps one.
TEST(ZoneSamplingTest, RowMasksGiveTheImagesCountsAtEveryPhaseAndWidth) {
    TestInk ink(90, 30);  // rows of 12 bytes
    for (int32_t y = 0; y < ink.height; y++)
        for (int32_t x = 0; x < ink.width; x++)
            if ((x * 5 + y * 3 + x * y / 4) % 7 < 3) ink.Set(x, y);
    ZoneRowMasks masks;
    for (int32_t width : {1, 7, 8, 9, 31, 32, 33, 56, 57, 58, 59, 64, 89}) {
        const int32_t lastLeft = ink.width - 1 - ZoneT32(width)[31];
        std::vector<int32_t> lefts;
        for (int32_t left = 0; left < 16 && left <= lastLeft + 1; left++) lefts.push_back(left);
        for (int32_t left = std::max(0, lastLeft - 8); left <= lastLeft + 1; left++) lefts.push_back(left);
        for (int32_t left : lefts)
            for (int rows : {8, 16}) {
                SCOPED_TRACE(testing::Message() << "width " << width << " left " << left << " rows " << rows);
                const int32_t height = rows == 8 ? 12 : 20, top = ink.height - height;
                masks.Start(ink.View(), left, width, 0, ink.height);
                uint8_t fromImage[64] = {}, fromMasks[64] = {};
                ASSERT_TRUE(rows == 8 ? PackZones8x8(ink.View(), left, top, width, height, fromImage)
                                      : PackZones8x16(ink.View(), left, top, width, height, fromImage));
                ASSERT_TRUE(rows == 8 ? PackZones8x8(masks, top, height, fromMasks)
                                      : PackZones8x16(masks, top, height, fromMasks));
                EXPECT_EQ(std::vector<uint8_t>(fromImage, fromImage + 4 * rows),
                          std::vector<uint8_t>(fromMasks, fromMasks + 4 * rows));
            }
    }
}

TEST(ZoneSamplingTest, GeneralLayoutTakesItsRowsFromTheZoneHeight) {
    TestInk ink(64, 64);
    ink.Fill(0, 0, 63, 31);  // top half
    uint8_t buffer[kCandidateLead + 4 * 4];
    // Four zone rows of 16 table units, every 4th: 4 rows x 4 columns.
    ASSERT_TRUE(ComputeZoneFeatures(ink.View(), 0, 0, 64, 64, 4, 16, 4, buffer));
    EXPECT_EQ(uint32_t(ReadLe32(buffer + 2)), 0xffffffffu);
    EXPECT_EQ(ReadLe32(buffer + 2 + 8), 0);
    // Rows beyond the 64-entry half are refused.
    EXPECT_FALSE(ComputeZoneFeatures(ink.View(), 0, 0, 64, 64, 5, 16, 4, buffer));
}

TEST(ZoneSamplingTest, BoxesOf256PixelsOrMoreAreRefused) {
    TestInk ink(300, 300);
    ink.Fill(0, 0, 299, 299);
    struct Case {
        const char* name;
        int32_t width, height;
        bool accepted;
    } cases[] = {
        {"255 square", 255, 255, true },
        {"256 wide",   256, 20,  false},
        {"256 high",   20,  256, false},
        {"empty",      0,   10,  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t packed[64] = {};
        uint8_t counts[64];
        EXPECT_EQ(PackZones8x8(ink.View(), 0, 0, c.width, c.height, packed), c.accepted);
        EXPECT_EQ(PackZones8x16(ink.View(), 0, 0, c.width, c.height, packed), c.accepted);
        ZoneRowMasks masks;
        masks.Start(ink.View(), 0, c.width, 0, 300);
        EXPECT_EQ(PackZones8x8(masks, 0, c.height, packed), c.accepted);
        EXPECT_EQ(PackZones8x16(masks, 0, c.height, packed), c.accepted);
        EXPECT_EQ(ComputeZoneCounts(ink.View(), 0, 0, c.width, c.height, counts), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(counts[0], 0);
        }
    }
}

// A group of eight records of one grid, all with the header given and the
// same counts.
std::vector<uint8_t> Group(int grid, const std::vector<int>& counts, uint8_t leftList = 0,
                           uint8_t flags = 0) {
    int bytes = SampleRecordBytes(grid);
    std::vector<uint8_t> group(size_t(8 * bytes), 0);
    for (int v = 0; v < 8; v++) {
        uint8_t* record = group.data() + v * bytes;
        record[kSampleLeftList] = leftList;
        record[kSampleFlags] = flags;
        PackCounts(counts, record + kSampleHeaderBytes);
    }
    return group;
}

std::vector<uint8_t> Candidate(int zones, const std::vector<int>& counts) {
    std::vector<uint8_t> c(size_t(kCandidateLead + zones / 2), 0);
    PackCounts(counts, c.data() + kCandidateLead);
    return c;
}

std::vector<int> Ramp(int zones) {
    std::vector<int> counts(static_cast<size_t>(zones), 0);
    for (int i = 0; i < zones; i++) counts[size_t(i)] = (i * 5) % 16;
    return counts;
}

TEST(SampleScoreTest, IdenticalCandidateScoresItsReducedFullMark) {
    struct Case {
        const char* name;
        uint8_t leftList;
        int score8x8, score8x16;
    } cases[] = {
        {"no reduction",   0x00, 104, 100},
        {"list id only",   0x05, 104, 100},
        {"10 % reduction", 0xa0, 94,  90 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> g8 = Group(kGrid8x8, Ramp(64), c.leftList);
        EXPECT_EQ(BestSampleScore8x8(Candidate(64, Ramp(64)).data(), g8.data(), 8, 92), c.score8x8);
        // Low bits of the 8 x 16 list byte mask columns: keep it unmasked here.
        uint8_t list16 = uint8_t(c.leftList & 0xf0);
        std::vector<uint8_t> g16 = Group(kGrid8x16, Ramp(128), list16);
        EXPECT_EQ(BestSampleScore8x16(Candidate(128, Ramp(128)).data(), g16.data(), 8), c.score8x16);
    }
}

TEST(SampleScoreTest, EmptySampleAndDistantCandidateScoreZero) {
    std::vector<int> zeros(64, 0), full(64, 15);
    std::vector<uint8_t> empty = Group(kGrid8x8, zeros);
    EXPECT_EQ(BestSampleScore8x8(Candidate(64, full).data(), empty.data(), 8, 92), 0);
    EXPECT_EQ(BestSampleScore8x8(Candidate(64, zeros).data(), empty.data(), 8, 92), 0);
    std::vector<uint8_t> solid = Group(kGrid8x8, full);
    EXPECT_EQ(BestSampleScore8x8(Candidate(64, zeros).data(), solid.data(), 8, 92), 0);
    std::vector<int> zeros16(128, 0), full16(128, 15);
    EXPECT_EQ(ScoreSample8x16(Candidate(128, full16).data(), Group(kGrid8x16, zeros16).data()), 0);
    EXPECT_EQ(ScoreSample8x16(Candidate(128, zeros16).data(), Group(kGrid8x16, full16).data()), 0);
}

TEST(SampleScoreTest, LaterRecordsAreTriedUnlessTheFirstForbidsIt) {
    // The group's first record is far off; its second is the candidate.
    std::vector<int> near = Ramp(64), far(64, 0);
    for (int i = 0; i < 64; i += 3) far[size_t(i)] = near[size_t(i)];
    for (uint8_t flags : {uint8_t(0), uint8_t(kSampleFlagNoDistortion)}) {
        SCOPED_TRACE(int(flags));
        std::vector<uint8_t> group = Group(kGrid8x8, far, 0, flags);
        PackCounts(near, group.data() + 40 + kSampleHeaderBytes);
        int score = BestSampleScore8x8(Candidate(64, near).data(), group.data(), 8, 92);
        if (flags)
            EXPECT_LT(score, 92);
        else
            EXPECT_EQ(score, 104);
        // Fewer records left in the set than a group holds are never passed.
        EXPECT_LT(BestSampleScore8x8(Candidate(64, near).data(), group.data(), 1, 92), 92);
    }
}

TEST(SampleScoreTest, An8x16GroupIsTriedFurtherFromAFirstScoreOf70) {
    // Only column 0 compared (the list byte masks the last seven). The first
    // record has 15 there; the candidate misses by D over four zones, so the
    // first record scores (180 - D) x 100 / 180: 69 for D = 55, 70 for 54.
    struct Case {
        const char* name;
        int lastZone;  // candidate count of the fourth zone
        int firstScore, best;
    } cases[] = {
        {"69 stops",   2, 69, 69 },
        {"70 goes on", 3, 70, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> sample(128, 0), candidate(128, 0);
        for (int r = 0; r < 16; r++) sample[size_t(8 * r)] = candidate[size_t(8 * r)] = 15;
        candidate[8 * 1] = 1;
        candidate[8 * 2] = 1;
        candidate[8 * 3] = 1;
        candidate[8 * 4] = c.lastZone;
        std::vector<uint8_t> group = Group(kGrid8x16, sample, 7);
        uint8_t* second = group.data() + 72;
        second[kSampleLeftList] = 0;
        PackCounts(candidate, second + kSampleHeaderBytes);
        std::vector<uint8_t> cand = Candidate(128, candidate);
        EXPECT_EQ(ScoreSample8x16(cand.data(), group.data()), c.firstScore);
        EXPECT_EQ(BestSampleScore8x16(cand.data(), group.data(), 8), c.best);
        Candidate8x16 prepared;
        PrepareCandidate8x16(cand.data(), &prepared);
        EXPECT_EQ(BestSampleScore8x16(prepared, group.data(), 8), c.best);
    }
}

TEST(SampleScoreTest, Rows0_7_8And15AreNotComparedIn8x16) {
    std::vector<int> sample = Ramp(128), candidate = sample;
    for (int r : {0, 7, 8, 15})
        for (int c = 0; c < 8; c++) candidate[size_t(8 * r + c)] = 15 - sample[size_t(8 * r + c)];
    EXPECT_EQ(ScoreSample8x16(Candidate(128, candidate).data(), Group(kGrid8x16, sample).data()), 100);
}

// The counts the two score tests compare, round by round: the first
// `pairRounds` rounds meet every pair of counts in turn, later rounds give
// near copies (which score) and random counts (which mostly do not).
struct CountRounds {
    uint32_t seed;
    int Next(int below) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(below));
    }
    void Fill(int round, int pairRounds, std::vector<int>& sample, std::vector<int>& candidate) {
        const size_t zones = sample.size();
        for (size_t z = 0; z < zones; z++) {
            if (round < pairRounds) {
                sample[z] = int(z + zones * size_t(round)) / 16 % 16;
                candidate[z] = int(z) % 16;
            } else {
                sample[z] = Next(16);
                candidate[z] = round % 3
                                   ? std::clamp(sample[z] + Next(2 * (round % 9) + 1) - round % 9, 0, 15)
                                   : Next(16);
            }
        }
    }
};

// The 8 x 16 score zone by zone as the rule reads: what a zone of sample
// count s and candidate count c takes off P, Q and N (a masked column 15 off
// each and off F), a record rejected once (N - Q) + (F - P) reaches 288 after
// any compared row.
int RuleScore8x16(const std::vector<int>& sample, const std::vector<int>& candidate, int list) {
    const int first = list & 8 ? 1 : 0, end = 8 - list % 8;
    int p = 1440, q = 1440, n = 1440, f = 1440;
    for (int r = 0; r < 16; r++) {
        if (r == 0 || r == 7 || r == 8 || r == 15) continue;
        for (int col = 0; col < 8; col++) {
            const int s = sample[size_t(8 * r + col)], c = candidate[size_t(8 * r + col)];
            if (col < first || col >= end) {
                p -= 15, q -= 15, n -= 15, f -= 15;
            } else if (s == 0) {
                n -= 15, q -= 15;
                if (c > 2) p -= c;
            } else if (c == 0) {
                if (s > 2) p -= s;
                if (s > 4) q -= s;
            } else {
                const int d = std::abs(s - c);
                if (d > 6) p -= d;
                if (d > 8) q -= d;
            }
        }
        if ((n - q) + (f - p) >= 288) return 0;
    }
    if (n == 0 || f == 0) return 0;
    const int weight = 100 - list / 16;
    return (q * weight / n + p * weight / f) / 2;
}

// Every pair of counts meets in some zone, under every column mask, and
// records near, far and in between: the score is the rule's, zone for zone,
// of the packed candidate and of the same made ready for many records.
TEST(SampleScoreTest, An8x16ScoreIsTheZoneRulesForEveryCountPairAndMask) {
    CountRounds counts{12345};
    int compared = 0, nonZero = 0;
    for (int list = 0; list < 256; list += 7) {
        SCOPED_TRACE(list);
        for (int round = 0; round < 64; round++) {
            std::vector<int> sample(128), candidate(128);
            counts.Fill(round, 2, sample, candidate);
            const std::vector<uint8_t> group = Group(kGrid8x16, sample, uint8_t(list));
            const int want = RuleScore8x16(sample, candidate, list);
            const std::vector<uint8_t> packed = Candidate(128, candidate);
            ASSERT_EQ(ScoreSample8x16(packed.data(), group.data()), want) << "round " << round;
            Candidate8x16 prepared;
            PrepareCandidate8x16(packed.data(), &prepared);
            ASSERT_EQ(ScoreSample8x16(prepared, group.data()), want) << "round " << round << ", made ready";
            compared++;
            nonZero += want > 0;
        }
    }
    // Both outcomes, a score and a rejection, are met often.
    EXPECT_GT(nonZero, compared / 8);
    EXPECT_GT(compared - nonZero, compared / 8);
}

// The 8 x 8 score zone by zone as the rule reads: what a zone of sample
// count s and candidate count c takes off X, Y and N, a record rejected once
// (N - Y) + (960 - X) reaches 268 after any row.
int RuleScore8x8(const std::vector<int>& sample, const std::vector<int>& candidate, int list) {
    int x = 960, y = 960, n = 960;
    for (int r = 0; r < 8; r++) {
        for (int col = 0; col < 8; col++) {
            const int s = sample[size_t(8 * r + col)], c = candidate[size_t(8 * r + col)];
            if (s == 0) {
                n -= 15, y -= 15;
                if (c > 1) x -= c;
            } else if (c == 0) {
                if (s > 1) x -= s, y -= s;
            } else {
                const int d = std::abs(s - c);
                x -= d;
                if (d > 6) y -= d;
            }
        }
        if ((n - y) + (960 - x) >= 268) return 0;
    }
    if (n == 0) return 0;
    const int weight = 100 - list / 16;
    return (y * weight / n + x * weight / 960) / 2 + 4;
}

// As for 8 x 16: every pair of counts, every reduction of the list byte, and
// records near, far and in between score as the rule does. The group's first
// record forbids distortions, so the best score is that record's own.
TEST(SampleScoreTest, An8x8ScoreIsTheZoneRulesForEveryCountPair) {
    CountRounds counts{54321};
    int compared = 0, nonZero = 0;
    for (int list = 0; list < 256; list += 5) {
        SCOPED_TRACE(list);
        for (int round = 0; round < 64; round++) {
            std::vector<int> sample(64), candidate(64);
            counts.Fill(round, 4, sample, candidate);
            const std::vector<uint8_t> group =
                Group(kGrid8x8, sample, uint8_t(list), kSampleFlagNoDistortion);
            const int want = RuleScore8x8(sample, candidate, list);
            ASSERT_EQ(BestSampleScore8x8(Candidate(64, candidate).data(), group.data(), 8, 92), want)
                << "round " << round;
            compared++;
            nonZero += want > 0;
        }
    }
    EXPECT_GT(nonZero, compared / 8);
    EXPECT_GT(compared - nonZero, compared / 8);
}

// The prepared forms the key scans score with give the packed scoring's
// answer: records near, far and in between, every list byte's reduction,
// groups whose first record forbids distortions, sets that end inside the
// group, and a stop score that ends the group early or never.
TEST(SampleScoreTest, PreparedGroupsAndCandidatesScoreAsPackedOnesDo) {
    struct Case {
        const char* name;
        uint8_t flags;
        int recordsLeft, stopScore;
    } cases[] = {
        {"three records compared",       0,                       8, 92 },
        {"first record only",            kSampleFlagNoDistortion, 8, 92 },
        {"set ends after two records",   0,                       2, 92 },
        {"set ends at the first record", 0,                       1, 92 },
        {"no record left",               0,                       0, 92 },
        {"every score stops",            0,                       8, 0  },
        {"no score stops",               0,                       8, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountRounds counts{777};
        int nonZero = 0, compared = 0;
        for (int list = 0; list < 256; list += 15) {
            for (int round = 0; round < 48; round++) {
                std::vector<int> sample(64), candidate(64);
                counts.Fill(round, 4, sample, candidate);
                std::vector<uint8_t> group = Group(kGrid8x8, sample, uint8_t(list), c.flags);
                // Later records stray from the first by the round's amount.
                for (int v = 1; v < 8; v++) {
                    std::vector<int> other = sample;
                    for (int& n : other)
                        n = std::clamp(n + counts.Next(2 * (round % 7) + 1) - round % 7, 0, 15);
                    PackCounts(other, group.data() + v * SampleRecordBytes(kGrid8x8) + kSampleHeaderBytes);
                }
                const std::vector<uint8_t> packed = Candidate(64, candidate);
                const int want = BestSampleScore8x8(packed.data(), group.data(), c.recordsLeft, c.stopScore);
                Candidate8x8 lanes;
                PrepareCandidate8x8(packed.data(), &lanes);
                SampleGroup8x8 prepared;
                PrepareSampleGroup8x8(group.data(), c.recordsLeft, &prepared);
                ASSERT_EQ(BestSampleScore8x8(lanes, prepared, c.stopScore), want)
                    << "list " << list << " round " << round;
                compared++;
                nonZero += want > 0;
            }
        }
        if (c.recordsLeft > 0) {
            EXPECT_GT(nonZero, compared / 8);
        }
    }
}

TEST(ColumnInkTest, FindsTheFullestColumnWithinThePage) {
    TestInk ink(20, 10);
    ink.Fill(5, 0, 5, 4);  // 5 pixels
    ink.Fill(8, 2, 8, 6);  // 5 pixels: later, does not win
    ink.Fill(9, 0, 9, 1);
    struct Case {
        const char* name;
        int32_t left, top, columns, rows;
        int inkPct, inkOffset, paperPct, paperOffset;
    } cases[] = {
        {"whole page",                  0,  0,  20, 10, 50, 5, 100, 0},
        {"window from column 6",        6,  0,  10, 10, 50, 2, 100, 0},
        {"rows clipped count as asked", 4,  -5, 3,  20, 25, 1, 50,  0},
        {"outside the page",            30, 30, 5,  5,  0,  0, 0,   0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t offset = -1;
        EXPECT_EQ(MaxColumnInk(ink.View(), c.left, c.top, c.columns, c.rows, &offset), c.inkPct);
        EXPECT_EQ(offset, c.inkOffset);
        EXPECT_EQ(MaxColumnPaper(ink.View(), c.left, c.top, c.columns, c.rows, &offset), c.paperPct);
        EXPECT_EQ(offset, c.paperOffset);
    }
}

TEST(ShrinkBoxTest, SidesMoveInUntilTheyTouchInk) {
    TestInk ink(30, 20);
    ink.Set(7, 9);
    TestInk blob(30, 20);
    blob.Fill(10, 4, 14, 8);
    blob.Set(28, 19);
    TestInk none(30, 20);
    struct Case {
        const char* name;
        const TestInk* image;
        int32_t left, top, right, bottom;
        int32_t eLeft, eTop, eRight, eBottom;
    } cases[] = {
        {"one pixel",              &ink,  0,  0,  29, 19, 7,  9, 7,  9 },
        {"block",                  &blob, 2,  1,  20, 15, 10, 4, 14, 8 },
        {"clipped to the page",    &blob, -5, -5, 99, 99, 10, 4, 28, 19},
        {"no ink ends as a point", &none, 3,  2,  12, 9,  12, 9, 12, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t l = c.left, t = c.top, r = c.right, b = c.bottom;
        ShrinkBoxToInk(c.image->View(), &l, &t, &r, &b);
        EXPECT_EQ(l, c.eLeft);
        EXPECT_EQ(t, c.eTop);
        EXPECT_EQ(r, c.eRight);
        EXPECT_EQ(b, c.eBottom);
    }
}

}  // namespace
