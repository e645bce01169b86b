// chordgrouping.h: the geometric tests by which the stream assembly decides,
// from recognised noteheads alone, the order of events on a staff, which
// notes make one chord and which stand side by side as two voices at one
// moment. They read the note records and write nothing.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"

// HandwrittenPageFlag and TracksLayoutActive (noterecords.h) widen the
// tolerances and order notes by their heads.

// The doubt the assembly gives a record it has written.
const int16_t kDoubtWritten = 10;

// A live note: below the doubt that makes a record no note.
inline bool NoteIsLive(const NoteRecord& n) { return n.doubt <= kDoubtAccepted; }
// The head sits on the usual side of its stem: left of an up-stem, right of a
// down-stem.
inline bool NoteOnNormalSide(const NoteRecord& n) { return n.stemDown ? n.stemRight == 0 : n.stemRight != 0; }
// Records the head's side; set the stem direction first.
inline void SetNoteOnNormalSide(NoteRecord& n, bool normal) {
    n.stemRight = uint8_t(n.stemDown ? !normal : normal);
}
// A note with a stem: duration up to a half.
inline bool NoteHasStem(const NoteRecord& n) { return n.duration <= kDurationHalf; }

// GetNoteAnchorX (noterecords.h) gives the x by which notes are ordered.

// Verdicts of JudgeChordOverlap.
const int kNotesSeparate = 0;
const int kNotesNearlyOverlap = 1;  // within the allowance only
const int kNotesOverlap = 2;        // boxes overlap, or one column

// Whether note b can share a moment with note a. With `neighbourCheck`, a
// third live note starting inside b's box separates notes whose stems differ.
int JudgeChordOverlap(const NoteRecord* notes, int noteCount, const SymbolRecord* symbols, int symbolCount,
                      int a, int b, int unit, bool neighbourCheck, int staveKind);

// True when the stems of a and b, pointing apart, still reach each other's
// heads (always true for equal stem directions or stemless notes).
bool HeadExtentsOverlap(const NoteRecord* notes, int a, int b, float halfSpace);

// True when a and b stand close enough in x to be heads of one chord.
bool NotesWithinDistance(const NoteRecord* notes, int a, int b, float distance);
