// Tests of the tempo, technique and expression matchers and the word helpers.
#include <gtest/gtest.h>

#include <string>

#include "midi/playbackwords.h"
#include "text/wordlists.h"
#include "text/wordmatch.h"

namespace {

const RECT kWordBox = {100, 100, 200, 140};  // well above 300 dpi / 20 both ways
// Only 10 wide, below the 15 that 300 / 20 gives, although its height of 40 is enough. Falling
// short in one direction is enough to be refused.
const RECT kSpeckBox = {100, 100, 110, 140};

// Word lists of a few words, and the playback vocabulary installed.
class WordMatchTest : public testing::Test {
protected:
    // The size limit follows the resolution, so it is fixed here. The installed lookup supplies
    // words that are in none of the three lists, such as Allegro and mp.
    void SetUp() override {
        TextReadingResolution = 300;
        SetPlaybackWordLookup(LookUpPlaybackWord);
        SetList(kTempoText, {"rit", "tempo", "Moderato"});
        SetList(kTechnText, {"pizz", "arco", "sul", "tasto"});
        SetList(kExprText, {"dolce", "espress.", "sf", "molto"});
    }
    void TearDown() override {
        ReleaseWordLists();
        SetPlaybackWordLookup(nullptr);
    }
    // Builds the block the list reader expects: each word with its zero, then one more zero as the
    // closing empty word. For rit and tempo that is 4 + 6 + 1 = 11 bytes. The size has to be
    // passed because the block contains zeros.
    static void SetList(WordListId id, std::initializer_list<const char*> words) {
        std::string block;
        for (const char* word : words) block += std::string(word) + '\0';
        block += '\0';
        SetWordListForTesting(id, block.data(), block.size());
    }
};

struct MatchCase {
    const char* name;
    std::wstring text;
    bool matched;
    std::wstring output;  // checked when matched
};

// The mark is made a string first, because adding a wchar_t to a pointer would move the pointer
// instead of joining texts.
std::wstring Styled(wchar_t mark, const wchar_t* text) { return std::wstring(1, mark) + text; }

// List words match in any case and keep the case they were read in, so RIT. fits the entry rit.
// Around them a full stop and a space survive, but commas, digits and brackets go: a tempo (2)
// ends in the space before the bracket. A playback word has the whole text copied, exclamation
// mark included.
TEST_F(WordMatchTest, TempoMatcher) {
    const MatchCase kCases[] = {
        {"list word keeps one full stop",             L"rit.",            true,  L"rit."           },
        {"space after a word is kept, comma dropped", L"rit., a tempo",   true,  L"rit. a tempo"   },
        {"capital word stays capital",                L"RIT.",            true,  L"RIT."           },
        {"digits and marks dropped",                  L"a tempo (2)",     true,  L"a tempo "       },
        {"playback tempo word copied as it stands",   L"Allegro vivace!", true,  L"Allegro vivace!"},
        {"unknown words",                             L"hello",           false, L""               },
        {"one-digit metronome is no mark",            L"j= 9",            false, L""               },
    };
    for (const MatchCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The matcher may rewrite its input, so it works on a copy and the row stays as written.
        std::wstring text = c.text;
        wchar_t output[64];
        EXPECT_EQ(c.matched, MatchTempoWords(text.data(), kWordBox, output, 64));
        if (c.matched) {
            EXPECT_EQ(c.output, output);
        }
    }
}

// The output is what the score keeps: it carries the glyph, not the misreading.
TEST_F(WordMatchTest, TempoMetronomeTurnsTheMisreadNoteIntoAGlyph) {
    const wchar_t q = kQuarterNoteGlyph;
    const struct {
        const wchar_t* read;
        std::wstring kept;
    } kCases[] = {
        {L"j = 120",             std::wstring(1,              q) + L" = 120"},
 // After a tempo word, read as an accent, a question mark, or a stem after the head's dot.
        {L"Allegro\u02c6 = 120", L"Allegro" + std::wstring(1, q) + L" = 120"},
        {L"Allegro? = 120",      L"Allegro" + std::wstring(1, q) + L" = 120"},
        {L"Largo.! = 72",        L"Largo." + std::wstring(1,  q) + L" = 72" },
    };
    wchar_t output[64];
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.read)));
        std::wstring text = c.read;
        // Asserted because output is uninitialised until a match fills it.
        ASSERT_TRUE(MatchTempoWords(text.data(), kWordBox, output, 64));
        EXPECT_EQ(c.kept, output);
        // The input must carry the glyph as well, so later readers of the same text see the
        // corrected note.
        EXPECT_EQ(c.kept, text);
    }

    // Character 3 already passes as a note and is kept as it is, with no spaces needed around the
    // equals sign.
    std::wstring glyph = std::wstring(1, wchar_t(3)) + L"=96";
    ASSERT_TRUE(MatchTempoWords(glyph.data(), kWordBox, output, 64));
    EXPECT_EQ(glyph, output);
}

// The same rit. matches in the tempo test, so each refusal has one cause: first the narrow box
// while the list is still in place, then the missing list with a box of good size.
TEST_F(WordMatchTest, TempoRefusals) {
    wchar_t output[64];
    std::wstring text = L"rit.";
    EXPECT_FALSE(MatchTempoWords(text.data(), kSpeckBox, output, 64));
    SetWordListForTesting(kTempoText, nullptr, 0);
    EXPECT_FALSE(MatchTempoWords(text.data(), kWordBox, output, 64));
}

// The word arco is in the list, so in its two rows the style mark alone causes the refusal. This
// is the reverse of the expression matcher, where a mark helps a long word to be accepted.
TEST_F(WordMatchTest, TechniqueMatcher) {
    const MatchCase kCases[] = {
        {"list word",       L"pizz.",           true,                            L"pizz."    },
        {"two words",       L"sul tasto",       true,                            L"sul tasto"},
        {"mark 13 refuses", Styled(kStyleMarkA, L"arco"),                        false,        L""},
        {"mark 15 on a long text refuses",                 Styled(kStyleMarkB,    L"arco"), false,  L""},
        {"unknown word",              L"legno",                                false,                                                  L""                                       },
    };
    for (const MatchCase& c : kCases) {
        SCOPED_TRACE(c.name);
        wchar_t output[64];
        EXPECT_EQ(c.matched, MatchTechniqueWords(c.text.c_str(), kWordBox, output, 64));
        if (c.matched) {
            EXPECT_EQ(c.output, output);
        }
    }
}

// A long list word needs a style mark, so dolce is refused bare and accepted with one. The mark is
// dropped from the output of a list word but kept with a playback word such as cresc. poco. Short
// words need no mark, but their case counts: sf matches and Sf does not. Known misreads are
// replaced, so rnf and ml both become mf.
TEST_F(WordMatchTest, ExpressionMatcher) {
    const MatchCase kCases[] = {
        {"unstyled long word refused",     L"dolce",              false,             L""                                                              },
        {"styled word from the list",      Styled(kStyleMarkA,    L"dolce"),         true,                                                              L"dolce"},
        {"styled with mark 15",                                Styled(kStyleMarkB,                                 L"molto espress."), true,                L"molto espress."},
        {"misread rnf",               Styled(kStyleMarkA,                                    L"rnf"),                                         true,                                                           L"mf"},
        {"misread ml",                            L"ml",                                            true,                     L"mf"                },
        {"misread j",                            L"j", true,L"f"                                    },
        {"fz as it stands",                            L"fz",                                             true,                                                                 L"fz"                                                                             },
        {"playback dynamic",                            L"mp",true,L"mp"},
        {"playback hairpin word as it stands",                            Styled(kStyleMarkA,                                             L"cresc. poco"),                                                                                                              true,
         Styled(kStyleMarkA, L"cresc. poco")},
        {"short list word needs its case",                 L"Sf",false,                                                         L""                                                                                                          },
        {"short list word in its case", L"sf", true,                        L"sf"                             },
        {"speck",    L"p",                    true,                                 L"p"                                                                     },
    };
    for (const MatchCase& c : kCases) {
        SCOPED_TRACE(c.name);
        wchar_t output[64];
        EXPECT_EQ(c.matched, MatchExpressionWords(c.text.c_str(), kWordBox, output, 64));
        if (c.matched) {
            EXPECT_EQ(c.output, output);
        }
    }
    wchar_t output[64];
    // The same p matched above in kWordBox, so here the narrow box alone decides.
    EXPECT_FALSE(MatchExpressionWords(L"p", kSpeckBox, output, 64));
}

// The size includes the terminator, so 8 leaves 7 characters. The 32-character text is cut short,
// yet the call still reports a match.
TEST_F(WordMatchTest, OutputNeverOverrunsItsBuffer) {
    std::wstring text = L"rit. tempo rit. tempo rit. tempo";
    wchar_t output[8];
    EXPECT_TRUE(MatchTempoWords(text.data(), kWordBox, output, 8));
    EXPECT_EQ(7u, wcslen(output));
}

TEST(StyleMarks, OnlyBeforeTheFirstPrintableCharacter) {
    // The literals are split because a hex escape takes every hex digit after it: written
    // together, \x0dabc would be one character. The two marks are found although mark 15 comes
    // first.
    StyleMarks both = ReadStyleMarks(
        L"\x0f\x0d"
        L"abc");
    EXPECT_TRUE(both.markA);
    EXPECT_TRUE(both.markB);
    // Once a printable character has been seen, a later mark is ignored.
    StyleMarks late = ReadStyleMarks(L"abc\x0d");
    EXPECT_FALSE(late.markA);
    EXPECT_FALSE(late.markB);
    // Another control character in front sets neither mark.
    StyleMarks other = ReadStyleMarks(
        L"\x11"
        L"abc");
    EXPECT_FALSE(other.markA || other.markB);
}

// The majority of letters decides: aLLegro has two capitals in seven and becomes lower case, MoLTO
// has four in five and becomes capitals, and a capital at the start survives. A key keeps its
// capital only as the whole last word after "in", so Solo Bb and Go in Bbc both lose it.
TEST(NormaliseWordCase, PicksTheDisplayCase) {
    const struct {
        const char* name;
        const wchar_t* word;
        const wchar_t* normalised;
    } kCases[] = {
        {"all capitals stay",                      L"ALLEGRO",        L"ALLEGRO"       },
        {"mostly lower case loses later capitals", L"aLLegro",        L"allegro"       },
        {"first capital kept",                     L"MoDerato",       L"Moderato"      },
        {"mostly capitals become capitals",        L"MoLTO",          L"MOLTO"         },
        {"roman numeral after a space",            L"Tempo ii",       L"Tempo II"      },
        {"roman numeral alone",                    L"iv",             L"IV"            },
        {"no numeral inside a word",               L"vivace",         L"vivace"        },
        {"accented capital",                       L"\u00c9lan",      L"\u00c9lan"     },
        {"no letters",                             L"123",            L"123"           },
        {"a key after \"in\" keeps its capital",   L"Clarinet in Bb", L"Clarinet in Bb"},
        {"a key letter alone",                     L"Horn in F",      L"Horn in F"     },
        {"no key after another word",              L"Solo Bb",        L"Solo bb"       },
        {"no key inside a longer last word",       L"Go in Bbc",      L"Go in bbc"     },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Compared by characters, since the function returns a pointer to its own result.
        EXPECT_STREQ(c.normalised, NormaliseWordCase(c.word));
    }
}

// Shape 0 is a word, as with dolce. Letters without a vowel, such as rnf and x, give 2, while a
// vowel alone, digits or an empty text give 1. One hyphen between letters still makes a word, but
// two in a row give 2.
TEST(ClassifyWordShape, TellsWordsFromLetterGroups) {
    const struct {
        const wchar_t* text;
        int shape;
    } kCases[] = {
        {L"",       1},
        {L"rnf",    2},
        {L"x",      2},
        {L"a",      1},
        {L"120",    1},
        {L"dolce",  0},
        {L"b-c",    0},
        {L"b--c",   2},
        {L"\u00e0", 1},
        {L"Tempo1", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(c.shape, ClassifyWordShape(c.text));
    }
}

// The copy's size includes the terminator, so 6 keeps only Andan.
TEST(TextHelpers, CopyAndLowercase) {
    wchar_t copy[6];
    CopyItemText(L"Andante", copy, 6);
    EXPECT_STREQ(L"Andan", copy);
    // An array and not a pointer to the literal, because the text is changed in place. The
    // accented capital shows that lowering reaches beyond ASCII: U+00D9 becomes U+00F9.
    wchar_t text[] = L"Pi\u00d9 MOSSO";
    LowercaseText(text);
    EXPECT_STREQ(L"pi\u00f9 mosso", text);
}

}  // namespace
