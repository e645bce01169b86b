// midi.h: the shell's stand-ins for the playback settings and objects.
#pragma once

#include <cstdint>

// Playback settings the Play menu shows: espressivo level -1 to 3, swing 0 to 5.
extern int8_t PlaybackExpressionLevel;
extern uint8_t PlaybackSwingKind;

// Releases the playback objects at shutdown.
void ReleaseDirectMusic();

// Stops the score's playback; nothing plays yet.
void StopScorePlayback();

#include <string>
#include <vector>

// The system's MIDI output ports by name, as EnumerateMidiOutputPorts found
// them; MidiOutputPortsListed is set once they have been listed.
extern std::vector<std::wstring> MidiOutputPortNames;
extern bool MidiOutputPortsListed;
// Lists the MIDI output ports through winmm; `select` keeps the configured
// device when it exists, else port 0.
void EnumerateMidiOutputPorts(bool select);
// Sets the MIDI output up again; `selectPort` takes the configured device
// ("BLW MIDI Playback Device"). Recorded in CommandCalls.
void InitMidiOutput(bool selectPort);
