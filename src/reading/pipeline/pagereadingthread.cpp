// pagereadingthread.cpp: the page-reading thread on Windows.
#include "reading/pipeline/pagereadingthread.h"

#include <process.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/privatemessages.h"
#include "engine/core/hooks.h"
#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/imagefiles.h"
#include "pages/currentpages.h"
#include "pages/openfiles.h"
#include "pages/pagelist.h"
#include "pages/sprites.h"
#include "reading/core/noteheads.h"
#include "reading/core/notevalues.h"
#include "reading/core/readingjob.h"
#include "reading/pipeline/guitarframes.h"
#include "reading/core/slurs.h"
#include "reading/core/stavepass.h"
#include "reading/pipeline/pageclean.h"
#include "reading/pipeline/stavelocate.h"
#include "reading/pipeline/tablature.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"

namespace {

// Replaced as a whole by SetPageReadingProgramHooks, so whoever installs hooks fills every entry
// it wants; the code here tests each entry before calling it.
PageReadingProgramHooks gPageReadingProgramHooks;
// Bytes added to the pixel rows when the block for the grey copy is sized, since the sprite area
// holds more than pixels.
const size_t kSecondImageSlack = 1032;
const int kMinUsableWindow = 10;

// The reading page's two image areas (C runtime heap blocks).
SpriteArea* gReadingImage = nullptr;
// Stays null for a page without a usable grey copy. The planes handed out in PageToRead point into
// these two blocks, so they must live until the read is over; FinishPageReading frees them.
SpriteArea* gReadingGrey = nullptr;

unsigned __stdcall ThreadBody(void*) {
    ReadPageOnThread();
    return 0;
}

// The thread is created suspended so that the lower priority is in force before its first
// instruction. _beginthreadex reports failure as 0, so the null test is enough, and nothing needs
// closing on that path.
bool StartSuspendedBelowNormal(unsigned(__stdcall* body)(void*)) {
    unsigned id = 0;
    HANDLE thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, body, nullptr, CREATE_SUSPENDED, &id));
    if (!thread) return false;
    // The handle is used only while the thread cannot yet have run, and closed
    // at once: nothing touches it after the thread may have ended.
    SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
    ResumeThread(thread);
    // Closing the handle does not end the thread; it only gives up this reference to it.
    CloseHandle(thread);
    return true;
}

// Holds a callable starter at all times: SetReadingThreadStarter turns null back into the default,
// so StartPageReading calls it untested.
ReadingThreadStarter gStarter = StartSuspendedBelowNormal;

// Clearing the pointers makes a second call harmless, which matters because both the load of a
// page and the end of a read call this.
void FreeReadingImages() {
    free(gReadingImage);
    free(gReadingGrey);
    gReadingImage = gReadingGrey = nullptr;
}

// Tiny values are turned away before IsWindow is asked, so a small number kept in a window slot
// never passes for a handle.
bool ValidWindow(HWND window) {
    return reinterpret_cast<uintptr_t>(window) >= kMinUsableWindow && IsWindow(window);
}

void SetStatusText(const wchar_t* text) {
    HWND status = gPageReadingProgramHooks.readingStatusWindow
                      ? gPageReadingProgramHooks.readingStatusWindow()
                      : nullptr;
    if (!ValidWindow(status)) return;
    SetWindowTextW(status, text);
    InvalidateRect(status, nullptr, FALSE);
}

void RepaintPageList() {
    HWND pane = gPageReadingProgramHooks.pageListPane ? gPageReadingProgramHooks.pageListPane() : nullptr;
    if (ValidWindow(pane) && IsWindowVisible(pane)) InvalidateRect(pane, nullptr, FALSE);
}

// GetFocus answers for the calling thread's input queue, so on the reading thread it finds the
// program's focus window only once AttachInput has joined the queues. The test keeps an Escape
// typed in another program from counting; bit 0x8000 means the key is down now.
bool EscapeWithFocus() { return GetFocus() != nullptr && (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0; }

// The Windows runtime's clock counts milliseconds, so these ticks are hundredths of a second: 2500
// becomes 250.
int32_t ClockTicks() { return int32_t(clock() / 10); }

void DebugText(const char* text) { OutputDebugStringA(text); }

int ScorePageCount() { return ScorePages.pageCount; }

// Must run on the thread that is to be attached, as it names the caller as one side. The other
// side is the thread id StartPageReading stored before starting the body.
void AttachInput() { AttachThreadInput(GetCurrentThreadId(), ReadingUiThreadId.load(), TRUE); }

// Null when the index is outside the page list, for instance -1; the callers then leave everything
// as it is.
PageRecord* ReadingPageRecord() {
    int index = ReadingPageIndex;
    return index >= 0 && index < PageList.count ? &PageList.records[index] : nullptr;
}

void MarkPageBeingRead() {
    if (PageRecord* page = ReadingPageRecord()) {
        page->state = kPageStateReading;
        page->flags &= ~(kPageManyErrors | kPageWarningDeferred | kPageNewMark);
    }
}

void StorePageResolution(int32_t dpi) {
    if (PageRecord* page = ReadingPageRecord()) page->resolution = int16_t(dpi);
}

// The order is height, width, then the zoom twice. The zoom counts as 100 percent when the page
// store has no hook for it.
void RecordViewExtent(int32_t extent[4]) {
    HWND pane =
        gPageReadingProgramHooks.scannedPagePane ? gPageReadingProgramHooks.scannedPagePane() : nullptr;
    RECT r{};
    if (ValidWindow(pane)) GetClientRect(pane, &r);
    extent[0] = r.bottom - r.top - 26;
    extent[1] = r.right - r.left;
    int zoom = GetPageStoreHooks().pageViewZoomPercent ? GetPageStoreHooks().pageViewZoomPercent() : 100;
    extent[2] = extent[3] = zoom;
}

// The second test is needed because -1 stands for no page: with both indexes at -1 the first test
// alone would report a page as shown.
bool PageShownInView() { return ReadingPageIndex == CurrentStoredPage && CurrentStoredPage != -1; }

// Each stave record travels with its line profile. InvalidateRect only marks the pane for
// repainting, so the drawing itself is left to the pane's own thread.
void CopyStavesToPageView(const PageLayout& layout) {
    PageViewLayout.staveCount = layout.staveCount;
    for (int i = 0; i < layout.staveCount && i < kMaxPageStaves; i++) {
        PageViewLayout.staves[i] = layout.staves[i];
        PageViewLayout.profiles[i] = layout.profiles[i];
    }
    HWND pane =
        gPageReadingProgramHooks.scannedPagePane ? gPageReadingProgramHooks.scannedPagePane() : nullptr;
    if (ValidWindow(pane)) InvalidateRect(pane, nullptr, FALSE);
}

// The row length is passed as the number of 32-bit words less one: a row of 320 bytes gives 79.
bool Locate(const BitPlane& image, StaveRecord* staves, int* count) {
    return LocatePageStaves(image.bits, image.rowBytes / 4 - 1, image.width, image.height, staves, count,
                            ReadingScore);
}

// Both row lengths go in as words less one, and the grey one is 0 when the page has no grey copy.
// The height is handed over by address through a local, so a change to it does not reach the
// page's plane.
void RemoveLines(const ReadingPass& pass, int index) {
    const BitPlane& image = pass.page->image;
    const GreyPlane& grey = pass.page->grey;
    int32_t height = image.height;
    RemoveStaveLines(image.bits, pass.firstCopy, pass.greyCopy, image.rowBytes / 4 - 1,
                     grey.pixels ? grey.stride / 4 - 1 : 0, image.width, image.height, pass.staves,
                     pass.staveCount, index, &height);
}

void EmptyPageStreams() { FreeScoreStreams(PageStaffStreams); }

void ShowError(const wchar_t* text) { ShowErrorMessage(text); }

void ShowAllocFailure(unsigned textId, size_t bytes) { ShowAllocFailureMessage(bytes, textId, 0); }

// Posting instead of sending lets the reading thread go on without waiting for the UI thread to
// handle the message.
void Post(ReadingPost message) {
    PostMessageW(MainFrameWindow, message == ReadingPost::kPageRead ? PM_PAGEREAD : PM_READINGDONE, 0, 0);
}

void ClearReadingFlags() {
    ReadingBusy = 0;
    ReadingStarting = 0;
}

// The plane borrows the sprite's pixels and owns nothing; it is good only while the sprite area it
// came from is allocated.
BitPlane PlaneOfSprite(const SpriteHeader& sprite, const SpriteSize& size) {
    BitPlane plane;
    plane.bits = sprite.pixels;
    plane.width = size.width;
    plane.height = size.height;
    plane.rowBytes = sprite.rowBytes;
    return plane;
}

bool Says(bool (*hook)()) { return hook && hook(); }
void CallHook(void (*hook)()) {
    if (hook) hook();
}

// The read page gets the reading-errors notice when its bars came out wrong
// too often.
void MarkManyReadingErrors() {
    PageRecord* page = ReadingPageRecord();
    if (!page || !Says(gPageReadingProgramHooks.showAccuracyWarning) ||
        !gPageReadingProgramHooks.checkPageBarTimings)
        return;
    int total = 0, bad = 0;
    bool flag = false;
    // When the check could not be made, the page stays unmarked instead of being judged on zero
    // counts.
    if (!gPageReadingProgramHooks.checkPageBarTimings(ReadingInsertPosition, &total, &bad, &flag)) return;
    if (PageHasManyReadingErrors(total, bad, Says(gPageReadingProgramHooks.advancedCorrection), flag))
        page->flags |= kPageManyErrors;
}

// The page just read is left out, so its own mark cannot make the queue look unfinished.
bool OtherPageMarkedForReading() {
    for (int i = 0; i < PageList.count; i++)
        if (i != ReadingPageIndex && (PageList.records[i].flags & kPageMarkedForReading)) return true;
    return false;
}

void RepaintCounters() {
    for (HWND field : {PageNumberFieldWindow, PageCountFieldWindow})
        if (IsLiveWindow(field)) InvalidateRect(field, nullptr, FALSE);
}

// A score's first page: the page's score record becomes the main one, and
// the views show the page.
void ShowFirstScorePage() {
    static const ScoreRecord kEmptyScore{};
    ScorePages.currentPage = 1;
    UpdatePageCounter();
    // The record is handed over, not shared: it has to be copied before the next line blanks
    // ReadingScore for the following read.
    MainScore = ReadingScore;
    ReadingScore = kEmptyScore;
    LoadCurrentPageData(false, false);
    SelectPage(false, ReadingPageIndex, true);
    ResetScoreView();
    CallHook(GetCurrentPagesHooks().refreshScoreView);
    // The notice is held back while other pages still wait to be read, so it does not break into a
    // batch.
    if (!OtherPageMarkedForReading()) CallHook(GetCurrentPagesHooks().showReadingErrorsNotice);
}

// The titles name the score's file, or while it has none the name the read
// gave the score.
void SetTitlesAfterRead() {
    // The default score name counts as having no file, just like an empty path.
    bool noFile = !ScoreFilePath[0] || wcscmp(ScoreFilePath, kDefaultScoreName) == 0;
    SetScoreWindowTitles(noFile ? ScoreFileTitle : ScoreFilePath);
}

}  // namespace

void SetPageReadingProgramHooks(const PageReadingProgramHooks& hooks) { gPageReadingProgramHooks = hooks; }
const PageReadingProgramHooks& GetPageReadingProgramHooks() { return gPageReadingProgramHooks; }
void SetReadingThreadStarter(ReadingThreadStarter starter) {
    gStarter = starter ? starter : StartSuspendedBelowNormal;
}

void SetReadingPageAside() {
    if (PageRecord* page = ReadingPageRecord()) page->flags &= ~(kPageMarkedForReading | kPageAutoRead);
}

// Settings, progress, page index and UI thread id are all set before the starter is called,
// because the new thread may use them at once. There is no return between lock and unlock, so the
// ink store is released whether or not the start works.
bool StartPageReading(int pageIndex) {
    if (gPageReadingProgramHooks.readSettings) gPageReadingProgramHooks.readSettings(&PageReadingSettings);
    ReadingProgressScale = 1;
    ReadingProgressValue = 0;
    ReadingPageIndex = pageIndex;
    if (gPageReadingProgramHooks.lockInkStore) gPageReadingProgramHooks.lockInkStore();
    // Set before the start, since the body may already be running when the starter returns;
    // setting it afterwards could overwrite what the finished read left. A failed start takes it
    // back.
    ReadingBusy = 1;
    ReadingStarting = 0;
    ReadingUiThreadId = GetCurrentThreadId();
    bool started = gStarter(ThreadBody);
    if (!started) ReadingBusy = 0;
    if (gPageReadingProgramHooks.unlockInkStore) gPageReadingProgramHooks.unlockInkStore();
    return started;
}

// The 1-bit image is required and any trouble with it gives false. The grey copy is optional: if
// it cannot be loaded or does not match, it is dropped and the load still succeeds. Works on the
// page ReadingPageIndex names, so that must be set first.
bool LoadReadingPageImage(PageToRead* page) {
    const PageRecord* record = ReadingPageRecord();
    if (!record) return false;
    wchar_t path[MAX_PATH];
    if (!BuildScanFilePath(path, MAX_PATH, record->folderNumber)) return false;
    // The former page's images go before the new one is read, so two pages are not held at once;
    // planes taken from them are dead from here on.
    FreeReadingImages();
    // Compressed or plain, the page store's reader bounds its decoding by the
    // size the file declares, and tells the user when it cannot.
    bool plain = false;
    gReadingImage = ReadPageImageFile(path, &plain);
    if (!gReadingImage) return false;
    SpriteSize size{};
    SpriteHeader sprite{};
    // FindAreaSprite returns non-zero on failure. Reading works on 1-bit pixels only, so any other
    // depth is refused.
    if (FindAreaSprite(gReadingImage, &size, &sprite) || size.mode != kSpriteMode1Bit) {
        FreeReadingImages();
        return false;
    }
    page->image = PlaneOfSprite(sprite, size);

    wchar_t second[MAX_PATH];
    if (BuildSecondImagePath(second, MAX_PATH, record->folderNumber) && PageFileExists(second)) {
        // One byte per pixel, with rows rounded up to whole 32-bit words: a width of 101 takes 104
        // bytes a row, so 10 rows need 1040 bytes plus the slack.
        size_t bytes = size_t((size.width + 3) / 4 * 4) * size_t(size.height) + kSecondImageSlack;
        void* block = nullptr;
        if (AllocWithMessage(&block, bytes, kTextNoMemoryToLoad, 0)) {
            gReadingGrey = InitSpriteArea(block, int32_t(bytes));
            SpriteSize greySize{};
            SpriteHeader greySprite{};
            // The tests run in order, so the sprite is looked up only after the file has loaded.
            // The sizes must match exactly because both planes are addressed with the same
            // coordinates.
            if (LoadPageImage(gReadingGrey, second, false) ||
                FindAreaSprite(gReadingGrey, &greySize, &greySprite) || greySize.mode != kSpriteMode8Bit ||
                greySize.width != size.width || greySize.height != size.height) {
                free(gReadingGrey);
                gReadingGrey = nullptr;
            } else {
                // Only this branch writes page->grey, so on any failure above the plane keeps what
                // the caller put there.
                page->grey.pixels = greySprite.pixels;
                page->grey.width = greySize.width;
                page->grey.height = greySize.height;
                page->grey.stride = greySprite.rowBytes;
            }
        }
    }
    page->resolution = record->resolution;
    page->flags = uint32_t(record->flags);
    page->name = record->name;
    // This changes only the image in memory; the stored file is left as it is.
    WhitenPageBorder(page->image);
    // Cleared first so that staves of the page read before cannot linger where LoadPageData fills
    // nothing in.
    ResetPageLayout(ReadingPageLayout);
    LoadPageData(ReadingPageIndex, &ReadingPageLayout);
    page->layout = &ReadingPageLayout;
    return true;
}

void ShowReadingStatus(unsigned textId) { SetStatusText(ResourceString(textId).c_str()); }

// The window first shows the remaining time as unknown ("--m --s"), then the
// message.
void ShowReadingStatusMessage(unsigned textId) {
    std::wstring unknownTime = ResourceString(IDS_TIME_LEFT_UNKNOWN) + ResourceString(IDS_TIME_LEFT_MINUTES) +
                               ResourceString(IDS_TIME_LEFT_UNKNOWN_SECONDS) +
                               ResourceString(IDS_TIME_LEFT_SECONDS);
    SetStatusText(unknownTime.c_str());
    SetStatusText(ResourceString(textId).c_str());
}

// Two patterns are used here. Structures built fresh replace the whole set, so an entry not named
// below falls back to its default; those fetched with a Get call first keep the entries other code
// has set. Changing one pattern into the other would drop or keep hooks unintentionally.
void InstallPageReading() {
    ReadingServiceHooks services;
    services.openingBatch = [] { return OpeningFilesInProgress; };
    services.repaintPageList = RepaintPageList;
    services.escapeWithFocus = EscapeWithFocus;
    services.clockTicks = ClockTicks;
    services.showStatusText = ShowReadingStatus;
    services.showStatusMessage = ShowReadingStatusMessage;
    services.debugOutput = DebugText;
    SetReadingServiceHooks(services);

    PageReadingHooks hooks;
    hooks.scorePageCount = ScorePageCount;
    hooks.loadPage = LoadReadingPageImage;
    hooks.attachInput = AttachInput;
    hooks.markPageBeingRead = MarkPageBeingRead;
    hooks.storePageResolution = StorePageResolution;
    hooks.recordViewExtent = RecordViewExtent;
    hooks.pageShownInView = PageShownInView;
    hooks.copyStavesToPageView = CopyStavesToPageView;
    hooks.locateStaves = Locate;
    hooks.removeStaveLines = RemoveLines;
    hooks.estimateSingleLineSpacing = EstimateSingleLineSpacing;
    hooks.emptyPageStreams = EmptyPageStreams;
    hooks.showError = ShowError;
    hooks.showAllocFailure = ShowAllocFailure;
    hooks.post = Post;
    hooks.setPageAside = SetReadingPageAside;
    hooks.programInstance = AppInstance;
    SetPageReadingHooks(hooks);

    NoteheadReadingSeam noteheads = GetNoteheadReadingSeam();
    noteheads.showMessage = [](unsigned textId) { MessageBoxById(textId); };
    SetNoteheadReadingSeam(noteheads);
    NoteValueHooks values;
    values.showMessage = [](unsigned textId) { MessageBoxById(textId); };
    SetNoteValueHooks(values);
    TablatureHooks tablature;
    tablature.showMessage = [](unsigned textId) { MessageBoxById(textId); };
    SetTablatureHooks(tablature);
    InstallTabNumberReading();
    InstallGuitarFrameReading();
    SlurStageHooks slurs;
    slurs.showAllocFailure = ShowAllocFailure;
    SetSlurStageHooks(slurs);
    StavePassSeam stavePass = GetStavePassSeam();
    stavePass.showMessage = [](unsigned textId) { MessageBoxById(textId); };
    SetStavePassSeam(stavePass);

    StaveGeometryHooks geometry;
    geometry.storedPageShown = [] { return CurrentStoredPage != -1; };
    geometry.debugOutput = DebugText;
    SetStaveGeometryHooks(geometry);
    MainStavePage.profiles = MainPageLayout.profiles;
    ReadingStavePage.profiles = ReadingPageLayout.profiles;

    // The engine reports and polls as every reading pass does: its progress
    // moves the page list's bar, and a cancel of the read stops it too.
    engine::EngineHooks engineHooks = engine::GetEngineHooks();
    engineHooks.clearReadingFlags = ClearReadingFlags;
    engineHooks.reportProgress = [](int percent) { ReportReadingProgress(percent); };
    // PollReadingAbort gives 0 for a cancelled read, so the comparison turns it into true for
    // abort.
    engineHooks.pollAbort = [] { return PollReadingAbort(1) == 0; };
    engineHooks.debugOutput = DebugText;
    // There is no owner window, so MB_TASKMODAL is what blocks the calling thread's own top-level
    // windows while the box is open.
    engineHooks.showErrorBox = [](const char* text, const char* caption) {
        return MessageBoxExA(nullptr, text, caption, MB_TASKMODAL | MB_ICONINFORMATION | MB_OK,
                             LANG_USER_DEFAULT);
    };
    engine::SetEngineHooks(engineHooks);
}

// The percentage is cut to a whole number before the comparison: 3 wrong of 10 gives 30 and
// counts, 5 of 17 gives 29 and does not. The test of total guards the division, and the 64-bit
// product cannot overflow.
bool PageHasManyReadingErrors(int total, int bad, bool advancedCorrection, bool checkFlag) {
    return (advancedCorrection || checkFlag) && total > 0 && int64_t(bad) * 100 / total > 29;
}

void FinishPageReading() {
    ReleaseReadingStreams();
    CallHook(gPageReadingProgramHooks.clearViewState);
    // A read that wrote nothing to the score or was cancelled skips to the clean-up below, which
    // runs in every case.
    if (StaveGroupWritten && !ReadingAbortFlag) {
        // Marking comes before the page index is written, so that the mark is included in it.
        MarkManyReadingErrors();
        WritePageIndex();
        int pages = ScorePages.pageCount;
        // A page put in at or before the current one pushes it back, and the number follows so
        // that the same page stays current: on page 2, an insertion at 2 makes it 3. The very
        // first page is left to ShowFirstScorePage.
        if (pages > 1 && ScorePages.currentPage >= ReadingInsertPosition) ScorePages.currentPage++;
        if (pages == 1) {
            ShowFirstScorePage();
        } else {
            UpdatePageCounter();
            RepaintCounters();
            ResetScoreView();
        }
        SetTitlesAfterRead();
    }
    FreeReadingImages();
    UpdateCommandStates();
    RepaintPageList();
    RepaintCounters();
    // Must stay last: the next read may start here, and it loads its own images and changes
    // ReadingPageIndex.
    CallHook(gPageReadingProgramHooks.readNextPage);
}
