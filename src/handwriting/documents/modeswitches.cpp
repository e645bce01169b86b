// modeswitches.cpp: see modeswitches.h.
#include "handwriting/documents/modeswitches.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "building/trackfile.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/ownpagefile.h"
#include "handwriting/documents/storedscores.h"
#include "handwriting/documents/typesetink.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/scoring/inkscore.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "views/viewcoords.h"

namespace {

ModeSwitchHooks gSwitchHooks;
// The last export's path: one buffer, valid until the next export.
std::wstring gExportPath;

const int32_t kOpenScoreWaitMs = 10000;
const int32_t kHandwritingPageFlags = kPageHandwritingMode | kPageStavesFromFile;
// The blank image a handwriting page is stored with: A4 at 300 dpi.
const int32_t kBlankPageWidth = 2480, kBlankPageHeight = 3508, kBlankPageResolution = 300;
const char kBlankPageSprite[] = "scan";
// Larger own page files are refused before anything is read.
const int64_t kLargestPageFile = int64_t(1) << 29;
const wchar_t* const kSectionPrefixes[kOwnPageSections] = {L"Scan", L"Data", L"QHWI"};

template <class F, class... A>
void CallSwitchHook(F hook, A... arguments) {
    if (hook) hook(arguments...);
}

bool FileExists(const std::wstring& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Four hex digits; numbers that do not fit are "ffff".
std::wstring Hex4(int number) {
    wchar_t digits[8];
    FormatText(digits, 8, L"%04x", number < 0 || number > 0xffff ? 0xffff : number);
    return digits;
}

void CannotOpen(const std::wstring& path) {
    ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + path).c_str());
}

// The lowest folder number no listed page and no page of the score uses.
int FreeFolderNumber() {
    std::vector<bool> used(size_t(INT16_MAX) + 1, false);
    for (int i = 0; i < PageList.count; i++)
        if (PageList.records[i].folderNumber >= 0) used[size_t(PageList.records[i].folderNumber)] = true;
    for (const ScorePageEntry& page : CurrentScorePages())
        if (page.folderNumber >= 0 && page.folderNumber <= INT16_MAX) used[size_t(page.folderNumber)] = true;
    for (size_t n = 0; n < used.size(); n++)
        if (!used[n]) return int(n);
    return -1;
}

bool ReadFileBytes(const std::wstring& path, std::vector<uint8_t>* bytes, bool* tooLarge) {
    FILE* file = OpenDataFile(path.c_str(), kFileModeRead, false, 0);
    if (!file) return false;
    const int64_t length = GetFileLength(file);
    *tooLarge = length > kLargestPageFile;
    bool good = length >= 0 && !*tooLarge;
    if (good) {
        bytes->resize(size_t(length));
        good = bytes->empty() || ReadDataBytes(file, bytes->data(), bytes->size()) == 0;
    }
    CloseDataFile(file);
    return good || *tooLarge;
}

// A white one-bit page image in place of the page images held.
bool InstallBlankPageImage() {
    const int64_t rows = SpriteImageBytes(kBlankPageWidth, kBlankPageHeight, kSpriteMode1Bit);
    if (rows < 0) return false;
    const size_t size = size_t(rows) + kSpritePixelRows;
    void* block = nullptr;
    if (!AllocWithMessage(&block, size, kTextNoMemoryToLoad, 0)) return false;
    SpriteArea* area = InitSpriteArea(block, int32_t(size));
    if (CreateSprite(area, kBlankPageSprite, kBlankPageWidth, kBlankPageHeight, kSpriteMode1Bit)) {
        free(block);
        return false;
    }
    FreePageImageAreas();
    PageImageAreas.pageImage = area;
    GetSpriteName(area, PageImageAreas.pageImageName, sizeof PageImageAreas.pageImageName);
    if (GetSpriteSize(area, PageImageAreas.pageImageName, &PageImageSize)) PageImageSize = {};
    PageImageAreas.resolutionDpi = kBlankPageResolution;
    return true;
}

}  // namespace

void SetModeSwitchHooks(const ModeSwitchHooks& hooks) { gSwitchHooks = hooks; }
const ModeSwitchHooks& GetModeSwitchHooks() { return gSwitchHooks; }

// ---- The export and the switches --------------------------------------------

std::wstring ExportHandwritingAsOpt() {
    // Without a name to write under, the main score is not replaced by a
    // conversion that would go nowhere. The name becomes a path: only one the
    // rename rule takes.
    const StoredScoreEntry* entry = StoredScores.Current();
    if (!entry || !IsAcceptableScoreName(entry->name)) return L"";
    wchar_t path[MAX_PATH];
    if (!BuildPagesPath(path, (std::wstring(entry->name) + L".opt").c_str())) return L"";
    // The conversion lays the score out as the score window shows it; the ink
    // comes back at the zoom the user left it at.
    const double inkZoom = ViewZoomState.handwritingZoom;
    if (!PrepareHandwritingForExport()) return L"";
    gExportPath = path;
    if (!WriteScoreFile(gExportPath.c_str(), false, 0, false, false, 0, true)) return L"";
    const InkScoreHooks& ink = GetInkScoreHooks();
    if (!(ink.formattedDisplayOn && ink.formattedDisplayOn()))
        CallSwitchHook(gSwitchHooks.restoreHandwritingZoom, inkZoom);
    return gExportPath;
}

bool SendHandwritingToTamberly() {
    const std::wstring path = ExportHandwritingAsOpt();
    if (path.empty()) return false;
    if (!CloseScore(0, true, true)) return false;
    CloseDocumentWindow(ScoreViewWindow);
    CloseDocumentWindow(ScannedPageWindow);
    if (!ReadScoreFile(path.c_str(), false, false)) return false;
    CallSwitchHook(gSwitchHooks.sendScoreToNotation);
    CallSwitchHook(gSwitchHooks.activateHandwritingWindow);
    return true;
}

bool ShowHandwritingAsScore() {
    if (gSwitchHooks.readingBusy && gSwitchHooks.readingBusy()) return false;
    const std::wstring path = ExportHandwritingAsOpt();
    if (path.empty()) return false;
    CloseDocumentWindow(ScoreViewWindow);
    if (!ReadScoreFile(path.c_str(), false, false)) return false;
    // Fitting opens the score window when the read did not.
    CallSwitchHook(gSwitchHooks.fitScoreWindow);
    SetScoreWindowTitles(path.c_str());
    return true;
}

void WriteMainScoreAsHandwriting() {
    const std::wstring name = LastPathComponent(ScoreFilePath);
    if (!NewHandwritingScore(true, name.c_str(), true)) return;
    // The new score has no file of its own yet: saves go to its page.
    HandwritingScorePath.clear();
    if (TrackCount == 0 && ScorePages.pageCount > 0 && gSwitchHooks.writeScoreAsInk) {
        CallSwitchHook(gSwitchHooks.clearUndoHistory);
        CallSwitchHook(gSwitchHooks.leaveFormattedDisplay);
        // The score's transposing instruments are written as printed, at
        // their transposed pitch: the question about it is answered.
        TransposedPitchScore = TransposedPitchAsked = 1;
        CallSwitchHook(gSwitchHooks.showProgress, L"Writing Notation");
        CallSwitchHook(gSwitchHooks.clearScoreTexts);
        gSwitchHooks.writeScoreAsInk();
        CallSwitchHook(gSwitchHooks.closeProgress);
        // The writers leave the beams of the written ink to the layout pass.
        RefreshAllBarLayouts();
        MarkAllBarsDirty();
        FinishNotationRewrite();
        UpdateHandwritingScrollExtents();
        QHWInteractive_RunQHW(false, false, false);
    }
    if (!HandwritingPreferences.overlayQuestionAsked &&
        (HandwritingPlacement == 0 || HandwritingPlacement == 1)) {
        if (AskYesNo(kOverlayQuestion) == kAnswerYes) SetHandwritingPlacement(2);
        HandwritingPreferences.overlayQuestionAsked = 1;
        WriteHandwritingPrefs();
    }
    SaveHandwritingState(true, true, false);
    UpdatePageCounter();
}

// ---- Pages of handwritten scores --------------------------------------------

std::wstring GetPageScoreFilePath(int page, std::wstring* displayName) {
    if (page < 0 || page >= PageList.count) return L"";
    const PageRecord& record = PageList.records[page];
    const int folder = record.folderNumber;
    const std::wstring name =
        L"Dir" + Hex4(folder < 0 ? -1 : folder / 32) + L"\\SCVT" + Hex4(folder < 0 ? -1 : folder);
    wchar_t path[MAX_PATH];
    if (!BuildPagesPath(path, name.c_str())) return L"";
    if (displayName) *displayName = std::wstring(record.name) + L".svl";
    return path;
}

int HandwritingPageOfEntry(int entry) {
    if (entry < 0) return -1;
    int seen = 0;
    for (int i = 0; i < PageList.count; i++) {
        if (!(PageList.records[i].flags & kPageHandwritingMode)) continue;
        if (seen++ == entry) return i;
    }
    return -1;
}

void SelectStoredScoreOfPage(int page) {
    RebuildStoredScoreList();
    if (page < 0 || page >= PageList.count || !(PageList.records[page].flags & kPageHandwritingMode)) return;
    int before = 0;
    for (int i = 0; i < page; i++)
        if (PageList.records[i].flags & kPageHandwritingMode) before++;
    if (before < int(StoredScores.entries.size())) StoredScores.current = before;
}

bool OpenScoreOfSelectedPage() {
    if (!WaitForRecogniserIdle(kOpenScoreWaitMs)) return false;
    if (!CloseScore(0, true, true)) return false;
    CloseDocumentWindow(ScoreViewWindow);
    CloseDocumentWindow(ScannedPageWindow);
    const int page = CurrentStoredPage;
    // The score shown goes to its page first: choosing a page, its own too,
    // read the page's file over the edits made since the last save.
    if (TrackCount > 0) SaveHandwritingState(false, true, false);
    ClearHandwritingScore(false);
    const std::wstring path = GetPageScoreFilePath(page);
    bool read = false;
    if (FileExists(path)) {
        {
            InkStoreLock lock;
            read = LoadTrackProject(path.c_str(), true, false, nullptr) == 0;
        }
        if (TrackCount > 0) QHWInteractive_RunQHW(false, false, false);
    }
    SelectStoredScoreOfPage(page);
    UpdateHandwritingTitle();
    return read;
}

bool CreateHandwritingPage(const wchar_t* source) {
    if (!InstallBlankPageImage()) return false;
    RebuildStoredScoreList();
    // A new score's name was made free already ("Scrivlet Score 1" stays so);
    // a file's path or name is made into one.
    const std::wstring given = source ? source : L"";
    const bool freeName = given.find_first_of(L"\\/.") == std::wstring::npos &&
                          IsAcceptableScoreName(given) && FindStoredScoreByName(StoredScores, given) < 0 &&
                          StoredScores.entries.size() < size_t(kMaxStoredScores);
    if (freeName) {
        StoredScoreEntry entry{};
        wcsncpy(entry.name, given.c_str(), kStoredScoreEntryChars - 1);
        entry.flags = kStoredScoreListed;
        StoredScores.entries.push_back(entry);
        StoredScores.current = int(StoredScores.entries.size()) - 1;
    } else if (!MakeUniqueScoreName(StoredScores, source, kDefaultScoreBase, false,
                                    &HandwritingPreferences.nextScoreNumber)) {
        return false;
    }
    const StoredScoreEntry named = *StoredScores.Current();
    if (!AddPage(true)) return false;
    PageRecord& record = PageList.records[CurrentStoredPage];
    wcsncpy(record.name, named.name, kPageNameChars - 1);
    record.name[kPageNameChars - 1] = 0;
    // A handwriting page is never queued for page reading.
    record.flags = (record.flags & ~(kPageMarkedForReading | kPageAutoRead)) | kHandwritingPageFlags;
    record.state = kPageStateMerged;
    SavePageData();
    WritePageIndex();
    const PageStoreHooks& store = GetPageStoreHooks();
    if (store.recheckPageFiles) CurrentStoredPage = store.recheckPageFiles(0, CurrentStoredPage);
    SelectStoredScoreOfPage(CurrentStoredPage);
    if (StoredScoreEntry* entry = StoredScores.Current()) entry->flags = named.flags;
    return true;
}

void UpdateHandwritingTitle() {
    std::wstring title = L"Scrivlet";
    if (const StoredScoreEntry* entry = StoredScores.Current()) {
        title += ResourceString(IDS_DASH) + entry->name;
        const int page = HandwritingPageOfEntry(StoredScores.current);
        if (page >= 0 && wcscmp(PageList.records[page].name, entry->name) != 0) {
            wcsncpy(PageList.records[page].name, entry->name, kPageNameChars - 1);
            PageList.records[page].name[kPageNameChars - 1] = 0;
            CallSwitchHook(gSwitchHooks.repaintPageList);
        }
    }
    if (IsLiveWindow(HandwritingChildWindow)) UniSetWindowText(HandwritingChildWindow, title.c_str());
}

bool ImportPageFile(const wchar_t* path) {
    if (PageList.count >= kMaxStoredPages) {
        MessageBoxById(IDS_MAX_PAGES_REACHED, kMaxStoredPages);
        return false;
    }
    std::vector<uint8_t> bytes;
    bool tooLarge = false;
    if (!ReadFileBytes(path, &bytes, &tooLarge)) {
        CannotOpen(path);
        return false;
    }
    OwnPageFile page;
    if (tooLarge || ReadOwnPageFile(bytes.data(), bytes.size(), &page) != OwnPageFileFault::kNone) {
        ShowErrorMessage((std::wstring(kDamagedPageFile) + path).c_str());
        return false;
    }
    const int folder = FreeFolderNumber();
    wchar_t folderPath[MAX_PATH];
    if (folder < 0 || !BuildPageFolderPath(folderPath, MAX_PATH, folder)) return false;
    page.record.folderNumber = int16_t(folder);
    page.record.pageId = NewPageId();
    if (!PageFileExists(folderPath)) UniMkdir(folderPath);
    for (int s = 0; s < kOwnPageSections; s++) {
        const std::wstring file = std::wstring(folderPath) + L"\\" + kSectionPrefixes[s] + Hex4(folder);
        const OwnPageSection& section = page.sections[s];
        // A section that cannot be written is told and left out; the page still comes in.
        if (ReplaceFileWithBytes(file.c_str(), bytes.data() + section.offset, section.length))
            CannotOpen(file);
    }
    PageList.records[PageList.count++] = page.record;
    WritePageIndex();
    int index = PageList.count - 1;
    const PageStoreHooks& store = GetPageStoreHooks();
    if (store.recheckPageFiles) index = store.recheckPageFiles(0, index);
    ShowPage(index);
    return true;
}
