// Key signature assembly on hand-placed accidentals: which runs join, how many
// members a key takes, the competing readings when a head claims the last
// accidental, the spacing factor and the link to the clef.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "assemblyscene.h"
#include "engine/assembly/keysignatures.h"

namespace {

using engine::GraphFindNode;
using engine::kConflictLink;

// Gives each test a page with two staves, 200 rows apart, and helpers to place accidentals by
// stave step and to see which symbols are left after the assembly.
class KeySignatureTest : public enginetest::AssemblySceneTest {
protected:
    void SetUp() override {
        AssemblySceneTest::SetUp();
        AddStave(100, 0);  // lines on rows 100 .. 180, step 0 on row 140
        AddStave(300, 1);  // step 0 on row 340
    }
    // An accidental 12 pixels wide whose reference row is the step's row.
    static int32_t Accidental(int32_t type, int32_t x0, int32_t step, int32_t stave = 0,
                              int32_t value = 1002) {
        // Steps grow down the page, 10 pixels each, half the 20 pixels between stave lines. Step
        // -4 on stave 0 gives 140 - 40 = row 100, the top line; step -1 on stave 1 gives 140 + 200
        // - 10 = 330.
        const int32_t y = 140 + 200 * stave + 10 * step;
        const int32_t s = Symbol(type, x0, y - 15, x0 + 12, y + 15, y);
        engine::SymbolList.records[s].value = value;
        return s;
    }
    // The live symbols of the type, ascending.
    static std::vector<int32_t> LiveOfType(int32_t type) {
        std::vector<int32_t> out;
        // Deleted records stay in the list with their type, so the flag has to be tested as well.
        for (int32_t i = 0; i < engine::SymbolList.count; i++)
            if (!engine::SymbolList.records[i].deleted && engine::SymbolList.records[i].type == type)
                out.push_back(i);
        return out;
    }
};

TEST_F(KeySignatureTest, RunsJoinByTheKeyStepsOfTheirKind) {
    struct Case {
        const char* name;
        int32_t type, firstStep, secondStep, secondStave, secondX;
        bool joined;
    };
    // The first accidental covers columns 60 to 72. A second at 76 leaves a gap of 4, one at 94 a
    // gap of 22, more than the 20 of a space, and one at 62 overlaps by 10. Counting steps down
    // the page, sharps join at +3 or -4 and flats at -3 or +4; the same distances the other way
    // round do not join.
    const Case kCases[] = {
        {"sharps up a fourth",       90, -4, -1, 0, 76, true },
        {"sharps down a fifth",      90, -1, -5, 0, 76, true },
        {"flats down a fourth",      91, 0,  -3, 0, 76, true },
        {"flats up a fifth",         91, -3, 1,  0, 76, true },
        {"sharps down a fourth",     90, -1, -4, 0, 76, false},
        {"sharps two steps apart",   90, 0,  -2, 0, 76, false},
        {"flats up a fourth",        91, -3, 0,  0, 76, false},
        {"on another stave",         90, -4, -1, 1, 76, false},
        {"more than a space apart",  90, -4, -1, 0, 94, false},
        {"overlapping too far",      90, -4, -1, 0, 62, false},
        {"the second off the stave", 90, -1, 6,  0, 76, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // SetUp has already built a scene, and the last row leaves its keys behind, so each row
        // starts again from a new page with its own staves.
        ReleaseScene();
        LoadPage(enginetest::TestPage(600, 500));
        AddStave(100, 0);
        AddStave(300, 1);
        const int32_t first = Accidental(c.type, 60, c.firstStep);
        const int32_t second = Accidental(c.type, c.secondX, c.secondStep, c.secondStave);
        // Step 6 lies on row 200, a whole space below the bottom line. An accidental there is no
        // candidate: it makes no key and stays live.
        const bool secondCandidate = c.secondStep <= 5;
        engine::AssembleKeySignatures();
        // A key's type is its base plus the number of members: 502 is two sharps, 511 one flat.
        const int32_t base = c.type == 90 ? 500 : 510;
        EXPECT_EQ(LiveOfType(base + 2).size(), c.joined ? 1u : 0u);
        // Candidates that do not join still become keys of one member each, so a failed pair shows
        // as two such keys, or as one when the second is off the stave.
        EXPECT_EQ(LiveOfType(base + 1).size(), c.joined ? 0u : (secondCandidate ? 2u : 1u));
        EXPECT_EQ(engine::SymbolList.records[first].deleted, 1);
        EXPECT_EQ(engine::SymbolList.records[second].deleted, secondCandidate ? 1 : 0);
    }
}

TEST_F(KeySignatureTest, AKeyTakesSevenAccidentalsAtMost) {
    // Nine sharps by the steps of the sharps' order, and a treble clef before them.
    const int32_t clef = Symbol(80, 10, 80, 40, 200, 160);
    // The differences run +3, -4, +3, +3, -4, +3, +3, -4, each a valid join for sharps, and the
    // gaps are 4 pixels. Nothing but the limit of seven can therefore end the run.
    const int32_t steps[9] = {-4, -1, -5, -2, 1, -3, 0, 3, -1};
    int32_t sharps[9];
    for (int32_t k = 0; k < 9; k++) sharps[k] = Accidental(90, 60 + 16 * k, steps[k]);
    engine::AssembleKeySignatures();
    const std::vector<int32_t> keys = LiveOfType(507);
    ASSERT_EQ(keys.size(), 1u);
    // The two left over would fit each other by their steps, yet they stay accidentals and make no
    // second key.
    EXPECT_EQ(LiveOfType(90), (std::vector<int32_t>{sharps[7], sharps[8]}));
    const engine::SymbolBox box = engine::GetSymbolBox(keys[0]);
    EXPECT_EQ(box.x0, 60);
    // The box reaches to the end of the seventh sharp: 60 + 96 + 12 = 168.
    EXPECT_EQ(box.x1, 60 + 16 * 6 + 12);
    // Row 100 is that of the first sharp and also the top line; the highest member, at step -5, is
    // on row 90.
    EXPECT_EQ(engine::GetSymbolReferenceY(keys[0]), 100);
    EXPECT_NE(EdgeRelation(507, keys[0], 80, clef), 0);
}

TEST_F(KeySignatureTest, AnAccidentalAHeadClaimsCompetesWithTheKey) {
    struct Case {
        const char* name;
        int32_t count;
        bool claimed;
        int32_t wholeType, shorterType;  // 0: none
    };
    const Case kCases[] = {
        {"one sharp, unclaimed", 1, false, 501, 0  },
        {"one sharp, claimed",   1, true,  501, 0  },
        {"two sharps, claimed",  2, true,  502, 501},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ReleaseScene();
        LoadPage(enginetest::TestPage(600, 500));
        AddStave(100, 0);
        const int32_t steps[2] = {-4, -1};
        int32_t sharps[2];
        for (int32_t k = 0; k < c.count; k++) sharps[k] = Accidental(90, 60 + 16 * k, steps[k]);
        const int32_t last = sharps[c.count - 1];
        const int32_t head = Head(100, 126, 130);
        engine::GraphAddNode(2, head);
        if (c.claimed) engine::GraphLinkObjects(11, 11, 100, 90, last, 2, head);
        // An earlier conflict of the first sharp passes to the keys.
        const int32_t rival = Symbol(150, 62, 100, 70, 108);
        // This link must exist before the assembly, which has to hand it on when the first sharp
        // is absorbed into a key.
        engine::GraphLinkObjects(kConflictLink, kConflictLink, kConflictLink, 90, sharps[0], 150, rival);
        engine::AssembleKeySignatures();
        const std::vector<int32_t> whole = LiveOfType(c.wholeType);
        ASSERT_FALSE(whole.empty());
        const int32_t k1 = whole.back();
        // A claimed accidental stays live beside the key, tied to it by a conflict link, so that
        // both readings remain open. An unclaimed one is absorbed and deleted.
        EXPECT_EQ(engine::SymbolList.records[last].deleted, c.claimed ? 0 : 1);
        if (c.claimed) {
            EXPECT_EQ(EdgeRelation(c.wholeType, k1, 90, last), kConflictLink);
        }
        // With a single claimed sharp, the first sharp is also the one that stays live, so the
        // rival's link to the key is not tested for that row.
        if (!c.claimed || c.count > 1) {
            EXPECT_EQ(EdgeRelation(c.wholeType, k1, 150, rival), kConflictLink);
        }
        // With two sharps and the second claimed, there is a key of both (502) and one without the
        // claimed sharp (501). They exclude each other, and both take over the rival's conflict.
        // The first sharp belongs to a key in either reading, so it is deleted.
        if (c.shorterType) {
            const std::vector<int32_t> shorter = LiveOfType(c.shorterType);
            ASSERT_EQ(shorter.size(), 1u);
            EXPECT_EQ(EdgeRelation(c.wholeType, k1, c.shorterType, shorter[0]), kConflictLink);
            EXPECT_EQ(EdgeRelation(c.shorterType, shorter[0], 150, rival), kConflictLink);
            EXPECT_EQ(engine::SymbolList.records[sharps[0]].deleted, 1);
        }
    }
}

TEST_F(KeySignatureTest, RegularSpacingLowersTheKeysValue) {
    // Members worth 1002; centres a space (20 pixels) apart.
    struct Case {
        const char* name;
        int32_t type;
        std::vector<int32_t> steps;
        int32_t keyType, value;
    };
    // The expected value is 1002 times f with the fraction dropped: 1002 x 0.75 = 751.5 gives 751,
    // 1002 x 0.7 = 701.4 gives 701, and 1002 / sqrt(3) = 578.5 gives 578.
    const Case kCases[] = {
        {"two sharps a space apart", 90, {-4, -1},     502, 751}, // f = 0.3 x 4 / 24 + 0.7
        {"two flats a space apart",  91, {0, -3},      512, 701}, // f = 0.7
        {"three even sharps",        90, {-4, -1, -5}, 503, 578}, // f = 1 / sqrt(3)
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ReleaseScene();
        LoadPage(enginetest::TestPage(600, 500));
        AddStave(100, 0);
        for (size_t k = 0; k < c.steps.size(); k++) Accidental(c.type, 60 + 20 * int32_t(k), c.steps[k]);
        engine::AssembleKeySignatures();
        const std::vector<int32_t> keys = LiveOfType(c.keyType);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(engine::GetSymbolValue(keys[0]), c.value);
    }
}

}  // namespace
