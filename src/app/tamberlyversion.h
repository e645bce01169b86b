// tamberlyversion.h: the file version of the outside notation program's
// executable, which decides how scores are handed to it.
#pragma once

struct FileVersionParts {
    int major, minor, build, revision;
};

// The four parts of the executable's file version; all 0 when the file has no
// version information (or the program was not found).
FileVersionParts ReadFileVersionParts(const wchar_t* path);
// ReadFileVersionParts of the executable that DetectTamberly found.
FileVersionParts GetTamberlyFileVersion();
