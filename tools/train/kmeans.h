// kmeans.h: what both trainers (orvak_train, orvak_train_text) do alike:
// clustering samples on their features and the weight code of a spread. Both
// trained files depend on every step here bit for bit; change nothing without
// retraining and committing both.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace train {

template <class Features>
double SquaredDistance(const Features& f, const std::vector<double>& c) {
    double d = 0;
    for (size_t i = 0; i < c.size(); i++) d += (f[i] - c[i]) * (f[i] - c[i]);
    return d;
}

// k-means with the farthest-point start from samples[first], at most `rounds`
// rounds; returns each sample's cluster. `features(sample)` gives a sample's
// feature values (uint8_t, the same count for every sample).
template <class Sample, class GetFeatures>
std::vector<int> Cluster(const std::vector<const Sample*>& samples, size_t first, int k, int rounds,
                         GetFeatures features) {
    const size_t n = samples.size(), dims = features(*samples[0]).size();
    std::vector<std::vector<double>> centres;
    const auto& start = features(*samples[first]);
    centres.emplace_back(start.begin(), start.end());
    while (int(centres.size()) < k) {
        size_t far = 0;
        double farthest = -1;
        for (size_t i = 0; i < n; i++) {
            double nearest = 1e300;
            for (const auto& c : centres)
                nearest = std::min(nearest, SquaredDistance(features(*samples[i]), c));
            if (nearest > farthest) farthest = nearest, far = i;
        }
        const auto& farSample = features(*samples[far]);
        centres.emplace_back(farSample.begin(), farSample.end());
    }
    std::vector<int> member(n, 0);
    for (int round = 0; round < rounds; round++) {
        bool moved = false;
        for (size_t i = 0; i < n; i++) {
            int best = 0;
            double bestD = 1e300;
            for (int c = 0; c < k; c++) {
                double d = SquaredDistance(features(*samples[i]), centres[size_t(c)]);
                if (d < bestD) bestD = d, best = c;
            }
            moved |= member[i] != best;
            member[i] = best;
        }
        std::vector<std::vector<double>> sums(size_t(k), std::vector<double>(dims, 0));
        std::vector<int> counts(size_t(k), 0);
        for (size_t i = 0; i < n; i++) {
            counts[size_t(member[i])]++;
            const auto& f = features(*samples[i]);
            for (size_t j = 0; j < dims; j++) sums[size_t(member[i])][j] += f[j];
        }
        for (int c = 0; c < k; c++)
            if (counts[size_t(c)] > 0)
                for (size_t j = 0; j < dims; j++)
                    centres[size_t(c)][j] = sums[size_t(c)][j] / counts[size_t(c)];
        if (!moved && round > 0) break;
    }
    return member;
}

// The weight code whose penalty row models a spread of sigma (at least
// `least`): the table's rows use s = sqrt((w / 2)^2 + 9), so
// w = 2 sqrt(sigma^2 - 9).
inline uint8_t WeightCode(double sigma, double least) {
    sigma = std::max(sigma, least);
    return uint8_t(std::clamp(std::lround(2 * std::sqrt(sigma * sigma - 9)), 0l, 255l));
}

}  // namespace train
