// generalsettings.h: the registry group "General settings": what page reading
// looks for, the handwriting recogniser's options, scanning, playback, the
// keypad layout and the backup period. Loaded once at start-up, saved at
// shutdown and whenever the preferences are confirmed. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

const int kTextTypeCount = 32;
const int kSelectedScannerChars = 256;  // 255 characters and the terminator

struct GeneralSettingsRecord {
    bool readSlurs;
    bool readText;
    bool readTextType[kTextTypeCount];
    bool readArticulation, readSmallNotes, readGuitarFrames, readHandwrittenMusic, transposingStaves;
    bool qhwNarrowStrokes, qhwBidirectionalBeams;
    bool advancedCorrection, autoReadAlways, readInOneVoiceOnly, autoRotate, moveOutputScan;
    int32_t textLanguage, instrumentLanguage;  // both "Instrument language"
    int32_t scanningInterface;                 // 0 automatic (WIA), 1 own dialog, 2 TWAIN's dialog
    wchar_t selectedScanner[kSelectedScannerChars];
    int32_t scannerResolution, scannerPixelType;
    bool fasterAutomaticScan;
    int32_t outputDragMode;  // 0 dragging, 1 Shift and dragging
    bool quickPrefs, splashScreen, playbackIgnoresRepeats, playbackSystems;
    bool useOwnKeypad;
    bool automaticPageMargins;
    int32_t autoSavePeriod;  // minutes, at least 1
    int32_t midiPlaybackDevice;
};
extern GeneralSettingsRecord GeneralSettings;
// The working copy of automaticPageMargins that the score layout reads. Rescore
// switches it off for the score it lays out, so the user's saved setting stays
// as chosen; start-up, page reading, the preferences, a score file opened and a
// new handwritten score take the setting up again.
extern bool WorkingAutomaticPageMargins;
void TakeUpAutomaticPageMargins();

// Opens the group (failure: the store's message and ExitRequested), reads
// every value, writing missing or malformed ones back with their defaults.
void LoadGeneralSettings();
// Writes every value back. False when the group cannot be opened: the store
// has told the user. At shutdown that also sets ExitRequested; while the
// program runs (the preferences) it keeps running, so that a registry fault
// never ends it behind the user's back.
bool SaveGeneralSettings(bool atShutdown);
