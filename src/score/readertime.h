// readertime.h: the musical clock a score reader carries while it walks one
// stave: where the bar starts, the signature in force, the time reached inside
// the bar and, for each of four voices, where it stands and how long its last,
// not yet committed event lasts. Wherever an operation takes a voice, -1 means
// all four.
#pragma once

#include <deque>
#include <vector>

#include "score/beatcounter.h"

const int kReaderVoiceCount = 4;
const int kAllVoices = -1;

struct ReaderVoiceTime {
    CBeatCounter pending;   // the duration of the voice's last event, not yet committed
    CBeatCounter position;  // the voice's time inside the bar
};

class ReaderTimeState {
public:
    ReaderTimeState();  // 4/4, empty queue, then Reset
    // Copies every field including the queue, so a look-ahead copy continues
    // from exactly the same clock.
    void CopyFrom(const ReaderTimeState& other) { *this = other; }

    // Start of a walk: nothing reported yet, bar 1 at time 0, voices at 0. The
    // queue and the signature in force stay.
    void Reset();
    void ResetVoices();

    // The pending duration of the voice (or of each voice) becomes the larger of
    // the old and the given one; the voice becomes the current one.
    void SetPendingDuration(int voice, const CBeatCounter& duration);
    // Places an event that starts together with the previous one: pending 0,
    // position = timeInBar.
    void SetVoicePosition(int voice);
    // Decides which voices move on before an event of `voice` is placed, and
    // commits them (position += pending).
    void SyncVoice(int voice, bool commit);

    CBeatCounter GetVoiceDuration() const;  // pending of the current voice (0 when none)
    CBeatCounter GetVoiceEndTime() const;   // position + pending of the current voice
    // True when the bar has something worth closing: a time was reported, voice
    // 0 or 1 reaches past 0, and the reader saw a token other than a control byte.
    bool HasBarContent(bool barHasContent) const;
    bool FitsInBar(const CBeatCounter& duration) const;
    CBeatCounter BarLength() const { return timeSignature.Length(); }

    // Moves to the next bar: its start, number and queued signature; voices at 0.
    void StartNextBar();
    // Takes the first queued signature; 0/1 means the signature does not change.
    void ApplyQueuedTimeSignature();
    // The queue becomes a copy of the list and its first entry is applied.
    void SetQueue(const std::vector<FileExporting::CTimeSig>& list);

    CBeatCounter barStart;
    FileExporting::CTimeSig timeSignature;
    CBeatCounter timeInBar;  // -1: nothing reported yet in this stave
    ReaderVoiceTime voices[kReaderVoiceCount];
    int currentVoice = -1;
    int barNumber = 1;
    std::deque<FileExporting::CTimeSig> pendingSignatures;

private:
    void Commit(int voice);
    bool OnlyVoiceMovesOn(int voice) const;
    const ReaderVoiceTime& Current() const { return voices[currentVoice < 0 ? 0 : currentVoice]; }
};
