// shutdown.cpp: the message loop and shutdown in the order that lets every
// step find what it needs: documents and page list first, settings next,
// then the shared objects, the DDE server and GDI+ last.
#include <objbase.h>
#include <gdiplus.h>

#include "app/appstate.h"
#include "app/scoreplayback.h"
#include "app/dde.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/programfonts.h"
#include "app/readingresourcehooks.h"
#include "app/startup.h"
#include "app/startupsteps.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/midi.h"
#include "pages/currentpages.h"
#include "app/stubs/reading.h"
#include "app/stubs/scanning.h"
#include "scan/scanflow.h"
#include "scan/twainsession.h"
#include "app/windowclasses.h"
#include "midi/generalmidi.h"
#include "pages/pagelist.h"
#include "pages/pdfimport.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/regiontextures.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"
#include "views/keypaddraw.h"

namespace {

// True when the message was taken before dispatch.
bool TranslateForFrame(MSG* msg) {
    // Scanner messages come first, since they belong to the scanning source and must not be
    // dispatched. The accelerators are then tried with the toolbar window as target before the
    // frame, and the MDI system keys last; the first one to take a message ends the search.
    if (ProcessTWMessage(msg)) return true;
    HACCEL table = FrameMenus.accelerators;
    if (table && ToolbarWindow && TranslateAcceleratorW(ToolbarWindow, table, msg)) return true;
    if (table && MainFrameWindow && TranslateAcceleratorW(MainFrameWindow, table, msg)) return true;
    return MdiClientWindow && TranslateMDISysAccel(MdiClientWindow, msg);
}

}  // namespace

int RunMessageLoop() {
    InitUnicodeLayer();
    // Fetching and dispatching must use the same form, or characters would be converted wrongly on
    // the way.
    const bool wide = IsUnicodeOS();
    int exitCode = 0;
    MSG msg{};
    for (;;) {
        BOOL got = wide ? GetMessageW(&msg, nullptr, 0, 0) : GetMessageA(&msg, nullptr, 0, 0);
        // GetMessage returns -1 on an error, with nothing usable in msg, so the loop ends before
        // reading it.
        if (got == -1) break;
        // Taken before the quit test, because WM_QUIT carries the exit code in wParam.
        exitCode = int(msg.wParam);
        if (got == 0) break;  // the quit message
        if (!TranslateForFrame(&msg)) {
            TranslateMessage(&msg);
            if (wide)
                DispatchMessageW(&msg);
            else
                DispatchMessageA(&msg);
        }
        // Tested after dispatch, so a handler can end the loop without posting a quit message.
        if (ExitRequested) break;
    }
    return exitCode;
}

void RunShutdown() {
    CleanTempPageFolders();
    // A start that broke off leaves the backup score in place, so it can still be used next time.
    if (StartupComplete && !KeepBackupScore) DeleteBackupScore();
    TwainFinit();
    WritePageIndex();
    EmptyPdfFolder();
    ShutdownHandwriting();
    ReleaseRegionTextures();
    ReleaseTextDefinitionTables();
    ReleaseGeneralMidiTable();
    TerminatePdfLibrary();
    ReleaseMidiPlayer();
    SaveGlobalSettings();
    SaveGeneralSettings(true);
    FreeWorkingBuffers();
    ReleaseTouchKeyboardTracking();
    // COM needs one CoUninitialize for each successful initialisation; counting down also leaves 0
    // behind.
    for (; ComInitialisations > 0; ComInitialisations--) CoUninitialize();
    DestroyFrameMenus();
    ReleaseSharedPictures();
    ReleaseKeypadBitmaps();
    if (SplashBitmap) DeleteObject(SplashBitmap);
    // Cleared because painting the splash window tests this handle before drawing with it.
    SplashBitmap = nullptr;
    ReleaseThreadTextBuffers();
    ReleaseTempTextBuffers();
    EndDdeServer();
    DeleteAppPalette();
    UnloadProgramFonts();
    if (GdiplusToken) Gdiplus::GdiplusShutdown(GdiplusToken);
    // A zero token marks GDI+ as not running, so a second shutdown would be skipped.
    GdiplusToken = 0;
}
