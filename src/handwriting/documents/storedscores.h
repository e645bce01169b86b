// storedscores.h: stored handwritten scores on disk: opening a stored score's
// own file, renaming a score with its files, and the frame's save of the
// note-track project. UI thread.
#pragma once

#include <optional>
#include <string>

#include "handwriting/documents/storedscorenames.h"

// What stored scores ask of the shell. Unset: every prompt is cancelled.
struct StoredScoreHooks {
    // The program's one-line prompt: the answer, or null when cancelled.
    const wchar_t* (*promptForText)(const wchar_t* prompt, const wchar_t* defaultText) = nullptr;
};
void SetStoredScoreHooks(const StoredScoreHooks& hooks);
StoredScoreHooks GetStoredScoreHooks();

// Asks for a new name of the entry ("Rename score") until the answer passes the
// rename rule and no other score has it (an error box says so each time it
// does not); nothing when the user cancels.
std::optional<std::wstring> PromptRenameScore(const StoredScoreEntry* entry);
// The score's name in the title tapped: the current score renamed as the user
// answers; nothing without a current score.
void RenameCurrentStoredScore();
// Empties the handwriting document for another score: the menus closed, the
// pen's press and drag ended, the recogniser waited for (10 s at most), the
// undo history and every part with its ink gone, stroke ids from 1. Unless
// the entry is kept: no current score, scrolled to the origin with part 0
// current and the empty score's instrument menu shown.
void ClearHandwritingScore(bool keepEntry);
// A new score's texts and flags: no title, the preferences' composer and
// copyright lines for new scores, and the transposed-pitch question not asked
// (the score before it may have answered it).
void ResetNewScoreDocument();
// The preferences' composer and copyright lines for new scores, each cut to
// the score text's length (kScoreTextChars with its 0).
void CopyDefaultScoreTexts(wchar_t* composer, wchar_t* copyright);

// The entry's own file: pages folder + name + ".bwp" (flag 0x800) or ".svl";
// empty when the name fails the rename rule or the path does not fit.
std::wstring StoredScoreFilePath(const StoredScoreEntry& entry);
// Reads the current entry's file into the handwriting document (a new score
// named after it); a file that cannot be read leaves a fresh empty score.
// False when there is no current entry or file, or the read failed.
bool OpenHandwrittenScoreFile();
// The same for a score file anywhere (File > Open): the read guarded by the
// ".fopencrash" marker, the current part and staff made valid, the window's
// controls, title and recognition brought up to date.
bool OpenHandwrittenScoreFileAt(const wchar_t* path);
// Gives the score's files (its own file and the ".xml", ".mid", ".opt"
// companions) and its entry the new name, cut to 228 characters. False for a
// name the rename rule refuses or when a file of the new name exists. The
// window's title follows.
bool RenameStoredScore(StoredScoreEntry& entry, const std::wstring& newName);
// Writes the note-track project in its saved form to path and remembers the
// path; false (the old file untouched) when the write fails.
bool SaveProjectFileAs(const wchar_t* path);
