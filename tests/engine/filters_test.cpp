/*
 * Checks the engine's one-dimensional smoothing, voting, comb and sorting routines and its glyph
 * grid smoothing. Small inputs are compared with numbers worked out by hand, and larger or random
 * ones with a direct sum or with properties such as total, mean and spread. The weights are
 * integers with a fixed sum, so many tests feed in a spike of exactly that sum and read the
 * weights back. Calls with arguments outside a routine's limits are expected to throw
 * EngineFatalError.
 */
#include "engine/core/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/core/fatal.h"
#include "testpage.h"

namespace {

using engine::EngineFatalError;
using enginetest::EngineCoreTest;

class FiltersTest : public EngineCoreTest {};

// A kernel is stored from its centre outwards and ends at a zero weight, so only one side is
// listed and the length comes from finding the zero.
std::vector<int32_t> KernelOf(double sigma) {
    std::vector<int32_t> k;
    for (const int32_t* w = engine::GaussKernelForSigma(sigma); *w; w++) k.push_back(*w);
    return k;
}

TEST_F(FiltersTest, KernelsFollowTheSampledGaussianAndSumTo2048) {
    // The centre counts once and the other weights twice: 1550 + 2 * (248 + 1) = 2048.
    EXPECT_EQ((std::vector<int32_t>{1550, 248, 1}), KernelOf(0.5));
    EXPECT_EQ((std::vector<int32_t>{782, 494, 125, 13, 1}), KernelOf(1.05));
    // One sigma inside each of the 27 bands: every kernel is its own, exact in
    // sum, positive and falling from the centre.
    std::vector<double> sigmas = {0.3, 0.7, 0.9};
    // These are the middles, on a log scale, of 24 bands an eighth of an octave wide, from
    // 2^(1/16), about 1.04, to 2^(47/16), about 7.66. With the three sigmas above they make 27.
    for (int k = 0; k < 24; k++) sigmas.push_back(std::exp2((2 * k + 1) / 16.0));
    const int32_t* previous = nullptr;
    for (double sigma : sigmas) {
        SCOPED_TRACE(sigma);
        std::vector<int32_t> k = KernelOf(sigma);
        ASSERT_LE(k.size(), size_t(engine::kGaussKernelMaxWeights));
        int32_t sum = k[0];
        for (size_t j = 1; j < k.size(); j++) {
            sum += 2 * k[j];
            EXPECT_GT(k[j], 0);
            EXPECT_LE(k[j], k[j - 1]);
        }
        EXPECT_EQ(engine::kGaussKernelSum, sum);
        // Compares table addresses, not weights: neighbouring bands must return different tables.
        // The null start makes the first pass a check for a null result.
        EXPECT_NE(previous, engine::GaussKernelForSigma(sigma));
        previous = engine::GaussKernelForSigma(sigma);
        // Its spread is the band's sigma.
        double variance = 0;
        // Variance is the weighted mean of the squared distance, doubled for the two sides; the
        // centre adds nothing.
        for (size_t j = 1; j < k.size(); j++)
            variance += 2.0 * k[j] * double(j * j) / engine::kGaussKernelSum;
        if (sigma > 1) {
            EXPECT_NEAR(sigma, std::sqrt(variance), 0.02 * sigma);
        }
    }
    EXPECT_EQ(engine::GaussKernelForSigma(1.091), engine::GaussKernelForSigma(1.1))
        << "an edge belongs to the upper band";
    EXPECT_NE(engine::GaussKernelForSigma(1.0909), engine::GaussKernelForSigma(1.091));
    EXPECT_EQ(engine::GaussKernelForSigma(7.336), engine::GaussKernelForSigma(8.0));
}

TEST_F(FiltersTest, SmoothingASpikeGivesTheKernel) {
    std::vector<int32_t> v(7, 0);
    // A spike equal to the kernel sum cancels the division by 2048, so the output is the kernel
    // itself.
    v[3] = 2048;
    engine::GaussSmoothProfile(v.data(), 7, 0.5, false);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 248, 1550, 248, 1, 0}), v);
    // A spike far beyond 2^20 is prescaled, smoothed and scaled back.
    std::vector<int32_t> big(7, 0);
    // This is 2^30. Eleven halvings bring it to 2^19, the centre becomes 1550 * 256, and shifting
    // back by 11 gives exactly 1550 << 19.
    big[3] = 2048 << 19;
    engine::GaussSmoothProfile(big.data(), 7, 0.5, false);
    EXPECT_EQ(1550 << 19, big[3]);
    EXPECT_EQ(248 << 19, big[2]);
    // Sigma 8.01 is past what this routine takes; larger sigmas belong to GaussSmoothProfileWide,
    // which in turn refuses 8.0.
    EXPECT_THROW(engine::GaussSmoothProfile(v.data(), 7, 8.01, false), EngineFatalError);
    EXPECT_THROW(engine::GaussSmoothProfile(nullptr, 7, 2, false), EngineFatalError);
}

TEST_F(FiltersTest, MirroringKeepsAConstantProfileFlatToItsEnds) {
    for (double sigma : {0.5, 3.0, 7.9}) {
        SCOPED_TRACE(sigma);
        std::vector<int32_t> plain(60, 1000), mirrored(60, 1000);
        engine::GaussSmoothProfile(plain.data(), 60, sigma, false);
        engine::GaussSmoothProfile(mirrored.data(), 60, sigma, true);
        // Without mirroring, samples beyond the ends count as zero and pull the ends down. Index
        // 30 stays at 1000 because the kernel does not reach an end from there.
        EXPECT_LT(plain[0], 1000);
        EXPECT_LT(plain[59], 1000);
        EXPECT_EQ(1000, plain[30]);
        for (int32_t v : mirrored) EXPECT_EQ(1000, v);
    }
    // A profile shorter than the kernel: reflections that fall off it read zero.
    std::vector<int32_t> tiny{500, 700};
    engine::GaussSmoothProfile(tiny.data(), 2, 7.9, true);
    EXPECT_GT(tiny[0], 0);
    EXPECT_LT(tiny[0], 700);
}

TEST_F(FiltersTest, BoxPassAndKernelReadTheirEndsAsDocumented) {
    const int32_t in[5] = {1, 2, 3, 4, 5};
    int32_t out[5];
    // The pass weighs 1, 2, 1 and does not divide: the first output is 2 * 1 + 2 = 4 and the last
    // is 4 + 2 * 5 = 14, with nothing read outside.
    engine::BoxPass121(out, in, 5, 1, false);
    EXPECT_EQ((std::vector<int32_t>{4, 8, 12, 16, 14}), std::vector<int32_t>(out, out + 5));
    engine::BoxPass121(out, in, 5, 1, true);  // -1 reads in[2], 5 reads in[4]
    EXPECT_EQ((std::vector<int32_t>{7, 8, 12, 16, 19}), std::vector<int32_t>(out, out + 5));
    engine::BoxPass121(out, in, 5, 2, true);  // -2 reads in[3], -1 in[2]; 5 reads in[4], 6 in[3]
    EXPECT_EQ((std::vector<int32_t>{2 + 4 + 3, 4 + 3 + 4, 6 + 1 + 5, 8 + 2 + 5, 10 + 3 + 4}),
              std::vector<int32_t>(out, out + 5));
    int32_t same[5] = {1, 2, 3, 4, 5};
    // Output and input must be different arrays, since a sample is still needed after its own
    // position has been written.
    EXPECT_THROW(engine::BoxPass121(same, same, 5, 1, false), EngineFatalError);

    // Halves are rounded away from zero, for either sign.
    const int32_t kernel[] = {1024, 512, 0};
    // A neighbour of the 2 gets 2 * 512 / 2048 = 0.5, which becomes 1, and the centre gets exactly
    // 1. Rounding halves upwards would turn the -0.5 of the second profile into 0.
    const int32_t pos[3] = {0, 2, 0}, neg[3] = {0, -2, 0};
    engine::ConvolveKernel(out, pos, 3, kernel, 1, false);
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1}), std::vector<int32_t>(out, out + 3));
    engine::ConvolveKernel(out, neg, 3, kernel, 1, false);
    EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), std::vector<int32_t>(out, out + 3));
    EXPECT_THROW(engine::ConvolveKernel(out, pos, 0, kernel, 1, false), EngineFatalError);
    EXPECT_THROW(engine::ConvolveKernel(out, pos, 3, kernel, 0, false), EngineFatalError);
}

TEST_F(FiltersTest, PrescaleHalvesOnlyProfilesThatNeedIt) {
    // The largest magnitude left alone is 2^20 - 1; the return value is the number of halvings
    // made.
    std::vector<int32_t> small{(1 << 20) - 1, -((1 << 20) - 1), 7};
    EXPECT_EQ(0, engine::GaussPrescale(small.data(), 3));
    EXPECT_EQ((std::vector<int32_t>{(1 << 20) - 1, -((1 << 20) - 1), 7}), small);
    std::vector<int32_t> large{1 << 21, 3, -6, 5, -2};
    EXPECT_EQ(2, engine::GaussPrescale(large.data(), 5));
    // The values are divided by 4 with a single rounding: 5 / 4 = 1.25 gives 1, while rounding
    // after each halving would go 5, 3, 2. The half in -6 / 4 = -1.5 moves away from zero to -2.
    EXPECT_EQ((std::vector<int32_t>{1 << 19, 1, -2, 1, -1}), large);
    std::vector<int32_t> extreme{INT32_MIN, INT32_MAX};
    // Eleven halvings of 2^31 leave exactly 2^20, still too large, so a twelfth is needed.
    // INT32_MIN matters because its magnitude does not fit in int32_t.
    EXPECT_EQ(12, engine::GaussPrescale(extreme.data(), 2));
    EXPECT_EQ((std::vector<int32_t>{-(1 << 19), 1 << 19}), extreme);
}

TEST_F(FiltersTest, WideSmoothingKeepsTotalAndPeakAndSpreadsBySigma) {
    for (double sigma : {9.0, 20.0, 40.0, 100.0, 200.0}) {
        SCOPED_TRACE(sigma);
        // At the largest sigma, 200, the ends are ten sigmas from the spike, so hardly any of the
        // total can fall off.
        const int n = 4000, centre = 2000;
        std::vector<int32_t> v(n, 0);
        // The spike is large so that rounding stays small: spread with sigma 200, its peak is
        // still about 134,000.
        v[centre] = 1 << 26;
        engine::GaussSmoothProfileWide(v.data(), n, sigma, false);
        double total = 0, moment = 0, spread = 0;
        for (int i = 0; i < n; i++) total += v[size_t(i)];
        for (int i = 0; i < n; i++) moment += double(i) * v[size_t(i)];
        double mean = moment / total;
        for (int i = 0; i < n; i++) spread += (i - mean) * (i - mean) * v[size_t(i)];
        EXPECT_NEAR(double(1 << 26), total, double(1 << 26) * 1e-3);
        EXPECT_EQ(*std::max_element(v.begin(), v.end()), v[centre]);
        EXPECT_NEAR(centre, mean, 0.01);
        EXPECT_NEAR(sigma, std::sqrt(spread / total), 0.1 * sigma);
    }
    std::vector<int32_t> v(10, 1);
    // The wide routine takes sigmas above 8 and below 256; both limits themselves are refused.
    EXPECT_THROW(engine::GaussSmoothProfileWide(v.data(), 10, 8.0, false), EngineFatalError);
    EXPECT_THROW(engine::GaussSmoothProfileWide(v.data(), 10, 256.0, false), EngineFatalError);
    EXPECT_THROW(engine::GaussSmoothProfileWide(nullptr, 10, 20.0, false), EngineFatalError);
}

// Grids of the counts a glyph's cells hold, and of bytes at their largest,
// whose smoothed sums need all 16 bits of the lanes they are added in.
TEST_F(FiltersTest, GlyphGridSmoothingMatchesTheDirectFiveByFiveSum) {
    static engine::GlyphGrid grid;
    struct Case {
        const char* name;
        int largest;  // cells are drawn from 0 .. largest
    } cases[] = {
        {"counts", 17 },
        {"bytes",  255},
    };
    // The weights add up to 15, so a full 5 by 5 window weighs 225. With cells of 255 the sum
    // reaches 57375, which fits 16 unsigned bits but not 16 signed ones.
    const int w[5] = {1, 4, 5, 4, 1};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::mt19937 rng(8);
        // For the bytes case three cells in four are set to 255 and the rest drawn at random, so
        // that near-maximal sums are common. The fixed seed repeats the same grids.
        for (auto& row : grid)
            for (uint8_t& cell : row)
                cell = uint8_t(k.largest == 255 && rng() % 4 ? 255 : rng() % (k.largest + 1));
        // Row 1 and row 30 each have a routine of their own, because their windows stick out of
        // the grid by one row. SmoothGrid544C takes rows 2 to 29 and throws for the other two.
        for (int r = 1; r <= 30; r++) {
            SCOPED_TRACE(r);
            int32_t out[32];
            if (r == 1) {
                engine::SmoothGrid544B(out, grid);
            } else if (r == 30) {
                engine::SmoothGrid544A(out, grid);
            } else {
                engine::SmoothGrid544C(out, grid, r);
            }
            for (int c = 0; c < 32; c++) {
                int32_t expected = 0;
                for (int dr = -2; dr <= 2; dr++)
                    for (int dc = -2; dc <= 2; dc++) {
                        int rr = r + dr, cc = c + dc;
                        // Cells outside the 32 by 32 grid count as zero.
                        if (rr >= 0 && rr < 32 && cc >= 0 && cc < 32)
                            expected += w[dr + 2] * w[dc + 2] * grid[rr][cc];
                    }
                ASSERT_EQ(expected, out[c]) << "column " << c;
            }
        }
    }
    int32_t out[32];
    EXPECT_THROW(engine::SmoothGrid544C(out, grid, 1), EngineFatalError);
    EXPECT_THROW(engine::SmoothGrid544C(out, grid, 30), EngineFatalError);
}

TEST_F(FiltersTest, GaussianVotesAddTheTabledBumps) {
    // The table has to be built before votes are added.
    engine::BuildGaussianVoteTable();
    const uint8_t* table = engine::GaussianVoteTable();
    ASSERT_NE(nullptr, table);
    // The table samples a bell curve at 256 steps per sigma: 255 * e^(-1/2) rounds to 155 at one
    // sigma and 255 * e^(-2) rounds to 35 at two.
    EXPECT_EQ(255, table[0]);
    EXPECT_EQ(155, table[256]);
    EXPECT_EQ(35, table[512]);
    EXPECT_EQ(0, table[1023]);

    std::vector<int32_t> p(11, 0);
    // The arguments after the array are centre, width, weight and number of bins.
    engine::AddGaussianVote(p.data(), 5, 1, 1, 11);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 51, 230, 384, 230, 51, 0, 0, 0}), p);
    engine::AddGaussianVote(p.data(), 5, 3, 0, 11);
    engine::AddGaussianVote(p.data(), 5, 10, 1, 11);
    EXPECT_EQ(384, p[5]) << "weight 0 and a weak wide vote add nothing";

    std::vector<int32_t> wide(200, 0);
    engine::AddGaussianVote(wide.data(), 100, 7, 300, 200);
    double total = 0;
    for (int32_t v : wide) total += v;
    // A vote adds about 1024 per unit of weight, whatever its width. The tolerance of 2 percent
    // covers integer rounding.
    EXPECT_NEAR(300.0 * 1024, total, 300.0 * 1024 * 0.02);

    std::vector<int32_t> edge(4, 0);
    // The centre may lie outside the array: bins 0 and 1 are one and two steps from -1 and get 230
    // and 51.
    engine::AddGaussianVote(edge.data(), -1, 1, 1, 4);  // only the right tail lands
    EXPECT_EQ((std::vector<int32_t>{230, 51, 0, 0}), edge);

    // Width must be at least 1 and weight from 0 to 1023.
    EXPECT_THROW(engine::AddGaussianVote(p.data(), 5, 0, 1, 11), EngineFatalError);
    EXPECT_THROW(engine::AddGaussianVote(p.data(), 5, 1, 1024, 11), EngineFatalError);
    EXPECT_THROW(engine::AddGaussianVote(p.data(), 5, 1, -1, 11), EngineFatalError);

    std::vector<int32_t> all(10, 1);
    engine::AddToAllBins(all.data(), 3, 10);
    // Weight 3 stands for 3 * 1024 = 3072, which over 10 bins is 307 each, added to the 1 already
    // there.
    for (int32_t v : all) EXPECT_EQ(308, v);
    EXPECT_THROW(engine::AddToAllBins(all.data(), 3, 0), EngineFatalError);
}

TEST_F(FiltersTest, CombFilterWeighsSamplesWholePeriodsAway) {
    // Weights for distances of 0 to 9 periods. Counting both sides, 26 + 2 * 115 = 256, so a spike
    // of 256 reads them back.
    const int32_t kW[10] = {26, 25, 23, 20, 16, 12, 8, 6, 3, 2};
    std::vector<int32_t> q(40, 0), out(40);
    q[20] = 256;
    // The period is given in 4096ths of a bin.
    engine::CombFilterProfile(out.data(), q.data(), 40, 4096);  // a period of one bin
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(std::abs(i - 20) <= 9 ? kW[std::abs(i - 20)] : 0, out[size_t(i)]) << i;

    engine::CombFilterProfile(out.data(), q.data(), 40, 3 * 4096);  // three bins
    EXPECT_EQ(26, out[20]);
    EXPECT_EQ(25, out[23]);
    EXPECT_EQ(25, out[17]);
    EXPECT_EQ(8, out[38]);  // six periods on either side
    EXPECT_EQ(8, out[2]);
    EXPECT_EQ(0, out[21]);
    EXPECT_EQ(23, out[26]);

    // A constant profile: samples that fall off either end are left out.
    std::vector<int32_t> flat(30, 256);
    engine::CombFilterProfile(out.data(), flat.data(), 30, 4096);
    // Bin 15 has nine whole periods on both sides, so it keeps the full 256. The end bins have
    // only one side and get 26 + 115 = 141, without rescaling.
    EXPECT_EQ(256, out[15]);
    EXPECT_EQ(26 + 25 + 23 + 20 + 16 + 12 + 8 + 6 + 3 + 2, out[0]);
    EXPECT_EQ(26 + 25 + 23 + 20 + 16 + 12 + 8 + 6 + 3 + 2, out[29]);
    EXPECT_THROW(engine::CombFilterProfile(flat.data(), flat.data(), 30, 4096), EngineFatalError);
}

TEST_F(FiltersTest, SortByKey16OrdersBySignedLowHalf) {
    // The low halves are 5, -1 and 0 as signed 16-bit numbers, so 0xFFFF sorts first.
    std::vector<int32_t> example{0x00010005, 0x0002FFFF, 0x00030000};
    engine::SortByKey16(example.data(), 3);
    EXPECT_EQ((std::vector<int32_t>{0x0002FFFF, 0x00030000, 0x00010005}), example);

    std::mt19937 rng(4);
    for (int n : {0, 1, 2, 9, 10, 11, 100, 5000}) {
        // Three keys give long runs of ties; 65536 covers negative and positive keys.
        for (int keyRange : {3, 65536}) {
            SCOPED_TRACE(testing::Message() << n << " items, " << keyRange << " keys");
            std::vector<int32_t> items(static_cast<size_t>(n));
            // The index in the high half makes the items distinct, so a lost or repeated item
            // shows up in the comparison below.
            for (int i = 0; i < n; i++)
                items[size_t(i)] = int32_t(uint32_t(i) << 16 | (rng() % uint32_t(keyRange)));
            std::vector<int32_t> sorted = items;
            engine::SortByKey16(sorted.data(), n);
            auto key = [](int32_t v) { return int16_t(uint32_t(v) & 0xFFFF); };
            for (int i = 1; i < n; i++) ASSERT_LE(key(sorted[size_t(i - 1)]), key(sorted[size_t(i)])) << i;
            // Order has been checked by now, so both lists are sorted by whole value to compare
            // their contents. The order among equal keys is left open.
            std::sort(items.begin(), items.end());
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(items, sorted) << "the same items, high halves travelling with their keys";
        }
    }
}

}  // namespace
