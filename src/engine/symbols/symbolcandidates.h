// symbolcandidates.h: the symbol candidates and how close groups of them are.
//
// The ink no detector claimed (the page components left after the detectors
// erased their objects) and the regions the relation passes hand back for a
// second look become symbol candidates. Small candidates are clustered into
// groups of at most eight that may together form one symbol; closeness is
// measured on a coarse grid of cells a fifth of a stave space wide, so that
// two pieces a thin gap apart join while pieces a space apart do not.
#pragma once

#include <cstdint>

#include "engine/symbols/symbolclassifier.h"
#include "engine/text/pagecomponents.h"

namespace engine {

inline constexpr int32_t kSymbolCandidateStep = 1000;
inline constexpr int32_t kMaxClusterMembers = 8;
inline constexpr int32_t kCandidateMergeThreshold = 600;
inline constexpr int32_t kCandidateNeverNear = 102400;  // groups with no cell of the other nearby

// Region flags.
inline constexpr int32_t kCandidateComponent = 0;
inline constexpr int32_t kCandidateSingleRegion = 1;
inline constexpr int32_t kCandidatePairMember = 2;

struct SymbolCandidate {
    int32_t top, left, height, width;
    uint32_t* pixels;     // height x width bits, rows unpadded; owned by the table
    int32_t sourceKind;   // a component's state (-1), or the kind of the region's object
    int32_t sourceIndex;  // a component's creation index, or the region's object
    int32_t ownCost;      // -1 for components; a region's own cost
    int32_t regionFlag;   // kCandidateComponent, kCandidateSingleRegion, kCandidatePairMember
    int32_t ownIndex;
};

struct CandidatePair {
    int32_t first, second, value;
};

// Appends a candidate, taking the pixel block over (an arena block, freed by
// ReleaseSymbolCandidates). Fatal when no memory is left.
int32_t AddCandidateRegion(int32_t ownCost, int32_t regionFlag, int32_t top, int32_t left, int32_t height,
                           int32_t width, uint32_t* pixels, int32_t sourceKind, int32_t sourceIndex);
void AddCandidatePair(int32_t first, int32_t second, int32_t value);
// Null when (first, second) was never recorded.
const CandidatePair* FindCandidatePair(int32_t first, int32_t second);
int32_t CandidatePairCount();

int32_t SymbolCandidateCount();
// Fatal for an index outside the table.
const SymbolCandidate& SymbolCandidateAt(int32_t index);
CandidateBox SymbolCandidateBox(int32_t index);
// The box around the candidates listed (by index); inverted (empty) for none.
CandidateBox SymbolCandidatesBox(const int32_t* members, int32_t count);
// Whether the candidate has ink at page (row, column); false outside its box.
bool SymbolCandidatePixel(int32_t index, int32_t row, int32_t column);

// Takes every page component over as a candidate and drops the component list
// (its pixel blocks now belong to the candidates).
void CopyPageComponentsToCandidates();
// The speck test of the enclosed-component merge: too thin, or small and
// sparse for its size.
bool IsCandidateSpeck(const PageComponent& component);

// How close group B is to group A inside `box`: 150 for groups one cell apart
// in a row, 102400 when no cell of one lies within seven of the other.
int32_t CandidateProximityCost(const int32_t* a, int32_t aCount, const int32_t* b, int32_t bCount,
                               const CandidateBox& box);

// The clustering distance of two groups (candidate indices in member order):
// never (INT32_MAX) unless A's first index is below B's, or when their union
// box exceeds the window or they hold more than eight members; 0 for two
// single candidates recorded as a pair; else the proximity cost plus up to 300
// for a union wider than half the window. Needs PrepareCandidateWindow.
int32_t CandidateGroupDistance(const int32_t* a, int32_t aCount, const int32_t* b, int32_t bCount);

// The clustering window W x H (six by ten of the largest stave space, each 1
// to 499) and its byte image, zeroed; made by PrepareCandidateWindow.
void PrepareCandidateWindow();
int32_t CandidateWindowWidth();
int32_t CandidateWindowHeight();
uint8_t* CandidateByteImage();
// Clears the byte image for `box` (rows of right - left bytes) and draws the
// candidates' ink into it; fatal when the box exceeds the window.
void DrawCandidatesIntoImage(const int32_t* members, int32_t count, const CandidateBox& box);

// Clusters the candidates smaller than the window (PrepareCandidateWindow
// first) and hands every active cluster's members, in member order, to
// `visit`; the clustering run is over when it returns.
using CandidateClusterVisit = void (*)(const int32_t* members, int32_t count);
void ClusterSymbolCandidates(CandidateClusterVisit visit);

// Frees every pixel block, both tables and the byte image.
void ReleaseSymbolCandidates();

}  // namespace engine
