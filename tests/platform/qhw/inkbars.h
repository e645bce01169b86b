// inkbars.h: generated handwriting (tools/handwriting-ink, format in its
// README) read into recogniser episodes, for the recogniser's tests and its
// training tool. Strokes are drawn by the program's own stroke rasteriser
// (handwriting/geometry/strokeraster), as the ink store draws them.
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
#include "handwriting/geometry/strokegeometry.h"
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
    bool key = false;   // a key signature: `duration` holds its kind (1 sharps, 2 flats), `dots` its count
    bool clef = false;  // a clef: `duration` holds its type (1 treble, 7 bass, 4 alto, 5 tenor)
    bool time = false;  // a time signature: `duration` holds its numerator, `dots` its denominator
    int duration = 5;
    int dots = 0;
    std::vector<int> positions;
    std::vector<int> accidentals;  // per position: 0 none, 1 natural, 2 sharp, 3 flat
};

struct InkStrokeData {
    int32_t id = 0;
    std::string truth;          // what the stroke is ("filled", "stem", "filled+stem", ...)
    std::vector<Point> points;  // ink units
    int32_t from = 0;           // as the mouse commits it: the id of the stroke this is a piece of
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
            std::string kind, position;
            in >> kind >> e.duration;
            if (kind != "clef") in >> e.dots;
            e.rest = kind == "rest";
            e.key = kind == "key";
            e.clef = kind == "clef";
            e.time = kind == "time";
            // A position, with "/K" when the head carries accidental K.
            while (in >> position) {
                size_t slash = position.find('/');
                e.positions.push_back(std::stoi(position.substr(0, slash)));
                e.accidentals.push_back(slash == std::string::npos ? 0
                                                                   : std::stoi(position.substr(slash + 1)));
            }
            bars.back().truth.push_back(e);
        }
    }
    return bars;
}

// One stroke's raster, rows padded to 4 bytes.
struct StrokeRaster {
    std::vector<uint8_t> bits;
    int32_t left = 0, top = 0, right = 0, bottom = 0, stride = 4;
};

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

// The strokes a written stroke is committed as, each with whether a pen up
// follows it. With a pen the stroke stays whole, its lifts kept; the mouse
// lifts between the pieces, so each piece is committed at a pen up of its
// own, simplified and cut at its corners as the commit does.
struct Committed {
    std::vector<InkPoint> points;
    bool penUp = true;
};

inline std::vector<Committed> CommittedStrokes(const InkStrokeData& data, int penWidth, bool asMouse) {
    const std::unique_ptr<StoreStroke> made = MakeStoreStroke(data, penWidth);
    if (!asMouse) return {Committed{made->points}};
    std::vector<Committed> strokes;
    std::vector<InkPoint> piece;
    auto commit = [&] {
        if (piece.empty()) return;
        InkStroke live{};
        live.points = piece.data();
        live.pointCount = uint32_t(piece.size());
        live.penWidth = uint8_t(std::clamp(penWidth, 1, 255));
        const StrokeMeasures measures;
        SimplifyStroke(&live, measures);
        const std::vector<float> marks = FindStrokeCutPoints(live, measures);
        uint32_t a = 0;
        for (uint32_t i = 0; i < live.pointCount; i++) {
            const bool cut = i < marks.size() && marks[i] >= 0 && i > a;
            if (!cut && i + 1 != live.pointCount) continue;
            strokes.push_back({std::vector<InkPoint>(live.points + a, live.points + i + 1), false});
            a = i;
        }
        strokes.back().penUp = true;
        piece.clear();
    };
    for (const InkPoint& p : made->points) {
        if (p.x == kPenLiftX)
            commit();
        else
            piece.push_back(p);
    }
    commit();
    return strokes;
}

// A bar as the mouse commits it: every stroke's committed pieces as strokes
// of their own, each keeping its stroke's truth.
inline Bar AsMouseWritten(const Bar& bar) {
    Bar out = bar;
    out.strokes.clear();
    int32_t id = 1;
    for (const InkStrokeData& data : bar.strokes)
        for (const Committed& c : CommittedStrokes(data, bar.penWidth, true)) {
            InkStrokeData s;
            s.id = id++;
            s.truth = data.truth;
            s.from = data.id;
            for (const InkPoint& p : c.points) s.points.push_back({double(p.x), double(p.y), false});
            out.strokes.push_back(s);
        }
    return out;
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

// Clefs, key and time signatures, chords and rests of one staff as truth
// events, left to right.
inline std::vector<TruthEvent> EventsOf(const std::vector<std::vector<uint8_t>>& chords,
                                        const std::vector<std::vector<uint8_t>>& rests,
                                        const std::vector<std::vector<uint8_t>>& keys = {},
                                        const std::vector<std::vector<uint8_t>>& clefs = {},
                                        const std::vector<std::vector<uint8_t>>& times = {}) {
    std::vector<std::pair<int32_t, TruthEvent>> placed;
    for (const std::vector<uint8_t>& r : times) {
        TruthEvent e;
        e.time = true;
        e.duration = QHWInt16(r.data(), kQHWTimeNumerator);
        e.dots = QHWInt16(r.data(), kQHWTimeDenominator);
        placed.push_back({QHWInt32(r.data(), kQHWTimeBox), e});
    }
    for (const std::vector<uint8_t>& r : clefs) {
        TruthEvent e;
        e.clef = true;
        e.duration = QHWInt32(r.data(), kQHWClefType);
        placed.push_back({QHWInt32(r.data(), kQHWClefBox), e});
    }
    for (const std::vector<uint8_t>& r : keys) {
        TruthEvent e;
        e.key = true;
        e.duration = QHWInt32(r.data(), kQHWKeyKind);
        e.dots = r[kQHWKeyCount];
        placed.push_back({QHWInt32(r.data(), kQHWKeyBox), e});
    }
    for (const std::vector<uint8_t>& r : chords) {
        TruthEvent e;
        e.duration = QHWInt32(r.data(), kQHWChordDuration);
        e.dots = r[kQHWChordDots];
        for (int k = 0; k < r[kQHWChordNoteCount]; k++) {
            e.positions.push_back(r[size_t(kQHWChordNotes + kQHWNoteBytes * k + kQHWNotePosition)]);
            e.accidentals.push_back(QHWInt32(QHWChordHead(r.data(), k), kQHWHeadAccidental));
        }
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
        if (e.key) {
            s += " key " + std::to_string(e.dots) + (e.duration == 1 ? "#" : "b");
            continue;
        }
        if (e.clef) {
            s += " clef " + std::to_string(e.duration);
            continue;
        }
        if (e.time) {
            s += " time " + std::to_string(e.duration) + "/" + std::to_string(e.dots);
            continue;
        }
        s += e.rest ? " rest " : " chord ";
        s += std::to_string(e.duration) + (e.dots ? "." : "");
        for (size_t k = 0; k < e.positions.size(); k++) {
            s += " " + std::to_string(e.positions[k]);
            const int accidental = k < e.accidentals.size() ? e.accidentals[k] : 0;
            if (accidental) s += "/" + std::to_string(accidental);
        }
    }
    return s;
}

// Notes of a bar read right: a written note counts when a chord read at the
// same time in the bar (the durations before it summed) holds a head at its
// staff position with its duration and dots. Rests and signatures take time
// or none but are not counted. Answers the notes read right; `written` gets
// how many there were.
inline int NotesRight(const std::vector<TruthEvent>& truth, const std::vector<TruthEvent>& read,
                      int* written) {
    auto ticks = [](const TruthEvent& e) {
        if (e.key || e.clef || e.time) return 0;
        const int base = 1 << std::clamp(e.duration - 3, 0, 6);  // a sixteenth is 1
        return base + (e.dots ? base / 2 : 0);
    };
    struct Onset {
        int at;
        const TruthEvent* event;
    };
    auto onsets = [&](const std::vector<TruthEvent>& events) {
        std::vector<Onset> out;
        int at = 0;
        for (const TruthEvent& e : events) {
            if (!e.rest && !e.key && !e.clef && !e.time) out.push_back({at, &e});
            at += ticks(e);
        }
        return out;
    };
    const std::vector<Onset> want = onsets(truth), got = onsets(read);
    int right = 0;
    *written = 0;
    for (const Onset& w : want)
        for (int position : w.event->positions) {
            ++*written;
            bool found = false;
            for (const Onset& g : got)
                found = found || (g.at == w.at && g.event->duration == w.event->duration &&
                                  (g.event->dots != 0) == (w.event->dots != 0) &&
                                  std::find(g.event->positions.begin(), g.event->positions.end(), position) !=
                                      g.event->positions.end());
            right += found ? 1 : 0;
        }
    return right;
}

// A bar as the recogniser sees it, owning its rasters: framed as the
// handwriting mode frames it, each stroke drawn by the program's rasteriser
// and turned to the recogniser's bit order as the library turns it.
struct Episode {
    RecogniserInput input;
    std::vector<StrokeRaster> rasters;  // newest first, as the input's strokes
};

inline std::unique_ptr<Episode> MakeEpisode(const Bar& bar) {
    auto episode = std::make_unique<Episode>();
    const EpisodeFrame frame = FrameOf(bar);
    RecogniserInput& in = episode->input;
    in.width = frame.width;
    in.height = frame.height;
    in.penWidth = bar.penWidth;
    RecogniserStaff staff{};
    staff.topLineY = int32_t(std::lround(bar.staffTop)) - frame.originY;
    staff.lineSpacing = int32_t(std::lround(bar.space));
    staff.left = 50;
    staff.right = in.width - 1;
    staff.clefCode = 1;
    in.staves.push_back(staff);
    std::vector<int32_t> ids;
    for (size_t k = bar.strokes.size(); k-- > 0;) {
        std::unique_ptr<StoreStroke> s = MakeStoreStroke(bar.strokes[k], bar.penWidth);
        StrokeRaster r = RasteriseAsStore(s->stroke, frame);
        if (r.bits.empty()) continue;
        r.bits = RecogniserRows(r.bits.data(), r.right - r.left, r.bottom - r.top);
        episode->rasters.push_back(std::move(r));
        ids.push_back(bar.strokes[k].id);
    }
    for (size_t k = 0; k < episode->rasters.size(); k++) {
        const StrokeRaster& r = episode->rasters[k];
        RecogniserStroke stroke{};
        stroke.id = ids[k];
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
