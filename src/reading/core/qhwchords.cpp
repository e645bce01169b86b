// qhwchords.cpp: note records from the handwriting library's chords.
#include "reading/core/qhwchords.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/qhw/qhwrecords.h"
#include "reading/core/engineobjects.h"
#include "reading/core/pagereading.h"
#include "reading/core/qhwsource.h"
#include "reading/core/staves.h"
#include "reading/core/symbolrecords.h"

namespace {

// Turns the chords the handwriting library read on one stave into note records, appended to the
// page's note array. Chords are fetched into a list ordered by the left x of their stems, and that
// order drives everything after: duplicate removal compares neighbours, a note's chord number is
// its place, and the beam search walks outwards from a place. A note displaced to another stave,
// or beamed with one that is, also gets a copy there, at most one per chord. Appending stops at
// kMaxPageNotes.
const int kFirstSmallChordKind = 16;
const int kLastSmallChordKind = 20;
const int kPositionOfStepZero = 16;
const int kHighestPosition = 47;  // and above: step 31
const int kHighestStep = 31;
const int kLastBeamSearchDuration = 4;
const uint8_t kHeadFormCrossStaffCopy = 4;
const int kStemOffsetUnits = 4;  // a slot's offset is measured from 4 line units outside the head

// Pairs a kind from the library's chord record with the item code that AddNoteItem takes.
struct QHWMark {
    int32_t kind;
    int16_t code;
};
const QHWMark kExtraMarks[] = {
    {1, 144},
    {5, 149},
    {6, 150}
};
// Kinds are matched by equality against the whole value, so a kind not listed here adds no item.
const QHWMark kArticulations[] = {
    {1,  152},
    {2,  153},
    {4,  155},
    {8,  156},
    {16, 157},
    {32, 158},
    {64, 159}
};

// The stave's chords as read, in the order of their stems' left x.
struct ChordList {
    // Kept in the library's order and never moved; sorting touches only the indices in `order`. An
    // unreadable chord keeps its entry, so indices and places stay aligned.
    std::vector<std::vector<uint8_t>> records;  // empty: could not be read
    std::vector<int> order;
    // Takes a place in stem order, not a library index. Null means the chord could not be read,
    // which callers must test before using the record.
    const uint8_t* At(int place) const {
        const std::vector<uint8_t>& r = records[size_t(order[size_t(place)])];
        return r.empty() ? nullptr : r.data();
    }
    int Size() const { return int(order.size()); }
};

ChordList ReadChords(int staveIndex, int count) {
    ChordList list;
    std::vector<int> keys;
    for (int i = 0; i < count; i++) {
        std::vector<uint8_t> record(kQHWChordBytes);
        bool ok = ReadQHWRecord(QHWRecordKind::kChord, staveIndex, i, record.data());
        // An unreadable chord gets key 0, so it sorts ahead of stems with a positive left x and
        // still occupies a place.
        keys.push_back(ok ? QHWInt32(record.data(), kQHWChordStemBox) : 0);
        list.records.push_back(ok ? std::move(record) : std::vector<uint8_t>());
        list.order.push_back(i);
    }
    // Bubble sort, swapping only on a strictly smaller key: equal keys keep the library's order.
    for (int pass = 0; pass < count; pass++)
        for (int i = 0; i + 1 < count; i++)
            if (keys[size_t(list.order[size_t(i + 1)])] < keys[size_t(list.order[size_t(i)])])
                std::swap(list.order[size_t(i)], list.order[size_t(i + 1)]);
    return list;
}

// The cap keeps NoteEntry inside the record's head slots even if the stored count byte is larger.
int NoteCount(const uint8_t* chord) { return std::min<int>(chord[kQHWChordNoteCount], kQHWMaxChordHeads); }
const uint8_t* NoteEntry(const uint8_t* chord, int k) { return QHWChordHead(chord, k); }
bool StemUp(const uint8_t* chord) { return QHWInt32(chord, kQHWChordStemUp) == 1; }
bool Beamed(const uint8_t* chord) { return QHWInt32(chord, kQHWChordBeamed) == 1; }
bool LeavesBeamGroup(const uint8_t* chord) {
    return QHWInt32(chord, kQHWChordBeamSide) == kQHWBeamLeavesGroup;
}
// The byte is signed: 1 points to the next stave in the table, and a stored 255 reads as -1, the
// one before.
int8_t StaffOffset(const uint8_t* entry) { return int8_t(entry[kQHWHeadStaffOffset]); }

// The same chord read twice: the same notes, the current one starting less
// than a third of the previous head's width to the right of it.
bool IsDuplicate(const uint8_t* current, const uint8_t* previous) {
    // A chord without heads is never a duplicate, since there would be nothing to compare.
    int n = NoteCount(current);
    if (n == 0 || n != NoteCount(previous)) return false;
    if (QHWInt32(current, kQHWChordDuration) != QHWInt32(previous, kQHWChordDuration)) return false;
    if (StemUp(current) != StemUp(previous)) return false;
    for (int k = 0; k < n; k++) {
        const uint8_t* a = NoteEntry(current, k);
        const uint8_t* b = NoteEntry(previous, k);
        if (a[kQHWHeadStaffPosition] != b[kQHWHeadStaffPosition]) return false;
        if (QHWInt32(a, kQHWHeadStemSide) != QHWInt32(b, kQHWHeadStemSide)) return false;
        int32_t bx0 = QHWInt32(b, kQHWHeadBox), bx1 = QHWInt32(b, kQHWHeadBox + 8);
        // With a previous head spanning 100 to 130 the limit is 100 + 30 / 3 = 110: a left edge of
        // 109 still matches, 110 does not. Only the right side is bounded here, as the stem order
        // already puts the current chord at or after the previous one.
        if (!(QHWInt32(a, kQHWHeadBox) < bx0 + (bx1 - bx0) / 3)) return false;
    }
    return true;
}

bool IsSmallChord(int32_t kind) { return kind >= kFirstSmallChordKind && kind <= kLastSmallChordKind; }

// Position 20 gives step 4. Positions up to 17 all give 1, so a step is never 0 or negative, and
// 47 or more gives 31.
int QhwStepOfPosition(int position) {
    if (position >= kHighestPosition) return kHighestStep;
    return std::max(1, position - kPositionOfStepZero);
}

// Fills one of four slots, chosen by stem direction and side: 0 up at the left, 1 up at the right,
// 2 down at the left, 3 down at the right. It reads the note's left, right and space, so
// FillQhwNote must have set those first; the other slots keep their zeros.
void SetQhwStemSlot(const uint8_t* chord, const uint8_t* entry, NoteRecord& n) {
    int32_t stem[4], head[4];
    QHWBox(chord, kQHWChordStemBox, stem);
    QHWBox(entry, kQHWHeadBox, head);
    int32_t side = QHWInt32(entry, kQHWHeadStemSide);
    int u4 = kStemOffsetUnits * StaveLineUnit;
    // Keeps the divisions below from dividing by zero when the line spacing came out as 0 or less.
    double space = std::max<int>(n.space, 1);
    int slot, offset;
    double length;
    if (StemUp(chord)) {
        length = (head[1] - stem[1]) / space;
        slot = side == kQHWStemAtRight ? 1 : 0;
        offset = slot == 1 ? n.right + u4 - stem[2] : stem[0] + u4 - n.left;
    } else {
        length = (stem[3] - head[3]) / space;
        slot = side == kQHWStemAtLeft ? 2 : 3;
        offset = slot == 2 ? stem[0] + u4 - n.left : n.right + u4 - stem[2];
    }
    // Length is in line spaces, measured from the head's edge to the stem's far end and rounded:
    // head top 200, stem top 130 and space 20 give 3.5, stored as 4.
    n.stemLength[slot] = int16_t(int(length + 0.5));
    // Measuring from outside the head keeps small overshoots positive. With a line unit of 2, a
    // head ending at 130 and a stem ending at 129 give 130 + 8 - 129 = 9.
    n.stemOffset[slot] = int16_t(std::clamp(offset, 0, 255));
}

// Runs once per note, so each note of a chord receives the chord's marks, placed at the stem's box
// rather than at the head.
void AddChordMarks(const uint8_t* chord, const StaveRecord& stave, NoteRecord* notes, int index) {
    int32_t box[4];
    QHWBox(chord, kQHWChordStemBox, box);
    if (!IsQHWMarkPlaced(stave, box)) return;
    int32_t mark = QHWInt32(chord, kQHWChordMark);
    for (const QHWMark& m : kExtraMarks)
        if (m.kind == mark) AddNoteItem(m.code, notes, index, box);
    int entries = std::min<int>(chord[kQHWChordArticulationCount], kQHWMaxChordArticulations);
    for (int i = 0; i < entries; i++) {
        int32_t kind = QHWInt32(chord, kQHWChordArticulations + kQHWArticulationBytes * i);
        for (const QHWMark& m : kArticulations)
            if (m.kind == kind) AddNoteItem(m.code, notes, index, box);
    }
}

void FillQhwNote(const uint8_t* chord, const uint8_t* entry, const StaveRecord* staves, int staveIndex,
                 int staff, int place, NoteRecord& n) {
    // Fields not set below, among them the unused stem slots, rely on this zeroing.
    std::memset(&n, 0, sizeof n);
    int32_t head[4];
    QHWBox(entry, kQHWHeadBox, head);
    int32_t kind = QHWInt32(chord, kQHWChordKind);
    n.confidence = int16_t(QHWInt32(chord, kQHWChordConfidence));
    n.doubt = int16_t(DoubtFromConfidence(n.confidence));
    n.left = Clamp16(head[0]);
    n.right = Clamp16(head[2]);
    n.top = Clamp16(head[1]);
    n.bottom = Clamp16(head[3]);
    n.step = int16_t(QhwStepOfPosition(entry[kQHWHeadStaffPosition]));
    n.duration = QHWInt32(chord, kQHWChordDuration);
    n.dots = chord[kQHWChordDots];
    n.staff = int16_t(staff);
    n.weight = kWeightRecognised;
    int line0 = RoundStaveLineOffset(staves, staveIndex, 0, n.left);
    n.staveTopY = Clamp16(staves[staveIndex].top + line0);
    n.space = int16_t(RoundStaveLineOffset(staves, staveIndex, 1, n.left) - line0);
    n.cue = n.cueCopy = IsSmallChord(kind) ? 1 : 0;
    n.headForm = kind == 3 || kind == 19 ? 1 : 0;
    n.staffOffset = StaffOffset(entry);
    // Notes of one chord share its place plus 1, which leaves 0 to mean no chord number, as for
    // whole notes and longer. Skipped chords use up places too, so numbers can have gaps.
    n.chordIndex = int16_t(n.duration < kDurationWhole ? place + 1 : 0);
    n.stemDown = StemUp(chord) ? 0 : 1;
    n.stemRight = QHWInt32(entry, kQHWHeadStemSide) == kQHWStemAtRight ? 1 : 0;
    SetQhwStemSlot(chord, entry, n);
    n.beamed = Beamed(chord) ? 1 : 0;
    n.beamsRight = LeavesBeamGroup(chord) ? 1 : 0;
}

// kSkip passes over the chord and goes on, kNothing lets the beam tests decide whether to go on,
// and kTaken offers the offset found.
enum class Look { kSkip, kNothing, kTaken };

// What one chord met by the beam search says of the current chord's stem.
Look LookAtChord(const uint8_t* met, bool currentUp, int* offset) {
    int n = NoteCount(met);
    for (int k = 0; k < n; k++) {
        int8_t o = StaffOffset(NoteEntry(met, k));
        if (o == 0) continue;
        if (o == 1 && currentUp) return Look::kSkip;
        if (o == -1 && !currentUp) return Look::kSkip;
        *offset = o;
        return Look::kTaken;
    }
    return StemUp(met) != currentUp ? Look::kSkip : Look::kNothing;
}

// The staff offset that the chords beamed with the current one point to; 0 none.
int BeamPartnerOffset(const ChordList& chords, int place) {
    const uint8_t* current = chords.At(place);
    bool up = StemUp(current);
    for (int direction : {-1, 1}) {
        // A chord that starts its beam group has no partners to its left.
        if (direction < 0 && LeavesBeamGroup(current)) continue;
        for (int p = place + direction; p >= 0 && p < chords.Size(); p += direction) {
            const uint8_t* met = chords.At(p);
            if (!met) break;
            int offset = 0;
            Look look = LookAtChord(met, up, &offset);
            // Tested before the beam checks, so a passed-over chord does not end the search, even
            // when it is unbeamed.
            if (look == Look::kSkip) continue;
            if (!Beamed(met)) break;
            // Going right, a chord that starts a group belongs to the next beam, so its offset
            // must not be used. Going left, the starting chord is still a partner: its offset is
            // taken above the matching break below.
            if (direction > 0 && LeavesBeamGroup(met)) break;
            if (look == Look::kTaken) return offset;
            if (direction < 0 && LeavesBeamGroup(met)) break;
        }
    }
    return 0;
}

// Appends a copy of note `index` on the stave `offset` staves away, when that
// stave is in the same system.
bool AppendCrossStaffCopy(const StaveRecord* staves, int staveCount, int staveIndex, int offset,
                          NoteRecord* notes, int32_t* count, int index) {
    int other = staveIndex + offset;
    if (offset == 0 || other < 0 || other >= staveCount) return false;
    // Staves of another system are refused although they are neighbours in the table; a full note
    // array also yields no copy.
    if (staves[other].system != staves[staveIndex].system || *count >= kMaxPageNotes) return false;
    // Position, step, stave top and spacing stay those of the original stave; only the staff
    // number, offset and head form change.
    NoteRecord copy = notes[index];
    copy.staff = int16_t(copy.staff + offset);
    copy.staffOffset = 0;
    copy.headForm = kHeadFormCrossStaffCopy;
    notes[(*count)++] = copy;
    return true;
}

}  // namespace

bool IsQHWMarkPlaced(const StaveRecord&, const int32_t[4]) { return true; }

// Kinds 1 to 7 become codes 128 to 134; any other kind adds nothing and returns false.
bool AddQHWAccidentalItem(const uint8_t* noteEntry, NoteRecord* notes, int index) {
    int32_t kind = QHWInt32(noteEntry, kQHWHeadAccidental);
    if (kind < 1 || kind > 7) return false;
    int32_t box[4];
    QHWBox(noteEntry, kQHWHeadAccidentalBox, box);
    return AddNoteItem(int16_t(127 + kind), notes, index, box);
}

// Appends after the notes already in the array and returns true in every case, including a stave
// without chords.
bool NotesFromQHWChords(const StaveRecord* staves, int, int staveCount, NoteRecord* notes, int32_t* count,
                        int staff, int staveIndex) {
    int total = ReadQHWChordCount(staveIndex);
    if (total <= 0) return true;
    SetStaveDrawingUnits(staves, staveIndex);
    const StaveRecord& stave = staves[staveIndex];
    ChordList chords = ReadChords(staveIndex, total);
    for (int place = 0; place < chords.Size(); place++) {
        const uint8_t* chord = chords.At(place);
        if (!chord) continue;
        // The neighbour in stem order, even if it was itself skipped, so a third reading of a
        // chord is still measured against the second.
        const uint8_t* previous = place > 0 ? chords.At(place - 1) : nullptr;
        if (previous && IsDuplicate(chord, previous)) continue;
        if (!PageReadingSettings.readSmallNotes && IsSmallChord(QHWInt32(chord, kQHWChordKind))) continue;
        // Shared by all notes of the chord: once one has been copied to another stave, the rest
        // are not.
        bool copied = false;
        for (int k = 0; k < NoteCount(chord) && *count < kMaxPageNotes; k++) {
            const uint8_t* entry = NoteEntry(chord, k);
            int index = *count;
            FillQhwNote(chord, entry, staves, staveIndex, staff, place, notes[index]);
            (*count)++;
            if (PageReadingSettings.readArticulation) AddChordMarks(chord, stave, notes, index);
            int32_t accidentalBox[4];
            QHWBox(entry, kQHWHeadAccidentalBox, accidentalBox);
            if (IsQHWMarkPlaced(stave, accidentalBox)) AddQHWAccidentalItem(entry, notes, index);
            int own = StaffOffset(entry);
            // Only a note on its own stave asks its beam partners; one with an offset uses that
            // below. The index test leaves room for the copy after the note just added.
            bool searchBeam = own == 0 && notes[index].duration <= kLastBeamSearchDuration && Beamed(chord) &&
                              !copied && index < kMaxPageNotes - 1;
            if (searchBeam) {
                int offset = BeamPartnerOffset(chords, place);
                copied = AppendCrossStaffCopy(staves, staveCount, staveIndex, offset, notes, count, index);
            }
            if (!copied && own != 0)
                copied = AppendCrossStaffCopy(staves, staveCount, staveIndex, own, notes, count, index);
        }
    }
    return true;
}
