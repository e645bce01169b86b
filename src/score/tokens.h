// tokens.h: token lengths, the encoding version of the streams in memory and
// the tick measure of musical time. Field layouts are in tokenfields.h.
#pragma once

#include <cstdint>

#include "score/tokenfields.h"

// The encoding version of every stream in memory: 5 for a new score; 1 or 2
// while such an old file is open (text tokens with 8-bit lengths and
// characters). Decoders read it at the time of decoding.
extern uint8_t ScoreFormatVersion;
const uint8_t kCurrentScoreFormatVersion = 5;

// The token's length in bytes under ScoreFormatVersion. Reads only the bytes it
// needs (one, or three for a text token) and accepts every byte.
int32_t ScoreTokenLength(const uint8_t* token);
// The same under a given encoding version.
int32_t ScoreTokenLength(const uint8_t* token, int version);

// One step of a walk over stream[0 .. end): the offset of the token after the
// one at `offset`. A token that would run past `end` (a damaged stream) ends
// the walk: the answer is then `end`, and so it is for an offset at or past it.
int32_t NextTokenOffset(const uint8_t* stream, int32_t offset, int32_t end);
// True when the whole token at `offset` lies before `end`.
bool TokenFitsBefore(const uint8_t* stream, int32_t offset, int32_t end);

// Ticks of a note of duration code 0 to 8 (8 << code: a quarter, code 5, is
// 256 ticks) with 0 to 3 dots, each dot adding half of the previous part with
// integer shifts. Code 15 lasts 1 tick; the other codes are invalid and last 0.
// Exact fractional time for the score readers is kept elsewhere; the ticks
// serve the renderer, rhythm correction and MIDI.
int32_t NoteCodeTicks(int code, int dots);
