/*
 * Checks the clefs, key signatures, time signatures and bar lines placed on a staff: their width,
 * the gaps around them and the symbol records they leave. Each call reads and moves two positions
 * of the caller, `x` for where the next object may go and `end` for where the last one stopped.
 * The clef in force and the mark for an empty staff are kept in the state, while symbols and the
 * count of lost ones are kept in work_.
 */
#include "building/layoutsymbols.h"

#include "building/layouttesting.h"

namespace building_test {
namespace {

class LayoutSymbols : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        AddTrack(1);
        state_ = PrepareLayout();
        PrepareSystemStaves(work_, *state_);
    }
    // The target refers to the fixture's state and work, so what one call changes is seen by the
    // next.
    LayoutSymbolTarget Writing(LayoutPassType pass = kLayoutJustifying) {
        return {&work_, *state_, 0, 0, pass, true};
    }

    LayoutPageWork work_;
    LayoutStatePtr state_;
};

TEST_F(LayoutSymbols, ClefsAtASystemStartAndInsideIt) {
    // A clef at a system start is 6 wide and leaves 2 free after it, so from 10 it ends at 16 and
    // the next object goes to 18.
    double x = 10, end = 0;
    ASSERT_TRUE(PlaceClef(Writing(), &x, &end, true, 1, 0));
    EXPECT_DOUBLE_EQ(16, end);
    EXPECT_DOUBLE_EQ(18, x);
    EXPECT_EQ(LayoutPageX(10), work_.symbols[0].left);
    EXPECT_EQ(LayoutPageX(16), work_.symbols[0].right);

    // A change starts 1.5 after the previous object, or at most 3 left of x.
    x = 40, end = 39;
    // Here `end` is read too: 39 + 1.5 = 40.5 is further right than 40 - 3 = 37, so the clef
    // starts at 40.5. It is 3 wide and leaves 1.5 after it, which gives 43.5 and 45.
    ASSERT_TRUE(PlaceClef(Writing(), &x, &end, false, 2, 1));
    EXPECT_DOUBLE_EQ(43.5, end);
    EXPECT_DOUBLE_EQ(45, x);
    EXPECT_EQ(2, work_.symbols[1].code);
    EXPECT_EQ(1, work_.symbols[1].value);
    EXPECT_EQ(2, state_->clef[0][0].clef);
    EXPECT_EQ(LayoutPageX(40.5), work_.symbols[1].left);
}

TEST_F(LayoutSymbols, KeyChangesAndTheirHiddenForms) {
    struct Case {
        const char* name;
        int newKey, previousKey;
        bool keepX;
        double width;
        int code, value;
    };
    // Every sign is 2.8 wide, and when a key is cancelled the old key's signs count: three
    // naturals take 8.4. Flats and naturals have code 16, sharps 17, and the value 8 marks a
    // hidden signature.
    const Case cases[] = {
        {"three sharps to naturals",     0,  3, false, 8.4,  16, 0},
        {"nothing to nothing is hidden", 0,  0, false, 0,    16, 8},
        {"a hidden restatement keeps x", 0,  2, true,  5.6,  16, 8},
        {"two flats",                    -2, 0, false, 5.6,  16, 2},
        {"four sharps",                  4,  0, false, 11.2, 17, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from an empty table keeps this case's symbol at index 0.
        work_.symbolCount = 0;
        double x = 20, end = 0;
        ASSERT_TRUE(PlaceKeySignature(Writing(), &x, &end, c.newKey, c.previousKey, c.keepX));
        EXPECT_NEAR(c.width, end - 20, 1e-9);
        // With keepX the signature still reports its end, 25.6 for two signs, but the next object
        // stays at 20.
        EXPECT_NEAR(c.keepX ? 20 : 20 + c.width, x, 1e-9);
        EXPECT_NEAR(c.width, KeySignatureWidth(c.newKey, c.previousKey), 1e-9);
        ASSERT_EQ(1, work_.symbolCount);
        EXPECT_EQ(c.code, work_.symbols[0].code);
        EXPECT_EQ(c.value, work_.symbols[0].value);
    }
}

TEST_F(LayoutSymbols, TimeSignaturesAsDigitsOrOneSymbol) {
    double x = 30, end = 0;
    ASSERT_TRUE(PlaceTimeSignature(Writing(), &x, &end, 12, 8, false, false, false));
    ASSERT_EQ(3, work_.symbolCount);
    const int16_t left = LayoutPageX(30);
    // A digit's code is 32 plus the digit, so 12 over 8 gives 33, 34 and 40. The numerator takes
    // rows 4 to 8, the denominator rows 8 to 12.
    const struct {
        int code, top, bottom, left;
    } digits[] = {
        {33, 4, 8,  left    },
        {34, 4, 8,  left + 1},
        {40, 8, 12, left    }
    };
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(digits[k].code, work_.symbols[k].code);
        EXPECT_EQ(digits[k].top, work_.symbols[k].topRow);
        EXPECT_EQ(digits[k].bottom, work_.symbols[k].bottomRow);
        EXPECT_EQ(digits[k].left, work_.symbols[k].left);
    }
    EXPECT_DOUBLE_EQ(36, end);
    EXPECT_DOUBLE_EQ(39, x);
    // This width includes the gap of 3 after the digits: 39 - 30, not 36 - 30.
    EXPECT_DOUBLE_EQ(9, TimeSignatureWidth(12, 8, false));

    work_.symbolCount = 0;
    ASSERT_TRUE(PlaceTimeSignature(Writing(), &x, &end, 4, 4, true, false, false));
    ASSERT_EQ(1, work_.symbolCount);
    EXPECT_EQ(42, work_.symbols[0].code);
    // The count is set back so that the indexes below start at 0 again.
    work_.symbolCount = 0;
    ASSERT_TRUE(PlaceTimeSignature(Writing(), &x, &end, 4, 4, false, true, false));
    ASSERT_EQ(2, work_.symbolCount);
    EXPECT_EQ(36, work_.symbols[0].code);
    EXPECT_EQ(1, work_.symbols[1].derived);  // cautionary
}

TEST_F(LayoutSymbols, BarLineWidthsBetweenTheirGaps) {
    const struct {
        int code;
        double width;
    } cases[] = {
        {48, 1},
        {49, 3},
        {50, 4},
        {51, 4},
        {52, 6},
        {54, 3},
        {55, 3},
        {57, 1}
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        double x = 50, end = 0;
        ASSERT_TRUE(PlaceBarLine(Writing(), &x, &end, c.code));
        // A gap of 1 comes before the line and one of 2 after it: code 52, 6 wide, goes from 51 to
        // 57 and leaves x at 59. BarLineWidth covers the line without its gaps.
        EXPECT_DOUBLE_EQ(51 + c.width, end);
        EXPECT_DOUBLE_EQ(53 + c.width, x);
        EXPECT_DOUBLE_EQ(c.width, BarLineWidth(c.code));
    }
}

TEST_F(LayoutSymbols, AnEmptyStaffGetsNothingWhenJustifying) {
    // The mark makes all four calls succeed without writing or moving x.
    state_->staffEmpty[0][0] = 1;
    double x = 10, end = 5;
    EXPECT_TRUE(PlaceClef(Writing(), &x, &end, true, 3, 0));
    EXPECT_TRUE(PlaceKeySignature(Writing(), &x, &end, 2, 0, false));
    EXPECT_TRUE(PlaceTimeSignature(Writing(), &x, &end, 3, 4, false, false, false));
    EXPECT_TRUE(PlaceBarLine(Writing(), &x, &end, 48));
    EXPECT_DOUBLE_EQ(10, x);
    EXPECT_EQ(0, work_.symbolCount);
    EXPECT_EQ(3, state_->clef[0][0].clef);  // the clef in force is kept all the same

    // Measuring a clef change shows the staff; the clef of a system start does not.
    LayoutSymbolTarget systemClef = {nullptr, *state_, 0, 0, kLayoutSystemClef, false};
    EXPECT_TRUE(PlaceClef(systemClef, &x, &end, true, 1, 0));
    EXPECT_EQ(1, state_->staffEmpty[0][0]);
    // A clef change met while measuring clears the mark, so later passes treat the staff as one
    // with content.
    LayoutSymbolTarget measuring = {nullptr, *state_, 0, 0, kLayoutMeasuring, false};
    EXPECT_TRUE(PlaceClef(measuring, &x, &end, false, 1, 0));
    EXPECT_EQ(0, state_->staffEmpty[0][0]);
}

// A full symbol table is reported and what it could not take is counted; a
// time signature that would fit only in part is refused whole. Positions move
// as in the passes that wrote nothing, so the system keeps its layout.
TEST_F(LayoutSymbols, AFullTableIsReportedAndCounted) {
    // Leaves room for one symbol, while 3 over 4 needs two.
    work_.symbolCount = kPageSymbolRoom - 1;
    double x = 10, end = 0;
    EXPECT_FALSE(PlaceTimeSignature(Writing(), &x, &end, 3, 4, false, false, false));
    EXPECT_EQ(kPageSymbolRoom - 1, work_.symbolCount);
    EXPECT_EQ(2, work_.lost[kLostSymbols]);
    EXPECT_DOUBLE_EQ(16, x);
    // The single bar line still gets the last place, since the refused time signature did not use
    // it up. x goes from 16 to 20: a gap of 1, a line of 1 and a gap of 2.
    EXPECT_TRUE(PlaceBarLine(Writing(), &x, &end, 48));
    EXPECT_EQ(kPageSymbolRoom, work_.symbolCount);
    EXPECT_DOUBLE_EQ(20, x);
    EXPECT_FALSE(PlaceBarLine(Writing(), &x, &end, 48));
    EXPECT_DOUBLE_EQ(24, x);
    EXPECT_FALSE(PlaceClef(Writing(), &x, &end, true, 1, 0));
    EXPECT_FALSE(PlaceKeySignature(Writing(), &x, &end, 1, 0, false));
    EXPECT_EQ(kPageSymbolRoom, work_.symbolCount);
    // Two digits, one bar line, one clef and one key signature found no place.
    EXPECT_EQ(5, work_.lost[kLostSymbols]);
    EXPECT_TRUE(work_.LostAny());
}

}  // namespace
}  // namespace building_test
