// helpfiles.cpp: see helpfiles.h.
#include "app/helpfiles.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdint>

#include "resources/resourceids.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"

namespace {

HelpShellExecute gHelpShellExecute = nullptr;

// The shell answers a value above 32 when it started a program for the file.
const intptr_t kShellSuccessAbove = 32;
const int kHelpMessageChars = 640;  // the text with a full path in it
// How long the program that took the file is watched: a viewer is up (waiting
// for input) or a launcher has handed the file on well within this.
const DWORD kHandlerWatchMs = 4000;
const DWORD kHandlerPollMs = 50;

intptr_t ShellOpen(const wchar_t* operation, const wchar_t* file, HANDLE* handler) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = operation;
    info.lpFile = file;
    info.nShow = SW_SHOWNORMAL;
    BOOL started = ShellExecuteExW(&info);
    *handler = started ? info.hProcess : nullptr;
    intptr_t answer = reinterpret_cast<intptr_t>(info.hInstApp);
    // A failed call may leave hInstApp unset; it is a failure all the same.
    return started ? std::max(answer, kShellSuccessAbove + 1) : std::min(answer, kShellSuccessAbove);
}

// The failing exit code of a program that took the file and ended at once,
// else 0: it is still running (a viewer), has come up waiting for input, or
// ended well (a launcher that handed the file on).
DWORD HandlerFailure(HANDLE handler) {
    if (!handler) return 0;
    for (DWORD waited = 0; waited < kHandlerWatchMs; waited += kHandlerPollMs) {
        if (WaitForSingleObject(handler, kHandlerPollMs) == WAIT_OBJECT_0) {
            DWORD code = 0;
            return GetExitCodeProcess(handler, &code) ? code : 0;
        }
        if (WaitForInputIdle(handler, 0) == 0) return 0;
    }
    return 0;
}

void ReportHelpFile(UINT textId, const wchar_t* path, intptr_t shellAnswer) {
    wchar_t text[kHelpMessageChars] = L"";
    FormatText(text, kHelpMessageChars, ResourceString(textId).c_str(), path, int(shellAnswer));
    ShowErrorMessage(text);
}

bool FilePresent(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

const wchar_t* HelpFileOfCommand(int command) {
    switch (command) {
    case IDM_HELP: return L"VMD Help.pdf";
    case IDM_HELP_GERMAN: return L"VMD Help_D.pdf";
    case IDM_HELP_FRENCH: return L"VMD Help_F.pdf";
    case IDM_SCRIVLET_HELP: return L"SV Help.pdf";
    case IDM_SCANNING_TIPS: return L"ScanTips.htm";
    case IDM_TIPS_GERMAN: return L"ScanTips_D.htm";
    case IDM_TIPS_FRENCH: return L"ScanTips_F.htm";
    }
    return nullptr;
}

bool OpenHelpFile(const wchar_t* name) {
    wchar_t path[MAX_PATH] = L"";
    if (!BuildResourcesPath(path, name) || !FilePresent(path)) {
        // A path too long to build is reported by the name alone.
        ReportHelpFile(IDS_HELP_FILE_MISSING, path[0] ? path : name, 0);
        return false;
    }
    HelpShellExecute execute = gHelpShellExecute ? gHelpShellExecute : ShellOpen;
    HANDLE handler = nullptr;
    intptr_t answer = execute(L"open", path, &handler);
    DWORD failure = answer > kShellSuccessAbove ? HandlerFailure(handler) : 0;
    if (handler) CloseHandle(handler);
    if (answer > kShellSuccessAbove && !failure) return true;
    ReportHelpFile(IDS_HELP_FILE_NOT_OPENED, path, answer > kShellSuccessAbove ? intptr_t(failure) : answer);
    return false;
}

void SetHelpShellExecuteForTesting(HelpShellExecute execute) { gHelpShellExecute = execute; }
