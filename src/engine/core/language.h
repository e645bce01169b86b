// language.h: the text language of the engine and the characters it accepts.
//
// The page reader sets the language before every page from the program's OCR
// language setting, with that language's extra letters; EngineInit then loads
// the language's data. Both survive EngineRelease.
#pragma once

#include <array>

namespace engine {

inline constexpr int kEngineLanguageSize = 16;
inline constexpr int kEngineLanguageCount = 8;
// The languages the engine has data for, and the one it falls back to.
extern const char* const kEngineLanguages[kEngineLanguageCount];
inline constexpr const char* kDefaultEngineLanguage = "English";

// The current language: one of kEngineLanguages, "English" until set.
extern char EngineLanguage[kEngineLanguageSize];

// One byte per character code: '#' for a character the text reader accepts as
// part of a word, '-' for any other. Letters are added, never removed.
inline constexpr char kLetterAccepted = '#';
inline constexpr char kLetterRejected = '-';
extern std::array<char, 256> LetterClassTable;

// True for the codes that may never become letters (control characters, space,
// 0x7E, 0x7F, 0xA0 and the reserved codes of 0x80-0x9F).
bool IsReservedLetterCode(unsigned char code);

// Marks every character of extraLetters as accepted (a reserved code is fatal),
// then makes `language` the engine's language. A name other than the eight
// (compared exactly) gives English: an OCR setting the engine has no data for
// must not make every page fail.
void SetEngineLanguage(const char* language, const char* extraLetters);

}  // namespace engine
