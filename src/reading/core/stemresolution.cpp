// stemresolution.cpp: the stem candidate passes of the note-value stage.
#include "reading/core/stemresolution.h"

#include <algorithm>
#include <cstdlib>

#include "reading/core/staves.h"
#include "reading/core/stemtracing.h"

namespace {

// Bar lines a stem candidate may have been taken from.
const int kSymbolDoubleBarLine = 56;
// Voice pairs collected for one upper head at most.
const int kMaxVoicePairs = 40;
// A head between two heads of a chord of the other direction, at most a
// third from each, whose own stem is no longer than a space is one of them.
const int kChordMateSteps = 2;
const int kStubStemSteps = 2;
// An up candidate ending no further than this past a head above it in its
// column ends at that head.
const int kStemEndPastHeadPct = 50;  // of a space

bool StemNoteAccepted(const NoteRecord& n) { return n.doubt <= kDoubtAccepted; }
// Heads that carry a stem: everything below a whole note, and tablature numbers.
bool Stemmed(const NoteRecord& n) { return n.duration < kDurationWhole || n.duration == kDurationTabNumber; }
bool Overlapping(const NoteRecord& a, const NoteRecord& b) { return b.left <= a.right && b.right >= a.left; }

void DropSlot(NoteRecord& n, int slot, bool support) {
    n.stemLength[slot] = 0;
    if (support) SetStemSupport(n, slot, 0);
}

// Sets the note's stave units; -1 when its stave is not in the system.
int UnitsFor(const NoteRecord& n, const StaveRecord* staves, int staveCount, int firstStave) {
    int stave = FindStaveInSystem(staves, staveCount, firstStave, n.staff);
    if (stave >= 0) SetStaveDrawingUnits(staves, stave);
    return stave;
}

int RoundedSpacing(const StaveRecord* staves, int staveCount, int stave) {
    return int(GetStaveLineSpacing(staves, staveCount, stave) + 0.5);
}

// Page y of a stave's line at x.
int LineY(const StaveRecord* staves, int stave, int line, int x) {
    return staves[stave].top + RoundStaveLineOffset(staves, stave, line, x);
}

int UpLength(const NoteRecord& n) { return n.stemLength[n.stemRight ? kSlotUpRight : kSlotUpLeft]; }
int DownLength(const NoteRecord& n) { return n.stemLength[n.stemRight ? kSlotDownRight : kSlotDownLeft]; }

}  // namespace

bool NoteOpenToRevision(const NoteRecord& n) {
    if (!StemNoteAccepted(n)) return false;
    if (n.duration == kDurationWhole) return true;
    return n.weight < kWeightRecognised && (n.duration <= kDurationWhole || n.duration == kDurationTabNumber);
}

void PairVoiceStems(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                    int firstStave) {
    int pairs[kMaxVoicePairs];
    for (int i = 0; i < count; i++) {
        NoteRecord& a = notes[i];
        if (!NoteOpenToRevision(a) || a.stemLength[kSlotUpRight] <= 0) continue;
        if (UnitsFor(a, staves, staveCount, firstStave) < 0) continue;
        const int u = StaveLineUnit;
        int collected = 0;
        bool conflict = false;
        for (int j = 0; j < count && collected < kMaxVoicePairs; j++) {
            const NoteRecord& b = notes[j];
            if (j == i || !NoteOpenToRevision(b) || b.weight >= kWeightRecognised || b.staff != a.staff ||
                b.cue != a.cue)
                continue;
            if (b.duration > kDurationHalf && b.duration != kDurationTabNumber) continue;
            const bool atRight = std::abs(b.left - a.right) <= 2 * u;
            if ((atRight && a.step < b.step) || (std::abs(b.left - a.left) <= 2 * u && b.step < a.step - 1)) {
                conflict = true;
                break;
            }
            if (b.stemLength[kSlotDownLeft] > 0 && atRight && b.step <= a.step) pairs[collected++] = j;
        }
        if (collected == 0 || conflict) continue;
        for (int slot : {kSlotUpLeft, kSlotDownLeft, kSlotDownRight}) DropSlot(a, slot, true);
        for (int k = 0; k < collected; k++)
            for (int slot : {kSlotUpLeft, kSlotUpRight, kSlotDownRight})
                DropSlot(notes[pairs[k]], slot, true);
    }
    // Left-up and right-down candidates only stand across one stem from a mate.
    for (int i = 0; i < count; i++) {
        NoteRecord& a = notes[i];
        if (!NoteOpenToRevision(a)) continue;
        bool keepUpLeft = false, keepDownRight = false;
        if (a.stemLength[kSlotUpLeft] <= 0 && a.stemLength[kSlotDownRight] <= 0) continue;
        if (UnitsFor(a, staves, staveCount, firstStave) < 0) continue;
        for (int j = 0; j < count; j++) {
            const NoteRecord& b = notes[j];
            if (j == i || !Stemmed(b) || b.staff != a.staff || b.cue != a.cue) continue;
            int relation = CompareNoteStems(notes, i, j);
            if (relation == 2) keepUpLeft = true;
            if (relation == 3) keepDownRight = true;
            if ((keepUpLeft || a.stemLength[kSlotUpLeft] <= 0) &&
                (keepDownRight || a.stemLength[kSlotDownRight] <= 0))
                break;
        }
        if (!keepUpLeft && a.stemLength[kSlotUpLeft] > 0) a.stemLength[kSlotUpLeft] = 0;
        if (!keepDownRight && a.stemLength[kSlotDownRight] > 0) a.stemLength[kSlotDownRight] = 0;
    }
}

void DropStemsIntoNeighbourStaves(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                                  int firstStave) {
    for (int i = 0; i < count; i++) {
        NoteRecord& n = notes[i];
        if (!NoteOpenToRevision(n)) continue;
        const int stave = FindStaveInSystem(staves, staveCount, firstStave, n.staff);
        if (stave < 0 || staves[stave].kind == kStaveTablature) continue;
        const int lines = staves[stave].lineCount;
        const int S = RoundedSpacing(staves, staveCount, stave);
        bool dropped = false;
        // Only a stem that is there can run into the other stave: a stemless
        // head near the next stave stays a note.
        auto drop = [&](int slot, bool reaches) {
            if (n.stemLength[slot] <= 0 || !reaches) return;
            DropSlot(n, slot, true);
            dropped = true;
        };
        if (IsStepAboveStave(n.step, lines) && stave > 0 && n.staffOffset >= 0) {
            const int y = LineY(staves, stave - 1, staves[stave - 1].lineCount - 1, n.left);
            for (int slot : {kSlotUpLeft, kSlotUpRight}) drop(slot, n.top - S * n.stemLength[slot] <= y);
        }
        if (IsStepBelowStave(n.step, lines) && stave < staveCount - 1 && n.staffOffset <= 0) {
            const int y = LineY(staves, stave + 1, 0, n.left);
            for (int slot : {kSlotDownLeft, kSlotDownRight})
                drop(slot, n.top + S * (n.stemLength[slot] + 1) >= y);
        }
        if (!dropped) continue;
        bool any = false;
        for (int slot = 0; slot < kStemSlots; slot++) any = any || n.stemLength[slot] > 0;
        if (!any) n.doubt = kDoubtDropped;
    }
}

namespace {

// Steps of the heads stacked on note i in the slot's direction: heads over
// its x range one or two steps on from the last one found. Their edges form a
// column that the stem tracer cannot tell from a stem.
int StackedHeadSteps(const NoteRecord* notes, int32_t count, int i, int slot) {
    const NoteRecord& n = notes[i];
    const int towards = SlotIsUp(slot) ? 1 : -1;
    int current = i;
    for (bool found = true; found;) {
        found = false;
        for (int j = 0; j < count && !found; j++) {
            const NoteRecord& q = notes[j];
            if (j == current || !StemNoteAccepted(q) || q.staff != n.staff || !Overlapping(n, q)) continue;
            const int rise = (q.step - notes[current].step) * towards;
            if (rise != 1 && rise != 2) continue;
            current = j;
            found = true;
        }
    }
    return std::abs(notes[current].step - n.step);
}

// Credible as a stem of its own: the part of the stem beyond the stacked
// heads is credible.
bool CredibleBeyondStackedHeads(const NoteRecord* notes, int32_t count, int i, int slot) {
    NoteRecord n = notes[i];
    const int stacked = StackedHeadSteps(notes, count, i, slot);
    n.stemLength[slot] = int16_t(n.stemLength[slot] - (stacked + 1) / 2);
    return StemCredible(n, slot);
}

}  // namespace

void ResolveStemmedWholeNotes(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                              int firstStave) {
    for (int i = 0; i < count; i++) {
        NoteRecord& n = notes[i];
        if (n.duration != kDurationWhole || !StemNoteAccepted(n)) continue;
        auto credible = [&](int slot) { return CredibleBeyondStackedHeads(notes, count, i, slot); };
        if (!credible(kSlotUpRight) && !credible(kSlotDownLeft)) continue;
        if (UnitsFor(n, staves, staveCount, firstStave) < 0) continue;
        bool inside = false;
        for (int slot = 0; slot < kStemSlots; slot++)
            inside = inside || (credible(slot) && StemXByte(n, slot) >= 5 * StaveLineUnit);
        if (inside) continue;
        n.duration = kDurationHalf;
        // Until the stage ends, so that its passes treat it as their own.
        if (n.weight >= kWeightRecognised) n.weight = kWeightRecognised - 1;
    }
    for (int i = 0; i < count; i++) {
        NoteRecord& n = notes[i];
        if (n.duration != kDurationWhole || n.doubt != kDoubtAccepted || n.weight >= kWeightRecognised)
            continue;
        for (int j = 0; j < count; j++) {
            const NoteRecord& o = notes[j];
            if (j == i || o.duration != kDurationWhole || !StemNoteAccepted(o) || o.staff != n.staff)
                continue;
            if (n.left < o.right && o.left < n.right) {
                n.doubt = 0;
                break;
            }
        }
    }
}

void ClampStemLengthsToSupport(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                               int firstStave) {
    for (int i = 0; i < count; i++) {
        NoteRecord& n = notes[i];
        if (!NoteOpenToRevision(n) || UnitsFor(n, staves, staveCount, firstStave) < 0) continue;
        const int u = StaveLineUnit;
        // Left stems must also stand on the head, not beside it.
        auto weak = [&](int slot) {
            return StemSupport(n, slot) < 2 || (!SlotIsRight(slot) && StemXByte(n, slot) < 2 * u);
        };
        bool solid[kStemSlots], anySolid = false;
        for (int slot = 0; slot < kStemSlots; slot++) {
            solid[slot] = n.stemLength[slot] > 0 && !weak(slot);
            anySolid = anySolid || solid[slot];
        }
        if (!anySolid) continue;
        for (int slot = 0; slot < kStemSlots; slot++)
            if (!solid[slot] && weak(slot))
                n.stemLength[slot] = int16_t(std::min<int>(n.stemLength[slot], StemSupport(n, slot) - 1));
    }
}

void DropStemsAtBarLines(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                         int firstStave, const SymbolRecord* symbols, int32_t symbolCount) {
    for (int i = 0; i < count; i++) {
        NoteRecord& n = notes[i];
        if (!NoteOpenToRevision(n)) continue;
        auto positive = [&](int slot) { return n.stemLength[slot] > 0; };
        if (!(positive(kSlotUpLeft) || positive(kSlotDownLeft)) ||
            !(positive(kSlotUpRight) || positive(kSlotDownRight)))
            continue;
        const int stave = UnitsFor(n, staves, staveCount, firstStave);
        if (stave < 0) continue;
        const int u = StaveLineUnit;
        const int top = LineY(staves, stave, 0, n.left);
        const int bottom = LineY(staves, stave, staves[stave].lineCount - 1, n.left);
        const double q = (bottom - top) / 4.0;
        const int centre = (n.left + n.right) / 2;
        // The stem's whole length lies within the stave.
        auto upInStave = [&](int slot) { return top < n.top && n.top - q * n.stemLength[slot] < bottom; };
        auto downInStave = [&](int slot) {
            return n.top + q < bottom && top < n.top + q * (n.stemLength[slot] + 1);
        };
        for (int k = 0; k < symbolCount; k++) {
            const SymbolRecord& bar = symbols[k];
            const bool plainOrDouble = bar.code == kSymbolBarLine || bar.code == kSymbolDoubleBarLine;
            if (bar.staff != n.staff || !(plainOrDouble || bar.code == kSymbolFinalBarLine)) continue;
            if (plainOrDouble && bar.right < centre) {
                for (int slot : {kSlotUpLeft, kSlotDownLeft}) {
                    const int x = StemXByte(n, slot);
                    if (x < 2 * u && bar.right >= n.left - 4 * u + x &&
                        (SlotIsUp(slot) ? upInStave(slot) : downInStave(slot)))
                        n.stemLength[slot] = 0;
                }
            }
            if (bar.left > centre) {
                for (int slot : {kSlotUpRight, kSlotDownRight}) {
                    const int x = StemXByte(n, slot);
                    if (x < 2 * u && n.right + 4 * u - x >= bar.left &&
                        (SlotIsUp(slot) ? upInStave(slot) : downInStave(slot)))
                        n.stemLength[slot] = 0;
                }
            }
            if ((!positive(kSlotUpLeft) && !positive(kSlotDownLeft)) ||
                (!positive(kSlotUpRight) && !positive(kSlotDownRight)))
                break;
        }
    }
}

void TrimStemsAtNeighbourHeads(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                               int firstStave) {
    for (int i = 0; i < count; i++) {
        NoteRecord& a = notes[i];
        if (!NoteOpenToRevision(a)) continue;
        const int stave = UnitsFor(a, staves, staveCount, firstStave);
        if (stave < 0) continue;
        const int S = RoundedSpacing(staves, staveCount, stave);
        int cut[kStemSlots] = {0, 0, 0, 0};
        for (int j = 0; j < count; j++) {
            const NoteRecord& b = notes[j];
            if (j == i || b.staff != a.staff || !StemNoteAccepted(b) || !Stemmed(b)) continue;
            if (CompareNoteStems(notes, j, i) == 0) continue;
            auto held = [&](int slot) { return std::min<int>(b.stemLength[slot], StemSupport(b, slot) - 1); };
            const int y0 = b.top - S * std::max(held(kSlotUpRight), held(kSlotUpLeft));
            const int y1 = b.top + S + S * std::max(held(kSlotDownRight), held(kSlotDownLeft));
            const int d = a.top - b.top;
            for (int slot : {kSlotUpLeft, kSlotUpRight})
                if (a.top >= y0 && y1 >= a.top - S * a.stemLength[slot]) cut[slot] = std::max(cut[slot], d);
            for (int slot : {kSlotDownLeft, kSlotDownRight})
                if (a.top + S * (a.stemLength[slot] + 1) >= y0 && y1 >= a.top)
                    cut[slot] = std::max(cut[slot], -d);
        }
        for (int slot = 0; slot < kStemSlots; slot++) {
            if (cut[slot] > 0)
                a.stemLength[slot] = int16_t(a.stemLength[slot] - int(double(cut[slot]) / S + 0.5));
            if (a.stemLength[slot] <= 0) continue;
            const int x = StemPageX(a, slot, StaveLineUnit), height = a.stemLength[slot] * S;
            DrawDiagnosticBox(kDiagnosticStemColour, x, SlotIsUp(slot) ? a.top - height : a.top + S, 1,
                              height);
        }
    }
}

namespace {

// A chord whose stem leaves its top head downwards, at the heads' left,
// shows its lower heads that stem twice: up as far as the top head, and
// down. Their up-left candidate ending at a head of the column stemmed down
// at its left and not up there is that chord's stem between its heads; read
// as the head's own, it turned the lower heads of a half chord packed against
// a chord of another voice into up-stemmed heads of that voice, and the
// clean-up took them for ink on its stem. Down stems on the right stand by
// another voice's heads: they decide nothing.
void DropUpStemsInsideDownChords(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                                 int firstStave) {
    for (int i = 0; i < count; i++) {
        NoteRecord& a = notes[i];
        if (!NoteOpenToRevision(a) || !Stemmed(a)) continue;
        if (a.stemLength[kSlotUpLeft] <= 0 || a.stemLength[kSlotDownLeft] <= 0) continue;
        const int stave = UnitsFor(a, staves, staveCount, firstStave);
        if (stave < 0) continue;
        const int S = RoundedSpacing(staves, staveCount, stave);
        const int upEnd = a.top - S * a.stemLength[kSlotUpLeft];
        for (int j = 0; j < count; j++) {
            const NoteRecord& b = notes[j];
            if (j == i || b.staff != a.staff || !Stemmed(b) || !StemNoteAccepted(b) || !Overlapping(a, b))
                continue;
            if (b.step <= a.step || b.stemLength[kSlotUpLeft] > 0 || b.stemLength[kSlotDownLeft] <= 0)
                continue;
            if (upEnd < b.top - S * kStemEndPastHeadPct / 100) continue;
            a.stemLength[kSlotUpLeft] = 0;
            break;
        }
    }
}

}  // namespace

void ResolveChordStemDirections(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                                int firstStave) {
    DropUpStemsInsideDownChords(notes, count, staves, staveCount, firstStave);
    auto diagonal = [](const NoteRecord& n) {
        return (n.stemLength[kSlotUpLeft] > 0 && n.stemLength[kSlotDownRight] > 0) ||
               (n.stemLength[kSlotUpRight] > 0 && n.stemLength[kSlotDownLeft] > 0);
    };
    auto dropUp = [](NoteRecord& n) { n.stemLength[kSlotUpLeft] = n.stemLength[kSlotUpRight] = 0; };
    auto dropDown = [](NoteRecord& n) { n.stemLength[kSlotDownLeft] = n.stemLength[kSlotDownRight] = 0; };
    for (int i = 0; i < count; i++) {
        NoteRecord& a = notes[i];
        if (!NoteOpenToRevision(a) || !diagonal(a)) continue;
        bool lower = false, higher = false;
        for (int j = 0; j < count && !(lower && higher); j++) {
            const NoteRecord& b = notes[j];
            if (j == i || b.staff != a.staff || !Stemmed(b) || !StemNoteAccepted(b) || !Overlapping(a, b))
                continue;
            lower = lower || b.step < a.step;
            higher = higher || b.step > a.step;
        }
        if (lower && !higher) {
            dropDown(a);
        } else if (higher && !lower) {
            dropUp(a);
        } else if (lower && higher) {
            // Inside a chord the shorter stem is the head's own.
            if (a.stemLength[kSlotUpLeft] > 0 && a.stemLength[kSlotDownRight] > 0) {
                if (a.stemLength[kSlotDownRight] < a.stemLength[kSlotUpLeft])
                    dropUp(a);
                else
                    dropDown(a);
            } else if (a.stemLength[kSlotUpRight] <= a.stemLength[kSlotDownLeft]) {
                dropDown(a);
            } else {
                dropUp(a);
            }
        }
    }
    for (int i = 0; i < count; i++) {
        NoteRecord& a = notes[i];
        if (!NoteOpenToRevision(a) || !diagonal(a) || UnitsFor(a, staves, staveCount, firstStave) < 0)
            continue;
        const int u = StaveLineUnit;
        int x = 0;
        for (int slot : {kSlotUpRight, kSlotDownRight})
            if (a.stemLength[slot] > 0) x = std::max(x, StemPageX(a, slot, u));
        for (int j = 0; j < count; j++) {
            const NoteRecord& b = notes[j];
            if (j == i || b.staff != a.staff || !Stemmed(b) || !StemNoteAccepted(b) || b.left < a.right)
                continue;
            // A head without a left stem has no stem x to compare.
            if (b.stemLength[kSlotUpLeft] < 1 && b.stemLength[kSlotDownLeft] < 1) continue;
            int w = 0;
            bool any = false;
            for (int slot : {kSlotUpLeft, kSlotDownLeft}) {
                if (b.stemLength[slot] <= 0) continue;
                int sx = StemPageX(b, slot, u);
                w = any ? std::min(w, sx) : sx;
                any = true;
            }
            if (w > x + u) continue;
            // The stem is one line with b's: it belongs to the head it stands deeper in.
            for (int slot : {kSlotUpRight, kSlotDownRight}) {
                if (a.stemLength[slot] <= 0) continue;
                for (int other : {kSlotUpLeft, kSlotDownLeft})
                    if (b.stemLength[other] > 0 && StemXByte(b, other) < StemXByte(a, slot)) {
                        a.stemLength[slot] = 0;
                        break;
                    }
            }
        }
    }
}

void FlipStemsIntoChords(NoteRecord* notes, int32_t count) {
    for (int i = 0; i < count; i++) {
        NoteRecord& a = notes[i];
        if (!Stemmed(a) || !StemNoteAccepted(a)) continue;
        int low, high;
        if (a.stemDown) {
            low = a.step - 2 - DownLength(a) + 1;
            high = a.step - 2;
        } else {
            low = a.step + 2;
            high = a.step + 1 + UpLength(a);
        }
        // A stem cannot leave a chord's middle the other way: a head with the
        // chord's heads just above and below it and a stub of its own (a
        // scanned head's, reaching neither) is one of them. With a stem of
        // its own it is another voice's head between the chord's.
        int found = 0, last = -1;
        bool above = false, below = false;
        for (int j = 0; j < count; j++) {
            const NoteRecord& b = notes[j];
            if (j == i || !Stemmed(b) || !StemNoteAccepted(b) || b.staff != a.staff) continue;
            if (b.stemDown == a.stemDown || b.stemRight == a.stemRight || !Overlapping(a, b)) continue;
            const int d = b.step - a.step;
            if (std::abs(d) <= kChordMateSteps) {
                above = above || d > 0;
                below = below || d < 0;
                if (last < 0) last = j;
            }
            if (b.step < low - 1 || b.step > high + 1) continue;
            found++;
            last = j;
        }
        const bool stub = (a.stemDown ? DownLength(a) : UpLength(a)) <= kStubStemSteps;
        if (found < 2 && !(above && below && stub)) continue;
        a.stemDown = uint8_t(!a.stemDown);
        a.stemRight = uint8_t(!a.stemRight);
        a.beamsRight = notes[last].beamsRight;
    }
}
