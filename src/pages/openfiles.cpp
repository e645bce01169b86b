// openfiles.cpp: the open queue, opening files by type, and storing an
// acquired page image as a page.
#include "pages/openfiles.h"

#include <windows.h>  // before tiffio.h, which must accept basetsd.h's INT32

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <tiffio.h>

#include "pages/currentpages.h"
#include "pages/imagefiles.h"
#include "pages/imageformats.h"
#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "pages/pdfimport.h"
#include "pages/stavefiles.h"
#include "score/scorefile.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"

// Turns queued paths into stored pages or loaded scores. OpenQueuedFiles sorts the queue and works
// on entry 0 until none is left, and the entry's kind picks the score, project, PDF or image
// route. For an image, StoreAcquiredPage runs once per source page: it reads the file into
// ScanImage, prepares that as the page image, then adds a page record with its data file. The
// image steps take their path from entry 0, not from an argument, so the head must stay in place
// until its opening returns. Steps that belong to other subsystems go through gOpenFilesHooks.
OpenQueueTable OpenQueue;
bool SeveralFilesQueued = false;
bool OpeningFilesInProgress = false;
SpriteArea* ScanImage = nullptr;
char ScanImageName[kSpriteNameBytes + 1];
SpriteSize ScanImageSize;
bool ReplaceStoredPageMark = false;
int32_t PageToReplace = -1;

namespace {

const wchar_t kTiffDidNotOpen[] = L"TIFF didn't Open";
const int kAreaBytesBeyondReported = 8;
// The program's own image format goes to the handwriting documents' importer.
const wchar_t kOwnImageExtension[] = L".mri";

OpenFilesHooks gOpenFilesHooks;
void (*gQueuedFilesOpener)(const OpenQueueTable& queue) = nullptr;
// The scan image has been prepared as the page image; cleared for each page
// of an import so that every page is prepared once.
bool gPrepared = false;

struct KindOfExtension {
    const wchar_t* extension;
    int kind;
};
// Compared ignoring case. The program's own image extension is not listed, so OpenKindOfEntry
// returns 0 for it and reports it only through ownImage.
const KindOfExtension kKinds[] = {
    {L".bmp",  kOpenKindBmp    },
    {L".tif",  kOpenKindTiff   },
    {L".tiff", kOpenKindTiff   },
    {L".jpg",  kOpenKindJpeg   },
    {L".jpeg", kOpenKindJpeg   },
    {L".pdf",  kOpenKindPdf    },
    {L".opt",  kOpenKindScore  },
    {L".bwp",  kOpenKindProject},
    {L".svl",  kOpenKindProject},
    {L".tsk",  kOpenKindProject},
};

// Copies the whole text or nothing. The capacity includes the terminator, so 260 takes at most 259
// characters; a longer path is refused, not cut to a different name.
bool CopyText(wchar_t* destination, size_t capacity, const wchar_t* text) {
    size_t length = wcslen(text);
    if (length + 1 > capacity) return false;
    wmemcpy(destination, text, length + 1);
    return true;
}

// The extension of the last path component, with its dot; "" when it has none.
const wchar_t* OpenedExtensionOf(const wchar_t* path) {
    const wchar_t* dot = nullptr;
    for (const wchar_t* p = path; *p; p++) {
        // A separator forgets any dot seen so far, so "a.b\scan" has no extension, while
        // "scan.old.tif" gives ".tif" because the later dot wins.
        if (*p == L'\\' || *p == L'/') dot = nullptr;
        if (*p == L'.') dot = p;
    }
    return dot ? dot : L"";
}

bool IsImageKind(int kind) {
    return kind == kOpenKindBmp || kind == kOpenKindTiff || kind == kOpenKindJpeg || kind == kOpenKindPdf;
}

bool EscapeHeldWithFocus() {
    if (gOpenFilesHooks.escapeHeld) return gOpenFilesHooks.escapeHeld();
    DWORD owner = 0;
    HWND foreground = GetForegroundWindow();
    // GetAsyncKeyState reads the keyboard whichever program has the focus, so without this test an
    // Esc typed elsewhere would stop the import.
    if (!foreground || (GetWindowThreadProcessId(foreground, &owner), owner != GetCurrentProcessId()))
        return false;
    // The high bit means the key is down now; the bit for an earlier press is ignored.
    return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
}

// Path order ignoring case; equal paths keep their queued order.
void SortOpenQueue() {
    // Digits compare as characters, so "page10.tif" comes before "page2.tif"; numbered pages need
    // leading zeros to be stored in number order.
    std::stable_sort(
        OpenQueue.entries, OpenQueue.entries + OpenQueue.count,
        [](const OpenQueueEntry& a, const OpenQueueEntry& b) { return _wcsicmp(a.path, b.path) < 0; });
}

// Of three entries, 1 and 2 move to 0 and 1 and the count becomes 2. Slots at or above the count
// keep old contents and must not be read.
void RemoveQueueHead() {
    if (OpenQueue.count <= 0) return;
    std::move(OpenQueue.entries + 1, OpenQueue.entries + OpenQueue.count, OpenQueue.entries);
    OpenQueue.count--;
}

// A score file or project was opened: it counts as saved work, and a score
// with pages gets its backup at once.
void AfterScoreOpened() {
    UnsavedNewScore = false;
    AutoSaveBackup(true, false);
}

// Opens the entry at the head of the queue; true when image pages may have
// been added.
bool OpenQueueHead() {
    OpenQueueEntry& head = OpenQueue.entries[0];
    bool ownImage = false;
    head.kind = OpenKindOfEntry(head, &ownImage);
    std::wstring path = head.path;  // the loaders may queue more files while they work
    // Returns false because the importer adds no image pages here, so this file alone does not
    // start page reading.
    if (ownImage) {
        if (gOpenFilesHooks.importOwnImageFile) gOpenFilesHooks.importOwnImageFile(path.c_str());
        return false;
    }
    if (IsImageKind(head.kind)) {
        bool opened = OpenFileOfKind(head.kind, path.c_str());
        if (IsLiveWindow(ScannedPageWindow)) RepaintToolbars();
        return opened;
    }
    // Kind 0 matches neither branch and falls through, which is how files of unknown type are
    // skipped without a message.
    if (head.kind == kOpenKindScore || head.kind == kOpenKindProject) {
        if (OpenFileOfKind(head.kind, path.c_str())) AfterScoreOpened();
    }
    return false;
}

// Pages in the image file: 1, or the TIFF directories; -1 after telling the
// user that libtiff cannot open it.
int SourcePagesOf(int kind, const wchar_t* path) {
    // Other kinds count as one page without being opened; an unreadable one is found later by
    // GetImageFileInfo.
    if (kind != kOpenKindTiff) return 1;
    SilenceTiffHandlers();
    TIFF* tif = TIFFOpenW(path, "r");
    if (!tif) {
        ShowErrorMessage(kTiffDidNotOpen);
        return -1;
    }
    int count = int(TIFFNumberOfDirectories(tif));
    TIFFClose(tif);
    return count;
}

void ApplyCompanionStaveFile(const wchar_t* imagePath) {
    if (gOpenFilesHooks.handwritingDisplayShown && gOpenFilesHooks.handwritingDisplayShown()) return;
    // The suffix goes after the full file name, extension included, so "a.tif" and "a.bmp" have
    // separate stave files.
    std::wstring staves = std::wstring(imagePath) + kStaveFileSuffix;
    if (PageFileExists(staves.c_str())) LoadStaveFile(staves.c_str());
}

void FreeScanImage() {
    free(ScanImage);
    ScanImage = nullptr;
    ScanImageName[0] = '\0';
    ScanImageSize = {};
}

void LeavePreviewScan() {
    CloseDocumentWindow(ScannedPageWindow);
    PreviewScanOnShow = false;
    if (GetPageStoreHooks().enableRotateCommands) GetPageStoreHooks().enableRotateCommands(false);
}

// The result is two to the power of the bits per pixel: 16 for 4 bits, 256 for 8. Every other mode
// gives 2, so IsAcceptedMode has to refuse unsuitable modes first.
int GreyLevelsOfMode(int mode) {
    if (mode == kSpriteMode4Bit || mode == 27) return 16;
    if (mode == kSpriteMode8Bit || mode == 28) return 256;
    return 2;
}

bool IsAcceptedMode(int mode) {
    const int kAccepted[] = {kSpriteMode1Bit, 25, kSpriteMode4Bit, 27, kSpriteMode8Bit, 28};
    return std::find(std::begin(kAccepted), std::end(kAccepted), mode) != std::end(kAccepted);
}

// Without page reading's preparation the scan image is taken as it stands.
bool PrepareScanImage(int levels) {
    if (gOpenFilesHooks.preparePageImage) return gOpenFilesHooks.preparePageImage(levels);
    PageImageAreas.pageImage = ScanImage;
    memcpy(PageImageAreas.pageImageName, ScanImageName, sizeof PageImageAreas.pageImageName);
    PageImageSize = ScanImageSize;
    // The block now belongs to PageImageAreas. If ScanImage kept the pointer, the next
    // FreeScanImage would free the page image as well.
    ScanImage = nullptr;
    ScanImageName[0] = '\0';
    ScanImageSize = {};
    return true;
}

// The new or replaced page record, its flags and its (empty) data file.
bool StorePreparedPage() {
    bool stored;
    if (ReplaceStoredPageMark) {
        // AddPage(false) works on CurrentStoredPage, so the index is checked before it is made
        // current.
        if (PageToReplace < 0 || PageToReplace >= PageList.count) return false;
        CurrentStoredPage = PageToReplace;
        stored = AddPage(false);
    } else {
        stored = AddPage(true);
    }
    // A failed add leaves CurrentStoredPage on an older page, whose data must stay.
    if (!stored) return false;
    // The flag can be set only after AddPage has made the record current, and the index is written
    // again so that the flag reaches the disk.
    if (gOpenFilesHooks.handwrittenMusicChosen && gOpenFilesHooks.handwrittenMusicChosen()) {
        PageList.records[CurrentStoredPage].flags |= kPageHandwritten;
        WritePageIndex();
    }
    // PageViewLayout may still hold the staves of the page viewed before; SavePageData would write
    // them into the new page's file.
    PageViewLayout.staveCount = 0;
    SavePageData();
    return true;
}

}  // namespace

bool AppendToOpenQueue(const wchar_t* path, const wchar_t* typeHint) {
    return InsertIntoOpenQueue(OpenQueue.count, path, typeHint);
}

bool InsertIntoOpenQueue(int position, const wchar_t* path, const wchar_t* typeHint) {
    if (!path || OpenQueue.count >= kOpenQueueCapacity || position < 0 || position > OpenQueue.count)
        return false;
    // The entry is built aside, so a text that does not fit leaves the queue untouched.
    OpenQueueEntry entry;
    if (!CopyText(entry.path, kOpenQueuePathChars, path) ||
        !CopyText(entry.typeHint, kOpenQueuePathChars, typeHint ? typeHint : L""))
        return false;
    entry.kind = 0;
    // The ranges overlap, so the copy runs from the end: inserting at 1 among three entries moves
    // 2 to 3, then 1 to 2. The capacity test above guarantees the extra slot.
    std::move_backward(OpenQueue.entries + position, OpenQueue.entries + OpenQueue.count,
                       OpenQueue.entries + OpenQueue.count + 1);
    OpenQueue.entries[position] = entry;
    OpenQueue.count++;
    return true;
}

void SetQueuedFilesOpener(void (*opener)(const OpenQueueTable& queue)) { gQueuedFilesOpener = opener; }

int OpenKindOfEntry(const OpenQueueEntry& entry, bool* ownImage) {
    // The sources are tried in turn only while the extension is empty. A path ending in ".dat"
    // with the hint ".tif" is therefore skipped, not opened as a TIFF.
    const wchar_t* extension = OpenedExtensionOf(entry.path);
    if (!*extension) extension = entry.typeHint;
    if (!*extension) extension = GuessImageExtension(entry.path);
    if (ownImage) *ownImage = _wcsicmp(extension, kOwnImageExtension) == 0;
    for (const KindOfExtension& k : kKinds)
        if (_wcsicmp(extension, k.extension) == 0) return k.kind;
    return 0;
}

void OpenQueuedFiles() {
    if (OpenQueue.count <= 0 || OpeningFilesInProgress) return;
    OpeningFilesInProgress = true;
    // Sorted once, before the loop, so files that a loader inserts behind the head keep their
    // place.
    SortOpenQueue();
    bool pagesAdded = false, stopped = false;
    if (gQueuedFilesOpener) {
        gQueuedFilesOpener(OpenQueue);
        OpenQueue.count = 0;
    }
    while (OpenQueue.count > 0) {
        if (OpenQueueHead()) pagesAdded = true;
        // The head goes whether or not it opened, so a failing file is not tried again.
        RemoveQueueHead();
        if (EscapeHeldWithFocus()) {
            stopped = true;
            break;
        }
        RepaintWindow(PageListWindow);
    }
    // After Esc this drops the entries still waiting. Pages already stored remain, but the return
    // below neither shows them nor starts reading.
    OpenQueue.count = 0;
    OpeningFilesInProgress = false;
    if (stopped || !pagesAdded) return;
    // The user sees what was opened: the newest page, before it is read.
    if (gOpenFilesHooks.showOpenedPage) gOpenFilesHooks.showOpenedPage();
    if (gOpenFilesHooks.readNextMarkedPage) gOpenFilesHooks.readNextMarkedPage();
}

bool OpenFileOfKind(int kind, const wchar_t* path) {
    if ((kind == kOpenKindScore || kind == kOpenKindProject) && gOpenFilesHooks.scoreOpening)
        gOpenFilesHooks.scoreOpening();
    switch (kind) {
    case kOpenKindScore: return ReadScoreFile(path, false, false);
    case kOpenKindProject:
        // Zero counts as success; only a negative result or an unset hook means that no project
        // was loaded.
        if (!gOpenFilesHooks.loadTrackProject || gOpenFilesHooks.loadTrackProject(path) < 0) return false;
        if (gOpenFilesHooks.projectHasHandwritingBars && gOpenFilesHooks.projectHasHandwritingBars() &&
            gOpenFilesHooks.runHandwritingRecognition)
            gOpenFilesHooks.runHandwritingRecognition();
        return true;
    case kOpenKindBmp:
    case kOpenKindTiff:
    // The path argument is not used for images: the pages come from the head of the queue, which
    // must be this same file.
    case kOpenKindJpeg: return OpenImagePages() > 0;
    case kOpenKindPdf: return LoadPDF(path);
    }
    return false;
}

int OpenImagePages() {
    if (OpenQueue.count <= 0) return 0;
    std::wstring path = OpenQueue.entries[0].path;
    int count = SourcePagesOf(OpenKindOfEntry(OpenQueue.entries[0], nullptr), path.c_str());
    if (count < 0) return 0;
    SourcePageCount = count;
    int stored = 0;
    // SourcePageIndex ends on the last page tried, never past the file's pages.
    for (int index = 0; index < count; index++) {
        SourcePageIndex = index;
        PageFromScanner = false;
        gPrepared = false;
        ImageFileInfo info{};
        if (ImageErrorRecord* error = GetImageFileInfo(path.c_str(), &info)) {
            ShowErrorMessage(error->text);
            break;
        }
        PageImageAreas.resolutionDpi = info.resolutionDpi;
        // A failure ends this file but keeps its earlier pages: if the third of five fails, the
        // result is 2 and the file still counts as opened.
        if (!StoreAcquiredPage()) break;
        stored++;
        ApplyCompanionStaveFile(path.c_str());
    }
    return stored;
}

bool LoadImageForStoring() {
    // A file always becomes a new page: a mark left by scanning would make StorePreparedPage
    // overwrite PageToReplace.
    ReplaceStoredPageMark = false;
    if (OpenQueue.count <= 0) return false;
    const wchar_t* path = OpenQueue.entries[0].path;
    FormatText(SourceFilePath, kSourcePathChars, L"%s", path);
    ImageFileInfo info{};  // mode 0: a file that reports none is refused below
    if (ImageErrorRecord* error = GetImageFileInfo(path, &info)) {
        ShowErrorMessage(error->text);
        return false;
    }
    // StoreAcquiredPage stores nothing while PreviewScanOnShow is set, so the preview has to end
    // before a file's page can be stored.
    if (PreviewScanOnShow) LeavePreviewScan();
    // Checked before the old images are freed, so a refused file leaves them in memory.
    if (!IsAcceptedMode(info.mode)) {
        MessageBoxById(IDS_ONLY_GREY_SCANS);
        CloseDocumentWindow(ScannedPageWindow);
        return false;
    }
    FreePageImageAreas();
    FreeScanImage();
    int64_t areaBytes = info.areaBytes + kAreaBytesBeyondReported;
    void* block = nullptr;
    if (!AllocWithMessage(&block, size_t(areaBytes), kTextNoMemoryToLoad, 0)) return false;
    // From here ScanImage owns the block, and a failed load releases it through FreeScanImage.
    ScanImage = InitSpriteArea(block, int32_t(areaBytes));
    if (ImageErrorRecord* error = LoadPageImage(ScanImage, path, false)) {
        ShowErrorMessage(error->text);
        FreeScanImage();
        return false;
    }
    GetSpriteName(ScanImage, ScanImageName, sizeof ScanImageName);
    // A non-null result is an error, and the size is then set to zero so that the previous image's
    // size is not kept.
    if (GetSpriteSize(ScanImage, ScanImageName, &ScanImageSize)) ScanImageSize = {};
    if (gPrepared) return true;
    gPrepared = true;
    return PrepareScanImage(GreyLevelsOfMode(info.mode));
}

bool StoreAcquiredPage() {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // A scan is already in memory, so only file imports go through LoadImageForStoring.
    bool stored = PageFromScanner || LoadImageForStoring();
    if (stored && !PreviewScanOnShow) stored = StorePreparedPage();
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    if (stored && PreviewScanOnShow && GetCurrentPagesHooks().refreshScannedPageView)
        GetCurrentPagesHooks().refreshScannedPageView();
    return stored;
}

void SetOpenFilesHooks(const OpenFilesHooks& hooks) { gOpenFilesHooks = hooks; }
const OpenFilesHooks& GetOpenFilesHooks() { return gOpenFilesHooks; }
