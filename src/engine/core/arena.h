// arena.h: the engine's allocator.
//
// Blocks of up to 512 bytes are cut from a 32 MB arena that EngineInit creates
// and EngineRelease drops as a whole; they start zero-filled and are never freed
// one by one; the dropped arena's memory is kept, cleared, for the next one.
// Larger blocks, and every block when there is no arena or it is full, come
// from the C heap. Every engine list is allocated, grown and freed through
// these calls, and ArenaFree frees a block only when it lies outside the arena.
//
// Each operation takes the address of the caller's pointer slot. The typed
// templates below forward to the void** forms; sizes are in bytes.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int64_t kArenaBytes = 33554432;  // 32 MB
inline constexpr int32_t kArenaSlots = 1048576;   // at most this many arena blocks
inline constexpr int64_t kArenaLargestBlock = 512;
// Blocks start on 8-byte boundaries, so records holding pointers or 64-bit
// values may live in the arena; each block is preceded by an 8-byte header
// holding its slot number, and its capacity is a multiple of 8.
inline constexpr int64_t kArenaGranule = 8;

// 1 with the new block in *out, or 0 with *out null when the heap fails. A size
// of 0 or less is taken as 1.
int ArenaAlloc(void** out, int64_t size);
// ArenaAlloc, and a heap block is zero-filled too.
int ArenaAllocZeroed(void** out, int64_t size);
// Replaces the array *out by one of newCount elements holding the first
// min(oldCount, newCount) of the old ones, the rest zero. 0, with *out left as
// it was, when the allocation fails. Fatal on a null array or a bad size.
int ArenaResizeArray(void** out, int64_t elementSize, int64_t oldCount, int64_t newCount);
// The count a full table of `capacity` grows to: `step` more while it is small,
// half as much again once it is large, so that filling a table of n entries
// copies O(n) entries in all rather than O(n²/step). Never above INT32_MAX.
inline int64_t GrownTableCount(int64_t capacity, int64_t step) {
    const int64_t grown = capacity + (capacity / 2 > step ? capacity / 2 : step);
    return grown < INT32_MAX ? grown : INT32_MAX;
}
// Frees *out when it lies outside the arena; sets *out to null either way.
void ArenaFree(void** out);
// Grows or shrinks *out keeping its content (new bytes of an arena block's
// successor are zero). 0, keeping the old block, when the heap fails.
int ArenaRealloc(void** out, int64_t newSize);

// The arena's life: EngineInit creates it when absent (failing silently, so the
// engine then runs on the heap alone), EngineRelease releases it. A released
// arena's memory, cleared, is what the next ArenaCreate takes;
// ArenaFreeReserve (at the program's end) releases the arena and frees it.
void ArenaCreate();
void ArenaRelease();
void ArenaFreeReserve();

bool ArenaExists();
bool IsArenaBlock(const void* block);
int64_t ArenaUsedBytes();  // header bytes included
int32_t ArenaNextSlot();
int64_t ArenaHeapBlocksInUse();  // heap blocks handed out and not yet freed

template <class T>
int ArenaAlloc(T** out, int64_t size) {
    static_assert(alignof(T) <= kArenaGranule, "arena blocks are 8-byte aligned");
    void* block = nullptr;
    int ok = ArenaAlloc(&block, size);
    *out = static_cast<T*>(block);
    return ok;
}

template <class T>
int ArenaAllocZeroed(T** out, int64_t size) {
    static_assert(alignof(T) <= kArenaGranule, "arena blocks are 8-byte aligned");
    void* block = nullptr;
    int ok = ArenaAllocZeroed(&block, size);
    *out = static_cast<T*>(block);
    return ok;
}

template <class T>
int ArenaResizeArray(T** out, int64_t elementSize, int64_t oldCount, int64_t newCount) {
    void* block = out ? *out : nullptr;
    int ok = ArenaResizeArray(out ? &block : nullptr, elementSize, oldCount, newCount);
    if (out) *out = static_cast<T*>(block);
    return ok;
}

template <class T>
void ArenaFree(T** out) {
    if (!out) return;
    void* block = *out;
    ArenaFree(&block);
    *out = nullptr;
}

template <class T>
int ArenaRealloc(T** out, int64_t newSize) {
    void* block = out ? *out : nullptr;
    int ok = ArenaRealloc(out ? &block : nullptr, newSize);
    if (out) *out = static_cast<T*>(block);
    return ok;
}

}  // namespace engine
