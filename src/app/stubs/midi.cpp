// midi.cpp: the playback settings' start values (see midi.h).
#include "app/stubs/midi.h"

int8_t PlaybackExpressionLevel = 2;
uint8_t PlaybackSwingKind = 0;
