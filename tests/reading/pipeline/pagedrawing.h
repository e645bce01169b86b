// pagedrawing.h: synthetic pages for the page-preparation and stave tests:
// staves of a chosen space, thickness and skew, stems, noteheads and beams,
// drawn into an owned 1-bit page, and grey renderings of such a page.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "reading/pipeline/pageplanes.h"

namespace pagedrawing {

struct Page {
    int32_t width = 0, height = 0, rowBytes = 0;
    std::vector<uint8_t> bits;

    Page() = default;
    Page(int32_t w, int32_t h)
        : width(w), height(h), rowBytes(BitRowBytes(w)), bits(size_t(rowBytes) * h, 0) {}
    BitPlane Plane() { return {bits.data(), width, height, rowBytes}; }
    bool Black(int32_t x, int32_t y) const { return (bits[size_t(y) * rowBytes + x / 8] >> (x % 8)) & 1; }
    void Set(int32_t x, int32_t y, bool black = true) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t& b = bits[size_t(y) * rowBytes + x / 8];
        b = black ? uint8_t(b | (1u << (x % 8))) : uint8_t(b & ~(1u << (x % 8)));
    }
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {  // inclusive
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++) Set(x, y);
    }
    int64_t Ink() const {
        int64_t n = 0;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++) n += Black(x, y);
        return n;
    }
};

// A stave of five lines from x0 to x1 with its top line at y0 (at x0), lines
// `space` apart and `thickness` rows thick, falling by `slopeDegrees`.
inline void DrawStave(Page& page, int32_t x0, int32_t x1, int32_t y0, int32_t space, int32_t thickness,
                      double slopeDegrees = 0, int lines = 5) {
    const double t = std::tan(slopeDegrees * 3.14159265358979 / 180);
    for (int k = 0; k < lines; k++)
        for (int32_t x = x0; x <= x1; x++) {
            int32_t y = y0 + k * space + int32_t(std::lround((x - x0) * t));
            for (int32_t d = 0; d < thickness; d++) page.Set(x, y + d);
        }
}

// A filled notehead of width w and height h centred at (cx, cy).
inline void DrawHead(Page& page, int32_t cx, int32_t cy, int32_t w, int32_t h) {
    for (int32_t y = -h / 2; y <= h / 2; y++)
        for (int32_t x = -w / 2; x <= w / 2; x++) {
            double u = double(x) / (w / 2.0), v = double(y) / (h / 2.0);
            if (u * u + v * v <= 1) page.Set(cx + x, cy + y);
        }
}

// A page of music as engravers print it: `systems` systems of `staves` staves
// each (space 20, lines `lineThickness` thick), spread down the page with wide white gaps
// between them. Each stave opens with a clef reaching above and below it and
// ends at a bar line; a system of several staves has a bracket to the left of
// its staves; beamed notes, bar lines and chord names stand between.
inline Page PrintedMusicPage(int32_t width, int32_t height, int systems, int staves,
                             int32_t lineThickness = 2) {
    const int32_t space = 20, staveHeight = 4 * space, staveGap = 6 * space;
    const int32_t systemHeight = staves * staveHeight + (staves - 1) * staveGap;
    const int32_t x0 = width / 12, x1 = width - width / 12, margin = height / 12;
    Page page(width, height);
    for (int s = 0; s < systems; s++) {
        const int32_t top = margin + s * (height - 2 * margin - systemHeight) / std::max(1, systems - 1);
        if (staves > 1) {
            page.Fill(x0, top, x0 + 1, top + systemHeight);  // the system's opening line
            page.Fill(x0 - space, top - space / 2, x0 - space / 2,
                      top + systemHeight + space / 2);  // bracket
        }
        for (int k = 0; k < staves; k++) {
            const int32_t y0 = top + k * (staveHeight + staveGap), mid = y0 + 2 * space;
            DrawStave(page, x0, x1, y0, space, lineThickness);
            // The clef: an outline reaching a space and a half above and below.
            DrawHead(page, x0 + 2 * space, mid + space / 2, 2 * space, 7 * space);
            for (int32_t y = mid - 3 * space; y <= mid + 4 * space; y++)
                for (int32_t x = x0 + 2 * space - space / 2; x <= x0 + 2 * space + space / 2; x++) {
                    const double u = double(x - x0 - 2 * space) / (space * 0.6),
                                 v = double(y - mid - space / 2) / (space * 3.0);
                    if (u * u + v * v <= 1) page.Set(x, y, false);
                }
            // Beamed groups of four sixteenths, stems up below the middle line
            // and down above it, a bar line after every second group, and a
            // line of chord names above the stave.
            for (int32_t g = x0 + 6 * space, n = 0; g + 8 * space < x1 - 2 * space; g += 9 * space, n++) {
                const int32_t head = mid + ((n * 5) % 7 - 3) * space / 2;
                const bool up = head >= mid;
                const int32_t tip = up ? head - 7 * space / 2 : head + 7 * space / 2;
                const int32_t stemFirst = g + (up ? space / 2 : -space / 2 - 1);
                for (int k = 0; k < 4; k++) {
                    const int32_t x = g + 2 * k * space, stem = stemFirst + 2 * k * space;
                    DrawHead(page, x, head, space * 13 / 10, space);
                    page.Fill(stem, std::min(head, tip), stem + 1, std::max(head, tip));
                }
                for (int b = 0; b < 2; b++) {
                    const int32_t y = up ? tip + b * 3 * space / 4 : tip - b * 3 * space / 4 - space / 2;
                    page.Fill(stemFirst, y, stemFirst + 6 * space + 1, y + space / 2);
                }
                for (int32_t c = 0; c < 3; c++)
                    page.Fill(g + c * space, y0 - 3 * space, g + c * space + space * 3 / 4, y0 - 2 * space);
                if (n % 2 == 1) page.Fill(g + 8 * space, y0, g + 8 * space + 1, y0 + staveHeight);
            }
            page.Fill(x1 - 1, y0, x1, y0 + staveHeight);  // the closing bar line
        }
    }
    return page;
}

// The page turned: a quarter turn clockwise or anticlockwise, or a half turn.
enum class Turn { kClockwise, kAnticlockwise, kHalf };
inline Page TurnedPage(const Page& page, Turn turn) {
    const bool quarter = turn != Turn::kHalf;
    Page out(quarter ? page.height : page.width, quarter ? page.width : page.height);
    for (int32_t y = 0; y < page.height; y++)
        for (int32_t x = 0; x < page.width; x++) {
            if (!page.Black(x, y)) continue;
            if (turn == Turn::kClockwise)
                out.Set(page.height - 1 - y, x);
            else if (turn == Turn::kAnticlockwise)
                out.Set(y, page.width - 1 - x);
            else
                out.Set(page.width - 1 - x, page.height - 1 - y);
        }
    return out;
}

// The page in grey as a scanner sees it: ink `inkGrey` (fading by 40 levels
// down the page) on paper shading from `paperLeft` at the left edge to
// `paperRight` at the right; each pixel is the mean of its 3 x 3
// neighbourhood, so that ink edges are soft as a scanner's optics leave them.
inline std::vector<uint8_t> RenderGrey(const Page& page, int inkGrey, int paperLeft, int paperRight) {
    std::vector<uint8_t> grey(size_t(page.width) * page.height);
    auto black = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < page.width && y < page.height && page.Black(x, y);
    };
    for (int32_t y = 0; y < page.height; y++)
        for (int32_t x = 0; x < page.width; x++) {
            int covered = 0;
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++) covered += black(x + dx, y + dy);
            const int paper = paperLeft + (paperRight - paperLeft) * x / std::max(1, page.width - 1);
            const int ink = inkGrey + (y * 40) / std::max(1, page.height);
            grey[size_t(y) * page.width + x] = uint8_t(paper + (ink - paper) * covered / 9);
        }
    return grey;
}

// How a thresholded page differs from the drawn one: drawn ink it lost, and
// black pixels it has farther than one pixel from any drawn ink (blotches of
// a background taken for ink). The soft rim right beside the ink may go
// either way.
struct Differences {
    int64_t lostInk = 0, blotches = 0;
};
inline Differences CompareWithDrawn(const Page& drawn, const Page& got) {
    Differences d;
    for (int32_t y = 0; y < drawn.height; y++)
        for (int32_t x = 0; x < drawn.width; x++) {
            if (drawn.Black(x, y)) {
                d.lostInk += !got.Black(x, y);
                continue;
            }
            if (!got.Black(x, y)) continue;
            bool nearInk = false;
            for (int32_t dy = -1; dy <= 1 && !nearInk; dy++)
                for (int32_t dx = -1; dx <= 1 && !nearInk; dx++) {
                    const int32_t u = x + dx, v = y + dy;
                    nearInk = u >= 0 && v >= 0 && u < drawn.width && v < drawn.height && drawn.Black(u, v);
                }
            d.blotches += !nearInk;
        }
    return d;
}

}  // namespace pagedrawing
