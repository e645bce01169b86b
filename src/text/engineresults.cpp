// engineresults.cpp: the four converters of the engine's results.
#include "text/engineresults.h"

#include <cstring>

#include "engine/core/resultread.h"

namespace {

// Turns one stave's recognised lyrics, dynamics, repeat words and symbols into text items for the
// interpretation step. Each converter walks its results by index, builds a text and a 32-bit box,
// skips the result if the box is out of range, and hands the rest to Place, which picks a table
// and writes the record through Fill. The counts in TextItemTables are the shared state:
// converters add behind whatever is there, so calls for several staves accumulate. Running out of
// room ends the work early instead of overwriting records.
const int kStyleDynamic = 19;
const int kStylePlain = 16;
const int kStyleEnding = 1;  // an ending's length in bars

// The characters 0x80..0x9F of the Windows Latin code page the engine's
// texts are in; the rest of the page is Latin-1.
const uint16_t kWindowsLatin80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Guards the narrowing casts in Fill: 40000, for instance, would come out of int16_t as -25536 and
// put the item off the page.
bool Fits16(int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// Edges stay 32 bits wide here because the converters enlarge boxes after reading them. Fits must
// be asked on the finished box, before Place, since Fill casts without checking.
struct ItemBox {
    int32_t left, top, right, bottom, baseline;
    bool Fits() const {
        return Fits16(left) && Fits16(top) && Fits16(right) && Fits16(bottom) && Fits16(baseline);
    }
};

template <int Chars>
void Fill(PageTextItem<Chars>& item, const wchar_t* text, const ItemBox& box, int style, int requested) {
    // Clears the whole record first, so fields not set below, and the characters behind the text,
    // are zero even when a slot is reused.
    std::memset(static_cast<void*>(&item), 0, sizeof item);
    int n = 0;
    // Stops one short of the array so the terminator fits; a longer text is cut, not rejected.
    for (; text[n] && n < Chars - 1; n++) item.text[n] = text[n];
    item.text[n] = 0;
    item.requestedType = requested;
    // Left unread on purpose of the later step: Chain in interpretation.cpp takes up only unread
    // or pending items.
    item.type = kTextUnread;
    item.left = int16_t(box.left);
    item.top = int16_t(box.top);
    item.right = int16_t(box.right);
    item.bottom = int16_t(box.bottom);
    item.baseline = int16_t(box.baseline);
    item.style = int16_t(style);
    item.flags = kTextItemProtected;
}

// The converters act only on kNoRoom, which tells them to stop adding.
enum class Placed { kShort, kLong, kNoRoom };

// The short record while the text fits it and there is room, else the long.
Placed Place(TextItemTables* items, const wchar_t* text, bool fitsShort, const ItemBox& box, int style,
             int requested) {
    // The count is raised as the slot is taken, so it equals the number of filled records when
    // Fill returns.
    if (fitsShort && items->shortCount < kMaxShortTextItems) {
        Fill(items->shortItems[items->shortCount++], text, box, style, requested);
        return Placed::kShort;
    }
    // Reached by long texts and also by short ones once the short table is full, so a short text
    // may sit in a long record.
    if (items->longCount < kMaxTextItems) {
        Fill(items->longItems[items->longCount++], text, box, style, requested);
        return Placed::kLong;
    }
    return Placed::kNoRoom;
}

// A word behind a marker (a repeat word or a named symbol).
void Marked(wchar_t marker, const char* word, wchar_t* out) {
    // `out` needs room for the word plus two: marker and terminator. The longest word passed in,
    // PEDALVARIABLE with 13 letters, takes 15 of the callers' 16 characters.
    out[0] = marker;
    int n = 0;
    for (; word[n]; n++) out[n + 1] = wchar_t(word[n]);
    out[n + 1] = 0;
}

// Expects left, top, right, bottom, and uses the top edge as the baseline.
ItemBox MarkBox(const int32_t box[4]) { return {box[0], box[1], box[2], box[3], box[1]}; }

}  // namespace

void ConvertEngineLyrics(int32_t system, int32_t stave, TextItemTables* items) {
    const int32_t lines = engine::GetResultLyricLineCount(system, stave);
    for (int32_t l = 0; l < lines; l++) {
        const engine::ResultLyricLine line = engine::GetResultLyricLine(system, stave, l);
        const int32_t elements = engine::GetResultLyricElementCount(system, stave, l);
        // The line's box is kept top, left, bottom, right: its middle row.
        const int32_t baseline = (line.box[0] + line.box[2]) / 2;
        for (int32_t e = 0; e < elements; e++) {
            const engine::ResultLyricElement element = engine::GetResultLyricElement(system, stave, l, e);
            // One more than the source array, because a text may fill that array with no zero at
            // its end.
            wchar_t text[sizeof element.text + 1];
            int n = 0;
            for (; n < int(sizeof element.text) && element.text[n]; n++) {
                // Plain char may be signed; without the cast, codes from 0x80 up would be negative
                // and miss the range test below.
                const uint8_t c = uint8_t(element.text[n]);
                // 0x92 reads entry 18 and gives 0x2019, the right single quotation mark; 0xE9 lies
                // outside the table's range and passes unchanged.
                text[n] = wchar_t(c >= 0x80 && c < 0xA0 ? kWindowsLatin80[c - 0x80] : c);
            }
            text[n] = 0;
            // The element's box, unlike the line's, runs left, top, right, bottom. It is enlarged
            // by a quarter of its height above and a third below: rows 100 to 124 become 94 to
            // 132.
            const int32_t h = element.box[3] - element.box[1];
            const ItemBox box{element.box[0], element.box[1] - h / 4, element.box[2], element.box[3] + h / 3,
                              baseline};
            // Drops this syllable alone; the next ones on the line are still tried.
            if (!box.Fits()) continue;
            // The low two bits of the line's style are added to the plain style, giving 16 to 19.
            // The strict comparison on n keeps a place for the terminator in the short record.
            if (Place(items, text, n < kShortTextItemChars, box, kStylePlain + (line.style & 3),
                      kTextLyricSyllable) == Placed::kNoRoom)
                break;  // the rest of this line finds no room either
        }
    }
}

// The engine's type is the index into the text table, so the order of entries must not change:
// type 7 gives "mf". Types 0 and 1 have no text and are skipped along with types outside the
// table.
void ConvertEngineDynamics(int32_t system, int32_t stave, TextItemTables* items) {
    static const wchar_t* const kDynamicTexts[] = {nullptr, nullptr, L"pppp", L"ppp", L"pp",   L"p",  L"mp",
                                                   L"mf",   L"f",    L"ff",   L"fff", L"ffff", L"fp", L"sf",
                                                   L"fz",   L"sfz",  L"sffz", L"sfp", L"sfpp"};
    const int32_t count = engine::GetResultDynamicCount(system, stave);
    for (int32_t i = 0; i < count; i++) {
        const engine::ResultItem d = engine::GetResultDynamic(system, stave, i);
        if (d.type < 0 || d.type >= int32_t(sizeof kDynamicTexts / sizeof kDynamicTexts[0]) ||
            !kDynamicTexts[d.type])
            continue;
        // The top is raised by a third of the height and the bottom serves as baseline: rows 100
        // to 130 become 90 to 130 with baseline 130.
        const ItemBox box{d.box[0], d.box[1] - (d.box[3] - d.box[1]) / 3, d.box[2], d.box[3], d.box[3]};
        if (!box.Fits()) continue;
        // These texts have at most four letters and may go into either table, so no room means
        // both are full and the remaining dynamics can be given up.
        if (Place(items, kDynamicTexts[d.type], true, box, kStyleDynamic, 0) == Placed::kNoRoom) return;
    }
}

void ConvertEngineFlowControls(int32_t system, int32_t stave, TextItemTables* items) {
    static const char* const kWords[] = {"CODA", "SEGNO", "ENDING1", "ENDING2", "ENDING3", "ENDING4"};
    const int32_t count = engine::GetResultFlowControlCount(system, stave);
    for (int32_t i = 0; i < count; i++) {
        const engine::ResultItem f = engine::GetResultFlowControl(system, stave, i);
        // The type indexes kWords directly, so it is checked at both ends first.
        if (f.type < 0 || f.type >= int32_t(sizeof kWords / sizeof kWords[0])) continue;
        wchar_t text[16];
        Marked(kRepeatWordMarker, kWords[f.type], text);
        const ItemBox box = MarkBox(f.box);
        if (!box.Fits()) continue;
        // Types 2 to 5 are the endings, whose style field carries a bar count; type 2, "ENDING1",
        // gets 1. The two signs before them get the plain style.
        if (Place(items, text, true, box, f.type >= 2 ? kStyleEnding : kStylePlain, 0) == Placed::kNoRoom)
            return;
    }
}

// Type numbers follow the order of kWords, the same order AddInkOrnamentItem uses for handwritten
// symbols. The marker in front lets Chain send the item straight to the named-symbol recogniser.
void ConvertEngineFloatingSymbols(int32_t system, int32_t stave, int32_t pageStave, TextItemTables* items) {
    static const char* const kWords[] = {"PEDALENGAGE",  "PEDALRELEASE", "PEDALVARIABLE", "TRILL",
                                         "MORDENTUPPER", "MORDENTLOWER", "TURN",          "TURNINVERTED"};
    const int32_t count = engine::GetResultFloatingSymbolCount(system, stave);
    for (int32_t i = 0; i < count; i++) {
        const engine::ResultFloatingSymbol f = engine::GetResultFloatingSymbol(system, stave, i);
        if (f.type < 0 || f.type >= int32_t(sizeof kWords / sizeof kWords[0])) continue;
        wchar_t text[16];
        Marked(kNamedSymbolMarker, kWords[f.type], text);
        const ItemBox box = MarkBox(f.box);
        if (!box.Fits()) continue;
        // "TURNINVERTED" and its marker are 13 characters: every word fits
        // the short record.
        if (Place(items, text, true, box, pageStave, 0) == Placed::kNoRoom) return;
    }
}
