// pagestore.h: placeholders for the page store's parts that the shell calls
// and that the page store does not have yet (the open queue and its opener,
// the recent-files list, the score's saved state and closing, the working
// folders, the backup score). The page store's own code replaces this file.
#pragma once

#include <windows.h>

#include <cstdint>

const int kOpenQueueCapacity = 400;
const int kOpenQueuePathChars = 260;

// Files waiting to be opened: the Open command, drag-and-drop and DDE fill it,
// OpenQueuedFiles drains it.
struct OpenQueueEntry {
    wchar_t path[kOpenQueuePathChars];
    wchar_t typeHint[kOpenQueuePathChars];  // the extension to use when the path has none
    int32_t flags;
};
struct OpenQueueTable {
    int count;
    OpenQueueEntry entries[kOpenQueueCapacity];
};
extern OpenQueueTable OpenQueue;
extern bool SeveralFilesQueued;  // one action queued several files at once

// Appends a path with its type hint; false when the queue is full or a text
// does not fit.
bool AppendToOpenQueue(const wchar_t* path, const wchar_t* typeHint);

// Opens every queued file, then empties the queue. Placeholder: hands the
// queue to the routine installed with SetQueuedFilesOpener (none: the files
// are dropped) and empties it.
void OpenQueuedFiles();
void SetQueuedFilesOpener(void (*opener)(const OpenQueueTable& queue));

const int kRecentFileCapacity = 5;
struct RecentFileTable {
    int count;
    wchar_t paths[kRecentFileCapacity][MAX_PATH];
};
extern RecentFileTable RecentFileList;

// Set when the PDF library was started; shutdown then ends it.
extern bool PdfLibraryInitialised;
// Ends the PDF library when it was started.
void EndPdfLibrary();
