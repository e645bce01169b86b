// stavesystems.cpp: the limits a dragged stave is kept within, and the
// systems told from the page image (see staveediting.h).
#include <algorithm>

#include "pages/pageimages.h"
#include "views/staveediting.h"
#include "views/stavemarkings.h"
#include "views/stavepage.h"

namespace {

const int kMinLengthInches = 2;
const int kEdgeMarginDivisor = 50;  // r / 50: the margin kept at the page's top, bottom and right
const int kInsetDivisor = 8;        // r / 8: left margin, curve point inset, bracket search width
const int kJoinedRowsPercent = 90;  // rows with ink between two staves that join them

void ShiftX(PageStaveRecord& s, int d) {
    s.left = int16_t(s.left + d);
    s.right = int16_t(s.right + d);
    s.curveMidX = int16_t(s.curveMidX + d);
}

void ShiftY(PageStaveRecord& s, int d) {
    s.top = int16_t(s.top + d);
    s.bottom = int16_t(s.bottom + d);
    s.curveMidY = int16_t(s.curveMidY + d);
    s.curveRightY = int16_t(s.curveRightY + d);
}

// Percentage of the rows between y0 (inclusive) and y1 (exclusive) with ink
// within r / 8 of x; -1 when there are no rows.
int InkedRowsPercent(const BitPlane& image, int x, int y0, int y1, int r) {
    y0 = std::max(y0, 0);
    y1 = std::min(y1, int(image.height));
    if (y1 <= y0) return -1;
    const int l = r / kInsetDivisor;
    const int first = std::max(0, (x - l) / 8 * 8) / 8;
    const int end = std::min(x + l, int(image.width));
    if (end <= first * 8) return 0;
    const int last = (end + 7) / 8;
    int inked = 0;
    for (int y = y0; y < y1; y++) {
        const uint8_t* row = image.Row(y);
        for (int b = first; b < last; b++)
            if (row[b]) {
                inked++;
                break;
            }
    }
    return inked * 100 / (y1 - y0);
}

void Renumber() {
    int previous = 0, number = -1;
    for (int k = 0; k < PageViewStaveCount(); k++) {
        PageStaveRecord& s = PageViewLayout.staves[k];
        if (k == 0 || s.system != previous) number++;
        previous = s.system;
        s.system = int16_t(number);
    }
}

void SystemsFrom(int from, int delta) {
    for (int k = from; k < PageViewStaveCount(); k++)
        PageViewLayout.staves[k].system = int16_t(PageViewLayout.staves[k].system + delta);
}

// Joins stave `lower` to stave lower - 1 or splits them, by `joined`.
void Settle(int lower, bool joined) {
    PageStaveRecord* s = PageViewLayout.staves;
    if (joined) {
        while (s[lower - 1].system < s[lower].system) SystemsFrom(lower, -1);
        InvalidateGap(lower - 1);
    } else if (s[lower - 1].system == s[lower].system) {
        SystemsFrom(lower, 1);
        InvalidateGap(lower - 1);
    }
}

}  // namespace

void ClampSelectedStave() {
    const int count = PageViewStaveCount(), i = SelectedStave;
    if (i < 0 || i >= count) return;
    PageStaveRecord& s = PageViewLayout.staves[i];
    const int r = PageViewResolution(), W = PageImageSize.width, H = PageImageSize.height;
    if (W <= 0 || H <= 0) return;  // no image to keep the stave inside
    const int U = i == 0 ? r / kEdgeMarginDivisor : PageViewLayout.staves[i - 1].bottom;
    const int D = i == count - 1 ? H - r / kEdgeMarginDivisor : PageViewLayout.staves[i + 1].top;
    if (s.right < s.left + kMinLengthInches * r) s.right = int16_t(s.left + kMinLengthInches * r);
    if (s.bottom < s.top + 1) s.bottom = int16_t(s.top + 1);
    if (s.bottom > s.top + r) s.bottom = int16_t(s.top + r);
    // The stave is moved inside the margins the edges are held to below,
    // so that holding them cannot make it shorter than two inches.
    const int leftmost = r / kInsetDivisor, rightmost = W - r / kEdgeMarginDivisor;
    if (s.left < leftmost) ShiftX(s, leftmost - s.left);
    if (s.right > rightmost) ShiftX(s, rightmost - s.right);
    if (s.bottom > D) ShiftY(s, D - s.bottom);
    if (s.top < U) ShiftY(s, U - s.top);
    s.left = int16_t(std::max<int>(s.left, leftmost));
    s.right = int16_t(std::min<int>(s.right, rightmost));
    s.bottom = int16_t(std::min<int>(s.bottom, D));
    s.top = int16_t(std::max<int>(s.top, U));
    s.curveMidX = int16_t(std::min<int>(s.curveMidX, s.right - r / kInsetDivisor));
    s.curveMidX = int16_t(std::max<int>(s.curveMidX, s.left + r / kInsetDivisor));
    const int lowest = s.top + D - s.bottom;
    s.curveMidY = int16_t(std::clamp<int>(s.curveMidY, U, std::max(U, lowest)));
    s.curveRightY = int16_t(std::clamp<int>(s.curveRightY, U, std::max(U, lowest)));
    s.slope = s.right == s.left ? 0 : int16_t((s.curveRightY - s.top) * 4096 / (s.right - s.left));
}

void UpdateStaveSystems(int i) {
    const int count = PageViewStaveCount();
    if (i < 0 || i >= count) return;
    const BitPlane image = PageViewStavePage().image;
    if (image.bits) {
        const PageStaveRecord* s = PageViewLayout.staves;
        const int r = PageViewResolution();
        if (i > 0)
            Settle(i, InkedRowsPercent(image, s[i].left, s[i - 1].bottom + 1, s[i].top + 1, r) >=
                          kJoinedRowsPercent);
        if (i + 1 < count)
            Settle(i + 1,
                   InkedRowsPercent(image, s[i].left, s[i].bottom, s[i + 1].top, r) >= kJoinedRowsPercent);
    }
    Renumber();
}
