// The whole program: started as a child process with a profile of its own,
// closed as a user would close it.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

#include "apptesting.h"
#include "unicode/utils/folders.h"

namespace {

using namespace apptesting;

const DWORD kStartTimeoutMs = 15000, kExitTimeoutMs = 15000;

// The build passes the executable's path as the build host sees it; Wine
// reaches the host's root through drive Z:.
std::wstring ProgramPath() {
    std::string path = MERROWDALE_EXE;
    std::wstring wide(path.begin(), path.end());
    if (!wide.empty() && wide[0] == L'/') {
        for (wchar_t& c : wide)
            if (c == L'/') c = L'\\';
        wide = L"Z:" + wide;
    }
    return wide;
}

std::wstring MakeTemporaryProfile() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder =
        std::wstring(temp) + L"merrowdale-profile-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void RemoveFolder(const std::wstring& folder) {
    std::wstring from = folder + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&op);
}

struct FrameSearch {
    DWORD processId;
    HWND frame;
};

HWND FindFrameOf(DWORD processId) {
    FrameSearch search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<FrameSearch*>(parameter);
            wchar_t name[32] = L"";
            GetClassNameW(window, name, 32);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->processId && wcscmp(name, L"OPT_MAN") == 0) {
                s->frame = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.frame;
}

HWND WaitForFrame(DWORD processId, HANDLE process) {
    for (DWORD waited = 0; waited < kStartTimeoutMs; waited += 50) {
        HWND frame = FindFrameOf(processId);
        if (frame && IsWindowVisible(frame)) return frame;
        if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
}

HWND FindBoxOf(DWORD processId) {
    FrameSearch search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<FrameSearch*>(parameter);
            wchar_t name[32] = L"";
            GetClassNameW(window, name, 32);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->processId && wcscmp(name, L"#32770") == 0 && IsWindowVisible(window)) {
                s->frame = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.frame;
}

// The program in a temporary profile of its own, from a first start.
class ProgramRun : public testing::Test {
protected:
    void SetUp() override {
        DeleteGroup(L"Global settings");
        DeleteGroup(L"General settings");
        profile_ = MakeTemporaryProfile();
        pages_ = profile_ + L"\\Velkorant\\VazadIvoza_v5\\";
    }
    void TearDown() override {
        if (child_.hProcess) {
            TerminateProcess(child_.hProcess, 99);
            CloseHandle(child_.hThread);
            CloseHandle(child_.hProcess);
        }
        RemoveFolder(profile_);
    }

    void Start() {
        SetEnvironmentVariableW(L"MERROWDALE_TEST_APPDATA", profile_.c_str());
        std::wstring exe = ProgramPath();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        BOOL started = CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                      &startup, &child_);
        SetEnvironmentVariableW(L"MERROWDALE_TEST_APPDATA", nullptr);
        ASSERT_TRUE(started) << "cannot start the program, error " << GetLastError();
    }

    // Closes the frame as the user would; the program's exit code.
    DWORD CloseAndWait(HWND frame) {
        PostMessageW(frame, WM_CLOSE, 0, 0);
        DWORD exitCode = 12345;
        if (WaitForSingleObject(child_.hProcess, kExitTimeoutMs) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the program did not end after WM_CLOSE";
            return exitCode;
        }
        GetExitCodeProcess(child_.hProcess, &exitCode);
        CloseHandle(child_.hThread);
        CloseHandle(child_.hProcess);
        child_ = {};
        return exitCode;
    }

    bool PageStoreHas(const wchar_t* name) {
        return GetFileAttributesW((pages_ + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::wstring profile_, pages_;
    PROCESS_INFORMATION child_{};
};

TEST_F(ProgramRun, StartsShowsItsFrameAndClosesCleanly) {
    Start();
    HWND frame = WaitForFrame(child_.dwProcessId, child_.hProcess);
    ASSERT_TRUE(frame) << "no frame window appeared";
    wchar_t title[64] = L"";
    GetWindowTextW(frame, title, 64);
    EXPECT_STREQ(L"Velkorant Merrowdale", title);
    EXPECT_TRUE(GetMenu(frame)) << "the frame has a menu bar";  // its items belong to the other process
    EXPECT_TRUE(FindWindowExW(frame, nullptr, L"MDICLIENT", nullptr));
    EXPECT_TRUE(FindWindowExW(frame, nullptr, L"ViewPages", nullptr));
    EXPECT_TRUE(FindWindowExW(frame, nullptr, L"OwnToolbar", nullptr));
    EXPECT_EQ(0u, CloseAndWait(frame));

    // Both settings groups were written at exit.
    EXPECT_EQ(DWORD(1), ReadStored(L"Global settings", L"Product run").Dword());
    StoredValue placement = ReadStored(L"Global settings", L"Main window position");
    ASSERT_EQ(44u, placement.bytes.size());
    EXPECT_EQ(44u, *reinterpret_cast<const UINT*>(placement.bytes.data()))
        << "captured when the frame closed";
    EXPECT_EQ(L"True", ReadStored(L"General settings", L"Anti aliase image").Text());
    EXPECT_EQ(L"True", ReadStored(L"General settings", L"Splash screen").Text());
    // And the page list of the profile's page store.
    EXPECT_TRUE(PageStoreHas(L"!Index")) << "no !Index in the page store";
}

TEST_F(ProgramRun, ARefusedBackupIsDeletedAtOnce) {
    CreateDirectoryW((profile_ + L"\\Velkorant").c_str(), nullptr);
    CreateDirectoryW(pages_.c_str(), nullptr);
    HANDLE backup =
        CreateFileW((pages_ + L"_BackupFile_").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, backup);
    CloseHandle(backup);
    Start();
    HWND box = nullptr;
    for (DWORD waited = 0; !box && waited < kStartTimeoutMs; waited += 50) {
        box = FindBoxOf(child_.dwProcessId);
        if (!box) Sleep(50);
    }
    ASSERT_TRUE(box) << "the backup was not offered";
    PostMessageW(box, WM_COMMAND, IDNO, 0);
    HWND frame = WaitForFrame(child_.dwProcessId, child_.hProcess);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(PageStoreHas(L"_BackupFile_"));
    EXPECT_EQ(0u, CloseAndWait(frame));
}

TEST(ProgramFolder, IsTheExecutablesFolderNotTheCurrentOne) {
    HKEY product = nullptr;
    // A fresh installation record, so that the registry does not move the folder.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Velkorant\\Merrowdale", 0,
                      KEY_ALL_ACCESS | KEY_WOW64_32KEY, &product) == ERROR_SUCCESS) {
        RegDeleteTreeW(product, L"DataPath");
        RegCloseKey(product);
    }
    BoxRecorder boxes;
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    SetCurrentDirectoryW(temp);
    InitProgramFolder();
    SetCurrentDirectoryW(previous);

    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring expected(module);
    expected.erase(expected.rfind(L'\\') + 1);
    EXPECT_EQ(expected, std::wstring(ResourceFolderPath));
}

}  // namespace
