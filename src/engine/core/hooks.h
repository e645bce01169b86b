// hooks.h: what the recognition engine needs of the program around it.
// The engine is portable C++ and includes no Windows header; the application
// installs these hooks (posting the engine-failure message, progress, the abort
// poll, debug output) before it runs the engine. Unset hooks do nothing.
#pragma once

namespace engine {

struct EngineHooks {
    void (*reportFailure)() = nullptr;  // the engine met an internal inconsistency
    void (*reportProgress)(int percent) = nullptr;
    bool (*pollAbort)() = nullptr;  // true when the user asked to cancel
    void (*debugOutput)(const char* text) = nullptr;
};

void SetEngineHooks(const EngineHooks& hooks);
const EngineHooks& GetEngineHooks();

void ReportEngineProgress(int percent);
bool EngineAbortRequested();
void EngineDebugOutput(const char* text);

}  // namespace engine
