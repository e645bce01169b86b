// scanprofile.h: what the scanning tests stand on: a profile folder of their
// own holding the page store and "ScanLog.txt", the scan log started afresh
// there, message boxes recorded (and answered OK) instead of shown, the scan
// settings as the preferences hold them, and a frame for the scan's messages.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/folders.h"
#include "foundation/messages.h"
#include "scan/scanflow.h"
#include "scan/scanlog.h"

namespace scanprofile {

// The texts of the message boxes shown since the profile was opened.
inline std::vector<std::wstring> Boxes;
inline int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    Boxes.push_back(text ? text : L"");
    return IDOK;
}

// The scan settings a test changes, as the preferences hold them.
inline int32_t Interface = 1, Resolution = 300, PreviewArea[4] = {-1, -1, -1, -1}, PreviewDpi = 75;
inline bool Grey = false, Faster = false;

// Scan flow hooks over the settings above, set back to their defaults; the
// test adds the rest.
inline ScanFlowHooks SettingsHooks() {
    Interface = 1;
    Resolution = 300;
    Grey = Faster = false;
    ScanFlowHooks hooks;
    hooks.settings.scanningInterface = &Interface;
    hooks.settings.scanResolution = &Resolution;
    hooks.settings.previewArea = PreviewArea;
    hooks.settings.previewResolution = &PreviewDpi;
    hooks.settings.scanInGrey = &Grey;
    hooks.settings.fasterAutomaticScan = &Faster;
    return hooks;
}

// A window of its own class that the scan posts its messages to.
inline HWND MakeFrame(const wchar_t* className, WNDPROC procedure) {
    WNDCLASSW frameClass{};
    frameClass.lpfnWndProc = procedure;
    frameClass.hInstance = GetModuleHandleW(nullptr);
    frameClass.lpszClassName = className;
    RegisterClassW(&frameClass);
    return CreateWindowW(className, L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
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
