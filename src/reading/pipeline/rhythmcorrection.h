// rhythmcorrection.h: the voices of one decoded bar, the search for the
// cheapest set of corrections that makes them fill the bar, and the write-back
// of the corrected events into the bar's tokens. Portable: no Windows header.
//
// A bar is the score model's event grid (streamevents.h): `positions` moments
// in stream order, up to four events each. An event of voice 4 is dropped: every
// routine here passes over it and the write-back removes its token.
//
// The chord token records its stem only as byte 4 bit 5 (the event's 0x40
// flag), so an event's stem class always comes from that flag: +1 with it,
// -1 without.
#pragma once

#include <cstdint>

#include "score/score.h"
#include "score/streamevents.h"

// The settings the passes read on the reading thread; the shell installs them.
// Unset: "Read in one voice only" off, "Bracket tuplets" on.
struct RhythmCorrectionSettings {
    bool (*readInOneVoiceOnly)() = nullptr;
    bool (*bracketTuplets)() = nullptr;
};
void SetRhythmCorrectionSettings(const RhythmCorrectionSettings& settings);
bool RhythmReadInOneVoiceOnly();
bool RhythmBracketTuplets();

// Installs the passes below into the score model's bar drivers.
void InstallRhythmCorrection();

// ---- Voices -----------------------------------------------------------------

bool InSameStemGroup(const StreamEvent& a, const StreamEvent& b, int voicesNeeded);
// The most events at one moment (1 with "Read in one voice only"); events
// marked to split their moment count only when includeMarked is set.
int VoicesNeeded(const StreamEvent* events, const uint8_t* counts, int positions, bool includeMarked);
// A beamed note that starts a beam makes the next note a continuation when that
// one starts a beam of the same stem group too.
void MarkPairedBeamEvents(StreamEvent* events, uint8_t* counts, int positions);
// Gives every event a voice 0 to 3 from stems, beams and heights; splits
// moments before events marked 0x01 (the position count may grow). Leaves the
// bar as it is when its work table cannot be allocated.
void AssignEventVoices(StreamEvent* events, uint8_t* counts, int* positions, int numerator,
                       int denominatorCode, int options);
// When voice 0 (else voice 1) fills the bar exactly: the first other voice
// longer than the bar, or, when none is, 4 after setting every other non-empty
// voice to the bar length. Otherwise `fallback`.
int FindVoiceOverrunningBar(int32_t fallback, int32_t barTicks, int32_t* lengths);
// With a known bar: the summed distance of the non-empty voices from it; with
// bar -1: the largest summed distance of one non-empty voice from the others.
int32_t VoiceLengthSpread(const int32_t* lengths, int32_t barTicks);
bool IsVoicingConsistent(const StreamEvent* events, const uint8_t* counts, int positions);

// ---- The search -------------------------------------------------------------

const int kRhythmSearchCallLimit = 4096;
const int kWeakTupletCost = 0x1000;

struct TupletGroup {
    int cost = 0;  // may carry kWeakTupletCost
    int count = 0;
    int base = 0;         // one member in 1/128 of a whole note
    int32_t length = 0;   // the group's sounding length, 1/128
    int endPosition = 0;  // of the last member
};
// A tuplet that starts at the event (position, slot). With `check` a group that
// a mark of the same voice already covers is refused, and a text taken as the
// tuplet's number is no longer written back as text.
bool FindTupletGroup(StreamEvent* events, const uint8_t* counts, int positions, int position, int slot,
                     bool check, TupletGroup* group);
// Clears the marks that no group confirms any more (weak groups only while
// fewer than `marksWanted` marks exist); a confirmed mark gets its end position.
void ValidateTupletMarks(StreamEvent* events, const uint8_t* counts, int positions, int marksWanted);
// Another event of the same voice, here or earlier, carries a mark (of `count`
// members unless 0) that reaches this position.
bool TupletMarkCovers(const StreamEvent* events, const uint8_t* counts, int position, int slot, int count);
bool ProposeCodeFromBeams(StreamEvent* events, const uint8_t* counts, int positions, int position, int slot,
                          int* code, int* cost);
bool ProposeCodeFromNeighbours(const StreamEvent* events, const uint8_t* counts, int positions, int position,
                               int slot, int* code, int* cost);
bool NoteDropCost(const StreamEvent* events, const uint8_t* counts, int positions, int position, int slot,
                  int* cost);

// The search state of the bar being corrected (one bar at a time).
struct RhythmSearchState {
    StreamEvent bestEvents[kEventGridSize];
    uint8_t bestCounts[kEventGridSlots];
    int bestPositions = 0;
    int bestCost = 0;
    int32_t bestLengths[kStreamEventVoices] = {};
    int32_t bestMeasure = 0;
    // Every voice of the best reaches the bar's end by its own events, none
    // counted full only for standing beside a full one.
    bool bestFillsOnItsOwn = false;
    // The slots whose tuplet rest the bar as read starts apart from a note
    // read with it (CountTupletSplitMoments): no candidate may have more.
    int readSplits = 0;
    int32_t barTicks = -1;
    int numerator = 0;
    int denominatorCode = 0;
    int calls = 0;
};

// True when the bar's length is known and every voice that holds an event
// lasts exactly that long (lengths as MeasureVoiceLengths gives them).
bool VoicesFillBarOnTheirOwn(const int32_t* lengths, int32_t barTicks);

// One call of the recursive search; keeps the best candidate in `state`.
// False when the call limit or the depth limit stopped it, or its copy could
// not be allocated.
bool SearchRhythmCorrection(RhythmSearchState& state, const StreamEvent* events, const uint8_t* counts,
                            int positions, int cost, int drops, int startPosition, int startSlot, int depth,
                            bool noDrop);

// ---- Write-back -------------------------------------------------------------

// The entry-table box of a tuplet bracket over a chord whose box is `chord`;
// sets sides[voice] (1 above, 0 below).
ScoreIndexEntry TupletBracketEntry(const ScoreIndexEntry& chord, const StreamEvent& event, int sides[4]);

// Rewrites the bar stream[start, end) from the events and returns its new end.
// Dropped events' tokens, the old tuplet and fingering texts go (with their
// entries in ReadingScore's table when firstIndex >= 0); tuplet and text tokens
// are written before their events. The bytes after `end` are not moved: the
// bar must end the buffer, which must have room for it to grow (5 bytes per
// tuplet). When the entry table cannot take the new entries the bar is left
// as it was and `end` is returned.
int32_t ApplyRhythmCorrection(uint8_t* stream, int32_t start, int32_t end, const StreamEvent* events,
                              const uint8_t* counts, int positions, int firstIndex, int unused,
                              bool keepBeams);
