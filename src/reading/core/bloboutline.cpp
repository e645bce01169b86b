// bloboutline.cpp: TraceBlobOutlines and its next-state table.
//
// The move table (data file "otable", tools/make-outline-table.py) walks on
// the white pixels just outside a shape with the shape on its right hand, so
// the box of a closed outline is one pixel larger than the shape all round.
#include "reading/core/bloboutline.h"

#include <algorithm>

#include "reading/core/readingjob.h"

uint8_t TraceNextState[16];

namespace {

// The column and row steps of the 16 move codes (bit 0 right, bit 1 down,
// bit 2 left, bit 3 up), as the table's tool prints them.
const int8_t kMoveColumnStep[16] = {0, 1, 0, 1, -1, 0, -1, 0, 0, 1, 0, 1, -1, 0, -1, 0};
const int8_t kMoveRowStep[16] = {0, 0, 1, 1, 0, 0, 1, 1, -1, -1, 0, 0, -1, -1, 0, 0};

// Steps between samples and between the rows of the stroke test.
const int kSampleColumnsPerInch = 200;
const int kSampleRowsPerInch = 100;
const int kStrokeRowStep = 2;
// The outline's limits are looked at every this many steps.
const int kLimitCheckSteps = 64;
// The position after this many steps closes the outline too (a walk whose
// first position lies on a spur may never pass it again).
const int kSecondMarkStep = 10;

struct TraceImage {
    const uint8_t* bits;
    int32_t rowBytes, width, rows;
    bool Ink(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= rows) return false;
        return (bits[int64_t(y) * rowBytes + (x >> 3)] >> (x & 7)) & 1;
    }
    int Mask(int x, int y) const {
        static const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
        static const int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
        int mask = 0;
        for (int i = 0; i < 8; i++)
            if (Ink(x + kDx[i], y + kDy[i])) mask |= 1 << i;
        return mask;
    }
};

bool InRect(const BlobRect& r, int x, int y) { return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1; }

const BlobRect* FindExclusion(const BlobTraceParams& p, int x, int y) {
    for (int i = 0; i < p.exclusionCount; i++)
        if (InRect(p.exclusions[i], x, y)) return &p.exclusions[i];
    return nullptr;
}

// The newest found box holding (x, y), or null.
const BlobBox* FindFoundBox(const BlobTraceParams& p, int x, int y) {
    for (int i = p.boxCount - 1; i >= 0; i--) {
        const BlobBox& b = p.boxes[i];
        if (x >= b.X0() && x <= b.X1() && y >= b.Y0() && y <= b.Y1()) return &b;
    }
    return nullptr;
}

// A path down the column through (x, y), allowed to drift a column either
// way, runs more than maxHeight rows through ink.
bool OnTallStroke(const TraceImage& im, const BlobTraceParams& p, int x, int y) {
    int end = std::min(y + p.maxHeight, p.scanBottom);
    int column = x, previous = x, run = 0;
    for (int r = std::max(y - p.maxHeight, 0); r < end; r += kStrokeRowStep) {
        if (im.Ink(column, r)) {
            run += kStrokeRowStep;
        } else if (im.Ink(column - 1, r) || im.Ink(column + 1, r)) {
            previous = column;
            column += im.Ink(column - 1, r) ? -1 : 1;
            run += kStrokeRowStep;
        } else {
            run = 0;
            column = previous;
        }
        if (run > p.maxHeight) return true;
    }
    return false;
}

enum class OutlineEnd { kClosed, kAbandoned, kInExclusion };

struct Outline {
    OutlineEnd end = OutlineEnd::kAbandoned;
    int left = 0, top = 0, right = 0, bottom = 0;
};

Outline FollowOutline(const TraceImage& im, const BlobTraceParams& p, int x, int y) {
    Outline o{OutlineEnd::kAbandoned, x - 1, y - 1, x + 1, y + 1};
    int px = x - 1, py = y;
    int state = im.Ink(x - 1, y + 1) ? 4 : 2;
    auto move = [&] {
        int code = p.moveTable[state * 256 + im.Mask(px, py)] & 15;
        px += kMoveColumnStep[code];
        py += kMoveRowStep[code];
        state = TraceNextState[code] & 7;
        o.left = std::min(o.left, px);
        o.right = std::max(o.right, px);
        o.top = std::min(o.top, py);
        o.bottom = std::max(o.bottom, py);
    };
    move();
    const int firstX = px, firstY = py;
    int markX = -1, markY = -1;
    for (int count = 0;;) {
        move();
        if (px <= p.scanLeft || px >= p.scanRight || py <= p.scanTop || py >= p.scanBottom) return o;
        if (count % kLimitCheckSteps == 0) {
            if (FindExclusion(p, px, py)) {
                o.end = OutlineEnd::kInExclusion;
                return o;
            }
            if (o.right - o.left > p.maxWidth || o.bottom - o.top > p.maxHeight) return o;
        }
        if (++count >= p.stepLimit) return o;
        if (count == kSecondMarkStep) markX = px, markY = py;
        if ((px == firstX && py == firstY) || (count > kSecondMarkStep && px == markX && py == markY)) {
            o.end = OutlineEnd::kClosed;
            return o;
        }
    }
}

bool BoxFits(const BlobTraceParams& p, int x0, int y0, int x1, int y1) {
    return x1 - x0 >= p.minWidth && x1 - x0 <= p.maxWidth && y1 - y0 >= p.minHeight && y1 - y0 <= p.maxHeight;
}

}  // namespace

BlobBox MakeBlobBox(int x0, int y0, int x1, int y1) {
    return {uint32_t(x0 & 0xFFFF) | uint32_t(x1 & 0xFFFF) << 16, uint32_t(y0 & 0xFFFF) | uint32_t(y1 & 0xFFFF)
                                                                                             << 16};
}

// Each code's next state is the direction of its step in eighths of a turn,
// counted clockwise from "left" (up is 2, right 4: the start states); the
// no-move code gives state 0.
void RebuildTraceTable() {
    static const int kStateOfStep[3][3] = {
        {1, 2, 3},
        {0, 0, 4},
        {7, 6, 5}
    };  // [dy + 1][dx + 1]
    for (int code = 0; code < 16; code++)
        TraceNextState[code] = uint8_t(kStateOfStep[kMoveRowStep[code] + 1][kMoveColumnStep[code] + 1]);
}

int TraceBlobOutlines(const uint8_t* bits, int32_t rowWordsLess1, int32_t rows, int32_t dpi,
                      BlobTraceParams& p) {
    p.cancelled = 0;
    if (!bits || !p.moveTable || rowWordsLess1 < 0 || rows <= 0) return 0;
    TraceImage im{bits, 4 * rowWordsLess1 + 4, 32 * (rowWordsLess1 + 1), rows};
    const int xStep = std::max(dpi / kSampleColumnsPerInch, 1);
    const int yStep = p.rowStep > 0 ? p.rowStep : std::max(dpi / kSampleRowsPerInch, 1);
    const int top = std::max(p.scanTop, 0), bottom = std::min(p.scanBottom, rows - 1);
    const int left = std::max(p.scanLeft, 0), right = std::min(p.scanRight, im.width);
    for (int y = top; y <= bottom; y += yStep) {
        for (int x = left; x < right; x += xStep) {
            if (!im.Ink(x, y)) continue;
            if (const BlobBox* found = FindFoundBox(p, x, y)) {
                x = found->X1();
                continue;
            }
            if (const BlobRect* excluded = FindExclusion(p, x, y)) {
                x = excluded->x1;
                continue;
            }
            if (OnTallStroke(im, p, x, y)) continue;
            Outline o = FollowOutline(im, p, x, y);
            if (o.end == OutlineEnd::kInExclusion) continue;
            if (o.end == OutlineEnd::kClosed &&
                BoxFits(p, o.left + 1, o.top + 1, o.right - 1, o.bottom - 1)) {
                if (p.boxCount < p.boxCap)
                    p.boxes[p.boxCount++] = MakeBlobBox(o.left + 1, o.top + 1, o.right - 1, o.bottom - 1);
                if (p.boxCount >= p.boxCap) return 0;
            }
            x = std::max(x, o.right - 1);
        }
        if (ReadingAbortFlag || !PollReadingAbort(1)) {
            p.cancelled = 1;
            return 0;
        }
    }
    return 0;
}
