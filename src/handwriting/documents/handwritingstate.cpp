// handwritingstate.cpp: the state files, crash markers and background saves.
#include "handwriting/documents/handwritingstate.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "building/trackfile.h"
#include "foundation/datafile.h"
#include "foundation/dialogs.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "handwriting/window/controls.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "pages/pagelist.h"
#include "resources/resourceids.h"

// Carries the handwriting mode's settings and view from one run to the next. LoadHandwritingState
// sets defaults, reads and renews the marker files, then lays the prefs and the ui state over
// those defaults. SaveHandwritingState writes both back and, when the current score is marked
// modified, the score as well. Loading and saving share the score list with its current index, and
// the hooks, which must be set before the load if the restored tool, profile and zoom are to reach
// the rest of the mode. A save that is put off leaves HandwritingSavePending set until a later one
// goes through.
HandwritingPrefs HandwritingPreferences;
StoredScoreList StoredScores;
bool HandwritingSavePending = false;
uint8_t CurrentInkStaff = 0;

namespace {

HandwritingStateHooks gHooks;
// The clock's value at the last save; 0 at start, so the first unforced save
// of a run waits until the clock has passed 120 s.
int32_t gLastSaveTime = 0;

// An empty path, which HandwritingStatePath returns when it cannot build one, counts as not
// existing.
bool Exists(const std::wstring& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void DeleteIfPresent(const std::wstring& path) {
    if (Exists(path)) DeleteFileChecked(path.c_str());
}

// An empty marker file; a marker that cannot be made is reported.
void CreateMarker(const std::wstring& path) {
    // An empty path is not opened at all and ends in the same error message as a file that cannot
    // be created.
    FILE* file = path.empty() ? nullptr : OpenDataFile(path.c_str(), kFileModeWrite, false, 0);
    if (!file) {
        ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + path).c_str());
        return;
    }
    CloseDataFile(file);
}

// False when the file cannot be opened, has no valid length, is 16 MiB (1 << 24 bytes) or longer,
// or cannot be read in full. After a false result the vector may hold unusable bytes, so callers
// must test the result first.
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes) {
    FILE* file = OpenDataFile(path.c_str(), kFileModeRead, false, 0);
    if (!file) return false;
    int64_t length = GetFileLength(file);
    bool good = length >= 0 && length < (int64_t(1) << 24);
    if (good) {
        bytes->resize(size_t(length));
        // An empty file is a good read of zero bytes; the read call is left out because the vector
        // may have no buffer then.
        good = bytes->empty() || ReadDataBytes(file, bytes->data(), bytes->size()) == 0;
    }
    CloseDataFile(file);
    return good;
}

// ReplaceFileWithBytes hands back null when it worked, so null is turned into true here.
bool ReplaceWith(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    return !path.empty() && ReplaceFileWithBytes(path.c_str(), bytes.data(), bytes.size()) == nullptr;
}

bool FormattedDisplayShown() { return gHooks.formattedDisplayShown && gHooks.formattedDisplayShown(); }

// The compact layout flag of the window's present size.
void WorkOutCompactLayout() { UpdateSmallWindowFlag(); }

// Applies as many fields as the file held. They are stored in a fixed order and fieldsRead tells
// how many arrived, so a short file restores its leading fields and leaves the rest at what the
// load set before. With fieldsRead 6 the panel heights and both scrolls come back, the compact
// flag is worked out from the window, and part, staff, score, zoom and placement stay untouched.
void ApplyUiState(const HandwritingUiState& ui) {
    if (ui.fieldsRead >= 4) SetPanelHeights(ui.portraitPanelHeight, ui.landscapePanelHeight);
    if (ui.fieldsRead >= 4) SetWritingPanelHeight(-1);
    if (ui.fieldsRead >= 5) SetHandwritingScrollX(ui.scrollX);
    if (ui.fieldsRead >= 6) SetHandwritingScrollY(ui.scrollY, false);
    if (ui.fieldsRead >= 7) {
        // Only a part that exists becomes current.
        CurrentInkPart =
            ui.currentPart >= 0 && ui.currentPart < TrackCount ? ui.currentPart : (TrackCount ? 0 : -1);
    }
    if (ui.fieldsRead >= 8)
        SmallWindow = ui.compactLayout ? 1 : 0;
    else
        WorkOutCompactLayout();
    if (ui.fieldsRead >= 9) {
        const NoteTrack* part = InkPartAt(CurrentInkPart);
        // Depends on CurrentInkPart having been settled above. A missing part or one without bars
        // counts as one staff; with two staves a stored 1 is kept and a stored 2 falls back to 0.
        const int staves = part && part->firstBar ? std::max(part->firstBar->staffCount, 1) : 1;
        CurrentInkStaff = ui.currentStaff < staves ? ui.currentStaff : 0;
    }
    if (ui.fieldsRead >= 10) {
        // The name can be looked up only in a filled list, and the rebuild also resets the current
        // index, so it has to come before the assignment.
        RebuildStoredScoreList();
        StoredScores.current = ui.scoreName.empty() ? -1 : FindStoredScoreByName(StoredScores, ui.scoreName);
    }
    if (ui.fieldsRead >= 11) SavedOverlaidZoom = ui.zoom;
    if (ui.fieldsRead >= 12) HandwritingPlacement = RestoredHandwritingPlacement(ui.placement);
}

HandwritingUiState CurrentUiState() {
    HandwritingUiState ui;
    ui.formattedDisplay = FormattedDisplayShown() ? 1 : 0;
    ui.portraitPanelHeight = PortraitPanelHeight;
    ui.landscapePanelHeight = LandscapePanelHeight;
    ui.scrollX = HandwritingViewScroll.x;
    ui.scrollY = HandwritingViewScroll.y;
    ui.currentPart = CurrentInkPart;
    ui.compactLayout = SmallWindow;
    ui.currentStaff = CurrentInkStaff;
    if (const StoredScoreEntry* entry = StoredScores.Current()) ui.scoreName = entry->name;
    // With a panel of its own the view draws at the panel's zoom: the zoom the
    // user chose overlaid is the kept one, and a start at that placement would
    // otherwise bring the panel's zoom back overlaid.
    const bool viewAtOwnZoom = FormattedDisplayShown() || !IsOverlaidPlacement(HandwritingPlacement);
    ui.zoom = viewAtOwnZoom || !gHooks.currentZoom ? SavedOverlaidZoom : gHooks.currentZoom();
    ui.placement = HandwritingPlacement;
    return ui;
}

bool RecogniserBusy() {
    bool busy = false;
    // The busy flag is read under the request mutex when there is one; before the mutex exists the
    // flag is read directly.
    if (RequestFlagMutex) WaitForSingleObject(RequestFlagMutex, INFINITE);
    busy = RecognitionFlags.busy.load() != 0;
    if (RequestFlagMutex) ReleaseMutex(RequestFlagMutex);
    return busy;
}

}  // namespace

void SetHandwritingStateHooks(const HandwritingStateHooks& hooks) { gHooks = hooks; }
HandwritingStateHooks GetHandwritingStateHooks() { return gHooks; }

std::wstring HandwritingStatePath(const wchar_t* suffix) {
    wchar_t path[MAX_PATH];
    if (!BuildPagesPath(path, L"ScrivletState")) return L"";
    // Equality is refused too, because the terminating null needs a place: with MAX_PATH 260, 259
    // characters in all fit and 260 do not.
    if (std::wcslen(path) + std::wcslen(suffix) >= MAX_PATH) return L"";
    return std::wstring(path) + suffix;
}

void LoadHandwritingState() {
    // Defaults go in first, so that a missing, unreadable or skipped state file leaves usable
    // values behind.
    RECT work{};
    GetMonitorWorkArea(&work);
    InitWritingPanelHeights(work.bottom - work.top);
    SetHandwritingScrollX(0);
    SetHandwritingScrollY(0, false);
    WorkOutCompactLayout();
    HandwritingPreferences = HandwritingPrefs{};
    StoredScores.current = -1;

    DeleteIfPresent(HandwritingStatePath(L".crash"));
    // Noted before the marker is deleted, as the answer is needed further down, after the ui state
    // has chosen a score.
    const bool openCrash = Exists(HandwritingStatePath(L".fopencrash"));
    DeleteIfPresent(HandwritingStatePath(L".fopencrash"));
    DeleteIfPresent(HandwritingStatePath(L".fsavecrash"));
    DeleteIfPresent(HandwritingStatePath(L".cameraexit"));
    CreateMarker(HandwritingStatePath(L".crash"));
    // Must be tested before CreateMarker below makes the file anew, otherwise each start would
    // look like one that follows an unfinished start.
    const bool initCrash = Exists(HandwritingStatePath(L".initcrash"));
    DeleteIfPresent(HandwritingStatePath(L".initcrash"));
    CreateMarker(HandwritingStatePath(L".initcrash"));

    const std::wstring prefsPath = HandwritingStatePath(L".prefs");
    bool prefsRead = false;
    if (Exists(prefsPath)) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(prefsPath, &bytes)) {
            ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + prefsPath).c_str());
        } else {
            ByteReader in{bytes.data(), bytes.data() + bytes.size()};
            HandwritingPrefs read;
            // Parsed into a local, so a file that fails half-way leaves the defaults in
            // HandwritingPreferences whole.
            prefsRead = ReadHandwritingPrefs(in, &read);
            if (prefsRead) {
                HandwritingPreferences = read;
                PlayAllParts = read.playbackScope ? 1 : 0;
                TipShown = read.tipShown ? 1 : 0;
            }
        }
    }
    if (HandwritingPreferences.toolRead && gHooks.toolRestored)
        gHooks.toolRestored(HandwritingPreferences.currentTool);
    // The profile is asked to reset when no prefs were read or they are older than version 31:
    // version 30 resets, 31 does not.
    if (gHooks.loadProfile) gHooks.loadProfile(!prefsRead || HandwritingPreferences.version < 31);
    HandwritingPreferences.startCount++;

    const std::wstring uiPath = HandwritingStatePath(L".ui");
    if (!initCrash && Exists(uiPath)) {
        std::vector<uint8_t> bytes;
        HandwritingUiState ui;
        if (ReadWholeFile(uiPath, &bytes)) {
            ByteReader in{bytes.data(), bytes.data() + bytes.size()};
            if (ReadHandwritingUi(in, &ui)) ApplyUiState(ui);
        }
    }
    // Comes after ApplyUiState, which may just have selected the score whose opening did not
    // finish.
    if (openCrash) StoredScores.current = -1;

    // Runs whether or not a ui file was read, so the zoom passes through the same correction in
    // both cases before it is applied.
    SavedOverlaidZoom = RestoredHandwritingZoom(SavedOverlaidZoom);
    if (!FormattedDisplayShown() && gHooks.applyZoom) gHooks.applyZoom(SavedOverlaidZoom);
    OnHandwritingAreaResized();
}

// Tool codes 24 to 279 fit the stored byte as 0 to 255. With a code outside that range the tool
// stored earlier is kept.
bool WriteHandwritingPrefs() {
    // The tool in use is what the next start restores.
    if (CurrentTool >= kToolCodeBase && CurrentTool - kToolCodeBase <= 0xff)
        HandwritingPreferences.currentTool = uint8_t(CurrentTool - kToolCodeBase);
    HandwritingPreferences.playbackScope = PlayAllParts ? 1 : 0;
    HandwritingPreferences.tipShown = TipShown ? 1 : 0;
    return ReplaceWith(HandwritingStatePath(L".prefs"), HandwritingPrefsBytes(HandwritingPreferences));
}

void SaveHandwritingState(bool markChanged, bool force, bool forceAlso) {
    StoredScoreEntry* entry = StoredScores.Current();
    // Marked before the save can be put off, so the pending save still knows that the score
    // changed.
    if (markChanged && entry) entry->flags |= kStoredScoreModified;
    if (!force && !forceAlso) {
        const int32_t now = HandwritingClock();
        // Widened to 64 bits so the difference cannot overflow. With the last save at 500000 and
        // the clock at 610000, 110000 ms have passed, less than 120000, and the save is left
        // pending without asking the recogniser.
        if (int64_t(now) - gLastSaveTime < kUnforcedSaveInterval || RecogniserBusy()) {
            HandwritingSavePending = true;
            return;
        }
    }
    HandwritingSavePending = false;
    // The interval restarts here, before the files are written, so it also runs after a write that
    // failed.
    gLastSaveTime = HandwritingClock();
    WriteHandwritingPrefs();
    ReplaceWith(HandwritingStatePath(L".ui"), HandwritingUiBytes(CurrentUiState()));
    if (gHooks.saveProfile) gHooks.saveProfile();
    // Fetched again after the hook has run, since a pointer to an entry does not outlive a rebuild
    // of the list.
    entry = StoredScores.Current();
    // An entry without a name is not saved. The flags are cleared after a successful write; after
    // a failed one the modified flag stays and the next save that runs tries again.
    if (entry && entry->name[0] && (entry->flags & kStoredScoreModified) && SaveCurrentScore())
        entry->flags &= ~kStoredScoreUnsaved;
}

bool SaveCurrentScore() {
    std::wstring path;
    if (!gHooks.pageScoreFilePath || !gHooks.pageScoreFilePath(&path) || path.empty()) return false;
    // Held until the file is written, so the ink store stays locked while its content goes out.
    InkStoreLock lock;
    const std::wstring marker = HandwritingStatePath(L".fsavecrash");
    CreateMarker(marker);
    // The container replaces the file only once the new one is complete.
    const bool saved = SaveTrackProject(path.c_str(), true);
    // Removed on failure as well: a leftover marker means that the write was broken off, not that
    // it returned an error.
    DeleteIfPresent(marker);
    return saved;
}

void RebuildStoredScoreList() {
    // Clearing the entries makes the old index meaningless, so the selection goes too and callers
    // have to choose the current score again.
    StoredScores.entries.clear();
    StoredScores.current = -1;
    for (int32_t i = 0; i < PageList.count; i++) {
        const PageRecord& page = PageList.records[i];
        if (!(page.flags & kPageHandwritingMode)) continue;
        if (StoredScores.entries.size() >= size_t(kMaxStoredScores)) break;
        StoredScoreEntry entry{};
        // The entry starts zeroed and at most one character less than its size is copied, so a
        // name that is cut short still ends in a null.
        wcsncpy(entry.name, page.name, kStoredScoreEntryChars - 1);
        entry.flags = kStoredScoreListed;
        StoredScores.entries.push_back(entry);
    }
}
