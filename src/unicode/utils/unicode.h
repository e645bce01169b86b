// unicode.h: the layer every Windows call with text passes through.
// The program works in UTF-16 throughout; once per process the layer decides
// whether the wide (W) or the ANSI (A) form of each Win32 call is used, and each
// wrapper converts its text arguments and results for the ANSI form.
#pragma once

#include <windows.h>
#include <cstdio>

// Decides the mode once; every wrapper and IsUnicodeOS call it on first use.
void InitUnicodeLayer();
// True when the wide Win32 calls are used.
bool IsUnicodeOS();

// Runtime-library and KERNEL32 file calls.
FILE* UniFOpen(const wchar_t* path, const wchar_t* mode);
int UniRemove(const wchar_t* path);
BOOL UniCopyFile(const wchar_t* existing, const wchar_t* target);  // overwrites the target
HANDLE UniCreateMutex();                                           // unnamed, not owned
int UniCompareString(const wchar_t* a, const wchar_t* b);          // CompareString: 1, 2 or 3
void UniOutputDebugString(const wchar_t* text);
