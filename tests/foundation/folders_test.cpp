/*
 * Tests the folder functions against real files in a throwaway profile under the system's
 * temporary folder: building paths, filling the page store on a first run, emptying folders,
 * copying and asking for free space. TemporaryProfile points the process-wide folder paths into
 * that profile before a test and clears them afterwards, so its tests share global state and
 * cannot run side by side in one process. EmptyFolderGuard adds files inside the allowed folders
 * and others just outside them, so a test sees both what went and what had to stay.
 */
#include "foundation/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "foundation/messages.h"

namespace {

// ---- File helpers of the tests' own (plain Win32, not the code under test) ----

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// CreateDirectoryW makes one level at a time, so every parent is made first. The search starts at
// index 3 to step over the drive: for C:\a\b it finds the backslash at 4, makes C:\a and then the
// whole path. Results are ignored because a folder that already exists also counts as a failure.
void MakeFolders(const std::wstring& path) {
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

// Makes the parent folders first, so fixtures can name deep paths freely. The ASSERT leaves only
// this helper; the calling test goes on with the failure recorded.
void WriteTextFile(const std::wstring& path, const std::string& text) {
    MakeFolders(path.substr(0, path.rfind(L'\\')));
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(nullptr, f) << "cannot create the fixture file";
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// A file that cannot be opened reads as "(missing)", so a comparison tells a deleted file from an
// empty one.
std::string ReadText(const std::wstring& path) {
    std::string text;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return "(missing)";
    // An int, because EOF must stay distinct from a byte of 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) text += char(c);
    std::fclose(f);
    return text;
}

// Works depth first, since RemoveDirectoryW takes only empty folders. A folder that does not exist
// is harmless: the search fails and so does the last call, unnoticed.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // In a do-while loop, continue still evaluates the condition, so the search moves on
            // to the next entry.
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            bool directory = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            // A directory link is removed as a link and not entered; recursing would delete the
            // files of its target.
            if (directory && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(path);
            else if (directory)
                RemoveDirectoryW(path.c_str());
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(h, &found));
        // Closed before the folder is removed, because an open search handle can hold the folder
        // in place.
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

// Cuts each character down to one byte, which is exact only for ASCII. It serves for fixture names
// and for readable failure messages.
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// GetShortPathNameW returns 0 on failure and the size it needs when the buffer is too small, so
// only a result between the two is a finished name. Otherwise the long path comes back unchanged.
std::wstring ShortName(const std::wstring& path) {
    wchar_t shortPath[MAX_PATH];
    DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    return n > 0 && n < MAX_PATH ? shortPath : path;
}

std::wstring Upper(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return wchar_t(std::towupper(c)); });
    return s;
}

// A temporary user profile: an application data folder and a program folder of
// its own, with the data folder and the program folder pointing into it.
class TemporaryProfile : public testing::Test {
protected:
    // The order matters: the box handler comes first so that no message box can halt the run, and
    // the application data override must be set before InitDataFolder works out the data folder
    // from it.
    void SetUp() override {
        previousBox_ = SetMessageBoxHandler([](HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; });
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW ends its answer with a backslash, so none is added. The process id keeps
        // two test runs apart, and the RemoveTree below clears what an earlier run with the same
        // id may have left.
        root_ = std::wstring(temp) + L"folders_" + std::to_wstring(GetCurrentProcessId());
        RemoveTree(root_);
        appData_ = root_ + L"\\AppData";
        program_ = root_ + L"\\Program";
        MakeFolders(appData_);
        MakeFolders(program_);
        SetAppDataFolderForTesting(appData_.c_str());
        ASSERT_TRUE(InitDataFolder());
        ASSERT_TRUE(SetProgramFolder(program_.c_str()));
        // Spelt out here instead of being read from DataFolderPath, so the tests compare the
        // code's paths with an independent value.
        data_ = appData_ + L"\\Velkorant";
        pages_ = data_ + L"\\VazadIvoza_v5";
    }
    // The folder paths are globals that outlive the fixture; they are emptied so that a later test
    // does not work in a deleted profile. The message box handler goes back last, after the tree
    // is gone.
    void TearDown() override {
        SetAppDataFolderForTesting(nullptr);
        DataFolderPath[0] = L'\0';
        ResourceFolderPath[0] = L'\0';
        ProgramFolderPath[0] = '\0';
        RemoveTree(root_);
        SetMessageBoxHandler(previousBox_);
    }
    std::wstring root_, appData_, program_, data_, pages_;
    MessageBoxHandler previousBox_ = nullptr;
};

// The data folder carries no closing backslash, while the program folder gets one although SetUp
// passed it without. ProgramFolderPath holds the same folder in narrow characters.
TEST_F(TemporaryProfile, PathsAreBuiltFromTheProfilesFolders) {
    EXPECT_EQ(data_, DataFolderPath);
    EXPECT_EQ(program_ + L"\\", ResourceFolderPath);
    EXPECT_EQ(Narrow(program_) + "\\", ProgramFolderPath);

    wchar_t path[MAX_PATH];
    ASSERT_TRUE(BuildPagesPath(path, L"Dir0001"));
    EXPECT_EQ(pages_ + L"\\Dir0001", path);
    // The third argument chooses the extension: kStoredScoreBwpFlag gives .bwp, and 0x1000,
    // without that flag, gives .svl.
    ASSERT_TRUE(BuildStoredScorePath(path, L"Etude", kStoredScoreBwpFlag));
    EXPECT_EQ(pages_ + L"\\Etude.bwp", path);
    ASSERT_TRUE(BuildStoredScorePath(path, L"Etude", 0x1000));
    EXPECT_EQ(pages_ + L"\\Etude.svl", path);
    ASSERT_TRUE(BuildResourcesPath(path, L"otable"));
    EXPECT_EQ(program_ + L"\\Resources\\otable", path);
}

TEST_F(TemporaryProfile, PathsThatDoNotFitAreRefusedEmpty) {
    // The part of the path below AppData alone, \Velkorant\VazadIvoza_v5\Dir0001, takes 32
    // characters, so 16 can never do. The junk proves that a refusal empties the buffer instead of
    // leaving it as it was.
    wchar_t small[16] = L"junk";
    EXPECT_FALSE(BuildPagesPath(small, L"Dir0001"));
    EXPECT_EQ(std::wstring(L""), small);
    wchar_t path[MAX_PATH] = L"junk";
    // MAX_PATH letters fill the buffer by themselves, with no room for the program folder or the
    // terminator.
    EXPECT_FALSE(BuildResourcesPath(path, std::wstring(MAX_PATH, L'x').c_str()));
    EXPECT_EQ(std::wstring(L""), path);
    EXPECT_FALSE(SetProgramFolder(std::wstring(300, L'x').c_str()));
    EXPECT_EQ(program_ + L"\\", ResourceFolderPath) << "a refused folder changes nothing";
}

// Uses no fixture, so no override is in force and the answer is the real folder of the account
// running the tests.
TEST(AppDataFolder, TheShellNamesAnExistingFolder) {
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(GetAppDataFolder(folder, MAX_PATH));
    DWORD attributes = GetFileAttributesW(folder);
    // Checked before the directory bit, because INVALID_FILE_ATTRIBUTES has all bits set and would
    // pass that test too.
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << Narrow(folder);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// One starting state of the disk and the state expected after SetUpPagesFolder. Each given file
// contains its own relative path, so the text of the final "!Index" tells which source it was
// copied from.
struct FirstRunCase {
    const char* name;
    std::vector<const wchar_t*> given;     // fixture files, relative to the profile root
    std::vector<const wchar_t*> expected;  // must exist afterwards
    std::vector<const wchar_t*> gone;      // must not exist afterwards
    const wchar_t* indexFrom;              // whose "!Index" the store ends up with
};
// The rows fix the order of preference: a store that already has its "!Index" wins, then an older
// store that has one, then the default pages. They also fix the difference between the older
// stores: the one in the program folder is gone afterwards, the one in the data folder stays.
const FirstRunCase kFirstRuns[] = {
    {"default pages from the resources",
     {L"Program\\Resources\\Default VazadIvoza\\!Index",
      L"Program\\Resources\\Default VazadIvoza\\Dir0000\\Scan0000"},
     {L"AppData\\Velkorant\\VazadIvoza_v5\\Dir0000\\Scan0000"},
     {},
     L"Program\\Resources\\Default VazadIvoza\\!Index"},
    {"older store in the program folder moves across",
     {L"Program\\VazadIvoza\\!Index", L"Program\\VazadIvoza\\Dir0001\\Data0021",
      L"Program\\Resources\\Default VazadIvoza\\!Index"},
     {L"AppData\\Velkorant\\VazadIvoza_v5\\Dir0001\\Data0021",
      L"Program\\Resources\\Default VazadIvoza\\!Index"},
     {L"Program\\VazadIvoza"},
     L"Program\\VazadIvoza\\!Index"                   },
    {"older store in the data folder is copied and kept",
     {L"AppData\\Velkorant\\VazadIvoza\\!Index", L"AppData\\Velkorant\\VazadIvoza\\Dir0002\\Scan0040",
      L"Program\\Resources\\Default VazadIvoza\\!Index"},
     {L"AppData\\Velkorant\\VazadIvoza_v5\\Dir0002\\Scan0040", L"AppData\\Velkorant\\VazadIvoza\\!Index"},
     {},
     L"AppData\\Velkorant\\VazadIvoza\\!Index"        },
    {"an older store without its index is passed over",
     {L"Program\\VazadIvoza\\Dir0001\\Data0021", L"Program\\Resources\\Default VazadIvoza\\!Index"},
     {L"Program\\VazadIvoza\\Dir0001\\Data0021"},
     {L"AppData\\Velkorant\\VazadIvoza_v5\\Dir0001"},
     L"Program\\Resources\\Default VazadIvoza\\!Index"},
    {"a store that has its index is left as it is",
     {L"AppData\\Velkorant\\VazadIvoza_v5\\!Index", L"Program\\Resources\\Default VazadIvoza\\!Index",
      L"Program\\Resources\\Default VazadIvoza\\Dir0000\\Scan0000"},
     {},
     {L"AppData\\Velkorant\\VazadIvoza_v5\\Dir0000"},
     L"AppData\\Velkorant\\VazadIvoza_v5\\!Index"     },
};

TEST_F(TemporaryProfile, FirstRunFillsThePageStoreFromTheRightSource) {
    for (const FirstRunCase& c : kFirstRuns) {
        SCOPED_TRACE(c.name);
        // All rows share one profile, so both trees are cleared between them. The data folder is
        // not made again here; it appears through a row's files or through SetUpPagesFolder
        // itself.
        RemoveTree(data_);
        RemoveTree(program_);
        MakeFolders(program_);
        for (const wchar_t* file : c.given)
            WriteTextFile(root_ + L"\\" + file, Narrow(file));  // holds its own name
        std::string index = Narrow(c.indexFrom);

        SetUpPagesFolder();

        // Expected in every row, even where the store was already there and nothing had to be
        // copied. The empty name checks the store's own folder.
        for (const wchar_t* sub : {L"", L"\\Saved", L"\\PDF", L"\\Transfers", L"\\Working Documents"})
            EXPECT_TRUE(Exists(pages_ + sub)) << "missing folder " << Narrow(sub);
        EXPECT_EQ(index, ReadText(pages_ + L"\\!Index"));
        for (const wchar_t* file : c.expected) EXPECT_TRUE(Exists(root_ + L"\\" + file)) << Narrow(file);
        for (const wchar_t* file : c.gone) EXPECT_FALSE(Exists(root_ + L"\\" + file)) << Narrow(file);
    }
}

// The older store in the program folder is normally deleted once it has been copied. This test
// blocks the copy and checks that the deletion then does not happen.
TEST_F(TemporaryProfile, AFailedCopyKeepsTheOlderStore) {
    WriteTextFile(program_ + L"\\VazadIvoza\\!Index", "old index");
    // A file where the page store's folder should be: nothing can be copied there.
    RemoveTree(data_);
    // Puts a plain file under the data folder's own name, so no folder can be made below it.
    WriteTextFile(data_, "in the way");
    SetUpPagesFolder();
    EXPECT_EQ("old index", ReadText(program_ + L"\\VazadIvoza\\!Index"));
}

// ---- EmptyFolder ----

class EmptyFolderGuard : public TemporaryProfile {
protected:
    // The base SetUp must run first, since it fills in pages_, root_ and the other paths used
    // here. VelkorantOther is there because its name starts with the data folder's name, which a
    // plain comparison of beginnings would accept.
    void SetUp() override {
        TemporaryProfile::SetUp();
        for (const wchar_t* file :
             {L"\\TDir0000\\Data0001", L"\\TDir0001\\Data0021", L"\\TDir0001\\Deep\\Er\\x",
              L"\\Dir0000\\Scan0000", L"\\Undo\\Undo0000", L"\\Undo\\.keep", L"\\Transfers\\Page.opt"})
            WriteTextFile(pages_ + file, "page");
        WriteTextFile(root_ + L"\\Outside\\precious.txt", "keep me");
        WriteTextFile(appData_ + L"\\VelkorantOther\\precious.txt", "keep me");
        WriteTextFile(program_ + L"\\fonts.ttf", "keep me");
        WriteTextFile(program_ + L"\\VazadIvoza\\Dir0000\\Scan0000", "old page");
    }
    // Compares contents, not mere existence, so a file that was emptied or replaced fails as well
    // as a deleted one.
    void ExpectOutsideUntouched() {
        EXPECT_EQ("keep me", ReadText(root_ + L"\\Outside\\precious.txt"));
        EXPECT_EQ("keep me", ReadText(appData_ + L"\\VelkorantOther\\precious.txt"));
        EXPECT_EQ("keep me", ReadText(program_ + L"\\fonts.ttf"));
    }
};

TEST_F(EmptyFolderGuard, DeletesInsideTheProgramsOwnFolders) {
    // Without short names on the volume ShortName returns the long path, and the short-name row
    // below would pass without testing anything.
    ASSERT_NE(Narrow(pages_), Narrow(ShortName(pages_))) << "the store needs a short name of its own here";
    struct Case {
        const char* name;
        std::wstring pattern;
        std::vector<std::wstring> gone, kept;
    };
    // The rows run in order on one set of files and build on each other: the first empties
    // TDir0001 but leaves the folder, which the second then removes together with TDir0000. A new
    // row must not need files that an earlier one deletes.
    const Case cases[] = {
        {"a folder's files and sub-folders",
         pages_ + L"\\TDir0001\\*",
         {pages_ + L"\\TDir0001\\Data0021", pages_ + L"\\TDir0001\\Deep"},
         {pages_ + L"\\TDir0001", pages_ + L"\\TDir0000\\Data0001"}},
        {"a narrower pattern takes whole folders",
         pages_ + L"\\TDir*",
         {pages_ + L"\\TDir0000", pages_ + L"\\TDir0001"},
         {pages_ + L"\\Dir0000\\Scan0000"}                         },
        {"names beginning with a dot stay",
         pages_ + L"\\Undo\\*",
         {pages_ + L"\\Undo\\Undo0000"},
         {pages_ + L"\\Undo\\.keep"}                               },
        {"the same folder spelt in capitals",
         Upper(pages_) + L"\\DIR0000\\*",
         {pages_ + L"\\Dir0000\\Scan0000"},
         {}                                                        },
        {"the same folder by its short name",
         ShortName(pages_) + L"\\Transfers\\*",
         {pages_ + L"\\Transfers\\Page.opt"},
         {}                                                        },
        {"the program folder's older store",
         program_ + L"\\VazadIvoza\\*",
         {program_ + L"\\VazadIvoza\\Dir0000"},
         {}                                                        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, EmptyFolder(c.pattern.c_str()));
        for (const std::wstring& path : c.gone) EXPECT_FALSE(Exists(path)) << Narrow(path);
        for (const std::wstring& path : c.kept) EXPECT_TRUE(Exists(path)) << Narrow(path);
        ExpectOutsideUntouched();
    }
}

// Refused patterns return 0 just as successful ones do, so the return value tells nothing and the
// files themselves have to be checked.
TEST_F(EmptyFolderGuard, LeavesEverythingElseAlone) {
    struct Case {
        const char* name;
        std::wstring pattern;
    };
    // The climbing pattern begins with the page store's path, but its three steps up pass
    // VazadIvoza_v5, Velkorant and AppData and end in the profile root, beside Outside. The
    // program folder is refused as a whole although its VazadIvoza folder may be emptied.
    const Case cases[] = {
        {"a folder outside the allowed roots",               root_ + L"\\Outside\\*"             },
        {"a sibling whose name starts like the data folder", appData_ + L"\\VelkorantOther\\*"   },
        {"climbing out with ..",                             pages_ + L"\\..\\..\\..\\Outside\\*"},
        {"the program folder itself",                        program_ + L"\\*"                   },
        {"the profile root",                                 root_ + L"\\*"                      },
        {"a relative pattern",                               L"Outside\\precious.txt"            },
        {"a pattern starting with *",                        L"*\\" + pages_ + L"\\Undo\\*"      },
        {"11 characters",                                    L"C:\\windows*"                     },
        {"empty",                                            L""                                 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, EmptyFolder(c.pattern.c_str()));
        ExpectOutsideUntouched();
        // A refused pattern must not delete inside the page store either; the pattern starting
        // with * has the store's path in its middle.
        EXPECT_EQ("page", ReadText(pages_ + L"\\Undo\\Undo0000"));
    }
    EXPECT_EQ(0, EmptyFolder(nullptr));
}

// The same pattern deletes Undo0000 while the folders are set. With both paths cleared there is no
// root to allow it, and the file must survive.
TEST_F(EmptyFolderGuard, NothingIsAllowedBeforeTheFoldersAreKnown) {
    DataFolderPath[0] = L'\0';
    ResourceFolderPath[0] = L'\0';
    EmptyFolder((pages_ + L"\\Undo\\*").c_str());
    EXPECT_TRUE(Exists(pages_ + L"\\Undo\\Undo0000"));
}

TEST_F(EmptyFolderGuard, NeverFollowsALinkOutOfThePageStore) {
    const DWORD kDirectoryLink = 0x1 | 0x2;  // SYMBOLIC_LINK_FLAG_DIRECTORY, ..._ALLOW_UNPRIVILEGED_CREATE
    std::wstring link = pages_ + L"\\Linked";
    CreateSymbolicLinkW(link.c_str(), (root_ + L"\\Outside").c_str(), kDirectoryLink);
    // For a symbolic link this call describes the link and not its target, which is how the
    // reparse flag shows that the link was really made. Creation may fail for lack of rights, and
    // then the test is skipped.
    DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system cannot create directory links";

    // The link is met in two ways: as an entry found while the store is emptied, and as a folder
    // named in the pattern itself.
    EmptyFolder((pages_ + L"\\*").c_str());
    EmptyFolder((link + L"\\*").c_str());

    ExpectOutsideUntouched();
    EXPECT_FALSE(Exists(pages_ + L"\\Dir0000")) << "the rest of the store is emptied";
    // Removes the link alone and leaves its target. If EmptyFolder has already taken the link
    // away, the call fails without effect.
    RemoveDirectoryW(link.c_str());
}

// ---- Shell copy and free space ----

TEST_F(TemporaryProfile, CopyFolderContentsCopiesFilesAndFolders) {
    WriteTextFile(root_ + L"\\From\\a.txt", "a");
    WriteTextFile(root_ + L"\\From\\Sub\\b.txt", "b");
    MakeFolders(root_ + L"\\To");
    // The pattern *.* also matches names without a dot, so the folder Sub is copied as well. The
    // contents land directly in To, with no From folder between.
    ASSERT_TRUE(CopyFolderContents((root_ + L"\\From\\*.*").c_str(), (root_ + L"\\To").c_str()));
    EXPECT_EQ("a", ReadText(root_ + L"\\To\\a.txt"));
    EXPECT_EQ("b", ReadText(root_ + L"\\To\\Sub\\b.txt"));

    // The name alone has MAX_PATH letters; it is tried as the source and then as the destination,
    // since each has to be refused.
    std::wstring tooLong = root_ + L"\\" + std::wstring(MAX_PATH, L'x');
    EXPECT_FALSE(CopyFolderContents(tooLong.c_str(), (root_ + L"\\To").c_str()));
    EXPECT_FALSE(CopyFolderContents((root_ + L"\\From\\*.*").c_str(), tooLong.c_str()));
}

// The fake query captures nothing, so it takes its answer from these globals and leaves the path
// it was asked about in gAskedPath.
uint64_t gFakeFreeBytes = 0;
bool gFakeKnown = true;
std::wstring gAskedPath;

// The answer has 32 bits, so 4 GB and more cannot be told exactly and become 0x80000000. That
// makes 5 GB answer less than 3 GB, which gives 0xC0000000: the result suits a check for enough
// room, not a comparison of two disks.
TEST(GetFreeDiskSpace, AnswersBelowFourGigabytesAndPlentyOtherwise) {
    struct Case {
        const char* name;
        uint64_t freeBytes;
        bool known;
        uint32_t expected;
    };
    // Widened to 64 bits before the shift, so that 5 * GB does not wrap around.
    const uint64_t GB = uint64_t(1) << 30;
    const Case cases[] = {
        {"5 GB",                  5 * GB,     true,  0x80000000u},
        {"3 GB",                  3 * GB,     true,  3u << 30   },
        {"a byte under 4 GB",     4 * GB - 1, true,  0xFFFFFFFFu},
        {"exactly 4 GB",          4 * GB,     true,  0x80000000u},
        {"a full disk",           0,          true,  0          },
        {"the system cannot say", 12345,      false, 0x80000000u},
    };
    SetDiskFreeSpaceQueryForTesting([](const wchar_t* path, uint64_t* bytes) {
        gAskedPath = path ? path : L"(null)";
        *bytes = gFakeFreeBytes;
        return gFakeKnown;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gFakeFreeBytes = c.freeBytes;
        // When the query reports failure, the 12345 bytes it also delivers must be ignored.
        gFakeKnown = c.known;
        EXPECT_EQ(c.expected, GetFreeDiskSpace(L"C:\\pages\\"));
        EXPECT_EQ(L"C:\\pages\\", gAskedPath);
    }
    // Brings the real query back, which the next test relies on. The checks above are EXPECTs,
    // which do not leave the test early, so this line is reached.
    SetDiskFreeSpaceQueryForTesting(nullptr);
}

TEST(GetFreeDiskSpace, AsksTheSystemAboutARealVolume) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(temp, &freeToCaller, &total, &totalFree));
    uint64_t bytes = freeToCaller.QuadPart;
    uint32_t answer = GetFreeDiskSpace(temp);
    // Expects the same cut at 4 GB as the fake query's table. Below it the two readings are taken
    // at different moments, so they may differ by up to 64 MB.
    if (bytes >= (uint64_t(1) << 32)) {
        EXPECT_EQ(0x80000000u, answer);
    } else {
        EXPECT_NEAR(double(bytes), double(answer), 64.0 * 1024 * 1024)
            << "free space moves a little meanwhile";
    }
    EXPECT_NE(0u, GetFreeDiskSpace(nullptr)) << "the current volume";
}

}  // namespace
