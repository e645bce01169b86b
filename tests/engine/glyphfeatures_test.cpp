// Glyph direction features and the prototype distance: the tables' documented
// points, the invariants of the resampling, and the sense of the directions.
#include "engine/symbols/glyphfeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "syntheticpage.h"

namespace glyphfeatures_test {

using engine::kGlyphCoarseCount;
using engine::kGlyphFeatureCount;
using engine::kGlyphStrokeCount;

struct Glyph {
    int32_t width, height;
    std::vector<uint8_t> ink;  // rows of width bytes
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++) ink[size_t(y * width + x)] = 1;
    }
    // Every pixel becomes a factor x factor block.
    Glyph Enlarged(int32_t factor) const {
        Glyph g{width * factor, height * factor,
                std::vector<uint8_t>(size_t(width * height * factor * factor))};
        for (int32_t y = 0; y < g.height; y++)
            for (int32_t x = 0; x < g.width; x++)
                g.ink[size_t(y * g.width + x)] = ink[size_t((y / factor) * width + x / factor)];
        return g;
    }
};

Glyph Blank(int32_t width, int32_t height) {
    return {width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
}

// A flag-like shape with no symmetry: a stem, a head at its foot, a hook at its top.
Glyph FlagShape() {
    Glyph g = Blank(7, 9);
    g.Fill(4, 0, 5, 9);
    g.Fill(1, 6, 5, 9);
    g.Fill(5, 1, 7, 3);
    return g;
}

struct Features {
    std::array<uint8_t, kGlyphFeatureCount> main{};
    std::array<uint8_t, kGlyphCoarseCount> coarse{};
    std::array<uint8_t, kGlyphStrokeCount> strokes{};
    bool operator==(const Features&) const = default;
};

Features Compute(const Glyph& g) {
    Features f;
    engine::ComputeGlyphFeatures(f.main.data(), f.coarse.data(), f.strokes.data(), g.ink.data(), g.width,
                                 g.height);
    return f;
}

int32_t Sum(const Features& f, int32_t from, int32_t count) {
    return std::accumulate(f.main.begin() + from, f.main.begin() + from + count, 0);
}

class GlyphFeaturesTest : public ::testing::Test {
protected:
    void SetUp() override { engine::InitFeatureTables(); }
};

TEST_F(GlyphFeaturesTest, TablesHoldTheirDocumentedPoints) {
    EXPECT_EQ(9, engine::FeaturePenalty(0, 0)) << "floor(8 ln 3 + 0.5)";
    for (int32_t w = 1; w < 256; w++)
        EXPECT_GE(engine::FeaturePenalty(w, 0), engine::FeaturePenalty(w - 1, 0)) << w;
    EXPECT_EQ(229, engine::FeaturePenalty(0, 255)) << "beyond the spread: 8 (ln 3 + 27.5)";
    EXPECT_EQ(0, engine::FeatureCompression(0));
    EXPECT_EQ(4, engine::FeatureCompression(16));
    EXPECT_EQ(255, engine::FeatureCompression(4095));
    EXPECT_EQ(0, engine::FeatureDirectionShare(0, 0, 0));
    EXPECT_EQ(180, engine::FeatureDirectionShare(225, 0, 0)) << "an axis edge is all axis share";
    EXPECT_EQ(0, engine::FeatureDirectionShare(225, 0, 1));
    EXPECT_EQ(engine::FeatureDirectionShare(40, 90, 1), engine::FeatureDirectionShare(90, 40, 1));
    EXPECT_LE(engine::FeatureDirectionShare(225, 225, 0), 1) << "a diagonal edge is all diagonal share";
}

// Every pair of edge strengths reads the shares of its angle and length: the
// table is stored once per unordered pair, and a slip in that layout would
// hand some edges another pair's shares.
TEST_F(GlyphFeaturesTest, DirectionSharesFollowAngleAndLengthAtEveryPair) {
    const double kQuarterTurn = 0.785398164, kLongestEdge = 318.19815;
    int32_t wrong = 0;
    for (int32_t i = 0; i < 226; i++) {
        for (int32_t j = 0; j < 226; j++) {
            const int32_t larger = std::max(i, j), smaller = std::min(i, j);
            uint8_t axis = 0, diagonal = 0;
            if (larger > 0) {
                const double a = std::atan2(double(smaller), double(larger)) / kQuarterTurn;
                const double h = std::sqrt(double(i) * i + double(j) * j) / kLongestEdge;
                axis = uint8_t((1 - a) * h * 255);
                diagonal = uint8_t(a * h * 255);
            }
            if (engine::FeatureDirectionShare(i, j, 0) != axis ||
                engine::FeatureDirectionShare(i, j, 1) != diagonal)
                ADD_FAILURE() << "strengths " << i << ", " << j << (++wrong > 10 ? " (stopping)" : "");
            if (wrong > 10) return;
        }
    }
}

TEST_F(GlyphFeaturesTest, SizesOf500AreRefused) {
    Glyph ok = Blank(499, 3), wide = Blank(500, 3), tall = Blank(3, 500);
    EXPECT_NO_THROW(Compute(ok));
    EXPECT_THROW(Compute(wide), engine::EngineFatalError);
    EXPECT_THROW(Compute(tall), engine::EngineFatalError);
}

TEST_F(GlyphFeaturesTest, EmptyGlyphsHaveNoEdgesAndFullOnesHaveTheirBorder) {
    Features none = Compute(Blank(20, 30));
    EXPECT_EQ(Features{}, none);
    Glyph full = Blank(20, 30);
    full.Fill(0, 0, 20, 30);
    Features f = Compute(full);
    for (auto [from, count] : {
             std::pair{0,  15},
             std::pair{15, 15},
             std::pair{30, 12},
             std::pair{42, 12}
    })
        EXPECT_GT(Sum(f, from, count), 0) << "direction group at " << from;
}

// The resampling spreads any glyph over the same grid: a glyph, its enlarged
// copies and its copy cut from another place of a page describe alike.
TEST_F(GlyphFeaturesTest, EnlargedAndMovedCopiesGiveTheSameFeatures) {
    Glyph flag = FlagShape();
    Features base = Compute(flag);
    EXPECT_NE(Features{}, base);
    for (int32_t factor : {2, 3, 5}) EXPECT_EQ(base, Compute(flag.Enlarged(factor))) << "enlarged " << factor;

    engine::ArenaCreate();
    for (auto [dx, dy] : {
             std::pair{3,  5 },
             std::pair{40, 17},
             std::pair{61, 2 }
    }) {
        SCOPED_TRACE(dx);
        enginetest::TestPage page(100, 40);
        for (int32_t y = 0; y < flag.height; y++)
            for (int32_t x = 0; x < flag.width; x++)
                if (flag.ink[size_t(y * flag.width + x)]) page.Set(x + dx, y + dy);
        page.Load();
        engine::ByteRegion region{dy, dx, flag.height, flag.width, nullptr, nullptr};
        engine::ExtractRegionBytes(&region);
        Glyph cut{flag.width, flag.height,
                  std::vector<uint8_t>(region.pixels, region.pixels + flag.width * flag.height)};
        engine::ArenaFree(&region.pixels);
        engine::ArenaFree(&region.rowStarts);
        EXPECT_EQ(base, Compute(cut));
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
    engine::ArenaRelease();
}

// The prototypes were trained on these exact numbers: the features of speckled
// glyphs of sizes around the grid's (fewer pixels than cells, a sample past
// the last column or row, the largest size, the heads the notehead scan
// reads) keep the values they had when the prototypes were made, summed into
// one hash per size. The zone sums and their grouped rectangles are taken
// in fast forms; these hashes come from adding every zone one by one.
TEST_F(GlyphFeaturesTest, SpeckledGlyphsKeepTheirTrainedValues) {
    struct Case {
        int32_t width, height;
        uint32_t hash;
    } cases[] = {
        {1,   1,   344918557u },
        {2,   5,   2164388639u},
        {7,   9,   3876997259u},
        {25,  26,  3721185757u},
        {26,  27,  994353321u },
        {27,  25,  1304646152u},
        {53,  40,  3655940302u},
        {80,  3,   3727222155u},
        {499, 61,  1436752169u},
        {33,  499, 14197223u  },
        {18,  15,  3515314598u},
        {23,  20,  273241706u },
        {12,  31,  2460040679u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Glyph g = Blank(c.width, c.height);
        uint32_t state = uint32_t(c.width * 7919 + c.height);
        for (uint8_t& pixel : g.ink) {
            state = state * 1103515245u + 12345u;
            pixel = (state >> 16) % 3 == 0;
        }
        g.Fill(c.width / 4, c.height / 3, c.width / 2 + 1, c.height / 2 + 1);  // a block among the specks
        const Features f = Compute(g);
        uint32_t hash = 2166136261u;
        auto add = [&hash](const auto& values) {
            for (uint8_t v : values) hash = (hash ^ v) * 16777619u;
        };
        add(f.main);
        add(f.coarse);
        add(f.strokes);
        EXPECT_EQ(c.hash, hash);
    }
}

// Features 0-14 face up, 15-29 down, 30-41 left, 42-53 right.
TEST_F(GlyphFeaturesTest, BarsFaceAcrossTheirLength) {
    Glyph across = Blank(30, 30), down = Blank(30, 30);
    across.Fill(0, 12, 30, 18);
    down.Fill(12, 0, 18, 30);
    Features h = Compute(across), v = Compute(down);
    EXPECT_GT(Sum(h, 0, 30), 3 * Sum(h, 30, 24)) << "a horizontal bar's edges face up and down";
    EXPECT_GT(Sum(v, 30, 24), 3 * Sum(v, 0, 30)) << "a vertical bar's edges face left and right";
    for (int32_t i = 0; i < kGlyphStrokeCount / 2; i++)
        EXPECT_EQ((h.coarse[size_t(i)] + h.coarse[size_t(i + 6)]) / 2, h.strokes[size_t(i)]) << i;
}

std::vector<uint32_t> Prototype(const std::vector<uint8_t>& values, uint8_t weight) {
    std::vector<uint32_t> words(values.size() / 2);
    for (size_t k = 0; k < words.size(); k++)
        words[k] = uint32_t(values[2 * k]) | uint32_t(weight) << 8 | uint32_t(values[2 * k + 1]) << 16 |
                   uint32_t(weight) << 24;
    return words;
}

TEST_F(GlyphFeaturesTest, PrototypeDistanceLooksUpEveryDifference) {
    std::vector<uint8_t> f = {10, 200, 0, 37};
    for (uint8_t weight : {0, 7, 40}) {
        SCOPED_TRACE(int(weight));
        EXPECT_EQ(4u * engine::FeaturePenalty(weight, 0),
                  engine::PrototypeDistance(f.data(), Prototype(f, weight).data(), 4));
        std::vector<uint8_t> moved = {13, 190, 0, 37};
        EXPECT_EQ(engine::FeaturePenalty(weight, 3) + engine::FeaturePenalty(weight, 10) +
                      2u * engine::FeaturePenalty(weight, 0),
                  engine::PrototypeDistance(f.data(), Prototype(moved, weight).data(), 4));
    }
    EXPECT_LT(engine::FeaturePenalty(0, 0), engine::FeaturePenalty(0, 10));
    EXPECT_THROW(engine::PrototypeDistance(f.data(), Prototype(f, 0).data(), 3), engine::EngineFatalError);
}

// Below the limit the bounded sum is the distance itself; above it, any value
// past the limit and no larger than the distance, so that a caller comparing
// with the limit decides as it would on the whole sum.
TEST_F(GlyphFeaturesTest, BoundedPrototypeDistanceIsExactUpToTheLimit) {
    std::vector<uint8_t> f(96), p(96);
    for (size_t i = 0; i < f.size(); i++) {
        f[i] = uint8_t(i * 37 % 251);
        p[i] = uint8_t(i * 53 % 241);
    }
    const std::vector<uint32_t> proto = Prototype(p, 30);
    for (int32_t count : {12, 40, 96}) {
        SCOPED_TRACE(count);
        const uint32_t full = engine::PrototypeDistance(f.data(), proto.data(), count);
        ASSERT_GT(full, 100u);
        for (int64_t limit : {int64_t{-1}, int64_t{0}, int64_t{full} / 3, int64_t{full} - 1, int64_t{full},
                              int64_t{full} + 5, INT64_MAX}) {
            SCOPED_TRACE(limit);
            const uint32_t d = engine::PrototypeDistanceWithin(f.data(), proto.data(), count, limit);
            if (limit >= int64_t{full}) {
                EXPECT_EQ(full, d);
            } else {
                EXPECT_GT(int64_t{d}, limit);
                EXPECT_LE(d, full);
            }
        }
    }
    EXPECT_THROW(engine::PrototypeDistanceWithin(f.data(), proto.data(), 3, 0), engine::EngineFatalError);
}

// The sum is taken several features at a time: every feature must meet its
// own value and its own weight, whatever its place in the vector and however
// many words are left over after the last whole stretch. Checked against the
// table looked up feature by feature.
TEST_F(GlyphFeaturesTest, BoundedDistanceMatchesFeatureByFeatureSum) {
    struct Case {
        const char* name;
        int32_t count;
        uint32_t seed;
    };
    const Case cases[] = {
        {"group features",         12, 1},
        {"model features",         40, 2},
        {"notehead features",      90, 3},
        {"text features",          96, 4},
        {"one word",               2,  5},
        {"one stretch and a word", 10, 6},
        {"extremes",               96, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f(size_t(c.count)), values(size_t(c.count)), weights(size_t(c.count));
        uint32_t x = c.seed * 2654435761u + 12345u;
        for (size_t i = 0; i < f.size(); i++) {
            if (c.seed == 0) {
                // Both ends of the table: the widest difference under the largest weight and none.
                f[i] = i % 2 ? 255 : 0;
                values[i] = i % 3 ? 0 : 255;
                weights[i] = i % 4 ? 255 : 0;
                continue;
            }
            x = x * 1103515245u + 12345u;
            f[i] = uint8_t(x >> 8);
            values[i] = uint8_t(x >> 16);
            weights[i] = uint8_t(x >> 24);
        }
        std::vector<uint32_t> proto(f.size() / 2);
        uint32_t expected = 0;
        for (size_t k = 0; k < proto.size(); k++) {
            proto[k] = uint32_t(values[2 * k]) | uint32_t(weights[2 * k]) << 8 |
                       uint32_t(values[2 * k + 1]) << 16 | uint32_t(weights[2 * k + 1]) << 24;
        }
        for (size_t i = 0; i < f.size(); i++)
            expected += engine::FeaturePenalty(weights[i], std::abs(int32_t(f[i]) - int32_t(values[i])));
        EXPECT_EQ(expected, engine::PrototypeDistance(f.data(), proto.data(), c.count));
        for (int64_t limit : {int64_t{expected}, int64_t{expected} - 1, int64_t{expected} / 2, INT64_MAX}) {
            SCOPED_TRACE(limit);
            const uint32_t d = engine::PrototypeDistanceWithin(f.data(), proto.data(), c.count, limit);
            if (limit >= int64_t{expected}) {
                EXPECT_EQ(expected, d);
            } else {
                EXPECT_GT(int64_t{d}, limit);
                EXPECT_LE(d, expected);
            }
        }
    }
}

}  // namespace glyphfeatures_test
