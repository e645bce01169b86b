/*
 * Checks exact fraction arithmetic and the reader's clock built on it. The first half feeds tables
 * of fractions, note lengths and time signatures through the operations and compares numerator and
 * denominator separately, so the reduced form matters as well as the value. The second half places
 * voices on a clock, then synchronises them or starts new bars and looks at the positions that
 * result. Bar changes take their signatures from a queue, so the order of the StartNextBar calls
 * decides which signature is in force.
 */
#include "score/beatcounter.h"

#include <gtest/gtest.h>

#include <climits>

#include "score/readertime.h"

namespace {

using FileExporting::CTimeSig;

// Stricter than SameValue: 2/4 fails where 1/2 is expected. A failure is reported at these lines,
// which is why the table loops add a SCOPED_TRACE with the row name.
void ExpectFraction(const CBeatCounter& v, int32_t n, int32_t d) {
    EXPECT_EQ(n, v.numerator);
    EXPECT_EQ(d, v.denominator);
}

TEST(BeatCounter, ReducesOnConstructionButATimeSignatureKeepsItsForm) {
    ExpectFraction(CBeatCounter(6, 8), 3, 4);
    ExpectFraction(CTimeSig(6, 8), 6, 8);
    ExpectFraction(CBeatCounter(-2, 4), -1, 2);
    ExpectFraction(CBeatCounter(0, 8), 0, 8);  // a zero keeps its denominator
    EXPECT_FALSE(CBeatCounter(0, 8).IsNonZero());
    EXPECT_TRUE(CBeatCounter(-1, 8).IsNonZero());
}

// Operands are an/ad and bn/bd; the remaining columns hold a+b, a-b, a*b and the ordering of a
// relative to b.
struct ArithmeticCase {
    const char* name;
    int32_t an, ad, bn, bd;
    int32_t sumN, sumD, diffN, diffD, prodN, prodD;
    int compare;
};
// Non-zero results come back reduced, as 1/12 + 1/12 = 1/6, while a zero result keeps the
// denominator it was computed with: -3/4 + 3/4 gives 0/4 and 1/12 - 1/12 gives 0/12.
const ArithmeticCase kArithmetic[] = {
    {"quarter and half",    1,  4,  1, 2,  3, 4,  -1, 4,  1,  8,   kBeatLess   },
    {"third and quarter",   1,  3,  1, 4,  7, 12, 1,  12, 1,  12,  kBeatGreater},
    {"zero over 8 and 0/1", 0,  8,  0, 1,  0, 8,  0,  8,  0,  8,   kBeatEqual  },
    {"sum cancels",         -3, 4,  3, 4,  0, 4,  -3, 2,  -9, 16,  kBeatLess   },
    {"triplet eighths",     1,  12, 1, 12, 1, 6,  0,  12, 1,  144, kBeatEqual  },
};

TEST(BeatCounter, ArithmeticAndComparisonTable) {
    for (const ArithmeticCase& c : kArithmetic) {
        SCOPED_TRACE(c.name);
        CBeatCounter a(c.an, c.ad), b(c.bn, c.bd);
        ExpectFraction(a.Sum(b), c.sumN, c.sumD);
        ExpectFraction(a.Subtract(b), c.diffN, c.diffD);
        ExpectFraction(a.Multiply(b), c.prodN, c.prodD);
        EXPECT_EQ(c.compare, a.Compare(b));
        // Add changes its object, unlike Sum, so it works on a copy and must arrive at the same
        // fraction.
        CBeatCounter added = a;
        added.Add(b);
        ExpectFraction(added, c.sumN, c.sumD);
    }
}

TEST(BeatCounter, CommonDenominatorKeepsTheValues) {
    CBeatCounter a(1, 6), b(3, 4);
    // Both arguments are rewritten in place. The denominator is the least common one, 12 and not 6
    // * 4 = 24, and 2/12 must stay unreduced here.
    CBeatCounter::ToCommonDenominator(a, b);
    ExpectFraction(a, 2, 12);
    ExpectFraction(b, 9, 12);
}

struct DurationCase {
    const char* name;
    // Each index step doubles the length: 0 is 1/128, 5 is 1/4, 7 is a whole and 8 is two wholes.
    int index, dots;
    int32_t n, d;
};
const DurationCase kDurations[] = {
    {"1/128",                 0, 0, 1,  128},
    {"dotted quarter",        5, 1, 3,  8  },
    {"double-dotted quarter", 5, 2, 7,  16 },
    {"whole, two dots",       7, 2, 7,  4  },
    {"breve",                 8, 0, 2,  1  },
    {"breve, three dots",     8, 3, 15, 4  },
};

// A double-dotted quarter is 1/4 + 1/8 + 1/16 = 7/16; a breve with three dots is 2 + 1 + 1/2 + 1/4
// = 15/4.
TEST(MakeNoteDuration, AddsHalfThePreviousPartPerDot) {
    for (const DurationCase& c : kDurations) {
        SCOPED_TRACE(c.name);
        ExpectFraction(MakeNoteDuration(c.index, c.dots), c.n, c.d);
    }
    // Indices just outside 0 to 8 and a fourth dot are refused with an exception instead of being
    // clamped.
    EXPECT_THROW(MakeNoteDuration(9, 0), CNiffWriterError);
    EXPECT_THROW(MakeNoteDuration(-1, 0), CNiffWriterError);
    EXPECT_THROW(MakeNoteDuration(5, 4), CNiffWriterError);
}

// Dividing by the ratio multiplies by its inverse: 1/4 by 3/2 is 1/4 * 2/3 = 1/6. In the second
// check 1/8 by 3/8 gives 1/3, and a quarter of that is 1/12. A ratio with numerator 0 has no
// inverse, so it throws.
TEST(BeatCounter, DivideByRatioTurnsWrittenIntoSoundingTime) {
    ExpectFraction(CBeatCounter(1, 4).DivideByRatio(CTimeSig(3, 2)), 1, 6);
    ExpectFraction(CBeatCounter(1, 8).DivideByRatio(CTimeSig(3, 8)).Multiply(CBeatCounter(1, 4)), 1, 12);
    EXPECT_THROW(CBeatCounter(1, 4).DivideByRatio(CTimeSig(0, 4)), CNiffWriterError);
}

// Values the 32-bit fields cannot hold are refused, never wrapped.
TEST(BeatCounter, OverflowAndBadDenominatorsThrow) {
    CBeatCounter big(INT_MAX, 1);
    EXPECT_THROW(big.Sum(CBeatCounter(1, 1)), CNiffWriterError);
    EXPECT_THROW(big.Multiply(CBeatCounter(2, 1)), CNiffWriterError);
    EXPECT_THROW(CBeatCounter(INT_MIN, 1).Subtract(CBeatCounter(1, 1)), CNiffWriterError);
    // Neighbouring integers share no factor, so the common denominator is their product, far
    // beyond 32 bits, and the sum cannot be reduced to fit.
    EXPECT_THROW(CBeatCounter(1, INT_MAX).Sum(CBeatCounter(1, INT_MAX - 1)), CNiffWriterError);
    // The sign belongs in the numerator, so a negative denominator is rejected just like zero.
    EXPECT_THROW(CBeatCounter(1, 0), CNiffWriterError);
    EXPECT_THROW(CBeatCounter(1, -4), CNiffWriterError);
    // Large but representable after reduction.
    ExpectFraction(CBeatCounter(1, 65536).Multiply(CBeatCounter(65536, 3)), 1, 3);
    // Comparison never overflows.
    EXPECT_EQ(kBeatGreater, CBeatCounter(INT_MAX, 1).Compare(CBeatCounter(INT_MIN, 1)));
}

// The symbol flag matters for 4/4 and 2/2, which become the pairs -1/-1 and -2/-1. With 3/4 it is
// ignored and the plain numbers come out.
struct NiffSigCase {
    const char* name;
    int beats, beatType;
    bool symbol;
    int16_t outBeats, outType;
};
const NiffSigCase kNiffSigs[] = {
    {"common time",         4, 4, true,  -1, -1},
    {"cut time",            2, 2, true,  -2, -1},
    {"3/4 with the symbol", 3, 4, true,  3,  4 },
    {"4/4 without",         4, 4, false, 4,  4 },
    {"6/8",                 6, 8, false, 6,  8 },
};

TEST(TimeSig, NiffFormSubstitutesTheSymbols) {
    for (const NiffSigCase& c : kNiffSigs) {
        SCOPED_TRACE(c.name);
        // Zero is not an expected output in the table, so an output left unwritten would show up
        // as a failure.
        int16_t b = 0, t = 0;
        CTimeSig(c.beats, c.beatType, c.symbol).GetNiffTimeSig(&b, &t);
        EXPECT_EQ(c.outBeats, b);
        EXPECT_EQ(c.outType, t);
    }
    // Starts from a different signature with the symbol set, so that both the numbers and the flag
    // have to be reset.
    CTimeSig d(3, 8, true);
    d.InitDefault();
    ExpectFraction(d, 4, 4);
    EXPECT_EQ(0, d.symbol);
}

// ---- The reader's clock ----

class ClockTest : public ::testing::Test {
protected:
    ReaderTimeState clock;
    // Writes the fields directly, bypassing SetPendingDuration: a shorter pending value does
    // replace a longer one, and currentVoice stays as it was.
    void Place(int voice, CBeatCounter position, CBeatCounter pending) {
        clock.voices[voice].position = position;
        clock.voices[voice].pending = pending;
    }
};

// A later 1/8 must not shorten the 1/4 already pending in voice 1. Addressing all voices raises
// them to 1/2 and sets currentVoice to -1, meaning no single voice. Voice 4 is out of range and
// throws.
TEST_F(ClockTest, PendingDurationKeepsTheLongerAndNamesTheVoice) {
    clock.SetPendingDuration(1, CBeatCounter(1, 4));
    clock.SetPendingDuration(1, CBeatCounter(1, 8));
    EXPECT_TRUE(clock.voices[1].pending.SameValue(CBeatCounter(1, 4)));
    EXPECT_EQ(1, clock.currentVoice);
    EXPECT_TRUE(clock.GetVoiceDuration().SameValue(CBeatCounter(1, 4)));
    clock.SetPendingDuration(kAllVoices, CBeatCounter(1, 2));
    for (const ReaderVoiceTime& v : clock.voices) EXPECT_TRUE(v.pending.SameValue(CBeatCounter(1, 2)));
    EXPECT_EQ(-1, clock.currentVoice);
    EXPECT_THROW(clock.SetPendingDuration(4, CBeatCounter(1, 4)), CNiffWriterError);
}

// A voice's event ends at position plus pending; the rows compare these ends to decide who moves.
struct SyncCase {
    const char* name;
    // position and pending of voices 0 and 1, in eighths
    int pos0, pend0, pos1, pend1;
    int voice;
    bool commit;
    int after0, after1;  // positions afterwards, in eighths
};
// In the first row voice 0 ends at 2 and voice 1 at 1, so voice 0 advances alone. In the third,
// voice 0 ends at 1 but voice 1 at 2 + 2 = 4, so both land on 4, the latest end. Without commit a
// single voice stays put, whereas voice -1 aligns everyone regardless.
const SyncCase kSyncCases[] = {
    {"own event ends last: only it moves",        0, 2, 0, 1, 0,  true,  2, 0},
    {"other voice ends before ours starts",       2, 0, 0, 1, 0,  true,  2, 0},
    {"own event ends before the other: all move", 0, 1, 2, 2, 0,  true,  4, 4},
    {"nothing pending anywhere: all move",        1, 0, 3, 0, 1,  true,  3, 3},
    {"all voices asked: all move and align",      0, 1, 0, 3, -1, false, 3, 3},
    {"single voice without commit: nothing",      0, 2, 0, 1, 0,  false, 0, 0},
};

TEST_F(ClockTest, SyncVoiceTable) {
    for (const SyncCase& c : kSyncCases) {
        SCOPED_TRACE(c.name);
        // The rows share one clock, so times left by the previous row have to be cleared first;
        // Place sets just voices 0 and 1.
        clock.ResetVoices();
        Place(0, CBeatCounter(c.pos0, 8), CBeatCounter(c.pend0, 8));
        Place(1, CBeatCounter(c.pos1, 8), CBeatCounter(c.pend1, 8));
        clock.SyncVoice(c.voice, c.commit);
        // Compared by value because a zero position may be stored over different denominators.
        EXPECT_TRUE(clock.voices[0].position.SameValue(CBeatCounter(c.after0, 8)));
        EXPECT_TRUE(clock.voices[1].position.SameValue(CBeatCounter(c.after1, 8)));
    }
}

TEST_F(ClockTest, FitsInBarAndBarContent) {
    clock.timeInBar = CBeatCounter(3, 4);
    // 3/4 + 1/4 exactly fills the bar and is accepted; 3/4 + 1/2 runs past it. No signature is set
    // here, so the result rests on the one the clock starts with.
    EXPECT_TRUE(clock.FitsInBar(CBeatCounter(1, 4)));
    EXPECT_FALSE(clock.FitsInBar(CBeatCounter(1, 2)));

    clock.ResetVoices();
    Place(2, CBeatCounter(), CBeatCounter(1, 4));
    Place(3, CBeatCounter(1, 4), CBeatCounter(1, 4));
    EXPECT_FALSE(clock.HasBarContent(true));  // only voices 2 and 3 hold events
    Place(1, CBeatCounter(), CBeatCounter(1, 8));
    EXPECT_TRUE(clock.HasBarContent(true));
    EXPECT_FALSE(clock.HasBarContent(false));
    clock.Reset();
    // A position past the bar start does not count as content by itself; without a pending
    // duration the bar is still empty.
    Place(0, CBeatCounter(1, 4), CBeatCounter());
    EXPECT_FALSE(clock.HasBarContent(true));  // nothing reported yet
}

TEST_F(ClockTest, QueuedSignaturesApplyBarByBar) {
    // The first queued signature takes effect at once, and each StartNextBar consumes one more.
    // The 0/1 entry uses up its turn but leaves 3/4 in force.
    clock.SetQueue({CTimeSig(3, 4), CTimeSig(0, 1), CTimeSig(6, 8, true)});
    ExpectFraction(clock.timeSignature, 3, 4);
    clock.StartNextBar();  // 0/1: no change
    ExpectFraction(clock.timeSignature, 3, 4);
    // The start moves by the length of the bar just finished, and the bar number goes from 1 to 2.
    EXPECT_TRUE(clock.barStart.SameValue(CBeatCounter(3, 4)));
    EXPECT_EQ(2, clock.barNumber);
    EXPECT_TRUE(clock.timeInBar.SameValue(CBeatCounter()));
    clock.StartNextBar();
    ExpectFraction(clock.timeSignature, 6, 8);
    EXPECT_EQ(1, clock.timeSignature.symbol);
    clock.StartNextBar();  // empty queue: stays
    // Three bars have passed: 3/4, 3/4 under the 0/1 entry, and 6/8, which add up to 9/4.
    EXPECT_TRUE(clock.barStart.SameValue(CBeatCounter(9, 4)));
    ExpectFraction(clock.timeSignature, 6, 8);

    ReaderTimeState copy;
    // Setting a new queue on a clock already in use replaces the 6/8 in force with 2/4
    // immediately. With a shared queue, advancing the copy would take the 5/4 away and the last
    // check would still see 2/4.
    clock.SetQueue({CTimeSig(2, 4), CTimeSig(5, 4)});
    copy.CopyFrom(clock);
    copy.StartNextBar();
    ExpectFraction(copy.timeSignature, 5, 4);
    ExpectFraction(clock.timeSignature, 2, 4);  // the copy has its own queue
    clock.StartNextBar();
    ExpectFraction(clock.timeSignature, 5, 4);
}

}  // namespace
