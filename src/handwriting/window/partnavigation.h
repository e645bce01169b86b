// partnavigation.h: the small services of the handwriting area that pen
// input, the painters and the part buttons share: which staff of a two-staff
// part has the focus, which part lies in the middle of the view, whether a
// part is in view, duplicating a part and checking a part's name.
//
// Parts are part indexes (kCurrentInkPart or -1: the current part); y values
// are the part's ink units unless said otherwise. UI thread.
#pragma once

#include <cstdint>

// In a two-staff part the staff nearer y gets the focus (CurrentInkStaff);
// when that changed and the part is taller than the view, the view follows.
void FocusStaffAtY(int32_t y);
// Makes a part current and scrolls it into view; -1 (or the current part)
// keeps the current part and only settles the view. Choosing another part
// stops what plays, forgets what the last press left in the part left (its
// selection, an armed symbol, the first tap of a double tap) and keeps the
// ink at the window's centre where it is when the staff count changes;
// nothing changes part while a press drags. The
// view scrolls when forced, always with a panel of its own, otherwise only
// when the part is not wholly in view (its top under the toolbar strip
// counts as out of view), and never with keepView. The part lands a
// little above the middle of the view (its whole instrument while the
// part-edit buttons show and it fits; a tall two-staff part a sixth of its
// height towards its current staff), at once when immediate (always in the
// formatted display), else by the 10 ms scroll animation. A part-list fling
// still moving leaves the view alone.
void SelectPart(int32_t part, bool immediate, bool forceScroll, bool keepView);
// With a panel of its own, the staff nearest the middle of the view becomes
// the current staff and its part the current part.
void SelectPartAtViewCentre();
// The part's top edge shows: inside the view and, overlaid, below the
// toolbar strip.
bool IsPartTopShown(int32_t part);
// Whole: the part lies entirely in the view; otherwise it overlaps it.
bool IsPartInView(int32_t part, bool whole);
// A copy of the part, with its ink, after the last part of its instrument;
// it becomes the current part. False when the area holds 64 parts already.
bool DuplicatePart(int32_t part);
// A part name: 1 to 127 letters, digits, spaces and punctuation.
bool IsValidInstrumentName(const wchar_t* text);
