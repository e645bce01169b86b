// stavelocate.cpp: stave location for its two callers, its warnings and the
// narrow-stave message; the program's side of stave-line removal.
#include "reading/pipeline/stavelocate.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "reading/pipeline/linesremoval.h"
#include "reading/pipeline/pagereadingthread.h"
#include "reading/pipeline/pagestaves.h"
#include "resources/resourceids.h"
#include "foundation/messages.h"
#include "foundation/progress.h"
#include "foundation/windowslots.h"

namespace {

// The advice for 200, 300 and 400 dpi, in that order.
const unsigned kRescanAdvice[] = {IDS_RESCAN_AT_200_DPI, IDS_RESCAN_AT_300_DPI, IDS_RESCAN_AT_400_DPI};
const wchar_t kEngineFailedText[] =
    L"Orvak Engine initialisation failed.\n\nPlease try reinstalling Merrowdale";
// The warning kind is a number from 0 to 15 kept in bits 8 to 11 of the page flags, so kind 5 is
// stored as 0x500.
const int32_t kWarningKindShift = 8, kWarningKindMask = 0xF00;
const int kOneLineStaveSpacingDivisor = 12;

// Shared by both callers of stave location. Its entries are null until SetStaveLocationHooks runs,
// so each use tests the pointer first.
StaveLocationHooks gStaveLocationHooks;

void ViewProgress(int32_t percent) { SetProgressPercent(percent); }
void ReadingProgress(int32_t percent) {
    if (gStaveLocationHooks.reportReadingProgress) gStaveLocationHooks.reportReadingProgress(percent);
}

// Replaces the kind already stored, so the last warning set on a page wins. Kind 0 leaves its four
// bits clear, and only kPageWarningDeferred tells it from no warning. The page must be a valid
// index, as nothing is checked here.
void SetWarning(int page, int kind) {
    PageRecord& record = PageList.records[page];
    record.flags = (record.flags & ~kWarningKindMask) | kPageWarningDeferred | (kind << kWarningKindShift);
}

// Height and line count of stave i of either table.
struct StaveSize {
    int lines, height;
};

}  // namespace

// Replaces the whole set, so an entry left out of `hooks` becomes null. To change one entry, start
// from a copy of GetStaveLocationHooks().
void SetStaveLocationHooks(const StaveLocationHooks& hooks) { gStaveLocationHooks = hooks; }
const StaveLocationHooks& GetStaveLocationHooks() { return gStaveLocationHooks; }

bool LocatePageStaves(const uint8_t* rows, int32_t rowWordsMinus1, int32_t width, int32_t height,
                      StaveRecord* staves, int* count, ScoreRecord& record, int capacity) {
    // The caller is told by the address of the record: a copy of ReadingScore would be handled as
    // the page view, with its progress window and cursor.
    const bool readingThread = &record == &ReadingScore;
    *count = 0;
    if (readingThread) {
        if (gStaveLocationHooks.startReadingProgress) gStaveLocationHooks.startReadingProgress();
    } else {
        ShowProgressWindow(ResourceString(IDS_LOCATING_STAVES).c_str(), false, true);
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_WAIT)));
    }
    int page = readingThread
                   ? (gStaveLocationHooks.readingPageIndex ? gStaveLocationHooks.readingPageIndex() : -1)
                   : CurrentStoredPage;
    // An index past the end of the list counts as no page. The search still runs, but no page
    // record is touched.
    if (page >= PageList.count) page = -1;

    PageLayout& layout = LayoutOfRecord(record);
    StaveSearchPage search;
    // Rows are counted in 32-bit words less one: rowWordsMinus1 = 77 gives 78 * 4 = 312 bytes a
    // row.
    search.image = {const_cast<uint8_t*>(rows), width, height, (rowWordsMinus1 + 1) * 4};
    search.resolution = record.resolution > 0 ? record.resolution : 300;
    search.pageHandwritten = page >= 0 && (PageList.records[page].flags & kPageHandwritten);
    search.readingHandwritten =
        gStaveLocationHooks.readingHandwritten && gStaveLocationHooks.readingHandwritten();
    search.progress = readingThread ? ReadingProgress : ViewProgress;
    // The smaller limit counts because each stave needs both a place in the caller's table and a
    // profile in the layout.
    const int result =
        SearchPageStaves(search, staves, std::min(capacity, kMaxPageStaves), layout.profiles, count);
    if (result == kStaveSearchNoEngine) {
        ReleaseCapture();
        ShowMessageBox(MainFrameWindow, kEngineFailedText, ResourceString(IDS_ERROR_CAPTION).c_str(),
                       MB_OK | MB_ICONERROR);
        // Once is enough: left in the queue, the page would be read again at
        // once, and this box shown each time.
        if (readingThread) SetReadingPageAside();
    }
    // Stands before the early returns below, so that the wait cursor and the progress window go
    // away whatever the search returned.
    if (!readingThread) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)));
        CloseProgressWindow();
    }
    const bool found = result == kStaveSearchFound;
    // A page being read that is blank or whose search failed has no staves to
    // read either: it is warned as one, so that the queue sets it aside. Left
    // marked, the queue read it again at once, without end.
    const bool noStavesRead =
        readingThread && (result == kStaveSearchBlankPage || result == kStaveSearchFailed);
    // A missing engine ends here for both callers, a blank page only for the page view. The
    // warning flags from an earlier search then stay as they were.
    if (!noStavesRead && (result == kStaveSearchBlankPage || result == kStaveSearchNoEngine)) return false;
    if (page < 0) return found;

    // Warnings of an earlier search are cleared first, so a page that now passes the tests ends up
    // without one.
    PageList.records[page].flags &= ~(kPageWarningDeferred | kWarningKindMask);
    bool warned = false;
    // In the page view a failed search gives no warning, since `found` is false and noStavesRead
    // is set only for the reading thread.
    if ((found || noStavesRead) && *count == 0) SetWarning(page, kWarningNoStaves), warned = true;
    if (*count > 0) {
        bool fewLines = true;
        int oneLine = -1;
        for (int i = 0; i < *count; i++) {
            if (staves[i].lineCount > 3) fewLines = false;
            if (staves[i].lineCount == 1 && oneLine < 0) oneLine = i;
        }
        // With no stave of more than 3 lines on the page, the first one-line stave gets a spacing
        // derived from the resolution: 300 / 12 = 25 pixels.
        if (fewLines && oneLine >= 0)
            staves[oneLine].storedSpacing = search.resolution / kOneLineStaveSpacingDivisor;
        if (gStaveLocationHooks.showBadStavesWarning && gStaveLocationHooks.showBadStavesWarning())
            for (int i = 0; i < *count; i++)
                if (layout.profiles[i].profileIrregular) {
                    SetWarning(page, kWarningStavesUnsure);
                    warned = true;
                    break;
                }
        // Tested last, so the narrow-stave kind replaces an unsure kind set just above. The null
        // text asks for the verdict without a message.
        if (!CheckStaveSizes(nullptr, 0, staves, *count))
            SetWarning(page, kWarningNarrowStaves), warned = true;
    }
    // `warned` adds the page once even when two warnings were set. When the list is full the page
    // is left out, but its record keeps the flags.
    if (warned && WarningPageList.count < kMaxWarningPages)
        WarningPageList.pages[WarningPageList.count++] = page;
    // Called whether or not a warning was set by this search.
    if (!readingThread && gStaveLocationHooks.showPageReadingWarning)
        gStaveLocationHooks.showPageReadingWarning(page);
    return found;
}

// Collects the line count and height of each stave, picks out the narrow ones and, when there is a
// text buffer, builds the message from their numbers and the smallest height. With staves null,
// `count` is ignored.
bool CheckStaveSizes(wchar_t* text, size_t capacity, const StaveRecord* staves, int count) {
    std::vector<StaveSize> sizes;
    if (staves) {
        for (int i = 0; i < count; i++)
            sizes.push_back({staves[i].lineCount, staves[i].bottom - staves[i].top});
    } else {
        const PageLayout& stored = LayoutOfRecord(MainScore);
        for (int i = 0; i < stored.staveCount && i < kMaxPageStaves; i++)
            sizes.push_back({stored.staves[i].lineCount, stored.staves[i].bottom - stored.staves[i].top});
    }
    std::vector<int> narrow;
    int smallest = 0;
    for (size_t i = 0; i < sizes.size(); i++)
        if (IsNarrowStave(sizes[i].lines, sizes[i].height)) {
            // Staves are numbered from 1 in the message, so index 0 is listed as 1.
            narrow.push_back(int(i) + 1);
            smallest = narrow.size() == 1 ? sizes[i].height : std::min(smallest, sizes[i].height);
        }
    if (narrow.empty()) return true;
    if (!text || capacity == 0) return false;

    std::wstring message;
    // The message opens with the file name without its folders, except while pages are being
    // acquired.
    if (!(gStaveLocationHooks.acquiringPages && gStaveLocationHooks.acquiringPages())) {
        const wchar_t* name = wcsrchr(SourceFilePath, L'\\');
        message = std::wstring(name ? name + 1 : SourceFilePath) + ResourceString(IDS_DASH);
    }
    const int dpi = MainScore.resolution > 0 ? MainScore.resolution : 300;
    const int advised = AdvisedResolution(dpi, smallest);
    const std::wstring space = ResourceString(IDS_SPACE);
    // At or above the advised resolution no rescan is proposed, and the text holds at most the
    // file name prefix.
    if (dpi < advised) {
        if (narrow.size() == sizes.size()) {
            message += ResourceString(IDS_ALL_STAVES_NARROW) + space;
        } else {
            const bool several = narrow.size() > 1;
            message += ResourceString(several ? IDS_STAVES : IDS_STAFF) + space;
            message +=
                FormatStaveList(narrow.data(), int(narrow.size()), ResourceString(IDS_RANGE_MARK).c_str(),
                                ResourceString(IDS_LIST_SEPARATOR).c_str());
            message += space + ResourceString(several ? IDS_ARE_VERY_NARROW : IDS_IS_VERY_NARROW) + space;
        }
        // Only these three values have a ready sentence: 300 / 100 - 2 = 1 picks the second entry.
        // Any other value would index outside the table, so it is written out as a number.
        if (advised == 200 || advised == 300 || advised == 400) {
            message +=
                ResourceString(kRescanAdvice[advised / 100 - 2]) + space + ResourceString(IDS_OR_DARKER_SCAN);
        } else {
            message += ResourceString(IDS_RESCAN_AT_LEAST) + space + std::to_wstring(advised) + space +
                       ResourceString(IDS_DPI_OR_DARKER_SCAN);
        }
    }
    // copy() adds no terminator, so one place is kept for it: with a capacity of 100, a message of
    // 120 characters is cut to 99. Capacity is at least 1 here, so the subtraction cannot wrap.
    size_t n = std::min(message.size(), capacity - 1);
    message.copy(text, n);
    text[n] = L'\0';
    return false;
}

void EstimateSingleLineSpacing(StaveRecord* staves, int count) {
    EstimateSingleLineSpacingAt(staves, count, ReadingScore.resolution > 0 ? ReadingScore.resolution : 300);
}

int RemoveStaveLines(const uint8_t* source, uint8_t* output, uint8_t* grey, int32_t rowWordsMinus1,
                     int32_t greyWordsMinus1, int32_t width, int32_t height, const StaveRecord* staves,
                     int count, int index, int32_t* heightOut) {
    *heightOut = height;
    // The height is already written at this point, so the caller gets it even for an index outside
    // the table.
    if (index < 0 || index >= count) return 0;
    const int32_t rowBytes = (rowWordsMinus1 + 1) * 4;
    BitPlane src{const_cast<uint8_t*>(source), width, height, rowBytes};
    BitPlane out{output, width, height, rowBytes};
    GreyPlane greyPlane{grey, width, height, (greyWordsMinus1 + 1) * 4};
    // Has to come before StaveLineUnit is read below, so that the unit belongs to this stave.
    SetStaveDrawingUnits(staves, index);
    // The clamp only keeps the reference inside the array. For an index beyond it, the test below
    // passes a null profile instead of the last stave's.
    const StaveLineProfile& profile = ReadingPageLayout.profiles[std::min(index, kMaxPageStaves - 1)];
    LineRemovalStave stave;
    stave.stave = &staves[index];
    stave.profile = index < kMaxPageStaves && profile.profileValid ? &profile : nullptr;
    stave.spacing =
        StaveSpacingOf(staves, count, index, ReadingScore.resolution > 0 ? ReadingScore.resolution : 300,
                       ReadingScore.typicalStaveHeight[5]);
    stave.lineUnit = StaveLineUnit;
    const int32_t resolution = ReadingScore.resolution > 0 ? ReadingScore.resolution : 300;
    if (!(gStaveLocationHooks.readingHandwritten && gStaveLocationHooks.readingHandwritten())) {
        RemovePrintedStaveLines(src, out, grey ? &greyPlane : nullptr, stave);
    } else if (gStaveLocationHooks.pageHandwrittenMusic && gStaveLocationHooks.pageHandwrittenMusic()) {
        // The stroke map works on the output copy alone, without `src`, and the line ends are
        // trimmed only when it reports success.
        RemoveLinesOfHandwrittenPage(src, out, stave, resolution);
    } else if (RemoveLinesByStrokeMap(out, stave, resolution)) {
        TrimLineEnds(out, stave);
    }
    return 0;
}
