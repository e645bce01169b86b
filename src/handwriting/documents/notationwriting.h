// notationwriting.h: the main score written as handwriting. Every stave of
// the engraved score becomes a one-staff part, every bar an ink bar, and its
// clefs, signatures, chords, rests, tuplets, slurs, ties, hairpins, marks and
// bar lines ink drawn from built-in templates (or the predefined ink), laid
// out where the engraved page draws them and tagged with stroke items, so
// that the recogniser reads the written ink like handwritten bars.
//
// The engraved boxes come from the caller (NotationLayout): the shell answers
// them from the score view's layout, which may put other pages on show.
// UI thread; parts and bars are made under InkStoreMutex.
#pragma once

#include <cstdint>

#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/inkstore.h"
#include "score/notationcursors.h"
#include "score/score.h"

// ---- Templates -------------------------------------------------------------
// Points in staff spaces, x right and y down; kTemplateLift starts a new pen
// run, kTemplateEnd ends the table.
constexpr double kTemplateLift = -999998;
constexpr double kTemplateEnd = -999999;
struct SymbolTemplate {
    const double* points;  // pairs
};

// The built-in template of a symbol code (noteheads 1, 2, 27 to 30; slurs 13,
// 71, 72; hairpins 25, 26; accidentals 31 to 35; articulations 38 to 45, 49,
// 50; rests 51 to 58; flags 59, 60); none (null points) for other codes.
SymbolTemplate GetSymbolTemplate(int32_t code);
// Templates without a code of their own.
enum class ExtraTemplate { Dot, MarcatoBelow, FermataBelow, DropBelow, TieUp, TieDown };
SymbolTemplate GetExtraTemplate(ExtraTemplate which);
struct TemplateBounds {
    double left = 0, top = 0, right = 0, bottom = 0;
};
TemplateBounds GetTemplateBounds(SymbolTemplate t);
// Width and height, each at least 0.
void GetTemplateSize(SymbolTemplate t, double* width, double* height);
// Pen runs and their points, for checks of the tables.
int TemplateStrokeCount(SymbolTemplate t, int* pointsPerRun, int capacity);

// Template of a note's accidental code (the score's codes: 1 natural, 2
// sharp, 3 flat, 4 double sharp, 5 double flat, 6 and 7 the natural with
// sharp or flat); 0 for none.
int32_t GetAccidentalTemplate(int32_t accidental);
// Template and its vertical offset in spaces of a rest of duration code 0..7.
int32_t GetRestTemplate(int32_t code, double* offset);

// A head item's payload byte that holds its staff position as recognition
// writes it (32 the middle line), followed by its staff offset.
constexpr int kHeadPayloadStaffPosition = 4;

// ---- State -----------------------------------------------------------------

// One engraved object: its box, and the top and height of the staff it
// belongs to, all in the layout's units.
struct NotationBox {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    int32_t staffTop = 0, staffHeight = 0;
};
struct NotationLayout {
    // The box of the token at `offset` of `stave` on page `page` (1-based);
    // false when the page draws no box for it.
    bool (*box)(int page, int stave, int32_t offset, NotationBox* out) = nullptr;
};

// A chord waiting for its group (its beam or its voice's next chord).
struct NotationNote {
    int32_t position;  // staff position: 32 the middle line of five
    int32_t accidental;
    int32_t dots;
    int32_t tieEndX;  // 0: no tie
    int32_t side;     // 2 stem down, 3 stem up, 8 no stem
};
struct NotationChord {
    int32_t durationCode, dots;
    int32_t headKind;  // 0 filled, 1 hollow, 3 cross, 16 small
    int32_t stem;      // 0 down, 1 up, 7 none, 8 automatic
    bool beamed;
    int32_t beamMode;  // 2, or 3 to beam with what follows
    int32_t articulation;
    int32_t mark;
    int32_t start;  // voice cursor
    int32_t x;
    int32_t staff, voice;
    InkBox stemBox;
    int32_t noteCount;
    NotationNote notes[32];
};

NotationWritingState* NewNotationWritingState(int staffIndex, const ScoreRecord& score);
void FreeNotationWritingState(NotationWritingState* state);
void BeginWritingBar(NotationWritingState* state);
void ComputeStaffAccidentalTable(NotationWritingState* state);
// Cursor steps in the state's duration unit (a quarter = lengthUnit).
int32_t DurationToCursorTicks(const NotationWritingState* state, int32_t duration);
void AdvanceVoiceCursor(NotationWritingState* state, int staff, int voice, int32_t duration);
int32_t GetFurthestVoiceCursor(const NotationWritingState* state);
int32_t GetLastNoteStart(const NotationWritingState* state);
int32_t CursorToInkX(const NotationWritingState* state, int32_t cursor);

// ---- Ink helpers -----------------------------------------------------------

// One stroke of every template point in the staff's current bar at (x, y),
// scaled by the part's staff space; its rightmost x, -1 when nothing was made.
int32_t DrawTemplateInk(NotationWritingState* state, int staff, int32_t x, int32_t y, bool plain,
                        double scaleX, double scaleY, SymbolTemplate t);
// A two-point stroke; the larger x, or -1.
int32_t AddLineStroke(InkBar* bar, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Tags the newest stroke of the staff's current bar; id 0 takes the state's
// next id. Returns the item (null when the stroke has 16 already).
StrokeItem* AddStrokeItem(NotationWritingState* state, int staff, int voice, int32_t type,
                          int32_t startCursor, int32_t span, int32_t offset, int32_t linkId, int32_t id);
StrokeItem* AddBeamStrokeItem(InkBar* bar, int staff);

// ---- Writers (each false when the object could not be placed) ----------------

// The stream position the token lies at and what the walker knows of it.
struct NotationToken {
    const uint8_t* bytes = nullptr;
    const uint8_t* streamEnd = nullptr;  // for the look-ahead of slurs
    int staff = 0;                       // the state's staff
    bool hasBox = false;
    NotationBox box;
    bool barHasPrevious = false;  // the bar is not the part's first music bar
    bool forceSignatures = false;
    bool givenState = false;
};

bool WriteClefToken(NotationWritingState* state, const NotationToken& token);
bool WriteKeySignatureToken(NotationWritingState* state, const NotationToken& token);
bool WriteTimeSignatureToken(NotationWritingState* state, const NotationToken& token,
                             bool beforeFirstBarLine);
bool WriteChordToken(NotationWritingState* state, const NotationToken& token);
bool WriteRestToken(NotationWritingState* state, const NotationToken& token, bool writeMultiBar);
bool WriteTupletInk(NotationWritingState* state, const NotationToken& token);
bool WriteSlurOrTieInk(NotationWritingState* state, const NotationToken& token, bool tie);
bool WriteHairpinInk(NotationWritingState* state, const NotationToken& token);
// A predefined text symbol (item types 61 to 70) on the first staff (selector
// 0) or the last, at the box's point or after the notes written.
bool WriteSymbolInk(NotationWritingState* state, int32_t itemType, int staffSelector, bool atLastNote,
                    const NotationToken* token);
// Writes every pending chord of one voice (or of all) as one group.
void FlushVoiceChords(NotationWritingState* state, int staff, int voice);
void FlushPendingChords(NotationWritingState* state);

// Maps an engraved point to ink on a staff of the state; false without a box.
bool MapScoreObjectPoint(const NotationWritingState* state, int staff, const NotationToken& token, int32_t* x,
                         int32_t* y);
bool MapScoreBoxToInk(const NotationWritingState* state, int staff, const NotationToken& token, InkBox* box);

// ---- The walk --------------------------------------------------------------

// What the writer asks of the shell. Unset, texts (chord symbols, lyrics,
// expressions, technique and tempo texts) write nothing and no progress shows.
struct NotationWritingHooks {
    bool (*writeTextToken)(NotationWritingState* state, const NotationToken& token) = nullptr;
    // The progress window's line: "Writing" and the instrument's name.
    void (*showProgress)(const wchar_t* text) = nullptr;
};
void SetNotationWritingHooks(const NotationWritingHooks& hooks);
const NotationWritingHooks& GetNotationWritingHooks();

bool CreatePartsForInstrument(NotationWritingState* state);
bool AdvanceToNextInkBars(NotationWritingState* state);

// Walks every stave of `score` (streams `streams`, pages from `pages`, at
// most the table's slots). A null state makes one per stave from the second
// stream on, naming the stave in the progress window while the area is a
// panel; a given state takes stream d into its staff d - 1 (streams beyond
// its staves are left out).
void WriteInstrumentAsInk(const ScoreRecord& score, const ScoreStreamTable& streams, int pageCount,
                          const NotationLayout& layout, NotationWritingState* state, bool notesOnly,
                          bool keepKeys, bool noSignatures, bool forceSignatures);

// The main score into the empty handwriting document, its title, composer
// and copyright (ScoreTitleText...) taken from page 1 (the first of each
// wins); false when the document has parts already or the score has no pages.
bool WriteScoreAsHandwriting(const NotationLayout& layout);
