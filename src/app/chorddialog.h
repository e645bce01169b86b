// chorddialog.h: the Chord Symbol & Diagram dialog (1111): a chord token's
// root, quality and bass, whether the symbol and the guitar diagram are shown,
// and the diagram, set by clicks on a drawn one. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "score/chordtoken.h"

// The dialog's working copy of the diagram: the base fret, then strings 1-6
// (0 open, 1-6 a finger in that fret space, 7 muted).
extern uint8_t ChordDialogGrid[kChordGridValues];
const int kChordStringMuted = 7;

// The diagram's spacing of strings and frets for an area `height` pixels high.
inline int ChordDiagramSpacing(int height) { return height * 13 / 96; }

// Paints the diagram into the area at `area` of dc: strings, frets, a circle
// above the nut for an open string, a cross for a muted one, a dot in the
// fretted space, the base fret as "%dfr"; in the disabled colour when not shown.
void DrawChordDiagram(HDC dc, const RECT& area, const uint8_t grid[kChordGridValues], bool shown);

// A click at (x, y) in the area's coordinates: above the nut toggles the
// string between open and muted, a fret space puts the finger there. False
// when the click falls outside the six strings and rows.
bool ClickChordDiagram(uint8_t grid[kChordGridValues], int height, int x, int y);

// Enables the combos by "Show chord symbol", the diagram and its scroll bar by
// "Show chord diagram".
void UpdateChordControls(HWND dialog);

INT_PTR CALLBACK ChordSymbolDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Opens the dialog modally, owned by the score view; returns 1.
INT_PTR RunChordSymbolDialog();
