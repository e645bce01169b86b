// The clean-up of a stave's classifier matches: rest variants, parts merged,
// time digits paired, overlaps settled, and the scan's candidate table.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reading/core/bigsymbols.h"
#include "reading/core/staves.h"
#include "reading/core/symbolcleanup.h"
#include "reading/symbols/classifierdata.h"

namespace symbolcleanup_test {

// Runs the clean-up passes on short hand-made lists of matches and checks which records survive,
// in what order and with what doubt. Match makes a record and Add appends it to the fixture's
// table. A pass then works on that table in place, and one that adds or removes records changes
// count_ too. The fixture replaces the global classifier tables for each test, so part counts must
// be set before the pass that needs them.
const int kSpace = 16;
const double kHalf = kSpace / 2.0;

StaveRecord Stave() {
    StaveRecord s{};
    s.left = 40;
    s.right = 760;
    s.top = 100;
    s.bottom = int16_t(100 + 4 * kSpace);
    s.lineCount = 5;
    s.lineThickness = 2;
    s.kind = kStaveNormal;
    s.staffInSystem = 1;
    s.curveMidX = 400;
    s.curveMidY = s.curveRightY = 100;
    s.gapStartX = s.gapEndX = -1;
    return s;
}

// Doubt is 0 at confidence 93 and falls as confidence rises. The integer division cuts towards
// zero, so 96 gives -7 and 92 gives 2.
SymbolRecord Match(int code, int left, int confidence, int part = 0, int partWeight = 7) {
    SymbolRecord r{};
    r.code = int16_t(code);
    r.left = int16_t(left);
    r.right = int16_t(left + 2 * kSpace);
    r.confidence = int16_t(confidence);
    r.doubt = int16_t((93 - confidence) * 5 / 2);
    r.part = int16_t(part);
    r.partWeight = int16_t(partWeight);
    r.topRow = 4;
    r.bottomRow = 8;
    r.space = kSpace;
    return r;
}

class SymbolCleanUp : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy must be taken before the next line replaces the tables, since TearDown puts it
        // back.
        saved_ = std::make_unique<XxXTables>(gSymbolClassifierTables);
        gSymbolClassifierTables = XxXTables();
        SetStaveDrawingUnits(&stave_, 0);
    }
    void TearDown() override { gSymbolClassifierTables = *saved_; }
    void Add(const SymbolRecord& r) { symbols_[size_t(count_++)] = r; }
    std::vector<int> Codes() const {
        std::vector<int> c;
        for (int i = 0; i < count_; i++) c.push_back(symbols_[size_t(i)].code);
        return c;
    }

    std::unique_ptr<XxXTables> saved_;
    StaveRecord stave_ = Stave();
    // Sized to the full room from the start, so a pass that appends can write past count_ without
    // the vector growing.
    std::vector<SymbolRecord> symbols_ = std::vector<SymbolRecord>(kSymbolTableRoom);
    int32_t count_ = 0;
};

// The match at 211 is 11 pixels from the first, inside the limit of 12, and takes over its place
// in the list.
TEST_F(SymbolCleanUp, ASinglePartMatchSwallowsItsRepeats) {
    Add(Match(69, 200, 95));
    Add(Match(69, 204, 94));
    Add(Match(69, 211, 97));  // within 1.5h (12): better, gives the box
    Add(Match(69, 240, 96));  // beyond 1.5h: a symbol of its own
    Add(Match(68, 205, 96));  // another code
    MergeSymbolPieces(&stave_, 1, 0, symbols_.data(), 0, &count_, kHalf);
    ASSERT_EQ((std::vector<int>{69, 69, 68}), Codes());
    EXPECT_EQ(97, symbols_[0].confidence);
    EXPECT_EQ(211, symbols_[0].left);
    EXPECT_EQ((93 - 97) * 5 / 2, symbols_[0].doubt);
    EXPECT_EQ(240, symbols_[1].left);
}

// A lone part near the stave's left edge survives but loses 5 confidence, 96 to 91, and its doubt
// follows: (93 - 91) * 5 / 2 = 5. The same part 400 pixels in is removed.
TEST_F(SymbolCleanUp, APartOfATwoPartClefCountsOnlyAtTheStaveStart) {
    // A part count of 1 stands for two parts, numbered 0 and 1.
    gSymbolClassifierTables.typePartCounts[2] = 1;
    Add(Match(2, stave_.left + 10, 96));
    Add(Match(2, stave_.left + 400, 96));
    MergeSymbolPieces(&stave_, 1, 0, symbols_.data(), 0, &count_, kHalf);
    ASSERT_EQ(1, count_);
    EXPECT_EQ(stave_.left + 10, symbols_[0].left);
    EXPECT_EQ(91, symbols_[0].confidence);
    EXPECT_EQ(5, symbols_[0].doubt);
}

TEST_F(SymbolCleanUp, BothPartsOfATwoPartSymbolMerge) {
    gSymbolClassifierTables.typePartCounts[70] = 1;
    Add(Match(70, 300, 95, 0));
    Add(Match(70, 306, 97, 1));
    MergeSymbolPieces(&stave_, 1, 0, symbols_.data(), 0, &count_, kHalf);
    ASSERT_EQ(1, count_);
    // The merged confidence is the mean of both parts, (95 + 97) / 2.
    EXPECT_EQ(96, symbols_[0].confidence);
    EXPECT_EQ(306, symbols_[0].left);  // the box of the better part
}

// Confidence 93 starts all three digits at doubt 0. Each gets 10 added, and the two that stand 2
// pixels apart in adjoining rows get 79 taken off; the third is 200 pixels away.
TEST_F(SymbolCleanUp, TimeDigitsArePairedAcrossRows) {
    SymbolRecord upper = Match(35, 300, 93), lower = Match(36, 302, 93), lone = Match(36, 500, 93);
    lower.topRow = 8;
    lower.bottomRow = 12;
    Add(upper);
    Add(lower);
    Add(lone);
    PairTimeDigits(symbols_.data(), 0, count_);
    EXPECT_EQ(0 + 10 - 79, symbols_[0].doubt);
    EXPECT_EQ(0 + 10 - 79, symbols_[1].doubt);
    EXPECT_EQ(0 + 10, symbols_[2].doubt);
}

// Variants go behind the four originals in the order of their sources: 68 adds 67 and 66, then 67
// adds 68 and 66. The 66 with doubt 30 adds none. Code 82 becomes 3 in place.
TEST_F(SymbolCleanUp, RestVariantsAndClefCodes) {
    SymbolRecord eighth = Match(68, 200, 95), sixteenth = Match(67, 300, 95, 1),
                 unsure = Match(66, 400, 80, 1);
    eighth.topRow = 8;
    unsure.doubt = 30;
    Add(eighth);
    Add(sixteenth);
    Add(unsure);
    Add(Match(82, 500, 95));
    AddRestVariants(symbols_.data(), 0, &count_);
    ConvertClassifierClefs(symbols_.data(), 0, count_);
    EXPECT_EQ((std::vector<int>{68, 67, 66, 3, 67, 66, 68, 66}), Codes());
    EXPECT_EQ(1, symbols_[4].part);
    EXPECT_EQ(1, symbols_[5].part);
    EXPECT_EQ(0, symbols_[6].part);
    EXPECT_EQ(1, symbols_[7].part);
}

TEST_F(SymbolCleanUp, OverlapsAreSettledByDoubtAndSupport) {
    struct Case {
        const char* name;
        SymbolRecord a, b;
        std::vector<int> codes;
    };
    // The doubts are -7 and 2, so the 67 wins the first case although it is added second.
    SymbolRecord sure67 = Match(67, 200, 96), unsure68 = Match(68, 204, 92);
    SymbolRecord bar = Match(48, 210, 100), clef = Match(2, 200, 95);
    // The bar line now lies wholly inside the clef's 200 to 232, so distance cannot explain why
    // both stay.
    bar.right = 214;
    const Case cases[] = {
        {"the surer rest stays",        unsure68, sure67,                            {67}                                                       },
        {"on a tie the later one goes", Match(67, 200,                               95),                                                         Match(68, 204, 95), {67}},
        {"a bar line and a clef do not compete",                          clef,                               bar,                                                            {2, 48}                                                                                                                      },
        {"rests on staves two apart do not compete",
         sure67,[&] {
             SymbolRecord r = unsure68;
             // Match leaves staff at 0, and the columns of the two rests still overlap.
             r.staff = 2;
             return r;
         }(),
         {67, 68}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        count_ = 0;
        Add(c.a);
        Add(c.b);
        ResolveOverlappingSymbols(&stave_, 1, 0, symbols_.data(), 0, &count_);
        EXPECT_EQ(c.codes, Codes());
    }
}

TEST_F(SymbolCleanUp, TheBetterOfTwoNearMatchesIsKept) {
    CandidateTable table;
    table.Reset();
    // A yes from KeepBetterCandidate may already have deleted a poorer neighbour and lowered
    // count_, so the record must be added straight afterwards, at the new end of the list.
    auto append = [&](int x, int score) {
        if (!KeepBetterCandidate(x, score, &count_, 69, 0, kHalf, &table, symbols_.data())) return false;
        Add(Match(69, x, score));
        return true;
    };
    EXPECT_TRUE(append(100, 93));
    EXPECT_TRUE(KeepBetterCandidate(101, 95, &count_, 70, 0, kHalf, &table, symbols_.data()));
    Add(Match(70, 101, 95));
    EXPECT_FALSE(append(108, 93));  // within 1.5h, not better
    EXPECT_TRUE(append(110, 95));   // within 1.5h, better: the first record goes
    ASSERT_EQ((std::vector<int>{70, 69}), Codes());
    EXPECT_EQ(110, symbols_[1].left);
    EXPECT_EQ(0, table.index[70][0]);  // lowered with the deletion
    // 13 pixels is past the limit of 12, so the lower score does not matter.
    EXPECT_TRUE(append(123, 92));      // beyond 1.5h of 110
    EXPECT_EQ(3, count_);
}

// Both parts must lie near and score well. At 114 the second part is 12 pixels back but the first
// 14, which is enough to refuse the jump.
TEST_F(SymbolCleanUp, TheScanJumpsPastASymbolWhosePartsAllScoreWell) {
    gSymbolClassifierTables.typePartCounts[8] = 1;
    CandidateTable table;
    table.Reset();
    table.x[8][0] = 100;
    table.score[8][0] = 98;
    EXPECT_FALSE(JumpPastSymbol(104, 8, kHalf, table));  // the second part counts 0
    table.x[8][1] = 102;
    table.score[8][1] = 95;
    EXPECT_TRUE(JumpPastSymbol(104, 8, kHalf, table));
    EXPECT_FALSE(JumpPastSymbol(114, 8, kHalf, table));  // the first part lies beyond 1.5h
}

}  // namespace symbolcleanup_test
