// inkrecords.cpp: the payload layouts of stroke items and the item lookups
// that only read one stroke.
#include "handwriting/geometry/inkrecords.h"

#include "text/textrecords.h"

namespace {

// Maps item types and link kinds to the size of their payloads, and item types also to the place
// of the box inside the payload; picks one item of a stroke by coverage. A single layout table
// answers both the size and the offset, so a new type needs one entry there, and code that moves
// an item can find the payload's box without knowing the rest of the record.
struct PayloadLayout {
    int32_t bytes;
    int32_t boxAt;  // where the payload keeps its copy of the item's box
};

PayloadLayout ItemPayloadLayout(int32_t type) {
    switch (type) {
    case 1:
    case 2:
    case 10:
    case 27:
    case 28: return {24, 8};
    case 3: return {32, 16};
    case 6:
    case 7:
    case 8:
    case 11: return {20, 4};
    case 9: return {16, 0};
    case 12: return {36, 20};
    case 13:
    case 22:
    case 23: return {44, 28};
    case 14: return {kClefRecordBytes, 76};
    case 15: return {kTimeSignatureRecordBytes, 80};
    case 17: return {kBarlineRecordBytes, 80};
    case 16: return {kKeySignatureRecordBytes, 712};
    }
    if (type >= 51 && type <= 58) return {24, 8};
    return {0, 0};
}

bool IsNoteLikeItem(int32_t type) {
    return type == 1 || type == 2 || type == 6 || (type >= 27 && type <= 30);
}

}  // namespace

int32_t ItemPayloadSize(int32_t type) { return ItemPayloadLayout(type).bytes; }

int32_t ItemPayloadBoxOffset(int32_t type) {
    const PayloadLayout layout = ItemPayloadLayout(type);
    // Type 9 keeps its box at byte 0, the same offset the empty layout has, so the size tells them
    // apart: 16 >= 0 + 16 gives 0, while 0 >= 16 fails and gives -1.
    return layout.bytes >= layout.boxAt + 16 ? layout.boxAt : -1;
}

const StrokeItem* PrincipalItem(const InkStroke& stroke) {
    const StrokeItem* best = nullptr;
    // itemCount is a byte and can hold more than the array does, so both limits are tested.
    for (int i = 0; i < stroke.itemCount && i < kMaxStrokeItems; i++)
        if (stroke.items[i] && (!best || stroke.items[i]->coverage > best->coverage)) best = stroke.items[i];
    return best;
}

// Coverage decides here, not age; on a tie the item earlier in the array stays.
const StrokeItem* GetNewestNoteItem(const InkStroke& stroke) {
    const StrokeItem* best = nullptr;
    for (int i = 0; i < stroke.itemCount && i < kMaxStrokeItems; i++) {
        const StrokeItem* item = stroke.items[i];
        if (item && IsNoteLikeItem(item->type) && (!best || item->coverage > best->coverage)) best = item;
    }
    return best;
}

int32_t StrokeLinkPayloadSize(int32_t kind) {
    switch (kind) {
    case kClefLink: return kClefRecordBytes;
    case kTimeSignatureLink: return kTimeSignatureRecordBytes;
    case kKeySignatureLink: return kKeySignatureRecordBytes;
    case kBarlineLink: return kBarlineRecordBytes;
    }
    if (kind >= kFirstTextLink && kind <= kLastTextLink) return int32_t(sizeof(TextItem));
    return 0;
}
