// fatal.cpp: raising and handling the engine's fatal error (see fatal.h).
#include "engine/core/fatal.h"

#include "engine/core/engine.h"
#include "engine/core/hooks.h"

namespace engine {

void RaiseEngineFatal(const char* reason) { throw EngineFatalError(reason); }

void HandleEngineFatal(const EngineFatalError& error) noexcept {
    EngineDebugOutput("Orvak: fatal error: ");
    EngineDebugOutput(error.reason());
    EngineDebugOutput("\n");
    // Release first, so that whatever the failure message sets going finds the
    // engine empty and the next EngineInit starts clean. A release routine never
    // raises the fatal error; should one do so anyway, the rest still happens.
    try {
        EngineRelease();
    } catch (const EngineFatalError&) {
        EngineDebugOutput("Orvak: fatal error while releasing the engine\n");
    }
    const EngineHooks& hooks = GetEngineHooks();
    if (hooks.clearReadingFlags) hooks.clearReadingFlags();
    if (hooks.reportFailure) hooks.reportFailure();
}

}  // namespace engine
