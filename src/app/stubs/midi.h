// midi.h: the shell's stand-ins for the playback settings.
#pragma once

#include <cstdint>

// Playback settings the Play menu shows: espressivo level -1 to 3, swing 0 to 5.
extern int8_t PlaybackExpressionLevel;
extern uint8_t PlaybackSwingKind;
