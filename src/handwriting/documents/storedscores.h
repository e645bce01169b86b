// storedscores.h: stored handwritten scores on disk: opening a stored score's
// own file, renaming a score with its files, and the frame's save of the
// note-track project. UI thread.
#pragma once

#include <string>

#include "handwriting/documents/storedscorenames.h"

// The entry's own file: pages folder + name + ".bwp" (flag 0x800) or ".svl";
// empty when the name fails the rename rule or the path does not fit.
std::wstring StoredScoreFilePath(const StoredScoreEntry& entry);
// Reads the current entry's file into the handwriting document (a new score
// named after it); a file that cannot be read leaves a fresh empty score.
// False when there is no current entry or file, or the read failed.
bool OpenHandwrittenScoreFile();
// Gives the score's files (its own file and the ".xml", ".mid", ".opt"
// companions) and its entry the new name, cut to 228 characters. False for a
// name the rename rule refuses or when a file of the new name exists.
bool RenameStoredScore(StoredScoreEntry& entry, const std::wstring& newName);
// Writes the note-track project in its saved form to path and remembers the
// path; false (the old file untouched) when the write fails.
bool SaveProjectFileAs(const wchar_t* path);
