// chordmenus.h: chord symbols are built from menus, not written: a tap with
// the text tool above the staff (or twice on a chord symbol) opens the root
// menu, then the quality, a variant of it and the bass note follow, each in
// the handwriting window's own popup menu (set 0, id 7) at the same point.
// Every menu after the first starts with the chord as built so far, which
// ends the entry at once. The chord becomes a chord-symbol text of the bar
// (or replaces the tapped one's chord), spelt by the text tables.
//
// UI thread; the ink is changed under InkStoreMutex.
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"

const int32_t kChordQualityCount = 13;
// Row codes: a root, quality, variant or bass is base + index; the chord so
// far is its own code.
const int32_t kChordRowCodeBase = 2043;
const int32_t kChordSoFarCode = 2064;

struct ChordEntryRecord {
    int32_t root;             // 0 .. 16 (C, C#, Db ... B), -1 before it is chosen
    int32_t quality;          // 0 .. 12, -1 before it is chosen
    int32_t variant;          // in the quality's list, -1 before it is chosen
    int32_t bass;             // a root, -1 for none
    int32_t menuX, menuY;     // window point the menus are centred on
    int32_t inkX;             // part x of a new chord symbol
    InkBar* bar;              // the bar a new chord symbol goes into
    InkStroke* editedStroke;  // the chord symbol being changed, or null
};
extern ChordEntryRecord ChordEntryState;

// The root menu at window point (x, y) for a new chord at part x `inkX` of
// `bar` (a header bar gives way to the bar after it, which becomes current;
// without one nothing opens), or for the chord of `editedStroke`.
void StartChordEntry(InkBar* bar, int32_t x, int32_t y, int32_t inkX, InkStroke* editedStroke);
// The pen's chord entry at window point (x, y): into the current bar at the
// point's part x, or for the tapped chord symbol.
void StartChordEntryAtPen(InkStroke* editedStroke, int32_t x, int32_t y);
// Builds the menu of the next step (root < 0: roots; quality < 0: qualities;
// variant < 0: variants; else bass notes) and keeps the indexes; false when
// no menu could be built.
bool OpenChordMenu(int32_t root, int32_t quality, int32_t variant, int32_t x, int32_t y);
// The popup menus' chosen row of the chord menu.
void OnChordMenuItemChosen();
// Writes the chord (nothing before a root is chosen) and ends the entry.
void FinishChordEntry();

// The quality's label ("" for major), "!" past the list.
const wchar_t* ChordQualityLabel(int32_t quality);
// The variant's label, "!" past the quality's list.
const wchar_t* ChordVariantLabel(int32_t quality, int32_t variant);
// The chord-suffix index of (quality, variant): an unchosen variant reads
// as the quality's first (sus4 for "sus"), an unchosen quality as major,
// anything else unknown as 0.
int32_t ChordSuffixIndex(int32_t quality, int32_t variant);
