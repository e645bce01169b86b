// The note-value stage on small stave groups: the stem and value decision
// from hand-set stem slots and trace records, the chord vote, the clean-ups
// rule by rule, and the whole stage on drawn beamed groups and flags.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "../pipeline/pagedrawing.h"
#include "reading/core/notevaluecleanups.h"
#include "reading/core/notevalues.h"
#include "reading/core/readingjob.h"
#include "reading/core/stemtracing.h"

namespace {

// A system of two five-line staves spaced 20 pixels (u = 3) below a stave of
// another system: staff 0 has its top line at y 300, staff 1 at y 500.
const int kSpace = 20;
const int kFirstStave = 1;

StaveRecord Stave(int top, int staffInSystem, int system, int space = kSpace) {
    StaveRecord s{};
    s.left = 0;
    s.right = 1000;
    s.top = int16_t(top);
    s.bottom = int16_t(top + 4 * space);
    s.lineCount = 5;
    s.lineThickness = 2;
    s.staffInSystem = int16_t(staffInSystem);
    s.system = int16_t(system);
    s.curveMidX = 500;
    s.curveMidY = s.curveRightY = int16_t(top);
    return s;
}

// The four trace arrays of a group, zeroed.
struct Traces {
    std::unique_ptr<StemTraceRecord[]> arrays[4];
    StemTraceRecord* records[4];
    Traces() {
        for (int s = 0; s < 4; s++) {
            arrays[s] = std::make_unique<StemTraceRecord[]>(kStemTraceRecords);
            records[s] = arrays[s].get();
        }
    }
};

// Beams (or, with beams false, flags) on one side of a slot's trace: each
// element 8 rows thick from `top`, reaching `length` from the stem.
void Band(StemTraceRecord& r, int side, int count, bool beams = true, bool crossStaff = false, int top = 200,
          int length = 100) {
    StemTraceHalf& h = r.halves[side];
    h.count = uint8_t(count);
    h.elementCount = uint8_t(count);
    for (int e = 0; e < count && e < kMaxBeamElements; e++) {
        h.elementTop[e] = int16_t(top + 12 * e);
        h.elementBottom[e] = int16_t(top + 12 * e + 8);
        h.elementLength[e] = int16_t(length);
    }
    if (beams) r.traceFlags |= TraceBeamsBit(side);
    if (crossStaff) r.traceFlags |= TraceCrossStaffBit(side);
}

struct Group {
    std::vector<StaveRecord> staves = {Stave(100, 1, 0), Stave(300, 1, 1), Stave(500, 2, 1)};
    std::vector<NoteRecord> notes;
    std::vector<SymbolRecord> symbols;
    Traces traces;

    Group() { notes.reserve(kNoteTableRoom); }
    // A head of width 26 at `step` (20 the top line, 12 the bottom line).
    NoteRecord& Add(int left, int step, int duration = kDurationQuarter, int staff = 0) {
        NoteRecord n;
        std::memset(&n, 0, sizeof n);
        n.left = int16_t(left);
        n.right = int16_t(left + 26);
        n.step = int16_t(step);
        n.top = int16_t(300 + 200 * staff + (20 - step) * kSpace / 2 - kSpace / 2);
        n.bottom = int16_t(n.top + kSpace);
        n.duration = duration;
        n.space = kSpace;
        n.doubt = 2;
        n.confidence = 95;
        n.staff = int16_t(staff);
        n.tag = uint32_t(notes.size());
        notes.push_back(n);
        return notes.back();
    }
    int32_t Count() const { return int32_t(notes.size()); }
    std::vector<uint32_t> Tags() const {
        std::vector<uint32_t> tags;
        for (const NoteRecord& n : notes) tags.push_back(n.tag);
        return tags;
    }
    // Runs a pass over the table as a C array and takes the new count.
    void Run(const std::function<void(NoteRecord*, int32_t*)>& pass) {
        int32_t count = Count();
        notes.resize(kNoteTableRoom);
        pass(notes.data(), &count);
        notes.resize(size_t(count));
    }
};

// A stem candidate: length in spaces, x byte, support (length + 1 by default).
void Stem(NoteRecord& n, int slot, int length, int x = 12, int support = -1) {
    n.stemLength[slot] = int16_t(length);
    n.stemOffset[slot] = int16_t(x | ((support < 0 ? length + 1 : support) << 8));
}

TEST(NoteValues, StemAndValueOfOneHead) {
    struct Row {
        const char* name;
        int lengths[4];
        int traced;  // the slot whose trace is set
        int left, right;
        bool leftBeams, rightBeams, leftCross, rightCross;
        int duration, weight, space;
        bool cue, beamed;
        // Expected.
        int value, isBeamed, beamsRight, down, stemRight, doubt;
    } rows[] = {
        {"a flag right of an up stem: an eighth",
         {0, 3, 0, 0},
         1, 0,
         1, false,
         false, false,
         false, 5,
         0,   20,
         false, false,
         4, 0,
         1, 0,
         1, 2    },
        {"two beams to the right: a sure sixteenth",
         {0, 3, 0, 0},
         1, 0,
         2, false,
         true,  false,
         false, 5,
         0,   20,
         false, false,
         3, 1,
         1, 0,
         1, -4096},
        {"three beams left of a down stem",
         {0, 0, 3, 0},
         2, 3,
         0, true,
         false, false,
         false, 5,
         0,   20,
         false, false,
         2, 1,
         0, 1,
         0, -4096},
        {"beams both sides: the larger count, beams not only right",
         {0, 3, 0, 0},
         1, 1,
         2, true,
         true,  false,
         false, 5,
         0,   20,
         false, false,
         3, 1,
         0, 0,
         1, -4096},
        {"a beam leading to another staff keeps the doubt",
         {0, 3, 0, 0},
         1, 0,
         1, false,
         true,  false,
         true,  5,
         0,   20,
         false, false,
         4, 1,
         1, 0,
         1, 2    },
        {"a cross-staff half gives way to the other half",
         {0, 3, 0, 0},
         1, 2,
         1, true,
         true,  true,
         false, 5,
         0,   20,
         false, false,
         4, 1,
         1, 0,
         1, -4096},
        {"the longer up slot gives the side",
         {4, 3, 0, 0},
         0, 1,
         0, true,
         false, false,
         false, 5,
         0,   20,
         false, false,
         4, 1,
         0, 0,
         0, -4096},
        {"no stem left: no note",
         {0, 0, 0, 0},
         1, 0,
         0, false,
         false, false,
         false, 5,
         0,   20,
         false, false,
         5, 0,
         0, 0,
         0, 100  },
        {"a half note keeps its value",
         {0, 3, 0, 0},
         1, 0,
         2, false,
         true,  false,
         false, 6,
         0,   20,
         false, false,
         6, 0,
         0, 0,
         1, 2    },
        {"an engine note of three beams spaced 11 keeps its value",
         {0, 3, 0, 0},
         1, 0,
         1, false,
         true,  false,
         false, 2,
         100, 11,
         false, true,
         2, 1,
         0, 0,
         0, 2    },
        {"spaced 12 it is counted again",
         {0, 3, 0, 0},
         1, 0,
         1, false,
         true,  false,
         false, 2,
         100, 12,
         false, true,
         4, 1,
         1, 0,
         1, -4096},
        {"an engine small beamed note keeps its value",
         {0, 3, 0, 0},
         1, 0,
         1, false,
         true,  false,
         false, 3,
         100, 20,
         true,  true,
         3, 1,
         0, 0,
         0, 2    },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g;
        g.staves[1] = Stave(300, 1, 1, r.space);
        NoteRecord& n = g.Add(200, 16, r.duration);
        for (int s = 0; s < 4; s++)
            if (r.lengths[s]) Stem(n, s, r.lengths[s]);
        n.weight = int16_t(r.weight);
        n.cue = r.cue;
        n.beamed = r.beamed;
        StemTraceRecord& t = g.traces.records[r.traced][0];
        if (r.left) Band(t, kLeftHalf, r.left, r.leftBeams, r.leftCross);
        if (r.right) Band(t, kRightHalf, r.right, r.rightBeams, r.rightCross);
        g.Run([&](NoteRecord* notes, int32_t* count) {
            DecideStemsAndValues(g.staves.data(), 3, kFirstStave, notes, count, g.traces.records);
        });
        ASSERT_EQ(1, g.Count());
        const NoteRecord& m = g.notes[0];
        EXPECT_EQ(r.value, m.duration);
        EXPECT_EQ(r.isBeamed, m.beamed);
        EXPECT_EQ(r.beamsRight, m.beamsRight);
        EXPECT_EQ(r.down, m.stemDown);
        EXPECT_EQ(r.stemRight, m.stemRight);
        EXPECT_EQ(r.doubt, m.doubt);
    }
    // A whole note keeps no stem or beam.
    Group g;
    NoteRecord& whole = g.Add(200, 16, kDurationWhole);
    whole.stemDown = whole.stemRight = whole.beamed = 1;
    g.Run([&](NoteRecord* notes, int32_t* count) {
        DecideStemsAndValues(g.staves.data(), 3, kFirstStave, notes, count, g.traces.records);
    });
    EXPECT_EQ(0, g.notes[0].stemDown + g.notes[0].stemRight + g.notes[0].beamed);
    EXPECT_EQ(kDurationWhole, g.notes[0].duration);
}

TEST(NoteValues, HeadWithStemsBothWays) {
    struct Row {
        const char* name;
        int neighbourStep;  // 0: none
        bool neighbourUp;   // the neighbour has an up slot
        int tableFill;      // records already in the table before the head
        int count, down;    // records in the table after, the head's direction
    } rows[] = {
        {"alone: split, down first",                    0,  false, 0,                 2,                 1},
        {"a higher head beside it: the stem goes down", 20, false, 0,                 2,                 1},
        {"a lower head beside it: the stem goes up",    12, false, 0,                 2,                 0},
        {"a full table is not split",                   0,  false, kMaxPageNotes - 2, kMaxPageNotes - 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g;
        for (int i = 0; i < r.tableFill; i++) g.Add(900, 16, kDurationWhole);
        const int at = g.Count();
        NoteRecord& n = g.Add(200, 16);
        Stem(n, kSlotUpRight, 3);
        Stem(n, kSlotDownLeft, 4);
        Band(g.traces.records[kSlotDownLeft][at], kLeftHalf, 2);         // two beams at the stem's lower end
        Band(g.traces.records[kSlotUpRight][at], kRightHalf, 1, false);  // a flag at its upper end
        if (r.neighbourStep)
            Stem(g.Add(205, r.neighbourStep), r.neighbourUp ? kSlotUpRight : kSlotDownLeft, 3);
        g.Run([&](NoteRecord* notes, int32_t* count) {
            DecideStemsAndValues(g.staves.data(), 3, kFirstStave, notes, count, g.traces.records);
        });
        ASSERT_EQ(r.count, g.Count());
        const NoteRecord& first = g.notes[size_t(at)];
        EXPECT_EQ(r.down, first.stemDown);
        if (r.neighbourStep || r.tableFill) continue;
        // Each record valued from its own slot: the down one by its two beams,
        // the up one by its flag.
        const NoteRecord& copy = g.notes[size_t(at + 1)];
        EXPECT_EQ(1, first.downStemMark);
        EXPECT_EQ(0, first.stemRight);
        EXPECT_EQ(3, first.duration);
        EXPECT_EQ(1, first.beamed);
        EXPECT_EQ(-4096, first.doubt);
        EXPECT_EQ(0, copy.stemDown);
        EXPECT_EQ(1, copy.stemRight);
        EXPECT_EQ(4, copy.duration);
        EXPECT_EQ(0, copy.beamed);
        EXPECT_EQ(2, copy.doubt);
        // The trace records moved with the copy.
        EXPECT_EQ(1, g.traces.records[kSlotUpRight][at + 1].halves[kRightHalf].count);
    }
}

TEST(NoteValues, ChordMatesTakeTheVoteAndTheSurestDoubt) {
    Group g;
    SetStaveDrawingUnits(g.staves.data(), kFirstStave);
    // A beamed eighth found by the scan, sure by its beam, and its mates on
    // the same up stem at the right: a scanned quarter whose stem missed the
    // beam, a small scanned head, an engine eighth, and a scanned head at the
    // same place with its stem down (no vote, but the doubt).
    NoteRecord& a = g.Add(200, 14, 4);
    a.beamed = 1;
    a.doubt = -4096;
    g.Add(201, 16).doubt = 3;
    NoteRecord& small = g.Add(202, 18);
    small.cue = 1;
    small.doubt = 4;
    NoteRecord& engine = g.Add(200, 20, 4);
    engine.weight = 100;
    engine.beamed = 1;
    engine.doubt = 1;
    NoteRecord& down = g.Add(200, 10);
    down.stemDown = 1;
    down.doubt = 4;
    NoteRecord& elsewhere = g.Add(200, 14, kDurationQuarter, 1);
    elsewhere.doubt = 3;
    for (NoteRecord& n : g.notes) n.stemRight = 1;
    UnifyChordValues(g.staves.data(), 3, kFirstStave, g.notes.data(), g.Count());
    const struct {
        const char* name;
        int duration, beamed, cue, doubt;
    } expected[] = {
        {"the beamed eighth",                                         4, 1, 0, -4096},
        {"its scanned mate follows",                                  4, 1, 0, -4096},
        {"the small head is outvoted to normal size",                 4, 1, 0, -4096},
        {"the engine note keeps its doubt",                           4, 1, 0, 1    },
        {"a head with the other stem keeps its value, not its doubt", 5, 0, 0, -4096},
        {"another staff is no mate",                                  5, 0, 0, 3    },
    };
    for (size_t i = 0; i < g.notes.size(); i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].duration, g.notes[i].duration);
        EXPECT_EQ(expected[i].beamed, g.notes[i].beamed);
        EXPECT_EQ(expected[i].cue, g.notes[i].cue);
        EXPECT_EQ(expected[i].doubt, g.notes[i].doubt);
    }
    // A tie between a plain quarter and a beamed eighth goes to the eighth.
    Group tie;
    tie.Add(200, 14, 4).beamed = 1;
    tie.Add(200, 16, 5);
    UnifyChordValues(tie.staves.data(), 3, kFirstStave, tie.notes.data(), tie.Count());
    EXPECT_EQ(4, tie.notes[1].duration);
    EXPECT_EQ(1, tie.notes[1].beamed);
}

}  // namespace
