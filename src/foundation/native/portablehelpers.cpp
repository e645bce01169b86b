// portablehelpers.cpp: the native build's side of the foundation helpers that
// the score model and score building's read path call: message boxes go to the
// standard error stream (a native tool has no window), texts load by number
// from the program's string table compiled in (nativestrings.inc, made by the
// build from the resource files), text conversions use UTF-8, and blocks grow
// with the C library. Built natively only.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "resourceids.h"
#include "foundation/datafile.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"

HINSTANCE AppInstance = nullptr;
HWND MainFrameWindow = nullptr;
const wchar_t* SupportAddress = L"support@velkorant.com";
const wchar_t* MakerHomeAddress = L"https://www.velkorant.com/";
const wchar_t* LanguagesPageAddress = L"https://www.velkorant.com/languages/";

namespace {

// Every box is answered as its default button (OK, Yes) would be.
int TellOnStandardError(HWND, const wchar_t* text, const wchar_t*, UINT flags) {
    std::fprintf(stderr, "%ls\n", text ? text : L"");
    return (flags & 0xF) == MB_YESNO || (flags & 0xF) == MB_YESNOCANCEL ? IDYES : IDOK;
}

MessageBoxHandler gMessageBox = TellOnStandardError;

std::string Utf8(const wchar_t* text) {
    std::string out;
    for (; text && *text; text++) {
        uint32_t c = uint32_t(*text);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring FromUtf8(const char* text) {
    std::wstring out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (p && *p) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; more--) c = (c << 6) | (*p++ & 0x3F);
        out += wchar_t(c);
    }
    return out;
}

struct TableString {
    UINT id;
    const wchar_t* text;
};

const TableString kStringTable[] = {
#include "nativestrings.inc"
};

// As LoadStringW: the text of the number, or nothing when the table has none.
const wchar_t* FindTableString(UINT id) {
    for (const TableString& entry : kStringTable)
        if (entry.id == id) return entry.text;
    return nullptr;
}

}  // namespace

int LoadResourceText(UINT id, wchar_t* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    const wchar_t* text = FindTableString(id);
    if (!text) {
        buffer[0] = L'\0';
        return 0;
    }
    size_t n = std::min(std::wcslen(text), size_t(capacity - 1));
    std::wmemcpy(buffer, text, n);
    buffer[n] = L'\0';
    return int(n);
}

std::wstring ResourceString(UINT id) {
    const wchar_t* text = FindTableString(id);
    return text ? text : L"";
}

int ShowErrorMessage(const wchar_t* text) { return gMessageBox(nullptr, text, L"", MB_OK | MB_ICONERROR); }

// The arguments are not formatted: the table's format is not at hand.
int MessageBoxById(UINT id, ...) {
    return gMessageBox(nullptr, ResourceString(id).c_str(), L"", MB_OK | MB_ICONINFORMATION);
}

int AskYesNo(const wchar_t* text) {
    return gMessageBox(nullptr, text, L"", MB_YESNO | MB_ICONQUESTION) == IDYES ? kAnswerYes : kAnswerNo;
}

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
    return gMessageBox(owner, text, caption, flags);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler previous = gMessageBox;
    gMessageBox = handler ? handler : TellOnStandardError;
    return previous;
}

void SetDragStateReset(void (*)()) {}

const char* WideToAnsiTemp(const wchar_t* text) {
    thread_local std::string buffer;
    buffer = Utf8(text);
    return buffer.c_str();
}

const wchar_t* AnsiToWideTemp(const char* text, int slot) {
    thread_local std::wstring buffers[2];
    std::wstring& b = buffers[slot == 0 ? 0 : 1];
    b = FromUtf8(text);
    return b.c_str();
}

bool FindText(const wchar_t* text, const wchar_t* pattern, bool caseSensitive, bool wholeWord,
              int* position) {
    if (!text || !pattern) return false;
    int n = int(std::wcslen(text));
    int p = int(std::wcslen(pattern));
    if (n < p) return false;
    int start = position && *position > 0 ? *position : 0;
    for (int i = start; i <= n - p; i++) {
        if (wholeWord) {
            if (i > 0 && std::iswalpha(wint_t(text[i - 1]))) continue;
            if (i + p < n && std::iswalpha(wint_t(text[i + p]))) continue;
        }
        bool same = caseSensitive ? std::wcsncmp(text + i, pattern, size_t(p)) == 0
                                  : wcsncasecmp(text + i, pattern, size_t(p)) == 0;
        if (same) {
            if (position) *position = i;
            return true;
        }
    }
    return false;
}

bool InsertBytesInBlock(void** block, size_t position, size_t n) {
    if (!block) return false;
    size_t old = *block ? malloc_usable_size(*block) : 0;
    if (n == 0) return true;
    if (n > SIZE_MAX - old) return false;
    void* grown = realloc(*block, old + n);
    if (!grown) return false;
    uint8_t* bytes = static_cast<uint8_t*>(grown);
    if (position < old) memmove(bytes + position + n, bytes + position, old - position);
    *block = grown;
    return true;
}

// ---- Data files: unbuffered stdio streams, paths in UTF-8 ----------------

FileErrorRecord FileErrorText = {};

namespace {

FileErrorRecord* Fail(int32_t code) {
    FileErrorText.code = code;
    std::swprintf(FileErrorText.message, kFileErrorMessageChars + 1, L"file error %d", code);
    return &FileErrorText;
}

void ClearFileError() {
    FileErrorText.code = 0;
    FileErrorText.message[0] = L'\0';
    FileErrorText.systemError = 0;
}

}  // namespace

FILE* OpenDataFile(const wchar_t* path, int mode, bool reportFailure, size_t) {
    const char* how = mode == kFileModeWrite    ? "wb"
                      : mode == kFileModeAppend ? "ab+"
                      : mode == kFileModeUpdate ? "rb+"
                                                : "rb";
    FILE* file = std::fopen(Utf8(path).c_str(), how);
    if (!file && reportFailure) std::fprintf(stderr, "Cannot open %s\n", Utf8(path).c_str());
    return file;
}

FileErrorRecord* CloseDataFile(FILE* file) {
    ClearFileError();
    if (!file) return nullptr;
    bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0) return Fail(IDS_CLOSE_FAILED);
    return failed ? Fail(IDS_WRITE_FAILED) : nullptr;
}

FileErrorRecord* FlushDataFile(FILE* file) {
    ClearFileError();
    return std::fflush(file) == 0 && !std::ferror(file) ? nullptr : Fail(IDS_WRITE_FAILED);
}

FileErrorRecord* SeekDataFile(FILE* file, int64_t offset) {
    ClearFileError();
    return std::fseek(file, long(offset), SEEK_SET) == 0 ? nullptr : Fail(IDS_SEEK_FAILED);
}

int64_t GetFileLength(FILE* file) {
    long at = std::ftell(file);
    if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(file);
    if (std::fseek(file, at, SEEK_SET) != 0) return -1;
    return end;
}

// As on Windows: the number of bytes that could not be read.
size_t ReadDataBytes(FILE* file, void* destination, size_t n) {
    return n - std::fread(destination, 1, n, file);
}

FileErrorRecord* WriteDataBytes(FILE* file, const void* source, size_t n) {
    ClearFileError();
    return std::fwrite(source, 1, n, file) == n ? nullptr : Fail(IDS_WRITE_FAILED);
}

// As the Windows build does it: a read-only file is refused before anything is
// written, the file is made complete under a fresh name in path's folder (so a
// file of any other name is never overwritten) and on the disk, then renamed
// into its place.
// The failed write's text, then the file, then the system's reason.
std::wstring WriteFailureText(const FileErrorRecord* error, const wchar_t* path) {
    std::wstring text;
    if (error && error->message[0]) {
        text = error->message;
    } else {
        wchar_t buffer[512];
        LoadResourceText(IDS_WRITE_FAILED, buffer, 512);
        text = buffer;
    }
    if (path && *path) text += std::wstring(L"\n\n") + path;
    if (error && error->systemError) text += L"\n\n" + FromUtf8(std::strerror(int(error->systemError)));
    return text;
}

void ShowWriteFailure(const wchar_t* path) {
    ShowErrorMessage(WriteFailureText(&FileErrorText, path).c_str());
}

FileErrorRecord* ReplaceFileFromTemp(const wchar_t* path,
                                     const std::function<bool(const wchar_t* tempPath)>& write) {
    ClearFileError();
    if (!path || !*path) return Fail(IDS_OPEN_FAILED);
    const std::string target = Utf8(path);
    struct stat status {};
    if (stat(target.c_str(), &status) == 0 && !(status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        return Fail(IDS_OPEN_FAILED);
    std::string pattern = target + ".newXXXXXX";
    int made = mkstemp(pattern.data());
    if (made < 0) return Fail(IDS_OPEN_FAILED);
    close(made);
    const std::wstring temp = FromUtf8(pattern.c_str());
    bool written = write(temp.c_str());
    // The writer's own checked calls clear the record; its first failure wins.
    int32_t writerCode = FileErrorText.code;
    if (!written) {
        std::remove(pattern.c_str());
        return Fail(writerCode == int32_t(IDS_OPEN_FAILED) ? IDS_OPEN_FAILED : IDS_WRITE_FAILED);
    }
    if (std::rename(pattern.c_str(), target.c_str()) != 0) {
        std::remove(pattern.c_str());
        return Fail(IDS_RENAME_FAILED);
    }
    ClearFileError();
    return nullptr;
}

FileErrorRecord* ReplaceFileWithWriter(const wchar_t* path, const std::function<bool(FILE* file)>& write,
                                       size_t bufferSize) {
    return ReplaceFileFromTemp(path, [&](const wchar_t* temp) {
        FILE* file = OpenDataFile(temp, kFileModeWrite, false, bufferSize);
        if (!file) {
            Fail(IDS_OPEN_FAILED);
            return false;
        }
        bool written = write(file);
        written = FlushDataFile(file) == nullptr && written;
        written = fsync(fileno(file)) == 0 && written;  // on the disk before it replaces the old file
        written = CloseDataFile(file) == nullptr && written;
        if (!written) Fail(IDS_WRITE_FAILED);
        return written;
    });
}

FileErrorRecord* ReplaceFileWithBytes(const wchar_t* path, const void* bytes, size_t n) {
    return ReplaceFileWithWriter(path, [&](FILE* file) { return WriteDataBytes(file, bytes, n) == nullptr; });
}
