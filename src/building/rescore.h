// rescore.h: Rescore lays the current score out again: the staff-voice list
// says which staves and voices to keep and in which order; the score is turned
// into note tracks and a new score is laid out from them on the chosen page.
#pragma once

#include <cstdint>

#include "building/layoutdriver.h"
#include "building/trackconvert.h"

const int kMaxStaffVoiceEntries = kScoreSlotCount - 1;

// The list the Rescore dialog shows and edits, one entry a staff.
extern StaffVoiceEntry StaffVoiceList[kMaxStaffVoiceEntries];

// What Rescore needs of the subsystems above it. Unset entries: the
// handwriting mode agrees to close, nothing is recorded.
struct RescoreHooks {
    // Handwriting mode: closes its score (waiting for its recogniser); false
    // when it refuses.
    bool (*closeHandwritingScore)() = nullptr;
    // Settings: clears the working flag of "Automatic page margins".
    void (*clearAutomaticPageMargins)() = nullptr;
    // Editing: the undo snapshot, and the stem directions of the beam group
    // of the chord at `offset` in the slot's stream.
    void (*takeUndoSnapshot)() = nullptr;
    void (*setBeamGroupStems)(int slot, int32_t offset) = nullptr;
    // The Bad Timing Navigator, when it is shown.
    void (*invalidateRhythmWindow)() = nullptr;
};
void SetRescoreHooks(const RescoreHooks& hooks);

// Voices a staff stream uses (bits 0 to 3), filled downwards: a voice counts
// as used when any higher one is; voice 0 always counts.
uint8_t StaffVoicesFilledDown(const uint8_t* stream, int32_t used);

// Fills one entry a staff (count 0: the score's staff count) with all its
// voices selected and its display name: the staff's name, lettered " (a)",
// " (b)" ... when staves share it (case aside), "Staff n" when it has none.
int BuildStaffVoiceList(const ScoreStreamTable& streams, StaffVoiceEntry* entries, int count,
                        const ScoreRecord& score);

// Performs Rescore with the first staffCount entries of StaffVoiceList. False
// when nothing was done (handwriting refused, no staff, no voice selected).
bool RunRescore(int staffCount, const LayoutPageSize* pageSize, bool portrait);
