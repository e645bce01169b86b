// assembly.h: the symbol-assembly stages and releases that RecognisePage and
// EngineRelease call and that have no module in engine/assembly: the
// re-examination of unreliable objects. Each
// stage does nothing and adds nothing; each release holds nothing. A module that implements one declares it
// in its own header in engine/assembly and removes it here and from assembly.cpp.
#pragma once

#include <cstdint>

namespace engine {

// The re-examination of unreliable objects.
void RunRelationPasses();

}  // namespace engine
