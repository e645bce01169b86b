// objectqueries.cpp: boxes of recognised items.
#include "reading/core/objectqueries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/result.h"
#include "engine/core/resultread.h"
#include "reading/core/engineobjects.h"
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

// What the walk over the engine's objects near a stave hands its visitor.
enum class EngineObject {
    kStem,            // box: the smaller and larger stem x, the stem's top and bottom y
    kHeadOrRest,      // the note's own object
    kGraceStemEnd,    // the stem-end region of a beamed grace chord
    kFirstAttached,   // a note's first attached object
    kSecondAttached,  // its second
    kChordMark,
    kBarEvent,   // clefs, key and time signatures
    kBarLine,    // x range only
    kStaveItem,  // dynamics, lyric elements, flow controls, floating symbols
};

// Visits, in order, the included engine objects that belong to stave k of
// system t: the chords of the stave above, its own and the stave below whose
// notes point at it (stems, heads and rests, attachments, marks), then its bar
// events, then its stave-wide lists. Stops when the visitor answers true.
template <class Visit>
bool WalkEngineObjects(int t, int k, int mask, int e, Visit&& visit) {
    auto object = [&](EngineObject what, engine::ObjectRef ref) {
        if (ref.kind < 0) return false;
        engine::SymbolBox b = EngineObjectBox(ref.kind, ref.index);
        return !IsAbsentBox(b) && visit(what, b);
    };
    auto box = [&](EngineObject what, const int32_t v[4]) {
        return visit(what, engine::SymbolBox{v[0], v[1], v[2], v[3]});
    };
    auto chordsOf = [&](int from, int offset) {
        int bars = engine::GetResultBarCount(t, from);
        for (int bar = 0; bar < bars; bar++) {
            int32_t n = 0;
            const engine::ChordRecord* chords = engine::GetResultChords(t, from, bar, &n);
            for (int c = 0; c < n; c++) {
                const engine::ChordRecord& chord = chords[c];
                bool points = false;
                for (int j = 0; j < chord.noteCount && !points; j++)
                    points = chord.notes[j].staveoffset == offset;
                if (!points) continue;
                if (!(mask & kEngineStems) &&
                    visit(EngineObject::kStem,
                          engine::SymbolBox{std::min(chord.stemtopx, chord.stembottomx), chord.stemtopy,
                                            std::max(chord.stemtopx, chord.stembottomx), chord.stembottomy}))
                    return true;
                bool beamsLeft = chord.beam.nofleft > 0, beamsRight = chord.beam.nofright > 0;
                for (int j = 0; j < chord.noteCount; j++) {
                    const engine::ResultNote& note = chord.notes[j];
                    if (note.staveoffset != offset || note.shape >= engine::kShapeInvisibleRest ||
                        note.shape == engine::kShapeBreveRest)
                        continue;
                    bool head = note.shape <= engine::kShapeGrace;
                    if (!(mask & (head ? kEngineHeads : kEngineRests)) &&
                        object(EngineObject::kHeadOrRest, note.source))
                        return true;
                    if ((mask & kEngineGraceStemEnds) && note.shape == engine::kShapeGrace &&
                        (beamsLeft || beamsRight)) {
                        int x = chord.stemup ? chord.stemtopx : chord.stembottomx;
                        int y0 = chord.stemup ? chord.stemtopy : chord.stembottomy - e;
                        int y1 = chord.stemup ? chord.stemtopy + e : chord.stembottomy;
                        if (visit(
                                EngineObject::kGraceStemEnd,
                                engine::SymbolBox{x - (beamsLeft ? e : 0), y0, x + (beamsRight ? e : 0), y1}))
                            return true;
                    }
                    if (!(mask & kEngineNoteAttachments) &&
                        (object(EngineObject::kFirstAttached, note.firstAccidental) ||
                         object(EngineObject::kSecondAttached, note.secondAccidental)))
                        return true;
                    if (!(mask & kEngineChordMarks))
                        for (int m = 0; m < chord.nofmarks && m < engine::kChordMarkCapacity; m++)
                            if (object(EngineObject::kChordMark, chord.marks[m])) return true;
                }
            }
        }
        return false;
    };
    int last = engine::GetResultStaveCount(t) - 1;
    if ((k >= 1 && chordsOf(k - 1, 1)) || chordsOf(k, 0) || (k < last && chordsOf(k + 1, -1))) return true;

    int bars = engine::GetResultBarCount(t, k);
    for (int bar = 0; bar < bars; bar++) {
        int32_t n = 0;
        if (!(mask & kEngineClefs)) {
            const engine::ResultClef* clefs = engine::GetResultClefs(t, k, bar, &n);
            for (int i = 0; i < n; i++)
                if (clefs[i].shape != -1 &&
                    object(EngineObject::kBarEvent, {clefs[i].symbolType, clefs[i].symbolIndex}))
                    return true;
        }
        if (!(mask & kEngineKeys)) {
            const engine::ResultKeySignature* keys = engine::GetResultKeySignatures(t, k, bar, &n);
            for (int i = 0; i < n; i++)
                if (object(EngineObject::kBarEvent, {keys[i].symbolType, keys[i].symbolIndex})) return true;
        }
        int32_t found = 0;
        if (!(mask & kEngineBarLines)) {
            engine::ResultBarline line = engine::GetResultBarline(t, k, bar, &found);
            if (found && !line.invented &&
                visit(EngineObject::kBarLine, engine::SymbolBox{line.leftPixelX, 0, line.rightPixelX, 0}))
                return true;
        }
        if (!(mask & kEngineTimes)) {
            engine::ResultTimeSignature time = engine::GetResultTimeSignature(t, k, bar, &found);
            if (found && object(EngineObject::kBarEvent, {time.symbolType, time.symbolIndex})) return true;
        }
    }
    if (!(mask & kEngineDynamics))
        for (int i = 0; i < engine::GetResultDynamicCount(t, k); i++)
            if (box(EngineObject::kStaveItem, engine::GetResultDynamic(t, k, i).box)) return true;
    if (!(mask & kEngineLyrics))
        for (int l = 0; l < engine::GetResultLyricLineCount(t, k); l++)
            for (int i = 0; i < engine::GetResultLyricElementCount(t, k, l); i++)
                if (box(EngineObject::kStaveItem, engine::GetResultLyricElement(t, k, l, i).box)) return true;
    if (!(mask & kEngineFlowControls))
        for (int i = 0; i < engine::GetResultFlowControlCount(t, k); i++)
            if (box(EngineObject::kStaveItem, engine::GetResultFlowControl(t, k, i).box)) return true;
    if (!(mask & kEngineFloating))
        for (int i = 0; i < engine::GetResultFloatingSymbolCount(t, k); i++)
            if (box(EngineObject::kStaveItem, engine::GetResultFloatingSymbol(t, k, i).box)) return true;
    return false;
}

// The stave's system and place in the result; false when it lies outside it.
bool ResultPlace(const StaveRecord* staves, int staveCount, int s, int* t, int* k) {
    if (engine::RecognitionResult.pageCount < 1 || !engine::RecognitionResult.pages) return false;
    *t = staves[s].system;
    *k = GetStaveIndexInSystem(staves, staveCount, s);
    return *t >= 0 && *t < engine::GetResultSystemCount() && *k < engine::GetResultStaveCount(*t);
}

}  // namespace

namespace {

// Whether an engine object's box meets the asked box. Every kind asks at least
// that the two boxes' columns overlap (x0 <= b.x1 and b.x0 <= x1).
bool MeetsBox(EngineObject what, const engine::SymbolBox& b, int x0, int y0, int x1, int y1) {
    switch (what) {
    case EngineObject::kStem:  // the one test that takes a contact at the right as a hit
        return x0 <= b.x1 && b.x0 <= x1 && y0 < b.y1 && b.y0 <= y1;
    case EngineObject::kBarLine: return x0 < b.x1 && b.x0 <= x1;
    case EngineObject::kFirstAttached: {
        int half = (b.y1 - b.y0) / 2;
        return x0 < b.x1 && b.x0 <= x1 && y0 < b.y1 + half && b.y0 - half <= y1;
    }
    default: return x0 < b.x1 && b.x0 <= x1 && y0 < b.y1 && b.y0 <= y1;
    }
}

}  // namespace

struct EngineObjectListScope::Lists {
    struct Walked {
        int what;  // an EngineObject
        engine::SymbolBox box;
    };
    // The objects of one stave place, mask and e, in the walk's order, and
    // which of them reach each band of kBandColumns page columns: a box
    // meets only objects whose columns overlap its own, so it tests those of
    // the bands it spans, not the whole list.
    struct List {
        static constexpr int kBandColumns = 32;
        // Columns further out share the outermost bands (clamping keeps a
        // shared column shared).
        static constexpr int kFarthestColumn = 1 << 20;
        int t, k, mask, e;
        std::vector<Walked> objects;
        int firstBand = 0;
        std::vector<std::vector<int32_t>> bands;  // object numbers, rising

        static int BandOf(int x) {
            x = std::clamp(x, -kFarthestColumn, kFarthestColumn);
            return x >= 0 ? x / kBandColumns : -((-x + kBandColumns - 1) / kBandColumns);
        }
        void FileInBands() {
            if (objects.empty()) return;
            int lowest = INT32_MAX, highest = INT32_MIN;
            for (const Walked& o : objects) {
                lowest = std::min({lowest, BandOf(o.box.x0), BandOf(o.box.x1)});
                highest = std::max({highest, BandOf(o.box.x0), BandOf(o.box.x1)});
            }
            firstBand = lowest;
            bands.resize(size_t(highest - lowest + 1));
            for (size_t i = 0; i < objects.size(); i++) {
                const engine::SymbolBox& b = objects[i].box;
                const int from = BandOf(std::min(b.x0, b.x1)), to = BandOf(std::max(b.x0, b.x1));
                for (int band = from; band <= to; band++)
                    bands[size_t(band - firstBand)].push_back(int32_t(i));
            }
        }
        // The number of the first object in the walk's order that meets the
        // box, -1 when none does. Whenever an object meets a box their
        // columns share one, so both reach that column's band.
        int FirstMeeting(int x0, int y0, int x1, int y1) const {
            if (bands.empty()) return -1;
            const int last = int(bands.size()) - 1;
            const int from = std::max(BandOf(std::min(x0, x1)) - firstBand, 0);
            const int to = std::min(BandOf(std::max(x0, x1)) - firstBand, last);
            int first = INT32_MAX;
            for (int band = from; band <= to; band++)
                for (int32_t i : bands[size_t(band)]) {
                    if (i >= first) break;
                    const Walked& o = objects[size_t(i)];
                    if (MeetsBox(EngineObject(o.what), o.box, x0, y0, x1, y1)) {
                        first = i;
                        break;
                    }
                }
            return first == INT32_MAX ? -1 : first;
        }
    };
    std::vector<List> lists;
    const List* last = nullptr;  // the list Of answered last

    // Every object the walk visits, in its order, filed in its bands.
    const List& Of(int t, int k, int mask, int e) {
        if (last && last->t == t && last->k == k && last->mask == mask && last->e == e) return *last;
        for (const List& list : lists)
            if (list.t == t && list.k == k && list.mask == mask && list.e == e) return *(last = &list);
        lists.push_back({t, k, mask, e, {}, 0, {}});
        List& list = lists.back();
        WalkEngineObjects(t, k, mask, e, [&](EngineObject what, const engine::SymbolBox& b) {
            list.objects.push_back({int(what), b});
            return false;
        });
        list.FileInBands();
        return *(last = &list);
    }
};

namespace {
// A plain pointer: mingw's emulated thread_local frees objects before their
// destructors run.
thread_local EngineObjectListScope::Lists* tObjectLists = nullptr;
}  // namespace

EngineObjectListScope::EngineObjectListScope() : lists_(std::make_unique<Lists>()), outer_(tObjectLists) {
    tObjectLists = lists_.get();
}
EngineObjectListScope::~EngineObjectListScope() { tObjectLists = outer_; }

int FindEngineObjectInBox(const StaveRecord* staves, int staveCount, int s, int x0, int y0, int x1, int y1,
                          int mask, int e) {
    int t, k;
    if (!ResultPlace(staves, staveCount, s, &t, &k)) return 0;
    if (tObjectLists) {
        const EngineObjectListScope::Lists::List& list = tObjectLists->Of(t, k, mask, e);
        const int first = list.FirstMeeting(x0, y0, x1, y1);
        return first < 0 ? -1 : std::max(list.objects[size_t(first)].box.x1, 0);
    }
    int right = 0;
    auto meetsBox = [&](EngineObject what, const engine::SymbolBox& b) {
        const bool meets = MeetsBox(what, b, x0, y0, x1, y1);
        if (meets) right = b.x1;
        return meets;
    };
    if (!WalkEngineObjects(t, k, mask, e, meetsBox)) return -1;
    return std::max(right, 0);
}

void MarkEngineObjectColumns(uint8_t* columns, int width, const StaveRecord* staves, int staveCount, int s,
                             int mask) {
    int t, k;
    if (width <= 0 || !ResultPlace(staves, staveCount, s, &t, &k)) return;
    SetStaveDrawingUnits(staves, s);
    int u = StaveLineUnit;
    const StaveRecord& st = staves[s];
    int lastLine = std::max(st.lineCount - 1, 0);
    auto mark = [&](int from, int to) {  // to excluded
        for (int x = std::max(from, 0); x < std::min(to, width); x++) columns[x] = 1;
    };
    // Whether the box, grown up and down by `grow`, meets the stave's lines at its middle x.
    auto nearStave = [&](const engine::SymbolBox& b, int grow) {
        int middle = int((int64_t(b.x0) + b.x1) / 2);
        int top = st.top + RoundStaveLineOffset(staves, s, 0, middle);
        int bottom = st.top + RoundStaveLineOffset(staves, s, lastLine, middle);
        return top < b.y1 + grow && bottom >= b.y0 - grow;
    };
    WalkEngineObjects(t, k, mask & ~kEngineGraceStemEnds, 0,
                      [&](EngineObject what, const engine::SymbolBox& b) {
                          switch (what) {
                          case EngineObject::kStem: mark(b.x0 - u, b.x1 + u); break;
                          case EngineObject::kHeadOrRest: mark(b.x0, b.x1 + 1); break;
                          case EngineObject::kFirstAttached:
                              if (nearStave(b, (b.y1 - b.y0) / 2)) mark(b.x0, b.x1);
                              break;
                          case EngineObject::kBarEvent:
                          case EngineObject::kBarLine: mark(b.x0, b.x1); break;
                          default:
                              if (nearStave(b, 0)) mark(b.x0, b.x1);
                          }
                          return false;
                      });
}

int CountStandardStavesInSystem(const StaveRecord* staves, int staveCount, int index) {
    int n = 0;
    for (int i = index; i < staveCount && staves[i].system == staves[index].system; i++)
        if (staves[i].kind == kStaveNormal || staves[i].kind == kStaveSpacingFromOthers) n++;
    return n;
}
