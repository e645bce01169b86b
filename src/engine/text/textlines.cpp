// textlines.cpp: the text and lyric line lists (see textlines.h).
#include "engine/text/textlines.h"

#include <algorithm>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// Holds one page's text lines and lyric lines in two global tables and answers questions about
// them by line or item index. Installing a list copies the caller's lines and items into arena
// blocks the tables own, and later lookups pass through two bounds-checked helpers that stop
// fatally on a bad index. A table must be released before the next page's list can be installed.
// Separately, the frame functions use the current page's skew and size to move boxes and points
// between page rows and deskewed rows.
LineTable TextLines, LyricLines;

static LineTable& TableOf(int32_t kind) {
    if (kind == kTextItemKind) return TextLines;
    if (kind == kLyricItemKind) return LyricLines;
    RaiseEngineFatal("a line list of an unknown kind");
}

// Items go first, because their pointers live inside the line array freed after them.
static void ReleaseTable(LineTable* table) {
    if (table->lines)
        for (int32_t i = 0; i < table->count; i++) ArenaFree(&table->lines[i].items);
    ArenaFree(&table->lines);
    table->count = 0;
}

void InstallLineTable(int32_t kind, const TextLineObject* lines, int32_t count) {
    LineTable& table = TableOf(kind);
    if (table.lines) RaiseEngineFatal("the line list of another page is still there");
    if (count < 0 || (count > 0 && !lines)) RaiseEngineFatal("a line list without its lines");
    // An empty list still gets one line's block, so a non-null pointer marks the list as installed
    // and a second install is refused even after a count of 0.
    if (!ArenaAllocZeroed(&table.lines, int64_t(std::max(count, 1)) * int64_t(sizeof(TextLineObject))))
        RaiseEngineFatal("no memory for the text lines");
    // The count grows line by line, so a fatal stop halfway leaves the release
    // every block it must free and no pointer of the caller's.
    for (int32_t i = 0; i < count; i++) {
        const TextLineObject& from = lines[i];
        if (from.itemCount < 0 || from.itemCount > kTextItemsPerLine || (from.itemCount > 0 && !from.items))
            RaiseEngineFatal("a text line with a bad item count");
        TextLineObject& to = table.lines[i];
        to = from;
        to.items = nullptr;
        table.count = i + 1;
        if (!ArenaAllocZeroed(&to.items,
                              int64_t(std::max(from.itemCount, 1)) * int64_t(sizeof(TextLineItem))))
            RaiseEngineFatal("no memory for the text line items");
        for (int32_t k = 0; k < from.itemCount; k++) {
            to.items[k] = from.items[k];
            to.items[k].text[kLineItemTextBytes - 1] = 0;
            to.items[k].inUse = 1;
        }
    }
}

// With a count of 0, as after a release, every line number is refused.
static TextLineObject& LineAt(LineTable& table, int32_t line) {
    if (line < 0 || line >= table.count) RaiseEngineFatal("a text line outside its list");
    return table.lines[line];
}

static TextLineItem& ItemAt(LineTable& table, int32_t index) {
    if (index < 0) RaiseEngineFatal("a negative text item index");
    const LineItemIndex at = SplitLineItemIndex(index);
    TextLineObject& line = LineAt(table, at.line);
    if (at.item >= line.itemCount) RaiseEngineFatal("a text item outside its line");
    return line.items[at.item];
}

// An item whose in-use byte is 0 is still returned, so callers must test that byte themselves.
TextLineItem& LineItemOf(int32_t kind, int32_t index) { return ItemAt(TableOf(kind), index); }

void GetTextLineItem(int32_t index, LineItemBox* box) {
    // The lookup comes before the null test, so a bad index is fatal even without an output box.
    const LineItemBox& b = ItemAt(TextLines, index).box;
    if (box) *box = b;
}
void GetLyricLineItem(int32_t index, LineItemBox* box) {
    const LineItemBox& b = ItemAt(LyricLines, index).box;
    if (box) *box = b;
}
int32_t GetTextLineItemScore(int32_t index) { return ItemAt(TextLines, index).score; }
int32_t GetLyricLineItemScore(int32_t index) { return ItemAt(LyricLines, index).score; }
// The pointer leads into the table's own item: it shows a later clearing and dies with the list.
const char* GetTextLineItemText(int32_t index) { return ItemAt(TextLines, index).text; }
const char* GetLyricLineItemText(int32_t index) { return ItemAt(LyricLines, index).text; }
// Only the text becomes empty; the item keeps its place, so other indices stay valid.
void ClearTextLineItemText(int32_t index) { ItemAt(TextLines, index).text[0] = 0; }
void ClearLyricLineItemText(int32_t index) { ItemAt(LyricLines, index).text[0] = 0; }
int32_t GetTextLineItemCount(int32_t line) { return LineAt(TextLines, line).itemCount; }
int32_t GetLyricLineItemCount(int32_t line) { return LineAt(LyricLines, line).itemCount; }

LinePoint GetTextLineStart(int32_t line) {
    const TextLineObject& l = LineAt(TextLines, line);
    return {l.startY, l.startX};
}
LinePoint GetTextLineEnd(int32_t line) {
    const TextLineObject& l = LineAt(TextLines, line);
    return {l.endY, l.endX};
}
LinePoint GetLyricLineStart(int32_t line) {
    const TextLineObject& l = LineAt(LyricLines, line);
    return {l.startY, l.startX};
}
LinePoint GetLyricLineEnd(int32_t line) {
    const TextLineObject& l = LineAt(LyricLines, line);
    return {l.endY, l.endX};
}
int32_t GetTextLineSize(int32_t line) { return LineAt(TextLines, line).textSize * kTextLineSizeScale; }
int32_t GetLyricLineSize(int32_t line) { return LineAt(LyricLines, line).textSize * kTextLineSizeScale; }
int32_t GetTextLineFlag(int32_t line) { return LineAt(TextLines, line).textKind; }
int32_t GetTextLineReserved(int32_t line) { return LineAt(TextLines, line).reserved; }
int32_t GetLyricLineReserved(int32_t line) { return LineAt(LyricLines, line).reserved; }
int32_t GetTextLineCount() { return TextLines.count; }
int32_t GetLyricLineCount() { return LyricLines.count; }

int32_t GetLyricLineItemCentre(int32_t index) {
    const LineItemBox& b = ItemAt(LyricLines, index).box;
    return (b.left + b.right) / 2;
}

// Products in 64 bits: a skew of a few thousand times a page width of some
// thousand pixels stays far inside, but the shift must not depend on that.
int32_t DeskewShift(int32_t x) {
    const int64_t k = PageSkew;
    // The lift keeps the shift from going negative for x between 0 and the page width. With k = 10
    // and width 2000, x = 0 gives 20512 >> 10 = 20 and x = 2000 gives 0; the 512 rounds to
    // nearest.
    const int64_t lift = k > 0 ? k * CurrentPage().width : 0;
    return int32_t((lift - k * x + 512) >> 10);
}

LineItemBox DeskewBox(const LineItemBox& box) {
    const int64_t k = PageSkew;
    const int64_t c = k > 0 ? 512 : 512 - k * CurrentPage().height;
    const int32_t top = box.top + DeskewShift(box.left);
    // This x serves only the range check below; the returned box keeps its own left and right.
    const int64_t x = box.left + ((c + k * box.top) >> 10);
    if (top < 0 || x < 0) RaiseEngineFatal("a deskewed box above or left of the page");
    return {box.left, top, box.right, top + (box.bottom - box.top)};
}

// The shift depends on x alone, which deskewing leaves unchanged, so subtracting it restores the
// row exactly unless the clamp acts.
LinePoint UndeskewPoint(LinePoint point) { return {std::max(0, point.y - DeskewShift(point.x)), point.x}; }

LineItemBox UndeskewBox(const LineItemBox& box) {
    const int32_t shift = DeskewShift(box.left);
    // Top and bottom are clamped separately, so a box can lose height: with shift 15, rows 10 to
    // 40 become 0 to 25.
    return {box.left, std::max(0, box.top - shift), box.right, std::max(0, box.bottom - shift)};
}

void ReleaseTextLines() {
    ReleaseTable(&TextLines);
    ReleaseTable(&LyricLines);
}

}  // namespace engine
