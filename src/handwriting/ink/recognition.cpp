// recognition.cpp: the worker, the scheduler, completion and the marking of
// bars.
#include "handwriting/ink/recognition.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/workerthread.h"
#include "handwriting/ink/adaptationprofile.h"
#include "handwriting/ink/inkstore.h"

// Takes bars flagged for recognition through the library one at a time. The scheduler chooses a
// bar, records it in EpisodeBar, sets busy and either runs the job on its own thread or raises
// request for the polling worker. The job posts its end, and completion typesets, clears busy and
// schedules again, until no flagged bar is left. Ink is guarded by InkStoreMutex and the hand-over
// to the worker by RequestFlagMutex. StartRecognition has to come first, and the buffers and
// mutexes may go only after StopRecognition has reported success.
RecognitionRequestFlags RecognitionFlags;
HANDLE ProfileMutex = nullptr;
HANDLE RequestFlagMutex = nullptr;
InkBar* EpisodeBar = nullptr;
int32_t EpisodeOptionWord = 0;
wchar_t EpisodePartName[kTrackNameChars] = {};

namespace {

const int32_t kWorkerPollMs = 50;
const int32_t kIdlePollMs = 100;
const int32_t kProgressRefreshMs = 500;
const int32_t kShutdownWaitMs = 10000;
const int kSynchronousBarCount = 3;  // this many pending bars are recognised at once

// Buffers the typesetting and playback of temporary scores keep their staff
// streams in: three, 65, three and three buffers.
struct ResultBufferTable {
    int count;
    int32_t bytes;
    uint8_t** buffers;
    int32_t* lengths;
};
// The pointers are null until StartRecognition allocates them, and the first table's pointer tells
// it whether that has been done.
ResultBufferTable gResultTables[] = {
    {3,  8192, nullptr, nullptr},
    {65, 8192, nullptr, nullptr},
    {3,  1024, nullptr, nullptr},
    {3,  8192, nullptr, nullptr}
};

RecognitionHooks gRecognitionHooks;
// Whoever exchanges this pointer for null owns the worker record. The worker and StopRecognition
// can both try, and only one gets it to delete.
std::atomic<WorkerThread*> gWorker{nullptr};

// Multiplied in 64 bits, then cut to 31, so the value is never negative and wraps after about 24
// days. Since masks its difference the same way: from 0x7FFFFFF0 to 0x10 it still reads 32 ms.
int32_t RealClock() { return int32_t((int64_t(std::clock()) * 1000 / CLOCKS_PER_SEC) & 0x7FFFFFFF); }
void RealSleep(int32_t milliseconds) { Sleep(DWORD(milliseconds)); }
int32_t (*gClock)() = RealClock;
void (*gSleep)(int32_t) = RealSleep;

// Milliseconds from `start` to now on the 31-bit clock.
int32_t Since(int32_t start) { return (HandwritingClock() - start) & 0x7FFFFFFF; }

// Without a mutex, before the start or after the release, nothing is held and the caller goes on
// unlocked.
class RequestFlagLock {
public:
    RequestFlagLock()
        : held_(RequestFlagMutex && WaitForSingleObject(RequestFlagMutex, INFINITE) == WAIT_OBJECT_0) {}
    ~RequestFlagLock() {
        if (held_) ReleaseMutex(RequestFlagMutex);
    }
    RequestFlagLock(const RequestFlagLock&) = delete;
    RequestFlagLock& operator=(const RequestFlagLock&) = delete;

private:
    bool held_;
};

// InkStoreMutex tried with a zero time-out.
class InkStoreTryLock {
public:
    // Got is also true when there is no mutex at all; held_ remembers separately whether there is
    // anything to release.
    InkStoreTryLock()
        : held_(InkStoreMutex && WaitForSingleObject(InkStoreMutex, 0) == WAIT_OBJECT_0),
          got_(held_ || !InkStoreMutex) {}
    ~InkStoreTryLock() {
        if (held_) ReleaseMutex(InkStoreMutex);
    }
    InkStoreTryLock(const InkStoreTryLock&) = delete;
    InkStoreTryLock& operator=(const InkStoreTryLock&) = delete;
    bool Got() const { return got_; }

private:
    // The order matters: members are initialised as declared, and got_ is computed from held_.
    bool held_, got_;
};

bool MakeMutex(HANDLE* mutex) {
    // An existing handle is kept, so a repeated start does not replace a mutex in use.
    if (!*mutex) *mutex = CreateMutexW(nullptr, FALSE, nullptr);
    return *mutex != nullptr;
}

void CloseMutex(HANDLE* mutex) {
    if (*mutex) CloseHandle(*mutex);
    *mutex = nullptr;
}

bool Busy() {
    RequestFlagLock lock;
    return RecognitionFlags.busy != 0;
}

// Once busy is 0 the scheduler may choose the next bar, so this comes last in a completion.
void EndEpisode() {
    RequestFlagLock lock;
    EpisodeBar = nullptr;
    RecognitionFlags.busy = 0;
}

int CountDirtyBars() {
    int count = 0;
    for (int32_t part = 0; part < InkPartCount(); part++)
        for (const InkBar* bar = NoteTracks[part].firstBar; bar; bar = bar->next)
            if (bar->flags & kBarNeedsRecognition) count++;
    return count;
}

// The next bar to recognise: the current bar, else the same bar of the
// nearest visible part, else the pending bar nearest to the current one.
InkBar* ChooseEpisode(int32_t* chosenPart) {
    NoteTrack* current = InkPartAt(kCurrentInkPart);
    if (current && current->currentBar && (current->currentBar->flags & kBarNeedsRecognition)) {
        *chosenPart = CurrentInkPart;
        return current->currentBar;
    }
    // The current bar's position is the column to look for in the other parts; it is 0 when there
    // is no current part.
    const int32_t f = current ? GetBarIndex(kCurrentInkPart, current->currentBar) : 0;
    if (current && gRecognitionHooks.isPartInView) {
        InkBar* best = nullptr;
        int32_t bestDistance = 0;
        for (int32_t part = 0; part < InkPartCount(); part++) {
            if (part == CurrentInkPart || !gRecognitionHooks.isPartInView(part)) continue;
            InkBar* bar = GetBarAtIndex(part, f);
            const int32_t distance = std::abs(part - CurrentInkPart);
            // The comparison is strict, so of two parts equally far away the lower index wins.
            if (bar && (bar->flags & kBarNeedsRecognition) && (!best || distance < bestDistance)) {
                best = bar;
                bestDistance = distance;
                *chosenPart = part;
            }
        }
        if (best) return best;
    }
    InkBar* best = nullptr;
    int64_t bestDistance = 0;
    for (int32_t part = 0; part < InkPartCount(); part++) {
        int32_t index = 0;
        for (InkBar* bar = NoteTracks[part].firstBar; bar; bar = bar->next, index++) {
            if (!(bar->flags & kBarNeedsRecognition)) continue;
            const int64_t dp = part - CurrentInkPart, db = index - f;
            // Squared distance over parts and bars. Seen from part 1, bar 5, a bar at part 2, bar
            // 7 scores 1 + 4 = 5 and beats part 1, bar 8, which scores 9.
            const int64_t distance = dp * dp + db * db;
            if (!best || distance < bestDistance) {
                best = bar;
                bestDistance = distance;
                *chosenPart = part;
            }
        }
    }
    return best;
}

void ShowProgressText(const wchar_t* format, int a, int b) {
    if (!gRecognitionHooks.showProgress) return;
    wchar_t text[512];
    // A format with a single number leaves b unused, which swprintf allows.
    std::swprintf(text, 512, format, a, b);
    gRecognitionHooks.showProgress(text);
}

void Call(void (*hook)()) {
    if (hook) hook();
}

bool AllocateResultBuffers() {
    for (ResultBufferTable& table : gResultTables) {
        // Zeroed pointer arrays let FreeResultBuffers clean up after an allocation that stopped
        // halfway, since freeing null does nothing.
        table.buffers = static_cast<uint8_t**>(std::calloc(size_t(table.count), sizeof(uint8_t*)));
        table.lengths = static_cast<int32_t*>(std::calloc(size_t(table.count), sizeof(int32_t)));
        if (!table.buffers || !table.lengths) return false;
        for (int i = 0; i < table.count; i++) {
            table.buffers[i] = static_cast<uint8_t*>(std::calloc(size_t(table.bytes), 1));
            if (!table.buffers[i]) return false;
        }
    }
    return true;
}

void FreeResultBuffers() {
    for (ResultBufferTable& table : gResultTables) {
        for (int i = 0; table.buffers && i < table.count; i++) std::free(table.buffers[i]);
        std::free(table.buffers);
        std::free(table.lengths);
        // Nulled so that a second release frees nothing and a later start allocates again.
        table.buffers = nullptr;
        table.lengths = nullptr;
    }
}

void DeleteWorker() {
    if (WorkerThread* worker = gWorker.exchange(nullptr)) DeleteWorkerThread(worker);
}

// ---- Marking -----------------------------------------------------------------

InkBar* BarOrCurrent(InkBar* bar) {
    if (bar) return bar;
    NoteTrack* part = InkPartAt(kCurrentInkPart);
    return part ? part->currentBar : nullptr;
}

const uint8_t kMarkedTimeSignature = 2;
const uint8_t kMarkedKeySignature = 4;
const uint8_t kMarkedClef = 8;
// True when a committed stroke of the bar sets one of the attributes `bits`
// names (2 time signature, 4 key signature, 8 clef).
bool DefinesAttribute(const InkBar& bar, int32_t bits) {
    for (const InkStroke* s = bar.firstStroke; s; s = s->next) {
        const int32_t link = s->link ? s->link->kind : 0;
        const StrokeItem* principal = PrincipalItem(*s);
        const int32_t type = principal ? principal->type : 0;
        // A time signature is recognised by its link only, whereas clef and key signature also
        // count as the stroke's principal item.
        if ((bits & kMarkedTimeSignature) && link == kTimeSignatureLink) return true;
        if ((bits & kMarkedClef) && (link == kClefLink || type == kClefItem)) return true;
        if ((bits & kMarkedKeySignature) && (link == kKeySignatureLink || type == kKeySignatureItem))
            return true;
        // The walk ends with committedStroke, so strokes after it do not define anything yet.
        if (s == bar.committedStroke) break;
    }
    return false;
}

void MarkRunFrom(InkBar* bar, int32_t what, uint8_t extraFlags) {
    bar->flags |= kBarNeedsRecognition | extraFlags;
    // These values, among them a key signature alone, affect just the bar itself. The match is
    // exact: 20, a key signature with bit 16 added, goes on to the following bars.
    if (what == 1 || what == kMarkedKeySignature || what == 5) return;
    const int32_t attributes = what & (kMarkedTimeSignature | kMarkedKeySignature | kMarkedClef);
    for (InkBar* next = bar->next; next; next = next->next) {
        // The run stops before the first later bar that sets one of the same attributes itself, as
        // the change does not reach past it. With what 8, a clef, from bar 3 and a clef of its own
        // in bar 6, bars 3 to 5 are marked. With what 0, or without attribute bits, the run goes
        // to the last bar.
        if (what != 0 && attributes && DefinesAttribute(*next, attributes)) return;
        next->flags |= kBarNeedsRecognition | extraFlags;
    }
}

struct BarlineFields {
    int32_t style, repeat;
    uint8_t ending;
};

// The record of the first barline stroke of the bar; false when it has none.
bool BarlineRecordOf(const InkBar& bar, BarlineFields* fields) {
    for (const InkStroke* s = bar.firstStroke; s; s = s->next) {
        if (s->link && s->link->kind == kBarlineLink) {
            // A barline without a record counts as no barline.
            if (!s->link->payload) return false;
            const auto* bytes = static_cast<const uint8_t*>(s->link->payload);
            // Copied bytewise because the record is a plain byte block whose fields need not be
            // aligned.
            std::memcpy(&fields->style, bytes + kBarlineStyleAt, 4);
            std::memcpy(&fields->repeat, bytes + kBarlineRepeatAt, 4);
            fields->ending = bytes[kBarlineEndingAt];
            return true;
        }
        if (s == bar.committedStroke) break;
    }
    return false;
}

// One walk of MarkBarlineSpanDirty: each bar is judged by the barline that
// ends the bar before it. False: stop the walk.
bool MarkBehindBarline(InkBar* bar) {
    BarlineFields f{};
    // With no earlier bar, or no barline at its end, there is nothing to judge by: the bar stays
    // unmarked and the walk goes on.
    if (!bar->previous || !BarlineRecordOf(*bar->previous, &f)) return true;
    if (f.repeat == 1) {
        bar->flags |= kBarNeedsRecognition;
        return !(f.style == 0 && f.ending == 1);
    }
    // Without a repeat of 1, another style ends the walk unmarked. For style 0, ending 0 passes on
    // unmarked, ending 1 marks the bar and stops, and ending 2 marks it and goes on.
    if (f.style != 0) return false;
    if (f.ending >= 1) {
        bar->flags |= kBarNeedsRecognition;
        return f.ending != 1;
    }
    return true;
}

}  // namespace

const RecognitionHooks& GetRecognitionHooks() { return gRecognitionHooks; }

void SetRecognitionHooks(const RecognitionHooks& hooks) { gRecognitionHooks = hooks; }

int32_t HandwritingClock() { return gClock() & 0x7FFFFFFF; }
void HandwritingSleep(int32_t milliseconds) { gSleep(milliseconds); }

void SetHandwritingClock(int32_t (*clock)(), void (*sleep)(int32_t)) {
    // Null puts the real function back, for each of the two separately.
    gClock = clock ? clock : RealClock;
    gSleep = sleep ? sleep : RealSleep;
}

// ---- Start and shutdown ----------------------------------------------------------

bool StartRecognition(bool startWorker) {
    // The mutexes must exist before the worker starts, because its loop locks RequestFlagMutex
    // from the first round.
    if (!CreateInkStoreMutex() || !MakeMutex(&ProfileMutex) || !MakeMutex(&RequestFlagMutex)) return false;
    // A failed allocation is rolled back but does not fail the start.
    if (!gResultTables[0].buffers && !AllocateResultBuffers()) FreeResultBuffers();
    PenWidthSetting = kDefaultPenWidth;
    if (startWorker && !RecognitionFlags.exit && !gWorker.load()) {
        auto* worker = new WorkerThread;
        // Stored before the thread starts, so that a worker which ends at once finds its own
        // record to delete.
        gWorker = worker;
        if (!worker->Start(QHWInteractive_ParseBarThread, THREAD_PRIORITY_NORMAL)) {
            DeleteWorker();
            // The start still succeeds without a worker: the exit flag makes the scheduler run
            // jobs on the calling thread.
            RecognitionFlags.exit = 1;
        }
    }
    return true;
}

bool StopRecognition() {
    // Taken before the exit flag is set, so the ending worker finds null in gWorker and its thread
    // handle stays valid for the wait below.
    WorkerThread* worker = gWorker.exchange(nullptr);
    RecognitionFlags.exit = 1;
    // Unlike WaitForRecogniserIdle, an ended worker does not end the wait: it
    // may still be finishing its last job.
    const int32_t start = HandwritingClock();
    while (Busy() && Since(start) < kShutdownWaitMs) gSleep(kIdlePollMs);
    // The worker sees the exit flag within one poll once its job is done.
    bool workerEnded = true;
    if (worker) {
        if (worker->thread && !Busy())
            workerEnded = WaitForSingleObject(worker->thread, DWORD(kShutdownWaitMs)) == WAIT_OBJECT_0;
        DeleteWorkerThread(worker);
    }
    // False means a job or the worker may still be using the store, and then nothing may be
    // released.
    return !Busy() && workerEnded;
}

// To be called only after StopRecognition returned true.
void ReleaseRecognition() {
    FreeResultBuffers();
    CloseMutex(&InkStoreMutex);
    CloseMutex(&ProfileMutex);
    CloseMutex(&RequestFlagMutex);
}

void ShutdownRecognition() {
    // A job that is still running holds the ink, the buffers and the mutexes.
    if (StopRecognition()) ReleaseRecognition();
}

// ---- Scheduling --------------------------------------------------------------------

bool QHWInteractive_RunQHW(bool markCurrent, bool synchronous, bool adapt) {
    if (InkPartCount() <= 0) return false;
    if (gRecognitionHooks.formattedDisplayOn && gRecognitionHooks.formattedDisplayOn()) {
        // No bar is read under the pages; pages that waited for the recogniser
        // are made once it is idle (a finished job reaches here on the
        // interface thread).
        if (!Busy()) Call(gRecognitionHooks.showFormattedIfWaiting);
        return false;
    }
    // Tried without waiting, so the caller is never blocked by a thread that holds the ink. If it
    // fails, nothing has been marked. On success the ink stays held until this function returns.
    InkStoreTryLock ink;
    if (!ink.Got()) return false;

    NoteTrack* current = InkPartAt(kCurrentInkPart);
    if (markCurrent && current && current->currentBar) {
        InkBar* bar = current->currentBar;
        bar->flags |= kBarNeedsRecognition;
        Call(gRecognitionHooks.clearPlaybackMarker);
        // The adaptation flag follows the latest marking: a run without adapt takes back an
        // earlier request.
        bar->flags = adapt ? uint8_t(bar->flags | kBarAdaptProfile) : uint8_t(bar->flags & ~kBarAdaptProfile);
    }
    if (Busy()) return false;  // the mark stays: completion picks the bar up

    const int pending = CountDirtyBars();
    const bool many = pending >= kSynchronousBarCount;
    // Two pending bars go to the worker one after the other; with three the whole backlog is
    // worked off here before returning.
    const bool runHere = many || synchronous;
    // Completion reads this to know whether it has to schedule the next bar itself.
    RecognitionFlags.synchronousRun = runHere;
    int done = 0;
    if (runHere && many) ShowProgressText(L"Transcribing bar 1 / %d", pending, 0);
    int32_t lastRefresh = HandwritingClock();

    for (;;) {
        int32_t part = -1;
        InkBar* bar = ChooseEpisode(&part);
        if (bar) {
            // Copied while the ink is held, so the job can use the part's options and name without
            // going back to the part.
            EpisodeOptionWord = NoteTracks[part].inkOptionWord;
            std::memcpy(EpisodePartName, NoteTracks[part].name, sizeof EpisodePartName);
        }
        if (runHere && many) {
            done++;
            if (Since(lastRefresh) >= kProgressRefreshMs) {
                // The count is capped because the last round, which finds no bar, is counted too:
                // with 3 pending, done reaches 4.
                ShowProgressText(L"Writing bar %d / %d", std::min(done, pending), pending);
                lastRefresh = HandwritingClock();
            }
        }
        if (!bar) {
            Call(gRecognitionHooks.showFormattedIfWaiting);
            if (runHere) {
                // Busy is still set from the last job, and this call typesets the results of the
                // whole run and clears it. Its own try for the ink succeeds because a Win32 mutex
                // can be taken again by the thread that holds it.
                QHWInteractive_QHWFinished(true);
                Call(gRecognitionHooks.repaint);
                if (many) Call(gRecognitionHooks.closeProgress);
            }
            return true;
        }
        // Cleared before the job, not after: an edit during recognition sets the flag again and
        // the bar gets another turn.
        bar->flags &= uint8_t(~kBarNeedsRecognition);
        {
            RequestFlagLock lock;
            EpisodeBar = bar;
            RecognitionFlags.busy = 1;
        }
        // With the exit flag set no worker will take a request, so a single bar is run here.
        if (runHere || RecognitionFlags.exit) {
            RunRecognitionJob();
            if (runHere) continue;
            return true;
        }
        RequestFlagLock lock;
        // Raised last, when the bar, its options and busy are in place, as the worker may start on
        // it at once.
        RecognitionFlags.request = 1;
        return true;
    }
}

void RunRecognitionJob() {
    // A library that is not there or fails gives up the bar. The null EpisodeBar tells completion
    // that there is nothing to typeset.
    if (!(gRecognitionHooks.runLibrary && gRecognitionHooks.runLibrary())) {
        InkStoreLock lock;
        EpisodeBar = nullptr;
    } else if (gRecognitionHooks.assembleEpisode && gRecognitionHooks.assembleEpisode()) {
        Call(gRecognitionHooks.storeEpisodeNotes);
    }
    {
        InkStoreLock lock;
        // A given-up bar ends its episode here. Otherwise busy stays set until completion, so no
        // other bar can start before this result is typeset.
        if (!EpisodeBar) EndEpisode();
    }
    // Posted after a failure as well, because completion is what moves on to the next flagged bar.
    Call(gRecognitionHooks.postFinished);
}

void QHWInteractive_QHWFinished(bool fromScheduler) {
    {
        InkStoreTryLock ink;
        if (!ink.Got()) {
            // The bar's notes are stored; typesetting waits for the next
            // completion or edit.
            Call(gRecognitionHooks.repaint);
            // Busy has to be cleared on this path too, or each later run would turn back at its
            // busy test.
            EndEpisode();
            return;
        }
        bool typeset = true;
        if (!fromScheduler) {
            Call(gRecognitionHooks.startPendingPreview);
            Call(gRecognitionHooks.playLiveNotes);
            // After a worker's job, a null bar means it yielded no result. A scheduler run skips
            // this test, since its typesetting covers several bars and the last may have failed.
            typeset = EpisodeBar != nullptr;
        }
        if (typeset) {
            EpisodeBar = nullptr;
            Call(gRecognitionHooks.typesetRecognisedBars);
            Call(gRecognitionHooks.saveState);
            Call(gRecognitionHooks.repaint);
        }
        // Busy stays set while the hooks above run, so a run they start can mark a bar but not
        // begin another episode.
        EndEpisode();
    }
    ShowProfileReplacedNoteIfDue();
    // Comes after the block has released the ink. In a synchronous run the scheduler's loop has
    // already taken the flagged bars, and calling it from here would nest the two functions.
    if (!RecognitionFlags.synchronousRun) QHWInteractive_RunQHW(false, false, false);
}

// Returns false only when the time runs out with a job still busy. The exit flag counts as idle at
// the first test.
bool WaitForRecogniserIdle(int32_t milliseconds) {
    {
        InkStoreLock lock;
        if (RecognitionFlags.exit || !Busy()) return true;
    }
    const int32_t start = HandwritingClock();
    while (Since(start) < milliseconds) {
        // Sleeps without the store lock, which the job needs in order to finish.
        gSleep(kIdlePollMs);
        InkStoreLock lock;
        if (!Busy()) return true;
    }
    return false;
}

DWORD WINAPI QHWInteractive_ParseBarThread(LPVOID) {
    for (;;) {
        uint8_t request = 0;
        {
            RequestFlagLock lock;
            // Read and cleared in one step, so one request starts one job.
            request = RecognitionFlags.request.exchange(0);
        }
        // Exit is tested before the request, so a request raised just before shutdown is dropped.
        if (RecognitionFlags.exit) break;
        if (!request) {
            gSleep(kWorkerPollMs);
            continue;
        }
        RunRecognitionJob();
        if (RecognitionFlags.exit) break;
    }
    // Deletes the worker's own record unless StopRecognition has already taken it.
    DeleteWorker();
    RecognitionFlags.exit = 1;
    return 0;
}

// ---- Marking -------------------------------------------------------------------

void MarkBarDirty(InkBar* bar) {
    InkStoreLock lock;
    if ((bar = BarOrCurrent(bar))) bar->flags |= kBarNeedsRecognition;
}

void MarkBarAndNextDirty(InkBar* bar) {
    InkStoreLock lock;
    if (!(bar = BarOrCurrent(bar))) return;
    bar->flags |= kBarNeedsRecognition;
    // Only the direct neighbour is marked along with the bar, whatever the bar defines.
    if (bar->next) bar->next->flags |= kBarNeedsRecognition;
}

void MarkBarsDirtyFrom(InkBar* bar, int32_t what) {
    InkStoreLock lock;
    if ((bar = BarOrCurrent(bar))) MarkRunFrom(bar, what, 0);
}

void MarkColumnsDirtyFrom(InkBar* bar, int32_t what, uint8_t extraFlags) {
    InkStoreLock lock;
    if (!(bar = BarOrCurrent(bar))) return;
    const int32_t part = FindPartOfBar(bar);
    // A bar that belongs to no part has no column, so nothing is marked.
    if (part < 0) return;
    const int32_t index = GetBarIndex(part, bar);
    // Each part's run is judged by its own bars, so one part may stop at its own clef while
    // another runs on. Parts too short to have this bar are skipped.
    for (int32_t p = 0; p < InkPartCount(); p++)
        if (InkBar* column = GetBarAtIndex(p, index)) MarkRunFrom(column, what, extraFlags);
}

void MarkAllBarsDirty() {
    InkStoreLock lock;
    for (int32_t part = 0; part < InkPartCount(); part++)
        for (InkBar* bar = NoteTracks[part].firstBar; bar; bar = bar->next)
            bar->flags |= kBarNeedsRecognition;
}

void MarkBarlineSpanDirty(InkBar* bar) {
    InkStoreLock lock;
    if (!(bar = BarOrCurrent(bar))) return;
    // The next bar is marked without a test, which is why the forward walk below starts one bar
    // later.
    if (bar->next) bar->next->flags |= kBarNeedsRecognition;
    // Starts at the bar itself, judged by the barline before it: from bar 5 the walk looks at the
    // barlines of bars 4, 3 and so on until one stops it.
    for (InkBar* b = bar; b && MarkBehindBarline(b); b = b->previous) {
    }
    InkBar* after = bar->next ? bar->next->next : nullptr;
    for (InkBar* b = after; b && MarkBehindBarline(b); b = b->next) {
    }
}

void EnsureOneBarlinePerBar() {
    InkStoreLock lock;
    const InkStoreHooks store = GetInkStoreHooks();
    for (int32_t part = 0; part < InkPartCount(); part++) {
        for (InkBar* bar = NoteTracks[part].firstBar; bar; bar = bar->next) {
            // The clamp keeps the index within the notes array and checks at least one staff when
            // the bar's count is 0.
            for (int32_t staff = 0; staff < std::clamp(bar->staffCount, 1, kMaxTrackStaves); staff++)
                if (bar->notes[staff].count == 0) bar->flags |= kBarNeedsRecognition;
            BarlineFields fields{};
            if (!BarlineRecordOf(*bar, &fields)) {
                if (store.placeBarlineTemplate)
                    store.placeBarlineTemplate(bar, part, bar->staffCount, bar->width);
                // The width is fitted after the template is placed, so that it takes the new
                // barline into account.
                if (store.fitBarWidthToInk) store.fitBarWidthToInk(bar);
                bar->flags |= kBarNeedsRecognition;
            }
        }
    }
    // Only the extra barline strokes go: the newest stays, and the music
    // written before an older barline is the user's.
    for (int32_t part = 0; part < InkPartCount(); part++) {
        for (InkBar* bar = NoteTracks[part].firstBar; bar; bar = bar->next) {
            int barlines = 0;
            for (InkStroke* s = bar->committedStroke; s;) {
                // Read before the stroke may be freed below.
                InkStroke* older = s->previous;
                // The walk runs from newest to oldest, so the first barline met is kept and the
                // second and later ones go.
                if (s->link && s->link->kind == kBarlineLink && ++barlines >= 2) {
                    // The flags are read while the stroke still has its link. Bit 16 spreads the
                    // marking to every part's column, the low four bits to this part's run; 24
                    // does both for a clef.
                    const int32_t what = GetStrokeLinkFlags(*s);
                    if (what & 16) MarkColumnsDirtyFrom(bar, what, 0);
                    if (what & 0x0F) MarkBarsDirtyFrom(bar, what);
                    // Unlinked before it is freed, so the bar's stroke list never holds a freed
                    // stroke.
                    UnlinkStroke(bar, s);
                    FreeStroke(s);
                    bar->flags |= kBarNeedsRecognition;
                }
                s = older;
            }
        }
    }
}

void MarkCurrentBarForTypeset() {
    InkStoreLock lock;
    NoteTrack* part = InkPartAt(kCurrentInkPart);
    // Asks for typesetting only: the recognition flag is not set, so this alone does not send the
    // bar to the library.
    if (part && part->currentBar) part->currentBar->flags |= kBarNotationChanged | kBarTypesetNow;
}
