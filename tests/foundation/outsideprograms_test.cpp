#include "foundation/outsideprograms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace outsideprograms_test {

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// The registry entries an installer leaves, written into this test's own Wine
// prefix and removed again; and a folder with stand-in executables.
class InstalledTamberly : public testing::Test {
protected:
    // Clears the keys and the cached answer before anything else, as a run that was broken off may
    // have left entries behind.
    void SetUp() override {
        RemoveKeys();
        ForgetTamberlyDetection();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // A fresh folder per test: a stand-in executable still mapped by the
        // previous test's version query must not be in this test's way.
        static int next = 0;
        folder_ = std::wstring(temp) + L"tamberly_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                  std::to_wstring(next++);
        CreateDirectoryW(folder_.c_str(), nullptr);
        wchar_t system[MAX_PATH];
        GetSystemDirectoryW(system, MAX_PATH);
        versioned_ = std::wstring(system) + L"\\kernel32.dll";  // carries a version everywhere
    }
    void TearDown() override {
        RemoveKeys();
        ForgetTamberlyDetection();
        for (const wchar_t* name : {L"Tamberly.exe", L"Tamberly Starter.exe", L"Tamberly Premier.exe"})
            DeleteFileW((folder_ + L"\\" + name).c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    // The 64-bit and 32-bit registry views are separate trees, so both are cleared. The whole Quil
    // key goes, with all editions under it; a view that cannot be opened is passed over.
    static void RemoveKeys() {
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            HKEY software;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view, &software) !=
                ERROR_SUCCESS)
                continue;
            RegDeleteTreeW(software, L"Quil");
            RegCloseKey(software);
        }
    }
    // HKLM\SOFTWARE\Quil\<edition>\ApplicationPath, default value of the given type and bytes.
    static void WriteApplicationPath(REGSAM view, const wchar_t* edition, DWORD type, const void* data,
                                     DWORD bytes) {
        std::wstring path = std::wstring(L"SOFTWARE\\Quil\\") + edition + L"\\ApplicationPath";
        HKEY key;
        // Creates the missing keys along the path too, so the edition's key needs no call of its
        // own.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS | view, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), bytes));
        RegCloseKey(key);
    }
    // Stores the text with its terminator, as a well-formed entry has it: a folder of 10
    // characters gives (10 + 1) * 2 = 22 bytes.
    static void WriteFolder(REGSAM view, const wchar_t* edition, const std::wstring& folder) {
        WriteApplicationPath(view, edition, REG_SZ, folder.c_str(),
                             DWORD((folder.size() + 1) * sizeof(wchar_t)));
    }
    // The copy is a library under a program's name, which is enough because only its version
    // information is wanted. FALSE allows overwriting, as several rows of a table place the same
    // name.
    void PlaceVersioned(const wchar_t* name) {
        ASSERT_TRUE(CopyFileW(versioned_.c_str(), (folder_ + L"\\" + name).c_str(), FALSE));
    }
    // A plain text file has no version resource, so the version query finds nothing in it.
    void PlaceUnversioned(const wchar_t* name) {
        FILE* f = _wfopen((folder_ + L"\\" + name).c_str(), L"wb");
        ASSERT_NE(nullptr, f);
        std::fputs("not a program", f);
        std::fclose(f);
    }
    std::wstring folder_, versioned_;
};

TEST_F(InstalledTamberly, FindsTheEditionsExecutableAndItsVersion) {
    struct Case {
        const char* name;
        REGSAM view;
        const wchar_t* edition;
        bool trailingBackslash;
        const wchar_t* executable;
    };
    const Case cases[] = {
        {"the current product",               KEY_WOW64_64KEY, L"Tamberly",         false, L"Tamberly.exe"        },
        {"a folder that ends in a backslash", KEY_WOW64_64KEY, L"Tamberly",         true,  L"Tamberly.exe"        },
        {"the starter edition",               KEY_WOW64_64KEY, L"Tamberly Starter", false, L"Tamberly Starter.exe"},
        {"an older version",                  KEY_WOW64_64KEY, L"Tamberly 7.5",     false, L"Tamberly.exe"        },
        {"a 32-bit installation",             KEY_WOW64_32KEY, L"Tamberly",         false, L"Tamberly.exe"        },
    };
    // Each row needs the keys and the cached answer cleared, or it would get the result of the row
    // before. The executables stay in the folder, so the edition has to decide which one is
    // chosen.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveKeys();
        ForgetTamberlyDetection();
        PlaceVersioned(c.executable);
        WriteFolder(c.view, c.edition, folder_ + (c.trailingBackslash ? L"\\" : L""));

        ASSERT_EQ(1, DetectTamberly());
        // Holds for both spellings of the folder: exactly one backslash may stand before the name.
        EXPECT_EQ(Narrow(folder_ + L"\\" + c.executable), Narrow(TamberlyProgram.executablePath));
        EXPECT_GT(TamberlyProgram.version, 0.0);
    }
}

// Both files exist, so the choice depends on the version alone: Tamberly.exe is looked at first
// and gives way because it has none.
TEST_F(InstalledTamberly, FallsBackToTheTopEditionsExecutableWhenTheFirstHasNoVersion) {
    PlaceUnversioned(L"Tamberly.exe");
    PlaceVersioned(L"Tamberly Premier.exe");
    WriteFolder(KEY_WOW64_64KEY, L"Tamberly", folder_);
    ASSERT_EQ(1, DetectTamberly());
    EXPECT_EQ(Narrow(folder_ + L"\\Tamberly Premier.exe"), Narrow(TamberlyProgram.executablePath));
    EXPECT_GT(TamberlyProgram.version, 0.0);
}

// A version of 0.0 together with a result of 1 means found but unknown, so the version alone does
// not tell whether the program is installed.
TEST_F(InstalledTamberly, AnUnversionedExecutableIsFoundWithVersionZero) {
    PlaceUnversioned(L"Tamberly Starter.exe");
    PlaceVersioned(L"Tamberly Premier.exe");  // the starter edition has no fallback
    WriteFolder(KEY_WOW64_64KEY, L"Tamberly Starter", folder_);
    ASSERT_EQ(1, DetectTamberly());
    EXPECT_EQ(Narrow(folder_ + L"\\Tamberly Starter.exe"), Narrow(TamberlyProgram.executablePath));
    EXPECT_EQ(0.0, TamberlyProgram.version);
}

TEST_F(InstalledTamberly, AnUnterminatedRegistryTextIsEndedWhereItsBytesEnd) {
    PlaceVersioned(L"Tamberly.exe");
    std::wstring padded = folder_ + L"XYZ";  // the bytes after the folder are not part of the value
    // The byte count stops after the folder, so the registry holds a text without a terminator.
    // The reader has to end it by the size it is given, not by searching for a zero.
    WriteApplicationPath(KEY_WOW64_64KEY, L"Tamberly", REG_SZ, padded.c_str(),
                         DWORD(folder_.size() * sizeof(wchar_t)));
    ASSERT_EQ(1, DetectTamberly());
    EXPECT_EQ(Narrow(folder_ + L"\\Tamberly.exe"), Narrow(TamberlyProgram.executablePath));
}

TEST_F(InstalledTamberly, RefusesEntriesThatAreNotAUsablePath) {
    struct Case {
        const char* name;
        DWORD type;          // REG_NONE: no entries at all
        size_t folderChars;  // letters of the folder after the drive; 0: an empty text
    };
    // The last row's folder fits by itself: 3 characters for the drive and 250 letters make 253.
    // With the 13 characters of \Tamberly.exe it comes to 266, more than the 260 of MAX_PATH.
    const Case cases[] = {
        {"no entries at all",                         REG_NONE,  0            },
        {"a number",                                  REG_DWORD, 0            },
        {"an empty folder",                           REG_SZ,    0            },
        {"a folder longer than a path",               REG_SZ,    400          },
        {"a folder that leaves no room for the name", REG_SZ,    MAX_PATH - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveKeys();
        ForgetTamberlyDetection();
        if (c.type == REG_DWORD) {
            DWORD value = 7;
            WriteApplicationPath(KEY_WOW64_64KEY, L"Tamberly", REG_DWORD, &value, sizeof value);
        } else if (c.type == REG_SZ) {
            WriteFolder(KEY_WOW64_64KEY, L"Tamberly",
                        c.folderChars ? L"C:\\" + std::wstring(c.folderChars, L'x') : L"");
        }
        // A refusal also has to leave the path empty and the version at zero, so that no
        // half-built path remains in TamberlyProgram.
        EXPECT_EQ(0, DetectTamberly());
        EXPECT_EQ(std::wstring(L""), TamberlyProgram.executablePath);
        EXPECT_EQ(0.0, TamberlyProgram.version);
    }
}

// Both answers are kept, the negative as well as the positive: installing after a 0 changes
// nothing until the cache is dropped, and removing the keys after a 1 changes nothing either.
TEST_F(InstalledTamberly, TheAnswerIsCachedForTheProcess) {
    EXPECT_EQ(0, DetectTamberly());
    PlaceVersioned(L"Tamberly.exe");
    WriteFolder(KEY_WOW64_64KEY, L"Tamberly", folder_);
    EXPECT_EQ(0, DetectTamberly()) << "installed after the first look";
    ForgetTamberlyDetection();
    EXPECT_EQ(1, DetectTamberly());
    RemoveKeys();
    EXPECT_EQ(1, DetectTamberly()) << "removed after the first look";
}

}  // namespace outsideprograms_test
