// tokens.cpp: token lengths and note ticks.
#include "score/tokens.h"

// Measures the variable-length tokens of a score stream, steps from one to the next, and turns a
// duration code and dots into ticks. The one-argument length reads the shared ScoreFormatVersion,
// so that must match the stream being walked. NextTokenOffset adds a token's length only after
// TokenFitsBefore has accepted it.
uint8_t ScoreFormatVersion = kCurrentScoreFormatVersion;

int32_t ScoreTokenLength(const uint8_t* token) { return ScoreTokenLength(token, ScoreFormatVersion); }

int32_t ScoreTokenLength(const uint8_t* token, int version) {
    switch (TokenKindOf(token)) {
    case kControlToken:
    case kKeyToken: return 1;
    case kClefToken:
    case kTimeToken:
    case kRestToken: return 2;
    case kChordToken: return ChordToken::kHeaderBytes + ChordHeadCount(token);
    case kAttributeToken: return AttributeToken::kBytes;
    case kTextToken: return TextHeaderBytes(version) + TextPayloadLength(token, version);
    }
    // A kind with no case counts as one byte, so a walk still moves forward.
    return 1;
}

bool TokenFitsBefore(const uint8_t* stream, int32_t offset, int32_t end) {
    if (offset < 0 || offset >= end) return false;
    // A text token's length is in its next one or two bytes: they must be there
    // before the length can be read.
    if (TokenKindOf(stream + offset) == kTextToken && end - offset < TextHeaderBytes(ScoreFormatVersion))
        return false;
    return ScoreTokenLength(stream + offset) <= end - offset;
}

int32_t NextTokenOffset(const uint8_t* stream, int32_t offset, int32_t end) {
    if (!TokenFitsBefore(stream, offset, end)) return end;
    return offset + ScoreTokenLength(stream + offset);
}

int32_t NoteCodeTicks(int code, int dots) {
    int32_t base;
    if (code == kOneTickDurationCode)
        base = 1;
    else if (code >= 0 && code <= kMaxChordDurationCode)
        base = 8 << code;
    else
        return 0;
    // Two dots on code 5 give 256 + 128 + 64 = 448; the one-tick code gains nothing, as 1 >> 1 is
    // 0.
    int32_t ticks = base;
    for (int i = 1; i <= dots && i <= 3; i++) ticks += base >> i;
    return ticks;
}
