// notationcursors.cpp: one step of the Writing Notation voice cursors.
#include "score/notationcursors.h"

#include <algorithm>

#include "score/streamevents.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

const int kTupletStartMask = 0x7FFF;
const int64_t kTicksPerQuarter = 256;

// Chords drawn on another stave, grace chords and rests with byte 1 bit 5 set
// do not move the cursors; multi-bar rests always do.
bool Counts(const uint8_t* t) {
    if (TokenKindOf(t) == kChordToken) {
        const ChordFields c = DecodeChordFields(t);
        return c.crossStaff == kCrossStaffNone && !c.grace;
    }
    return RestToken::MultiBar::Get(t) || !RestToken::Byte1Flag5::Get(t);
}

// a / b rounded half away from zero, for a >= 0 and b > 0.
int64_t DivideRounded(int64_t a, int64_t b) { return (2 * a + b) / (2 * b); }

// An event's length in state units, held exactly as units x 256 (so that a
// quarter note of U units is U x 256 whatever U is).
int64_t EventLength(const NotationWritingState& state, const uint8_t* t) {
    int64_t u = state.lengthUnit;
    if (TokenKindOf(t) == kRestToken && RestToken::MultiBar::Get(t)) {
        if (state.denominator == 0) return 0;
        // A whole number of units: the bars' length is cut, not rounded.
        return int64_t(RestBarCount(t)) * state.numerator * u * 4 / state.denominator * kTicksPerQuarter;
    }
    bool chord = TokenKindOf(t) == kChordToken;
    int code = chord ? DecodeChordFields(t).durationCode : RestToken::DurationCode::Get(t);
    int dots = chord ? DecodeChordFields(t).dots : RestToken::Dots::Get(t);
    // 2^code x U / 32 with each dot adding half the part before: in ticks
    // (8 << code) plus its halves, exact for every code and up to three dots.
    int64_t ticks = 0;
    for (int i = 0; i <= dots; i++) ticks += (int64_t{8} << code) >> i;
    return ticks * u;
}

bool StartsWithPrevious(const uint8_t* t) {
    if (TokenKindOf(t) == kChordToken) return DecodeChordFields(t).startsWithPrevious;
    if (TokenKindOf(t) == kRestToken) return RestToken::SharesTime::Get(t) && !RestToken::MultiBar::Get(t);
    return false;
}

}  // namespace

void AdvanceVoiceCursors(NotationWritingState& state, const uint8_t* stream, int32_t position, int32_t end) {
    if (state.lengthUnit <= 0) return;
    int32_t notes[kNotationVoices] = {}, rests[kNotationVoices] = {};
    int32_t at = position;
    bool first = true;
    while (at < end && TokenFitsBefore(stream, at, end)) {
        const uint8_t* t = stream + at;
        ScoreTokenKind kind = TokenKindOf(t);
        if (kind != kChordToken && kind != kRestToken) break;
        if (!first && !StartsWithPrevious(t)) break;
        first = false;
        if (Counts(t)) {
            bool chord = kind == kChordToken;
            int voice = chord ? DecodeChordFields(t).voice : RestToken::Voice::Get(t);
            int64_t length = EventLength(state, t);
            const NotationTuplet& tuplet = state.tuplets[voice];
            int cursor = state.voiceCursors[voice];
            int start = tuplet.start & kTupletStartMask;
            if (tuplet.count >= 1 && tuplet.count <= kMaxNotationTupletCount && cursor >= start &&
                cursor < start + tuplet.span) {
                // The tuplet's notated length in ticks: (u + 1) x count thirty-seconds of U.
                int64_t notated = int64_t(tuplet.unit + 1) * tuplet.count * 8;
                // Rounded to whole units, as the state keeps lengths.
                if (notated > 0)
                    length =
                        DivideRounded(tuplet.span * length, notated * kTicksPerQuarter) * kTicksPerQuarter;
            }
            int32_t ticks = int32_t(DivideRounded(length, state.lengthUnit));
            int32_t& slot = chord ? notes[voice] : rests[voice];
            slot = std::max(slot, ticks);
        }
        // The next event of the group, past the attributes and texts between.
        at = NextTokenOffset(stream, at, end);
        while (at < end && TokenFitsBefore(stream, at, end) &&
               (TokenKindOf(stream + at) == kAttributeToken || TokenKindOf(stream + at) == kTextToken))
            at = NextTokenOffset(stream, at, end);
    }
    int32_t running[kNotationVoices];
    for (int v = 0; v < kNotationVoices; v++) running[v] = state.voiceCursors[v];
    AdvanceVoicesOverSlot(running, notes, rests);
    for (int v = 0; v < kNotationVoices; v++)
        state.voiceCursors[v] = uint16_t(std::clamp(running[v], 0, 0xFFFF));
}
