// runs.cpp: vertical black runs, found 32 columns at a time.
// After CountVerticalRuns(): VerticalRunList() holds every run of the page with a
// white row below it, by column and then top row, flags 0.
//
// A column walk reads one bit per row with a stride of a whole row. Instead the
// scan takes a strip of word columns, turns each 32 x 32 block of it on its side
// so that a column's pixels lie in consecutive words, and then finds the rows
// where a column changes colour a word at a time.
#include "engine/core/runs.h"

#include <bit>
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"

namespace engine {

static_assert(sizeof(VerticalRun) == 16, "a run record is 16 bytes: the first list holds 4 MB");
static_assert(sizeof(ImageRun) == 20, "a text-line run record is 20 bytes");

struct RunState {
    VerticalRun* runs;  // null when there is no list
    int32_t count;      // -1 after a cancelled scan
    uint32_t* strip;    // the turned strip while a scan runs
    ImageRun* imageRuns;
    int32_t imageRunCount;
};
static RunState gRuns;  // the module's only state

const char kRunScanCancelled[] = "Xcancelled";

// Word columns turned at a time (256 pixel columns, an even number): each cache
// line of a row then serves several of them, and the turned strip still stays in
// the second-level cache for tall pages.
static const int32_t kStripWords = 8;

// Turns two 32 x 32 bit blocks side by side, one in each half of the words:
// afterwards bit j of half h of a[k] is what bit k of half h of a[j] was (rows
// become columns; bit 0 is the leftmost pixel, a[0] the top row). The
// off-diagonal halves of each block are swapped, then quarters within them, down
// to single bits. No shift carries a bit from one block into the other: the mask
// keeps only the lower half of every group of 2j bits.
static inline void TransposePair32(uint64_t a[32]) {
    uint64_t m = 0x0000FFFF0000FFFFull;
    for (int j = 16; j != 0; j >>= 1, m ^= m << j) {
        for (int k = 0; k < 32; k = (k + j + 1) & ~j) {
            uint64_t t = ((a[k] >> j) ^ a[k + j]) & m;
            a[k] ^= t << j;
            a[k + j] ^= t;
        }
    }
}

// Turns the word columns c0 .. c0 + stripWords - 1 of `image` into the strip:
// pixel column k of the strip is words strip[k * words .. k * words + words - 1],
// bit j of word b being row 32 b + j; rows past the last are white.
static void TurnStrip(const PageBitmap& image, int32_t c0, int32_t stripWords, int32_t words,
                      uint32_t* strip) {
    const int32_t n = image.wordsPerRow, height = image.height;
    const int32_t pairs = (stripWords + 1) / 2;
    for (int32_t b = 0; b < words; b++) {
        uint64_t a[kStripWords / 2][32];
        uint64_t any[kStripWords / 2] = {};
        const int32_t rows = height - 32 * b < 32 ? height - 32 * b : 32;
        const uint32_t* src = image.rows + int64_t(32) * b * n + c0;
        for (int32_t i = 0; i < rows; i++, src += n) {
            for (int32_t p = 0; p < pairs; p++) {
                uint64_t high = 2 * p + 1 < stripWords ? src[2 * p + 1] : 0;
                any[p] |= a[p][i] = src[2 * p] | high << 32;
            }
        }
        for (int32_t p = 0; p < pairs; p++) {
            uint32_t* out = strip + int64_t(64) * p * words + b;
            if (any[p] == 0) {  // white blocks are common: margins, gaps between staves
                for (int32_t k = 0; k < 32; k++) out[k * words] = out[(k + 32) * words] = 0;
                continue;
            }
            for (int32_t i = rows; i < 32; i++) a[p][i] = 0;
            TransposePair32(a[p]);
            for (int32_t k = 0; k < 32; k++) {
                out[k * words] = uint32_t(a[p][k]);
                out[(k + 32) * words] = uint32_t(a[p][k] >> 32);
            }
        }
    }
}

// Calls emit(x, top, end) for every run of every column of `image` in column
// order, top to bottom. Without keepBottomRuns a run that reaches the last row
// is left out (the page's rule: only runs with white below them are listed).
// False when `cancel`, polled once per column, asked to stop.
template <class Emit>
static bool ScanColumnRuns(const PageBitmap& image, bool keepBottomRuns, RunScanCancel cancel, Emit&& emit) {
    const int32_t width = image.width, height = image.height, n = image.wordsPerRow;
    const int32_t words = (height + 31) / 32;  // per turned column
    ArenaFree(&gRuns.strip);
    if (width <= 0 || height <= 0) return true;
    if (!ArenaAlloc(&gRuns.strip, int64_t(kStripWords) * 32 * words * int64_t(sizeof(uint32_t))))
        RaiseEngineFatal("no memory for the run scan");
    for (int32_t c0 = 0; c0 < n; c0 += kStripWords) {
        const int32_t stripWords = n - c0 < kStripWords ? n - c0 : kStripWords;
        TurnStrip(image, c0, stripWords, words, gRuns.strip);
        const int32_t columns = width - 32 * c0 < 32 * stripWords ? width - 32 * c0 : 32 * stripWords;
        for (int32_t k = 0; k < columns; k++) {
            if (cancel && cancel(1) == 0) return false;
            const int32_t x = 32 * c0 + k;
            const uint32_t* col = gRuns.strip + int64_t(k) * words;
            // A set bit of `edges` marks a row whose pixel differs from the one
            // above it: run tops and run ends alternate, starting with a top.
            uint32_t above = 0;
            int32_t top = -1;
            for (int32_t b = 0; b < words; b++) {
                uint32_t w = col[b];
                uint32_t edges = w ^ ((w << 1) | above);
                above = w >> 31;
                while (edges) {
                    int32_t row = 32 * b + std::countr_zero(edges);
                    edges &= edges - 1;
                    if (top < 0) {
                        top = row;
                    } else {
                        if (row < height) {
                            emit(x, top, row);
                        } else if (keepBottomRuns) {
                            emit(x, top, height);
                        }
                        top = -1;
                    }
                }
            }
            // Rows past the last are white, so only a run through a last row
            // that fills its word is still open here.
            if (top >= 0 && keepBottomRuns) emit(x, top, height);
        }
    }
    ArenaFree(&gRuns.strip);
    return true;
}

int32_t ListVerticalRuns(VerticalRun* records, int32_t capacity, RunScanCancel cancel) {
    const PageBitmap& page = CurrentPage();
    if (!page.rows) RaiseEngineFatal("ListVerticalRuns without a page");
    int64_t count = 0;
    int64_t room = records && capacity > 0 ? capacity : 0;
    bool finished = ScanColumnRuns(page, false, cancel, [&](int32_t x, int32_t top, int32_t end) {
        if (count < room) records[count] = {x, top, end, 0, 0, 0};
        count++;
    });
    if (!finished) return -1;
    return count > INT32_MAX ? INT32_MAX : int32_t(count);
}

static EngineErrorToken CancelledScan() {
    ArenaFree(&gRuns.runs);
    gRuns.count = -1;
    return kRunScanCancelled;
}

EngineErrorToken CountVerticalRuns(RunScanCancel cancel) {
    if (gRuns.runs) return nullptr;
    gRuns.count = 0;
    if (!ArenaAlloc(&gRuns.runs, int64_t(kFirstRunListRecords) * int64_t(sizeof(VerticalRun))))
        return "Xheapmem";
    int32_t n = ListVerticalRuns(gRuns.runs, kFirstRunListRecords, cancel);
    if (n < 0) return CancelledScan();
    if (n <= kFirstRunListRecords) {
        gRuns.count = n;
        return nullptr;
    }
    // A very busy page: scan again into a list of the exact size.
    ArenaFree(&gRuns.runs);
    if (n == INT32_MAX || !ArenaAlloc(&gRuns.runs, int64_t(n) * int64_t(sizeof(VerticalRun)))) {
        ArenaFree(&gRuns.runs);
        return "Xheapmem";
    }
    int32_t again = ListVerticalRuns(gRuns.runs, n, cancel);
    if (again < 0) return CancelledScan();
    gRuns.count = again < n ? again : n;
    return nullptr;
}

VerticalRun* VerticalRunList() { return gRuns.runs; }
int32_t VerticalRunCount() { return gRuns.count; }

void ReleaseVerticalRuns() {
    ArenaFree(&gRuns.runs);
    ArenaFree(&gRuns.strip);
    gRuns.count = 0;
}

int32_t ListImageVerticalRuns(const PageBitmap& image) {
    ReleaseTextLineImageRuns();
    if (!image.rows && image.width > 0 && image.height > 0)
        RaiseEngineFatal("ListImageVerticalRuns without rows");
    // Count first, so the list is allocated once at its size.
    int64_t count = 0;
    ScanColumnRuns(image, true, nullptr, [&](int32_t, int32_t, int32_t) { count++; });
    if (count > INT32_MAX / int64_t(sizeof(ImageRun)) ||
        !ArenaAllocZeroed(&gRuns.imageRuns, (count > 0 ? count : 1) * int64_t(sizeof(ImageRun))))
        return -1;
    int32_t at = 0;
    ScanColumnRuns(image, true, nullptr, [&](int32_t x, int32_t top, int32_t end) {
        gRuns.imageRuns[at++] = {x, top, end, 0, 0};
    });
    gRuns.imageRunCount = at;
    return at;
}

ImageRun* ImageRunList() { return gRuns.imageRuns; }
int32_t ImageRunCount() { return gRuns.imageRunCount; }

void ReleaseTextLineImageRuns() {
    ArenaFree(&gRuns.imageRuns);
    gRuns.imageRunCount = 0;
}

}  // namespace engine
