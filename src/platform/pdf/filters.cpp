// filters.cpp: the general stream filters.
#include "platform/pdf/filters.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace pdf {

namespace {

// Turns the encoded bytes of a stream back into plain data, one function per filter, with no state
// kept between calls. The Flate, LZW and run-length decoders check maxBytes before they grow their
// output, and throw when it would be passed. ApplyPredictor is a separate step for data that is
// already decompressed: it reads its settings through ParmInt and rebuilds each row from the bytes
// to its left and the row above. Input that is cut short mostly yields what could be decoded
// rather than an error.
const int64_t kMaxPredictorColumns = 1 << 20;
const int kZlibChunk = 1 << 16;

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 15 the estimate is 15, the distances are 5, 5 and 0, and c is returned.
uint8_t Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Works in place from left to right, so row[i - bpp] is already decoded when it is read. prior
// must hold n decoded bytes; kind 0 and unknown kinds leave the row as it is.
void UndoPngRow(uint8_t kind, uint8_t* row, const uint8_t* prior, size_t n, size_t bpp) {
    for (size_t i = 0; i < n; i++) {
        int left = i >= bpp ? row[i - bpp] : 0;
        int up = prior[i];
        int upLeft = i >= bpp ? prior[i - bpp] : 0;
        switch (kind) {
        case 1: row[i] = uint8_t(row[i] + left); break;
        case 2: row[i] = uint8_t(row[i] + up); break;
        // The sum is taken in int: 200 and 100 average to 150, where a byte sum would have
        // wrapped.
        case 3: row[i] = uint8_t(row[i] + (left + up) / 2); break;
        case 4: row[i] = uint8_t(row[i] + Paeth(left, up, upLeft)); break;
        default: break;
        }
    }
}

}  // namespace

std::string FlateDecode(const std::string& in, size_t maxBytes) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw PdfException("Flate decoder could not start");
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    char buffer[kZlibChunk];
    int rc = Z_OK;
    // Input that is cut short also ends this loop, because inflate returns Z_BUF_ERROR once it can
    // make no more progress.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof buffer - z.avail_out;
        // Checked before the append, so out never passes the limit; the zlib state must be freed
        // by hand before throwing.
        if (out.size() + got > maxBytes) {
            inflateEnd(&z);
            throw PdfException("Decoded PDF stream too large");
        }
        out.append(buffer, got);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // cut short: keep what came out
    }
    inflateEnd(&z);
    // Damaged data after some output is kept as far as it went, as readers do;
    // nothing at all is an error.
    if (rc != Z_STREAM_END && rc != Z_BUF_ERROR && out.empty()) throw PdfException("Flate data is damaged");
    return out;
}

std::string ApplyPredictor(const std::string& in, const Object& parms) {
    int64_t predictor = ParmInt(parms, "Predictor", 1);
    if (predictor <= 1) return in;
    int64_t colors = ParmInt(parms, "Colors", 1);
    int64_t bits = ParmInt(parms, "BitsPerComponent", 8);
    int64_t columns = ParmInt(parms, "Columns", 1);
    if (colors < 1 || colors > 32 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) ||
        columns < 1 || columns > kMaxPredictorColumns)
        throw PdfException("Bad PDF predictor parameters");
    // Rounded up to whole bytes: 10 columns of one 1-bit colour take 2 bytes. The largest accepted
    // values give 2^29 bytes, well within int64_t.
    size_t rowBytes = size_t((colors * bits * columns + 7) / 8);
    size_t bpp = size_t((colors * bits + 7) / 8);
    std::string out;
    if (predictor == 2) {
        if (bits != 8) throw PdfException("Unsupported TIFF predictor");
        out = in;
        // Only complete rows are summed; bytes after the last full row stay as they came.
        for (size_t row = 0; row + rowBytes <= out.size(); row += rowBytes)
            for (size_t i = bpp; i < rowBytes; i++) out[row + i] = char(out[row + i] + out[row + i - bpp]);
        return out;
    }
    // A row is never longer than the data: parameters alone must not size a
    // buffer (32 colours of 16 bits in 2^20 columns are a 64 MiB row). So a
    // stream shorter than one row gives what it holds, and a later short row
    // is padded to the full row, which the rows before it bound.
    size_t width = std::min(rowBytes, in.empty() ? 0 : in.size() - 1);
    std::string prior(width, '\0');
    // Each row is stored as one tag byte plus rowBytes of data. The tag chooses the row's filter,
    // whatever the Predictor value above 2 says.
    for (size_t pos = 0; pos < in.size(); pos += rowBytes + 1) {
        uint8_t kind = uint8_t(in[pos]);
        std::string row = in.substr(pos + 1, width);
        row.resize(width, '\0');
        UndoPngRow(kind, reinterpret_cast<uint8_t*>(row.data()),
                   reinterpret_cast<const uint8_t*>(prior.data()), width, bpp);
        out += row;
        prior = std::move(row);
    }
    return out;
}

std::string LzwDecode(const std::string& in, int earlyChange, size_t maxBytes) {
    const int kClear = 256, kEnd = 257, kFirstFree = 258, kTableSize = 4096;
    // Each entry is its prefix entry plus one byte; strings are spelled out
    // backwards from the last byte, so the table needs no string storage.
    std::vector<int> prefix(kTableSize, -1);
    // first keeps each string's opening byte, so adding an entry needs no walk back along its
    // prefixes.
    std::vector<uint8_t> last(kTableSize), first(kTableSize);
    std::vector<int> length(kTableSize, 1);
    for (int i = 0; i < 256; i++) last[size_t(i)] = first[size_t(i)] = uint8_t(i);
    std::string out;
    int next = kFirstFree, width = 9, previous = -1;
    uint32_t bits = 0;
    int held = 0;
    size_t pos = 0;
    for (;;) {
        while (held < width && pos < in.size()) {
            bits = bits << 8 | uint8_t(in[pos++]);
            held += 8;
        }
        if (held < width) break;  // the data ends without an end code
        // Codes are packed from the high bit down: with 16 bits held and a width of 9, the code is
        // the top 9 and 7 stay for the next.
        int code = int(bits >> (held - width)) & ((1 << width) - 1);
        held -= width;
        if (code == kClear) {
            next = kFirstFree;
            width = 9;
            previous = -1;
            continue;
        }
        if (code == kEnd) break;
        // Rejects codes for entries not filled since the last clear, which would make the walk
        // below read stale ones.
        if (code > next || (code == next && (previous < 0 || next >= kTableSize)))
            throw PdfException("LZW data is damaged");
        if (previous >= 0 && next < kTableSize) {
            // A code not yet in the table is the previous string plus its own first byte.
            prefix[size_t(next)] = previous;
            first[size_t(next)] = first[size_t(previous)];
            // For the codes 97, 258 the second is not in the table yet, so it becomes "a" plus "a"
            // and the output is "aaa".
            last[size_t(next)] = code == next ? first[size_t(previous)] : first[size_t(code)];
            length[size_t(next)] = length[size_t(previous)] + 1;
            next++;
            // With earlyChange 1 the width becomes 10 when next reaches 511, with 0 when it
            // reaches 512. It stops at 12 bits, which covers the 4096 entries.
            if (next + earlyChange >= (1 << width) && width < 12) width++;
        }
        size_t n = size_t(length[size_t(code)]);
        if (out.size() + n > maxBytes) throw PdfException("Decoded PDF stream too large");
        out.resize(out.size() + n);
        for (int c = code, at = int(out.size()) - 1; c >= 0; c = prefix[size_t(c)], at--)
            out[size_t(at)] = char(last[size_t(c)]);
        previous = code;
    }
    return out;
}

std::string AsciiHexDecode(const std::string& in) {
    std::string out;
    int high = -1;
    for (char ch : in) {
        if (ch == '>') break;
        int v = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                         : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(char(high << 4 | v));
            high = -1;
        }
    }
    // An odd last digit counts as the high half of a byte: "7>" gives 0x70.
    if (high >= 0) out.push_back(char(high << 4));
    return out;
}

std::string Ascii85Decode(const std::string& in) {
    std::string out;
    uint32_t group = 0;
    int count = 0;
    for (size_t i = 0; i < in.size(); i++) {
        char ch = in[i];
        if (ch == '~') break;
        if (ch == 'z' && count == 0) {
            out.append(4, '\0');
            continue;
        }
        if (ch < '!' || ch > 'u') continue;
        group = group * 85 + uint32_t(ch - '!');
        if (++count == 5) {
            for (int k = 3; k >= 0; k--) out.push_back(char(group >> (8 * k)));
            group = 0;
            count = 0;
        }
    }
    if (count > 1) {
        // A short group is filled up with the highest digit and gives one byte fewer than its
        // characters: "5l" decodes to the single byte 65. One leftover character gives nothing.
        for (int k = count; k < 5; k++) group = group * 85 + 84;
        for (int k = 0; k < count - 1; k++) out.push_back(char(group >> (8 * (3 - k))));
    }
    return out;
}

std::string RunLengthDecode(const std::string& in, size_t maxBytes) {
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        int length = uint8_t(in[i++]);
        if (length == 128) break;
        // Length bytes below 128 announce length + 1 literal bytes; those above 128 repeat the
        // next byte, so 254 means 3 copies.
        size_t n = length < 128 ? size_t(length) + 1 : size_t(257 - length);
        if (out.size() + n > maxBytes) throw PdfException("Decoded PDF stream too large");
        if (length < 128) {
            // A literal run that reaches past the input is cut to what is left.
            size_t take = n <= in.size() - i ? n : in.size() - i;
            out.append(in, i, take);
            i += take;
        } else if (i < in.size()) {
            out.append(n, in[i++]);
        }
    }
    return out;
}

int64_t ParmInt(const Object& parms, const char* key, int64_t fallback) {
    const Object* v = parms.Find(key);
    return v && v->type == ObjectType::kInt ? v->integer : fallback;
}

}  // namespace pdf
