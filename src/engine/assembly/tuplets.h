// tuplets.h: tuplet numbers over runs of a bar's columns.
//
// Every tuplet number symbol (352..356, the numbers 2 to 6) inside the bar's
// strip is matched with a run of columns, through a tuplet bracket
// (text/bracketlines.h) or through the beam levels of a group; a run whose
// summed durations fit the number gets a common transform and tuplet id.
#pragma once

#include <cstdint>

#include "engine/assembly/columns.h"

namespace engine {

// Runs over BarColumns for stave `stave` and the bar's strip.
void AssignTuplets(int32_t stave, const BarStrip& strip);

// Makes the run a tuplet of number n when its summed durations fit: 1 when it
// did, else 0.
int32_t ApplyTupletIfDurationsFit(int32_t n, ChordRecord* const* run, int32_t length);

// The transform of number n over a summed duration; 0 for no tuplet.
PackedFraction TupletTransform(int32_t n, PackedFraction sum);

}  // namespace engine
