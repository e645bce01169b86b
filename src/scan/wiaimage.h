// wiaimage.h: the image a WIA scanner delivers in bands, and the check of
// that image before it is read. The bands come from a driver, outside code:
// an announced size, an offset or a length it gets wrong must neither shrink
// the block under bands already received, nor make the program allocate
// without bound, nor make the reader go past the bytes that arrived.
// Portable: no <windows.h>, so it is fuzzed natively.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan/twaindata.h"

// One scan's image, made by the front end and filled by the transfer.
struct WiaImageBuffer {
    uint8_t* data = nullptr;       // malloc'd; the memory bitmap as it arrives
    size_t bytesReceived = 0;      // sum of all band lengths
    bool sizedFromHeader = false;  // the block was allocated at the announced size
    size_t capacity = 0;           // bytes allocated
    size_t limit = 0;              // the most a page of this scan can need; 0: no bands taken
    bool allocationFailed = false;
    int resolution = 0, bits = 0;  // dpi; 1 or 8
    int regionHeight = 0, regionWidth = 0;

    WiaImageBuffer() = default;
    WiaImageBuffer(const WiaImageBuffer&) = delete;
    WiaImageBuffer& operator=(const WiaImageBuffer&) = delete;
    ~WiaImageBuffer() { Reset(); }
    // The bytes of the image that arrived: a band sent twice counts once.
    size_t delivered() const { return bytesReceived < capacity ? bytesReceived : capacity; }
    // Frees the block and forgets what arrived (the limit stays).
    void Reset();
    // The size the data header announced: allocated when it is positive, no
    // block exists yet and it is within the limit. False only when that
    // allocation failed.
    bool TakeHeader(int64_t announced);
    // One band at offset: the block grows (never shrinks) to hold it. False,
    // with allocationFailed set, when the band lies past the limit or the
    // block cannot grow; nothing is copied then.
    bool TakeBand(int64_t offset, const uint8_t* band, int64_t length);
};

// The bytes the largest page a scan accepts can take as a memory bitmap:
// a 40-byte header, 256 colours and the rows of the bed (thousandths of an
// inch; 0, unknown, counts as 17 x 24 inches) at the resolution and depth.
size_t WiaLargestImageBytes(int resolution, int bits, int bedWidth, int bedHeight);

// Checks the delivered memory bitmap against the bytes received: a
// BITMAPINFOHEADER, its colour table and every row must lie within them.
// A height of 0 is the number of whole rows received, top-down unless the
// scan had a frame (then bottom-up). Returns kDibReadable, kDibUnreadable or
// kDibUnsuitable (compressed, or not 1 or 8 bits); out is complete only when
// readable.
int CheckWiaImage(const uint8_t* data, size_t bytesReceived, bool framed, DibLayout* out);
