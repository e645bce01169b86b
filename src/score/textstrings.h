// textstrings.h: the characters of text tokens as the export writers take them
// (hidden spans and control characters removed), chord-symbol names and the
// numbers of repeat endings.
#pragma once

#include <cstdint>
#include <string>

// Chord-symbol spellings by index, with "b" for a flat: roots and basses 0 to
// 16 ("C" ... "B"), suffixes 0 (none) to 49. One table for every module that
// spells chord symbols.
const int kChordSymbolRootCount = 17;
const int kChordSymbolSuffixCount = 50;
extern const wchar_t* const kChordSymbolRoots[kChordSymbolRootCount];
extern const wchar_t* const kChordSymbolSuffixes[kChordSymbolSuffixCount];

// Characters 0x13 and 0x15 open a hidden span, 0x14 and 0x16 close it; the
// span and its marks are dropped, and so is every character below 32 or from
// 127 to 159. Reading stops at `count` or at a zero character. Returns the
// characters kept plus one; with out, they are written there and terminated
// (out holds at least the returned number).
int FilterNarrowText(const uint8_t* characters, char* out, int count);
int FilterWideText(const uint16_t* characters, wchar_t* out, int count);

// `count` characters of a text token under ScoreFormatVersion: UTF-16
// (little-endian in the token) from version 3, copied as they are or, with
// filter, filtered; below version 3 8-bit characters, always filtered and
// converted through the system's ANSI code page.
std::wstring CopyTextTokenString(const uint8_t* characters, int count, bool filter);

// A chord-symbol text token's name in the music font's spelling ("@" a flat,
// parentheses escaped with a backslash): root, suffix and, when the bass
// differs from the root, "/" and the bass. Throws CNiffWriterError for a root
// or bass above 16, a suffix above 49 or a token too short for its name.
std::wstring ChordSymbolName(const uint8_t* token);

// A repeat ending's number: the last digit 1 to 9 of its label (1 when there
// is none); *storedByte receives the number stored beside the placement.
// Throws CNiffWriterError for a token too short for its fields.
int EndingNumberFromText(const uint8_t* token, int* storedByte);
