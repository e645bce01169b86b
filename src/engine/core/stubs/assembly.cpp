// assembly.cpp: placeholder releases (see assembly.h).
#include "engine/core/stubs/assembly.h"

namespace engine {

void ReleaseRelationPassState() {}
void ReleaseColumns() {}
void ReleaseGraph() {}
void ReleaseGraphSnapshot() {}

}  // namespace engine
