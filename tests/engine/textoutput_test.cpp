// Texts and lyric lines of the page become result texts and lyric lines: the
// item texts joined, the syllables with their continuation dashes, and a text
// far from every stave dropped.
#include "engine/assembly/textoutput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/assembly/pointindex.h"
#include "engine/core/resultread.h"
#include "engine/text/languagemodel.h"
#include "engine/text/textlines.h"
#include "resultfixture.h"

namespace {

using resulttest::ResultFixture;

// Checks how installed text and lyric lines turn into result entries. Each case sets up staves,
// installs one line of made-up items, runs OutputLyrics or OutputTexts and reads the answer back
// through the result getters. The fixture adds the point index and marks the dash as a hyphenator
// in the engine's shared character table. Several cases run within one fixture, so each releases
// its line, result and stave model before the next begins.
class TextOutput : public ResultFixture {
protected:
    void SetUp() override {
        ResultFixture::SetUp();
        engine::PointIndexInit();
        // The table is global, so the whole entry is kept for TearDown to put back; otherwise the
        // added bit would reach tests that run later in the same process.
        savedHyphenClass_ = engine::CharacterClassTable['-'];
        engine::CharacterClassTable['-'] |= engine::kHyphenatorClass;
    }
    void TearDown() override {
        engine::CharacterClassTable['-'] = savedHyphenClass_;
        engine::ReleaseTextLines();
        engine::ReleasePointIndex();
        ResultFixture::TearDown();
    }
    // One line whose items are the words, 20 pixels wide and 10 apart, from
    // column `left` on rows top .. top + 10.
    static void InstallLine(int32_t kind, const std::vector<const char*>& words, int32_t top, int32_t left) {
        std::vector<engine::TextLineItem> items(words.size());
        for (size_t i = 0; i < words.size(); i++) {
            int32_t x = left + static_cast<int32_t>(i) * 30;
            items[i].box = {x, top, x + 20, top + 10};
            // Copying at most size - 1 characters leaves the last byte at the zero the vector gave
            // it, so a long word is cut but still terminated.
            std::strncpy(items[i].text, words[i], sizeof items[i].text - 1);
            items[i].inUse = 1;
        }
        engine::TextLineObject line{};
        line.startY = line.endY = top + 10;
        line.startX = left;
        // The last item's right edge: the stride of 30 includes a gap of 10 that no word follows
        // at the end. Three words from column 40 cover 40..60, 70..90 and 100..120, and 40 + 90 -
        // 10 = 120.
        line.endX = left + static_cast<int32_t>(words.size()) * 30 - 10;
        line.textSize = 10;
        line.textKind = kind == engine::kLyricItemKind ? engine::kLyricTextKind : engine::kPlainTextKind;
        line.itemCount = static_cast<int32_t>(words.size());
        line.items = items.data();
        engine::InstallLineTable(kind, &line, 1);
    }
    uint32_t savedHyphenClass_ = 0;
};

TEST_F(TextOutput, SyllablesKeepTheirDashesAsContinuations) {
    struct Case {
        const char* name;
        std::vector<const char*> items;
        std::vector<std::string> elements;  // as the result holds them
    } cases[] = {
        {"Hal-le-lu-jah",       {"Hal", "-", "le", "-", "lu", "jah"}, {"Hal-", "le-", "lu", "jah"}},
        {"two dashes in a row", {"Hal", "-", "-", "le"},              {"Hal-", "le"}              },
        {"an empty item",       {"la", "", "la"},                     {"la", "la"}                },
        {"every item empty",    {"", ""},                             {}                          },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildTwoSystemPage();
        InstallLine(engine::kLyricItemKind, c.items, 250, 40);  // under stave 2 (200 .. 240)
        engine::OutputLyrics();
        if (c.elements.empty()) {
            EXPECT_EQ(0, engine::GetResultLyricLineCount(1, 0));
        } else {
            ASSERT_EQ(1, engine::GetResultLyricLineCount(1, 0));
            ASSERT_EQ(static_cast<int32_t>(c.elements.size()), engine::GetResultLyricElementCount(1, 0, 0));
            for (size_t i = 0; i < c.elements.size(); i++)
                EXPECT_EQ(c.elements[i],
                          engine::GetResultLyricElement(1, 0, 0, static_cast<int32_t>(i)).text);
        }
        engine::ReleaseTextLines();
        engine::ReleaseRecognitionResult();
        engine::ReleaseStaveModel();
    }
}

TEST_F(TextOutput, TextsGoToTheirStaveOrAreDropped) {
    struct Case {
        const char* name;
        int32_t top;  // the one stave's lines lie on rows 50 .. 90
        bool kept;
    } cases[] = {
        {"above the stave",     20,  true },
        {"nine spaces below",   175, true },
        {"eleven spaces below", 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddStave(50, 0);
        engine::InitResultHeader();
        engine::AddResultPage("page.tif");
        // A space is 10 rows here. The line at 175 starts 85 rows below the bottom line at 90 and
        // is kept; the one at 200 starts 110 below and is dropped. The empty middle item must not
        // leave a second blank in the joined text.
        InstallLine(engine::kTextItemKind, {"Allegro", "", "moderato"}, c.top, 40);
        engine::OutputTexts();
        ASSERT_EQ(c.kept ? 1 : 0, engine::GetResultTextCount(0, 0));
        if (c.kept) {
            EXPECT_STREQ("Allegro moderato", engine::GetResultText(0, 0, 0).text);
        }
        engine::ReleaseTextLines();
        engine::ReleaseRecognitionResult();
        engine::ReleaseStaveModel();
    }
}

}  // namespace
