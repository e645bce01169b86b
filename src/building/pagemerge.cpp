// pagemerge.cpp: the page streams inserted into the main streams, the page
// starts and the page list moved up behind the new page, and the endings.
#include "building/pagemerge.h"

#include <cstdlib>
#include <cstring>

#include "building/pagestreams.h"
#include "reading/core/readingjob.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/messages.h"

namespace {

ReadPageMergeHooks Hooks;

// Room for the page bytes, its page start, the end byte and the headroom
// writers expect beyond a stream's end.
const int32_t kMainStreamHeadroom = 128;
const int64_t kTenthsMmPerInch = 254;

// A score file keeps text placements at half the units of memory, as edits
// already place them: rounded so on the way in, the merged page is the same
// page after a save and a load, and an undo gives back the page as read.
void PlaceTextsAsTheFileKeepsThem(uint8_t* stream, int32_t used) {
    const int version = ScoreFormatVersion;
    for (int32_t at = 0, n; (n = TokenLengthWithin(stream, at, used, version)) > 0; at += n)
        if (TokenKindOf(stream + at) == kTextToken) RoundTextPlacementForFile(stream + at, version);
}

}  // namespace

void SetReadPageMergeHooks(const ReadPageMergeHooks& hooks) { Hooks = hooks; }
const ReadPageMergeHooks& GetReadPageMergeHooks() { return Hooks; }

bool InsertReadPageStreams(int place, int pageIndex) {
    int count = ScorePages.pageCount;
    if (count >= kMaxScorePages) {
        MessageBoxById(IDS_MAX_SCORE_PAGES);
        return false;
    }
    if (place < 1 || place > count + 1) place = count + 1;

    // Every byte of room first, so that a failure leaves the score as it was.
    for (int slot = 0; slot < kScoreSlotCount; slot++)
        if (!GrowPageStream(slot, 32)) return false;
    for (int slot = 0; slot < kScoreSlotCount; slot++)
        if (!GrowScoreStream(slot, PageStaffStreams.used[slot] + 2 + kMainStreamHeadroom)) return false;

    count++;
    ScorePages.pageCount = count;
    int pageStaves = ReadingScore.staveCount;
    if (MainScore.staveCount < pageStaves || count == 1) MainScore.staveCount = pageStaves;
    if (count == 1) ComputeScoreMetrics(ReadingScore);

    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        uint8_t* main = ScoreStreams.block[slot];
        int32_t& used = ScoreStreams.used[slot];
        if (used > 0 && main[used - 1] == kEndOfStreamByte) used--;
        ScorePages.pageStarts[count][slot] = used;

        int32_t& pageUsed = PageStaffStreams.used[slot];
        PlaceTextsAsTheFileKeepsThem(PageStaffStreams.block[slot], pageUsed);
        PageStaffStreams.block[slot][pageUsed++] = kPageStartByte;
        int32_t n = pageUsed;
        int32_t at = ScorePages.pageStarts[place][slot];
        std::memmove(main + at + n, main + at, size_t(used - at));
        std::memcpy(main + at, PageStaffStreams.block[slot], size_t(n));
        used += n;
        for (int p = count - 1; p >= place; p--)
            ScorePages.pageStarts[p + 1][slot] = ScorePages.pageStarts[p][slot] + n;
        main[used++] = kEndOfStreamByte;
    }
    ClearPageStreams();

    for (int p = count - 1; p >= place; p--) ScorePagePlaces[p + 1] = ScorePagePlaces[p];
    ScorePagePlace fresh;
    if (Hooks.pageIdentity) Hooks.pageIdentity(pageIndex, &fresh);
    fresh.layoutId = -1;
    ScorePagePlaces[place] = fresh;
    return true;
}

namespace {

// The page's size from its image, and for the score's first page the
// score's too: a score without a page size is exported as a page of 0 by 0
// and laid out again (Rescore) without its header texts.
void SetMergedPageSize() {
    ScoreRecord& page = ReadingScore;
    if (page.resolution <= 0) return;
    page.pageWidth254 = int32_t(int64_t(uint32_t(page.imageWidth)) * kTenthsMmPerInch / page.resolution);
    page.pageHeight254 = int32_t(int64_t(uint32_t(page.imageHeight)) * kTenthsMmPerInch / page.resolution);
    if (ScorePages.pageCount == 1) {
        ScorePageWidth254 = page.pageWidth254;
        ScorePageHeight254 = page.pageHeight254;
    }
}

}  // namespace

void MergeReadPage() {
    int pageIndex = ReadingPageIndex;
    bool written = StaveGroupWritten != 0;
    bool merged = false;
    if (written && !ReadingAbortFlag) {
        merged = InsertReadPageStreams(ReadingInsertPosition, pageIndex);
        if (!merged) ReadingAbortFlag = 1;
    }
    if (merged) {
        ScoreSaved = false;
        if (Hooks.refreshTitles) Hooks.refreshTitles();
        FindPrevailingTimeSignature();
        SetMergedPageSize();
        if (ScorePages.currentPage < 1) ScorePages.currentPage = 1;
        if (ScorePages.currentPage > ScorePages.pageCount) ScorePages.currentPage = ScorePages.pageCount;
        if (Hooks.dropViewLayout) Hooks.dropViewLayout();
        if (StavesLocatedByEngine && Hooks.savePageData) Hooks.savePageData(pageIndex);
        if (Hooks.saveWorkingPageData) Hooks.saveWorkingPageData(pageIndex);
        if (Hooks.markPageMerged) Hooks.markPageMerged(pageIndex);
        if (Hooks.renumberPages) ReadingPageIndex = Hooks.renumberPages(pageIndex);
        if (ScorePages.pageCount >= 1 && Hooks.writeBackupScore) Hooks.writeBackupScore();
    } else {
        if (Hooks.resetPageRecord) Hooks.resetPageRecord(pageIndex, ReadingAbortFlag != 0);
    }
    ClearPageStreams();
    ReadingBusy = 0;
    GivePageStreamsBack(ReadingStreamsHold.exchange(0));
    if (Hooks.postReadingDone) Hooks.postReadingDone();
}
