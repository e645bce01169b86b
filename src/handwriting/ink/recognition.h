// recognition.h: recognising the ink one bar at a time. Edits mark bars as
// needing recognition; the scheduler picks the next bar (the episode) and
// hands it to the worker thread, or runs every pending bar itself when three
// or more wait; the completion handler on the UI thread typesets the result
// and schedules the next bar.
//
// The UI thread and the worker meet only through RecognitionFlags (under
// RequestFlagMutex), the episode (under InkStoreMutex) and the finished
// message. Lock order: InkStoreMutex, then ProfileMutex or RequestFlagMutex;
// RequestFlagMutex is innermost. The scheduler and the completion handler
// only try InkStoreMutex, so the UI thread never waits behind a job.
//
// What a job does (the library run, the assembly of the bar's streams, the
// storing of its notes) and what the UI does around it (typesetting,
// progress, repainting, saving) are reached through RecognitionHooks.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "handwriting/ink/inkstore.h"

struct RecognitionRequestFlags {
    std::atomic<uint8_t> request{0};         // one bar handed to the worker
    std::atomic<uint8_t> busy{0};            // from the choice of a bar to its completion
    std::atomic<uint8_t> exit{0};            // the worker is to end, or has ended
    std::atomic<uint8_t> synchronousRun{0};  // the scheduler runs the jobs itself
    std::atomic<uint8_t> libraryOpen{0};     // a library run is open on the worker's side
};

extern RecognitionRequestFlags RecognitionFlags;
extern HANDLE ProfileMutex;
extern HANDLE RequestFlagMutex;
// The bar being recognised and what was copied from its part when it was
// chosen; guarded by InkStoreMutex.
extern InkBar* EpisodeBar;
extern int32_t EpisodeOptionWord;
extern wchar_t EpisodePartName[kTrackNameChars];

struct RecognitionHooks {
    // The job's steps, run by the worker or the synchronous scheduler.
    bool (*runLibrary)() = nullptr;         // false: the run failed or found nothing
    bool (*assembleEpisode)() = nullptr;    // false: no streams were built
    void (*storeEpisodeNotes)() = nullptr;  // notes into the bar, reading state restored
    void (*postFinished)() = nullptr;       // PM_QHWFINISHED to the main frame
    // The UI around it.
    bool (*formattedDisplayOn)() = nullptr;
    void (*showFormattedIfWaiting)() = nullptr;
    bool (*isPartInView)(int32_t part) = nullptr;
    void (*showProgress)(const wchar_t* text) = nullptr;
    void (*closeProgress)() = nullptr;
    void (*clearPlaybackMarker)() = nullptr;
    void (*startPendingPreview)() = nullptr;
    // The notes just read of strokes written to be heard (EpisodeBar, the
    // ink store held): played on the interface thread.
    void (*playLiveNotes)() = nullptr;
    void (*typesetRecognisedBars)() = nullptr;
    void (*saveState)() = nullptr;
    void (*repaint)() = nullptr;
};
void SetRecognitionHooks(const RecognitionHooks& hooks);
const RecognitionHooks& GetRecognitionHooks();

// The mode's clock: milliseconds masked to 31 bits, and its sleep. Tests step
// time through both; null restores the real ones.
int32_t HandwritingClock();
void HandwritingSleep(int32_t milliseconds);
void SetHandwritingClock(int32_t (*clock)(), void (*sleep)(int32_t milliseconds));

// Makes the mutexes and the result buffers and starts the worker; false when
// a mutex cannot be made.
bool StartRecognition(bool startWorker);
// Stops the worker and waits up to 10 s for a running job and for the worker
// to end; true when neither still uses the ink store.
bool StopRecognition();
// Frees the result buffers and closes the mutexes.
void ReleaseRecognition();
// Both: the buffers and mutexes are freed only when no job still uses them.
void ShutdownRecognition();

// Schedules recognition (see the header comment); false when nothing could be
// started: no parts, the formatted display on, the ink store or the worker
// busy.
bool QHWInteractive_RunQHW(bool markCurrent, bool synchronous, bool adapt);
// Completion on the UI thread: from the finished message (false) or at the end
// of a synchronous run (true).
void QHWInteractive_QHWFinished(bool fromScheduler);
// True when no job runs, at once or within the time.
bool WaitForRecogniserIdle(int32_t milliseconds);
void RunRecognitionJob();
DWORD WINAPI QHWInteractive_ParseBarThread(LPVOID);

// ---- Marking bars as needing recognition ----------------------------------------
// A null bar stands for the current part's current bar. `what` is the code a
// stroke's link yields: 2 time signature, 4 key signature, 8 clef, 16 or 32
// barlines, 0 anything else.
void MarkBarDirty(InkBar* bar);
void MarkBarAndNextDirty(InkBar* bar);
void MarkBarsDirtyFrom(InkBar* bar, int32_t what);
void MarkColumnsDirtyFrom(InkBar* bar, int32_t what, uint8_t extraFlags);
void MarkAllBarsDirty();
void MarkBarlineSpanDirty(InkBar* bar);
void MarkCurrentBarForTypeset();
// Gives every bar one barline stroke: a bar without one gets the plain
// barline's ink; of several the newest stays. Bars missing notes on a staff,
// and bars whose barlines changed, are marked.
void EnsureOneBarlinePerBar();
