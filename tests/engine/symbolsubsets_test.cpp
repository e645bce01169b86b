// Subset classification: the connected subsets and partitions of a cluster,
// the class filter, and what the chosen partition leaves in the symbol list
// and the graph.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assemblyscene.h"
#include "engine/assembly/symbolsubsets.h"
#include "engine/core/fatal.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/prototypes.h"
#include "engine/symbols/symbolcandidates.h"
#include "engine/symbols/symbolclassifier.h"
#include "prototypefixture.h"

namespace {

using enginetest::kSceneSpace;

// Block makes candidate pieces, PrototypeFor makes a prototype from chosen pieces drawn together,
// and ClassifyCandidateCluster then splits the cluster into subsets and writes the winners into
// the symbol list and the graph. All of these are globals. Tests that loop over cases release and
// prepare the candidates again in each round, but symbols and graph nodes pile up, so those tests
// compare counts with the ones before the call.
class SymbolSubsetsTest : public enginetest::AssemblySceneTest {
protected:
    void SetUp() override {
        AssemblySceneTest::SetUp();
        engine::InitFeatureTables();
        engine::LargestSpace = kSceneSpace * 1024;
        AddStave(100, 0);  // lines at rows 100 .. 180
        engine::PrepareCandidateWindow();
    }
    void TearDown() override {
        engine::ReleaseSymbolSubsets();
        engine::ReleaseSymbolCandidates();
        engine::ReleaseSymbolClassifier();
        engine::ReleaseSymbolPrototypes();
        AssemblySceneTest::TearDown();
    }
    // A candidate whose ink fills its box.
    static int32_t Block(int32_t top, int32_t left, int32_t height, int32_t width,
                         int32_t regionFlag = engine::kCandidateComponent, int32_t ownCost = -1,
                         engine::ObjectKind source = {-1, 0}) {
        uint32_t* bits = nullptr;
        // Ink is packed 32 cells to a word with no padding between rows, and the size is rounded
        // up to whole words: a 12 by 10 block has 120 cells, so (120 + 31) / 32 = 4 words or 16
        // bytes.
        EXPECT_TRUE(engine::ArenaAllocZeroed(&bits, (int64_t(height) * width + 31) / 32 * 4));
        for (int64_t k = 0; k < int64_t(height) * width; k++) bits[k / 32] |= 1u << (k % 32);
        return engine::AddCandidateRegion(ownCost, regionFlag, top, left, height, width, bits, source.kind,
                                          source.index);
    }
    // A prototype of `typeCode` for exactly these members drawn together.
    static engine::SymbolPrototype PrototypeFor(const std::vector<int32_t>& members, int32_t typeCode) {
        engine::CandidateBox box = engine::SymbolCandidateBox(members[0]);
        for (int32_t m : members) {
            const engine::CandidateBox b = engine::SymbolCandidateBox(m);
            box = {std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
                   std::max(box.bottom, b.bottom)};
        }
        // The engine's own drawing routine fills one shared image, which CandidateByteImage hands
        // out. The prototype must be taken from it before anything else is drawn, and it then
        // rests on the same pixels the classifier will see.
        engine::DrawCandidatesIntoImage(members.data(), int32_t(members.size()), box);
        const int32_t w = box.right - box.left, h = box.bottom - box.top;
        // The window is 2 % either way: a block 10 wide and 12 high at a space of 20 is 50 % by 60
        // %, so widths of 48 to 52 % and heights of 58 to 62 % pass. This keeps a group's
        // prototype from answering for a single member of another size.
        const int32_t wPct = w * 100 / kSceneSpace, hPct = h * 100 / kSceneSpace;
        return enginetest::MatchingPrototype(engine::CandidateByteImage(), w, h, kSceneSpace * 1024, typeCode,
                                             hPct - 2, hPct + 2, wPct - 2, wPct + 2);
    }
    static void UseTable(const std::vector<engine::SymbolPrototype>& table) {
        engine::SetSymbolPrototypesForTest(table.data(), int32_t(table.size()));
    }
    static bool Removed(int32_t kind, int32_t index) {
        // Taking an object out only marks its node, so it can still be found here. The object must
        // have a node, as the lookup result is used as an index unchecked.
        return engine::Graph.nodes[engine::GraphFindNode(kind, index)].removed != 0;
    }
};

TEST_F(SymbolSubsetsTest, PartitionsFollowWhichMembersTouch) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>>
            blocks;  // left and width on one row; seven cells apart never touch
        int32_t subsets, partitions;
    };
    // Only connected subsets count. In the chain these are three single members, two touching
    // pairs and the whole, 6 in all, and they cover the cluster in 4 ways: all single, either pair
    // with the member left over, or the whole. Small gaps still count as touching: in the last
    // case the outer blocks are 4 columns apart and do connect, giving all 7 subsets and 5
    // partitions.
    const std::vector<Case> kCases = {
        {"one member",                       {{200, 4}},                      1, 1},
        {"two touching",                     {{200, 4}, {204, 4}},            3, 2},
        {"two touching, one apart",          {{200, 4}, {204, 4}, {260, 4}},  4, 2},
        {"a chain of three, the ends apart", {{200, 4}, {204, 24}, {228, 4}}, 6, 4},
        {"three touching each other",        {{200, 4}, {204, 4}, {208, 4}},  7, 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::ReleaseSymbolCandidates();
        engine::PrepareCandidateWindow();
        std::vector<int32_t> members;
        for (const auto& [left, width] : c.blocks) members.push_back(Block(240, left, 4, width));
        const engine::CandidatePartitions p =
            engine::ListCandidatePartitions(members.data(), int32_t(members.size()));
        EXPECT_EQ(c.subsets, p.subsetCount);
        EXPECT_EQ(c.partitions, p.partitionCount);
        for (int32_t k = 0; k < p.partitionCount; k++) {
            // Bit i of a mask stands for member i. The subsets of a partition must share no bit
            // and together set them all, 0b111 for three members, so no ink is used twice or left
            // out.
            uint32_t covered = 0;
            for (int32_t j = 0; j < p.partitions[k].subsetCount; j++) {
                const uint32_t mask = p.masks[p.partitions[k].subsets[j]];
                EXPECT_EQ(0u, covered & mask) << "subsets of a partition are disjoint";
                covered |= mask;
            }
            EXPECT_EQ((1u << members.size()) - 1, covered);
        }
    }
    const int32_t none[9] = {};
    // The cluster size is checked as well: nine members and none at all are both refused.
    EXPECT_THROW(engine::ListCandidatePartitions(none, 9), engine::EngineFatalError);
    EXPECT_THROW(engine::ListCandidatePartitions(none, 0), engine::EngineFatalError);
}

TEST_F(SymbolSubsetsTest, TheFilterDropsMisplacedRestsDotsAndDigits) {
    struct Case {
        const char* name;
        int32_t typeCode;
        engine::CandidateBox box;
        bool kept;
    };
    // Boxes are left, top, right, bottom, against lines at rows 100, 120, 140, 160 and 180. A rest
    // must fit the lines: 41 hangs from 120, 42 stands on 140, and 42 in the place of 41 is
    // dropped. The dot at 126 to 134 is centred on 130, mid-space, while 137 to 143 is centred on
    // the line at 140. The boxes from 99 to 181 are over four spaces tall, which only 46 of the
    // classes tried may be.
    const Case kCases[] = {
        {"whole rest between two lines",   40,  {300, 100, 316, 120}, true },
        {"whole rest off the lines",       40,  {300, 108, 316, 128}, false},
        {"half rest hanging below a line", 41,  {300, 120, 316, 130}, true },
        {"half rest standing on a line",   42,  {300, 130, 316, 140}, true },
        {"half rest read upside down",     42,  {300, 120, 316, 130}, false},
        {"repeat dot in the upper space",  140, {300, 126, 306, 134}, true },
        {"repeat dot on the middle line",  140, {300, 137, 306, 143}, false},
        {"digit 2",                        402, {300, 100, 316, 140}, false},
        {"digit 9",                        409, {300, 100, 316, 140}, false},
        {"digits 12",                      412, {300, 100, 316, 140}, false},
        {"digits 16",                      416, {300, 100, 316, 140}, false},
        {"digit 1 is no time digit",       410, {300, 100, 316, 140}, true },
        {"a sharp",                        90,  {300, 100, 316, 140}, true },
        {"a sharp three spaces tall",      90,  {300, 110, 316, 170}, true },
        {"a flat as tall as the stave",    91,  {300, 99, 316, 181},  false},
        {"eighth rest two spaces tall",    44,  {300, 120, 316, 160}, true },
        {"quarter rest three spaces tall", 43,  {300, 110, 316, 170}, true },
        {"bar line and a tie's end",       44,  {300, 99, 316, 181},  false},
        {"16th rest as tall as the stave", 45,  {300, 99, 316, 181},  false},
        {"32nd rest as tall as the stave", 46,  {300, 99, 316, 181},  true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The class under test stands between two that survive in every box, so a dropped entry
        // must also close the gap: 301 then moves from place 2 to place 1.
        engine::PrototypeResult r{};
        r.count = 3;
        r.entries[0] = {300, 10};
        r.entries[1] = {c.typeCode, 20};
        r.entries[2] = {301, 30};
        engine::FilterSubsetClasses(&r, c.box);
        ASSERT_EQ(c.kept ? 3 : 2, r.count);
        EXPECT_EQ(301, r.entries[r.count - 1].typeCode) << "order kept";
        EXPECT_EQ(c.kept ? c.typeCode : 301, r.entries[1].typeCode);
    }
}

TEST_F(SymbolSubsetsTest, SubsetCostsWeighTheScoreAgainstTheSize) {
    const engine::CandidateBox box{300, 240, 320, 260};  // one space square: B = 4
    struct Case {
        const char* name;
        std::vector<int32_t> scores;  // the result's entries, first decides
        double size, cost;
    };
    // With u between 0 and 1 for how poor the match is, a named subset costs u * 0.75 * size + u.
    // At the limit that is 0.5 * 1.5 + 0.5 = 1.25.
    const double atLimit = 0.5 * 0.75 * 2.0 + 0.5;  // u = 1/2 at the score 1024
    const double perfect = 1.0 / (1.0 + std::exp(4.0));
    // For size 2 the costs run from about 0.045 for a perfect match to 2.5 for a hopeless one. A
    // subset without any name costs 3, more than the worst named one. In the perfect case the
    // second score, 900, has no say.
    const std::vector<Case> kCases = {
        {"nothing named",           {},       2.0, 3.0                           },
        {"at the acceptance limit", {1024},   2.0, atLimit                       },
        {"a perfect match",         {0, 900}, 2.0, perfect * 0.75 * 2.0 + perfect},
        {"a forced pair value",     {50000},  2.0, 0.75 * 2.0 + 1.0              },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::PrototypeResult r{};
        for (int32_t score : c.scores) r.entries[r.count++] = {300, score};
        EXPECT_NEAR(c.cost, engine::CandidateSubsetCost(r, box, c.size), 1e-9);
    }
}

TEST_F(SymbolSubsetsTest, EveryClassOfAResultIsASymbolInConflictWithTheOthers) {
    const int32_t a = Block(240, 300, 12, 10);
    // All four prototypes come from the same drawing, so each class matches equally well and only
    // the class filter can take one away.
    UseTable({PrototypeFor({a}, 45), PrototypeFor({a}, 300), PrototypeFor({a}, 96), PrototypeFor({a}, 404)});
    engine::ClassifyCandidateCluster(&a, 1);
    ASSERT_EQ(3, engine::SymbolList.count) << "the digit is filtered out";
    for (int32_t s = 0; s < 3; s++) {
        const int32_t type = engine::GetSymbolType(s);
        // Two edges for each of three symbols: every one conflicts with both others, so that later
        // steps can keep at most one reading of the same ink.
        EXPECT_EQ(2, EdgeCount(type, s));
        for (int32_t o = 0; o < 3; o++) {
            if (o == s) continue;
            EXPECT_EQ(engine::kConflictLink, EdgeRelation(type, s, engine::GetSymbolType(o), o));
        }
    }
}

TEST_F(SymbolSubsetsTest, ARegionKeepsItsObjectOnlyWhenKeptAlone) {
    // Both cases share this symbol, so their order matters: the grouped case removes its node, and
    // the lone region has to be tried while the node is still there.
    const int32_t source = Symbol(45, 300, 240, 310, 252);
    struct Case {
        const char* name;
        bool grouped;
    };
    for (const Case& c : {
             Case{"alone",                false},
             Case{"grouped with a piece", true }
    }) {
        SCOPED_TRACE(c.name);
        engine::ReleaseSymbolCandidates();
        engine::PrepareCandidateWindow();
        // The region carries its own cost of 100 and points back to the symbol it was cut from,
        // which is what can be kept or removed.
        std::vector<int32_t> members = {
            Block(240, 300, 12, 10, engine::kCandidateSingleRegion, 100, {45, source})};
        if (c.grouped) members.push_back(Block(240, 310, 12, 4));
        // Alone, the region has only its own cost to go by.
        UseTable(c.grouped ? std::vector<engine::SymbolPrototype>{PrototypeFor(members, 300)}
                           : std::vector<engine::SymbolPrototype>{});
        const int32_t symbolsBefore = engine::SymbolList.count;
        engine::ClassifyCandidateCluster(members.data(), int32_t(members.size()));
        // Alone, the object stays and nothing is added. Grouped, the new symbol 300 takes over the
        // ink, so the old object goes and the list grows by one.
        EXPECT_EQ(c.grouped, Removed(45, source));
        EXPECT_EQ(symbolsBefore + (c.grouped ? 1 : 0), engine::SymbolList.count);
    }
}

// A bar line handed back for a second look, with the bowl of the head just
// behind it, draws a flat: only a stroke of a flat's height may become one,
// else the bar line is lost and two bars run together.
TEST_F(SymbolSubsetsTest, AStrokeAsTallAsTheStaveWithABowlIsNoFlat) {
    struct Case {
        const char* name;
        int32_t top, height;  // of the stroke; the bowl stands beside its lower part
        bool flat;
    };
    // The prototype is made from the very pieces of each case, so both match it fully and only the
    // height separates them: 80 rows are four spaces, 50 rows two and a half.
    const Case kCases[] = {
        {"a stroke from the top line to the bottom one", 100, 80, false},
        {"a stroke of a flat's height",                  110, 50, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::ReleaseSymbolCandidates();
        engine::PrepareCandidateWindow();
        // Each case gets a fresh source symbol, since a removed one could not show whether the
        // next case removes it.
        const int32_t source = Symbol(45, 300, c.top, 303, c.top + c.height);
        std::vector<int32_t> members = {
            Block(c.top, 300, c.height, 3, engine::kCandidateSingleRegion, 100, {45, source}),
            Block(c.top + c.height - 20, 303, 20, 12)};
        UseTable({PrototypeFor(members, 91)});
        const int32_t symbolsBefore = engine::SymbolList.count;
        engine::ClassifyCandidateCluster(members.data(), int32_t(members.size()));
        EXPECT_EQ(c.flat, Removed(45, source));
        EXPECT_EQ(symbolsBefore + (c.flat ? 1 : 0), engine::SymbolList.count);
    }
}

// A bar line handed back with a chord's heads against it: the classifier
// may read the lot as a flag, poorly. Only a class it accepts may take the
// bar line's ink; a poor one cost the bar line and ran two bars together.
TEST_F(SymbolSubsetsTest, ABarLineGoesIntoABiggerSymbolOnlyWhenItIsAccepted) {
    struct Case {
        const char* name;
        int32_t moved;  // feature words of the matching prototype whose values move by 9, not 8
        bool poor, barLost;
    };
    const Case kCases[] = {
        {"an accepted flag takes the bar line", -1, false, true },
        {"a poor flag leaves it",               24, true,  false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::ReleaseSymbolCandidates();
        engine::PrepareCandidateWindow();
        // The bar line needs a node in the graph before classification, or there would be nothing
        // to mark as removed.
        const int32_t bar = Barline(0, 300, 303);
        engine::GraphAddNode(engine::kBarlineObjectKind, bar);
        const std::vector<int32_t> members = {
            Block(100, 300, 80, 3, engine::kCandidateSingleRegion, 100, {engine::kBarlineObjectKind, bar}),
            Block(126, 303, 14, 16), Block(140, 303, 14, 16), Block(154, 303, 14, 16)};  // the heads
        engine::SymbolPrototype p = PrototypeFor(members, 73);
        // A moved value of -1 skips the loop and leaves the prototype a perfect match. With 24,
        // the first 24 words move by 9 and the other 21 by 8, just enough to push the score past
        // 1024 while the class is still named.
        for (int32_t k = 0; k < 45 && c.moved >= 0; k++) {
            const uint32_t w = p.main[k], by = k < c.moved ? 9 : 8;
            // Only bytes 0 and 2 of a word are moved; bytes 1 and 3 stay as they are. Each sum is
            // cut to its byte, so 250 + 9 wraps to 3 and does not carry into the neighbouring
            // byte.
            p.main[k] = (w & 0xff00ff00u) | ((w + by) & 0xffu) | (((w >> 16) + by) & 0xffu) << 16;
        }
        UseTable({p});
        // The drawing is first classified directly to prove what the case rests on: one class is
        // named, and its score is on the intended side of 1024. If the scoring changes, the test
        // stops here and not at the bar line.
        const engine::CandidateBox box = engine::SymbolCandidatesBox(members.data(), int32_t(members.size()));
        engine::DrawCandidatesIntoImage(members.data(), int32_t(members.size()), box);
        int32_t row = 0;
        const engine::PrototypeResult r =
            engine::ClassifySymbolImage(engine::CandidateByteImage(), box, &row);
        ASSERT_EQ(1, r.count);
        ASSERT_EQ(c.poor, r.entries[0].score > 1024) << r.entries[0].score;
        const int32_t symbolsBefore = engine::SymbolList.count;
        engine::ClassifyCandidateCluster(members.data(), int32_t(members.size()));
        // In the poor case the flag is named and yet must not win: the bar line keeps its node and
        // no symbol is added.
        EXPECT_EQ(c.barLost, Removed(engine::kBarlineObjectKind, bar));
        EXPECT_EQ(symbolsBefore + (c.barLost ? 1 : 0), engine::SymbolList.count);
    }
}

TEST_F(SymbolSubsetsTest, OnlyObjectsCoveringTheInkAreNeighbours) {
    struct Case {
        const char* name;
        int32_t stemTop, stemBottom;
        bool neighbour;
    };
    // The block covers rows 240 to 251 and columns 300 to 309, and each stem runs through column
    // 305. The stem from 200 to 246 crosses about half of the block's rows and counts; the one
    // ending at 241 reaches only its top edge, and such a slight overlap must not make a conflict.
    const Case kCases[] = {
        {"a stem along the symbol",     240, 252, true },
        {"a stem ending in it",         200, 246, true },
        {"a stem touching its top row", 161, 241, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::ReleaseSymbolCandidates();
        engine::PrepareCandidateWindow();
        const int32_t stem = Stem(c.stemTop, 305, c.stemBottom, 305);
        engine::GraphAddNode(1, stem);
        const int32_t a = Block(240, 300, 12, 10);
        UseTable({PrototypeFor({a}, 300)});
        engine::ClassifyCandidateCluster(&a, 1);
        // The symbol just made is the last in the list, whatever earlier cases left there. The
        // check after it catches an empty list, where the index would be -1.
        const int32_t symbol = engine::SymbolList.count - 1;
        ASSERT_LE(0, symbol);
        // A relation of 0 means the graph has no link between the two.
        EXPECT_EQ(c.neighbour ? engine::kConflictLink : 0, EdgeRelation(300, symbol, 1, stem));
    }
}

}  // namespace
