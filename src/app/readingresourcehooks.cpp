// readingresourcehooks.cpp: the shell's part of the reading resources' loader.
#include "app/readingresourcehooks.h"
#include "pages/pageimages.h"

#include <windows.h>

#include <string>

#include "midi/midiplayer.h"
#include "platform/qhw/qhw.h"
#include "midi/midirecorder.h"
#include "app/appstate.h"
#include "app/generalsettings.h"
#include "app/stubs/midi.h"
#include "app/stubs/scanning.h"
#include "app/textrecognitiondialog.h"
#include "building/staveassembly.h"
#include "editing/editstate.h"
#include "pages/currentpages.h"
#include "reading/pipeline/readingresources.h"
#include "reading/symbols/classifierdata.h"
#include "text/textpass.h"
#include "text/wordlists.h"
#include "foundation/folders.h"
#include "views/scorewindowlayout.h"
#include "resources/resourceids.h"

namespace {

// Supplies the start-up loader with the functions it calls in other parts of the program, and
// starts MIDI output. InstallReadingResourceHooks only registers them, so it must run before the
// loader; the classifier files, word lists and MIDI ports are touched when the loader calls the
// hooks. LoadClassifierFiles and LoadTextWordLists adapt existing loaders to the hooks'
// signatures, the first also turning its ANSI error text into a wide one.
bool LoadClassifierFiles(std::wstring* message) {
    std::string text;
    if (LoadSymbolClassifierData(std::string(ProgramFolderPath) + "Resources\\", &text)) return true;
    wchar_t wide[2 * MAX_PATH] = L"";
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 2 * MAX_PATH);
    message->assign(wide);
    return false;
}

bool LoadTextWordLists(wchar_t* failedPath, size_t capacity) {
    return LoadWordLists(nullptr, failedPath, capacity);
}

}  // namespace

void StartMidiOutputAtStartup() {
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_WAIT)));
    // The address is passed, not the number, and before the ports are listed.
    SetMidiPortConfiguredIndex(&GeneralSettings.midiPlaybackDevice);
    UseRecordingMidiOutputFromEnvironment();
    InitMidiOutput(false);
    EnumerateMidiOutputPorts(true);
    // Checked after the listing, when the port count is known. With two ports, 1 stays while 2 and
    // -1 become 0; with no ports the setting becomes 0 as well.
    if (GeneralSettings.midiPlaybackDevice < 0 || GeneralSettings.midiPlaybackDevice >= MidiPortTable.count)
        GeneralSettings.midiPlaybackDevice = 0;
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)));
}

// The program folder for the OCR language files, in the ANSI code page; read
// again each time, as the folder may move.
static const char* OcrProgramFolder() {
    // The buffer is static so that the returned pointer stays good after the call, until the next
    // call overwrites it. It allows two bytes per character for double-byte code pages; a failed
    // conversion gives an empty string.
    static char folder[2 * kResourceFolderChars];
    if (!WideCharToMultiByte(CP_ACP, 0, ResourceFolderPath, -1, folder, int(sizeof folder), nullptr, nullptr))
        folder[0] = 0;
    return folder;
}

void InstallReadingResourceHooks() {
    SetQHWPrototypeFile(std::filesystem::path(ResourceFolderPath) / L"Resources" / L"QHW" / L"Prototypes");
    // Only the folder entry changes; the rest of the seam is put back as it was found.
    TextPassSeam text = GetTextPassSeam();
    text.programFolder = OcrProgramFolder;
    SetTextPassSeam(text);
    ReadingResourceHooks hooks = GetReadingResourceHooks();
    // This only sets a flag, so the loader's call returns normally and the program ends later.
    hooks.requestQuit = [] { ExitRequested = true; };
    hooks.loadSymbolClassifierData = LoadClassifierFiles;
    hooks.layoutScoreWindow = [] { LayoutScoreWindow(); };
    hooks.resetEditingState = ResetEditState;
    hooks.enableScanCommands = EnableScanCommands;
    hooks.updateCommandStates = UpdateCommandStates;
    hooks.resetStaffClefs = ResetStaffClefState;
    hooks.loadWordLists = LoadTextWordLists;
    hooks.detectOcrLanguages = DetectOCRLanguages;
    hooks.startMidiOutput = StartMidiOutputAtStartup;
    hooks.allocate = AllocWithMessage;
    SetReadingResourceHooks(hooks);
}

void ReleaseTextDefinitionTables() {
    ReleaseWordLists();
    ReleaseReadingResources();
}
