// textitems.cpp: the overlap tests between the page's text items (see
// textitems.h).
#include "text/textitems.h"

#include <algorithm>
#include <cwchar>

namespace {

const int kLastSymbolType = 99;  // 50 to 99 are kept for named symbols
const int kStrictLongestText = 3;
const int kAbsorbSlackChars = 4;  // a syllable may lose to a text this much longer, or half its own length

template <int Chars>
bool IsSymbolItem(const PageTextItem<Chars>& item) {
    int type = item.type;
    return (type >= kTextCoda && type <= kTextEnding) ||
           (type >= kTextFirstNamedSymbol && type <= kLastSymbolType) || item.text[0] == kRepeatWordMarker ||
           item.text[0] == kNamedSymbolMarker;
}

template <int Chars>
bool CoversBox(const PageTextItem<Chars>& item, const RECT& box) {
    bool overlaps =
        item.left < box.right && item.right > box.left && item.top < box.bottom && item.bottom > box.top;
    // Wider than three quarters of the box, without rounding.
    return overlaps && 4 * (item.right - item.left) > 3 * (box.right - box.left);
}

// The middle half of the item's height must meet the box: a text that only
// grazes it with an ascender or descender is another line's.
template <int Chars>
bool LiesOver(const PageTextItem<Chars>& item, const RECT& box) {
    if (item.flags & kTextItemProtected) return false;
    if (item.left >= box.right || item.right <= box.left) return false;
    int height = item.bottom - item.top;
    return 4 * item.top + height < 4 * box.bottom && 4 * item.bottom - height > 4 * box.top;
}

// What one overlapping item does to the claim: true when it refuses it.
template <int Chars>
bool Absorb(PageTextItem<Chars>& item, wchar_t* text, int capacity, AbsorbMode mode) {
    int otherLength = int(wcslen(item.text));
    switch (mode) {
    case AbsorbMode::kAbsorb: {
        if (item.type == kTextItemCopyright) return true;
        int ownLength = int(wcslen(text));
        if (otherLength > ownLength + std::max(kAbsorbSlackChars, ownLength / 2)) return true;
        wchar_t last = otherLength > 0 ? item.text[otherLength - 1] : 0;
        bool ownEndsLikeIt = ownLength > 0 && (text[ownLength - 1] == L'_' || text[ownLength - 1] == L'-');
        if ((last == L'_' || last == L'-') && !ownEndsLikeIt && ownLength + 2 <= capacity) {
            text[ownLength] = last;
            text[ownLength + 1] = 0;
        }
        break;
    }
    case AbsorbMode::kStrict:
        if (otherLength > kStrictLongestText) return true;
        break;
    case AbsorbMode::kDiscard: break;
    }
    item.type = kTextDiscarded;
    return false;
}

}  // namespace

bool IsUnderSymbolItem(const RECT& box, const TextItemTables& items) {
    for (int i = 0; i < items.shortCount; i++)
        if (IsSymbolItem(items.shortItems[i]) && CoversBox(items.shortItems[i], box)) return true;
    for (int i = 0; i < items.longCount; i++)
        if (IsSymbolItem(items.longItems[i]) && CoversBox(items.longItems[i], box)) return true;
    return false;
}

bool AbsorbOverlappingTexts(TextItemTables& items, const RECT& box, wchar_t* text, int capacity,
                            AbsorbMode mode) {
    for (int i = 0; i < items.shortCount; i++)
        if (LiesOver(items.shortItems[i], box) && Absorb(items.shortItems[i], text, capacity, mode))
            return true;
    for (int i = 0; i < items.longCount; i++)
        if (LiesOver(items.longItems[i], box) && Absorb(items.longItems[i], text, capacity, mode))
            return true;
    return false;
}
