// globalsettings.h: the registry group "Global settings": pane layout, view
// toggles, file-dialog memory, the recent-files list, the advice dialogs'
// show-again flags and a few scanning and playback options. Loaded once at
// start-up into GlobalSettings (and the frame's placement, the page list width
// and the recent-files list), saved once at shutdown. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

const int kSettingsPathChars = 512;

struct GlobalSettingsRecord {
    int32_t detailWidth, detailHeight;
    int32_t rhythmErrorsWidth, rhythmErrorsHeight;
    bool showBadTiming, showAttachment, showVoiceNumbers, shadeUnhighlightedMusic;
    bool translucentWindows;
    uint8_t openFilter, saveFilter;
    wchar_t openDirectory[kSettingsPathChars];
    wchar_t saveDirectory[kSettingsPathChars];
    bool printGuitarTabRhythm;
    bool showBppWarning;
    int32_t scanPreviewArea[4];  // -1: none
    int32_t previewResolution;
    bool viewPalette, viewFullDetail, viewRhythmErrors;
    int32_t detailOffsetX, detailOffsetY;
    int32_t paletteOffsetX, paletteOffsetY;
    int32_t rhythmErrorsOffsetX, rhythmErrorsOffsetY;
    uint8_t detailAnchor, paletteAnchor, rhythmErrorsAnchor;
    int32_t scanResolution;
    bool showBwWarning, showWin2000ColourWarning;
    bool optimiseMidiForPlayback, oneVoicePerMidiTrack;
    bool showBtWarning, showAccuracyWarning, showHandwrittenWarning, showDottedStavesWarning;
    bool showBadStavesWarning;
    bool bracketTuplets;
    int32_t productRun;  // earlier starts + 1
    // Fixed at load, written at exit only.
    bool scanInGreyShades;
    bool showScannedPageWarning;
};
extern GlobalSettingsRecord GlobalSettings;

// Opens the group (failure: the store's message and ExitRequested), reads
// every value, writing missing or malformed ones back with their defaults, and
// closes the key.
void LoadGlobalSettings();
// Writes every value back; false, with ExitRequested set, when the group
// cannot be opened.
bool SaveGlobalSettings();
