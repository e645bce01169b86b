// The shell's side of handwritten scores on disk: what a start restores
// through the hooks the shell installs (the tool, the handwriting zoom), and
// the score renamed through the program's own prompt.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <string>

#include "dialogdriver.h"

#include "app/stubs/handwriting.h"
#include "app/handwritingcontrols.h"
#include "app/textprompt.h"
#include "building/trackfile.h"
#include "building/tracks.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"
#include "handwriting/documents/handwritingstate.h"
#include "resources/resourceids.h"
#include "handwriting/window/controls.h"
#include "views/viewcoords.h"

namespace handwritingdocuments_test {

// Exercises the handlers that the shell puts into shared hook tables, and the reading of track
// files of two versions, by looking at the program's globals before and after. The fixture keeps
// the state hooks, the current tool and the view zoom around each test, with the shell's handlers
// installed in between. Two tests fetch the state hooks and call them directly, the rename goes
// through a control hook into a live dialog, and the last builds a file in memory and reads it
// back. Other globals a test changes are its own to put back.
class HandwritingDocuments : public testing::Test {
protected:
    void SetUp() override {
        // Copied before the install below replaces the table; saved afterwards, the shell's own
        // hooks would be what TearDown puts back.
        savedState_ = GetHandwritingStateHooks();
        savedTool_ = CurrentTool;
        savedZoom_ = ViewZoomState;
        InstallHandwritingDocumentHooks();
    }
    void TearDown() override {
        SetHandwritingStateHooks(savedState_);
        CurrentTool = savedTool_;
        ViewZoomState = savedZoom_;
    }
    HandwritingStateHooks savedState_;
    int32_t savedTool_ = 0;
    ViewZoomRecord savedZoom_;
};

TEST_F(HandwritingDocuments, ARestoredToolIsSelectedAndAnUnknownOneIgnored) {
    const HandwritingStateHooks hooks = GetHandwritingStateHooks();
    ASSERT_TRUE(hooks.toolRestored);
    CurrentTool = kFirstTool;
    // The hook takes a tool as a byte counted from kToolCodeBase, so the last tool's code is its
    // distance from that base.
    hooks.toolRestored(uint8_t(kLastTool - kToolCodeBase));
    EXPECT_EQ(CurrentTool, kLastTool);
    EXPECT_EQ(PreviousTool, kFirstTool);
    // The codes just outside the range on both sides, and the largest a byte holds. The last tool
    // is selected by now, so a code wrongly accepted as another tool would show.
    for (int code : {0, kLastTool - kToolCodeBase + 1, 255}) {
        SCOPED_TRACE(code);
        hooks.toolRestored(uint8_t(code));
        EXPECT_EQ(CurrentTool, kLastTool) << "no such tool: the present one stays";
    }
}

TEST_F(HandwritingDocuments, TheRestoredZoomIsTheHandwritingViewsWhicheverViewIsSelected) {
    const HandwritingStateHooks hooks = GetHandwritingStateHooks();
    ASSERT_TRUE(hooks.applyZoom && hooks.currentZoom && hooks.formattedDisplayShown);
    for (uint8_t selector : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(selector));
        // A fresh record for each selector, so that the 5.0 of the first pass cannot satisfy the
        // checks of the second.
        ViewZoomState = ViewZoomRecord{};
        ViewZoomState.selector = selector;
        const double scoreZoom = ViewZoomState.scoreZoom;
        hooks.applyZoom(5.0);
        EXPECT_EQ(ViewZoomState.handwritingZoom, 5.0);
        EXPECT_EQ(hooks.currentZoom(), 5.0);
        EXPECT_EQ(ViewZoomState.scoreZoom, scoreZoom);
        EXPECT_EQ(ViewZoomState.selector, selector);
    }
    EXPECT_FALSE(hooks.formattedDisplayShown()) << "no formatted display exists yet";
}

TEST_F(HandwritingDocuments, TappingTheScoreNameRenamesItThroughTheOneLinePrompt) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / L"mhrename";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root / L"VazadIvoza_v5");
    wcsncpy(DataFolderPath, root.wstring().c_str(), MAX_PATH - 1);
    AppInstance = GetModuleHandleW(nullptr);
    HandwritingWindow = MainFrameWindow = nullptr;
    // The fixture does not keep the control hooks, so they are saved here before connecting
    // replaces them.
    const ControlHooks savedControls = GetControlHooks();
    ConnectHandwritingControls();
    const StoredScoreList savedScores = StoredScores;
    StoredScores = StoredScoreList{};
    StoredScoreEntry entry{};
    wcscpy(entry.name, L"Etude");
    entry.flags = kStoredScoreListed;
    StoredScores.entries.push_back(entry);
    // The index of the only entry, which makes it the score that is renamed.
    StoredScores.current = 0;

    std::wstring label, offered;
    // The first callback opens the prompt, the second plays the user in it. The texts are copied
    // out to be checked once the dialog is gone.
    dialogdriver::RunDialog(
        [] {
            GetControlHooks().renameScore();
            return INT_PTR(0);
        },
        [&](HWND dialog) {
            label = dialogdriver::ItemText(dialog, IDC_PROMPT_LABEL);
            // Read before SetText overwrites the proposed name.
            offered = dialogdriver::ItemText(dialog, IDC_PROMPT_ANSWER);
            dialogdriver::SetText(dialog, IDC_PROMPT_ANSWER, L"Nocturne in E");
            dialogdriver::Click(dialog, IDC_PROMPT_OK);
        });
    EXPECT_EQ(label, L"Rename score");
    EXPECT_EQ(offered, L"Etude");
    EXPECT_STREQ(StoredScores.entries[0].name, L"Nocturne in E");

    StoredScores = savedScores;
    SetControlHooks(savedControls);
    DataFolderPath[0] = L'\0';
    fs::remove_all(root, ignored);
}

// A score file from before the texts were stored opens with the texts a new
// score gets; a newer file keeps its own.
TEST_F(HandwritingDocuments, AnOldFileWithoutTextsTakesTheNewScoresTexts) {
    const HandwritingPrefs savedPrefs = HandwritingPreferences;
    // These differ from the track's own texts, so each expected value tells which source it came
    // from.
    HandwritingPreferences.composer = L"Anon.";
    HandwritingPreferences.copyright = L"Public domain";
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    std::wcscpy(ScoreTitleText, L"Etude");
    std::wcscpy(ScoreComposerText, L"Ada");
    std::wcscpy(ScoreCopyrightText, L"2026");
    // clang-format off
    const struct { int version; const wchar_t *title, *composer, *copyright; } cases[] = {
        {',',               L"",      L"Anon.", L"Public domain"},
        {kTrackFileVersion, L"Etude", L"Ada",   L"2026"         },
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The bytes take their texts from the globals, so they are built before the next line
        // clears two of them.
        const std::vector<uint8_t> bytes = BuildTrackProjectBytes(c.version, false);
        ScoreComposerText[0] = ScoreCopyrightText[0] = 0;
        ASSERT_EQ(0u, ReadTrackProjectBytes(bytes, false));
        EXPECT_STREQ(c.title, ScoreTitleText);
        EXPECT_STREQ(c.composer, ScoreComposerText);
        EXPECT_STREQ(c.copyright, ScoreCopyrightText);
        // Reading the old file left an empty title and the preferred texts, so the globals are
        // refilled before the next row builds its bytes.
        std::wcscpy(ScoreTitleText, L"Etude");
        std::wcscpy(ScoreComposerText, L"Ada");
        std::wcscpy(ScoreCopyrightText, L"2026");
    }
    BLWClearAllTracks();
    ScoreTitleText[0] = ScoreComposerText[0] = ScoreCopyrightText[0] = 0;
    HandwritingPreferences = savedPrefs;
}

}  // namespace handwritingdocuments_test
