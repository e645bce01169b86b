// midi.cpp: the playback settings' start values; nothing to release (see midi.h).
#include "app/stubs/midi.h"

#include "app/stubs/commands.h"

int8_t PlaybackExpressionLevel = 2;
uint8_t PlaybackSwingKind = 0;

void ReleaseDirectMusic() {}
void StopScorePlayback() { CommandCalls.push_back("StopScorePlayback"); }
