// linebuilding.cpp: text line building blocks (see linebuilding.h).
#include "engine/text/linebuilding.h"

#include <cmath>
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/symbols/stavemodel.h"
#include "engine/text/languagemodel.h"
#include "engine/text/wordcost.h"

namespace engine {

// Turns a recognised line into a text line record and supplies the tests for deciding what kind of
// line it is. MakeTextLineRecord takes the line's ends from LineEndpoints and fills one item per
// word, passing each text through NormaliseItemText before ItemScore rates it. Word positions are
// relative to the recognised line, so r.top and r.left are added before UndeskewPoint is applied.
// LineMeetsStave and HasChordSymbolWords judge the recognition result itself, while
// PreferLyricLine compares two finished records by their scores, where lower is better.
void NormaliseItemText(const char* text, char out[kLineItemTextBytes]) {
    int32_t n = 0;
    auto put = [&](char c) {
        // Characters beyond the limit are dropped silently, so a ligature at the very end may keep
        // only its first letter.
        if (n < kLineItemTextLimit) out[n++] = c;
    };
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        switch (*p) {
        case 0x87: put('#'); break;
        case 0x88: put('b'); break;
        case 0x90:
        case 0x91: put('\''); break;
        case 0x94:
        case 0x95: put('"'); break;
        case 0x9E: put('f'), put('i'); break;
        case 0x9F: put('f'), put('l'); break;
        case 0x8F: break;
        default: put(static_cast<char>(*p));
        }
    }
    out[n] = 0;
}

int32_t ItemScore(int32_t cost, const char* text) {
    int32_t letters = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
        if (HasCharacterClass(*p, kMustBeWordClass | kMustBeNumberClass)) letters++;
    // Longer words get a lower score for the same cost: 1000 stays 1000 with one letter and
    // becomes 501 with ten. Text without such characters has its cost doubled, which also avoids
    // raising 0 to a negative power.
    const double factor = letters > 0 ? std::pow(double(letters), -0.3) : 2.0;
    return static_cast<int32_t>(double(cost) * factor);
}

void LineEndpoints(const LineRecognitionResult& r, LinePoint* start, LinePoint* end) {
    // Callers that may hold an empty line have to check first, since this ends in a fatal error;
    // MakeTextLineRecord and LineMeetsStave inherit the condition.
    if (r.wordCount <= 0 || !r.words) RaiseEngineFatal("the endpoints of a line without words");
    const RecognisedWord& first = r.words[0];
    const RecognisedWord& last = r.words[r.wordCount - 1];
    *start = UndeskewPoint({first.baseline + r.top, first.left + r.left});
    *end = UndeskewPoint({last.baseline + r.top, last.right + r.left});
}

void MakeTextLineRecord(TextLineObject* line, const LineRecognitionResult& r, int32_t textKind) {
    *line = {};
    line->textKind = textKind;
    line->textSize = r.textSize;
    LinePoint start, end;
    LineEndpoints(r, &start, &end);
    line->startY = start.y;
    line->startX = start.x;
    line->endY = end.y;
    line->endX = end.x;
    if (!ArenaAllocZeroed(&line->items, int64_t{r.wordCount} * int64_t{sizeof(TextLineItem)}))
        RaiseEngineFatal("no memory for a text line's items");
    line->itemCount = r.wordCount;
    for (int32_t i = 0; i < r.wordCount; i++) {
        const RecognisedWord& w = r.words[i];
        TextLineItem& item = line->items[i];
        item.box = {w.left + r.left, w.top + r.top, w.right + r.left, w.bottom + r.top};
        const int32_t top = UndeskewPoint({item.box.top, item.box.left}).y;
        // The box moves vertically as a whole and keeps its height: with top 100, bottom 130 and a
        // corrected top of 104, the bottom becomes 134. The bottom must be changed first, while
        // the old top is still there.
        item.box.bottom += top - item.box.top;
        item.box.top = top;
        NormaliseItemText(w.text, item.text);
        // Scored on the normalised text, so a ligature counts as the two letters it was expanded
        // to.
        item.score = ItemScore(w.cost, item.text);
        item.inUse = 1;
    }
}

int32_t LineMeetsStave(const LineRecognitionResult& r, int32_t lenient) {
    LinePoint start, end;
    LineEndpoints(r, &start, &end);
    // The stave is looked up once, at the middle of the line; -1 means none above, and then stave
    // 0 is the one below.
    const int32_t above = StaveAbove((start.y + end.y) / 2, (start.x + end.x) / 2);
    const bool below = above + 1 < StaveCount;
    for (int32_t i = 0; i < r.wordCount; i++) {
        const RecognisedWord& w = r.words[i];
        const int32_t cx = (w.left + w.right) / 2 + r.left;
        const int32_t right = w.right + r.left;
        const int32_t base = UndeskewPoint({w.baseline + r.top, cx}).y;
        // The top is the baseline less the text size, not the word's box, so the height of single
        // letters does not matter.
        const int32_t top = UndeskewPoint({w.baseline + r.top - r.textSize, cx}).y;
        if (above >= 0 && top < StaveLineY(above, StaveLineCount(above) - 1, cx))
            if (!lenient || right > StaveFirstX(above)) return 1;
        if (below && base > StaveLineY(above + 1, 0, cx))
            if (!lenient || right > StaveFirstX(above + 1)) return 1;
    }
    return 0;
}

int32_t HasChordSymbolWords(const LineRecognitionResult& r) {
    int32_t chords = 0;
    for (int32_t i = 0; i < r.wordCount; i++)
        if (std::strlen(r.words[i].text) <= size_t(kMaxChordSymbolLength) && IsChordSymbol(r.words[i].text))
            chords++;
    // At least three chord words are needed; two are not enough.
    return chords > 2 ? 1 : 0;
}

static int64_t ScoreSum(const TextLineObject& line) {
    int64_t sum = 0;
    for (int32_t i = 0; i < line.itemCount; i++) sum += line.items[i].score;
    return sum;
}

int32_t PreferLyricLine(const TextLineObject& lyric, const TextLineObject& chord) {
    // Without this test both products below would be 0 and the empty chord line would win.
    if (lyric.itemCount > 0 && chord.itemCount == 0) return 1;
    if (chord.itemCount > 0 && lyric.itemCount == 0) return 0;
    // Compares the mean scores without dividing: 300 over 3 items against 250 over 2 gives 600 <
    // 750, so the lyric line wins. A tie, or two empty lines, gives 0.
    return ScoreSum(lyric) * chord.itemCount < ScoreSum(chord) * lyric.itemCount ? 1 : 0;
}

}  // namespace engine
