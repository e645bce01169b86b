// The note-value stage on small stave groups: the stem and value decision
// from hand-set stem slots and trace records, the chord vote, the clean-ups
// rule by rule, and the whole stage on drawn beamed groups and flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "../pipeline/pagedrawing.h"
#include "reading/core/notevaluecleanups.h"
#include "reading/core/notevalues.h"
#include "reading/core/readingjob.h"
#include "reading/core/stavegroup.h"
#include "reading/core/stemtracing.h"

namespace notevalues_test {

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

// The four trace arrays of a group, zeroed, with room for `room` notes.
struct Traces {
    std::unique_ptr<StemTraceRecord[]> arrays[4];
    StemTraceRecord* records[4];
    explicit Traces(size_t room) {
        for (int s = 0; s < 4; s++) {
            arrays[s] = std::make_unique<StemTraceRecord[]>(room);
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
    const size_t room;  // notes the table and the trace arrays hold
    Traces traces{room};

    explicit Group(size_t room = 64) : room(room) { notes.reserve(room); }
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
        notes.resize(room);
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
    // Beams the confirmation dropped (count 0, beam bit left) leave a
    // quarter unbeamed.
    {
        Group g;
        Stem(g.Add(200, 16), kSlotUpRight, 3);
        Band(g.traces.records[kSlotUpRight][0], kLeftHalf, 0);
        Band(g.traces.records[kSlotUpRight][0], kRightHalf, 0);
        g.Run([&](NoteRecord* notes, int32_t* count) {
            DecideStemsAndValues(g.staves.data(), 3, kFirstStave, notes, count, g.traces.records);
        });
        EXPECT_EQ(kDurationQuarter, g.notes[0].duration);
        EXPECT_EQ(0, g.notes[0].beamed);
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
        Group g(r.tableFill ? kStemTraceRecords : 64);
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

TEST(NoteValueCleanups, DuplicateHeadRules) {
    struct Row {
        const char* name;
        std::function<void(Group&)> build;
        std::vector<uint32_t> kept;  // tags of the heads left
    } rows[] = {
        {"a filled head below the stave whose stem stops short of the bottom line goes",
         [](Group& g) { Stem(g.Add(200, 8), kSlotUpRight, 1); },
         {}                                                                                                                                         },
        {"one whose stem reaches above the bottom line stays",
         [](Group& g) {
             NoteRecord& n = g.Add(200, 8);
             Stem(n, kSlotUpRight, 2);
             n.stemRight = 1;
         },                                                                                                                                {0}      },
        {"a filled head above the stave with its stem up stays",
         [](Group& g) {
             NoteRecord& n = g.Add(200, 26);
             Stem(n, kSlotUpRight, 1);
             n.stemRight = 1;
         },                                                                                                                                {0}      },
        {"a whole note off the stave goes alone",                                        [](Group& g) { g.Add(200, 25, kDurationWhole); }, {}       },
        {"beside an engine whole note it stays",
         [](Group& g) {
             g.Add(200, 25, kDurationWhole);
             g.Add(205, 25, kDurationWhole).weight = 100;
         },                                                                                                                                {0, 1}   },
        {"beside an engine half note it goes",
         [](Group& g) {
             g.Add(200, 25, kDurationWhole);
             g.Add(205, 25, kDurationHalf).weight = 100;
         },                                                                                                                                {1}      },
        {"the left shadow of a head goes",
         [](Group& g) {
             g.Add(200, 16).stemDown = 1;
             g.Add(220, 16);
         },                                                                                                                                {1}      },
        {"a small head on a normal head goes, even on another staff",
         [](Group& g) {
             g.Add(200, 16);
             NoteRecord& small = g.Add(205, 16, kDurationQuarter, 1);
             small.cue = 1;
             small.top = g.notes[0].top + 4;
         },                                                                                                                                {0}      },
        {"of two small heads the less sure goes",
         [](Group& g) {
             g.Add(200, 16).cue = 1;
             NoteRecord& b = g.Add(206, 16);
             b.cue = 1;
             b.doubt = 4;
         },                                                                                                                                {0}      },
        {"an open head at a filled head's place goes",
         [](Group& g) {
             g.Add(200, 16);
             g.Add(203, 16, kDurationHalf);
         },                                                                                                                                {0}      },
        {"a normal whole note under a small filled head goes",
         [](Group& g) {
             NoteRecord& small = g.Add(200, 16, 4);
             small.cue = 1;
             g.Add(210, 17, kDurationWhole);
         },                                                                                                                                {0}      },
        {"of filled twins on one stem, the one whose stem stands further in goes",
         [](Group& g) {
             Stem(g.Add(200, 16), kSlotUpLeft, 3, 12);
             Stem(g.Add(201, 17), kSlotUpLeft, 3, 14);
         },                                                                                                                                {0}      },
        {"two identical quarter heads at one step both stay",
         [](Group& g) {
             g.Add(200, 16);
             g.Add(200, 16);
         },                                                                                                                                {0, 1}   },
        {"overlapping quarter heads at one step: the less confident goes",
         [](Group& g) {
             g.Add(200, 16).stemRight = 1;
             g.Add(212, 16).confidence = 97;
         },                                                                                                                                {1}      },
        {"engine heads are never removed",
         [](Group& g) {
             g.Add(200, 8).weight = 100;
             g.Add(200, 16).weight = 100;
             g.Add(200, 16).weight = 100;
         },                                                                                                                                {0, 1, 2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g;
        r.build(g);
        g.Run([&](NoteRecord* notes, int32_t* count) {
            RemoveDuplicateNoteheads(notes, count, g.staves.data(), 3, kFirstStave);
        });
        EXPECT_EQ(r.kept, g.Tags());
    }
}

TEST(NoteValueCleanups, OpenHeadsOnStems) {
    struct Row {
        const char* name;
        bool secondRound, stemCue, stemBeamed, openDown;
        int openWeight;
        int openStem;  // the open head's own stem at its left, in spaces
        bool removed;
    } rows[] = {
  // clang-format off
        {"an open head on a filled note's stem goes",                        false, false, false, false, 0,   0, true },
        {"pointing down above an up stem it still goes",                     false, false, false, true,  0,   0, true },
        {"its own stem down, on two spaces past the filled head, keeps it",  false, false, false, true,  0,   4, false},
        {"a stub of a stem down is no stem of its own",                      false, false, false, true,  0,   1, true },
        {"a long stem up runs along the filled note's own",                  false, false, false, false, 0,   4, true },
        {"an engine open head stays",                                        false, false, false, false, 100, 0, false},
        {"a small note's stem leaves a normal half note in the first round", false, true,  true,  false, 0,   0, false},
        {"in the second round a beamed small note's stem takes it",          true,  true,  true,  false, 0,   0, true },
        {"an unbeamed small note's stem does not",                           true,  true,  false, false, 0,   0, false},
  // clang-format on
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g;
        // A filled head with its stem up three spaces at its right (x 226),
        // and a half note two steps above whose head the stem passes.
        NoteRecord& filled = g.Add(200, 14);
        Stem(filled, kSlotUpRight, 3, 12);
        filled.stemRight = 1;
        filled.cue = r.stemCue;
        filled.beamed = r.stemBeamed;
        NoteRecord& open = g.Add(215, 18, kDurationHalf);
        open.weight = int16_t(r.openWeight);
        open.stemDown = r.openDown;
        if (r.openStem) Stem(open, r.openDown ? kSlotDownLeft : kSlotUpLeft, r.openStem);
        g.Run([&](NoteRecord* notes, int32_t* count) {
            RemoveOpenHeadsOnStems(notes, count, g.staves.data(), 3, kFirstStave, r.secondRound);
        });
        const std::vector<uint32_t> kept = r.removed ? std::vector<uint32_t>{0} : std::vector<uint32_t>{0, 1};
        EXPECT_EQ(kept, g.Tags());
    }
}

// A scanned quarter with an up stem at its right whose single beam leaves
// to the right from row 253 (8 rows thick unless told), reaching 100 pixels.
NoteRecord& BeamOwner(Group& g, int bandBottom = 261) {
    NoteRecord& a = g.Add(200, 16);
    Stem(a, kSlotUpRight, 3);
    a.stemRight = 1;
    Band(g.traces.records[kSlotUpRight][0], kRightHalf, 1, true, false, 253, 100);
    g.traces.records[kSlotUpRight][0].halves[kRightHalf].elementBottom[0] = int16_t(bandBottom);
    return a;
}

SymbolRecord Symbol(int code, int left, int topRow, int bottomRow, int staff = 0) {
    SymbolRecord s;
    std::memset(&s, 0, sizeof s);
    s.code = int16_t(code);
    s.left = int16_t(left);
    s.right = int16_t(left + 12);
    s.topRow = int16_t(topRow);
    s.bottomRow = int16_t(bottomRow);
    s.staff = int16_t(staff);
    s.doubt = 1;
    return s;
}

void ClearBands(Group& g, bool deleting) {
    int32_t symbolCount = int32_t(g.symbols.size());
    g.symbols.resize(g.symbols.size() + 16);
    g.Run([&](NoteRecord* notes, int32_t* count) {
        ClearBeamBands(g.staves.data(), 3, notes, count, g.symbols.data(), &symbolCount, g.traces.records,
                       kFirstStave, true, true, deleting);
    });
    g.symbols.resize(size_t(symbolCount));
}

TEST(NoteValueCleanups, BeamBandsClearSymbols) {
    // Rows 0 to 2 of staff 0 lie at y 260 to 280.
    struct Row {
        const char* name;
        int code, bandBottom, topRow, bottomRow, staff, weight;
        bool hit;
    } rows[] = {
        {"a rest touching the band by one row",                 kSymbolHalfRest,       260, 0, 2, 0, 0,   true },
        {"a rest clear of the band",                            kSymbolHalfRest,       259, 0, 2, 0, 0,   false},
        {"another symbol touching by one row",                  kSymbolQuarterRest,    260, 0, 2, 0, 0,   false},
        {"another symbol overlapping by a third of its height", kSymbolQuarterRest,    266, 0, 2, 0, 0,   true },
        {"on the next staff",                                   kSymbolHalfRest,       460, 0, 2, 1, 0,   true },
        {"a bar line",                                          kSymbolBarLine,        280, 0, 2, 0, 0,   false},
        {"a time signature digit",                              kSymbolTimeDigit0 + 3, 280, 0, 2, 0, 0,   false},
        {"an engine symbol",                                    kSymbolHalfRest,       280, 0, 2, 0, 100, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (bool deleting : {false, true}) {
            Group g;
            BeamOwner(g, r.bandBottom);
            if (r.staff) {
                // The next staff: the band moved with it, 200 rows lower.
                g.traces.records[kSlotUpRight][0].halves[kRightHalf].elementTop[0] += 200;
            }
            SymbolRecord s = Symbol(r.code, 260, r.topRow, r.bottomRow, r.staff);
            s.weight = int16_t(r.weight);
            g.symbols.push_back(s);
            ClearBands(g, deleting);
            if (deleting) {
                EXPECT_EQ(r.hit ? 0u : 1u, g.symbols.size());
            } else {
                ASSERT_EQ(1u, g.symbols.size());
                EXPECT_EQ(r.hit ? 1 + kDoubtMark : 1, g.symbols[0].doubt);
            }
        }
    }
}

TEST(NoteValueCleanups, BeamBandsClearHeads) {
    struct Row {
        const char* name;
        int ownerDoubt, otherDoubt, otherWeight;
        bool otherCrossesOwner;
        int otherThickness;
        int otherStem;  // steps of the other head's own stem along the owner's
        std::vector<uint32_t> kept;
    } rows[] = {
        {"a scanned head in the band goes",                                   2, 2, 0,   false, 8,  0, {0}   },
        {"a scanned head with a step of stem (a detection in a flag) goes",   2, 2, 0,   false, 8,  1, {0}   },
        {"a chord mate with a stem of its own along the owner's stays",       2, 2, 0,   false, 8,  3, {0, 1}},
        {"an engine head stays",                                              2, 2, 100, false, 8,  0, {0, 1}},
        {"a head whose own beam crosses the owner: the less sure owner goes", 5, 0, 0,   true,  8,  0, {1}   },
        {"a head whose own beam crosses the owner: the surer owner stays",    0, 2, 0,   true,  8,  0, {0}   },
        {"a thicker crossing beam wins over a surer owner",                   0, 2, 0,   true,  12, 0, {1}   },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (bool deleting : {false, true}) {
            Group g;
            BeamOwner(g).doubt = int16_t(r.ownerDoubt);
            // A head at x 280..306 whose box meets the band's rows.
            NoteRecord& b = g.Add(280, 28);
            b.top = 250;
            b.bottom = 270;
            b.doubt = int16_t(r.otherDoubt);
            b.weight = int16_t(r.otherWeight);
            if (r.otherStem) Stem(b, kSlotUpRight, r.otherStem);
            if (r.otherCrossesOwner) {
                // Its beam leaves its left edge leftwards over the owner's head.
                StemTraceHalf& h = g.traces.records[kSlotDownLeft][1].halves[kLeftHalf];
                Band(g.traces.records[kSlotDownLeft][1], kLeftHalf, 1, true, false, g.notes[0].top + 2, 100);
                h.elementBottom[0] = int16_t(h.elementTop[0] + r.otherThickness);
                Stem(b, kSlotDownLeft, 3);
            }
            ClearBands(g, deleting);
            if (deleting) {
                EXPECT_EQ(r.kept, g.Tags());
                continue;
            }
            ASSERT_EQ(2, g.Count());
            for (int i = 0; i < 2; i++) {
                const bool kept = std::find(r.kept.begin(), r.kept.end(), uint32_t(i)) != r.kept.end();
                const int before = i == 0 ? r.ownerDoubt : r.otherDoubt;
                EXPECT_EQ(kept ? before : before + kDoubtMark, g.notes[size_t(i)].doubt) << i;
            }
        }
    }
    // The four trace records leave with the note.
    Group g;
    g.Add(100, 16);
    g.Add(200, 16);
    for (int s = 0; s < 4; s++) g.traces.records[s][1].halves[0].count = uint8_t(s + 1);
    g.Run([&](NoteRecord* notes, int32_t* count) { DeleteNoteAndTraces(notes, count, g.traces.records, 0); });
    EXPECT_EQ((std::vector<uint32_t>{1}), g.Tags());
    for (int s = 0; s < 4; s++) EXPECT_EQ(s + 1, g.traces.records[s][0].halves[0].count);
}

// The drawn groups: heads of width 26 whose stems rise at their right edge
// from the head's middle (y 310) to y 230, three and a half spaces.
const int kHeadTop = 300;
const int kStemTop = 230;

struct DrawnGroup {
    pagedrawing::Page page{1000, 500};
    StaveRecord stave = Stave(280, 1, 0);
    std::vector<NoteRecord> notes = std::vector<NoteRecord>(kNoteTableRoom);
    int32_t count = 0;
    std::vector<SymbolRecord> symbols = std::vector<SymbolRecord>(kSymbolTableRoom);
    int32_t symbolCount = 0;

    // A scanned quarter head with its stem as the stem measurement gives it.
    NoteRecord& Head(int left) {
        NoteRecord& n = notes[size_t(count++)];
        std::memset(&n, 0, sizeof n);
        n.left = int16_t(left);
        n.right = int16_t(left + 26);
        n.top = kHeadTop;
        n.bottom = kHeadTop + kSpace;
        n.step = 16;
        n.duration = kDurationQuarter;
        n.space = kSpace;
        n.doubt = 2;
        n.confidence = 95;
        n.weight = 6;
        Stem(n, kSlotUpRight, 3, 13);
        pagedrawing::DrawHead(page, left + 13, kHeadTop + kSpace / 2, 26, kSpace);
        page.Fill(n.right - 2, kStemTop, n.right, kHeadTop + kSpace / 2);
        return n;
    }
    // Two heads joined at their stems' ends by a band of `thickness` rows.
    void Beamed(int left, int thickness) {
        Head(left);
        Head(left + 60);
        page.Fill(left + 24, kStemTop, left + 86, kStemTop + thickness - 1);
    }
    bool Run(bool handwritten = false) {
        return FindNoteValues(page.Plane(), &stave, 1, 0, notes.data(), &count, symbols.data(), &symbolCount,
                              handwritten);
    }
};

// Beams of one, two and three levels (bands of 2, 4.5 and 6 half spaces), a
// flag and a plain stem.
void DrawValues(DrawnGroup& g) {
    g.Beamed(100, 20);
    g.Beamed(300, 45);
    g.Beamed(500, 60);
    g.Head(700);
    for (int i = 0; i <= 24; i++) {
        const int y = kStemTop + int(i * 1.19);
        g.page.Fill(726 + i, y, 726 + i, y + 11);
    }
    g.Head(850);
}

TEST(NoteValues, StageOnDrawnBeamsAndFlags) {
    ReadingAbortFlag = 0;
    ReadingBusy = 0;
    DrawnGroup g;
    DrawValues(g);
    const int32_t progress = ReadingProgressValue;
    ASSERT_TRUE(g.Run());
    EXPECT_EQ(progress + 1, ReadingProgressValue.load()) << "one progress step";
    const struct {
        const char* name;
        int duration, beamed, doubt;
    } expected[] = {
        {"eighth beamed right", 4, 1, -4096},
        {"eighth beamed left",  4, 1, -4096},
        {"sixteenth",           3, 1, -4096},
        {"sixteenth",           3, 1, -4096},
        {"thirty-second",       2, 1, -4096},
        {"thirty-second",       2, 1, -4096},
        {"flagged eighth",      4, 0, 2    },
        {"quarter",             5, 0, 2    },
    };
    ASSERT_EQ(8, g.count);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(expected[i].name);
        const NoteRecord& n = g.notes[size_t(i)];
        EXPECT_EQ(expected[i].duration, n.duration);
        EXPECT_EQ(expected[i].beamed, n.beamed);
        EXPECT_EQ(expected[i].doubt, n.doubt);
        EXPECT_EQ(0, n.stemDown);
        EXPECT_EQ(1, n.stemRight);
    }
    EXPECT_EQ(1, g.notes[0].beamsRight);
    EXPECT_EQ(0, g.notes[1].beamsRight);

    // A handwritten page is left as it is; a cancelled read stops before any
    // value is set.
    DrawnGroup hand;
    DrawValues(hand);
    EXPECT_TRUE(hand.Run(true));
    EXPECT_EQ(progress + 1, ReadingProgressValue.load()) << "no step on a handwritten page";
    DrawnGroup cancelled;
    DrawValues(cancelled);
    ReadingAbortFlag = 1;
    EXPECT_FALSE(cancelled.Run());
    ReadingAbortFlag = 0;
    for (DrawnGroup* left : {&hand, &cancelled}) {
        ASSERT_EQ(8, left->count);
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(kDurationQuarter, left->notes[size_t(i)].duration);
            EXPECT_EQ(2, left->notes[size_t(i)].doubt);
        }
    }
}

TEST(NoteValues, StageCountsBeamletsOnce) {
    // A beamed pair under one beam half a space thick, with short beams as
    // thick reaching 22 pixels from one stem towards the other (shorter than a
    // beam run's least reach, 10 units), a quarter space below the beam and
    // each other: the edge probes of several directions find each one.
    const struct {
        const char* name;
        int stemNote, beamlets;  // the note whose stem carries them, how many
        int durations[2];
    } rows[] = {
        {"dotted eighth and sixteenth",   1, 1, {4, 3}},
        {"sixteenth and dotted eighth",   0, 1, {3, 4}},
        {"double-dotted eighth and 32nd", 1, 2, {4, 2}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        DrawnGroup g;
        g.Beamed(100, kSpace / 2);
        const int stem = g.notes[size_t(r.stemNote)].right - 2;
        for (int b = 1; b <= r.beamlets; b++) {
            const int top = kStemTop + b * (kSpace / 2 + kSpace / 4);
            if (r.stemNote == 1)
                g.page.Fill(stem - 22, top, stem, top + kSpace / 2 - 1);
            else
                g.page.Fill(stem, top, stem + 22, top + kSpace / 2 - 1);
        }
        ASSERT_TRUE(g.Run());
        ASSERT_EQ(2, g.count);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(r.durations[i], g.notes[size_t(i)].duration) << i;
            EXPECT_EQ(1, g.notes[size_t(i)].beamed) << i;
        }
    }
}

TEST(NoteValues, StageChoosesOneStemBeforeTheDecision) {
    // One scanned head on a page without ink: its candidates as measured.
    struct Row {
        const char* name;
        int upLength, upSupport, downLength, downSupport;
        int records, down, upAfter;  // records after, the first one's direction, its up length
    } rows[] = {
        {"a weak down candidate beside a solid up stem goes", 3, 4, 1, 2, 1, 0, 3},
        {"two solid diagonal stems make two records",         3, 4, 3, 4, 2, 1, 3},
        {"diagonal stems are cut to their support - 1",       3, 3, 3, 3, 2, 1, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DrawnGroup g;
        NoteRecord& n = g.notes[0];
        std::memset(&n, 0, sizeof n);
        n.left = 400;
        n.right = 426;
        n.top = kHeadTop;
        n.bottom = kHeadTop + kSpace;
        n.step = 16;
        n.duration = kDurationQuarter;
        n.space = kSpace;
        n.doubt = 2;
        n.weight = 6;
        Stem(n, kSlotUpRight, r.upLength, 13, r.upSupport);
        Stem(n, kSlotDownLeft, r.downLength, 13, r.downSupport);
        g.count = 1;
        ASSERT_TRUE(g.Run());
        ASSERT_EQ(r.records, g.count);
        EXPECT_EQ(r.down, g.notes[0].stemDown);
        EXPECT_EQ(r.upAfter, g.notes[0].stemLength[kSlotUpRight]);
        EXPECT_EQ(kDurationQuarter, g.notes[0].duration);
    }
}

// Two voices a second or a third apart print their heads side by side: the
// upper voice's head left with its stem down on its left edge, the lower
// voice's right with its stem up on its right edge. The stems leave on the
// outer sides and never meet, and both heads stay notes with their values.
TEST(NoteValues, StageKeepsVoicesSideBySide) {
    struct Row {
        const char* name;
        int upperDuration, upperStep, lowerDuration, lowerStep;
    } rows[] = {
        {"half over a quarter a third below",  kDurationHalf, 16, kDurationQuarter, 14},
        {"half over a quarter a second below", kDurationHalf, 16, kDurationQuarter, 15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DrawnGroup g;
        auto head = [&](int left, int step, int duration, int slot, int length) -> NoteRecord& {
            NoteRecord& n = g.notes[size_t(g.count++)];
            std::memset(&n, 0, sizeof n);
            n.left = int16_t(left);
            n.right = int16_t(left + 26);
            n.top = int16_t(kHeadTop + (16 - step) * kSpace / 2);
            n.bottom = int16_t(n.top + kSpace);
            n.step = int16_t(step);
            n.duration = duration;
            n.space = kSpace;
            n.doubt = 2;
            n.weight = kWeightRecognised;
            Stem(n, slot, length, 13);
            return n;
        };
        head(400, r.upperStep, r.upperDuration, kSlotDownLeft, 3);
        head(424, r.lowerStep, r.lowerDuration, kSlotUpRight, 4);
        ASSERT_TRUE(g.Run());
        ASSERT_EQ(2, g.count);
        const NoteRecord &upper = g.notes[0], &lower = g.notes[1];
        EXPECT_LE(upper.doubt, kDoubtAccepted);
        EXPECT_LE(lower.doubt, kDoubtAccepted);
        EXPECT_EQ(r.upperDuration, upper.duration);
        EXPECT_EQ(r.lowerDuration, lower.duration);
        EXPECT_EQ(1, upper.stemDown);
        EXPECT_EQ(0, lower.stemDown);
    }
}

// Small heads with a flag or a beam are grace notes, which take no time;
// small quarters and halves stay cue notes. Timed, every grace note made its
// bar a note too long, and rhythm correction made a tuplet of the normal
// notes beside it or dropped one.
TEST(NoteValues, SmallFlaggedOrBeamedHeadsAreGraceNotes) {
    DrawnGroup g;
    DrawValues(g);
    const bool small[] = {true, true, false, false, false, false, true, true};
    for (int i = 0; i < 8; i++) g.notes[size_t(i)].cue = g.notes[size_t(i)].cueCopy = small[i];
    ASSERT_TRUE(g.Run());
    const struct {
        const char* name;
        bool shorterThanAQuarter;
        int cue, grace;
    } expected[] = {
        {"small beamed",         true,  1, 1},
        {"small beamed",         true,  1, 1},
        {"sixteenth",            true,  0, 0},
        {"sixteenth",            true,  0, 0},
        {"thirty-second",        true,  0, 0},
        {"thirty-second",        true,  0, 0},
        {"small flagged eighth", true,  1, 1},
        {"small quarter",        false, 1, 0},
    };
    ASSERT_EQ(8, g.count);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(expected[i].name);
        const NoteRecord& n = g.notes[size_t(i)];
        EXPECT_EQ(expected[i].shorterThanAQuarter, n.duration < kDurationQuarter);
        EXPECT_EQ(expected[i].cue, n.cue);
        EXPECT_EQ(expected[i].grace, n.grace);
    }
}

std::vector<int> gAssembledDurations;

TEST(NoteValues, FinishStaveGroupRunsTheStageOnTheWorkingCopy) {
    DrawnGroup g;
    DrawValues(g);
    // The page image holds nothing: the stems and beams are in the copy.
    pagedrawing::Page blank(g.page.width, g.page.height);
    PageToRead page;
    page.image = blank.Plane();
    PageWorkingSet set;
    ASSERT_TRUE(set.Allocate());
    std::copy(g.notes.begin(), g.notes.begin() + g.count, set.notes.get());
    set.noteCount = g.count;
    ReadingPass pass;
    pass.page = &page;
    pass.firstCopy = g.page.bits.data();
    pass.staves = &g.stave;
    pass.staveCount = 1;
    pass.set = &set;
    StaveGroupStages stages = DefaultStaveGroupStages();
    stages.currentScorePage = [] { return 1; };
    stages.assembleStaveGroupStreams = [](ReadingPass& p, int) {
        gAssembledDurations.clear();
        for (int i = 0; i < p.set->noteCount; i++) gAssembledDurations.push_back(p.set->notes[i].duration);
        return true;
    };
    SetStaveGroupStages(stages);
    ReadingAbortFlag = 0;
    EXPECT_TRUE(FinishStaveGroup(pass, 0));
    SetStaveGroupStages(DefaultStaveGroupStages());
    EXPECT_EQ((std::vector<int>{4, 4, 3, 3, 2, 2, 4, 5}), gAssembledDurations);
}

}  // namespace notevalues_test
