// The frame's command table: each command id, sent as the menus and the
// accelerators send it, reaches the operation it names for the active
// document window, and nothing for the windows it does not serve.
#include "app/framecommands.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/documentwindows.h"
#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/stubs/commands.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/midi.h"
#include "app/stubs/reading.h"
#include "app/stubs/views.h"
#include "app/windowclasses.h"
#include "apptesting.h"
#include "editing/standins.h"
#include "pages/openfiles.h"
#include "pages/recentfiles.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "unicode/utils/outsideprograms.h"
#include "unicode/utils/viewwindows.h"
#include "unicode/utils/windowslots.h"
#include "views/standins.h"

namespace {

using namespace apptesting;

enum Window { kScore, kPage, kHandwriting };

std::vector<WPARAM> gTileFlags;
WNDPROC gClientProc = nullptr;
LRESULT CALLBACK RecordTiling(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MDITILE) gTileFlags.push_back(wParam);
    return CallWindowProcW(gClientProc, window, message, wParam, lParam);
}

std::vector<std::wstring> gOpened;
void RecordQueue(const OpenQueueTable& queue) {
    for (int i = 0; i < queue.count; i++) gOpened.push_back(queue.entries[i].path);
}

// The score menu's popup holding the item, wherever a maximised child's
// system menu has moved it.
bool ScoreItemChecked(int command) {
    HMENU bar = FrameMenus.bars[kScoreMenuIndex];
    for (int i = 0; i < GetMenuItemCount(bar); i++) {
        HMENU popup = GetSubMenu(bar, i);
        if (!popup) continue;
        UINT state = GetMenuState(popup, UINT(command), MF_BYCOMMAND);
        if (state != UINT(-1)) return (state & MF_CHECKED) != 0;
    }
    ADD_FAILURE() << "no item " << command;
    return false;
}

class FrameCommands : public testing::Test {
protected:
    void SetUp() override {
        ForgetTamberlyDetection();
        GlobalSettings = {};
        MainWindowPlacement = {};
        ReadingBusy = 0;
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ScoreSaved = true;
        MainScore.staveCount = 0;
        ViewZoomState = {1.33, false, 50, false};
        PerformanceMode = false;
        ScanPreviewOpen = false;
        HandwritingFullScreen = false;
        HandwritingGestureActive = false;
        RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
        InstallDocumentWindowHooks();
        frame_ = MainFrameWindow;
        ASSERT_TRUE(IsWindow(frame_));
        ShowScoreWindow();
        ShowPageWindow();
        ShowHandwritingWindow();
        PumpMessages();
    }
    void TearDown() override {
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ScoreSaved = true;
        if (IsWindow(frame_)) SendMessageW(frame_, WM_CLOSE, 0, 0);
        for (HWND w : {FullScreenScoreWindow, FullScreenHandwritingWindow})
            if (IsWindow(w)) DestroyWindow(w);
        DestroyFrameMenus();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        MainFrameWindow = nullptr;
        OutputChildWindow = ScoreViewWindow = AbsentSlot(1);
        ScannedChildWindow = ScannedPageWindow = AbsentSlot(2);
        HandwritingChildWindow = HandwritingWindow = AbsentSlot(4);
        SetQueuedFilesOpener(nullptr);
        RecentFileList.count = 0;
    }
    void Activate(Window window) {
        HWND child = window == kScore  ? OutputChildWindow
                     : window == kPage ? ScannedChildWindow
                                       : HandwritingChildWindow;
        SendMessageW(MdiClientWindow, WM_MDIACTIVATE, WPARAM(child), 0);
        PumpMessages();
    }
    // The calls the command made, in the order made, one text.
    std::string Run(Window window, int command) {
        Activate(window);
        CommandCalls.clear();
        EditingCalls.clear();
        HandwritingCalls.clear();
        SendMessageW(frame_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        std::string calls;
        for (const auto* list : {&EditingCalls, &HandwritingCalls, &CommandCalls})
            for (const auto& call : *list) calls += (calls.empty() ? "" : "; ") + call;
        return calls;
    }
    HWND frame_ = nullptr;
    BoxRecorder boxes_;
};

TEST_F(FrameCommands, EachCommandCallsItsOperationForTheActiveWindow) {
    const struct {
        const char* name;
        int command;
        Window window;
        const char* calls;
    } cases[] = {
        {"undo, score",                             IDM_UNDO,                      kScore,       "HandleSelectionKey 602 1"                   },
        {"undo, page",                              IDM_UNDO,                      kPage,        "PageViewKeyCommand 602"                     },
        {"undo, handwriting",                       IDM_UNDO,                      kHandwriting, "UndoRedo 1"                                 },
        {"redo, handwriting",                       IDM_REDO,                      kHandwriting, "UndoRedo 0"                                 },
        {"paste, page",                             IDM_PASTE,                     kPage,        "PageViewKeyCommand 598"                     },
        {"cut, handwriting",                        IDM_CUT,                       kHandwriting, ""                                           },
        {"deselect without a gesture, handwriting", IDM_DESELECT_ALL,              kHandwriting, ""                                           },
        {"deselect, score",                         IDM_DESELECT_ALL,              kScore,       "HandleSelectionKey 27 1"                    },
        {"minor A",                                 IDM_KEY_A_MINOR,               kScore,       "ApplyKeySignature 7"                        },
        {"major C",                                 IDM_KEY_C_MAJOR,               kScore,       "ApplyKeySignature 7"                        },
        {"major C flat",                            IDM_KEY_CB_MAJOR,              kScore,       "ApplyKeySignature 0"                        },
        {"minor A sharp",                           IDM_KEY_A_SHARP_MINOR,         kScore,       "ApplyKeySignature 14"                       },
        {"text tempo, page",                        IDM_TEMPO,                     kPage,        ""                                           },
        {"text tempo, score",                       IDM_TEMPO,                     kScore,       "InsertStaffText 2"                          },
        {"lyrics",                                  IDM_LYRICS,                    kScore,       "InsertStaffText 3"                          },
        {"rehearsal mark",                          IDM_REHEARSAL_MARK,            kScore,       "InsertStaffText 256"                        },
        {"title",                                   IDM_TITLE,                     kScore,       "InsertHeadingText 5"                        },
        {"slur below",                              IDM_SLUR_BELOW,                kScore,       "InsertLineObject 3"                         },
        {"last bar line item",                      IDM_FIRST_BAR_LINE + 6,        kScore,       "ApplyBarlineStyle 6"                        },
        {"last clef item",                          53016,                         kScore,       "ApplyClef 16"                               },
        {"segno",                                   IDM_FIRST_SYMBOL,              kScore,       "InsertSymbolByCode 225"                     },
        {"pedal release",                           IDM_FIRST_SYMBOL + 8,          kScore,       "InsertSymbolByCode 209"                     },
        {"move up a staff",                         IDM_MOVE_UP_A_STAFF,           kScore,       "MoveSelectionToOtherStaff -1"               },
        {"bar rest one",                            IDM_BAR_REST_ONE,              kScore,       "ApplyMultirest 1"                           },
        {"transpose, empty score",                  IDM_TRANSPOSE,                 kScore,       ""                                           },
        {"find, page",                              IDM_FIND_AND_REPLACE,          kPage,        ""                                           },
        {"find, score",                             IDM_FIND_AND_REPLACE,          kScore,       "RunCommandDialog 1296"                      },
        {"print, page",                             IDM_PRINT,                     kPage,        ""                                           },
        {"print, score",                            IDM_PRINT,                     kScore,       "PrintScore"                                 },
        {"play, handwriting",                       IDM_PLAY_PAUSE,                kHandwriting, "ToggleHandwritingPlayback; PlayOrPauseScore"},
        {"play, score",                             IDM_PLAY_PAUSE,                kScore,       "PlayOrPauseScore"                           },
        {"stop, handwriting",                       IDM_STOP,                      kHandwriting, "StopHandwritingPlayback; StopScorePlayback" },
        {"send to notation, handwriting",           IDM_SEND_TO_NOTATION,          kHandwriting, "SendHandwritingToTamberly"                  },
        {"send to notation, score",                 IDM_SEND_TO_NOTATION,          kScore,       "SendScoreToTamberly"                        },
        {"performance mode, page",                  IDM_PERFORMANCE_MODE,          kPage,        ""                                           },
        {"performance mode, score",                 IDM_PERFORMANCE_MODE,          kScore,       "EnterPerformanceMode"                       },
        {"full screen, score",                      IDM_TOGGLE_FULL_SCREEN,        kScore,       ""                                           },
        {"full screen, handwriting",                IDM_TOGGLE_FULL_SCREEN,        kHandwriting, "EnterHandwritingFullScreen"                 },
        {"area overlaid",                           IDM_HANDWRITING_AREA_OVERLAID, kHandwriting, "SetHandwritingPlacement 2"                  },
        {"new handwriting score",                   IDM_NEW_SCRIVLET_SCORE,        kPage,        "NewHandwritingScore"                        },
        {"place at end",                            IDM_PLACE_AT_END_OF_SCORE,     kPage,        "PlaceReadPage 4"                            },
        {"place before current",                    IDM_PLACE_BEFORE_CURRENT_PAGE, kPage,        "PlaceReadPage 1"                            },
        {"place after current",                     IDM_PLACE_AFTER_CURRENT_PAGE,  kPage,        "PlaceReadPage 3"                            },
        {"replace current",                         IDM_REPLACE_CURRENT_PAGE,      kPage,        "PlaceReadPage 2"                            },
        {"locate staves",                           IDM_LOCATE_STAVES,             kPage,        "LocateStavesOnPage 1"                       },
        {"scan pages",                              IDM_SCAN_PAGES,                kPage,        "RunScanCommand"                             },
        {"preferences",                             IDM_PREFERENCES,               kScore,       "RunCommandDialog 122"                       },
        {"reverb",                                  IDM_REVERB,                    kScore,       "RunCommandDialog 343"                       },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScorePages.pageCount = 3;
        ScorePages.currentPage = 2;
        EXPECT_EQ(c.calls, Run(c.window, c.command));
        ScorePages.pageCount = ScorePages.currentPage = 0;
    }
}

TEST_F(FrameCommands, ScanCommandsSetTheirSettingsFirst) {
    ScanCommandSettings = {false, false, true, 5};
    Run(kPage, IDM_SCAN_ONE_PAGE);
    EXPECT_TRUE(ScanCommandSettings.onePage);
    EXPECT_TRUE(ScanCommandSettings.scanStart);
    EXPECT_FALSE(ScanCommandSettings.rescan);
    EXPECT_EQ(0, ScanCommandSettings.firstPageCounter);
    ScanPreviewOpen = true;
    EXPECT_EQ("", Run(kPage, IDM_RE_SCAN_PAGE)) << "no re-scan over an open preview";
}

TEST_F(FrameCommands, ZoomToAHundredInThePageWindowLeavesTheScoreZoom) {
    ViewZoomState = {2.66, true, 50, true};
    Run(kPage, IDM_ZOOM_TO_100);
    EXPECT_EQ(100, ViewZoomState.pageZoomPercent);
    EXPECT_FALSE(ViewZoomState.pageFit);
    EXPECT_DOUBLE_EQ(2.66, ViewZoomState.scoreZoom);
    EXPECT_TRUE(ViewZoomState.scoreFit);

    Run(kScore, IDM_ZOOM_TO_50);
    EXPECT_DOUBLE_EQ(0.665, ViewZoomState.scoreZoom);
    EXPECT_FALSE(ViewZoomState.scoreFit);
    EXPECT_EQ(100, ViewZoomState.pageZoomPercent);
}

TEST_F(FrameCommands, ToggleScoresPaneOpensACollapsedPaneAndCollapsesAnOpenOne) {
    const struct {
        int before, after;
    } cases[] = {
        {4,   260},
        {0,   260},
        {300, 4  },
        {5,   4  }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        PageListPaneWidth = c.before;
        Run(kScore, IDM_TOGGLE_SCORES_PANE);
        EXPECT_EQ(c.after, PageListPaneWidth);
        RECT pane = {};
        GetWindowRect(PageListWindow, &pane);
        EXPECT_EQ(c.after, pane.right - pane.left);
    }
}

TEST_F(FrameCommands, TilingPassesItsDirectionFlag) {
    gTileFlags.clear();
    gClientProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(MdiClientWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordTiling)));
    Run(kScore, IDM_TILE_HORIZONTALLY);
    Run(kScore, IDM_TILE_VERTICALLY);
    SetWindowLongPtrW(MdiClientWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gClientProc));
    EXPECT_EQ((std::vector<WPARAM>{1, 0}), gTileFlags);
}

TEST_F(FrameCommands, PlayingStyleCommandsStoreTheirLevelAndCheckOnlyTheirItem) {
    Run(kScore, IDM_FIRST_EXPRESSION);
    EXPECT_EQ(-1, PlaybackExpressionLevel);
    Run(kScore, IDM_HEAVY_SWING);
    EXPECT_EQ(3, PlaybackSwingKind);
    for (int id = IDM_FIRST_EXPRESSION; id <= IDM_DOTTED_EIGHTHS; id++) {
        SCOPED_TRACE(id);
        EXPECT_EQ(id == IDM_FIRST_EXPRESSION || id == IDM_HEAVY_SWING, ScoreItemChecked(id));
    }
    PlaybackExpressionLevel = 2;
    PlaybackSwingKind = 0;
}

TEST_F(FrameCommands, ViewTogglesFlipTheirFlagAndCheckMark) {
    GlobalSettings.showAttachment = false;
    Run(kScore, IDM_ATTACHMENT);
    EXPECT_TRUE(GlobalSettings.showAttachment);
    EXPECT_TRUE(ScoreItemChecked(IDM_ATTACHMENT));
    Run(kScore, IDM_ATTACHMENT);
    EXPECT_FALSE(GlobalSettings.showAttachment);
    EXPECT_FALSE(ScoreItemChecked(IDM_ATTACHMENT));
}

TEST_F(FrameCommands, TranslucentKeypadStaysOffWithoutLayeredWindows) {
    auto saved = OptionalUser32Entries.setLayeredWindowAttributes;
    OptionalUser32Entries.setLayeredWindowAttributes = nullptr;
    Run(kScore, IDM_TRANSLUCENT_KEYPAD);
    OptionalUser32Entries.setLayeredWindowAttributes = saved;
    EXPECT_FALSE(GlobalSettings.translucentWindows);
    EXPECT_FALSE(ScoreItemChecked(IDM_TRANSLUCENT_KEYPAD));
}

TEST_F(FrameCommands, RecentFileCommandsQueueTheirEntryAndIgnoreIdsPastTheList) {
    SetQueuedFilesOpener(RecordQueue);
    gOpened.clear();
    RecentFileList.count = 3;
    const wchar_t* paths[] = {L"C:\\a.opt", L"C:\\b.opt", L"C:\\c.opt"};
    for (int i = 0; i < 3; i++) wcscpy_s(RecentFileList.paths[i], paths[i]);
    Run(kScore, 55001);
    Run(kScore, 55003);
    Run(kScore, 55009);
    EXPECT_EQ(std::vector<std::wstring>{L"C:\\b.opt"}, gOpened);
}

}  // namespace
