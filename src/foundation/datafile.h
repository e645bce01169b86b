// datafile.h: the binary files the program writes and reads itself, numbers of
// fixed width and byte order, strings and blocks.
//
// A data file is a runtime-library stream opened by a numeric mode code. It may
// get a private memory buffer: every reader and writer first offers its bytes to
// that buffer and only falls back to the runtime's character or block calls when
// the file has none. At most kMaxBufferedFiles files are buffered at once; further
// files simply work unbuffered.
//
// Checked operations return null on success and &FileErrorText on failure, with a
// message from the string table. They clear the record when they start.
//
// Byte orders are assembled from single bytes, so the results do not depend on
// the host's byte order.
//
// Not thread safe: the buffer table and the error record are shared by the whole
// process, so callers on different threads serialise their use of data files.
#pragma once

#include "foundation/portablewin.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// Mode codes of OpenDataFile.
const int kFileModeRead = 64;     // "rb"; the only mode whose buffer is refilled
const int kFileModeWrite = 128;   // "wb", truncates
const int kFileModeAppend = 192;  // "ab+"; its buffer collects writes like 128
const int kFileModeUpdate = 240;  // "rb+"; always unbuffered (see OpenDataFile)

const int kMaxBufferedFiles = 8;
const size_t kFileErrorMessageChars = 252;

// The process-wide result of the checked operations. code is the string-table
// number of the message, 0 after a success.
struct FileErrorRecord {
    int32_t code;
    wchar_t message[kFileErrorMessageChars + 1];
    // The system's reason for a failed replace (ERROR_DISK_FULL,
    // ERROR_ACCESS_DENIED, ...), 0 when it gave none; cleared with the code.
    uint32_t systemError;
};
extern FileErrorRecord FileErrorText;

// Non-null answer of the buffer protocol: the file has no private buffer for
// this direction, so the caller does the transfer with the runtime library.
struct UnbufferedMarker;
extern const UnbufferedMarker* const kUnbuffered;

// ---- Buffer protocol -------------------------------------------------------

// Takes n bytes from the file's read buffer, refilling it as needed; null when
// the file is read-buffered, else kUnbuffered. With reversed set the bytes are
// stored last place first (big-endian values). At end of file the read stops
// short and the places not reached keep what they held.
const UnbufferedMarker* ReadFromFileBuffer(FILE* file, void* destination, size_t n, bool reversed);

// Appends n bytes to the file's write buffer (modes 128 and 192), flushing it
// when full; null when write-buffered, else kUnbuffered. A failed flush is
// remembered and reported by the next WriteDataBytes, FlushDataFile or
// CloseDataFile of the file; bytes offered after it are dropped.
const UnbufferedMarker* WriteToFileBuffer(FILE* file, const void* source, size_t n, bool reversed);

// One byte. A buffered read at end of file gives 0, an unbuffered one -1.
int ReadDataByte(FILE* file);
void WriteDataByte(FILE* file, int value);

// ---- Opening and closing ---------------------------------------------------

// Opens path (through UniFOpen) with a mode code. When bufferSize is not 0 and
// the table has room, the file gets a private buffer of that size; a read file's
// buffer is filled at once. Mode 240 (read and update) is never buffered: its
// buffer would be neither refilled nor flushed. With reportFailure set, a failed
// open shows "Cannot open " and the path in an error box. Null on failure.
FILE* OpenDataFile(const wchar_t* path, int mode, bool reportFailure, size_t bufferSize);

// Flushes, frees the buffer entry (later entries move up) and closes the stream.
// Reports 25016 when any write to the file failed (the final flush included) and
// 25014 when the close fails. A null file is nothing to close.
FileErrorRecord* CloseDataFile(FILE* file);

// Writes the bytes waiting in a write buffer with one fwrite. A short write
// reports 25016 and keeps them waiting. Also reports 25016 when an earlier write
// to the file failed.
FileErrorRecord* FlushDataFile(FILE* file);

// Refills a read buffer from the stream. A fill that brings nothing ends all
// further buffered reading of the file.
void RefillDataFile(FILE* file);

// Seeks the stream from its start; use on unbuffered files only, since the
// private buffer is not touched. Failure: 25015.
FileErrorRecord* SeekDataFile(FILE* file, int64_t offset);

// Length of the stream by seeking to its end and back; -1 when a seek fails.
int64_t GetFileLength(FILE* file);

// ---- Fixed-width numbers ---------------------------------------------------
// Buffered reads past the end give 0 for the missing bytes; unbuffered ones
// get 0xFF (the low byte of the runtime's EOF) for each.

uint16_t ReadDataUInt16LE(FILE* file);
uint16_t ReadDataUInt16BE(FILE* file);
void WriteDataUInt16BE(FILE* file, uint16_t value);
void WriteDataUInt24BE(FILE* file, uint32_t value);  // the low 24 bits
int32_t ReadDataInt32LE(FILE* file);
void WriteDataInt32LE(FILE* file, int32_t value);
void WriteDataInt32BE(FILE* file, int32_t value);
float ReadDataFloat32LE(FILE* file);
double ReadDataFloat64LE(FILE* file);
void WriteDataFloat64LE(FILE* file, double value);
RECT ReadDataRect(FILE* file);  // left, top, right, bottom; signed 32-bit LE each

// Straight to and from the stream with fgetc/fputc, bypassing any buffer; for
// files opened without one.
int32_t ReadInt32LE(FILE* file);
void WriteInt32BE(FILE* file, int32_t value);
void WriteInt32LE(FILE* file, int32_t value);

// ---- Blocks and strings ----------------------------------------------------

// Returns the number of bytes that could not be read (buffered files too).
size_t ReadDataBytes(FILE* file, void* destination, size_t n);
// Failure: 25016 "Bytes were not stored properly".
FileErrorRecord* WriteDataBytes(FILE* file, const void* source, size_t n);

// Copies n bytes from the source's position, or the whole source length when n
// is negative, in chunks of 1 MB through the buffer protocol. 1 on success; 0
// when the chunk buffer cannot be had, the length is unknown or a chunk reads
// or writes short.
int CopyFileData(FILE* destination, FILE* source, int64_t n);

// Reads the whole file into destination, which holds capacity bytes.
// 25017 cannot open; 25018 length unknown or larger than capacity;
// 25019 short read.
FileErrorRecord* ReadWholeFile(const wchar_t* path, void* destination, size_t capacity);

// String and line readers keep at most capacity - 1 characters, skip the rest
// of a longer string or line and always terminate the buffer (capacity > 0).
// 8-bit characters up to a 0 byte or the end of the file.
void ReadDataAnsiString(FILE* file, char* buffer, size_t capacity);
// UTF-16LE up to a 16-bit 0 or the end of the file; written with its 00 00.
void ReadDataWideString(FILE* file, wchar_t* buffer, size_t capacity);
void WriteDataWideString(FILE* file, const wchar_t* text);
// A UTF-16LE line ending in CR LF (0D 00 0A 00). Reading stops at CR (the unit
// after it is skipped), at a 0 or at the end of the file.
void ReadDataTextLineUtf16(FILE* file, wchar_t* buffer, size_t capacity);
void WriteDataTextLineUtf16(FILE* file, const wchar_t* text);
// "4.1.1.0" and CR LF, 8-bit.
void WriteVersionLine(FILE* file);

// Read one text out of a read-buffered file's buffer, up to the delimiter (not
// stored; 0 for strings, 13 for lines) or a 0 or the end of the file. After a
// CR delimiter the next character (the LF) is skipped as well. Null when the
// text came from the buffer, kUnbuffered when the file has no read buffer.
const UnbufferedMarker* ReadBufferedLineAnsi(FILE* file, char* buffer, size_t capacity, int delimiter);
const UnbufferedMarker* ReadBufferedLineUtf16(FILE* file, wchar_t* buffer, size_t capacity, int delimiter);

// ---- Heap blocks -----------------------------------------------------------

// Heap blocks are those of the C runtime: made with malloc/calloc/realloc, freed
// with free, and their size is the runtime's own size of the block (_msize), not
// a count kept beside them. Never pass new[], HeapAlloc or arena memory.
//
// Grows *block (null counts as size 0) by n bytes; when position lies inside the
// old size, the bytes from position to the old end move up by n, leaving an
// n-byte gap (contents unspecified) at position. On failure the block and
// *block are unchanged and the answer is false.
bool InsertBytesInBlock(void** block, size_t position, size_t n);

// ---- Files and folders -----------------------------------------------------

// Copies through UniCopyFile, overwriting the destination. Failure: 25020.
FileErrorRecord* CopyFileChecked(const wchar_t* source, const wchar_t* destination);
// Failure: 25012 "File could not be deleted".
FileErrorRecord* DeleteFileChecked(const wchar_t* path);
// Wide rename on Unicode systems, else the rename of the ANSI conversions.
// Failure: 25022 "File could not be renamed".
FileErrorRecord* RenameDataFile(const wchar_t* oldPath, const wchar_t* newPath);

// ---- Writing a file whole --------------------------------------------------

// Every file the program writes goes through one of these. The contents go
// into a new temporary file beside path (the same folder, so that putting it in
// place is a rename), every write is checked, and only a complete file is moved
// into path's place. A failure at any step removes the temporary file and
// leaves the old file at path as it was. A read-only path is refused before
// anything is written: it is not ours to replace, even where a rename would
// allow it.
// Failure: 25017 when path is read-only or the temporary file cannot be made;
// 25016 when a write, the flush to disk or the close fails (the writer's own
// failure included); 25022 when the complete file cannot be moved into place.
FileErrorRecord* ReplaceFileWithBytes(const wchar_t* path, const void* bytes, size_t n);
// write puts the contents into the open temporary file (opened with mode 128
// and a buffer of bufferSize) and answers false on a failure of its own.
FileErrorRecord* ReplaceFileWithWriter(const wchar_t* path, const std::function<bool(FILE* file)>& write,
                                       size_t bufferSize = 0);
// For writers that open their file by name (the image libraries): write makes
// the complete file at tempPath, which exists and is empty, and answers false
// when any part of it failed.
FileErrorRecord* ReplaceFileFromTemp(const wchar_t* path,
                                     const std::function<bool(const wchar_t* tempPath)>& write);

// Tests: every write of ReplaceFileWithBytes goes through this routine
// (default: WriteDataBytes); a failing one stands for a full disk. Null
// restores it.
using FileBytesWriteRoutine = bool (*)(FILE* file, const void* bytes, size_t n);
void SetReplaceFileWriteRoutineForTesting(FileBytesWriteRoutine routine);

// A replace leaves its temporary file as "<path>.~XXXX.tmp" (XXXX hex), so
// that the temporary files of a save the program could not finish (killed,
// power lost) are known by the file they were for: every replace of path first
// removes those of path, and RemoveStaleReplaceTemps clears a whole folder.
// Answers how many were removed.
int RemoveStaleReplaceTemps(const wchar_t* folder);

// ---- Faults of the disk ----------------------------------------------------

// Makes the replace routines fail as the system does when the disk fills up
// (kDiskFull: the file is cut after afterBytes bytes and the write fails) or
// when it refuses the file (kAccessDenied: with afterBytes 0 the temporary
// file cannot be made, else its writes are refused after afterBytes bytes).
// The old file at path stays as it is either way. With pathPart, only paths
// that contain it (case-insensitive) fail. kNone ends the fault.
// Tests set it; the program takes it once from the environment variable
// MERROWDALE_WRITE_FAULT ("disk-full:N", "access-denied:N", optionally
// followed by ":part"), which the fault run under tools/ uses.
enum class WriteFault { kNone, kDiskFull, kAccessDenied };
void SetWriteFault(WriteFault fault, uint64_t afterBytes = 0, const wchar_t* pathPart = nullptr);
// Reads MERROWDALE_WRITE_FAULT; false (and no fault) when it is absent or
// malformed.
bool SetWriteFaultFromText(const char* text);

// The text telling the user that saving path failed: the record's text, the
// path and the system's reason when there is one (for example "Disk full").
std::wstring WriteFailureText(const FileErrorRecord* error, const wchar_t* path);
// Shows WriteFailureText of the last failed replace (FileErrorText) in an
// error box.
void ShowWriteFailure(const wchar_t* path);
