// textitems.h: the page's text items, every text found on a page and every
// named mark treated like one, in two fixed-size records that differ only in
// the length of their text. The page text pass and the handwriting conversion
// append them; interpretation changes them in place and never reorders them;
// score building writes them into the score. Also the two overlap tests that
// interpretation runs between items.
#pragma once

#include <windows.h>

#include <cstdint>

const int kMaxTextItems = 256;  // long items per page
const int kMaxShortTextItems = 1280;
const int kTextItemChars = 256;  // with the terminator
const int kShortTextItemChars = 16;

// The meaning interpretation gives an item (its `type`).
enum TextItemType : int32_t {
    kTextUnread = 0,
    kTextTitle = 1,
    kTextComposer = 2,
    kTextLyricist = 3,
    kTextCopyright = 4,
    kTextPageNumber = 5,
    kTextExpression = 6,
    kTextTechnique = 7,
    kTextTempo = 8,
    kTextStaffMisc = 9,
    kTextChordSymbol = 10,
    kTextTupletNumber = 11,
    kTextLyricSyllable = 13,
    kTextFingering = 16,
    kTextSubtitle = 17,
    kTextBelowLastStave = 18,
    kTextCoda = 19,
    kTextSegno = 20,
    kTextEnding = 21,
    kTextFirstNamedSymbol = 50,  // pedal engage ... inverted turn, 50 to 57
    kTextLastNamedSymbol = 57,
    kTextPending = 100,  // a title or credit, decided with the page's last stave group
    kTextDiscarded = 255,
};

// First characters that mark an item made from a recognised mark: a repeat
// word ("CODA", "SEGNO", "ENDING" and its label) or a named symbol
// ("PEDALENGAGE", "TRILL", ...); the word follows directly.
const wchar_t kRepeatWordMarker = 0xFFFF;
const wchar_t kNamedSymbolMarker = 0xFFFE;

// Items made from the engine's results; most recognisers leave them alone.
const uint8_t kTextItemProtected = 0x01;

template <int Chars>
struct PageTextItem {
    wchar_t text[Chars];               // with its terminator; style marks may stand in front
    int32_t requestedType;             // a hint: 13 for words of a lyric row, the wanted type for ink
    int32_t type;                      // TextItemType, kTextUnread when made
    int16_t left, top, right, bottom;  // page pixels
    int16_t baseline;
    int16_t style;  // maker's style code; its low byte goes into the text token
    uint8_t flags;  // kTextItemProtected; no other bit has a meaning
};
using TextItem = PageTextItem<kTextItemChars>;
using ShortTextItem = PageTextItem<kShortTextItemChars>;
static_assert(sizeof(TextItem) == 536 && sizeof(ShortTextItem) == 56, "the page side's record sizes");

// The page's two item arrays and their counts as their owner (page reading or
// the handwriting conversion) hands them over.
struct TextItemTables {
    ShortTextItem* shortItems;
    int32_t shortCount;
    TextItem* longItems;
    int32_t longCount;
};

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
