// openfiles.h: opening files by type through the open queue, and storing an
// acquired page image (after a file import or a scan) as a new page.
//
// The Open command, drag-and-drop, the command line, DDE and the PDF import put
// paths into OpenQueue; OpenQueuedFiles then opens them one by one, in path
// order, on the UI thread. A file's type comes from its extension (or, when it
// has none, from the type string queued with it, or from its first bytes):
// images become new pages (one per TIFF directory), PDF documents go to the PDF
// import, score files, track projects and handwriting files to their loaders.
// Files of other types are skipped; a file that fails shows its error and the
// queue goes on with the next. Esc, held while the program has the focus,
// stops the queue between files. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "pages/sprites.h"

const int kOpenQueueCapacity = 400;
const int kOpenQueuePathChars = 260;

// Open kind codes: what a file is opened as.
const int kOpenKindBmp = 1692;
const int kOpenKindTiff = 1695;
const int kOpenKindJpeg = 1703;
const int kOpenKindPdf = 1698;
const int kOpenKindScore = 315;     // the program's own score file
const int kOpenKindProject = 1699;  // track project or handwriting file

struct OpenQueueEntry {
    wchar_t path[kOpenQueuePathChars];
    wchar_t typeHint[kOpenQueuePathChars];  // the extension to use when the path has none
    int32_t kind;                           // kOpenKind..., set when the entry is opened
};
struct OpenQueueTable {
    int count;
    OpenQueueEntry entries[kOpenQueueCapacity];
};
extern OpenQueueTable OpenQueue;
extern bool SeveralFilesQueued;  // one action queued several files at once
// Set while OpenQueuedFiles works; code that must not run in the middle of an
// import waits for it to clear.
extern bool OpeningFilesInProgress;

// Appends a path with its type hint; false when the queue is full or a text
// does not fit.
bool AppendToOpenQueue(const wchar_t* path, const wchar_t* typeHint);
// Inserts at position (0 to count; later entries move down); false as above or
// for a position outside the queue. The PDF import puts its rendered pages
// right after the document this way.
bool InsertIntoOpenQueue(int position, const wchar_t* path, const wchar_t* typeHint);

// Opens every queued file, then empties the queue; when image pages were added
// (and Esc did not stop it) starts reading the next marked page. A call made
// while the queue is being opened (a DDE request arriving while a message box
// is up) returns at once: the running loop opens what was appended.
void OpenQueuedFiles();
// Tests of the shell replace the opening: with a routine installed, the sorted
// queue is handed to it instead of being opened, and then emptied. Null
// restores the real opening.
void SetQueuedFilesOpener(void (*opener)(const OpenQueueTable& queue));

// The open kind of a queued entry: its path's extension, else its type hint,
// else the first bytes of the file; 0 for a type that is skipped. *ownImage is
// set for the program's own image files (".mri").
int OpenKindOfEntry(const OpenQueueEntry& entry, bool* ownImage);

// Opens one file: a score file, a track project, the pages of an image file at
// the head of the queue, or a PDF document. False when nothing was opened.
bool OpenFileOfKind(int kind, const wchar_t* path);

// Imports every page of the image file at the head of the queue as new pages.
// Returns the number of pages stored.
int OpenImagePages();

// The image just acquired (read from a file or handed over by scanning), before
// page preparation turns it into the page image. Heap block (malloc/free).
extern SpriteArea* ScanImage;
extern char ScanImageName[kSpriteNameBytes + 1];
extern SpriteSize ScanImageSize;
// Scanning sets the mark to store a rescan over an existing page.
extern bool ReplaceStoredPageMark;
extern int32_t PageToReplace;  // index into PageList

// Reads the file at the head of the queue into ScanImage and prepares it as the
// page image; false after telling the user why.
bool LoadImageForStoring();
// Stores the prepared page image as a new page (or over PageToReplace) and
// writes its data file; false when nothing was stored.
bool StoreAcquiredPage();

// What opening files needs of later subsystems. Unset entries: the scan image
// becomes the page image as it is, track projects and own image files are not
// opened, no handwriting display or choice, no reading is started, and Esc is
// read from the keyboard.
struct OpenFilesHooks {
    // Page reading: turns ScanImage into the page image (and, for grey
    // pictures, the second image) at 2, 16 or 256 grey levels; false on failure.
    bool (*preparePageImage)(int levels) = nullptr;
    // Score building: loads a track project or handwriting score; negative on
    // failure (the user has been told).
    int (*loadTrackProject)(const wchar_t* path) = nullptr;
    // Handwriting recognition: whether the loaded project holds handwriting
    // bars, and starting their recognition.
    bool (*projectHasHandwritingBars)() = nullptr;
    void (*runHandwritingRecognition)() = nullptr;
    // Handwriting documents: imports a file of the program's own image format.
    void (*importOwnImageFile)(const wchar_t* path) = nullptr;
    // Views: starts reading the next page marked for reading.
    void (*readNextMarkedPage)() = nullptr;
    // Views: shows the current stored page, the newest one opened, to the user.
    void (*showOpenedPage)() = nullptr;
    // Handwriting window: the handwriting display is shown (stave files are
    // then not applied), and the user's choice "handwritten music".
    bool (*handwritingDisplayShown)() = nullptr;
    bool (*handwrittenMusicChosen)() = nullptr;
    // Esc held while the program has the focus.
    bool (*escapeHeld)() = nullptr;
    // Settings: a score or track project is about to be opened; a new score
    // is laid out by the user's settings, not by what the last one left.
    void (*scoreOpening)() = nullptr;
};
void SetOpenFilesHooks(const OpenFilesHooks& hooks);
const OpenFilesHooks& GetOpenFilesHooks();
