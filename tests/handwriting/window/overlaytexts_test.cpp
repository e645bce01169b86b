// The title line over the handwriting view: its texts (the part's
// transposition only when not whole octaves, the page in the formatted
// display), the line centred in its box and faded with the alpha, and the
// two tap boxes a button tall.
#include "handwriting/window/overlaytexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "building/trackfile.h"
#include "midi/generalmidi.h"
#include "score/streams.h"
#include "windowfixture.h"

namespace overlaytexts_test {

using windowfixture::Canvas;

// Widens byte by byte, which is right for ASCII text only; a path with other characters would come
// out wrong.
std::wstring Wide(const char* narrow) { return std::wstring(narrow, narrow + std::strlen(narrow)); }

class OverlayTexts : public windowfixture::HandwritingWindowTest {
protected:
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        // The title's transposition follows from the part's name, and the instrument table behind
        // it is read from this file. The path has to be set before a title is asked for.
        SetGeneralMidiTablePathForTesting((Wide(MERROWDALE_PROGRAM_DATA) + L"/GeneralMIDI.txt").c_str());
        OverlayTextHooks hooks;
        hooks.scoreName = [] { return L"Waltz"; };
        // Reads the flag at each call, so a test can switch to the formatted display in the middle
        // without installing the hooks again.
        hooks.formattedShown = [] { return windowfixture::gFormatted; };
        SetOverlayTextHooks(hooks);
        MakeParts(1);
        std::wcscpy(NoteTracks[0].name, L"Flute");
    }
    void TearDown() override {
        SetOverlayTextHooks({});
        // These are globals outside the fixture, so the pitch display and the page numbers are set
        // back by hand for the next test.
        TransposedPitchScore = TransposedPitchAsked = 0;
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ReleaseGeneralMidiTable();
        HandwritingWindowTest::TearDown();
    }
    // The columns of the box's rows that hold ink, and the darkest grey.
    struct Ink {
        int left = -1, right = -1, darkest = 255;
    };
    // Collects the outermost ink columns over all rows of the box, with grey 250 and above taken
    // as white. The box is not cut to the canvas, so it must lie within it; without ink, left
    // stays -1 and darkest 255.
    static Ink InkIn(const Canvas& canvas, const RECT& box) {
        Ink ink;
        for (int y = box.top; y < box.bottom; y++)
            for (int x = box.left; x < box.right; x++) {
                const int g = canvas.Grey(x, y);
                if (g >= 250) continue;
                if (ink.left < 0 || x < ink.left) ink.left = x;
                ink.right = std::max(ink.right, x);
                ink.darkest = std::min(ink.darkest, g);
            }
        return ink;
    }
};

// Only the name and the pitch display change between the rows, so the suffix must come from these
// two. The clarinet gets (+2) while transposed pitch is on and none at concert pitch, and the
// celesta gets none because its shift is a whole octave.
TEST_F(OverlayTexts, TheTitleTellsTheScoreThePartAndItsTransposition) {
    const struct {
        const wchar_t* part;
        bool transposed;
        const wchar_t* text;
    } cases[] = {
        {L"Flute",          true,  L"Flute"              },
        {L"Clarinet in Bb", true,  L"Clarinet in Bb (+2)"},
        {L"Trumpet in D",   true,  L"Trumpet in D (-2)"  },
        {L"Celesta",        true,  L"Celesta"            }, // an octave: no suffix
        {L"Clarinet in Bb", false, L"Clarinet in Bb"     }, // shown at concert pitch
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + std::wcslen(c.text)));
        std::wcscpy(NoteTracks[0].name, c.part);
        // The transposed state is kept in two variables, and both are set alike so that the score
        // and what was asked for agree.
        TransposedPitchScore = TransposedPitchAsked = c.transposed ? 1 : 0;
        TitleTexts texts;
        ASSERT_TRUE(GetTitleTexts(&texts));
        EXPECT_STREQ(L"Waltz", texts.scoreName);
        EXPECT_STREQ(c.text, texts.partText);
    }
    // The formatted display names the page instead.
    windowfixture::gFormatted = true;
    ScorePages.pageCount = 3;
    ScorePages.currentPage = 2;
    TitleTexts texts;
    ASSERT_TRUE(GetTitleTexts(&texts));
    EXPECT_STREQ(L"Page 2 of 3", texts.partText);
    windowfixture::gFormatted = false;
}

TEST_F(OverlayTexts, TheTitleIsCentredFadesWithTheAlphaAndKeepsItsTapBoxes) {
    // The canvas is 600 wide, which leaves 100 columns free on either side of the box for text
    // that spills over.
    const RECT box{100, 6, 500, 50};
    {
        Canvas canvas(600, 60);
        DrawHandwritingTitle(CurrentDrawDC, box, 255);
        const Ink ink = InkIn(canvas, box);
        ASSERT_GE(ink.left, 0) << "the title painted";
        // Compares the free space on both sides. The box's last column is right - 1, so ink from
        // 200 to 399 would leave 100 pixels left and 100 right.
        EXPECT_NEAR(ink.left - box.left, box.right - 1 - ink.right, 4) << "centred in its box";
        EXPECT_LE(ink.darkest, 110) << "dark grey at full alpha";
        EXPECT_TRUE(InkIn(canvas, {0, 0, box.left, 60}).left < 0) << "nothing outside the box";

        RECT name{}, part{};
        int32_t compact = -1;
        // The tap boxes come from the last title drawn, so the draw above has to go first.
        ASSERT_TRUE(GetTitleBoxes(&name, &part, &compact));
        EXPECT_EQ(0, compact);
        EXPECT_NEAR(name.left, ink.left, 3) << "the score's name starts the line";
        EXPECT_NEAR(part.right, ink.right + 1, 3) << "the part's name ends it";
        EXPECT_LT(name.right, part.left) << "\" - \" lies between them";
        // The box is 50 - 6 = 44 rows tall, and each tap box must be at least that, however low
        // the letters are.
        EXPECT_GE(name.bottom - name.top, 44);
        EXPECT_GE(part.bottom - part.top, 44);
    }
    {
        Canvas faded(600, 60);
        DrawHandwritingTitle(CurrentDrawDC, box, 64);
        // At alpha 64 about a quarter of the colour is left: a grey of 110 over white becomes (110
        // x 64 + 255 x 191) / 255, about 219.
        EXPECT_GE(InkIn(faded, box).darkest, 200) << "faded towards white";
    }
    {
        Canvas none(600, 60);
        // With alpha 0 the draw paints nothing and also withdraws the boxes of the earlier draws,
        // so an invisible title cannot be tapped.
        DrawHandwritingTitle(CurrentDrawDC, box, 0);
        EXPECT_LT(InkIn(none, box).left, 0);
        RECT name{}, part{};
        int32_t compact = 0;
        EXPECT_FALSE(GetTitleBoxes(&name, &part, &compact)) << "no boxes while nothing is drawn";
    }
}

}  // namespace overlaytexts_test
