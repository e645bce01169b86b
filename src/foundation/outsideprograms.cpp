// outsideprograms.cpp: detection of the outside notation program.
#include "foundation/outsideprograms.h"

#include <cwchar>
#include <string>
#include <vector>

#include "foundation/unicode.h"

OutsideProgramRecord TamberlyProgram;

namespace {

// The installer's keys under HKEY_LOCAL_MACHINE\SOFTWARE\Quil, tried in order:
// the current product, its other editions, then versions 8, 7.5 and 7.
struct Edition {
    const wchar_t* key;
    const wchar_t* executable;
    bool entryEdition;
};
const Edition kEditions[] = {
    {L"Tamberly",         L"Tamberly.exe",         false},
    {L"Tamberly Premier", L"Tamberly.exe",         false},
    {L"Tamberly Starter", L"Tamberly Starter.exe", true },
    {L"Tamberly 8",       L"Tamberly.exe",         false},
    {L"Tamberly 7.5",     L"Tamberly.exe",         false},
    {L"Tamberly 7",       L"Tamberly.exe",         false},
};
// Some installations of the full product carry the top edition's executable only.
const wchar_t kTopEditionExecutable[] = L"Tamberly Premier.exe";
const wchar_t kMakerKey[] = L"SOFTWARE\\Quil";
const wchar_t kPathKey[] = L"ApplicationPath";
const DWORD kMaxVersionInfoBytes = 1 << 20;

enum class Detection { kNotYet, kFound, kMissing };
Detection gDetection = Detection::kNotYet;

// The key's default value as text, when it is a REG_SZ that fits capacity
// characters with its terminator. Registry strings need not be terminated, so
// the terminator is added here, after the bytes actually read.
bool ReadDefaultText(HKEY key, wchar_t* text, DWORD capacity) {
    DWORD type = 0;
    DWORD bytes = (capacity - 1) * sizeof(wchar_t);
    LONG result = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    if (result != ERROR_SUCCESS || type != REG_SZ) return false;
    text[bytes / sizeof(wchar_t)] = L'\0';
    return text[0] != L'\0';
}

}  // namespace

int ReadProgramMajorVersion(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = UniGetFileVersionInfoSize(path.c_str(), &ignored);
    if (size == 0 || size > kMaxVersionInfoBytes) return 0;
    std::vector<uint8_t> block(size);
    if (!UniGetFileVersionInfo(path.c_str(), size, block.data())) return 0;
    void* value = nullptr;
    UINT length = 0;
    if (!UniVerQueryValue(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return 0;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (info->dwSignature != VS_FFI_SIGNATURE) return 0;
    return HIWORD(info->dwFileVersionMS);
}

namespace {

bool DetectInView(REGSAM view) {
    HKEY maker = nullptr, program = nullptr, pathKey = nullptr;
    const Edition* edition = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_READ | view, &maker) != ERROR_SUCCESS)
        return false;
    for (const Edition& e : kEditions) {
        if (RegOpenKeyExW(maker, e.key, 0, KEY_READ | view, &program) == ERROR_SUCCESS) {
            edition = &e;
            break;
        }
    }
    wchar_t folder[MAX_PATH];
    bool read = edition && RegOpenKeyExW(program, kPathKey, 0, KEY_READ | view, &pathKey) == ERROR_SUCCESS &&
                ReadDefaultText(pathKey, folder, MAX_PATH);
    if (pathKey) RegCloseKey(pathKey);
    if (program) RegCloseKey(program);
    RegCloseKey(maker);
    if (!read) return false;

    std::wstring base = folder;
    if (base.back() != L'\\') base += L'\\';
    std::wstring executable = base + edition->executable;
    if (executable.size() >= MAX_PATH) return false;
    int major = ReadProgramMajorVersion(executable);
    if (!edition->entryEdition && major == 0) {
        std::wstring top = base + kTopEditionExecutable;
        int topMajor = top.size() < MAX_PATH ? ReadProgramMajorVersion(top) : 0;
        if (topMajor > 0) {
            executable = top;
            major = topMajor;
        }
    }
    wmemcpy(TamberlyProgram.executablePath, executable.c_str(), executable.size() + 1);
    TamberlyProgram.version = major;
    return true;
}

}  // namespace

int DetectTamberly() {
    if (gDetection != Detection::kNotYet) return gDetection == Detection::kFound;
    TamberlyProgram.version = 0;
    TamberlyProgram.executablePath[0] = L'\0';
    // 64-bit Windows keeps a 64-bit installer's keys apart from a 32-bit one's;
    // XP 64-bit (5.2) and every later version have both views.
    OSVERSIONINFOW os{};
    os.dwOSVersionInfoSize = sizeof os;
    bool twoViews =
        GetVersionExW(&os) && (os.dwMajorVersion > 5 || (os.dwMajorVersion == 5 && os.dwMinorVersion != 0));
    bool found = (twoViews && DetectInView(KEY_WOW64_64KEY)) || DetectInView(KEY_WOW64_32KEY);
    gDetection = found ? Detection::kFound : Detection::kMissing;
    return found;
}

void ForgetTamberlyDetection() {
    gDetection = Detection::kNotYet;
    TamberlyProgram = {};
}
