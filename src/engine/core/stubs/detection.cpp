// detection.cpp: placeholder symbol detection (see detection.h).
#include "engine/core/stubs/detection.h"

namespace engine {

void ReleaseSymbolCandidates() {}
void ReleaseSymbolClassifier() {}

}  // namespace engine
