// detection.cpp: placeholder symbol detection (see detection.h).
#include "engine/core/stubs/detection.h"

namespace engine {

void ReleaseBarlineObjects() {}
void ReleaseStrokeChains() {}
void ReleaseThickStrokes() {}
void ReleaseNoteheadObjects() {}
void ReleaseWedgeMarks() {}
void ReleaseCurveObjects() {}
void ReleaseBeams() {}
void ReleaseSymbolCandidates() {}
void ReleaseSymbolClassifier() {}

}  // namespace engine
