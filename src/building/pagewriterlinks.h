// pagewriterlinks.h: what the text and attribute writers share: the score
// format's text width, sign-and-magnitude offsets, and the text item a link
// of an attached item names. For pagetexts.cpp and pageattributes.cpp only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "building/pagewriters.h"
#include "score/tokens.h"
#include "text/textrecords.h"

namespace pagewriting {

// The type a written text item gets.
const int32_t kUsedText = 255;
// A link with this bit names a long text item.
const int32_t kLongTextLink = 0x1000;

inline bool Wide() { return ScoreFormatVersion >= kFirstWideTextVersion; }
inline uint8_t SignMagnitudeClamped(int value) { return ToSignMagnitude7(std::clamp(value, -127, 127)); }
inline int Cut(double value) { return int(value); }

// The text item a link names (a long one with bit 0x1000), or null.
struct LinkedText {
    wchar_t* text = nullptr;
    int32_t* type = nullptr;
    int16_t left = 0, top = 0, right = 0, bottom = 0, baseline = 0, style = 0;
    bool isLong = false;
};
template <int Chars>
inline LinkedText Linked(PageTextItem<Chars>& item, bool isLong) {
    return {item.text,   &item.type,    item.left,  item.top, item.right,
            item.bottom, item.baseline, item.style, isLong};
}
inline LinkedText LinkedItem(const PageWriterInput& in, int32_t link) {
    if (link < 0) return {};
    if (link & kLongTextLink) {
        int index = link & ~kLongTextLink;
        if (!in.texts || !in.textCount || index >= *in.textCount) return {};
        return Linked(in.texts[index], true);
    }
    if (!in.shortTexts || !in.shortTextCount || link >= *in.shortTextCount) return {};
    return Linked(in.shortTexts[link], false);
}

}  // namespace pagewriting
