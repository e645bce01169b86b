// pageupkeep.cpp: page list upkeep (see pageupkeep.h).
#include "views/pageupkeep.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "pages/currentpages.h"
#include "reading/core/readingjob.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pagelist.h"
#include "views/pagenames.h"
#include "resources/resourceids.h"

namespace {

// The page list is kept in step with the score on show and with the files on disk, the two sides
// being matched by page id. SetScorePagesName writes the score's path and page numbers into its
// read records, and ScorePagesFilePath finds that path again for PutAwayScorePages, which names an
// unnamed score, hides or deletes its pages and only then closes it. RecheckPageFiles resets or
// hides records before it sorts them, and the sort moves records through SwapPageRecords so that
// indexes kept elsewhere follow.
const wchar_t kWorkingDocumentsFolder[] = L"Working Documents";
const int32_t kUpkeepHidden = kPageListPaneBit;
const int32_t kUpkeepScanAgainCleared = kPageListPaneBit | kPageManyErrors | kPageWarningDeferred | 0xF00;
const size_t kWorkingNameChars = 100;  // of the name part, before " (n).opt"
const int kMaxWorkingNameNumber = 999;

// Score pages count from 1. The clamp keeps the loops within kMaxScorePages even when the stored
// count is negative or too large.
int ScorePageCount() { return std::clamp(int(ScorePages.pageCount), 0, kMaxScorePages); }

// The state is taken as a signed byte, so 0x80 and above count as negative and not as read.
bool RecordIsRead(const PageRecord& r) { return int8_t(r.state) >= 2; }
// The size of removedMark is the page number and a minus sign marks the page as removed. A removed
// page still shows while the score on show contains it.
bool RecordIsShown(const PageRecord& r) { return r.removedMark >= 0 || PageIdInScore(r.pageId); }
bool ShownReadRecord(const PageRecord& r) { return RecordIsRead(r) && RecordIsShown(r); }

bool ScoreHasNoFile() { return !ScoreFilePath[0] || wcscmp(ScoreFilePath, kDefaultScoreName) == 0; }

void InvalidatePageList() {
    if (IsLiveWindow(PageListWindow)) InvalidateRect(PageListWindow, nullptr, FALSE);
}

std::wstring FullPath(const wchar_t* path) {
    wchar_t full[MAX_PATH];
    // When the buffer is too small the call returns the size it needs, so a result of MAX_PATH or
    // more means no usable path, just as 0 does.
    DWORD n = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(full) : std::wstring();
}

std::wstring WorkingFolder() {
    wchar_t folder[MAX_PATH];
    return BuildPagesPath(folder, kWorkingDocumentsFolder) ? FullPath(folder) : std::wstring();
}

// The file name a title gives: what follows its last backslash, with every
// character that is not a letter, digit, space or ". _ -" made "_", without
// leading dots or spaces, and never empty.
std::wstring SafeWorkingName(const wchar_t* title) {
    const wchar_t* slash = title ? wcsrchr(title, L'\\') : nullptr;
    std::wstring name = slash ? slash + 1 : (title ? title : L"");
    for (wchar_t& c : name)
        if (!(iswalnum(c) || c == L' ' || c == L'.' || c == L'_' || c == L'-')) c = L'_';
    // A name of nothing but dots and spaces gives npos here, which erases it whole and leads to
    // the fallback name below.
    name.erase(0, name.find_first_not_of(L". "));
    if (name.size() > kWorkingNameChars) name.resize(kWorkingNameChars);
    if (name.empty()) name = ResourceString(IDS_UNKNOWN_SCORE);
    return name;
}

// A path is also taken when a record of another score carries it, even with no file on disk.
// Records of the score on show do not block their own path.
bool NameTakenByOtherScore(const std::wstring& path) {
    if (PageFileExists(path.c_str())) return true;
    for (int i = 0; i < PageList.count; i++) {
        const PageRecord& r = PageList.records[i];
        if (_wcsicmp(r.scorePath, path.c_str()) == 0 && !PageIdInScore(r.pageId)) return true;
    }
    return false;
}

const wchar_t* SortKey(const PageRecord& r) {
    return (r.flags & kPageHandwritingMode) ? r.name : r.scorePath;
}

// Equal names are settled by page number without its sign, so removed page -3 stays between 2 and
// 4. Equal records are not out of order, which lets the sort come to an end.
bool OutOfOrder(const PageRecord& first, const PageRecord& second) {
    int c = CompareNatural(SortKey(first), SortKey(second));
    return c > 0 || (c == 0 && std::abs(int(second.removedMark)) < std::abs(int(first.removedMark)));
}

// The else matters: with a = 2 and b = 5, an index of 2 becomes 5, and a second separate test
// would turn it back to 2.
void MoveIndex(int32_t* index, int a, int b) {
    if (*index == a)
        *index = b;
    else if (*index == b)
        *index = a;
}

void ResetToScan(PageRecord& r) {
    r.state = kPageStateNew;
    // The mask includes the pane bit, so a record hidden along with its score comes into view
    // again.
    r.flags &= ~kUpkeepScanAgainCleared;
    r.removedMark = 0;
}

void RecheckRecord(PageRecord& r, bool hideOtherScores) {
    if (!RecordIsRead(r) || (r.flags & kPageHandwritingMode)) return;
    // A page of the score on show stays read whatever its score path: the
    // pages of a new score have none until it is saved or put away.
    bool current = PageIdInScore(r.pageId);
    if (current || (r.scorePath[0] && PageFileExists(r.scorePath))) {
        // Pages of the score on show lose the hidden bit whatever the caller asked. Those of other
        // scores are hidden on request, but never brought back here.
        if (current)
            r.flags &= ~kUpkeepHidden;
        else if (hideOtherScores)
            r.flags |= kUpkeepHidden;
        return;
    }
    ResetToScan(r);
}

// Bubble sort over the positions that hold read records. With these at 0, 2 and 5, the records at
// 1, 3 and 4 stay where they are, and since both partners of a swap are read, the collected
// positions remain valid.
void SortReadRecords(int* follow) {
    std::vector<int> reads;
    for (int i = 0; i < PageList.count; i++)
        if (RecordIsRead(PageList.records[i])) reads.push_back(i);
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t k = 1; k < reads.size(); k++) {
            if (!OutOfOrder(PageList.records[reads[k - 1]], PageList.records[reads[k]])) continue;
            SwapPageRecords(reads[k - 1], reads[k], follow);
            swapped = true;
        }
    }
}

}  // namespace

bool PageIdInScore(int32_t pageId) {
    for (int p = 1; p <= ScorePageCount(); p++)
        if (ScorePagePlaces[p].pageId == pageId) return true;
    return false;
}

bool RecordShownInList(int record) {
    return record >= 0 && record < PageList.count && RecordIsShown(PageList.records[record]);
}

int CopyScorePagePlaces(ScorePageEntry* pages, int capacity) {
    int count = ScorePageCount();
    for (int p = 1; p <= count && p <= capacity && pages; p++) {
        const ScorePagePlace& place = ScorePagePlaces[p];
        pages[p - 1] = {place.folderNumber, place.resolution, place.pageId, place.layoutId};
    }
    // The full count is returned even when capacity is smaller or pages is null, so a caller can
    // tell whether everything was copied.
    return count;
}

void RenumberScorePages() {
    for (int p = 1; p <= ScorePageCount(); p++)
        for (int i = 0; i < PageList.count; i++) {
            PageRecord& r = PageList.records[i];
            if (r.pageId != ScorePagePlaces[p].pageId || !ShownReadRecord(r)) continue;
            // The sign is kept: a removed page at -5 that now stands third becomes -3.
            r.removedMark = int16_t(r.removedMark >= 0 ? p : -p);
        }
}

void SetScorePagesName(const wchar_t* path, bool showPages) {
    for (int p = 1; p <= ScorePageCount(); p++)
        for (int i = 0; i < PageList.count; i++) {
            PageRecord& r = PageList.records[i];
            if (r.pageId != ScorePagePlaces[p].pageId || !ShownReadRecord(r)) continue;
            wcsncpy_s(r.scorePath, path ? path : L"", _TRUNCATE);
            // Unlike RenumberScorePages this writes a positive number, so a page marked as removed
            // loses that mark.
            r.removedMark = int16_t(p);
            if (showPages) r.flags &= ~kUpkeepHidden;
        }
}

bool ScorePagesFilePath(wchar_t* out, size_t capacity) {
    if (capacity) out[0] = 0;
    for (int p = 1; p <= ScorePageCount(); p++)
        for (int i = 0; i < PageList.count; i++) {
            const PageRecord& r = PageList.records[i];
            if (r.pageId != ScorePagePlaces[p].pageId || !ShownReadRecord(r)) continue;
            // A record without a path or page number cannot name the file, so the search goes on;
            // the first usable one in score order wins.
            if (!r.scorePath[0] || r.removedMark == 0) continue;
            return wcsncpy_s(out, capacity, r.scorePath, _TRUNCATE) == 0;
        }
    return false;
}

bool IsWorkingDocument(const wchar_t* path) {
    // Null asks about the current stored page. Its flag decides for a score without a file;
    // otherwise its score path is tested like a given one.
    if (!path) {
        int current = CurrentStoredPage;
        if (ScorePages.pageCount <= 0 || current < 0 || current >= PageList.count) return false;
        const PageRecord& r = PageList.records[current];
        if (ScoreHasNoFile() && (r.flags & kPageInWorkingDocuments)) return true;
        path = r.scorePath;
    }
    if (!path[0]) return false;
    std::wstring full = FullPath(path);
    size_t slash = full.rfind(L'\\');
    if (slash == std::wstring::npos || slash + 1 == full.size()) return false;
    std::wstring folder = WorkingFolder();
    // The folder must match exactly apart from case, so a file in a subfolder does not count.
    return !folder.empty() && _wcsicmp(full.substr(0, slash).c_str(), folder.c_str()) == 0;
}

bool WorkingDocumentPath(const wchar_t* title, wchar_t* out, size_t capacity) {
    if (capacity) out[0] = 0;
    std::wstring folder = WorkingFolder();
    if (folder.empty()) return false;
    std::wstring base = folder + L"\\" + SafeWorkingName(title);
    // "Suite" is tried as "Suite.opt", then "Suite (2).opt", up to "Suite (999).opt".
    for (int n = 1; n <= kMaxWorkingNameNumber; n++) {
        std::wstring path = base + (n == 1 ? L"" : L" (" + std::to_wstring(n) + L")") + L".opt";
        // Either failure ends the search instead of trying the next number: the path is too long,
        // or it does not resolve to a file directly in the working folder.
        if (path.size() >= MAX_PATH || !IsWorkingDocument(path.c_str())) return false;
        if (NameTakenByOtherScore(path)) continue;
        return wcsncpy_s(out, capacity, path.c_str(), _TRUNCATE) == 0;
    }
    return false;
}

bool SaveWorkingDocument() {
    if (ScoreHasNoFile()) {
        wchar_t path[MAX_PATH];
        if (!WorkingDocumentPath(ScoreFileTitle, path, MAX_PATH)) return false;
        wcscpy_s(ScoreFilePath, path);
    }
    // A score whose file lies elsewhere is refused, so this call does not write over that file.
    if (!IsWorkingDocument(ScoreFilePath)) return false;
    std::wstring folder = WorkingFolder();
    CreateDirectoryW(folder.c_str(), nullptr);  // an existing folder is fine
    return WriteScoreFile(ScoreFilePath, false, 0, false, false, 0, true);
}

void PutAwayScorePages(bool closeScore, bool deletePages) {
    if (ScorePages.pageCount <= 0) return;
    if (ScoreHasNoFile()) {
        wchar_t path[MAX_PATH];
        // Without a safe place the score stays open: nothing is written or lost.
        if (!WorkingDocumentPath(ScoreFileTitle, path, MAX_PATH)) return;
        wcscpy_s(ScoreFilePath, path);
    }
    wchar_t pagesPath[kScorePathChars];
    // The path comes from the records, so the loop below reaches every read record with that score
    // path, even one whose page is no longer in the score.
    if (ScorePagesFilePath(pagesPath, kScorePathChars)) {
        int first = 0;
        while (first < PageList.count && !RecordIsRead(PageList.records[first])) first++;
        for (int i = first; i < PageList.count;) {
            PageRecord& r = PageList.records[i];
            if (!RecordIsRead(r) || _wcsicmp(r.scorePath, pagesPath) != 0) {
                i++;
            } else if (deletePages) {
                // The index stays put, as the loop counts on the next record moving into this
                // place.
                DeletePageFiles(i);
            } else {
                r.flags = (r.flags & ~kPageSelected) | kUpkeepHidden;
                i++;
            }
        }
        LayoutPageListPane();
        InvalidatePageList();
    }
    if (!closeScore) return;
    // A score with changes is written into its working document first; when
    // that fails it stays open.
    if (!ScoreSaved && !SaveWorkingDocument()) return;
    CloseScore(0, true, true);
}

int RecheckPageFiles(bool hideOtherScores, int follow) {
    // Rechecking comes before sorting because the sort picks its records by the state the recheck
    // leaves.
    for (int i = 0; i < PageList.count; i++) RecheckRecord(PageList.records[i], hideOtherScores);
    SortReadRecords(&follow);
    LayoutPageListPane();
    // The sort has updated follow to the record's new place. A negative value means there is no
    // record to scroll to, so the list is repainted at once instead.
    if (follow < 0) {
        if (IsLiveWindow(PageListWindow)) {
            InvalidateRect(PageListWindow, nullptr, FALSE);
            GdiMutexLock lock;
            UpdateWindow(PageListWindow);
        }
    } else {
        ScrollPageListTo(follow);
    }
    return follow;
}

void ClearPageNewMark() {
    int current = ScorePages.currentPage;
    if (current < 1 || current > ScorePageCount()) return;
    for (int i = 0; i < PageList.count; i++) {
        PageRecord& r = PageList.records[i];
        if (r.pageId != ScorePagePlaces[current].pageId || !ShownReadRecord(r)) continue;
        if (r.flags & kPageNewMark) {
            r.flags &= ~kPageNewMark;
            InvalidatePageList();
        }
        return;
    }
}

// Swaps two records together with the indexes that point at them by position. An equal or
// out-of-range pair changes nothing.
void SwapPageRecords(int a, int b, int* follow) {
    if (a == b || a < 0 || b < 0 || a >= PageList.count || b >= PageList.count) return;
    std::swap(PageList.records[a], PageList.records[b]);
    MoveIndex(&CurrentStoredPage, a, b);
    // The index of the page being read is moved only while a reading runs.
    if (ReadingBusy) {
        int32_t reading = ReadingPageIndex;
        MoveIndex(&reading, a, b);
        ReadingPageIndex = reading;
    }
    for (int w = 0; w < WarningPageList.count && w < kMaxWarningPages; w++)
        MoveIndex(&WarningPageList.pages[w], a, b);
    if (follow) MoveIndex(follow, a, b);
}
