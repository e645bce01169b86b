// handwritingmode.h: the handwriting mode's life: it starts with the program
// (its mutexes, worker, buffers and parts) and stops at exit, and it opens and
// closes one handwritten score at a time.
//
// What the mode's windows, documents, playback and state files do at these
// moments is reached through HandwritingModeHooks; an unset hook does nothing
// (a question answers no: nothing is being read, the main score closes, no
// unique name is found).
#pragma once

#include <cstdint>
#include <string>

struct HandwritingModeHooks {
    // Start-up.
    void (*clearTimers)() = nullptr;
    void (*buildControls)() = nullptr;
    void (*initStaffGeometry)() = nullptr;  // for 0, 1 and 2 staves and the episode
    void (*readPredefinedInk)() = nullptr;
    void (*loadState)() = nullptr;
    void (*writePreferences)() = nullptr;
    void (*repaint)() = nullptr;  // the handwriting window
    void (*rebuildStoredScores)() = nullptr;
    // Shutdown.
    void (*stopPlayback)() = nullptr;
    void (*freeProfile)() = nullptr;  // called with ProfileMutex held
    void (*rememberStoredScore)() = nullptr;
    void (*freePredefinedInk)() = nullptr;
    void (*closeMenus)() = nullptr;
    void (*endDragGesture)() = nullptr;
    void (*clearUndoHistory)() = nullptr;
    void (*updatePartButtons)() = nullptr;
    void (*updateEmptyScoreControls)() = nullptr;
    void (*updatePaletteButtons)() = nullptr;
    void (*setScroll)(int32_t x, int32_t y) = nullptr;
    void (*saveState)(bool markChanged, bool force, bool forceAlso) = nullptr;
    // Opening and closing a score.
    bool (*readingOtherPage)() = nullptr;  // a page not marked for reading is being read
    bool (*closeMainScore)() = nullptr;    // with its save query; false: the user kept it
    void (*closeScoreWindow)() = nullptr;
    void (*selectZoom)() = nullptr;
    void (*clearScore)(bool fromFile) = nullptr;
    void (*resetMarkers)() = nullptr;  // the playback marker and the overlay state
    void (*initOneStaffGeometry)() = nullptr;
    void (*createPage)(const wchar_t* path) = nullptr;
    void (*showPaletteRow)() = nullptr;
    void (*resetScoreTexts)() = nullptr;  // empty title, default composer and rights lines
    void (*hideFormattedScore)() = nullptr;
    bool (*makeUniqueScoreName)(std::wstring* path) = nullptr;
    void (*saveCurrentScore)() = nullptr;
    void (*activateWindow)() = nullptr;
    void (*closeWindow)() = nullptr;
    void (*updateTitle)() = nullptr;
    // The press, the live stroke, the selected bar range and the taps the pen
    // remembers: none may reach the next score.
    void (*resetPenInput)() = nullptr;
    void (*relayoutArea)() = nullptr;
    // The closed score stops being the current stored score, so that no later
    // save writes the emptied document over its file.
    void (*forgetStoredScore)() = nullptr;
};
void SetHandwritingModeHooks(const HandwritingModeHooks& hooks);
const HandwritingModeHooks& GetHandwritingModeHooks();

// The current handwritten score's file; empty while it has none.
extern std::wstring HandwritingScorePath;
// The name new parts get.
const wchar_t* const kDefaultPartName = L"Piano";

// Starts the mode once the main window exists; true (the program goes on even
// when the mode's mutexes cannot be made: recognition then runs on the UI
// thread only).
bool StartHandwriting();
// Stops the mode at exit. A job that is still running after the 10 s wait
// keeps the parts, the result buffers and the mutexes it uses.
void ShutdownHandwriting();

// Opens an empty handwritten score: named after `path` when it comes from a
// file, else under a new unique name. False when page reading is busy on a
// page not marked for reading, the user keeps the main score (unless
// `skipCloseQuery`) or the recogniser does not finish within 10 s.
bool NewHandwritingScore(bool fromFile, const wchar_t* path, bool skipCloseQuery);
// Closes the handwritten score and its window; false when the recogniser does
// not finish within 10 s (nothing is closed then).
bool CloseHandwritingScore();
// Shows the score written as ink from the main score: its first part, the
// controls and the area laid out anew, the score saved.
void FinishNotationRewrite();
