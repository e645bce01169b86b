// longsession: starts the program in a profile of its own, opens one page,
// reads it into the score, then reads it again in place (Read > Replace
// Current Page) until it has been read `reads` times, with `clicks` clicks
// spread over the score view between the reads. The program's private bytes
// (GetProcessMemoryInfo) are taken after `warmup` reads and at the end; the
// run fails when the end figure is more than `limit` percent above the
// warm-up figure, or when the program stops answering.
//
//   longsession.exe PROGRAM.exe PAGE [--reads 50] [--clicks 500] [--warmup 5] [--limit 5]
//
// A read is seen to be merged when the backup score the program writes after
// every merged page changes.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "../../resources/resourceids.h"
#include "../../tests/shared/processwindows.h"

namespace {

const DWORD kStartTimeoutMs = 120000, kDialogTimeoutMs = 15000, kReadTimeoutMs = 300000;
const int kTypeCombo = 1136, kNameEdit = 1152, kNameCombo = 1148;

struct Options {
    std::wstring program, page;
    int reads = 50, clicks = 500, warmup = 5;
    double limitPercent = 5;
};

using processwindows::FindWindowOf;
using processwindows::RemoveFolder;

// The score view: the visible "Output" pane inside the frame's MDI client.
HWND ScoreView(HWND frame) {
    return processwindows::FindChildOf(FindWindowExW(frame, nullptr, L"MDICLIENT", nullptr), L"Output", true);
}

// Waits until the program has handled everything posted to the frame so far.
bool Settle(HWND frame) {
    for (int i = 0; i < 2; i++)
        if (!SendMessageTimeoutW(frame, WM_NULL, 0, 0, SMTO_NORMAL, 60000, nullptr)) return false;
    return true;
}

void StoreText(const wchar_t* group, const wchar_t* name, const wchar_t* value) {
    HKEY key = nullptr;
    std::wstring path = std::wstring(L"SOFTWARE\\Velkorant\\Merrowdale\\") + group;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   DWORD((wcslen(value) + 1) * 2));
    RegCloseKey(key);
}

SIZE_T PrivateBytes(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return 0;
    // Wine reports no private bytes for another process; there the commit
    // charge (PagefileUsage, the same private memory on Windows) stands in.
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

FILETIME LastWrite(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return FILETIME{};
    return data.ftLastWriteTime;
}

bool Same(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// A read was merged once the backup score changed; false on time-out or
// when the program ended.
bool WaitForMerge(HANDLE process, const std::wstring& backup, FILETIME before) {
    for (DWORD waited = 0; waited < kReadTimeoutMs; waited += 200) {
        FILETIME now = LastWrite(backup);
        if ((now.dwLowDateTime || now.dwHighDateTime) && !Same(now, before)) {
            Sleep(300);  // the writer may still be closing it
            return true;
        }
        if (WaitForSingleObject(process, 200) == WAIT_OBJECT_0) return false;
    }
    return false;
}

bool OpenPage(DWORD processId, HWND frame, const std::wstring& page) {
    PostMessageW(frame, WM_COMMAND, IDM_OPEN, 0);
    Settle(frame);
    HWND dialog = nullptr;
    for (DWORD waited = 0; !dialog && waited < kDialogTimeoutMs; waited += 100) {
        dialog = FindWindowOf(processId, L"#32770", true, kTypeCombo);
        if (!dialog) Sleep(100);
    }
    if (!dialog) return false;
    HWND edit = GetDlgItem(dialog, kNameEdit);
    HWND box = edit && IsWindowVisible(edit) ? edit : GetDlgItem(dialog, kNameCombo);
    SetWindowTextW(box, page.c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    for (DWORD waited = 0; FindWindowOf(processId, L"#32770", true, kTypeCombo) && waited < kDialogTimeoutMs;
         waited += 100)
        Sleep(100);
    return Settle(frame);
}

// `count` left clicks spread over the score view's client area, `seed` moving the grid.
void ClickScoreView(HWND view, int count, int seed) {
    RECT client{};
    GetClientRect(view, &client);
    const int w = std::max<int>(1, client.right - 40), h = std::max<int>(1, client.bottom - 80);
    for (int i = 0; i < count; i++) {
        const int k = seed * count + i;
        const int x = 20 + (k * 37) % w, y = 60 + (k * 53) % h;
        PostMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        PostMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        if (i % 10 == 9) SendMessageTimeoutW(view, WM_NULL, 0, 0, SMTO_NORMAL, 60000, nullptr);
    }
}

bool ParseOptions(int argc, wchar_t** argv, Options* o) {
    if (argc < 3) return false;
    o->program = argv[1];
    o->page = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::wstring name = argv[i];
        const double value = _wtof(argv[i + 1]);
        if (name == L"--reads")
            o->reads = int(value);
        else if (name == L"--clicks")
            o->clicks = int(value);
        else if (name == L"--warmup")
            o->warmup = int(value);
        else if (name == L"--limit")
            o->limitPercent = value;
        else
            return false;
    }
    return o->reads > o->warmup && o->warmup >= 1 && o->clicks >= 0;
}

int Fail(const char* what, HANDLE process) {
    std::fprintf(stderr, "longsession: %s\n", what);
    if (process) TerminateProcess(process, 99);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        std::fprintf(
            stderr,
            "usage: longsession PROGRAM.exe PAGE [--reads 50] [--clicks 500] [--warmup 5] [--limit 5]\n");
        return 2;
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring profile =
        std::wstring(temp) + L"merrowdale-longsession-" + std::to_wstring(GetCurrentProcessId());
    RemoveFolder(profile);  // a profile left by an earlier run would offer its backup score
    CreateDirectoryW(profile.c_str(), nullptr);
    const std::wstring backup = profile + L"\\Velkorant\\VazadIvoza_v5\\_BackupFile_";
    // Pages are read on the Read command only, and no advice box stops the run.
    StoreText(L"General settings", L"Auto Read Always", L"False");
    for (const wchar_t* advice : {L"Show BTWarning dialog", L"Show AccuracyWarning dialog",
                                  L"Show BadStavesWarning dialog", L"Show BWWarning dialog"})
        StoreText(L"Global settings", advice, L"False");

    SetEnvironmentVariableW(L"MERROWDALE_TEST_APPDATA", profile.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(o.program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &child))
        return Fail("cannot start the program", nullptr);
    HWND frame = nullptr;
    for (DWORD waited = 0; !frame && waited < kStartTimeoutMs; waited += 100) {
        frame = FindWindowOf(child.dwProcessId, L"OPT_MAN", true);
        if (!frame) Sleep(100);
    }
    if (!frame) return Fail("no frame window", child.hProcess);
    if (!OpenPage(child.dwProcessId, frame, o.page)) return Fail("the page did not open", child.hProcess);

    SIZE_T warm = 0;
    const int clicksPerRead = o.clicks / o.reads, extraClicks = o.clicks % o.reads;
    for (int read = 1; read <= o.reads; read++) {
        const FILETIME before = LastWrite(backup);
        PostMessageW(frame, WM_COMMAND, read == 1 ? IDM_PLACE_AT_END_OF_SCORE : IDM_REPLACE_CURRENT_PAGE, 0);
        if (!WaitForMerge(child.hProcess, backup, before)) {
            char text[64];
            std::snprintf(text, sizeof text, "read %d was not merged", read);
            return Fail(text, child.hProcess);
        }
        if (!Settle(frame)) return Fail("the program stopped answering", child.hProcess);
        const int clicks = clicksPerRead + (read <= extraClicks ? 1 : 0);
        if (clicks > 0) {
            HWND view = ScoreView(frame);
            if (!view) return Fail("no score view after a read", child.hProcess);
            ClickScoreView(view, clicks, read);
        }
        if (!Settle(frame)) return Fail("the program stopped answering", child.hProcess);
        const SIZE_T now = PrivateBytes(child.hProcess);
        std::printf("read %d: %zu private bytes\n", read, size_t(now));
        if (read == o.warmup) warm = now;
    }
    const SIZE_T end = PrivateBytes(child.hProcess);
    TerminateProcess(child.hProcess, 0);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    RemoveFolder(profile);
    if (!warm || !end) return Fail("the private bytes could not be read", nullptr);
    const double growth = (double(end) - double(warm)) * 100.0 / double(warm);
    std::printf(
        "after %d reads: %zu bytes; after %d reads and %d clicks: %zu bytes (%+.2f %%, limit %.1f %%)\n",
        o.warmup, size_t(warm), o.reads, o.clicks, size_t(end), growth, o.limitPercent);
    return growth <= o.limitPercent ? 0 : 1;
}
