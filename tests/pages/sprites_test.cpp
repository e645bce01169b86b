/*
 * Tests the in-memory sprite area: creating a sprite, finding it by name, reading its size and
 * name, and building its palette. AreaBlock holds raw bytes with a known filler, so the tests can
 * check exact offsets and see stray writes. Many tests make a valid sprite first, then damage
 * single header fields through WriteSpriteAreaField and expect the readers to refuse it. Failures
 * come back as a pointer to an error record with a status, success as null. A global environment
 * replaces message boxes for the whole run.
 */
#include "pages/sprites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/messages.h"

namespace {

// No test of this executable may raise a real message box.
int gBoxesShown = 0;
// Google Test runs the SetUp of a registered environment before the first test, so the handler is
// in place for all of them. It counts the call and answers IDOK, which lets the run go on without
// a user.
class NoMessageBoxes : public testing::Environment {
public:
    void SetUp() override {
        SetMessageBoxHandler([](HWND, const wchar_t*, const wchar_t*, UINT) {
            gBoxesShown++;
            return IDOK;
        });
    }
};
// Only the registration during static initialisation matters, hence maybe_unused. Google Test
// takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const kNoBoxes = testing::AddGlobalTestEnvironment(new NoMessageBoxes);

// A block of `bytes` bytes filled with 0xCC, recording `areaSize`.
struct AreaBlock {
    std::vector<uint8_t> bytes;
    SpriteArea* area;
    // The real size and the recorded areaSize are separate, so a test can record a limit that
    // differs from the memory behind it. area points into bytes, so bytes must not be resized.
    AreaBlock(size_t size, int32_t areaSize) : bytes(size, 0xCC) {
        area = InitSpriteArea(bytes.data(), areaSize);
    }
    explicit AreaBlock(size_t size) : AreaBlock(size, static_cast<int32_t>(size)) {}
    int32_t Field(int offset) const { return ReadSpriteAreaField(area, offset); }
};

TEST(SpriteAreaFields, AreLittleEndianWhateverTheHost) {
    AreaBlock b(64);
    WriteSpriteAreaField(b.area, kSpriteMode, 0x01020304);
    // The mode lies at 16 + 40 = 56, and its lowest byte comes first.
    EXPECT_EQ(0x04, b.bytes[56]);
    EXPECT_EQ(0x01, b.bytes[59]);
    WriteSpriteAreaField(b.area, kSpriteHeightMinus1, -2);
    EXPECT_EQ(-2, b.Field(kSpriteHeightMinus1));
    // The sprite begins right after the 16-byte area header; this field and the size were filled
    // in by InitSpriteArea.
    EXPECT_EQ(16, b.Field(kFirstSpriteOffset));
    EXPECT_EQ(64, b.Field(kSpriteAreaSize));
}

// Rows are whole 32-bit words, and unusedEndBits is what the last word has left over: 10 pixels of
// 4 bits use 40 of 64 bits, leaving 24. storedMode differs from mode only for the older codes,
// which are recorded as 18, 20 or 21.
struct GeometryCase {
    const char* name;
    int32_t width, mode;
    int32_t words, unusedEndBits, storedMode;
};
const GeometryCase kGeometry[] = {
    {"1 bit, one pixel",                    1,  18, 1, 31, 18},
    {"1 bit, one full word",                32, 18, 1, 0,  18},
    {"1 bit, a pixel into the second word", 33, 18, 2, 31, 18},
    {"4 bits, 10 pixels",                   10, 20, 2, 24, 20},
    {"4 bits, 8 pixels",                    8,  20, 1, 0,  20},
    {"8 bits, 5 pixels",                    5,  21, 2, 24, 21},
    {"8 bits, 4 pixels",                    4,  21, 1, 0,  21},
    {"24 bits, 3 pixels (3 padding bytes)", 3,  24, 3, 24, 24},
    {"24 bits, 4 pixels",                   4,  24, 3, 0,  24},
    {"24 bits, 7 pixels",                   7,  24, 6, 24, 24},
    {"32 bits, 3 pixels",                   3,  32, 3, 0,  32},
    {"older 1-bit code 25",                 40, 25, 2, 24, 18},
    {"older 4-bit code 27",                 3,  27, 1, 20, 20},
    {"older 8-bit code 28",                 6,  28, 2, 16, 21},
};

TEST(CreateSprite, LaysOutEveryFieldAndReadsTheWidthBack) {
    for (const GeometryCase& c : kGeometry) {
        SCOPED_TRACE(c.name);
        const int32_t height = 3;
        // The 8 spare bytes keep their 0xCC filler, so a write past the image can be seen below.
        AreaBlock b(60 + c.words * 4 * height + 8);
        ASSERT_EQ(nullptr, CreateSprite(b.area, "scanned", c.width, height, c.mode));
        int32_t imageBytes = c.words * 4 * height;
        EXPECT_EQ(1, b.Field(kSpriteCount));
        EXPECT_EQ(imageBytes + 16, b.Field(kSpriteFreeOffset));
        EXPECT_EQ(imageBytes, b.Field(kSpriteNextOffset));
        EXPECT_EQ(c.words - 1, b.Field(kSpriteWidthWordsMinus1));
        EXPECT_EQ(height - 1, b.Field(kSpriteHeightMinus1));
        EXPECT_EQ(0, b.Field(kSpriteFirstBitUsed));
        EXPECT_EQ(c.unusedEndBits, b.Field(kSpriteUnusedEndBits));
        EXPECT_EQ(44, b.Field(kSpriteImageOffset));
        EXPECT_EQ(44, b.Field(kSpriteMaskOffset));
        EXPECT_EQ(c.storedMode, b.Field(kSpriteMode));
        // The name field is 12 bytes long and padded with zeros to its end.
        EXPECT_EQ(0, std::memcmp(&b.bytes[20], "scanned\0\0\0\0\0", 12));
        // The block was full of 0xCC, so zeros here prove that CreateSprite clears the image
        // itself.
        for (int32_t i = 0; i < imageBytes; i++) ASSERT_EQ(0, b.bytes[60 + i]) << "pixel byte " << i;
        EXPECT_EQ(0xCC, b.bytes[60 + imageBytes]) << "wrote past the image";

        SpriteSize size;
        ASSERT_EQ(nullptr, GetSpriteSize(b.area, "scanned", &size));
        // The width has to follow from the header: for 10 pixels of 4 bits, (2 * 32 - 24) / 4 =
        // 10.
        EXPECT_EQ(c.width, size.width);
        EXPECT_EQ(height, size.height);
        EXPECT_EQ(0, size.reserved);
        EXPECT_EQ(c.storedMode, size.mode);
    }
}

TEST(CreateSprite, RefusesUnsupportedModesWithoutTouchingTheArea) {
    for (int mode : {0, 19, 22, 23, 26, 29, 30, 31, 33, -18}) {
        SCOPED_TRACE(mode);
        AreaBlock b(256);
        std::vector<uint8_t> before = b.bytes;
        ImageErrorRecord* error = CreateSprite(b.area, "scan", 8, 8, mode);
        // The error is the shared ImageErrorText record, so read its status and text before the
        // next call can change them.
        ASSERT_EQ(&ImageErrorText, error);
        EXPECT_EQ(10269, error->status);
        EXPECT_EQ(std::wstring(L"Screen mode not supported"), error->text);
        // Comparing the whole block shows that the area header is unchanged too, not just the
        // pixels.
        EXPECT_EQ(before, b.bytes);
    }
}

TEST(CreateSprite, NeedsTheImageAndItsHeaderInsideAreaSize) {
    const int32_t imageBytes = 4 * 4 * 10;  // 8-bit, 13 pixels: 16-byte rows
    // 160 image bytes plus 60 header bytes make 220, the smallest size that works. The block
    // itself has 1024 bytes, so only the recorded areaSize can cause the refusal below.
    AreaBlock exact(1024, imageBytes + 60);
    EXPECT_EQ(nullptr, CreateSprite(exact.area, "scan", 13, 10, 21));
    EXPECT_EQ(0, ImageErrorText.status) << "a success clears the status word";

    AreaBlock shortBy1(1024, imageBytes + 59);
    std::vector<uint8_t> before = shortBy1.bytes;
    ImageErrorRecord* error = CreateSprite(shortBy1.area, "scan", 13, 10, 21);
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(10267, error->status);
    EXPECT_EQ(std::wstring(L"Sorry, insufficient memory has been allocated to load Windows bitmap."),
              error->text);
    EXPECT_EQ(before, shortBy1.bytes);
}

TEST(CreateSprite, RefusesSizesThatWouldWrapOrCannotBeRecorded) {
    struct Case {
        const char* name;
        int32_t width, height, mode;
    };
    // The third case needs about 1.8e19 bytes, above the signed 64-bit limit of about 9.2e18. The
    // last needs 65536 * 32768 = 2^31 bytes, one more than INT32_MAX.
    const Case cases[] = {
        {"zero width",                            0,         10,        18},
        {"negative height",                       10,        -1,        18},
        {"32-bit rows times rows beyond 64 bits", INT32_MAX, INT32_MAX, 32},
        {"just over the 32-bit area size",        65536,     32768,     21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The block is small but claims the largest size the layout can record,
        // so only the arithmetic stands between the call and a wild write.
        AreaBlock b(256, INT32_MAX);
        std::vector<uint8_t> before = b.bytes;
        ImageErrorRecord* error = CreateSprite(b.area, "scan", c.width, c.height, c.mode);
        ASSERT_NE(nullptr, error);
        EXPECT_EQ(10267, error->status);
        EXPECT_EQ(before, b.bytes);
    }
}

TEST(SpriteImageBytes, IsComputedIn64BitsAndCapped) {
    EXPECT_EQ(2048, SpriteImageBytes(16384, 1, 18));
    // 3 pixels of 24 bits take 9 bytes, padded to 12 per row, so two rows make 24.
    EXPECT_EQ(4 * 3 * 2, SpriteImageBytes(3, 2, 24));
    EXPECT_EQ(-1, SpriteImageBytes(4, 4, 19));
    // The image plus 60 header bytes must fit in an int32_t. INT32_MAX - 60 is not a multiple of
    // 4, and INT32_MAX - 63 is the nearest one below it; one more pixel adds 4 bytes and is
    // refused.
    EXPECT_EQ(INT32_MAX - 63, SpriteImageBytes((INT32_MAX - 63) / 4, 1, 32)) << "largest that fits";
    EXPECT_EQ(-1, SpriteImageBytes((INT32_MAX - 63) / 4 + 1, 1, 32));
    // The product of these sizes does not fit even in 64 bits, so the limit has to hold without
    // relying on a wrapped result.
    EXPECT_EQ(-1, SpriteImageBytes(int64_t(1) << 40, int64_t(1) << 40, 32));
}

TEST(CreateSprite, NullAreaIsSpriteNotFound) {
    ImageErrorRecord* error = CreateSprite(nullptr, "scan", 1, 1, 18);
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(10275, error->status);
    EXPECT_EQ(std::wstring(L"Sprite name not found."), error->text);
}

TEST(CreateSprite, KeepsAtMostElevenNameBytesAndATerminator) {
    AreaBlock b(256);
    ASSERT_EQ(nullptr, CreateSprite(b.area, "averyveryverylongname", 8, 1, 18));
    // The cut leaves room for the zero in the 12-byte field, so the stored name is always
    // terminated.
    EXPECT_EQ(0, std::memcmp(&b.bytes[20], "averyveryve\0", 12));
}

// A found sprite whose header is intact, for the lookup tests.
class OneSprite : public testing::Test {
protected:
    OneSprite() : block_(1024) {}
    // 40 pixels of 1 bit take two words, so the five rows fill 40 bytes and the image ends at byte
    // 100 of the block.
    void SetUp() override { ASSERT_EQ(nullptr, CreateSprite(block_.area, name_, 40, 5, 18)); }
    AreaBlock block_;
    const char* name_ = "scanned";
};

TEST_F(OneSprite, FindSpriteComparesTheWholeNameExactly) {
    struct Case {
        const char* name;
        bool found;
    };
    // The misses cover a prefix, a longer name, a different case and an empty name, so neither a
    // prefix match nor a case-blind one would pass.
    const Case cases[] = {
        {"scanned",  true },
        {"scanne",   false},
        {"scanned2", false},
        {"Scanned",  false},
        {"",         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteHeader h;
        ImageErrorRecord* error = FindSprite(block_.area, c.name, &h);
        if (c.found) {
            ASSERT_EQ(nullptr, error);
            EXPECT_STREQ("scanned", h.name);
            // Two words per row, stored as 1.
            EXPECT_EQ(1, h.widthWordsMinus1);
            EXPECT_EQ(4, h.heightMinus1);
            EXPECT_EQ(8, h.rowBytes);
            EXPECT_EQ(block_.bytes.data() + 60, h.pixels);
        } else {
            ASSERT_NE(nullptr, error);
            EXPECT_EQ(10275, error->status);
        }
    }
    // A null area is refused even when no header is asked for.
    EXPECT_NE(nullptr, FindSprite(nullptr, "scanned", nullptr));
}

TEST(FindSprite, MatchesTheWaitingImageNameWithItsPoundSignByte) {
    AreaBlock b(256);
    // With 11 bytes the name fills the field up to its terminator. The last byte is above 127, so
    // it must survive storing and comparing unchanged.
    const char kWaitingImage[] = "waitimage!\xA3";  // 11 bytes, the last 0xA3
    ASSERT_EQ(nullptr, CreateSprite(b.area, kWaitingImage, 8, 8, 21));
    // A null header pointer is allowed: the result then only tells whether the sprite was found.
    EXPECT_EQ(nullptr, FindSprite(b.area, kWaitingImage, nullptr));
    EXPECT_NE(nullptr, FindSprite(b.area, "waitimage!", nullptr));
}

TEST_F(OneSprite, RefusesHeadersWhoseRowsLieOutsideTheArea) {
    struct Case {
        const char* name;
        int offset;
        int32_t value;
    };
    // Each case damages one field. Image offset 8 would put the pixels at byte 24, inside the
    // name, and the last case sets areaSize to 99, one byte short of the image's end at 100.
    const Case cases[] = {
        {"rows beyond areaSize",            kSpriteHeightMinus1,     1000          },
        {"huge row length",                 kSpriteWidthWordsMinus1, INT32_MAX     },
        {"negative row length",             kSpriteWidthWordsMinus1, -1            },
        {"negative height",                 kSpriteHeightMinus1,     -5            },
        {"image inside the header",         kSpriteImageOffset,      8             },
        {"areaSize shrunk below the image", kSpriteAreaSize,         60 + 8 * 5 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t saved = ReadSpriteAreaField(block_.area, c.offset);
        WriteSpriteAreaField(block_.area, c.offset, c.value);
        EXPECT_NE(nullptr, FindSprite(block_.area, name_, nullptr));
        EXPECT_NE(nullptr, GetSpriteSize(block_.area, name_, nullptr));
        WriteSpriteAreaField(block_.area, c.offset, saved);
        // Finding the sprite again after the restore shows that the damaged field alone caused the
        // refusal, and leaves the area intact for the next case.
        EXPECT_EQ(nullptr, FindSprite(block_.area, name_, nullptr));
    }
}

TEST_F(OneSprite, GetSpriteSizeRefusesModesAndWidthsTheLayoutCannotHold) {
    struct Case {
        const char* name;
        int offset;
        int32_t value;
    };
    // Unused bits must lie between 0 and 31, since a row never ends with a wholly empty word. With
    // two words per row, 64 would leave a width of zero.
    const Case cases[] = {
        {"unknown mode",                       kSpriteMode,          19},
        {"unused bits beyond the last word",   kSpriteUnusedEndBits, 32},
        {"negative unused bits",               kSpriteUnusedEndBits, -1},
        {"unused bits covering the whole row", kSpriteUnusedEndBits, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t saved = ReadSpriteAreaField(block_.area, c.offset);
        WriteSpriteAreaField(block_.area, c.offset, c.value);
        ImageErrorRecord* error = GetSpriteSize(block_.area, name_, nullptr);
        ASSERT_NE(nullptr, error);
        // This is the status for an unsupported mode, not 10275: the sprite is found, but its size
        // cannot be worked out.
        EXPECT_EQ(10269, error->status);
        WriteSpriteAreaField(block_.area, c.offset, saved);
    }
    SpriteSize size;
    ASSERT_EQ(nullptr, GetSpriteSize(block_.area, name_, &size));
    // After the restore, 2 * 32 - 24 = 40 pixels come back.
    EXPECT_EQ(40, size.width);
}

TEST(GetSpriteSize, ReadsTheOlder24BitFormWithoutPaddingBits) {
    AreaBlock b(256);
    ASSERT_EQ(nullptr, CreateSprite(b.area, "texture", 4, 2, 24));
    WriteSpriteAreaField(b.area, kSpriteUnusedEndBits, 0);
    SpriteSize size;
    ASSERT_EQ(nullptr, GetSpriteSize(b.area, "texture", &size));
    EXPECT_EQ(4, size.width);
}

TEST_F(OneSprite, GetSpriteNameCopiesAndTruncates) {
    char buffer[16] = "junk";
    EXPECT_EQ(7, GetSpriteName(block_.area, buffer, sizeof buffer));
    EXPECT_STREQ("scanned", buffer);
    // The size counts the terminator, so 4 bytes hold three letters. The result is the number of
    // letters copied.
    EXPECT_EQ(3, GetSpriteName(block_.area, buffer, 4));
    EXPECT_STREQ("sca", buffer);
    // A null area still writes an empty string, replacing the earlier text in the buffer.
    EXPECT_EQ(0, GetSpriteName(nullptr, buffer, sizeof buffer));
    EXPECT_STREQ("", buffer);
}

TEST(MakeSpritePalette, FillsTheIdentityForEachGreyDepth) {
    struct Case {
        const char* name;
        int mode, entries;
    };
    const Case cases[] = {
        {"1 bit",            18, 2  },
        {"4 bits",           20, 16 },
        {"8 bits",           21, 256},
        {"older 8-bit code", 28, 256}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaBlock b(256);
        ASSERT_EQ(nullptr, CreateSprite(b.area, "scan", 4, 4, c.mode));
        // The sevens and the 0xEE filler below show that MakeSpritePalette sets every scale field
        // and table entry itself instead of leaving what was there.
        SpriteScale scale{7, 7, 7, 7};
        // 256 entries suit the deepest case; the table is passed without a size, so the caller has
        // to make it large enough for the mode.
        uint8_t table[256];
        std::memset(table, 0xEE, sizeof table);
        ASSERT_EQ(nullptr, MakeSpritePalette(b.area, &scale, table));
        EXPECT_EQ(1, scale.xMultiplier);
        EXPECT_EQ(1, scale.yMultiplier);
        EXPECT_EQ(1, scale.xDivisor);
        EXPECT_EQ(1, scale.yDivisor);
        for (int i = 0; i < c.entries; i++) ASSERT_EQ(i, table[i]);
        // With 256 entries the table is full, and there is no byte behind it to look at.
        if (c.entries < 256) {
            EXPECT_EQ(0xEE, table[c.entries]) << "wrote past its entries";
        }
    }
}

TEST(MakeSpritePalette, RefusesColourSpritesAndNullAreas) {
    AreaBlock b(256);
    ASSERT_EQ(nullptr, CreateSprite(b.area, "texture", 4, 4, 24));
    uint8_t table[256];
    // A 24-bit sprite has no palette index to map, so it gets the mode error; a null area gets the
    // not-found status instead.
    ImageErrorRecord* error = MakeSpritePalette(b.area, nullptr, table);
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(10269, error->status);
    error = MakeSpritePalette(nullptr, nullptr, table);
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(10275, error->status);
}

}  // namespace
