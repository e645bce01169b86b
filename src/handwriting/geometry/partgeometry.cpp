// partgeometry.cpp: the staff geometry records and the pixel scale.
#include "handwriting/geometry/partgeometry.h"

#include <algorithm>

PartStaffGeometry PartStaffGeometryTable[3];

namespace {

// The overlaid handwriting is drawn at the score view's size: one zoom step
// is this many pixels per ink unit.
const double kOverlaidPixelsPerUnit = 0.16;
const double kOwnAreaZoom = 2.0;
const double kOwnAreaZoomPerShare = 4.0;  // below half a part's height

}  // namespace

void InitPartStaffGeometry(PartStaffGeometry* record, int32_t x, int32_t y, int32_t n) {
    if (n == 0) *record = PartStaffGeometry{};
    record->xOffset = x;
    record->yOffset = y;
    record->one = 1;
    record->height = n == 0 ? 0 : n * kPartStaffPitch + kPartGeometryPadding;
    record->unit = kPartGeometryUnit;
    const int32_t count = std::min(n, 2);
    for (int32_t i = 0; i < count; i++) {
        PartStaffEntry& staff = record->staves[i];
        staff.left = int16_t(-x);
        staff.right = int16_t(kPartGeometryWidth - x);
        staff.top = int16_t(kPartStaffTopOffset - y + kPartStaffPitch * i);
        staff.bottom = int16_t(staff.top + kPartStaffHeight);
        staff.lineCount = 5;
        staff.visible = 1;
        staff.reserved0 = 0;
        staff.shown = 1;
        staff.centreX = int16_t((staff.left + staff.right) / 2);
        staff.topCopies[0] = staff.topCopies[1] = staff.top;
        staff.reserved1 = 0;
        staff.reserved2 = 0.0;
        staff.unset[0] = staff.unset[1] = -1;
    }
    record->staffCount = std::max(count, 0);
}

void InitPartStaffGeometryTable() {
    for (int32_t n = 0; n < 3; n++) InitPartStaffGeometry(&PartStaffGeometryTable[n], 0, 0, n);
}

const PartStaffGeometry& StaffGeometryForCount(int32_t staffCount) {
    // The table is filled on first use too, so that a lookup before the mode
    // starts (a tool, a test) still sees the real records.
    if (PartStaffGeometryTable[1].height == 0) InitPartStaffGeometryTable();
    if (staffCount <= 0) staffCount = 1;
    return PartStaffGeometryTable[std::min(staffCount, 2)];
}

const PartStaffEntry& GeometryStaff(const PartStaffGeometry& geometry, int32_t s) {
    const int32_t last = std::max(geometry.staffCount - 1, 0);
    return geometry.staves[std::clamp(s, 0, last)];
}

double GeometryStaffSpace(const PartStaffGeometry& geometry, int32_t s) {
    const PartStaffEntry& staff = GeometryStaff(geometry, s);
    if (staff.lineCount < 2) return 0.0;
    return double(staff.bottom - staff.top) / (staff.lineCount - 1);
}

float PartScaleForArea(int32_t placement, double zoom, int32_t writingPanelHeight, int32_t geometryHeight) {
    if (IsOverlaidPlacement(placement)) return float(zoom * kOverlaidPixelsPerUnit);
    if (geometryHeight <= 0) return 1.0f;
    return float(writingPanelHeight) / float(geometryHeight);
}

double OwnAreaViewZoom(int32_t writingPanelHeight) {
    const double share = double(writingPanelHeight) / StaffGeometryForCount(1).height;
    return share < kOwnAreaZoom / kOwnAreaZoomPerShare ? kOwnAreaZoomPerShare * share : kOwnAreaZoom;
}
