// inkplayback.h: the handwriting mode plays music three ways, each through a
// Standard MIDI File in the pages folder that the program's MIDI player
// plays: the converted main score while the formatted display shows it
// ("FinalScore.mid"), the recognised notes of the ink typeset into a
// temporary score without a conversion ("ScorePreview.mid"), and a chord
// just written ("LiveNotes.mid"). A written file becomes the current play
// request; playing starts and stops it, a poll every 10 ms (timer 32810)
// moves the play marker and notices the end, and a stop leaves the marker
// where the music stopped so that the next play goes on from there.
//
// The ink marker (HandwritingPlaybackMarker) is in content pixels of the
// handwriting area (window pixels plus the scroll); the formatted display's
// (FormattedPlaybackMarker) in pixels of the page at the display's zoom.
// UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

struct InkBar;
struct ScoreRecord;
struct ScoreStreamTable;

enum PlayRequestKind : int32_t {
    kNoPlayRequest = 0,
    kPlayFinalScore = 1,
    kPlayPreview = 2,
    kPlayLiveNotes = 3
};

struct PlayRequest {
    int32_t kind = kNoPlayRequest;
    // The score written (null: the main score) and its streams when they are
    // a table of its own; both only while the file is written.
    const ScoreRecord* score = nullptr;
    const ScoreStreamTable* streams = nullptr;
    // The marker a stop clears or moves.
    RECT* marker = nullptr;
};
extern PlayRequest CurrentPlayRequest;

// The markers' times (ms into their file); -1 while none is placed.
extern int32_t HandwritingPlaybackMarkerTime;
extern int32_t FormattedPlaybackMarkerTime;

// The preview's start-offset table covers slots 0 to 65; the staves a
// temporary score can hold are fewer (slots 1 .. kScoreSlotCount - 1).
const int kPreviewStartSlots = 66;
const int32_t kPlaybackPollFirstMs = 50, kPlaybackPollMs = 10;
// The player is given this many 10 ms polls to start sounding.
const int kPlaybackStartPolls = 200;

// "FinalScore.mid", "ScorePreview.mid", "LiveNotes.mid"; null for another kind.
const wchar_t* PlayFileName(int32_t kind);

// Stops playback, writes the file of the request's kind (every stave plays;
// repeats ignored except in the final score) and makes the request the
// current one, also when the write fails (then false).
bool WritePlaybackMidiFile(const PlayRequest& request, const int32_t* startOffsets);
// Writes "ScorePreview.mid" from the recognised notes of the ink, from bar
// `startBar` (0 the part's header bar) on: every part, or only the current
// instrument while the play-all switch is off. Parts whose staves would not
// fit the temporary score are left out. Nothing while the formatted display
// shows, without parts, or with a current part beyond them.
bool WritePreviewFromInk(int32_t startBar);
// The Play button's preview: from the first bar in view, or from the start
// while the user's marker says where to begin (its time counts from there).
bool WritePreviewForPlayButton(int32_t firstVisibleBar);
// The converted main score as "FinalScore.mid" (the formatted display has it
// shown); the display's page and scroll stay as they were.
bool PrepareFormattedPlayback();

// Plays the current request's file from its marker's time (the start when
// no marker is placed), or stops when it already plays. Nothing without a
// request or its file, or when the player cannot play it.
void StartHandwritingPlayback();
// Stops a handwriting play: the formatted display's marker, or the ink's
// (cleared in the overlaid placements), stays at the stop time.
void StopHandwritingPlayback();
// Stops and forgets the current request and its marker (another part chosen).
void StopAndClearPlayRequest();
// The frame's Play command with the handwriting window active: stops a
// preview that plays, else writes one when no marker says where to start
// (placing the marker near the view's left edge) and plays.
void ToggleHandwritingPlayback();
// What the window's playback poll (timer 32810) does once the music has
// ended: the player stopped, then the ink marker cleared and the formatted
// display's play button shown again.
void EndHandwritingPlayer();
void ResetPlaybackPosition();

// Live notes, on the interface thread once the recogniser has read a bar:
// the chords of the bar whose strokes were written to be heard (stroke flag
// kStrokePlayLive, taken off here) are written as "LiveNotes.mid" after the
// part's opening clef and signatures and played. One chord plays as an
// undotted quarter; a head played by the bar's last run is not played again
// (a head added to a chord plays alone); a head without an accidental takes
// the one of the nearest earlier head of the bar on its staff step.
// Nothing while the formatted display shows.
void PlayLiveNotesOfBar(InkBar* bar);
// The selected notes of the current bar (and the heads their accidentals
// belong to) marked to be heard once the bar is read again: only when they
// are heads of one chord; notes of two chords, or no note, mark nothing.
void MarkSelectedNotesForLivePlay();
// Forgets which heads the last run played (another score).
void ForgetLiveNotes();

// The ink marker at the playable object under a content point (pixels).
void SetPlayPositionFromPoint(int32_t x, int32_t y);
// The ink marker at the object sounding at `ms` (-1000: the marker's own
// time; negative: cleared).
void FollowPlaybackMarker(int32_t ms);
void ClearInkPlaybackMarker();
// The formatted display's marker likewise; it turns to the page that sounds.
void FollowPlaybackPosition(int32_t ms);
// The formatted display's marker at the object under a window pixel.
void SetPlayMarkerAtPoint(int32_t x, int32_t y);

bool IsHandwritingPlaying();
bool IsPreviewPlaying();
bool IsFinalScorePlaying();
// The player's state word: 2 while a handwriting play sounds, else 0.
int32_t HandwritingPlayerState();
// ms since the play started (from the marker's time); -1 when not playing.
int32_t PlaybackElapsedMs();
bool IsPlayAllParts();
void TogglePlayAllParts();
