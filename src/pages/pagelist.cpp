// pagelist.cpp: the page list in memory, page ids, the names of page files,
// purging and deleting pages. The file "!Index" is pagelistfile.cpp's.
#include "pages/pagelist.h"

#include <cwchar>
#include <cwctype>
#include <ctime>

#include "pages/pageimages.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"

// Holds the stored pages in memory and keeps everything that points into the list in step with it.
// A page is reached by its index, which shifts when an earlier record goes, and its file paths are
// computed from its folder number. Purging hands expired records to the deletion, which removes
// the files, closes the gap, renumbers the warning list and last adjusts the current page and its
// windows. The score's pages, the score view refresh and the zoom come through hooks that may be
// unset.
PageListTable PageList;
int32_t CurrentStoredPage = -1;
std::atomic<uint8_t> FirstPageFlag{0};
WarningPageTable WarningPageList;

namespace {

PageStoreHooks gPageStoreHooks;

// Part of the path of every stored file: with another value, files already on disk would no longer
// be found.
const int kFolderNumbersPerDir = 32;
const int kRemovedPageKeepDays = 7;
const int64_t kSecondsPerDay = 86400;

// String-table numbers of the scanned-page window's title.

// "%04x" of a folder or file number; the numbers the program never makes
// (negative, or beyond four digits) all name "ffff".
void FourHexDigits(wchar_t out[5], int number) {
    if (number < 0 || number > 0xFFFF) number = 0xFFFF;
    FormatText(out, 5, L"%04x", number);
}

// Folder number 70 with prefixes Dir and Scan gives "Dir0002\Scan0046": 70 / 32 is 2, and 70 is 46
// in hex. A null filePrefix yields the folder alone, and suffix is then ignored.
bool BuildInPageFolder(wchar_t* destination, size_t capacity, const wchar_t* folderPrefix, int folderNumber,
                       const wchar_t* filePrefix, const wchar_t* suffix) {
    wchar_t folderDigits[5], fileDigits[5];
    // Negative numbers are passed on as -1 because integer division rounds towards zero: -1 / 32
    // is 0 and would name the real folder "0000" instead of "ffff".
    FourHexDigits(folderDigits, folderNumber < 0 ? -1 : folderNumber / kFolderNumbersPerDir);
    FourHexDigits(fileDigits, folderNumber);
    wchar_t name[64];
    if (filePrefix)
        FormatText(name, 64, L"%s%s\\%s%s%s", folderPrefix, folderDigits, filePrefix, fileDigits, suffix);
    else
        FormatText(name, 64, L"%s%s", folderPrefix, folderDigits);
    return BuildPagesPath(destination, capacity, name);
}

// Layout ids count as taken too, so a new page id cannot match either kind of id in the score.
bool IdInUse(int32_t id, const std::vector<ScorePageEntry>& scorePages) {
    for (const ScorePageEntry& page : scorePages)
        if (page.pageId == id || page.layoutId == id) return true;
    for (int i = 0; i < PageList.count; i++)
        if (PageList.records[i].pageId == id) return true;
    return false;
}

void DeleteIfPresent(const wchar_t* path) {
    if (PageFileExists(path)) DeleteFileChecked(path);
}

void DeleteFilesOfPage(int folderNumber) {
    // The 8 spare units leave room for the ".tif" appended below to a path that fills MAX_PATH.
    wchar_t path[MAX_PATH + 8];
    if (BuildScanFilePath(path, MAX_PATH, folderNumber)) DeleteIfPresent(path);
    if (BuildSecondImagePath(path, MAX_PATH, folderNumber)) DeleteIfPresent(path);
    if (BuildDataFilePath(path, MAX_PATH, folderNumber)) {
        DeleteIfPresent(path);
        wcscat(path, L".tif");
        DeleteIfPresent(path);
    }
}

// Drops entries equal to index and renumbers the later ones.
void RemoveFromWarningList(int index) {
    // Compacts in place; kept never passes i, so no entry is overwritten before it is read.
    // Deleting record 4 turns 2, 4, 7 into 2, 6.
    int kept = 0;
    for (int i = 0; i < WarningPageList.count; i++) {
        int32_t page = WarningPageList.pages[i];
        if (page == index) continue;
        WarningPageList.pages[kept++] = page > index ? page - 1 : page;
    }
    WarningPageList.count = kept;
}

// The file name of the current page's source, then " (page n of m) - at z%",
// or " (Preview) - at z%" while a preview scan is shown.
void RetitleScannedPageWindow() {
    if (!IsLiveWindow(ScannedPageWindow)) return;
    std::wstring title = PathTail(SourceFilePath, L'\\');
    title += ResourceString(IDS_OPEN_BRACKET);
    if (PreviewScanOnShow) {
        title += ResourceString(IDS_PREVIEW);
    } else {
        wchar_t number[16];
        title += ResourceString(IDS_PAGE) + ResourceString(IDS_SPACE);
        // The index counts from 0, the title from 1. The buffer can be reused for the total
        // because its text has been copied into title by then.
        FormatDecimal(number, CurrentStoredPage + 1);
        title += number + ResourceString(IDS_SPACE) + ResourceString(IDS_OF) + ResourceString(IDS_SPACE);
        FormatDecimal(number, PageList.count);
        title += number;
    }
    title += ResourceString(IDS_CLOSE_BRACKET) + ResourceString(IDS_AT) + ResourceString(IDS_SPACE);
    wchar_t zoom[16];
    FormatDecimal(zoom, gPageStoreHooks.pageViewZoomPercent ? gPageStoreHooks.pageViewZoomPercent() : 100);
    title += zoom + ResourceString(IDS_PERCENT);
    SetDocumentTitle(ScannedPageWindow, title.c_str());
}

// Keeps the views on the same page after record `index` has gone.
void FollowDeletion(int index) {
    // Must be settled before the index is lowered: with page 5 current and record 4 deleted,
    // CurrentStoredPage becomes 4 and would then look like the deleted one.
    bool wasCurrent = index == CurrentStoredPage;
    if (index < CurrentStoredPage) {
        CurrentStoredPage--;
        RetitleScannedPageWindow();
    }
    if (IsLiveWindow(ScoreViewWindow) && wasCurrent) {
        if (gPageStoreHooks.refreshScoreView) gPageStoreHooks.refreshScoreView();
        InvalidateIfVisible(ScoreViewWindow);
        InvalidateIfVisible(ImageStripWindow);
        InvalidateIfVisible(ScoreToolbarWindow);
    }
    if (wasCurrent) {
        FreePageImageAreas();
        CloseDocumentWindow(ScannedPageWindow);
        CurrentStoredPage = -1;
    }
}

}  // namespace

std::vector<ScorePageEntry> CurrentScorePages() {
    std::vector<ScorePageEntry> pages;
    if (!gPageStoreHooks.scorePages) return pages;
    int count = gPageStoreHooks.scorePages(nullptr, 0);
    if (count <= 0) return pages;
    pages.resize(static_cast<size_t>(count));
    // The hook returns how many pages the score has, which may exceed the room given, so the
    // result is clamped to 0..count before it sets the size.
    int copied = gPageStoreHooks.scorePages(pages.data(), count);
    pages.resize(static_cast<size_t>(copied < 0 ? 0 : copied < count ? copied : count));
    return pages;
}

void SetPageStoreHooks(const PageStoreHooks& hooks) { gPageStoreHooks = hooks; }
const PageStoreHooks& GetPageStoreHooks() { return gPageStoreHooks; }

bool BuildPageFolderPath(wchar_t* destination, size_t capacity, int folderNumber) {
    return BuildInPageFolder(destination, capacity, L"Dir", folderNumber, nullptr, L"");
}
bool BuildScanFilePath(wchar_t* destination, size_t capacity, int folderNumber) {
    return BuildInPageFolder(destination, capacity, L"Dir", folderNumber, L"Scan", L"");
}
bool BuildSecondImagePath(wchar_t* destination, size_t capacity, int folderNumber) {
    return BuildInPageFolder(destination, capacity, L"Dir", folderNumber, L"Scan", L".tif");
}
bool BuildDataFilePath(wchar_t* destination, size_t capacity, int folderNumber) {
    return BuildInPageFolder(destination, capacity, L"Dir", folderNumber, L"Data", L"");
}
bool BuildWorkingDataPath(wchar_t* destination, size_t capacity, int folderNumber) {
    return BuildInPageFolder(destination, capacity, L"TDir", folderNumber, L"Data", L"");
}
bool BuildPageIndexPath(wchar_t* destination, size_t capacity) {
    return BuildPagesPath(destination, capacity, L"!Index");
}

bool PageFileExists(const wchar_t* path) {
    if (!path || !path[0]) return false;
    // Any failed query counts as absent, whatever the reason; a folder counts as present.
    DWORD attributes = IsUnicodeOS() ? GetFileAttributesW(path) : GetFileAttributesA(WideToAnsiTemp(path));
    return attributes != INVALID_FILE_ATTRIBUTES;
}

// Nothing is reserved: until the id is stored in the list or the score, a second call within the
// same clock step can return it again.
int32_t NewPageId() {
    std::vector<ScorePageEntry> scorePages = CurrentScorePages();
    for (;;) {
        uint32_t seconds = static_cast<uint32_t>(time(nullptr));
        uint32_t ticks = static_cast<uint32_t>(clock() / 15) % 64;
        // The 32-bit shift keeps only the low 26 bits of the seconds, so values come round again
        // after about two years, and an id may be negative. This is why each candidate is checked
        // against those in use.
        int32_t id = static_cast<int32_t>((seconds << 6) + ticks);
        if (!IdInUse(id, scorePages)) return id;
        // Lets the clock move on, since the same step would give the same id again.
        Sleep(1);
    }
}

void PurgeRemovedPages() {
    int64_t today = static_cast<int64_t>(time(nullptr)) / 60 / 1440;
    for (int i = 0; i < PageList.count;) {
        const PageRecord& page = PageList.records[i];
        // Whole days are compared: a page removed on day 100 stays through day 107 and expires on
        // day 108.
        bool expired = page.removedTime / kSecondsPerDay + kRemovedPageKeepDays < today;
        // The count is read afresh for each record, so purging ahead of time starts at the front
        // of the list and stops once the count drops below the limit.
        if (page.removedMark < 0 && (expired || PageList.count >= kPurgeAnywayCount)) {
            DeletePageFiles(i);  // the next record now sits at i
        } else {
            i++;
        }
    }
}

// An index outside the list is ignored. The function does not itself call WritePageIndex.
void DeletePageFiles(int index) {
    if (index < 0 || index >= PageList.count) return;
    // Comes first because the shift below overwrites the record that holds the folder number.
    DeleteFilesOfPage(PageList.records[index].folderNumber);
    for (int i = index; i + 1 < PageList.count; i++) PageList.records[i] = PageList.records[i + 1];
    // Lowered before FollowDeletion, whose window title shows the new total.
    PageList.count--;
    RemoveFromWarningList(index);
    FollowDeletion(index);
}

const wchar_t* MakeSafePageName(const wchar_t* name) {
    static wchar_t safe[kPageNameChars];
    wcsncpy(safe, name ? name : L"", kPageNameChars - 1);
    // wcsncpy adds no terminator when the name fills all 255 units.
    safe[kPageNameChars - 1] = L'\0';
    size_t length = wcslen(safe);
    // Spaces and digits may alternate: "Page 3 12" becomes "Page", and a name of digits alone
    // becomes empty.
    while (length > 0 &&
           (iswspace(safe[length - 1]) || (safe[length - 1] >= L'0' && safe[length - 1] <= L'9')))
        safe[--length] = L'\0';
    for (wchar_t* p = safe; *p; p++)
        if (wcschr(L"\"'/:\\", *p)) *p = L'_';
    return safe;
}

void FormatDecimal(wchar_t* buffer, int n) {
    // Without a minus sign the longest text is 2147483647, ten digits, which with the terminator
    // fills the 11 units exactly.
    if (n < 0) n = 0;
    FormatText(buffer, 11, L"%d", n);
}
