// Shape descriptions, intensity adjustment, run matching and entry scores.
#include <gtest/gtest.h>

#include <string>

#include "classifierfixtures.h"
#include "reading/symbols/shapes.h"

namespace {

// One run of a list in the units of the packed bytes: a zone is 8 wide, so a whole row or column
// of eight zones has length 64 and centre 32. The dark field is 1 for a dark run and 0 for a light
// one; line is the list's row or column number times 8.
struct TestRun {
    int dark, centre, length, line;
};

// The list's first byte is its own size in bytes, counting the 4-byte head, so a size of 12 gives
// (12 - 4) / 4 = 2 runs.
std::vector<TestRun> RunsOfList(const uint8_t* list) {
    std::vector<TestRun> runs;
    for (int i = 0; i < (list[0] - 4) / 4; i++) {
        const uint8_t* r = list + 4 + 4 * i;
        runs.push_back({r[0], r[1], r[2], r[3]});
    }
    return runs;
}

// EXPECT_EQ on two vectors of runs needs this; being in the same namespace as TestRun, it is found
// by argument-dependent lookup from inside the standard library.
bool operator==(const TestRun& a, const TestRun& b) {
    return a.dark == b.dark && a.centre == b.centre && a.length == b.length && a.line == b.line;
}

// With a single run, each list takes 4 + 4 bytes, so the 8-byte head and 16 lists make 136, the
// size also stored in the first four bytes.
TEST(DescribeZoneShapeTest, FullGridIsOneDarkRunPerList) {
    std::vector<uint8_t> d = Describe(std::vector<uint8_t>(64, 15));
    ASSERT_EQ(d.size(), 8u + 16 * 8);
    EXPECT_EQ(ReadLe32(d.data()), 136);
    EXPECT_EQ(d[4], 8);
    EXPECT_EQ(d[5], 8);
    EXPECT_EQ(d[6], 100);
    const uint8_t* list = d.data() + 8;
    // Lists lie back to back and vary in size with their runs, so each one's first byte leads to
    // the next. The line numbers start again at 0 after eight lists.
    for (int i = 0; i < 16; i++, list += list[0]) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RunsOfList(list), (std::vector<TestRun>{
                                        {1, 32, 64, (i % 8) * 8}
        }));
    }
}

// A colour change needs two neighbouring zones of the new colour. In 9 0 0 9 9 0 0 0 the first two
// zones disagree, so the third makes the start light, and the runs cover zones 0 to 2, 3 to 4 and
// 5 to 7. A count of 8 is already dark.
TEST(DescribeZoneShapeTest, RunsChangeOnlyWhereTwoZonesAgree) {
    struct Case {
        const char* name;
        std::vector<uint8_t> row;
        std::vector<TestRun> runs;
    } cases[] = {
        {"light, dark, light",           {9, 0, 0, 9, 9, 0, 0, 0},  {{0, 12, 24, 0}, {1, 32, 16, 0}, {0, 52, 24, 0}}},
        {"isolated zone starts no run",  {0, 0, 0, 9, 0, 0, 0, 0},  {{0, 32, 64, 0}}                                },
        {"first two zones agree",        {9, 9, 0, 0, 0, 0, 0, 0},  {{1, 8, 16, 0}, {0, 40, 48, 0}}                 },
        {"third zone decides the start", {0, 9, 9, 9, 9, 9, 9, 9},  {{1, 32, 64, 0}}                                },
        {"change at the last position",  {0, 0, 0, 0, 0, 0, 8, 8},  {{0, 24, 48, 0}, {1, 56, 16, 0}}                },
        {"lone last zone",               {0, 0, 0, 0, 0, 0, 0, 15}, {{0, 32, 64, 0}}                                },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> counts(64, 0);
        // Only the first row is filled, and its list comes first, straight after the 8-byte head.
        std::copy(c.row.begin(), c.row.end(), counts.begin());
        std::vector<uint8_t> d = Describe(counts);
        EXPECT_EQ(RunsOfList(d.data() + 8), c.runs);
    }
}

// Intensity is the sum of the counts as a whole percentage of 64 x 15. A gap of 5 points or less
// is left alone. From 7 towards 70 the counts pass 53 and 60 percent and stop at 10, which gives
// 66. Where 0 and 15 hold still, the target may be out of reach: the mixed grid ends at 50 percent
// when raised to 100, and at 25 when lowered to 0.
TEST(AdjustZoneIntensityTest, MovesMiddleCountsTowardsTheTarget) {
    std::vector<uint8_t> sevens(64, 7);  // intensity 46
    std::vector<uint8_t> mixed(64, 0);   // 16 x 15 and 16 x 7: intensity 36
    for (int i = 0; i < 16; i++) mixed[size_t(i)] = 15, mixed[size_t(16 + i)] = 7;
    struct Case {
        const char* name;
        std::vector<uint8_t> counts;
        int target;
        uint8_t first, middle, last;  // counts 0, 16 and 63 afterwards
    } cases[] = {
        {"5 points below",          sevens, 51,  7,  7,  7 },
        {"5 points above",          sevens, 41,  7,  7,  7 },
        {"raised to the full grid", sevens, 100, 15, 15, 15},
        {"lowered to nothing",      sevens, 0,   0,  0,  0 },
        {"stops within 5 points",   sevens, 70,  10, 10, 10},
        {"0 and 15 never move",     mixed,  100, 15, 15, 0 },
        {"lowering keeps 15",       mixed,  0,   15, 0,  0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> counts = c.counts;
        AdjustZoneIntensity(counts.data(), c.target);
        EXPECT_EQ(counts[0], c.first);
        EXPECT_EQ(counts[16], c.middle);
        EXPECT_EQ(counts[63], c.last);
    }
    std::vector<uint8_t> counts = sevens, out(kMaxShapeDescriptionBytes);
    // The counts are adjusted in place, to an actual intensity of 66, while the description
    // records the 70 asked for.
    DescribeZoneShape(counts.data(), 70, out.data());
    EXPECT_EQ(out[6], 70);  // the target stands for the intensity
    EXPECT_EQ(counts[5], 10);
}

// Inverse of RunsOfList. The size must fit in one byte, which limits a list to 62 runs.
std::vector<uint8_t> PackedList(const std::vector<TestRun>& runs) {
    std::vector<uint8_t> list = {uint8_t(4 + 4 * runs.size()), 0, 0, 0};
    for (const TestRun& r : runs) {
        list.push_back(uint8_t(r.dark));
        list.push_back(uint8_t(r.centre));
        list.push_back(uint8_t(r.length));
        list.push_back(uint8_t(r.line));
    }
    return list;
}

// Position is the reference centre minus the candidate centre, so a move to the right is negative:
// 24 - 48 = -24. A move of one zone, 8 units, counts as none, and so does any change to a run only
// one zone long. A long run without a partner of its colour costs its whole length. In the last
// case, pairing with the first candidate run instead of the nearest would give a position of -32
// and a penalty of 16.
TEST(MatchRunListsTest, LongRunsThatMoveOrResizeCount) {
    struct Case {
        const char* name;
        std::vector<TestRun> reference, candidate;
        int position, penalty;
    } cases[] = {
        {"same",                 {{1, 32, 64, 0}},               {{1, 32, 64, 0}},                 0,   0 },
        {"moved three zones",    {{1, 24, 32, 0}},               {{1, 48, 32, 0}},                 -24, 0 },
        {"moved one zone",       {{1, 32, 32, 0}},               {{1, 40, 32, 0}},                 0,   0 },
        {"shrunk",               {{1, 32, 64, 0}},               {{1, 32, 16, 0}},                 0,   48},
        {"short run moved",      {{1, 8, 8, 0}},                 {{1, 40, 8, 0}},                  0,   0 },
        {"no run of its colour", {{1, 32, 64, 0}},               {{0, 32, 64, 0}},                 0,   64},
        {"short run unmatched",  {{1, 4, 8, 0}, {0, 36, 56, 0}}, {{0, 32, 64, 0}},                 0,   0 },
        {"nearest of two",       {{1, 24, 32, 0}},               {{1, 56, 16, 0}, {1, 28, 32, 0}}, 0,   0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> ref = PackedList(c.reference), cand = PackedList(c.candidate);
        RunListBuffer a, b;
        // Starting from -1 shows that both outputs are set, not added to.
        int penalty = -1, runs = -1;
        EXPECT_EQ(MatchRunLists(ref.data(), cand.data(), &penalty, &runs, &a, &b), c.position);
        EXPECT_EQ(penalty, c.penalty);
        EXPECT_EQ(runs, int(c.reference.size()));
    }
}

// For the slight line the sums are 28 for x, 1 for y, 140 for x squared and 7 for xy, so the
// divisor is 8 x 140 - 28 x 28 = 336 and the slope about 0.083, under the limit. The steep line's
// slope of 3 is cut to 0.095. A single point has no slope, so the fit fails and both outputs
// become 0.
TEST(FitLineTest, FitsLeastSquaresAndClipsTheSlope) {
    int32_t x[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    int32_t slight[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    int32_t steep[8] = {5, 8, 11, 14, 17, 20, 23, 26};
    double slope, intercept;
    ASSERT_TRUE(FitLine(x, slight, 8, &slope, &intercept));
    EXPECT_NEAR(slope, 28.0 / 336, 1e-12);
    EXPECT_NEAR(intercept, -56.0 / 336, 1e-12);
    ASSERT_TRUE(FitLine(x, steep, 8, &slope, &intercept));
    EXPECT_DOUBLE_EQ(slope, 0.095);
    EXPECT_DOUBLE_EQ(intercept, 5.0);  // through the first point
    EXPECT_FALSE(FitLine(x, steep, 1, &slope, &intercept));
    EXPECT_EQ(slope, 0.0);
    EXPECT_EQ(intercept, 0.0);
}

// One entry holding one shape, with thresholds when safe is given.
ShapeClassifierTables OneShapeEntry(const std::vector<uint8_t>& shape, int safe = -1, int maybe = 0) {
    // A negative safe value adds no threshold item at all, which is a different case from
    // thresholds of 0.
    ShapeEntryDraft d;
    d.family = kShapeFamilyMarks;
    d.typeCode = 150;
    if (safe >= 0) AddThresholdItem(d.items, uint32_t(safe), uint32_t(maybe));
    d.shapes = {shape};
    return MakeShapeTables({d});
}

TEST(CompareShapesTest, ShiftedBarIsHalfForgivenByTheFittedLine) {
    // Every row's dark run moves three zones right: a residual of 8 a row,
    // which the fitted line halves, and a length penalty of 16 a row; the
    // six columns change colour: 64 for each. 10 x (8 x 20 + 384) / 24.
    std::vector<uint8_t> reference = Describe(BlockCounts(0, 7, 0, 3));
    // The lone light zone at the end of each row starts no run, so the dark run goes from centre
    // 16, length 32 to centre 44, length 40, and the light one from centre 48, length 32 to centre
    // 12, length 24. The moves sum to -28 + 36 = 8 and the length changes to 8 + 8 = 16. The
    // divisor 24 is the reference's run count: two in each row, one in each column.
    std::vector<uint8_t> candidate = Describe(BlockCounts(0, 7, 3, 6));
    ShapeClassifierTables t = OneShapeEntry(reference);
    RunListBuffer a, b;
    uint8_t category = 9;
    EXPECT_EQ(CompareShapes(reference.data(), candidate.data(), ShapeEntryView{t.entries.data()}, &category,
                            &a, &b),
              226u);
    EXPECT_EQ(category, kShapeMaybe);

    // Both limits are exclusive: a difference of 226 is safe under 227 but not under 226, and is
    // no match when maybe is 226. Halfway from 216 to 236 the score has dropped from 90 to 85.
    struct Case {
        const char* name;
        int safe, maybe;
        int score, category;
    } cases[] = {
        {"no thresholds: maybe",   -1,  0,   90, kShapeMaybe},
        {"just safe",              227, 400, 91, kShapeSafe },
        {"maybe at the safe edge", 226, 236, 90, kShapeMaybe},
        {"maybe halfway",          216, 236, 85, kShapeMaybe},
        {"beyond maybe",           100, 226, 0,  kShapeNone },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeClassifierTables entry = OneShapeEntry(reference, c.safe, c.maybe);
        EXPECT_EQ(ScoreShapeEntry(entry, 0, candidate.data(), &category, &a, &b), c.score);
        EXPECT_EQ(category, c.category);
    }
}

TEST(CompareShapesTest, IdenticalScoresFullAndUnlikeListsDoNotCompare) {
    std::vector<uint8_t> shape = Describe(BlockCounts(2, 5, 1, 6));
    ShapeClassifierTables safe = OneShapeEntry(shape, 50, 120);
    RunListBuffer a, b;
    uint8_t category;
    EXPECT_EQ(ScoreShapeEntry(safe, 0, shape.data(), &category, &a, &b), 100);
    EXPECT_EQ(category, kShapeSafe);
    // Without thresholds even an exact match is only a maybe, so it stops at 90.
    EXPECT_EQ(ScoreShapeEntry(OneShapeEntry(shape), 0, shape.data(), &category, &a, &b), 90);

    std::vector<uint8_t> other = shape;
    // Byte 4 is one of the two list counts in the head, 8 for this grid; descriptions that
    // disagree on it are refused before any score is given.
    other[4] = 7;
    EXPECT_EQ(
        CompareShapes(shape.data(), other.data(), ShapeEntryView{safe.entries.data()}, &category, &a, &b),
        kNotComparable);
    EXPECT_EQ(category, kShapeNone);
    EXPECT_EQ(ScoreShapeEntry(safe, 0, other.data(), &category, &a, &b), 0);
}

// The full score can only come from the second shape, so stopping at the first, or averaging the
// two, would fail here.
TEST(CompareShapesTest, TheBestShapeOfTheEntryCounts) {
    ShapeClassifierTables t = TinyShapeTables();
    std::vector<uint8_t> candidate = Describe(BlockCounts(1, 6, 2, 5));  // the entry's second shape
    RunListBuffer a, b;
    uint8_t category;
    EXPECT_EQ(ScoreShapeEntry(t, 0, candidate.data(), &category, &a, &b), 100);
    EXPECT_EQ(category, kShapeSafe);
}

// Kept outside the test because the hook's lambda captures nothing.
std::string gLastMessage;

TEST(FindShapeHeaderTest, GivesTheSampleHeaderOrSaysThereIsNone) {
    ClassifierHooks hooks;
    hooks.showMessage = [](const char* text) { gLastMessage = text; };
    SetClassifierHooks(hooks);
    ShapeClassifierTables t = TinyShapeTables();
    const uint8_t* header = FindShapeHeader(t, 0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header[kSampleTypeCode], 1);
    EXPECT_EQ(header[kSampleRows], 0x93);
    EXPECT_TRUE(gLastMessage.empty());
    // An entry starts with its own size in two bytes, so the first entry's size is the offset of
    // the second, the mark, which was built without a header.
    EXPECT_EQ(FindShapeHeader(t, ReadLe16(t.entries.data())), nullptr);
    EXPECT_EQ(gLastMessage, "No music block found!");
    // Puts back empty hooks, so that later tests don't write to gLastMessage.
    SetClassifierHooks({});
}

}  // namespace
