// textfold.cpp: case folding and character classes (see textfold.h).
#include "text/textfold.h"

#include <windows.h>

#include <cwctype>

wchar_t FoldCase(wchar_t ch) {
    // CharLowerW takes a single character in the low word of its argument.
    return wchar_t(reinterpret_cast<ULONG_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(ULONG_PTR(ch)))));
}

wchar_t UpperCase(wchar_t ch) {
    return wchar_t(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(ULONG_PTR(ch)))));
}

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
