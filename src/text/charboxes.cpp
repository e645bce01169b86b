// charboxes.cpp: Findchars, the page borders and the rectangles it traces.
#include "text/charboxes.h"

#include <algorithm>
#include <cstdlib>

#include "reading/core/articulations.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "resources/resourceids.h"

namespace {

CharBoxList gList;
// Set when the list could not be had: no text is read for the rest of the
// run. The saved setting is left alone: a passing shortage must not switch
// text reading off for good.
bool gTextStopped = false;

// The tracer's limits for the rectangle being traced.
int32_t gLargestWidth = 0, gLargestHeight = 0;

// Samples every sixth row: characters are taller than that.
const int kTextRowStep = 6;

// Border search: a band column darker than this share of rows, a shadow row
// covering more than this share of the width.
const int kBandRowPercent = 30;
const int kShadowRowPercent = 40;
const int kBorderColumnStep = 8;
const int kDarkByte = 7;  // black pixels of 8

int BitCount(uint8_t byte) {
    int n = 0;
    for (; byte; byte &= uint8_t(byte - 1)) n++;
    return n;
}

uint8_t ByteAt(const TextPageImage& page, int32_t column, int32_t row) {
    return page.bits[int64_t(row) * page.RowBytes() + (column >> 3)];
}

// Rows 1 .. H - 3 where the byte holding `column` passes `dark`, as a share.
template <typename Dark>
bool ColumnIsBand(const TextPageImage& page, int32_t column, Dark dark) {
    int rows = 0, hits = 0;
    for (int32_t y = 1; y <= page.height - 3; y++, rows++)
        if (dark(ByteAt(page, column, y))) hits++;
    return rows > 0 && hits * 100 > kBandRowPercent * rows;
}

// A row where dark 16-pixel groups cover more than 40 % of the width.
bool RowIsShadow(const TextPageImage& page, int32_t row) {
    const uint8_t* r = page.bits + int64_t(row) * page.RowBytes();
    const int bytes = page.width / 8;
    int64_t covered = 0;
    for (int b = 0; b + 1 < bytes; b += 2)
        if (BitCount(r[b]) >= kDarkByte && BitCount(r[b + 1]) >= kDarkByte) covered += 16;
    return covered * 100 > int64_t(kShadowRowPercent) * (page.width - 3);
}

struct StaveExtent {
    int32_t upper, lower, quarter;
};
StaveExtent ExtentOf(const StaveRecord& s) {
    const int h = s.bottom - s.top;
    StaveExtent e;
    e.upper = std::min({int(s.top), int(s.curveMidY), int(s.curveRightY)});
    e.lower = std::max({int(s.bottom), s.curveMidY + h, s.curveRightY + h});
    // A quarter of the stave reaches into it: text may sit on its top line,
    // but not on a tablature's or a four-line stave's.
    e.quarter = (s.lineCount == 4 || s.lineCount == 6) ? 0 : int(h * 0.25 + 0.5);
    return e;
}

}  // namespace

CharBoxList TakeCharBoxes() {
    CharBoxList list = gList;
    gList = CharBoxList{};
    return list;
}

void FreeCharBoxes(CharBoxList* list) {
    std::free(list->boxes);
    *list = CharBoxList{};
}

bool TextReadingWanted() { return PageReadingSettings.readText && !gTextStopped; }
void ResumeTextReading() { gTextStopped = false; }

PageBorders FindPageBorders(const TextPageImage& page, const StaveRecord* staves, int staveCount) {
    const int W = page.width, H = page.height, dpi = page.dpi;
    PageBorders b{1, W - 2, 1, H - 1};
    int minLeft = W, maxRight = 0;
    for (int i = 0; i < staveCount; i++) {
        minLeft = std::min(minLeft, int(staves[i].left));
        maxRight = std::max(maxRight, int(staves[i].right));
    }
    for (int c = std::max(minLeft - dpi / 4, 1); c > 1; c -= kBorderColumnStep)
        if (ColumnIsBand(page, c, [](uint8_t v) { return v != 0; })) {
            b.left = c + kBorderColumnStep;
            break;
        }
    for (int c = std::min(maxRight + dpi / 4, W - 2); c < W - 2; c += kBorderColumnStep)
        if (ColumnIsBand(page, c, [](uint8_t v) { return BitCount(v) >= kDarkByte; })) {
            b.right = c - kBorderColumnStep;
            break;
        }
    const int m = dpi / 50;
    if (staveCount > 0) {
        const StaveExtent first = ExtentOf(staves[0]);
        // From just above the stave: its own top line, should a page still
        // carry it, would read as a shadow and hide every title above it.
        for (int y = first.upper - m; y >= 2; y--)
            if (y < H && RowIsShadow(page, y)) {
                b.top = y;
                break;
            }
        const StaveExtent last = ExtentOf(staves[staveCount - 1]);
        for (int y = std::max(last.lower + m, 0); y < H - 1; y++)
            if (RowIsShadow(page, y)) {
                b.bottom = y;
                break;
            }
    }
    return b;
}

bool TraceTextRegion(const TextPageImage& page, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!gList.boxes || gList.count >= kMaxCharBoxes) return true;
    const int m = page.dpi / 50;
    left = std::max(left, m);
    top = std::max(top, m);
    right = std::min(right, page.width - m);
    bottom = std::min(bottom, page.height - m);
    if (right <= left || bottom <= top) return true;
    BlobTraceParams p;
    p.scanLeft = left;
    p.scanTop = top;
    p.scanRight = right;
    p.scanBottom = bottom;
    p.moveTable = GetMarkPassSeam().moveTable;
    p.maxWidth = gLargestWidth;
    p.maxHeight = gLargestHeight;
    p.stepLimit = 3 * (gLargestWidth + gLargestHeight);
    p.rowStep = kTextRowStep;
    p.boxes = gList.boxes;
    p.boxCount = gList.count;
    p.boxCap = kMaxCharBoxes;
    TraceBlobOutlines(page.bits, page.rowWordsLess1, page.height, page.dpi, p);
    gList.count = p.boxCount;
    return !p.cancelled;
}

bool Findchars(const TextPageImage& page, const StaveRecord* staves, int staveCount) {
    // A list no text pass took over belongs to no page now.
    FreeCharBoxes(&gList);
    if (!TextReadingWanted()) return true;
    const int32_t start = ReadingClockTicks();
    const size_t bytes = size_t(kMaxCharBoxes) * sizeof(BlobBox);
    gList.boxes = static_cast<BlobBox*>(AllocateTextMemory(bytes));
    if (!gList.boxes) {
        if (GetPageReadingHooks().showAllocFailure)
            GetPageReadingHooks().showAllocFailure(IDS_NO_MEMORY_TO_READ_TEXT, bytes);
        gTextStopped = true;
        return true;
    }
    gList.count = 0;
    if (staveCount <= 0) return true;

    // The tracer follows outlines through its next-state table; nothing
    // before this pass on the page need have built it.
    RebuildTraceTable();
    const int dpi = page.dpi, m = dpi / 50, H = page.height;
    const PageBorders border = FindPageBorders(page, staves, staveCount);
    const StaveExtent first = ExtentOf(staves[0]);
    gLargestWidth = 4 * dpi / 3;
    gLargestHeight = dpi / 3;
    if (!TraceTextRegion(page, border.left, border.top, border.right, first.upper + first.quarter))
        return false;

    gLargestWidth = dpi;
    gLargestHeight = dpi / 4;
    if (staveCount == 1) ReportReadingProgress(-1);
    for (int i = 1; i < staveCount; i++) {
        const StaveRecord &a = staves[i - 1], &b = staves[i];
        const StaveExtent above = ExtentOf(a), below = ExtentOf(b);
        if (!TraceTextRegion(page, std::min(a.left, b.left) + m, above.lower, std::max(a.right, b.right) - m,
                             below.upper + below.quarter))
            return false;
        if (i == staveCount / 2) ReportReadingProgress(-1);
    }
    const StaveExtent last = ExtentOf(staves[staveCount - 1]);
    if (!TraceTextRegion(page, border.left, last.lower, border.right, border.bottom)) return false;

    // The margins left of the systems; the first system's reaches further
    // up and down (a title or an instrument name beside it). They reach the
    // system's left edge: engravers set a name's last letter a few pixels
    // from the stave, and a shape crossing the edge would be lost whole.
    int top = std::max(first.upper - dpi / 10, 1);
    int bottom = std::min(first.lower + dpi / 10, H - 2);
    int right = staves[0].left;
    for (int i = 1; i <= staveCount; i++) {
        if (i == staveCount || staves[i].system != staves[i - 1].system) {
            if (!TraceTextRegion(page, border.left + m, top - m, right, bottom + m)) return false;
            if (i == staveCount) break;
            top = ExtentOf(staves[i]).upper;
            bottom = ExtentOf(staves[i]).lower;
            right = staves[i].left;
            continue;
        }
        right = std::min(right, int(staves[i].left));
        bottom = ExtentOf(staves[i]).lower;
    }
    ReadingTiming("Findchars: %d\n", ReadingClockTicks() - start);
    ReportReadingProgress(-1);
    return true;
}
