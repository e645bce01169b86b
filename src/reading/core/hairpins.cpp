// hairpins.cpp: joining hairpin strokes and pairing them into crescendos and
// diminuendos attached to notes.
#include <algorithm>
#include <cstdlib>

#include "reading/core/slurs.h"
#include "reading/core/staves.h"
#include "score/scorehooks.h"

namespace {

// In half units v.
const int kJoinGap = 4;          // strokes continue each other within 4v
const int kClosedEndSpread = 6;  // the closed end's two ends lie within 6v
const int kMinOpening = 4;       // the open end is 4v wider than the closed one
const int kMaxOpening = 40;
const int kMinPartnerMatch = 2;  // x tolerance at least 2v, else a fifth of the stroke
const int kOpeningResolutionDivisor = 50;

bool Used(const HairpinRecord& h) { return (h.flags & kHairpinUsed) != 0; }
int Sense(const HairpinRecord& h) { return h.y1 > h.y0 ? 1 : h.y1 < h.y0 ? -1 : 0; }
bool SameSense(const HairpinRecord& a, const HairpinRecord& b) { return Sense(a) * Sense(b) >= 0; }

// Joins k into K when it continues K to the right, overlaps it or continues it to the left.
bool Join(HairpinRecord& K, const HairpinRecord& k, int v) {
    int gap = kJoinGap * v;
    if (k.x0 >= K.x1 && k.x0 < K.x1 + gap && std::abs(K.y1 - k.y0) < gap) {
        K.x1 = k.x1;
        K.y1 = k.y1;
        return true;
    }
    if (k.x0 < K.x1 && k.x1 >= K.x0 && k.y0 < K.y1 && k.y1 >= K.y0) {
        K.x0 = std::min(K.x0, k.x0);
        K.x1 = std::max(K.x1, k.x1);
        bool falling = K.y0 < K.y1;
        int16_t y0 = falling ? std::min(K.y0, k.y0) : std::max(K.y0, k.y0);
        int16_t y1 = falling ? std::max(K.y1, k.y1) : std::min(K.y1, k.y1);
        K.y0 = y0;
        K.y1 = y1;
        return true;
    }
    if (k.x1 < K.x0 && k.x1 >= K.x0 - gap && std::abs(K.y0 - k.y1) < gap) {
        K.x0 = k.x0;
        K.y0 = k.y0;
        return true;
    }
    return false;
}

int Middle(const StaveRecord& s) { return (s.top + s.bottom) / 2; }

// The stave nearest the stroke's middle (last on ties) and, when the stroke
// lies about as near to the neighbouring stave of the group, that one too.
bool PlaceStroke(const HairpinRecord& k, const StaveRecord* staves, int staveCount, int firstStave, int* I,
                 int* F) {
    int y = (k.y0 + k.y1) / 2;
    *I = -1;
    *F = -1;
    for (int s = 0; s < staveCount; s++)
        if (*I < 0 || std::abs(Middle(staves[s]) - y) <= std::abs(Middle(staves[*I]) - y)) *I = s;
    if (*I < firstStave || staves[*I].system != staves[firstStave].system) return false;
    int near = -1;
    for (int s = firstStave; s < staveCount && staves[s].system == staves[firstStave].system; s++)
        if (s != *I && (near < 0 || std::abs(Middle(staves[s]) - y) <= std::abs(Middle(staves[near]) - y)))
            near = s;
    if (near < 0) return true;
    const StaveRecord& upper = staves[std::min(*I, near)];
    const StaveRecord& lower = staves[std::max(*I, near)];
    int gapMiddle = (upper.bottom + lower.top) / 2;
    int toI = std::abs(y - Middle(staves[*I])), toF = std::abs(y - Middle(staves[near]));
    int apart = std::abs(Middle(staves[*I]) - Middle(staves[near]));
    if (toI >= std::abs(y - gapMiddle) && std::abs(toI - toF) * 8 < apart) *F = near;
    return true;
}

int NearestNote(const HairpinRecord& k, int d, const NoteRecord* notes, int32_t noteCount, int staffI,
                int staffF) {
    int best = -1, bestDistance = 0;
    for (int i = 0; i < noteCount; i++) {
        const NoteRecord& n = notes[i];
        if (n.doubt > kDoubtAccepted || n.itemCount >= kMaxNoteItems) continue;
        if (n.staff != staffI && n.staff != staffF) continue;
        if ((n.right - n.left) * 2 > d) continue;
        int distance = std::abs(n.left - k.x0);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// A printed hairpin must open wide enough, leave room for the others and be
// longer than it is steep.
bool PrintedShapeHolds(const HairpinRecord* hairpins, int first, int32_t count, int index, int resolution) {
    const HairpinRecord& k = hairpins[index];
    int w = k.halfOpening;
    if (w <= resolution / kOpeningResolutionDivisor) return false;
    for (int r = first; r < count; r++) {
        const HairpinRecord& o = hairpins[r];
        if (r == index || o.halfOpening == 0 || !(o.x0 < k.x1 && k.x0 < o.x1)) continue;
        bool meets = std::min(o.y0, o.y1) - o.halfOpening < std::max(k.y0, k.y1) + w &&
                     std::min(k.y0, k.y1) - w < std::max(o.y0, o.y1) + o.halfOpening;
        if (meets) return false;
    }
    return (k.x1 - k.x0) * 2 >= (k.y1 - k.y0) * 3;
}

}  // namespace

void PairHairpinStrokes(HairpinRecord* hairpins, int firstStroke, int firstTraced, int32_t count, int v,
                        NoteRecord* notes, int32_t noteCount, const StaveRecord* staves, int staveCount,
                        int firstStave, bool handwritten) {
    if (!handwritten)
        for (int K = firstStroke; K < count; K++)
            for (int k = firstStroke; k < count && !Used(hairpins[K]); k++) {
                if (k == K || Used(hairpins[k]) || !SameSense(hairpins[K], hairpins[k])) continue;
                if (Join(hairpins[K], hairpins[k], v)) hairpins[k].flags |= kHairpinUsed;
            }
    int resolution = HandwritingScoreFlag ? HandwritingResolution : ReadingScore.resolution;
    auto onBeam = [&](int i) {
        const HairpinRecord& h = hairpins[i];
        return !handwritten && i >= firstTraced &&
               FindNoteOverlappingRect(notes, noteCount, h.x0, h.y0, h.x1, h.y1, 2, true);
    };
    for (int ki = firstStroke; ki < count; ki++) {
        HairpinRecord& k = hairpins[ki];
        if (Used(k) || onBeam(ki)) continue;
        for (int li = firstStroke; li < count && !Used(k); li++) {
            HairpinRecord& l = hairpins[li];
            if (li == ki || Used(l) || onBeam(li)) continue;
            int d = k.x1 - k.x0, m = std::max(kMinPartnerMatch * v, d / 5);
            int a = std::abs(l.x0 - k.x0), b = std::abs(l.x1 - k.x1);
            int h = std::abs(l.y0 - k.y0), t = std::abs(l.y1 - k.y1);
            bool leftMeets = a <= m && h <= kClosedEndSpread * v;
            bool rightMeets = b <= m && t <= kClosedEndSpread * v;
            if (!leftMeets && !rightMeets) continue;
            int16_t code = 0;
            if (leftMeets && (handwritten || (b <= m && t >= h + kMinOpening * v && t <= kMaxOpening * v))) {
                k.halfOpening = uint8_t(std::min(t / 2, 255));
                k.y1 = int16_t((k.y1 + l.y1) / 2);
                code = kItemCrescendo;
            }
            if (rightMeets && (handwritten || (a <= m && h >= t + kMinOpening * v && h <= kMaxOpening * v))) {
                k.halfOpening = uint8_t(std::min(h / 2, 255));
                k.y0 = int16_t((k.y0 + l.y0) / 2);
                code = kItemDiminuendo;
            }
            if (code == 0) continue;
            if (!handwritten && !PrintedShapeHolds(hairpins, firstStroke, count, ki, resolution)) continue;
            int I, F;
            if (!PlaceStroke(k, staves, staveCount, firstStave, &I, &F)) continue;
            int staffF = F >= 0 ? staves[F].staffInSystem - 1 : -1000;
            int note = NearestNote(k, k.x1 - k.x0, notes, noteCount, staves[I].staffInSystem - 1, staffF);
            if (note < 0) continue;
            NoteRecord& n = notes[note];
            int noteStave = FindStaveInSystem(staves, staveCount, firstStave, n.staff);
            k.staveMidY = noteStave >= 0 ? Middle(staves[noteStave]) : Middle(staves[I]);
            k.flags |= kHairpinUsed;
            l.flags |= kHairpinUsed;
            NoteItem& item = n.items[n.itemCount++];
            item.code = code;
            item.value = ki;
        }
    }
}
