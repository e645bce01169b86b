// insertion.h: every edit that adds a token to the score or overwrites one.
// A command or click first fixes where the insertion goes (SetInsertionPoint),
// fills the template of the token's kind and calls InsertTemplateAtCursor,
// which writes the template into the staff's stream and keeps the page starts,
// hit boxes, rows' first boxes and placement entries in step. Bar lines, time
// signatures, multi-bar rests of two bars or more and keys entered with Ctrl
// reach every staff of the page at the same bar. UI thread.
#pragma once

#include <cstdint>

#include "score/score.h"

// 1 while the insertion point lies before CurrentObject, 0 after it.
extern uint8_t InsertBefore;
// The placement (page units) the next inserted token's entry receives.
extern ScoreIndexEntry InsertionBox;
// The pointer x in page units, as SetInsertionPoint found it; the bar-level
// path places its tokens by it.
extern int32_t InsertionX;
// "Rewrite notes" of the Clef dialog: a clef or key inserted or deleted keeps
// the sounding pitches of the notes after it.
extern uint8_t RewriteNotes;

// Fixes CurrentObject, InsertBefore, InsertionBox and the current template
// from the hover state. False when the current row holds no eligible object.
bool SetInsertionPoint(bool keepTemplates);
// Inserts the current template at CurrentObject (replace: overwrites its
// token); with "Rewrite notes" a clef or key is written over the run of equal
// clefs or keys after it. Nothing while CurrentObject is -1.
void InsertTemplateAtCursor(bool replace, bool applyVoice, bool takeSnapshot, bool reattach, bool ignoreCtrl);
// The insert routine behind it. A page whose tables are full (4096 hit boxes
// or entries) refuses a new object with a message and changes nothing; a
// stream that cannot grow shows 10000 and changes nothing.
void InsertTokenAtCursor(bool replace, bool applyVoice, bool takeSnapshot, bool reattach, bool ignoreCtrl);
// The bar-level path: the template goes into every staff (keys: every
// non-tablature staff) of the page at the same row and bar.
void InsertBarLevelToken(bool replace);
// Write the current template into another staff for the bar-level path.
void InsertTokenOnStaff(int32_t offset, int staff, int index, int x0, int x1, int y0, int y1, bool atBarEnd);
void ReplaceTokenOnStaff(int32_t offset, int staff, int x0, int x1, int y0, int y1);

// Texts: note-anchored subtypes keep an offset from their chord or rest,
// page texts an absolute position in staff 0.
bool IsPlainTextSubtype(int subtype);
bool IsPageTextSubtype(int subtype);
// Inserts or rewrites the current text, moving it between the two classes
// when the subtype asks; false when no current object or target exists.
bool InsertTextObject(const wchar_t* text, int subtype, bool takeSnapshot);
// The current text template, a page text, goes into staff 0 of the current
// page as a new object at the end of the hit-box list, its box at view point
// (x, y), and becomes the cursor object (and joins a selection). False, with
// a message, when the page's tables or the stream have no room.
bool InsertPageTextAt(int x, int y, bool takeSnapshot);
// Writes the text template: note-anchored x, y as view offsets, page texts
// as view positions.
void BuildTextTemplate(const wchar_t* text, int subtype, int x, int y);

// The token at (staff, offset) is the cursor object or selected.
bool IsObjectSelected(int staff, int32_t offset);
// The first n notehead flags are set, n the chord's head count (31 for no
// token or a token that is not a chord).
bool AreAllNoteheadsSelected(const uint8_t* token);

// Ctrl as the insert and delete routines see it; tests answer for the keyboard.
bool ControlKeyHeld();
void SetControlKeyQueryForTesting(bool (*query)());

// What ends every completed token edit: the page realigned (unless
// barLevel), its working data saved, the view repainted, the score marked
// unsaved, the page's new mark cleared; with a snapshot taken, the ring told.
void FinishTokenEdit(bool takeSnapshot, bool barLevel);
