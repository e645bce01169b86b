// helpfiles.cpp: see helpfiles.h.
#include "app/helpfiles.h"

#include <cstdint>

#include "resources/resourceids.h"
#include "unicode/utils/folders.h"
#include "unicode/utils/messages.h"
#include "unicode/utils/textconv.h"
#include "unicode/utils/unicode.h"

namespace {

HelpShellExecute gHelpShellExecute = nullptr;

// The shell answers a value above 32 when it started a program for the file.
const intptr_t kShellSuccessAbove = 32;
const int kHelpMessageChars = 640;  // the text with a full path in it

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
    HelpShellExecute execute = gHelpShellExecute ? gHelpShellExecute : UniShellExecute;
    intptr_t answer = reinterpret_cast<intptr_t>(execute(L"open", path, nullptr, nullptr));
    if (answer > kShellSuccessAbove) return true;
    ReportHelpFile(IDS_HELP_FILE_NOT_OPENED, path, answer);
    return false;
}

void SetHelpShellExecuteForTesting(HelpShellExecute execute) { gHelpShellExecute = execute; }
