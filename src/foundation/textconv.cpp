// textconv.cpp: temporary conversions, FormatText, and text searches and tests.
#include "foundation/textconv.h"

#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

// Exactly the needed size: a size query, then the conversion. A null or
// unconvertible text gives an empty string.
char* NewAnsi(const wchar_t* text) {
    int bytes = text ? WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr) : 0;
    if (bytes <= 0) return new char[1]{};
    char* out = new char[bytes];
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, out, bytes, nullptr, nullptr) <= 0) out[0] = '\0';
    out[bytes - 1] = '\0';
    return out;
}

wchar_t* NewWide(const char* text) {
    int count = text ? MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0) : 0;
    if (count <= 0) return new wchar_t[1]{};
    wchar_t* out = new wchar_t[count];
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, out, count) <= 0) out[0] = L'\0';
    out[count - 1] = L'\0';
    return out;
}

std::atomic<int> gThreadsWithBuffers{0};

// One thread's conversion results, so that no thread can ever replace another
// thread's result. They hang off a fiber-local slot whose callback frees them
// when the thread ends. (A thread_local object with a destructor is not safe
// here: mingw's emulated TLS may free the object's storage before its
// destructor runs.)
struct ThreadTextBuffers {
    char* ansi = nullptr;
    wchar_t* wide[2] = {};

    ThreadTextBuffers() { gThreadsWithBuffers.fetch_add(1); }
    ~ThreadTextBuffers() {
        delete[] ansi;
        delete[] wide[0];
        delete[] wide[1];
        gThreadsWithBuffers.fetch_sub(1);
    }
};

void WINAPI FreeThreadTextBuffers(void* buffers) { delete static_cast<ThreadTextBuffers*>(buffers); }

DWORD BuffersSlot() {
    static const DWORD slot = FlsAlloc(FreeThreadTextBuffers);
    return slot;
}

// Without a fiber-local slot (none left) the buffers still work, but are
// never freed.
thread_local ThreadTextBuffers* tUnmanagedBuffers = nullptr;

ThreadTextBuffers* CurrentBuffers(bool create) {
    DWORD slot = BuffersSlot();
    if (slot == FLS_OUT_OF_INDEXES) {
        if (!tUnmanagedBuffers && create) tUnmanagedBuffers = new ThreadTextBuffers;
        return tUnmanagedBuffers;
    }
    auto* buffers = static_cast<ThreadTextBuffers*>(FlsGetValue(slot));
    if (!buffers && create) {
        buffers = new ThreadTextBuffers;
        FlsSetValue(slot, buffers);
    }
    return buffers;
}

char* gTempAnsi = nullptr;     // ToAnsiTemp's result
wchar_t* gTempWide = nullptr;  // ToWideTemp's result

bool InRange(wchar_t ch, unsigned first, unsigned last) {
    unsigned c = static_cast<uint16_t>(ch);
    return c >= first && c <= last;
}

const int kMaxDigitsPerNumber = 15;

}  // namespace

const char* WideToAnsiTemp(const wchar_t* text) {
    ThreadTextBuffers* buffers = CurrentBuffers(true);
    char* fresh = NewAnsi(text);
    delete[] buffers->ansi;
    buffers->ansi = fresh;
    return fresh;
}

const wchar_t* AnsiToWideTemp(const char* text, int slot) {
    ThreadTextBuffers* buffers = CurrentBuffers(true);
    wchar_t*& held = buffers->wide[slot == 0 ? 0 : 1];
    wchar_t* fresh = NewWide(text);
    delete[] held;
    held = fresh;
    return fresh;
}

void ReleaseThreadTextBuffers() {
    ThreadTextBuffers* buffers = CurrentBuffers(false);
    if (!buffers) return;
    if (BuffersSlot() == FLS_OUT_OF_INDEXES)
        tUnmanagedBuffers = nullptr;
    else
        FlsSetValue(BuffersSlot(), nullptr);
    delete buffers;
}

int ThreadTextBufferCount() { return gThreadsWithBuffers.load(); }

const char* ToAnsiTemp(const wchar_t* text) {
    delete[] gTempAnsi;
    gTempAnsi = text ? NewAnsi(text) : nullptr;
    return gTempAnsi;
}

const wchar_t* ToWideTemp(const char* text) {
    delete[] gTempWide;
    gTempWide = text ? NewWide(text) : nullptr;
    return gTempWide;
}

void ReleaseTempTextBuffers() {
    delete[] gTempAnsi;
    delete[] gTempWide;
    gTempAnsi = nullptr;
    gTempWide = nullptr;
}

int FormatTextV(wchar_t* buffer, int capacity, const wchar_t* format, va_list args) {
    if (!buffer || capacity < 1) return -1;
    buffer[0] = L'\0';
    if (!format) return -1;
    // msvcrt's own _vsnwprintf: %s wide, %S narrow, whatever mingw's C99
    // printf would make of them. It writes at most capacity - 1 characters and
    // answers -1 when the text does not fit; the terminator is ours.
    int n = _vsnwprintf(buffer, size_t(capacity - 1), format, args);
    if (n < 0 || n > capacity - 1) {
        buffer[0] = L'\0';
        return -1;
    }
    buffer[n] = L'\0';
    return n;
}

int FormatTextCutV(wchar_t* buffer, int capacity, const wchar_t* format, va_list args) {
    if (!buffer || capacity < 1) return 0;
    buffer[0] = L'\0';
    if (!format) return 0;
    int n = _vsnwprintf(buffer, size_t(capacity - 1), format, args);
    if (n < 0 || n > capacity - 1) n = capacity - 1;
    buffer[n] = L'\0';
    return n;
}

int FormatText(wchar_t* buffer, int capacity, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatTextV(buffer, capacity, format, args);
    va_end(args);
    return n;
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
            if (i > 0 && std::iswalpha(text[i - 1])) continue;
            if (i + p < n && std::iswalpha(text[i + p])) continue;
        }
        bool same = caseSensitive ? std::wcsncmp(text + i, pattern, size_t(p)) == 0
                                  : _wcsnicmp(text + i, pattern, size_t(p)) == 0;
        if (same) {
            if (position) *position = i;
            return true;
        }
    }
    return false;
}

int ParseNumbers(const wchar_t* text, int numbers[kMaxParsedNumbers]) {
    if (!text) return 0;
    int count = 0;
    const wchar_t* p = text;
    while (*p && count < kMaxParsedNumbers) {
        if (*p < L'0' || *p > L'9') {
            p++;
            continue;
        }
        long long value = 0;
        for (int digits = 0; *p >= L'0' && *p <= L'9'; p++, digits++)
            if (digits < kMaxDigitsPerNumber) value = value * 10 + (*p - L'0');
        numbers[count++] = value > INT_MAX ? INT_MAX : int(value);
    }
    return count;
}

bool ContainsEastAsianText(const wchar_t* text) {
    // clang-format off
    static const unsigned kEastAsianRanges[][2] = {
        {0x1100, 0x11FF}, {0x2E80, 0x2FD5}, {0x3021, 0x3029}, {0x3038, 0x303A}, {0x3040, 0x309F},
        {0x30A0, 0x30FF}, {0x3100, 0x312F}, {0x3130, 0x318F}, {0x31A0, 0x31B7}, {0x3200, 0x32FF},
        {0x3400, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFF00, 0xFFEF},
    };
    // clang-format on
    if (!text) return false;
    for (const wchar_t* p = text; *p; p++)
        for (const auto& range : kEastAsianRanges)
            if (InRange(*p, range[0], range[1])) return true;
    return false;
}

const wchar_t* PathTail(const wchar_t* text, wchar_t ch) {
    if (!text) return text;
    const wchar_t* tail = text;
    for (const wchar_t* p = text; *p; p++)
        if (*p == ch) tail = p + 1;
    return tail;
}
