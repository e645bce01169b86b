// A recognised line becomes a line record: item texts written out, scores
// weighted by their letters, page coordinates; and the choice between a lyric
// and a chord reading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/pipeline/engine.h"
#include "engine/symbols/stavemodel.h"
#include "engine/text/linebuilding.h"
#include "enginetesting.h"

namespace {

// Checks the step from recognised words to a text line record, using hand-made words instead of an
// image, so each expected number can be worked out from the inputs. Word and Line build the
// recogniser's result, with word boxes relative to the line; the engine functions then clean the
// texts, score them and move the boxes onto the page. The last two tests cover the decision
// between lyrics and chord symbols, first from the words alone and then from the scores of two
// finished readings.
class LineBuildingTest : public enginetesting::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(0, engine::EngineInit());  // the character classes of the language
        engine::PageSkew = 0;
    }

    static engine::RecognisedWord Word(const char* text, int32_t left, int32_t right, int32_t cost = 100) {
        engine::RecognisedWord w = {};
        w.left = left;
        w.right = right;
        w.top = 5;
        w.bottom = 30;
        w.baseline = 25;
        w.cost = cost;
        // The struct starts zeroed and the copy stops one byte short, so the text stays terminated
        // even when it is cut.
        std::strncpy(w.text, text, sizeof(w.text) - 1);
        return w;
    }
    // Puts the line at row 200, column 50, with text size 20. The result points into the caller's
    // vector, which must outlive it and must not grow meanwhile; hence the non-const reference,
    // which also refuses a temporary.
    static engine::LineRecognitionResult Line(std::vector<engine::RecognisedWord>& words) {
        return {200, 50, 20, int32_t(words.size()), words.data()};
    }
};

TEST_F(LineBuildingTest, ItemTextsAreWrittenOutAndCutAt31Characters) {
    // An octal escape takes at most three digits, so the letters after a code in the table stay
    // separate; a hex escape would swallow a following a to f. Thirty letters and a ligature write
    // out to 32 characters, so the cut falls inside the ligature and keeps only its f.
    const std::string a30(30, 'a'), z31(31, 'z');
    struct Case {
        const char* name;
        std::string text, item;
    } cases[] = {
        {"fi ligature",        "\236ne",              "fine"     },
        {"fl ligature",        "\237at",              "flat"     },
        {"soft break dropped", "ab\217cd",            "abcd"     },
        {"sharp and flat",     "F\207 B\210",         "F# Bb"    },
        {"quotes",             "\220a\221 \224b\225", "'a' \"b\""},
        {"grows past 31",      a30 + "\236",          a30 + "f"  },
        {"31 kept",            z31,                   z31        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[engine::kLineItemTextBytes];
        engine::NormaliseItemText(c.text.c_str(), out);
        EXPECT_EQ(c.item, out);
    }
}

TEST_F(LineBuildingTest, ItemScoresWeighTheCostByLettersAndDigits) {
    // The factor is the count of letters and digits to the power -0.3, and the product is
    // truncated: two characters give 0.81225 and so 8122. A text with none has no such power and
    // gets twice its cost.
    struct Case {
        const char* name;
        const char* text;
        int32_t score;
    } cases[] = {
        {"8 letters: 8^-0.3",   "abcdefgh", 5358 }, // 10000 x 0.535886
        {"letter and digit",    "A7",       8122 },
        {"one letter",          "a",        10000},
        {"no letters: doubled", "--",       20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.score, engine::ItemScore(10000, c.text));
    }
}

TEST_F(LineBuildingTest, ALineRecordHoldsItsWordsInPageCoordinates) {
    // Page values are the line's origin plus the word's own: the baseline is 200 + 25 = 225 and
    // the second box runs from 50 + 60 = 110 to 50 + 90 = 140.
    std::vector<engine::RecognisedWord> words = {Word("Ky", 0, 40, 300), Word("\236e", 60, 90, 100)};
    engine::TextLineObject line = {};
    engine::MakeTextLineRecord(&line, Line(words), engine::kLyricTextKind);
    EXPECT_EQ(engine::kLyricTextKind, line.textKind);
    EXPECT_EQ(20, line.textSize);
    EXPECT_EQ(225, line.startY);
    EXPECT_EQ(50, line.startX);
    EXPECT_EQ(225, line.endY);
    EXPECT_EQ(140, line.endX);
    ASSERT_EQ(2, line.itemCount);
    EXPECT_EQ(110, line.items[1].box.left);
    EXPECT_EQ(205, line.items[1].box.top);
    EXPECT_EQ(140, line.items[1].box.right);
    EXPECT_EQ(230, line.items[1].box.bottom);
    EXPECT_STREQ("fie", line.items[1].text);
    // The ligature counts as the two letters it is written out to: three letters give 71, while
    // the two stored characters would give 81.
    EXPECT_EQ(int32_t(100 * 0.719223), line.items[1].score);  // 3 letters
    EXPECT_EQ(1, line.items[0].inUse);
}

TEST_F(LineBuildingTest, ChordSymbolLinesNeedMoreThanTwoShortChordWords) {
    struct Case {
        const char* name;
        std::vector<const char*> words;
        int32_t chords;
    } cases[] = {
        {"three chords",                  {"Am7", "G", "F#m7b5"},     1},
        {"two chords and a word",         {"Am7", "G", "Hallelujah"}, 0},
        {"slash chord",                   {"C/G", "Dm", "G7"},        1},
        {"eight characters are no chord", {"Cmaj7/G#", "Dm", "G7"},   0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<engine::RecognisedWord> words;
        // Every word gets the same box and cost, so only the texts can decide. Cmaj7/G# has eight
        // characters and drops out, which leaves two chords where three are needed.
        for (const char* w : c.words) words.push_back(Word(w, 0, 10));
        EXPECT_EQ(c.chords, engine::HasChordSymbolWords(Line(words)));
    }
}

TEST_F(LineBuildingTest, TheLyricReadingWinsOnlyWithALowerMeanScore) {
    struct Case {
        const char* name;
        std::vector<int32_t> lyricScores, chordScores;
        int32_t lyric;
    } cases[] = {
        {"equal means give the chords", {100, 300}, {200},      0},
        {"lower lyric mean",            {100, 299}, {200},      1},
        {"higher lyric mean",           {300},      {100, 200}, 0},
        {"only lyric items",            {900},      {},         1},
        {"only chord items",            {},         {900},      0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<engine::TextLineItem> lyricItems(c.lyricScores.size()), chordItems(c.chordScores.size());
        for (size_t i = 0; i < c.lyricScores.size(); i++) lyricItems[i].score = c.lyricScores[i];
        for (size_t i = 0; i < c.chordScores.size(); i++) chordItems[i].score = c.chordScores[i];
        engine::TextLineObject lyric = {}, chord = {};
        lyric.itemCount = int32_t(lyricItems.size());
        lyric.items = lyricItems.data();
        chord.itemCount = int32_t(chordItems.size());
        chord.items = chordItems.data();
        EXPECT_EQ(c.lyric, engine::PreferLyricLine(lyric, chord));
    }
}

}  // namespace
