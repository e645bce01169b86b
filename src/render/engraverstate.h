// engraverstate.h: the state of one page render, shared by the engraver's
// parts (the walk, rows and bar lines, and the drawers of the token kinds).
// Each token kind is drawn by the drawer in its slot of the drawer table;
// a drawer places its object at the x cursor, records exactly one hit-box
// slot and moves the cursor.
#pragma once

#include <cstdint>

#include "render/engraver.h"

// The units of the staff being engraved (score units, y down the page).
struct StaffUnits {
    int staff = 0;
    int space = 6;  // 4 on a small staff
    double halfSpace = 3;
    int tabSpace = 9;  // 6 on a small staff
    int halfTab = 4;
    int lineSpacing = 6;  // tabSpace on a tablature staff
    int lines = 5;
    int staffHeight = 24;  // lines of a staff of 3 or fewer stand two spacings apart
};

const int kBeamGroups = 8;
const int kNotesPerGroup = 1024;  // entries of one beam group
const int kVoices = 4;
const int kSlotsPerVoice = 8;

// A slur, tie, line sign or hairpin waiting for the events it spans.
struct PendingSlot {
    int kind = -1;  // -1 free; the attribute sub-code, or 256 + the hairpin text's sub-code
    int colour = 7;
    int span = 0, elapsed = 0;  // slot units: a 128th is 1
    bool started = false;
    int p3 = 0, p4 = 0;          // the token's bytes 3 and 4 (p4 signed)
    int startX = 0, startY = 0;  // drawing coordinates (y up)
    int eventX = 0;              // the x of the start event
    int32_t eventOffset = -1;    // its stream offset
    int hitBox = -1, object = 0;
    int hairpinY1 = 0, hairpinY2 = 0, opening = 0, dx = 0, length = 0;
};

// The tuplet open in one voice: the events it covers count its time down.
struct TupletState {
    int remaining = -1;  // ticks still to come; -1 none
    int total = 0;       // ticks the tuplet fills
    int nominal = 0;     // ticks of its count of units
    int count = 0;       // the token's byte 3: the number and the bracket bit
    int colour = 7;
    int startX = -100;            // the bracket's start; -100 unset
    int hitBox = -1, object = 0;  // its hit box; its entry in the score's entry table
    bool started = false;
};

struct Engraver {
    EngraveOptions options;
    ScoreRecord* score = nullptr;
    const ScoreStreamTable* streams = nullptr;
    bool measureOnly = false, backgroundDone = false;

    // The staff and segment being walked.
    StaffUnits units;
    const uint8_t* stream = nullptr;
    int32_t offset = 0, end = 0;  // the token's offset; the staff's end on this page
    int32_t nextOffset = 0;       // where the walk goes on after the token
    bool segmentEnded = false;
    bool visible = true;
    bool firstToken = true;
    int previousKind = -1;
    uint8_t previousByte = 0;

    // Cursors and counters.
    int x = 0;  // the x cursor
    int rowX = 60, staffY = 60;
    int rowCounter = 0;
    int systemNumber = 0;
    int objectIndex = 0;
    int rowBarCount = 0;  // bar lines met in this row
    double lastBarX = 0;  // the x of the last bar line (rests stay right of it)
    double nextBarStart = 0;
    int lastBarKind = -1;  // the kind of the last bar-line token of the segment

    // The last chord or rest: where its column stood and a chord's lowest and
    // highest head, for a chord that shares the column.
    int previousColumnX = 0;
    int previousMinPosition = 0, previousMaxPosition = -2;

    // The system being engraved.
    bool systemOpen = false;
    bool systemOpenAtSegmentStart = false;
    int firstStaff = -1;
    int firstRowX = 0, firstStaffY = 0;
    bool continues = false;  // the staff above in this system is hidden

    // Colours (indices of ColourTable).
    int rowColour = 7, currentColour = 7, greyColour = 3;
    bool selected = false;
    int tokenBox = -1;  // the hit box the token being drawn gets

    // What later tokens depend on.
    int clef = 1;
    int keyCount[kScoreSlotCount];
    int keySense[kScoreSlotCount];
    int timeNumerator = -1, timeDenominatorCode = -1;
    int systemTimeNumerator = -1, systemTimeDenominatorCode = -1;

    // Working buffers of the beam groups, allocated once per render.
    double* beamX = nullptr;
    double* beamY = nullptr;
    int* beamCounts = nullptr;
    int* beamColours = nullptr;
    int* beamObjects = nullptr;
    int* articulationX = nullptr;
    int* articulationY = nullptr;
    int* articulationCodes = nullptr;
    uint8_t* beamStemDown = nullptr;
    uint8_t* beamMarks = nullptr;
    int beamGroupCount[kBeamGroups] = {};
    int articulationCount[kBeamGroups] = {};
    bool beamContinues[kBeamGroups] = {};  // the group's last chord starts a beam (it goes on)

    PendingSlot slots[kVoices][kSlotsPerVoice];
    TupletState tuplets[kVoices];

    // Texts: the x they are placed from (the last chord or rest, rowX + 8
    // after a row start), the ending in progress (its line is drawn at the
    // bar lines of its staff until its bars are used up; rows and systems do
    // not end it) and the fingering waiting for the next chord.
    int anchorX = 0;
    struct Ending {
        int staff = 0, colour = 7, dy = 0, bars = 0;
    } ending;
    struct Fingering {
        const uint8_t* digits = nullptr;  // its first digit byte; null: none pending
        int colour = 7, hitBox = -1, entry = -1;
    } fingering;

    // Where second-voice rests go: the lowest and highest staff positions the
    // previous chords of the column reached, and the cross-staff value of the
    // previous chord (-1 after a skipped hidden rest).
    int restLow = 14, restHigh = 14, previousCross = 0;

    bool HasEntryTable() const { return score && score->entryCount > 0; }
    // Drawing is allowed in this segment (not a measure pass, visible, not layout only).
    bool Drawing() const { return visible && !measureOnly; }
};

// A drawer of one token kind: token is the token's first byte in e.stream at e.offset.
using TokenDrawer = void (*)(Engraver& e, const uint8_t* token);
// Puts another drawer in the kind's slot (tests); null restores the kind's own.
void SetTokenDrawer(int kind, TokenDrawer drawer);

// Sets the units of staff `staff` and makes it the current draw staff.
void SetStaffUnits(Engraver& e, int staff);

// Marked entry colouring and SelectTokenColours for the engraver's row.
void SelectEngraverColours(Engraver& e, bool marked);
bool TokenMarked(const Engraver& e);
// The token's entry mark value (0 without an entry).
float TokenEntryMark(const Engraver& e);
// Playback has passed the token: its entry is marked played while the
// handwriting overlay or Performance Mode draws, and not for printing.
bool TokenPlayed(const Engraver& e);
// The colour of a played object: 54, or 11 (red) when every row is drawn as current.
int PlayedColour(const Engraver& e);

// A hit-box slot for a token that is not drawn: the count advances with a box
// that lies off the page (no row), so later boxes keep their indexes.
void SkipHitBoxSlot(const Engraver& e);
// A token that is not drawn: its hit-box slot, and its entry when the score has
// an entry table.
void SkipToken(Engraver& e);
// The box of the current token in the current row.
void AddTokenHitBox(const Engraver& e, int x0, int x1, int y0, int y1);

// The beam group g's arrays (at g * kNotesPerGroup in the working buffers)
// drawn and emptied in `colour`; a measure pass only empties it.
void DrawEngraverBeamGroup(Engraver& e, int g, int colour);
// Every non-empty beam group drawn and emptied (at a bar line).
void DrawAllBeamGroups(Engraver& e);

// Control bytes (row ends, bar lines) and the row-start text token.
void EngraveControlByte(Engraver& e, const uint8_t* token);
void EngraveRowStart(Engraver& e, const uint8_t* token);
