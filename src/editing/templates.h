// templates.h: the insertion templates, one small buffer per token kind that
// holds one complete token, and the appliers that write the user's choices of
// clef, key, time, bar rest, bar line and tuplet into them as exact token
// bytes and put the current template into the score: over the cursor object,
// over every selected object of its kind (one undo step), or, when nothing
// fits, by switching the score view to insert mode so that the next click
// places it. UI thread.
#pragma once

#include <cstdint>

// The template buffers by token kind (kind 3 holds the time signature's two
// bytes; the text buffer holds the longest text token) and the kind of the
// current one (-1: none).
const int kInsertionTemplateBytes = 1024;
extern uint8_t InsertionTemplates[8][kInsertionTemplateBytes];
extern int CurrentTemplateKind;

// 1 while the current template is known to fit the cursor object (a click
// handler checked it before a popup choice); ApplyTemplateToSelection clears it.
extern uint8_t TemplateChecked;
// The Tuplet dialog's Bracket box; the setting "Bracket tuplets" is read
// through TupletBracketSetting.
extern uint8_t TupletBracketOption;
// The Time Signature dialog's "Hide" box.
extern uint8_t HideTimeSignatureOption;

// The defaults of every template (a normal bar line, a treble clef, one
// flat, common time, an empty quarter chord, a quarter rest, a triplet, an
// empty text); then the undo ring is emptied.
void ResetInsertionTemplates();
// Makes template `kind` current (0..7).
void UseInsertionTemplate(int kind);

// Whether template p may overwrite token q.
bool CanReplaceWith(const uint8_t* p, const uint8_t* q);

// Puts the current template into the score (see the header comment).
void ApplyTemplateToSelection();

// Choices 0..6 of the bar-line popup (commands 52000..52006); another choice
// applies the template as it is.
void ApplyBarlineStyle(int choice);
// Choices 0..16 of the Clef dialog and the clef popup (commands 53000..53016);
// another choice applies the template as it is.
void ApplyClef(int choice);
// The Clef dialog's list index for the clef at the cursor; `choice` is kept
// when the cursor holds no clef.
int FindClefChoice(int choice);
// Choices 0..14: seven flats, none, seven sharps; negative choices do nothing.
void ApplyKeySignature(int choice);
// Denominator code 7 - log2 of the denominator; symbol: common time or alla
// breve; the hidden bit from HideTimeSignatureOption.
void ApplyTimeSignature(int numerator, int denominatorCode, bool symbol);
// A rest of 1..1023 whole bars in CurrentVoice.
void ApplyMultirest(int bars);

// A tuplet of `count` notes (2..127; others do nothing) in the time of
// `normalCount` (0: the usual count), put before the cursor note.
void ApplyTuplet(int count, int normalCount, bool bracket);
// The tuplet in the attribute template placed before the cursor chord or
// rest; refused (10053, 10054 without a selection) inside another tuplet of
// its voice or where it would run into the next one.
void ApplyTupletAtCursor(uint8_t* tpl);
// The Tuplet dialog's command: on the cursor note, or else armed for the next
// click; 10055 for a count outside 2..127 or a normal count outside 0..126.
void ApplyTupletValues(int count, int normalCount);
// Every tuplet of the score takes the setting "Bracket tuplets".
void ApplyTupletBracketToAll();

// The note value of a chord or single rest in 128ths of a whole note and
// its voice; false for any other token.
bool NoteValueOf(const uint8_t* token, int* value, int* voice);
// Hit box `object` lies inside a tuplet of `voice` before it on its staff.
bool IsInsideTuplet(int object, int voice);
// A tuplet of `voice` starts within notated length n from `object` on.
bool TupletBlockedAhead(int object, int voice, int n);

// Where the setting "Bracket tuplets" is read (the shell's settings); unset: off.
void SetTupletBracketSetting(bool (*get)());
