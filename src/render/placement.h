// placement.h: what the engraver asks for every object: where it goes when
// the score keeps the positions of the page image (its entry table), which
// colour it gets, whether a chord shares the column of the one before, and
// thin drawing wrappers that draw nothing in LayoutOnlyMode. UI thread.
#pragma once

#include <cstdint>

#include "score/score.h"

// When the score has an entry table and *objectIndex is below its count: x
// becomes the object's entry x (scaled by ImageScaleX), the index advances,
// and an object standing left of the previous object of its row takes that
// object's x (clefs, chords and rests move their entry along). token points
// at the token's first byte. Otherwise nothing changes.
void PlaceAtScoreEntry(int* objectIndex, int* x, const uint8_t* token, int row, ScoreRecord& score);

// The entry's box scaled to score units; on a small staff its y values move
// away from `reference` by 4/3. False (outputs 0) beyond the entries; false
// and nothing written when the table is empty.
bool GetEntryCurvePoints(int entryIndex, int staff, int reference, int* x0, int* y0, int* x1, int* y1,
                         const ScoreRecord& score);

// The entry's mark value (ScoreRecord::entryMarks) is kEntryMarked.
bool IsEntryMarked(int entryIndex, const ScoreRecord& score);

// The drawing colour of a token: its row's colour outside the current row
// (unless selected) or when marked (which also turns the row colour grey for
// the rest of the render), else black, unless keepColour. rowIsCurrent: the
// row being drawn is CurrentRow or all rows count as current.
void SelectTokenColours(int* colour, int* rowColour, bool keepColour, bool selected, bool marked,
                        bool rowIsCurrent);

// The colour of stems, flags, beams and rests: grey on a tablature staff while
// tablature rhythm is not printed; becomes the drawing colour.
int SelectRhythmColour(int staff, int greyColour, int colour);

// The chord at `position` starts together with its neighbour: its own flag, or
// that of the first chord (or rest) after it before `end`.
bool ColumnIsShared(const uint8_t* stream, int32_t end, int32_t position);

// Score units an accidental takes before its note, by token code.
int AccidentalWidth(int code);

// Drawing wrappers in the score-unit layer's coordinates (y up: the engraver
// passes -y); nothing in LayoutOnlyMode; pens at least a pixel wide.
void DrawScoreLineTo(double x0, double y0, double x1, double y1, double width);
void DrawScoreLineBy(double x, double y, double dx, double dy, double width);
void DrawDottedScoreLine(double x, double y, double dx, double dy, double width);
void FillScoreBox(int x, int y, int width, int height);
void FrameRehearsalBox(int x, int y, int width);
void DrawBeamBand(double x0, double y0, double xm, double ym, double x1, double y1, double thickness);

// What the engraver needs of score editing and of the settings to colour
// what the user works on: the selection, the object at the insertion
// cursor with its selected noteheads, and "Show voice numbers". The shell
// installs the readers at start-up; unset, nothing is selected and the voices
// keep the row's colour.
struct EngraverEditHooks {
    // Hit box `box` is in the selection list.
    bool (*inSelection)(int box) = nullptr;
    int (*currentObject)() = nullptr;  // the hit box at the insertion cursor, -1 none
    int (*selectionCount)() = nullptr;
    // The selection flag of head `head` (0..30) of the chord at the cursor.
    bool (*noteheadSelected)(int head) = nullptr;
    bool (*allNoteheadsSelected)() = nullptr;
    bool (*showVoiceNumbers)() = nullptr;
};
void SetEngraverEditHooks(const EngraverEditHooks& hooks);
const EngraverEditHooks& GetEngraverEditHooks();

// The object that gets hit box `box` is drawn selected: it is in the selection
// list, or it is at the cursor (a chord only with all its heads selected).
bool ObjectDrawnSelected(int box, bool chord);
// The hit box at the insertion cursor, -1 none.
int CursorObject();
// Head `head` of the chord of hit box `box` is selected: the chord is at the
// cursor, nothing is in the selection list and the head's flag is set.
bool CursorHeadSelected(int box, int head);
bool ShowVoiceNumbers();
