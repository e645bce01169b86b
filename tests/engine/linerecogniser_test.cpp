// Text lines rendered in a font the classifier never learned from are read
// into exactly their words; the word reader's and re-reader's rules on cells whose
// candidates the test sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"
#include "engine/pipeline/engine.h"
#include "engine/text/blobsegmenter.h"
#include "engine/text/glyphclassifier.h"
#include "engine/text/linemetrics.h"
#include "engine/text/linerecogniser.h"
#include "engine/text/segmentcache.h"
#include "engine/text/wordreread.h"
#include "enginetesting.h"
#include "textfixture.h"
#include "textlinefixture.h"

namespace {

using textlinefixture::LineImage;

// Tests reading at two levels. Whole fixture images go through the full line recogniser and must
// give exactly their words. The finer rules are tested on plain bars: CacheBars segments them and
// fills the segment cache, SetCandidates overwrites the cached results, and ReadWord then reads a
// word from that cache along the cut. The shapes of the bars therefore do not matter, only the
// characters and distances a test sets. The cache belongs to the engine, so tests that loop over
// cases release it after each one.
class LineRecogniserTest : public enginetesting::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an engine
        // that did not start.
        ASSERT_EQ(0, engine::EngineInit());
    }

    static std::vector<std::string> Read(const LineImage& image, int32_t mode,
                                         engine::LineRecognitionResult* out) {
        textfixture::DrawnLine line(image.width, image.height);
        for (int32_t y = 0; y < image.height; y++)
            for (int32_t x = 0; x < image.width; x++)
                if (image.at(x, y)) line.Set(x, y);
        // The recogniser is given only the size and mode, not the pixels, so the ink must be
        // listed before the call.
        line.List();
        engine::RecogniseTextLineImage(image.width, image.height, mode, out);
        std::vector<std::string> words;
        for (int32_t w = 0; w < out->wordCount; w++) words.push_back(out->words[w].text);
        return words;
    }

    // A line of `count` bars 20 high, each its own blob, cached as one cell
    // each; the cut is {0, 1, ..., count}.
    void CacheBars(int32_t count) {
        line_ = std::make_unique<textfixture::DrawnLine>(20 * count, 30);
        // Bar i covers columns 20i + 4 up to 20i + 14, which leaves 10 white columns between
        // neighbours, so they cannot join into one blob.
        for (int32_t i = 0; i < count; i++) line_->FillBox(20 * i + 4, 5, 20 * i + 14, 25);
        line_->List();
        engine::SegmentTextLine(line_->width(), line_->height());
        ASSERT_EQ(count, engine::TextBlobCount());
        // A test may call this several times, and each call uses the same cell keys, (0, 1), (1,
        // 2) and so on; the cache is emptied first so that no earlier cell answers for a new one.
        engine::ClearSegmentCacheCount();
        engine::ResetSegmentCostScale();
        cut_.assign(size_t(count) + 1, 0);
        for (int32_t i = 0; i <= count; i++) cut_[size_t(i)] = int16_t(i);
        for (int32_t i = 0; i < count; i++) engine::CacheSegmentResult({count, cut_.data()}, i);
    }
    // Makes cell i offer exactly these characters at these distances.
    static void SetCandidates(int32_t i, const std::vector<std::pair<char, int32_t>>& candidates) {
        // Cell i lies between cuts i and i + 1 and must already have been cached by CacheBars. The
        // entry is changed in place, and an empty list is allowed: it leaves a cell that offers
        // nothing.
        engine::SegmentResult* r = engine::SegmentHashLookup(i, i + 1);
        ASSERT_NE(nullptr, r);
        r->count = int32_t(candidates.size());
        for (size_t k = 0; k < candidates.size(); k++) {
            r->character[k] = uint8_t(candidates[k].first);
            r->distance[k] = candidates[k].second;
            // The other costs are set to zero so that the distances given by the test are not
            // mixed with values from the real bar.
            r->metricCost[k] = 0;
            r->acceptanceBase[k] = 0;
        }
    }
    // Points into cut_, so it is good only until the next CacheBars. The count is that of the
    // cells, one less than the cut points.
    engine::WorkPoolEntry Cut() { return {int32_t(cut_.size()) - 1, cut_.data(), 0}; }

    std::unique_ptr<textfixture::DrawnLine> line_;
    std::vector<int16_t> cut_;
};

// The fixtures are drawn in a face the classifier never learned from; every
// word comes out exactly, grouped left to right, in the lyric mode and (the
// chord rows) in the chord-symbol mode the line finder reads them with.
TEST_F(LineRecogniserTest, RenderedLinesAreReadIntoTheirWords) {
    const auto lines = textlinefixture::ReadFixtureLines();
    ASSERT_FALSE(lines.empty());
    for (const auto& fixture : lines) {
        const LineImage image = textlinefixture::ReadPbm(textlinefixture::FixturePath(fixture.file));
        ASSERT_GT(image.width, 0) << fixture.file;
        std::vector<int32_t> modes = {0};
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: chord files are read in mode 2 as well as mode 0.
        if (fixture.file.rfind("chord", 0) == 0) modes.push_back(2);
        for (int32_t mode : modes) {
            SCOPED_TRACE(fixture.file + " mode " + std::to_string(mode));
            engine::LineRecognitionResult r = {};
            EXPECT_EQ(fixture.words, Read(image, mode, &r));
            EXPECT_GT(r.textSize, 0);
            for (int32_t w = 0; w < r.wordCount; w++) {
                const engine::RecognisedWord& word = r.words[w];
                EXPECT_LT(word.left, word.right);
                // Strictly less, so neighbouring words may neither overlap nor share a column.
                EXPECT_TRUE(w == 0 || r.words[w - 1].right < word.left);
                EXPECT_GT(word.baseline, 0);
                EXPECT_LT(word.baseline, image.height);
                EXPECT_GE(word.cost, 0);
            }
        }
    }
}

TEST_F(LineRecogniserTest, ACellWithoutCandidatesKeepsATildeAndTheUnreadCost) {
    CacheBars(3);
    SetCandidates(0, {
                         {'a', 300}
    });
    SetCandidates(1, {});
    SetCandidates(2, {
                         {'t', 300}
    });
    engine::TextWordReading word = {};
    engine::ReadWord(Cut(), 0, 3, 100, &word, 0);
    EXPECT_STREQ("a~t", word.text);
    EXPECT_EQ(engine::kUnreadWordCost, word.wordCost);
    // Comes to 15360 + 61440 = 76800. The unread cell still counts as one of the three cells and
    // in the word's length.
    EXPECT_EQ(3 * 5120 + 61440, word.languageCost);
    EXPECT_EQ(3, word.length);
    EXPECT_GT(word.classCost, 0);
}

TEST_F(LineRecogniserTest, TheBeamKeepsItsFirstExtensionEvenWhenTheWordFormIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::pair<char, int32_t>> first, second;
        const char* text;
    } cases[] = {
        {"only a refused form",                    {{'a', 100}}, {{'B', 100}}, "aB"},
        {"a plausible form read",                  {{'a', 100}}, {{'b', 100}}, "ab"},
        {"digits after letters refused but first", {{'x', 100}}, {{'7', 100}}, "x7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheBars(2);
        SetCandidates(0, c.first);
        SetCandidates(1, c.second);
        engine::TextWordReading word = {};
        engine::ReadWord(Cut(), 0, 2, 100, &word, 1);
        EXPECT_STREQ(c.text, word.text);
        engine::ReleaseSegmentCache();
    }
}

TEST_F(LineRecogniserTest, WordFormsFollowTheAutomaton) {
    struct Case {
        const char* text;
        bool plausible;
    } cases[] = {
        {"word", true },
        {"Word", true },
        {"WORD", true },
        {"12",   true },
        {"wOrd", false},
        {"w0rd", false},
        {"~a",   false},
        {"a~",   true },
        {"1ab",  false},
        {"Ab",   true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.plausible, engine::IsPlausibleWordForm(c.text));
    }
}

TEST_F(LineRecogniserTest, AOneBlobWordIsReadAgainOnceAndAPoorOneTriesEveryRound) {
    struct Case {
        const char* name;
        int32_t distance;
        int32_t trials;
    } cases[] = {
        {"clean: stops after the first reading",    0,    1},
        {"poor: one reading a round, three rounds", 2500, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheBars(1);
        // The metrics and the factors must be ready before RereadWord, which also needs the word
        // that ReadWord fills in first.
        engine::BuildLineMetrics({1, cut_.data()}, 20);
        engine::TuneRereadFactors();
        SetCandidates(0, {
                             {'a', c.distance}
        });
        engine::TextWordReading word = {};
        engine::ReadWord(Cut(), 0, 1, 100, &word, 1);
        engine::RereadWord(&word, 9 * 300, 1);
        EXPECT_EQ(c.trials, engine::LastRereadStatistics().trials);
        EXPECT_STREQ("a", word.text);
        // The lattice, metrics and cache describe this case's bar and are released before the next
        // case builds its own.
        engine::ReleaseLineLattice();
        engine::ReleaseTextLineMetrics();
        engine::ReleaseSegmentCache();
    }
}

}  // namespace
