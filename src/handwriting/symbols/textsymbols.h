// textsymbols.h: the texts of a handwritten score as ink. Lyrics, chord
// symbols, dynamics, techniques, tempo marks and the words of text symbols
// are not read from ink: each is typed (or taken over from the main score)
// and kept as one stroke, the rectangle around the text, linked to the text
// and its box. This file measures and places them, splits typed lyrics into
// syllables under the notes, writes a score's text tokens as ink, and hands
// a recognised bar's texts to the page text items the score is built from.
//
// Placing takes InkStoreMutex; bars are the store's (null: the current part's
// current bar). x is a part x unless said otherwise; y is in part units, -1
// (or any negative value) for the kind's own place. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/inkstore.h"
#include "text/textrecords.h"

// The renderer's text styles texts are measured in.
const int kPlainTextStyle = 37;        // the serif face, 16 points
const int kExpressionTextStyle = 38;   // bold italic, 20 points
const int kChordSymbolTextStyle = 39;  // bold, 20 points

// The size of a text of link kind `kind` in ink units (150 by 60 when it
// cannot be measured); returns its height.
int32_t MeasureTextItem(const wchar_t* text, int32_t kind, SIZE* size);

// A text of link kind 5 or 7 to 11 as a four-point rectangle stroke linked to
// the text (at most 255 characters) and its box. Without a y: expressions
// between the staves of a two-staff bar, tempo marks at the top of the part,
// the rest at its bottom; never below the part's area. With absoluteX, x is
// already bar-local. Returns the width, 0 when nothing was made.
int32_t AddTextInk(InkBar* bar, const wchar_t* text, int32_t kind, int32_t x, int32_t y, bool absoluteX);
// A chord symbol (root, suffix and bass indexes) as a rectangle stroke
// linked to its indexes and box, at y (at least 0) kept above the part's
// bottom. False when nothing was made.
bool AddChordSymbolInk(InkBar* bar, int32_t root, int32_t suffix, int32_t bass, int32_t x, int32_t y,
                       bool absoluteX);
// A text the user typed at part x into the bar (null: the current bar; a
// header bar gives way to the bar after it, which becomes current). Plain
// words are lyrics: one syllable (ending at a space or after a hyphen) under
// each note group from the one nearest x on. A number from 2 to 10 shows the
// tuplet hint the first time. False when there is no bar to write into.
bool AddTypedTextInk(InkBar* bar, const wchar_t* text, int32_t x);

// Writing a score as ink: one text token of the score (sub-codes 1 lyrics,
// 14 chord symbol, 21 expression, 22 technique, 23 tempo; the layout of
// ScoreFormatVersion) into `bar`, given the token's engraved box already
// mapped to ink (bar-local x, part y). A null box (the box could not be
// mapped), an empty text, a chord token without its chord flag or another
// sub-code writes nothing and answers false.
bool WriteTextTokenInk(InkBar* bar, const uint8_t* token, const InkBox* inkBox);

// The texts of a recognised bar as page text items (short ones while they fit
// and there is room), their boxes in the bar's ink units as the staves, notes
// and symbols of its reading are: lyrics, chord symbols,
// expressions and techniques as items, tempo marks read with the time
// signature in force, coda, segno and ornament words, and the coda mark of a
// gap bar or the ending of a repeat that closes the bar before. Full arrays
// drop the rest.
void BarTextsToPageRecords(InkBar* bar, ShortTextItem* shortTexts, int32_t* shortCount, TextItem* texts,
                           int32_t* count);

// What typing a text asks of the shell: the one-line prompt (null when
// cancelled), the error box, the tuplet hint's preference (read, and set
// with the preferences written) and the commit of the current bar's edit.
// Unset: nothing is asked, shown or committed.
struct TextEntryHooks {
    const wchar_t* (*prompt)(const wchar_t* text, const wchar_t* defaultAnswer) = nullptr;
    void (*showError)(const wchar_t* text) = nullptr;
    bool (*tupletHintShown)() = nullptr;
    void (*markTupletHintShown)() = nullptr;
    void (*commitBarEdit)() = nullptr;
};
void SetTextEntryHooks(const TextEntryHooks& hooks);
TextEntryHooks GetTextEntryHooks();

// The text band tapped at part x: asks for a text and writes it into the
// current bar. False when cancelled, empty or not written.
bool EnterTypedText(int32_t x);
// A typed text tapped twice: asks for its new words; they replace the text,
// its kind is chosen anew and its box refitted from its first point. False
// when cancelled, empty or the stroke is no typed text.
bool EditTypedText(InkStroke* stroke);

// The lead ink of the predefined ink (the brace before two staves) drawn in
// the painter's graphics at that scale: its right edge a tenth of a staff
// space left of x + width, its origin 116 - y / scaleY. Returns the
// horizontal offset used; 0 when there is no lead ink.
using LeadInkStrokeDrawer = void (*)(InkStroke* stroke, double scaleX, double scaleY, int32_t dx, int32_t dy);
int32_t DrawPredefinedLeadInk(int32_t x, int32_t y, double scaleX, double scaleY, int32_t width,
                              LeadInkStrokeDrawer draw);
