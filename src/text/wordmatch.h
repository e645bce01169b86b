// wordmatch.h: the text tests and rewrites that the staff-text recognisers
// share: the tempo, technique and expression matchers with their normalised
// copies, the style marks at the start of a text, the case normaliser and the
// word-shape test.
#pragma once

#include "foundation/portablewin.h"

// Style marks: control codes before a text's first printable character.
const wchar_t kStyleMarkA = 13;
const wchar_t kStyleMarkB = 15;
const wchar_t kStyleMarkC = 17;

// Glyph codes 1 to 7 inside a text stand for note values (4 is the quarter).
const wchar_t kQuarterNoteGlyph = 4;

// The page's resolution in dots per inch; the interpretation driver sets it per
// page. Boxes narrower or lower than a twentieth of it are no words.
extern int TextReadingResolution;

// The playback vocabulary belongs to a later part of the program; it installs
// its lookup here (kind and value as LookUpPlaybackWord gives them). Without
// one, the matchers go straight to their word lists.
using PlaybackWordLookup = bool (*)(const wchar_t* text, int* kind, int* value);
void SetPlaybackWordLookup(PlaybackWordLookup lookup);

// Each matcher decides whether text is a marking of its kind and writes a
// normalised copy into output (capacity characters with the terminator, at
// least 1). The tempo matcher may turn a "j" misread for a note glyph in text
// into the quarter-note glyph.
bool MatchTempoWords(wchar_t* text, const RECT& box, wchar_t* output, int capacity);
bool MatchTechniqueWords(const wchar_t* text, const RECT& box, wchar_t* output, int capacity);
bool MatchExpressionWords(const wchar_t* text, const RECT& box, wchar_t* output, int capacity);

struct StyleMarks {
    bool markB;  // 15
    bool markA;  // 13
};
StyleMarks ReadStyleMarks(const wchar_t* text);

const int kNormalisedWordChars = 511;
// A word in its display case: mostly lower case keeps its first letter and
// loses its other capitals, otherwise all capitals; a Roman numeral i to x at
// the start or after a space becomes upper case. The result lives in a buffer
// of the module (at most 511 characters), valid until the next call.
const wchar_t* NormaliseWordCase(const wchar_t* word);

// 1 for an empty text or one that looks like a word or number (a vowel, a digit
// or one hyphen) of fewer than two letters; 0 for such a text of two or more
// letters; 2 for a letter group without vowels, like a misread symbol.
int ClassifyWordShape(const wchar_t* text);

// Copies a text with its terminator, cut to capacity characters with it.
void CopyItemText(const wchar_t* source, wchar_t* destination, int capacity);
// Every upper-case letter to lower case, in place.
void LowercaseText(wchar_t* text);
