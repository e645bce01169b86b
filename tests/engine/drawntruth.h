// drawntruth.h: what LilyPond drew on the engraved test pages
// (tests/fixtures/pages/*.truth: "head LEFT TOP RIGHT BOTTOM" and
// "stem COLUMN TOP BOTTOM WIDTH" rows), and how a found object is matched to
// it. Shared by the rendered-page tests of the stem and graph stages.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/pagebitmap.h"
#include "engine/pipeline/engine.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stemstrokes.h"
#include "pageimage.h"

namespace drawntruth {

struct DrawnHead {
    double left, top, right, bottom;
};
struct DrawnStem {
    double column, top, bottom;
};

inline bool ReadHeadsAndStems(const std::string& path, std::vector<DrawnHead>* heads,
                              std::vector<DrawnStem>* stems) {
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind;
        row >> kind;
        if (kind == "head") {
            DrawnHead h{};
            if (!(row >> h.left >> h.top >> h.right >> h.bottom)) return false;
            heads->push_back(h);
        } else if (kind == "stem") {
            DrawnStem s{};
            if (!(row >> s.column >> s.top >> s.bottom)) return false;
            stems->push_back(s);
        }
    }
    return bool(in.eof());
}

// A found stroke is the drawn stem when it lies on its column and covers most
// of its length (its ends may run on into the head and the beam).
inline constexpr double kColumnSlack = 3;  // pixels
inline constexpr double kLeastCoveredShare = 0.8;
// A drawn stem belongs to a head when it stands at the head's left or right
// edge and reaches its centre row (within 0.6 spaces: the stem's end sits
// inside the head).
inline constexpr double kStemAtEdgeSpaces = 0.35;
inline constexpr double kStemReachSpaces = 0.6;

inline bool StrokeIsStem(const engine::StemStrokeObject& s, const DrawnStem& d) {
    if (std::abs((s.startColumn + s.endColumn) / 2.0 - d.column) > kColumnSlack) return false;
    const double covered = std::min<double>(s.endRow, d.bottom) - std::max<double>(s.startRow, d.top);
    return covered >= kLeastCoveredShare * (d.bottom - d.top);
}

// The index of the drawn head's own stem, -1 when it has none (whole notes).
inline int OwnStem(const DrawnHead& h, const std::vector<DrawnStem>& stems, double space) {
    const double row = (h.top + h.bottom) / 2;
    for (size_t k = 0; k < stems.size(); k++) {
        const DrawnStem& d = stems[k];
        const bool atEdge = std::abs(d.column - h.left) <= kStemAtEdgeSpaces * space ||
                            std::abs(d.column - h.right) <= kStemAtEdgeSpaces * space;
        if (atEdge && row >= d.top - kStemReachSpaces * space && row <= d.bottom + kStemReachSpaces * space)
            return int(k);
    }
    return -1;
}

// A found head is the drawn one when its centre lies inside the drawn box.
inline bool HeadIsDrawn(const engine::NoteheadObject& n, const DrawnHead& h) {
    const double column = (n.x0 + n.x1) / 2.0;
    return column >= h.left && column <= h.right && n.row >= h.top && n.row <= h.bottom;
}

// Reads page `name` of the engraved pages (its truth and its image into
// `page`, which must outlive the reading) and runs the engine over it up to
// the end of `RecognisePage`. Empty when every step succeeded, else what failed.
inline std::string RecogniseDrawnPage(const std::string& name, BitPage* page, std::vector<DrawnHead>* heads,
                                      std::vector<DrawnStem>* stems) {
    const std::string path = std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name;
    if (!ReadHeadsAndStems(path + ".truth", heads, stems)) return "unreadable " + path + ".truth";
    std::string error;
    if (!ReadPageImage(path + ".tif", page, &error)) return error;
    if (engine::EngineInit() != 0) return "the engine did not start";
    if (engine::LoadPageBitmap(page->bytes.data(), page->width, page->height, 0) != nullptr)
        return "the page bitmap was refused";
    if (engine::LocateStaves([](int32_t) {}) != engine::kStavesLocated) return "no staves located";
    if (engine::RecognisePage(1.0f) != 0) return "the page was not read";
    return "";
}

}  // namespace drawntruth
