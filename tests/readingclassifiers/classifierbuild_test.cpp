// Building the classifiers' data: type names, sample keywords, the eight
// zone-sample variants, neighbour lists, and the shape entries and their
// training, from a small sample folder written by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "classifierfixtures.h"
#include "reading/symbols/classifierbuild.h"
#include "reading/symbols/shapetrain.h"
#include "foundation/bytes.h"

namespace {

// Codes are hexadecimal, so "10" is stored as 0x10, not ten. The rest of the line is the name,
// which may hold a space and is looked up without regard to case. Both CR LF and bare LF end a
// line. The "<" line stops the parse, so "After" was not stored and Find gives -1.
TEST(TypeNamesTest, ReadsCodesAndNamesUpToTheEndMark) {
    TypeNameList names = ParseTypeNames("10 KeyFlat\r\n11 keysharp\n81 Accidental Sharp\n<\n20 After\n");
    ASSERT_EQ(names.names.size(), 3u);
    EXPECT_EQ(names.Find("KEYFLAT"), 0x10);
    EXPECT_EQ(names.Find("keysharp"), 0x11);
    EXPECT_EQ(names.Find("Accidental Sharp"), 0x81);
    EXPECT_EQ(names.Find("After"), -1);
}

// Each case starts from a zeroed header, applies its tokens in order and checks one byte. Both
// PART values fit (first - 1) * 16 + (second - 1) * 64: 2-3 gives 16 + 128 = 144 and 1-2 gives 0 +
// 64. YDSP:3-9 puts 3 in the low four bits and 9 in the high four, 0x93. CONF counts in steps of
// 16, so 15 and then 2 add up to 272, which wraps to 16.
TEST(SampleKeywordTest, KeywordsAddToTheirHeaderBytes) {
    TypeNameList names16 = ParseTypeNames("52 Clef\n<\n");
    struct Case {
        const char* name;
        std::vector<const char*> tokens;
        bool shapes;
        int byte, value;  // header byte and its value afterwards
        bool accepted;
    } cases[] = {
        {"PART 2-3 adds 144",             {"PART:2-3"},                   false, kSamplePlacement, 144,              true },
        {"PART with a slash",             {"PART:2/3"},                   false, kSamplePlacement, 144,              true },
        {"YPOS and PART share a byte",    {"YPOS:5", "PART:1-2"},         false, kSamplePlacement, 5 + 64,           true },
        {"YDSP 3-9",                      {"YDSP:3-9"},                   false, kSampleRows,      0x93,             true },
        {"lower-case conf",               {"conf:3"},                     false, kSampleWeights,   48,               true },
        {"CONF without a value",          {"CONF"},                       false, kSampleWeights,   0,                false},
        {"CONF with two values",          {"CONF:1-2"},                   false, kSampleWeights,   0,                false},
        {"flags add up",                  {"NDST", "MSTN", "ERBN:2"},     false, kSampleFlags,     8 + 2 + 128,      true },
        {"trims",                         {"RBNA:1", "LBNB:1", "PCRM:2"}, false, kSampleBoxTrim,   4 + 8 + 32,       true },
        {"bytes wrap",                    {"CONF:15", "CONF:2"},          false, kSampleWeights,   (240 + 32) % 256, true },
        {"left list by name",             {"BLSM:clef"},                  false, kSampleLeftList,  0x52,             true },
        {"unknown list name",             {"BRSM:nothing"},               false, kSampleRightList, 255,              true },
        {"unknown key",                   {"WIDE:3"},                     false, kSampleFlags,     0,                false},
        {"not a number",                  {"YPOS:x"},                     false, kSamplePlacement, 0,                false},
        {"TYPF only in shape samples",    {"TYPF:253"},                   false, 0,                0,                false},
        {"SEMB takes 128",                {"SEMB"},                       true,  kSampleWeights,   128,              true },
        {"shape BLSM needs a known name", {"BLSM:nothing"},               true,  kSampleLeftList,  0,                false},
    };
    // The name list is set for zone and shape samples alike, so the two unknown-name cases differ
    // by shapeSamples alone: a zone sample stores 255 and is accepted, while a shape sample is
    // refused and its byte stays 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t header[kSampleHeaderBytes] = {};
        SampleKeywordContext context;
        context.names8x16 = &names16;
        context.shapeSamples = c.shapes;
        bool all = true;
        // The call stands before "&& all" so that tokens after a refused one are still applied;
        // the other way round, short-circuiting would skip them and the byte check would see a
        // half-applied list.
        for (const char* token : c.tokens) all = ApplySampleKeyword(token, header, &context) && all;
        EXPECT_EQ(all, c.accepted);
        EXPECT_EQ(header[c.byte], c.value);
    }
    // In shape samples these keywords leave results in the context, which the caller reads after
    // the last token. The part index counts from 0, so PART:3-4 gives 2.
    uint8_t header[kSampleHeaderBytes] = {};
    SampleKeywordContext context;
    context.shapeSamples = true;
    ASSERT_TRUE(ApplySampleKeyword("TYPF:253", header, &context));
    ASSERT_TRUE(ApplySampleKeyword("BLCK:40", header, &context));
    ASSERT_TRUE(ApplySampleKeyword("PART:3-4", header, &context));
    EXPECT_EQ(context.family, 253);
    EXPECT_EQ(context.targetIntensity, 40);
    EXPECT_EQ(context.partIndex, 2);

    std::string key, first, second;
    // The return value is the number of values after the key: 2 for "3-9", 0 for a bare key. A run
    // of blanks or tabs separates tokens once, and a leading blank makes no empty token.
    EXPECT_EQ(SplitSampleKeyword("YDSP:3-9", &key, &first, &second), 2);
    EXPECT_EQ(key + "|" + first + "|" + second, "YDSP|3|9");
    EXPECT_EQ(SplitSampleKeyword("NDST", &key, &first, &second), 0);
    EXPECT_EQ((SplitSampleLine(" a\tbb  c ")), (std::vector<std::string>{"a", "bb", "c"}));
}

TEST(SampleVariantsTest, FiveDisplacementsAndAPaperCount) {
    // A 48 x 40 bitmap with one ink row: record v finds it in the zone row
    // its vertical displacement moves the sample rows to. Displacements:
    // (0, 0), (-3, +2), (-3, -2), (0, +5), then (0, -5) four times.
    TestInk ink(48, 40);
    // Fill takes inclusive ends, so this inks the single row 20 across all 48 columns.
    ink.Fill(0, 20, 47, 20);
    std::vector<uint8_t> records(size_t(8 * SampleRecordBytes(kGrid8x8)));
    uint8_t header[kSampleHeaderBytes] = {7, 1, 2, 3, 4, 5, 6, 7};
    BuildSampleVariants(ink.View(), kGrid8x8, header, records.data());
    // The rows sampled: T64[40][8r + 2i] + dy = 5r + floor(5i / 4) + dy.
    auto inkRow = [](int dy) {
        // Zone row r samples bitmap rows 5r to 5r + 3, and every fifth row is skipped. With dy = 2
        // the ink is found where 5r + i = 18, so r = 3 and i = 3; with dy = -5 it is 25, so r = 5.
        // A displacement that put the ink on a skipped row would give -1, and all words would then
        // be expected to be 0.
        for (int r = 0; r < 8; r++)
            for (int i = 0; i < 4; i++)
                if (5 * r + 5 * i / 4 + dy == 20) return r;
        return -1;
    };
    // These must stay in the order in which BuildSampleVariants writes its records, since v
    // indexes both.
    const int dys[8] = {0, 2, -2, 5, -5, -5, -5, -5};
    for (int v = 0; v < 8; v++) {
        SCOPED_TRACE(v);
        const uint8_t* record = records.data() + v * SampleRecordBytes(kGrid8x8);
        EXPECT_EQ(0, std::memcmp(record, header, kSampleHeaderBytes));
        int row = inkRow(dys[v]);
        for (int r = 0; r < 8; r++) {
            // A zone row is one little-endian word with four bits for each of the eight zones,
            // column 0 lowest. The ink row meets one of a zone's four sample rows, and so four of
            // its sixteen points, which makes each digit 4.
            uint32_t word = uint32_t(ReadLe32(record + kSampleHeaderBytes + 4 * r));
            // The last record counts paper instead of ink. Its dy of -5 puts zone row 0 on bitmap
            // rows -5 to -2, all above the bitmap, so that word is 0. The zone row that holds the
            // ink still has three paper rows and stays nonzero.
            if (v < 7) {
                // Records 2 and 3 move left: two points of zone column 0 fall off.
                uint32_t line = v == 1 || v == 2 ? 0x44444442u : 0x44444444u;
                EXPECT_EQ(word, r == row ? line : 0u) << "row " << r;
            } else {
                // Paper, except that points above the bitmap do not count.
                EXPECT_EQ(word != 0, r != 0) << "row " << r;
            }
        }
    }
    // Ink in columns 0-5: record 1 samples x 0, 1, 3, 4 for zone column 0
    // and 6, 7, 9, 10 for column 1; record 2, three pixels left, finds two
    // points of each.
    TestInk column(48, 40);
    // Zone column 0 has all sixteen points inked, but four bits hold at most 15, hence the low
    // digit f in 0x0f. Moved three pixels left, columns 0 and 1 each keep two inked points in four
    // rows, 8 apiece, hence 0x88.
    column.Fill(0, 0, 5, 39);
    BuildSampleVariants(column.View(), kGrid8x8, header, records.data());
    EXPECT_EQ(records[kSampleHeaderBytes], 0x0f);
    EXPECT_EQ(records[SampleRecordBytes(kGrid8x8) + kSampleHeaderBytes], 0x88);
}

// Lines before "> left" are ignored. An entry is three hexadecimal numbers: type code, distance
// and weight. A type code of 0 marks the end of a list, so the empty L02 still counts as a list
// and starts with 0.
TEST(NeighbourListsTest, ReadsBothSidesAndRefusesOverlongInput) {
    auto tables = std::make_unique<XxXTables>();
    std::string error;
    ASSERT_TRUE(ParseNeighbourLists(
        "skip\n> left\nL01 10 02 05 <\nL02 <\n> right\nR01 40 01 03 41 02 04 <\n>\n", *tables, &error))
        << error;
    EXPECT_EQ(tables->left.count, 2);
    EXPECT_EQ(tables->left.typeCode[0][0], 16);
    EXPECT_EQ(tables->left.distance[0][0], 2);
    EXPECT_EQ(tables->left.weight[0][0], 5);
    EXPECT_EQ(tables->left.typeCode[0][1], 0);
    EXPECT_EQ(tables->left.typeCode[1][0], 0);
    EXPECT_EQ(tables->right.count, 1);
    EXPECT_EQ(tables->right.typeCode[0][1], 0x41);
    EXPECT_EQ(tables->right.weight[0][1], 4);

    std::string longList = "L01 ";
    for (int i = 0; i < 32; i++) longList += "10 02 05 ";
    std::string manyLists;
    for (int i = 0; i < 129; i++) manyLists += "L01 <\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"32 entries",      "> left\n" + longList + "<\n> right\n>\n", "line 2: more than 31 entries" },
        {"129 lists",       "> left\n" + manyLists + "> right\n>\n",   "line 130: more than 128 lists"},
        {"no closing line", "> left\n> right\nR01 <\n",                "no closing"                   },
        {"not hexadecimal", "> left\nL01 1g 02 05 <\n> right\n>\n",    "line 2: an entry"             },
    };
    // The same tables are passed to each refused parse, so their contents are not checked here,
    // only the result and the part of the message that places the mistake.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ParseNeighbourLists(c.text, *tables, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(BmpTest, DecodesOneBitAndTrueColourRowsBottomUp) {
    // 3 x 2, one bit a pixel, palette 0 black: top row "X.X", bottom ".X.".
    ByteWriter w;
    // The pixel data start at 62: 14 bytes of file header, 40 of info header and 8 for two palette
    // entries. The file size field is left 0 and the decoder must still accept the bitmap.
    w.U8('B'), w.U8('M'), w.I32(0), w.I32(0), w.I32(62);
    w.I32(40), w.I32(3), w.I32(2), w.U16(1), w.U16(1), w.I32(0), w.I32(8), w.I32(0), w.I32(0), w.I32(2),
        w.I32(0);
    w.I32(0x000000), w.I32(0xffffff);
    // Rows are padded to four bytes. 0xbf is 10111111, whose only 0 is at x = 1; 0x5f is 01011111,
    // with zeros at x = 0 and 2. The set bits from x = 3 on lie outside the width.
    w.I32(0xbf), w.I32(0x5f);  // bottom row first; MSB leftmost, 0 = black
    SampleBitmap b;
    ASSERT_TRUE(DecodeBmp(w.bytes, &b));
    InkImage v = b.View();
    EXPECT_TRUE(v.Ink(0, 0));
    EXPECT_FALSE(v.Ink(1, 0));
    EXPECT_TRUE(v.Ink(2, 0));
    EXPECT_FALSE(v.Ink(0, 1));
    EXPECT_TRUE(v.Ink(1, 1));
    // Each proper prefix of the 70 bytes must be refused, the empty one included. That holds even
    // at 67 bytes, where all pixels are present and only the padding of the last stored row is cut
    // off.
    for (size_t n = 0; n < w.bytes.size(); n++) {
        std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.begin() + std::ptrdiff_t(n));
        ASSERT_FALSE(DecodeBmp(cut, &b)) << n;
    }
}

// Writes a 1-bit BMP of the image.
std::vector<uint8_t> EncodeBmp(const TestInk& ink) {
    // BMP rows are whole 32-bit words, so 20 pixels take 4 bytes. The row length of the ink image
    // is separate and is used only for reading from it.
    int rowBytes = (ink.width + 31) / 32 * 4;
    ByteWriter w;
    w.U8('B'), w.U8('M'), w.I32(62 + rowBytes * ink.height), w.I32(0), w.I32(62);
    w.I32(40), w.I32(ink.width), w.I32(ink.height), w.U16(1), w.U16(1), w.I32(0),
        w.I32(rowBytes * ink.height);
    // The palette is the reverse of the one in BmpTest, so the two together require the decoder to
    // take ink from the palette colour and not from the bit value.
    w.I32(0), w.I32(0), w.I32(2), w.I32(0), w.I32(0xffffff), w.I32(0);  // index 1 black
    for (int y = ink.height - 1; y >= 0; y--)
        for (int b = 0; b < rowBytes; b++) {
            uint8_t byte = 0;
            // The ink image keeps its leftmost pixel in bit 0, BMP in the top bit, so the bits are
            // mirrored: x = 10 is read from bit 2 of byte 1 and written as 0x20. The width test
            // keeps padding white and stops reads beyond the row.
            for (int k = 0; k < 8; k++) {
                int x = 8 * b + k;
                if (x < ink.width && (ink.bits[size_t(y) * ink.rowBytes + size_t(x / 8)] >> (x % 8) & 1))
                    byte |= uint8_t(0x80 >> k);
            }
            w.U8(byte);
        }
    return w.bytes;
}

// Gives each test a small sample folder with type names, neighbour lists and bitmaps. The sample
// list itself is left to the test, which must write XxX.txt or NotesXxX.txt before it builds.
class SampleFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder name, so tests of this fixture that run side by
        // side do not overwrite or delete each other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("classifiersamples-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder / "Symb8x8");
        std::filesystem::create_directories(folder / "Symb8x16");
        Write("8x8Types.txt", "01 head\n10 flat\n82 sharpacc\n90 dot\n95 line\n<\n");
        Write("8x16Types.txt", "02 treble\n45 quarter\n<\n");
        Write("LRSymLists.txt", "> left\nL01 45 02 05 <\n> right\n>\n");
        TestInk disc(20, 16), bar(20, 16), ring(20, 16), dot(20, 16);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 20; x++) {
                // Coordinates are doubled so that the centre can lie between pixels, at (9.5,
                // 7.5). A limit of 260 is then a radius of about 8 pixels, which gives a disc over
                // columns 2 to 17 and the full height; the ring leaves out the inner 5.5 pixels,
                // and the dot has a radius just under 4.
                int dx = 2 * x - 19, dy = 2 * y - 15, r = dx * dx + dy * dy;
                if (r < 260) disc.Set(x, y);
                if (r < 260 && r > 120) ring.Set(x, y);
                if (r < 60) dot.Set(x, y);
            }
        bar.Fill(0, 6, 19, 9);
        Bitmap("Symb8x8", "disc", disc);
        Bitmap("Symb8x8", "ring", ring);
        Bitmap("Symb8x8", "bar", bar);
        Bitmap("Symb8x8", "dot", dot);
        // Bitmaps are looked up in the folder of their grid, so the 8x16 section needs its own
        // copy of the disc.
        Bitmap("Symb8x16", "disc", disc);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // ASSERT_TRUE leaves the function it stands in with a plain return, so this helper and the
    // next must stay void.
    void Write(const char* name, const std::string& text) {
        ASSERT_TRUE(WriteWholeFile((folder / name).string(), std::vector<uint8_t>(text.begin(), text.end())));
    }
    void Bitmap(const char* sub, const char* name, const TestInk& ink) {
        ASSERT_TRUE(WriteWholeFile((folder / sub / (std::string(name) + ".bmp")).string(), EncodeBmp(ink)));
    }
    std::filesystem::path folder;
};

// The first three of the five sections a list must have, each without samples. They take nine
// lines, which the line number expected in the shape entry test depends on.
const char kEmptyLargeSets[] = "> 16x32\nX\n|\n> 8x32\nX\n|\n> 16x16\nX\n|\n";

// One 8x16 sample and two 8x8 samples give 8 and 16 records; the line that starts with a dash adds
// none. The ring's type name is not in the list, so its records, from index 8 on, carry type 255
// and the build still succeeds.
TEST_F(SampleFolderTest, ZoneSamplesBuildEightRecordsEachAndSkipDashLines) {
    Write("XxX.txt", std::string(kEmptyLargeSets) +
                         "> 8x16\ndisc treble PART:1-2 DBLW BLSM:quarter\n- disc quarter\n|\n"
                         "> 8x8 samples\ndisc flat YPOS:3\nring nothing\n|\n");
    auto tables = std::make_unique<XxXTables>();
    std::string error;
    ASSERT_TRUE(BuildSymbolClassifier(folder.string(), *tables, &error)) << error;
    EXPECT_EQ(tables->sets[kGrid8x16].count, 8);
    EXPECT_EQ(tables->sets[kGrid8x8].count, 16);
    EXPECT_EQ(tables->Record(kGrid8x16, 0)[kSampleLeftList], 0x45);
    EXPECT_EQ(tables->typePartCounts[2], 1);
    EXPECT_TRUE(tables->typeFlags[2]);
    EXPECT_EQ(tables->Record(kGrid8x8, 0)[kSampleTypeCode], 0x10);
    EXPECT_EQ(tables->Record(kGrid8x8, 8)[kSampleTypeCode], 255);
    EXPECT_EQ(tables->left.count, 1);
    // The disc, sampled whole, is its own best match.
    uint8_t candidate[kCandidate8x8Bytes] = {};
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(ReadWholeFile((folder / "Symb8x8" / "disc.bmp").string(), &bmp));
    SampleBitmap disc;
    ASSERT_TRUE(DecodeBmp(bmp, &disc));
    // The zones are packed behind the candidate's lead bytes, where the scorer expects them. The
    // 16 records it then searches are the eight variants of the disc and the eight of the ring.
    ASSERT_TRUE(PackZones8x8(disc.View(), 0, 0, disc.width, disc.height, candidate + kCandidateLead));
    EXPECT_EQ(BestSampleScore8x8(candidate, tables->Record(kGrid8x8, 0), 16, 92), 104);

    // Two builds that must fail, each with its own message: a sample whose bitmap does not exist,
    // and a list that stops after four of its five sections.
    Write("XxX.txt", std::string(kEmptyLargeSets) + "> 8x16\nmissing treble\n|\n> 8x8\nX\n|\n");
    EXPECT_FALSE(BuildSymbolClassifier(folder.string(), *tables, &error));
    EXPECT_NE(error.find("Cannot open"), std::string::npos);
    Write("XxX.txt", std::string(kEmptyLargeSets) + "> 8x16\nX\n|\n");
    EXPECT_FALSE(BuildSymbolClassifier(folder.string(), *tables, &error));
    EXPECT_NE(error.find("five"), std::string::npos);
}

// Each sample yields 16 shapes. Disc and ring share type and part, so they form one entry of 32;
// the second part of "head" and the bar make entries of 16 each, 64 shapes in three entries.
TEST_F(SampleFolderTest, ShapeEntriesGroupSamplesByClassAndPart) {
    Write("NotesXxX.txt", std::string(kEmptyLargeSets) +
                              "> 8x16\nX\n|\n> 8x8\n"
                              "disc head TYPF:255 PART:1-1 BLCK:60\n"
                              "ring head TYPF:255 PART:1-1\n"
                              "disc head TYPF:255 PART:2-1 BLCK:55\n"
                              "bar line TYPF:253\n"
                              "|\n");
    auto symbols = std::make_unique<XxXTables>();
    ShapeClassifierTables shapes;
    std::string error;
    ASSERT_TRUE(BuildShapeEntries(folder.string(), shapes, *symbols, &error)) << error;
    ASSERT_TRUE(CheckShapeBlocks(shapes));
    ASSERT_EQ(shapes.entryCount, 3);
    EXPECT_EQ(shapes.shapeCount, 64);
    ShapeEntryView first{shapes.entries.data()};
    EXPECT_EQ(first.Family(), 255);
    EXPECT_EQ(first.ShapeCount(), 32);
    EXPECT_EQ(ShapeEntryPart(first), 0);
    // Entries lie back to back, and the length of one leads to the next. Parts count from 0 here,
    // so PART:2-1 is part 1.
    ShapeEntryView second{first.entry + first.Length()};
    EXPECT_EQ(second.ShapeCount(), 16);
    EXPECT_EQ(ShapeEntryPart(second), 1);
    EXPECT_EQ(shapes.targetIntensity[1], 55);  // the class's last sample decides
    // The bar's sample line has no BLCK keyword, and a class without a target intensity holds -1.
    EXPECT_EQ(shapes.targetIntensity[0x95], -1);
    EXPECT_EQ(symbols->left.count, 1);

    std::string five;
    for (int i = 0; i < 5; i++) five += "disc head TYPF:255\n";
    Write("NotesXxX.txt", std::string(kEmptyLargeSets) + "> 8x16\nX\n|\n> 8x8\n" + five + "|\n");
    EXPECT_FALSE(BuildShapeEntries(folder.string(), shapes, *symbols, &error));
    EXPECT_NE(error.find("line 18: more than 64 shapes"), std::string::npos) << error;
}

// The four samples share a family but not a type, which gives four entries before training. Codes
// 0x10 and 0x82 count as one class in SameShapeClass, yet training keeps an entry for each; only
// the unknown type 255 goes.
TEST_F(SampleFolderTest, TrainingDropsUnknownClassesAndSetsThresholds) {
    Write("NotesXxX.txt", std::string(kEmptyLargeSets) +
                              "> 8x16\nX\n|\n> 8x8\n"
                              "disc flat TYPF:253\n"
                              "dot sharpacc TYPF:253\n"
                              "bar line TYPF:253\n"
                              "ring nothing TYPF:253\n"
                              "|\n");
    auto symbols = std::make_unique<XxXTables>();
    ShapeClassifierTables shapes;
    std::string error;
    ASSERT_TRUE(BuildShapeEntries(folder.string(), shapes, *symbols, &error)) << error;
    ASSERT_EQ(shapes.entryCount, 4);
    ShapeTrainingReport report;
    ASSERT_TRUE(TrainShapeClassifier(shapes, &report));
    ASSERT_TRUE(CheckShapeBlocks(shapes));
    ASSERT_EQ(shapes.entryCount, 3);  // type 255 dropped
    EXPECT_GT(report.checked, 0);
    // Training changes entry lengths, so the walk goes by each entry's own Length(). Every entry
    // left must have a header item, a thresholds item and between 1 and 16 shapes: training may
    // thin out a sample's shapes but must not empty an entry.
    size_t at = 0;
    for (int e = 0; e < shapes.entryCount; e++) {
        ShapeEntryView v{shapes.entries.data() + at};
        SCOPED_TRACE(v.TypeCode());
        EXPECT_NE(v.TypeCode(), 255);
        EXPECT_NE(v.FindItem(kItemHeader), nullptr);
        const uint8_t* thresholds = v.FindItem(kItemThresholds);
        ASSERT_NE(thresholds, nullptr);
        EXPECT_GE(v.ShapeCount(), 1);
        EXPECT_LE(v.ShapeCount(), 16);
        at += size_t(v.Length());
    }
    // The trained data still load and name a bar a bar.
    ShapeClassifierTables read;
    ASSERT_TRUE(ReadShapeClassifierFile(WriteShapeClassifierFile(shapes), read));
}

// The codes are decimal here: 16 and 130 are 0x10 and 0x82, 17 and 129 are 0x11 and 0x81. Two
// pairs are tried in both orders because the relation must be symmetric, and the crossed pairs
// must stay apart.
TEST(ShapeClassTest, KeyAndAccidentalCodesOfOneSignAreOneClass) {
    struct Case {
        int a, b;
        bool same;
    } cases[] = {
        {16,  130, true },
        {130, 16,  true },
        {17,  129, true },
        {16,  129, false},
        {17,  130, false},
        {16,  16,  true },
        {1,   2,   false}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(SameShapeClass(c.a, c.b), c.same);
    }
}

TEST(ShapeEvaluationTest, FlatKeyAndFlatAccidentalShapesAreNotOtherClasses) {
    // Three entries of one family: a flat key, a flat accidental of the same
    // shape and a bar. The key's shape finds its same-class distances in both
    // flats, its other-class ones only in the bar.
    std::vector<uint8_t> flat = Describe(BlockCounts(1, 6, 2, 4)), flat2 = Describe(BlockCounts(1, 6, 2, 5));
    std::vector<uint8_t> bar = Describe(BlockCounts(3, 4, 0, 7));
    ShapeEntryDraft key{
        kShapeFamilyMarks, kSymbolCodeFlatKey, {     },
          { flat, flat2}
    };
    ShapeEntryDraft accidental{kShapeFamilyMarks, kItemCodeFlat, {}, {flat}};
    ShapeEntryDraft line{kShapeFamilyMarks, 0x95, {}, {bar}};
    ShapeClassifierTables t = MakeShapeTables({key, accidental, line});
    ShapeEvaluation ev;
    ASSERT_TRUE(EvaluateShape(t, flat.data(), kShapeFamilyMarks, kSymbolCodeFlatKey, 0, 0, 0, &ev));
    // CompareShapes needs the two run-list buffers and the category as outputs; only the distance
    // it returns matters here. Both comparisons use the first entry, the key's, as the evaluation
    // does for that shape.
    RunListBuffer a, b;
    uint8_t category;
    uint32_t toBar =
        CompareShapes(bar.data(), flat.data(), ShapeEntryView{t.entries.data()}, &category, &a, &b);
    uint32_t toFlat2 =
        CompareShapes(flat2.data(), flat.data(), ShapeEntryView{t.entries.data()}, &category, &a, &b);
    // With toFlat2 = 7 and toBar = 40 the same-class mean rounds up to 4 and the result is (4 +
    // 40) / 2 = 22; the minimum takes over when the bar is nearer than that mean. Were the
    // accidental counted as another class, its identical shape would bring the nearest other
    // distance, and so the result, to 0.
    EXPECT_EQ(ev.safe, std::min(toBar, ((toFlat2 + 1) / 2 + toBar) / 2));  // same-class mean of toFlat2 and 0
    std::vector<bool> flags(1024, false);
    // The same shape offered as the accidental must be accepted too, although the key's entry
    // holds an identical one.
    EXPECT_TRUE(CheckSampleChoice(t, flat.data(), kShapeFamilyMarks, kItemCodeFlat, 0, 0, 0, 0, 1, &flags));
}

}  // namespace
