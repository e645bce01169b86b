// beams.h: the list of object kind 1, the stem strokes.
//
// A stroke runs from its top end down to its bottom end with a thickness across
// it; the outline code reads the two ends and the thickness. DetectStemStrokes
// (engine/pipeline/detection.h) is the list's stage and AddBeamObject its append;
// that stage finds nothing, so on a page every index is outside the list.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kBeamObjectKind = 1;
inline constexpr int32_t kBeamListStep = 100;

struct BeamObject {
    int32_t topRow, topColumn;        // the first end
    int32_t bottomRow, bottomColumn;  // the second end
    int32_t thickness;                // x1024
    int32_t score;                    // detection cost, lower is better
};

// Appends a stroke and returns its index; fatal when there is no memory.
int32_t AddBeamObject(const BeamObject& beam);
int32_t BeamCount();
// Fatal for an index outside the list.
const BeamObject& GetBeamObject(int32_t index);
int32_t GetBeamScore(int32_t index);
// Frees the list; idempotent.
void ReleaseBeams();

}  // namespace engine
