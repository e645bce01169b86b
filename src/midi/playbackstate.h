// playbackstate.h: the playback state of score playback control, which owns
// and fills it when the user starts playing: the start position, as the
// bar-length walk of the MIDI writer reads it.
#pragma once

struct PlaybackStateRecord {
    // Where playback starts on its start page, as a bar position counted on
    // one staff from its start offset on that page: systems by the system
    // breaks (0x80), bars within the system by the bar lines.
    int startSystemOffset = 0;
    int startBarOffset = 0;
};

extern PlaybackStateRecord PlaybackState;
