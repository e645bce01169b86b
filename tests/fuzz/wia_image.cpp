// wia_image.cpp: fuzzes the holding and checking of the image a WIA scanner
// delivers in bands. Byte 0: bit 0 the scan had a frame. Bytes 1-4: the size
// the data header announces (signed, little-endian). Then bands, each an
// offset (4 bytes, little-endian, the top bits cleared so that some lie past
// the limit and most within it), a length (2 bytes) and that many bytes of
// data (zeros where the input ends). The image is checked as the front end
// checks it and, when readable, copied as it copies it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scan/wiaimage.h"

namespace {

// The largest image a harness run may hold; bands past it are refused.
const size_t kLimit = size_t(1) << 20;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const bool framed = data[0] & 1;
    WiaImageBuffer image;
    image.limit = kLimit;
    image.TakeHeader(int32_t(Le32(data + 1)));
    size_t at = 5;
    while (at + 6 <= size && !image.allocationFailed) {
        const int64_t offset = Le32(data + at) & 0x1FFFFF;
        const int64_t length = int64_t(data[at + 4]) | int64_t(data[at + 5]) << 8;
        at += 6;
        std::vector<uint8_t> band(size_t(length), 0);
        const size_t given = size - at < size_t(length) ? size - at : size_t(length);
        if (given) std::memcpy(band.data(), data + at, given);
        at += given;
        image.TakeBand(offset, band.data(), length);
    }
    if (image.capacity > kLimit || image.delivered() > image.capacity) std::abort();
    // The reader gets a block of exactly the delivered length, so any read
    // past it is caught.
    const size_t delivered = image.delivered();
    uint8_t* block = static_cast<uint8_t*>(std::malloc(delivered ? delivered : 1));
    if (!block) return 0;
    if (delivered) std::memcpy(block, image.data, delivered);
    DibLayout dib;
    if (CheckWiaImage(block, delivered, framed, &dib) == kDibReadable) {
        if (dib.bits != 1 && dib.bits != 8) std::abort();
        const uint64_t bytes = uint64_t(dib.rowBytes) * uint64_t(dib.height);
        if (dib.pixelOffset + bytes > delivered) std::abort();
        std::vector<uint8_t> rows(static_cast<size_t>(bytes));
        CopyDibRows(block, dib, rows.data(), dib.rowBytes);
    }
    std::free(block);
    return 0;
}
