// detection.h: what the engine frame calls of symbol detection.
//
// Placeholders until the detectors land: the prototype loader opens both
// prototype files in the real loader's order and with its error token; every
// other routine is the module's idempotent release, holding nothing yet. The
// clustering run, the stave model and the glyph features are real modules
// (engine/symbols); their headers come in here so that the frame's start and
// release lists reach them.
#pragma once

#include "engine/core/errors.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// "Xrdomrdat" when "fssOLD" or "nhOLD" cannot be opened.
EngineErrorToken LoadSymbolPrototypes();
void ReleaseSymbolPrototypes();

void ReleaseBarlineObjects();
void ReleaseStrokeChains();
void ReleaseThickStrokes();
void ReleaseNoteheadObjects();
void ReleaseWedgeMarks();
void ReleaseLedgerLines();
void ReleaseCurveObjects();
void ReleaseBeams();
void ReleaseSymbolCandidates();
void ReleaseSymbolClassifier();

}  // namespace engine
