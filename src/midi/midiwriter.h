// midiwriter.h: WriteMidiFile turns the staff streams of a score into a
// Standard MIDI File of format 1 with 256 ticks a quarter note: a conductor
// track with the tempo and time-signature map, then one track per played
// stave (or per used voice of it), each walked in playback order.
#pragma once

#include <cstdint>
#include <string>

struct ScoreRecord;

// The choices the writer follows. The shell copies the three stored settings
// in ("Optimise MIDI for playback", "One voice per MIDI track", "Playback
// Ignores repeats"); the playback menus and the reverb dialog set the rest,
// which are not stored.
struct MidiWriterSettings {
    bool optimiseForPlayback = true;
    bool oneVoicePerTrack = false;
    bool playbackIgnoresRepeats = false;
    int espressivo = 2;  // -1 Meccanico ... 3 Molto Espress.
    int swing = 0;       // 0 none ... 5 dotted eighths
    bool reverb = true;
    int reverbLevel = 60;
    int defaultTempo = 100;  // beats a minute when no tempo mark is in force
    // The humanising offsets come from a generator started from this seed at
    // every call, so the same score always gives the same file.
    uint32_t humaniseSeed = 0x4D52;
};
extern MidiWriterSettings MidiSettings;

// What later subsystems do around a write: the bar-timing check with its
// "Rhythm warning" (false when the user declines), and the shell's window
// titles after a file was saved.
struct MidiWriterHooks {
    bool (*confirmBarTiming)() = nullptr;
    void (*afterSave)(const wchar_t* path) = nullptr;
};
void SetMidiWriterHooks(const MidiWriterHooks& hooks);
const MidiWriterHooks& GetMidiWriterHooks();

// The file last saved for the score (not the playback files); cleared when the
// score is closed.
extern std::wstring ScoreMidiFileName;

// Writes the file at path. Per stave slot (65 entries each, any may be null):
// the byte offset where playing starts (default 0) and ends (default the
// stream's length), and the play flag (default 1; cleared for a stave without
// a chord between its offsets). preview: a playback file (at most 16 tracks).
// A null score means the main score. True when the whole file was written; on
// any failure (rhythm warning declined, the file cannot be made, a write or
// the close fails) false, and a file that was already there is left as it was.
bool WriteMidiFile(const wchar_t* path, const int32_t* startOffsets, const int32_t* endOffsets,
                   uint8_t* playFlags, bool preview, const ScoreRecord* score);
struct ScoreStreamTable;
// The same for a score whose staff streams live in a table of its own (the
// handwriting mode's temporary scores); null streams: the score's usual table.
bool WriteMidiFileFromStreams(const wchar_t* path, const int32_t* startOffsets, const int32_t* endOffsets,
                              uint8_t* playFlags, bool preview, const ScoreRecord* score,
                              const ScoreStreamTable* streams);

const int kMidiSlots = 65;

// What playing from the start offsets begins with, read from each stave's
// beginning up to its start offset.
struct InitialPlaybackState {
    int numerator = 4, denominatorCode = 5;
    bool hold = false;
    int clef[kMidiSlots], octave[kMidiSlots];
    bool keySharps[kMidiSlots];
    int keyCount[kMidiSlots];
    int volume[kMidiSlots];         // dynamic level 1 to 127
    int lengthPercent[kMidiSlots];  // articulation length
    int program[kMidiSlots];        // a program change (0-based), or -1
    int pagesBefore[kMidiSlots];    // page starts before the start offset
    float tempo = 100;              // quarter notes a minute
    int swing = 0;

    InitialPlaybackState();
};

struct ScoreStreamTable;
// Fills *state: each stave starts with its own last clef and key before its
// start offset (or the first ones before its first note after it); the time
// signature is the one reached furthest into the score over all staves.
// Returns the number of pages before the start (of stave 1).
int ReadInitialPlaybackState(const ScoreStreamTable& streams, int staveCount, const int32_t* startOffsets,
                             InitialPlaybackState* state);
