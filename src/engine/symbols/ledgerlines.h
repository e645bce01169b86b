// ledgerlines.h: ledger lines (object kind 7) above and below 5-line staves.
//
// A ledger line is a short horizontal line one space beyond the outer line of a
// stave, or one space beyond another ledger line. The stage searches each
// 5-line stave's both sides, then from every ledger line found the next one
// further out over its own extent, so stacks are followed out to six lines
// (positions -16 and 16). Each line's ends go into the point index so that the
// assembly can pair ledger lines with noteheads.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kLedgerObjectKind = 7;
inline constexpr int32_t kLedgerListStep = 1000;
inline constexpr int32_t kLedgerScore = 500;
inline constexpr int32_t kLedgerLeftPoint = 2, kLedgerRightPoint = 3;

struct LedgerLineObject {
    int32_t row;  // pixels
    int32_t leftColumn;
    int32_t endColumn;  // one past the last column
    int32_t score;      // always kLedgerScore
    int32_t stave;
    int32_t position;  // half spaces on the stave: -2c - 4 above, 2c + 4 below
};
static_assert(sizeof(LedgerLineObject) == 24, "a ledger line is six words");

// The row segment that the clustering joins across neighbouring row offsets.
struct LedgerSegment {
    int32_t offset;  // rows from the expected row
    int32_t first, end;
    int32_t mergedFirst, mergedEnd;
    int32_t stave;
    int32_t side;    // -1 above, +1 below
    int32_t number;  // c: the c-th ledger line out
};

// The stage: fills the list and registers every line's ends. Needs the stave
// model, DominantSpace and the point index.
void DetectLedgerLines();
void FindLedgersNearStave(int32_t stave, int32_t side);
void FindLedgerSegments(int32_t stave, int32_t side, int32_t number, int32_t x0, int32_t x1);
// The expected row of the c-th ledger line at the column.
int32_t LedgerRowAt(int32_t stave, int32_t side, int32_t number, int32_t column);
// Evidence for a horizontal line at the row over x0 .. x1 - 1: edges above and
// below it and columns where it is closed; negative means no line.
int32_t LedgerLineScore(int32_t row, int32_t x0, int32_t x1, int32_t stave);

// Appends a line and returns its index; fatal without memory. The caller
// enters its points (scenes built in code, the tests).
int32_t AddLedgerLineObject(const LedgerLineObject& line);
int32_t LedgerLineCount();
// Fatal for an index outside the list.
const LedgerLineObject& LedgerLineAt(int32_t index);
int32_t GetLedgerLeftX(int32_t index);
int32_t GetLedgerRightX(int32_t index);  // the end column
// Whitens the line's own pixels, leaving runs that reach further (stems, heads).
void EraseLedgerLine(int32_t index);
void ReleaseLedgerLines();

}  // namespace engine
