// texts.h: text tokens on the page (kind 7, all but the row start): words
// placed from the last chord or rest (expressions, lyrics, rehearsal marks,
// tempo marks, techniques), page texts at their stored places, the coda and
// D.S. signs, endings over their bars, chord symbols and chord diagrams,
// fingering for the next chord, and the hairpins drawn at the next chord.
// Every text lays out in every pass (the same boxes in a measure pass as in
// the drawing pass) and draws only when the engraver draws; page texts draw
// in every pass. Engraver coordinates (y down). UI thread.
#pragma once

#include <cstdint>

#include "render/engraverstate.h"

// The drawer of text tokens.
void DrawTextToken(Engraver& e, const uint8_t* token);

// At each bar line of the staff: the line of the ending in progress from the
// previous bar line (previousBarX) to this one (barX, first byte barByte),
// closed on the ending's last bar when the bar line is not a plain one.
void DrawEndingAtBarLine(Engraver& e, double previousBarX, double barX, uint8_t barByte);

// At the next chord drawn (of any staff), with its box's x extent and the y
// of the staff its heads stand on: the pending fingering's digits.
void DrawPendingFingering(Engraver& e, int left, int right, int headStaffY);

// Whether a page text's box is under the pointer and is not the current
// object (it is then drawn in black); the views install it. None until then.
void SetPageTextHoverSource(bool (*hovered)(int hitBox));

// ---- Shared by the text drawers.

// A text's characters, cut at 4095.
const int kTextBufferChars = 4096;

struct TextTokenPlace {
    int h = 3;           // the first field byte
    int payload = 0;     // the length field: bytes after the header
    int textColour = 7;  // the characters' colour
    int hitBox = 0;      // the token's hit-box slot
    int entry = -1;      // its entry in the score's entry table, -1 none
    double unit = 2.5;   // 5s: score units of one offset step
    int staffMid = 0;    // the middle line's y
};

// The drawn or measured width of a styled text in score units.
// An empty text draws nothing and is 0 wide.
int StyledTextWidth(const wchar_t* text, int colour, int style, double x, double yDown, int findIdentity,
                    bool draw);
// The dotted line from the anchor to a selected text, when "Show attachment" is on.
void DrawTextAttachment(const Engraver& e, int x, int y);

// Chord symbols and diagrams, fingering and hairpin texts (chordtexts.cpp).
void DrawChordSymbolToken(Engraver& e, const uint8_t* token, const TextTokenPlace& place);
void PlaceFingeringToken(Engraver& e, const uint8_t* token, const TextTokenPlace& place);
void PlaceHairpinToken(Engraver& e, const uint8_t* token, const TextTokenPlace& place);
