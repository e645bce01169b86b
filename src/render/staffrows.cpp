// staffrows.cpp: same-part tests, the brace and the staff-row records (see staffrows.h).
#include "render/staffrows.h"

#include <windows.h>

#include <cwchar>

#include "render/fonts.h"
#include "render/glyphlookup.h"
#include "render/scoreunits.h"
#include "foundation/viewwindows.h"

namespace {

// Staves of this many lines or fewer (percussion, single-line) count as alike.
const int kFewLines = 3;
// The brace is drawn as wide as at 128 points, whatever its height.
const int kBraceWidthTenths = 1280;
const int kRowTenths = 10;

// Both values outlive a call: the row that starts a part sets them, and later rows copy them, so
// rows must come in from top to bottom.
uint8_t gGroupStartFlag = 0;
int32_t gGroupStartValue = 0;

bool ValidStaff(int32_t staff) { return staff >= 0 && staff < kScoreSlotCount; }

// Counts of 1 and 3 match, 5 and 5 match, 3 and 5 do not.
bool SameLineCount(int32_t s, int32_t t) {
    int32_t a = StaveAttributes.lineCount[s], b = StaveAttributes.lineCount[t];
    return a == b || (a <= kFewLines && b <= kFewLines);
}

// nameOnly: named staves need only equal names (the join of bar lines).
bool SamePart(int row, int other, const StaffRowTable& rows, bool nameOnly) {
    if (rows.system[row] != rows.system[other]) return false;
    int32_t s = rows.staff[row], t = rows.staff[other];
    if (!ValidStaff(s) || !ValidStaff(t)) return false;
    const StaveAttributeArrays& a = StaveAttributes;
    // True when the two flags agree, so also for two staves that are both not tablature.
    bool tablature = a.tablature[s] == a.tablature[t];
    // One named and one unnamed staff also come here; their names differ, so they never join.
    if (a.name[s][0] || a.name[t][0]) {
        bool sameName = wcsncmp(a.name[s], a.name[t], kStaveNameChars) == 0;
        if (nameOnly) return sameName;
        return sameName && tablature && a.lineCount[s] == a.lineCount[t];
    }
    return tablature && SameLineCount(s, t) && a.smallStave[s] == a.smallStave[t];
}

// Caps the count at the array size, so a larger count cannot lead to reads past the table.
int RowTableCount(const StaffRowTable& rows) {
    return rows.count < kMaxLayoutRows ? rows.count : kMaxLayoutRows;
}

}  // namespace

bool IsSamePartAsPreviousRow(int row, const StaffRowTable& rows) {
    return row >= 1 && row < RowTableCount(rows) && SamePart(row, row - 1, rows, false);
}

// Looser than the test against the row above: a five-line staff and a tablature staff of the same
// name join here, yet the lower one still starts a part of its own in IsSamePartAsPreviousRow.
bool IsSamePartAsNextRow(int row, const StaffRowTable& rows) {
    return row >= 0 && row < RowTableCount(rows) - 1 && SamePart(row, row + 1, rows, true);
}

void DrawBrace(int x, double y, double height) {
    if (LayoutOnlyMode) return;
    // The height loses its fraction before the change to tenths: 36.7 gives 360.
    HFONT font = CreateScaledFont(CurrentDrawDC, kMusicFaceName, kRowTenths * int(height), kBraceWidthTenths,
                                  0, true, true);
    const SymbolGlyphEntry* glyph = FindGlyphByName("bracket1");
    try {
        if (glyph) {
            SelectMusicFont(font);
            DrawGlyphText(glyph, 0, x, y);
        }
    } catch (...) {
        // The font belongs to this function, so it is deleted before the exception travels on.
        if (font) DeleteObject(font);
        throw;
    }
    if (font) DeleteObject(font);
}

void AppendStaffRowRecord(int row, const StaffRowTable& rows, StaffRowList& list, double first,
                          double groupStart, double second) {
    // Row 0 and rows with a staff number out of range also count as starting a part.
    if (!IsSamePartAsPreviousRow(row, rows)) {
        gGroupStartFlag = 1;
        gGroupStartValue = int32_t(groupStart);
        return;
    }
    // With rows 0 to 2 in one part, row 0 only stores the start value, and rows 1 and 2 each
    // append a record carrying it. A part of one row leaves no record.
    list.push_back(
        {row, gGroupStartValue, first, second, gGroupStartFlag, 0, kStaffLabelStyle, kStaffLabelSecondStyle});
}
