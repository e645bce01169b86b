// pagewithtexts.h: a page's records together with its slur, hairpin, text
// and frame tables, for the tests of what the assembly writes around chords
// and rests. Text interpretation's records come with this header.
#pragma once

#include <cwchar>
#include <string>
#include <vector>

#include "pagerecords.h"
#include "reading/core/workingset.h"
#include "text/textrecords.h"

namespace building_test {

// A page's records with the slur, hairpin, text and frame tables.
struct PageWithTexts : PageRecords {
    std::vector<ShortTextItem> shortItems = std::vector<ShortTextItem>(64);
    std::vector<TextItem> longItems = std::vector<TextItem>(8);
    std::vector<SlurRecord> slurs = std::vector<SlurRecord>(8);
    std::vector<HairpinRecord> hairpins = std::vector<HairpinRecord>(4);
    std::vector<GuitarFrameRecord> frames = std::vector<GuitarFrameRecord>(4);
    int slurCount = 0;

    PageWithTexts() { Stave(0, 1); }

    // A short item of `type` with its box and baseline; its index.
    int Short(int type, const wchar_t* text, int left, int top, int baseline) {
        ShortTextItem& t = shortItems[shortTextCount];
        t = {};
        std::wcsncpy(t.text, text, kShortTextItemChars - 1);
        t.type = type;
        t.left = int16_t(left);
        t.right = int16_t(left + 20);
        t.top = int16_t(top);
        t.bottom = int16_t(top + 20);
        t.baseline = int16_t(baseline);
        return shortTextCount++;
    }
    int Long(int type, const std::wstring& text, int left, int baseline) {
        TextItem& t = longItems[textCount];
        t = {};
        std::wcsncpy(t.text, text.c_str(), kTextItemChars - 1);
        t.type = type;
        t.left = int16_t(left);
        t.right = int16_t(left + 200);
        t.top = int16_t(baseline - 20);
        t.bottom = int16_t(baseline);
        t.baseline = int16_t(baseline);
        return textCount++ | 0x1000;
    }
    int Slur(int leftX, int leftY, int rightX, int rightY) {
        slurs[slurCount] = {int16_t(leftX), int16_t(leftY), int16_t(rightX), int16_t(rightY), 10, 0x85};
        return slurCount++;
    }
    static void Attach(NoteItem* items, int16_t* count, int code, int32_t link) {
        NoteItem& item = items[(*count)++];
        item = {};
        item.code = int16_t(code);
        item.value = link;
    }
    static void Attach(NoteRecord& n, int code, int32_t link) { Attach(n.items, &n.itemCount, code, link); }
    static void Attach(SymbolRecord& s, int code, int32_t link) { Attach(s.items, &s.itemCount, code, link); }

    bool Assemble(int firstStave = 0) {
        return AssembleStaveGroupStreams(symbols.data(), symbolCount, notes.data(), noteCount, slurs.data(),
                                         hairpins.data(), shortItems.data(), &shortTextCount,
                                         longItems.data(), &textCount, frames.data(), staves, firstStave,
                                         staveCount, false);
    }
};

}  // namespace building_test
