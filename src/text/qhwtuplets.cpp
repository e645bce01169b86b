// qhwtuplets.cpp: the tuplet numbers of handwritten music, which the
// handwriting library finds instead of OCR, as short text items, so that they
// are interpreted like printed ones (see interpretation.h).
#include <cwchar>

#include "platform/qhw/qhwrecords.h"
#include "reading/core/qhwsource.h"
#include "text/interpretation.h"

bool AddQHWTupletItems(const StaveRecord* staves, int staveCount, int firstStave, ShortTextItem* shortItems,
                       int32_t& shortCount) {
    if (firstStave < 0 || firstStave >= staveCount) return true;
    const int system = staves[firstStave].system;
    for (int s = firstStave; s < staveCount && staves[s].system == system; s++) {
        int32_t counts[kQHWCountSlots];
        ReadQHWCounts(s, counts);
        for (int32_t i = 0; i < counts[kQHWCountTuplets] && shortCount < kMaxShortTextItems; i++) {
            uint8_t record[kQHWTupletBytes] = {};
            if (!ReadQHWRecord(QHWRecordKind::kTuplet, s, i, record)) return false;
            const int number = record[kQHWTupletNumber];
            const int left = QHWInt32(record, kQHWTupletBox), top = QHWInt32(record, kQHWTupletBox + 4);
            const int right = QHWInt32(record, kQHWTupletBox + 8),
                      bottom = QHWInt32(record, kQHWTupletBox + 12);
            if (number < 2 || right <= left) continue;
            ShortTextItem& item = shortItems[shortCount++];
            item = ShortTextItem{};
            std::swprintf(item.text, kShortTextItemChars, L"%d", number);
            item.left = int16_t(left);
            item.top = int16_t(top);
            item.right = int16_t(right);
            item.bottom = int16_t(bottom);
            item.baseline = item.bottom;
            item.type = kTextUnread;
            item.requestedType = kTextItemFingering;  // a small number over the notes
            item.style = 16;
        }
    }
    return true;
}
