// typesetink.h: recognised bars replaced by ink the program writes itself.
// A bar's recognised notes are engraved as a one-bar score (the staves of
// typesetstaves.h), and the engraving is written back into the bar as strokes
// by the same writers that write the main score as ink (notationwriting.h):
// the user's handwriting in the bar gives way to typeset strokes (flag
// kStrokeTypeset) that carry the items the recogniser would give them.
// Handwritten slurs, ties and hairpins over notes that are merely re-drawn
// stay (kStrokeItemsGiven) and are fitted to the new heads.
//
// UI thread; the walks take InkStoreMutex, and the score view's globals the
// engraving borrows are given back before it is released.
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"

// Typesets the recognised bars of `part` (-1: every part). With `interval` 0
// only the bars their flags and the placement select: a bar marked typeset
// now (kBarTypesetNow); in the overlaid-and-typeset placement a bar whose
// alignment changed once it is left, and the plain handwriting of every other
// bar but the current one (the current bar too with `keepCurrent`, or once it
// is marked kBarNotationChanged). Any other interval writes every bar of the
// part again, its notes re-spelled `interval` semitones higher, and asks for
// the bars to be recognised again. A bar still waiting for recognition keeps
// its handwriting: its notes are not yet the ink's. The undo step goes to
// `undoTarget` through the bar columns' undo hooks. Returns the bars typeset.
int32_t TypesetRecognisedBars(void* undoTarget, int32_t part, int32_t interval, bool keepCurrent);

// Fits every slur of the bar (its first item a slur with a payload) to the
// notes under its two ends: the slur is moved to pass a staff space clear of
// them, above or below as it curves.
void FitSlursToNotes(InkBar* bar, int32_t part);
// Lays out every beam group of the bar from its stems (items of one link
// carrying a beam count): the stem ends on one straight line clear of the
// notes, and beam strokes between neighbouring stems, partial beams where
// only one of two has a level.
void LayoutBeamGroup(InkBar* bar, int32_t part);
// The layout of typeset ink after it is written: the beams of the stems from
// `from` on (null: the bar's every stroke), then every ink of the bar kept
// within the part's staves.
void RefreshTypesetBarLayout(InkBar* bar, int32_t part, const InkStroke* from);
// The layout of every bar of every part, as a score written as ink needs it
// (its writers leave beams to this pass): beams laid out and the ink kept
// within the staves, then slurs fitted to the notes and the ink kept within
// the staves again. Running it twice adds nothing: a laid-out stem carries no
// beam count any more.
void RefreshAllBarLayouts();
