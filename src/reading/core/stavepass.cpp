// stavepass.cpp: the stave pass's start lines, clefs and key signatures.
#include "reading/core/stavepass.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "reading/core/appendages.h"
#include "reading/core/keyscan.h"
#include "reading/core/objectqueries.h"
#include "reading/core/readingjob.h"
#include "reading/core/stavepassparts.h"
#include "reading/symbols/classifierdata.h"
#include "resources/resourceids.h"

namespace stavepass {

int Pass::StaveOf(int staff) const { return FindStaveInSystem(staves, staveCount, first, staff); }

void Pass::DeleteSymbol(int d, int* const* keep, int keepCount) {
    DeleteSymbolRecord(sym, count, d);
    if (cursor && *cursor > d) (*cursor)--;
    for (int i = 0; i < keepCount; i++) {
        int& k = *keep[i];
        if (k == d)
            k = -1;
        else if (k > d)
            k--;
    }
}

void Pass::DeleteNotesOverlapping(int staff, int left, int right, bool foundOnly) {
    for (int i = 0; i < *noteCount;) {
        const NoteRecord& n = notes[i];
        bool hit = Live(n.doubt) && (staff < 0 || n.staff == staff) && n.left < right && left < n.right &&
                   (!foundOnly || n.weight < 100);
        if (hit)
            DeleteNote(i);
        else
            i++;
    }
}

bool Pass::ClefSparesRecognisedNotes(const SymbolRecord& clef) const {
    int s = StaveOf(clef.staff);
    return s >= 0 && clef.weight < kWeightRecognised && clef.left > staves[s].left + int(4 * Sp(s));
}

namespace {

// The key tables of steps 11 and 12, per staff slot.
struct KeyTables {
    int keyOf[kStaffSlots];
    int idx[kStaffSlots];
};

int Trunc(double v) { return int(v); }

// A C clef's strokes stand at its left, a cut time's in its middle: a bar line
// centred in the sign's last quarter is the bar line the sign was read up to
// (a blurred bar's last chord read as a doubtful cut time touching it), not
// one of the sign's strokes.
const int kSignStrokeReachPct = 75;  // of the sign's width, from its left

// The signs a key clears only when their centre lies inside it: clefs, keys
// and every bar line, so that the double bar line a key change stands behind
// survives when its edge touches the key's area.
bool KeepsUnlessCentredInKey(int code) { return (code >= 1 && code <= 17) || IsBar(code); }

// Step 2: a start line where a stave begins again after a gap.
void AddStartLines(Pass& p) {
    for (int s = p.first; s < p.end; s++) {
        const StaveRecord& st = p.staves[s];
        if (st.gapStartX < 0 || st.gapEndX < 0 || *p.count >= kMaxPageSymbols) continue;
        SymbolRecord& r = p.sym[(*p.count)++];
        r = SymbolRecord{};
        r.code = kSymbolCodaGapBarLine;
        r.left = r.right = st.gapEndX;
        r.topRow = 4;
        r.bottomRow = int16_t(2 * st.lineCount + 2);
        r.staff = int16_t(p.StaffOf(s));
    }
}

// Step 3: bar lines inside a stave's gap.
void DropBarsInGaps(Pass& p) {
    for (int i = 0; i < *p.count;) {
        const SymbolRecord& r = p.sym[i];
        int s = r.code >= 48 && r.code <= 56 ? p.StaveOf(r.staff) : -1;
        if (s >= 0) {
            const StaveRecord& st = p.staves[s];
            if (st.gapStartX >= 0 && st.gapEndX >= 0 && r.left <= st.gapEndX + p.Sp(s) &&
                (st.gapStartX + st.gapEndX) / 2 < r.right) {
                p.DeleteSymbol(i);
                continue;
            }
        }
        i++;
    }
}

// The first read clef of the staff within `reach` of the stave's left, -1 when none.
int ClefNearStart(const Pass& p, int stave, int reach) {
    const StaveRecord& st = p.staves[stave];
    for (int i = 0; i < *p.count; i++) {
        const SymbolRecord& r = p.sym[i];
        if (r.staff == p.StaffOf(stave) && IsReadClef(r.code) && r.left <= st.left + reach) return i;
    }
    return -1;
}

// Step 4: how far in from the stave's left the read clefs start.
int ClefOffset(const Pass& p) {
    int sum = 0, n = 0;
    for (int s = p.first; s < p.end; s++) {
        if (p.staves[s].kind == kStaveSpacingFromOthers) continue;
        int c = ClefNearStart(p, s, Trunc(4 * p.Sp(s)));
        if (c < 0) continue;
        sum += p.sym[c].left - p.staves[s].left;
        n++;
    }
    int offset = n > 0 ? sum / n : 0;
    double sp = p.Sp(p.first);
    return std::max(offset, p.handwritten ? Trunc(sp / 2) : Trunc(sp));
}

const uint8_t* SampleHeader(int grid, int index) {
    static const uint8_t kNone[kSampleHeaderBytes] = {};
    if (index < 0 || index >= gSymbolClassifierTables.sets[grid].count) return kNone;
    return gSymbolClassifierTables.Record(grid, index);
}

// The first record of the last sample group of `code` in the 8x8 set, -1 when none.
int LastSampleGroup(int code) {
    int last = -1;
    const ClassifierSampleSet& set = gSymbolClassifierTables.sets[kGrid8x8];
    for (int i = 0; i + kSampleVariants <= set.count; i += kSampleVariants)
        if (gSymbolClassifierTables.Record(kGrid8x8, i)[kSampleTypeCode] == code) last = i;
    return last;
}

// Appends the key of accidentals f found on stave r.
void AppendKey(Pass& p, int r, const KeyAccidentals& f, bool flats, int width) {
    const double sp = p.Sp(r);
    int code = flats ? kSymbolKeyFlats : kSymbolKeySharps;
    const uint8_t* header = SampleHeader(kGrid8x8, LastSampleGroup(code));
    SetStaveDrawingUnits(p.staves, r);
    if (!AppendClassifiedSymbol(p.sym, p.count, header, f.firstX, width / 2, f.firstRow, p.StaffOf(r),
                                f.firstCheck, 92, 90, sp / 2, p.staves[r].top + StaveLineUnit))
        return;
    SymbolRecord& k = p.sym[*p.count - 1];
    k.code = int16_t(code);
    k.value = f.count;
    k.left = int16_t(f.firstX);
    k.right = int16_t(f.lastX + Trunc(sp / 2));
}

// Step 6: the key scan behind the candidates, on stave r.
void ScanKeysOnStave(Pass& p, int r) {
    if (!p.page.bits) return;
    const StaveRecord& R = p.staves[r];
    double sp = p.Sp(r);
    int reach = Trunc(8 * sp);
    KeySearchRules rules{p.seam.engineObjectInBox, true, true};
    int width = p.Rounded(r);
    const int32_t candidates = *p.count;
    for (int i = 0; i < candidates; i++) {
        const SymbolRecord C = p.sym[i];
        if (!Live(C.doubt)) continue;
        KeyAnchor a{C.right, 0, C.left <= R.left + reach};
        if (IsReadClef(C.code)) {
            bool afterGap = R.gapEndX >= 0 && C.right > R.gapEndX && C.left <= R.gapEndX + reach;
            if (!a.nearStart && !afterGap) continue;
            a.clef = C.code;
        } else if (C.code == 49 || C.code == 54 || C.code == 56) {
            a.clef = kSymbolTrebleClef;
            int best = -1;
            for (int j = 0; j < *p.count; j++) {
                const SymbolRecord& k = p.sym[j];
                if (k.staff == C.staff && IsReadClef(k.code) && Live(k.doubt) && k.left < C.left &&
                    k.left > best) {
                    best = k.left;
                    a.clef = k.code;
                }
            }
        } else {
            continue;  // a start line (57) has no row in the key tables
        }
        KeyAccidentals flats, sharps;
        SearchKeyAccidentals(p.page, p.staves, p.staveCount, r, a, false, rules, &width, &flats);
        SearchKeyAccidentals(p.page, p.staves, p.staveCount, r, a, true, rules, &width, &sharps);
        bool useFlats = flats.count >= sharps.count;
        const KeyAccidentals& f = useFlats ? flats : sharps;
        if (f.count == 0) continue;
        AppendKey(p, r, f, useFlats, width);
    }
}

// The clef of the staff in force left of x (treble when none is read).
int ClefInForce(const Pass& p, int staff, int x) {
    int clef = kSymbolTrebleClef, best = -1;
    for (int j = 0; j < *p.count; j++) {
        const SymbolRecord& k = p.sym[j];
        if (k.staff == staff && IsReadClef(k.code) && Live(k.doubt) && k.left < x && k.left > best) {
            best = k.left;
            clef = k.code;
        }
    }
    return clef;
}

// The last key of the staff left of x that holds accidentals or cancels them
// all (an empty key, which only marks a place, is none), -1 when none.
int KeyBefore(const Pass& p, int staff, int x) {
    int best = -1;
    for (int j = 0; j < *p.count; j++) {
        const SymbolRecord& k = p.sym[j];
        bool key = (IsKey(k.code) && k.value >= 1 && k.value <= 7) || k.code == kSymbolKeyNone;
        if (k.staff == staff && key && Live(k.doubt) && k.left < x && (best < 0 || k.left > p.sym[best].left))
            best = j;
    }
    return best;
}

// How far the naturals that cancel the key in force left of x reach: its
// accidentals' count at its own spacing, less a space so that the first
// search box still holds the first accidental after them. 0 without a key.
int NaturalsBefore(const Pass& p, int staff, int x, double sp) {
    int best = KeyBefore(p, staff, x);
    if (best < 0 || p.sym[best].code == kSymbolKeyNone) return 0;
    const SymbolRecord& k = p.sym[best];
    double advance = k.value > 1 ? (k.right - Trunc(sp / 2) - k.left) / double(k.value - 1) : 1.1 * sp;
    advance = std::clamp(advance, 0.8 * sp, 1.6 * sp);
    return std::max(0, Trunc(k.value * advance - sp));
}

// The longest run of ink down column x between rows top and bottom, with
// where it starts and ends; white stretches of up to `gap` rows that lie
// within rows gapTop .. gapBottom do not end it.
struct InkRun {
    int length = 0, top = 0, bottom = 0;
};
InkRun LongestInkRun(const BitPlane& page, int x, int top, int bottom, int gap = 0, int gapTop = 0,
                     int gapBottom = -1) {
    InkRun best, run;
    int white = 0;
    for (int y = top; y <= bottom; y++) {
        if (!page.Black(x, y)) {
            if (y < gapTop || y > gapBottom || ++white > gap) run.length = 0;
            continue;
        }
        if (run.length == 0) run.top = y;
        run.length = y - run.top + 1;
        run.bottom = y;
        white = 0;
        if (run.length > best.length) best = run;
    }
    return best;
}

// Where a chord's two voices meet inside the stave, the upper head's stem
// and the lower head's stem are apart by the white between the heads'
// slanted edges, a third of a space on a blurred copy; the run down the
// stems goes on across it. Outside the stave a white of that height parts a
// bar line from a tie or a slur passing over it.
const int kStemsApartPct = 40;  // of a space

// On a system of one stave a bar line runs from the top line to the bottom
// line and no further. Two voices' stems on one line (one rising from a
// chord, the other falling from it) cross most of the stave too, but go on
// beyond it: a plain bar line whose ink crosses half the stave and runs on
// half a space past the top or the bottom line is such a stem and goes.
void DropStemsTakenForBars(Pass& p) {
    if (!p.page.bits || !p.Printed() || p.nStaves != 1) return;
    const int r = p.first;
    const StaveRecord& R = p.staves[r];
    if (R.kind != kStaveNormal || R.lineCount != 5) return;
    const double sp = p.Sp(r);
    const int beyond = Trunc(sp / 2);
    for (int i = 0; i < *p.count;) {
        const SymbolRecord& b = p.sym[i];
        if (b.code != kSymbolBarLine || b.staff != p.StaffOf(r) || !Live(b.doubt)) {
            i++;
            continue;
        }
        const int mid = (b.left + b.right) / 2;
        const int top = StaveStepToY(p.staves, p.staveCount, r, mid, 4);
        const int bottom = StaveStepToY(p.staves, p.staveCount, r, mid, 12);
        const int from = std::max(0, top - Trunc(2 * sp)),
                  to = std::min(int(p.page.height) - 1, bottom + Trunc(2 * sp));
        InkRun longest;
        for (int x = std::max(0, int(b.left)); x <= b.right && x < int(p.page.width); x++) {
            InkRun run = LongestInkRun(p.page, x, from, to, Trunc(sp * kStemsApartPct / 100), top, bottom);
            if (run.length > longest.length) longest = run;
        }
        const int inside = std::min(longest.bottom, bottom) - std::max(longest.top, top);
        if (2 * inside >= bottom - top && (longest.top < top - beyond || longest.bottom > bottom + beyond)) {
            p.DeleteSymbol(i);
            continue;
        }
        i++;
    }
}

// Whether rows cut .. low between columns left and right hold an 8: half a
// space or more wide, centred under the clef's middle, and a column near its
// own middle crosses it three times (two loops); no ink at the area's sides.
bool EightBelow(const BitPlane& page, int cut, int low, int left, int right, int mid, int clefWidth,
                double sp) {
    int x0 = right + 1, x1 = left - 1;
    for (int y = cut; y <= low; y++)
        for (int x = left; x <= right; x++)
            if (page.Black(x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
    const int wide = x1 - x0 + 1;
    if (x0 <= left || x1 >= right || wide < Trunc(0.4 * sp) || wide > Trunc(1.1 * sp)) return false;
    if (4 * std::abs((x0 + x1) / 2 - mid) > clefWidth) return false;
    // An upright 8 crosses its middle column three times; a slanted one may
    // do so only a little off the middle.
    for (int x = x0 + wide / 3; x <= x1 - wide / 3; x++) {
        int crossings = 0;
        bool inInk = false;
        for (int y = cut; y <= low; y++) {
            bool black = page.Black(x, y);
            if (black && !inInk) crossings++;
            inInk = black;
        }
        if (crossings == 3) return true;
    }
    return false;
}

}  // namespace

// A treble clef with a small 8 under it sounds an octave lower (the tenor
// part's clef). The 8 is the lowest mark under the clef, apart from its tail
// or touching it at a narrow neck, and about a space tall. Ink reaching the
// foot of the area under the clef is something else.
bool EightUnderClef(const Pass& p, const SymbolRecord& c, int r) {
    const double sp = p.Sp(r);
    const int mid = (c.left + c.right) / 2;
    const int bottomLine = StaveStepToY(p.staves, p.staveCount, r, mid, 12);
    const int margin = Trunc(sp / 2);
    const int left = c.left - margin, right = c.right + margin;
    const int top = bottomLine + Trunc(sp / 2), bottom = bottomLine + Trunc(4 * sp);
    if (left < 0 || right >= int(p.page.width) || bottom >= int(p.page.height)) return false;
    auto inkInRow = [&](int y) {
        int n = 0;
        for (int x = left; x <= right; x++) n += p.page.Black(x, y) ? 1 : 0;
        return n;
    };
    // From the row's first ink to its last: an 8's thin strokes leave few
    // pixels in any row, but its loops span its width.
    auto spanOfRow = [&](int y) {
        int x0 = right + 1, x1 = left - 1;
        for (int x = left; x <= right; x++)
            if (p.page.Black(x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
        return std::max(0, x1 - x0 + 1);
    };
    int low = -1;
    for (int y = bottom; y >= top && low < 0; y--)
        if (inkInRow(y) > 0) low = y;
    if (low < 0 || low == bottom) return false;
    // The 8 starts a space or so above its foot, at a narrow row below the
    // clef's tail: the gap or the neck between the two. A dark copy closes
    // that gap with a neck as wide as a stroke, which on a small clef is more
    // than a third of a space; LilyPond prints the 8 of its clefs touching the
    // tail, and the neck of a small clef change's 8 is over half the 8's width
    // (6 pixels of 11): a neck is up to three fifths of it.
    const int first = std::max(top, low - Trunc(1.4 * sp));
    std::vector<int> widest(size_t(low - first + 2), 0);  // widest row from each row down to the foot
    for (int y = low; y >= first; y--)
        widest[size_t(y - first)] = std::max(widest[size_t(y - first + 1)], spanOfRow(y));
    for (int cut = first; cut <= low - Trunc(0.6 * sp); cut++) {
        const int neck = std::max(Trunc(0.3 * sp), widest[size_t(cut - first + 1)] * 3 / 5);
        if (cut <= bottomLine + Trunc(5 * sp / 2) && inkInRow(cut) <= neck &&
            EightBelow(p.page, cut, low, left, right, mid, c.right - c.left, sp))
            return true;
    }
    return false;
}

namespace {

void MarkOctaveClefs(Pass& p) {
    if (!p.page.bits || !p.Printed()) return;
    for (int i = 0; i < *p.count; i++) {
        SymbolRecord& c = p.sym[i];
        if (c.code != kSymbolTrebleClef || c.value != kClefSoundsAsWritten || !Live(c.doubt)) continue;
        const int r = p.StaveOf(c.staff);
        if (r < 0 || p.staves[r].kind != kStaveNormal || p.staves[r].lineCount != 5) continue;
        if (EightUnderClef(p, c, r)) c.value = kClefSounds8vb;
    }
}

// The naturals that cancel key `key` behind x on stave r: at each of the
// key's places in turn a mark whose left stem rises well above the place and
// whose right stem, about half a space further, falls well below it (a rest,
// a head, a flat or a sharp is no natural). The right end of the last, or -1 when one
// is missing. Naturals printed close together touch, so each ends at its
// right stem.
int NaturalsEnd(const Pass& p, int r, const SymbolRecord& key, int clef, int x) {
    const double sp = p.Sp(r);
    const BitPlane& page = p.page;
    // A natural's stems pass its place by about 0.7 and 1.4 spaces; a
    // sharp's both reach 1.4 spaces either side.
    const int stem = Trunc(1.4 * sp), reach = Trunc(0.8 * sp), most = Trunc(1.1 * sp);
    int cursor = x, lastRight = -1;
    for (int i = 0; i < key.value; i++) {
        int centreRow = KeyWindowTopRow(key.code == kSymbolKeySharps, clef, i) + 3;
        int y = StaveStepToY(p.staves, p.staveCount, r, cursor, centreRow);
        int top = std::max(0, Trunc(y - 1.8 * sp)), bottom = std::min(page.height - 1, Trunc(y + 1.8 * sp));
        const int limit = std::min(page.width, cursor + Trunc(3 * sp));
        // The left stem: the first column of a long run reaching up from
        // the place (stave-line remnants and bar-line edges are short).
        int left = -1;
        for (int cx = cursor; cx <= cursor + Trunc(1.6 * sp) && cx < limit && left < 0; cx++) {
            InkRun run = LongestInkRun(page, cx, top, bottom);
            if (run.length >= stem && run.top <= y - reach && run.bottom <= y + most) left = cx;
        }
        if (left < 0) return -1;
        int right = -1;
        for (int cx = left + Trunc(0.3 * sp); cx <= left + Trunc(1.0 * sp) && cx < limit; cx++) {
            InkRun run = LongestInkRun(page, cx, top, bottom);
            if (run.length >= stem && run.bottom >= y + reach && run.top >= y - most)
                right = cx;
            else if (right >= 0)
                break;
        }
        if (right < 0) return -1;
        cursor = lastRight = right;
        cursor++;
    }
    return lastRight;
}

// Whether a live clef of the staff stands between x0 and x1.
bool ClefBetween(const Pass& p, int staff, int x0, int x1) {
    for (int j = 0; j < *p.count; j++) {
        const SymbolRecord& c = p.sym[j];
        if (c.staff == staff && IsClef(c.code) && Live(c.doubt) && c.left < x1 && c.right > x0) return true;
    }
    return false;
}

// Whether a key of the staff starts within `reach` behind x.
bool KeyBehind(const Pass& p, int staff, int x, int reach) {
    for (int j = 0; j < *p.count; j++) {
        const SymbolRecord& k = p.sym[j];
        if (k.staff == staff && (IsKey(k.code) || k.code == kSymbolKeyNone) && Live(k.doubt) && k.left >= x &&
            k.left <= x + reach)
            return true;
    }
    return false;
}

// Whether a live note of the staff lies between `naturals` (the end of the
// cancelling naturals, which a head may be read in) and `first` (a key's
// first accidental), or a bar line of the staff stands between `from` and
// `last` (its last).
bool MusicBetween(const Pass& p, int staff, int from, int naturals, int first, int last) {
    for (int n = 0; n < *p.noteCount; n++) {
        const NoteRecord& note = p.notes[n];
        if (note.staff == staff && Live(note.doubt) && note.left > naturals && note.right < first)
            return true;
    }
    for (int j = 0; j < *p.count; j++) {
        const SymbolRecord& b = p.sym[j];
        if (b.staff == staff && IsBar(b.code) && Live(b.doubt) && b.left > from && b.left <= last)
            return true;
    }
    return false;
}

// Whether a live note of the staff rules out every key change of two
// accidentals or more behind bar line x, wherever its first accidental lies
// (at x or right of it): the change is dropped when a note lies between x and
// its first accidental (MusicBetween), or when one reaches right of the first
// accidental and starts left of the end a head must keep clear of, which lies
// at least `reach` right of the first accidental. A note starting right of x
// and left of x + reach lets only a first accidental at its own right end
// pass; another note then rules that one out the same way.
bool NoteRulesOutKey(const Pass& p, int staff, int x, int reach) {
    int onlyFirst = -1;
    for (int n = 0; n < *p.noteCount; n++) {
        const NoteRecord& note = p.notes[n];
        if (note.staff != staff || !Live(note.doubt) || note.left <= x || note.left >= x + reach) continue;
        if (onlyFirst >= 0 && note.right != onlyFirst) return true;
        onlyFirst = note.right;
    }
    if (onlyFirst < 0) return false;
    for (int n = 0; n < *p.noteCount; n++) {
        const NoteRecord& note = p.notes[n];
        if (note.staff != staff || !Live(note.doubt)) continue;
        if (note.left > x && note.right < onlyFirst) return true;
        if (note.right > onlyFirst && note.left < onlyFirst + reach) return true;
    }
    return false;
}

// Key changes behind bar lines inside a line (the engravers draw no double
// bar line before them; an end repeat keeps its own). The accidentals of a
// note or a chord right behind a bar line stand on the same places, so behind
// a plain bar line or an end repeat a change needs two accidentals or more, or the naturals that cancel the
// key before it; no head may follow its last one closely. Naturals alone change the key to none.
void ScanKeyChangesAtBars(Pass& p) {
    if (!p.page.bits || !p.Printed()) return;
    for (int r = p.first; r < p.end; r++) {
        const StaveRecord& R = p.staves[r];
        if (R.kind != kStaveNormal) continue;
        const double sp = p.Sp(r);
        const int staff = p.StaffOf(r);
        KeySearchRules rules{p.seam.engineObjectInBox, true, true};
        const int32_t candidates = *p.count;
        for (int i = 0; i < candidates; i++) {
            const SymbolRecord B = p.sym[i];
            bool plain = B.code == kSymbolBarLine || B.code == 51,
                 twoLines = B.code == 49 || B.code == 54 || B.code == 56;
            if (B.staff != staff || !(plain || twoLines) || !Live(B.doubt) ||
                B.left <= R.left + Trunc(8 * sp) || B.right >= R.right - Trunc(3 * sp))
                continue;
            const int clef = ClefInForce(p, staff, B.left);
            const int before = KeyBefore(p, staff, B.left);
            int naturalsEnd = before >= 0 && p.sym[before].code != kSymbolKeyNone
                                  ? NaturalsEnd(p, r, p.sym[before], clef, B.right + 1 + p.Rounded(r) / 4)
                                  : -1;
            // A clef change right behind the bar line has uprights rising
            // above and falling below the key's places too: those are no
            // naturals (MuseScore keeps the key through a clef change).
            if (naturalsEnd >= 0 && ClefBetween(p, staff, B.right, naturalsEnd)) naturalsEnd = -1;
            // Without cancelling naturals nothing comes of a double bar line,
            // and behind a plain one only a change of two accidentals or
            // more, kept clear of heads up to 7/4 of a space behind its last
            // accidental: where a note already rules that out, the
            // accidentals are not looked for.
            if (naturalsEnd < 0) {
                const int spread = KeyAccidentalsLeastSpread(p.staves, p.staveCount, r);
                if (twoLines || NoteRulesOutKey(p, staff, B.right, 7 * p.Rounded(r) / 4 + spread)) continue;
            }
            // Naturals that cancel the key before come first: the search
            // starts at the bar line, then behind the naturals, where they
            // were seen to end or else as many as that key had accidentals
            // (estimated, the start can fall on the last natural, whose
            // stems a 1-bit copy gave a flat's shape).
            const int skip =
                naturalsEnd >= 0 ? naturalsEnd + 1 - B.right : NaturalsBefore(p, staff, B.left, sp);
            KeyAccidentals flats, sharps;
            int width = p.Rounded(r);
            bool behindNaturals = false;
            for (int x : {int(B.right), B.right + skip}) {
                if (x != B.right && skip <= 0) break;
                behindNaturals = x != B.right;
                width = p.Rounded(r);
                KeyAnchor a{x, clef, false};
                flats = sharps = KeyAccidentals{};
                SearchKeyAccidentals(p.page, p.staves, p.staveCount, r, a, false, rules, &width, &flats);
                SearchKeyAccidentals(p.page, p.staves, p.staveCount, r, a, true, rules, &width, &sharps);
                if (std::max(flats.count, sharps.count) >= 2) break;
            }
            bool useFlats = flats.count >= sharps.count;
            KeyAccidentals f = useFlats ? flats : sharps;
            bool cancelled = naturalsEnd >= 0 && (f.count == 0 || f.firstX > naturalsEnd - p.Rounded(r) / 2);
            // Behind a double bar line the scan at the clefs and bars has read
            // the accidentals; here only the naturals that stand alone.
            if (twoLines && (f.count > 0 || KeyBehind(p, staff, B.right, Trunc(8 * sp)))) continue;
            bool accepted = f.count >= 2 || (f.count == 1 && behindNaturals && cancelled);
            if (!accepted) {
                if (!cancelled || f.count > 0) continue;
                f = KeyAccidentals{};
                f.count = 0;
                f.firstX = B.right + 1;
                f.lastX = naturalsEnd - p.Rounded(r);
            }
            // The search behind the naturals may reach past the bar's first
            // notes to the next bar's key: a key change stands right behind
            // its bar line, with nothing but naturals between.
            if (f.count > 0 &&
                MusicBetween(p, staff, B.right, std::max(int(B.right), naturalsEnd), f.firstX, f.lastX))
                continue;
            // The last accidental is about a space wide and its window may
            // start up to half a space before it; a head within half a space
            // of it is the note it belongs to.
            const int end = f.lastX + 7 * p.Rounded(r) / 4;
            // A key at the line's end, with no note after it, is the
            // courtesy for the next line, which shows the key again.
            bool crowded = false, music = false;
            for (int n = 0; n < *p.noteCount && !crowded; n++) {
                const NoteRecord& note = p.notes[n];
                if (note.staff != staff || !Live(note.doubt)) continue;
                crowded = note.left < end && note.right > f.firstX;
                music = music || note.left >= end;
            }
            if (crowded || !music) continue;
            if (f.count > 0) {
                AppendKey(p, r, f, useFlats, width);
            } else if (*p.count < kMaxPageSymbols) {
                SymbolRecord& k = p.sym[(*p.count)++];
                k = SymbolRecord{};
                k.code = kSymbolKeyNone;
                k.left = int16_t(f.firstX);
                k.right = int16_t(naturalsEnd);
                k.topRow = 4;
                k.bottomRow = 12;
                k.staff = int16_t(staff);
                k.weight = 7;
                k.space = int16_t(p.Rounded(r));
            }
        }
    }
}

// Step 5 for stave r: false when the table is full.
bool SupplyClef(Pass& p, int r, int clefOffset) {
    const StaveRecord& R = p.staves[r];
    double sp = p.Sp(r);
    if (ClefNearStart(p, r, Trunc(4 * sp)) >= 0) return true;
    SetStaveDrawingUnits(p.staves, r);
    int x = R.left + clefOffset;
    if (!AppendClassifiedSymbol(p.sym, p.count, SampleHeader(kGrid8x16, 2), x, 0, 4, p.StaffOf(r), 90, 95, 90,
                                sp / 2, R.top + StaveLineUnit))
        return false;
    int c = *p.count - 1;
    SymbolRecord& clef = p.sym[c];
    clef.left = int16_t(x);
    clef.right = int16_t(R.kind == kStaveNormal ? x + (2 * Trunc(4 * sp)) / 3 : x + Trunc(4 * sp) / 2);
    clef.topRow = 4;
    clef.bottomRow = int16_t(2 * R.lineCount + 2);
    clef.code = R.kind == kStaveTablature           ? (R.lineCount == 4 ? 9 : 10)
                : R.kind == kStaveSpacingFromOthers ? kSymbolPercussionClef
                                                    : kSymbolClefAgain;
    if (p.handwritten) {
        int guess = p.seam.guessClefFromQHWKey
                        ? p.seam.guessClefFromQHWKey(GetStaveIndexInSystem(p.staves, p.staveCount, r))
                        : 0;
        if (guess > 0) clef.code = int16_t(guess);
        return true;
    }
    const int left = clef.left, right = clef.right, staff = clef.staff;
    for (int i = 0; i < *p.count;) {
        const SymbolRecord& o = p.sym[i];
        if (i != c && o.staff == staff && o.weight < 100 && o.left < right && left < o.right) {
            p.DeleteSymbol(i, std::array<int*, 1>{&c}.data(), 1);
            continue;
        }
        i++;
    }
    p.DeleteNotesOverlapping(staff, left, right);
    if (R.kind == kStaveTablature || R.kind == kStaveSpacingFromOthers) return true;
    SetStaveDrawingUnits(p.staves, r);
    ScanKeysOnStave(p, r);
    return true;
}

void SupplyClefs(Pass& p) {
    const StaveRecord& f = p.staves[p.first];
    if (!p.handwritten && p.nStaves == 1 && f.kind != kStaveTablature && f.lineCount == 5) return;
    int offset = ClefOffset(p);
    for (int r = p.first; r < p.end; r++)
        if (!SupplyClef(p, r, offset)) return;
}

// Steps 7 to 10.
void DropNotesUnderClefs(Pass& p) {
    if (!p.Printed()) return;
    for (int i = 0; i < *p.count; i++) {
        const SymbolRecord& s = p.sym[i];
        if (IsClef(s.code))
            p.DeleteNotesOverlapping(s.staff, s.left, s.right, p.ClefSparesRecognisedNotes(s));
    }
}

void DropLinesInClefLikeSigns(Pass& p) {
    for (int i = 0; i < *p.count; i++) {
        int code = p.sym[i].code;
        if (code != 4 && code != 5 && code != 6 && code != 11 && code != 42 && code != 43) continue;
        bool lost = false;
        for (int j = 0; j < *p.count;) {
            const SymbolRecord& b = p.sym[j];
            const SymbolRecord& s = p.sym[i];
            const int strokeReach = s.left + (s.right - s.left) * kSignStrokeReachPct / 100;
            if (j != i && b.code == kSymbolBarLine && b.staff == s.staff && b.right >= s.left &&
                b.left < s.right && b.left + b.right < 2 * strokeReach) {
                p.DeleteSymbol(j, std::array<int*, 1>{&i}.data(), 1);
                lost = true;
                continue;
            }
            j++;
        }
        if (lost && p.sym[i].code == kSymbolCommonTime) p.sym[i].code = kSymbolCutTime;
    }
}

void DropBarsAtStaveStart(Pass& p) {
    for (int i = 0; i < *p.count;) {
        const SymbolRecord& b = p.sym[i];
        int s = IsBar(b.code) && b.code != 50 ? p.StaveOf(b.staff) : -1;
        if (s >= 0 && b.left < p.staves[s].left + 2 * p.Rounded(s)) {
            p.DeleteSymbol(i);
            continue;
        }
        i++;
    }
}

void DropScannedNotesUnderClefs(Pass& p) {
    if (p.Printed()) {
        for (int i = 0; i < *p.count; i++) {
            const SymbolRecord& c = p.sym[i];
            if (!IsReadClef(c.code)) continue;
            for (int j = 0; j < *p.noteCount;) {
                const NoteRecord& n = p.notes[j];
                if (n.staff == c.staff && n.weight < 100 && n.right >= c.left && n.left < c.right)
                    p.DeleteNote(j);
                else
                    j++;
            }
        }
    }
    p.Sort();
}

// Step 11: rests at the stave's end.
void DropRestsAtStaveEnd(Pass& p) {
    for (int i = 0; i < *p.count;) {
        const SymbolRecord& r = p.sym[i];
        int s = IsRest(r.code) && r.weight < 100 ? p.StaveOf(r.staff) : -1;
        if (s >= 0 && r.right >= p.staves[s].right - p.Rounded(s)) {
            p.DeleteSymbol(i);
            continue;
        }
        i++;
    }
}

bool KeyStave(const Pass& p, int s) {
    return p.staves[s].kind != kStaveTablature && p.staves[s].kind != kStaveSpacingFromOthers;
}

// Deletes what the agreed key keep[0] covers on its staff (step 12's area);
// every index in `keep` follows the deletions.
void ClearKeyArea(Pass& p, std::vector<int*>& keep, double sp) {
    int* key = keep[0];
    const SymbolRecord k = p.sym[*key];
    int start = k.left;
    for (int i = 0; i < *p.count; i++) {
        const SymbolRecord& s = p.sym[i];
        if (s.staff == k.staff && (IsClef(s.code) || s.code == 48 || s.code == 56) && s.left < k.left &&
            s.right >= k.left - Trunc(4 * sp)) {
            start = s.left;
            break;
        }
    }
    for (int i = 0; i < *p.count;) {
        const SymbolRecord& s = p.sym[i];
        bool inside = i != *key && s.staff == k.staff && s.left <= k.right && s.right >= start;
        if (inside && KeepsUnlessCentredInKey(s.code)) {
            int centre = s.left + (s.right - s.left) / 2;
            inside = centre >= k.left && centre <= k.right && !(p.handwritten && IsClef(s.code));
        }
        if (inside) {
            p.DeleteSymbol(i, keep.data(), int(keep.size()));
            continue;
        }
        i++;
    }
    for (int i = 0; i < *p.noteCount; i++) {
        NoteRecord& note = p.notes[i];
        if (note.staff != k.staff || !Live(note.doubt)) continue;
        for (int it = 0; it < note.itemCount;) {
            const NoteItem& item = note.items[it];
            if (item.code >= 128 && item.code <= 134 && item.left <= k.right && item.right >= start)
                RemoveNoteItem(p.notes, i, it);
            else
                it++;
        }
    }
    // A key the scans found clears only notes found the same way: a head the
    // engine recognised inside it says the key is the misreading.
    const bool spareRecognised = k.weight < kWeightRecognised;
    for (int i = 0; i < *p.noteCount;) {
        const NoteRecord& note = p.notes[i];
        if (note.staff == k.staff && Live(note.doubt) && note.left <= k.right && note.right >= start &&
            !(spareRecognised && note.weight >= kWeightRecognised))
            p.DeleteNote(i);
        else
            i++;
    }
}

// The votes of the group's staves for key K (step 12, 1 and 2).
void CountKeyVotes(Pass& p, KeyTables& t, int kIndex, int v[8], int e[8]) {
    const SymbolRecord& K = p.sym[kIndex];
    int ks = p.StaveOf(K.staff);
    double sp = p.Sp(ks);
    std::fill(e, e + 8, -1);
    std::fill(v, v + 8, 0);
    int kv = std::clamp(int(K.value), 0, 7);
    t.keyOf[K.staff] = K.value;
    t.idx[K.staff] = kIndex;
    v[kv] = 1;
    e[kv] = kIndex;
    for (int s = p.first; s < p.end; s++) {
        int staff = p.StaffOf(s);
        if (staff == K.staff || !KeyStave(p, s) || !SlotOk(staff)) continue;
        t.keyOf[staff] = 0;
        t.idx[staff] = -1;
        for (int i = 0; i < *p.count; i++) {
            const SymbolRecord& o = p.sym[i];
            if (o.staff != staff || !IsKey(o.code) || std::abs(o.left - K.left) >= Trunc(4 * sp) / 2)
                continue;
            t.keyOf[staff] = o.value;
            t.idx[staff] = i;
            int ov = std::clamp(int(o.value), 0, 7);
            v[ov]++;
            e[ov] = i;
            break;
        }
        if (t.idx[staff] < 0 && !(p.handwritten && K.left <= p.staves[ks].left + 2 * Trunc(4 * sp))) v[0]++;
    }
}

// The indexes the key agreement keeps while it deletes: the source, then
// every staff's key.
std::vector<int*> KeyIndexes(Pass& p, KeyTables& t, int* source) {
    std::vector<int*> keep{source};
    for (int s = p.first; s < p.end; s++)
        if (SlotOk(p.StaffOf(s))) keep.push_back(&t.idx[p.StaffOf(s)]);
    return keep;
}

// True when two staves of the group read keys of different sense or count
// at the place CountKeyVotes looked.
bool ReadKeysDiffer(const Pass& p, const KeyTables& t) {
    int code = -1, value = -1;
    for (int s = p.first; s < p.end; s++) {
        int staff = p.StaffOf(s);
        if (!KeyStave(p, s) || !SlotOk(staff) || t.keyOf[staff] < 1 || t.idx[staff] < 0) continue;
        const SymbolRecord& k = p.sym[t.idx[staff]];
        if (code >= 0 && (k.code != code || k.value != value)) return true;
        code = k.code;
        value = k.value;
    }
    return false;
}

// Step 12 for key symbol kIndex.
void AgreeKey(Pass& p, KeyTables& t, int kIndex) {
    const SymbolRecord K = p.sym[kIndex];
    int ks = p.StaveOf(K.staff);
    if (ks < 0 || !SlotOk(K.staff)) return;
    double sp = p.Sp(ks);
    int v[8], e[8];
    CountKeyVotes(p, t, kIndex, v, e);
    int sum = 0, m = 0;
    for (int n = 1; n < 8; n++) sum += v[n];
    for (int n = 0; n < 8; n++)
        if (v[n] > 0) m = n;
    if (!(v[0] < sum || (v[0] == sum && (sum > 1 || m > 1)))) {
        // A minority key: every key counted here goes, K's own included.
        int none = -1;
        std::vector<int*> keep = KeyIndexes(p, t, &none);
        for (int s = p.first; s < p.end; s++) {
            int staff = p.StaffOf(s);
            if (SlotOk(staff) && t.keyOf[staff] != 0 && t.idx[staff] >= 0)
                p.DeleteSymbol(t.idx[staff], keep.data(), int(keep.size()));
        }
        return;
    }
    int chosen = 0;
    for (int n = 1; n < 8; n++)
        if (v[n] >= v[chosen]) chosen = n;
    if (chosen == 0) return;
    int source = e[chosen];
    // Staves that read keys of their own which differ are parts written in
    // keys of their own (transposing instruments): each keeps what it read,
    // and a stave that read none is left without one.
    const bool ownKeys = ReadKeysDiffer(p, t);
    std::vector<int*> keep = KeyIndexes(p, t, &source);
    for (int s = p.first; s < p.end && source >= 0; s++) {
        int staff = p.StaffOf(s);
        if (!KeyStave(p, s) || !SlotOk(staff)) continue;
        const SymbolRecord src = p.sym[source];
        int key;
        const bool read = t.keyOf[staff] >= 1 && t.idx[staff] >= 0;
        if (ownKeys && !read) continue;
        if (ownKeys) {
            key = t.idx[staff];
        } else if (!read) {
            if (*p.count >= kMaxPageSymbols) continue;
            key = *p.count;
            SymbolRecord& c = p.sym[(*p.count)++];
            c = src;
            c.topRow = 0;
            c.bottomRow = 15;
            c.staff = int16_t(staff);
            c.value = chosen;
        } else {
            key = t.idx[staff];
            SymbolRecord& k = p.sym[key];
            k.code = src.code;
            k.value = chosen;
            k.left = src.left;
            k.right = src.right;
        }
        std::vector<int*> area{&key};
        area.insert(area.end(), keep.begin(), keep.end());
        ClearKeyArea(p, area, sp);
    }
}

void AgreeKeys(Pass& p, KeyTables& t) {
    if (p.transposing) return;
    for (int next = 0; next < *p.count;) {
        int i = next++;
        if (!IsKey(p.sym[i].code)) continue;
        p.cursor = &next;
        AgreeKey(p, t, i);
        p.cursor = nullptr;
    }
}

// Step 13: what lies inside a key signature.
void DropInsideKeys(Pass& p) {
    for (int i = 0; i < *p.count; i++) {
        if (!IsKey(p.sym[i].code)) continue;
        for (int j = 0; j < *p.count;) {
            const SymbolRecord& k = p.sym[i];
            const SymbolRecord& s = p.sym[j];
            bool inside = j != i && s.staff == k.staff && s.left <= k.right && s.right >= k.left;
            if (inside && KeepsUnlessCentredInKey(s.code)) {
                int centre = s.left + (s.right - s.left) / 2;
                inside = centre >= k.left && centre <= k.right && !(p.handwritten && IsClef(s.code));
            }
            if (inside) {
                int* keep[] = {&i};
                p.DeleteSymbol(j, keep, 1);
                continue;
            }
            j++;
        }
    }
}

// Behind every clef or double bar line that no key follows, an empty key one
// pixel wide: the key agreement across the system and the assembly then find
// a key at each place a key may change, read or not.
void AddEmptyKeys(Pass& p) {
    const int32_t end = *p.count;
    for (int i = 0; i < end; i++) {
        const SymbolRecord a = p.sym[i];
        bool bar = a.code == 49 || a.code == 54 || a.code == 56;
        if (!IsClef(a.code) && !bar) continue;
        int s = p.StaveOf(a.staff);
        if (s < 0 || p.staves[s].kind != kStaveNormal) continue;
        if (!bar && a.left > p.staves[s].left + 4 * p.Rounded(s)) continue;
        int next = -1;
        for (int j = 0; j < *p.count; j++) {
            const SymbolRecord& o = p.sym[j];
            if (o.staff == a.staff && o.derived == 0 && Live(o.doubt) && o.left > a.left &&
                (next < 0 || o.left < p.sym[next].left))
                next = j;
        }
        if ((next >= 0 && IsKey(p.sym[next].code)) || *p.count >= kMaxPageSymbols) continue;
        SymbolRecord& k = p.sym[(*p.count)++];
        k = SymbolRecord{};
        k.code = kSymbolKeyFlats;
        k.value = kEmptyKeyValue;
        k.left = int16_t(a.right + 1);
        k.right = int16_t(k.left + 1);
        k.topRow = 4;
        k.bottomRow = 12;
        k.staff = a.staff;
    }
}

// Step 15: nothing before a stave's first clef.
// On a handwritten page only a clef the recogniser read counts: the one
// supplied for a stave written without a clef is no ink, and the notes
// written where it stands are the stave's first.
void DropBeforeFirstClef(Pass& p) {
    for (int s = p.first; s < p.end; s++) {
        if (p.staves[s].kind == kStaveSpacingFromOthers) continue;
        int staff = p.StaffOf(s), first = INT_MAX;
        for (int i = 0; i < *p.count; i++) {
            const SymbolRecord& c = p.sym[i];
            if (c.staff != staff || !IsClef(c.code)) continue;
            if (p.handwritten && c.weight < kWeightRecognised) continue;
            first = std::min(first, int(c.left));
        }
        if (first == INT_MAX || first > p.staves[s].left + Trunc(8 * p.Sp(s))) continue;
        for (int i = 0; i < *p.count;) {
            if (p.sym[i].staff == staff && p.sym[i].left < first)
                p.DeleteSymbol(i);
            else
                i++;
        }
        for (int i = 0; i < *p.noteCount;) {
            const NoteRecord& n = p.notes[i];
            if (n.staff == staff && Live(n.doubt) && n.left < first)
                p.DeleteNote(i);
            else
                i++;
        }
    }
}

// The system before this one on the page as the carry holds it; null when
// the carry holds none, another system or another count of staves.
const SystemCarry* CarryBefore(const Pass& p) {
    if (!p.carry || !p.Printed() || p.first == 0) return nullptr;
    const SystemCarry& c = *p.carry;
    if (c.system < 0 || c.system != p.staves[p.first - 1].system || c.staveCount != p.nStaves) return nullptr;
    return &c;
}

// The carried staff of stave s when its opening must repeat what the system
// before left (nothing announced a change at that line's end), else null.
const SystemCarry::Staff* UnannouncedCarry(const Pass& p, int s) {
    const SystemCarry* c = CarryBefore(p);
    int staff = p.StaffOf(s);
    if (!c || p.staves[s].kind != kStaveNormal || staff < 0 || staff >= SystemCarry::kStaves) return nullptr;
    const SystemCarry::Staff& before = c->staff[staff];
    return before.announced ? nullptr : &before;
}

// A line starts with the clef the line before ended in unless that line
// announced a change behind its last bar line. An opening clef only the
// classifier scan found that says otherwise takes the clef the line before
// ended in. One the engine recognised stays: opening clefs are read more
// surely than the changes inside a line the carried clef may come from.
void CheckOpeningClefs(Pass& p) {
    for (int s = p.first; s < p.end; s++) {
        const SystemCarry::Staff* before = UnannouncedCarry(p, s);
        if (!before || before->clef == 0) continue;
        int i = ClefNearStart(p, s, Trunc(4 * p.Sp(s)));
        if (i < 0) continue;
        SymbolRecord& clef = p.sym[i];
        if (clef.weight >= kWeightRecognised || (clef.code == before->clef && clef.value == before->octave))
            continue;
        clef.code = before->clef;
        clef.value = before->octave;
    }
}

// The key that opens stave s: the first key behind its opening clef, with no
// note before it; -1 when none.
int OpeningKey(const Pass& p, int s) {
    const int staff = p.StaffOf(s);
    int clef = -1;
    for (int i = 0; i < *p.count; i++) {
        const SymbolRecord& c = p.sym[i];
        if (c.staff == staff && IsClef(c.code) && Live(c.doubt) &&
            c.left <= p.staves[s].left + 4 * p.Rounded(s) && (clef < 0 || c.left < p.sym[clef].left))
            clef = i;
    }
    if (clef < 0) return -1;
    int key = -1;
    for (int i = 0; i < *p.count; i++) {
        const SymbolRecord& k = p.sym[i];
        if (k.staff == staff && (IsKey(k.code) || k.code == kSymbolKeyNone) && Live(k.doubt) &&
            k.left >= p.sym[clef].left && k.left <= p.sym[clef].right + 2 * p.Rounded(s) &&
            (key < 0 || k.left < p.sym[key].left))
            key = i;
    }
    if (key < 0) return -1;
    for (int n = 0; n < *p.noteCount; n++) {
        const NoteRecord& note = p.notes[n];
        if (note.staff == staff && Live(note.doubt) && note.right < p.sym[key].left &&
            note.left > p.sym[clef].right)
            return -1;
    }
    return key;
}

// A key that changes at a line's start is announced at the end of the line
// before and changes on every stave. A stave that opens with fewer
// accidentals of the same kind than it ended the line before with, while
// another stave of the system opens as it ended, lost accidentals to the
// scan (one sharp of two read behind a treble clef whose bass stave reads
// both): it takes the key it had.
void CheckOpeningKeys(Pass& p) {
    if (!CarryBefore(p)) return;
    std::vector<int> opening(size_t(p.nStaves), -1);
    bool unchanged = false;
    for (int s = p.first; s < p.end; s++) {
        const SystemCarry::Staff* before = UnannouncedCarry(p, s);
        if (!before) continue;
        int i = OpeningKey(p, s);
        opening[size_t(s - p.first)] = i;
        if (i < 0) continue;
        const SymbolRecord& k = p.sym[i];
        bool none = k.code == kSymbolKeyNone || k.value == 0;
        if (k.value == kEmptyKeyValue) continue;
        unchanged = unchanged ||
                    (none ? before->keyValue == 0 : k.code == before->keyCode && k.value == before->keyValue);
    }
    if (!unchanged) return;
    for (int s = p.first; s < p.end; s++) {
        const SystemCarry::Staff* before = UnannouncedCarry(p, s);
        int i = opening[size_t(s - p.first)];
        if (!before || i < 0 || before->keyValue < 1) continue;
        SymbolRecord& k = p.sym[i];
        if (!IsKey(k.code) || k.code != before->keyCode || k.value >= before->keyValue) continue;
        k.value = before->keyValue;
    }
}

// A time signature that changes at a line's start is announced at the end of
// the line before, as a key change is. Where that line ended at its last bar
// line, a time sign only the scan found at the next line's opening is a tie's
// end, a head and its stem or a clef's edge taken for C or digits; kept, it
// gave every later bar of the page the wrong length.
void DropUnannouncedOpeningTimes(Pass& p) {
    for (int i = 0; i < *p.count;) {
        const SymbolRecord& t = p.sym[i];
        int s = IsTime(t.code) && t.weight < kWeightRecognised ? p.StaveOf(t.staff) : -1;
        bool opening = s >= 0 && UnannouncedCarry(p, s) != nullptr;
        for (int j = 0; j < *p.count && opening; j++) {
            const SymbolRecord& b = p.sym[j];
            opening = !(b.staff == t.staff && b.code >= kSymbolBarLine && b.code < kSymbolCodaGapBarLine &&
                        Live(b.doubt) && b.right <= t.left);
        }
        for (int n = 0; n < *p.noteCount && opening; n++) {
            const NoteRecord& note = p.notes[n];
            opening = !(note.staff == t.staff && Live(note.doubt) && note.right <= t.left);
        }
        if (opening) {
            p.DeleteSymbol(i);
            continue;
        }
        i++;
    }
}

// What the system leaves to the next: per staff the last clef and key read
// (a clef the pass supplied, and an empty key, only continue), and whether
// the stave runs on a space or more behind its last bar line.
void RecordSystemEnd(Pass& p) {
    if (!p.carry || !p.Printed()) return;
    const SystemCarry* before = CarryBefore(p);
    SystemCarry next;
    next.system = p.staves[p.first].system;
    next.staveCount = p.nStaves;
    for (int s = p.first; s < p.end; s++) {
        const int staff = p.StaffOf(s);
        if (staff < 0 || staff >= SystemCarry::kStaves) continue;
        SystemCarry::Staff& st = next.staff[staff];
        if (before) st = before->staff[staff];
        int clef = -1, key = -1, barRight = -1;
        for (int i = 0; i < *p.count; i++) {
            const SymbolRecord& r = p.sym[i];
            if (r.staff != staff || !Live(r.doubt)) continue;
            if (IsClef(r.code) && (clef < 0 || r.left > p.sym[clef].left)) clef = i;
            bool keyRead = (IsKey(r.code) && r.value >= 0 && r.value <= 7) || r.code == kSymbolKeyNone;
            if (keyRead && (key < 0 || r.left > p.sym[key].left)) key = i;
            if (r.code >= kSymbolBarLine && r.code < kSymbolCodaGapBarLine)
                barRight = std::max(barRight, int(r.right));
        }
        if (clef >= 0 && IsReadClef(p.sym[clef].code)) {
            st.clef = p.sym[clef].code;
            st.octave = int16_t(p.sym[clef].value);
        }
        if (key >= 0) {
            const SymbolRecord& k = p.sym[key];
            bool none = k.code == kSymbolKeyNone || k.value == 0;
            st.keyCode = int16_t(none ? 0 : k.code);
            st.keyValue = int16_t(none ? 0 : k.value);
        }
        st.announced =
            p.staves[s].kind != kStaveNormal || barRight < 0 || p.staves[s].right - barRight > p.Rounded(s);
    }
    *p.carry = next;
}

template <typename T>
std::unique_ptr<T> Have(bool refuse) {
    return refuse ? nullptr : std::unique_ptr<T>(new (std::nothrow) T{});
}

}  // namespace

int CancellingNaturalsEnd(const Pass& p, int r, const SymbolRecord& bar) {
    const int staff = p.StaffOf(r);
    const int before = KeyBefore(p, staff, bar.left);
    if (before < 0 || p.sym[before].code == kSymbolKeyNone) return -1;
    return NaturalsEnd(p, r, p.sym[before], ClefInForce(p, staff, bar.left),
                       bar.right + 1 + p.Rounded(r) / 4);
}

void Tell(const Pass& p) {
    if (p.seam.showMessage) p.seam.showMessage(IDS_NO_MEMORY_TO_READ_PAGE);
}

}  // namespace stavepass

namespace {
StavePassSeam gSeam;
}  // namespace

void SetStavePassSeam(const StavePassSeam& seam) { gSeam = seam; }
StavePassSeam GetStavePassSeam() { return gSeam; }

void ScanStaveSymbols(const BitPlane& page, SymbolRecord* symbols, int32_t* symbolCount,
                      const StaveRecord* staves, int firstStave, int staveCount, NoteRecord* notes,
                      int32_t* noteCount, bool handwritten, bool transposing, SystemCarry* carry) {
    if (firstStave < 0 || firstStave >= staveCount) return;
    stavepass::Pass p{page,  symbols,   symbolCount, staves,      firstStave, staveCount,
                      notes, noteCount, handwritten, transposing, gSeam};
    p.carry = carry;
    if (!p.seam.engineObjectInBox) p.seam.engineObjectInBox = FindEngineObjectInBox;
    p.end = firstStave + 1;
    while (p.end < staveCount && staves[p.end].system == staves[firstStave].system) p.end++;
    p.nStaves = p.end - firstStave;
    auto marks = stavepass::Have<stavepass::KeyTables>(gSeam.refuseTables == 1);
    if (!marks) return stavepass::Tell(p);
    stavepass::AddStartLines(p);
    stavepass::DropBarsInGaps(p);
    stavepass::DropStemsTakenForBars(p);
    stavepass::MarkOctaveClefs(p);
    stavepass::DropUnshapedClefChanges(p);
    stavepass::FindClefChanges(p);
    stavepass::CheckOpeningClefs(p);
    stavepass::SupplyClefs(p);
    stavepass::DropNotesUnderClefs(p);
    stavepass::DropLinesInClefLikeSigns(p);
    stavepass::DropBarsAtStaveStart(p);
    stavepass::DropScannedNotesUnderClefs(p);
    auto keys = stavepass::Have<stavepass::KeyTables>(gSeam.refuseTables == 2);
    if (!keys) return stavepass::Tell(p);
    stavepass::DropRestsAtStaveEnd(p);
    stavepass::ScanKeyChangesAtBars(p);
    stavepass::AgreeKeys(p, *keys);
    stavepass::DropInsideKeys(p);
    stavepass::AddEmptyKeys(p);
    stavepass::DropBeforeFirstClef(p);
    stavepass::CheckOpeningKeys(p);
    stavepass::DropUnannouncedOpeningTimes(p);
    if (!stavepass::RunTimeAndBarSteps(p)) return;
    p.Sort();
    stavepass::RecordSystemEnd(p);
}

void ScanGroupStaveSymbols(ReadingPass& pass, int group) {
    PageWorkingSet& set = *pass.set;
    // The key scan reads the working copy, whose stave lines are gone: on the
    // page image every search box holds line ink and never shrinks to the
    // accidentals. No page: the key scan reads nothing.
    BitPlane copy = pass.page ? pass.page->image : BitPlane();
    if (pass.firstCopy) copy.bits = pass.firstCopy;
    ScanStaveSymbols(copy, set.symbols.get(), &set.symbolCount, pass.staves, group, pass.staveCount,
                     set.notes.get(), &set.noteCount, pass.handwritten, PageReadingSettings.transposingStaves,
                     &set.carry);
}
