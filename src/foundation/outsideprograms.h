// outsideprograms.h: finds the outside notation program (Tamberly) that the
// send-to command hands scores to, through the registry entries of its installer.
#pragma once

#include <windows.h>

#include <string>

struct OutsideProgramRecord {
    wchar_t executablePath[MAX_PATH];  // empty until found
    double version;                    // the executable's major version; 0 when not found or unversioned
};
extern OutsideProgramRecord TamberlyProgram;

// 1 when the program's registry entries were found (TamberlyProgram then holds
// its executable and version), else 0. Looks once per process; later calls
// give the same answer.
int DetectTamberly();

// The major part of a program file's version; 0 for a file without version
// information.
int ReadProgramMajorVersion(const std::wstring& path);

// Tests: forgets the cached answer so that the next call looks again.
void ForgetTamberlyDetection();
