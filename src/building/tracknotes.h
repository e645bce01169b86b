// tracknotes.h: one recognised note (TrackNote) as the track project file and
// the handwriting bars store it, in the layout of each file version. Portable:
// the handwriting file reader and its fuzzer use it natively.
#pragma once

#include <cstdint>

#include "building/tracks.h"
#include "foundation/bytes.h"

// A note record with no heads or items in the oldest layout: the least a
// stored note can take, for checking counts against the bytes left.
const int32_t kSmallestTrackNoteBytes = 76;

// Appends the note in the layout of `version` ('(' to 'B').
void WriteTrackNote(ByteWriter& out, const TrackNote& note, int version);
// Reads a note written at `version` into `note` (zeroed first). False on any
// damage: a count beyond its limit or the bytes left, a staff or voice out of
// range, a short record; the blocks read so far are freed then.
bool ReadTrackNote(ByteReader& in, TrackNote& note, int version);
// Frees the token and box blocks of the note's items.
void FreeTrackNoteItems(TrackNote& note);
