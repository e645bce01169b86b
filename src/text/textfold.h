// textfold.h: case folding and character classes shared by the word matchers,
// the playback vocabulary and the instrument table.
#pragma once

#include <cstddef>

// The lower-case form of one character, as the system lower-cases text (so
// accented capitals fold too, unlike the runtime's "C" locale).
wchar_t FoldCase(wchar_t ch);
// The upper-case form, likewise.
wchar_t UpperCase(wchar_t ch);
// True when the first n characters of a and b are equal without regard to case;
// a string that ends within n characters must end at the same place in both.
bool EqualFoldedN(const wchar_t* a, const wchar_t* b, size_t n);
// Whole strings, without regard to case.
bool EqualFolded(const wchar_t* a, const wchar_t* b);
// Control characters: below 32, or 127 to 159.
bool IsControlCode(wchar_t ch);
// White space that is not a control character (the blank, 160, and the wider spaces).
bool IsPrintableSpace(wchar_t ch);
