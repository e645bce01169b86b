// buildingtesting.h: a clean track table, a page store in a temporary profile
// and recorded message boxes, for the score-building tests.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "building/trackfile.h"
#include "building/tracks.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

namespace building_test {

// The static inside an inline function is one list for the whole program, however many test
// sources include this header.
inline std::vector<std::wstring>& ShownBoxes() {
    static std::vector<std::wstring> boxes;
    return boxes;
}

// A null text is kept as an empty string, since a wstring cannot be built from a null pointer.
inline int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    ShownBoxes().push_back(text ? text : L"");
    return IDOK;
}

// Each test starts with no tracks, an empty page store of its own and no box shown.
class TrackTest : public ::testing::Test {
protected:
    // The order is binding: the profile folder must exist and be set before InitDataFolder runs,
    // and the pages path is built only after that.
    void SetUp() override {
        previousBox_ = SetMessageBoxHandler(RecordBox);
        ShownBoxes().clear();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps parallel runs apart and the counter the tests within one run: the
        // third test of process 1234 gets building_test_1234_2.
        profile_ = std::filesystem::path(temp) / (L"building_test_" + std::to_wstring(GetCurrentProcessId()) +
                                                  L"_" + std::to_wstring(counter_++));
        // Process ids are reused, so an earlier run may have left a folder of this name.
        std::filesystem::remove_all(profile_);
        std::filesystem::create_directories(profile_);
        SetAppDataFolderForTesting(profile_.c_str());
        ASSERT_TRUE(InitDataFolder());
        wchar_t pages[MAX_PATH];
        ASSERT_TRUE(BuildPagesPath(pages, L""));
        std::filesystem::create_directories(pages);
        pages_ = pages;
        BLWClearAllTracks();
        CurrentTrack = 0;
        SingleNoteListMode = 0;
    }
    void TearDown() override {
        BLWClearAllTracks();
        SingleNoteListMode = 0;
        SetReplaceFileWriteRoutineForTesting(nullptr);
        SetAppDataFolderForTesting(nullptr);
        SetMessageBoxHandler(previousBox_);
        // With an error code, a file that cannot be deleted does not throw out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(profile_, ignored);
    }
    // Compares only the start of each box, so a message with details appended still counts.
    bool BoxShownWith(UINT id) const {
        std::wstring text = ResourceString(id);
        for (const std::wstring& box : ShownBoxes())
            if (box.rfind(text, 0) == 0) return true;
        return false;
    }

    std::filesystem::path profile_;
    std::filesystem::path pages_;

private:
    MessageBoxHandler previousBox_ = nullptr;
    static inline int counter_ = 0;
};

}  // namespace building_test
