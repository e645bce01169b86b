// datafile.cpp: buffered data files, byte order, strings and heap blocks.
#include "foundation/datafile.h"

#include <io.h>
#include <malloc.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cwctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "resources/resourceids.h"

// Reads and writes data files through small private buffers kept in a table keyed by the FILE
// pointer; a file without an entry goes through the runtime instead, so both kinds share the same
// calls. Reads pass through TakeBytes, writes through PutBytes, and CloseDataFile sends out what
// still waits before it drops the entry. Checked operations clear one shared error record, fill it
// on failure and return its address, or null on success, so a result must be used before the next
// checked call. Whole files are replaced by writing a temporary file beside the target and moving
// it over the old one.
FileErrorRecord FileErrorText;

struct UnbufferedMarker {};
static const UnbufferedMarker gUnbufferedMarker{};
// The address alone carries the meaning: a buffer call that returns it has done nothing and the
// caller must use the runtime, while null means the buffer served the call.
const UnbufferedMarker* const kUnbuffered = &gUnbufferedMarker;

namespace {

const size_t kCopyChunkBytes = 1048576;
const unsigned kCarriageReturn = 13;

// One private buffer. A read buffer holds size valid bytes of which the first
// position are used; a write buffer holds position bytes waiting for the file.
struct FileBufferEntry {
    uint8_t* buffer;
    // Above 0 in a live entry, because OpenDataFile makes none for a zero size; PutBytes would
    // loop without end if there were no room to fill.
    size_t capacity;
    size_t size;
    size_t position;
    FILE* file;
    int mode;
    bool exhausted;    // a fill brought nothing: no more buffered reading
    bool writeFailed;  // a flush wrote short; sticks until the file is closed
};

// The first gEntryCount places are in use, with no gaps. Closing a file moves later entries down,
// so a pointer into this table must not be kept across a close.
FileBufferEntry gEntries[kMaxBufferedFiles];
int gEntryCount = 0;

// Null is an ordinary answer: update files, files opened with size 0 and files opened when the
// table was full have no entry.
FileBufferEntry* FindEntry(FILE* file) {
    for (int i = 0; i < gEntryCount; i++)
        if (gEntries[i].file == file) return &gEntries[i];
    return nullptr;
}

bool IsWriteMode(int mode) { return mode == kFileModeWrite || mode == kFileModeAppend; }

void ClearFileError() {
    FileErrorText.code = 0;
    FileErrorText.message[0] = L'\0';
    FileErrorText.systemError = 0;
}

// Leaves systemError alone, so a reason noted earlier survives. The result is not null, which lets
// callers return it directly as their failure.
FileErrorRecord* SetFileError(UINT id) {
    FileErrorText.code = int32_t(id);
    LoadResourceText(id, FileErrorText.message, int(kFileErrorMessageChars + 1));
    return &FileErrorText;
}

// Turns the error-record convention, where null is success, into the true-is-success form of the
// replaceable write routine.
bool WriteBytesWithDataFile(FILE* file, const void* bytes, size_t n) {
    return WriteDataBytes(file, bytes, n) == nullptr;
}

FileBytesWriteRoutine gReplaceWriteRoutine = WriteBytesWithDataFile;

// An unknown mode gives null, which makes OpenDataFile fail without touching the disk. Append also
// allows reading, and update needs a file that already exists.
const wchar_t* ModeText(int mode) {
    switch (mode) {
    case kFileModeRead: return L"rb";
    case kFileModeWrite: return L"wb";
    case kFileModeAppend: return L"ab+";
    case kFileModeUpdate: return L"rb+";
    }
    return nullptr;
}

// A short fill is not yet the end; a fill of 0 bytes is. A 100-byte file with a 64-byte buffer
// fills with 64, then 36, then 0, and the last one sets exhausted.
void Refill(FileBufferEntry& e) {
    e.position = 0;
    e.size = e.exhausted ? 0 : fread(e.buffer, 1, e.capacity, e.file);
    if (e.size == 0) e.exhausted = true;
}

// Writes the waiting bytes; on a short write they stay waiting and the entry
// remembers the failure.
bool FlushEntry(FileBufferEntry& e) {
    if (e.position == 0) return true;
    if (fwrite(e.buffer, 1, e.position, e.file) != e.position) {
        e.writeFailed = true;
        return false;
    }
    e.position = 0;
    return true;
}

// The entry that serves reads of this file, or null. An append file reads
// through the runtime, so its waiting bytes go out first and the stream is
// flushed, as the runtime requires between a write and a read.
FileBufferEntry* ReadEntryFor(FILE* file) {
    FileBufferEntry* e = FindEntry(file);
    if (!e) return nullptr;
    if (e->mode == kFileModeRead) return e;
    if (e->mode == kFileModeAppend && FlushEntry(*e)) fflush(file);
    return nullptr;
}

// An entry opened for reading is not returned, since writing into it would overwrite bytes still
// to be read.
FileBufferEntry* WriteEntryFor(FILE* file) {
    FileBufferEntry* e = FindEntry(file);
    return e && IsWriteMode(e->mode) ? e : nullptr;
}

// Returns how many of the n bytes were taken; reversed fills from the last place.
size_t TakeBytes(FileBufferEntry& e, uint8_t* destination, size_t n, bool reversed) {
    size_t done = 0;
    while (done < n) {
        // Refilling inside the loop lets one value span two fills. When the file ends first, the
        // places not reached keep what the caller had there.
        if (e.position >= e.size) {
            Refill(e);
            if (e.size == 0) break;
        }
        size_t k = std::min(n - done, e.size - e.position);
        const uint8_t* from = e.buffer + e.position;
        if (reversed) {
            // Counting from done keeps the order right across refills. With n = 4, the file bytes
            // 00 00 01 02 land as 02 01 00 00, which LoadLE reads as 258.
            for (size_t i = 0; i < k; i++) destination[n - 1 - (done + i)] = from[i];
        } else {
            memcpy(destination + done, from, k);
        }
        done += k;
        e.position += k;
    }
    return done;
}

void PutBytes(FileBufferEntry& e, const uint8_t* source, size_t n, bool reversed) {
    if (e.writeFailed) return;  // the file is already damaged; the failure is reported later
    size_t done = 0;
    while (done < n) {
        size_t room = e.capacity - e.position;
        // Flushes before a piece that does not fit, so small values stay whole: with capacity 10
        // and position 8, 4 bytes find room 2, the 8 go out and the 4 start a fresh buffer. A
        // piece of 25 bytes passes through as 10, 10 and 5. At position 0 there is nothing to
        // flush and the whole capacity is free.
        if (e.position > 0 && room < n - done) {
            // The rest of the piece is dropped here; writeFailed is already set and carries the
            // failure to the later check.
            if (!FlushEntry(e)) return;
            room = e.capacity;
        }
        size_t k = std::min(n - done, room);
        uint8_t* to = e.buffer + e.position;
        if (reversed) {
            for (size_t i = 0; i < k; i++) to[i] = source[n - 1 - (done + i)];
        } else {
            memcpy(to, source + done, k);
        }
        done += k;
        e.position += k;
    }
}

// True when a write to the file has failed: a private flush, or any runtime
// call that set the stream's error indicator.
bool WriteHasFailed(FILE* file) {
    FileBufferEntry* e = FindEntry(file);
    return (e && e->writeFailed) || ferror(file);
}

// Afterwards e points at the following entry or at a cleared place, so the caller must take what
// it needs from the entry first, as CloseDataFile does with writeFailed.
void RemoveEntry(FileBufferEntry* e) {
    free(e->buffer);
    int index = int(e - gEntries);
    for (int i = index; i + 1 < gEntryCount; i++) gEntries[i] = gEntries[i + 1];
    gEntryCount--;
    // After the shift the last place still holds a copy of a moved or removed entry; clearing it
    // leaves no second pointer to that buffer.
    gEntries[gEntryCount] = {};
}

// n bytes in file order into b (reversed: last place first). Unbuffered, every
// byte past the end reads as the low byte of EOF.
void ReadBytes(FILE* file, uint8_t* b, size_t n, bool reversed) {
    if (!ReadFromFileBuffer(file, b, n, reversed)) return;
    // The loop runs in file order, and only the place in b changes with reversed.
    for (size_t i = 0; i < n; i++) b[reversed ? n - 1 - i : i] = uint8_t(fgetc(file));
}

// Results of fputc are not looked at here; a failure stays in the stream's error indicator, where
// WriteHasFailed finds it.
void WriteBytes(FILE* file, const uint8_t* b, size_t n, bool reversed) {
    if (!WriteToFileBuffer(file, b, n, reversed)) return;
    for (size_t i = 0; i < n; i++) fputc(b[reversed ? n - 1 - i : i], file);
}

// Starts at the highest byte and shifts down to the first: 34 12 gives 0x12, then 0x1234. n may be
// at most 4, since the result has 32 bits.
uint32_t LoadLE(const uint8_t* b, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | b[i];
    return v;
}

// Takes 64 bits so that a double fits; n may be up to 8, and higher bytes of v are dropped when n
// is smaller.
void StoreLE(uint8_t* b, uint64_t v, int n) {
    for (int i = 0; i < n; i++) b[i] = uint8_t(v >> (8 * i));
}

uint32_t ReadLE32(FILE* file) {
    // Zeroed because a buffered read that meets the end leaves the remaining bytes alone. With a
    // single byte 05 left, a buffered file gives 5 and an unbuffered one 0xFFFFFF05.
    uint8_t b[4] = {};
    ReadBytes(file, b, 4, false);
    return LoadLE(b, 4);
}

// The next character of a text: one byte, or one UTF-16LE unit. False at the
// end of the file (a lone trailing byte of a UTF-16 file is no character).
template <typename Char>
bool NextUnit(FILE* file, FileBufferEntry* e, unsigned* unit) {
    uint8_t b[sizeof(Char)] = {};
    if (e) {
        if (TakeBytes(*e, b, sizeof(Char), false) < sizeof(Char)) return false;
    } else {
        for (size_t i = 0; i < sizeof(Char); i++) {
            int c = fgetc(file);
            if (c == EOF) return false;
            b[i] = uint8_t(c);
        }
    }
    *unit = LoadLE(b, int(sizeof(Char)));
    return true;
}

// Reads up to the delimiter, a 0 or the end of the file; keeps what fits and
// skips the rest. A CR delimiter takes the unit after it (the LF) along.
template <typename Char>
void ReadText(FILE* file, FileBufferEntry* e, Char* buffer, size_t capacity, unsigned delimiter) {
    size_t kept = 0;
    unsigned unit = 0;
    while (NextUnit<Char>(file, e, &unit)) {
        // A 0 ends the text whatever the delimiter is, so a line read also stops at an embedded 0.
        if (unit == delimiter || unit == 0) {
            // The unit after the CR is consumed without checking that it is an LF; a file with
            // bare CR line ends would lose the first character of the next line.
            if (unit == kCarriageReturn) NextUnit<Char>(file, e, &unit);
            break;
        }
        // One place stays free for the closing 0. With capacity 4, "abcdef" is kept as "abc", yet
        // reading goes on to the delimiter so that the next text starts at the right place.
        if (kept + 1 < capacity) buffer[kept++] = Char(unit);
    }
    if (capacity > 0) buffer[kept] = 0;
}

// Null text counts as empty, so the ending alone is written. Units go out low byte first, 0x20AC
// as AC 20, and in one WriteBytes call together with the ending.
void WriteUtf16(FILE* file, const wchar_t* text, const uint8_t* ending, size_t endingBytes) {
    std::vector<uint8_t> bytes;
    for (const wchar_t* p = text ? text : L""; *p; p++) {
        bytes.push_back(uint8_t(*p & 0xFF));
        bytes.push_back(uint8_t(*p >> 8));
    }
    bytes.insert(bytes.end(), ending, ending + endingBytes);
    WriteBytes(file, bytes.data(), bytes.size(), false);
}

// One chunk of CopyFileData through the protocol; returns the bytes read.
size_t ReadChunk(FILE* file, uint8_t* to, size_t n) {
    if (FileBufferEntry* e = ReadEntryFor(file)) return TakeBytes(*e, to, n, false);
    return fread(to, 1, n, file);
}

// For a buffered file true means the bytes were accepted, perhaps still waiting in memory.
// FindEntry cannot return null on the last line, because WriteToFileBuffer has just served the
// same file from its entry.
bool WriteChunk(FILE* file, const uint8_t* from, size_t n) {
    if (WriteToFileBuffer(file, from, n, false)) return fwrite(from, 1, n, file) == n;
    return !FindEntry(file)->writeFailed;
}

}  // namespace

// ---- Buffer protocol -------------------------------------------------------

const UnbufferedMarker* ReadFromFileBuffer(FILE* file, void* destination, size_t n, bool reversed) {
    FileBufferEntry* e = ReadEntryFor(file);
    if (!e) return kUnbuffered;
    // The count is dropped: null means the buffer was responsible, not that all n bytes arrived.
    // Callers that must know use ReadDataBytes.
    TakeBytes(*e, static_cast<uint8_t*>(destination), n, reversed);
    return nullptr;
}

const UnbufferedMarker* WriteToFileBuffer(FILE* file, const void* source, size_t n, bool reversed) {
    FileBufferEntry* e = WriteEntryFor(file);
    if (!e) return kUnbuffered;
    PutBytes(*e, static_cast<const uint8_t*>(source), n, reversed);
    return nullptr;
}

// The end of the file shows differently by path: a buffered file returns 0 there and an unbuffered
// one returns EOF.
int ReadDataByte(FILE* file) {
    uint8_t b = 0;
    if (ReadFromFileBuffer(file, &b, 1, false)) return fgetc(file);
    return b;
}

void WriteDataByte(FILE* file, int value) {
    uint8_t b = uint8_t(value);
    WriteBytes(file, &b, 1, false);
}

// ---- Opening and closing ---------------------------------------------------

FILE* OpenDataFile(const wchar_t* path, int mode, bool reportFailure, size_t bufferSize) {
    const wchar_t* modeText = ModeText(mode);
    FILE* file = modeText && path ? UniFOpen(path, modeText) : nullptr;
    if (!file) {
        if (reportFailure) {
            wchar_t prefix[64];
            LoadResourceText(IDS_CANNOT_OPEN, prefix, 64);
            ShowErrorMessage((std::wstring(prefix) + (path ? path : L"")).c_str());
        }
        return nullptr;
    }
    // These files work through the runtime alone. Update files mix reads and writes, which one
    // entry, either read or write, cannot hold; a full table or a failed allocation below costs
    // the buffer, not the open.
    if (bufferSize == 0 || mode == kFileModeUpdate || gEntryCount >= kMaxBufferedFiles) return file;
    uint8_t* buffer = static_cast<uint8_t*>(malloc(bufferSize));
    if (!buffer) return file;
    FileBufferEntry& e = gEntries[gEntryCount++];
    e = {};
    e.buffer = buffer;
    e.capacity = bufferSize;
    e.file = file;
    e.mode = mode;
    // The first fill already moves the runtime's position past the bytes held here, so from now on
    // reads must go through the entry.
    if (mode == kFileModeRead) Refill(e);
    return file;
}

// The file is closed and its entry removed whatever is returned, so the pointer must not be used
// again even after a failure. A null file counts as closed.
FileErrorRecord* CloseDataFile(FILE* file) {
    ClearFileError();
    if (!file) return nullptr;
    bool writeFailed = false;
    if (FileBufferEntry* e = FindEntry(file)) {
        if (IsWriteMode(e->mode)) FlushEntry(*e);
        writeFailed = e->writeFailed;
        RemoveEntry(e);
    }
    // Asked before fclose, after which the stream no longer exists.
    writeFailed = writeFailed || ferror(file);
    bool closed = fclose(file) == 0;
    // A failed write is reported ahead of a failed close, since it is the earlier cause.
    if (writeFailed) return SetFileError(IDS_WRITE_FAILED);
    if (!closed) return SetFileError(IDS_CLOSE_FAILED);
    return nullptr;
}

// Also reports a failure from an earlier write, because writeFailed and the stream's indicator
// both stay set.
FileErrorRecord* FlushDataFile(FILE* file) {
    ClearFileError();
    if (FileBufferEntry* e = WriteEntryFor(file)) FlushEntry(*e);
    return WriteHasFailed(file) ? SetFileError(IDS_WRITE_FAILED) : nullptr;
}

// Throws away the unread bytes and fills again from the runtime's current position, the step that
// follows a seek in a buffered read file.
void RefillDataFile(FILE* file) {
    FileBufferEntry* e = FindEntry(file);
    if (e && e->mode == kFileModeRead) Refill(*e);
}

// Moves the runtime's position only. A buffered read file still serves bytes from the old place
// until RefillDataFile, and a buffered write file needs FlushDataFile first, or its waiting bytes
// land at the new place.
FileErrorRecord* SeekDataFile(FILE* file, int64_t offset) {
    ClearFileError();
    return _fseeki64(file, offset, SEEK_SET) == 0 ? nullptr : SetFileError(IDS_SEEK_FAILED);
}

// Measures by seeking to the end and back, so the position is kept on success; -1 means a seek or
// a position query failed. Bytes still waiting in a private write buffer are not counted.
int64_t GetFileLength(FILE* file) {
    int64_t here = _ftelli64(file);
    if (here < 0 || _fseeki64(file, 0, SEEK_END) != 0) return -1;
    int64_t length = _ftelli64(file);
    if (_fseeki64(file, here, SEEK_SET) != 0) return -1;
    return length;
}

// ---- Fixed-width numbers ---------------------------------------------------

uint16_t ReadDataUInt16LE(FILE* file) {
    uint8_t b[2] = {};
    ReadBytes(file, b, 2, false);
    return uint16_t(LoadLE(b, 2));
}

uint16_t ReadDataUInt16BE(FILE* file) {
    uint8_t b[2] = {};
    // The reversed read swaps the file's 12 34 into 34 12, so that LoadLE yields 0x1234.
    ReadBytes(file, b, 2, true);
    return uint16_t(LoadLE(b, 2));
}

void WriteDataUInt16BE(FILE* file, uint16_t value) {
    const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    WriteBytes(file, b, 2, false);
}

// Writes the low 24 bits; the top byte of value is lost.
void WriteDataUInt24BE(FILE* file, uint32_t value) {
    const uint8_t b[3] = {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    WriteBytes(file, b, 3, false);
}

int32_t ReadDataInt32LE(FILE* file) { return int32_t(ReadLE32(file)); }

void WriteDataInt32LE(FILE* file, int32_t value) {
    uint8_t b[4];
    StoreLE(b, uint32_t(value), 4);
    WriteBytes(file, b, 4, false);
}

// Stored low byte first and sent out last byte first: -2 is FE FF FF FF in b and FF FF FF FE in
// the file.
void WriteDataInt32BE(FILE* file, int32_t value) {
    uint8_t b[4];
    StoreLE(b, uint32_t(value), 4);
    WriteBytes(file, b, 4, true);
}

float ReadDataFloat32LE(FILE* file) { return std::bit_cast<float>(ReadLE32(file)); }

double ReadDataFloat64LE(FILE* file) {
    uint8_t b[8] = {};
    ReadBytes(file, b, 8, false);
    // LoadLE holds 32 bits at most, so the number is joined from two halves, the high one from the
    // last four bytes.
    uint64_t bits = uint64_t(LoadLE(b + 4, 4)) << 32 | LoadLE(b, 4);
    return std::bit_cast<double>(bits);
}

void WriteDataFloat64LE(FILE* file, double value) {
    uint8_t b[8];
    StoreLE(b, std::bit_cast<uint64_t>(value), 8);
    WriteBytes(file, b, 8, false);
}

// Each edge is read in its own statement because the order of the reads is the order of the fields
// in the file.
RECT ReadDataRect(FILE* file) {
    RECT r;
    r.left = ReadDataInt32LE(file);
    r.top = ReadDataInt32LE(file);
    r.right = ReadDataInt32LE(file);
    r.bottom = ReadDataInt32LE(file);
    return r;
}

// Goes straight to the runtime, past any private buffer. On a file with a read entry it would
// start after the bytes the buffer has already taken. Past the end each byte is 0xFF, so a read
// with nothing left gives -1.
int32_t ReadInt32LE(FILE* file) {
    uint8_t b[4];
    for (uint8_t& byte : b) byte = uint8_t(fgetc(file));
    return int32_t(LoadLE(b, 4));
}

// Writes straight to the runtime; on a file with a write entry these bytes would overtake the ones
// still waiting in the buffer. The same holds for WriteInt32LE.
void WriteInt32BE(FILE* file, int32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) fputc(uint8_t(uint32_t(value) >> shift), file);
}

void WriteInt32LE(FILE* file, int32_t value) {
    for (int shift = 0; shift < 32; shift += 8) fputc(uint8_t(uint32_t(value) >> shift), file);
}

// ---- Blocks and strings ----------------------------------------------------

size_t ReadDataBytes(FILE* file, void* destination, size_t n) {
    // Returns the number of bytes missing, so 0 is success: 7 bytes read out of 10 give 3.
    return n - ReadChunk(file, static_cast<uint8_t*>(destination), n);
}

FileErrorRecord* WriteDataBytes(FILE* file, const void* source, size_t n) {
    ClearFileError();
    bool complete = WriteChunk(file, static_cast<const uint8_t*>(source), n);
    // For a buffered file null may mean that the bytes are still waiting; a later failure shows in
    // FlushDataFile or CloseDataFile.
    return complete && !WriteHasFailed(file) ? nullptr : SetFileError(IDS_WRITE_FAILED);
}

int CopyFileData(FILE* destination, FILE* source, int64_t n) {
    if (n == 0) return 1;
    // A negative count copies up to the end of the source, which is then no failure.
    bool toEnd = n < 0;
    // A small copy allocates just its own size, and larger or open-ended ones work in pieces of
    // kCopyChunkBytes.
    size_t capacity = toEnd || uint64_t(n) > kCopyChunkBytes ? kCopyChunkBytes : size_t(n);
    uint8_t* chunk = static_cast<uint8_t*>(malloc(capacity));
    if (!chunk) return 0;
    bool ok = true;
    uint64_t remaining = toEnd ? UINT64_MAX : uint64_t(n);
    while (ok && remaining > 0) {
        size_t want = size_t(std::min<uint64_t>(remaining, capacity));
        size_t got = ReadChunk(source, chunk, want);
        // With a fixed count a short read is a failure and its partial piece is not written.
        // Copying to the end, it is the last piece: 2500000 bytes go as 1048576, 1048576 and
        // 402848.
        if (got < want && (!toEnd || ferror(source)))
            ok = false;
        else if (got > 0 && !WriteChunk(destination, chunk, got))
            ok = false;
        // A short read means the source has ended or failed, so another round could bring nothing.
        if (got < want) break;
        remaining -= got;
    }
    free(chunk);
    return ok ? 1 : 0;
}

FileErrorRecord* ReadWholeFile(const wchar_t* path, void* destination, size_t capacity) {
    ClearFileError();
    FILE* file = path ? UniFOpen(path, L"rb") : nullptr;
    if (!file) return SetFileError(IDS_OPEN_FAILED);
    int64_t length = GetFileLength(file);
    // Checked before reading, so a file larger than the destination leaves the destination
    // untouched. No closing 0 is added, and the length is not returned.
    if (length < 0 || uint64_t(length) > capacity) {
        fclose(file);
        return SetFileError(IDS_LOAD_FAILED);
    }
    size_t got = length > 0 ? fread(destination, 1, size_t(length), file) : 0;
    fclose(file);
    return got == uint64_t(length) ? nullptr : SetFileError(IDS_SHORT_LOAD);
}

void ReadDataAnsiString(FILE* file, char* buffer, size_t capacity) {
    // A result that is not null means the file has no read buffer; the same reader then runs on
    // the runtime stream, with a null entry.
    if (ReadBufferedLineAnsi(file, buffer, capacity, 0)) ReadText<char>(file, nullptr, buffer, capacity, 0);
}

void ReadDataWideString(FILE* file, wchar_t* buffer, size_t capacity) {
    if (ReadBufferedLineUtf16(file, buffer, capacity, 0))
        ReadText<wchar_t>(file, nullptr, buffer, capacity, 0);
}

void WriteDataWideString(FILE* file, const wchar_t* text) {
    static const uint8_t kEnd[] = {0, 0};
    WriteUtf16(file, text, kEnd, sizeof kEnd);
}

void ReadDataTextLineUtf16(FILE* file, wchar_t* buffer, size_t capacity) {
    if (ReadBufferedLineUtf16(file, buffer, capacity, kCarriageReturn))
        ReadText<wchar_t>(file, nullptr, buffer, capacity, kCarriageReturn);
}

void WriteDataTextLineUtf16(FILE* file, const wchar_t* text) {
    static const uint8_t kCrLf[] = {0x0D, 0, 0x0A, 0};
    WriteUtf16(file, text, kCrLf, sizeof kCrLf);
}

void WriteVersionLine(FILE* file) {
    static const char kLine[] = "4.1.1.0\r\n";
    // The size less 1 leaves out the literal's closing 0, so 9 bytes are written.
    WriteBytes(file, reinterpret_cast<const uint8_t*>(kLine), sizeof kLine - 1, false);
}

const UnbufferedMarker* ReadBufferedLineAnsi(FILE* file, char* buffer, size_t capacity, int delimiter) {
    FileBufferEntry* e = ReadEntryFor(file);
    if (!e) return kUnbuffered;
    ReadText<char>(file, e, buffer, capacity, unsigned(delimiter));
    return nullptr;
}

const UnbufferedMarker* ReadBufferedLineUtf16(FILE* file, wchar_t* buffer, size_t capacity, int delimiter) {
    FileBufferEntry* e = ReadEntryFor(file);
    if (!e) return kUnbuffered;
    ReadText<wchar_t>(file, e, buffer, capacity, unsigned(delimiter));
    return nullptr;
}

// ---- Heap blocks -----------------------------------------------------------

bool InsertBytesInBlock(void** block, size_t position, size_t n) {
    if (!block) return false;
    // The old size comes from the heap itself, so the block must be one that malloc or realloc
    // returned; a null block counts as empty and is created here.
    size_t old = *block ? _msize(*block) : 0;
    if (n == 0) return true;
    // Keeps old + n from wrapping round to a small size, which the move below would overrun.
    if (n > SIZE_MAX - old) return false;
    void* grown = realloc(*block, old + n);
    // A failed realloc leaves the old block valid, and *block still points to it, so the caller
    // keeps its data.
    if (!grown) return false;
    uint8_t* bytes = static_cast<uint8_t*>(grown);
    // Opens the gap by moving the tail: with 6 old bytes, position 2 and n = 3, the 4 bytes from 2
    // on move to 5. A position at or past the old end leaves the new bytes at the end. The gap is
    // not cleared; the caller fills it.
    if (position < old) memmove(bytes + position + n, bytes + position, old - position);
    *block = grown;
    return true;
}

// ---- Files and folders -----------------------------------------------------

FileErrorRecord* CopyFileChecked(const wchar_t* source, const wchar_t* destination) {
    ClearFileError();
    return UniCopyFile(source, destination) ? nullptr : SetFileError(IDS_COPY_FAILED);
}

FileErrorRecord* DeleteFileChecked(const wchar_t* path) {
    ClearFileError();
    return UniRemove(path) == 0 ? nullptr : SetFileError(IDS_DELETE_FAILED);
}

FileErrorRecord* RenameDataFile(const wchar_t* oldPath, const wchar_t* newPath) {
    ClearFileError();
    int result;
    if (IsUnicodeOS()) {
        result = _wrename(oldPath, newPath);
    } else {
        // Copied first: the next conversion on this thread replaces the result.
        std::string from = WideToAnsiTemp(oldPath);
        result = rename(from.c_str(), WideToAnsiTemp(newPath));
    }
    return result == 0 ? nullptr : SetFileError(IDS_RENAME_FAILED);
}

// ---- Writing a file whole --------------------------------------------------

namespace {

struct WriteFaultPlan {
    WriteFault fault = WriteFault::kNone;
    // The largest temporary file that still passes; a longer one is cut to this size and counts as
    // failed.
    uint64_t afterBytes = 0;
    std::wstring pathPart;  // lower case; empty: every path
};
WriteFaultPlan gWriteFault;
// Set by the first lookup or by SetWriteFault, so the environment is asked at most once.
bool gWriteFaultFromEnvironment = false;

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = wchar_t(towlower(c));
    return text;
}

const WriteFaultPlan* FaultFor(const wchar_t* path) {
    if (!gWriteFaultFromEnvironment) {
        gWriteFaultFromEnvironment = true;
        if (gWriteFault.fault == WriteFault::kNone) SetWriteFaultFromText(getenv("MERROWDALE_WRITE_FAULT"));
    }
    if (gWriteFault.fault == WriteFault::kNone) return nullptr;
    // Both sides are in lower case, so the part matches in any case and anywhere in the path.
    if (!gWriteFault.pathPart.empty() && Lower(path).find(gWriteFault.pathPart) == std::wstring::npos)
        return nullptr;
    return &gWriteFault;
}

DWORD FaultError(const WriteFaultPlan& plan) {
    return plan.fault == WriteFault::kDiskFull ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
}

// The system's reason for a failed step, kept only when it names one.
void NoteSystemError(DWORD error) {
    // The first reason noted wins, so the order of calls in ReplaceFileFromTemp is an order of
    // preference.
    if (error != 0 && FileErrorText.systemError == 0) FileErrorText.systemError = error;
}

// The stale temporary files of one target: "<name>.~XXXX.tmp" in its folder.
std::wstring StalePattern(const wchar_t* path) { return std::wstring(path) + L".~????.tmp"; }

// The folder must end in a separator, since the search returns bare names that are appended to it.
int RemoveMatching(const std::wstring& folder, const std::wstring& pattern) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int removed = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // "?" also matches fewer characters: only the exact shape is ours.
        size_t length = wcslen(found.cFileName);
        // The suffix is 2 + 4 + 4 = 10 characters: in "song.~1A2B.tmp", 14 long, ".~" stands at 4
        // and ".tmp" at 10. The length test comes first because the other two count back from the
        // end.
        if (length < 10 || wcscmp(found.cFileName + length - 4, L".tmp") != 0 ||
            wcsncmp(found.cFileName + length - 10, L".~", 2) != 0)
            continue;
        // A file another running copy of the program still writes is open and
        // cannot be removed; that one is left to its writer.
        if (DeleteFileW((folder + found.cFileName).c_str())) removed++;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return removed;
}

// A new empty file "<path>.~XXXX.tmp"; false when none can be made.
bool MakeReplaceTemp(const wchar_t* path, wchar_t* temp, size_t capacity) {
    // A name too long for the system's paths takes the system's short form
    // (not known as ours later, but the save still works).
    if (wcslen(path) + 10 >= MAX_PATH) return GetTempFileNameW(FolderOf(path).c_str(), L"new", 0, temp) != 0;
    static unsigned counter = 0;
    const unsigned seed = GetCurrentProcessId() * 31u + GetTickCount();
    for (int attempt = 0; attempt < 64; attempt++) {
        // The counter gives each attempt a new tag even within one clock tick. The multiplier is
        // odd, so its multiples cut to 16 bits do not repeat before 65536 steps.
        unsigned tag = (seed + ++counter * 0x9E37u) & 0xFFFFu;
        if (swprintf(temp, capacity, L"%ls.~%04X.tmp", path, tag) < 0) return false;
        // CREATE_NEW tests for the name and takes it in one step, so two running copies cannot
        // both get the same file.
        HANDLE file =
            CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        // Another tag helps only against a name already taken. For other errors the system's code
        // is left in place for the caller to read.
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

// What a fault does to a finished temporary file: cut at the fault's byte
// count, as far as the disk took it. True when the write counts as failed.
bool ApplyFault(const WriteFaultPlan& plan, const wchar_t* temp) {
    HANDLE file = CreateFileW(temp, GENERIC_WRITE | GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    // Strictly greater: with afterBytes 100 a file of 100 bytes passes, and one of 101 is cut to
    // 100 and fails.
    bool fails = uint64_t(size.QuadPart) > plan.afterBytes;
    if (fails) {
        LARGE_INTEGER cut{};
        cut.QuadPart = LONGLONG(plan.afterBytes);
        SetFilePointerEx(file, cut, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    CloseHandle(file);
    return fails;
}

}  // namespace

// Clears leftovers of every target in the folder and returns how many went; ReplaceFileFromTemp
// clears those of its own target alone.
int RemoveStaleReplaceTemps(const wchar_t* folder) {
    if (!folder || !*folder) return 0;
    std::wstring base(folder);
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    return RemoveMatching(base, base + L"*.~????.tmp");
}

void SetWriteFault(WriteFault fault, uint64_t afterBytes, const wchar_t* pathPart) {
    gWriteFault.fault = fault;
    gWriteFault.afterBytes = afterBytes;
    gWriteFault.pathPart = pathPart ? Lower(pathPart) : L"";
    gWriteFaultFromEnvironment = true;  // a fault set by hand wins over the environment
}

// Takes "kind:bytes" or "kind:bytes:part". "disk-full:4096:song" fails files over 4096 bytes whose
// path contains "song"; without the part every path is meant. False leaves the present fault as it
// was.
bool SetWriteFaultFromText(const char* text) {
    if (!text || !*text) return false;
    std::string all(text);
    size_t colon = all.find(':');
    if (colon == std::string::npos) return false;
    std::string kind = all.substr(0, colon);
    WriteFault fault = kind == "disk-full"       ? WriteFault::kDiskFull
                       : kind == "access-denied" ? WriteFault::kAccessDenied
                                                 : WriteFault::kNone;
    if (fault == WriteFault::kNone) return false;
    std::string rest = all.substr(colon + 1);
    size_t next = rest.find(':');
    std::string number = rest.substr(0, next);
    // Digits alone are let through because strtoull would also accept a sign or leading blanks.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    std::wstring part;
    if (next != std::string::npos)
        for (char c : rest.substr(next + 1)) part += wchar_t(static_cast<unsigned char>(c));
    SetWriteFault(fault, std::strtoull(number.c_str(), nullptr, 10), part.c_str());
    return true;
}

std::wstring WriteFailureText(const FileErrorRecord* error, const wchar_t* path) {
    std::wstring text = error && error->message[0] ? error->message : ResourceString(IDS_WRITE_FAILED);
    if (path && *path) text += std::wstring(L"\n\n") + path;
    if (error && error->systemError) {
        wchar_t reason[256] = L"";
        DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 error->systemError, 0, reason, 256, nullptr);
        // System messages end in a line break, which would leave empty lines at the foot of the
        // box.
        while (n > 0 && (reason[n - 1] == L'\n' || reason[n - 1] == L'\r' || reason[n - 1] == L' '))
            reason[--n] = 0;
        if (n > 0) text += std::wstring(L"\n\n") + reason;
    }
    return text;
}

// Reads the shared record, so it must run before another checked call clears it.
void ShowWriteFailure(const wchar_t* path) {
    ShowErrorMessage(WriteFailureText(&FileErrorText, path).c_str());
}

// The old file stays as it was until the final move, and the failure paths after the temporary
// file is made delete it. The writer gets the path of an existing empty file and must have closed
// it on return, since an open file would block the move or the deletion.
FileErrorRecord* ReplaceFileFromTemp(const wchar_t* path,
                                     const std::function<bool(const wchar_t* tempPath)>& write) {
    ClearFileError();
    if (!path || !*path) return SetFileError(IDS_OPEN_FAILED);
    DWORD attributes = GetFileAttributesW(path);
    // A read-only target is refused before the writer does any work.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return SetFileError(IDS_OPEN_FAILED);
    const std::wstring folder = FolderOf(path);
    RemoveMatching(folder, StalePattern(path));
    const WriteFaultPlan* fault = FaultFor(path);
    // A denial at 0 bytes acts as a file that cannot be opened, so no temporary file is made and
    // the writer does not run.
    if (fault && fault->fault == WriteFault::kAccessDenied && fault->afterBytes == 0) {
        SetFileError(IDS_OPEN_FAILED);
        NoteSystemError(ERROR_ACCESS_DENIED);
        return &FileErrorText;
    }
    wchar_t temp[MAX_PATH + 16];
    if (!MakeReplaceTemp(path, temp, MAX_PATH + 16)) {
        // Taken first, because loading the message text in SetFileError may change the system's
        // last error.
        DWORD error = GetLastError();
        SetFileError(IDS_OPEN_FAILED);
        NoteSystemError(error);
        return &FileErrorText;
    }
    // A value left by some earlier call would otherwise pass for this writer's reason.
    errno = 0;
    bool written = write(temp);
    DWORD writeError = written ? 0 : GetLastError();
    // Writers through the runtime (the image and MusicXML libraries) leave the
    // reason in errno only.
    if (!written && errno == ENOSPC) writeError = ERROR_DISK_FULL;
    if (!written && errno == EACCES) writeError = ERROR_ACCESS_DENIED;
    // The writer's own checked calls clear the record; its first failure wins.
    int32_t writerCode = FileErrorText.code;
    DWORD writerSystemError = FileErrorText.systemError;
    if (written && fault && ApplyFault(*fault, temp)) {
        written = false;
        writerSystemError = FaultError(*fault);
    }
    if (!written) {
        DeleteFileW(temp);
        // A writer that could not open its file keeps that message; its other failures become a
        // failed write.
        SetFileError(writerCode == int32_t(IDS_OPEN_FAILED) ? IDS_OPEN_FAILED : IDS_WRITE_FAILED);
        NoteSystemError(writerSystemError);
        // The last error may be left over from an unrelated call, so it is noted only when it
        // names a full disk or a denied access, and after the writer's own reason.
        if (writeError == ERROR_DISK_FULL || writeError == ERROR_HANDLE_DISK_FULL ||
            writeError == ERROR_ACCESS_DENIED)
            NoteSystemError(writeError);
        return &FileErrorText;
    }
    // The temporary file lies in the target's folder, so the move needs no copy between drives.
    if (!MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD error = GetLastError();
        DeleteFileW(temp);
        SetFileError(IDS_RENAME_FAILED);
        NoteSystemError(error);
        return &FileErrorText;
    }
    // A writer may return true with an error still in the record from one of its own checked
    // calls.
    ClearFileError();
    return nullptr;
}

// The writer gets a file open for writing and must leave it open; flushing and closing happen
// here.
FileErrorRecord* ReplaceFileWithWriter(const wchar_t* path, const std::function<bool(FILE* file)>& write,
                                       size_t bufferSize) {
    return ReplaceFileFromTemp(path, [&](const wchar_t* temp) {
        errno = 0;
        FILE* file = OpenDataFile(temp, kFileModeWrite, false, bufferSize);
        if (!file) {
            // ReplaceFileFromTemp looks for this code to tell a failed open from a failed write.
            SetFileError(IDS_OPEN_FAILED);
            return false;
        }
        bool written = write(file);
        // The call stands before "&& written" so that it runs even after the writer failed. The
        // close below relies on the same order: skipped, it would leave the file open and its
        // entry in the table.
        written = FlushDataFile(file) == nullptr && written;
        written = _commit(_fileno(file)) == 0 && written;  // on the disk before it replaces the old file
        written = CloseDataFile(file) == nullptr && written;
        if (!written) {
            const int reason = errno;  // the runtime's reason outlives the later checked calls
            SetFileError(IDS_WRITE_FAILED);
            if (reason == ENOSPC) NoteSystemError(ERROR_DISK_FULL);
            if (reason == EACCES) NoteSystemError(ERROR_ACCESS_DENIED);
        }
        return written;
    });
}

FileErrorRecord* ReplaceFileWithBytes(const wchar_t* path, const void* bytes, size_t n) {
    return ReplaceFileWithWriter(path, [&](FILE* file) { return gReplaceWriteRoutine(file, bytes, n); });
}

void SetReplaceFileWriteRoutineForTesting(FileBytesWriteRoutine routine) {
    // Null puts the normal routine back.
    gReplaceWriteRoutine = routine ? routine : WriteBytesWithDataFile;
}
