// detection.h: what the engine frame calls of symbol detection.
//
// Placeholders until the detectors land: each routine is the module's
// idempotent release, holding nothing yet. The clustering run, the stave model,
// the glyph features, the prototype tables and the ledger lines are real
// modules (engine/symbols); their headers come in here so that the frame's
// start and release lists reach them.
#pragma once

#include "engine/core/errors.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/beams.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/prototypes.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"
#include "engine/symbols/wedges.h"

namespace engine {

void ReleaseSymbolCandidates();
void ReleaseSymbolClassifier();

}  // namespace engine
