// stavetrack.h: the note events of one stave track: notes with their pitch,
// start, length and velocity, program changes, marker and lyric texts and key
// signatures, collected bar by bar in playback order and written when the bar
// ends. The expressive rules (dynamics, hairpins, articulation, swing, grace
// notes, ties, tuplets, espressivo shaping, humanising) are applied here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "midi/midifile.h"
#include "midi/playbackorder.h"
#include "midi/playbackpositions.h"

// One entry of the tempo list: a tempo mark or a swing word at a bar start.
struct PlaybackTempoEntry {
    int64_t tick = 0;
    float value = 0;  // quarter notes per minute, a percentage, or a swing style
    bool relative = false;
    bool swing = false;
    bool used = false;
};
const int kMaxPlaybackTempoEntries = 1024;

// The end of each bar of a preview, for the play cursor.
struct PlaybackBarTimeEntry {
    double endSeconds;
    int bar, system, page;
};
const size_t kMaxPlaybackBarTimes = 65536;
extern std::vector<PlaybackBarTimeEntry> PlaybackBarTimes;

// Swing delay in ticks by style: none, light, standard, heavy, notes inegales, dotted eighths.
const int kSwingDelayTicks[6] = {0, 17, 26, 37, 42, 64};

enum EspressivoLevel : int {
    kMeccanico = -1,
    kSenzaEspressivo = 0,
    kPocoEspressivo = 1,
    kEspressivo = 2,
    kMoltoEspressivo = 3,
};

// The espressivo shaping of a melody: a velocity factor (128 unchanged, 91 to
// 179) for each pitch from the interval to the previous one.
class EspressivoShaper {
public:
    explicit EspressivoShaper(int level) : level_(level) {}
    int EspressivoFactor(int pitch);
    void Forget() { previous_ = -1; }

private:
    int level_;
    int previous_ = -1;  // none
    int previousFactor_ = 128;
};

// What a stave track needs to know before its walk.
struct StaveTrackSetup {
    int stave = 1;
    int channel = 1;  // 1 to 16; 10 plays percussion
    int program = 1;  // the stave's own program, 1-based
    int8_t transposition = 0;
    uint8_t percussion[31] = {};
    bool tablature = false;
    int voiceMask = 15;  // the voices this track plays
    int level = 66;      // dynamic level, 1 to 127
    int lengthPercent = 100;
    int initialProgram = -1;  // a program change (0-based) at tick 0, or -1
    bool expressive = false;
    int espressivo = kEspressivo;
    uint32_t seed = 1;
    // The clefs a cross-staff note is read in: of the staves above and below at
    // the start of playback.
    int clefAbove = 1, octaveAbove = 0, clefBelow = 7, octaveBelow = 0;
    const std::vector<PlaybackTempoEntry>* tempoList = nullptr;  // sorted, relative values resolved
    float startTempo = 100;
    int startSwing = 0;
    bool recordPositions = true;
    bool recordBarTimes = false;
};

// The sounding length kept of a chord of `length` ticks: staccato, staccatissimo
// and up-bow shorten it, and in expressive playback a small gap detaches it.
int32_t ArticulationShortening(const uint8_t* chord, int32_t length, bool slurred, bool expressive);

// The natural MIDI note of stave position 0 to 31 (12 the bottom line) under a
// clef type and octave code.
int NaturalNoteAt(int position, int clefType, int octaveCode);

// The General MIDI program (1-based; 1000 and above a kit), transposition and
// percussion notes of a stave, by its name.
int StaveInstrument(int stave, int8_t* transposition, uint8_t percussion[31]);

// Walks the stave in playback order and writes its events after the track
// header; the caller writes the header and the end of the track.
void WriteStaveTrackEvents(PlaybackOrderContext& context, bool followRepeats, const StaveTrackSetup& setup,
                           MidiFileOutput& out);
