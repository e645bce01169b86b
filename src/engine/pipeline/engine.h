// engine.h: the Orvak engine's life: start, release and the fatal-error guard.
//
// The engine is one procedural library: each stage or object kind is a module
// whose state lives in module globals, with a release routine that frees its
// blocks and zeroes its counts, so that releasing twice, or a module that never
// ran, is harmless. One thread uses the engine at a time, one page at a time:
//
//   SetEngineLanguage(...);         // before every page
//   EngineInit();                   // 1: a data file is missing (reported)
//   ... hand over the page, find or give the staves, recognise, read results ...
//   EngineRelease();
//
// all inside RunEngineGuarded at the top of the thread's engine work. The units
// are those of engine/core/units.h.
#pragma once

#include <utility>

#include "engine/core/fatal.h"

namespace engine {

// Creates the arena when absent, builds the data folder (fatal when its path is
// too long), registers EngineReleaseAtExit once, and runs the loading steps.
// 0 when the engine is ready; 1 when a step failed, after ReportEngineError.
int EngineInit();
// Frees everything the engine holds, module by module, the arena last; the
// language, the accepted characters, the data folder and the maths tables stay.
// Always 0.
int EngineRelease();
void EngineReleaseAtExit();

// What the guard does with a caught fatal error, in this order: release the
// engine, clear the reading flags, post the engine-failure message.
void HandleEngineFatal(const EngineFatalError& error) noexcept;

// Runs `work` (engine calls and the caller's own code between them) and returns
// true, or false when a fatal error ended it; the engine is then released and the
// failure has been posted. Use it once, at the top of each thread's engine work.
template <class Work>
bool RunEngineGuarded(Work&& work) {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const EngineFatalError& error) {
        HandleEngineFatal(error);
        return false;
    }
}

}  // namespace engine
