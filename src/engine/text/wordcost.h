// wordcost.h: the language cost of one reading of a word, and the chord-symbol
// grammar (Am7/G, F#m7b5, Bb7) that both word scoring and the text-line stage
// use. Pure functions of their arguments and the loaded language model and
// user dictionary. Costs are in 1/1024, lower is better.
#pragma once

#include <cstdint>

namespace engine {

enum WordScoringMode : int32_t {
    kLetterNgramWord = 0,  // punctuation cost plus the core's letter n-gram cost
    kDictionaryWord = 1,   // chord symbol, user dictionary or invalid-word cost, plus punctuation
    kSymbolWord = 2,       // chord symbol, else lone or invalid-word cost of the whole word
};

enum WordCaseForm : int32_t {
    kLowerCaseWord = 0,
    kInitialCapitalWord = 1,
    kAllCapitalsWord = 2,
    kNumberWord = 3,
    kInvalidWord = 4,
};

inline constexpr int32_t kWordCostUnit = 102;
inline constexpr int kMaxWorkingWord = 31;
inline constexpr int kMaxChordSymbolLength = 7;

// Any mode other than the three above scores the word as not in the
// dictionary. Always a multiple of kWordCostUnit.
int32_t WordCost(const char* word, int32_t mode);

bool IsChordSymbol(const char* word);
bool IsChordName(const char* text);
bool IsChordRoot(const char* text);
bool IsChordSuffix(const char* text);

// In cost units (before the factor 102).
int32_t LetterNgramCost(const char* letters, int32_t length);
int32_t WordLengthTerm(int32_t length);
int32_t PunctuationCost(const char* leading, const char* trailing);
WordCaseForm ClassifyWordCase(const char* core, int32_t length);

}  // namespace engine
