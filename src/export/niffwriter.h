// niffwriter.h: the NIFF export of the main score. A NIFF 6b file is a RIFX
// form of type "NIFF": a setup section (chunk length table, "nnfo", one "part"
// per stave, the string table) and a data section of pages, systems and
// staves, each staff written by a CMRWReaderWriter walk (niffstaffwriter.h).
//
// The score is walked three times: the strings pass lists every string the
// file will hold in the order the data section meets them, then the setup and
// the data sections are written.
#pragma once

#include "foundation/portablewin.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class CExportScoreIndex;
class CMRWReaderWriter;
class NiffStringList;
struct IndexBarRecord;

// Writes the main score to path as a NIFF file. False when the file cannot be
// created (nothing is shown), when the score cannot be exported (message 10292
// is shown), when a kit step failed (its text is shown, once) or when the
// file could not be written completely (the write error is shown). The file
// at path is replaced only by a complete file.
bool WriteNiffFile(const wchar_t* path);

// The three passes, in this order. Each throws CNiffWriterError on input it
// cannot export, and CNiffKitFailure when a kit step fails.
void CollectNiffStrings(CExportScoreIndex& index, NiffStringList& strings);
void WriteNiffSetupSection(FILE* file, NiffStringList& strings);
void WriteNiffDataSection(const CExportScoreIndex& index, NiffStringList& strings);

// Thrown once a failed kit step's text has been shown. The storage refuses
// every step after a failed one, so writing stops there rather than showing
// the same failure again under later steps' names.
struct CNiffKitFailure {};
// Shows a failed kit step's text in an error box (mouse capture ended first)
// and throws CNiffKitFailure.
[[noreturn]] void FailNiffKitStep(const char* step);

// Tests: the code page of the string table's ANSI strings (0: the system's);
// and a routine that gets the kit's file record as soon as the storage exists,
// to stand a failing write in.
void SetNiffAnsiCodePageForTesting(UINT codePage);
struct NIFFIOFile;
void SetNiffFileHookForTesting(void (*hook)(NIFFIOFile*));

// The "stbl" chunk: each string of the table (ANSI, with its terminator) and,
// into the list's entries, its byte offset from the start of the chunk's data.
void WriteNiffStringTable(const std::vector<std::pair<int32_t, std::string>>& table, NiffStringList& strings);
// A stave with nothing in the system: as many bars of rests as the system's
// longest stave, each with a thin barline and a measure-start time slice.
void WriteNiffEmptyStaff(CMRWReaderWriter& writer, const CExportScoreIndex& index, int system, int stave,
                         int32_t position, const IndexBarRecord& node);
