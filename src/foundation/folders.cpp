// folders.cpp: the program and data folders, the page store set-up, paths,
// guarded folder emptying, shell copies and free disk space.
#include "foundation/folders.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>

#include "foundation/settings.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"

wchar_t ResourceFolderPath[kResourceFolderChars];
char ProgramFolderPath[2 * kResourceFolderChars];
wchar_t DataFolderPath[MAX_PATH];

namespace {

const wchar_t kMakerFolder[] = L"\\Velkorant";
const wchar_t kPagesFolder[] = L"\\VazadIvoza_v5\\";
const wchar_t* const kPagesSubFolders[] = {L"Saved", L"PDF", L"Transfers", L"Working Documents"};
const wchar_t kPageListFile[] = L"!Index";
const wchar_t kOlderStore[] = L"VazadIvoza";
const wchar_t kDefaultStore[] = L"Default VazadIvoza";
const size_t kShortestEmptyablePattern = 12;  // shorter patterns are refused outright
const uint64_t kFourGigabytes = uint64_t(1) << 32;
const DWORD kLastWin95BuildWithoutFreeSpaceEx = 1000;

const wchar_t* gAppDataOverride = nullptr;
const wchar_t kTestProfileVariable[] = L"MERROWDALE_TEST_APPDATA";

// The test hook for whole-program tests, which start the real executable: a
// non-empty MERROWDALE_TEST_APPDATA stands in for the application data folder.
// Read once; null when unset.
const wchar_t* TestProfileFromEnvironment() {
    static wchar_t profile[MAX_PATH];
    static const bool set = [] {
        DWORD n = GetEnvironmentVariableW(kTestProfileVariable, profile, MAX_PATH);
        return n > 0 && n < MAX_PATH;
    }();
    return set ? profile : nullptr;
}
DiskFreeSpaceQuery gDiskFreeQuery = nullptr;

// dest = the concatenation of parts, when it fits capacity (with the terminator).
bool JoinPath(wchar_t* dest, size_t capacity, std::initializer_list<const wchar_t*> parts) {
    if (!dest || capacity == 0) return false;
    std::wstring joined;
    for (const wchar_t* p : parts) joined += p ? p : L"";
    if (joined.size() + 1 > capacity) {
        dest[0] = L'\0';
        return false;
    }
    wmemcpy(dest, joined.c_str(), joined.size() + 1);
    return true;
}

bool PathExists(const wchar_t* path) {
    _wfinddata_t found;
    intptr_t handle = UniFindFirst(path, &found);
    if (handle == -1) return false;
    _findclose(handle);
    return true;
}

void MakeFolderIfMissing(const std::wstring& folder) {
    if (!PathExists(folder.c_str())) UniMkdir(folder.c_str());
}

std::wstring WithoutTrailingBackslashes(std::wstring path) {
    while (path.size() > 1 && path.back() == L'\\') path.pop_back();
    return path;
}

// ---- The guard of EmptyFolder ----

using FinalPathNameFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// The folder's full path with every junction and symbolic link resolved, so that
// two names of one folder compare equal; empty when the folder cannot be opened.
std::wstring CanonicalFolder(const std::wstring& folder) {
    if (!IsUnicodeOS()) {
        // The Windows 95 family has no links; a full path is canonical there.
        char full[MAX_PATH];
        DWORD n = GetFullPathNameA(WideToAnsiTemp(folder.c_str()), MAX_PATH, full, nullptr);
        return n == 0 || n >= MAX_PATH ? std::wstring() : WithoutTrailingBackslashes(AnsiToWideTemp(full, 0));
    }
    static const auto finalPathName = reinterpret_cast<FinalPathNameFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
    if (!finalPathName) return std::wstring();  // cannot see through links: refuse
    HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring result(32768, L'\0');
    DWORD n =
        finalPathName(handle, result.data(), DWORD(result.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (n == 0 || n >= result.size()) return std::wstring();
    result.resize(n);
    return WithoutTrailingBackslashes(result);
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), int(a.size()), b.c_str(),
                          int(b.size())) == CSTR_EQUAL;
}

// True when folder is root or lies below it, both canonical.
bool IsWithin(const std::wstring& folder, const std::wstring& root) {
    if (root.empty() || folder.size() < root.size()) return false;
    if (!SameText(folder.substr(0, root.size()), root)) return false;
    return folder.size() == root.size() || folder[root.size()] == L'\\';
}

// The only trees EmptyFolder may delete from: the data folder (with the page
// store) and the older page store that a first run moves out of the program
// folder. Returns the folder's canonical path when it lies inside one, else "".
std::wstring CanonicalOwnFolder(const std::wstring& folder) {
    std::wstring canonical = CanonicalFolder(folder);
    if (canonical.empty()) return canonical;
    std::wstring roots[] = {DataFolderPath, std::wstring(ResourceFolderPath) + kOlderStore};
    for (const std::wstring& root : roots) {
        if (root.empty() || root == kOlderStore) continue;
        if (IsWithin(canonical, CanonicalFolder(root))) return canonical;
    }
    return std::wstring();
}

DWORD FreshAttributes(const std::wstring& path, unsigned foundAttributes) {
    DWORD attributes = foundAttributes;
    if (IsUnicodeOS()) {
        DWORD now = GetFileAttributesW(path.c_str());
        if (now != INVALID_FILE_ATTRIBUTES) attributes |= now;
    }
    return attributes;
}

// Deletes what pattern matches inside folder (whose canonical path is given).
// Sub-folders are emptied and removed. Reparse points (junctions, symbolic
// links) are never entered, and neither is a sub-folder that the system places
// anywhere but below folder, whatever kind of link leads there.
void DeleteMatches(const std::wstring& folder, const std::wstring& pattern, const std::wstring& canonical) {
    _wfinddata_t found;
    intptr_t handle = UniFindFirst(pattern.c_str(), &found);
    if (handle == -1) return;
    do {
        if (found.name[0] == L'.') continue;
        std::wstring path = folder + L"\\" + found.name;
        DWORD attributes = FreshAttributes(path, found.attrib);
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
                UniRemove(path.c_str());  // the link, not its target
            continue;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            std::wstring sub = CanonicalFolder(path);
            if (sub.size() <= canonical.size() || !IsWithin(sub, canonical)) continue;
            DeleteMatches(path, path + L"\\*", sub);
            UniRemoveDirectory(path.c_str());
        } else {
            UniRemove(path.c_str());
        }
    } while (UniFindNext(handle, &found) == 0);
    _findclose(handle);
}

// ---- Shell and kernel calls looked up at run time ----

template <typename Fn>
Fn LookUp(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    if (!handle) handle = UniLoadLibrary(module);
    return handle ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name))) : nullptr;
}

using SHGetFolderPathWFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
using SHGetSpecialFolderPathWFn = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);
using SHFileOperationWFn = int(WINAPI*)(SHFILEOPSTRUCTW*);
using SHFileOperationAFn = int(WINAPI*)(SHFILEOPSTRUCTA*);
using GetDiskFreeSpaceExWFn = BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
using GetDiskFreeSpaceExAFn = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

bool SystemDiskFreeSpace(const wchar_t* path, uint64_t* bytesFreeToCaller) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) return false;
    // Windows 95 before OSR2 has no GetDiskFreeSpaceEx and no volumes past 2 GB.
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT &&
        !(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
          (version.dwBuildNumber & 0xFFFF) > kLastWin95BuildWithoutFreeSpaceEx))
        return false;
    ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
    BOOL ok = FALSE;
    if (IsUnicodeOS()) {
        static const auto query = LookUp<GetDiskFreeSpaceExWFn>(L"kernel32.dll", "GetDiskFreeSpaceExW");
        if (!query) return false;
        ok = query(path, &freeToCaller, &total, &totalFree);
    } else {
        static const auto query = LookUp<GetDiskFreeSpaceExAFn>(L"kernel32.dll", "GetDiskFreeSpaceExA");
        if (!query) return false;
        ok = query(path ? WideToAnsiTemp(path) : nullptr, &freeToCaller, &total, &totalFree);
    }
    if (!ok) return false;
    *bytesFreeToCaller = freeToCaller.QuadPart;
    return true;
}

}  // namespace

// ---- Start-up ----

bool SetProgramFolder(const wchar_t* folder) {
    if (!folder) return false;
    std::wstring path = folder;
    if (path.empty() || path.back() != L'\\') path += L'\\';
    if (path.size() + 1 > size_t(kResourceFolderChars)) return false;
    const char* ansi = WideToAnsiTemp(path.c_str());
    if (std::strlen(ansi) + 1 > sizeof ProgramFolderPath) return false;
    wmemcpy(ResourceFolderPath, path.c_str(), path.size() + 1);
    std::memcpy(ProgramFolderPath, ansi, std::strlen(ansi) + 1);
    return true;
}

bool ExecutableFolder(wchar_t* folder, size_t capacity) {
    if (!folder || capacity == 0) return false;
    folder[0] = L'\0';
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;  // failed, or the path was cut
    wchar_t* lastSlash = wcsrchr(path, L'\\');
    if (!lastSlash) return false;
    lastSlash[1] = L'\0';
    return JoinPath(folder, capacity, {path});
}

void InitProgramFolder() {
    // The executable's own folder, never the current one: a start folder chosen
    // by whoever launches the program must not redirect its resources.
    wchar_t folder[MAX_PATH];
    if (ExecutableFolder(folder, MAX_PATH)) SetProgramFolder(folder);
    SyncResourcePath();  // moves the folder to the installation's when one is recorded
}

bool GetAppDataFolder(wchar_t* folder, size_t capacity) {
    if (!folder || capacity == 0) return false;
    folder[0] = L'\0';
    if (gAppDataOverride) return JoinPath(folder, capacity, {gAppDataOverride});
    if (const wchar_t* testProfile = TestProfileFromEnvironment())
        return JoinPath(folder, capacity, {testProfile});
    wchar_t path[MAX_PATH] = L"";
    static const auto getFolderPath = LookUp<SHGetFolderPathWFn>(L"shell32.dll", "SHGetFolderPathW");
    HRESULT result =
        getFolderPath ? getFolderPath(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) : E_NOTIMPL;
    if (result == S_FALSE || !getFolderPath) {
        static const auto getSpecial =
            LookUp<SHGetSpecialFolderPathWFn>(L"shell32.dll", "SHGetSpecialFolderPathW");
        result = getSpecial && getSpecial(nullptr, path, CSIDL_APPDATA, FALSE) ? S_OK : E_FAIL;
    }
    path[MAX_PATH - 1] = L'\0';
    if (result != S_OK || !path[0]) return false;
    return JoinPath(folder, capacity, {path});
}

bool InitDataFolder() {
    wchar_t appData[MAX_PATH];
    if (!GetAppDataFolder(appData, MAX_PATH)) {
        DataFolderPath[0] = L'\0';
        return false;
    }
    return JoinPath(DataFolderPath, MAX_PATH, {WithoutTrailingBackslashes(appData).c_str(), kMakerFolder});
}

void SetAppDataFolderForTesting(const wchar_t* folder) { gAppDataOverride = folder; }

void SetUpPagesFolder() {
    if (!DataFolderPath[0]) return;
    wchar_t pages[MAX_PATH];
    if (!BuildPagesPath(pages, L"")) return;
    std::wstring pagesFolder = WithoutTrailingBackslashes(pages);
    MakeFolderIfMissing(DataFolderPath);
    MakeFolderIfMissing(pagesFolder);
    for (const wchar_t* sub : kPagesSubFolders) MakeFolderIfMissing(pagesFolder + L"\\" + sub);
    if (PathExists((pagesFolder + L"\\" + kPageListFile).c_str())) return;

    // First run: take the pages of an older installation, else the default pages.
    std::wstring programStore = std::wstring(ResourceFolderPath) + kOlderStore;
    std::wstring dataStore = std::wstring(DataFolderPath) + L"\\" + kOlderStore;
    std::wstring source;
    bool fromProgramFolder = false;
    if (PathExists((programStore + L"\\" + kPageListFile).c_str())) {
        source = programStore;
        fromProgramFolder = true;
    } else if (PathExists((dataStore + L"\\" + kPageListFile).c_str())) {
        source = dataStore;
    } else {
        source = std::wstring(ResourceFolderPath) + L"Resources\\" + kDefaultStore;
    }
    bool copied = CopyFolderContents((source + L"\\*.*").c_str(), pagesFolder.c_str());
    // The older store leaves the program folder only once its pages are safe.
    if (fromProgramFolder && copied) {
        EmptyFolder((programStore + L"\\*").c_str());
        UniRemoveDirectory(programStore.c_str());
    }
}

// ---- Paths ----

std::wstring FolderOf(const wchar_t* path) {
    const wchar_t* slash = wcsrchr(path, L'\\');
    const wchar_t* other = wcsrchr(path, L'/');
    if (other && (!slash || other > slash)) slash = other;
    return slash ? std::wstring(path, size_t(slash - path + 1)) : std::wstring(L".");
}

const wchar_t* FileNameOf(const wchar_t* path) {
    if (!path) return L"";
    const wchar_t* slash = wcsrchr(path, L'\\');
    return slash ? slash + 1 : path;
}

bool BuildPagesPath(wchar_t* destination, size_t capacity, const wchar_t* name) {
    return JoinPath(destination, capacity, {DataFolderPath, kPagesFolder, name});
}

bool BuildStoredScorePath(wchar_t* destination, size_t capacity, const wchar_t* name, int32_t flags) {
    return JoinPath(destination, capacity,
                    {DataFolderPath, kPagesFolder, name, (flags & kStoredScoreBwpFlag) ? L".bwp" : L".svl"});
}

bool BuildResourcesPath(wchar_t* destination, size_t capacity, const wchar_t* name) {
    return JoinPath(destination, capacity, {ResourceFolderPath, L"Resources\\", name});
}

// ---- Folder chores ----

int EmptyFolder(const wchar_t* pattern) {
    if (!pattern || !pattern[0] || pattern[0] == L'*' || wcslen(pattern) < kShortestEmptyablePattern)
        return 0;
    const wchar_t* lastSlash = wcsrchr(pattern, L'\\');
    if (!lastSlash || lastSlash == pattern) return 0;
    std::wstring folder(pattern, lastSlash);
    std::wstring canonical = CanonicalOwnFolder(folder);
    if (canonical.empty()) return 0;
    DeleteMatches(folder, pattern, canonical);
    return 0;
}

bool CopyFolderContents(const wchar_t* sourcePattern, const wchar_t* destinationFolder) {
    if (!sourcePattern || !destinationFolder) return false;
    size_t fromLength = wcslen(sourcePattern), toLength = wcslen(destinationFolder);
    // The shell reads lists that end in a double terminator.
    if (fromLength + 2 > MAX_PATH || toLength + 2 > MAX_PATH) return false;
    const FILEOP_FLAGS kNoUserInterface =
        FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
    if (IsUnicodeOS()) {
        static const auto operation = LookUp<SHFileOperationWFn>(L"shell32.dll", "SHFileOperationW");
        if (!operation) return false;
        wchar_t from[MAX_PATH] = {}, to[MAX_PATH] = {};
        wmemcpy(from, sourcePattern, fromLength);
        wmemcpy(to, destinationFolder, toLength);
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_COPY;
        op.pFrom = from;
        op.pTo = to;
        op.fFlags = kNoUserInterface;
        return operation(&op) == 0 && !op.fAnyOperationsAborted;
    }
    static const auto operation = LookUp<SHFileOperationAFn>(L"shell32.dll", "SHFileOperationA");
    if (!operation) return false;
    char from[MAX_PATH + 1] = {}, to[MAX_PATH + 1] = {};
    std::string ansiFrom = WideToAnsiTemp(sourcePattern);
    std::string ansiTo = WideToAnsiTemp(destinationFolder);
    if (ansiFrom.size() + 2 > MAX_PATH || ansiTo.size() + 2 > MAX_PATH) return false;
    std::memcpy(from, ansiFrom.c_str(), ansiFrom.size());
    std::memcpy(to, ansiTo.c_str(), ansiTo.size());
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_COPY;
    op.pFrom = from;
    op.pTo = to;
    op.fFlags = kNoUserInterface;
    return operation(&op) == 0 && !op.fAnyOperationsAborted;
}

uint32_t GetFreeDiskSpace(const wchar_t* path) {
    uint64_t bytes = 0;
    bool known = gDiskFreeQuery ? gDiskFreeQuery(path, &bytes) : SystemDiskFreeSpace(path, &bytes);
    if (!known || bytes >= kFourGigabytes) return kPlentyOfDiskSpace;
    return static_cast<uint32_t>(bytes);
}

void SetDiskFreeSpaceQueryForTesting(DiskFreeSpaceQuery query) { gDiskFreeQuery = query; }
