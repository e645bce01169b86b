// detection.cpp: the symbol-detection stages without a module (see detection.h).
#include "engine/pipeline/detection.h"

namespace engine {

void GroupSymbolCandidates() {}

}  // namespace engine
