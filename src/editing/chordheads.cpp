// chordheads.cpp: see chordheads.h; also the staff picking of
// scoreviewclick.h, which works on the row geometry of the last render: a
// head at position q stands at staffY + halfSpace x (lines - q + 15), the
// string i of a tablature staff at staffY + (lines - i - 1) x the string
// distance, staffY being the top line.
#include "editing/chordheads.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/scoreviewclick.h"
#include "editing/tokenedits.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/tokens.h"
#include "views/viewcoords.h"

namespace {

// Converts between a view y and a head's place on its staff, and edits the heads of the cursor
// chord. GeometryOnRow rebuilds the drawn staff from its row and attributes, PositionAt inverts
// the drawing formula, and the picking functions compare the result with the head bytes. Most of
// them work on CurrentRow, so it must name the row being clicked. Editing changes the template
// first and then writes it to the score, with the flags in EditState kept in step with the order
// of the heads.
const int kLowestPosition = 1, kHighestPosition = 31;

struct StaffGeometry {
    bool valid = false;
    bool tablature = false;
    int lines = 5;
    double step = 3;  // half a space, or the string distance
    int topLine = 0;  // view y of the top line
};

// The staff `staff` + offset as row `baseRow` (or its neighbour) shows it.
StaffGeometry GeometryOnRow(int baseRow, int staff, int offset) {
    // The offset moves the row and the staff together, so a cross-staff chord is measured on the
    // neighbour where its heads stand. The result stays invalid when either lies out of range.
    StaffGeometry g;
    const int row = baseRow + offset;
    const int target = staff + offset;
    if (baseRow < 0 || row < 0 || row >= std::min(int(StaffRowExtents.count), kMaxStaffRows) || target < 1 ||
        target >= kScoreSlotCount)
        return g;
    const int space = StaveAttributes.smallStave[target] ? 4 : 6;
    g.tablature = StaveAttributes.tablature[target] != 0;
    g.lines = std::clamp(int(StaveAttributes.lineCount[target]), 1, kMaxStaveLines);
    const int lineSpacing = g.tablature ? int(1.5 * space + 0.5) : space;
    // Fewer than four lines stand two spaces apart: three lines span 4 spaces, as five lines do.
    const int height = (g.lines < 4 ? 2 * g.lines - 2 : g.lines - 1) * lineSpacing;
    g.step = g.tablature ? lineSpacing : space / 2.0;
    g.topLine = StaffRowExtents.rows[row].middle - height / 2;
    g.valid = true;
    return g;
}

StaffGeometry GeometryOf(int staff, int offset) { return GeometryOnRow(CurrentRow, staff, offset); }

double PositionAt(const StaffGeometry& g, int y) {
    if (g.tablature) return g.lines - 1 - (y - g.topLine) / g.step;
    // With five lines and a step of 3 the top line is position 20, and the bottom line, 24 lower,
    // is 20 - 8 = 12.
    return g.lines + 15 - (y - g.topLine) / g.step;
}

bool IsTablatureStaff(int staff) {
    return staff >= 0 && staff < kScoreSlotCount && StaveAttributes.tablature[staff] != 0;
}

}  // namespace

int CrossStaffOffsetOf(const uint8_t* chord, int staff) {
    if (!chord || TokenKindOf(chord) != kChordToken) return 0;
    const int code = DecodeChordFields(chord).crossStaff;
    // Staff 1 has no staff above it, so the chord then counts as standing on its own staff.
    if (code == kCrossStaffAbove && staff >= 2) return -1;
    if (code == kCrossStaffBelow && staff + 1 < MainScore.staveCount) return 1;
    return 0;
}

int StaffPositionAtY(int y, int staff, int offset) {
    return StaffPositionOnRow(y, CurrentRow, staff, offset);
}

int StaffPositionOnRow(int y, int row, int staff, int offset) {
    const StaffGeometry g = GeometryOnRow(row, staff, offset);
    if (!g.valid) return 0;
    const int nearest = int(std::lround(PositionAt(g, y)));
    if (g.tablature) return std::clamp(nearest, -1, g.lines);
    // One step past either end is kept, so a caller can tell a point outside the range from one on
    // the last position.
    return std::clamp(nearest, kLowestPosition - 1, kHighestPosition + 1);
}

int LimitedPositionAtY(int y, int staff, int offset) {
    const StaffGeometry g = GeometryOf(staff, offset);
    // Without a valid row p is 0, which the last clamp turns into position 1.
    const int p = StaffPositionAtY(y, staff, offset);
    if (g.tablature) return std::clamp(p, 0, g.lines - 1);
    return std::clamp(p, kLowestPosition, kHighestPosition);
}

int HeadPositionOf(uint8_t head, int staff) {
    return IsTablatureStaff(staff) ? HeadString(head) : HeadBiasedStep(head);
}

uint8_t HeadByteAt(int position, int staff, uint8_t fret) {
    if (IsTablatureStaff(staff)) return TabHeadByte(position, fret);
    return PitchedHeadByte(position, kAccidentalNone);
}

int FindNoteheadAtY(int y, int staff, int offset, const uint8_t* chord) {
    if (!chord || TokenKindOf(chord) != kChordToken) return -1;
    const int position = StaffPositionAtY(y, staff, offset);
    const int heads = DecodeChordFields(chord).noteheadCount;
    for (int i = 0; i < heads; i++)
        if (HeadPositionOf(*ChordNotehead(chord, i), staff + offset) == position) return i;
    return -1;
}

int FindNoteheadAtPoint(int y, int staff, int offset, const uint8_t* chord) {
    const int exact = FindNoteheadAtY(y, staff, offset, chord);
    if (exact >= 0 || !chord || TokenKindOf(chord) != kChordToken) return exact;
    const StaffGeometry g = GeometryOf(staff, offset);
    if (!g.valid) return -1;
    const double at = PositionAt(g, y);
    const int heads = DecodeChordFields(chord).noteheadCount;
    int found = -1;
    for (int i = 0; i < heads; i++) {
        const int p = HeadPositionOf(*ChordNotehead(chord, i), staff + offset);
        if (g.tablature && std::abs(at - p) <= 0.5) return i;
        // A pitched head reaches one position to each side, so a point at 16.6 still hits a head
        // at 16 though it rounds to 17. Where two heads both reach the point, the later one wins.
        if (!g.tablature && at >= p - 1 && at <= p + 1) found = i;
    }
    return found;
}

bool NoteheadUnderPoint(int box, int crossStaff, int, int vy) {
    if (box < 0 || box >= HitBoxCount()) return false;
    const uint8_t* chord = HitBoxToken(box);
    // The picking reads CurrentRow, so the box's own row stands in for it during the call and is
    // put back afterwards.
    const int keptRow = CurrentRow;
    CurrentRow = ObjectHitBoxes[box].row;
    const int head = FindNoteheadAtPoint(vy, ObjectHitBoxes[box].staff, crossStaff, chord);
    CurrentRow = keptRow;
    return head >= 0;
}

void SortHeadsKeepingFlags(uint8_t* chord, int staff, uint8_t* flags) {
    const int heads = std::min(int(DecodeChordFields(chord).noteheadCount), kNoteheadFlagCount);
    uint8_t* h = ChordNotehead(chord, 0);
    for (int i = 1; i < heads; i++)
        for (int j = i; j > 0 && HeadPositionOf(h[j - 1], staff) > HeadPositionOf(h[j], staff); j--) {
            std::swap(h[j - 1], h[j]);
            std::swap(flags[j - 1], flags[j]);
        }
}

void KeepFlaggedHeads(uint8_t* chord) {
    const int heads = std::min(int(DecodeChordFields(chord).noteheadCount), kNoteheadFlagCount);
    uint8_t* h = ChordNotehead(chord, 0);
    int kept = 0;
    // Packing in place works because kept never exceeds i, so no head is overwritten before it is
    // read.
    for (int i = 0; i < heads; i++)
        if (EditState.NoteheadFlags[i]) h[kept++] = h[i];
    if (kept == 0) return;
    EditChordFields(chord, [&](ChordFields& c) { c.noteheadCount = kept; });
}

bool AddHeadToCursorChord(int position) {
    EditStateRecord& s = EditState;
    uint8_t* chord = s.CurrentTemplate;
    if (s.CurrentObject < 0 || s.CurrentObject >= HitBoxCount() || !chord ||
        TokenKindOf(chord) != kChordToken)
        return false;
    const int heads = DecodeChordFields(chord).noteheadCount;
    if (heads >= kNoteheadFlagCount) return false;
    // The staff the heads stand on decides between string and pitch, which matters for a
    // cross-staff chord.
    const int staff = ObjectHitBoxes[s.CurrentObject].staff +
                      CrossStaffOffsetOf(chord, ObjectHitBoxes[s.CurrentObject].staff);
    // On tablature the new head takes the fret of the first head; a pitched staff ignores it.
    const uint8_t fret = heads > 0 ? uint8_t(HeadFret(*ChordNotehead(chord, 0))) : 0;
    *ChordNotehead(chord, heads) = HeadByteAt(position, staff, fret);
    EditChordFields(chord, [&](ChordFields& c) { c.noteheadCount = heads + 1; });
    // The flag is set while the new head is still last, at index heads; the sort then carries it
    // to the head's final place.
    SetScoreViewFlag(heads);
    SortHeadsKeepingFlags(chord, staff, s.NoteheadFlags);
    // The write-back replaces the chord still in the score, so it needs that chord's length.
    // Afterwards the length is set to that of the grown template.
    if (const uint8_t* old = HitBoxToken(s.CurrentObject)) s.TemplateLength = ScoreTokenLength(old);
    InsertTemplateAtCursor(true, false, s.SnapshotPending != 0, true, false);
    s.TemplateLength = ScoreTokenLength(s.CurrentTemplate);
    InvalidateCurrentRowBand();
    return true;
}
