// The text classifier's file loads only when it is whole and sound, switches
// on the prototypes of the language's characters, and scores glyph metrics
// with a capped distance.
#include "engine/text/textclassifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/language.h"
#include "engine/core/paths.h"
#include "engine/symbols/glyphfeatures.h"
#include "enginetesting.h"
#include "textfixture.h"

namespace {

using textfixture::ClassSpec;
using textfixture::PrototypeSpec;
using textfixture::TextFile;
using textfixture::TreeNodeSpec;

// Two groups: 'a' and 'b' under the first, '%' (not a letter of any language
// until marked) alone under the second.
TextFile SmallFile() {
    TextFile f;
    f.classes = {ClassSpec{'a'}, ClassSpec{'b'}, ClassSpec{'%'}};
    f.prototypes = {
        PrototypeSpec{'a', -5, 1},
        PrototypeSpec{'b', 0,  2},
        PrototypeSpec{'a', -9, 4},
        PrototypeSpec{'%', 0,  8}
    };
    // Ranges are half-open. Model 0 holds prototypes 0 and 1, model 1 holds prototype 2 and model
    // 2 holds prototype 3; the groups below divide the models in the same way.
    f.models = {
        TreeNodeSpec{0, 2},
        TreeNodeSpec{2, 3},
        TreeNodeSpec{3, 4}
    };
    f.groups = {
        TreeNodeSpec{0, 2},
        TreeNodeSpec{2, 3}
    };
    return f;
}

// 0 for success, else the token's number.
int32_t Code(engine::EngineErrorToken token) { return token ? engine::ErrorTokenToCode(token) : 0; }

// Gives each test a resource folder to write the classifier file into. LetterClassTable is global
// and decides which prototypes a load switches on, so it is saved before the test body and put
// back afterwards, or one test's language would leak into the next.
class TextClassifierTest : public enginetesting::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        savedLetters_ = engine::LetterClassTable;
        engine::BuildEngineResourceFolder();
    }
    void TearDown() override {
        engine::LetterClassTable = savedLetters_;
        EngineTest::TearDown();
    }
    void Write(const std::string& bytes) {
        enginetesting::WriteWholeFile(folder_.data() / "Learned" / "Text", bytes);
    }
    // Releases before loading, because a load on top of loaded data answers 1312 instead of
    // reading the new file. The result is 0 or the number of the error token.
    int32_t Load(const std::string& bytes) {
        Write(bytes);
        engine::ReleaseTextClassifierData();
        return Code(engine::LoadTextClassifierData());
    }

    std::array<char, 256> savedLetters_{};
};

TEST_F(TextClassifierTest, LoadAnswersWithItsThreeTokens) {
    EXPECT_EQ(0, Load(SmallFile().Bytes()));
    EXPECT_TRUE(engine::TextClassifierLoaded());
    // The refused second load must come while the first is still in place, so it calls the loader
    // directly; Load would release first.
    EXPECT_EQ(1312, Code(engine::LoadTextClassifierData())) << "a second load";
    engine::ReleaseTextClassifierData();
    // Releasing twice in a row must be harmless, since Load also releases when nothing is loaded.
    engine::ReleaseTextClassifierData();
    EXPECT_FALSE(engine::TextClassifierLoaded());

    // With the file gone, both the full load and the header reader must answer 1305, which keeps a
    // missing file apart from a broken one (1311).
    std::filesystem::remove(folder_.data() / "Learned" / "Text");
    EXPECT_EQ(1305, Code(engine::LoadTextClassifierData()));
    engine::TextClassifierHeader header{};
    EXPECT_EQ(1305, Code(engine::ReadTextClassifierHeader(&header)));
    EXPECT_FALSE(engine::TextClassifierLoaded());
    EXPECT_EQ(0, HeapBlocksHeld());
}

TEST_F(TextClassifierTest, EveryTruncationAndEveryExtraByteIsRefused) {
    const std::string whole = SmallFile().Bytes();
    // Comes to 1824 bytes: a fixed 104, then 3, 4, 3 and 2 records of their own sizes. The check
    // pins the layout, so that the loop below really cuts through each part of it.
    ASSERT_EQ(size_t(104 + 3 * 112 + 4 * 244 + 3 * 104 + 2 * 48), whole.size());
    for (size_t length = 0; length < whole.size(); length++) {
        SCOPED_TRACE(length);
        // Length 0, the empty file, is the first case. ASSERT ends the test at the first wrong
        // length rather than reporting up to 1824 of them.
        ASSERT_EQ(1311, Load(whole.substr(0, length)));
        ASSERT_FALSE(engine::TextClassifierLoaded()) << "nothing is kept of a broken file";
    }
    EXPECT_EQ(1311, Load(whole + '\0'));
    // The whole file must still load after all those refusals, which shows that they left nothing
    // behind to block it.
    EXPECT_EQ(0, Load(whole));
    engine::ReleaseTextClassifierData();
    EXPECT_EQ(0, HeapBlocksHeld());
}

// A case breaks the file in one of two ways: breakIt edits the description before it is turned
// into bytes, or, with rawCounts set, counts overwrites the finished header. In the second kind
// breakIt is null.
struct BrokenFileCase {
    const char* name;
    void (*breakIt)(TextFile&);
    bool rawCounts;  // the header's counts are patched after writing
    int32_t counts[6];
};

// The small file's prototypes have 96 features of weight code 0, 9 each at no
// difference: no glyph comes nearer than 864, so a larger acceptance base
// would make a candidate's cost negative.
const BrokenFileCase kBrokenFiles[] = {
    {"base past the floor (864)",     [](TextFile& f) { f.prototypes[1].acceptanceBase = 865; }, false, {}                                  },
    {"zero metric spread",            [](TextFile& f) { f.classes[1].blocks[3].spread = 0; },    false, {}                                  },
    {"negative ink spread",           [](TextFile& f) { f.classes[0].inkSpreadB = -4; },         false, {}                                  },
    {"model range past prototypes",   [](TextFile& f) { f.models[2].end = 5; },                  false, {}                                  },
    {"model range backwards",
     [](TextFile& f) {
         // Both ends lie within the four prototypes, so only their order is wrong.
         f.models[1] = TreeNodeSpec{3, 2};
     },                                                                                          false,
     {}                                                                                                                                     },
    {"model ranges overlapping",      [](TextFile& f) { f.models[1].first = 1; },                false, {}                                  },
    {"group range past models",       [](TextFile& f) { f.groups[1].end = 4; },                  false, {}                                  },
    {"group range negative",          [](TextFile& f) { f.groups[0].first = -1; },               false, {}                                  },
    {"prototype without its class",   [](TextFile& f) { f.prototypes[3].character = 'z'; },      false, {}                                  },
    {"negative class count",          nullptr,                                                   true,  {0, -1, 0, 4, 3, 2}                 },
    {"counts overflowing 32 bits",    nullptr,                                                   true,  {0, 0x7FFFFFFF, 0, 0x7FFFFFFF, 3, 2}},
    {"counts of a short file (255s)", nullptr,                                                   true,  {-1, -1, -1, -1, -1, -1}            },
};

TEST_F(TextClassifierTest, UnsoundFilesFailTheLoadInsteadOfReachingTheReader) {
    for (const BrokenFileCase& c : kBrokenFiles) {
        SCOPED_TRACE(c.name);
        TextFile f = SmallFile();
        // SmallFile is built afresh for each case, so each file has just its own fault.
        if (c.breakIt) c.breakIt(f);
        std::string bytes = f.Bytes();
        if (c.rawCounts) {
            std::string counts;
            for (int32_t v : c.counts) textfixture::PutI32(counts, v);
            // Six counts of 4 bytes replace the first 24 bytes, so the file keeps its length and
            // only disagrees with its counts. Where two counts are 0x7FFFFFFF, the table sizes
            // don't fit in 32 bits, and a wrapped sum must not pass for a real length.
            bytes.replace(0, 24, counts);
        }
        EXPECT_EQ(1311, Load(bytes));
        EXPECT_FALSE(engine::TextClassifierLoaded());
    }
    // Checked once after all the cases: a failed load must give back what it had taken by the time
    // it found the fault.
    EXPECT_EQ(0, HeapBlocksHeld());
}

// Finds the highest acceptance base that a prototype may have. The floor distance must equal the
// distance of a glyph with exactly the prototype's values, and other glyphs must not come below
// it. A base equal to the floor then loads, and one more is refused.
TEST_F(TextClassifierTest, AnAcceptanceBaseUpToTheDistanceOfAPerfectFitLoads) {
    engine::InitFeatureTables();
    struct Case {
        const char* name;
        uint8_t weightA, weightB;  // of the even and the odd features
    };
    const Case cases[] = {
        {"tight features", 0,  0  },
        {"wide features",  60, 60 },
        {"mixed spreads",  4,  200},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PrototypeSpec p{'a'};
        uint8_t values[96];
        for (int i = 0; i < 96; i++) {
            // Wraps past 255: feature 85 is 255, feature 86 is 2 and feature 95 is 29, so the
            // values cover both ends of the byte range.
            values[i] = uint8_t(3 * i);
            p.features[size_t(i)] = {values[i], i % 2 ? k.weightB : k.weightA};
        }
        TextFile f;
        f.classes = {ClassSpec{'a'}};
        f.prototypes = {p};
        f.models = {
            TreeNodeSpec{0, 1}
        };
        f.groups = {
            TreeNodeSpec{0, 1}
        };
        ASSERT_EQ(0, Load(f.Bytes()));
        const engine::GlyphPrototypeRecord& loaded = engine::GlyphPrototypeAt(0);
        // Kept by value, because the loads below release the data that loaded refers to. The
        // distance checks must therefore come before them.
        const int64_t floor = engine::PrototypeFloorDistance(loaded);
        EXPECT_EQ(int64_t(engine::PrototypeDistance(values, loaded.features, 96)), floor)
            << "a glyph at exactly the prototype's values";
        for (int offset : {1, 7, 40}) {
            uint8_t other[96];
            // Every third feature stays at its perfect value and the others move by offset, again
            // wrapping: at offset 1, feature 85 goes from 255 to 0, a large difference rather than
            // a small one.
            for (int i = 0; i < 96; i++) other[i] = uint8_t(values[i] + (i % 3 ? offset : 0));
            EXPECT_LE(floor, int64_t(engine::PrototypeDistance(other, loaded.features, 96)))
                << "no glyph comes nearer, offset " << offset;
        }

        f.prototypes[0].acceptanceBase = int32_t(floor);
        EXPECT_EQ(0, Load(f.Bytes()));
        // One above the floor would give a perfect fit a negative cost, so the loader must refuse
        // it.
        f.prototypes[0].acceptanceBase = int32_t(floor) + 1;
        EXPECT_EQ(1311, Load(f.Bytes()));
    }
    engine::ReleaseTextClassifierData();
    EXPECT_EQ(0, HeapBlocksHeld());
}

// The records outlive a release for the next load of the same bytes; a file
// changed in between, even to one of the same length, is read as it now is.
TEST_F(TextClassifierTest, EachLoadTakesTheFileAsItIsNow) {
    // The three files differ only in the base of prototype 1, which is why the steps look at that
    // prototype alone.
    TextFile other = SmallFile();
    other.prototypes[1].acceptanceBase = -7;
    TextFile broken = SmallFile();
    broken.prototypes[1].acceptanceBase = 865;  // above the prototype's floor
    struct Step {
        const char* name;
        std::string bytes;
        // The expected base is compared only when code is 0; in the broken step it is a filler.
        int32_t code, base;
    };
    const Step kSteps[] = {
        {"first load",                     SmallFile().Bytes(), 0,    0 },
        {"the same bytes again",           SmallFile().Bytes(), 0,    0 },
        {"other bytes of the same length", other.Bytes(),       0,    -7},
        {"the first file back",            SmallFile().Bytes(), 0,    0 },
        {"a broken file of that length",   broken.Bytes(),      1311, 0 },
        {"the first file after it",        SmallFile().Bytes(), 0,    0 },
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        // Equal lengths are the point of the test: a loader that recognised an unchanged file by
        // its size alone would return stale records.
        ASSERT_EQ(step.bytes.size(), kSteps[0].bytes.size());
        ASSERT_EQ(step.code, Load(step.bytes));
        // After the broken step nothing may count as loaded, even though an earlier step had
        // loaded a sound file of the same length.
        ASSERT_EQ(step.code == 0, engine::TextClassifierLoaded());
        if (step.code == 0) {
            EXPECT_EQ(step.base, engine::GlyphPrototypeAt(1).acceptanceBase);
        }
    }
    engine::ReleaseTextClassifierData();
    EXPECT_EQ(0, HeapBlocksHeld());
}

TEST_F(TextClassifierTest, OnlyPrototypesOfAcceptedCharactersAreSwitchedOn) {
    // The first half of the test depends on '%' being rejected at the start; otherwise prototype 3
    // would rightly be on.
    ASSERT_EQ(engine::kLetterRejected, engine::LetterClassTable['%']);
    ASSERT_EQ(0, Load(SmallFile().Bytes()));
    for (int32_t p : {0, 1, 2}) EXPECT_EQ(1, engine::GlyphPrototypeAt(p).active) << p;
    EXPECT_EQ(0, engine::GlyphPrototypeAt(3).active) << "the file's active byte is not trusted";
    // Activity passes upwards: a model is on if one of its prototypes is, and a group if one of
    // its models is. Only '%' is rejected here, which switches off prototype 3, then model 2, then
    // group 1.
    EXPECT_EQ(1, engine::GlyphModelAt(0).active);
    EXPECT_EQ(1, engine::GlyphModelAt(1).active);
    EXPECT_EQ(0, engine::GlyphModelAt(2).active) << "a model with no active prototype";
    EXPECT_EQ(1, engine::GlyphGroupAt(0).active);
    EXPECT_EQ(0, engine::GlyphGroupAt(1).active) << "a group with no active model";

    // The file is loaded again after the change, because prototypes are switched on during a load.
    // TearDown puts the letter table back.
    engine::SetEngineLanguage("English", "%");
    ASSERT_EQ(0, Load(SmallFile().Bytes()));
    EXPECT_EQ(1, engine::GlyphPrototypeAt(3).active) << "an extra letter switches its prototypes on";
    EXPECT_EQ(1, engine::GlyphModelAt(2).active);
    EXPECT_EQ(1, engine::GlyphGroupAt(1).active);
}

TEST_F(TextClassifierTest, ClassIndexTakesTheLastClassOfACharacter) {
    TextFile f;
    f.classes = {ClassSpec{'a'}, ClassSpec{'q'}, ClassSpec{'a'}};
    ASSERT_EQ(0, Load(f.Bytes()));
    // 'a' is both class 0 and class 2, and the later one wins.
    EXPECT_EQ(2, engine::GlyphClassIndex['a']);
    EXPECT_EQ(1, engine::GlyphClassIndex['q']);
    // With three classes, numbers 3 to 255 all stand for code 0, and the last of them wins by the
    // same rule. GlyphClassOfCharacter turns this into -1, so code 0 never looks like a real
    // class.
    EXPECT_EQ(255, engine::GlyphClassIndex[0]) << "numbers past the classes count as code 0";
    EXPECT_EQ('q', engine::GetGlyphClassCharacter(1));
    EXPECT_EQ(0, engine::GetGlyphClassCharacter(3));
    EXPECT_EQ(-1, engine::GlyphClassOfCharacter(0));
    // Numbers past the end answer 0, but a negative number is a fatal error.
    EXPECT_THROW(engine::GetGlyphClassCharacter(-1), engine::EngineFatalError);

    // A file with no records at all is sound. All 256 numbers then count as code 0, so its entry
    // is still 255.
    ASSERT_EQ(0, Load(TextFile{}.Bytes()));
    EXPECT_EQ(0, engine::GlyphClassCount());
    EXPECT_EQ(255, engine::GlyphClassIndex[0]);
    EXPECT_EQ(-1, engine::GlyphClassOfCharacter('a')) << "no class holds a character of an empty file";
}

TEST_F(TextClassifierTest, MetricDistanceSquaresSpreadsAndCapsThemAtSix) {
    TextFile f;
    ClassSpec c{'a'};
    for (int j = 0; j < 5; j++) c.blocks[size_t(j)] = {0, 100, 500, 1024};
    // Block 2 alone is narrower, so an offset of 1536 is three spreads there and must score the
    // same 360 as 3072 does in block 1.
    c.blocks[2].spread = 512;
    f.classes = {c};
    ASSERT_EQ(0, Load(f.Bytes()));
    struct Case {
        const char* name;
        int32_t block, value, weight, expected;
    };
    const Case cases[] = {
        {"on the mean",                  0, 500,   1000, 0   },
        {"three spreads, weight 1024",   1, 3572,  1024, 360 },
        {"three spreads below the mean", 1, -2572, 1024, 360 },
        {"half the weight",              1, 3572,  512,  180 },
        {"a narrower spread",            2, 2036,  1024, 360 },
        {"z of 6000",                    3, 6500,  1024, 1373},
        {"ten spreads count as six",     4, 10740, 1024, 1373},
        {"twenty spreads count as six",  4, 20980, 1024, 1373},
        {"weight 0 counts nothing",      0, 20980, 0,    0   },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        engine::GlyphMetrics m{};
        // The other four blocks sit on their mean with weight 0, so the result comes from the
        // block under test alone.
        for (int j = 0; j < 5; j++) m.value[j] = 500;
        m.value[k.block] = k.value;
        m.weight[k.block] = k.weight;
        EXPECT_EQ(k.expected, engine::GlyphMetricDistance(0, m));
    }
    engine::GlyphMetrics m{};
    // The file has a single class, so 1 is the first number out of range.
    EXPECT_THROW(engine::GlyphMetricDistance(1, m), engine::EngineFatalError);
}

}  // namespace
