// scorewindowfixture.h: the real score window of a frame of its own showing
// the full sample page (twelve piano systems with a title, dynamics and
// lyrics), engraved and laid out, in a temporary profile whose pages folder
// takes the undo snapshots. Shared by the tests that edit or show the score
// in its window.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../testscores.h"
#include "app/documentwindows.h"
#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/windowclasses.h"
#include "apptesting.h"
#include "editing/editstate.h"
#include "editing/performancemode.h"
#include "editing/undoring.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "score/scorefile.h"
#include "unicode/utils/datafile.h"
#include "unicode/utils/folders.h"
#include "unicode/utils/viewwindows.h"
#include "unicode/utils/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

namespace scorewindowfixture {

using apptesting::CloseTestFrame;
using apptesting::PumpMessages;

using Streams = std::vector<std::vector<uint8_t>>;

// The streams of the score's staves.
inline Streams CopyStreams() {
    // Staff i stays at index i: a staff without a block leaves an empty vector rather than being
    // skipped, so two copies can be compared staff by staff.
    Streams s(size_t(MainScore.staveCount));
    for (int i = 0; i < MainScore.staveCount; i++)
        if (ScoreStreams.block[i])
            s[size_t(i)].assign(ScoreStreams.block[i], ScoreStreams.block[i] + ScoreStreams.used[i]);
    return s;
}

// The streams equal `expected` byte for byte; the first difference is told.
inline void ExpectStreams(const Streams& expected, const char* what) {
    Streams actual = CopyStreams();
    EXPECT_EQ(expected.size(), actual.size()) << what << ": staves";
    // EXPECT_EQ lets the function run on, so this return is what keeps the loop below from
    // indexing past the shorter list.
    if (expected.size() != actual.size()) return;
    for (size_t s = 0; s < expected.size(); s++) {
        // The scan is bounded by the shorter stream, so i ends at the first differing byte or at
        // n. With 5 bytes expected and 7 present, the first 5 equal, i stops at 5 and the length
        // test reports byte 5.
        size_t n = std::min(expected[s].size(), actual[s].size()), i = 0;
        while (i < n && expected[s][i] == actual[s][i]) i++;
        if (i < n || expected[s].size() != actual[s].size()) {
            ADD_FAILURE() << what << ": staff " << s << " differs at byte " << i << " of "
                          << expected[s].size() << " (now " << actual[s].size() << ")";
            return;
        }
    }
}

// The pointer goes into the live stream, not a copy, and i is not checked: it must be below
// ObjectHitBoxCount, with the boxes matching the current layout.
inline const uint8_t* TokenOfBox(int i) {
    const ObjectHitBox& b = ObjectHitBoxes[i];
    return ScoreStreams.block[b.staff] + b.offset;
}

class FullPageScoreWindow : public testing::Test {
protected:
    void SetUp() override {
        beeps_ = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id gives test processes running at the same time separate profiles, so one's
        // TearDown does not empty another's folder.
        profile_ = std::wstring(temp) + L"merrowdale-editing-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(profile_.c_str(), nullptr);
        // The redirection has to precede InitDataFolder and SetUpPagesFolder, so that both work
        // with the temporary profile.
        SetAppDataFolderForTesting(profile_.c_str());
        ASSERT_TRUE(InitDataFolder());
        SetUpPagesFolder();
        SetEditBeepForTesting(CountBeep);
        beeps_ = 0;
        // These globals outlive a single test, so each test starts by putting them back to known
        // values.
        GlobalSettings = {};
        PerformanceMode = false;
        ImageStripSize = kImageStripOff;
        ViewZoomState = ViewZoomRecord();
        ScoreViewScroll.x = ScoreViewScroll.y = 0;
        RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
        InstallDocumentWindowHooks();
        ASSERT_TRUE(IsWindow(MainFrameWindow));
        BuildFullPage(score_);
        ShowScoreWindow();
        ASSERT_TRUE(IsLiveWindow(ScoreViewWindow));
        PumpMessages();
        Relayout();
        // A fatal failure here skips the test body, so tests can count on more than 100 hit boxes.
        ASSERT_GT(ObjectHitBoxCount, 100);
        ResetEditState();
        ClearUndoRing();
        // Taken last, once layout and resets are done, as the baseline a test can hand to
        // ExpectStreams.
        original_ = CopyStreams();
    }
    // GoogleTest runs this even after a fatal failure in SetUp, so it has to cope with a window or
    // score that was never made.
    void TearDown() override {
        ScoreViewEmpty = 0;
        SetEditBeepForTesting(nullptr);
        SetReplaceFileWriteRoutineForTesting(nullptr);
        ScorePages.pageCount = ScorePages.currentPage = 0;
        MainScore.entryCount = 0;
        ClearUndoRing();
        ResetEditState();
        CloseTestFrame();
        HoveredPane = nullptr;
        ObjectHitBoxCount = 0;
        StaffRowExtents.count = 0;
        CurrentRow = HoverBox = -1;
        // The pages path is built while the profile override is still in force; after the reset
        // below it would no longer be tied to the temporary profile.
        wchar_t pages[MAX_PATH];
        BuildPagesPath(pages, L"*");
        EmptyFolder(pages);
        EmptyFolder((profile_ + L"\\*").c_str());
        SetAppDataFolderForTesting(nullptr);
        InitDataFolder();
        // RemoveDirectoryW only removes an empty directory, hence the emptying beforehand.
        RemoveDirectoryW(profile_.c_str());
    }
    static void Relayout() {
        LayoutScoreWindow(false, false);
        RelayoutScoreView();
    }
    static void CountBeep() { beeps_++; }
    // Static because CountBeep is passed as a plain function pointer and has no fixture object;
    // the count is therefore shared between tests and zeroed in SetUp.
    static inline int beeps_ = 0;
    std::wstring profile_;
    TestScore score_;
    Streams original_;
    apptesting::BoxRecorder boxes_;
};

}  // namespace scorewindowfixture
