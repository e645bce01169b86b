// chordsymbols.h: chord symbols as three small indexes (root, suffix, bass),
// their spelling, and the reading of a recognised chord-symbol text.
#pragma once

#include "score/textstrings.h"

// The score model's spellings: roots "C" ... "B" with sharps and flats,
// suffixes "" (major) ... "13b9".
const int kChordRootCount = kChordSymbolRootCount;
const int kChordSuffixCount = kChordSymbolSuffixCount;

// Spellings; an index outside the table spells as the empty text.
const wchar_t* GetChordRootText(int root);
const wchar_t* GetChordSuffixText(int suffix);

const int kChordTextChars = 32;
// Root, suffix and, when the bass differs from the root, "/" and the bass, in
// one static buffer that every call overwrites: callers copy or draw it at once.
const wchar_t* GetChordSymbolText(int root, int suffix, int bass);

// Each parser reads at the start of text: the index and its length in
// *length, or -1 with length 0. A chord text is read root first, then the
// suffix after it (none: suffix 0), then the bass after both (none: the root).
int ParseChordRoot(const wchar_t* text, int* length);
int ParseChordSuffix(const wchar_t* text, int* length);
// A slash, or a shape the OCR gives for one ("1", "I", "l", "t", "|"), and a
// root. On success the first character is rewritten to "/".
int ParseChordBass(wchar_t* text, int* length);

// Repairs the usual OCR misreadings of a recognised chord text of count
// characters (at most 15) into destination (count + 1 characters at least).
// The number of corrections when the result reads as a chord symbol, else -1.
int CorrectChordSymbolText(const wchar_t* source, int count, wchar_t* destination);
