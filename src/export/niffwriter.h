// niffwriter.h: the NIFF export of the main score. A NIFF 6b file is a RIFX
// form of type "NIFF": a setup section (chunk length table, "nnfo", one "part"
// per stave, the string table) and a data section of pages, systems and
// staves, each staff written by a CMRWReaderWriter walk (niffstaffwriter.h).
//
// The score is walked three times: the strings pass lists every string the
// file will hold in the order the data section meets them, then the setup and
// the data sections are written.
#pragma once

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
// is shown) or when the file could not be written completely (the write error
// is shown). The file at path is replaced only by a complete file.
bool WriteNiffFile(const wchar_t* path);

// The three passes, in this order. Each throws CNiffWriterError on input it
// cannot export; a kit step that fails is reported by ShowNiffKitFailure and
// writing goes on.
void CollectNiffStrings(CExportScoreIndex& index, NiffStringList& strings);
void WriteNiffSetupSection(FILE* file, NiffStringList& strings);
void WriteNiffDataSection(const CExportScoreIndex& index, NiffStringList& strings);

// Shows a failed kit step's text in an error box (mouse capture ended first).
void ShowNiffKitFailure(const char* step);

// The "stbl" chunk: each string of the table (ANSI, with its terminator) and,
// into the list's entries, its byte offset from the start of the chunk's data.
void WriteNiffStringTable(const std::vector<std::pair<int32_t, std::string>>& table, NiffStringList& strings);
// A stave with nothing in the system: as many bars of rests as the system's
// longest stave, each with a thin barline and a measure-start time slice.
void WriteNiffEmptyStaff(CMRWReaderWriter& writer, const CExportScoreIndex& index, int system, int stave,
                         int32_t position, const IndexBarRecord& node);
