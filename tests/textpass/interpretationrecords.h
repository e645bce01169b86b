// interpretationrecords.h: the reading records that the interpretation tests
// build their pages from by hand: staves 20 pixels a space, and word lists
// set in place of the shipped ones.
#pragma once

#include <cwchar>
#include <initializer_list>
#include <string>

#include "reading/core/pagereading.h"
#include "reading/core/workingset.h"
#include "text/wordlists.h"

namespace interpretationrecords {

inline constexpr int kStaveSpace = 20;

// A five-line stave from `top` down, the staff-th of its system.
inline StaveRecord Stave(int top, int system, int staff, int left = 200, int right = 2200) {
    StaveRecord s{};
    s.left = int16_t(left);
    s.right = int16_t(right);
    s.top = int16_t(top);
    s.bottom = int16_t(top + 4 * kStaveSpace);
    s.lineCount = 5;
    s.system = int16_t(system);
    s.staffInSystem = int16_t(staff);
    s.gapStartX = s.gapEndX = -1;
    return s;
}

// The list as the shipped files hold it: each word ended by a zero, the list
// by one more.
inline void SetList(WordListId id, std::initializer_list<const char*> words) {
    std::string bytes;
    for (const char* w : words) {
        bytes += w;
        bytes += '\0';
    }
    bytes += '\0';
    SetWordListForTesting(id, bytes.data(), bytes.size());
}

// A text item of the page, untyped, its baseline at its bottom; its index.
template <typename Item>
int AddTextItem(Item* items, int32_t& count, int capacityChars, const std::wstring& text, int left, int top,
                int right, int bottom) {
    Item& item = items[count];
    item = Item{};
    std::wcsncpy(item.text, text.c_str(), size_t(capacityChars - 1));
    item.left = int16_t(left);
    item.top = int16_t(top);
    item.right = int16_t(right);
    item.bottom = int16_t(bottom);
    item.baseline = int16_t(bottom);
    return count++;
}
inline int AddShortText(PageWorkingSet& set, const std::wstring& text, int left, int top, int right,
                        int bottom) {
    return AddTextItem(set.shortTexts.get(), set.shortTextCount, kShortTextItemChars, text, left, top, right,
                       bottom);
}
inline int AddLongText(PageWorkingSet& set, const std::wstring& text, int left, int top, int right,
                       int bottom) {
    return AddTextItem(set.texts.get(), set.textCount, kTextItemChars, text, left, top, right, bottom);
}

}  // namespace interpretationrecords
