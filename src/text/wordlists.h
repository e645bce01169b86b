// wordlists.h: the word lists of text reading, read whole from the program's
// "Resources" folder at start-up and kept until shutdown.
//
// A list is one block of 8-bit text: words one after the other, each ended by
// a zero byte, the block ended by an empty word. The instrument lists also hold
// two-byte records whose first byte is 1, 2 or 3 (codes and section
// separators); entries at the same place in the three languages name the same
// instrument. Read-only once loaded, so any thread may read them.
#pragma once

#include <cstddef>

enum WordListId : int {
    kInstTypeText,  // instrument sections, English
    kInstrText,     // instrument names, English
    kInstTypeTextD,
    kInstrTextD,  // German
    kInstTypeTextI,
    kInstrTextI,  // Italian
    kCompoText,   // words that mark a composer or arranger credit
    kLyricText,   // words that mark a lyricist credit
    kExprText,    // expression words
    kTechnText,   // technique words
    kTempoText,   // tempo words
    kWordListCount
};

// The file name of a list, e.g. "tempotext".
const wchar_t* WordListFileName(WordListId id);

const size_t kMaxWordListBytes = 1 << 20;  // a longer file is refused

struct WordList {
    const char* bytes;  // ends with at least two zero bytes past size
    size_t size;
};

// Null when the list is not loaded.
const WordList* GetWordList(WordListId id);

// Loads every list from folder (the "Resources" folder when null), in the
// order of WordListId. Stops at the first list that cannot be read and returns
// false with its path in failedPath; the lists before it stay loaded, the rest
// absent. Lists loaded earlier are released first.
bool LoadWordLists(const wchar_t* folder, wchar_t* failedPath, size_t failedCapacity);
// Frees every list; harmless when none is loaded.
void ReleaseWordLists();
// Tests: makes a list of a copy of the bytes (null bytes makes it absent).
void SetWordListForTesting(WordListId id, const char* bytes, size_t size);

// Walks the names of a list, skipping the two-byte records of the instrument
// lists. Start with offset 0; each call gives the next name (8-bit, zero
// ended) and false at the end of the list.
bool NextListWord(const WordList& list, size_t* offset, const char** word);
