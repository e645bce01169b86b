// pagestore.cpp: placeholders for page store parts the shell calls (see pagestore.h).
#include "app/stubs/pagestore.h"

#include <cwchar>
#include <string>

// Keeps a fixed-size queue of file paths that is filled one entry at a time, passed whole to an
// installed opener routine and then emptied by resetting its count.
OpenQueueTable OpenQueue;
bool SeveralFilesQueued = false;
RecentFileTable RecentFileList;
bool PdfLibraryInitialised = false;

namespace {

void (*gQueuedFilesOpener)(const OpenQueueTable& queue) = nullptr;

// The terminator counts towards the capacity: with 260, a text of 259 characters fits and one of
// 260 is refused.
bool CopyText(wchar_t* destination, size_t capacity, const wchar_t* text) {
    size_t length = wcslen(text);
    if (length + 1 > capacity) return false;
    wmemcpy(destination, text, length + 1);
    return true;
}

}  // namespace

bool AppendToOpenQueue(const wchar_t* path, const wchar_t* typeHint) {
    if (!path || OpenQueue.count >= kOpenQueueCapacity) return false;
    OpenQueueEntry& entry = OpenQueue.entries[OpenQueue.count];
    // The count rises only once both texts fit, so a failed copy leaves a slot that the next
    // append overwrites.
    if (!CopyText(entry.path, kOpenQueuePathChars, path) ||
        !CopyText(entry.typeHint, kOpenQueuePathChars, typeHint ? typeHint : L""))
        return false;
    entry.flags = 0;
    OpenQueue.count++;
    return true;
}

void OpenQueuedFiles() {
    if (gQueuedFilesOpener && OpenQueue.count > 0) gQueuedFilesOpener(OpenQueue);
    OpenQueue.count = 0;
}

void SetQueuedFilesOpener(void (*opener)(const OpenQueueTable& queue)) { gQueuedFilesOpener = opener; }

void EndPdfLibrary() { PdfLibraryInitialised = false; }
