// tamberlyversion.cpp: the file version of the outside notation program.
#include "app/tamberlyversion.h"

#include <windows.h>

#include <vector>

#include "foundation/outsideprograms.h"
#include "foundation/unicode.h"

namespace {

// Reads an executable's version resource in three steps, size, block and root entry, and returns
// all zeros as soon as one of them fails.
const DWORD kMaxVersionInfoBytes = 1 << 20;

}  // namespace

FileVersionParts ReadFileVersionParts(const wchar_t* path) {
    FileVersionParts parts{};
    if (!path || !path[0]) return parts;
    DWORD ignored = 0;
    DWORD size = UniGetFileVersionInfoSize(path, &ignored);
    if (size == 0 || size > kMaxVersionInfoBytes) return parts;
    std::vector<BYTE> block(size);
    if (!UniGetFileVersionInfo(path, size, block.data())) return parts;
    // Will point into block, so the numbers are copied out before block is destroyed.
    void* value = nullptr;
    UINT length = 0;
    if (!UniVerQueryValue(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return parts;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each DWORD packs two 16-bit parts, high word first: 0x00050002 gives 5 and 2.
    parts = {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
             LOWORD(info->dwFileVersionLS)};
    return parts;
}

FileVersionParts GetTamberlyFileVersion() {
    DetectTamberly();
    return ReadFileVersionParts(TamberlyProgram.executablePath);
}
