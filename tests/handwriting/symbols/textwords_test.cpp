// Typed texts: the word table's kinds (the longest row wins, short prefix
// rows need a whole word), the prefixes "=" and ".", and metronome texts.
#include "handwriting/symbols/textwords.h"

#include <gtest/gtest.h>

namespace textwords_test {

// After "=", a number gives a tempo link only within limits: 60 and 120 pass, while 19 and 1000
// fall back to plain text. "=ff" has no number and becomes an expression. After ".", a word that
// is not known, such as "xyz", still counts as a technique.
TEST(TypedTexts, KindsOfTypedTexts) {
    const struct {
        const wchar_t* text;
        int32_t kind;
    } cases[] = {
        {L"=120",         kTempoTextLink     },
        {L"=60 Adagio",   kTempoTextLink     },
        {L"=ff",          kExpressionTextLink},
        {L".legato",      kExpressionTextLink}, // a technique word given as an expression
        {L".xyz",         kTechniqueTextLink },
        {L"=19",          kPlainTextLink     },
        {L"=1000",        kPlainTextLink     },
        {L"mf",           kExpressionTextLink},
        {L"p",            kExpressionTextLink},
        {L"meno f",       kExpressionTextLink},
        {L"Presto",       kPlainTextLink     }, // tempo words are no expressions
        {L"hel-lo world", kPlainTextLink     },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind);
        EXPECT_EQ(c.kind, ClassifyTextKind(c.text));
    }
}

// The kinds are the table's own numbers, with 0 for no match. "Presto" gives 9 rather than the 7
// of "p", and "pizz." gives 0 because "p" must stand as a whole word; "meno f" and "meno forte"
// part for the same reason. Leading spaces and a bracket do not hide "Swing".
TEST(TypedTexts, TheLongestRowWinsAndShortPrefixesNeedWholeWords) {
    const struct {
        const wchar_t* text;
        int32_t kind;
    } cases[] = {
        {L"Presto",           9},
        {L"Fast",             9},
        {L"Più mosso",       9},
        {L"Piu mosso",        9},
        {L"p",                7},
        {L"mf cresc.",        7},
        {L"mf",               7},
        {L"Allegro moderato", 9},
        {L"meno f",           7},
        {L"meno forte",       0},
        {L"pizz.",            0},
        {L"Very slowly",      9},
        {L"  (Swing)",        8},
        {L"subito p",         7},
        {L"",                 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind);
        EXPECT_EQ(c.kind, ClassifyTextWord(c.text));
    }
}

// 6/8 and 12/4 add the dot character \x07 to the note, but 3/4 keeps a plain \x04 although its
// numerator also divides by three. With denominator 3 the note is left out and the text starts
// with its space.
TEST(TypedTexts, MetronomeTextsTakeTheBeatOfTheTime) {
    EXPECT_EQ(std::wstring(L"\x04\x07 = 100"), BuildMetronomeText(6, 8, 100)) << "dotted quarter in 6/8";
    EXPECT_EQ(std::wstring(L"\x04 = 100"), BuildMetronomeText(3, 4, 100));
    EXPECT_EQ(std::wstring(L"\x05 = 60"), BuildMetronomeText(2, 2, 60));
    EXPECT_EQ(std::wstring(L"\x05\x07 = 50"), BuildMetronomeText(12, 4, 50));
    EXPECT_EQ(std::wstring(L" = 90"), BuildMetronomeText(4, 3, 90)) << "no note for an odd denominator";
}

}  // namespace textwords_test
