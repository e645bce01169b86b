// currentpages.h: the current stored page and score page, closing and clearing
// the score, removing a page from it, the temporary items of the page store, the
// backup score "_BackupFile_", and the titles, counters and command states that
// follow these changes. UI thread only.
//
// Switches may be deferred: a request only records the page and the time, and
// a 10 ms timer callback on the score view completes the switch once requests
// have stopped for a moment, so that scrolling through pages loads only the
// page the user stops at.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

const wchar_t kDefaultScoreName[] = L"!*Use*Default*!";
const wchar_t kBackupFileName[] = L"_BackupFile_";
extern wchar_t ScoreFilePath[MAX_PATH];   // the score's file; kDefaultScoreName once closed
extern wchar_t ScoreFileTitle[MAX_PATH];  // its name as the titles show it

const int32_t kStoredPageSwitchDelay = 25;  // hundredths of a second without a new request
const int32_t kScorePageSwitchDelay = 7;
const int32_t kHundredthsPerMinute = 6000;

// What these operations need of later subsystems; unset entries do nothing
// (nothing is being read or played, no window exists, no handwriting page).
struct CurrentPagesHooks {
    bool (*readingBusy)() = nullptr;   // pages are being read
    bool (*playbackBusy)() = nullptr;  // playing, or paused with a position kept
    bool (*dragInProgress)() = nullptr;
    void (*stopPlayback)() = nullptr;
    int (*autoSavePeriodMinutes)() = nullptr;  // the general setting "Auto save period"
    // Views and panes.
    void (*layoutScoreWindow)() = nullptr;
    void (*refreshScoreView)() = nullptr;
    void (*refreshScannedPageView)() = nullptr;
    void (*applyPageViewZoom)() = nullptr;
    // Takes over a deferred step to another score page (its waiting page and
    // its timer); unset, the page store waits and loads the page itself.
    void (*startScorePageSwitch)() = nullptr;
    void (*showReadingErrorsNotice)() = nullptr;
    void (*showPageReadingWarning)(int index) = nullptr;
    void (*locateStavesOnPage)() = nullptr;
    int (*recheckPageFiles)(int flag, int index) = nullptr;    // where index moved
    bool (*isWorkingDocument)(const wchar_t* path) = nullptr;  // null: the score's own file
    void (*saveAsWorkingDocument)() = nullptr;
    // After a score file was read or written: the score's pages in the page
    // list take its name (shown again after a read) and their places.
    void (*setScorePagesName)(const wchar_t* path, bool showPages) = nullptr;
    void (*renumberScorePages)() = nullptr;
    double (*scoreViewZoom)() = nullptr;  // 1.33 is 100 %
    void (*invalidateSelection)() = nullptr;
    // Score editing: empties its undo ring when the score is closed with it.
    void (*clearUndoRing)() = nullptr;
    // Page reading: copies the staves of the page being read when it is `index`
    // and has not started yet; true when it did.
    bool (*takeStavesOfPendingPage)(int index) = nullptr;
    // Handwriting documents and recognition.
    void (*openHandwritingScore)() = nullptr;
    void (*leaveHandwritingScore)() = nullptr;
    void (*saveHandwritingState)() = nullptr;
    void (*selectStoredScoreOfPage)(int index) = nullptr;
};
void SetCurrentPagesHooks(const CurrentPagesHooks& hooks);
const CurrentPagesHooks& GetCurrentPagesHooks();

// Connects the score file to the page store (its working page data, stored
// pages, closing). Start-up calls it.
void ConnectScoreFileToPageStore();

bool SelectPage(bool deferred, int index, bool useStoredPage);
void ShowPage(int index);
bool SetCurrentScorePage(bool keepWorkingData, int n, bool resetView, bool deferred);
bool CloseScore(UINT textId, bool clearUndo, bool ask);
void ClearScore();
void DeleteScorePage(bool force, int* pageListIndex);
void CleanTempPageFolders();
// Removes the temporary files of saves that never finished (the program was
// killed or the power went) from the page store and its page folders; run at
// start-up, before anything is written there. Answers how many went.
int RemoveUnfinishedPageStoreSaves();
bool OpenBackupFile();
void AutoSaveBackup(bool force, bool keepWorkingData);

// "Output - name at 100%", with " *" while the score has unsaved changes.
std::wstring ScoreWindowTitle(const wchar_t* path);
void SetScoreWindowTitles(const wchar_t* path);
void ResetScoreView();
void UpdatePageCounter();
void UpdateCommandStates();
// A Yes/No question from string id formatted with the arguments: kAnswerYes or kAnswerNo.
int AskYesNoById(UINT id, ...);

// Tests: the clock in hundredths of a second (default: processor clock / 10).
void SetPagesClockForTesting(int32_t (*clock)());
