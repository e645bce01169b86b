// language.cpp: the engine language and the table of accepted characters.
#include "engine/core/language.h"

#include <array>
#include <cstring>

#include "engine/core/fatal.h"
#include "engine/core/hooks.h"

namespace engine {

const char* const kEngineLanguages[kEngineLanguageCount] = {"Danish", "Dutch",   "English", "French",
                                                            "German", "Italian", "Latin",   "Spanish"};

char EngineLanguage[kEngineLanguageSize] = "English";

struct CodeRange {
    unsigned char first, last;
};

// Accepted at program start: printable ASCII except space, '%', '<', '>', '^'
// and '~', and the program's own symbol codes (sharp and flat signs, the quotes
// read as apostrophes, the "fi" and "fl" ligatures, ...).
static constexpr CodeRange kStartLetters[] = {
    {0x21, 0x24},
    {0x26, 0x3B},
    {0x3D, 0x3D},
    {0x3F, 0x5D},
    {0x5F, 0x7D},
    {0x87, 0x88},
    {0x90, 0x91},
    {0x94, 0x96},
    {0x9E, 0x9F},
};

// '%', '<', '>' and '^' are in neither table: they start out rejected, but extra letters can still
// enable them.
static constexpr CodeRange kReservedCodes[] = {
    {0x00, 0x20},
    {0x7E, 0x7F},
    {0xA0, 0xA0},
    {0x80, 0x86},
    {0x89, 0x8E},
    {0x92, 0x93},
    {0x96, 0x9D},
};

// Both ends of a range count, and the scan covers the whole table, so the ranges need no sorting.
template <size_t N>
static constexpr bool InRanges(unsigned char code, const CodeRange (&ranges)[N]) {
    for (const CodeRange& range : ranges)
        if (code >= range.first && code <= range.last) return true;
    return false;
}

// The counter is an int because an unsigned char would wrap from 255 to 0 and never end the loop.
static constexpr std::array<char, 256> StartLetterClassTable() {
    std::array<char, 256> table{};
    for (int code = 0; code < 256; code++)
        table[code] =
            InRanges(static_cast<unsigned char>(code), kStartLetters) ? kLetterAccepted : kLetterRejected;
    return table;
}

// Filled at compile time, so static initializers elsewhere can already read it; it stays writable
// for SetEngineLanguage.
constinit std::array<char, 256> LetterClassTable = StartLetterClassTable();

bool IsReservedLetterCode(unsigned char code) { return InRanges(code, kReservedCodes); }

// Extra letters accumulate: nothing here resets the table, so a second call keeps those of the
// first. A null list adds none.
void SetEngineLanguage(const char* language, const char* extraLetters) {
    for (const char* c = extraLetters ? extraLetters : ""; *c; c++) {
        // Where char is signed, 0xE9 would be a negative index; the cast makes it 233.
        unsigned char code = static_cast<unsigned char>(*c);
        if (IsReservedLetterCode(code)) RaiseEngineFatal("a reserved code among the extra letters");
        LetterClassTable[code] = kLetterAccepted;
    }
    // The match is exact, so "german" or a null language falls back to the default.
    const char* chosen = nullptr;
    for (const char* known : kEngineLanguages)
        if (language && std::strcmp(language, known) == 0) chosen = known;
    if (!chosen) {
        EngineDebugOutput("Orvak: no data for this text language; reading in English\n");
        chosen = kDefaultEngineLanguage;
    }
    // The copy is unbounded: every name in kEngineLanguages, with its terminator, must fit
    // kEngineLanguageSize.
    std::strcpy(EngineLanguage, chosen);
}

}  // namespace engine
