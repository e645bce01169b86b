// inkbars.h: generated handwriting (tools/handwriting-ink, format in its
// README) read into recogniser episodes, for the recogniser's tests and its
// training tool. Strokes are drawn into 1-bit rasters by a small stand-in for
// the program's stroke rasteriser: thick lines with round ends, a one-point
// stroke as a disc.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "handwriting/geometry/inkrecords.h"
#include "handwriting/geometry/strokeraster.h"
#include "platform/qhw/qhwrecords.h"
#include "platform/qhw/recogniser.h"

namespace inkbars {

struct Point {
    double x, y;
    bool lift;  // a pen lift: the next point starts a new piece
};

struct TruthEvent {
    bool rest = false;
    int duration = 5;
    int dots = 0;
    std::vector<int> positions;
};

struct InkStrokeData {
    int32_t id = 0;
    std::string truth;          // what the stroke is ("filled", "stem", "filled+stem", ...)
    std::vector<Point> points;  // ink units
};

struct Bar {
    std::string writer;
    int penWidth = 3;
    double staffTop = 225, space = 37.5;
    std::vector<InkStrokeData> strokes;  // writing order
    std::vector<TruthEvent> truth;
};

// Reads an ink file; empty when it cannot be read.
inline std::vector<Bar> ReadInkFile(const std::string& path) {
    std::ifstream file(path);
    std::vector<Bar> bars;
    std::string line, writer;
    double scale = 1;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "writer") {
            writer = line.substr(7);
        } else if (word == "bar") {
            Bar bar;
            bar.writer = writer;
            std::string key;
            int index;
            in >> index;
            while (in >> key) {
                if (key == "pen") in >> bar.penWidth;
                if (key == "scale") in >> scale;
                if (key == "staff-top") in >> bar.staffTop;
                if (key == "space") in >> bar.space;
            }
            bars.push_back(bar);
        } else if (word == "stroke" && !bars.empty()) {
            InkStrokeData s;
            in >> s.id >> s.truth;
            std::string token;
            bool lift = false;
            while (in >> token) {
                if (token == "|") {
                    lift = true;
                    continue;
                }
                size_t comma = token.find(',');
                if (comma == std::string::npos) continue;
                // Window pixels back to ink units, as the pen input maps them.
                double x = std::stod(token.substr(0, comma)), y = std::stod(token.substr(comma + 1));
                s.points.push_back({std::round(x / scale), std::round(y / scale), lift});
                lift = false;
            }
            bars.back().strokes.push_back(s);
        } else if (word == "truth" && !bars.empty()) {
            TruthEvent e;
            std::string kind;
            in >> kind >> e.duration >> e.dots;
            e.rest = kind == "rest";
            int p;
            while (in >> p) e.positions.push_back(p);
            bars.back().truth.push_back(e);
        }
    }
    return bars;
}

// One stroke's raster: rows padded to 4 bytes, most significant bit first.
struct StrokeRaster {
    std::vector<uint8_t> bits;
    int32_t left = 0, top = 0, right = 0, bottom = 0, stride = 4;
};

inline double SegmentDistance2(double px, double py, const Point& a, const Point& b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0;
    double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
    return ex * ex + ey * ey;
}

// Draws the points (ink units, moved by -originX, -originY) with the pen width.
inline StrokeRaster RasteriseInk(const std::vector<Point>& points, int penWidth, double originX,
                                 double originY) {
    StrokeRaster r;
    if (points.empty()) return r;
    double half = std::max(1, penWidth) / 2.0;
    // A one-point piece is a dot at least 9 units across.
    double dotRadius = std::max(1, (std::max(penWidth, 9) + 1) / 2);
    double reach = std::max(half, dotRadius) + 1;
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const Point& p : points) {
        x0 = std::min(x0, p.x - originX);
        y0 = std::min(y0, p.y - originY);
        x1 = std::max(x1, p.x - originX);
        y1 = std::max(y1, p.y - originY);
    }
    r.left = int32_t(std::floor(x0 - reach));
    r.top = int32_t(std::floor(y0 - reach));
    r.right = int32_t(std::ceil(x1 + reach)) + 1;
    r.bottom = int32_t(std::ceil(y1 + reach)) + 1;
    r.stride = ((r.right - r.left + 31) / 32) * 4;
    r.bits.assign(size_t(r.stride) * size_t(r.bottom - r.top), 0);
    auto set = [&](int32_t x, int32_t y) {
        int32_t dx = x - r.left;
        r.bits[size_t(y - r.top) * size_t(r.stride) + size_t(dx >> 3)] |= uint8_t(0x80 >> (dx & 7));
    };
    size_t i = 0;
    while (i < points.size()) {
        size_t j = i + 1;
        while (j < points.size() && !points[j].lift) j++;
        // A one-point piece is a segment of no length.
        size_t n = j - i, segments = std::max<size_t>(1, n - 1);
        double radius = n == 1 ? dotRadius : half;
        for (size_t k = 0; k < segments; k++) {
            Point a = points[i + k], b = points[i + std::min(k + 1, n - 1)];
            a.x -= originX;
            a.y -= originY;
            b.x -= originX;
            b.y -= originY;
            int32_t bx0 = int32_t(std::floor(std::min(a.x, b.x) - radius));
            int32_t bx1 = int32_t(std::ceil(std::max(a.x, b.x) + radius));
            int32_t by0 = int32_t(std::floor(std::min(a.y, b.y) - radius));
            int32_t by1 = int32_t(std::ceil(std::max(a.y, b.y) + radius));
            for (int32_t y = std::max(by0, r.top); y <= by1 && y < r.bottom; y++)
                for (int32_t x = std::max(bx0, r.left); x <= bx1 && x < r.right; x++)
                    if (SegmentDistance2(x, y, a, b) <= radius * radius) set(x, y);
        }
        i = j;
    }
    return r;
}

// ---- The program's own drawing ----

// One stroke as the ink store holds it: its points with pen lifts between
// the pieces, its pen width.
struct StoreStroke {
    std::vector<InkPoint> points;
    InkStroke stroke{};
};

inline std::unique_ptr<StoreStroke> MakeStoreStroke(const InkStrokeData& data, int penWidth) {
    auto s = std::make_unique<StoreStroke>();
    for (const Point& p : data.points) {
        if (p.lift && !s->points.empty()) s->points.push_back({kPenLiftX, 0});
        s->points.push_back({int32_t(p.x), int32_t(p.y)});
    }
    s->stroke.points = s->points.data();
    s->stroke.pointCount = uint32_t(s->points.size());
    s->stroke.penWidth = uint8_t(std::clamp(penWidth, 1, 255));
    s->stroke.id = data.id;
    return s;
}

// Where a bar's episode lies in the bar's ink units, as the handwriting mode
// frames it: 50 units left of and 30 above the writing, the width capped,
// tall enough for the part's staff.
struct EpisodeFrame {
    int32_t originX = 0, originY = 0, width = 0, height = 0;
};

inline EpisodeFrame FrameOf(const Bar& bar) {
    const int32_t marginX = 50, marginY = 30, rightLimit = 6000, staffGeometryHeight = 412 + 188;
    double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
    for (const InkStrokeData& s : bar.strokes)
        for (const Point& p : s.points) {
            left = std::min(left, p.x);
            top = std::min(top, p.y);
            right = std::max(right, p.x);
            bottom = std::max(bottom, p.y);
        }
    if (bar.strokes.empty()) left = top = right = bottom = 0;
    EpisodeFrame f;
    f.originX = int32_t(left) - marginX;
    f.originY = int32_t(top) - marginY;
    f.width = std::min(std::max(int32_t(right), 1), rightLimit) + marginX - f.originX;
    f.height = std::max(int32_t(bottom) + marginY, staffGeometryHeight) - f.originY + marginY;
    return f;
}

// One stroke drawn by the program's rasteriser into a raster of its own,
// relative to the episode's origin and clipped to the episode, in the ink
// store's bit order (bit x of a row is bit x mod 32 of its little-endian
// word x / 32). Empty when nothing of it lies in the episode.
inline StrokeRaster RasteriseAsStore(const InkStroke& stroke, const EpisodeFrame& frame) {
    StrokeRaster r;
    if (stroke.pointCount == 0) return r;
    const int32_t reach = std::max<int32_t>(stroke.penWidth, kMinimumDotWidth) / 2 + 2;
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (uint32_t i = 0; i < stroke.pointCount; i++) {
        const InkPoint& p = stroke.points[i];
        if (p.x == kPenLiftX) continue;
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    r.left = std::max(0, x0 - reach - frame.originX);
    r.top = std::max(0, y0 - reach - frame.originY);
    r.right = std::min(frame.width, x1 + reach + 1 - frame.originX);
    r.bottom = std::min(frame.height, y1 + reach + 1 - frame.originY);
    if (r.right <= r.left || r.bottom <= r.top) return StrokeRaster{};
    r.stride = (r.right - r.left + 31) / 32 * 4;
    r.bits.assign(size_t(r.stride) * size_t(r.bottom - r.top), 0);
    const BitPlane plane{r.bits.data(), r.right - r.left, r.bottom - r.top, r.stride};
    RasteriseStroke(stroke, plane, frame.originX + r.left, frame.originY + r.top);
    return r;
}

// ---- Read-outs ----

// Chords and rests of one staff as truth events, left to right.
inline std::vector<TruthEvent> EventsOf(const std::vector<std::vector<uint8_t>>& chords,
                                        const std::vector<std::vector<uint8_t>>& rests) {
    std::vector<std::pair<int32_t, TruthEvent>> placed;
    for (const std::vector<uint8_t>& r : chords) {
        TruthEvent e;
        e.duration = QHWInt32(r.data(), kQHWChordDuration);
        e.dots = r[kQHWChordDots];
        for (int k = 0; k < r[kQHWChordNoteCount]; k++)
            e.positions.push_back(r[size_t(kQHWChordNotes + kQHWNoteBytes * k + kQHWNotePosition)]);
        int32_t box[4];
        QHWBox(r.data() + kQHWChordNotes, kQHWNoteHeadBox, box);
        placed.push_back({box[0], e});
    }
    for (const std::vector<uint8_t>& r : rests) {
        TruthEvent e;
        e.rest = true;
        e.duration = QHWInt32(r.data(), kQHWRestDuration);
        e.dots = QHWInt32(r.data(), kQHWRestDots);
        placed.push_back({QHWInt32(r.data(), kQHWRestBox), e});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TruthEvent> events;
    for (const auto& p : placed) events.push_back(p.second);
    return events;
}

inline std::string Describe(const std::vector<TruthEvent>& events) {
    std::string s;
    for (const TruthEvent& e : events) {
        s += e.rest ? " rest " : " chord ";
        s += std::to_string(e.duration) + (e.dots ? "." : "");
        for (int p : e.positions) s += " " + std::to_string(p);
    }
    return s;
}

// A bar as the recogniser sees it, owning its rasters. The episode's origin
// lies 50 units left of and 30 above the writing, as the program sets it up.
struct Episode {
    RecogniserInput input;
    std::vector<StrokeRaster> rasters;  // newest first, as the input's strokes
};

inline std::unique_ptr<Episode> MakeEpisode(const Bar& bar) {
    auto episode = std::make_unique<Episode>();
    double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
    for (const InkStrokeData& s : bar.strokes)
        for (const Point& p : s.points) {
            left = std::min(left, p.x);
            top = std::min(top, p.y);
            right = std::max(right, p.x);
            bottom = std::max(bottom, p.y);
        }
    if (bar.strokes.empty()) left = top = right = bottom = 0;
    double originX = std::floor(left) - 50, originY = std::floor(std::min(top, bar.staffTop)) - 30;
    RecogniserInput& in = episode->input;
    in.width = int32_t(std::ceil(right - originX)) + 50;
    in.height = int32_t(std::ceil(std::max(bottom, bar.staffTop + 4 * bar.space) - originY)) + 30;
    in.penWidth = bar.penWidth;
    RecogniserStaff staff{};
    staff.topLineY = int32_t(std::lround(bar.staffTop - originY));
    staff.lineSpacing = int32_t(std::lround(bar.space));
    staff.left = 50;
    staff.right = in.width - 1;
    staff.clefCode = 1;
    in.staves.push_back(staff);
    for (size_t k = bar.strokes.size(); k-- > 0;) {
        StrokeRaster r = RasteriseInk(bar.strokes[k].points, bar.penWidth, originX, originY);
        episode->rasters.push_back(std::move(r));
    }
    for (size_t k = 0; k < episode->rasters.size(); k++) {
        const StrokeRaster& r = episode->rasters[k];
        const InkStrokeData& s = bar.strokes[bar.strokes.size() - 1 - k];
        RecogniserStroke stroke{};
        stroke.id = s.id;
        stroke.kind = 8;
        stroke.bits = r.bits.data();
        stroke.left = r.left;
        stroke.top = r.top;
        stroke.right = r.right;
        stroke.bottom = r.bottom;
        stroke.stride = r.stride;
        in.strokes.push_back(stroke);
    }
    return episode;
}

}  // namespace inkbars
