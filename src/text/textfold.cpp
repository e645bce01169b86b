// textfold.cpp: case folding and character classes (see textfold.h).
#include "text/textfold.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cwctype>

#ifdef _WIN32
wchar_t FoldCase(wchar_t ch) {
    // CharLowerW takes a single character in the low word of its argument.
    return wchar_t(reinterpret_cast<ULONG_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(ULONG_PTR(ch)))));
}

wchar_t UpperCase(wchar_t ch) {
    return wchar_t(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(ULONG_PTR(ch)))));
}
#else
// Natively the C library's case mapping (the native build's tools only).
wchar_t FoldCase(wchar_t ch) { return wchar_t(std::towlower(wint_t(ch))); }
wchar_t UpperCase(wchar_t ch) { return wchar_t(std::towupper(wint_t(ch))); }
#endif

bool EqualFoldedN(const wchar_t* a, const wchar_t* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

bool EqualFolded(const wchar_t* a, const wchar_t* b) {
    for (;; a++, b++) {
        if (FoldCase(*a) != FoldCase(*b)) return false;
        if (*a == 0) return true;
    }
}

bool IsControlCode(wchar_t ch) { return ch < 32 || (ch >= 127 && ch <= 159); }

bool IsPrintableSpace(wchar_t ch) { return !IsControlCode(ch) && iswspace(ch); }
