// result.h: the recognition result, the tree in which the engine hands one page
// to the application.
//
//   ResultHeader > ResultPage > ResultSystem > ResultStave > ResultBar > ResultEvent
//
// with per-stave lists of texts, lyric lines, dynamics, flow controls and
// floating symbols, and per-system slurs. There is one result at a time, in
// RecognitionResult, holding at most one page. Every array is an engine block
// (arena.h) owned by its parent; records are copied by value in and out.
//
// Units: result units are 1/16 of the page's dominant stave space, always even;
// a stave position is 1/16 of that stave's own space from its top line, growing
// downward; a stave x is in result units from the stave's first x. Boxes and
// image points are page pixels. engine/assembly/resultbuild.h fills the tree,
// resultread.h reads it, resulttext.h states it as text.
#pragma once

#include <cstdint>

#include "engine/core/fixedmath.h"

namespace engine {

inline constexpr int32_t kResultTitleSize = 256;
inline constexpr int32_t kResultPathSize = 264;
inline constexpr int32_t kResultTextSize = 101;     // 100 characters and the NUL
inline constexpr int32_t kResultSyllableSize = 32;  // 31 characters and the NUL
inline constexpr int32_t kChordNoteCapacity = 10;
inline constexpr int32_t kChordMarkCapacity = 6;

// A packed fraction whose two halves are signed 16-bit numbers (numerator low).
// The builders leave time slices at 0 and tuplet transforms at 1/1.
inline constexpr PackedFraction kPackedOne = 65537;
inline PackedFraction PackSignedFraction(int32_t num, int32_t den) {
    return PackedFraction(uint16_t(int16_t(num))) | PackedFraction(uint16_t(int16_t(den))) << 16;
}
inline int32_t SignedNumerator(PackedFraction f) { return int16_t(uint16_t(f & 0xFFFF)); }
inline int32_t SignedDenominator(PackedFraction f) { return int16_t(uint16_t(f >> 16)); }

// (y, x) in page pixels, or (stave position, stave x) for a stave point.
struct ResultPoint {
    int32_t y, x;
};
// An engine object: kind 1..7 for detector objects, 32..1999 a symbol type code.
struct ObjectRef {
    int32_t kind, index;
};

enum ResultEventKind : int32_t {
    kEventChord = 0,
    kEventClef = 1,
    kEventKeySignature = 2,
    kEventTimeSignature = 3,
    kEventBarline = 4,
};

enum ResultNoteShape : int32_t {
    kShapeBreve,
    kShapeSBreve,
    kShapeMinim,
    kShapeSolid,
    kShapeGrace,
    kShapeBreveRest,
    kShapeSBreveRest,
    kShapeMinimRest,
    kShapeCrotchetRest,
    kShapeQuaverRest,
    kShapeSQuaverRest,
    kShapeDSQuaverRest,
    kShapeHDSQuaverRest,
    kShapeMultiBarRest,
    kShapeInvisibleRest,
};
enum ResultAccidental : int32_t {
    kAccidNone,
    kAccidSharp,
    kAccidFlat,
    kAccidNatural,
    kAccidDoubleSharp,
    kAccidDoubleFlat,
    kAccidNaturalSharp,
    kAccidNaturalFlat,
};
// Named apart from the clef types of the score (score/tokenfields.h), which
// number the same clefs differently; reading/core converts between the two.
enum ResultClefShape : int32_t {
    kResultClefTreble,
    kResultClefBass,
    kResultClefAlto,
    kResultClefTrebleUp8,
    kResultClefTrebleDown8,
    kResultClefBassUp8,
    kResultClefBassDown8,
};
enum ResultBarlineType : int32_t {
    kBarSingle,
    kBarDouble,
    kBarLeftRepeat,
    kBarRightRepeat,
    kBarBackToBackRepeat,
    kBarThinThick,
};

// The value names of each enumeration, as the text form writes them.
struct ResultNameTable {
    const char* const* names;
    int32_t count;
};
extern const ResultNameTable kNoteShapeNames, kAccidentalNames, kClefShapeNames, kBarlineTypeNames,
    kDynamicTypeNames, kFlowControlTypeNames, kFloatingTypeNames, kCharacterEncodingNames;
// The value of `name` in the table, or -1.
int32_t FindResultName(const ResultNameTable& table, const char* name);
// The name of `value`; fatal outside the table.
const char* ResultNameOf(const ResultNameTable& table, int32_t value);

// A chord's shape is that of its first note; shapes 5..13 make it a rest.
inline bool IsRestShape(int32_t shape) { return shape >= kShapeBreveRest && shape <= kShapeMultiBarRest; }

struct ResultNote {
    int32_t staveoffset;
    int32_t p;  // stave position of the head
    ObjectRef source;
    int32_t accid;     // ResultAccidental
    int32_t accid_dc;  // result units once built (pixels as the assembly gives it)
    int32_t spare;
    ObjectRef firstAccidental, secondAccidental;  // the second's kind is negative when absent
    int32_t shape;                                // ResultNoteShape
    int32_t normalside;
};

struct ResultBeam {
    int32_t id, nofnodes, nofleft, nofright;
};

struct ChordRecord {
    PackedFraction tuplettransform;
    int32_t tupletID;
    int32_t nofmmrestbars;
    uint8_t accent, staccato, marcato, staccatissimo, tenuto, pause, upbow, downbow, trill, mordent,
        invmordent;
    int32_t naugdots;
    int32_t noteCount;  // 1..10
    ResultNote notes[kChordNoteCapacity];
    int32_t nflags;
    ResultBeam beam;
    ResultPoint flagposn;  // stave point of the stem end
    int32_t headend;
    int32_t virtualstem, stemup, stemslash;
    // The column assembly's working fields.
    int32_t work[4];
    int32_t stemtopy, stemtopx, stembottomy, stembottomx;  // the chord's pixel box
    int32_t stemobject;
    int32_t nofmarks;
    ObjectRef marks[kChordMarkCapacity];
};

struct ResultClef {
    int32_t shape;  // ResultClefShape
    ResultPoint origin;
    int32_t symbolType, symbolIndex;
    ResultPoint centre;
    PackedFraction timeslice;
    int32_t pitchposn;
};

struct ResultKeySignature {
    int32_t key;  // +n sharps, -n flats
    ResultPoint origin;
    int32_t symbolType, symbolIndex;
    ResultPoint centre;
    PackedFraction timeslice;
};

struct ResultTimeSignature {
    int32_t showasalpha;
    int32_t top, bottom;
    ResultPoint origin;
    int32_t symbolType, symbolIndex;
    ResultPoint centre;
    PackedFraction timeslice;
};

inline constexpr int32_t kInventedBarlineX = -999;

struct ResultBarline {
    int32_t type;  // ResultBarlineType
    ResultPoint origcentre;
    int32_t leftPixelX, rightPixelX;  // on this stave; -999 for an invented bar line
    int32_t leftlinex, rightlinex;
    PackedFraction timeslice;
    int32_t invented;
};

struct ResultEvent {
    int32_t kind;  // ResultEventKind
    union {
        ChordRecord chord;
        ResultClef clef;
        ResultKeySignature key;
        ResultTimeSignature time;
        ResultBarline barline;
    };
};

struct ResultBar {
    int32_t eventCount, eventCapacity;
    ResultEvent* events;
};

struct ResultSlur {
    ResultPoint leftpt, rightpt;  // system-relative
    int32_t radius;
    int32_t leftPixelY, leftPixelX, rightPixelY, rightPixelX, radiusPixels;
    int32_t further[11];
};

struct ResultText {
    int32_t abot;
    int32_t c0, c1;
    int32_t height;
    int32_t box[4];  // reference y, reference x, far y, far x
    int32_t style, type;
    char text[kResultTextSize];
};

struct ResultLyricElement {
    int32_t extender;
    int32_t c0, c1;
    int32_t box[4];
    char text[kResultSyllableSize];
    int32_t midc;
};

struct ResultLyricLine {
    int32_t abot;
    int32_t height;
    int32_t style;
    int32_t box[4];  // top y, left x, bottom y, right x
    int32_t elementCount;
    ResultLyricElement* elements;
};

struct ResultItem {  // a dynamics mark or a flow control
    int32_t type;
    int32_t r, c;
    int32_t c0, c1;
    int32_t box[4];  // left x, top y, right x, bottom y
    int32_t links[4];
};

struct ResultFloatingSymbol {
    int32_t type;
    int32_t r, c;
    int32_t box[4];
    int32_t links[2];
};

struct ResultStave {
    int32_t voicessplit;
    int32_t joinedtobelow;
    int32_t stavelink;
    int32_t invented;
    int32_t top, left, width, size;
    int32_t barCount, barCapacity;
    ResultBar* bars;
    int32_t lyricLineCount;
    ResultLyricLine* lyriclines;
    int32_t textCount;
    ResultText* texts;
    int32_t dynamicCount;
    ResultItem* dynamics;
    int32_t flowControlCount;
    ResultItem* flowcontrols;
    int32_t floatingSymbolCount;
    ResultFloatingSymbol* floatingsymbols;
};

struct ResultSystem {
    int32_t top, left, width, height;
    int32_t staveCount;
    ResultStave* staves;
    int32_t slurCapacity, slurCount;
    ResultSlur* slurs;
};

struct ResultPage {
    int32_t width, height;
    int32_t origwidth, origheight;
    int32_t skewangle;
    int32_t rowoffset, coloffset;
    int32_t spacing;
    int32_t systemCount;
    ResultSystem* systems;
    char imagefpath[kResultPathSize];
};

struct ResultHeader {
    int32_t pageCount;
    ResultPage* pages;
    char title[kResultTitleSize];
    int32_t preedit;
    int32_t miditempo, midivelocity;
    int32_t midirepeats, midilyrics;
};

// The engine-wide result: all zero when empty.
extern ResultHeader RecognitionResult;

// The records' defaults (everything not named is 0).
ResultHeader DefaultResultHeader();
ResultStave DefaultResultStave();
ChordRecord DefaultChordRecord();
ResultNote DefaultResultNote();
ResultSlur DefaultResultSlur();
ResultText DefaultResultText();
ResultLyricLine DefaultResultLyricLine();
ResultClef DefaultResultClef();
ResultItem DefaultResultItem();
ResultFloatingSymbol DefaultResultFloatingSymbol();

// The note at the head end of the stem: the largest p when the stem goes up,
// the smallest otherwise.
int32_t ChordExtremeNote(const ChordRecord& chord);

// Frees the whole tree, bottom up, and leaves RecognitionResult all zero (tempo
// and velocity 0 too, until InitResultHeader). Idempotent; EngineRelease calls it.
void DestroyResult();
void ReleaseRecognitionResult();

}  // namespace engine
