// assembly.cpp: the symbol-assembly stages without a module (see assembly.h).
#include "engine/pipeline/assembly.h"

namespace engine {

void RemoveImprobableNode(int32_t, void*) {}
void RunRelationPasses() {}
void AssembleKeySignatures() {}
void PruneGraphConflicts(int32_t) {}
void RunGraphFinalPasses() {}

void AttachMarksToObjects() {}
void OutputSlurs() {}
void OutputDynamics() {}
void OutputFlowControls() {}
void OutputFloatingSymbols() {}

void ReleaseRelationPassState() {}
void ReleaseColumns() {}

}  // namespace engine
