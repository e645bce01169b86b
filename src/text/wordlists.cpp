// wordlists.cpp: loading and walking the word lists (see wordlists.h).
#include "text/wordlists.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "foundation/datafile.h"
#ifdef _WIN32
#include "foundation/folders.h"
#endif

namespace {

// Indexed by WordListId, as gLists is, so the names must keep the order of that enum.
const wchar_t* const kFileNames[kWordListCount] = {
    L"insttypetext", L"instrtext", L"insttypetextD", L"instrtextD", L"insttypetextI", L"instrtextI",
    L"compotext",    L"lyrictext", L"exprtext",      L"techntext",  L"tempotext",
};

// Zero bytes kept after every block, so that a list whose file lacks its
// closing empty word still ends.
const size_t kGuardBytes = 2;
const unsigned char kLastRecordByte = 3;  // 1 to 3 start a two-byte record

WordList gLists[kWordListCount];

const size_t kListPathChars = 260;

bool ListPath(const wchar_t* folder, const wchar_t* name, wchar_t* path, size_t capacity) {
#ifdef _WIN32
    if (!folder) return BuildResourcesPath(path, capacity, name);
    const wchar_t* format = L"%ls\\%ls";
#else
    // Natively (the reading tool and the tests) the folder is always named.
    if (!folder) return false;
    const wchar_t* format = L"%ls/%ls";
#endif
    // swprintf gives a negative result when the path does not fit, so an overlong path fails here
    // instead of being opened cut short.
    int written = std::swprintf(path, capacity, format, folder, name);
    return written > 0;
}

bool LoadOneList(const wchar_t* path, WordList* list) {
    FILE* file = OpenDataFile(path, kFileModeRead, false, 0);
    if (!file) return false;
    int64_t length = GetFileLength(file);
    char* bytes = nullptr;
    bool ok = length >= 0 && size_t(length) <= kMaxWordListBytes;
    // calloc zeroes the guard bytes too, which ends the last word whatever the file holds. An
    // empty file still gets a block of two bytes and so counts as loaded.
    if (ok) bytes = static_cast<char*>(calloc(size_t(length) + kGuardBytes, 1));
    ok = ok && bytes && ReadDataBytes(file, bytes, size_t(length)) == 0;
    CloseDataFile(file);
    if (!ok) {
        free(bytes);
        return false;
    }
    *list = {bytes, size_t(length)};
    return true;
}

}  // namespace

const wchar_t* WordListFileName(WordListId id) {
    return id >= 0 && id < kWordListCount ? kFileNames[id] : L"";
}

const WordList* GetWordList(WordListId id) {
    if (id < 0 || id >= kWordListCount || !gLists[id].bytes) return nullptr;
    return &gLists[id];
}

bool LoadWordLists(const wchar_t* folder, wchar_t* failedPath, size_t failedCapacity) {
    // LoadOneList overwrites its entry without freeing the old block, so the entries must be empty
    // before the loop. Word pointers taken from the earlier lists end here.
    ReleaseWordLists();
    wchar_t path[kListPathChars] = {};
    for (int id = 0; id < kWordListCount; id++) {
        bool ok = ListPath(folder, kFileNames[id], path, kListPathChars) && LoadOneList(path, &gLists[id]);
        if (!ok) {
            if (failedPath && failedCapacity > 0) std::swprintf(failedPath, failedCapacity, L"%ls", path);
            return false;
        }
    }
    return true;
}

void ReleaseWordLists() {
    for (WordList& list : gLists) {
        free(const_cast<char*>(list.bytes));
        // Clearing the entry makes GetWordList report the list absent and keeps a second release
        // from freeing the block again.
        list = {};
    }
}

void SetWordListForTesting(WordListId id, const char* bytes, size_t size) {
    if (id < 0 || id >= kWordListCount) return;
    // The old block goes before the copy is made, so `bytes` must not point into this same list.
    free(const_cast<char*>(gLists[id].bytes));
    gLists[id] = {};
    if (!bytes) return;
    char* copy = static_cast<char*>(calloc(size + kGuardBytes, 1));
    if (!copy) return;
    memcpy(copy, bytes, size);
    gLists[id] = {copy, size};
}

// The word handed out points into the list's block and lasts only as long as that does. With the
// bytes 1, 5, "Oboe", 0 the first call skips to offset 2, gives "Oboe" and leaves the offset at 7.
bool NextListWord(const WordList& list, size_t* offset, const char** word) {
    size_t at = *offset;
    while (at < list.size) {
        unsigned char first = static_cast<unsigned char>(list.bytes[at]);
        if (first == 0) break;
        if (first <= kLastRecordByte) {
            // The second byte is passed over unread, so a zero there does not end the list.
            at += 2;
            continue;
        }
        *word = list.bytes + at;
        *offset = at + strlen(list.bytes + at) + 1;
        return true;
    }
    *offset = list.size;
    return false;
}
