// placement.cpp: entry placement, token colours and drawing wrappers (see placement.h).
#include "render/placement.h"

#include <algorithm>

#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/scoreunits.h"
#include "score/scorefile.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/viewwindows.h"

namespace {

// Decides where engraved objects go and how they are coloured, and passes lines, boxes and beams
// on to the score-unit drawing layer. Placement reads the score's entry table in step with the hit
// boxes: entry i and hit box i belong to the same object, which lets an object be compared with
// the one before it. Colour choices both return their result and set the output colour, so they
// must run before the drawing they are meant for. Selection state is not kept here but asked for
// through the installed edit hooks, each of which may be null.
const int kPlacementBlack = 7, kPlacementGrey = 3;
const int kLastEntry = kMaxScoreIndexEntries - 1;
// The rehearsal mark's box is this high (score units, drawn upwards).
const int kRehearsalBoxHeight = -26;

bool IsControlWithBit7(uint8_t b) { return (b & 7) == 0 && (b & 0x80); }

// imageScaleX is a percentage: x 500 at scale 50 gives 250.
double ScaledX(int32_t x) { return x * ScoreWindowMetrics.imageScaleX / 100; }

// The first byte of the token the hit box names, or null when the box does
// not lie in the score's streams.
const uint8_t* TokenOfHitBox(const ObjectHitBox& box, const ScoreRecord& score) {
    // The staff is tested first because it indexes the stream table; the offset must then fall
    // within the used bytes of a stream that has a block.
    const ScoreStreamTable& streams = StreamsOfScore(score);
    if (box.staff < 0 || box.staff >= kScoreSlotCount) return nullptr;
    if (box.offset < 0 || box.offset >= streams.used[box.staff] || !streams.block[box.staff]) return nullptr;
    return streams.block[box.staff] + box.offset;
}

}  // namespace

void PlaceAtScoreEntry(int* objectIndex, int* x, const uint8_t* token, int row, ScoreRecord& score) {
    // The index stops at the table's last slot, so it cannot run past the array however many
    // objects are drawn.
    if (*objectIndex > kLastEntry) *objectIndex = kLastEntry;
    int index = *objectIndex;
    if (score.entryCount <= 0 || score.systemCount <= 0 || index >= score.entryCount) return;
    ScoreIndexEntry& entry = score.entries[index];
    *objectIndex = index + 1;
    *x = std::max(0, int(ScaledX(entry.left) + 0.5));
    // The first object has no predecessor, and the previous object's hit box must already be
    // recorded before it can be read.
    if (index == 0 || index - 1 >= ObjectHitBoxCount) return;
    const ObjectHitBox& previousBox = ObjectHitBoxes[index - 1];
    const ScoreIndexEntry& previous = score.entries[index - 1];
    const uint8_t* previousToken = TokenOfHitBox(previousBox, score);
    if (previousBox.row != row || previous.left < 0 || !previousToken) return;
    int previousKind = previousToken[0] & 7;
    // Kinds above 5 and control tokens with bit 7 set, on either side, take no part in the
    // alignment.
    if (previousKind > 5 || IsControlWithBit7(previousToken[0]) || IsControlWithBit7(token[0])) return;
    int previousX = int(ScaledX(previous.left));
    // The previous x is truncated while this one was rounded, so a difference of a rounding step
    // does not count: 250.9 against 250.6 compares 250 with 251 and leaves the object alone.
    if (previousX <= *x || previousX < 0) return;
    int kind = token[0] & 7;
    // The entry itself moves, keeping its width: with the previous left at 500, an entry of 480 to
    // 520 becomes 500 to 540. The next object compares against the moved value, so a shift can
    // carry along the row, while a repeated render finds nothing left to move.
    if (kind == 1 || kind == 4 || kind == 5) {
        int32_t shift = previous.left - entry.left;
        entry.left += shift;
        entry.right += shift;
    }
    *x = int(ScaledX(previous.left) + 0.5);
}

bool GetEntryCurvePoints(int entryIndex, int staff, int reference, int* x0, int* y0, int* x1, int* y1,
                         const ScoreRecord& score) {
    entryIndex = std::min(entryIndex, kLastEntry);
    if (score.entryCount <= 0) return false;
    if (entryIndex < 0 || entryIndex >= score.entryCount) {
        *x0 = *y0 = *x1 = *y1 = 0;
        return false;
    }
    const ScoreIndexEntry& e = score.entries[entryIndex];
    float sx = float(ScoreWindowMetrics.imageScaleX / 100), sy = float(ScoreWindowMetrics.imageScaleY / 100);
    *x0 = int(float(e.left) * sx);
    *x1 = int(float(e.right) * sx);
    *y0 = int(float(e.top) * sy);
    *y1 = int(float(e.bottom) * sy);
    // Integer arithmetic that truncates toward zero: with reference 100, a y of 130 becomes 100 +
    // 30 * 4 / 3 = 140.
    if (staff >= 0 && staff < kScoreSlotCount && StaveAttributes.smallStave[staff]) {
        *y0 = reference + (*y0 - reference) * 4 / 3;
        *y1 = reference + (*y1 - reference) * 4 / 3;
    }
    return true;
}

// The index is held against both the entry count and the table's capacity before the mark is read.
bool IsEntryMarked(int entryIndex, const ScoreRecord& score) {
    return entryIndex >= 0 && entryIndex < score.entryCount && entryIndex < kMaxScoreIndexEntries &&
           score.entryMarks[entryIndex] == kEntryMarked;
}

void SelectTokenColours(int* colour, int* rowColour, bool keepColour, bool selected, bool marked,
                        bool rowIsCurrent) {
    if (marked) *rowColour = kPlacementGrey;
    // An unselected token outside the current row takes the row colour, a selected one there is
    // black, and a marked one is grey even when selected. With keepColour the token's colour
    // stays, yet a mark has still turned *rowColour grey for the tokens that follow.
    if (!keepColour && ((!rowIsCurrent && !selected) || marked))
        *colour = *rowColour;
    else if (!keepColour)
        *colour = kPlacementBlack;
    SetOutputDrawColour(*colour);
}

int SelectRhythmColour(int staff, int greyColour, int colour) {
    bool tablature = staff >= 0 && staff < kScoreSlotCount && StaveAttributes.tablature[staff];
    int chosen = !PrintGuitarTabRhythm && tablature ? greyColour : colour;
    SetOutputDrawColour(chosen);
    return chosen;
}

bool ColumnIsShared(const uint8_t* stream, int32_t end, int32_t position) {
    if (position < 0 || position >= end) return false;
    // A chord without the flag does not settle the question; the search goes on to the next chord
    // or rest.
    if ((stream[position] & 7) == 4 && TokenFitsBefore(stream, position, end)) {
        if (DecodeChordFields(stream + position).startsWithPrevious) return true;
    }
    // Tokens of other kinds are stepped over, and the first chord or rest found decides. A token
    // cut off by `end` counts as not shared.
    for (int32_t at = NextTokenOffset(stream, position, end); at < end;
         at = NextTokenOffset(stream, at, end)) {
        if (!TokenFitsBefore(stream, at, end)) return false;
        int kind = stream[at] & 7;
        if (kind == 4) return DecodeChordFields(stream + at).startsWithPrevious;
        // A rest shares the column with bit 7 set and bit 3 clear: 0x85 does, 0x8D and 0x05 do
        // not.
        if (kind == 5) return (stream[at] & 0x80) && !(stream[at] & 8);
    }
    return false;
}

int AccidentalWidth(int code) {
    switch (code) {
    case 1:
    case 3: return 7;
    case 2: return 8;
    case 4: return 10;
    case 5: return 13;
    case 6:
    case 7: return 14;
    default: return 0;
    }
}

void DrawScoreLineTo(double x0, double y0, double x1, double y1, double width) {
    if (LayoutOnlyMode) return;
    // The width is raised in this local copy, so the caller's value is untouched. The move has to
    // come first because the line starts at the current point.
    EnsureMinimumPixelSize(&width);
    MoveToScorePoint(x0, y0);
    LineToScorePoint(x1, y1, width);
}

void DrawScoreLineBy(double x, double y, double dx, double dy, double width) {
    if (LayoutOnlyMode) return;
    EnsureMinimumPixelSize(&width);
    MoveToScorePoint(x, y);
    LineByScoreOffset(dx, dy, width);
}

void DrawDottedScoreLine(double x, double y, double dx, double dy, double width) {
    if (LayoutOnlyMode) return;
    EnsureMinimumPixelSize(&width);
    MoveToScorePoint(x, y);
    DottedLineByScoreOffset(dx, dy, width);
}

void FillScoreBox(int x, int y, int width, int height) {
    if (LayoutOnlyMode) return;
    FillScoreRect(x, y, width, height);
}

void FrameRehearsalBox(int x, int y, int width) {
    if (LayoutOnlyMode) return;
    FrameScoreRect(x, y, width, kRehearsalBoxHeight);
}

void DrawBeamBand(double x0, double y0, double xm, double ym, double x1, double y1, double thickness) {
    if (LayoutOnlyMode) return;
    FillScoreBand(x0, y0, xm, ym, x1, y1, thickness);
}

namespace {
EngraverEditHooks gEditHooks;
}  // namespace

// The whole set is replaced, so a hook left null in `hooks` also removes the reader installed
// before it.
void SetEngraverEditHooks(const EngraverEditHooks& hooks) { gEditHooks = hooks; }
const EngraverEditHooks& GetEngraverEditHooks() { return gEditHooks; }

int CursorObject() { return gEditHooks.currentObject ? gEditHooks.currentObject() : -1; }

bool ObjectDrawnSelected(int box, bool chord) {
    if (gEditHooks.inSelection && gEditHooks.inSelection(box)) return true;
    // Without a selection list entry, only the cursor's object can still count as selected.
    if (box != CursorObject()) return false;
    return !chord || (gEditHooks.allNoteheadsSelected && gEditHooks.allNoteheadsSelected());
}

bool CursorHeadSelected(int box, int head) {
    // CursorObject gives -1 for no object, so a negative box must be turned away before the
    // comparison or it would match.
    if (box < 0 || box != CursorObject()) return false;
    if (gEditHooks.selectionCount && gEditHooks.selectionCount() > 0) return false;
    return gEditHooks.noteheadSelected && gEditHooks.noteheadSelected(head);
}

bool ShowVoiceNumbers() { return gEditHooks.showVoiceNumbers && gEditHooks.showVoiceNumbers(); }
