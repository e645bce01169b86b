// pagereadingthread.h: the program's side of reading a page: starting the
// page-reading thread, loading the stored page for it, posting its messages,
// and the UI thread's end of a read. The reading itself is page reading's
// portable core (reading/core/pagereading.h).
#pragma once

#include <windows.h>

#include <cstdint>

#include "reading/core/pagereading.h"

// What the program layer needs of the shell and of later subsystems; unset
// entries do nothing or read false.
struct PageReadingProgramHooks {
    void (*lockInkStore)() = nullptr;  // waits without limit for InkStoreMutex
    void (*unlockInkStore)() = nullptr;
    void (*readSettings)(ReadingSettings* settings) = nullptr;
    HWND (*pageListPane)() = nullptr;
    HWND (*readingStatusWindow)() = nullptr;
    HWND (*scannedPagePane)() = nullptr;
    void (*readNextPage)() = nullptr;  // the page list's read-next step
    // The end of a read on the UI thread: the view byte the score windows
    // clear when they are activated, the two settings that ask for the
    // reading-errors notice, and the bar-timing count over page `page` of the
    // main score with ReadingScore's staves (false: it could not check).
    void (*clearViewState)() = nullptr;
    bool (*showAccuracyWarning)() = nullptr;  // "Show AccuracyWarning dialog"
    bool (*advancedCorrection)() = nullptr;   // "Advanced Correction"
    bool (*checkPageBarTimings)(int page, int* total, int* bad, bool* flag) = nullptr;
};
void SetPageReadingProgramHooks(const PageReadingProgramHooks& hooks);
const PageReadingProgramHooks& GetPageReadingProgramHooks();

// Starts the thread for stored page `pageIndex`; the start itself is a seam so
// that tests can run the body on their own thread. The default starts it
// suspended, lowers its priority and lets it run, and keeps no handle to it.
using ReadingThreadStarter = bool (*)(unsigned(__stdcall* body)(void*));
void SetReadingThreadStarter(ReadingThreadStarter starter);
bool StartPageReading(int pageIndex);

// Takes the page being read out of the reading queue (unmarked; where it was
// to go is kept) after its read failed, so that the queue goes on to the next.
void SetReadingPageAside();

// Loads the page ReadingPageIndex names: its image (compressed or plain, through
// the page store's bounded decoder), its grey copy, resolution and stave data.
bool LoadReadingPageImage(PageToRead* page);

// The reading-status window's texts.
void ShowReadingStatus(unsigned textId);
void ShowReadingStatusMessage(unsigned textId);

// Installs the core's hooks with the program's parts.
void InstallPageReading();

// Whether a read page earns the reading-errors notice: the check's own flag
// or "Advanced Correction", and more than 29 % of the checked bars wrong.
bool PageHasManyReadingErrors(int total, int bad, bool advancedCorrection, bool checkFlag);

// The UI thread's handler of PM_READINGDONE: after a page reached the score,
// its reading-errors mark, the page list file, the current page, the first
// page's score record and view, the counters and titles; then, after every
// read, the command states, the repaints and the next marked page.
void FinishPageReading();
