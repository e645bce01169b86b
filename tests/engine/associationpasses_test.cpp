// The association passes on scenes built into the object tables: the
// relation codes of head-stem, beam-stem and ledger edges, the conflicts of
// stacked heads, bar lines, rests and text items, the family builders' windows,
// and the node limit past which a page gets no links.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "assemblyscene.h"
#include "engine/assembly/associationpasses.h"
#include "engine/assembly/conflictsearch.h"
#include "engine/assembly/familybuilders.h"
#include "engine/core/fatal.h"

namespace {

using engine::kConflictLink;

class AssociationTest : public enginetest::AssemblySceneTest {
protected:
    // The five lines on rows 100 to 180 give a space of 20 pixels, the unit behind the distances
    // in the tests below. A middle line on row 140 also fixes positions: row 80 is (80 - 140) / 10
    // = -6.
    void SetUp() override {
        AssemblySceneTest::SetUp();
        AddStave(100, 0);  // lines on rows 100 .. 180
    }
    // Edges from (kindA, indexA) to (kindB, indexB).
    static int32_t EdgesBetween(int32_t kindA, int32_t indexA, int32_t kindB, int32_t indexB) {
        // Only the edge list of the first object is walked and parallel edges count one by one, so
        // a pair linked twice gives 2, which a relation code alone could not show. Both nodes have
        // to be in the graph by then.
        const int32_t a = engine::GraphFindNode(kindA, indexA), b = engine::GraphFindNode(kindB, indexB);
        int32_t n = 0;
        for (int32_t e = 0; e < engine::GraphEdgeCount(a); e++)
            n += engine::GraphEdgePartner(a, e) == b ? 1 : 0;
        return n;
    }
    // A text line (kind 29) of the given item boxes.
    static void InstallTextItems(std::vector<engine::TextLineItem> items) {
        engine::TextLineObject line{};
        line.itemCount = int32_t(items.size());
        line.items = items.data();
        engine::InstallLineTable(engine::kTextItemKind, &line, 1);
        for (int32_t k = 0; k < line.itemCount; k++)
            engine::GraphAddNode(engine::kTextItemKind, engine::MakeLineItemIndex(0, k));
    }
};

TEST_F(AssociationTest, StemsAreLinkedToHeadsBeamsAndLedgersWithTheirRelations) {
    // Each stem touches its head in a different way: stemUp ends on the head's row at its right
    // edge (column 226), stemDown starts there at the left edge (column 300), and stemThrough runs
    // on to row 200, 50 rows below its head.
    const int32_t headUp = Head(200, 226, 150), stemUp = Stem(85, 226, 150, 226);
    const int32_t headDown = Head(300, 326, 150), stemDown = Stem(150, 300, 215, 300);
    const int32_t headThrough = Head(400, 426, 150), stemThrough = Stem(85, 426, 200, 426);
    const int32_t beam = Beam(500, 250, 560, 250);
    // Both stems meet the beam on row 250, hanging with its top end at column 500 and standing
    // with its bottom end at column 560.
    const int32_t hanging = Stem(250, 500, 320, 500), standing = Stem(180, 560, 250, 560);
    // The ledgers lie one and two spaces above the top line, on rows 80 and 60, which are
    // positions -6 and -8 counted in half spaces from the middle line.
    const int32_t nearLedger = Ledger(80, 450, 480, -6), farLedger = Ledger(60, 450, 480, -8);
    engine::RunObjectAssociationPasses();
    struct Case {
        const char* name;
        int32_t kindA, indexA, kindB, indexB, ab, ba;
    };
    // An edge carries one code for each direction, so ab is read from A and ba from B. Seen from a
    // head or beam, 4 is the left and 6 the right side. Seen from a stem, 1 and 3 are its top and
    // bottom end on a beam, while 9, 10 and 11 mean a head at its top, at its bottom or in
    // between. A 0 means that no edge exists.
    const Case kCases[] = {
        {"stem up on a head's right",  2, headUp,      1, stemUp,      6, 10},
        {"stem down on a head's left", 2, headDown,    1, stemDown,    4, 9 },
        {"stem running past its head", 2, headThrough, 1, stemThrough, 6, 11},
        {"beam's left end, hanging",   3, beam,        1, hanging,     4, 1 },
        {"beam's right end, standing", 3, beam,        1, standing,    6, 3 },
        {"stacked ledgers",            7, nearLedger,  7, farLedger,   7, 8 },
        {"a ledger and itself",        7, nearLedger,  7, nearLedger,  0, 0 },
        {"no head on another's stem",  2, headUp,      1, stemDown,    0, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ab, EdgeRelation(c.kindA, c.indexA, c.kindB, c.indexB));
        EXPECT_EQ(c.ba, EdgeRelation(c.kindB, c.indexB, c.kindA, c.indexA));
    }
}

TEST_F(AssociationTest, ObjectsExplainingTheSameInkConflict) {
    // The first two heads share columns 305 to 326 and lie 2 rows apart, so they cannot both be
    // real. The third starts 14 columns past the first one's right edge and can stand next to it.
    const int32_t head = Head(300, 326, 150), over = Head(305, 331, 152);
    const int32_t beside = Head(340, 366, 150);
    const int32_t crossed = Head(200, 226, 150), bar = Barline(0, 210, 213);
    // The two heads have the same size and each stroke crosses its head at the 13th of 26 columns,
    // so only the type 2 given to the first can make the difference between a conflict and none.
    const int32_t whole = Head(400, 426, 150, 2), through = Stem(120, 413, 190, 413);
    const int32_t filled = Head(450, 476, 150), past = Stem(120, 463, 190, 463);
    engine::RunObjectAssociationPasses();
    struct Case {
        const char* name;
        int32_t kindA, indexA, kindB, indexB, relation;
    };
    const Case kCases[] = {
        {"heads on top of each other",     2, head,    2, over,    kConflictLink},
        {"heads side by side",             2, head,    2, beside,  0            },
        {"a bar line through a head",      2, crossed, 6, bar,     kConflictLink},
        {"a stroke through a semibreve",   2, whole,   1, through, kConflictLink},
        {"a stroke through a stem's head", 2, filled,  1, past,    0            },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A conflict has no direction: unlike the stem and beam links, it must give the same code
        // from both sides.
        EXPECT_EQ(c.relation, EdgeRelation(c.kindA, c.indexA, c.kindB, c.indexB));
        EXPECT_EQ(c.relation, EdgeRelation(c.kindB, c.indexB, c.kindA, c.indexA));
    }
    EXPECT_EQ(1, EdgesBetween(2, head, 2, over)) << "a pair of one kind is linked once";
}

TEST_F(AssociationTest, ATextItemConflictsWithTheHeadsItCovers) {
    // The item spans rows 140 .. 160 (half-open) and columns 190 .. 340.
    const int32_t top = Head(200, 226, 140), middle = Head(240, 266, 150), bottom = Head(280, 306, 160);
    const int32_t grazed = Head(322, 348, 150);  // overlaps by 18 columns, less than a space
    // The item has to be in its table and in the graph before the object passes run, since they
    // are what compares it with the heads.
    InstallTextItems({
        engine::TextLineItem{{190, 140, 340, 160}, 0, "la", 1}
    });
    engine::RunObjectAssociationPasses();
    const int32_t item = engine::MakeLineItemIndex(0, 0);
    struct Case {
        const char* name;
        int32_t head, relation;
    };
    const Case kCases[] = {
        {"centre on the top row",      top,    kConflictLink},
        {"centre inside",              middle, kConflictLink},
        {"centre on the bottom edge",  bottom, 0            },
        {"covered by less than space", grazed, 0            },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.relation, EdgeRelation(engine::kTextItemKind, item, 2, c.head));
    }
}

TEST_F(AssociationTest, FamiliesFindTheirPartnersInTheirWindows) {
    // Both heads start shortly right of the sharp's right edge at 165, by 5 and 10 columns, so one
    // accidental has two partners. The sharp at column 450 has no head near it.
    const int32_t first = Head(170, 196, 150), second = Head(175, 201, 152);
    const int32_t stem = Stem(85, 226, 150, 226);
    engine::RunObjectAssociationPasses();
    const int32_t sharp = Symbol(90, 150, 130, 165, 170, 150);
    const int32_t lonely = Symbol(90, 450, 130, 465, 170, 150);
    // The mark ends on row 80, 5 rows above the stem's top and 10 columns to its left. Its window
    // also takes in the stem's other end, so the stem could be met twice, yet one edge is
    // expected, and code 1 from the stem names the top end.
    const int32_t mark = Symbol(100, 206, 74, 216, 80);
    engine::RunSymbolAssociationPasses();
    EXPECT_EQ(11, EdgeRelation(90, sharp, 2, first));
    EXPECT_EQ(11, EdgeRelation(90, sharp, 2, second));
    EXPECT_EQ(2, EdgeCount(90, sharp)) << "one edge to each head in the window";
    EXPECT_EQ(0, EdgeCount(90, lonely));
    EXPECT_EQ(1, EdgesBetween(100, mark, 1, stem)) << "both stroke ends lie in the mark's window";
    EXPECT_EQ(3, EdgeRelation(100, mark, 1, stem));
    EXPECT_EQ(1, EdgeRelation(1, stem, 100, mark));
}

TEST_F(AssociationTest, DotsRepeatDotsAndFlagsFindTheirPartners) {
    const int32_t head = Head(200, 226, 150), up = Stem(85, 226, 150, 226), down = Stem(150, 300, 215, 300);
    engine::RunObjectAssociationPasses();
    const int32_t rest = Symbol(40, 340, 140, 356, 160);
    // The dots start 6 columns right of the head and 4 right of the rest. The head's dot has the
    // rest on its right, and a dot must not reach for a partner on that side.
    const int32_t headDot = Symbol(150, 232, 148, 236, 152), restDot = Symbol(150, 360, 148, 364, 152);
    // Upper and lower share their columns and lie 20 rows apart, one space. The third dot is level
    // with the upper one but 40 columns away, so it stays alone.
    const int32_t upper = Symbol(140, 400, 125, 404, 129), lower = Symbol(140, 400, 145, 404, 149);
    const int32_t apart = Symbol(140, 440, 125, 444, 129);
    // Each flag begins one column right of its stroke. The first shares row 85 with the stroke's
    // top, the second row 215 with the stroke's bottom, which the stroke reports as 1 and 3.
    const int32_t topFlag = Symbol(61, 227, 85, 240, 120), bottomFlag = Symbol(71, 301, 180, 314, 215);
    engine::RunSymbolAssociationPasses();
    struct Case {
        const char* name;
        int32_t kindA, indexA, kindB, indexB, ab, ba;
    };
    const Case kCases[] = {
        {"a dot right of its head",        150, headDot,    2,   head,  11, 11},
        {"a dot right of its rest",        150, restDot,    40,  rest,  11, 11},
        {"no rest left of the head's dot", 150, headDot,    40,  rest,  0,  0 },
        {"repeat dots a space apart",      140, lower,      140, upper, 11, 11},
        {"a repeat dot two spaces aside",  140, apart,      140, upper, 0,  0 },
        {"a flag at its stroke's top",     61,  topFlag,    1,   up,    11, 1 },
        {"a flag at its stroke's bottom",  71,  bottomFlag, 1,   down,  11, 3 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ab, EdgeRelation(c.kindA, c.indexA, c.kindB, c.indexB));
        EXPECT_EQ(c.ba, EdgeRelation(c.kindB, c.indexB, c.kindA, c.indexA));
    }
}

TEST_F(AssociationTest, RestsConflictWithStrokesCrossingThem) {
    // Each rest's row is 300, its segment 20 columns wide (plus 12 each side).
    struct Case {
        const char* name;
        int32_t top, bottom;
        bool crosses;
    };
    // A stroke crosses when it starts above the rest's row, by 200 rows at most, and ends on that
    // row or below it. Row 100 is thus the highest start that counts and 300 is already too low,
    // while an end on 300 is enough.
    const Case kCases[] = {
        {"crossing",                   250, 350, true },
        {"ending on the rest's row",   250, 300, true },
        {"starting on the rest's row", 300, 350, false},
        {"starting ten spaces above",  100, 350, true },
        {"starting further above",     99,  350, false},
    };
    std::vector<int32_t> rests, strokes;
    for (size_t i = 0; i < std::size(kCases); i++) {
        // Rest and stroke of a case share this x, with the stroke in the rest's middle. Steps of
        // 100 columns keep the cases apart: the first rest reaches from 28 to 72 with its margins,
        // and the next stroke stands at 150.
        const int32_t x = 40 + 100 * int32_t(i);
        strokes.push_back(Stem(kCases[i].top, x + 10, kCases[i].bottom, x + 10));
    }
    engine::RunObjectAssociationPasses();
    for (size_t i = 0; i < std::size(kCases); i++) {
        const int32_t x = 40 + 100 * int32_t(i);
        rests.push_back(Symbol(40, x, 290, x + 20, 310));
    }
    // The rests are added after the object passes and only this one builder is run on them, so the
    // conflicts checked below are its own work.
    engine::AssociateType40Symbols();
    for (size_t i = 0; i < std::size(kCases); i++) {
        SCOPED_TRACE(kCases[i].name);
        EXPECT_EQ(kCases[i].crosses ? kConflictLink : 0, EdgeRelation(40, rests[i], 1, strokes[i]));
    }
}

TEST_F(AssociationTest, PagesOverTheNodeLimitKeepTheirNodesButGetNoLinks) {
    struct Case {
        const char* name;
        int32_t itemNodes;
        bool linked;
    };
    // The head and the stem count as well: 5998 + 2 = 6000 nodes are still linked, and one more
    // stops the linking.
    const Case kCases[] = {
        {"6000 live nodes", 5998, true },
        {"6001 live nodes", 5999, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Nodes, strokes, heads and points left by the first case would spoil the second one's
        // count, so all are dropped. The point index has to be set up again after its release.
        engine::ResetGraph();
        engine::ReleaseStemStrokes();
        engine::ReleaseNoteheadObjects();
        engine::ReleasePointIndex();
        engine::PointIndexInit();
        // These nodes are filler that only raises the count. Their indices are plain numbers with
        // no text table installed in this test.
        for (int32_t i = 0; i < c.itemNodes; i++) engine::GraphAddNode(engine::kTextItemKind, i);
        const int32_t head = Head(200, 226, 150), stem = Stem(85, 226, 150, 226);
        engine::RunObjectAssociationPasses();
        EXPECT_EQ(c.itemNodes + 2, engine::GraphCountLiveNodes());
        EXPECT_EQ(c.linked ? 6 : 0, EdgeRelation(2, head, 1, stem));
    }
}

TEST_F(AssociationTest, BeamsCoincideWhereTheyMeetAtAnEndOfTheirOverlap) {
    const int32_t level = Beam(300, 100, 360, 100);  // 10 rows thick: within 10 rows they coincide
    struct Case {
        const char* name;
        int32_t x0, y0, x1, y1;
        bool coincide;
    };
    // The rows are compared at both ends of the shared columns and one close end is enough: in the
    // third case they differ by 30 at column 320 but by 0 at 360. A beam one column wide is judged
    // by its first row, so 120 fails against 100 although its second row is 100.
    const Case kCases[] = {
        {"the same beam a little lower",      310, 104, 380, 104, true },
        {"a level apart",                     310, 112, 380, 112, false},
        {"meeting only at the overlap's end", 320, 130, 360, 100, true },
        {"no overlap in x",                   370, 100, 420, 100, false},
        {"one column wide, on the beam",      330, 100, 330, 140, true },
        {"one column wide, a level below",    330, 120, 330, 100, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t other = Beam(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(c.coincide, engine::BeamsCoincide(level, other));
        // The answer must not depend on which beam is named first.
        EXPECT_EQ(c.coincide, engine::BeamsCoincide(other, level));
    }
    // A beam is not its own rival, although its rows agree at both ends.
    EXPECT_FALSE(engine::BeamsCoincide(level, level));
}

TEST_F(AssociationTest, APointKindBeyondTheTwelveIsFatal) {
    // Point kinds run from 0 to 11 and several map to the same object kind, so the checks take one
    // value from the table and then the first number past either end.
    EXPECT_EQ(1, engine::ObjectKindOfPointKind(engine::kPointStemBottom));
    EXPECT_EQ(5, engine::ObjectKindOfPointKind(engine::kPointCurveEnd));
    EXPECT_THROW(engine::ObjectKindOfPointKind(12), engine::EngineFatalError);
    EXPECT_THROW(engine::ObjectKindOfPointKind(-1), engine::EngineFatalError);
}

}  // namespace
