// scorefileparse.h: a score file's bytes parsed into a score that is not yet
// the current one. No files, messages or Windows calls, so it builds natively,
// where it is fuzzed; scorefile.cpp reads the file, tells the user, and
// installs the score.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "score/score.h"
#include "score/streams.h"

inline constexpr char kScoreFileUserMagic[] = "Ruvadaze";
inline constexpr char kScoreFileBackupMagic[] = "Backup";
inline constexpr int kScoreFileFillerBytes = 13;
inline constexpr int kScorePageRecordHeaderBytes = 8;

enum class ScoreLoadError { kNone, kWrongMagic, kDamaged, kTooManySlots, kNoMemory, kTooManyPages };

struct LoadedScorePage {
    int32_t folderNumber = -1, resolution = 0, pageId = -1, layoutId = -1;
    bool inRecord = false;  // the file's page record gave the values
    const uint8_t* data = nullptr;
    int32_t dataLength = 0;
};

// A score parsed from a file, not yet the current one. Owns its stream blocks
// until they are handed over.
struct LoadedScore {
    bool backupMagic = false;
    int version = 0;
    int pageWidth = 0, pageHeight = 0, staveSize = 0, staveLength = 0;
    int slotCount = 0;
    uint32_t attributes[kScoreSlotCount] = {};
    wchar_t names[kScoreSlotCount][kStaveNameChars] = {};
    ScoreStreamTable streams;
    size_t missingBytes = 0;
    int32_t pageCount = 1;
    std::vector<LoadedScorePage> pages;  // [0] unused

    LoadedScore() = default;
    LoadedScore(const LoadedScore&) = delete;
    LoadedScore& operator=(const LoadedScore&) = delete;
    ~LoadedScore() { FreeScoreStreams(streams); }
};

// kNone with score filled; otherwise the first fault. The streams read so far
// stay with score, which frees them.
ScoreLoadError ParseScoreFile(const uint8_t* bytes, size_t size, bool acceptBackup, LoadedScore& score);

// The pages a stream holds (1 + its page starts), each start's offset in
// starts[2 ..] when starts is given (up to kMaxScorePages).
int32_t CountStreamPages(const uint8_t* stream, int32_t used, int version, int32_t* starts);
// The whole tokens of a stream: a trailing token that does not fit is not the
// score's and is not written, so that the reader takes every file we write.
int32_t WholeTokenBytes(const uint8_t* stream, int32_t used, int version);
