// readpagemerge.cpp: what the merge of a read page needs of the shell: the
// stored page's identity and state, and the reading-done message to the frame.
#include "app/readpagemerge.h"

#include <windows.h>

#include "app/privatemessages.h"
#include "app/readingqueueconnect.h"
#include "building/pagemerge.h"
#include "building/readpagestages.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "foundation/messages.h"
#include "views/pageupkeep.h"

namespace {

PageRecord* StoredPage(int index) {
    return index >= 0 && index < PageList.count ? &PageList.records[index] : nullptr;
}

void PageIdentity(int index, ScorePagePlace* place) {
    if (PageRecord* page = StoredPage(index)) {
        place->folderNumber = page->folderNumber;
        place->resolution = page->resolution;
        place->pageId = page->pageId;
    }
}

// Merged: read automatically leaves its mark; the requested place and the
// read marks are cleared.
void MarkPageMerged(int index) {
    PageRecord* page = StoredPage(index);
    if (!page) return;
    page->state = kPageStateMerged;
    if (page->flags & kPageAutoRead) page->flags |= kPageInWorkingDocuments;
    page->flags = (page->flags & 0xDF3A) | 0x40;
}

// Unread again; a cancelled read keeps the page's request to be read.
void ResetPageRecord(int index, bool cancelled) {
    PageRecord* page = StoredPage(index);
    if (!page) return;
    page->state = kPageStateNew;
    page->flags &= ~(0x1 | kPageAutoRead);
    if (!cancelled) page->flags &= ~0x4;
}

// The read page's records take their places, and the list its order; the
// page's new index.
int RenumberAndRecheck(int index) {
    RenumberScorePages();
    return RecheckPageFiles(false, index);
}

// A score that the read began takes the name the reading thread made for it.
void RefreshTitles() {
    std::wstring title = TakePendingScoreTitle();
    if (!title.empty()) wcsncpy_s(ScoreFileTitle, title.c_str(), _TRUNCATE);
    bool noFile = !ScoreFilePath[0] || wcscmp(ScoreFilePath, kDefaultScoreName) == 0;
    SetScoreWindowTitles(noFile ? ScoreFileTitle : ScoreFilePath);
}

void PostReadingDone() { PostMessageW(MainFrameWindow, PM_READINGDONE, 0, 0); }

// The page's own staves, as the read located them, become its stored data.
void SavePageDataOfRead(int) { SavePageData(&ReadingScore); }

// The working data take the read's placements and a new layout id, which the
// page's place in the score records, so that the score view and a later load
// trust them: without it the merged page shows unlaid and cannot be edited.
void SaveWorkingPageDataOfRead(int) { SaveWorkingPageData(true, &ReadingScore); }

// The score view lays the changed score out afresh at its next paint.
void DropViewLayout() {
    ObjectHitBoxCount = 0;
    StaffRowExtents.count = 0;
}

// A crash after the read must not lose it: the whole score goes to the backup
// file at once (the working data were just written), and the automatic
// backup's period starts again.
void WriteBackupScore() { AutoSaveBackup(true, true); }

int ReadingPage() { return ReadingPageIndex.load(); }

}  // namespace

void InstallReadPageMergeHooks() {
    ReadPageMergeHooks hooks;
    hooks.pageIdentity = PageIdentity;
    hooks.markPageMerged = MarkPageMerged;
    hooks.resetPageRecord = ResetPageRecord;
    hooks.postReadingDone = PostReadingDone;
    hooks.renumberPages = RenumberAndRecheck;
    hooks.refreshTitles = RefreshTitles;
    hooks.savePageData = SavePageDataOfRead;
    hooks.saveWorkingPageData = SaveWorkingPageDataOfRead;
    hooks.dropViewLayout = DropViewLayout;
    hooks.writeBackupScore = WriteBackupScore;
    SetReadPageMergeHooks(hooks);
    PageDataHooks data = GetPageDataHooks();
    data.readingPageIndex = ReadingPage;
    SetPageDataHooks(data);
    InstallReadPageBuilding();
}
