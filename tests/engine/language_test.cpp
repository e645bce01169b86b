/*
 * Checks how the engine chooses its language, builds the paths of its data files and reads tokens
 * from them. The tests follow that chain: language name and letter table, joining of two path
 * parts, the data folder made from the program folder, and finally a real file opened and split at
 * white space. The letter table is global and keeps what earlier calls added, so tests that add
 * letters use codes of their own. The folders are global too: SetEngineProgramFolder comes first,
 * then BuildEngineResourceFolder, and only then do the path functions give results.
 */
#include "engine/core/language.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/paths.h"
#include "enginetesting.h"

namespace {

using engine::EngineLanguage;
using engine::LetterClassTable;

struct LanguageCase {
    const char* name;
    const char* requested;
    const char* expected;
};
static const LanguageCase kLanguageCases[] = {
    {"Danish",                  "Danish",     "Danish" },
    {"Dutch",                   "Dutch",      "Dutch"  },
    {"English",                 "English",    "English"},
    {"French",                  "French",     "French" },
    {"German",                  "German",     "German" },
    {"Italian",                 "Italian",    "Italian"},
    {"Latin",                   "Latin",      "Latin"  },
    {"Spanish",                 "Spanish",    "Spanish"},
    {"the comparison is exact", "english",    "English"},
    {"a language without data", "Portuguese", "English"},
    {"an empty name",           "",           "English"},
    {"no name",                 nullptr,      "English"},
};

TEST(SetEngineLanguage, TakesTheEightLanguagesAndFallsBackToEnglish) {
    for (const LanguageCase& c : kLanguageCases) {
        SCOPED_TRACE(c.name);
        // Without this step a row expecting English could pass on the English left by the row
        // before it.
        engine::SetEngineLanguage("Latin", "");  // something else first
        // A copy of the whole table, so that the comparison after the switch notices a change to
        // any of its 256 codes.
        std::array<char, 256> before = LetterClassTable;
        engine::SetEngineLanguage(c.requested, "");
        EXPECT_STREQ(c.expected, EngineLanguage);
        EXPECT_EQ(before, LetterClassTable);
    }
    engine::SetEngineLanguage("English", "");
}

TEST(SetEngineLanguage, ExtraLettersBecomeAccepted) {
    // These two hold only while nothing earlier in the process has accepted the codes. Another
    // test that adds letters has to pick different ones, or this one stops here.
    ASSERT_EQ('-', LetterClassTable[0xE9]);
    ASSERT_EQ('-', LetterClassTable[0xDF]);
    engine::SetEngineLanguage("French", "\xE9\xDF");
    EXPECT_EQ('#', LetterClassTable[0xE9]);
    EXPECT_EQ('#', LetterClassTable[0xDF]);
    engine::SetEngineLanguage("English", "");
    // Switching back to English does not restore the table, so accepted letters pile up over the
    // life of the process.
    EXPECT_EQ('#', LetterClassTable[0xE9]) << "letters are never taken back";
}

struct ReservedCase {
    const char* name;
    const char* extraLetters;  // a free letter, then a reserved one
    unsigned char freeLetter;
};
// Each row has a different free letter because the table never gives one back: with a shared
// letter, the first row would make the later checks pass whatever the call did.
static const ReservedCase kReservedCases[] = {
    {"space",                       "\xC0 ",    0xC0},
    {"control code",                "\xC1\x01", 0xC1},
    {"tilde",                       "\xC2~",    0xC2},
    {"delete",                      "\xC3\x7F", 0xC3},
    {"no-break space",              "\xC4\xA0", 0xC4},
    {"reserved 0x80",               "\xC5\x80", 0xC5},
    {"0x96, accepted but reserved", "\xC6\x96", 0xC6},
};

TEST(SetEngineLanguage, AReservedExtraLetterIsFatalAfterTheLettersBeforeIt) {
    for (const ReservedCase& c : kReservedCases) {
        SCOPED_TRACE(c.name);
        engine::SetEngineLanguage("English", "");
        // The letters are taken from left to right and the language name is set after them. For
        // "\xC0 " the code 0xC0 is already accepted when the space throws, while the name is still
        // the English set just before.
        EXPECT_THROW(engine::SetEngineLanguage("German", c.extraLetters), engine::EngineFatalError);
        EXPECT_STREQ("English", EngineLanguage);
        EXPECT_EQ('#', LetterClassTable[c.freeLetter]);
    }
}

TEST(LetterClassTable, StartsWithPrintableAsciiAndTheProgramsSymbolCodes) {
    // Printable is not enough to be accepted: '%', '<', '>' and '^' are in the rejected list. The
    // table may already hold letters from the tests above, so the rejected codes must not include
    // any that those tests add.
    const unsigned char accepted[] = {'!',  '$',  '&',  ';',  '=',  '?',  ']',  '_', '}',
                                      0x87, 0x88, 0x90, 0x91, 0x94, 0x96, 0x9E, 0x9F};
    const unsigned char rejected[] = {0,    ' ',  '%',  '<',  '>',  '^',  '~',  0x7F,
                                      0x80, 0x86, 0x89, 0x8F, 0x92, 0x97, 0xA0, 0xFF};
    for (unsigned char code : accepted) EXPECT_EQ('#', LetterClassTable[code]) << int(code);
    for (unsigned char code : rejected) EXPECT_EQ('-', LetterClassTable[code]) << int(code);
    // Goes through every code so that a reserved one outside the two lists is caught as well. 0x96
    // is left out because it is both reserved and accepted from the start.
    for (int code = 0; code < 256; code++)
        if (engine::IsReservedLetterCode(static_cast<unsigned char>(code)) && code != 0x96) {
            EXPECT_EQ('-', LetterClassTable[code]) << "reserved code " << code << " accepted";
        }
}

struct JoinCase {
    const char* name;
    std::string folder, file;
    std::string expected;
};

// A result that does not fit comes back as an empty string, never as a cut path. The separator
// counts: 257 + 1 + 4 = 262 characters are joined, while 258 + 1 + 4 and 250 + 1 + 12, both 263,
// are refused.
TEST(JoinEnginePath, JoinsWithABackslashWhileTheResultFits) {
    const std::string f250(250, 'f'), f257(257, 'f'), f258(258, 'f');
    const JoinCase cases[] = {
        {"plain",                           "C:\\Program", "User",         "C:\\Program\\User"},
        {"250 + User gives 255",            f250,          "User",         f250 + "\\User"    },
        {"250 + 12 characters is too long", f250,          "123456789012", ""                 },
        {"263 characters fit",              f257,          "User",         f257 + "\\User"    },
        {"264 do not",                      f258,          "User",         ""                 },
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        char out[engine::kEnginePathSize];
        EXPECT_EQ(c.expected, engine::JoinEnginePath(c.folder.c_str(), c.file.c_str(), out));
    }
    char out[engine::kEnginePathSize] = "C:\\data";
    // The folder and the output are the same buffer here, so the join has to append without first
    // clearing or overwriting what it reads.
    EXPECT_STREQ("C:\\data\\Langs", engine::JoinEnginePath(out, "Langs", out)) << "in place";
    // A missing file name gives an empty result too, and it replaces the path left in the buffer
    // by the call above.
    EXPECT_STREQ("", engine::JoinEnginePath("C:\\data", nullptr, out));
}

class DataPathTest : public ::testing::Test {
protected:
    // The program folder outlives the test, so it is set anew here; TearDown runs even when an
    // assertion has ended the test early.
    void TearDown() override { engine::SetEngineProgramFolder(""); }
};

TEST_F(DataPathTest, EveryDataFileLiesUnderResourcesOrvak) {
    // The program folder carries its own closing backslash, and the expected paths show no second
    // one before "Resources".
    engine::SetEngineProgramFolder("C:\\Merrowdale\\");
    engine::BuildEngineResourceFolder();
    EXPECT_STREQ("C:\\Merrowdale\\Resources\\Orvak", engine::EngineResourceFolder);
    struct PathCase {
        const char* name;
        const char* path;
        const char* expected;
    };
    // All built before any is compared: each kind has a buffer of its own.
    const PathCase cases[] = {
        {"n-grams",         engine::LanguageNgramPath("German"),
         "C:\\Merrowdale\\Resources\\Orvak\\Langs\\German\\sylngram.bin"                                            },
        {"language data",   engine::LanguageDataPath("German"),
         "C:\\Merrowdale\\Resources\\Orvak\\Langs\\German\\langdata.txt"                                            },
        {"symbols",         engine::SymbolPrototypePath(),       "C:\\Merrowdale\\Resources\\Orvak\\Learned\\fssOLD"},
        {"noteheads",       engine::NoteheadPrototypePath(),     "C:\\Merrowdale\\Resources\\Orvak\\Learned\\nhOLD" },
        {"text classifier", engine::TextClassifierPath(),        "C:\\Merrowdale\\Resources\\Orvak\\Learned\\Text"  },
        {"user dictionary", engine::UserDictionaryPath(),        "C:\\Merrowdale\\Resources\\Orvak\\User\\dict.txt" },
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.expected, c.path);
    }
}

// 239 + 1 + 15 characters make the 255 asserted below. The folder itself is valid, so nothing
// throws; the failure shows later, as an empty path for each file.
TEST_F(DataPathTest, APathTooLongForItsBufferComesBackEmpty) {
    // With "Resources\Orvak" the data folder is 255 characters long: "\Learned"
    // and "\User" still fit, the file names after them do not.
    std::string program = std::string(239, 'p') + "\\";
    engine::SetEngineProgramFolder(program.c_str());
    engine::BuildEngineResourceFolder();
    ASSERT_EQ(255u, std::strlen(engine::EngineResourceFolder));
    EXPECT_STREQ("", engine::SymbolPrototypePath());
    EXPECT_STREQ("", engine::UserDictionaryPath());
    EXPECT_STREQ("", engine::LanguageNgramPath("English"));
    // The empty path ends as a null file, so a caller that tests the result of the open needs no
    // separate test for a path that was too long.
    EXPECT_EQ(nullptr, engine::OpenEngineFile(engine::LanguageDataPath("English"), "r"));
}

// Unlike a single file's path, a data folder that is too long stops the engine, since every data
// path starts with it. The program folder is set outside the EXPECT_THROW, so even 400 characters
// must pass there and fail only when the data folder is built.
TEST_F(DataPathTest, ADataFolderOf264CharactersIsFatal) {
    const struct {
        const char* name;
        size_t programLength;
        bool fatal;
    } cases[] = {
        {"263 characters fit",                 248, false},
        {"264 do not",                         249, true },
        {"a program folder beyond any buffer", 400, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::SetEngineProgramFolder(std::string(c.programLength, 'p').c_str());
        if (c.fatal)
            EXPECT_THROW(engine::BuildEngineResourceFolder(), engine::EngineFatalError);
        else
            EXPECT_NO_THROW(engine::BuildEngineResourceFolder());
    }
}

// A file in a temporary folder, opened by a path with "\" separators as the
// engine builds them.
class TokenFile {
public:
    // The file is written through the platform's own path type and then opened with a backslash
    // before its name, so the opening has to cope with that separator on every system. Binary mode
    // keeps "\r\n" as two characters for the reader.
    explicit TokenFile(const std::string& text) {
        enginetesting::WriteWholeFile(temp_.path() / "tokens.txt", text);
        std::string path = temp_.path().string() + "\\tokens.txt";
        file_ = engine::OpenEngineFile(path.c_str(), "rb");
    }
    // A destructor's body runs before the members are destroyed, so the file is closed while its
    // temporary folder still exists. The object must not be copied, as both copies would close the
    // same file.
    ~TokenFile() {
        if (file_) std::fclose(file_);
    }
    FILE* get() const { return file_; }

private:
    enginetesting::TempFolder temp_;
    FILE* file_ = nullptr;
};

// The room includes the terminator: a room of 4 takes three characters, so "abcdefgh" comes out as
// "abc", "def" and "gh" over three calls.
struct TokenCase {
    const char* name;
    const char* text;
    int room;
    std::vector<std::string> tokens;
};
static const TokenCase kTokenCases[] = {
    {"spaces before and between",   "  abc def",            16, {"abc", "def"}      },
    {"every kind of white space",   "\t\n\v\f\r x\r\ny \n", 16, {"x", "y"}          },
    {"a run longer than the room",  "abcdefgh",             4,  {"abc", "def", "gh"}},
    {"a run that exactly fills it", "abc",                  4,  {"abc"}             },
    {"an empty file",               "",                     16, {}                  },
    {"only white space",            " \n\t ",               16, {}                  },
};

TEST(ReadEngineToken, ReadsWhiteSpaceDelimitedTokensAndKeepsTheRestForTheNextCall) {
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE(c.name);
        TokenFile file(c.text);
        ASSERT_NE(nullptr, file.get()) << "a path with \\ separators opens";
        // As large as the largest room in the table; a row with more room needs a larger buffer
        // here.
        char buffer[16];
        for (const std::string& expected : c.tokens) {
            EXPECT_EQ(int(expected.size()), engine::ReadEngineToken(file.get(), buffer, c.room));
            EXPECT_EQ(expected, buffer);
        }
        // After the last token the reader returns 0 and clears the buffer, whether white space or
        // nothing at all was left. For "abc" with room 4 this also shows that a token which just
        // fits leaves no empty one behind it.
        EXPECT_EQ(0, engine::ReadEngineToken(file.get(), buffer, c.room));
        EXPECT_STREQ("", buffer);
    }
}

TEST(ReadEngineToken, PutsTheEndingWhiteSpaceBack) {
    TokenFile file("  abc def");
    char buffer[16];
    ASSERT_EQ(3, engine::ReadEngineToken(file.get(), buffer, 16));
    // The space that ended "abc" is still the next character in the stream, so code that reads on
    // by itself after a token sees the delimiter.
    EXPECT_EQ(' ', std::getc(file.get()));
    // A room of 1 holds just the terminator. No character could ever be taken from the file, so
    // the call throws instead of returning an empty token that looks like the end.
    EXPECT_THROW(engine::ReadEngineToken(file.get(), buffer, 1), engine::EngineFatalError);
}

}  // namespace
