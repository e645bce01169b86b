// sharpsplit.h: the sharps of a key signature that touch and so come out of the
// component finder as one component, cut back into one component a sharp.
//
// A group qualifies by size and place on its nearest stave; its shape matches n
// sharps (2 to 4) when n pieces of equal width each hold a sharp at a stave step
// (the column means of a sharp rise a quarter pixel a column) and the steps go
// as a key signature's sharps go: three steps down, or four up.
#pragma once

#include <cstdint>

#include "engine/text/pagecomponents.h"

namespace engine {

inline constexpr int32_t kMaxJoinedSharps = 4;

// Replaces the component by one new component a sharp when it is such a group:
// the pieces are appended to the list and the group is marked removed.
void SplitJoinedSharps(int32_t index);
// The number of sharps (2 to 4) the component's shape matches, with each one's
// stave step in steps[0 .. n - 1]; 0 when none. Expects the component's bytes in
// the work buffer's image (UnpackComponentToBytes).
int32_t FindSharpPieceCount(int32_t stave, const PageComponent& component, int32_t* steps);
// Appends the n pieces and marks the component removed. The component is
// addressed by its index throughout, as appending may move the list.
void CutSharpPieces(int32_t index, int32_t n, int32_t stave, const int32_t* steps);

// The size and place test alone.
bool IsJoinedSharpsCandidate(int32_t stave, int32_t top, int32_t left, int32_t height, int32_t width);
// a at or before start, c at or after end, else the straight line between them
// rounded half away from zero.
int32_t InterpolateBetween(int32_t a, int32_t position, int32_t c, int32_t start, int32_t end);
// Offers every component of the list to SplitJoinedSharps, then compacts it.
void SplitAllJoinedSharps();

}  // namespace engine
