// barrests.cpp: bar rests from the page image and their combination.
#include "reading/core/barrests.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "reading/core/staves.h"

namespace {

// Finds rests that fill whole bars and settles how many bars they stand for. The image search
// follows a stave's middle line twice, first for long thick bars whose count is unknown, then for
// short four-bar blocks. The combination works on a group's symbol table in four steps that look
// at neighbouring records, so it sorts first, and it sorts again because the last step appends.
// The early steps turn rests into kSymbolMultiBarRest with the bar count in value, and the later
// steps check such rests against the notes and across the staves.
const int kMaxBarRestsPerStaff = 127;

// The black run through (x, y) in column x, at most `reach` rows each way and
// never outside rows 1 .. height - 2; first row in *top.
int BlackRunThrough(const BitPlane& page, int x, int y, int reach, int* top) {
    *top = y;
    if (x < 0 || x >= page.width || y < 1 || y > page.height - 2 || !page.Black(x, y)) return 0;
    // At reach 6 and y = 50, black rows 46 to 53 give top 46 and length 8; a longer run is cut at
    // 13 rows.
    int up = y, down = y;
    while (up - 1 >= std::max(1, y - reach) && page.Black(x, up - 1)) up--;
    while (down + 1 <= std::min(page.height - 2, y + reach) && page.Black(x, down + 1)) down++;
    *top = up;
    return down - up + 1;
}

// Black pixels of column x in rows top .. top + length - 1 (inside the image).
int BlackInRows(const BitPlane& page, int x, int top, int length) {
    if (x < 0 || x >= page.width) return 0;
    int n = 0;
    for (int y = std::max(top, 0); y < top + length && y < page.height; y++) n += page.Black(x, y);
    return n;
}

struct RestScan {
    const BitPlane& page;
    const StaveRecord* staves;
    int staveCount, stave, middleStep;
    int MiddleY(int x) const { return StaveStepToY(staves, staveCount, stave, x, middleStep); }
    // The first column from x + 1 whose rows (following the middle line) hold
    // fewer than `need` black pixels.
    int ExtendRight(int x, int top, int length, int need, int limit) const {
        // The window keeps its distance from the middle line: if that drops from row 100 to 102, a
        // window starting at 95 starts at 97.
        int y = MiddleY(x), k = x + 1;
        while (k < limit && BlackInRows(page, k, top + MiddleY(k) - y, length) >= need) k++;
        return k;
    }
};

bool IsRestCode(int code) { return code >= kSymbolRest128th && code <= kSymbolMultiBarRest; }
bool IsBarLineCode(int code) { return code >= kSymbolBarLine && code <= kSymbolCodaGapBarLine; }

bool NoteBetween(const NoteRecord* notes, int32_t noteCount, int staff, int a, int b) {
    for (int i = 0; i < noteCount; i++) {
        const NoteRecord& n = notes[i];
        // Strict comparisons: a note that merely touches a or b isn't between them.
        if (n.staff == staff && n.doubt <= kDoubtAccepted && n.right > a && n.left < b) return true;
    }
    return false;
}

int BarsOf(int code) { return code == kSymbolFourBarRest ? 4 : code == kSymbolBreveRest ? 2 : 1; }

// Step 1: a breve or four-bar rest absorbs the bar rests that follow it.
void JoinBarRestRuns(SymbolRecord* symbols, int32_t* count, const NoteRecord* notes, int32_t noteCount) {
    for (int i = 0; i < *count; i++) {
        SymbolRecord& r = symbols[i];
        if (r.code != kSymbolFourBarRest && r.code != kSymbolBreveRest) continue;
        int bars = BarsOf(r.code);
        // Limits what may follow. A four-bar rest, another and a whole rest give 4 + 4 + 1 = 9
        // bars; a breve and a whole rest give 3. After a whole rest `most` is 0 and the run ends.
        int most = r.code == kSymbolFourBarRest ? kSymbolFourBarRest : kSymbolWholeRest;
        while (i + 1 < *count && most >= kSymbolWholeRest) {
            const SymbolRecord& next = symbols[i + 1];
            // r.right stays that of the first rest, so for later members the stretch checked
            // includes the rests already absorbed.
            if (next.staff != r.staff || next.code < kSymbolWholeRest || next.code > most ||
                NoteBetween(notes, noteCount, r.staff, r.right, next.left))
                break;
            bars += BarsOf(next.code);
            most = next.code == kSymbolWholeRest ? 0 : kSymbolWholeRest;
            DeleteSymbolRecord(symbols, count, i + 1);
        }
        // Reached without any follower too: a lone breve rest becomes a rest of 2 bars.
        r.code = kSymbolMultiBarRest;
        r.value = bars;
    }
}

// Whole or half rests over one another are the bar rests of two voices
// (engravers print each voice's): neither keeps the other from filling its bar.
bool StackedBarRest(const SymbolRecord& rest, const SymbolRecord& other) {
    // A one-bar kSymbolMultiBarRest counts as well, because the caller may already have converted
    // the other voice's rest.
    const bool barRestShape = other.code == kSymbolWholeRest || other.code == kSymbolHalfRest ||
                              (other.code == kSymbolMultiBarRest && other.value == 1);
    return barRestShape && other.left < rest.right && rest.left < other.right;
}

// The x where the bar of record i ends on one side: an anchor's edge, the
// table's end; false when another rest or the staff's end comes first.
bool BarEdge(const SymbolRecord* symbols, int32_t count, int i, int direction, int* x) {
    for (int j = i + direction;; j += direction) {
        if (j < 0 || j >= count) {
            *x = j < 0 ? 0 : INT_MAX;
            return true;
        }
        const SymbolRecord& o = symbols[j];
        if (o.staff != symbols[i].staff) return false;
        if (IsRestCode(o.code) && StackedBarRest(symbols[i], o)) continue;
        if (IsRestCode(o.code)) return false;
        if (IsBarRestAnchor(o.code)) {
            *x = direction < 0 ? o.right : o.left;
            return true;
        }
    }
}

// Step 2: a whole or half rest alone in its bar is a one-bar rest.
void MakeLoneRestsBarRests(SymbolRecord* symbols, int32_t count, const NoteRecord* notes, int32_t noteCount) {
    for (int i = 0; i < count; i++) {
        SymbolRecord& r = symbols[i];
        if (r.code != kSymbolWholeRest && r.code != kSymbolHalfRest) continue;
        int left, right;
        if (!BarEdge(symbols, count, i, -1, &left) || !BarEdge(symbols, count, i, 1, &right)) continue;
        // The third test catches a note lying within the rest's own width, which the first two
        // stretches leave out.
        if (NoteBetween(notes, noteCount, r.staff, left, r.left) ||
            NoteBetween(notes, noteCount, r.staff, r.right, right) ||
            NoteBetween(notes, noteCount, r.staff, r.left, r.right))
            continue;
        r.code = kSymbolMultiBarRest;
        r.value = 1;
    }
}

bool IsMultiBarRest(const SymbolRecord& r) {
    return (r.code == kSymbolMultiBarRest && r.value >= 2) || r.code == kSymbolBreveRest ||
           r.code == kSymbolFourBarRest;
}

// Step 3: a multi-bar rest must fill its bar.
void DropMultiBarRestsBesideNotes(const StaveRecord* staves, int firstStave, int staveCount,
                                  SymbolRecord* symbols, int32_t* count, const NoteRecord* notes,
                                  int32_t noteCount) {
    for (int i = 0; i < *count;) {
        const SymbolRecord& r = symbols[i];
        int stave = FindStaveInSystem(staves, staveCount, firstStave, r.staff);
        if (r.doubt > kDoubtAccepted || stave < 0 || staves[stave].kind == kStaveTablature ||
            !IsMultiBarRest(r)) {
            i++;
            continue;
        }
        // Without an earlier record on the staff, the stave's left end stands in for a bar line.
        bool previous = i > 0 && symbols[i - 1].staff == r.staff;
        int anchorCode = previous ? int(symbols[i - 1].code) : int(kSymbolBarLine);
        int anchorRight = previous ? symbols[i - 1].right : staves[stave].left;
        bool last = i + 1 >= *count || symbols[i + 1].staff != r.staff;
        bool barFollows = !last && IsBarLineCode(symbols[i + 1].code);
        // If the rest is the staff's last symbol, notes are checked up to its own right edge.
        int end = barFollows ? symbols[i + 1].left : r.right;
        if (IsBarRestAnchor(anchorCode) && (last || barFollows) &&
            !NoteBetween(notes, noteCount, r.staff, anchorRight, end))
            i++;
        else
            DeleteSymbolRecord(symbols, count, i);
    }
}

// Copies of the values, since the records are deleted from the table before the staves are
// compared.
struct ListedRest {
    int left, right, bars;
};

// The bar count most staves give (the first of equal counts; 2 when none).
int MostFrequentBars(const std::vector<const ListedRest*>& given) {
    int best = 2, bestCount = 0;
    for (const ListedRest* a : given) {
        if (!a) continue;
        int n = 0;
        for (const ListedRest* b : given) n += b && b->bars == a->bars;
        // Bars 3, 5, 5 give 5; 3 and 5 give 3, as an equal count doesn't replace the first.
        if (n > bestCount) {
            best = a->bars;
            bestCount = n;
        }
    }
    return best;
}

// The box for staff k: its own rest of t bars, the nearest staff's above (or
// below, when strictly nearer), else its own rest.
const ListedRest* BoxForStaff(const std::vector<const ListedRest*>& given, int k, int t) {
    if (given[size_t(k)] && given[size_t(k)]->bars == t) return given[size_t(k)];
    int n = int(given.size());
    for (int d = 1; d < n; d++) {
        if (k - d >= 0 && given[size_t(k - d)] && given[size_t(k - d)]->bars == t)
            return given[size_t(k - d)];
        if (k + d < n && given[size_t(k + d)] && given[size_t(k + d)]->bars == t) return given[size_t(k + d)];
    }
    return given[size_t(k)];
}

// Step 4: the multi-bar rests of the system agree on their bar count.
void AgreeAcrossSystem(const StaveRecord* staves, int firstStave, int staveCount, SymbolRecord* symbols,
                       int32_t* count) {
    int system = staves[firstStave].system, systemStaves = 0;
    for (int s = firstStave; s < staveCount && staves[s].system == system; s++) systemStaves++;
    int staffSlots = systemStaves;
    // Makes every non-negative staff number in the table a valid index into lists.
    for (int i = 0; i < *count; i++) staffSlots = std::max(staffSlots, symbols[i].staff + 1);
    std::vector<std::vector<ListedRest>> lists(size_t(std::max(staffSlots, 1)));
    int maxRight = INT_MIN;
    for (int i = 0; i < *count;) {
        const SymbolRecord& r = symbols[i];
        if (r.code != kSymbolMultiBarRest || r.value <= 1 || r.staff < 0) {
            i++;
            continue;
        }
        std::vector<ListedRest>& list = lists[size_t(r.staff)];
        if (int(list.size()) < kMaxBarRestsPerStaff) list.push_back({r.left, r.right, r.value});
        maxRight = std::max(maxRight, int(r.right));
        // The records go out here and come back below in agreed form; a rest that finds too little
        // support in other staves is thereby dropped.
        DeleteSymbolRecord(symbols, count, i);
    }
    // Nothing was removed, so there is nothing to put back.
    if (maxRight == INT_MIN) return;
    double spacing = GetStaveLineSpacing(staves, staveCount, firstStave);
    int reach = int(1.5 * spacing);
    // A window of 1.5 spaces slides over the system; rests whose left edges fall within it belong
    // together.
    for (int x = staves[firstStave].left; x <= maxRight;) {
        std::vector<const ListedRest*> given(lists.size(), nullptr);
        int contributors = 0, nextLeft = INT_MAX;
        for (size_t k = 0; k < lists.size(); k++)
            for (const ListedRest& rest : lists[k]) {
                if (rest.left > x) nextLeft = std::min(nextLeft, rest.left);
                if (!given[k] && rest.left >= x && rest.left <= x + reach) {
                    given[k] = &rest;
                    contributors++;
                }
            }
        if (contributors == 0) {
            if (nextLeft == INT_MAX) break;
            x = nextLeft;
            continue;
        }
        // At least 60 percent of the staves must have a rest at this place: both of 2, 2 of 3, 3
        // of 5.
        if (contributors * 100 < 60 * systemStaves) {
            x++;
            continue;
        }
        int t = MostFrequentBars(given);
        // t comes from one of the given rests, so each staff finds a box, its own or a borrowed
        // one, and staves without a rest gain one.
        for (int k = 0; k < int(given.size()); k++) {
            const ListedRest* box = BoxForStaff(given, k, t);
            int stave = FindStaveInSystem(staves, staveCount, firstStave, k);
            if (!box || stave < 0) continue;
            AppendBarRestSymbol(symbols, count, t, box->left, box->right, k,
                                GetStaveLineSpacing(staves, staveCount, stave) / 2, staves, stave);
        }
        // Steps past the window just used: at a spacing of 20 it reaches 30 columns and the jump
        // is 60, so these rests aren't taken twice.
        x += int(3 * spacing);
    }
}

}  // namespace

bool IsBarRestAnchor(int code) {
    return (code >= kSymbolFrenchViolinClef && code <= kSymbolClefAgain) ||
           (code >= kSymbolKeyFlats && code <= kSymbolKeyNone) ||
           (code >= kSymbolTimeDigit0 && code <= kSymbolCutTime) || IsBarLineCode(code);
}

void FindBarRests(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                  SymbolRecord* symbols, int32_t* count, int staff) {
    const StaveRecord& s = staves[stave];
    // Must come before StaveLineUnit and StaveHalfUnit are read.
    SetStaveDrawingUnits(staves, stave);
    // A step of 0 would keep the loops below from advancing.
    int u = StaveLineUnit, step = std::max(StaveHalfUnit, 1);
    double h = GetStaveLineSpacing(staves, staveCount, stave) / 2;
    int t = s.lineThickness;
    // Five lines give step 4 + 2 * 2 = 8.
    RestScan scan{page, staves, staveCount, stave, 4 + 2 * (s.lineCount / 2)};
    int limit = std::min(int(s.right), page.width - 1);
    // While skip is set, columns at least 2 * t thick are passed over. It starts set, so black at
    // the stave's left end isn't read as a rest, and it is set after a find, so the same bar isn't
    // found again one step on.
    bool skip = true;
    for (int x = std::max(int(s.left), 0); x <= limit; x += step) {
        int top, r = BlackRunThrough(page, x, scan.MiddleY(x), int(1.3 * h), &top);
        if (skip && r >= 2 * t) continue;
        skip = false;
        // With h = 10 and t = 3 the run has to be over 8 rows, more than a staff line alone gives.
        if (r <= std::max(2.0 * t, 0.8 * h)) continue;
        // Columns may lose up to u rows against the first one, which allows for a ragged edge.
        int end = scan.ExtendRight(x, top, r, r - u, limit + 1);
        if (end - x < 5 * h) continue;
        if (!AppendBarRestSymbol(symbols, count, kUnknownBarCount, x, end, staff, h, staves, stave)) return;
        skip = true;
    }
    skip = true;
    for (int x = std::max(int(s.left), 0); x <= limit; x += step) {
        int top, r = BlackRunThrough(page, x, scan.MiddleY(x), int(3 * h), &top);
        if (skip && r >= 2 * t) continue;
        skip = false;
        // For h = 10 a block is 30 to 50 rows high and 7 to 20 columns wide.
        if (r < 3 * h || r > 5 * h) continue;
        int end = scan.ExtendRight(x, top, r, r - u, limit + 1);
        int width = end - x;
        if (width < 0.7 * h || width > 2 * h) continue;
        if (!AppendBarRestSymbol(symbols, count, 4, x, end, staff, h, staves, stave)) return;
        // The append has no code argument, so the new last record gets its code here.
        symbols[*count - 1].code = kSymbolFourBarRest;
        skip = true;
    }
}

void CombineBarRestSymbols(const StaveRecord* staves, int firstStave, int staveCount, SymbolRecord* symbols,
                           int32_t* count, const NoteRecord* notes, int32_t noteCount, bool handwritingMode) {
    if (firstStave < 0 || firstStave >= staveCount) return;
    // The steps below read the record before or after i as its neighbour on the staff.
    SortSymbolRecords(symbols, *count);
    JoinBarRestRuns(symbols, count, notes, noteCount);
    if (!handwritingMode) MakeLoneRestsBarRests(symbols, *count, notes, noteCount);
    DropMultiBarRestsBesideNotes(staves, firstStave, staveCount, symbols, count, notes, noteCount);
    AgreeAcrossSystem(staves, firstStave, staveCount, symbols, count);
    SortSymbolRecords(symbols, *count);
}
