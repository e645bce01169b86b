// filters.h: integer smoothing of profiles (histograms and projections).
//
// Stave spaces, line positions and text baselines are found as peaks of int32
// profiles, smoothed first. Gaussian smoothing uses exact kernels up to sigma 8
// and stacked 1-2-1 box passes plus one kernel pass above; kernels sum to 2048,
// votes to 1024 per unit of weight. Every sum stays within integers.
#pragma once

#include <cstdint>

namespace engine {

// A Gaussian kernel: w0 (centre), w1, w2, ... ended by a 0, w0 + 2 (w1 + ...) = 2048.
inline constexpr int kGaussKernelSum = 2048;
inline constexpr int kGaussKernelMaxWeights = 64;
inline constexpr int kGaussKernelCount = 27;

// The kernel of sigma's band (a sigma on a band edge belongs to the upper band).
const int32_t* GaussKernelForSigma(double sigma);

// Smoothing in place. `mirror` reflects the profile at its ends instead of
// reading zeros there. GaussSmoothProfile is fatal for sigma > 8,
// GaussSmoothProfileWide unless 8 < sigma < 256; both on a null profile.
void GaussSmoothProfile(int32_t* values, int n, double sigma, bool mirror);
void GaussSmoothProfileWide(int32_t* values, int n, double sigma, bool mirror);

// Halves every value s times (rounding half away from zero) so that the largest
// magnitude falls below 2^20, and returns s (0 when it already is).
int GaussPrescale(int32_t* values, int n);
// out[i] = 2 in[i] + in[i - step] + in[i + step], missing neighbours 0 or mirrored.
void BoxPass121(int32_t* out, const int32_t* in, int n, int step, bool mirror);
// out[i] = the kernel's weighted sum around i (taps `step` apart) / 2048, rounded
// half away from zero.
void ConvolveKernel(int32_t* out, const int32_t* in, int n, const int32_t* kernel, int step, bool mirror);

// The 1-4-5-4-1 separable smoothing of the 32 x 32 glyph feature grid into 30
// rows of 32 (input rows 1 .. 30); cells outside the grid count as 0. One call
// fills one output row: A the last (input row 30), B the first (input row 1), C
// a middle one (input rows 2 .. 29, fatal otherwise).
inline constexpr int kGlyphGridSize = 32;
using GlyphGrid = uint8_t[kGlyphGridSize][kGlyphGridSize];
void SmoothGrid544A(int32_t* out, const GlyphGrid& in);
void SmoothGrid544B(int32_t* out, const GlyphGrid& in);
void SmoothGrid544C(int32_t* out, const GlyphGrid& in, int row);

// The vote table: entry i = 255 x exp(-(i/256)^2 / 2), a half Gaussian over four
// standard deviations. The text reader builds it at engine start; AddGaussianVote
// is fatal until then.
inline constexpr int kGaussVoteEntries = 1024;
void BuildGaussianVoteTable();
const uint8_t* GaussianVoteTable();  // null until built

// Adds about weight x 1024 spread as a Gaussian of `sigma` bins around `centre`,
// only inside 0 .. n - 1. Fatal for sigma <= 0 or weight outside 0 .. 1023.
void AddGaussianVote(int32_t* profile, int centre, int sigma, int weight, int n);
// Adds value x 1024 / n to every bin; fatal for n <= 0.
void AddToAllBins(int32_t* profile, int32_t value, int n);
// Periodicity filter: out[i] weighs q[i] and nine pairs of samples k periods to
// either side (period in 1/4096 bins); samples outside the profile are left out.
void CombFilterProfile(int32_t* out, const int32_t* q, int n, int32_t period);

// Sorts items ascending by their low 16 bits read as a signed number; the high
// half travels with them (not stable).
void SortByKey16(int32_t* items, int n);

}  // namespace engine
