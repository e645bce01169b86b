// playbackstate.h: the playback state of score playback control, which owns
// and fills it when the user starts playing: the start position, as the
// bar-length walk of the MIDI writer reads it, and what the play cursor,
// the menus and the handwriting mode's playback read of a running play.
#pragma once

#include <cstdint>

enum PlaybackRun : int { kPlaybackIdle = 0, kScorePlaybackRunning = 1, kHandwritingPlaybackRunning = 2 };
enum PlaybackOwnerKind : int {
    kPlaybackOwnerNone = 0,
    kPlaybackOwnerScore = 1,
    kPlaybackOwnerHandwriting = 2
};

struct PlaybackStateRecord {
    // Where playback starts on its start page, as a bar position counted on
    // one staff from its start offset on that page: systems by the system
    // breaks (0x80), bars within the system by the bar lines.
    int startSystemOffset = 0;
    int startBarOffset = 0;
    int startPage = 1;  // 1-based score page of the start position
    // One per staff slot: 1 while the staff sounds (slot 0 never does). Kept
    // between plays, so a resumed play has the same staves.
    uint8_t playFlags[65] = {};
    int32_t startClock = 0;  // centiseconds, when the player started sounding
    float pausedTime = -1;   // seconds since the start when paused; negative: not paused
    int cursorSystem = -1;   // the play cursor on the current page; −1 until the first tick
    int cursorBar = -1;
    int run = kPlaybackIdle;  // PlaybackRun
    int owner = kPlaybackOwnerNone;
};

extern PlaybackStateRecord PlaybackState;
