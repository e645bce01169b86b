// wordcost.cpp: word scoring and the chord-symbol grammar (see wordcost.h).
#include "engine/text/wordcost.h"

#include <cstring>

#include "engine/text/languagemodel.h"
#include "engine/text/userdictionary.h"

namespace engine {

// Scores one reading of a word as a cost and recognises chord symbols. WordCost expands ligatures,
// handles symbol mode at once, and otherwise splits the text into leading marks, core and trailing
// marks. The core is then priced by letter n-grams or by its case form and the user dictionary,
// and the marks by PunctuationCost. The chord tests build on each other: a symbol is a name with
// an optional bass, and a name is a root with an optional suffix. Nothing here keeps state;
// results depend on the arguments and the loaded tables.
static constexpr unsigned char kSharpCode = 135;
static constexpr unsigned char kFlatCode = 136;
static constexpr unsigned char kApostropheCode = 145;
static constexpr unsigned char kFiLigatureCode = 158;
static constexpr unsigned char kFlLigatureCode = 159;

// Written with plain # and b, since IsChordSuffix turns the special sharp and flat codes into
// these before comparing. There is no empty entry: a bare root is accepted by IsChordName's first
// test.
static constexpr const char* kChordSuffixes[] = {
    "maj",   "Maj",     "m",     "min",    "Min",     "aug",      "dim",  "7",     "maj7", "Maj7",  "m7",
    "min7",  "Min7",    "dim7",  "mmaj7",  "m(maj7)", "7maj5",    "6",    "m6",    "min6", "9",     "maj9",
    "m9",    "min9",    "11",    "13",     "sus",     "sus4",     "4",    "sus2",  "2",    "7sus",  "7sus4",
    "6add9", "6(add9)", "add9",  "(add9)", "-5",      "b5",       "(b5)", "7-5",   "7b5",  "7(b5)", "m7-5",
    "m7b5",  "m7(b5)",  "+5",    "#5",     "(#5)",    "7+5",      "7#5",  "7(#5)", "m7+5", "m7#5",  "m7(#5)",
    "7-9",   "7b9",     "7(b9)", "5",      "(no3)",   "(no 3rd)",
};
static_assert(sizeof kChordSuffixes / sizeof kChordSuffixes[0] == 61);

static unsigned char Byte(const char* s, size_t i) { return static_cast<unsigned char>(s[i]); }

// A root is one letter from A to G, or such a letter with one accidental; lengths 0 and 3 or more
// fail at once.
bool IsChordRoot(const char* text) {
    size_t length = std::strlen(text);
    if (length == 0 || length >= 3 || text[0] < 'A' || text[0] > 'G') return false;
    if (length == 1) return true;
    unsigned char second = Byte(text, 1);
    bool sharp = second == '#' || second == kSharpCode;
    bool flat = second == 'b' || second == kFlatCode;
    // Only some spellings count: Bb and Eb pass but B# and E# do not, and C and F take a sharp but
    // no flat.
    switch (text[0]) {
    case 'A':
    case 'D':
    case 'G': return sharp || flat;
    case 'B':
    case 'E': return flat;
    default: return sharp;  // C, F
    }
}

bool IsChordSuffix(const char* text) {
    // The copy stops at 15 characters. The longest suffix has 8, so a text cut short here cannot
    // match by accident.
    char plain[16] = {};
    for (size_t i = 0; i < 15 && text[i]; i++) {
        unsigned char c = Byte(text, i);
        plain[i] = c == kSharpCode ? '#' : c == kFlatCode ? 'b' : static_cast<char>(c);
    }
    for (const char* suffix : kChordSuffixes)
        if (std::strcmp(plain, suffix) == 0) return true;
    return false;
}

bool IsChordName(const char* s) {
    if (IsChordRoot(s)) return true;
    size_t length = std::strlen(s);
    // Both splits are needed, as the second character may belong to either part. Bb5 passes as B
    // with b5, while Bb7 fails as B with b7 and passes below as Bb with 7.
    if (length >= 1) {
        char root[2] = {s[0], '\0'};
        if (IsChordRoot(root) && IsChordSuffix(s + 1)) return true;
    }
    if (length >= 2) {
        char root[3] = {s[0], s[1], '\0'};
        if (IsChordRoot(root) && IsChordSuffix(s + 2)) return true;
    }
    return false;
}

bool IsChordSymbol(const char* s) {
    size_t length = std::strlen(s);
    if (length <= kMaxChordSymbolLength && IsChordName(s)) return true;
    // Splits at the first slash: Am7/G gives the head Am7 and the bass G. The bass must be a bare
    // root, so a second slash makes the test fail. The length limit applies to the head alone
    // here, so F#m7b5/E passes although it has 8 characters.
    const char* slash = std::strchr(s, '/');
    if (!slash) return false;
    size_t headLength = static_cast<size_t>(slash - s);
    if (headLength > kMaxChordSymbolLength) return false;
    char head[kMaxChordSymbolLength + 1] = {};
    std::memcpy(head, s, headLength);
    return IsChordName(head) && IsChordRoot(slash + 1);
}

int32_t WordLengthTerm(int32_t n) {
    static constexpr int32_t kShortTerms[10] = {0, 19, 14, 14, 19, 23, 32, 37, 42, 46};
    if (n < 0) return 0;
    // The line continues the table without a jump: length 9 gives 46 either way, and length 10
    // gives 53.
    return n < 10 ? kShortTerms[n] : 7 * n - 17;
}

static bool IsLower(unsigned char c) { return HasCharacterClass(c, kLowerCaseClass); }
static bool IsUpper(unsigned char c) { return HasCharacterClass(c, kUpperCaseClass); }
static uint8_t LetterIndex(unsigned char c) { return LetterNgrams.letterIndex[c]; }

// Codes without a letter index, and case patterns that break within a word, are charged the
// weird-trigram cost instead of a table value. This also keeps kNoLetterIndex from being used as a
// table index.
int32_t LetterNgramCost(const char* s, int32_t n) {
    const int32_t weird = DictionaryCosts[kWeirdTrigramCharCost];
    if (n <= 0) return WordLengthTerm(0);
    if (n == 1) {
        uint8_t i = LetterIndex(Byte(s, 0));
        return (i == kNoLetterIndex ? weird : LetterNgrams.unigram[i]) + WordLengthTerm(1);
    }
    if (n == 2) {
        unsigned char a = Byte(s, 0), b = Byte(s, 1);
        uint8_t ia = LetterIndex(a), ib = LetterIndex(b);
        if ((IsLower(a) && IsUpper(b)) || ia == kNoLetterIndex || ib == kNoLetterIndex)
            return weird + WordLengthTerm(2);
        return LetterNgrams.bigram[ia * kNgramAlphabet + ib] + WordLengthTerm(2);
    }
    int64_t sum = 0;
    for (int32_t p = 0; p + 2 < n; p++) {
        unsigned char a = Byte(s, p), b = Byte(s, p + 1), c = Byte(s, p + 2);
        uint8_t ia = LetterIndex(a), ib = LetterIndex(b), ic = LetterIndex(c);
        // Breaks are a capital after a small letter, as in cD, and two capitals before a small
        // letter, as in ABc. A single leading capital, as in Abc, is no break.
        bool breaksCase = (IsLower(a) && IsUpper(b)) || (IsLower(b) && IsUpper(c)) ||
                          (IsUpper(a) && IsUpper(b) && IsLower(c));
        if (breaksCase || ia == kNoLetterIndex || ib == kNoLetterIndex || ic == kNoLetterIndex)
            sum += weird;
        else
            sum += LetterNgrams.trigram[(ia * kNgramAlphabet + ib) * kNgramAlphabet + ic];
    }
    // Takes the mean of the n - 2 trigram costs times n / 3, so that words of different lengths
    // compare. With n = 5 and a sum of 90 this is 5 * 90 / 9 = 50, plus the length term 23, giving
    // 73. The division needs n above 2, which the returns above ensure.
    return static_cast<int32_t>(int64_t{n} * sum / (3 * (int64_t{n} - 2))) + WordLengthTerm(n);
}

// Each side is looked up as a whole string first; a known string costs the known rate per
// character, and an empty one costs nothing.
int32_t PunctuationCost(const char* leading, const char* trailing) {
    const int32_t known = DictionaryCosts[kKnownPunctuationPer1Cost];
    const int32_t unknown = DictionaryCosts[kUnknownPunctuationPer1Cost];
    const int32_t bad = DictionaryCosts[kBadPunctuationPer1Cost];
    int32_t cost = 0;
    int32_t length = static_cast<int32_t>(std::strlen(trailing));
    if (length == 0 || FindPunctuationString(AfterWordStrings, trailing)) {
        cost += known * length;
    } else {
        bool failed = false;
        // Walks from the outer end towards the word, and failed stays set once a character does
        // not fit. If the outermost of three fails, all three cost the bad rate; if only the
        // innermost does, the sum is two unknown and one bad. The leading side below works the
        // same way from its first character.
        for (int32_t i = length - 1; i >= 0; i--) {
            failed = failed || !HasCharacterClass(Byte(trailing, static_cast<size_t>(i)), kOkAfterWordClass);
            cost += failed ? bad : unknown;
        }
    }
    length = static_cast<int32_t>(std::strlen(leading));
    if (length == 0 || FindPunctuationString(BeforeWordStrings, leading)) {
        cost += known * length;
    } else {
        bool failed = false;
        for (int32_t i = 0; i < length; i++) {
            failed = failed || !HasCharacterClass(Byte(leading, static_cast<size_t>(i)), kOkBeforeWordClass);
            cost += failed ? bad : unknown;
        }
    }
    return cost;
}

// The first character's right to start a word is not tested here when n is above 1;
// ClassifyWordForm does that before calling.
WordCaseForm ClassifyWordCase(const char* core, int32_t n) {
    if (n <= 0) return kInvalidWord;
    for (int32_t i = 1; i + 1 < n; i++)
        if (!HasCharacterClass(Byte(core, static_cast<size_t>(i)), kWordMiddleClass)) return kInvalidWord;
    if (!HasCharacterClass(Byte(core, static_cast<size_t>(n - 1)), kWordEndClass)) return kInvalidWord;
    // Finds the first two characters that have a case, skipping others such as apostrophes; these
    // two decide which form is tried.
    int32_t first = -1, next = -1;
    for (int32_t i = 0; i < n && next < 0; i++) {
        if (!HasCharacterClass(Byte(core, static_cast<size_t>(i)), kUpperCaseClass | kLowerCaseClass))
            continue;
        if (first < 0)
            first = i;
        else
            next = i;
    }
    auto anyUpperFrom = [&](int32_t from) {
        for (int32_t i = from; i < n; i++)
            if (IsUpper(Byte(core, static_cast<size_t>(i)))) return true;
        return false;
    };
    auto anyLower = [&] {
        for (int32_t i = 0; i < n; i++)
            if (IsLower(Byte(core, static_cast<size_t>(i)))) return true;
        return false;
    };
    // Hello is an initial capital, HELLO and a lone capital are all capitals, and HeLLo or HEllo
    // is invalid.
    if (first >= 0 && IsUpper(Byte(core, static_cast<size_t>(first)))) {
        if (next >= 0 && IsLower(Byte(core, static_cast<size_t>(next))))
            return anyUpperFrom(first + 1) ? kInvalidWord : kInitialCapitalWord;
        return anyLower() ? kInvalidWord : kAllCapitalsWord;
    }
    // A core with no cased character at all also ends here and counts as lower case.
    return anyUpperFrom(0) ? kInvalidWord : kLowerCaseWord;
}

// The word-start class is asked first, so a character that may start both a word and a number is
// treated as a word. A lone digit must satisfy both the start and the end class.
static WordCaseForm ClassifyWordForm(const char* core, int32_t n) {
    if (n <= 0) return kInvalidWord;
    unsigned char first = Byte(core, 0);
    if (HasCharacterClass(first, kWordStartClass)) return ClassifyWordCase(core, n);
    if (!HasCharacterClass(first, kNumberStartClass)) return kInvalidWord;
    if (n == 1) return HasCharacterClass(first, kNumberEndClass) ? kNumberWord : kInvalidWord;
    for (int32_t i = 1; i + 1 < n; i++)
        if (!HasCharacterClass(Byte(core, static_cast<size_t>(i)), kNumberMiddleClass)) return kInvalidWord;
    return HasCharacterClass(Byte(core, static_cast<size_t>(n - 1)), kNumberEndClass) ? kNumberWord
                                                                                      : kInvalidWord;
}

// The word with its ligatures and read-as-apostrophe quotes written out; stops
// once 30 characters are held.
static int32_t ExpandLigatures(char* out, const char* word) {
    int32_t length = 0;
    // A ligature adds two characters, so a start at 29 ends at 31, which with the NUL just fills
    // the caller's kMaxWorkingWord + 1 bytes. Raising the limit of 30 would overrun it.
    for (const char* c = word; *c && length < 30; c++) {
        unsigned char code = static_cast<unsigned char>(*c);
        if (code == kApostropheCode) {
            out[length++] = '\'';
        } else if (code == kFiLigatureCode || code == kFlLigatureCode) {
            out[length++] = 'f';
            out[length++] = code == kFiLigatureCode ? 'i' : 'l';
        } else {
            out[length++] = *c;
        }
    }
    out[length] = '\0';
    return length;
}

// The lookup ignores case, so the spelling is checked afterwards by form. A stored hello is hit by
// hello, Hello and HELLO; a stored Paris is hit by Paris and PARIS but not by paris.
static bool IsDictionaryHit(const char* core, int32_t n, WordCaseForm form) {
    int32_t entry = FindUserWord(core);
    if (entry < 0) return false;
    const char* stored = UserWordAt(entry);
    switch (form) {
    case kAllCapitalsWord: return true;
    case kInitialCapitalWord: return n >= 1 && std::strcmp(core + 1, stored + 1) == 0;
    default: return std::strcmp(core, stored) == 0;
    }
}

int32_t WordCost(const char* word, int32_t mode) {
    char w[kMaxWorkingWord + 1];
    const int32_t length = ExpandLigatures(w, word);
    const int32_t* costs = DictionaryCosts;
    // A single character has its own cost from GetLoneCost; other lengths pay a base plus a rate
    // per character.
    auto invalidWholeWord = [&] {
        return length == 1 ? GetLoneCost(Byte(w, 0))
                           : costs[kWeirdCost] + costs[kWeirdPerLengthCost] * length;
    };
    int32_t cost = 0;
    if (mode == kSymbolWord) {
        cost =
            length <= kMaxChordSymbolLength && IsChordSymbol(w) ? costs[kInUserDictCost] : invalidWholeWord();
        return cost * kWordCostUnit;
    }
    if (mode != kLetterNgramWord && mode != kDictionaryWord)
        return (costs[kNoDictWordCost] + costs[kNoDictWordPerLengthCost] * length) * kWordCostUnit;

    int32_t lead = 0, trail = 0;
    // Up to three characters are taken from each end. The trailing loop leaves out the word's
    // first character but does not look at lead, so on a word of marks alone the two parts can
    // overlap; n is then raised to 0.
    while (lead < 3 && lead < length &&
           HasCharacterClass(Byte(w, static_cast<size_t>(lead)), kCannotStartClass))
        lead++;
    while (trail < 3 && trail < length - 1 &&
           HasCharacterClass(Byte(w, static_cast<size_t>(length - 1 - trail)), kCannotEndClass))
        trail++;
    int32_t n = length - lead - trail;
    if (n < 0) n = 0;
    char leading[4] = {}, trailing[4] = {}, core[kMaxWorkingWord + 1] = {};
    std::memcpy(leading, w, static_cast<size_t>(lead));
    std::memcpy(trailing, w + length - trail, static_cast<size_t>(trail));
    std::memcpy(core, w + lead, static_cast<size_t>(n));
    const WordCaseForm form = ClassifyWordForm(core, n);

    if (mode == kLetterNgramWord) {
        // Underscores and hyphens at the outer end cost nothing in this mode: a trailing ",-" is
        // charged as ",". One that stands before another mark stays.
        char cut[4] = {};
        std::memcpy(cut, trailing, 3);
        for (size_t end = std::strlen(cut); end > 0 && (cut[end - 1] == '_' || cut[end - 1] == '-'); end--)
            cut[end - 1] = '\0';
        return (PunctuationCost(leading, cut) + LetterNgramCost(core, n)) * kWordCostUnit;
    }

    // Tests the untrimmed word, since a suffix such as (b5) ends in a bracket that the trimming
    // may have moved to the trailing part. A chord pays no punctuation cost.
    if (length <= kMaxChordSymbolLength && IsChordSymbol(w)) return costs[kInUserDictCost] * kWordCostUnit;
    if (form == kInvalidWord) {
        // With no core left the whole word is priced at once, so marks held in both leading and
        // trailing are not charged as punctuation too.
        if (n == 0) return invalidWholeWord() * kWordCostUnit;
        cost = n == 1 ? GetLoneCost(Byte(core, 0)) : costs[kWeirdCost] + costs[kWeirdPerLengthCost] * n;
    } else {
        cost = IsDictionaryHit(core, n, form) ? costs[kInUserDictCost]
                                              : costs[kNoDictWordCost] + costs[kNoDictWordPerLengthCost] * n;
    }
    return (cost + PunctuationCost(leading, trailing)) * kWordCostUnit;
}

}  // namespace engine
