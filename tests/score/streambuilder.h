// streambuilder.h: staff streams built token by token through the token
// fields, for the score model's tests. At(i) is the i-th token.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "score/tokenfields.h"
#include "score/tokens.h"

namespace score_test {

// Each adding method ends in Append, which puts the token's bytes on the end of one flat buffer
// and notes where they began. Tokens can so be found by number although their lengths differ, and
// calls can be chained.
struct StreamBuilder {
    std::vector<uint8_t> bytes;
    std::vector<size_t> starts;

    StreamBuilder& Append(const uint8_t* t, int n) {
        // The start has to be noted before the insert, while the buffer's size is still the new
        // token's offset.
        starts.push_back(bytes.size());
        // The insert may move the buffer, so t must not point into it.
        bytes.insert(bytes.end(), t, t + n);
        return *this;
    }
    StreamBuilder& Add(std::initializer_list<uint8_t> t) { return Append(t.begin(), int(t.size())); }
    StreamBuilder& Byte(uint8_t b) { return Append(&b, 1); }
    StreamBuilder& Bar() { return Byte(kSystemEndByte); }
    StreamBuilder& BarEnd() { return Byte(kStyleNormalByte); }
    StreamBuilder& PageStart() { return Byte(kPageStartByte); }
    StreamBuilder& End() { return Byte(kEndOfStreamByte); }

    StreamBuilder& Clef(int type) {
        uint8_t t[2] = {kClefToken, 0};
        ClefToken::Type::Set(t, type);
        return Append(t, 2);
    }
    StreamBuilder& Key(int sharps, bool hidden = false) {
        uint8_t t[1] = {kKeyToken};
        // Sharps is set whatever the count, so this method builds sharp keys only.
        KeyToken::Sharps::Set(t, 1);
        KeyToken::Count::Set(t, sharps);
        KeyToken::Hidden::Set(t, hidden);
        return Append(t, 1);
    }
    // The denominator uses the same codes as note lengths: Time(3, 5) is 3/4, since 5 is a
    // quarter.
    StreamBuilder& Time(int beats, int denominatorCode, bool hidden = false) {
        uint8_t t[2] = {kTimeToken, 0};
        TimeToken::Numerator::Set(t, beats);
        TimeToken::DenominatorCode::Set(t, denominatorCode);
        TimeToken::Hidden::Set(t, hidden);
        return Append(t, 2);
    }
    // Duration codes: 4 eighth, 5 quarter, 6 half, 7 whole.
    StreamBuilder& Chord(int code, int voice = 0, int step = 0, bool shares = false, bool grace = false) {
        // Five bytes come before the heads, so a chord with one head takes six.
        uint8_t t[6] = {kChordToken, 0, 0, 0, 0, 0};
        ChordToken::HeadCount::Set(t, 1);
        ChordToken::DurationCode::Set(t, code);
        ChordToken::Voice::Set(t, voice);
        ChordToken::SharesTime::Set(t, shares);
        ChordToken::Grace::Set(t, grace);
        SetNoteheadStep(ChordNotehead(t, 0), step);
        return Append(t, 6);
    }
    // One notehead at `step`; beam 0 none, 1 beamed, 2 a beam starts.
    StreamBuilder& BeamChord(int code, int beam = 0, int voice = 0, int step = 0) {
        uint8_t t[6] = {kChordToken, 0, 0, 0, 0, 0};
        ChordToken::HeadCount::Set(t, 1);
        ChordToken::DurationCode::Set(t, code);
        ChordToken::Voice::Set(t, voice);
        ChordToken::Beamed::Set(t, beam > 0);
        // A beam's first chord is beamed too: beam 2 sets both fields, beam 1 sets Beamed alone.
        ChordToken::BeamStart::Set(t, beam == 2);
        SetNoteheadStep(ChordNotehead(t, 0), step);
        return Append(t, 6);
    }
    // A chord whose heads are given as raw bytes (positions, or string << 5 | fret).
    StreamBuilder& RawChord(int code, std::initializer_list<uint8_t> heads, int voice = 0) {
        std::vector<uint8_t> t(5 + heads.size(), 0);
        t[0] = kChordToken;
        ChordToken::HeadCount::Set(t.data(), int(heads.size()));
        ChordToken::DurationCode::Set(t.data(), code);
        ChordToken::Voice::Set(t.data(), voice);
        // The heads start at byte 5 and are stored as given, without going through SetNoteheadStep
        // as the step arguments of Chord and BeamChord do.
        size_t i = 5;
        for (uint8_t h : heads) t[i++] = h;
        return Append(t.data(), int(t.size()));
    }
    StreamBuilder& Rest(int code, int voice = 0, bool shares = false) {
        uint8_t t[2] = {kRestToken, 0};
        RestToken::DurationCode::Set(t, code);
        RestToken::Voice::Set(t, voice);
        RestToken::SharesTime::Set(t, shares);
        return Append(t, 2);
    }
    StreamBuilder& MultiBarRest(int bars) {
        uint8_t t[2] = {kRestToken, 0};
        // Duration and voice stay zero; the length comes from the bar count. In the cursor test
        // two bars last 2048 ticks.
        RestToken::MultiBar::Set(t, 1);
        SetRestBarCount(t, bars);
        return Append(t, 2);
    }
    // The span counts 128ths of a whole note, so 32 is a quarter, or 256 ticks once decoded. The
    // number and unit matter to tuplets; a slur leaves both at 0.
    StreamBuilder& Attribute(int sub, int span128, int voice, int number = 0, int unitByte = 0) {
        uint8_t t[5] = {kAttributeToken, 0, 0, 0, 0};
        AttributeToken::SubCode::Set(t, sub);
        SetAttributeSpan(t, span128);
        AttributeToken::Voice::Set(t, voice);
        AttributeToken::TupletNumber::Set(t, number);
        AttributeToken::TupletUnit::Set(t, unitByte);
        return Append(t, 5);
    }
    StreamBuilder& Tuplet(int span128, int number, int unitByte, int voice = 0) {
        // Voice is the last argument here but the third of Attribute, so the order changes on the
        // way.
        return Attribute(kAttributeTuplet, span128, voice, number, unitByte);
    }
    StreamBuilder& Slur(int span128) { return Attribute(kAttributeSlur, span128, 0); }
    // A text with one character (version 3 and later).
    StreamBuilder& Text(int sub = kTextExpression) {
        uint8_t t[7] = {kTextToken, 0, 0, 0, 0, 'p', 0};
        TextToken::SubCode::Set(t, sub);
        // The length leaves out the token's first three bytes: 7 - 3 = 4, two for the offsets and
        // two for the character.
        SetTextPayloadLength(t, kCurrentScoreFormatVersion, 4);
        return Append(t, 7);
    }
    // A relatively placed text (lyric, expression ...) with its offsets and characters.
    StreamBuilder& PlacedText(int sub, int x, int y, const wchar_t* text) {
        std::vector<uint8_t> t = {kTextToken, 0, 0, ToSignMagnitude7(x), ToSignMagnitude7(y)};
        TextToken::SubCode::Set(t.data(), sub);
        for (const wchar_t* c = text; *c; c++) {
            // Each character is stored in two bytes, low byte first, and the closing zero is not
            // stored. Bits above the sixteenth are lost where wchar_t is wider.
            t.push_back(uint8_t(*c));
            t.push_back(uint8_t(*c >> 8));
        }
        // Measured once the characters are in: two characters make 5 + 4 = 9 bytes and a payload
        // of 6.
        SetTextPayloadLength(t.data(), kCurrentScoreFormatVersion, int(t.size()) - 3);
        return Append(t.data(), int(t.size()));
    }
    // A chord symbol (version 3 and later): name and/or grid by the flags, the
    // 24-bit grid word above the two flag bits, root, suffix and bass.
    StreamBuilder& ChordSymbol(int root, int bass, int suffix = 0, uint32_t gridBits = 0, bool name = true,
                               bool grid = false) {
        // Only the low three bytes of w are stored, so with the two flag bits there is room for 22
        // bits of gridBits.
        uint32_t w = (gridBits << 2) | (grid ? kChordSymbolHasGrid : 0) | (name ? kChordSymbolHasName : 0);
        std::vector<uint8_t> t = {kTextToken,       0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8),
                                  uint8_t(w >> 16), 0, 0};
        TextToken::SubCode::Set(t.data(), kTextChordSymbol);
        ChordSymbolNameBytes::Root::Set(&t[8], root);
        // The suffix is split over two fields, its low three bits apart from the rest: 13 is
        // stored as 5 and 1. The two name bytes are written even when name is false.
        ChordSymbolNameBytes::SuffixLow::Set(&t[8], suffix & 7);
        ChordSymbolNameBytes::SuffixHigh::Set(&t[8], suffix >> 3);
        ChordSymbolNameBytes::Bass::Set(&t[8], bass);
        SetTextPayloadLength(t.data(), kCurrentScoreFormatVersion, int(t.size()) - 3);
        return Append(t.data(), int(t.size()));
    }

    // The pointer holds only until the next token is added, as the buffer may then move. The index
    // is not checked.
    const uint8_t* At(int i) const { return bytes.data() + starts[i]; }
    int32_t Offset(int i) const { return int32_t(starts[i]); }
    int32_t Size() const { return int32_t(bytes.size()); }
};

}  // namespace score_test
