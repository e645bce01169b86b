// assembly.cpp: the symbol-assembly stages without a module (see assembly.h).
#include "engine/pipeline/assembly.h"

namespace engine {

void RunRelationPasses() {}

}  // namespace engine
