// midi.cpp: the playback settings' start values; nothing to release (see midi.h).
#include "app/stubs/midi.h"

#include "app/stubs/commands.h"

#include <windows.h>
#include <mmsystem.h>

#include "app/generalsettings.h"

int8_t PlaybackExpressionLevel = 2;
uint8_t PlaybackSwingKind = 0;

void ReleaseDirectMusic() {}
void StopScorePlayback() { CommandCalls.push_back("StopScorePlayback"); }

std::vector<std::wstring> MidiOutputPortNames;
bool MidiOutputPortsListed = false;

void EnumerateMidiOutputPorts(bool select) {
    MidiOutputPortNames.clear();
    const UINT count = midiOutGetNumDevs();
    for (UINT port = 0; port < count; port++) {
        MIDIOUTCAPSW caps = {};
        if (midiOutGetDevCapsW(port, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        MidiOutputPortNames.push_back(caps.szPname);
    }
    MidiOutputPortsListed = true;
    if (select && (GeneralSettings.midiPlaybackDevice < 0 ||
                   size_t(GeneralSettings.midiPlaybackDevice) >= MidiOutputPortNames.size()))
        GeneralSettings.midiPlaybackDevice = 0;
}

void InitMidiOutput(bool selectPort) {
    CommandCalls.push_back("InitMidiOutput " +
                           std::to_string(selectPort ? GeneralSettings.midiPlaybackDevice : -1));
}
