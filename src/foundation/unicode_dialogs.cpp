// unicode_dialogs.cpp: the layer's wrappers of the common file dialogs and of
// the menu calls.
#include <windows.h>

#include "foundation/unicode.h"

// Shows the common file dialogs and changes menus through the W or the A form of each Win32 call,
// as the layer's mode decides. For a file dialog the caller's record goes straight to the W call,
// or is rebuilt as an AnsiFileDialog whose results are copied back afterwards. The menu calls
// convert just the item text, in a temporary that lives until the call returns. UniModifyMenuPopup
// works on the shared PopupHostMenu, which must be set before its first use.
HMENU PopupHostMenu = nullptr;

namespace {

const int kMaxFilterScan = 5000;  // a filter without its double zero this far is dropped

// Wide characters of the first `bytes` bytes of an ANSI text.
WORD WideOffset(const char* ansi, WORD bytes) {
    if (!ansi || bytes == 0) return 0;
    // The ANSI record counts offsets in bytes, the wide one in characters. On a double-byte code
    // page, three single-byte characters, two double-byte ones and a backslash take 8 bytes but 6
    // characters, so offset 8 becomes 6.
    return WORD(MultiByteToWideChar(CP_ACP, 0, ansi, bytes, nullptr, 0));
}

using WideDialogCall = BOOL(WINAPI*)(OPENFILENAMEW*);
using AnsiDialogCall = BOOL(WINAPI*)(OPENFILENAMEA*);

BOOL RunFileDialog(OPENFILENAMEW* dialog, WideDialogCall wideCall, AnsiDialogCall ansiCall) {
    // A null record takes this branch in both modes, so the dereference below it always has a
    // record.
    if (IsUnicodeOS() || !dialog) {
        if (dialog) PrepareWideFileDialog(dialog);
        return wideCall(dialog);
    }
    AnsiFileDialog ansi(*dialog);
    BOOL result = ansiCall(ansi.Record());
    ansi.CopyBack(dialog, result != FALSE);
    return result;
}

}  // namespace

int FileDialogFilterLength(const wchar_t* filter) {
    if (!filter) return 0;
    // The pair may start at index 4998 at the latest, so the longest accepted length is 5000. For
    // "A", zero, "*.a", zero, zero the pair starts at 5 and the result is 7.
    for (int i = 0; i + 1 < kMaxFilterScan; i++)
        if (filter[i] == L'\0' && filter[i + 1] == L'\0') return i + 2;
    return 0;
}

void PrepareWideFileDialog(OPENFILENAMEW* dialog) {
    if (UnicodeLayerOSCode() < 500) dialog->lStructSize = OPENFILENAME_SIZE_VERSION_400W;
}

AnsiFileDialog::AnsiFileDialog(const OPENFILENAMEW& wide)
    : file_(wide.lpstrFile, int(wide.nMaxFile)), fileTitle_(wide.lpstrFileTitle, int(wide.nMaxFileTitle)) {
    record_.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    record_.hwndOwner = wide.hwndOwner;
    record_.hInstance = wide.hInstance;
    record_.nFilterIndex = wide.nFilterIndex;
    record_.Flags = wide.Flags;
    record_.nFileOffset = wide.nFileOffset;
    record_.nFileExtension = wide.nFileExtension;
    record_.lCustData = wide.lCustData;
    record_.lpfnHook = wide.lpfnHook;
    record_.lpstrCustomFilter = nullptr;
    record_.nMaxCustFilter = 0;

    // The filter is a list of texts closed by an empty one: converted as a whole.
    int filterChars = FileDialogFilterLength(wide.lpstrFilter);
    // The explicit length carries the inner zeros through the conversion; a length of -1 would
    // stop at the first one. A missing, unterminated or unconvertible filter leaves lpstrFilter
    // null from the record's zero initialisation.
    if (filterChars > 0) {
        int bytes =
            WideCharToMultiByte(CP_ACP, 0, wide.lpstrFilter, filterChars, nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            filter_ = new char[size_t(bytes)];
            WideCharToMultiByte(CP_ACP, 0, wide.lpstrFilter, filterChars, filter_, bytes, nullptr, nullptr);
            record_.lpstrFilter = filter_;
        }
    }

    record_.lpstrFile = file_.Data();
    record_.nMaxFile = file_.Data() ? DWORD(file_.Bytes()) : wide.nMaxFile;
    record_.lpstrFileTitle = fileTitle_.Data();
    record_.nMaxFileTitle = fileTitle_.Data() ? DWORD(fileTitle_.Bytes()) : wide.nMaxFileTitle;
    initialDir_.Set(wide.lpstrInitialDir);
    record_.lpstrInitialDir = initialDir_.Get();
    title_.Set(wide.lpstrTitle);
    record_.lpstrTitle = title_.Get();
    defExt_.Set(wide.lpstrDefExt);
    record_.lpstrDefExt = defExt_.Get();
    templateName_.Set(wide.lpTemplateName);
    record_.lpTemplateName = templateName_.Get();
}

void AnsiFileDialog::CopyBack(OPENFILENAMEW* wide, bool succeeded) {
    file_.CopyBack((record_.Flags & OFN_ALLOWMULTISELECT) != 0);
    fileTitle_.CopyBack();
    if (!succeeded) return;
    wide->hwndOwner = record_.hwndOwner;
    wide->hInstance = record_.hInstance;
    wide->nFilterIndex = record_.nFilterIndex;
    wide->nMaxFile = record_.nMaxFile;
    wide->Flags = record_.Flags;
    wide->lCustData = record_.lCustData;
    wide->lpfnHook = record_.lpfnHook;
    wide->nMaxFileTitle = record_.nMaxFileTitle;
    wide->nFileOffset = WideOffset(record_.lpstrFile, record_.nFileOffset);
    wide->nFileExtension = WideOffset(record_.lpstrFile, record_.nFileExtension);
}

BOOL UniGetOpenFileName(OPENFILENAMEW* dialog) {
    return RunFileDialog(dialog, GetOpenFileNameW, GetOpenFileNameA);
}

BOOL UniGetSaveFileName(OPENFILENAMEW* dialog) {
    return RunFileDialog(dialog, GetSaveFileNameW, GetSaveFileNameA);
}

BOOL UniInsertMenu(HMENU menu, UINT flags, UINT_PTR id, const wchar_t* text) {
    // The position is always the Exit item, whatever the caller had in mind.
    UINT byCommand = flags & ~UINT(MF_BYPOSITION);
    if (IsUnicodeOS()) return InsertMenuW(menu, kUniInsertMenuBefore, byCommand, id, text);
    if (flags & (MF_OWNERDRAW | MF_BITMAP))  // the "text" is item data or a bitmap handle
        return InsertMenuA(menu, kUniInsertMenuBefore, byCommand, id, reinterpret_cast<const char*>(text));
    AnsiArg ansi(text);
    return InsertMenuA(menu, kUniInsertMenuBefore, byCommand, id, ansi.Get());
}

BOOL UniAppendMenu(HMENU menu, UINT flags, UINT_PTR id, const wchar_t* text) {
    if (IsUnicodeOS()) return AppendMenuW(menu, flags, id, text);
    // With these flags the pointer is a handle or item data, and converting it would read memory
    // at an address that holds no text.
    if (flags & (MF_OWNERDRAW | MF_BITMAP))
        return AppendMenuA(menu, flags, id, reinterpret_cast<const char*>(text));
    AnsiArg ansi(text);
    return AppendMenuA(menu, flags, id, ansi.Get());
}

BOOL UniModifyMenuPopup(UINT position, HMENU popup, const wchar_t* text) {
    UINT flags = MF_BYPOSITION | MF_POPUP | MF_STRING;
    // With MF_POPUP the id parameter carries the menu handle. ModifyMenu destroys a drop-down menu
    // it replaces, so the old popup's handle must not be used afterwards.
    UINT_PTR id = reinterpret_cast<UINT_PTR>(popup);
    if (IsUnicodeOS()) return ModifyMenuW(PopupHostMenu, position, flags, id, text);
    AnsiArg ansi(text);
    return ModifyMenuA(PopupHostMenu, position, flags, id, ansi.Get());
}
