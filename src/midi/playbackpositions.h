// playbackpositions.h: where on the score pages each sounding note and rest of
// the last written MIDI file is drawn, and when it starts, so that a view can
// follow playback and playback can start where the user points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PlaybackPositionEntry {
    int32_t left, right;  // the drawn object's box, score page units
    int32_t top, bottom;  // the whole system the object stands in, with a margin
    uint16_t page;        // score page, 1-based
    uint16_t staffRow;    // the page's staff row (as the hit boxes count them)
    float start;          // seconds from the beginning of the file
};

const int kPlaybackPositionsPerPage = 4096;

// Rebuilt by every WriteMidiFile; kept until the next one.
struct PlaybackPositionTable {
    std::vector<PlaybackPositionEntry> entries;
    size_t capacity = 0;  // page count x 4096
};
extern PlaybackPositionTable PlaybackPositions;

// Empties the table and sets its capacity for a score of pageCount pages.
void ResetPlaybackPositions(int pageCount);
// Appends an entry unless the table is full; false when it was full.
bool AddPlaybackPosition(const PlaybackPositionEntry& entry);
// Sorts by start time (equal times keep their order) and merges every run of
// exactly equal start times into its last entry, whose box becomes the union.
void SortAndMergePlaybackPositions();

// The entry that sounds at `seconds`: the latest start at most 1 ms after it,
// the smallest left edge among equal starts, the first on a full tie. All
// outputs 0 when none starts by then.
void FindPlaybackPositionAtTime(double seconds, int* page, int32_t* left, int32_t* top, int32_t* right,
                                int32_t* bottom, float* start);

// The entry of `page` nearest a point. With firstRow 0 or more only rows
// firstRow..lastRow count (lastRow -1: exactly firstRow; below -1: no limit).
// With nearestInX the left edge nearest x wins and y is ignored; otherwise only
// entries with top <= y < bottom count, the nearest left edge at or left of x
// wins, else the nearest right of it. All outputs 0 when nothing qualifies.
void FindPlaybackPositionAtPoint(int32_t x, int32_t y, int page, bool nearestInX, int firstRow, int lastRow,
                                 int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, float* start);

// Where a chord or rest token is drawn. The renderer knows the hit boxes and
// the page layout; it installs this lookup. Without it no entry is recorded.
struct PlaybackObjectPlace {
    int32_t left, right, top, bottom;
    uint16_t page;
    uint16_t staffRow;
};
using PlaybackObjectPlaceLookup = bool (*)(int stave, int32_t streamOffset, int page,
                                           PlaybackObjectPlace* place);
void SetPlaybackObjectPlaceLookup(PlaybackObjectPlaceLookup lookup);
// The lookup in use, so that a writer of a score the renderer does not lay out
// can lend its own and give the renderer's back.
PlaybackObjectPlaceLookup GetPlaybackObjectPlaceLookup();
bool LookUpPlaybackObjectPlace(int stave, int32_t streamOffset, int page, PlaybackObjectPlace* place);
