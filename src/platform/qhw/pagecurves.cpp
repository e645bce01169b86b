// pagecurves.cpp: ties and slurs parted from the notes they touch on a
// handwritten page. A tie or slur touching its heads (or drawn through one)
// leaves the page in one piece with their notes; the recogniser reads a curve
// only as a stroke of its own.
#include "platform/qhw/pagecurves.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <utility>

namespace {
namespace pagecurves {  // its own names: the library may be built as one unit

// A tie or slur touching the heads it joins leaves the page in one piece with
// their notes: its thin bowed line is parted from the heads' blobs.
const int kCurveMinExtentPct = 100;         // of a space: the line's box is this long at least
const int kCurveMinBowPct = 15;             // of a space: it bows this far from the line between its ends
const int kCurveMaxColumnRunPct = 120;      // of a space: a longer upright run is a stem's
const int kCurveMaxInkTimes = 2;            // its ink at most this times a pen's width along its box's sides
const int kCurveMinOnceColumnsPct = 85;     // of its columns hold one run of it: an open line
const int kHeadBlobMinWidthPct = 60;        // of a space: a head's blob is this wide at least
const int kHeadBlobMinInkPct = 30;          // of a space squared: a head's blob (or a beam's) holds this much
const int kCurveFreeEndMinExtentPct = 150;  // of a space: a curve from one head alone is this long
const int kCurveEndStretchPct = 25;         // of its length (half a space at most): each end's stretch

// A slur drawn through a head leaves it as two lines either side.
const int kThroughMinLinePct = 50;      // of a space, times a pen's width: a line's ink, at least
const int kThroughMinLengthPct = 40;    // of a space: from one line's entry to the other's
const int kThroughMaxTurnDegrees = 30;  // between either line's way in and the way across
const int kThroughMinDepthPct = 10;     // of a space: the way across lies this deep in the head

struct Piece {
    int32_t left, top, right, bottom;    // page pixels, right and bottom exclusive
    const std::vector<int32_t>& pixels;  // band indices
};

// Square min or max filter of radius r over a w x h grid of 0/1 cells, rows then columns.
std::vector<uint8_t> FilterSquare(const std::vector<uint8_t>& cell, int32_t w, int32_t h, int32_t r,
                                  bool erode) {
    std::vector<uint8_t> across(cell.size()), out(cell.size());
    auto pick = [&](const std::vector<uint8_t>& from, int32_t x, int32_t y, int32_t dx, int32_t dy) {
        uint8_t v = erode ? 1 : 0;
        for (int32_t k = -r; k <= r; k++) {
            const int32_t nx = x + k * dx, ny = y + k * dy;
            const uint8_t c =
                nx < 0 || ny < 0 || nx >= w || ny >= h ? 0 : from[size_t(ny) * size_t(w) + size_t(nx)];
            v = erode ? std::min(v, c) : std::max(v, c);
        }
        return v;
    };
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) across[size_t(y) * size_t(w) + size_t(x)] = pick(cell, x, y, 1, 0);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) out[size_t(y) * size_t(w) + size_t(x)] = pick(across, x, y, 0, 1);
    return out;
}

// Whether nearly every column of a line (cells labelled `id` in the box) holds
// one run of it: an open line, not a head's outline closing round its middle.
bool CrossedOnce(const std::vector<int32_t>& label, int32_t id, int32_t w, int32_t left, int32_t right,
                 int32_t top, int32_t bottom) {
    int32_t once = 0, inked = 0;
    for (int32_t x = left; x < right; x++) {
        int32_t runs = 0;
        bool in = false;
        for (int32_t y = top; y < bottom; y++) {
            const bool on = label[size_t(y) * size_t(w) + size_t(x)] == id;
            runs += on && !in;
            in = on;
        }
        inked += runs > 0;
        once += runs == 1;
    }
    return inked > 0 && once * 100 >= inked * kCurveMinOnceColumnsPct;
}

// Whether a line (cells labelled `id`) runs from a head: one end (its first
// or last stretch along its longer side, `axis` 0 across, 1 down) touches a
// head-sized blob and the other another, or nothing at all (a tie whose far
// end the pen did not bring onto its head). A flag leaves a stem.
bool RunsFromAHead(const std::vector<int32_t>& members, const std::vector<int32_t>& label, int32_t id,
                   const std::vector<uint8_t>& cell, const std::vector<int32_t>& blobOf,
                   const std::vector<int32_t>& headBlobs, int32_t w, int32_t h, int axis, int32_t sp) {
    auto key = [&](int32_t c) { return axis == 0 ? c % w : c / w; };
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (int32_t c : members) {
        low = std::min(low, key(c));
        high = std::max(high, key(c));
    }
    const int32_t reach = std::max(1, std::min((high - low) * kCurveEndStretchPct / 100, sp / 2));
    std::set<int32_t> heads[2];
    bool touches[2] = {false, false};
    for (int32_t c : members) {
        const int32_t x = c % w, y = c / w, k = key(c);
        if (k > low + reach && k < high - reach) continue;
        const int end = k <= low + reach ? 0 : 1;
        for (int32_t dy = -1; dy <= 1; dy++)
            for (int32_t dx = -1; dx <= 1; dx++) {
                const int32_t nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const size_t n = size_t(ny) * size_t(w) + size_t(nx);
                if (!cell[n] || label[n] == id) continue;
                touches[end] = true;
                if (std::find(headBlobs.begin(), headBlobs.end(), blobOf[n]) != headBlobs.end())
                    heads[end].insert(blobOf[n]);
            }
    }
    for (int32_t a : heads[0])
        for (int32_t b : heads[1])
            if (a != b) return true;
    // Left free at one end, it is longer than a ledger line crossing the
    // stem beside its head.
    if ((high - low) * 100 < sp * kCurveFreeEndMinExtentPct) return false;
    return (!heads[0].empty() && !touches[1]) || (!heads[1].empty() && !touches[0]);
}

// Where a line's end meets a head's blob: the point it enters at and the way
// it runs there.
struct LineEntry {
    int32_t blob;
    double x, y, dx, dy;
};

// Each line's entries into head-sized blobs at its two ends (its first and
// last stretch along its longer side).
std::vector<LineEntry> LineEntries(const std::vector<int32_t>& members, const std::vector<int32_t>& blobOf,
                                   const std::vector<int32_t>& headBlobs, int32_t w, int32_t h, int32_t sp) {
    int32_t left = w, right = 0, top = h, bottom = 0;
    for (int32_t c : members) {
        left = std::min(left, c % w);
        right = std::max(right, c % w + 1);
        top = std::min(top, c / w);
        bottom = std::max(bottom, c / w + 1);
    }
    const bool flat = right - left >= bottom - top;
    auto key = [&](int32_t c) { return flat ? c % w : c / w; };
    const int32_t low = flat ? left : top, high = (flat ? right : bottom) - 1;
    const int32_t reach = std::max(1, std::min((high - low) * kCurveEndStretchPct / 100, sp / 2));
    std::vector<LineEntry> out;
    for (int end = 0; end < 2; end++) {
        auto distance = [&](int32_t c) { return end == 0 ? key(c) - low : high - key(c); };
        // The stretch further in gives the way the line runs into its end.
        double ix = 0, iy = 0;
        int32_t inner = 0;
        for (int32_t c : members)
            if (distance(c) > reach && distance(c) <= 2 * reach) {
                ix += c % w;
                iy += c / w;
                inner++;
            }
        if (inner == 0) continue;
        ix /= inner;
        iy /= inner;
        std::vector<std::pair<int32_t, std::array<double, 3>>> at;  // blob, x sum, y sum, count
        for (int32_t c : members) {
            if (distance(c) > reach) continue;
            const int32_t x = c % w, y = c / w;
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++) {
                    const int32_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int32_t b = blobOf[size_t(ny) * size_t(w) + size_t(nx)];
                    if (b < 0 || std::find(headBlobs.begin(), headBlobs.end(), b) == headBlobs.end())
                        continue;
                    auto it = std::find_if(at.begin(), at.end(), [&](const auto& e) { return e.first == b; });
                    if (it == at.end()) {
                        at.emplace_back(b, std::array<double, 3>{});
                        it = at.end() - 1;
                    }
                    it->second[0] += x;
                    it->second[1] += y;
                    it->second[2] += 1;
                }
        }
        for (const auto& [b, sum] : at) {
            const double ex = sum[0] / sum[2], ey = sum[1] / sum[2];
            const double len = std::hypot(ex - ix, ey - iy);
            if (len > 0) out.push_back({b, ex, ey, (ex - ix) / len, (ey - iy) / len});
        }
    }
    return out;
}

// Lines either side of one head that run on into each other through its
// middle, as a slur drawn through the head does, are joined: each line's
// group (the index of one line of it; a line alone is its own), and per line the head's
// cells it runs through (along the segment between the two lines' entries,
// a pen's width wide). Ties either side of a head enter it at its edge,
// turned away from each other.
std::vector<int32_t> JoinLinesThroughHeads(const std::vector<std::vector<int32_t>>& parts,
                                           const std::vector<int32_t>& partOf,
                                           const std::vector<uint8_t>& cell,
                                           const std::vector<int32_t>& blobOf,
                                           const std::vector<int32_t>& headBlobs, int32_t w, int32_t h,
                                           int32_t sp, int32_t pen,
                                           std::vector<std::vector<int32_t>>& through) {
    std::vector<int32_t> group(parts.size());
    for (size_t i = 0; i < parts.size(); i++) group[i] = int32_t(i);
    std::function<int32_t(int32_t)> root = [&](int32_t i) {
        while (group[size_t(i)] != i) i = group[size_t(i)] = group[size_t(group[size_t(i)])];
        return i;
    };
    // A stem runs into its head too: a line with a stem's upright run joins none.
    auto upright = [&](size_t i) {
        for (int32_t c : parts[i]) {
            const int32_t x = c % w, y = c / w;
            if (y > 0 && partOf[size_t(y - 1) * size_t(w) + size_t(x)] == int32_t(i)) continue;
            int32_t e = y;
            while (e < h && partOf[size_t(e) * size_t(w) + size_t(x)] == int32_t(i)) e++;
            if (e - y > sp * kCurveMaxColumnRunPct / 100) return true;
        }
        return false;
    };
    std::vector<std::vector<LineEntry>> entries(parts.size());
    for (size_t i = 0; i < parts.size(); i++)
        if (int64_t(parts[i].size()) >= int64_t(sp) * kThroughMinLinePct / 100 * (pen + 1) && !upright(i))
            entries[i] = LineEntries(parts[i], blobOf, headBlobs, w, h, sp);
    const double turn = std::cos(kThroughMaxTurnDegrees * std::acos(-1.0) / 180);
    const double depth = sp * kThroughMinDepthPct / 100.0, reach = pen / 2.0 + 1;
    auto inBlob = [&](double x, double y, int32_t b) {
        const int32_t cx = int32_t(std::lround(x)), cy = int32_t(std::lround(y));
        return cx >= 0 && cy >= 0 && cx < w && cy < h && blobOf[size_t(cy) * size_t(w) + size_t(cx)] == b;
    };
    for (size_t i = 0; i < parts.size(); i++)
        for (size_t j = i + 1; j < parts.size(); j++)
            for (const LineEntry& a : entries[i])
                for (const LineEntry& z : entries[j]) {
                    if (a.blob != z.blob || root(int32_t(i)) == root(int32_t(j))) continue;
                    const double sx = z.x - a.x, sy = z.y - a.y, len = std::hypot(sx, sy);
                    if (len * 100 < sp * kThroughMinLengthPct) continue;
                    if ((a.dx * sx + a.dy * sy) / len < turn || -(z.dx * sx + z.dy * sy) / len < turn)
                        continue;
                    const double mx = (a.x + z.x) / 2, my = (a.y + z.y) / 2, nx = -sy / len, ny = sx / len;
                    if (!inBlob(mx + nx * depth, my + ny * depth, a.blob) ||
                        !inBlob(mx - nx * depth, my - ny * depth, a.blob))
                        continue;
                    group[size_t(root(int32_t(j)))] = root(int32_t(i));
                    const int32_t x0 = std::max(0, int32_t(std::min(a.x, z.x) - reach)),
                                  x1 = std::min(w - 1, int32_t(std::max(a.x, z.x) + reach)),
                                  y0 = std::max(0, int32_t(std::min(a.y, z.y) - reach)),
                                  y1 = std::min(h - 1, int32_t(std::max(a.y, z.y) + reach));
                    for (int32_t y = y0; y <= y1; y++)
                        for (int32_t x = x0; x <= x1; x++) {
                            const size_t c = size_t(y) * size_t(w) + size_t(x);
                            if (!cell[c] || blobOf[c] != a.blob) continue;
                            const double t =
                                std::clamp(((x - a.x) * sx + (y - a.y) * sy) / (len * len), 0.0, 1.0);
                            if (std::hypot(x - a.x - t * sx, y - a.y - t * sy) <= reach)
                                through[i].push_back(int32_t(c));
                        }
                }
    for (size_t i = 0; i < parts.size(); i++) group[i] = root(int32_t(i));
    return group;
}

// A piece of notes, parted into the thin bowed lines (ties and slurs)
// touching its heads and the rest: the heads' and beams' blobs survive an
// opening wider than the pen, the pen's lines do not; of the lines left, one
// bowing clear of the line between its ends, with no stem's upright run in it
// and a pen's width thick along its length, is a curve. With `betweenHeads`
// (notes the piece's stems already part, whose flags and hollow outlines bow
// as well) heads hatched with gaps are closed first, the stems' upright runs
// are left out, and a curve is only an open line running from a head
// (`RunsFromAHead`) or through one. Lines either side of a head that run on
// into each other through it are one curve (`JoinLinesThroughHeads`). Returns the curves' pixels (band
// indices), none when there are none.
std::vector<PageCurve> TouchingCurves(const Piece& p, int32_t bandW, int32_t x0, int32_t y0, int32_t sp,
                                      int32_t pen, bool betweenHeads) {
    const int32_t pw = p.right - p.left, ph = p.bottom - p.top;
    std::vector<uint8_t> cell(size_t(pw) * size_t(ph), 0);
    std::vector<int32_t> at(cell.size(), -1);
    for (int32_t b : p.pixels) {
        const size_t c = size_t(b / bandW + y0 - p.top) * size_t(pw) + size_t(b % bandW + x0 - p.left);
        cell[c] = 1;
        at[c] = b;
    }
    const int32_t r = pen / 2 + 1;
    // Between heads, a head hatched in with gaps between its strokes is
    // closed first: opened alone it falls apart into specks.
    const std::vector<uint8_t> solid =
        betweenHeads ? FilterSquare(FilterSquare(cell, pw, ph, r, false), pw, ph, r, true) : cell;
    const std::vector<uint8_t> blobs =
        FilterSquare(FilterSquare(solid, pw, ph, r, true), pw, ph, betweenHeads ? r + 2 : r + 1, false);
    // Each blob's own number, and the lines' cells a curve may hold.
    std::vector<int32_t> blobOf(cell.size(), -1);
    std::vector<uint8_t> line(cell.size(), 0);
    std::vector<int32_t> headBlobs;  // blobs a head's size: a corner where lines meet is smaller
    for (size_t c = 0; c < cell.size(); c++) line[c] = cell[c] && !blobs[c];
    {
        std::vector<int32_t> todo;
        for (int32_t start = 0; start < int32_t(cell.size()); start++) {
            if (!cell[size_t(start)] || !blobs[size_t(start)] || blobOf[size_t(start)] >= 0) continue;
            blobOf[size_t(start)] = start;
            todo.push_back(start);
            int32_t ink = 0, bl = pw, br = 0;
            while (!todo.empty()) {
                const int32_t c = todo.back();
                todo.pop_back();
                const int32_t x = c % pw, y = c / pw;
                ink++;
                bl = std::min(bl, x);
                br = std::max(br, x + 1);
                for (int32_t dy = -1; dy <= 1; dy++)
                    for (int32_t dx = -1; dx <= 1; dx++) {
                        const int32_t nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= pw || ny >= ph) continue;
                        const size_t n = size_t(ny) * size_t(pw) + size_t(nx);
                        if (cell[n] && blobs[n] && blobOf[n] < 0) {
                            blobOf[n] = start;
                            todo.push_back(int32_t(n));
                        }
                    }
            }
            if ((br - bl) * 100 >= sp * kHeadBlobMinWidthPct &&
                int64_t(ink) * 100 >= int64_t(sp) * sp * kHeadBlobMinInkPct)
                headBlobs.push_back(start);
        }
    }
    if (betweenHeads) {
        for (int32_t x = 0; x < pw; x++)
            for (int32_t y = 0; y < ph;) {
                int32_t e = y;
                while (e < ph && line[size_t(e) * size_t(pw) + size_t(x)]) e++;
                if (e - y > sp * kCurveMaxColumnRunPct / 100)
                    for (int32_t k = y; k < e; k++) line[size_t(k) * size_t(pw) + size_t(x)] = 0;
                y = std::max(e, y + 1);
            }
    }
    // The lines' 8-connected parts.
    std::vector<int32_t> partOf(cell.size(), -1);
    std::vector<std::vector<int32_t>> parts;
    std::vector<int32_t> todo;
    for (int32_t start = 0; start < int32_t(cell.size()); start++) {
        if (!line[size_t(start)] || partOf[size_t(start)] >= 0) continue;
        const int32_t id = int32_t(parts.size());
        parts.emplace_back();
        partOf[size_t(start)] = id;
        todo.push_back(start);
        while (!todo.empty()) {
            const int32_t c = todo.back();
            todo.pop_back();
            parts.back().push_back(c);
            const int32_t x = c % pw, y = c / pw;
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++) {
                    const int32_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= pw || ny >= ph) continue;
                    const size_t n = size_t(ny) * size_t(pw) + size_t(nx);
                    if (line[n] && partOf[n] < 0) {
                        partOf[n] = id;
                        todo.push_back(int32_t(n));
                    }
                }
        }
    }
    // A slur drawn through a head leaves it as two lines, one either side.
    std::vector<std::vector<int32_t>> through(parts.size());
    const std::vector<int32_t> joinedTo =
        JoinLinesThroughHeads(parts, partOf, cell, blobOf, headBlobs, pw, ph, sp, pen, through);
    std::vector<int32_t> label(cell.size(), -1);
    std::vector<PageCurve> curves;
    std::vector<int32_t> members;
    for (size_t g = 0; g < parts.size(); g++) {
        if (joinedTo[g] != int32_t(g)) continue;
        const int32_t start = parts[g][0];
        members.clear();
        int32_t left = pw, right = 0, top = ph, bottom = 0;
        for (size_t k = 0; k < parts.size(); k++) {
            if (joinedTo[k] != int32_t(g)) continue;
            members.insert(members.end(), parts[k].begin(), parts[k].end());
            members.insert(members.end(), through[k].begin(), through[k].end());
        }
        for (int32_t c : members) {
            label[size_t(c)] = start;
            const int32_t x = c % pw, y = c / pw;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
        const int32_t cw = right - left, chh = bottom - top;
        if (std::max(cw, chh) < sp * kCurveMinExtentPct / 100) continue;
        if (int64_t(members.size()) > int64_t(kCurveMaxInkTimes) * (pen + 1) * (cw + chh)) continue;
        // No stem's upright run.
        bool stem = false;
        for (int32_t c : members) {
            const int32_t x = c % pw, y = c / pw;
            if (y > 0 && label[size_t(y - 1) * size_t(pw) + size_t(x)] == start) continue;
            int32_t e = y;
            while (e < ph && label[size_t(e) * size_t(pw) + size_t(x)] == start) e++;
            stem = stem || e - y > sp * kCurveMaxColumnRunPct / 100;
        }
        if (stem) continue;
        // Its ends: the extreme pixels along its longer side; its bow from the line between them.
        const bool flat = cw >= chh;
        int32_t a = members[0], z = members[0];
        for (int32_t c : members) {
            const int32_t key = flat ? c % pw : c / pw;
            if (key < (flat ? a % pw : a / pw)) a = c;
            if (key > (flat ? z % pw : z / pw)) z = c;
        }
        const double ax = a % pw, ay = a / pw, zx = z % pw, zy = z / pw;
        const double len = std::hypot(zx - ax, zy - ay);
        if (len <= 0) continue;
        double bow = 0;
        for (int32_t c : members)
            bow = std::max(bow, std::fabs((zx - ax) * (ay - c / pw) - (ax - c % pw) * (zy - ay)) / len);
        if ((bow - pen / 2.0) * 100 < sp * kCurveMinBowPct) continue;
        // A line run on through a head is a curve of that head's.
        bool runsThrough = false;
        for (size_t k = 0; k < parts.size(); k++)
            runsThrough = runsThrough || (joinedTo[k] == int32_t(g) && !through[k].empty());
        if (betweenHeads && (!CrossedOnce(label, start, pw, left, right, top, bottom) ||
                             (!runsThrough && !RunsFromAHead(members, label, start, cell, blobOf, headBlobs,
                                                             pw, ph, flat ? 0 : 1, sp))))
            continue;
        PageCurve curve;
        for (size_t k = 0; k < parts.size(); k++) {
            if (joinedTo[k] != int32_t(g)) continue;
            for (int32_t c : parts[k]) curve.own.push_back(at[size_t(c)]);
            for (int32_t c : through[k]) curve.through.push_back(at[size_t(c)]);
        }
        curves.push_back(std::move(curve));
    }
    return curves;
}

}  // namespace pagecurves
}  // namespace

std::vector<PageCurve> FindTouchingCurves(const std::vector<int32_t>& pixels, int32_t left, int32_t top,
                                          int32_t right, int32_t bottom, int32_t bandW, int32_t x0,
                                          int32_t y0, int32_t sp, int32_t pen, bool betweenHeads) {
    return pagecurves::TouchingCurves(pagecurves::Piece{left, top, right, bottom, pixels}, bandW, x0, y0, sp,
                                      pen, betweenHeads);
}
