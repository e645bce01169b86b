// noteheadcandidates.h: notehead boxes proposed from the ends of horizontal runs.
//
// A notehead is an oval: the horizontal black runs that cross it start and end
// at columns that follow its outline row by row. Near every line and space of
// every stave, and at every ledger line, the ends of the runs vote through a
// kernel made from the expected outline for where the head's left or right
// edge lies; the strongest left and right edges are paired into candidate boxes
// of four notehead types. The notehead stage (noteheads.h) drives these steps
// and classifies the candidates.
#pragma once

#include <cstdint>

namespace engine {

// Notehead types: 0 and 1 the tilted oval, 2 the upright wider oval, 4 the small oval.
inline constexpr int32_t kNoteheadTypes[] = {0, 1, 2, 4};
inline constexpr int32_t kNoteheadTypeCount = 4;
inline constexpr int32_t kNoteheadProfilePoints = 17;  // rows -1/2 .. +1/2 space in 1/16 steps
inline constexpr int32_t kKernelBins = 202;            // displacements -101 .. +100 pixels
inline constexpr int32_t kKernelZeroBin = 101;
inline constexpr int32_t kCandidateTableStep = 4000;

// The slot (0 .. 3) of a notehead type in per-type tables; fatal for another type.
int32_t NoteheadTypeSlot(int32_t type);

struct HorizontalRun {
    int32_t row, first, end;  // end exclusive
};

struct NoteheadPositionItem {
    int32_t first, end;  // columns, end exclusive
    int32_t stave, position;
    int32_t fixedRow;  // 1 when `row` holds the item's row (ledger lines)
    int32_t row;       // INT32_MIN without a fixed row
};

struct RunEnd {
    int32_t column;  // a left end's first column, a right end's end column
    int32_t length;
    int32_t dy;  // the run's row less the item's row at the column
};

struct ProfileKernelRow {
    int32_t low, high;            // displacements covered by both profiles, high exclusive
    int32_t firstLow, firstHigh;  // those of the first profile alone
    int32_t bins[kKernelBins];    // vote per displacement, bin kKernelZeroBin is 0
};

struct ProfileKernel {
    int32_t stave;  // built for this stave; -1 for none
    int32_t halfHeight;
    int32_t capacity;        // rows allocated
    ProfileKernelRow* rows;  // rows[dy + halfHeight] for dy = -halfHeight .. halfHeight
};

struct NoteheadCandidate {
    int32_t stave, position;
    int32_t x0, x1;  // left and right edge columns
    int32_t rowX1024;
    int32_t cost;
    int32_t type;  // scratch: the table's type while tables are merged
};

// The tables the stage fills; the notehead stage reads and releases them.
struct NoteheadCandidateState {
    HorizontalRun* runs;
    int32_t runCount;
    NoteheadPositionItem* items;
    int32_t itemCount, itemCapacity;
    RunEnd* leftEnds;
    RunEnd* rightEnds;
    int32_t leftCount, rightCount, endLimit;
    // Per page column.
    int32_t width;
    int32_t *voteSum, *coverSum, *rowVote, *rowCover, *leftResponse, *rightResponse, *scratch;
    ProfileKernel kernels[6];  // tilted left, right; upright left, right; small left, right
    NoteheadCandidate* tables[kNoteheadTypeCount];
    int32_t counts[kNoteheadTypeCount], capacities[kNoteheadTypeCount];
};
extern NoteheadCandidateState NoteheadCandidates;

// The kernels' slots in NoteheadCandidates.kernels.
inline constexpr int32_t kTiltedLeftKernel = 0, kTiltedRightKernel = 1;
inline constexpr int32_t kUprightLeftKernel = 2, kUprightRightKernel = 3;
inline constexpr int32_t kSmallLeftKernel = 4, kSmallRightKernel = 5;

// The fixed left outline profiles and their mirrored right ones, in 1/1024 of
// the space from the head's extreme column.
const int32_t* NoteheadLeftProfile(int32_t shape);   // 0 tilted, 1 upright, 2 small
const int32_t* NoteheadRightProfile(int32_t shape);  // built by BuildRightProfiles
void BuildRightProfiles();

// Every black run of the page that ends before its right edge, row by row.
void CollectHorizontalRuns();
// Items for every stave position (-5 .. 5 on 5-line staves) and two per ledger line.
void BuildNoteheadPositions(int32_t staveCount, int32_t ledgerCount);
void CollectRunEnds(const NoteheadPositionItem& item);
// Builds the kernel of a profile pair for the stave (kept when already built for it).
void BuildProfileKernel(ProfileKernel* kernel, int32_t percent, int32_t stave, const int32_t* first,
                        const int32_t* second);
// The left and right edge responses of the item, in leftResponse and rightResponse.
void NoteheadEdgeResponses(const NoteheadPositionItem& item, const ProfileKernel& left,
                           const ProfileKernel& right);
// Appends the item's candidates of one type.
void PairNoteheadEdges(const NoteheadPositionItem& item, int32_t type);

// Allocates the per-page arrays and empty tables for a page of `width` columns.
void PrepareNoteheadCandidates(int32_t width);
void ReleaseNoteheadCandidates();

}  // namespace engine
