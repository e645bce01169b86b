// handwritingstate.h: the handwriting mode's settings and place between runs
// (the prefs and ui files in the pages folder under "ScrivletState"), the crash
// markers that tell how the previous run ended, the stored-score list, and the
// background save of the open score. UI thread.
//
// Markers: ".crash" lives for the whole run, ".initcrash" from the load of the
// state to the end of the mode's start (left over: the ui state is not
// restored), ".fopencrash" and ".fsavecrash" around one read or write of a
// score file (".fopencrash" left over: that score is not reopened).
#pragma once

#include <cstdint>
#include <string>

#include "handwriting/documents/statefiles.h"
#include "handwriting/documents/storedscorenames.h"

extern HandwritingPrefs HandwritingPreferences;
extern StoredScoreList StoredScores;
extern bool HandwritingSavePending;  // a save was skipped; the timers retry it
extern uint8_t CurrentInkStaff;      // the staff of the current part being written

const int32_t kUnforcedSaveInterval = 120000;  // ms on the mode's clock
const int32_t kToolCodeBase = 24;              // the prefs keep a tool as its code minus this

// What the state asks of the rest of the mode. Unset: nothing happens, the
// formatted display is off, the zoom is 1 and no score page exists.
struct HandwritingStateHooks {
    // The prefs' current tool (code minus 24) restored: remember the previous
    // tool, time-stamp the change, clear stroke selections, close the palette row.
    void (*toolRestored)(uint8_t toolCode) = nullptr;
    void (*loadProfile)(bool reset) = nullptr;
    void (*saveProfile)() = nullptr;
    bool (*formattedDisplayShown)() = nullptr;
    void (*applyZoom)(double zoom) = nullptr;  // the handwriting view's zoom
    double (*currentZoom)() = nullptr;
    // The page score file of the current handwriting page; false when none.
    bool (*pageScoreFilePath)(std::wstring* path) = nullptr;
};
void SetHandwritingStateHooks(const HandwritingStateHooks& hooks);
HandwritingStateHooks GetHandwritingStateHooks();

// "<pages folder>\ScrivletState" + suffix; empty when it does not fit.
std::wstring HandwritingStatePath(const wchar_t* suffix);

// Called once by the mode's start: the crash markers, the prefs, the ui state
// (unless the previous start did not finish), the zoom and layout.
void LoadHandwritingState();
// Writes the prefs file, with the tool in use, in place of the old one (the
// old one stays when the write fails).
bool WriteHandwritingPrefs();
// The one entry for saving: marks the current score modified when asked;
// unless forced, saves at most every 120 s and not while the recogniser is
// busy (the save is then left pending).
void SaveHandwritingState(bool markChanged, bool force, bool forceAlso);
// Writes the open score to its page score file in the backup form; false
// (the old file untouched, the score still modified) when the write fails or
// there is no page.
bool SaveCurrentScore();
// One entry (flags 1) per handwriting page, in page order, at most 1024.
void RebuildStoredScoreList();
