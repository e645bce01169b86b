// phrasemarks.cpp: ties, slurs and hairpins. They are told apart from the
// notes by their strokes alone, before the notes are read: a tie or a slur is
// one thin open curve, a hairpin two long thin lines meeting at one end. Both
// are taken out of what the note reading sees (a hairpin's line would split
// like a stem, a curve would join the heads it touches), and a curve is kept
// only where both its ends lie at heads the notes' reading found.
// After RecogniseCandidates: the output holds their records besides the notes',
// and the candidates index the caller's strokes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/qhw/qhwrecords.h"
#include "platform/qhw/recogniserdata.h"

namespace {
namespace marks {  // its own names: the library may be built as one unit

// In staff spaces unless named otherwise.
const double kCurveMinWidth = 0.45;       // a small hand's tie between beamed notes is short
const double kCurveMaxSlope = 2.5;        // of the line between its ends: a slur may join notes far apart
const double kCurveMinBulge = 0.15;       // from the line between its ends
const double kStraightSlurMinLength = 3;  // a slur bowing less, as steep as it runs or steeper
const double kStraightSlurMinBulge = 0.08;
const double kThinRun = 0.25;            // a column's ink, median, at most
const int kSingleRunColumnsPct = 92;     // columns crossed once, at least
const int kSingleRunInkPct = 92;         // of the ink, in a column or a row crossed once, at least
const int kWaveringColumnsPct = 85;      // crossed once, at least, where the ink crosses its rows once
const int kHookedEndColumns = 3;         // crossed twice or more, at most, by a short stroke's hooked ends
const double kSteepCurveMinHeight = 3;   // pieces read together across their slope; a head is smaller
const double kLineMinLength = 2.2;       // a hairpin's line; a ledger line is shorter
const double kLineMaxBulgePct = 6;       // of its length
const double kLineMaxSlope = 0.45;       // rise over run
const double kHairpinTipGap = 0.35;      // its lines' ends at the tip, at most
const double kHairpinMinOpening = 0.35;  // at the mouth, at least
const double kHairpinMaxOpening = 2.0;
const double kHairpinEndsAlignPct = 25;  // of the length: the lines start and end together
const double kEndAtHead = 0.8;           // a curve's end from its head's box, at most
const double kSteepPieceMinWidth = 0.3;  // a cut curve's steep piece; a stem is narrower
const double kEndPastHead =
    0.25;                      // a curve's end on its bow's side of its head's middle, at least this far in
const int kSlopeReach = 3;     // columns either side, where a line's slope is read
const int kMaxReadings = 3;    // of the notes, as curves are taken out or given back
const double kPieceGap = 0.2;  // between the ends of a cut curve's pieces, at most
const double kClefPartReach = 1.0;  // a clef's dots or upright from its box, at most

struct InkPoint {
    double x, y;
};

// A stroke drawn as one thin line, straight or bowed, read along its columns.
struct ThinStroke {
    std::vector<size_t> strokes;  // one, or the pieces the mouse cut it into, in writing order
    int staff = 0;
    double space = 1;
    InkPoint left{}, right{}, apex{};  // its ends and the point furthest from the line between them
    InkPoint highest{}, lowest{};  // the middles of its top and bottom rows' ink: a steep piece ends there
    double bulge = 0;              // the apex's distance from that line, signed: > 0 below it
    bool thin = false;  // nearly every column crossed once, the median no more than a thin line: else a piece
    bool narrow = false;  // its median column no more than a thin line, measured across its slope
    int32_t box[4] = {};
};

bool Bit(const RecogniserStroke& s, int32_t x, int32_t y) {
    const uint8_t* row = s.bits + size_t(y - s.top) * size_t(s.stride);
    const int32_t dx = x - s.left;
    return (row[dx >> 3] & (0x80 >> (dx & 7))) != 0;
}

int NearestStaffOf(const RecogniserInput& in, double y) {
    int best = 0;
    for (size_t s = 1; s < in.staves.size(); s++) {
        auto middle = [&](size_t k) { return in.staves[k].topLineY + 2.0 * in.staves[k].lineSpacing; };
        if (std::fabs(y - middle(s)) < std::fabs(y - middle(size_t(best)))) best = int(s);
    }
    return best;
}

// The middle of a row's ink (the row holds some).
InkPoint RowMiddle(const RecogniserStroke& s, int32_t y) {
    int32_t first = -1, last = -1;
    for (int32_t x = s.left; x < s.right; x++)
        if (Bit(s, x, y)) {
            if (first < 0) first = x;
            last = x;
        }
    return {0.5 * (first + last), double(y)};
}

// Whether nearly all of a stroke's ink lies in a column or a row crossed
// once: a slur's steep stretch from a note far above or below wavers across
// its columns (each crossed twice there) but crosses its rows once, while a
// head's outline or a rest's zigzag crosses both twice.
bool CrossedOnceAlongRowsOrColumns(const RecogniserStroke& s) {
    const int32_t w = s.right - s.left, h = s.bottom - s.top;
    std::vector<int> columnRuns(size_t(w), 0), rowRuns(size_t(h), 0);
    for (int32_t y = s.top; y < s.bottom; y++)
        for (int32_t x = s.left; x < s.right; x++) {
            if (!Bit(s, x, y)) continue;
            if (y == s.top || !Bit(s, x, y - 1)) columnRuns[size_t(x - s.left)]++;
            if (x == s.left || !Bit(s, x - 1, y)) rowRuns[size_t(y - s.top)]++;
        }
    int64_t ink = 0, once = 0;
    for (int32_t y = s.top; y < s.bottom; y++)
        for (int32_t x = s.left; x < s.right; x++)
            if (Bit(s, x, y)) {
                ink++;
                if (columnRuns[size_t(x - s.left)] == 1 || rowRuns[size_t(y - s.top)] == 1) once++;
            }
    return ink > 0 && 100 * once >= kSingleRunInkPct * ink;
}

// Reads a stroke along its columns: false where it is too narrow to be a
// curve's piece; `thin` where it is one thin line crossing nearly every
// column once.
bool ReadThin(const RecogniserInput& in, const RecogniserStroke& s, ThinStroke& out,
              bool acrossSlope = true) {
    const int32_t w = s.right - s.left, h = s.bottom - s.top;
    if (w <= 0 || h <= 0) return false;
    std::vector<double> centre(size_t(w), -1);
    std::vector<int32_t> runLength(size_t(w), -1);
    int32_t top = INT32_MAX, bottom = INT32_MIN, once = 0, inked = 0;
    for (int32_t x = s.left; x < s.right; x++) {
        int32_t count = 0, first = -1, last = -1, length = 0;
        bool inRun = false;
        for (int32_t y = s.top; y < s.bottom; y++) {
            const bool on = Bit(s, x, y);
            if (on && !inRun) count++;
            if (on) {
                if (first < 0) first = y;
                last = y;
                length++;
            }
            inRun = on;
        }
        if (count == 0) continue;
        inked++;
        if (count == 1) {
            once++;
            runLength[size_t(x - s.left)] = length;
        }
        centre[size_t(x - s.left)] = 0.5 * (first + last);
        top = std::min(top, first);
        bottom = std::max(bottom, last + 1);
    }
    // A column cuts a steep line along a longer run than its width (a slur
    // from a high note down to a low one falls nearly as steeply as it
    // runs): each run is taken across the line, as the line's centre slopes
    // there. A head's columns stay long: its centre hardly moves. Pieces read
    // together are measured upright: a heavy pen's head outline cut by the
    // mouse slopes at every piece.
    std::vector<double> runs;
    for (int32_t x = 0; x < w; x++) {
        if (runLength[size_t(x)] < 0) continue;
        const int32_t a = std::max(0, x - kSlopeReach), b = std::min(w - 1, x + kSlopeReach);
        double slope = 0;
        if (acrossSlope && b > a && centre[size_t(a)] >= 0 && centre[size_t(b)] >= 0)
            slope = std::min(kCurveMaxSlope, std::fabs(centre[size_t(b)] - centre[size_t(a)]) / (b - a));
        runs.push_back(runLength[size_t(x)] / std::hypot(1.0, slope));
    }
    if (inked < 2 || runs.empty()) return false;
    std::nth_element(runs.begin(), runs.begin() + long(runs.size() / 2), runs.end());
    out.staff = NearestStaffOf(in, 0.5 * (top + bottom));
    out.space = std::max<int32_t>(in.staves[size_t(out.staff)].lineSpacing, 1);
    int32_t x0 = 0, x1 = w - 1;
    while (centre[size_t(x0)] < 0) x0++;
    while (centre[size_t(x1)] < 0) x1--;
    // A stroke read alone may cross a few columns twice where its ends hook
    // (a short tie), or waver back over its columns where it runs steeply
    // (a slur from a note far above or below) and cross its rows there
    // once. Pieces the mouse cut are read along their columns only: a head's
    // filling cut in pieces lies along its rows.
    const bool wavering =
        acrossSlope && ((100 * once >= kWaveringColumnsPct * inked && CrossedOnceAlongRowsOrColumns(s)) ||
                        inked - once <= kHookedEndColumns);
    out.narrow = runs[runs.size() / 2] <= kThinRun * out.space;
    out.thin = out.narrow && (100 * once >= kSingleRunColumnsPct * inked || wavering);
    // A steep or wavering piece of a cut curve; a stem is narrower.
    if (!out.thin && w < kSteepPieceMinWidth * out.space) return false;
    out.left = {double(s.left + x0), centre[size_t(x0)]};
    out.right = {double(s.left + x1), centre[size_t(x1)]};
    const double dx = out.right.x - out.left.x, dy = out.right.y - out.left.y;
    const double length = std::max(1.0, std::hypot(dx, dy));
    out.apex = out.left;
    out.bulge = 0;
    for (int32_t x = x0; x <= x1; x++) {
        if (centre[size_t(x)] < 0) continue;
        const InkPoint p{double(s.left + x), centre[size_t(x)]};
        // Signed distance from the chord, positive below it (rows count down).
        const double d = ((p.y - out.left.y) * dx - (p.x - out.left.x) * dy) / length;
        if (std::fabs(d) > std::fabs(out.bulge)) {
            out.bulge = d;
            out.apex = p;
        }
    }
    out.highest = RowMiddle(s, top);
    out.lowest = RowMiddle(s, bottom - 1);
    out.box[0] = s.left + x0;
    out.box[1] = top;
    out.box[2] = s.left + x1 + 1;
    out.box[3] = bottom;
    return true;
}

// A slur joining notes far apart in pitch may run nearly straight; nothing
// else thin runs so long and steep but a stem, steeper still.
bool CurveShaped(const ThinStroke& t) {
    const double w = t.right.x - t.left.x, rise = std::fabs(t.right.y - t.left.y);
    const bool longAndSteep = rise >= w && std::hypot(w, rise) >= kStraightSlurMinLength * t.space;
    return w >= kCurveMinWidth * t.space && rise <= kCurveMaxSlope * w &&
           std::fabs(t.bulge) >= (longAndSteep ? kStraightSlurMinBulge : kCurveMinBulge) * t.space;
}

bool LineShaped(const ThinStroke& t) {
    const double dx = t.right.x - t.left.x, dy = t.right.y - t.left.y;
    const double length = std::hypot(dx, dy);
    return length >= kLineMinLength * t.space && std::fabs(dy) <= kLineMaxSlope * dx &&
           100 * std::fabs(t.bulge) <= kLineMaxBulgePct * length;
}

double Distance(const InkPoint& a, const InkPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Hairpin {
    ThinStroke a, b;  // the upper line first
    int kind = 0;     // 0 opening to the right (crescendo), 1 closing
};

// Pairs of lines meeting at one end and apart at the other, each line in one pair.
std::vector<Hairpin> PairHairpinLines(const std::vector<ThinStroke>& lines) {
    std::vector<Hairpin> out;
    std::vector<bool> used(lines.size(), false);
    for (size_t i = 0; i < lines.size(); i++)
        for (size_t j = i + 1; j < lines.size() && !used[i]; j++) {
            if (used[j] || lines[i].staff != lines[j].staff) continue;
            const ThinStroke &p = lines[i], &q = lines[j];
            const double space = p.space;
            const double length = std::max(p.right.x - p.left.x, q.right.x - q.left.x);
            if (std::fabs(p.left.x - q.left.x) > kHairpinEndsAlignPct / 100 * length ||
                std::fabs(p.right.x - q.right.x) > kHairpinEndsAlignPct / 100 * length)
                continue;
            const double leftGap = Distance(p.left, q.left), rightGap = Distance(p.right, q.right);
            const double tip = std::min(leftGap, rightGap), mouth = std::max(leftGap, rightGap);
            if (tip > kHairpinTipGap * space || mouth < kHairpinMinOpening * space ||
                mouth > kHairpinMaxOpening * space)
                continue;
            Hairpin h;
            const bool pUpper = p.left.y + p.right.y < q.left.y + q.right.y;
            h.a = pUpper ? p : q;
            h.b = pUpper ? q : p;
            h.kind = leftGap < rightGap ? 0 : 1;
            out.push_back(h);
            used[i] = used[j] = true;
        }
    return out;
}

// The head whose box lies nearest the point, within reach: its staff position, or -1.
struct HeadAt {
    int position = -1;
    size_t chord = 0;
    double y = 0;  // the head's middle
};
// The head nearest a curve's end on that end's side of the curve's middle
// (a short tie's two ends may both lie nearer one of its heads).
HeadAt HeadNear(const RecogniserOutput& out, int staff, const InkPoint& p, double space, double middle) {
    HeadAt best;
    double nearest = kEndAtHead * space;
    const std::vector<std::vector<uint8_t>>& chords = out.chords[staff];
    for (size_t c = 0; c < chords.size(); c++) {
        const uint8_t* rec = chords[c].data();
        for (int k = 0; k < std::min<int>(rec[kQHWChordNoteCount], kQHWMaxChordNotes); k++) {
            const uint8_t* entry = rec + kQHWChordNotes + kQHWNoteBytes * k;
            const double l = QHWInt32(entry, kQHWNoteHeadBox), t = QHWInt32(entry, kQHWNoteHeadBox + 4);
            const double r = QHWInt32(entry, kQHWNoteHeadBox + 8), b = QHWInt32(entry, kQHWNoteHeadBox + 12);
            const double dx = std::max({l - p.x, 0.0, p.x - r}), dy = std::max({t - p.y, 0.0, p.y - b});
            const double d = std::hypot(dx, dy);
            if ((0.5 * (l + r) - middle) * (p.x - middle) < 0) continue;
            if (d <= nearest) {
                nearest = d;
                best.position = entry[kQHWNotePosition];
                best.chord = c;
                best.y = 0.5 * (t + b);
            }
        }
    }
    return best;
}

// Whether the point lies in a head's box of either chord: a head's filling
// line bows like a tie, but inside its head (a slur may pass the heads between).
bool InsideHead(const RecogniserOutput& out, int staff, const InkPoint& p, size_t first, size_t second) {
    for (size_t c : {first, second}) {
        const uint8_t* rec = out.chords[staff][c].data();
        for (int k = 0; k < std::min<int>(rec[kQHWChordNoteCount], kQHWMaxChordNotes); k++) {
            const uint8_t* box = rec + kQHWChordNotes + kQHWNoteBytes * k + kQHWNoteHeadBox;
            if (p.x >= QHWInt32(box, 0) && p.y >= QHWInt32(box, 4) && p.x < QHWInt32(box, 8) &&
                p.y < QHWInt32(box, 12))
                return true;
        }
    }
    return false;
}

// Whether a curve found its two heads and lies as a tie or a slur does: its
// ends beside them on the side it bows to (above the heads bowing up, below
// bowing down), its apex in neither head.
bool CurveHolds(const RecogniserOutput& out, const ThinStroke& c, const HeadAt& a, const HeadAt& b) {
    if (a.position < 0 || b.position < 0 || a.chord == b.chord) return false;
    const double in = kEndPastHead * c.space;
    const bool below = c.bulge > 0;
    for (const auto& [end, head] : {
             std::pair<InkPoint, HeadAt>{c.left,  a},
              {c.right, b}
    })
        if (below ? end.y < head.y - in : end.y > head.y + in) return false;
    return !InsideHead(out, c.staff, c.apex, a.chord, b.chord);
}

void PutIdsOf(uint8_t* record, const RecogniserInput& in, const std::vector<size_t>& strokes) {
    int slot = 0;
    for (size_t k : strokes)
        if (slot < kQHWStrokeIdSlots) PutQHWInt32(record, 4 * slot++, in.strokes[k].id);
    for (; slot < kQHWStrokeIdSlots; slot++) PutQHWInt32(record, 4 * slot, kQHWNoStroke);
}

void PutPoint(uint8_t* record, int offset, const InkPoint& p) {
    PutQHWInt32(record, offset, int32_t(std::lround(p.x)));
    PutQHWInt32(record, offset + 4, int32_t(std::lround(p.y)));
}

// Paints a stroke's pixels left unlabelled with the value.
void LabelStroke(const RecogniserInput& in, size_t k, int value, std::vector<uint16_t>& labels) {
    const RecogniserStroke& s = in.strokes[k];
    for (int32_t y = std::max(s.top, 0); y < std::min(s.bottom, in.height); y++)
        for (int32_t x = std::max(s.left, 0); x < std::min(s.right, in.width); x++)
            if (Bit(s, x, y)) {
                uint16_t& at = labels[size_t(y) * size_t(in.width) + size_t(x)];
                if (at == 0xFFFF) at = uint16_t(value);
            }
}

// Reads the notes from every stroke but those left out, the candidates
// indexing the caller's strokes.
bool ReadWithout(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                 const std::vector<bool>& out, std::vector<RecogniserCandidate>& cands,
                 RecogniserOutput& result) {
    RecogniserInput rest = in;
    rest.strokes.clear();
    std::vector<int> original;
    for (size_t k = 0; k < in.strokes.size(); k++)
        if (!out[k]) {
            rest.strokes.push_back(in.strokes[k]);
            original.push_back(int(k));
        }
    if (!RecogniseNotes(rest, prototypes, cands, result)) return false;
    for (RecogniserCandidate& c : cands)
        for (CandidatePart& part : c.parts) part.stroke = original[size_t(part.stroke)];
    return true;
}

// One raster of several strokes' ink (the pieces of one curve).
struct JoinedRaster {
    std::vector<uint8_t> bits;
    RecogniserStroke stroke{};
};
void JoinRasters(const RecogniserInput& in, const std::vector<size_t>& pieces, JoinedRaster& out) {
    RecogniserStroke& j = out.stroke;
    j.left = j.top = INT32_MAX;
    j.right = j.bottom = INT32_MIN;
    for (size_t k : pieces) {
        const RecogniserStroke& s = in.strokes[k];
        j.left = std::min(j.left, s.left);
        j.top = std::min(j.top, s.top);
        j.right = std::max(j.right, s.right);
        j.bottom = std::max(j.bottom, s.bottom);
    }
    j.id = in.strokes[pieces[0]].id;
    j.stride = (j.right - j.left + 31) / 32 * 4;
    out.bits.assign(size_t(j.stride) * size_t(j.bottom - j.top), 0);
    for (size_t k : pieces) {
        const RecogniserStroke& s = in.strokes[k];
        for (int32_t y = s.top; y < s.bottom; y++)
            for (int32_t x = s.left; x < s.right; x++)
                if (Bit(s, x, y)) {
                    const int32_t dx = x - j.left;
                    out.bits[size_t(y - j.top) * size_t(j.stride) + size_t(dx >> 3)] |=
                        uint8_t(0x80 >> (dx & 7));
                }
    }
    j.bits = out.bits.data();
}

// Curves the mouse committed in pieces: strokes written one after another,
// each starting where the one before ended, that read together as one thin
// curve (a piece alone may be steep or waver back over its columns), or as
// one hairpin's line (added to `lines`). A line that makes a hairpin with
// another is never a curve's piece; a long flat stretch of a slur, cut off,
// reads as a line too but makes none. After this: their pieces are marked in
// `inCurve`.
std::vector<ThinStroke> JoinCutCurves(const RecogniserInput& in, const std::vector<ThinStroke>& thin,
                                      std::vector<bool>& inCurve, std::vector<ThinStroke>& lines) {
    std::vector<ThinStroke> out;
    std::vector<const ThinStroke*> of(in.strokes.size(), nullptr);
    for (const ThinStroke& t : thin) of[t.strokes[0]] = &t;
    std::vector<ThinStroke> wholeLines;
    for (const ThinStroke& t : thin)
        if (t.thin && LineShaped(t)) wholeLines.push_back(t);
    std::vector<bool> inHairpin(in.strokes.size(), false);
    for (const Hairpin& h : PairHairpinLines(wholeLines))
        inHairpin[h.a.strokes[0]] = inHairpin[h.b.strokes[0]] = true;
    // Writing order: the input holds the newest stroke first. A piece
    // thicker across its slope than a thin line (a stem, upright or slanted,
    // with its head) never joins: with the ledger line written after it, it
    // would bow like a curve.
    for (size_t k = in.strokes.size(); k-- > 1;) {
        if (!of[k] || inCurve[k] || !of[k]->narrow) continue;
        std::vector<size_t> pieces = {k};
        const ThinStroke* last = of[k];
        for (size_t next = k; next-- > 0;) {
            const ThinStroke* t = of[next];
            if (!t || inCurve[next] || !t->narrow) break;
            const double reach = std::max(3.0, kPieceGap * last->space);
            // Between any of their ends: a steep piece, wavering across its
            // columns, ends at its top or bottom row.
            double gap = INFINITY;
            const auto endsOf = [](const ThinStroke* p) {
                return p->thin ? std::vector<InkPoint>{p->left, p->right}
                               : std::vector<InkPoint>{p->left, p->right, p->highest, p->lowest};
            };
            for (const InkPoint& a : endsOf(last))
                for (const InkPoint& b : endsOf(t)) gap = std::min(gap, Distance(a, b));
            if (gap > reach) break;
            pieces.push_back(next);
            last = t;
        }
        // The longest run of pieces that reads as one curve.
        for (; pieces.size() >= 2; pieces.pop_back()) {
            JoinedRaster joined;
            JoinRasters(in, pieces, joined);
            ThinStroke whole;
            // Pieces read together are measured upright, as a heavy pen's
            // head cut by the mouse slopes at every piece; a slur joining
            // notes far apart in pitch, taller than any head, across its slope.
            const bool steep =
                joined.stroke.bottom - joined.stroke.top >= kSteepCurveMinHeight * of[k]->space;
            if (!ReadThin(in, joined.stroke, whole, steep) || !whole.thin) continue;
            // A hairpin's line is never a curve's piece.
            bool lineIn = false;
            for (size_t p : pieces) lineIn = lineIn || inHairpin[p];
            const bool line = LineShaped(whole);
            if (!line && (lineIn || !CurveShaped(whole))) continue;
            whole.strokes = pieces;
            for (size_t p : pieces) inCurve[p] = true;
            (line ? lines : out).push_back(whole);
            break;
        }
    }
    return out;
}

bool IsClefClass(int cls) { return cls >= kClassTrebleClef && cls <= kClassCClef; }

// Whether a clef's own dots or upright (read as its part: no class of their
// own) stand beside the candidate.
bool HasClefPartBeside(const std::vector<RecogniserCandidate>& cands, const RecogniserCandidate& clef) {
    const double reach = kClefPartReach * clef.space;
    for (const RecogniserCandidate& c : cands)
        if (c.active && c.cls >= kRecogniserClasses && c.left < clef.right + reach &&
            c.right > clef.left - reach && c.top < clef.bottom + reach && c.bottom > clef.top - reach)
            return true;
    return false;
}

bool ReadWithMarks(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                   std::vector<RecogniserCandidate>& cands, RecogniserOutput& out) {
    if (!RecogniserInputValid(in)) return RecogniseNotes(in, prototypes, cands, out);
    std::vector<ThinStroke> curves, lines, thin;
    for (size_t k = 0; k < in.strokes.size(); k++) {
        ThinStroke t;
        if (!ReadThin(in, in.strokes[k], t)) continue;
        t.strokes = {k};
        thin.push_back(t);
    }
    std::vector<bool> inCurve(in.strokes.size(), false);
    curves = JoinCutCurves(in, thin, inCurve, lines);
    for (const ThinStroke& t : thin) {
        if (inCurve[t.strokes[0]] || !t.thin) continue;
        if (LineShaped(t))
            lines.push_back(t);
        else if (CurveShaped(t))
            curves.push_back(t);
    }
    const std::vector<Hairpin> hairpins = PairHairpinLines(lines);
    if (curves.empty() && hairpins.empty()) return RecogniseNotes(in, prototypes, cands, out);
    if (!curves.empty()) {
        // A piece of a mouse-cut clef may bow like a tie between what the
        // clef's other pieces read as alone: what the notes' reading of every
        // stroke puts in a clef stays there. A clef read from one stroke alone,
        // with no dots or upright of its own, is no clef (a slur bowing down
        // from a high note may read as an F clef's curve).
        if (!RecogniseNotes(in, prototypes, cands, out)) return false;
        std::vector<bool> inClef(in.strokes.size(), false);
        for (const RecogniserCandidate& c : cands)
            if (c.active && (IsClefClass(c.cls) || c.joinedClef >= 0) &&
                (c.joinedClef >= 0 || c.parts.size() > 1 || HasClefPartBeside(cands, c)))
                for (const CandidatePart& part : c.parts) inClef[size_t(part.stroke)] = true;
        std::vector<ThinStroke> free;
        for (const ThinStroke& c : curves) {
            bool clef = false;
            for (size_t k : c.strokes) clef = clef || inClef[k];
            if (!clef) free.push_back(c);
        }
        curves = free;
        if (curves.empty() && hairpins.empty()) return true;
    }
    std::vector<bool> taken(in.strokes.size(), false);
    for (const ThinStroke& c : curves)
        for (size_t k : c.strokes) taken[k] = true;
    for (const Hairpin& h : hairpins)
        for (const ThinStroke* line : {&h.a, &h.b})
            for (size_t k : line->strokes) taken[k] = true;
    // A curve not ending at two heads is something else: read again with it.
    // A head may also read only once a curve taken with it is given back (a
    // piece of the head bowing like a tie), so every curve is judged again
    // on each reading, until the curves taken out are those that hold.
    std::vector<bool> holds(curves.size(), true), takenOut(curves.size(), true), first;
    std::vector<std::pair<HeadAt, HeadAt>> ends(curves.size());
    // Each curve's ends at the heads just read, and whether it holds there
    // (only those still candidates, where given).
    const auto judgeCurves = [&](const std::vector<bool>* candidates) {
        for (size_t i = 0; i < curves.size(); i++) {
            const ThinStroke& c = curves[i];
            const double middle = 0.5 * (c.left.x + c.right.x);
            const HeadAt a = HeadNear(out, c.staff, c.left, c.space, middle),
                         b = HeadNear(out, c.staff, c.right, c.space, middle);
            holds[i] = (!candidates || (*candidates)[i]) && CurveHolds(out, c, a, b);
            ends[i] = {a, b};
        }
    };
    for (int reading = 0; reading < kMaxReadings; reading++) {
        for (size_t i = 0; i < curves.size(); i++)
            for (size_t k : curves[i].strokes) taken[k] = takenOut[i];
        if (!ReadWithout(in, prototypes, taken, cands, out)) return false;
        judgeCurves(nullptr);
        if (holds == takenOut) break;
        if (reading == 0) first = holds;
        if (reading + 1 == kMaxReadings) {
            // No agreement (a curve holding only while its stroke is read with
            // the notes): the curves that held on the first reading are taken
            // out, the others read with the notes.
            for (size_t i = 0; i < curves.size(); i++)
                for (size_t k : curves[i].strokes) taken[k] = first[i];
            if (!ReadWithout(in, prototypes, taken, cands, out)) return false;
            judgeCurves(&first);
        }
        takenOut = holds;
    }
    std::vector<ThinStroke> kept;
    std::vector<std::pair<HeadAt, HeadAt>> keptEnds;
    for (size_t i = 0; i < curves.size(); i++)
        if (holds[i]) {
            kept.push_back(curves[i]);
            keptEnds.push_back(ends[i]);
        }
    int next = 0;
    for (uint16_t v : out.labels)
        if (v != 0xFFFF) next = std::max(next, v / 2 + 1);
    for (size_t i = 0; i < kept.size(); i++) {
        const ThinStroke& c = kept[i];
        std::vector<uint8_t> r(size_t(kQHWSlurTieBytes), 0);
        uint8_t* rec = r.data();
        PutIdsOf(rec, in, c.strokes);
        // A tie joins a head to the same pitch in the next chord; anything longer is a slur.
        const HeadAt &from = keptEnds[i].first, &to = keptEnds[i].second;
        const bool tie = from.position == to.position &&
                         std::max(from.chord, to.chord) == std::min(from.chord, to.chord) + 1;
        PutQHWInt32(rec, kQHWSlurKind, tie ? 1 : 0);
        PutQHWInt32(rec, kQHWSlurPosition, 2 * next);
        for (size_t k : c.strokes) LabelStroke(in, k, 2 * next, out.labels);
        next++;
        PutPoint(rec, kQHWSlurLeft, c.left);
        PutPoint(rec, kQHWSlurApex, c.apex);
        PutPoint(rec, kQHWSlurRight, c.right);
        PutQHWBox(rec, kQHWSlurBox, c.box);
        PutQHWInt32(rec, kQHWSlurConfidence, 100);
        out.slurs[size_t(std::clamp(c.staff, 0, 1))].push_back(std::move(r));
    }
    for (const Hairpin& h : hairpins) {
        std::vector<uint8_t> r(size_t(kQHWHairpinBytes), 0);
        uint8_t* rec = r.data();
        std::vector<size_t> both = h.a.strokes;
        both.insert(both.end(), h.b.strokes.begin(), h.b.strokes.end());
        PutIdsOf(rec, in, both);
        PutQHWInt32(rec, kQHWHairpinKind, h.kind);
        PutQHWInt32(rec, kQHWHairpinPosition, 2 * next);
        for (size_t k : both) LabelStroke(in, k, 2 * next, out.labels);
        next++;
        int line = 0;
        for (const ThinStroke* t : {&h.a, &h.b}) {
            PutPoint(rec, kQHWHairpinStrokes + kQHWHairpinStrokeBytes * line, t->left);
            PutPoint(rec, kQHWHairpinStrokes + kQHWHairpinStrokeBytes * line++ + 8, t->right);
        }
        PutQHWInt32(rec, kQHWHairpinConfidence, 100);
        out.hairpins[size_t(std::clamp(h.a.staff, 0, 1))].push_back(std::move(r));
    }
    return true;
}

}  // namespace marks
}  // namespace

bool RecogniseCandidates(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                         std::vector<RecogniserCandidate>& cands, RecogniserOutput& out) {
    return marks::ReadWithMarks(in, prototypes, cands, out);
}
