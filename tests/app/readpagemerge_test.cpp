// A read page merged with the shell's own hooks: what lands on disk, so that
// a crash right after the read loses nothing of it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/readpagemerge.h"
#include "apptesting.h"
#include "building/pagemerge.h"
#include "building/pagestreams.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/streams.h"

namespace readpagemerge_test {

using namespace apptesting;

const int kFolder = 5;

// The path builder is passed in, so one check serves both the page data and the working data. A
// path that cannot be built counts as no file, just like a missing one.
bool FileThere(bool (*build)(wchar_t*, size_t, int)) {
    wchar_t path[MAX_PATH];
    return build(path, MAX_PATH, kFolder) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool BackupThere() {
    wchar_t path[MAX_PATH];
    return BuildPagesPath(path, kBackupFileName) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

class ReadPageMergeOnDisk : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenTestProfile(L"merge", &profile_));
        FreeScoreStreams(ScoreStreams);
        ScorePages = {};
        ClearScorePagePlaces();
        MainScore.staveCount = 0;
        PageList.count = 1;
        PageList.records[0] = {};
        PageList.records[0].folderNumber = kFolder;
        PageList.records[0].resolution = 300;
        PageList.records[0].pageId = 4321;
        InstallReadPageMergeHooks();
    }
    // Clears the flags ReadOnePage raises as well as the score and page list, because the test
    // also calls this between its cases and a cancelled or located state must not leak into the
    // next.
    void TearDown() override {
        StaveGroupWritten = 0;
        ReadingAbortFlag = 0;
        StavesLocatedByEngine = 0;
        FreeScoreStreams(ScoreStreams);
        ScorePages = {};
        ClearScorePagePlaces();
        PageList.count = 0;
        ReadingScore.entryCount = 0;
        CloseTestProfile(profile_);
    }
    // One staff read with one placed object, as the reading thread leaves it.
    static void ReadOnePage(bool stavesLocated, bool cancelled) {
        ClearPageStreams();
        ReadingScore.staveCount = 1;
        // The block comes from malloc and is not freed here: it stays in PageStaffStreams, with
        // used[0] matching its two bytes.
        PageStaffStreams.block[0] = static_cast<uint8_t*>(malloc(2));
        PageStaffStreams.block[0][0] = 0x0D;
        PageStaffStreams.block[0][1] = 0x80;
        PageStaffStreams.used[0] = 2;
        ReadingScore.entryCount = 1;
        // Four different values, so a mixed-up field shows: the third, 30, is what the test
        // expects back as the entry's top.
        ReadingScore.entries[0] = {10, 20, 30, 40};
        StaveGroupWritten = 1;
        ReadingAbortFlag = cancelled ? 1 : 0;
        StavesLocatedByEngine = stavesLocated ? 1 : 0;
        ReadingInsertPosition = 1;
        ReadingPageIndex = 0;
    }
    std::wstring profile_;
    BoxRecorder boxes_;
};

TEST_F(ReadPageMergeOnDisk, AReadPageLeavesItsDataAndTheBackupBehind) {
    // Page data is expected only when the read located the staves itself; working data and backup
    // are expected after either uncancelled read, and a cancelled one leaves none of the three.
    const struct {
        const char* name;
        bool stavesLocated, cancelled;
        bool pageData, workingData, backup;
    } cases[] = {
        {"staves located by the read", true,  false, true,  true,  true },
        {"staves the user had edited", false, false, false, true,  true },
        {"cancelled",                  true,  true,  false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so tearing down first keeps the calls paired:
        // each case opens its own profile, and the framework's final TearDown closes the last one.
        TearDown();
        SetUp();
        // Any nonzero count would do; it lets the check for 0 after the merge prove a reset.
        ObjectHitBoxCount = 12;
        ReadOnePage(c.stavesLocated, c.cancelled);
        MergeReadPage();
        EXPECT_EQ(c.pageData, FileThere(BuildDataFilePath));
        EXPECT_EQ(c.workingData, FileThere(BuildWorkingDataPath));
        EXPECT_EQ(c.backup, BackupThere());
        if (c.cancelled) continue;
        EXPECT_EQ(0, ObjectHitBoxCount) << "the view lays the new page out afresh";
        ASSERT_EQ(1, ScorePages.pageCount);
        EXPECT_NE(-1, ScorePagePlaces[1].layoutId)
            << "the working data's id is the page's, so a load trusts them";
        std::vector<uint8_t> bytes;
        // Read back from disk, not from memory, since only the file would survive a crash. The
        // asserts end the whole test before undecoded data is looked at.
        ASSERT_TRUE(ReadWorkingPageBytes(kFolder, &bytes));
        PageLayout layout;
        DecodedPageData data;
        ASSERT_TRUE(DecodePageData(bytes.data(), bytes.size(), &layout, &data));
        EXPECT_EQ(ScorePagePlaces[1].layoutId, data.layoutId);
        ASSERT_EQ(1, data.entryCount);
        EXPECT_EQ(30, data.entries[0].top);
    }
}

}  // namespace readpagemerge_test
