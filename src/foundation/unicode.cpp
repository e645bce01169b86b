// unicode.cpp: the wide/ANSI decision, the text holders and the wrappers of
// windows, messages, resources, modules and files.
#include "foundation/unicode.h"

#include <direct.h>
#include <shellapi.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <vector>

#include "foundation/messages.h"
#include "foundation/textconv.h"

namespace {

// Lets the program keep its text in UTF-16 while calling either the wide or the ANSI form of the
// Windows and C runtime functions. The first query of the mode decides it from a registry override
// and the system version, and later queries read the stored answer. In wide mode a wrapper passes
// its arguments straight on. In ANSI mode it converts input text into a scoped holder, calls the A
// function and converts returned text back. Wrappers that carry an untyped pointer leave the
// conversion to the caller, who uses the text holders for it.
const int kOverrideBytes = 260;  // the override value's buffer
const int kInfoMessageChars = 500;
const int kModuleNameChars = 260;
// MAKELONG takes the low word first, so this is 0x00050050, the layout of dwFileVersionMS.
// Versions therefore compare as plain numbers: 5.82 (0x00050052) passes, 4.72 (0x00040048) does
// not.
const DWORD kUnicodeFormatComctl = MAKELONG(80, 5);  // 5.80: CCM_SETUNICODEFORMAT exists

// The layer's state: 0 undecided, 1 being decided, 2 decided.
std::atomic<int> gStage{0};
std::atomic<DWORD> gDecidingThread{0};
// This and gOsCode are written before gStage is released as 2, so a thread that has seen stage 2
// can read them with relaxed loads.
std::atomic<int> gWide{0};
std::atomic<int> gOsCode{0};

// Decides the mode on first use. While the decision is running, a nested call on the deciding
// thread comes straight back from InitUnicodeLayer and reads the provisional 0, ANSI.
bool Wide() {
    if (gStage.load(std::memory_order_acquire) != 2) InitUnicodeLayer();
    return gWide.load(std::memory_order_relaxed) != 0;
}

// Windows passes resource ids and class atoms as pointers below 0x10000. Such a value must go
// through as a number, because reading it as text would fault. Null counts as one too.
bool IsResourceValue(const void* text) { return reinterpret_cast<uintptr_t>(text) < 0x10000; }

// Converts `length` characters (the terminator not counted) into `bytes`
// bytes, cut at a character boundary and always terminated.
void WideToAnsiInto(const wchar_t* text, int length, char* out, int bytes) {
    if (!out || bytes <= 0) return;
    out[0] = '\0';
    if (!text || length <= 0) return;
    int needed = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return;
    // The whole text is converted first, because WideCharToMultiByte fails on a short buffer
    // instead of filling it as far as it goes.
    std::vector<char> all(size_t(needed) + 1);
    WideCharToMultiByte(CP_ACP, 0, text, length, all.data(), needed, nullptr, nullptr);
    int kept = 0;
    // Steps over whole characters. With bytes 4 and three double-byte characters, the first step
    // keeps 2 bytes; the second would need 4 where only 3 are free beside the terminator, so the
    // result is one character.
    while (kept < needed) {
        int step = IsDBCSLeadByte(BYTE(all[kept])) ? 2 : 1;
        if (kept + step > bytes - 1) break;
        kept += step;
    }
    std::memcpy(out, all.data(), size_t(kept));
    out[kept] = '\0';
}

// Converts the ANSI text in `bytes` bytes into at most capacity characters with
// the terminator. A zero-separated list is converted through its closing
// double zero and stays closed by two zeros.
void AnsiToWideInto(const char* text, int bytes, wchar_t* out, int capacity, bool zeroSeparatedList) {
    if (!out || capacity <= 0) return;
    out[0] = L'\0';
    if (!text || bytes <= 0) return;
    // The scan is bounded by the buffer, so text that fills it without a terminator is still read
    // correctly.
    int length = int(strnlen(text, size_t(bytes)));
    if (zeroSeparatedList) {
        // Each pass adds a zero and the item after it. For "a", zero, "b", zero, zero in 5 bytes,
        // length goes from 1 to 3 and stops at the closing pair; the line after the loop makes it
        // 4, so the zero after "b" is converted too.
        while (length + 1 < bytes && text[length + 1])
            length += 1 + int(strnlen(text + length + 1, size_t(bytes - length - 1)));
        if (length < bytes) length++;  // the first zero of the closing pair
    }
    // A list reserves two places for its closing zeros, a plain text one. With capacity 1 a list
    // has room for no characters and gets a single zero.
    int room = zeroSeparatedList ? capacity - 2 : capacity - 1;
    if (room < 0) room = 0;
    int written = 0;
    if (length > 0) {
        int needed = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
        std::vector<wchar_t> all(size_t(needed > 0 ? needed : 0) + 1);
        if (needed > 0) MultiByteToWideChar(CP_ACP, 0, text, length, all.data(), needed);
        // A text that is too long is cut to the room left, counted in UTF-16 units.
        written = needed < room ? needed : room;
        if (written > 0) std::memcpy(out, all.data(), size_t(written) * sizeof(wchar_t));
    }
    out[written] = L'\0';
    if (zeroSeparatedList && written + 1 < capacity) out[written + 1] = L'\0';
}

// A new ANSI copy of exactly the needed size ("" for a null text).
char* NewAnsiCopy(const wchar_t* text) {
    // The length -1 makes the count include the terminator, so "abc" gives 4 bytes.
    int bytes = text ? WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr) : 0;
    // A failed conversion also gives an allocated empty string, so the caller can release the
    // result with delete[] in either case.
    if (bytes <= 0) return new char[1]{};
    char* out = new char[size_t(bytes)];
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, out, bytes, nullptr, nullptr) <= 0) out[0] = '\0';
    out[bytes - 1] = '\0';
    return out;
}

// The temporary ANSI buffer of an output argument. It starts empty (the
// caller's buffer may hold anything) and its text goes back after the call.
class AnsiResultBuffer {
public:
    AnsiResultBuffer(wchar_t* wide, int capacity) : wide_(wide), capacity_(capacity) {
        if (!wide) return;
        // The capacity is taken over as a byte count. A capacity of 10 gives 10 bytes, enough for
        // nine single-byte characters or four double-byte ones with the terminator.
        bytes_ = capacity > 0 ? capacity : int(std::wcslen(wide)) + 1;
        ansi_ = new char[size_t(bytes_)]();
    }
    ~AnsiResultBuffer() { delete[] ansi_; }
    // A copy would delete the same buffer a second time.
    AnsiResultBuffer(const AnsiResultBuffer&) = delete;
    AnsiResultBuffer& operator=(const AnsiResultBuffer&) = delete;

    char* Data() const { return ansi_; }
    int Bytes() const { return bytes_; }
    // Call this after the API call and before the holder goes out of scope, since the destructor
    // does not copy. With a null caller buffer it does nothing.
    void CopyBack() { AnsiToWideInto(ansi_, bytes_, wide_, capacity_, false); }

private:
    wchar_t* wide_;
    int capacity_;
    char* ansi_ = nullptr;
    int bytes_ = 0;
};

}  // namespace

// ---- The mode ----

void InitUnicodeLayer() {
    int expected = 0;
    // Exactly one thread moves the stage from 0 to 1 and goes on to decide. For the others the
    // failed exchange puts the stage it found into expected: 1 while deciding, 2 when done.
    if (!gStage.compare_exchange_strong(expected, 1)) {
        // Another thread deciding: wait for it. The deciding thread's own
        // nested calls go on in ANSI mode.
        if (expected == 1 && gDecidingThread.load() != GetCurrentThreadId())
            while (gStage.load(std::memory_order_acquire) != 2) Sleep(1);
        return;
    }
    gDecidingThread.store(GetCurrentThreadId());
    // Provisional values for nested calls, which happen below: DecideUnicodeMode compares text
    // through UniCompareString, which asks for the mode again.
    gOsCode.store(400);
    gWide.store(0);
    SharedWideString override = ReadUnicodeOverride();
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    bool haveVersion = GetVersionExW(&version) != 0;
    // When the version query fails, null goes in. The result is then ANSI with code 400, unless
    // the override chooses otherwise.
    UnicodeModeDecision decision = DecideUnicodeMode(override.Text(), haveVersion ? &version : nullptr);
    gWide.store(decision.wide ? 1 : 0);
    gOsCode.store(decision.osCode);
    // This store publishes both values above and lets the waiting threads go on, so it must come
    // after them.
    gStage.store(2, std::memory_order_release);
    // Shown only after the stage is 2; otherwise the other threads would wait until the user
    // closes the box.
    if (decision.showWin9xMessage) ShowInfoMessage(L"Running as a Windows 95 (Win9x) Application");
}

bool IsUnicodeOS() { return Wide(); }

int UnicodeLayerOSCode() {
    // Called for its side effect: it makes sure that the code has been decided before it is read.
    Wide();
    return gOsCode.load(std::memory_order_relaxed);
}

UnicodeModeDecision DecideUnicodeMode(const wchar_t* overrideText, const OSVERSIONINFOW* version) {
    // This starting value, ANSI with code 400 and no message, also stands for an override text
    // that matches none of the names below.
    UnicodeModeDecision decision{false, 400, false};
    const wchar_t* value = overrideText ? overrideText : L"";
    // The comparison has no ignore-case flag, so "winnt" does not match "WinNT" and leaves the
    // starting value.
    auto is = [value](const wchar_t* name) { return UniCompareString(value, name) == CSTR_EQUAL; };
    if (!value[0] || is(L"Default")) {
        if (!version) return decision;
        DWORD major = version->dwMajorVersion, minor = version->dwMinorVersion;
        if (version->dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
            decision.osCode = minor == 0 ? 400 : minor == 1 ? 410 : 490;
        } else if (version->dwPlatformId == VER_PLATFORM_WIN32_NT) {
            decision.wide = true;
            // The last choice takes in everything later than 5.0: versions 5.1 and 6.1 both give
            // 510.
            decision.osCode = major == 3 ? 351 : major == 4 ? 400 : (major == 5 && minor == 0) ? 500 : 510;
        }
    } else if (is(L"Win9X")) {
        decision.showWin9xMessage = true;
    } else if (is(L"WinNT")) {
        decision.wide = true;
        decision.osCode = 500;
    }
    return decision;
}

SharedWideString ReadUnicodeOverride() {
    try {
        SharedWideString path = SharedWideString(L"Software\\Tamberly Software\\") + L"TamberlyDiagnostics" +
                                L"\\" + L"Unicode" + L"\\" + L"Version";
        // The registry is read through the ANSI functions directly, because the mode that a
        // wrapper would need is not decided yet.
        SharedNarrowString narrowPath = SharedNarrowString::FromWide(path.Text());
        HKEY key;
        // The last part of the path is a key, not a value name; the query below passes a null name
        // to read that key's unnamed value. Only the right to query is requested, so no write
        // access is needed.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, narrowPath.Text(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return SharedWideString();
        // One byte more than the query may fill, because registry text can come back without a
        // terminator and index 260 must then be free for it.
        char value[kOverrideBytes + 1];
        DWORD type = 0, size = kOverrideBytes;
        LONG result = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        // A value longer than 260 bytes fails the query with ERROR_MORE_DATA and so counts as no
        // override, as does a value that is not plain text.
        if (result != ERROR_SUCCESS || type != REG_SZ) return SharedWideString();
        value[size <= DWORD(kOverrideBytes) ? size : kOverrideBytes] = '\0';
        return SharedWideString(value);
    } catch (const Exception&) {
        return SharedWideString();  // an unconvertible key path reads as no override
    }
}

// Skips the registry and the version query. Storing stage 2 last makes later calls use the given
// values, as after a normal decision.
void SetUnicodeLayerModeForTesting(bool wide, int osCode) {
    gWide.store(wide ? 1 : 0);
    gOsCode.store(osCode);
    gStage.store(2, std::memory_order_release);
}

// Back at stage 0, the next query of the mode decides afresh. No other thread should be using the
// layer meanwhile, since it could read the cleared values.
void ResetUnicodeLayerForTesting() {
    gWide.store(0);
    gOsCode.store(0);
    gStage.store(0, std::memory_order_release);
}

void ShowInfoMessage(const wchar_t* format, ...) {
    // Room for 500 characters and the terminator. The text is a format, so a literal percent sign
    // has to be doubled.
    wchar_t text[kInfoMessageChars + 1];
    va_list args;
    va_start(args, format);
    FormatTextCutV(text, kInfoMessageChars + 1, format, args);  // cut, never overflowed
    va_end(args);
    ShowMessageBox(nullptr, text, L"Message", MB_OK | MB_TASKMODAL | MB_ICONINFORMATION);
}

// ---- Text holders ----

void AnsiArg::Set(const wchar_t* text) {
    // Releases an earlier copy first, so one holder can be set repeatedly; pointers from its
    // previous text are invalid from here on.
    Free();
    // Numbers and null are kept as they are and not owned, so the A function receives what the W
    // function would have received.
    if (IsResourceValue(text)) {
        text_ = reinterpret_cast<char*>(const_cast<wchar_t*>(text));
        return;
    }
    text_ = NewAnsiCopy(text);
    owns_ = true;
}

void AnsiArg::Free() {
    if (owns_) delete[] text_;
    // Clearing both fields makes a second call harmless.
    text_ = nullptr;
    owns_ = false;
}

// Unlike AnsiResultBuffer, this holder also carries the caller's present text into the call, for
// functions that read the buffer before they write it.
AnsiOutBuffer::AnsiOutBuffer(wchar_t* buffer, int capacity) : wide_(buffer), capacity_(capacity) {
    if (!buffer) return;
    // With a capacity, the search for the end stays inside the buffer; without one, the text must
    // be terminated.
    int length = capacity > 0 ? int(wcsnlen(buffer, size_t(capacity))) : int(std::wcslen(buffer));
    if (capacity > 0) {
        // The capacity becomes a byte count, so an initial text that converts to more bytes is cut
        // at a character boundary.
        bytes_ = capacity;
    } else {
        int converted =
            length ? WideCharToMultiByte(CP_ACP, 0, buffer, length, nullptr, 0, nullptr, nullptr) : 0;
        bytes_ = (converted > 0 ? converted : 0) + 1;
    }
    ansi_ = new char[size_t(bytes_)]();  // zero-filled: the initial text is followed by zeros
    WideToAnsiInto(buffer, length, ansi_, bytes_);
}

// Pass true when the function returns several texts separated by zeros; false would stop at the
// first zero and lose the rest.
void AnsiOutBuffer::CopyBack(bool zeroSeparatedList) {
    AnsiToWideInto(ansi_, bytes_, wide_, capacity_, zeroSeparatedList);
}

// The mode is read once and kept, so Data returns text of the same kind as the stored copy.
ApiText::ApiText(const wchar_t* text) : ansi_(!IsUnicodeOS()) {
    if (!ansi_ || IsResourceValue(text)) {
        data_ = text;
        return;
    }
    data_ = NewAnsiCopy(text);
    owns_ = true;
}

ApiText::~ApiText() {
    if (owns_) delete[] static_cast<const char*>(data_);
}

// data_ is null only for a null text, which becomes an empty string of the mode's character type.
// A resource number comes back unchanged. An owned copy lives only as long as this object.
const void* ApiText::Data() const {
    if (data_) return data_;
    return ansi_ ? static_cast<const void*>("") : static_cast<const void*>(empty_.Text());
}

// Keeps the pointer without copying, so the text behind it must still exist when ToString is
// called.
ApiResultText::ApiResultText(const void* returned) : returned_(returned), ansi_(!IsUnicodeOS()) {}

// Reads the pointer as narrow or wide text according to the mode. It therefore suits only results
// that came from the matching A or W call; null gives the empty text.
SharedWideString ApiResultText::ToString() const {
    if (!returned_) return empty_;
    if (ansi_) return SharedWideString(static_cast<const char*>(returned_));
    return SharedWideString(static_cast<const wchar_t*>(returned_));
}

// ---- Wrappers ----

int UniCompareString(const wchar_t* a, const wchar_t* b) {
    if (Wide()) return CompareStringW(LOCALE_USER_DEFAULT, 0, a, -1, b, -1);
    AnsiArg ansiA(a), ansiB(b);
    return CompareStringA(LOCALE_USER_DEFAULT, 0, ansiA.Get(), -1, ansiB.Get(), -1);
}

// Posts with an lparam of 0, so a message that needs one has to go another way.
BOOL UniPostMessage(HWND window, UINT message, WPARAM wparam) {
    return Wide() ? PostMessageW(window, message, wparam, 0) : PostMessageA(window, message, wparam, 0);
}

// The lparam is not converted. When it points to text, that text must already have the mode's
// form, as ApiText::Data supplies it; a text pointer that comes back can be read through
// ApiResultText.
LRESULT UniSendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return Wide() ? SendMessageW(window, message, wparam, lparam)
                  : SendMessageA(window, message, wparam, lparam);
}

// The rule of UniSendMessage holds here too: text behind lparam must already match the mode.
LRESULT UniSendDlgItemMessage(HWND dialog, int item, UINT message, WPARAM wparam, LPARAM lparam) {
    if (Wide()) return SendDlgItemMessageW(dialog, item, message, wparam, lparam);
    return SendDlgItemMessageA(dialog, item, message, wparam, lparam);
}

BOOL UniSetWindowText(HWND window, const wchar_t* text) {
    if (Wide()) return SetWindowTextW(window, text);
    AnsiArg ansi(text);
    return SetWindowTextA(window, ansi.Get());
}

int UniGetWindowText(HWND window, wchar_t* buffer, int capacity) {
    if (Wide()) return GetWindowTextW(window, buffer, capacity);
    AnsiResultBuffer ansi(buffer, capacity);
    int result = GetWindowTextA(window, ansi.Data(), ansi.Bytes());
    // Runs even when the call failed. The temporary buffer started as zeros, so the caller then
    // gets an empty text and not old contents.
    ansi.CopyBack();
    return result;
}

BOOL UniSetDlgItemText(HWND dialog, int item, const wchar_t* text) {
    if (Wide()) return SetDlgItemTextW(dialog, item, text);
    AnsiArg ansi(text);
    return SetDlgItemTextA(dialog, item, ansi.Get());
}

UINT UniGetDlgItemText(HWND dialog, int item, wchar_t* buffer, int capacity) {
    if (Wide()) return GetDlgItemTextW(dialog, item, buffer, capacity);
    AnsiResultBuffer ansi(buffer, capacity);
    UINT result = GetDlgItemTextA(dialog, item, ansi.Data(), ansi.Bytes());
    ansi.CopyBack();
    return result;
}

// Returns when the dialog is closed. The A or W form used here also decides whether text messages
// reach the procedure as ANSI or wide, so its code has to follow the mode.
INT_PTR UniDialogBoxParam(const wchar_t* dialogTemplate, HWND owner, DLGPROC procedure) {
    if (Wide()) return DialogBoxParamW(AppInstance, dialogTemplate, owner, procedure, 0);
    AnsiArg ansi(dialogTemplate);
    return DialogBoxParamA(AppInstance, ansi.Get(), owner, procedure, 0);
}

// The modeless counterpart: it returns at once, and the dialog needs the program's message loop
// and ends with DestroyWindow.
HWND UniCreateDialogParam(const wchar_t* dialogTemplate, HWND owner, DLGPROC procedure) {
    if (Wide()) return CreateDialogParamW(AppInstance, dialogTemplate, owner, procedure, 0);
    AnsiArg ansi(dialogTemplate);
    return CreateDialogParamA(AppInstance, ansi.Get(), owner, procedure, 0);
}

// The form used to register a class decides whether its window procedure gets ANSI or wide text in
// messages, so registration has to follow the same mode as the rest of the layer.
ATOM UniRegisterClassEx(const WNDCLASSEXW* windowClass) {
    if (Wide()) return RegisterClassExW(windowClass);
    if (!windowClass) return RegisterClassExA(nullptr);
    // Both copies are locals that outlive the RegisterClassExA call, which reads them through the
    // structure. A menu given by number passes unchanged.
    AnsiArg menuName(windowClass->lpszMenuName), className(windowClass->lpszClassName);
    WNDCLASSEXA ansi{};
    // Must be the size of the ANSI structure; the caller's cbSize describes the wide one and is
    // not copied.
    ansi.cbSize = sizeof(ansi);
    ansi.style = windowClass->style;
    ansi.lpfnWndProc = windowClass->lpfnWndProc;
    ansi.cbClsExtra = windowClass->cbClsExtra;
    ansi.cbWndExtra = windowClass->cbWndExtra;
    ansi.hInstance = windowClass->hInstance;
    ansi.hIcon = windowClass->hIcon;
    ansi.hCursor = windowClass->hCursor;
    ansi.hbrBackground = windowClass->hbrBackground;
    ansi.lpszMenuName = menuName.Get();
    ansi.lpszClassName = className.Get();
    ansi.hIconSm = windowClass->hIconSm;
    return RegisterClassExA(&ansi);
}

HWND UniCreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x,
                       int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                       void* param) {
    if (Wide())
        return CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, menu, instance,
                               param);
    // A class given by its atom stays a number, and a null title stays null.
    AnsiArg ansiClass(className), ansiTitle(title);
    return CreateWindowExA(exStyle, ansiClass.Get(), ansiTitle.Get(), style, x, y, width, height, parent,
                           menu, instance, param);
}

HWND UniCreateWindow(const wchar_t* className, const wchar_t* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance) {
    return UniCreateWindowEx(0, className, title, style, x, y, width, height, parent, menu, instance,
                             nullptr);
}

HWND UniCreateStatusWindow(LONG style, HWND parent, UINT id) {
    if (Wide()) return CreateStatusWindowW(style, L"", parent, id);
    return CreateStatusWindowA(style, "", parent, id);
}

HCURSOR UniLoadCursor(HINSTANCE instance, const wchar_t* name) {
    if (Wide()) return LoadCursorW(instance, name);
    AnsiArg ansi(name);
    return LoadCursorA(instance, ansi.Get());
}

// Width and height are 0, so the size comes from the image itself, or from the system metrics when
// flags contains LR_DEFAULTSIZE.
HANDLE UniLoadImage(HINSTANCE instance, const wchar_t* name, UINT type, UINT flags) {
    if (Wide()) return LoadImageW(instance, name, type, 0, 0, flags);
    AnsiArg ansi(name);
    return LoadImageA(instance, ansi.Get(), type, 0, 0, flags);
}

// The number of images follows from the bitmap: one 160 pixels wide with width 16 gives ten.
HIMAGELIST UniImageListLoadImage(const wchar_t* bitmap, int width) {
    if (Wide()) return ImageList_LoadImageW(AppInstance, bitmap, width, 0, 0, IMAGE_BITMAP, 0);
    AnsiArg ansi(bitmap);
    return ImageList_LoadImageA(AppInstance, ansi.Get(), width, 0, 0, IMAGE_BITMAP, 0);
}

HMODULE UniLoadLibrary(const wchar_t* name) {
    if (Wide()) return LoadLibraryW(name);
    AnsiArg ansi(name);
    return LoadLibraryA(ansi.Get());
}

// GetModuleHandle adds no reference, so the result must not be passed to FreeLibrary. It is null
// when the library is not loaded.
HMODULE UniGetComctlModule() {
    return Wide() ? GetModuleHandleW(L"COMCTL32.DLL") : GetModuleHandleA("COMCTL32.DLL");
}

DWORD UniGetFileVersionInfoSize(const wchar_t* file, DWORD* handle) {
    if (Wide()) return GetFileVersionInfoSizeW(file, handle);
    AnsiArg ansi(file);
    return GetFileVersionInfoSizeA(ansi.Get(), handle);
}

// The buffer must hold at least size bytes, the number that UniGetFileVersionInfoSize gave for the
// same file.
BOOL UniGetFileVersionInfo(const wchar_t* file, DWORD size, void* buffer) {
    if (Wide()) return GetFileVersionInfoW(file, 0, size, buffer);
    AnsiArg ansi(file);
    return GetFileVersionInfoA(ansi.Get(), 0, size, buffer);
}

// The value returned points into block and is valid only while block exists. Version strings come
// in the mode's form, so they need ApiResultText, while the root structure holds no text.
BOOL UniVerQueryValue(const void* block, const wchar_t* subBlock, void** value, UINT* length) {
    if (Wide()) return VerQueryValueW(block, subBlock, value, length);
    AnsiArg ansi(subBlock);
    return VerQueryValueA(block, ansi.Get(), value, length);
}

UINT UniDragQueryFile(HDROP drop, UINT index, wchar_t* buffer, UINT capacity) {
    if (Wide()) return DragQueryFileW(drop, index, buffer, capacity);
    // A null buffer asks for a length, or for the number of files with index 0xFFFFFFFF. There is
    // nothing to convert back.
    if (!buffer) return DragQueryFileA(drop, index, nullptr, capacity);
    AnsiResultBuffer ansi(buffer, int(capacity));
    UINT result = DragQueryFileA(drop, index, ansi.Data(), UINT(ansi.Bytes()));
    ansi.CopyBack();
    return result;
}

// Success is a result above 32; smaller values are error codes, not handles.
HINSTANCE UniShellExecute(const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                          const wchar_t* directory) {
    if (Wide()) return ShellExecuteW(MainFrameWindow, operation, file, parameters, directory, SW_SHOWDEFAULT);
    AnsiArg ansiOperation(operation), ansiFile(file), ansiParameters(parameters), ansiDirectory(directory);
    return ShellExecuteA(MainFrameWindow, ansiOperation.Get(), ansiFile.Get(), ansiParameters.Get(),
                         ansiDirectory.Get(), SW_SHOWDEFAULT);
}

// The mutex has no name and no first owner. The caller closes the handle.
HANDLE UniCreateMutex() {
    return Wide() ? CreateMutexW(nullptr, FALSE, nullptr) : CreateMutexA(nullptr, FALSE, nullptr);
}

void UniOutputDebugString(const wchar_t* text) {
    if (Wide()) return OutputDebugStringW(text ? text : L"");
    AnsiArg ansi(text ? text : L"");
    OutputDebugStringA(ansi.Get());
}

// Gives null when the file cannot be opened. In ANSI mode the path can express only characters of
// the system code page.
FILE* UniFOpen(const wchar_t* path, const wchar_t* mode) {
    if (Wide()) return _wfopen(path, mode);
    AnsiArg ansiPath(path), ansiMode(mode);
    return fopen(ansiPath.Get(), ansiMode.Get());
}

// Follows the C runtime, as UniMkdir does: 0 is success and -1 failure. UniRemoveDirectory and
// UniCopyFile follow Windows, where nonzero is success.
int UniRemove(const wchar_t* path) {
    if (Wide()) return _wremove(path);
    AnsiArg ansi(path);
    return remove(ansi.Get());
}

int UniMkdir(const wchar_t* path) {
    if (Wide()) return _wmkdir(path);
    AnsiArg ansi(path);
    return _mkdir(ansi.Get());
}

BOOL UniRemoveDirectory(const wchar_t* path) {
    if (Wide()) return RemoveDirectoryW(path);
    AnsiArg ansi(path);
    return RemoveDirectoryA(ansi.Get());
}

// The last argument FALSE lets the copy overwrite an existing target.
BOOL UniCopyFile(const wchar_t* existing, const wchar_t* target) {
    if (Wide()) return CopyFileW(existing, target, FALSE);
    AnsiArg ansiExisting(existing), ansiTarget(target);
    return CopyFileA(ansiExisting.Get(), ansiTarget.Get(), FALSE);
}

namespace {

// The two structures differ in the type of the name, so the fields are copied one by one and only
// the name is converted.
void CopyFound(const _finddata_t& ansi, _wfinddata_t* wide) {
    wide->attrib = ansi.attrib;
    wide->time_create = ansi.time_create;
    wide->time_access = ansi.time_access;
    wide->time_write = ansi.time_write;
    wide->size = ansi.size;
    AnsiToWideInto(ansi.name, int(sizeof(ansi.name)), wide->name, MAX_PATH, false);
}

}  // namespace

intptr_t UniFindFirst(const wchar_t* pattern, _wfinddata_t* data) {
    if (Wide()) return _wfindfirst(pattern, data);
    AnsiArg ansiPattern(pattern);
    _finddata_t found{};
    intptr_t handle = _findfirst(ansiPattern.Get(), &found);
    // On failure data stays untouched and the handle is -1. A valid handle from either form is
    // closed with _findclose.
    if (handle != -1) CopyFound(found, data);
    return handle;
}

int UniFindNext(intptr_t handle, _wfinddata_t* data) {
    if (Wide()) return _wfindnext(handle, data);
    _finddata_t found{};
    int result = _findnext(handle, &found);
    // A nonzero result ends the search, and data then still holds the previous entry.
    if (result == 0) CopyFound(found, data);
    return result;
}

// Finds the loaded common controls library, takes its path and reads the version from that file.
// Each step runs only if the one before gave a result, so a failure anywhere ends in version 0.
DWORD CheckCommonControlsVersion() {
    DWORD version = 0;
    HMODULE module = UniGetComctlModule();
    wchar_t path[kModuleNameChars] = {};
    if (module) {
        if (Wide()) {
            GetModuleFileNameW(module, path, kModuleNameChars);
        } else {
            char ansi[kModuleNameChars] = {};
            GetModuleFileNameA(module, ansi, kModuleNameChars);
            AnsiToWideInto(ansi, kModuleNameChars, path, kModuleNameChars, false);
        }
    }
    DWORD handle = 0;
    DWORD size = path[0] ? UniGetFileVersionInfoSize(path, &handle) : 0;
    if (size > 0) {
        std::vector<BYTE> data(size);
        void* value = nullptr;
        UINT length = 0;
        // The sub-block "\\" is the root, a VS_FIXEDFILEINFO. Its length is checked before the
        // cast, and the version is copied out while data still exists.
        if (UniGetFileVersionInfo(path, size, data.data()) &&
            UniVerQueryValue(data.data(), L"\\", &value, &length) && value &&
            length >= sizeof(VS_FIXEDFILEINFO))
            version = static_cast<VS_FIXEDFILEINFO*>(value)->dwFileVersionMS;
    }
    if (!Wide() && version >= kUnicodeFormatComctl)
        SendMessageA(MainFrameWindow, CCM_SETUNICODEFORMAT, TRUE, 0);
    return version;
}

namespace {

// Converts one byte by the system code page; the result stays 0 if the conversion fails.
wchar_t WideCharOf(BYTE code) {
    char ansi = char(code);
    wchar_t wide = 0;
    MultiByteToWideChar(CP_ACP, 0, &ansi, 1, &wide, 1);
    return wide;
}

}  // namespace

BOOL UniGetTextMetrics(HDC dc, TEXTMETRICW* metrics) {
    if (Wide()) return GetTextMetricsW(dc, metrics);
    TEXTMETRICA ansi{};
    BOOL result = GetTextMetricsA(dc, &ansi);
    // A failed call leaves the caller's structure unchanged.
    if (!result || !metrics) return result;
    metrics->tmHeight = ansi.tmHeight;
    metrics->tmAscent = ansi.tmAscent;
    metrics->tmDescent = ansi.tmDescent;
    metrics->tmInternalLeading = ansi.tmInternalLeading;
    metrics->tmExternalLeading = ansi.tmExternalLeading;
    metrics->tmAveCharWidth = ansi.tmAveCharWidth;
    metrics->tmMaxCharWidth = ansi.tmMaxCharWidth;
    metrics->tmWeight = ansi.tmWeight;
    metrics->tmOverhang = ansi.tmOverhang;
    metrics->tmDigitizedAspectX = ansi.tmDigitizedAspectX;
    metrics->tmDigitizedAspectY = ansi.tmDigitizedAspectY;
    // These four are single bytes in the ANSI structure and need the code page, not a plain
    // widening: under code page 1252, byte 0x80 is U+20AC.
    metrics->tmFirstChar = WideCharOf(ansi.tmFirstChar);
    metrics->tmLastChar = WideCharOf(ansi.tmLastChar);
    metrics->tmDefaultChar = WideCharOf(ansi.tmDefaultChar);
    metrics->tmBreakChar = WideCharOf(ansi.tmBreakChar);
    metrics->tmItalic = ansi.tmItalic;
    metrics->tmUnderlined = ansi.tmUnderlined;
    metrics->tmStruckOut = ansi.tmStruckOut;
    metrics->tmPitchAndFamily = ansi.tmPitchAndFamily;
    metrics->tmCharSet = ansi.tmCharSet;
    return result;
}

HFONT UniCreateFontIndirect(const LOGFONTW* font) {
    // A null font goes to the wide function in either mode, as there is no structure to convert.
    if (Wide() || !font) return CreateFontIndirectW(font);
    LOGFONTA ansi{};
    ansi.lfHeight = font->lfHeight;
    ansi.lfWidth = font->lfWidth;
    ansi.lfEscapement = font->lfEscapement;
    ansi.lfOrientation = font->lfOrientation;
    ansi.lfWeight = font->lfWeight;
    ansi.lfItalic = font->lfItalic;
    ansi.lfUnderline = font->lfUnderline;
    ansi.lfStrikeOut = font->lfStrikeOut;
    ansi.lfCharSet = font->lfCharSet;
    ansi.lfOutPrecision = font->lfOutPrecision;
    ansi.lfClipPrecision = font->lfClipPrecision;
    ansi.lfQuality = font->lfQuality;
    ansi.lfPitchAndFamily = font->lfPitchAndFamily;
    // The face name may fill its 32 places without a terminator, so the search is bounded. Sixteen
    // double-byte characters need 32 bytes, but only 31 are free beside the terminator, so fifteen
    // are kept.
    WideToAnsiInto(font->lfFaceName, int(wcsnlen(font->lfFaceName, LF_FACESIZE)), ansi.lfFaceName,
                   LF_FACESIZE);
    return CreateFontIndirectA(&ansi);
}
