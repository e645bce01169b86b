/*
 * Checks the engine's integer mathematics: table-based logarithm, exponential and arctangent,
 * square root, searches for maxima, interpolation, fitting sums and packed fractions. Reference
 * points fix the scale and the rounding, then sweeps or seeded random inputs compare the results
 * with floating-point or plain-loop answers. The lookup tables are shared and must be set up
 * before the functions that read them. Arguments with no valid answer, such as ln 0 or a zero
 * denominator, are expected to throw EngineFatalError.
 */
#include "engine/core/fixedmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "engine/core/fatal.h"

namespace {

using engine::EngineFatalError;

class FixedMathTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before its first test; the tests afterwards only read the
    // tables.
    static void SetUpTestSuite() { engine::InitMathTables(); }
};

TEST_F(FixedMathTest, TablesHoldTheirBoundaryValues) {
    const engine::MathTables& t = engine::GetMathTables();
    struct Case {
        const char* name;
        int32_t value, expected;
    };
    // The tables use different scales: log and exp count in units of 2^-22, atan in 1/2048 radian
    // and degreeAtan in hundredths of a degree. For example, ln 2 * 4194304 = 2907270 and atan 1 *
    // 2048 = 1608.
    const Case kCases[] = {
        {"ln 1",                   t.log[0],           0      },
        {"ln(1 + 1/256)",          t.log[1],           16352  },
        {"ln 2",                   t.log[256],         2907270},
        {"2^0",                    t.exp[0],           4194304},
        {"2^(-1/512)",             t.exp[1],           4188630},
        {"2^-1",                   t.exp[512],         2097152},
        {"atan 0",                 t.atan[0],          0      },
        {"atan 1/2",               t.atan[512],        950    },
        {"atan 1",                 t.atan[1024],       1608   },
        {"atan 1/1024 in degrees", t.degreeAtan[1],    6      },
        {"45 degrees",             t.degreeAtan[1024], 4500   },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.value);
    }
}

TEST_F(FixedMathTest, LogarithmHitsItsReferencePointsAndStaysClose) {
    // Argument and result both carry 20 fraction bits, so 1 << 20 stands for 1.0, and ln 2 comes
    // out as 726817.
    EXPECT_EQ(0, engine::FixedLn(1u << 20));
    EXPECT_NEAR(726817, engine::FixedLn(1u << 21), 2);
    EXPECT_NEAR(-14536000, engine::FixedLn(1), 400);
    EXPECT_NEAR(std::log(4294967295.0 / 1048576.0) * 1048576.0, engine::FixedLn(0xFFFFFFFFu), 12);
    std::mt19937 rng(1);
    for (int i = 0; i < 100000; i++) {
        // The random shift spreads the arguments over all magnitudes; without it half of them
        // would have the top bit set.
        uint32_t x = rng() >> (rng() % 32);
        if (x == 0) continue;
        double exact = std::log(x / 1048576.0) * 1048576.0;
        // Cutting the argument to 17 fraction bits can move the logarithm by up to 2^-17, which is
        // 8 units here; the rest of the 12 is left for table and rounding errors.
        ASSERT_NEAR(exact, engine::FixedLn(x), 12.0) << x;  // the argument keeps 17 fraction bits
    }
    EXPECT_THROW(engine::FixedLn(0), EngineFatalError);
}

TEST_F(FixedMathTest, ExponentialFallsFromOneToZeroWithoutRising) {
    EXPECT_EQ(1048576, engine::FixedExpNeg(0));
    EXPECT_NEAR(385750, engine::FixedExpNeg(1048576), 1);
    // The result drops to 0 where e^-x falls below half a unit, at x = 21 * ln 2. In 20-bit fixed
    // point that is about 15263167.45, between these two arguments.
    EXPECT_EQ(1, engine::FixedExpNeg(15263167));
    EXPECT_EQ(0, engine::FixedExpNeg(15263168));
    // Arguments are meant to be zero or more; a negative one gives 0, not a value above one.
    EXPECT_EQ(0, engine::FixedExpNeg(-1));
    EXPECT_EQ(0, engine::FixedExpNeg(INT32_MIN));
    EXPECT_EQ(0, engine::FixedExpNeg(INT32_MAX));
    // Across the whole range, including where the table ends (8721811): never
    // rising, and within a unit of e^-x (a few units where the value is large).
    int32_t previous = engine::FixedExpNeg(0);
    for (int32_t x = 1; x <= 15263168; x += 3) {
        int32_t v = engine::FixedExpNeg(x);
        ASSERT_LE(v, previous) << x;
        double exact = std::exp(-x / 1048576.0) * 1048576.0;
        // The allowance grows with the value: about 6.7 units near x = 0, shrinking to 1.5 at the
        // far end.
        ASSERT_NEAR(exact, v, 1.5 + exact / 200000.0) << x;
        previous = v;
    }
}

TEST_F(FixedMathTest, ArctangentCoversEveryOctant) {
    struct Case {
        const char* name;
        int32_t y, x, expected;
    };
    // Angles are in 1/1024 radian, from -pi to pi: west is pi * 1024 = 3217 and comes out
    // positive. INT32_MIN is included because negating it overflows int32_t.
    const Case kCases[] = {
        {"east",       0,  1,         0    },
        {"north-east", 1,  1,         804  },
        {"north",      1,  0,         1608 },
        {"west",       0,  -1,        3217 },
        {"south",      -1, 0,         -1608},
        {"south-west", -5, -5,        -2413},
        {"large east", 0,  INT32_MAX, 0    },
        {"large west", 0,  INT32_MIN, 3217 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, engine::FixedAtan2(c.y, c.x));
    }
    for (int deg = -179; deg <= 180; deg++) {
        double a = deg * std::numbers::pi / 180;
        int32_t y = int32_t(std::lround(100000 * std::sin(a))),
                x = int32_t(std::lround(100000 * std::cos(a)));
        // The exact angle is taken from the rounded coordinates and not from deg, so rounding y
        // and x does not use up the tolerance.
        ASSERT_NEAR(std::atan2(double(y), double(x)) * 1024, engine::FixedAtan2(y, x), 2.0)
            << deg << " degrees";
    }
    EXPECT_THROW(engine::FixedAtan2(0, 0), EngineFatalError);
}

TEST_F(FixedMathTest, SquareRootRoundsSmallArgumentsAndTruncatesLargeOnes) {
    struct Case {
        int32_t a, expected;
    };
    // Up to 0x1FFFFFFF the root is rounded, so 7 (2.65) gives 3; above that it is cut off, so
    // INT32_MAX (46340.95) gives 46340. Negative arguments give 0.
    const Case kCases[] = {
        {-5,         0    },
        {0,          0    },
        {1,          1    },
        {2,          1    },
        {3,          2    },
        {6,          2    },
        {7,          3    },
        {0x40000000, 32768},
        {INT32_MAX,  46340}
    };
    for (const Case& c : kCases) EXPECT_EQ(c.expected, engine::IntSqrt(c.a)) << c.a;
    std::mt19937 rng(2);
    for (int i = 0; i < 100000; i++) {
        // Dropping one bit keeps the 32-bit random number within the non-negative int32_t range.
        int32_t a = int32_t(rng() >> 1);
        double root = std::sqrt(double(a));
        int32_t expected = a <= 0x1FFFFFFF ? int32_t(std::floor(root + 0.5)) : int32_t(std::floor(root));
        ASSERT_EQ(expected, engine::IntSqrt(a)) << a;
    }
}

TEST_F(FixedMathTest, MaximaSearchesPickTheDocumentedTie) {
    const int32_t v[] = {3, 9, 1, 9, 4, 9, 2};
    // Both bounds are inclusive. Among equal maxima ArgMaxRange returns the first and ArgMaxLast
    // the last, here 1 and 5 for the value 9.
    EXPECT_EQ(1, engine::ArgMaxRange(v, 0, 6));
    EXPECT_EQ(3, engine::ArgMaxRange(v, 2, 6));
    EXPECT_EQ(4, engine::ArgMaxRange(v, 4, 4)) << "first when the range has one value";
    EXPECT_EQ(5, engine::ArgMaxLast(v, 6));
    EXPECT_EQ(3, engine::ArgMaxLast(v, 4));
    EXPECT_EQ(0, engine::ArgMaxLast(v, 0));
    // The four-lane loops against the plain ones, over long arrays full of ties.
    std::mt19937 rng(3);
    for (int trial = 0; trial < 300; trial++) {
        // Lengths from 1 to 200 include ones that are not multiples of four, so the leftover
        // elements are tested too.
        int n = 1 + int(rng() % 200);
        std::vector<int32_t> a(static_cast<size_t>(n));
        // Six possible values make ties frequent. Odd trials move them close to the bottom of
        // int32_t, where a starting maximum of 0 would be wrong.
        for (int32_t& x : a) x = int32_t(rng() % 6) - (trial % 2 ? INT32_MAX : 3);
        // First may be greater than last; the plain loop then does not run, and the answer must be
        // first itself.
        int first = int(rng() % size_t(n)), last = int(rng() % size_t(n));
        int plainFirst = first;
        for (int i = first + 1; i <= last; i++)
            if (a[size_t(i)] > a[size_t(plainFirst)]) plainFirst = i;
        ASSERT_EQ(plainFirst, engine::ArgMaxRange(a.data(), first, last)) << trial;
        int plainLast = 0;
        for (int i = 1; i <= last; i++)
            if (a[size_t(i)] >= a[size_t(plainLast)]) plainLast = i;
        ASSERT_EQ(plainLast, engine::ArgMaxLast(a.data(), last)) << trial;
    }
}

TEST_F(FixedMathTest, PeakPositionRefinesBetweenSamples) {
    struct Case {
        const char* name;
        std::vector<int32_t> values;
        int first, last;
        int32_t expected;
    };
    // Positions count 1024 per index. A parabola through the peak and its neighbours gives the
    // fraction: for 2, 8, 6 it is (6 - 2) / (2 * (16 - 2 - 6)) = 0.25, or 256. A plateau gives its
    // middle, and a peak at an end of the range is not refined, even if a larger value lies just
    // outside.
    const Case kCases[] = {
        {"plateau of two",                      {1, 3, 5, 5, 2},                            0, 4, 2560      },
        {"symmetric peak",                      {0, 4, 8, 4, 0},                            0, 4, 2048      },
        {"leaning right",                       {0, 2, 8, 6, 0},                            0, 4, 2048 + 256},
        {"peak at the first index",             {9, 3, 1},                                  0, 2, 0         },
        {"peak at the last index of the range", {1, 2, 7, 9},                               1, 2, 2048      },
        {"flat",                                {5, 5, 5, 5, 5},                            0, 4, 2048      },
        {"large values are scaled down first",  {0, 1000000000, 2000000000, 1500000000, 0}, 0, 4, 2048 + 171},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, engine::FindPeakPosition(c.values.data(), c.first, c.last));
    }
}

TEST_F(FixedMathTest, LocalMaximaKeepTheLastOfEqualNeighbours) {
    const int32_t v[] = {5, 5, 1, 7, 2, 7, 7, 0};
    int32_t out[8];
    // Positions that are not maxima are written as 0. Of the two fives at the start only the
    // second stays, as an equal value follows the first.
    engine::FindLocalMaxima(out, v, 8, 1);
    const int32_t expected[] = {0, 5, 0, 7, 0, 0, 7, 0};
    for (int i = 0; i < 8; i++) EXPECT_EQ(expected[i], out[i]) << i;
    // With a reach of 3, the 7 at index 3 also goes, because equal values follow at 5 and 6.
    engine::FindLocalMaxima(out, v, 8, 3);
    const int32_t wide[] = {0, 0, 0, 0, 0, 0, 7, 0};
    for (int i = 0; i < 8; i++) EXPECT_EQ(wide[i], out[i]) << i;
    EXPECT_THROW(engine::FindLocalMaxima(out, v, 8, 0), EngineFatalError);
    EXPECT_THROW(engine::FindLocalMaxima(out, v, 0, 1), EngineFatalError);
    EXPECT_THROW(engine::FindLocalMaxima(nullptr, v, 8, 1), EngineFatalError);
}

TEST_F(FixedMathTest, InterpolationTruncatesAndClamps) {
    const int32_t xs[] = {0, 10, 20, 40};
    const int32_t ys[] = {100, 200, -100, -101};
    struct Case {
        int32_t x, expected;
    };
    // At 13 the result is 200 - 300 * 3 / 10 = 110. At 39 the step of -19 / 20 is cut to 0,
    // leaving -100, and arguments outside the table take the nearest end value.
    const Case kCases[] = {
        {-5, 100 },
        {0,  100 },
        {5,  150 },
        {10, 200 },
        {13, 110 },
        {20, -100},
        {39, -100},
        {40, -101},
        {99, -101}
    };
    for (const Case& c : kCases) EXPECT_EQ(c.expected, engine::InterpolateTable(xs, ys, 4, c.x)) << c.x;
    int32_t v = 50;
    // The arguments are lower bound, value and upper bound; the value is changed in place, and a
    // lower bound above the upper one is fatal.
    engine::ClampToRange(0, &v, 10);
    EXPECT_EQ(10, v);
    engine::ClampToRange(-3, &v, -1);
    EXPECT_EQ(-1, v);
    EXPECT_THROW(engine::ClampToRange(2, &v, 1), EngineFatalError);
}

TEST_F(FixedMathTest, FittingSumsStayExactForExtremeValues) {
    const int32_t x[] = {1, 2, 3, 4, 5};
    const int32_t y[] = {10, 13, 16, 19, 22};  // y = 3x + 7
    // The sum is n * sum(xy) - sum(x) * sum(y), not divided by n. Here it is 5 * 270 - 15 * 80 =
    // 150 over 5 * 55 - 15 * 15 = 50, the slope 3.
    EXPECT_DOUBLE_EQ(3.0, engine::CovarianceSum64(x, y, 5) / engine::CovarianceSum64(x, x, 5));
    EXPECT_DOUBLE_EQ(80.0, engine::SumValues64(y, 5));
    const int32_t big[] = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    const double m = INT32_MAX, n = INT32_MIN;
    // This is more than a 64-bit integer can hold, hence the comparison in double with a relative
    // tolerance.
    double expected = 4 * (2 * m * m + 2 * n * n) - (2 * m + 2 * n) * (2 * m + 2 * n);  // about 3.7e19
    EXPECT_NEAR(expected, engine::CovarianceSum64(big, big, 4), expected * 1e-12);
    EXPECT_DOUBLE_EQ(2 * m + 2 * n, engine::SumValues64(big, 4));
    EXPECT_DOUBLE_EQ(0.0, engine::CovarianceSum64(x, y, 0));
}

TEST_F(FixedMathTest, PackedFractionsReduceAddAndCompare) {
    // The denominator sits in the high 16 bits and the numerator in the low 16, in lowest terms:
    // 6/8 is stored as 3/4.
    EXPECT_EQ(0x00040003u, engine::PackFraction(6, 8));
    EXPECT_EQ(engine::PackFraction(5, 6),
              engine::AddPackedFractions(engine::PackFraction(1, 2), engine::PackFraction(1, 3)));
    EXPECT_EQ(engine::PackFraction(0, 1), engine::PackFraction(0, 7));
    // Limits apply after reduction, so 65536/4 is accepted as 16384/1.
    EXPECT_EQ(engine::PackFraction(16384, 1), engine::PackFraction(65536, 4));
    EXPECT_EQ(6, engine::GreatestCommonDivisor(12, 18));
    EXPECT_EQ(7, engine::GreatestCommonDivisor(0, 7));
    EXPECT_EQ(-1, engine::ComparePackedFractions(engine::PackFraction(1, 3), engine::PackFraction(1, 2)));
    EXPECT_EQ(0, engine::ComparePackedFractions(engine::PackFraction(2, 4), engine::PackFraction(1, 2)));
    EXPECT_EQ(1,
              engine::ComparePackedFractions(engine::PackFraction(32767, 1), engine::PackFraction(1, 32767)));

    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*call)();
    };
    // Words written in hex skip PackFraction's checks, so they test the checks inside adding and
    // comparing. For the sum, 32749 and 32719 share no factor, so the common denominator is over a
    // thousand million.
    const Case kFatal[] = {
        {"zero denominator",                  [] { engine::PackFraction(1, 0); }                              },
        {"numerator too large",               [] { engine::PackFraction(32768, 1); }                          },
        {"reduced denominator too large",     [] { engine::PackFraction(65536, 2); }                          },
        {"negative numerator",                [] { engine::PackFraction(-1, 2); }                             },
        {"gcd of a negative number",          [] { engine::GreatestCommonDivisor(-4, 2); }                    },
        {"adding to a zero denominator",
         [] { engine::AddPackedFractions(0x00000001u, engine::PackFraction(1, 2)); }                          },
        {"adding a negative numerator",
         [] { engine::AddPackedFractions(0x0001FFFFu, engine::PackFraction(0, 1)); }                          },
        {"sum too large to pack",
         [] { engine::AddPackedFractions(engine::PackFraction(1, 32749), engine::PackFraction(1, 32719)); }   },
        {"comparing a numerator with bit 15",
         [] { engine::ComparePackedFractions(0x00018000u, 0x00010001u); }                                     },
        {"comparing a zero denominator",      [] { engine::ComparePackedFractions(0x00010001u, 0x00000001u); }},
    };
    for (const Case& c : kFatal) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.call(), EngineFatalError);
    }
}

}  // namespace
