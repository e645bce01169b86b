// pngimage.cpp: PNG writing and reading over zlib (see pngimage.h).
#include "render/pngimage.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/bytes.h"
#include "foundation/unicode.h"

namespace {

// Converts pictures between RgbImage and PNG bytes, with zlib doing the compression and the
// checksums. Encoding writes the signature and then one IHDR, one IDAT and an IEND chunk, each
// built by PutChunk. Decoding walks the chunks and checks each checksum, gathers the compressed
// data, inflates it to the exact size the header implies, undoes the row filters and only then
// builds the pixels. The two file functions are thin layers over these, so the format rules live
// in EncodePng and DecodePng alone.
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const int kColourGrey = 0, kColourRgb = 2, kColourGreyAlpha = 4, kColourRgba = 6;

// PNG integers are stored with the high byte first: 258 becomes 0, 0, 1, 2.
void PutU32BE(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutU32BE(out, uint32_t(data.size()));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written.
    size_t crcStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + crcStart, uInt(out.size() - crcStart));
    PutU32BE(out, uint32_t(crc));
}

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours by taking the one
// nearest to a + b - c. With 10, 20 and 15 the estimate is 15, so c is returned. Ties must go to
// a, then b, or the decoded rows would differ from what the encoder filtered.
int Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes the row filters in place; false for an unknown filter type.
bool Unfilter(uint8_t* data, int height, size_t rowBytes, int pixelBytes) {
    // Filters refer to bytes already restored, so rows run from the top and bytes from the left.
    // The row above the first one counts as zeros.
    const uint8_t* previous = nullptr;
    for (int y = 0; y < height; y++) {
        uint8_t* row = data + size_t(y) * (rowBytes + 1);
        uint8_t filter = row[0];
        uint8_t* line = row + 1;
        for (size_t i = 0; i < rowBytes; i++) {
            // The left neighbour is the same channel of the previous pixel, one whole pixel back;
            // the first pixel of a row has none and uses 0.
            int a = i >= size_t(pixelBytes) ? line[i - pixelBytes] : 0;
            int b = previous ? previous[i] : 0;
            int c = previous && i >= size_t(pixelBytes) ? previous[i - pixelBytes] : 0;
            int add;
            switch (filter) {
            case 0: add = 0; break;
            case 1: add = a; break;
            case 2: add = b; break;
            // The sum is taken as int, without wrapping at 256: 200 and 100 average to 150.
            case 3: add = (a + b) / 2; break;
            case 4: add = Paeth(a, b, c); break;
            default: return false;
            }
            // The result wraps modulo 256, as the filter requires: 250 + 10 is stored as 4.
            line[i] = uint8_t(line[i] + add);
        }
        previous = line;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& image) {
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    PutU32BE(header, uint32_t(image.width));
    PutU32BE(header, uint32_t(image.height));
    // Bit depth 8 and colour type RGB, followed by zeros for compression, filter method and no
    // interlacing.
    header.insert(header.end(), {8, uint8_t(kColourRgb), 0, 0, 0});
    PutChunk(out, "IHDR", header);

    std::vector<uint8_t> raw;
    // Each row takes three bytes a pixel plus its filter byte, so a row of two pixels needs 7.
    raw.reserve(size_t(image.height) * (size_t(image.width) * 3 + 1));
    for (int y = 0; y < image.height; y++) {
        raw.push_back(0);  // no filter: the pictures are small and mostly flat
        for (int x = 0; x < image.width; x++) {
            uint32_t p = image.At(x, y);
            raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    }
    // packedSize goes in as the buffer's capacity, large enough for the worst case, and comes back
    // as the bytes really used; hence the resize afterwards. A zlib failure gives an empty vector,
    // which WritePngFile takes as an error.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    packed.resize(packedSize);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}

bool DecodePng(std::span<const uint8_t> bytes, RgbImage* out) {
    ByteReader in{bytes.data(), bytes.data() + bytes.size()};
    const uint8_t* signature = in.Bytes(8);
    if (!signature || std::memcmp(signature, kSignature, 8) != 0) return false;

    uint32_t width = 0, height = 0;
    int colourType = -1;
    bool ended = false;
    std::vector<uint8_t> packed;
    while (!ended) {
        uint32_t length = in.U32BE();
        const uint8_t* typeAndData = in.Bytes(4);
        // The length comes from the input, so it is held against the bytes that remain before
        // anything is read with it.
        if (!typeAndData || length > size_t(in.end - in.p)) return false;
        const uint8_t* data = in.Bytes(length);
        uint32_t crc = in.U32BE();
        // Type and data lie next to each other in the input, so one run of length + 4 bytes covers
        // both.
        if (!in.ok || crc32(0, typeAndData, uInt(length + 4)) != crc) return false;
        char type[5] = {char(typeAndData[0]), char(typeAndData[1]), char(typeAndData[2]),
                        char(typeAndData[3]), 0};
        if (std::strcmp(type, "IHDR") == 0) {
            if (length != 13) return false;
            ByteReader h{data, data + 13};
            width = h.U32BE();
            height = h.U32BE();
            int depth = data[8], compression = data[10], filter = data[11], interlace = data[12];
            colourType = data[9];
            bool known = colourType == kColourGrey || colourType == kColourRgb ||
                         colourType == kColourGreyAlpha || colourType == kColourRgba;
            if (depth != 8 || !known || compression != 0 || filter != 0 || interlace != 0) return false;
            // The sides are limited here, before the row buffer below is sized from them.
            if (width == 0 || height == 0 || width > uint32_t(kMaxPngSide) || height > uint32_t(kMaxPngSide))
                return false;
        } else if (std::strcmp(type, "IDAT") == 0) {
            // The compressed stream may be split over several IDAT chunks at arbitrary places, so
            // the parts are joined before inflating. Chunks of other types are passed over once
            // their checksum holds.
            packed.insert(packed.end(), data, data + length);
        } else if (std::strcmp(type, "IEND") == 0) {
            ended = true;
        }
    }
    // No header chunk was seen, so the size and channel count are unknown.
    if (colourType < 0) return false;

    int channels = colourType == kColourGrey        ? 1
                   : colourType == kColourGreyAlpha ? 2
                   : colourType == kColourRgb       ? 3
                                                    : 4;
    size_t rowBytes = size_t(width) * size_t(channels);
    std::vector<uint8_t> raw(size_t(height) * (rowBytes + 1));
    uLongf rawSize = uLongf(raw.size());
    // Both too much and too little data are refused: the inflated size must equal height *
    // (rowBytes + 1).
    if (uncompress(raw.data(), &rawSize, packed.data(), uLong(packed.size())) != Z_OK ||
        rawSize != raw.size())
        return false;
    if (!Unfilter(raw.data(), int(height), rowBytes, channels)) return false;

    RgbImage image;
    image.width = int(width);
    image.height = int(height);
    image.pixels.resize(size_t(width) * size_t(height));
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* line = raw.data() + size_t(y) * (rowBytes + 1) + 1;
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t* p = line + size_t(x) * size_t(channels);
            // Grey pictures repeat their one value in red, green and blue; an alpha byte, when
            // there is one, is stepped over but not read.
            uint32_t r = p[0], g = channels >= 3 ? p[1] : p[0], b = channels >= 3 ? p[2] : p[0];
            image.pixels[size_t(y) * width + x] = r << 16 | g << 8 | b;
        }
    }
    *out = std::move(image);
    return true;
}

bool WritePngFile(const wchar_t* path, const RgbImage& image) {
    std::vector<uint8_t> bytes = EncodePng(image);
    if (bytes.empty()) return false;
    FILE* file = UniFOpen(path, L"wb");
    if (!file) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // own result counts because buffered bytes may fail only then.
    return std::fclose(file) == 0 && written;
}

bool ReadPngFile(const wchar_t* path, RgbImage* out) {
    FILE* file = UniFOpen(path, L"rb");
    if (!file) return false;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    // A read error ends the loop just as the end of the file does; DecodePng then judges whatever
    // bytes arrived.
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return DecodePng(bytes, out);
}
