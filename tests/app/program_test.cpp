// The whole program: started as a child process with a profile of its own,
// closed as a user would close it.
#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../shared/processwindows.h"
#include "apptesting.h"
#include "building/scorenotes.h"
#include "filebytes.h"
#include "midi/midiscore.h"
#include "pages/pagelist.h"
#include "pages/pagelistrecords.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/folders.h"

namespace {

using namespace apptesting;

const DWORD kStartTimeoutMs = 15000, kExitTimeoutMs = 15000;

// The build passes the executable's path as the build host sees it; Wine
// reaches the host's root through drive Z:.
std::wstring ProgramPath() {
    std::string path = MERROWDALE_EXE;
    std::wstring wide(path.begin(), path.end());
    if (!wide.empty() && wide[0] == L'/') {
        for (wchar_t& c : wide)
            if (c == L'/') c = L'\\';
        wide = L"Z:" + wide;
    }
    return wide;
}

std::wstring MakeTemporaryProfile() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder =
        std::wstring(temp) + L"merrowdale-profile-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

using processwindows::ControlOf;
using processwindows::FindWindowOf;
using processwindows::RemoveFolder;

HWND FindFrameOf(DWORD processId) { return FindWindowOf(processId, L"OPT_MAN"); }

// A visible dialog of the process that holds the control (0xFFFF: a message
// box's text).
HWND FindDialogWith(DWORD processId, int control) {
    return FindWindowOf(processId, L"#32770", true, control);
}

HWND WaitForFrame(DWORD processId, HANDLE process) {
    for (DWORD waited = 0; waited < kStartTimeoutMs; waited += 50) {
        HWND frame = FindFrameOf(processId);
        if (frame && IsWindowVisible(frame)) return frame;
        if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
}

HWND FindBoxOf(DWORD processId) { return FindWindowOf(processId, L"#32770", true); }

// The program in a temporary profile of its own, from a first start.
class ProgramRun : public testing::Test {
protected:
    void SetUp() override {
        DeleteGroup(L"Global settings");
        DeleteGroup(L"General settings");
        profile_ = MakeTemporaryProfile();
        pages_ = profile_ + L"\\Velkorant\\VazadIvoza_v5\\";
    }
    void TearDown() override {
        if (child_.hProcess) {
            TerminateProcess(child_.hProcess, 99);
            CloseHandle(child_.hThread);
            CloseHandle(child_.hProcess);
        }
        RemoveFolder(profile_);
    }

    void Start() {
        SetEnvironmentVariableW(L"MERROWDALE_TEST_APPDATA", profile_.c_str());
        std::wstring exe = ProgramPath();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        BOOL started = CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                      &startup, &child_);
        SetEnvironmentVariableW(L"MERROWDALE_TEST_APPDATA", nullptr);
        ASSERT_TRUE(started) << "cannot start the program, error " << GetLastError();
    }

    // Closes the frame as the user would; the program's exit code.
    DWORD CloseAndWait(HWND frame) {
        PostMessageW(frame, WM_CLOSE, 0, 0);
        DWORD exitCode = 12345;
        if (WaitForSingleObject(child_.hProcess, kExitTimeoutMs) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the program did not end after WM_CLOSE";
            return exitCode;
        }
        GetExitCodeProcess(child_.hProcess, &exitCode);
        CloseHandle(child_.hThread);
        CloseHandle(child_.hProcess);
        child_ = {};
        return exitCode;
    }

    bool PageStoreHas(const wchar_t* name) {
        return GetFileAttributesW((pages_ + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::wstring profile_, pages_;
    PROCESS_INFORMATION child_{};
};

TEST_F(ProgramRun, StartsShowsItsFrameAndClosesCleanly) {
    Start();
    HWND frame = WaitForFrame(child_.dwProcessId, child_.hProcess);
    ASSERT_TRUE(frame) << "no frame window appeared";
    wchar_t title[64] = L"";
    GetWindowTextW(frame, title, 64);
    EXPECT_STREQ(L"Velkorant Merrowdale", title);
    EXPECT_TRUE(GetMenu(frame)) << "the frame has a menu bar";  // its items belong to the other process
    EXPECT_TRUE(FindWindowExW(frame, nullptr, L"MDICLIENT", nullptr));
    EXPECT_TRUE(FindWindowExW(frame, nullptr, L"ViewPages", nullptr));
    EXPECT_TRUE(FindWindowExW(frame, nullptr, L"OwnToolbar", nullptr));
    EXPECT_EQ(0u, CloseAndWait(frame));

    // Both settings groups were written at exit.
    EXPECT_EQ(DWORD(1), ReadStored(L"Global settings", L"Product run").Dword());
    StoredValue placement = ReadStored(L"Global settings", L"Main window position");
    ASSERT_EQ(44u, placement.bytes.size());
    EXPECT_EQ(44u, *reinterpret_cast<const UINT*>(placement.bytes.data()))
        << "captured when the frame closed";
    EXPECT_EQ(L"True", ReadStored(L"General settings", L"Anti aliase image").Text());
    EXPECT_EQ(L"True", ReadStored(L"General settings", L"Splash screen").Text());
    // And the page list of the profile's page store.
    EXPECT_TRUE(PageStoreHas(L"!Index")) << "no !Index in the page store";
}

TEST_F(ProgramRun, ARefusedBackupIsDeletedAtOnce) {
    CreateDirectoryW((profile_ + L"\\Velkorant").c_str(), nullptr);
    CreateDirectoryW(pages_.c_str(), nullptr);
    HANDLE backup =
        CreateFileW((pages_ + L"_BackupFile_").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, backup);
    CloseHandle(backup);
    Start();
    HWND box = nullptr;
    for (DWORD waited = 0; !box && waited < kStartTimeoutMs; waited += 50) {
        box = FindBoxOf(child_.dwProcessId);
        if (!box) Sleep(50);
    }
    ASSERT_TRUE(box) << "the backup was not offered";
    PostMessageW(box, WM_COMMAND, IDNO, 0);
    HWND frame = WaitForFrame(child_.dwProcessId, child_.hProcess);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(PageStoreHas(L"_BackupFile_"));
    EXPECT_EQ(0u, CloseAndWait(frame));
}

// ---- A page read and saved as a user would ----

const DWORD kReadTimeoutMs = 180000, kDialogTimeoutMs = 10000;
// What a menu click or an accelerator sends with its command: no target
// window, so that the command acts on the window the user sees.
const LPARAM kFromMenu = 0;
const int kTypeCombo = 1136, kNameEdit = 1152, kNameCombo = 1148;
const int kSaveScore = 1, kSaveMidi = 4, kSaveMusicXml = 5;

std::wstring HostPath(const char* path) {
    std::string text = path;
    std::wstring wide(text.begin(), text.end());
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    return wide[0] == L'\\' ? L"Z:" + wide : wide;
}

const int kMessageText = 0xFFFF;

std::wstring TextOf(HWND window) {
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    return text;
}

// Types the full path into the common dialog's name box, chooses the type (so
// that the type-change notification fires) and confirms.
void FillFileDialog(HWND dialog, const std::wstring& path, int type) {
    if (type > 0) {
        HWND combo = GetDlgItem(dialog, kTypeCombo);
        SendMessageW(combo, CB_SETCURSEL, WPARAM(type - 1), 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kTypeCombo, CBN_SELENDOK), LPARAM(combo));
    }
    HWND edit = GetDlgItem(dialog, kNameEdit);
    HWND box = edit && IsWindowVisible(edit) ? edit : GetDlgItem(dialog, kNameCombo);
    SetWindowTextW(box, path.c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// The program's document window of that class ("ScannedM" the page window,
// "OutputM" the score window) once it shows in the frame's MDI client.
HWND WaitForDocumentWindow(HWND frame, const wchar_t* className, DWORD timeoutMs) {
    HWND client = FindWindowExW(frame, nullptr, L"MDICLIENT", nullptr);
    for (DWORD waited = 0; client && waited < timeoutMs; waited += 100) {
        HWND document = FindWindowExW(client, nullptr, className, nullptr);
        if (document && IsWindowVisible(document)) return document;
        Sleep(100);
    }
    return nullptr;
}

bool WaitForFile(const std::wstring& path, DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow > 0) {
            Sleep(300);  // the writer may still be closing it
            return true;
        }
        Sleep(100);
    }
    return false;
}

class ProgramReadsAPage : public ProgramRun {
protected:
    void SetUp() override {
        ProgramRun::SetUp();
        // The page is read on the Read command, not on opening, and the
        // advice that would stop the run in a modal box stays away.
        StoreText(L"General settings", L"Auto Read Always", L"False");
        for (const wchar_t* advice : {L"Show BTWarning dialog", L"Show AccuracyWarning dialog",
                                      L"Show BadStavesWarning dialog", L"Show BWWarning dialog"})
            StoreText(L"Global settings", advice, L"False");
        out_ = HostPath(MERROWDALE_PROGRAM_SAMPLES);
        CreateDirectoryW(out_.c_str(), nullptr);
    }
    // Each test clears only what it writes: the samples of the others stay
    // for the MusicXML check that follows.
    void DeleteSamples(std::initializer_list<const wchar_t*> names) {
        for (const wchar_t* name : names) DeleteFileW((out_ + L"\\" + name).c_str());
    }

    // The program's dialog that holds the control, after the command was
    // posted; null when none showed or a message box came instead.
    HWND CommandDialog(HWND frame, int command, LPARAM lParam, int control, DWORD timeoutMs) {
        PostMessageW(frame, WM_COMMAND, command, lParam);
        // Sent messages come before posted ones: the second answer comes once
        // the command has run or its dialog's loop has started.
        for (int i = 0; i < 2; i++) SendMessageTimeoutW(frame, WM_NULL, 0, 0, SMTO_NORMAL, 60000, nullptr);
        for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
            if (HWND dialog = FindDialogWith(child_.dwProcessId, control)) return dialog;
            if (MessageShown()) return nullptr;
            Sleep(100);
        }
        return nullptr;
    }

    // A message box of the program fails the test with its text.
    bool MessageShown() {
        HWND box = FindDialogWith(child_.dwProcessId, kMessageText);
        if (!box) return false;
        std::wstring text = TextOf(ControlOf(box, kMessageText));
        ADD_FAILURE() << "the program says: " << std::string(text.begin(), text.end());
        return true;
    }

    // Save As of the window on show with the type chosen; true when the file was written.
    bool SaveScoreAs(HWND frame, const std::wstring& path, int type) {
        HWND dialog = CommandDialog(frame, IDM_SAVE_AS, kFromMenu, kTypeCombo, kDialogTimeoutMs);
        if (!dialog) return false;
        FillFileDialog(dialog, path, type);
        return WaitForFile(path, 30000);
    }

    // Opens a page of the fixtures through File > Open; true once the page
    // window shows it.
    bool OpenFixturePage(HWND frame, const wchar_t* name) {
        HWND open = CommandDialog(frame, IDM_OPEN, kFromMenu, kTypeCombo, kDialogTimeoutMs);
        if (!open) {
            ADD_FAILURE() << "the Open dialog did not show";
            return false;
        }
        FillFileDialog(open, HostPath(MERROWDALE_TEST_PAGES) + L"\\" + name, 0);
        for (DWORD waited = 0; FindDialogWith(child_.dwProcessId, kTypeCombo) && waited < kDialogTimeoutMs;
             waited += 100)
            Sleep(100);
        for (int i = 0; i < 2; i++) SendMessageTimeoutW(frame, WM_NULL, 0, 0, SMTO_NORMAL, 60000, nullptr);
        if (MessageShown()) return false;
        if (!WaitForDocumentWindow(frame, L"ScannedM", kDialogTimeoutMs)) {
            ADD_FAILURE() << "the opened page is not shown in a page window";
            return false;
        }
        return true;
    }

    // Waits for the score window to show the page read; true when it does.
    bool WaitForReadScore(HWND frame) {
        for (DWORD waited = 0; waited < kReadTimeoutMs; waited += 500) {
            if (WaitForDocumentWindow(frame, L"OutputM", 500)) return true;
            if (MessageShown()) return false;
        }
        ADD_FAILURE() << "no score window showed the page read";
        return false;
    }

    // Opens a page of the fixtures, reads it to the end of the score from the
    // page window's Read menu and waits for the score window; the Save As
    // dialog of the score then on show, or null.
    HWND ReadFixturePage(HWND frame, const wchar_t* name) {
        if (!OpenFixturePage(frame, name)) return nullptr;
        PostMessageW(frame, WM_COMMAND, IDM_PLACE_AT_END_OF_SCORE, kFromMenu);
        if (!WaitForReadScore(frame)) return nullptr;
        HWND save = CommandDialog(frame, IDM_SAVE_AS, kFromMenu, kTypeCombo, kDialogTimeoutMs);
        if (!save) ADD_FAILURE() << "Save As showed no dialog for the score on show";
        return save;
    }

    // Starts the program, reads a fixture page and saves the score read as
    // `path`; the program's frame, or null.
    HWND StartReadAndSave(const wchar_t* page, const std::wstring& path) {
        Start();
        HWND frame = WaitForFrame(child_.dwProcessId, child_.hProcess);
        if (!frame) {
            ADD_FAILURE() << "the program showed no frame";
            return nullptr;
        }
        HWND save = ReadFixturePage(frame, page);
        if (!save) return nullptr;
        FillFileDialog(save, path, kSaveScore);
        if (WaitForFile(path, 30000)) return frame;
        ADD_FAILURE() << "the read score was not saved";
        return nullptr;
    }

    std::wstring out_;
    BoxRecorder boxes_;  // a box in this process never waits for a user
};

// The notes of a saved score, read in this process with the score file's own
// defaults (what earlier tests connected, a save query of an edited score,
// stays out of it); its page count through pages.
building_test::ScoreNoteLists NotesOfScoreFile(const std::wstring& path, int* pages) {
    const ScoreFileHooks kept = GetScoreFileHooks();
    SetScoreFileHooks(ScoreFileHooks());
    ScoreSaved = true;
    const bool loaded = ReadScoreFile(path.c_str(), false, false);
    SetScoreFileHooks(kept);
    EXPECT_TRUE(loaded) << "cannot read back " << std::string(path.begin(), path.end());
    *pages = loaded ? ScorePages.pageCount : 0;
    return loaded ? building_test::ReadScoreNotes() : building_test::ScoreNoteLists{};
}

TEST_F(ProgramReadsAPage, OpensReadsAndSavesARenderedPage) {
    DeleteSamples({L"melody.opt", L"melody.mid", L"melody.xml"});
    HWND frame = StartReadAndSave(L"melody.tif", out_ + L"\\melody.opt");
    ASSERT_TRUE(frame);
    EXPECT_TRUE(SaveScoreAs(frame, out_ + L"\\melody.xml", kSaveMusicXml));
    EXPECT_TRUE(SaveScoreAs(frame, out_ + L"\\melody.mid", kSaveMidi));
    EXPECT_EQ(0u, CloseAndWait(frame));

    // The score file reloads with the page's staff and its notes.
    int pages = 0;
    EXPECT_FALSE(NotesOfScoreFile(out_ + L"\\melody.opt", &pages).empty());
    EXPECT_EQ(1, pages);
    EXPECT_GE(MainScore.staveCount, 2) << "slot 0 and at least one staff";
    // The MIDI file parses, every track ended, and it plays notes.
    midi_test::MidiFile midi = midi_test::ParseMidi(ReadBytes(out_ + L"\\melody.mid"));
    ASSERT_TRUE(midi.ok);
    size_t notes = 0;
    for (const midi_test::MidiTrack& track : midi.tracks) notes += midi_test::NotesOf(track).size();
    EXPECT_GT(notes, 10u);
    // The MusicXML is checked against its DTD by the program_musicxml_dtd test.
    std::vector<uint8_t> xml = ReadBytes(out_ + L"\\melody.xml");
    EXPECT_NE(std::string::npos, std::string(xml.begin(), xml.end()).find("<note>"));
}

// A page read as it is opened ("Auto Read Always") makes a score without a
// name. Exit keeps it in "Working Documents" without asking, and the page
// list that the next start reads still files the page under that score.
TEST_F(ProgramReadsAPage, ExitKeepsAnUnnamedReadScoreInWorkingDocuments) {
    StoreText(L"General settings", L"Auto Read Always", L"True");
    Start();
    HWND frame = WaitForFrame(child_.dwProcessId, child_.hProcess);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(OpenFixturePage(frame, L"melody.tif"));
    ASSERT_TRUE(WaitForReadScore(frame));

    PostMessageW(frame, WM_COMMAND, IDM_EXIT, kFromMenu);
    DWORD ended = WAIT_TIMEOUT;
    for (DWORD waited = 0; ended != WAIT_OBJECT_0 && waited < kExitTimeoutMs; waited += 100) {
        ended = WaitForSingleObject(child_.hProcess, 100);
        if (ended != WAIT_OBJECT_0 && FindBoxOf(child_.dwProcessId)) {
            HWND box = FindBoxOf(child_.dwProcessId);
            std::wstring text = TextOf(ControlOf(box, kMessageText));
            FAIL() << "Exit asked: " << std::string(text.begin(), text.end());
        }
    }
    ASSERT_EQ(DWORD(WAIT_OBJECT_0), ended) << "the program did not end on Exit";

    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((pages_ + L"Working Documents\\*.opt").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search) << "no score kept in Working Documents";
    FindClose(search);
    const std::wstring kept = pages_ + L"Working Documents\\" + found.cFileName;

    std::vector<uint8_t> index = ReadBytes(pages_ + L"!Index");
    static PageListTable list;
    bool tooLong = false;
    ASSERT_TRUE(DecodePageIndex(index.data(), index.size(), &list, &tooLong));
    ASSERT_EQ(1, list.count);
    const PageRecord& page = list.records[0];
    EXPECT_GE(page.state, kPageStateMerged) << "listed as read";
    EXPECT_EQ(0, _wcsicmp(kept.c_str(), page.scorePath)) << "filed under the kept score";
    EXPECT_EQ(1, page.removedMark) << "as its page 1";

    // The kept score holds the page.
    int pages = 0;
    EXPECT_FALSE(NotesOfScoreFile(kept, &pages).empty());
    EXPECT_EQ(1, pages);
    EXPECT_EQ(page.pageId, ScorePagePlaces[1].pageId);
}

// Notes > Rescore on a page the program has read: laid out again on A4
// portrait, every note read is still there, voice by voice and in order,
// in the score saved afterwards, which also exports as MusicXML (checked
// against the DTD by the program_musicxml_dtd test).
TEST_F(ProgramReadsAPage, RescoresAReadPageKeepingEveryNote) {
    const std::wstring read = out_ + L"\\melody-read.opt", rescored = out_ + L"\\melody-rescored.opt";
    DeleteSamples({L"melody-read.opt", L"melody-rescored.opt", L"melody-rescored.xml"});
    // Saved first, so that the layout's closing of the old score asks nothing.
    HWND frame = StartReadAndSave(L"melody.tif", read);
    ASSERT_TRUE(frame);

    HWND rescore = CommandDialog(frame, IDM_RESCORE, 0, IDC_RESCORE_PAGE_SIZE, kDialogTimeoutMs);
    ASSERT_TRUE(rescore) << "the Rescore dialog did not show";
    const int kA4 = 4;
    SendDlgItemMessageW(rescore, IDC_RESCORE_PAGE_SIZE, CB_SETCURSEL, kA4, 0);
    SendDlgItemMessageW(rescore, IDC_RESCORE_PORTRAIT, BM_SETCHECK, BST_CHECKED, 0);
    SendDlgItemMessageW(rescore, IDC_RESCORE_LANDSCAPE, BM_SETCHECK, BST_UNCHECKED, 0);
    PostMessageW(rescore, WM_COMMAND, MAKEWPARAM(IDC_RESCORE_OK, BN_CLICKED), 0);
    for (DWORD waited = 0;
         FindDialogWith(child_.dwProcessId, IDC_RESCORE_PAGE_SIZE) && waited < kReadTimeoutMs; waited += 100)
        Sleep(100);
    ASSERT_FALSE(FindDialogWith(child_.dwProcessId, IDC_RESCORE_PAGE_SIZE)) << "Rescore did not end";
    ASSERT_FALSE(MessageShown());
    ASSERT_TRUE(SaveScoreAs(frame, rescored, kSaveScore));
    EXPECT_TRUE(SaveScoreAs(frame, out_ + L"\\melody-rescored.xml", kSaveMusicXml));
    EXPECT_EQ(0u, CloseAndWait(frame));

    int readPages = 0, rescoredPages = 0;
    const building_test::ScoreNoteLists expected = NotesOfScoreFile(read, &readPages);
    const int staves = MainScore.staveCount;
    ASSERT_FALSE(expected.empty()) << "the page was read without notes";
    EXPECT_EQ(expected, NotesOfScoreFile(rescored, &rescoredPages));
    EXPECT_EQ(staves, MainScore.staveCount);
    EXPECT_EQ(1, readPages);
    EXPECT_GE(rescoredPages, 1);
}

TEST(ProgramFolder, IsTheExecutablesFolderNotTheCurrentOne) {
    HKEY product = nullptr;
    // A fresh installation record, so that the registry does not move the folder.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Velkorant\\Merrowdale", 0,
                      KEY_ALL_ACCESS | KEY_WOW64_32KEY, &product) == ERROR_SUCCESS) {
        RegDeleteTreeW(product, L"DataPath");
        RegCloseKey(product);
    }
    BoxRecorder boxes;
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    SetCurrentDirectoryW(temp);
    InitProgramFolder();
    SetCurrentDirectoryW(previous);

    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring expected(module);
    expected.erase(expected.rfind(L'\\') + 1);
    EXPECT_EQ(expected, std::wstring(ResourceFolderPath));
}

}  // namespace
