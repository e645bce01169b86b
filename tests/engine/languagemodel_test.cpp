// The language model's files load through their validation (broken data is a
// load error, never an engine failure), the user dictionary stores and finds
// words case-folded, and word scoring and the chord grammar judge words.
#include "engine/text/languagemodel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/paths.h"
#include "engine/text/userdictionary.h"
#include "engine/text/wordcost.h"
#include "enginetesting.h"

namespace {

// The last letter of each set lies outside ASCII, 0xC0 here and 0xE0 below, 32 apart like 'A' and
// 'a'. Both are known letters of the model but have no index in the n-gram file, which some tests
// rely on.
const std::string kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xC0";
const std::string kLower = "abcdefghijklmnopqrstuvwxyz\xE0";
const std::string kLetters = kUpper + kLower;
const std::string kDigits = "0123456789";

// A small well-formed model, section by section, for a test to break.
struct LanguageText {
    std::string symbolTypes = "SymbolTypesStart knownsymbols " + kLetters + kDigits +
                              ".,;:!?'()-/\"\x87\x88" + "\nwordstart " + kLetters + "\nwordend " + kLetters +
                              "\nwordmiddle " + kLetters + "'-\nmustbeword " + kLetters + "\nnumberstart " +
                              kDigits + "\nnumberend " + kDigits + "\nnumbermiddle " + kDigits +
                              ".,\nmustbenumber " + kDigits +
                              "\nwordseparator /\nhyphenator -\nstyleindicator *\nwidthindicator _\n"
                              "couldbegraphic +\nuppercase " +
                              kUpper + "\nlowercase " + kLower +
                              "\nokbeforeword (\"'\nokafterword .,;:!?)\"'\nokbeforenumber (\n"
                              "okafternumber .,)\nSymbolTypesEnd\n";
    std::string punctuation =
        "PuncStringsStart beforeword ( \" afterword . , ; : ! ? ) .\" beforenumber ( afternumber . , "
        "PuncStringsEnd\n";
    // The cost checks below are worked out from these figures, chiefly inuserdictcost 5,
    // nodictwordcost 20, nodictwordperlencost 5 and knownpuncper1cost 2. A change here has to be
    // carried into those sums.
    std::string costs =
        "DictionaryCostsStart tgramtowordfreq_len3 0 tgramtowordfreq_len4 0 tgramtowordfreq_per1 0 "
        "notindictcost 40 wierdtgramcharcost 40 ucifornonucicost 10 blockcapscost 10 twoletterwordcost 10 "
        "wordtoolongcost 10 inuserdictcost 5 wierdcost 100 wierdperlencost 20 nodictwordcost 20 "
        "nodictwordperlencost 5 numbercost 10 numberperlencost 2 numberperlensqcostx10 1 "
        "wordseparatorcost 10 apostropheesscost 5 knownpuncper1cost 2 unknownpuncper1cost 10 "
        "badpuncper1cost 40 DictionaryCostsEnd\n";
    std::string loneCosts = LoneCosts();
    std::string unsafe = "UnsafeStringSegStart unsafesegs rn cl unsafeingoodword ii UnsafeStringSegsEnd\n";

    static std::string LoneCosts() {
        std::string text = "LoneCostsStart\n";
        for (char c : kLetters + kDigits + ".,;:!?'()-/\"\x87\x88") text += std::string(1, c) + " 40\n";
        // 'a' and '.' are listed a second time after their general cost of 40. The later entry
        // wins, which gives the 7 and the 9 expected further down.
        return text + "a 7\n. 9\nLoneCostsEnd\n";
    }
    // The loader accepts the sections in this order only.
    std::string Text() const { return symbolTypes + punctuation + costs + loneCosts + unsafe; }
};

// Three different values, so that a sum tells which of the tables it came from.
constexpr uint8_t kUnigramCost = 10, kBigramCost = 20, kTrigramCost = 30;

// "sylngram.bin": a-z and A-Z share the indexes 0-25, the apostrophe is 26.
std::string LetterNgramFile() {
    // The first byte is N = 27, the number of letter indexes. The lengths are passed explicitly
    // because a string built from a plain literal would stop at the first zero byte.
    std::string bytes = std::string("\x1B\0\0\0", 4) + std::string(256, '\0');
    // 0xFF marks a character without an index. This table begins at byte 4 + 256 = 260, the offset
    // used below to spoil one entry.
    std::string index(256, '\xFF');
    for (int i = 0; i < 26; i++) index[size_t('a' + i)] = index[size_t('A' + i)] = char(i);
    index['\''] = 26;
    bytes += index;
    // The three cost tables have N, N x N and N x N x N entries: 27, 729 and 19683.
    bytes += std::string(27, char(kUnigramCost)) + std::string(3, '\0');
    bytes += std::string(729, char(kBigramCost)) + std::string(1, '\0');
    bytes += std::string(19683, char(kTrigramCost)) + std::string(3, '\0');
    return bytes;
}

class LanguageModelTest : public enginetesting::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Has to follow the base class's SetUp, so that the engine's paths lead into the folder
        // prepared there, where Load writes its files.
        engine::BuildEngineResourceFolder();
    }
    std::filesystem::path English() const { return folder_.data() / "Langs" / "English"; }
    // Writes all three files on every call, so nothing from an earlier load in the same test
    // remains, and returns null on success or the error token.
    engine::EngineErrorToken Load(const std::string& text, const std::string& ngrams = LetterNgramFile(),
                                  const std::string& dictionary = "") {
        enginetesting::WriteWholeFile(English() / "langdata.txt", text);
        enginetesting::WriteWholeFile(English() / "sylngram.bin", ngrams);
        enginetesting::WriteWholeFile(folder_.data() / "User" / "dict.txt", dictionary);
        return engine::LoadLanguageModel("English");
    }
    // Returns nothing because ASSERT_EQ needs a void function. A failure leaves only this helper;
    // the calling test goes on.
    void LoadGood(const std::string& dictionary = "") {
        ASSERT_EQ(nullptr, Load(LanguageText().Text(), LetterNgramFile(), dictionary));
    }
};

std::string Strings(int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += " p" + std::to_string(i);
    return text;
}

TEST_F(LanguageModelTest, BrokenFilesFailTheLoadWithItsToken) {
    const std::string good = LanguageText().Text();
    std::string ngrams = LetterNgramFile();
    // The cut at 20000 falls within the last table, so the header, the letter indexes and the two
    // smaller tables are still complete.
    std::string n26 = ngrams, shortFile = ngrams.substr(0, 20000), index30 = ngrams;
    n26[0] = 26;
    // With N = 27 a usable index is 0 to 26, or 0xFF for none; 30 would point beyond the tables.
    index30[260 + 'q'] = 30;
    LanguageText reordered, punctuation250, punctuation251, lone256, longString, longLone;
    // Text() keeps its order, so swapping the two strings puts the punctuation section first.
    reordered.symbolTypes.swap(reordered.punctuation);
    punctuation250.punctuation =
        "PuncStringsStart beforeword" + Strings(250) + " afterword beforenumber afternumber PuncStringsEnd ";
    punctuation251.punctuation =
        "PuncStringsStart beforeword" + Strings(251) + " afterword beforenumber afternumber PuncStringsEnd ";
    // Placed before the end marker, where it follows the valid entry for 'b'. 256 is one more than
    // a byte can hold.
    lone256.loneCosts.insert(lone256.loneCosts.find("LoneCostsEnd"), "b 256\n");
    longString.punctuation = "PuncStringsStart beforeword (((((( afterword PuncStringsEnd ";
    longLone.loneCosts = "LoneCostsStart ab 3 LoneCostsEnd ";
    struct Case {
        const char* name;
        std::string text, ngrams;
        bool loads;
    } cases[] = {
        {"well formed",                    good,                  ngrams,    true },
        {"sections out of order",          reordered.Text(),      ngrams,    false},
        {"250 punctuation strings",        punctuation250.Text(), ngrams,    true },
        {"251 punctuation strings",        punctuation251.Text(), ngrams,    false},
        {"a known symbol's lone cost 256", lone256.Text(),        ngrams,    false},
        {"a 6-character punctuation",      longString.Text(),     ngrams,    false},
        {"a lone-cost token of two",       longLone.Text(),       ngrams,    false},
        {"N = 26",                         good,                  n26,       false},
        {"a short n-gram file",            good,                  shortFile, false},
        {"a letter index of 30",           good,                  index30,   false},
    };
    // Good and broken rows alternate, so this also shows that a failed load does not spoil the
    // next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::EngineErrorToken token = Load(c.text, c.ngrams);
        if (c.loads)
            EXPECT_EQ(nullptr, token);
        else
            EXPECT_STREQ("Xspllinit", token);
    }
    // The last row left well-formed language data on disk, so the missing n-gram file alone makes
    // this load fail.
    std::filesystem::remove(English() / "sylngram.bin");
    EXPECT_STREQ("Xspllinit", engine::LoadLanguageModel("English"));
}

TEST_F(LanguageModelTest, TablesHoldWhatTheFileSays) {
    LoadGood();
    // The fourth character is not compared, which makes these two equal, while a shorter string
    // sorts before a longer one that begins with it.
    EXPECT_EQ(0u, engine::ComparePunctuationStrings("abcd", "abcx"));
    EXPECT_GT(0, engine::ComparePunctuationStrings("ab", "abc"));
    EXPECT_TRUE(engine::FindPunctuationString(engine::AfterWordStrings, ".\""));
    EXPECT_TRUE(engine::FindPunctuationString(engine::AfterWordStrings, ")"));
    EXPECT_FALSE(engine::FindPunctuationString(engine::AfterWordStrings, "!!"));
    EXPECT_EQ(uint32_t{engine::kCannotStartClass | engine::kCannotEndClass}, engine::CharacterClassTable[0]);
    // '%' is not among the known symbols, and such a character can neither start nor end a word.
    EXPECT_EQ(uint32_t{engine::kCannotStartClass | engine::kCannotEndClass},
              engine::CharacterClassTable['%']);
    EXPECT_TRUE(engine::HasCharacterClass('-', engine::kHyphenatorClass));
    // '(' may stand before a word, but that does not make it a character a word can start with.
    EXPECT_TRUE(engine::HasCharacterClass('(', engine::kCannotStartClass));
    EXPECT_EQ(7, engine::GetLoneCost('a'));
    // 192 folds to 224, 32 higher, like the ASCII letters. 215 lies in the same range but stays as
    // it is, and 129 moves up by just one, so folding is not a single fixed offset.
    EXPECT_EQ(224, engine::FoldCharacter(192));
    EXPECT_EQ(215, engine::FoldCharacter(215));
    EXPECT_EQ(130, engine::FoldCharacter(129));
    EXPECT_EQ('z', engine::FoldCharacter('Z'));
    int32_t count = 0;
    const engine::UnsafeSegmentList& unsafe = engine::GetUnsafeSegmentList(&count);
    ASSERT_EQ(2, count);
    // The file lists "rn" first, so the table does not keep the file's order.
    EXPECT_EQ(0, std::strncmp(unsafe.segments[0], "cl", 5));
    engine::GetUnsafeInGoodWordList(&count);
    EXPECT_EQ(1, count);
}

// Needs no loaded model. An accidental is not accepted on every root: "A#" and "F#m7b5" pass,
// "Cb", "E#" and "Fb7" do not. A slash must be followed by a valid note, and "maj" or "Maj" is
// read where "MAJ" is not.
TEST(ChordSymbolTest, KnowsChordSymbols) {
    struct Case {
        const char* word;
        bool chord;
    } cases[] = {
        {"Bb7",      true },
        {"Bm",       true },
        {"Am7/G",    true },
        {"C/E",      true },
        {"F#m7b5",   true },
        {"A\x87",    true },
        {"A#",       true },
        {"C",        true },
        {"Gm(maj7)", false},
        {"Cb",       false},
        {"E#",       false},
        {"Fb7",      false},
        {"H7",       false},
        {"C/",       false},
        {"C/H",      false},
        {"CMAJ7",    false},
        {"Cmaj7",    true },
        {"CMaj7",    true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(c.chord, engine::IsChordSymbol(c.word));
    }
}

TEST_F(LanguageModelTest, DictionaryWordsMatchByTheirCase) {
    // Costs are counted in units of 102. A word found in the user dictionary costs 5 units; an
    // unknown one costs 20 plus 5 for each of its five letters, 45 units.
    const int32_t hit = 5 * 102;
    const int32_t miss = (20 + 5 * 5) * 102;
    struct Case {
        const char* dictionary;
        const char* word;
        int32_t cost;
    } cases[] = {
        {"hello", "HELLO", hit },
        {"hello", "Hello", hit },
        {"hello", "hello", hit },
        {"Hello", "Hello", hit },
        {"Hello", "hello", miss},
        {"HELLO", "hello", miss},
        {"HELLO", "Hello", miss},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dictionary) + " / " + c.word);
        // Loading again replaces the dictionary; otherwise the "hello" of the first rows would
        // turn the misses into hits.
        LoadGood(c.dictionary);
        EXPECT_EQ(c.cost, engine::WordCost(c.word, engine::kDictionaryWord));
    }
    // A listed trailing string costs 2 per character, an unknown word 20 + 5 per letter.
    EXPECT_EQ((20 + 5 * 4 + 2) * 102, engine::WordCost("help!", engine::kDictionaryWord));
    // The dictionary does not contain this word: a chord symbol costs the same 5 units as a listed
    // word.
    EXPECT_EQ(5 * 102, engine::WordCost("Am7/G", engine::kDictionaryWord));
}

TEST_F(LanguageModelTest, EveryCostIsAWholeNumberOfUnits) {
    LoadGood("hello");
    EXPECT_EQ(53, engine::WordLengthTerm(10));
    // Ten letters hold eight trigrams, so this is 53 + 10 x 8 x 30 / 24 = 153, not yet multiplied
    // by the unit of 102.
    EXPECT_EQ(53 + 10 * 8 * kTrigramCost / 24, engine::LetterNgramCost("abcdefghij", 10));
    EXPECT_EQ((40 + 19) * 102, engine::WordCost("\xE0", engine::kLetterNgramWord))
        << "a letter outside the alphabet";
    EXPECT_EQ(9 * 102, engine::WordCost(".", engine::kDictionaryWord)) << "a lone character";
    // "ab" has one bigram, so the sum is 14 + 20 = 34 units, and the hyphen adds nothing.
    EXPECT_EQ((14 + kBigramCost) * 102, engine::WordCost("ab-", engine::kLetterNgramWord))
        << "a trailing hyphen is free in mode 0";
    // The words include punctuation alone, digits mixed with letters, codes above ASCII, 36
    // letters in a row and an empty word, so the whole-unit rule is tried on the odd paths through
    // the scoring too.
    for (const char* word : {"hello", "Hello,", "(HELLO)", "x", "3.5", "a1b2", "((!!",
                             "\x9E"
                             "ne",
                             "don\x91t", "abcdefghijklmnopqrstuvwxyzabcdefghij", ""})
        for (int32_t mode : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(word) + " mode " + std::to_string(mode));
            EXPECT_EQ(0, engine::WordCost(word, mode) % 102);
        }
}

TEST_F(LanguageModelTest, UserDictionaryTrimsFoldsAndSplits) {
    LoadGood("Hello hello (Hallelujah! ((!! don't " + std::string(40, 'q'));
    // The five are "Hello", "Hallelujah", "don't" and the two pieces of the 40 letters, 31 and 9
    // long. "hello" folds to the same word as "Hello" and is dropped, and nothing is left of
    // "((!!" once its punctuation is trimmed.
    EXPECT_EQ(5, engine::UserWords.count);
    int32_t entry = engine::FindUserWord("HELLO");
    ASSERT_LE(0, entry);
    // The search ignores case, but the entry keeps the spelling that came first.
    EXPECT_STREQ("Hello", engine::UserWordAt(entry));
    EXPECT_LE(0, engine::FindUserWord("hallelujah"));
    EXPECT_LE(0, engine::FindUserWord("don't"));
    EXPECT_LE(0, engine::FindUserWord(std::string(31, 'q').c_str()));
    EXPECT_LE(0, engine::FindUserWord(std::string(9, 'q').c_str()));
    EXPECT_EQ(-1, engine::FindUserWord("((!!"));
    EXPECT_EQ(-1, engine::FindUserWord("help"));
}

TEST_F(LanguageModelTest, UserDictionaryGrowsItsBlocks) {
    LoadGood();
    ASSERT_EQ(0, engine::UserWords.count);
    EXPECT_EQ(-1, engine::FindUserWord("anything"));
    // The load brought in no words, so the blocks are set up here before the first one is added.
    ASSERT_TRUE(engine::CreateUserDictionaryBlocks());
    auto word = [](int i) {  // distinct 11-letter words
        std::string w = "wordaaaaaaa";
        // Writes i in base 26 from the right, with 'a' as zero: 27 gives "wordaaaaabb". Distinct
        // words matter, because a repeated one would not take up new space.
        for (int p = 10; i > 0; p--, i /= 26) w[size_t(p)] = char('a' + i % 26);
        return w;
    };
    int i = 0;
    // With its terminator a word takes 12 characters, so 998 of them come to 11976 and the pool
    // still has its first size. The next one doubles it, a little before the pool is completely
    // full.
    for (; i < 998; i++) ASSERT_EQ(nullptr, engine::AddUserWord(word(i).c_str(), nullptr));
    EXPECT_EQ(12000, engine::UserWords.poolCapacity);
    ASSERT_EQ(nullptr, engine::AddUserWord(word(i++).c_str(), nullptr));
    EXPECT_EQ(24000, engine::UserWords.poolCapacity);
    // The index also grows one step early: 5999 words leave its 6000 places as they are, and
    // adding the 6000th doubles them.
    for (; i < 5999; i++) ASSERT_EQ(nullptr, engine::AddUserWord(word(i).c_str(), nullptr));
    EXPECT_EQ(6000, engine::UserWords.indexCapacity);
    ASSERT_EQ(nullptr, engine::AddUserWord(word(i++).c_str(), nullptr));
    EXPECT_EQ(12000, engine::UserWords.indexCapacity);
}

}  // namespace
