// currentpages.cpp: current pages, closing the score and the backup score.
#include "pages/currentpages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "pages/recentfiles.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/datafile.h"
#include "foundation/dialogs.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/outsideprograms.h"
#include "foundation/textconv.h"
#include "foundation/timers.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"

// Keeps track of which stored page and which score page are current, and closes, backs up and
// titles the score. SelectPage and SetCurrentScorePage move between pages at once or through a
// timer callback that waits for a pause; window, playback and reading work is reached through
// gHooks. Loading and saving come back through the callbacks installed by
// ConnectScoreFileToPageStore. PageList holds the stored pages from 0, while ScorePagePlaces holds
// the score's pages from 1, linked by pageId. Changes to ScorePages.pageCount must be followed by
// UpdatePageCounter or UpdateCommandStates, or toolbar and menus show the old state.
wchar_t ScoreFilePath[MAX_PATH] = L"!*Use*Default*!";
wchar_t ScoreFileTitle[MAX_PATH] = L"";

namespace {

const int kQuestionChars = 512;
// ScoreWindowTitle divides by this, so a zoom of 0.665 is shown as 50 % and 1.0 as 75 %.
const double kFullZoom = 1.33;  // the score view's zoom that shows 100 %

// Toolbar commands that need a score, and the menu commands.
const int kScoreCommands[] = {21, 49, 24, 26, 27, 28, 29, 46, 39, 30};
const int kSendToNotationCommand = 22;
const int kPreviousPageCommand = 19;
const int kNextPageCommand = 20;
// Menu offsets count from the File menu, whose own position depends on whether the child window is
// maximised.
const int kEditMenuOffset = 1;
const int kScoreMenuOffset = 4;

// A hook may be null. Those called for their effect go through Call, which skips a null one; those
// whose result matters are tested where they are used, with a default for the missing case.
CurrentPagesHooks gHooks;

// The Windows runtime's clock() counts milliseconds, so 2500 becomes 250 hundredths.
int32_t ProcessorHundredths() { return int32_t(clock() / 10); }
int32_t (*gClock)() = ProcessorHundredths;

// Set when a backup starts, not when it succeeds, in the hundredths of gClock.
int32_t gLastBackupTime = 0;

// A deferred switch waiting for its timer callback.
struct PendingSwitch {
    // True only while the timer callback is registered, so that repeated requests don't register
    // it twice.
    bool installed = false;
    // The window and owner key are kept from the moment of installing, because removal must name
    // the same pair even if ScoreViewWindow has changed since.
    HWND window = nullptr;
    int32_t ownerKey = 0;
    // Time of the latest request, not the first; the delay is measured from here.
    int32_t requestTime = 0;
    int index = 0;
    bool useStoredPage = false;
};
PendingSwitch gStoredSwitch;
PendingSwitch gScoreSwitch;

// For hooks whose result is not needed. Arguments are passed by value, so a string pointer must
// only stay valid until the hook returns.
template <typename Hook, typename... Args>
void Call(Hook hook, Args... args) {
    if (hook) hook(args...);
}

bool ReadingBusy() { return gHooks.readingBusy && gHooks.readingBusy(); }

// Each request renews the time even when the callback is already installed, so a run of quick
// steps keeps postponing the switch until the steps pause. If the timer cannot be added, installed
// stays false and the next request tries again.
void InstallOnce(PendingSwitch& pending, TimerCallback callback) {
    pending.requestTime = gClock();
    if (pending.installed) return;
    pending.window = ScoreViewWindow;
    pending.ownerKey = TimerCallbackTable.ownerKey;
    pending.installed = AddTimerCallback(pending.window, callback) != 0;
}

void Uninstall(PendingSwitch& pending, TimerCallback callback) {
    RemoveTimerCallback(pending.window, pending.ownerKey, callback);
    pending.installed = false;
}

// Runs on every timer tick until the last request is older than the delay. It then looks up the
// score page that is current at that moment, finds the stored page with the same pageId and
// selects it without deferring. A page that is no longer in the store is passed over, and the view
// is refreshed either way.
void ServeStoredPageSwitch(int) {
    if (gClock() - gStoredSwitch.requestTime <= kStoredPageSwitchDelay) return;
    // Removed before the page is selected: SelectPage can open a message box, and its message loop
    // could let the timer call this again.
    Uninstall(gStoredSwitch, ServeStoredPageSwitch);
    int place = ScorePages.currentPage;
    if (place >= 1 && place <= ScorePages.pageCount && place <= kMaxScorePages) {
        int32_t id = ScorePagePlaces[place].pageId;
        for (int i = 0; i < PageList.count; i++) {
            if (PageList.records[i].pageId != id) continue;
            SelectPage(false, i, gStoredSwitch.useStoredPage);
            break;
        }
    }
    Call(gHooks.refreshScoreView);
}

// Completes a deferred SetCurrentScorePage, which has already set ScorePages.currentPage; here the
// counter, time signature and view catch up with it. The callback is removed before the notice,
// which may hold up the code after it.
void ServeScorePageSwitch(int) {
    if (gClock() - gScoreSwitch.requestTime <= kScorePageSwitchDelay) return;
    CloseDocumentWindow(ScannedPageWindow);
    UpdatePageCounter();
    FindPrevailingTimeSignature();
    Call(gHooks.refreshScoreView);
    Uninstall(gScoreSwitch, ServeScorePageSwitch);
    Call(gHooks.showReadingErrorsNotice);
}

bool BuildBackupPath(wchar_t (&path)[MAX_PATH]) { return BuildPagesPath(path, kBackupFileName); }

void EmptyPagesFolder(const wchar_t* pattern) {
    wchar_t path[MAX_PATH];
    if (BuildPagesPath(path, pattern)) EmptyFolder(path);
}

void SetFieldText(HWND field, const wchar_t* text) {
    if (IsLiveWindow(field)) UniSetWindowText(field, text);
}

// Step 4 of closing: the score becomes empty and counts as saved.
void ResetToEmptyScore(bool clearUndo) {
    Call(gHooks.stopPlayback);
    // The streams, places and counts are emptied before UpdatePageCounter, which reads pageCount
    // to show the no-page texts and grey the commands.
    FreeScoreStreams(ScoreStreams);
    ClearScorePagePlaces();
    ScorePages.pageCount = 0;
    ScorePages.currentPage = 0;
    MainScore.staveCount = 0;
    UpdatePageCounter();
    CleanTempPageFolders();
    // Set before the commands and titles are updated, and it keeps a following CloseScore from
    // asking about a score that is gone.
    ScoreSaved = true;
    UnsavedNewScore = false;
    UpdateCommandStates();
    MainScore.entryCount = 0;
    MainScore.layoutRowCount = 0;
    ResetPageLayout(MainPageLayout);
    CloseDocumentWindow(ScannedPageWindow);
    wcscpy_s(ScoreFilePath, kDefaultScoreName);
    ScoreFileTitle[0] = 0;
    // A window left open shows no score: the score's name, zoom and unsaved
    // mark (and the internal name a score without a file carries) go too.
    if (IsLiveWindow(ScoreViewWindow))
        SetDocumentTitle(ScoreViewWindow, ResourceString(IDS_OUTPUT_TITLE).c_str());
    if (gHooks.recheckPageFiles) gHooks.recheckPageFiles(0, CurrentStoredPage);
    // ClearScore passes false and so keeps the Undo folder and the undo ring; both are emptied
    // together or not at all.
    if (clearUndo) {
        EmptyPagesFolder(L"Undo\\*");
        Call(gHooks.clearUndoRing);
    }
}

// Removes page p's bytes from every stream; the last page leaves an end byte.
void RemovePageFromStreams(int p) {
    // Depends on the old pageCount and on page starts that still match the streams, so this must
    // run before RebuildPageStarts and before the count is lowered.
    bool last = p == ScorePages.pageCount;
    for (int s = 0; s < kScoreSlotCount; s++) {
        uint8_t* block = ScoreStreams.block[s];
        int32_t used = ScoreStreams.used[s];
        if (!block) continue;
        // Both ends are clamped to the used length, so a start beyond the stream removes nothing.
        // With 100 bytes used, page 2 at 40 and page 3 at 70, removing page 2 moves 30 bytes down
        // to 40 and leaves 70 used.
        int32_t start = std::clamp(ScorePages.pageStarts[p][s], 0, used);
        int32_t end = last ? used : std::clamp(ScorePages.pageStarts[p + 1][s], start, used);
        memmove(block + start, block + end, size_t(used - end));
        used -= end - start;
        // The last page takes the stream's end with it, so one end byte is put back. Removing a
        // page from 70 to 100 leaves 71 bytes used; the byte always fits, because at least one was
        // just removed.
        if (last && end > start) block[used++] = kEndOfStreamByte;
        ScoreStreams.used[s] = used;
    }
}

// Shifts the later places down by one and clears the freed slot. With 3 pages and p = 2, place 3
// moves to 2 and slot 3 is cleared, as is slot 0, which stands for no page. Needs the old
// pageCount, like RemovePageFromStreams.
void RemovePagePlace(int p) {
    for (int q = p; q < ScorePages.pageCount && q < kMaxScorePages; q++)
        ScorePagePlaces[q] = ScorePagePlaces[q + 1];
    if (ScorePages.pageCount >= 1 && ScorePages.pageCount <= kMaxScorePages)
        ScorePagePlaces[ScorePages.pageCount] = ScorePagePlaces[0] = ScorePagePlace();
}

// Deletes the page's working data file and the .tif of the same name beside it. It reads the
// folder number from place p, so it must run before RemovePagePlace puts the next page there.
void DeletePageFilesOfPlace(int p) {
    wchar_t path[MAX_PATH];
    if (!BuildWorkingDataPath(path, MAX_PATH, ScorePagePlaces[p].folderNumber)) return;
    if (PageFileExists(path)) DeleteFileChecked(path);
    wcscat_s(path, L".tif");
    if (PageFileExists(path)) DeleteFileChecked(path);
}

// Returns the index in PageList, or -1 when the store has no page with this id.
int StoredPageOfPlace(int p) {
    for (int i = 0; i < PageList.count; i++)
        if (PageList.records[i].pageId == ScorePagePlaces[p].pageId) return i;
    return -1;
}

// ---- the score file's view of the page store ----

bool FindStoredPage(int32_t pageId, int32_t* folderNumber, int32_t* resolution) {
    // The output values are left untouched when the id is not found.
    for (int i = 0; i < PageList.count; i++) {
        if (PageList.records[i].pageId != pageId) continue;
        *folderNumber = PageList.records[i].folderNumber;
        *resolution = PageList.records[i].resolution;
        return true;
    }
    return false;
}

bool StoreUsesFolderNumber(int32_t folderNumber) {
    for (int i = 0; i < PageList.count; i++)
        if (PageList.records[i].folderNumber == folderNumber) return true;
    return false;
}

void MarkPagesUsed(const int32_t* ids, int count) {
    for (int i = 0; i < PageList.count; i++)
        if (std::find(ids, ids + count, PageList.records[i].pageId) != ids + count)
            PageList.records[i].state = kPageStateSaved;
    // The index is written even when no id matched.
    WritePageIndex();
}

void SaveCurrentWorkingData() { SaveWorkingPageData(false); }
void CloseWithoutAsking() { CloseScore(0, false, false); }

// After a user save: the saved file becomes the score's file; a copy kept in
// "Working Documents" is no longer needed once the score lives elsewhere.
void AfterScoreSave(const wchar_t* path, bool send) {
    // A copy made for sending stops after this line: the score keeps its path, title and
    // recent-file entry.
    SetScoreWindowTitles(ScoreFilePath);
    if (send) return;
    const PageRecord* page = CurrentStoredPage >= 0 && CurrentStoredPage < PageList.count
                                 ? &PageList.records[CurrentStoredPage]
                                 : nullptr;
    // The old file is deleted only when it is a working document, the new path is not one, and the
    // two differ. Paths are compared without regard to case, as Windows file names are, so a file
    // just saved is not deleted under another spelling.
    if (page && page->scorePath[0] && gHooks.isWorkingDocument && gHooks.isWorkingDocument(page->scorePath) &&
        !gHooks.isWorkingDocument(path) && _wcsicmp(page->scorePath, path) != 0)
        DeleteFileChecked(page->scorePath);
    wcsncpy_s(ScoreFilePath, path, _TRUNCATE);
    FileTitleFromPath(ScoreFileTitle, MAX_PATH, path);
    SetScoreWindowTitles(ScoreFilePath);
    AddRecentFile(path);
    Call(gHooks.setScorePagesName, path, false);
    Call(gHooks.renumberScorePages);
}

// The name a loaded score's pages take: its path, or "Backup" for a backup
// copy that is not a working document.
std::wstring LoadedPagesName(const wchar_t* path, bool backupMagic) {
    // Without an isWorkingDocument hook no path counts as a working document, so a backup copy
    // takes the name "Backup".
    if (backupMagic && !(gHooks.isWorkingDocument && gHooks.isWorkingDocument(path)))
        return ResourceString(IDS_BACKUP_NAME);
    return path;
}

// A load names the score after its file before the old score closes.
void BeforeScoreLoad(const wchar_t* path) {
    FileTitleFromPath(ScoreFileTitle, MAX_PATH, path);
    SetScoreWindowTitles(path);
}

void AfterScoreLoad(const wchar_t* path, bool backupMagic, bool restore) {
    // A restore changes none of the names, the page store or the view here; that is left to the
    // caller.
    if (restore) return;
    // A backup copy must not become the score's file or enter the recent files, or a later save
    // would write over the backup.
    if (!backupMagic) {
        wcsncpy_s(ScoreFilePath, path, _TRUNCATE);
        FileTitleFromPath(ScoreFileTitle, MAX_PATH, path);
        AddRecentFile(path);
    }
    Call(gHooks.setScorePagesName, LoadedPagesName(path, backupMagic).c_str(), true);
    Call(gHooks.renumberScorePages);
    // The recheck can change the order or number of stored pages, so the index it returns replaces
    // the old one.
    if (gHooks.recheckPageFiles) CurrentStoredPage = gHooks.recheckPageFiles(0, CurrentStoredPage);
    // The loaded score is shown at its first page.
    ResetScoreView();
    UpdatePageCounter();
    FindPrevailingTimeSignature();
    Call(gHooks.refreshScoreView);
}

void GreyMenuCommands(bool greyed) {
    HMENU bar = MainFrameWindow ? GetMenu(MainFrameWindow) : nullptr;
    if (!bar) return;
    BOOL maximised = FALSE;
    HWND active = IsLiveWindow(MdiClientWindow)
                      ? HWND(UniSendMessage(MdiClientWindow, WM_MDIGETACTIVE, 0, LPARAM(&maximised)))
                      : nullptr;
    // The positions below are those of the score window's bar. Another bar
    // holds other menus there (the page window's Read and Window menus, which
    // must stay usable without a score) and its own Save, which saves the
    // page; it is left alone, and the score window brings its bar up to date
    // whenever it is activated.
    if (!active || active != OutputChildWindow) return;
    // Windows puts the system menu of a maximised child at the front of the bar and moves the
    // others one place right: File is then 1, Edit 2 and the score menu 5, instead of 0, 1 and 4.
    int p = maximised ? 1 : 0;
    UINT state = MF_BYCOMMAND | (greyed ? MF_GRAYED : MF_ENABLED);
    if (HMENU file = GetSubMenu(bar, p)) {
        for (UINT id : {IDM_SAVE, IDM_SAVE_AS, IDM_SAVE_MUSICXML}) EnableMenuItem(file, id, state);
        EnableMenuItem(file, IDM_SEND_TO_NOTATION,
                       MF_BYCOMMAND | (DetectTamberly() ? MF_ENABLED : MF_GRAYED));
        EnableMenuItem(file, IDM_SEND_TO_GUITAR, MF_BYCOMMAND | MF_GRAYED);
    }
    if (HMENU edit = GetSubMenu(bar, p + kEditMenuOffset)) EnableMenuItem(edit, IDM_DELETE_PAGE, state);
    // The score menu is greyed as a whole, by position, since a top-level menu has no command id.
    EnableMenuItem(bar, UINT(p + kScoreMenuOffset), MF_BYPOSITION | (greyed ? MF_GRAYED : MF_ENABLED));
    // Changes to the bar itself are not shown until it is redrawn.
    DrawMenuBar(MainFrameWindow);
}

}  // namespace

void SetCurrentPagesHooks(const CurrentPagesHooks& hooks) { gHooks = hooks; }
const CurrentPagesHooks& GetCurrentPagesHooks() { return gHooks; }
// A null clock restores the processor clock.
void SetPagesClockForTesting(int32_t (*clock)()) { gClock = clock ? clock : ProcessorHundredths; }

void ConnectScoreFileToPageStore() {
    // Starts from the hooks already set, so that those not assigned below keep their values.
    ScoreFileHooks hooks = GetScoreFileHooks();
    hooks.readWorkingPageData = ReadWorkingPageBytes;
    hooks.writeWorkingPageData = WriteWorkingPageBytes;
    hooks.findStoredPage = FindStoredPage;
    hooks.storeUsesFolderNumber = StoreUsesFolderNumber;
    hooks.markPagesUsed = MarkPagesUsed;
    hooks.saveWorkingPageData = SaveCurrentWorkingData;
    hooks.closeScore = CloseWithoutAsking;
    hooks.afterSave = AfterScoreSave;
    hooks.beforeLoad = BeforeScoreLoad;
    hooks.afterLoad = AfterScoreLoad;
    SetScoreFileHooks(hooks);
}

// Makes a stored page current and returns false for an index outside the list or when its image
// cannot be loaded. CurrentStoredPage and the resolution change at once in both modes, and stay
// changed if the image then fails.
bool SelectPage(bool deferred, int index, bool useStoredPage) {
    if (index < 0 || index >= PageList.count) return false;
    CurrentStoredPage = index;
    const PageRecord& page = PageList.records[index];
    PageImageAreas.resolutionDpi = page.resolution;
    // The page data is loaded now, but the slower image load waits for ServeStoredPageSwitch, so
    // that quick steps through pages don't load each image.
    if (deferred) {
        wcsncpy_s(SourceFilePath, page.name, _TRUNCATE);
        LoadCurrentPageData(useStoredPage, useStoredPage);
        InstallOnce(gStoredSwitch, ServeStoredPageSwitch);
        gStoredSwitch.index = index;
        gStoredSwitch.useStoredPage = useStoredPage;
        return true;
    }
    // Handwriting pages open their own score and return before any scanned image is loaded.
    if (page.flags & kPageHandwritingMode) {
        Call(gHooks.openHandwritingScore);
        return true;
    }
    Call(gHooks.leaveHandwritingScore);
    LoadPageData(index);
    if (LoadStoredPageImage(useStoredPage)) {
        Call(gHooks.applyPageViewZoom);
        return true;
    }
    MessageBoxById(IDS_NO_MEMORY_FOR_PAGE);
    return false;
}

void ShowPage(int index) {
    if (index < 0 || index >= PageList.count) return;
    // Kept because SelectPage overwrites CurrentStoredPage, and the checks below concern the page
    // being left.
    int current = CurrentStoredPage;
    bool currentInScore =
        current >= 0 && current < PageList.count && ScorePages.pageCount > 0 &&
        std::any_of(ScorePagePlaces + 1,
                    ScorePagePlaces + 1 + std::min(int(ScorePages.pageCount), kMaxScorePages),
                    [&](const ScorePagePlace& p) { return p.pageId == PageList.records[current].pageId; });
    if (currentInScore && index != current) Call(gHooks.layoutScoreWindow);
    // Saved before SelectPage, while the handwriting page is still the current one.
    if (current >= 0 && current < PageList.count && (PageList.records[current].flags & kPageHandwritingMode))
        Call(gHooks.saveHandwritingState);
    SelectPage(false, index, false);
    if (PageList.records[index].flags & kPageHandwritingMode) {
        Call(gHooks.selectStoredScoreOfPage, index);
    } else {
        Call(gHooks.refreshScannedPageView);
        // Staves from a pending page are preferred; they are searched for only when none were
        // taken and the layout has none yet.
        bool taken = gHooks.takeStavesOfPendingPage && gHooks.takeStavesOfPendingPage(index);
        if (!taken && PageViewLayout.staveCount == 0) Call(gHooks.locateStavesOnPage);
    }
    Call(gHooks.showPageReadingWarning, index);
}

// The page number is clamped, so 9 in a 4-page score goes to page 4. Returns true only when the
// page changes or a switch is scheduled; a request for the current page may still reset the view
// but returns false.
bool SetCurrentScorePage(bool keepWorkingData, int n, bool resetView, bool deferred) {
    int count = std::min(int(ScorePages.pageCount), kMaxScorePages);
    if (count < 1) return false;
    n = std::clamp(n, 1, count);
    if (resetView) ResetScoreView();
    if (n == ScorePages.currentPage) return false;
    if (deferred) {
        // Set at once, so that the next quick step counts on from the new page although nothing
        // has been loaded yet.
        ScorePages.currentPage = n;
        // The score window, when there is one, shows an empty page at once and
        // loads the page itself once the steps pause, so that quick steps stay quick.
        if (gHooks.startScorePageSwitch) {
            gHooks.startScorePageSwitch();
            return true;
        }
        InstallOnce(gScoreSwitch, ServeScorePageSwitch);
        return true;
    }
    wchar_t number[16];
    FormatDecimal(number, n);
    SetFieldText(PageNumberFieldWindow, number);
    // Done while currentPage still names the page being left; once the number has changed, its
    // working data could no longer be saved under the right page.
    if (UnsavedNewScore) AutoSaveBackup(true, keepWorkingData);
    CloseDocumentWindow(ScannedPageWindow);
    ScorePages.currentPage = n;
    strcpy(PageImageSpriteName, kWaitingImageSpriteName);
    Call(gHooks.layoutScoreWindow);
    LoadCurrentPageData(false, false);
    UpdatePageCounter();
    FindPrevailingTimeSignature();
    Call(gHooks.refreshScoreView);
    Call(gHooks.showReadingErrorsNotice);
    return true;
}

// Returns true when no score is open afterwards and false when the user, a running reading or a
// failed save keeps it open. Callers must stop on false. textId 0 asks the standard question, and
// without ask unsaved changes are dropped.
bool CloseScore(UINT textId, bool clearUndo, bool ask) {
    if (ScorePages.pageCount <= 0) {
        // With no score there may still be a page image in memory, so that is released.
        FreePageImageAreas();
        return true;
    }
    if (ReadingBusy()) {
        MessageBoxById(IDS_CLOSE_BUSY);
        return false;
    }
    if (ask && !ScoreSaved) {
        if (gHooks.isWorkingDocument && gHooks.isWorkingDocument(nullptr)) {
            Call(gHooks.saveAsWorkingDocument);
            // A working document that could not be written stays open.
            if (gHooks.saveAsWorkingDocument && !ScoreSaved) return false;
        } else {
            std::wstring text = ResourceString(textId ? textId : IDS_SAVE_SCORE_FIRST);
            std::wstring caption = ResourceString(IDS_WARNING_CAPTION);
            int answer = ShowMessageBox(MainFrameWindow, text.c_str(), caption.c_str(),
                                        MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer == IDCANCEL) return false;
            if (answer == IDYES) {
                // The message is sent, not posted, so the save has finished when ScoreSaved is
                // tested below.
                if (MainFrameWindow)
                    UniSendMessage(MainFrameWindow, WM_COMMAND, kSaveCommand, kSaveTargetScoreWindow);
                // A save that failed or was cancelled keeps the score open.
                if (!ScoreSaved) return false;
            }
        }
    }
    ResetToEmptyScore(clearUndo);
    return true;
}

void ClearScore() { ResetToEmptyScore(false); }

// Removes the current page from the score, its files and its streams. With force it asks nothing
// and returns once the data is changed, leaving the current page number and the display to the
// caller.
void DeleteScorePage(bool force, int* pageListIndex) {
    int p = ScorePages.currentPage;
    int count = std::min(int(ScorePages.pageCount), kMaxScorePages);
    if (count < 1 || p < 1 || p > count) return;
    if (p == 1 && ReadingBusy()) {
        MessageBoxById(IDS_DELETE_FIRST_PAGE_BUSY);
        return;
    }
    // Removing the only page amounts to closing the score, so the user is asked about saving it
    // there instead.
    if (count == 1 && !force) {
        CloseScore(0, true, true);
        return;
    }
    if (!force && AskYesNoById(IDS_DELETE_PAGE_QUESTION) != kAnswerYes) return;
    Call(gHooks.stopPlayback);
    // Looked up by the place's pageId, which is lost once RemovePagePlace has run.
    int stored = StoredPageOfPlace(p);
    if (stored >= 0) {
        PageList.records[stored].scorePath[0] = 0;
        PageList.records[stored].removedMark = 0;
    }
    DeletePageFilesOfPlace(p);
    RemovePageFromStreams(p);
    RemovePagePlace(p);
    // The starts are found afresh from the shortened streams.
    RebuildPageStarts();
    ScorePages.pageCount = count - 1;
    MainScore.entryCount = 0;
    ScoreSaved = false;
    if (force) return;
    if (ScorePages.pageCount == 0) {
        ClearScore();
        return;
    }
    // The following page moves into the gap: after deleting page 2 of 3 the current page stays 2,
    // and after deleting page 3 of 3 it becomes 2.
    ScorePages.currentPage = std::min(p, int(ScorePages.pageCount));
    UpdatePageCounter();
    LoadCurrentPageData(false, false);
    Call(gHooks.refreshScoreView);
    SetScoreWindowTitles(ScoreFilePath);
    FindPrevailingTimeSignature();
    Call(gHooks.showReadingErrorsNotice);
    if (gHooks.recheckPageFiles && pageListIndex) *pageListIndex = gHooks.recheckPageFiles(0, *pageListIndex);
}

void CleanTempPageFolders() {
    EmptyPagesFolder(L"TDir*");
    for (const wchar_t* name : {L"ScanData", L"Transfer"}) {
        wchar_t path[MAX_PATH];
        if (BuildPagesPath(path, name) && PageFileExists(path)) DeleteFileChecked(path);
    }
}

int RemoveUnfinishedPageStoreSaves() {
    wchar_t store[MAX_PATH];
    if (!BuildPagesPath(store, L"")) return 0;
    // The store folder itself is searched first, then each folder directly inside it; deeper
    // folders are not visited.
    int removed = RemoveStaleReplaceTemps(store);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((std::wstring(store) + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return removed;
    do {
        // Skips plain files and names starting with a dot, which include the "." and ".." entries
        // that would search the store or its parent again.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || found.cFileName[0] == L'.') continue;
        removed += RemoveStaleReplaceTemps((std::wstring(store) + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return removed;
}

bool OpenBackupFile() {
    wchar_t path[MAX_PATH];
    if (!BuildBackupPath(path) || !PageFileExists(path)) return false;
    if (!ReadScoreFile(path, false, true)) return false;
    // The recovered score has a name but no file: a save asks where it goes.
    wcsncpy_s(ScoreFileTitle, ResourceString(IDS_BACKUP_NAME).c_str(), _TRUNCATE);
    wcscpy_s(ScoreFilePath, kDefaultScoreName);
    // Given the title rather than ScoreFilePath, because ScoreWindowTitle shows no name for the
    // default path.
    SetScoreWindowTitles(ScoreFileTitle);
    return true;
}

// Meant to be called often: without force it returns until the period has passed, and also during
// playback or a drag. Those returns leave gLastBackupTime alone, so the backup is made at the
// first call after they end.
void AutoSaveBackup(bool force, bool keepWorkingData) {
    int32_t now = gClock();
    if (!force) {
        // A missing hook or a period of 0 gives one minute, so that a backup is not written at
        // every call.
        int minutes = std::max(1, gHooks.autoSavePeriodMinutes ? gHooks.autoSavePeriodMinutes() : 0);
        if (now - gLastBackupTime < minutes * kHundredthsPerMinute) return;
        if ((gHooks.playbackBusy && gHooks.playbackBusy()) ||
            (gHooks.dragInProgress && gHooks.dragInProgress()))
            return;
    }
    static bool writing = false;  // see below: no backup starts inside another one's message box
    if (writing || ScorePages.pageCount <= 0) return;
    wchar_t path[MAX_PATH];
    if (!BuildBackupPath(path)) return;
    writing = true;
    if (force) {
        wchar_t store[MAX_PATH];
        // Checked only for a forced backup, so the timed ones don't repeat the warning every
        // period.
        if (BuildPagesPath(store, L"") && GetFreeDiskSpace(store) < kLowDiskSpaceBytes)
            MessageBoxById(kTextLowDiskSpace);
    }
    // The time is taken before the write: a failed write shows a message box,
    // whose message loop keeps the score window's timer running, and every
    // tick would otherwise start another backup and another box on top.
    gLastBackupTime = now;
    // The working data goes to disk first, so that the backup is written after the current page's
    // latest state is stored.
    if (UnsavedNewScore && !keepWorkingData) SaveWorkingPageData(false);
    WriteScoreFile(path, true, 0, true, false, 0, false);
    writing = false;
}

std::wstring ScoreWindowTitle(const wchar_t* path) {
    double zoom = gHooks.scoreViewZoom ? gHooks.scoreViewZoom() : kFullZoom;
    // Adding 0.5 rounds to the nearest whole per cent; without it 99.9 would show as 99.
    int percent = int(zoom / kFullZoom * 100 + 0.5);
    std::wstring title = ResourceString(IDS_OUTPUT_TITLE);
    // A score without a file (read, rescored or closed) has no name to show:
    // its path is only the marker that asks for the default name.
    if (std::wcscmp(path, kDefaultScoreName) != 0) {
        wchar_t name[MAX_PATH];
        FileTitleFromPath(name, MAX_PATH, path);
        title += std::wstring(L" - ") + name;
    }
    title += L" at " + std::to_wstring(percent) + L"%";
    if (!ScoreSaved) title += ResourceString(IDS_UNSAVED_MARK);
    return title;
}

void SetScoreWindowTitles(const wchar_t* path) {
    if (IsLiveWindow(ScoreViewWindow)) SetDocumentTitle(ScoreViewWindow, ScoreWindowTitle(path).c_str());
}

void ResetScoreView() {
    // Opens the score window when it is closed: the score is shown whenever it is reset.
    ActivateDocumentWindow(ScoreViewWindow);
    SetScoreWindowTitles(ScoreFilePath);
    // Tested after the window has been activated, since that call may just have created it.
    if (IsLiveWindow(ScoreViewWindow)) {
        SetScrollPos(ScoreViewWindow, SB_HORZ, 0, TRUE);
        SetScrollPos(ScoreViewWindow, SB_VERT, 0, TRUE);
    }
}

void UpdatePageCounter() {
    if (ScorePages.pageCount > 0) {
        wchar_t number[16];
        FormatDecimal(number, ScorePages.currentPage);
        SetFieldText(PageNumberFieldWindow, number);
        FormatDecimal(number, ScorePages.pageCount);
        SetFieldText(PageCountFieldWindow, number);
    } else {
        SetFieldText(PageNumberFieldWindow, ResourceString(IDS_NO_PAGE_NUMBER).c_str());
        SetFieldText(PageCountFieldWindow, ResourceString(IDS_NO_PAGE_COUNT).c_str());
    }
    // Also reached when no pages are left, so no selection outlives its page.
    Call(gHooks.invalidateSelection);
    UpdateCommandStates();
}

void UpdateCommandStates() {
    bool greyed = ScorePages.pageCount <= 0;
    if (IsLiveWindow(ScoreToolbarWindow)) {
        for (int command : kScoreCommands) SetCommandGreyed(command, ScoreToolbarWindow, greyed);
        if (DetectTamberly()) SetCommandGreyed(kSendToNotationCommand, ScoreToolbarWindow, greyed);
        // On page 1 of 3 only the next-page button is live, on page 3 only the previous-page one;
        // in a one-page score both are grey.
        SetCommandGreyed(kPreviousPageCommand, ScoreToolbarWindow, greyed || ScorePages.currentPage < 2);
        SetCommandGreyed(kNextPageCommand, ScoreToolbarWindow,
                         greyed || ScorePages.currentPage >= ScorePages.pageCount);
    }
    GreyMenuCommands(greyed);
    // The keypad, detail and rhythm error windows are hidden when the score goes, but are not
    // brought back here when one is opened.
    if (!greyed) return;
    for (HWND window : {KeypadWindow, DetailWindow, RhythmErrorWindow})
        if (IsLiveWindow(window)) ShowWindow(window, SW_HIDE);
}

// The resource text is a printf format, so the arguments must match its placeholders in number and
// type.
int AskYesNoById(UINT id, ...) {
    wchar_t format[kQuestionChars];
    LoadResourceText(id, format, kQuestionChars);
    wchar_t text[kQuestionChars];
    va_list arguments;
    va_start(arguments, id);
    int n = _vsnwprintf(text, kQuestionChars - 1, format, arguments);
    va_end(arguments);
    // _vsnwprintf returns a negative number when the text is too long and then writes no
    // terminator. The text is cut at 511 characters in that case; otherwise n is at most 511, so
    // the zero stays inside the 512.
    text[n < 0 ? kQuestionChars - 1 : n] = 0;
    return AskYesNo(text);
}
