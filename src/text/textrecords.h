// textrecords.h: the page's text item records and their tables. Portable (no
// Windows header), so that page reading's core also builds natively, where
// wchar_t is wider and the records larger.
#pragma once

#include <cstdint>
#include <cwchar>

const int kMaxTextItems = 256;  // long items per page
const int kMaxShortTextItems = 1280;
const int kTextItemChars = 256;  // with the terminator
const int kShortTextItemChars = 16;

// The meaning interpretation gives an item (its `type`).
enum TextItemType : int32_t {
    kTextUnread = 0,
    kTextItemTitle = 1,
    kTextItemComposer = 2,
    kTextItemLyricist = 3,
    kTextItemCopyright = 4,
    kTextItemPageNumber = 5,
    kTextItemExpression = 6,
    kTextItemTechnique = 7,
    kTextItemTempo = 8,
    kTextStaffMisc = 9,
    kTextItemChordSymbol = 10,
    kTextTupletNumber = 11,
    kTextLyricSyllable = 13,
    kTextItemFingering = 16,
    kTextItemSubtitle = 17,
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
#if WCHAR_MAX == 0xFFFF
static_assert(sizeof(TextItem) == 536 && sizeof(ShortTextItem) == 56, "the page side's record sizes");
#endif

// The page's two item arrays and their counts as their owner (page reading or
// the handwriting conversion) hands them over.
struct TextItemTables {
    ShortTextItem* shortItems;
    int32_t shortCount;
    TextItem* longItems;
    int32_t longCount;
};
