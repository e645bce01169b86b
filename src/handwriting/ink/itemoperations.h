// itemoperations.h: the item rules (strokeitems.h, itemlinks.h) on the ink
// store: each takes InkStoreMutex itself and resolves a null bar to the
// current part's current bar and a part index of kCurrentInkPart to the
// current part.
#pragma once

#include <cstdint>

#include "handwriting/ink/itemlinks.h"
#include "handwriting/ink/strokeitems.h"

// Re-evaluates the items and links of the bar after an operation (see
// RelinkOperation).
void RelinkBarItems(int32_t operation, InkBar* bar, InkStroke* stroke);
// The stroke gets the symbol of a palette code: a predefined symbol's link,
// or (index < 0) one new item of the code in place of its items and link, or
// the item at that index retyped when it is of the code's class.
void SetStrokeItemSymbol(InkBar* bar, InkStroke* stroke, int32_t code, int32_t groupId, int itemIndex);
// The symbol gesture over the current bar's selected strokes; the bar is
// re-linked and recognition scheduled.
void RetypeSelectedStrokes(int32_t code, bool keepItems);
// Keeps the stroke inside its part's staves (part < 0: only the item boxes
// follow the stroke).
void FitStrokeIntoPart(InkStroke* stroke, int32_t part);
// Keeps the bar's ink with items inside the bar's own staves.
void ClampBarInkToStaves(InkBar* bar, int32_t part);

// The item the library's callback asks about, on the episode bar: by stroke
// id, or (stroke id 255 or -1) the item of that type nearest to the query box
// (episode raster coordinates, moved by `origin` into the bar's). Null when
// none, or when its stroke carries no given or recognised items (0x800).
StrokeItem* FindEpisodeItem(int32_t strokeId, bool noteOnly, const InkBox* box, int32_t type,
                            InkPoint origin);
// The part x of the note group nearest to x (only at or right of x with
// atOrAfter), its leftmost item's left edge; -1 when none.
int32_t FindNearestNoteX(InkBar* bar, int32_t x, bool atOrAfter);
