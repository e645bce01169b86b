// rhythmevents.h: the event-grid accessors that the voice assignment, the
// search and the write-back of rhythm correction share. Portable: no Windows
// header.
#pragma once

#include <algorithm>
#include <cstdint>

#include "score/streamevents.h"

// A rest's mark in flags2: the voice assignment puts it in the last voice.
const uint8_t kMarkRestGroup = kEventRestByte1Flag5;

inline StreamEvent& At(StreamEvent* events, int p, int s) { return events[p * kEventsPerSlot + s]; }
inline const StreamEvent& At(const StreamEvent* events, int p, int s) {
    return events[p * kEventsPerSlot + s];
}
inline int Count(const uint8_t* counts, int p) { return std::min<int>(counts[p], kEventsPerSlot); }

inline bool Dropped(const StreamEvent& e) { return e.voice >= kVoiceLeftOut; }
inline bool IsNote(const StreamEvent& e) { return (e.flags & kEventChord) != 0; }
