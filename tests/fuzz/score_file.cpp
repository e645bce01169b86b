// score_file.cpp: fuzzes the score file parser on a whole file; a file that
// begins with the backup magic is read as a backup copy.
#include <cstdint>
#include <cstring>

#include "score/scorefileparse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t magic = sizeof kScoreFileBackupMagic;
    bool backup = size >= magic && memcmp(data, kScoreFileBackupMagic, magic) == 0;
    LoadedScore score;
    ParseScoreFile(data, size, backup, score);
    return 0;
}
