// Tests of chord-symbol spelling, parsing and OCR repair.
#include <gtest/gtest.h>

#include <string>

#include "text/chordsymbols.h"

namespace {

// One row holds the three indexes given to GetChordSymbolText and the text they must spell. Root
// and bass share one numbering, so 3 is D in either place. A bass equal to the root stands for a
// chord without a slash part.
struct SpellCase {
    const char* name;
    int root, suffix, bass;
    const wchar_t* text;
};

// The bass is spelled only where it differs from the root: 0, 0, 0 gives C, while 0, 0, 4 gives
// C/D#. An index just past its table adds no characters: root 17 with suffix 12 leaves 7, and root
// 7 with suffix 50 leaves F.
TEST(ChordSymbolText, SpellsTheTriple) {
    const SpellCase kCases[] = {
        {"plain major",           0,  0,  0,  L"C"            },
        {"minor seventh",         10, 18, 10, L"Gm7"          },
        {"slash chord",           0,  0,  4,  L"C/D#"         },
        {"suspended over a bass", 15, 22, 3,  L"Bb7sus4/D"    },
        {"last entries",          16, 49, 16, L"B13b9"        },
        {"longest suffix",        1,  28, 1,  L"C#m9(maj7)"   },
        {"longest text",          1,  28, 2,  L"C#m9(maj7)/Db"},
        {"root out of range",     17, 12, 17, L"7"            },
        {"suffix out of range",   7,  50, 7,  L"F"            },
    };
    for (const SpellCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two pointers would compare addresses.
        EXPECT_STREQ(c.text, GetChordSymbolText(c.root, c.suffix, c.bass));
    }
}

// Shared by the root and suffix tests. Index -1 with length 0 means nothing matched; otherwise
// length tells how many characters the match used, and so where the next parser starts.
struct ParseCase {
    const char* name;
    const wchar_t* text;
    int index;
    int length;
};

// Lower case is accepted for c# and f# but not for db, e or bb. A flat must be a small b, so DB
// reads as D with length 1. Cb likewise stops after C and leaves the b unread.
TEST(ChordRoot, ReadsSpellingsWithTheirCaseRules) {
    const ParseCase kCases[] = {
        {"lower-case C sharp",     L"c#m", 1,  2},
        {"flat",                   L"Dbm", 2,  2},
        {"lower-case flat",        L"db",  -1, 0},
        {"capital B after D",      L"DB",  3,  1},
        {"F",                      L"F",   7,  1},
        {"lower-case f sharp",     L"f#",  8,  2},
        {"lower-case e",           L"e",   -1, 0},
        {"bb is no root",          L"bb",  -1, 0},
        {"German H",               L"H7",  -1, 0},
        {"B flat",                 L"Bb7", 15, 2},
        {"C flat has no spelling", L"Cb",  0,  1},
    };
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starting from -1 proves that the parser writes the length even on a failed match, where
        // 0 is expected.
        int length = -1;
        EXPECT_EQ(c.index, ParseChordRoot(c.text, &length));
        EXPECT_EQ(c.length, length);
    }
}

// A longer pattern has to win over its own beginning: m7b5 gives 19 with length 4, while m7/G
// stops at 18 with length 2. An empty or unknown text gives -1, not suffix 0, so a caller that
// wants plain major must convert it.
TEST(ChordSuffix, LongestPatternFirst) {
    const ParseCase kCases[] = {
        {"capitals",             L"MAJ7",     20, 4},
        {"bare sus",             L"sus",      6,  3},
        {"power chord",          L"5(omit3)", 4,  8},
        {"altered before plain", L"7b5#9",    16, 5},
        {"M7 reads as m7",       L"M7",       18, 2},
        {"rest left over",       L"m7/G",     18, 2},
        {"half-diminished",      L"m7b5",     19, 4},
        {"unknown",              L"x",        -1, 0},
        {"empty",                L"",         -1, 0},
    };
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        int length = -1;
        EXPECT_EQ(c.index, ParseChordSuffix(c.text, &length));
        EXPECT_EQ(c.length, length);
    }
}

struct BassCase {
    const char* name;
    const wchar_t* text;
    int index;
    int length;
    // The parser writes into its argument, so the text is checked after the call as well.
    const wchar_t* after;
};

// An l or a bar counts as a slash when a bass note follows, and is then overwritten with a real
// slash. The length includes that character, so |F# gives 3. Refused rows must come back
// unchanged.
TEST(ChordBass, AcceptsSlashShapesAndRewritesThem) {
    const BassCase kCases[] = {
        {"l for a slash",   L"lE",  6,  2, L"/E" },
        {"bar for a slash", L"|F#", 8,  3, L"/F#"},
        {"real slash",      L"/G",  10, 2, L"/G" },
        {"German H",        L"/H",  -1, 0, L"/H" },
        {"no slash",        L"xG",  -1, 0, L"xG" },
        {"slash alone",     L"/",   -1, 0, L"/"  },
    };
    for (const BassCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A writable copy is needed because the call may replace the first character. Eight
        // characters leave room for the longest row and its terminator.
        wchar_t text[8];
        wcscpy(text, c.text);
        int length = -1;
        EXPECT_EQ(c.index, ParseChordBass(text, &length));
        EXPECT_EQ(c.length, length);
        EXPECT_STREQ(c.after, text);
    }
}

// Each parser starts where the one before stopped. In Ebm7b5/A the root takes 2 characters and the
// suffix 4, so the bass is read from offset 6, giving 5, 19 and 13.
TEST(ChordSymbol, ThreeStepReadOfWholeTexts) {
    struct Case {
        const wchar_t* text;
        int root, suffix, bass;
    };
    const Case kCases[] = {
        {L"Ebm7b5/A", 5,  19, 13},
        {L"Ebm7b5",   5,  19, 5 },
        {L"Bb7",      15, 12, 15},
        {L"Am7/G",    13, 18, 10},
        {L"F#m7b5",   8,  19, 8 },
        {L"C/E",      0,  0,  6 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        wchar_t text[16];
        wcscpy(text, c.text);
        int rootLength = 0, suffixLength = 0, bassLength = 0;
        int root = ParseChordRoot(text, &rootLength);
        int suffix = ParseChordSuffix(text + rootLength, &suffixLength);
        // A missing suffix comes back as -1 with length 0. It becomes 0, plain major, and the bass
        // is then read straight after the root, as in C/E.
        if (suffix < 0) suffix = 0;
        int bass = ParseChordBass(text + rootLength + suffixLength, &bassLength);
        // Without a bass the root is repeated, which the speller takes as no slash part.
        if (bass < 0) bass = root;
        EXPECT_EQ(c.root, root);
        EXPECT_EQ(c.suffix, suffix);
        EXPECT_EQ(c.bass, bass);
        // Spelling the indexes must give back the source, so the parsers and the speller have to
        // agree on their numbering. The comparison uses the row's own text, not the buffer the
        // bass parser may have changed.
        EXPECT_STREQ(c.text, GetChordSymbolText(root, suffix, bass));
    }
}

struct CorrectCase {
    const char* name;
    std::wstring source;
    // The number of misreads repaired, or -1 for a rejected text. Dropped characters and a
    // restored bass slash do not count, so (Am) and ClE both give 0, while 8? gives 2.
    int result;
    const wchar_t* corrected;  // null when rejected
};

// Position and length steer the repairs: P is F at the start but a flat later, and O becomes D
// only in a longer text. The chord must also cover enough of what remains: five of nine characters
// pass, two of thirteen do not, nor does one of two in Cb.
TEST(ChordCorrection, RepairsOcrMisreadsAndJudgesTheText) {
    const CorrectCase kCases[] = {
        {"clean",                                      L"D7",            0,  L"D7"       },
        {"tn for m",                                   L"Btn7",          1,  L"Bm7"      },
        {"backslash comma for a flat",                 L"E\\,7",         1,  L"Eb7"      },
        {"P first is F",                               L"Pm",            1,  L"Fm"       },
        {"P later is a flat",                          L"EP7",           1,  L"Eb7"      },
        {"8 and question mark",                        L"8?",            2,  L"B7"       },
        {"thorn for a flat",                           L"B\u00fe",       1,  L"Bb"       },
        {"O in a longer text",                         L"Om",            1,  L"Dm"       },
        {"S for 5",                                    L"AS",            1,  L"A5"       },
        {"parentheses dropped",                        L"(Am)",          0,  L"Am"       },
        {"lower-case root alone",                      L"c",             0,  L"c"        },
        {"lone lower-case letter from two characters", L"c.",            -1, nullptr     },
        {"no root",                                    L"x",             -1, nullptr     },
        {"a word",                                     L"hello",         -1, nullptr     },
        {"lone O",                                     L"O",             -1, nullptr     },
        {"empty after dropping",                       L"-.",            -1, nullptr     },
        {"OCR slash before the bass",                  L"ClE",           0,  L"C/E"      },
        {"covered five of nine",                       L"Cadd9 text",    0,  L"Cadd9text"},
        {"covered two of thirteen",                    L"Cmajestically", -1, nullptr     },
        {"covered all",                                L"Gm7b5",         0,  L"Gm7b5"    },
        {"suffix then bass",                           L"Cm7/G",         0,  L"Cm7/G"    },
        {"German H",                                   L"H7",            -1, nullptr     },
        {"C flat reads as C with a leftover b",        L"Cb",            -1, nullptr     },
    };
    for (const CorrectCase& c : kCases) {
        SCOPED_TRACE(c.name);
        wchar_t destination[32];
        // The source length is passed separately and matters to the verdict: c is accepted alone,
        // but c. is rejected although dropping the full stop leaves the same letter.
        int result = CorrectChordSymbolText(c.source.c_str(), int(c.source.size()), destination);
        EXPECT_EQ(c.result, result);
        // A rejected row says nothing about the buffer, which was never initialised here, so it is
        // not read.
        if (c.corrected) {
            EXPECT_STREQ(c.corrected, destination);
        }
    }
}

}  // namespace
