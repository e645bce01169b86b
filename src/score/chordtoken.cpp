// chordtoken.cpp: the chord-symbol token's fields (see chordtoken.h).
#include "score/chordtoken.h"

#include "score/guitargrid.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

// Packs and unpacks the bit fields of a chord-symbol token in place. Each public function first
// passes the token through IsChordSymbolToken, then finds the fields through GridBytes or the
// ChordSymbol helpers, both governed by ScoreFormatVersion. Of the five bytes from the flags byte
// on, EncodeChordGrid writes the first three and SetChordSymbol the flags byte and the last two,
// so each must preserve the other's bits in the shared first byte.
const uint8_t kChordSymbolFirstByte = 0x77;
const int kChordSymbolLength = 7;

// The first of the three grid bytes (the flags byte).
uint8_t* GridBytes(uint8_t* token) { return token + ChordSymbolFlagsOffset(ScoreFormatVersion); }
const uint8_t* GridBytes(const uint8_t* token) { return token + ChordSymbolFlagsOffset(ScoreFormatVersion); }

}  // namespace

bool IsChordSymbolToken(const uint8_t* token) {
    // The null test and first-byte test must come first, as the length is read from the token
    // itself.
    return token && token[0] == kChordSymbolFirstByte &&
           TextPayloadLength(token, ScoreFormatVersion) == kChordSymbolLength;
}

bool DecodeChordGrid(const uint8_t* token, uint8_t grid[kChordGridValues]) {
    if (!IsChordSymbolToken(token)) return false;
    const uint8_t* f = GridBytes(token);
    grid[0] = uint8_t((f[0] >> 2) & 15);
    // String 1 straddles two bytes: its low two bits are the top of f[0], its high bit is bit 0 of
    // f[1]. String 4 is split likewise between f[1] and f[2].
    grid[1] = uint8_t(((f[1] << 2) & 7) | ((f[0] >> 6) & 3));
    grid[2] = uint8_t((f[1] >> 1) & 7);
    grid[3] = uint8_t((f[1] >> 4) & 7);
    grid[4] = uint8_t(((f[2] << 1) & 7) | (f[1] >> 7));
    grid[5] = uint8_t((f[2] >> 2) & 7);
    grid[6] = uint8_t(f[2] >> 5);
    return true;
}

bool EncodeChordGrid(uint8_t* token, bool diagramShown, const uint8_t grid[kChordGridValues]) {
    if (!IsChordSymbolToken(token) || grid[0] > kChordGridMaxBaseFret) return false;
    for (int i = 1; i < kChordGridValues; i++)
        if (grid[i] > kChordGridMaxString) return false;
    uint8_t* f = GridBytes(token);
    // Read before f[0] is overwritten, or the symbol flag would be lost. The flags are added below
    // the base fret, so they must stay within the two low bits.
    int flags = (f[0] & kChordSymbolHasName) | (diagramShown ? kChordSymbolHasGrid : 0);
    // The cast drops what overflows the byte, and the next line stores it: base fret 3 and string
    // 1 at 5 give 332, kept as 76 plus flags, while 5 / 4 = 1 goes into f[1].
    f[0] = uint8_t((grid[1] * 16 + grid[0]) * 4 + flags);
    f[1] = uint8_t((grid[2] + grid[3] * 8 + grid[4] * 64) * 2 + grid[1] / 4);
    f[2] = uint8_t((grid[6] * 8 + grid[5]) * 4 + grid[4] / 2);
    return true;
}

bool SetChordSymbol(uint8_t* token, bool symbolShown, int root, int suffix, int bass) {
    if (!IsChordSymbolToken(token) || root < 0 || root >= kChordRootLimit || bass < 0 ||
        bass >= kChordRootLimit || suffix < 0 || suffix >= kChordSuffixLimit)
        return false;
    uint8_t* f = GridBytes(token);
    f[0] = uint8_t((f[0] & ~kChordSymbolHasName) | (symbolShown ? kChordSymbolHasName : 0));
    // Only the suffix's low three bits survive the cast; f[4] takes the upper three. Suffix 21
    // with root 5 gives 677, stored as 165, and 21 >> 3 = 2 goes below the bass.
    f[3] = uint8_t(suffix * 32 + root);
    f[4] = uint8_t(bass * 8 + ((suffix >> 3) & 7));
    return true;
}

// Index 0 is also a valid root, so a caller that must tell it from a foreign token has to ask
// IsChordSymbolToken.
int GetChordRoot(const uint8_t* token) {
    return IsChordSymbolToken(token) ? ChordSymbolRoot(token, ScoreFormatVersion) : 0;
}
int GetChordSuffix(const uint8_t* token) {
    return IsChordSymbolToken(token) ? ChordSymbolSuffix(token, ScoreFormatVersion) : 0;
}
int GetChordBass(const uint8_t* token) {
    return IsChordSymbolToken(token) ? ChordSymbolBass(token, ScoreFormatVersion) : 0;
}
bool IsChordSymbolShown(const uint8_t* token) {
    return IsChordSymbolToken(token) && (GridBytes(token)[0] & kChordSymbolHasName);
}
bool IsChordDiagramShown(const uint8_t* token) {
    return IsChordSymbolToken(token) && (GridBytes(token)[0] & kChordSymbolHasGrid);
}
