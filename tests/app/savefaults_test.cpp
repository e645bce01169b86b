// Every way the program saves a file, met by a full disk or a refused write:
// the user is told which file and why, the file saved before stays whole, no
// temporary file is left, and the same save works once the disk has room.
// The saves run through the frame's commands and the system's own save
// dialogs, as the user starts them.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/filedialogs.h"
#include "apptesting.h"
#include "filedialogdriver.h"
#include "filebytes.h"
#include "foundation/datafile.h"
#include "foundation/windowslots.h"
#include "pages/currentpages.h"
#include "pages/imagefiles.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "pages/pageimages.h"
#include "pages/sprites.h"
#include "score/scorefile.h"
#include "testscores.h"

namespace savefaults_test {

using namespace apptesting;
using namespace filedialogdriver;

// Callback for EnumThreadWindows. The Save As dialog and its question share the class #32770, so
// the Yes button tells them apart. Returning FALSE ends the enumeration with the handle stored; if
// nothing matches, the caller's null stays.
BOOL CALLBACK FindQuestion(HWND window, LPARAM found) {
    // A class name longer than the buffer is cut to 15 characters and so cannot equal the six
    // looked for.
    wchar_t name[16] = L"";
    GetClassNameW(window, name, 16);
    if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(window) && GetDlgItem(window, IDYES)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Save As into an existing file: the type, the name, OK, then Yes to the
// dialog's own question whether to replace the file.
void SaveAsDriven(int type, const std::wstring& path, const std::function<void()>& command) {
    // The command opens a modal dialog, so the steps have to be handed over before it starts. Type
    // 0 keeps the type the dialog offers, as MusicXML saving does. The type is chosen before the
    // name is entered.
    RunDriven({[type](HWND d) {
                   if (type) ChooseType(d, type);
               },
               [path](HWND d) {
                   TypeName(d, path);
                   Press(d, IDOK);
               },
               [](HWND) {
                   // The replace question is a box of its own; until it shows, this step waits.
                   HWND question = nullptr;
                   EnumThreadWindows(GetCurrentThreadId(), FindQuestion, reinterpret_cast<LPARAM>(&question));
                   if (question)
                       Press(question, IDYES);
                   else
                       RepeatThisStep();
               }},
              command);
}

// Gives the wording Windows has for an error, in the language of the machine, so the tests need no
// fixed text. The line end and spaces that FormatMessage adds are trimmed, because the text is
// searched for inside a longer message.
std::wstring SystemText(DWORD error) {
    wchar_t text[256] = L"";
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                             text, 256, nullptr);
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L' ')) text[--n] = 0;
    return text;
}

// Lists plain files and skips folders. A folder that is missing or cannot be read gives an empty
// list. Comparing the lists from before and after a save shows a leftover temporary file by its
// name.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

class SaveFaults : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenTestProfile(L"savefaults", &profile_));
        folder_ = profile_ + L"\\saved";
        CreateDirectoryW(folder_.c_str(), nullptr);
        GlobalSettingsBefore();
        Tokens t;
        // One full bar, four notes of duration 5 in Time(4, 5), so that every score format has
        // something to write.
        t.Clef(1).Time(4, 5).Note(5).Note(5).Note(5).Note(5).BarEnd().SystemEnd().End();
        score_.Set(1, t.bytes, 5, false, L"Flute");
        score_.Finish();
        ScorePages.pageCount = 1;
        // With a path already set, the plain Save writes there and needs no dialog.
        wcscpy_s(ScoreFilePath, In(L"song.opt").c_str());
        // One stored page with an image, shown in a page window of its own.
        PageRecord page = {};
        // Folder number 3 is the one DataFile() asks for, so the stored page and the path checked
        // belong together.
        page.folderNumber = 3;
        page.pageId = 7;
        PageList.records[0] = page;
        PageList.count = 1;
        CurrentStoredPage = 0;
        const int32_t width = 64, height = 48;
        // Room for the pixels, the part of the sprite before its pixel rows, and 100 spare bytes
        // for the area's own data.
        size_t bytes = size_t(SpriteImageBytes(width, height, kSpriteMode1Bit)) + kSpritePixelRows + 100;
        // The area lives inside the calloc block. TearDown passes area_ to free, which relies on
        // InitSpriteArea returning the start of that block.
        area_ = InitSpriteArea(calloc(1, bytes), int32_t(bytes));
        ASSERT_EQ(nullptr, CreateSprite(area_, "scanned", width, height, kSpriteMode1Bit));
        PageImageAreas.pageImage = area_;
        // The window is never shown; its handle is what SaveCommand is given to save the page
        // image rather than the score.
        pageWindow_ =
            CreateWindowW(L"STATIC", L"page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ScannedChildWindow = pageWindow_;
    }
    void TearDown() override {
        // The fault is global, so it is lifted before anything else is cleaned up.
        SetWriteFault(WriteFault::kNone);
        // The globals let go of the window and the image before these are destroyed and freed.
        ScannedChildWindow = nullptr;
        DestroyWindow(pageWindow_);
        PageImageAreas.pageImage = nullptr;
        free(area_);
        PageList.count = 0;
        CurrentStoredPage = -1;
        ScorePages.pageCount = 0;
        // The names of earlier saves would otherwise be offered to, or used by, the next test in
        // the process.
        SavedImageNames = {};
        ScoreMusicXmlFileName.clear();
        ScoreNiffFileName.clear();
        wcscpy_s(ScoreFilePath, kDefaultScoreName);
        CloseTestProfile(profile_);
    }
    void GlobalSettingsBefore() { ScoreSaveVersion = 0; }
    std::wstring In(const wchar_t* name) const { return folder_ + L"\\" + name; }
    // An empty name gives the page store folder itself, ending in a backslash; the last test
    // builds on that.
    std::wstring PagesFile(const wchar_t* name) const {
        wchar_t path[MAX_PATH];
        BuildPagesPath(path, name);
        return path;
    }
    std::wstring DataFile() const {
        wchar_t path[MAX_PATH];
        BuildDataFilePath(path, MAX_PATH, 3);
        return path;
    }
    std::wstring IndexFile() const {
        wchar_t path[MAX_PATH];
        BuildPageIndexPath(path, MAX_PATH);
        return path;
    }

    std::wstring profile_, folder_;
    TestScore score_;
    SpriteArea* area_ = nullptr;
    HWND pageWindow_ = nullptr;
    BoxRecorder boxes_;
};

TEST_F(SaveFaults, EverySaveTellsTheUserAndKeepsTheFileSavedBefore) {
    struct SavePath {
        const char* name;
        // A function and not a string, so the path is worked out when the loop reaches the entry.
        std::function<std::wstring()> target;
        // Gets the target path, but the saves that find their file through program state ignore
        // it: Save, the backup, the page list and the page data.
        std::function<void(const std::wstring& path)> save;
    };
    const SavePath saves[] = {
        {"Save",               [&] { return In(L"song.opt"); },
         [](const std::wstring&) { SaveCommand(nullptr, kTargetScoreWindow); }                                               },
        {"Save As",            [&] { return In(L"copy.opt"); },
         [](const std::wstring& p) {
             SaveAsDriven(kSaveScoreCurrent, p, [] { SaveAsCommand(nullptr, kTargetScoreWindow); });
         }                                                                                                                   },
        {"Save MusicXML",      [&] { return In(L"song.xml"); },
         [](const std::wstring& p) {
             SaveAsDriven(0, p, [] { SaveMusicXmlCommand(nullptr, kTargetScoreWindow); });
         }                                                                                                                   },
        {"Save As MIDI",       [&] { return In(L"song.mid"); },
         [](const std::wstring& p) {
             SaveAsDriven(kSaveMidi, p, [] { SaveAsCommand(nullptr, kTargetScoreWindow); });
         }                                                                                                                   },
        {"Save As NIFF",       [&] { return In(L"song.nif"); },
         [](const std::wstring& p) {
             SaveAsDriven(kSaveNiff, p, [] { SaveAsCommand(nullptr, kTargetScoreWindow); });
         }                                                                                                                   },
        {"page image as TIFF", [&] { return In(L"page.tif"); },
         [this](const std::wstring& p) {
             // Setting the last saved name and the type beforehand lets SaveCommand write the
             // image without a dialog. The BMP entry does the same with its own name and type 2.
             wcscpy_s(SavedImageNames.tiff.lastSaved, p.c_str());
             PageSaveType = 1;
             SaveCommand(pageWindow_, 0);
         }                                                                                                                   },
        {"page image as BMP",  [&] { return In(L"page.bmp"); },
         [this](const std::wstring& p) {
             wcscpy_s(SavedImageNames.bmp.lastSaved, p.c_str());
             PageSaveType = 2;
             SaveCommand(pageWindow_, 0);
         }                                                                                                                   },
        {"backup score",       [&] { return PagesFile(kBackupFileName); },
         [](const std::wstring&) { AutoSaveBackup(true, true); }                                                             },
        {"page list",          [&] { return IndexFile(); },                [](const std::wstring&) { WritePageIndex(); }     },
        {"stored page data",   [&] { return DataFile(); },                 [](const std::wstring&) { SavePageData(nullptr); }},
    };
    const struct {
        const char* name;
        WriteFault fault;
        // How many bytes get through before the writing fails. It matters for the message: access
        // denied at 0 is met as a file that cannot be opened, after 10 bytes as one that was not
        // written properly.
        uint64_t after;
        // The box must begin with this text.
        const wchar_t* text;
        DWORD reason;
    } faults[] = {
        {"disk full after 20 bytes", WriteFault::kDiskFull,     20, L"Bytes were not stored properly",
         ERROR_DISK_FULL                                                                                                  },
        {"disk full at once",        WriteFault::kDiskFull,     0,  L"Bytes were not stored properly", ERROR_DISK_FULL    },
        {"refused file",             WriteFault::kAccessDenied, 0,  L"File could not be opened",       ERROR_ACCESS_DENIED},
        {"refused after 10 bytes",   WriteFault::kAccessDenied, 10, L"Bytes were not stored properly",
         ERROR_ACCESS_DENIED                                                                                              },
    };
    // Ten saves meet four faults each. Every round starts from a good file, fails on it once and
    // then saves again, so the last step of one round prepares the next.
    for (const SavePath& save : saves) {
        const std::wstring path = save.target();
        // The listing covers the target's own folder, where a temporary file beside the target
        // would show.
        const std::wstring folder = path.substr(0, path.rfind(L'\\'));
        gBoxes.clear();
        // A first save without a fault puts the file in place; otherwise there would be nothing
        // whose survival could be checked. The two ASSERTs stop the test if it fails.
        save.save(path);
        ASSERT_TRUE(gBoxes.empty()) << save.name << " without a fault: " << testing::PrintToString(gBoxes);
        ASSERT_FALSE(ReadBytes(path).empty()) << save.name << " wrote nothing";
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(save.name) + ", " + f.name);
            // As saved last (a backup carries its time, so each save differs).
            const std::vector<uint8_t> before = ReadBytes(path);
            const std::vector<std::wstring> filesBefore = FilesIn(folder);
            gBoxes.clear();
            // The fault is tied to the target's path and lifted straight after the save, before
            // the file is read back.
            SetWriteFault(f.fault, f.after, path.c_str());
            save.save(path);
            SetWriteFault(WriteFault::kNone);
            // This has to be an ASSERT, because the next line reads the first entry.
            ASSERT_EQ(1u, gBoxes.size()) << "one message, not none and not a pile";
            const std::wstring& box = gBoxes[0];
            // Position 0, so the message opens with the text; the path and the system's reason may
            // stand anywhere in it.
            EXPECT_EQ(0u, box.find(f.text)) << testing::PrintToString(box);
            EXPECT_NE(std::wstring::npos, box.find(path)) << "the file is named";
            EXPECT_NE(std::wstring::npos, box.find(SystemText(f.reason))) << "and the system's reason";
            // The bytes are compared, not just the size, so a file that was cut short or partly
            // overwritten is noticed.
            EXPECT_EQ(before, ReadBytes(path)) << "the file saved before is whole";
            EXPECT_EQ(filesBefore, FilesIn(folder)) << "no temporary file is left";

            gBoxes.clear();
            // The same save again with no fault: it must succeed silently, which also shows that
            // the failed one left nothing locked or marked as in progress.
            save.save(path);
            EXPECT_TRUE(gBoxes.empty()) << "the program goes on: the next save works";
        }
    }
}

// A backup that fails shows its message once: the message box's own loop keeps
// the score window's timer running, and each tick asks for a backup again.
TEST_F(SaveFaults, AFailingBackupAsksOnceWhileItsMessageIsOpen) {
    // Static, so that the lambdas below can use them without captures.
    static int32_t now = 0;
    SetPagesClockForTesting([] { return now; });
    static int asks = 0;
    // A static is initialised once per process, so a repeated run of the test has to reset it
    // here.
    asks = 0;
    // Plays the part of the box's message loop. Each of the five ticks moves the clock on by
    // 12000, from 1000000 to 1060000 in all, and asks for a backup while the first message is
    // still open.
    SetMessageBoxHandler([](HWND, const wchar_t* text, const wchar_t*, UINT) {
        gBoxes.push_back(text);
        // Ticks while the box is open, the last one ten minutes on.
        for (int tick = 0; tick < 5; tick++) {
            now += 12000;
            asks++;
            // The request must return without a message. If it showed one, this handler would be
            // entered again from inside itself, and both counts checked at the end would grow.
            AutoSaveBackup(false, false);
        }
        return IDOK;
    });
    SetWriteFault(WriteFault::kDiskFull, 0, kBackupFileName);
    now = 1000000;
    // The one call from outside. It fails at the first byte and opens the box, and the ticks run
    // before it returns.
    AutoSaveBackup(true, true);
    SetWriteFault(WriteFault::kNone);
    // Back to the recording handler the fixture works with, and the program's own clock.
    SetMessageBoxHandler(RecordBox);
    SetPagesClockForTesting(nullptr);
    // Five requests show that the handler ran through once and that the ticks really took place.
    EXPECT_EQ(5, asks);
    EXPECT_EQ(1u, gBoxes.size()) << testing::PrintToString(gBoxes);
}

// What a killed save leaves in the page store is gone at the next start,
// from the store and from its page folders; other files stay.
TEST_F(SaveFaults, TheStartRemovesWhatKilledSavesLeftInThePageStore) {
    const std::wstring store = PagesFile(L"");
    const std::wstring page = store + L"Dir0003";
    CreateDirectoryW(page.c_str(), nullptr);
    // These share a pattern: the file's name, then .~ with four characters, then .tmp. Two lie in
    // the store and one in a page folder, so both places have to be searched.
    const std::vector<std::wstring> left = {store + L"_BackupFile_.~1F2E.tmp", store + L"!Index.~0001.tmp",
                                            page + L"\\Data0003.~ABCD.tmp"};
    // The near misses: notes.tmp has the ending but not the .~ part, and Data0003 is the finished
    // file beside an unfinished save of it.
    const std::vector<std::wstring> kept = {store + L"notes.tmp", page + L"\\Data0003"};
    for (const auto& path : left) WriteBytes(path, {1, 2, 3});
    for (const auto& path : kept) WriteBytes(path, {4, 5});
    // The return value is the number of files removed, two from the store and one from the page
    // folder.
    EXPECT_EQ(3, RemoveUnfinishedPageStoreSaves());
    for (const auto& path : left)
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str())) << path;
    for (const auto& path : kept)
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str())) << path;
    // The page folder can be removed only when empty, so the file that was kept goes first.
    DeleteFileW(kept[1].c_str());
    RemoveDirectoryW(page.c_str());
}

}  // namespace savefaults_test
