// assembly.cpp: the symbol-assembly stages without a module (see assembly.h).
#include "engine/pipeline/assembly.h"

namespace engine {

void RunRelationPasses() {}

void AttachMarksToObjects() {}
void OutputSlurs() {}
void OutputDynamics() {}
void OutputFlowControls() {}
void OutputFloatingSymbols() {}

void ReleaseColumns() {}

}  // namespace engine
