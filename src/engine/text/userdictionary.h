// userdictionary.h: the user's own word list, "User\dict.txt", read at every
// engine start (the language model's load ends with it) and released after
// every page. Words are kept with the spelling read first, sorted by their
// case-folded form; word scoring looks them up case-folded.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/core/errors.h"

namespace engine {

inline constexpr int32_t kUserDictionaryPoolStep = 12000;  // bytes
inline constexpr int32_t kUserDictionaryIndexStep = 6000;  // entries
inline constexpr int kMaxUserWordLength = 31;

struct UserDictionary {
    char* pool;  // the words back to back, each ending in a NUL
    int32_t poolCapacity;
    int32_t poolUsed;
    int32_t* index;  // offsets into the pool, sorted by CompareFoldedUserWords once read
    int32_t indexCapacity;
    int32_t count;
};
extern UserDictionary UserWords;

// Allocates the blocks, opens and reads the file: "Xudicinit" when a block
// cannot be allocated or the file cannot be opened, else ReadUserDictionary's
// result.
EngineErrorToken InitUserDictionary();
// The set-up's first step: releases what is held and allocates empty blocks of
// the starting sizes; false when a block cannot be allocated.
bool CreateUserDictionaryBlocks();
// Reads words of at most 31 characters (a longer run gives several), sorts and
// compacts: "Xmemudic" when no room can be made for a word (the words read so
// far stay, unsorted), "Xudicfile" on a read error or when the compaction has
// no memory.
EngineErrorToken ReadUserDictionary(FILE* file);
// Trims the token to its first and last word or number characters and stores
// it; a word whose folded form was read before is dropped when the reading
// ends. A token without such characters is skipped. *added tells whether a
// word was stored.
EngineErrorToken AddUserWord(const char* token, bool* added);
// The entry number of a word with the same folded form, or -1.
int32_t FindUserWord(const char* word);
const char* UserWordAt(int32_t entry);
int CompareFoldedUserWords(const char* a, const char* b);
void ReleaseUserDictionary();
bool UserDictionaryReady();

}  // namespace engine
