// Character definitions: the 780-byte record at its documented offsets, the
// loading rules of "TextChrs", and the matcher's aspect test, missing-feature
// penalties, tie-breaks and passes on small synthetic boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "reading/pipeline/textchars.h"

namespace textchars_test {

// A feature that any white region satisfies: every limit open, no direction,
// its windows a strip of the box from x0 to x1 (sixteenths).
TextCharFeature LenientFeature(uint8_t x0, uint8_t x1, int32_t kind = 0) {
    TextCharFeature f{};
    f.seed = f.rowTrace = f.columnTrace = {x0, x1, 0, 16};
    f.centre = {0, 16, 0, 16};
    for (int s = 0; s < kSideCount; s++) {
        f.closedShare[s] = {0, 100, 0, 100};
        f.opening[s] = {0, 16, 0, 16};
    }
    f.flags = kind;
    return f;
}

TextCharTemplate Definition(char code, std::vector<TextCharFeature> features, int preference = 0,
                            int32_t firstPass = 0) {
    TextCharTemplate d{};
    d.code = uint8_t(code);
    for (size_t i = 0; i < features.size(); i++) d.features[i] = features[i];
    d.metrics = uint32_t(features.size()) << 8 | uint32_t(preference);
    d.aspect[0] = 1;
    d.aspect[1] = 4;
    d.aspect[2] = 4;
    d.aspect[3] = 1;
    d.firstPass = firstPass;
    return d;
}

void Install(const std::vector<TextCharTemplate>& definitions) {
    TextCharTable.count = int32_t(definitions.size());
    for (size_t i = 0; i < definitions.size(); i++) TextCharTable.entries[i] = definitions[i];
}

// A 64 x 64 image, one 32-bit word pair per row, all white unless inked.
struct Image {
    std::vector<uint8_t> bits = std::vector<uint8_t>(8 * 64, 0);
    static const int kRowWordsMinus1 = 1, kHeight = 64;
    void Fill(int x0, int y0, int x1, int y1) {  // exclusive ends
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) bits[size_t(y) * 8 + x / 8] |= uint8_t(1u << (x % 8));
    }
    int Match(int index, int left, int top, int right, int bottom) const {
        return MatchTextCharTemplate(bits.data(), kRowWordsMinus1, kHeight, left, top, right, bottom, index,
                                     true);
    }
    int Read(char* out, bool firstPass, bool onlyX = false) const {
        return ReadTextChar(bits.data(), kRowWordsMinus1, kHeight, 10, 10, 30, 50, out, firstPass, onlyX);
    }
};

std::vector<uint8_t> FileOf(uint32_t declared, size_t records) {
    std::vector<uint8_t> file(4 + records * kTextCharRecordBytes, 0);
    for (int i = 0; i < 4; i++) file[i] = uint8_t(declared >> (8 * i));
    for (size_t r = 0; r < records; r++) file[4 + r * kTextCharRecordBytes] = uint8_t('0' + r % 10);
    return file;
}

TEST(TextCharRecord, FieldsSitAtTheirDocumentedOffsets) {
    std::vector<uint8_t> record(kTextCharRecordBytes, 0);
    record[0] = '7';
    uint8_t* f1 = record.data() + 8 + 76;  // the second feature
    f1[4] = 3;                             // row-trace window x from
    f1[13] = 9;                            // minimum height
    f1[16] = 8;                            // extent options
    f1[40] = 5;                            // bottom side's opening minimum
    f1[56] = 0x0b;                         // left side word: class 3, bridged
    f1[72] = kFeatureOptional;
    record[768] = 7;  // preference
    record[769] = 2;  // feature count
    record[775] = 3;  // a3
    record[776] = 1;  // first pass
    TextCharTemplate d;
    DecodeTextCharTemplate(record.data(), &d);
    EXPECT_EQ('7', d.code);
    EXPECT_EQ(3, d.features[1].rowTrace.xFrom);
    EXPECT_EQ(9, d.features[1].minimumHeight);
    EXPECT_EQ(kExtentRowsFixed, d.features[1].extentOptions);
    EXPECT_EQ(5, d.features[1].opening[kSideBottom].minimum);
    EXPECT_EQ(0x0b, d.features[1].side[kSideLeft]);
    EXPECT_EQ(kFeatureOptional, d.features[1].flags);
    EXPECT_EQ(2, d.FeatureCount());
    EXPECT_EQ(7, d.Preference());
    EXPECT_EQ(3, d.aspect[3]);
    EXPECT_EQ(1, d.firstPass);
    std::vector<uint8_t> again(kTextCharRecordBytes, 0xee);
    EncodeTextCharTemplate(d, again.data());
    EXPECT_EQ(record, again);
}

TEST(TextCharFile, CountIsCappedAndNeverReadPastTheEnd) {
    struct Case {
        const char* name;
        uint32_t declared;
        size_t records;
        int32_t loaded;
        TextCharLoad result;
    };
    const Case cases[] = {
        {"all present",                12,          12,  12,  TextCharLoad::kLoaded },
        {"as many as the table holds", 219,         219, 219, TextCharLoad::kLoaded },
        {"more than the table holds",  250,         250, 219, TextCharLoad::kTooMany},
        {"more declared than present", 250,         219, 219, TextCharLoad::kTooMany},
        {"a negative count",           0xffffffffu, 3,   3,   TextCharLoad::kShort  },
        {"ends inside a record",       5,           3,   3,   TextCharLoad::kShort  },
        {"none",                       0,           0,   0,   TextCharLoad::kLoaded },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = FileOf(c.declared, c.records);
        if (std::string(c.name) == "ends inside a record") file.resize(file.size() + 500);
        TextCharTable.count = 77;
        EXPECT_EQ(c.result, LoadTextCharTemplates(file.data(), file.size()));
        EXPECT_EQ(c.loaded, TextCharTable.count);
        if (c.loaded > 0) {
            EXPECT_EQ('0' + (c.loaded - 1) % 10, TextCharTable.entries[c.loaded - 1].code);
        }
    }
    const uint8_t stub[3] = {1, 0, 0};
    EXPECT_EQ(TextCharLoad::kShort, LoadTextCharTemplates(stub, sizeof stub));
    EXPECT_EQ(0, TextCharTable.count);
}

TEST(TextCharMatch, AspectOfTheBoxMustLieInTheDefinitionsRange) {
    TextCharTemplate d = Definition('1', {});
    d.aspect[0] = 1;
    d.aspect[1] = 4;
    d.aspect[2] = 1;
    d.aspect[3] = 1;
    TextCharTemplate noDivisor = d;
    noDivisor.aspect[1] = 0;
    Install({d, noDivisor});
    Image image;
    EXPECT_EQ(100, image.Match(0, 0, 0, 10, 20));  // 0.5
    EXPECT_EQ(0, image.Match(0, 0, 0, 30, 20));    // 1.5
    EXPECT_EQ(0, image.Match(1, 0, 0, 10, 20));    // a divisor of 0 never matches
}

TEST(TextCharMatch, MissingFeatureCostsByItsKind) {
    // Two regions found in the two halves of a white box; a third feature that
    // finds no seed costs what its kind says. W = 2 + 2 + weight of the third.
    struct Case {
        const char* name;
        int32_t kind;
        int score;
    };
    const Case cases[] = {
        {"optional, W = 5: min(10, 300 / 5 / 4)", kFeatureOptional, 90           },
        {"normal, W = 6: 200 / 6",                0,                100 - 200 / 6},
        {"required: no fit",                      kFeatureRequired, 0            },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextCharFeature missing = LenientFeature(0, 16, c.kind | kFeatureUnusable);
        Install({Definition('5', {LenientFeature(0, 8), LenientFeature(8, 16), missing})});
        Image image;
        EXPECT_EQ(c.score, image.Match(0, 10, 10, 30, 50));
    }
    // A required feature over solid ink has no white pixel to start from.
    TextCharFeature required = LenientFeature(0, 8, kFeatureRequired);
    Install({Definition('5', {required, LenientFeature(8, 16)})});
    Image inked;
    inked.Fill(10, 10, 20, 50);
    EXPECT_EQ(0, inked.Match(0, 10, 10, 30, 50));
}

TEST(TextCharMatch, RegionFoundTwiceIsPenalised) {
    // Two features over the whole box: the second can only start in the
    // corner the first's runs leave out and traces the same runs again, 50
    // for each. In two halves of the box both fit.
    Install({Definition('8', {LenientFeature(0, 16), LenientFeature(0, 16)}),
             Definition('8', {LenientFeature(0, 8), LenientFeature(8, 16)})});
    Image image;
    EXPECT_LT(image.Match(0, 10, 10, 30, 50), 0);
    EXPECT_EQ(100, image.Match(1, 10, 10, 30, 50));
}

TEST(TextCharRead, TiesGoToMoreFeaturesThenToThePreference) {
    struct Case {
        const char* name;
        std::vector<TextCharTemplate> definitions;
        char expected;
    };
    const std::vector<TextCharFeature> two = {LenientFeature(0, 8), LenientFeature(8, 16)};
    const std::vector<TextCharFeature> one = {LenientFeature(0, 16)};
    const Case cases[] = {
        {"more features later",            {Definition('1', one), Definition('2', two)},       '2'},
        {"more features earlier",          {Definition('2', two), Definition('1', one)},       '2'},
        {"larger preference later",        {Definition('3', two, 1), Definition('4', two, 5)}, '4'},
        {"equal in everything: the first", {Definition('3', two, 5), Definition('4', two, 5)}, '3'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.definitions);
        Image image;
        char out[2] = {'?', '?'};
        EXPECT_EQ(100, image.Read(out, false));
        EXPECT_EQ(c.expected, out[0]);
        EXPECT_EQ(0, out[1]);
    }
}

TEST(TextCharRead, FirstPassPerfectFitEndsTheSearch) {
    const std::vector<TextCharFeature> two = {LenientFeature(0, 8), LenientFeature(8, 16)};
    const std::vector<TextCharFeature> one = {LenientFeature(0, 16)};
    // The second-pass "7" would win the tie by its feature count if tried.
    Install({Definition('x', one, 0, 1), Definition('9', one, 0, 1), Definition('7', two)});
    Image image;
    char out[2];
    EXPECT_EQ(100, image.Read(out, true));
    EXPECT_EQ('x', out[0]);
    EXPECT_EQ(100, image.Read(out, false));  // first-pass definitions are not tried
    EXPECT_EQ('7', out[0]);
    Install({Definition('9', one, 5, 1), Definition('x', one, 0, 1)});
    image.Read(out, true, true);
    EXPECT_EQ('x', out[0]);
}

TEST(TextCharRead, NothingAboveZeroNamesNoCharacter) {
    TextCharTable.count = 0;
    Image image;
    char out[2] = {'?', '?'};
    EXPECT_EQ(0, image.Read(out, true));
    EXPECT_EQ(0, out[0]);
    Install({Definition('6', {LenientFeature(0, 8, kFeatureRequired | kFeatureUnusable)})});
    EXPECT_EQ(0, image.Read(out, true));
    EXPECT_EQ(0, out[0]);
}

}  // namespace textchars_test
