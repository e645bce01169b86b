// rhythmpass.h: the pass over a page's staff streams once all its stave
// groups are written: with "Advanced Correction" every bar holding more than
// one entry is solved again against the time signature in force; then, in
// every case, slur spans are resolved and slurs between equal chords become
// ties.
#pragma once

#include <cstdint>

// Set while the page streams are built from one handwritten bar.
extern uint8_t PageStreamsFromHandwriting;

// The time signature in force in the handwritten bar being built (numerator
// and denominator); the handwriting mode installs it. While the page streams
// come from handwriting, their bars are solved against it, not against the
// signatures in the streams. Unset (or answering false): the streams' own.
using HandwrittenMetreRoutine = bool (*)(int* numerator, int* denominator);
void SetHandwrittenMetreRoutine(HandwrittenMetreRoutine routine);

// At most this many systems of a staff are solved; later ones stay as read.
const int kMaxSolvedSystems = 66;

// Always true. Bars whose rewrite would not fit stay as they were.
bool CorrectStreamRhythms();
