// tracktiming.cpp: item lengths, metrical note values and token readers of items.
#include "building/tracktiming.h"

#include <algorithm>
#include <cmath>

#include "score/tokens.h"

// Turns the note value codes of track items into ticks, and ticks into layout widths and seconds.
// One rule underlies the lengths: code c lasts 8 << c ticks, so code 5 is a quarter of 256.
// Spacing asks for the length of a single tuplet member, playback for the grouped length, and
// FitRestToMeter goes the other way, from a span to a code. The token readers walk the bytes of
// one item and take no part in the timing.
int32_t PlaybackTempo = kDefaultPlaybackTempo;

namespace {

// A zero denominator counts as no tuplet, which also keeps TrackItemTicks from dividing by zero.
bool IsPlain(const TrackItem& item) {
    return item.tupletNumerator == item.tupletDenominator || item.tupletDenominator == 0;
}

uint32_t CodeTicks(int code) { return 8u << std::clamp(code, 0, 15); }

// Calls visit for every whole token of the item.
template <typename Visit>
void ForEachItemToken(const TrackItem& item, Visit visit) {
    if (!item.tokens || item.tokenLength <= 0) return;
    for (int32_t at = 0; at < item.tokenLength; at = NextTokenOffset(item.tokens, at, item.tokenLength))
        if (TokenFitsBefore(item.tokens, at, item.tokenLength)) visit(item.tokens + at);
}

}  // namespace

uint32_t TrackItemTicks(const TrackItem& item, bool group) {
    if (item.restKind == 1 && item.durationCode == 0 && item.dots == 0 && item.barCount == 0) return 0;
    uint32_t base = CodeTicks(item.durationCode);
    if (IsPlain(item)) {
        // A quarter with two dots gives 256 + 128 + 64 = 448.
        uint32_t ticks = base;
        // A damaged file may give any number of dots; each adds nothing once
        // the halves reach 0.
        for (int k = 1; k <= item.dots && k < 32 && (base >> k) != 0; k++) ticks += base >> k;
        return ticks;
    }
    // The division drops fractions: an eighth with ratio 2 / 3 lasts 128 * 2 / 3 = 85, so three of
    // them make 255. The grouped form puts 128 * 2 = 256 on the last member, which keeps a sum
    // over the tuplet exact.
    if (!group) return base * item.tupletNumerator / item.tupletDenominator;
    return item.tupletPlace == 2 ? CodeTicks(item.tupletUnit) * item.tupletNumerator : 0;
}

bool IsTupletLast(const TrackItem& item) { return !IsPlain(item) && item.tupletPlace == 2; }
bool IsTupletFirst(const TrackItem& item) { return !IsPlain(item) && item.tupletPlace == 0; }

uint32_t FitRestToMeter(TrackItem& item, uint32_t p, uint32_t r, int numerator, int denominatorCode) {
    item.tupletNumerator = item.tupletDenominator = 1;
    item.barCount = 0;
    const uint32_t beat = CodeTicks(denominatorCode);
    bool compound;
    if (numerator % 3 == 0) {
        compound = true;
    } else if (numerator % 2 == 0) {
        compound = false;
    } else {
        // 5/8 groups 3 + 2, 7/8 3 + 4, 11/8 9 + 2. For one beat the split lies
        // before the bar (a huge unsigned value): compound, nothing cut.
        float groups = float(numerator) / 3.0f + 0.5f;
        uint32_t split = uint32_t(int32_t((int32_t(groups) - 1) * 3) * int32_t(beat));
        if (p >= split) {
            compound = false;
            // Counting from the split lets the second group start on a boundary of its own.
            p -= split;
        } else {
            compound = true;
            if (p + r > split) r = split - p;
        }
    }
    const int limit = compound ? denominatorCode : 8;
    // Goes from the shortest value up and takes the first one that p holds an uneven count of. In
    // 4/4 at p = 128 the values 8 to 64 divide it evenly, but 128 / 128 = 1 is odd, so an eighth
    // leads to the next quarter.
    for (int j = 0; j <= limit; j++) {
        uint32_t e = CodeTicks(j);
        if (e > r) break;
        uint32_t m = (compound && e == beat) ? 3 : 2;
        if ((p / e) % m != 0) {
            item.durationCode = uint8_t(j);
            item.dots = 0;
            return e;
        }
    }
    // At the start of a group of three beats one dotted value fills it: in 6/8 code 5 with a dot
    // is 256 + 128 = 384.
    if (compound && r >= 3 * beat && (p / beat) % 3 == 0) {
        item.durationCode = uint8_t(denominatorCode + 1);
        item.dots = 1;
        return 3 * beat;
    }
    for (int j = limit; j >= 0; j--) {
        if (CodeTicks(j) <= r) {
            item.durationCode = uint8_t(j);
            item.dots = 0;
            return CodeTicks(j);
        }
    }
    // Fewer than 8 ticks are left; returning r itself keeps the caller from passing the span.
    item.durationCode = 0;
    item.dots = 0;
    return std::min<uint32_t>(r, 8);
}

double NoteSpacingWidth(const TrackItem& item, int numerator, int denominator, bool barRest, double factor) {
    double quarters;
    // The shift drops any part of a quarter: 7/8 gives 896 ticks, hence 3 quarters.
    if (barRest && item.barCount != 0 && denominator != 0)
        quarters = double(int32_t(double(numerator) / denominator * 1024.0 + 0.5) >> 8);
    else
        quarters = double(TrackItemTicks(item, false)) / 256.0;
    return std::max(0.5, 2.0 * std::min(quarters, 4.0) * factor);
}

float TrackItemSeconds(const TrackItem& item, int numerator, int denominator) {
    // Denominator 4 gives code 5 and 8 gives code 4, so the tempo counts beats of the denominator.
    // At 120, two bars of 3/4 are 1536 / 256 = 6 beats, or 3 seconds.
    int code = int(7.0 - std::log2(double(std::max(denominator, 1))));
    code = std::clamp(code, 0, 15);
    double ticks = item.barCount != 0 ? double(item.barCount) * numerator * double(1 << code) * 8.0
                                      : double(TrackItemTicks(item, true));
    int32_t tempo = PlaybackTempo > 0 ? PlaybackTempo : kDefaultPlaybackTempo;
    return float(ticks / (8.0 * double(1 << code)) * 60.0 / tempo);
}

uint32_t FindNextVoiceNote(uint32_t start, int track, int staff, int voice) {
    const TrackVoice& list = TrackNoteList(track, staff);
    // Adding 1 only below the count keeps the largest start value from wrapping to 0.
    uint32_t i = start >= list.count ? start : start + 1;
    for (; i < list.count; i++) {
        const TrackNote& note = list.notes[i];
        if (note.restCount != -1 && note.staff == staff && note.voice == voice) return i;
    }
    return list.count;
}

ItemChordFields ReadItemChordFields(const TrackItem& item) {
    ItemChordFields out;
    if (!item.tokens || item.tokenLength <= 0) return out;
    // ForEachItemToken would pass over a token that is cut short, so this loop walks by itself.
    for (int32_t at = 0; at < item.tokenLength; at = NextTokenOffset(item.tokens, at, item.tokenLength)) {
        const uint8_t* t = item.tokens + at;
        if (TokenKindField::Get(t) != kChordToken) continue;
        // The first head of a chord of several holds the header and its own
        // head byte only: the further heads are the next notes' items.
        const int32_t left = item.tokenLength - at;
        const bool whole = TokenFitsBefore(item.tokens, at, item.tokenLength);
        if (!whole && left < ChordToken::kHeaderBytes + 1) continue;
        out.found = true;
        out.chord = DecodeChordFields(t);
        // A chord without heads has no byte 5.
        if (out.chord.noteheadCount > 0) {
            out.headPosition = HeadBiasedStep(*ChordNotehead(t, 0));
            out.headAccidental = HeadAccidental(*ChordNotehead(t, 0));
        }
    }
    return out;
}

bool ReadAttributeTwo(const TrackItem& item, int* first, int* second) {
    bool found = false;
    ForEachItemToken(item, [&](const uint8_t* t) {
        if (TokenKindField::Get(t) != kAttributeToken || AttributeToken::SubCode::Get(t) != 2) return;
        // The byte holds sign and magnitude: 0x85 reads as -5. A later token overwrites an earlier
        // one, and without a match the outputs stay untouched.
        int magnitude = t[4] & 0x7F;
        if (first) *first = t[3];
        if (second) *second = (t[4] & 0x80) ? -magnitude : magnitude;
        found = true;
    });
    return found;
}
