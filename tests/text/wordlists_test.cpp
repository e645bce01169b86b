// Tests of the word lists: the shipped files load, the instrument lists line
// up across languages, and damaged lists are read safely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/wordlists.h"
#include "foundation/textconv.h"

namespace {

// Widens each byte to one character without a code page, which is right for a folder path in plain
// ASCII.
std::wstring DataFolder() {
    std::string folder = MERROWDALE_PROGRAM_DATA;
    return std::wstring(folder.begin(), folder.end());
}

// Copies the words in list order, so they can be indexed and compared after the list itself is
// released. A missing list gives an empty vector just as an empty list does; tests that need the
// difference call GetWordList.
std::vector<std::string> Words(WordListId id) {
    std::vector<std::string> words;
    const WordList* list = GetWordList(id);
    if (!list) return words;
    // NextListWord keeps its place in this offset, so it must start at 0 and be left alone between
    // calls.
    size_t offset = 0;
    const char* word;
    while (NextListWord(*list, &offset, &word)) words.push_back(word);
    return words;
}

// Compares whole words byte for byte, so case matters.
bool Holds(const std::vector<std::string>& words, const char* word) {
    for (const std::string& w : words)
        if (w == word) return true;
    return false;
}

// The lists are shared by the whole program, so each test loads them and releases them again. The
// ASSERT in SetUp keeps a test body from running after a failed load.
class ShippedWordLists : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadWordLists(DataFolder().c_str(), nullptr, 0)); }
    void TearDown() override { ReleaseWordLists(); }
};

TEST_F(ShippedWordLists, EveryListLoadsWithWords) {
    for (int id = 0; id < kWordListCount; id++) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(WordListFileName(WordListId(id)))));
        // Nine is the size of the shortest list checked here, the instrument types, whose exact
        // count is tested below.
        EXPECT_GE(Words(WordListId(id)).size(), 9u);
    }
    EXPECT_TRUE(Holds(Words(kTempoText), "Allegro"));
    EXPECT_TRUE(Holds(Words(kTechnText), "pizz"));
    EXPECT_TRUE(Holds(Words(kExprText), "dolce"));
    EXPECT_TRUE(Holds(Words(kLyricText), "Words"));
    EXPECT_TRUE(Holds(Words(kCompoText), "Arranged"));
    EXPECT_EQ(9u, Words(kInstTypeText).size());
}

// Translations are tied by position alone: word i has to name the same instrument in all three
// lists, so a word added to one list must be added to the others at the same place.
TEST_F(ShippedWordLists, InstrumentListsLineUpAcrossLanguages) {
    std::vector<std::string> english = Words(kInstrText), german = Words(kInstrTextD),
                             italian = Words(kInstrTextI);
    // Asserted, not just expected, because the loop uses the English index on the other two lists.
    ASSERT_EQ(english.size(), german.size());
    ASSERT_EQ(english.size(), italian.size());
    for (size_t i = 0; i < english.size(); i++) {
        if (english[i] == "Clarinet") {
            EXPECT_EQ("Klarinette", german[i]);
            EXPECT_EQ("Clarinetto", italian[i]);
        }
    }
    // 8-bit names read through the code page.
    EXPECT_TRUE(Holds(german, "Fl\xf6te"));
    // The list holds the single byte F6; only the conversion turns it into the wide character
    // U+00F6.
    EXPECT_STREQ(L"Fl\u00f6te", AnsiToWideTemp("Fl\xf6te", 0));
}

TEST(WordLists, MissingFileStopsTheLoadAndNamesIt) {
    wchar_t failed[MAX_PATH] = L"";
    EXPECT_FALSE(LoadWordLists(L"Z:\\no\\such\\folder", failed, MAX_PATH));
    // Only the file name is looked for, as the reported text is a full path.
    EXPECT_NE(nullptr, wcsstr(failed, L"insttypetext"));
    EXPECT_EQ(nullptr, GetWordList(kTempoText));
    ReleaseWordLists();
    ReleaseWordLists();  // a second release is harmless
}

TEST(WordLists, OversizedFileIsRefused) {
    wchar_t folder[MAX_PATH];
    // The returned path ends in a backslash, so the file name is appended directly.
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"insttypetext";
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(nullptr, file);
    // One byte over the limit, the smallest size that must be refused. The file takes the name of
    // the first list loaded, so the load stops there.
    std::string big(kMaxWordListBytes + 1, 'a');
    fwrite(big.data(), 1, big.size(), file);
    fclose(file);
    std::wstring folderText(folder);
    // With the backslash left on, the path joined by the loader could differ from the one expected
    // in failed.
    folderText.pop_back();  // no trailing backslash
    wchar_t failed[MAX_PATH] = L"";
    EXPECT_FALSE(LoadWordLists(folderText.c_str(), failed, MAX_PATH));
    EXPECT_EQ(path, failed);
    EXPECT_EQ(nullptr, GetWordList(kInstTypeText));
    DeleteFileW(path.c_str());
}

// A list ends at an empty word or at its last byte, whichever comes first: a, two zeros and b
// yields only a, while rit and tempo are both read without a closing zero. A zero inside the bytes
// before a name, as in 03 00, does not end the list.
TEST(WordLists, DamagedListsEndSafely) {
    const struct {
        const char* name;
        // Built with an explicit length, since a plain literal would stop at its first zero.
        std::string bytes;
        std::vector<std::string> words;
    } kCases[] = {
        {"no closing empty word", std::string("rit\0tempo",         9),    {"rit", "tempo"}},
        {"record cut at the end", std::string("\x01\x05Oboe\0\x03", 8),    {"Oboe"}        },
        {"records between names",
         std::string("\x03\x00\x01\x45Oboe\0\x01\x46Horn\0\0",      15),
         {"Oboe", "Horn"}                                                                  },
        {"empty",                 std::string(),                    {}   },
        {"words after the end are not read", std::string("a\0\0b\0",                               5), {"a"}                },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetWordListForTesting(kInstrText, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.words, Words(kInstrText));
    }
    ReleaseWordLists();
}

}  // namespace
