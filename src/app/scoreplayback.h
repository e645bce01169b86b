// scoreplayback.h: playing the score shown in the score window. Play/Pause
// writes the score from a start position (the selection, the cursor object,
// the Performance Mode screen or the page top) into "Temp0001.dat" in the
// pages folder and plays it with the MIDI player; a 10 ms tick of the score
// view follows the writer's bar times, moves the play cursor, turns pages
// (screens in Performance Mode) and ends the play when the music is over.
// Pausing remembers the time; the next Play/Pause resumes at the start of
// that bar. UI thread.
#pragma once

#include <cstdint>

// Lends the Play button's images and the play cursor to the views; start-up calls it.
void ConnectScorePlayback();

// Command 42028, Space, and P in the score view.
void PlayOrPauseScore();
// Command 42244, Esc in the score view while playing, closing the score and
// the tick itself. Never touches the handwriting mode's playback.
void StopScorePlayback();
void PlayCursorTick(int timerId);
// Invalidates the bands of the rows where the cursor at `system` stands.
void RepaintPlayCursorRows(int system);
// True while the score plays (with a player), or, with countPause, also
// while a pause is held.
bool IsPlaybackActive(bool countPause);
bool IsPlaybackPaused();
int StopScorePlaybackIfOwner();
void ReleaseMidiPlayer();
// Copies the user's playback choices (Play menu, Reverb dialog, the stored
// MIDI settings) into the writer's settings; done before every write.
void FillMidiSettingsFromShell();

// The bar position the playback start counts: like OffsetToBarPosition, but a
// start-repeat bar line (0x10) opening a system before any bar line or note
// counts no bar; from `from` up to, not including, `to`.
void CountPlaybackBarPosition(const uint8_t* stream, int32_t used, int32_t from, int32_t to, int* system,
                              int* bar);

// Tests: the clock in milliseconds (null: the C run-time clock) and the
// sleep of the wait for the player to sound (null: Sleep).
void SetPlaybackClockForTesting(uint32_t (*milliseconds)());
void SetPlaybackSleepForTesting(void (*sleep)(int milliseconds));
