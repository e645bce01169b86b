// stavepassclefs.cpp: clef changes inside a line, found by their shape next
// to the bar lines.
//
// Engravers print a clef change right before the bar line of the bar it
// takes effect in, often small, or right behind it, before the bar's first
// note. The classifier's clef samples away from a line's opening miss most
// of them, and the engine reads some as heads and stems (which is why its
// heads inside a piece prove nothing). Here each bar line is looked at on
// the working copy (stave lines removed): a piece of ink beside it whose
// outline is that of a treble, bass or C clef becomes a clef change.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "reading/core/stavepassparts.h"

namespace stavepass {

namespace {

// The classifier's samples of a line's opening clef reach this many spaces
// past the stave's left end; those of clef changes start there.
const double kClassifierClefReach = 12.0;

// One 8-connected piece of ink inside the search window.
struct InkPiece {
    int left = 0, top = 0, right = -1, bottom = -1;
    int pixels = 0;
    bool atEdge = false;  // reaches the window's border: part of something larger
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    int MidX() const { return (left + right) / 2; }
    int MidY() const { return (top + bottom) / 2; }
};

// The pieces of ink of the window, with each pixel's piece (-1 white).
struct InkPieces {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<int> label;
    std::vector<InkPiece> pieces;
    int At(int x, int y) const {
        return x < x0 || y < y0 || x >= x0 + w || y >= y0 + h ? -1 : label[size_t((y - y0) * w + (x - x0))];
    }
};

InkPieces LabelInkPieces(const BitPlane& page, int x0, int y0, int x1, int y1) {
    InkPieces out;
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(int(page.width) - 1, x1);
    y1 = std::min(int(page.height) - 1, y1);
    if (x1 < x0 || y1 < y0) return out;
    out.x0 = x0;
    out.y0 = y0;
    out.w = x1 - x0 + 1;
    out.h = y1 - y0 + 1;
    out.label.assign(size_t(out.w) * size_t(out.h), -1);
    std::vector<int> stack;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            if (out.At(x, y) >= 0 || !page.Black(x, y)) continue;
            const int id = int(out.pieces.size());
            InkPiece piece{x, y, x, y, 0, false};
            out.label[size_t((y - y0) * out.w + (x - x0))] = id;
            stack.assign(1, (y - y0) * out.w + (x - x0));
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                const int px = x0 + at % out.w, py = y0 + at / out.w;
                piece.pixels++;
                piece.left = std::min(piece.left, px);
                piece.right = std::max(piece.right, px);
                piece.top = std::min(piece.top, py);
                piece.bottom = std::max(piece.bottom, py);
                if (px == x0 || px == x1 || py == y0 || py == y1) piece.atEdge = true;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < x0 || nx > x1 || ny < y0 || ny > y1) continue;
                        size_t n = size_t((ny - y0) * out.w + (nx - x0));
                        if (out.label[n] >= 0 || !page.Black(nx, ny)) continue;
                        out.label[n] = id;
                        stack.push_back(int(n));
                    }
            }
            out.pieces.push_back(piece);
        }
    return out;
}

// Runs of the piece's ink along row y.
int RunsInRow(const InkPieces& ink, int id, int y) {
    const InkPiece& p = ink.pieces[size_t(id)];
    int runs = 0;
    bool inInk = false;
    for (int x = p.left; x <= p.right; x++) {
        bool black = ink.At(x, y) == id;
        if (black && !inInk) runs++;
        inInk = black;
    }
    return runs;
}

// Runs of the piece's ink down column x.
int RunsInColumn(const InkPieces& ink, int id, int x) {
    const InkPiece& p = ink.pieces[size_t(id)];
    int runs = 0;
    bool inInk = false;
    for (int y = p.top; y <= p.bottom; y++) {
        bool black = ink.At(x, y) == id;
        if (black && !inInk) runs++;
        inInk = black;
    }
    return runs;
}

// The longest run of the piece's ink down column x.
int LongestColumnRun(const InkPieces& ink, int id, int x) {
    const InkPiece& p = ink.pieces[size_t(id)];
    int best = 0, run = 0;
    for (int y = p.top; y <= p.bottom; y++) {
        run = ink.At(x, y) == id ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The stave geometry a piece is judged against, in pixels.
struct StaveFrame {
    double sp;
    int topLine, bottomLine;
    int StepY(int step) const { return topLine + int((step - 4) * sp / 2 + 0.5); }
};

// The lowest row of a clef whose small 8 a dark copy joined to its tail: the
// row above the narrow neck over the 8 (half a space to a space and a half
// tall, half a space to a space wide, the neck at most half as wide as the
// 8), or the piece's own bottom when nothing so shaped hangs from it.
int ClefFootAboveEight(const InkPieces& ink, int id, const StaveFrame& f) {
    const InkPiece& p = ink.pieces[size_t(id)];
    const double sp = f.sp;
    int x0 = p.right + 1, x1 = p.left - 1;
    auto rowInk = [&](int y) {
        int n = 0;
        for (int x = p.left; x <= p.right; x++) n += ink.At(x, y) == id ? 1 : 0;
        return n;
    };
    auto spread = [&](int y) {
        for (int x = p.left; x <= p.right; x++)
            if (ink.At(x, y) == id) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
    };
    int widest = 0;
    for (int y = p.bottom; y > p.bottom - int(0.6 * sp); y--) {
        widest = std::max(widest, rowInk(y));
        spread(y);
    }
    const int highest = std::max(f.bottomLine + int(sp / 2), p.bottom - int(1.6 * sp));
    for (int y = p.bottom - int(0.6 * sp); y >= highest; y--) {
        const int here = rowInk(y);
        const int wide = x1 - x0 + 1;
        if (here > 0 && here <= std::max(int(0.3 * sp), widest / 2) && wide >= 0.4 * sp && wide <= 1.1 * sp)
            return y - 1;
        widest = std::max(widest, here);
        spread(y);
    }
    return p.bottom;
}

// A treble clef: tall, its curl reaching above the top line and its tail
// curling under the bottom line; rows round the G line cross the curl, the
// spine and the belly's far side. A chord of seconds on a stem crosses those
// rows as often, but what hangs under the stave is its stem alone, or a head
// on a ledger line.
bool TrebleClefShape(const InkPieces& ink, int id, const StaveFrame& f) {
    const InkPiece& p = ink.pieces[size_t(id)];
    const double sp = f.sp;
    if (p.Width() < 1.3 * sp || p.Width() > 3.2 * sp) return false;
    // A clef too tall may be one whose 8 a dark copy joined to it.
    if (p.Height() < 4.3 * sp ||
        (p.Height() > 8.2 * sp && ClefFootAboveEight(ink, id, f) - p.top + 1 > 8.2 * sp))
        return false;
    if (p.top > f.topLine - 0.3 * sp || p.bottom < f.bottomLine + 0.6 * sp) return false;
    const double fill = double(p.pixels) / (double(p.Width()) * p.Height());
    if (fill < 0.12 || fill > 0.45) return false;
    const int gLine = f.StepY(10);
    int crossed = 0;
    for (int y = gLine - int(0.8 * sp); y <= gLine + int(0.4 * sp); y++)
        if (RunsInRow(ink, id, y) >= 3) crossed++;
    if (crossed < int(0.3 * sp)) return false;
    // The tail is a thin curve: a head or a ledger line down there runs
    // more than a space along a row; the curl's foot runs a space at most.
    int tailLeft = p.right, tailRight = p.left, longestRun = 0;
    for (int y = f.bottomLine + int(0.3 * sp); y <= p.bottom; y++) {
        int run = 0;
        for (int x = p.left; x <= p.right; x++) {
            const bool black = ink.At(x, y) == id;
            run = black ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
            if (!black) continue;
            tailLeft = std::min(tailLeft, x);
            tailRight = std::max(tailRight, x);
        }
    }
    return tailRight - tailLeft >= 0.6 * sp && longestRun <= sp;
}

// A bass clef's body: a curve hanging from about the top line down into the
// stave, with two dots right of it either side of the F line.
bool BassClefShape(const InkPieces& ink, int id, const StaveFrame& f) {
    const InkPiece& p = ink.pieces[size_t(id)];
    const double sp = f.sp;
    if (p.Height() < 2.2 * sp || p.Height() > 4.0 * sp || p.Width() < 1.1 * sp || p.Width() > 2.8 * sp)
        return false;
    if (std::abs(p.top - f.topLine) > 0.6 * sp || p.bottom > f.bottomLine + 0.3 * sp) return false;
    const int fLine = f.StepY(6);
    int upper = -1, lower = -1;
    for (size_t j = 0; j < ink.pieces.size(); j++) {
        const InkPiece& d = ink.pieces[j];
        if (int(j) == id || d.Width() < 0.15 * sp || d.Width() > 0.7 * sp || d.Height() < 0.15 * sp ||
            d.Height() > 0.7 * sp)
            continue;
        if (d.left < p.right - 0.3 * sp || d.left > p.right + 1.0 * sp) continue;
        if (std::abs(d.MidY() - (fLine - sp / 2)) <= 0.35 * sp) upper = int(j);
        if (std::abs(d.MidY() - (fLine + sp / 2)) <= 0.35 * sp) lower = int(j);
    }
    return upper >= 0 && lower >= 0 &&
           std::abs(ink.pieces[size_t(upper)].MidX() - ink.pieces[size_t(lower)].MidX()) <= 0.35 * sp;
}

// A C clef: as tall as the stave or a little less, centred on a line; an
// upright down its left side (the thick one beside it may stand apart), the
// two bumps right of it reaching the piece's top and foot, and the joint
// where they meet the upright at the centre. The stave step of its centre,
// 0 when the piece is no C clef. A chord on a downward stem has its heads at
// the top only.
int CClefStep(const InkPieces& ink, int id, const StaveFrame& f) {
    const InkPiece& p = ink.pieces[size_t(id)];
    const double sp = f.sp;
    if (p.Height() < 2.9 * sp || p.Height() > 4.8 * sp || p.Width() < 1.3 * sp || p.Width() > 3.0 * sp)
        return 0;
    int upright = -1;
    for (int x = p.left; x <= p.left + int(0.9 * sp) && x <= p.right; x++)
        if (LongestColumnRun(ink, id, x) >= 0.85 * p.Height()) upright = x;
    if (upright < 0) return 0;
    auto inkRightOf = [&](int x0, int y0, int y1) {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= p.right; x++)
                if (ink.At(x, y) == id) return true;
        return false;
    };
    const int quarter = p.Height() / 4, mid = p.MidY(), far = upright + int(0.8 * sp);
    if (!inkRightOf(far, p.top, p.top + quarter) || !inkRightOf(far, p.bottom - quarter, p.bottom)) return 0;
    bool joint = false;
    for (int x = upright + 1; x <= upright + int(0.6 * sp) && !joint; x++) joint = ink.At(x, mid) == id;
    if (!joint) return 0;
    int bumps = 0;
    for (int x = upright + int(0.4 * sp); x <= p.right; x++)
        if (RunsInColumn(ink, id, x) >= 2) bumps++;
    if (bumps < 0.4 * sp) return 0;
    const int step = int(((mid - f.topLine) * 2.0 / sp) + 4.5);
    if (step % 2 != 0 || step < 4 || step > 12) return 0;
    if (std::abs(mid - f.StepY(step)) > 0.4 * sp) return 0;
    return step;
}

// The clef code of a C clef centred on stave step `step`.
int CClefCode(int step) {
    switch (step) {
    case 12: return ClefCodeOfType(kClefSoprano);
    case 10: return ClefCodeOfType(kClefMezzoSoprano);
    case 8: return ClefCodeOfType(kClefAlto);
    case 6: return ClefCodeOfType(kClefTenor);
    default: return 0;
    }
}

// Whether a live note or rest of the staff starts right of x: a clef with
// none after it at a line's end announces the next line's clef, which that
// line prints.
bool MusicAfter(const Pass& p, int staff, int x) {
    for (int n = 0; n < *p.noteCount; n++) {
        const NoteRecord& note = p.notes[n];
        if (note.staff == staff && Live(note.doubt) && note.left > x) return true;
    }
    for (int i = 0; i < *p.count; i++) {
        const SymbolRecord& r = p.sym[i];
        if (r.staff == staff && IsRest(r.code) && Live(r.doubt) && r.left > x) return true;
    }
    return false;
}

bool ClefAlreadyNear(const Pass& p, int staff, int left, int right, double sp) {
    for (int i = 0; i < *p.count; i++) {
        const SymbolRecord& c = p.sym[i];
        if (c.staff == staff && IsClef(c.code) && Live(c.doubt) && c.left < right + sp && left < c.right + sp)
            return true;
    }
    return false;
}

// The clef a piece beside a bar line is, 0 for none.
int ClefOfPiece(const InkPieces& ink, int id, const StaveFrame& f) {
    const InkPiece& piece = ink.pieces[size_t(id)];
    if (piece.atEdge) return 0;
    if (TrebleClefShape(ink, id, f)) return kSymbolTrebleClef;
    if (BassClefShape(ink, id, f)) return kSymbolBassClef;
    return CClefCode(CClefStep(ink, id, f));
}

// The change as a found clef over its ink. One printed before its bar line
// stays there: the key scan behind the bar line reads with the clef in force
// left of it, and the assembly gives it to the bar after.
void AddClefChange(Pass& p, int r, int code, const InkPiece& piece) {
    if (*p.count >= kMaxPageSymbols) return;
    const int32_t box[4] = {piece.left, piece.top, piece.right, piece.bottom};
    AppendSymbolRecord(p.staves, p.staveCount, p.sym, *p.count, box, 92, p.StaffOf(r), r);
    SymbolRecord& c = p.sym[(*p.count)++];
    c.code = int16_t(code);
    c.value = kClefSoundsAsWritten;
    c.weight = 7;
    if (code == kSymbolTrebleClef && EightUnderClef(p, c, r)) c.value = kClefSounds8vb;
}

}  // namespace

// A clef the classifier alone read inside a line (past its first twelve
// spaces, where the samples of clef changes take over from those of the
// opening clef) stays only where a piece of ink under it has a clef's
// outline. Those samples match a key change's naturals, a pair of its flats
// and a sharp as clefs: each such clef changed every pitch up to the next
// clef (on the tuning pages none of them was a clef). The heads scanned in
// those signs go with it, as the clef would have taken them: left, a head in
// a sharp kept the key scan from reading the key behind it.
void DropUnshapedClefChanges(Pass& p) {
    if (!p.page.bits || !p.Printed()) return;
    for (int r = p.first; r < p.end; r++) {
        const StaveRecord& R = p.staves[r];
        if (R.kind != kStaveNormal || R.lineCount != 5) continue;
        const int staff = p.StaffOf(r);
        const double sp = p.Sp(r);
        for (int i = 0; i < *p.count;) {
            const SymbolRecord c = p.sym[i];
            if (c.staff != staff || !IsClef(c.code) || !Live(c.doubt) || c.weight >= kWeightRecognised ||
                c.left <= R.left + int(kClassifierClefReach * sp)) {
                i++;
                continue;
            }
            const int mid = (c.left + c.right) / 2;
            StaveFrame f{sp, StaveStepToY(p.staves, p.staveCount, r, mid, 4),
                         StaveStepToY(p.staves, p.staveCount, r, mid, 12)};
            const int margin = int(2 * sp);
            InkPieces ink = LabelInkPieces(p.page, c.left - margin, f.topLine - int(4 * sp), c.right + margin,
                                           f.bottomLine + int(4 * sp));
            bool shaped = false;
            for (int id = 0; id < int(ink.pieces.size()) && !shaped; id++) {
                const InkPiece& piece = ink.pieces[size_t(id)];
                shaped = piece.left <= c.right && piece.right >= c.left && piece.Height() >= 2 * sp &&
                         ClefOfPiece(ink, id, f) != 0;
            }
            if (shaped) {
                i++;
                continue;
            }
            p.DeleteNotesOverlapping(c.staff, c.left, c.right, true);
            p.DeleteSymbol(i);
        }
    }
}

// Next to each bar line inside a stave (clear of its opening and its end), the nearest
// piece of ink either side within three spaces and a half that has a clef's
// outline, where no clef was read.
void FindClefChanges(Pass& p) {
    if (!p.page.bits || !p.Printed()) return;
    for (int r = p.first; r < p.end; r++) {
        const StaveRecord& R = p.staves[r];
        if (R.kind != kStaveNormal || R.lineCount != 5) continue;
        const int staff = p.StaffOf(r);
        const double sp = p.Sp(r);
        const int32_t candidates = *p.count;
        for (int i = 0; i < candidates; i++) {
            const SymbolRecord B = p.sym[i];
            // A clef before a line's last bar line announces the next line's.
            if (B.staff != staff || !IsBar(B.code) || B.code == kSymbolCodaGapBarLine || !Live(B.doubt) ||
                B.left <= R.left + int(6 * sp) || B.right >= R.right - int(3 * sp))
                continue;
            const int mid = (B.left + B.right) / 2;
            StaveFrame f{sp, StaveStepToY(p.staves, p.staveCount, r, mid, 4),
                         StaveStepToY(p.staves, p.staveCount, r, mid, 12)};
            const int reach = int(3.5 * sp);
            InkPieces ink = LabelInkPieces(p.page, B.left - reach - int(sp), f.topLine - int(4 * sp),
                                           B.right + reach + int(sp), f.bottomLine + int(4 * sp));
            int best = -1, bestCode = 0, bestGap = 0;
            for (int id = 0; id < int(ink.pieces.size()); id++) {
                const InkPiece& piece = ink.pieces[size_t(id)];
                if (piece.Height() < 2 * sp) continue;
                const bool before = piece.right < B.left && piece.left >= B.left - reach;
                const bool behind = piece.left > B.right && piece.right <= B.right + reach;
                if (!before && !behind) continue;
                const int gap = before ? B.left - piece.right : piece.left - B.right;
                if (best >= 0 && gap >= bestGap) continue;
                const int code = ClefOfPiece(ink, id, f);
                if (code == 0) continue;
                best = id;
                bestCode = code;
                bestGap = gap;
            }
            if (best < 0) continue;
            const InkPiece& piece = ink.pieces[size_t(best)];
            if (ClefAlreadyNear(p, staff, piece.left, piece.right, sp) ||
                !MusicAfter(p, staff, std::max(int(piece.right), int(B.right))))
                continue;
            AddClefChange(p, r, bestCode, piece);
        }
    }
}

}  // namespace stavepass
