// sendto.cpp: see sendto.h.
#include "export/sendto.h"

#include <ddeml.h>
#include <process.h>

#include <mutex>
#include <string>
#include <vector>

#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/outsideprograms.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"

namespace {

const wchar_t kTransferFile[] = L"Transfer.opt";
const int kCommandChars = 512;
const int kConnectAttempts = 1200;
const DWORD kConnectInterval = 100;
// The execute waits for the program's answer: an asynchronous one would be
// cancelled by the disconnect that follows at once.
const DWORD kExecuteTimeout = 10000;

enum class Receiver { kNotation, kGuitar };

void SleepBetweenAttempts(DWORD milliseconds) { Sleep(milliseconds); }
void (*AttemptSleep)(DWORD) = SleepBetweenAttempts;

std::mutex WorkersLock;
std::vector<HANDLE> Workers;

HDDEDATA CALLBACK SendToDdeCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;  // a client only: nothing is served on this instance
}

std::wstring TransferPath() {
    wchar_t path[MAX_PATH];
    if (!BuildPagesPath(path, kTransferFile)) return {};
    return path;
}

// The folder the guitar program's installer left in the registry, as a bounded
// string value; empty when there is none. A value quoted as a whole is common
// and loses its quotes; a quote left inside cannot be part of a path. When the
// registry itself cannot be opened *failed is set and, unless quiet, the error
// shown.
std::wstring GuitarProgramFolder(bool* failed, bool quiet) {
    HKEY software = nullptr;
    LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_QUERY_VALUE, &software);
    if (opened != ERROR_SUCCESS) {
        *failed = true;
        if (quiet) return {};
        wchar_t text[64];
        FormatText(text, 64, L"Can't open registry - Err %d", int(opened));
        ShowErrorMessage(text);
        return {};
    }
    wchar_t value[MAX_PATH] = {};
    DWORD bytes = sizeof value;
    LONG read = RegGetValueW(software, L"Tamberly Software\\ApplicationPath", nullptr, RRF_RT_REG_SZ, nullptr,
                             value, &bytes);
    RegCloseKey(software);
    if (read != ERROR_SUCCESS) return {};
    std::wstring folder = value;
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
        folder = folder.substr(1, folder.size() - 2);
    if (folder.find(L'"') != std::wstring::npos) return {};
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

// Starts "Q5.exe" by its full path in the folder the registry names; false
// (after telling the user) when it is not installed there.
bool LaunchGuitarProgram() {
    bool failed = false;
    std::wstring folder = GuitarProgramFolder(&failed, false);
    if (failed) return false;
    std::wstring program = folder + L"\\Q5.exe";
    DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        MessageBoxById(IDS_Q5_NOT_INSTALLED);
        return false;
    }
    UniShellExecute(L"open", program.c_str(), nullptr, folder.c_str());
    return true;
}

bool LaunchNotationProgram() {
    DetectTamberly();
    const wchar_t* program = TamberlyProgram.executablePath;
    if (!*program) return false;
    UniShellExecute(L"open", program, nullptr, nullptr);
    return true;
}

HCONV Connect(DWORD instance, HSZ service, HSZ topic, Receiver receiver) {
    HCONV conversation = DdeConnect(instance, service, topic, nullptr);
    if (conversation) return conversation;
    bool launched = receiver == Receiver::kGuitar ? LaunchGuitarProgram() : LaunchNotationProgram();
    if (!launched) return nullptr;
    for (int attempt = 0; attempt < kConnectAttempts && !conversation; attempt++) {
        AttemptSleep(kConnectInterval);
        conversation = DdeConnect(instance, service, topic, nullptr);
    }
    return conversation;
}

void SendOpenCommand(DWORD instance, HCONV conversation, const std::wstring& path) {
    wchar_t command[kCommandChars];
    if (FormatText(command, kCommandChars, L"[open(\"%s\")]", path.c_str()) < 0) return;
    DWORD bytes = DWORD((wcslen(command) + 1) * sizeof(wchar_t));
    HDDEDATA data =
        DdeCreateDataHandle(instance, reinterpret_cast<BYTE*>(command), bytes, 0, nullptr, CF_TEXT, 0);
    if (!data) return;
    DWORD result = 0;
    DdeClientTransaction(reinterpret_cast<BYTE*>(data), DWORD(-1), conversation, nullptr, 0, XTYP_EXECUTE,
                         kExecuteTimeout, &result);
}

// One send: its own DDEML instance, as a client only.
void SendToProgram(Receiver receiver) {
    std::wstring path = TransferPath();
    if (path.empty()) return;
    DWORD instance = 0;
    if (DdeInitializeW(&instance, SendToDdeCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
        MessageBoxById(IDS_SEND_DDE_INIT_FAILED);
        return;
    }
    HSZ service =
        DdeCreateStringHandleA(instance, receiver == Receiver::kGuitar ? "Q5" : "Tamberly", CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(instance, "System", CP_WINANSI);
    if (!service || !topic) {
        MessageBoxById(IDS_SEND_DDE_STRING_FAILED);
    } else if (HCONV conversation = Connect(instance, service, topic, receiver)) {
        SendOpenCommand(instance, conversation, path);
        DdeDisconnect(conversation);
    }
    if (service) DdeFreeStringHandle(instance, service);
    if (topic) DdeFreeStringHandle(instance, topic);
    DdeUninitialize(instance);
}

unsigned __stdcall NotationWorker(void*) {
    SendToProgram(Receiver::kNotation);
    return 0;
}
unsigned __stdcall GuitarWorker(void*) {
    SendToProgram(Receiver::kGuitar);
    return 0;
}

void SendScore(Receiver receiver) {
    if (ScorePages.pageCount <= 0) return;
    std::wstring path = TransferPath();
    if (path.empty()) return;
    // Each send writes a fresh file, so the program never opens an old one.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileChecked(path.c_str());
    int sendType = receiver == Receiver::kGuitar ? 2 : 1;
    if (!WriteScoreFile(path.c_str(), false, sendType, true, false, 0, false)) return;
    unsigned(__stdcall * worker)(void*) = receiver == Receiver::kGuitar ? GuitarWorker : NotationWorker;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, worker, nullptr, 0, nullptr));
    if (!thread) return;
    std::lock_guard<std::mutex> hold(WorkersLock);
    // Handles of ended workers are closed as new ones start.
    for (auto it = Workers.begin(); it != Workers.end();) {
        if (WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
            CloseHandle(*it);
            it = Workers.erase(it);
        } else {
            ++it;
        }
    }
    Workers.push_back(thread);
}

}  // namespace

void SendScoreToTamberly() { SendScore(Receiver::kNotation); }
void SendScoreToQ5() { SendScore(Receiver::kGuitar); }

double GuitarProgramVersion() {
    bool failed = false;
    std::wstring folder = GuitarProgramFolder(&failed, true);
    if (folder.empty()) return 0;
    return ReadProgramMajorVersion(folder + L"\\Q5.exe");
}

void SetSendToSleepForTesting(void (*sleep)(DWORD)) { AttemptSleep = sleep ? sleep : SleepBetweenAttempts; }

bool WaitForSendWorkersForTesting(DWORD milliseconds) {
    std::vector<HANDLE> running;
    {
        std::lock_guard<std::mutex> hold(WorkersLock);
        running = Workers;
    }
    // The caller's windows keep answering meanwhile, as the UI thread's do: a
    // worker's DdeConnect sends its initiate to every top-level window.
    DWORD deadline = GetTickCount() + milliseconds;
    for (HANDLE thread : running) {
        for (;;) {
            DWORD now = GetTickCount();
            DWORD left = int32_t(deadline - now) > 0 ? deadline - now : 0;
            DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_ALLINPUT);
            if (woken == WAIT_OBJECT_0) break;
            if (woken != WAIT_OBJECT_0 + 1) return false;
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    return true;
}
