// workblocks.h: large work tables handed back for the next request of the same
// size instead of returned to the heap.
//
// Rhythm correction and voice assignment take tables of 80 KB to 1.3 MB
// several times for every bar of a page. The Windows heap gives each block of
// that size a memory mapping of its own, which costs about a millisecond under
// Wine, so a page with a few hundred bars lost most of its rhythm time there.
// A few blocks are kept for any thread (the lock is taken once a table, never
// in a loop); blocks past that number go back to the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

// Null when memory is short. The contents are whatever the last user left.
void* TakeWorkBlock(size_t bytes);
// Null is ignored; bytes must be what the block was taken with.
void GiveWorkBlock(void* block, size_t bytes);

template <class T>
struct WorkBlockDelete {
    void operator()(T* p) const {
        p->~T();
        GiveWorkBlock(p, sizeof(T));
    }
};
template <class T>
using WorkBlock = std::unique_ptr<T, WorkBlockDelete<T>>;

// A default-initialised T in a work block: members with initialisers are set,
// plain arrays are left as the last user left them. Null when memory is short.
template <class T>
WorkBlock<T> NewWorkBlock() {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    void* p = TakeWorkBlock(sizeof(T));
    return WorkBlock<T>(p ? new (p) T : nullptr);
}

// A table whose parts the caller sets before reading them: taken without
// constructing, as from malloc, so that a table of a thousand events is not
// set twice.
template <class T>
WorkBlock<T> UnsetWorkBlock() {
    static_assert(std::is_aggregate_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return WorkBlock<T>(static_cast<T*>(TakeWorkBlock(sizeof(T))));
}
