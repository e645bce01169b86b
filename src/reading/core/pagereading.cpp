// pagereading.cpp: the page-reading thread's body.
#include "reading/core/pagereading.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/core/language.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/engine.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/stavelocation.h"
#include "platform/qhw/qhw.h"
#include "reading/core/bigsymbols.h"
#include "reading/core/noteheads.h"
#include "reading/core/readingjob.h"
#include "reading/core/stavegroup.h"
#include "resources/resourceids.h"
#include "score/scorehooks.h"

// Takes one page from its image to notes and symbols in the page streams. ReadPage settles the
// staves (stored or located afresh) and the resolution, starts the engine, makes working copies,
// has the page recognised by the engine or, for handwriting, by the QHW library, then walks the
// staves and closes a group at the end of each system. The application is reached through gHooks,
// the engine and the group steps through the replaceable tables gEngine and gStages. ReadState
// releases what a read holds. Abort flag, progress, score and stream hold are globals, so two
// reads must not overlap.
ReadingSettings PageReadingSettings;

namespace {

// Entries may be null: an optional one is tested before each call and its step left out, while a
// missing loadPage fails the read, and so does a missing locateStaves when no stored staves are
// usable. ReadPage reads the table without a lock, so it must be set before a read starts.
PageReadingHooks gHooks;

const wchar_t kEngineInitFailed[] =
    L"Orvak Engine initialisation failed.\n\nPlease try reinstalling Merrowdale";
// In the order of the four QHW calls in ReadPage: a failure numbered 1 to 4 there picks entry
// number minus one.
const wchar_t* const kQhwProblems[] = {L"QHW Problem (1)", L"QHW Problem (2)", L"QHW Problem (3)",
                                       L"QHW Problem (4)"};
const unsigned kTextMaxPagesReached = IDS_READING_MAX_PAGES;
const unsigned kTextNoMemoryForPage = IDS_NO_MEMORY_FOR_PAGE;
const int kLowestReadableDpi = 198;
const int kAssumedDpi = 300;
// A provisional scale, in force from the settled staves until ReadPage works out its budget from
// the counts of staves and systems.
const int kProgressScaleForStaves = 16384;
const int kMaxExtraLetters = 1023;

int EngineInitDefault(const char* language, const char* extraLetters) {
    engine::SetEngineLanguage(language, extraLetters);
    return engine::EngineInit();
}
// The engine's loader answers null on success, which becomes 0 here; ReadPage takes a nonzero
// answer as failure, as it does for init and recognisePage.
int LoadBitmapDefault(const uint8_t* bits, int32_t width, int32_t height) {
    return engine::LoadPageBitmap(bits, width, height, 0) == nullptr ? 0 : 1;
}
int StavesDefault(const StaveRecord* staves, const int16_t* profiles, int32_t count) {
    return engine::StavesFromApplication(reinterpret_cast<const uint8_t*>(staves), profiles, count);
}
int RecogniseDefault() { return engine::RecognisePage(0.8f); }
void ReleaseDefault() {
    engine::ReleasePageBitmap();
    engine::EngineRelease();
}

// Plain copies of function tables, used without a lock by the reading thread; exchange them
// through SetReadingEngine and SetReadingStages only while no read is running.
ReadingEngineSeam gEngine = DefaultReadingEngine();
ReadingStages gStages = DefaultReadingStages();

// The default stages: the stave's noteheads and big symbols; no tablature
// numbers are read and no rhythm is corrected, and those stages only test
// whether the read is to stop.
bool ReadNoteheads(ReadingPass& pass, int stave, int staff, int group) {
    PageWorkingSet& set = *pass.set;
    return ReadStaveNoteheads(pass.page->image, pass.staves, pass.staveCount, stave, set.notes.get(),
                              &set.noteCount, staff, group, pass.handwritten);
}
// PollReadingAbort answers nonzero while the read may go on, and a stage answers true for the
// same, so the result passes through unchanged.
bool NoTabNumbers(ReadingPass&, int, int, int) { return PollReadingAbort(0) != 0; }
// The key scan reads the working copy, whose stave lines are gone: on the
// page image its search boxes hold line ink and never shrink to the
// accidentals. The classifier scan keeps the page image it reads best.
bool BigSymbols(ReadingPass& pass, int stave, int staff, int group) {
    PageWorkingSet& set = *pass.set;
    // Only the pixel pointer is exchanged. The working copy was allocated with the page image's
    // row bytes and height, so width, height and stride still describe it.
    BitPlane copy = pass.page->image;
    if (pass.firstCopy) copy.bits = pass.firstCopy;
    return FindBigSymbols(pass.page->image, pass.staves, pass.staveCount, stave, set.symbols.get(),
                          &set.symbolCount, staff, group, pass.handwritten, &copy);
}
void NoRhythmCorrection() {}
uint32_t NoStreamsHold() { return 0; }
void NoGiveBack(uint32_t) {}

// A read that ends without a merge gives its hold on the page streams back
// before it says so; a page to merge keeps it for the merge.
void Post(ReadingPost message) {
    if (message == ReadingPost::kReadingDone) ReleaseReadingStreams();
    if (gHooks.post) gHooks.post(message);
}

void ShowError(const wchar_t* text) {
    if (gHooks.showError) gHooks.showError(text);
}

// The outermost pixels count as outside: in an image 1000 wide, a right edge of 999 passes and
// 1000 does not, and a left edge of 0 fails. StoredStavesUnusable applies the same limits to
// stored staves.
bool StaveOutsideImage(const StaveRecord& s, int32_t width, int32_t height) {
    return s.left < 1 || s.right >= width || s.top < 1 || s.bottom >= height;
}

// The score record's rows follow the staves, so that its metrics can be taken.
void StavesToLayoutRows(const StaveRecord* staves, int count, ScoreRecord& score) {
    // Staves beyond kMaxLayoutRows get no row, so the metrics are taken from the first ones alone.
    score.layoutRowCount = std::min(count, kMaxLayoutRows);
    for (int i = 0; i < score.layoutRowCount; i++) {
        ScoreLayoutRow& row = score.layoutRows[i];
        // The row is reset first, because ReadingScore outlives a page and fields not set below
        // would keep an earlier page's values.
        row = ScoreLayoutRow();
        row.left = staves[i].left;
        row.top = staves[i].top;
        row.right = staves[i].right;
        row.bottom = staves[i].bottom;
        row.lineCount = staves[i].lineCount;
        row.kind = staves[i].kind;
        row.storedSpacing = staves[i].storedSpacing;
    }
}

// Everything the read holds, released on every ending (also when a fatal
// engine error unwinds through it).
struct ReadState {
    // The buffers and the stave table are lent to the stages by raw pointer through ReadingPass,
    // so this object must outlive the pass and every stage call.
    PageToRead page;
    PageWorkingSet set;
    std::unique_ptr<uint8_t[]> firstCopy, greyCopy;
    // A handwritten page's pixels as the library reads them: the area round
    // the staves with their lines still drawn, since the library takes the
    // lines out under the pen's ink itself; a copy with our lines already
    // erased has lost the heads and rests that sat on them.
    std::unique_ptr<uint8_t[]> libraryCopy;
    StaveRecord staves[kReadingStaveTable] = {};
    int staveCount = 0;
    bool engineStarted = false;
    bool qhwStarted = false;
    // True once the page has been handed to the merge, which then owns the hold on the page
    // streams; the destructor must not give it back in that case.
    bool pageReadPosted = false;

    ~ReadState() {
        set.Free();
        if (qhwStarted) {
            QHW_ReleaseBitmap();
            QHW_Deinitialise();
        }
        if (engineStarted) gEngine.release();
        // This global still points at the page's pixels; it is emptied so that nothing reaches
        // them through it after the read.
        ReadingStavePage.image = BitPlane();
        // A read that unwound (a fatal engine error) posted nothing: its hold goes back here.
        if (!pageReadPosted) ReleaseReadingStreams();
    }
};

// Allocates without throwing and reports a failure through the hook; the caller must test for
// null. The bytes are uninitialised, so the whole copy has to be filled before use.
std::unique_ptr<uint8_t[]> AllocCopy(size_t bytes) {
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bytes]);
    if (!copy && gHooks.showAllocFailure) gHooks.showAllocFailure(kTextNoMemoryForPage, bytes);
    return copy;
}

// The first working copy of a handwritten page keeps only the area round the staves.
void CopyAroundStaves(const BitPlane& image, uint8_t* copy, const StaveRecord* staves, int count, int dpi) {
    int leftmost = staves[0].left, rightmost = staves[0].right;
    for (int i = 1; i < count; i++) {
        leftmost = std::min<int>(leftmost, staves[i].left);
        rightmost = std::max<int>(rightmost, staves[i].right);
    }
    int firstByte = (leftmost - dpi / 8) / 8, lastByte = (rightmost + dpi / 8) / 8;
    int firstRow = staves[0].top - dpi, lastRow = staves[count - 1].bottom + dpi;
    for (int y = 0; y < image.height; y++) {
        uint8_t* out = copy + int64_t(y) * image.rowBytes;
        const uint8_t* in = image.Row(y);
        bool rowKept = y >= firstRow && y <= lastRow;
        for (int b = 0; b < image.rowBytes; b++)
            out[b] = rowKept && b >= firstByte && b <= lastByte ? in[b] : 0;
    }
}

// A page's set-up: every option of the page mode, 4/4 and the treble-clef
// code on each of its staves.
QHWSetupParams MakeSetupParams(int staveCount) {
    QHWSetupParams params{};
    params.flags = 0x7fe;
    params.timeNumerator = 4;
    params.timeDenominator = 4;
    // Staves beyond the library's slots are left out, and unused slots keep the zeros of the
    // initialisation.
    for (int i = 0; i < std::min(staveCount, kQHWSetupStaffSlots); i++) params.staves[i].clefCode = 1;
    return params;
}

// Packs the samples of all staves into one block, since each StaveLineProfile is a record of its
// own: stave i starts at i * kProfileLines * kProfileSamples. The profiles array must hold at
// least count entries.
std::vector<int16_t> ContiguousProfiles(const StaveLineProfile* profiles, int count) {
    std::vector<int16_t> out(size_t(count) * kProfileLines * kProfileSamples);
    for (int i = 0; i < count; i++)
        std::memcpy(&out[size_t(i) * kProfileLines * kProfileSamples], profiles[i].samples,
                    sizeof profiles[i].samples);
    return out;
}

// The common ending: the page goes to the merge only when it was not aborted
// and at least one group reached the streams; anything else would merge the
// streams of an earlier page again.
void EndRead(ReadState& st) {
    if (!ReadingAbortFlag && StaveGroupWritten) {
        // Set before the post, so that ~ReadState leaves the stream hold to the merge. ReadingBusy
        // is not cleared on this route, only on the one below.
        st.pageReadPosted = true;
        Post(ReadingPost::kPageRead);
        return;
    }
    ReadingStarting = 0;
    ReadingBusy = 0;
    Post(ReadingPost::kReadingDone);
}

// A cancel leaves the page's place in the queue to the user; a failure of the
// page itself takes it out, or the queue would read it again at once, without
// end, telling the failure each time.
void EndFailed(ReadState& st) {
    if (!ReadingAbortFlag && gHooks.setPageAside) gHooks.setPageAside();
    // Raised after the test above, which must still tell a cancel from a failure, and before
    // EndRead, which then refuses the merge even if a group has already reached the streams.
    ReadingAbortFlag = 1;
    EndRead(st);
}

// Steps of the read; false when the read ended (its ending already taken).
void ReadPage(ReadState& st) {
    // Both this flag and StaveGroupWritten decide the ending in EndRead, so they are cleared
    // before the first step that can end the read; a value left from the last page would send this
    // one the wrong way.
    ReadingAbortFlag = 0;
    StaveGroupWritten = 0;
    StavesLocatedByEngine = 0;
    ReadingStarting = 1;
    HandwritingScoreFlag = 0;
    LayoutFromTracks = 0;
    // The page streams are the read's from here to its ending (or the merge):
    // a handwriting worker assembling a bar is waited for.
    ReadingStreamsHold = gStages.takePageStreams();
    if (gHooks.emptyPageStreams) gHooks.emptyPageStreams();

    int pages = gHooks.scorePageCount ? gHooks.scorePageCount() : 0;
    if (pages >= kMaxScorePagesRead) {
        if (GetReadingServiceHooks().showStatusMessage)
            GetReadingServiceHooks().showStatusMessage(kTextMaxPagesReached);
        return EndFailed(st);
    }
    if (pages == 0 && gHooks.setFirstPageFlag) gHooks.setFirstPageFlag();

    PageToRead& page = st.page;
    if (!gHooks.loadPage || !gHooks.loadPage(&page) || !page.layout) return EndFailed(st);
    bool pageHandwritten = (page.flags & kPageFlagHandwritten) != 0;
    // Either the page's own flag or the user's setting is enough; from here on the choice picks
    // the recogniser, the kind of working copy and which hooks run.
    bool handwritten = pageHandwritten || PageReadingSettings.readHandwrittenMusic;
    ReadingHandwritten = handwritten ? 1 : 0;
    HandwrittenPageFlag = ReadingHandwritten;

    ReadingScore.staveCount = MainScore.staveCount;
    if (gHooks.attachInput) gHooks.attachInput();
    if (page.flags & kPageFlagOwnPlace) {
        // The wanted place sits in the upper 16 bits of the flags. With 3 pages in the score, 2
        // stays 2, 9 is cut to 4, and 0 also becomes 4, the place after the last page.
        int place = int(page.flags >> 16);
        place = std::min(place, pages + 1);
        ReadingInsertPosition = place < 1 ? pages + 1 : place;
    } else {
        ReadingInsertPosition = pages + 1;
    }
    if (gHooks.markPageBeingRead) gHooks.markPageBeingRead();
    ReadingScore.resolution = page.resolution;
    ReadingScore.imageWidth = page.image.width;
    ReadingScore.imageHeight = page.image.height;
    ComputeScoreMetrics(ReadingScore);
    AbortPollTick = ReadingClockTicks() + 5;
    if (!page.image.bits) return EndFailed(st);

    ReadingStavePage.record = &ReadingScore;
    ReadingStavePage.profiles = page.layout->profiles;
    ReadingStavePage.image = page.image;
    ReadingStavePage.handwrittenPageShown = false;

    for (StaveRecord& s : st.staves) s.system = 0;
    if (!st.set.Allocate()) return EndFailed(st);
    if (gHooks.recordViewExtent) gHooks.recordViewExtent(ReadingViewExtent);

    // Stored staves come from files: any one that cannot be a stave of this
    // image drops them all, so that they are located afresh.
    PageLayout& layout = *page.layout;
    // The count comes from a file too, so it is brought into the table's range before it is used
    // as a loop bound.
    int stored = std::clamp<int>(layout.staveCount, 0, kMaxPageStaves);
    if (handwritten)
        for (int i = 0; i < stored; i++)
            if (layout.staves[i].lineCount != 5) stored = 0;
    if (StoredStavesUnusable(layout.staves, stored, page.image.width, page.image.height)) stored = 0;
    // Written back even when it is 0, so that the layout does not go on claiming staves that were
    // just rejected.
    layout.staveCount = stored;

    if (stored == 0) {
        int count = 0;
        if (!gHooks.locateStaves || !gHooks.locateStaves(page.image, st.staves, &count)) {
            layout.staveCount = 0;
            ReadingStarting = 0;
            return EndRead(st);
        }
        st.staveCount = std::clamp(count, 0, kReadingStaveTable);
        StavesLocatedByEngine = 1;
        int kept = 0;
        for (int i = 0; i < st.staveCount && kept < kMaxPageStaves; i++)
            if (!StaveOutsideImage(st.staves[i], page.image.width, page.image.height))
                layout.staves[kept++] = ToStoredStave(st.staves[i]);
        layout.staveCount = kept;
    } else {
        int system = -1;
        for (int i = 0; i < stored; i++) {
            // Systems are renumbered from 0 without gaps, a new one starting wherever the stored
            // number changes: 3, 3, 7 becomes 0, 0, 1. The system count and the group loop further
            // down rely on this numbering.
            if (i == 0 || layout.staves[i].system != layout.staves[i - 1].system) system++;
            st.staves[i] = FromStoredStave(layout.staves[i]);
            st.staves[i].system = int16_t(system);
        }
        st.staveCount = stored;
        // Only staves without a valid stored profile are measured again; this needs
        // ReadingStavePage, which was pointed at this page above.
        for (int i = 0; i < stored; i++)
            if (!layout.profiles[i].profileValid)
                CalculateStavePositions(st.staves[i], i, ReadingStavePage, true);
    }

    if (gHooks.pageShownInView && gHooks.pageShownInView() && gHooks.copyStavesToPageView)
        gHooks.copyStavesToPageView(layout);
    ReadingStarting = 0;

    if (st.staveCount < 1) {
        ReadingBusy = 0;
        ReadingStarting = 0;
        Post(ReadingPost::kReadingDone);
        return;
    }
    StaveBoxCount = std::min(st.staveCount, kMaxStaveBoxes);
    for (int i = 0; i < StaveBoxCount; i++) {
        const StaveRecord& s = st.staves[i];
        StaveBox& box = StaveBoxes[i];
        box.left = s.left;
        box.right = s.right;
        // The box must hold a curved or sloping stave, so the highest of its left, middle and
        // right heights is taken, and the bottom is shifted by the same differences. With top 100,
        // bottom 180, middle 92 and right 106, the box runs from 92 to 186.
        box.top = std::min({s.top, s.curveRightY, s.curveMidY});
        box.bottom = int16_t(
            std::max({int(s.bottom), s.bottom + s.curveRightY - s.top, s.bottom + s.curveMidY - s.top}));
    }

    StavesToLayoutRows(st.staves, st.staveCount, ReadingScore);
    if (ReadingScore.resolution < kLowestReadableDpi) {
        // The order matters: the metrics depend on the resolution, so they are first taken at the
        // assumed 300, the resolution is derived from the stave size found that way, and they are
        // taken again with the result. A typical size of 40 gives 200.
        ReadingScore.resolution = kAssumedDpi;
        ComputeScoreMetrics(ReadingScore);
        ReadingScore.resolution = ResolutionFromStaveHeight(ReadingScore.typicalStaveSize);
        ComputeScoreMetrics(ReadingScore);
        page.resolution = ReadingScore.resolution;
        if (gHooks.storePageResolution) gHooks.storePageResolution(ReadingScore.resolution);
    } else {
        ComputeScoreMetrics(ReadingScore);
    }

    ReadingProgressScale = kProgressScaleForStaves;
    ReadingProgressValue = 0;
    ReportReadingProgress(0);

    // Engine start.
    std::string extra;
    if (PageReadingSettings.ocrLanguage != 0 && gHooks.ocrCharacterSet) {
        // Only characters that fit one byte above the ASCII range are passed on; others are
        // dropped, as are those after the first 1023.
        for (wchar_t c : gHooks.ocrCharacterSet())
            if (c >= 161 && c <= 255 && int(extra.size()) < kMaxExtraLetters) extra.push_back(char(c));
    }
    // Set before the call, so that the engine is also released when init fails or a fatal error
    // unwinds out of it.
    st.engineStarted = true;
    if (gEngine.init(EngineLanguageFor(PageReadingSettings.ocrLanguage), extra.c_str()) != 0) {
        ShowError(kEngineInitFailed);
        return EndFailed(st);
    }
    if (gEngine.loadPageBitmap(page.image.bits, page.image.width, page.image.height) != 0)
        return EndFailed(st);
    ReportReadingProgress(4);
    // Kept in a local for the rest of the function, because a handwritten page hands the same
    // block to QHW_SetupStaves later.
    std::vector<int16_t> profiles = ContiguousProfiles(layout.profiles, st.staveCount);
    gEngine.stavesFromApplication(st.staves, profiles.data(), st.staveCount);
    ReportReadingProgress(24);

    // Working copies.
    size_t bytes = size_t(page.image.rowBytes) * size_t(page.image.height);
    st.firstCopy = AllocCopy(bytes);
    if (!st.firstCopy) return EndFailed(st);
    if (!handwritten && page.grey.pixels) {
        size_t greyBytes = size_t(page.grey.stride) * size_t(page.grey.height);
        // The grey copy may be missing: a failed allocation is reported but the read goes on with
        // pass.greyCopy null. A missing first copy ends it.
        st.greyCopy = AllocCopy(greyBytes);
        if (st.greyCopy) std::memcpy(st.greyCopy.get(), page.grey.pixels, greyBytes);
    }
    if (handwritten) {
        CopyAroundStaves(page.image, st.firstCopy.get(), st.staves, st.staveCount, ReadingScore.resolution);
        // Must be taken before the loop that removes the stave lines, which works on the first
        // copy.
        st.libraryCopy = AllocCopy(bytes);
        if (!st.libraryCopy) return EndFailed(st);
        std::memcpy(st.libraryCopy.get(), st.firstCopy.get(), bytes);
    } else
        std::memcpy(st.firstCopy.get(), page.image.bits, bytes);

    // Borrows everything from st and page and owns nothing; the stages write their finds through
    // pass.set.
    ReadingPass pass;
    pass.page = &page;
    pass.firstCopy = st.firstCopy.get();
    pass.greyCopy = st.greyCopy.get();
    pass.staves = st.staves;
    pass.staveCount = st.staveCount;
    pass.set = &st.set;
    pass.handwritten = handwritten;

    for (int i = 0; i < st.staveCount; i++) {
        if (gHooks.removeStaveLines) gHooks.removeStaveLines(pass, i);
        if (handwritten) {
            // Moves from 33 to 66 in equal steps: three staves report 44, 55 and 66.
            ReportReadingProgress(33 + 33 * (i + 1) / st.staveCount);
            if (ReadingAbortFlag) return EndRead(st);
        }
    }

    if (!handwritten) {
        // The engine stops early on a cancel too: EndFailed keeps a cancelled
        // page in the queue.
        if (gEngine.recognisePage() != 0) return EndFailed(st);
        if (gHooks.estimateSingleLineSpacing) gHooks.estimateSingleLineSpacing(st.staves, st.staveCount);
    } else {
        // Set ahead of QHW_Initialise, so the destructor releases the library even when a step
        // below fails.
        st.qhwStarted = true;
        // The chain stops at the first step that fails and keeps its number, so a later call never
        // runs on a library that was not set up.
        int failed = 0;
        const uint16_t* labels = nullptr;
        if (!QHWSucceeded(QHW_Initialise(gHooks.programInstance)))
            failed = 1;
        else if (!QHWSucceeded(QHW_SetupBitmap(page.image.bits, st.libraryCopy.get(), 0, page.image.width,
                                               page.image.height, ReadingScore.resolution,
                                               MakeSetupParams(st.staveCount))))
            failed = 2;
        else if (!QHWSucceeded(QHW_SetupStaves(st.staves, profiles.data(), st.staveCount)))
            failed = 3;
        else if (!QHWSucceeded(QHW_ReadBitmap(&labels, ReportQHWProgress, PollReadingAbort, nullptr)))
            failed = 4;
        if (failed)
            ShowError(kQhwProblems[failed - 1]);
        else if (ReadingAbortFlag)
            return EndRead(st);
    }

    if (!handwritten) {
        if (gHooks.findChars && !gHooks.findChars(pass)) return EndFailed(st);
        if (gHooks.readPageText && !gHooks.readPageText(pass)) return EndFailed(st);
    }

    if (pages == 0 && gHooks.nameNewScore) gHooks.nameNewScore(page.name);
    if (gHooks.assignStaffInstruments)
        gHooks.assignStaffInstruments(pass, pages);
    else
        AssignStaffInstruments(st.staves, st.staveCount);

    // Taken from the last stave's system number, which works because systems are numbered upwards
    // from 0.
    int systems = st.staves[st.staveCount - 1].system + 1;
    int budget = 3 * systems + 2 * st.staveCount;
    if (PageReadingSettings.readText) budget += 9;
    if (PageReadingSettings.readSlurs) budget += st.staveCount;
    if (PageReadingSettings.readArticulation) budget += systems;
    // The budget weighs the work still to come. Two systems and four staves give 14, with text,
    // slurs and articulation 29, hence a scale of 145; the bar then starts at 117, about four
    // fifths of it.
    int scale = int(float(budget) * 5.0000005f);
    ReadingProgressScale = scale;
    ReadingProgressValue = int(float(scale) * 0.8f + 1.0f);

    // Stored again because the hooks called since the first storing were handed the stave table
    // and may have changed it.
    layout.staveCount = std::min(st.staveCount, kMaxPageStaves);
    for (int i = 0; i < layout.staveCount; i++) layout.staves[i] = ToStoredStave(st.staves[i]);
    if (gHooks.emptyPageStreams) gHooks.emptyPageStreams();

    int group = 0;
    for (int i = 0; i < st.staveCount; i++) {
        // staffInSystem counts from 1 and the stages count from 0, so the instruments must have
        // been assigned before this loop.
        int staff = st.staves[i].staffInSystem - 1;
        int32_t start = ReadingClockTicks();
        if (st.staves[i].kind == kStaveTablature) {
            if (!gStages.readTabNumbers(pass, i, staff, group)) return EndRead(st);
            ReadingTiming("Guitar tab numbers: %d\n", ReadingClockTicks() - start);
        } else {
            if (!gStages.readStaveNoteheads(pass, i, staff, group)) return EndRead(st);
            ReadingTiming("Noteheads: %d\n", ReadingClockTicks() - start);
        }
        start = ReadingClockTicks();
        if (!gStages.findBigSymbols(pass, i, staff, group)) return EndRead(st);
        ReadingTiming("Bigsymbols: %d\n", ReadingClockTicks() - start);
        // The test for the last stave comes first and keeps staves[i + 1] inside the table. For
        // systems 0, 0, 1, 1 the groups close after staves 1 and 3, and group moves from 0 to 2,
        // always the first stave of the current system.
        if (i == st.staveCount - 1 || st.staves[i + 1].system != st.staves[i].system) {
            if (!gStages.finishStaveGroup(pass, group)) return EndRead(st);
            group = i + 1;
        }
    }
    // Runs once every group is in the streams and before EndRead, since the merge may take them as
    // soon as the page is posted.
    gStages.correctStreamRhythms();
    EndRead(st);
}

}  // namespace

// Fields that the stored form lacks, staffInSystem among them, start at zero;
// AssignStaffInstruments or its hook fills that one in later.
StaveRecord FromStoredStave(const PageStaveRecord& p) {
    StaveRecord s{};
    s.left = p.left;
    s.right = p.right;
    s.top = p.top;
    s.bottom = p.bottom;
    s.lineCount = p.lineCount;
    s.lineThickness = p.lineThickness;
    s.slope = p.slope;
    s.system = p.system;
    s.curveMidX = p.curveMidX;
    s.curveMidY = p.curveMidY;
    s.curveRightY = p.curveRightY;
    s.kind = p.kind;
    s.storedSpacing = p.storedSpacing;
    s.gapStartX = p.gapStartX;
    s.gapEndX = p.gapEndX;
    return s;
}

PageStaveRecord ToStoredStave(const StaveRecord& s) {
    PageStaveRecord p;
    p.left = s.left;
    p.top = s.top;
    p.right = s.right;
    p.bottom = s.bottom;
    p.slope = s.slope;
    p.system = s.system;
    p.lineCount = s.lineCount;
    p.lineThickness = s.lineThickness;
    p.curveMidX = s.curveMidX;
    p.curveMidY = s.curveMidY;
    p.curveRightY = s.curveRightY;
    p.kind = s.kind;
    p.storedSpacing = s.storedSpacing;
    p.gapStartX = s.gapStartX;
    p.gapEndX = s.gapEndX;
    return p;
}

void SetPageReadingHooks(const PageReadingHooks& hooks) { gHooks = hooks; }
const PageReadingHooks& GetPageReadingHooks() { return gHooks; }

ReadingEngineSeam DefaultReadingEngine() {
    return {EngineInitDefault, LoadBitmapDefault, StavesDefault, RecogniseDefault, ReleaseDefault};
}
void SetReadingEngine(const ReadingEngineSeam& seam) { gEngine = seam; }

ReadingStages DefaultReadingStages() {
    return {ReadNoteheads,      NoTabNumbers,  BigSymbols, FinishStaveGroup,
            NoRhythmCorrection, NoStreamsHold, NoGiveBack};
}
ReadingStages GetReadingStages() { return gStages; }
void SetReadingStages(const ReadingStages& stages) { gStages = stages; }

// The exchange leaves 0 behind, so a hold is given back once even though both Post and ~ReadState
// call this after a read without a merge. The second call passes 0, which a replaced stage has to
// accept.
void ReleaseReadingStreams() { gStages.givePageStreamsBack(ReadingStreamsHold.exchange(0)); }

// Codes without a case of their own, 0 included, read as English.
const char* EngineLanguageFor(int32_t ocrLanguage) {
    switch (ocrLanguage) {
    case 1: return "German";
    case 2: return "French";
    case 3: return "Spanish";
    case 4: return "Italian";
    case 7: return "Danish";
    case 9: return "Dutch";
    case 103: return "Latin";
    default: return "English";
    }
}

// Numbers the staves from 1 within their system and sets the score's count one above the largest
// number: systems of two and three staves give 1, 2, 1, 2, 3 and a count of 4.
void AssignStaffInstruments(StaveRecord* staves, int count) {
    int largest = 0;
    for (int i = 0; i < count; i++) {
        staves[i].staffInSystem = int16_t(GetStaveIndexInSystem(staves, count, i) + 1);
        largest = std::max<int>(largest, staves[i].staffInSystem);
    }
    ReadingScore.staveCount = largest + 1;
}

// Holds only for a size measured at 300 dpi, which ReadPage sets first. The factors come to 5 dpi
// per unit, so 60 gives 300; a size of 0 would give 0 and falls back to 300.
int32_t ResolutionFromStaveHeight(int32_t typicalTenthsMm) {
    int32_t dpi = int32_t(typicalTenthsMm / (254.0 / 300.0) * 25.4 / 6 + 0.5);
    return dpi < 1 ? kAssumedDpi : dpi;
}

// One bad stave condemns the whole set. Equal top and bottom are allowed, as a stave of one line
// may have no height, but the width must be positive. An empty set passes, and ReadPage then
// locates the staves itself.
bool StoredStavesUnusable(const PageStaveRecord* staves, int count, int32_t width, int32_t height) {
    for (int i = 0; i < count; i++) {
        const PageStaveRecord& s = staves[i];
        if (s.left < 1 || s.right >= width || s.top < 1 || s.bottom >= height) return true;
        if (s.lineCount < 1 || s.lineCount > kProfileLines || s.right <= s.left || s.bottom < s.top)
            return true;
    }
    return false;
}

void ReadPageOnThread() {
    engine::RunEngineGuarded([] {
        // Declared inside the guarded function, so that its destructor runs before
        // RunEngineGuarded returns, also when the engine gives up midway.
        ReadState state;
        ReadPage(state);
    });
}
