// handwritingmode.cpp: the mode's start and shutdown, and opening and closing
// a handwritten score (see handwritingmode.h).
#include "handwriting/ink/handwritingmode.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "building/tracks.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"

std::wstring HandwritingScorePath;

namespace {

HandwritingModeHooks gModeHooks;

const int32_t kScoreWaitMs = 10000;

void CallHook(void (*hook)()) {
    if (hook) hook();
}

void SaveState(bool markChanged, bool force, bool forceAlso) {
    if (gModeHooks.saveState) gModeHooks.saveState(markChanged, force, forceAlso);
}

void ScrollToOrigin() {
    if (gModeHooks.setScroll) gModeHooks.setScroll(0, 0);
}

// Deletes "ScrivletState" + suffix in the pages folder. The markers are
// normally absent; only a failed delete of one that exists leaves its text in
// FileErrorText.
void DeleteStateMarker(const wchar_t* suffix) {
    wchar_t path[MAX_PATH];
    if (!BuildPagesPath(path, L"ScrivletState")) return;
    if (std::wcslen(path) + std::wcslen(suffix) >= MAX_PATH) return;
    std::wcscat(path, suffix);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
    DeleteFileChecked(path);
}

int32_t WorkAreaHeightUnderMainWindow() {
    HMONITOR monitor = MonitorFromWindow(MainFrameWindow, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return 0;
    return info.rcWork.bottom - info.rcWork.top;
}

// The part buttons, scroll position, current part and the controls of an
// empty score, after the parts went.
void ResetToNoParts() {
    CallHook(gModeHooks.updatePartButtons);
    ScrollToOrigin();
    CurrentInkPart = 0;
    CallHook(gModeHooks.updateEmptyScoreControls);
    CallHook(gModeHooks.updatePaletteButtons);
}

}  // namespace

void SetHandwritingModeHooks(const HandwritingModeHooks& hooks) { gModeHooks = hooks; }
const HandwritingModeHooks& GetHandwritingModeHooks() { return gModeHooks; }

bool StartHandwriting() {
    // Without its mutexes the mode must not share the store with a worker:
    // every job then runs on the UI thread.
    if (!StartRecognition(false)) RecognitionFlags.exit = 1;
    CallHook(gModeHooks.clearTimers);
    std::wcsncpy(DefaultTrackName, kDefaultPartName, kTrackNameChars - 1);
    CallHook(gModeHooks.buildControls);
    InitWritingPanelHeights(WorkAreaHeightUnderMainWindow());
    CallHook(gModeHooks.initStaffGeometry);
    BLWClearAllTracks();
    std::memset(static_cast<void*>(NoteTracks), 0, sizeof NoteTracks);
    TrackCount = 0;
    CallHook(gModeHooks.readPredefinedInk);
    StartRecognition(true);
    CallHook(gModeHooks.loadState);
    CallHook(gModeHooks.writePreferences);
    PenWidthSetting = kDefaultPenWidth;
    CallHook(gModeHooks.repaint);
    DeleteStateMarker(L".initcrash");
    CallHook(gModeHooks.rebuildStoredScores);
    return true;
}

void ShutdownHandwriting() {
    CallHook(gModeHooks.stopPlayback);
    if (ProfileMutex && WaitForSingleObject(ProfileMutex, INFINITE) == WAIT_OBJECT_0) {
        CallHook(gModeHooks.freeProfile);
        ReleaseMutex(ProfileMutex);
    } else {
        CallHook(gModeHooks.freeProfile);
    }
    CallHook(gModeHooks.rememberStoredScore);
    SaveState(true, false, false);
    // Stops the worker and waits for a running job.
    const bool idle = StopRecognition();
    DeleteStateMarker(L".crash");
    DeleteStateMarker(L".initcrash");
    CallHook(gModeHooks.freePredefinedInk);
    if (TrackCount > 0) {
        CallHook(gModeHooks.closeMenus);
        CallHook(gModeHooks.endDragGesture);
        // A job still running reads and writes the bars: they stay with it.
        if (idle) {
            CallHook(gModeHooks.clearUndoHistory);
            BLWClearAllTracks();
            HandwritingScorePath.clear();
            ResetToNoParts();
        }
    }
    if (idle) ReleaseRecognition();
}

bool NewHandwritingScore(bool fromFile, const wchar_t* path, bool skipCloseQuery) {
    SaveState(false, true, true);
    if (gModeHooks.readingOtherPage && gModeHooks.readingOtherPage()) return false;
    if (!skipCloseQuery && gModeHooks.closeMainScore && !gModeHooks.closeMainScore()) return false;
    CallHook(gModeHooks.closeScoreWindow);
    CallHook(gModeHooks.selectZoom);
    CallHook(gModeHooks.stopPlayback);
    if (!WaitForRecogniserIdle(kScoreWaitMs)) return false;

    if (gModeHooks.clearScore) gModeHooks.clearScore(fromFile);
    CallHook(gModeHooks.resetMarkers);
    CallHook(gModeHooks.initOneStaffGeometry);
    if (fromFile) {
        if (gModeHooks.createPage) gModeHooks.createPage(path ? path : L"");
        HandwritingScorePath = path ? path : L"";
        CallHook(gModeHooks.showPaletteRow);
    } else {
        CallHook(gModeHooks.resetScoreTexts);
        CallHook(gModeHooks.hideFormattedScore);
        std::wstring name;
        if (gModeHooks.makeUniqueScoreName && gModeHooks.makeUniqueScoreName(&name)) {
            if (gModeHooks.createPage) gModeHooks.createPage(name.c_str());
            // The name is the stored score's, not a file: Save asks for one.
            HandwritingScorePath.clear();
            SaveState(true, true, false);
            CallHook(gModeHooks.updateEmptyScoreControls);
        }
        CallHook(gModeHooks.showPaletteRow);
        CallHook(gModeHooks.repaint);
    }
    CallHook(gModeHooks.saveCurrentScore);
    CallHook(gModeHooks.activateWindow);
    CallHook(gModeHooks.buildControls);
    CallHook(gModeHooks.updateEmptyScoreControls);
    CallHook(gModeHooks.updateTitle);
    return true;
}

bool CloseHandwritingScore() {
    if (TrackCount > 0) {
        if (!WaitForRecogniserIdle(kScoreWaitMs)) return false;
        CallHook(gModeHooks.stopPlayback);
        SaveState(false, true, false);
        CallHook(gModeHooks.closeMenus);
        CallHook(gModeHooks.resetPenInput);
        // Saving or the menus may have scheduled a bar again.
        if (!WaitForRecogniserIdle(kScoreWaitMs)) return false;
        CallHook(gModeHooks.clearUndoHistory);
        BLWClearAllTracks();
        HandwritingScorePath.clear();
        CallHook(gModeHooks.forgetStoredScore);
        CallHook(gModeHooks.updatePartButtons);
        NextInkStrokeId = 1;
        ScrollToOrigin();
        CurrentInkPart = 0;
        CallHook(gModeHooks.updateEmptyScoreControls);
        CallHook(gModeHooks.updatePaletteButtons);
    }
    CallHook(gModeHooks.closeWindow);
    return true;
}

void FinishNotationRewrite() {
    CurrentInkPart = 0;
    CallHook(gModeHooks.updatePartButtons);
    CallHook(gModeHooks.updatePaletteButtons);
    CallHook(gModeHooks.relayoutArea);
    CallHook(gModeHooks.saveCurrentScore);
    CallHook(gModeHooks.activateWindow);
    CallHook(gModeHooks.buildControls);
}
