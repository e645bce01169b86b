// Notehead candidates and noteheads: heads on lines, in spaces, on ledger
// lines, in chords and seconds found where drawn; the candidate steps' limits;
// classification, the width statistics and the penalties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "detectionfixture.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"

namespace {

using enginetest::SyntheticBox;
using enginetest::SyntheticKind;
using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;
using enginetest::SyntheticSymbol;

// One stave at rows 200 .. 280 (space 20, lines 2 thick), columns 60 .. 1140.
SyntheticPageLayout OneStave(std::vector<SyntheticSymbol> symbols, int lines = 5) {
    SyntheticPageLayout layout;
    layout.width = 1200;
    layout.height = 480;
    layout.staves = {
        {lines, 200, 20, 2, 60, 1140, 0, 0, {}}
    };
    layout.symbols = std::move(symbols);
    return layout;
}

// Steps count half spaces down from the top line; the engine's positions
// count from the middle line of a 5-line stave (step 4).
SyntheticSymbol Head(int column, int step, bool hollow = false) {
    return {hollow ? SyntheticKind::HollowHead : SyntheticKind::FilledHead, 0, column, step, 0, 0};
}
SyntheticSymbol Ledger(int column, int step) { return {SyntheticKind::LedgerLine, 0, column, step, 40, 0}; }
SyntheticSymbol StemAt(int column, int step) { return {SyntheticKind::Stem, 0, column, step, 70, 0}; }

class NoteheadTest : public enginetest::DetectionTest {
protected:
    // Prototypes of every type from clean heads drawn on a page of their own:
    // filled and hollow, in a space, on a line and hanging from a ledger line.
    void TrainPrototypes() {
        SyntheticPageLayout layout = OneStave({Head(300, 3), Head(400, 3, true), Head(500, 4),
                                               Head(600, 4, true), Ledger(695, 10), Head(700, 11)});
        Load(layout);
        std::vector<engine::NoteheadPrototype> protos;
        const int32_t space = 20 * 1024;
        for (int32_t type : {0, 1, 2, 4}) {
            protos.push_back(enginetest::PrototypeFromPage(type, 300, 326, 230 * 1024, space));
            protos.push_back(enginetest::PrototypeFromPage(type, 400, 426, 230 * 1024, space));
            protos.push_back(enginetest::PrototypeFromPage(type, 500, 526, 240 * 1024, space));
            protos.push_back(enginetest::PrototypeFromPage(type, 600, 626, 240 * 1024, space));
            protos.push_back(
                enginetest::PrototypeFromPage(type, 700, 726, 310 * 1024, space));  // under a ledger
        }
        prototypes_ = protos;
        ReleaseAll();
    }
    void Detect(const SyntheticPageLayout& layout) {
        truth_ = Load(layout);
        engine::SetNoteheadPrototypesForTest(prototypes_.data(), int32_t(prototypes_.size()));
        engine::PointIndexInit();
        engine::DetectLedgerLines();
        engine::DetectNoteheads();
    }
    std::vector<engine::NoteheadPrototype> prototypes_;
    enginetest::SyntheticTruth truth_;
};

bool IsHead(const SyntheticBox& b) {
    return b.kind == SyntheticKind::FilledHead || b.kind == SyntheticKind::HollowHead;
}

TEST_F(NoteheadTest, HeadsAreFoundWhereDrawnAndNowhereElse) {
    TrainPrototypes();
    struct Case {
        const char* name;
        std::vector<SyntheticSymbol> symbols;
    };
    const Case kCases[] = {
        {"in spaces and on lines",     {Head(200, 1), Head(320, 2), Head(440, 5), Head(560, 6), Head(680, 8)}},
        {"with stems",                 {Head(200, 3), StemAt(224, -4), Head(400, 4), StemAt(424, -3)}        },
        {"hollow",                     {Head(200, 3, true), Head(400, 6, true)}                              },
        {"on and beyond ledger lines", {Ledger(195, -2), Head(200, -2), Ledger(395, 10), Head(400, 11)}      },
        {"a chord",                    {Head(300, 1), Head(300, 3), Head(300, 5)}                            },
        {"a second",                   {Head(300, 4), Head(326, 5)}                                          },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Detect(OneStave(c.symbols));
        std::vector<SyntheticBox> heads;
        for (const SyntheticBox& b : truth_.objects)
            if (IsHead(b)) heads.push_back(b);
        for (const SyntheticBox& h : heads) {
            bool found = false;
            for (int32_t i = 0; i < engine::NoteheadCount; i++) {
                const engine::NoteheadObject& o = engine::Noteheads[i];
                found = found || (std::abs(o.x0 - h.x0) <= 3 && std::abs(o.x1 - h.x1) <= 3 &&
                                  std::abs(o.row - (h.y0 + h.y1) / 2) <= 2);
            }
            EXPECT_TRUE(found) << "head at " << h.x0 << "," << h.y0;
        }
        for (int32_t i = 0; i < engine::NoteheadCount; i++) {
            const engine::NoteheadObject& o = engine::Noteheads[i];
            bool onHead = false;
            for (const SyntheticBox& h : heads)
                onHead = onHead || ((o.x0 + o.x1) / 2 >= h.x0 && (o.x0 + o.x1) / 2 < h.x1 && o.row >= h.y0 &&
                                    o.row < h.y1);
            EXPECT_TRUE(onHead) << "object " << i << " at " << o.x0 << ".." << o.x1 << " row " << o.row
                                << " type " << o.type << " cost " << o.cost;
        }
    }
}

}  // namespace

namespace {

TEST_F(NoteheadTest, ObjectsCarryTheirPointsScoresAndOutlines) {
    TrainPrototypes();
    Detect(OneStave({Head(300, 3), Head(500, 4, true)}));
    ASSERT_GT(engine::NoteheadCount, 0);
    for (int32_t kind : {engine::kPointHeadLeft, engine::kPointHeadRight}) {
        int32_t* ids = nullptr;
        EXPECT_EQ(engine::NoteheadCount, engine::PointIndexQuery(kind, &ids, 0, 0, 1200, 480));
        engine::ArenaFree(&ids);
    }
    for (int32_t i = 0; i < engine::NoteheadCount; i++) {
        SCOPED_TRACE(i);
        const engine::NoteheadObject& o = engine::Noteheads[i];
        EXPECT_EQ(-1, o.firstAttachY);
        EXPECT_EQ(-1, o.secondAttachX);
        EXPECT_EQ(0, o.markCount);
        const int32_t score = engine::GetNoteheadScore(i);
        EXPECT_GE(score, 0);
        EXPECT_LT(score, 1024);  // accepted: below the type's acceptance limit
        engine::OutlineTriangle t[engine::kNoteheadOutlineTriangles] = {};
        ASSERT_EQ(engine::kNoteheadOutlineTriangles, engine::GetNoteheadOutline(i, t));
        const int32_t cx = ((o.x0 + o.x1) * 512 + 512) >> 10;
        for (const engine::OutlineTriangle& tri : t) {
            EXPECT_EQ(o.row, tri.row2);
            EXPECT_EQ(cx, tri.column2);
        }
        // The fan starts at the oval's left end on the centre line, a pixel lower.
        const int32_t left =
            int32_t(((o.x0 + o.x1) * 512 + 512 + std::llround(-0.69 * 1088 * (o.x1 - o.x0) / 1.38)) >> 10);
        EXPECT_EQ(left, t[0].column0);
        EXPECT_EQ(o.row + 1, t[0].row0);
        EXPECT_EQ(t[13].row1, t[0].row0);  // closed
    }
    EXPECT_THROW(engine::GetNoteheadScore(engine::NoteheadCount), engine::EngineFatalError);
    EXPECT_THROW(engine::GetNoteheadX0(-1), engine::EngineFatalError);
}

TEST_F(NoteheadTest, NoPrototypesNoHeads) {
    truth_ = Load(OneStave({Head(300, 3)}));
    engine::PointIndexInit();
    engine::DetectNoteheads();
    EXPECT_EQ(0, engine::NoteheadCount);
}

TEST_F(NoteheadTest, PositionItemsCoverEveryStavePositionAndTwoPerLedgerLine) {
    SyntheticPageLayout layout = OneStave({Ledger(295, -2), Ledger(495, 10)});
    layout.height = 700;
    layout.staves.push_back({3, 500, 20, 2, 60, 1200, 0, 0, {}});  // reaches the right page edge
    Load(layout);
    engine::PointIndexInit();
    engine::DetectLedgerLines();
    ASSERT_EQ(2, engine::LedgerLineCount());
    engine::PrepareNoteheadCandidates(layout.width);
    engine::BuildNoteheadPositions(engine::StaveCount, engine::LedgerLineCount());
    const engine::NoteheadCandidateState& c = engine::NoteheadCandidates;
    ASSERT_EQ(11 + 7 + 2 * 2, c.itemCount);
    for (int32_t i = 0; i < 11; i++) EXPECT_EQ(i - 5, c.items[i].position);
    for (int32_t i = 0; i < 7; i++) EXPECT_EQ(i - 1, c.items[11 + i].position);
    EXPECT_EQ(60 + 40, c.items[0].first);  // two spaces into the stave
    EXPECT_EQ(1140, c.items[0].end);
    EXPECT_EQ(1199, c.items[11].end);  // clipped to the last column but one
    for (int32_t i = 18; i < 22; i += 2) {
        const engine::NoteheadPositionItem &on = c.items[i], &beyond = c.items[i + 1];
        SCOPED_TRACE(on.position);
        EXPECT_EQ(1, on.fixedRow);
        const int32_t away = on.position < 0 ? -1 : 1;
        EXPECT_EQ(on.position + away, beyond.position);
        EXPECT_EQ(on.row + away * 10, beyond.row);
        EXPECT_EQ(on.first, beyond.first);
    }
}

TEST_F(NoteheadTest, RunsTouchingTheRightEdgeAreLeftOut) {
    Load(OneStave({}));
    page_ = enginetest::TestPage(64, 4);
    page_.FillRect(10, 0, 20, 1);  // ends inside
    page_.FillRect(50, 1, 64, 2);  // reaches the edge
    page_.FillRect(0, 2, 5, 3);    // starts at the left edge
    page_.Load();
    engine::PrepareNoteheadCandidates(64);
    engine::CollectHorizontalRuns();
    const engine::NoteheadCandidateState& c = engine::NoteheadCandidates;
    ASSERT_EQ(2, c.runCount);
    EXPECT_EQ(0, c.runs[0].row);
    EXPECT_EQ(10, c.runs[0].first);
    EXPECT_EQ(20, c.runs[0].end);
    EXPECT_EQ(2, c.runs[1].row);
    EXPECT_EQ(0, c.runs[1].first);
}

TEST_F(NoteheadTest, EdgesPairOnlyWhenStrongEnoughAndAsWideAsTheType) {
    struct Case {
        const char* name;
        int32_t left, right, width;
        bool paired;
    };
    // Type 0 on a space of 20 px: widths 90 % - 1 = 17 up to 200 % + 1 = 41, exclusive.
    const Case kCases[] = {
        {"90 and 90",  90,  90,  26, false},
        {"100 and 90", 100, 90,  26, false},
        {"101 and 90", 101, 90,  26, true },
        {"150 and 40", 150, 40,  26, true },
        {"narrowest",  120, 120, 17, true },
        {"too narrow", 120, 120, 16, false},
        {"widest",     120, 120, 40, true },
        {"too wide",   120, 120, 41, false},
    };
    Load(OneStave({}));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::PrepareNoteheadCandidates(1200);
        engine::NoteheadCandidateState& s = engine::NoteheadCandidates;
        s.leftResponse[300] = c.left;
        s.rightResponse[300 + c.width] = c.right;
        const engine::NoteheadPositionItem item{100, 1140, 0, 1, 0, INT32_MIN};
        engine::PairNoteheadEdges(item, 0);
        ASSERT_EQ(c.paired ? 1 : 0, s.counts[0]);
        if (c.paired) {
            const engine::NoteheadCandidate& k = s.tables[0][0];
            EXPECT_EQ(300, k.x0);
            EXPECT_EQ(300 + c.width, k.x1);
            EXPECT_EQ(1, k.position);
            EXPECT_EQ(engine::StavePositionY(0, 1, 300 + c.width / 2), k.rowX1024);
        }
    }
}

TEST_F(NoteheadTest, KernelsMirrorTheProfilesAndAreBuiltOncePerStave) {
    engine::BuildRightProfiles();
    for (int32_t shape = 0; shape < 3; shape++)
        for (int32_t k = 0; k < engine::kNoteheadProfilePoints; k++)
            EXPECT_EQ(-engine::NoteheadLeftProfile(shape)[16 - k], engine::NoteheadRightProfile(shape)[k]);
    SyntheticPageLayout layout = OneStave({});
    layout.staves.push_back({5, 360, 30, 2, 60, 1140, 0, 0, {}});
    Load(layout);
    engine::PrepareNoteheadCandidates(1200);
    engine::ProfileKernel& k = engine::NoteheadCandidates.kernels[0];
    const int32_t zero[engine::kNoteheadProfilePoints] = {};
    engine::BuildProfileKernel(&k, 45, 0, engine::NoteheadLeftProfile(0), zero);
    EXPECT_EQ(9, k.halfHeight);  // 45 % of 20 px
    // The centre row: the tilted outline is at its extreme there, so both
    // profiles vote at the run end itself.
    const engine::ProfileKernelRow& centre = k.rows[k.halfHeight];
    EXPECT_EQ(engine::kKernelZeroBin,
              std::max_element(centre.bins, centre.bins + engine::kKernelBins) - centre.bins);
    // The top row: the run starts right of the extreme, so the outline's vote
    // lies left of the run end (570/1024 of 20 px: 11 px).
    const engine::ProfileKernelRow& top = k.rows[0];
    EXPECT_LT(top.firstHigh, 0);
    EXPECT_GT(top.bins[engine::kKernelZeroBin - 11], top.bins[engine::kKernelZeroBin - 22]);
    k.rows[0].bins[0] = 12345;
    engine::BuildProfileKernel(&k, 45, 0, engine::NoteheadLeftProfile(0), zero);
    EXPECT_EQ(12345, k.rows[0].bins[0]);  // kept for the same stave
    engine::BuildProfileKernel(&k, 45, 1, engine::NoteheadLeftProfile(0), zero);
    EXPECT_EQ(14, k.halfHeight);  // rebuilt for the larger stave
}

// The stage classifies all tables at once, computing the features of a box
// shared by candidates of several types once: every candidate must still cost
// what classifying it alone gives, shared box or not, rejected or not, its
// margins read or not (the cluster of seconds).
TEST_F(NoteheadTest, ClassifyingAllTablesGivesEachCandidateItsOwnCost) {
    TrainPrototypes();
    Load(OneStave({Head(200, 3), Head(200, 5), Head(300, 4, true), Head(400, 6), Head(424, 7),
                   Ledger(495, 10), Head(500, 11), Head(600, 8, true), StemAt(626, 8), Head(776, 2),
                   Head(800, 3), Head(824, 4)}));
    engine::SetNoteheadPrototypesForTest(prototypes_.data(), int32_t(prototypes_.size()));
    engine::PointIndexInit();
    engine::DetectLedgerLines();
    engine::FindNoteheadCandidates();
    engine::NoteheadCandidateState& s = engine::NoteheadCandidates;
    std::vector<std::vector<int32_t>> alone(engine::kNoteheadTypeCount);
    int32_t accepted = 0, rejected = 0;
    for (int32_t t = 0; t < engine::kNoteheadTypeCount; t++)
        for (int32_t i = 0; i < s.counts[t]; i++) {
            alone[size_t(t)].push_back(
                engine::ClassifyNoteheadCandidate(s.tables[t][i], engine::kNoteheadTypes[t]));
            (alone[size_t(t)].back() == engine::kRejectedCost ? rejected : accepted)++;
        }
    // Types 0 and 1 cut the same box around the same edges.
    int32_t shared = 0;
    for (int32_t i = 0; i < s.counts[0]; i++)
        for (int32_t j = 0; j < s.counts[1]; j++) {
            const engine::NoteheadCandidate &a = s.tables[0][i], &b = s.tables[1][j];
            if (a.stave == b.stave && a.x0 == b.x0 && a.x1 == b.x1 && a.rowX1024 == b.rowX1024) shared++;
        }
    ASSERT_GT(shared, 0);
    ASSERT_GT(accepted, 0);
    ASSERT_GT(rejected, 0);
    engine::ClassifyNoteheadCandidates();
    for (int32_t t = 0; t < engine::kNoteheadTypeCount; t++) {
        SCOPED_TRACE("type slot " + std::to_string(t));
        for (int32_t i = 0; i < s.counts[t]; i++) EXPECT_EQ(alone[size_t(t)][size_t(i)], s.tables[t][i].cost);
    }
}

TEST_F(NoteheadTest, ClassificationRejectsLargeBoxesAndNeedsThePrototypesOfTheType) {
    Load(OneStave({Head(300, 3)}));
    const engine::NoteheadCandidate head{0, -1, 300, 326, 230 * 1024, 0, 0};
    const engine::NoteheadCandidate huge{0, -1, 100, 500, 230 * 1024, 0, 0};
    EXPECT_EQ(engine::kRejectedCost,
              engine::ClassifyNoteheadCandidate(huge, 0));  // before any prototype is asked
    EXPECT_THROW(engine::ClassifyNoteheadCandidate(head, 0), engine::EngineFatalError);
    engine::NoteheadPrototype filled = enginetest::PrototypeFromPage(0, 300, 326, 230 * 1024, 20 * 1024);
    engine::NoteheadPrototype excluded = filled;
    excluded.words[2] = 2;  // a family that takes no part
    excluded.words[0] = 4;
    const engine::NoteheadPrototype both[] = {filled, excluded};
    engine::SetNoteheadPrototypesForTest(both, 2);
    const int32_t cost = engine::ClassifyNoteheadCandidate(head, 0);
    EXPECT_LT(cost, 3000);
    EXPECT_THROW(engine::ClassifyNoteheadCandidate(head, 4), engine::EngineFatalError);
    // A bare stave where the head was: far from the prototype.
    const engine::NoteheadCandidate bare{0, -1, 700, 726, 230 * 1024, 0, 0};
    EXPECT_EQ(engine::kRejectedCost, engine::ClassifyNoteheadCandidate(bare, 0));
}

// In a cluster of seconds the heads beyond the stems reach into the margins
// cut beside the middle head, parted from it by white in their rows: the
// whole box lies beyond the head's limit, the head itself does not. A hollow
// head of one voice beside the other voice's filled head and stem on its step
// (a unison, the heads apart) is matched so too. `shift` cuts the prototype
// that many rows lower, as a page's glyph is never its prototype's twin. A
// hollow head whose ink runs into its neighbour's is one blot (a thickened
// cluster): no part of it is a head.
TEST_F(NoteheadTest, AHeadBetweenItsSecondsIsMatchedWithoutTheirInk) {
    struct Case {
        const char* name;
        bool hollow;
        std::vector<SyntheticSymbol> neighbours;
        int shift;
        bool matched;
    };
    // clang-format off
    const Case kCases[] = {
        {"filled between seconds on one step",   false, {Head(278, 2), Head(326, 2)},                    0, true },
        {"filled between seconds a third apart", false, {Head(276, 2), Head(324, 4)},                    0, true },
        {"hollow beside the other voice's head", true,  {Head(328, 3), StemAt(328, -4), StemAt(328, 3)}, 1, true },
        {"hollow run into a head: one blot",     true,  {Head(321, 3)},                                  0, false},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t type = c.hollow ? 1 : 0;
        const int32_t limit = c.hollow ? 3280 : 3440;  // the type's limit at a space of 20 pixels
        Load(OneStave({Head(300, 3, c.hollow)}));
        const engine::NoteheadPrototype lone =
            enginetest::PrototypeFromPage(type, 300, 326, (230 + c.shift) * 1024, 20 * 1024);
        ReleaseAll();
        std::vector<SyntheticSymbol> symbols = c.neighbours;
        symbols.push_back(Head(300, 3, c.hollow));
        Load(OneStave(symbols));
        engine::SetNoteheadPrototypesForTest(&lone, 1);
        const engine::NoteheadPrototype whole =
            enginetest::PrototypeFromPage(type, 300, 326, 230 * 1024, 20 * 1024);
        uint8_t features[engine::kGlyphFeatureCount];
        for (int32_t k = 0; k < engine::kGlyphFeatureCount / 2; k++) {
            features[2 * k] = uint8_t(whole.words[6 + k] & 255);
            features[2 * k + 1] = uint8_t((whole.words[6 + k] >> 16) & 255);
        }
        ASSERT_GT(engine::PrototypeDistance(features, reinterpret_cast<const uint32_t*>(&lone.words[6]),
                                            engine::kGlyphFeatureCount),
                  uint32_t(limit));
        const engine::NoteheadCandidate head{0, -1, 300, 326, 230 * 1024, 0, 0};
        if (c.matched)
            EXPECT_LT(engine::ClassifyNoteheadCandidate(head, type), limit);
        else
            EXPECT_EQ(engine::kRejectedCost, engine::ClassifyNoteheadCandidate(head, type));
        ReleaseAll();
    }
}

// Width statistics over hand-made candidate tables on three staves of space 20
// (a width of 25 px is width index 40).
class NoteheadWidthTest : public NoteheadTest {
protected:
    void SetUp() override {
        NoteheadTest::SetUp();
        SyntheticPageLayout layout = OneStave({});
        layout.height = 1000;
        layout.staves.push_back({5, 400, 20, 2, 60, 1140, 0, 0, {}});
        layout.staves.push_back({5, 600, 20, 2, 60, 1140, 0, 0, {}});
        Load(layout);
        engine::PrepareNoteheadCandidates(1200);
    }
    // One candidate of the type at each of the 33 stave positions -5 .. 5.
    static void Fill(int32_t type, int32_t x0, int32_t width, int32_t cost) {
        engine::NoteheadCandidateState& s = engine::NoteheadCandidates;
        const int32_t t = engine::NoteheadTypeSlot(type);
        for (int32_t stave = 0; stave < 3; stave++)
            for (int32_t p = -5; p <= 5; p++)
                s.tables[t][s.counts[t]++] = {stave, p, x0, x0 + width, 0, cost, 0};
        std::stable_sort(s.tables[t], s.tables[t] + s.counts[t], [](const auto& a, const auto& b) {
            return a.stave != b.stave         ? a.stave < b.stave
                   : a.position != b.position ? a.position < b.position
                                              : a.x0 < b.x0;
        });
    }
    static int32_t Cost(int32_t type, int32_t i) {
        return engine::NoteheadCandidates.tables[engine::NoteheadTypeSlot(type)][i].cost;
    }
};

TEST_F(NoteheadWidthTest, WithoutGoodNormalHeadsNothingIsPenalised) {
    Fill(0, 300, 25, 3100);  // above type 0's statistics limit
    Fill(1, 500, 40, 2000);
    engine::WeighNoteheadWidths();
    EXPECT_EQ(0, engine::NoteheadTypeStrength(0));
    EXPECT_EQ(3100, Cost(0, 0));
    EXPECT_EQ(2000, Cost(1, 0));
    EXPECT_EQ(3280, engine::NoteheadAcceptanceLimit(1));  // no accumulated penalty (space 20 > 12 px)
}

TEST_F(NoteheadWidthTest, AClearPeakSetsTheTypicalWidthAndPenalisesOthers) {
    Fill(0, 300, 25, 1400);
    Fill(1, 500, 25, 2000);  // 25 px: width index 40, 8000 against type 0's mid point 8800
    Fill(1, 700, 27, 2000);  // 27 px: width index 43 ...
    Fill(1, 900, 28, 2000);  // ... and 45 (28 x 320 / 200 = 44.8), at and past the mid point
    engine::WeighNoteheadWidths();
    EXPECT_EQ(80, engine::NoteheadTypicalWidth(0));  // 1/64 space: both half-peak bounds at 40
    const int32_t s0 = engine::NoteheadTypeStrength(0);
    ASSERT_GT(s0, 0);
    EXPECT_EQ(1400, Cost(0, 0));  // at its own typical width: no penalty
    EXPECT_EQ(3440 + s0 / 8, engine::NoteheadAcceptanceLimit(0));
    // Type 1's widths spread over three bins too thinly for a peak of its own:
    // its candidates are measured against type 0's width (mid point w0 x 110).
    ASSERT_EQ(0, engine::NoteheadTypeStrength(1));
    const double amount = s0 / 2;
    EXPECT_EQ(2000 + int32_t((800.0 / 2400) * (800.0 / 2400) * amount), Cost(1, 0));  // index 40
    EXPECT_EQ(2000 + int32_t((200.0 / 2400) * (200.0 / 2400) * amount), Cost(1, 1));  // index 43
    EXPECT_EQ(3280 + (s0 / 2) / 8, engine::NoteheadAcceptanceLimit(1));
}

TEST_F(NoteheadWidthTest, OnlyTheBetterOfTwoOverlappingCandidatesCounts) {
    struct Case {
        const char* name;
        int32_t smallX0;
        bool smallCounted;
    };
    const Case kCases[] = {
        {"overlapping a better normal head", 310, false},
        {"beside it",                        400, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::PrepareNoteheadCandidates(1200);
        Fill(0, 300, 25, 1400);        // at its base
        Fill(4, c.smallX0, 14, 1250);  // 50 above its base
        engine::WeighNoteheadWidths();
        EXPECT_EQ(c.smallCounted, engine::NoteheadTypeStrength(4) > 0);
    }
}

}  // namespace
