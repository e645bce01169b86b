// playbackpositions.cpp: the table of drawn places and start times of the
// sounding notes and rests of the last MIDI file (see playbackpositions.h).
#include "midi/playbackpositions.h"

#include <algorithm>
#include <cstdlib>

// Keeps one global table that passes through a fixed cycle: it is reset for a page count, filled
// by appending, sorted and merged by start time, then searched by time or by point. Both searches
// scan the entries from the front and keep the best so far, so their answers do not rest on the
// sort, except that table order settles full ties. Separately, an installed function pointer
// answers where a score object is drawn, and it can be swapped and put back.
PlaybackPositionTable PlaybackPositions;

namespace {

PlaybackObjectPlaceLookup gPlaceLookup = nullptr;

// Entry starts are floats and the searched time is a double, so rounding alone could hide an entry
// due at that moment. A search at 2.0 s accepts a start of 2.0005 but not one of 2.002.
const double kTimeSlackSeconds = 0.001;

void ClearOutputs(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, float* start) {
    *left = *top = *right = *bottom = 0;
    *start = 0;
}

void GiveEntry(const PlaybackPositionEntry& e, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom,
               float* start) {
    *left = e.left;
    *top = e.top;
    *right = e.right;
    *bottom = e.bottom;
    *start = e.start;
}

}  // namespace

void ResetPlaybackPositions(int pageCount) {
    PlaybackPositions.entries.clear();
    // A pageCount of 0 or less counts as one page, so the capacity is never below 4096.
    PlaybackPositions.capacity = size_t(std::max(pageCount, 1)) * kPlaybackPositionsPerPage;
}

bool AddPlaybackPosition(const PlaybackPositionEntry& entry) {
    if (PlaybackPositions.entries.size() >= PlaybackPositions.capacity) return false;
    PlaybackPositions.entries.push_back(entry);
    return true;
}

void SortAndMergePlaybackPositions() {
    std::vector<PlaybackPositionEntry>& all = PlaybackPositions.entries;
    // The sort must be stable: the last entry of an equal run supplies page and staffRow below, so
    // the order of adding decides which one that is.
    std::stable_sort(
        all.begin(), all.end(),
        [](const PlaybackPositionEntry& a, const PlaybackPositionEntry& b) { return a.start < b.start; });
    std::vector<PlaybackPositionEntry> merged;
    merged.reserve(all.size());
    for (size_t i = 0; i < all.size();) {
        size_t j = i;
        PlaybackPositionEntry box = all[i];
        // Starts of 1.0, 1.0 and 1.5 leave two entries, the first with the union of two boxes.
        while (j + 1 < all.size() && all[j + 1].start == all[i].start) {
            j++;
            box.left = std::min(box.left, all[j].left);
            box.top = std::min(box.top, all[j].top);
            box.right = std::max(box.right, all[j].right);
            box.bottom = std::max(box.bottom, all[j].bottom);
        }
        box.page = all[j].page;
        box.staffRow = all[j].staffRow;
        merged.push_back(box);
        i = j + 1;
    }
    all.swap(merged);
}

void FindPlaybackPositionAtTime(double seconds, int* page, int32_t* left, int32_t* top, int32_t* right,
                                int32_t* bottom, float* start) {
    *page = 0;
    ClearOutputs(left, top, right, bottom, start);
    const PlaybackPositionEntry* best = nullptr;
    for (const PlaybackPositionEntry& e : PlaybackPositions.entries) {
        if (double(e.start) > seconds + kTimeSlackSeconds) continue;
        if (!best || e.start > best->start || (e.start == best->start && e.left < best->left)) best = &e;
    }
    if (!best) return;
    *page = best->page;
    GiveEntry(*best, left, top, right, bottom, start);
}

void FindPlaybackPositionAtPoint(int32_t x, int32_t y, int page, bool nearestInX, int firstRow, int lastRow,
                                 int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, float* start) {
    ClearOutputs(left, top, right, bottom, start);
    auto rowCounts = [&](int row) {
        if (firstRow < 0) return true;
        if (lastRow == -1) return row == firstRow;
        if (lastRow < -1) return row >= firstRow;
        return row >= firstRow && row <= lastRow;
    };
    const PlaybackPositionEntry* best = nullptr;
    int64_t bestDistance = 0;
    const PlaybackPositionEntry* right_ = nullptr;  // nearest right of x, when none is at or left of it
    int64_t rightDistance = 0;
    for (const PlaybackPositionEntry& e : PlaybackPositions.entries) {
        if (e.page != page || !rowCounts(e.staffRow)) continue;
        // Widened before subtracting, since the difference of two int32_t values can overflow 32
        // bits.
        int64_t distance = int64_t(x) - e.left;
        if (nearestInX) {
            if (!best || std::llabs(distance) < bestDistance) {
                best = &e;
                bestDistance = std::llabs(distance);
            }
            continue;
        }
        if (y < e.top || y >= e.bottom) continue;
        // With x = 100 and left edges 40, 90 and 130, the entry at 90 wins at distance 10; 130 is
        // only remembered as the fallback for when nothing starts at or left of x.
        if (distance >= 0) {
            if (!best || distance < bestDistance) {
                best = &e;
                bestDistance = distance;
            }
        } else if (!right_ || -distance < rightDistance) {
            right_ = &e;
            rightDistance = -distance;
        }
    }
    if (!best) best = right_;
    if (best) GiveEntry(*best, left, top, right, bottom, start);
}

void SetPlaybackObjectPlaceLookup(PlaybackObjectPlaceLookup lookup) { gPlaceLookup = lookup; }
PlaybackObjectPlaceLookup GetPlaybackObjectPlaceLookup() { return gPlaceLookup; }

// Without an installed lookup the short circuit gives false and leaves *place untouched.
bool LookUpPlaybackObjectPlace(int stave, int32_t streamOffset, int page, PlaybackObjectPlace* place) {
    return gPlaceLookup && gPlaceLookup(stave, streamOffset, page, place);
}
