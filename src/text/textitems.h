// textitems.h: the page's text items, every text found on a page and every
// named mark treated like one, in two fixed-size records that differ only in
// the length of their text. The page text pass and the handwriting conversion
// append them; interpretation changes them in place and never reorders them;
// score building writes them into the score. Also the two overlap tests that
// interpretation runs between items.
#pragma once

#include "foundation/portablewin.h"

#include <cstdint>

#include "text/textrecords.h"

// True when an item that stands for a repeat sign or named symbol (types 19
// to 21 and 50 to 99, or a marker as first character) overlaps box strictly
// both ways and is wider than three quarters of it: the text under it is part
// of that mark.
bool IsUnderSymbolItem(const RECT& box, const TextItemTables& items);

enum class AbsorbMode {
    kAbsorb,   // lyrics: the syllable takes over a trailing "_" or "-"
    kStrict,   // named symbols: a word of more than 3 characters wins
    kDiscard,  // expression and chord symbols
};

// A protected item at box claims the unprotected items over it (horizontally
// overlapping, and overlapping with the middle half of their height), short
// items first, marking them discarded; in absorb mode text (capacity
// characters with the terminator) may take over their trailing "_" or "-".
// Returns true, leaving the items not yet reached as they are, at the first
// overlapping item that shows the protected item is the one to refuse: in
// absorb mode a copyright or a text much longer than text, in strict mode a
// text of more than 3 characters.
bool AbsorbOverlappingTexts(TextItemTables& items, const RECT& box, wchar_t* text, int capacity,
                            AbsorbMode mode);
