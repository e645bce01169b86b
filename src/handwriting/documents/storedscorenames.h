// storedscorenames.h: the list of stored handwritten scores (one entry per
// handwriting page, in page order) and the rules for their names: new default
// or file-derived names, lookup by name, and the rename rule every name must
// pass before it becomes part of a path. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

const int kMaxStoredScores = 1024;
const int kStoredScoreEntryChars = 260;
const size_t kLongestRenamedScoreName = 228;
const wchar_t kDefaultScoreBase[] = L"Scrivlet Score ";

// StoredScoreEntry flags.
const int32_t kStoredScoreListed = 0x01;
const int32_t kStoredScoreModified = 0x84;  // 0x80 cleared again by a good save
const int32_t kStoredScoreUnsaved = 0x80;
const int32_t kStoredScoreNoExtension = 0x40;
const int32_t kStoredScoreNewName = 0x400;      // a generated name the user has not changed
const int32_t kStoredScoreProjectFile = 0x800;  // ".bwp" instead of ".svl"

struct StoredScoreEntry {
    wchar_t name[kStoredScoreEntryChars];
    int32_t flags;
};

struct StoredScoreList {
    std::vector<StoredScoreEntry> entries;
    int current = -1;  // the entry open in the handwriting area, -1 none

    StoredScoreEntry* Current() {
        return current >= 0 && current < int(entries.size()) ? &entries[size_t(current)] : nullptr;
    }
};

// The rename rule: not empty, shorter than 260 characters, no leading '.',
// only letters, digits, space and ! # $ % & ' ( ) + , - . ; = @ [ ] ^ _ { }.
bool IsAcceptableScoreName(const std::wstring& name);
// The rename prompt's default answer: the entry's name, empty for no entry or
// a generated name (one starting with the default base, ignoring case).
std::wstring RenamePromptDefault(const StoredScoreEntry* entry);
// A new name for the current score: it passes the rename rule and no entry
// but the current one has it.
bool IsNameFreeForCurrentScore(const StoredScoreList& list, const std::wstring& name);
// The name after the last '\' or '/'.
std::wstring LastPathComponent(const std::wstring& path);
// The entry named `name` (a final ".bwp" or ".svl" cut when the text has at
// least 5 characters), ignoring case; -1 when none.
int FindStoredScoreByName(const StoredScoreList& list, const std::wstring& name);
// Makes the current entry for a new score and names it: after the source's
// file name (a path or page name; an unacceptable name counts as none) with
// the first free number, else `defaultBase` with the first free number. The
// current entry is reused when `reuseUntouched` and it is an untouched new
// score. Sets *nextScoreNumber; false when the list is full.
bool MakeUniqueScoreName(StoredScoreList& list, const wchar_t* source, const wchar_t* defaultBase,
                         bool reuseUntouched, int32_t* nextScoreNumber);
