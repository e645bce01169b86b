// pagestreams.cpp: page stream ownership and growth, duration units, and the
// slur-span and tie passes over a finished page stream.
#include "building/pagestreams.h"

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <semaphore>
#include <string>

#include "resources/resourceids.h"
#include "score/score.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/datafile.h"
#include "foundation/messages.h"

namespace {

const int32_t kGrowthStep = 32;

// Growths left before each one fails; negative: none fails.
int GrowthsBeforeFailure = -1;
// A semaphore rather than a mutex, because the thread that gives the streams back need not be the
// one that took them: a reading thread acquires, and MergeReadPage releases.
std::binary_semaphore PageStreamsOwner(1);
// The current hold (0: none) and the last one handed out.
std::atomic<PageStreamsHold> CurrentHold{0};
std::atomic<PageStreamsHold> LastHold{0};

// An empty heap counts as sound: it only means that nothing has been allocated yet.
bool HeapIsDamaged() {
    int state = _heapchk();
    return state != _HEAPOK && state != _HEAPEMPTY;
}

// "Sorry, ... task - Need 16k more." or "... - Need 500bytes more."
void TellMemoryMissing(int32_t extra) {
    std::wstring text = ResourceString(IDS_NO_MEMORY_FOR_TASK) + ResourceString(IDS_DASH) +
                        ResourceString(IDS_NEED) + ResourceString(IDS_SPACE);
    // Whole kilobytes, cut down: 1023 is shown in bytes, 1536 as 1k.
    if (extra < 1024)
        text += std::to_wstring(extra) + ResourceString(IDS_BYTES_MORE);
    else
        text += std::to_wstring(extra / 1024) + ResourceString(IDS_K_MORE);
    ShowErrorMessage(text.c_str());
}

// Works on a copy of the block pointer and stores it back only on success, so a refusal leaves the
// stream usable. Growth may move the block, so callers must fetch the pointer again afterwards.
bool GrowStream(ScoreStreamTable& streams, int slot, int32_t extra) {
    if (slot < 0 || slot >= kScoreSlotCount) return false;
    uint8_t*& block = streams.block[slot];
    int64_t capacity = ScoreStreamCapacity(streams, slot);
    // Without a block the byte count is ignored and all of `extra` is missing. The sum is done in
    // 64 bits so that a large count cannot wrap.
    int64_t shortfall = block ? int64_t(streams.used[slot]) + extra - capacity : int64_t(extra);
    if (shortfall <= 0) return true;
    if (HeapIsDamaged()) {
        ShowErrorMessage(ResourceString(IDS_HEAP_DAMAGED).c_str());
        return false;
    }
    // Goes to the next multiple of 32 above the shortfall: 1 gives 32, 33 gives 64, and an exact
    // 32 also gives 64.
    int64_t step = shortfall / kGrowthStep * kGrowthStep + kGrowthStep;
    void* grown = block;
    bool representable = capacity + step <= INT32_MAX;
    // Only requests that really need memory get this far and use up a growth. At 0 the counter
    // stays put, so every later growth fails too.
    bool failNow = GrowthsBeforeFailure == 0;
    if (GrowthsBeforeFailure > 0) GrowthsBeforeFailure--;
    if (failNow || !representable || !InsertBytesInBlock(&grown, size_t(capacity), size_t(step))) {
        TellMemoryMissing(extra);
        return false;
    }
    block = static_cast<uint8_t*>(grown);
    return true;
}

int TokenKind(const uint8_t* token) { return token[0] & 7; }
bool IsSlurByte(uint8_t b) { return b == 0x8E || b == 0xF6; }

int ChordVoice(const uint8_t* t) { return DecodeChordFields(t).voice; }
int RestVoice(const uint8_t* t) { return t[1] >> 6; }
// Call only for chords and rests; whatever is not a chord is read as a rest.
int EventVoice(const uint8_t* t) { return TokenKind(t) == kChordToken ? ChordVoice(t) : RestVoice(t); }

int32_t EventUnits(const uint8_t* t) {
    if (TokenKind(t) == kChordToken) {
        const ChordFields c = DecodeChordFields(t);
        return DottedDurationUnits(c.durationCode, c.dots);
    }
    // 128 units is one undotted duration of code 7, the code DenominatorCode gives for denominator
    // 1.
    if (t[0] & 0x08) return RestBarCount(t) * 128;  // a multi-bar rest
    return DottedDurationUnits((t[0] >> 4) & 7, t[1] & 3);
}

// The span has 14 bits, the low eight in byte 1 and the rest below the two voice bits of byte 2.
// Span 300 with voice 2 gives 0x2C, 0x81. Bits above 16383 are dropped.
void SetSpanAndVoice(uint8_t* attribute, int32_t span, int voice) {
    attribute[1] = uint8_t(span & 0xFF);
    attribute[2] = uint8_t(((span >> 8) & 0x3F) | (voice & 3) << 6);
}

// The attribute becomes a tie, or the second tie before its chord.
void MakeTie(uint8_t* attribute, bool tieBeforeChord) {
    if (tieBeforeChord) {
        attribute[0] = kNullAttributeByte;
        return;
    }
    attribute[0] = 0x96;
    attribute[1] = 1;
    // Keeps the voice and clears the span's high bits, so that the span is exactly 1.
    attribute[2] &= 0xC0;
}

int HeadCount(const uint8_t* chord) { return DecodeChordFields(chord).noteheadCount; }

// True when `next` repeats enough of `start`'s heads to be tied to it.
bool HeadsMatch(const uint8_t* start, const uint8_t* next, bool tablature) {
    int a = HeadCount(start), b = HeadCount(next);
    // Half the smaller chord, cut down, is the allowed difference: 3 and 4 heads pass, 1 and 2 do
    // not.
    if (std::abs(a - b) > std::min(a, b) / 2) return false;
    // Two thirds of the first chord's heads, cut down but at least one: 3 heads need 2, 4 also
    // need 2.
    int needed = std::max(1, 2 * a / 3), found = 0;
    for (int i = 0; i < a; i++) {
        uint8_t head = *ChordNotehead(start, i);
        for (int j = 0; j < b; j++) {
            uint8_t other = *ChordNotehead(next, j);
            bool same = tablature ? HeadString(head) == HeadString(other)
                                  : HeadBiasedStep(head) == HeadBiasedStep(other);
            if (same) {
                found++;
                break;
            }
        }
    }
    return found >= needed;
}

}  // namespace

bool GrowPageStream(int slot, int32_t extra) { return GrowStream(PageStaffStreams, slot, extra); }
bool GrowScoreStream(int slot, int32_t extra) { return GrowStream(ScoreStreams, slot, extra); }
void SetStreamGrowthFailsForTesting(bool fails) { GrowthsBeforeFailure = fails ? 0 : -1; }
void SetStreamGrowthFailsAfterForTesting(int growths) { GrowthsBeforeFailure = growths; }

void FixTupletRange(int32_t first, uint8_t* stream, int32_t* last) {
    if (!stream || !last || first < 0) return;
    const int32_t end = *last;
    for (int32_t at = first; at < end; at = NextTokenOffset(stream, at, end)) {
        uint8_t* tuplet = stream + at;
        if (tuplet[0] != 0x86 || !TokenFitsBefore(stream, at, end)) continue;
        int voice = AttributeToken::Voice::Get(tuplet), firstVoice = -1;
        bool ownVoice = false;
        // Looks ahead until an event of the tuplet's own voice turns up, remembering the first
        // voice met as the fallback. With no chord or rest before the control token, the tuplet
        // keeps its voice.
        for (int32_t e = NextTokenOffset(stream, at, end); e < end && !ownVoice;
             e = NextTokenOffset(stream, e, end)) {
            const uint8_t* t = stream + e;
            ScoreTokenKind kind = TokenKindOf(t);
            if (kind == kControlToken) break;
            if (kind != kChordToken && kind != kRestToken) continue;
            int v = kind == kChordToken ? DecodeChordFields(t).voice : RestToken::Voice::Get(t);
            if (firstVoice < 0) firstVoice = v;
            ownVoice = v == voice;
        }
        if (!ownVoice && firstVoice >= 0) AttributeToken::Voice::Set(tuplet, firstVoice);
    }
}

int32_t DottedDurationUnits(int code, int dots) {
    if (dots < 0) return 0;
    // Must precede the general case, which would read this code as a power of two; dots have no
    // effect on it.
    if (code == kOneTickDurationCode) return 1;
    if (code < 0 || code > 30) return 0;
    int32_t units = 0;
    // Code 5 with one dot gives 32 + 16 = 48. Dots that would go below one unit add nothing.
    for (int d = 0; d <= dots && code - d >= 0; d++) units += int32_t(1) << (code - d);
    return units;
}

int DenominatorCode(int denominator) {
    if (denominator <= 0) return -1;
    return int(7.0 - std::log2(double(denominator)));
}

// Run this once per slur: byte 1 is read as a chord count and overwritten with a span, so a second
// run would take the span for a count.
void FixContinuationSpans(uint8_t* stream, int32_t start, int32_t* count) {
    int32_t end = *count;
    for (int32_t at = start; at < end && TokenFitsBefore(stream, at, end);
         at = NextTokenOffset(stream, at, end)) {
        uint8_t* slur = stream + at;
        if (!IsSlurByte(slur[0])) continue;
        // Tested before the count is read, or 0xFF would pass for 255 chords.
        if (slur[1] == 0xFF && slur[2] == 0xFF) {
            slur[0] = kNullAttributeByte;
            slur[1] = slur[2] = 0;
            continue;
        }
        int target = slur[1];
        bool started = false;
        int voice = 0, chords = 0;
        int32_t sum = 0;
        bool resolved = false;
        for (int32_t p = NextTokenOffset(stream, at, end); p < end && TokenFitsBefore(stream, p, end);
             p = NextTokenOffset(stream, p, end)) {
            const uint8_t* t = stream + p;
            int kind = TokenKind(t);
            if (kind != kChordToken && kind != kRestToken) continue;
            if (kind == kChordToken && !started) {
                started = true;
                voice = ChordVoice(t);
                continue;
            }
            if (!started) continue;
            if (kind == kChordToken) chords++;
            if (EventVoice(t) == voice) sum += EventUnits(t);
            // Chords of all voices count towards the target, but only the start chord's voice adds
            // units, without the start chord itself. With count 1, a 32-unit chord in that voice
            // and then one in another voice give span 32. While the sum is 0 the search goes on.
            if (kind == kChordToken && chords >= target + 1 && sum > 0) {
                SetSpanAndVoice(slur, sum, voice);
                resolved = true;
                break;
            }
        }
        // Span 0 is what NormaliseTieLinks turns into a tie.
        if (!resolved) SetSpanAndVoice(slur, 0, voice);
    }
}

void NormaliseTieLinks(uint8_t* stream, int32_t count, int slot) {
    bool tablature = slot >= 0 && slot < kScoreSlotCount && StaveAttributes.tablature[slot] != 0;
    bool tieSinceChord = false;
    for (int32_t at = 0; at < count && TokenFitsBefore(stream, at, count);
         at = NextTokenOffset(stream, at, count)) {
        uint8_t* t = stream + at;
        if (TokenKind(t) == kChordToken) {
            // Only a chord ends the group of attributes before it; rests leave the flag standing.
            tieSinceChord = false;
            continue;
        }
        if (t[0] == 0x96) {
            tieSinceChord = true;
            continue;
        }
        if (t[0] != 0x8E) continue;
        int32_t span = AttributeSpan(t);
        int voice = t[2] >> 6;
        bool tie = span == 0;
        if (!tie) {
            const uint8_t* first = nullptr;
            for (int32_t p = NextTokenOffset(stream, at, count);
                 p < count && TokenFitsBefore(stream, p, count); p = NextTokenOffset(stream, p, count)) {
                const uint8_t* e = stream + p;
                int kind = TokenKind(e);
                if ((kind != kChordToken && kind != kRestToken) || EventVoice(e) != voice) continue;
                if (!first) {
                    first = e;
                    continue;
                }
                // Here `e` is the voice's second event. A slur to the very next chord has that
                // chord's units as its span: 32 for two chords of 32, but 64 when it reaches over
                // a third, which stays a slur.
                tie = EventUnits(e) == span && kind == kChordToken && TokenKind(first) == kChordToken &&
                      HeadsMatch(first, e, tablature);
                break;
            }
        }
        if (tie) {
            MakeTie(t, tieSinceChord);
            if (t[0] == 0x96) tieSinceChord = true;
        }
    }
    // Done after the first loop, so that 0xF6 slurs are renamed without being tested as ties.
    for (int32_t at = 0; at < count && TokenFitsBefore(stream, at, count);
         at = NextTokenOffset(stream, at, count))
        if (stream[at] == 0xF6) stream[at] = 0x8E;
}

PageStreamsHold TakePageStreams(bool wait) {
    if (wait)
        PageStreamsOwner.acquire();
    else if (!PageStreamsOwner.try_acquire())
        return 0;
    PageStreamsHold hold = ++LastHold;
    // Skips 0 when the counter wraps, since 0 means refused.
    if (hold == 0) hold = ++LastHold;
    CurrentHold = hold;
    return hold;
}

void GivePageStreamsBack(PageStreamsHold hold) {
    if (hold == 0) return;
    PageStreamsHold expected = hold;
    // Clearing the hold and releasing happen once per take. If hold 7 was returned and 8 is
    // current, a late 7 does not match and changes nothing. The hold is cleared before the
    // release, so the next owner's number is not overwritten.
    if (CurrentHold.compare_exchange_strong(expected, 0)) PageStreamsOwner.release();
}

// Call it while still holding the streams, as MergeReadPage does; after the give-back the blocks
// may belong to the next owner.
void ClearPageStreams() { FreeScoreStreams(PageStaffStreams); }
