// pagenames.h: the name comparisons and clean-ups of the page list and of a
// newly read score's title. Pure string work; any thread.
#pragma once

#include <string>

// Compares a and b without regard to case after padding every run of fewer
// than 4 digits with leading zeros to 4 digits, so that "Scan2" comes before
// "Scan10". The sign of the comparison (negative, 0, positive).
int CompareNatural(const wchar_t* a, const wchar_t* b);

// src without its last run of digits (text after the run stays) and without
// trailing spaces: "Page 12a" gives "Page a", "Scan 003 " gives "Scan".
std::wstring StripLastNumber(const wchar_t* src);

const int kCleanPageNameChars = 256;
// A score title from a page name: cut at the first "." after the first
// character, then trailing white space, digits and "_", then one trailing
// word "page" or "pg" (strings 10308, 10693; never the whole text), then
// trailing white space and "_,.:"; never below one character. The result lies
// in one static buffer that the next call overwrites.
const wchar_t* CleanPageName(const wchar_t* name);
