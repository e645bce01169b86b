// qhwsymbols.cpp: symbol records from the handwriting library's results.
#include "reading/core/qhwsymbols.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/qhw/qhwrecords.h"
#include "reading/core/qhwsource.h"

namespace {

// Turns raw handwriting records into symbol records in the caller's table. ReadQHWPageSymbols
// drives one stave: it takes clefs, key signatures, rests and then bar lines from the current
// source, and hands each record to its converter. The converters reserve a slot through Append,
// which sets the box and confidence, and then fill in code, value or rows through the returned
// pointer. The table and its count are the state they share, and a full table makes Append return
// null, so the pointer is tested or the room checked beforehand.
const int16_t kKeyKindSharps = 1, kKeyKindFlats = 2;
const int kQHWFirstPause = 1, kQHWLastPause = 4;
const int16_t kItemPause = 144;
const int16_t kSymbolEndRepeat = 51, kSymbolStartRepeat = 50, kSymbolBothRepeat = 52;
const int16_t kQhwDoubleBarLine = 54;
const int16_t kBarlineTopRow = 4, kBarlineBottomRow = 12;

bool Full(int32_t count) { return count >= kMaxPageSymbols; }

// Appends one record with the box and confidence at `offset`; false when full.
SymbolRecord* Append(const uint8_t* record, int boxOffset, int confidenceOffset, const StaveRecord* staves,
                     int staveCount, SymbolRecord* symbols, int32_t* count, int staff, int stave) {
    if (Full(*count)) return nullptr;
    int32_t box[4];
    QHWBox(record, boxOffset, box);
    AppendSymbolRecord(staves, staveCount, symbols, *count, box, QHWInt32(record, confidenceOffset), staff,
                       stave);
    // The count goes up only once the record is filled, and the pointer stays on that record so
    // that the caller can finish it.
    return &symbols[(*count)++];
}

// A repeat outranks the line style: repeat 2 with style 4 gives the start repeat, not the final
// bar line. The style counts only when repeat is 0, and an unknown repeat value gives a plain bar
// line whatever the style.
int16_t CodeOfRepeatOrStyle(int32_t repeat, int32_t style) {
    switch (repeat) {
    case 0: break;
    case 1: return kSymbolEndRepeat;
    case 2: return kSymbolStartRepeat;
    case 3: return kSymbolBothRepeat;
    default: return kSymbolBarLine;
    }
    switch (style) {
    case 2: return kQhwDoubleBarLine;
    case 4: return kSymbolFinalBarLine;
    case 5: return kSymbolCodaGapBarLine;
    default: return kSymbolBarLine;
    }
}

// Writes the number's decimal digits from the left, each as its own record with the whole time
// signature's box, so digits of one number differ in code and order but not in place. 12 gives
// digit codes 1 and 2 on the same rows. A negative number is written as a single 0, and a table
// that fills midway keeps the digits already added.
void AppendQhwDigits(int32_t number, int16_t topRow, const uint8_t* time, const StaveRecord* staves,
                     int staveCount, SymbolRecord* symbols, int32_t* count, int staff, int stave) {
    for (char digit : std::to_string(std::max(0, number))) {
        SymbolRecord* r =
            Append(time, kQHWTimeBox, kQHWTimeConfidence, staves, staveCount, symbols, count, staff, stave);
        if (!r) return;
        r->code = int16_t(kSymbolTimeDigit0 + (digit - '0'));
        r->topRow = topRow;
        r->bottomRow = int16_t(topRow + 4);
    }
}

}  // namespace

int16_t MapQHWClefType(int32_t type) {
    // The codes skip 9, so this cannot be replaced by type + 1: type 7 gives 8, but type 8 gives
    // 10 and type 9 gives 11.
    static const int16_t kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
    if (type < 0 || type > 9) return kSymbolTrebleClef;
    return kCodes[type];
}

bool AddQHWClefSymbol(const uint8_t* clef, const StaveRecord* staves, int staveCount, SymbolRecord* symbols,
                      int32_t* count, int staff, int stave) {
    SymbolRecord* r =
        Append(clef, kQHWClefBox, kQHWClefConfidence, staves, staveCount, symbols, count, staff, stave);
    if (!r) return false;
    r->code = MapQHWClefType(QHWInt32(clef, kQHWClefType));
    r->value = QHWInt32(clef, kQHWClefOctave);
    return true;
}

bool AddQHWKeySignatureSymbol(const uint8_t* key, const StaveRecord* staves, int staveCount,
                              SymbolRecord* symbols, int32_t* count, int staff, int stave) {
    SymbolRecord* r =
        Append(key, kQHWKeyBox, kQHWKeyConfidence, staves, staveCount, symbols, count, staff, stave);
    if (!r) return true;
    int32_t kind = QHWInt32(key, kQHWKeyKind);
    r->code = kind == kKeyKindSharps  ? kSymbolKeySharps
              : kind == kKeyKindFlats ? kSymbolKeyFlats
                                      : kSymbolKeyNone;
    r->value = key[kQHWKeyCount];
    return true;
}

void ReadQHWRests(const StaveRecord* staves, int staveCount, int libraryStave, SymbolRecord* symbols,
                  int32_t* count, int staff, int stave) {
    int32_t counts[kQHWCountSlots];
    ReadQHWCounts(libraryStave, counts);
    std::vector<uint8_t> rest(kQHWRestBytes);
    // The test for a full table comes before every pass, which is why the pointer from Append is
    // used below without a null check.
    for (int i = 0; i < counts[kQHWCountRests] && !Full(*count); i++) {
        if (!ReadQHWRecord(QHWRecordKind::kRest, libraryStave, i, rest.data())) return;
        SymbolRecord* r = Append(rest.data(), kQHWRestBox, kQHWRestConfidence, staves, staveCount, symbols,
                                 count, staff, stave);
        int32_t duration = QHWInt32(rest.data(), kQHWRestDuration);
        if (QHWInt32(rest.data(), kQHWRestKind) == kQHWRestMultiBar) {
            r->code = kSymbolMultiBarRest;
            r->value = duration;
        } else {
            // The duration code is an offset from the 128th rest, so the rest codes must stay
            // consecutive: duration 3 gives the third code after it.
            r->code = int16_t(kSymbolRest128th + duration);
            r->value = rest[kQHWRestDots];
        }
        int32_t pause = QHWInt32(rest.data(), kQHWRestPause);
        // The symbol itself is already complete here; without a pause in range, or with its item
        // list full, it merely goes without the extra item.
        if (pause < kQHWFirstPause || pause > kQHWLastPause || r->itemCount >= kMaxNoteItems) continue;
        NoteItem& item = r->items[r->itemCount++];
        item = NoteItem{};
        item.left = r->left;
        item.right = r->right;
        // Left and right are taken from the symbol record, but top and bottom come from the
        // library's box, whose four 32-bit values put them at byte offsets 4 and 12.
        item.top = int16_t(QHWInt32(rest.data(), kQHWRestBox + 4));
        item.bottom = int16_t(QHWInt32(rest.data(), kQHWRestBox + 12));
        item.code = kItemPause;
        item.doubt = -5;
        item.staff = r->staff;
        item.weight = kWeightRecognised;
    }
}

int16_t GetQHWBarlineCode(const uint8_t* barline) {
    if (!barline) return kSymbolBarLine;
    return CodeOfRepeatOrStyle(QHWInt32(barline, kQHWBarlineRepeat), QHWInt32(barline, kQHWBarlineStyle));
}

// Widens from the given stave up and down while the neighbours have the same system, then adds the
// same box and code on each stave found. With stave 3 in a system of staves 2 to 4 and staff 7,
// the records go to staves 2, 3, 4 as staffs 6, 7, 8. They are added from the top, so a table that
// fills leaves the lower staves without one.
void AddQHWBarlineSymbols(const uint8_t* barline, const StaveRecord* staves, int staveCount,
                          SymbolRecord* symbols, int32_t* count, int staff, int stave) {
    int first = stave, last = stave;
    while (first > 0 && staves[first - 1].system == staves[stave].system) first--;
    while (last + 1 < staveCount && staves[last + 1].system == staves[stave].system) last++;
    int16_t code = GetQHWBarlineCode(barline);
    for (int s = first; s <= last; s++) {
        SymbolRecord* r = Append(barline, kQHWBarlineBox, kQHWBarlineConfidence, staves, staveCount, symbols,
                                 count, staff + (s - stave), s);
        if (!r) return;
        r->code = code;
        r->topRow = kBarlineTopRow;
        r->bottomRow = kBarlineBottomRow;
    }
}

void AddQHWTimeSignatureSymbols(const uint8_t* time, const StaveRecord* staves, int staveCount,
                                SymbolRecord* symbols, int32_t* count, int staff, int stave) {
    int32_t kind = QHWInt32(time, kQHWTimeKind);
    if (kind == 1 || kind == 2) {
        SymbolRecord* r =
            Append(time, kQHWTimeBox, kQHWTimeConfidence, staves, staveCount, symbols, count, staff, stave);
        if (!r) return;
        r->code = kind == 1 ? kSymbolCommonTime : kSymbolCutTime;
        r->topRow = 6;
        r->bottomRow = 10;
        return;
    }
    // Numerator digits go in before the denominator's, and the rows tell them apart: 12/8 makes
    // three records, 1 and 2 on rows 4 to 8, then 8 on rows 8 to 12.
    AppendQhwDigits(QHWInt16(time, kQHWTimeNumerator), 4, time, staves, staveCount, symbols, count, staff,
                    stave);
    AppendQhwDigits(QHWInt16(time, kQHWTimeDenominator), 8, time, staves, staveCount, symbols, count, staff,
                    stave);
}

int16_t GetInkBarlineSymbolCode(const InkBarlineItem* item, const InkBarlineItem* following,
                                int followingCount) {
    if (!item) return kSymbolBarLine;
    int16_t code = CodeOfRepeatOrStyle(item->repeatKind, item->lineStyle);
    if (item->endMark != 2) return code;
    for (int i = 0; i < followingCount; i++) {
        const InkBarlineItem& next = following[i];
        // Tested before the stop conditions, so the partner's own line style does not matter.
        // Items with no repeat, style or end mark are stepped over: followers {0,0,0} and {0,0,2}
        // give the end repeat, while {2,0,0} in front of them stops the search and leaves the
        // item's own code. A match replaces even a repeat code the item had itself.
        if (next.endMark == 2 && next.repeatKind == 0) return kSymbolEndRepeat;
        if (next.repeatKind != 0 || next.lineStyle != 0 || next.endMark == 1) break;
    }
    return code;
}

// Reads only key signature 0 and compares staff positions. For sharps the first position decides
// alone; an unknown position, another kind or a failed read hands back the caller's clef.
int16_t GuessClefFromQHWKey(int libraryStave, int16_t clef) {
    std::vector<uint8_t> key(kQHWKeySigBytes);
    if (!ReadQHWRecord(QHWRecordKind::kKeySig, libraryStave, 0, key.data())) return clef;
    int32_t kind = QHWInt32(key.data(), kQHWKeyKind);
    int32_t first = QHWKeyAccidental(key.data(), 0)[kQHWKeyAccidentalStaffPosition];
    int32_t second = QHWKeyAccidental(key.data(), 1)[kQHWKeyAccidentalStaffPosition];
    // A count of 0 or 1 means the second accidental's position must not be relied on.
    bool single = key[kQHWKeyCount] <= 1;
    if (kind == kKeyKindSharps) {
        switch (first) {
        case 36: return 2;
        case 34: return 8;
        case 35: return 5;
        case 30: return 6;
        default: return clef;
        }
    }
    if (kind != kKeyKindFlats) return clef;
    // First flats at 31 and 33 fit more than one clef, so the second one settles it. At 31, a
    // second at 34 gives clef 5 and any other gives 8; at 33, a second at 36 gives 6, at 29 gives
    // 8, and any other gives 2. A lone flat takes the first choice, 5 or 6.
    switch (first) {
    case 32: return 2;
    case 30: return 8;
    case 31: return single || second == 34 ? 5 : 8;
    case 33: return single || second == 36 ? 6 : second == 29 ? 8 : 2;
    default: return clef;
    }
}

bool ReadQHWPageSymbols(const StaveRecord* staves, int staveCount, SymbolRecord* symbols, int32_t* count,
                        int staff, int stave) {
    int32_t counts[kQHWCountSlots];
    ReadQHWCounts(stave, counts);
    std::vector<uint8_t> record(kQHWKeySigBytes);  // the largest of these records
    for (int i = 0; i < counts[kQHWCountClefs]; i++) {
        if (!ReadQHWRecord(QHWRecordKind::kClef, stave, i, record.data())) break;
        AddQHWClefSymbol(record.data(), staves, staveCount, symbols, count, staff, stave);
    }
    ReadQHWCounts(stave, counts);
    for (int i = 0; i < counts[kQHWCountKeys]; i++) {
        if (!ReadQHWRecord(QHWRecordKind::kKeySig, stave, i, record.data())) break;
        int32_t kind = QHWInt32(record.data(), kQHWKeyKind);
        // Other kinds are dropped here, although the converter itself would write them as the code
        // for no key.
        if (kind == kKeyKindSharps || kind == kKeyKindFlats)
            AddQHWKeySignatureSymbol(record.data(), staves, staveCount, symbols, count, staff, stave);
    }
    ReadQHWRests(staves, staveCount, stave, symbols, count, staff, stave);
    // Leaves before the bar-line count is used, since stored results would refuse each bar-line
    // read anyway.
    if (QHWStoredResultsInForce()) return true;
    ReadQHWCounts(stave, counts);
    for (int i = 0; i < counts[kQHWCountBarlines] && !Full(*count); i++) {
        if (!ReadQHWRecord(QHWRecordKind::kBarline, stave, i, record.data())) break;
        AddQHWBarlineSymbols(record.data(), staves, staveCount, symbols, count, staff, stave);
    }
    return true;
}
