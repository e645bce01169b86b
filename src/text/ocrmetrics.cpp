// ocrmetrics.cpp: OCR line levels and lyric rows (see ocrmetrics.h).
#include "text/ocrmetrics.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "reading/core/pagereading.h"

namespace {

// Derives each text line's levels from its glyph boxes, then marks the rows of lines under a stave
// that look like lyrics. GetOcrLineData reduces the glyphs' tops and bottoms to at most two
// clusters each, turns them into cap, x-height, base and descender lines, and follows the baseline
// for its slope. MarkLyricRows compares lines by the baselineOrBottom and capLineOrTop stored
// there, so it has to run afterwards. Y grows downwards, and a level of -1 means not found.
const int kLyricsTextType = 12;

int FirstGlyph(const TextLineRecord* lines, int i) { return i == 0 ? 0 : std::max<int>(0, lines[i - 1].end); }

// Sets the line's levels from two cluster centres, u and v, of the glyphs'
// tops (top = true) or bottoms.
void TopLevels(TextLineRecord* line, const int32_t* centres, int found, int32_t tol) {
    // With tol 4, centres 100 and 103 merge to 101 for both levels; 100 and 112 (under 15 apart)
    // become cap line and x-height; 100 and 120 are too far apart, so only the cap line is set, to
    // 100.
    if (found == 2) {
        const int32_t u = centres[0], v = centres[1], d = std::abs(u - v);
        if (d < tol) {
            line->capLine = line->xHeightLine = int16_t((u + v) / 2);
        } else if (d < 3 * (tol + 1)) {
            line->capLine = int16_t(std::min(u, v));
            line->xHeightLine = int16_t(std::max(u, v));
        } else {
            line->capLine = int16_t(std::min(u, v));
        }
    } else if (found == 1) {
        line->capLine = line->xHeightLine = int16_t(centres[0]);
    }
}

// At a middling distance the upper centre is the baseline and the lower one the descenders. When
// they are further apart the lower is taken as baseline and the upper ignored.
void BottomLevels(TextLineRecord* line, const int32_t* centres, int found, int32_t tol, int values) {
    if (found == 2) {
        const int32_t u = centres[0], v = centres[1], d = std::abs(u - v);
        if (d < tol) {
            line->baseline = int16_t((u + v) / 2);
        } else if (d < 3 * (tol + 1)) {
            line->baseline = int16_t(std::min(u, v));
            line->descenderLine = int16_t(std::max(u, v));
        } else {
            line->baseline = int16_t(std::max(u, v));
        }
    } else if (found == 1 && values > 1) {
        line->baseline = int16_t(centres[0]);
    }
}

// Walks outwards from the middle glyph, and each accepted bottom becomes the reference for the
// next. A slanted line can thus drift beyond the tolerance in total: with tolerance 5 and baseline
// 200, bottoms 203 and then 206 are both followed.
void MeasureSlope(const OcrGlyphRecord* glyphs, TextLineRecord* line, int first, int end, int32_t dpi) {
    if (line->baseline < 0 || end <= first) return;
    const int middle = (first + end) / 2;
    if (middle >= end) return;
    int32_t leftY = line->baseline, rightY = line->baseline;
    int32_t leftX = glyphs[middle].x0, rightX = glyphs[middle].x1;
    for (int g = middle; g >= first; g--)
        if (std::abs(glyphs[g].y1 - leftY) < line->tolerance) {
            leftY = glyphs[g].y1;
            leftX = glyphs[g].x0;
        }
    for (int g = middle; g < end; g++)
        if (std::abs(glyphs[g].y1 - rightY) < line->tolerance) {
            rightY = glyphs[g].y1;
            rightX = glyphs[g].x1;
        }
    // A slope is taken only over more than one inch; shorter lines keep slope 0. This also keeps
    // the divisor below from being zero.
    if (rightX - leftX <= dpi) return;
    // Taken before the baseline is overwritten. The levels move to the line's left end: baseline
    // 200 with leftY 206 turns a cap line of 170 into 176, while levels at -1 stay unset.
    const int32_t shift = leftY - line->baseline;
    line->originX = int16_t(leftX);
    line->baselineOrBottom = int16_t(leftY);
    if (line->capLine >= 0) line->capLine = int16_t(line->capLine + shift);
    if (line->xHeightLine >= 0) line->xHeightLine = int16_t(line->xHeightLine + shift);
    if (line->descenderLine >= 0) line->descenderLine = int16_t(line->descenderLine + shift);
    line->baseline = int16_t(leftY);
    line->slope = double(rightY - leftY) / double(rightX - leftX);
}

struct LineSpan {
    bool glyphs;
    int32_t left, right, base, top;
};

// Takes the left edge from the first glyph and the right from the last, so it relies on glyphs
// running left to right. When `glyphs` is false the other fields mean nothing.
LineSpan SpanOf(const OcrGlyphRecord* glyphs, const TextLineRecord* lines, int i) {
    const int first = FirstGlyph(lines, i), end = lines[i].end;
    if (end <= first) return {false, 0, 0, 0, 0};
    return {true, glyphs[first].x0, glyphs[end - 1].x1, lines[i].baselineOrBottom, lines[i].capLineOrTop};
}

bool InsideStave(const LineSpan& s, const StaveRecord& stave) {
    return stave.left < s.left && s.right < stave.right;
}

// Line k sits beside line i, overlapping it in height, with a similar height.
bool Similar(const LineSpan& i, const LineSpan& k) {
    // Equal base and top in k would divide by zero below. Heights 30 and 20 (1.5) pass, 40 and 20
    // (2.0) do not; 0.55 is close to 1/1.8, so swapping the lines rarely matters.
    if (!(k.top < i.base && k.base > i.top) || k.base == k.top) return false;
    const double r = double(i.base - i.top) / double(k.base - k.top);
    return r > 0.55 && r < 1.8;
}

}  // namespace

// Greedy: takes the value with the most neighbours within the tolerance, removes that group and
// repeats once. Centres come out by support, not by size, which is why callers sort them with min
// and max. Entries of `out` beyond the returned count are not written.
int FindValueClusters(const int32_t* values, int count, int32_t tolerance, int32_t out[2], int minSupport) {
    std::vector<bool> present(size_t(std::max(count, 0)), true);
    int found = 0;
    while (found < 2) {
        int best = -1, bestCount = 0;
        for (int i = 0; i < count; i++) {
            if (!present[size_t(i)]) continue;
            int within = 0;
            for (int j = 0; j < count; j++)
                if (present[size_t(j)] && std::abs(values[j] - values[i]) <= tolerance) within++;
            // Strictly greater, so the earliest value wins a tie.
            if (within > bestCount) {
                best = i;
                bestCount = within;
            }
        }
        if (best < 0 || bestCount < minSupport) break;
        int64_t sum = 0;
        const int32_t at = values[best];
        for (int j = 0; j < count; j++)
            if (present[size_t(j)] && std::abs(values[j] - at) <= tolerance) {
                sum += values[j];
                present[size_t(j)] = false;
            }
        // The mean, halves rounded up (floor of mean + 1/2).
        const int64_t twice = 2 * sum + bestCount;
        const int64_t divisor = 2 * int64_t(bestCount);
        // 10 and 11 give 44 / 4 = 11. Division truncates towards zero, so negative sums need their
        // own branch to round down.
        out[found++] = int32_t(twice >= 0 ? twice / divisor : -((-twice + divisor - 1) / divisor));
    }
    return found;
}

void GetOcrLineData(const OcrGlyphRecord* glyphs, TextLineRecord* lines, int lineCount, int32_t dpi) {
    std::vector<int32_t> tops, bottoms;
    for (int i = 0; i < lineCount; i++) {
        TextLineRecord& line = lines[i];
        const int first = FirstGlyph(lines, i), end = line.end;
        const int32_t h = line.height;
        line.baseline = line.descenderLine = line.capLine = line.xHeightLine = -1;
        line.ascenderHeight = line.descenderDepth = -1;
        line.tolerance = int16_t(h / 8);
        // Height 48 at 300 dpi gives max(8, 4) - 1 = 7; very small text still gets 2.
        const int32_t tol = std::max(2, std::max(h / 6, dpi / 75) - 1);

        tops.clear();
        bottoms.clear();
        // Glyphs no taller than a third of the line, such as dots and dashes, would pull the
        // clusters away from the letters.
        for (int g = first; g < end; g++)
            if (glyphs[g].y1 - glyphs[g].y0 > h / 3) {
                tops.push_back(glyphs[g].y0);
                bottoms.push_back(glyphs[g].y1);
            }
        int32_t centres[2];
        int found = FindValueClusters(tops.data(), int(tops.size()), tol, centres, 3);
        // Short lines seldom have three matching tops, so single ones are accepted on a second
        // try. Bottoms get no such retry.
        if (found < 2 && tops.size() >= 2)
            found = FindValueClusters(tops.data(), int(tops.size()), tol, centres, 1);
        TopLevels(&line, centres, found, tol);
        found = FindValueClusters(bottoms.data(), int(bottoms.size()), tol, centres, 3);
        BottomLevels(&line, centres, found, tol, int(bottoms.size()));

        // Descenders too close to the baseline are dropped: for a body of 68, a gap of 10 goes and
        // 11 stays.
        if (line.baseline >= 0 && line.descenderLine >= 0 && line.capLine >= 0 &&
            (line.baseline - line.capLine) * 10 / 68 >= line.descenderLine - line.baseline)
            line.descenderLine = -1;
        if (line.baseline >= 0 && line.capLine >= 0) {
            // A body of 34 gives ascender height 46, descender depth 10 and tolerance 5, replacing
            // the provisional height / 8.
            const uint32_t body = uint32_t(line.baseline - line.capLine);
            line.ascenderHeight = int16_t(body * 46 / 34);
            line.descenderDepth = int16_t(body * 10 / 34);
            line.tolerance = int16_t(body / 6);
        }

        line.originX = 0;
        line.slope = 0;
        int32_t lowest = 0, highest = INT16_MAX;
        for (int g = first; g < end; g++) {
            lowest = std::max<int32_t>(lowest, glyphs[g].y1);
            highest = std::min<int32_t>(highest, glyphs[g].y0);
        }
        // Falls back to the lowest bottom, and the top to the highest one; a line without glyphs
        // gets 0 for both.
        line.baselineOrBottom = line.baseline >= 0 ? line.baseline : int16_t(lowest);
        line.capLineOrTop = line.capLine >= 0 ? line.capLine : int16_t(end > first ? highest : 0);
        // Comes last because it reads the baseline and tolerance and overwrites the origin and
        // slope set above.
        MeasureSlope(glyphs, &line, first, end, dpi);
    }
}

void MarkLyricRows(const OcrGlyphRecord* glyphs, TextLineRecord* lines, int lineCount,
                   const StaveRecord* staves, int staveCount, int32_t dpi) {
    // Cleared even when lyrics are switched off, so no mark from an earlier call remains.
    for (int i = 0; i < lineCount; i++) lines[i].flags &= uint8_t(~kTextLineLyricRow);
    if (!(PageReadingSettings.textTypes >> kLyricsTextType & 1u)) return;
    for (int i = 0; i < lineCount; i++) {
        const LineSpan si = SpanOf(glyphs, lines, i);
        if (!si.glyphs) continue;
        for (int s = 0; s < staveCount; s++) {
            const StaveRecord& stave = staves[s];
            // The line must start at or below the stave's bottom and have its base less than half
            // an inch under it.
            if (!(InsideStave(si, stave) && si.top >= stave.bottom && si.base < stave.bottom + dpi / 2))
                continue;
            auto beside = [&](int k) {
                if (k == i) return true;
                const LineSpan sk = SpanOf(glyphs, lines, k);
                return sk.glyphs && InsideStave(sk, stave) && Similar(si, sk);
            };
            int count = 0;
            for (int k = 0; k < lineCount; k++) count += beside(k);
            // The count includes line i itself, so two similar neighbours are enough.
            if (count >= 3)
                for (int k = 0; k < lineCount; k++)
                    if (beside(k)) lines[k].flags |= kTextLineLyricRow;
            // The first stave the line fits decides, whether or not a row was found.
            break;
        }
    }
}
