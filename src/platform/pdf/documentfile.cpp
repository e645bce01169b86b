// documentfile.cpp: reading a PDF file from disk into the document. The rest of
// the document works on bytes in memory, so it builds and is fuzzed natively.
#include <windows.h>

#include "platform/pdf/document.h"

namespace pdf {

void Document::LoadFile(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw PdfException("Could not open the PDF file");
    LARGE_INTEGER size{};
    std::string bytes;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && uint64_t(size.QuadPart) <= kMaxFileBytes;
    if (ok) {
        bytes.resize(size_t(size.QuadPart));
        DWORD got = 0;
        ok = bytes.empty() ||
             (ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
    }
    CloseHandle(file);
    if (!ok) throw PdfException("Could not read the PDF file");
    LoadBytes(std::move(bytes));
}

}  // namespace pdf
