// textlines.h: the page's text lines and lyric lines.
//
// The texts read on a page reach the assembly as two object kinds: 29, the
// items (words) of text lines, and 30, the items (syllables) of lyric lines. An
// item is named by line x 1000 + item; the association graph holds one node per
// item. The line finder fills the two lists once per page; afterwards they are
// read-only, except that the graph clears the in-use byte of an item it deletes.
// Lines are built in a deskewed frame, where the stave lines are level.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kTextItemKind = 29;
inline constexpr int32_t kLyricItemKind = 30;
inline constexpr int32_t kTextItemsPerLine = 1000;
inline constexpr int32_t kLineItemTextBytes = 32;
inline constexpr int32_t kLyricTextKind = 2, kChordTextKind = 1, kPlainTextKind = 0;
inline constexpr int32_t kTextLineSizeScale = 1741;

struct LineItemBox {
    int32_t left, top, right, bottom;  // page coordinates
};

struct TextLineItem {
    LineItemBox box;
    int32_t score;                  // the word's cost weighted by its length, lower is better
    char text[kLineItemTextBytes];  // normalised, zero-terminated
    uint8_t inUse;                  // 0 once the graph deleted the item
};

struct TextLineObject {
    int32_t startY, startX;  // baseline at the first item's left edge
    int32_t endY, endX;      // baseline at the last item's right edge
    int32_t textSize;        // pixels
    int32_t reserved;        // always 0
    int32_t textKind;        // kLyricTextKind, kChordTextKind or kPlainTextKind
    int32_t itemCount;
    TextLineItem* items;  // owned by the line
};

struct LineTable {
    TextLineObject* lines;
    int32_t count;
};
// The score output reads both lists directly.
extern LineTable TextLines, LyricLines;

// Object indices of items.
struct LineItemIndex {
    int32_t line, item;
};
inline int32_t MakeLineItemIndex(int32_t line, int32_t item) { return line * kTextItemsPerLine + item; }
inline int32_t LineOfItemIndex(int32_t index) { return index / kTextItemsPerLine; }
inline LineItemIndex SplitLineItemIndex(int32_t index) {
    return {index / kTextItemsPerLine, index % kTextItemsPerLine};
}

// Fills the list of kind 29 or 30 with copies of `count` lines and their items,
// every item in use. Fatal when the list already exists, for another kind, or
// when there is no memory. The line finder's way in, and the tests'.
void InstallLineTable(int32_t kind, const TextLineObject* lines, int32_t count);

// Accessors, fatal for a line or item outside its list.
void GetTextLineItem(int32_t index, LineItemBox* box);
void GetLyricLineItem(int32_t index, LineItemBox* box);
int32_t GetTextLineItemScore(int32_t index);
int32_t GetLyricLineItemScore(int32_t index);
const char* GetTextLineItemText(int32_t index);
const char* GetLyricLineItemText(int32_t index);
void ClearTextLineItemText(int32_t index);
void ClearLyricLineItemText(int32_t index);
int32_t GetTextLineItemCount(int32_t line);
int32_t GetLyricLineItemCount(int32_t line);
struct LinePoint {
    int32_t y, x;
};
LinePoint GetTextLineStart(int32_t line);
LinePoint GetTextLineEnd(int32_t line);
LinePoint GetLyricLineStart(int32_t line);
LinePoint GetLyricLineEnd(int32_t line);
int32_t GetTextLineSize(int32_t line);  // text size x kTextLineSizeScale
int32_t GetLyricLineSize(int32_t line);
int32_t GetTextLineFlag(int32_t line);  // the text kind
int32_t GetTextLineReserved(int32_t line);
int32_t GetLyricLineReserved(int32_t line);
int32_t GetTextLineCount();
int32_t GetLyricLineCount();
int32_t GetLyricLineItemCentre(int32_t index);  // (left + right) / 2 of the item's box

// The item of kind 29 or 30; fatal for any other kind or a bad index.
TextLineItem& LineItemOf(int32_t kind, int32_t index);

// The deskewed frame, with the page skew PageSkew (x1024) and the page's size:
// y' = y + shift(x), shift(x) = ((k > 0 ? k W : 0) - k x + 512) >> 10.
int32_t DeskewShift(int32_t x);
// The top mapped at the left edge, the height kept; fatal when the mapped top
// or the matching x would be negative.
LineItemBox DeskewBox(const LineItemBox& box);
// The inverse, clamped at 0.
LinePoint UndeskewPoint(LinePoint point);
LineItemBox UndeskewBox(const LineItemBox& box);

// Frees both lists with their items; idempotent.
void ReleaseTextLines();

}  // namespace engine
