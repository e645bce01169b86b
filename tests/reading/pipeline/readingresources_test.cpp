// The start-up loader over a resources folder of its own: the order of its
// steps, where a missing word list stops it, the "TextChrs" and "otable"
// rules, and the end of the program when its blocks cannot be allocated.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reading/pipeline/readingresources.h"
#include "reading/pipeline/readingtables.h"
#include "reading/pipeline/symbolglyphs.h"
#include "reading/pipeline/textchars.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

namespace readingresources_test {

namespace fs = std::filesystem;

// The loader's hooks are captureless lambdas and free functions, so what they see is recorded in
// these globals. SetUp resets them before each test: gBoxes takes the message texts and gSteps the
// names of the steps, both in the order they happen.
std::vector<std::wstring> gBoxes;
std::vector<std::string> gSteps;
std::wstring gMissingList;  // the word list the fake loader cannot open; empty: none
// Zero-based number of the allocation request to refuse; -1 matches none, since the counter starts
// at 0.
int gFailAllocationAt = -1;
int gAllocations = 0;

// Answers at once, so no real box waits for a click during the run.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text ? text : L"");
    return IDOK;
}

// The count goes up after the comparison: with gFailAllocationAt at 1, the first request compares
// 0 and succeeds, the second compares 1 and fails. Later requests succeed again, so one failure is
// simulated per reset of the counter.
bool Allocate(void** block, size_t size, unsigned, int exitAfter) {
    EXPECT_EQ(1, exitAfter);
    if (gAllocations++ == gFailAllocationAt) {
        *block = nullptr;
        return false;
    }
    *block = malloc(size);
    return *block != nullptr;
}

bool LoadLists(wchar_t* failedPath, size_t capacity) {
    // Recorded before the outcome is decided, so a failing load still leaves "word lists" as its
    // last step.
    gSteps.push_back("word lists");
    if (gMissingList.empty()) return true;
    wchar_t path[MAX_PATH];
    BuildResourcesPath(path, gMissingList.c_str());
    wcsncpy_s(failedPath, capacity, path, _TRUNCATE);
    return false;
}

class ReadingResources : public ::testing::Test {
protected:
    void SetUp() override {
        previousBox_ = SetMessageBoxHandler(RecordBox);
        gBoxes.clear();
        gSteps.clear();
        gMissingList.clear();
        gFailAllocationAt = -1;
        gAllocations = 0;
        // Templates another test left loaded are not this loading's.
        ClearTextCharTemplates();
        std::memcpy(savedFolder_, ResourceFolderPath, sizeof savedFolder_);
        // The process id keeps test programs running side by side out of each other's folders.
        root_ = fs::temp_directory_path() / ("resources-test-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(root_ / "Resources");
        wcsncpy_s(ResourceFolderPath, kResourceFolderChars, (root_.wstring() + L"\\").c_str(), _TRUNCATE);

        ReadingResourceHooks hooks;
        hooks.allocate = Allocate;
        hooks.requestQuit = [] { gSteps.push_back("quit"); };
        hooks.loadSymbolClassifierData = [](std::wstring*) {
            gSteps.push_back("classifiers");
            return true;
        };
        hooks.resetEditingState = [] { gSteps.push_back("editing reset"); };
        hooks.resetStaffClefs = [] { gSteps.push_back("staff clefs"); };
        hooks.loadWordLists = LoadLists;
        hooks.detectOcrLanguages = [] { gSteps.push_back("ocr languages"); };
        hooks.startMidiOutput = [] { gSteps.push_back("midi"); };
        SetReadingResourceHooks(hooks);
    }
    void TearDown() override {
        SetMessageBoxHandler(previousBox_);
        SetReadingResourceHooks({});
        ReleaseReadingResources();
        ClearTextCharTemplates();
        std::memcpy(ResourceFolderPath, savedFolder_, sizeof savedFolder_);
        // The error_code overload keeps a file that cannot be deleted from throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(root_ / "Resources" / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The declared count and the records written are separate, so a header can promise more than
    // the file holds. The records themselves are all zero bytes.
    void WriteTextChars(uint32_t declared, size_t records) {
        std::vector<uint8_t> file(4 + records * kTextCharRecordBytes, 0);
        // Low byte first: 219 is written as db 00 00 00.
        for (int i = 0; i < 4; i++) file[i] = uint8_t(declared >> (8 * i));
        Write("TextChrs", file);
    }
    std::wstring PathOf(const wchar_t* name) { return (root_ / "Resources" / name).wstring(); }

    MessageBoxHandler previousBox_ = nullptr;
    wchar_t savedFolder_[kResourceFolderChars];
    fs::path root_;
};

TEST_F(ReadingResources, StepsRunInOrderAndTheTablesAreBuilt) {
    WriteTextChars(219, 219);
    // Cleared first, so that finding it true below shows this call set it.
    ReadingResourcesLoaded = false;
    LoadReadingResources();
    const std::vector<std::string> expected = {"classifiers", "editing reset", "staff clefs",
                                               "word lists",  "ocr languages", "midi"};
    EXPECT_EQ(expected, gSteps);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_TRUE(ReadingResourcesLoaded);
    EXPECT_EQ(219, TextCharTable.count);
    EXPECT_EQ(kSymbolGlyphCount, SymbolGlyphTable.count);
    ASSERT_NE(nullptr, ZoneScaleTable);
    // The table opens with 256 rows of 64, value * weight / 64. This is the last entry of that
    // part, index 16383: 255 * 63 / 64 = 251.
    EXPECT_EQ(255 * 63 / 64, ZoneScaleTable[64 * 255 + 63]);
    // From 16384 on the rows are 32 wide: index 16384 + 6400 + 17 = 22801 holds 200 * 17 / 32 =
    // 106.
    EXPECT_EQ(200 * 17 / 32, ZoneScaleTable[16384 + 32 * 200 + 17]);
    EXPECT_EQ(8, ByteBitCounts[255]);
    // 0x1e is 00011110, four bits set.
    EXPECT_EQ(4, ByteBitCounts[0x1e]);
}

TEST_F(ReadingResources, MissingWordListStopsTheLoadingWithItsPath) {
    gMissingList = L"lyrictext";
    WriteTextChars(5, 5);
    ReadingResourcesLoaded = false;
    LoadReadingResources();
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(L"Cannot open " + PathOf(L"lyrictext"), gBoxes[0]);
    EXPECT_EQ("word lists", gSteps.back());  // no definitions, OCR languages or MIDI after it
    // Five records were there to be read, so a count of 0 shows the loading stopped before them.
    EXPECT_EQ(0, TextCharTable.count);
    // The flag says that loading has been gone through, not that it succeeded.
    EXPECT_TRUE(ReadingResourcesLoaded);
}

TEST_F(ReadingResources, TextCharacterFileRules) {
    struct Case {
        const char* name;
        // Signed and wider than the file's 32-bit count, so -1 can stand for no file.
        int64_t declared;  // -1: no file
        size_t records;
        int32_t loaded;
        std::wstring message;
    };
    const std::wstring path = PathOf(L"TextChrs");
    const Case cases[] = {
        {"219 records",               219, 219, 219, L""                                    },
        {"250 declared and present",  250, 250, 219,
         L"Insufficient memory allocated to load all text definitions."                     },
        {"250 declared, 219 present", 250, 219, 219,
         L"Insufficient memory allocated to load all text definitions."                     },
        {"short file",                40,  12,  12,  L"File was not loaded properly " + path},
        {"missing file",              -1,  0,   0,   L"Cannot open " + path                 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gBoxes.clear();
        // Each case starts without the previous one's file; removing an absent file is no error.
        fs::remove(root_ / "Resources" / "TextChrs");
        if (c.declared >= 0) WriteTextChars(uint32_t(c.declared), c.records);
        LoadTextCharFile();
        // The table is capped at 219. With 250 declared and 219 present the cap message comes
        // alone, without the short-file one. The last case expects 0 after 12 were loaded, so a
        // failed open must also empty the table.
        EXPECT_EQ(c.loaded, TextCharTable.count);
        if (c.message.empty()) {
            EXPECT_TRUE(gBoxes.empty());
        } else {
            ASSERT_EQ(1u, gBoxes.size());
            EXPECT_EQ(c.message, gBoxes[0]);
        }
    }
}

TEST_F(ReadingResources, MoveTableIsTakenOnlyAtItsExactLength) {
    struct Case {
        const char* name;
        size_t bytes;  // 0: no file
        bool loaded;
    };
    const Case cases[] = {
        {"exact",   2048, true },
        {"short",   2047, false},
        {"long",    2049, false},
        {"missing", 0,    false}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root_ / "Resources" / "otable");
        if (c.bytes) Write("otable", std::vector<uint8_t>(c.bytes, 0x5a));
        LoadReadingResources();
        EXPECT_EQ(c.loaded, OutlineMoveTableLoaded);
        ASSERT_NE(nullptr, OutlineMoveTable);
        // The last byte shows whether the whole table was filled. The exact file runs first, so
        // the zeros expected afterwards also prove that its 0x5a bytes do not linger.
        EXPECT_EQ(c.loaded ? 0x5a : 0, OutlineMoveTable[2047]);
    }
}

TEST_F(ReadingResources, FailedAllocationEndsTheProgramAfterStartUp) {
    // Refuses the first block, then the second. Both tables must be null either way, so a first
    // block that was obtained may not stay published when the second fails.
    for (int failing : {0, 1}) {
        SCOPED_TRACE(failing);
        gSteps.clear();
        gAllocations = 0;
        gFailAllocationAt = failing;
        ReadingResourcesLoaded = false;
        LoadReadingResources();
        EXPECT_EQ(std::vector<std::string>{"quit"}, gSteps);
        EXPECT_TRUE(ReadingResourcesLoaded);
        EXPECT_EQ(nullptr, ZoneScaleTable);
        EXPECT_EQ(nullptr, OutlineMoveTable);
    }
}

TEST_F(ReadingResources, ClassifierFailureShowsItsTextAndEndsTheProgram) {
    // Starts from the hooks SetUp installed and swaps one, so the other recorders stay in place.
    // The replacement records no step, which leaves "quit" as the first.
    ReadingResourceHooks hooks = GetReadingResourceHooks();
    hooks.loadSymbolClassifierData = [](std::wstring* message) {
        *message = L"Cannot open Xxxdata";
        return false;
    };
    SetReadingResourceHooks(hooks);
    WriteTextChars(1, 1);
    LoadReadingResources();
    ASSERT_FALSE(gBoxes.empty());
    EXPECT_EQ(L"Cannot open Xxxdata", gBoxes[0]);
    EXPECT_EQ("quit", gSteps.front());
}

TEST_F(ReadingResources, GlyphTableIsBuiltOnce) {
    LoadReadingResources();
    const SymbolGlyphEntry* entries = SymbolGlyphTable.entries;
    BuildSymbolGlyphTable();
    LoadReadingResources();
    // Compared by address: neither the direct build nor the second load may replace the entries,
    // and an unchanged count shows nothing was appended.
    EXPECT_EQ(entries, SymbolGlyphTable.entries);
    EXPECT_EQ(kSymbolGlyphCount, SymbolGlyphTable.count);
}

}  // namespace readingresources_test
