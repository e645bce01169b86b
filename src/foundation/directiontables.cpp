// directiontables.cpp: the circle and octant direction tables.
#include "foundation/directiontables.h"

#include <cmath>
#include <mutex>
#include <numbers>

// Fills two sets of cosine and sine tables, each at most once per process under its own once flag,
// and sets that set's atomic flag only after its last entry, so a reader that sees the flag set
// also sees finished values.
float CircleCosines[kCircleTableRows * kCircleRowStride];
float CircleSines[kCircleTableRows * kCircleRowStride];
std::atomic<bool> CircleTablesBuilt{false};
float OctantDirections[8][kOctantTableSize];
std::atomic<bool> OctantTablesBuilt{false};

namespace {
std::once_flag gCircleOnce, gOctantOnce;
}  // namespace

void BuildCircleTables() {
    std::call_once(gCircleOnce, [] {
        const float twoPi = float(2 * std::numbers::pi);
        for (int k = 1; k <= kCircleTableRows; k++) {
            int n = 4 * k;
            float step = twoPi / float(n);
            // Rows keep a fixed stride, so row k = 3 starts at element 96, fills 12 entries and
            // leaves the other 36 zero.
            float* cosines = CircleCosines + kCircleRowStride * (k - 1);
            float* sines = CircleSines + kCircleRowStride * (k - 1);
            for (int i = 1; i <= n; i++) {
                cosines[i - 1] = std::cos(float(i) * step);
                sines[i - 1] = std::sin(float(i) * step);
            }
        }
        CircleTablesBuilt = true;
    });
}

void BuildOctantDirectionTables() {
    std::call_once(gOctantOnce, [] {
        const double halfPi = std::numbers::pi / 2;
        for (int i = 0; i < kOctantTableSize; i++) {
            double a = i / double(kOctantSteps);
            double t1 = std::atan2(1.0, a);
            double t2 = std::atan2(a, 1.0);
            // For a = 0, t1 is pi/2 and t2 is 0, giving angles 0, pi, pi/2 and pi/2.
            const double angles[4] = {halfPi - t1, halfPi + t1, halfPi - t2, halfPi + t2};
            for (int j = 0; j < 4; j++) {
                OctantDirections[2 * j][i] = float(std::cos(angles[j]));
                OctantDirections[2 * j + 1][i] = float(std::sin(angles[j]));
            }
        }
        OctantTablesBuilt = true;
    });
}
