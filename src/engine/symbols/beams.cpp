// beams.cpp: the kind-1 list (see beams.h).
#include "engine/symbols/beams.h"

#include "engine/core/arena.h"
#include "engine/core/fatal.h"

namespace engine {

// Keeps the strokes in one growable array shared by all functions here. Appends hand out
// consecutive indices, which stay valid until the release; the release also zeroes count and
// capacity, so a later append starts a new list.
struct BeamState {
    BeamObject* beams;
    int32_t count, capacity;
};
static BeamState gBeams;

int32_t AddBeamObject(const BeamObject& beam) {
    // Full at count 100 with capacity 100, the list grows to 200 before the write.
    if (gBeams.count == gBeams.capacity) {
        int32_t grown = gBeams.capacity + kBeamListStep;
        int ok = gBeams.beams ? ArenaResizeArray(&gBeams.beams, sizeof(BeamObject), gBeams.capacity, grown)
                              : ArenaAllocZeroed(&gBeams.beams, int64_t(grown) * int64_t(sizeof(BeamObject)));
        if (!ok) RaiseEngineFatal("no memory for the stem strokes");
        gBeams.capacity = grown;
    }
    gBeams.beams[gBeams.count] = beam;
    return gBeams.count++;
}

int32_t BeamCount() { return gBeams.count; }

// The reference points into the array, which a growing append may replace, so don't hold it across
// AddBeamObject.
const BeamObject& GetBeamObject(int32_t index) {
    if (index < 0 || index >= gBeams.count) RaiseEngineFatal("stem stroke index outside the list");
    return gBeams.beams[index];
}

int32_t GetBeamScore(int32_t index) { return GetBeamObject(index).score; }

void ReleaseBeams() {
    ArenaFree(&gBeams.beams);
    gBeams = {};
}

}  // namespace engine
