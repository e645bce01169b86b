// bloboutline.h: the outline tracer. Finds the connected black shapes of a
// 1-bit page image inside a window by sampling it on a coarse grid and
// following each sampled shape's outer outline with a move table, and returns
// their bounding boxes.
#pragma once

#include <cstdint>

// Inclusive bounds: x0 in the low 16 bits of x and x1 in its high 16 bits, y0
// and y1 likewise in y.
struct BlobBox {
    uint32_t x, y;
    int X0() const { return int(x & 0xFFFF); }
    int X1() const { return int(x >> 16); }
    int Y0() const { return int(y & 0xFFFF); }
    int Y1() const { return int(y >> 16); }
};
BlobBox MakeBlobBox(int x0, int y0, int x1, int y1);

struct BlobRect {
    int32_t x0, y0, x1, y1;  // inclusive
};

// The move table: 8 outline states x 256 neighbour masks, a move code each.
const int kBlobMoveTableBytes = 2048;

// The caller fills the block before each call and reads the boxes after it.
struct BlobTraceParams {
    // Samples run from scanLeft while below scanRight and from scanTop while
    // not beyond scanBottom; an outline reaching the window's edge is dropped.
    int32_t scanLeft = 0, scanTop = 0, scanRight = 0, scanBottom = 0;
    const uint8_t* moveTable = nullptr;
    int32_t minWidth = 0, maxWidth = 0;    // of an accepted box, x1 - x0
    int32_t minHeight = 0, maxHeight = 0;  // y1 - y0; also bounds the stroke test
    int32_t stepLimit = 0;                 // outline steps followed from one start
    int32_t rowStep = 0;                   // rows between sampled rows; 0: dpi / 100
    const BlobRect* exclusions = nullptr;
    int32_t exclusionCount = 0;
    // Boxes already in the array (boxCount on entry) are skipped too.
    BlobBox* boxes = nullptr;
    int32_t boxCount = 0, boxCap = 0;
    int32_t cancelled = 0;  // 1 when the call ended by cancel
};

// The next state after each move code, built by RebuildTraceTable from the
// two stored step constants; the tracer follows outlines through it.
extern uint8_t TraceNextState[16];
void RebuildTraceTable();

// Traces the window of the image (rowWordsLess1 + 1 words per row, `rows`
// rows) at the resolution `dpi`. Returns 0; the boxes are in params.
int TraceBlobOutlines(const uint8_t* bits, int32_t rowWordsLess1, int32_t rows, int32_t dpi,
                      BlobTraceParams& params);
