// The learned prototype tables as read from the data folder, and the shape
// features that the brace test compares with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pipeline/engine.h"
#include "engine/core/fixedmath.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/prototypes.h"
#include "enginetesting.h"

namespace {

// Tests how prototype records get from a data file into the engine's table, and how shape features
// are computed from a glyph. Le32 and BraceRecord build the file's bytes by hand, lowest byte
// first, and WriteSymbolFile puts them in place before EngineInit reads them. A good file fills
// the table until EngineRelease; a bad one makes EngineInit return 1 and leaves the table empty.
std::string Le32(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// One brace record: class 800, feature pair bytes 1, 2, 3, ..., a size window.
std::string BraceRecord() {
    // A record is 248 bytes: 44 up to and including the class, 188 feature bytes and 16 for the
    // size window.
    std::string r = Le32(7) + Le32(8) + std::string(32, '\0') + Le32(800);
    for (int i = 0; i < 47 * 4; i++) r += char(i + 1);
    return r + Le32(10) + Le32(300) + Le32(20) + Le32(900);
}

class PrototypeFileTest : public enginetesting::EngineTest {
protected:
    void WriteSymbolFile(const std::string& bytes) {
        enginetesting::WriteWholeFile(folder_.data() / "Learned" / "fssOLD", bytes);
    }
};

TEST_F(PrototypeFileTest, TheShippedTablesLoad) {
    ASSERT_EQ(0, engine::EngineInit());
    EXPECT_LT(0, engine::SymbolPrototypeCount());
    EXPECT_LT(0, engine::NoteheadPrototypeCount());
}

TEST_F(PrototypeFileTest, ARecordIsReadFieldByField) {
    WriteSymbolFile(Le32(1) + BraceRecord());
    ASSERT_EQ(0, engine::EngineInit());
    ASSERT_EQ(1, engine::SymbolPrototypeCount());
    const engine::SymbolPrototype& p = engine::SymbolPrototypeAt(0);
    EXPECT_EQ(engine::kBracePrototypeClass, p.typeCode);
    EXPECT_EQ(0x04030201u, p.main[0]) << "the pairs keep their file order";
    EXPECT_EQ(10, p.minWidthPct);
    EXPECT_EQ(900, p.maxHeightPct);
    EXPECT_THROW(engine::SymbolPrototypeAt(1), engine::EngineFatalError);
    engine::EngineRelease();
    EXPECT_EQ(0, engine::SymbolPrototypeCount());
    EXPECT_EQ(0, HeapBlocksHeld());
}

TEST_F(PrototypeFileTest, AShortOrAbsurdFileIsRefused) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Cutting the record at 100 bytes ends it 56 bytes into the features. The two-byte string
    // needs its explicit length, since a plain literal would stop at the zero byte. The last count
    // is -1 when read as signed.
    const Case kCases[] = {
        {"cut inside the record",  Le32(1) + BraceRecord().substr(0, 100)},
        {"cut inside the count",                        std::string("\x01\x00",                                   2)},
        {"a count of two with one record",                      Le32(2) + BraceRecord()                   },
        {"a negative count",Le32(0xFFFFFFFFu)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WriteSymbolFile(c.bytes);
        // Codes from the previous case would otherwise break the comparison with a single 1321.
        enginetesting::gHookLog.reportedCodes.clear();
        EXPECT_EQ(1, engine::EngineInit());
        EXPECT_EQ(std::vector<int32_t>{1321}, enginetesting::gHookLog.reportedCodes);
        EXPECT_EQ(0, engine::SymbolPrototypeCount());
        engine::EngineRelease();
    }
}

TEST(SymbolFeatures, ShapeFeaturesFollowAspectAndSizeInSpaces) {
    engine::InitMathTables();
    engine::InitFeatureTables();
    struct Case {
        const char* name;
        int32_t width, height;
        uint8_t aspect, widthFeature;
    };
    const int32_t space = 20 * 1024;
    // The aspect values fit the angle whose tangent is width over height, with 90 degrees as 255:
    // a square's 45 degrees give 127. The width values fit 64 ln(w + 0.25) + 88.7, with w in
    // spaces: 15 of 20 pixels gives ln 1 = 0, hence 88.
    const Case kCases[] = {
        {"square, three quarters of a space",         15, 15, 127, 88 },
        {"two spaces wide",                           40, 40, 127, 140},
        {"four spaces wide",                          80, 80, 127, 181},
        {"a sliver: 1.43 degrees, 64 ln(0.3) + 88.7", 1,  40, 4,   11 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> glyph(size_t(c.width) * size_t(c.height), 1);
        uint8_t features[engine::kSymbolFeatureCount];
        engine::ComputeSymbolFeatures(features, glyph.data(), c.width, c.height, space);
        EXPECT_EQ(c.aspect, features[90]);
        EXPECT_EQ(c.widthFeature, features[91]);
        EXPECT_EQ(0, features[93]);
    }
}

}  // namespace
