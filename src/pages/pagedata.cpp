// pagedata.cpp: the page data files, stored and working copies.
#include "pages/pagedata.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>

#include "pages/pagelist.h"
#include "score/scorefile.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/bytes.h"
#include "resources/resourceids.h"

// Keeps each page's staves and score entries in data files and moves them between those files and
// the layouts in memory. SavePageData writes the stored copy, with staves only;
// SaveWorkingPageData writes the working copy, with the score's entries too. The load functions
// prefer the working copy. A layout id, written into the file and kept in ScorePagePlaces, tells
// LoadCurrentPageData whether the entries it read still belong to the score. In the save functions
// a null record means the main score, and any record other than MainScore stands for the page
// being read.
PageLayout MainPageLayout;
PageLayout ReadingPageLayout;
PageLayout PageViewLayout;
char PageImageSpriteName[16] = "scan";

namespace {

// 16 << 20 is 16,777,216 bytes. The length is tested against it before the buffer is sized, so a
// damaged or wrong file cannot demand a huge allocation.
const int64_t kLargestPageDataFile = 16 << 20;

PageDataHooks gPageDataHooks;

bool ReadFileBytes(const wchar_t* path, std::vector<uint8_t>* bytes) {
    FILE* file = OpenDataFile(path, kFileModeRead, false, 0);
    if (!file) return false;
    int64_t length = GetFileLength(file);
    bool ok = length >= 0 && length <= kLargestPageDataFile;
    if (ok) {
        bytes->resize(size_t(length));
        ok = ReadDataBytes(file, bytes->data(), bytes->size()) == 0;
    }
    CloseDataFile(file);
    return ok;
}

bool WriteFileBytes(const wchar_t* path, const std::vector<uint8_t>& bytes) {
    // ReplaceFileWithBytes returns null on success, otherwise an error.
    return ReplaceFileWithBytes(path, bytes.data(), bytes.size()) == nullptr;
}

// The result of the folder creation is ignored, since the folder usually exists; a real failure
// shows up when the file is written.
void MakeFolderOf(const wchar_t* path) {
    std::wstring folder(path);
    size_t slash = folder.rfind(L'\\');
    if (slash != std::wstring::npos) UniMkdir(folder.substr(0, slash).c_str());
}

// The working copy when it exists, else the stored copy.
bool ReadPageDataFile(int32_t folderNumber, std::vector<uint8_t>* bytes) {
    wchar_t path[MAX_PATH];
    // A working copy that exists but cannot be read, or is too large, also falls back to the
    // stored copy.
    if (BuildWorkingDataPath(path, MAX_PATH, folderNumber) && ReadFileBytes(path, bytes)) return true;
    return BuildDataFilePath(path, MAX_PATH, folderNumber) && ReadFileBytes(path, bytes);
}

const PageRecord* StoredPage(int index) {
    return index >= 0 && index < PageList.count ? &PageList.records[index] : nullptr;
}

// The place of the score whose page id is pageId; 0 for none.
int ScorePlaceOf(int32_t pageId) {
    // Places count from 1, which leaves 0 free to mean none; callers test the result as a truth
    // value.
    for (int p = 1; p <= ScorePages.pageCount && p <= kMaxScorePages; p++)
        if (ScorePagePlaces[p].pageId == pageId) return p;
    return 0;
}

int CurrentScorePlace() {
    int p = ScorePages.currentPage;
    return p >= 1 && p <= ScorePages.pageCount && p <= kMaxScorePages ? p : 0;
}

// Moves every record, used or not, so staveCount need not be set first. The curve's right end has
// only a y value to shift.
void ShiftStaves(PageLayout& layout, int32_t dx, int32_t dy) {
    for (int s = 0; s < kMaxPageStaves; s++) {
        PageStaveRecord& r = layout.staves[s];
        r.left = int16_t(r.left + dx);
        r.right = int16_t(r.right + dx);
        r.curveMidX = int16_t(r.curveMidX + dx);
        r.top = int16_t(r.top + dy);
        r.bottom = int16_t(r.bottom + dy);
        r.curveMidY = int16_t(r.curveMidY + dy);
        r.curveRightY = int16_t(r.curveRightY + dy);
    }
}

void CopyStaves(const PageLayout& from, PageLayout& to) {
    to.staveCount = from.staveCount;
    std::copy(from.staves, from.staves + kMaxPageStaves, to.staves);
}

// The score record's rows follow the page's staves, so that its metrics can be taken.
void StavesToLayoutRows(const PageLayout& layout, ScoreRecord& score) {
    // A page may have more staves than the score record has rows; the surplus is left out of the
    // metrics.
    score.layoutRowCount = std::min(layout.staveCount, int32_t(kMaxLayoutRows));
    for (int s = 0; s < score.layoutRowCount; s++) {
        const PageStaveRecord& r = layout.staves[s];
        ScoreLayoutRow& row = score.layoutRows[s];
        row.left = r.left;
        row.top = r.top;
        row.right = r.right;
        row.bottom = r.bottom;
        row.lineCount = r.lineCount;
        row.kind = r.kind;
        row.storedSpacing = r.storedSpacing;
    }
}

}  // namespace

void ResetPageLayout(PageLayout& layout) {
    layout.staveCount = 0;
    std::fill(std::begin(layout.staves), std::end(layout.staves), PageStaveRecord());
    // Clearing the two flags is enough to retire a profile; its other contents stay and must not
    // be used while profileValid is 0.
    for (StaveLineProfile& profile : layout.profiles) profile.profileValid = profile.profileIrregular = 0;
    std::fill(std::begin(layout.entryValues), std::end(layout.entryValues), 0.0f);
    layout.tail[0] = layout.tail[1] = 0;
    layout.dx = layout.dy = 0;
    layout.needsRebuild = false;
}

PageLayout& LayoutOfRecord(const ScoreRecord& record) {
    // Compares addresses, not contents: a copy of ReadingScore would be given MainPageLayout.
    return &record == &ReadingScore ? ReadingPageLayout : MainPageLayout;
}

void SetPageDataHooks(const PageDataHooks& hooks) { gPageDataHooks = hooks; }
const PageDataHooks& GetPageDataHooks() { return gPageDataHooks; }

bool ReadWorkingPageBytes(int32_t folderNumber, std::vector<uint8_t>* bytes) {
    wchar_t path[MAX_PATH];
    return BuildWorkingDataPath(path, MAX_PATH, folderNumber) && ReadFileBytes(path, bytes);
}

void WriteWorkingPageBytes(int32_t folderNumber, const uint8_t* bytes, size_t n) {
    wchar_t path[MAX_PATH];
    if (!BuildWorkingDataPath(path, MAX_PATH, folderNumber)) return;
    MakeFolderOf(path);
    if (!WriteFileBytes(path, std::vector<uint8_t>(bytes, bytes + n))) ShowWriteFailure(path);
}

void SavePageData(const ScoreRecord* record) {
    bool main = !record || record == &MainScore;
    // Without the hook the index is -1, StoredPage finds nothing and the reading page is not
    // saved.
    int index =
        main ? CurrentStoredPage : (gPageDataHooks.readingPageIndex ? gPageDataHooks.readingPageIndex() : -1);
    const PageRecord* page = StoredPage(index);
    if (!page) return;
    wchar_t path[MAX_PATH];
    if (!BuildDataFilePath(path, MAX_PATH, page->folderNumber)) return;
    MakeFolderOf(path);
    int current = CurrentScorePlace();
    if (main && current && ScorePagePlaces[current].pageId != page->pageId) {
        // The stored staves changed: this page's working copy no longer matches them.
        wchar_t working[MAX_PATH];
        // ReadPageDataFile prefers the working copy, so leaving it would hide the staves written
        // below. The current score page is exempt: with page id 7 current, saving page 9 deletes
        // 9's working copy, while saving 7 keeps its own.
        if (BuildWorkingDataPath(working, MAX_PATH, page->folderNumber) && PageFileExists(working))
            DeleteFileChecked(working);
    }
    int place = ScorePlaceOf(page->pageId);
    // A page outside the score, or one with a negative id, is written with layout id 0.
    int32_t layoutId = place ? std::max(ScorePagePlaces[place].layoutId, 0) : 0;
    const PageLayout& layout = main ? PageViewLayout : ReadingPageLayout;
    // No entries go into the stored copy, so LoadCurrentPageData never trusts it as a score and
    // asks for a rebuild from its staves.
    if (!WriteFileBytes(path, EncodePageData(layout, nullptr, 0, layoutId, kStoredPageDataVersion, false)))
        ShowWriteFailure(path);
}

void SaveWorkingPageData(bool newId, const ScoreRecord* record) {
    bool main = !record || record == &MainScore;
    const ScoreRecord& score = main ? MainScore : *record;
    int current = CurrentScorePlace();
    // A folder number of -1 marks a score page without data files.
    if (score.entryCount <= 0 || !current || ScorePagePlaces[current].folderNumber == -1) return;
    wchar_t store[MAX_PATH];
    // Low space only warns; the write is still tried and reports its own failure.
    if (BuildPagesPath(store, L"") && GetFreeDiskSpace(store) < kLowDiskSpaceBytes)
        MessageBoxById(kTextLowDiskSpace);
    int32_t pageId = ScorePagePlaces[current].pageId;
    int32_t folder = ScorePagePlaces[current].folderNumber;
    if (!main) {
        const PageRecord* reading =
            StoredPage(gPageDataHooks.readingPageIndex ? gPageDataHooks.readingPageIndex() : -1);
        if (reading) pageId = reading->pageId, folder = reading->folderNumber;
    }
    int place = ScorePlaceOf(pageId);
    // A page being read may not be in the score yet; it then takes over the current place.
    if (!place) place = current;
    // The new id must be set before encoding, so that the file and the score place carry the same
    // one. A working copy written earlier then no longer matches.
    if (newId) ScorePagePlaces[place].layoutId = NewPageId();
    wchar_t path[MAX_PATH];
    if (!BuildWorkingDataPath(path, MAX_PATH, folder)) return;
    MakeFolderOf(path);
    const PageLayout& layout = LayoutOfRecord(score);
    if (!WriteFileBytes(path, EncodePageData(layout, score.entries, score.entryCount,
                                             ScorePagePlaces[place].layoutId, kWorkingPageDataVersion, main)))
        ShowWriteFailure(path);
    // Matters when the place was a fallback: it held another page's id until now, and later
    // lookups by page id must find it.
    if (newId) ScorePagePlaces[place].pageId = pageId;
}

void LoadPageData(int pageIndex, PageLayout* layout) {
    PageLayout& into = layout ? *layout : PageViewLayout;
    const PageRecord* page = StoredPage(pageIndex < 0 ? CurrentStoredPage : pageIndex);
    // Cleared before the early returns, so a missing page or file gives an empty layout and not
    // the previous page's staves.
    into.staveCount = 0;
    std::vector<uint8_t> bytes;
    if (!page || !ReadPageDataFile(page->folderNumber, &bytes)) return;
    DecodedPageData data;
    if (!DecodePageData(bytes.data(), bytes.size(), &into, &data)) return;
    // The file keeps staves and offset apart; adding them gives positions on the image. Files of
    // earlier versions are left unshifted.
    if (data.version >= kFirstPageDataVersionWithValues) ShiftStaves(into, into.dx, into.dy);
}

void LoadCurrentPageData(bool useStoredPage, bool stavesOnly) {
    int32_t folder = -1, pageId = -1, resolution = 0;
    int place = CurrentScorePlace();
    if (useStoredPage) {
        const PageRecord* page = StoredPage(CurrentStoredPage);
        if (!page) return;
        folder = page->folderNumber, pageId = page->pageId, resolution = page->resolution;
    } else {
        if (!place || ScorePagePlaces[place].folderNumber == -1) return;
        folder = ScorePagePlaces[place].folderNumber;
        pageId = ScorePagePlaces[place].pageId;
        resolution = ScorePagePlaces[place].resolution;
    }
    std::vector<uint8_t> bytes;
    DecodedPageData data;
    static PageLayout loaded;
    // The static layout keeps the last call's contents, so without the reset a missing file would
    // show the previous page's staves.
    ResetPageLayout(loaded);
    bool found =
        ReadPageDataFile(folder, &bytes) && DecodePageData(bytes.data(), bytes.size(), &loaded, &data);
    CopyStaves(loaded, PageViewLayout);
    std::copy(loaded.profiles, loaded.profiles + kMaxPageStaves, PageViewLayout.profiles);
    // Only the view's staves are shifted. MainPageLayout gets them as stored, with dx and dy
    // beside them: a left edge of 100 with dx 12 is 112 in the view and stays 100 there.
    ShiftStaves(PageViewLayout, loaded.dx, loaded.dy);
    if (!stavesOnly) {
        CopyStaves(loaded, MainPageLayout);
        std::copy(loaded.entryValues, loaded.entryValues + kMaxScoreIndexEntries, MainPageLayout.entryValues);
        std::copy(loaded.tail, loaded.tail + 2, MainPageLayout.tail);
        MainPageLayout.dx = loaded.dx;
        MainPageLayout.dy = loaded.dy;
    }
    MainScore.entryCount = int16_t(data.entryCount);
    std::copy(data.entries.begin(), data.entries.end(), MainScore.entries);
    if (!useStoredPage) {
        MainScore.resolution = resolution;
        bool listed = false;
        // Needed only for a score page, whose record may be gone from the list; a stored page was
        // itself taken from the list.
        for (int i = 0; i < PageList.count && !listed; i++) listed = PageList.records[i].pageId == pageId;
        if (!listed) strcpy(PageImageSpriteName, "NoScan");
    }
    // The score view's image scales (2400 over the stave size in pixels, or
    // 100 without staves) follow from these metrics when the window is laid
    // out below.
    if (!stavesOnly && loaded.staveCount > 0) {
        StavesToLayoutRows(loaded, MainScore);
        ComputeScoreMetrics(MainScore);
    }
    int scorePlace = ScorePlaceOf(pageId);
    // Entries count only if the page is in the score, the ids agree and both staves and entries
    // were read. If the score place has layout id 5 and the file 4, the entries are dropped and a
    // rebuild is requested, while the loaded staves stay.
    bool trusted = found && scorePlace && data.layoutId == ScorePagePlaces[scorePlace].layoutId &&
                   loaded.staveCount > 0 && data.entryCount > 0;
    if (!trusted) {
        MainScore.entryCount = 0;
        MainPageLayout.needsRebuild = true;
    }
    // Runs even when no file was found, so the window is laid out for the emptied score too.
    if (gPageDataHooks.layoutScoreWindow) gPageDataHooks.layoutScoreWindow();
}
