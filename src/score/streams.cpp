// streams.cpp: stream blocks, their growth and the page starts.
#include "score/streams.h"

#include <malloc.h>

#include <cstdlib>
#include <string>

#include "score/tokens.h"
#include "foundation/datafile.h"
#include "foundation/messages.h"
#include "resources/resourceids.h"

// Owns the score's stream tables and page starts, and makes room before tokens are appended.
// Growth and the page table are tied together: the reserving pass enlarges blocks that are short
// of room, then drops the end byte and records where the next page begins. Capacity is asked of
// the heap itself, so each block must stay a plain malloc block. The page search works the other
// way, recovering page offsets from the tokens alone without touching the tables.
ScoreStreamTable ScoreStreams;
ScoreStreamTable PageStaffStreams;
ScorePageSequence ScorePages;

namespace {

const int32_t kStreamHeadroom = 128;  // bytes kept free beyond the used count
const int32_t kStreamGrowthStep = 32;

bool HeapIsDamaged() {
    int state = _heapchk();
    return state != _HEAPOK && state != _HEAPEMPTY;
}

void TellHeapDamaged() { ShowErrorMessage(ResourceString(IDS_HEAP_DAMAGED).c_str()); }

// "Sorry, there is insufficient memory ... - Need 160bytes more."
void TellMemoryMissing(size_t bytes) {
    std::wstring text = ResourceString(IDS_NO_MEMORY_FOR_TASK) + ResourceString(IDS_DASH) +
                        ResourceString(IDS_NEED) + ResourceString(IDS_SPACE) + std::to_wstring(bytes) +
                        ResourceString(IDS_BYTES_MORE);
    ShowErrorMessage(text.c_str());
}

}  // namespace

int32_t ScoreStreamCapacity(const ScoreStreamTable& streams, int slot) {
    if (slot < 0 || slot >= kScoreSlotCount || !streams.block[slot]) return 0;
    return int32_t(_msize(streams.block[slot]));
}

void FreeScoreStreams(ScoreStreamTable& streams) {
    for (int slot = 0; slot < kScoreSlotCount; slot++) free(streams.block[slot]);
    streams = {};
}

int32_t CurrentPageStart(int slot) {
    int page = ScorePages.currentPage;
    if (page < 1 || page > kMaxScorePages || slot < 0 || slot >= kScoreSlotCount) return 0;
    return ScorePages.pageStarts[page][slot];
}

bool ReserveScoreStreamSpace() {
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        uint8_t*& block = ScoreStreams.block[slot];
        int32_t& used = ScoreStreams.used[slot];
        int64_t capacity = ScoreStreamCapacity(ScoreStreams, slot);
        // Worked example: 1000 bytes used of 1100 leaves a shortfall of 28, so the step is 32 and
        // 132 bytes are free afterwards. An exact multiple still gains a further step, a shortfall
        // of 32 giving 64.
        int64_t shortfall = block ? int64_t(used) - capacity + kStreamHeadroom : kStreamHeadroom;
        if (!block || shortfall > 0) {
            if (HeapIsDamaged()) {
                TellHeapDamaged();
                return false;
            }
            size_t step = size_t(shortfall / kStreamGrowthStep * kStreamGrowthStep + kStreamGrowthStep);
            void* grown = block;
            if (!InsertBytesInBlock(&grown, size_t(capacity), step)) {
                TellMemoryMissing(step);
                return false;
            }
            block = static_cast<uint8_t*>(grown);
            capacity += int64_t(step);
        }
        // The end byte goes before the page start is recorded; in the other order the new page
        // would begin one byte late.
        if (used > 0 && used <= capacity && block[used - 1] == kEndOfStreamByte) used--;
        int page = ScorePages.pageCount;
        if (page >= 0 && page <= kMaxScorePages) ScorePages.pageStarts[page][slot] = used;
    }
    return true;
}

int FindStreamPageStarts(const uint8_t* stream, int32_t used, int32_t* starts, int capacity) {
    int count = 0;
    auto add = [&](int32_t offset) {
        if (count < capacity) starts[count] = offset;
        count++;
    };
    add(0);
    for (int32_t at = 0; at < used; at = NextTokenOffset(stream, at, used)) {
        if (stream[at] != kPageStartByte) continue;
        // With no byte after the page start, the end of the stream itself counts as a page's
        // beginning.
        bool emptyTrailingPage = at + 1 < used && stream[at + 1] == kEndOfStreamByte;
        if (!emptyTrailingPage) add(at + 1);
    }
    return count;
}
