// The state files and crash markers on disk under a stepped clock: older
// prefs, a ui file cut short, restored zoom and placement, a start that did
// not finish, the 120 s rule, and a failed score write that keeps the old file.
#include "handwriting/documents/handwritingstate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "building/trackfile.h"
#include "filebytes.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/viewwindows.h"
#include "handwriting/documents/inkfile.h"
#include "handwriting/documents/storedscores.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/inkstore.h"
#include "building/tracks.h"
#include "foundation/messages.h"
#include "handwriting/ink/recognition.h"
#include "pages/pagelist.h"

namespace handwritingstate_test {

namespace fs = std::filesystem;

// Milliseconds, moved only by the tests and by Sleep, so a wait in the code under test costs no
// real time and a timed rule can be checked at an exact instant.
int32_t gNow = 0;
int32_t Clock() { return gNow; }
void Sleep(int32_t ms) { gNow += ms; }
// At namespace scope so that the hook in SetUp, a lambda without captures, can read it. It is set
// before the hooks are.
fs::path gScoreFile;
int gProfileLoads = 0, gProfileResets = 0;

// Fails without touching the stream. SetReplaceFileWriteRoutineForTesting puts it in place, and
// nullptr takes it out again.
bool FailWrite(FILE*, const void*, size_t) { return false; }

// The zoom the program starts with, before any state is read (constant-initialised,
// so it is taken before any test changes it).
const double kStartZoom = SavedOverlaidZoom;

// The code under test keeps its state in globals, so SetUp gives each test an empty folder, a
// clock at 0, an empty score list and no parts. HandwritingPlacement and SavedOverlaidZoom are not
// reset here: a test that depends on one of them has to set it first.
class HandwritingState : public testing::Test {
protected:
    fs::path root_;

    void SetUp() override {
        // A short root: a score name of 228 characters must still fit a path.
        root_ = fs::path(L"C:\\mhstate");
        // With an error code remove_all does not throw, so a folder that is not there, the usual
        // case, is no error. create_directories below has none and fails the test by its
        // exception.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        fs::create_directories(root_ / L"VazadIvoza_v5");
        // wcsncpy fills what is left of its count with zeros, so the short root is terminated.
        wcsncpy(DataFolderPath, root_.wstring().c_str(), MAX_PATH - 1);
        gNow = 0;
        SetHandwritingClock(Clock, Sleep);
        gScoreFile = root_ / L"VazadIvoza_v5" / L"SCVT0001";
        gProfileLoads = gProfileResets = 0;
        HandwritingStateHooks hooks;
        hooks.pageScoreFilePath = [](std::wstring* path) {
            *path = gScoreFile.wstring();
            return true;
        };
        hooks.loadProfile = [](bool reset) {
            gProfileLoads++;
            // The bool adds 1 only when a reset is asked for, so this counts resets and not loads.
            gProfileResets += reset;
        };
        SetHandwritingStateHooks(hooks);
        StoredScores = StoredScoreList{};
        HandwritingSavePending = false;
        TrackCount = 0;
        CurrentInkPart = -1;
    }
    // Runs also when an ASSERT has left the test body early, so a failing write routine or a
    // stepped clock does not reach the next test.
    void TearDown() override {
        SetReplaceFileWriteRoutineForTesting(nullptr);
        SetHandwritingStateHooks({});
        SetHandwritingClock(nullptr, nullptr);
        // Emptied so that the global no longer names the folder removed below.
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // State(L".ui") is root_\VazadIvoza_v5\ScrivletState.ui; the prefs, the ui file and the crash
    // markers differ only in this suffix.
    fs::path State(const wchar_t* suffix) const {
        return root_ / L"VazadIvoza_v5" / (L"ScrivletState" + std::wstring(suffix));
    }
    // Opening the stream creates the file and nothing is put in it: a marker counts here by being
    // there, not by its content.
    void Touch(const wchar_t* suffix) const { std::ofstream(State(suffix)) << ""; }
    // Appends and makes the new entry current, so after two calls current is 1. The push_back may
    // move the entries, so take Current() again after calling this. The name has to fit e.name, as
    // wcscpy does not check.
    void AddCurrentScore(const wchar_t* name) {
        StoredScoreEntry e{};
        wcscpy(e.name, name);
        // Only the listed bit is set, so the entry starts out neither modified nor unsaved.
        e.flags = kStoredScoreListed;
        StoredScores.entries.push_back(e);
        StoredScores.current = int(StoredScores.entries.size()) - 1;
    }
};

TEST_F(HandwritingState, OldPrefsAndAStartThatDidNotFinish) {
    HandwritingPrefs prefs;
    prefs.nextScoreNumber = 9;
    prefs.startCount = 30;
    prefs.toolsInToolbar = 1;
    std::vector<uint8_t> bytes = HandwritingPrefsBytes(prefs);
    // The file is written in the present layout and then given 22 as its version, which is below
    // both limits tested here: 23 for the start count and 31 for the profile.
    bytes[0] = 22;
    WriteBytes(State(L".prefs"), bytes);
    HandwritingUiState ui;
    // The file says placement 0 while memory holds 2, so the check for 2 further down shows that
    // the file was passed over.
    ui.scrollX = 77;
    ui.placement = 0;
    WriteBytes(State(L".ui"), HandwritingUiBytes(ui));
    // Left over, this marker tells the load that the last start did not finish, and the ui file is
    // then not trusted. The save marker beside it is cleared by the load.
    Touch(L".initcrash");
    Touch(L".fsavecrash");
    HandwritingPlacement = 2;

    LoadHandwritingState();
    EXPECT_EQ(HandwritingPreferences.nextScoreNumber, 9);
    // The 30 in the file is dropped, so the count goes from 0 to 1 and not from 30 to 31.
    EXPECT_EQ(HandwritingPreferences.startCount, 1) << "none read below version 23, then raised";
    EXPECT_EQ(HandwritingPreferences.toolsInToolbar, -1);
    EXPECT_EQ(gProfileResets, 1) << "older than 31: the profile is reset";
    EXPECT_EQ(HandwritingPlacement, 2) << "the ui file is not read";
    EXPECT_TRUE(fs::exists(State(L".crash")));
    EXPECT_TRUE(fs::exists(State(L".initcrash")));
    EXPECT_FALSE(fs::exists(State(L".fsavecrash")));
}

TEST_F(HandwritingState, TheToolInUseComesBackAtTheNextStart) {
    static int32_t restored;
    // Wider than the uint8_t the hook is given, so that -1 can stand for a hook not called.
    restored = -1;
    // The hooks are set as a whole. Starting from the current ones keeps those SetUp installed.
    HandwritingStateHooks hooks = GetHandwritingStateHooks();
    hooks.toolRestored = [](uint8_t code) { restored = code; };
    SetHandwritingStateHooks(hooks);
    const int32_t kept = CurrentTool;
    CurrentTool = kPenTool + 3;
    ASSERT_TRUE(WriteHandwritingPrefs());
    // Moved off the saved tool, so that the code reported below can come only from the prefs file.
    CurrentTool = kPenTool;
    LoadHandwritingState();
    // CurrentTool is a global the fixture does not reset, so it is put back by hand.
    CurrentTool = kept;
    // The hook is given the tool relative to kToolCodeBase, not the value of CurrentTool itself.
    EXPECT_EQ(restored, kPenTool + 3 - kToolCodeBase);

    // No prefs file: nothing to restore.
    fs::remove(State(L".prefs"));
    restored = -1;
    LoadHandwritingState();
    EXPECT_EQ(restored, -1);
}

TEST_F(HandwritingState, UiValuesAreRestoredWithinRange) {
    // A zoom of 12 is held to 8 and one of 0.2 to 0.5, but 0 counts as not set and gives the
    // default 3. The placement is not simply held to the nearest end: 4 becomes 3, yet 7 becomes
    // 1.
    const struct {
        const char* name;
        double zoom, expectedZoom;
        int32_t placement, expectedPlacement;
    } cases[] = {
        {"zoom 12, placement 4",  12,  8,   4, 3},
        {"zoom 0.2, placement 7", 0.2, 0.5, 7, 1},
        {"zoom 0, placement 0",   0,   3,   0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandwritingUiState ui;
        ui.zoom = c.zoom;
        ui.placement = c.placement;
        ui.currentPart = 5;  // no such part
        ui.currentStaff = 1;
        WriteBytes(State(L".ui"), HandwritingUiBytes(ui));
        // A start marker still lying there would make the load skip the ui file, and the case
        // would then test the values of the one before.
        fs::remove(State(L".initcrash"));
        LoadHandwritingState();
        EXPECT_EQ(SavedOverlaidZoom, c.expectedZoom);
        EXPECT_EQ(HandwritingPlacement, c.expectedPlacement);
        EXPECT_EQ(CurrentInkPart, -1) << "no parts";
        EXPECT_EQ(CurrentInkStaff, 0);
    }
}

// The zoom written is the one the overlaid view comes back to: the view's own
// overlaid, the kept one while a panel of its own draws at the panel's zoom.
TEST_F(HandwritingState, TheOverlaidZoomIsWrittenWhateverThePlacement) {
    // Static, so that the hook can read it without a capture.
    static double viewZoom;
    HandwritingStateHooks hooks = GetHandwritingStateHooks();
    hooks.currentZoom = [] { return viewZoom; };
    SetHandwritingStateHooks(hooks);
    // No view zoom equals the kept 3.5, so the number in the file tells which of the two was
    // written.
    const struct {
        const char* name;
        int32_t placement;
        double viewZoom, written;
    } cases[] = {
        {"overlaid",         kOverlaid,        4.0, 4.0},
        {"overlaid typeset", kOverlaidTypeset, 5.0, 5.0},
        {"panel at bottom",  kPanelAtBottom,   2.0, 3.5},
        {"panel at top",     kPanelAtTop,      1.2, 3.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandwritingPlacement = c.placement;
        viewZoom = c.viewZoom;
        SavedOverlaidZoom = 3.5;
        // The second argument forces the save. Without it the 120 s rule could hold the write
        // back, as the clock does not move between the cases.
        SaveHandwritingState(false, true, false);
        const std::vector<uint8_t> bytes = ReadBytes(State(L".ui"));
        ByteReader in{bytes.data(), bytes.data() + bytes.size()};
        HandwritingUiState ui;
        ASSERT_TRUE(ReadHandwritingUi(in, &ui));
        EXPECT_EQ(c.written, ui.zoom);
    }
    // The fixture leaves the placement alone, so the last case's panel would stay for the tests
    // that follow.
    HandwritingPlacement = kOverlaid;
}

TEST_F(HandwritingState, AFirstStartWritesAtTheDefaultZoom) {
    // No ui file yet: a first start must write at the default zoom (a staff space of
    // about 18 pixels), not at 1, where a written head is a few pixels across.
    SavedOverlaidZoom = kStartZoom;
    static double applied;
    // Set to 0 first, so that 3 below proves the hook was called and not only that the global was
    // right.
    applied = 0;
    HandwritingStateHooks hooks = GetHandwritingStateHooks();
    hooks.applyZoom = [](double z) { applied = z; };
    SetHandwritingStateHooks(hooks);
    LoadHandwritingState();
    EXPECT_EQ(SavedOverlaidZoom, 3);
    EXPECT_EQ(applied, 3);
}

TEST_F(HandwritingState, AUiFileEndingAfterTheCurrentPartKeepsTheDefaults) {
    HandwritingUiState ui;
    ui.compactLayout = 1;
    ui.placement = 0;
    ui.scoreName = L"Waltz";
    std::vector<uint8_t> bytes = HandwritingUiBytes(ui);
    // Keeps the first 23 bytes. The load has to cope with the missing rest by falling back to
    // defaults, without taking the placement 0 that was set above.
    bytes.resize(2 + 1 + 5 * 4);
    WriteBytes(State(L".ui"), bytes);
    HandwritingPlacement = 2;
    // A zoom that must not survive the load: 3 afterwards shows that the default was put in, while
    // the placement set above is simply left as it was.
    SavedOverlaidZoom = 0;
    LoadHandwritingState();
    EXPECT_EQ(HandwritingPlacement, 2);
    EXPECT_EQ(SavedOverlaidZoom, 3);
    // Compared with a fresh answer, because the right value depends on the window of the machine
    // running the test.
    EXPECT_EQ(SmallWindow, IsWindowRoomy() ? 0 : 1) << "worked out again";
}

TEST_F(HandwritingState, LeftoverOpenMarkerLeavesNoCurrentScore) {
    PageList.count = 0;
    HandwritingUiState ui;
    ui.scoreName = L"Waltz";
    WriteBytes(State(L".ui"), HandwritingUiBytes(ui));
    // This marker surrounds the reading of a score file. Left over, it means the last read did not
    // end, so the load gives up the current score instead of reading the same file again, and then
    // removes the marker.
    Touch(L".fopencrash");
    AddCurrentScore(L"Waltz");
    LoadHandwritingState();
    EXPECT_EQ(StoredScores.Current(), nullptr);
    EXPECT_FALSE(fs::exists(State(L".fopencrash")));
}

TEST_F(HandwritingState, UnforcedSavesWaitTwoMinutes) {
    // More than 120 s after clock 0, so the first unforced save goes through even if an earlier
    // test saved at 0.
    gNow = 130000;
    SaveHandwritingState(false, false, false);
    EXPECT_FALSE(HandwritingSavePending);
    ASSERT_TRUE(fs::exists(State(L".prefs")));
    ASSERT_TRUE(fs::exists(State(L".ui")));
    // Removed so that its coming back shows a write. At 190000 only 60 s have passed, so the
    // unforced save just notes itself as pending; the forced one writes and clears the note.
    fs::remove(State(L".prefs"));
    gNow += 60000;
    SaveHandwritingState(false, false, false);
    EXPECT_TRUE(HandwritingSavePending);
    EXPECT_FALSE(fs::exists(State(L".prefs")));
    SaveHandwritingState(false, true, false);
    EXPECT_FALSE(HandwritingSavePending);
    EXPECT_TRUE(fs::exists(State(L".prefs")));
}

TEST_F(HandwritingState, AFailedScoreWriteKeepsTheOldFileAndTheScoreModified) {
    ASSERT_TRUE(CreateInkStoreMutex());
    AddCurrentScore(L"Etude");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteBytes(gScoreFile, old);
    // From here each replacing write reports failure, and the old bytes have to survive because
    // the new ones never take the file's place.
    SetReplaceFileWriteRoutineForTesting(FailWrite);
    SaveHandwritingState(true, true, false);
    EXPECT_EQ(ReadBytes(gScoreFile), old);
    // kStoredScoreModified is a mask that includes the unsaved bit, so the whole mask is compared.
    // After the failure all of it is set; after the good save below only the unsaved bit has gone.
    EXPECT_EQ(StoredScores.Current()->flags & kStoredScoreModified, kStoredScoreModified);
    // The marker stands for a save that was cut off, not for one that failed and returned, so it
    // is removed here too.
    EXPECT_FALSE(fs::exists(State(L".fsavecrash")));

    SetReplaceFileWriteRoutineForTesting(nullptr);
    // The first argument is now false, yet the score file is written: the failed save left the
    // entry marked.
    SaveHandwritingState(false, true, false);
    EXPECT_NE(ReadBytes(gScoreFile), old);
    EXPECT_EQ(StoredScores.Current()->flags & kStoredScoreModified,
              kStoredScoreModified & ~kStoredScoreUnsaved);

    // The project save: a failure leaves the old file and the path unchanged.
    const fs::path project = root_ / L"Etude.svl";
    WriteBytes(project, old);
    SetReplaceFileWriteRoutineForTesting(FailWrite);
    EXPECT_FALSE(SaveProjectFileAs(project.wstring().c_str()));
    EXPECT_EQ(ReadBytes(project), old);
    SetReplaceFileWriteRoutineForTesting(nullptr);
    EXPECT_TRUE(SaveProjectFileAs(project.wstring().c_str()));
}

TEST_F(HandwritingState, RenamingMovesTheFilesAndRefusesBadNames) {
    AddCurrentScore(L"Etude");
    const fs::path pages = root_ / L"VazadIvoza_v5";
    WriteBytes(pages / L"Etude.svl", {1});
    WriteBytes(pages / L"Etude.mid", {2});
    // A reference into the list, valid here because no score is added while it is in use.
    StoredScoreEntry& entry = *StoredScores.Current();
    EXPECT_FALSE(RenameStoredScore(entry, L"Why?"));
    EXPECT_FALSE(RenameStoredScore(entry, L".hidden"));
    const std::wstring longName(250, L'n');
    ASSERT_TRUE(RenameStoredScore(entry, longName));
    // The longest name that is kept. In the test folder the path is 10 + 1 + 13 + 1 + 228 + 4 =
    // 257 characters, which with its terminator stays below MAX_PATH (260).
    const std::wstring cut(228, L'n');
    EXPECT_EQ(std::wstring(entry.name), cut);
    EXPECT_TRUE(fs::exists(pages / (cut + L".svl")));
    EXPECT_TRUE(fs::exists(pages / (cut + L".mid")));
    EXPECT_FALSE(fs::exists(pages / L"Etude.svl"));
    // Only a file, with no entry in the list: the rename has to look at the disk as well, or it
    // would overwrite this one.
    WriteBytes(pages / L"Taken.svl", {3});
    EXPECT_FALSE(RenameStoredScore(entry, L"Taken"));
}

// The rename prompt answered from a script; each question's default is kept.
std::vector<const wchar_t*> gAnswers;
std::vector<std::wstring> gOffered, gBoxes;
// Notes the default before looking for an answer, so a cancelled question is counted too. An empty
// script returns nullptr, which is Cancel, and so ends the asking. The answers are string literals
// and outlive their removal from the vector.
const wchar_t* ScriptedPrompt(const wchar_t* prompt, const wchar_t* defaultText) {
    EXPECT_STREQ(prompt, L"Rename score");
    gOffered.push_back(defaultText);
    if (gAnswers.empty()) return nullptr;
    const wchar_t* answer = gAnswers.front();
    gAnswers.erase(gAnswers.begin());
    return answer;
}
// Answers at once, so no test stops at a real window.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text);
    return IDOK;
}

// Adds the scripted prompt and the recording box to the state fixture. The base is set up first
// and torn down last.
class RenamePrompt : public HandwritingState {
protected:
    void SetUp() override {
        HandwritingState::SetUp();
        StoredScoreHooks hooks;
        hooks.promptForText = ScriptedPrompt;
        SetStoredScoreHooks(hooks);
        previousBox_ = SetMessageBoxHandler(RecordBox);
        gAnswers.clear();
        gOffered.clear();
        gBoxes.clear();
    }
    void TearDown() override {
        SetMessageBoxHandler(previousBox_);
        SetStoredScoreHooks({});
        HandwritingState::TearDown();
    }
    MessageBoxHandler previousBox_ = nullptr;
};

TEST_F(RenamePrompt, RefusedAnswersAreSaidAndAskedAgainUntilTakenOrCancelled) {
    AddCurrentScore(L"Waltz");
    AddCurrentScore(L"Etude");
    const std::wstring refused = L"This name already exists, or contains invalid characters.";
    // The first has a forbidden character, the second a leading dot, and the third is the other
    // score's name in another case. The fourth differs only in case from the score's own name,
    // which is allowed.
    gAnswers = {L"Why?", L".Etude", L"waltz", L"etude"};
    EXPECT_EQ(PromptRenameScore(StoredScores.Current()), std::optional<std::wstring>(L"etude"))
        << "its own name is taken";
    // A refused answer comes back as the next default, so the user can correct it instead of
    // typing it again.
    EXPECT_EQ(gOffered, (std::vector<std::wstring>{L"Etude", L"Why?", L".Etude", L"waltz"}));
    EXPECT_EQ(gBoxes, std::vector<std::wstring>(3, refused));

    // One refusal, then the script is empty and the second question is cancelled.
    gAnswers = {L"Why?"};
    gBoxes.clear();
    EXPECT_EQ(PromptRenameScore(StoredScores.Current()), std::nullopt) << "cancelled after a refusal";
    EXPECT_EQ(gBoxes.size(), 1u);

    gOffered.clear();
    AddCurrentScore(L"Scrivlet Score 7");
    EXPECT_EQ(PromptRenameScore(StoredScores.Current()), std::nullopt);
    EXPECT_EQ(gOffered, std::vector<std::wstring>{L""}) << "a generated name is not offered";
}

TEST_F(RenamePrompt, TheCurrentScoreTakesTheAnswerWithItsFiles) {
    const fs::path pages = root_ / L"VazadIvoza_v5";
    AddCurrentScore(L"Etude");
    WriteBytes(pages / L"Etude.svl", {1});
    WriteBytes(pages / L"Etude.opt", {2});
    WriteBytes(pages / L"Rondo.svl", {3});  // a file no score lists
    // The prompt accepts this name, as no listed score has it; the rename then fails on the file,
    // leaving the name alone and showing one box.
    gAnswers = {L"Rondo"};
    RenameCurrentStoredScore();
    EXPECT_EQ(std::wstring(StoredScores.Current()->name), L"Etude");
    EXPECT_EQ(gBoxes.size(), 1u) << "the refused rename is said";

    gAnswers = {L"Sonatina"};
    RenameCurrentStoredScore();
    EXPECT_EQ(std::wstring(StoredScores.Current()->name), L"Sonatina");
    EXPECT_EQ(ReadBytes(pages / L"Sonatina.svl"), std::vector<uint8_t>{1});
    EXPECT_EQ(ReadBytes(pages / L"Sonatina.opt"), std::vector<uint8_t>{2});

    gAnswers = {L"Never asked"};
    StoredScores.current = -1;
    RenameCurrentStoredScore();
    // One question for each of the two renames above, and none for this call. It also shows that
    // Rondo was not asked about twice.
    EXPECT_TRUE(gOffered.size() == 2u) << "no current score: nothing to rename";
}

// Emptied for another score, the document loses its parts, its undo history
// and its stroke ids either way; only a score not kept with a page also loses
// its entry, its view and its current part, and shows the instrument menu.
TEST_F(HandwritingState, ClearingTheScoreEmptiesTheDocumentAndKeepsTheEntryOnlyWhenAsked) {
    ASSERT_TRUE(CreateInkStoreMutex());
    SetTrackBarListRelease(ReleaseInkPartBars);
    // One string for all hooks, so the order of the calls is compared as well as which were made.
    // The palette entry has no space after it and so has to come last.
    static std::string calls;
    HandwritingModeHooks hooks;
    hooks.closeMenus = [] { calls += "menus "; };
    hooks.endDragGesture = [] { calls += "drag "; };
    hooks.clearUndoHistory = [] { calls += "undo "; };
    hooks.setScroll = [](int32_t x, int32_t y) {
        calls += "scroll " + std::to_string(x) + "," + std::to_string(y) + " ";
    };
    hooks.updateEmptyScoreControls = [] { calls += "empty "; };
    hooks.updatePaletteButtons = [] { calls += "palette"; };
    SetHandwritingModeHooks(hooks);
    // With the entry kept, the current part stays 1 although no parts are left. Without it the
    // part goes to 0, and the scroll and empty-score calls are added.
    const struct {
        bool keep;
        const wchar_t* current;
        int32_t part;
        const char* calls;
    } cases[] = {
        {false, nullptr,  0, "menus drag undo scroll 0,0 empty palette"},
        {true,  L"Etude", 1, "menus drag undo palette"                 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        StoredScores = StoredScoreList{};
        ASSERT_EQ(0, BLWAddTrack(0, 1));
        ASSERT_EQ(1, BLWAddTrack(1, 1));
        AddCurrentScore(L"Etude");
        NextInkStrokeId = 40;
        CurrentInkPart = 1;
        calls.clear();
        ClearHandwritingScore(c.keep);
        EXPECT_EQ(TrackCount, 0);
        EXPECT_EQ(NextInkStrokeId, 1);
        EXPECT_EQ(c.calls, calls);
        EXPECT_EQ(c.part, CurrentInkPart);
        const StoredScoreEntry* entry = StoredScores.Current();
        // Both sides turn a null into an empty string, so one comparison covers a kept and a
        // dropped entry.
        EXPECT_EQ(c.current ? std::wstring(c.current) : L"", entry ? std::wstring(entry->name) : L"");
    }
    SetHandwritingModeHooks({});
}

// A stored score's own file opened as the user does: the read guarded by its
// marker, the current part and staff made valid, and a file that cannot be
// read leaving a fresh empty score rather than part of one.
TEST_F(HandwritingState, AStoredScoresOwnFileOpensAndADamagedOneLeavesAFreshScore) {
    ASSERT_TRUE(CreateInkStoreMutex());
    SetTrackBarListRelease(ReleaseInkPartBars);
    TrackProjectHooks hooks{};
    hooks.writePartBars = WritePartBars;
    hooks.readPartBars = ReadContainerPartBars;
    static bool markerDuringRead;
    markerDuringRead = false;
    // Called in the course of the open, which makes it the place to see whether the marker is
    // already on disk. Looking after the open would only find it removed.
    hooks.closeScore = [] {
        markerDuringRead =
            GetFileAttributesW(HandwritingStatePath(L".fopencrash").c_str()) != INVALID_FILE_ATTRIBUTES;
        return true;
    };
    SetTrackProjectHooks(hooks);
    gBoxes.clear();
    // This test uses the plain state fixture, so it installs the recording box itself and puts the
    // old handler back at the end.
    const MessageBoxHandler previousBox = SetMessageBoxHandler(RecordBox);
    const fs::path pages = root_ / L"VazadIvoza_v5";
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    ASSERT_EQ(1, BLWAddTrack(1, 1));
    ASSERT_TRUE(SaveProjectFileAs((pages / L"Etude.svl").wstring().c_str()));
    const std::vector<uint8_t> good = ReadBytes(pages / L"Etude.svl");
    // With the parts gone from memory, the two counted after the open can come only from the file.
    BLWClearAllTracks();

    EXPECT_FALSE(OpenHandwrittenScoreFile()) << "no current score";
    AddCurrentScore(L"Nocturne");
    EXPECT_FALSE(OpenHandwrittenScoreFile()) << "a score without a file of its own";

    AddCurrentScore(L"Etude");
    // Neither value fits a score of two parts, so the open has to bring both back to 0.
    CurrentInkPart = 5;
    CurrentInkStaff = 3;
    ASSERT_TRUE(OpenHandwrittenScoreFile());
    EXPECT_TRUE(markerDuringRead);
    EXPECT_FALSE(fs::exists(State(L".fopencrash")));
    EXPECT_EQ(TrackCount, 2);
    EXPECT_EQ(CurrentInkPart, 0);
    EXPECT_EQ(CurrentInkStaff, 0);
    EXPECT_TRUE(gBoxes.empty());

    static int freshScores;
    freshScores = 0;
    HandwritingModeHooks mode;
    // Counts the attempts to start a fresh score. Returning false gives it no name.
    mode.makeUniqueScoreName = [](std::wstring*) {
        freshScores++;
        return false;
    };
    SetHandwritingModeHooks(mode);
    std::vector<uint8_t> damaged = good;
    // The last three bytes are cut off, so the read fails only near the end, after much of the
    // score may have been taken in. TrackCount 0 below shows that none of it stays.
    damaged.resize(damaged.size() - 3);
    WriteBytes(pages / L"Etude.svl", damaged);
    EXPECT_FALSE(OpenHandwrittenScoreFile());
    SetHandwritingModeHooks({});
    EXPECT_EQ(freshScores, 1) << "a new empty score takes its place";
    EXPECT_EQ(gBoxes.size(), 1u) << "the damaged file is reported";
    EXPECT_EQ(TrackCount, 0);
    EXPECT_FALSE(fs::exists(State(L".fopencrash")));
    SetMessageBoxHandler(previousBox);
    SetTrackProjectHooks({});
    BLWClearAllTracks();
}

}  // namespace handwritingstate_test
