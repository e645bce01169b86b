// pagemode.cpp: a handwritten page read staff by staff, bar by bar, with the
// recogniser that reads written episodes.
// After ReadPageMode(): out[s] holds staff s's chords, rests, keys, clefs, time
// signatures, slurs and ties, hairpins and tuplets as the recogniser read them,
// bar by bar (a record's stroke ids are its bar's own), then its bar lines,
// left to right.
#include "platform/qhw/pagemode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <tuple>

#include "platform/qhw/pagecurves.h"
#include "platform/qhw/qhwrecords.h"

namespace {

// A staff's band reaches this far above its top line and below its bottom
// line (never past the middle of the gap to the next staff).
const int kBandReachPct = 600;         // of a space
const int kBandSidePct = 100;          // of a space, beyond the staff's ends
const int kLineSearchPct = 30;         // a printed line lies within this of its place, of a space
const int kLineBlockWidth = 96;        // pixels: a line is found anew in each block of columns
const int kLineFillPct = 55;           // of a block's columns: a row of ink that full is a line
const int kBarlineMinHeightPct = 340;  // of a space
const int kBarlineEndsSlackPct = 60;   // of a space, at the top and bottom lines
const int kBarlineMaxWidthPct = 45;    // of a space
const int kMinPieceInk = 2;            // pixels: specks of fewer are dust
const int kAcrossBarlineGapPct = 35;   // of a space: pieces across one bar line this near go together
const int kEpisodeMarginPct = 100;     // of a space: a bar's episode reaches this far past its bar line
const int32_t kMaxPageSide = 30000;    // pixels
const int32_t kMinLineSpacing = 6;     // pixels
const int32_t kMaxLineSpacing = 400;   // pixels
// A note's ink in one piece (heads on a stem, stems joined by a beam) is cut
// into the strokes a pen would have made: the recogniser joins heads, stems
// and beams by where each stroke lies and ends, not inside one stroke.
const int32_t kStemSlantSlack = 1;   // pixels past the pen's width: a leaning stem's rows are wider
const int kStemMinHeightPct = 180;   // of a space: thin runs stacked this tall are a stem
const int kStemBridgePct = 40;       // of a space, past the pen's width: wide rows a stem's chain bridges
const int kStemBridgeMinPct = 50;    // of a space: one of the two chains bridged is this tall at least
const int kStemMaxLeanPct = 400;     // of its width past a thin run's: a stem's chain is at least this tall
const int kBeamLineGapPct = 20;      // of a space: lines of one beam lie this close, beams further apart
const int kMaxBeamLayers = 4;        // beams over one stem at most: more layers are no beams
const int kHeadMinWidthPct = 60;     // of a space
const int kHeadMinFillPct = 20;      // of its box: a head hatched or scribbled in, not a thin curve
const int kBeamMaxSpanPct = 160;     // of a space: a column of beams drawn together spans no more
const int kHeadMinHolePct = 15;      // of a space squared: an outline closed round this much is a hollow head
const int kStackMinHeightPct = 150;  // of a space: a head blob this tall on one stem is a chord's heads
const int kStackCutSearchPct = 30;   // of a space: a cut between stacked heads lies this near a space's step
const int kCrumbMaxSidePct = 30;     // of a space: ink left this small beside a stem is the stem's
// A piece lying inside a head-sized stroke (a filling drawn apart from its
// outline, or cut off it where it crossed a printed line) was written right
// after it: the recogniser joins only strokes written close together.
const int kHostMaxWidthPct = 250;   // of a space: a stroke this narrow and
const int kHostMaxHeightPct = 200;  // this low may be a head holding its filling
const int kInsideMinPct = 80;       // of the piece's box inside the head's, grown by the pen
// A hollow head resting on a staff line or hanging from it (or a beam's
// outline lying along one) runs along the line for a stretch, and the line's
// removal cuts it open: a stretch of line this short between two points of
// one piece is put back where that closes a hole a head's size in it.
const int kOutlineGapMaxPct = 60;    // of a space
const int kOutlineHoleMaxPct = 150;  // of a space squared (kHeadMinHolePct the least)
const int kOutlineReachPct = 150;    // of a space: the hole is looked for this far above and below
const int kOutlineAcrossPct = 250;   // of a space: and this far to the left and right (a beam's outline)
// A ledger line drawn through a hollow head joins it into one piece that
// reads as a filled head: the line's thin columns, a row run this long
// beyond the staff with the outline above and below most of it, are cut out
// as a stroke of their own, as the pen wrote it.
const int kLedgerMinWidthPct = 90;      // of a space
const int kLedgerMaxWidthPct = 300;     // of a space
const int32_t kLedgerThickSlack = 2;    // pixels past the pen's width: a line's column is no thicker
const int kLedgerOutlineReachPct = 80;  // of a space: the outline lies this near above and below
const int kLedgerHeadOpenPct = 50;  // of a space: blank above and below together (a beam's lines lie closer)
const int kLedgerInsidePct = 40;    // of the run's columns inside an outline
const int kLedgerSideMaxPct = 120;  // of a space: an outline's side crosses the line no taller
const int kLedgerPlacePct = 30;     // of a space: a ledger lies this near its place
// A hairpin's two lines touch at its tip and leave the page as one piece: it is
// cut back into the two lines a pen drew, as the recogniser pairs them.
const int kWedgeMinLengthPct = 220;     // of a space: a hairpin's line is this long at least
const int kWedgeMaxHeightPct = 300;     // of a space: its open end with the lines' wavering
const int kWedgeMinOpenPct = 30;        // of a space between the lines at the open end
const int kWedgeArmRunPct = 30;         // of a space past the pen's width: a line's column run
const int kWedgeMinTwoLinePct = 50;     // of its columns hold the two lines apart
const int kWedgeEndPct = 20;            // of its columns: each end's stretch, whose gaps are compared
const int kWedgeTipGapPct = 33;         // of the open end's gap at most: the lines meet at the tip
const int kWedgeMaxOddColumnsPct = 5;   // of its columns may hold other ink (a tremor's crossing)
const int kWedgeMinArmColumnsPct = 70;  // of its columns each line crosses
struct Piece {
    int32_t left, top, right, bottom;  // page pixels, right and bottom exclusive
    std::vector<int32_t> pixels;       // band indices
};

// 8-connected pieces of ink in the band.
std::vector<Piece> FindPieces(const std::vector<uint8_t>& band, int32_t w, int32_t h, int32_t x0,
                              int32_t y0) {
    std::vector<int32_t> label(band.size(), -1);
    std::vector<Piece> pieces;
    std::vector<int32_t> todo;
    for (int32_t start = 0; start < int32_t(band.size()); start++) {
        if (!band[size_t(start)] || label[size_t(start)] >= 0) continue;
        Piece p{w, h, 0, 0, {}};
        const int32_t id = int32_t(pieces.size());
        label[size_t(start)] = id;
        todo.push_back(start);
        while (!todo.empty()) {
            const int32_t at = todo.back();
            todo.pop_back();
            p.pixels.push_back(at);
            const int32_t x = at % w, y = at / w;
            p.left = std::min(p.left, x);
            p.right = std::max(p.right, x + 1);
            p.top = std::min(p.top, y);
            p.bottom = std::max(p.bottom, y + 1);
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++) {
                    const int32_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int32_t n = ny * w + nx;
                    if (band[size_t(n)] && label[size_t(n)] < 0) {
                        label[size_t(n)] = id;
                        todo.push_back(n);
                    }
                }
        }
        if (int(p.pixels.size()) < kMinPieceInk) continue;
        p.left += x0;
        p.right += x0;
        p.top += y0;
        p.bottom += y0;
        pieces.push_back(std::move(p));
    }
    return pieces;
}

// Band pixel b's cell in the box's own grid, row by row; the band's first
// pixel stands at (dx, dy) on the page.
size_t BoxCell(int32_t b, int32_t bandW, int32_t dx, int32_t dy, const Piece& box) {
    return size_t(b / bandW + dy - box.top) * size_t(box.right - box.left) +
           size_t(b % bandW + dx - box.left);
}

// The box's grid with 1 where the pixels lie.
std::vector<uint8_t> InkCells(const std::vector<int32_t>& pixels, int32_t bandW, int32_t dx, int32_t dy,
                              const Piece& box) {
    std::vector<uint8_t> cell(size_t(box.right - box.left) * size_t(box.bottom - box.top), 0);
    for (int32_t b : pixels) cell[BoxCell(b, bandW, dx, dy, box)] = 1;
    return cell;
}

// The piece's own grid with each of its cells' band index, -1 where it has no ink.
std::vector<int32_t> BandIndexCells(const Piece& p, int32_t bandW, int32_t dx, int32_t dy) {
    std::vector<int32_t> at(size_t(p.right - p.left) * size_t(p.bottom - p.top), -1);
    for (int32_t b : p.pixels) at[BoxCell(b, bandW, dx, dy, p)] = b;
    return at;
}

// The most rows any one column of the pixels spans, first ink to last.
int32_t ColumnSpan(const std::vector<int32_t>& pixels, int32_t bandW, int32_t dx, int32_t dy,
                   const Piece& box) {
    const int32_t w = box.right - box.left;
    std::vector<int32_t> low(static_cast<size_t>(w), INT32_MAX), high(static_cast<size_t>(w), INT32_MIN);
    for (int32_t b : pixels) {
        const size_t x = size_t(b % bandW + dx - box.left);
        const int32_t y = b / bandW + dy;
        low[x] = std::min(low[x], y);
        high[x] = std::max(high[x], y);
    }
    int32_t span = 0;
    for (int32_t x = 0; x < w; x++)
        if (high[size_t(x)] >= low[size_t(x)]) span = std::max(span, high[size_t(x)] - low[size_t(x)] + 1);
    return span;
}

// Background pixels of a part's box that no path of background reaches from
// the box's edge: a hollow head's outline closes round them, a flag does not.
int32_t EnclosedBackground(const std::vector<int32_t>& pixels, int32_t bandW, int32_t dx, int32_t dy,
                           const Piece& box) {
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    std::vector<uint8_t> cell =
        InkCells(pixels, bandW, dx, dy, box);  // 0 background, 1 ink, 2 reached from outside
    std::vector<int32_t> todo;
    auto reach = [&](int32_t x, int32_t y) {
        const size_t c = size_t(y) * size_t(w) + size_t(x);
        if (cell[c] != 0) return;
        cell[c] = 2;
        todo.push_back(int32_t(c));
    };
    for (int32_t x = 0; x < w; x++) {
        reach(x, 0);
        reach(x, h - 1);
    }
    for (int32_t y = 0; y < h; y++) {
        reach(0, y);
        reach(w - 1, y);
    }
    while (!todo.empty()) {
        const int32_t c = todo.back();
        todo.pop_back();
        const int32_t x = c % w, y = c / w;
        if (x > 0) reach(x - 1, y);
        if (x + 1 < w) reach(x + 1, y);
        if (y > 0) reach(x, y - 1);
        if (y + 1 < h) reach(x, y + 1);
    }
    return int32_t(std::count(cell.begin(), cell.end(), uint8_t(0)));
}

// A chord's heads a third apart touch each other beside their stem and leave
// it as one blob: cut it where its rows hold least ink, a head a space tall.
std::vector<Piece> SplitStackedHeads(const Piece& q, int32_t bandW, int32_t dy, int32_t sp) {
    const int32_t h = q.bottom - q.top;
    const int32_t heads = (h + sp / 2) / sp;
    if (h < sp * kStackMinHeightPct / 100 || heads < 2) return {q};
    std::vector<int32_t> rowInk(size_t(h), 0);
    for (int32_t b : q.pixels) rowInk[size_t(b / bandW + dy - q.top)]++;
    std::vector<int32_t> cuts;  // first row of each head after the first
    const int32_t search = std::max(1, sp * kStackCutSearchPct / 100);
    for (int32_t k = 1; k < heads; k++) {
        const int32_t at = h * k / heads;
        int32_t best = at;
        for (int32_t y = std::max(1, at - search); y <= std::min(h - 1, at + search); y++)
            if (rowInk[size_t(y)] < rowInk[size_t(best)]) best = y;
        if (cuts.empty() || best > cuts.back()) cuts.push_back(best);
    }
    std::vector<Piece> out(cuts.size() + 1);
    for (int32_t b : q.pixels) {
        const int32_t y = b / bandW + dy - q.top;
        out[size_t(std::upper_bound(cuts.begin(), cuts.end(), y) - cuts.begin())].pixels.push_back(b);
    }
    return out;
}

// Beams stacked over the same stems, joined where a stem's bit between them
// went with them: in every column each beam's ink lies a gap wider than a
// beam's own lines below the one before; the k-th such layer is the k-th beam.
std::vector<Piece> SplitBeamLayers(const Piece& q, int32_t bandW, int32_t dx, int32_t dy, int32_t sp) {
    const int32_t w = q.right - q.left, h = q.bottom - q.top;
    const std::vector<uint8_t> cell = InkCells(q.pixels, bandW, dx, dy, q);
    const int32_t gap = sp * kBeamLineGapPct / 100;
    std::vector<uint8_t> layer(cell.size(), 0);
    int32_t layers = 1;
    for (int32_t x = 0; x < w; x++) {
        int32_t k = 0, last = -1;
        for (int32_t y = 0; y < h; y++) {
            if (!cell[size_t(y) * size_t(w) + size_t(x)]) continue;
            if (last >= 0 && y - last - 1 > gap) k++;
            last = y;
            layer[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::min(k, 255));
            layers = std::max(layers, k + 1);
        }
    }
    if (layers < 2 || layers > kMaxBeamLayers) return {q};
    std::vector<Piece> out(static_cast<size_t>(layers));
    for (int32_t b : q.pixels) out[layer[BoxCell(b, bandW, dx, dy, q)]].pixels.push_back(b);
    return out;
}

// Ink of a note's piece that is not its stems', with the stems it touches.
struct Part {
    Piece piece;  // box in the piece's own pixels
    int32_t firstStem = -1, lastStem = -1;
};

bool JoinsStems(const Part& part) { return part.firstStem >= 0 && part.lastStem > part.firstStem; }

// A beam drawn as lines close together (its outline and its filling) is one:
// the stems cut through it, leaving each line a part of its own. Lines that
// come within `gap` rows of each other in some column become one part (the
// others' phase -1).
void JoinBeamLines(std::vector<Part>& parts, std::vector<int>& phase, int32_t pw, int32_t bandW, int32_t dx,
                   int32_t dy, int32_t gap) {
    std::vector<size_t> beams;
    for (size_t i = 0; i < parts.size(); i++)
        if (phase[i] == 2 && JoinsStems(parts[i])) beams.push_back(i);
    // Per line, each column's first and last ink row.
    std::vector<std::vector<int32_t>> low(beams.size()), high(beams.size());
    for (size_t k = 0; k < beams.size(); k++) {
        low[k].assign(size_t(pw), INT32_MAX);
        high[k].assign(size_t(pw), INT32_MIN);
        for (int32_t b : parts[beams[k]].piece.pixels) {
            const size_t x = size_t(b % bandW + dx);
            low[k][x] = std::min(low[k][x], b / bandW + dy);
            high[k][x] = std::max(high[k][x], b / bandW + dy);
        }
    }
    auto near = [&](size_t k, size_t j) {
        for (size_t x = 0; x < size_t(pw); x++)
            if (high[k][x] >= low[k][x] && high[j][x] >= low[j][x] &&
                std::max(low[j][x] - high[k][x], low[k][x] - high[j][x]) <= gap)
                return true;
        return false;
    };
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t k = 0; k < beams.size(); k++)
            for (size_t j = k + 1; j < beams.size() && phase[beams[k]] >= 0; j++) {
                if (phase[beams[j]] < 0 || !near(k, j)) continue;
                Part& into = parts[beams[k]];
                const Part& from = parts[beams[j]];
                into.piece.pixels.insert(into.piece.pixels.end(), from.piece.pixels.begin(),
                                         from.piece.pixels.end());
                into.piece.left = std::min(into.piece.left, from.piece.left);
                into.piece.top = std::min(into.piece.top, from.piece.top);
                into.piece.right = std::max(into.piece.right, from.piece.right);
                into.piece.bottom = std::max(into.piece.bottom, from.piece.bottom);
                into.firstStem = std::min(into.firstStem, from.firstStem);
                into.lastStem = std::max(into.lastStem, from.lastStem);
                for (size_t x = 0; x < size_t(pw); x++) {
                    low[k][x] = std::min(low[k][x], low[j][x]);
                    high[k][x] = std::max(high[k][x], high[j][x]);
                }
                phase[beams[j]] = -1;
                joined = true;
            }
    }
}

// `q`'s box round its pixels (band indices of a band `bandW` wide whose
// first pixel is (x0, y0) on the page), starting from nothing inside `within`.
void FitBoxToPixels(Piece& q, const Piece& within, int32_t bandW, int32_t x0, int32_t y0) {
    q.left = within.right;
    q.top = within.bottom;
    q.right = q.bottom = 0;
    for (int32_t b : q.pixels) {
        const int32_t x = b % bandW + x0, y = b / bandW + y0;
        q.left = std::min(q.left, x);
        q.right = std::max(q.right, x + 1);
        q.top = std::min(q.top, y);
        q.bottom = std::max(q.bottom, y + 1);
    }
}

// Cuts a piece into a writer's strokes where it holds a stem with a head (filled,
// or an outline closed round its middle) or a beam on it: per stem its heads
// (a chord's stacked heads one by one), then the stem, running on through the
// heads it touches, then whatever leaves its end (a flag); the beams after the
// last stem they join, one stroke each. Other pieces stay whole.
std::vector<Piece> SplitNotePiece(const Piece& p, int32_t bandW, int32_t x0, int32_t y0, int32_t sp,
                                  int32_t pen) {
    const int32_t pw = p.right - p.left, ph = p.bottom - p.top;
    const int32_t thin = std::max(2, pen + kStemSlantSlack);  // a row's run this narrow may be a stem's
    if (ph < sp * kStemMinHeightPct / 100) return {p};
    const std::vector<int32_t> at = BandIndexCells(p, bandW, x0, y0);
    auto ink = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < pw && y < ph && at[size_t(y) * size_t(pw) + size_t(x)] >= 0;
    };

    // Thin row runs, chained to the thin runs touching them in the row above.
    struct Run {
        int32_t y, a, b;  // row, first column, past the last
    };
    std::vector<Run> runs;
    std::vector<int32_t> parent;
    std::function<int32_t(int32_t)> root = [&](int32_t i) {
        while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    size_t prevFirst = 0, prevEnd = 0;
    for (int32_t y = 0; y < ph; y++) {
        const size_t first = runs.size();
        for (int32_t x = 0; x < pw;) {
            if (!ink(x, y)) {
                x++;
                continue;
            }
            int32_t e = x;
            while (e < pw && ink(e, y)) e++;
            if (e - x <= thin) {
                const int32_t id = int32_t(runs.size());
                runs.push_back({y, x, e});
                parent.push_back(id);
                for (size_t q = prevFirst; q < prevEnd; q++)
                    if (runs[q].a < e && runs[q].b > x) parent[size_t(root(int32_t(q)))] = root(id);
            }
            x = e;
        }
        prevFirst = first;
        prevEnd = runs.size();
    }
    // Each chain's rows, its end runs and its columns.
    std::vector<int32_t> top(runs.size(), ph), bottom(runs.size(), -1);
    std::vector<int32_t> topRun(runs.size(), -1), bottomRun(runs.size(), -1);
    std::vector<int32_t> leftmost(runs.size(), pw), rightmost(runs.size(), 0);
    for (size_t i = 0; i < runs.size(); i++) {
        const size_t r = size_t(root(int32_t(i)));
        leftmost[r] = std::min(leftmost[r], runs[i].a);
        rightmost[r] = std::max(rightmost[r], runs[i].b);
        if (runs[i].y < top[r]) {
            top[r] = runs[i].y;
            topRun[r] = int32_t(i);
        }
        if (runs[i].y > bottom[r]) {
            bottom[r] = runs[i].y;
            bottomRun[r] = int32_t(i);
        }
    }
    // A stem crossing a beam's lines, passing its end or written twice side by
    // side has wide rows in it: a chain takes in the tallest upright chain
    // beginning in line with it a little below its end, one of the two long
    // enough to be a stem's part, and goes on down from the new end.
    auto height = [&](size_t c) { return bottom[c] - top[c] + 1; };
    auto upright = [&](size_t c) {
        return (rightmost[c] - leftmost[c] - thin) * kStemMaxLeanPct <= height(c) * 100;
    };
    const int32_t bridge = pen + sp * kStemBridgePct / 100, longPart = sp * kStemBridgeMinPct / 100;
    std::vector<std::vector<int32_t>> startingAt{size_t(ph)};
    for (size_t i = 0; i < runs.size(); i++)
        if (root(int32_t(i)) == int32_t(i) && upright(i)) startingAt[size_t(top[i])].push_back(int32_t(i));
    std::vector<int32_t> byTop;
    for (const std::vector<int32_t>& row : startingAt) byTop.insert(byTop.end(), row.begin(), row.end());
    for (int32_t upperId : byTop) {
        const size_t upper = size_t(upperId);
        if (root(upperId) != upperId) continue;
        for (;;) {
            const Run& u = runs[size_t(bottomRun[upper])];
            int32_t best = -1;
            for (int32_t y = u.y + 1; y <= std::min(ph - 1, u.y + bridge + 1); y++)
                for (int32_t lower : startingAt[size_t(y)]) {
                    const Run& l = runs[size_t(topRun[size_t(lower)])];
                    if (l.a > u.b + 1 || u.a > l.b + 1 ||
                        std::max(height(upper), height(size_t(lower))) < longPart)
                        continue;
                    if (best < 0 || height(size_t(lower)) > height(size_t(best))) best = lower;
                }
            if (best < 0) break;
            const size_t lower = size_t(best);
            parent[lower] = upperId;
            bottom[upper] = bottom[lower];
            bottomRun[upper] = bottomRun[lower];
            leftmost[upper] = std::min(leftmost[upper], leftmost[lower]);
            rightmost[upper] = std::max(rightmost[upper], rightmost[lower]);
            std::vector<int32_t>& row = startingAt[size_t(top[lower])];
            row.erase(std::find(row.begin(), row.end(), best));
        }
    }
    // label: -1 not yet, below `stems` a stem's index (left to right by their
    // top run), from `stems` on a part's.
    std::vector<int32_t> label(at.size(), -1);
    std::vector<int32_t> stemOf(runs.size(), -1);
    std::vector<std::pair<int32_t, int32_t>> stemLeft;  // (left, chain root)
    for (size_t i = 0; i < runs.size(); i++) {
        const int32_t r = root(int32_t(i));
        if (bottom[size_t(r)] - top[size_t(r)] + 1 < sp * kStemMinHeightPct / 100 || stemOf[size_t(r)] >= 0)
            continue;
        stemOf[size_t(r)] = 0;
        stemLeft.push_back({runs[i].a, r});
    }
    if (stemLeft.empty()) return {p};
    std::sort(stemLeft.begin(), stemLeft.end());
    for (size_t k = 0; k < stemLeft.size(); k++) stemOf[size_t(stemLeft[k].second)] = int32_t(k);
    const int32_t stems = int32_t(stemLeft.size());
    std::vector<Piece> out(static_cast<size_t>(stems));
    for (size_t i = 0; i < runs.size(); i++) {
        const int32_t k = stemOf[size_t(root(int32_t(i)))];
        if (k < 0) continue;
        for (int32_t x = runs[i].a; x < runs[i].b; x++) label[size_t(runs[i].y) * size_t(pw) + size_t(x)] = k;
    }

    // The rest of the ink, in its own 8-connected parts.
    std::vector<Part> parts;
    std::vector<int32_t> todo;
    const int32_t partBase = stems;
    for (int32_t start = 0; start < int32_t(at.size()); start++) {
        if (at[size_t(start)] < 0 || label[size_t(start)] >= 0) continue;
        Part part;
        part.piece = Piece{pw, ph, 0, 0, {}};
        const int32_t id = partBase + int32_t(parts.size());
        label[size_t(start)] = id;
        todo.push_back(start);
        while (!todo.empty()) {
            const int32_t c = todo.back();
            todo.pop_back();
            part.piece.pixels.push_back(at[size_t(c)]);
            const int32_t x = c % pw, y = c / pw;
            part.piece.left = std::min(part.piece.left, x);
            part.piece.right = std::max(part.piece.right, x + 1);
            part.piece.top = std::min(part.piece.top, y);
            part.piece.bottom = std::max(part.piece.bottom, y + 1);
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++) {
                    if (!ink(x + dx, y + dy)) continue;
                    const size_t n = size_t(y + dy) * size_t(pw) + size_t(x + dx);
                    const int32_t l = label[n];
                    if (l < 0) {
                        label[n] = id;
                        todo.push_back(int32_t(n));
                    } else if (l < stems) {
                        part.firstStem = part.firstStem < 0 ? l : std::min(part.firstStem, l);
                        part.lastStem = std::max(part.lastStem, l);
                    }
                }
        }
        parts.push_back(std::move(part));
    }
    for (size_t c = 0; c < at.size(); c++)
        if (at[c] >= 0 && label[c] >= 0 && label[c] < stems) out[size_t(label[c])].pixels.push_back(at[c]);
    // A pen's stem runs on past the heads it touches (a chord's to its far
    // head): the ink in its end's columns, as long as it goes on, is the stem's
    // too, and stays its heads'.
    for (size_t k = 0; k < stemLeft.size(); k++) {
        const int32_t r = stemLeft[k].second;
        for (int32_t step : {-1, 1}) {
            const Run& end = runs[size_t(step < 0 ? topRun[size_t(r)] : bottomRun[size_t(r)])];
            for (int32_t y = end.y + step; y >= 0 && y < ph; y += step) {
                bool any = false;
                for (int32_t x = end.a; x < end.b; x++) {
                    if (!ink(x, y)) continue;
                    any = true;
                    if (label[size_t(y) * size_t(pw) + size_t(x)] != int32_t(k))
                        out[k].pixels.push_back(at[size_t(y) * size_t(pw) + size_t(x)]);
                }
                if (!any) break;
            }
        }
    }

    // Crumbs go back to their stem; a head's blob on one stem is its head (a
    // hatched one fills its box, an outline closes round its middle).
    const int32_t crumb = sp * kCrumbMaxSidePct / 100;
    bool note = false;
    std::vector<int> phase(parts.size(), 2);
    for (size_t i = 0; i < parts.size(); i++) {
        Part& part = parts[i];
        const Piece& q = part.piece;
        const int32_t qw = q.right - q.left, qh = q.bottom - q.top;
        if (part.firstStem >= 0 && qw <= crumb && qh <= crumb) {
            phase[i] = -1;
            for (int32_t b : q.pixels) out[size_t(part.firstStem)].pixels.push_back(b);
            continue;
        }
        if (JoinsStems(part)) {
            // Beams drawn together are a pen's widths thick: more, and a head
            // whose stem went unseen hangs on them; the piece is better whole.
            if (ColumnSpan(q.pixels, bandW, x0 - p.left, y0 - p.top, q) > sp * kBeamMaxSpanPct / 100)
                return {p};
            note = true;
        }
        if (part.firstStem >= 0 && part.firstStem == part.lastStem && qw >= sp * kHeadMinWidthPct / 100 &&
            (int64_t(q.pixels.size()) * 100 >= int64_t(qw) * qh * kHeadMinFillPct ||
             int64_t(EnclosedBackground(q.pixels, bandW, x0 - p.left, y0 - p.top, q)) * 100 * 100 >=
                 int64_t(sp) * sp * kHeadMinHolePct)) {
            phase[i] = 0;
            note = true;
        }
    }
    JoinBeamLines(parts, phase, pw, bandW, x0 - p.left, y0 - p.top, sp * kBeamLineGapPct / 100);
    if (!note) return {p};

    std::vector<std::pair<int32_t, Piece>> ordered;
    for (int32_t k = 0; k < stems; k++) ordered.push_back({3 * k + 1, std::move(out[size_t(k)])});
    for (size_t i = 0; i < parts.size(); i++) {
        if (phase[i] < 0) continue;
        const int32_t k = parts[i].firstStem < 0 ? 0 : phase[i] == 0 ? parts[i].firstStem : parts[i].lastStem;
        if (phase[i] == 0) {
            for (Piece& head : SplitStackedHeads(parts[i].piece, bandW, y0 - p.top, sp))
                ordered.push_back({3 * k, std::move(head)});
            continue;
        }
        if (JoinsStems(parts[i])) {
            for (Piece& beam : SplitBeamLayers(parts[i].piece, bandW, x0 - p.left, y0 - p.top, sp))
                ordered.push_back({3 * k + 2, std::move(beam)});
            continue;
        }
        ordered.push_back({3 * k + phase[i], std::move(parts[i].piece)});
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Piece> strokes;
    for (auto& o : ordered) {
        Piece& q = o.second;
        FitBoxToPixels(q, p, bandW, x0, y0);
        if (!q.pixels.empty()) strokes.push_back(std::move(q));
    }
    return strokes;
}

// Ledger lines are written a whole number of spaces beyond the staff: a
// hollow head's arc lying between two ledgers (one through the head, one
// under or over it) is outline, not a third ledger. `column` holds each
// thin column's rows from `a` on (second -1 where none): whether their middle
// from `first` to `last` lies within kLedgerPlacePct of a ledger's place.
bool AtALedgersPlace(const std::vector<std::pair<int32_t, int32_t>>& column, int32_t a, int32_t first,
                     int32_t last, int32_t pieceTop, int32_t topLineY, int32_t bottomLineY, int32_t sp) {
    int64_t sum = 0, count = 0;  // twice the middle rows, page pixels
    for (int32_t c = first; c <= last; c++) {
        const std::pair<int32_t, int32_t>& r = column[size_t(c - a)];
        if (r.second < 0) continue;
        sum += 2 * int64_t(pieceTop) + r.first + r.second;
        count++;
    }
    if (!count) return false;
    // Four times the distances from the middle row to the staff's outer lines,
    // where a space is a quarter of the staff's height.
    const int64_t staff = bottomLineY - topLineY;
    const int64_t beyond = 2 * sum < 4 * count * int64_t(topLineY)
                               ? 4 * count * int64_t(topLineY) - 2 * sum
                               : 2 * sum - 4 * count * int64_t(bottomLineY);
    if (beyond < 0 || staff <= 0) return false;
    const int64_t off = beyond % (staff * count);
    return std::min(off, staff * count - off) * 100 <= 4 * count * int64_t(sp) * kLedgerPlacePct;
}

// A piece with ledger lines cut out of the hollow heads they cross: the rest
// in its connected parts, then each ledger line, or the piece as it was.
std::vector<Piece> CutLedgersOutOfHollowHeads(const Piece& p, int32_t bandW, int32_t x0, int32_t y0,
                                              int32_t sp, int32_t pen, int32_t topLineY,
                                              int32_t bottomLineY) {
    const int32_t pw = p.right - p.left, ph = p.bottom - p.top;
    if (pw < sp * kLedgerMinWidthPct / 100) return {p};
    const std::vector<int32_t> at = BandIndexCells(p, bandW, x0, y0);
    auto ink = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < pw && y < ph && at[size_t(y) * size_t(pw) + size_t(x)] >= 0;
    };
    const int32_t thin = pen + kLedgerThickSlack, reach = std::max(1, sp * kLedgerOutlineReachPct / 100);
    const int32_t open = sp * kLedgerHeadOpenPct / 100;
    std::vector<int32_t> ledger(at.size(), 0);  // 1 a ledger's alone, 2 a ledger's and the outline's
    int32_t ledgers = 0;
    for (int32_t y = 0; y < ph; y++) {
        const int32_t pageY = p.top + y;
        if (pageY > topLineY - sp / 2 && pageY < bottomLineY + sp / 2)
            continue;  // ledgers lie beyond the staff
        for (int32_t x = 0; x < pw;) {
            if (!ink(x, y) || ledger[size_t(y) * size_t(pw) + size_t(x)]) {
                x++;
                continue;
            }
            const int32_t a = x;
            while (x < pw && ink(x, y)) x++;
            if (x - a < sp * kLedgerMinWidthPct / 100 || x - a > sp * kLedgerMaxWidthPct / 100) continue;
            std::vector<std::pair<int32_t, int32_t>> column(size_t(x - a), {0, -1});  // a thin column's rows
            std::vector<int32_t> tall(size_t(x - a), 0);  // a thick column's rows of ink through the line
            int32_t inside = 0, first = x, last = a - 1;
            for (int32_t c = a; c < x; c++) {
                int32_t u = y, d = y;
                while (ink(c, u - 1)) u--;
                while (ink(c, d + 1)) d++;
                if (d - u + 1 > thin) {  // an outline's side or a stem crossing the line
                    tall[size_t(c - a)] = d - u + 1;
                    continue;
                }
                column[size_t(c - a)] = {u, d};
                int32_t above = 0, below = 0;  // the blank rows to the outline, 0 when none within reach
                for (int32_t k = 1; k <= reach && !above; k++)
                    if (ink(c, u - k)) above = k;
                for (int32_t k = 1; k <= reach && !below; k++)
                    if (ink(c, d + k)) below = k;
                if (!above || !below || above + below < open) continue;
                inside++;
                first = std::min(first, c);
                last = c;
            }
            if (inside * 100 < (x - a) * kLedgerInsidePct) continue;
            if (!AtALedgersPlace(column, a, first, last, p.top, topLineY, bottomLineY, sp)) continue;
            // The outline's sides bound the inside, one of them short (the
            // other may be a stem): a beam's lines run between stems.
            int32_t sideLeft = 0, sideRight = 0;
            for (int32_t c = first; c >= a && !sideLeft; c--) sideLeft = tall[size_t(c - a)];
            for (int32_t c = last; c < x && !sideRight; c++) sideRight = tall[size_t(c - a)];
            if (!sideLeft || !sideRight || std::min(sideLeft, sideRight) > sp * kLedgerSideMaxPct / 100)
                continue;
            ledgers++;
            // The line's rows through the outline's sides are both strokes':
            // the ledger stroke runs across all of its head, as a pen's does.
            // Beside a side the line stays the outline's too: the outline's
            // arcs meeting the line there stay joined.
            std::pair<int32_t, int32_t> rows = column[size_t(first - a)];
            for (int32_t c = a; c < x; c++) {
                if (column[size_t(c - a)].second >= 0) rows = column[size_t(c - a)];
                bool cut = column[size_t(c - a)].second >= 0;
                for (int32_t k = std::max(a, c - pen - 1); k <= std::min(x - 1, c + pen + 1) && cut; k++)
                    cut = tall[size_t(k - a)] == 0;
                for (int32_t r = rows.first; r <= rows.second; r++) {
                    int32_t& cell = ledger[size_t(r) * size_t(pw) + size_t(c)];
                    if (ink(c, r) && cell != 1) cell = cut ? 1 : 2;
                }
            }
        }
    }
    if (!ledgers) return {p};
    // The rest in its connected parts, then the ledgers in theirs.
    std::vector<Piece> out;
    std::vector<int32_t> todo;
    auto parts = [&](const std::function<bool(size_t)>& in) {
        std::vector<uint8_t> seen(at.size(), 0);
        for (size_t start = 0; start < at.size(); start++) {
            if (at[start] < 0 || !in(start) || seen[start]) continue;
            Piece part{p.right, p.bottom, p.left, p.top, {}};
            seen[start] = 1;
            todo.push_back(int32_t(start));
            while (!todo.empty()) {
                const int32_t c = todo.back();
                todo.pop_back();
                part.pixels.push_back(at[size_t(c)]);
                const int32_t cx = c % pw, cy = c / pw;
                for (int32_t dy = -1; dy <= 1; dy++)
                    for (int32_t dx = -1; dx <= 1; dx++) {
                        if (!ink(cx + dx, cy + dy)) continue;
                        const size_t n = size_t(cy + dy) * size_t(pw) + size_t(cx + dx);
                        if (!in(n) || seen[n]) continue;
                        seen[n] = 1;
                        todo.push_back(int32_t(n));
                    }
            }
            out.push_back(std::move(part));
        }
    };
    parts([&](size_t c) { return ledger[c] != 1; });
    parts([&](size_t c) { return ledger[c] != 0; });
    std::vector<Piece> kept;
    for (Piece& q : out) {
        if (int(q.pixels.size()) < kMinPieceInk) continue;
        FitBoxToPixels(q, p, bandW, x0, y0);
        kept.push_back(std::move(q));
    }
    return kept;
}

// Puts back into `pieces` the stretches of staff line (ink in `original`, gone
// from `band`) that close a head's outline cut open by the line's removal.
void CloseOutlinesCutByLines(std::vector<Piece>& pieces, const std::vector<uint8_t>& original,
                             std::vector<uint8_t>& band, int32_t w, int32_t h, int32_t x0, int32_t y0,
                             int32_t sp) {
    std::vector<int32_t> pieceOf(band.size(), -1);
    for (size_t i = 0; i < pieces.size(); i++)
        for (int32_t b : pieces[i].pixels) pieceOf[size_t(b)] = int32_t(i);
    const int32_t longest = sp * kOutlineGapMaxPct / 100, reach = sp * kOutlineReachPct / 100;
    const int32_t across = sp * kOutlineAcrossPct / 100;
    std::set<std::tuple<int32_t, int32_t, int32_t>> tried;  // first column, past the last, row
    const int64_t leastHole = int64_t(sp) * sp * kHeadMinHolePct,
                  mostHole = int64_t(sp) * sp * kOutlineHoleMaxPct;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 1; x < w;) {
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            if (!original[at] || band[at]) {
                x++;
                continue;
            }
            const int32_t a = x;
            while (x < w && original[size_t(y) * size_t(w) + size_t(x)] &&
                   !band[size_t(y) * size_t(w) + size_t(x)])
                x++;
            if (x >= w || x - a > longest) continue;
            const int32_t left = pieceOf[size_t(y) * size_t(w) + size_t(a - 1)];
            const int32_t right = pieceOf[size_t(y) * size_t(w) + size_t(x)];
            if (left < 0 || left != right) continue;
            // A line's rows one under another close the same hole: the first is tried alone.
            const bool again = tried.count({a, x, y - 1}) > 0;
            tried.insert({a, x, y});
            if (again) continue;
            // The hole is looked for round the stretch only, as far as a
            // head's outline or a beam's between two stems reaches.
            Piece& p = pieces[size_t(left)];
            Piece near{std::max(p.left, x0 + a - across),
                       std::max(p.top, y0 + y - reach),
                       std::min(p.right, x0 + x + across),
                       std::min(p.bottom, y0 + y + reach + 1),
                       {}};
            for (int32_t b : p.pixels) {
                const int32_t bx = b % w + x0, by = b / w + y0;
                if (bx >= near.left && bx < near.right && by >= near.top && by < near.bottom)
                    near.pixels.push_back(b);
            }
            const int64_t before = EnclosedBackground(near.pixels, w, x0, y0, near);
            for (int32_t c = a; c < x; c++) near.pixels.push_back(y * w + c);
            const int64_t hole = (EnclosedBackground(near.pixels, w, x0, y0, near) - before) * 100;
            if (hole < leastHole || hole > mostHole) continue;
            for (int32_t c = a; c < x; c++) p.pixels.push_back(y * w + c);
            for (int32_t c = a; c < x; c++) {
                band[size_t(y) * size_t(w) + size_t(c)] = 1;
                pieceOf[size_t(y) * size_t(w) + size_t(c)] = left;
            }
        }
}

// Strokes in the order a pen wrote them: each piece lying inside a head-sized
// stroke's box moves to right after it (the smallest such box holding it).
void PutInsidePiecesAfterTheirHeads(std::vector<Piece>& strokes, int32_t sp, int32_t pen) {
    auto area = [](const Piece& p) { return int64_t(p.right - p.left) * (p.bottom - p.top); };
    std::vector<int> host(strokes.size(), -1);
    for (size_t i = 0; i < strokes.size(); i++) {
        const Piece& g = strokes[i];
        for (size_t j = 0; j < strokes.size(); j++) {
            const Piece& h = strokes[j];
            if (j == i || area(h) <= area(g) || h.right - h.left > sp * kHostMaxWidthPct / 100 ||
                h.bottom - h.top > sp * kHostMaxHeightPct / 100)
                continue;
            const int64_t across = std::min(g.right, h.right + pen) - std::max(g.left, h.left - pen);
            const int64_t down = std::min(g.bottom, h.bottom + pen) - std::max(g.top, h.top - pen);
            if (across <= 0 || down <= 0 || across * down * 100 < area(g) * kInsideMinPct) continue;
            if (host[i] < 0 || area(h) < area(strokes[size_t(host[i])])) host[i] = int(j);
        }
    }
    std::vector<Piece> ordered;
    for (size_t i = 0; i < strokes.size(); i++) {
        if (host[i] >= 0 && host[size_t(host[i])] < 0) continue;  // goes with its head
        ordered.push_back(std::move(strokes[i]));
        for (size_t k = 0; k < strokes.size(); k++)
            if (host[k] == int(i) && host[i] < 0) ordered.push_back(std::move(strokes[k]));
    }
    strokes = std::move(ordered);
}

// A piece shaped as a wedge, two thin near-straight lines apart at one end and
// meeting at the other, cut along its axis into the two lines; any other piece
// comes back whole. The axis runs through each column's middle between the
// lines (the middle of the one run where they touch), fitted as a straight line.
std::vector<Piece> SplitWedge(const Piece& p, int32_t bandW, int32_t x0, int32_t y0, int32_t sp,
                              int32_t pen) {
    const int32_t pw = p.right - p.left, ph = p.bottom - p.top;
    if (pw < sp * kWedgeMinLengthPct / 100 || ph > sp * kWedgeMaxHeightPct / 100) return {p};
    const std::vector<uint8_t> cell = InkCells(p.pixels, bandW, x0, y0, p);
    const int32_t armRun = pen + sp * kWedgeArmRunPct / 100;
    std::vector<int32_t> gap(size_t(pw), -1);  // rows between the lines; 0 where they touch, -1 other ink
    std::vector<double> middle(size_t(pw), 0);
    int32_t twoLines = 0, odd = 0;
    for (int32_t x = 0; x < pw; x++) {
        int32_t runs = 0, tops[3] = {}, ends[3] = {};
        for (int32_t y = 0; y < ph; y++) {
            if (!cell[size_t(y) * size_t(pw) + size_t(x)] ||
                (y > 0 && cell[size_t(y - 1) * size_t(pw) + size_t(x)]))
                continue;
            int32_t e = y;
            while (e < ph && cell[size_t(e) * size_t(pw) + size_t(x)]) e++;
            if (runs < 3) {
                tops[runs] = y;
                ends[runs] = e;
            }
            runs++;
        }
        if (runs == 2 && ends[0] - tops[0] <= armRun && ends[1] - tops[1] <= armRun) {
            gap[size_t(x)] = tops[1] - ends[0];
            middle[size_t(x)] = (ends[0] + tops[1]) / 2.0;
            twoLines++;
        } else if (runs == 1 && ends[0] - tops[0] <= 2 * armRun) {
            gap[size_t(x)] = 0;
            middle[size_t(x)] = (tops[0] + ends[0]) / 2.0;
        } else {
            odd++;
        }
    }
    if (odd * 100 > pw * kWedgeMaxOddColumnsPct || twoLines * 100 < pw * kWedgeMinTwoLinePct) return {p};
    // The open end's gap, the tip's much smaller.
    const int32_t end = std::max(1, pw * kWedgeEndPct / 100);
    auto meanGap = [&](int32_t from, int32_t to) {
        int64_t sum = 0;
        int32_t n = 0;
        for (int32_t x = from; x < to; x++)
            if (gap[size_t(x)] >= 0) {
                sum += gap[size_t(x)];
                n++;
            }
        return n ? double(sum) / n : -1.0;
    };
    const double leftGap = meanGap(0, end), rightGap = meanGap(pw - end, pw);
    const double open = std::max(leftGap, rightGap), tip = std::min(leftGap, rightGap);
    if (tip < 0 || open * 100 < sp * kWedgeMinOpenPct || tip * 100 > open * kWedgeTipGapPct) return {p};
    // The axis: least squares through the columns' middles.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int32_t x = 0; x < pw; x++) {
        if (gap[size_t(x)] < 0) continue;
        n++;
        sx += x;
        sy += middle[size_t(x)];
        sxx += double(x) * x;
        sxy += x * middle[size_t(x)];
    }
    const double det = n * sxx - sx * sx;
    if (n < 2 || det <= 0) return {p};
    const double slope = (n * sxy - sx * sy) / det, at0 = (sy - slope * sx) / n;
    std::vector<Piece> arms(2);
    std::vector<uint8_t> crossed(2 * size_t(pw), 0);
    for (int32_t b : p.pixels) {
        const int32_t x = b % bandW + x0 - p.left, y = b / bandW + y0 - p.top;
        const size_t arm = y + 0.5 < at0 + slope * x ? 0 : 1;
        arms[arm].pixels.push_back(b);
        crossed[arm * size_t(pw) + size_t(x)] = 1;
    }
    for (size_t arm = 0; arm < 2; arm++) {
        const int32_t columns = int32_t(std::count(crossed.begin() + ptrdiff_t(arm) * pw,
                                                   crossed.begin() + ptrdiff_t(arm + 1) * pw, uint8_t(1)));
        if (columns * 100 < pw * kWedgeMinArmColumnsPct) return {p};
    }
    for (Piece& q : arms) FitBoxToPixels(q, p, bandW, x0, y0);
    return arms;
}

// A piece's strokes as a pen wrote them: a hairpin's two lines, or the notes'
// strokes, with a tie or slur touching their heads parted from them and
// written after them.
std::vector<Piece> PieceStrokes(const Piece& p, int32_t bandW, int32_t bandH, int32_t x0, int32_t y0,
                                int32_t sp, int32_t pen) {
    std::vector<Piece> lines = SplitWedge(p, bandW, x0, y0, sp, pen);
    if (lines.size() > 1) return lines;
    std::vector<Piece> strokes = SplitNotePiece(p, bandW, x0, y0, sp, pen);
    if (p.bottom - p.top < sp * kStemMinHeightPct / 100) return strokes;
    // Where the notes split, only a line from head to head: a flag or a
    // hollow outline bows off its stem too.
    const std::vector<PageCurve> curves = FindTouchingCurves(p.pixels, p.left, p.top, p.right, p.bottom,
                                                             bandW, x0, y0, sp, pen, strokes.size() > 1);
    if (curves.empty()) return strokes;
    // The rest of the ink, in its own pieces, split as any piece is (a head a
    // curve runs through keeps its ink).
    std::vector<uint8_t> rest(size_t(bandW) * size_t(bandH), 0);
    for (int32_t b : p.pixels) rest[size_t(b)] = 1;
    for (const PageCurve& curve : curves)
        for (int32_t b : curve.own) rest[size_t(b)] = 0;
    std::vector<Piece> parted;
    for (Piece& q : FindPieces(rest, bandW, bandH, x0, y0))
        for (Piece& s : SplitNotePiece(q, bandW, x0, y0, sp, pen)) parted.push_back(std::move(s));
    if (parted.size() <= 1) return strokes;
    for (const PageCurve& curve : curves) {
        Piece c{0, 0, 0, 0, curve.own};
        c.pixels.insert(c.pixels.end(), curve.through.begin(), curve.through.end());
        FitBoxToPixels(c, p, bandW, x0, y0);
        parted.push_back(std::move(c));
    }
    return parted;
}

// The pen's width: the commonest length of the band's row runs of ink (stems
// and the thin strokes outnumber the heads' and beams' rows).
int32_t PenWidth(const std::vector<uint8_t>& band, int32_t w, int32_t h, int32_t sp) {
    std::vector<int32_t> count(size_t(sp) + 1, 0);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w;) {
            if (!band[size_t(y) * size_t(w) + size_t(x)]) {
                x++;
                continue;
            }
            int32_t e = x;
            while (e < w && band[size_t(y) * size_t(w) + size_t(e)]) e++;
            if (e - x <= sp) count[size_t(e - x)]++;
            x = e;
        }
    return int32_t(std::max_element(count.begin() + 1, count.end()) - count.begin());
}

bool IsBarline(const Piece& p, const RecogniserStaff& staff) {
    const int32_t sp = staff.lineSpacing, bottomLine = staff.topLineY + 4 * sp;
    const int32_t slack = sp * kBarlineEndsSlackPct / 100;
    return p.bottom - p.top >= sp * kBarlineMinHeightPct / 100 &&
           p.right - p.left <= sp * kBarlineMaxWidthPct / 100 && p.top <= staff.topLineY + slack &&
           p.top >= staff.topLineY - slack && p.bottom >= bottomLine - slack &&
           p.bottom <= bottomLine + slack;
}

// A piece as the recogniser takes a stroke: most significant bit first, rows padded to 4 bytes.
std::vector<uint8_t> PieceRows(const Piece& p, int32_t bandWidth, int32_t x0, int32_t y0, int32_t& stride) {
    const int32_t w = p.right - p.left, h = p.bottom - p.top;
    stride = (w + 31) / 32 * 4;
    std::vector<uint8_t> rows(size_t(stride) * size_t(h), 0);
    for (int32_t at : p.pixels) {
        const int32_t x = at % bandWidth + x0 - p.left, y = at / bandWidth + y0 - p.top;
        rows[size_t(y) * size_t(stride) + size_t(x / 8)] |= uint8_t(0x80u >> (x % 8));
    }
    return rows;
}

int32_t StrokeKind(const Piece& p) {
    const int32_t w = p.right - p.left, h = p.bottom - p.top;
    if (h >= 3 * w) return kQHWStrokeKindVertical;
    if (w >= 3 * h) return kQHWStrokeKindHorizontal;
    return kQHWStrokeKindOther;
}

std::vector<uint8_t> BarlineRecord(const Piece& p) {
    std::vector<uint8_t> r(size_t(kQHWBarlineBytes), 0);
    for (int i = 0; i < kQHWStrokeIdSlots; i++) PutQHWInt32(r.data(), 4 * i, kQHWNoStroke);
    PutQHWInt32(r.data(), kQHWBarlinePosition, -1);  // a page has no label image
    PutQHWInt32(r.data(), kQHWBarlineBox, p.left);
    PutQHWInt32(r.data(), kQHWBarlineBox + 4, p.top);
    PutQHWInt32(r.data(), kQHWBarlineBox + 8, p.right);
    PutQHWInt32(r.data(), kQHWBarlineBox + 12, p.bottom);
    PutQHWInt32(r.data(), kQHWBarlineConfidence, 100);
    return r;
}

bool InputFits(const PageModeInput& in) {
    if (!in.bits || in.width < 1 || in.height < 1 || in.width > kMaxPageSide || in.height > kMaxPageSide ||
        in.rowBytes < (in.width + 7) / 8 || in.staves.empty())
        return false;
    for (const RecogniserStaff& s : in.staves)
        if (s.lineSpacing < kMinLineSpacing || s.lineSpacing > kMaxLineSpacing || s.left >= s.right ||
            s.right <= 0 || s.left >= in.width || s.topLineY + 4 * s.lineSpacing <= 0 ||
            s.topLineY >= in.height)
            return false;
    return true;
}

// Each piece's bar (edges[b] to edges[b + 1]): the one holding its middle.
// Pieces crossing one bar line's column near each other (a hairpin's two
// lines written across it, their middles either side of it) go to the bar
// holding the middle of them all: the recogniser pairs a hairpin's lines only
// within one bar.
std::vector<size_t> PiecesBars(const std::vector<Piece>& ink, const std::vector<int32_t>& edges, int32_t sp) {
    auto barAt = [&](int32_t x) {
        return size_t(std::max<ptrdiff_t>(
            0, std::upper_bound(edges.begin() + 1, edges.end() - 1, x) - edges.begin() - 1));
    };
    std::vector<size_t> bar(ink.size());
    for (size_t i = 0; i < ink.size(); i++) bar[i] = barAt((ink[i].left + ink[i].right) / 2);
    const int32_t near = sp * kAcrossBarlineGapPct / 100;
    for (size_t e = 1; e + 1 < edges.size(); e++) {
        std::vector<size_t> across;
        for (size_t i = 0; i < ink.size(); i++)
            if (ink[i].left < edges[e] && ink[i].right > edges[e]) across.push_back(i);
        std::vector<bool> done(across.size(), false);
        for (size_t k = 0; k < across.size(); k++) {
            if (done[k]) continue;
            // The pieces within reach of this one, and of those, in turn.
            std::vector<size_t> group{k};
            done[k] = true;
            Piece box = ink[across[k]];
            for (bool grew = true; grew;) {
                grew = false;
                for (size_t j = 0; j < across.size(); j++) {
                    const Piece& q = ink[across[j]];
                    if (done[j] || q.left > box.right + near || q.right < box.left - near ||
                        q.top > box.bottom + near || q.bottom < box.top - near)
                        continue;
                    done[j] = true;
                    group.push_back(j);
                    box.left = std::min(box.left, q.left);
                    box.right = std::max(box.right, q.right);
                    box.top = std::min(box.top, q.top);
                    box.bottom = std::max(box.bottom, q.bottom);
                    grew = true;
                }
            }
            for (size_t j : group) bar[across[j]] = barAt((box.left + box.right) / 2);
        }
    }
    return bar;
}

// Reads one staff's band into `out`.
bool ReadStaff(const PageModeInput& in, size_t s, const PageModeEpisodeReader& read, PageModeStaff& out) {
    const RecogniserStaff& staff = in.staves[s];
    const int32_t sp = staff.lineSpacing, bottomLine = staff.topLineY + 4 * sp;
    int32_t top = staff.topLineY - sp * kBandReachPct / 100, bottom = bottomLine + sp * kBandReachPct / 100;
    if (s > 0)
        top = std::max(top,
                       (in.staves[s - 1].topLineY + 4 * in.staves[s - 1].lineSpacing + staff.topLineY) / 2);
    if (s + 1 < in.staves.size()) bottom = std::min(bottom, (bottomLine + in.staves[s + 1].topLineY) / 2);
    top = std::max(top, 0);
    bottom = std::min(bottom, in.height);
    const int32_t left = std::max(0, staff.left - sp * kBandSidePct / 100);
    const int32_t right = std::min(in.width, staff.right + sp * kBandSidePct / 100);
    if (top >= bottom || left >= right) return true;  // a staff off the page holds nothing
    const int32_t w = right - left, h = bottom - top;
    std::vector<uint8_t> band(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; y++) {
        const uint8_t* row = in.bits + int64_t(top + y) * in.rowBytes;
        for (int32_t x = 0; x < w; x++)
            band[size_t(y) * size_t(w) + size_t(x)] = (row[(left + x) >> 3] >> ((left + x) & 7)) & 1;
    }
    const std::vector<uint8_t> original = band;
    RemoveStaffLines(band, w, h, staff.topLineY - top, sp, 5);
    std::vector<Piece> pieces = FindPieces(band, w, h, left, top);
    CloseOutlinesCutByLines(pieces, original, band, w, h, left, top, sp);
    const int32_t pen = PenWidth(band, w, h, sp);

    // The bar lines cut the staff into bars.
    std::vector<int32_t> cuts;
    std::vector<Piece> ink;
    for (Piece& p : pieces) {
        if (IsBarline(p, staff)) {
            cuts.push_back((p.left + p.right) / 2);
            out.barlines.push_back(BarlineRecord(p));
        } else {
            for (Piece& q : CutLedgersOutOfHollowHeads(p, w, left, top, sp, pen, staff.topLineY, bottomLine))
                ink.push_back(std::move(q));
        }
    }
    std::sort(cuts.begin(), cuts.end());
    std::sort(out.barlines.begin(), out.barlines.end(),
              [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
                  return QHWInt32(a.data(), kQHWBarlineBox) < QHWInt32(b.data(), kQHWBarlineBox);
              });
    std::vector<int32_t> edges{left};
    edges.insert(edges.end(), cuts.begin(), cuts.end());
    edges.push_back(right);

    const std::vector<size_t> barOf = PiecesBars(ink, edges, sp);
    for (size_t b = 0; b + 1 < edges.size(); b++) {
        std::vector<const Piece*> inBar;
        for (size_t i = 0; i < ink.size(); i++)
            if (barOf[i] == b) inBar.push_back(&ink[i]);
        if (inBar.empty()) continue;
        // Left to right is the order a page was most likely written in.
        std::sort(inBar.begin(), inBar.end(),
                  [](const Piece* a, const Piece* b) { return a->left < b->left; });
        std::vector<Piece> strokes;
        for (const Piece* p : inBar)
            for (Piece& q : PieceStrokes(*p, w, h, left, top, sp, pen)) strokes.push_back(std::move(q));
        PutInsidePiecesAfterTheirHeads(strokes, sp, pen);
        RecogniserInput episode;
        episode.smallNotes = false;
        episode.timeNumerator = in.timeNumerator;
        episode.timeDenominator = in.timeDenominator;
        int32_t reach = 0, low = 0;
        std::vector<std::vector<uint8_t>> rows(strokes.size());
        for (size_t i = 0; i < strokes.size(); i++) {
            const Piece& p = strokes[i];
            RecogniserStroke stroke{};
            stroke.id = int32_t(i) + 1;
            stroke.kind = StrokeKind(p);
            rows[i] = PieceRows(p, w, left, top, stroke.stride);
            stroke.bits = rows[i].data();
            stroke.left = p.left;
            stroke.top = p.top;
            stroke.right = p.right;
            stroke.bottom = p.bottom;
            reach = std::max(reach, p.right);
            low = std::max(low, p.bottom);
            episode.strokes.insert(episode.strokes.begin(), stroke);  // newest first
        }
        // The episode keeps page pixels: its origin is the page's.
        episode.width = std::min(in.width, std::max(reach, edges[b + 1]) + sp * kEpisodeMarginPct / 100);
        episode.height = std::min(in.height, std::max(low, bottom));
        RecogniserStaff barStaff = staff;
        barStaff.left = std::max(staff.left, edges[b]);
        barStaff.right = std::min(staff.right, edges[b + 1]);
        if (barStaff.left >= barStaff.right) barStaff = staff;
        episode.staves = {barStaff};
        RecogniserOutput result;
        if (!read(episode, result)) return false;
        auto append = [](std::vector<std::vector<uint8_t>>& to, std::vector<std::vector<uint8_t>>& from) {
            for (std::vector<uint8_t>& r : from) to.push_back(std::move(r));
        };
        append(out.chords, result.chords[0]);
        append(out.rests, result.rests[0]);
        append(out.keys, result.keys[0]);
        append(out.clefs, result.clefs[0]);
        append(out.times, result.times[0]);
        append(out.slurs, result.slurs[0]);
        append(out.hairpins, result.hairpins[0]);
        append(out.tuplets, result.tuplets[0]);
    }
    return true;
}

}  // namespace

void RemoveStaffLines(std::vector<uint8_t>& band, int32_t width, int32_t height, int32_t topLineY,
                      int32_t lineSpacing, int32_t lineCount) {
    if (width < 1 || height < 1 || band.size() != size_t(width) * size_t(height) || lineSpacing < 1) return;
    const int32_t search = std::max(1, lineSpacing * kLineSearchPct / 100);
    auto ink = [&](int32_t x, int32_t y) {
        return y >= 0 && y < height && band[size_t(y) * size_t(width) + size_t(x)] != 0;
    };
    for (int32_t x0 = 0; x0 < width; x0 += kLineBlockWidth) {
        const int32_t x1 = std::min(width, x0 + kLineBlockWidth), need = (x1 - x0) * kLineFillPct / 100;
        for (int32_t k = 0; k < lineCount; k++) {
            const int32_t at = topLineY + k * lineSpacing;
            // The rows of this block's line: those near its place nearly full of ink.
            int32_t first = -1, last = -1;
            for (int32_t y = std::max(0, at - search); y <= std::min(height - 1, at + search); y++) {
                int32_t count = 0;
                for (int32_t x = x0; x < x1; x++) count += ink(x, y);
                if (count < std::max(1, need)) continue;
                if (first < 0) first = y;
                last = y;
            }
            if (first < 0) continue;
            for (int32_t x = x0; x < x1; x++) {
                // Ink just above or below the line's rows is the pen's, crossing or touching it: kept.
                if (ink(x, first - 1) || ink(x, last + 1)) continue;
                for (int32_t y = first; y <= last; y++) band[size_t(y) * size_t(width) + size_t(x)] = 0;
            }
        }
    }
}

bool ReadPageMode(const PageModeInput& in, const PageModeEpisodeReader& read, const PageModeGoOn& goOn,
                  std::vector<PageModeStaff>& out) {
    out.clear();
    if (!InputFits(in) || !read) return false;
    std::vector<PageModeStaff> staves(in.staves.size());
    for (size_t s = 0; s < in.staves.size(); s++) {
        if (!ReadStaff(in, s, read, staves[s])) return false;
        if (goOn && !goOn(int(s) + 1, int(in.staves.size()))) return false;
    }
    out = std::move(staves);
    return true;
}
