// generalsettings.cpp: loading and saving the group "General settings".
#include "app/generalsettings.h"

#include <iterator>
#include <vector>

#include "app/appstate.h"
#include "app/settingfields.h"
#include "handwriting/window/styletable.h"
#include "scan/wiascan.h"
#include "foundation/outsideprograms.h"
#include "foundation/settings.h"
#include "foundation/textconv.h"

// One table, built by GeneralSettingFields, ties each registry value name to a variable, a kind
// and a default, and both loading and saving walk it, so a value is read and written under the
// same name. Loading opens the group, reads the fields, then derives the two values the table does
// not hold, the text language and the working page margins, before closing the key. Saving writes
// the same variables back but leaves the working margins out, so a temporary change to them never
// reaches the registry.
GeneralSettingsRecord GeneralSettings;
bool WorkingAutomaticPageMargins;

namespace {

const wchar_t kGeneralGroup[] = L"General settings";
const int kDefaultAutoSaveMinutes = 5;
// The longest name, "Read text type 31", takes 17 characters and a terminator, so 32 leaves room.
const int kTextTypeNameChars = 32;
// Text kinds that are not read unless the user asks for them.
const int kTextTypesOffByDefault[] = {4, 14};

const int32_t kAutomaticScanning = 0, kTwainDialog = 2;

GeneralSettingsRecord& S = GeneralSettings;

// The result becomes the default of the matching "Read text type" value: types 4 and 14 give
// false, the other 30 give true.
bool TextTypeOnByDefault(int type) {
    for (int off : kTextTypesOffByDefault)
        if (type == off) return false;
    return true;
}

// "Read text type 0" to "Read text type 31".
const wchar_t* TextTypeName(int type) {
    // The buffers are static because the field table is used after this function has returned, and
    // a separate one for each type keeps 32 names valid at once. A name is formatted on first use,
    // recognised by its empty first character. The type must lie in 0 to 31, as the index is not
    // checked.
    static wchar_t names[kTextTypeCount][kTextTypeNameChars];
    if (!names[type][0]) FormatText(names[type], kTextTypeNameChars, L"Read text type %d", type);
    return names[type];
}

}  // namespace

// Two defaults depend on the machine flags in d. With scannerWia false and tamberly true,
// "Scanning interface" defaults to 2, "Output Drag Mode" to 0 and the own keypad to off; a value
// already stored wins over these.
std::vector<SettingField> GeneralSettingFields(const GeneralSettingDefaults& d) {
    std::vector<SettingField> fields = {
        Setting(L"Read slurs, hairpins and ties", kSettingBool, S.readSlurs, 1),
        Setting(L"Read text", kSettingBool, S.readText, 1),
    };
    for (int i = 0; i < kTextTypeCount; i++)
        fields.push_back(Setting(TextTypeName(i), kSettingBool, S.readTextType[i], TextTypeOnByDefault(i)));
    const SettingField rest[] = {
        Setting(L"Read articulation", kSettingBool, S.readArticulation, 1),
        Setting(L"Read small notes", kSettingBool, S.readSmallNotes, 1),
        Setting(L"Read guitar frames", kSettingBool, S.readGuitarFrames, 1),
        Setting(L"Read handwritten music", kSettingBool, S.readHandwrittenMusic, 0),
        Setting(L"Transposing staves", kSettingBool, S.transposingStaves, 0),
        Setting(L"QHW Narrow strokes", kSettingBool, S.qhwNarrowStrokes, 0),
        Setting(L"QHW Bidirectional beams", kSettingBool, S.qhwBidirectionalBeams, 0),
        Setting(L"QHW Current Style", kSettingDword, SelectedStyleIndex, 0),
        Setting(L"Advanced Correction", kSettingBool, S.advancedCorrection, 1),
        Setting(L"Auto Read Always", kSettingBool, S.autoReadAlways, 1),
        Setting(L"Read in one voice only", kSettingBool, S.readInOneVoiceOnly, 0),
        Setting(L"Auto rotate", kSettingBool, S.autoRotate, 1),
        Setting(L"Move output scan", kSettingBool, S.moveOutputScan, 0),
        WriteOnlySetting(L"Anti aliase image", true),
        Setting(L"Instrument language", kSettingDword, S.instrumentLanguage, 0),
        Setting(L"Scanning interface", kSettingDword, S.scanningInterface,
                d.scannerWia ? kAutomaticScanning : kTwainDialog),
        WriteOnlySetting(L"Wait for user before scanning", true),
        // At most 255 characters are held; a longer stored name is cut.
        Setting(L"Selected scanner", kSettingText, S.selectedScanner),
        Setting(L"Scanner resolution", kSettingDword, S.scannerResolution, 300),
        Setting(L"Scanner pixel type", kSettingDword, S.scannerPixelType, 1),
        Setting(L"Faster automatic scan 2", kSettingBool, S.fasterAutomaticScan, 0),
        Setting(L"Output Drag Mode", kSettingDword, S.outputDragMode, d.tamberly ? 0 : 1),
        Setting(L"Quick Prefs", kSettingBool, S.quickPrefs, 1),
        Setting(L"Splash screen", kSettingBool, S.splashScreen, 1),
        Setting(L"Playback Ignores repeats", kSettingBool, S.playbackIgnoresRepeats, 0),
        Setting(L"Playback systems", kSettingBool, S.playbackSystems, 1),
        Setting(L"Use Merrowdale Keypad", kSettingBool, S.useOwnKeypad, !d.tamberly),
        Setting(L"Automatic page margins", kSettingBool, S.automaticPageMargins, 1),
        Setting(L"Auto save period", kSettingAtLeastOne, S.autoSavePeriod, kDefaultAutoSaveMinutes),
        Setting(L"BLW MIDI Playback Device", kSettingDword, S.midiPlaybackDevice, 0),
    };
    // The table is joined from three pieces because the text types come from a loop and cannot
    // stand inside an initialiser list.
    fields.insert(fields.end(), std::begin(rest), std::end(rest));
    return fields;
}

void TakeUpAutomaticPageMargins() { WorkingAutomaticPageMargins = GeneralSettings.automaticPageMargins; }

void LoadGeneralSettings() {
    HKEY key = OpenSettingsKey(kGeneralGroup, 1);
    if (!key) {
        ExitRequested = true;
        return;
    }
    // The two machine checks run once, while the range is set up, and the returned table lives
    // until the loop ends.
    for (const SettingField& f : GeneralSettingFields({ListWiaScanners(nullptr), DetectTamberly() != 0}))
        ReadSettingField(key, f);
    // Texts are read in the instruments' language.
    S.textLanguage = S.instrumentLanguage;
    // This must follow the loop, since until then the record holds no stored choice.
    WorkingAutomaticPageMargins = S.automaticPageMargins;
    // No handle is passed: the null group closes the key opened above, so key must not be used
    // after this call.
    OpenSettingsKey(nullptr, 0);
}

bool SaveGeneralSettings(bool atShutdown) {
    HKEY key = OpenSettingsKey(kGeneralGroup, 1);
    if (!key) {
        if (atShutdown) ExitRequested = true;
        return false;
    }
    // The machine defaults play no part in writing.
    for (const SettingField& f : GeneralSettingFields({})) WriteSettingField(key, f);
    OpenSettingsKey(nullptr, 0);
    return true;
}
