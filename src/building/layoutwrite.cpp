// layoutwrite.cpp: the writing pass of the tracks-to-score layout: stave
// records and system spacing of a page, the old score's title texts, and the
// page streams appended to the score.
#include "building/layoutwrite.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "building/pagestreams.h"
#include "pages/pagedata.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/messages.h"

// Turns the next stretch of the tracks into one score page. LayOutNextPage lets ChoosePageLayout
// search on a copy of the state, then WriteLayoutPage writes the chosen systems one by one through
// WriteLayoutSystem, adds texts and appends the page streams to the score. The state moves on as
// systems are written, so the next page starts where this one stopped. LayoutPageWork collects the
// records of one system at a time and its counts are emptied after each, while the page streams
// are held from the first system until the page is appended.
int32_t LayoutRecordsLost = 0;
// A system put off to the next page isn't counted until it is written there.
int32_t LayoutSystemsWritten = 0;
// Once set, WriteLayoutPage writes no further system and returns false. Nothing in these functions
// clears it, so that is up to whoever starts a run.
bool LayoutPageFailed = false;

namespace {

// Each hook is tested before it is called, so a null entry simply leaves its step out.
LayoutWriteHooks gLayoutWriteHooks = LayoutWriteStages();

const double kCodaIndentMm = 15.0;
const int kTitleTextChars = 4095;

int16_t StaffPixels() { return LayoutPagePixels(CurrentLayout.staffHeight); }

// The old page's text sub-codes that the new first page keeps, with the text
// kinds they become.
int TitleKind(int subCode) {
    switch (subCode) {
    case 5: return 1;
    case 6: return 2;
    case 7: return 3;
    case 8: return 4;
    case 17: return 18;
    case 25: return 17;
    // 0 tells PlaceTitleTexts to leave the text behind.
    default: return 0;
    }
}

// The cast cuts towards zero, so the half is added away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundFloatHalfAway(float v) { return int(v < 0 ? v - 0.5f : v + 0.5f); }

template <int Chars>
void FillText(PageTextItem<Chars>& item, const std::wstring& text, int kind, int left, int top, int right,
              int y) {
    item = {};
    // Longer text is cut to leave one place for the closing zero.
    const size_t n = std::min<size_t>(text.size(), Chars - 1);
    wmemcpy(item.text, text.data(), n);
    item.text[n] = 0;
    item.type = kind;
    item.left = int16_t(left);
    item.top = int16_t(top);
    item.right = int16_t(right);
    item.bottom = int16_t(y);
    item.baseline = int16_t(y);
}

// Appends the page streams to the score as page `page`. All room is had
// first (32 bytes more in every page stream, the page and its ends in every
// main stream), so that a page is counted only once all its streams are in.
bool AppendPageStreams(int page) {
    for (int slot = 0; slot < kScoreSlotCount; slot++)
        if (!GrowPageStream(slot, 32)) return false;
    // The two extra bytes are the 0x88 and 0x90 written after the page.
    for (int slot = 0; slot < kScoreSlotCount; slot++)
        if (!GrowScoreStream(slot, PageStaffStreams.used[slot] + 2)) return false;
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        // Fetched after all growing is done, since growing a stream may move its block.
        uint8_t* block = ScoreStreams.block[slot];
        int32_t at = ScoreStreams.used[slot];
        // The new page takes the place of the old closing 0x90. With 100 bytes used the page
        // starts at 99, and 20 bytes of content plus the two ends bring the total to 121.
        if (at > 0 && block[at - 1] == 0x90) at--;
        ScorePages.pageStarts[page][slot] = at;
        // A slot without content still gets its start and both end bytes, so page numbers mean the
        // same in all slots.
        if (PageStaffStreams.used[slot] > 0) {
            memcpy(block + at, PageStaffStreams.block[slot], size_t(PageStaffStreams.used[slot]));
            at += PageStaffStreams.used[slot];
        }
        block[at++] = 0x88;
        block[at++] = 0x90;
        ScoreStreams.used[slot] = at;
    }
    // Counted last, after all slots are filled. Pages are numbered from 1, as the caller passes
    // the old count plus one.
    ScorePages.pageCount = page;
    ScorePages.currentPage = page;
    return true;
}

// The page streams belong to the layout for one page; a read holding them
// refuses the layout (the UI thread never waits).
class PageStreamsTaken {
public:
    PageStreamsTaken() : hold_(TakePageStreams(false)) {}
    ~PageStreamsTaken() { GivePageStreamsBack(hold_); }
    // A copy would give the same hold back twice.
    PageStreamsTaken(const PageStreamsTaken&) = delete;
    PageStreamsTaken& operator=(const PageStreamsTaken&) = delete;
    bool Held() const { return hold_ != 0; }

private:
    PageStreamsHold hold_;
};

}  // namespace

void SetLayoutWriteHooks(const LayoutWriteHooks& hooks) { gLayoutWriteHooks = hooks; }

// Each system counts as its staves plus 3 gaps, the 3 being the space between systems. With 800
// pixels free, 4 systems and 2 staves the gap is 800 / 20 = 40 and the system gap 120. With
// 24-pixel staves the staff gap is capped at 30, and the pixels saved are not handed out again. No
// systems gives all zeros and avoids dividing by zero.
LayoutPageGaps ComputeLayoutPageGaps(int freeHeight, int systems, int totalStaves) {
    LayoutPageGaps g = {};
    if (systems <= 0) return g;
    g.gap = int16_t(float(freeHeight) / float(systems * (totalStaves + 3)) + 0.5f);
    g.systemGap = int16_t(3 * g.gap);
    g.staffGap = int16_t(std::min<double>(g.gap, 1.25 * StaffPixels()));
    return g;
}

// Starts from fixed values on each call, so calling it again for the same page gives the same
// margins. Only the first page looks at the old one, and only for top and bottom.
void SetLayoutPageMargins(int pageIndex, const PreviousPageLayout* previous) {
    LayoutParameters& p = CurrentLayout;
    p.leftMargin = p.rightMargin = 14.5;
    p.topMargin = 18.5;
    p.bottomMargin = 13.0;
    if (pageIndex != 0 || !previous || previous->pageHeight <= 0) return;
    // Old margins are scaled with the page height and never go below the defaults: at equal
    // heights a stored 250 gives 25.0, while 150 gives 15.0 and so stays at 18.5.
    const float scale = float(p.pageHeight) / float(previous->pageHeight);
    p.topMargin = std::max(18.5, double(float(previous->topMargin) / 10.0f * scale));
    p.bottomMargin = std::max(13.0, double(float(previous->bottomMargin) / 10.0f * scale));
}

// Sets up a stave record for each staff shown, has the system's symbols written, then hands them
// to the hooks. staveIndex and y run on from system to system. False means no stave room, a system
// put off, or the result of MakeMerrowdaleScore.
bool WriteLayoutSystem(LayoutState& state, LayoutPageWork& work, int systemNumber, int& staveIndex, int& y,
                       int staffGap, const LayoutRows& rows, const LayoutHandwritingContext* handwriting,
                       int pageIndex, double lineWidth, double spacing, const LayoutState* deferIfFull,
                       bool* deferred) {
    if (deferred) *deferred = false;
    const LayoutParameters& p = CurrentLayout;
    // Only a system starting at a bar with code 57 is indented, in proportion to the staff height:
    // at 254 dots per inch and a staff height of 8 it is 150 * 1 = 150 pixels. The right edge
    // stays where it is.
    int indent = 0;
    const int bar = state.currentBar;
    if (bar >= 0 && bar < kMaxLayoutBars && state.barLineCodes[bar] == 57)
        indent = int(kCodaIndentMm * p.resolution / 25.4 * (p.staffHeight * 0.75 / 6.0) + 0.5);
    const int left = LayoutPagePixels(p.leftMargin) + indent;
    const int right = LayoutPagePixels(p.pageWidth / 10.0 - p.rightMargin);
    const int staffPx = StaffPixels();

    // Counted before anything is changed, so a refused system leaves the records, staveIndex and y
    // untouched.
    int shown = 0;
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++)
        if (!TrackLeftOut(t))
            for (int s = 0; s < p.trackStaves[t]; s++) shown += state.staffEmpty[t][s] ? 0 : 1;
    // The search admits no system beyond the page's staff slots; were one to
    // come, nothing may be written past them.
    if (staveIndex + shown > kPageStaffSlots) return false;

    // Kept for taking the system back, and as the start of the stave range the hooks get.
    const int firstStave = staveIndex, yBefore = y;
    work.systemFirstStave = firstStave;
    // Counts empty staves too, so a staff keeps its number in all systems: with the second of
    // three empty, the others are still 1 and 3.
    int staffNumber = 0;
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
        if (TrackLeftOut(t)) continue;
        for (int s = 0; s < p.trackStaves[t]; s++, staffNumber++) {
            if (state.staffEmpty[t][s]) {
                // Overwrites the index that an earlier system may have left for this staff.
                work.staveOf[t][s] = -1;
                continue;
            }
            StaveRecord& r = work.staves[staveIndex];
            r = {};
            const bool tab = state.tablature[t] != 0;
            r.left = int16_t(left);
            r.right = int16_t(right);
            r.top = int16_t(y + rows.offset[t][s]);
            r.bottom = int16_t(r.top + staffPx);
            r.lineCount = int16_t(state.lineCount[t]);
            r.lineThickness = 1;
            r.slope = 0;
            r.system = int16_t(systemNumber);
            r.staffInSystem = int16_t(staffNumber + 1);
            r.curveMidX = int16_t((left + right) / 2);
            r.curveMidY = int16_t(r.top + staffPx / 2);
            r.curveRightY = r.top;
            r.kind = int16_t(tab ? 1 : state.lineCount[t] < 4 ? 2 : 0);
            // The division is done in whole pixels before the conversion: a 26-pixel staff gives
            // 6, or 8 for tablature.
            r.storedSpacing = double(tab ? staffPx / 3 : staffPx / 4);
            r.gapStartX = r.gapEndX = -1;
            work.staveOf[t][s] = int16_t(staveIndex);
            work.staveCount = staveIndex + 1;
            // Empty staves take no height. After the last staff y already includes one staff gap,
            // and WriteLayoutPage adds the system gap to that.
            y += staffGap + rows.height[t][s];
            staveIndex++;
        }
    }
    CurrentLayout.firstStaveLeft = int16_t(left);
    LayoutRows written = {};
    double unfilled = 0;
    // The staves were placed from the rows found in the search; the rows that come back from this
    // pass don't move them.
    const bool placed = MakeMerrowdaleScore(state, &work, &written, &unfilled, true, handwriting,
                                            kLayoutJustifying, pageIndex, lineWidth, spacing);
    auto clearCounts = [&work] {
        work.slurCount = work.noteCount = work.symbolCount = work.guitarFrameCount = 0;
        work.textCount = work.shortTextCount = 0;
        // Hairpins too: a system's hairpins must not reach the next system's assembly.
        work.hairpinCount = 0;
    };
    // Records were lost for want of room, so the system is undone: state, counts, stave index and
    // y go back to where they were, and it can open the next page. Without deferIfFull the losses
    // stand and the caller adds them up.
    if (deferIfFull && work.LostAny()) {
        CopyLayoutState(state, *deferIfFull);
        clearCounts();
        memset(work.lost, 0, sizeof work.lost);
        staveIndex = firstStave;
        work.staveCount = firstStave;
        y = yBefore;
        if (deferred) *deferred = true;
        return false;
    }
    if (gLayoutWriteHooks.pairRests) gLayoutWriteHooks.pairRests(work, firstStave, staveIndex);
    // A negative right height means none was set; the slur then ends level with its start. This
    // has to happen before the staves are assembled.
    for (int i = 0; i < work.slurCount; i++)
        if (work.slurs[size_t(i)].rightY < 0) work.slurs[size_t(i)].rightY = work.slurs[size_t(i)].leftY;
    // A failure here doesn't change the return value; the flag is what stops the loop over the
    // systems.
    if (gLayoutWriteHooks.assembleStaveGroup &&
        !gLayoutWriteHooks.assembleStaveGroup(work, firstStave, staveIndex))
        LayoutPageFailed = true;
    // The records are used up by now; left in place they would be written again with the next
    // system.
    clearCounts();
    return placed;
}

// Walks the old page's stream up to its 0x88 end byte and copies the texts TitleKind knows, with
// their positions scaled to the new page size.
void PlaceTitleTexts(LayoutPageWork& work, const PreviousPageLayout& previous) {
    const LayoutParameters& p = CurrentLayout;
    const uint8_t* stream = previous.stream;
    const int32_t size = stream ? previous.length : 0;
    if (previous.pageWidth <= 0 || previous.pageHeight <= 0) return;
    const int version = ScoreFormatVersion;
    const float dpmm = float(p.resolution) / 25.4f;
    for (int32_t at = 0; at < size && stream[at] != 0x88;) {
        const uint8_t* token = stream + at;
        const int32_t length = ScoreTokenLength(token, version);
        // A length of zero would keep the loop on the same token for ever, and a token running
        // past the end can't be read, so either one ends the walk.
        if (length <= 0 || at + length > size) break;
        // Moved on before the tests below, so that each continue goes to the next token.
        at += length;
        if (TokenKindOf(token) != kTextToken) continue;
        const int kind = TitleKind(TextToken::SubCode::Get(token));
        if (kind == 0) continue;
        const int count = std::min(TextCharacterCount(token, version), kTitleTextChars);
        std::wstring text;
        for (int i = 0; i < count; i++) text.push_back(wchar_t(TextCharacterAt(token, version, i)));
        // Stored positions are fifths of a millimetre: with equal page widths and 10 pixels per
        // millimetre, 500 becomes 500 * 10 / 5 = 1000 pixels.
        const int x = RoundFloatHalfAway(float(p.pageWidth) * float(TextPageX(token, version)) /
                                         float(previous.pageWidth) * dpmm / 5.0f);
        const int y = RoundFloatHalfAway(float(p.pageHeight) * float(TextPageY(token, version)) /
                                         float(previous.pageHeight) * dpmm / 5.0f);
        // The width is an estimate of one millimetre per character: 20 characters at 10 pixels per
        // millimetre take 200 pixels.
        const int right = x + int(float(count) * dpmm + 0.5f);
        const int top = y - int(2.0f * dpmm + 0.5f);
        // Texts too long for the short table, or met when it is full, go to the long one; when
        // that is full too, the text is dropped and counted as lost.
        if (count < kShortTextItemChars && work.shortTextCount < kPageShortTextRoom) {
            FillText(work.shortTexts[size_t(work.shortTextCount++)], text, kind, x, top, right, y);
        } else if (work.textCount < kPageTextRoom) {
            FillText(work.texts[size_t(work.textCount++)], text, kind, x, top, right, y);
        } else {
            work.lost[kLostTexts]++;
        }
    }
}

// Nothing reaches the score until AppendPageStreams, so a failure before that leaves its pages as
// they were. The result is that of the last system tried, so a page that ends with a system put
// off returns false.
bool WriteLayoutPage(LayoutState& state, const std::vector<LayoutSystemOutput>& systems, int freeHeight,
                     const PreviousPageLayout* previous, const LayoutHandwritingContext* handwriting,
                     int pageIndex, double lineWidth) {
    // Allocation that fails gives null instead of throwing, so both buffers can be tested together
    // and reported with one message.
    std::unique_ptr<LayoutPageWork> work(new (std::nothrow) LayoutPageWork);
    LayoutStatePtr before = NewScratchLayoutState();
    if (!work || !work->Allocated() || !before) {
        MessageBoxById(IDS_NO_MEMORY_TO_READ_PAGE);
        LayoutPageFailed = true;
        return false;
    }
    const int page = ScorePages.pageCount + 1;
    if (page > kMaxScorePages) MessageBoxById(IDS_MAX_SCORE_PAGES);
    // Held until the function returns, on whichever path.
    PageStreamsTaken streams;
    if (page > kMaxScorePages || !streams.Held()) {
        LayoutPageFailed = true;
        return false;
    }
    // Clears what an earlier page may have left, which would otherwise be appended along with this
    // one.
    FreeScoreStreams(PageStaffStreams);
    // The new page is not a scanned one: nothing of it is shifted against an image.
    MainPageLayout.dx = MainPageLayout.dy = 0;
    if (gLayoutWriteHooks.clearStripFocus) gLayoutWriteHooks.clearStripFocus();
    ReadingScore.entryCount = 0;
    SetLayoutPageMargins(pageIndex, previous);

    const int staves = TotalLayoutStaves();
    const LayoutPageGaps gaps = ComputeLayoutPageGaps(freeHeight, int(systems.size()), staves);
    int y = LayoutPagePixels(CurrentLayout.topMargin);
    int staveIndex = 0;
    bool placed = false;
    for (size_t k = 0; k < systems.size() && !LayoutPageFailed; k++) {
        const LayoutSystemOutput& system = systems[k];
        // The search found these two tables for each system; the rest of the state carries over
        // from the system written before.
        memcpy(state.staffEmpty, system.staffEmpty, sizeof state.staffEmpty);
        memcpy(state.barStartX, system.barStartX, sizeof state.barStartX);
        // Copied after the two tables are in, so a system put off finds them in the state it goes
        // back to.
        CopyLayoutState(*before, state);
        bool deferred = false;
        // The first system gets no state to go back to. It is written even if records are lost, or
        // a system too full for an empty page would be put off without end.
        placed = WriteLayoutSystem(state, *work, int(k), staveIndex, y, gaps.staffGap, system.rows,
                                   handwriting, pageIndex, lineWidth, system.fit.spacing,
                                   k > 0 ? before.get() : nullptr, &deferred);
        // Leaves before anything is counted; the page is closed with the systems it has, and the
        // state stands at the start of the one put off.
        if (deferred) break;
        LayoutSystemsWritten++;
        for (int32_t n : work->lost) LayoutRecordsLost += n;
        memset(work->lost, 0, sizeof work->lost);
        y += gaps.systemGap;
    }
    if (LayoutPageFailed) {
        FreeScoreStreams(PageStaffStreams);
        return false;
    }
    // Has to wait until all systems are written, because WriteLayoutSystem sets the text counts to
    // 0 at the end of each.
    if (previous && pageIndex == 0) PlaceTitleTexts(*work, *previous);
    if (gLayoutWriteHooks.writePageTexts) gLayoutWriteHooks.writePageTexts(*work);
    work->shortTextCount = work->textCount = 0;
    // Called while the page is still in its own streams, before they are copied into the score.
    if (gLayoutWriteHooks.correctRhythms) gLayoutWriteHooks.correctRhythms();

    // The growth has told the user what was missing.
    const bool appended = AppendPageStreams(page);
    FreeScoreStreams(PageStaffStreams);
    if (!appended) {
        LayoutPageFailed = true;
        return false;
    }
    // The score is as large as its largest page: page 1 sets the size and later pages can only
    // raise it. Widths of 2100, 2970 and 2100 leave 2970.
    ScorePageWidth254 =
        page == 1 ? CurrentLayout.pageWidth : std::max(ScorePageWidth254, CurrentLayout.pageWidth);
    ScorePageHeight254 =
        page == 1 ? CurrentLayout.pageHeight : std::max(ScorePageHeight254, CurrentLayout.pageHeight);
    if (gLayoutWriteHooks.pageAppended) gLayoutWriteHooks.pageAppended(page, work->staves, staveIndex);
    return placed;
}

// Returns false without writing a page when there is no memory for the search or it finds no
// system.
bool LayOutNextPage(LayoutState& state, int pageIndex, const PreviousPageLayout* previous,
                    const LayoutHandwritingContext* handwriting) {
    // Reset before the copy is made, so that the search and the writing start from the same
    // values.
    state.carriedExtent = 0;
    state.carriedProfileCount = 0;
    LayoutStatePtr search = NewScratchLayoutState();
    if (!search) return false;
    CopyLayoutState(*search, state);
    // Set before the line width and the search, so both work with the margins the page will be
    // written with.
    SetLayoutPageMargins(pageIndex, previous);
    const double lineWidth = LayoutLineWidth();
    std::vector<LayoutSystemOutput> systems;
    bool everyNotePlaced = false;
    const int16_t freeHeight =
        ChoosePageLayout(*search, systems, everyNotePlaced, pageIndex, handwriting, lineWidth);
    // Given back here, as WriteLayoutPage needs a scratch state of its own.
    search.reset();
    if (systems.empty()) return false;

    // Slot 0 is the base slot; slots 1, 2, ... take the shown tracks' staves.
    StaveAttributes.lineCount[0] = 0;
    StaveAttributes.tablature[0] = 0;
    LoadResourceText(IDS_BASE_STAFF, StaveAttributes.name[0], kStaveNameChars);
    int slot = 1;
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
        if (TrackLeftOut(t)) continue;
        // Stops at the last slot, so staves beyond kScoreSlotCount get no attributes.
        for (int s = 0; s < CurrentLayout.trackStaves[t] && slot < kScoreSlotCount; s++, slot++) {
            StaveAttributes.lineCount[slot] = state.lineCount[t];
            StaveAttributes.tablature[slot] = state.tablature[t];
            wcsncpy(StaveAttributes.name[slot], state.trackNames[t], kStaveNameChars - 1);
            // wcsncpy leaves out the closing zero when the name fills the space, so it is set by
            // hand.
            StaveAttributes.name[slot][kStaveNameChars - 1] = 0;
            StaveAttributes.smallStave[slot] = false;
            StaveAttributes.wholeRow[slot] = false;
            StaveAttributes.hidden[slot] = false;
        }
    }
    return WriteLayoutPage(state, systems, freeHeight, previous, handwriting, pageIndex, lineWidth);
}
