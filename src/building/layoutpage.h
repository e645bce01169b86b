// layoutpage.h: what one page of the tracks-to-score layout writes (the page
// work record with its record arrays) and the page-wide values every placement
// reads (staff height, resolution, the first stave's x, the voices per staff).
//
// The layout writes the records page reading makes from a scanned page (its
// working set), so that the stave-group assembly and the rest pairing treat
// both alike.
#pragma once

#include <cstdint>

#include "building/layoutstate.h"
#include "reading/core/workingset.h"
#include "score/score.h"

// Room of the page's tables: what the placement may count in each (page
// reading's caps; its tables have a few records more).
const int kPageNoteRoom = kMaxPageNotes;
const int kPageSymbolRoom = kMaxPageSymbols;
const int kPageSlurRoom = kMaxPageSlurs;
const int kPageHairpinRoom = kMaxPageHairpins;
const int kPageFrameRoom = kMaxGuitarFrames;
const int kPageStaveRoom = 65;
const int kPageShortTextRoom = kMaxShortTextItems;
const int kPageTextRoom = kMaxTextItems;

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
// The tables are page reading's working set, allocated with the record (check
// Allocated()); the guitar frames are its guitarFrames.
struct LayoutPageWork : PageWorkingSet {
    LayoutPageWork() { Allocate(); }
    LayoutPageWork(const LayoutPageWork&) = delete;
    LayoutPageWork& operator=(const LayoutPageWork&) = delete;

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
bool AddAttachedItem(NoteItem* items, int16_t* count, int16_t code, int32_t link, LayoutPageWork* work);

// Enters {left, right, extent} in an extent list when the extent is above 0;
// a full list counts the entry lost in work (when given). Returns the entry's
// index, or -1 when nothing was entered.
int AddExtentEntry(ExtentEntry* list, int16_t* count, int left, int right, int extent, LayoutPageWork* work);
