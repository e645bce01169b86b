// layoutdriver.cpp: the staff-height tries, the layout state of a try, the
// page loop with its progress, and the finishing of the new score.
#include "building/layoutdriver.h"

#include <windows.h>

#include <cstring>

#include "building/chordgrouping.h"
#include "pages/currentpages.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/scorehooks.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "foundation/progress.h"

namespace {

// The hooks may be unset, so each one is tested before it is called.
LayoutDriverHooks gLayoutDriverHooks;
LayoutCounts gCounts = {};

// The tries use 6, 4.5, 3.375, 2.53125 and again 2.53125 mm. The last one keeps the height of the
// fourth but turns extentSpacing off.
const int kStaffHeightTries = 5;
const int32_t kProgressDelay = 50;  // clock units of ten milliseconds
// The stave length a new score is given until its first page is shown (tenths
// of a millimetre, stored halved in the score file beside the stave size).
const int32_t kNewScoreStaveLength = 4000;

// Dividing before the cast keeps the largest tick count, about 429 million after the division,
// within a signed 32-bit value.
int32_t Clock() { return int32_t(GetTickCount() / 10); }

// In single-list mode the staves of a track share list 0, and callers tell the notes apart by
// their staff and voice fields. Otherwise each staff has its own list.
const TrackVoice& LayoutList(int track, int staff) {
    return SingleNoteListMode ? NoteTracks[track].voices[0] : NoteTracks[track].voices[staff];
}

bool AnyNotes() {
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
        if (TrackLeftOut(t)) continue;
        for (int s = 0; s < kMaxTrackStaves; s++)
            if (NoteTracks[t].voices[s].count > 0) return true;
    }
    return false;
}

// Counts two staves for a track with two or more voices and one for any other, so voice counts of
// 1, 2 and 4 give five staves. Unlike AnyNotes, it also counts tracks that are left out.
int SumTrackStaves() {
    int staves = 0;
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++) staves += NoteTracks[t].voiceCount >= 2 ? 2 : 1;
    return staves;
}

// Clef, key and time signature from the tokens of a staff voice's first item.
void ReadOpeningSignatures(LayoutState& state, int t, int s, int v) {
    // A voice without notes has its cursor at the end of the list and returns here, which leaves
    // the defaults in place.
    const TrackVoice& list = LayoutList(t, s);
    const int32_t cursor = state.noteCursor[t][s][v];
    if (cursor < 0 || uint32_t(cursor) >= list.count) return;
    const TrackNote& note = list.notes[cursor];
    // A note can have rests in front of it. While the rest cursor still points at one of them,
    // that rest is the voice's first item; otherwise it is the note's own event.
    const TrackItem& item = state.restCursor[t][s][v] < note.restCount
                                ? note.restItems[state.restCursor[t][s][v]]
                                : note.eventItem;
    for (int32_t at = 0; item.tokens && at < item.tokenLength;) {
        const uint8_t* token = item.tokens + at;
        const int32_t length = ScoreTokenLength(token);
        // A length of zero would loop for ever and one past the end would read beyond the item, so
        // either ends the walk.
        if (length <= 0 || at + length > item.tokenLength) break;
        at += length;
        switch (TokenKindOf(token)) {
        case kClefToken:
            // The clef number is the top five bits plus one: a first byte of 0x10 gives 3.
            state.clef[t][s].clef = (token[0] >> 3) + 1;
            state.clef[t][s].octave = token[1] & 7;
            break;
        case kKeyToken:
            // This leaves only the switch. The position has already moved on, so the walk
            // continues with the next token and the key set so far stays.
            if (token[0] & 0x80) break;
            // Bits 4 to 6 hold the size of the key and bit 3 its sign, where a clear bit means
            // negative: 0x38 gives 3 and 0x30 gives -3.
            state.key[t][s] = (token[0] >> 4) & 7;
            if (!(token[0] & 0x08)) state.key[t][s] = -state.key[t][s];
            break;
        case kTimeToken:
            if (token[1] & 0x80) break;
            // The numerator is the top five bits and the denominator a power of two counted down
            // from 7: bytes 0x30 and 0x04 give 6 and 1 << 3, so 6/8. The time is shared by the
            // whole state, so the last staff voice that carries one decides.
            state.timeNumerator = token[0] >> 3;
            state.timeDenominator = 1 << (7 - (token[1] & 7));
            break;
        default: break;
        }
    }
}

// Builds the starting state of one try in two rounds: first the cursors and track attributes, then
// the opening signatures, which are read through those cursors. Without attributes a track gets
// five lines and its own name.
void PrepareLayoutState(LayoutState& state, bool extentSpacing, const TrackLayoutAttributes* attributes,
                        const int32_t* barLineCodes) {
    memset(&state, 0, sizeof state);
    state.extentSpacing = extentSpacing;
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
        if (TrackLeftOut(t)) continue;
        for (int s = 0; s < CurrentLayout.trackStaves[t]; s++) {
            const TrackVoice& list = LayoutList(t, s);
            for (int v = 0; v < CurrentLayout.voicesPerStaff[t][s]; v++) {
                // The cursor starts at the first note of this staff and voice. If there is none it
                // ends up equal to the list's count, which means nothing is left to place.
                uint32_t i = 0;
                while (i < list.count && (list.notes[i].staff != s || list.notes[i].voice != v)) i++;
                state.noteCursor[t][s][v] = int32_t(i);
            }
        }
        state.lineCount[t] = attributes ? attributes->lineCount[t] : 5;
        state.tablature[t] = attributes ? attributes->tablature[t] : 0;
        state.staffFlag[t] = attributes ? attributes->staffFlag[t] : 0;
        // wcsncpy writes no terminator when the name fills the limit; the zero left by the memset
        // above ends the string.
        wcsncpy(state.trackNames[t], attributes ? attributes->name[t] : NoteTracks[t].name,
                kTrackNameChars - 1);
    }
    for (int b = 0; b < kMaxLayoutBars; b++) state.barLineCodes[b] = barLineCodes ? barLineCodes[b] : 48;
    // Set before the signatures are read, since a score without a time token must keep 4/4.
    state.timeNumerator = 4;
    state.timeDenominator = 4;
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
        if (TrackLeftOut(t)) continue;
        for (int s = 0; s < CurrentLayout.trackStaves[t]; s++)
            for (int v = 0; v < CurrentLayout.voicesPerStaff[t][s]; v++)
                ReadOpeningSignatures(state, t, s, v);
    }
}

// Measures progress by comparing the note cursors with the number of notes in the lists. The clock
// starts when the object is created.
struct Progress {
    int32_t start = Clock();
    int64_t total = 0;
    bool open = false;

    // Depends on SingleNoteListMode, so the mode must be set first. It adds to total and is
    // therefore called once per run, not once per try.
    void Count() {
        for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
            const int lists = SingleNoteListMode ? 1 : (NoteTracks[t].voiceCount >= 2 ? 2 : 1);
            for (int s = 0; s < lists; s++) total += NoteTracks[t].voices[s].count;
        }
    }
    void AfterPage(const LayoutState& state) {
        int64_t placed = 0;
        for (int t = 0; t < TrackCount && t < kMaxTracks; t++) placed += state.noteCursor[t][0][0];
        // The window appears only after half a second and only while at most half the notes are
        // placed, so a layout that is nearly done does not flash it up.
        if (!open && Clock() - start >= kProgressDelay && placed <= total / 2) {
            ShowProgressWindow(ResourceString(IDS_CREATING_SCORE).c_str(), false, false);
            open = true;
        }
        if (open && total > 0) SetProgressPercent(int(placed * 100 / total));
    }
    // Can be called repeatedly: the driver closes the window before a message, and the Restore
    // destructor calls this again without effect.
    void Close() {
        if (open) CloseProgressWindow();
        open = false;
    }
};

// Margins for the staff-height test and the first page.
void StartMargins(const PreviousPageLayout* previous) { SetLayoutPageMargins(0, previous); }

}  // namespace

void SetLayoutDriverHooks(const LayoutDriverHooks& hooks) { gLayoutDriverHooks = hooks; }

LayoutCounts LastLayoutCounts() { return gCounts; }

double LayoutTryStaffHeight(int attempt) {
    double height = 6.0;
    for (int i = 1; i <= attempt && i <= 3; i++) height *= 0.75;
    return height;
}

// Reckons 2.32 staff heights for each staff, in millimetres: ten staves at 6 mm need 139.2 mm.
double MinimumStavesHeight() {
    const double h = CurrentLayout.staffHeight;
    return (2 * 0.66 * h + h) * TotalLayoutStaves();
}

static void ClearPageImageMode() {
    if (gLayoutDriverHooks.clearPageImageMode) gLayoutDriverHooks.clearPageImageMode();
}

// Runs once before the tries and again in each, because the stored stave size follows the height
// being tried. Page size and stave count are set only while the score has no pages; a score that
// already has pages keeps its own.
void ApplyLayoutPageSettings(const LayoutPageSize* pageSize, bool portrait, bool fromHandwriting) {
    if (!fromHandwriting) {
        MainScore.resolution = 300;
        ReadingScore.resolution = 300;
        // The laid-out pages are drawn, not scanned: no page image goes with them.
        CurrentStoredPage = -1;
        ClearPageImageMode();
    }
    CurrentLayout.resolution = 300;
    if (ScorePages.pageCount == 0) {
        int32_t width = 2100, height = 2970;
        if (pageSize) {
            // Inches to tenths of a millimetre: 8.5 by 11 becomes 2159 by 2794. Without a given
            // size the page is A4.
            width = int32_t(pageSize->width * 254);
            height = int32_t(pageSize->height * 254);
        }
        if (!portrait) std::swap(width, height);
        CurrentLayout.pageWidth = width;
        CurrentLayout.pageHeight = height;
        const int staves = fromHandwriting ? SumTrackStaves() : TotalLayoutStaves();
        // One more than the staves, because the staff slots of a page are counted from 1.
        MainScore.staveCount = staves + 1;
        ReadingScore.staveCount = staves + 1;
    }
    CurrentLayout.pageStaffSlots = MainScore.staveCount;
    ComputeScoreMetrics(MainScore);
    // A new score has no staves to measure yet: it takes the try's staff
    // height, which is also what a score file written before its first page
    // is shown stores.
    if (ScorePages.pageCount == 0 && !fromHandwriting) {
        // Stored in tenths of a millimetre and truncated, so a height of 3.375 mm becomes 33.
        MainScore.typicalStaveSize = int32_t(CurrentLayout.staffHeight * 10);
        MainScore.staveLength = kNewScoreStaveLength;
    }
    // No page is being read: the page list shows no reading progress.
    ReadingProgressScale = 1;
    ReadingProgressValue = 0;
}

// Closes the old score, then lays the tracks out with smaller and smaller staves until a try
// places every note. A failed try removes its pages before the next begins. Messages, margins and
// the view update follow only after the tries have ended.
LayoutOutcome CreateScoreFromTracks(bool skipViewUpdate, const LayoutPageSize* pageSize, bool portrait,
                                    const TrackLayoutAttributes* attributes, const int32_t* barLineCodes,
                                    PreviousPageLayout* previous, const LayoutHandwritingContext* handwriting,
                                    bool fromHandwriting) {
    gCounts = {};
    SingleNoteListMode = fromHandwriting ? 0 : 1;
    HandwrittenPageFlag = 0;
    HandwritingScoreFlag = 0;
    // While the layout runs, the assembly places notes exactly (no bar
    // re-timing, no markers for empty staves) and the stave geometry takes
    // straight lines; both flags come back on every way out.
    struct Restore {
        HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        Progress progress;
        uint8_t tracksLayout = TracksLayoutActive, fromTracks = LayoutFromTracks;
        ~Restore() {
            SetCursor(cursor);
            progress.Close();
            SingleNoteListMode = 0;
            TracksLayoutActive = tracksLayout;
            LayoutFromTracks = fromTracks;
        }
    } restore;

    // Attached texts keep their size relative to the staves of the score they came from.
    const double oldStaffHeight = MainScore.typicalStaveSize / 10.0;
    if (!CloseScore(IDS_SAVE_CREATED_SCORE, false, true)) return kLayoutCancelled;
    MainScore.staveCount = 1 + SumTrackStaves();
    if (!fromHandwriting && !AnyNotes()) return kLayoutNoNotes;

    TracksLayoutActive = 1;
    LayoutFromTracks = 1;
    CountLayoutVoices();
    const int staves = TotalLayoutStaves();
    ScoreFormatVersion = 5;
    restore.progress.Count();
    if (gLayoutDriverHooks.suspendAdvancedCorrection) gLayoutDriverHooks.suspendAdvancedCorrection(true);
    // Handwriting uses a fixed reference height, a given page size uses the old score's height,
    // and in the remaining case 0 is stored.
    CurrentLayout.referenceStaffHeight = fromHandwriting ? 11.43 : pageSize ? oldStaffHeight : 0;
    CurrentLayout.staffHeight = 6.0;
    ApplyLayoutPageSettings(pageSize, portrait, fromHandwriting);
    StartMargins(previous);
    LayoutRecordsLost = 0;
    LayoutSystemsWritten = 0;

    bool success = false, cramped = false;
    // A page has 64 staff slots: a score with more staves cannot be laid out.
    for (int attempt = 0; attempt < kStaffHeightTries && staves <= kPageStaffSlots && !success; attempt++) {
        const bool extentSpacing = attempt < kStaffHeightTries - 1;
        CurrentLayout.staffHeight = LayoutTryStaffHeight(attempt);
        ApplyLayoutPageSettings(pageSize, portrait, fromHandwriting);
        StartMargins(previous);
        const double usable =
            CurrentLayout.pageHeight / 10.0 - CurrentLayout.topMargin - CurrentLayout.bottomMargin;
        // A height at which not even one system fits is skipped before anything is written, so
        // there is nothing to clean up. With 277 mm usable, 20 staves need 278.4 mm at 6 mm and
        // are skipped, but 208.8 mm at 4.5 mm and are tried.
        if (MinimumStavesHeight() > usable) continue;
        if (previous && previous->placeTextsForStaffHeight)
            previous->placeTextsForStaffHeight(*previous, CurrentLayout.staffHeight);
        LayoutStatePtr state = NewLayoutState(), snapshot = NewScratchLayoutState();
        if (!state || !snapshot) break;
        PrepareLayoutState(*state, extentSpacing, attributes, barLineCodes);
        LayoutRecordsLost = 0;
        LayoutSystemsWritten = 0;
        LayoutPageFailed = false;
        bool placed = false;
        for (int page = 0;; page++) {
            // The copy shows afterwards whether the page moved any cursor. A page that placed
            // nothing would be followed by the same page without end, so the loop stops there and
            // the try counts as failed.
            CopyLayoutState(*snapshot, *state);
            placed = LayOutNextPage(*state, page, previous, handwriting);
            restore.progress.AfterPage(*state);
            if (LayoutPageFailed) placed = false;
            if (placed || LayoutPageFailed || CompareLayoutCursors(*snapshot, *state) == 0) break;
        }
        if (placed) {
            success = true;
            cramped = !extentSpacing;
            break;
        }
        if (fromHandwriting) {
            // Deletes from the last page backwards until none is left, since the next try sets its
            // page size and stave count only for a score without pages.
            while (ScorePages.pageCount > 0) {
                ScorePages.currentPage = ScorePages.pageCount;
                DeleteScorePage(true, nullptr);
            }
        } else {
            CloseScore(0, !pageSize, false);
        }
        // Another staff height does not bring memory or the page streams back.
        if (LayoutPageFailed) break;
    }
    gCounts = {ScorePages.pageCount, LayoutSystemsWritten};

    LayoutOutcome outcome = kLayoutDone;
    if (!fromHandwriting) {
        if (!success) {
            // The progress window is closed first so that it does not stay open beside the
            // message.
            restore.progress.Close();
            MessageBoxById(IDS_LAYOUT_TROUBLE);
            OpenBackupFile();
            outcome = kLayoutFailed;
        } else if (cramped) {
            restore.progress.Close();
            MessageBoxById(IDS_MANY_STAVES_PER_SYSTEM);
            outcome = kLayoutCramped;
        }
    }
    if (success && LayoutRecordsLost > 0) MessageBoxById(IDS_LAYOUT_RECORDS_LOST, int(LayoutRecordsLost));
    // Comes before the return for a failed layout, so the correction is resumed on every path that
    // suspended it. The two early returns above happen before the suspension.
    if (gLayoutDriverHooks.suspendAdvancedCorrection) gLayoutDriverHooks.suspendAdvancedCorrection(false);
    if (!success) return outcome;

    if (gLayoutDriverHooks.automaticPageMargins && gLayoutDriverHooks.automaticPageMargins()) {
        if (gLayoutDriverHooks.paintHitBoxesOffScreen) gLayoutDriverHooks.paintHitBoxesOffScreen();
        if (gLayoutDriverHooks.realignScorePage) gLayoutDriverHooks.realignScorePage();
    }
    if (!skipViewUpdate) {
        ScoreSaved = false;
        UnsavedNewScore = true;
        SetScoreWindowTitles(ScoreFilePath);
        if (ScorePages.pageCount > 0) {
            AutoSaveBackup(true, false);
            ClearPageImageMode();
        }
        SetCurrentScorePage(false, 1, true, false);
        UpdatePageCounter();
        UpdateCommandStates();
        ResetScoreView();
    }
    return outcome;
}
