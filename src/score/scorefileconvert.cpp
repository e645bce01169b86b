// scorefileconvert.cpp: the token conversions between the streams in memory and
// the streams of a score file of a given version.
//
// The file holds text placements at half the units of memory, and the older
// versions lack some token features. Every conversion keeps each token's length,
// so the stream lengths and page starts are the same on both sides.
#include <algorithm>

#include "score/scorefile.h"
#include "score/tokens.h"

namespace {

const int kPageCoordinateHighRange = 32640;  // a file coordinate read as negative
const int kLargestHalvedCoordinate = 0x7FFF;
const int kFirstVersionWithAllVoices = 4;
const int kFirstVersionWithCodaAndOrnaments = 5;
const int kOldCommonVoice = 2;

// 7-bit magnitudes with bit 7 as the sign (relative offsets and hairpin y).
uint8_t HalveSignMagnitude7(uint8_t b) { return uint8_t((b & 0x80) | (((b & 0x7F) + 1) / 2)); }
uint8_t DoubleSignMagnitude7(uint8_t b) { return uint8_t((b & 0x80) | std::min(2 * (b & 0x7F), 0x7F)); }

// 15-bit magnitudes with bit 15 as the sign (hairpin x), little-endian.
void HalveSignMagnitude15(uint8_t* p) {
    int m = ((p[0] | p[1] << 8) & 0x7FFF);
    m = (m + 1) / 2;
    p[0] = uint8_t(m);
    p[1] = uint8_t((p[1] & 0x80) | (m >> 8));
}
void DoubleSignMagnitude15(uint8_t* p) {
    int m = std::min(2 * ((p[0] | p[1] << 8) & 0x7FFF), 0x7FFF);
    p[0] = uint8_t(m);
    p[1] = uint8_t((p[1] & 0x80) | (m >> 8));
}

// Page coordinates are taken as unsigned 16-bit values, so that small negative
// values (high byte 0xFF) survive the halving and doubling. The halved value is
// kept below 0x8000, which the doubling would otherwise turn into -256.
void HalvePageCoordinate(uint8_t* p) {
    int u = p[0] | p[1] << 8;
    u = std::min((u + 1) / 2, kLargestHalvedCoordinate);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
}
void DoublePageCoordinate(uint8_t* p) {
    int u = p[0] | p[1] << 8;
    int d = (2 * u) & 0xFFFF;
    if (u >= kPageCoordinateHighRange) d = (d & 0xFF) | 0xFF00;
    p[0] = uint8_t(d);
    p[1] = uint8_t(d >> 8);
}

// Halves (or doubles) the placement fields a text token's payload holds.
void ScaleTextPlacement(uint8_t* token, int32_t length, int version, bool halve) {
    int header = TextHeaderBytes(version);
    uint8_t* p = token + header;
    int32_t payload = length - header;
    switch (TextPlacementOf(TextToken::SubCode::Get(token))) {
    case kPlacementPage:
        if (payload < 4) return;
        for (uint8_t* c : {p, p + 2}) halve ? HalvePageCoordinate(c) : DoublePageCoordinate(c);
        return;
    case kPlacementRelative:
        if (payload < 2) return;
        for (int i = 0; i < 2; i++) p[i] = halve ? HalveSignMagnitude7(p[i]) : DoubleSignMagnitude7(p[i]);
        return;
    case kPlacementHairpin:
        if (payload < kHairpinPayloadBytes) return;
        for (uint8_t* x : {p, p + 3}) halve ? HalveSignMagnitude15(x) : DoubleSignMagnitude15(x);
        for (int y : {2, 5}) p[y] = halve ? HalveSignMagnitude7(p[y]) : DoubleSignMagnitude7(p[y]);
        if (halve)
            p[6] = uint8_t((p[6] + 1) / 2);
        else
            p[6] = p[6] & 0x80 ? 0xFF : uint8_t(p[6] * 2);
        return;
    case kPlacementOwn: return;
    }
}

// Below version 5 coda and segno signs and repeat endings are plain texts; a
// repeat ending loses its number byte and gains a 0 at its end.
void WriteTextForOldVersion(uint8_t* token, int32_t length, int version) {
    int sub = TextToken::SubCode::Get(token);
    if (sub != kTextCodaSign && sub != kTextSegnoSign && sub != kTextRepeatEnding) return;
    TextToken::SubCode::Set(token, kTextMisc);
    if (sub != kTextRepeatEnding) return;
    uint8_t* p = token + TextHeaderBytes(version);
    int32_t payload = length - TextHeaderBytes(version);
    if (payload < 3) return;
    std::copy(p + 3, p + payload, p + 2);
    p[payload - 1] = 0;
}

// Below version 4 voices 2 and 3 share voice 2.
template <typename VoiceField>
void MergeOldVoices(uint8_t* token) {
    if (VoiceField::Get(token) >= kOldCommonVoice) VoiceField::Set(token, kOldCommonVoice);
}

void ConvertTokenForWrite(uint8_t* t, int32_t length, int memoryVersion, int v) {
    bool noVoices = v < kFirstVersionWithAllVoices;
    bool old = v < kFirstVersionWithCodaAndOrnaments;
    switch (TokenKindOf(t)) {
    case kChordToken:
        // Below version 5 the chord has no byte-2 flag and no cross-staff code.
        EditChordFields(t, [&](ChordFields& c) {
            if (noVoices && c.voice >= kOldCommonVoice) c.voice = kOldCommonVoice;
            if (old) c.byte2Flag = c.crossStaff = 0;
        });
        return;
    case kRestToken:
        if (noVoices) MergeOldVoices<RestToken::Voice>(t);
        if (old && !RestToken::MultiBar::Get(t)) t[1] &= uint8_t(~0x3C);
        return;
    case kAttributeToken: {
        if (noVoices) MergeOldVoices<AttributeToken::Voice>(t);
        int sub = AttributeToken::SubCode::Get(t);
        if (old && (sub == kAttributePedal || sub == kAttributeOrnament)) t[0] = kNullAttributeByte;
        return;
    }
    case kControlToken:
        if (old && ControlCodeOf(t[0]) == kCodeCodaGap) t[0] = kStyleNormalByte;
        return;
    case kClefToken:
        if (noVoices && ClefToken::Type::Get(t) == kClefPercussion) ClefToken::Type::Set(t, kClefTreble);
        return;
    case kKeyToken:
        if (old) KeyToken::Hidden::Set(t, 0);
        return;
    case kTextToken:
        ScaleTextPlacement(t, length, memoryVersion, true);
        if (old) WriteTextForOldVersion(t, length, memoryVersion);
        return;
    case kTimeToken: return;
    }
}

void ClearOldVoices(uint8_t* t) {
    switch (TokenKindOf(t)) {
    case kChordToken:
        EditChordFields(t, [](ChordFields& c) {
            if (c.voice >= kOldCommonVoice) c.voice = 0;
        });
        return;
    case kRestToken:
        if (RestToken::Voice::Get(t) >= kOldCommonVoice) RestToken::Voice::Set(t, 0);
        return;
    case kAttributeToken:
        if (AttributeToken::Voice::Get(t) >= kOldCommonVoice) AttributeToken::Voice::Set(t, 0);
        return;
    default: return;
    }
}

}  // namespace

int32_t TokenLengthWithin(const uint8_t* stream, int32_t at, int32_t end, int version) {
    if (at < 0 || at >= end) return -1;
    if (TokenKindOf(stream + at) == kTextToken && end - at < TextHeaderBytes(version)) return -1;
    int32_t length = ScoreTokenLength(stream + at, version);
    return length <= end - at ? length : -1;
}

void ConvertStreamForWrite(uint8_t* stream, int32_t used, int memoryVersion, int fileVersion) {
    for (int32_t at = 0, n; (n = TokenLengthWithin(stream, at, used, memoryVersion)) > 0; at += n)
        ConvertTokenForWrite(stream + at, n, memoryVersion, fileVersion);
}

void RoundTextPlacementForFile(uint8_t* token, int version) {
    if (TokenKindOf(token) != kTextToken) return;
    const int32_t length = ScoreTokenLength(token, version);
    ScaleTextPlacement(token, length, version, true);
    ScaleTextPlacement(token, length, version, false);
}

void ConvertStreamAfterRead(uint8_t* stream, int32_t used, int version, bool clearOldVoices) {
    for (int32_t at = 0, n; (n = TokenLengthWithin(stream, at, used, version)) > 0; at += n) {
        if (clearOldVoices) ClearOldVoices(stream + at);
        if (TokenKindOf(stream + at) == kTextToken) ScaleTextPlacement(stream + at, n, version, false);
    }
}
