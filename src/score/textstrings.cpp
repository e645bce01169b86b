// textstrings.cpp: text token strings, chord-symbol names and ending numbers
// (see textstrings.h).
#include "score/textstrings.h"

#include <vector>

#include "score/niffwritererror.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/textconv.h"

// clang-format off
const wchar_t* const kChordSymbolRoots[kChordSymbolRootCount] = {
    L"C", L"C#", L"Db", L"D", L"D#", L"Eb", L"E", L"F", L"F#", L"Gb", L"G", L"G#", L"Ab", L"A", L"A#", L"Bb", L"B",
};

// A token's suffix number is used directly as an index here, so inserting or reordering entries
// would rename stored chords. Entry 0 is empty and leaves the bare root.
const wchar_t* const kChordSymbolSuffixes[kChordSymbolSuffixCount] = {
    L"", L"m", L"m(maj7)", L"m(add9)", L"5", L"sus2", L"sus4", L"6", L"6/9", L"mb6",
    L"m6", L"m6/9", L"7", L"7b5", L"7b9", L"7#9", L"7b5#9", L"7#11", L"m7", L"m7b5",
    L"maj7", L"maj7#11", L"7sus4", L"9", L"9b5", L"maj9", L"m9", L"m9b5", L"m9(maj7)", L"9sus4",
    L"add9", L"11", L"m11", L"13", L"m13", L"maj13", L"13sus4", L"aug", L"aug7", L"aug7b9",
    L"aug7#9", L"aug9", L"+", L"+7", L"+7b9", L"+7#9", L"+9", L"dim", L"dim7", L"13b9",
};
// clang-format on

namespace {

const int kHiddenStartA = 0x13, kHiddenEndA = 0x14, kHiddenStartB = 0x15, kHiddenEndB = 0x16;
const int kMaxEndingLabelChars = 255;

bool KeptCharacter(int c) { return (c >= 32 && c <= 126) || c >= 160; }

// With a null out this only counts, so callers run it twice: once to size the buffer, once to fill
// it. Spans do not nest: either end mark closes a span opened by either start mark, and an
// unclosed span drops the rest. The characters A, 0x13, B, 0x14, C keep "AC" and return 3, the
// terminator included.
template <typename In, typename Out>
int FilterText(const In* characters, Out* out, int count) {
    int kept = 0;
    bool hidden = false;
    for (int i = 0; i < count && characters[i] != 0; i++) {
        int c = characters[i];
        if (c == kHiddenStartA || c == kHiddenStartB) {
            hidden = true;
        } else if (c == kHiddenEndA || c == kHiddenEndB) {
            hidden = false;
        } else if (!hidden && KeptCharacter(c)) {
            if (out) out[kept] = Out(c);
            kept++;
        }
    }
    if (out) out[kept] = 0;
    return kept + 1;
}

// The music font writes a flat as "@" and needs parentheses escaped.
void AppendInFontSpelling(std::wstring& name, const wchar_t* text) {
    // Replacing each "b" is right only while the tables use that letter for flats alone: "m7b5"
    // becomes "m7@5".
    for (; *text; text++) {
        if (*text == L'b')
            name += L'@';
        else if (*text == L'(' || *text == L')')
            name += std::wstring(L"\\") + *text;
        else
            name += *text;
    }
}

}  // namespace

int FilterNarrowText(const uint8_t* characters, char* out, int count) {
    return FilterText(characters, out, count);
}

int FilterWideText(const uint16_t* characters, wchar_t* out, int count) {
    return FilterText(characters, out, count);
}

std::wstring CopyTextTokenString(const uint8_t* characters, int count, bool filter) {
    if (count <= 0) return std::wstring();
    if (ScoreFormatVersion >= kFirstWideTextVersion) {
        // The token's characters need not be aligned: read them byte by byte.
        std::vector<uint16_t> units(count);
        for (int i = 0; i < count; i++) units[i] = uint16_t(characters[2 * i] | characters[2 * i + 1] << 8);
        // Unfiltered text keeps its full count, including zero characters and hidden spans.
        if (!filter) return std::wstring(units.begin(), units.end());
        std::wstring out(FilterWideText(units.data(), nullptr, count), L'\0');
        FilterWideText(units.data(), out.data(), count);
        // The filter counted and wrote a terminator, which must not remain as a character of the
        // string.
        out.pop_back();
        return out;
    }
    std::string narrow(FilterNarrowText(characters, nullptr, count), '\0');
    FilterNarrowText(characters, narrow.data(), count);
    return std::wstring(AnsiToWideTemp(narrow.c_str(), 0));
}

std::wstring ChordSymbolName(const uint8_t* token) {
    int version = ScoreFormatVersion;
    // The length is checked before the fields are read, and the indexes before they reach the
    // tables.
    if (ScoreTokenLength(token) < ChordSymbolNameOffset(version) + kChordSymbolNameBytes)
        throw CNiffWriterError();
    int root = ChordSymbolRoot(token, version);
    int suffix = ChordSymbolSuffix(token, version);
    int bass = ChordSymbolBass(token, version);
    if (root >= kChordSymbolRootCount || bass >= kChordSymbolRootCount || suffix >= kChordSymbolSuffixCount)
        throw CNiffWriterError();
    std::wstring name;
    AppendInFontSpelling(name, kChordSymbolRoots[root]);
    AppendInFontSpelling(name, kChordSymbolSuffixes[suffix]);
    // Indexes are compared, not pitches, so root C# over bass Db is still written with its bass.
    // Root 2, suffix 19 and bass 8 give "D@m7@5/F#".
    if (bass != root) {
        name += L'/';
        AppendInFontSpelling(name, kChordSymbolRoots[bass]);
    }
    return name;
}

int EndingNumberFromText(const uint8_t* token, int* storedByte) {
    int version = ScoreFormatVersion;
    int fields = TextFieldBytes(kTextRepeatEnding);
    if (TextPayloadLength(token, version) < fields) throw CNiffWriterError();
    *storedByte = RepeatEndingNumber(token, version);
    int count = TextCharacterCount(token, version);
    if (count > kMaxEndingLabelChars) count = kMaxEndingLabelChars;
    int number = 1;
    for (int i = 0; i < count; i++) {
        int c = TextCharacterAt(token, version, i);
        // Later digits replace earlier ones, so "1.2." gives 2; a zero is passed over, so "10"
        // gives 1. The stored byte has no influence on this result.
        if (c >= '1' && c <= '9') number = c - '0';
    }
    return number;
}
