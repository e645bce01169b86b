// textconv.h: temporary conversions between the program's wide text and the
// system ANSI code page, formatted text, and small searches and character tests.
// Conversion results belong to the helper and stay valid until the same
// thread's next call (for the same slot); callers copy what they keep.
#pragma once

#include "foundation/portablewin.h"
#ifdef _WIN32
#ifdef _WIN32
#include <commdlg.h>
#endif
#endif

#include <cstdarg>

// commdlg.h maps FindText to the find dialog's FindTextA; here the name is the
// program's text search. Code that wants the dialog calls FindTextW by name.
#undef FindText

// Into the calling thread's own buffers; a null text gives "". A thread's
// buffers are freed when the thread ends.
const char* WideToAnsiTemp(const wchar_t* text);
// Slot 0 or 1 (any other value means 1), so two results can be held at once.
const wchar_t* AnsiToWideTemp(const char* text, int slot);
// Frees the calling thread's conversion buffers now (the shutdown code calls it
// on the user-interface thread); harmless when there are none.
void ReleaseThreadTextBuffers();
// Threads that currently hold conversion buffers.
int ThreadTextBufferCount();

// Into one process-wide buffer per direction, replaced at the next call; for
// the user-interface thread only. A null text gives null.
const char* ToAnsiTemp(const wchar_t* text);
const wchar_t* ToWideTemp(const char* text);
// Frees both process-wide buffers (shutdown); harmless when there are none.
void ReleaseTempTextBuffers();

// Writes the formatted text and its terminator into buffer, at most capacity
// characters in all, and returns the characters written without the
// terminator. Formats follow the Windows runtime's wide printf: %s and %c take
// wide arguments, %S and %C narrow ones. A text that does not fit leaves an
// empty buffer and gives -1; a null buffer or a capacity below 1 gives -1
// without writing.
int FormatText(wchar_t* buffer, int capacity, const wchar_t* format, ...);
int FormatTextV(wchar_t* buffer, int capacity, const wchar_t* format, va_list args);
// For message boxes, where a cut text beats an empty one: formats like
// FormatTextV but keeps the first capacity - 1 characters of a text that does
// not fit. Returns the length written (0 for a null buffer or format).
int FormatTextCutV(wchar_t* buffer, int capacity, const wchar_t* format, va_list args);

// Finds pattern in text from *position (0 when position is null). With
// wholeWord, a match must not have a letter (iswalpha) right before or after
// it. On a match stores its start in *position and returns true; otherwise
// leaves *position unchanged.
bool FindText(const wchar_t* text, const wchar_t* pattern, bool caseSensitive, bool wholeWord, int* position);

const int kMaxParsedNumbers = 8;
// Every run of the digits 0-9 is one number (at most its first 15 digits,
// capped at INT_MAX); everything else separates. Stops after 8 numbers.
// Returns how many were stored.
int ParseNumbers(const wchar_t* text, int numbers[kMaxParsedNumbers]);

// A E I O U a e i o u and the accented Latin vowels.
bool IsVowelLetter(wchar_t ch);

// True when some character belongs to the Hangul, CJK, kana or full-width ranges.
bool ContainsEastAsianText(const wchar_t* text);

// The position just after the last ch in text (the start when there is none),
// e.g. the file name of a path with ch '\\'.
const wchar_t* PathTail(const wchar_t* text, wchar_t ch);
