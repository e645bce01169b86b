// unicode.h: the layer every Windows call with text passes through.
// The program works in UTF-16 throughout; once per process the layer decides
// whether the wide (W) or the ANSI (A) form of each Win32 call is used, and each
// wrapper converts its text arguments and results for the ANSI form.
//
// Wrapper rule: a wrapper takes the arguments of the call it replaces, with
// every text wide, and returns that call's result unchanged. In ANSI mode text
// arguments become AnsiArg temporaries, output buffers temporary ANSI buffers
// of the caller's capacity whose text is converted back after the call (also
// when the call failed), and structures are copied field by field. Resource
// identifiers below 0x10000 pass through unchanged in both modes.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <io.h>

#include <cstdio>

#include "foundation/str.h"
#include "resources/resourceids.h"

// ---- The mode ----

// Decides the mode once; every wrapper and IsUnicodeOS call it on first use.
// Calls made while the decision runs (on the deciding thread) use ANSI mode.
void InitUnicodeLayer();
// True when the wide Win32 calls are used.
bool IsUnicodeOS();
// 400, 410 or 490 for the Windows 95 family, 351 for NT 3, 400 for NT 4,
// 500 for Windows 2000, 510 for XP and every later version.
int UnicodeLayerOSCode();

struct UnicodeModeDecision {
    bool wide;              // the W calls are used
    int osCode;             // as UnicodeLayerOSCode
    bool showWin9xMessage;  // the override asked for Windows 95 behaviour
};
// The decision from the diagnostics override ("WinNT", "Win9X", "Default" or
// empty; case-sensitive) and the system's version (null when GetVersionEx failed).
UnicodeModeDecision DecideUnicodeMode(const wchar_t* overrideText, const OSVERSIONINFOW* version);
// The diagnostics override from the registry; empty when missing or unreadable.
SharedWideString ReadUnicodeOverride();
// Tests only: fixes the mode as if InitUnicodeLayer had decided it, or
// forgets the decision so that the next call decides again.
void SetUnicodeLayerModeForTesting(bool wide, int osCode);
void ResetUnicodeLayerForTesting();

// Formats (wide printf rules, at most 500 characters, truncated) and shows the
// text in a task-modal information box without owner, captioned "Message".
void ShowInfoMessage(const wchar_t* format, ...);

// ---- Text holders ----

// One text argument of an A call. A value below 0x10000 (a resource number)
// is kept unchanged; any other text is converted to a buffer owned here.
class AnsiArg {
public:
    AnsiArg() = default;
    explicit AnsiArg(const wchar_t* text) { Set(text); }
    ~AnsiArg() { Free(); }
    AnsiArg(const AnsiArg&) = delete;
    AnsiArg& operator=(const AnsiArg&) = delete;

    void Set(const wchar_t* text);
    const char* Get() const { return text_; }
    bool Owns() const { return owns_; }

private:
    void Free();
    char* text_ = nullptr;
    bool owns_ = false;
};

// One text result of an A call whose buffer also carries an initial text (the
// file dialogs' file name). The ANSI buffer holds `capacity` bytes (when the
// capacity is 0 or less: the current text's size) and starts with the current
// text; CopyBack converts it into the wide buffer, at most capacity characters
// (a zero-separated list, as a multiple-selection file dialog returns, through
// its closing double zero).
class AnsiOutBuffer {
public:
    AnsiOutBuffer(wchar_t* buffer, int capacity);
    ~AnsiOutBuffer() { delete[] ansi_; }
    AnsiOutBuffer(const AnsiOutBuffer&) = delete;
    AnsiOutBuffer& operator=(const AnsiOutBuffer&) = delete;

    char* Data() const { return ansi_; }  // null when the wide buffer is null
    int Bytes() const { return bytes_; }
    void CopyBack(bool zeroSeparatedList = false);

private:
    char* ansi_ = nullptr;
    int bytes_ = 0;
    wchar_t* wide_;
    int capacity_;
};

// A wide text in the form the running system's calls take: the text itself in
// wide mode, an owned ANSI copy in ANSI mode.
class ApiText {
public:
    explicit ApiText(const wchar_t* text);
    ~ApiText();
    ApiText(const ApiText&) = delete;
    ApiText& operator=(const ApiText&) = delete;

    const void* Data() const;  // never null; a null text reads as ""
    bool IsAnsi() const { return ansi_; }

private:
    bool ansi_;
    SharedWideString empty_;
    const void* data_ = nullptr;
    bool owns_ = false;
};

// A text a call returned, in the form of the running system (ANSI or wide).
class ApiResultText {
public:
    explicit ApiResultText(const void* returned);
    SharedWideString ToString() const;  // empty for a null pointer

private:
    SharedWideString empty_;
    const void* returned_;
    bool ansi_;
};

// ---- Wrappers ----

int UniCompareString(const wchar_t* a, const wchar_t* b);       // CompareString: 1, 2 or 3; 0 on failure
BOOL UniPostMessage(HWND window, UINT message, WPARAM wparam);  // lParam 0
LRESULT UniSendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT UniSendDlgItemMessage(HWND dialog, int item, UINT message, WPARAM wparam, LPARAM lparam);
BOOL UniSetWindowText(HWND window, const wchar_t* text);
int UniGetWindowText(HWND window, wchar_t* buffer, int capacity);
BOOL UniSetDlgItemText(HWND dialog, int item, const wchar_t* text);
UINT UniGetDlgItemText(HWND dialog, int item, wchar_t* buffer, int capacity);

// Dialogs from AppInstance's resources, lParam 0.
INT_PTR UniDialogBoxParam(const wchar_t* dialogTemplate, HWND owner, DLGPROC procedure);
HWND UniCreateDialogParam(const wchar_t* dialogTemplate, HWND owner, DLGPROC procedure);

ATOM UniRegisterClassEx(const WNDCLASSEXW* windowClass);
HWND UniCreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x,
                       int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                       void* param);
HWND UniCreateWindow(const wchar_t* className, const wchar_t* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance);
HWND UniCreateStatusWindow(LONG style, HWND parent, UINT id);  // with an empty text

HCURSOR UniLoadCursor(HINSTANCE instance, const wchar_t* name);
HANDLE UniLoadImage(HINSTANCE instance, const wchar_t* name, UINT type, UINT flags);  // natural size
HIMAGELIST UniImageListLoadImage(const wchar_t* bitmap, int width);  // from AppInstance, no mask
HMODULE UniLoadLibrary(const wchar_t* name);
HMODULE UniGetComctlModule();
DWORD UniGetFileVersionInfoSize(const wchar_t* file, DWORD* handle);
BOOL UniGetFileVersionInfo(const wchar_t* file, DWORD size, void* buffer);
BOOL UniVerQueryValue(const void* block, const wchar_t* subBlock, void** value, UINT* length);
UINT UniDragQueryFile(HDROP drop, UINT index, wchar_t* buffer, UINT capacity);

// The Exit item of the File menu; UniInsertMenu always inserts before it.
const UINT kUniInsertMenuBefore = IDM_EXIT;
BOOL UniInsertMenu(HMENU menu, UINT flags, UINT_PTR id, const wchar_t* text);
BOOL UniAppendMenu(HMENU menu, UINT flags, UINT_PTR id, const wchar_t* text);
// The menu UniModifyMenuPopup changes; the start-up code stores it first.
extern HMENU PopupHostMenu;
BOOL UniModifyMenuPopup(UINT position, HMENU popup, const wchar_t* text);

BOOL UniGetOpenFileName(OPENFILENAMEW* dialog);
BOOL UniGetSaveFileName(OPENFILENAMEW* dialog);

// Owner MainFrameWindow, SW_SHOWDEFAULT.
HINSTANCE UniShellExecute(const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                          const wchar_t* directory);
BOOL UniGetTextMetrics(HDC dc, TEXTMETRICW* metrics);
HFONT UniCreateFontIndirect(const LOGFONTW* font);

HANDLE UniCreateMutex();  // unnamed, not owned
void UniOutputDebugString(const wchar_t* text);

// Runtime-library and KERNEL32 file calls.
FILE* UniFOpen(const wchar_t* path, const wchar_t* mode);
int UniRemove(const wchar_t* path);
int UniMkdir(const wchar_t* path);
BOOL UniRemoveDirectory(const wchar_t* path);
BOOL UniCopyFile(const wchar_t* existing, const wchar_t* target);  // overwrites the target
intptr_t UniFindFirst(const wchar_t* pattern, _wfinddata_t* data);
int UniFindNext(intptr_t handle, _wfinddata_t* data);

// The loaded COMCTL32.DLL's most significant version word (0 when unknown).
// In ANSI mode with 5.80 or later, tells MainFrameWindow's controls to send
// wide notifications.
DWORD CheckCommonControlsVersion();

// ---- File dialog records, exposed for tests ----

// Before a wide-mode dialog: systems before Windows 2000 get the record size
// without the fields Windows 2000 added.
void PrepareWideFileDialog(OPENFILENAMEW* dialog);

// Characters of a file-dialog filter up to and including its closing double
// zero; 0 when that end is not within the first 5000 characters.
int FileDialogFilterLength(const wchar_t* filter);

// The A form of a wide OPENFILENAME record with its converted texts. After the
// call, CopyBack returns the results to the wide record.
class AnsiFileDialog {
public:
    explicit AnsiFileDialog(const OPENFILENAMEW& wide);
    ~AnsiFileDialog() { delete[] filter_; }
    AnsiFileDialog(const AnsiFileDialog&) = delete;
    AnsiFileDialog& operator=(const AnsiFileDialog&) = delete;

    OPENFILENAMEA* Record() { return &record_; }
    // Always converts the file name and title back; the other fields only
    // after a successful call.
    void CopyBack(OPENFILENAMEW* wide, bool succeeded);

private:
    OPENFILENAMEA record_{};
    char* filter_ = nullptr;
    AnsiOutBuffer file_, fileTitle_;
    AnsiArg initialDir_, title_, defExt_, templateName_;
};
