// niffio.h: the NIFF kit's writing routines, our own. A NIFF file is a RIFX
// form (RIFF with big-endian sizes and numbers) of type "NIFF": nested lists
// ("LIST" + type) holding chunks (a four-character id, a 32-bit size, data
// padded to an even length). A NIFF chunk's data is its fixed fields followed
// by tags: a tag id byte, a size byte and data, also padded to even length.
// Sizes never count the pad byte.
//
// The program writes every field itself; the kit keeps the containers: a list,
// chunk or tag is started, the bytes written after it belong to it, and its
// size is patched in when the next start or a list end finishes it. So the
// stream must be seekable and must not be buffered by anything but the C
// runtime (open it with OpenDataFile and no private buffer).
//
// Every operation answers 0 on failure and 1 on success. The first failed
// write or seek marks the storage as failed: every later operation then fails
// too, so a caller that checks only at the end still learns that the file is
// incomplete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

typedef uint32_t RIFFIOFOURCC;
typedef int RIFFIOSuccess;  // 1 success, 0 failure

// "abcd" as a four-character code (first character in the high byte, so it is
// written first in big-endian order).
constexpr RIFFIOFOURCC RIFFIOMakeFOURCC(const char (&text)[5]) {
    return RIFFIOFOURCC(uint8_t(text[0])) << 24 | RIFFIOFOURCC(uint8_t(text[1])) << 16 |
           RIFFIOFOURCC(uint8_t(text[2])) << 8 | RIFFIOFOURCC(uint8_t(text[3]));
}

enum RIFFIOByteOrder : int { kRIFFIOBigEndian = 0, kRIFFIOLittleEndian = 1 };

// The file record: byte transfer, seek and tell on a C stream, and the byte
// order numbers are written in. The routines are replaceable (tests stand a
// full disk in with a failing write).
struct NIFFIOChunkLengthTable;
struct NIFFIOFile {
    FILE* stream = nullptr;
    RIFFIOByteOrder order = kRIFFIOBigEndian;
    size_t (*write)(NIFFIOFile* file, const void* bytes, size_t n) = nullptr;  // bytes written
    int (*seek)(NIFFIOFile* file, int64_t position) = nullptr;                 // 0 on success
    int64_t (*tell)(NIFFIOFile* file) = nullptr;                               // -1 on failure
    NIFFIOChunkLengthTable* clt = nullptr;                                     // owned once adopted
};

// A record over a stream (big-endian) with the C runtime's fwrite, fseek and
// ftell; the stream stays the caller's. Delete frees the adopted table too.
NIFFIOFile* NIFFIOFileNew(FILE* stream);
void NIFFIOFileDelete(NIFFIOFile* file);

// ---- Numbers in the file's byte order ----
RIFFIOSuccess RIFFIOWrite(NIFFIOFile* file, const void* bytes, size_t n);
RIFFIOSuccess RIFFIOWrite8(NIFFIOFile* file, uint8_t value);
RIFFIOSuccess RIFFIOWrite16(NIFFIOFile* file, uint16_t value);
RIFFIOSuccess RIFFIOWrite32(NIFFIOFile* file, uint32_t value);
RIFFIOSuccess RIFFIOWriteFOURCC(NIFFIOFile* file, RIFFIOFOURCC code);  // always first character first

// ---- Chunks on a bare file ----
// A chunk (or list or form, which carry a type after the size). Create writes
// the header with a provisional size; Finalize patches the size from the bytes
// written since, adds the pad byte, and leaves the file at the chunk's end.
struct RIFFIOChunk {
    RIFFIOFOURCC id = 0;
    RIFFIOFOURCC type = 0;  // lists and forms only
    uint32_t size = 0;      // data bytes (a list's type included), without the pad
    int64_t sizeAt = -1;    // where the size field is
    int64_t dataAt = -1;    // the first byte after the size field
};
RIFFIOSuccess RIFFIOChunkCreate(NIFFIOFile* file, RIFFIOChunk* chunk);
RIFFIOSuccess RIFFIOChunkFinalize(NIFFIOFile* file, RIFFIOChunk* chunk);
bool RIFFIOChunkIsContainer(RIFFIOFOURCC id);  // "RIFF", "RIFX", "LIST"

// ---- Chunk length table ----
// For each chunk id, the size of its fixed fields (where its tags start), or
// -1 for a chunk of variable length without tags.
struct NIFFIOChunkLengthTable {
    struct Entry {
        RIFFIOFOURCC id;
        int32_t size;
    };
    std::vector<Entry> entries;
};
NIFFIOChunkLengthTable* NIFFIOCLTNew();
void NIFFIOCLTDelete(NIFFIOChunkLengthTable* clt);
// Adds or replaces the entry of the id.
RIFFIOSuccess NIFFIOCLTMakeEntry(NIFFIOChunkLengthTable* clt, RIFFIOFOURCC id, int32_t size);
// The entry's size; false when the table has none for the id.
bool NIFFIOCLTLookUp(const NIFFIOChunkLengthTable* clt, RIFFIOFOURCC id, int32_t* size);
// The file takes the table over (a table it held before is freed).
void NIFFIOFileAdoptCLT(NIFFIOFile* file, NIFFIOChunkLengthTable* clt);
// The kit's table for NIFF 6b, in alphabetical order as the format asks.
NIFFIOChunkLengthTable* NIFFIOMakeDefaultCLT();

// ---- Storage: containers by start and end ----
struct NIFFIOStorage {
    NIFFIOFile* file = nullptr;     // owned
    std::vector<RIFFIOChunk> open;  // the form and lists, outermost first
    RIFFIOChunk chunk;              // the pending chunk (id 0 when none)
    int64_t tagAt = -1;             // the pending tag's size byte, -1 when none
    uint8_t failed = 0;
};

// A storage over the stream (big-endian); it becomes the current storage.
// Null when it cannot be made.
NIFFIOStorage* NIFFIOStorageNewSTDC(FILE* stream);
// Frees the storage, its file record and table (not the stream); the current
// storage becomes none when it was this one.
void NIFFIOStorageDelete(NIFFIOStorage* storage);
NIFFIOStorage* NIFFIOStorageGetCurrent();
void NIFFIOStorageSetCurrent(NIFFIOStorage* storage);
// The current storage's file record (null without a storage).
NIFFIOFile* NIFFIOStorageGetFile();

// "RIFX" with type "NIFF" opens the form; "LIST" with a type opens a list.
// Finishes a pending chunk first. Any other id fails.
RIFFIOSuccess NIFFIOStorageListStart(RIFFIOFOURCC id, RIFFIOFOURCC type);
// Finishes the pending chunk and tag, then closes the innermost list or form.
RIFFIOSuccess NIFFIOStorageListEnd();
// Finishes the pending chunk and tag and starts a chunk; fails outside a form.
RIFFIOSuccess NIFFIOStorageChunkStart(RIFFIOFOURCC id);
// Finishes the pending tag and starts one in the pending chunk; fails without
// a chunk. A tag holds at most 255 bytes: a longer one fails when finished.
RIFFIOSuccess NIFFIOStorageTagStart(uint8_t tagId);
// Finishes the pending chunk and tag without starting anything.
RIFFIOSuccess NIFFIOStoragePendingEnd();
// Writes the "clt " chunk of the default table and lets the file adopt it.
RIFFIOSuccess NIFFIOStoreDefaultCLT();

// ---- Fields into the current storage ----
RIFFIOSuccess NIFFIOWriteBYTE(uint8_t value);
RIFFIOSuccess NIFFIOWriteSIGNEDBYTE(int8_t value);
RIFFIOSuccess NIFFIOWriteSHORT(int16_t value);
RIFFIOSuccess NIFFIOWriteLONG(int32_t value);
RIFFIOSuccess NIFFIOWriteSTROFFSET(int32_t value);
RIFFIOSuccess NIFFIOWriteFOURCC(RIFFIOFOURCC value);
// Numerator, then denominator, each a SHORT.
RIFFIOSuccess NIFFIOWriteRATIONAL(int16_t numerator, int16_t denominator);
