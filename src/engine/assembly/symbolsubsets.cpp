// symbolsubsets.cpp: symbols from clusters of symbol candidates (see symbolsubsets.h).
#include "engine/assembly/symbolsubsets.h"

#include <algorithm>
#include <cmath>

#include "engine/assembly/graph.h"
#include "engine/assembly/pointindex.h"
#include "engine/assembly/relationscoring.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/outlines.h"
#include "engine/core/symbollist.h"
#include "engine/core/units.h"
#include "engine/symbols/objectoutlines.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stavewidth.h"
#include "engine/text/sharpsplit.h"

namespace engine {

namespace {

// No accidental and no rest from a quarter to a sixteenth reaches from a
// stave's top line to its bottom one (a sharp, the tallest accidental, and
// these rests are about three spaces at most): ink that tall read as one is a
// bar line with what touches it, the bowl of the head just behind it taken
// for a flat, or the end of a tie over it for an eighth rest's hook.
constexpr int32_t kMaxStaveShortSignHeightPct = 350;
// A bar line handed back for a second look is taken into a bigger subset
// only when the classifier accepts what that subset is: one with a chord's
// heads against it, read together as a poor flag, was lost with nothing in
// its place.
constexpr int32_t kAcceptedSymbolScore = 1024;
// Large enough to lose to any partition of ordinary costs, yet finite, so sums still compare.
// Single members never get it, so the partition into single members stays available.
constexpr double kRefusedSubsetCost = 1e9;

// Working storage shared by the listing, the classification and the symbol making for one cluster.
// `masks` and `subsets` run in parallel, and partitions refer to both by index, so a new listing
// invalidates everything held here for the cluster before.
struct SubsetState {
    CandidatePartition* partitions = nullptr;  // kMaxPartitions, kept between clusters
    int32_t partitionCount = 0;
    uint32_t masks[kMaxListedSubsets] = {};
    int32_t subsetCount = 0;
    uint8_t adjacent[kMaxClusterMembers][kMaxClusterMembers] = {};
    CandidateSubset subsets[kMaxListedSubsets] = {};
    uint32_t fullMask = 0;
    // The search's path: the subset index taken at each depth.
    int32_t current[kMaxClusterMembers] = {};
};
SubsetState gSubsets;

// `pointCode` selects the points to query, while `kind` is the object kind under which the ids
// found are outlined and looked up in the graph. The two number the same objects differently and
// must be kept paired.
struct PointSearch {
    int32_t pointCode, kind;
    int32_t left, top, right, bottom;  // percent of the space added around the subset box
};
// Noteheads, bar lines, stem strokes and curves, in this order.
constexpr PointSearch kNeighbourSearches[] = {
    {4,  2, -300, -100,  0,   100 },
    {8,  6, -50,  -400,  50,  0   },
    {6,  1, -100, -1000, 100, 0   },
    {10, 5, -400, -1000, 400, 1000},
};

// Members keep their cluster order: mask 101 in binary over {7, 9, 12} writes {7, 12} and returns
// 2. `out` needs room for kMaxClusterMembers entries.
int32_t MaskMembers(uint32_t mask, const int32_t* members, int32_t* out) {
    int32_t n = 0;
    for (int32_t i = 0; i < kMaxClusterMembers; i++)
        if (mask & (1u << i)) out[n++] = members[i];
    return n;
}

// Depth-first search for sets of disjoint subsets that cover the cluster. Subsets are taken in
// ascending index order, so no partition turns up twice. With masks 001, 010, 100 and 011 it finds
// {0, 1, 2} and then {2, 3}. It stops when the partition storage is full, so the order of the list
// decides which partitions are considered.
void SearchPartitions(int32_t start, uint32_t covered, int32_t depth) {
    SubsetState& s = gSubsets;
    for (int32_t i = start; i < s.subsetCount && s.partitionCount < kMaxPartitions; i++) {
        if (s.masks[i] & covered) continue;
        s.current[depth] = i;
        const uint32_t now = covered | s.masks[i];
        if (now == s.fullMask) {
            CandidatePartition& p = s.partitions[s.partitionCount++];
            p.subsetCount = depth + 1;
            std::copy(s.current, s.current + depth + 1, p.subsets);
        } else if (depth + 1 < kMaxClusterMembers) {
            SearchPartitions(i + 1, now, depth + 1);
        }
    }
}

// With `sign` 0 the row may lie up to `hi` either side of a line and `lo` is ignored. With 1 it
// must lie `lo` to `hi` below a line, with -1 that far above one.
bool NearLine(int32_t row, const int32_t* lines, int32_t lo, int32_t hi, int32_t sign) {
    for (int32_t k = 0; k < 5; k++) {
        const int32_t d = sign * (row - lines[k]);
        if (sign == 0 ? std::abs(row - lines[k]) <= hi : (d >= lo && d <= hi)) return true;
    }
    return false;
}

// Accepts a centre half a space above or below the middle line, give or take a fifth of a space.
// With 20-pixel spaces that is 6 to 14 pixels from the middle line. Staves without five lines are
// refused outright.
bool RepeatDotRow(const CandidateBox& box) {
    const int32_t cx = (box.left + box.right) / 2;
    const int32_t cy = (box.top + box.bottom) / 2;
    const int32_t stave = NearestStave(cy, cx);
    if (StaveLineCount(stave) != 5) return false;
    const int32_t middle = StaveMiddleY(stave, cx);
    const int32_t p20 = SpacePercentToPixelsAt(cy, cx, 20);
    const int32_t p50 = SpacePercentToPixelsAt(cy, cx, 50);
    return std::abs(cy - (middle + p50)) <= p20 || std::abs(cy - (middle - p50)) <= p20;
}

// The limit follows the stave space at the box's own centre. With a 20-pixel space it is 70
// pixels: a height of 70 still passes as short, 71 does not.
bool TallerThanAShortSign(const CandidateBox& box) {
    const int32_t cx = (box.left + box.right) / 2;
    const int32_t cy = (box.top + box.bottom) / 2;
    return box.bottom - box.top > SpacePercentToPixelsAt(cy, cx, kMaxStaveShortSignHeightPct);
}

// Whether the object covers the subset's ink with more than an eighth of its
// outline; the subset is drawn in the byte image over `box`.
bool CoversSubsetInk(int32_t kind, int32_t index, const CandidateBox& box) {
    ObjectOutline outline{};
    GetObjectOutline(&outline, kind, index);
    RegionAccumulator count;
    count.mode = kRegionCount;
    count.maskTop = box.top;
    count.maskBottom = box.bottom;
    count.maskLeft = box.left;
    count.maskRight = box.right;
    count.mask = CandidateByteImage();
    AddOutlineToRegion(&count, outline);
    FreeObjectOutline(&outline);
    // Integer division and a strict comparison: an outline of area 80 must cover at least 11
    // pixels of ink.
    return count.covered > count.area / 8;
}

// Queries the index around the box for each kind of object and keeps those that really cover ink,
// so being near is not enough. The byte image must hold this subset's ink before the call. The
// limit is shared by all the searches, so the earlier kinds in the table have first claim on the
// places.
int32_t FindNeighbours(const CandidateBox& box, ObjectKind* out) {
    int32_t n = 0;
    const int32_t space = DominantSpace;
    // Converts the size and restores the sign, so both directions round alike, with at least one
    // pixel of movement. Zero would therefore also become one pixel, which is why zero sides are
    // tested before the call.
    auto pct = [space](int32_t percent) {
        const int32_t px = SpacePercentToPixels(std::abs(percent), space);
        return (percent < 0 ? -1 : 1) * std::max(1, px);
    };
    for (const PointSearch& search : kNeighbourSearches) {
        if (n >= kMaxSymbolNeighbours) break;
        int32_t* ids = nullptr;
        const int32_t found =
            PointIndexQuery(search.pointCode, &ids, box.left + (search.left ? pct(search.left) : 0),
                            box.top + pct(search.top), box.right + (search.right ? pct(search.right) : 0),
                            box.bottom + (search.bottom ? pct(search.bottom) : 0));
        for (int32_t k = 0; k < found && n < kMaxSymbolNeighbours; k++) {
            // Each object is listed once even if the index returns it again; otherwise it would
            // get its conflict links twice.
            bool seen = false;
            for (int32_t j = 0; j < n; j++)
                seen = seen || (out[j].kind == search.kind && out[j].index == ids[k]);
            if (!seen && CoversSubsetInk(search.kind, ids[k], box)) out[n++] = {search.kind, ids[k]};
        }
        ArenaFree(&ids);
    }
    return n;
}

// A conflict is mutual, so it is stored as an edge in each direction.
void LinkConflict(int32_t nodeA, int32_t nodeB) {
    GraphAddEdge(nodeA, kConflictLink, nodeB, kConflictLink);
    GraphAddEdge(nodeB, kConflictLink, nodeA, kConflictLink);
}

// Each chosen subset yields one symbol and one graph node per class left to it, all over the same
// box. The classes conflict with one another and with the detected objects under the ink, leaving
// the choice between them to the graph.
void MakeSymbolsFromPartition(const int32_t* members, const CandidatePartition& chosen) {
    SubsetState& s = gSubsets;
    for (int32_t k = 0; k < chosen.subsetCount; k++) {
        const CandidateSubset& subset = s.subsets[chosen.subsets[k]];
        if (subset.result.count == 0) continue;
        const int32_t first = subset.result.entries[0].typeCode;
        // A region that kept its own cost carries type -1 and stops here: its detected object
        // already stands for it, so no symbol is added.
        if (first < 32 || first > 1999) continue;
        int32_t own[kMaxClusterMembers];
        const int32_t n = MaskMembers(s.masks[chosen.subsets[k]], members, own);
        // The image still holds whatever subset was drawn last, so this one's ink must be drawn
        // again before the neighbours are measured against it.
        DrawCandidatesIntoImage(own, n, subset.box);
        ObjectKind neighbours[kMaxSymbolNeighbours];
        // A time signature joined to a curve conflicts with what its numbers
        // cover, not with the notes the curve's end reaches.
        const int32_t neighbourCount = FindNeighbours(subset.symbolBox, neighbours);
        int32_t nodes[kMaxPrototypeResults];
        for (int32_t e = 0; e < subset.result.count; e++) {
            const PrototypeEntry& entry = subset.result.entries[e];
            const CandidateBox& b = subset.symbolBox;
            const int32_t symbol =
                AddSymbol(entry.typeCode, entry.score, b.left, b.top, b.right, b.bottom, subset.referenceRow);
            GraphAddNode(entry.typeCode, symbol);
            nodes[e] = GraphFindNode(entry.typeCode, symbol);
            // Linking back to the earlier classes only reaches each pair once: three classes give
            // three conflicts.
            for (int32_t earlier = 0; earlier < e; earlier++) LinkConflict(nodes[e], nodes[earlier]);
            for (int32_t j = 0; j < neighbourCount; j++)
                LinkConflict(nodes[e], GraphFindNode(neighbours[j].kind, neighbours[j].index));
        }
    }
}

void RemoveSourceObject(int32_t candidate) {
    const SymbolCandidate& c = SymbolCandidateAt(candidate);
    GraphRemoveNode(GraphFindNode(c.sourceKind, c.sourceIndex), 1);
}

// Goes through the listed subsets that were not chosen. If one is a region on its own, or a
// registered pair, the detected objects behind it leave the graph. So a region A absorbed into {A,
// B} loses its object because {A} was not chosen, while one chosen alone keeps it.
void DropUnchosenRegions(const int32_t* members, const CandidatePartition& chosen) {
    SubsetState& s = gSubsets;
    for (int32_t i = 0; i < s.subsetCount; i++) {
        bool kept = false;
        for (int32_t k = 0; k < chosen.subsetCount; k++) kept = kept || chosen.subsets[k] == i;
        if (kept) continue;
        int32_t own[kMaxClusterMembers];
        const int32_t n = MaskMembers(s.masks[i], members, own);
        if (n == 1 && SymbolCandidateAt(own[0]).regionFlag == kCandidateSingleRegion) {
            RemoveSourceObject(own[0]);
        } else if (n == 2 && FindCandidatePair(own[0], own[1])) {
            RemoveSourceObject(own[0]);
            RemoveSourceObject(own[1]);
        }
    }
}

// Whether one of the members is a bar line's own region.
bool HoldsBarLine(const int32_t* own, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        const SymbolCandidate& c = SymbolCandidateAt(own[i]);
        if (c.regionFlag == kCandidateSingleRegion && c.sourceKind == kBarlineObjectKind) return true;
    }
    return false;
}

}  // namespace

// Works in three steps: find which members are close enough to join, grow the connected subsets
// from single members upward, then search for the ways to cover the cluster with them. The results
// also stay in the shared state, where the classification reads them.
CandidatePartitions ListCandidatePartitions(const int32_t* members, int32_t count) {
    SubsetState& s = gSubsets;
    if (count < 1 || count > kMaxClusterMembers)
        RaiseEngineFatal("a symbol cluster of no or too many members");
    // Allocated on first use and then reused for each cluster until ReleaseSymbolSubsets.
    if (!s.partitions && !ArenaAlloc(reinterpret_cast<void**>(&s.partitions),
                                     int64_t(kMaxPartitions) * int64_t(sizeof(CandidatePartition))))
        RaiseEngineFatal("no memory for the candidate partitions");
    for (int32_t i = 0; i < count; i++)
        for (int32_t j = 0; j < count; j++) s.adjacent[i][j] = 0;
    for (int32_t i = 0; i < count; i++)
        for (int32_t j = i + 1; j < count; j++) {
            const int32_t pair[2] = {members[i], members[j]};
            const CandidateBox box = SymbolCandidatesBox(pair, 2);
            // Only pairs under the merge threshold count as neighbours. Members farther apart can
            // still share a subset through others between them.
            if (CandidateProximityCost(&members[i], 1, &members[j], 1, box) < kCandidateMergeThreshold)
                s.adjacent[i][j] = s.adjacent[j][i] = 1;
        }
    s.subsetCount = 0;
    // Single members come first, so subset i is member i alone. The search therefore finds the
    // partition into single members before any other, and at least one partition always exists.
    for (int32_t i = 0; i < count; i++) s.masks[s.subsetCount++] = 1u << i;
    int32_t levelStart = 0;
    // Each level adds one neighbour to the subsets of the level before. For a chain A-B-C, level 2
    // gives AB and BC but not AC, and level 3 reaches ABC from both.
    for (int32_t level = 2; level <= count; level++) {
        const int32_t levelEnd = s.subsetCount;
        for (int32_t k = levelStart; k < levelEnd; k++)
            for (int32_t l = 0; l < count; l++) {
                if (!(s.masks[k] & (1u << l))) continue;
                for (int32_t m = 0; m < count && s.subsetCount < kMaxListedSubsets; m++)
                    if (!(s.masks[k] & (1u << m)) && s.adjacent[l][m])
                        s.masks[s.subsetCount++] = s.masks[k] | 1u << m;
            }
        // The same subset is reached by several routes. Sorting brings the copies together for
        // removal; only the new level is touched, so the indices of earlier subsets hold.
        std::sort(s.masks + levelEnd, s.masks + s.subsetCount);
        s.subsetCount = int32_t(std::unique(s.masks + levelEnd, s.masks + s.subsetCount) - s.masks);
        levelStart = levelEnd;
    }
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. Three members give
    // binary 111.
    s.fullMask = count == 32 ? ~0u : (1u << count) - 1;
    s.partitionCount = 0;
    SearchPartitions(0, 0, 0);
    CandidatePartitions out{};
    out.subsetCount = s.subsetCount;
    std::copy(s.masks, s.masks + s.subsetCount, out.masks);
    out.partitionCount = s.partitionCount;
    out.partitions = s.partitions;
    return out;
}

bool CheckSymbolLinePlacement(int32_t top, int32_t bottom, int32_t x, int32_t typeCode) {
    if (StaveCount <= 0) RaiseEngineFatal("a rest placed without staves");
    const int32_t stave = NearestStave((top + bottom) / 2, x);
    int32_t lines[5];
    for (int32_t k = 0; k < 5; k++) lines[k] = k < StaveLineCount(stave) ? StaveLineY(stave, k, x) : 0;
    const int32_t space = StaveSpace(stave);
    // At least one pixel, so that very small staves do not round a tolerance down to nothing.
    const int32_t p15 = std::max(1, SpacePercentToPixels(15, space));
    const int32_t p30 = std::max(1, SpacePercentToPixels(30, space));
    const int32_t p85 = std::max(1, SpacePercentToPixels(85, space));
    switch (typeCode) {
    case 40: return NearLine(top, lines, 0, p15, 0) && NearLine(bottom, lines, 0, p15, 0);
    // Top on a line and bottom hanging below one. With 20-pixel spaces the limits are 3, 6 and 17
    // pixels: against a line at 120, a box from 121 to 131 passes, being 1 off at the top and 11
    // below at the bottom. Class 42 is the mirror image.
    case 41: return NearLine(top, lines, 0, p15, 0) && NearLine(bottom, lines, p30, p85, 1);
    case 42: return NearLine(top, lines, p30, p85, -1) && NearLine(bottom, lines, 0, p15, 0);
    default: return false;
    }
}

// Closes the gaps in place and keeps the order, so the first entry is still the leading class
// among those left. The result may end up empty, which CandidateSubsetCost prices separately.
void FilterSubsetClasses(PrototypeResult* result, const CandidateBox& box) {
    int32_t kept = 0;
    for (int32_t i = 0; i < result->count; i++) {
        const int32_t c = result->entries[i].typeCode;
        bool removed = false;
        if (c >= 40 && c <= 42)
            removed = !CheckSymbolLinePlacement(box.top, box.bottom, (box.left + box.right) / 2, c);
        else if (c == 140)
            removed = !RepeatDotRow(box);
        else if ((c >= 402 && c <= 409) || c == 412 || c == 416)
            removed = true;
        else if ((c >= 90 && c <= 96) || (c >= 43 && c <= 45))
            removed = TallerThanAShortSign(box);
        if (!removed) result->entries[kept++] = result->entries[i];
    }
    // Clears the places behind the kept entries so that no removed class lingers there.
    for (int32_t i = kept; i < result->count; i++) result->entries[i] = {0, 0};
    result->count = kept;
}

// Lower is better. A score of 1024 makes the exponent zero and u = 0.5 whatever the box, so a
// subset of size 2 costs 0.5 x 1.5 + 0.5 = 1.25; with no class left it costs 3.
double CandidateSubsetCost(const PrototypeResult& result, const CandidateBox& box, double size) {
    if (result.count == 0) return 1.5 * size;
    const double b = BoxSizeScore(box.right - box.left, box.bottom - box.top);
    const double q0 = result.entries[0].score;
    // The logistic 1 / (1 + e^(B (1 - q0 / 1024))), written so that a huge
    // forced score saturates at 1 instead of dividing infinities.
    const double u = 1.0 / (1.0 + std::exp(std::min(700.0, b * (1.0 - q0 / 1024.0))));
    // The added u is paid once per subset and so favours joining. With u = 0.5, two subsets of
    // size 1 cost 0.875 each, 1.75 together, against 1.25 for one of size 2.
    return u * 0.75 * size + u;
}

// Classifies every listed subset first, then prices them, then takes the cheapest partition and
// acts on it. Nothing is added to or removed from the graph until the choice is made.
void ClassifyCandidateCluster(const int32_t* members, int32_t count) {
    SubsetState& s = gSubsets;
    ListCandidatePartitions(members, count);
    // DominantSpace is in 1/1024 pixel, so 20480 gives 20.0 here. A candidate of 30 x 30 pixels
    // then adds 1.5 to the size.
    const double space = double(DominantSpace) * 100.0 / 102400.0;
    for (int32_t k = 0; k < s.subsetCount; k++) {
        CandidateSubset& subset = s.subsets[k];
        int32_t own[kMaxClusterMembers];
        const int32_t n = MaskMembers(s.masks[k], members, own);
        subset.size = 0;
        for (int32_t i = 0; i < n; i++) {
            const SymbolCandidate& c = SymbolCandidateAt(own[i]);
            subset.size += std::sqrt(double(c.height) * double(c.width)) / space;
        }
        subset.box = SymbolCandidatesBox(own, n);
        DrawCandidatesIntoImage(own, n, subset.box);
        subset.result =
            ClassifySymbolImage(CandidateByteImage(), subset.box, &subset.referenceRow, &subset.symbolBox);
        FilterSubsetClasses(&subset.result, subset.box);
    }
    for (int32_t k = 0; k < s.subsetCount; k++) {
        CandidateSubset& subset = s.subsets[k];
        int32_t own[kMaxClusterMembers];
        const int32_t n = MaskMembers(s.masks[k], members, own);
        bool forced = false;
        int32_t cost = 0;
        // A region handed back alone, or a registered pair, brings a cost of its own that competes
        // with the classifier's score on the same scale.
        if (n == 1 && SymbolCandidateAt(own[0]).regionFlag == kCandidateSingleRegion) {
            forced = true;
            cost = SymbolCandidateAt(own[0]).ownCost;
        } else if (n == 2) {
            if (const CandidatePair* pair = FindCandidatePair(own[0], own[1])) {
                forced = true;
                cost = pair->value;
            }
        }
        // The own cost wins only when it is lower or no class is left. If the classifier scores as
        // low or lower, its classes stay and become symbols.
        if (forced && (subset.result.count == 0 || cost < subset.result.entries[0].score)) {
            subset.result = PrototypeResult{};
            subset.result.count = 1;
            subset.result.entries[0] = {-1, cost};
        }
        subset.cost = CandidateSubsetCost(subset.result, subset.box, subset.size);
        // Registered pairs are exempt, and so is an empty result, which keeps its cost of 1.5
        // times the size.
        if (!forced && n > 1 && subset.result.count > 0 &&
            subset.result.entries[0].score > kAcceptedSymbolScore && HoldsBarLine(own, n))
            subset.cost = kRefusedSubsetCost;
    }
    int32_t best = -1;
    double bestSum = 0;
    for (int32_t p = 0; p < s.partitionCount; p++) {
        double sum = 0;
        for (int32_t k = 0; k < s.partitions[p].subsetCount; k++)
            sum += s.subsets[s.partitions[p].subsets[k]].cost;
        // On equal sums the partition found first stays, so the one into single members wins its
        // ties.
        if (best < 0 || sum < bestSum) {
            best = p;
            bestSum = sum;
        }
    }
    if (best < 0) RaiseEngineFatal("a symbol cluster without a partition");
    const CandidatePartition chosen = s.partitions[best];
    MakeSymbolsFromPartition(members, chosen);
    // Must follow the symbol making, which looks up the nodes of covered objects to link them; an
    // object removed earlier could still be found through the point index.
    DropUnchosenRegions(members, chosen);
}

// The page components are changed first and copied afterwards, because the candidates are taken
// from the components as they stand at the copy. Clustering then calls ClassifyCandidateCluster
// for the clusters it forms.
void GroupSymbolCandidates() {
    if (GetPageComponentCount() > 0) {
        MergeEnclosedComponents(IsCandidateSpeck);
        SplitAllJoinedSharps();
        CompactPageComponents();
    }
    CopyPageComponentsToCandidates();
    // Without staves nothing can be measured or classified.
    if (StaveCount <= 0 || SymbolCandidateCount() == 0) return;
    PrepareCandidateWindow();
    ClusterSymbolCandidates(ClassifyCandidateCluster);
}

void ReleaseSymbolSubsets() {
    ArenaFree(&gSubsets.partitions);
    // The counts go with the storage, so no index into the freed partitions remains in use.
    gSubsets.partitionCount = gSubsets.subsetCount = 0;
}

}  // namespace engine
