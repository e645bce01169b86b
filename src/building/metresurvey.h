// metresurvey.h: the metre of every bar of a finished page, measured over all
// its staves, and the hidden time signatures that follow each bar line turned
// into shown ones where the measured metre changes.
#pragma once

#include <cstdint>

// Measures each bar of the page streams (at most 65 systems of 64 bars) and
// shows the hidden time signature where a new metre holds for more than one
// bar. Bars ending at a system's end keep theirs hidden. False (nothing changed)
// when its tables cannot be allocated.
bool SurveyPageMetres(int staffCount);

// The length class (0 to 7, 8 x 2^class ticks) each bar votes for, from its
// decoded events: beam groups vote for the class that holds their length,
// other events for their own duration code.
struct StreamEvent;
void CastBeamVotes(const StreamEvent* events, const uint8_t* counts, int slotCount, int votes[8]);
