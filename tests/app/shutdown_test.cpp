/*
 * Runs the program's shutdown in a temporary profile and checks what it removes and what it
 * leaves. The flags StartupComplete and KeepBackupScore decide the fate of the backup score, so
 * the first test sets them for each case, while the second looks at the shared pictures in memory.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/appstate.h"
#include "app/startup.h"
#include "apptesting.h"
#include "foundation/folders.h"
#include "views/keypaddraw.h"
#include "views/toolbar.h"

namespace {

using namespace apptesting;

// Shutdown in a temporary profile: the backup score is removed only after a
// start-up that completed and did not have to keep it.
class ShutdownBackup : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenTestProfile(L"shutdown", &profile_));
        // Comes after the profile is opened, so that the path is built with the test's profile in
        // place.
        ASSERT_TRUE(BuildPagesPath(backup_, L"_BackupFile_"));
    }
    void TearDown() override {
        StartupComplete = false;
        KeepBackupScore = false;
        ExitRequested = false;
        CloseTestProfile(profile_);
    }
    bool BackupExists() const { return GetFileAttributesW(backup_) != INVALID_FILE_ATTRIBUTES; }

    std::wstring profile_;
    wchar_t backup_[MAX_PATH];
    BoxRecorder boxes_;
};

TEST_F(ShutdownBackup, IsDeletedOnlyAfterACompletedStartUp) {
    struct Case {
        const char* name;
        bool startupComplete, keep, deleted;
    } cases[] = {
        {"normal exit",             true,  false, true },
        {"start-up ended early",    false, false, false},
        {"accepted but not opened", true,  true,  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, since the first case's shutdown deletes it and a file left
        // missing would look like a deletion.
        HANDLE file = CreateFileW(backup_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        CloseHandle(file);
        StartupComplete = c.startupComplete;
        KeepBackupScore = c.keep;
        RunShutdown();
        EXPECT_EQ(c.deleted, !BackupExists());
        wchar_t index[MAX_PATH];
        BuildPagesPath(index, L"!Index");
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(index))
            << "the page list is written at every exit";
    }
}

// The keypad's pictures, loaded by its first drawing, go with the other
// shared pictures at shutdown.
TEST_F(ShutdownBackup, ReleasesTheKeypadPictures) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 40, 40);
    HGDIOBJ old = SelectObject(dc, bitmap);
    ToolbarItem tab{};
    tab.width = 20, tab.height = 18;
    tab.visible = true;
    // Drawing is what loads the pictures; without it the check after shutdown would prove nothing.
    DrawKeypadItem(dc, tab, 0);
    // A bitmap cannot be deleted while selected into a device context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ASSERT_TRUE(KeypadPicturesLoaded());
    RunShutdown();
    EXPECT_FALSE(KeypadPicturesLoaded());
}

}  // namespace
