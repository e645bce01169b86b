// notevaluecleanups.cpp: beam bands, open heads on stems and duplicate heads.
#include "reading/core/notevaluecleanups.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "reading/core/notevalues.h"
#include "reading/core/staves.h"
#include "reading/core/stemtracing.h"
#include "resources/resourceids.h"

namespace {

// A head in a band with a stem of its own along the owner's, at least this
// many steps long, is a head of the owner's chord whose ink the trace took
// into the band (the lowest head of a flagged chord beside its flag): the
// scan's detections in flags and beams carry a step of stem at most.
const int kChordMateStemSteps = 2;
// An open head whose chosen stem runs the other way from a filled note's and
// on past that note's head by at least this many spaces has ink the filled
// note's stem cannot explain: a half chord of another voice packed against
// it, not a hole in its stem.
const int kOwnStemBeyondSpaces = 2;

bool CleanupAccepted(int doubt) { return doubt <= kDoubtAccepted; }
// A head that fails either test takes no part in the pair rules at all: it is neither removed by
// them nor set against another head. An engine note can still count where a rule asks
// CleanupAccepted alone.
bool Own(const NoteRecord& n) { return CleanupAccepted(n.doubt) && n.weight < kWeightRecognised; }
int Width(const NoteRecord& n) { return n.right - n.left; }
// Both ends are inclusive, so boxes that share a single column overlap: 10 to 20 meets 20 to 30.
bool XOverlap(const NoteRecord& a, const NoteRecord& b) { return a.left <= b.right && b.left <= a.right; }
// This relies on the slot numbering: in either direction the right slot must directly follow the
// left one. ClearBeamBands builds its slot the same way.
int ChosenSlot(const NoteRecord& n) {
    return (n.stemDown ? kSlotDownLeft : kSlotUpLeft) + (n.stemRight ? 1 : 0);
}

// A negative result means the staff has no stave in this system. Callers test for that before they
// index staves.
int StaveOfNote(const NoteRecord& n, const StaveRecord* staves, int staveCount, int firstStave) {
    return FindStaveInSystem(staves, staveCount, firstStave, n.staff);
}

// The element's rows moved along the half's slope to x; edge is the head edge
// the band is measured from.
void HalfRowsAt(const StemTraceHalf& half, int side, int e, int edge, int x, bool moved, int* top,
                int* bottom) {
    // The slope is a fixed-point number with 4096 as one row per column, and the distance counts
    // outward from the head on both sides. With slope 410 and x 100 columns out, the shift is 100
    // * 410 / 4096 = 10 rows. The product is taken in 64 bits so that it cannot overflow an int.
    int shift = 0;
    if (moved) shift = int((side == kRightHalf ? x - edge : edge - x) * int64_t(half.slope) / 4096);
    *top = half.elementTop[e] + shift;
    *bottom = half.elementBottom[e] + shift;
}

// An element's length runs outward from the head edge, so the right half starts at the edge and
// the left half ends there. Either way x0 is the smaller column, which the overlap tests of the
// callers count on.
void BandOf(const StemTraceHalf& half, int side, int e, int edge, int* x0, int* x1) {
    *x0 = side == kRightHalf ? edge : edge - half.elementLength[e];
    *x1 = side == kRightHalf ? edge + half.elementLength[e] : edge;
}

// Symbols a beam band never removes: clefs, keys, time signatures, bar lines.
bool KeptFromBands(int code) {
    // The tests are ranges over the symbol codes, so they hold only while the codes keep their
    // order. A code added between two of these bounds becomes protected as well.
    return (code >= kSymbolFrenchViolinClef && code <= kSymbolPercussionClef) || code == kSymbolClefAgain ||
           code == kSymbolKeyFlats || code == kSymbolKeySharps ||
           (code >= kSymbolTimeDigit0 && code <= kSymbolCutTime) ||
           (code >= kSymbolBarLine && code <= kSymbolCodaGapBarLine);
}

bool IsBandRest(int code) { return code >= kSymbolHalfRest && code <= kSymbolMultiBarRest; }

// A doubt already above kDoubtMarkable is left alone, so a record lying in many bands does not
// climb without limit and the int16_t cannot be pushed round by repeated marking.
void Mark(int16_t& doubt) {
    if (doubt <= kDoubtMarkable) doubt = int16_t(doubt + kDoubtMark);
}

// A stem's rows and x for the slot chosen by stemDown and stemRight.
struct StemReach {
    // Page rows, growing downward. Both start as the head's own extent of one space, and the stem
    // then moves one of them outward, so a stemless head still has a reach to compare.
    double top, bottom;
    // False when the chosen slot has no stem. x is then a plain 0 and must not be compared.
    bool hasX;
    int x;
};
// h is half a staff space, so a stem of length n reaches n spaces and a half beyond the head. With
// spacing 20, h is 10.25; an up stem of length 3 on a head at row 200 ends at 200 - 7 * 10.25 =
// 128.25. StaveLineUnit is used for the column, so the caller sets the stave's drawing units
// first.
StemReach ChosenStem(const NoteRecord& n, int S, double h) {
    const int slot = ChosenSlot(n);
    const int length = n.stemLength[slot];
    StemReach r{double(n.top), double(n.top + S), false, 0};
    if (length <= 0) return r;
    if (SlotIsUp(slot))
        r.top = n.top - (2 * length + 1) * h;
    else
        r.bottom = n.top + S + (2 * length + 1) * h;
    r.hasX = true;
    r.x = StemPageX(n, slot, StaveLineUnit);
    return r;
}

// Runs a rule over every own note a with its stave; the rule deletes through
// the given callbacks. The walk stays on the record that moved into a freed
// place.
enum class Verdict { kKeep, kDeleteA, kDeleteB };
// The rule sees a pair in both orders, (a, b) and (b, a), so a rule may be one-sided and name just
// the head it wants gone. Deletions take effect at once: a removed head no longer counts against
// later ones.
template <class Rule>
void EachOwnPair(NoteRecord* notes, int32_t* count, Rule rule) {
    for (int a = 0; a < *count; a++) {
        if (!Own(notes[a])) continue;
        bool aGone = false;
        for (int b = 0; b < *count && !aGone; b++) {
            if (b == a || !Own(notes[b])) continue;
            switch (rule(notes[a], notes[b])) {
            case Verdict::kKeep: break;
            case Verdict::kDeleteA:
                DeleteNoteRecord(notes, count, a);
                // notes[a] is now a different record, so the inner walk must stop before the rule
                // is asked again.
                aGone = true;
                break;
            case Verdict::kDeleteB:
                DeleteNoteRecord(notes, count, b);
                // Deleting b closes the gap below a when b came first. With a at 5 and b at 2, a's
                // record slides to 4, and b steps back to 1 so that the loop's increment looks at
                // place 2 again.
                if (b < a) a--;
                b--;
                break;
            }
        }
        if (aGone) a--;
    }
}

// The confidence contest of two heads: A goes when B is surer, or as sure
// and at least as wide; otherwise B goes.
Verdict ByConfidence(const NoteRecord& a, const NoteRecord& b) {
    // One of the two goes in every case. With equal confidence and equal width A is the loser, so
    // an exact tie cannot leave both or remove both.
    if (b.confidence > a.confidence || (b.confidence == a.confidence && Width(b) >= Width(a)))
        return Verdict::kDeleteA;
    return Verdict::kDeleteB;
}

// Rules 9 and 10's decision for a pair of different value.
Verdict DifferentValues(const NoteRecord& a, const NoteRecord& b) {
    // Durations grow with the note's length. A whole note or longer loses to a quarter or shorter
    // whatever the confidences say; the contest is for closer values.
    if (a.duration >= kDurationWhole && b.duration <= kDurationQuarter) return Verdict::kDeleteA;
    if (a.duration >= kDurationHalf || b.duration <= kDurationHalf) return ByConfidence(a, b);
    // What remains is a filled a against a b longer than a half note. EachOwnPair also offers the
    // pair swapped, and there the first test removes the long note.
    return Verdict::kKeep;
}

// A fixed range with both ends included. It does not look at the stave's lineCount, unlike the
// step tests of rule 1.
bool InFiveLineRange(int step) { return step >= 11 && step <= 21; }

// Rule 1: own heads off a stave (not a tablature stave) that neither have a
// stem reaching into the stave nor stand beside an engine note of their value.
void RemoveStrayHeads(NoteRecord* notes, int32_t* count, const StaveRecord* staves, int staveCount,
                      int firstStave) {
    for (int i = 0; i < *count;) {
        const NoteRecord& n = notes[i];
        const int stave = StaveOfNote(n, staves, staveCount, firstStave);
        if (!Own(n) || stave < 0 || staves[stave].kind == kStaveTablature ||
            IsStepInStave(n.step, staves[stave].lineCount)) {
            i++;
            continue;
        }
        const StaveRecord& s = staves[stave];
        const bool below = IsStepBelowStave(n.step, s.lineCount);
        const bool above = IsStepAboveStave(n.step, s.lineCount);
        bool keep = false;
        const int slot = ChosenSlot(n);
        const int length = n.stemLength[slot];
        // A stem saves a head below the stave if it is an up stem ending above the bottom line,
        // and a head above it if it is a down stem ending below the top line. A stem pointing away
        // from the stave saves quarters and shorter values, but not a half note.
        if (n.duration <= kDurationHalf && length > 0) {
            const double w = n.space / 2.0;
            if (SlotIsUp(slot)) {
                // Rows grow downward, so the stem end is subtracted. With space 20 and length 3, a
                // head at row 300 has its end at 300 - 60 - 10 = 230, which is above a bottom line
                // at 240 and keeps the head.
                const int end = n.top - int(2 * length * w) - int(w);
                const int bottomLine =
                    s.top + RoundStaveLineOffset(staves, stave, std::max(s.lineCount - 1, 0), n.left);
                keep = (below && end < bottomLine) || (above && n.duration <= kDurationQuarter);
            } else {
                // The mirror case starts from the foot of the head, one space under its top, and
                // adds the same stem length and half space.
                const int end = n.top + n.space + int(w) + int(2 * length * w);
                const int topLine = s.top + RoundStaveLineOffset(staves, stave, 0, n.left);
                keep = (above && end > topLine) || (below && n.duration <= kDurationQuarter);
            }
        }
        // These values skip the stem test above, so an engine note is their one way to stay. It
        // must match in duration, size and staff and share columns with the head; its step is not
        // compared.
        if (!keep && (n.duration == kDurationWhole || n.duration == kDurationWhole + 1)) {
            for (int j = 0; j < *count && !keep; j++) {
                const NoteRecord& e = notes[j];
                keep = j != i && e.weight >= kWeightRecognised && CleanupAccepted(e.doubt) &&
                       e.duration == n.duration && e.cue == n.cue && e.staff == n.staff && e.left < n.right &&
                       e.right >= n.left;
            }
        }
        if (keep)
            i++;
        else
            DeleteNoteRecord(notes, count, i);
    }
}

// Rule 2: the left shadow of a head: an unbeamed filled head with its stem
// down at its left and another head starting in its right third.
void RemoveLeftShadows(NoteRecord* notes, int32_t* count) {
    for (int i = 0; i < *count;) {
        const NoteRecord& n = notes[i];
        bool shadow = false;
        if (Own(n) && n.duration <= kDurationQuarter && !n.beamed && n.stemDown && !n.stemRight) {
            // The other head may be an engine note, as just its doubt is tested. For a head from
            // 100 to 118 with space 20, it must start at 112 or later and before 138, so it may
            // also begin a little past the right edge.
            for (int j = 0; j < *count && !shadow; j++) {
                const NoteRecord& o = notes[j];
                shadow = j != i && CleanupAccepted(o.doubt) && o.staff == n.staff &&
                         std::abs(o.step - n.step) <= 1 && o.left >= n.left + 2 * Width(n) / 3 &&
                         o.left < n.right + n.space;
            }
        }
        if (shadow)
            DeleteNoteRecord(notes, count, i);
        else
            i++;
    }
}

// The widening applies to the rows alone; the columns must overlap as they are. With a on rows 100
// to 120 and widen 6, b meets it if it reaches into rows 94 to 126.
bool BoxesMeet(const NoteRecord& a, const NoteRecord& b, int widen) {
    return XOverlap(a, b) && b.top <= a.bottom + widen && a.top - widen <= b.bottom;
}

}  // namespace

// The note array and the four trace arrays run in parallel, one index for one note, so all five
// must close the same gap. The number of records to move is worked out from the count before
// DeleteNoteRecord changes it. An index out of range changes nothing.
void DeleteNoteAndTraces(NoteRecord* notes, int32_t* count, StemTraceRecord* const records[4], int index) {
    if (index < 0 || index >= *count) return;
    const size_t later = size_t(*count - index - 1);
    for (int s = 0; s < kStemSlots; s++)
        std::memmove(&records[s][index], &records[s][index + 1], sizeof(StemTraceRecord) * later);
    DeleteNoteRecord(notes, count, index);
}

// Mind the order of the last two arguments: b owns the beams and a is the head that may be
// crossed. The outputs are written only on a true result, so callers give them starting values.
bool BeamCrossesNote(const StaveRecord* staves, int staveCount, const NoteRecord* notes,
                     StemTraceRecord* const records[4], int firstStave, int* half, int* thickness, int b,
                     int a) {
    const NoteRecord& nb = notes[b];
    const NoteRecord& na = notes[a];
    const int staveA = StaveOfNote(na, staves, staveCount, firstStave);
    if (staveA < 0) return false;
    const int bottom = int(na.top + GetStaveLineSpacing(staves, staveCount, staveA) + 0.5);
    const int centre = (na.left + na.right) / 2;
    for (int slot = 0; slot < kStemSlots; slot++) {
        const StemTraceRecord& r = records[slot][b];
        const int edge = SlotIsRight(slot) ? nb.right : nb.left;
        for (int side = 0; side < 2; side++) {
            const StemTraceHalf& h = r.halves[side];
            // Halves that carry flags are passed over here; a flag does not count as crossing a
            // head.
            if (!(r.traceFlags & TraceBeamsBit(side)) || h.count == 0) continue;
            // The count is capped before it is used to index the element arrays.
            for (int e = 0; e < std::min<int>(h.count, kMaxBeamElements); e++) {
                int x0, x1;
                BandOf(h, side, e, edge, &x0, &x1);
                if (!(na.left <= x1 && x0 <= na.right)) continue;
                // The band slopes, so its rows are taken at the middle column of the head rather
                // than at the beam's start.
                int top, bot;
                HalfRowsAt(h, side, e, edge, centre, true, &top, &bot);
                if (top <= bottom && na.top <= bot) {
                    *half = side;
                    *thickness = h.elementBottom[e] - h.elementTop[e];
                    return true;
                }
            }
        }
    }
    return false;
}

void ClearBeamBands(const StaveRecord* staves, int staveCount, NoteRecord* notes, int32_t* noteCount,
                    SymbolRecord* symbols, int32_t* symbolCount, StemTraceRecord* const records[4],
                    int firstStave, bool up, bool right, bool deleting) {
    const int slot = (up ? kSlotUpLeft : kSlotDownLeft) + (right ? 1 : 0);
    StemTraceRecord* const own = records[slot];
    for (int a = 0; a < *noteCount; a++) {
        // A's record and trace as they stand: deleting others moves them.
        const NoteRecord owner = notes[a];
        // The copy also keeps h valid below: it points into this local trace, not into the array
        // that deletions shift.
        const StemTraceRecord trace = own[a];
        if (!CleanupAccepted(owner.doubt) ||
            !(owner.duration < kDurationHalf || owner.duration == kDurationTabNumber))
            continue;
        // A small head of the scan is too weak an owner to clear anything; a small engine note
        // still does.
        if (owner.weight < kWeightRecognised && owner.cue) continue;
        if (!(trace.halves[kLeftHalf].count || trace.halves[kRightHalf].count) || owner.stemLength[slot] <= 0)
            continue;
        const int stave = StaveOfNote(owner, staves, staveCount, firstStave);
        if (stave < 0) continue;
        const int S = RoundStaveLineSpacing(staves, staveCount, stave);
        const int edge = right ? owner.right : owner.left;
        bool ownerGone = false;
        for (int side = 0; side < 2 && !ownerGone; side++) {
            const StemTraceHalf& h = trace.halves[side];
            if (h.count == 0) continue;
            const bool beams = trace.traceFlags & TraceBeamsBit(side);
            const int elements = beams ? std::min<int>(h.count, kMaxBeamElements) : 1;
            // A beam half whose last element is shorter than one and a half spaces clears nothing.
            // With S at 20, a length of 29 gives 58 < 60 and is skipped, while 30 passes.
            if (beams && 2 * h.elementLength[elements - 1] < 3 * S) continue;
            for (int e = 0; e < elements && !ownerGone; e++) {
                int x0, x1;
                BandOf(h, side, e, edge, &x0, &x1);
                if (!beams && side == kLeftHalf) ShowNoteValueMessage(IDS_DODGY_LEFT_FLAG_BAND);
                // Beams on both sides and a flag on the left follow the slope; a flag on the right
                // keeps its stored rows.
                const bool moved = beams || side == kLeftHalf;
                for (int b = 0; b < *noteCount && !ownerGone; b++) {
                    const NoteRecord& nb = notes[b];
                    // A beam may reach into the neighbouring staff, so heads one staff away count
                    // too. Engine notes are left out here, which means that b is a scan head
                    // whenever it is the victim.
                    if (b == a || std::abs(nb.staff - owner.staff) > 1 || !CleanupAccepted(nb.doubt) ||
                        nb.weight > kWeightRecognised - 1 || !(nb.left <= x1 && x0 <= nb.right))
                        continue;
                    if (!beams && side == kLeftHalf) ShowNoteValueMessage(IDS_DODGY_LEFT_FLAG_ROWS);
                    int top, bottom;
                    HalfRowsAt(h, side, e, edge, (nb.left + nb.right) / 2, moved, &top, &bottom);
                    if (!(top <= nb.bottom && nb.top <= bottom)) continue;
                    if (nb.stemLength[slot] >= kChordMateStemSteps) continue;
                    int crossingHalf = 0, thickness = 0;
                    bool ownerLoses = false;
                    // The roles are turned round for this call: it asks whether b's own beams
                    // cross the owner's head. If they do not, the owner has nothing to answer for
                    // and b goes.
                    if (BeamCrossesNote(staves, staveCount, notes, records, firstStave, &crossingHalf,
                                        &thickness, b, a)) {
                        const bool ownCross = trace.traceFlags & TraceCrossStaffBit(side);
                        const bool otherCross = own[b].traceFlags & TraceCrossStaffBit(side);
                        // Any one of the three reasons is enough. The doubt needs a margin: an
                        // owner with doubt 5 against 3 stays on that count, one with 6 against 3
                        // loses.
                        ownerLoses = owner.doubt > nb.doubt + 2 ||
                                     h.elementBottom[e] - h.elementTop[e] < thickness ||
                                     (ownCross && !otherCross);
                    }
                    const int victim = ownerLoses ? a : b;
                    if (!deleting) {
                        Mark(notes[victim].doubt);
                    } else {
                        DeleteNoteAndTraces(notes, noteCount, records, victim);
                        if (!ownerLoses) {
                            // The owner's index has to follow its record when an earlier one goes.
                            // Its data are read from the copies, but a is still used to skip the
                            // owner, to delete it and to continue the outer walk.
                            if (b < a) a--;
                            b--;
                        }
                    }
                    if (ownerLoses) ownerGone = true;
                }
                // A band whose owner has lost must not clear symbols as well.
                if (ownerGone) break;
                for (int k = 0; k < *symbolCount; k++) {
                    SymbolRecord& sym = symbols[k];
                    if (sym.weight >= kWeightRecognised || !CleanupAccepted(sym.doubt) ||
                        KeptFromBands(sym.code) || std::abs(sym.staff - owner.staff) > 1 ||
                        !(sym.left <= x1 && x0 <= sym.right))
                        continue;
                    const int symStave = FindStaveInSystem(staves, staveCount, firstStave, sym.staff);
                    if (symStave < 0) continue;
                    // Symbol rows are stored as staff steps, so they are turned into page rows on
                    // the symbol's own stave before they are compared with the band.
                    const int y0 = StaveStepToY(staves, staveCount, symStave, sym.left, sym.topRow);
                    const int y1 = StaveStepToY(staves, staveCount, symStave, sym.left, sym.bottomRow);
                    int top, bottom;
                    HalfRowsAt(h, side, e, edge, (sym.left + sym.right) / 2, moved, &top, &bottom);
                    // A rest goes at the slightest touch; another symbol has to be entered by a
                    // third of its height. For rows 100 to 130 the margin is 10, so the band must
                    // reach down to 110 and begin no lower than 120.
                    const int margin = IsBandRest(sym.code) ? 0 : (y1 - y0) / 3;
                    if (!(bottom - margin >= y0 && top + margin <= y1)) continue;
                    if (!deleting) {
                        Mark(sym.doubt);
                    } else {
                        DeleteSymbolRecord(symbols, symbolCount, k);
                        k--;
                    }
                }
            }
        }
        // Only deletion moves the next record into this place. After marking, the owner is still
        // there, and stepping back would visit it again without end.
        if (ownerGone && deleting) a--;
    }
}

void RemoveOpenHeadsOnStems(NoteRecord* notes, int32_t* count, const StaveRecord* staves, int staveCount,
                            int firstStave, bool secondRound) {
    for (int i = 0; i < *count;) {
        const NoteRecord& a = notes[i];
        const int stave = StaveOfNote(a, staves, staveCount, firstStave);
        if (a.duration < kDurationHalf || !Own(a) || stave < 0) {
            i++;
            continue;
        }
        // ChosenStem uses StaveLineUnit, so the units are set for this head's stave before any
        // stem column is worked out.
        SetStaveDrawingUnits(staves, stave);
        const double spacing = GetStaveLineSpacing(staves, staveCount, stave);
        const int S = int(spacing + 0.5);
        const double h = (spacing + 0.5) / 2;
        const StemReach sa = ChosenStem(a, S, h);
        bool onStem = false;
        for (int j = 0; j < *count && !onStem; j++) {
            const NoteRecord& b = notes[j];
            if (j == i || b.staff != a.staff || !CleanupAccepted(b.doubt) || b.duration > kDurationQuarter)
                continue;
            // Past this test b has a stem, so sb.x can be used below without asking hasX.
            if (b.stemLength[ChosenSlot(b)] <= 0) continue;
            // A normal filled note can remove any open head. A small one can remove a small open
            // head or one longer than a half note, and in the second round, if beamed, a normal
            // half note as well.
            const bool allowed = !b.cue || a.cue || a.duration > kDurationHalf ||
                                 (secondRound && a.duration == kDurationHalf && b.beamed);
            if (!allowed) continue;
            const StemReach sb = ChosenStem(b, S, h);
            // Stems in the same direction agree. Opposite ones agree only by step order: with a up
            // and b down, a's step may not be greater than b's, and the other way round for a down
            // and b up.
            const bool agree = a.stemDown == b.stemDown || (!a.stemDown && b.stemDown && a.step <= b.step) ||
                               (a.stemDown && !b.stemDown && b.step <= a.step);
            const bool rowsMeet = sa.top <= sb.bottom && sb.top <= sa.bottom;
            // The stem must stand no further than one space left of the open head, and either the
            // stem or b's head must start by the head's right edge. For S 20 and a stem at 150, a
            // must start before 170.
            const bool passes = a.left < sb.x + S && (sb.x <= a.right || b.left <= a.right);
            const bool near = sa.hasX && std::abs(sa.x - sb.x) < h;
            // Measured in the direction of a's stem. With S 20, a down stem ending at 300 passes a
            // b whose reach ends at 255 by 45 rows; that is at least 40, so the open head stays.
            const double beyond = a.stemDown ? sa.bottom - sb.bottom : sb.top - sa.top;
            const bool ownStem = sa.hasX && a.stemDown != b.stemDown && beyond >= kOwnStemBeyondSpaces * S;
            onStem = agree && rowsMeet && (passes || near) && !ownStem;
        }
        if (onStem)
            DeleteNoteRecord(notes, count, i);
        else
            i++;
    }
}

void RemoveDuplicateNoteheads(NoteRecord* notes, int32_t* count, const StaveRecord* staves, int staveCount,
                              int firstStave) {
    // The order matters, as a later rule sees only what the earlier ones left: strays and shadows
    // are gone before any heads are compared as pairs.
    RemoveStrayHeads(notes, count, staves, staveCount, firstStave);
    RemoveLeftShadows(notes, count);
    // 3: small heads on normal heads, on any staff.
    EachOwnPair(notes, count, [](const NoteRecord& a, const NoteRecord& b) {
        return !a.cue && a.duration <= kDurationHalf && b.cue && BoxesMeet(a, b, a.space / 3)
                   ? Verdict::kDeleteB
                   : Verdict::kKeep;
    });
    // 4: small heads on small heads: the less sure goes.
    EachOwnPair(notes, count, [](const NoteRecord& a, const NoteRecord& b) {
        // Equal doubts also remove b, and since the pair is met first with the earlier record as
        // a, the later of two equal small heads goes.
        return a.cue && b.cue && a.staff == b.staff && b.doubt >= a.doubt && BoxesMeet(a, b, a.space / 3)
                   ? Verdict::kDeleteB
                   : Verdict::kKeep;
    });
    // 5 and 6: filled twins off the five-line range, by confidence, then by width.
    auto offStaveTwin = [](const NoteRecord& a, const NoteRecord& b) {
        auto selected = [](const NoteRecord& n) {
            return n.duration <= kDurationQuarter && !InFiveLineRange(n.step);
        };
        // The midpoint between a's left and b's right must fall within b. For a from 100 and b
        // from 110 to 130 it is 115, a twin; for b from 125 to 145 it is 122, outside b.
        const int middle = (a.left + b.right) / 2;
        return selected(a) && selected(b) && a.staff == b.staff && a.step == b.step && a.cue == b.cue &&
               middle >= b.left && middle <= b.right;
    };
    // This pass and the next use strict comparisons, so twins equal in both confidence and width
    // are both kept.
    EachOwnPair(notes, count, [&](const NoteRecord& a, const NoteRecord& b) {
        return offStaveTwin(a, b) && b.confidence < a.confidence ? Verdict::kDeleteB : Verdict::kKeep;
    });
    EachOwnPair(notes, count, [&](const NoteRecord& a, const NoteRecord& b) {
        return offStaveTwin(a, b) && Width(b) < Width(a) ? Verdict::kDeleteB : Verdict::kKeep;
    });
    // 7: an open and a filled head at one place: the open one goes.
    EachOwnPair(notes, count, [](const NoteRecord& a, const NoteRecord& b) {
        // Together these tests make b the longer value, so b is open whatever a is, and a half
        // note also displaces a whole note.
        if (a.duration > kDurationHalf || b.duration < kDurationHalf || b.duration == a.duration ||
            b.staff != a.staff || std::abs(b.step - a.step) > 1)
            return Verdict::kKeep;
        const int t = a.space / 2;
        const bool aHoldsB = b.left >= a.left - t && b.right <= a.right + t;
        const bool bHoldsA = a.left >= b.left - t && a.right <= b.right + t;
        return aHoldsB || bHoldsA ? Verdict::kDeleteB : Verdict::kKeep;
    });
    // 8: normal whole notes under small filled heads.
    EachOwnPair(notes, count, [](const NoteRecord& a, const NoteRecord& b) {
        return a.cue && a.duration <= 4 && !b.cue && b.duration >= kDurationWhole && b.staff == a.staff &&
                       std::abs(b.step - a.step) <= 1 && XOverlap(a, b)
                   ? Verdict::kDeleteB
                   : Verdict::kKeep;
    });
    auto closeness = [](const NoteRecord& a, const NoteRecord& b) {
        // The larger of two thirds of a space and half the mean width. For space 20 and widths 18
        // and 22 that is 13 against 10, so 13.
        return std::max(2 * a.space / 3, (Width(a) + Width(b)) / 4);
    };
    // 9: pairs of different value at one step.
    EachOwnPair(notes, count, [&](const NoteRecord& a, const NoteRecord& b) {
        // A filled head takes part only on a step within the range; an open a may stand outside
        // it, but then b must be open too.
        if (!(InFiveLineRange(a.step) || a.duration >= kDurationHalf)) return Verdict::kKeep;
        if (b.duration == a.duration || b.step != a.step || b.staff != a.staff) return Verdict::kKeep;
        if (b.duration <= kDurationQuarter && !(InFiveLineRange(b.step) && a.duration >= kDurationHalf))
            return Verdict::kKeep;
        const int t = closeness(a, b);
        // One close edge is enough here because the steps are equal. Rule 10 allows a step of
        // difference and asks for both edges.
        if (!(std::abs(a.left - b.left) < t || std::abs(a.right - b.right) < t)) return Verdict::kKeep;
        return DifferentValues(a, b);
    });
    // 10: near pairs of different value inside the stave.
    EachOwnPair(notes, count, [&](const NoteRecord& a, const NoteRecord& b) {
        if (!InFiveLineRange(a.step) || !InFiveLineRange(b.step) || b.staff != a.staff ||
            std::abs(b.step - a.step) > 1 || b.duration == a.duration)
            return Verdict::kKeep;
        // Two filled heads of different value are left alone; at least one must be open.
        if (a.duration < kDurationHalf && b.duration < kDurationHalf) return Verdict::kKeep;
        const int t = closeness(a, b);
        if (!(std::abs(a.left - b.left) < t && std::abs(a.right - b.right) < t)) return Verdict::kKeep;
        return DifferentValues(a, b);
    });
    // 11: open-head triples: a head that two surer open heads stand on.
    for (int i = 0; i < *count;) {
        const NoteRecord& a = notes[i];
        bool triple = false;
        if (Own(a) && a.duration >= kDurationHalf) {
            for (int j = 0; j < *count && !triple; j++) {
                const NoteRecord& b = notes[j];
                if (j == i || !Own(b) || b.duration < kDurationHalf || b.step != a.step ||
                    b.staff != a.staff || b.confidence < a.confidence || !XOverlap(a, b))
                    continue;
                const int quarter = Width(b) / 4;
                for (int k = 0; k < *count && !triple; k++) {
                    const NoteRecord& c = notes[k];
                    // c has to lie almost exactly on b, within a quarter of b's width at both
                    // edges, but its step is not compared. Once a is deleted it cannot serve as
                    // evidence, so of three equal heads on one spot two remain.
                    triple = k != i && k != j && Own(c) && c.duration >= kDurationHalf &&
                             c.staff == a.staff && c.confidence >= a.confidence &&
                             std::abs(c.left - b.left) <= quarter && std::abs(c.right - b.right) <= quarter;
                }
            }
        }
        if (triple)
            DeleteNoteRecord(notes, count, i);
        else
            i++;
    }
    // 12: filled twins on one stem: the one whose stem stands further in, or
    // the much narrower one, goes.
    EachOwnPair(notes, count, [](const NoteRecord& a, const NoteRecord& b) {
        if (a.duration > kDurationQuarter || b.duration > kDurationQuarter || b.staff != a.staff ||
            std::abs(b.step - a.step) > 1 || b.stemDown != a.stemDown || b.stemRight != a.stemRight)
            return Verdict::kKeep;
        const int t = a.space / 2;
        const bool holds = b.left <= a.left && b.right >= a.right;
        const bool within = b.left >= a.left - t && b.right <= a.right + t;
        if (!holds && !within) return Verdict::kKeep;
        // Both heads chose the same direction and side, so a's slot is the right one for b as
        // well.
        const int slot = ChosenSlot(a);
        if (StemXByte(b, slot) > StemXByte(a, slot)) return Verdict::kDeleteB;
        // The narrower head goes at three quarters of the other's width or less: 15 against 20
        // gives 60 <= 60 and goes, 16 stays.
        return 4 * Width(b) <= 3 * Width(a) ? Verdict::kDeleteB : Verdict::kKeep;
    });
    // 13: quarter twins at one step: identical boxes both stay.
    EachOwnPair(notes, count, [](const NoteRecord& a, const NoteRecord& b) {
        if (a.duration != kDurationQuarter || b.duration != kDurationQuarter || b.step != a.step ||
            b.staff != a.staff || !XOverlap(a, b))
            return Verdict::kKeep;
        // Without this exit ByConfidence would have to remove one of the two, since it has no
        // outcome that keeps both.
        if (a.left == b.left && a.right == b.right) return Verdict::kKeep;
        return ByConfidence(a, b);
    });
}
