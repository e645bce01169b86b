// apptesting.h: shared helpers of the shell's tests: the settings groups in
// the registry of the test run's private Wine prefix, message boxes recorded
// instead of shown, and message pumping.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/windowclasses.h"
#include "editing/performancemode.h"
#include "foundation/calllog.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "midi/smfreader.h"

namespace apptesting {

// The shell's tests read the stand-ins' call logs back: recording is on for
// the whole run of their executable.
inline const bool kCallLogsRecorded = (CallLogsKept = true);

inline std::vector<std::wstring> gBoxes;
inline int gBoxAnswer = IDOK;

inline int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text);
    return gBoxAnswer;
}

// The product key, in the view the settings store uses.
inline HKEY OpenProductKey() {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Velkorant\\Merrowdale", 0, nullptr, 0,
                    KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    return key;
}

inline void DeleteGroup(const wchar_t* group) {
    HKEY product = OpenProductKey();
    if (!product) return;
    RegDeleteTreeW(product, group);
    RegCloseKey(product);
}

inline HKEY OpenGroup(const wchar_t* group) {
    HKEY product = OpenProductKey(), key = nullptr;
    if (product) {
        RegCreateKeyExW(product, group, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                        nullptr);
        RegCloseKey(product);
    }
    return key;
}

struct StoredValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;
    std::wstring Text() const {
        if (!present || type != REG_SZ || bytes.size() < 2) return L"";
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()));
    }
    DWORD Dword() const {
        return bytes.size() == 4 ? *reinterpret_cast<const DWORD*>(bytes.data()) : 0xDEADBEEF;
    }
};

inline StoredValue ReadStored(const wchar_t* group, const wchar_t* name) {
    StoredValue value;
    HKEY key = OpenGroup(group);
    if (!key) return value;
    value.bytes.resize(4096);
    DWORD size = DWORD(value.bytes.size());
    value.present =
        RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size) == ERROR_SUCCESS;
    value.bytes.resize(value.present ? size : 0);
    RegCloseKey(key);
    return value;
}

inline void StoreText(const wchar_t* group, const wchar_t* name, const std::wstring& text) {
    HKEY key = OpenGroup(group);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

inline void StoreDword(const wchar_t* group, const wchar_t* name, DWORD value) {
    HKEY key = OpenGroup(group);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

inline void StoreBinary(const wchar_t* group, const wchar_t* name, const std::vector<BYTE>& bytes) {
    HKEY key = OpenGroup(group);
    RegSetValueExW(key, name, 0, REG_BINARY, bytes.data(), DWORD(bytes.size()));
    RegCloseKey(key);
}

inline void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Closes the frame a test made and the full-screen windows it may have
// opened, frees the frame's menus and drops the messages left over:
// MainFrameWindow is null again, as before the frame was made.
inline void CloseTestFrame() {
    if (IsWindow(MainFrameWindow)) SendMessageW(MainFrameWindow, WM_CLOSE, 0, 0);
    for (HWND w : {PerformanceWindow, FullScreenHandwritingWindow})
        if (IsWindow(w)) DestroyWindow(w);
    DestroyFrameMenus();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    MainFrameWindow = nullptr;
}

// Records message boxes for the test's lifetime.
class BoxRecorder {
public:
    BoxRecorder() {
        gBoxes.clear();
        gBoxAnswer = IDOK;
        previous_ = SetMessageBoxHandler(RecordBox);
    }
    ~BoxRecorder() { SetMessageBoxHandler(previous_); }

private:
    MessageBoxHandler previous_;
};

// A profile of the test's own in the temporary folder,
// "merrowdale-NAME-<process id>": the data folder and the page store point
// into it. CloseTestProfile empties and removes it and gives the data folder
// back to the user's profile.
inline ::testing::AssertionResult OpenTestProfile(const wchar_t* name, std::wstring* profile) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    *profile = std::wstring(temp) + L"merrowdale-" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(profile->c_str(), nullptr);
    SetAppDataFolderForTesting(profile->c_str());
    if (!InitDataFolder()) return ::testing::AssertionFailure() << "no data folder in the test profile";
    SetUpPagesFolder();
    return ::testing::AssertionSuccess();
}

inline void CloseTestProfile(const std::wstring& profile) {
    wchar_t pages[MAX_PATH];
    BuildPagesPath(pages, L"*");
    EmptyFolder(pages);
    EmptyFolder((profile + L"\\*").c_str());
    SetAppDataFolderForTesting(nullptr);
    InitDataFolder();
    RemoveDirectoryW(profile.c_str());
}

// A Standard MIDI File the program wrote into the pages folder, read back
// (empty when there is none).
inline MidiSequence ReadPagesMidiFile(const wchar_t* name) {
    MidiSequence sequence;
    wchar_t path[MAX_PATH];
    EXPECT_TRUE(BuildPagesPath(path, name));
    std::vector<uint8_t> bytes;
    if (FILE* f = _wfopen(path, L"rb")) {
        for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
        fclose(f);
    }
    ReadStandardMidiFile(bytes.data(), bytes.size(), &sequence);
    return sequence;
}

// The keys of a sequence's note-ons, in time order.
inline std::vector<int> NoteOnKeys(const MidiSequence& sequence) {
    std::vector<int> keys;
    for (const TimedMidiMessage& m : sequence.messages)
        if ((m.shortMessage & 0xF0) == 0x90 && ((m.shortMessage >> 16) & 0x7F) > 0)
            keys.push_back(int((m.shortMessage >> 8) & 0x7F));
    return keys;
}

}  // namespace apptesting
