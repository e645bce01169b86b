// The page and score windows open on what the user opened or chose, and the
// frame's File commands act on the window the user sees, reached through the
// frame's own menu bar as a click on it reaches them.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "app/documentwindows.h"
#include "app/framecommands.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/readingqueueconnect.h"
#include "app/rescoredialog.h"
#include "app/viewconnect.h"
#include "app/windowclasses.h"
#include "apptesting.h"
#include "filebytes.h"
#include "dialogdriver.h"
#include "pages/currentpages.h"
#include "pages/openfiles.h"
#include "pages/pagelist.h"
#include "pages/recentfiles.h"
#include "building/layoutdriver.h"
#include "building/rescore.h"
#include "reading/core/pagereading.h"
#include "resources/resourceids.h"
#include "views/readingqueue.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "testscores.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pagelist.h"
#include "views/pageupkeep.h"
#include "views/scorewindowlayout.h"
#include "views/viewhooks.h"

namespace documentopening_test {

using namespace apptesting;

std::wstring FixturePage(const wchar_t* name) {
    std::string folder = MERROWDALE_TEST_PAGES;
    std::wstring path(folder.begin(), folder.end());
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (!path.empty() && path[0] == L'\\') path = L"Z:" + path;
    return path + L"\\" + name;
}

HWND ActiveDocument() { return HWND(SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0, 0)); }

// The popup of the frame's current menu bar that holds the command, opened as
// a click on its title opens it (WM_INITMENUPOPUP first, so that its states
// and recent files are brought up to date); null when no popup holds it.
HMENU OpenPopupHolding(HWND frame, UINT command) {
    HMENU bar = GetMenu(frame);
    for (int i = 0; i < GetMenuItemCount(bar); i++) {
        HMENU popup = GetSubMenu(bar, i);
        if (!popup) continue;
        SendMessageW(frame, WM_INITMENUPOPUP, WPARAM(popup), MAKELPARAM(i, FALSE));
        if (GetMenuState(popup, command, MF_BYCOMMAND) != UINT(-1)) return popup;
    }
    return nullptr;
}

// Whether the menu bar offers the command enabled right now.
bool MenuOffers(HWND frame, UINT command) {
    HMENU popup = OpenPopupHolding(frame, command);
    return popup && !(GetMenuState(popup, command, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
}

// Chooses the command in the menu bar as a click does: only an enabled item
// sends its command, without a target window.
bool ChooseMenuItem(HWND frame, UINT command) {
    if (!MenuOffers(frame, command)) return false;
    SendMessageW(frame, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return true;
}

bool ShownInMdiClient(HWND document) {
    return IsLiveWindow(document) && GetParent(document) == MdiClientWindow && IsWindowVisible(document);
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Answers the first common dialog this thread shows: the name typed in, then OK.
std::wstring gTypedName;
bool gDialogSeen = false;
void CALLBACK AnswerFileDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = dialogdriver::FindThreadDialog(GetCurrentThreadId());
    if (!dialog || gDialogSeen) return;
    gDialogSeen = true;
    HWND edit = GetDlgItem(dialog, 1152);
    HWND box = edit && IsWindowVisible(edit) ? edit : GetDlgItem(dialog, 1148);
    SetWindowTextW(box, gTypedName.c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// Chooses a menu command; its file dialog, when one shows, is answered with
// `typed` (gDialogSeen says whether one did).
bool ChooseAnsweringTheFileDialog(HWND frame, UINT command, const std::wstring& typed) {
    gTypedName = typed;
    gDialogSeen = false;
    UINT_PTR timer = SetTimer(nullptr, 0, 150, AnswerFileDialog);
    const bool chosen = ChooseMenuItem(frame, command);
    KillTimer(nullptr, timer);
    return chosen;
}

// Cancels any common dialog this thread shows: a command that should have
// written at once must not hang the test on a dialog.
bool gDialogCancelled = false;
void CALLBACK CancelAnyDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = dialogdriver::FindThreadDialog(GetCurrentThreadId());
    if (!dialog) return;
    gDialogCancelled = true;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

class DocumentOpening : public testing::Test {
protected:
    void SetUp() override {
        windows_ = GetWindowHooks();
        current_ = GetCurrentPagesHooks();
        store_ = GetPageStoreHooks();
        scoreFile_ = GetScoreFileHooks();
        views_ = GetViewHooks();
        files_ = GetOpenFilesHooks();
        GlobalSettings = {};
        ScoreSaved = true;
        ClearScore();
        ASSERT_TRUE(OpenTestProfile(L"docopen", &profile_));
        PageList.count = 0;
        CurrentStoredPage = -1;
        RecentFileList.count = 0;
        RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
        frame_ = MainFrameWindow;
        ASSERT_TRUE(IsWindow(frame_));
        ShowWindow(frame_, SW_SHOWNOACTIVATE);
        InstallDocumentWindowHooks();
        ConnectViewsToShell();
        ConnectScoreFileToPageStore();
        PumpMessages();
    }
    void TearDown() override {
        ScoreSaved = true;
        ClearScore();
        CloseTestFrame();
        OutputChildWindow = ScoreViewWindow = AbsentSlot(kClosedScoreSlot);
        ScannedChildWindow = ScannedPageWindow = AbsentSlot(kClosedPageSlot);
        HandwritingChildWindow = HandwritingWindow = AbsentSlot(kClosedHandwritingSlot);
        PageList.count = 0;
        CurrentStoredPage = -1;
        RecentFileList.count = 0;
        OpenQueue.count = 0;
        SetWindowHooks(windows_);
        SetCurrentPagesHooks(current_);
        SetPageStoreHooks(store_);
        SetScoreFileHooks(scoreFile_);
        SetViewHooks(views_);
        SetOpenFilesHooks(files_);
        CloseTestProfile(profile_);
    }

    // A one-staff score saved as `name` in the profile and closed again: a
    // file for the user to open.
    std::wstring SavedScore(const wchar_t* name) {
        std::wstring path = profile_ + L"\\" + name;
        {
            TestScore score;
            Tokens t;
            t.Clef(1).Time(4, 5).Note(5).Note(5).Note(5).Note(5).BarEnd().SystemEnd().End();
            score.Set(1, t.bytes);
            score.Finish();
            EXPECT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 0, true));
        }
        ScoreSaved = true;
        ClearScore();
        RecentFileList.count = 0;
        return path;
    }

    void OpenThroughQueue(const std::wstring& path) {
        ASSERT_TRUE(AppendToOpenQueue(path.c_str(), L""));
        OpenQueuedFiles();
        PumpMessages();
    }

    HWND frame_ = nullptr;
    std::wstring profile_;
    BoxRecorder boxes_;
    WindowHooks windows_;
    CurrentPagesHooks current_;
    PageStoreHooks store_;
    ScoreFileHooks scoreFile_;
    ViewHooks views_;
    OpenFilesHooks files_;
};

TEST_F(DocumentOpening, APageOpenedOrChosenIsShownInThePageWindowWithItsReadMenu) {
    struct Case {
        const char* name;
        std::function<void()> reach;
    } cases[] = {
        {"an image file opened",                                    [&] { OpenThroughQueue(FixturePage(L"melody.tif")); }},
        {"the page chosen in the list after its window was closed",
         [] {
             CloseDocumentWindow(ScannedPageWindow);
             ASSERT_FALSE(IsLiveWindow(ScannedChildWindow));
             ShowPage(0);  // what a press on the page's entry in the list does
         }                                                                                                               },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.reach();
        ASSERT_EQ(1, PageList.count);
        EXPECT_EQ(0, CurrentStoredPage);
        ASSERT_TRUE(ShownInMdiClient(ScannedChildWindow)) << "no page window";
        EXPECT_TRUE(IsWindowVisible(ScannedPageWindow));
        EXPECT_EQ(ScannedChildWindow, ActiveDocument());
        EXPECT_EQ(FrameMenus.bars[kPageMenuIndex], GetMenu(frame_));
        // The page's Read menu offers to place it at the end of the (empty) score.
        EXPECT_TRUE(MenuOffers(frame_, IDM_PLACE_AT_END_OF_SCORE));
        // Without a score the page is what File > Save saves; the score's export is greyed.
        EXPECT_TRUE(MenuOffers(frame_, IDM_SAVE_AS));
        EXPECT_FALSE(MenuOffers(frame_, IDM_SAVE_MUSICXML));
        EXPECT_TRUE(gBoxes.empty()) << "no message";
    }
}

TEST_F(DocumentOpening, AnOpenedScoreIsShownInTheScoreWindow) {
    const std::wstring path = SavedScore(L"opened.opt");
    struct Case {
        const char* name;
        std::function<void()> reach;
    } cases[] = {
        {"opened through the open queue",              [&] { OpenThroughQueue(path); }},
        {"reopened from the File menu's recent files",
         [&] {
             ASSERT_EQ(1, RecentFileList.count) << "the opened score is listed";
             ScoreSaved = true;
             ClearScore();
             CloseDocumentWindow(ScoreViewWindow);
             ASSERT_FALSE(IsLiveWindow(OutputChildWindow));
             EXPECT_FALSE(MenuOffers(frame_, IDM_SAVE)) << "nothing to save without a document";
             EXPECT_TRUE(ChooseMenuItem(frame_, IDM_FIRST_RECENT_FILE));
             PumpMessages();
         }                                                                            },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.reach();
        ASSERT_EQ(1, ScorePages.pageCount);
        ASSERT_TRUE(ShownInMdiClient(OutputChildWindow)) << "no score window";
        EXPECT_TRUE(IsWindowVisible(ScoreViewWindow));
        EXPECT_EQ(OutputChildWindow, ActiveDocument());
        EXPECT_EQ(FrameMenus.bars[kScoreMenuIndex], GetMenu(frame_));
        EXPECT_EQ(0, _wcsicmp(path.c_str(), ScoreFilePath));
        wchar_t title[128] = L"";
        GetWindowTextW(OutputChildWindow, title, 128);
        EXPECT_NE(nullptr, wcsstr(title, L"opened")) << "titled after the file";
        for (UINT command : {IDM_SAVE, IDM_SAVE_AS, IDM_SAVE_MUSICXML, IDM_PRINT, IDM_SELECT_ALL}) {
            SCOPED_TRACE(command);
            EXPECT_TRUE(MenuOffers(frame_, command));
        }
        EXPECT_TRUE(gBoxes.empty()) << "no message";
    }
}

// A score emptied while its window stays open leaves the window titled as an
// empty score, whichever way it was emptied: never with the internal name a
// score without a file carries.
TEST_F(DocumentOpening, AScoreEmptiedInItsOpenWindowLeavesTheEmptyScoreTitle) {
    const std::wstring path = SavedScore(L"emptied.opt");
    const struct {
        const char* name;
        std::function<void()> empty;
    } cases[] = {
        {"closed",                [] { EXPECT_TRUE(CloseScore(0, false, false)); }},
        {"closed, undo cleared",  [] { EXPECT_TRUE(CloseScore(0, true, true)); }  },
        {"its only page deleted", [] { DeleteScorePage(false, nullptr); }         },
        {"cleared",               [] { ClearScore(); }                            },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenThroughQueue(path);
        ASSERT_EQ(1, ScorePages.pageCount);
        ASSERT_TRUE(ShownInMdiClient(OutputChildWindow));
        c.empty();
        PumpMessages();
        ASSERT_EQ(0, ScorePages.pageCount);
        ASSERT_TRUE(IsLiveWindow(OutputChildWindow)) << "the window stays open";
        wchar_t title[MAX_PATH] = L"";
        GetWindowTextW(OutputChildWindow, title, MAX_PATH);
        EXPECT_EQ(ResourceString(IDS_OUTPUT_TITLE), title);
    }
    EXPECT_TRUE(gBoxes.empty()) << "no question for a saved score";
}

// What a run leaves that read a page into a new score and ended (Exit keeps
// that score in "Working Documents"): the next start lists the page in the
// Scores list under that score, and a double click on it shows the score with
// its page.
TEST_F(DocumentOpening, AScoreKeptInWorkingDocumentsReopensFromTheScoresListWithItsPage) {
    OpenThroughQueue(FixturePage(L"melody.tif"));
    ASSERT_EQ(1, PageList.count);
    CloseDocumentWindow(ScannedPageWindow);
    const int32_t pageId = PageList.records[0].pageId;
    wchar_t folder[MAX_PATH], kept[MAX_PATH];
    BuildPagesPath(folder, L"Working Documents");
    CreateDirectoryW(folder, nullptr);
    BuildPagesPath(kept, L"Working Documents\\melody.opt");
    {
        TestScore score;
        Tokens t;
        t.Clef(1).Time(4, 5).Note(5).Note(5).Note(5).Note(5).BarEnd().SystemEnd().End();
        score.Set(1, t.bytes);
        score.Finish();
        ScorePagePlaces[1].pageId = pageId;
        ASSERT_TRUE(WriteScoreFile(kept, false, 0, false, false, 0, true));
    }
    ScoreSaved = true;
    ClearScore();
    PageRecord& page = PageList.records[0];
    page.state = kPageStateSaved;
    wcscpy_s(page.scorePath, kept);
    page.removedMark = 1;
    ASSERT_TRUE(WritePageIndex());

    // The next start: the list read back and checked against the files.
    PageList.count = 0;
    CurrentStoredPage = -1;
    ReadPageIndex();
    RecheckPageFiles(false, -1);
    ASSERT_EQ(1, PageList.count);
    EXPECT_TRUE(PageIsRead(0));
    EXPECT_TRUE(PageIsShown(0)) << "listed under its score";
    EXPECT_EQ(0, _wcsicmp(kept, PageList.records[0].scorePath));

    OpenPageFromList(0, true);
    PumpMessages();
    ASSERT_EQ(1, ScorePages.pageCount);
    EXPECT_EQ(pageId, ScorePagePlaces[1].pageId);
    ASSERT_TRUE(ShownInMdiClient(OutputChildWindow)) << "no score window";
    EXPECT_EQ(OutputChildWindow, ActiveDocument());
    EXPECT_EQ(1, ScorePageHasImage) << "the score's page has its image";
    EXPECT_TRUE(gBoxes.empty()) << "no message";
}

// The keypad, Full Detail and Bad Timing Navigator come with the score window
// only while their View flags are on, also into a window that an emptied
// score left open (emptying hid them).
TEST_F(DocumentOpening, TheFloatingPanesFollowTheirViewFlagsWhenAScoreOpens) {
    const std::wstring path = SavedScore(L"panes.opt");
    const struct {
        const char* name;
        bool flags;
        bool windowClosedBefore;
    } cases[] = {
        {"flags on",                            true,  true },
        {"flags off",                           false, true },
        {"flags on, the emptied window reused", true,  false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalSettings.viewPalette = GlobalSettings.viewFullDetail = GlobalSettings.viewRhythmErrors =
            c.flags;
        if (c.windowClosedBefore) CloseDocumentWindow(ScoreViewWindow);
        OpenThroughQueue(path);
        ASSERT_TRUE(ShownInMdiClient(OutputChildWindow));
        for (HWND pane : {KeypadWindow, DetailWindow, RhythmErrorWindow}) {
            ASSERT_TRUE(IsLiveWindow(pane));
            EXPECT_EQ(c.flags, IsWindowVisible(pane) != FALSE);
        }
        ScoreSaved = true;
        ClearScore();
        for (HWND pane : {KeypadWindow, DetailWindow, RhythmErrorWindow}) EXPECT_FALSE(IsWindowVisible(pane));
    }
}

// Save, Save As and Save MusicXML chosen in the menu write the score the
// window shows; with no document they are not offered at all.
TEST_F(DocumentOpening, TheFileCommandsSaveTheScoreOnShow) {
    EXPECT_FALSE(MenuOffers(frame_, IDM_SAVE));
    EXPECT_FALSE(MenuOffers(frame_, IDM_SAVE_AS));
    EXPECT_FALSE(MenuOffers(frame_, IDM_PRINT));
    EXPECT_FALSE(MenuOffers(frame_, IDM_UNDO));

    const std::wstring path = SavedScore(L"shown.opt");
    OpenThroughQueue(path);
    ASSERT_TRUE(ShownInMdiClient(OutputChildWindow));

    struct Case {
        const char* name;
        UINT command;
        std::wstring written;  // typed into the dialog; empty: Save writes without one
    } cases[] = {
        {"Save",          IDM_SAVE,          L""                         },
        {"Save As",       IDM_SAVE_AS,       profile_ + L"\\as.opt"      },
        {"Save MusicXML", IDM_SAVE_MUSICXML, profile_ + L"\\exported.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring expected = c.written.empty() ? path : c.written;
        DeleteFileW(expected.c_str());
        EXPECT_TRUE(ChooseAnsweringTheFileDialog(frame_, c.command, c.written));
        EXPECT_EQ(!c.written.empty(), gDialogSeen);
        EXPECT_TRUE(FileExists(expected)) << "nothing written";
    }
    EXPECT_TRUE(gBoxes.empty()) << "no message";
}

// The question before the score is set aside ("save the score first?") is
// about the score: Yes saves the score even while the page window is in front.
TEST_F(DocumentOpening, YesToTheSaveQuestionSavesTheScoreWhateverWindowIsInFront) {
    const std::wstring first = SavedScore(L"first.opt"), second = SavedScore(L"second.opt");
    const struct {
        const char* name;
        std::function<void()> setAside;
    } cases[] = {
        {"another score opened",    [&] { OpenThroughQueue(second); }},
        {"Exit chosen in the menu",
         [&] {
             EXPECT_TRUE(ChooseMenuItem(frame_, IDM_EXIT));
             PumpMessages();
             EXPECT_FALSE(IsWindow(frame_)) << "the program ended";
         }                                                           },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenThroughQueue(first);
        ASSERT_TRUE(ShownInMdiClient(OutputChildWindow));
        OpenThroughQueue(FixturePage(L"melody.tif"));
        ASSERT_EQ(ScannedChildWindow, ActiveDocument());
        ScoreSaved = false;  // as after an edit
        ASSERT_TRUE(DeleteFileW(first.c_str()));
        gBoxes.clear();
        gBoxAnswer = IDYES;
        gDialogCancelled = false;
        UINT_PTR timer = SetTimer(nullptr, 0, 150, CancelAnyDialog);
        c.setAside();
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gDialogCancelled) << "the named score is saved without a dialog";
        EXPECT_EQ(1u, gBoxes.size()) << "asked once";
        EXPECT_TRUE(FileExists(first)) << "the score was saved";
        EXPECT_TRUE(ScoreSaved);
    }
}

// Damaged files opened from File > Open while a score is open: a score file
// and a page image cut short or with a bit flipped, and a page whose
// companion stave file is damaged. Each is told in one message, the program
// goes on, and the score on screen is as it was.
TEST_F(DocumentOpening, DamagedFilesOpenedFromTheMenuAreToldAndLeaveTheOpenScoreAlone) {
    const std::wstring good = SavedScore(L"kept.opt");
    const std::vector<uint8_t> score = ReadBytes(good);
    const std::vector<uint8_t> page = ReadBytes(FixturePage(L"melody.tif"));
    ASSERT_GT(score.size(), 64u);
    ASSERT_GT(page.size(), 1024u);
    auto cut = [](std::vector<uint8_t> bytes, size_t keep) {
        bytes.resize(keep);
        return bytes;
    };
    auto flip = [](std::vector<uint8_t> bytes, size_t at, uint8_t bit) {
        bytes[at] ^= bit;
        return bytes;
    };
    // A stave file of two staves whose count says 40: the entries run out.
    std::vector<uint8_t> staves = {40, 0, 0, 0};
    for (int stave = 0; stave < 2; stave++)
        for (int32_t value : {5, 0, 100, 300 + 400 * stave, 2000, 120}) {
            for (int b = 0; b < 4; b++) staves.push_back(uint8_t(value >> (8 * b)));
        }
    struct Case {
        const char* name;
        const wchar_t* file;
        std::vector<uint8_t> bytes;
        const wchar_t* companion;  // written beside it as "<file>.stv"
        std::vector<uint8_t> companionBytes;
    };
    // Built one by one: the cases hold byte vectors made by calls.
    std::vector<Case> cases;
    cases.push_back({"stave file cut short", L"staves.tif", page, L"x", cut(staves, 30)});
    cases.push_back({"stave file with its count flipped", L"count.tif", page, L"x", staves});
    cases.push_back({"score file cut short", L"cut.opt", cut(score, score.size() / 2), nullptr, {}});
    cases.push_back({"score file with its version flipped", L"flip.opt", flip(score, 30, 0x80), nullptr, {}});
    cases.push_back({"page image cut short", L"cut.tif", cut(page, page.size() / 3), nullptr, {}});
    cases.push_back({"page image with its directory flipped", L"flip.tif", flip(page, 6, 0x40), nullptr, {}});
    const GeneralSettingsRecord settings = GeneralSettings;
    GeneralSettings.autoReadAlways = false;  // the opened pages are shown, not read
    OpenThroughQueue(good);
    ASSERT_EQ(1, ScorePages.pageCount);
    const std::vector<uint8_t> streamBefore(ScoreStreams.block[0],
                                            ScoreStreams.block[0] + ScoreStreams.used[0]);
    const std::wstring pathBefore = ScoreFilePath;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = profile_ + L"\\" + c.file;
        WriteBytes(path, c.bytes);
        if (c.companion) WriteBytes(path + L".stv", c.companionBytes);
        gBoxes.clear();
        EXPECT_TRUE(ChooseAnsweringTheFileDialog(frame_, IDM_OPEN, path));
        PumpMessages();
        EXPECT_TRUE(gDialogSeen);
        // A page left without staves has them located next; this test
        // process has no engine data, and the engine says so in a box of its own.
        if (c.companion && gBoxes.size() == 2 && gBoxes[1].find(L"Orvak Engine") == 0) gBoxes.pop_back();
        ASSERT_EQ(1u, gBoxes.size()) << "one message: " << testing::PrintToString(gBoxes);
        if (c.companion) {
            EXPECT_NE(std::wstring::npos, gBoxes[0].find(path + L".stv"))
                << "it names the stave file, not the image: " << testing::PrintToString(gBoxes[0]);
        }
        // The score the user had open is untouched.
        EXPECT_EQ(1, ScorePages.pageCount);
        EXPECT_EQ(pathBefore, std::wstring(ScoreFilePath));
        ASSERT_EQ(streamBefore.size(), size_t(ScoreStreams.used[0]));
        EXPECT_EQ(0, memcmp(streamBefore.data(), ScoreStreams.block[0], streamBefore.size()));
        // And the program goes on: the good score opens again.
        gBoxes.clear();
        OpenThroughQueue(good);
        EXPECT_TRUE(gBoxes.empty()) << testing::PrintToString(gBoxes);
        EXPECT_EQ(1, ScorePages.pageCount);
    }
    GeneralSettings = settings;
}

// Rescore lays its score out without automatic page margins and leaves the
// layout's working copy off; the next score the user opens is laid out by the
// preference again, whichever way it is opened.
TEST_F(DocumentOpening, AScoreOpenedAfterARescoreHasTheUsersAutomaticPageMarginsAgain) {
    const std::wstring path = SavedScore(L"margins.opt");
    const GeneralSettingsRecord settings = GeneralSettings;
    const ReadingQueueHooks queue = GetReadingQueueHooks();
    const PageListHooks list = GetPageListHooks();
    const PageReadingHooks reading = GetPageReadingHooks();
    ConnectReadingQueue();
    InstallRescoreHooks();
    GeneralSettings.automaticPageMargins = true;
    WorkingAutomaticPageMargins = true;
    struct Case {
        const char* name;
        std::function<void()> open;
    } cases[] = {
        {"chosen in File > Open",
         [&] {
             EXPECT_TRUE(ChooseAnsweringTheFileDialog(frame_, IDM_OPEN, path));
             PumpMessages();
             EXPECT_TRUE(gDialogSeen);
         }                                                                  },
        {"reopened from the recent files",
         [&] { EXPECT_TRUE(ChooseMenuItem(frame_, IDM_FIRST_RECENT_FILE)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenThroughQueue(path);
        ASSERT_EQ(1, ScorePages.pageCount);
        HWND rescore = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RESCORE), frame_,
                                          RescoreDlgProc, 0);
        ASSERT_NE(nullptr, rescore);
        SendMessageW(rescore, WM_COMMAND, MAKEWPARAM(IDC_RESCORE_OK, BN_CLICKED), 0);
        if (IsWindow(rescore)) DestroyWindow(rescore);
        PumpMessages();
        ASSERT_FALSE(WorkingAutomaticPageMargins) << "the rescored score is laid out without them";
        ScoreSaved = true;  // the rescored score is let go unsaved
        c.open();
        PumpMessages();
        EXPECT_EQ(0, _wcsicmp(path.c_str(), ScoreFilePath));
        EXPECT_TRUE(WorkingAutomaticPageMargins) << "the opened score is laid out by the preference";
        EXPECT_TRUE(gBoxes.empty()) << testing::PrintToString(gBoxes);
    }
    SetRescoreHooks({});
    SetLayoutDriverHooks({});
    SetReadingQueueHooks(queue);
    SetPageListHooks(list);
    SetPageReadingHooks(reading);
    GeneralSettings = settings;
    WorkingAutomaticPageMargins = settings.automaticPageMargins;
}

}  // namespace documentopening_test
