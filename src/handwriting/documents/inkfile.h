// inkfile.h: the handwriting bars of the ink store's parts in score files: the
// container's part bar routines (installed as TrackProjectHooks) and the reader
// of predefined-ink files' bars.
#pragma once

#include <cstdint>

#include "foundation/bytes.h"
#include "handwriting/geometry/inkrecords.h"

// Writes part `part`'s bars (held under InkStoreMutex) in the layout of `codedVersion`.
void WritePartBars(ByteWriter& out, int32_t part, int codedVersion);
// Reads one block into part `part` (0 to 63, kCurrentInkPart, or negative for
// no part: the bars then form a free list after `previous`). New bars go after
// `previous` when given, else after the part's last bar; the part's voice
// count grows to the staff count of its last bar. Returns the first bar of the
// result (`previous` when given), null for a damaged block (nothing read is
// kept) or a missing part.
InkBar* ReadPartBars(ByteReader& in, int codedVersion, int32_t part, InkBar* previous);
// The container's form: true when the block was read.
bool ReadContainerPartBars(ByteReader& in, int codedVersion, int32_t part);
// Reads the older predefined-ink bar format (versions 1 to 10) after `previous`
// (the first bar of the predefined list, may be null); the first bar, or null.
InkBar* ReadLegacyPartBars(ByteReader& in, int version, InkBar* previous);
