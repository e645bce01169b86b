// pointerhistory.cpp: the merged moves of a held pointer handed to the pen
// input in time order (pointerhistory.h).
#include "handwriting/window/pointerhistory.h"

#include <algorithm>

#include "handwriting/window/gestures.h"

namespace {

PointerHistorySource gSource = nullptr;

// The last position handed on for the held pointer.
struct HandledSample {
    int32_t id = 0;
    PointerSample sample{};
    bool known = false;
} gHandled;

// Times are the system's 32-bit milliseconds, which wrap.
int32_t MsBetween(uint32_t from, uint32_t to) { return int32_t(to - from); }
bool SamePlace(const PointerSample& a, const PointerSample& b) { return a.x == b.x && a.y == b.y; }
bool SameSample(const PointerSample& a, const PointerSample& b) {
    return SamePlace(a, b) && a.time == b.time;
}

// The samples after the last handled one and before `move`, oldest first.
int32_t MergedSince(int32_t id, const PointerSample& move, PointerSample* merged) {
    if (!gSource || !gHandled.known || gHandled.id != id) return 0;
    PointerSample history[kPointerHistoryCapacity];
    const int32_t n =
        std::clamp(gSource(id, move, history, kPointerHistoryCapacity), 0, kPointerHistoryCapacity);
    const PointerSample& last = gHandled.sample;
    int32_t count = 0;
    for (int32_t i = 0; i < n; i++) {
        const PointerSample& h = history[i];
        if (SameSample(h, last) || MsBetween(last.time, h.time) < 0) break;  // handled already
        if (SameSample(h, move) || MsBetween(h.time, move.time) < 0) continue;
        merged[count++] = h;
    }
    std::reverse(merged, merged + count);
    return count;
}

}  // namespace

void SetPointerHistorySource(PointerHistorySource source) { gSource = source; }
PointerHistorySource GetPointerHistorySource() { return gSource; }

void StartPointerHistory(int32_t id, const PointerSample& press) { gHandled = {id, press, true}; }

void HandwritingPointerMoveWithHistory(int32_t id, const PointerSample& move) {
    PointerSample merged[kPointerHistoryCapacity];
    const int32_t count = TouchContacts.count != 0 ? MergedSince(id, move, merged) : 0;
    if (count > 0) {
        // Each merged move happened earlier than the one being handled, by
        // the difference of their system times.
        const int32_t setting = PointerEventTimeSetting(), moveTime = PointerEventTime();
        PointerSample previous = gHandled.known && gHandled.id == id ? gHandled.sample : merged[0];
        for (int32_t i = 0; i < count; i++) {
            const PointerSample& m = merged[i];
            if (SamePlace(m, previous)) continue;
            SetPointerEventTime(std::max(0, moveTime - MsBetween(m.time, move.time)));
            HandwritingPointerMove(id, m.x, m.y);
            previous = m;
        }
        SetPointerEventTime(setting);
    }
    HandwritingPointerMove(id, move.x, move.y);
    gHandled = {id, move, true};
}
