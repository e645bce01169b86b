// score.h: the score record beside the staff streams, the per-stave settings,
// and the small queries the renderer, editing, layout and export ask of a score.
#pragma once

#include <cstdint>
#include <string>

#include "score/streams.h"

const int kMaxScoreIndexEntries = 4096;
const int kMaxLayoutRows = 67;
const int kMaxStaveLines = 6;

// The box on the page of one token written while a page's staves became
// streams, in the order the tokens were written. Rhythm correction reads them back.
struct ScoreIndexEntry {
    int32_t left, right, top, bottom;
};
const float kEntryPlayed = -1.0f;
const float kEntryMarked = -2.0f;
// A stave-position token's entry has these in place of its two x values.
const int32_t kStavePositionEntryLeft = -100;
const int32_t kStavePositionEntryRight = -99;

enum StaveKind : int16_t {
    kStaveNormal = 0,
    kStaveTablature = 1,
    kStaveSpacingFromOthers = 2,  // too few lines to have a spacing of its own
};

// One stave found on the pages, and the stream slot that the layout shows in its row.
struct ScoreLayoutRow {
    int16_t left = 0, top = 0, right = 0, bottom = 0;  // page pixels
    int16_t lineCount = 0;                             // 0 to 6
    int16_t kind = kStaveNormal;                       // StaveKind
    double storedSpacing = 0;                          // a line spacing fixed from outside; 0 when none
    int16_t slot = 0;
    bool joinedToPrevious = false;  // continues the part (instrument group) of the row above
    int32_t key = 0;                // a second key beside the slot, set by layout; FindLayoutRow matches both
};

// The score object beside the streams. Two exist: MainScore, which the user sees
// and edits, and ReadingScore, the page the reading thread is building, which the
// UI thread merges into the main one when the page has been read.
struct ScoreRecord {
    ScoreIndexEntry entries[kMaxScoreIndexEntries] = {};
    int16_t entryCount = 0;
    float entryMarks[kMaxScoreIndexEntries] = {};  // per entry: kEntryPlayed, kEntryMarked or 0
    int32_t staveCount = 0;                        // stream slots in use, slot 0 included: at most 65
    int32_t resolution = 0;  // dots per inch of the page images; every page coordinate is at it
    int32_t layoutRowCount = 0;
    ScoreLayoutRow layoutRows[kMaxLayoutRows];
    int32_t systemCount = 0;
    // The page image's size in pixels (set by the reading side for the page
    // being read) and the page's size in tenths of a millimetre (set from it
    // when the page is merged).
    int32_t imageWidth = 0, imageHeight = 0;
    int32_t pageWidth254 = 0, pageHeight254 = 0;

    // Set by ComputeScoreMetrics.
    double pixelsTo127 = 0;                               // page pixels to 1/127 inch
    double pixelsTo254 = 0;                               // to 1/254 inch (tenths of a millimetre)
    double pixelsToHalfMm = 0;                            // to half millimetres
    int32_t typicalStaveHeight[kMaxStaveLines + 1] = {};  // pixels, by line count
    int32_t typicalStaveSize = 0;                         // 1/254 inch, 0 to 255
    int32_t staveLength = 0;                              // the longest stave, 1/254 inch
};

// The layout rows in use, the stored count kept within the table.
inline int LayoutRowCount(const ScoreRecord& score) {
    return score.layoutRowCount < 0                ? 0
           : score.layoutRowCount > kMaxLayoutRows ? kMaxLayoutRows
                                                   : score.layoutRowCount;
}

extern ScoreRecord MainScore;
extern ScoreRecord ReadingScore;

// The row score editing is working on, as its row index + 4; FindLayoutRow sets it.
extern int32_t EditorCurrentRowCode;

// The first main-score layout row whose slot is `staff` and whose key is `key`:
// its index, also stored as EditorCurrentRowCode. Without such a row, the row
// count, and EditorCurrentRowCode is left as it was.
int FindLayoutRow(int32_t key, int staff);

// False when the table already holds 4096 entries (nothing is stored then).
bool AppendScoreIndexEntry(ScoreRecord& score, int32_t left, int32_t top, int32_t right, int32_t bottom);

// Sets the page scale factors and the typical stave heights, stave size and stave
// length from the resolution and the layout rows. Run after a page is read, after
// a score is loaded and when layout starts. A record without a resolution gets
// all of them 0.
void ComputeScoreMetrics(ScoreRecord& score);

// Per-stave settings as parallel arrays indexed by stream slot.
const int kStaveNameChars = 128;
struct StaveAttributeArrays {
    uint16_t tablature[kScoreSlotCount];             // non-zero for a tablature stave
    int32_t lineCount[kScoreSlotCount];              // 1 to 6; new staves get 5
    wchar_t name[kScoreSlotCount][kStaveNameChars];  // the instrument name at the stave's start
    uint8_t staveNumber[kScoreSlotCount][3];  // three 5-bit numbers kept, moved and stored with the stave
    bool smallStave[kScoreSlotCount];         // smaller than the typical height for its line count
    bool wholeRow[kScoreSlotCount];           // the slot's objects span the whole row (slot 0)
    bool hidden[kScoreSlotCount];             // not drawn, makes no rows (kept in memory only)

    StaveAttributeArrays();  // every slot as a new stave
};
extern StaveAttributeArrays StaveAttributes;

// The short name shown for a stave: its name abbreviated (AbbreviateInstrumentName),
// recomputed only when the name changed since the last call. The reference stays
// valid until the next call for the same slot. A slot outside 0..64 throws
// std::out_of_range.
const std::wstring& GetStaffDisplayName(int slot);

// The reading side's entry for one stave of a page (48 bytes in this field order,
// as the handwriting library receives the table).
struct StaveRecord {
    int16_t left, right;  // page pixels
    int16_t top, bottom;  // y of the top and bottom lines at the left end
    int16_t lineCount;    // 1 to 6
    int16_t lineThickness;
    int16_t slope;          // of the top line, x 4096
    int16_t system;         // the staves of a system are consecutive records
    int16_t staffInSystem;  // 1-based once the staves have been numbered as staffs
    int16_t curveMidX, curveMidY, curveRightY;
    int16_t kind;  // StaveKind
    double storedSpacing;
    int16_t gapStartX, gapEndX;  // a stave joined from two segments side by side; -1 otherwise
};

// The drawing units of the stave last given to SetStaveDrawingUnits: about 4/100
// and 2/100 of its height, at least 1, and the unrounded 4/100.
extern int32_t StaveLineUnit;
extern int32_t StaveHalfUnit;
extern double StaveLineUnitF;

// A 6-line tablature stave takes 3/100 of its height; a stave whose spacing
// comes from other staves takes the page resolution (or HandwritingResolution
// while HandwritingScoreFlag is set) in place of 4 x its height.
void SetStaveDrawingUnits(const StaveRecord* staves, int index);

// The record, from `start` on and inside start's system, whose staffInSystem is
// staffNumber + 1; -1 when the system or the table ends first.
int FindStaveInSystem(const StaveRecord* staves, int count, int start, int staffNumber);

// True when the stream slot of main-score layout row `row` holds nothing but bar
// lines, page starts and end bytes before the current page, and no earlier row
// shows the same slot.
bool IsStaffEmptyInSystem(int row);
// True when the row and the rows of its part (joined to the one before) are all
// empty as IsStaffEmptyInSystem tells, taking the rows from `score`.
bool IsStaffGroupEmpty(int row, const ScoreRecord& score);

// The visible time signature in force where the current page begins, over the
// main score's staves: the one reached with the most bar lines (and, on a tie,
// the most bar-end bytes since the last one); the last such over the staves
// wins. -1 and -1 on the first page, without staves, or when there is none.
extern int32_t PrevailingTimeNumerator;
extern int32_t PrevailingTimeDenominatorCode;
void FindPrevailingTimeSignature();
