// pagelist.h: the list of stored pages and its file "!Index".
//
// Every page the user scans, opens or writes by hand is a PageRecord in the
// PageList, in the order of the page list pane. The list is read once at
// start-up (ReadPageIndex) and written whole at every change and at shutdown
// (WritePageIndex). Records enter only through AddPage (pageimages.h) and leave
// only through DeletePageFiles. UI thread only.
//
// A page's files lie in the page store (BuildPagesPath): its Dir folder
// "Dir%04x" of folderNumber / 32, so 32 consecutive folder numbers share one
// folder, holding the Scan file "Scan%04x" of folderNumber (the page image),
// the second image (the Scan file's name + ".tif") and the Data file
// "Data%04x". The working copy of the page data lies in "TDir%04x" instead of
// "Dir%04x". A negative number is written "ffff".
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pages/pagelistrecords.h"
#include "foundation/datafile.h"

extern PageListTable PageList;
extern int32_t CurrentStoredPage;  // index into PageList, -1 for none
// Set (by the reading thread) when a read starts on a score without pages.
extern std::atomic<uint8_t> FirstPageFlag;

// Record indices of pages that carry a reading warning; page reading appends,
// the page views step through them.
struct WarningPageTable {
    int32_t count;
    int32_t pages[kMaxWarningPages];
};
extern WarningPageTable WarningPageList;

// One page of the current score as score building keeps it.
struct ScorePageEntry {
    int32_t folderNumber;  // -1 for a page without stored files
    int32_t resolution;
    int32_t pageId;
    int32_t layoutId;
};

// What the page store needs of later subsystems. Each fills in its entries at
// start-up (copy GetPageStoreHooks(), set them, pass to SetPageStoreHooks).
// Unset entries do nothing: the score has no pages, no window exists, the
// setting "Auto Read Always" is off.
struct PageStoreHooks {
    // The current score's pages: copies up to capacity of them and returns how
    // many the score has.
    int (*scorePages)(ScorePageEntry* pages, int capacity) = nullptr;
    // Application shell: the general setting "Auto Read Always".
    bool (*autoReadAlways)() = nullptr;
    // Views and panes.
    void (*layoutPageListPane)() = nullptr;
    int (*recheckPageFiles)(int flag, int index) = nullptr;  // returns where index moved
    void (*markCurrentPageInList)() = nullptr;
    void (*refreshScoreView)() = nullptr;
    int (*pageViewZoomPercent)() = nullptr;
    // Page reading: refreshes what it derives from the page image.
    void (*pageImageChanged)() = nullptr;
    // Scanning: enables or greys the rotate commands.
    void (*enableRotateCommands)(bool enable) = nullptr;
};
void SetPageStoreHooks(const PageStoreHooks& hooks);
const PageStoreHooks& GetPageStoreHooks();
// The current score's pages through the hook; none without it.
std::vector<ScorePageEntry> CurrentScorePages();

// ---- Names of page files ----
// Each writes a full path in the page store; false, with an empty destination,
// when it does not fit.
bool BuildPageFolderPath(wchar_t* destination, size_t capacity, int folderNumber);   // "...\Dir%04x"
bool BuildScanFilePath(wchar_t* destination, size_t capacity, int folderNumber);     // "...\Dir%04x\Scan%04x"
bool BuildSecondImagePath(wchar_t* destination, size_t capacity, int folderNumber);  // Scan file + ".tif"
bool BuildDataFilePath(wchar_t* destination, size_t capacity, int folderNumber);     // "...\Dir%04x\Data%04x"
bool BuildWorkingDataPath(wchar_t* destination, size_t capacity,
                          int folderNumber);  // "...\TDir%04x\Data%04x"
// The page list file, "...\!Index".
bool BuildPageIndexPath(wchar_t* destination, size_t capacity);

// True when something exists at path.
bool PageFileExists(const wchar_t* path);
// Puts the file newPath in the place of path, replacing any file there, in one
// step. Null on success; else 25022 in FileErrorText and both files unchanged.
FileErrorRecord* ReplaceWithNewFile(const wchar_t* newPath, const wchar_t* path);

// ---- The list ----

// A page id not used by any listed page nor as page or layout id by any page of
// the current score: the time in seconds shifted left by 6 plus the clock in 15 ms steps, mod 64.
int32_t NewPageId();

// Writes the whole list to "!Index" (through ReplaceFileWithBytes). On failure
// the old file stays as it was and the user is told; the next change tries
// again.
bool WritePageIndex();

// Start-up: reads "!Index" into the list (an empty one is written first when
// there is none), then purges and has the page list pane lay itself out. A file
// that cannot be opened or is damaged is reported; the list stays empty, and a
// damaged file is kept as "!Index.damaged" so that the next write loses nothing.
void ReadPageIndex();

// Deletes removed pages (negative removedMark) removed more than 7 days ago,
// and any removed page while the list holds 3072 records or more.
void PurgeRemovedPages();

// Deletes the page's files where they exist (a failure leaves 25012 in
// FileErrorText and the work goes on) and removes its record, keeping
// CurrentStoredPage and WarningPageList pointing at the same pages.
void DeletePageFiles(int index);

// A cleaned copy of name for default page names: trailing white space and
// digits stripped, each of " ' / : \ replaced by _. In a static buffer of 256
// units, replaced at the next call.
const wchar_t* MakeSafePageName(const wchar_t* name);

// A non-negative integer as decimal digits; buffer holds at least 11 units.
void FormatDecimal(wchar_t* buffer, int n);
