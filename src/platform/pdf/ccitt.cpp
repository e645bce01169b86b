// ccitt.cpp: CCITT fax data through libtiff's decoder: the data is wrapped in
// a one-strip TIFF in memory, the way a fax file would hold it.
#ifdef _WIN32
#include <windows.h>  // before libtiff: its headers must accept basetsd.h's INT32
#endif

#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "platform/pdf/filters.h"
#include "platform/pdf/imagedecode.h"

namespace pdf {

namespace {

// Decodes CCITT fax data by giving libtiff a file it can open. DecodeCcittFax settles the size,
// FaxTiff puts a header and one directory before the unchanged data, and the Mem functions let
// libtiff read that string as a file. The rows are then fitted to the image's height and inverted
// unless BlackIs1 is set.
const int64_t kDefaultFaxColumns = 1728;

struct MemoryFile {
    std::string bytes;
    uint64_t pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buffer, tsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n <= 0 || f->pos >= f->bytes.size()) return 0;
    size_t take = std::min<uint64_t>(uint64_t(n), f->bytes.size() - f->pos);
    memcpy(buffer, f->bytes.data() + f->pos, take);
    f->pos += take;
    return tsize_t(take);
}
tsize_t MemWrite(thandle_t, tdata_t, tsize_t) { return 0; }
// The offset is unsigned, so a backward move arrives as a huge value and comes out right by
// wrap-around. A position past the end makes MemRead return 0.
toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = base + offset;
    return f->pos;
}
// The MemoryFile is a local of DecodeCcittFax, so there is nothing to release.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

void Put16(std::string* s, uint32_t v) {
    s->push_back(char(v & 0xFF));
    s->push_back(char(v >> 8 & 0xFF));
}
void Put32(std::string* s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
// A SHORT (type 3) fills the first two bytes of the four-byte value field; the other two are zero.
void PutEntry(std::string* s, uint16_t tag, uint16_t type, uint32_t value) {
    Put16(s, tag);
    Put16(s, type);
    Put32(s, 1);
    if (type == 3) {
        Put16(s, value);
        Put16(s, 0);
    } else {
        Put32(s, value);
    }
}

bool ParmBool(const Object& parms, const char* key) {
    const Object* v = parms.Find(key);
    return v && v->type == ObjectType::kBool && v->boolean;
}

std::string FaxTiff(const std::string& data, int64_t k, bool byteAlign, uint32_t columns, uint32_t rows) {
    const uint16_t kShort = 3, kLong = 4;
    std::string t = "II*";
    t.push_back('\0');
    Put32(&t, 8);
    const int entries = 10;
    // The data starts after the 8-byte header, the entry count, ten 12-byte entries and the
    // next-directory offset: 8 + 2 + 120 + 4 = 134. The count must match the entries written
    // below, which TIFF wants in ascending tag order.
    uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
    Put16(&t, entries);
    PutEntry(&t, 256, kLong, columns);
    PutEntry(&t, 257, kLong, rows);
    PutEntry(&t, 258, kShort, 1);
    PutEntry(&t, 259, kShort, k < 0 ? 4 : 3);
    PutEntry(&t, 262, kShort, 0);
    PutEntry(&t, 273, kLong, dataOffset);
    PutEntry(&t, 277, kShort, 1);
    PutEntry(&t, 278, kLong, rows);
    PutEntry(&t, 279, kLong, uint32_t(data.size()));
    // Group 4 and Group 3 have separate option tags; just one is written, which keeps the count at
    // ten. For Group 3, bit 0 means two-dimensional coding.
    if (k < 0)
        PutEntry(&t, 293, kLong, 0);
    else
        PutEntry(&t, 292, kLong, (k > 0 ? 1u : 0u) | (byteAlign ? 4u : 0u));
    Put32(&t, 0);
    t += data;
    return t;
}

}  // namespace

std::string DecodeCcittFax(const std::string& data, const Object& parms, int32_t width, int32_t height) {
    int64_t columns = ParmInt(parms, "Columns", kDefaultFaxColumns);
    int64_t rows = ParmInt(parms, "Rows", height);
    if (rows <= 0) rows = height;
    if (columns != width) columns = width;  // the image's own width governs its rows
    if (columns <= 0 || columns > kMaxImageSide || rows <= 0 || rows > kMaxImageSide ||
        data.size() > 0xFFFFFF00u)
        throw PdfException("Bad CCITT fax parameters");
    MemoryFile file;
    file.bytes = FaxTiff(data, ParmInt(parms, "K", 0), ParmBool(parms, "EncodedByteAlign"), uint32_t(columns),
                         uint32_t(rows));
    // These handlers are process-wide; null silences libtiff, so failures show only in the results
    // tested below.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif =
        TIFFClientOpen("ccitt", "rm", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
    if (!tif) throw PdfException("CCITT fax data could not be decoded");
    size_t rowBytes = size_t((columns + 7) / 8);
    // Rows that are not decoded stay 0, which is white: with Rows 60 and a height of 80, the last
    // 20 are white.
    std::string out(rowBytes * size_t(height), '\0');  // libtiff writes 1 for black
    size_t fit = std::min(size_t(rows), size_t(height)) * rowBytes;
    tsize_t got = TIFFReadEncodedStrip(tif, 0, out.data(), tsize_t(fit));
    TIFFClose(tif);
    if (got <= 0) throw PdfException("CCITT fax data could not be decoded");
    // The filter's samples: black is 0 unless BlackIs1.
    if (!ParmBool(parms, "BlackIs1"))
        for (char& c : out) c = char(~c);
    return out;
}

}  // namespace pdf
