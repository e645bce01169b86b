// assemblyunits.h: the short forms of the threshold conversions that the
// assembly passes use on nearly every line, and the object kinds they compare
// against. Every length here is at least one pixel, so that no margin or reach
// vanishes on a small stave.
#pragma once

#include <cstdint>

#include "engine/core/units.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"

namespace engine {

inline constexpr int32_t kStemKind = kStemStrokeKind, kHeadKind = kNoteheadObjectKind,
                         kBeamKind = kThickStrokeKind, kCurveKind = kCurveObjectKind,
                         kBarKind = kBarlineObjectKind, kLedgerKind = kLedgerObjectKind;

// percent of the dominant staff space.
inline int32_t Dp(int32_t percent) { return DominantSpacePixels(percent); }
// percent of the staff space of stave.
inline int32_t Sq(int32_t stave, int32_t percent) { return StaveSpacePixels(percent, stave); }

}  // namespace engine
