// userdictionary.cpp: the user dictionary (see userdictionary.h).
#include "engine/text/userdictionary.h"

#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/paths.h"
#include "engine/text/languagemodel.h"

namespace engine {

// Holds the user's words in one shared UserWords: a byte pool of NUL-ended words and an index of
// offsets into it. Reading appends words in file order through AddUserWord, and one sort and
// compaction at the end puts the index in folded order and drops repeats. FindUserWord's binary
// search depends on that order, so lookups belong after ReadUserDictionary has succeeded. Index
// entries are offsets rather than pointers, so they stay valid when the pool block moves.
UserDictionary UserWords;

// Room kept free at the pool's end before a word is stored: the longest word
// and its NUL.
static constexpr int32_t kPoolHeadroom = kMaxUserWordLength + 1;

// Both strings are folded character by character, and a word that is a prefix of another sorts
// before it. The unsigned casts keep codes above 127 from turning into negative arguments.
int CompareFoldedUserWords(const char* a, const char* b) {
    for (;; a++, b++) {
        int ca = FoldCharacter(static_cast<unsigned char>(*a));
        int cb = FoldCharacter(static_cast<unsigned char>(*b));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

const char* UserWordAt(int32_t entry) { return UserWords.pool + UserWords.index[entry]; }

// An empty dictionary starts with hi at -1 and returns -1 without a comparison.
int32_t FindUserWord(const char* word) {
    int32_t lo = 0, hi = UserWords.count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int order = CompareFoldedUserWords(word, UserWordAt(mid));
        if (order == 0) return mid;
        if (order < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

static bool IsWordOrNumberCharacter(char c) {
    return HasCharacterClass(static_cast<unsigned char>(c), kMustBeWordClass | kMustBeNumberClass);
}

static bool GrowUserDictionary() {
    UserDictionary& d = UserWords;
    // The test is made before the word's length is known, so it reserves for the longest: with
    // 12000 bytes the pool grows once 11968 are used. The capacity changes only after the
    // reallocation has succeeded.
    if (d.poolUsed + kPoolHeadroom >= d.poolCapacity) {
        if (!ArenaRealloc(&d.pool, int64_t{d.poolCapacity} + kUserDictionaryPoolStep)) return false;
        d.poolCapacity += kUserDictionaryPoolStep;
    }
    if (d.count + 1 >= d.indexCapacity) {
        if (!ArenaRealloc(&d.index, (int64_t{d.indexCapacity} + kUserDictionaryIndexStep) * 4)) return false;
        d.indexCapacity += kUserDictionaryIndexStep;
    }
    return true;
}

EngineErrorToken AddUserWord(const char* token, bool* added) {
    if (added) *added = false;
    // Caps the scan at 31 characters, so the trimmed word and its NUL fit the local buffer.
    size_t length = strnlen(token, kMaxUserWordLength);
    size_t first = 0;
    while (first < length && !IsWordOrNumberCharacter(token[first])) first++;
    if (first == length) return nullptr;
    // This backward loop needs no lower bound, because token[first] is already known to be a word
    // or number character.
    size_t end = length;
    while (!IsWordOrNumberCharacter(token[end - 1])) end--;
    char word[kMaxUserWordLength + 1] = {};
    std::memcpy(word, token + first, end - first);
    if (!GrowUserDictionary()) return "Xmemudic";
    UserDictionary& d = UserWords;
    // The extra byte copied is the NUL from the zeroed buffer.
    std::memcpy(d.pool + d.poolUsed, word, end - first + 1);
    d.index[d.count++] = d.poolUsed;
    d.poolUsed += static_cast<int32_t>(end - first + 1);
    if (added) *added = true;
    return nullptr;
}

// Insertion into a sorted run would be quadratic for large lists, so the
// index is sorted once after reading; a merge sort keeps words of the same
// folded form in reading order.
static void SortUserDictionary(int32_t* scratch) {
    int32_t n = UserWords.count;
    int32_t* from = UserWords.index;
    int32_t* to = scratch;
    // Bottom-up merge: runs of width 1, 2, 4 and so on are merged in pairs, with mid and hi
    // clipped to n so that a last run without a partner is simply copied.
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            int32_t mid = lo + width < n ? lo + width : n;
            int32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            int32_t a = lo, b = mid, out = lo;
            // The strict comparison takes from the right run only when its word is smaller; ties
            // go to the left run, which keeps reading order.
            while (a < mid && b < hi)
                to[out++] = CompareFoldedUserWords(UserWords.pool + from[b], UserWords.pool + from[a]) < 0
                                ? from[b++]
                                : from[a++];
            while (a < mid) to[out++] = from[a++];
            while (b < hi) to[out++] = from[b++];
        }
        int32_t* swap = from;
        from = to;
        to = swap;
    }
    // After an odd number of passes the sorted run lies in the scratch block: five words take
    // three passes (widths 1, 2, 4) and need this copy.
    if (from != UserWords.index) std::memcpy(UserWords.index, from, sizeof(int32_t) * static_cast<size_t>(n));
}

// Sorts the index, rewrites the pool in index order keeping the first word
// read of each folded form, and gives back the spare room of both blocks.
// Dropping the repeats here rather than when a word is added keeps reading
// linear in the number of words.
static bool SortAndCompactUserDictionary() {
    UserDictionary& d = UserWords;
    char* pool = nullptr;
    int32_t* index = nullptr;
    // The index block serves twice, first as merge scratch and then as the copy of the sorted
    // index.
    if (!ArenaAlloc(&pool, d.poolUsed) || !ArenaAlloc(&index, int64_t{d.count} * 4 + 4)) {
        ArenaFree(&pool);
        ArenaFree(&index);
        return false;
    }
    SortUserDictionary(index);
    // The rewrite below fills the pool in sorted order and would overwrite words not yet moved, so
    // it reads from copies of both blocks.
    std::memcpy(pool, d.pool, static_cast<size_t>(d.poolUsed));
    std::memcpy(index, d.index, sizeof(int32_t) * static_cast<size_t>(d.count));
    int32_t kept = 0;
    d.poolUsed = 0;
    for (int32_t i = 0; i < d.count; i++) {
        const char* word = pool + index[i];
        // Equal folded forms are neighbours after the sort, so comparing with the previous entry
        // finds every repeat, and the stable order makes the first one read the one kept.
        if (i > 0 && CompareFoldedUserWords(word, pool + index[i - 1]) == 0) continue;
        size_t bytes = std::strlen(word) + 1;
        std::memcpy(d.pool + d.poolUsed, word, bytes);
        d.index[kept++] = d.poolUsed;
        d.poolUsed += static_cast<int32_t>(bytes);
    }
    d.count = kept;
    ArenaFree(&pool);
    ArenaFree(&index);
    // Leaves one pool step (12000 bytes) and a quarter index step (1500 entries) of room. A failed
    // shrink is no error: the recorded capacity stays as it was.
    int32_t poolBytes = d.poolUsed + kUserDictionaryPoolStep;
    if (poolBytes < d.poolCapacity && ArenaRealloc(&d.pool, poolBytes)) d.poolCapacity = poolBytes;
    // The capacities follow the shrunk blocks, so nothing ever writes past them.
    int32_t indexEntries = d.count + kUserDictionaryIndexStep / 4;
    if (indexEntries < d.indexCapacity && ArenaRealloc(&d.index, int64_t{indexEntries} * 4))
        d.indexCapacity = indexEntries;
    return true;
}

EngineErrorToken ReadUserDictionary(FILE* file) {
    char token[kMaxUserWordLength + 1];
    // The width 31 must match kMaxUserWordLength, as the buffer has one more byte for the NUL. A
    // run of 40 characters is read as 31 and then 9.
    while (std::fscanf(file, " %31s", token) == 1)
        if (EngineErrorToken error = AddUserWord(token, nullptr)) return error;
    // fscanf ends the loop alike at the end of the file and on a read error; only ferror tells
    // them apart.
    if (std::ferror(file)) return "Xudicfile";
    if (!SortAndCompactUserDictionary()) return "Xudicfile";
    return nullptr;
}

bool CreateUserDictionaryBlocks() {
    ReleaseUserDictionary();
    UserDictionary& d = UserWords;
    if (!ArenaAlloc(&d.pool, kUserDictionaryPoolStep)) return false;
    if (!ArenaAlloc(&d.index, int64_t{kUserDictionaryIndexStep} * 4)) {
        ReleaseUserDictionary();
        return false;
    }
    // The capacities are set only once both blocks exist.
    d.poolCapacity = kUserDictionaryPoolStep;
    d.indexCapacity = kUserDictionaryIndexStep;
    return true;
}

EngineErrorToken InitUserDictionary() {
    if (!CreateUserDictionaryBlocks()) return "Xudicinit";
    FILE* file = OpenEngineFile(UserDictionaryPath(), "r");
    if (!file) return "Xudicinit";
    EngineErrorToken result = ReadUserDictionary(file);
    std::fclose(file);
    return result;
}

void ReleaseUserDictionary() {
    ArenaFree(&UserWords.pool);
    ArenaFree(&UserWords.index);
    UserWords = {};
}

// Tells only that the pool block is held, which is so from CreateUserDictionaryBlocks on, before a
// word has been read.
bool UserDictionaryReady() { return UserWords.pool != nullptr; }

}  // namespace engine
