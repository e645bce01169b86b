// keyplaces.h: where the sharps and flats of a key signature stand on a
// stave, by clef. Engraving draws them there and page reading looks for them
// there, so both take them from this one table.
#pragma once

#include <algorithm>

// Clef rows: 0 French violin, 1 treble, 2-5 the C clefs (soprano to tenor),
// 6 baritone, 7 bass; the seven accidentals in the order they are added.
inline constexpr int kKeyClefRows = 8;
inline constexpr int kKeyAccidentals = 7;

// Places in half-spaces above the line below the bottom line (1 is the bottom
// line, 9 the top line).
inline constexpr int kKeySharpPlaces[kKeyClefRows][kKeyAccidentals] = {
    {7, 4, 8,  5,  9, 6,  10},
    {9, 6, 10, 7,  4, 8,  5 },
    {4, 8, 5,  9,  6, 10, 7 },
    {6, 3, 7,  4,  8, 5,  9 },
    {8, 5, 9,  6,  3, 7,  4 },
    {3, 7, 4,  8,  5, 9,  6 },
    {5, 9, 6,  10, 7, 4,  8 },
    {7, 4, 8,  5,  2, 6,  3 },
};
inline constexpr int kKeyFlatPlaces[kKeyClefRows][kKeyAccidentals] = {
    {3, 6,  2, 5, 8, 4, 7},
    {5, 8,  4, 7, 3, 6, 2},
    {7, 10, 6, 9, 5, 8, 4},
    {9, 5,  8, 4, 7, 3, 6},
    {4, 7,  3, 6, 2, 5, 1},
    {6, 9,  5, 8, 4, 7, 3},
    {8, 4,  7, 3, 6, 2, 5},
    {3, 6,  2, 5, 1, 4, 0},
};

// The place of accidental `index` (0-6) of a key under clef row `clefRow`;
// rows and indexes out of range are clamped.
constexpr int KeyAccidentalPlace(bool sharps, int clefRow, int index) {
    const int r = std::clamp(clefRow, 0, kKeyClefRows - 1), i = std::clamp(index, 0, kKeyAccidentals - 1);
    return sharps ? kKeySharpPlaces[r][i] : kKeyFlatPlaces[r][i];
}
