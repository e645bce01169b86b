// The classifiers' two data files: byte-exact round trips, damaged files
// refused whole, the start-up load and the files that ship.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "classifierfixtures.h"
#include "reading/symbols/classifierdata.h"
#include "foundation/bytes.h"

namespace {

// One sample (eight records) in each written size, class tables and lists.
std::unique_ptr<XxXTables> TinySymbolTables() {
    // Starts from make_unique's value-initialised tables, so a test that looks at one of the
    // fields set below is not reading leftovers.
    auto t = std::make_unique<XxXTables>();
    for (int grid : {kGrid8x8, kGrid8x16}) {
        ClassifierSampleSet& set = t->sets[grid];
        set.count = kSampleVariants;
        set.data.resize(size_t(set.count) * SampleRecordBytes(grid));
        // Neighbouring bytes differ by 7 modulo 256, and the grid index shifts the whole pattern.
        // Records read one byte off, or the two sets swapped, therefore fail the comparison.
        for (size_t i = 0; i < set.data.size(); i++) set.data[i] = uint8_t(i * 7 + grid);
    }
    t->typePartCounts[40] = 2;
    t->typeFlags[41] = true;
    // Only list 0 gets values, but a count of 2 makes the writer store list 1 as well, at the full
    // 96 bytes.
    t->left.count = 2;
    t->left.typeCode[0][0] = 16;
    t->left.distance[0][0] = 2;
    t->left.weight[0][0] = 5;
    t->right.count = 1;
    t->right.typeCode[0][0] = 64;
    return t;
}

TEST(SymbolClassifierFileTest, RoundTripsByteForByte) {
    auto tables = TinySymbolTables();
    std::vector<uint8_t> file = WriteSymbolClassifierFile(*tables);
    // Set count, two set heads with their records, the class tables, and
    // 32 three-byte entries a list.
    size_t expected = 1 + 4 + 8 * 40 + 4 + 8 * 72 + 512 + 1 + 2 * 96 + 1 + 96;
    // The sum is 1707 bytes: 325 up to the end of the first set, 905 after the second, 1417 after
    // the class tables, then 193 for the left lists and 97 for the right.
    ASSERT_EQ(file.size(), expected);
    auto read = std::make_unique<XxXTables>();
    ASSERT_TRUE(ReadSymbolClassifierFile(file, *read));
    // Writing the tables out again compares everything the file carries, including fields that the
    // checks below do not name.
    EXPECT_EQ(WriteSymbolClassifierFile(*read), file);
    EXPECT_EQ(read->sets[kGrid8x8].data, tables->sets[kGrid8x8].data);
    EXPECT_EQ(read->sets[kGrid8x16].data, tables->sets[kGrid8x16].data);
    for (int g : {kGrid16x16, kGrid8x32, kGrid16x32}) EXPECT_EQ(read->sets[g].count, 0);
    EXPECT_EQ(read->typePartCounts[40], 2);
    EXPECT_TRUE(read->typeFlags[41]);
    EXPECT_EQ(read->left.count, 2);
    EXPECT_EQ(read->left.weight[0][0], 5);
    EXPECT_EQ(read->right.typeCode[0][0], 64);
}

TEST(SymbolClassifierFileTest, ValuesAboveAByteComeBackModulo256) {
    auto tables = TinySymbolTables();
    tables->typePartCounts[7] = 300;
    // Index 1 is the last list that left.count = 2 still writes. 257 keeps its low byte, 1, just
    // as 300 above becomes 300 - 256 = 44.
    tables->left.distance[1][3] = 257;
    auto read = std::make_unique<XxXTables>();
    ASSERT_TRUE(ReadSymbolClassifierFile(WriteSymbolClassifierFile(*tables), *read));
    EXPECT_EQ(read->typePartCounts[7], 44);
    EXPECT_EQ(read->left.distance[1][3], 1);
}

// The tail every hand-made file below shares: class tables and no lists.
void PutEmptyTail(ByteWriter& w) {
    for (int i = 0; i < 512; i++) w.U8(0);
    // The left list count comes first, then the right one.
    w.U8(0);
    w.U8(0);
}

TEST(SymbolClassifierFileTest, EmptyFileGivesEmptyTables) {
    ByteWriter w;
    w.U8(0);
    PutEmptyTail(w);
    // Reads into tables that already hold sets, lists and a flag, so the zeros below show that a
    // successful read clears what was there before.
    auto read = TinySymbolTables();
    ASSERT_TRUE(ReadSymbolClassifierFile(w.bytes, *read));
    for (int g = 0; g < kGridCount; g++) EXPECT_EQ(read->sets[g].count, 0);
    EXPECT_EQ(read->left.count, 0);
    EXPECT_EQ(read->right.count, 0);
    EXPECT_FALSE(read->typeFlags[41]);
}

TEST(SymbolClassifierFileTest, LaterSetOfOneSizeReplacesEarlierAndEmptySetHasNoArray) {
    ByteWriter w;
    // Three set heads follow, each one byte of width, one of height and a 16-bit record count.
    // Records of 8 x 16 take 72 bytes, so eight of them need 576.
    w.U8(3);
    w.U8(8), w.U8(16), w.U16(8);
    for (int i = 0; i < 8 * 72; i++) w.U8(1);
    w.U8(8), w.U8(16), w.U16(8);
    for (int i = 0; i < 8 * 72; i++) w.U8(2);
    // A head with count 0 is followed directly by the next part of the file, with no record bytes.
    w.U8(16), w.U8(32), w.U16(0);
    PutEmptyTail(w);
    auto read = std::make_unique<XxXTables>();
    ASSERT_TRUE(ReadSymbolClassifierFile(w.bytes, *read));
    // The count is 8 and not 16: the second set takes the place of the first and is not appended
    // to it.
    EXPECT_EQ(read->sets[kGrid8x16].count, 8);
    EXPECT_EQ(read->sets[kGrid8x16].data[0], 2);
    EXPECT_EQ(read->sets[kGrid16x32].count, 0);
    EXPECT_TRUE(read->sets[kGrid16x32].data.empty());
}

TEST(SymbolClassifierFileTest, DamagedFilesAreRefusedWhole) {
    auto tables = TinySymbolTables();
    std::vector<uint8_t> good = WriteSymbolClassifierFile(*tables);
    auto kept = std::make_unique<XxXTables>();
    // A marker that the good file does not contain. Cuts beyond byte 1417 still hold the complete
    // class tables, so a reader that filled its target as it went would overwrite the 9 before
    // noticing the missing end.
    kept->typePartCounts[3] = 9;
    for (size_t n = 0; n < good.size(); n++) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + ptrdiff_t(n));
        ASSERT_FALSE(ReadSymbolClassifierFile(cut, *kept)) << n << " bytes";
    }
    EXPECT_EQ(kept->typePartCounts[3], 9);  // a refused file leaves the tables alone

    // Offsets follow the layout summed in the round-trip test. Byte 1 is the first set's width,
    // and byte 3 belongs to its record count, where even 200 records of 40 bytes would need 8000
    // of the file's 1707. The last offset is 1417, the left list count.
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"grid size none of the five", 1,                           12 },
        {"record count past the end",  3,                           200},
        {"more than 128 left lists",   1 + 4 + 320 + 4 + 576 + 512, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy each time, so that a refusal can come only from the one byte changed.
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(ReadSymbolClassifierFile(bad, *kept));
    }
}

TEST(ShapeClassifierFileTest, RoundTripsByteForByte) {
    ShapeClassifierTables tables = TinyShapeTables();
    // Checks the fixture itself first, so that a refusal further down points to the file code and
    // not to bad sample data.
    ASSERT_TRUE(CheckShapeBlocks(tables));
    std::vector<uint8_t> file = WriteShapeClassifierFile(tables);
    ASSERT_EQ(file.size(), 16 + tables.entries.size() + tables.shapes.size() + 1024);
    ShapeClassifierTables read;
    ASSERT_TRUE(ReadShapeClassifierFile(file, read));
    EXPECT_EQ(read.entryCount, 2);
    EXPECT_EQ(read.shapeCount, 3);
    EXPECT_EQ(read.targetIntensity[1], 37);
    EXPECT_EQ(read.targetIntensity[0], -1);
    EXPECT_EQ(WriteShapeClassifierFile(read), file);
    // The view points into read.entries and copies nothing, so read must stay unchanged while head
    // is in use.
    ShapeEntryView head{read.entries.data()};
    EXPECT_EQ(head.TypeCode(), kShapeTypeNotehead);
    EXPECT_EQ(head.ShapeCount(), 2);
    // Descriptions lie end to end and open with their own 32-bit size, so the size of the first is
    // the offset of the second.
    EXPECT_EQ(head.ShapeOffset(1), ReadLe32(read.shapes.data()));
    // In an item, byte 1 is its length and the contents start at byte 2, here with the number of
    // pairs.
    const uint8_t* ambiguous = head.FindItem(kItemAmbiguous);
    ASSERT_NE(ambiguous, nullptr);
    EXPECT_EQ(ambiguous[1], 12);  // three pairs: 2 x 3 + 2 = 8, + 4
    EXPECT_EQ(ambiguous[2], 3);
}

TEST(ShapeClassifierFileTest, EveryTruncationIsRefused) {
    std::vector<uint8_t> good = WriteShapeClassifierFile(TinyShapeTables());
    ShapeClassifierTables read;
    // Starts at 0, so the empty file is refused too.
    for (size_t n = 0; n < good.size(); n++) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + ptrdiff_t(n));
        ASSERT_FALSE(ReadShapeClassifierFile(cut, read)) << n << " bytes";
    }
}

TEST(ShapeClassifierFileTest, InconsistentBlocksAreRefused) {
    const ShapeClassifierTables good = TinyShapeTables();
    ShapeEntryView head{good.entries.data()};
    // The 32-bit shape count sits here and the shape offsets follow it, four bytes each: countAt +
    // 4 is the first, countAt + 8 the second.
    const size_t countAt = size_t(head.ShapeCountOffset());
    // Entries lie end to end, so the head's length is where the mark entry begins, with its own
    // length byte first.
    const size_t secondEntry = size_t(head.Length());
    // Byte 5 of the entry block is the length of the head's first item. A walk over items steps by
    // that length, so 0 would never move on and 250 would leave the entry.
    struct Case {
        const char* name;
        bool inShapes;  // else in the entry block
        size_t at;
        int32_t value;
        bool word;  // a 32-bit value, else one byte
    } cases[] = {
        {"item of length 0 would loop",       false, 5,           0,      false},
        {"item running past its entry",       false, 5,           250,    false},
        {"entry length past the block",       false, 0,           255,    false},
        {"shape count past the entry",        false, countAt,     40,     true },
        {"shape offset inside a description", false, countAt + 4, 12,     true },
        {"shape offset past the block",       false, countAt + 8, 100000, true },
        {"mark entry's length too short",     false, secondEntry, 6,      false},
        {"description size past the block",   true,  0,           100000, true },
        {"description size below its header", true,  0,           4,      true },
        {"list longer than its description",  true,  8,           252,    false},
        {"list length not whole runs",        true,  8,           10,     false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The damage overwrites bytes in place and leaves both block sizes as they were. The
        // written file therefore has the right length, and only the check of the blocks' contents
        // can refuse it.
        ShapeClassifierTables bad = good;
        std::vector<uint8_t>& block = c.inShapes ? bad.shapes : bad.entries;
        if (c.word)
            WriteLe32(block.data() + c.at, c.value);
        else
            block[c.at] = uint8_t(c.value);
        ShapeClassifierTables read;
        EXPECT_FALSE(ReadShapeClassifierFile(WriteShapeClassifierFile(bad), read));
    }
    // The blocks stay intact and only the counts are wrong: one entry more than the two present,
    // then, from a fresh copy, one description fewer than the three.
    ShapeClassifierTables miscounted = good;
    miscounted.entryCount = 3;
    EXPECT_FALSE(CheckShapeBlocks(miscounted));
    miscounted = good;
    miscounted.shapeCount = 2;
    EXPECT_FALSE(CheckShapeBlocks(miscounted));
}

class ClassifierLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder name, so tests of this fixture do not see each
        // other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("classifierload-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    // GoogleTest calls this even after a failed ASSERT in the test body, so the folder does not
    // stay behind.
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Joins onto the same folder string that the tests pass to the loader, because the expected
    // messages are compared character for character.
    std::string Path(const char* name) const { return JoinPath(folder.string(), name); }
    std::filesystem::path folder;
};

// The steps build on each other and must keep their order. With both files missing the message
// names Xxxdata, which shows it is tried first; each later step adds or replaces one file and
// moves the failure on, until the load succeeds.
TEST_F(ClassifierLoadTest, MissingOrDamagedFilesFailWithTheirPath) {
    std::string message;
    EXPECT_FALSE(LoadSymbolClassifierData(folder.string(), &message));
    EXPECT_EQ(message, "Cannot open " + Path("Xxxdata"));

    auto tables = TinySymbolTables();
    ASSERT_TRUE(WriteWholeFile(Path("Xxxdata"), WriteSymbolClassifierFile(*tables)));
    EXPECT_FALSE(LoadSymbolClassifierData(folder.string(), &message));
    EXPECT_EQ(message, "Cannot open " + Path("Notation"));

    std::vector<uint8_t> notation = WriteShapeClassifierFile(TinyShapeTables());
    // One byte short: the file opens but is refused, which gives a different message from a
    // missing file.
    notation.pop_back();
    ASSERT_TRUE(WriteWholeFile(Path("Notation"), notation));
    EXPECT_FALSE(LoadSymbolClassifierData(folder.string(), &message));
    EXPECT_EQ(message, "File was not loaded properly " + Path("Notation"));

    ASSERT_TRUE(WriteWholeFile(Path("Notation"), WriteShapeClassifierFile(TinyShapeTables())));
    EXPECT_TRUE(LoadSymbolClassifierData(folder.string(), &message)) << message;
    // The load fills the global tables, and they keep these tiny samples after the test ends. A
    // test that reads them has to do its own load first.
    EXPECT_EQ(gSymbolClassifierTables.sets[kGrid8x8].count, 8);
    EXPECT_EQ(gShapeTables.entryCount, 2);
}

}  // namespace

namespace {

// The files the program ships, as tools/classifiers/remake.sh writes them.
TEST(ShippedClassifierDataTest, LoadsAndHoldsWhatThePassesLookFor) {
    std::string message;
    // Everything below reads the globals this call fills, so a failed load must end the test here.
    ASSERT_TRUE(LoadSymbolClassifierData(MERROWDALE_CLASSIFIER_DATA, &message)) << message;
    const XxXTables& t = gSymbolClassifierTables;
    // Whole samples only: the loops below step by kSampleVariants and rely on landing on the first
    // record of a sample.
    ASSERT_EQ(t.sets[kGrid8x8].count % kSampleVariants, 0);
    ASSERT_EQ(t.sets[kGrid8x16].count % kSampleVariants, 0);
    // 8 x 8: key samples first, so that the accidental pass, which starts at
    // record 48, finds only accidentals 128..131 there.
    ASSERT_GT(t.sets[kGrid8x8].count, 48);
    // Looks at the first record of each sample. Those at 0, 8, 16, 24, 32 and 40 are the six key
    // samples before record 48.
    for (int r = 0; r < t.sets[kGrid8x8].count; r += kSampleVariants) {
        int code = t.Record(kGrid8x8, r)[kSampleTypeCode];
        SCOPED_TRACE(r);
        if (r < 48)
            EXPECT_TRUE(code == kSymbolCodeFlatKey || code == kSymbolCodeSharpKey);
        else
            EXPECT_TRUE(code == kSymbolCodeFlatKey || code == kSymbolCodeSharpKey ||
                        (code >= 128 && code <= 131));
    }
    // 8 x 16: symbol codes below 128, every class with its part count.
    ASSERT_GT(t.sets[kGrid8x16].count, 2);
    for (int r = 0; r < t.sets[kGrid8x16].count; r += kSampleVariants)
        EXPECT_LT(t.Record(kGrid8x16, r)[kSampleTypeCode], 128);

    const ShapeClassifierTables& s = gShapeTables;
    int heads[2] = {}, marks = 0;
    size_t at = 0;
    // Entries vary in length, so they can be reached only by walking: at moves on by each entry's
    // own length, and entryCount ends the walk.
    for (int e = 0; e < s.entryCount; e++) {
        ShapeEntryView v{s.entries.data() + at};
        SCOPED_TRACE(v.TypeCode());
        ASSERT_NE(v.FindItem(kItemHeader), nullptr);
        const uint8_t* thresholds = v.FindItem(kItemThresholds);
        ASSERT_NE(thresholds, nullptr);
        if (v.Family() == kShapeFamilyNoteheads && v.TypeCode() == kShapeTypeNotehead) {
            // The 2 skips the item's lead bytes. Bits 4 and 5 of the placement byte give the part,
            // so 0x10 yields 1. The mask allows up to 3 while heads has two places, hence the
            // ASSERT before it is used as an index.
            int part = (v.FindItem(kItemHeader)[2 + kSamplePlacement] >> 4) & 3;
            ASSERT_LT(part, 2);
            heads[part]++;
            EXPECT_GT(ReadLe16(thresholds + 4), 0);  // a head can be accepted
        }
        if (v.Family() == kShapeFamilyMarks) marks++;
        at += size_t(v.Length());
    }
    EXPECT_GT(heads[0], 0);  // heads in spaces
    EXPECT_GT(heads[1], 0);  // heads on lines
    EXPECT_GT(marks, 0);
    EXPECT_GT(s.targetIntensity[kShapeTypeNotehead], 0);
}

}  // namespace
