// chordsymbols.cpp: chord-symbol tables, spelling, parsing and OCR repair
// (see chordsymbols.h).
#include "text/chordsymbols.h"

#include <cwchar>
#include <cwctype>

#include "text/textfold.h"

namespace {

struct RootSpelling {
    const wchar_t* text;
    int index;
    bool anyCase;  // "c", "f", "c#" and "f#" are read as roots too
};

// Two letters before one, so that "Db" is not read as "D".
const RootSpelling kRootSpellings[] = {
    {L"C#", 1,  true },
    {L"Db", 2,  false},
    {L"D#", 4,  false},
    {L"Eb", 5,  false},
    {L"F#", 8,  true },
    {L"Gb", 9,  false},
    {L"G#", 11, false},
    {L"Ab", 12, false},
    {L"A#", 14, false},
    {L"Bb", 15, false},
    {L"C",  0,  true },
    {L"D",  3,  false},
    {L"E",  6,  false},
    {L"F",  7,  true },
    {L"G",  10, false},
    {L"A",  13, false},
    {L"B",  16, false},
};

struct SuffixPattern {
    const wchar_t* text;
    int index;
};

// Longest first; three spellings read as an index they do not display as
// (the power chords "5(no3rd)", "5(omit3)" and a bare "sus").
const SuffixPattern kSuffixPatterns[] = {
    {L"5(no3rd)", 4 },
    {L"5(omit3)", 4 },
    {L"m9(maj7)", 28},
    {L"m(maj7)",  2 },
    {L"m(add9)",  3 },
    {L"maj7#11",  21},
    {L"13sus4",   36},
    {L"aug7b9",   39},
    {L"aug7#9",   40},
    {L"7b5#9",    16},
    {L"7sus4",    22},
    {L"9sus4",    29},
    {L"maj13",    35},
    {L"sus2",     5 },
    {L"sus4",     6 },
    {L"m6/9",     11},
    {L"7#11",     17},
    {L"m7b5",     19},
    {L"maj7",     20},
    {L"maj9",     25},
    {L"m9b5",     27},
    {L"add9",     30},
    {L"aug7",     38},
    {L"aug9",     41},
    {L"+7b9",     44},
    {L"+7#9",     45},
    {L"dim7",     48},
    {L"13b9",     49},
    {L"sus",      6 },
    {L"6/9",      8 },
    {L"mb6",      9 },
    {L"7b5",      13},
    {L"7b9",      14},
    {L"7#9",      15},
    {L"9b5",      24},
    {L"m11",      32},
    {L"m13",      34},
    {L"aug",      37},
    {L"dim",      47},
    {L"m6",       10},
    {L"m7",       18},
    {L"m9",       26},
    {L"11",       31},
    {L"13",       33},
    {L"+7",       43},
    {L"+9",       46},
    {L"5",        4 },
    {L"m",        1 },
    {L"6",        7 },
    {L"7",        12},
    {L"9",        23},
    {L"+",        42},
};

const wchar_t kBassSlashShapes[] = L"/1Ilt|";
const int kMaxSourceChars = 15;
const int kLongCover = 4;         // more covered characters than this need half the text
const int kLongestShortText = 9;  // a text covered by 4 or fewer may have at most this many

wchar_t gChordText[kChordTextChars];

bool StartsWith(const wchar_t* text, const wchar_t* pattern, bool anyCase) {
    size_t n = wcslen(pattern);
    return anyCase ? EqualFoldedN(text, pattern, n) : wcsncmp(text, pattern, n) == 0;
}

void Append(wchar_t* buffer, const wchar_t* text) {
    wcsncat(buffer, text, kChordTextChars - 1 - wcslen(buffer));
}

// OCR pairs that stand for one character: "\," "\'" "j," "l>" "I." are a flat
// sign, "tn" an "m". Zero when the pair is none of them.
wchar_t PairReplacement(wchar_t first, wchar_t second) {
    if (first == L'\\' && (second == L',' || second == L'\'')) return L'b';
    if (first == L'j' && second == L',') return L'b';
    if (first == L'l' && second == L'>') return L'b';
    if (first == L'I' && second == L'.') return L'b';
    if (first == L't' && second == L'n') return L'm';
    return 0;
}

bool IsDroppedCharacter(wchar_t ch) {
    return wcschr(L"'().,;:\"-[]<>", ch) != nullptr || iswspace(ch) || ch < 32 || (ch >= 127 && ch <= 159);
}

// The character the OCR most likely misread, or 0 when ch stands as it is.
wchar_t SingleReplacement(wchar_t ch, int written, int count) {
    switch (ch) {
    case 0x00DE:
    case 0x00FE: return L'b';  // thorn for a flat sign
    case L'P': return written == 0 ? L'F' : L'b';
    case L'8': return L'B';
    case L'O': return count > 1 ? L'D' : 0;
    case L'S': return L'5';
    case L'?': return L'7';
    }
    return 0;
}

// The covered length of a corrected text, or -1 when it starts with no root
// or continues with neither a suffix nor a bass.
int CoveredLength(wchar_t* text) {
    int rootLength = 0;
    if (ParseChordRoot(text, &rootLength) < 0) return -1;
    if (text[rootLength] == 0) return rootLength;
    int rest = 0;
    if (ParseChordSuffix(text + rootLength, &rest) < 0 && ParseChordBass(text + rootLength, &rest) < 0)
        return -1;
    return rootLength + rest;
}

}  // namespace

const wchar_t* GetChordRootText(int root) {
    return root >= 0 && root < kChordRootCount ? kChordSymbolRoots[root] : L"";
}

const wchar_t* GetChordSuffixText(int suffix) {
    return suffix >= 0 && suffix < kChordSuffixCount ? kChordSymbolSuffixes[suffix] : L"";
}

const wchar_t* GetChordSymbolText(int root, int suffix, int bass) {
    gChordText[0] = 0;
    Append(gChordText, GetChordRootText(root));
    Append(gChordText, GetChordSuffixText(suffix));
    if (bass != root) {
        Append(gChordText, L"/");
        Append(gChordText, GetChordRootText(bass));
    }
    return gChordText;
}

int ParseChordRoot(const wchar_t* text, int* length) {
    for (const RootSpelling& spelling : kRootSpellings) {
        if (StartsWith(text, spelling.text, spelling.anyCase)) {
            *length = int(wcslen(spelling.text));
            return spelling.index;
        }
    }
    *length = 0;
    return -1;
}

int ParseChordSuffix(const wchar_t* text, int* length) {
    for (const SuffixPattern& pattern : kSuffixPatterns) {
        if (StartsWith(text, pattern.text, true)) {
            *length = int(wcslen(pattern.text));
            return pattern.index;
        }
    }
    *length = 0;
    return -1;
}

int ParseChordBass(wchar_t* text, int* length) {
    *length = 0;
    if (text[0] == 0 || !wcschr(kBassSlashShapes, text[0])) return -1;
    int rootLength = 0;
    int root = ParseChordRoot(text + 1, &rootLength);
    if (root < 0) return -1;
    text[0] = L'/';
    *length = 1 + rootLength;
    return root;
}

int CorrectChordSymbolText(const wchar_t* source, int count, wchar_t* destination) {
    if (count > kMaxSourceChars) count = kMaxSourceChars;
    int written = 0, corrections = 0;
    for (int i = 0; i < count;) {
        wchar_t pair = i + 1 < count ? PairReplacement(source[i], source[i + 1]) : 0;
        if (pair) {
            destination[written++] = pair;
            corrections++;
            i += 2;
            continue;
        }
        wchar_t ch = source[i++];
        if (IsDroppedCharacter(ch)) continue;
        wchar_t replacement = SingleReplacement(ch, written, count);
        if (replacement) corrections++;
        destination[written++] = replacement ? replacement : ch;
    }
    destination[written] = 0;
    if (written == 0 || (written == 1 && count > 1 && iswlower(destination[0]))) return -1;
    int covered = CoveredLength(destination);
    if (covered < 0) return -1;
    bool accepted = covered > kLongCover ? covered >= written / 2 : written <= kLongestShortText;
    return accepted ? corrections : -1;
}
