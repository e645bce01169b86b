// layoutvoices.h: the decisions the bar layout makes over the voice cursors:
// which staff voices come next, where their column starts, bringing all voices
// to one x, the header changes the gathered items carry, and the close of a
// full system. Also the clearance between two extent profiles.
#pragma once

#include "building/layoutplace.h"

struct GatheredVoice {
    int32_t track;
    uint8_t staff;
    uint8_t voice;
};

// A voice's per-staff-voice x table, as the bar layout keeps its previous ends.
using VoiceXTable = double[kMaxTracks][kMaxTrackStaves][kMaxTrackVoices];

// The note at the voice's cursor, or null when it has none left.
const TrackNote* LayoutVoiceNote(const LayoutState& state, int track, int staff, int voice);
// The voice's current item: a rest item before the event item; null when none.
const TrackItem* LayoutVoiceItem(const LayoutState& state, int track, int staff, int voice,
                                 bool* isRest = nullptr);
// The bar an item stands in: a multi-bar rest stands in each of its bars in turn.
int32_t LayoutItemBar(const LayoutState& state, int track, int staff, int voice, const TrackItem& item);

// The staff voices whose next items start first: earliest bar, then tick
// position within 3 ticks, then grace notes alone. bestBar: -1 for none yet.
int GatherNextVoices(const LayoutState& state, GatheredVoice* list, int32_t* bestBar, double* largestX);

// Moves the gathered voices to one x that leaves room for accidentals after
// each voice's previous object.
void PlaceColumnStart(const LayoutPassValues& pass, LayoutState& state, const VoiceXTable& previousEnd,
                      int count, const GatheredVoice* list);

// Gives every voice the largest voice x and the largest previous end.
void AlignAllVoices(LayoutState& state, VoiceXTable& previousEnd, double* largestX);

// How far profile P must stand off profile Q: entries of Q overlapping an
// entry of P within margin add up with it; base is taken off.
int16_t MaxStackedOffset(const ExtentEntry* p, int pCount, const ExtentEntry* q, int qCount, int16_t base,
                         int16_t margin);

// A state kept to come back to, with the page-work counts of that moment.
struct LayoutSnapshot {
    LayoutStatePtr state;
    int32_t counts[7];  // symbols, notes, slurs, hairpins, short texts, texts, frames

    void Take(const LayoutState& from, const LayoutPageWork* work);
    void Restore(LayoutState& to, LayoutPageWork* work) const;
};

// Reads the clef, key and time changes the gathered voices' items carry and
// places them. When the changes fit within widthLimit the state (and the page
// work's counts) become the column snapshot, so that a column taken back
// keeps them.
void ApplyItemAttributes(const LayoutPassValues& pass, LayoutState& state, VoiceXTable& previousEnd,
                         bool* keyDone, LayoutSnapshot* columnSnapshot, int count, const GatheredVoice* list,
                         double widthLimit);

// Ends a full system: back to the last whole bar (or, with none, to the start
// of the column that reached the right end), then the closing bar lines at the
// right end. Returns 1 when the last whole bar was restored, 0 for the column.
int CloseLayoutSystem(const LayoutPassValues& pass, LayoutState& state, const LayoutSnapshot& column,
                      const LayoutSnapshot& lastBar, bool noClosingBarLine, VoiceXTable& previousEnd,
                      double rightEnd);

// The tokens of the voice's current item, when they may be read: the voice has
// a note, the item holds tokens and is not a multi-bar rest already under way.
bool CurrentItemTokens(const LayoutState& state, int track, int staff, int voice, const uint8_t** tokens,
                       int32_t* length);
