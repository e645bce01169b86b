// dde.cpp: the DDE server.
#include "app/dde.h"

#include <cwchar>

#include "app/appstate.h"
#include "pages/openfiles.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "resources/resourceids.h"

// Answers DDE conversations from other programs. StartDdeServer registers the service with DDEML,
// which then calls DdeServerCallback: OnConnect accepts or declines a topic, and OnExecute reads
// the command into local buffers, classifies it and acts on it. A file to open goes through the
// open queue, which is worked off at once only after start-up. DdeInstance is non-zero from a
// successful start until EndDdeServer, and the string handle calls here depend on it.
DWORD DdeInstance = 0;

namespace {

const wchar_t kServiceName[] = L"Merrowdale";
const wchar_t kSystemTopic[] = L"System";
const wchar_t kActivateTopic[] = L"Activate";
const wchar_t kOpenWord[] = L"[open(";  // followed by "name")]
const wchar_t kPrintWord[] = L"[print(";
const wchar_t kOpenEnd[] = L"\")]";
// The lengths of kOpenWord and kOpenEnd without terminators; they have to change with those texts.
const size_t kOpenWordChars = 6, kOpenEndChars = 3;
const size_t kTypeHintChars = 4;
// DDEML itself turns away advises and requests and drops notifications; what is not filtered, such
// as a poke, ends at the callback's final null.
const DWORD kServerFilters =
    CBF_FAIL_SELFCONNECTIONS | CBF_FAIL_ADVISES | CBF_FAIL_REQUESTS | CBF_SKIP_ALLNOTIFICATIONS;

const wchar_t* const kOpenableExtensions[] = {L".bmp", L".tif", L".tiff", L".pdf",  L".opt",
                                              L".mri", L".bwp", L".jpg",  L".jpeg", L".svl"};

HSZ gServiceName = nullptr;

// The topic as ANSI text in code page 1004, widened; false when it cannot be read.
bool ReadTopic(HSZ topic, wchar_t* text) {
    char ansi[kDdeTextBytes];
    DWORD n = DdeQueryStringA(DdeInstance, topic, ansi, kDdeTextBytes, CP_WINANSI);
    if (n == 0 || n >= DWORD(kDdeTextBytes)) return false;
    ansi[n] = '\0';
    return MultiByteToWideChar(CP_ACP, 0, ansi, -1, text, kDdeTextBytes) > 0;
}

// The command in the server's character set, converted to wide text. False
// when it is missing, longer than the limit or not terminated within it.
bool ReadCommand(HDDEDATA data, wchar_t* text) {
    // Without a buffer DdeGetData gives the size in bytes. The limit of 512 is in bytes too, so a
    // wide command has at most 255 characters and its terminator.
    DWORD size = DdeGetData(data, nullptr, 0, 0);
    if (size == 0 || size > DWORD(kDdeTextBytes)) return false;
    alignas(wchar_t) BYTE raw[kDdeTextBytes] = {};
    if (DdeGetData(data, raw, kDdeTextBytes, 0) != size) return false;
    if (IsUnicodeOS()) {
        size_t units = size / sizeof(wchar_t);
        const wchar_t* wide = reinterpret_cast<const wchar_t*>(raw);
        if (wcsnlen(wide, units) == units) return false;
        wcscpy(text, wide);
        return true;
    }
    const char* ansi = reinterpret_cast<const char*>(raw);
    if (strnlen(ansi, size) == size) return false;
    return MultiByteToWideChar(CP_ACP, 0, ansi, -1, text, kDdeTextBytes) > 0;
}

bool EndsWith(const wchar_t* text, size_t length, const wchar_t* ending, size_t endingLength) {
    return length >= endingLength && wcscmp(text + length - endingLength, ending) == 0;
}

DdeRequest ClassifyOpen(const wchar_t* command, wchar_t* path, size_t capacity) {
    size_t length = wcslen(command);
    // The shortest command that passes has 11 characters, [open("a")]: 6 for the word, the
    // quotation mark, one for the name and 3 for the end.
    if (length < kOpenWordChars + 1 + kOpenEndChars + 1 || command[kOpenWordChars] != L'"' ||
        !EndsWith(command, length, kOpenEnd, kOpenEndChars))
        return DdeRequest::kRefused;
    const wchar_t* name = command + kOpenWordChars + 1;
    // For [open("C:\a.pdf")] this is 18 - 6 - 1 - 3 = 8 characters.
    size_t nameLength = length - kOpenWordChars - 1 - kOpenEndChars;
    if (nameLength + 1 > capacity || nameLength + 1 > size_t(kOpenQueuePathChars))
        return DdeRequest::kRefused;
    // This refuses a list such as [open("a.pdf","b.pdf")], which has the right start and end.
    if (wmemchr(name, L'"', nameLength)) return DdeRequest::kRefused;
    wmemcpy(path, name, nameLength);
    path[nameLength] = L'\0';
    // path is filled before the type is checked, so it counts only when the result is kOpen.
    return IsOpenableFileName(path) ? DdeRequest::kOpen : DdeRequest::kRefused;
}

void BringFrameForward() {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // Only a minimized frame is restored; a maximized one keeps its size.
    if (GetWindowPlacement(MainFrameWindow, &placement) &&
        (placement.showCmd == SW_MINIMIZE || placement.showCmd == SW_SHOWMINIMIZED)) {
        placement.showCmd = SW_RESTORE;
        SetWindowPlacement(MainFrameWindow, &placement);
    }
    SetForegroundWindow(MainFrameWindow);
}

HDDEDATA OnExecute(HSZ topic, HDDEDATA data) {
    wchar_t topicText[kDdeTextBytes], command[kDdeTextBytes], path[kOpenQueuePathChars];
    if (!ReadTopic(topic, topicText) || !ReadCommand(data, command)) return DDE_FNOTPROCESSED;
    switch (ClassifyDdeCommand(topicText, command, path, kOpenQueuePathChars)) {
    case DdeRequest::kActivate: SetForegroundWindow(MainFrameWindow); return HDDEDATA(DDE_FACK);
    case DdeRequest::kOpen: return QueueDdeOpen(path);
    // Acknowledged although nothing is printed: the user gets a message instead.
    case DdeRequest::kPrint: MessageBoxById(IDS_PRINT_REFUSAL); return HDDEDATA(DDE_FACK);
    case DdeRequest::kRefused: break;
    }
    return DDE_FNOTPROCESSED;
}

HDDEDATA OnConnect(HSZ topic) {
    wchar_t text[kDdeTextBytes];
    // The service name needs no test, since DDEML by default passes on connections for registered
    // names only.
    if (!ReadTopic(topic, text)) return HDDEDATA(FALSE);
    return HDDEDATA(
        static_cast<INT_PTR>(wcscmp(text, kSystemTopic) == 0 || wcscmp(text, kActivateTopic) == 0));
}

}  // namespace

bool IsOpenableFileName(const wchar_t* path) {
    const wchar_t* dot = wcsrchr(path, L'.');
    // A backslash after the last dot means that the dot belongs to a folder, as in C:\v1.2\scan,
    // and the file has no extension.
    if (!dot || wcschr(dot, L'\\')) return false;
    for (const wchar_t* extension : kOpenableExtensions)
        if (_wcsicmp(dot, extension) == 0) return true;
    return false;
}

DdeRequest ClassifyDdeCommand(const wchar_t* topic, const wchar_t* command, wchar_t* path, size_t capacity) {
    if (wcscmp(topic, kActivateTopic) == 0) {
        // "Application" may come in any case, "Activate" only exactly so.
        bool activate = _wcsicmp(command, L"Application") == 0 || wcscmp(command, L"Activate") == 0;
        return activate ? DdeRequest::kActivate : DdeRequest::kRefused;
    }
    if (wcscmp(topic, kSystemTopic) != 0) return DdeRequest::kRefused;
    if (_wcsnicmp(command, kOpenWord, kOpenWordChars) == 0) return ClassifyOpen(command, path, capacity);
    if (_wcsnicmp(command, kPrintWord, wcslen(kPrintWord)) == 0) return DdeRequest::kPrint;
    return DdeRequest::kRefused;
}

HDDEDATA QueueDdeOpen(const wchar_t* path) {
    size_t length = wcslen(path);
    // The last four characters: ".pdf" for a.pdf, but "jpeg" without its dot for a.jpeg.
    const wchar_t* typeHint = length >= kTypeHintChars ? path + length - kTypeHintChars : path;
    AppendToOpenQueue(path, typeHint);
    SeveralFilesQueued = false;
    if (StartupComplete) {
        BringFrameForward();
        OpenQueuedFiles();
    }
    return HDDEDATA(DDE_FACK);
}

HDDEDATA CALLBACK DdeServerCallback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR,
                                    ULONG_PTR) {
    switch (type) {
    case XTYP_CONNECT: return OnConnect(topic);
    case XTYP_EXECUTE: return OnExecute(topic, data);
    }
    return nullptr;
}

void StartDdeServer() {
    // DdeInitialize takes 0 as the request for a new instance.
    DdeInstance = 0;
    UINT result = IsUnicodeOS() ? DdeInitializeW(&DdeInstance, DdeServerCallback, kServerFilters, 0)
                                : DdeInitializeA(&DdeInstance, DdeServerCallback, kServerFilters, 0);
    if (result != DMLERR_NO_ERROR) {
        DdeInstance = 0;
        return;
    }
    gServiceName = DdeCreateStringHandleA(DdeInstance, WideToAnsiTemp(kServiceName), CP_WINANSI);
    DdeNameService(DdeInstance, gServiceName, nullptr, DNS_REGISTER);
}

void EndDdeServer() {
    if (DdeInstance == 0) return;
    // The string handle belongs to the instance and is freed while that still exists.
    if (gServiceName) DdeFreeStringHandle(DdeInstance, gServiceName);
    gServiceName = nullptr;
    DdeUninitialize(DdeInstance);
    DdeInstance = 0;
}
