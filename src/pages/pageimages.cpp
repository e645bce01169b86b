// pageimages.cpp: page image files (compressed sprite areas or BMPs), the
// run-length code, adding a page and loading a stored page back.
#include "pages/pageimages.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "pages/imagefiles.h"
#include "pages/imageformats.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"

// Stores page images in the page folders and brings them back into PageImageAreas, which owns the
// two loaded blocks. Storing tries the run-length code first and falls back to a BMP; reading
// tells the two apart by the leading magic bytes. A new page joins the page list only after its
// files are written. Loading a page installs the main image before the second one, because the
// second block is sized from PageImageSize, and reads the page data last.
wchar_t SourceFilePath[kSourcePathChars];
bool PageFromScanner = false;
bool PreviewScanOnShow = false;
SpriteSize PageImageSize;

namespace {

const char kCompressedMagic[] = "Compressed";  // with its 0 byte: 11 bytes
const size_t kMagicBytes = 11;
const size_t kHeaderBytes = 15;  // the magic and the raw length
const size_t kSecondImageSlack = 1032;

// ---- Files ----

void ShowWithPath(UINT id, const wchar_t* path) { ShowErrorMessage((ResourceString(id) + path).c_str()); }

// Tied to a scope, so the arrow comes back however the block is left. It sets the arrow, not the
// cursor shown before, so nesting two of them would end the wait cursor early.
class WaitCursor {
public:
    WaitCursor() { SetCursor(LoadCursor(nullptr, IDC_WAIT)); }
    ~WaitCursor() { SetCursor(LoadCursor(nullptr, IDC_ARROW)); }
};

// Writes "Compressed", 0, L and the code; false with FileErrorText set.
bool WriteCompressedFile(const wchar_t* path, uint32_t rawLength, const uint8_t* code, size_t codeLength) {
    std::wstring problem;  // the first failure's text: later checked calls clear the record
    FileErrorRecord* failed = ReplaceFileWithWriter(path, [&](FILE* file) {
        uint8_t header[kHeaderBytes];
        memcpy(header, kCompressedMagic, kMagicBytes);
        // Lowest byte first, whatever the machine: 0x12345 is written as 45 23 01 00.
        // ReadCompressed puts the bytes together in the same order.
        for (int i = 0; i < 4; i++) header[kMagicBytes + i] = static_cast<uint8_t>(rawLength >> (8 * i));
        bool ok = WriteDataBytes(file, header, kHeaderBytes) == nullptr;
        if (ok) ok = WriteDataBytes(file, code, codeLength) == nullptr;
        if (!ok) problem = FileErrorText.message;
        return ok;
    });
    if (!failed) return true;
    // The text is put back only when one of the two writes failed. If another step of the
    // replacement failed, the record already holds its message.
    if (!problem.empty()) wcscpy(FileErrorText.message, problem.c_str());
    return false;
}

// Compressed when memory allows and the code is smaller than the raw bytes,
// else a BMP. Null on success, else the message.
const wchar_t* WriteImageTo(const SpriteArea* area, size_t rawLength, const wchar_t* path) {
    void* block = nullptr;
    size_t codeLength = 0;
    // Failing to get this block is not the end: the user is told, and the image is written as a
    // BMP, which needs no code buffer.
    bool compressed = AllocWithMessage(&block, rawLength + kPageImageSlackBytes, kTextNoMemoryToCompress, 0);
    if (compressed) {
        WaitCursor wait;
        // The limit equals the raw length, so the encoder gives up as soon as the code would save
        // nothing, and it can't run past the block.
        compressed = RleEncode(reinterpret_cast<const uint8_t*>(area), rawLength,
                               static_cast<uint8_t*>(block), rawLength, &codeLength);
        if (compressed) {
            bool written = WriteCompressedFile(path, static_cast<uint32_t>(rawLength),
                                               static_cast<uint8_t*>(block), codeLength);
            free(block);
            // Once a code exists, a write error is returned as it is; the BMP path is only for
            // lack of memory or a code that is too long.
            return written ? nullptr : FileErrorText.message;
        }
        free(block);
    }
    ImageErrorRecord* error = WriteSpriteAsBmp(area, path);
    return error ? error->text : nullptr;
}

// A compressed page image file: the header has been checked. Null after the
// user has been told.
SpriteArea* ReadCompressed(FILE* file, int64_t fileLength) {
    // The caller has already read the magic, so the file stands at the raw length.
    uint8_t lengthBytes[4];
    if (ReadDataBytes(file, lengthBytes, 4) != 0) return nullptr;
    // The last byte is widened to unsigned before the shift, because a value of 128 or more would
    // reach the sign bit of an int.
    uint32_t rawLength =
        lengthBytes[0] | lengthBytes[1] << 8 | lengthBytes[2] << 16 | uint32_t(lengthBytes[3]) << 24;
    // The caller lets in only files of at least 15 bytes, so this can't wrap below zero; a bare
    // header gives 0.
    size_t codeLength = static_cast<size_t>(fileLength) - kHeaderBytes;
    // Both lengths come from the file and are checked before memory is asked for, so a damaged
    // header can't cause a huge allocation.
    if (!CompressedPageImageLengthsFit(rawLength, codeLength)) return nullptr;

    void* areaBlock = nullptr;
    void* codeBlock = nullptr;
    // The slack is required, not spare: DecodeCompressedPageImage clears that many bytes after the
    // raw data, even when decoding fails.
    if (!AllocWithMessage(&areaBlock, rawLength + kPageImageSlackBytes, kTextNoMemoryToDecompress, 0))
        return nullptr;
    if (!AllocWithMessage(&codeBlock, codeLength + kPageImageSlackBytes, kTextNoMemoryToDecompress, 0)) {
        free(areaBlock);
        return nullptr;
    }
    bool ok = ReadDataBytes(file, codeBlock, codeLength) == 0;
    if (ok) {
        WaitCursor wait;
        ok = DecodeCompressedPageImage(static_cast<uint8_t*>(codeBlock), codeLength, rawLength,
                                       static_cast<uint8_t*>(areaBlock));
    }
    free(codeBlock);
    if (!ok) {
        free(areaBlock);
        return nullptr;
    }
    // The block passes to the caller, who must release it with free.
    return static_cast<SpriteArea*>(areaBlock);
}

// Takes the file as a BMP, since it lacks the magic. The block is sized from the file length and
// the loader is given the path, so the caller's own file handle isn't needed here.
SpriteArea* ReadPlain(int64_t fileLength, const wchar_t* path, bool quiet) {
    if (fileLength <= 0 || fileLength > kMaxImageBufferBytes) {
        if (!quiet) ShowWithPath(IDS_SHORT_LOAD, (std::wstring(L"\n") + path).c_str());
        return nullptr;
    }
    void* block = nullptr;
    if (!AllocWithMessage(&block, size_t(fileLength) + kPageImageSlackBytes, kTextNoMemoryToLoad, 0))
        return nullptr;
    // The area is declared 8 bytes larger than the file, well inside the 1024 bytes of slack that
    // were allocated.
    SpriteArea* area = InitSpriteArea(block, int32_t(fileLength + 8));
    ClearImageError();
    if (ImageErrorRecord* error = LoadBmpImage(area, path, false)) {
        if (!quiet) ShowErrorMessage(error->text);
        free(block);
        return nullptr;
    }
    return area;
}

// ---- Adding a page ----

// The name a new page gets from where its image came from.
void NameNewPage(PageRecord* page) {
    // A scanned page takes the source text whole; a file gives the last part of its path. For
    // files with several pages the number goes before the extension: book.tif with SourcePageIndex
    // 1 becomes book, the suffix text, 2 and .tif. A name without a dot gets no extension.
    std::wstring name;
    if (PageFromScanner) {
        name = SourceFilePath;
    } else {
        name = PathTail(SourceFilePath, L'\\');
        if (SourcePageCount > 1) {
            size_t dot = name.rfind(L'.');
            std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot);
            if (dot != std::wstring::npos) name.erase(dot);
            wchar_t number[16];
            FormatDecimal(number, SourcePageIndex + 1);
            name += ResourceString(IDS_PAGE_SUFFIX) + number + extension;
        }
    }
    wcsncpy(page->name, name.c_str(), kPageNameChars - 1);
    // wcsncpy leaves no terminator when the name fills the field, so the last character is set by
    // hand.
    page->name[kPageNameChars - 1] = L'\0';
}

// The page name without a four-character extension, as the save dialogs propose it.
void ProposeSaveNames(const wchar_t* name) {
    size_t length = wcslen(name);
    // Only a dot exactly four from the end counts: scan.tif becomes scan, while page.jpeg stays
    // whole. The length test keeps a bare .tif from becoming an empty proposal.
    if (length > 4 && name[length - 4] == L'.') length -= 4;
    for (wchar_t* proposed : {SavedImageNames.bmp.proposed, SavedImageNames.tiff.proposed}) {
        size_t n = length < kSavedImageNameChars - 1 ? length : kSavedImageNameChars - 1;
        wmemcpy(proposed, name, n);
        proposed[n] = L'\0';
    }
}

// Two listed pages with one folder number would overwrite each other's files, so NewFolderNumber
// asks here before settling on a number.
bool FolderNumberListed(int number) {
    for (int i = 0; i < PageList.count; i++)
        if (PageList.records[i].folderNumber == number) return true;
    return false;
}

// One more than the highest folder number of the current score's pages, then
// the first number no listed page uses.
int16_t NewFolderNumber() {
    // Score pages in folders 3 and 7 give 8, or 9 if the page list already uses 8. A score without
    // pages starts at 0.
    int next = 0;
    for (const ScorePageEntry& page : CurrentScorePages())
        if (page.folderNumber + 1 > next) next = page.folderNumber + 1;
    // The record holds 16 bits, so after 32767 the search starts again at 0 and the loop below
    // looks for a gap.
    if (next > INT16_MAX) next = 0;
    // The list holds fewer than 4096 records, so a free number always exists.
    while (FolderNumberListed(next)) next = next == INT16_MAX ? 0 : next + 1;
    return static_cast<int16_t>(next);
}

// Fills a record but doesn't add it to the list. The name must be set before ProposeSaveNames
// reads it.
void MakeNewRecord(PageRecord* page) {
    memset(page, 0, sizeof *page);
    page->folderNumber = NewFolderNumber();
    NameNewPage(page);
    ProposeSaveNames(page->name);
    page->resolution = static_cast<int16_t>(PageImageAreas.resolutionDpi);
    page->state = kPageStateNew;
    const PageStoreHooks& hooks = GetPageStoreHooks();
    // The hook may be unset; the page then starts without flags, as it does when the hook answers
    // false.
    page->flags = hooks.autoReadAlways && hooks.autoReadAlways() ? kPageAutoRead | kPageMarkedForReading : 0;
    page->pageId = NewPageId();
}

// The Scan file and the second image of a page. False after telling the user.
bool WritePageFiles(int folderNumber) {
    wchar_t folder[MAX_PATH], scan[MAX_PATH], second[MAX_PATH];
    if (!BuildPageFolderPath(folder, MAX_PATH, folderNumber) ||
        !BuildScanFilePath(scan, MAX_PATH, folderNumber) ||
        !BuildSecondImagePath(second, MAX_PATH, folderNumber))
        return false;
    if (!PageFileExists(folder)) UniMkdir(folder);
    // Either image may be absent. Without a main image the Scan file is left as it stands.
    if (PageImageAreas.pageImage) {
        if (const wchar_t* problem = WritePageImageFile(PageImageAreas.pageImage, scan)) {
            ShowErrorMessage(problem);
            return false;
        }
    }
    if (PageImageAreas.secondImage) {
        if (ImageErrorRecord* error = WriteSpriteAsTiff(PageImageAreas.secondImage, second)) {
            ShowErrorMessage(error->text);
            return false;
        }
    } else if (PageFileExists(second)) {
        // LoadSecondImage goes by whether the file exists, so one left from an earlier store would
        // come back with a page that no longer has a second image.
        DeleteFileChecked(second);
    }
    return true;
}

// ---- Loading a page back ----

SpriteArea* LoadSecondImage(int folderNumber) {
    // Null stands both for a page without a second image and for a failed load; InstallSecondImage
    // accepts it, so the page still opens.
    wchar_t second[MAX_PATH];
    if (!BuildSecondImagePath(second, MAX_PATH, folderNumber) || !PageFileExists(second)) return nullptr;
    // One byte per pixel, with rows rounded up to a multiple of 4: a width of 101 takes 104 bytes.
    // PageImageSize must already describe this page, so InstallPageImage has to run first.
    size_t bytes =
        size_t((PageImageSize.width + 3) / 4 * 4) * size_t(PageImageSize.height) + kSecondImageSlack;
    void* block = nullptr;
    if (!AllocWithMessage(&block, bytes, kTextNoMemoryToLoad, 0)) return nullptr;
    SpriteArea* area = InitSpriteArea(block, int32_t(bytes));
    if (ImageErrorRecord* error = LoadPageImage(area, second, false)) {
        ShowErrorMessage(error->text);
        free(block);
        return nullptr;
    }
    return area;
}

// Takes ownership of the block and frees the one before it, so pointers into the old image are
// dead afterwards. The area must not be null.
void InstallPageImage(SpriteArea* area) {
    free(PageImageAreas.pageImage);
    PageImageAreas.pageImage = area;
    GetSpriteName(area, PageImageAreas.pageImageName, sizeof PageImageAreas.pageImageName);
    // A non-zero result means the size couldn't be read; zeros then replace it, so the previous
    // page's size isn't used for this one.
    if (GetSpriteSize(area, PageImageAreas.pageImageName, &PageImageSize)) PageImageSize = {};
}

void InstallSecondImage(SpriteArea* area) {
    free(PageImageAreas.secondImage);
    PageImageAreas.secondImage = area;
    // Cleared first, so that a null area leaves an empty name and not that of the freed image.
    PageImageAreas.secondImageName[0] = '\0';
    if (area) GetSpriteName(area, PageImageAreas.secondImageName, sizeof PageImageAreas.secondImageName);
}

void LeaveImagePreviewScan() {
    // Without a preview scan on show there is nothing to close, so the window and the rotate
    // commands stay as they are.
    if (!PreviewScanOnShow) return;
    CloseDocumentWindow(ScannedPageWindow);
    PreviewScanOnShow = false;
    if (GetPageStoreHooks().enableRotateCommands) GetPageStoreHooks().enableRotateCommands(false);
}

}  // namespace

void FreePageImageAreas() {
    free(PageImageAreas.pageImage);
    free(PageImageAreas.secondImage);
    // The pointers must be cleared: the install functions free whatever they find here, and a
    // stale one would be freed twice.
    PageImageAreas.pageImage = nullptr;
    PageImageAreas.secondImage = nullptr;
    PageImageAreas.pageImageName[0] = '\0';
    PageImageAreas.secondImageName[0] = '\0';
    PageImageSize = {};
}

// On failure the user has already been told and *block is null, so callers only clean up and
// return. On success the caller owns the block.
bool AllocWithMessage(void** block, size_t size, UINT textId, int exitAfter) {
    *block = malloc(size);
    if (*block) return true;
    ShowAllocFailureMessage(size, textId, exitAfter);
    return false;
}

void ShowAllocFailureMessage(size_t size, UINT textId, int exitAfter) {
    MEMORYSTATUSEX memory = {};
    // Windows requires the structure's size to be set before the call; without it the query fails
    // and the available amount counts as 0.
    memory.dwLength = sizeof memory;
    uint64_t available = GlobalMemoryStatusEx(&memory) ? memory.ullAvailPageFile : 0;
    // With 5 MB wanted and 3 MB available, 2 MB are missing. An allocation can also fail while
    // enough seems available; the whole size is then named, as the difference would wrap around.
    uint64_t missing = size > available ? size - available : size;
    std::wstring text = ResourceString(textId) + ResourceString(IDS_DASH) + ResourceString(IDS_NEED) +
                        ResourceString(IDS_SPACE);
    wchar_t amount[32];
    if (missing < 1024) {
        FormatText(amount, 32, L"%llu", static_cast<unsigned long long>(missing));
        text += amount + ResourceString(IDS_BYTES_MORE);
    } else {
        // Whole K, rounded down: 1536 missing bytes are shown as 1.
        FormatText(amount, 32, L"%llu", static_cast<unsigned long long>(missing / 1024));
        text += amount + ResourceString(IDS_K_MORE);
    }
    if (exitAfter == 1) text += ResourceString(IDS_DASH) + ResourceString(IDS_WILL_EXIT);
    ShowErrorMessage(text.c_str());
}

const wchar_t* WritePageImageFile(const SpriteArea* area, const wchar_t* path) {
    size_t rawLength = StoredPageImageBytes(area);
    // An area without a whole sprite is refused before the path is touched, so a file already
    // there survives.
    if (rawLength == 0) return ImageError(kImageErrNotFound)->text;
    return WriteImageTo(area, rawLength, path);
}

SpriteArea* ReadPageImageFile(const wchar_t* path, bool* plain, bool quiet) {
    if (plain) *plain = false;
    FILE* file = OpenDataFile(path, kFileModeRead, false, 0);
    if (!file) {
        if (!quiet) ShowWithPath(IDS_CANNOT_OPEN, path);
        return nullptr;
    }
    int64_t length = GetFileLength(file);
    char magic[kMagicBytes] = {};
    // Files shorter than the magic are not read at all. The comparison includes the 0 byte, so a
    // file that merely begins with the word doesn't match.
    bool compressed = length >= int64_t(kMagicBytes) && ReadDataBytes(file, magic, kMagicBytes) == 0 &&
                      memcmp(magic, kCompressedMagic, kMagicBytes) == 0;
    SpriteArea* area = nullptr;
    if (compressed) {
        // A file of 11 to 14 bytes has the magic but no full raw length, so it counts as damaged
        // and isn't tried as a BMP.
        area = length >= int64_t(kHeaderBytes) ? ReadCompressed(file, length) : nullptr;
        CloseDataFile(file);
        if (!area && !quiet) ShowWithPath(IDS_SHORT_LOAD, (std::wstring(L"\n") + path).c_str());
        return area;
    }
    CloseDataFile(file);
    // Set before the BMP is read, so it tells which format was tried, even when the result is
    // null.
    if (plain) *plain = true;
    return ReadPlain(length, path, quiet);
}

// With newPage false only the files of the current page are written again; its record and the
// index stay as they are.
bool AddPage(bool newPage) {
    PageRecord fresh;
    PageRecord* page = &fresh;
    if (newPage) {
        // Checked before MakeNewRecord, which takes a page id and changes the proposed save names.
        if (PageList.count >= kMaxStoredPages) {
            MessageBoxById(kTextMaxPagesReached, kMaxStoredPages);
            return false;
        }
        MakeNewRecord(&fresh);
    } else {
        if (CurrentStoredPage < 0 || CurrentStoredPage >= PageList.count) return false;
        page = &PageList.records[CurrentStoredPage];
    }
    if (!WritePageFiles(page->folderNumber)) return false;
    if (!newPage) return true;

    // The record is appended only now, after its files were written, so a failed write leaves the
    // list and its index unchanged.
    PageList.records[PageList.count++] = fresh;
    WritePageIndex();
    CurrentStoredPage = PageList.count - 1;
    const PageStoreHooks& hooks = GetPageStoreHooks();
    // The hook is given the new page's position and its answer replaces it, so the last entry need
    // not be the current page afterwards.
    if (hooks.recheckPageFiles) CurrentStoredPage = hooks.recheckPageFiles(0, CurrentStoredPage);
    return true;
}

bool LoadStoredPageImage(bool useStoredPage) {
    if (CurrentStoredPage < 0 || CurrentStoredPage >= PageList.count) return false;
    const PageRecord& page = PageList.records[CurrentStoredPage];
    wchar_t scan[MAX_PATH];
    if (!BuildScanFilePath(scan, MAX_PATH, page.folderNumber)) return false;
    LeaveImagePreviewScan();
    FormatText(SourceFilePath, kSourcePathChars, L"%s%s", ResourceFolderPath, page.name);
    SourcePageIndex = 0;
    SourcePageCount = 1;

    bool plain = false;
    SpriteArea* area = ReadPageImageFile(scan, &plain);
    // The images loaded before are still installed at this point, so a file that can't be read
    // doesn't take them away.
    if (!area) return false;
    // A page stored as a plain BMP gets its bare name as the source path, without the resource
    // folder in front.
    if (plain) FormatText(SourceFilePath, kSourcePathChars, L"%s", page.name);
    // This order matters: the call sets PageImageSize, from which LoadSecondImage sizes its block.
    InstallPageImage(area);
    InstallSecondImage(LoadSecondImage(page.folderNumber));
    PageImageAreas.resolutionDpi = page.resolution;

    const PageStoreHooks& hooks = GetPageStoreHooks();
    if (hooks.markCurrentPageInList) hooks.markCurrentPageInList();
    // Called once both images and the resolution are in place, so the hook finds a complete page.
    if (hooks.pageImageChanged) hooks.pageImageChanged();
    // The one flag serves as both arguments: a stored page is read for its staves only, the
    // current score page with its entries too.
    LoadCurrentPageData(useStoredPage, useStoredPage);
    return true;
}
