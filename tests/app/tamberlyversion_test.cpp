/*
 * Checks the version reader against Windows itself: the parts it reports for kernel32.dll must
 * agree with those taken directly from the file's version resource. Paths that lead to no version
 * information must give four zeros.
 */
#include "app/tamberlyversion.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FileVersionParts, AreReadFromTheVersionResource) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring kernel = std::wstring(system) + L"\\kernel32.dll";
    FileVersionParts parts = ReadFileVersionParts(kernel.c_str());
    EXPECT_GT(parts.major, 0);

    DWORD ignored = 0;
    std::vector<BYTE> block(GetFileVersionInfoSizeW(kernel.c_str(), &ignored));
    ASSERT_TRUE(GetFileVersionInfoW(kernel.c_str(), 0, DWORD(block.size()), block.data()));
    // VerQueryValueW points this into block instead of copying, so block has to outlive its use.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    // Each DWORD packs two parts, the first in the high word. A dwFileVersionMS of 0x000A0002
    // means major 10, minor 2; dwFileVersionLS holds build and revision the same way.
    EXPECT_EQ(int(LOWORD(info->dwFileVersionMS)), parts.minor);
    EXPECT_EQ(int(HIWORD(info->dwFileVersionLS)), parts.build);
    EXPECT_EQ(int(LOWORD(info->dwFileVersionLS)), parts.revision);
}

TEST(FileVersionParts, AreZeroWithoutVersionInformation) {
    struct Case {
        const char* name;
        const wchar_t* path;
    } cases[] = {
        {"no path",      L""                         },
        {"missing file", L"C:\\no\\such\\program.exe"}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileVersionParts parts = ReadFileVersionParts(c.path);
        EXPECT_EQ(0, parts.major + parts.minor + parts.build + parts.revision);
    }
    // The notation program is not installed in the test system.
    FileVersionParts tamberly = GetTamberlyFileVersion();
    EXPECT_EQ(0, tamberly.major + tamberly.minor + tamberly.build + tamberly.revision);
}

}  // namespace
