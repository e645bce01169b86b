// readertime.cpp: the reader's musical clock.
#include "score/readertime.h"

namespace {

bool IsVoice(int v) { return v >= 0 && v < kReaderVoiceCount; }

void CheckVoice(int v) {
    if (v != kAllVoices && !IsVoice(v)) throw CNiffWriterError();
}

}  // namespace

ReaderTimeState::ReaderTimeState() { Reset(); }

// The time of -1 marks that no time slice has been reached yet, which HasBarContent tests for. The
// signature and its queue are left as they are.
void ReaderTimeState::Reset() {
    timeInBar = CBeatCounter(-1, 1);
    barStart = CBeatCounter();
    ResetVoices();
    barNumber = 1;
    currentVoice = -1;
}

void ReaderTimeState::ResetVoices() {
    for (ReaderVoiceTime& v : voices) v = ReaderVoiceTime{};
}

void ReaderTimeState::SetPendingDuration(int voice, const CBeatCounter& duration) {
    CheckVoice(voice);
    for (int v = 0; v < kReaderVoiceCount; v++) {
        if (voice != kAllVoices && v != voice) continue;
        // The longest duration wins until the next commit: 1/4 followed by 1/8 leaves 1/4 pending.
        if (duration > voices[v].pending) voices[v].pending = duration;
    }
    currentVoice = voice;
}

// Drops what was pending instead of adding it, and puts the voice at the current slice.
void ReaderTimeState::SetVoicePosition(int voice) {
    CheckVoice(voice);
    for (int v = 0; v < kReaderVoiceCount; v++) {
        if (voice != kAllVoices && v != voice) continue;
        voices[v].pending = CBeatCounter();
        voices[v].position = timeInBar;
    }
}

// Clearing the pending duration makes a second commit add nothing. The index is not checked here,
// so callers must pass a real voice.
void ReaderTimeState::Commit(int v) {
    voices[v].position = voices[v].position.Sum(voices[v].pending);
    voices[v].pending = CBeatCounter();
}

// A voice moves on alone when its own event ends after every other voice that
// still has one pending has started it, or when another voice's pending event
// ends before this voice's position; otherwise all voices move together.
bool ReaderTimeState::OnlyVoiceMovesOn(int voice) const {
    CBeatCounter latestOther;
    for (int v = 0; v < kReaderVoiceCount; v++)
        if (v != voice && voices[v].pending.IsNonZero() && voices[v].position > latestOther)
            latestOther = voices[v].position;
    const ReaderVoiceTime& own = voices[voice];
    if (own.pending.IsNonZero() && own.position.Sum(own.pending) > latestOther) return true;
    for (int v = 0; v < kReaderVoiceCount; v++)
        if (v != voice && voices[v].pending.IsNonZero() &&
            voices[v].position.Sum(voices[v].pending) < own.position)
            return true;
    return false;
}

void ReaderTimeState::SyncVoice(int voice, bool commit) {
    CheckVoice(voice);
    // For a single voice nothing moves without commit; for all voices the flag is ignored.
    if (voice != kAllVoices && !commit) return;
    if (voice != kAllVoices && OnlyVoiceMovesOn(voice)) {
        Commit(voice);
        return;
    }
    // With voice 0 at 1/4 and nothing pending, and voice 1 at 0 with 1/2 pending, voice 1 commits
    // to 1/2 and voice 0 is then lifted to 1/2 as well.
    for (int v = 0; v < kReaderVoiceCount; v++) Commit(v);
    CBeatCounter latest = voices[0].position;
    for (const ReaderVoiceTime& v : voices)
        if (v.position > latest) latest = v.position;
    for (ReaderVoiceTime& v : voices) v.position = latest;
}

CBeatCounter ReaderTimeState::GetVoiceDuration() const { return Current().pending; }

CBeatCounter ReaderTimeState::GetVoiceEndTime() const { return Current().position.Sum(Current().pending); }

bool ReaderTimeState::HasBarContent(bool barHasContent) const {
    if (timeInBar.SameValue(CBeatCounter(-1, 1))) return false;
    bool voicesReach = voices[0].position.Sum(voices[0].pending) > CBeatCounter() ||
                       voices[1].position.Sum(voices[1].pending) > CBeatCounter();
    return voicesReach && barHasContent;
}

bool ReaderTimeState::FitsInBar(const CBeatCounter& duration) const {
    // An event ending exactly on the bar line fits: in 4/4 at 3/4, a 1/4 is accepted and a 1/2 is
    // not.
    return timeInBar.Sum(duration) <= BarLength();
}

void ReaderTimeState::StartNextBar() {
    // Must come before the queued signature is applied, since the bar being left counts with its
    // own length: going from 3/4 to 4/4, barStart grows by 3/4.
    barStart = barStart.Sum(BarLength());
    barNumber++;
    ApplyQueuedTimeSignature();
    ResetVoices();
    timeInBar = CBeatCounter();
}

void ReaderTimeState::ApplyQueuedTimeSignature() {
    if (pendingSignatures.empty()) return;
    FileExporting::CTimeSig next = pendingSignatures.front();
    pendingSignatures.pop_front();
    // A zero entry is used up but keeps the signature in force, so the queue holds one entry per
    // bar.
    if (next.IsNonZero()) timeSignature = next;
}

// The first entry applies at once, to the current bar. With 4/4, zero, 3/4 queued, this bar and
// the next are in 4/4 and the one after is in 3/4.
void ReaderTimeState::SetQueue(const std::vector<FileExporting::CTimeSig>& list) {
    pendingSignatures.assign(list.begin(), list.end());
    ApplyQueuedTimeSignature();
}
