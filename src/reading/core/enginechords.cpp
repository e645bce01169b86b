// enginechords.cpp: note records from the engine's chords.
#include "reading/core/enginechords.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/resultread.h"
#include "engine/symbols/stavemodel.h"
#include "reading/core/engineobjects.h"
#include "reading/core/pagereading.h"
#include "reading/core/staves.h"
#include "reading/core/symbolrecords.h"

namespace {

// Turns the chords the engine found on one stave into note records. NotesFromEngineChords copies
// each bar's chords, sorts them by the left edge of their first head, and has FillNote write a
// record for each accepted head. AddEngineNoteItem then hangs articulations and the accidental on
// that record. The record index, the item count and the chord's mark list are tied together, so
// the order of these steps matters. A full note table ends the work early and still counts as
// success.
const int16_t kFirstEngineAccidental = 90;  // symbol types of accidentals
const int16_t kLastEngineAccidental = 96;
const int16_t kFirstUnusedItem = 135;
const int16_t kLastUnusedItem = 143;
const uint8_t kHeadFormRestPlaceholder = 4;

// Articulation bytes of a chord in the order their items are attached.
const ArticulationItem kNoteArticulations[] = {
    {&engine::ChordRecord::accent,        152},
    {&engine::ChordRecord::staccato,      149},
    {&engine::ChordRecord::marcato,       153},
    {&engine::ChordRecord::staccatissimo, 150},
    {&engine::ChordRecord::pause,         144},
    {&engine::ChordRecord::upbow,         156},
    {&engine::ChordRecord::downbow,       157},
};

// Solid and grace heads both fall to the quarter, which is the one value ApplyFlagsAndBeams goes
// on to shorten.
int DurationOfShape(int32_t shape) {
    switch (shape) {
    case engine::kShapeBreve: return 8;
    case engine::kShapeSBreve: return kDurationWhole;
    case engine::kShapeMinim: return kDurationHalf;
    default: return kDurationQuarter;
    }
}

// Steps run against the engine's positions: p = 4 gives 12 on a five-line stave, 13 on a two-line
// one and 10 on a three-line one.
int StepOfPosition(int32_t p, int lineCount) {
    int step = 16 - p;
    if (lineCount == 2) step += 1;
    if (lineCount == 3) step -= 2;
    return step;
}

// Flags, else the beams on the side with more of them, shorten a solid head.
void ApplyFlagsAndBeams(const engine::ChordRecord& c, NoteRecord& n) {
    // Open heads keep the duration of their shape whatever beams the chord carries.
    if (n.duration != kDurationQuarter) return;
    int left = c.beam.nofleft, right = c.beam.nofright;
    // Flags outrank beams. Each flag or beam lowers the duration code by one, so two flags give
    // kDurationQuarter - 2, and the floor of 0 keeps a large count from going negative.
    if (c.nflags >= 1) {
        n.duration = std::max(0, kDurationQuarter - c.nflags);
        n.beamed = 0;
        n.beamsRight = 1;
    } else if (left < right && right > 0) {
        n.duration = std::max(0, kDurationQuarter - right);
        n.beamed = 1;
        n.beamsRight = 1;
    } else if (left >= right && left > 0) {
        // Equal counts on both sides land here: 2 left and 2 right gives kDurationQuarter - 2 with
        // beamsRight 0.
        n.duration = std::max(0, kDurationQuarter - left);
        n.beamed = 1;
        n.beamsRight = 0;
    }
}

// The one stem slot of the note's case: up/down, stem at the head's right or left.
void SetStemSlot(const engine::ChordRecord& c, NoteRecord& n) {
    // A virtual stem leaves all the stem fields at the zeros FillNote cleared them to.
    if (c.virtualstem) return;
    int u = StaveLineUnit;
    // Slots 0 to 3 are down-bit times two plus right-bit, so a down stem at the right of its head
    // uses slot 3. FillNote must have set both bits, the box and the space before this runs.
    int slot = (n.stemDown ? 2 : 0) + (n.stemRight ? 1 : 0);
    int x = c.stemup ? c.stemtopx : c.stembottomx;
    double distance = c.stemup ? double(n.top) - c.stemtopy : double(c.stembottomy) - n.bottom;
    // The length is in whole stave spaces from the head's near edge to the stem's end: 60 pixels
    // at a space of 17 is 3.53 and becomes 4. The space is at least 1, so the division holds.
    n.stemLength[slot] = int16_t(int(distance / n.space + 0.5));
    // A stem exactly on the head's edge gives 4 * u, and one further inside the head gives more.
    // With u = 3, a right edge of 120 and x = 118 the offset is 120 + 12 - 118 = 14.
    int offset = n.stemRight ? n.right + 4 * u - x : x + 4 * u - n.left;
    n.stemOffset[slot] = int16_t(std::clamp(offset, 0, 255));
}

// The range test relies on the engine numbering the shapes from breve to solid without a break.
// Rest shapes are refused here and become symbol records in enginesymbols.cpp.
bool TakesShape(int32_t shape) {
    if (shape >= engine::kShapeBreve && shape <= engine::kShapeSolid) return true;
    return shape == engine::kShapeGrace && PageReadingSettings.readSmallNotes;
}

void FillNote(const engine::ChordRecord& c, const engine::ResultNote& rn, const engine::SymbolBox& box,
              int lineCount, int staff, int staveIndex, NoteRecord& n) {
    // Clearing first matters because later steps set some fields only in certain cases, such as
    // the stem slots and the beam flags.
    std::memset(&n, 0, sizeof n);
    n.confidence = int16_t(EngineConfidence(EngineObjectScore(rn.source.kind, rn.source.index)));
    n.doubt = int16_t(DoubtFromConfidence(n.confidence));
    n.left = Clamp16(box.x0);
    n.right = Clamp16(box.x1);
    n.top = Clamp16(box.y0);
    n.bottom = Clamp16(box.y1);
    n.step = int16_t(StepOfPosition(rn.p, lineCount));
    n.duration = DurationOfShape(rn.shape);
    n.dots = int16_t(c.naugdots);
    n.staff = int16_t(staff);
    n.weight = kWeightRecognised;
    // The top line is measured at the head's own left edge, so n.left has to be set by now.
    n.staveTopY = Clamp16(engine::StaveLineY(staveIndex, 0, n.left));
    n.space = int16_t(EngineStaveSpacePixels(staveIndex));
    n.cue = n.cueCopy = rn.shape == engine::kShapeGrace ? 1 : 0;
    n.staffOffset = int8_t(rn.staveoffset);
    n.stemDown = c.stemup ? 0 : 1;
    // An up stem normally stands at the right of the head and a down stem at the left; a head on
    // the other side of the stem flips this. Stem up with normalside gives 1, stem up without it
    // gives 0.
    n.stemRight = uint8_t((c.stemup ? 1 : 0) ^ (rn.normalside ? 0 : 1));
    SetStemSlot(c, n);
    ApplyFlagsAndBeams(c, n);
}

// The box and cost of the note's accidental: one object, or two symbols whose
// first must be a live accidental (a second object of kind 0 or below is none).
void AccidentalBox(const engine::ResultNote& rn, engine::SymbolBox* box, int32_t* score) {
    const engine::SymbolBox absent{engine::kAbsentBoxValue, engine::kAbsentBoxValue, engine::kAbsentBoxValue,
                                   engine::kAbsentBoxValue};
    // With no second object the first one decides alone; if that is absent too, the box is absent
    // and the cost 0.
    if (rn.secondAccidental.kind <= 0) {
        *box = EngineObjectBox(rn.firstAccidental.kind, rn.firstAccidental.index);
        *score = rn.firstAccidental.kind < 0
                     ? 0
                     : EngineObjectScore(rn.firstAccidental.kind, rn.firstAccidental.index);
        return;
    }
    int32_t first = rn.firstAccidental.index, second = rn.secondAccidental.index;
    // The index is tested before the record is read, since it comes from the result and is used
    // directly on the symbol list.
    if (first < 0 || first >= engine::SymbolList.count)
        engine::RaiseEngineFatal("accidental outside the list");
    const engine::SymbolListRecord& r = engine::SymbolList.records[first];
    // A first symbol that was deleted or is no longer an accidental makes the pair count as
    // absent. The item is still added by the caller, with cost 0.
    if (r.deleted || r.type < kFirstEngineAccidental || r.type > kLastEngineAccidental) {
        *box = absent;
        *score = 0;
        return;
    }
    // The pair is treated as one sign: the box spans both symbols and the cost is their mean in
    // whole numbers, so 300 and 401 give 350.
    engine::SymbolBox a = engine::GetSymbolBox(first), b = engine::GetSymbolBox(second);
    *box = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
    *score = (engine::GetSymbolValue(first) + engine::GetSymbolValue(second)) / 2;
}

}  // namespace

bool AddEngineNoteItem(int16_t code, NoteRecord* notes, int index, const engine::ChordRecord& chord,
                       int noteInChord) {
    NoteRecord& n = notes[index];
    // Both refusals come before any write, so a false return leaves the note as it was.
    if (n.itemCount >= kMaxNoteItems) return false;
    if (code >= kFirstUnusedItem && code <= kLastUnusedItem) return false;
    engine::SymbolBox box{engine::kAbsentBoxValue, engine::kAbsentBoxValue, engine::kAbsentBoxValue,
                          engine::kAbsentBoxValue};
    int32_t score = 0;
    int place = std::max<int>(n.itemCount, 0);
    if (code >= kItemFirstMark) {
        // The item count doubles as the index into the chord's marks, so the third item takes
        // marks[2]. When the chord has no such mark the item is still added, with the absent box
        // and cost 0.
        if (place < chord.nofmarks && place < engine::kChordMarkCapacity) {
            box = EngineObjectBox(chord.marks[place].kind, chord.marks[place].index);
            score = EngineObjectScore(chord.marks[place].kind, chord.marks[place].index);
        }
    } else {
        AccidentalBox(chord.notes[noteInChord], &box, &score);
    }
    FillRecognisedItem(n.items[place], box, score, code, n.staff);
    n.itemCount = int16_t(place + 1);
    return true;
}

bool NotesFromEngineChords(const StaveRecord* staves, int stavePosition, int staveCount, NoteRecord* notes,
                           int32_t* count, int staff, int staveIndex) {
    const StaveRecord& s = staves[staveIndex];
    int t = s.system;
    if (engine::RecognitionResult.pageCount < 1 || !engine::RecognitionResult.pages) return false;
    if (t < 0 || t >= engine::GetResultSystemCount() || stavePosition < 0 ||
        stavePosition >= engine::GetResultStaveCount(t))
        return false;
    SetStaveDrawingUnits(staves, staveIndex);
    int bars = engine::GetResultBarCount(t, stavePosition);
    std::vector<engine::ChordRecord> chords;
    std::vector<int32_t> xs;
    for (int bar = 0; bar < bars; bar++) {
        int32_t n = 0;
        const engine::ChordRecord* got = engine::GetResultChords(t, stavePosition, bar, &n);
        // The chords are copied because the sort below reorders them, and the engine's result is
        // read-only here.
        chords.assign(got, got + n);
        xs.assign(size_t(n), 0);
        for (int c = 0; c < n; c++)
            if (chords[c].noteCount > 0) {
                engine::SymbolBox b =
                    EngineObjectBox(chords[c].notes[0].source.kind, chords[c].notes[0].source.index);
                // A chord whose first head has no box sorts as x = 0, as does a chord without
                // notes, and so moves to the front of its bar.
                xs[c] = IsAbsentBox(b) ? 0 : b.x0;
            }
        // Equal x keep the result's order.
        for (bool swapped = true; swapped;) {
            swapped = false;
            // Keys and chords are swapped together so that xs[c] keeps describing chords[c]. The
            // strict comparison also guarantees that the passes come to an end.
            for (int c = 0; c + 1 < n; c++)
                if (xs[c + 1] < xs[c]) {
                    std::swap(xs[c], xs[c + 1]);
                    std::swap(chords[c], chords[c + 1]);
                    swapped = true;
                }
        }
        for (const engine::ChordRecord& c : chords) {
            // Reset for each chord, so a chord leaves at most one placeholder however many of its
            // heads lie on another stave.
            bool copied = false;
            for (int j = 0; j < c.noteCount && j < engine::kChordNoteCapacity; j++) {
                if (*count >= kMaxPageNotes) return true;
                const engine::ResultNote& rn = c.notes[j];
                if (!TakesShape(rn.shape)) continue;
                // A head the engine gives no box for has no place on the page.
                engine::SymbolBox box = EngineObjectBox(rn.source.kind, rn.source.index);
                if (IsAbsentBox(box)) continue;
                int index = *count;
                FillNote(c, rn, box, s.lineCount, staff, staveIndex, notes[index]);
                // Articulations go first because they pick their mark by item count; an accidental
                // attached earlier would shift each of them by one mark.
                if (PageReadingSettings.readArticulation)
                    for (const ArticulationItem& a : kNoteArticulations)
                        if (c.*a.flag) AddEngineNoteItem(a.code, notes, index, c, j);
                if (rn.accid >= engine::kAccidSharp && rn.accid <= engine::kAccidNaturalFlat) {
                    // The table is indexed by accid itself, so its order must follow the engine's
                    // accidental values: an accid of 3, for example, gives item 128.
                    static const int16_t kAccidentalItems[] = {0, 129, 130, 128, 131, 132, 133, 134};
                    AddEngineNoteItem(kAccidentalItems[rn.accid], notes, index, c, j);
                }
                (*count)++;
                int other = staveIndex + rn.staveoffset;
                // The placeholder needs a free record after this one and a neighbouring stave in
                // the same system. If this head fails the test, a later head of the chord may
                // still supply it.
                if (rn.staveoffset != 0 && !copied && index < kMaxPageNotes - 1 && other >= 0 &&
                    other < staveCount && staves[other].system == s.system) {
                    NoteRecord& copy = notes[(*count)++];
                    // The whole record is copied, items included. Only the staff, the offset and
                    // the head form then differ, and the zero offset keeps the copy from pointing
                    // to yet another stave.
                    copy = notes[index];
                    copy.staff = int16_t(copy.staff + rn.staveoffset);
                    copy.staffOffset = 0;
                    copy.headForm = kHeadFormRestPlaceholder;
                    copied = true;
                }
            }
        }
    }
    return true;
}

// Shared by note items and symbol items. An absent box is clamped to -32768 in all four fields,
// and a cost of 0 counts as full confidence, 100.
void FillRecognisedItem(NoteItem& item, const engine::SymbolBox& box, int32_t score, int16_t code,
                        int staff) {
    item.left = Clamp16(box.x0);
    item.right = Clamp16(box.x1);
    item.top = Clamp16(box.y0);
    item.bottom = Clamp16(box.y1);
    item.code = code;
    item.doubt = int16_t(DoubtFromConfidence(EngineConfidence(score)));
    item.staff = staff;
    item.weight = kWeightRecognised;
    item.value = 0;
}
