// Tests of the checked readers of containers and DIBs, and the resolution,
// fixed-point and page-name arithmetic.
#include "scan/twaindata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace twaindata_test {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v, low byte first, as TWAIN and DIB fields are laid out. Higher bits
// are dropped, so a negative int cast to unsigned keeps its 16-bit two's complement form.
void Put16(Bytes* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
// Low half first, so a colour given as 0x1E3C5A goes out as 5A 3C 1E 00: blue, green, red and a
// zero byte, the order of a DIB colour table.
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Four bytes, the whole part before the fraction in 65536ths: 118 and 7225 become 76 00 39 1C.
void PutFix(Bytes* b, float v) {
    const TwainFix32 f = ToTwainFix32(v);
    Put16(b, uint16_t(f.whole));
    Put16(b, f.frac);
}

// A packed TWAIN enumeration: item type (2 bytes), count, current index and default index (4 bytes
// each), then two bytes for each item. The header is thus 14 bytes, and three items make a block
// of 20.
Bytes Enumeration16(const std::vector<int>& values) {
    Bytes b;
    Put16(&b, TWTY_UINT16);
    Put32(&b, uint32_t(values.size()));
    Put32(&b, 0);
    Put32(&b, 0);
    for (int v : values) Put16(&b, uint32_t(v));
    return b;
}
// A packed TWAIN range: the item type, then minimum, maximum, step, default and current value.
// Each value takes four bytes although the type is 16-bit, so the block is 22 bytes long.
Bytes Range16(int low, int high, int step) {
    Bytes b;
    Put16(&b, TWTY_UINT16);
    for (int v : {low, high, step, low, low}) Put32(&b, uint32_t(v));
    return b;
}

// A copy of bytes with some overwritten from offset on.
Bytes Patched(Bytes bytes, size_t offset, const Bytes& with) {
    // Overwrites in place and never grows the block, so offset plus the length of the patch must
    // stay within it. The block came in by value, so the caller's own bytes are unchanged.
    std::copy(with.begin(), with.end(), bytes.begin() + std::ptrdiff_t(offset));
    return bytes;
}

// For blocks that must be readable. It uses EXPECT because ASSERT cannot be used in a function
// that returns a value. Callers hold the block in a variable that lives as long as the result.
TwainContainer Read(uint16_t type, const Bytes& b) {
    TwainContainer c;
    EXPECT_TRUE(ReadTwainContainer(type, b.data(), b.size(), &c));
    return c;
}

TEST(TwainContainers, CountsAndFieldsMustFitTheirBlock) {
    Bytes three = Enumeration16({1, 8, 16});
    struct Case {
        const char* name;
        uint16_t type;
        Bytes block;
        bool readable;
    } cases[] = {
        {"enumeration that fits",      TWON_ENUMERATION, three,                                     true},
        {"enumeration one item short", TWON_ENUMERATION, Bytes(three.begin(),                       three.end() - 1),false},
        {"count of four billion",                            TWON_ENUMERATION,                      Patched(Enumeration16({1}),                    2,{0xFF, 0xFF, 0xFF, 0xFF}),
         false},
        {"header cut",   TWON_ENUMERATION,                                          Bytes(three.begin(),                                                                                   three.begin() + 13),false},
        {"range that fits",         TWON_RANGE,Range16(50,1200,1), true},
        {"range cut",          TWON_RANGE,                                                    Bytes(21,                                                                                                                                                                           0),                                                                                                                                                          false},
        {"one-value cut",                            TWON_ONEVALUE,                                  Bytes(5,                                                        0),false},
        {"unknown container type",                       9,                                       three,                                                                  false},
    };
    // The short blocks miss by one byte: 19 of 20, 13 of the 14 header bytes, 21 of 22 for the
    // range, 5 of 6 for the single value. The huge count guards the size arithmetic: 14 + 2 *
    // 0xFFFFFFFF wraps to 12 in 32 bits, which would seem to fit the 16-byte block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwainContainer read;
        EXPECT_EQ(c.readable, ReadTwainContainer(c.type, c.block.data(), c.block.size(), &read));
    }
}

TEST(TwainContainers, ItemTypesReadAsNumbers) {
    struct Case {
        const char* name;
        uint16_t type;
        Bytes item;
        float value;
    } cases[] = {
        {"int8",                   TWTY_INT8,   {0xFE},                   -2.0f                      },
        {"uint8",                  TWTY_UINT8,  {0xFE},                   254.0f                     },
        {"int16",                  TWTY_INT16,  {0xFE, 0xFF},             -2.0f                      },
        {"uint16",                 TWTY_UINT16, {0xFE, 0xFF},             65534.0f                   },
        {"bool",                   TWTY_BOOL,   {1, 0},                   1.0f                       },
        {"int32",                  TWTY_INT32,  {0xFE, 0xFF, 0xFF, 0xFF}, -2.0f                      },
        {"uint32",                 TWTY_UINT32, {0x00, 0x00, 0x01, 0x00}, 65536.0f                   },
        {"fix32 118 + 7225/65536", TWTY_FIX32,  {118, 0, 0x39, 0x1C},     118.0f + 7225.0f / 65536.0f},
        {"type 43 as uint32",      43,          {0x00, 0x00, 0x01, 0x00}, 65536.0f                   },
        {"type 44 as int16",       44,          {0xFE, 0xFF},             -2.0f                      },
        {"frame reads as 0",       TWTY_FRAME,  {1, 2, 3, 4},             0.0f                       },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader gets no length, so each item here must hold all the bytes its type is read
        // with. The frame item has only four bytes, fewer than a TWAIN frame, so it must give 0
        // without being read as one. The expected values are all exact in a float.
        EXPECT_FLOAT_EQ(c.value, TwainItemValue(c.type, c.item.data()));
    }
}

TEST(TwainArithmetic, FixedPointAndCentimetres) {
    // 300 dpi to a centimetre source: 118.11 dots/cm, Whole 118, Frac 7225.
    const TwainFix32 sent = ToTwainFix32(SourceResolutionFromDpi(300, TWUN_CENTIMETERS));
    // The float nearest to 300 / 2.54 lies halfway between the fractions 7224 and 7225, so this
    // expectation pins rounding up; cutting off would send 7224.
    EXPECT_EQ(118, sent.whole);
    EXPECT_EQ(7225, sent.frac);
    // Read back it is 300 dpi again, not 299.
    EXPECT_EQ(300, DpiFromSourceResolution(FromTwainFix32(sent), TWUN_CENTIMETERS));
    // The fraction is unsigned and is added to the signed whole part, so -1.5 is held as -2 and
    // 32768/65536. Splitting the number at its decimal point would break the sign.
    const TwainFix32 negative = ToTwainFix32(-1.5f);
    EXPECT_FLOAT_EQ(-1.5f, FromTwainFix32(negative));
    // 8.5 inches are 21.59 cm. Going through 65536ths loses at most half a step, which is within
    // the four float steps EXPECT_FLOAT_EQ allows at this size.
    EXPECT_FLOAT_EQ(21.59f, FromTwainFix32(ToTwainFix32(SourceLengthFromInches(8.5f, TWUN_CENTIMETERS))));
    // Converting an infinite float to an integer is undefined in C++, so the answer has to be 0
    // before any such conversion.
    EXPECT_EQ(0, DpiFromSourceResolution(std::numeric_limits<float>::infinity(), TWUN_INCHES));
}

TEST(TwainArithmetic, ResolutionsOffered) {
    // Three resolutions in dots per centimetre. The last, 118.11, is 299.9994 dpi, so it becomes
    // 300 only if the reader rounds instead of cutting off.
    Bytes centimetres;
    Put16(&centimetres, TWTY_FIX32);
    Put32(&centimetres, 3);
    Put32(&centimetres, 0);
    Put32(&centimetres, 0);
    for (float v : {SourceResolutionFromDpi(200, 1), SourceResolutionFromDpi(300, 1), 118.11f})
        PutFix(&centimetres, v);
    struct Case {
        const char* name;
        uint16_t type;
        Bytes block;
        uint16_t units;
        std::vector<int> list;
        int preview;
    } cases[] = {
        {"enumeration 75 to 600",
         TWON_ENUMERATION,                   Enumeration16({75, 150, 200, 300, 600}),
         TWUN_INCHES,                                                                                  {150, 200, 300, 600},
         75},
        {"range 50 to 1200",
         TWON_RANGE,                         Range16(50,                              1200,            1),
         TWUN_INCHES,{100, 150, 200, 250, 300, 350, 400, 450, 500, 550, 600},
         50},
        {"range with step 0",                      TWON_RANGE,                               Range16(300,                                                    300,                                    0),TWUN_INCHES,{300}, 300},
        {"centimetres rounded to 300",            TWON_ENUMERATION,                centimetres,                                                    TWUN_CENTIMETERS,                                                                   {200, 300, 300},                                              200                                                                                                                                                                                                            },
        {"one value",       TWON_ONEVALUE, Bytes{4, 0, 0x2C, 0x01, 0, 0},TWUN_INCHES,{300},300},
        {"array is not offered",            TWON_ARRAY,                Bytes{4, 0, 1, 0, 0, 0, 0x2C, 0x01},                                                                   TWUN_INCHES,                                                                                                                                                    {},                                                                                                                                                                                                                                                        300                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TwainContainer read = Read(c.type, c.block);  // c.block outlives it
        const OfferedResolutions offered = ResolutionsOffered(&read, &read, c.units);
        // The list leaves out what lies outside 100 to 600: 75 is dropped from the enumeration,
        // and the range from 50 to 1200 yields steps of 50 from 100 up to 600. Equal values are
        // kept, as the two 300s from the centimetre source show. A step of 0 must still end, with
        // the one value.
        EXPECT_EQ(c.list, offered.list);
        // The preview takes the lowest value offered, even one too low for the list, such as 75 or
        // 50. With nothing usable, as for the array, it is 300.
        EXPECT_EQ(c.preview, offered.previewDpi);
    }
    // A y list never adds what x did not offer, and the list holds 16 at most.
    const Bytes xBlock = Enumeration16({200, 300}), yBlock = Enumeration16({300, 400});
    // Forty equal values: since duplicates are not merged, they fill the list to its limit.
    const Bytes manyBlock = Enumeration16(std::vector<int>(40, 300));
    const TwainContainer x = Read(TWON_ENUMERATION, xBlock), y = Read(TWON_ENUMERATION, yBlock);
    EXPECT_EQ(std::vector<int>{300}, ResolutionsOffered(&x, &y, TWUN_INCHES).list);
    const TwainContainer many = Read(TWON_ENUMERATION, manyBlock);
    EXPECT_EQ(size_t(kMaxListedResolutions), ResolutionsOffered(&many, &many, TWUN_INCHES).list.size());
}

TEST(TwainArithmetic, GreyDepthAndBestResolution) {
    // The last block is a single 32-bit unsigned value, 0x80000000, which is one more than a
    // signed 32-bit int can hold. It must count as no grey depth, not turn into a negative one.
    const Bytes mixed = Enumeration16({1, 8, 16}), deep = Enumeration16({16}), huge{5, 0, 0, 0, 0, 0x80};
    EXPECT_EQ(8, GreyDepthOffered(Read(TWON_ENUMERATION, mixed)));
    // Only 8 bits will do: a source that offers just 16 gives 0, the answer for no usable grey.
    EXPECT_EQ(0, GreyDepthOffered(Read(TWON_ENUMERATION, deep)));
    EXPECT_EQ(0, GreyDepthOffered(Read(TWON_ONEVALUE, huge)));
    const int list[] = {300, 400, 600};
    // The highest entry not above the wish wins, so 500 gives 400 and 399 gives 300. When every
    // entry is above it, or the count is 0, the result is 0.
    EXPECT_EQ(400, BestResolutionAtMost(500, list, 3));
    EXPECT_EQ(300, BestResolutionAtMost(399, list, 3));
    EXPECT_EQ(0, BestResolutionAtMost(200, list, 3));
    EXPECT_EQ(0, BestResolutionAtMost(600, list, 0));
}

// A DIB: header, colour table, rows.
Bytes Dib(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& colours, const Bytes& rows,
          uint32_t compression = 0, uint32_t used = 0) {
    // Writes the 40-byte Windows bitmap header field by field, with nothing checked, so that tests
    // can build headers that contradict their data. The rows must come already padded to multiples
    // of four bytes.
    Bytes b;
    Put32(&b, 40);
    Put32(&b, uint32_t(width));
    // A negative height marks rows stored top-down; the cast keeps its two's complement bits, so
    // -1 is written as FF FF FF FF.
    Put32(&b, uint32_t(height));
    Put16(&b, 1);
    Put16(&b, uint32_t(bits));
    Put32(&b, compression);
    for (int i = 0; i < 3; i++) Put32(&b, 0);
    // 0 colours used means a full table for the bit depth, 256 entries at 8 bits, whatever the
    // number of colours appended below.
    Put32(&b, used);
    Put32(&b, 0);
    for (uint32_t c : colours) Put32(&b, c);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

TEST(Dibs, CheckedAgainstTheirBlock) {
    // 40 bytes of header, two colours of 4 bytes and two rows of 4 make 56, so the block fits
    // exactly and one byte less must fail.
    const Bytes grey2 = Dib(4, 2, 8, {0x000000, 0x1E3C5A}, Bytes(8, 0), 0, 2);
    struct Case {
        const char* name;
        Bytes block;
        int verdict;
    } cases[] = {
        {"8-bit with two colours", grey2, kDibReadable                },
        {                             "one row byte short",        Bytes(grey2.begin(),        grey2.end() - 1),                                                                       kDibUnreadable                            },
        {                                                    "24-bit",                     Dib(1,                                              1,                                                                                                   24,                                                                     {}, Bytes(4, 0)), kDibUnsuitable},
        {                  "run-length compressed",                                     Dib(4,                                                             1,                                                                                                   8,                                                                            {}, Bytes(1028, 0), 1), kDibUnsuitable},
        { "more colours than 1 bit holds",                                              Dib(8,                                                                       1,                                                                                                 1,                                                               {0, 0, 0}, Bytes(4, 0), 0, 3), kDibUnreadable},
        {                                                    "colour table past the block",                                                                Dib(4,                                    1,                                                                                        8,                                               {0, 0}, {}, 0, 200), kDibUnreadable},
        {                                                    "header size 39",                                                 Patched(Dib(4,                                  1,                                                                                                    8,                                                        {0}, Bytes(4, 0), 0, 1), 0, {39}), kDibUnreadable},
        {                                                   "header size past the block", Patched(Dib(4, 1,                                                                                                             8,                                                                                  {0}, Bytes(4, 0), 0, 1), 1, {0x10}),
         kDibUnreadable},
        {         "rows of 2^31 pixels",                                                                                                         Dib(0x7FFFFFFF,                                 0x7FFFFFFF, 8, {0}, Bytes(64, 0), 0, 1), kDibUnreadable},
        {                                                                                                                        "width 0",                                                                                     Dib(0,                                                                                                               1,                                                                                                                     8,                                                                      {0}, {}, 0, 1), kDibUnreadable},
    };
    // The patched header size is 40 + 0x10 * 256 = 4136 in a block of 48 bytes. The table of 200
    // colours would need 800 bytes where 8 are present. The largest width and height give about
    // 4.6e18 bytes, which only 64-bit arithmetic can hold.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibLayout dib;
        // Unsuitable means a block that is complete but of a kind not handled. The run-length case
        // therefore carries all 1024 table bytes and 4 of data, so that only its compression can
        // decide. Unreadable means the header contradicts itself or its block.
        EXPECT_EQ(c.verdict, CheckDib(c.block.data(), c.block.size(), &dib));
    }
}

TEST(Dibs, CopiedTopDownAsTheSpriteWantsThem) {
    // 8 bits, bottom-up: the palette's (30, 60, 90) entry reads as grey 60.
    const Bytes eight = Dib(4, 2, 8, {0x000000, 0x1E3C5A}, {1, 0, 0, 0, 0, 1, 0, 0}, 0, 2);
    DibLayout dib;
    ASSERT_EQ(kDibReadable, CheckDib(eight.data(), eight.size(), &dib));
    // Filled with 0xEE so that a byte the copy leaves unwritten shows up in the comparison.
    Bytes rows(8, 0xEE);
    CopyDibRows(eight.data(), dib, rows.data(), 4);
    // The second stored row, {0, 1, 0, 0}, is the top one and comes out first; index 1 becomes 60
    // and index 0 becomes 0.
    EXPECT_EQ((Bytes{0, 60, 0, 0, 60, 0, 0, 0}), rows);
    // 1 bit, top-down: byte 0x01 becomes 0x80, values are not inverted.
    const Bytes one = Dib(8, -1, 1, {0xFFFFFF, 0}, {0x01, 0, 0, 0});
    ASSERT_EQ(kDibReadable, CheckDib(one.data(), one.size(), &dib));
    Bytes row(4, 0xEE);
    CopyDibRows(one.data(), dib, row.data(), 4);
    // In a DIB the lowest bit is the rightmost of eight pixels, while the sprite keeps the
    // leftmost pixel there, so pixel 7 moves to the highest bit.
    EXPECT_EQ((Bytes{0x80, 0, 0, 0}), row);
    // A 12-byte core header has 3-byte colours.
    Bytes core;
    Put32(&core, 12);
    // Width, height, planes and bit count are 16-bit fields in this header.
    for (uint32_t v : {1u, 1u, 1u, 8u}) Put16(&core, v);
    core.insert(core.end(), {0, 0, 0, 30, 60, 90});
    // This header has no field for the colours used, so the table must have all 256 entries: the
    // two above and 254 black ones. The row after it is found only if the table is counted as 768
    // bytes.
    core.resize(core.size() + 254 * 3, 0);
    core.insert(core.end(), {1, 0, 0, 0});
    ASSERT_EQ(kDibReadable, CheckDib(core.data(), core.size(), &dib));
    CopyDibRows(core.data(), dib, row.data(), 4);
    // A reader stepping through the table by four bytes would find 60, 90, 0 at index 1 instead of
    // 30, 60, 90.
    EXPECT_EQ(60, row[0]);
}

TEST(PageNames, NextFreeNumberAfterTheBase) {
    struct Case {
        const char* name;
        std::wstring base;
        std::vector<std::wstring> stored;
        std::wstring expected;
    } cases[] = {
        {"highest plus one", L"Prelude",        {L"Prelude 1", L"Prelude 7", L"Fugue 9"}, L"Prelude 8"      },
        {"only the base",    L"Prelude",        {L"Prelude"},                             L"Prelude 2"      },
        {"nothing stored",   L"Score 1, Page ", {},                                       L"Score 1, Page 1"},
        {"spaces kept",      L"Song",           {L"Song   4"},                            L"Song   5"       },
        {"capped at 1000",   L"Long",           {L"Long 123456"},                         L"Long 1000"      },
        {"not all digits",   L"Prelude",        {L"Prelude 3b"},                          L"Prelude1"       },
        {"empty base",       L"",               {L""},                                    L"1"              },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bare base counts as number 1, so the next is 2. Spaces before a number are taken
        // over from the stored name. "Prelude 3b" does not count as numbered, so numbering starts
        // at 1, directly after the base and without a space.
        EXPECT_EQ(c.expected, NextPageName(c.base, c.stored));
    }
    // The limit of 255 characters holds for the whole result, number included.
    EXPECT_EQ(255u, NextPageName(std::wstring(300, L'x'), {}).size());
    // "Scored 9" lacks the space of the prefix and is ignored, so 3 is the highest and 4 comes
    // next. Text after the digits, as in "Score 3, Page 2", does no harm.
    EXPECT_EQ(4, NextScoreNumber(L"Score ", {L"Score 3, Page 2", L"Score 1", L"Scored 9"}));
    EXPECT_EQ(1, NextScoreNumber(L"Score ", {L"Prelude 2"}));
}

TEST(PortableExecutables, MachineFromHeaders) {
    Bytes file(128, 0);
    file[0] = 'M';
    file[1] = 'Z';
    // The field at offset 60 of the DOS header gives the position of the PE signature, here 64.
    // The machine follows the four signature bytes, at 68 and 69, low byte first.
    file[60] = 64;
    std::memcpy(&file[64], "PE\0\0", 4);
    file[68] = 0x64;
    file[69] = 0x86;
    EXPECT_EQ(0x8664, PortableExecutableMachine(file.data(), file.size()));
    // 69 bytes cut the two-byte machine field in half, which must give 0 and not a value made from
    // one byte.
    EXPECT_EQ(0, PortableExecutableMachine(file.data(), 69));
    // Points the signature to offset 255, past the end of the 128 bytes, so the offset must be
    // checked before it is followed.
    file[60] = 0xFF;
    EXPECT_EQ(0, PortableExecutableMachine(file.data(), file.size()));
}

}  // namespace twaindata_test
