// fatal.h: the engine's one rule for internal inconsistencies.
//
// A bad index, an unknown kind, a null list where one must exist, an impossible
// size: the engine cannot go on with the page. RaiseEngineFatal throws an
// EngineFatalError, which unwinds to the RunEngineGuarded call
// (engine/pipeline/engine.h) at the top of the calling thread's engine work.
// There the engine is released, the page reader's flags are cleared and
// PM_ENGINEFAILURE is posted, all through the hooks; then RunEngineGuarded
// returns false and the thread carries on (a page-reading thread returns from
// its procedure, the user-interface thread finishes its command).
// No thread is ever ended from inside the engine.
//
// Rules for code on the way between the throw and the guard:
// - Own nothing by raw pointer across an engine call: the unwinding runs only
//   destructors. Engine modules keep their blocks in module state, which the
//   release frees.
// - Never let the error cross a C or Win32 boundary (qsort comparators, window
//   procedures, thread start routines): the guard sits inside such code.
#pragma once

namespace engine {

// Deliberately not a std::exception, so that no general-purpose catch on the
// way takes it for an ordinary failure.
class EngineFatalError {
public:
    explicit EngineFatalError(const char* reason) : reason_(reason) {}
    const char* reason() const { return reason_ ? reason_ : "internal inconsistency"; }

private:
    const char* reason_;  // a string literal
};

// Does not return. `reason` (a string literal) goes to the debug output.
[[noreturn]] void RaiseEngineFatal(const char* reason = nullptr);

}  // namespace engine
