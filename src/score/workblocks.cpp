// workblocks.cpp: the kept work blocks.
#include "score/workblocks.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Enough for the tables one bar's correction holds at once (three bar tables,
// two grids, the search state and the drivers' two areas) beside the note
// value stage's five.
const size_t kKeptBlocks = 16;

struct KeptBlocks {
    std::mutex lock;
    std::vector<std::pair<size_t, void*>> blocks;  // size, block
    ~KeptBlocks() {
        for (auto& [bytes, block] : blocks) std::free(block);
    }
};

KeptBlocks& Kept() {
    static KeptBlocks kept;
    return kept;
}

}  // namespace

void* TakeWorkBlock(size_t bytes) {
    KeptBlocks& kept = Kept();
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        for (size_t i = kept.blocks.size(); i-- > 0;)
            if (kept.blocks[i].first == bytes) {
                void* block = kept.blocks[i].second;
                kept.blocks.erase(kept.blocks.begin() + std::ptrdiff_t(i));
                return block;
            }
    }
    return std::malloc(bytes);
}

void GiveWorkBlock(void* block, size_t bytes) {
    if (!block) return;
    KeptBlocks& kept = Kept();
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        if (kept.blocks.size() < kKeptBlocks) {
            kept.blocks.push_back({bytes, block});
            return;
        }
    }
    std::free(block);
}
