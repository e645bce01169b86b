// startup.cpp: start-up, in the order later steps rely on: the DDE server
// first (so that open requests are queued), then GDI+, folders, settings,
// windows, resources, and at the very end the queued files.
#include "app/startup.h"

#include <commctrl.h>
#include <objbase.h>
#include <gdiplus.h>

#include <cstdlib>

#include "app/commanddialogs.h"
#include "app/scoreplayback.h"
#include "app/documentwindows.h"
#include "app/handwritingarea.h"
#include "app/handwritingcontrols.h"
#include "app/handwritingsymbols.h"
#include "app/episodereading.h"
#include "app/inkscoring.h"
#include "app/modeswitching.h"
#include "app/editorconnect.h"
#include "app/advicedialogs.h"
#include "app/appstate.h"
#include "app/dde.h"
#include "app/dragtrack.h"
#include "app/frame.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/privatemessages.h"
#include "app/pdfdialogs.h"
#include "app/instrumentsdialog.h"
#include "app/printing.h"
#include "app/programfonts.h"
#include "app/readingresourcehooks.h"
#include "app/readpagemerge.h"
#include "app/recognitionconnect.h"
#include "app/scanadvice.h"
#include "app/startupsteps.h"
#include "app/stubs/commands.h"
#include "app/viewconnect.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/midi.h"
#include "pages/openfiles.h"
#include "pages/currentpages.h"
#include "score/scorefile.h"
#include "app/panewindows.h"
#include "app/stubs/reading.h"
#include "render/drawingresources.h"
#include "render/engraver.h"
#include "render/scoreunits.h"
#include "app/stubs/scanning.h"
#include "scan/scanflow.h"
#include "app/readingqueueconnect.h"
#include "views/pageupkeep.h"
#include "views/readingqueue.h"
#include "app/windowclasses.h"
#include "views/scorewindowlayout.h"
#include "editing/editstate.h"
#include "editing/instrumentnames.h"
#include "editing/pagerealign.h"
#include "editing/undoring.h"
#include "engine/core/hooks.h"
#include "engine/core/paths.h"
#include "midi/playbackwords.h"
#include "pages/pagelist.h"
#include "reading/pipeline/readingresources.h"
#include "reading/symbols/classifierdata.h"
#include "text/wordlists.h"
#include "views/standins.h"
#include "text/wordmatch.h"
#include "foundation/datafile.h"
#include "foundation/dialogs.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/regiontextures.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "resources/resourceids.h"

bool BackupAccepted = false;
bool KeepBackupScore = false;

namespace {

const wchar_t kGdiplusFailure[] =
    L"GDI+ cannot be started. Please ensure you are using at least Windows 98 or Windows 4.0 SP6, or try "
    L"reinstalling. This program will now exit.";
const uint32_t kStopBelowBytes = 1048576, kWarnBelowBytes = 4194304;

bool StartGdiplus() {
    Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, nothing suppressed
    return Gdiplus::GdiplusStartup(&GdiplusToken, &input, nullptr) == Gdiplus::Ok;
}

void SetUpFolders() {
    InitProgramFolder();
    engine::SetEngineProgramFolder(ProgramFolderPath);  // the engine's data lies below it
    InitDataFolder();
    SetUpPagesFolder();
    ReadPageIndex();  // the list must be known before anything writes it back
}

void OfferBackupScore() {
    if (!BackupScoreExists()) return;
    if (AskYesNoById(IDS_BACKUP_QUESTION) == kAnswerYes) {
        BackupAccepted = true;
        return;
    }
    DeleteBackupScore();
}

void StartCom() {
    if (SUCCEEDED(CoInitialize(nullptr))) {
        ComInitialisations++;
        return;
    }
    MessageBoxById(IDS_COM_FAILURE);
    ExitRequested = true;
}

void PostEngineFailure() { PostMessageW(MainFrameWindow, PM_ENGINEFAILURE, 0, 0); }

void PostWindowMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PostMessageW(static_cast<HWND>(window), message, wParam, lParam);
}

bool AutoReadAlways() { return GeneralSettings.autoReadAlways; }
bool PagesBeingRead() { return ReadingBusy.load() != 0; }
int AutoSavePeriodMinutes() { return GeneralSettings.autoSavePeriod; }

}  // namespace

void InstallProgramHooks() {
    SetDragStateReset(CancelPressTracking);
    SetPlaybackWordLookup(LookUpPlaybackWord);  // the text matchers know playback words
    engine::EngineHooks engineHooks = engine::GetEngineHooks();
    engineHooks.reportFailure = PostEngineFailure;
    engineHooks.postWindowMessage = PostWindowMessage;
    engine::SetEngineHooks(engineHooks);
    PageStoreHooks pageHooks = GetPageStoreHooks();
    pageHooks.autoReadAlways = AutoReadAlways;
    pageHooks.enableRotateCommands = EnableRotateCommands;
    SetPageStoreHooks(pageHooks);
    CurrentPagesHooks currentHooks = GetCurrentPagesHooks();
    currentHooks.readingBusy = PagesBeingRead;
    currentHooks.autoSavePeriodMinutes = AutoSavePeriodMinutes;
    // The automatic backup waits while the score plays or a drag runs.
    currentHooks.playbackBusy = [] { return IsPlaybackActive(true); };
    currentHooks.stopPlayback = StopScorePlayback;
    currentHooks.dragInProgress = [] { return PressTracking.dragActive; };
    SetCurrentPagesHooks(currentHooks);
    ConnectScorePlayback();
    OpenFilesHooks openHooks = GetOpenFilesHooks();
    openHooks.readNextMarkedPage = ReadNextMarkedPage;
    openHooks.escapeHeld = [] {
        return GetFocus() != nullptr && (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
    };
    SetOpenFilesHooks(openHooks);
    ScoreFileHooks scoreHooks = GetScoreFileHooks();
    scoreHooks.readingBusy = PagesBeingRead;
    SetScoreFileHooks(scoreHooks);
    ConnectScoreFileToPageStore();
    // After the page store's hook: a score read forgets the old page's hit
    // boxes, and MIDI writes learn where each played object was drawn.
    ConnectEngraverServices();
    // After the engraver's: a user load also empties the undo ring.
    ConnectEditing();
    ResetEditState();
    ClearUndoRing();
    InstallInstrumentNameAbbreviation();
    ConnectViewsToShell();
    ConnectEditorToShell();
    InstallPageReadingSettings();
    InstallHandwritingDocumentHooks();
    InstallHandwritingModeHooks();
    InstallInkScoringHooks();
    InstallModeSwitchHooks();
    InstallEpisodeReadingSteps();
    InstallHandwritingRecognitionHooks();
    ConnectHandwritingArea();
    ConnectHandwritingControls();
    ConnectFormattedDisplay();
    // After the controls': it adds the symbols' entries to their tables.
    ConnectHandwritingSymbols();
    // After the controls' and the formatted display's: it takes their menu entries.
    ConnectPopupMenus();
    // After every table the editing records undo steps through.
    ConnectHandwritingUndo();
    ConnectHandwritingInstruments();
    InstallDocumentWindowHooks();
    InstallReadPageMergeHooks();
    InstallReadingResourceHooks();
    InstallPdfImportDialogs();
    InstallPrinting();
    InstallBarTimingCheck();
    SetBuiltDialogRunner(RunBuiltCommandDialog);
    ConnectReadingQueue();
    // Last: it adds scanning's entries to tables installed above.
    InstallScanningHooks();
}

namespace {

void StartCommonControls() {
    CreateTypefaceMetrics();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
}

void AllocateWorkingBlocks() {
    if (!AllocateWorkingBuffers()) {
        MessageBoxById(IDS_NO_MEMORY_TO_START);
        ExitRequested = true;
    }
}

void StartSplash(HINSTANCE instance) {
    if (!GeneralSettings.splashScreen) return;
    HANDLE thread = CreateThread(nullptr, 0, SplashThread, instance, 0, nullptr);
    if (thread) CloseHandle(thread);
}

// False when the program must end at once.
bool CheckDiskSpace() {
    wchar_t pages[MAX_PATH];
    BuildPagesPath(pages, L"");
    switch (JudgeFreeDiskSpace(GetFreeDiskSpace(pages[0] ? pages : nullptr))) {
    case DiskSpaceVerdict::kStop: MessageBoxById(IDS_DISK_STOP); return false;
    case DiskSpaceVerdict::kWarn: MessageBoxById(IDS_DISK_WARNING); return true;
    case DiskSpaceVerdict::kPlenty: return true;
    }
    return true;
}

void OfferColourDepthAdvice() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return;
    HDC dc = GetDC(MainFrameWindow);
    int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(MainFrameWindow, dc);
    int dialog = ColourDepthAdvice(bits, version, GlobalSettings.showBppWarning,
                                   GlobalSettings.showWin2000ColourWarning);
    if (dialog) RunAdviceDialog(dialog);
}

// Everything before the windows.
bool StartBeforeWindows(HINSTANCE instance) {
    StartupComplete = false;
    StartDdeServer();
    if (!StartGdiplus()) {
        ShowErrorMessage(kGdiplusFailure);
        return false;
    }
    SetUpFolders();
    OfferBackupScore();
    AppInstance = instance;
    StartCom();
    LoadGeneralSettings();
    BuildAppPalette(instance);
    // The program's own fonts, privately, before anything makes a font of them.
    LoadProgramFontsFromResources();
    LoadRegionTextures();  // a missing texture has been reported; pages then show plain paper
    StartCommonControls();
    LookUpSystemCapabilities();
    EnableTouchKeyboardTracking();
    LoadGlobalSettings();
    InstallProgramHooks();
    return true;
}

}  // namespace

DiskSpaceVerdict JudgeFreeDiskSpace(uint32_t freeBytes) {
    if (freeBytes < kStopBelowBytes) return DiskSpaceVerdict::kStop;
    if (freeBytes < kWarnBelowBytes) return DiskSpaceVerdict::kWarn;
    return DiskSpaceVerdict::kPlenty;
}

int ColourDepthAdvice(int bitsPerPixel, const OSVERSIONINFOA& version, bool showBppWarning,
                      bool showWin2000Warning) {
    if (bitsPerPixel == 32 && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
        version.dwMajorVersion >= 4 && showBppWarning)
        return IDD_BPP_ADVICE;
    if (bitsPerPixel <= 8 && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion == 5 &&
        showWin2000Warning)
        return IDD_COLOUR_WARNING;
    return 0;
}

bool RunStartup(HINSTANCE instance) {
    if (!StartBeforeWindows(instance)) return false;
    RegisterClassesAndCreateFrame(instance);
    CheckCommonControlsVersion();  // on the ANSI path, asks the controls for wide notifications
    StoreClientAreaSize();
    AllocateWorkingBlocks();
    StartSplash(instance);
    LoadReadingResources();
    if (!CheckDiskSpace()) return false;
    CleanTempPageFolders();
    RemoveUnfinishedPageStoreSaves();
    ScoreSaved = true;
    SetScoreWindowTitles(ScoreFilePath);
    TwainInit();
    UpdateCommandStates();
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)));
    OfferColourDepthAdvice();
    if (!StartHandwriting()) ExitRequested = true;
    CheckHandwritingPlacementItem();
    AllowDroppedFiles(MainFrameWindow);
    // A backup the user wanted but that did not open must outlive this run.
    if (BackupAccepted && !OpenBackupFile()) KeepBackupScore = true;
    RecheckPageFiles(0, CurrentStoredPage);
    StartupComplete = true;
    OpenQueuedFiles();
    return true;
}

int RunProgram(HINSTANCE instance) {
    if (!RunStartup(instance)) return 0;
    int exitCode = ExitRequested ? 0 : RunMessageLoop();
    RunShutdown();
    return exitCode;
}
