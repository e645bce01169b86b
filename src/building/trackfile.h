// trackfile.h: the track project file, the whole note-track model with each
// part's handwriting bars and a few project-wide values. Two forms share one
// layout: the project form (magic "BWPProject") and the backup form (magic
// "Backup" and 13 filler bytes). Saves write version 'B'; loads read every
// version from '(' to 'B'. Little-endian numbers, IEEE floats, UTF-16LE text
// lines ending in CR LF.
//
// A save builds the file in memory and writes it whole through
// ReplaceFileWithBytes, so the old file stays unless the new one is complete. A
// load reads the file whole and checks every count and size against its limit
// and the bytes left before it allocates or reads; a damaged file fails with
// IDS_FILE_OPEN_PROBLEM and leaves no track behind.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "building/tracks.h"
#include "foundation/bytes.h"

const int kTrackFileVersion = 'B';
const int kOldestTrackFileVersion = '(';
const int32_t kTrackFileHeaderFlags = 740;
const int kScoreTextChars = 256;  // title, composer, copyright: 255 characters and the 0

// Project values held only so that the next save writes them back.
struct ProjectTailRecordValues {
    uint16_t u0, u1;
    int32_t i0, i1;
    uint16_t u2, u3, u4;
};
extern int32_t ProjectFlag;
extern int32_t ProjectKeptInts[10];
extern float ProjectKeptFloats[2];
extern bool ProjectTailRecordPresent;
extern ProjectTailRecordValues ProjectTailRecord;
extern wchar_t ScoreTitleText[kScoreTextChars];
extern wchar_t ScoreComposerText[kScoreTextChars];
extern wchar_t ScoreCopyrightText[kScoreTextChars];
extern uint8_t TransposedPitchScore;
extern uint8_t TransposedPitchAsked;

// What the handwriting mode does around a load. Every member may be null.
struct TrackProjectHooks {
    bool (*closeScore)();                        // false: the user kept the open score
    bool (*startNewScore)(const wchar_t* name);  // false: no new score could be started
    void (*setDocumentName)(const wchar_t* name,
                            const wchar_t* savePath);                  // savePath null in the backup form
    void (*defaultScoreTexts)(wchar_t* composer, wchar_t* copyright);  // files without score texts
    void (*takeOverParts)();                                           // after a good load
    void (*resetDocument)();  // after a failed load; the tracks are cleared anyway
    // Each part's handwriting bars, stored after its note lists in files from
    // version ')' on, in the layout of the coded version (PartBarsCodedVersion).
    // Unset, the block is written empty (a 32-bit zero) and a block that is not
    // empty fails the load. The reader answers false for a damaged block.
    void (*writePartBars)(ByteWriter& out, int32_t track, int codedVersion);
    bool (*readPartBars)(ByteReader& in, int codedVersion, int32_t track);
};
void SetTrackProjectHooks(const TrackProjectHooks& hooks);
// The version a part's bar block is read at in a file of `version`: 11 for ')'
// and '*', 12 for '+' to '-', 13 for '.', the file's own version from '/' on.
int PartBarsCodedVersion(int version);
const TrackProjectHooks& GetTrackProjectHooks();

// Writes the model to path. False, with the old file untouched, when the disk
// is too full, the file cannot be made or any write fails.
bool SaveTrackProject(const wchar_t* path, bool backupForm);
// Replaces the model with the file's tracks: 0 when tracks were read, -1
// otherwise (also for a good file without tracks). requireBackupForm refuses
// the project form; startNewScore asks the handwriting mode for a new score
// named after the file; documentName (or the path) names the document. The
// sample sections of older files become the tracks' files in the page store.
int32_t LoadTrackProject(const wchar_t* path, bool requireBackupForm, bool startNewScore,
                         const wchar_t* documentName);

// The reading half of a load, without the handwriting mode and the messages:
// replaces the model with the tracks of a file's bytes. 0 when they were read,
// else the number of the text that tells why not (IDS_FILE_OPEN_PROBLEM damaged,
// IDS_FILE_NEWER_FORMAT newer format); no track is left then.
UINT ReadTrackProjectBytes(const std::vector<uint8_t>& bytes, bool requireBackupForm);

// The file's bytes as a writer of `version` ('(' to 'B') lays them out: saves
// write 'B'; the older layouts serve tests that need files of every version.
std::vector<uint8_t> BuildTrackProjectBytes(int version, bool backupForm);
