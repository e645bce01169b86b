// wiaimage.cpp: see wiaimage.h.
#include "scan/wiaimage.h"

#include <cstdlib>
#include <cstring>

void WiaImageBuffer::Reset() {
    std::free(data);
    data = nullptr;
    bytesReceived = 0;
    capacity = 0;
    sizedFromHeader = false;
    allocationFailed = false;
}

bool WiaImageBuffer::TakeHeader(int64_t announced) {
    if (announced <= 0 || data || uint64_t(announced) > limit) return true;
    data = static_cast<uint8_t*>(std::malloc(size_t(announced)));
    if (!data) {
        allocationFailed = true;
        return false;
    }
    capacity = size_t(announced);
    sizedFromHeader = true;
    return true;
}

bool WiaImageBuffer::TakeBand(int64_t offset, const uint8_t* band, int64_t length) {
    if (length <= 0) return true;
    // Offset and length are each below 2^63, so their sum fits unsigned.
    const uint64_t end = uint64_t(offset) + uint64_t(length);
    if (offset < 0 || !band || end > limit) {
        allocationFailed = true;
        return false;
    }
    if (end > capacity) {
        void* grown = std::realloc(data, size_t(end));
        if (!grown) {
            allocationFailed = true;
            return false;
        }
        data = static_cast<uint8_t*>(grown);
        // A gap a band skipped reads as white paper's zero, not as old heap.
        std::memset(data + capacity, 0, size_t(end) - capacity);
        capacity = size_t(end);
    }
    std::memcpy(data + offset, band, size_t(length));
    bytesReceived += size_t(length);
    return true;
}

size_t WiaLargestImageBytes(int resolution, int bits, int bedWidth, int bedHeight) {
    const int64_t dpi = resolution > 0 ? resolution : 200;
    const int64_t width = bedWidth > 0 ? bedWidth : 17000, height = bedHeight > 0 ? bedHeight : 24000;
    const int64_t columns = dpi * width / 1000 + 1, rows = dpi * height / 1000 + 1;
    const int64_t rowBytes = DibRowBytes(columns, bits == 1 ? 1 : 8);
    return size_t(40 + 256 * 4 + rowBytes * rows);
}

namespace {

uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

int CheckWiaImage(const uint8_t* data, size_t bytesReceived, bool framed, DibLayout* out) {
    *out = DibLayout{};
    // A memory bitmap always has the 40-byte header; an old 12-byte one is not one.
    if (!data || bytesReceived < 40 || ReadLe32(data) < 40) return kDibUnreadable;
    if (ReadLe32(data + 8) != 0) {
        const int verdict = CheckDib(data, bytesReceived, out);
        if (verdict == kDibReadable && out->bits == 4) return kDibUnsuitable;
        return verdict;
    }
    // No height: check the header as if one row were announced, then count
    // the whole rows that arrived. CheckDib reads only the first 40 bytes of
    // what it is given and weighs the rest by size.
    uint8_t header[40];
    std::memcpy(header, data, sizeof header);
    header[8] = 1;
    DibLayout one;
    const int verdict = CheckDib(header, bytesReceived, &one);
    if (verdict != kDibReadable) {
        // CheckDib was told the block is bytesReceived long: a verdict about
        // the size of one row still holds, the header's own as well.
        *out = DibLayout{};
        return verdict;
    }
    if (one.bits == 4) return kDibUnsuitable;
    const uint64_t rows = (bytesReceived - one.pixelOffset) / uint64_t(one.rowBytes);
    if (rows == 0 || rows > uint64_t(INT32_MAX)) return kDibUnreadable;
    *out = one;
    out->height = int32_t(rows);
    out->bottomUp = framed;
    return kDibReadable;
}
