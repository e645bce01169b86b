// scopedblock.h: an engine block (arena.h) freed when its holder goes out of
// scope, so that the fatal stop unwinding through a stage leaks nothing.
#pragma once

#include "engine/core/arena.h"

namespace engine {

template <typename T>
struct ScopedBlock {
    T* data = nullptr;
    ScopedBlock() = default;
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;
    ~ScopedBlock() { ArenaFree(&data); }
};

}  // namespace engine
