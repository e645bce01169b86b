// languagemodel.cpp: the language model's files, tables and queries (see
// languagemodel.h).
#include "engine/text/languagemodel.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/paths.h"
#include "engine/text/userdictionary.h"

namespace engine {

// Loads a language's text data and letter n-gram costs into global tables and answers small
// queries over them. LoadLanguageModel sets up case folding, then runs the section readers in turn
// over one open file, so each has to leave the position just before the next section's first
// keyword. The readers share ReadToken, and the string lists also share ReadSlotList, whose sort
// order the search in FindPunctuationString depends on. ReadLoneCosts checks its costs against the
// character classes, so ReadSymbolTypes has to run before it. The binary n-gram file is opened
// only after the text file has been read successfully.
uint32_t CharacterClassTable[256];
uint8_t LoneCostTable[256];
uint8_t CaseFoldTable[256];
PunctuationStringList BeforeWordStrings, AfterWordStrings, BeforeNumberStrings, AfterNumberStrings;
int32_t DictionaryCosts[kDictionaryCostCount];
LetterNgramModel LetterNgrams;
static UnsafeSegmentList gUnsafeSegments, gUnsafeInGoodWord;

static constexpr EngineErrorToken kLanguageLoadError = "Xspllinit";

// Room for the tokens of each kind, terminator included.
static constexpr int kKeywordRoom = 32;
// A character class's set is read as one token, so it holds at most 255 characters and cannot
// contain a space.
static constexpr int kSetRoom = 256;
static constexpr int kListStringRoom = 32;

// The ASCII white space only, whatever the locale, so a byte such as 0xA0 is part of a token and
// can be listed in a set.
static bool IsFileSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One token of at most room - 1 bytes; a longer run is left for the next
// read, as " %31s" does. False at the end of the file.
static bool ReadToken(FILE* file, char* out, int room) {
    int c = std::getc(file);
    while (c != EOF && IsFileSpace(c)) c = std::getc(file);
    if (c == EOF) return false;
    int length = 0;
    while (c != EOF && !IsFileSpace(c)) {
        // The byte that no longer fits goes back to the file, so nothing is lost: with room 32, a
        // run of 40 bytes comes back as a token of 31 and then one of 9.
        if (length == room - 1) {
            std::ungetc(c, file);
            break;
        }
        out[length++] = static_cast<char>(c);
        c = std::getc(file);
    }
    out[length] = '\0';
    return true;
}

// Consumes the token even when it does not match, so a mismatch cannot be retried with another
// keyword.
static bool ExpectKeyword(FILE* file, const char* keyword) {
    char token[kKeywordRoom];
    return ReadToken(file, token, kKeywordRoom) && std::strcmp(token, keyword) == 0;
}

static bool ReadDecimal(FILE* file, int32_t* value) {
    int read = 0;
    // The comma expression stores the number and yields true; when no number can be read, *value
    // keeps its old content.
    return std::fscanf(file, " %d", &read) == 1 && ((*value = read), true);
}

static void MarkCharacterClass(const char* set, uint32_t bit) {
    // Bits are added with OR, so a character may belong to many classes and a repeated one does no
    // harm. The cast keeps bytes above 127 from becoming negative indexes where char is signed.
    for (const char* c = set; *c; c++) CharacterClassTable[static_cast<unsigned char>(*c)] |= bit;
}

struct ClassKeyword {
    const char* keyword;
    uint32_t bit;
};
// The order is that of the file: ReadSymbolTypes expects exactly these keywords one after another,
// each followed by a set that is not empty.
static constexpr ClassKeyword kClassKeywords[] = {
    {"wordstart",      kWordStartClass     },
    {"wordend",        kWordEndClass       },
    {"wordmiddle",     kWordMiddleClass    },
    {"mustbeword",     kMustBeWordClass    },
    {"numberstart",    kNumberStartClass   },
    {"numberend",      kNumberEndClass     },
    {"numbermiddle",   kNumberMiddleClass  },
    {"mustbenumber",   kMustBeNumberClass  },
    {"wordseparator",  kWordSeparatorClass },
    {"hyphenator",     kHyphenatorClass    },
    {"styleindicator", kStyleIndicatorClass},
    {"widthindicator", kWidthIndicatorClass},
    {"couldbegraphic", kCouldBeGraphicClass},
    {"uppercase",      kUpperCaseClass     },
    {"lowercase",      kLowerCaseClass     },
    {"okbeforeword",   kOkBeforeWordClass  },
    {"okafterword",    kOkAfterWordClass   },
    {"okbeforenumber", kOkBeforeNumberClass},
    {"okafternumber",  kOkAfterNumberClass },
};

bool ReadSymbolTypes(FILE* file) {
    // Marking only adds bits, so without this a second load would keep the classes of the previous
    // language.
    std::memset(CharacterClassTable, 0, sizeof CharacterClassTable);
    char set[kSetRoom];
    if (!ExpectKeyword(file, "SymbolTypesStart") || !ExpectKeyword(file, "knownsymbols")) return false;
    if (!ReadToken(file, set, kSetRoom)) return false;
    MarkCharacterClass(set, kKnownSymbolClass);
    for (const ClassKeyword& k : kClassKeywords) {
        if (!ExpectKeyword(file, k.keyword) || !ReadToken(file, set, kSetRoom)) return false;
        MarkCharacterClass(set, k.bit);
    }
    // The derived bits need all the sets, so this runs after the last one. A character listed only
    // under numberstart can start but gets kCannotEndClass; one in no set gets both bits.
    for (uint32_t& mask : CharacterClassTable) {
        if (!(mask & (kWordStartClass | kNumberStartClass))) mask |= kCannotStartClass;
        if (!(mask & (kWordEndClass | kNumberEndClass))) mask |= kCannotEndClass;
    }
    return ExpectKeyword(file, "SymbolTypesEnd");
}

static size_t SlotLength(const char* slot) { return strnlen(slot, kStringSlotBytes); }

// Bytes compare as unsigned, and an ended string counts as 0, so "ab" sorts before "abc". Sorting
// and searching both go through this function and must keep agreeing on the order.
int ComparePunctuationStrings(const char* a, const char* b) {
    size_t lengthA = SlotLength(a), lengthB = SlotLength(b);
    for (size_t i = 0; i < 3; i++) {
        int ca = i < lengthA ? static_cast<unsigned char>(a[i]) : 0;
        int cb = i < lengthB ? static_cast<unsigned char>(b[i]) : 0;
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

static int CompareSlots(const void* a, const void* b) {
    return ComparePunctuationStrings(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Reads strings into slots until `stop` or the end of the file; false when a
// string is too long or the list too full (the data is broken). *stopped tells
// whether `stop` was seen.
static bool ReadSlotList(FILE* file, const char* stop, char (*slots)[kStringSlotBytes], int32_t capacity,
                         size_t maxLength, int32_t* count, bool* stopped) {
    // The room is far above the longest string allowed, so an overlong string arrives in one piece
    // and fails the length test instead of being split into pieces that pass.
    char token[kListStringRoom];
    int32_t n = 0;
    *stopped = false;
    while (ReadToken(file, token, kListStringRoom)) {
        // Tested before the length and the capacity, because the stop keyword is longer than a
        // slot and may follow a list that is exactly full.
        if (std::strcmp(token, stop) == 0) {
            *stopped = true;
            break;
        }
        size_t length = std::strlen(token);
        if (length > maxLength || n == capacity) return false;
        // The zero padding ends shorter strings: "abc" is stored as a, b, c, 0, 0. A string of 5
        // bytes fills its slot and has no terminator.
        std::memset(slots[n], 0, kStringSlotBytes);
        std::memcpy(slots[n], token, length);
        n++;
    }
    // std::bsearch needs this order. Strings alike in their first three bytes compare equal and
    // end up in no particular order.
    std::qsort(slots, static_cast<size_t>(n), kStringSlotBytes, CompareSlots);
    *count = n;
    return true;
}

bool ReadPunctuationStrings(FILE* file) {
    if (!ExpectKeyword(file, "PuncStringsStart") || !ExpectKeyword(file, "beforeword")) return false;
    struct ListRead {
        PunctuationStringList* list;
        const char* next;
    };
    const ListRead lists[] = {
        {&BeforeWordStrings,   "afterword"     },
        {&AfterWordStrings,    "beforenumber"  },
        {&BeforeNumberStrings, "afternumber"   },
        {&AfterNumberStrings,  "PuncStringsEnd"},
    };
    // All counts are cleared first because the file may end before the later lists, which then
    // have to be empty rather than hold an earlier load's strings.
    for (const ListRead& read : lists) read.list->count = 0;
    for (const ListRead& read : lists) {
        bool stopped = false;
        if (!ReadSlotList(file, read.next, read.list->strings, kPunctuationStringsPerList,
                          kMaxPunctuationStringLength, &read.list->count, &stopped))
            return false;
        if (!stopped) break;  // the end of the file ends every list
    }
    return true;
}

// Matched exactly against the file and indexed like the DictionaryCost enum, so the spellings, the
// order and the enum have to change together with the data.
static constexpr const char* kDictionaryCostNames[kDictionaryCostCount] = {
    "tgramtowordfreq_len3",
    "tgramtowordfreq_len4",
    "tgramtowordfreq_per1",
    "notindictcost",
    "wierdtgramcharcost",
    "ucifornonucicost",
    "blockcapscost",
    "twoletterwordcost",
    "wordtoolongcost",
    "inuserdictcost",
    "wierdcost",
    "wierdperlencost",
    "nodictwordcost",
    "nodictwordperlencost",
    "numbercost",
    "numberperlencost",
    "numberperlensqcostx10",
    "wordseparatorcost",
    "apostropheesscost",
    "knownpuncper1cost",
    "unknownpuncper1cost",
    "badpuncper1cost",
};

bool ReadDictionaryCosts(FILE* file) {
    if (!ExpectKeyword(file, "DictionaryCostsStart")) return false;
    for (int i = 0; i < kDictionaryCostCount; i++)
        if (!ExpectKeyword(file, kDictionaryCostNames[i]) || !ReadDecimal(file, &DictionaryCosts[i]))
            return false;
    return ExpectKeyword(file, "DictionaryCostsEnd");
}

// Reads pairs of a single character and its cost, up to the end keyword or the end of the file.
// The character may itself be a digit, since it is read as a token before the number.
bool ReadLoneCosts(FILE* file) {
    if (!ExpectKeyword(file, "LoneCostsStart")) return false;
    char token[kKeywordRoom];
    while (ReadToken(file, token, kKeywordRoom) && std::strcmp(token, "LoneCostsEnd") != 0) {
        int32_t cost = 0;
        if (!ReadDecimal(file, &cost) || std::strlen(token) != 1) return false;
        // Only the low byte is kept: a cost of 256 becomes 0, which the check below rejects for a
        // known symbol.
        LoneCostTable[static_cast<unsigned char>(token[0])] = static_cast<uint8_t>(cost & 0xFF);
    }
    for (int c = 0; c < 256; c++)
        if ((CharacterClassTable[c] & kKnownSymbolClass) && LoneCostTable[c] == 0) return false;
    return true;
}

bool ReadUnsafeSegments(FILE* file) {
    if (!ExpectKeyword(file, "UnsafeStringSegStart") || !ExpectKeyword(file, "unsafesegs")) return false;
    gUnsafeSegments.count = gUnsafeInGoodWord.count = 0;
    bool stopped = false;
    if (!ReadSlotList(file, "unsafeingoodword", gUnsafeSegments.segments, kMaxUnsafeSegments,
                      kMaxUnsafeSegmentLength, &gUnsafeSegments.count, &stopped))
        return false;
    // A file that ends within the first list is accepted, and the second list stays empty.
    if (!stopped) return true;
    return ReadSlotList(file, "UnsafeStringSegsEnd", gUnsafeInGoodWord.segments, kMaxUnsafeInGoodWordSegments,
                        kMaxUnsafeSegmentLength, &gUnsafeInGoodWord.count, &stopped);
}

bool ReadLanguageData(FILE* file) {
    return ReadSymbolTypes(file) && ReadPunctuationStrings(file) && ReadDictionaryCosts(file) &&
           ReadLoneCosts(file) && ReadUnsafeSegments(file);
}

static bool ReadBytes(FILE* file, uint8_t* out, size_t size) {
    return std::fread(out, 1, size, file) == size;
}

// The parts add up to kLetterNgramFileBytes: 4 + 256 + 256 + 27 + 3 + 729 + 1 + 19683 + 3 = 20962.
// The unused block and the fillers are read only to move the position forward.
bool LoadLetterNgrams(FILE* file) {
    uint8_t bytes[4];
    uint8_t unused[256];
    uint8_t filler[3];
    if (!ReadBytes(file, bytes, 4)) return false;
    // Put together from the low byte up, so the result does not depend on the machine's byte
    // order.
    LetterNgrams.alphabetSize = static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                                                     uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
    if (!ReadBytes(file, unused, sizeof unused) || !ReadBytes(file, LetterNgrams.letterIndex, 256))
        return false;
    if (LetterNgrams.alphabetSize != kNgramAlphabet) return false;
    // An index from 27 to 254 would point past the 27-wide cost tables.
    for (uint8_t index : LetterNgrams.letterIndex)
        if (index >= kNgramAlphabet && index != kNoLetterIndex) return false;
    return ReadBytes(file, LetterNgrams.unigram, sizeof LetterNgrams.unigram) && ReadBytes(file, filler, 3) &&
           ReadBytes(file, LetterNgrams.bigram, sizeof LetterNgrams.bigram) && ReadBytes(file, filler, 1) &&
           ReadBytes(file, LetterNgrams.trigram, sizeof LetterNgrams.trigram) && ReadBytes(file, filler, 3);
}

static void AddCaseFoldPair(unsigned char upper, unsigned char lower) { CaseFoldTable[upper] = lower; }

void InitCaseFolding() {
    // Every byte first folds to itself, so characters without a pair pass through FoldCharacter
    // unchanged.
    for (int c = 0; c < 256; c++) CaseFoldTable[c] = static_cast<uint8_t>(c);
    for (int c = 'A'; c <= 'Z'; c++)
        AddCaseFoldPair(static_cast<unsigned char>(c), static_cast<unsigned char>(c + 32));
    // In Latin-1 the capitals 192 to 222 lie 32 below their small letters, except 215, the
    // multiplication sign, whose counterpart 247 is the division sign.
    for (int c = 192; c <= 222; c++)
        if (c != 215) AddCaseFoldPair(static_cast<unsigned char>(c), static_cast<unsigned char>(c + 32));
    AddCaseFoldPair(129, 130);
    AddCaseFoldPair(133, 134);
}

bool FindPunctuationString(const PunctuationStringList& list, const char* text) {
    char key[kStringSlotBytes] = {};
    // At most one slot is copied, so longer text is cut to 5 bytes. As only three bytes are
    // compared, "abcx" is found when the list holds "abcd".
    std::memcpy(key, text, strnlen(text, kStringSlotBytes));
    return std::bsearch(key, list.strings, static_cast<size_t>(list.count), kStringSlotBytes, CompareSlots) !=
           nullptr;
}

const UnsafeSegmentList& GetUnsafeSegmentList(int32_t* count) {
    if (count) *count = gUnsafeSegments.count;
    return gUnsafeSegments;
}

const UnsafeSegmentList& GetUnsafeInGoodWordList(int32_t* count) {
    if (count) *count = gUnsafeInGoodWord.count;
    return gUnsafeInGoodWord;
}

EngineErrorToken LoadLanguageModel(const char* language) {
    InitCaseFolding();
    FILE* file = OpenEngineFile(LanguageDataPath(language), "r");
    if (!file) return kLanguageLoadError;
    bool read = ReadLanguageData(file);
    // Closed before the result is looked at, so the failing path does not leak the file.
    std::fclose(file);
    if (!read) return kLanguageLoadError;
    file = OpenEngineFile(LanguageNgramPath(language), "rb");
    if (!file) return kLanguageLoadError;
    read = LoadLetterNgrams(file);
    std::fclose(file);
    if (!read) return kLanguageLoadError;
    return InitUserDictionary();
}

}  // namespace engine
