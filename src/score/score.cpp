// score.cpp: the score record, stave settings and stave queries.
#include "score/score.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "score/scorehooks.h"
#include "score/tokens.h"

// Answers questions about the score held in memory: the short name to show for a stave, the layout
// row matching a slot and key, whether a row or its part is empty, and which time signature is in
// force at the current page. The stream queries walk a slot's tokens from offset 0 to the current
// page's start, or to the end of the used bytes if that comes sooner. The row search and the time
// signature search also leave their results in globals.
int32_t EditorCurrentRowCode = 0;
StaveAttributeArrays StaveAttributes;

int32_t PrevailingTimeNumerator = -1;
int32_t PrevailingTimeDenominatorCode = -1;

namespace {

const int kNewStaveLines = 5;
const int kEditorRowCodeBias = 4;  // editing keeps its current row as index + 4

struct DisplayNameCacheEntry {
    std::wstring name;  // the stored name the display name was made from
    std::wstring displayName;
};
std::vector<DisplayNameCacheEntry> gDisplayNames(kScoreSlotCount);

// A row whose slot an earlier row already shows counts as filled. This test comes before the
// stream tests, so such a row is filled even when its slot has no stream. A row or slot outside
// its table, or a first-shown slot without a stream, counts as empty.
bool IsRowEmpty(const ScoreRecord& score, int row) {
    if (row < 0 || row >= LayoutRowCount(score)) return true;
    int slot = score.layoutRows[row].slot;
    for (int earlier = 0; earlier < row; earlier++)
        if (score.layoutRows[earlier].slot == slot) return false;
    if (slot < 0 || slot >= kScoreSlotCount || !ScoreStreams.block[slot]) return true;
    const uint8_t* stream = ScoreStreams.block[slot];
    int32_t end = std::min(CurrentPageStart(slot), ScoreStreams.used[slot]);
    for (int32_t at = 0; at < end; at = NextTokenOffset(stream, at, end)) {
        uint8_t b = stream[at];
        if (b != kSystemEndByte && b != kPageStartByte && b != kEndOfStreamByte) return false;
    }
    return true;
}

}  // namespace

StaveAttributeArrays::StaveAttributeArrays()
    : tablature(), lineCount(), name(), staveNumber(), smallStave(), wholeRow(), hidden() {
    std::fill(std::begin(lineCount), std::end(lineCount), kNewStaveLines);
    wholeRow[0] = true;
}

const std::wstring& GetStaffDisplayName(int slot) {
    // The bounds check of at() must come first, because the name array below is indexed without
    // one.
    DisplayNameCacheEntry& entry = gDisplayNames.at(size_t(slot));
    const wchar_t* name = StaveAttributes.name[slot];
    // The search stops at the array's end, so a name filling all 128 characters without a zero is
    // still read within bounds.
    size_t length = std::find(name, name + kStaveNameChars, L'\0') - name;
    if (entry.name.compare(0, std::wstring::npos, name, length) != 0) {
        std::wstring stored(name, length);
        const wchar_t* shortName = AbbreviateInstrumentName(stored.c_str());
        entry.displayName = shortName ? shortName : L"";
        entry.name = std::move(stored);
    }
    return entry.displayName;
}

int FindLayoutRow(int32_t key, int staff) {
    int rows = LayoutRowCount(MainScore);
    for (int i = 0; i < rows; i++) {
        const ScoreLayoutRow& row = MainScore.layoutRows[i];
        if (row.slot == staff && row.key == key) {
            EditorCurrentRowCode = i + kEditorRowCodeBias;
            return i;
        }
    }
    return rows;
}

bool IsStaffEmptyInSystem(int row) { return IsRowEmpty(MainScore, row); }

bool IsStaffGroupEmpty(int row, const ScoreRecord& score) {
    int rows = LayoutRowCount(score);
    if (row < 0 || row >= rows) return true;
    // With rows 1 and 2 joined to the row before and row 3 not joined, asking for row 1 widens the
    // range to rows 0 to 2.
    int first = row, last = row;
    while (first > 0 && score.layoutRows[first].joinedToPrevious) first--;
    while (last + 1 < rows && score.layoutRows[last + 1].joinedToPrevious) last++;
    for (int i = first; i <= last; i++)
        if (!IsRowEmpty(score, i)) return false;
    return true;
}

void FindPrevailingTimeSignature() {
    PrevailingTimeNumerator = PrevailingTimeDenominatorCode = -1;
    if (ScorePages.currentPage <= 1 || MainScore.staveCount <= 1) return;
    int bestBars = -1, bestBarEnds = -1;
    int slots = std::min(MainScore.staveCount, int32_t(kScoreSlotCount));
    for (int slot = 1; slot < slots; slot++) {
        const uint8_t* stream = ScoreStreams.block[slot];
        if (!stream) continue;
        int32_t end = std::min(CurrentPageStart(slot), ScoreStreams.used[slot]);
        int bars = 0, barEnds = 0;
        for (int32_t at = 0; at < end; at = NextTokenOffset(stream, at, end)) {
            const uint8_t* token = stream + at;
            ScoreTokenKind kind = TokenKindOf(token);
            if (kind == kControlToken) {
                if (*token == kSystemEndByte) {
                    bars++;
                    barEnds = 0;
                } else if ((*token & 0x50) == 0) {  // bits 4 and 6 clear
                    barEnds++;
                }
            } else if (kind == kTimeToken && TokenFitsBefore(stream, at, end) &&
                       !TimeToken::Hidden::Get(token)) {
                // Bars decide first, then bar ends: 3 bars and 0 bar ends beat 2 bars and 4 bar
                // ends. The >= lets an equal place replace the earlier find, both further on in
                // one stave and on a later stave. The start value of -1 lets the first visible
                // signature win.
                if (bars > bestBars || (bars == bestBars && barEnds >= bestBarEnds)) {
                    bestBars = bars;
                    bestBarEnds = barEnds;
                    PrevailingTimeNumerator = TimeToken::Numerator::Get(token);
                    PrevailingTimeDenominatorCode = TimeToken::DenominatorCode::Get(token);
                }
            }
        }
    }
}
