// globalsettings.cpp: loading and saving the group "Global settings".
#include "app/globalsettings.h"

#include <shlobj.h>

#include <cstring>
#include <cwchar>

#include "app/appstate.h"
#include "app/frame.h"
#include "pages/recentfiles.h"
#include "unicode/utils/messages.h"
#include "unicode/utils/settings.h"
#include "unicode/utils/textconv.h"
#include "unicode/utils/unicode.h"
#include "unicode/utils/viewwindows.h"
#include "resources/resourceids.h"

GlobalSettingsRecord GlobalSettings;

namespace {

const wchar_t kGroup[] = L"Global settings";
const int kNumberNameChars = 32;

enum FieldKind { kBool, kDword, kLowByte, kText, kPlacement, kPreviewArea, kRecentFiles };

struct Field {
    const wchar_t* name;
    FieldKind kind;
    void* value;
    int32_t defaultValue;  // booleans: 0 or 1
};

GlobalSettingsRecord& G = GlobalSettings;

// In the order of reading.
const Field kFields[] = {
    {L"Detail width",                           kDword,       &G.detailWidth,              200},
    {L"Detail height",                          kDword,       &G.detailHeight,             300},
    {L"Rhythm errors width",                    kDword,       &G.rhythmErrorsWidth,        200},
    {L"Rhythm errors height",                   kDword,       &G.rhythmErrorsHeight,       300},
    {L"Show bad timing",                        kBool,        &G.showBadTiming,            1  },
    {L"Show attachment",                        kBool,        &G.showAttachment,           1  },
    {L"Show voice numbers",                     kBool,        &G.showVoiceNumbers,         1  },
    {L"Shade unhighlighted music",              kBool,        &G.shadeUnhighlightedMusic,  1  },
    {L"Translucent Windows",                    kBool,        &G.translucentWindows,       1  },
    {L"Open Filter",                            kLowByte,     &G.openFilter,               0  },
    {L"Save Filter",                            kLowByte,     &G.saveFilter,               0  },
    {L"Open Directory",                         kText,        G.openDirectory,             0  },
    {L"Save Directory",                         kText,        G.saveDirectory,             0  },
    {L"Print guitar tab rhythm",                kBool,        &G.printGuitarTabRhythm,     1  },
    {L"Main window position",                   kPlacement,   &MainWindowPlacement,        0  },
    {L"Show BPPWarning dialog",                 kBool,        &G.showBppWarning,           1  },
    {L"Scanning preview area",                  kPreviewArea, G.scanPreviewArea,           0  },
    {L"Preview resolution",                     kDword,       &G.previewResolution,        50 },
    {L"View palette",                           kBool,        &G.viewPalette,              1  },
    {L"View full detail",                       kBool,        &G.viewFullDetail,           1  },
    {L"View rhythm errors",                     kBool,        &G.viewRhythmErrors,         1  },
    {L"Detail x-offset",                        kDword,       &G.detailOffsetX,            -2 },
    {L"Detail y-offset",                        kDword,       &G.detailOffsetY,            2  },
    {L"Palette x-offset",                       kDword,       &G.paletteOffsetX,           -2 },
    {L"Palette y-offset",                       kDword,       &G.paletteOffsetY,           -2 },
    {L"Rhythm errors x-offset",                 kDword,       &G.rhythmErrorsOffsetX,      2  },
    {L"Rhythm errors y-offset",                 kDword,       &G.rhythmErrorsOffsetY,      -2 },
    {L"Detail anchor",                          kLowByte,     &G.detailAnchor,             1  },
    {L"Palette anchor",                         kLowByte,     &G.paletteAnchor,            3  },
    {L"Rhythm errors anchor",                   kLowByte,     &G.rhythmErrorsAnchor,       2  },
    {L"Scan resolution",                        kDword,       &G.scanResolution,           300},
    {L"Show BWWarning dialog",                  kBool,        &G.showBwWarning,            1  },
    {L"Show Win2000 256 Colour Warning dialog", kBool,        &G.showWin2000ColourWarning, 1  },
    {L"Optimise MIDI for playback",             kBool,        &G.optimiseMidiForPlayback,  1  },
    {L"One voice per MIDI track",               kBool,        &G.oneVoicePerMidiTrack,     0  },
    {L"Show BTWarning dialog",                  kBool,        &G.showBtWarning,            1  },
    {L"Show AccuracyWarning dialog",            kBool,        &G.showAccuracyWarning,      1  },
    {L"Show HandwrittenWarning dialog",         kBool,        &G.showHandwrittenWarning,   1  },
    {L"Show DottedStavesWarning dialog",        kBool,        &G.showDottedStavesWarning,  1  },
    {L"Show BadStavesWarning dialog",           kBool,        &G.showBadStavesWarning,     1  },
    {L"Bracket tuplets",                        kBool,        &G.bracketTuplets,           1  },
    {L"Number of recent files",                 kRecentFiles, &RecentFileList,             0  },
    {L"View Pages Pane Size X",                 kDword,       &PageListPaneWidth,          260},
    {L"Product run",                            kDword,       &G.productRun,               0  },
};

// Values written at exit only.
const wchar_t kScanInGreyShades[] = L"Scan in grey shades";
const wchar_t kShowStartupDialog[] = L"Show startup dialog";
const wchar_t kShowScannedPageWarning[] = L"Show Scanned Page Warning dialog";

// The order of writing; the write-only values stand where they are written.
const wchar_t* const kSaveOrder[] = {
    L"Detail width",
    L"Detail height",
    L"Rhythm errors width",
    L"Rhythm errors height",
    L"Show bad timing",
    L"Show attachment",
    L"Show voice numbers",
    L"Shade unhighlighted music",
    L"Translucent Windows",
    L"Open Filter",
    L"Save Filter",
    L"Open Directory",
    L"Save Directory",
    L"Print guitar tab rhythm",
    L"Main window position",
    L"Show BPPWarning dialog",
    L"Scanning preview area",
    L"Preview resolution",
    L"View palette",
    L"View full detail",
    L"View rhythm errors",
    L"Detail x-offset",
    L"Detail y-offset",
    L"Palette x-offset",
    L"Palette y-offset",
    L"Rhythm errors x-offset",
    L"Rhythm errors y-offset",
    L"Detail anchor",
    L"Palette anchor",
    L"Rhythm errors anchor",
    kScanInGreyShades,
    L"Scan resolution",
    kShowStartupDialog,
    L"Show BWWarning dialog",
    L"Show Win2000 256 Colour Warning dialog",
    L"Show BTWarning dialog",
    L"Show AccuracyWarning dialog",
    L"Show HandwrittenWarning dialog",
    L"Show DottedStavesWarning dialog",
    L"Show BadStavesWarning dialog",
    kShowScannedPageWarning,
    L"Optimise MIDI for playback",
    L"One voice per MIDI track",
    L"Bracket tuplets",
    L"Number of recent files",
    L"View Pages Pane Size X",
    L"Product run",
};

const int32_t kNoPreviewArea[4] = {-1, -1, -1, -1};

void CopyTextField(wchar_t* field, size_t capacity, const wchar_t* text) {
    wcsncpy(field, text, capacity - 1);
    field[capacity - 1] = L'\0';
}

void ReadRecentFiles(HKEY key, const Field& field) {
    DWORD stored = RegGetDword(key, field.name, DWORD(field.defaultValue));
    // The list holds five entries; a larger stored count must not overrun it.
    int count = int(stored) < 0 ? 0 : int(stored) > kRecentFileCapacity ? kRecentFileCapacity : int(stored);
    RecentFileList.count = count;
    for (int i = 0; i < count; i++) {
        wchar_t name[kNumberNameChars];
        FormatText(name, kNumberNameChars, L"Recent file %d", i);
        CopyTextField(RecentFileList.paths[i], MAX_PATH, RegGetString(key, name, L""));
    }
}

void ReadField(HKEY key, const Field& f) {
    switch (f.kind) {
    case kBool: *static_cast<bool*>(f.value) = RegGetBool(key, f.name, f.defaultValue != 0); break;
    case kDword:
        *static_cast<int32_t*>(f.value) = int32_t(RegGetDword(key, f.name, DWORD(f.defaultValue)));
        break;
    case kLowByte:
        *static_cast<uint8_t*>(f.value) = uint8_t(RegGetDword(key, f.name, DWORD(f.defaultValue)));
        break;
    case kText:
        CopyTextField(static_cast<wchar_t*>(f.value), kSettingsPathChars, RegGetString(key, f.name, L""));
        break;
    case kPlacement: {
        const WINDOWPLACEMENT unset = {};
        DWORD size = sizeof MainWindowPlacement;
        RegGetBinary(key, f.name, &MainWindowPlacement, &size, &unset, sizeof unset);
        break;
    }
    case kPreviewArea: {
        DWORD size = sizeof G.scanPreviewArea;
        RegGetBinary(key, f.name, G.scanPreviewArea, &size, kNoPreviewArea, sizeof kNoPreviewArea);
        break;
    }
    case kRecentFiles: ReadRecentFiles(key, f); break;
    }
}

void WriteRecentFiles(HKEY key, const Field& field) {
    RegSetDword(key, field.name, DWORD(RecentFileList.count));
    for (int i = 0; i < RecentFileList.count && i < kRecentFileCapacity; i++) {
        wchar_t name[kNumberNameChars];
        FormatText(name, kNumberNameChars, L"Recent file %d", i);
        RegSetString(key, name, RecentFileList.paths[i]);
    }
}

void WriteField(HKEY key, const Field& f) {
    switch (f.kind) {
    case kBool: RegSetBool(key, f.name, *static_cast<bool*>(f.value)); break;
    case kDword: RegSetDword(key, f.name, DWORD(*static_cast<int32_t*>(f.value))); break;
    case kLowByte: RegSetDword(key, f.name, *static_cast<uint8_t*>(f.value)); break;
    case kText: RegSetString(key, f.name, static_cast<wchar_t*>(f.value)); break;
    case kPlacement: RegSetBinary(key, f.name, &MainWindowPlacement, sizeof MainWindowPlacement); break;
    case kPreviewArea: RegSetBinary(key, f.name, G.scanPreviewArea, sizeof G.scanPreviewArea); break;
    case kRecentFiles: WriteRecentFiles(key, f); break;
    }
}

const Field* FindField(const wchar_t* name) {
    for (const Field& f : kFields)
        if (wcscmp(f.name, name) == 0) return &f;
    return nullptr;
}

// The user's documents folder; false when the shell cannot say.
bool DocumentsFolder(wchar_t* folder) {
    folder[0] = L'\0';
    HRESULT result = SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder);
    if (result == S_FALSE || result != S_OK) {
        if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PERSONAL, FALSE)) return false;
    }
    return folder[0] != L'\0';
}

// Both dialog folders start in the documents folder's "Scanned Music" once
// either has been lost.
void ResetEmptyDirectories() {
    if (G.openDirectory[0] && G.saveDirectory[0]) return;
    wchar_t documents[MAX_PATH];
    if (!DocumentsFolder(documents)) return;
    wchar_t folder[kSettingsPathChars];
    if (FormatText(folder, kSettingsPathChars, L"%s\\%s", documents,
                   ResourceString(IDS_SCANNED_MUSIC_FOLDER).c_str()) < 0)
        return;
    if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) UniMkdir(folder);
    CopyTextField(G.openDirectory, kSettingsPathChars, folder);
    CopyTextField(G.saveDirectory, kSettingsPathChars, folder);
}

}  // namespace

void LoadGlobalSettings() {
    HKEY key = OpenSettingsKey(kGroup, 1);
    if (!key) {
        ExitRequested = true;
        return;
    }
    for (const Field& f : kFields) ReadField(key, f);
    OpenSettingsKey(nullptr, 0);
    ResetEmptyDirectories();
    G.productRun++;
    G.scanInGreyShades = true;
    G.showScannedPageWarning = false;
}

bool SaveGlobalSettings() {
    HKEY key = OpenSettingsKey(kGroup, 1);
    if (!key) {
        ExitRequested = true;
        return false;
    }
    for (const wchar_t* name : kSaveOrder) {
        if (const Field* f = FindField(name))
            WriteField(key, *f);
        else if (wcscmp(name, kScanInGreyShades) == 0)
            RegSetBool(key, name, G.scanInGreyShades);
        else if (wcscmp(name, kShowStartupDialog) == 0)
            RegSetBool(key, name, false);
        else if (wcscmp(name, kShowScannedPageWarning) == 0)
            RegSetBool(key, name, G.showScannedPageWarning);
    }
    OpenSettingsKey(nullptr, 0);
    return true;
}
