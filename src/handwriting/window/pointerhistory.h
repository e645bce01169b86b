// pointerhistory.h: the moves a busy window never saw. While the window
// paints, the system keeps only the last mouse move in the queue (and a pen
// or finger reports several positions in one pointer message); the positions
// in between are kept in the system's history. A held pointer's move hands
// the pen input, oldest first, each position since the last one it handled,
// so a stroke written quickly keeps its shape.
#pragma once

#include <cstdint>

// A pointer position in window pixels and the system's time of it (ms).
struct PointerSample {
    int32_t x, y;
    uint32_t time;
};

// The system's history of pointer `id` (-1 the mouse) up to and including
// `current`, newest first, in window pixels; returns how many samples it wrote
// (at most `capacity`; 0 when the system keeps none). The shell installs it.
using PointerHistorySource = int32_t (*)(int32_t id, const PointerSample& current, PointerSample* out,
                                         int32_t capacity);
void SetPointerHistorySource(PointerHistorySource source);
PointerHistorySource GetPointerHistorySource();

const int32_t kPointerHistoryCapacity = 64;

// A press of pointer `id`: its history counts from here.
void StartPointerHistory(int32_t id, const PointerSample& press);
// A move of a held pointer: first the positions the system merged into it
// since the last one handled (each once, in time order, at its own time),
// then the move itself, through HandwritingPointerMove.
void HandwritingPointerMoveWithHistory(int32_t id, const PointerSample& move);
