// notevalues.cpp: the note-value stage, the stem and value decision and the
// chord vote.
#include "reading/core/notevalues.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "reading/core/notevaluecleanups.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/core/stemresolution.h"
#include "reading/core/stemtracing.h"
#include "score/workblocks.h"
#include "resources/resourceids.h"

namespace {

// Turns the traced stems and beams of a stave group's notes into stem directions and durations,
// then makes chord mates agree. FindNoteValues runs the whole sequence and FindGroupNoteValues
// feeds it from a reading pass. A note carries a stem length per slot (up or down, left or right);
// the early passes cut these down until DecideStemsAndValues picks one slot and ValueFromTrace
// reads its beam counts. The trace records lie parallel to the note table, one array per slot, so
// inserting or removing a note before the values are decided must move the records too.
// UnifyChordValues compares stem directions and therefore runs after that decision.
NoteValueHooks gNoteValueHooks;

// Beamed notes that are sure: surer than any doubt a pass gives.
const int16_t kDoubtBeamedSure = -4096;
// Staves spaced below this (rounded) keep the engine's short values.
const int kEngineValueSpacing = 12;

bool ValueNoteAccepted(const NoteRecord& n) { return n.doubt <= kDoubtAccepted; }
// Durations that take part in chords: below a whole note, and tablature numbers.
bool ChordDuration(int duration) { return duration < kDurationWhole || duration == kDurationTabNumber; }

// Relies on each right slot being numbered directly after its left one.
int SlotOf(bool down, bool right) { return (down ? kSlotDownLeft : kSlotUpLeft) + (right ? 1 : 0); }

void SetUnitsFor(const NoteRecord& n, const StaveRecord* staves, int staveCount, int firstStave) {
    const int stave = FindStaveInSystem(staves, staveCount, firstStave, n.staff);
    if (stave >= 0) SetStaveDrawingUnits(staves, stave);
}

// Both slots positive with a support of 2 or more.
bool CredibleDiagonal(const NoteRecord& n, int a, int b) {
    return n.stemLength[a] > 0 && n.stemLength[b] > 0 && StemSupport(n, a) >= 2 && StemSupport(n, b) >= 2;
}

// Makes room at index + 1 and copies the note and its trace records there.
void SplitRecord(NoteRecord* notes, int32_t* count, StemTraceRecord* const records[4], int index) {
    const size_t later = size_t(*count - index - 1);
    // The ranges overlap, hence memmove. With 5 notes and index 1, the 3 records at 2 to 4 move to
    // 3 to 5 and the copy lands at 2. The caller must have checked that there is room for one more
    // record.
    std::memmove(&notes[index + 2], &notes[index + 1], sizeof(NoteRecord) * later);
    notes[index + 1] = notes[index];
    for (int s = 0; s < kStemSlots; s++) {
        std::memmove(&records[s][index + 2], &records[s][index + 1], sizeof(StemTraceRecord) * later);
        records[s][index + 1] = records[s][index];
    }
    (*count)++;
}

// The stem direction of a head with credible stems both ways, from the heads
// overlapping it on its staff. True when the record was split.
bool SettleDoubleStem(NoteRecord* notes, int32_t* count, StemTraceRecord* const records[4], int i) {
    // Only accepted heads on the same staff that overlap horizontally and can stand in a chord are
    // asked. Without such a head the note is taken as two voices and split; otherwise one
    // direction has its two lengths zeroed, and the caller derives the stem from what is left.
    const NoteRecord& a = notes[i];
    bool lower = false, higher = false;
    int nearest = -1, nearestDistance = INT_MAX;
    // One head on each side settles the question, so the scan ends there. Equal distances keep the
    // head found first.
    for (int j = 0; j < *count && !(lower && higher); j++) {
        const NoteRecord& b = notes[j];
        if (j == i || b.staff != a.staff || !ValueNoteAccepted(b) || !ChordDuration(b.duration)) continue;
        if (!(b.left <= a.right && a.left <= b.right)) continue;
        if (b.step < a.step) lower = true;
        if (b.step > a.step) higher = true;
        const int distance = std::abs(b.step - a.step);
        if (distance < nearestDistance) {
            nearest = j;
            nearestDistance = distance;
        }
    }
    if (nearest < 0) {
        SplitRecord(notes, count, records, i);
        NoteRecord& down = notes[i];
        down.stemDown = 1;
        down.downStemMark = 1;
        // On equal lengths a down stem goes to the left of the head and an up stem to the right,
        // as is usual in notation. DecideStemsAndValues breaks ties the same way.
        down.stemRight = down.stemLength[kSlotDownLeft] < down.stemLength[kSlotDownRight];
        NoteRecord& up = notes[i + 1];
        up.stemDown = 0;
        up.stemRight = up.stemLength[kSlotUpLeft] <= up.stemLength[kSlotUpRight];
        return true;
    }
    NoteRecord& n = notes[i];
    const NoteRecord& near = notes[nearest];
    // Asked only when heads lie on both sides: the note then follows the nearest one, up if that
    // has an up stem left, down if not. With heads only above, the up stems go; with heads only
    // below, or only on the same step, the down stems go.
    const bool nearUp = near.stemLength[kSlotUpLeft] > 0 || near.stemLength[kSlotUpRight] > 0;
    if ((higher && !lower) || (higher && lower && !nearUp))
        n.stemLength[kSlotUpLeft] = n.stemLength[kSlotUpRight] = 0;
    else
        n.stemLength[kSlotDownLeft] = n.stemLength[kSlotDownRight] = 0;
    return false;
}

// The value from the beams or flags of the chosen slot.
void ValueFromTrace(NoteRecord& n, const StemTraceRecord& record) {
    int left = record.halves[kLeftHalf].count, right = record.halves[kRightHalf].count;
    const bool leftCross = record.traceFlags & kTraceLeftCrossStaff;
    const bool rightCross = record.traceFlags & kTraceRightCrossStaff;
    // When just one half reaches across staves and the other has beams of its own, the crossing
    // half is not counted. Left 2 crossing and right 1 gives 0 and 1, so the note gets one beam,
    // not two.
    if (leftCross != rightCross) {
        if (leftCross && right) left = 0;
        if (rightCross && left) right = 0;
    }
    int side;
    // The half with more beams gives the value; equal counts go to the left half. Its count is
    // taken off the quarter, so 2 beams give kDurationQuarter - 2.
    if (left < right) {
        side = kRightHalf;
        if (n.duration == kDurationQuarter) {
            n.beamed = (record.traceFlags & kTraceRightBeams) != 0;
            n.beamsRight = left == 0;
        } else if (n.beamsRight) {
            n.beamsRight = left == 0;
        }
        // The minimum with the present duration means a trace can shorten a note but never
        // lengthen it; the maximum stops a high beam count from going below 0.
        n.duration = std::max(0, std::min(n.duration, kDurationQuarter - right));
    } else {
        side = kLeftHalf;
        // A half whose beams the confirmation dropped keeps its beam bit with
        // no count: it holds no beam for the note.
        n.beamed = left > 0 && (record.traceFlags & kTraceLeftBeams) != 0;
        n.beamsRight = 0;
        n.duration = std::max(0, std::min(n.duration, kDurationQuarter - left));
    }
    if (n.duration > 4) return;
    // Replaces whatever doubt the note had. Conflict resolution compares with this exact value to
    // let a head stand, and the chord vote later hands the least doubt on to chord mates. A beam
    // that crosses staves does not earn it.
    if (n.beamed && !(record.traceFlags & TraceCrossStaffBit(side))) n.doubt = kDoubtBeamedSure;
}

// Undoes the marks of a marking round, on notes and symbols alike.
void UndoMarks(NoteRecord* notes, int32_t noteCount, SymbolRecord* symbols, int32_t symbolCount) {
    // The test is on the marked value: a doubt at or below kDoubtMarkable is taken as unmarked and
    // stays as it is.
    for (int i = 0; i < noteCount; i++)
        if (notes[i].doubt > kDoubtMarkable) notes[i].doubt = int16_t(notes[i].doubt - kDoubtMark);
    for (int i = 0; i < symbolCount; i++)
        if (symbols[i].doubt > kDoubtMarkable) symbols[i].doubt = int16_t(symbols[i].doubt - kDoubtMark);
}

void ClearAllBeamBands(const StaveRecord* staves, int staveCount, int firstStave, NoteRecord* notes,
                       int32_t* noteCount, SymbolRecord* symbols, int32_t* symbolCount,
                       StemTraceRecord* const records[4], bool deleting) {
    // Counts go in as pointers and the records go along, because a deleting round can shorten the
    // tables.
    for (int slot = 0; slot < kStemSlots; slot++)
        ClearBeamBands(staves, staveCount, notes, noteCount, symbols, symbolCount, records, firstStave,
                       SlotIsUp(slot), SlotIsRight(slot), deleting);
}

// A head with diagonal candidates (up left and down right, or up right and
// down left) keeps on each of them no more than the support vouches for.
void ClampDiagonals(NoteRecord* notes, int32_t count) {
    for (int i = 0; i < count; i++) {
        NoteRecord& n = notes[i];
        if (!NoteOpenToRevision(n)) continue;
        for (int a : {kSlotUpLeft, kSlotUpRight}) {
            const int b = a == kSlotUpLeft ? kSlotDownRight : kSlotDownLeft;
            if (n.stemLength[a] <= 0 || n.stemLength[b] <= 0) continue;
            // With a support of 3, a length of 40 becomes 2. A support of 1 or less leaves no
            // positive length, which takes the slot out of the choice in ChooseStems.
            for (int s : {a, b})
                n.stemLength[s] = int16_t(std::min<int>(n.stemLength[s], StemSupport(n, s) - 1));
        }
    }
}

// The slot with the most support wins; the others keep only a solid stem.
void ChooseStems(NoteRecord* notes, int32_t count) {
    // More than one slot can survive: a loser with a support of 3 or more keeps its length. That
    // is how a head can still reach DecideStemsAndValues with credible stems both ways.
    for (int i = 0; i < count; i++) {
        NoteRecord& n = notes[i];
        if (!NoteOpenToRevision(n)) continue;
        int winner = -1, best = INT_MIN;
        for (int s = 0; s < kStemSlots; s++) {
            if (n.stemLength[s] <= 0) continue;
            const int support = StemSupport(n, s);
            // An up stem on the left needs some support even to compete; the other slots can win
            // with none.
            if (s == kSlotUpLeft && support < 1) continue;
            // A strict comparison, so equal support leaves the lower slot number as winner.
            if (support > best) {
                winner = s;
                best = support;
            }
        }
        if (winner < 0) continue;
        for (int s = 0; s < kStemSlots; s++)
            if (s != winner && StemSupport(n, s) < 3) n.stemLength[s] = 0;
    }
}

// The work memory of one stage call, handed back on every way out. Work
// blocks, as the stage runs for every stave group and its 345 KB would cost
// the Windows heap fresh mappings each time.
struct StageMemory {
    static constexpr size_t kRecordBytes = sizeof(StemTraceRecord) * kStemTraceRecords;
    WorkBlock<BeamTraceScratch> scratch;
    StemTraceRecord* records[kStemSlots] = {};

    // On failure the blocks taken so far stay in the members and the destructor hands them back,
    // so the caller can simply return.
    bool Allocate() {
        scratch = NewWorkBlock<BeamTraceScratch>();
        if (!scratch) return false;
        for (StemTraceRecord*& slot : records) {
            void* block = TakeWorkBlock(kRecordBytes);
            if (!block) return false;
            // Zeroed so that a record the tracing leaves untouched reads as no beams and no flags.
            slot = static_cast<StemTraceRecord*>(std::memset(block, 0, kRecordBytes));
        }
        return true;
    }
    ~StageMemory() {
        for (StemTraceRecord* slot : records) GiveWorkBlock(slot, kRecordBytes);
    }
};

}  // namespace

void SetNoteValueHooks(const NoteValueHooks& hooks) { gNoteValueHooks = hooks; }
const NoteValueHooks& GetNoteValueHooks() { return gNoteValueHooks; }

void ShowNoteValueMessage(unsigned textId) {
    if (gNoteValueHooks.showMessage) gNoteValueHooks.showMessage(textId);
}

bool FindNoteValues(const BitPlane& image, const StaveRecord* staves, int staveCount, int firstStave,
                    NoteRecord* notes, int32_t* noteCount, SymbolRecord* symbols, int32_t* symbolCount,
                    bool handwritten) {
    if (handwritten) return true;
    PairVoiceStems(notes, *noteCount, staves, staveCount, firstStave);
    StageMemory memory;
    if (!memory.Allocate()) {
        ShowNoteValueMessage(IDS_NO_MEMORY_TO_READ_PAGE);
        return false;
    }
    StemTraceRecord* const* records = memory.records;
    if (!TraceNoteStemEnds(image, staves, staveCount, firstStave, notes, *noteCount, records,
                           memory.scratch.get()))
        return false;
    // The order of the steps from here on matters. Confirmation and the clean-ups work on all the
    // slots, and only once the slots are pruned are directions and values decided.
    ConfirmBeamElements(staves, staveCount, firstStave, notes, *noteCount, records);
    DropStemsIntoNeighbourStaves(notes, *noteCount, staves, staveCount, firstStave);
    ResolveStemmedWholeNotes(notes, *noteCount, staves, staveCount, firstStave);
    PairVoiceStems(notes, *noteCount, staves, staveCount, firstStave);
    // Heads one step short of recognised are promoted here. From now on they count as recognised:
    // they weigh more in the size vote, and their duration, size and doubt are no longer
    // overwritten by it.
    for (int i = 0; i < *noteCount; i++)
        if (notes[i].weight == kWeightRecognised - 1) notes[i].weight = kWeightRecognised;
    ClampStemLengthsToSupport(notes, *noteCount, staves, staveCount, firstStave);
    DropStemsAtBarLines(notes, *noteCount, staves, staveCount, firstStave, symbols, *symbolCount);
    ClearAllBeamBands(staves, staveCount, firstStave, notes, noteCount, symbols, symbolCount, records, false);
    TrimStemsAtNeighbourHeads(notes, *noteCount, staves, staveCount, firstStave);
    ClampDiagonals(notes, *noteCount);
    ChooseStems(notes, *noteCount);
    ResolveChordStemDirections(notes, *noteCount, staves, staveCount, firstStave);
    // The marks of the first beam band round must be gone before the second round, which runs with
    // deleting set and on the pruned stems.
    UndoMarks(notes, *noteCount, symbols, *symbolCount);
    ClearAllBeamBands(staves, staveCount, firstStave, notes, noteCount, symbols, symbolCount, records, true);
    // Last use of the trace records. The removals below change the note table without moving the
    // records, so a record index no longer matches its note after them.
    DecideStemsAndValues(staves, staveCount, firstStave, notes, noteCount, records);
    UnifyChordValues(staves, staveCount, firstStave, notes, *noteCount);
    RemoveOpenHeadsOnStems(notes, noteCount, staves, staveCount, firstStave, false);
    RemoveDuplicateNoteheads(notes, noteCount, staves, staveCount, firstStave);
    RemoveOpenHeadsOnStems(notes, noteCount, staves, staveCount, firstStave, true);
    FlipStemsIntoChords(notes, *noteCount);
    // Repeated because flipped stems make new chord mates: only heads with the same stem direction
    // vote together.
    UnifyChordValues(staves, staveCount, firstStave, notes, *noteCount);
    // Comes after the last vote, since that can still change both the size and the duration the
    // grace flag is made from.
    MarkSmallNotesAsGrace(notes, *noteCount);
    ReportReadingProgress(-1);
    return true;
}

bool FindGroupNoteValues(ReadingPass& pass, int group) {
    PageWorkingSet& set = *pass.set;
    BitPlane image = pass.page ? pass.page->image : BitPlane();
    // Only the bits of the local plane are replaced; the rest still describes the page image, so
    // the working copy must have the same layout.
    if (pass.firstCopy) image.bits = pass.firstCopy;
    return FindNoteValues(image, pass.staves, pass.staveCount, group, set.notes.get(), &set.noteCount,
                          set.symbols.get(), &set.symbolCount, pass.handwritten);
}

void DecideStemsAndValues(const StaveRecord* staves, int staveCount, int firstStave, NoteRecord* notes,
                          int32_t* count, StemTraceRecord* const records[4]) {
    bool splitCopy = false;
    // The count is read afresh each turn because a split adds a record. Both halves of a split are
    // visited: the down one at once, the up one next.
    for (int i = 0; i < *count; i++) {
        // The second record of a split still holds the same four lengths. Without this flag it
        // would look like a double stem again and be split once more, or lose the direction just
        // given to it.
        const bool copy = splitCopy;
        splitCopy = false;
        NoteRecord* n = &notes[i];
        if (n->duration >= kDurationWhole) {
            n->stemDown = n->stemRight = n->beamed = n->beamsRight = 0;
            continue;
        }
        if (n->weight >= kWeightRecognised) {
            if (n->cue && n->beamed && n->duration <= 4) continue;
            const int stave = FindStaveInSystem(staves, staveCount, firstStave, n->staff);
            // A staff that is not found counts as spacing 0, so a short recognised value is kept.
            const int spacing = stave >= 0 ? RoundStaveLineSpacing(staves, staveCount, stave) : 0;
            if (spacing < kEngineValueSpacing && n->duration < kDurationQuarter) continue;
            // Raised to a quarter so the beams are counted afresh; ValueFromTrace only shortens
            // and would otherwise be held by the old value.
            if (n->duration < kDurationQuarter) n->duration = kDurationQuarter;
        }
        if (!copy) {
            bool split = false;
            const bool doubleStem = CredibleDiagonal(*n, kSlotUpLeft, kSlotDownRight) ||
                                    CredibleDiagonal(*n, kSlotUpRight, kSlotDownLeft);
            // With the note table full there is no settling at all; the head falls through to the
            // rule below, where up wins.
            if (doubleStem && *count < kMaxPageNotes - 1) {
                split = SettleDoubleStem(notes, count, records, i);
                splitCopy = split;
                n = &notes[i];
            }
            if (!split) {
                const bool up = n->stemLength[kSlotUpLeft] > 0 || n->stemLength[kSlotUpRight] > 0;
                const bool down = n->stemLength[kSlotDownLeft] > 0 || n->stemLength[kSlotDownRight] > 0;
                // A head below a whole note needs a stem, so one without any is dropped by its
                // doubt. The record itself stays in the table.
                if (!up && !down) {
                    n->stemDown = n->stemRight = n->beamed = n->beamsRight = 0;
                    n->doubt = kDoubtDropped;
                    continue;
                }
                // Down only when no up stem is left; if both directions survived the pruning, up
                // wins.
                if (!up) {
                    n->downStemMark = 1;
                    n->stemDown = 1;
                    n->stemRight = n->stemLength[kSlotDownLeft] < n->stemLength[kSlotDownRight];
                } else {
                    n->stemDown = 0;
                    n->stemRight = n->stemLength[kSlotUpLeft] <= n->stemLength[kSlotUpRight];
                }
            }
        }
        // A half note has a direction but no beams, so its trace record is not consulted.
        if (n->duration == kDurationHalf) {
            n->beamed = n->beamsRight = 0;
            continue;
        }
        ValueFromTrace(*n, records[SlotOf(n->stemDown, n->stemRight)][i]);
    }
}

void MarkSmallNotesAsGrace(NoteRecord* notes, int32_t count) {
    for (int i = 0; i < count; i++) {
        NoteRecord& n = notes[i];
        // Written both ways, so an older flag is cleared on heads that do not qualify.
        n.grace = uint8_t(n.cue && n.duration < kDurationQuarter ? 1 : 0);
    }
}

void UnifyChordValues(const StaveRecord* staves, int staveCount, int firstStave, NoteRecord* notes,
                      int32_t count) {
    auto takesPart = [](const NoteRecord& n) { return ValueNoteAccepted(n) && ChordDuration(n.duration); };
    // Each head in turn gathers its mates, and the result is written at once, so later heads vote
    // on values that are already unified.
    for (int i = 0; i < count; i++) {
        NoteRecord& a = notes[i];
        if (!takesPart(a) || a.duration < 0) continue;
        SetUnitsFor(a, staves, staveCount, firstStave);
        auto mate = [&](int j) {
            const NoteRecord& b = notes[j];
            if (j == i || b.staff != a.staff || !takesPart(b) || b.duration < 0) return false;
            if (!InSameChord(notes, i, j)) return false;
            // A half note matches neither case and so votes alone, which keeps its duration even
            // beside shorter heads of the chord.
            const bool bothShort = a.duration <= kDurationQuarter && b.duration <= kDurationQuarter;
            const bool bothTab = a.duration == kDurationTabNumber && b.duration == kDurationTabNumber;
            return (bothShort || bothTab) && b.stemDown == a.stemDown;
        };
        int votes[16][2] = {};  // [duration][plain, beamed]
        int cueVotes = 0, normalVotes = 0;
        auto vote = [&](const NoteRecord& n) {
            // Only the size vote is weighted. One recognised cue head against three own normal
            // heads gives 4 to 3, so the own heads become cue sized; for duration and beaming each
            // head counts once.
            votes[n.duration & 15][n.beamed ? 1 : 0]++;
            (n.cue ? cueVotes : normalVotes) += n.weight >= kWeightRecognised ? 4 : 1;
        };
        vote(a);
        for (int j = 0; j < count; j++)
            if (mate(j)) vote(notes[j]);
        int duration = 0, beamed = 1, best = -1;
        // Ties go to the smaller duration, and within it to beamed, as both are tried first and
        // only a higher count replaces them. One plain head at 3 against one beamed at 2 gives 2,
        // beamed.
        for (int d = 0; d < 16; d++)
            for (int b : {1, 0})
                if (votes[d][b] > best) {
                    best = votes[d][b];
                    duration = d;
                    beamed = b;
                }
        const uint8_t cue = cueVotes > normalVotes;
        auto take = [&](NoteRecord& n) {
            // Beaming is set on recognised heads too; the return below protects only their
            // duration and size.
            n.beamed = uint8_t(beamed);
            if (n.weight >= kWeightRecognised) return;
            n.duration = duration;
            n.cue = cue;
        };
        take(a);
        for (int j = 0; j < count; j++)
            if (mate(j)) take(notes[j]);
        // Doubt is shared by the whole chord, whatever the stem direction or duration. The running
        // minimum misses heads passed before it dropped, and their own turn makes up for that: own
        // doubts 10, 20, 5 become 5, 10, 5 in the first turn and 5, 5, 5 in the second.
        int least = a.doubt;
        for (int j = 0; j < count; j++) {
            NoteRecord& b = notes[j];
            if (j == i || b.staff != a.staff || !takesPart(b) || !InSameChord(notes, i, j)) continue;
            if (b.doubt < least) {
                least = b.doubt;
                if (a.weight < kWeightRecognised) a.doubt = int16_t(least);
            } else if (b.weight < kWeightRecognised) {
                b.doubt = int16_t(least);
            }
        }
    }
}
