// folders.h: where the program keeps its files, and the folder chores around them.
//
// Two places belong to the program: the program folder (fonts, and "Resources"
// with the engine's data and the default pages) and the data folder under the
// user's application data folder, which holds the page store "VazadIvoza_v5"
// with its sub-folders "Saved", "PDF", "Transfers" and "Working Documents".
// Start-up fixes both (InitProgramFolder, InitDataFolder) before anything builds
// a path, then prepares the page store (SetUpPagesFolder). UI thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

const int kResourceFolderChars = 256;  // wide characters, with the terminator

// The program folder, always ending in "\"; the registry may move it elsewhere
// (SyncResourcePath). ProgramFolderPath is its copy in the ANSI code page.
extern wchar_t ResourceFolderPath[kResourceFolderChars];
extern char ProgramFolderPath[2 * kResourceFolderChars];
// The data folder: the application data folder + "\Velkorant", no trailing "\".
extern wchar_t DataFolderPath[MAX_PATH];

// ---- Start-up ----

// Makes folder the program folder (adding the "\" when missing) and refreshes
// the ANSI copy. False, and nothing changed, when it does not fit.
bool SetProgramFolder(const wchar_t* folder);
// The folder of the running executable, ending in "\". False when it cannot be had.
bool ExecutableFolder(wchar_t* folder, size_t capacity);
// The start-up form: the executable's folder, then the folder recorded with the
// installation (SyncResourcePath), then the ANSI copy.
void InitProgramFolder();

// The user's application data folder (CSIDL_APPDATA). False when the shell
// cannot say or the path does not fit.
bool GetAppDataFolder(wchar_t* folder, size_t capacity);
// Sets DataFolderPath from the application data folder. False when there is none.
bool InitDataFolder();
// Tests: stands in for the application data folder (null restores the real one),
// so that set-up runs in a temporary profile. Tests that start the program
// itself set the environment variable MERROWDALE_TEST_APPDATA instead (a test
// hook, read once per process, used when no override is set).
void SetAppDataFolderForTesting(const wchar_t* folder);

// Creates the data folder, the page store and its sub-folders where missing; a
// store without "!Index" is filled from an older store (the program folder's
// "VazadIvoza", then the data folder's) or from "Resources\Default VazadIvoza".
// An older store in the program folder is removed once copied. Failures are
// ignored: a missing store shows up when its files are opened.
void SetUpPagesFolder();

// ---- Paths ----

// The folder part of path with its final "\" or "/"; "." for a bare name.
std::wstring FolderOf(const wchar_t* path);
// The part of path after its last backslash: the whole path without one, "" for null.
const wchar_t* FileNameOf(const wchar_t* path);

// Each writes a full path; false, with an empty destination, when it does not fit.

// DataFolderPath + "\VazadIvoza_v5\" + name.
bool BuildPagesPath(wchar_t* destination, size_t capacity, const wchar_t* name);
// A stored handwriting-mode score in the page store: name + ".bwp" when flags
// hold kStoredScoreBwpFlag, else name + ".svl".
const int32_t kStoredScoreBwpFlag = 0x800;
bool BuildStoredScorePath(wchar_t* destination, size_t capacity, const wchar_t* name, int32_t flags);
// ResourceFolderPath + "Resources\" + name.
bool BuildResourcesPath(wchar_t* destination, size_t capacity, const wchar_t* name);

template <size_t N>
bool BuildPagesPath(wchar_t (&destination)[N], const wchar_t* name) {
    return BuildPagesPath(destination, N, name);
}
template <size_t N>
bool BuildStoredScorePath(wchar_t (&destination)[N], const wchar_t* name, int32_t flags) {
    return BuildStoredScorePath(destination, N, name, flags);
}
template <size_t N>
bool BuildResourcesPath(wchar_t (&destination)[N], const wchar_t* name) {
    return BuildResourcesPath(destination, N, name);
}

// ---- Folder chores ----

// Deletes what the search pattern matches (a folder followed by "\*", or a
// narrower pattern such as "...\TDir*"): files, and sub-folders with all their
// contents; names beginning with "." are skipped. Always returns 0.
// It does nothing unless the pattern's folder lies, as a canonical full path,
// inside the data folder or the program folder's older store "VazadIvoza"; nor
// for a null or empty pattern, one that starts with "*", or one of 11 characters
// or fewer. Junctions and symbolic links to folders are never entered: they and
// whatever they point at are left alone.
int EmptyFolder(const wchar_t* pattern);

// Copies what sourcePattern matches into destinationFolder with one shell copy
// and no user interface. Both must fit 260 characters. True on success.
bool CopyFolderContents(const wchar_t* sourcePattern, const wchar_t* destinationFolder);

// Bytes free to the user on the volume of path (the current volume for null).
// kPlentyOfDiskSpace when 4 GB or more are free or the figure cannot be had.
// Callers compare it unsigned with 1 MB (stop) and 4 MB (warn).
const uint32_t kPlentyOfDiskSpace = 0x80000000u;
uint32_t GetFreeDiskSpace(const wchar_t* path);

// Tests: answers the free-space question instead of the system (null restores
// it). The query returns false when the system cannot say.
using DiskFreeSpaceQuery = bool (*)(const wchar_t* path, uint64_t* bytesFreeToCaller);
void SetDiskFreeSpaceQueryForTesting(DiskFreeSpaceQuery query);
