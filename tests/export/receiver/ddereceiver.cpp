// ddereceiver.cpp: a stand-in for the outside programs that Send to talks to.
// It serves DDE under its own file name's stem ("Q5.exe" answers as "Q5",
// "Tamberly.exe" as "Tamberly"), topic "System", and appends every execute
// it receives as a line (UTF-8) to "executes.txt" beside itself. The execute
// "[quit]" ends it; so does a minute without one. A windows program without
// a window: a console would come up in front of the program that started it.
#include <windows.h>

#include <ddeml.h>

#include <string>

namespace {

DWORD Instance = 0;
HSZ Service = nullptr;
std::wstring RecordPath;

void Record(const std::wstring& command) {
    int n =
        WideCharToMultiByte(CP_UTF8, 0, command.c_str(), int(command.size()), nullptr, 0, nullptr, nullptr);
    std::string line(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, command.c_str(), int(command.size()), line.data(), n, nullptr,
                            nullptr);
    line += "\n";
    HANDLE file = CreateFileW(RecordPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(file);
}

HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
    switch (type) {
    case XTYP_CONNECT: {
        wchar_t name[64] = {};
        DdeQueryStringW(Instance, topic, name, 64, CP_WINUNICODE);
        return reinterpret_cast<HDDEDATA>(UINT_PTR(lstrcmpiW(name, L"System") == 0));
    }
    case XTYP_EXECUTE: {
        DWORD bytes = DdeGetData(data, nullptr, 0, 0);
        std::wstring command(bytes / sizeof(wchar_t) + 1, L'\0');
        DdeGetData(data, reinterpret_cast<BYTE*>(command.data()), bytes, 0);
        command.resize(wcslen(command.c_str()));
        Record(command);
        if (command == L"[quit]") PostQuitMessage(0);
        return reinterpret_cast<HDDEDATA>(DDE_FACK);
    }
    default: return nullptr;
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    size_t slash = path.find_last_of(L"\\/");
    std::wstring folder = path.substr(0, slash);
    std::wstring name = path.substr(slash + 1);
    name = name.substr(0, name.find_last_of(L'.'));
    RecordPath = folder + L"\\executes.txt";

    if (DdeInitializeW(&Instance, Callback,
                       APPCLASS_STANDARD | CBF_FAIL_ADVISES | CBF_FAIL_POKES | CBF_FAIL_REQUESTS,
                       0) != DMLERR_NO_ERROR)
        return 1;
    Service = DdeCreateStringHandleW(Instance, name.c_str(), CP_WINUNICODE);
    if (!Service || !DdeNameService(Instance, Service, nullptr, DNS_REGISTER)) return 2;
    const UINT_PTR idle = SetTimer(nullptr, 0, 60000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.wParam == idle) break;
        DispatchMessageW(&message);
    }
    DdeNameService(Instance, Service, nullptr, DNS_UNREGISTER);
    DdeFreeStringHandle(Instance, Service);
    DdeUninitialize(Instance);
    return 0;
}
