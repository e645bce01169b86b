// pagelistfile.cpp: the page list file "!Index", written whole at every change
// and read back at start-up (its layouts: pagelistcodec.cpp).
#include <algorithm>
#include <cstring>
#include <string>

#include "pages/pagelist.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "foundation/bytes.h"
#include "resources/resourceids.h"

namespace {

// No list the program writes comes near this; larger files are damaged.
const size_t kMaxPageIndexBytes = 64u << 20;

const wchar_t kPathTooLongText[] =
    L"Merrowdale file path too long in VazadIvoza_v5.\n\n"
    L"You may not be able open some Merrowdale files from the Scores Pane.";

void SetFileError(UINT id) {
    FileErrorText.code = static_cast<int32_t>(id);
    LoadResourceText(id, FileErrorText.message, static_cast<int>(kFileErrorMessageChars + 1));
}

void ShowFileProblem(const wchar_t* text, const wchar_t* path) {
    std::wstring message = text;
    message += path;
    ShowErrorMessage(message.c_str());
}

// The whole file, or false when it cannot be opened or read, or is too large to
// be a page list (then *opened tells which).
bool ReadWholeIndex(const wchar_t* path, std::vector<uint8_t>* bytes, bool* opened) {
    FILE* file = OpenDataFile(path, kFileModeRead, false, 0);
    *opened = file != nullptr;
    if (!file) return false;
    int64_t length = GetFileLength(file);
    bool ok = length >= 0 && static_cast<uint64_t>(length) <= kMaxPageIndexBytes;
    if (ok) {
        bytes->resize(static_cast<size_t>(length));
        ok = ReadDataBytes(file, bytes->data(), bytes->size()) == 0;
    }
    CloseDataFile(file);
    return ok;
}

// Keeps a damaged list where the next write cannot overwrite it.
void SetDamagedIndexAside(const wchar_t* path) {
    std::wstring aside = std::wstring(path) + L".damaged";
    ReplaceWithNewFile(path, aside.c_str());
}

bool gPathTooLongShown = false;

}  // namespace

FileErrorRecord* ReplaceWithNewFile(const wchar_t* newPath, const wchar_t* path) {
    FileErrorText.code = 0;
    FileErrorText.message[0] = L'\0';
    const DWORD how = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    BOOL moved = IsUnicodeOS() ? MoveFileExW(newPath, path, how) : [&] {
        std::string from = WideToAnsiTemp(newPath);  // the next conversion replaces the first
        return MoveFileExA(from.c_str(), WideToAnsiTemp(path), how);
    }();
    if (moved) return nullptr;
    SetFileError(IDS_RENAME_FAILED);
    return &FileErrorText;
}

bool WritePageIndex() {
    wchar_t path[MAX_PATH];
    if (!BuildPageIndexPath(path, MAX_PATH)) return false;
    std::vector<uint8_t> bytes = EncodePageIndex(PageList);
    if (!ReplaceFileWithBytes(path, bytes.data(), bytes.size())) return true;
    ShowWriteFailure(path);
    return false;
}

void ReadPageIndex() {
    PageList.count = 0;
    wchar_t path[MAX_PATH];
    if (!BuildPageIndexPath(path, MAX_PATH)) return;
    if (!PageFileExists(path)) {
        PageList.keptValue = 0;
        WritePageIndex();
    }

    std::vector<uint8_t> bytes;
    bool opened = false;
    bool pathTooLong = false;
    if (!ReadWholeIndex(path, &bytes, &opened)) {
        ShowFileProblem(ResourceString(IDS_CANNOT_OPEN).c_str(), path);
        if (opened) SetDamagedIndexAside(path);
    } else if (!DecodePageIndex(bytes.data(), bytes.size(), &PageList, &pathTooLong)) {
        ShowFileProblem((ResourceString(IDS_SHORT_LOAD) + L"\n").c_str(), path);
        SetDamagedIndexAside(path);
    }
    if (pathTooLong && !gPathTooLongShown) {
        gPathTooLongShown = true;
        ShowErrorMessage(kPathTooLongText);
    }
    PurgeRemovedPages();
    if (GetPageStoreHooks().layoutPageListPane) GetPageStoreHooks().layoutPageListPane();
}
