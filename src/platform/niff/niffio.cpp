// niffio.cpp: RIFX containers with size patching, the chunk length table and
// the field writers (see niffio.h).
#include "platform/niff/niffio.h"

#include <algorithm>

#include <cstring>
#include <utility>

namespace {

// Writes nested, size-prefixed containers whose lengths aren't known when they are started.
// Starting a list, chunk or tag writes a zero size and remembers where it sits; finishing it seeks
// back, patches the size, returns to the end and pads an odd length. Lists nest on a stack in the
// storage, while at most one chunk and one tag are pending, and these are finished by the next
// start or list end. The storage functions and field writers act on the one current storage held
// here, without locking, so work on two storages means switching it between calls.
NIFFIOStorage* gCurrent = nullptr;

const RIFFIOFOURCC kRIFF = RIFFIOMakeFOURCC("RIFF");
const RIFFIOFOURCC kRIFX = RIFFIOMakeFOURCC("RIFX");
const RIFFIOFOURCC kLIST = RIFFIOMakeFOURCC("LIST");
const RIFFIOFOURCC kNIFF = RIFFIOMakeFOURCC("NIFF");
const RIFFIOFOURCC kCLT = RIFFIOMakeFOURCC("clt ");
const int kMaxTagBytes = 255;

size_t StreamWrite(NIFFIOFile* f, const void* bytes, size_t n) { return fwrite(bytes, 1, n, f->stream); }
int StreamSeek(NIFFIOFile* f, int64_t position) { return fseeko64(f->stream, position, SEEK_SET); }
int64_t StreamTell(NIFFIOFile* f) { return ftello64(f->stream); }

// Seeks to `at`, writes the value, and returns to the end.
bool PatchAt(NIFFIOFile* file, int64_t at, const uint8_t* bytes, size_t n) {
    int64_t end = file->tell(file);
    if (end < 0 || file->seek(file, at) != 0) return false;
    bool ok = file->write(file, bytes, n) == n;
    // The return to the end is tried even after a short write, and both must succeed; otherwise
    // later bytes would land in the middle of the file.
    return file->seek(file, end) == 0 && ok;
}

// Lays the bytes out as RIFFIOWrite32 does, so the patched field matches its placeholder: 7
// becomes 00 00 00 07 in big-endian order and 07 00 00 00 in little-endian.
bool Patch32(NIFFIOFile* file, int64_t at, uint32_t value) {
    uint8_t b[4];
    for (int i = 0; i < 4; i++) {
        int shift = file->order == kRIFFIOBigEndian ? 24 - 8 * i : 8 * i;
        b[i] = uint8_t(value >> shift);
    }
    return PatchAt(file, at, b, 4);
}

// Null both without a current storage and after a failure, which is how one failed write stops the
// later operations.
NIFFIOStorage* Usable() { return gCurrent && !gCurrent->failed ? gCurrent : nullptr; }

RIFFIOSuccess Fail(NIFFIOStorage* s) {
    if (s) s->failed = 1;
    return 0;
}

// The size is what was written after the size byte. With the size byte at 100 and the end at 104
// the size is 3; it is patched in, and a pad byte at 104 moves the end to 105.
bool FinishTag(NIFFIOStorage* s) {
    if (s->tagAt < 0) return true;
    int64_t sizeAt = s->tagAt;
    // Cleared before the checks, so a tag that fails to finish is not taken up again.
    s->tagAt = -1;
    int64_t end = s->file->tell(s->file);
    int64_t size = end - (sizeAt + 1);
    if (end < 0 || size < 0 || size > kMaxTagBytes) return false;
    uint8_t b = uint8_t(size);
    if (!PatchAt(s->file, sizeAt, &b, 1)) return false;
    return size % 2 == 0 || RIFFIOWrite8(s->file, 0);
}

// The tag must be finished first: its pad byte belongs to the chunk's data, so the chunk's size
// can be measured only after it.
bool FinishPending(NIFFIOStorage* s) {
    if (!FinishTag(s)) return false;
    if (s->chunk.id == 0) return true;
    bool ok = RIFFIOChunkFinalize(s->file, &s->chunk);
    // Back to id 0, which marks that no chunk is pending, whether or not the patch worked.
    s->chunk = RIFFIOChunk();
    return ok;
}

}  // namespace

// ---- File record --------------------------------------------------------------

NIFFIOFile* NIFFIOFileNew(FILE* stream) {
    if (!stream) return nullptr;
    auto* file = new NIFFIOFile;
    file->stream = stream;
    file->write = StreamWrite;
    file->seek = StreamSeek;
    file->tell = StreamTell;
    return file;
}

void NIFFIOFileDelete(NIFFIOFile* file) {
    if (!file) return;
    NIFFIOCLTDelete(file->clt);
    delete file;
}

RIFFIOSuccess RIFFIOWrite(NIFFIOFile* file, const void* bytes, size_t n) {
    return file && file->write(file, bytes, n) == n;
}

RIFFIOSuccess RIFFIOWrite8(NIFFIOFile* file, uint8_t value) { return RIFFIOWrite(file, &value, 1); }

RIFFIOSuccess RIFFIOWrite16(NIFFIOFile* file, uint16_t value) {
    uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    // The null test is needed here because the file is checked only later, in RIFFIOWrite.
    if (file && file->order == kRIFFIOLittleEndian) std::swap(b[0], b[1]);
    return RIFFIOWrite(file, b, 2);
}

RIFFIOSuccess RIFFIOWrite32(NIFFIOFile* file, uint32_t value) {
    uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    if (file && file->order == kRIFFIOLittleEndian) {
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
    }
    return RIFFIOWrite(file, b, 4);
}

RIFFIOSuccess RIFFIOWriteFOURCC(NIFFIOFile* file, RIFFIOFOURCC code) {
    uint8_t b[4] = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code)};
    return RIFFIOWrite(file, b, 4);
}

bool RIFFIOChunkIsContainer(RIFFIOFOURCC id) { return id == kRIFF || id == kRIFX || id == kLIST; }

// A LIST header takes 12 bytes: id, size and type. The data starts right after the size field, so
// the type counts towards the size, as the first 4 data bytes.
RIFFIOSuccess RIFFIOChunkCreate(NIFFIOFile* file, RIFFIOChunk* chunk) {
    if (!file || !chunk) return 0;
    if (!RIFFIOWriteFOURCC(file, chunk->id)) return 0;
    chunk->sizeAt = file->tell(file);
    if (chunk->sizeAt < 0 || !RIFFIOWrite32(file, 0)) return 0;
    chunk->dataAt = chunk->sizeAt + 4;
    return !RIFFIOChunkIsContainer(chunk->id) || RIFFIOWriteFOURCC(file, chunk->type);
}

// Takes the file's current end as the chunk's end, so anything inside must be finished already.
// With data from 20 to 27 the size is 7, and the pad byte brings the end to 28. A chunk that was
// not created still has dataAt at -1 and is refused.
RIFFIOSuccess RIFFIOChunkFinalize(NIFFIOFile* file, RIFFIOChunk* chunk) {
    if (!file || !chunk || chunk->dataAt < 0) return 0;
    int64_t end = file->tell(file);
    if (end < chunk->dataAt || end - chunk->dataAt > int64_t(UINT32_MAX)) return 0;
    chunk->size = uint32_t(end - chunk->dataAt);
    if (!Patch32(file, chunk->sizeAt, chunk->size)) return 0;
    return chunk->size % 2 == 0 || RIFFIOWrite8(file, 0);
}

// ---- Chunk length table -----------------------------------------------------------

NIFFIOChunkLengthTable* NIFFIOCLTNew() { return new NIFFIOChunkLengthTable; }
void NIFFIOCLTDelete(NIFFIOChunkLengthTable* clt) { delete clt; }

RIFFIOSuccess NIFFIOCLTMakeEntry(NIFFIOChunkLengthTable* clt, RIFFIOFOURCC id, int32_t size) {
    if (!clt) return 0;
    // A known id is changed in place, so ids stay unique and the entries keep their order.
    for (auto& e : clt->entries)
        if (e.id == id) {
            e.size = size;
            return 1;
        }
    clt->entries.push_back({id, size});
    return 1;
}

bool NIFFIOCLTLookUp(const NIFFIOChunkLengthTable* clt, RIFFIOFOURCC id, int32_t* size) {
    if (!clt) return false;
    for (const auto& e : clt->entries)
        if (e.id == id) {
            // The size may be null to ask just whether the id is there; on a miss it is left
            // untouched.
            if (size) *size = e.size;
            return true;
        }
    return false;
}

void NIFFIOFileAdoptCLT(NIFFIOFile* file, NIFFIOChunkLengthTable* clt) {
    if (!file) {
        // The table is taken over even without a file, so the caller must not use or free it
        // afterwards.
        NIFFIOCLTDelete(clt);
        return;
    }
    // Adopting the table already held must not free it.
    if (file->clt != clt) NIFFIOCLTDelete(file->clt);
    file->clt = clt;
}

// Fixed-field sizes of the chunks of NIFF 6b; tags follow the fixed fields.
NIFFIOChunkLengthTable* NIFFIOMakeDefaultCLT() {
    // clang-format off
    static const struct { char id[5]; int32_t size; } kDefault[] = {
        {"nnfo", 14}, {"part", 14}, {"stbl", -1}, {"pghd", 0},  {"syhd", 0},  {"sthd", 0},
        {"tmsl", 5},  {"barl", 4},  {"rept", 3},  {"clef", 3},  {"keys", 1},  {"time", 2},
        {"stem", 0},  {"note", 6},  {"rest", 6},  {"artc", 2},  {"acdl", 1},  {"augd", 0},
        {"gttb", 2},  {"beam", 2},  {"slur", 0},  {"tie ", 0},  {"tupl", 0},  {"hrpn", 1},
        {"text", 4},  {"lyrc", 5},  {"dynm", 1},  {"chrd", 4},  {"gtgr", 6},
    };
    // clang-format on
    NIFFIOChunkLengthTable* clt = NIFFIOCLTNew();
    for (const auto& e : kDefault) {
        RIFFIOFOURCC id = RIFFIOFOURCC(uint8_t(e.id[0])) << 24 | RIFFIOFOURCC(uint8_t(e.id[1])) << 16 |
                          RIFFIOFOURCC(uint8_t(e.id[2])) << 8 | RIFFIOFOURCC(uint8_t(e.id[3]));
        NIFFIOCLTMakeEntry(clt, id, e.size);
    }
    // The format lists the table's entries in alphabetical order; with the
    // first character in the high byte, that is the codes' numeric order.
    std::sort(clt->entries.begin(), clt->entries.end(),
              [](const NIFFIOChunkLengthTable::Entry& a, const NIFFIOChunkLengthTable::Entry& b) {
                  return a.id < b.id;
              });
    return clt;
}

// ---- Storage ------------------------------------------------------------------

NIFFIOStorage* NIFFIOStorageNewSTDC(FILE* stream) {
    NIFFIOFile* file = NIFFIOFileNew(stream);
    if (!file) return nullptr;
    auto* s = new NIFFIOStorage;
    s->file = file;
    // Replaces the current storage without freeing it; its owner still has to delete it.
    gCurrent = s;
    return s;
}

void NIFFIOStorageDelete(NIFFIOStorage* storage) {
    if (!storage) return;
    if (gCurrent == storage) gCurrent = nullptr;
    NIFFIOFileDelete(storage->file);
    delete storage;
}

NIFFIOStorage* NIFFIOStorageGetCurrent() { return gCurrent; }
void NIFFIOStorageSetCurrent(NIFFIOStorage* storage) { gCurrent = storage; }
NIFFIOFile* NIFFIOStorageGetFile() { return gCurrent ? gCurrent->file : nullptr; }

RIFFIOSuccess NIFFIOStorageListStart(RIFFIOFOURCC id, RIFFIOFOURCC type) {
    NIFFIOStorage* s = Usable();
    if (!s) return 0;
    // The form can only be the outermost container, and lists must lie inside it.
    bool form = id == kRIFX && type == kNIFF && s->open.empty();
    bool list = id == kLIST && !s->open.empty();
    if (!form && !list) return 0;  // a misuse, not a broken file: later calls may still work
    // Must come before the new header is written, or that header would be counted in the pending
    // chunk's size.
    if (!FinishPending(s)) return Fail(s);
    RIFFIOChunk c;
    c.id = id;
    c.type = type;
    if (!RIFFIOChunkCreate(s->file, &c)) return Fail(s);
    s->open.push_back(c);
    return 1;
}

RIFFIOSuccess NIFFIOStorageListEnd() {
    NIFFIOStorage* s = Usable();
    if (!s || s->open.empty()) return 0;
    if (!FinishPending(s)) return Fail(s);
    RIFFIOChunk c = s->open.back();
    // Off the stack before its size is patched. The inner lists are closed by then, so their
    // headers and pad bytes count towards this one's size.
    s->open.pop_back();
    if (!RIFFIOChunkFinalize(s->file, &c)) return Fail(s);
    // Closing the form flushes the C runtime's buffer, so a write error held back until then is
    // still reported.
    if (s->open.empty() && fflush(s->file->stream) != 0) return Fail(s);
    return 1;
}

RIFFIOSuccess NIFFIOStorageChunkStart(RIFFIOFOURCC id) {
    NIFFIOStorage* s = Usable();
    // Container ids are refused because they need a type and a place on the stack, which ListStart
    // gives them.
    if (!s || s->open.empty() || RIFFIOChunkIsContainer(id)) return 0;
    if (!FinishPending(s)) return Fail(s);
    RIFFIOChunk c;
    c.id = id;
    if (!RIFFIOChunkCreate(s->file, &c)) return Fail(s);
    s->chunk = c;
    return 1;
}

RIFFIOSuccess NIFFIOStorageTagStart(uint8_t tagId) {
    NIFFIOStorage* s = Usable();
    if (!s || s->chunk.id == 0) return 0;
    if (!FinishTag(s)) return Fail(s);
    if (!RIFFIOWrite8(s->file, tagId)) return Fail(s);
    // Taken between the id and the placeholder, so it is the position of the size byte that
    // FinishTag patches.
    int64_t at = s->file->tell(s->file);
    if (at < 0 || !RIFFIOWrite8(s->file, 0)) return Fail(s);
    s->tagAt = at;
    return 1;
}

RIFFIOSuccess NIFFIOStoragePendingEnd() {
    NIFFIOStorage* s = Usable();
    if (!s) return 0;
    return FinishPending(s) ? 1 : Fail(s);
}

RIFFIOSuccess NIFFIOStoreDefaultCLT() {
    NIFFIOStorage* s = Usable();
    if (!s) return 0;
    NIFFIOChunkLengthTable* clt = NIFFIOMakeDefaultCLT();
    // Outside a form this fails, and the storage is then marked as failed, unlike a misplaced
    // ChunkStart on its own.
    bool ok = NIFFIOStorageChunkStart(kCLT);
    // Each entry takes 8 bytes, so the 29 default entries make 232 bytes of data. A size of -1 is
    // written as FF FF FF FF.
    for (const auto& e : clt->entries)
        ok = ok && RIFFIOWriteFOURCC(s->file, e.id) && RIFFIOWrite32(s->file, uint32_t(e.size));
    ok = ok && FinishPending(s);
    // Adopted even when writing failed, so the table has an owner either way.
    NIFFIOFileAdoptCLT(s->file, clt);
    return ok ? 1 : Fail(s);
}

// ---- Fields ------------------------------------------------------------------

RIFFIOSuccess NIFFIOWriteBYTE(uint8_t value) {
    NIFFIOStorage* s = Usable();
    // Fail returns 0, so a failed write both marks the storage and makes the result 0; a good
    // write skips it.
    return s && (RIFFIOWrite8(s->file, value) || Fail(s));
}
RIFFIOSuccess NIFFIOWriteSIGNEDBYTE(int8_t value) { return NIFFIOWriteBYTE(uint8_t(value)); }
RIFFIOSuccess NIFFIOWriteSHORT(int16_t value) {
    NIFFIOStorage* s = Usable();
    return s && (RIFFIOWrite16(s->file, uint16_t(value)) || Fail(s));
}
RIFFIOSuccess NIFFIOWriteLONG(int32_t value) {
    NIFFIOStorage* s = Usable();
    return s && (RIFFIOWrite32(s->file, uint32_t(value)) || Fail(s));
}
RIFFIOSuccess NIFFIOWriteSTROFFSET(int32_t value) { return NIFFIOWriteLONG(value); }
RIFFIOSuccess NIFFIOWriteFOURCC(RIFFIOFOURCC value) {
    NIFFIOStorage* s = Usable();
    return s && (RIFFIOWriteFOURCC(s->file, value) || Fail(s));
}
RIFFIOSuccess NIFFIOWriteRATIONAL(int16_t numerator, int16_t denominator) {
    // When the numerator fails, the denominator is not attempted.
    return NIFFIOWriteSHORT(numerator) && NIFFIOWriteSHORT(denominator);
}
