// languagemodel.h: the text reader's language model, loaded from the
// language's "langdata.txt" (character classes, punctuation strings, word
// costs, lone costs, unsafe letter segments) and "sylngram.bin" (letter
// n-gram costs), and the small queries over its tables.
//
// LoadLanguageModel runs at every engine start and ends with the user
// dictionary's set-up; afterwards the tables are only read. Broken data in a
// file fails the load with "Xspllinit" like a missing file: a bad data file
// must stop the page with an error, never with an engine failure.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/core/errors.h"

namespace engine {

// Class bits of CharacterClassTable, named after the keywords that fill them.
enum CharacterClassBit : uint32_t {
    kWordStartClass = 0x1,
    kWordEndClass = 0x2,
    kWordMiddleClass = 0x4,
    kNumberStartClass = 0x8,
    kNumberEndClass = 0x10,
    kNumberMiddleClass = 0x20,
    kMustBeWordClass = 0x100,
    kMustBeNumberClass = 0x200,
    kWordSeparatorClass = 0x400,
    kHyphenatorClass = 0x800,
    kStyleIndicatorClass = 0x1000,
    kWidthIndicatorClass = 0x2000,
    kCannotStartClass = 0x4000,  // derived: neither wordstart nor numberstart
    kCannotEndClass = 0x8000,    // derived: neither wordend nor numberend
    kCouldBeGraphicClass = 0x10000,
    kUpperCaseClass = 0x20000,
    kLowerCaseClass = 0x40000,
    kOkBeforeWordClass = 0x80000,
    kOkAfterWordClass = 0x100000,
    kOkBeforeNumberClass = 0x200000,
    kOkAfterNumberClass = 0x400000,
    kKnownSymbolClass = 0x40000000,
};

extern uint32_t CharacterClassTable[256];
// A character's cost when read as a word alone; above 0 for every known symbol.
extern uint8_t LoneCostTable[256];
extern uint8_t CaseFoldTable[256];

inline constexpr int kStringSlotBytes = 5;
inline constexpr int kPunctuationStringsPerList = 250;
inline constexpr int kMaxPunctuationStringLength = 5;
inline constexpr int kMaxUnsafeSegments = 64;
inline constexpr int kMaxUnsafeInGoodWordSegments = 32;
inline constexpr int kMaxUnsafeSegmentLength = 3;

// Strings of up to 5 bytes in 5-byte slots (a 5-byte string has no
// terminator), sorted by ComparePunctuationStrings.
struct PunctuationStringList {
    int32_t count;
    char strings[kPunctuationStringsPerList][kStringSlotBytes];
};
struct UnsafeSegmentList {
    int32_t count;
    char segments[kMaxUnsafeSegments][kStringSlotBytes];
};
extern PunctuationStringList BeforeWordStrings, AfterWordStrings, BeforeNumberStrings, AfterNumberStrings;

// The 22 word costs, in file order.
enum DictionaryCost : int {
    kTgramToWordFreqLen3,
    kTgramToWordFreqLen4,
    kTgramToWordFreqPer1,
    kNotInDictCost,
    kWeirdTrigramCharCost,
    kUpperInitialForNonUpperCost,
    kBlockCapsCost,
    kTwoLetterWordCost,
    kWordTooLongCost,
    kInUserDictCost,
    kWeirdCost,
    kWeirdPerLengthCost,
    kNoDictWordCost,
    kNoDictWordPerLengthCost,
    kNumberCost,
    kNumberPerLengthCost,
    kNumberPerLengthSquaredCostX10,
    kWordSeparatorCost,
    kApostropheEssCost,
    kKnownPunctuationPer1Cost,
    kUnknownPunctuationPer1Cost,
    kBadPunctuationPer1Cost,
    kDictionaryCostCount
};
extern int32_t DictionaryCosts[kDictionaryCostCount];

inline constexpr int32_t kNgramAlphabet = 27;
inline constexpr uint8_t kNoLetterIndex = 255;
struct LetterNgramModel {
    int32_t alphabetSize;
    uint8_t letterIndex[256];  // 0 .. 26, or kNoLetterIndex
    uint8_t unigram[kNgramAlphabet];
    uint8_t bigram[kNgramAlphabet * kNgramAlphabet];
    uint8_t trigram[kNgramAlphabet * kNgramAlphabet * kNgramAlphabet];
};
extern LetterNgramModel LetterNgrams;
inline constexpr long kLetterNgramFileBytes = 20962;

// The whole load for one language: no error, "Xspllinit" (a file missing or
// broken) or the user dictionary's token.
EngineErrorToken LoadLanguageModel(const char* language);

// The section readers over an open "langdata.txt": true on success. A reader
// that fails may have filled part of its tables.
bool ReadSymbolTypes(FILE* file);
bool ReadPunctuationStrings(FILE* file);
bool ReadDictionaryCosts(FILE* file);
bool ReadLoneCosts(FILE* file);
bool ReadUnsafeSegments(FILE* file);
// All five sections in file order.
bool ReadLanguageData(FILE* file);
// "sylngram.bin": false for a short file, N other than 27 or a letter index
// above 26 other than 255.
bool LoadLetterNgrams(FILE* file);

void InitCaseFolding();

// Byte order of the first three characters only (strings end at a NUL or
// after 5 bytes): abcd and abcx are equal.
int ComparePunctuationStrings(const char* a, const char* b);
bool FindPunctuationString(const PunctuationStringList& list, const char* text);

const UnsafeSegmentList& GetUnsafeSegmentList(int32_t* count);
const UnsafeSegmentList& GetUnsafeInGoodWordList(int32_t* count);

inline bool HasCharacterClass(unsigned char c, uint32_t classBits) {
    return (CharacterClassTable[c] & classBits) != 0;
}
inline unsigned char FoldCharacter(unsigned char c) { return CaseFoldTable[c]; }
inline int32_t GetLoneCost(unsigned char c) { return LoneCostTable[c]; }

}  // namespace engine
