// programfonts.cpp: private font loading (AddFontResourceExW with FR_PRIVATE),
// so that nothing outlives the process and no administrator rights are needed.
#include "app/programfonts.h"

#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

#include "foundation/folders.h"

namespace {

// Registers the font files of a folder for this process and takes them out again. LoadProgramFonts
// picks files by extension and records each path that Windows accepted in gAddedFonts; that list
// keeps a later scan from adding a file twice and tells UnloadProgramFonts what to remove.
const wchar_t* const kFontExtensions[] = {L".ttf", L".otf"};

std::vector<std::wstring> gAddedFonts;  // full paths, in the order added

bool IsFontFileName(const std::wstring& name) {
    for (const wchar_t* ext : kFontExtensions) {
        size_t n = wcslen(ext);
        // A name needs something before the extension, so a file called just ".ttf" is passed
        // over.
        if (name.size() <= n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; i++)
            same = std::towlower(name[name.size() - n + i]) == static_cast<wint_t>(ext[i]);
        if (same) return true;
    }
    return false;
}

bool AlreadyAdded(const std::wstring& path) {
    // Compared without regard to case, as Windows file names are: "C:\F\a.ttf" and "c:\f\A.TTF"
    // are one file.
    for (const std::wstring& added : gAddedFonts)
        if (CompareStringOrdinal(added.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
    return false;
}

}  // namespace

int LoadProgramFonts(const wchar_t* folder) {
    if (!folder || !folder[0]) return 0;
    std::wstring base = folder;
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((base + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int loaded = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring path = base + found.cFileName;
        if (!IsFontFileName(found.cFileName) || AlreadyAdded(path)) continue;
        // The call returns the number of fonts in the file, but a file counts once. One that gives
        // none is not recorded, so a later scan tries it again.
        if (AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) > 0) {
            gAddedFonts.push_back(path);
            loaded++;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return loaded;
}

int LoadProgramFontsFromResources() {
    wchar_t folder[MAX_PATH];
    if (!BuildResourcesPath(folder, L"Fonts")) return 0;
    return LoadProgramFonts(folder);
}

void UnloadProgramFonts() {
    // Removal has to name the same path and flag as the call that added the font.
    for (const std::wstring& path : gAddedFonts) RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    gAddedFonts.clear();
}
