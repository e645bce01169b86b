// partgeometry.h: the staff geometry of a handwriting part in ink units, and
// the rule that maps ink units to window pixels. Portable: ink, the
// recogniser's page mode and the tools use it without the window code.
//
// Every staff is 150 units tall with five lines 37.5 units apart; the staves
// of a two-staff part lie 412 units apart; a part is 3000 units wide at zero
// offset. Parts with three or more staves use the two-staff record.
#pragma once

#include <cstdint>

const int32_t kPartGeometryUnit = 300;     // the reference length of a part, ink units
const int32_t kPartStaffPitch = 412;       // from one staff's top to the next's
const int32_t kPartGeometryPadding = 188;  // a part's height beyond its staves' pitches
const int32_t kPartStaffTopOffset = 225;   // top line of the first staff
const int32_t kPartStaffHeight = 150;      // top line to bottom line
const int32_t kPartGeometryWidth = 3000;

// The placements of the handwriting area: a panel of its own (top, bottom)
// or the handwriting laid over the score view (plain, typeset).
const int32_t kPanelAtTop = 0;
const int32_t kPanelAtBottom = 1;
const int32_t kOverlaid = 2;
const int32_t kOverlaidTypeset = 3;
inline bool IsOverlaidPlacement(int32_t placement) {
    return placement == kOverlaid || placement == kOverlaidTypeset;
}

struct PartStaffEntry {
    int16_t left, right, top, bottom;
    int16_t lineCount;
    int16_t visible, reserved0, shown;
    int16_t centreX;
    int16_t topCopies[2];
    int16_t reserved1;
    double reserved2;
    int16_t unset[2];  // -1
};

struct PartStaffGeometry {
    int32_t leading[3];
    int32_t xOffset, yOffset;
    int32_t one;
    int32_t height;  // n x 412 + 188 for n staves; 0 for none
    int32_t unit;    // 300
    PartStaffEntry staves[2];
    int32_t staffCount;  // 0 to 2
};

// The records for zero, one and two staves at offset (0, 0).
extern PartStaffGeometry PartStaffGeometryTable[3];

void InitPartStaffGeometry(PartStaffGeometry* record, int32_t x, int32_t y, int32_t n);
// Fills the table for n = 0, 1, 2 at offset (0, 0); at mode start and for
// every new score.
void InitPartStaffGeometryTable();
// The record for a part of that many staves (0 reads as 1, more than 2 as 2).
const PartStaffGeometry& StaffGeometryForCount(int32_t staffCount);

// Staff s (clamped to the record's staves) of a record.
const PartStaffEntry& GeometryStaff(const PartStaffGeometry& geometry, int32_t s);
// (bottom - top) / (lines - 1): 37.5 for every record above.
double GeometryStaffSpace(const PartStaffGeometry& geometry, int32_t s);

// Pixels per ink unit. Overlaid, the view's zoom x 0.16; with a panel of its
// own, the staves fill the panel's height.
float PartScaleForArea(int32_t placement, double zoom, int32_t writingPanelHeight, int32_t geometryHeight);
// The view zoom of the own-area placements: 2 while the panel is at least
// half as tall as a one-staff part, shrinking with the panel below that (4 x
// the panel's share of the part's height).
double OwnAreaViewZoom(int32_t writingPanelHeight);
