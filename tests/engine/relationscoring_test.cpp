// Object probabilities on hand-built scenes: the base probability of a score,
// the weights of kinds, the support partners give, the clef and text-line
// rules, and the clamp.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "assemblyscene.h"
#include "engine/assembly/relationscoring.h"

namespace {

using engine::GraphFindNode;
using engine::ObjectProbability;
using enginetest::kSceneSpace;

class RelationScoringTest : public enginetest::AssemblySceneTest {
protected:
    void SetUp() override {
        AssemblySceneTest::SetUp();
        AddStave(100, 0);  // lines on rows 100 .. 180, first column 0
    }
    static double Base(int32_t kind, int32_t index) { return engine::BaseProbability(kind, index); }
};

TEST_F(RelationScoringTest, HeadScoresGiveTheirBaseProbabilities) {
    const int32_t head = Head(200, 226, 140);
    engine::GraphAddNode(2, head);
    const double w = engine::ObjectScoreWeight(2, head);
    EXPECT_NEAR(w, std::exp(4.5), 1e-9);
    struct Case {
        const char* name;
        int32_t score;
        double p;
    };
    const Case kCases[] = {
        {"perfect",    0,    0.989},
        {"borderline", 1024, 0.5  },
        {"poor",       2048, 0.011},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(engine::ScoreToProbability(c.score, w), c.p, 0.001);
    }
    // Through the head's own score: a cost at the type's acceptance limit is
    // the borderline.
    engine::Noteheads[head].cost = 0;
    EXPECT_NEAR(ObjectProbability(GraphFindNode(2, head)), 0.989, 0.001);
    engine::Noteheads[head].cost = engine::NoteheadAcceptanceLimit(0);
    EXPECT_DOUBLE_EQ(ObjectProbability(GraphFindNode(2, head)), 0.5);
}

TEST_F(RelationScoringTest, AJoinedBarLineWeighsMoreThanAnUnjoinedOne) {
    const int32_t joined = Barline(0, 300, 303), single = Barline(0, 400, 403);
    engine::Barlines[joined].linkedFromAbove = 1;
    engine::Barlines[joined].score = engine::Barlines[single].score = 512;
    engine::GraphAddNode(6, joined);
    engine::GraphAddNode(6, single);
    EXPECT_NEAR(ObjectProbability(GraphFindNode(6, joined)), 0.924, 0.002);
    EXPECT_NEAR(ObjectProbability(GraphFindNode(6, single)), 0.777, 0.002);
}

TEST_F(RelationScoringTest, PartnersRaiseTheProbabilityOnlyThroughCheapEdges) {
    // Three sharps of one cost, each before a head: joined at no cost, at the
    // borderline cost 1024, and through a conflict link.
    const int32_t heads[3] = {Head(240, 266, 140), Head(340, 366, 140), Head(440, 466, 140)};
    int32_t sharps[3];
    const int32_t weights[3] = {100, 1024, -1};
    for (int32_t k = 0; k < 3; k++) {
        engine::GraphAddNode(2, heads[k]);
        sharps[k] = Symbol(90, 200 + 100 * k, 120, 220 + 100 * k, 160);
        engine::SymbolList.records[sharps[k]].value = 900;
        engine::GraphLinkObjects(weights[k] < 0 ? -1 : 11, weights[k] < 0 ? -1 : 11, weights[k], 90,
                                 sharps[k], 2, heads[k]);
    }
    const double p0 = Base(90, sharps[0]);
    EXPECT_GT(ObjectProbability(GraphFindNode(90, sharps[0])), p0 + 0.05);
    EXPECT_DOUBLE_EQ(ObjectProbability(GraphFindNode(90, sharps[1])), p0);
    EXPECT_DOUBLE_EQ(ObjectProbability(GraphFindNode(90, sharps[2])), p0);
    EXPECT_DOUBLE_EQ(engine::SinglePartnerUpdate(0.3, 0.9, 1.0), 0.3);
}

TEST_F(RelationScoringTest, AStemCountsItsPartnersOnlyWhenItReachesBeyondItsHeads) {
    // Both strokes hold a head at each end and a beam; only the second one
    // runs on a space and a half above its upper head.
    struct Case {
        const char* name;
        int32_t top;
        bool raised;
    };
    const Case kCases[] = {
        {"from head to head",   120, false},
        {"beyond its top head", 90,  true },
    };
    int32_t column = 200;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t upper = Head(column - 26, column, 120), lower = Head(column - 26, column, 160);
        const int32_t stem = Stem(c.top, column, 160, column);
        const int32_t beam = Beam(column, c.top, column + 60, c.top);
        engine::StemStrokes[stem].score = 600;
        for (int32_t h : {upper, lower}) engine::GraphAddNode(2, h);
        engine::GraphAddNode(1, stem);
        engine::GraphAddNode(3, beam);
        engine::GraphLinkObjects(9, 6, 50, 1, stem, 2, upper);
        engine::GraphLinkObjects(10, 6, 50, 1, stem, 2, lower);
        engine::GraphLinkObjects(1, 4, 50, 1, stem, 3, beam);
        const double p = ObjectProbability(GraphFindNode(1, stem)), p0 = Base(1, stem);
        if (c.raised)
            EXPECT_GT(p, p0 + 0.05);
        else
            EXPECT_DOUBLE_EQ(p, p0);
        EXPECT_EQ(engine::StemExtendsBeyondNoteheads(GraphFindNode(1, stem)), c.raised);
        column += 100;
    }
}

TEST_F(RelationScoringTest, ABeamHeldAtBothEndsCountsEachEndsOwnStem) {
    // Two stems of different scores, joined at different costs, each reaching
    // a space and a half above its head to the beam: each end must bring its
    // own stem's support, whichever end the graph lists first.
    struct Case {
        const char* name;
        bool leftFirst;
    };
    const Case kCases[] = {
        {"left end linked first",  true },
        {"right end linked first", false},
    };
    int32_t column = 200;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t left = Stem(90, column, 160, column), right = Stem(90, column + 60, 160, column + 60);
        const int32_t beam = Beam(column, 90, column + 60, 90);
        engine::StemStrokes[left].score = 300;
        engine::StemStrokes[right].score = 900;
        engine::GraphAddNode(3, beam);
        for (int32_t stem : {left, right}) {
            const int32_t x = engine::StemStrokes[stem].startColumn, head = Head(x - 26, x, 160);
            engine::GraphAddNode(2, head);
            engine::GraphAddNode(1, stem);
            engine::GraphLinkObjects(10, 6, 50, 1, stem, 2, head);
        }
        const int32_t first = c.leftFirst ? left : right, second = c.leftFirst ? right : left;
        for (int32_t stem : {first, second})
            engine::GraphLinkObjects(1, stem == left ? 4 : 6, stem == left ? 50 : 400, 1, stem, 3, beam);
        const double p0 = Base(3, beam);
        EXPECT_DOUBLE_EQ(
            ObjectProbability(GraphFindNode(3, beam)),
            engine::TwoSupportUpdate(p0, Base(1, left), 50 / 1024.0, Base(1, right), 400 / 1024.0));
        column += 200;
    }
}

TEST_F(RelationScoringTest, ATextItemTakesTheRootOfItsLinesItemCount) {
    std::vector<engine::TextLineItem> items(4);
    for (int32_t k = 0; k < 4; k++)
        items[k] = {
            {100 * k, 300, 100 * k + 60, 320},
            700, "", 1
        };
    engine::TextLineObject line{};
    line.itemCount = 4;
    line.items = items.data();
    engine::InstallLineTable(engine::kTextItemKind, &line, 1);
    engine::GraphAddNode(engine::kTextItemKind, engine::MakeLineItemIndex(0, 2));
    const int32_t item = engine::MakeLineItemIndex(0, 2);
    EXPECT_NEAR(ObjectProbability(GraphFindNode(engine::kTextItemKind, item)),
                std::pow(Base(engine::kTextItemKind, item), 0.25), 1e-12);
}

TEST_F(RelationScoringTest, AClefIsBelievedMoreNearTheStaveStart) {
    // The stave starts at column 0; a clef one space in has f = 0.04.
    const int32_t atStart = Symbol(80, kSceneSpace, 90, kSceneSpace + 30, 190);
    const int32_t far = Symbol(80, 300, 90, 330, 190);
    for (int32_t c : {atStart, far}) engine::SymbolList.records[c].value = 900;
    const double p = Base(80, atStart);
    EXPECT_NEAR(ObjectProbability(GraphFindNode(80, atStart)), p / (p + (1 - p) * 0.04), 1e-12);
    EXPECT_DOUBLE_EQ(ObjectProbability(GraphFindNode(80, far)), Base(80, far));
}

TEST_F(RelationScoringTest, ProbabilitiesStayInsideTheirBounds) {
    // A huge perfect symbol and a hopeless one.
    const int32_t sure = Symbol(32, 0, 0, 500, 380), hopeless = Symbol(33, 0, 0, 60, 60);
    engine::SymbolList.records[hopeless].value = 50000;
    EXPECT_DOUBLE_EQ(ObjectProbability(GraphFindNode(32, sure)), engine::kHighestProbability);
    EXPECT_DOUBLE_EQ(ObjectProbability(GraphFindNode(33, hopeless)), engine::kLowestProbability);
}

}  // namespace
