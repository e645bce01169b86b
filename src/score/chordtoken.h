// chordtoken.h: the chord-symbol text token (first byte 0x77, length field 7)
// that holds a chord symbol as indices into the chord-name tables and a
// guitar chord diagram as a base fret and six string values. The renderer
// and the chord dialog decode it, the dialog and the insert commands encode
// it. Every operation reads the layout of ScoreFormatVersion (the fields
// start at byte 4 below version 3, at byte 5 from it) and leaves a token of
// any other form alone.
#pragma once

#include <cstdint>

// Base fret, then strings 1 to 6 (string 1 the lowest); a string value is
// 0 open, 1..6 the fret above the base fret, 7 not played.
const int kChordGridValues = 7;
const int kChordGridMaxBaseFret = 15;
const int kChordGridMaxString = 7;
const int kChordRootLimit = 32;    // root and bass indices fit in 5 bits
const int kChordSuffixLimit = 64;  // the suffix index fits in 6 bits

// The token is a chord-symbol token of the current format.
bool IsChordSymbolToken(const uint8_t* token);

// The base fret and the six string values; false (grid untouched) for a
// token that is not a chord-symbol token.
bool DecodeChordGrid(const uint8_t* token, uint8_t grid[kChordGridValues]);
// Writes the base fret and the strings, sets or clears the diagram flag and
// keeps the symbol flag and the name. False, with the token as it was, for a
// token that is not a chord-symbol token or a value that does not fit its
// bits (a base fret outside 0..15 or a string value outside 0..7 would run
// into the next field).
bool EncodeChordGrid(uint8_t* token, bool diagramShown, const uint8_t grid[kChordGridValues]);

// Writes root, suffix and bass into the text template `token` and sets or
// clears its symbol flag; the diagram is kept. False, with the template as it
// was, when it is not a chord-symbol token or an index does not fit its bits.
bool SetChordSymbol(uint8_t* token, bool symbolShown, int root, int suffix, int bass);

// Single fields of the text template; 0 (false) when it is not a chord-symbol token.
int GetChordRoot(const uint8_t* token);
int GetChordSuffix(const uint8_t* token);
int GetChordBass(const uint8_t* token);
bool IsChordSymbolShown(const uint8_t* token);
bool IsChordDiagramShown(const uint8_t* token);
