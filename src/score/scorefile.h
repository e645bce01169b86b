// scorefile.h: the program's own score file (".opt") and the score's page places.
//
// One writer makes every copy of the score: the user's saves ("Ruvadaze"), the
// files sent to the outside programs, and the internal copies ("Backup" with 13
// filler bytes): undo snapshots, the automatic backup and working copies. It can
// write the older formats 3 and 4, converting the streams on the way out. Every
// write goes to a temporary file in the target's folder that replaces the target
// only once it is complete, so a failed save leaves the old file as it was.
//
// The reader parses and checks the whole file into a fresh score before it
// touches the current one: a damaged or refused file leaves the current score
// as it was.
//
// The page store, the views and the shell are later subsystems; they reach the
// score file through ScoreFileHooks. Unset hooks make the score file work on
// its own: no page store (embedded page data are dropped, missing ones written
// as the empty record), no bar timing check, no windows to refresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "score/streams.h"
#include "resources/resourceids.h"

// One place (page) of the score, 1-based like ScorePages; -1 marks unset ids and
// folder numbers.
struct ScorePagePlace {
    int32_t folderNumber = -1;  // the page's folder number in the page store
    int32_t resolution = 0;     // dots per inch
    int32_t pageId = -1;        // the page id of its PageRecord
    int32_t layoutId = -1;      // the id under which its working data were last saved
};
extern ScorePagePlace ScorePagePlaces[kMaxScorePages + 1];
// Sets every place unset.
void ClearScorePagePlaces();

// Set to 1 whenever a score file has been read; the re-attachment of slurs
// and texts to their notes tests and clears it.
extern uint8_t ScoreJustRead;
// The score has no unsaved changes; a new or cleared score counts as saved.
extern bool ScoreSaved;
// From the first page of a new score being read until it is saved or opened.
extern bool UnsavedNewScore;
// The option "&Print Guitar Tab Rhythm": a tablature stave's file bit 17 is its inverse.
extern bool PrintGuitarTabRhythm;
// The score's page size in 1/254 inch, as the renderer lays the score out.
extern int32_t ScorePageWidth254;
extern int32_t ScorePageHeight254;

const int kScoreFileLatestVersion = 5;
const int kScoreFileOldestWritten = 3;
const int kSaveCommand = IDM_SAVE;  // the frame's Save command
// Its lParam when the score is to be saved whatever document window is in
// front: a save question about the score must not save the page on show.
const int kSaveTargetScoreWindow = 256;

// What the score file needs of later subsystems. Unset entries: see above.
struct ScoreFileHooks {
    // ---- page store ----
    // The bytes of the working data file of the page in this folder; false when
    // the file is missing or cannot be read.
    bool (*readWorkingPageData)(int32_t folderNumber, std::vector<uint8_t>* bytes) = nullptr;
    // Writes those bytes back as the working data file (creating its folder);
    // tells the user "Cannot open " and the path itself when that fails.
    void (*writeWorkingPageData)(int32_t folderNumber, const uint8_t* bytes, size_t n) = nullptr;
    // The stored page with this page id: true with its folder number and resolution.
    bool (*findStoredPage)(int32_t pageId, int32_t* folderNumber, int32_t* resolution) = nullptr;
    // True when a record of the page store has this folder number.
    bool (*storeUsesFolderNumber)(int32_t folderNumber) = nullptr;
    // Gives the stored pages with these ids the state "part of a saved score"
    // and writes the page list.
    void (*markPagesUsed)(const int32_t* pageIds, int count) = nullptr;
    // Saves the current page's working data before a save (SaveWorkingPageData).
    void (*saveWorkingPageData)() = nullptr;
    // ---- the rest of the program ----
    bool (*readingBusy)() = nullptr;      // a page is being read
    bool (*checkBarTimings)() = nullptr;  // false stops a user save
    // Closes the current score without asking (before a load replaces it).
    void (*closeScore)() = nullptr;
    // After a user save or send: titles, recent files, the score's file name.
    void (*afterSave)(const wchar_t* path, bool send) = nullptr;
    // Before a user load replaces the score: the titles from the file name.
    void (*beforeLoad)(const wchar_t* path) = nullptr;
    // After a load: views, titles, recent files, the names in the page store.
    void (*afterLoad)(const wchar_t* path, bool backupMagic, bool restore) = nullptr;
    // The detected version of the outside guitar-tablature program; 0 when none.
    double (*guitarProgramVersion)() = nullptr;
};
void SetScoreFileHooks(const ScoreFileHooks& hooks);
const ScoreFileHooks& GetScoreFileHooks();

// Writes the current score to path; false when it cannot be written (the user
// has been told, the old file is unchanged) or the bar timing check refused.
// internal: undo snapshots, the backup, working copies. sendKind: 0, or 1 and 2
// for the outside notation and guitar programs. version: the Save As choice or 0.
// keep: skip the bar timing check.
bool WriteScoreFile(const wchar_t* path, bool internal, int sendKind, bool backupMagic, bool undoCopy,
                    int version, bool keep);

// The version a send of this kind writes.
int ChooseSaveVersion(int sendKind);

// Loads a score file; false after telling the user (the current score is then
// unchanged, unless the user's answer closed it). restore: an internal copy
// replaces the streams in place (undo, recovery). acceptBackup: the magic
// "Backup" is accepted instead of "Ruvadaze".
bool ReadScoreFile(const wchar_t* path, bool restore, bool acceptBackup);

// Rebuilds ScorePages from the main streams; false after message 25010 when a
// stream holds more than 400 pages (ScorePages is then unchanged).
bool RebuildPageStarts();

// Gives the stored pages of the score the state "part of a saved score".
void MarkScorePagesUsed();

// The file-name part of path (after the last backslash), without a final
// extension whose dot lies within the last 5 characters.
void FileTitleFromPath(wchar_t* destination, size_t capacity, const wchar_t* path);

// ---- the format without files, for the writer's callers and for tests ----

// The whole file as WriteScoreFile would write it (no checks, no side effects).
std::vector<uint8_t> BuildScoreFileBytes(int version, bool backupMagic);

// The stream conversions of the format, in place over whole tokens; the length
// of the stream never changes. A trailing token that does not fit is left alone.
// For writing: from the encoding in memory to the file's version (older versions
// lose what they cannot hold; text placements are halved).
void ConvertStreamForWrite(uint8_t* stream, int32_t used, int memoryVersion, int fileVersion);
// After reading: text placements doubled; with clearOldVoices (a user file
// below version 4) voices 2 and 3 become voice 0.
void ConvertStreamAfterRead(uint8_t* stream, int32_t used, int version, bool clearOldVoices);
// A text token's placement fields as a save and a load give them back (the
// file holds them at half the units of memory, an odd value rounded up).
// Edits write placements so, and an undo and a redo restore them exactly.
void RoundTextPlacementForFile(uint8_t* token, int version);
// The length of the token at `at` under `version`, or -1 when it does not fit before `end`.
int32_t TokenLengthWithin(const uint8_t* stream, int32_t at, int32_t end, int version);
