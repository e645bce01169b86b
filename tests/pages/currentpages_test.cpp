/*
 * Drives the current-page code with its surroundings replaced: message boxes are recorded and
 * answered from gAnswer, the clock is gNow, and hooks count page selections and view refreshes.
 * The fixture builds a temporary store and a three-page score whose stream, page list and page
 * places must agree, and clears them again after each test. Delayed actions run only when a test
 * moves gNow forward and then calls DispatchTimerCallbacks. The tests cover the backup score, page
 * data inside score files, switching, closing and deleting pages, cleaning and the window title.
 */
#include "pages/currentpages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/timers.h"
#include "foundation/windowslots.h"

namespace currentpages_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::vector<std::wstring> gBoxes;
std::vector<UINT> gBoxFlags;
int gAnswer = IDOK;
// Takes the place of the real box, which would wait for a user. A null text is kept as an empty
// string, because a wstring can't be built from null.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT flags) {
    gBoxes.push_back(text ? text : L"");
    gBoxFlags.push_back(flags);
    return gAnswer;
}

// In hundredths of a second: the one-minute backup test counts 6000 to the minute.
int32_t gNow = 0;
int32_t FakeClock() { return gNow; }

int gImmediateSelects = 0;
void CountImmediateSelect() { gImmediateSelects++; }
int gRefreshes = 0;
void CountRefresh() { gRefreshes++; }
bool gReading = false;
bool Reading() { return gReading; }

// The slot owns a malloc block, so the old one is freed before it is replaced. Only used tells how
// much is valid; the 128 spare bytes stay unset.
void SetStream(int slot, const Bytes& bytes) {
    free(ScoreStreams.block[slot]);
    ScoreStreams.block[slot] = static_cast<uint8_t*>(malloc(bytes.size() + 128));
    memcpy(ScoreStreams.block[slot], bytes.data(), bytes.size());
    ScoreStreams.used[slot] = int32_t(bytes.size());
}
// Returns a copy, which keeps the old bytes when the stream is later edited or freed.
Bytes StreamOf(int slot) {
    const uint8_t* b = ScoreStreams.block[slot];
    return b ? Bytes(b, b + ScoreStreams.used[slot]) : Bytes();
}

const uint8_t kRestA[] = {0x55, 0x00};  // rests told apart by their voice byte
const uint8_t kRestB[] = {0x55, 0x40};
const uint8_t kRestC[] = {0x55, 0x80};

HWND MakeWindow() {
    return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// A page store in a temporary profile with three stored pages that make up a
// three-page score of one stave, a score view window and page fields.
class CurrentPages : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / (L"cpages_" + std::to_wstring(GetCurrentProcessId()));
        store_ = root_ / L"Velkorant" / L"VazadIvoza_v5";
        fs::create_directories(store_);
        // The override has to come before InitDataFolder, so that the data folder is looked for
        // under root_ and not in the user's own profile.
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        previousBox_ = SetMessageBoxHandler(RecordBox);
        gBoxes.clear();
        gBoxFlags.clear();
        gAnswer = IDOK;
        gNow = 100000;
        gImmediateSelects = gRefreshes = 0;
        gReading = false;
        SetPagesClockForTesting(FakeClock);
        CurrentPagesHooks hooks;
        hooks.leaveHandwritingScore = CountImmediateSelect;
        hooks.refreshScoreView = CountRefresh;
        hooks.readingBusy = Reading;
        SetCurrentPagesHooks(hooks);
        SetScoreFileHooks(ScoreFileHooks());
        ConnectScoreFileToPageStore();
        ScoreViewWindow = MakeWindow();
        PageNumberFieldWindow = MakeWindow();
        PageCountFieldWindow = MakeWindow();
        MakeScore();
    }
    void TearDown() override {
        FreeScoreStreams(ScoreStreams);
        ScorePages = ScorePageSequence();
        ClearScorePagePlaces();
        PageList.count = 0;
        CurrentStoredPage = -1;
        FreePageImageAreas();
        // The globals go back to AbsentSlot(0), so no later code is handed a destroyed window.
        for (HWND* w : {&ScoreViewWindow, &PageNumberFieldWindow, &PageCountFieldWindow}) {
            DestroyWindow(*w);
            *w = AbsentSlot(0);
        }
        SetCurrentPagesHooks(CurrentPagesHooks());
        SetScoreFileHooks(ScoreFileHooks());
        SetPagesClockForTesting(nullptr);
        SetMessageBoxHandler(previousBox_);
        SetAppDataFolderForTesting(nullptr);
        DataFolderPath[0] = L'\0';
        // With an error_code remove_all reports a failure here instead of throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    static void MakeScore() {
        Bytes one;
        for (const uint8_t* rest : {kRestA, kRestB, kRestC}) {
            one.insert(one.end(), rest, rest + 2);
            one.push_back(kSystemEndByte);
            one.push_back(kPageStartByte);
        }
        // The loop leaves a page start behind the last page too, where no page follows, so it is
        // turned into the end mark. The stream is then 55 00 80 88 55 40 80 88 55 80 80 90, 12
        // bytes.
        one.back() = kEndOfStreamByte;
        SetStream(1, one);
        MainScore.staveCount = 2;
        ScoreFormatVersion = kCurrentScoreFormatVersion;
        // Finds the pages from the stream bytes, so it has to run after SetStream.
        ASSERT_TRUE(RebuildPageStarts());
        ASSERT_EQ(3, ScorePages.pageCount);
        ScorePages.currentPage = 1;
        PageList.count = 3;
        // Stored pages count from 0 and score pages from 1, tied together by the page id: record
        // 1, score page 2 and id 501 belong to each other.
        for (int i = 0; i < 3; i++) {
            PageRecord& r = PageList.records[i];
            r = PageRecord{};
            r.folderNumber = int16_t(i + 1);
            r.pageId = 500 + i;
            r.resolution = 300;
            ScorePagePlaces[i + 1] = {i + 1, 300, 500 + i, -1};
        }
        CurrentStoredPage = 0;
        ScoreSaved = false;
    }
    std::wstring FieldText(HWND field) {
        wchar_t text[32];
        GetWindowTextW(field, text, 32);
        return text;
    }
    fs::path root_, store_;
    MessageBoxHandler previousBox_ = nullptr;
};

// ---- the backup score ----

TEST_F(CurrentPages, BackupIsWrittenAndOfferedBack) {
    Bytes stream = StreamOf(1);
    AutoSaveBackup(true, true);
    fs::path backup = store_ / L"_BackupFile_";
    ASSERT_TRUE(fs::exists(backup));
    EXPECT_FALSE(ScoreSaved) << "a backup is no save";
    // Emptied first, so what is there after OpenBackupFile can only come from the file.
    ClearScore();
    EXPECT_EQ(0, ScorePages.pageCount);
    ASSERT_TRUE(OpenBackupFile());
    EXPECT_EQ(stream, StreamOf(1));
    EXPECT_EQ(3, ScorePages.pageCount);
    EXPECT_EQ(501, ScorePagePlaces[2].pageId);
    EXPECT_STREQ(L"Backup", ScoreFileTitle);
    EXPECT_STREQ(kDefaultScoreName, ScoreFilePath) << "a recovered score has no file yet";
    fs::remove(backup);
    ClearScore();
    EXPECT_FALSE(OpenBackupFile());
}

TEST_F(CurrentPages, AutomaticBackupWaitsAtLeastOneMinute) {
    fs::path backup = store_ / L"_BackupFile_";
    AutoSaveBackup(true, true);  // the clock of the last backup is now
    // Removed so that a file found later must be a new backup.
    fs::remove(backup);
    // 5999 after the first backup is too early; the 2 added below make 6001, which is late enough.
    gNow += 6000 - 1;
    AutoSaveBackup(false, true);
    EXPECT_FALSE(fs::exists(backup)) << "a period of 0 counts as one minute";
    gNow += 2;
    AutoSaveBackup(false, true);
    EXPECT_TRUE(fs::exists(backup));
}

TEST_F(CurrentPages, ScoreFileCarriesTheWorkingPageData) {
    wchar_t working[MAX_PATH];
    ASSERT_TRUE(BuildWorkingDataPath(working, MAX_PATH, 2));
    fs::create_directories(fs::path(working).parent_path());
    const Bytes data = {1, 2, 3, 4, 5, 6, 7};
    FILE* f = _wfopen(working, L"wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    std::wstring path = (root_ / L"score.opt").wstring();
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 0, false));
    EXPECT_TRUE(ScoreSaved);
    EXPECT_EQ(kPageStateSaved, PageList.records[1].state);
    // With the working file gone, finding it again after the read shows that the score file
    // carried its bytes.
    fs::remove(working);
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    ASSERT_TRUE(fs::exists(working));
    EXPECT_EQ(data.size(), fs::file_size(working));
    EXPECT_EQ(path, std::wstring(ScoreFilePath));
}

// ---- switching pages ----

TEST_F(CurrentPages, DeferredStoredPageSwitchWaitsForQuiet) {
    // The requests span 50 hundredths of a second and nothing fires, because each one restarts the
    // wait. After the last request, 10 + 16 = 26 of quiet are enough.
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(SelectPage(true, i % 3, false));
        gNow += 10;
        DispatchTimerCallbacks(ScoreViewWindow);
        EXPECT_EQ(0, gImmediateSelects) << "request " << i;
    }
    gNow += 16;
    DispatchTimerCallbacks(ScoreViewWindow);
    EXPECT_EQ(1, gImmediateSelects);
    // The last index asked for was 4 % 3 = 1, but score page 1 is still current and its stored
    // page is record 0.
    EXPECT_EQ(0, CurrentStoredPage) << "the stored page of the current score page";
    gNow += 100;
    DispatchTimerCallbacks(ScoreViewWindow);
    EXPECT_EQ(1, gImmediateSelects) << "the callback removed itself";
}

TEST_F(CurrentPages, DeferredScorePageSwitchShowsTheLastRequest) {
    for (int n : {2, 3, 2, 3}) {
        ASSERT_TRUE(SetCurrentScorePage(false, n, false, true));
        gNow += 5;
        DispatchTimerCallbacks(ScoreViewWindow);
        EXPECT_EQ(0, gRefreshes);
    }
    // The page number has changed before the refresh runs; only the view waits. 5 after a request
    // is too soon, 5 + 3 = 8 is enough.
    EXPECT_EQ(3, ScorePages.currentPage);
    gNow += 3;
    DispatchTimerCallbacks(ScoreViewWindow);
    EXPECT_EQ(1, gRefreshes);
    EXPECT_EQ(L"3", FieldText(PageNumberFieldWindow));
}

TEST_F(CurrentPages, ScorePageNumbersAreClamped) {
    EXPECT_FALSE(SetCurrentScorePage(true, 1, false, false)) << "already current";
    EXPECT_TRUE(SetCurrentScorePage(true, 9, false, false));
    EXPECT_EQ(3, ScorePages.currentPage);
    EXPECT_EQ(L"3", FieldText(PageNumberFieldWindow));
    EXPECT_EQ(L"3", FieldText(PageCountFieldWindow));
}

TEST_F(CurrentPages, ANewScoreIsBackedUpBeforeItsPageChanges) {
    fs::path backup = store_ / L"_BackupFile_";
    UnsavedNewScore = false;
    ASSERT_TRUE(SetCurrentScorePage(true, 2, false, false));
    EXPECT_FALSE(fs::exists(backup));
    UnsavedNewScore = true;
    ASSERT_TRUE(SetCurrentScorePage(true, 3, false, false));
    EXPECT_TRUE(fs::exists(backup));
    // TearDown doesn't reset this flag, so it is cleared here for the tests that follow.
    UnsavedNewScore = false;
}

// ---- closing and deleting ----

TEST_F(CurrentPages, CloseAsksAndKeepsTheScoreUnlessAllowed) {
    struct Case {
        const char* name;
        bool reading;
        int answer;
        bool closed;
    };
    // The order counts: only the last case empties the score, and the ones before it need its
    // three pages still there.
    const Case cases[] = {
        {"reading runs",           true,  IDOK,     false},
        {"cancel",                 false, IDCANCEL, false},
        {"yes but the save fails", false, IDYES,    false},
        {"no",                     false, IDNO,     true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gReading = c.reading;
        gAnswer = c.answer;
        gBoxes.clear();
        EXPECT_EQ(c.closed, CloseScore(0, false, true));
        EXPECT_EQ(1u, gBoxes.size());
        EXPECT_EQ(c.closed ? 0 : 3, ScorePages.pageCount);
    }
    // The score was given up on purpose, so the empty one left behind has nothing to save.
    EXPECT_TRUE(ScoreSaved);
    EXPECT_EQ(nullptr, ScoreStreams.block[1]);
    EXPECT_STREQ(kDefaultScoreName, ScoreFilePath);
    EXPECT_EQ(L"--", FieldText(PageNumberFieldWindow));
    EXPECT_EQ(L"0", FieldText(PageCountFieldWindow));
}

TEST_F(CurrentPages, DeletingTheOnlyPageAsksTheCloseQuestion) {
    ScorePages.pageCount = 1;
    gAnswer = IDCANCEL;
    DeleteScorePage(false, nullptr);
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_NE(std::wstring::npos, gBoxes[0].find(L"save the score first"));
    // The low four bits of the flags hold the button set; the icon and default button lie above
    // them and are left out of the comparison.
    EXPECT_EQ(UINT(MB_YESNOCANCEL), gBoxFlags[0] & 0xF);
    EXPECT_EQ(1, ScorePages.pageCount);
}

TEST_F(CurrentPages, DeletedPagesLeaveTheirStreamBytes) {
    struct Case {
        const char* name;
        int page;
        Bytes after;
        int32_t firstIdAfter, secondIdAfter;
    };
    // Out of MakeScore's 12 bytes, the first or middle page takes four with it, its following page
    // start included. The last page has no page start behind it, so only three bytes go and the
    // one before it stays, directly followed by the end mark: 88 90.
    const Case cases[] = {
        {"middle page", 2, {0x55, 0x00, 0x80, 0x88, 0x55, 0x80, 0x80, 0x90},       500, 502},
        {"last page",   3, {0x55, 0x00, 0x80, 0x88, 0x55, 0x40, 0x80, 0x88, 0x90}, 500, 501},
        {"first page",  1, {0x55, 0x40, 0x80, 0x88, 0x55, 0x80, 0x80, 0x90},       501, 502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A deletion alters the stream, the places and the count, so each case starts from a fresh
        // score.
        MakeScore();
        ScorePages.currentPage = c.page;
        DeleteScorePage(true, nullptr);
        EXPECT_EQ(c.after, StreamOf(1));
        EXPECT_EQ(2, ScorePages.pageCount);
        EXPECT_EQ(c.firstIdAfter, ScorePagePlaces[1].pageId);
        EXPECT_EQ(c.secondIdAfter, ScorePagePlaces[2].pageId);
    }
}

TEST_F(CurrentPages, CleaningRemovesOnlyTemporaryItems) {
    fs::create_directories(store_ / L"TDir0000");
    fs::create_directories(store_ / L"Dir0000");
    // TDir0000 and Dir0000 hold a file of the same name, so only the folder tells what is
    // temporary and what must survive.
    for (const wchar_t* name : {L"TDir0000\\Data0001", L"Dir0000\\Data0001", L"ScanData", L"Transfer"}) {
        FILE* f = _wfopen((store_ / name).c_str(), L"wb");
        fclose(f);
    }
    CleanTempPageFolders();
    EXPECT_FALSE(fs::exists(store_ / L"TDir0000" / L"Data0001"));
    EXPECT_FALSE(fs::exists(store_ / L"ScanData"));
    EXPECT_FALSE(fs::exists(store_ / L"Transfer"));
    EXPECT_TRUE(fs::exists(store_ / L"Dir0000" / L"Data0001"));
}

TEST_F(CurrentPages, TitleShowsNameZoomAndUnsavedMark) {
    ScoreSaved = false;
    // Folder and extension are cut off, and the star shows only while ScoreSaved is false.
    EXPECT_EQ(L"Output - Minuet at 100% *", ScoreWindowTitle(L"C:\\Scores\\Minuet.opt"));
    ScoreSaved = true;
    EXPECT_EQ(L"Output - Minuet at 100%", ScoreWindowTitle(L"Minuet.opt"));
    // A score without a file (after Rescore, say) shows no internal name.
    ScoreSaved = false;
    EXPECT_EQ(L"Output at 100% *", ScoreWindowTitle(kDefaultScoreName));
}

}  // namespace currentpages_test
