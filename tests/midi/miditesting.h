// miditesting.h: shared helpers of the MIDI tests: the shipped data folder and
// temporary files.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// The shipped data files in the source tree.
inline std::wstring ProgramDataPath(const wchar_t* name) {
    std::string folder = MERROWDALE_PROGRAM_DATA;
    return std::wstring(folder.begin(), folder.end()) + L"\\" + name;
}

inline std::wstring ProgramDataFolder() {
    std::string folder = MERROWDALE_PROGRAM_DATA;
    return std::wstring(folder.begin(), folder.end());
}

// A file in the temporary folder, written from bytes and deleted at the end.
class TempDataFile {
public:
    TempDataFile(const wchar_t* name, const std::string& bytes) {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        path_ = std::wstring(folder) + name;
        FILE* file = _wfopen(path_.c_str(), L"wb");
        if (file) {
            fwrite(bytes.data(), 1, bytes.size(), file);
            fclose(file);
        }
    }
    ~TempDataFile() { DeleteFileW(path_.c_str()); }
    const wchar_t* path() const { return path_.c_str(); }

private:
    std::wstring path_;
};
