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

// The most events kept in one voice. Grace notes count, timed or not: a grace
// given time keeps no more notes than it kept as a grace, and counted only
// once timed, the reading that timed it won every tie on the measure,
// whatever else it changed. The search's candidates and the bar as read are
// measured by this one count.
inline int KeptEventMeasure(const StreamEvent* events, const uint8_t* counts, int positions) {
    int perVoice[kStreamEventVoices] = {};
    for (int p = 0; p < positions; p++)
        for (int s = 0; s < Count(counts, p); s++) {
            const StreamEvent& e = At(events, p, s);
            if (!Dropped(e)) perVoice[e.voice]++;
        }
    return *std::max_element(perVoice, perVoice + kStreamEventVoices);
}
