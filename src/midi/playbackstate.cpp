// playbackstate.cpp: the one playback state (see playbackstate.h).
#include "midi/playbackstate.h"

PlaybackStateRecord PlaybackState;
