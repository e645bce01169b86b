// The engine's shipped data folder (resources/Orvak) loads through the engine's
// own loaders in every language, and its trained prototypes are usable: every
// record names a class the engine knows, with a sane size window, and the
// notehead prototypes accept a notehead drawn here and refuse a bare stave.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/pipeline/engine.h"
#include "engine/core/language.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/prototypes.h"
#include "engine/text/textclassifier.h"
#include "engine/text/wordcost.h"
#include "enginetesting.h"

namespace {

const char* const kLanguages[] = {"Danish", "Dutch",   "English", "French",
                                  "German", "Italian", "Latin",   "Spanish"};

class ShippedDataTest : public enginetesting::EngineTest {
protected:
    void TearDown() override {
        engine::SetEngineLanguage("English", "");
        EngineTest::TearDown();
    }
};

TEST_F(ShippedDataTest, EveryLanguageStartsTheEngine) {
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        engine::SetEngineLanguage(language, "");
        enginetesting::gHookLog.reportedCodes.clear();
        EXPECT_EQ(0, engine::EngineInit());
        EXPECT_TRUE(enginetesting::gHookLog.reportedCodes.empty());
        engine::EngineRelease();
    }
}

// The shipped letter n-grams tell a word of each language from its rn-for-m
// misreading, and the seeded user dictionary knows the tempo words.
TEST_F(ShippedDataTest, EveryLanguageScoresItsWordsAboveLookAlikes) {
    struct Case {
        const char* language;
        const char* word;
        const char* misread;
    } cases[] = {
        {"Danish",  "musik",   "rnusik"  },
        {"Dutch",   "muziek",  "rnuziek" },
        {"English", "moment",  "rnoment" },
        {"French",  "mesure",  "rnesure" },
        {"German",  "Stimme",  "Stirnme" },
        {"Italian", "mano",    "rnano"   },
        {"Latin",   "dominus", "dorninus"},
        {"Spanish", "mismo",   "rnismo"  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        engine::SetEngineLanguage(c.language, "");
        ASSERT_EQ(0, engine::EngineInit());
        EXPECT_LT(engine::WordCost(c.word, engine::kLetterNgramWord),
                  engine::WordCost(c.misread, engine::kLetterNgramWord));
        EXPECT_LT(engine::WordCost("Allegro", engine::kDictionaryWord),
                  engine::WordCost("Allegra", engine::kDictionaryWord));
        engine::EngineRelease();
    }
}

// The symbol type codes a prototype may stand for: what the classifier and the
// brace test can name.
bool KnownSymbolClass(int32_t c) {
    return (c >= 40 && c <= 46) || (c >= 61 && c <= 64) || (c >= 71 && c <= 74) || (c >= 80 && c <= 82) ||
           (c >= 90 && c <= 96) || (c >= 100 && c <= 110) || (c >= 120 && c <= 122) ||
           (c >= 130 && c <= 135) || c == 140 || c == 150 || (c >= 160 && c <= 162) ||
           (c >= 170 && c <= 174) || (c >= 300 && c <= 316) || (c >= 352 && c <= 356) ||
           (c >= 402 && c <= 416) || c == 490 || c == 491 || c == engine::kBracePrototypeClass;
}

TEST_F(ShippedDataTest, ThePrototypeTablesHoldTrainedRecords) {
    ASSERT_EQ(0, engine::EngineInit());
    std::set<int32_t> classes;
    for (int32_t i = 0; i < engine::SymbolPrototypeCount(); i++) {
        const engine::SymbolPrototype& p = engine::SymbolPrototypeAt(i);
        SCOPED_TRACE(p.typeCode);
        EXPECT_TRUE(KnownSymbolClass(p.typeCode));
        EXPECT_LE(0, p.minWidthPct);
        EXPECT_LT(p.minWidthPct, p.maxWidthPct);
        EXPECT_LE(0, p.minHeightPct);
        EXPECT_LT(p.minHeightPct, p.maxHeightPct);
        EXPECT_EQ(0u, (p.shape[1] >> 16) & 0xFFu) << "feature 93 is always 0";
        classes.insert(p.typeCode);
    }
    // Rests, flags, clefs, accidentals, marks, dynamics, time digits, braces.
    for (int32_t c : {40, 43, 61, 74, 80, 81, 82, 90, 91, 92, 101, 107, 300, 306, 402, 416, 490, 800})
        EXPECT_TRUE(classes.count(c)) << "no prototype of class " << c;

    std::set<int32_t> types;
    for (int32_t i = 0; i < engine::NoteheadPrototypeCount(); i++) {
        const engine::NoteheadPrototype& p = engine::NoteheadPrototypeAt(i);
        EXPECT_TRUE(p.words[0] == 0 || p.words[0] == 1 || p.words[0] == 2 || p.words[0] == 4) << p.words[0];
        if (p.words[2] != 2) types.insert(p.words[0]);  // family 2 is compared only on request
    }
    EXPECT_EQ((std::set<int32_t>{0, 1, 2, 4}), types) << "the notehead stage needs every type";
}

// A page drawn in code: stave lines a space apart through a box of 3 x 3
// spaces, and optionally a solid notehead (a tilted ellipse 1.3 x 1 spaces)
// centred between two lines.
struct NoteheadScene {
    int32_t space, width, height, row, x0, x1;
    std::vector<uint8_t> pixels;
};

NoteheadScene DrawScene(int32_t space, bool notehead) {
    NoteheadScene s{space, 3 * space, 3 * space, 3 * space / 2, 0, 0, {}};
    s.pixels.assign(size_t(s.width) * size_t(s.height), 0);
    const int32_t thickness = std::max(1, space / 8);
    for (int32_t line = -1; line <= 2; line++) {
        int32_t top = s.row + line * space - space / 2 - thickness / 2;
        for (int32_t y = std::max(0, top); y < std::min(s.height, top + thickness); y++)
            for (int32_t x = 0; x < s.width; x++) s.pixels[size_t(y) * size_t(s.width) + size_t(x)] = 1;
    }
    const double a = 0.66 * space, b = 0.47 * space, tilt = -0.35;  // half axes in pixels, radians
    const double cx = s.width / 2.0, cy = s.row + 0.5;
    s.x0 = s.width, s.x1 = -1;
    for (int32_t y = 0; y < s.height && notehead; y++)
        for (int32_t x = 0; x < s.width; x++) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            double u = dx * std::cos(tilt) + dy * std::sin(tilt),
                   v = -dx * std::sin(tilt) + dy * std::cos(tilt);
            if ((u * u) / (a * a) + (v * v) / (b * b) > 1) continue;
            s.pixels[size_t(y) * size_t(s.width) + size_t(x)] = 1;
            s.x0 = std::min(s.x0, x), s.x1 = std::max(s.x1, x);
        }
    if (!notehead) s.x0 = int32_t(cx - 0.65 * space), s.x1 = int32_t(cx + 0.65 * space);
    return s;
}

// The smallest distance of the scene's notehead box, cut as the notehead stage
// cuts a candidate of type 0, to the filled-notehead prototypes.
uint32_t FilledNoteheadCost(const NoteheadScene& s) {
    const int32_t g = int32_t(std::lround(s.space * 1024 * 0.62));
    const int32_t top = (s.row * 1024 - g + 512) >> 10;
    const int32_t h = ((s.row * 1024 + g + 512) >> 10) - top;
    const int32_t left = int32_t(std::lround(s.x0 - (s.x1 - s.x0) * 0.105));
    const int32_t right = int32_t(std::lround(s.x1 + (s.x1 - s.x0) * 0.105));
    const int32_t w = right - left + 1;
    std::vector<uint8_t> box(size_t(w) * size_t(h), 0);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            if (top + y >= 0 && top + y < s.height && left + x >= 0 && left + x < s.width)
                box[size_t(y) * size_t(w) + size_t(x)] =
                    s.pixels[size_t(top + y) * size_t(s.width) + size_t(left + x)];
    uint8_t features[engine::kGlyphFeatureCount];
    engine::ComputeGlyphFeatures(features, nullptr, nullptr, box.data(), w, h);
    uint32_t best = UINT32_MAX;
    for (int32_t i = 0; i < engine::NoteheadPrototypeCount(); i++) {
        const engine::NoteheadPrototype& p = engine::NoteheadPrototypeAt(i);
        if (p.words[0] != 0 || p.words[2] == 2) continue;
        const uint32_t* words = reinterpret_cast<const uint32_t*>(&p.words[6]);
        best = std::min(best, engine::PrototypeDistance(features, words, engine::kGlyphFeatureCount));
    }
    return best;
}

TEST_F(ShippedDataTest, FilledNoteheadPrototypesTellANoteheadFromABareStave) {
    ASSERT_EQ(0, engine::EngineInit());
    const uint32_t kFilledLimit = 3440;  // the notehead stage's limit for type 0 at these spaces
    for (int32_t space : {12, 20, 28}) {
        SCOPED_TRACE(space);
        EXPECT_LT(FilledNoteheadCost(DrawScene(space, true)), kFilledLimit);
        EXPECT_GT(FilledNoteheadCost(DrawScene(space, false)), kFilledLimit);
    }
}

// The text classifier knows every letter, digit and the chord symbols'
// accidentals, and a language's extra letters switch their prototypes on.
TEST_F(ShippedDataTest, TheTextClassifierReadsEveryLanguagesLetters) {
    // Letters are never removed: earlier tests may have added these.
    const std::array<char, 256> letters = engine::LetterClassTable;
    for (uint8_t c : {0xE9, 0xE8, 0xE7}) engine::LetterClassTable[c] = engine::kLetterRejected;
    ASSERT_EQ(0, engine::EngineInit());
    auto activePrototypes = [](uint8_t c) {
        int n = 0;
        for (int32_t p = 0; p < engine::GlyphPrototypeCount(); p++)
            n += engine::GlyphPrototypeAt(p).character == c && engine::GlyphPrototypeAt(p).active;
        return n;
    };
    for (const char* c =
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?'()-\x87\x88\x9e\x9f";
         *c; c++) {
        SCOPED_TRACE(int(uint8_t(*c)));
        EXPECT_GE(engine::GlyphClassOfCharacter(uint8_t(*c)), 0);
        EXPECT_GT(activePrototypes(uint8_t(*c)), 0);
    }
    EXPECT_EQ(0, activePrototypes(0xE9)) << "not a letter of the engine until a language adds it";
    engine::EngineRelease();
    engine::SetEngineLanguage("French", "\xE9\xE8\xE7");
    ASSERT_EQ(0, engine::EngineInit());
    for (uint8_t c : {0xE9, 0xE8, 0xE7}) EXPECT_GT(activePrototypes(c), 0) << int(c);
    engine::EngineRelease();
    engine::LetterClassTable = letters;
}

}  // namespace
