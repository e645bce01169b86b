// The reading queue (order, cancelling, the 400-page refusal, failed starts,
// a page whose read fails, read by the real job,
// placement of scans) and the page list's upkeep (natural order, scans again
// when a score file vanished, working documents kept inside their folder), in
// a temporary profile with a fake reading start.
#include "views/readingqueue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/privatemessages.h"
#include "engine/core/hooks.h"
#include "pages/currentpages.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "pages/sprites.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/pipeline/pagereadingthread.h"
#include "reading/pipeline/stavelocate.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "views/pagelist.h"
#include "views/pageupkeep.h"
#include "resources/resourceids.h"

namespace readingqueue_test {

namespace fs = std::filesystem;

// Texts of the message boxes raised since the last reset, in order, so a test can check both how
// many appeared and what they said.
std::vector<std::wstring> gBoxes;
// No is the default answer, so a question the code asks is refused unless the test sets IDYES
// first.
int gBoxAnswer = IDNO;
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    // A null text is kept as an empty string, because a std::wstring cannot be built from a null
    // pointer.
    gBoxes.push_back(text ? text : L"");
    return gBoxAnswer;
}

std::vector<int> gStarts;
bool gStartSucceeds = true;
// The attempt is logged before the refusal, so a failed start still counts in gStarts and can be
// told from no start at all. On success it sets the two globals that show a page is being read.
// Nothing here ends that read, so the queue stays busy until ResetGlobals or the code under test
// clears it.
bool FakeStart(int record) {
    gStarts.push_back(record);
    if (!gStartSucceeds) return false;
    ReadingBusy = 1;
    ReadingPageIndex = record;
    return true;
}

// Adapts RecheckPageFiles, which takes a bool, to the hook's int flag.
int RecheckHook(int flag, int index) { return RecheckPageFiles(flag != 0, index); }

// The target place is kept in the upper 16 bits of the flags and counts only while
// kPageTargetPlace is set; 7 << 16 gives 7. The unsigned cast keeps a high place from being
// shifted down as a negative number. Without the flag the answer is 0, which is no valid place
// since places start at 1.
int TargetOf(const PageRecord& r) { return (r.flags & kPageTargetPlace) ? int(uint32_t(r.flags) >> 16) : 0; }
bool Marked(const PageRecord& r) { return (r.flags & kPageMarkedForReading) != 0; }

// Gives each test its own profile folder, empty page and score globals, and hooks that log a
// reading start or a message box instead of performing it. Tests build their state with AddRecord
// and MakeScore, call the queue or upkeep functions directly, and then look at the globals,
// gStarts and gBoxes.
class ReadingQueue : public testing::Test {
protected:
    void SetUp() override {
        // The counter separates the tests of one run and the process id separates runs going on at
        // the same time, so no two share files.
        static int next = 0;
        root_ = fs::temp_directory_path() /
                (L"rqueue_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(next++));
        fs::create_directories(root_ / L"Velkorant" / L"VazadIvoza_v5");
        // The override has to be in place before InitDataFolder and BuildPagesPath, so that the
        // folders they work out lie under root_ and not in the user's real profile.
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        wchar_t folder[MAX_PATH];
        ASSERT_TRUE(BuildPagesPath(folder, L"Working Documents"));
        working_ = folder;
        fs::create_directories(working_);
        ResetGlobals();
        PageStoreHooks store;
        store.scorePages = CopyScorePagePlaces;
        SetPageStoreHooks(store);
        CurrentPagesHooks current;
        current.recheckPageFiles = RecheckHook;
        current.isWorkingDocument = IsWorkingDocument;
        SetCurrentPagesHooks(current);
        ReadingQueueHooks queue;
        // A test that needs the real reading job replaces this hook again after SetUp.
        queue.startPageReading = FakeStart;
        SetReadingQueueHooks(queue);
        previousBox_ = SetMessageBoxHandler(RecordBox);
    }
    // The globals are emptied while the test's hooks are still installed, then the hooks go back.
    // Default-constructed hooks are enough for three of the sets; the score file hooks and the box
    // handler return to what they were before the test.
    void TearDown() override {
        ResetGlobals();
        SetReadingQueueHooks(ReadingQueueHooks());
        SetCurrentPagesHooks(CurrentPagesHooks());
        SetPageStoreHooks(PageStoreHooks());
        SetScoreFileHooks(savedFileHooks_);
        SetMessageBoxHandler(previousBox_);
        SetAppDataFolderForTesting(nullptr);
        // The data folder path is cleared as well, since it would otherwise still name the folder
        // removed below.
        DataFolderPath[0] = L'\0';
        // With an error code remove_all reports a failure instead of throwing, so a file still
        // held open cannot make the teardown fail.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Also called at the start of each case in the table tests, so that one case leaves no pages,
    // boxes or starts to the next. It touches neither hooks nor files on disk, nor messages
    // waiting in the thread's queue.
    void ResetGlobals() {
        PageList.count = 0;
        CurrentStoredPage = -1;
        WarningPageList.count = 0;
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ClearScorePagePlaces();
        // The default name stands for a score that has no file yet; the test that puts away a
        // never saved score starts from it.
        wcscpy(ScoreFilePath, kDefaultScoreName);
        ScoreFileTitle[0] = 0;
        ScoreSaved = true;
        ReadingBusy = 0;
        ReadingPageIndex = -1;
        ReadingAbortFlag = 0;
        gBoxes.clear();
        gBoxAnswer = IDNO;
        gStarts.clear();
        gStartSucceeds = true;
    }

    // Appends a record and returns its index. Folder number and page id follow from that index
    // (record 2 gets 102 and 5002), so ids are distinct within a list but start over after a
    // reset. A page belongs to the current score only once a test copies its pageId into
    // ScorePagePlaces.
    int AddRecord(const wchar_t* name, uint8_t state = 0, const std::wstring& score = L"", int place = 0) {
        PageRecord& page = PageList.records[PageList.count];
        page = PageRecord{};
        page.folderNumber = int16_t(100 + PageList.count);
        wcscpy(page.name, name);
        page.resolution = 300;
        page.state = state;
        page.pageId = 5000 + PageList.count;
        // One character less than the buffer is copied; the terminator is there because the record
        // was just reset to an empty PageRecord.
        wcsncpy(page.scorePath, score.c_str(), kScorePathChars - 1);
        // The place within the score: positive for a kept page, negative for one not kept, as the
        // renumbering test shows.
        page.removedMark = int16_t(place);
        return PageList.count++;
    }
    // A score of `count` pages whose ids are no listed record's, page `current` shown.
    void MakeScore(int count, int current) {
        ScorePages.pageCount = count;
        ScorePages.currentPage = current;
        // Places count from 1, so entry 0 is not set. Three pages get ids 901 to 903, and even 400
        // pages stop at 1300, well below the 5000 where record ids begin.
        for (int p = 1; p <= count; p++) ScorePagePlaces[p].pageId = 900 + p;
    }
    std::wstring Working(const wchar_t* name) const { return working_ + L"\\" + name; }
    static void Touch(const std::wstring& path) {
        // The parent is created first because an output stream does not create folders, and some
        // cases name a folder that does not exist yet.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(fs::path(path)) << "x";
    }

    fs::path root_;
    std::wstring working_;
    MessageBoxHandler previousBox_ = nullptr;
    // Taken when the fixture is constructed, before a test can call ConnectScoreFileToPageStore,
    // so TearDown restores the hooks from before the test.
    ScoreFileHooks savedFileHooks_ = GetScoreFileHooks();
};

// ---- The queue ----

TEST_F(ReadingQueue, ARunningReadingStopsOnlyWhenTheQueueChangedAboveIt) {
    struct Case {
        const char* name;
        void (*change)();
        bool aborts;
    };
    // B, record 1, is the page being read. A mark on record 2 can wait its turn; a mark on record
    // 0 puts another page first, and clearing B's own mark leaves the read without a purpose.
    const Case cases[] = {
        {"a page below is marked",          [] { PageList.records[2].flags |= kPageMarkedForReading; },  false},
        {"a page above is marked",          [] { PageList.records[0].flags |= kPageMarkedForReading; },  true },
        {"the page being read is unmarked", [] { PageList.records[1].flags &= ~kPageMarkedForReading; },
         true                                                                                                 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGlobals();
        for (const wchar_t* name : {L"A", L"B", L"C"}) AddRecord(name);
        PageList.records[1].flags |= kPageMarkedForReading;
        // The first call starts B and FakeStart leaves it busy, so the second call, after the
        // change, has to decide about a running read.
        ReadNextMarkedPage();
        ASSERT_EQ(std::vector<int>{1}, gStarts);
        c.change();
        ReadNextMarkedPage();
        EXPECT_EQ(c.aborts, ReadingAbortFlag != 0);
        EXPECT_EQ(1u, gStarts.size());  // nothing else starts while a page is read
    }
}

TEST_F(ReadingQueue, AWarnedPageIsSkippedAndFiledAtTheEnd) {
    MakeScore(2, 1);
    int warned = AddRecord(L"A");
    int next = AddRecord(L"B");
    // The score has two pages, so place 7 lies beyond its end; the target must become 3, the place
    // after the last page.
    PageList.records[warned].flags |=
        kPageMarkedForReading | kPageWarningDeferred | kPageAutoRead | kPageTargetPlace | (7 << 16);
    PageList.records[next].flags |= kPageMarkedForReading;
    ReadNextMarkedPage();
    // One call both sets the warned page aside and starts the next one; the queue does not stop at
    // a page it skips.
    EXPECT_EQ(std::vector<int>{next}, gStarts);
    const PageRecord& r = PageList.records[warned];
    EXPECT_FALSE(Marked(r));
    EXPECT_EQ(0, r.flags & kPageAutoRead);
    EXPECT_EQ(3, TargetOf(r)) << "a stored target beyond the end becomes the end";
    EXPECT_NE(0, r.flags & kPageWarningDeferred) << "the warning still waits to be seen";
}

// The real reading job reads the stored page 0; any later page only starts.
bool ReadFirstPageForReal(int record) {
    // Later pages go to FakeStart, which posts no message, so the test can see that the queue
    // moved on without a second real read.
    if (record != 0) return FakeStart(record);
    // FakeStart is not called on this path, so the start has to be logged here.
    gStarts.push_back(record);
    return StartPageReading(record);
}

// Stores a 1-bit page as the page store does: every byte of its rows `fill`,
// or random when fill is negative.
void StorePage(int fill) {
    const int width = 640, height = 400;
    // The area needs room for the sprite's data ahead of its pixel rows as well as for the image
    // itself.
    int64_t bytes = kSpritePixelRows + SpriteImageBytes(width, height, kSpriteMode1Bit);
    SpriteArea* area = InitSpriteArea(malloc(size_t(bytes)), int32_t(bytes));
    // The sprite calls return null on success and an error otherwise.
    ASSERT_EQ(nullptr, CreateSprite(area, "scan", width, height, kSpriteMode1Bit));
    SpriteHeader sprite{};
    ASSERT_EQ(nullptr, FindSprite(area, "scan", &sprite));
    // A fixed seed makes the noise page the same in each case and each run, so the outcome does
    // not vary by chance.
    srand(7);
    for (int y = 0; y < height; y++)
        for (int b = 0; b < width / 8; b++)
            sprite.pixels[size_t(y) * sprite.rowBytes + b] = uint8_t(fill < 0 ? rand() : fill);
    FreePageImageAreas();
    PageImageAreas.resolutionDpi = 300;
    // From here the area belongs to PageImageAreas, which was emptied just before; this function
    // does not free it directly.
    PageImageAreas.pageImage = area;
    GetSpriteName(area, PageImageAreas.pageImageName, sizeof PageImageAreas.pageImageName);
    // A failed ASSERT leaves this helper but not the test that called it, which is why the caller
    // checks the number of pages afterwards.
    ASSERT_TRUE(AddPage(true));
    FreePageImageAreas();
}

// The stored scan of page 0, spoiled after it was stored.
std::wstring ScanOfFirstPage() {
    wchar_t path[MAX_PATH];
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(BuildScanFilePath(path, MAX_PATH, PageList.records[0].folderNumber));
    return path;
}
void RemoveScan() { EXPECT_TRUE(fs::remove(fs::path(ScanOfFirstPage()))); }
void TruncateScan() {
    const fs::path scan(ScanOfFirstPage());
    // Half of the file remains, so it can still be found and opened but ends before its data does;
    // this is a different failure from a missing scan.
    fs::resize_file(scan, fs::file_size(scan) / 2);
}

// One stave inside the page, as if located; the engine is then refused.
bool OneStaveLocated(const BitPlane&, StaveRecord* staves, int* count) {
    staves[0] = StaveRecord{};
    // The box lies well within the 640 by 400 page that StorePage makes.
    staves[0].left = 40, staves[0].right = 600, staves[0].top = 150, staves[0].bottom = 230;
    staves[0].lineCount = 5, staves[0].lineThickness = 2;
    staves[0].curveMidY = staves[0].curveRightY = 150;
    staves[0].gapStartX = staves[0].gapEndX = -1;
    *count = 1;
    return true;
}
// This function and the next two fail one engine step each, all with a nonzero result.
int RefuseEngine(const char*, const char*) { return -1; }
int RefuseBitmap(const uint8_t*, int32_t, int32_t) { return 1; }
int RecognitionFails() { return 1; }
// What the engine does when the queue stops the read (a page above marked).
int RecognitionCancelled() {
    // The return value is the same as in RecognitionFails, so the abort flag alone tells a stopped
    // read from a failed one.
    ReadingAbortFlag = 1;
    return 1;
}

// The engine's steps a case replaces (null: the engine's own); any of them
// set means one stave is located, so that the read reaches the engine.
struct EngineSteps {
    int (*init)(const char*, const char*);
    int (*loadBitmap)(const uint8_t*, int32_t, int32_t);
    int (*recognise)();
};
// Starts from the installed hooks and the default engine each time, so a step replaced for one
// case is not carried into the next. With no step replaced, the real stave location runs and finds
// nothing on a blank or noisy page.
void UseEngineSteps(const PageReadingHooks& installed, const EngineSteps& steps) {
    PageReadingHooks reading = installed;
    ReadingEngineSeam engine = DefaultReadingEngine();
    if (steps.init) engine.init = steps.init;
    if (steps.loadBitmap) engine.loadPageBitmap = steps.loadBitmap;
    if (steps.recognise) engine.recognisePage = steps.recognise;
    if (steps.init || steps.loadBitmap || steps.recognise) reading.locateStaves = OneStaveLocated;
    SetPageReadingHooks(reading);
    SetReadingEngine(engine);
}

// A page whose read cannot succeed ends its read for that page: it is
// unmarked, the user is told once, and the queue goes on. Left marked, it was
// read again at once, over and over (and a failure's box shown each time).
TEST_F(ReadingQueue, APageWhoseReadFailsIsSetAsideAndTheNextIsRead) {
    // These four sets are saved before InstallPageReading, and SetUp and TearDown do not cover
    // them, so the test puts them back itself at the end.
    const PageReadingHooks savedReading = GetPageReadingHooks();
    const ReadingServiceHooks savedServices = GetReadingServiceHooks();
    const engine::EngineHooks savedEngine = engine::GetEngineHooks();
    const StaveGeometryHooks savedGeometry = GetStaveGeometryHooks();
    SetReadingThreadStarter([](unsigned(__stdcall * body)(void*)) {
        // Because the body runs before the starter returns, the whole read is over by the time
        // ReadNextMarkedPage comes back.
        body(nullptr);  // on this thread: its messages land in this queue
        return true;
    });
    InstallPageReading();
    // Taken after the installation: this is the working set that UseEngineSteps varies for each
    // case.
    const PageReadingHooks installed = GetPageReadingHooks();
    PageReadingProgramHooks program;
    // Lets the end of one read go back to the queue, which is how page 1 gets started without the
    // test asking for it.
    program.readNextPage = ReadNextMarkedPage;
    SetPageReadingProgramHooks(program);
    StaveLocationHooks location;
    location.readingPageIndex = [] { return int(ReadingPageIndex); };
    SetStaveLocationHooks(location);
    ReadingQueueHooks queue;
    queue.startPageReading = ReadFirstPageForReal;
    SetReadingQueueHooks(queue);

    const EngineSteps engineAsIs{nullptr, nullptr, nullptr};
    // clang-format off
    struct Case {
        const char* name;
        int fill;
        void (*spoil)();        // after the page is stored
        EngineSteps engine;
        bool noStavesWarning;   // else no warning waits
        size_t boxesWhileRead;  // the failure told at once
        bool cancelled;         // the read was stopped, not failed
    };
    // The cases differ in how the failure is told. A page without staves leaves a warning waiting;
    // a missing or damaged scan and a refused engine raise a box during the read; a bitmap that is
    // not taken and a failed recognition give neither. A cancelled read gives neither as well, but
    // keeps its mark.
    const Case cases[] = {
        {"a blank page",                    0,  nullptr,      engineAsIs,                                 true,  0, false},
        {"noise",                           -1, nullptr,      engineAsIs,                                 true,  0, false},
        {"the scan file is gone",           -1, RemoveScan,   engineAsIs,                                 false, 1, false},
        {"the scan is truncated",           -1, TruncateScan, engineAsIs,                                 false, 1, false},
        {"the engine is refused",           -1, nullptr,      {RefuseEngine, nullptr, nullptr},           false, 1, false},
        {"the engine cannot take the page", -1, nullptr,      {nullptr, RefuseBitmap, nullptr},           false, 0, false},
        {"the recognition fails",           -1, nullptr,      {nullptr, nullptr, RecognitionFails},       false, 0, false},
        {"the read is cancelled",           -1, nullptr,      {nullptr, nullptr, RecognitionCancelled},   false, 0,  true },
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGlobals();
        StorePage(c.fill);
        // Page 1 is there to be next in the queue; it never reaches the real job, so its blank
        // content does not matter.
        StorePage(0);
        ASSERT_EQ(2, PageList.count);
        // The scan is spoiled only now, since the helpers find the file through record 0, which
        // StorePage has just added.
        if (c.spoil) c.spoil();
        UseEngineSteps(installed, c.engine);
        for (int i = 0; i < 2; i++) PageList.records[i].flags |= kPageMarkedForReading;
        MSG message;
        // Empties the queue of messages left by an earlier case, because an old PM_READINGDONE
        // would be taken for the end of this case's read.
        while (PeekMessageW(&message, nullptr, PM_READINGDONE, PM_PAGEREAD, PM_REMOVE)) {
        }

        ReadNextMarkedPage();
        if (c.cancelled) {
            EXPECT_TRUE(Marked(PageList.records[0])) << "a cancel leaves the page in the queue";
            EXPECT_TRUE(gBoxes.empty());
            while (PeekMessageW(&message, nullptr, PM_READINGDONE, PM_PAGEREAD, PM_REMOVE)) {
            }
            // FinishPageReading is not called for a cancelled read, so the checks below on the
            // page set aside do not apply to it.
            continue;
        }
        // What the frame does with each read's ending (a few rounds at most).
        for (int round = 0;
             round < 4 && PeekMessageW(&message, nullptr, PM_READINGDONE, PM_PAGEREAD, PM_REMOVE); round++) {
            // Round one finishes page 0 and starts page 1, which posts nothing, so the loop
            // normally ends there. A page left marked would be read again and post again; the
            // limit of four rounds then ends the loop and the check on gStarts fails. PM_PAGEREAD
            // would mean that a read had produced something to merge.
            ASSERT_EQ(PM_READINGDONE, message.message) << "nothing to merge";
            FinishPageReading();
        }

        EXPECT_EQ((std::vector<int>{0, 1}), gStarts) << "read once, then the next page";
        EXPECT_EQ(c.boxesWhileRead, gBoxes.size());
        const PageRecord& failed = PageList.records[0];
        EXPECT_FALSE(Marked(failed));
        EXPECT_EQ(c.noStavesWarning, (failed.flags & kPageWarningDeferred) != 0);
        // Boxes shown during the read were counted above; they are cleared so that the next check
        // sees just the waiting warning.
        gBoxes.clear();
        ShowPageReadingWarning(0);
        const std::vector<std::wstring> warning{ResourceString(IDS_NO_STAVES_LOCATED)};
        EXPECT_EQ(c.noStavesWarning ? warning : std::vector<std::wstring>{}, gBoxes);
        while (PeekMessageW(&message, nullptr, PM_READINGDONE, PM_PAGEREAD, PM_REMOVE)) {
        }
    }
    // Runs once after all cases, as UseEngineSteps sets the engine and the reading hooks afresh
    // for each of them.
    SetReadingEngine(DefaultReadingEngine());
    SetReadingThreadStarter(nullptr);
    SetStaveLocationHooks(StaveLocationHooks{});
    SetPageReadingProgramHooks(PageReadingProgramHooks{});
    SetPageReadingHooks(savedReading);
    SetReadingServiceHooks(savedServices);
    engine::SetEngineHooks(savedEngine);
    SetStaveGeometryHooks(savedGeometry);
}

TEST_F(ReadingQueue, AFullScoreOrAFailedStartUnmarksThePage) {
    struct Case {
        const char* name;
        int scorePages;
        bool startSucceeds;
        size_t boxes, starts;
    };
    // With 400 pages the queue refuses with a box before it tries a start; when the start fails
    // there was one attempt and no box. In both cases the page loses its mark and its target, or
    // the next call would try it again.
    const Case cases[] = {
        {"400 pages",   400, true,  1, 0},
        {"start fails", 3,   false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGlobals();
        MakeScore(c.scorePages, 1);
        gStartSucceeds = c.startSucceeds;
        int page = AddRecord(L"A");
        // The target 2 lies inside both scores, so its removal comes from the refusal and not from
        // the place being out of range.
        PageList.records[page].flags |= kPageMarkedForReading | kPageAutoRead | kPageTargetPlace | (2 << 16);
        ReadNextMarkedPage();
        EXPECT_EQ(c.boxes, gBoxes.size());
        if (c.boxes) {
            EXPECT_EQ(ResourceString(IDS_MAX_SCORE_PAGES), gBoxes[0]);
        }
        EXPECT_EQ(c.starts, gStarts.size());
        EXPECT_FALSE(Marked(PageList.records[page]));
        EXPECT_EQ(0, PageList.records[page].flags & (kPageAutoRead | kPageTargetPlace));
        EXPECT_EQ(0, ReadingBusy.load());
    }
}

TEST_F(ReadingQueue, PlacingBeforeTheCurrentPageFilesTheScanInItsPlace) {
    MakeScore(5, 3);
    AddRecord(L"Other");
    int scan = AddRecord(L"Scan");
    CurrentStoredPage = scan;
    // One less than the current page, 3 - 1 = 2, asks for the place in front of it, so the stored
    // target is 3 and the page now at 3 will follow the scan.
    PlaceScanForReading(ScorePages.currentPage - 1);
    ASSERT_STREQ(L"Scan", PageList.records[0].name) << "the placed scan leads the queue";
    // The scan moved from index 1 to 0, and the current stored page must move with it or it would
    // point at the other record.
    EXPECT_EQ(0, CurrentStoredPage);
    EXPECT_TRUE(Marked(PageList.records[0]));
    EXPECT_EQ(3, TargetOf(PageList.records[0]));
    EXPECT_EQ(std::vector<int>{0}, gStarts);
    // Placing a scan does not yet add a page to the score, so the count stays at 5.
    EXPECT_EQ(5, ScorePages.pageCount);
}

TEST_F(ReadingQueue, ReplacingTheOnlyPageClearsTheScoreFirst) {
    MakeScore(1, 1);
    int scan = AddRecord(L"Scan");
    CurrentStoredPage = scan;
    // Passing the current page itself means replacement. The score has no other page, so it is
    // emptied and the scan gets place 1.
    PlaceScanForReading(ScorePages.currentPage);
    EXPECT_EQ(0, ScorePages.pageCount);
    EXPECT_TRUE(Marked(PageList.records[0]));
    EXPECT_EQ(1, TargetOf(PageList.records[0]));
    EXPECT_EQ(std::vector<int>{0}, gStarts);
}

TEST_F(ReadingQueue, ReReadingAPageOfTheScoreNeedsAYes) {
    MakeScore(3, 1);
    int scan = AddRecord(L"Scan", 3, L"C:\\Scores\\S.opt", 2);
    // The matching id is what makes the record page 2 of the current score; without it there would
    // be nothing to ask about.
    ScorePagePlaces[2].pageId = PageList.records[scan].pageId;
    CurrentStoredPage = scan;
    PlaceScanForReading(4);
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_NE(std::wstring::npos, gBoxes[0].find(L"read as page 2 in the current score"))
        << gBoxes[0].c_str();
    EXPECT_FALSE(Marked(PageList.records[scan])) << "No leaves the page alone";
    EXPECT_EQ(3, ScorePages.pageCount);
    EXPECT_TRUE(gStarts.empty());

    gBoxAnswer = IDYES;
    // The same call with Yes removes the old page, 3 - 1 = 2 pages, and turns the record back into
    // an unread scan. The place passed is 4, but the page's old place 2 wins.
    PlaceScanForReading(4);
    EXPECT_EQ(2, ScorePages.pageCount) << "the old page 2 left the score";
    EXPECT_EQ(-1, ScorePageNumberOfRecord(0));
    EXPECT_TRUE(Marked(PageList.records[0]));
    EXPECT_EQ(0, PageList.records[0].state);
    EXPECT_EQ(2, TargetOf(PageList.records[0])) << "read again into its old place";
    EXPECT_EQ(std::vector<int>{0}, gStarts);
}

TEST_F(ReadingQueue, ScorePageNumberOfRecordFindsThePlaceOfItsPage) {
    MakeScore(3, 1);
    int outside = AddRecord(L"A");
    int inside = AddRecord(L"B");
    ScorePagePlaces[3].pageId = PageList.records[inside].pageId;
    CurrentStoredPage = inside;
    // The result counts from 0 while the places count from 1, so place 3 gives 2. An argument of
    // -1 means the current stored page, and -1 as a result means not in the score, which also
    // covers index 7 in a list of two.
    EXPECT_EQ(2, ScorePageNumberOfRecord(inside));
    EXPECT_EQ(2, ScorePageNumberOfRecord(-1));
    EXPECT_EQ(-1, ScorePageNumberOfRecord(outside));
    EXPECT_EQ(-1, ScorePageNumberOfRecord(7));
}

TEST_F(ReadingQueue, AReadingWarningIsShownOnceByItsKind) {
    struct Case {
        const char* name;
        int kind;
        // Zero where no box is expected.
        UINT text;
    };
    const Case cases[] = {
        {"no staves",                0, IDS_NO_STAVES_LOCATED },
        {"no non-percussion staves", 4, IDS_NO_ORDINARY_STAVES},
        {"unknown kind",             9, 0                     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGlobals();
        int page = AddRecord(L"A");
        // The kind sits in bits 8 to 11, so kind 4 is stored as 0x400.
        PageList.records[page].flags |= kPageWarningDeferred | (c.kind << 8);
        ShowPageReadingWarning(page);
        // The second call must stay silent, because the first one cleared the warning. An unknown
        // kind shows no box but is cleared all the same, or it would wait for ever.
        ShowPageReadingWarning(page);
        ASSERT_EQ(c.text ? 1u : 0u, gBoxes.size());
        if (c.text) {
            EXPECT_EQ(ResourceString(c.text), gBoxes[0]);
        }
        EXPECT_EQ(0, PageList.records[page].flags & (kPageWarningDeferred | 0xF00));
    }
}

// ---- Upkeep ----

TEST_F(ReadingQueue, RecheckSortsReadPagesNaturallyAndRevertsThoseWhoseScoreVanished) {
    std::wstring ten = Working(L"Scan10.opt"), two = Working(L"Scan2.opt");
    Touch(ten);
    Touch(two);
    AddRecord(L"unread");
    AddRecord(L"ten-1", 4, ten, 1);
    AddRecord(L"two-2", 4, two, 2);
    // Deleted.opt is named but never created, unlike the two files touched above.
    int gone = AddRecord(L"gone", 4, Working(L"Deleted.opt"), 1);
    // The pane bit and the warning with its kind are set so that the test can see them dropped
    // when the page becomes a scan again.
    PageList.records[gone].flags |= kPageListPaneBit | kPageWarningDeferred | 0x500;
    AddRecord(L"two-1", 4, two, 1);
    CurrentStoredPage = 4;                    // two-1
    int follow = RecheckPageFiles(false, 1);  // ten-1
    std::vector<std::wstring> order;
    for (int i = 0; i < PageList.count; i++) order.push_back(PageList.records[i].name);
    // The sort moves read pages only: the page that became a scan keeps its line.
    EXPECT_EQ((std::vector<std::wstring>{L"unread", L"two-1", L"two-2", L"gone", L"ten-1"}), order);
    const PageRecord& scan = PageList.records[gone];
    EXPECT_EQ(0, scan.state) << "its score file is gone: a scan again";
    EXPECT_EQ(0, scan.removedMark);
    EXPECT_EQ(0, scan.flags & (kPageListPaneBit | kPageWarningDeferred | 0xF00));
    EXPECT_EQ(4, follow);
    EXPECT_EQ(1, CurrentStoredPage);
}

// A page just read into a new score has no score file, not even a name of
// one, until the score is saved: it must stay in the Scores list as read.
TEST_F(ReadingQueue, APageOfTheCurrentScoreStaysReadWithoutItsFile) {
    const struct {
        const char* name;
        const wchar_t* scorePath;
    } cases[] = {
        {"its file is missing",               L"Waltz"},
        {"a new score with no file name yet", L""     },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGlobals();
        MakeScore(1, 1);
        int page = AddRecord(L"new", 3, c.scorePath, 1);
        PageList.records[page].flags |= kPageListPaneBit;
        // Membership in the current score is what protects the page; a page outside it whose file
        // is missing goes back to being a scan, as in the test above.
        ScorePagePlaces[1].pageId = PageList.records[page].pageId;
        RecheckPageFiles(true, -1);
        EXPECT_EQ(3, PageList.records[page].state);
        EXPECT_EQ(1, PageList.records[page].removedMark);
        // The pane bit is cleared too, so the recheck does more here than leave the page alone.
        EXPECT_EQ(0, PageList.records[page].flags & kPageListPaneBit);
    }
}

TEST_F(ReadingQueue, RenumberingKeepsTheSignOfPagesNotKept) {
    MakeScore(2, 1);
    // Both marks start at a wrong place, 5 and -5, and the places are in the opposite order to the
    // list, so the new numbers can come only from ScorePagePlaces: 2 for the kept page and -1 for
    // the other.
    int kept = AddRecord(L"a", 3, L"S", 5);
    int unkept = AddRecord(L"b", 3, L"S", -5);
    ScorePagePlaces[1].pageId = PageList.records[unkept].pageId;
    ScorePagePlaces[2].pageId = PageList.records[kept].pageId;
    RenumberScorePages();
    EXPECT_EQ(2, PageList.records[kept].removedMark);
    EXPECT_EQ(-1, PageList.records[unkept].removedMark);
    // Naming the score with true keeps all of its pages, so the -1 becomes 1.
    SetScorePagesName(L"C:\\x.opt", true);
    EXPECT_EQ(1, PageList.records[unkept].removedMark);
    EXPECT_STREQ(L"C:\\x.opt", PageList.records[kept].scorePath);
    wchar_t path[kScorePathChars];
    EXPECT_TRUE(ScorePagesFilePath(path, kScorePathChars));
    EXPECT_STREQ(L"C:\\x.opt", path);

    PageList.records[kept].flags |= kPageNewMark;
    PageList.records[unkept].flags |= kPageNewMark;
    // Place 2 holds the kept page, so that page counts as the one shown and the other retains its
    // mark.
    ScorePages.currentPage = 2;
    ClearPageNewMark();
    EXPECT_EQ(0, PageList.records[kept].flags & kPageNewMark) << "the page shown was looked at";
    EXPECT_NE(0, PageList.records[unkept].flags & kPageNewMark);
}

TEST_F(ReadingQueue, OnlyAFileDirectlyInWorkingDocumentsIsAWorkingDocument) {
    struct Case {
        const char* name;
        std::wstring path;
        bool working;
    };
    // The sibling folder and the climbing path both begin with the folder's own text, so comparing
    // the start of the path is not enough: a separator must follow the folder, and what remains
    // must be a plain file name. Case and the kind of slash make no difference.
    const Case cases[] = {
        {"in the folder",     Working(L"Waltz.opt"),      true },
        {"other case",        Working(L"WALTZ.OPT"),      true },
        {"forward slash",     working_ + L"/Waltz.opt",   true },
        {"sibling folder",    working_ + L"2\\Waltz.opt", false},
        {"climbs out",        Working(L"..\\Waltz.opt"),  false},
        {"sub-folder",        Working(L"sub\\Waltz.opt"), false},
        {"the folder itself", working_,                   false},
        {"elsewhere",         L"C:\\Scores\\Waltz.opt",   false},
        {"empty",             L"",                        false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.working, IsWorkingDocument(c.path.c_str()));
    }
}

TEST_F(ReadingQueue, AWorkingDocumentNameStaysInsideItsFolder) {
    struct Case {
        const wchar_t* title;
        const wchar_t* file;
    };
    // The text after the last backslash is used. A forward slash or a colon does not split the
    // title but turns into an underscore, leading dots are dropped, and a title with nothing left
    // gets the fallback name.
    const Case cases[] = {
        {L"C:\\Music\\Waltz", L"Waltz.opt"        },
        {L"..\\..\\x",        L"x.opt"            },
        {L"a/b",              L"a_b.opt"          },
        {L"a/../../b",        L"a_.._.._b.opt"    },
        {L"C:\\y",            L"y.opt"            },
        {L"C:y",              L"C_y.opt"          },
        {L".z",               L"z.opt"            },
        {L"..",               L"Unknown Score.opt"},
        {L"",                 L"Unknown Score.opt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.title)));
        wchar_t path[MAX_PATH];
        ASSERT_TRUE(WorkingDocumentPath(c.title, path, MAX_PATH));
        EXPECT_EQ(Working(c.file), path);
        // The path must also pass the test that a save uses before it deletes an old copy, so the
        // two functions have to agree.
        EXPECT_TRUE(IsWorkingDocument(path));
    }
}

TEST_F(ReadingQueue, ASecondScoreOfOneTitleGetsItsOwnFile) {
    Touch(Working(L"Waltz.opt"));
    // Waltz (2).opt is not on disk; the name counts as taken because a listed page refers to it.
    // With Waltz.opt present as a file, the first free number is 3.
    AddRecord(L"other", 4, Working(L"Waltz (2).opt"), 1);
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(WorkingDocumentPath(L"Waltz", path, MAX_PATH));
    EXPECT_EQ(Working(L"Waltz (3).opt"), path);
}

TEST_F(ReadingQueue, PuttingAwayANeverSavedScoreFilesAndHidesItsPages) {
    MakeScore(1, 1);
    // The title holds a whole path, but just its last part goes into the file name.
    wcscpy(ScoreFileTitle, L"C:\\Music\\Waltz");
    int page = AddRecord(L"Waltz 1", 3, L"Waltz", 1);
    int other = AddRecord(L"Other", 4, L"C:\\Other.opt", 1);
    // Puts the first record into the current score; the other stays outside it and must not be
    // hidden.
    ScorePagePlaces[1].pageId = PageList.records[page].pageId;
    PutAwayScorePages(false, false);
    EXPECT_EQ(Working(L"Waltz.opt"), ScoreFilePath);
    EXPECT_NE(0, PageList.records[page].flags & kPageListPaneBit);
    EXPECT_EQ(0, PageList.records[other].flags & kPageListPaneBit);
}

TEST_F(ReadingQueue, ASaveDeletesTheOldCopyOnlyWhenItIsAWorkingDocument) {
    struct Case {
        const char* name;
        std::wstring old;
        bool deleted;
    };
    const Case cases[] = {
        {"working document", Working(L"Old.opt"),      true },
        {"sibling folder",   working_ + L"2\\Old.opt", false},
        {"climbs out",       Working(L"..\\Old.opt"),  false},
    };
    // Installs the score file hooks, among them the afterSave called below; TearDown restores the
    // earlier ones.
    ConnectScoreFileToPageStore();
    std::wstring saved = (root_ / L"Saved.opt").wstring();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old file must really exist in each case, or a check that it was deleted would pass
        // without any deletion.
        Touch(c.old);
        PageList.count = 0;
        // The old path reaches the hook through this record's scorePath; the hook itself is given
        // just the new path.
        CurrentStoredPage = AddRecord(L"p", 4, c.old, 1);
        // The hook is called directly, so no score is written and Saved.opt is never created by
        // the test.
        GetScoreFileHooks().afterSave(saved.c_str(), false);
        EXPECT_EQ(c.deleted, !fs::exists(fs::path(c.old)));
    }
}

}  // namespace readingqueue_test
