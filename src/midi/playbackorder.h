// playbackorder.h: the order in which a stave is played: repeats, first and
// second endings, "To Coda", D.S. and D.C. texts with "Fine" and the coda, and
// systems in which a stave is left out and keeps time with another stave.
//
// Bars are known across staves by their identity: page (page starts counted
// on from the pages before the start), system within the page (system breaks
// 0x80) and bar within the system (bar ends). Every walk counts from the
// staves' start offsets, so the same bar has the same identity in every stave
// and a mark found in any stave acts on all of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "score/streams.h"

struct PlaybackBarId {
    int page = 0, system = 0, bar = 0;
    bool operator==(const PlaybackBarId&) const = default;
};

// What a walk keeps in force: the stave's clef and key, and the time signature,
// tempo hold, tempo and swing the conductor shares.
struct PlaybackWalkState {
    int clef = 1;  // ClefType: treble
    int octave = 0;
    bool keySharps = true;
    int keyCount = 0;
    int numerator = 4, denominatorCode = 5;
    bool hold = false;
    float tempo = 100;
    int swing = 0;

    int32_t BarTicks() const { return numerator * (8 << (denominatorCode & 7)); }
};

struct PlaybackReaderPosition {
    int32_t offset = -1;
    PlaybackBarId id;
    bool borrowed = false;
    int borrowedStave = 0;
    int32_t returnOffset = 0;
};

enum PlaybackMarkerKind : int {
    kMarkerCoda = 9,     // "To Coda" text, the coda sign or a coda gap
    kMarkerSegno = 10,   // D.S., D.C. and Fine texts, and the segno (no text)
    kMarkerEnding = 12,  // a repeat ending
};

struct PlaybackMarker {
    int kind = 0;
    std::wstring text;
    int endingBars = 0;
    PlaybackBarId id;
    PlaybackWalkState state;  // time signature, hold, tempo and swing where it was found
    int useCount = 0;
};
const int kMaxPlaybackMarkers = 256;

const int kMaxRepeatDepth = 8;
const int kMaxEndingNumber = 9;

// The shared input of every walk of one writer call.
struct PlaybackOrderContext {
    const ScoreStreamTable* streams = nullptr;
    int staveCount = 0;
    int32_t startOffset[kScoreSlotCount] = {};
    int32_t endOffset[kScoreSlotCount] = {};
    bool followRepeats = true;
    bool multiBarRestsAsOne = false;  // a preview that ignores repeats plays one bar of each
    PlaybackWalkState initial[kScoreSlotCount];
    int pagesBefore[kScoreSlotCount] = {};
    std::vector<PlaybackMarker> markers;

    struct BarStart {
        PlaybackReaderPosition position;
        PlaybackWalkState state;
    };
    std::vector<BarStart> barStarts[kScoreSlotCount];  // every bar of each stave, in stream order
};

// Collects the markers and the start of every bar of every stave (one straight
// walk per stave). Run once per writer call, after the initial states are set.
void PreparePlaybackOrder(PlaybackOrderContext& context);

int FindPlaybackMarker(const std::vector<PlaybackMarker>& markers, const PlaybackBarId& id);

class PlaybackWalk;

// What a walk reports, in playback order.
class PlaybackWalkVisitor {
public:
    virtual ~PlaybackWalkVisitor() = default;
    // A bar begins (also after every jump).
    virtual void OnBarStart(const PlaybackWalk&) {}
    // A token other than the control bytes that the walk itself acts on. The
    // walk's state already holds what the token changed.
    virtual void OnToken(const PlaybackWalk&, const uint8_t*, int32_t) {}
    // A bar ends, lasting barTicks plus `extension` (the further bars of a
    // multi-bar rest).
    virtual void OnBarEnd(const PlaybackWalk&, int32_t, int64_t) {}
    // A repeat or jump moved the walk; clef, key and time may have changed.
    virtual void OnJump(const PlaybackWalk&) {}
};

class PlaybackWalk {
public:
    PlaybackWalk(PlaybackOrderContext& context, int stave, bool followRepeats);
    void Run(PlaybackWalkVisitor& visitor);

    const PlaybackWalkState& State() const { return state_; }
    int Stave() const { return stave_; }
    // Bars walked in another stave while this one has no bars in the system:
    // they keep time but play nothing of theirs.
    bool Borrowed() const { return borrowed_; }
    int StreamStave() const { return borrowed_ ? borrowedStave_ : stave_; }
    const PlaybackBarId& Id() const { return id_; }
    int64_t BarStartTick() const { return barStartTick_; }
    int32_t Offset() const { return offset_; }
    PlaybackReaderPosition Position() const { return SaveReaderPosition(); }

private:
    struct PlaybackRepeatFrame {
        int remaining = 1;
        PlaybackReaderPosition start;
        PlaybackWalkState state;
        PlaybackReaderPosition endingStart[kMaxEndingNumber + 2];
        PlaybackReaderPosition endingEnd[kMaxEndingNumber + 2];
        int endingLength[kMaxEndingNumber + 2];
        int pass = 0;
        int barCounter = 0;
        bool codaPending = false, codaArmed = false, fineArmed = false;
    };

    const uint8_t* Stream() const;
    int32_t Used() const;
    PlaybackReaderPosition SaveReaderPosition() const;
    void RestoreReaderPosition(const PlaybackReaderPosition& p);
    void ResetRepeatFrame(PlaybackRepeatFrame& f);
    void PushFrame();
    PlaybackRepeatFrame* Innermost() { return depth_ > 0 ? &frames_[depth_ - 1] : nullptr; }
    void EndBar();
    void AtBarStart(bool afterMarkerJump);
    bool EndingsAtBarEnd();
    void RepeatsAtBarLine(int code);
    // D.S., D.C., Fine and To Coda act at the end of the bar that holds them,
    // so that bar is played first; a jump's target (segno, coda) is not taken
    // for a mark of its own on arrival.
    void JumpsAtBarEnd(const PlaybackBarId& ended);
    bool JumpToBar(const PlaybackBarId& id);
    bool JumpToCoda(int fromMarker);
    PlaybackBarId PeekNextBarId() const;
    void SystemBreak(int32_t next);
    void ReturnFromBorrow();
    void TakeToken(const uint8_t* token);

    PlaybackOrderContext& context_;
    PlaybackWalkVisitor* visitor_ = nullptr;
    int stave_;
    bool follow_;
    int32_t offset_ = 0;
    bool borrowed_ = false;
    int borrowedStave_ = 0;
    int32_t returnOffset_ = 0;
    PlaybackBarId id_;
    PlaybackWalkState state_;
    bool music_ = false;
    bool stopped_ = false;
    bool jumped_ = false;
    int64_t barStartTick_ = 0;
    int64_t pendingExtension_ = 0;
    int64_t barsWalked_ = 0;
    PlaybackRepeatFrame frames_[kMaxRepeatDepth];
    int depth_ = 0;
};
