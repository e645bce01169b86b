// pagestreams.h: the staff streams of the page being assembled (the score
// model's PageStaffStreams) and who owns them, the growth of page and main
// score streams, the duration units of the stream fix-ups, and the two passes
// that run over a finished page stream: slur spans from chord counts and
// slurs between equal chords turned into ties.
#pragma once

#include <cstdint>

#include "score/streams.h"

// Grows the page stream of `slot` so that its block holds its byte count plus
// `extra` bytes, in steps of a multiple of 32. False after telling the user
// (missing memory with the needed size, or a damaged heap); the stream keeps
// its old block and count then.
bool GrowPageStream(int slot, int32_t extra);
// The same for a main score stream (UI thread only).
bool GrowScoreStream(int slot, int32_t extra);
// Makes every growth fail as if memory had run out (tests only).
void SetStreamGrowthFailsForTesting(bool fails);
// Lets `growths` growths that need memory succeed, then fails every later one
// (tests only; negative: none fails).
void SetStreamGrowthFailsAfterForTesting(int growths);

// Tuplet attributes (0x86) of stream[first, *last), after tokens of that
// range were moved: a tuplet followed in the range, before the next control
// byte, by chords or rests of other voices only takes the voice of the first
// of them. Lengths and order stay as they are.
void FixTupletRange(int32_t first, uint8_t* stream, int32_t* last);

// Units of 8 ticks of a duration code with dots: 2^code plus half again per
// dot (integer shifts); code 15 (no time value) is one unit; negative dots 0.
int32_t DottedDurationUnits(int code, int dots);
// 7 - log2(denominator), cut toward zero (4 gives 5, 8 gives 4); -1 for a
// denominator of 0 or less.
int DenominatorCode(int denominator);

// Slur attributes (0x8E, 0xF6) of stream[start, *count) whose bytes 1 and 2
// still hold the chord count the assembly left there get the span in units up
// to their end chord and the voice of their start chord; a slur never closed
// (0xFF, 0xFF) becomes 0xFE with span 0.
void FixContinuationSpans(uint8_t* stream, int32_t start, int32_t* count);
// After FixContinuationSpans: a slur of span 0, or one joining two chords of
// its voice with equal duration and mostly equal heads, becomes a tie (0x96,
// span 1; 0xFE when a tie already stands before the same chord). Every 0xF6
// becomes 0x8E. On a tablature staff (StaveAttributes of `slot`) heads are
// compared by string instead of staff position.
void NormaliseTieLinks(uint8_t* stream, int32_t count, int slot);

// One owner at a time for the page streams and what goes with them (the clef
// state of the staves, the page score record). A worker thread (page reading,
// handwriting) takes them before a page's first stave group and waits while
// they are taken; the UI thread never waits: it is refused while another owner
// holds them. The owner gives them back after the page's rhythm pass; for a
// read, when the merge has emptied them or the read ended without one.
// A take hands out a hold of its own (never 0; 0 when refused), and only that
// hold gives them back: an older hold, or 0, does nothing, so that a late
// give-back of a finished read cannot free the streams of their next owner.
using PageStreamsHold = uint32_t;
PageStreamsHold TakePageStreams(bool wait);
void GivePageStreamsBack(PageStreamsHold hold);
// Frees every page stream block (a new page starts empty).
void ClearPageStreams();
