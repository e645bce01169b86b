// Tests of the playback vocabulary lookup.
#include <gtest/gtest.h>

#include "midi/playbackwords.h"

namespace {

// Runs LookUpPlaybackWord over a table of score texts and compares its result and its two outputs
// with the expected ones. One loop takes the rows in order, and each row starts with fresh
// outputs, so no result carries over to the next. A row that expects a match has both kind and
// value compared; a row that expects none checks that the outputs keep what the caller put in
// them.
struct WordCase {
    const char* name;
    const wchar_t* text;
    // Selects the checks for the row: when false, kind and value below are not read, and the rows
    // just fill them with 0.
    bool found;
    int kind;
    // The scale depends on kind: 120 goes with a tempo word, 83 with a dynamic level. Negative
    // values can be real results, as the -1 for "arco" shows, so a match must be told by found and
    // not by the sign.
    int value;
};

// Several rows work as pairs that pin down matching order and accents: "più f" must give 83, not
// the 77 of the "f" it contains, and "Mässig" matches while "Massig" must not, so dropping accents
// in general would break a row.
const WordCase kWordCases[] = {
    {"tempo word",                                 L"Allegro",             true,  kWordTempo,            120},
    {"two-word phrase first, then the word alone", L"Allegro moderato",    true,  kWordTempo,            120},
    {"prefix entry inside a longer text",          L"poco a poco cresc.",  true,  kWordHairpin,          10 },
    {"sfz through the prefix sf",                  L"sfz",                 true,  kWordAccent,           30 },
    {"fz alone matches the whole entry",           L"fz",                  true,  kWordAccent,           30 },
    {"tre corde reaches the prefix row first",     L"tre corde",           true,  kWordVolumeChange,     15 },
    {"Lento whole",                                L"Lento",               true,  kWordTempo,            60 },
    {"Lentement through the prefix Lent",          L"Lentement",           true,  kWordTempo,            60 },
    {"accented spelling",                          L"Pi\u00f9 mosso",      true,  kWordRelativeTempo,    110},
    {"unaccented spelling has its own entry",      L"Piu mosso",           true,  kWordRelativeTempo,    110},
    {"Massig needs its umlaut",                    L"M\u00e4ssig",         true,  kWordTempo,            100},
    {"Massig without umlaut is no word",           L"Massig",              false, 0,                     0  },
    {"notes inegales accented",                    L"Notes in\u00e9gales", true,  kWordSwingStyle,       4  },
    {"notes inegales plain",                       L"Notes inegales",      true,  kWordSwingStyle,       4  },
    {"piu f is louder than f",                     L"pi\u00f9 f",          true,  kWordDynamicLevel,     83 },
    {"piu f without accent",                       L"piu f",               true,  kWordDynamicLevel,     83 },
    {"f alone",                                    L"f",                   true,  kWordDynamicLevel,     77 },
    {"punctuation after the word",                 L"f.",                  true,  kWordDynamicLevel,     77 },
    {"punctuation around the word",                L"(f)",                 true,  kWordDynamicLevel,     77 },
    {"upper case",                                 L"ALLEGRO",             true,  kWordTempo,            120},
    {"accented capitals fold",                     L"PI\u00d9 MOSSO",      true,  kWordRelativeTempo,    110},
    {"poco allarg is faster",                      L"poco allargando",     true,  kWordRelativeTempo,    110},
    {"molto allarg",                               L"molto allarg.",       true,  kWordRelativeTempo,    70 },
    {"later word of the text",                     L"= 96 swing",          true,  kWordSwingStyle,       2  },
    {"instrument change back",                     L"arco",                true,  kWordInstrumentChange, -1 },
    {"no letters",                                 L"= 120 .,;",           false, 0,                     0  },
    {"empty",                                      L"",                    false, 0,                     0  },
    {"unknown words",                              L"hello world",         false, 0,                     0  },
};

TEST(PlaybackWords, LookUpFindsTheFirstMatchingEntry) {
    for (const WordCase& c : kWordCases) {
        SCOPED_TRACE(c.name);
        // No row expects the value -99, so a match that forgets to write value fails; -1 would
        // hide that for "arco".
        int kind = -99, value = -99;
        // A mismatch here ends the whole test, so later rows do not run.
        ASSERT_EQ(c.found, LookUpPlaybackWord(c.text, &kind, &value));
        if (c.found) {
            EXPECT_EQ(c.kind, kind);
            EXPECT_EQ(c.value, value);
        } else {
            EXPECT_EQ(-99, kind);  // outputs untouched
            EXPECT_EQ(-99, value);
        }
    }
}

}  // namespace
