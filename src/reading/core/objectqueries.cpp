// objectqueries.cpp: boxes of recognised items.
#include "reading/core/objectqueries.h"

#include <algorithm>
#include <cmath>

#include "engine/core/result.h"
#include "engine/core/resultread.h"
#include "reading/core/staves.h"

namespace {
const ItemBox kMissing{kNoItemBox, kNoItemBox, kNoItemBox, kNoItemBox};
}

ItemBox GetItemBoundsByKind(const NoteRecord* notes, int32_t noteCount, const SymbolRecord* symbols,
                            const StaveRecord* staves, int staveCount, int firstStave, int index, int kind) {
    if (kind == kItemSymbol) {
        const SymbolRecord& s = symbols[index];
        int stave = FindStaveInSystem(staves, staveCount, firstStave, s.staff);
        if (stave < 0) return kMissing;
        return {s.left, s.right, StaveStepToY(staves, staveCount, stave, s.left, s.topRow),
                StaveStepToY(staves, staveCount, stave, s.left, s.bottomRow)};
    }
    if (kind == kItemAttached) {
        for (int i = 0; i < noteCount; i++) {
            if (index < notes[i].itemCount) {
                const NoteItem& item = notes[i].items[index];
                return {item.left, item.right, item.top, item.bottom};
            }
            index -= std::max<int>(notes[i].itemCount, 0);
        }
        return kMissing;
    }
    if (index < 0 || index >= noteCount) return kMissing;
    const NoteRecord& n = notes[index];
    int stave = FindStaveInSystem(staves, staveCount, firstStave, n.staff);
    if (stave < 0) return kMissing;
    SetStaveDrawingUnits(staves, stave);
    int u = StaveLineUnit;
    double spacing = GetStaveLineSpacing(staves, staveCount, stave);
    int rounded = int(spacing + 0.5);
    switch (kind) {
    case kItemHead: {
        int narrow = n.duration <= kDurationHalf ? 2 * u : n.duration == kDurationWhole ? u : 0;
        return {n.left + narrow, n.right - narrow, n.top, n.top + rounded};
    }
    case kItemStem: {
        const StaveRecord& s = staves[stave];
        if (s.kind == kStaveTablature) {
            return {n.left, n.right, StaveStepToY(staves, staveCount, stave, n.left, 4),
                    StaveStepToY(staves, staveCount, stave, n.left, 2 * s.lineCount + 2)};
        }
        int slot = (n.stemDown ? 2 : 0) + (n.stemRight ? 1 : 0);
        int length = n.stemLength[slot];
        if (length <= 0) return kMissing;
        int offset = n.stemOffset[slot] & 0xff;
        int x = n.stemRight ? n.right + 4 * u - offset : n.left - 4 * u + offset;
        int reach = int(length * spacing + spacing / 2);
        if (n.stemDown) {
            int from = n.top + rounded;
            return {x - u, x + u, from, from + reach};
        }
        return {x - u, x + u, n.top - reach, n.top};
    }
    case kItemDots: {
        if (n.dots <= 0) return kMissing;
        return {n.right, n.right + rounded * n.dots, n.top + u, n.top + rounded - u};
    }
    default: return kMissing;
    }
}

namespace {

struct Query {
    int x0, y0, x1, y1;
    // Strict on the object's right and bottom, inclusive on its left and top.
    bool Hits(int bx0, int by0, int bx1, int by1) const {
        return x0 < bx1 && bx0 <= x1 && y0 < by1 && by0 <= y1;
    }
    // An object's box through the engine; false when it has none.
    bool HitsObject(int32_t kind, int32_t index, int grow, int* right) const {
        if (kind < 0) return false;
        engine::SymbolBox b = engine::GetObjectBox(kind, index);
        if (b.x0 == engine::kAbsentBoxValue) return false;
        int half = grow ? (b.y1 - b.y0) / 2 : 0;
        if (!Hits(b.x0, b.y0 - half, b.x1, b.y1 + half)) return false;
        *right = b.x1;
        return true;
    }
    bool HitsBox(const int32_t box[4], int* right) const {
        if (!Hits(box[0], box[1], box[2], box[3])) return false;
        *right = box[2];
        return true;
    }
};

// The chords of stave `from` whose notes point at stave k (offset: +1 from the
// stave above, 0 its own, -1 from the stave below).
bool HitsChords(const Query& q, int t, int from, int offset, int mask, int e, int* right) {
    int bars = engine::GetResultBarCount(t, from);
    for (int bar = 0; bar < bars; bar++) {
        int32_t n = 0;
        const engine::ChordRecord* chords = engine::GetResultChords(t, from, bar, &n);
        for (int c = 0; c < n; c++) {
            const engine::ChordRecord& chord = chords[c];
            bool points = false;
            for (int k = 0; k < chord.noteCount && !points; k++)
                points = chord.notes[k].staveoffset == offset;
            if (!points) continue;
            if (!(mask & kEngineStems)) {
                int sx0 = std::min(chord.stemtopx, chord.stembottomx),
                    sx1 = std::max(chord.stemtopx, chord.stembottomx);
                // The one test that takes a contact at the stem's right as a hit.
                if (q.x0 <= sx1 && sx0 <= q.x1 && q.y0 < chord.stembottomy && chord.stemtopy <= q.y1) {
                    *right = sx1;
                    return true;
                }
            }
            bool beamsLeft = chord.beam.nofleft > 0, beamsRight = chord.beam.nofright > 0;
            for (int k = 0; k < chord.noteCount; k++) {
                const engine::ResultNote& note = chord.notes[k];
                if (note.staveoffset != offset || note.shape >= engine::kShapeInvisibleRest ||
                    note.shape == engine::kShapeBreveRest)
                    continue;
                bool head = note.shape <= engine::kShapeGrace;
                if (head ? !(mask & kEngineHeads) : !(mask & kEngineRests))
                    if (q.HitsObject(note.source.kind, note.source.index, 0, right)) return true;
                if ((mask & kEngineGraceStemEnds) && note.shape == engine::kShapeGrace &&
                    (beamsLeft || beamsRight)) {
                    int x = chord.stemup ? chord.stemtopx : chord.stembottomx;
                    int bx0 = x - (beamsLeft ? e : 0), bx1 = x + (beamsRight ? e : 0);
                    int by0 = chord.stemup ? chord.stemtopy : chord.stembottomy - e;
                    int by1 = chord.stemup ? chord.stemtopy + e : chord.stembottomy;
                    if (q.Hits(bx0, by0, bx1, by1)) {
                        *right = bx1;
                        return true;
                    }
                }
                if (!(mask & kEngineNoteAttachments) &&
                    (q.HitsObject(note.firstAccidental.kind, note.firstAccidental.index, 1, right) ||
                     q.HitsObject(note.secondAccidental.kind, note.secondAccidental.index, 0, right)))
                    return true;
                if (!(mask & kEngineChordMarks))
                    for (int m = 0; m < chord.nofmarks; m++)
                        if (q.HitsObject(chord.marks[m].kind, chord.marks[m].index, 0, right)) return true;
            }
        }
    }
    return false;
}

bool HitsStaveEvents(const Query& q, int t, int k, int mask, int* right) {
    int bars = engine::GetResultBarCount(t, k);
    for (int bar = 0; bar < bars; bar++) {
        int32_t n = 0;
        if (!(mask & kEngineClefs)) {
            const engine::ResultClef* clefs = engine::GetResultClefs(t, k, bar, &n);
            for (int i = 0; i < n; i++)
                if (clefs[i].symbolType != -1 &&
                    q.HitsObject(clefs[i].symbolType, clefs[i].symbolIndex, 0, right))
                    return true;
        }
        if (!(mask & kEngineKeys)) {
            const engine::ResultKeySignature* keys = engine::GetResultKeySignatures(t, k, bar, &n);
            for (int i = 0; i < n; i++)
                if (q.HitsObject(keys[i].symbolType, keys[i].symbolIndex, 0, right)) return true;
        }
        int32_t found = 0;
        if (!(mask & kEngineBarLines)) {
            engine::ResultBarline line = engine::GetResultBarline(t, k, bar, &found);
            if (found && !line.invented && q.x0 < line.rightPixelX && line.leftPixelX <= q.x1) {
                *right = line.rightPixelX;
                return true;
            }
        }
        if (!(mask & kEngineTimes)) {
            engine::ResultTimeSignature time = engine::GetResultTimeSignature(t, k, bar, &found);
            if (found && q.HitsObject(time.symbolType, time.symbolIndex, 0, right)) return true;
        }
    }
    if (!(mask & kEngineDynamics))
        for (int i = 0; i < engine::GetResultDynamicCount(t, k); i++)
            if (q.HitsBox(engine::GetResultDynamic(t, k, i).box, right)) return true;
    if (!(mask & kEngineLyrics))
        for (int l = 0; l < engine::GetResultLyricLineCount(t, k); l++)
            for (int i = 0; i < engine::GetResultLyricElementCount(t, k, l); i++)
                if (q.HitsBox(engine::GetResultLyricElement(t, k, l, i).box, right)) return true;
    if (!(mask & kEngineFlowControls))
        for (int i = 0; i < engine::GetResultFlowControlCount(t, k); i++)
            if (q.HitsBox(engine::GetResultFlowControl(t, k, i).box, right)) return true;
    if (!(mask & kEngineFloating))
        for (int i = 0; i < engine::GetResultFloatingSymbolCount(t, k); i++)
            if (q.HitsBox(engine::GetResultFloatingSymbol(t, k, i).box, right)) return true;
    return false;
}

}  // namespace

int FindEngineObjectInBox(const StaveRecord* staves, int staveCount, int s, int x0, int y0, int x1, int y1,
                          int mask, int e) {
    if (engine::RecognitionResult.pageCount < 1 || !engine::RecognitionResult.pages) return 0;
    int t = staves[s].system;
    int k = GetStaveIndexInSystem(staves, staveCount, s);
    if (t < 0 || t >= engine::GetResultSystemCount() || k >= engine::GetResultStaveCount(t)) return 0;
    Query q{x0, y0, x1, y1};
    int right = 0;
    int last = engine::GetResultStaveCount(t) - 1;
    bool hit =
        (k >= 1 && HitsChords(q, t, k - 1, 1, mask, e, &right)) || HitsChords(q, t, k, 0, mask, e, &right) ||
        (k < last && HitsChords(q, t, k + 1, -1, mask, e, &right)) || HitsStaveEvents(q, t, k, mask, &right);
    if (!hit) return -1;
    return std::max(right, 0);
}
