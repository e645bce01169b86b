// The predefined-ink file: the shipped file reads and writes back to the same
// bytes, the header is checked, smoothing keeps the ends and pen lifts, and
// the built-in tables keep their telling rows.
#include "handwriting/symbols/predefinedfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "handwriting/symbols/symbolcodes.h"

namespace predefinedfile_test {

// The file is gathered in chunks of up to 4096 bytes. One that cannot be opened gives an empty
// vector, so both callers assert a minimum size before they use a byte of it.
std::vector<uint8_t> ShippedFile() {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(MERROWDALE_PREDEFINED_INK, "rb");
    if (!f) return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

int32_t CountBars(const InkBarChain& chain) {
    int32_t n = 0;
    for (const InkBar* b = chain.first; b; b = b->next) n++;
    return n;
}

TEST(PredefinedFile, TheShippedFileReadsAndWritesBackByteForByte) {
    const std::vector<uint8_t> bytes = ShippedFile();
    ASSERT_GT(bytes.size(), 9u);
    // The reader is given only the two ends of the buffer, so the vector must outlive it and must
    // not be resized meanwhile.
    ByteReader in{bytes.data(), bytes.data() + bytes.size()};
    InkIdCounters ids;
    InkBarChain chain;
    int version = 0;
    ASSERT_TRUE(ReadPredefinedInkFile(in, ids, &version, &chain));
    EXPECT_EQ(0u, in.Left());
    EXPECT_EQ(kPredefinedInkVersion, version);
    EXPECT_EQ(225, PredefinedTemplateOrigin(version));
    // Position 0 (the lead ink) and the templates of codes 1 to 48.
    EXPECT_EQ(kLastTextSymbolCode + 1, CountBars(chain));
    ByteWriter out;
    WritePredefinedInkFile(out, chain.first);
    // Comparing the vectors compares their lengths too, so a field left out at the end fails here
    // as surely as a changed one.
    EXPECT_EQ(bytes, out.bytes);
    // The file's own codes carry real ink; every bar has some.
    int32_t position = 0;
    for (const InkBar* b = chain.first; b; b = b->next, position++) {
        SCOPED_TRACE(position);
        ASSERT_NE(nullptr, b->firstStroke);
        const bool fileOnly = BuiltInTemplate(position) == nullptr;
        // The equality binds both ways: a position without a built-in table needs a first stroke
        // of at least two points, and a position with one may have a single point at most.
        EXPECT_EQ(fileOnly, b->firstStroke->pointCount > 1);
    }
    // After a successful read the chain belongs to the caller, who has to free it from its first
    // bar.
    FreeInkBarChain(chain.first);
}

TEST(PredefinedFile, DamagedHeadersAndBlocksFailWithNothingKept) {
    const std::vector<uint8_t> shipped = ShippedFile();
    ASSERT_GT(shipped.size(), 40u);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> wrongOne = shipped;
    // Byte 0 is the version, bytes 1 to 4 hold the value 1 and bytes 5 to 8 the value 2, low byte
    // first. Changing index 1 or 5 therefore turns exactly one header value into a wrong one.
    wrongOne[1] = 3;
    std::vector<uint8_t> wrongTwo = shipped;
    wrongTwo[5] = 1;
    // The size check above guarantees more than 40 bytes, so this really ends the data early, well
    // after the 9 header bytes.
    std::vector<uint8_t> cut(shipped.begin(), shipped.begin() + 40);
    // A version between 8 and 47 skips 256 bytes that are not there.
    std::vector<uint8_t> shortPairs = {20, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"empty",                     {}        },
        {"first header value not 1",  wrongOne  },
        {"second header value not 2", wrongTwo  },
        {"block cut short",           cut       },
        {"pairs missing",             shortPairs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader in{c.bytes.data(), c.bytes.data() + c.bytes.size()};
        // Counters and chain are new for each case, so nothing left by one failed read can hide or
        // cause the result of the next.
        InkIdCounters ids;
        InkBarChain chain;
        int version = 0;
        EXPECT_FALSE(ReadPredefinedInkFile(in, ids, &version, &chain));
        // A failed read leaves no bar in the chain, which is why this test has nothing to free.
        EXPECT_EQ(nullptr, chain.first);
    }
}

TEST(PredefinedFile, OldFilesWithoutTheHeaderWordsReadTheirLegacyBars) {
    // Version 2: no header words, one bar of strokes ended by a stroke of 0 points.
    ByteWriter w;
    w.U8(2);
    w.I32(2);
    // Four values make the two announced points, (10, 20) and (30, 40). The closing zero further
    // down stands where the next stroke's point count would be.
    for (int32_t v : {10, 20, 30, 40}) w.I32(v);
    w.U8(0);  // not an eraser
    w.U8(5);  // pen width
    w.I32(0);
    ByteReader in{w.bytes.data(), w.bytes.data() + w.bytes.size()};
    InkIdCounters ids;
    InkBarChain chain;
    int version = 0;
    ASSERT_TRUE(ReadPredefinedInkFile(in, ids, &version, &chain));
    EXPECT_EQ(2, version);
    EXPECT_EQ(150, PredefinedTemplateOrigin(version)) << "old templates stand a staff higher";
    ASSERT_EQ(1, CountBars(chain));
    ASSERT_NE(nullptr, chain.first->firstStroke);
    EXPECT_EQ(2u, chain.first->firstStroke->pointCount);
    EXPECT_EQ(5, chain.first->firstStroke->penWidth);
    FreeInkBarChain(chain.first);
}

TEST(PredefinedFile, SmoothingAveragesInnerPointsButKeepsEndsAndPenLifts) {
    InkPoint points[] = {
        {0,         0        },
        {30,        0        },
        {0,         0        },
        {30,        30       },
        {kPenLiftX, kPenLiftX},
        {60,        60       },
        {90,        90       },
        {5,         5        }
    };
    InkStroke stroke{};
    stroke.points = points;
    stroke.pointCount = 8;
    SmoothTemplateStroke(&stroke);
    EXPECT_EQ(0, points[0].x) << "the first point stays";
    // The mean takes in the point and both neighbours: (0 + 30 + 0) / 3 = 10. For the next point
    // the unsmoothed 30 counts, so x is (30 + 0 + 30) / 3 = 20; using the new 10 would give 13.
    EXPECT_EQ(10, points[1].x) << "the mean of the points as read, not as smoothed";
    EXPECT_EQ(20, points[2].x);
    EXPECT_EQ(10, points[2].y);
    EXPECT_EQ(30, points[3].x) << "beside a pen lift nothing moves";
    EXPECT_EQ(kPenLiftX, points[4].x);
    EXPECT_EQ(60, points[5].x);
    // A mean would have given (60 + 90 + 5) / 3 = 51, so the 90 shows that the point before the
    // last is left out as well.
    EXPECT_EQ(90, points[6].x) << "the last two stay";
    EXPECT_EQ(5, points[7].x);

    InkPoint three[] = {
        {0,  0 },
        {90, 90},
        {0,  0 }
    };
    stroke.points = three;
    stroke.pointCount = 3;
    SmoothTemplateStroke(&stroke);
    // The mean would be 30. With three points the only inner one is also the last but one, so no
    // point is left to move.
    EXPECT_EQ(90, three[1].x) << "three points are not smoothed";
}

TEST(PredefinedFile, BuiltInTablesKeepTheirTellingRowsAndSizes) {
    const std::vector<TemplatePoint>* line = BuiltInTemplate(kSingleBarlineCode);
    ASSERT_NE(nullptr, line);
    ASSERT_EQ(2u, line->size());
    EXPECT_DOUBLE_EQ(0, (*line)[1].x);
    EXPECT_DOUBLE_EQ(4, (*line)[1].y);

    const std::vector<TemplatePoint>* one = BuiltInTemplate(kDigitOneCode);
    ASSERT_NE(nullptr, one);
    ASSERT_EQ(6u, one->size()) << "strokes of 3 and 2 points with a lift between";
    EXPECT_DOUBLE_EQ(5.81, (*one)[0].x);
    EXPECT_DOUBLE_EQ(1.19, (*one)[0].y);
    EXPECT_EQ(kTemplateLift, (*one)[3].x);

    // Every built-in code has a table; the file-only ones have none; digits and
    // time symbols stay within their box.
    for (int32_t code = 1; code <= kLastSymbolCode; code++) {
        SCOPED_TRACE(code);
        const bool fileOnly = code == 13 || code == 14 || code == 22 || code == 23 ||
                              (code >= kCodaCode && code <= kLastTextSymbolCode);
        const std::vector<TemplatePoint>* table = BuiltInTemplate(code);
        ASSERT_EQ(fileOnly, table == nullptr);
        // The box is checked only from the common time code to the digit zero code; for other
        // codes the loop ends at the table's presence.
        if (!table || code < kCommonTimeCode || code > kDigitZeroCode) continue;
        // Both start far outside the box on the wrong side, so the first real point replaces them.
        double left = 99, right = -99;
        for (const TemplatePoint& p : *table) {
            // A lift carries a marker in x, not a place, and would spoil the extremes.
            if (p.x == kTemplateLift) continue;
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            if (code != kCutTimeCode) {
                EXPECT_GE(p.y, 1.05);
                EXPECT_LE(p.y, 3.05);
            }
        }
        EXPECT_GE(left, 5.55);
        EXPECT_LE(right, 7.35);
    }
    const std::vector<TemplatePoint>* twoStaves = BuiltInTemplate(15);
    ASSERT_NE(nullptr, twoStaves);
    // The same line for one staff, checked at the top of this test, ends at 4 spaces.
    EXPECT_DOUBLE_EQ(15, (*twoStaves)[1].y) << "two-staff barlines are 15 spaces high";
}

}  // namespace predefinedfile_test
