/*
 * Exercises the engine's global symbol list, the numbers packed into its type codes and the pixel
 * geometry that goes with its boxes. A symbol is appended with AddSymbol and afterwards known by
 * the index that call returns; the getters, the family predicates and the delete, promote and
 * decode functions work from that index or from a bare type code. Deleting leaves the other
 * indices alone, and wrong use is expected to raise EngineFatalError. The list is shared state, so
 * the fixture empties it after each test.
 */
#include "engine/core/symbollist.h"

#include <gtest/gtest.h>

#include <climits>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "testpage.h"

namespace {

using engine::EngineFatalError;
using engine::SymbolList;

class SymbolListTest : public enginetest::EngineCoreTest {
protected:
    // The growth and deletion tests expect their first symbol at index 0, so the list must be
    // empty again before the next test adds to it.
    void TearDown() override {
        engine::ReleaseSymbolList();
        EngineCoreTest::TearDown();
    }
};

TEST_F(SymbolListTest, TheThousandAndFirstSymbolGrowsTheListKeepingEveryIndex) {
    // The numbers passed in differ by one from each other, so a field stored in its neighbour's
    // place shows up below. Symbol 1000, for instance, has type 40 + 1000 % 7 = 46, value 1000, y1
    // 1003 and reference row 1004.
    for (int32_t i = 0; i < 1001; i++)
        EXPECT_EQ(i, engine::AddSymbol(40 + i % 7, i, i, i + 1, i + 2, i + 3, i + 4));
    EXPECT_EQ(1001, SymbolList.count);
    EXPECT_EQ(2000, SymbolList.capacity);
    // The first symbol, the last one of the first thousand and the one that made the list grow: a
    // growth that lost or moved old entries would show at 0 or 999.
    for (int32_t i : {0, 999, 1000}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(40 + i % 7, engine::GetSymbolType(i));
        EXPECT_EQ(i, engine::GetSymbolValue(i));
        EXPECT_EQ(i + 4, engine::GetSymbolReferenceY(i));
        engine::SymbolBox box = engine::GetSymbolBox(i);
        EXPECT_EQ(i, box.x0);
        EXPECT_EQ(i + 3, box.y1);
    }
    engine::ReleaseSymbolList();
    EXPECT_EQ(0, SymbolList.count);
    EXPECT_EQ(0, SymbolList.capacity);
    // Releasing an empty list must do no harm; the fixture's TearDown releases it once more after
    // this.
    engine::ReleaseSymbolList();
}

TEST_F(SymbolListTest, ADeletedSymbolIsSkippedAndCannotBeRead) {
    engine::AddSymbol(80, 0, 0, 0, 1, 1, 0);
    engine::AddSymbol(81, 0, 0, 0, 1, 1, 0);
    engine::AddSymbol(120, 0, 0, 0, 1, 1, 0);
    engine::AddSymbol(82, 0, 0, 0, 1, 1, 0);
    // Only the entry is marked out: symbol 3 keeps its index, so the clefs collected below are 0
    // and 3, with the 120 at index 2 passed over as no clef.
    engine::DeleteSymbol(1);
    int32_t* clefs = nullptr;
    ASSERT_EQ(2, engine::CollectSymbols(engine::IsClefSymbol, &clefs));
    EXPECT_EQ(0, clefs[0]);
    EXPECT_EQ(3, clefs[1]);
    // The collected array comes from the arena and is the caller's to free.
    engine::ArenaFree(&clefs);
    // A predicate answers 0 for a deleted symbol, though its code 81 belongs to both families,
    // while the getters throw for it. An index outside the list makes the predicates throw too.
    EXPECT_EQ(0, engine::IsClefSymbol(1));
    EXPECT_EQ(0, engine::IsBarAttributeSymbol(1));
    EXPECT_THROW(engine::GetSymbolType(1), EngineFatalError);
    EXPECT_THROW(engine::GetSymbolBox(1), EngineFatalError);
    // Four symbols were added, so 4 is the first index past the end.
    EXPECT_THROW(engine::GetSymbolType(4), EngineFatalError);
    EXPECT_THROW(engine::GetSymbolValue(-1), EngineFatalError);
    EXPECT_THROW(engine::IsBarAttributeSymbol(4), EngineFatalError);
    EXPECT_THROW(engine::DeleteSymbol(4), EngineFatalError);
}

using Predicate = int (*)(int32_t);
// The two lists hold no copies of their codes: the arrays behind them live as long as kCases
// because it is brace-initialised directly. Giving this struct a constructor would leave them
// dangling.
struct FamilyCase {
    const char* name;
    Predicate predicate;
    std::initializer_list<int32_t> in, out;
};

// The rejected codes sit next to a family's ends or in the gaps inside it, such as 707 between the
// rests 700 to 706 and 710 to 716.
TEST_F(SymbolListTest, FamilyPredicatesAcceptTheirCodesOnly) {
    const FamilyCase kCases[] = {
        {"linkable",
         engine::IsLinkableSymbol,
         {40, 46, 50, 51, 90, 96, 100, 110, 120, 122, 300, 316, 352, 356, 700, 726},
         {47, 52, 61, 80, 111, 119, 317, 357, 707, 709}                                                                    },
        {"rests",          engine::IsRestSymbol,            {40, 46, 700, 706, 710, 716, 720, 726}, {39, 47, 707, 717, 727}},
        {"40 to 42",       engine::IsSymbolType40To42,      {40, 41, 42},                           {43, 700}              },
        {"flags",          engine::IsOneToThreeFlagsSymbol, {61, 63, 71, 73},                       {64, 74, 60, 70}       },
        {"clefs",          engine::IsClefSymbol,            {80, 81, 82},                           {79, 83}               },
        {"accidentals",    engine::IsSymbolType90To96,      {90, 96},                               {89, 97}               },
        {"marks",          engine::IsMarkSymbol,            {100, 110, 120, 122},                   {111, 119, 123}        },
        {"flow controls",  engine::IsFlowControlSymbol,     {130, 135},                             {136}                  },
        {"140",            engine::IsSymbolType140,         {140},                                  {141}                  },
        {"150",            engine::IsSymbolType150,         {150},                                  {151}                  },
        {"160 to 174",     engine::IsSymbolType160To174,    {160, 162, 170, 174},                   {163, 169, 175}        },
        {"300 to 316",     engine::IsSymbolType300To316,    {300, 316},                             {317}                  },
        {"352 to 356",     engine::IsSymbolType352To356,    {352, 356},                             {351, 357}             },
        {"key signatures", engine::IsKeySignatureSymbol,    {500, 507, 510, 517},                   {508, 509, 518}        },
        {"bar attributes",
         engine::IsBarAttributeSymbol,
         {80, 82, 490, 491, 500, 517, 1001, 1999},
         {83, 489, 492, 508, 1000, 2000}                                                                                   },
    };
    for (const FamilyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Predicates take an index, not a code, so every code is first added as a symbol of its
        // own. They promise nonzero, not 1.
        for (int32_t code : c.in)
            EXPECT_NE(0, c.predicate(engine::AddSymbol(code, 0, 0, 0, 1, 1, 0))) << code;
        for (int32_t code : c.out)
            EXPECT_EQ(0, c.predicate(engine::AddSymbol(code, 0, 0, 0, 1, 1, 0))) << code;
    }
}

TEST_F(SymbolListTest, TypeCodesCarryKeysTimesAndLevels) {
    struct TimeCase {
        int32_t code, top, bottom, alpha;
    };
    // After 1000 is taken off, the last digit is the power of two of the lower number and the rest
    // is the upper one: 1063 gives 6 over 2^3 = 8, and 1030 gives 3 over 2^0 = 1. The codes 490
    // and 491 are fixed signatures shown as a letter.
    const TimeCase kTimes[] = {
        {1063, 6, 8, 0},
        {1042, 4, 4, 0},
        {1030, 3, 1, 0},
        {490,  4, 4, 1},
        {491,  2, 2, 1}
    };
    for (const TimeCase& c : kTimes) {
        SCOPED_TRACE(c.code);
        engine::TimeSignatureValue v = engine::DecodeTimeSignatureCode(c.code);
        EXPECT_EQ(c.top, v.top);
        EXPECT_EQ(c.bottom, v.bottom);
        EXPECT_EQ(c.alpha, v.showasalpha);
    }
    // Codes from 500 count upward and codes from 510 downward: 513 gives -(513 - 510) = -3. Both
    // 500 and 510 therefore mean zero, and 508 falls in the gap.
    EXPECT_EQ(-3, engine::KeySignatureCount(513));
    EXPECT_EQ(7, engine::KeySignatureCount(507));
    EXPECT_EQ(0, engine::KeySignatureCount(510));
    EXPECT_THROW(engine::KeySignatureCount(508), EngineFatalError);
    EXPECT_THROW(engine::DecodeTimeSignatureCode(1000), EngineFatalError);
    EXPECT_THROW(engine::DecodeTimeSignatureCode(2000), EngineFatalError);

    int32_t rest = engine::AddSymbol(42, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(0, engine::RestSymbolLevel(rest));
    // The last digit survives promotion: 42 becomes 702, then 712, where it stays although 720 to
    // 726 are rest codes as well.
    engine::PromoteRestSymbol(rest);
    EXPECT_EQ(702, engine::GetSymbolType(rest));
    engine::PromoteRestSymbol(rest);
    EXPECT_EQ(712, engine::GetSymbolType(rest));
    engine::PromoteRestSymbol(rest);
    EXPECT_EQ(712, engine::GetSymbolType(rest));
    EXPECT_EQ(2, engine::RestSymbolLevel(rest));
    int32_t tuplet = engine::AddSymbol(354, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(4, engine::TupletNumberSymbolValue(tuplet));
    EXPECT_THROW(engine::TupletNumberSymbolValue(rest), EngineFatalError);
    EXPECT_THROW(engine::PromoteRestSymbol(tuplet), EngineFatalError);
    EXPECT_THROW(engine::RestSymbolLevel(tuplet), EngineFatalError);
    engine::DeleteSymbol(tuplet);
    // Unlike a live symbol of the wrong family, which throws, a deleted one gives -1.
    EXPECT_EQ(-1, engine::TupletNumberSymbolValue(tuplet));
    EXPECT_TRUE(engine::IsSymbolKind(32));
    EXPECT_FALSE(engine::IsSymbolKind(2000));
}

TEST_F(SymbolListTest, DistancesAndProjectionsRoundHalfAwayFromZero) {
    using P = engine::PixelPoint;
    P a{0, 0}, b{0, 10}, c{3, 4};
    EXPECT_EQ(5, engine::PointDistance(&a, &c));
    EXPECT_THROW(engine::PointDistance(&a, nullptr), EngineFatalError);
    // The distance to the line is signed by the side the point lies on.
    EXPECT_EQ(3, engine::PointToLineDistance(P{3, 5}, a, b));
    EXPECT_EQ(-3, engine::PointToLineDistance(P{-3, 5}, a, b));
    EXPECT_EQ(5, engine::PointToLineDistance(c, a, a));  // a point segment: the distance to it
    // The projection is a fraction of the segment in 1024ths: 5 of 10 gives 512, and 1 before the
    // start gives -102.4, rounded to -102. A segment without length has no such fraction and gives
    // INT32_MAX.
    EXPECT_EQ(512, engine::PointProjectionOnSegment(P{7, 5}, a, b));
    EXPECT_EQ(-102, engine::PointProjectionOnSegment(P{0, -1}, a, b));
    EXPECT_EQ(INT32_MAX, engine::PointProjectionOnSegment(c, a, a));
    engine::SymbolBox u = engine::UnionBox({0, 5, 10, 8}, {-2, 6, 4, 12});
    EXPECT_EQ(-2, u.x0);
    EXPECT_EQ(5, u.y0);
    EXPECT_EQ(10, u.x1);
    EXPECT_EQ(12, u.y1);
    P centre = engine::BoxCentre(u);
    // The centre drops the half: (5 + 12) / 2 is 8.5 and gives 8.
    EXPECT_EQ(8, centre.y);
    EXPECT_EQ(4, centre.x);
}

}  // namespace
