// One-bit helpers: the range operations against a bit-by-bit reference, with
// every bit outside the range left as it was, and the image operations' crop
// and cuts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/bitimage.h"
#include "engine/core/fatal.h"
#include "testpage.h"

namespace {

using Bits = std::vector<uint32_t>;

// Bit k lives in word k / 32, lowest bit first: k = 37 is bit 5 of word 1. The fixture below packs
// pixels the same way.
bool Bit(const Bits& b, int64_t k) { return (b[size_t(k / 32)] >> (k % 32)) & 1u; }
void SetBit(Bits* b, int64_t k, bool on) {
    if (on)
        (*b)[size_t(k / 32)] |= 1u << (k % 32);
    else
        (*b)[size_t(k / 32)] &= ~(1u << (k % 32));
}

Bits RandomBits(std::mt19937* rng, size_t words) {
    Bits b(words);
    for (uint32_t& w : b) w = uint32_t((*rng)());
    return b;
}

// Covers the bits from first up to but not including first + length, which has to stay within the
// 256 bits of 8 words.
struct RangeCase {
    const char* name;
    int64_t first, length;
};
// 8 words of 32 bits.
const RangeCase kRanges[] = {
    {"inside one word",                             3,   10 },
    {"one aligned word",                            64,  32 },
    {"word end to word end",                        32,  64 },
    {"middle of one word to middle of a later one", 13,  150},
    {"single bit at a word's top",                  31,  1  },
    {"to the last bit",                             200, 56 },
};

// Runs the three range operations over fixed edge cases and 40 random ranges, each on fresh random
// bits, and compares them with loops that touch one bit at a time.
TEST(BitRangeTest, CountClearAndOrMatchBitByBitReference) {
    std::mt19937 rng(7);
    std::vector<RangeCase> cases(std::begin(kRanges), std::end(kRanges));
    for (int i = 0; i < 40; i++) {
        int64_t first = int64_t(rng() % 256);
        // The length is 1 to 256 - first, so a range is never empty, which would be fatal, and
        // never runs past the last bit: first 255 leaves only length 1.
        cases.push_back({"random", first, 1 + int64_t(rng() % uint32_t(256 - first))});
    }
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " first " + std::to_string(c.first) + " length " +
                     std::to_string(c.length));
        const Bits original = RandomBits(&rng, 8);
        int32_t expected = 0;
        for (int64_t k = c.first; k < c.first + c.length; k++) expected += Bit(original, k);
        // CountSetBits takes an end, while the two operations below take a length.
        EXPECT_EQ(expected, engine::CountSetBits(original.data(), c.first, c.first + c.length));

        Bits cleared = original;
        engine::ClearBitRange(cleared.data(), c.first, c.length);
        for (int64_t k = 0; k < 256; k++)
            ASSERT_EQ(k >= c.first && k < c.first + c.length ? false : Bit(original, k), Bit(cleared, k))
                << "clear, bit " << k;

        // OR from a differently aligned source position into the destination.
        const Bits source = RandomBits(&rng, 9);
        // Never the destination's position within a word: 7f + 5 and f differ by 6f + 5, which is
        // odd and so no multiple of 32. For first 64 the source starts at bit 5 and the
        // destination at bit 0 of a word. The ninth source word is needed because an offset of up
        // to 31 plus 256 bits reaches bit 286.
        const int64_t sourceFirst = (c.first * 7 + 5) % 32;
        Bits ored = original;
        engine::OrBitRange(source.data(), sourceFirst, ored.data(), c.first, c.length);
        Bits reference = original;
        // Bits are only set here, as OR leaves a destination bit alone where the source is 0.
        // Comparing the whole arrays then also catches a change outside the range.
        for (int64_t k = 0; k < c.length; k++)
            if (Bit(source, sourceFirst + k)) SetBit(&reference, c.first + k, true);
        ASSERT_EQ(reference, ored) << "or";
    }
}

// The next set or clear bit of a row, against a bit-by-bit walk: rows mostly
// clear, mostly set and mixed, so that whole words are skipped, from every
// start and up to ends inside and at the edges of words.
TEST(BitRangeTest, NextSetAndClearBitMatchBitByBitReference) {
    std::mt19937 rng(11);
    for (uint32_t density : {2u, 50u, 98u}) {
        SCOPED_TRACE(density);
        Bits row(8);
        for (int64_t k = 0; k < 256; k++) SetBit(&row, k, rng() % 100 < density);
        for (int32_t end : {1, 31, 32, 100, 255, 256}) {
            // The start may equal the end; the expected answer is then the end itself, the same
            // value as when no bit is found.
            for (int32_t first = 0; first <= end; first++) {
                int32_t set = first, clear = first;
                while (set < end && !Bit(row, set)) set++;
                while (clear < end && Bit(row, clear)) clear++;
                ASSERT_EQ(set, engine::NextSetBitInRow(row.data(), first, end)) << first << " to " << end;
                ASSERT_EQ(clear, engine::NextClearBitInRow(row.data(), first, end)) << first << " to " << end;
            }
        }
    }
}

TEST(BitRangeTest, ReadBitsOfNoneAWordAndAcrossWords) {
    const Bits b = {0x89abcdefu, 0x01234567u};
    EXPECT_EQ(0u, engine::ReadBits(b.data(), 5, 0));
    EXPECT_EQ(0x89abcdefu, engine::ReadBits(b.data(), 0, 32));
    // Bits 8 to 31 of word 0 give the low 0x89abcd, and the low byte 0x67 of word 1 lands on top.
    EXPECT_EQ(0x6789abcdu, engine::ReadBits(b.data(), 8, 32));
    EXPECT_EQ(0x6u, engine::ReadBits(b.data(), 30, 3));  // bits 30, 31 (0, 1) of word 0, bit 0 (1) of word 1
}

TEST(BitRangeTest, RangesOfNothingAndNullArraysAreFatal) {
    Bits b(2, ~0u);
    EXPECT_THROW(engine::CountSetBits(b.data(), 5, 5), engine::EngineFatalError);
    // Taken as unsigned, -1 is far above the end 5, so the range counts as reversed.
    EXPECT_THROW(engine::CountSetBits(b.data(), -1, 5), engine::EngineFatalError) << "unsigned comparison";
    EXPECT_THROW(engine::CountSetBits(nullptr, 0, 5), engine::EngineFatalError);
    EXPECT_THROW(engine::ClearBitRange(b.data(), 3, 0), engine::EngineFatalError);
    EXPECT_THROW(engine::OrBitRange(b.data(), 0, nullptr, 0, 4), engine::EngineFatalError);
    EXPECT_THROW(engine::ReadBits(b.data(), 0, 33), engine::EngineFatalError);
    EXPECT_THROW(engine::IsBitRowEmpty(b.data(), 0, 1), engine::EngineFatalError);
}

// Collects the images of a test, both drawn here and cut by the engine, so that their pixels can
// be freed at the end. Tests hold pointers into images_, so it must not reallocate while they do.
class BitImageTest : public enginetest::EngineCoreTest {
protected:
    // Frees whatever buffer each stored image holds by now, which works after a crop because the
    // tests crop the stored image and not a copy.
    void TearDown() override {
        for (engine::BitImage& image : images_) engine::ArenaFree(&image.pixels);
        EngineCoreTest::TearDown();
    }
    // An image from rows of '#' and '.'.
    engine::BitImage* Image(const std::vector<std::string>& rows, int32_t top = 100, int32_t left = 200) {
        engine::BitImage image = {top, left, int32_t(rows.size()), int32_t(rows[0].size()), nullptr, -1, -1};
        engine::AllocBitImagePixels(&image);
        for (int32_t r = 0; r < image.height; r++)
            for (int32_t c = 0; c < image.width; c++)
                if (rows[size_t(r)][size_t(c)] == '#') {
                    // Rows follow each other with no padding to a word: in an image 6 wide, row 1
                    // column 2 is bit 8. Only ink is written, so this counts on a buffer that
                    // starts out zero.
                    int64_t k = int64_t(r) * image.width + c;
                    image.pixels[k / 32] |= 1u << (k % 32);
                }
        images_.push_back(image);
        return &images_.back();
    }
    // Takes over an image whose pixels the engine allocated; the stored copy shares the buffer, so
    // the caller must not free it too.
    engine::BitImage* Keep(const engine::BitImage& image) {
        images_.push_back(image);
        return &images_.back();
    }
    static std::vector<std::string> Rows(const engine::BitImage& image) {
        std::vector<std::string> rows;
        for (int32_t r = 0; r < image.height; r++) {
            rows.emplace_back();
            for (int32_t c = 0; c < image.width; c++)
                rows.back() += engine::GetBitImagePixel(image, r, c) ? '#' : '.';
        }
        return rows;
    }

    std::vector<engine::BitImage> images_ = std::vector<engine::BitImage>();

public:
    // Room for 16 keeps the returned pointers valid while images are added. The gap test stores
    // the most: six drawn images and four halves, 10 in all. A test that stores more than 16 must
    // raise this.
    BitImageTest() { images_.reserve(16); }
};

TEST_F(BitImageTest, CropKeepsTheInkedBoxAndEmptiesAnImageWithoutInk) {
    // Ink lies in rows 1 to 2 and columns 2 to 4, so the box starts at 100 + 1 and 200 + 2.
    engine::BitImage* image = Image({"......", "..#...", "...##.", "......"});
    engine::CropBitImage(image);
    EXPECT_EQ(101, image->top);
    EXPECT_EQ(202, image->left);
    EXPECT_EQ((std::vector<std::string>{"#..", ".##"}), Rows(*image));

    engine::BitImage* blank = Image({"....", "...."});
    engine::CropBitImage(blank);
    EXPECT_EQ(-1, blank->top);
    EXPECT_EQ(-1, blank->left);
    EXPECT_EQ(0, blank->height);
    EXPECT_EQ(0, blank->width);
    EXPECT_EQ(nullptr, blank->pixels);

    engine::BitImage broken = {0, 0, 3, 3, nullptr, -1, -1};
    EXPECT_THROW(engine::CropBitImage(&broken), engine::EngineFatalError) << "a box without its buffer";
}

TEST_F(BitImageTest, SplitAtGap) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool splits;
        std::vector<std::string> left, right;
        int32_t rightLeft;  // the right half's page column
    };
    // The empty column belongs to neither half: with column 2 empty the right half starts at 200 +
    // 3 = 203. In the last case columns 1 and 3 are both empty and 3 is taken, giving 204. An
    // empty column at either edge is no place to cut.
    const Case cases[] = {
        {"two columns: no room to search",         {"#.", "#."},         false, {},             {},             0  },
        {"only the last column empty",             {"#####.", "#####."}, false, {},             {},             0  },
        {"only the first column empty",            {".#####", ".#####"}, false, {},             {},             0  },
        {"no empty column",                        {"######", "######"}, false, {},             {},             0  },
        {"empty middle column",                    {"##.###", "#..#.#"}, true,  {"##", "#."},   {"###", "#.#"}, 203},
        {"empty column right of the middle first",
         {"#.#.##", "#.#.##"},
         true,                                                                  {"#.#", "#.#"},
         {"##", "##"},
         204                                                                                                       },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::BitImage* image = Image(c.rows);
        engine::BitImage left{}, right{};
        int32_t ok = engine::SplitBitImageAtGap(&left, &right, image->top, image->left, image->height,
                                                image->width, image->pixels);
        ASSERT_EQ(c.splits ? 1 : 0, ok);
        if (!ok) continue;
        Keep(left);
        Keep(right);
        EXPECT_EQ(c.left, Rows(left));
        EXPECT_EQ(c.right, Rows(right));
        EXPECT_EQ(200, left.left);
        EXPECT_EQ(c.rightLeft, right.left);
        EXPECT_EQ(-1, left.state);
        EXPECT_EQ(-1, right.index);
    }
}

TEST_F(BitImageTest, CutOutsideTheImageIsFatal) {
    engine::BitImage* image = Image({"#.#", "#.#"});
    engine::BitImage left{}, right{};
    // The image has columns 0 to 2, so a cut at 3 or at -1 falls outside.
    EXPECT_THROW(engine::SplitBitImageAtColumn(&left, &right, 3, 0, 0, 2, 3, image->pixels),
                 engine::EngineFatalError);
    EXPECT_THROW(engine::SplitBitImageAtColumn(&left, &right, -1, 0, 0, 2, 3, image->pixels),
                 engine::EngineFatalError);
}

TEST_F(BitImageTest, UnpackGivesOneByteAPixel) {
    engine::BitImage* image = Image({"#..", ".##"});
    // Filled with 9 so that a byte left unwritten shows, even where a 0 is expected.
    uint8_t bytes[6] = {9, 9, 9, 9, 9, 9};
    engine::UnpackComponentToBytes(bytes, *image);
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 1, 1}), std::vector<uint8_t>(bytes, bytes + 6));
}

}  // namespace
