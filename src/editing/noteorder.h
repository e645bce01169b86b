// noteorder.h: a staff stream keeps the objects of its voices one after
// another; objects of different voices that sound together form a stack, the
// first object followed by the others, each with its stacked flag set. The
// flag and the order inside a stack are worked out from the objects'
// placement on the page after every insertion and deletion and, for whole
// pages, before the score view paints while TidyNotesPending is set. Beam
// groups entered with "Rewrite notes" turn their stems by the average height
// of their heads. UI thread.
#pragma once

#include <cstdint>

#include "score/streams.h"

// Chords before rests within each stack of the run of CurrentObject (the hit
// boxes of one staff between two control tokens). Cursor, hover box, selection
// and *callerIndex (when given) follow every move. True when a chord moved.
bool OrderChordsBeforeRests(int32_t* callerIndex);
// Sets the stacked flags of the chords and rests in the run of CurrentObject.
void SetStackedFlags();
// For every bar of the page that holds a chord: chords before rests, stacked
// flags, and the row's slurs and texts re-attached. Saves the page's working
// data; true when a chord moved.
bool TidyPageNotes(bool textsWithRests);
// The stems of the beam group of the chord at `offset`, down when its heads
// average the middle line or higher; nothing while another voice shares the
// bars around the group.
void SetBeamGroupStems(uint8_t* stream, int32_t used, int32_t offset);
// SetBeamGroupStems for every chord of the staff; nothing on a tablature staff.
void SetAllBeamGroupStems(int staff, ScoreStreamTable& streams = ScoreStreams);
