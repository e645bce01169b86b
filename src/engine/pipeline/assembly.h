// assembly.h: the symbol-assembly stages and releases that RecognisePage and
// EngineRelease call and that have no module in engine/assembly: the
// re-examination of unreliable objects, the columns and the output stages. Each
// stage does nothing and adds nothing; each release holds nothing. A module that implements one declares it
// in its own header in engine/assembly and removes it here and from assembly.cpp.
#pragma once

#include <cstdint>

namespace engine {

// The re-examination of unreliable objects.
void RunRelationPasses();

// The output into the recognition result.
void AttachMarksToObjects();
void OutputSlurs();
void OutputDynamics();
void OutputFlowControls();
void OutputFloatingSymbols();

void ReleaseColumns();  // the column records and the column-assembly lists

}  // namespace engine
