// A glyph is read into at most ten different candidate characters through the
// classifier's tree; a chosen word's glyphs give its style scores.
#include "engine/text/glyphclassifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/filters.h"
#include "engine/core/fixedmath.h"
#include "engine/core/paths.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/text/blobsegmenter.h"
#include "engine/text/languagemodel.h"
#include "engine/text/segmentcache.h"
#include "engine/text/textclassifier.h"
#include "enginetesting.h"
#include "textfixture.h"

namespace {

using textfixture::PairsOf;
using textfixture::PrototypeSpec;
using textfixture::TextFile;
using textfixture::TreeNodeSpec;

// A ring, 9 wide and 12 high.
const std::vector<std::string> kRing = {
    "  #####  ", " ####### ", "###   ###", "##     ##", "##     ##", "##     ##",
    "##     ##", "##     ##", "##     ##", "###   ###", " ####### ", "  #####  ",
};

// Pixels are stored row by row, one byte each, 1 for ink and 0 for paper, so pixel (x, y) is
// pixels[y * width + x].
struct Glyph {
    int32_t width, height;
    std::vector<uint8_t> pixels;
};

// Turns rows of text into a glyph: '#' becomes 1 and any other character 0. The width comes from
// the first row alone, so the art needs at least one row and all its rows must be equally long, or
// width x height no longer matches the pixel count.
Glyph FromArt(const std::vector<std::string>& art) {
    Glyph g{int32_t(art[0].size()), int32_t(art.size()), {}};
    for (const std::string& row : art)
        for (char c : row) g.pixels.push_back(c == '#' ? 1 : 0);
    return g;
}

// The three feature vectors the classifier compares, aspect code included.
struct Features {
    uint8_t fine[96] = {}, coarse[40] = {}, strokes[12] = {};
};

// The feature computation is followed by an overwrite of the last six fine values, 90 to 95, with
// the aspect code of the glyph's size. Prototypes built from the result therefore carry the same
// code as the glyph itself.
Features FeaturesOf(const uint8_t* pixels, int32_t width, int32_t height) {
    Features f;
    engine::ComputeGlyphFeatures(f.fine, f.coarse, f.strokes, pixels, width, height);
    for (int i = 90; i < 96; i++) f.fine[i] = uint8_t(engine::GlyphAspectCode(width, height));
    return f;
}

// Prototypes under one model under one group that accepts everything.
TextFile OneModel(const Features& f, std::vector<PrototypeSpec> prototypes) {
    // Builds the class list from the prototypes, one entry per character however many prototypes
    // share it. The single model spans prototypes 0 up to their count and takes the coarse
    // features of f as its own; the single group spans that one model and takes the strokes. Only
    // the prototypes can then tell two candidates apart.
    TextFile file;
    for (const PrototypeSpec& p : prototypes) {
        bool known = false;
        for (const textfixture::ClassSpec& c : file.classes) known |= c.character == p.character;
        if (!known) file.classes.push_back({p.character});
    }
    file.prototypes = std::move(prototypes);
    file.models = {
        TreeNodeSpec{0, int32_t(file.prototypes.size()), 100000, 0, PairsOf(f.coarse, 40, 4)}
    };
    file.groups = {
        TreeNodeSpec{0, 1, 100000, 0, PairsOf(f.strokes, 12, 4)}
    };
    return file;
}

// Makes a prototype from a glyph's own fine features, each with weight 4. A shift raises every
// value by that amount, capped at 255, so shift 0 fits the glyph exactly and larger shifts fit it
// worse. Tests use this to rank their prototypes.
PrototypeSpec Prototype(uint8_t character, const Features& f, uint32_t style = 0, int32_t base = 0,
                        int shift = 0) {
    PrototypeSpec p{character, base, style};
    uint8_t values[96];
    for (int i = 0; i < 96; i++) values[i] = uint8_t(std::min(255, f.fine[i] + shift));
    p.features = PairsOf(values, 96, 4);
    return p;
}

class GlyphClassifierTest : public enginetesting::EngineTest {
protected:
    // The tables are filled before the ring's features are computed, since that computation reads
    // them. The character class table is global and one test changes its bits, so a copy is kept
    // here for TearDown to put back.
    void SetUp() override {
        EngineTest::SetUp();
        engine::InitMathTables();
        engine::InitFeatureTables();
        engine::BuildGaussianVoteTable();
        engine::BuildEngineResourceFolder();
        std::memcpy(savedClasses_, engine::CharacterClassTable, sizeof savedClasses_);
        ring_ = FromArt(kRing);
        ringFeatures_ = FeaturesOf(ring_.pixels.data(), ring_.width, ring_.height);
    }
    void TearDown() override {
        std::memcpy(engine::CharacterClassTable, savedClasses_, sizeof savedClasses_);
        EngineTest::TearDown();
    }
    // Replaces the classifier's records: the file is written first, then the loaded data is
    // dropped so that the next load reads the new file. A null result from the load means success.
    // A test may call this more than once.
    void Load(const TextFile& file) {
        enginetesting::WriteWholeFile(folder_.data() / "Learned" / "Text", file.Bytes());
        engine::ReleaseTextClassifierData();
        ASSERT_EQ(nullptr, engine::LoadTextClassifierData());
    }
    // The result starts zeroed, so a field the classifier does not write reads as 0.
    engine::SegmentResult Classify(const Glyph& g) {
        engine::SegmentResult r{};
        engine::ClassifyGlyph(g.pixels.data(), g.width, g.height, &r);
        return r;
    }

    Glyph ring_;
    Features ringFeatures_;
    uint32_t savedClasses_[256] = {};
};

TEST_F(GlyphClassifierTest, TooLargeAnImageGetsNoCandidates) {
    // Each image is classified against a prototype made from itself: only its
    // size can refuse it.
    struct Case {
        const char* name;
        int32_t width, height, count;
    };
    // The limits are inclusive and checked one at a time: 100 x 12 and 9 x 80 are still read,
    // while one more column or one more row gives no candidate.
    const Case cases[] = {
        {"largest width",  100, 12, 1},
        {"101 wide",       101, 12, 0},
        {"largest height", 9,   80, 1},
        {"81 high",        9,   81, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Glyph g{c.width, c.height, std::vector<uint8_t>(size_t(c.width * c.height), 0)};
        // Diagonal stripes, three ink pixels in every five: row 0 begins 1 1 1 0 0 and row 1
        // begins 1 1 0 0 1. Every size tested thus has both ink and paper.
        for (int32_t y = 0; y < c.height; y++)
            for (int32_t x = 0; x < c.width; x++) g.pixels[size_t(y * c.width + x)] = (x + y) % 5 < 3;
        Features f = FeaturesOf(g.pixels.data(), g.width, g.height);
        Load(OneModel(f, {Prototype('a', f)}));
        engine::SegmentResult r = Classify(g);
        EXPECT_EQ(c.count, r.count);
        if (c.count == 0) {
            EXPECT_EQ(0, r.ink) << "no feature work either";
        }
    }
}

TEST_F(GlyphClassifierTest, PrototypesOfOneCharacterGiveOneCandidateWithAllTheirStyles) {
    // The two 'o' prototypes carry styles 0x4 and 0x1, and the worse one comes first in the file.
    // The candidate must join them to 0x5 yet keep the distance of the second, which fits exactly.
    // The 'c', shifted by 4, ranks behind both.
    Load(
        OneModel(ringFeatures_, {Prototype('o', ringFeatures_, 0x4, 0, 2), Prototype('o', ringFeatures_, 0x1),
                                 Prototype('c', ringFeatures_, 0x2, 0, 4)}));
    engine::SegmentResult r = Classify(ring_);
    ASSERT_EQ(2, r.count);
    EXPECT_EQ('o', r.character[0]);
    EXPECT_EQ(0x5u, r.styleFlags[0]);
    uint8_t values[96];
    std::memcpy(values, ringFeatures_.fine, 96);
    // Rebuilds the unshifted prototype in packed form, two features to a word: value, weight 4,
    // next value, weight 4, from the low byte up. All 96 values equal the glyph's, so the expected
    // distance is the smallest this weight allows.
    std::vector<uint32_t> exact(48);
    for (int k = 0; k < 48; k++)
        exact[size_t(k)] = uint32_t(values[2 * k]) | 4u << 8 | uint32_t(values[2 * k + 1]) << 16 | 4u << 24;
    EXPECT_EQ(int32_t(engine::PrototypeDistance(values, exact.data(), 96)), r.distance[0])
        << "the better prototype's distance";
    EXPECT_EQ('c', r.character[1]);
    EXPECT_LT(r.distance[0], r.distance[1]);
    EXPECT_EQ(0, r.metricCost[0]);
    EXPECT_EQ(engine::GlyphInkMeasure(ring_.pixels.data(), ring_.width, ring_.height), r.ink);
}

// A glyph met again is answered from the page's memo: the answer must be the
// first one in every field, and must follow the classifier when its enabled
// prototypes or its records change between the two readings.
TEST_F(GlyphClassifierTest, AGlyphReadAgainGetsTheSameAnswerUntilTheClassifierChanges) {
    Load(OneModel(ringFeatures_,
                  {Prototype('o', ringFeatures_, 0x4, -3, 2), Prototype('o', ringFeatures_, 0x1),
                   Prototype('c', ringFeatures_, 0x2, -7, 4)}));
    const engine::SegmentResult first = Classify(ring_);
    ASSERT_EQ(2, first.count);
    engine::SegmentResult again;
    // Filled with a pattern rather than zeros, so that a field the second reading leaves unwritten
    // differs from the first answer instead of matching by chance.
    std::memset(&again, 0x5A, sizeof again);
    engine::ClassifyGlyph(ring_.pixels.data(), ring_.width, ring_.height, &again);
    ASSERT_EQ(first.count, again.count);
    EXPECT_EQ(first.ink, again.ink);
    for (int32_t i = 0; i < first.count; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first.character[i], again.character[i]);
        EXPECT_EQ(first.distance[i], again.distance[i]);
        EXPECT_EQ(first.metricCost[i], again.metricCost[i]);
        EXPECT_EQ(first.acceptanceBase[i], again.acceptanceBase[i]);
        EXPECT_EQ(first.styleFlags[i], again.styleFlags[i]);
    }

    // Switching 'o' off takes two steps: its entry in the letter table changes, then the
    // prototypes are marked again from that table. Both steps are undone right after the reading
    // and before any assertion, so a failing assertion cannot leave 'o' disabled for later tests.
    const std::array<char, 256> letters = engine::LetterClassTable;
    engine::LetterClassTable['o'] = '-';
    engine::MarkEnabledPrototypes();
    const engine::SegmentResult withoutO = Classify(ring_);
    engine::LetterClassTable = letters;
    engine::MarkEnabledPrototypes();
    ASSERT_EQ(1, withoutO.count) << "an 'o' switched off is no longer read";
    EXPECT_EQ('c', withoutO.character[0]);

    // The same ring is read under new records. An answer kept from the earlier readings would
    // still name 'o' or 'c', neither of which exists in this file.
    Load(OneModel(ringFeatures_, {Prototype('e', ringFeatures_)}));
    const engine::SegmentResult reloaded = Classify(ring_);
    ASSERT_EQ(1, reloaded.count) << "other records, another answer";
    EXPECT_EQ('e', reloaded.character[0]);
}

TEST_F(GlyphClassifierTest, AtMostTenCharactersAreReported) {
    std::vector<PrototypeSpec> prototypes;
    // Eleven characters, 'a' to 'k', all with the same features and so the same distance. One more
    // than fits: 'k', the last in the tree, is the one left out.
    for (char c = 'a'; c <= 'k'; c++) prototypes.push_back(Prototype(uint8_t(c), ringFeatures_));
    Load(OneModel(ringFeatures_, prototypes));
    engine::SegmentResult r = Classify(ring_);
    ASSERT_EQ(10, r.count);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ('a' + i, r.character[i]) << "equal distances keep the tree's order";
}

TEST_F(GlyphClassifierTest, QuotesMustFitBetterThanOtherCharacters) {
    // Both prototypes fit equally and the quote comes first, so on a plain tie it would lead. The
    // 400 added to a quote's distance puts it behind the 'o'.
    Load(OneModel(ringFeatures_, {Prototype('\'', ringFeatures_), Prototype('o', ringFeatures_)}));
    engine::SegmentResult r = Classify(ring_);
    ASSERT_EQ(2, r.count);
    EXPECT_EQ('o', r.character[0]);
    EXPECT_EQ('\'', r.character[1]);
    EXPECT_EQ(r.distance[0] + 400, r.distance[1]);
}

TEST_F(GlyphClassifierTest, AFullStageListKeepsItsBestEntries) {
    // 2600 poor prototypes fill the prototype stage before the one that fits.
    std::vector<PrototypeSpec> prototypes(2600, Prototype('x', ringFeatures_, 0, 0, 2));
    // The exact fit is entry 2601, arriving when the list is already full. It must push out a
    // poorer entry; if late arrivals were simply dropped, only 'x' would be reported.
    prototypes.push_back(Prototype('o', ringFeatures_));
    Load(OneModel(ringFeatures_, prototypes));
    engine::SegmentResult r = Classify(ring_);
    ASSERT_GE(r.count, 1);
    EXPECT_EQ('o', r.character[0]);
}

TEST_F(GlyphClassifierTest, InkMeasureIsScaledRootOfTheInkOverTheHeight) {
    struct Case {
        const char* name;
        int32_t width, height, ink, expected;
    };
    // The expected values follow 128 x sqrt(ink) / height: 128 x 10 / 10 = 128, 128 x 1.414 / 1 =
    // 181, and 128 x 89.44 / 80 = 143 after dropping the fraction. Width plays no part, and a
    // blank image gives 0.
    const Case cases[] = {
        {"blank",           10,  8,  0,    0  },
        {"100 pixels",      10,  10, 100,  128},
        {"2 pixels, 1 row", 2,   1,  2,    181},
        {"a full 100 x 80", 100, 80, 8000, 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(size_t(c.width * c.height), 0);
        for (int32_t i = 0; i < c.ink; i++) image[size_t(i)] = 1;
        EXPECT_EQ(c.expected, engine::GlyphInkMeasure(image.data(), c.width, c.height));
    }
}

TEST_F(GlyphClassifierTest, WordStyleScoresCountOnlyStyleIndicatorCharacters) {
    // Two solid blocks on a line: two blobs, each its own stretch.
    textfixture::DrawnLine line(30, 16);
    line.FillBox(2, 2, 10, 14);
    line.FillBox(16, 2, 24, 14);
    line.List();
    engine::SegmentTextLine(line.width(), line.height());
    ASSERT_EQ(2, engine::TextBlobCount());
    // Neighbouring cuts bound one glyph: glyph 0 takes blob 0 and glyph 1 takes blob 1. Both
    // blocks are 8 wide and 12 high, so one prototype serves the two.
    const int16_t cuts[3] = {0, 1, 2};
    engine::CutList path{2, cuts};
    const engine::SegmentImage& image = engine::BuildSegmentImage(path, 0);
    ASSERT_EQ(8, image.right - image.left);
    Features f = FeaturesOf(image.pixels, 8, 12);
    int32_t ink = engine::GlyphInkMeasure(image.pixels, 8, 12);
    TextFile file = OneModel(f, {Prototype('o', f, 0x5, -20)});
    file.classes[0].inkMeanA = ink + 300;  // three spreads off: (3 x 1024)^2 / 1024 = 9216
    file.classes[0].inkMeanB = ink;
    Load(file);
    engine::ResetSegmentCostScale();
    ASSERT_EQ(1, engine::CacheSegmentResult(path, 0));
    ASSERT_EQ(1, engine::CacheSegmentResult(path, 1));
    const engine::SegmentResult* first = engine::SegmentHashLookup(0, 1);
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(1, first->count);
    ASSERT_EQ(ink, first->ink);
    const uint8_t word[2] = {'o', 'o'};

    // With the indicator bit cleared, both glyphs are skipped. The scores array is not initialised
    // here, so all twelve zeros must be written by the call itself.
    engine::CharacterClassTable['o'] &= ~uint32_t{engine::kStyleIndicatorClass};
    int16_t scores[12];
    engine::WordStyleScores(cuts, word, 2, scores);
    for (int s = 0; s < 12; s++) EXPECT_EQ(0, scores[s]) << "style " << s;

    engine::CharacterClassTable['o'] |= engine::kStyleIndicatorClass;
    engine::WordStyleScores(cuts, word, 2, scores);
    // The prototype's base of -20 is taken off the distance, hence the + 20, before the scaling by
    // 9 / 32.
    int32_t styled = (first->distance[0] + 20) * 9 / 32;
    int32_t inkA = 9216 / 96;
    for (int s = 0; s < 12; s++) {
        SCOPED_TRACE(s);
        // Flags 0x5 set bits 0 and 2, so those styles use the glyph's own distance and the others
        // a fixed 16000 / 32 = 500. Odd styles add the ink term of mean A, 9216 / 96 = 96; even
        // ones compare with mean B, which the ink meets exactly. Style 1 thus gets 2 x (500 + 96)
        // = 1192 for the two glyphs.
        int32_t perGlyph = (s == 0 || s == 2 ? styled : 16000 / 32) + (s % 2 ? inkA : 0);
        EXPECT_EQ(2 * perGlyph, scores[s]);
    }
    // The second glyph has only 'o' as a candidate, so naming it 'q' drops its share and leaves
    // one glyph's score instead of two.
    const uint8_t other[2] = {'o', 'q'};
    engine::WordStyleScores(cuts, other, 2, scores);
    EXPECT_EQ(styled, scores[0]) << "a character that is not a candidate counts nothing";
}

}  // namespace
