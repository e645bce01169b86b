// chordgrouping.cpp: anchor x, the overlap verdict of two notes, and the two
// finer joining tests.
#include "building/chordgrouping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "score/scorehooks.h"

namespace {

// Judges from note and symbol records whether two noteheads belong to one moment or chord, without
// changing the records. JudgeChordOverlap works out an allowance, the gap still tolerated between
// the boxes, through a chain of rules in which later ones override earlier ones. It then compares
// the boxes and, if they stay apart, falls back on anchor distance, a third note in between and
// the beams. ColumnRange supplies the vertical range of each note's chord for that.
// HeadExtentsOverlap and NotesWithinDistance are separate tests that accept stemless notes
// outright.
struct Box {
    int left, right;
    int Width() const { return right - left; }
};

// Lowest and highest staff position of `self` and its column: the other
// notes of its staff overlapping its box with its duration and stem and beam
// flags, live or already written. The heads of the chord being written are
// written before its next candidate is judged: left out, a whole-note chord
// seemed to stand two steps clear of a chord of the other voice a second
// below it, and the two, printed side by side for the clash, became two
// moments in one voice.
void ColumnRange(const NoteRecord* notes, int count, int self, int a, int b, int* low, int* high) {
    const NoteRecord& s = notes[self];
    *low = *high = s.step;
    for (int i = 0; i < count; i++) {
        // Self is already the starting range, and the other note of the pair must not widen the
        // range it is compared with.
        if (i == a || i == b) continue;
        const NoteRecord& n = notes[i];
        if (!NoteIsLive(n) && n.doubt != kDoubtWritten) continue;
        if (n.exclusionMark == kExcludedFromChord || n.staff != s.staff) continue;
        if (n.right < s.left || n.left > s.right) continue;
        if (n.duration != s.duration || n.stemDown != s.stemDown || n.beamed != s.beamed ||
            n.beamsRight != s.beamsRight)
            continue;
        *low = std::min<int>(*low, n.step);
        *high = std::max<int>(*high, n.step);
    }
}

}  // namespace

int JudgeChordOverlap(const NoteRecord* notes, int noteCount, const SymbolRecord* symbols, int symbolCount,
                      int a, int b, int unit, bool neighbourCheck, int staveKind) {
    const NoteRecord& A = notes[a];
    const NoteRecord& B = notes[b];
    bool handwritten = HandwrittenPageFlag != 0;
    Box boxA{A.left, A.right}, boxB{B.left, B.right};
    if (handwritten) {
        // Narrow handwritten heads are widened about their centre. With height 10 and width 10,
        // the least is 15, so 5 are missing: 2 go to the left and 3 to the right.
        int least = int(std::lround(1.5 * A.headHeight));
        for (Box* box : {&boxA, &boxB}) {
            int missing = least - box->Width();
            if (missing > 0) {
                box->left -= missing / 2;
                box->right += missing - missing / 2;
            }
        }
    }
    int w = boxA.Width();
    // A negative allowance demands real overlap: at width 12 it is -3, so the boxes must overlap
    // by more than 3.
    int tight = handwritten ? -w / 4 : 0;
    bool stemless = A.duration > kDurationHalf || B.duration > kDurationHalf;
    int allowance;
    if (A.stemDown == B.stemDown || stemless) {
        // The order counts: this may grant half a width, and the three lines after it take it back
        // for beamed neighbours and for equal steps.
        allowance = (A.duration > 4 || (A.beamed && !A.beamsRight)) ? w / 2 : tight;
        if (B.duration <= 4 && B.beamed && !B.beamsRight) allowance = tight;
        if (A.duration <= 4 && B.duration <= 4 && A.beamed && B.beamed) allowance = tight;
        if (A.step == B.step) allowance = std::min(allowance, tight);
    } else {
        allowance = w / 2;
    }
    if ((A.cue || B.cue) && allowance > 0) allowance = 0;
    if (A.staffOffset != B.staffOffset && A.stemDown != B.stemDown) {
        // True for a note whose staff offset is positive with the stem up, or negative with the
        // stem down. One such note makes the pair need an overlap of more than half a width.
        auto against = [](const NoteRecord& n) {
            return (n.staffOffset > 0 && !n.stemDown) || (n.staffOffset < 0 && n.stemDown);
        };
        if (against(A) || against(B)) allowance = -w / 2;
    }
    // Only a positive allowance can bridge a gap, so only then is a bar line looked for. The test
    // assumes a stands left of b.
    if (allowance > 0) {
        for (int i = 0; i < symbolCount; i++) {
            const SymbolRecord& s = symbols[i];
            if (s.code != kSymbolBarLine || s.staff != A.staff || s.doubt > kDoubtAccepted) continue;
            if (s.right >= A.right && s.left <= B.left) {
                allowance = 0;
                break;
            }
        }
    }
    if (A.stemDown != B.stemDown || stemless) {
        int aLow, aHigh, bLow, bHigh;
        ColumnRange(notes, noteCount, a, a, b, &aLow, &aHigh);
        ColumnRange(notes, noteCount, b, a, b, &bLow, &bHigh);
        auto testX = [&] {
            // Columns two steps apart don't collide, so no sideways allowance is due. If a's
            // column tops out at 5, b's must start at 7 or above; 6 is too near.
            bool applies = (A.stemDown || A.duration > kDurationHalf) && bLow >= aHigh + 2;
            if (applies && allowance > 0) allowance = 0;
        };
        auto testY = [&] {
            bool applies = (!A.stemDown || A.duration > kDurationHalf) && bHigh <= aLow - 2;
            if (applies && allowance > 0) allowance = 0;
            return applies;
        };
        if (!B.stemDown && B.duration <= kDurationHalf) {
            testX();
        } else if (!testY() && (!B.stemDown || B.duration > kDurationHalf)) {
            testX();
        }
        if (handwritten && aLow == bLow && aHigh == bHigh) allowance = std::max<int>(allowance, A.headHeight);
    }
    // Placed after the step tests so that two equal long notes get back an allowance those tests
    // removed.
    if (A.duration > kDurationHalf && B.duration > kDurationHalf && A.duration == B.duration)
        allowance = std::max(allowance, handwritten ? w / 2 : w / 4);

    // Kept from before the stretching, so that a full overlap is reported only for the boxes
    // themselves and not for their reach.
    const Box plainA = boxA, plainB = boxB;
    bool stretch = staveKind != 1 && staveKind != 2 && !(handwritten && !HandwritingScoreFlag);
    if (stretch) {
        // A head lying right of its stem reaches over the width of one more head.
        auto reach = [](const NoteRecord& self, const NoteRecord& other, Box* box) {
            if (!NoteHasStem(self) || self.stemDown != (NoteOnNormalSide(self) ? 1 : 0)) return;
            if (self.stemDown) {
                if (!NoteOnNormalSide(other) && self.left < other.left)
                    box->right = 2 * self.right - self.left;
            } else if (other.right < self.right && NoteOnNormalSide(other)) {
                box->left = 2 * self.left - self.right;
            }
        };
        reach(A, B, &boxA);
        reach(B, A, &boxB);
    }
    // With a at 100-110, b at 112-122 and an allowance of 5, 112 is below 115 but not below 110,
    // so the verdict is kNotesNearlyOverlap.
    if (boxB.left < boxA.right + allowance && boxA.left - allowance < boxB.right)
        return plainB.left < plainA.right && plainA.left < plainB.right ? kNotesOverlap : kNotesNearlyOverlap;

    // Widths 12 and 16 with unit 2 give the smallest of 3, 4 and 6, so anchors may differ by 3.
    int limit = std::min({boxA.Width() / 4, boxB.Width() / 4, 3 * unit});
    if (std::abs(GetNoteAnchorX(notes, a, unit) - GetNoteAnchorX(notes, b, unit)) > limit)
        return kNotesSeparate;
    if (neighbourCheck && A.stemDown != B.stemDown) {
        for (int i = 0; i < noteCount; i++) {
            if (i == a || i == b) continue;
            const NoteRecord& n = notes[i];
            if (!NoteIsLive(n) || n.staff != B.staff) continue;
            if (n.left > B.left && n.left < B.right && n.right > B.left) return kNotesSeparate;
        }
    }
    // Equal beamsRight joins two beamed notes. Otherwise a beamed note a without beamsRight stays
    // separate, and so does a beamed note b with it.
    if (A.beamed) {
        if (B.beamed && B.beamsRight == A.beamsRight) return kNotesOverlap;
        if (!A.beamsRight) return kNotesSeparate;
    }
    return (!B.beamed || !B.beamsRight) ? kNotesOverlap : kNotesSeparate;
}

bool HeadExtentsOverlap(const NoteRecord* notes, int a, int b, float halfSpace) {
    const NoteRecord& A = notes[a];
    const NoteRecord& B = notes[b];
    if (A.duration > kDurationHalf || B.duration > kDurationHalf || A.stemDown == B.stemDown) return true;
    struct Reach {
        float low, high;
    };
    auto reaches = [halfSpace](const NoteRecord& n, bool isA, Reach* out) {
        // Slots 0 and 1 reach up from the head's top, 2 and 3 down from its bottom. Length 3 with
        // half space 4 reaches 28.
        for (int slot = 0; slot < 4; slot++) {
            int length = n.stemLength[slot];
            bool up = slot < 2;
            float extent = float(2 * length + 1) * halfSpace;
            // An empty slot shrinks to a point, which still counts when it lies strictly inside
            // the other note's reach.
            if (length == 0) {
                float y = isA ? n.top : n.bottom;
                out[slot] = {y, y};
            } else if (up) {
                out[slot] = {n.top - extent, float(n.top)};
            } else {
                out[slot] = {float(n.bottom), n.bottom + extent};
            }
        }
    };
    Reach ra[4], rb[4];
    reaches(A, true, ra);
    reaches(B, false, rb);
    for (const Reach& x : ra)
        for (const Reach& y : rb)
            if (x.low < y.high && y.low < x.high) return true;
    return false;
}

bool NotesWithinDistance(const NoteRecord* notes, int a, int b, float distance) {
    const NoteRecord& A = notes[a];
    const NoteRecord& B = notes[b];
    if (A.duration > kDurationHalf || B.duration > kDurationHalf) return true;
    bool normalA = NoteOnNormalSide(A), normalB = NoteOnNormalSide(B);
    // Both edges must agree: at distance 5, heads at 100-110 and 103-116 fail because the right
    // edges differ by 6.
    if (normalA == normalB)
        return !(std::abs(A.left - B.left) >= distance || std::abs(A.right - B.right) >= distance);
    // With heads on opposite sides, the off-side head must lie at least distance to the right at
    // one of its edges.
    if (!normalA) {
        if (A.left - B.left >= distance) return true;
        if (A.right - B.right < distance) return false;
    } else {
        if (B.left - A.left >= distance) return true;
        if (B.right - A.right < distance) return false;
    }
    return true;
}
