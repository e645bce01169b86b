// notationcursors.cpp: one step of the Writing Notation voice cursors.
#include "score/notationcursors.h"

#include <algorithm>
#include <cmath>

#include "score/streamevents.h"
#include "score/tokens.h"

namespace {

const int kTupletStartMask = 0x7FFF;

// Chords with a set stem direction and grace chords do not move the cursors,
// nor do rests with byte 1 bit 5 set; multi-bar rests always do.
bool Counts(const uint8_t* t) {
    if (TokenKindOf(t) == kChordToken)
        return !ChordToken::StemDirection::Get(t) && !ChordToken::Grace::Get(t);
    return RestToken::MultiBar::Get(t) || !RestToken::Byte1Flag5::Get(t);
}

// A length in state units.
double EventLength(const NotationWritingState& state, const uint8_t* t) {
    double u = state.lengthUnit;
    if (TokenKindOf(t) == kRestToken && RestToken::MultiBar::Get(t)) {
        if (state.denominator == 0) return 0;
        return double(int64_t(RestBarCount(t)) * state.numerator * state.lengthUnit * 4 / state.denominator);
    }
    bool chord = TokenKindOf(t) == kChordToken;
    int code = chord ? ChordToken::DurationCode::Get(t) : RestToken::DurationCode::Get(t);
    int dots = chord ? ChordToken::Dots::Get(t) : RestToken::Dots::Get(t);
    double base = std::ldexp(u, code) / 32;
    double length = base, part = base;
    for (int i = 0; i < dots; i++) {
        part /= 2;
        length += part;
    }
    return length;
}

double ToTicks(double length, int32_t unit) { return length * 1024 * 0.25 / unit; }

bool StartsWithPrevious(const uint8_t* t) {
    if (TokenKindOf(t) == kChordToken) return ChordToken::SharesTime::Get(t);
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
            int voice = chord ? ChordToken::Voice::Get(t) : RestToken::Voice::Get(t);
            double length = EventLength(state, t);
            const NotationTuplet& tuplet = state.tuplets[voice];
            int cursor = state.voiceCursors[voice];
            int start = tuplet.start & kTupletStartMask;
            if (tuplet.count >= 1 && tuplet.count <= kMaxNotationTupletCount && cursor >= start &&
                cursor < start + tuplet.span) {
                double notated = ToTicks(double((tuplet.unit + 1) * state.lengthUnit * tuplet.count) / 32,
                                         state.lengthUnit);
                if (notated > 0) length = std::round(tuplet.span * length / notated);
            }
            int32_t ticks = int32_t(std::round(ToTicks(length, state.lengthUnit)));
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
