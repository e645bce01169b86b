// tuplets.cpp: tuplet numbers over runs of a bar's columns (see tuplets.h).
#include "engine/assembly/tuplets.h"

#include <algorithm>
#include <cstdlib>

#include "engine/assembly/scopedblock.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/symbollist.h"
#include "engine/core/units.h"
#include "engine/symbols/stavemodel.h"
#include "engine/text/bracketlines.h"

namespace engine {

namespace {

// Finds the columns that each tuplet number of a bar belongs to and marks them with a shared
// transform and id. AssignTuplets picks the numbers inside the bar's strip and tries ByBracket
// first, then ByBeamLevels. Both build a run of columns and pass it on to
// ApplyTupletIfDurationsFit, which writes to the columns only when TupletTransform accepts the
// summed durations. The code works on the globals BarColumns, BracketLines and TupletCounter, so
// the columns with their beams and the brackets must be ready beforehand.
constexpr int32_t kLevels = 5;

// Percentages of the bar stave's own space and of the page's space.
int32_t Own(int32_t stave, int32_t percent) {
    // At least one pixel, so that a tolerance doesn't vanish on very small staves.
    return std::max(1, SpacePercentToPixels(percent, StaveSpace(stave)));
}
int32_t Page(int32_t percent) { return std::max(1, SpacePercentToPixels(percent, DominantSpace)); }

int32_t StemX(const ChordRecord& c) { return (c.stemtopx + c.stembottomx) / 2; }
// The tip is the stem end away from the heads: the top of an upward stem, the bottom of a downward
// one.
int32_t TipX(const ChordRecord& c) { return c.stemup ? c.stemtopx : c.stembottomx; }
int32_t TipY(const ChordRecord& c) { return c.stemup ? c.stemtopy : c.stembottomy; }
int32_t HeadEndY(const ChordRecord& c) { return c.stemup ? c.stembottomy : c.stemtopy; }
int32_t HeadX(const ChordRecord& c) {
    // A virtual stem's own x serves as the head's x. A real stem stands beside its head, to the
    // right when it points up, so the head's middle is 0.62 of a space to the other side.
    if (c.virtualstem) return StemX(c);
    return c.stemup ? StemX(c) - Page(62) : StemX(c) + Page(62);
}

struct Bracket {
    // The line runs from (x0, y0) to (x1, y1) and may slope. A nonzero below means that the
    // bracket lies under its notes.
    int32_t y0, x0, y1, x1, below;
};

// The bracket the number belongs to: a whole one, or a left and a right half
// on one side of the notes.
bool FindTupletBracket(int32_t stave, const SymbolBox& number, Bracket* out) {
    const PixelPoint centre = BoxCentre(number);
    // Indices into BracketLines, -1 for none; if several brackets match, the last one is kept.
    int32_t whole = -1, left = -1, right = -1;
    for (int32_t i = 0; i < BracketCount; i++) {
        const BracketLine& b = BracketLines[i];
        if (b.startHook && b.endHook) {
            const int32_t mean = (b.startY + b.endY) / 2;
            // The number must stand strictly between the two ends, with its top or bottom edge
            // within one space of the bracket's mean height.
            if (b.left < number.x0 && number.x1 < b.right &&
                (std::abs(number.y0 - mean) <= Own(stave, 100) ||
                 std::abs(number.y1 - mean) <= Own(stave, 100)))
                whole = i;
        } else if (b.endHook) {
            // A right half starts less than 1.5 spaces after the number, level with its middle to
            // within half a space. The left half below mirrors this with its end point.
            if (b.left > number.x1 && b.left - number.x1 < Own(stave, 150) &&
                std::abs(b.startY - centre.y) <= Own(stave, 50))
                right = i;
        } else if (b.startHook) {
            if (b.right < number.x0 && number.x0 - b.right < Own(stave, 150) &&
                std::abs(b.endY - centre.y) <= Own(stave, 50))
                left = i;
        } else {
            RaiseEngineFatal("tuplet bracket without a hook");
        }
    }
    if (whole >= 0) {
        const BracketLine& b = BracketLines[whole];
        *out = {b.startY, b.left, b.endY, b.right, b.side};
    } else if (left >= 0 && right >= 0 && (BracketLines[left].side != 0) == (BracketLines[right].side != 0)) {
        // The two halves are joined across the number: the left one gives the start, the right one
        // the end.
        const BracketLine &l = BracketLines[left], &r = BracketLines[right];
        *out = {l.startY, l.left, r.endY, r.right, l.side};
    } else {
        return false;
    }
    // The number must also sit within one space of the bracket's midpoint: for a bracket from 100
    // to 200 and a space of 20, its centre may lie from 130 to 170.
    return std::abs(centre.x - (out->x0 + out->x1) / 2) <= Own(stave, 100);
}

// The table runs from long to short, and the first value not longer than d decides: 3/8 is below
// 1/2 but not below 1/4, so it gives 88.
int32_t SpacingPercent(PackedFraction d) {
    static const int32_t kDen[] = {1, 2, 4, 8, 16}, kPct[] = {156, 120, 88, 75, 69};
    for (int32_t i = 0; i < 5; i++)
        if (ComparePackedFractions(d, PackSignedFraction(1, kDen[i])) >= 0) return kPct[i];
    return 62;
}
int32_t GapPercent(PackedFraction d) {
    static const int32_t kDen[] = {2, 4, 8, 16}, kPct[] = {88, 56, 50, 44};
    for (int32_t i = 0; i < 4; i++)
        if (ComparePackedFractions(d, PackSignedFraction(1, kDen[i])) >= 0) return kPct[i];
    return 38;
}

// Whether two neighbouring columns read as one voice.
bool ColumnsInOneRun(const ChordRecord& a, const ChordRecord& b) {
    // A shared beam id settles it without measuring.
    if (a.beam.id == b.beam.id) return true;
    const PackedFraction da = ChordDuration(a), db = ChordDuration(b);
    const int32_t d = std::abs(HeadX(b) - HeadX(a));
    // Columns closer together than the first one's duration calls for are read as separate voices.
    if (d <= Page(SpacingPercent(da))) return false;
    // The range of b's note positions. If b has no notes the range stays inverted, no note of a is
    // near it, and the answer is true.
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int32_t i = 0; i < b.noteCount; i++) {
        lo = std::min(lo, b.notes[i].p);
        hi = std::max(hi, b.notes[i].p);
    }
    bool near = false;
    for (int32_t i = 0; i < a.noteCount; i++)
        near = near || (a.notes[i].p >= lo - 1 && a.notes[i].p <= hi + 1);
    if (!near) return true;
    const PackedFraction whole = PackSignedFraction(1, 1);
    // Stem distance is used as soon as one of the two is shorter than a whole note; otherwise the
    // heads are measured.
    if (ComparePackedFractions(da, whole) < 0 || ComparePackedFractions(db, whole) < 0)
        return std::abs(StemX(b) - StemX(a)) > Page(GapPercent(da));
    return d > Page(150);
}

bool ByBracket(int32_t stave, int32_t n, const SymbolBox& number) {
    Bracket b{};
    if (!FindTupletBracket(stave, number, &b)) return false;
    ChordRecord* taken[kBarColumnLimit];
    int32_t count = 0;
    // Stems may lie up to 0.75 of a space outside the bracket's ends.
    const int32_t widen = Own(stave, 75);
    for (int32_t i = 0; i < BarColumns.count; i++) {
        ChordRecord& c = BarColumns.columns[i];
        const int32_t x = StemX(c);
        if (!(x > b.x0 - widen && x < b.x1 + widen)) continue;
        // The bracket's height at this column, so that a sloping bracket is compared correctly:
        // from (100, 50) to (200, 60) it is 55 at x = 150. A bracket without width would divide by
        // zero and uses y0.
        const int32_t lineY =
            b.x1 == b.x0 ? b.y0 : b.y0 + int32_t(RoundDiv(int64_t{b.y1 - b.y0} * (x - b.x0), b.x1 - b.x0));
        const int32_t middle = (c.stemtopy + c.stembottomy) / 2;
        if (b.below ? middle < lineY : middle > lineY) taken[count++] = &c;
    }
    bool split = false;
    for (int32_t i = 0; i + 1 < count; i++) split = split || !ColumnsInOneRun(*taken[i], *taken[i + 1]);
    if (count > 1 && split) {
        int32_t kept = 0;
        for (int32_t i = 0; i < count; i++) {
            // When the columns mix voices, only stems pointing towards the bracket stay: downward
            // ones for a bracket below, upward ones for a bracket above.
            const bool away = b.below ? taken[i]->stemup : !taken[i]->stemup;
            if (!away) taken[kept++] = taken[i];
        }
        count = kept;
    }
    return ApplyTupletIfDurationsFit(n, taken, count) != 0;
}

bool CheckTupletRun(int32_t stave, int32_t n, const SymbolBox& number, ChordRecord* const* run,
                    int32_t length) {
    // A tuplet of n may have fewer columns than n when some notes are longer, but not more.
    if (length < 2 || length > n) return false;
    const ChordRecord &first = *run[0], &last = *run[length - 1];
    const PixelPoint centre = BoxCentre(number);
    if (number.x0 < TipX(first) || number.x1 > TipX(last)) return false;
    if (std::abs(centre.x - (TipX(first) + TipX(last)) / 2) > Own(stave, 200)) return false;
    const int32_t tipY = (TipY(first) + TipY(last)) / 2;
    // The number may stand at the stem tips, within 1.5 spaces of their mean height, or near the
    // heads of one of the columns.
    bool near =
        std::abs(number.y0 - tipY) <= Own(stave, 150) || std::abs(number.y1 - tipY) <= Own(stave, 150);
    for (int32_t i = 0; i < length && !near; i++)
        near = std::abs(centre.y - HeadEndY(*run[i])) <= Own(stave, 400) &&
               std::abs(centre.x - HeadX(*run[i])) <= Own(stave, 200);
    // The distance test comes first because the call changes the columns when it succeeds.
    return near && ApplyTupletIfDurationsFit(n, run, length) != 0;
}

bool ByBeamLevels(int32_t stave, int32_t n, const SymbolBox& number) {
    for (int32_t level = 1; level <= kLevels; level++)
        for (int32_t group = 0; group < ColumnGroupCounter; group++) {
            ChordRecord* run[kBarColumnLimit];
            int32_t length = 0;
            for (int32_t i = 0; i < BarColumns.count; i++) {
                ChordRecord& c = BarColumns.columns[i];
                if (c.beam.id != group) continue;
                if (length == 0) {
                    // A run starts where exactly this many beams leave to the right and fewer
                    // arrive from the left. Three beamed eighths have 1, 1, 0 beams on the right
                    // and 0, 1, 1 on the left, so at level 1 the first starts the run and the
                    // third ends it.
                    if (c.beam.nofright == level && c.beam.nofleft < level) run[length++] = &c;
                    continue;
                }
                if (c.beam.nofright < level && c.beam.nofleft < level) continue;
                run[length++] = &c;
                if (c.beam.nofright < level && CheckTupletRun(stave, n, number, run, length)) return true;
            }
        }
    return false;
}

}  // namespace

PackedFraction TupletTransform(int32_t n, PackedFraction sum) {
    // Only the numerator is tested, so the note value doesn't matter: three eighths (3/8) and
    // three quarters (3/4) both pass as triplets. The sum must be in lowest terms; two eighths
    // have to arrive as 1/4.
    const int32_t b = SignedNumerator(sum);
    switch (n) {
    case 2: return b == 1 ? PackSignedFraction(3, 2) : 0;
    case 3: return b == 3 ? PackSignedFraction(2, 3) : 0;
    case 5: return b == 5 ? PackSignedFraction(4, 5) : 0;
    // Six sixteenths sum to 3/8, hence the 3 here; times 4/6 they last 1/4.
    case 6: return b == 3 ? PackSignedFraction(4, 6) : 0;
    }
    return 0;
}

int32_t ApplyTupletIfDurationsFit(int32_t n, ChordRecord* const* run, int32_t length) {
    if (length < 2) return 0;
    PackedFraction sum = PackSignedFraction(0, 1);
    for (int32_t i = 0; i < length; i++) sum = AddPackedFractions(sum, ChordDuration(*run[i]));
    const PackedFraction transform = TupletTransform(n, sum);
    // Nothing has been written yet, so a run that doesn't fit stays unchanged and the caller can
    // try another.
    if (!transform) return 0;
    for (int32_t i = 0; i < length; i++) {
        run[i]->tuplettransform = transform;
        // All columns of the run share one id; the counter moves on only after the whole run is
        // marked.
        run[i]->tupletID = TupletCounter;
    }
    TupletCounter++;
    return 1;
}

void AssignTuplets(int32_t stave, const BarStrip& strip) {
    ScopedBlock<int32_t> numbersBlock;
    // A reference to the block's own pointer, so the ArenaFree at the end also sets
    // numbersBlock.data to null.
    int32_t*& numbers = numbersBlock.data;
    const int32_t count = CollectSymbols(IsSymbolType352To356, &numbers);
    for (int32_t k = 0; k < count; k++) {
        const int32_t n = TupletNumberSymbolValue(numbers[k]);
        if (n < 0) continue;
        const SymbolBox box = GetSymbolBox(numbers[k]);
        if (!(box.x0 > strip.x0 && box.x1 < strip.x1 && box.y0 > strip.y0 && box.y1 < strip.y1)) continue;
        // The beams are tried only when no bracket gave a tuplet.
        if (ByBracket(stave, n, box)) continue;
        ByBeamLevels(stave, n, box);
    }
    ArenaFree(&numbers);
}

}  // namespace engine
