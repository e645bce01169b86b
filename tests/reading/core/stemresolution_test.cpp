// The stem candidate passes on small groups of heads whose candidates are set
// by hand: what each pass keeps, cuts and marks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "reading/core/stemresolution.h"
#include "reading/core/stemtracing.h"

namespace stemresolution_test {

// Five-line staves with a space of 20 pixels (u = 3), 200 pixels apart.
const int kSpace = 20;

StaveRecord Stave(int top, int staffInSystem, int system) {
    StaveRecord s{};
    s.left = 0;
    s.right = 1000;
    s.top = int16_t(top);
    s.bottom = int16_t(top + 4 * kSpace);
    s.lineCount = 5;
    s.lineThickness = 2;
    s.staffInSystem = int16_t(staffInSystem);
    s.system = int16_t(system);
    s.curveMidX = 500;
    s.curveMidY = s.curveRightY = int16_t(top);
    return s;
}

struct Group {
    std::vector<StaveRecord> staves = {Stave(100, 1, 0), Stave(300, 1, 1), Stave(540, 1, 2)};
    std::vector<NoteRecord> notes;

    // A head at step `step` (20 the top line, 12 the bottom line) on the
    // second stave.
    NoteRecord& Add(int left, int step, int duration = kDurationQuarter, int weight = 0) {
        NoteRecord n;
        std::memset(&n, 0, sizeof n);
        n.left = int16_t(left);
        n.right = int16_t(left + 26);
        n.step = int16_t(step);
        n.top = int16_t(300 + (20 - step) * kSpace / 2 - kSpace / 2);
        n.bottom = int16_t(n.top + kSpace);
        n.duration = duration;
        n.weight = int16_t(weight);
        n.space = kSpace;
        n.doubt = 2;
        notes.push_back(n);
        return notes.back();
    }
    int32_t Count() const { return int32_t(notes.size()); }
};

// A stem candidate: length in spaces, x byte and support.
void Stem(NoteRecord& n, int slot, int length, int x = 12, int support = 0) {
    n.stemLength[slot] = int16_t(length);
    n.stemOffset[slot] = int16_t(x | ((support ? support : length + 1) << 8));
}

std::vector<int> Lengths(const NoteRecord& n) {
    return {n.stemLength[0], n.stemLength[1], n.stemLength[2], n.stemLength[3]};
}

TEST(StemResolution, StemmedWholeNotes) {
    const struct {
        const char* name;
        int slot, length, support, x, weight;
        int duration, weightAfter;
    } cases[] = {
        {"a credible up stem on the edge makes a half note",        kSlotUpRight,  3, 4, 12, 0,   kDurationHalf,  0 },
        {"an engine whole note so changed is marked 99",            kSlotUpRight,  3, 4, 12, 100, kDurationHalf,  99},
        {"a credible down stem at the left too",                    kSlotDownLeft, 2, 3, 12, 0,   kDurationHalf,  0 },
        {"a credible stem standing inside the head keeps it whole", kSlotUpRight,  3, 4, 15, 0,   kDurationWhole,
         0                                                                                                          },
        {"a stem the tracer lost after one band is not credible",   kSlotUpRight,  3, 2, 12, 0,   kDurationWhole,
         0                                                                                                          },
        {"an up stem at the left is not the usual stem",            kSlotUpLeft,   3, 4, 12, 0,   kDurationWhole, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Group g;
        NoteRecord& n = g.Add(200, 16, kDurationWhole, c.weight);
        Stem(n, c.slot, c.length, c.x, c.support);
        ResolveStemmedWholeNotes(g.notes.data(), g.Count(), g.staves.data(), 3, 1);
        EXPECT_EQ(c.duration, g.notes[0].duration);
        EXPECT_EQ(c.weightAfter, g.notes[0].weight);
    }
    // Engine whole notes a third apart in one column: the edges of the heads
    // below (or above) the top (or bottom) one read as a stem of as many
    // spaces. Only a stroke reaching on beyond the column is a stem.
    const struct {
        const char* name;
        int slot, length, steps[2];  // the candidate, the heads stacked on
        int duration;
    } chords[] = {
        {"a down column of two heads",          kSlotDownLeft, 2, {14, 12}, kDurationWhole},
        {"an up column of two heads",           kSlotUpRight,  2, {18, 20}, kDurationWhole},
        {"a stem two spaces beyond the column", kSlotDownLeft, 4, {14, 12}, kDurationHalf },
        {"heads a fourth apart are no column",  kSlotDownLeft, 2, {13, 11}, kDurationHalf },
    };
    for (const auto& c : chords) {
        SCOPED_TRACE(c.name);
        Group g;
        Stem(g.Add(200, 16, kDurationWhole, 100), c.slot, c.length, 12);
        for (int step : c.steps) g.Add(200, step, kDurationWhole, 100);
        ResolveStemmedWholeNotes(g.notes.data(), g.Count(), g.staves.data(), 3, 1);
        EXPECT_EQ(c.duration, g.notes[0].duration);
        for (size_t i = 1; i < g.notes.size(); i++) EXPECT_EQ(kDurationWhole, g.notes[i].duration);
    }
    // A doubtful whole note over another whole note becomes sure.
    Group g;
    g.Add(200, 16, kDurationWhole).doubt = 5;
    g.Add(210, 12, kDurationWhole);
    ResolveStemmedWholeNotes(g.notes.data(), g.Count(), g.staves.data(), 3, 1);
    EXPECT_EQ(0, g.notes[0].doubt);
}

TEST(StemResolution, StemsIntoNeighbourStaves) {
    Group g;
    // Above the second stave (step 26: three spaces above its top line): an up
    // stem of 4 spaces ends beyond the first stave's bottom line (180).
    Stem(g.Add(200, 26), kSlotUpRight, 4);
    // The same with a stem of 2 spaces, and with a down stem as well.
    Stem(g.Add(300, 26), kSlotUpRight, 2);
    NoteRecord& both = g.Add(400, 26);
    Stem(both, kSlotUpLeft, 4, 12);
    Stem(both, kSlotDownLeft, 3);
    // Below the stave, near the next one: a down stem of 2 spaces reaches its
    // top line; a stemless whole note there stays a note.
    Stem(g.Add(500, 0), kSlotDownRight, 2);
    g.Add(600, 0, kDurationWhole);
    DropStemsIntoNeighbourStaves(g.notes.data(), g.Count(), g.staves.data(), 3, 1);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), Lengths(g.notes[0]));
    EXPECT_EQ(0, StemSupport(g.notes[0], kSlotUpRight));
    EXPECT_EQ(kDoubtDropped, g.notes[0].doubt);
    EXPECT_EQ((std::vector<int>{0, 2, 0, 0}), Lengths(g.notes[1]));
    EXPECT_EQ(2, g.notes[1].doubt);
    EXPECT_EQ((std::vector<int>{0, 0, 3, 0}), Lengths(g.notes[2]));
    EXPECT_EQ(2, g.notes[2].doubt);
    EXPECT_EQ(kDoubtDropped, g.notes[3].doubt);
    EXPECT_EQ(2, g.notes[4].doubt);
}

TEST(StemResolution, VoicePairKeepsItsTwoStems) {
    for (bool third : {false, true}) {
        SCOPED_TRACE(third ? "a higher head on the upper head's right cancels"
                           : "upper up-right, lower down-left");
        Group g;
        NoteRecord& upper = g.Add(200, 17);
        for (int slot = 0; slot < 4; slot++) Stem(upper, slot, 3);
        NoteRecord& lower = g.Add(226, 15);
        for (int slot = 0; slot < 4; slot++) Stem(lower, slot, 3);
        if (third) g.Add(227, 19);
        PairVoiceStems(g.notes.data(), g.Count(), g.staves.data(), 3, 1);
        if (!third) {
            EXPECT_EQ((std::vector<int>{0, 3, 0, 0}), Lengths(g.notes[0]));
            EXPECT_EQ((std::vector<int>{0, 0, 3, 0}), Lengths(g.notes[1]));
            EXPECT_EQ(0, StemSupport(g.notes[0], kSlotDownLeft));
        } else {
            EXPECT_EQ(3, g.notes[0].stemLength[kSlotDownLeft]);
            EXPECT_EQ(3, g.notes[1].stemLength[kSlotUpRight]);
        }
    }
}

TEST(StemResolution, ChordStemDirections) {
    const struct {
        const char* name;
        std::vector<int> others;  // steps of heads in the same column
        int diagonal;             // 0: slots 0 and 3, 1: slots 1 and 2
        int up, down;             // lengths of the diagonal pair
        std::vector<int> after;
    } cases[] = {
        {"heads below only: the up stems stay",       {12},     1, 3, 4, {0, 3, 0, 0}},
        {"heads above only: the down stems stay",     {20},     1, 3, 4, {0, 0, 4, 0}},
        {"a middle head keeps the shorter up stem",   {12, 20}, 1, 2, 4, {0, 2, 0, 0}},
        {"a middle head keeps the shorter down stem", {12, 20}, 0, 4, 2, {0, 0, 0, 2}},
        {"no other head: both stay",                  {},       1, 3, 4, {0, 3, 4, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Group g;
        NoteRecord& a = g.Add(200, 16);
        Stem(a, c.diagonal ? kSlotUpRight : kSlotUpLeft, c.up, 12);
        Stem(a, c.diagonal ? kSlotDownLeft : kSlotDownRight, c.down, 12);
        for (int step : c.others) g.Add(202, step);
        ResolveChordStemDirections(g.notes.data(), g.Count(), g.staves.data(), 3, 1);
        EXPECT_EQ(c.after, Lengths(g.notes[0]));
    }
}

TEST(StemResolution, UpCandidateEndingAtTheTopHeadOfADownChord) {
    // A head at step 14 with a stem down and an up candidate on one side,
    // under a head at step 18 in its column (its top at y 310).
    const struct {
        const char* name;
        bool right;          // the side of every candidate
        int up;              // the lower head's up candidate, in spaces
        int topUp, topDown;  // the top head's candidates
        std::vector<int> after;
    } cases[] = {
  // clang-format off
        {"ending at a top head that stems down: the chord's own stem", false, 2, 0, 5, {0, 0, 3, 0}},
        {"running on past the top head: a stem of its own",            false, 4, 0, 5, {4, 0, 3, 0}},
        {"a top head with an up candidate as well decides nothing",    false, 2, 2, 5, {2, 0, 3, 0}},
        {"a top head without a stem down is no down chord",            false, 2, 0, 0, {2, 0, 3, 0}},
        {"stems down at the right stand by another voice's heads",     true,  2, 0, 5, {0, 2, 0, 3}},
  // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int up = c.right ? kSlotUpRight : kSlotUpLeft, down = c.right ? kSlotDownRight : kSlotDownLeft;
        Group g;
        NoteRecord& a = g.Add(200, 14);
        Stem(a, up, c.up);
        Stem(a, down, 3);
        NoteRecord& top = g.Add(200, 18);
        if (c.topUp) Stem(top, up, c.topUp);
        if (c.topDown) Stem(top, down, c.topDown);
        ResolveChordStemDirections(g.notes.data(), g.Count(), g.staves.data(), 3, 1);
        EXPECT_EQ(c.after, Lengths(g.notes[0]));
    }
}

TEST(StemResolution, RightStemThatIsOneLineWithTheNextHeadsLeftStem) {
    Group g;
    NoteRecord& a = g.Add(200, 16);
    Stem(a, kSlotUpRight, 3, 13);
    Stem(a, kSlotDownLeft, 3, 12);
    // The next head's left stem stands where a's right stem does, deeper in
    // its own head (smaller x byte): a loses its right stem.
    NoteRecord& b = g.Add(228, 10);
    Stem(b, kSlotUpLeft, 3, 12);
    // A later head without any left stem is not compared.
    g.Add(229, 22);
    ResolveChordStemDirections(g.notes.data(), g.Count(), g.staves.data(), 3, 1);
    EXPECT_EQ((std::vector<int>{0, 0, 3, 0}), Lengths(g.notes[0]));
}

TEST(StemResolution, FlipsIntoChordsOfTheOtherDirection) {
    // A head at step 14 with an up stem on its right, and down-stemmed heads
    // (stems on their left) at the listed steps in its column.
    struct Row {
        const char* name;
        int length;
        std::vector<int> mates;
        bool flips;
    } rows[] = {
        {"one opposite head in reach is not enough",               6, {17},     false},
        {"two opposite heads in reach flip the stem",              6, {17, 19}, true },
        {"a stub between two opposite heads joins their chord",    1, {12, 16}, true },
        {"a stem of its own between them is another voice's head", 6, {12, 16}, false},
        {"a stub with an opposite head on one side only stays",    1, {16, 18}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g;
        NoteRecord& a = g.Add(200, 14);
        Stem(a, kSlotUpRight, r.length);
        a.stemRight = 1;
        for (int step : r.mates) {
            NoteRecord& b = g.Add(190, step);
            b.stemDown = 1;
            b.beamsRight = 1;
        }
        FlipStemsIntoChords(g.notes.data(), g.Count());
        EXPECT_EQ(r.flips, g.notes[0].stemDown);
        EXPECT_EQ(!r.flips, g.notes[0].stemRight);
        EXPECT_EQ(r.flips, g.notes[0].beamsRight);
    }
}

TEST(StemResolution, ClampsWeakerSlotsBesideASolidStem) {
    Group g;
    NoteRecord& n = g.Add(200, 16);
    Stem(n, kSlotUpRight, 3, 12, 4);   // solid
    Stem(n, kSlotDownLeft, 3, 12, 1);  // weak support: cut to 0
    Stem(n, kSlotUpLeft, 3, 3, 3);     // stands outside the head: cut to support - 1
    Stem(n, kSlotDownRight, 2, 12, 3);
    ClampStemLengthsToSupport(g.notes.data(), g.Count(), g.staves.data(), 3, 1);
    EXPECT_EQ((std::vector<int>{2, 3, 0, 2}), Lengths(g.notes[0]));
}

TEST(StemResolution, DropsStemsAtBarLines) {
    Group g;
    NoteRecord& n = g.Add(200, 16);
    Stem(n, kSlotUpLeft, 2, 12);
    Stem(n, kSlotUpRight, 2, 4);  // 2 units right of the head: where the bar line stands
    Stem(n, kSlotDownRight, 2, 12);
    SymbolRecord bar;
    std::memset(&bar, 0, sizeof bar);
    bar.code = kSymbolBarLine;
    bar.left = 232;
    bar.right = 234;
    DropStemsAtBarLines(g.notes.data(), g.Count(), g.staves.data(), 3, 1, &bar, 1);
    EXPECT_EQ((std::vector<int>{2, 0, 0, 2}), Lengths(g.notes[0]));
}

TEST(StemResolution, TrimsStemsThroughRelatedHeads) {
    Group g;
    // Two heads of one up stem; the lower one's candidate runs through the
    // upper head and is cut by their distance (two spaces).
    NoteRecord& low = g.Add(200, 12);
    Stem(low, kSlotUpRight, 5, 12);
    NoteRecord& high = g.Add(200, 16);
    Stem(high, kSlotUpRight, 3, 12);
    TrimStemsAtNeighbourHeads(g.notes.data(), g.Count(), g.staves.data(), 3, 1);
    EXPECT_EQ(3, g.notes[0].stemLength[kSlotUpRight]);
    EXPECT_EQ(3, g.notes[1].stemLength[kSlotUpRight]);
}

}  // namespace stemresolution_test
