// ocritems.cpp: OCR lines to text items (see ocritems.h).
#include "text/ocritems.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "reading/core/readingjob.h"

namespace {

// Turns recognised glyph lines into short and long text items. VoteLineAttributes reduces the
// glyphs' attributes to flags on a line's first glyph, and MakeOcrTextItems treats such flags as
// switches, so the vote belongs before it. The latter walks each line, gathering characters and
// extents in an ItemBuilder, and Emit copies each finished piece into the tables. Where a line
// runs below a stave it is cut at spaces and after hyphens, giving each word or syllable its own
// item; elsewhere it stays whole. Cancelling keeps the items made so far.
const int kTextCharacterLimit = 158;  // ordinary characters and spaces of one item
const int kShortLineLength = 13;
const int kItemGlyphCharacters = 15;
const int kStyleCodes = 25;
const wchar_t kPilcrowCode = 4;

bool Readable(const OcrGlyphRecord& g) {
    return (g.flagsB & kGlyphValid) && !(g.flagsA & kGlyphUnitSeparator);
}

// Cancel while items are made: Esc is looked at once a clock tick, while the
// read is past its start and the program has the focus.
bool ReadingCancelled() {
    if (ReadingAbortFlag) return true;
    if (ReadingStarting != 0) return false;
    const int32_t t = ReadingClockTicks();
    if (t < AbortPollTick) return false;
    // Moving the limit to the next tick keeps the key test from running for every line.
    AbortPollTick = t + 1;
    const ReadingServiceHooks& hooks = GetReadingServiceHooks();
    if (hooks.escapeWithFocus && hooks.escapeWithFocus()) {
        ReadingAbortFlag = 1;
        return true;
    }
    return false;
}

// Collects one item's text and box. The extents start out inverted, so the first glyph widened
// sets all four sides. Clear has to come before the first use, as the text starts uninitialised.
struct ItemBuilder {
    wchar_t text[kTextItemChars];
    int length = 0;
    int ordinary = 0;  // characters and spaces, held below kTextCharacterLimit
    int32_t left = 65536, right = 0;
    int32_t top = 65536, bottom = 0;  // the glyphs' own rows

    void Clear() {
        length = ordinary = 0;
        text[0] = 0;
        left = top = 65536;
        right = bottom = 0;
    }
    // Adds a character without counting it towards the limit, so style marks still fit after the
    // ordinary characters have run out; the last cell is kept for the terminator.
    void Mark(wchar_t c) {
        if (length < kTextItemChars - 1) text[length++] = c;
        text[length] = 0;
    }
    void Ordinary(wchar_t c) {
        if (ordinary >= kTextCharacterLimit) return;
        ordinary++;
        Mark(c);
    }
    void Widen(const OcrGlyphRecord& g) {
        left = std::min<int32_t>(left, g.x0);
        right = std::max<int32_t>(right, g.x1);
        top = std::min<int32_t>(top, g.y0);
        bottom = std::max<int32_t>(bottom, g.y1);
    }
    bool DigitsOnly() const {
        if (length == 0) return false;
        for (int i = 0; i < length; i++)
            if (text[i] < L'0' || text[i] > L'9') return false;
        return true;
    }
};

struct LineFrame {
    int32_t top, bottom, baseline;
    int length;
    bool lyricRow;
};

int16_t Stored(int32_t v) { return int16_t(v < 0 ? 0 : v); }

template <int Chars>
void FillItem(PageTextItem<Chars>* item, const ItemBuilder& b, const LineFrame& frame, int style) {
    *item = {};
    // Text beyond the array's capacity is cut, leaving one cell for the terminator.
    const int n = std::min(b.length, Chars - 1);
    std::wmemcpy(item->text, b.text, size_t(n));
    item->text[n] = 0;
    item->left = Stored(b.left);
    item->right = Stored(b.right);
    item->top = Stored(frame.top);
    item->bottom = Stored(frame.bottom);
    item->baseline = int16_t(frame.baseline);
    item->type = kTextUnread;
    item->requestedType = frame.lyricRow ? kTextLyricSyllable : 0;
    item->style = int16_t(style);
    item->flags = 0;
}

void DebugItem(const ItemBuilder& b, const char* size) {
    const ReadingServiceHooks& hooks = GetReadingServiceHooks();
    if (!hooks.debugOutput) return;
    char text[kTextItemChars + 16];
    int n = 0;
    for (int i = 0; i < b.length && n < kTextItemChars - 1; i++)
        text[n++] = b.text[i] >= 0x20 && b.text[i] < 0x7F ? char(b.text[i]) : '?';
    std::snprintf(text + n, sizeof text - size_t(n), " (%s)\n", size);
    hooks.debugOutput(text);
}

// A number split off a line of other words under a stave (a tuplet number or
// fingering printed beside a dynamic) is framed by its own glyphs, as it
// would be on a line of its own: with the line's rows, a "3" beside an "mf"
// stood twice its height, nearer the stave above than the notes it numbers,
// and was taken for no note's text (the triplet was then read as plain
// notes and every later onset of the stave moved).
LineFrame WordFrame(const ItemBuilder& b, LineFrame frame) {
    if (!b.DigitsOnly() || b.bottom <= b.top) return frame;
    // The top is raised by 10/24 of the digits' height, as FrameOf does for a line: digits from
    // 100 to 148 get the top 80. The baseline stays the line's.
    frame.top = b.top - (b.bottom - b.top) * 10 / 24;
    frame.bottom = b.bottom;
    return frame;
}

void Emit(const ItemBuilder& b, const LineFrame& lineFrame, int style, TextItemTables* items, bool split) {
    // A cut at the very start of a line finds nothing gathered yet, and no empty item is made.
    if (b.length == 0) return;
    const LineFrame frame = split ? WordFrame(b, lineFrame) : lineFrame;
    // The line and the piece must both be short, so a small word cut from a long line goes to the
    // long array. That array also takes the overflow of the short one; once both are full the
    // piece is dropped.
    if (frame.length < kShortLineLength && b.length < kShortLineLength &&
        items->shortCount < kMaxShortTextItems) {
        FillItem(&items->shortItems[items->shortCount++], b, frame, style);
        DebugItem(b, "16");
    } else if (items->longCount < kMaxTextItems) {
        FillItem(&items->longItems[items->longCount++], b, frame, style);
        DebugItem(b, "256");
    }
}

LineFrame FrameOf(const OcrGlyphRecord* glyphs, const TextLineRecord& line, int first, int end) {
    const int32_t body = line.baselineOrBottom - line.capLineOrTop;
    LineFrame frame;
    // With the cap line at 100 and the baseline at 148 the body is 48 and the top becomes 80.
    // Lacking a descender line, the bottom is 168 for more than two glyphs and 148 for one or two.
    frame.top = line.capLineOrTop - body * 10 / 24;
    if (line.descenderLine >= 0)
        frame.bottom = line.descenderLine;
    else
        frame.bottom = line.baselineOrBottom + (end - first > 2 ? body * 10 / 24 : 0);
    frame.baseline = line.baseline >= 0 ? line.baseline : line.baselineOrBottom;
    frame.length = 0;
    for (int g = first; g < end; g++) {
        if (Readable(glyphs[g])) frame.length += glyphs[g].slots[0].length;
        if (glyphs[g].flagsA & kGlyphSpaceBefore) frame.length++;
    }
    frame.lyricRow = line.flags & kTextLineLyricRow;
    return frame;
}

// The stave whose lyric band holds the line at this glyph.
bool UnderStave(const LineFrame& frame, const OcrGlyphRecord& g, const StaveRecord* staves, int staveCount,
                int32_t dpi) {
    for (int s = 0; s < staveCount; s++) {
        const StaveRecord& st = staves[s];
        // The band reaches 60 hundredths of an inch below the stave, 180 pixels at 300 dpi. The
        // glyph must also lie between the stave's sides, so one line may be cut in its middle and
        // whole beyond the edge.
        if (frame.top >= st.bottom && frame.bottom < st.bottom + dpi * 60 / 100 && g.x0 > st.left &&
            g.x1 < st.right)
            return true;
    }
    return false;
}

}  // namespace

void VoteLineAttributes(OcrGlyphRecord* glyphs, const TextLineRecord* lines, int lineCount) {
    for (int i = 0; i < lineCount; i++) {
        const int first = i == 0 ? 0 : std::max<int>(0, lines[i - 1].end), end = lines[i].end;
        if (end <= first) continue;
        int64_t a = 0, b = 0, c = 0, all = 0;
        for (int g = first; g < end; g++) {
            OcrGlyphRecord& glyph = glyphs[g];
            // Votes are weighed by characters, so a glyph record holding several letters counts
            // for each of them.
            const int64_t weight = glyph.slots[0].length;
            if (glyph.flagsA & kGlyphAttributeA) a += weight;
            if (glyph.flagsB & kGlyphAttributeB) b += weight;
            if (glyph.flagsB & kGlyphAttributeC) c += weight;
            all += weight;
            glyph.flagsA &= uint8_t(~kGlyphAttributeA);
            glyph.flagsB &= uint8_t(~(kGlyphAttributeB | kGlyphAttributeC));
        }
        // Only a strict majority sets the flag: 5 of 10 characters are not enough, 6 are.
        if (a > all / 2) glyphs[first].flagsA |= kGlyphAttributeA;
        if (b > all / 2) glyphs[first].flagsB |= kGlyphAttributeB;
        if (c > all / 2) glyphs[first].flagsB |= kGlyphAttributeC;
    }
}

int DominantStyle(const OcrGlyphRecord* glyphs, int first, int count) {
    // Full-width counts: a long run of one style must not wrap and lose to a
    // rarer one.
    int counts[kStyleCodes] = {};
    for (int g = first; g < first + count; g++)
        if (Readable(glyphs[g]) && glyphs[g].slots[0].style < kStyleCodes) counts[glyphs[g].slots[0].style]++;
    int best = 0;
    for (int s = 1; s < kStyleCodes; s++)
        if (counts[s] > counts[best]) best = s;
    return counts[best] > 0 ? best : 0;
}

void MakeOcrTextItems(OcrGlyphRecord* glyphs, const TextLineRecord* lines, int lineCount,
                      const StaveRecord* staves, int staveCount, int32_t dpi, TextItemTables* items) {
    static const uint8_t kAttributeFlags[3] = {kGlyphAttributeA, kGlyphAttributeB, kGlyphAttributeC};
    ItemBuilder item;
    for (int i = 0; i < lineCount; i++) {
        if (ReadingCancelled()) return;
        // A line's end is exclusive and is also the start of the next line.
        const int first = i == 0 ? 0 : std::max<int>(0, lines[i - 1].end), end = lines[i].end;
        const LineFrame frame = FrameOf(glyphs, lines[i], first, end);
        bool state[3] = {false, false, false};
        bool split = false;
        item.Clear();
        for (int g = first; g < end; g++) {
            OcrGlyphRecord& glyph = glyphs[g];
            const OcrGlyphSlot& slot = glyph.slots[0];
            const int stored = std::min<int>(slot.length, kItemGlyphCharacters);
            for (int x = 0; x < stored; x++) {
                const wchar_t c = wchar_t(slot.cells[x].code);
                if (x == 0) {
                    for (int a = 0; a < 3; a++) {
                        const bool carries = a == 0 ? (glyph.flagsA & kAttributeFlags[a])
                                                    : (glyph.flagsB & kAttributeFlags[a]);
                        if (!carries) continue;
                        // Each attribute has a pair of codes, 13 and 14, 15 and 16, 17 and 18: the
                        // odd one switches it on and the even one off. The state lasts for the
                        // line, so a cut does not repeat the opening mark in the next word.
                        item.Mark(wchar_t(13 + 2 * a + (state[a] ? 1 : 0)));
                        state[a] = !state[a];
                    }
                    // The hyphen stays with the word before it.
                    if (c == L'-' && Readable(glyph)) glyph.flagsA &= uint8_t(~kGlyphSpaceBefore);
                }
                // Read after the hyphen's space flag was cleared above; otherwise a spaced hyphen
                // would start a new item.
                const bool spaceBoundary = x == 0 && (glyph.flagsA & kGlyphSpaceBefore);
                const bool hyphenBoundary = c == L'-' && Readable(glyph);
                if (spaceBoundary || hyphenBoundary) {
                    if (UnderStave(frame, glyph, staves, staveCount, dpi)) {
                        const bool hyphenSplit = hyphenBoundary && !spaceBoundary;
                        // A hyphen closes the word it follows: "A-men" under a stave gives "A-"
                        // and "men". It is added before the item goes out, and the later continue
                        // keeps it from being added again.
                        if (hyphenSplit) {
                            item.Mark(L'-');
                            item.Widen(glyph);
                        }
                        Emit(item, frame, DominantStyle(glyphs, first, g - first), items, true);
                        split = true;
                        item.Clear();
                        if (spaceBoundary && c != L'-') item.Widen(glyph);
                        if (hyphenSplit) continue;
                    } else if (spaceBoundary) {
                        item.Ordinary(L' ');
                    }
                }
                // Control codes from the recognised text are left out, so they cannot be mistaken
                // for the style marks added above.
                const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
                if (!control && Readable(glyph) && item.ordinary < kTextCharacterLimit) {
                    item.Ordinary(c == 0x00B6 ? kPilcrowCode : c);
                    item.Widen(glyph);
                }
            }
        }
        // The last piece has no boundary after it and goes out here; split tells Emit whether a
        // closing number was cut from other words and needs its own frame.
        Emit(item, frame, DominantStyle(glyphs, first, end - first), items, split);
    }
}
