// Stored-score names and the state files' layouts: default and file-derived
// names, the full list, the rename rule; prefs and ui files of older versions
// and cut short, and the values the ui file's zoom and placement come back as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handwriting/documents/statefiles.h"
#include "handwriting/documents/storedscorenames.h"

namespace storedscores_test {

// Turns plain names into a list whose entries keep the given order, so index i in a test is
// names[i]. Names are neither checked nor made unique here, which lets a test fill a list with
// duplicates. The list's current entry is left at its default, so a test that needs an open score
// sets it itself.
StoredScoreList ListOf(std::vector<std::wstring> names) {
    StoredScoreList list;
    for (const std::wstring& n : names) {
        StoredScoreEntry e{};
        // wcsncpy writes no terminator when the source fills the limit. Copying one character less
        // than the entry holds, into a zeroed entry, keeps a cut name terminated.
        wcsncpy(e.name, n.c_str(), kStoredScoreEntryChars - 1);
        // Entries that MakeUniqueScoreName adds carry kStoredScoreNewName as well; these stand for
        // scores that were there before.
        e.flags = kStoredScoreListed;
        list.entries.push_back(e);
    }
    return list;
}

// Each case starts from a fresh list and asks for one name. A free file name is used as it stands.
// A taken one counts on from its own number: with Sonata 3 and Sonata 4 present, "Sonata 3.opt"
// tries 3, then 4, and settles on 5. A taken name without a number goes on at 2, and names match
// regardless of case, so "sonata" blocks "Sonata". Sources that leave no usable name fall back to
// the numbered default.
TEST(StoredScoreNames, NewNames) {
    struct Case {
        const char* name;
        std::vector<std::wstring> existing;
        // Null stands for a score that comes from no file, which gets the default base and a
        // number.
        const wchar_t* source;
        std::wstring expected;
    };
    const Case cases[] = {
        {"a gap at 2",              {L"Scrivlet Score 1", L"scrivlet score 3"}, nullptr,                    L"Scrivlet Score 2"},
        {"Sonata 3 free",           {},                                         L"C:\\Music\\Sonata 3.opt", L"Sonata 3"        },
        {"Sonata 3 taken",          {L"Sonata 3", L"Sonata 4"},                 L"C:\\Music\\Sonata 3.opt", L"Sonata 5"        },
        {"Sonata free",             {L"Sonata 2"},                              L"/music/Sonata.opt",       L"Sonata"          },
        {"Sonata taken",            {L"sonata"},                                L"Sonata.opt",              L"Sonata 2"        },
        {"Sonata 1 gives Sonata",   {},                                         L"Sonata 1.opt",            L"Sonata"          },
        {"backslash path",          {},                                         L"D:\\Scores\\Waltz.svl",   L"Waltz"           },
        {"no file name",            {},                                         L"SK_NO_FILE_NAME",         L"Scrivlet Score 1"},
        {"only an extension",       {},                                         L"C:\\a\\.opt",             L"Scrivlet Score 1"},
        {"a name no path may hold", {},                                         L"C:\\a\\What?.opt",        L"Scrivlet Score 1"},
        {"a bare number",           {},                                         L"7.opt",                   L"7"               },
        {"spaces and a number",     {},                                         L"C:\\a\\ 0.opt",           L"Scrivlet Score 1"},
        {"only spaces",             {},                                         L"C:\\a\\   .opt",          L"Scrivlet Score 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredScoreList list = ListOf(c.existing);
        int32_t next = 0;
        ASSERT_TRUE(MakeUniqueScoreName(list, c.source, kDefaultScoreBase, true, &next));
        // The new entry goes to the end and becomes current, so its index equals the old count.
        // This is an assertion because the next lines dereference Current().
        ASSERT_EQ(list.current, int(c.existing.size()));
        EXPECT_EQ(std::wstring(list.Current()->name), c.expected);
        EXPECT_EQ(list.Current()->flags, kStoredScoreNewName | kStoredScoreListed);
    }
}

// The number handed back is one above the number just used, and the tests below check that it does
// not stop a freed number from being used again.
TEST(StoredScoreNames, NumbersFullListAndReuse) {
    StoredScoreList list = ListOf({L"Scrivlet Score 1", L"Scrivlet Score 3"});
    int32_t next = 0;
    ASSERT_TRUE(MakeUniqueScoreName(list, nullptr, kDefaultScoreBase, true, &next));
    // Names 1 and 3 are taken, so the gap at 2 is filled and 3 is handed back, although 3 itself
    // is in use.
    EXPECT_EQ(next, 3);
    // The untouched new score is renamed in place, not added again.
    ASSERT_TRUE(MakeUniqueScoreName(list, L"Fugue.svl", kDefaultScoreBase, true, &next));
    EXPECT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(std::wstring(list.entries[2].name), L"Fugue");

    // The open empty score with the newest number deleted: its number comes back.
    list = ListOf({L"Scrivlet Score 1", L"Scrivlet Score 2", L"Scrivlet Score 3", L"Scrivlet Score 4"});
    ASSERT_TRUE(MakeUniqueScoreName(list, nullptr, kDefaultScoreBase, false, &next));
    EXPECT_EQ(std::wstring(list.Current()->name), L"Scrivlet Score 5");
    list.entries.pop_back();
    // The current index pointed at the entry just removed, so it must be cleared before the list
    // is used again.
    list.current = -1;
    ASSERT_TRUE(MakeUniqueScoreName(list, nullptr, kDefaultScoreBase, false, &next));
    EXPECT_EQ(std::wstring(list.Current()->name), L"Scrivlet Score 5");
    // Number 5 was used again, so the next number is 6.
    EXPECT_EQ(next, 6);

    // The entries all share a name unlike the default base, so no numbered name is taken and only
    // the entry count can cause the refusal. One call fills the last place; the next must fail and
    // leave the size unchanged.
    list = ListOf(std::vector<std::wstring>(kMaxStoredScores - 1, L"Score"));
    ASSERT_TRUE(MakeUniqueScoreName(list, nullptr, kDefaultScoreBase, false, &next)) << "the 1024th";
    EXPECT_FALSE(MakeUniqueScoreName(list, nullptr, kDefaultScoreBase, false, &next)) << "the 1025th";
    EXPECT_EQ(list.entries.size(), size_t(kMaxStoredScores));
}

TEST(StoredScoreNames, RenameRuleAndLookup) {
    struct Case {
        std::wstring name;
        bool accepted;
    };
    // clang-format off
    const Case cases[] = {
        {L"Sonata (2nd) - v1.2; [x] #1 & @home_^=!$%+,", true},
        {L"{draft} 'a'", true},
        {L"What?", false},
        {L".hidden", false},
        {L"", false},
        {L"a\\b", false},
        {L"a/b", false},
        {L"tab\there", false},
        {std::wstring(259, L'x'), true},
        {std::wstring(260, L'x'), false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Narrowing character by character is enough for the trace, as the names in the table are
        // plain ASCII.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(IsAcceptableScoreName(c.name), c.accepted);
    }
    StoredScoreList list = ListOf({L"Etude", L"Waltz.svl", L"Song"});
    // One extension is dropped from the name looked for, and case is ignored: "WALTZ.SVL.svl"
    // becomes "WALTZ.SVL", which matches the stored "Waltz.svl" at index 1.
    EXPECT_EQ(FindStoredScoreByName(list, L"WALTZ.SVL.svl"), 1);
    EXPECT_EQ(FindStoredScoreByName(list, L"song.BWP"), 2);
    EXPECT_EQ(FindStoredScoreByName(list, L"etude"), 0);
    EXPECT_EQ(FindStoredScoreByName(list, L"Rondo"), -1);
    EXPECT_EQ(FindStoredScoreByName(ListOf({L".svl"}), L".svl"), 0) << "too short to lose its extension";
}

// A prompt starts with the score's present name, or empty for no entry or a generated name,
// whatever its case. An answer must pass the rename rule and must not find another score's entry.
TEST(StoredScoreNames, RenamePromptDefaultsAndAnswers) {
    StoredScoreList list = ListOf({L"Etude", L"scrivlet score 4", L"Waltz"});
    EXPECT_EQ(RenamePromptDefault(nullptr), L"");
    EXPECT_EQ(RenamePromptDefault(&list.entries[0]), L"Etude");
    EXPECT_EQ(RenamePromptDefault(&list.entries[1]), L"") << "a generated name is not offered";

    // Makes Etude the open score, so that "etude" finds the score itself and is accepted, while
    // "WALTZ" finds entry 2 and is refused.
    list.current = 0;
    struct Case {
        const char* name;
        std::wstring answer;
        // Holds the expected result: true where the current score may take the answer as its name.
        bool taken;
    };
    const Case cases[] = {
        {"a free name",          L"Rondo",     true },
        {"its own name",         L"etude",     true },
        {"another score's name", L"WALTZ",     false},
        {"another score's file", L"Waltz.svl", false},
        {"a question mark",      L"Rondo?",    false},
        {"a leading full stop",  L".Rondo",    false},
        {"empty",                L"",          false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsNameFreeForCurrentScore(list, c.answer), c.taken);
    }
}

std::vector<uint8_t> PrefsOfVersion(int version) {
    std::vector<uint8_t> bytes = HandwritingPrefsBytes(HandwritingPrefs{});
    bytes[0] = uint8_t(version);
    return bytes;
}

TEST(HandwritingStateFiles, PrefsRoundTripAndOlderVersions) {
    HandwritingPrefs written;
    written.nextScoreNumber = 7;
    written.startCount = 41;
    written.tempo = 96;
    written.composer = L"J. S. B.";
    written.hintShown[3] = 0;
    written.toolsInToolbar = 1;
    written.spareFlag = 1;
    written.tipShown = 1;
    written.currentTool = 4;
    std::vector<uint8_t> bytes = HandwritingPrefsBytes(written);
    HandwritingPrefs read;
    ByteReader in{bytes.data(), bytes.data() + bytes.size()};
    ASSERT_TRUE(ReadHandwritingPrefs(in, &read));
    EXPECT_EQ(in.Left(), 0u);
    // Writing the read values again and comparing bytes covers every stored field without
    // comparing the members one by one.
    EXPECT_EQ(HandwritingPrefsBytes(read), bytes);
    EXPECT_TRUE(read.toolRead);

    // Version 22: no fields from 23 on, and no start count.
    bytes = HandwritingPrefsBytes(written);
    // Only the version byte changes, so the newer values are still in the buffer. The defaults
    // checked below therefore come from the version, not from running out of data.
    bytes[0] = 22;
    HandwritingPrefs old;
    ByteReader in22{bytes.data(), bytes.data() + bytes.size()};
    ASSERT_TRUE(ReadHandwritingPrefs(in22, &old));
    EXPECT_EQ(old.startCount, 0);
    EXPECT_EQ(old.nextScoreNumber, 7);
    EXPECT_EQ(old.toolsInToolbar, -1);
    EXPECT_EQ(old.tipShown, 0);
    EXPECT_EQ(old.spareFlag, 0) << "read back only at field 29";
    EXPECT_EQ(old.hintShown[3], 0);

    // Cut anywhere: the fields before the cut are taken, the rest stay defaults.
    const std::vector<uint8_t> full = HandwritingPrefsBytes(written);
    // The count stops short of the full size, so each pass reads a file that lacks at least its
    // last byte.
    for (size_t n = 0; n < full.size(); n++) {
        HandwritingPrefs cut;
        ByteReader c{full.data(), full.data() + n};
        // Two bytes are enough for the read to succeed; with none or one it fails.
        EXPECT_EQ(ReadHandwritingPrefs(c, &cut), n >= 2);
        // The cut that loses only the last byte is left out of this check; at every shorter length
        // tipShown must still be its default.
        if (n < full.size() - 1) {
            EXPECT_EQ(cut.tipShown, 0);
        }
    }
}

TEST(HandwritingStateFiles, UiFileFieldsAndRestoredValues) {
    HandwritingUiState ui;
    ui.portraitPanelHeight = 300;
    ui.scrollX = 12;
    ui.currentPart = 2;
    ui.compactLayout = 1;
    ui.currentStaff = 1;
    ui.scoreName = L"Waltz";
    ui.zoom = 1.25;
    ui.placement = 3;
    const std::vector<uint8_t> bytes = HandwritingUiBytes(ui);
    HandwritingUiState read;
    ByteReader in{bytes.data(), bytes.data() + bytes.size()};
    ASSERT_TRUE(ReadHandwritingUi(in, &read));
    // The count tells how far the reader got: 12 for a whole file, 7 for the cut one below.
    EXPECT_EQ(read.fieldsRead, 12);
    EXPECT_EQ(HandwritingUiBytes(read), bytes);

    // Ending after field 7 (the current part): no compact flag, defaults after.
    const size_t afterPart = 2 + 1 + 5 * 4;
    // The cut keeps 2 + 1 + 5 * 4 = 23 bytes and falls between two fields. A short file is still
    // read successfully, and fieldsRead shows where it ended.
    HandwritingUiState cut;
    ByteReader c{bytes.data(), bytes.data() + afterPart};
    ASSERT_TRUE(ReadHandwritingUi(c, &cut));
    EXPECT_EQ(cut.fieldsRead, 7);
    EXPECT_EQ(cut.currentPart, 2);
    EXPECT_EQ(cut.compactLayout, 0);
    EXPECT_EQ(cut.scoreName, L"");
    EXPECT_EQ(cut.placement, 1);

    // Zoom is held between 0.5 and 8, so 12 becomes 8 and -4 becomes 0.5. Exactly 0 is a case of
    // its own and gives 3, not the lower limit.
    const struct {
        double stored, restored;
    } zooms[] = {
        {12,  8  },
        {0.2, 0.5},
        {0,   3  },
        {1.5, 1.5},
        {-4,  0.5}
    };
    for (const auto& z : zooms) EXPECT_EQ(RestoredHandwritingZoom(z.stored), z.restored) << z.stored;
    // Values 0 and 2 come back unchanged and 4 is mapped to 3, while 7 and -1 fall back to 1, the
    // same placement a file without that field gives.
    const struct {
        int32_t stored, restored;
    } placements[] = {
        {4,  3},
        {7,  1},
        {-1, 1},
        {0,  0},
        {2,  2}
    };
    for (const auto& p : placements)
        EXPECT_EQ(RestoredHandwritingPlacement(p.stored), p.restored) << p.stored;
}

}  // namespace storedscores_test
