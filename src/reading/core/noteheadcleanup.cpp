// noteheadcleanup.cpp: the clean-up of the heads the image scan appended.
//
// The scan reports a head at every probe that fits, so one head comes back as
// several overlapping detections, small heads inside normal ones, stacks of
// line and space heads, and heads that are really the ink beside a stem. Only
// the scanned records (from firstScannedNote on) are looked at and deleted.
#include <algorithm>
#include <cstdlib>

#include "reading/core/noteheads.h"
#include "reading/core/staves.h"

namespace {

const int kMiddleMark = 256;  // lowered from a middle detection's doubt until the deleting round
const int kMarkedBelow = -128;

bool HeadAccepted(const NoteRecord& n) { return n.doubt <= kDoubtAccepted; }
bool Normal(const NoteRecord& n) { return HeadAccepted(n) && n.cue == 0; }
bool Filled(const NoteRecord& n) { return n.duration <= kDurationQuarter; }
bool OverlapX(const NoteRecord& a, const NoteRecord& b) { return a.left < b.right && b.left < a.right; }
int HeadWidth(const NoteRecord& n) { return n.right - n.left; }
int Area(const NoteRecord& n) { return (n.right - n.left) * (n.bottom - n.top); }

struct Table {
    NoteRecord* notes;
    int32_t count;
    int first;

    // Deletes j, keeping the running index i on the same record (or on the
    // one that moved into its place when i itself goes).
    void Delete(int j, int* i) {
        DeleteNoteRecord(notes, &count, j);
        if (i && j < *i) (*i)--;
    }
};

// 1. Small heads found inside a normal head.
void DropSmallHeadsUnderNormal(Table& t, int g) {
    for (int i = t.first; i < t.count; i++) {
        const NoteRecord& n = t.notes[i];
        if (!Normal(n)) continue;
        bool chordSecond = false;
        for (int j = t.first; j < t.count && !chordSecond; j++)
            chordSecond = j != i && Normal(t.notes[j]) && std::abs(t.notes[j].step - n.step) == 2 &&
                          OverlapX(t.notes[j], n);
        if (!Filled(n) && !chordSecond) continue;
        for (int j = t.first; j < t.count;) {
            const NoteRecord& c = t.notes[j];
            const NoteRecord& head = t.notes[i];
            bool meets = c.left <= head.right && head.left <= c.right && c.top <= head.bottom + g &&
                         head.top - g <= c.bottom;
            if (j != i && c.cue == 1 && HeadAccepted(c) && meets) {
                t.Delete(j, &i);
                continue;
            }
            j++;
        }
    }
}

bool OnRowsOf(const NoteRecord& a, const NoteRecord& m, int g) {
    return (a.top >= m.top - g && a.bottom <= m.bottom + g) ||
           (m.top >= a.top - g && m.bottom <= a.bottom + g) || a.step == m.step;
}

// -1 reaches past m on the left only, 1 on the right only, 0 neither or both.
int ReachSide(const NoteRecord& j, const NoteRecord& m, int g) {
    if (!OverlapX(j, m)) return 0;
    bool left = j.left<m.left - g, right = j.right> m.right + g;
    return left == right ? 0 : left ? -1 : 1;
}

// 2. The middle one of three detections side by side: one reaching past it on
// one side and a later one on the other. Marked records still count as the
// outer ones.
void DropMiddleDetections(Table& t, int g) {
    for (int i = t.first; i < t.count; i++) {
        NoteRecord& m = t.notes[i];
        if (!Normal(m) || m.doubt < kMarkedBelow) continue;
        bool any[2] = {false, false}, later[2] = {false, false};  // [0] left, [1] right
        for (int j = t.first; j < t.count; j++) {
            const NoteRecord& o = t.notes[j];
            if (j == i || !Normal(o) || o.duration != m.duration || !OnRowsOf(o, m, g)) continue;
            int side = ReachSide(o, m, g);
            if (side == 0) continue;
            any[side > 0] = true;
            if (j > i) later[side > 0] = true;
        }
        if ((later[0] && any[1]) || (later[1] && any[0])) m.doubt = int16_t(m.doubt - kMiddleMark);
    }
    for (int i = t.first; i < t.count;) {
        if (t.notes[i].doubt < kMarkedBelow)
            t.Delete(i, nullptr);
        else
            i++;
    }
}

// 3. Stacks of line and space heads over one another keep one parity.
void KeepOneParityInStacks(Table& t, int w) {
    for (int i = t.first; i < t.count; i++) {
        const NoteRecord m = t.notes[i];
        if (!Normal(m)) continue;
        auto stacked = [&](const NoteRecord& o) {
            return Normal(o) && o.duration == m.duration && std::abs(o.left - m.left) <= w &&
                   std::abs(o.right - m.right) <= w;
        };
        int low = m.step, high = m.step;
        for (bool grew = true; grew;) {
            grew = false;
            for (int j = t.first; j < t.count; j++) {
                const NoteRecord& o = t.notes[j];
                if (!stacked(o) || o.step < low - 2 || o.step > high + 2) continue;
                if (o.step < low || o.step > high) {
                    low = std::min<int>(low, o.step);
                    high = std::max<int>(high, o.step);
                    grew = true;
                }
            }
        }
        if ((low - high) % 2 == 0) continue;
        // The surest record at each extreme: confidence, then area within 1.
        auto best = [&](int step) {
            int b = -1;
            for (int j = t.first; j < t.count; j++) {
                const NoteRecord& o = t.notes[j];
                if (!stacked(o) || o.step != step) continue;
                if (b < 0 || o.confidence > t.notes[b].confidence + 1 ||
                    (std::abs(o.confidence - t.notes[b].confidence) <= 1 && Area(o) > Area(t.notes[b])))
                    b = j;
            }
            return t.notes[b];
        };
        const NoteRecord bl = best(low), bh = best(high);
        bool keepHigh = bh.confidence >= bl.confidence - 1 &&
                        (std::abs(bh.confidence - bl.confidence) > 1 || Area(bh) >= Area(bl));
        int keptParity = (keepHigh ? high : low) & 1;
        for (int j = t.first; j < t.count;) {
            const NoteRecord& o = t.notes[j];
            if (stacked(o) && o.step >= low && o.step <= high && (o.step & 1) != keptParity) {
                t.Delete(j, &i);
                continue;
            }
            j++;
        }
    }
}

// 4. A head squeezed between two heads of the other kind a step away.
void DropHeadsBetweenOtherKind(Table& t) {
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = t.first; i < t.count; i++) {
            const NoteRecord& m = t.notes[i];
            if (!HeadAccepted(m)) continue;
            bool otherAbove = false, otherBelow = false, ownAbove = false, ownBelow = false;
            for (int j = t.first; j < t.count; j++) {
                const NoteRecord& o = t.notes[j];
                if (j == i || !HeadAccepted(o) || o.cue != m.cue || !OverlapX(o, m)) continue;
                bool same = Filled(o) == Filled(m);
                int d = o.step - m.step;
                if (!same && d == 1) otherAbove = true;
                if (!same && d == -1) otherBelow = true;
                if (same && d == 2) ownAbove = true;
                if (same && d == -2) ownBelow = true;
            }
            if (otherAbove && otherBelow && !(ownAbove && ownBelow)) {
                t.Delete(i, nullptr);
                changed = true;
                i--;
            }
        }
    }
}

// 5 and 6. One head found twice at one step or at adjacent steps.
void DropDuplicates(Table& t, double spacing, int lineCount, bool adjacent) {
    for (int i = t.first; i < t.count; i++) {
        for (int j = t.first; j < t.count;) {
            const NoteRecord &m = t.notes[i], &o = t.notes[j];
            bool candidate = j != i && Normal(m) && Normal(o) && IsStepInStave(m.step, lineCount) &&
                             IsStepInStave(o.step, lineCount) && o.staff == m.staff &&
                             (adjacent ? std::abs(o.step - m.step) <= 1 : o.step == m.step);
            if (!candidate) {
                j++;
                continue;
            }
            double reach = std::max(2 * spacing / 3, (HeadWidth(m) + HeadWidth(o)) / 4.0);
            bool leftNear = std::abs(m.left - o.left) < reach,
                 rightNear = std::abs(m.right - o.right) < reach;
            if (adjacent ? !(leftNear && rightNear) : !(leftNear || rightNear)) {
                j++;
                continue;
            }
            bool dropM =
                o.confidence > m.confidence || (o.confidence == m.confidence && HeadWidth(o) >= HeadWidth(m));
            if (dropM) {
                t.Delete(i, nullptr);
                i--;
                break;
            }
            t.Delete(j, &i);
        }
    }
}

bool Stemless(const NoteRecord& n, int most) {
    for (int16_t length : n.stemLength)
        if (length > most) return false;
    return true;
}

// 8. A head without a stem just left of a stemmed one is the ink beside it.
void DropStemlessBesideStems(Table& t, double spacing) {
    for (int i = t.first; i < t.count; i++) {
        const NoteRecord& m = t.notes[i];
        if (!Normal(m) || m.duration > kDurationHalf) continue;
        if (!Stemless(m, m.duration == kDurationHalf ? 2 : 1)) continue;
        for (int j = t.first; j < t.count; j++) {
            const NoteRecord& o = t.notes[j];
            if (j == i || !HeadAccepted(o) || o.duration > kDurationHalf || o.staff != m.staff ||
                std::abs(o.step - m.step) > 1 || o.left < m.right || o.left >= m.right + 2 * spacing ||
                Stemless(o, 2))
                continue;
            t.Delete(i, nullptr);
            i--;
            break;
        }
    }
}

}  // namespace

int32_t CleanUpScannedNotes(const BitPlane& page, NoteRecord* notes, int32_t count, const StaveRecord* staves,
                            int staveCount, int stave, int systemFirstStave, double halfSpacing,
                            int firstScannedNote) {
    double spacing = 2 * halfSpacing;
    int g = int(spacing) / 3, w = int(spacing) / 2;
    Table t{notes, count, firstScannedNote};
    DropSmallHeadsUnderNormal(t, g);
    DropMiddleDetections(t, g);
    KeepOneParityInStacks(t, w);
    DropHeadsBetweenOtherKind(t);
    DropDuplicates(t, spacing, staves[stave].lineCount, false);
    DropDuplicates(t, spacing, staves[stave].lineCount, true);
    GetNoteheadReadingSeam().measureStemCandidates(page, notes, t.count, systemFirstStave, staves, staveCount,
                                                   firstScannedNote, float(halfSpacing));
    DropStemlessBesideStems(t, spacing);
    return t.count;
}
