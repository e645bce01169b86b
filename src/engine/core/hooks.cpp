/*
 * Keeps one copy of the host's callbacks and wraps three of them in null checks, so an unset
 * pollAbort reads as no abort.
 */
#include "engine/core/hooks.h"

namespace engine {

static EngineHooks gHooks;

void SetEngineHooks(const EngineHooks& hooks) { gHooks = hooks; }
const EngineHooks& GetEngineHooks() { return gHooks; }

void ReportEngineProgress(int percent) {
    if (gHooks.reportProgress) gHooks.reportProgress(percent);
}

bool EngineAbortRequested() { return gHooks.pollAbort && gHooks.pollAbort(); }

void EngineDebugOutput(const char* text) {
    if (gHooks.debugOutput && text) gHooks.debugOutput(text);
}

}  // namespace engine
