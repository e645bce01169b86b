// textoutput.cpp: the score output of texts and lyrics (see textoutput.h).
#include "engine/assembly/textoutput.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/assembly/pointindex.h"
#include "engine/assembly/resultbuild.h"
#include "engine/core/units.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/text/languagemodel.h"
#include "engine/text/textlines.h"

namespace engine {

// Turns the page's text lines and lyric lines into result records tied to a stave. OutputTexts
// joins a line's items into one string and asks TextLineStave for the nearest stave, while
// OutputLyrics takes the stave above the line and adds its syllables one by one. A line with no
// text or no stave leaves no result. The lines come from the globals TextLines and LyricLines, so
// these and the staves must be complete before either function runs.
static constexpr int32_t kMaxResultText = 100;

// A line's box: the union of its items' boxes.
static LineItemBox LineBox(const TextLineObject& line) {
    // The box starts inside out so that the first item sets all four sides. A line without items
    // would return it unchanged, which is why both callers skip lines without text first.
    LineItemBox box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t i = 0; i < line.itemCount; i++) {
        const LineItemBox& b = line.items[i].box;
        if (b.left < box.left) box.left = b.left;
        if (b.top < box.top) box.top = b.top;
        if (b.right > box.right) box.right = b.right;
        if (b.bottom > box.bottom) box.bottom = b.bottom;
    }
    return box;
}

// A stave's space percentage in pixels (the space is x1024).
static int32_t SpacePercent(int32_t stave, int32_t percent) {
    // 102400 is 1024 for the scaled space times 100 for the percentage: a space of 20 pixels is
    // stored as 20480, and 1000 percent of it gives 200.
    return static_cast<int32_t>(int64_t{StaveSpace(stave)} * percent / 102400);
}

static bool OverlapsText(int32_t stave, int32_t left, int32_t right) {
    // The text has to share columns with the stave, and may stick out past either end by at most
    // ten spaces.
    int32_t first = StaveFirstX(stave), last = StaveEndX(stave) - 1;
    return first < right && left >= first - SpacePercent(stave, 1000) && left < last &&
           right <= last + SpacePercent(stave, 1000);
}

int32_t TextLineStave(int32_t height, int32_t, int32_t top, int32_t bottom, int32_t left, int32_t right) {
    if (StaveCount <= 0) return -1;
    const int32_t xc = (left + right) / 2;
    // The row that is compared lies a little above the middle of the line, by one pixel for each
    // 3072 of height.
    const int32_t yr = (top + bottom) / 2 - height / 3072;
    int32_t above = StaveAbove(yr, xc);
    // Staves are numbered downwards, so with no stave above (-1) the candidate below is stave 0.
    int32_t below = above + 1 < StaveCount ? above + 1 : -1;
    if (above >= 0 && !OverlapsText(above, left, right)) above = -1;
    if (below >= 0 && !OverlapsText(below, left, right)) below = -1;
    // Distances run to the stave line facing the text: the last line of the stave above, the first
    // of the stave below. A missing neighbour gets INT64_MAX and so can't win.
    int64_t h =
        above >= 0 ? std::llabs(int64_t{yr} - StaveLineY(above, StaveLineCount(above) - 1, xc)) : INT64_MAX;
    int64_t g = below >= 0 ? std::llabs(int64_t{yr} - StaveLineY(below, 0, xc)) : INT64_MAX;
    const int32_t reach = SpacePercentToPixels(500, DominantSpace),
                  depth = SpacePercentToPixels(1000, DominantSpace);
    int32_t* ids = nullptr;
    int32_t found =
        PointIndexQuery(kPointHeadLeft, &ids, left - reach, yr - depth, right + reach, yr + depth);
    // Noteheads far outside their stave can bring it closer to the text, so a head of either
    // neighbour may lower that stave's distance.
    for (int32_t i = 0; i < found; i++) {
        const NoteheadObject& head = Noteheads[ids[i]];
        // The sideways part is 0 when the head and the text share columns. A head 10 columns to
        // the right and 20 rows away counts as 30.
        int64_t dx = head.x1 < left ? left - head.x1 : head.x0 > right ? head.x0 - right : 0;
        int64_t distance = dx + std::llabs(int64_t{yr} - head.row);
        if (head.stave == above && above >= 0 && distance < h) h = distance;
        if (head.stave == below && below >= 0 && distance < g) g = distance;
    }
    const int32_t limit = SpacePercentToPixels(1000, DominantSpace);
    if (g > limit && h > limit) return -1;
    // On a tie the stave above wins.
    return g < h ? below : above;
}

void OutputTexts() {
    for (int32_t l = 0; l < TextLines.count; l++) {
        const TextLineObject& line = TextLines.lines[l];
        char text[kMaxResultText + 2] = {};
        size_t length = 0;
        int32_t first = -1, last = -1;
        for (int32_t i = 0; i < line.itemCount; i++) {
            const char* word = line.items[i].text;
            size_t size = strnlen(word, kLineItemTextBytes - 1);
            // A word that doesn't fit is left out whole, and a shorter one after it may still go
            // in: at length 98 a word of 3 bytes is skipped, one of 2 is taken.
            if (size == 0 || length + size > kMaxResultText) continue;
            std::memcpy(text + length, word, size);
            length += size;
            text[length++] = ' ';
            if (first < 0) first = i;
            last = i;
        }
        if (length == 0) continue;
        // The space after the last word becomes the terminator.
        text[length - 1] = '\0';
        const LineItemBox box = LineBox(line);
        // The columns cover only the items that went into the text; the line's full box is used on
        // a side where no item was dropped.
        const int32_t left = first == 0 ? box.left : line.items[first].box.left;
        const int32_t right = last == line.itemCount - 1 ? box.right : line.items[last].box.right;
        const int32_t height = line.textSize * kTextLineSizeScale;
        const int32_t stave = TextLineStave(height, line.textKind, box.top, box.bottom, left, right);
        if (stave < 0) continue;
        AddResultText(stave, height, line.reserved, line.textKind, text, (box.top + box.bottom) / 2, left,
                      (box.top + box.bottom) / 2, right);
    }
}

// Non-empty and only hyphenator characters: the dash between two syllables.
static bool IsSyllableDash(const char* text) {
    // An empty item must not count as a dash, or it would mark the syllable before it as
    // continued.
    if (!*text) return false;
    for (const char* c = text; *c; c++)
        if (!HasCharacterClass(static_cast<unsigned char>(*c), kHyphenatorClass)) return false;
    return true;
}

void OutputLyrics() {
    for (int32_t l = 0; l < LyricLines.count; l++) {
        const TextLineObject& line = LyricLines.lines[l];
        bool anyText = false;
        for (int32_t i = 0; i < line.itemCount; i++) anyText = anyText || line.items[i].text[0] != '\0';
        if (!anyText) continue;
        const LineItemBox box = LineBox(line);
        const int32_t stave = StaveAbove((box.top + box.bottom) / 2, (box.left + box.right) / 2);
        if (stave < 0) continue;
        // The call's result is one more than the index that the elements below need.
        const int32_t index = AddResultLyricLine(stave, line.textSize * kTextLineSizeScale, line.reserved,
                                                 box.top, box.left, box.bottom, box.right) -
                              1;
        for (int32_t i = 0; i < line.itemCount;) {
            const TextLineItem& item = line.items[i];
            int32_t next = i + 1;
            bool continues = false;
            // Dashes are folded into the syllable before them: "glo", "-", "ri" gives two
            // elements, with the continuation flag 1 on "glo" and 0 on "ri".
            while (next < line.itemCount && IsSyllableDash(line.items[next].text)) {
                continues = true;
                next++;
            }
            if (item.text[0] != '\0') {
                const int32_t centre = (item.box.left + item.box.right) / 2;
                const int32_t itemBox[4] = {item.box.left, item.box.top, item.box.right, item.box.bottom};
                AddResultLyricElement(stave, index, centre, centre, item.text, continues ? 1 : 0, centre,
                                      itemBox);
            }
            i = next;
        }
    }
}

}  // namespace engine
