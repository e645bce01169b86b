// arena.cpp: the engine's allocator over a 32 MB arena and the C heap.
// After ArenaRelease(): no arena, used and next slot 0; its memory is kept,
// zeroed, for the next ArenaCreate until ArenaFreeReserve.
#include "engine/core/arena.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ARENA_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define ARENA_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define ARENA_POISON(at, bytes) ((void)(at), (void)(bytes))
#define ARENA_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

#include "engine/core/fatal.h"

namespace engine {

static const int64_t kHeaderBytes = kArenaGranule;  // the slot number, padded to the granule

struct ArenaState {
    uint8_t* base;  // null when there is no arena
    uint8_t* last;  // base + kArenaBytes - 1
    int64_t used;   // bytes handed out, headers included
    int32_t nextSlot;
    void** slotBlocks;     // the block of each slot
    uint16_t* capacities;  // each slot's size rounded up to the granule
    uint16_t* sizes;       // each slot's requested size
};
static ArenaState gArena;  // the module's only state besides the reserve and counter below
// A page starts the engine twice and a book once more a page: the released
// arena's memory waits here, all zero, so that the next arena costs no fresh
// pages (their faults and the kernel's clearing were a tenth of a page read).
// Only the bytes the last arena handed out need clearing again.
static ArenaState gReserve;
static int64_t gHeapBlocksInUse;  // outlives the arena: heap blocks may too

static void* HeapAlloc(int64_t size) {
    void* block = std::malloc(static_cast<size_t>(size));
    if (block) gHeapBlocksInUse++;
    return block;
}

static void HeapFree(void* block) {
    std::free(block);
    gHeapBlocksInUse--;
}

static int64_t RoundUpToGranule(int64_t size) {
    return (size + kArenaGranule - 1) / kArenaGranule * kArenaGranule;
}

// The slot of an arena block, checked against the slot table so that a pointer
// into the middle of a block is caught.
static int32_t ArenaSlotOf(const void* block) {
    int32_t slot;
    std::memcpy(&slot, static_cast<const uint8_t*>(block) - kHeaderBytes, sizeof slot);
    if (slot < 0 || slot >= gArena.nextSlot || gArena.slotBlocks[slot] != block)
        RaiseEngineFatal("not the start of an arena block");
    return slot;
}

void ArenaCreate() {
    if (gArena.base) return;
    if (gReserve.base) {
        ARENA_UNPOISON(gReserve.base, kArenaBytes);
        gArena = gReserve;
        gReserve = {};
        return;
    }
    ArenaState a{};
    a.base = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(kArenaBytes), 1));
    a.slotBlocks = static_cast<void**>(std::calloc(kArenaSlots, sizeof(void*)));
    a.capacities = static_cast<uint16_t*>(std::calloc(kArenaSlots, sizeof(uint16_t)));
    a.sizes = static_cast<uint16_t*>(std::calloc(kArenaSlots, sizeof(uint16_t)));
    if (!a.base || !a.slotBlocks || !a.capacities || !a.sizes) {
        // Without an arena every block simply comes from the heap.
        std::free(a.base);
        std::free(a.slotBlocks);
        std::free(a.capacities);
        std::free(a.sizes);
        return;
    }
    a.last = a.base + (kArenaBytes - 1);
    gArena = a;
}

// The slot tables need no clearing: a slot is written when handed out and read
// only below nextSlot. Blocks of a released arena are poisoned under the
// address sanitizer, so a pointer kept across a release is still caught.
void ArenaRelease() {  // idempotent; the last step of EngineRelease
    if (!gArena.base) return;
    std::memset(gArena.base, 0, static_cast<size_t>(gArena.used));
    ARENA_POISON(gArena.base, kArenaBytes);
    gReserve = gArena;
    gReserve.used = 0;
    gReserve.nextSlot = 0;
    gArena = {};
}

void ArenaFreeReserve() {
    ArenaRelease();
    ARENA_UNPOISON(gReserve.base, gReserve.base ? kArenaBytes : 0);
    std::free(gReserve.base);
    std::free(gReserve.slotBlocks);
    std::free(gReserve.capacities);
    std::free(gReserve.sizes);
    gReserve = {};
}

bool ArenaExists() { return gArena.base != nullptr; }

bool IsArenaBlock(const void* block) {
    if (!gArena.base || !block) return false;
    uintptr_t p = reinterpret_cast<uintptr_t>(block);
    return p >= reinterpret_cast<uintptr_t>(gArena.base) && p <= reinterpret_cast<uintptr_t>(gArena.last);
}

int64_t ArenaUsedBytes() { return gArena.used; }
int32_t ArenaNextSlot() { return gArena.nextSlot; }
int64_t ArenaHeapBlocksInUse() { return gHeapBlocksInUse; }

int ArenaAlloc(void** out, int64_t size) {
    if (!out) RaiseEngineFatal("ArenaAlloc without a pointer slot");
    if (size <= 0) size = 1;
    if (size <= kArenaLargestBlock && gArena.base) {
        int64_t capacity = RoundUpToGranule(size);
        if (gArena.used + kHeaderBytes + capacity <= kArenaBytes && gArena.nextSlot < kArenaSlots) {
            int32_t slot = gArena.nextSlot++;
            uint8_t* header = gArena.base + gArena.used;
            std::memcpy(header, &slot, sizeof slot);
            uint8_t* block = header + kHeaderBytes;
            gArena.slotBlocks[slot] = block;
            gArena.capacities[slot] = static_cast<uint16_t>(capacity);
            gArena.sizes[slot] = static_cast<uint16_t>(size);
            gArena.used += kHeaderBytes + capacity;
            *out = block;
            return 1;
        }
    }
    *out = HeapAlloc(size);
    return *out != nullptr;
}

int ArenaAllocZeroed(void** out, int64_t size) {
    if (!ArenaAlloc(out, size)) return 0;
    if (!IsArenaBlock(*out)) std::memset(*out, 0, static_cast<size_t>(size <= 0 ? 1 : size));
    return 1;
}

void ArenaFree(void** out) {
    if (!out) return;
    if (*out && !IsArenaBlock(*out)) HeapFree(*out);
    *out = nullptr;
}

int ArenaResizeArray(void** out, int64_t elementSize, int64_t oldCount, int64_t newCount) {
    if (!out || !*out) RaiseEngineFatal("ArenaResizeArray on a null array");
    if (elementSize <= 0 || oldCount < 0 || newCount < 0 || newCount > INT64_MAX / elementSize)
        RaiseEngineFatal("ArenaResizeArray with an impossible size");
    int64_t newBytes = elementSize * newCount;
    void* fresh = nullptr;
    if (!ArenaAlloc(&fresh, newBytes)) return 0;
    int64_t keptBytes = elementSize * (oldCount < newCount ? oldCount : newCount);
    std::memcpy(fresh, *out, static_cast<size_t>(keptBytes));
    if (newBytes > keptBytes)
        std::memset(static_cast<uint8_t*>(fresh) + keptBytes, 0, static_cast<size_t>(newBytes - keptBytes));
    ArenaFree(out);
    *out = fresh;
    return 1;
}

int ArenaRealloc(void** out, int64_t newSize) {
    if (!out) RaiseEngineFatal("ArenaRealloc without a pointer slot");
    if (newSize <= 0) newSize = 1;
    if (!*out) return ArenaAlloc(out, newSize);
    if (!IsArenaBlock(*out)) {
        void* grown = std::realloc(*out, static_cast<size_t>(newSize));
        if (!grown) return 0;
        *out = grown;
        return 1;
    }
    int32_t slot = ArenaSlotOf(*out);
    if (gArena.capacities[slot] >= newSize) {
        gArena.sizes[slot] = static_cast<uint16_t>(newSize);
        return 1;
    }
    int64_t oldSize = gArena.sizes[slot];
    void* fresh = nullptr;
    if (!ArenaAlloc(&fresh, newSize)) return 0;
    std::memcpy(fresh, *out, static_cast<size_t>(oldSize));
    if (!IsArenaBlock(fresh))
        std::memset(static_cast<uint8_t*>(fresh) + oldSize, 0, static_cast<size_t>(newSize - oldSize));
    *out = fresh;  // the old arena block stays until the arena goes
    return 1;
}

}  // namespace engine
