// globalsettings.cpp: loading and saving the group "Global settings".
#include "app/globalsettings.h"

#include <shlobj.h>

#include <cstring>
#include <cwchar>

#include "app/appstate.h"
#include "app/frame.h"
#include "app/settingfields.h"
#include "pages/recentfiles.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "resources/resourceids.h"

// A single table, built by GlobalSettingFields, links registry names to variables, and both
// loading and saving run through it. Most entries point into this record, while the frame
// placement, the page list width and the recent files live elsewhere and are bound by the same
// table. After reading, loading repairs the dialog folders, counts the start and sets the two
// flags that are only ever written. Those steps change memory alone, so they reach the registry
// when the settings are saved.
GlobalSettingsRecord GlobalSettings;

namespace {

const wchar_t kGlobalGroup[] = L"Global settings";

GlobalSettingsRecord& G = GlobalSettings;

// The default for the whole four-number record, so it must keep the element type and length of
// scanPreviewArea.
const int32_t kNoPreviewArea[4] = {-1, -1, -1, -1};
// All zero, including the length member, which holds the structure's size in a placement that
// Windows can use.
const WINDOWPLACEMENT kUnsetPlacement = {};

// Text that does not fit is cut: with a capacity of 512, at most 511 characters are kept. The
// capacity must be at least 1, because capacity - 1 would wrap round at 0.
void CopyTextField(wchar_t* field, size_t capacity, const wchar_t* text) {
    wcsncpy(field, text, capacity - 1);
    // wcsncpy adds no terminator when the text fills the space it is given, so the last element is
    // always set here.
    field[capacity - 1] = L'\0';
}

// The user's documents folder; false when the shell cannot say.
bool DocumentsFolder(wchar_t* folder) {
    // Clearing first lets the final test tell an answer from none. The caller's buffer must hold
    // MAX_PATH characters, the size both shell calls expect.
    folder[0] = L'\0';
    HRESULT result = SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder);
    // S_FALSE counts as a success code although it means the folder does not exist, so a plain
    // SUCCEEDED test would let it through. Everything but S_OK goes to the older call, whose FALSE
    // argument asks it not to create the folder.
    if (result == S_FALSE || result != S_OK) {
        if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PERSONAL, FALSE)) return false;
    }
    return folder[0] != L'\0';
}

// Both dialog folders start in the documents folder's "Scanned Music" once
// either has been lost.
void ResetEmptyDirectories() {
    // One empty path is enough to replace both: with an open folder of D:\Scores and an empty save
    // folder, both end up at the new path.
    if (G.openDirectory[0] && G.saveDirectory[0]) return;
    wchar_t documents[MAX_PATH];
    // When the shell gives no folder, the two settings stay as they were read.
    if (!DocumentsFolder(documents)) return;
    wchar_t folder[kSettingsPathChars];
    // The temporary string from ResourceString lives until the whole condition has been evaluated,
    // so its pointer is valid during the call. A negative result means the path was not formed,
    // and returning here keeps a partial path from being created or stored.
    if (FormatText(folder, kSettingsPathChars, L"%s\\%s", documents,
                   ResourceString(IDS_SCANNED_MUSIC_FOLDER).c_str()) < 0)
        return;
    // The folder is made only when nothing exists under that name. The result is not checked, so
    // both settings take the path either way.
    if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) UniMkdir(folder);
    CopyTextField(G.openDirectory, kSettingsPathChars, folder);
    CopyTextField(G.saveDirectory, kSettingsPathChars, folder);
}

}  // namespace

// The values written at exit only (scanning in grey shades, the scanned-page
// warning, the start-up dialog) stand where they are written.
std::vector<SettingField> GlobalSettingFields() {
    // The kind has to suit the variable: the low-byte entries are uint8_t, the record entries are
    // copied whole with a default of the same shape. The two directories name no default here,
    // since theirs depends on the shell and is filled in after loading.
    return {
        Setting(L"Detail width", kSettingDword, G.detailWidth, 200),
        Setting(L"Detail height", kSettingDword, G.detailHeight, 300),
        Setting(L"Rhythm errors width", kSettingDword, G.rhythmErrorsWidth, 200),
        Setting(L"Rhythm errors height", kSettingDword, G.rhythmErrorsHeight, 300),
        Setting(L"Show bad timing", kSettingBool, G.showBadTiming, 1),
        Setting(L"Show attachment", kSettingBool, G.showAttachment, 1),
        Setting(L"Show voice numbers", kSettingBool, G.showVoiceNumbers, 1),
        Setting(L"Shade unhighlighted music", kSettingBool, G.shadeUnhighlightedMusic, 1),
        Setting(L"Translucent Windows", kSettingBool, G.translucentWindows, 1),
        Setting(L"Open Filter", kSettingLowByte, G.openFilter, 0),
        Setting(L"Save Filter", kSettingLowByte, G.saveFilter, 0),
        Setting(L"Open Directory", kSettingText, G.openDirectory),
        Setting(L"Save Directory", kSettingText, G.saveDirectory),
        Setting(L"Print guitar tab rhythm", kSettingBool, G.printGuitarTabRhythm, 1),
        Setting(L"Main window position", kSettingRecord, MainWindowPlacement, 0, &kUnsetPlacement),
        Setting(L"Show BPPWarning dialog", kSettingBool, G.showBppWarning, 1),
        Setting(L"Scanning preview area", kSettingRecord, G.scanPreviewArea, 0, kNoPreviewArea),
        Setting(L"Preview resolution", kSettingDword, G.previewResolution, 50),
        Setting(L"View palette", kSettingBool, G.viewPalette, 1),
        Setting(L"View full detail", kSettingBool, G.viewFullDetail, 1),
        Setting(L"View rhythm errors", kSettingBool, G.viewRhythmErrors, 1),
        Setting(L"Detail x-offset", kSettingDword, G.detailOffsetX, -2),
        Setting(L"Detail y-offset", kSettingDword, G.detailOffsetY, 2),
        Setting(L"Palette x-offset", kSettingDword, G.paletteOffsetX, -2),
        Setting(L"Palette y-offset", kSettingDword, G.paletteOffsetY, -2),
        Setting(L"Rhythm errors x-offset", kSettingDword, G.rhythmErrorsOffsetX, 2),
        Setting(L"Rhythm errors y-offset", kSettingDword, G.rhythmErrorsOffsetY, -2),
        Setting(L"Detail anchor", kSettingLowByte, G.detailAnchor, 1),
        Setting(L"Palette anchor", kSettingLowByte, G.paletteAnchor, 3),
        Setting(L"Rhythm errors anchor", kSettingLowByte, G.rhythmErrorsAnchor, 2),
        Setting(L"Scan in grey shades", kSettingWriteOnly, G.scanInGreyShades),
        Setting(L"Scan resolution", kSettingDword, G.scanResolution, 300),
        WriteOnlySetting(L"Show startup dialog", false),
        Setting(L"Show BWWarning dialog", kSettingBool, G.showBwWarning, 1),
        Setting(L"Show Win2000 256 Colour Warning dialog", kSettingBool, G.showWin2000ColourWarning, 1),
        Setting(L"Optimise MIDI for playback", kSettingBool, G.optimiseMidiForPlayback, 1),
        Setting(L"One voice per MIDI track", kSettingBool, G.oneVoicePerMidiTrack, 0),
        Setting(L"Show BTWarning dialog", kSettingBool, G.showBtWarning, 1),
        Setting(L"Show AccuracyWarning dialog", kSettingBool, G.showAccuracyWarning, 1),
        Setting(L"Show HandwrittenWarning dialog", kSettingBool, G.showHandwrittenWarning, 1),
        Setting(L"Show DottedStavesWarning dialog", kSettingBool, G.showDottedStavesWarning, 1),
        Setting(L"Show BadStavesWarning dialog", kSettingBool, G.showBadStavesWarning, 1),
        Setting(L"Show Scanned Page Warning dialog", kSettingWriteOnly, G.showScannedPageWarning),
        Setting(L"Bracket tuplets", kSettingBool, G.bracketTuplets, 1),
        Setting(L"Number of recent files", kSettingRecentFiles, RecentFileList, 0),
        Setting(L"View Pages Pane Size X", kSettingDword, PageListPaneWidth, 260),
        Setting(L"Product run", kSettingDword, G.productRun, 0),
    };
}

void LoadGlobalSettings() {
    HKEY key = OpenSettingsKey(kGlobalGroup, 1);
    if (!key) {
        // Returning here leaves the record at its zero start values, without the table's defaults.
        ExitRequested = true;
        return;
    }
    for (const SettingField& f : GlobalSettingFields()) ReadSettingField(key, f);
    OpenSettingsKey(nullptr, 0);
    // This has to follow the reading loop, because it judges the paths just loaded.
    ResetEmptyDirectories();
    // The default of 0 makes the first start 1, and a stored 4 becomes 5. The new count is stored
    // only by SaveGlobalSettings, so a run that ends without saving is not counted.
    G.productRun++;
    // These two flags are not taken from the registry, so they need their values here; otherwise
    // the save would write the zero start value for the grey shades.
    G.scanInGreyShades = true;
    G.showScannedPageWarning = false;
}

bool SaveGlobalSettings() {
    HKEY key = OpenSettingsKey(kGlobalGroup, 1);
    if (!key) {
        // Unlike the general settings, a failure here requests the exit in every case, as this
        // save belongs to shutdown.
        ExitRequested = true;
        return false;
    }
    for (const SettingField& f : GlobalSettingFields()) WriteSettingField(key, f);
    // The key is closed only after the last field is written, since each write uses it.
    OpenSettingsKey(nullptr, 0);
    return true;
}
