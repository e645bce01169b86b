// The prototype symbol classifier: its thresholds and result filling, the flag
// counter on drawn flags, numeric time signatures and the reference row, with
// prototype tables made by the tests from the features of drawn images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/prototypes.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/symbolclassifier.h"
#include "prototypefixture.h"
#include "testpage.h"

namespace symbolclassifier_test {

using engine::PrototypeCandidate;
using engine::PrototypeResult;

constexpr int32_t kSpace = 20;
constexpr int32_t kTopLine = 100;  // lines at 100, 120, ..., 180
constexpr int32_t kPageWidth = 600;

struct Image {
    int32_t width, height;
    std::vector<uint8_t> bits;
    Image(int32_t w, int32_t h) : width(w), height(h), bits(size_t(w) * size_t(h), 0) {}
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = std::max(0, y0); y < std::min(height, y1); y++)
            for (int32_t x = std::max(0, x0); x < std::min(width, x1); x++)
                bits[size_t(y) * size_t(width) + size_t(x)] = 1;
    }
    // A bar `thickness` rows thick whose top edge runs from (0, y) with
    // `slopeX100` rows per column x100 (negative: rising to the right).
    void Slant(int32_t y, int32_t slopeX100, int32_t thickness) {
        for (int32_t x = 0; x < width; x++) {
            const int32_t top = y + slopeX100 * x / 100;
            Fill(x, top, x + 1, top + thickness);
        }
    }
    // Rows [y0, y1) of the image as an image of their own.
    Image Rows(int32_t y0, int32_t y1) const {
        Image r(width, y1 - y0);
        std::copy(bits.begin() + ptrdiff_t(y0) * width, bits.begin() + ptrdiff_t(y1) * width, r.bits.begin());
        return r;
    }
};

class SymbolClassifierTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        engine::InitMathTables();
        engine::InitFeatureTables();
        engine::StaveModelRecord* r = engine::PrepareStaveRecord(0, 5, kPageWidth);
        for (int32_t k = 0; k < 5; k++)
            for (int32_t x = 0; x < kPageWidth; x++) r->lineRows[k][x] = (kTopLine + kSpace * k) * 1024;
        r->firstColumn = 0;
        r->endColumn = kPageWidth;
        r->space = kSpace * 1024;
        r->lineThickness = 2 * 1024;
        r->thicknessTolerance = 512;
        engine::StaveCount = 1;
        engine::DominantSpace = engine::LargestSpace = kSpace * 1024;
    }
    void TearDown() override {
        engine::ReleaseSymbolClassifier();
        engine::ReleaseSymbolPrototypes();
        engine::ReleaseStaveModel();
        EngineCoreTest::TearDown();
    }

    // A prototype that matches `image` as closely as the weight codes allow,
    // with a size window of [minPct, maxPct] of the space (the width's own
    // window when given).
    static engine::SymbolPrototype PrototypeOf(const Image& image, int32_t typeCode, int32_t minPct = 0,
                                               int32_t maxPct = 2000, int32_t minWidthPct = -1,
                                               int32_t maxWidthPct = -1) {
        return enginetest::MatchingPrototype(image.bits.data(), image.width, image.height, kSpace * 1024,
                                             typeCode, minPct, maxPct, minWidthPct, maxWidthPct);
    }
    static void UseTable(const std::vector<engine::SymbolPrototype>& table) {
        engine::SetSymbolPrototypesForTest(table.data(), int32_t(table.size()));
    }
    static PrototypeResult Classify(const Image& image) {
        return engine::ClassifyByPrototypes(image.bits.data(), image.width, image.height, 0);
    }
};

// A blob of no known symbol: a ring with a bar through it.
Image Glyph(int32_t w, int32_t h) {
    Image g(w, h);
    g.Fill(0, 0, w, 3);
    g.Fill(0, h - 3, w, h);
    g.Fill(0, 0, 3, h);
    g.Fill(w - 3, 0, w, h);
    g.Fill(0, h / 2, w * 2 / 3, h / 2 + 2);
    return g;
}

TEST_F(SymbolClassifierTest, ThresholdsFollowTheClassFamilies) {
    struct Case {
        int32_t typeCode, threshold;
    };
    const Case kCases[] = {
        {45,  3700},
        {40,  3950},
        {42,  3950},
        {61,  4200},
        {74,  4200},
        {82,  4200},
        {91,  4700},
        {92,  4000},
        {96,  4000},
        {101, 3500},
        {110, 4000},
        {122, 4000},
        {140, 3700},
        {150, 3500},
        {409, 4700},
        {412, 4700},
        {416, 4700},
        {410, 3700},
        {300, 3700}
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.typeCode);
        EXPECT_EQ(c.threshold, engine::AcceptThreshold(c.typeCode));
    }
    EXPECT_EQ(0, engine::NormalisedPrototypeScore(300, 1400));
    EXPECT_EQ(1024, engine::NormalisedPrototypeScore(300, 3700));
    EXPECT_EQ(1024, engine::NormalisedPrototypeScore(101, 3200));
}

TEST_F(SymbolClassifierTest, FlagCountsCorrectTheClassAndTheScore) {
    struct Case {
        const char* name;
        int32_t typeCode, raw, flags, wantCode, wantRaw;
    };
    const Case kCases[] = {
        {"no flag found costs 300",        62, 1000, 0, 62, 1300},
        {"three flags make 61 a 63",       61, 1000, 3, 63, 1000},
        {"its own count lowers the score", 63, 1000, 3, 63, 700 },
        {"never below 0",                  72, 100,  2, 72, 0   },
        {"the stem-down family",           71, 1000, 4, 74, 1000},
        {"other classes stay",             90, 1000, 0, 90, 1000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PrototypeCandidate k{c.raw, 0, c.typeCode};
        engine::CorrectFlagCandidate(&k, c.flags);
        EXPECT_EQ(c.wantCode, k.typeCode);
        EXPECT_EQ(c.wantRaw, k.rawScore);
    }
}

TEST_F(SymbolClassifierTest, TheResultKeepsTheBestOfEachClassUnderItsThreshold) {
    // Kept by the first filter (up to 300 over the threshold) but not below it.
    PrototypeCandidate list[] = {
        {3850, 0, 300},
        {2000, 1, 90 },
        {1600, 2, 90 },
        {3699, 3, 45 },
        {1500, 4, 63 },
        {1700, 5, 100},
        {1800, 6, 101},
        {1900, 7, 102},
        {1950, 8, 103}
    };
    const PrototypeResult r = engine::FillPrototypeResult(list, 9);
    ASSERT_EQ(5, r.count);
    const int32_t kOrder[] = {63, 90, 100, 101, 102};
    for (int32_t i = 0; i < 5; i++) EXPECT_EQ(kOrder[i], r.entries[i].typeCode) << i;
    EXPECT_EQ(engine::NormalisedPrototypeScore(90, 1600), r.entries[1].score) << "the better 90 is kept";

    // A flag 200 over its threshold passes once its own count lowers it.
    PrototypeCandidate flag{engine::AcceptThreshold(62) + 200, 0, 62};
    EXPECT_EQ(0, engine::FillPrototypeResult(&flag, 1).count);
    engine::CorrectFlagCandidate(&flag, 2);
    EXPECT_EQ(1, engine::FillPrototypeResult(&flag, 1).count);
}

TEST_F(SymbolClassifierTest, PrototypesAnswerOnlyInsideTheirWindow) {
    const Image glyph = Glyph(24, 30);  // 120 % x 150 % of the space
    UseTable({PrototypeOf(glyph, 800), PrototypeOf(glyph, 45, 10, 100)});
    EXPECT_EQ(0, Classify(glyph).count) << "braces are never named and 45 wants it smaller";

    UseTable({PrototypeOf(glyph, 800), PrototypeOf(glyph, 45, 100, 200),
              PrototypeOf(Glyph(20, 40), 45, 100, 200), PrototypeOf(glyph, 300, 100, 200)});
    const PrototypeResult r = Classify(glyph);
    ASSERT_EQ(2, r.count);
    EXPECT_EQ(45, r.entries[0].typeCode);
    EXPECT_EQ(300, r.entries[1].typeCode);
    EXPECT_EQ(r.entries[0].score, r.entries[1].score) << "the better prototype of 45 was kept";
}

TEST_F(SymbolClassifierTest, FlagsAreCountedOnTheirSlant) {
    struct Case {
        const char* name;
        int32_t bars, gap, slopeX100, family, want;
    };
    // Flags on a stem's top end (61 to 64, family 1) fall to the right, those
    // on its bottom end rise.
    const Case kCases[] = {
        {"blank",                   0, 16, 100,  1, 0},
        {"one",                     1, 16, 100,  1, 1},
        {"two",                     2, 16, 100,  1, 2},
        {"three",                   3, 16, 100,  1, 3},
        {"four",                    4, 14, 100,  1, 4},
        {"rising three",            3, 16, -100, 0, 3},
        {"spread two spaces apart", 2, 40, 100,  1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t width = 20;
        Image image(width, 30 + c.bars * c.gap + width);
        for (int32_t b = 0; b < c.bars; b++)
            image.Slant(c.slopeX100 < 0 ? width + 8 + b * c.gap : 8 + b * c.gap, c.slopeX100, 4);
        EXPECT_EQ(c.want, engine::CountFlags(image.bits.data(), image.width, image.height, 0, c.family));
    }
    Image one(4, 4);
    EXPECT_THROW(engine::CountFlags(one.bits.data(), 4, 4, 1, 1), engine::EngineFatalError);
    EXPECT_THROW(engine::CountFlags(one.bits.data(), 4, 4, 0, 2), engine::EngineFatalError);
}

TEST_F(SymbolClassifierTest, ThreeFlagsNamedAsOneAreNamedAsThree) {
    // Three strokes as a stem's flags draw them: falling to the right from a
    // top end, rising from a bottom end. The prototype takes them for the
    // family's one-flag class; the count names them right.
    struct Case {
        const char* name;
        int32_t slopeX100, typeCode, want;
    };
    const Case kCases[] = {
        {"top end",    100,  61, 63},
        {"bottom end", -100, 71, 73},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t width = 20;
        Image flags(width, 30 + 3 * 16 + width);
        for (int32_t b = 0; b < 3; b++)
            flags.Slant(c.slopeX100 < 0 ? width + 8 + b * 16 : 8 + b * 16, c.slopeX100, 4);
        UseTable({PrototypeOf(flags, c.typeCode)});
        const PrototypeResult r = Classify(flags);
        ASSERT_EQ(1, r.count);
        EXPECT_EQ(c.want, r.entries[0].typeCode);
    }
}

TEST_F(SymbolClassifierTest, TimeSignatureCodesJoinBothNumbers) {
    struct Case {
        int32_t upper, lower, code;
    };
    const Case kCases[] = {
        {404, 404, 1042},
        {403, 404, 1032},
        {406, 408, 1063},
        {412, 408, 1123},
        {402, 402, 1021}
    };
    for (const Case& c : kCases) EXPECT_EQ(c.code, engine::TimeSignatureCode(c.upper, c.lower)) << c.code;
    EXPECT_THROW(engine::TimeSignatureCode(404, 403), engine::EngineFatalError);
}

// A box from the top to the bottom line holding two drawn numbers.
class TimeSignatureTest : public SymbolClassifierTest {
protected:
    static constexpr int32_t kLeft = 200;
    const engine::CandidateBox box_{kLeft, kTopLine, kLeft + 20, kTopLine + 4 * kSpace};
    static Image Four() {
        Image d(20, 40);
        d.Fill(12, 0, 16, 40);
        d.Fill(0, 26, 20, 30);
        d.Fill(0, 0, 4, 28);
        return d;
    }
    static Image Three() {
        Image d(20, 40);
        d.Fill(0, 0, 20, 4);
        d.Fill(4, 18, 20, 22);
        d.Fill(0, 36, 20, 40);
        d.Fill(16, 0, 20, 40);
        return d;
    }
    static Image Stack(const Image& upper, const Image& lower) {
        Image s(20, 80);
        std::copy(upper.bits.begin(), upper.bits.end(), s.bits.begin());
        std::copy(lower.bits.begin(), lower.bits.end(), s.bits.begin() + 800);
        return s;
    }
};

TEST_F(TimeSignatureTest, AStaveHighBoxReadsAsTwoNumbers) {
    const Image fourFour = Stack(Four(), Four());
    const Image fourThree = Stack(Four(), Three());
    // The whole boxes have prototypes too, taller than any number.
    UseTable({PrototypeOf(Four(), 404, 50, 250), PrototypeOf(Three(), 403, 50, 250),
              PrototypeOf(fourFour, 45, 300, 500, 50, 250), PrototypeOf(fourThree, 46, 300, 500, 50, 250)});
    int32_t row = 0;
    PrototypeResult r = engine::ClassifySymbolImage(fourFour.bits.data(), box_, &row);
    ASSERT_EQ(1, r.count);
    EXPECT_EQ(1042, r.entries[0].typeCode);
    EXPECT_EQ(box_.top + 40, row);

    r = engine::ClassifySymbolImage(fourThree.bits.data(), box_, &row);
    ASSERT_LE(1, r.count);
    EXPECT_EQ(46, r.entries[0].typeCode) << "a lower 3 leaves the box to the normal path";

    // A box without ink in its lower half ends the time-signature path.
    const Image upperOnly = Stack(Four(), Image(20, 40));
    UseTable({PrototypeOf(Four(), 404, 50, 250), PrototypeOf(upperOnly, 47, 300, 500, 50, 250)});
    r = engine::ClassifySymbolImage(upperOnly.bits.data(), box_, &row);
    ASSERT_LE(1, r.count);
    EXPECT_EQ(47, r.entries[0].typeCode);
}

// A tie or slur a dark copy joins to a time signature: the piece's box runs
// past the numbers on the curve's side, and its band must not be read as
// part of either number.
TEST_F(TimeSignatureTest, NumbersJoinedToAThinCurveReadInTheirOwnColumns) {
    constexpr int32_t kMargin = 24;  // the box's room each side of the numbers
    struct Arc {
        int32_t from, to;            // columns of the piece, `to` exclusive
        int32_t rowAtFrom, rowAtTo;  // the band's top row at its ends
        int32_t sag;                 // rows the middle bows below the chord
    };
    struct Case {
        const char* name;
        std::vector<Arc> arcs;
        int32_t thickness;  // of the band, rows
        bool read;
    };
    // The numbers stand in columns 24 .. 43 of the piece: each 4 has its left
    // stroke in columns 24 .. 27 (rows 0 .. 27 of its half, 40 rows), its
    // right stroke in 36 .. 39 and its bar in rows 26 .. 29.
    // clang-format off
    const Case kCases[] = {
        {"a tie ending on the upper number's left stroke", {{0, 26, 2, 12, 6}},                       4, true },
        {"a slur leaving the lower number's right stroke", {{40, 68, 50, 44, -5}},                    4, true },
        {"curves at both sides, one past the bar's end",   {{0, 26, 52, 54, 4}, {42, 68, 14, 8, 3}}, 5, true },
        {"a curve's piece with white before the numbers",  {{0, 14, 30, 36, 3}},                      4, true },
        {"a beam's thickness is no curve's band",          {{0, 26, 50, 54, 0}},                      12, false},
    };
    // clang-format on
    const engine::CandidateBox wide{kLeft - kMargin, kTopLine, kLeft + 20 + kMargin, kTopLine + 4 * kSpace};
    UseTable({PrototypeOf(Four(), 404, 50, 250), PrototypeOf(Three(), 403, 50, 250)});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Image piece(20 + 2 * kMargin, 80);
        const Image numbers = Stack(Four(), Four());
        for (int32_t y = 0; y < 80; y++)
            for (int32_t x = 0; x < 20; x++)
                piece.bits[size_t(y) * size_t(piece.width) + size_t(kMargin + x)] =
                    numbers.bits[size_t(y) * 20 + size_t(x)];
        for (const Arc& a : c.arcs)
            for (int32_t x = a.from; x < a.to; x++) {
                const int32_t t = x - a.from;
                const int32_t n = a.to - 1 - a.from;
                const int32_t chord = a.rowAtFrom + (a.rowAtTo - a.rowAtFrom) * t / n;
                piece.Fill(x, chord + 4 * a.sag * t * (n - t) / (n * n), x + 1,
                           chord + 4 * a.sag * t * (n - t) / (n * n) + c.thickness);
            }
        int32_t row = 0;
        engine::CandidateBox at{};
        const PrototypeResult r = engine::ClassifySymbolImage(piece.bits.data(), wide, &row, &at);
        if (!c.read) {
            EXPECT_EQ(0, r.count);
            continue;
        }
        ASSERT_EQ(1, r.count);
        EXPECT_EQ(1042, r.entries[0].typeCode);
        EXPECT_EQ(kLeft, at.left) << "the symbol stands where its numbers do";
        EXPECT_EQ(kLeft + 20, at.right);
        EXPECT_EQ(wide.top, at.top);
        EXPECT_EQ(wide.bottom, at.bottom);
    }
}

TEST_F(SymbolClassifierTest, EmptyRowsHaveNoInkColumns) {
    Image image(10, 6);
    image.Fill(3, 4, 7, 6);
    int32_t first = -1, end = -1;
    EXPECT_FALSE(engine::CropInkColumns(image.bits.data(), 10, 0, 4, &first, &end));
    ASSERT_TRUE(engine::CropInkColumns(image.bits.data(), 10, 2, 6, &first, &end));
    EXPECT_EQ(3, first);
    EXPECT_EQ(7, end);
}

TEST_F(SymbolClassifierTest, FlatsTakeTheirRowFromTheBowl) {
    // A flat's shape: a stem on the left, a bowl at the bottom.
    Image flat(14, 40);
    flat.Fill(0, 0, 3, 40);
    flat.Fill(0, 26, 14, 29);
    flat.Fill(11, 26, 14, 40);
    flat.Fill(0, 37, 14, 40);
    const engine::CandidateBox box{300, 90, 314, 130};
    struct Case {
        const char* name;
        int32_t typeCode, row;
    };
    const Case kCases[] = {
        {"a flat: the mean of its weighted bowl rows 26 .. 39", 91, 123},
        {"a natural beside: the box centre",                    96, 110},
        {"a sharp: the ink centroid, 5265 / 210 rows down",     90, 115},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UseTable({PrototypeOf(flat, c.typeCode)});
        int32_t row = 0;
        ASSERT_EQ(1, engine::ClassifySymbolImage(flat.bits.data(), box, &row).count);
        EXPECT_EQ(c.row, row);
    }
    Image blank(14, 40);
    blank.Fill(0, 0, 3, 5);  // ink only above the flat rows
    UseTable({PrototypeOf(blank, 91)});
    int32_t row = 0;
    ASSERT_EQ(1, engine::ClassifySymbolImage(blank.bits.data(), box, &row).count);
    EXPECT_EQ(box.bottom - 14, row) << "70 % of a space above the bottom";
}

}  // namespace symbolclassifier_test
