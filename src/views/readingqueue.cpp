// readingqueue.cpp: the reading queue, placement of scans and the notices a
// reading leaves (see readingqueue.h).
#include "views/readingqueue.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pagelist.h"
#include "views/pagenames.h"
#include "views/pageupkeep.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"
#include "resources/resourceids.h"

namespace {

ReadingQueueHooks gQueueHooks;

const int32_t kQueueUnmarked = kPageMarkedForReading | kPageTargetPlace | kPageAutoRead;
const int32_t kQueueWarningCleared =
    kPageMarkedForReading | kPageTargetPlace | kPageAutoRead | kPageInWorkingDocuments;
const int32_t kQueueTargetBits = int32_t(0xFFFF0000u);
const int kWarningTextChars = 1024;

enum WarningKind {
    kNoStavesLocated = 0,
    kStavePositionsUnsure = 1,
    kNoOrdinaryStaves = 4,
    kStavesTooNarrow = 5
};

int QueueScorePages() { return std::clamp(int(ScorePages.pageCount), 0, kMaxScorePages); }

bool QueueRecordValid(int record) { return record >= 0 && record < PageList.count; }

void InvalidateListPane() {
    if (IsLiveWindow(PageListWindow)) InvalidateRect(PageListWindow, nullptr, FALSE);
}

int StoredTarget(const PageRecord& r) { return int(uint32_t(r.flags) >> kPageTargetShift); }

void SetTarget(PageRecord& r, int target) {
    r.flags = (r.flags & ~(kPageTargetPlace | kQueueTargetBits)) | kPageTargetPlace |
              int32_t(uint32_t(target & 0xFFFF) << kPageTargetShift);
}

// A marked page whose reading warning has not been seen goes to the end of
// the queue's work: unmarked, its target at most the end of the score.
void PutAsideWarnedPage(PageRecord& r) {
    bool hadTarget = (r.flags & kPageTargetPlace) != 0;
    int end = QueueScorePages() + 1;
    int target = hadTarget ? std::min(StoredTarget(r), end) : end;
    r.flags &= ~kQueueWarningCleared;
    SetTarget(r, target);
}

// An automatically queued page of another work starts a new score: the
// current one is put away when the names of its first page and of this page
// differ once their last numbers are stripped.
void PutAwayScoreOfOtherWork(const PageRecord& next) {
    int32_t firstId = ScorePagePlaces[1].pageId;
    for (int i = 0; i < PageList.count; i++) {
        const PageRecord& r = PageList.records[i];
        if (int8_t(r.state) < 2 || !RecordShownInList(i) || r.pageId != firstId) continue;
        if (_wcsicmp(StripLastNumber(r.name).c_str(), StripLastNumber(next.name).c_str()) != 0)
            PutAwayScorePages(true, false);
        return;
    }
}

// Step 1 of ReadNextMarkedPage while a page is read: whether the running
// reading must stop, given the first marked record (-1 none).
void SteerRunningReading(int first) {
    if (first >= 0 && ReadingPageIndex > first)
        ReadingAbortFlag = 1;
    else if (ReadingAbortFlag)
        ReadingAbortFlag = 0;
}

bool Queued(int i) {
    const PageRecord& r = PageList.records[i];
    return (r.flags & kPageMarkedForReading) && !(r.flags & kPageHandwritingMode) && RecordShownInList(i);
}

// Removes the current page of the score that a placed scan replaces.
void RemoveReplacedPage(int* record) {
    if (ScorePages.pageCount == 1) {
        ClearScore();
        CloseDocumentWindow(ScoreViewWindow);
        return;
    }
    DeleteScorePage(true, record);
    if (ScorePages.currentPage > ScorePages.pageCount)
        SetCurrentScorePage(false, ScorePages.pageCount, false, false);
}

bool AskReplaceReadPage(int page) {
    std::wstring number = std::to_wstring(page);
    std::wstring space = ResourceString(IDS_SPACE);
    std::wstring text = ResourceString(IDS_REREAD_QUESTION_1) + space + number + space +
                        ResourceString(IDS_REREAD_QUESTION_2) + space + number +
                        ResourceString(IDS_REREAD_QUESTION_3);
    return AskYesNo(text.c_str()) == kAnswerYes;
}

// The target of a scan not yet in the score (or already at its target).
int TargetOfNewScan(const PageRecord& r, int target, int* record) {
    int end = QueueScorePages() + 1;
    if (target == end && (r.flags & kPageTargetPlace) && StoredTarget(r) < end) target = StoredTarget(r);
    int current = ScorePages.currentPage;
    if (current >= 1 && target == current)
        RemoveReplacedPage(record);
    else if (target < current)
        target++;
    return target;
}

void FileForReading(PageRecord& r, int target) {
    r.flags &= ~(kPageMarkedForReading | kPageListPaneBit | kPageManyErrors | kPageWarningDeferred);
    r.flags |= kPageMarkedForReading;
    SetTarget(r, target);
    r.state = kPageStateNew;
    r.removedMark = 0;
}

int RecordOfPageId(int32_t pageId) {
    for (int i = 0; i < PageList.count; i++)
        if (PageList.records[i].pageId == pageId) return i;
    return -1;
}

void MoveToFront(int record) {
    for (int i = record; i > 0; i--) SwapPageRecords(i - 1, i, nullptr);
}

void RefreshScorePanes() {
    if (!IsLiveWindow(ScoreViewWindow)) return;
    TallestPageHeight = -1;
    UpdatePageCounter();
    RefreshScoreView();
    for (HWND w : {ScoreViewWindow, ImageStripWindow, DetailWindow, RhythmErrorWindow})
        if (IsLiveWindow(w)) InvalidateRect(w, nullptr, FALSE);
}

// Step 1 of PlaceScanForReading: while a page is read, a new scan for the end
// only joins the queue. True when nothing more is to be done.
bool JoinRunningQueue(int record, int target) {
    PageRecord& r = PageList.records[record];
    if (target == QueueScorePages() + 1 && int8_t(r.state) < 2) {
        r.flags |= kPageMarkedForReading;
        WritePageIndex();
        ReadNextMarkedPage();
        SavePageData();
        CloseDocumentWindow(ScannedPageWindow);
        InvalidateListPane();
        return true;
    }
    return record == ReadingPageIndex;
}

}  // namespace

void SetReadingQueueHooks(const ReadingQueueHooks& hooks) { gQueueHooks = hooks; }
const ReadingQueueHooks& GetReadingQueueHooks() { return gQueueHooks; }

void ReadNextMarkedPage() {
    bool reading = ReadingBusy != 0;
    if (reading) {
        int index = ReadingPageIndex;
        if (!QueueRecordValid(index) || !(PageList.records[index].flags & kPageMarkedForReading)) {
            ReadingAbortFlag = 1;
            return;
        }
    }
    for (int i = 0; i < PageList.count; i++) {
        if (!Queued(i)) continue;
        PageRecord& r = PageList.records[i];
        if (reading) return SteerRunningReading(i);
        if (r.flags & kPageWarningDeferred) {
            PutAsideWarnedPage(r);
            continue;
        }
        if (QueueScorePages() > 0 && (r.flags & kPageAutoRead)) PutAwayScoreOfOtherWork(r);
        if (QueueScorePages() >= kMaxScorePages) {
            MessageBoxById(IDS_MAX_SCORE_PAGES);
            r.flags &= ~kQueueUnmarked;
            return;
        }
        bool started = gQueueHooks.startPageReading && gQueueHooks.startPageReading(i);
        // A page that cannot start must not stall the queue.
        if (!started) PageList.records[i].flags &= ~kQueueUnmarked;
        return;
    }
}

void PlaceScanForReading(int target) {
    int record = CurrentStoredPage;
    if (!QueueRecordValid(record)) return;
    if (ReadingBusy && JoinRunningQueue(record, target)) return;
    SavePageData();
    CloseDocumentWindow(ScannedPageWindow);
    // Removing a score page re-sorts the list: the scan is found again by its id.
    int32_t pageId = PageList.records[record].pageId;
    int placed = ScorePageNumberOfRecord(record);
    if (placed >= 0 && placed + 1 != target) {
        if (!AskReplaceReadPage(placed + 1)) return;
        if (ScorePages.pageCount != 1) SetCurrentScorePage(false, placed + 1, false, false);
        RemoveReplacedPage(&record);
        target = placed + 1;
    } else {
        target = TargetOfNewScan(PageList.records[record], target, &record);
    }
    record = RecordOfPageId(pageId);
    if (record < 0) return;
    FileForReading(PageList.records[record], target);
    MoveToFront(record);
    ScrollPageListTo(0);
    ReadNextMarkedPage();
    CloseDocumentWindow(ScannedPageWindow);
    RefreshScorePanes();
}

int ScorePageNumberOfRecord(int record) {
    if (record == -1) record = CurrentStoredPage;
    if (!QueueRecordValid(record)) return -1;
    for (int p = 1; p <= QueueScorePages(); p++)
        if (ScorePagePlaces[p].pageId == PageList.records[record].pageId) return p - 1;
    return -1;
}

void ShowReadingErrorsNotice() {
    int current = ScorePages.currentPage;
    if (current < 1 || current > QueueScorePages()) return;
    for (int i = 0; i < PageList.count; i++) {
        PageRecord& r = PageList.records[i];
        if (!RecordShownInList(i) || r.pageId != ScorePagePlaces[current].pageId) continue;
        if ((r.flags & kPageManyErrors) && !(r.flags & kPageHandwritingMode) && gQueueHooks.showAdviceDialog)
            gQueueHooks.showAdviceDialog(IDD_ACCURACY_ADVICE);
        PageList.records[i].flags &= ~kPageManyErrors;
        InvalidateListPane();
        ShowPageReadingWarning(i);
        return;
    }
}

void ShowPageReadingWarning(int record) {
    if (!QueueRecordValid(record) || !(PageList.records[record].flags & kPageWarningDeferred)) return;
    int kind = (PageList.records[record].flags & kPageWarningKinds) >> kPageWarningKindShift;
    // Clear first: a box shown below lets other messages run, which must not
    // show the same warning again.
    PageList.records[record].flags &= ~(kPageWarningDeferred | kPageWarningKinds);
    const PageListHooks& list = GetPageListHooks();
    switch (kind) {
    case kNoStavesLocated:
        MessageBoxById(list.readHandwritten && list.readHandwritten() ? IDS_NO_HANDWRITTEN_STAVES
                                                                      : IDS_NO_STAVES_LOCATED);
        break;
    case kStavePositionsUnsure:
        if (gQueueHooks.showAdviceDialog) gQueueHooks.showAdviceDialog(IDD_STAVES_ADVICE);
        break;
    case kNoOrdinaryStaves: MessageBoxById(IDS_NO_ORDINARY_STAVES); break;
    case kStavesTooNarrow: {
        wchar_t text[kWarningTextChars] = L"";
        if (gQueueHooks.checkStaveSizes && !gQueueHooks.checkStaveSizes(text, kWarningTextChars))
            ShowErrorMessage(text);
        break;
    }
    default: break;
    }
    InvalidateListPane();
}
