// The frame's file commands driven through the system's own common dialogs
// (a name typed in, a type chosen so that the type-change notification fires,
// OK or Cancel), and files dropped on the frame.
#include "app/filedialogs.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/advicedialogs.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/stubs/midi.h"
#include "apptesting.h"
#include "filedialogdriver.h"
#include "filebytes.h"
#include "midi/midiscore.h"
#include "pages/currentpages.h"
#include "pages/openfiles.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "testscores.h"

namespace filedialogs_test {

using namespace apptesting;
using namespace filedialogdriver;

// Runs the save, open and drop commands against real files and real modal dialogs, and checks what
// they leave behind. The fixture installs RecordQueue as the opener of queued files, so an open or
// a drop ends in gOpened and gSeveral. A dialog test passes its steps to RunDriven. They store
// what they see in the test's locals, and the checks follow once the command has returned.
// Settings, queue and score path are program-wide, so SetUp and TearDown put them into a known
// state around each test.
std::vector<std::wstring> gOpened;
bool gSeveral = false;

// Appends and never clears, so a test that opens twice empties gOpened in between.
// SeveralFilesQueued is copied here because the value that matters is the one the opener sees.
void RecordQueue(const OpenQueueTable& queue) {
    for (int i = 0; i < queue.count; i++) gOpened.push_back(queue.entries[i].path);
    gSeveral = SeveralFilesQueued;
}

// Carries the wanted id into the enumeration callback and the window back out. It lives on
// Descendant's stack, which is enough because EnumChildWindows returns only when the enumeration
// is over.
struct DescendantSearch {
    int id;
    HWND found;
};
BOOL CALLBACK FindById(HWND window, LPARAM search) {
    auto* s = reinterpret_cast<DescendantSearch*>(search);
    if (GetDlgCtrlID(window) == s->id) {
        s->found = window;
        // FALSE ends the enumeration, so the first window with the id is the one kept.
        return FALSE;
    }
    return TRUE;
}
// GetDlgItem looks only at direct children, while EnumChildWindows also goes down into their
// children, so a box inside a nested child dialog is found too. The result is null when no window
// has the id.
HWND Descendant(HWND dialog, int id) {
    DescendantSearch search = {id, nullptr};
    EnumChildWindows(dialog, FindById, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring NameText(HWND dialog) {
    wchar_t text[MAX_PATH] = L"";
    GetWindowTextW(NameBox(dialog), text, MAX_PATH);
    return text;
}

// GetTempPathW ends its path with a backslash, so the folder name is joined on without one.
// CreateDirectoryW just fails when the folder exists, and each call returns the same path.
std::wstring TempFolder() {
    wchar_t base[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + L"mdfiledialogs";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// The length comes from the string object and not from a terminator, so contents with zero bytes
// are written whole. CREATE_ALWAYS empties a file that is already there.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// A drop handle as the shell hands it over: DROPFILES, then the wide names.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
    // One character for the null that closes the list, then each name with its own null: the names
    // "ab" and "c" need 1 + 3 + 2 = 6.
    size_t chars = 1;
    for (const auto& p : paths) chars += p.size() + 1;
    // GHND gives movable, zeroed memory, so the DROPFILES fields not set below are zero. Being
    // movable, it must be locked before it is written.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset in bytes from the start of the structure to the first name; the names follow
    // directly after the header.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    wchar_t* at = reinterpret_cast<wchar_t*>(drop + 1);
    for (const auto& p : paths) {
        wcscpy(at, p.c_str());
        // Steps over the name and the null wcscpy wrote, so the next name starts right behind it.
        // After the last name this is the place of the closing null.
        at += p.size() + 1;
    }
    *at = 0;
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// Gives each test cleared settings, an empty queue, the recording opener and a real folder to work
// in. TearDown takes the opener out again and resets the queue, the page count and the score path,
// which the tests change.
class FileCommands : public testing::Test {
protected:
    void SetUp() override {
        // Clears the remembered types and folders as well; the cancel test relies on saveDirectory
        // starting empty.
        GlobalSettings = {};
        OpenQueue.count = 0;
        gOpened.clear();
        gSeveral = false;
        SetQueuedFilesOpener(RecordQueue);
        folder_ = TempFolder();
    }
    void TearDown() override {
        SetQueuedFilesOpener(nullptr);
        OpenQueue.count = 0;
        ScorePages.pageCount = 0;
        wcscpy_s(ScoreFilePath, kDefaultScoreName);
    }
    std::wstring In(const wchar_t* name) { return folder_ + L"\\" + name; }
    std::wstring folder_;
    BoxRecorder boxes_;
};

TEST_F(FileCommands, FilterListPairsEachDescriptionWithItsPattern) {
    wchar_t buffer[256];
    int length = 0;
    AppendFileFilter(buffer, L"MIDI files", L"*.mid", &length);
    AppendFileFilter(buffer, L"PDF files", L"*.pdf", &length);
    // The extra character takes in the null that closes the whole list. The first pair takes 19 +
    // 6 characters and the second 18 + 6, so length should be 49 and the string 50. The expected
    // literal needs its explicit 50 too, or it would end at its first null.
    std::wstring all(buffer, size_t(length) + 1);
    EXPECT_EQ(std::wstring(L"MIDI files (*.mid)\0*.mid\0PDF files (*.pdf)\0*.pdf\0\0", 50), all);
}

// The stored values 1, 4 and 6 come back unchanged, while 0, 7, 8 and 200 all read as 1. Both ends
// of the range are covered, as is a value far outside it.
TEST_F(FileCommands, RememberedSaveTypesOutsideTheOfferedOnesReadAsTheScoreFile) {
    const struct {
        int stored, read;
    } cases[] = {
        {0,   1},
        {1,   1},
        {4,   4},
        {6,   6},
        {7,   1},
        {8,   1},
        {200, 1}
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        GlobalSettings.saveFilter = uint8_t(c.stored);
        EXPECT_EQ(c.read, RememberedScoreSaveType());
    }
}

TEST_F(FileCommands, ChoosingMidiChangesTheExtensionAndEnablesTheMidiBoxes) {
    ScorePages.pageCount = 1;
    wcscpy_s(ScoreFilePath, L"C:\\scores\\x.opt");
    GlobalSettings.saveFilter = kSaveScoreCurrent;
    GlobalSettings.optimiseMidiForPlayback = true;
    std::wstring startName, midiName, backName;
    // Each flag starts as the opposite of what is expected, so a step that never ran makes its
    // check fail.
    bool startEnabled = true, midiEnabled[2] = {}, backEnabled[2] = {true, true}, optimiseChecked = false;
    RunDriven({[&](HWND d) {
                   startName = NameText(d);
                   startEnabled = IsWindowEnabled(Descendant(d, IDC_OPTIMISE_FOR_PLAYBACK));
                   // The tick is read while the box is still disabled: the dialog shows the stored
                   // setting even when the chosen type makes no use of it.
                   optimiseChecked = SendMessageW(Descendant(d, IDC_OPTIMISE_FOR_PLAYBACK), BM_GETCHECK, 0,
                                                  0) == BST_CHECKED;
                   // Last in its step, so the name and boxes are read one timer tick later, after
                   // the type change has been handled.
                   ChooseType(d, kSaveMidi);
               },
               [&](HWND d) {
                   midiName = NameText(d);
                   midiEnabled[0] = IsWindowEnabled(Descendant(d, IDC_OPTIMISE_FOR_PLAYBACK));
                   midiEnabled[1] = IsWindowEnabled(Descendant(d, IDC_TRACK_PER_VOICE));
                   ChooseType(d, kSaveScoreCurrent);
               },
               [&](HWND d) {
                   backName = NameText(d);
                   backEnabled[0] = IsWindowEnabled(Descendant(d, IDC_OPTIMISE_FOR_PLAYBACK));
                   backEnabled[1] = IsWindowEnabled(Descendant(d, IDC_TRACK_PER_VOICE));
                   Press(d, IDCANCEL);
               }},
              [] { SaveAsCommand(nullptr, kTargetScoreWindow); });
    EXPECT_EQ(L"x.opt", startName);
    EXPECT_FALSE(startEnabled);
    EXPECT_TRUE(optimiseChecked);
    EXPECT_EQ(L"x.mid", midiName);
    EXPECT_TRUE(midiEnabled[0]);
    EXPECT_TRUE(midiEnabled[1]);
    EXPECT_EQ(L"x.opt", backName);
    EXPECT_FALSE(backEnabled[0]);
    EXPECT_FALSE(backEnabled[1]);
    // A cancelled dialog changes nothing it remembers.
    EXPECT_EQ(kSaveScoreCurrent, GlobalSettings.saveFilter);
    EXPECT_EQ(L"", std::wstring(GlobalSettings.saveDirectory));
}

TEST_F(FileCommands, SaveOfANamedScoreWritesAtOnceInTheRememberedVersion) {
    TestScore score;
    Tokens t;
    t.Clef(1).Time(4, 5).Note(5).Note(5).Note(5).Note(5).BarEnd().SystemEnd().End();
    score.Set(1, t.bytes);
    score.Finish();
    // Version 0 stands for no particular version: the file must then carry
    // kScoreFileLatestVersion, while 4 and 3 are written as they are.
    for (int version : {4, 3, 0}) {
        SCOPED_TRACE(version);
        const std::wstring path = In(L"named.opt");
        // Removes the file of the round before, so the bytes read below can only come from this
        // Save.
        DeleteFileW(path.c_str());
        wcscpy_s(ScoreFilePath, path.c_str());
        ScoreSaveVersion = version;
        GlobalSettings.saveFilter = kSaveMidi;  // a Save never asks for a type
        // With no steps, a dialog found by a timer tick is cancelled at once and counted, which
        // the check on TicksWithDialog then reports.
        RunDriven({}, [] { SaveCommand(nullptr, kTargetScoreWindow); });
        EXPECT_EQ(0, TicksWithDialog()) << "no dialog was shown";
        std::vector<uint8_t> bytes = ReadBytes(path);
        // An assertion and not an expectation, because byte 30, where the version is looked for,
        // must exist before it is read.
        ASSERT_GT(bytes.size(), 30u) << "the score was written";
        EXPECT_EQ(version ? version : kScoreFileLatestVersion, bytes[30]);
        EXPECT_EQ(kSaveMidi, GlobalSettings.saveFilter);
    }
    // The fixture does not reset this one, so the test does.
    ScoreSaveVersion = 0;
}

TEST_F(FileCommands, OpenQueuesOneOrSeveralChosenFiles) {
    for (const wchar_t* name : {L"a.tif", L"b.tif", L"c.tif"}) WriteBytes(In(name), "II*");
    WriteBytes(In(L"scan"), "%PDF-1.4");
    // The dialog starts in this folder, so the bare names typed below turn into full paths in it.
    // The quotes mark where each of the names begins and ends.
    wcscpy_s(GlobalSettings.openDirectory, folder_.c_str());

    RunDriven({[&](HWND d) {
                  TypeName(d, L"\"a.tif\" \"b.tif\" \"c.tif\"");
                  Press(d, IDOK);
              }},
              [] { OpenFilesCommand(IDM_OPEN); });
    EXPECT_EQ((std::vector<std::wstring>{In(L"a.tif"), In(L"b.tif"), In(L"c.tif")}), gOpened);
    EXPECT_TRUE(gSeveral);

    // One file without an extension is one file, not a folder.
    gOpened.clear();
    RunDriven({[&](HWND d) {
                  TypeName(d, In(L"scan").c_str());
                  Press(d, IDOK);
              }},
              [] { OpenFilesCommand(IDM_OPEN); });
    EXPECT_EQ(std::vector<std::wstring>{In(L"scan")}, gOpened);
    EXPECT_FALSE(gSeveral);
    // The folder was set without a closing backslash and is remembered with one.
    EXPECT_EQ(folder_ + L"\\", std::wstring(GlobalSettings.openDirectory));
}

TEST_F(FileCommands, DroppedFilesOfTheProgramsTypesAreQueued) {
    // The explicit length keeps the zero byte and what follows: 3 + 1 + 4 = 8 characters. Without
    // it the string would end after "II*".
    WriteBytes(In(L"tiffscan"), std::string("II*\0rest", 8));
    WriteBytes(In(L"pdfscan"), "%PDF-1.4");
    WriteBytes(In(L"jpegscan"), std::string("\xFF\xD8\xFF\xE0", 4));
    // Starts like a TIFF file but has a foreign extension and must be refused: contents decide
    // only for names without one.
    WriteBytes(In(L"notes.txt"), "II*");
    WriteBytes(In(L"unknown"), "text");

    EXPECT_TRUE(AcceptDroppedFiles(
        MakeDrop({In(L"tiffscan"), In(L"notes.txt"), In(L"pdfscan"), In(L"unknown"), In(L"jpegscan")})));
    // The files were dropped as tiffscan, pdfscan, jpegscan; the expected queue has them the other
    // way round, which is also alphabetical order.
    EXPECT_EQ((std::vector<std::wstring>{In(L"jpegscan"), In(L"pdfscan"), In(L"tiffscan")}), gOpened);
    EXPECT_TRUE(gSeveral);

    gOpened.clear();
    EXPECT_FALSE(AcceptDroppedFiles(MakeDrop({In(L"notes.txt")})));
    EXPECT_TRUE(gOpened.empty());
    // Reads the program's own flag, since gSeveral keeps the value of the first drop unless the
    // recorder runs again.
    EXPECT_FALSE(SeveralFilesQueued);
}

// Save As MIDI writes with the user's playback choices of the moment: each
// row changes one from the program's defaults and the saved file shows it
// against a file saved with the defaults.
TEST_F(FileCommands, SaveAsMidiFollowsThePlaybackChoices) {
    using midi_test::MidiFile;
    TestScore score;
    Tokens t;
    t.Clef(1).Time(4, 5);
    // Eight notes in the repeated bar and one after it: 8 + 8 + 1 = 17 notes played with the
    // repeat, 8 + 1 = 9 without.
    for (int step = 0; step < 8; step++) t.Note(4, 0, step);
    t.BarEnd(3);  // an end repeat
    t.Note(7, 1, 2).BarEnd().SystemEnd().End();
    score.Set(1, t.bytes, 5, false, L"Flute");
    score.Finish();
    ScorePages.pageCount = 1;
    wcscpy_s(ScoreFilePath, In(L"choices.opt").c_str());

    // Runs before every save, so a row differs from the plain file only by what its own choose
    // function sets.
    auto resetChoices = [] {
        PlaybackExpressionLevel = 2;
        PlaybackSwingKind = 0;
        UseReverb = true;
        GlobalSettings.optimiseMidiForPlayback = true;
        GlobalSettings.oneVoicePerMidiTrack = false;
        GeneralSettings.playbackIgnoresRepeats = false;
    };
    // The type is chosen one tick before the name is typed, because a type change rewrites the
    // name box.
    auto save = [&](const wchar_t* name) {
        const std::wstring path = In(name);
        RunDriven({[](HWND d) { ChooseType(d, kSaveMidi); },
                   [&](HWND d) {
                       TypeName(d, path.c_str());
                       Press(d, IDOK);
                   }},
                  [] { SaveAsCommand(nullptr, kTargetScoreWindow); });
        MidiFile file = midi_test::ParseMidi(ReadBytes(path));
        EXPECT_TRUE(file.ok) << "the file was saved";
        return file;
    };
    auto notes = [](const MidiFile& f) {
        std::vector<midi_test::PlayedNote> all;
        // Starts at 1, so notes in the first track are not counted.
        for (size_t i = 1; i < f.tracks.size(); i++)
            for (const midi_test::PlayedNote& n : midi_test::NotesOf(f.tracks[i])) all.push_back(n);
        return all;
    };
    // Looks for a control change on any channel, the low four bits being masked off, with
    // controller 91, the reverb send.
    auto hasReverb = [](const MidiFile& f) {
        for (const midi_test::MidiTrack& track : f.tracks)
            for (const midi_test::MidiEvent& e : track.events)
                if ((e.bytes[0] & 0xF0) == 0xB0 && e.bytes[1] == 91) return true;
        return false;
    };
    struct Case {
        const char* name;
        void (*choose)();
        std::function<void(const MidiFile& plain, const MidiFile& chosen)> shows;
    };
    const Case kCases[] = {
        {"Molto Espress.",           [] { PlaybackExpressionLevel = 3; },
         [&](const MidiFile& plain,                                                                                 const MidiFile& chosen) {
             std::vector<int> a, b;
             for (const auto& n : notes(plain)) a.push_back(n.velocity);
             for (const auto& n : notes(chosen)) b.push_back(n.velocity);
             EXPECT_NE(a, b) << "the melody is shaped more";
         }                                                                                },
        {"standard swing",           [] { PlaybackSwingKind = 2; },
         [&](const MidiFile& plain,                                                                                 const MidiFile& chosen) {
             // Index 1 is the second of the eight notes, the first one off the beat.
             EXPECT_GT(notes(chosen)[1].start, notes(plain)[1].start) << "the off-beat eighth comes late";
         }                                                                                },
        {"reverb off",               [] { UseReverb = false; },
         [&](const MidiFile& plain,                                                                                 const MidiFile& chosen) {
             EXPECT_TRUE(hasReverb(plain));
             EXPECT_FALSE(hasReverb(chosen));
         }                                                                                },
        {"one voice per MIDI track", [] { GlobalSettings.oneVoicePerMidiTrack = true; },
         [&](const MidiFile& plain,                                                                                 const MidiFile& chosen) {
             EXPECT_EQ(plain.tracks.size() + 1, chosen.tracks.size());
         }                                                                                },
        {"playback ignores repeats",
         [] {
             GeneralSettings.playbackIgnoresRepeats = true;
             GlobalSettings.optimiseMidiForPlayback = false;  // an optimised file always repeats
         },                                                                              [&](const MidiFile& plain, const MidiFile& chosen) {
             EXPECT_EQ(17u, notes(plain).size()) << "the first bar twice";
             EXPECT_EQ(9u, notes(chosen).size());
         }},
    };
    resetChoices();
    const MidiFile plain = save(L"plain.mid");
    int row = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        resetChoices();
        c.choose();
        // A new name each time: the dialog would ask before replacing a file.
        c.shows(plain, save((L"chosen-" + std::to_wstring(row++) + L".mid").c_str()));
    }
    // The last row leaves its choices set, and the fixture clears only those held in
    // GlobalSettings.
    resetChoices();
}

}  // namespace filedialogs_test
