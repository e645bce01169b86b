// Tests of the General MIDI instrument table: the shipped file, and small
// tables written by the tests for the option and kit rules.
#include <gtest/gtest.h>

#include <cstring>

#include "midi/generalmidi.h"
#include "midi/miditesting.h"
#include "score/score.h"
#include "text/wordlists.h"
#include "foundation/messages.h"

namespace {

// Message boxes raised since SetUp. gLastBoxText is not cleared between tests, so its text says
// something only once this count has risen.
int gBoxes = 0;
std::wstring gLastBoxText;
// Stands in for the real message box, so a test that provokes one runs on without waiting for a
// click; IDOK is the answer a user would give.
int CountBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes++;
    gLastBoxText = text;
    return IDOK;
}

// Each test reads the table it names and starts without word lists, message
// boxes or stave settings of an earlier test.
class GeneralMidiTest : public testing::Test {
protected:
    // The handler goes in first and the one it replaces is kept for TearDown. The word lists and
    // StaveAttributes are global, and both can change what a lookup returns.
    void SetUp() override {
        previous_ = SetMessageBoxHandler(CountBox);
        gBoxes = 0;
        ReleaseWordLists();
        StaveAttributes = {};
    }
    void TearDown() override {
        // A null path ends the test's choice of table, so the next test has to name its own before
        // a lookup.
        SetGeneralMidiTablePathForTesting(nullptr);
        ReleaseWordLists();
        SetMessageBoxHandler(previous_);
        StaveAttributes = {};
    }
    void UseShippedTable() { SetGeneralMidiTablePathForTesting(ProgramDataPath(L"GeneralMIDI.txt").c_str()); }
    // A failed ASSERT leaves only this helper; the calling test carries on and its name cases then
    // fail as well.
    void UseShippedWordLists() { ASSERT_TRUE(LoadWordLists(ProgramDataFolder().c_str(), nullptr, 0)); }

    MessageBoxHandler previous_ = nullptr;
};

// One stave name and what the lookup must give for it: the program counted from 1, as General MIDI
// lists number them, and the transposition in semitones from written to sounding pitch. A horn in
// F sounds a fifth lower, hence -7.
struct NameCase {
    const char* name;
    const wchar_t* stave;
    int program;
    int transposition;
};

TEST_F(GeneralMidiTest, ShippedTableFindsNamesAndAliases) {
    UseShippedTable();
    UseShippedWordLists();
    const NameCase kCases[] = {
        {"first name",                          L"Violin",        41,  0  },
        {"other case",                          L"flute",         74,  0  },
        {"alias",                               L"Cor Anglais",   70,  -7 },
        {"transposing alias",                   L"Clarinet in A", 72,  -3 },
        {"German name through the word lists",  L"Klarinette",    72,  -2 },
        {"Italian name through the word lists", L"Violoncello",   43,  0  },
        {"number behind a listed name",         L"Violin 2",      41,  0  },
        {"key behind a listed name",            L"Horn in F",     61,  -7 },
        {"alto sax sounds a sixth lower",       L"Alto Sax",      66,  -9 },
        {"guitar sounds an octave lower",       L"Guitar",        26,  -12},
        {"piccolo sounds an octave higher",     L"Piccolo",       73,  12 },
        {"last program",                        L"Gunshot",       128, 0  },
        {"unknown name",                        L"Zzyzx",         1,   0  },
    };
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // 99 is no expected value, so the check below also proves that the lookup writes a 0 for
        // plain and unknown names instead of leaving the argument alone.
        int8_t transposition = 99;
        EXPECT_EQ(c.program, LookUpGeneralMidiInstrument(c.stave, &transposition, -1, nullptr, nullptr));
        EXPECT_EQ(c.transposition, transposition);
    }
}

TEST_F(GeneralMidiTest, ShippedTableNamesEveryProgram) {
    UseShippedTable();
    for (int program = 1; program <= 128; program++) {
        SCOPED_TRACE(program);
        EXPECT_NE(L"Unknown", GeneralMidiProgramName(program));
    }
    EXPECT_EQ(L"Acoustic Grand Piano", GeneralMidiProgramName(1));
    EXPECT_EQ(L"Violin", GeneralMidiProgramName(41));
    // 0 and 129 lie just outside the range at either end and must give the fallback name.
    EXPECT_EQ(L"Unknown", GeneralMidiProgramName(0));
    EXPECT_EQ(L"Unknown", GeneralMidiProgramName(129));
    EXPECT_EQ(0, gBoxes);
}

TEST_F(GeneralMidiTest, ShippedKitMapsTheDrumStave) {
    UseShippedTable();
    // The kit line is chosen by the stave's line count: 1000 plus 5 lines is the 1005 expected
    // below.
    StaveAttributes.lineCount[2] = 5;
    GeneralMidiInstrument kit = FindGeneralMidiInstrument(L"Drum Kit", 2);
    EXPECT_EQ(1005, kit.program);
    // Positions count from 1 and the array from 0, hence the "- 1" in each index.
    EXPECT_EQ(36, kit.percussion[13 - 1]);  // bass drum in the bottom space
    EXPECT_EQ(38, kit.percussion[17 - 1]);  // snare in the third space
    EXPECT_EQ(42, kit.percussion[21 - 1]);  // closed hi-hat above the stave
    // A position that the kit line does not list keeps its default sound.
    EXPECT_EQ(kDefaultPercussionMap[0], kit.percussion[0]);
    ASSERT_EQ(1, kit.clefs.count);
    EXPECT_EQ(InstrumentClefOf(kClefPercussion), kit.clefs.clef[0]);
}

// Options follow a name after colons, and a comma starts the next alias. One line ends in \r\n,
// the others in \n. The two "Drums" lines share a name, so only the stave can tell them apart. In
// kit pairs, the first number less 48 is the position and the second less 1 the stored key: 61:38
// puts 37 at position 13.
const char kSmallTable[] =
    "// test table\n"
    "41 \"Violin\":TREBLE, \"Fiddle\"\r\n"
    "61 \"Horn\":-7:TREBLE:BASS\n"
    "72 \"Clarinet\":+12:TREBLE8:BASS, \"Clarinet in A\":-3:POLY_SOME:15ALTO15\n"
    "1005 \"Drums\":49:36:61:38:80:40:50:200\n"
    "1001 \"Drums\":60:40\n"
    "0 \"Ignored\"\n";

TEST_F(GeneralMidiTest, OptionsBelongToTheirName) {
    TempDataFile table(L"gm-small.txt", kSmallTable);
    SetGeneralMidiTablePathForTesting(table.path());
    InstrumentClefs clefs;
    int8_t transposition = 0;

    // The lower-case name must match exactly "Clarinet" and take that name's options, not those of
    // the alias behind it on the same line.
    EXPECT_EQ(72, LookUpGeneralMidiInstrument(L"clarinet", &transposition, -1, nullptr, &clefs));
    EXPECT_EQ(12, transposition);
    ASSERT_EQ(2, clefs.count);
    EXPECT_EQ(InstrumentClefOf(kClefTreble), clefs.clef[0]);
    EXPECT_EQ(kClefSounds8vb, clefs.octave[0]);
    EXPECT_EQ(InstrumentClefOf(kClefBass), clefs.clef[1]);
    EXPECT_EQ(kClefSoundsAsWritten, clefs.octave[1]);

    // Both a prefix and a suffix: the suffix decides.
    EXPECT_EQ(72, LookUpGeneralMidiInstrument(L"Clarinet in A", &transposition, -1, nullptr, &clefs));
    EXPECT_EQ(-3, transposition);
    // Only 15ALTO15 counts as a clef; POLY_SOME adds none. The count drops from 2, so nothing of
    // the previous lookup stays in the struct.
    ASSERT_EQ(1, clefs.count);
    EXPECT_EQ(InstrumentClefOf(kClefAlto), clefs.clef[0]);
    EXPECT_EQ(kClefSounds15mb, clefs.octave[0]);

    // A name followed by a comma has no options.
    EXPECT_EQ(41, LookUpGeneralMidiInstrument(L"Fiddle", &transposition, -1, nullptr, &clefs));
    // The same struct held one clef before this lookup, so the 0 has to be written by it.
    EXPECT_EQ(0, clefs.count);

    // Lines numbered 0 are no instruments.
    EXPECT_EQ(1, LookUpGeneralMidiInstrument(L"Ignored", nullptr, -1, nullptr, nullptr));
}

TEST_F(GeneralMidiTest, LongestPartialMatchWins) {
    TempDataFile table(L"gm-partial.txt", kSmallTable);
    SetGeneralMidiTablePathForTesting(table.path());
    int8_t transposition = 0;
    // No word lists: found inside the name at a word start, the longest wins.
    EXPECT_EQ(72,
              LookUpGeneralMidiInstrument(L"2nd Clarinet in A (solo)", &transposition, -1, nullptr, nullptr));
    // "Clarinet" and "Clarinet in A" both give program 72; the transposition tells which matched,
    // -3 for the longer name and 12 for the shorter.
    EXPECT_EQ(-3, transposition);
    EXPECT_EQ(41, LookUpGeneralMidiInstrument(L"Violin 2", &transposition, -1, nullptr, nullptr));
    EXPECT_EQ(0, transposition);
    // Not at a word start.
    EXPECT_EQ(1, LookUpGeneralMidiInstrument(L"Shorn", nullptr, -1, nullptr, nullptr));
}

TEST_F(GeneralMidiTest, KitLinesCountOnlyForTheirStave) {
    TempDataFile table(L"gm-kit.txt", kSmallTable);
    SetGeneralMidiTablePathForTesting(table.path());
    // Staves 3 and 4 differ only in their line count, five and one, which selects 1005 or 1001 for
    // the same name.
    StaveAttributes.lineCount[3] = 5;
    StaveAttributes.lineCount[4] = 1;
    uint8_t map[kPercussionPositions];
    InstrumentClefs clefs;

    EXPECT_EQ(1005, LookUpGeneralMidiInstrument(L"Drums", nullptr, 3, map, &clefs));
    EXPECT_EQ(35, map[1 - 1]);                            // :49:36
    EXPECT_EQ(37, map[13 - 1]);                           // :61:38
    // The pair 50:200 would store 199, above the highest MIDI key of 127, so position 2 keeps its
    // default.
    EXPECT_EQ(kDefaultPercussionMap[2 - 1], map[2 - 1]);  // :50:200 is out of range
    EXPECT_EQ(1, clefs.count);
    EXPECT_EQ(InstrumentClefOf(kClefPercussion), clefs.clef[0]);

    EXPECT_EQ(1001, LookUpGeneralMidiInstrument(L"Drums", nullptr, 4, map, &clefs));
    // The pair 60:40 gives position 60 - 48 = 12 and key 40 - 1 = 39.
    EXPECT_EQ(39, map[12 - 1]);
    EXPECT_EQ(kDefaultPercussionMap[0], map[0]);  // reset, not left from the last lookup
}

TEST_F(GeneralMidiTest, DefaultsWithoutTheFile) {
    SetGeneralMidiTablePathForTesting(L"Z:\\no\\such\\folder\\GeneralMIDI.txt");
    StaveAttributes.tablature[1] = 1;
    StaveAttributes.lineCount[1] = 4;
    StaveAttributes.tablature[2] = 1;
    StaveAttributes.lineCount[2] = 6;
    uint8_t map[kPercussionPositions];
    // Clefs and transposition start with leftover values, so the zeros expected below show that
    // the outputs are reset even when no table can be read.
    InstrumentClefs clefs = {{9}, {9}, 3};
    int8_t transposition = 5;
    EXPECT_EQ(1, LookUpGeneralMidiInstrument(L"Violin", &transposition, -1, map, &clefs));
    EXPECT_EQ(0, transposition);
    EXPECT_EQ(0, clefs.count);
    EXPECT_EQ(0, memcmp(map, kDefaultPercussionMap, kPercussionPositions));
    // Without a table, the tablature staves still get programs other than 1: 33 on the four-line
    // stave, 26 on the six-line one.
    EXPECT_EQ(33, LookUpGeneralMidiInstrument(L"Bass", nullptr, 1, nullptr, nullptr));
    EXPECT_EQ(26, LookUpGeneralMidiInstrument(L"Guitar", nullptr, 2, nullptr, nullptr));
    EXPECT_EQ(L"Unknown", GeneralMidiProgramName(41));
    // A missing file is passed over silently, without a message box.
    EXPECT_EQ(0, gBoxes);
}

TEST_F(GeneralMidiTest, MissingFileIsTriedAgainAndFoundFileKept) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"gm-late.txt";
    // A copy left by an interrupted run would make the first lookup succeed. The result is
    // ignored, as normally there is nothing to delete.
    DeleteFileW(path.c_str());
    SetGeneralMidiTablePathForTesting(path.c_str());
    EXPECT_EQ(1, LookUpGeneralMidiInstrument(L"Oboe", nullptr, -1, nullptr, nullptr));
    {
        // The path is not set again, so finding the oboe now proves that the failed read was not
        // remembered. The block ends the file's life before the last lookup.
        TempDataFile file(L"gm-late.txt", "69 \"Oboe\"\n");
        EXPECT_EQ(69, LookUpGeneralMidiInstrument(L"Oboe", nullptr, -1, nullptr, nullptr));
    }
    // Read once: the file is gone, the table stays.
    EXPECT_EQ(69, LookUpGeneralMidiInstrument(L"Oboe", nullptr, -1, nullptr, nullptr));
}

TEST_F(GeneralMidiTest, OverlongLineIsReportedAndCut) {
    // The 5000 spaces push "Tail" past the line buffer. Viola on the next line checks that reading
    // picks up again at the following line.
    std::string table = "41 \"Violin\"" + std::string(5000, ' ') + "\"Tail\"\n42 \"Viola\"\n";
    TempDataFile file(L"gm-long.txt", table);
    SetGeneralMidiTablePathForTesting(file.path());
    EXPECT_EQ(42, LookUpGeneralMidiInstrument(L"Viola", nullptr, -1, nullptr, nullptr));
    EXPECT_EQ(1, gBoxes);
    EXPECT_EQ(L"getLine() - Could not fit whole line into buffer.", gLastBoxText);
    EXPECT_EQ(L"Viola", GeneralMidiProgramName(42));
}

TEST_F(GeneralMidiTest, MalformedLinesDoNotCrash) {
    // Each line breaks one rule: a quote left open, no number, numbers too large for an integer,
    // signs without digits, a misspelt clef, and lastly a 400-character name with neither a
    // closing colon part nor a line break before the end of the file.
    const std::string kBroken =
        "41 \"Unclosed:TREBLE\n"
        "\"NoNumber\"\n"
        "99999999999999999999999999999999999 \"Huge\"\n"
        "1005 \"Kit\":999999999999999999999999999999999999:40:49\n"
        "57 \"Trumpet\":-:+:TREBLEX:15:8\n"
        "58 \"" +
        std::string(400, 'x') + "\"";
    TempDataFile file(L"gm-broken.txt", kBroken);
    SetGeneralMidiTablePathForTesting(file.path());
    InstrumentClefs clefs;
    int8_t transposition = 0;
    EXPECT_EQ(57, LookUpGeneralMidiInstrument(L"Trumpet", &transposition, -1, nullptr, &clefs));
    // The lone "-" and "+" amount to no transposition, and neither TREBLEX nor the bare 15 and 8
    // count as clefs.
    EXPECT_EQ(0, transposition);
    EXPECT_EQ(0, clefs.count);
    EXPECT_EQ(1, LookUpGeneralMidiInstrument(L"Huge", nullptr, -1, nullptr, nullptr));
    // With its quote left open, the name runs to the end of the line and takes the colon and
    // TREBLE with it.
    EXPECT_EQ(41, LookUpGeneralMidiInstrument(L"Unclosed:TREBLE", nullptr, -1, nullptr, nullptr));
    EXPECT_EQ(1005, LookUpGeneralMidiInstrument(L"Kit", nullptr, -1, nullptr, nullptr));
}

}  // namespace

namespace {

// Only the word lists are loaded here, as the canonical name does not come from the instrument
// table. The German "B" is the English B flat, so "1. Klarinette in B" becomes "Clarinet in Bb",
// its leading number dropped.
TEST_F(GeneralMidiTest, CanonicalNameComesFromTheEnglishList) {
    UseShippedWordLists();
    const struct {
        const char* name;
        const wchar_t* stave;
        bool found;
        const wchar_t* canonical;
    } kCases[] = {
        {"German, with its key",  L"1. Klarinette in B", true,  L"Clarinet in Bb"},
        {"Italian",               L"Violoncello",        true,  L"Cello"         },
        {"longest entry wins",    L"Bass Clarinet",      true,  L"Bass Clarinet" },
        {"English with a number", L"Violin 2",           true,  L"Violin"        },
        {"lower case",            L"tenor sax",          true,  L"Tenor Sax"     },
        {"not at a word start",   L"Xviolin",            false, L"Xviolin"       },
        {"unknown",               L"Theremin",           false, L"Theremin"      },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The name is replaced in place, so each case is copied into a writable buffer whose size
        // in characters is passed along. When nothing matches, the result is false and the text
        // stays as it was.
        wchar_t name[64];
        wcscpy(name, c.stave);
        EXPECT_EQ(c.found, CanonicalInstrumentName(name, 64));
        EXPECT_STREQ(c.canonical, name);
    }
}

}  // namespace
