// layoutpage.h: what one page of the tracks-to-score layout writes (the page
// work record with its record arrays) and the page-wide values every placement
// reads (staff height, resolution, the first stave's x, the voices per staff).
//
// The layout writes the same records page reading makes from a scanned page,
// so that the stave-group assembly turns both into staff streams alike. Page
// reading and the symbol passes own those record types; until they land, the
// fields the layout writes live here in namespace pagework, so that the two
// definitions never meet under one name in the program.
#pragma once

#include <cstdint>
#include <vector>

#include "building/layoutstate.h"
#include "score/score.h"

namespace pagework {

const int kMaxAttachedItems = 10;

struct AttachedItem {
    int16_t left, right, top, bottom;
    int16_t code;
    int32_t link;
};

struct NoteRecord {
    int16_t left, right, top, bottom;
    int16_t voice;
    uint16_t staffPosition;
    int32_t durationCode;
    int16_t dots;
    AttachedItem items[kMaxAttachedItems];
    int16_t itemCount;
    int16_t kind;
    int16_t stave;  // within its system, from 0
    int16_t origin;
    uint8_t stemDown, normalSide, beamed, beamStart;
    int16_t stemLength[4];  // up-left, up-right, down-right, down-left
    int16_t stemOffset[4];
    int16_t exclusionMark;
    int16_t headHeight;
    int8_t crossStaff;  // -1 drawn on the staff above, +1 below
    uint8_t fret;
    uint8_t cue, grace, twoBit;
    uint32_t tag;  // the bits of float -1.0 marks an item that overflowed its bar
    int16_t chordId;
};

struct SymbolRecord {
    int16_t code;  // 1-11 clefs, 16/17 keys, 32-43 time, 48-57 bar lines, 64-74 rests
    int32_t value;
    int16_t topRow, bottomRow;
    int16_t left, right;
    int16_t state;
    int16_t voice;
    int16_t restFlag;
    int16_t stave;
    int16_t origin;
    int16_t tupletTop, tupletSpacing;  // their difference places a packed tuplet's entry
    AttachedItem items[kMaxAttachedItems];
    int16_t itemCount;
    uint32_t tag;
    uint8_t flags;  // time-signature digits: the cautionary flag
};

struct SlurRecord {
    int16_t x1, y1, x2, y2;  // y2 below 0: the end is not placed yet
    uint8_t shape;
    uint8_t direction;  // magnitude in bits 0-6, bit 7 set when negative (above)
};

struct HairpinRecord {
    int16_t x1, y1, x2, y2;
    int32_t referenceY;
    int8_t opening;
    uint8_t flags;  // bit 0: keep
};

const int kGuitarFrameNameChars = 64;
struct GuitarFrameRecord {
    uint8_t frame[7];  // frame[0] 0xFF: no frame
    wchar_t name[kGuitarFrameNameChars];
    int16_t left, top, right, bottom;
};

// Texts in the layout of the page texts of text interpretation (whose header
// cannot stand beside the token fields: both name their kinds kText...).
template <int Chars>
struct PageText {
    wchar_t text[Chars];
    int32_t requestedType;
    int32_t type;
    int16_t left, top, right, bottom;
    int16_t baseline;
    int16_t style;  // the layout keeps an ending's number here
    uint8_t flags;
};
const int kShortTextChars = 16;
const int kLongTextChars = 256;
using ShortTextItem = PageText<kShortTextChars>;
using TextItem = PageText<kLongTextChars>;
static_assert(sizeof(TextItem) == 536 && sizeof(ShortTextItem) == 56, "the page side's record sizes");

}  // namespace pagework

// Room of the page's tables: what the placement may count in each.
const int kPageNoteRoom = 4096;
const int kPageSymbolRoom = 1024;
const int kPageSlurRoom = 512;
const int kPageHairpinRoom = 768;
const int kPageFrameRoom = 128;
const int kPageStaveRoom = 65;
const int kPageShortTextRoom = 1280;
const int kPageTextRoom = 256;

// Tables whose overflow the placement counts in LayoutPageWork::lost.
enum LayoutTable : int {
    kLostNotes,
    kLostSymbols,
    kLostSlurs,
    kLostHairpins,
    kLostTexts,  // short and long texts alike: a text is lost when both are full
    kLostFrames,
    kLostExtents,  // entries of a full above- or below-staff extent list
    kLostItems,    // attached items beyond the ten of an object
    kLostSlurSlots,
    kLayoutTableCount
};

// The records of one page, in the order the stave-group assembly reads them.
// A full table is never written past: what does not fit is counted in `lost`
// and the placement that met it reports it.
struct LayoutPageWork {
    std::vector<pagework::SymbolRecord> symbols = std::vector<pagework::SymbolRecord>(kPageSymbolRoom);
    std::vector<pagework::NoteRecord> notes = std::vector<pagework::NoteRecord>(kPageNoteRoom);
    std::vector<pagework::SlurRecord> slurs = std::vector<pagework::SlurRecord>(kPageSlurRoom);
    std::vector<pagework::HairpinRecord> hairpins = std::vector<pagework::HairpinRecord>(kPageHairpinRoom);
    std::vector<pagework::ShortTextItem> shortTexts =
        std::vector<pagework::ShortTextItem>(kPageShortTextRoom);
    std::vector<pagework::TextItem> texts = std::vector<pagework::TextItem>(kPageTextRoom);
    std::vector<pagework::GuitarFrameRecord> frames =
        std::vector<pagework::GuitarFrameRecord>(kPageFrameRoom);
    int32_t symbolCount = 0, noteCount = 0, slurCount = 0, hairpinCount = 0;
    int32_t shortTextCount = 0, textCount = 0, frameCount = 0;

    StaveRecord staves[kPageStaveRoom] = {};
    int32_t staveCount = 0;
    // Per track and staff: the page stave record the staff uses in the system
    // being written, -1 when it is hidden there.
    int16_t staveOf[kMaxTracks][kMaxTrackStaves] = {};
    int32_t systemFirstStave = 0;  // the first stave record of that system

    int32_t lost[kLayoutTableCount] = {};

    bool LostAny() const {
        for (int32_t n : lost)
            if (n != 0) return true;
        return false;
    }
};

// Page-wide values of the layout, set by its driver for every staff-height try
// and page.
struct LayoutParameters {
    double staffHeight = 6.0;         // mm
    double referenceStaffHeight = 0;  // of the score the tokens came from; 0 unknown
    double leftMargin = 14.5;         // mm
    double rightMargin = 14.5;        // mm
    double topMargin = 18.5;          // mm
    double bottomMargin = 13.0;       // mm
    int32_t pageWidth = 2100;         // tenths of a millimetre
    int32_t pageHeight = 2970;        // tenths of a millimetre
    int32_t resolution = 300;         // pixels per inch
    int16_t firstStaveLeft = 0;       // left x of the page's first stave record, pixels
    int32_t pageStaffSlots = 0;       // staves of a page + 1 (the base slot)
    uint8_t voicesPerStaff[kMaxTracks][kMaxTrackStaves] = {};
    int32_t totalVoiceLanes = 0;
    int32_t trackStaves[kMaxTracks] = {};  // 1 or 2
};
extern LayoutParameters CurrentLayout;

// Fills the voices per staff, staff counts and voice lanes from the tracks, as
// the driver does before a try: 1 + the highest voice a staff uses (at least 1).
void CountLayoutVoices();

// True when the layout leaves the track out (flags bit 7).
inline bool TrackLeftOut(int track) { return (NoteTracks[track].flags & kTrackLeftOutFlag) != 0; }

// Staves of all tracks the layout does not leave out.
int TotalLayoutStaves();

// A layout x (millimetres of the nominal 8 mm staff) as a page pixel.
int16_t LayoutPageX(double x);
// m millimetres in page pixels, rounded.
int16_t LayoutMmToPixels(double m);

// Text widths for lyrics and chord symbols in page pixels before the layout's
// scaling. The renderer's style fonts measure once they are wired in; until
// then a GDI stand-in measures in the program's serif text font.
enum LayoutTextStyle : int { kLayoutLyricStyle, kLayoutChordSymbolStyle };
using LayoutTextMeasure = int (*)(const wchar_t* text, LayoutTextStyle style);
void SetLayoutTextMeasure(LayoutTextMeasure measure);  // null: the stand-in
int MeasureLayoutText(const wchar_t* text, LayoutTextStyle style);

// Appends a zeroed item to an object's list; false (and one item counted
// lost when work is given) when the object holds ten already.
bool AddAttachedItem(pagework::AttachedItem* items, int16_t* count, int16_t code, int32_t link,
                     LayoutPageWork* work);

// Enters {left, right, extent} in an extent list when the extent is above 0;
// a full list counts the entry lost in work (when given). Returns the entry's
// index, or -1 when nothing was entered.
int AddExtentEntry(ExtentEntry* list, int16_t* count, int left, int right, int extent, LayoutPageWork* work);
