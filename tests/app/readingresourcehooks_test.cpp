// The reading resources' loader with the shell's hooks in place: it leaves
// the staves' clefs, the editing state, the OCR languages and the MIDI port
// as the program starts with them, over a resources folder of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/generalsettings.h"
#include "app/readingresourcehooks.h"
#include "app/stubs/commands.h"
#include "midi/midiplayer.h"
#include "midi/midirecorder.h"
#include "app/textrecognitiondialog.h"
#include "building/staveassembly.h"
#include "editing/editstate.h"
#include "reading/core/symbolrecords.h"
#include "reading/pipeline/readingresources.h"
#include "reading/pipeline/textchars.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

namespace readingresourcehooks_test {

namespace fs = std::filesystem;

int gBoxes = 0;
int CountBox(HWND, const wchar_t*, const wchar_t*, UINT) {
    gBoxes++;
    return IDOK;
}

class ShellReadingResourceHooks : public ::testing::Test {
protected:
    void SetUp() override {
        previousBox_ = SetMessageBoxHandler(CountBox);
        gBoxes = 0;
        savedHooks_ = GetReadingResourceHooks();
        savedPort_ = GeneralSettings.midiPlaybackDevice;
        midiOutput_.SetDevices({
            {L"Synth", 1, 1}
        });
        SetMidiOutputSystem(&midiOutput_);
        std::memcpy(savedFolder_, ResourceFolderPath, sizeof savedFolder_);
        root_ = fs::temp_directory_path() / ("shell-resources-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(root_ / "Resources" / "Orvak" / "Langs" / "German");
        std::ofstream(root_ / "Resources" / "Orvak" / "Langs" / "German" / "langdata.txt") << "German\n";
        // German has its files and its engine data; Danish its files only;
        // French a language file that is not one.
        fs::create_directories(root_ / "Resources" / "iDRS");
        std::ofstream(root_ / "Resources" / "iDRS" / "grm.ytr")
            << "MERROWDALE OCR LANGUAGE 1\ncode grm\nscript latin\nengine German\n";
        std::ofstream(root_ / "Resources" / "iDRS" / "dan.ytr")
            << "MERROWDALE OCR LANGUAGE 1\ncode dan\nscript latin\nengine Danish\n";
        fs::create_directories(root_ / "Resources" / "Orvak" / "Langs" / "French");
        std::ofstream(root_ / "Resources" / "Orvak" / "Langs" / "French" / "langdata.txt") << "French\n";
        std::ofstream(root_ / "Resources" / "iDRS" / "frn.ytr") << "French\n";
        std::ofstream(root_ / "Resources" / "iDRS" / "latin.ocr")
            << "MERROWDALE OCR SCRIPT 1\nscript latin\n";
        std::ofstream(root_ / "Resources" / "TextChrs", std::ios::binary).write("\0\0\0\0", 4);
        wcsncpy_s(ResourceFolderPath, kResourceFolderChars, (root_.wstring() + L"\\").c_str(), _TRUNCATE);

        // The shell's hooks, but for the data files and the windows, which
        // other tests cover and this one has none of.
        SetReadingResourceHooks({});
        InstallReadingResourceHooks();
        ReadingResourceHooks hooks = GetReadingResourceHooks();
        hooks.loadSymbolClassifierData = [](std::wstring*) { return true; };
        hooks.loadWordLists = [](wchar_t*, size_t) { return true; };
        hooks.layoutScoreWindow = nullptr;
        hooks.enableScanCommands = nullptr;
        hooks.updateCommandStates = nullptr;
        SetReadingResourceHooks(hooks);
    }
    void TearDown() override {
        SetReadingResourceHooks(savedHooks_);
        SetMessageBoxHandler(previousBox_);
        ReleaseReadingResources();
        ClearTextCharTemplates();
        ResetEditState();
        ReleaseDirectMusic();
        SetMidiOutputSystem(nullptr);
        SetMidiPortConfiguredIndex(nullptr);
        MidiPortTable.count = 0;
        GeneralSettings.midiPlaybackDevice = savedPort_;
        std::memcpy(ResourceFolderPath, savedFolder_, sizeof savedFolder_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    MessageBoxHandler previousBox_ = nullptr;
    ReadingResourceHooks savedHooks_;
    int32_t savedPort_ = 0;
    wchar_t savedFolder_[kResourceFolderChars];
    fs::path root_;
    RecordingMidiOutput midiOutput_;
};

TEST_F(ShellReadingResourceHooks, StartUpStateIsRestoredInTheLaterSubsystems) {
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        StaffClefState.code[slot] = kSymbolBassClef;
        StaffClefState.octave[slot] = 1;
    }
    EditState.SelectionCount = 2;
    EditState.SelectionList[0] = 5;
    EditState.CurrentObject = 7;
    std::fill(std::begin(OcrLanguageInstalled), std::end(OcrLanguageInstalled), true);
    GeneralSettings.midiPlaybackDevice = 1000;  // no machine has that many ports
    CommandCalls.clear();

    LoadReadingResources();

    EXPECT_EQ(0, gBoxes);
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(kSymbolTrebleClef, StaffClefState.code[slot]);
        EXPECT_EQ(0, StaffClefState.octave[slot]);
    }
    EXPECT_EQ(0, EditState.SelectionCount);
    EXPECT_EQ(-1, EditState.CurrentObject);
    EXPECT_TRUE(OcrLanguageInstalled[1]) << "German is installed";
    EXPECT_FALSE(OcrLanguageInstalled[0]) << "English is not";
    EXPECT_FALSE(OcrLanguageInstalled[7]) << "Danish has no engine data";
    EXPECT_FALSE(OcrLanguageInstalled[2]) << "French's language file is unreadable";
    // The player is made and its ports listed; the stored index past them
    // opens none and becomes 0.
    EXPECT_NE(nullptr, MidiPlayerInstance);
    EXPECT_EQ(1, MidiPortTable.count);
    EXPECT_EQ(-1, midiOutput_.openDevice());
    EXPECT_EQ(0, GeneralSettings.midiPlaybackDevice);
}

}  // namespace readingresourcehooks_test
