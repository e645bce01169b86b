// scanprofile.h: what the scanning tests stand on: a profile folder of their
// own holding the page store and "ScanLog.txt", the scan log started afresh
// there, and message boxes recorded (and answered OK) instead of shown.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/folders.h"
#include "foundation/messages.h"
#include "scan/scanlog.h"

namespace scanprofile {

// The texts of the message boxes shown since the profile was opened.
inline std::vector<std::wstring> Boxes;
inline int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    Boxes.push_back(text ? text : L"");
    return IDOK;
}

class ScanProfile {
public:
    // A fresh folder under the temporary folder, named `prefix` and a number.
    void Open(const wchar_t* prefix) {
        static int next = 0;
        root_ = std::filesystem::temp_directory_path() /
                (std::wstring(prefix) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                 std::to_wstring(next++));
        std::filesystem::create_directories(Store());
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        RestartScanLogForTesting();
        previousBox_ = SetMessageBoxHandler(RecordBox);
        Boxes.clear();
    }
    void Close() {
        SetMessageBoxHandler(previousBox_);
        SetAppDataFolderForTesting(nullptr);
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path& Root() const { return root_; }
    // The page store, where "ScanLog.txt" is written.
    std::filesystem::path Store() const { return root_ / L"Velkorant" / L"VazadIvoza_v5"; }

private:
    std::filesystem::path root_;
    MessageBoxHandler previousBox_ = nullptr;
};

}  // namespace scanprofile
