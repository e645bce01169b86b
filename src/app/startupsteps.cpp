// startupsteps.cpp: palette, system capabilities, touch keyboard, working
// blocks, backup score and the drop filter.
#include "app/startupsteps.h"

#include <objbase.h>

#include <cstdlib>

#include "app/appstate.h"
#include "app/startup.h"
#include "pages/currentpages.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "resources/resourceids.h"

// Holds resources shared by start-up and shutdown in globals, and pairs most steps that make
// something with one that releases it and clears its global. Order matters in one place: the
// capability look-up sets the Windows 8 flag that touch keyboard tracking tests, so it must run
// first. Most failures are quiet, leaving a null or false value behind; working-block allocation
// instead returns false, on which its caller requests the program's exit.
ULONG_PTR GdiplusToken = 0;
int ComInitialisations = 0;
void* WorkingBlocks[kWorkingBlockCount];

namespace {

const int kMaxPaletteEntries = 256;
const size_t kInitialWorkingBlockBytes = 4;
const UINT kCopyGlobalDataMessage = 0x49;  // sent by the shell during drag-and-drop
const DWORD kMonitorCallsVersion = 0x410;  // Windows 98 / 2000

// The input-panel configuration object of Windows 8 and later.
const CLSID kInputPanelConfiguration = {
    0x2853ADD3, 0xF096, 0x4C63, {0xA7, 0x8F, 0x7F, 0xA3, 0xEA, 0x83, 0x7F, 0xB7}
};
const IID kInputPanelConfigurationInterface = {
    0x41C81592, 0x514C, 0x48BD, {0xA2, 0x2E, 0xE6, 0xAF, 0x63, 0x85, 0x21, 0xA6}
};
// COM calls go by position in the method table, so this method must stay the first after
// IUnknown's three.
struct IInputPanelConfiguration : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE EnableFocusTracking() = 0;
};
IInputPanelConfiguration* gInputPanel = nullptr;

// Gives null when the module lacks the export, so callers must test the result before calling
// through it.
template <typename Fn>
Fn Procedure(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void LookUpPointerCalls() {
    HMODULE user32 = LoadLibraryW(L"USER32.DLL");
    if (!user32) return;
    auto& e = OptionalUser32Entries;
    e.getPointerType = Procedure<decltype(e.getPointerType)>(user32, "GetPointerType");
    e.getPointerInfo = Procedure<decltype(e.getPointerInfo)>(user32, "GetPointerInfo");
    e.getPointerTouchInfo = Procedure<decltype(e.getPointerTouchInfo)>(user32, "GetPointerTouchInfo");
    e.getPointerPenInfo = Procedure<decltype(e.getPointerPenInfo)>(user32, "GetPointerPenInfo");
    e.getPointerDevices = Procedure<decltype(e.getPointerDevices)>(user32, "GetPointerDevices");
    e.getPointerInfoHistory = Procedure<decltype(e.getPointerInfoHistory)>(user32, "GetPointerInfoHistory");
    FreeLibrary(user32);  // USER32 stays loaded: the program links it
}

}  // namespace

void BuildAppPalette(HINSTANCE instance) {
    AppPaletteBitmap = static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDB_PALETTE), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!AppPaletteBitmap) return;
    HDC memory = CreateCompatibleDC(nullptr);
    // GetDIBColorTable reads the bitmap selected into the device context, which is why the bitmap
    // is loaded as a DIB section.
    HGDIOBJ old = SelectObject(memory, AppPaletteBitmap);
    RGBQUAD colours[kMaxPaletteEntries];
    UINT count = GetDIBColorTable(memory, 0, kMaxPaletteEntries, colours);
    SelectObject(memory, old);
    DeleteDC(memory);
    if (count == 0) return;
    // LOGPALETTE already contains one entry, so this leaves one spare: 256 colours take 8 + 1024
    // bytes.
    auto* palette = static_cast<LOGPALETTE*>(calloc(1, sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY)));
    if (!palette) return;
    palette->palVersion = 0x300;
    palette->palNumEntries = WORD(count);
    for (UINT i = 0; i < count; i++)
        palette->palPalEntry[i] = {colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue, 0};
    AppPalette = CreatePalette(palette);
    free(palette);
    ProgramPalette = AppPalette;
}

void DeleteAppPalette() {
    // This is the same handle as AppPalette, so it is only cleared; deleting both would delete one
    // object twice.
    ProgramPalette = nullptr;
    if (AppPalette) DeleteObject(AppPalette);
    if (AppPaletteBitmap) DeleteObject(AppPaletteBitmap);
    AppPalette = nullptr;
    AppPaletteBitmap = nullptr;
}

void LookUpSystemCapabilities() {
    // Clearing everything first means a failed version query leaves both flags false and the
    // entries null.
    IsNt5OrLater = IsWindows8OrLater = false;
    OptionalUser32Entries = {};
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return;
    DWORD major = version.dwMajorVersion, minor = version.dwMinorVersion;
    IsNt5OrLater = version.dwPlatformId == VER_PLATFORM_WIN32_NT && major >= 5;
    // Version 6.1 fails, while 6.2 and 10.0 pass.
    IsWindows8OrLater = major > 6 || (major == 6 && minor >= 2);
    // The layered-window and monitor calls are the views' own look-ups.
    const OptionalWindowCalls& calls = GetOptionalWindowCalls();
    if (IsNt5OrLater) {
        OptionalUser32Entries.setLayeredWindowAttributes = calls.setLayeredWindowAttributes;
        if (IsWindows8OrLater) LookUpPointerCalls();
    }
    if (major * 256 + minor >= kMonitorCallsVersion) {
        OptionalUser32Entries.monitorFromPoint = calls.monitorFromPoint;
        OptionalUser32Entries.getMonitorInfo = calls.getMonitorInfo;
    }
}

void EnableTouchKeyboardTracking() {
    if (!IsWindows8OrLater) return;
    // StartCom has normally initialised this thread already; the repeat then returns S_FALSE,
    // which counts as success and needs its own CoUninitialize, hence the count.
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) ComInitialisations++;
    void* object = nullptr;
    if (FAILED(CoCreateInstance(kInputPanelConfiguration, nullptr, CLSCTX_INPROC_SERVER,
                                kInputPanelConfigurationInterface, &object)) ||
        !object)
        return;
    gInputPanel = static_cast<IInputPanelConfiguration*>(object);
    gInputPanel->EnableFocusTracking();
}

// Must run before COM is uninitialised on this thread. A second call does nothing.
void ReleaseTouchKeyboardTracking() {
    if (gInputPanel) gInputPanel->Release();
    gInputPanel = nullptr;
}

bool AllocateWorkingBuffers() {
    bool all = true;
    for (void*& block : WorkingBlocks) {
        // A block that already exists is kept, so a repeated call fills only the gaps and loses no
        // grown buffer.
        if (!block) block = malloc(kInitialWorkingBlockBytes);
        if (!block) all = false;
    }
    return all;
}

void FreeWorkingBuffers() {
    for (void*& block : WorkingBlocks) {
        free(block);
        // Nulling lets the blocks be allocated again and makes a second free harmless.
        block = nullptr;
    }
}

bool BackupScoreExists() {
    wchar_t path[MAX_PATH];
    // A path that cannot be built counts as no backup.
    return BuildPagesPath(path, kBackupFileName) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

void DeleteBackupScore() {
    wchar_t path[MAX_PATH];
    // Testing first keeps a missing backup from reaching the delete and counting as a failure
    // there.
    if (!BackupScoreExists() || !BuildPagesPath(path, kBackupFileName)) return;
    DeleteFileChecked(path);  // a failure stays in FileErrorText (25012); start-up goes on
}

void AllowDroppedFiles(HWND frame) {
    using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    const DWORD kAllow = 1;  // MSGFLT_ALLOW
    // Looked up at run time because older Windows lacks the call; there the filter step is skipped
    // and drops are still accepted below.
    if (auto filter = Procedure<FilterFn>(GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx")) {
        filter(frame, WM_DROPFILES, kAllow, nullptr);
        filter(frame, kCopyGlobalDataMessage, kAllow, nullptr);
    }
    DragAcceptFiles(frame, TRUE);
}
