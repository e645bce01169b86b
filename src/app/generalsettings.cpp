// generalsettings.cpp: loading and saving the group "General settings".
#include "app/generalsettings.h"

#include <cwchar>

#include "app/appstate.h"
#include "app/stubs/scanning.h"
#include "unicode/utils/outsideprograms.h"
#include "unicode/utils/settings.h"
#include "unicode/utils/textconv.h"

GeneralSettingsRecord GeneralSettings;

namespace {

const wchar_t kGroup[] = L"General settings";
const int kDefaultAutoSaveMinutes = 5;
const int kTextTypeNameChars = 32;
// Text kinds that are not read unless the user asks for them.
const int kTextTypesOffByDefault[] = {4, 14};

const int32_t kAutomaticScanning = 0, kTwainDialog = 2;

GeneralSettingsRecord& S = GeneralSettings;

// What the machine-dependent defaults depend on: a WIA scanner and the
// outside notation program.
struct Defaults {
    bool scannerWia, tamberly;
};

bool TextTypeOnByDefault(int type) {
    for (int off : kTextTypesOffByDefault)
        if (type == off) return false;
    return true;
}

void ReadBool(HKEY key, const wchar_t* name, bool* value, bool defaultValue) {
    *value = RegGetBool(key, name, defaultValue);
}

void ReadInt(HKEY key, const wchar_t* name, int32_t* value, int32_t defaultValue) {
    *value = int32_t(RegGetDword(key, name, DWORD(defaultValue)));
}

void ReadTextTypes(HKEY key) {
    for (int i = 0; i < kTextTypeCount; i++) {
        wchar_t name[kTextTypeNameChars];
        FormatText(name, kTextTypeNameChars, L"Read text type %d", i);
        ReadBool(key, name, &S.readTextType[i], TextTypeOnByDefault(i));
    }
}

void WriteTextTypes(HKEY key) {
    for (int i = 0; i < kTextTypeCount; i++) {
        wchar_t name[kTextTypeNameChars];
        FormatText(name, kTextTypeNameChars, L"Read text type %d", i);
        RegSetBool(key, name, S.readTextType[i]);
    }
}

void ReadAll(HKEY key, const Defaults& d) {
    ReadBool(key, L"Read slurs, hairpins and ties", &S.readSlurs, true);
    ReadBool(key, L"Read text", &S.readText, true);
    ReadTextTypes(key);
    ReadBool(key, L"Read articulation", &S.readArticulation, true);
    ReadBool(key, L"Read small notes", &S.readSmallNotes, true);
    ReadBool(key, L"Read guitar frames", &S.readGuitarFrames, true);
    ReadBool(key, L"Read handwritten music", &S.readHandwrittenMusic, false);
    ReadBool(key, L"Transposing staves", &S.transposingStaves, false);
    ReadBool(key, L"QHW Narrow strokes", &S.qhwNarrowStrokes, false);
    ReadBool(key, L"QHW Bidirectional beams", &S.qhwBidirectionalBeams, false);
    ReadInt(key, L"QHW Current Style", &S.qhwCurrentStyle, 0);
    ReadBool(key, L"Advanced Correction", &S.advancedCorrection, true);
    ReadBool(key, L"Auto Read Always", &S.autoReadAlways, true);
    ReadBool(key, L"Read in one voice only", &S.readInOneVoiceOnly, false);
    ReadBool(key, L"Auto rotate", &S.autoRotate, true);
    ReadBool(key, L"Move output scan", &S.moveOutputScan, false);
    ReadInt(key, L"Instrument language", &S.instrumentLanguage, 0);
    S.textLanguage = S.instrumentLanguage;
    ReadInt(key, L"Scanning interface", &S.scanningInterface,
            d.scannerWia ? kAutomaticScanning : kTwainDialog);
    // At most 255 characters are held; a longer stored name is cut.
    wcsncpy(S.selectedScanner, RegGetString(key, L"Selected scanner", L""), kSelectedScannerChars - 1);
    S.selectedScanner[kSelectedScannerChars - 1] = L'\0';
    ReadInt(key, L"Scanner resolution", &S.scannerResolution, 300);
    ReadInt(key, L"Scanner pixel type", &S.scannerPixelType, 1);
    ReadBool(key, L"Faster automatic scan 2", &S.fasterAutomaticScan, false);
    ReadInt(key, L"Output Drag Mode", &S.outputDragMode, d.tamberly ? 0 : 1);
    ReadBool(key, L"Quick Prefs", &S.quickPrefs, true);
    ReadBool(key, L"Splash screen", &S.splashScreen, true);
    ReadBool(key, L"Playback Ignores repeats", &S.playbackIgnoresRepeats, false);
    ReadBool(key, L"Playback systems", &S.playbackSystems, true);
    ReadBool(key, L"Use Merrowdale Keypad", &S.useOwnKeypad, !d.tamberly);
    ReadBool(key, L"Automatic page margins", &S.automaticPageMargins, true);
    ReadInt(key, L"Auto save period", &S.autoSavePeriod, kDefaultAutoSaveMinutes);
    if (S.autoSavePeriod < 1) S.autoSavePeriod = kDefaultAutoSaveMinutes;
    ReadInt(key, L"BLW MIDI Playback Device", &S.midiPlaybackDevice, 0);
}

void WriteAll(HKEY key) {
    RegSetBool(key, L"Read text", S.readText);
    WriteTextTypes(key);
    RegSetBool(key, L"Read articulation", S.readArticulation);
    RegSetBool(key, L"Read small notes", S.readSmallNotes);
    RegSetBool(key, L"Read guitar frames", S.readGuitarFrames);
    RegSetBool(key, L"Read handwritten music", S.readHandwrittenMusic);
    RegSetBool(key, L"Transposing staves", S.transposingStaves);
    RegSetBool(key, L"QHW Narrow strokes", S.qhwNarrowStrokes);
    RegSetBool(key, L"QHW Bidirectional beams", S.qhwBidirectionalBeams);
    RegSetDword(key, L"QHW Current Style", DWORD(S.qhwCurrentStyle));
    RegSetBool(key, L"Advanced Correction", S.advancedCorrection);
    RegSetBool(key, L"Read in one voice only", S.readInOneVoiceOnly);
    RegSetBool(key, L"Read slurs, hairpins and ties", S.readSlurs);
    RegSetBool(key, L"Auto rotate", S.autoRotate);
    RegSetBool(key, L"Move output scan", S.moveOutputScan);
    RegSetBool(key, L"Anti aliase image", true);
    RegSetDword(key, L"Instrument language", DWORD(S.instrumentLanguage));
    RegSetDword(key, L"Scanning interface", DWORD(S.scanningInterface));
    RegSetBool(key, L"Wait for user before scanning", true);
    RegSetBool(key, L"Faster automatic scan 2", S.fasterAutomaticScan);
    RegSetString(key, L"Selected scanner", S.selectedScanner);
    RegSetDword(key, L"Scanner resolution", DWORD(S.scannerResolution));
    RegSetDword(key, L"Scanner pixel type", DWORD(S.scannerPixelType));
    RegSetBool(key, L"Quick Prefs", S.quickPrefs);
    RegSetBool(key, L"Auto Read Always", S.autoReadAlways);
    RegSetDword(key, L"Output Drag Mode", DWORD(S.outputDragMode));
    RegSetBool(key, L"Splash screen", S.splashScreen);
    RegSetBool(key, L"Playback Ignores repeats", S.playbackIgnoresRepeats);
    RegSetBool(key, L"Playback systems", S.playbackSystems);
    RegSetBool(key, L"Use Merrowdale Keypad", S.useOwnKeypad);
    RegSetBool(key, L"Automatic page margins", S.automaticPageMargins);
    RegSetDword(key, L"Auto save period",
                DWORD(S.autoSavePeriod < 1 ? kDefaultAutoSaveMinutes : S.autoSavePeriod));
    RegSetDword(key, L"BLW MIDI Playback Device", DWORD(S.midiPlaybackDevice));
}

}  // namespace

void LoadGeneralSettings() {
    HKEY key = OpenSettingsKey(kGroup, 1);
    if (!key) {
        ExitRequested = true;
        return;
    }
    ReadAll(key, Defaults{WiaScannerPresent(), DetectTamberly() != 0});
    OpenSettingsKey(nullptr, 0);
}

bool SaveGeneralSettings(bool atShutdown) {
    HKEY key = OpenSettingsKey(kGroup, 1);
    if (!key) {
        if (atShutdown) ExitRequested = true;
        return false;
    }
    WriteAll(key);
    OpenSettingsKey(nullptr, 0);
    return true;
}
