// textchars.cpp: the character definitions of "TextChrs" and their matching.
#include "reading/pipeline/textchars.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/smallhelpers.h"

// Names a character in a 1-bit image by the white areas in and around its ink.
// LoadTextCharTemplates fills the table from packed records; ReadTextChar then tries the table's
// definitions on one box and keeps the best score. For each definition MatchTextCharTemplate finds
// a white seed per feature, traces the white region through it as row and column runs, and turns
// deviations into a penalty taken from 100. Traced regions are shared between definitions through
// gCache, which holds for one character, so the first match of a character has to clear it.
TextCharTableRecord TextCharTable;

namespace {

const int kMaxCachedFeatures = 128;
const int kMissingPenalty = 200;      // a normal feature not found, shared out by weight
const int kRegionReusedPenalty = 50;  // per entry that repeats an earlier feature's
// Caps what one badly fitting feature can cost: five faults are charged like three.
const int kMaxFaults = 3;

// ---- Record layout ----------------------------------------------------------

int32_t GetLe32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift, so a top byte of 128 or more does not
    // shift into the sign bit of an int.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void PutLe32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}
TextCharWindow GetWindow(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
void PutWindow(uint8_t* p, const TextCharWindow& w) {
    p[0] = w.xFrom;
    p[1] = w.xTo;
    p[2] = w.yFrom;
    p[3] = w.yTo;
}
TextCharLimits GetLimits(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
void PutLimits(uint8_t* p, const TextCharLimits& l) {
    p[0] = l.minimum;
    p[1] = l.maximum;
    p[2] = l.idealLow;
    p[3] = l.idealHigh;
}

// Offsets inside a feature: each side has its closed share, opening and word.
const int kSideOffset[kSideCount] = {24, 36, 48, 60};

// Four sides of 12 bytes from offset 24 end at 72, where the flags begin, so a feature takes 76
// bytes. Any change here has to be mirrored in EncodeFeature.
void DecodeFeature(const uint8_t* p, TextCharFeature* f) {
    f->seed = GetWindow(p);
    f->rowTrace = GetWindow(p + 4);
    f->columnTrace = GetWindow(p + 8);
    f->minimumWidth = p[12];
    f->minimumHeight = p[13];
    f->unread[0] = p[14];
    f->unread[1] = p[15];
    f->extentOptions = GetLe32(p + 16);
    f->centre = GetWindow(p + 20);
    for (int s = 0; s < kSideCount; s++) {
        f->closedShare[s] = GetLimits(p + kSideOffset[s]);
        f->opening[s] = GetLimits(p + kSideOffset[s] + 4);
        f->side[s] = GetLe32(p + kSideOffset[s] + 8);
    }
    f->flags = GetLe32(p + 72);
}

void EncodeFeature(const TextCharFeature& f, uint8_t* p) {
    PutWindow(p, f.seed);
    PutWindow(p + 4, f.rowTrace);
    PutWindow(p + 8, f.columnTrace);
    p[12] = f.minimumWidth;
    p[13] = f.minimumHeight;
    // The unread bytes are written back as they came, so decoding and encoding a record keeps
    // them.
    p[14] = f.unread[0];
    p[15] = f.unread[1];
    PutLe32(p + 16, f.extentOptions);
    PutWindow(p + 20, f.centre);
    for (int s = 0; s < kSideCount; s++) {
        PutLimits(p + kSideOffset[s], f.closedShare[s]);
        PutLimits(p + kSideOffset[s] + 4, f.opening[s]);
        PutLe32(p + kSideOffset[s] + 8, f.side[s]);
    }
    PutLe32(p + 72, f.flags);
}

// ---- The image --------------------------------------------------------------

struct CharImage {
    const uint8_t* pixels;
    int rowBytes, width, height;

    // Outside the image counts as ink, so that no walk leaves it.
    bool White(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        // The lowest bit of a byte is its leftmost pixel, and a set bit is ink: pixel 10 is bit 2
        // of byte 1.
        return !((pixels[size_t(y) * rowBytes + (x >> 3)] >> (x & 7)) & 1);
    }
};

// The character box and the steps of one match.
struct CharBox {
    int left, top, right, bottom, w, h;
    int across, down;

    // Definitions measure in sixteenths of the box, whatever its size. In a box 20 wide, 4 units
    // are 4 * 20 / 16 = 5 pixels from the left edge; fractions are cut off.
    int X(int units) const { return left + int(units * double(w) / 16); }
    int Y(int units) const { return top + int(units * double(h) / 16); }
};

// A window in pixels: x from x0 (inclusive) to x1 (exclusive), y likewise.
struct PixelWindow {
    int x0, x1, y0, y1;
    bool Inside(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The start is held at the last pixel and the end at one past the first, so a window from 16 to 16
// still covers the last column. The clamps need a box at least one pixel wide and high, which
// MatchTextCharTemplate checks before any window is made.
PixelWindow ToPixels(const TextCharWindow& win, const CharBox& box) {
    PixelWindow p;
    p.x0 = std::min(box.X(win.xFrom), box.right - 1);
    p.x1 = std::clamp(box.X(win.xTo), box.left + 1, box.right);
    p.y0 = std::min(box.Y(win.yFrom), box.bottom - 1);
    p.y1 = std::clamp(box.Y(win.yTo), box.top + 1, box.bottom);
    return p;
}

// ---- Traced regions ---------------------------------------------------------

// A row's white run (from `low` inclusive to `high` exclusive) at `at`, or a
// column's with rows and columns exchanged.
struct RunEntry {
    int low, high, at;
    bool lowOpen, highOpen;
    // Compares position only; whether the ends were open plays no part when a repeated region is
    // looked for.
    bool operator==(const RunEntry& o) const { return low == o.low && high == o.high && at == o.at; }
};

// closedShare is a percentage, and opening is in pixels from the box's left or top edge. A default
// object, with found false, stands for a feature that has no region.
struct FeatureMeasures {
    bool found = false;
    int left = 0, right = 0, top = 0, bottom = 0;
    double angle[kSideCount] = {};
    int closedShare[kSideCount] = {};
    double opening[kSideCount] = {};
    bool hasEntries[kSideCount] = {};
    // The region's runs, kept so that later features avoid it and a cached
    // feature takes part in that exclusion like a traced one.
    std::vector<RunEntry> rows, columns;
};

// The first five fields are the key: all that steers seed and trace except the bridging bits of
// the sides. The limits are not in it, since they are applied to the measures afterwards.
struct CacheEntry {
    TextCharWindow seed, rowTrace, columnTrace;
    int32_t unusable, options;
    FeatureMeasures measures;
};

// Cleared with the first definition tried for a character. One page is read
// at a time, by the page-reading thread only.
std::vector<CacheEntry> gCache;

bool SameWindow(const TextCharWindow& a, const TextCharWindow& b) {
    return a.xFrom == b.xFrom && a.xTo == b.xTo && a.yFrom == b.yFrom && a.yTo == b.yTo;
}

// The key names neither image nor box, so a hit is valid just for the character the cache was
// filled with. The pointer goes stale when Remember grows the vector, so the caller copies the
// measures at once.
const CacheEntry* FindCached(const TextCharFeature& f) {
    for (const CacheEntry& e : gCache)
        if (SameWindow(e.seed, f.seed) && SameWindow(e.rowTrace, f.rowTrace) &&
            SameWindow(e.columnTrace, f.columnTrace) && e.unusable == (f.flags & kFeatureUnusable) &&
            e.options == (f.extentOptions & 15))
            return &e;
    return nullptr;
}

void Remember(const TextCharFeature& f, const FeatureMeasures& m) {
    // A full cache costs time, not correctness of the lookup: a feature that is not stored is
    // searched for again by the next definition.
    if (int(gCache.size()) >= kMaxCachedFeatures) return;
    gCache.push_back(
        {f.seed, f.rowTrace, f.columnTrace, f.flags & kFeatureUnusable, f.extentOptions & 15, m});
}

// True when (x, y) lies in a region an earlier feature traced.
bool InEarlierRegion(const std::vector<const FeatureMeasures*>& earlier, int x, int y) {
    for (const FeatureMeasures* m : earlier) {
        for (const RunEntry& r : m->rows)
            if (r.at == y && x >= r.low && x < r.high) return true;
        for (const RunEntry& c : m->columns)
            if (c.at == x && y >= c.low && y < c.high) return true;
    }
    return false;
}

// Picks the white pixel where tracing starts: the middle of the seed window if it is white and
// unclaimed, else the nearest such pixel on the step grid. On false, *sx and *sy are left unset.
bool FindSeed(const CharImage& image, const CharBox& box, const TextCharFeature& f,
              const std::vector<const FeatureMeasures*>& earlier, int* sx, int* sy) {
    auto counts = [&](int x, int y) { return image.White(x, y) && !InEarlierRegion(earlier, x, y); };
    // From and to are summed, so dividing by 32 gives the middle in sixteenths: a window from 4 to
    // 12 in a box 40 wide gives 16 * 40 / 32 = 20.
    int cx =
        std::clamp(box.left + int((f.seed.xFrom + f.seed.xTo) * double(box.w) / 32), box.left, box.right - 1);
    int cy =
        std::clamp(box.top + int((f.seed.yFrom + f.seed.yTo) * double(box.h) / 32), box.top, box.bottom - 1);
    if (counts(cx, cy)) {
        *sx = cx;
        *sy = cy;
        return true;
    }
    PixelWindow win = ToPixels(f.seed, box);
    long best = -1;
    for (int y = win.y0; y < win.y1; y += box.down)
        for (int x = win.x0; x < win.x1; x += box.across) {
            if (!counts(x, y)) continue;
            long d = long(x - cx) * (x - cx) + long(y - cy) * (y - cy);
            // Squared distances order like real ones, so no root is taken. On a tie the earlier
            // pixel stays, that is the upper one, then the left one.
            if (best >= 0 && d >= best) continue;
            best = d;
            *sx = x;
            *sy = y;
            if (d == 0) return true;
        }
    return best >= 0;
}

// One end of a run: the walk from `from` by `step` (negative or positive)
// along a line of the window, through ink first, then the white run, to the
// first ink beyond it. `white(pos)` reads the line; `inside(pos)` bounds the
// window. Sets *end and *open; *firstWhite is the first white position when
// the run was met only after ink (else unchanged). False when the walk left
// the window before meeting white.
template <typename White, typename Inside>
bool WalkToEnd(int from, int step, bool bridge, White white, Inside inside, int* end, bool* open,
               int* firstWhite) {
    // With step -1 from ink at 5, white at 3 and 2 and ink at 1, the walk sets *firstWhite to 3
    // and *end to 1. A closed end is thus the position of the stopping ink, not of the last white.
    int pos = from;
    bool throughInk = false;
    while (inside(pos) && !white(pos)) {
        pos += step;
        throughInk = true;
    }
    if (!inside(pos)) return false;
    if (throughInk) *firstWhite = pos;
    int lastTried = pos;
    for (;;) {
        // The white run reached the window's edge: the end is the last position tried inside it,
        // and the side counts as open there.
        if (!inside(pos)) {
            *end = lastTried;
            *open = true;
            return true;
        }
        lastTried = pos;
        if (white(pos)) {
            pos += step;
            continue;
        }
        // Jumps ink one step thick when white follows inside the window. Thicker ink, or ink at
        // the window's edge, still closes the run.
        if (bridge && inside(pos + step) && white(pos + step)) {
            pos += step;
            continue;
        }
        *end = pos;
        *open = false;
        return true;
    }
}

// The runs of the region through the seed along one axis: rows when
// `byRows`, columns otherwise. Entries come in top-to-bottom (left-to-right)
// order.
std::vector<RunEntry> TraceRuns(const CharImage& image, const CharBox& box, const TextCharFeature& f, int sx,
                                int sy, bool byRows) {
    PixelWindow win = ToPixels(byRows ? f.rowTrace : f.columnTrace, box);
    // Along: the axis a run lies on; across: the axis the walk steps over.
    const int alongStep = byRows ? box.across : box.down;
    const int crossStep = byRows ? box.down : box.across;
    const int along0 = byRows ? win.x0 : win.y0, along1 = byRows ? win.x1 : win.y1;
    const int cross0 = byRows ? win.y0 : win.x0, cross1 = byRows ? win.y1 : win.x1;
    // The low end of a row is its left side and that of a column its top, so each end follows the
    // bridging bit of its own side.
    const bool bridgeLow = f.side[byRows ? kSideLeft : kSideTop] & kSideBridgeGaps;
    const bool bridgeHigh = f.side[byRows ? kSideRight : kSideBottom] & kSideBridgeGaps;
    // The seed window and the trace window are separate, so the seed can lie outside the latter;
    // without the clamp WalkToEnd would start outside and fail at once.
    const int seedAlong = std::clamp(byRows ? sx : sy, along0, along1 - 1);
    const int seedCross = byRows ? sy : sx;

    // Finds the run on one line, starting from the seed's position along it, not from the run of
    // the line before. False means the line holds no usable run, which ends the walk in that
    // direction.
    auto traceLine = [&](int line, RunEntry* entry) {
        auto white = [&](int pos) { return byRows ? image.White(pos, line) : image.White(line, pos); };
        auto inside = [&](int pos) { return pos >= along0 && pos < along1; };
        bool any = false;
        // Samples the line at the walk's step and gives up early when it is all ink.
        for (int pos = along0; pos < along1 && !any; pos += alongStep) any = white(pos);
        if (!any) return false;
        bool haveLow = false, haveHigh = false;
        int low = 0, high = 0;
        bool lowOpen = false, highOpen = false;
        int met = -1;
        if (WalkToEnd(seedAlong, -alongStep, bridgeLow, white, inside, &low, &lowOpen, &met)) {
            haveLow = true;
            if (met >= 0) {
                // The low walk began on ink and met white at `met`, so the ink just above it is
                // the run's high end and the second walk is not needed. With white at 2 and 3 and
                // the seed at 5, met is 3, low 1 and high 4.
                high = met + alongStep;
                haveHigh = true;
            }
        }
        if (!haveHigh) {
            met = -1;
            // Runs when the seed's position is white, or when the low walk found nothing but ink.
            // In the second case the white lies on the high side and its low end follows from
            // `met`.
            if (WalkToEnd(seedAlong, alongStep, bridgeHigh, white, inside, &high, &highOpen, &met)) {
                haveHigh = true;
                if (met >= 0) {
                    low = met - alongStep;
                    lowOpen = false;
                    haveLow = true;
                }
            }
        }
        if (!haveLow || !haveHigh) return false;
        *entry = {low, high, line, lowOpen, highOpen};
        return true;
    };

    std::vector<RunEntry> before, after;
    // Steps from line to line while each run overlaps the one before, which keeps the region
    // connected.
    auto walk = [&](int start, int step, std::vector<RunEntry>& out, const RunEntry* previous) {
        RunEntry last{};
        bool haveLast = previous != nullptr;
        if (previous) last = *previous;
        for (int line = start; line >= cross0 && line < cross1; line += step) {
            RunEntry e;
            if (!traceLine(line, &e)) break;
            // Low ends stand on ink, hence the one-pixel corrections. After a run with ends 10 and
            // 20, white 11 to 19, a run with low end 19 shares no column and stops the walk, while
            // low end 18 shares column 19 and goes on.
            if (haveLast && (e.high - 1 <= last.low || last.high <= e.low + 1)) break;
            out.push_back(e);
            last = e;
            haveLast = true;
        }
    };
    // The seed's own line goes into `before` as its front, so the second walk starts one step
    // further on and no line is entered twice.
    walk(seedCross, -crossStep, before, nullptr);
    // Going the other way, the first line must overlap the seed's line.
    walk(seedCross + crossStep, crossStep, after, before.empty() ? nullptr : &before.front());
    // `before` was filled moving away from the seed, so it is reversed to give ascending order,
    // which MeasureSide's points and RoundedMean's trimming rely on.
    std::vector<RunEntry> all(before.rbegin(), before.rend());
    all.insert(all.end(), after.begin(), after.end());
    return all;
}

// Averages one end over the runs, leaving out the first and last line when there are three or
// more. Low ends 9, 5, 4 and 8 with add 1 give (6 + 5) / 2 = 5.5, rounded to 6. The list must not
// be empty; Extents sees to that.
int RoundedMean(const std::vector<RunEntry>& entries, bool lowEnd, int add) {
    size_t from = 0, to = entries.size();
    if (entries.size() >= 3) {
        from = 1;
        to--;
    }
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += (lowEnd ? entries[i].low + add : entries[i].high);
    return int(std::lround(sum / double(to - from)));
}

// The extents of a region from its runs: rows give left and right, columns
// top and bottom; the options say which may widen and whether the averaged
// sides replace the outermost ones.
void Extents(const std::vector<RunEntry>& runs, int step, bool averaged, int* low, int* high) {
    // Without averaging, the outermost ends that TraceFeature gathered stay as they are.
    if (!averaged || runs.empty()) return;
    if (runs.size() == 2) {
        // Two runs are too few to trim, so the longer one decides alone; with equal lengths the
        // first does.
        const RunEntry& r = runs[0].high - runs[0].low >= runs[1].high - runs[1].low ? runs[0] : runs[1];
        *low = r.low;
        *high = r.high;
        return;
    }
    *low = RoundedMean(runs, true, step);
    *high = RoundedMean(runs, false, 0);
}

// Sums up one side of the region from the matching end of each run: its direction, the percentage
// of closed ends and the mean place of the open ones.
void MeasureSide(const std::vector<RunEntry>& runs, bool lowEnd, bool rows, int boxOrigin, FeatureMeasures& m,
                 int side) {
    m.hasEntries[side] = !runs.empty();
    std::vector<SegmentPoint> points;
    int closed = 0, open = 0;
    double openSum = 0;
    for (const RunEntry& r : runs) {
        int end = lowEnd ? r.low : r.high;
        bool isOpen = lowEnd ? r.lowOpen : r.highOpen;
        // Points are stored as x, y: a row's end is an x on line y, a column's end a y on column
        // x.
        points.push_back(rows ? SegmentPoint{end, r.at, 0} : SegmentPoint{r.at, end, 0});
        if (isOpen) {
            open++;
            openSum += r.at - boxOrigin;
        } else {
            closed++;
        }
    }
    MeanSegmentAngle(points.data(), int(points.size()), &m.angle[side]);
    // Three closed ends out of four give 75. The test for no runs also avoids a division by zero.
    m.closedShare[side] = runs.empty() ? 0 : closed * 100 / int(runs.size());
    // Without open ends the opening is 0, so a minimum opening of at least one pixel makes a fully
    // closed side a fault.
    m.opening[side] = open ? openSum / open : 0;
}

FeatureMeasures TraceFeature(const CharImage& image, const CharBox& box, const TextCharFeature& f, int sx,
                             int sy) {
    FeatureMeasures m;
    m.found = true;
    // The extents start as the seed's single pixel and grow, so they are defined even when neither
    // trace yields a run.
    m.left = m.right = sx;
    m.top = m.bottom = sy;
    m.rows = TraceRuns(image, box, f, sx, sy, true);
    m.columns = TraceRuns(image, box, f, sx, sy, false);
    // Bits 2 and 3 of the options rule top and bottom, bits 0 and 1 left and right. The fixed
    // setting keeps the lines of the other trace from widening that pair.
    const bool rowsFixed = (f.extentOptions & 12) == kExtentRowsFixed;
    const bool columnsFixed = (f.extentOptions & 3) == kExtentColumnsFixed;
    for (const RunEntry& r : m.rows) {
        m.left = std::min(m.left, r.low);
        m.right = std::max(m.right, r.high);
        if (!rowsFixed) {
            m.top = std::min(m.top, r.at);
            m.bottom = std::max(m.bottom, r.at);
        }
    }
    for (const RunEntry& c : m.columns) {
        m.top = std::min(m.top, c.low);
        m.bottom = std::max(m.bottom, c.high);
        if (!columnsFixed) {
            m.left = std::min(m.left, c.at);
            m.right = std::max(m.right, c.at);
        }
    }
    // Has to follow both loops, because averaging overwrites the outermost values they gathered.
    // Zero in a pair of option bits asks for it.
    Extents(m.rows, box.across, (f.extentOptions & 3) == 0, &m.left, &m.right);
    Extents(m.columns, box.down, (f.extentOptions & 12) == 0, &m.top, &m.bottom);
    // An opening lies along its side: at a column of the top or bottom side,
    // a row of the left or right side.
    MeasureSide(m.columns, true, false, box.left, m, kSideTop);
    MeasureSide(m.columns, false, false, box.left, m, kSideBottom);
    MeasureSide(m.rows, true, true, box.top, m, kSideLeft);
    MeasureSide(m.rows, false, true, box.top, m, kSideRight);
    return m;
}

// Tests a side's angle in degrees against its class. Class 4 accepts exactly what 2 or 3 accepts,
// and classes outside 1 to 4 accept any angle. The ranges overlap: 12 degrees on a top side meets
// 1, 3 and 4.
bool DirectionMet(int directionClass, bool horizontalSide, double a) {
    switch (directionClass) {
    case 1: return horizontalSide ? (a >= -15 && a <= 15) || a <= -165 || a >= 165 : a >= 75 && a <= 105;
    case 2:
        return horizontalSide ? (a >= 90 && a < 170) || (a >= -90 && a < -10)
                              : (a >= -80 && a <= 0) || a >= 100;
    case 3:
        return horizontalSide ? (a > 10 && a <= 90) || (a > -170 && a <= -90)
                              : (a >= 0 && a <= 80) || a <= -100;
    case 4:
        return horizontalSide ? (a > 10 && a < 170) || (a > -170 && a < -10)
                              : (a >= -80 && a <= 80) || a >= 100 || a <= -100;
    default: return true;
    }
}

// Faults of a found region against its feature; penalties within the limits
// go straight to *penalty.
int CountFaults(const FeatureMeasures& m, const TextCharFeature& f, const CharBox& box, int s, int* penalty) {
    int faults = 0;
    // Left and right share the row runs, top and bottom the column runs, so a trace without runs
    // counts as two faults.
    for (int side = 0; side < kSideCount; side++)
        if (!m.hasEntries[side]) faults++;
    // A minimum of 8 units in a box 20 wide asks for 10 pixels; a region 9 wide gets two faults. A
    // minimum that comes to 0 pixels is not tested.
    int minWidth = int(f.minimumWidth * double(box.w) / 16);
    if (minWidth > 0 && m.right - m.left < minWidth) faults += 2;
    int minHeight = int(f.minimumHeight * double(box.h) / 16);
    if (minHeight > 0 && m.bottom - m.top < minHeight) faults += 2;
    // The middle is taken relative to the box, and each range includes its start but not its end.
    int cx = (m.left + m.right) / 2 - box.left, cy = (m.top + m.bottom) / 2 - box.top;
    if (cx < box.X(f.centre.xFrom) - box.left || cx >= box.X(f.centre.xTo) - box.left ||
        cy < box.Y(f.centre.yFrom) - box.top || cy >= box.Y(f.centre.yTo) - box.top)
        faults += 2;
    for (int side = 0; side < kSideCount; side++) {
        bool horizontal = side == kSideTop || side == kSideBottom;
        if (!DirectionMet(f.side[side] & kSideDirectionMask, horizontal, m.angle[side])) faults++;
        const TextCharLimits& share = f.closedShare[side];
        int c = m.closedShare[side];
        // Outside the hard limits is a fault; between hard and ideal limits the distance is
        // charged directly. With idealLow 80, a share of 60 and s = 10, that is 20 * 10 / 20 = 10
        // points.
        if (c < share.minimum || c > share.maximum)
            faults++;
        else
            *penalty += std::max({0, share.idealLow - c, c - share.idealHigh}) * s / 20;
        const TextCharLimits& opening = f.opening[side];
        double unit = (horizontal ? box.w : box.h) / 16.0;
        // Limits are cut to whole pixels while the measured mean keeps its fraction: 3 units in a
        // box 40 wide are 7.5, so 7.
        double lo = int(opening.minimum * unit), hi = int(opening.maximum * unit);
        double idealLo = int(opening.idealLow * unit), idealHi = int(opening.idealHigh * unit);
        double o = m.opening[side];
        if (o < lo || o > hi)
            faults++;
        else
            *penalty += int(std::max({0.0, idealLo - o, o - idealHi}) * s / 20);
    }
    return faults;
}

}  // namespace

// Reads up to byte 779 of the record, so the caller must supply at least 780 bytes.
void DecodeTextCharTemplate(const uint8_t* record, TextCharTemplate* out) {
    out->code = record[0];
    std::memcpy(out->unread, record + 1, 7);
    for (int i = 0; i < kTextCharFeatures; i++)
        DecodeFeature(record + 8 + i * kTextCharFeatureBytes, &out->features[i]);
    out->metrics = uint32_t(GetLe32(record + 768));
    std::memcpy(out->aspect, record + 772, 4);
    out->firstPass = GetLe32(record + 776);
}

// Must keep the same offsets as DecodeTextCharTemplate, or written records no longer read back.
void EncodeTextCharTemplate(const TextCharTemplate& in, uint8_t* record) {
    record[0] = in.code;
    std::memcpy(record + 1, in.unread, 7);
    for (int i = 0; i < kTextCharFeatures; i++)
        EncodeFeature(in.features[i], record + 8 + i * kTextCharFeatureBytes);
    PutLe32(record + 768, int32_t(in.metrics));
    std::memcpy(record + 772, in.aspect, 4);
    PutLe32(record + 776, in.firstPass);
}

// Old entries stay in memory but are out of reach, since matching checks the index against the
// count.
void ClearTextCharTemplates() { TextCharTable.count = 0; }

// Replaces the table even when the data fall short: with 5 records declared and 3 whole ones
// present, those 3 are loaded and the result is kShort. Fewer than 4 bytes leave the table empty.
TextCharLoad LoadTextCharTemplates(const uint8_t* bytes, size_t size) {
    ClearTextCharTemplates();
    if (size < 4) return TextCharLoad::kShort;
    uint32_t declared = uint32_t(GetLe32(bytes));
    // The division drops an incomplete record at the end.
    size_t present = (size - 4) / kTextCharRecordBytes;
    size_t wanted = std::min<size_t>(declared, kMaxTextCharTemplates);
    size_t take = std::min(wanted, present);
    for (size_t i = 0; i < take; i++)
        DecodeTextCharTemplate(bytes + 4 + i * kTextCharRecordBytes, &TextCharTable.entries[i]);
    TextCharTable.count = int32_t(take);
    // Tested before the overflow case, so data that both declare too many and hold too few report
    // kShort.
    if (take < wanted) return TextCharLoad::kShort;
    return declared > uint32_t(kMaxTextCharTemplates) ? TextCharLoad::kTooMany : TextCharLoad::kLoaded;
}

// Scores one definition against one box. 100 is a perfect fit; 0 or less is none, and the result
// can be negative. `first` must be true on the first call for each new character.
int MatchTextCharTemplate(const uint8_t* pixels, int rowWordsMinus1, int height, int left, int top, int right,
                          int bottom, int index, bool first) {
    // Comes before every early return, because ReadTextChar sets `first` only once: a definition
    // rejected for its shape must still clear the last character's measures.
    if (first) gCache.clear();
    if (index < 0 || index >= TextCharTable.count || !pixels) return 0;
    const TextCharTemplate& d = TextCharTable.entries[index];
    CharBox box{left, top, right, bottom, right - left, bottom - top, 1, 1};
    // The aspect values are two fractions, so both denominators have to be non-zero before the
    // division below.
    if (box.w <= 0 || box.h <= 0 || d.aspect[1] == 0 || d.aspect[3] == 0) return 0;
    float ratio = float(box.w) / float(box.h);
    // A box of 10 by 20 has ratio 0.5 and passes limits of 2/5 and 3/5; both limits are included.
    if (float(d.aspect[0]) / float(d.aspect[1]) > ratio || ratio > float(d.aspect[2]) / float(d.aspect[3]))
        return 0;
    const int count = std::min(d.FeatureCount(), kTextCharFeatures);
    // A definition without features is judged by its proportions alone.
    if (count == 0) return 100;
    int weight = 0;
    for (int i = 0; i < count; i++)
        weight += (d.features[i].flags & kFeatureKindMask) == kFeatureOptional ? 1 : 2;
    // Penalties shrink as a definition has more to check. Five non-optional features weigh 10: s
    // is 30 / 4 = 7, a missing normal feature costs 20 and each fault 10.
    const int s = std::min(10, (300 / weight) / 4);
    // Boxes under 64 pixels are walked pixel by pixel; one 96 wide is sampled at every third
    // column.
    box.across = std::max(1, box.w / 32);
    box.down = std::max(1, box.h / 32);
    // Rows are whole 32-bit words, given as their count less one: 0 means 4 bytes and 32 pixels.
    CharImage image{pixels, (rowWordsMinus1 + 1) * 4, (rowWordsMinus1 + 1) * 32, height};

    int penalty = 0;
    // The regions of this definition's features so far (found ones only).
    std::vector<FeatureMeasures> traced;
    traced.reserve(count);
    // No step lowers the penalty, so past 100 the remaining features cannot rescue the score.
    for (int i = 0; i < count && penalty <= 100; i++) {
        const TextCharFeature& f = d.features[i];
        std::vector<const FeatureMeasures*> earlier;
        // The pointers stay valid through the round, since `traced` grows only at its end; the
        // list is built anew for each feature.
        for (const FeatureMeasures& m : traced) earlier.push_back(&m);
        FeatureMeasures m;
        if (const CacheEntry* cached = FindCached(f)) {
            m = cached->measures;
        } else {
            int sx = 0, sy = 0;
            if (!(f.flags & kFeatureUnusable) && FindSeed(image, box, f, earlier, &sx, &sy))
                m = TraceFeature(image, box, f, sx, sy);
            // Misses are stored too, so later definitions with the same key skip the search.
            Remember(f, m);
        }
        const int kind = f.flags & kFeatureKindMask;
        if (!m.found) {
            if (kind == kFeatureRequired) return 0;
            // An optional feature that is absent costs just s, a normal one its share of 200; a
            // required one has already ended the match.
            penalty += kind == kFeatureOptional ? s : kMissingPenalty / weight;
            continue;
        }
        int faults = CountFaults(m, f, box, s, &penalty);
        bool faulty = faults > 0;
        for (const FeatureMeasures* e : earlier) {
            // A cached region skipped FindSeed's exclusion, so it may be the very one an earlier
            // feature used. Runs are compared at equal positions, and just between regions with
            // the same numbers of rows and columns.
            if (e->rows.size() != m.rows.size() || e->columns.size() != m.columns.size()) continue;
            for (size_t k = 0; k < m.rows.size(); k++)
                if (m.rows[k] == e->rows[k]) {
                    penalty += kRegionReusedPenalty;
                    faulty = true;
                }
            for (size_t k = 0; k < m.columns.size(); k++)
                if (m.columns[k] == e->columns[k]) {
                    penalty += kRegionReusedPenalty;
                    faulty = true;
                }
        }
        // With weight 10, two faults cost 20 and five cost 30. CountFaults has already added the
        // milder deviations to the penalty.
        if (faulty) penalty += std::min(faults, kMaxFaults) * 100 / weight;
        traced.push_back(std::move(m));
    }
    return 100 - penalty;
}

// Returns the best score and writes its character and a closing zero, so `result` needs room for
// two chars. When nothing fits, the score is 0 and the string empty.
int ReadTextChar(const uint8_t* pixels, int rowWordsMinus1, int height, int left, int top, int right,
                 int bottom, char* result, bool firstPass, bool onlyX) {
    result[0] = 0;
    int bestScore = 0, bestFeatures = 0, bestPreference = 0;
    // Shared by both passes, so the second one reuses the regions traced in the first.
    bool first = true;
    auto pass = [&](bool firstPassDefinitions) {
        for (int i = 0; i < TextCharTable.count; i++) {
            const TextCharTemplate& d = TextCharTable.entries[i];
            if ((d.firstPass != 0) != firstPassDefinitions) continue;
            // onlyX narrows the first pass alone; if that gives no perfect score, the second pass
            // still tries all its definitions.
            if (firstPassDefinitions && onlyX && d.code != 'x') continue;
            int score =
                MatchTextCharTemplate(pixels, rowWordsMinus1, height, left, top, right, bottom, i, first);
            first = false;
            // A score of 0 is no fit: it never names a character, whatever
            // its feature count.
            if (score <= 0) continue;
            // On equal scores, more features or a higher preference is enough by itself, so the
            // order of the table can decide between two definitions that each lead in one.
            bool better =
                score > bestScore ||
                (score == bestScore && (d.FeatureCount() > bestFeatures || d.Preference() > bestPreference));
            if (!better) continue;
            bestScore = score;
            bestFeatures = d.FeatureCount();
            bestPreference = d.Preference();
            result[0] = char(d.code);
            result[1] = 0;
        }
    };
    if (firstPass) {
        pass(true);
        // Just a perfect 100 ends the reading here. Anything lower stays as the score that the
        // second pass has to beat.
        if (bestScore > 99) return bestScore;
    }
    pass(false);
    return bestScore;
}
