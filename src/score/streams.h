// streams.h: the staff streams of a score and the table of page starts.
//
// A score has 65 stream slots. Slot 0 is the page stream (page texts such as the
// title, and the page starts); slots 1 to 64 are the staves in their order from
// the top of a system, slot 1 being the reference stave. A stream is a plain
// concatenation of tokens with no header, index or padding: token k is found only
// by walking from offset 0 with ScoreTokenLength. Each page's music ends with a
// page start 0x88; a finished stream ends with one 0x90.
#pragma once

#include <cstdint>

const int kScoreSlotCount = 65;
const int kMaxScorePages = 400;

// One score's streams: per slot a heap block (malloc family, null while the slot
// has never held data) and the used byte count. The capacity is the heap's own
// size of the block; no separate field can drift from it. The table owns its
// blocks; only clearing or replacing the score frees them.
struct ScoreStreamTable {
    uint8_t* block[kScoreSlotCount] = {};
    int32_t used[kScoreSlotCount] = {};
};

extern ScoreStreamTable ScoreStreams;      // the main score, shown and edited by the user
extern ScoreStreamTable PageStaffStreams;  // the page the reading thread is building

// The block's size in bytes; 0 for a slot without a block.
int32_t ScoreStreamCapacity(const ScoreStreamTable& streams, int slot);

// Frees every block and zeroes every count; harmless on an empty table.
void FreeScoreStreams(ScoreStreamTable& streams);

// The pages of the main score. pageStarts[p][slot] is the offset in that slot's
// stream where page p (1-based, rows 1 to 400) begins; page 1 begins at 0. Row 0
// is never a page.
struct ScorePageSequence {
    int32_t pageCount = 0;
    int32_t currentPage = 0;  // 1-based; 0 while the score has no page on show
    int32_t pageStarts[kMaxScorePages + 1][kScoreSlotCount] = {};
};
extern ScorePageSequence ScorePages;

// Where the current page begins in a slot's stream: 0 on the first page, for no
// page and for a slot out of range.
int32_t CurrentPageStart(int slot);

// Makes sure every slot of the main score has at least 128 bytes of room beyond
// its used count, growing blocks in steps rounded to 32 bytes (a slot without a
// block gets 160 bytes). Drops a final 0x90 from the used counts (a stream being
// written does not keep its end byte), and records each used count as the start
// of the page numbered by the page count: the page about to receive tokens
// begins at the current end. Writers call it before they append or insert.
// False after telling the user of a damaged heap or of missing memory; slots
// already grown keep their new blocks.
bool ReserveScoreStreamSpace();

// The offsets where pages begin in one stream of `used` bytes: 0, and after each
// page start 0x88 that is not directly followed by 0x90 (an empty trailing
// page). Stores at most `capacity` of them and returns how many there are, which
// may be more than it stored.
int FindStreamPageStarts(const uint8_t* stream, int32_t used, int32_t* starts, int capacity);
