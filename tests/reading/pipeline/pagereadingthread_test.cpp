// The program's side of reading a page: a stored page loads for the reading
// thread whether its file is compressed or a plain bitmap, and a read that
// cannot load its page tells the frame there is nothing to merge.
#include "reading/pipeline/pagereadingthread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/privatemessages.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "pages/sprites.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/pipeline/pagedrawing.h"
#include "score/streams.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

namespace fs = std::filesystem;

namespace pagereadingthread_test {

std::vector<std::wstring> gBoxes;
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text ? text : L"");
    return IDOK;
}

// A 1-bit page image area holding `page`.
SpriteArea* AreaOf(const pagedrawing::Page& page) {
    // The caller owns the returned malloc block. Store passes it to PageImageAreas, and
    // FreePageImageAreas then releases it.
    int64_t bytes = kSpritePixelRows + SpriteImageBytes(page.width, page.height, kSpriteMode1Bit);
    SpriteArea* area = InitSpriteArea(malloc(size_t(bytes)), int32_t(bytes));
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
    EXPECT_EQ(nullptr, CreateSprite(area, "scan", page.width, page.height, kSpriteMode1Bit));
    SpriteHeader sprite{};
    EXPECT_EQ(nullptr, FindSprite(area, "scan", &sprite));
    for (int y = 0; y < page.height; y++)
        memcpy(sprite.pixels + size_t(y) * sprite.rowBytes, page.bits.data() + size_t(y) * page.rowBytes,
               size_t(page.rowBytes));
    return area;
}

// Gives each test an empty page list and a data folder of its own under the temporary folder, so
// that pages can be stored and loaded through real files.
class StoredPageForReading : public testing::Test {
protected:
    void SetUp() override {
        // The counter separates the tests of one run, and the process id separates runs.
        static int next = 0;
        root_ = fs::temp_directory_path() /
                (L"readpg_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(next++));
        fs::create_directories(root_ / L"Velkorant" / L"VazadIvoza_v5");
        // Has to come before InitDataFolder, which sets up the data folder from it; otherwise the
        // test pages would be stored among the user's own.
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        PageList.count = 0;
        // -1 means that no stored page is the current one.
        CurrentStoredPage = -1;
        SetPageStoreHooks(PageStoreHooks{});
        FreePageImageAreas();
        PageImageAreas.resolutionDpi = 200;
        gBoxes.clear();
        previousBox_ = SetMessageBoxHandler(RecordBox);
    }
    void TearDown() override {
        // A read leaves its page shown and the reading's hooks installed; the
        // stave geometry then takes the shown page's line profiles, and later
        // tests of this program fitted staves and read tablature against them.
        PageList.count = 0;
        CurrentStoredPage = -1;
        SetStaveGeometryHooks(StaveGeometryHooks{});
        FreePageImageAreas();
        SetMessageBoxHandler(previousBox_);
        SetAppDataFolderForTesting(nullptr);
        // Emptied because the folder it names is about to be deleted.
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Stores the page as the page store does and forgets the image it held.
    void Store(const pagedrawing::Page& page) {
        // AddPage takes the page from PageImageAreas, so the image and its sprite name must both
        // be in place before the call.
        PageImageAreas.pageImage = AreaOf(page);
        GetSpriteName(PageImageAreas.pageImage, PageImageAreas.pageImageName,
                      sizeof PageImageAreas.pageImageName);
        ASSERT_TRUE(AddPage(true));
        // With the image gone from memory, a later load has to get its pixels from the stored
        // file.
        FreePageImageAreas();
    }
    std::vector<uint8_t> ScanFileStart(int folder) {
        wchar_t path[MAX_PATH];
        EXPECT_TRUE(BuildScanFilePath(path, MAX_PATH, folder));
        // Eleven bytes hold the ten letters of "Compressed" and the zero that ends it. A shorter
        // file shrinks the vector, which the caller's size check notices.
        std::vector<uint8_t> bytes(11, 0);
        if (FILE* f = _wfopen(path, L"rb")) {
            bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
            fclose(f);
        }
        return bytes;
    }

    fs::path root_;
    MessageBoxHandler previousBox_ = nullptr;
};

// Each row stores a page, checks from the file's first bytes which form was chosen, then loads it
// back. The pixel comparison takes rows 100 to 109 and bytes 8 to 47 of the 80 in a row, which are
// pixels 64 to 383 of 640, well inside the border.
TEST_F(StoredPageForReading, LoadsCompressedAndPlainPages) {
    pagedrawing::Page staves(640, 400);
    pagedrawing::DrawStave(staves, 40, 600, 100, 10, 2);
    pagedrawing::Page noise(640, 400);  // does not compress: stored as a bitmap
    // A fixed seed gives the same noise in each run, so the choice of a plain bitmap is
    // repeatable.
    srand(7);
    for (uint8_t& b : noise.bits) b = uint8_t(rand());
    struct Row {
        const char* name;
        pagedrawing::Page* page;
        bool compressed;
    } rows[] = {
        {"compressed",   &staves, true },
        {"plain bitmap", &noise,  false}
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Store(*r.page);
        // The page just stored is the last in the list.
        int index = PageList.count - 1;
        std::vector<uint8_t> start = ScanFileStart(PageList.records[index].folderNumber);
        ASSERT_EQ(11u, start.size());
        // Comparing 11 bytes includes the literal's closing zero, so a longer word with the same
        // beginning would not match.
        EXPECT_EQ(r.compressed, memcmp(start.data(), "Compressed", 11) == 0);

        // The loader takes no page argument; it finds the page through this index, which must be
        // set first.
        ReadingPageIndex = index;
        PageToRead loaded;
        ASSERT_TRUE(LoadReadingPageImage(&loaded));
        ASSERT_NE(nullptr, loaded.image.bits);
        EXPECT_EQ(640, loaded.image.width);
        EXPECT_EQ(400, loaded.image.height);
        // The value SetUp put into PageImageAreas, which has come back by way of the page's
        // record.
        EXPECT_EQ(200, loaded.resolution);
        EXPECT_EQ(&ReadingPageLayout, loaded.layout);
        // A two-level page has no grey plane to offer the reading.
        EXPECT_EQ(nullptr, loaded.grey.pixels);
        // Away from the border, which loading whitens, every row is the stored one.
        for (int y = 100; y < 110; y++)
            EXPECT_EQ(0, memcmp(loaded.image.Row(y) + 8,
                                r.page->bits.data() + size_t(y) * r.page->rowBytes + 8, 40))
                << y;
    }
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(StoredPageForReading, AMissingPageEndsTheReadWithNothingToMerge) {
    PageRecord page{};
    // Nothing was stored in this test's new data folder, so folder 9 has no scan file and the load
    // must fail.
    page.folderNumber = 9;
    page.resolution = 300;
    PageList.records[PageList.count++] = page;
    // Static, so that the lambda below can set it without a capture. It is reset separately
    // because the initialiser runs only once, even if the test is repeated.
    static bool ran = false;
    ran = false;
    // Run the body on this thread, so that its message lands in this queue.
    SetReadingThreadStarter([](unsigned(__stdcall * body)(void*)) {
        ran = true;
        body(nullptr);
        return true;
    });
    InstallPageReading();
    MSG stale;
    // Removes messages left by earlier tests on this thread, which would otherwise be taken for
    // this read's answer. The two constants are the lower and upper end of the filter.
    while (PeekMessageW(&stale, nullptr, PM_READINGDONE, PM_PAGEREAD, PM_REMOVE)) {
    }
    // The starter runs the body before it returns, so by the end of this call the read is over and
    // its message is already posted.
    ASSERT_TRUE(StartPageReading(0));
    EXPECT_TRUE(ran);
    EXPECT_EQ(0, ReadingPageIndex.load());
    // The busy state must be dropped after a failed load too.
    EXPECT_EQ(0, ReadingBusy.load());
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, PM_READINGDONE, PM_PAGEREAD, PM_REMOVE));
    EXPECT_EQ(PM_READINGDONE, message.message);
    // The filter also lets PM_PAGEREAD through, so an empty queue here proves that no merge was
    // announced and that the end was reported only once.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, PM_READINGDONE, PM_PAGEREAD, PM_REMOVE));
    SetReadingThreadStarter(nullptr);
}

// Either the advanced setting or the check's own flag is enough to ask. 30 of 100 and 3 of 10 are
// both 30 percent and over the limit, while 29 of 100 is exactly on it and passes.
TEST(PageHasManyReadingErrors, MoreThan29PercentWrongWhenAsked) {
    struct Row {
        int total, bad;
        bool advanced, flag, many;
    } rows[] = {
        {100, 30, true,  false, true },
        {100, 29, true,  false, false},
        {10,  3,  false, true,  true },
        {10,  9,  false, false, false}, // neither the setting nor the check's flag
        {0,   0,  true,  true,  false}, // nothing checked
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.many, PageHasManyReadingErrors(r.total, r.bad, r.advanced, r.flag))
            << r.total << " " << r.bad << " " << r.advanced << " " << r.flag;
}

// What the end of a read changes, with the bar-timing check, the read-next
// step and the notice recorded.
struct FinishRecord {
    int checks = 0, readNext = 0, notices = 0, viewCleared = 0;
    int checkedPage = 0;
    // 5 bad out of 10 is 50 percent, well over the limit, so whether a row ends with many errors
    // depends only on whether the check was run.
    int total = 10, bad = 5;
};
// Global because the hooks are lambdas without captures and have nowhere else to record.
FinishRecord gFinish;

void InstallFinishHooks(bool accuracyWarning) {
    PageReadingProgramHooks hooks;
    hooks.readNextPage = [] { gFinish.readNext++; };
    hooks.clearViewState = [] { gFinish.viewCleared++; };
    // The unary plus turns each lambda into a plain function pointer; the two lambdas have
    // different types, which the conditional operator could not otherwise join.
    hooks.showAccuracyWarning = accuracyWarning ? +[] { return true; } : +[] { return false; };
    hooks.advancedCorrection = [] { return true; };
    // Leaves the flag false, so it is the advancedCorrection hook above that makes the error count
    // matter.
    hooks.checkPageBarTimings = [](int page, int* total, int* bad, bool* flag) {
        gFinish.checks++;
        gFinish.checkedPage = page;
        *total = gFinish.total;
        *bad = gFinish.bad;
        *flag = false;
        return true;
    };
    SetPageReadingProgramHooks(hooks);
    // Starts from the installed hooks and changes one, so the others keep working.
    CurrentPagesHooks current = GetCurrentPagesHooks();
    current.showReadingErrorsNotice = [] { gFinish.notices++; };
    SetCurrentPagesHooks(current);
}

TEST_F(StoredPageForReading, FinishingAReadShowsThePageAndReadsTheNext) {
    struct Row {
        const char* name;
        // Positions count from one. A page put in at 1 while page 2 is shown pushes the shown page
        // to 3; one put in at 3 leaves it at 2.
        int pagesAfterMerge, currentPage, insertAt;
        bool aborted, otherMarked, accuracyWarning;
        // Expected.
        int currentAfter;
        // The notice is expected only for a first page with many errors when no other page is
        // marked for reading.
        bool firstPageTaken, manyErrors, notice;
    } rows[] = {
        {"a new score's first page",               1, 1, 1, false, false, true,  1, true,  true,  true },
        {"first page, more pages waiting",         1, 1, 1, false, true,  true,  1, true,  true,  false},
        {"a page before the one shown",            3, 2, 1, false, false, true,  3, false, true,  false},
        {"a page after the one shown",             3, 2, 3, false, false, true,  2, false, true,  false},
        {"no reading-errors check when it is off", 3, 2, 3, false, false, false, 2, false, false, false},
        {"a cancelled read changes nothing",       1, 1, 1, true,  false, true,  1, false, false, false},
    };
    pagedrawing::Page staves(640, 400);
    pagedrawing::DrawStave(staves, 40, 600, 100, 10, 2);
    // Two records are needed: the first is the page being read, the second can be marked as still
    // waiting.
    Store(staves);
    Store(staves);
    CurrentPagesHooks saved = GetCurrentPagesHooks();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        gFinish = FinishRecord();
        InstallFinishHooks(r.accuracyWarning);
        // The previous row may have set these flags on the records, and a leftover one would look
        // like this row's result.
        PageList.records[0].flags &= ~(kPageManyErrors | kPageMarkedForReading);
        PageList.records[1].flags &= ~kPageMarkedForReading;
        if (r.otherMarked) PageList.records[1].flags |= kPageMarkedForReading;
        ReadingPageIndex = 0;
        ScorePages.pageCount = r.pagesAfterMerge;
        ScorePages.currentPage = r.currentPage;
        ReadingInsertPosition = r.insertAt;
        StaveGroupWritten = 1;
        ReadingAbortFlag = r.aborted ? 1 : 0;
        // Two different values show whether the reading's score was moved into the main one: then
        // the main score has 321 and the reading score is back at 0, otherwise both keep their
        // own.
        MainScore.resolution = 200;
        ReadingScore.resolution = 321;

        FinishPageReading();

        EXPECT_EQ(1, gFinish.viewCleared);
        // This holds for the cancelled row too, although it changes nothing else.
        EXPECT_EQ(1, gFinish.readNext) << "every read ends in the read-next step";
        EXPECT_EQ(r.currentAfter, ScorePages.currentPage);
        EXPECT_EQ(r.firstPageTaken ? 321 : 200, MainScore.resolution);
        EXPECT_EQ(r.firstPageTaken ? 0 : 321, ReadingScore.resolution);
        EXPECT_EQ(r.manyErrors, (PageList.records[0].flags & kPageManyErrors) != 0);
        // Without a check checkedPage stays 0, so it is compared only when errors were found.
        if (r.manyErrors) {
            EXPECT_EQ(r.insertAt, gFinish.checkedPage);
        }
        EXPECT_EQ(r.notice ? 1 : 0, gFinish.notices);
    }
    // The fixture doesn't reset these globals, so they are cleared here for later tests.
    ReadingAbortFlag = 0;
    StaveGroupWritten = 0;
    ScorePages.pageCount = ScorePages.currentPage = 0;
    MainScore.resolution = ReadingScore.resolution = 0;
    SetCurrentPagesHooks(saved);
    SetPageReadingProgramHooks(PageReadingProgramHooks{});
}

}  // namespace pagereadingthread_test
