// fatal.cpp: raising the engine's fatal error (see fatal.h).
#include "engine/core/fatal.h"

namespace engine {

void RaiseEngineFatal(const char* reason) { throw EngineFatalError(reason); }

}  // namespace engine
