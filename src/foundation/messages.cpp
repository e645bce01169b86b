// messages.cpp: error and information boxes with the program's caption.
#include "foundation/messages.h"

#include "foundation/textconv.h"
#include "resources/resourceids.h"

#include <cstdarg>
#include <cwchar>

// Filled in during dynamic initialization, so a static initializer in another source file that
// loads text may run while this is still null.
HINSTANCE AppInstance = GetModuleHandleW(nullptr);
HWND MainFrameWindow = nullptr;

namespace {

const int kMessageChars = 512;

// Gives MessageBoxW, which has the WINAPI calling convention, the plain signature that
// MessageBoxHandler expects.
int RealMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
    return MessageBoxW(owner, text, caption, flags);
}

// Never null, because SetMessageBoxHandler turns null into RealMessageBox; callers therefore call
// it unchecked.
MessageBoxHandler gMessageBox = RealMessageBox;
void (*gResetDragState)() = nullptr;

int ShowBox(const wchar_t* text, UINT captionId, UINT flags) {
    // The drag state goes first: ReleaseCapture sends WM_CAPTURECHANGED to the window losing the
    // mouse, which then finds the drag already forgotten.
    if (gResetDragState) gResetDragState();
    ReleaseCapture();
    wchar_t caption[kMessageChars];
    LoadResourceText(captionId, caption, kMessageChars);
    return gMessageBox(MainFrameWindow, text, caption, flags);
}

}  // namespace

int LoadResourceText(UINT id, wchar_t* buffer, int capacity) {
    // Zero must not reach LoadStringW, which would then store a pointer to the resource in buffer
    // instead of copying text.
    if (!buffer || capacity <= 0) return 0;
    int n = LoadStringW(AppInstance, id, buffer, capacity);
    if (n <= 0) buffer[0] = L'\0';
    return n > 0 ? n : 0;
}

std::wstring ResourceString(UINT id) {
    // Strings longer than 511 characters are cut here.
    wchar_t text[kMessageChars];
    LoadResourceText(id, text, kMessageChars);
    return text;
}

int ShowErrorMessage(const wchar_t* text) {
    return ShowBox(text ? text : L"", IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
}

const wchar_t* SupportAddress = L"support@velkorant.com";
const wchar_t* MakerHomeAddress = L"https://www.velkorant.com/";
const wchar_t* LanguagesPageAddress = L"https://www.velkorant.com/languages/";

int MessageBoxById(UINT id, ...) {
    wchar_t format[kMessageChars];
    LoadResourceText(id, format, kMessageChars);
    wchar_t text[kMessageChars];
    va_list args;
    va_start(args, id);
    // The arguments must match the loaded string's format specifiers in type and order; the
    // compiler cannot check them.
    FormatTextCutV(text, kMessageChars, format, args);
    va_end(args);
    return ShowBox(text, IDS_INFO_CAPTION, MB_OK | MB_ICONINFORMATION);
}

int AskYesNo(const wchar_t* text) {
    int answer = ShowBox(text ? text : L"", IDS_ERROR_CAPTION, MB_YESNO | MB_ICONQUESTION);
    // A failed MessageBoxW returns 0, which is not IDYES and so counts as No.
    return answer == IDYES ? kAnswerYes : kAnswerNo;
}

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
    return gMessageBox(owner, text, caption, flags);
}

// Passing the returned handler back in restores the earlier state.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler previous = gMessageBox;
    gMessageBox = handler ? handler : RealMessageBox;
    return previous;
}

// Null switches the reset off, as ShowBox tests for it.
void SetDragStateReset(void (*reset)()) { gResetDragState = reset; }
