// Tests of the private font loading: the fonts copied beside the program are
// found after loading, only for this process, and gone after unloading.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/programfonts.h"

namespace {

// "Resources\Fonts" beside the program the build made (a Unix path: under
// Wine the host's root is drive Z:).
std::wstring ProgramFontsFolder() {
    std::string exe = MERROWDALE_EXE;
    std::wstring path(exe.begin(), exe.end());
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (!path.empty() && path[0] == L'\\') path = L"Z:" + path;
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"Resources\\Fonts";
}

struct FaceQuery {
    const wchar_t* fullName;  // null: any font of the family
    bool found;
};

int CALLBACK MatchFullName(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) {
    auto* query = reinterpret_cast<FaceQuery*>(data);
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font)->elfFullName;
    if (query->fullName && lstrcmpiW(full, query->fullName) != 0) return 1;
    query->found = true;
    return 0;
}

// As the renderer looks for its music face: a font of the family whose full
// name matches, ignoring case.
bool FaceInstalled(const wchar_t* family, const wchar_t* fullName = nullptr) {
    HDC dc = GetDC(nullptr);
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, family, LF_FACESIZE);
    FaceQuery query{fullName, false};
    EnumFontFamiliesExW(dc, &wanted, MatchFullName, reinterpret_cast<LPARAM>(&query), 0);
    ReleaseDC(nullptr, dc);
    return query.found;
}

bool SystemFontsFolderHolds(const wchar_t* pattern) {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring search = std::wstring(windows) + L"\\Fonts\\" + pattern;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(search.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

TEST(ProgramFonts, LoadsPrivatelyOnceAndUnloads) {
    UnloadProgramFonts();
    ASSERT_FALSE(FaceInstalled(L"Merrowdale Extra"))
        << "the music face must come from the program's own folder";

    // The music font and EB Garamond's and Tangerine's two styles each.
    EXPECT_EQ(5, LoadProgramFonts(ProgramFontsFolder().c_str()));
    EXPECT_TRUE(FaceInstalled(L"Merrowdale Extra", L"MERROWDALE EXTRA"));
    EXPECT_TRUE(FaceInstalled(L"Tangerine"));
    EXPECT_TRUE(FaceInstalled(L"EB Garamond 12", L"EB Garamond 12 Italic"));
    EXPECT_FALSE(SystemFontsFolderHolds(L"MRWDLX__.*"))
        << "nothing is installed into the system's Fonts folder";

    EXPECT_EQ(0, LoadProgramFonts(ProgramFontsFolder().c_str())) << "a second load adds nothing twice";

    UnloadProgramFonts();
    EXPECT_FALSE(FaceInstalled(L"Merrowdale Extra"));
    EXPECT_FALSE(FaceInstalled(L"Tangerine"));
    UnloadProgramFonts();  // a second release is harmless
}

TEST(ProgramFonts, MissingFolderLoadsNothing) {
    EXPECT_EQ(0, LoadProgramFonts(L"Z:\\no\\such\\folder"));
    EXPECT_EQ(0, LoadProgramFonts(L""));
    EXPECT_EQ(0, LoadProgramFonts(nullptr));
    EXPECT_FALSE(FaceInstalled(L"Merrowdale Extra"));
}

}  // namespace
