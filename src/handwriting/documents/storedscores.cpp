// storedscores.cpp: stored handwritten scores' files.
#include "handwriting/documents/storedscores.h"

#include <windows.h>

#include <algorithm>

#include "building/trackfile.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/instruments.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "pages/currentpages.h"
#include "pages/pagelist.h"
#include "resources/resourceids.h"

namespace {

// Connects the list of stored scores with their files and with the score open in the handwriting
// area. An entry's name and flags give a path; opening loads that path into the tracks under the
// ink store's lock, then brings the current part, the current staff and the view into line with
// what was read. Renaming moves the score file first, then its companions, and changes the entry
// last. The user interface is reached through hooks, and a hook that is not set is skipped. Much
// of the state is global: StoredScores, the tracks, CurrentInkPart and CurrentInkStaff.
const wchar_t* const kCompanionFormats[] = {L"%s.xml", L"%s.mid", L"%s.opt"};
const wchar_t kRenamePrompt[] = L"Rename score";
const wchar_t kNameRefused[] = L"This name already exists, or contains invalid characters.";
const int32_t kResetWaitMs = 10000;

StoredScoreHooks gStoredScoreHooks;

template <class F, class... A>
void CallModeHook(F hook, A... arguments) {
    if (hook) hook(arguments...);
}

bool ScoreFileExists(const std::wstring& path) {
    // An empty path counts as no file, so callers can pass on the result of a path that could not
    // be built. A folder of that name counts as existing.
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring PagesPath(const std::wstring& name) {
    wchar_t path[MAX_PATH];
    return BuildPagesPath(path, name.c_str()) ? std::wstring(path) : std::wstring();
}

std::wstring Companion(const std::wstring& name, const wchar_t* format) {
    wchar_t text[MAX_PATH];
    if (_snwprintf(text, MAX_PATH, format, name.c_str()) < 0) return L"";
    // _snwprintf returns a negative value when the text is too long, but a text of exactly
    // MAX_PATH characters is written without a terminator, so one is set here.
    text[MAX_PATH - 1] = 0;
    return PagesPath(text);
}

}  // namespace

void SetStoredScoreHooks(const StoredScoreHooks& hooks) { gStoredScoreHooks = hooks; }
StoredScoreHooks GetStoredScoreHooks() { return gStoredScoreHooks; }

std::optional<std::wstring> PromptRenameScore(const StoredScoreEntry* entry) {
    std::wstring offered = RenamePromptDefault(entry);
    for (;;) {
        const wchar_t* answer = gStoredScoreHooks.promptForText
                                    ? gStoredScoreHooks.promptForText(kRenamePrompt, offered.c_str())
                                    : nullptr;
        // Null means that the prompt was cancelled or that no prompt hook is set; either way there
        // is no new name.
        if (!answer) return std::nullopt;
        // The name is checked against StoredScores and its current entry, not against `entry`, so
        // the caller should pass the current one.
        if (IsNameFreeForCurrentScore(StoredScores, answer)) return std::wstring(answer);
        ShowErrorMessage(kNameRefused);
        // Asked again with the refused text, for the user to mend.
        offered = answer;
    }
}

void RenameCurrentStoredScore() {
    StoredScoreEntry* entry = StoredScores.Current();
    if (!entry) return;
    const std::optional<std::wstring> name = PromptRenameScore(entry);
    // A file of that name outside the list still stops the rename: said, not kept silent.
    if (name && !RenameStoredScore(*entry, *name)) ShowErrorMessage(kNameRefused);
}

void ClearHandwritingScore(bool keepEntry) {
    const HandwritingModeHooks& h = GetHandwritingModeHooks();
    CallModeHook(h.closeMenus);
    CallModeHook(h.endDragGesture);
    CallModeHook(h.resetPenInput);
    // Gestures, pen input and recognition work on the ink that is cleared below, so they are
    // brought to an end first. The wait is limited to kResetWaitMs, 10 seconds.
    WaitForRecogniserIdle(kResetWaitMs);
    CallModeHook(h.clearUndoHistory);
    BLWClearAllTracks();
    // Only the selection goes; the entries stay in the list.
    if (!keepEntry) StoredScores.current = -1;
    CallModeHook(h.updatePartButtons);
    // Stroke ids start again only once the tracks and the undo history have been cleared, so that
    // new strokes do not share ids with old ones.
    NextInkStrokeId = 1;
    // A score kept with a page is written into at once: its view stays.
    if (!keepEntry) {
        CallModeHook(h.setScroll, 0, 0);
        CurrentInkPart = 0;
        CallModeHook(h.updateEmptyScoreControls);
    }
    CallModeHook(h.updatePaletteButtons);
}

void CopyDefaultScoreTexts(wchar_t* composer, wchar_t* copyright) {
    const auto copyLine = [](wchar_t* to, const std::wstring& from) {
        // Both buffers must hold kScoreTextChars characters: a longer text is cut to one less, and
        // the terminator takes the last place.
        const size_t n = std::min(from.size(), size_t(kScoreTextChars - 1));
        std::copy_n(from.c_str(), n, to);
        to[n] = 0;
    };
    copyLine(composer, HandwritingPreferences.composer);
    copyLine(copyright, HandwritingPreferences.copyright);
}

void ResetNewScoreDocument() {
    ScoreTitleText[0] = 0;
    CopyDefaultScoreTexts(ScoreComposerText, ScoreCopyrightText);
    ResetInstrumentDocument();
}

std::wstring StoredScoreFilePath(const StoredScoreEntry& entry) {
    // The rule is applied again here, whatever put the name into the entry, so a name that breaks
    // it gives an empty path.
    if (!IsAcceptableScoreName(entry.name)) return L"";
    wchar_t path[MAX_PATH];
    return BuildStoredScorePath(path, entry.name, entry.flags) ? std::wstring(path) : std::wstring();
}

bool OpenHandwrittenScoreFile() {
    const StoredScoreEntry* entry = StoredScores.Current();
    if (!entry) return false;
    const std::wstring path = StoredScoreFilePath(*entry);
    // Returning here leaves the open score as it is, whereas a file that exists but cannot be read
    // is replaced by a fresh score in OpenHandwrittenScoreFileAt.
    if (!ScoreFileExists(path)) return false;
    return OpenHandwrittenScoreFileAt(path.c_str());
}

bool OpenHandwrittenScoreFileAt(const wchar_t* path) {
    int32_t read;
    {
        // Held for the marker and the read, and released at the closing brace before the view is
        // rebuilt.
        InkStoreLock lock;
        // Left behind only when the read never returns: the next start then
        // does not open this score again.
        const std::wstring marker = HandwritingStatePath(L".fopencrash");
        // The marker is closed again without any content, as its existence is the whole message.
        // If it cannot be made, the user is told and the score is still read.
        FILE* file = marker.empty() ? nullptr : OpenDataFile(marker.c_str(), kFileModeWrite, false, 0);
        if (file)
            CloseDataFile(file);
        else
            ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + marker).c_str());
        read = LoadTrackProject(path, false, true, nullptr);
        if (!marker.empty() && ScoreFileExists(marker)) DeleteFileChecked(marker.c_str());
    }
    // The part was chosen before this file was read and may not exist in it: part 3 in a score of
    // 2 tracks becomes 0.
    if (CurrentInkPart < 0 || CurrentInkPart >= TrackCount) CurrentInkPart = 0;
    const NoteTrack* part = InkPartAt(CurrentInkPart);
    // Counts at least one staff, even without a part or a first bar, so staff 0 is valid in every
    // case.
    const int staves = part && part->firstBar ? std::max(part->firstBar->staffCount, 1) : 1;
    if (CurrentInkStaff >= staves) CurrentInkStaff = 0;
    // Never a half-read score: a file that fails leaves a fresh one.
    if (read != 0) NewHandwritingScore(false, nullptr, true);

    // From here on the steps also run after a failed read, because the fresh score needs the same
    // layout and repaint. Only the return value tells the caller which of the two is open.
    WritePageIndex();
    UpdateCommandStates();
    // The window was laid out before the parts were read (in a new session,
    // for none): the label column, the scroll extents and the writing panel
    // over the current part follow what was read, or the first strokes land
    // outside the panel.
    OnHandwritingAreaResized();
    const HandwritingModeHooks& h = GetHandwritingModeHooks();
    CallModeHook(h.buildControls);
    CallModeHook(h.repaint);
    EnsureOneBarlinePerBar();
    if (TrackCount > 0) QHWInteractive_RunQHW(false, false, false);
    CallModeHook(h.updateTitle);
    return read == 0;
}

bool RenameStoredScore(StoredScoreEntry& entry, const std::wstring& newName) {
    std::wstring name = newName.substr(0, kLongestRenamedScoreName);
    if (!IsAcceptableScoreName(name)) return false;
    // Working on a copy gives the new path the same flags, and with them the same extension, while
    // the entry stays unchanged if a later step fails.
    StoredScoreEntry renamed = entry;
    wcsncpy(renamed.name, name.c_str(), kStoredScoreEntryChars - 1);
    renamed.name[kStoredScoreEntryChars - 1] = 0;
    const std::wstring oldPath = StoredScoreFilePath(entry), newPath = StoredScoreFilePath(renamed);
    if (newPath.empty()) return false;
    // A score without a file yet skips the moves and changes only its entry.
    if (ScoreFileExists(oldPath)) {
        if (ScoreFileExists(newPath)) return false;
        // The score file moves before its companions, so a failure here leaves all the files and
        // the entry under the old name.
        if (!MoveFileW(oldPath.c_str(), newPath.c_str())) return false;
        for (const wchar_t* format : kCompanionFormats) {
            const std::wstring from = Companion(entry.name, format), to = Companion(name, format);
            // The result is not tested: the score itself has already moved, so the rename stands
            // even if a companion stays behind.
            if (ScoreFileExists(from) && !to.empty()) MoveFileW(from.c_str(), to.c_str());
        }
    }
    wcscpy(entry.name, renamed.name);
    // The name is now the user's own, so MakeUniqueScoreName will no longer reuse this entry for a
    // new score.
    entry.flags &= ~kStoredScoreNewName;
    const HandwritingModeHooks& h = GetHandwritingModeHooks();
    if (&entry == StoredScores.Current()) CallModeHook(h.repaint);
    CallModeHook(h.updateTitle);
    return true;
}

bool SaveProjectFileAs(const wchar_t* path) {
    bool saved;
    {
        InkStoreLock lock;
        saved = SaveTrackProject(path, false);
    }
    // Set only after a good save, so a failed one leaves the previous path in place.
    if (saved) HandwritingScorePath = path;
    return saved;
}
