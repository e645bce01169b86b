// The handwriting recogniser: strokes are grouped into candidate symbols,
// each candidate is matched against the trained prototypes, and the symbols
// are assembled into chords (heads on stems, beams, flags, dots) and rests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/qhw/qhwrecords.h"
#include "platform/qhw/recogniserdata.h"

namespace {

const char* const kClassNames[kRecogniserClasses] = {
    "filled head", "hollow head", "stem",        "beam",      "flag",    "dot",       "quarter rest",
    "eighth rest", "block rest",  "ledger",      "natural",   "sharp",   "flat",      "double sharp",
    "treble clef", "bass clef",   "C clef",      "digit 1",   "digit 2", "digit 3",   "digit 4",
    "digit 5",     "digit 6",     "digit 7",     "digit 8",   "digit 9", "16th rest", "32nd rest",
    "64th rest",   "accent",      "common time", "cross head"};

// Caps on what one episode may hold.
const int32_t kMaxEpisodeWidth = 32000;
const int32_t kMaxEpisodeHeight = 32000;
const int64_t kMaxEpisodePixels = 64LL * 1024 * 1024;
const int32_t kMaxRasterWidth = 30000;
const int32_t kMaxRasterHeight = 3000;
const size_t kMaxEpisodeStrokes = 4096;
// A candidate larger than this is not measured (no symbol of ours is).
const int64_t kMaxCandidatePixels = 4LL * 1024 * 1024;
const double kPi = 3.14159265358979323846;

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
float ReadF32(const uint8_t* p) {
    uint32_t u = ReadU32(p);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}
void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void AppendF32(std::vector<uint8_t>& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    AppendU32(out, u);
}

bool StrokeBit(const RecogniserStroke& s, int32_t x, int32_t y) {
    const uint8_t* row = s.bits + size_t(y - s.top) * size_t(s.stride);
    int32_t dx = x - s.left;
    return (row[dx >> 3] & (0x80 >> (dx & 7))) != 0;
}

double StaffSpace(const RecogniserStaff& staff) { return std::max<int32_t>(staff.lineSpacing, 1); }
double StaffMiddle(const RecogniserStaff& staff) { return staff.topLineY + 2.0 * staff.lineSpacing; }

int NearestStaff(const RecogniserInput& in, double y) {
    int best = 0;
    for (size_t s = 1; s < in.staves.size(); s++)
        if (std::fabs(y - StaffMiddle(in.staves[s])) < std::fabs(y - StaffMiddle(in.staves[size_t(best)])))
            best = int(s);
    return best;
}

// The stroke's set bits: box shrunk to them, and the extent of each row.
struct StrokeShape {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t pixels = 0;
    std::vector<int32_t> rowMin, rowMax;  // per row from the raster's top; rowMin > rowMax when empty
};

StrokeShape MeasureStroke(const RecogniserStroke& s) {
    StrokeShape shape;
    int32_t h = s.bottom - s.top;
    shape.rowMin.assign(size_t(h), INT32_MAX);
    shape.rowMax.assign(size_t(h), INT32_MIN);
    shape.left = INT32_MAX;
    shape.top = INT32_MAX;
    shape.right = INT32_MIN;
    shape.bottom = INT32_MIN;
    for (int32_t y = s.top; y < s.bottom; y++) {
        const uint8_t* row = s.bits + size_t(y - s.top) * size_t(s.stride);
        for (int32_t x = s.left; x < s.right; x++) {
            int32_t dx = x - s.left;
            if (!(row[dx >> 3] & (0x80 >> (dx & 7)))) continue;
            shape.pixels++;
            size_t r = size_t(y - s.top);
            shape.rowMin[r] = std::min(shape.rowMin[r], x);
            shape.rowMax[r] = std::max(shape.rowMax[r], x);
            shape.left = std::min(shape.left, x);
            shape.right = std::max(shape.right, x + 1);
            shape.top = std::min(shape.top, y);
            shape.bottom = std::max(shape.bottom, y + 1);
        }
    }
    return shape;
}

// Where a stroke holds a long thin vertical run (a stem written together with
// its head, or with a flag): rows [from, to) of the run; false when none.
bool FindStemRun(const RecogniserStroke& s, const StrokeShape& shape, double space, int32_t* from,
                 int32_t* to) {
    int32_t h = shape.bottom - shape.top, w = shape.right - shape.left;
    if (h < 2.2 * space || w < 0.6 * space || w > 2.4 * space) return false;
    double thin = 0.4 * space;
    int32_t bestFrom = 0, bestLength = 0;
    int32_t runFrom = -1;
    double centreFirst = 0;
    for (int32_t y = shape.top; y <= shape.bottom; y++) {
        bool isThin = false;
        double centre = 0;
        if (y < shape.bottom) {
            size_t r = size_t(y - s.top);
            if (shape.rowMin[r] <= shape.rowMax[r]) {
                isThin = shape.rowMax[r] - shape.rowMin[r] + 1 <= thin;
                centre = 0.5 * (shape.rowMin[r] + shape.rowMax[r]);
            }
        }
        // A run of thin rows whose centres stay within a third of a space: a straight stem.
        if (isThin && runFrom >= 0 && std::fabs(centre - centreFirst) > 0.35 * space) isThin = false;
        if (isThin && runFrom < 0) {
            runFrom = y;
            centreFirst = centre;
        }
        if (!isThin && runFrom >= 0) {
            if (y - runFrom > bestLength) {
                bestLength = y - runFrom;
                bestFrom = runFrom;
            }
            runFrom = -1;
        }
    }
    if (bestLength < 1.5 * space) return false;
    // Where a thin pen's loop turns into the stem, the loop's last rows are
    // still narrow enough to pass as thin and would be cut off the head,
    // opening a hollow head's outline (it then reads as filled). A straight
    // stem's rows are one stretch of ink about the pen's width: where the run
    // is such a line, rows wider than its usual width at its ends (a few
    // rows at most) belong to what it meets. A run whose rows hold strokes
    // crossing (a rest's zigzag) is left as it is.
    std::vector<int32_t> widths, inks;
    for (int32_t y = bestFrom; y < bestFrom + bestLength; y++) {
        size_t r = size_t(y - s.top);
        widths.push_back(shape.rowMax[r] - shape.rowMin[r] + 1);
        int32_t ink = 0;
        for (int32_t x = shape.rowMin[r]; x <= shape.rowMax[r]; x++) ink += StrokeBit(s, x, y) ? 1 : 0;
        inks.push_back(ink);
    }
    auto median = [](std::vector<int32_t> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const int32_t usual = median(widths);
    if (usual <= median(inks) + 1) {
        const int32_t widest = usual + std::max<int32_t>(2, usual / 2);
        const size_t reach = std::min(widths.size(), size_t(0.3 * space) + 1);
        size_t first = 0, last = widths.size();
        while (first < reach && widths[first] > widest) first++;
        while (last > first && widths.size() - last < reach && widths[last - 1] > widest) last--;
        bestFrom += int32_t(first);
        bestLength = int32_t(last - first);
    }
    if (bestLength < 1.5 * space) return false;
    // Something must stand beside the run at one end at least.
    bool before = bestFrom - shape.top >= 0.3 * space;
    bool after = shape.bottom - (bestFrom + bestLength) >= 0.3 * space;
    if (!before && !after) return false;
    *from = bestFrom;
    *to = bestFrom + bestLength;
    return true;
}

// A candidate's pixels in a bitmap of its own box.
std::vector<uint8_t> CandidateBitmap(const RecogniserInput& in, const RecogniserCandidate& c) {
    int32_t w = c.right - c.left, h = c.bottom - c.top;
    std::vector<uint8_t> map(size_t(w) * size_t(h), 0);
    for (const CandidatePart& part : c.parts) {
        const RecogniserStroke& s = in.strokes[size_t(part.stroke)];
        int32_t y0 = std::max({part.rowFrom, c.top, s.top}), y1 = std::min({part.rowTo, c.bottom, s.bottom});
        int32_t x0 = std::max(c.left, s.left), x1 = std::min(c.right, s.right);
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++)
                if (StrokeBit(s, x, y)) map[size_t(y - c.top) * size_t(w) + size_t(x - c.left)] = 1;
    }
    return map;
}

// The zone (0..2) of a coordinate in a span of `size` centred on one of `extent`.
int ZoneOf(int32_t v, int32_t size, int32_t extent) {
    int32_t shifted = v + (extent - size) / 2;
    return std::clamp(int(3 * int64_t(shifted) / std::max(extent, 1)), 0, 2);
}

// The ink grown by r pixels each way: small gaps in an outline close. Along
// the rows, then along the columns, a pixel is set where the window of r
// pixels either side of it holds ink (a running count of the window's ink).
std::vector<uint8_t> Dilate(const std::vector<uint8_t>& map, int32_t w, int32_t h, int r) {
    std::vector<uint8_t> rows(map.size(), 0), out(map.size(), 0);
    for (int32_t y = 0; y < h; y++) {
        const uint8_t* in = map.data() + size_t(y) * size_t(w);
        uint8_t* grown = rows.data() + size_t(y) * size_t(w);
        int32_t inWindow = 0;  // ink in [x - r, x + r]
        for (int32_t k = 0; k < std::min(w, r); k++) inWindow += in[k] ? 1 : 0;
        for (int32_t x = 0; x < w; x++) {
            if (x + r < w) inWindow += in[x + r] ? 1 : 0;
            if (x - r - 1 >= 0) inWindow -= in[x - r - 1] ? 1 : 0;
            grown[x] = inWindow > 0 ? 1 : 0;
        }
    }
    std::vector<int32_t> inWindow(size_t(w), 0);  // per column: ink in [y - r, y + r]
    for (int32_t k = 0; k < std::min(h, r); k++)
        for (int32_t x = 0; x < w; x++) inWindow[size_t(x)] += rows[size_t(k) * size_t(w) + size_t(x)];
    for (int32_t y = 0; y < h; y++) {
        const uint8_t* enter = y + r < h ? rows.data() + size_t(y + r) * size_t(w) : nullptr;
        const uint8_t* leave = y - r - 1 >= 0 ? rows.data() + size_t(y - r - 1) * size_t(w) : nullptr;
        uint8_t* grown = out.data() + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; x++) {
            if (enter) inWindow[size_t(x)] += enter[x];
            if (leave) inWindow[size_t(x)] -= leave[x];
            grown[x] = inWindow[size_t(x)] > 0 ? 1 : 0;
        }
    }
    return out;
}

// The largest region of background the ink encloses, as a share of the box.
// Regions are found as runs of background along the rows, a run joining
// those of the row above that share a column with it (union-find over the
// runs): the memory grows with the runs, not with the box, so a clef-sized
// candidate asks for little more than its bitmap.
double LargestHole(const std::vector<uint8_t>& map, int32_t w, int32_t h) {
    struct Run {
        int32_t from, to;  // columns, `to` exclusive
        uint32_t parent;
        int64_t size;
        bool open;  // reaches the box's edge
    };
    std::vector<Run> runs;
    auto root = [&runs](uint32_t i) {
        while (runs[i].parent != i) {
            runs[i].parent = runs[runs[i].parent].parent;
            i = runs[i].parent;
        }
        return i;
    };
    size_t above = 0, aboveEnd = 0;  // the runs of the row above
    for (int32_t y = 0; y < h; y++) {
        const uint8_t* row = map.data() + size_t(y) * size_t(w);
        const size_t first = runs.size();
        for (int32_t x = 0; x < w;) {
            if (row[x]) {
                x++;
                continue;
            }
            const int32_t from = x;
            while (x < w && !row[x]) x++;
            const uint32_t me = uint32_t(runs.size());
            runs.push_back({from, x, me, x - from, y == 0 || y == h - 1 || from == 0 || x == w});
            while (above < aboveEnd && runs[above].to <= from) above++;
            for (size_t k = above; k < aboveEnd && runs[k].from < x; k++) {
                const uint32_t a = root(uint32_t(k)), b = root(me);
                if (a == b) continue;
                runs[b].parent = a;
                runs[a].size += runs[b].size;
                runs[a].open = runs[a].open || runs[b].open;
            }
        }
        above = first;
        aboveEnd = runs.size();
    }
    int64_t largest = 0;
    for (uint32_t i = 0; i < runs.size(); i++)
        if (runs[i].parent == i && !runs[i].open) largest = std::max(largest, runs[i].size);
    return double(largest) / double(map.size());
}

double MedianRun(std::vector<int32_t>& runs) {
    if (runs.empty()) return 1;
    std::nth_element(runs.begin(), runs.begin() + std::ptrdiff_t(runs.size() / 2), runs.end());
    return runs[runs.size() / 2];
}

// A candidate's features, measured on its ink with each row moved by
// `shear` pixels a row about the middle row (0: as written). False when the
// candidate has no ink.
bool MeasureFeatures(const RecogniserCandidate& c, const std::vector<uint8_t>& ink, double shear,
                     RecogniserFeatureVector& f) {
    int32_t w = c.right - c.left;
    const int32_t h = c.bottom - c.top;
    std::vector<uint8_t> moved;  // the ink with its slant taken out, when it is
    const std::vector<uint8_t>* measured = &ink;
    if (shear != 0) {
        const std::vector<uint8_t>& map = ink;
        // Each row moves by the slant about the box's middle row; the box
        // widens or narrows to the moved ink.
        const double middle = 0.5 * (h - 1);
        std::vector<int32_t> moveBy(static_cast<size_t>(h));
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (int32_t y = 0; y < h; y++) {
            moveBy[size_t(y)] = int32_t(std::lround(-shear * (y - middle)));
            for (int32_t x = 0; x < w; x++)
                if (map[size_t(y) * size_t(w) + size_t(x)]) {
                    lo = std::min(lo, x + moveBy[size_t(y)]);
                    hi = std::max(hi, x + moveBy[size_t(y)]);
                }
        }
        if (lo <= hi && int64_t(hi - lo + 1) * h <= kMaxCandidatePixels) {
            const int32_t upright = hi - lo + 1;
            moved.assign(size_t(upright) * size_t(h), 0);
            for (int32_t y = 0; y < h; y++)
                for (int32_t x = 0; x < w; x++)
                    if (map[size_t(y) * size_t(w) + size_t(x)])
                        moved[size_t(y) * size_t(upright) + size_t(x + moveBy[size_t(y)] - lo)] = 1;
            measured = &moved;
            w = upright;
        }
    }
    const std::vector<uint8_t>& map = *measured;
    // Zones over a box at least half a space each way, so a thin line's ink
    // stays in the middle zones however it wavers; each column's and row's
    // zone worked out once.
    int32_t zoneW = std::max(w, int32_t(0.5 * c.space)), zoneH = std::max(h, int32_t(0.5 * c.space));
    std::vector<uint8_t> zoneOfX(static_cast<size_t>(w)), zoneOfY(static_cast<size_t>(h));
    for (int32_t x = 0; x < w; x++) zoneOfX[size_t(x)] = uint8_t(ZoneOf(x, w, zoneW));
    for (int32_t y = 0; y < h; y++) zoneOfY[size_t(y)] = uint8_t(3 * ZoneOf(y, h, zoneH));
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    double zones[9] = {};
    std::vector<int32_t> rowRuns, columnRuns;
    for (int32_t y = 0; y < h; y++) {
        int32_t run = 0;
        for (int32_t x = 0; x <= w; x++) {
            bool on = x < w && map[size_t(y) * size_t(w) + size_t(x)];
            if (on) {
                run++;
                n++;
                sx += x;
                sy += y;
                sxx += double(x) * x;
                syy += double(y) * y;
                sxy += double(x) * y;
                zones[zoneOfY[size_t(y)] + zoneOfX[size_t(x)]] += 1;
            } else if (run) {
                rowRuns.push_back(run);
                run = 0;
            }
        }
    }
    for (int32_t x = 0; x < w; x++) {
        int32_t run = 0;
        for (int32_t y = 0; y <= h; y++) {
            bool on = y < h && map[size_t(y) * size_t(w) + size_t(x)];
            if (on)
                run++;
            else if (run) {
                columnRuns.push_back(run);
                run = 0;
            }
        }
    }
    if (n == 0) return false;
    double space = c.space;
    double thickness = std::max(1.0, std::min(MedianRun(rowRuns), MedianRun(columnRuns)));
    double vx = sxx / n - (sx / n) * (sx / n), vy = syy / n - (sy / n) * (sy / n);
    double cov = sxy / n - (sx / n) * (sy / n);
    double corr = vx > 0 && vy > 0 ? cov / std::sqrt(vx * vy) : 0;
    f[0] = float(std::log2(w / space));
    f[1] = float(std::log2(h / space));
    f[2] = float(std::atan2(double(h), double(w)) / (0.5 * kPi));
    f[3] = float(n / (double(w) * h));
    f[4] = float(std::log2(1 + n / (thickness * space)));
    for (int z = 0; z < 9; z++) f[size_t(5 + z)] = float(zones[z] / n);
    f[14] = float(corr);
    f[15] = float(LargestHole(Dilate(map, w, h, std::max(1, int(0.08 * space))), w, h));
    return true;
}

// The slope of a bitmap's ink, x pixels a row (leaning right upwards
// negative), by the regression of its columns on its rows.
double InkSlope(const std::vector<uint8_t>& map, int32_t w, int32_t h) {
    double n = 0, sx = 0, sy = 0, syy = 0, sxy = 0;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            if (map[size_t(y) * size_t(w) + size_t(x)]) {
                n++;
                sx += x;
                sy += y;
                syy += double(y) * y;
                sxy += double(x) * y;
            }
    const double vy = n > 0 ? syy / n - (sy / n) * (sy / n) : 0;
    return vy > 0 ? (sxy / n - (sx / n) * (sy / n)) / vy : 0;
}

// A rest of two flags or more by its rows: a row through a blob and its
// hook spans more than the stem does by this much of a space at least; rows
// as narrow as the stem for this much of a space at least stand between two
// flags (a space apart, a heavy pen's blobs crowding them to a few rows);
// a flag's wide rows run this far at least (a hook's tip standing out from
// the stem is none); the stem runs on below the last blob this far at
// least (a C clef's bumps or a note's head and flags end in a wide row),
// leaning right no more than a slanted hand leans it (a hand leaning back
// leans a rest's foot right by nearly 0.4 of a column a row: its rows then
// counted no flags, and its blobs read as flats); and the rest is at least
// this tall.
const double kFlagRowWider = 0.3;
const double kBetweenFlags = 0.07;
const double kFlagBlobLeastRows = 0.1;
const double kStemFootBelowFlags = 0.4;
const double kRestOfFlagsLeastHeight = 2.0;
const double kStemFootLeansRightMost = 0.45;  // columns a row down

// How many flags a rest's ink holds, 0 where it is no rest of two flags or
// more: runs of rows wider than its stem with stem rows between them, the
// stem running on below them. The prototypes tell a flagged rest from
// anything else well but count its flags poorly (a 16th rest by a large
// hand is the size of a 32nd by a small one); the rows count them whatever
// the size.
int RestFlags(const std::vector<uint8_t>& map, int32_t w, int32_t h, double space) {
    if (h < kRestOfFlagsLeastHeight * space) return 0;
    // The stem leans as the hand and the rest's own slope do: rows are taken
    // across the ink's lean, so a stem row spans little more than the pen.
    const double slope = std::clamp(InkSlope(map, w, h), -0.6, 0.6);
    std::vector<double> span(size_t(h), 0);
    double narrowest = HUGE_VAL;
    for (int32_t y = 0; y < h; y++) {
        double first = HUGE_VAL, last = -HUGE_VAL;
        for (int32_t x = 0; x < w; x++)
            if (map[size_t(y) * size_t(w) + size_t(x)]) {
                const double at = x - slope * (y - 0.5 * h);
                first = std::min(first, at);
                last = std::max(last, at);
            }
        span[size_t(y)] = last >= first ? last - first + 1 : 0;
        if (last >= first) narrowest = std::min(narrowest, span[size_t(y)]);
    }
    if (narrowest == HUGE_VAL) return 0;
    const double wide = narrowest + kFlagRowWider * space;
    const int32_t gap = std::max<int32_t>(1, int32_t(std::lround(kBetweenFlags * space)));
    // Wide rows fewer than `gap` narrow rows apart are one blob; a blob of
    // fewer than `blobRows` rows is a hook's tip or a wobble, no flag.
    const int32_t blobRows = std::max<int32_t>(1, int32_t(std::lround(kFlagBlobLeastRows * space)));
    int flags = 0;
    int32_t narrowRun = gap, lastWide = h;  // rows as narrow as the stem since the last wide one
    int32_t blobStart = -1;
    for (int32_t y = 0; y <= h; y++) {
        if (y < h && span[size_t(y)] > wide) {
            if (narrowRun >= gap) {
                if (blobStart >= 0 && lastWide + 1 - blobStart >= blobRows) flags++;
                blobStart = y;
            }
            narrowRun = 0;
            lastWide = y;
        } else {
            narrowRun++;
        }
    }
    if (blobStart >= 0 && lastWide + 1 - blobStart >= blobRows) flags++;
    if (flags < 2 || lastWide + 1 > h - kStemFootBelowFlags * space) return 0;
    // The stem below the last blob falls to the left or straight down, as far
    // as a hand leans; a quarter rest's tail, as narrow, runs down to the
    // right below its turn back (the lower half of the narrow rows).
    auto middle = [&](int32_t y) {
        double sum = 0, n = 0;
        for (int32_t x = 0; x < w; x++)
            if (map[size_t(y) * size_t(w) + size_t(x)]) sum += x, n++;
        return n > 0 ? sum / n : 0.0;
    };
    const int32_t footBottom = h - 1, footTop = (lastWide + 1 + footBottom) / 2;
    if (middle(footBottom) - middle(footTop) > kStemFootLeansRightMost * (footBottom - footTop)) return 0;
    return flags;
}

// Common time's C stands round the staff's middle line, about two spaces
// tall (spaces; a hand writes it smaller or larger than the font's).
const double kCommonTimeShortest = 1.4, kCommonTimeTallest = 2.9;
const double kCommonTimeNarrowest = 0.8, kCommonTimeWidest = 2.6;
const double kCommonTimeOffMiddle = 0.7;  // its middle from the middle line
// A C is about two thirds as wide as tall; a quarter rest standing as
// large round the middle line is narrower.
const double kCommonTimeTallestPerWide = 1.9;
bool CommonTimePlausible(const RecogniserStaff& lines, int32_t left, int32_t top, int32_t right,
                         int32_t bottom, double space) {
    const double w = (right - left) / space, h = (bottom - top) / space;
    return h >= kCommonTimeShortest && h <= kCommonTimeTallest && w >= kCommonTimeNarrowest &&
           w <= kCommonTimeWidest && h <= kCommonTimeTallestPerWide * w &&
           std::fabs(0.5 * (top + bottom) - StaffMiddle(lines)) <= kCommonTimeOffMiddle * space;
}
bool CommonTimePlausible(const RecogniserStaff& lines, const RecogniserCandidate& c) {
    return CommonTimePlausible(lines, c.left, c.top, c.right, c.bottom, c.space);
}

void MeasureCandidate(const RecogniserInput& in, RecogniserCandidate& c) {
    c.commonTimePlace = CommonTimePlausible(in.staves[size_t(c.staff)], c);
    const int32_t w = c.right - c.left, h = c.bottom - c.top;
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxCandidatePixels) return;
    const std::vector<uint8_t> map = CandidateBitmap(in, c);
    c.pixels = 0;
    for (uint8_t on : map) c.pixels += on;
    if (!MeasureFeatures(c, map, 0, c.features)) return;
    c.usable = true;
    // A digit's features once more with its slant taken out, so a hand
    // leaning further than any learnt still reads its digits: only for what
    // has a digit's size (the time signature's check), the rest keep their
    // features.
    c.uprightFeatures = c.features;
    const double height = h / c.space, width = w / c.space;
    if (height >= 1.3 && height <= 2.8 && width <= 2.2)
        MeasureFeatures(c, map, std::clamp(InkSlope(map, w, h), -0.45, 0.45), c.uprightFeatures);
    c.restFlags = RestFlags(map, w, h, c.space);
}

struct StrokeInfo {
    StrokeShape shape;
    bool lineLike = false;
};

// A sharp is written as four short strokes: two uprights, each crossed by
// both of two bars that reach past it on either side. Lines join no other
// symbol (a stem would swallow its ledger lines), so a sharp is found first:
// four strokes written one after another that cross so. Answers, per stroke,
// the first-written stroke of its sharp, -1 for none.
std::vector<int> FindSharpStrokes(const RecogniserInput& in, const std::vector<StrokeInfo>& info) {
    const size_t n = in.strokes.size();
    std::vector<int> sharpOf(n, -1);
    // Where an upright runs at a row (the middle of its ink there); false when it has none.
    auto uprightAt = [&](size_t k, double y, double* x) {
        const StrokeShape& sh = info[k].shape;
        int32_t row = int32_t(std::lround(y));
        if (row < sh.top || row >= sh.bottom) return false;
        size_t r = size_t(row - in.strokes[k].top);
        if (sh.rowMin[r] > sh.rowMax[r]) return false;
        *x = 0.5 * (sh.rowMin[r] + sh.rowMax[r]);
        return true;
    };
    for (size_t i = 0; i + 4 <= n; i++) {  // i counts in writing order
        size_t strokes[4];
        bool free = true;
        for (size_t j = 0; j < 4; j++) {
            strokes[j] = n - 1 - (i + j);
            free = free && sharpOf[strokes[j]] < 0 && info[strokes[j]].shape.pixels > 0;
        }
        if (!free) continue;
        const StrokeShape& first = info[strokes[0]].shape;
        const double space =
            StaffSpace(in.staves[size_t(NearestStaff(in, 0.5 * (first.top + first.bottom)))]);
        std::vector<size_t> uprights, bars;
        for (size_t k : strokes) {
            const StrokeShape& sh = info[k].shape;
            const int32_t w = sh.right - sh.left, h = sh.bottom - sh.top;
            if (h >= 2.5 * w && h >= 1.2 * space && h <= 3.8 * space)
                uprights.push_back(k);
            else if (w >= 1.4 * h && w >= 0.5 * space && w <= 1.8 * space)
                bars.push_back(k);
        }
        if (uprights.size() != 2 || bars.size() != 2) continue;
        bool crossed = true;
        for (size_t b : bars)
            for (size_t u : uprights) {
                const StrokeShape& bar = info[b].shape;
                const StrokeShape& up = info[u].shape;
                const double y = 0.5 * (bar.top + bar.bottom);
                double x = 0;
                crossed = crossed && uprightAt(u, y, &x) && bar.left < x && bar.right > x &&
                          up.top < y - 0.2 * space && up.bottom > y + 0.2 * space;
            }
        if (!crossed) continue;
        for (size_t k : strokes) sharpOf[k] = int(strokes[0]);
    }
    return sharpOf;
}

// A cross where a head goes that reads as a double sharp is a cross head
// where that reading is no further than this many times its nearest (and a
// dot a filled head).
const double kCrossHeadNearlyAsNear = 3.0;
// A small filled head is this large at least (spaces): a dot is smaller.
const double kSmallHeadLeastWidth = 0.5, kSmallHeadLeastHeight = 0.35;

// Cut time's bar reaches past its C by this much of a space above and below
// at least (the font's by a third of a space).
const double kThroughBeyond = 0.1;

// Boxes of strokes and candidates as the grouping compares them.
struct JoinBox {
    int32_t left, top, right, bottom;
};

double Area(const JoinBox& a) { return double(a.right - a.left) * double(a.bottom - a.top); }
double Area(const JoinBox& a, const JoinBox& b) { return std::min(Area(a), Area(b)); }
double Overlap(const JoinBox& a, const JoinBox& b) {
    const double x = std::min(a.right, b.right) - std::max(a.left, b.left);
    const double y = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return x > 0 && y > 0 ? x * y : 0;
}
JoinBox Grown(const JoinBox& a, double by) {
    const int32_t d = int32_t(std::lround(by));
    return {a.left - d, a.top - d, a.right + d, a.bottom + d};
}
// A box three times as long one way as the other: a line's.
bool LineBox(const JoinBox& a) {
    const int32_t w = a.right - a.left, h = a.bottom - a.top;
    return std::max(w, h) >= 3 * std::min(w, h);
}

// Whether a lying line lies over or under another (or a stack of them) as
// the next line of one symbol: overlapping along most of the shorter one,
// less than a quarter of a space apart (a ledger line lies a space from the
// next). Upright lines side by side are a stem and
// what stands beside it (a clef's upright, the next stem), never one symbol.
bool LinesStacked(const JoinBox& line, const JoinBox& stack, bool lineLike, double space, double pen) {
    if (!lineLike || line.right - line.left < line.bottom - line.top) return false;
    if (stack.right - stack.left < stack.bottom - stack.top) return false;
    const double along = std::min(line.right, stack.right) - std::max(line.left, stack.left);
    const double shorter = std::min(line.right - line.left, stack.right - stack.left);
    const double gap = std::max(line.top - stack.bottom, stack.top - line.bottom);
    return along >= 0.7 * shorter && gap <= std::max(0.25 * space, pen);
}

// An upright short line standing at the end of a lying block within its
// rows, as a block rest's short side: a slanted hand leans the side written
// first out past the lines drawn after it. Pieces of a digit the mouse cut
// at its corners stand so too, but beside a bow no wider than tall.
bool SideOf(const JoinBox& side, const JoinBox& block) {
    const int32_t w = side.right - side.left, h = side.bottom - side.top;
    const int32_t bw = block.right - block.left, bh = block.bottom - block.top;
    const int32_t rows = std::min(side.bottom, block.bottom) - std::max(side.top, block.top);
    return 2 * h >= 3 * w && 3 * w <= bw && bw >= 2 * bh && rows >= 0.8 * h && side.left < block.right &&
           side.right > block.left;
}

// Candidates of single whole strokes written a few strokes before `newest`
// that lie inside candidate `into` (a block rest's short sides, drawn before
// the lines that span them) join it.
void AbsorbPiecesInside(std::vector<RecogniserCandidate>& out, size_t into, size_t newest, double space,
                        double pen) {
    const JoinBox whole = Grown({out[into].left, out[into].top, out[into].right, out[into].bottom}, pen);
    if (out[into].piece != 0 || out[into].grouped || LineBox(whole)) return;
    // Only a symbol about a head's or a rest's height takes in what lies
    // inside it: a clef's box may hold the notes written before it.
    if (whole.bottom - whole.top > 1.2 * space + 2 * pen) return;
    for (size_t back = into; back-- > 0;) {
        const RecogniserCandidate& piece = out[back];
        if (size_t(piece.parts.back().stroke) > newest + 6) break;
        if (piece.piece != 0 || piece.grouped || piece.parts.size() != 1) continue;
        const JoinBox box{piece.left, piece.top, piece.right, piece.bottom};
        if (Overlap(box, whole) < 0.8 * Area(box) && !SideOf(box, whole)) continue;
        RecogniserCandidate& c = out[into];
        c.parts.insert(c.parts.begin(), piece.parts.front());
        c.left = std::min(c.left, piece.left);
        c.top = std::min(c.top, piece.top);
        c.right = std::max(c.right, piece.right);
        c.bottom = std::max(c.bottom, piece.bottom);
        out.erase(out.begin() + std::ptrdiff_t(back));
        into--;
    }
}

bool InkTouches(const RecogniserInput& in, const RecogniserCandidate& a, const RecogniserCandidate& b,
                int32_t reach);

// A small piece written while another symbol was being written (strokes of
// that symbol before and after it) that lies at its edge and touches its ink
// is part of it: a lifted bit of an eighth rest's blob the mouse committed
// between the blob's other pieces would read as a dot. A stem written between
// a head's outline and its filling is no small piece.
void JoinPiecesWrittenWithin(const RecogniserInput& in, std::vector<RecogniserCandidate>& out, double pen) {
    for (size_t i = 0; i < out.size();) {
        const RecogniserCandidate& piece = out[i];
        const int32_t stroke = piece.parts.front().stroke;
        const double space =
            StaffSpace(in.staves[size_t(NearestStaff(in, 0.5 * (piece.top + piece.bottom)))]);
        const bool small = piece.right - piece.left <= 0.5 * space && piece.bottom - piece.top <= 0.5 * space;
        size_t into = out.size();
        if (piece.piece == 0 && !piece.grouped && piece.parts.size() == 1 && small)
            for (size_t j = 0; j < out.size() && into == out.size(); j++) {
                const RecogniserCandidate& symbol = out[j];
                if (j == i || symbol.piece != 0 || symbol.grouped || symbol.parts.size() < 2) continue;
                int32_t first = INT32_MIN,
                        last = INT32_MAX;  // newest first: the first written is the largest
                for (const CandidatePart& part : symbol.parts) {
                    first = std::max(first, part.stroke);
                    last = std::min(last, part.stroke);
                }
                if (stroke >= first || stroke <= last) continue;
                const JoinBox edge =
                    Grown({symbol.left, symbol.top, symbol.right, symbol.bottom}, pen + 0.25 * space);
                const JoinBox box{piece.left, piece.top, piece.right, piece.bottom};
                if (Overlap(box, edge) < Area(box) || !InkTouches(in, symbol, piece, int32_t(pen) + 1))
                    continue;
                into = j;
            }
        if (into == out.size()) {
            i++;
            continue;
        }
        RecogniserCandidate& symbol = out[into];
        symbol.parts.push_back(piece.parts.front());
        symbol.left = std::min(symbol.left, piece.left);
        symbol.top = std::min(symbol.top, piece.top);
        symbol.right = std::max(symbol.right, piece.right);
        symbol.bottom = std::max(symbol.bottom, piece.bottom);
        out.erase(out.begin() + std::ptrdiff_t(i));
    }
}

}  // namespace

const char* RecogniserClassName(int cls) {
    return cls >= 0 && cls < kRecogniserClasses ? kClassNames[cls] : "none";
}

uint32_t RecogniserCrc32(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<uint8_t> WriteRecogniserPrototypes(const RecogniserPrototypes& p) {
    std::vector<uint8_t> out = {'Q', 'H', 'W', 'P'};
    AppendU16(out, uint16_t(kPrototypeFileVersion));
    AppendU16(out, uint16_t(kRecogniserFeatures));
    AppendU16(out, uint16_t(kRecogniserClasses));
    AppendU16(out, uint16_t(p.prototypes.size()));
    for (float w : p.weights) AppendF32(out, w);
    for (const RecogniserPrototype& proto : p.prototypes) {
        out.push_back(proto.cls);
        for (float f : proto.features) AppendF32(out, f);
    }
    AppendU32(out, RecogniserCrc32(out.data(), out.size()));
    return out;
}

bool LoadRecogniserPrototypes(const uint8_t* bytes, size_t size, RecogniserPrototypes& out) {
    if (!bytes || size < kPrototypeFileHeaderBytes + 4) return false;
    if (std::memcmp(bytes, "QHWP", 4) != 0) return false;
    if (ReadU16(bytes + 4) != kPrototypeFileVersion) return false;
    if (ReadU16(bytes + 6) != kRecogniserFeatures || ReadU16(bytes + 8) != kRecogniserClasses) return false;
    size_t count = ReadU16(bytes + 10);
    size_t record = 1 + 4 * size_t(kRecogniserFeatures);
    if (count == 0 || count > kMaxPrototypes) return false;
    if (size != kPrototypeFileHeaderBytes + 4 * size_t(kRecogniserFeatures) + count * record + 4)
        return false;
    if (ReadU32(bytes + size - 4) != RecogniserCrc32(bytes, size - 4)) return false;
    RecogniserPrototypes loaded;
    const uint8_t* p = bytes + kPrototypeFileHeaderBytes;
    for (float& w : loaded.weights) {
        w = ReadF32(p);
        p += 4;
        if (!std::isfinite(w) || w < 0 || w > 1e6f) return false;
    }
    bool seen[kRecogniserClasses] = {};
    loaded.prototypes.resize(count);
    for (RecogniserPrototype& proto : loaded.prototypes) {
        proto.cls = *p++;
        if (proto.cls >= kRecogniserClasses) return false;
        seen[proto.cls] = true;
        for (float& f : proto.features) {
            f = ReadF32(p);
            p += 4;
            if (!std::isfinite(f) || std::fabs(f) > 1e6f) return false;
        }
    }
    // Every class needs a prototype, or the recogniser could never answer it.
    for (bool s : seen)
        if (!s) return false;
    out = std::move(loaded);
    return true;
}

int ClassifyRecogniserFeatures(const RecogniserFeatureVector& features,
                               const RecogniserPrototypes& prototypes, unsigned excluded, double* distance) {
    int best = -1;
    double bestDistance = 0;
    for (const RecogniserPrototype& proto : prototypes.prototypes) {
        if (excluded & (1u << proto.cls)) continue;
        double d = 0;
        for (int i = 0; i < kRecogniserFeatures; i++) {
            double diff = (features[size_t(i)] - proto.features[size_t(i)]) * prototypes.weights[size_t(i)];
            d += diff * diff;
        }
        if (best < 0 || d < bestDistance) {
            best = proto.cls;
            bestDistance = d;
        }
    }
    if (distance) *distance = bestDistance;
    return best;
}

int ClassifyRecogniserCandidate(const RecogniserCandidate& candidate, const RecogniserPrototypes& prototypes,
                                unsigned excluded, double* distance) {
    const unsigned digits = ((1u << (kClassDigit9 + 1)) - 1) & ~((1u << kClassDigit1) - 1);
    // Only what its rows show to be a rest of two flags or more is one.
    if (candidate.restFlags < 2)
        excluded |= 1u << kClassSixteenthRest | 1u << kClassThirtySecondRest | 1u << kClassSixtyFourthRest;
    if (!candidate.commonTimePlace) excluded |= 1u << kClassCommonTime;
    double plain = 0, upright = 0;
    const int cls = ClassifyRecogniserFeatures(candidate.features, prototypes, excluded | digits, &plain);
    const int digit =
        (excluded & digits) == digits
            ? -1
            : ClassifyRecogniserFeatures(candidate.uprightFeatures, prototypes, excluded | ~digits, &upright);
    const bool takeDigit = digit >= 0 && (cls < 0 || upright < plain);
    if (distance) *distance = takeDigit ? upright : plain;
    return takeDigit ? digit : cls;
}

bool RecogniserInputValid(const RecogniserInput& in) {
    if (in.width <= 0 || in.height <= 0 || in.width > kMaxEpisodeWidth || in.height > kMaxEpisodeHeight)
        return false;
    if (int64_t(in.width) * in.height > kMaxEpisodePixels) return false;
    if (in.staves.empty() || in.staves.size() > 2 || in.strokes.size() > kMaxEpisodeStrokes) return false;
    for (const RecogniserStaff& staff : in.staves) {
        if (staff.lineSpacing < 4 || staff.lineSpacing > 1000) return false;
        if (staff.topLineY < -kMaxEpisodeHeight || staff.topLineY > kMaxEpisodeHeight) return false;
    }
    for (const RecogniserStroke& s : in.strokes) {
        if (s.left < 0 || s.top < 0 || s.right > in.width || s.bottom > in.height) return false;
        if (s.right <= s.left || s.bottom <= s.top) return false;
        if (s.right - s.left > kMaxRasterWidth || s.bottom - s.top > kMaxRasterHeight) return false;
        if (!s.bits || s.stride % 4 != 0 || s.stride < (s.right - s.left + 7) / 8) return false;
    }
    return true;
}

std::vector<RecogniserCandidate> FindRecogniserCandidates(const RecogniserInput& in) {
    size_t n = in.strokes.size();
    std::vector<StrokeInfo> info(n);
    for (size_t i = 0; i < n; i++) {
        info[i].shape = MeasureStroke(in.strokes[i]);
        const StrokeShape& sh = info[i].shape;
        if (sh.pixels == 0) continue;
        int32_t w = sh.right - sh.left, h = sh.bottom - sh.top;
        info[i].lineLike = std::max(w, h) >= 3 * std::min(w, h);
    }
    const std::vector<int> sharpOf = FindSharpStrokes(in, info);
    // Writing order: the input holds the newest stroke first.
    std::vector<RecogniserCandidate> out;
    for (size_t k = n; k-- > 0;) {
        const StrokeShape& sh = info[k].shape;
        if (sh.pixels == 0) continue;
        if (sharpOf[k] >= 0) {
            if (sharpOf[k] != int(k)) continue;  // taken with its sharp's first stroke
            RecogniserCandidate c;
            c.left = c.top = INT32_MAX;
            c.right = c.bottom = INT32_MIN;
            for (size_t j = k + 1; j-- > 0;) {
                if (sharpOf[j] != int(k)) continue;
                const StrokeShape& part = info[j].shape;
                c.parts.push_back({int(j), part.top, part.bottom});
                c.left = std::min(c.left, part.left);
                c.top = std::min(c.top, part.top);
                c.right = std::max(c.right, part.right);
                c.bottom = std::max(c.bottom, part.bottom);
            }
            c.grouped = true;
            out.push_back(c);
            continue;
        }
        int staff = NearestStaff(in, 0.5 * (sh.top + sh.bottom));
        double space = StaffSpace(in.staves[size_t(staff)]);
        int32_t from = 0, to = 0;
        if (FindStemRun(in.strokes[k], sh, space, &from, &to)) {
            // Ends too short to be a symbol stay with the stem.
            if (from - sh.top < 0.3 * space) from = sh.top;
            if (sh.bottom - to < 0.3 * space) to = sh.bottom;
            const int32_t bounds[3][2] = {
                {sh.top, from     },
                {from,   to       },
                {to,     sh.bottom}
            };
            const int pieces[3] = {2, 1, 3};
            for (int p = 0; p < 3; p++) {
                if (bounds[p][1] - bounds[p][0] < 1) continue;
                RecogniserCandidate c;
                c.parts.push_back({int(k), bounds[p][0], bounds[p][1]});
                c.piece = pieces[p];
                c.left = INT32_MAX;
                c.right = INT32_MIN;
                for (int32_t y = bounds[p][0]; y < bounds[p][1]; y++) {
                    size_t r = size_t(y - in.strokes[k].top);
                    if (sh.rowMin[r] > sh.rowMax[r]) continue;
                    c.left = std::min(c.left, sh.rowMin[r]);
                    c.right = std::max(c.right, sh.rowMax[r] + 1);
                }
                if (c.left >= c.right) continue;
                c.top = bounds[p][0];
                c.bottom = bounds[p][1];
                out.push_back(c);
            }
            // The whole stroke too, taken instead when nothing beside the run
            // looks like a head or a flag (a rest with a straight stretch).
            RecogniserCandidate whole;
            whole.parts.push_back({int(k), sh.top, sh.bottom});
            whole.piece = kWholeOfSplitStroke;
            whole.left = sh.left;
            whole.top = sh.top;
            whole.right = sh.right;
            whole.bottom = sh.bottom;
            out.push_back(whole);
            continue;
        }
        // Strokes written within a few strokes of each other at the same place
        // (a head's outline and its filling, perhaps with the stem between)
        // make one symbol; lines join only as pieces of one (below).
        const JoinBox box{sh.left, sh.top, sh.right, sh.bottom};
        const double pen = std::max(2, in.penWidth);
        bool joined = false;
        for (size_t back = out.size(); back-- > 0 && !joined;) {
            RecogniserCandidate& earlier = out[back];
            size_t latest = size_t(earlier.parts.back().stroke);
            // Further back in writing order than that. Candidates stand in
            // the order they were begun, not last joined: a filling written
            // after its stem joins the outline begun before that stem.
            if (latest > k + 3) continue;
            if (earlier.piece != 0 || earlier.grouped) continue;
            const JoinBox other{earlier.left, earlier.top, earlier.right, earlier.bottom};
            bool join = false;
            if (!info[k].lineLike && !info[latest].lineLike)
                join = Overlap(box, other) >= 0.6 * Area(box, other);
            // Lines, or a block rest's sides taken in beside two lines or more.
            bool allLines = true;
            int lines = 0;
            for (const CandidatePart& part : earlier.parts) {
                const StrokeShape& ps = info[size_t(part.stroke)].shape;
                lines += info[size_t(part.stroke)].lineLike ? 1 : 0;
                allLines = allLines && (info[size_t(part.stroke)].lineLike ||
                                        (part.stroke != earlier.parts.back().stroke &&
                                         SideOf({ps.left, ps.top, ps.right, ps.bottom}, other)));
            }
            allLines = allLines && (lines >= 2 || lines == int(earlier.parts.size()));
            // A piece drawn inside a symbol already begun: a filling's lines
            // inside a head's outline, a rest's strokes inside its outline. A
            // line across all of a head is its ledger line (thin: a band as
            // wide, a filling's loop the mouse cut off, is no ledger line),
            // unless it lies right beside a line of its filling written just
            // before it and no longer than that line by much (a ledger line
            // reaches past the head, its filling's lines stay inside).
            const StrokeShape& last = info[latest].shape;
            const bool thin = sh.bottom - sh.top <= pen + 0.2 * space;
            const bool across =
                info[k].lineLike && thin && sh.right - sh.left >= 0.9 * (earlier.right - earlier.left);
            const bool nextFillLine =
                latest == k + 1 && info[latest].lineLike &&
                sh.right - sh.left <= 1.25 * (last.right - last.left) &&
                LinesStacked(box, {last.left, last.top, last.right, last.bottom}, true, space, pen);
            // Nothing joins a clef this way: a note written right after it may lie in its box.
            const bool clefTall = other.bottom - other.top > 3.5 * space;
            // Nor does cut time's bar, an upright line through its C reaching
            // past it above and below.
            const bool through = info[k].lineLike && sh.bottom - sh.top > sh.right - sh.left &&
                                 sh.top < other.top - kThroughBeyond * space &&
                                 sh.bottom > other.bottom + kThroughBeyond * space &&
                                 CommonTimePlausible(in.staves[size_t(staff)], other.left, other.top,
                                                     other.right, other.bottom, space);
            join = join || (!LineBox(other) && !clefTall && !through && (!across || nextFillLine) &&
                            Overlap(box, Grown(other, pen)) >= 0.8 * Area(box));
            // A line laid beside the line written just before it, along all
            // of it: a block rest drawn line by line. Thin lines only: a beam
            // is a band of its own, the next beam a band beside it.
            join = join || (latest == k + 1 && allLines && thin &&
                            LinesStacked(box, other, info[k].lineLike, space, pen));
            if (join) {
                earlier.parts.push_back({int(k), sh.top, sh.bottom});
                earlier.left = std::min(earlier.left, sh.left);
                earlier.top = std::min(earlier.top, sh.top);
                earlier.right = std::max(earlier.right, sh.right);
                earlier.bottom = std::max(earlier.bottom, sh.bottom);
                joined = true;
                AbsorbPiecesInside(out, back, k, space, pen);
            }
        }
        if (joined) continue;
        RecogniserCandidate c;
        c.parts.push_back({int(k), sh.top, sh.bottom});
        c.left = sh.left;
        c.top = sh.top;
        c.right = sh.right;
        c.bottom = sh.bottom;
        out.push_back(c);
        AbsorbPiecesInside(out, out.size() - 1, k, space, pen);
    }
    JoinPiecesWrittenWithin(in, out, std::max(2, in.penWidth));
    for (RecogniserCandidate& c : out) {
        c.staff = NearestStaff(in, 0.5 * (c.top + c.bottom));
        c.space = StaffSpace(in.staves[size_t(c.staff)]);
        MeasureCandidate(in, c);
    }
    return out;
}

void MeasureRecogniserCandidate(const RecogniserInput& in, RecogniserCandidate& c) {
    c.usable = false;
    MeasureCandidate(in, c);
}

namespace {

// One recognised element: a candidate with its label.
struct Element {
    int candidate;
    int label;  // 2n
};

struct Head {
    int candidate;
    bool hollow;
    int position;
    std::vector<int> dots;      // candidates
    int accidental = -1;        // candidate
    int accidentalSecond = -1;  // a double flat's second flat
    int32_t accidentalKind = 0;
    bool cross = false;  // a cross head: filled as to duration
};

// An accidental: on its own it belongs to the head right of it on its line or
// space; in a run at the bar's start it is part of the key signature.
struct Accidental {
    int candidate;
    int32_t kind;  // 1 natural, 2 sharp, 3 flat, 5 double flat
    int position;
    int second = -1;  // a double flat's second flat
};

struct Chord {
    int stem = -1;  // candidate, -1 none
    bool up = true;
    std::vector<Head> heads;
    std::vector<int> beams, flags;  // candidates
    int duration = 5;
    bool beamed = false, beamsOn = false;
    int staff = 0;
    int32_t x = 0;
    int staccato = -1;      // candidate of its staccato dot
    int accent = -1;        // candidate of its accent
    int accentSecond = -1;  // the other arm of an accent the mouse cut at its point
};

struct Rest {
    int candidate;
    int duration;
    std::vector<int> dots;
    int staff = 0;
};

double CentreX(const RecogniserCandidate& c) { return 0.5 * (c.left + c.right); }
double CentreY(const RecogniserCandidate& c) { return 0.5 * (c.top + c.bottom); }

struct ChordHeadsBox {
    double left, top, right, bottom;
};

// The box round a chord's heads.
ChordHeadsBox HeadsBox(const std::vector<RecogniserCandidate>& cands, const Chord& chord) {
    ChordHeadsBox box{1e9, 1e9, -1e9, -1e9};
    for (const Head& h : chord.heads) {
        const RecogniserCandidate& hc = cands[size_t(h.candidate)];
        box.left = std::min(box.left, double(hc.left));
        box.right = std::max(box.right, double(hc.right));
        box.top = std::min(box.top, double(hc.top));
        box.bottom = std::max(box.bottom, double(hc.bottom));
    }
    return box;
}

// Small (grace or cue) notes: a hand writes them about two thirds of its
// normal size, heads, stems and flags alike, but hands differ by more than
// that (a small hand's normal head is a large hand's small one), so a head
// is judged first against the staff's other heads: where the heads of
// stemmed notes fall into two sizes (split where their log widths part
// best), the narrower apart from the wider by a gap between neighbours and
// by their medians, the narrower are small. Where they are of one size (a
// cue passage, or no small notes), a note is small only with a narrow head
// on a short stem: a mouse's loop at a low zoom is narrow too, but its stem
// is not. A stemless head (a whole note, wider) is never small and
// measures nothing. Spaces.
const double kSmallHeadsGapRatio = 1.12;     // the narrowest normal head to the widest small one
const double kSmallHeadsMiddleRatio = 1.25;  // the sizes' medians
const double kSmallHeadWidest = 1.1;         // of one size: the head's width
const double kSmallStemLongest = 2.5;        // and its stem's height

std::vector<bool> SmallChords(const std::vector<RecogniserCandidate>& cands,
                              const std::vector<Chord>& chords) {
    std::vector<bool> small(chords.size(), false);
    auto width = [&](const Head& h) {
        const RecogniserCandidate& c = cands[size_t(h.candidate)];
        return (c.right - c.left) / c.space;
    };
    for (int staff = 0; staff < 2; staff++) {
        std::vector<double> widths;
        for (const Chord& chord : chords)
            if (chord.staff == staff && chord.stem >= 0)
                for (const Head& h : chord.heads) widths.push_back(width(h));
        if (widths.empty()) continue;
        std::sort(widths.begin(), widths.end());
        // The split that parts the widths best (the largest spread between
        // the two sizes' mean log widths, weighed by their counts).
        size_t split = 0;
        double best = 0, below = 0, all = 0;
        for (double w : widths) all += std::log(w);
        for (size_t k = 1; k < widths.size(); k++) {
            below += std::log(widths[k - 1]);
            const double n = double(widths.size()), m = double(k);
            const double apart = below / m - (all - below) / (n - m);
            if (m * (n - m) * apart * apart > best) {
                best = m * (n - m) * apart * apart;
                split = k;
            }
        }
        double widest = split > 0 ? widths[split - 1] : 0;  // of a small head
        double longest = 1e9;                               // stem of a small note
        if (split == 0 || widths[split] / widths[split - 1] < kSmallHeadsGapRatio ||
            widths[split + (widths.size() - split) / 2] / widths[(split - 1) / 2] < kSmallHeadsMiddleRatio) {
            widest = kSmallHeadWidest;
            longest = kSmallStemLongest;
        }
        for (size_t i = 0; i < chords.size(); i++) {
            const Chord& chord = chords[i];
            if (chord.staff != staff || chord.stem < 0 || chord.heads.empty()) continue;
            const RecogniserCandidate& stem = cands[size_t(chord.stem)];
            if (stem.bottom - stem.top >= longest * stem.space) continue;
            size_t smallHeads = 0;
            for (const Head& h : chord.heads) smallHeads += width(h) <= widest ? 1 : 0;
            small[i] = 2 * smallHeads > chord.heads.size();
        }
    }
    return small;
}

// A small hollow head keeps only a little hole, which the ink grown for
// the features (as it closes the gaps of a filling drawn line by line)
// closes or shrinks: read as filled, a small head on a plain stem is hollow
// where its own ink encloses a hole of this share of its box that stays
// about as large (this share of it) with the ink grown by a pixel. The gaps
// of a thin pen's filling are as large, but close when grown.
const double kSmallHollowLeastHole = 0.1;
const double kSmallHollowHoleKept = 0.5;

void OpenSmallHollowHeads(const RecogniserInput& in, const std::vector<RecogniserCandidate>& cands,
                          std::vector<Chord>& chords, const std::vector<bool>& small) {
    for (size_t i = 0; i < chords.size(); i++) {
        Chord& chord = chords[i];
        if (!small[i] || chord.duration != 5 || !chord.flags.empty() || chord.beamed) continue;
        size_t hollow = 0;
        for (Head& h : chord.heads) {
            const RecogniserCandidate& c = cands[size_t(h.candidate)];
            if (!h.hollow && !h.cross) {
                const std::vector<uint8_t> map = CandidateBitmap(in, c);
                const int32_t w = c.right - c.left, ht = c.bottom - c.top;
                const double hole = LargestHole(map, w, ht);
                h.hollow = hole >= kSmallHollowLeastHole &&
                           LargestHole(Dilate(map, w, ht, 1), w, ht) >= kSmallHollowHoleKept * hole;
            }
            hollow += h.hollow ? 1 : 0;
        }
        if (2 * hollow > chord.heads.size()) chord.duration = 6;
    }
}

// Staccato dots: a dot over or under a chord, within its heads' columns, is a
// mark of the chord, not a duration dot. Engravers put it beyond the outer
// head on the side away from the stem, or beyond the stem's end; a stemless
// note takes one on either side. Each dot goes to the chord it lies nearest
// (its gap from the head or stem end), a chord keeps the nearest dot, and the
// dots taken are marked in `taken`.
void TakeStaccatoDots(const std::vector<RecogniserCandidate>& cands, std::vector<Chord>& chords,
                      std::vector<bool>& taken) {
    std::vector<double> nearest(chords.size(), 0);
    for (size_t d = 0; d < cands.size(); d++) {
        const RecogniserCandidate& dot = cands[d];
        if (dot.cls != kClassDot || taken[d]) continue;
        const double space = dot.space;
        const double x = CentreX(dot);
        int best = -1;
        double bestGap = 0;
        for (size_t k = 0; k < chords.size(); k++) {
            const Chord& chord = chords[k];
            if (chord.heads.empty()) continue;
            auto [left, top, right, bottom] = HeadsBox(cands, chord);
            // Right of the heads it would be a duration dot's place.
            if (x < left - 0.2 * space || x > right + 0.15 * space) continue;
            // Its gap beyond an edge: below it (`down`) or above it.
            auto beyond = [&](double edge, bool down) {
                return down ? double(dot.top) - edge : edge - double(dot.bottom);
            };
            std::vector<double> gaps;
            if (chord.stem < 0) {
                gaps = {beyond(bottom, true), beyond(top, false)};
            } else {
                const RecogniserCandidate& stem = cands[size_t(chord.stem)];
                gaps = {chord.up ? beyond(bottom, true) : beyond(top, false)};
                if (std::fabs(x - CentreX(stem)) < 0.8 * space)
                    gaps.push_back(chord.up ? beyond(stem.top, false) : beyond(stem.bottom, true));
            }
            for (double gap : gaps) {
                if (gap < -0.15 * space || gap > 1.3 * space) continue;
                if (best < 0 || gap < bestGap) {
                    best = int(k);
                    bestGap = gap;
                }
            }
        }
        if (best < 0) continue;
        Chord& chord = chords[size_t(best)];
        if (chord.staccato >= 0) {
            if (bestGap >= nearest[size_t(best)]) continue;
            taken[size_t(chord.staccato)] = false;
        }
        chord.staccato = int(d);
        nearest[size_t(best)] = bestGap;
        taken[d] = true;
    }
}

// Accents: a wedge over or under a chord, its middle within the heads'
// columns, up to two spaces beyond the outer heads or the stem's end, is the
// chord's; a chord keeps the nearest.
void TakeAccents(const std::vector<RecogniserCandidate>& cands, std::vector<Chord>& chords) {
    // The mouse commits an accent cut at its point: two arms written one
    // after the other, each reading as a flag meeting no stem, their right
    // ends together, the two as wide and tall as an accent.
    std::vector<bool> onStem(cands.size(), false);
    for (const Chord& chord : chords)
        for (int f : chord.flags) onStem[size_t(f)] = true;
    std::vector<int> second(cands.size(), -1);
    auto looseFlag = [&](size_t i) {
        return cands[i].cls == kClassFlag && cands[i].active && !onStem[i] && cands[i].parts.size() == 1;
    };
    for (size_t i = 0; i < cands.size(); i++) {
        if (!looseFlag(i)) continue;
        for (size_t j = 0; j < cands.size(); j++) {
            if (j == i || !looseFlag(j) || cands[j].parts[0].stroke != cands[i].parts[0].stroke + 1) continue;
            const RecogniserCandidate &a = cands[i], &b = cands[j];
            const double space = a.space;
            const double width = std::max(a.right, b.right) - std::min(a.left, b.left);
            const double height = std::max(a.bottom, b.bottom) - std::min(a.top, b.top);
            const bool touching = std::max(a.top, b.top) - std::min(a.bottom, b.bottom) < 0.15 * space;
            if (touching && std::fabs(a.right - b.right) < 0.35 * space && width > 0.9 * space &&
                width < 2.2 * space && height > 0.4 * space && height < 1.3 * space)
                second[i] = int(j);
        }
    }
    std::vector<double> nearest(chords.size(), 0);
    for (size_t a = 0; a < cands.size(); a++) {
        RecogniserCandidate accent = cands[a];
        if (second[a] >= 0) {
            const RecogniserCandidate& b = cands[size_t(second[a])];
            accent.left = std::min(accent.left, b.left);
            accent.top = std::min(accent.top, b.top);
            accent.right = std::max(accent.right, b.right);
            accent.bottom = std::max(accent.bottom, b.bottom);
        } else if (accent.cls != kClassAccent || !accent.active) {
            continue;
        }
        const double space = accent.space;
        const double x = CentreX(accent);
        int best = -1;
        double bestGap = 0;
        for (size_t k = 0; k < chords.size(); k++) {
            const Chord& chord = chords[k];
            if (chord.heads.empty()) continue;
            auto [left, top, right, bottom] = HeadsBox(cands, chord);
            if (chord.stem >= 0) {
                top = std::min(top, double(cands[size_t(chord.stem)].top));
                bottom = std::max(bottom, double(cands[size_t(chord.stem)].bottom));
            }
            if (x < left - 0.4 * space || x > right + 0.4 * space) continue;
            const double gap = std::max(double(accent.top) - bottom, top - double(accent.bottom));
            if (gap < -0.2 * space || gap > 2.0 * space) continue;
            if (best < 0 || gap < bestGap) {
                best = int(k);
                bestGap = gap;
            }
        }
        if (best < 0) continue;
        Chord& chord = chords[size_t(best)];
        if (chord.accent >= 0 && bestGap >= nearest[size_t(best)]) continue;
        chord.accent = int(a);
        chord.accentSecond = second[a];
        nearest[size_t(best)] = bestGap;
    }
}

// The nearest prototype's class for a candidate. A sharp is four strokes
// found together: nothing else is one.
// Common time's C is taken only as a candidate's nearest reading: a second
// guess (a class left out) is never one, as a C stands only where the time
// signature does.
int Classify(const RecogniserCandidate& c, const RecogniserPrototypes& prototypes, unsigned excluded = 0,
             double* distance = nullptr) {
    if (!c.grouped) excluded |= 1u << kClassSharp;
    if (excluded & ~(1u << kClassSharp)) excluded |= 1u << kClassCommonTime;
    return ClassifyRecogniserCandidate(c, prototypes, excluded, distance);
}

const unsigned kClefClasses = 1u << kClassTrebleClef | 1u << kClassBassClef | 1u << kClassCClef;
// What a clef's dot or upright reads as once found beside it: no class of
// the prototypes, nothing else takes it.
const int kClassClefPart = kRecogniserClasses;
bool IsClef(int cls) { return cls >= 0 && cls < kRecogniserClasses && ((kClefClasses >> cls) & 1); }

// A clef of a class is about its size: a G clef reaches well above and
// below the staff, an F clef's curve spans most of the staff, a C clef's
// bumps all of it. Measured in spaces of its staff.
bool ClefPlausible(const RecogniserCandidate& c, int cls) {
    const double w = (c.right - c.left) / c.space, h = (c.bottom - c.top) / c.space;
    if (cls == kClassTrebleClef) return h >= 4.2 && h <= 10 && w >= 0.8 && w <= 4;
    if (cls == kClassBassClef) return h >= 1.7 && h <= 4.5 && w >= 0.9 && w >= 0.45 * h && w <= 3.5;
    if (cls == kClassCClef) return h >= 2.4 && h <= 5.5 && w >= 0.6 && w <= 3.5;
    return false;
}

const unsigned kDigitClasses = ((1u << (kClassDigit9 + 1)) - 1) & ~((1u << kClassDigit1) - 1);
bool IsDigit(int cls) { return cls >= kClassDigit1 && cls <= kClassDigit9; }

// The rests of one or more flags, from the eighth's on: each flag halves the duration.
bool IsFlaggedRest(int cls) {
    return cls == kClassEighthRest || (cls >= kClassSixteenthRest && cls <= kClassSixtyFourthRest);
}
int FlaggedRestDuration(int cls) { return cls == kClassEighthRest ? 4 : 3 - (cls - kClassSixteenthRest); }
bool IsRest(int cls) { return cls == kClassQuarterRest || cls == kClassBlockRest || IsFlaggedRest(cls); }

const unsigned kRestsOfFlags =
    1u << kClassSixteenthRest | 1u << kClassThirtySecondRest | 1u << kClassSixtyFourthRest;
// A candidate read as a rest of two flags or more whose rows count them.
bool RestOfFlagsByRows(const RecogniserCandidate& c) {
    return c.cls >= 0 && ((kRestsOfFlags >> c.cls) & 1) && c.restFlags >= 2;
}

const double kDigitTallest = 2.8;  // spaces
// Two digits side by side make one number no further apart than this (spaces).
const double kDigitsOfOneNumberApart = 0.8;
// A time signature digit's size and place: which half of the staff it fills,
// 0 from about the top line to about the middle line, 1 from there to the
// bottom line (a flat, as tall, reaches above its line or space); -1 for
// neither.
int DigitHalf(const RecogniserStaff& lines, const RecogniserCandidate& c) {
    const double w = (c.right - c.left) / c.space, h = (c.bottom - c.top) / c.space;
    const double top = (c.top - lines.topLineY) / c.space, bottom = (c.bottom - lines.topLineY) / c.space;
    if (h < 1.3 || h > kDigitTallest || w > 2.2) return -1;
    return top >= -0.6 && top <= 0.7 && bottom >= 1.3 && bottom <= 2.7  ? 0
           : top >= 1.5 && top <= 2.7 && bottom >= 3.3 && bottom <= 4.7 ? 1
                                                                        : -1;
}

// The holes a candidate's ink closes (background the box's edge cannot reach
// through the background, of a few pixels at least), each as its centre's
// row from the candidate's top.
std::vector<double> HoleRows(const RecogniserInput& in, const RecogniserCandidate& c) {
    const int32_t w = c.right - c.left, h = c.bottom - c.top;
    std::vector<uint8_t> map = CandidateBitmap(in, c);  // 1 ink, 0 background, 2 reached
    std::vector<size_t> stack;
    auto push = [&](int32_t x, int32_t y, uint8_t mark) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t& v = map[size_t(y) * size_t(w) + size_t(x)];
        if (v != 0) return;
        v = mark;
        stack.push_back(size_t(y) * size_t(w) + size_t(x));
    };
    auto fill = [&](uint8_t mark) {
        size_t area = 0;
        double rows = 0;
        while (!stack.empty()) {
            const size_t at = stack.back();
            stack.pop_back();
            const int32_t x = int32_t(at % size_t(w)), y = int32_t(at / size_t(w));
            area++;
            rows += y;
            push(x + 1, y, mark);
            push(x - 1, y, mark);
            push(x, y + 1, mark);
            push(x, y - 1, mark);
        }
        return std::make_pair(area, area ? rows / double(area) : 0.0);
    };
    for (int32_t x = 0; x < w; x++) push(x, 0, 2), push(x, h - 1, 2);
    for (int32_t y = 0; y < h; y++) push(0, y, 2), push(w - 1, y, 2);
    fill(2);
    std::vector<double> holes;
    const size_t least = std::max<size_t>(4, size_t(w) * size_t(h) / 200);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            if (map[size_t(y) * size_t(w) + size_t(x)] != 0) continue;
            push(x, y, 3);
            const auto [area, row] = fill(3);
            if (area >= least) holes.push_back(row);
        }
    return holes;
}

// A 1 and a 7 are told apart by width where each reads nearly as well as
// the other (a 1 written with a long flag reads as a 7, a thin pen's 7 leaning
// as far as the hand does reads as a 1): its slant sheared out, a 1 is
// narrower than this share of its height (its flag included), a 7 as wide
// (its bar).
const double kOneOrSevenNearlyAsNear = 4.0;
const int kSevenLeastWidthPct = 38;

// A candidate's width with its ink's own slant sheared out (each row moved
// back by the regression of the columns on the rows), less the pen, in
// percent of its height less the pen.
int UprightWidthPct(const RecogniserInput& in, const RecogniserCandidate& c) {
    const int32_t w = c.right - c.left, h = c.bottom - c.top;
    const std::vector<uint8_t> map = CandidateBitmap(in, c);
    const double slope = std::clamp(InkSlope(map, w, h), -0.45, 0.45);
    double least = HUGE_VAL, most = -HUGE_VAL;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            if (map[size_t(y) * size_t(w) + size_t(x)]) {
                const double at = x - slope * (y - 0.5 * h);
                least = std::min(least, at);
                most = std::max(most, at);
            }
    const double pen = std::min(in.penWidth, h / 2);
    return most < least ? 0 : int(std::lround(100 * std::max(0.0, most - least + 1 - pen) / (h - pen)));
}

// A digit read as a 1 or a 7, as its width tells where it reads nearly as
// well as the other; any other class as it is.
int OneOrSeven(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
               const RecogniserCandidate& c, int cls) {
    const int one = kClassDigit1, seven = kClassDigit1 + 6;
    if ((cls != one && cls != seven) || !c.usable) return cls;
    double read = 0, other = 0;
    Classify(c, prototypes, ~(1u << cls), &read);
    Classify(c, prototypes, ~(1u << (cls == one ? seven : one)), &other);
    if (other > kOneOrSevenNearlyAsNear * read) return cls;
    return UprightWidthPct(in, c) < kSevenLeastWidthPct ? one : seven;
}

// A time signature read: its numerator's and denominator's digits, left to
// right, or common time's C (alone in `upper`) with cut time's bar.
struct TimeSignature {
    std::vector<int> upper, lower;  // candidates
    int numerator = 0, denominator = 0;
    int32_t kind = 0;  // the record's: 0 numbers, 1 common, 2 cut
    int bar = -1;      // cut time's bar
};

// A C clef's upright by a heavy pen leaning as far as a writer may: its box
// no wider than this many times its height, its ink in each row (but a
// tenth of them, its ends) no wider than kUprightRowWidest spaces.
const double kUprightLeanWidest = 0.36;
const double kUprightRowWidest = 0.4;
const int kUprightWideRowsPct = 10;

// Whether a candidate's ink is a line however it leans: in every row but a
// few, no wider than `widest` pixels from its first ink to its last (a
// head, a bump or a hook spans far more in its rows).
bool ThinInEveryRow(const RecogniserInput& in, const RecogniserCandidate& c, double widest) {
    const int32_t w = c.right - c.left, h = c.bottom - c.top;
    const std::vector<uint8_t> map = CandidateBitmap(in, c);
    int wide = 0;
    for (int32_t y = 0; y < h; y++) {
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < w; x++)
            if (map[size_t(y) * size_t(w) + size_t(x)]) {
                if (first < 0) first = x;
                last = x;
            }
        if (first >= 0 && last - first + 1 > widest) wide++;
    }
    return wide * 100 <= kUprightWideRowsPct * h;
}

// Cut time's bar: an upright through the C's middle columns, reaching from
// about its top to about its bottom or beyond, no more than this far beyond
// either (spaces), a line however it leans.
const double kCutBarReachesShort = 0.15, kCutBarReachesBeyond = 1.2;
const double kCutBarRowWidest = 0.4;  // spaces, the pen's width added
bool CutBarThrough(const RecogniserInput& in, const RecogniserCandidate& bar, const RecogniserCandidate& c) {
    const double space = c.space, w = c.right - c.left;
    return bar.staff == c.staff && CentreX(bar) >= c.left + 0.2 * w && CentreX(bar) <= c.right - 0.2 * w &&
           bar.top <= c.top + kCutBarReachesShort * space &&
           bar.bottom >= c.bottom - kCutBarReachesShort * space &&
           bar.top >= c.top - kCutBarReachesBeyond * space &&
           bar.bottom <= c.bottom + kCutBarReachesBeyond * space &&
           ThinInEveryRow(in, bar, kCutBarRowWidest * space + std::max(2, in.penWidth));
}

// Whether a candidate stands as a C clef's upright beside its bumps: its
// middle no further right than just inside them (a slant may lean it into
// them), about as tall, thin however slanted (a heavy pen's leaning upright
// is wider than a thin one's: its rows say it is a line).
bool UprightBeside(const RecogniserInput& in, const RecogniserCandidate& a, const RecogniserCandidate& c) {
    const double space = c.space, height = c.bottom - c.top;
    const int32_t overlap = std::min(a.bottom, c.bottom) - std::max(a.top, c.top);
    const int32_t width = a.right - a.left, tall = a.bottom - a.top;
    if (tall < 0.6 * height || a.right < c.left - 0.9 * space || CentreX(a) > c.left + 0.4 * space ||
        overlap < 0.6 * height)
        return false;
    return width <= std::max(0.6 * space, 0.3 * tall) ||
           (width <= kUprightLeanWidest * tall && ThinInEveryRow(in, a, kUprightRowWidest * space));
}

// Whether anything stands where a time signature's other number would, under
// or over `c` (of a digit's size and place in `half`): a candidate other than
// those `skip` marks, no taller than a digit, its middle across within `c`'s
// span, in the staff's other half. C clef bumps between notes fill one half
// as a 3 does, with nothing under or over them but the next note's stem
// beside them.
bool OtherNumberBeside(const RecogniserInput& in, const std::vector<RecogniserCandidate>& cands,
                       const std::vector<bool>& skip, const RecogniserCandidate& c, int half) {
    const double space = c.space, top = in.staves[size_t(c.staff)].topLineY;
    for (size_t k = 0; k < cands.size(); k++) {
        const RecogniserCandidate& a = cands[k];
        if (skip[k] || &a == &c || a.staff != c.staff || CentreX(a) < c.left || CentreX(a) > c.right ||
            a.bottom - a.top > kDigitTallest * space)
            continue;
        if (half == 0 ? a.top >= top + 1.5 * space && CentreY(a) <= top + 4.7 * space
                      : a.bottom <= top + 2.5 * space && CentreY(a) >= top - 0.6 * space)
            return true;
    }
    return false;
}

// The digits' classes `c` can be in the staff's lower half, under a time
// signature's upper number: none but a note value's (1, 2, 4 or 8; a 3
// only as 32's first digit, with another right of it, a 6 only as 16's
// second, with another left of it). C clef bumps cut at their middle leave
// a lower bump reading as a 3 under an upper one reading as a digit.
unsigned NoNoteValueDigits(const RecogniserInput& in, const std::vector<RecogniserCandidate>& cands,
                           const std::vector<bool>& skip, const RecogniserCandidate& c) {
    const RecogniserStaff& staff = in.staves[size_t(c.staff)];
    if (DigitHalf(staff, c) != 1) return 0;
    bool right = false, left = false;
    for (size_t k = 0; k < cands.size(); k++) {
        const RecogniserCandidate& a = cands[k];
        if (skip[k] || &a == &c || a.staff != c.staff || DigitHalf(staff, a) != 1) continue;
        right = right || (CentreX(a) > c.right && a.left - c.right <= kDigitsOfOneNumberApart * c.space);
        left = left || (CentreX(a) < c.left && c.left - a.right <= kDigitsOfOneNumberApart * c.space);
    }
    auto bit = [](int digit) { return 1u << (kClassDigit1 + digit - 1); };
    return bit(5) | bit(7) | bit(9) | (right ? 0 : bit(3)) | (left ? 0 : bit(6));
}

// The digits' classes where `c` can be no time signature's digit: not of a
// digit's size and place, or with no other number under or over it.
unsigned NoDigitsUnlessPaired(const RecogniserInput& in, const std::vector<RecogniserCandidate>& cands,
                              const std::vector<bool>& skip, const RecogniserCandidate& c) {
    const int half = DigitHalf(in.staves[size_t(c.staff)], c);
    return half < 0 || !OtherNumberBeside(in, cands, skip, c, half) ? kDigitClasses : 0;
}

// How near `c` reads as what it could end as: a digit only where a time
// signature's digit could stand (C clef bumps between notes read nearest as
// a 3, and end as a rest).
double NearestAsPlaced(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                       const std::vector<RecogniserCandidate>& cands, const std::vector<bool>& skip,
                       const RecogniserCandidate& c) {
    double distance = 0;
    Classify(c, prototypes, NoDigitsUnlessPaired(in, cands, skip, c), &distance);
    return distance;
}

// Whether two dots stand right of `c` as an F clef's do, either side of the
// line its curve marks: small candidates other than `c`'s own (`skip`).
bool FClefDotsBeside(const std::vector<RecogniserCandidate>& cands, const std::vector<bool>& skip,
                     const RecogniserCandidate& c) {
    const double space = c.space, height = c.bottom - c.top;
    std::vector<double> ys;
    for (size_t k = 0; k < cands.size(); k++) {
        const RecogniserCandidate& a = cands[k];
        if (skip[k] || a.piece != 0 || a.staff != c.staff || a.right - a.left > 0.6 * space ||
            a.bottom - a.top > 0.6 * space)
            continue;
        if (a.left >= c.right - 0.4 * space && a.left <= c.right + 1.0 * space &&
            CentreY(a) >= c.top - 0.3 * space && CentreY(a) <= c.top + 0.75 * height)
            ys.push_back(CentreY(a));
    }
    for (size_t i = 0; i < ys.size(); i++)
        for (size_t j = i + 1; j < ys.size(); j++)
            if (std::fabs(ys[i] - ys[j]) >= 0.5 * space && std::fabs(ys[i] - ys[j]) <= 1.6 * space)
                return true;
    return false;
}

// A clef read: its main candidate and the strokes of its own beside it.
struct Clef {
    int candidate;
    std::vector<int> parts;
};

bool IsAccidental(int cls) {
    return cls == kClassNatural || cls == kClassSharp || cls == kClassFlat || cls == kClassDoubleSharp;
}
// Whether accidentals of one kind (2 sharps, 3 flats), left to right at these
// staff positions, stand where a key signature's first ones stand under a
// clef of this type (the clef record's: 1 treble, 7 bass, 4 alto ...): F C G
// D A E B for sharps, B E A D G C F for flats, in any octave.
bool KeyInOrder(const std::vector<int>& positions, int32_t kind, int32_t clefType) {
    static const int kSharpLetters[7] = {3, 0, 4, 1, 5, 2, 6};  // C = 0
    static const int kFlatLetters[7] = {6, 2, 5, 1, 4, 0, 3};
    if (positions.empty() || positions.size() > 7 || (kind != 2 && kind != 3)) return false;
    if (clefType < 0 || clefType > 8) clefType = 1;
    for (size_t k = 0; k < positions.size(); k++) {
        // Position 26 is middle C under the treble clef; each clef type
        // further moves it two positions up.
        const int steps = positions[k] - 26 - 2 * (clefType - 1);
        if (((steps % 7) + 7) % 7 != (kind == 2 ? kSharpLetters : kFlatLetters)[k]) return false;
    }
    return true;
}

// The kind an accidental's records carry: 1 natural, 2 sharp, 3 flat, 4 double sharp.
int32_t AccidentalKind(int cls) {
    return cls == kClassNatural ? 1 : cls == kClassSharp ? 2 : cls == kClassDoubleSharp ? 4 : 3;
}

// A ledger line is thin and lies outside the staff.
bool LedgerPlausible(const RecogniserInput& in, const RecogniserCandidate& c) {
    const RecogniserStaff& staff = in.staves[size_t(c.staff)];
    double y = 0.5 * (c.top + c.bottom), space = c.space;
    bool inside = y > staff.topLineY + 0.5 * space && y < staff.topLineY + 3.5 * space;
    return !inside && c.bottom - c.top <= 0.45 * space;
}

int PositionOf(const RecogniserStaff& staff, double y) {
    double halfSpaces = 2.0 * (y - staff.topLineY) / StaffSpace(staff);
    return 36 - int(std::lround(halfSpaces));
}

// The clef type (the library's clef record) from the line a clef's shape
// marks: a G clef's curl, an F clef's blob (between its dots), a C clef's
// middle. G on the second line is the treble clef (1; on the first, 0); F on
// the fourth the bass clef (7; on the third, 6); C on the first to the fourth
// line 2 to 5 (4 the alto clef on the middle line, 5 the tenor clef).
int32_t ClefType(const RecogniserStaff& staff, const RecogniserCandidate& main,
                 const RecogniserCandidate& whole) {
    const double anchor = main.cls == kClassTrebleClef ? main.top + 0.64 * (main.bottom - main.top)
                          : main.cls == kClassBassClef ? main.top + 0.32 * (main.bottom - main.top)
                                                       : 0.5 * (whole.top + whole.bottom);
    // The nearest line: positions 28 (bottom) to 36 (top), even.
    const int line = std::clamp(2 * int(std::lround(0.5 * PositionOf(staff, anchor))), 28, 36);
    if (main.cls == kClassTrebleClef) return line <= 28 ? 0 : 1;
    if (main.cls == kClassBassClef) return line >= 34 ? 7 : 6;
    return std::min(2 + (line - 28) / 2, 5);
}

void PutIds(uint8_t* record, int offset, const RecogniserInput& in,
            const std::vector<RecogniserCandidate>& cands, int candidate, int second = -1) {
    for (int i = 0; i < kQHWStrokeIdSlots; i++) PutQHWInt32(record, offset + 4 * i, -1);
    if (candidate < 0) return;
    // Newest stroke first: the input's order.
    std::vector<int> strokes;
    for (const CandidatePart& p : cands[size_t(candidate)].parts) strokes.push_back(p.stroke);
    if (second >= 0)
        for (const CandidatePart& p : cands[size_t(second)].parts) strokes.push_back(p.stroke);
    std::sort(strokes.begin(), strokes.end());
    strokes.erase(std::unique(strokes.begin(), strokes.end()), strokes.end());
    for (size_t i = 0; i < strokes.size() && i < size_t(kQHWStrokeIdSlots); i++)
        PutQHWInt32(record, offset + 4 * int(i), in.strokes[size_t(strokes[i])].id);
}

// The ids of a candidate's strokes, newest first.
void PutCandidateIds(uint8_t* record, int offset, const RecogniserInput& in, const RecogniserCandidate& c) {
    for (int i = 0; i < kQHWStrokeIdSlots; i++) PutQHWInt32(record, offset + 4 * i, -1);
    std::vector<int> strokes;
    for (const CandidatePart& p : c.parts) strokes.push_back(p.stroke);
    std::sort(strokes.begin(), strokes.end());
    strokes.erase(std::unique(strokes.begin(), strokes.end()), strokes.end());
    for (size_t i = 0; i < strokes.size() && i < size_t(kQHWStrokeIdSlots); i++)
        PutQHWInt32(record, offset + 4 * int(i), in.strokes[size_t(strokes[i])].id);
}

void PutBox(uint8_t* record, int offset, const RecogniserCandidate& c) {
    PutQHWInt32(record, offset, c.left);
    PutQHWInt32(record, offset + 4, c.top);
    PutQHWInt32(record, offset + 8, c.right);
    PutQHWInt32(record, offset + 12, c.bottom);
}

// Where a beam's line crosses column x.
double BeamYAt(const RecogniserCandidate& beam, double x) {
    double t = std::clamp((x - beam.left) / std::max(1, beam.right - beam.left), 0.0, 1.0);
    bool falling = beam.features[14] > 0;
    return falling ? beam.top + t * (beam.bottom - beam.top) : beam.bottom - t * (beam.bottom - beam.top);
}

// Whether a beam's line passes near a stem's far end.
bool BeamMeetsStem(const RecogniserCandidate& beam, const RecogniserCandidate& stem, bool up) {
    double space = beam.space;
    double x = CentreX(stem);
    if (x < beam.left - 0.4 * space || x > beam.right + 0.4 * space) return false;
    double end = up ? stem.top : stem.bottom;
    // The beam runs from one corner of its box to the other, as its slope says.
    double y = BeamYAt(beam, x);
    // Second and third beams cross the stem a little way in from its end.
    double inward = up ? y - end : end - y;
    // ... but stay clear of the head: a stem drawn alone runs into its head's
    // middle, one split off its head stops at the head's edge.
    double length = stem.bottom - stem.top;
    double clear = stem.piece == 1 ? 0.5 * space : 1.0 * space;
    return inward >= -0.9 * space && inward <= 2.4 * space && inward < length - clear;
}

// A beam written as a thin line from one stem's end to the next one's: its
// thickness (ink over length) at most this, in spaces. A beam filled as a
// band is thicker and is read as a beam by its shape already.
const double kThinBeamThickest = 0.3;
// How far a thin line's end may lie from its stem, across the stem, in spaces.
const double kThinBeamEndReach = 0.4;
// How far in from both stems' ends a first beam written as a thin line may
// cross them, in spaces; lines further in are second and third levels, and
// a ledger line between two close stems of one group lies there too.
const double kThinBeamFirstInward = 0.6;
// A second or third level lies this much further in than the beam outside
// it, at both stems, in spaces: the levels are about three quarters of a
// space apart as the writer's hand scales it; a ledger line of the group's
// heads lying between its stems is further in.
const double kBeamLevelsNearest = 0.4;
const double kBeamLevelsFarthest = 1.15;

// How far in from a stem's far end a beam crosses it, towards its head.
double BeamInward(const RecogniserCandidate& beam, const RecogniserCandidate& stem, bool up) {
    const double y = BeamYAt(beam, CentreX(stem));
    return up ? y - stem.top : stem.bottom - y;
}

// Whether c, as a beam, is thin: ink over length.
bool ThinLine(const RecogniserCandidate& c) {
    const double length = std::hypot(double(c.right - c.left), double(c.bottom - c.top));
    return double(c.pixels) <= kThinBeamThickest * c.space * length;
}

// Whether c is a thin straight line whose two ends lie at the far ends of
// stems a and b, the stems pointing up (or down): a pen's beam between
// neighbouring stems (a flag leaves one stem and meets no other one's end).
// With no beam outside it, it crosses the stems near their ends; beneath
// a thin line it is the next level, a level's step further in. A line beside
// a beam already there, or beneath a band, is something else (a group's
// ledger line lies between its stems).
bool ThinLineJoinsStemEnds(const std::vector<RecogniserCandidate>& cands, const RecogniserCandidate& c,
                           const RecogniserCandidate& a, const RecogniserCandidate& b, bool up) {
    const double space = c.space;
    if (c.right - c.left < space || !ThinLine(c)) return false;
    const double reach = kThinBeamEndReach * space;
    const double xa = CentreX(a), xb = CentreX(b);
    const double xLeft = std::min(xa, xb), xRight = std::max(xa, xb);
    if (std::fabs(c.left - xLeft) > reach || std::fabs(c.right - xRight) > reach) return false;
    if (!BeamMeetsStem(c, a, up) || !BeamMeetsStem(c, b, up)) return false;
    const double inA = BeamInward(c, a, up), inB = BeamInward(c, b, up);
    const double nearest = kBeamLevelsNearest * space, farthest = kBeamLevelsFarthest * space;
    bool outside = false, nextLevel = false;
    for (const RecogniserCandidate& o : cands) {
        if (&o == &c || !o.active || o.cls != kClassBeam || !BeamMeetsStem(o, a, up) ||
            !BeamMeetsStem(o, b, up))
            continue;
        const double dA = inA - BeamInward(o, a, up), dB = inB - BeamInward(o, b, up);
        if (std::fabs(dA) < nearest && std::fabs(dB) < nearest) return false;
        if (dA <= 0 || dB <= 0) continue;
        outside = true;
        nextLevel =
            nextLevel || (ThinLine(o) && dA >= nearest && dA <= farthest && dB >= nearest && dB <= farthest);
    }
    if (outside) return nextLevel;
    return inA <= kThinBeamFirstInward * space && inB <= kThinBeamFirstInward * space;
}

// A partial beam (a level one stem of a pair has) written as a short thin
// hook from that stem: how far its end may lie from the stem, and how long
// and how tall it may be, in spaces.
const double kHookEndReach = 0.3;
const double kHookShortest = 0.3;
const double kHookLongest = 1.6;
const double kHookTallest = 0.6;
// The beam a hook hangs from holds at most this many times its ink a column.
const double kHookInkOfItsBeam = 1.6;

// The chord whose stem a short thin line leaves as a partial beam: one end at
// the stem, a level's step further in than one of the chord's beams, running
// the way that beam runs (towards the stem's neighbour in the group). -1
// when none.
int HookOwner(const std::vector<RecogniserCandidate>& cands, const std::vector<Chord>& chords,
              const RecogniserCandidate& c) {
    const double space = c.space, width = c.right - c.left;
    if (width < kHookShortest * space || width > kHookLongest * space ||
        c.bottom - c.top > kHookTallest * space || !ThinLine(c))
        return -1;
    for (size_t k = 0; k < chords.size(); k++) {
        if (chords[k].stem < 0 || chords[k].beams.empty()) continue;
        const RecogniserCandidate& stem = cands[size_t(chords[k].stem)];
        const double x = CentreX(stem), reach = kHookEndReach * space;
        const bool right = std::fabs(c.left - x) <= reach, left = std::fabs(c.right - x) <= reach;
        if (!right && !left) continue;
        const double in = BeamInward(c, stem, chords[k].up);
        for (int b : chords[k].beams) {
            const RecogniserCandidate& o = cands[size_t(b)];
            const bool sameWay =
                right ? o.right > x + kThinBeamEndReach * space : o.left < x - kThinBeamEndReach * space;
            // Written with the same pen as the beam it hangs from: under a band
            // (a pen's zigzag fills more of each column) it is a ledger line.
            const double inkPerColumn = double(c.pixels) / std::max(1, c.right - c.left);
            if (double(o.pixels) / std::max(1, o.right - o.left) > kHookInkOfItsBeam * inkPerColumn) continue;
            const double d = in - BeamInward(o, stem, chords[k].up);
            if (sameWay && d >= kBeamLevelsNearest * space && d <= kBeamLevelsFarthest * space) return int(k);
        }
    }
    return -1;
}

// How many beam levels leave a chord's stem. Lines written from stem to stem
// meet at each inner stem: one ending there and one going on from there, at
// one height, are one level.
int BeamLevels(const std::vector<RecogniserCandidate>& cands, const Chord& chord) {
    int levels = int(chord.beams.size());
    if (chord.stem < 0 || levels < 2) return levels;
    const RecogniserCandidate& stem = cands[size_t(chord.stem)];
    const double x = CentreX(stem), reach = kThinBeamEndReach * stem.space;
    std::vector<bool> paired(chord.beams.size(), false);
    for (size_t e = 0; e < chord.beams.size(); e++) {
        const RecogniserCandidate& ending = cands[size_t(chord.beams[e])];
        if (paired[e] || std::fabs(ending.right - x) > reach || ending.left > x - reach) continue;
        for (size_t g = 0; g < chord.beams.size(); g++) {
            const RecogniserCandidate& going = cands[size_t(chord.beams[g])];
            if (g == e || paired[g] || std::fabs(going.left - x) > reach || going.right < x + reach) continue;
            if (std::fabs(BeamYAt(ending, x) - BeamYAt(going, x)) > reach) continue;
            paired[e] = paired[g] = true;
            levels--;
            break;
        }
    }
    return levels;
}

// A head found late (after heads were placed) goes to the end of a stem that
// met no head, as close as a head placed at first must be; that stem's chord
// is made. False when no such stem is near.
bool PlaceHeadOnBareStem(const RecogniserInput& in, const std::vector<RecogniserCandidate>& cands, size_t h,
                         std::vector<Chord>& bare, std::vector<Chord>& chords) {
    const RecogniserCandidate& head = cands[h];
    double space = head.space, cy = CentreY(head);
    int best = -1;
    double bestScore = 0;
    for (size_t k = 0; k < bare.size(); k++) {
        if (bare[k].stem < 0) continue;  // a lone head that was no head after all
        const RecogniserCandidate& stem = cands[size_t(bare[k].stem)];
        double x = CentreX(stem);
        double dx = x < head.left ? head.left - x : x > head.right ? x - head.right : 0;
        double dy = std::min(std::fabs(cy - stem.bottom), std::fabs(cy - stem.top));
        if (dx > 0.45 * space || dy > 0.9 * space) continue;
        if (best < 0 || dx + dy < bestScore) {
            best = int(k);
            bestScore = dx + dy;
        }
    }
    if (best < 0) return false;
    Chord chord = bare[size_t(best)];
    bare.erase(bare.begin() + best);
    chord.heads.push_back(
        {int(h), head.cls == kClassHollowHead, PositionOf(in.staves[size_t(head.staff)], cy), {}});
    chord.up = cy > CentreY(cands[size_t(chord.stem)]);
    chords.push_back(chord);
    return true;
}

// Widens `whole` to take in `part`: its box and its strokes.
void TakeInCandidate(RecogniserCandidate* whole, const RecogniserCandidate& part) {
    whole->left = std::min(whole->left, part.left);
    whole->top = std::min(whole->top, part.top);
    whole->right = std::max(whole->right, part.right);
    whole->bottom = std::max(whole->bottom, part.bottom);
    whole->parts.insert(whole->parts.end(), part.parts.begin(), part.parts.end());
}

// Whether any ink of `b` lies within `reach` pixels of ink of `a`.
bool InkTouches(const RecogniserInput& in, const RecogniserCandidate& a, const RecogniserCandidate& b,
                int32_t reach) {
    if (b.left >= a.right + reach || b.right + reach <= a.left || b.top >= a.bottom + reach ||
        b.bottom + reach <= a.top)
        return false;
    // a's ink in a box grown by `reach` each way, then grown itself.
    const int32_t aw = a.right - a.left, w = aw + 2 * reach, h = a.bottom - a.top + 2 * reach;
    const std::vector<uint8_t> mapA = CandidateBitmap(in, a);
    std::vector<uint8_t> padded(size_t(w) * size_t(h), 0);
    for (int32_t y = 0; y < a.bottom - a.top; y++)
        for (int32_t x = 0; x < aw; x++)
            padded[size_t(y + reach) * size_t(w) + size_t(x + reach)] =
                mapA[size_t(y) * size_t(aw) + size_t(x)];
    const std::vector<uint8_t> near = Dilate(padded, w, h, reach);
    const std::vector<uint8_t> mapB = CandidateBitmap(in, b);
    const int32_t bw = b.right - b.left;
    for (int32_t y = b.top; y < b.bottom; y++)
        for (int32_t x = b.left; x < b.right; x++) {
            const int32_t gx = x - a.left + reach, gy = y - a.top + reach;
            if (gx >= 0 && gy >= 0 && gx < w && gy < h &&
                mapB[size_t(y - b.top) * size_t(bw) + size_t(x - b.left)] &&
                near[size_t(gy) * size_t(w) + size_t(gx)])
                return true;
        }
    return false;
}

// The strokes' writing order: the input holds the newest first.
size_t FirstWritten(const RecogniserCandidate& c) {
    size_t k = 0;
    for (const CandidatePart& p : c.parts) k = std::max(k, size_t(p.stroke));
    return k;
}
size_t LastWritten(const RecogniserCandidate& c) {
    size_t k = SIZE_MAX;
    for (const CandidatePart& p : c.parts) k = std::min(k, size_t(p.stroke));
    return k;
}

// A run of candidates written one after another from `cands[first]` on, each
// touching the ink written before it (all of it, or with `touchesNext` the
// candidate just before: whether candidate k touches the one written next,
// 1 or 0, -1 not yet known, filled in as found), on one staff: `chain` their indices, `unions` the
// first two together, the first three, and so on, not yet measured, until
// the union would outgrow `maxHeight` by `maxWidth` spaces or `maxPieces`.
struct WrittenRun {
    std::vector<size_t> chain;
    std::vector<RecogniserCandidate> unions;
    std::vector<size_t> members;  // per union, how many of the chain's first candidates it holds
};
template <typename Eligible>
WrittenRun GrowWrittenRun(const RecogniserInput& in, const std::vector<RecogniserCandidate>& cands,
                          const std::vector<bool>& gone, size_t first, const Eligible& eligible,
                          size_t maxPieces, double maxHeight, double maxWidth,
                          std::vector<int8_t>* touchesNext = nullptr, bool takeInBetween = false) {
    WrittenRun run;
    run.chain.push_back(first);
    RecogniserCandidate u = cands[first];
    const double space = u.space;
    const int32_t reach = std::max(2, in.penWidth);
    while (run.chain.size() < maxPieces) {
        const size_t last = LastWritten(u);
        if (last == 0) break;
        size_t j = cands.size();
        for (size_t q = 0; q < cands.size(); q++)
            if (!gone[q] && eligible(cands[q]) && FirstWritten(cands[q]) == last - 1) j = q;
        if (j == cands.size() || cands[j].staff != u.staff) break;
        if (touchesNext) {
            int8_t& known = (*touchesNext)[run.chain.back()];
            if (known < 0) known = InkTouches(in, cands[run.chain.back()], cands[j], reach) ? 1 : 0;
            if (!known) break;
        } else if (!InkTouches(in, u, cands[j], reach)) {
            break;
        }
        RecogniserCandidate v = u;
        TakeInCandidate(&v, cands[j]);
        std::vector<size_t> between;
        // A piece begun between two of the run's, touching its ink, is
        // passed by where the pieces written before and after it were
        // grouped as one candidate (the later drawn inside the earlier): it
        // joins here, and what it holds written later widens the run.
        for (bool more = takeInBetween; more;) {
            more = false;
            for (size_t q = 0; q < cands.size(); q++) {
                const RecogniserCandidate& c = cands[q];
                if (q == j || gone[q] || !eligible(c) || c.staff != v.staff ||
                    FirstWritten(c) >= FirstWritten(v) || FirstWritten(c) <= LastWritten(v) ||
                    std::find(run.chain.begin(), run.chain.end(), q) != run.chain.end() ||
                    std::find(between.begin(), between.end(), q) != between.end() ||
                    !InkTouches(in, v, c, reach))
                    continue;
                TakeInCandidate(&v, c);
                between.push_back(q);
                more = true;
            }
        }
        if (v.bottom - v.top > maxHeight * space || v.right - v.left > maxWidth * space ||
            int64_t(v.right - v.left) * (v.bottom - v.top) > kMaxCandidatePixels)
            break;
        v.usable = false;
        v.piece = 0;
        run.chain.insert(run.chain.end(), between.begin(), between.end());
        run.chain.push_back(j);  // the newest piece last: the next touches it
        run.unions.push_back(v);
        run.members.push_back(run.chain.size());
        u = v;
    }
    return run;
}

// A note's stem is about three and a half spaces long; the straight runs
// the mouse's cuts leave of a clef's spine are shorter.
const double kStemLeastSpaces = 2.5;

// Whether a flag's left end stands at the end of a note's stem, as the
// assembly hangs flags: a stem (or a candidate reading as one) within 0.6 of
// a space of it across and along, of none of the strokes of the run's first
// `count` candidates (a G clef's spine the mouse cut off is no note's stem).
bool FlagMeetsStem(const RecogniserPrototypes& prototypes, const std::vector<RecogniserCandidate>& cands,
                   const std::vector<bool>& gone, const std::vector<size_t>& chain, size_t count,
                   const RecogniserCandidate& flag) {
    const double space = flag.space;
    for (size_t k = 0; k < cands.size(); k++) {
        const RecogniserCandidate& s = cands[k];
        if (gone[k] || s.staff != flag.staff || s.bottom - s.top < kStemLeastSpaces * space ||
            std::fabs(flag.left - CentreX(s)) > 0.6 * space || s.top > flag.bottom + 0.6 * space ||
            s.bottom < flag.top - 0.6 * space)
            continue;
        bool own = false;
        for (size_t q = 0; q < count && !own; q++)
            for (const CandidatePart& part : cands[chain[q]].parts)
                own = own || part.stroke == s.parts[0].stroke;
        if (own) continue;
        if (s.piece == 1 || (s.usable && (s.piece == 0 || s.piece == kWholeOfSplitStroke) &&
                             Classify(s, prototypes) == kClassStem))
            return true;
    }
    return false;
}

// How a run's first `count` candidates read on their own: the nearest
// reading of any of them, and their readings' mean.
struct PieceReadings {
    double nearest = HUGE_VAL, mean = 0;
    // The nearest once a piece reads as it finally would, as something
    // else, where it reads as a digit where no time signature's digit
    // stands, a clef of another size, or a flag that meets no stem.
    double nearestPlaced = HUGE_VAL;
};
PieceReadings ReadPieces(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                         const std::vector<RecogniserCandidate>& cands, const std::vector<bool>& gone,
                         const std::vector<size_t>& chain, size_t count, bool flagsNeedStems = true,
                         bool fClefsNeedDots = false) {
    PieceReadings r;
    for (size_t q = 0; q < count; q++) {
        const RecogniserCandidate& c = cands[chain[q]];
        double d = 0;
        const int cls = Classify(c, prototypes, 0, &d);
        r.nearest = std::min(r.nearest, d);
        r.mean += d / double(count);
        if ((IsDigit(cls) && (DigitHalf(in.staves[size_t(c.staff)], c) < 0 ||
                              ((NoNoteValueDigits(in, cands, gone, c) >> cls) & 1))) ||
            (IsClef(cls) && !ClefPlausible(c, cls)) ||
            (fClefsNeedDots && cls == kClassBassClef && !FClefDotsBeside(cands, gone, c)))
            Classify(c, prototypes, kDigitClasses | kClefClasses, &d);
        else if (flagsNeedStems && cls == kClassFlag &&
                 !FlagMeetsStem(prototypes, cands, gone, chain, count, c))
            Classify(c, prototypes, 1u << kClassFlag | kDigitClasses | kClefClasses, &d);
        r.nearestPlaced = std::min(r.nearestPlaced, d);
    }
    return r;
}

// Drops the candidates marked gone, keeping the order of the others.
void DropGone(std::vector<RecogniserCandidate>& cands, const std::vector<bool>& gone) {
    size_t kept = 0;
    for (size_t i = 0; i < cands.size(); i++) {
        if (gone[i]) continue;
        if (kept != i) cands[kept] = std::move(cands[i]);
        kept++;
    }
    cands.resize(kept);
}

// An eighth rest whose blob the mouse committed apart from its stem (lifted
// between them, as some hands write it): the two pieces read together as an
// eighth rest no further than this (squared weighted feature distance), and
// no further than this many times the nearer piece's reading, where neither
// piece reads as a line (a flag beside its ledger line, a stem).
const double kEighthCloseEnough = 4.0;
const double kEighthNearlyAsNear = 3.0;

// Pieces of one quarter or eighth rest written one after another, each
// touching the ink before it (a rest the mouse commits cut at its corners,
// or lifted between its strokes), read together: the longest such run of
// whole candidates, no taller than four spaces nor wider than two and a
// half, that reads as a rest nearer than any of its pieces reads as
// anything it could end as (an eighth rest's blob and stem: close to a trained one). Block rests are left to
// the stacking of their lines: two pieces that read together as a block are more often a hollow head in two
// strokes.
void JoinPiecesOfOneRest(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                         std::vector<RecogniserCandidate>& cands) {
    auto eligible = [](const RecogniserCandidate& c) {
        return c.piece == 0 && !c.grouped && c.usable && c.active;
    };
    std::vector<bool> gone(cands.size(), false);
    for (size_t i = 0; i < cands.size(); i++) {
        if (gone[i] || !eligible(cands[i])) continue;
        WrittenRun run = GrowWrittenRun(in, cands, gone, i, eligible, 8, 4, 2.5);
        for (size_t m = run.unions.size(); m-- > 0;) {
            RecogniserCandidate& u = run.unions[m];
            MeasureCandidate(in, u);
            double distance = 0;
            const int cls = Classify(u, prototypes, 0, &distance);
            // Upright as a rest stands: a quarter rest two or three times as
            // tall as wide, an eighth rest half as tall again. Two flats side
            // by side, or a head with what touches it, are about as wide as tall.
            const double tall = double(u.bottom - u.top) / (u.right - u.left);
            if (!(cls == kClassQuarterRest && tall >= 1.6) && !(cls == kClassEighthRest && tall >= 1.2))
                continue;
            // A piece reading as a digit where no time signature's digit
            // stands reads as it finally would (a Hershey eighth rest's stem
            // cut off reads as a 4). A flag meeting no stem is left as it
            // reads: C clef bumps cut in two read as a flag and, together,
            // as a rest.
            const double pieces =
                ReadPieces(in, prototypes, cands, gone, run.chain, m + 2, false).nearestPlaced;
            // Nearer than every piece, and clearly so unless the whole is
            // close to a trained rest: two symbols written touching (two
            // flats of a double flat, two rests) read a little nearer
            // together only by chance, and never that close.
            bool blobAndStem = m == 0 && cls == kClassEighthRest && distance < kEighthCloseEnough &&
                               distance < kEighthNearlyAsNear * pieces;
            for (size_t q = 0; q < 2 && blobAndStem; q++) {
                const int piece = Classify(cands[run.chain[q]], prototypes);
                blobAndStem = piece != kClassLedger && piece != kClassStem && piece != kClassBeam;
            }
            if (!blobAndStem && (distance >= pieces || (distance >= 0.8 * pieces && distance >= 1.5)))
                continue;
            cands[i] = u;
            for (size_t q = 1; q <= m + 1; q++) gone[run.chain[q]] = true;
            break;
        }
    }
    DropGone(cands, gone);
}

// A rest of two flags or more the mouse commits in pieces: an eighth rest
// written first, then each further blob and hook lifted from the one before,
// ending on the stem. Its pieces together at most this tall and wide
// (spaces: a 64th rest by a large hand leaning far), no further than this
// from a trained one (squared weighted feature distance), and no clef of
// their size within this many times that.
const double kFlaggedRestPiecesTallest = 6.5;
const double kFlaggedRestPiecesWidest = 3.5;
const double kFlaggedRestCloseEnough = 4.0;
const double kClefNearlyAsNearAsRest = 1.5;
// The eighth rest's blob lifted from its stem: at most this tall and wide,
// its ink within this reach of the stem's (spaces).
const double kLiftedBlobTallest = 1.0;
const double kLiftedBlobWidest = 2.0;
const double kLiftedBlobReach = 0.35;
// What a piece of such a rest may read as alone: a blob as a flat, a dot or
// a rest, a hook or the stem as a flag or a stem.
const unsigned kRestPieceClasses = 1u << kClassFlat | 1u << kClassFlag | 1u << kClassStem | 1u << kClassDot |
                                   1u << kClassEighthRest | 1u << kClassSixteenthRest |
                                   1u << kClassThirtySecondRest | 1u << kClassSixtyFourthRest;

// Pieces of one rest of two flags or more written one after another, each
// touching the ink before it, read together: the longest such run that
// reads as one (its rows count two flags or more) close to a trained one,
// nearer than any of its pieces reads as anything no piece of a rest reads
// as (a blob alone reads as a flat or a flag, the eighth rest written first
// as one), with no clef of its size nearly as near. A run whose longer
// union reads as a clef is a clef's pieces: none of it is joined here.
void JoinPiecesOfFlaggedRest(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                             std::vector<RecogniserCandidate>& cands) {
    // The stem, long and straight, is split where a blob meets it: it joins whole.
    auto eligible = [](const RecogniserCandidate& c) {
        return (c.piece == 0 || c.piece == kWholeOfSplitStroke) && !c.grouped && c.usable;
    };
    std::vector<bool> gone(cands.size(), false);
    for (size_t i = 0; i < cands.size(); i++) {
        if (gone[i] || !eligible(cands[i])) continue;
        WrittenRun run = GrowWrittenRun(in, cands, gone, i, eligible, 24, kFlaggedRestPiecesTallest,
                                        kFlaggedRestPiecesWidest);
        // The eighth rest's blob lifted from its stem, written just before
        // the run and near its ink though not touching it, leads it: each
        // union is tried with it first.
        size_t lead = cands.size();
        for (size_t k = 0; k < cands.size(); k++) {
            const RecogniserCandidate& b = cands[k];
            if (k == i || gone[k] || b.piece != 0 || !eligible(b) || b.staff != cands[i].staff ||
                LastWritten(b) != FirstWritten(cands[i]) + 1 ||
                b.bottom - b.top > kLiftedBlobTallest * b.space ||
                b.right - b.left > kLiftedBlobWidest * b.space)
                continue;
            if (InkTouches(in, cands[i], b, std::max<int32_t>(2, int32_t(kLiftedBlobReach * b.space))))
                lead = k;
        }
        std::vector<std::pair<size_t, bool>> tries;  // union, with the lead
        for (size_t m = run.unions.size(); m-- > 0;) {
            if (lead < cands.size()) tries.push_back({m, true});
            tries.push_back({m, false});
        }
        for (const auto& [m, led] : tries) {
            RecogniserCandidate u = run.unions[m];
            if (led) TakeInCandidate(&u, cands[lead]);
            // Fewer pieces are no taller: none can be such a rest.
            if (u.bottom - u.top < kRestOfFlagsLeastHeight * u.space) break;
            MeasureCandidate(in, u);
            double distance = 0;
            const int cls = Classify(u, prototypes, 0, &distance);
            // Pieces reading together as a clef of their size, or nearly as
            // one, are a clef's: left to the clefs, fewer of them too. An F
            // clef's curve needs its dots right of it: a heavy pen's rest
            // leaning right reads nearly as one.
            std::vector<bool> skip = gone;
            for (size_t q = 0; q <= m + 1; q++) skip[run.chain[q]] = true;
            if (led) skip[lead] = true;
            auto clefHere = [&](int k) {
                return IsClef(k) && ClefPlausible(u, k) &&
                       (k != kClassBassClef || FClefDotsBeside(cands, skip, u));
            };
            if (u.usable && clefHere(cls)) break;
            if (!u.usable || !((kRestsOfFlags >> cls) & 1) || distance >= kFlaggedRestCloseEnough) continue;
            // Nearer than any piece reads as something no piece of a rest
            // reads as (a head, a ledger line, a block rest's line; the
            // eighth rest written first may read as a 7 or a clef's piece,
            // which it could not end as between notes).
            bool nearer = true;
            for (size_t q = 0; q <= m + 2 && nearer; q++) {
                if (q == m + 2 && !led) break;
                double alone = 0;
                Classify(cands[q == m + 2 ? lead : run.chain[q]], prototypes,
                         kRestPieceClasses | kDigitClasses | kClefClasses, &alone);
                nearer = distance < alone;
            }
            if (!nearer) continue;
            // A clef's bumps in pieces may read so too, a clef of their size
            // nearly as near.
            double clef = 0;
            const int clefClass = Classify(u, prototypes, ~kClefClasses, &clef);
            if (clefHere(clefClass) && clef < kClefNearlyAsNearAsRest * distance) break;
            for (size_t q = 0; q <= m + 1; q++) {
                if (cands[run.chain[q]].piece != kWholeOfSplitStroke) continue;
                // The split stroke's pieces go with it.
                for (size_t k = 0; k < cands.size(); k++)
                    if (cands[k].parts[0].stroke == cands[run.chain[q]].parts[0].stroke &&
                        cands[k].piece >= 1 && cands[k].piece <= 3)
                        gone[k] = true;
            }
            u.piece = 0;
            u.active = true;
            cands[i] = u;
            for (size_t q = 1; q <= m + 1; q++) gone[run.chain[q]] = true;
            if (led) gone[lead] = true;
            break;
        }
    }
    DropGone(cands, gone);
}

// A symbol the mouse commits cut into pieces written one after another, each
// touching the ink before it, read together where the whole (at most
// `maxPieces`, `tallest` by `widest` spaces, standing where `placed` allows)
// reads as `cls` nearer than any piece reads as anything it could end as.
template <typename Placed>
void JoinPiecesOfOneSymbol(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                           std::vector<RecogniserCandidate>& cands, int cls, size_t maxPieces, double tallest,
                           double widest, const Placed& placed) {
    auto eligible = [&](const RecogniserCandidate& c) {
        return c.piece == 0 && !c.grouped && c.usable && c.active && c.bottom - c.top <= tallest * c.space &&
               c.right - c.left <= widest * c.space;
    };
    std::vector<bool> gone(cands.size(), false);
    for (size_t i = 0; i < cands.size(); i++) {
        if (gone[i] || !eligible(cands[i])) continue;
        WrittenRun run = GrowWrittenRun(in, cands, gone, i, eligible, maxPieces, tallest, widest);
        for (size_t m = run.unions.size(); m-- > 0;) {
            RecogniserCandidate& u = run.unions[m];
            MeasureCandidate(in, u);
            double distance = 0;
            if (!placed(u) || Classify(u, prototypes, 0, &distance) != cls ||
                distance >= ReadPieces(in, prototypes, cands, gone, run.chain, m + 2).nearestPlaced)
                continue;
            cands[i] = u;
            for (size_t q = 1; q <= m + 1; q++) gone[run.chain[q]] = true;
            break;
        }
    }
    DropGone(cands, gone);
}

// A hollow head's pieces together: at most this tall and wide (spaces).
const double kHeadPiecesTallest = 1.5;
const double kHeadPiecesWidest = 2.5;

// Pieces of one hollow head written one after another, each touching the ink
// before it (a thin pen's outline the mouse commits cut at its corners: each
// piece an open arc, alone a filled head, a flag or a block rest), read
// together: the longest such run, no taller than a space and a half nor
// wider than two and a half, that reads as a hollow head nearer than any of
// its pieces reads as anything it could end as.
void JoinPiecesOfOneHead(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                         std::vector<RecogniserCandidate>& cands) {
    // Only what could be part of a head: a stem, a beam or a clef's piece
    // never starts or joins a run, so the pen's bars pay little for it.
    JoinPiecesOfOneSymbol(in, prototypes, cands, kClassHollowHead, 4, kHeadPiecesTallest, kHeadPiecesWidest,
                          [](const RecogniserCandidate&) { return true; });
}

// An accent's two arms together: at most this tall and wide (spaces; the
// wedge is about 0.8 by 1.5).
const double kAccentPiecesTallest = 1.4;
const double kAccentPiecesWidest = 2.4;

// The two arms of an accent the mouse commits cut at its point, each alone
// reading as a flag that meets no stem.
void JoinPiecesOfOneAccent(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                           std::vector<RecogniserCandidate>& cands) {
    JoinPiecesOfOneSymbol(in, prototypes, cands, kClassAccent, 2, kAccentPiecesTallest, kAccentPiecesWidest,
                          [](const RecogniserCandidate&) { return true; });
}

// Common time's C the mouse commits cut at its corners: two or three pieces.
void JoinPiecesOfCommonTime(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                            std::vector<RecogniserCandidate>& cands) {
    JoinPiecesOfOneSymbol(in, prototypes, cands, kClassCommonTime, 3, kCommonTimeTallest, kCommonTimeWidest,
                          [](const RecogniserCandidate& u) { return u.commonTimePlace; });
}

// How far C clef bumps pieced together from the mouse's strokes may read
// and still be a clef beside their upright: their reading no further than
// this many times the nearest reading of any class, and never further than
// kBumpsFarthest (squared weighted feature distance).
const double kBumpsNearlyAsNear = 1.5;
const double kBumpsFarthest = 10.0;
// A G clef read a little nearer as C clef bumps: its reading as a G clef no
// further than this many times theirs.
const double kTrebleNearlyAsNear = 1.2;
// A G clef pieced together whose pieces each read poorly: no further than
// this from a learnt one, or than the second where it is cut into three
// pieces or more, as the mouse cuts a G clef (a pen's G clef and a head
// touching it, or two notes each written in one stroke with its stem, read
// together as nothing much).
const double kTrebleFarthest = 6.0;
const double kTrebleFarthestCut = 7.0;
// A G clef cut into three pieces or more this close to a learnt one is read
// whole where its pieces read a little better than further off.
const double kTrebleCloseCut = 5.0;
// A candidate of a clef's size beside the strokes of that clef's own (a C
// clef's upright, an F clef's dots) that reads as something else is the clef
// where its reading as one is no further than this many times its nearest.
const double kClefBesideItsPartsNearlyAsNear = 3.0;
// A time signature's numbers together: at least this tall (spaces; they fill
// the staff, four spaces), one of them a digit no further than this from a
// learnt one (squared weighted feature distance).
const double kTimeNumbersLeastSpaces = 3.5;
const double kDigitClearly = 1.0;
// Bumps cut apart: each piece at most this much of the whole's height.
const int32_t kBumpPieceHeightPct = 80;
// A piece of a C clef's upright the mouse cut in two: no wider than this
// (spaces), or leaning with a heavy pen, a line in its rows (kUprightLeanWidest).
const double kUprightPieceWidest = 0.6;
// Bumps reading a little nearer as something else need an upright about as
// tall: no taller than this many times them.
const double kUprightTallest = 1.3;

// A C clef's upright the mouse cut in two at a bend: two thin pieces (a
// head and its stem are no such pieces), `eligible` both, written one after
// the other and touching, standing beside the bumps `c` together. Answers
// whether found, the two in `first` and `second`.
template <typename Eligible>
bool UprightInTwoBeside(const RecogniserInput& in, const std::vector<RecogniserCandidate>& cands,
                        const Eligible& eligible, const RecogniserCandidate& c, size_t* first,
                        size_t* second) {
    // Thin however slanted; a piece hooked at its end no wider than an
    // upright standing beside bumps may be.
    std::vector<int8_t> known(cands.size(), -1);
    auto thin = [&](size_t k) {
        const RecogniserCandidate& a = cands[k];
        const int32_t width = a.right - a.left, tall = a.bottom - a.top;
        if (!eligible(k) || a.staff != c.staff) return false;
        if (a.piece == kWholeOfSplitStroke)
            return width <= std::max(kUprightPieceWidest * c.space, 0.3 * tall);
        if (a.piece != 0) return false;
        if (width <= kUprightPieceWidest * c.space) return true;
        if (width > kUprightLeanWidest * tall) return false;
        if (known[k] < 0) known[k] = ThinInEveryRow(in, a, kUprightRowWidest * c.space) ? 1 : 0;
        return known[k] == 1;
    };
    for (size_t k = 0; k < cands.size(); k++) {
        if (!thin(k) || LastWritten(cands[k]) == 0) continue;
        for (size_t q = 0; q < cands.size(); q++) {
            if (q == k || !thin(q) || FirstWritten(cands[q]) != LastWritten(cands[k]) - 1 ||
                (cands[k].piece != 0 && cands[q].piece != 0))
                continue;
            RecogniserCandidate both = cands[k];
            TakeInCandidate(&both, cands[q]);
            if (UprightBeside(in, both, c) && InkTouches(in, cands[k], cands[q], std::max(2, in.penWidth))) {
                // A piece the mouse left hooked, split at its straight run,
                // takes the other in: its pieces go with it.
                const bool hookedSecond = cands[q].piece != 0;
                *first = hookedSecond ? q : k;
                *second = hookedSecond ? k : q;
                return true;
            }
        }
    }
    return false;
}

// Pieces of one clef written one after another, each touching the ink before
// it (a clef the mouse commits cut at its corners: a G clef in five to ten
// pieces, each alone a flag, a rest or an accidental), read together: the
// longest such run that reads as a clef of its size. A stroke split at a
// straight run (a G clef's spine) takes part whole, its pieces go with it.
void JoinPiecesOfOneClef(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                         std::vector<RecogniserCandidate>& cands) {
    auto eligible = [](const RecogniserCandidate& c) {
        return (c.piece == 0 || c.piece == kWholeOfSplitStroke) && !c.grouped && c.usable;
    };
    std::vector<bool> gone(cands.size(), false);
    std::vector<int8_t> touchesNext(cands.size(), -1);
    for (size_t i = 0; i < cands.size(); i++) {
        if (gone[i] || !eligible(cands[i])) continue;
        WrittenRun run = GrowWrittenRun(in, cands, gone, i, eligible, 24, 10, 4, &touchesNext, true);
        for (size_t m = run.unions.size(); m-- > 0;) {
            RecogniserCandidate& u = run.unions[m];
            // Measured only when of a size some clef has.
            if (!ClefPlausible(u, kClassTrebleClef) && !ClefPlausible(u, kClassBassClef) &&
                !ClefPlausible(u, kClassCClef))
                continue;
            MeasureCandidate(in, u);
            // Pieces together of no digit's size and place, or with no other
            // number under or over them, are read as no digit: C clef bumps
            // may read nearer as a 3.
            std::vector<bool> others(gone);
            for (auto q = run.chain.begin(); q != run.chain.begin() + std::ptrdiff_t(run.members[m]); ++q)
                others[*q] = true;
            const unsigned notDigits = NoDigitsUnlessPaired(in, cands, others, u);
            double distance = 0;
            int cls = Classify(u, prototypes, notDigits, &distance);
            // A C clef's bumps need their upright beside them: two digits of
            // a time signature written touching read as bumps too.
            const auto end = run.chain.begin() + std::ptrdiff_t(run.members[m]);
            auto uprightPiece = [&](size_t k) {
                return !gone[k] && std::find(run.chain.begin(), end, k) == end &&
                       (cands[k].piece == 0 || cands[k].piece == kWholeOfSplitStroke) &&
                       cands[k].staff == u.staff;
            };
            // An upright beside them, no taller than `tallest` times them.
            size_t uprightFirst = cands.size(), uprightSecond = cands.size();
            // An upright in two pieces first: one of them alone may stand
            // beside the bumps too, leaving the other over.
            auto uprightBeside = [&](double tallest) {
                const double most = tallest * (u.bottom - u.top);
                uprightFirst = uprightSecond = cands.size();
                size_t first = 0, second = 0;
                if (UprightInTwoBeside(in, cands, uprightPiece, u, &first, &second) &&
                    std::max(cands[first].bottom, cands[second].bottom) -
                            std::min(cands[first].top, cands[second].top) <=
                        most) {
                    uprightFirst = first;
                    uprightSecond = second;
                    return true;
                }
                for (size_t k = 0; k < cands.size(); k++)
                    if (uprightPiece(k) && UprightBeside(in, cands[k], u) &&
                        cands[k].bottom - cands[k].top <= most)
                        return true;
                return false;
            };
            // Bumps the mouse cut at their middle corner, put together, may
            // read a little nearer as a rest than as a C clef: where their
            // upright stands beside them (checked below) they are the clef;
            // a little further off, where it is found now, about as tall as
            // they are, and no piece reads well (a stem-down chord's stacked
            // heads have their longer stem on their left).
            double bumpsDistance = 0;
            bool furtherBumps = false;
            if (!IsClef(cls) && ClefPlausible(u, kClassCClef) &&
                Classify(u, prototypes, ~(1u << kClassCClef), &bumpsDistance) == kClassCClef &&
                bumpsDistance < kBumpsFarthest &&
                (bumpsDistance <= kBumpsNearlyAsNear * distance ||
                 (furtherBumps = bumpsDistance <= kClefBesideItsPartsNearlyAsNear * distance &&
                                 uprightBeside(kUprightTallest)))) {
                cls = kClassCClef;
                distance = bumpsDistance;
            }
            // An F clef's curve the mouse cut apart may read a little nearer
            // as a rest or a flag: where its two dots stand right of it, it
            // is the clef.
            double curveDistance = 0;
            bool dotsBeside = false;
            if ((cls == kClassBassClef || !IsClef(cls)) && ClefPlausible(u, kClassBassClef) &&
                Classify(u, prototypes, ~(1u << kClassBassClef), &curveDistance) == kClassBassClef &&
                curveDistance <= kBumpsNearlyAsNear * distance && curveDistance < kBumpsFarthest) {
                std::vector<bool> own(gone);
                for (auto q = run.chain.begin(); q != run.chain.begin() + std::ptrdiff_t(run.members[m]); ++q)
                    own[*q] = true;
                dotsBeside = FClefDotsBeside(cands, own, u);
                if (dotsBeside) {
                    cls = kClassBassClef;
                    distance = curveDistance;
                }
            }
            if (!IsClef(cls) || !ClefPlausible(u, cls)) continue;
            bool upright = cls != kClassCClef || uprightBeside(HUGE_VAL);
            // Bumps with no upright may be a G clef of a hand unlike any
            // learnt, its reading as one nearly as near.
            double trebleDistance = 0;
            if (!upright && ClefPlausible(u, kClassTrebleClef) &&
                Classify(u, prototypes, ~(1u << kClassTrebleClef), &trebleDistance) == kClassTrebleClef &&
                trebleDistance <= kTrebleNearlyAsNear * distance) {
                cls = kClassTrebleClef;
                distance = trebleDistance;
                upright = true;
            }
            // Bumps written right after their upright, touching it, read as
            // C clef bumps with it: the shorter runs from the upright (it and
            // the upper bump read as an F clef's curve) are no clef; the bumps
            // are read together from their own first piece, beside it.
            if (!upright && cls == kClassCClef && run.members[m] >= 3) {
                RecogniserCandidate bumps = cands[run.chain[1]];
                for (auto q = run.chain.begin() + 2; q != end; ++q) TakeInCandidate(&bumps, cands[*q]);
                const RecogniserCandidate& first = cands[run.chain[0]];
                if (UprightBeside(in, first, bumps) &&
                    first.bottom - first.top <= kUprightTallest * (bumps.bottom - bumps.top))
                    break;
            }
            if (!upright) continue;
            // Nearer than every piece reads, unless far from every trained
            // clef (notes and their stems written one after another may
            // touch); or close to a trained clef, as pieces cut at a clef's
            // corners may each read nearly as well as a flag or a rest. A
            // hand unlike any learnt leaves its clef further from them all:
            // a G clef, no taller than nine spaces (two stacked notes written
            // in one stroke each read as nothing much), still where its pieces
            // read poorly as anything (notes written touching each read well
            // as what they are), C clef bumps with their upright beside them
            // where no piece reads well (a head and its stem read well).
            const PieceReadings pieces = ReadPieces(in, prototypes, cands, gone, run.chain, run.members[m]);
            // Or a G clef reaching above and below the staff as one does
            // (a smaller one between notes, by a small hand, reaches a fifth
            // of a space above it), close enough to a learnt one, its pieces
            // reading poorly. A piece that would end as something else (a
            // digit where no time signature's digit stands, a flag that
            // meets no stem) reads poorly.
            const RecogniserStaff& staff = in.staves[size_t(u.staff)];
            const bool reaches = u.top <= staff.topLineY - 0.2 * u.space &&
                                 u.bottom >= staff.topLineY + 4.6 * u.space &&
                                 u.bottom - u.top <= 9 * u.space;
            // One piece may read a little better where the whole reaches
            // as a G clef does, close to a learnt one, and its pieces read
            // poorly on the whole (the mouse cuts a G clef's curl into a
            // piece as round as a head). Cut into three pieces or more and
            // close to a learnt one, its pieces may each read a little better
            // wherever it stands (a heavy pen's cut curl reads nearly as a
            // rest or a head); further off, notes and their stems written
            // touching read together that way too.
            const bool cut = run.members[m] >= 3;
            const bool cutClose = cut && distance < kTrebleCloseCut;
            const bool poorPieces =
                cls == kClassTrebleClef && distance < (cut ? kTrebleFarthestCut : kTrebleFarthest) &&
                (pieces.nearestPlaced >= (cutClose ? 1.0 : 1.2) ||
                 (reaches && distance < 4.0 && pieces.nearestPlaced >= 0.9 && pieces.mean >= 2.5)) &&
                u.bottom - u.top <= 9 * u.space &&
                (pieces.mean >= (cutClose ? 2.5 : 3.0) || (reaches && distance < 5.0));
            // Further off, only bumps the mouse cut apart: no piece nearly
            // the height of the whole (a note's stem written against a head
            // is).
            int32_t tallestPiece = 0;
            for (auto q = run.chain.begin(); q != end; ++q)
                tallestPiece = std::max(tallestPiece, cands[*q].bottom - cands[*q].top);
            const bool cutBumps = tallestPiece <= kBumpPieceHeightPct * (u.bottom - u.top) / 100;
            // Beside their upright, a piece of the bumps reading as an F
            // clef's curve with no dots right of it reads poorly: a heavy
            // pen's upper bump, cut off at the middle corner, looks like one.
            const bool besideUpright =
                cls == kClassCClef &&
                ReadPieces(in, prototypes, cands, gone, run.chain, run.members[m], true, true)
                        .nearestPlaced >= 1.0 &&
                (distance < 5.0 || (cutBumps && distance < kBumpsFarthest));
            // An F clef's curve beside its dots, no piece reading well as
            // what it could end as (its lower end cut off reads as a flag
            // meeting no stem).
            const bool besideDots = dotsBeside && pieces.nearestPlaced >= 1.0;
            if ((!(distance < pieces.nearest && distance < 5.0) && distance >= 2.0 && !poorPieces &&
                 !besideUpright && !besideDots) ||
                (furtherBumps && !besideUpright))
                continue;
            // A time signature's two numbers written touching (a 2 over an
            // 8 by a thin pen) read close to a G clef together: where they
            // fill the staff from about its top line to its bottom line, every
            // piece reads as a digit where a time signature's digit stands,
            // filling its upper half or its lower half, one of them clearly
            // (a mouse's clef cut across its middle is shorter, or its pieces
            // read as digits only poorly, or no note value reads under the
            // upper number), they are its digits.
            unsigned halves = 0;
            double nearestDigit = HUGE_VAL;
            for (auto q = run.chain.begin(); q != end && halves != ~0u; ++q) {
                const int half = DigitHalf(staff, cands[*q]);
                double d = 0;
                const int cls = Classify(cands[*q], prototypes, 0, &d);
                const bool digit = half >= 0 && IsDigit(cls) &&
                                   !((NoNoteValueDigits(in, cands, gone, cands[*q]) >> cls) & 1);
                halves = digit ? halves | 1u << half : ~0u;
                nearestDigit = std::min(nearestDigit, d);
            }
            if (halves == 3 && nearestDigit < kDigitClearly &&
                u.bottom - u.top >= kTimeNumbersLeastSpaces * u.space)
                continue;
            for (auto q = run.chain.begin(); q != end; ++q) {
                const RecogniserCandidate& piece = cands[*q];
                if (piece.piece != kWholeOfSplitStroke) continue;
                // The split stroke's pieces go with it.
                for (size_t k = 0; k < cands.size(); k++)
                    if (cands[k].parts[0].stroke == piece.parts[0].stroke && cands[k].piece >= 1 &&
                        cands[k].piece <= 3)
                        gone[k] = true;
            }
            if (uprightFirst < cands.size() && cls == kClassCClef) {
                TakeInCandidate(&cands[uprightFirst], cands[uprightSecond]);
                MeasureCandidate(in, cands[uprightFirst]);
                gone[uprightSecond] = true;
                touchesNext[uprightFirst] = -1;
            }
            cands[i] = u;
            cands[i].joinedClef = cls;
            touchesNext[i] = -1;  // its newest piece, and the piece after it, are others now
            for (auto q = run.chain.begin() + 1; q != end; ++q) gone[*q] = true;
            break;
        }
    }
    // Bumps that came whole, their upright in two.
    for (size_t i = 0; i < cands.size(); i++) {
        RecogniserCandidate& c = cands[i];
        if (gone[i] || c.piece != 0 || !c.usable || c.joinedClef >= 0 || !ClefPlausible(c, kClassCClef))
            continue;
        // Bumps reading nearest as a C clef, or as one not much further than
        // as what they could end as (judged with their upright below).
        double bumps = 0;
        if (Classify(c, prototypes, ~(1u << kClassCClef), &bumps) != kClassCClef || bumps >= kBumpsFarthest ||
            bumps > kClefBesideItsPartsNearlyAsNear * NearestAsPlaced(in, prototypes, cands, gone, c))
            continue;
        auto notBumps = [&](size_t k) {
            return k != i && !gone[k] && (cands[k].piece == 0 || cands[k].piece == kWholeOfSplitStroke);
        };
        bool whole = false;
        for (size_t k = 0; k < cands.size() && !whole; k++)
            whole = notBumps(k) && cands[k].staff == c.staff && UprightBeside(in, cands[k], c);
        size_t first = 0, second = 0;
        if (whole || !UprightInTwoBeside(in, cands, notBumps, c, &first, &second)) continue;
        TakeInCandidate(&cands[first], cands[second]);
        MeasureCandidate(in, cands[first]);
        gone[second] = true;
    }
    DropGone(cands, gone);
}

}  // namespace

bool RecogniseEpisode(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                      RecogniserOutput& out) {
    std::vector<RecogniserCandidate> cands;
    return RecogniseCandidates(in, prototypes, cands, out);
}

bool RecogniseNotes(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                    std::vector<RecogniserCandidate>& cands, RecogniserOutput& out) {
    // The label image's memory is kept for this read: a caller reading bar
    // after bar into one output touches its pages once, not once a bar.
    std::vector<uint16_t> labels = std::move(out.labels);
    labels.clear();
    out = RecogniserOutput{};
    out.labels = std::move(labels);
    cands.clear();
    if (!RecogniserInputValid(in) || prototypes.prototypes.empty()) return false;
    cands = FindRecogniserCandidates(in);
    JoinPiecesOfFlaggedRest(in, prototypes, cands);
    JoinPiecesOfOneRest(in, prototypes, cands);
    JoinPiecesOfOneHead(in, prototypes, cands);
    JoinPiecesOfOneAccent(in, prototypes, cands);
    JoinPiecesOfOneClef(in, prototypes, cands);
    JoinPiecesOfCommonTime(in, prototypes, cands);
    // A split stroke stays split when a piece beside its run looks like a head
    // or a flag; otherwise it is read whole.
    for (RecogniserCandidate& whole : cands) {
        if (whole.piece != kWholeOfSplitStroke) continue;
        bool headOrFlag = false, flatLike = false;
        double piecesDistance = HUGE_VAL;  // the nearest reading of a piece beside the run
        const RecogniserCandidate* run = nullptr;
        for (const RecogniserCandidate& c : cands)
            if (c.parts[0].stroke == whole.parts[0].stroke && c.piece == 1) run = &c;
        for (const RecogniserCandidate& c : cands) {
            if (c.parts[0].stroke != whole.parts[0].stroke || (c.piece != 2 && c.piece != 3) || !c.usable)
                continue;
            // What stands beside a straight run in one stroke with it is no
            // clef or digit on its own (a hollow head may read as an 8).
            double distance = 0;
            int cls = Classify(c, prototypes, kClefClasses | kDigitClasses, &distance);
            piecesDistance = std::min(piecesDistance, distance);
            headOrFlag = headOrFlag || cls == kClassFilledHead || cls == kClassHollowHead ||
                         cls == kClassFlag || cls == kClassBlockRest;
            // A flat's upright rises from its bowl's left side; a stem rises
            // from its head's right side and falls from its left.
            flatLike = flatLike || (c.piece == 3 && run && CentreX(*run) < CentreX(c) - 0.15 * c.space &&
                                    c.right - c.left < 1.3 * c.space);
        }
        if (flatLike) headOrFlag = false;
        // A C clef's upright, its end hooked as the mouse may leave it, is
        // read whole beside bumps that read nearly as well as a C clef as
        // anything, or as anything they could end as where it is about as
        // tall as they are (a note and its stem in one stroke is taller), or
        // beside the mouse's pieces of bumps read together as one (the clef
        // is confirmed beside it below).
        if (headOrFlag && whole.usable)
            for (const RecogniserCandidate& c : cands) {
                if (c.piece != 0 || !c.usable || !ClefPlausible(c, kClassCClef) ||
                    !UprightBeside(in, whole, c))
                    continue;
                double nearest = 0, bumps = 0, nearly = kBumpsNearlyAsNear;
                Classify(c, prototypes, 0, &nearest);
                if (whole.bottom - whole.top <= kUprightTallest * (c.bottom - c.top)) {
                    nearest =
                        NearestAsPlaced(in, prototypes, cands, std::vector<bool>(cands.size(), false), c);
                    nearly = kClefBesideItsPartsNearlyAsNear;
                }
                if (c.joinedClef == kClassCClef ||
                    (Classify(c, prototypes, ~(1u << kClassCClef), &bumps) == kClassCClef &&
                     bumps <= nearly * nearest && bumps < kBumpsFarthest)) {
                    headOrFlag = false;
                    break;
                }
            }
        // A clef has long straight thin runs too (a G clef's spine, the side
        // of a C clef's bump). A stroke that reads whole as a clef of its
        // size stays whole where that reading is nearer than any of its
        // pieces' (a note written in one stroke with its stem is never learnt
        // whole, its pieces are), or, for a G clef, where it reaches above and
        // below the staff as one does (a note and its stem seldom do both).
        double wholeDistance = 0;
        const int wholeClass = whole.usable ? Classify(whole, prototypes, 0, &wholeDistance) : -1;
        if (IsClef(wholeClass) && ClefPlausible(whole, wholeClass)) {
            const RecogniserStaff& staff = in.staves[size_t(whole.staff)];
            const bool reaches = whole.top <= staff.topLineY - 0.3 * whole.space &&
                                 whole.bottom >= staff.topLineY + 4.6 * whole.space;
            // A C clef's bumps need their upright beside them: a note and its
            // stem in one stroke, never learnt whole, may read as bumps.
            bool upright = false;
            for (const RecogniserCandidate& a : cands)
                upright = upright || ((a.piece == 0 || a.piece == kWholeOfSplitStroke) &&
                                      a.staff == whole.staff && UprightBeside(in, a, whole));
            const bool nearer = wholeDistance < piecesDistance && (wholeClass != kClassCClef || upright);
            if (nearer || (wholeClass == kClassTrebleClef && reaches)) headOrFlag = false;
        }
        // A 1 written with its flag at the top is a short straight run with
        // a hook: of a digit's height (a note and its stem are taller) and
        // nearer to a digit whole than its pieces to anything, it stays whole.
        const double height = (whole.bottom - whole.top) / whole.space;
        if (IsDigit(wholeClass) && height >= 1.3 && height <= 2.8 && wholeDistance < piecesDistance)
            headOrFlag = false;
        // A rest of two flags or more is split at its stem, each blob reading
        // as a flag: its rows, read whole, say it is one.
        if (wholeClass >= 0 && ((kRestsOfFlags >> wholeClass) & 1)) headOrFlag = false;
        for (RecogniserCandidate& c : cands)
            if (c.parts[0].stroke == whole.parts[0].stroke && c.piece >= 1 && c.piece <= 3)
                c.active = headOrFlag;
        whole.active = !headOrFlag;
    }
    for (RecogniserCandidate& c : cands) {
        if (!c.active) continue;
        if (c.usable) c.cls = c.joinedClef >= 0 ? c.joinedClef : Classify(c, prototypes);
        // The straight thin run a stroke was split at is a stem by construction.
        if (c.piece == 1) c.cls = kClassStem;
        const unsigned heads = 1u << kClassFilledHead | 1u << kClassHollowHead;
        // What stands beside a stem in one stroke with it is a head or a flag.
        if (c.usable && (c.piece == 2 || c.piece == 3) && c.cls != kClassFlag && !((heads >> c.cls) & 1))
            c.cls = Classify(c, prototypes, ~(heads | 1u << kClassFlag));
        // Nothing wider than two spaces is a head, a block rest or a dot.
        const unsigned small = heads | 1u << kClassBlockRest | 1u << kClassDot;
        if (c.usable && c.right - c.left > 2.2 * c.space && ((small >> c.cls) & 1))
            c.cls = Classify(c, prototypes, small);
        if (c.cls == kClassLedger && !LedgerPlausible(in, c))
            c.cls = Classify(c, prototypes, 1u << kClassLedger);
    }

    std::vector<TimeSignature> times[2];
    // Common time's C round the middle line, before the staff's first head
    // (after its clef and key); an upright through it makes it cut time, its
    // bar taken as a clef's upright is. A C read anywhere else is what else
    // it reads as.
    for (size_t i = 0; i < cands.size(); i++) {
        RecogniserCandidate& c = cands[i];
        if (!c.active || c.cls != kClassCommonTime) continue;
        bool afterHead = false;
        for (const RecogniserCandidate& h : cands)
            afterHead = afterHead || (h.active && h.staff == c.staff && h.right <= c.left &&
                                      (h.cls == kClassFilledHead || h.cls == kClassHollowHead));
        if (afterHead || times[c.staff].size() > 0) {
            c.cls = Classify(c, prototypes, 1u << kClassCommonTime);
            continue;
        }
        TimeSignature t;
        t.upper.push_back(int(i));
        t.kind = 1;
        t.numerator = t.denominator = 4;
        // A heavy pen's bar may have been split where its straight run
        // ends, its ends read as flags: whole, it is the bar.
        for (size_t k = 0; k < cands.size() && t.bar < 0; k++) {
            RecogniserCandidate& a = cands[k];
            const bool whole = a.piece == kWholeOfSplitStroke && !a.active && a.usable;
            if (k == i || (!whole && (!a.active || a.cls < 0 || a.cls >= kRecogniserClasses)) ||
                !CutBarThrough(in, a, c))
                continue;
            if (whole) {
                for (RecogniserCandidate& piece : cands)
                    if (piece.parts[0].stroke == a.parts[0].stroke && piece.piece >= 1 && piece.piece <= 3)
                        piece.active = false;
                a.active = true;
            }
            a.cls = kClassClefPart;
            t.bar = int(k);
            t.kind = 2;
            t.numerator = t.denominator = 2;
        }
        times[c.staff].push_back(t);
    }

    // Clefs: their size says whether one can be what it reads as; an F
    // clef's dots and a C clef's upright are strokes of their own, found
    // beside it now, before a stem may take a head or a dot a note.
    // A C clef's upright beside its bumps, no head at either end.
    auto uprightOf = [&](const RecogniserCandidate& a, const RecogniserCandidate& c) {
        const double space = c.space;
        if (!UprightBeside(in, a, c)) return false;
        for (const RecogniserCandidate& h : cands) {
            if (!h.active || (h.cls != kClassFilledHead && h.cls != kClassHollowHead)) continue;
            const double dy = std::min(std::fabs(CentreY(h) - a.top), std::fabs(CentreY(h) - a.bottom));
            if (dy < 0.8 * space && h.right >= a.left - 0.5 * space && h.left <= a.right + 0.5 * space)
                return false;
        }
        return true;
    };
    // Bumps with such an upright beside them that read as something else
    // they could end as (a quarter rest, most often) are a C clef where that
    // reading is not much further.
    std::vector<bool> inactive(cands.size());
    for (size_t k = 0; k < cands.size(); k++) inactive[k] = !cands[k].active;
    for (RecogniserCandidate& c : cands) {
        if (!c.active || !c.usable || c.cls < 0 || IsClef(c.cls) || !ClefPlausible(c, kClassCClef)) continue;
        const double nearest = NearestAsPlaced(in, prototypes, cands, inactive, c);
        double distance = 0;
        if (Classify(c, prototypes, ~(1u << kClassCClef), &distance) != kClassCClef ||
            distance > kClefBesideItsPartsNearlyAsNear * nearest)
            continue;
        for (const RecogniserCandidate& a : cands)
            if (&a != &c && a.active && a.staff == c.staff && uprightOf(a, c)) {
                c.cls = kClassCClef;
                break;
            }
    }
    // Likewise an F clef's curve with its two dots right of it that reads
    // as something else (a quarter rest or a head, the mouse's simplified
    // curve of a smaller clef between notes).
    for (size_t i = 0; i < cands.size(); i++) {
        RecogniserCandidate& c = cands[i];
        if (!c.active || !c.usable || c.cls < 0 || IsClef(c.cls) || !ClefPlausible(c, kClassBassClef))
            continue;
        double nearest = 0, distance = 0;
        Classify(c, prototypes, 0, &nearest);
        if (Classify(c, prototypes, ~(1u << kClassBassClef), &distance) != kClassBassClef ||
            distance > kClefBesideItsPartsNearlyAsNear * nearest)
            continue;
        std::vector<bool> skip(cands.size(), false);
        for (size_t k = 0; k < cands.size(); k++) skip[k] = k == i || !cands[k].active;
        if (FClefDotsBeside(cands, skip, c)) c.cls = kClassBassClef;
    }
    std::vector<Clef> clefs;
    for (size_t i = 0; i < cands.size(); i++) {
        RecogniserCandidate& c = cands[i];
        if (!c.active || !IsClef(c.cls)) continue;
        if (!ClefPlausible(c, c.cls)) {
            c.cls = Classify(c, prototypes, kClefClasses);
            continue;
        }
        clefs.push_back({int(i), {}});
    }
    for (Clef& clef : clefs) {
        RecogniserCandidate& c = cands[size_t(clef.candidate)];
        const double space = c.space, height = c.bottom - c.top;
        for (size_t k = 0; k < cands.size(); k++) {
            RecogniserCandidate& a = cands[k];
            if (!a.active || IsClef(a.cls) || a.staff != c.staff || a.cls < 0) continue;
            bool part = false;
            if (c.cls == kClassBassClef) {
                // Two dots right of the curve's upper half, either side of its line.
                part = a.cls == kClassDot && a.left >= c.right - 0.4 * space &&
                       a.left <= c.right + 1.0 * space && CentreY(a) >= c.top - 0.3 * space &&
                       CentreY(a) <= c.top + 0.75 * height;
            } else if (c.cls == kClassCClef) {
                part = uprightOf(a, c);
            }
            if (!part || clef.parts.size() >= 2) continue;
            clef.parts.push_back(int(k));
            a.cls = kClassClefPart;
        }
    }

    // A tuplet's number stands over or under its beamed group, outside the
    // staff's time-signature halves or not: it is read first.
    const std::vector<RecogniserTuplet> tuplets = FindTupletDigits(in, prototypes, cands);

    // Time signatures: numbers of one or two digits in the staff's upper
    // half (top line to middle line) over numbers in its lower half. A digit
    // of another size or place, or in no such pair, is something else.
    for (int staff = 0; staff < int(in.staves.size()); staff++) {
        const RecogniserStaff& lines = in.staves[size_t(staff)];
        std::vector<size_t> halves[2];  // upper, lower
        auto fits = [&](const RecogniserCandidate& c, int* half) {
            *half = DigitHalf(lines, c);
            return *half >= 0;
        };
        for (size_t i = 0; i < cands.size(); i++) {
            RecogniserCandidate& c = cands[i];
            if (!c.active || c.staff != staff || !IsDigit(c.cls)) continue;
            int half = -1;
            if (!fits(c, &half)) {
                c.cls = Classify(c, prototypes, kDigitClasses | kClefClasses);
                continue;
            }
            c.cls = OneOrSeven(in, prototypes, c, c.cls);
            // A heavy pen fills out a 6's hook or a 9's tail until it looks
            // like an 8 in every zone, but it closes one hole, not two: the
            // 6's below the middle, the 9's above. Only over the staff's
            // middle: under it stands a note value, and an 8 the mouse cut
            // at its corners may close only one of its holes.
            if (c.cls == kClassDigit1 + 7 && half == 0) {
                const std::vector<double> holes = HoleRows(in, c);
                if (holes.size() == 1)
                    c.cls = holes[0] > 0.5 * (c.bottom - c.top) ? kClassDigit1 + 5 : kClassDigit1 + 8;
            }
            halves[half].push_back(i);
        }
        // A digit drawn far from the usual may read as something else (a 7
        // as an eighth rest, an 8 as a natural): standing over or under a
        // digit, of a digit's size, where a digit's reading is not much
        // further than its own, it is one.
        for (size_t i = 0; i < cands.size(); i++) {
            RecogniserCandidate& c = cands[i];
            int half = -1;
            if (!c.active || !c.usable || c.staff != staff || c.cls < 0 || IsDigit(c.cls) || IsClef(c.cls) ||
                c.cls == kClassClefPart || !fits(c, &half))
                continue;
            bool beside = false;
            for (size_t k : halves[1 - half])
                beside = beside || std::max(c.left, cands[k].left) < std::min(c.right, cands[k].right);
            if (!beside) continue;
            double nearest = 0, distance = 0;
            Classify(c, prototypes, 0, &nearest);
            const int digit = Classify(c, prototypes, ~kDigitClasses, &distance);
            if (!IsDigit(digit) || distance > 3.0 * nearest) continue;
            c.cls = OneOrSeven(in, prototypes, c, digit);
            halves[half].push_back(i);
        }
        // Each half's digits in numbers: side by side, close together.
        std::vector<std::vector<size_t>> numbers[2];
        for (int half = 0; half < 2; half++) {
            std::sort(halves[half].begin(), halves[half].end(),
                      [&](size_t a, size_t b) { return cands[a].left < cands[b].left; });
            // Two digits make one number only as a time signature's numbers
            // run: 10 to 19 over 16 or 32 at most (a key's flats read as 4s
            // stand side by side too).
            for (size_t i : halves[half]) {
                const RecogniserCandidate& c = cands[i];
                const int digit = c.cls - kClassDigit1 + 1;
                bool joins =
                    !numbers[half].empty() && numbers[half].back().size() == 1 &&
                    c.left - cands[numbers[half].back().back()].right <= kDigitsOfOneNumberApart * c.space;
                if (joins) {
                    const int first = cands[numbers[half].back().back()].cls - kClassDigit1 + 1;
                    joins = half == 0 ? first == 1 : (first == 1 && digit == 6) || (first == 3 && digit == 2);
                }
                if (joins)
                    numbers[half].back().push_back(i);
                else
                    numbers[half].push_back({i});
            }
        }
        std::vector<bool> paired(numbers[1].size(), false);
        std::vector<size_t> unpaired;
        for (const std::vector<size_t>& upper : numbers[0]) {
            // The two numbers stand centred on each other (two sharps or
            // flats of a key, one on a line over one on a space, overlap
            // by half their width at most).
            const int32_t left = cands[upper.front()].left, right = cands[upper.back()].right;
            const double space = cands[upper.front()].space;
            int match = -1;
            for (size_t k = 0; k < numbers[1].size() && match < 0; k++) {
                const int32_t l = cands[numbers[1][k].front()].left, r = cands[numbers[1][k].back()].right;
                if (!paired[k] && std::fabs(0.5 * (left + right) - 0.5 * (l + r)) <= 0.45 * space)
                    match = int(k);
            }
            if (match < 0) {
                unpaired.insert(unpaired.end(), upper.begin(), upper.end());
                continue;
            }
            TimeSignature t;
            for (size_t i : upper) t.upper.push_back(int(i));
            for (size_t i : numbers[1][size_t(match)]) t.lower.push_back(int(i));
            for (int i : t.upper) t.numerator = 10 * t.numerator + (cands[size_t(i)].cls - kClassDigit1 + 1);
            for (int i : t.lower)
                t.denominator = 10 * t.denominator + (cands[size_t(i)].cls - kClassDigit1 + 1);
            // A note value below: 1, 2, 4, 8, 16 or 32.
            if ((t.denominator & (t.denominator - 1)) != 0 || t.denominator > 32) {
                unpaired.insert(unpaired.end(), upper.begin(), upper.end());
                continue;
            }
            paired[size_t(match)] = true;
            times[staff].push_back(t);
        }
        for (size_t k = 0; k < numbers[1].size(); k++)
            if (!paired[k]) unpaired.insert(unpaired.end(), numbers[1][k].begin(), numbers[1][k].end());
        for (size_t i : unpaired) cands[i].cls = Classify(cands[i], prototypes, kDigitClasses | kClefClasses);
    }

    // Stems, and the heads at their ends.
    std::vector<Chord> chords;
    for (size_t i = 0; i < cands.size(); i++) {
        if (cands[i].cls != kClassStem) continue;
        Chord chord;
        chord.stem = int(i);
        chord.staff = cands[i].staff;
        chords.push_back(chord);
    }
    // A small filled head drawn with a thin pen, its filling apart, can look
    // like a short beam: what was read as a beam but could join no two stems,
    // whichever way they point, takes its next best guess now, while heads are
    // still to be placed on their stems.
    for (RecogniserCandidate& c : cands) {
        if (!c.active || c.cls != kClassBeam) continue;
        int met = 0;
        for (const Chord& chord : chords) {
            const RecogniserCandidate& stem = cands[size_t(chord.stem)];
            if (BeamMeetsStem(c, stem, true) || BeamMeetsStem(c, stem, false)) met++;
        }
        if (met >= 2) continue;
        unsigned excluded = 1u << kClassBeam;
        if (!LedgerPlausible(in, c)) excluded |= 1u << kClassLedger;
        c.cls = Classify(c, prototypes, excluded | kClefClasses | kDigitClasses);
    }
    // A short beam may look like a ledger line, a block rest or even a head:
    // what spans two stems with their ends inside it is a beam.
    for (RecogniserCandidate& c : cands) {
        bool wide = c.right - c.left > 1.3 * c.space;
        bool head = c.cls == kClassFilledHead || c.cls == kClassHollowHead;
        if (c.cls != kClassLedger && c.cls != kClassBlockRest && !(head && wide)) continue;
        int met = 0;
        for (const Chord& chord : chords) {
            const RecogniserCandidate& stem = cands[size_t(chord.stem)];
            double x = CentreX(stem), reach = 0.5 * c.space;
            bool endInside = (stem.top >= c.top - reach && stem.top <= c.bottom + reach) ||
                             (stem.bottom >= c.top - reach && stem.bottom <= c.bottom + reach);
            if (x >= c.left && x <= c.right && endInside) met++;
        }
        if (met >= 2) c.cls = kClassBeam;
    }
    // Whether a head stands at one end of a chord's stem (top or bottom).
    auto headAtEnd = [&](const RecogniserCandidate& stem, bool top) {
        const double space = stem.space, x = CentreX(stem), y = top ? stem.top : stem.bottom;
        for (const RecogniserCandidate& h : cands)
            if (h.active && h.staff == stem.staff &&
                (h.cls == kClassFilledHead || h.cls == kClassHollowHead || h.cls == kClassCrossHead) &&
                std::fabs(CentreY(h) - y) <= 0.9 * space &&
                h.right >= x - 0.45 * space - (h.right - h.left) && h.left <= x + 0.45 * space)
                return true;
        return false;
    };
    // A candidate read as `from` where a head goes, at a stem's end on the
    // side it leaves its head from, with no head there (nor, with `bare`, at
    // its other end), reading as `to` not much further, is one.
    auto headWhereNoneIs = [&](RecogniserCandidate& c, int from, int to, bool bare) {
        if (!c.active || !c.usable || c.cls != from) return;
        double nearest = 0, distance = 0;
        Classify(c, prototypes, 0, &nearest);
        if (Classify(c, prototypes, ~(1u << to), &distance) != to ||
            distance > kCrossHeadNearlyAsNear * nearest)
            return;
        const double space = c.space, cy = CentreY(c);
        for (const Chord& chord : chords) {
            const RecogniserCandidate& stem = cands[size_t(chord.stem)];
            const double x = CentreX(stem);
            const bool atTop = std::fabs(cy - stem.top) < std::fabs(cy - stem.bottom);
            const double dx = x < c.left ? c.left - x : x > c.right ? x - c.right : 0;
            if (stem.staff != c.staff || dx > 0.45 * space ||
                std::fabs(cy - (atTop ? stem.top : stem.bottom)) > 0.9 * space ||
                (atTop ? CentreX(c) < x - 0.2 * space : CentreX(c) > x + 0.2 * space))
                continue;
            if (!headAtEnd(stem, atTop) && (!bare || !headAtEnd(stem, !atTop))) {
                c.cls = to;
                return;
            }
        }
    };
    // A small hand's cross head may read as a double sharp (a double sharp
    // stands left of its head, clear of the stem).
    for (RecogniserCandidate& c : cands) headWhereNoneIs(c, kClassDoubleSharp, kClassCrossHead, false);
    // A small hand's small (grace or cue) filled head, with a heavy pen, may
    // read as a dot: one larger than a dot is a filled head on a stem that
    // has none (a staccato beyond a stem's end has its head at the other).
    for (RecogniserCandidate& c : cands)
        if (c.right - c.left >= kSmallHeadLeastWidth * c.space &&
            c.bottom - c.top >= kSmallHeadLeastHeight * c.space)
            headWhereNoneIs(c, kClassDot, kClassFilledHead, true);
    // And a thin pen's small hollow head, narrow, may read as a natural.
    for (RecogniserCandidate& c : cands) headWhereNoneIs(c, kClassNatural, kClassHollowHead, true);
    // Heads at a stem's end first; then the inner heads of chords, which sit
    // along their stem (so a neighbour's stem passing close takes no head).
    std::vector<bool> placed(cands.size(), false);
    // A head written in one stroke with its stem belongs to that stem.
    for (Chord& chord : chords) {
        const RecogniserCandidate& stem = cands[size_t(chord.stem)];
        if (stem.piece != 1) continue;
        for (size_t h = 0; h < cands.size(); h++) {
            RecogniserCandidate& head = cands[h];
            bool headLike =
                head.cls == kClassFilledHead || head.cls == kClassHollowHead || head.cls == kClassBlockRest;
            if (!headLike || (head.piece != 2 && head.piece != 3) ||
                head.parts[0].stroke != stem.parts[0].stroke)
                continue;
            if (head.cls == kClassBlockRest)
                head.cls = head.features[15] > 0.12 ? kClassHollowHead : kClassFilledHead;
            chord.heads.push_back({int(h),
                                   head.cls == kClassHollowHead,
                                   PositionOf(in.staves[size_t(head.staff)], CentreY(head)),
                                   {}});
            placed[h] = true;
        }
    }
    // Blobs come after the heads: a block rest written just past a stem's far
    // end (the flag's end, a head already at the other) stays a rest.
    std::vector<size_t> order;
    for (size_t h = 0; h < cands.size(); h++)
        if (cands[h].cls != kClassBlockRest) order.push_back(h);
    for (size_t h = 0; h < cands.size(); h++)
        if (cands[h].cls == kClassBlockRest) order.push_back(h);
    for (int pass = 0; pass < 5; pass++) {
        for (const size_t h : order) {
            RecogniserCandidate& head = cands[h];
            // A small dense blob at a stem's end is a head, however thick the pen made it.
            bool blob = head.cls == kClassBlockRest;
            if (placed[h] || (head.cls != kClassFilledHead && head.cls != kClassHollowHead &&
                              head.cls != kClassCrossHead && !blob))
                continue;
            double space = head.space;
            int best = -1;
            double bestScore = 0;
            for (size_t k = 0; k < chords.size(); k++) {
                if (chords[k].stem < 0) continue;  // a lone head met earlier
                const RecogniserCandidate& stem = cands[size_t(chords[k].stem)];
                double x = CentreX(stem);
                double dx = x < head.left ? head.left - x : x > head.right ? x - head.right : 0;
                double cy = CentreY(head);
                double dy = std::min(std::fabs(cy - stem.bottom), std::fabs(cy - stem.top));
                if (pass == 0 && (dx > 0.45 * space || dy > 0.9 * space)) continue;
                // A stem going down leaves its head's left side, one going up its right.
                bool atTop = std::fabs(cy - stem.top) < std::fabs(cy - stem.bottom);
                if (pass == 0 && (atTop ? CentreX(head) < x - 0.2 * space : CentreX(head) > x + 0.2 * space))
                    continue;
                if (blob) {
                    bool farEnd = false;
                    for (const Head& other : chords[k].heads) {
                        const double oy = CentreY(cands[size_t(other.candidate)]);
                        farEnd = farEnd || (std::fabs(oy - stem.top) < std::fabs(oy - stem.bottom)) != atTop;
                    }
                    if (farEnd) continue;
                }
                if (pass > 0) {
                    // Inside the stem's span, stacked on a head already on it.
                    if (dx > 0.3 * space || cy <= stem.top || cy >= stem.bottom) continue;
                    bool stacked = false;
                    for (const Head& other : chords[k].heads) {
                        const RecogniserCandidate& o = cands[size_t(other.candidate)];
                        stacked = stacked || (std::fabs(CentreY(o) - cy) <= 2.2 * space &&
                                              std::fabs(CentreX(o) - CentreX(head)) <= 0.4 * space);
                    }
                    if (!stacked) continue;
                }
                double score = pass == 0 ? dx + dy : dx;
                if (best < 0 || score < bestScore) {
                    best = int(k);
                    bestScore = score;
                }
            }
            if (best < 0 && (blob || pass < 4)) continue;
            if (blob) head.cls = head.features[15] > 0.12 ? kClassHollowHead : kClassFilledHead;
            Head entry{int(h),
                       head.cls == kClassHollowHead,
                       PositionOf(in.staves[size_t(head.staff)], CentreY(head)),
                       {}};
            entry.cross = head.cls == kClassCrossHead;
            placed[h] = true;
            if (best >= 0) {
                chords[size_t(best)].heads.push_back(entry);
            } else {
                Chord lone;
                lone.staff = head.staff;
                lone.heads.push_back(entry);
                chords.push_back(lone);
            }
        }
    }
    // A filled head always has a stem: one without is the next best guess
    // that is no head (a block rest drawn solid, most often).
    std::vector<bool> stemless(cands.size(), false);  // a filled head so passed on
    for (Chord& chord : chords) {
        if (chord.stem >= 0 || chord.heads.size() != 1 || chord.heads[0].hollow) continue;
        RecogniserCandidate& c = cands[size_t(chord.heads[0].candidate)];
        if (!c.usable) continue;
        c.cls = Classify(c, prototypes,
                         1u << kClassFilledHead | 1u << kClassHollowHead | 1u << kClassCrossHead |
                             kClefClasses | kDigitClasses);
        stemless[size_t(chord.heads[0].candidate)] = true;
        chord.heads.clear();
    }
    // An accidental drawn with a pen far from the usual (a flat's bowl filled
    // in, a natural's bars run together) may pass for a rest or a lone head.
    // Where one of those could be an accidental (that reading is not much
    // further than its own) and stands where an accidental would, it is one:
    // close before a head on a stem with its line or space where that head's
    // is, or in a run of such at the staff's start (a key signature). A rest
    // whose rows count two flags or more is none: no accidental has two
    // blobs along an upright running on below them (a heavy pen's small
    // blobs read nearly as a flat's bowl, and a small hand's rests stand as
    // close together as a key's flats).
    const unsigned nonAccidentals =
        ~(1u << kClassNatural | 1u << kClassSharp | 1u << kClassFlat | 1u << kClassDoubleSharp);
    auto loneHead = [&](size_t i) {
        for (const Chord& chord : chords)
            if (chord.stem < 0 && chord.heads.size() == 1 && chord.heads[0].candidate == int(i)) return true;
        return false;
    };
    std::vector<int> asAccidental(cands.size(), -1);   // the accidental it could be
    std::vector<int> farAccidental(cands.size(), -1);  // the same, its reading further off
    for (size_t i = 0; i < cands.size(); i++) {
        const RecogniserCandidate& c = cands[i];
        const bool rest = IsRest(c.cls);
        if (!c.active || !c.usable || !(rest || loneHead(i)) || RestOfFlagsByRows(c)) continue;
        double nearest = 0, distance = 0;
        Classify(c, prototypes, 0, &nearest);
        const int guess = Classify(c, prototypes, nonAccidentals, &distance);
        if (guess >= 0 && distance <= 3.0 * nearest) asAccidental[i] = guess;
        if (guess >= 0 && guess != kClassDoubleSharp && distance <= 6.0 * nearest) farAccidental[i] = guess;
    }
    std::vector<int> becomes(cands.size(), -1);  // the class a candidate takes
    for (size_t i = 0; i < cands.size(); i++) {
        const RecogniserCandidate& c = cands[i];
        if (farAccidental[i] < 0) continue;
        const double y = c.top + (farAccidental[i] == kClassFlat ? 0.74 : 0.5) * (c.bottom - c.top);
        const int position = PositionOf(in.staves[size_t(c.staff)], y);
        for (const Chord& chord : chords) {
            if (chord.stem < 0 || chord.staff != c.staff) continue;
            for (const Head& h : chord.heads) {
                // Close before a head on its line or space; a reading further
                // off only right before it, on the head's own line or space,
                // as tall as an accidental (a rest written before a note keeps
                // its distance).
                const double gap = cands[size_t(h.candidate)].left - c.right;
                const bool near =
                    gap >= -0.3 * c.space && gap <= 0.8 * c.space && std::abs(h.position - position) <= 1;
                const bool close = gap >= -0.3 * c.space && gap <= 0.45 * c.space && h.position == position &&
                                   c.bottom - c.top >= 1.8 * c.space;
                if (asAccidental[i] >= 0 && near) becomes[i] = asAccidental[i];
                if (asAccidental[i] < 0 && close) becomes[i] = farAccidental[i];
            }
        }
    }
    for (int staff = 0; staff < int(in.staves.size()); staff++) {
        double start = HUGE_VAL;
        for (const Chord& chord : chords)
            if (chord.stem >= 0 && chord.staff == staff)
                for (const Head& h : chord.heads)
                    start = std::min(start, double(cands[size_t(h.candidate)].left));
        // Left to right, what could be an accidental before the first note,
        // in runs whose members stand within 0.4 spaces of each other (a
        // note's own accidental stands further from a key signature).
        // Rests come along: a flat drawn far from the usual may read as one
        // whatever its neighbours, and no rest stands inside a key signature.
        auto isRest = [&](size_t i) { return IsRest(cands[i].cls); };
        std::vector<size_t> before;
        for (size_t i = 0; i < cands.size(); i++)
            if (cands[i].active && cands[i].staff == staff && cands[i].right <= start &&
                (asAccidental[i] >= 0 || IsAccidental(cands[i].cls) || isRest(i)))
                before.push_back(i);
        std::sort(before.begin(), before.end(),
                  [&](size_t a, size_t b) { return cands[a].left < cands[b].left; });
        for (size_t from = 0; from < before.size();) {
            size_t to = from + 1;
            while (to < before.size() &&
                   cands[before[to]].left - cands[before[to - 1]].right <= 0.4 * cands[before[to]].space)
                to++;
            // A key signature is all sharps or all flats: whichever the run
            // reads more of, each member taking it where that reading is not
            // much further than its own.
            int sharps = 0, flats = 0, members = 0;
            for (size_t k = from; k < to; k++) {
                const int cls = asAccidental[before[k]] >= 0 ? asAccidental[before[k]] : cands[before[k]].cls;
                sharps += cls == kClassSharp ? 1 : 0;
                flats += cls == kClassFlat ? 1 : 0;
                members += asAccidental[before[k]] >= 0 || IsAccidental(cls) ? 1 : 0;
            }
            if (members >= 2 && sharps + flats > 0) {
                const int kind = sharps > flats ? kClassSharp : kClassFlat;
                for (size_t k = from; k < to; k++) {
                    const RecogniserCandidate& c = cands[before[k]];
                    if (c.cls == kind || !c.usable || RestOfFlagsByRows(c)) continue;
                    // Between two of the run's members nothing else stands:
                    // that one takes the key's kind however far its reading
                    // as one is. A rest at an end of a run holding two of
                    // the kind already (a writer whose flats all lean towards
                    // rests) takes it a little further off than the others.
                    const bool inside = k > from && k + 1 < to;
                    const bool plainRest = asAccidental[before[k]] < 0 && isRest(before[k]);
                    const double reach = plainRest && std::max(sharps, flats) >= 2 ? 5.0 : 3.0;
                    if (!inside && plainRest && reach < 5.0) continue;
                    double nearest = 0, distance = 0;
                    Classify(c, prototypes, 0, &nearest);
                    if (Classify(c, prototypes, ~(1u << kind), &distance) == kind &&
                        (inside || distance <= reach * nearest))
                        becomes[before[k]] = kind;
                    else if (asAccidental[before[k]] >= 0)
                        becomes[before[k]] = asAccidental[before[k]];
                }
            }
            from = to;
        }
    }
    for (size_t i = 0; i < cands.size(); i++) {
        if (becomes[i] < 0) continue;
        cands[i].cls = becomes[i];
        chords.erase(std::remove_if(chords.begin(), chords.end(),
                                    [&](const Chord& chord) {
                                        return chord.stem < 0 && chord.heads.size() == 1 &&
                                               chord.heads[0].candidate == int(i);
                                    }),
                     chords.end());
    }
    // The stem leaves its heads on the side away from them.
    for (Chord& chord : chords) {
        if (chord.stem < 0 || chord.heads.empty()) continue;
        double y = 0;
        for (const Head& h : chord.heads) y += CentreY(cands[size_t(h.candidate)]);
        chord.up = y / double(chord.heads.size()) > CentreY(cands[size_t(chord.stem)]);
    }
    // A stem that met no head is no chord (kept aside: a beam guessed wrong
    // may yet turn out to be its head).
    std::vector<Chord> bare;
    for (const Chord& c : chords)
        if (c.heads.empty()) bare.push_back(c);
    chords.erase(std::remove_if(chords.begin(), chords.end(), [](const Chord& c) { return c.heads.empty(); }),
                 chords.end());

    // A pen may write a beam as a thin line from one stem's far end to the
    // next; alone it reads as a flag of the stem at its left, or a ledger
    // line. Read as anything but a head or a stem, it is a beam. Rounds: the
    // first levels, then the second and third beneath them.
    for (int round = 0; round < 3; round++)
        for (RecogniserCandidate& c : cands) {
            const bool head = c.cls == kClassFilledHead || c.cls == kClassHollowHead;
            if (!c.active || c.cls == kClassBeam || c.cls == kClassStem || head) continue;
            bool joins = false;
            for (size_t a = 0; a < chords.size() && !joins; a++)
                for (size_t b = a + 1; b < chords.size() && !joins; b++)
                    joins = chords[a].stem >= 0 && chords[b].stem >= 0 && chords[a].up == chords[b].up &&
                            ThinLineJoinsStemEnds(cands, c, cands[size_t(chords[a].stem)],
                                                  cands[size_t(chords[b].stem)], chords[a].up);
            if (joins) c.cls = kClassBeam;
        }
    // Beams and flags at the stems' far ends.
    for (size_t b = 0; b < cands.size(); b++) {
        const RecogniserCandidate& c = cands[b];
        if (c.cls == kClassBeam) {
            std::vector<size_t> met;
            for (size_t k = 0; k < chords.size(); k++)
                if (chords[k].stem >= 0 && BeamMeetsStem(c, cands[size_t(chords[k].stem)], chords[k].up))
                    met.push_back(k);
            if (met.size() < 2) {
                // What joins no stems is no beam: a ledger line drawn with a heavy
                // pen, or the next best guess.
                unsigned excluded = 1u << kClassBeam;
                if (!LedgerPlausible(in, c)) excluded |= 1u << kClassLedger;
                cands[b].cls = Classify(c, prototypes, excluded | kClefClasses | kDigitClasses);
                const bool head = cands[b].cls == kClassFilledHead || cands[b].cls == kClassHollowHead;
                // A filled head passed on for having no stem stays passed on
                // where it meets none now and is as flat as a block rest (one
                // drawn solid, read as a head, then as a beam, would read as
                // that head again); a head taller than that lost its stem.
                const bool flat = c.bottom - c.top < 0.55 * (c.right - c.left);
                if (head && !PlaceHeadOnBareStem(in, cands, b, bare, chords) && stemless[b] && flat)
                    cands[b].cls = Classify(c, prototypes,
                                            excluded | 1u << kClassFilledHead | 1u << kClassHollowHead |
                                                kClefClasses | kDigitClasses);
                continue;
            }
            for (size_t k : met) chords[k].beams.push_back(int(b));
        } else if (c.cls == kClassFlag) {
            int best = -1;
            double bestDistance = 0;
            for (size_t k = 0; k < chords.size(); k++) {
                if (chords[k].stem < 0) continue;
                const RecogniserCandidate& stem = cands[size_t(chords[k].stem)];
                double space = stem.space;
                double x = CentreX(stem);
                if (c.left < x - 0.6 * space || c.left > x + 0.6 * space) continue;
                double end = chords[k].up ? stem.top : stem.bottom;
                double dy = chords[k].up ? std::max(0.0, c.top - end) : std::max(0.0, end - c.bottom);
                double reach = 0.5 * (stem.bottom - stem.top);
                bool onHalf = chords[k].up ? CentreY(c) < stem.top + reach : CentreY(c) > stem.bottom - reach;
                if (!onHalf || dy > 0.6 * space) continue;
                double distance = std::fabs(c.left - x) + dy;
                if (best < 0 || distance < bestDistance) {
                    best = int(k);
                    bestDistance = distance;
                }
            }
            if (best >= 0) chords[size_t(best)].flags.push_back(int(b));
        }
    }

    // Partial beams: short hooks at a beamed stem's end, whatever they read as
    // (a flag already given to the stem stays one of its tails, now a beam).
    // Hooks hang from beams joining two stems, never from another hook.
    std::vector<std::pair<size_t, int>> hooks;
    for (size_t h = 0; h < cands.size(); h++) {
        const RecogniserCandidate& c = cands[h];
        const bool head = c.cls == kClassFilledHead || c.cls == kClassHollowHead;
        if (!c.active || c.cls == kClassBeam || c.cls == kClassStem || head) continue;
        const int owner = HookOwner(cands, chords, c);
        if (owner >= 0) hooks.push_back({h, owner});
    }
    for (const auto& [h, owner] : hooks) {
        for (Chord& chord : chords)
            chord.flags.erase(std::remove(chord.flags.begin(), chord.flags.end(), int(h)), chord.flags.end());
        chords[size_t(owner)].beams.push_back(int(h));
        cands[h].cls = kClassBeam;
    }

    // Rests. A rest read as one of two flags or more has the flags its rows count.
    for (RecogniserCandidate& c : cands)
        if (c.active && c.usable && c.cls >= 0 && c.cls < kRecogniserClasses &&
            ((kRestsOfFlags >> c.cls) & 1))
            c.cls = kClassSixteenthRest + std::min(c.restFlags, 4) - 2;
    std::vector<Rest> rests;
    for (size_t i = 0; i < cands.size(); i++) {
        const RecogniserCandidate& c = cands[i];
        int duration = -1;
        if (c.cls == kClassQuarterRest) duration = 5;
        if (IsFlaggedRest(c.cls)) duration = FlaggedRestDuration(c.cls);
        if (c.cls == kClassBlockRest) {
            // A half rest sits on a line, a whole rest hangs from one.
            const RecogniserStaff& staff = in.staves[size_t(c.staff)];
            double lines = (CentreY(c) - staff.topLineY) / StaffSpace(staff);
            double offset = lines - std::round(lines);
            duration = offset < 0 ? 6 : 7;
        }
        if (duration >= 0) rests.push_back({int(i), duration, {}, c.staff});
    }

    // Staccato dots first: what lies over or under a chord is no duration dot.
    std::vector<bool> staccatos(cands.size(), false);
    TakeStaccatoDots(cands, chords, staccatos);
    TakeAccents(cands, chords);

    // Dots: to the right of a head or a rest, in its space.
    for (size_t d = 0; d < cands.size(); d++) {
        const RecogniserCandidate& dot = cands[d];
        if (dot.cls != kClassDot || staccatos[d]) continue;
        double space = dot.space;
        double bestDistance = 0;
        Head* bestHead = nullptr;
        Rest* bestRest = nullptr;
        auto consider = [&](const RecogniserCandidate& owner, double reachUp, double reachDown) {
            double gap = dot.left - owner.right;
            if (gap < -0.2 * space || gap > 1.6 * space) return false;
            double dy = CentreY(dot) - CentreY(owner);
            if (dy < -reachUp || dy > reachDown) return false;
            double distance = gap + std::fabs(dy);
            if (bestHead || bestRest) {
                if (distance >= bestDistance) return false;
            }
            bestDistance = distance;
            return true;
        };
        for (Chord& chord : chords)
            for (Head& head : chord.heads)
                if (consider(cands[size_t(head.candidate)], 0.9 * space, 0.4 * space)) {
                    bestHead = &head;
                    bestRest = nullptr;
                }
        for (Rest& rest : rests)
            if (consider(cands[size_t(rest.candidate)], 1.2 * space, 1.2 * space)) {
                bestRest = &rest;
                bestHead = nullptr;
            }
        if (bestHead && bestHead->dots.size() < size_t(kQHWMaxDots)) bestHead->dots.push_back(int(d));
        if (bestRest && bestRest->dots.size() < size_t(kQHWMaxDots)) bestRest->dots.push_back(int(d));
    }

    // Accidentals: a run of them before the staff's first note or rest is its
    // key signature (the sharps or the flats of it, whichever are more; a lone
    // one only when no head can take it); any other goes to the head right of
    // it on its line or space.
    std::vector<Accidental> accidentals;
    for (size_t i = 0; i < cands.size(); i++) {
        const RecogniserCandidate& c = cands[i];
        if (!c.active || !IsAccidental(c.cls)) continue;
        // Its line or space: a sharp's or a natural's middle, a flat's bowl.
        const double y = c.top + (c.cls == kClassFlat ? 0.74 : 0.5) * (c.bottom - c.top);
        accidentals.push_back({int(i), AccidentalKind(c.cls), PositionOf(in.staves[size_t(c.staff)], y)});
    }
    std::stable_sort(accidentals.begin(), accidentals.end(), [&](const Accidental& a, const Accidental& b) {
        return cands[size_t(a.candidate)].left < cands[size_t(b.candidate)].left;
    });
    auto rightOf = [&](const Accidental& a) {
        return cands[size_t(a.second >= 0 ? a.second : a.candidate)].right;
    };
    auto headFor = [&](const Accidental& a) -> Head* {
        const RecogniserCandidate& c = cands[size_t(a.second >= 0 ? a.second : a.candidate)];
        Head* best = nullptr;
        double bestScore = 0;
        for (Chord& chord : chords) {
            if (chord.staff != c.staff) continue;
            for (Head& h : chord.heads) {
                const RecogniserCandidate& hc = cands[size_t(h.candidate)];
                const double gap = hc.left - c.right;
                const int apart = std::abs(h.position - a.position);
                if (h.accidental >= 0 || gap < -0.4 * c.space || gap > 1.3 * c.space || apart > 1) continue;
                const double score = gap + 0.5 * c.space * apart;
                if (!best || score < bestScore) {
                    best = &h;
                    bestScore = score;
                }
            }
        }
        return best;
    };
    // Two flats side by side on one line or space make a double flat (a key
    // signature's flats step from line to space).
    std::vector<bool> taken(accidentals.size(), false);  // in a key, or a double flat's second
    for (size_t a = 0; a + 1 < accidentals.size(); a++) {
        Accidental& first = accidentals[a];
        const Accidental& next = accidentals[a + 1];
        const RecogniserCandidate& c = cands[size_t(first.candidate)];
        const RecogniserCandidate& n = cands[size_t(next.candidate)];
        if (taken[a] || first.kind != 3 || next.kind != 3 || c.staff != n.staff ||
            n.left - c.right > 0.35 * c.space || std::abs(first.position - next.position) > 1)
            continue;
        first.kind = 5;
        first.second = next.candidate;
        taken[a + 1] = true;
    }
    std::vector<Accidental> keys[2];
    for (int staff = 0; staff < int(in.staves.size()); staff++) {
        double start = HUGE_VAL;
        for (const Chord& chord : chords)
            for (const Head& h : chord.heads)
                if (chord.staff == staff) start = std::min(start, double(cands[size_t(h.candidate)].left));
        for (const Rest& rest : rests)
            if (rest.staff == staff) start = std::min(start, double(cands[size_t(rest.candidate)].left));
        std::vector<size_t> run;
        int sharps = 0, flats = 0;
        for (size_t a = 0; a < accidentals.size(); a++) {
            const RecogniserCandidate& c = cands[size_t(accidentals[a].candidate)];
            if (taken[a] || c.staff != staff || c.right > start) continue;
            run.push_back(a);
            sharps += accidentals[a].kind == 2 ? 1 : 0;
            flats += accidentals[a].kind == 3 ? 1 : 0;
        }
        // The run's last, at a head's own line or space just right of it
        // (as far as a head takes its accidental from), is that head's unless the run stands where this
        // clef's key signature stands (a key's accidental may happen to match the note after it): a sharp
        // written before a C is the C's.
        if (!run.empty()) {
            const Accidental& last = accidentals[run.back()];
            const RecogniserCandidate& c = cands[size_t(last.candidate)];
            const Head* h = headFor(last);
            int32_t clefType = in.staves[size_t(staff)].clefCode;
            double clefRight = -HUGE_VAL;
            for (const Clef& clef : clefs) {
                const RecogniserCandidate& k = cands[size_t(clef.candidate)];
                if (k.staff == staff &&
                    k.right <= cands[size_t(accidentals[run[0]].candidate)].left + 0.5 * c.space &&
                    k.right > clefRight) {
                    clefRight = k.right;
                    clefType = ClefType(in.staves[size_t(staff)], k, k);
                }
            }
            std::vector<int> positions;
            bool oneKind = true;
            for (size_t a : run) {
                positions.push_back(accidentals[a].position);
                oneKind = oneKind && accidentals[a].kind == last.kind;
            }
            if (h && h->position == last.position &&
                !(oneKind && KeyInOrder(positions, last.kind, clefType))) {
                sharps -= last.kind == 2 ? 1 : 0;
                flats -= last.kind == 3 ? 1 : 0;
                run.pop_back();
            }
        }
        // The run's last may be the first note's own: written close before
        // it, apart from the key's accidentals, which stand close together.
        if (run.size() >= 2) {
            const Accidental& last = accidentals[run.back()];
            const Accidental& previous = accidentals[run[run.size() - 2]];
            const RecogniserCandidate& c = cands[size_t(last.candidate)];
            const Head* h = headFor(last);
            if (h && cands[size_t(h->candidate)].left - rightOf(last) <= 0.45 * c.space &&
                c.left - rightOf(previous) > 0.4 * c.space) {
                sharps -= last.kind == 2 ? 1 : 0;
                flats -= last.kind == 3 ? 1 : 0;
                run.pop_back();
            }
        }
        // A lone one is a key of one unless written close before a head on its line or space.
        if (run.size() == 1) {
            const Head* h = headFor(accidentals[run[0]]);
            const RecogniserCandidate& c = cands[size_t(accidentals[run[0]].candidate)];
            if (h && cands[size_t(h->candidate)].left - rightOf(accidentals[run[0]]) <= 0.45 * c.space)
                continue;
        }
        if (sharps + flats == 0) continue;
        const int32_t kind = sharps >= flats ? 2 : 3;
        for (size_t a : run)
            if (accidentals[a].kind == kind && keys[staff].size() < size_t(kQHWMaxKeyAccidentals)) {
                keys[staff].push_back(accidentals[a]);
                taken[a] = true;
            }
    }
    for (size_t a = 0; a < accidentals.size(); a++)
        if (!taken[a])
            if (Head* h = headFor(accidentals[a])) {
                h->accidental = accidentals[a].candidate;
                h->accidentalSecond = accidentals[a].second;
                h->accidentalKind = accidentals[a].kind;
            }

    // Durations, beam groups, the order along the staff.
    for (Chord& chord : chords) {
        int hollow = 0;
        for (const Head& h : chord.heads) hollow += h.hollow ? 1 : 0;
        bool isHollow = 2 * hollow > int(chord.heads.size());
        int tails = BeamLevels(cands, chord) + int(chord.flags.size());
        if (chord.stem < 0)
            chord.duration = isHollow ? 7 : 5;
        else if (isHollow)
            chord.duration = 6;
        else
            chord.duration = std::max(0, 5 - tails);
        chord.beamed = !chord.beams.empty() && chord.duration <= 4;
        std::sort(chord.heads.begin(), chord.heads.end(),
                  [](const Head& a, const Head& b) { return a.position < b.position; });
        chord.x =
            chord.stem >= 0 ? cands[size_t(chord.stem)].left : cands[size_t(chord.heads[0].candidate)].left;
    }
    std::stable_sort(chords.begin(), chords.end(), [](const Chord& a, const Chord& b) { return a.x < b.x; });
    for (size_t k = 0; k < chords.size(); k++) {
        if (!chords[k].beamed) continue;
        for (size_t j = k + 1; j < chords.size(); j++) {
            bool shared = false;
            for (int b : chords[k].beams)
                shared = shared || std::find(chords[j].beams.begin(), chords[j].beams.end(), b) !=
                                       chords[j].beams.end();
            if (shared) chords[k].beamsOn = true;
        }
    }
    std::stable_sort(rests.begin(), rests.end(), [&](const Rest& a, const Rest& b) {
        return cands[size_t(a.candidate)].left < cands[size_t(b.candidate)].left;
    });

    // Labels: element n's pixels hold 2n.
    out.labels.assign(size_t(in.width) * size_t(in.height), 0xFFFF);
    std::vector<int> labelOf(cands.size(), -1);
    int next = 0;
    // A candidate's label (new unless it has one, or `as` is given: then
    // that one, for a part of the same element).
    auto label = [&](int candidate, int as = -1) {
        if (candidate < 0) return -1;
        if (labelOf[size_t(candidate)] >= 0) return labelOf[size_t(candidate)];
        int value = as >= 0 ? as : 2 * next++;
        labelOf[size_t(candidate)] = value;
        const RecogniserCandidate& c = cands[size_t(candidate)];
        for (const CandidatePart& part : c.parts) {
            const RecogniserStroke& s = in.strokes[size_t(part.stroke)];
            int32_t y0 = std::max(part.rowFrom, s.top), y1 = std::min(part.rowTo, s.bottom);
            for (int32_t y = y0; y < y1; y++)
                for (int32_t x = s.left; x < s.right; x++)
                    if (StrokeBit(s, x, y))
                        out.labels[size_t(y) * size_t(in.width) + size_t(x)] = uint16_t(value);
        }
        return value;
    };

    const std::vector<bool> small =
        in.smallNotes ? SmallChords(cands, chords) : std::vector<bool>(chords.size(), false);
    OpenSmallHollowHeads(in, cands, chords, small);
    for (size_t chordAt = 0; chordAt < chords.size(); chordAt++) {
        const Chord& chord = chords[chordAt];
        std::vector<uint8_t> r(size_t(kQHWChordBytes), 0);
        uint8_t* rec = r.data();
        PutIds(rec, kQHWChordStemIds, in, cands, chord.stem);
        PutIds(rec, kQHWChordMarkIds, in, cands, chord.staccato);
        PutIds(rec, kQHWChordArticulationIds, in, cands, chord.accent, chord.accentSecond);
        // The heads' kind by vote: 1 hollow, 3 cross, else filled; a small
        // note's hollow or filled heads are of the small kinds.
        int hollow = 0, cross = 0;
        for (const Head& h : chord.heads) {
            hollow += h.hollow ? 1 : 0;
            cross += h.cross ? 1 : 0;
        }
        const int headCount = int(chord.heads.size());
        const int32_t kind = 2 * hollow > headCount ? 1 : 2 * cross > headCount ? kQHWHeadKindCross : 0;
        PutQHWInt32(rec, kQHWChordKind,
                    !small[chordAt] ? kind
                    : kind == 1     ? kQHWHeadKindSmallHollow
                    : kind == 0     ? kQHWHeadKindSmall
                                    : kind);
        PutQHWInt32(rec, kQHWChordDuration, chord.duration);
        PutQHWInt32(rec, kQHWChordStemUp, chord.stem < 0 ? 7 : chord.up ? 1 : 0);
        PutQHWInt32(rec, kQHWChordBeamed, chord.beamed ? 1 : 0);
        PutQHWInt32(rec, kQHWChordBeamSide, !chord.beamed ? 7 : chord.beamsOn ? kQHWBeamLeavesGroup : 2);
        if (chord.stem >= 0) {
            PutQHWInt32(rec, kQHWChordStemPosition, label(chord.stem));
            PutBox(rec, kQHWChordStemBox, cands[size_t(chord.stem)]);
        } else {
            PutQHWInt32(rec, kQHWChordStemPosition, -1);
        }
        PutQHWInt32(rec, kQHWChordConfidence, 100);
        int dots = 0;
        size_t heads = std::min(chord.heads.size(), size_t(kQHWMaxChordNotes));
        rec[kQHWChordNoteCount] = uint8_t(heads);
        for (size_t k = 0; k < heads; k++) {
            const Head& h = chord.heads[k];
            uint8_t* entry = rec + kQHWChordNotes + kQHWNoteBytes * int(k);
            const RecogniserCandidate& hc = cands[size_t(h.candidate)];
            PutIds(entry, kQHWNoteStrokeIds, in, cands, h.candidate);
            entry[kQHWNotePosition] = uint8_t(std::clamp(h.position, 0, 255));
            PutQHWInt32(entry, kQHWNotePositionLabel, label(h.candidate));
            PutBox(entry, kQHWNoteHeadBox, hc);
            int32_t side = 8;
            if (chord.stem >= 0)
                side = CentreX(cands[size_t(chord.stem)]) >= CentreX(hc) ? kQHWStemAtRight : kQHWStemAtLeft;
            PutQHWInt32(entry, kQHWNoteStemSide, side);
            if (h.accidental >= 0) {
                uint8_t* head = QHWChordHead(rec, int(k));
                RecogniserCandidate ac = cands[size_t(h.accidental)];
                PutIds(head, kQHWHeadAccidentalIds, in, cands, h.accidental, h.accidentalSecond);
                PutQHWInt32(head, kQHWHeadAccidental, h.accidentalKind);
                const int value = label(h.accidental);
                PutQHWInt32(head, kQHWHeadAccidentalPosition, value);
                if (h.accidentalSecond >= 0) {
                    label(h.accidentalSecond, value);
                    const RecogniserCandidate& second = cands[size_t(h.accidentalSecond)];
                    ac.left = std::min(ac.left, second.left);
                    ac.top = std::min(ac.top, second.top);
                    ac.right = std::max(ac.right, second.right);
                    ac.bottom = std::max(ac.bottom, second.bottom);
                }
                PutBox(head, kQHWHeadAccidentalBox, ac);
                PutQHWInt32(head, kQHWHeadAccidentalConfidence, 100);
            } else {
                PutIds(QHWChordHead(rec, int(k)), kQHWHeadAccidentalIds, in, cands, -1);
            }
            entry[kQHWNoteDotCount] = uint8_t(h.dots.size());
            dots = std::max(dots, int(h.dots.size()));
            for (size_t d = 0; d < h.dots.size(); d++) {
                uint8_t* dot = entry + kQHWNoteDots + kQHWDotBytes * int(d);
                PutIds(dot, 0, in, cands, h.dots[d]);
                PutQHWInt32(dot, kQHWDotPosition, label(h.dots[d]));
                PutBox(dot, kQHWDotBox, cands[size_t(h.dots[d])]);
                PutQHWInt32(dot, kQHWDotConfidence, 100);
            }
        }
        rec[kQHWChordDots] = uint8_t(dots);
        if (chord.staccato >= 0) {
            PutQHWInt32(rec, kQHWChordMark, kQHWMarkStaccato);
            PutQHWInt32(rec, kQHWChordMarkPosition, label(chord.staccato));
            PutBox(rec, kQHWChordMarkBox, cands[size_t(chord.staccato)]);
            PutQHWInt32(rec, kQHWChordMarkConfidence, 100);
        }
        if (chord.accent >= 0) {
            rec[kQHWChordArticulationCount] = 1;
            PutQHWInt32(rec, kQHWChordArticulations, kQHWArticulationAccent);
            const int value = label(chord.accent);
            PutQHWInt32(rec, kQHWChordArticulations + kQHWArticulationPosition, value);
            RecogniserCandidate box = cands[size_t(chord.accent)];
            if (chord.accentSecond >= 0) {
                label(chord.accentSecond, value);
                const RecogniserCandidate& b = cands[size_t(chord.accentSecond)];
                box.left = std::min(box.left, b.left);
                box.top = std::min(box.top, b.top);
                box.right = std::max(box.right, b.right);
                box.bottom = std::max(box.bottom, b.bottom);
            }
            PutBox(rec, kQHWChordArticulations + kQHWArticulationBoxOffset, box);
            PutQHWInt32(rec, kQHWChordArticulations + kQHWArticulationConfidence, 100);
        }
        std::vector<int> tails = chord.beams;
        tails.insert(tails.end(), chord.flags.begin(), chord.flags.end());
        size_t count = std::min(tails.size(), size_t(kQHWMaxChordBeams));
        PutQHWInt32(rec, kQHWChordBeamCount, int32_t(count));
        for (size_t t = 0; t < count; t++) {
            uint8_t* beam = rec + kQHWChordBeams + kQHWBeamBytes * int(t);
            PutIds(beam, 0, in, cands, tails[t]);
            PutQHWInt32(beam, kQHWBeamPosition, label(tails[t]));
            PutBox(beam, kQHWBeamBox, cands[size_t(tails[t])]);
            PutQHWInt32(beam, kQHWBeamConfidence, 100);
        }
        size_t staff = size_t(std::clamp(chord.staff, 0, 1));
        out.chords[staff].push_back(std::move(r));
    }
    for (const Rest& rest : rests) {
        std::vector<uint8_t> r(size_t(kQHWRestBytes), 0);
        uint8_t* rec = r.data();
        PutIds(rec, kQHWRestStrokeIds, in, cands, rest.candidate);
        PutIds(rec, kQHWRestMarkIds, in, cands, -1);
        for (size_t d = 0; d < rest.dots.size(); d++) {
            uint8_t* dot = rec + kQHWRestDotEntries + kQHWDotBytes * int(d);
            PutIds(dot, 0, in, cands, rest.dots[d]);
            PutQHWInt32(dot, kQHWDotPosition, label(rest.dots[d]));
            PutBox(dot, kQHWDotBox, cands[size_t(rest.dots[d])]);
            PutQHWInt32(dot, kQHWDotConfidence, 100);
        }
        // The named fields last: they win where the layouts still overlap.
        PutQHWInt32(rec, kQHWRestPosition, label(rest.candidate));
        PutQHWInt32(rec, kQHWRestKind, 0);
        PutQHWInt32(rec, kQHWRestDuration, rest.duration);
        PutQHWInt32(rec, kQHWRestDots, int32_t(rest.dots.size()));
        PutQHWInt32(rec, kQHWRestPause, 0);
        PutBox(rec, kQHWRestBox, cands[size_t(rest.candidate)]);
        PutQHWInt32(rec, kQHWRestConfidence, 100);
        size_t staff = size_t(std::clamp(rest.staff, 0, 1));
        out.rests[staff].push_back(std::move(r));
    }
    for (size_t staff = 0; staff < 2; staff++) {
        if (keys[staff].empty()) continue;
        std::vector<uint8_t> r(size_t(kQHWKeySigBytes), 0);
        uint8_t* rec = r.data();
        // Sharps or flats, the accidentals from left to right.
        PutQHWInt32(rec, kQHWKeyKind, keys[staff][0].kind == 2 ? 1 : 2);
        int32_t box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (size_t k = 0; k < keys[staff].size(); k++) {
            const Accidental& a = keys[staff][k];
            const RecogniserCandidate& c = cands[size_t(a.candidate)];
            uint8_t* acc = rec + kQHWKeyAccidentals + kQHWKeyAccidentalBytes * int(k);
            PutIds(acc, 0, in, cands, a.candidate);
            acc[kQHWKeyAccidentalKind] = uint8_t(a.kind);
            acc[kQHWKeyAccidentalStaffPosition] = uint8_t(std::clamp(a.position, 0, 255));
            PutQHWInt32(acc, kQHWKeyAccidentalPosition, label(a.candidate));
            PutBox(acc, kQHWKeyAccidentalBox, c);
            box[0] = std::min(box[0], c.left);
            box[1] = std::min(box[1], c.top);
            box[2] = std::max(box[2], c.right);
            box[3] = std::max(box[3], c.bottom);
        }
        for (size_t k = keys[staff].size(); k < size_t(kQHWMaxKeyAccidentals); k++)
            PutIds(rec, kQHWKeyAccidentals + kQHWKeyAccidentalBytes * int(k), in, cands, -1);
        rec[kQHWKeyCount] = uint8_t(keys[staff].size());
        PutQHWBox(rec, kQHWKeyBox, box);
        PutQHWInt32(rec, kQHWKeyConfidence, 100);
        out.keys[staff].push_back(std::move(r));
    }
    for (size_t staff = 0; staff < 2; staff++)
        for (const TimeSignature& t : times[staff]) {
            RecogniserCandidate whole = cands[size_t(t.upper.front())];  // the box of all its digits
            for (const std::vector<int>* digits : {&t.upper, &t.lower})
                for (int k : *digits) {
                    if (k != t.upper.front()) TakeInCandidate(&whole, cands[size_t(k)]);
                }
            if (t.bar >= 0) TakeInCandidate(&whole, cands[size_t(t.bar)]);
            std::vector<uint8_t> r(size_t(kQHWTimeBytes), 0);
            uint8_t* rec = r.data();
            PutCandidateIds(rec, 0, in, whole);
            PutQHWInt32(rec, kQHWTimeKind, t.kind);
            PutQHWInt16(rec, kQHWTimeNumerator, int16_t(t.numerator));
            PutQHWInt16(rec, kQHWTimeDenominator, int16_t(t.denominator));
            const int value = label(t.upper.front());
            for (const std::vector<int>* digits : {&t.upper, &t.lower})
                for (int k : *digits) label(k, value);
            if (t.bar >= 0) label(t.bar, value);
            PutQHWInt32(rec, kQHWTimePosition, value);
            PutBox(rec, kQHWTimeBox, whole);
            PutQHWInt32(rec, kQHWTimeConfidence, 100);
            out.times[staff].push_back(std::move(r));
        }
    for (const RecogniserTuplet& t : tuplets) {
        const RecogniserCandidate& c = cands[size_t(t.candidate)];
        std::vector<uint8_t> r(size_t(kQHWTupletBytes), 0);
        uint8_t* rec = r.data();
        PutCandidateIds(rec, 0, in, c);
        rec[kQHWTupletNumber] = uint8_t(t.number);
        PutQHWInt32(rec, kQHWTupletPosition, label(t.candidate));
        PutBox(rec, kQHWTupletBox, c);
        PutQHWInt32(rec, kQHWTupletConfidence, 100);
        out.tuplets[size_t(std::clamp(c.staff, 0, 1))].push_back(std::move(r));
    }
    std::stable_sort(clefs.begin(), clefs.end(), [&](const Clef& a, const Clef& b) {
        return cands[size_t(a.candidate)].left < cands[size_t(b.candidate)].left;
    });
    for (const Clef& clef : clefs) {
        const RecogniserCandidate& c = cands[size_t(clef.candidate)];
        RecogniserCandidate whole = c;  // the box of all its strokes
        for (int k : clef.parts) TakeInCandidate(&whole, cands[size_t(k)]);
        std::vector<uint8_t> r(size_t(kQHWClefBytes), 0);
        uint8_t* rec = r.data();
        PutCandidateIds(rec, 0, in, whole);
        PutQHWInt32(rec, kQHWClefType, ClefType(in.staves[size_t(c.staff)], c, whole));
        PutQHWInt32(rec, kQHWClefOctave, 0);
        const int value = label(clef.candidate);
        for (int k : clef.parts) label(k, value);
        PutQHWInt32(rec, kQHWClefPosition, value);
        PutBox(rec, kQHWClefBox, whole);
        PutQHWInt32(rec, kQHWClefConfidence, 100);
        out.clefs[size_t(std::clamp(c.staff, 0, 1))].push_back(std::move(r));
    }
    return true;
}

namespace {

uint8_t ReverseBits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

std::vector<uint8_t> RecogniserRows(const uint8_t* bits, int32_t width, int32_t height) {
    const int32_t stride = (width + 31) / 32 * 4;
    std::vector<uint8_t> rows(size_t(stride) * size_t(height));
    const int32_t fullBytes = width / 8, tailBits = width % 8;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* in = bits + size_t(y) * size_t(stride);
        uint8_t* out = rows.data() + size_t(y) * size_t(stride);
        for (int32_t b = 0; b < fullBytes; b++) out[b] = ReverseBits(in[b]);
        if (tailBits) out[fullBytes] = uint8_t(ReverseBits(in[fullBytes]) & (0xFF00 >> tailBits));
    }
    return rows;
}
