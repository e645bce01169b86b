// scorerecord.cpp: the two score records, their page metrics and the stave
// drawing units. Portable (no Windows header): page reading's core builds it
// natively too.
#include <algorithm>
#include <climits>

#include "score/score.h"
#include "score/scorehooks.h"

ScoreRecord MainScore;
ScoreRecord ReadingScore;

int32_t StaveLineUnit = 1;
int32_t StaveHalfUnit = 1;
double StaveLineUnitF = 1.0;

namespace {

int RowHeight(const ScoreLayoutRow& row) { return row.bottom - row.top; }

const int kMaxTypicalStaveSize = 255;  // the size is kept in a byte elsewhere
const int kTenthsMmPerInch = 254;

// The typical height of the staves with `lines` lines: near the smallest, but
// allowing for staves a little larger than it (up to 4/3, less two line widths).
int TypicalStaveHeight(const ScoreRecord& score, int lines) {
    int rows = LayoutRowCount(score);
    int smallest = INT_MAX;
    for (int i = 0; i < rows; i++)
        if (score.layoutRows[i].lineCount == lines)
            smallest = std::min(smallest, RowHeight(score.layoutRows[i]));
    if (smallest == INT_MAX) return 0;
    int lineWidth = std::max(1, score.resolution / 100);
    int limit = 4 * smallest / 3 - 2 * lineWidth;
    int lastLarge = INT_MIN;
    for (int i = 0; i < rows; i++)
        if (score.layoutRows[i].lineCount == lines && RowHeight(score.layoutRows[i]) >= limit)
            lastLarge = RowHeight(score.layoutRows[i]);
    return lastLarge == INT_MIN ? smallest - lineWidth : std::min(lastLarge - lineWidth, limit);
}

int ToTypicalSize(int64_t pixels, int resolution) {
    int64_t size = pixels * kTenthsMmPerInch / resolution;
    return size > 0 ? int(std::min<int64_t>(size, kMaxTypicalStaveSize)) : 0;
}

// The line spacing of a stave that has none of its own: taken from a typical
// 5-line stave, a stored spacing, or any stave with two lines or more.
double BorrowedSpacing(const ScoreRecord& score) {
    int rows = LayoutRowCount(score);
    for (int i = 0; i < rows; i++)
        if (score.layoutRows[i].lineCount == 5 &&
            RowHeight(score.layoutRows[i]) >= score.typicalStaveHeight[5])
            return RowHeight(score.layoutRows[i]) / 4.0;
    for (int i = 0; i < rows; i++)
        if (score.layoutRows[i].storedSpacing >= 1.0) return score.layoutRows[i].storedSpacing;
    for (int i = 0; i < rows; i++) {
        const ScoreLayoutRow& row = score.layoutRows[i];
        if (row.lineCount == 2) return RowHeight(row) / 2.0;
        if (row.lineCount > 2) return RowHeight(row) / (row.lineCount - 1.0);
    }
    return score.resolution / 12.0;
}

// One-line staves (and line counts of 0) have no spacing of their own either,
// so they borrow one like the spacing-only kind.
double RowSpacing(const ScoreRecord& score, const ScoreLayoutRow& row) {
    if (row.kind == kStaveSpacingFromOthers || row.lineCount < 2) return BorrowedSpacing(score);
    return RowHeight(row) / (row.lineCount - 1.0);
}

int TypicalStaveSize(const ScoreRecord& score) {
    int rows = LayoutRowCount(score);
    for (int lines : {5, 6, 4}) {
        int64_t sum = 0;
        int count = 0;
        for (int i = 0; i < rows; i++) {
            const ScoreLayoutRow& row = score.layoutRows[i];
            if (row.lineCount == lines && RowHeight(row) >= score.typicalStaveHeight[lines]) {
                sum += RowHeight(row);
                count++;
            }
        }
        if (count > 0) return ToTypicalSize(sum / count, score.resolution);
    }
    if (rows == 0) return 0;
    int64_t sum = 0;
    for (int i = 0; i < rows; i++) sum = int64_t(double(sum) + 4 * RowSpacing(score, score.layoutRows[i]));
    return ToTypicalSize(sum / rows, score.resolution);
}

// (q + (q & 1)) / 2: q / 2 with halves rounded up, at least 1.
int32_t HalfRoundedUp(int q) { return std::max(1, (q + (q & 1)) / 2); }

}  // namespace

bool AppendScoreIndexEntry(ScoreRecord& score, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (score.entryCount < 0 || score.entryCount >= kMaxScoreIndexEntries) return false;
    score.entries[score.entryCount++] = {left, right, top, bottom};
    return true;
}

void ComputeScoreMetrics(ScoreRecord& score) {
    int r = score.resolution;
    score.pixelsTo127 = score.pixelsTo254 = score.pixelsToHalfMm = 0;
    std::fill(std::begin(score.typicalStaveHeight), std::end(score.typicalStaveHeight), 0);
    score.typicalStaveSize = score.staveLength = 0;
    if (r <= 0) return;

    score.pixelsTo127 = 127.0 / r;
    score.pixelsTo254 = 254.0 / r;
    score.pixelsToHalfMm = 50.8 / r;
    for (int lines = 0; lines <= kMaxStaveLines; lines++)
        score.typicalStaveHeight[lines] = TypicalStaveHeight(score, lines);
    score.typicalStaveSize = TypicalStaveSize(score);

    int longest = 0;
    for (int i = 0; i < LayoutRowCount(score); i++)
        longest = std::max(longest, score.layoutRows[i].right - score.layoutRows[i].left);
    score.staveLength = int32_t(int64_t(longest) * kTenthsMmPerInch / r);
}

void SetStaveDrawingUnits(const StaveRecord* staves, int index) {
    const StaveRecord& stave = staves[index];
    int height = stave.bottom - stave.top;
    // Hundredths of the unit: 4 x height, or what stands in for it.
    int base;
    if (stave.kind == kStaveSpacingFromOthers)
        base = HandwritingScoreFlag ? HandwritingResolution : ReadingScore.resolution;
    else if (stave.kind == kStaveTablature && stave.lineCount == 6)
        base = 3 * height;
    else
        base = 4 * height;
    StaveLineUnit = HalfRoundedUp(base / 50);
    StaveHalfUnit = HalfRoundedUp(base / 100);
    StaveLineUnitF = base / 100.0;
}

int FindStaveInSystem(const StaveRecord* staves, int count, int start, int staffNumber) {
    if (!staves || start < 0 || start >= count) return -1;
    int system = staves[start].system;
    for (int i = start; i < count && staves[i].system == system; i++)
        if (staves[i].staffInSystem == staffNumber + 1) return i;
    return -1;
}
