// drawnpage.h: a one-page PDF built from a content stream, drawn at 72 dots
// per inch (a point is a pixel, user y runs up from the page's foot), and the
// box its ink covers.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/pdf/pdfbuilder.h"
#include "platform/pdf/render.h"

namespace pdftest {

inline pdf::Raster Draw(const std::string& content, const std::string& resources = "",
                        const std::vector<std::string>& extra = {}, double w = 100, double h = 100) {
    pdf::Document doc;
    doc.LoadBytes(ContentPagePdf(content, resources, extra, w, h));
    return pdf::RenderPage(doc, 0, 72);
}

inline int Grey(const pdf::Raster& r, int x, int y) {
    return r.pixels[size_t(y) * size_t(r.width) + size_t(x)];
}

// The rows and columns holding ink (darker than mid grey), as x0 y0 x1 y1
// with the ends included; all -1 on a blank page.
struct Box {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    bool operator==(const Box& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

inline std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << b.x0 << "," << b.y0 << " to " << b.x1 << "," << b.y1;
}

inline Box InkBox(const pdf::Raster& r) {
    Box b;
    for (int y = 0; y < r.height; y++)
        for (int x = 0; x < r.width; x++) {
            if (Grey(r, x, y) >= 128) continue;
            if (b.x0 < 0) b = {x, y, x, y};
            b.x0 = std::min(b.x0, x);
            b.x1 = std::max(b.x1, x);
            b.y1 = y;
        }
    return b;
}

}  // namespace pdftest
