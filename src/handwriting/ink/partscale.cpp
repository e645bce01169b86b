// partscale.cpp: part geometry and scale looked up by part.
#include "handwriting/ink/partscale.h"

#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/inkstore.h"

// Answers geometry questions about a part by one route: the staff count of its first bar selects a
// shared geometry table, and the staff and height lookups read from that. Only the count needs the
// ink store, so the mutex is held just while it is read. The pixel scale combines the part's
// height with the area's placement, zoom and panel height, and the left margin and stroke measures
// build on it.
int32_t PartStaffCountOf(int32_t part) {
    InkStoreLock lock;
    const NoteTrack* track = InkPartAt(part);
    if (!track || !track->firstBar || track->firstBar->staffCount <= 0) return 1;
    return track->firstBar->staffCount;
}

const PartStaffGeometry& PartGeometryOf(int32_t part) {
    return StaffGeometryForCount(PartStaffCountOf(part));
}

int32_t PartStaffTop(int32_t staff, int32_t part) { return GeometryStaff(PartGeometryOf(part), staff).top; }
int32_t PartStaffBottom(int32_t staff, int32_t part) {
    return GeometryStaff(PartGeometryOf(part), staff).bottom;
}
int32_t PartStaffLineCount(int32_t staff, int32_t part) {
    return GeometryStaff(PartGeometryOf(part), staff).lineCount;
}
int32_t PartStaffMiddle(int32_t staff, int32_t part) {
    const PartStaffEntry& entry = GeometryStaff(PartGeometryOf(part), staff);
    return (entry.top + entry.bottom) / 2;
}
double PartStaffSpace(int32_t staff, int32_t part) { return GeometryStaffSpace(PartGeometryOf(part), staff); }
int32_t PartGeometryHeight(int32_t part) { return PartGeometryOf(part).height; }
int32_t PartGeometryUnit(int32_t part) { return PartGeometryOf(part).unit; }
int32_t PartGeometryStaffCount(int32_t part) { return PartGeometryOf(part).staffCount; }

float GetPartScale(int32_t part) {
    return PartScaleForArea(HandwritingPlacement, AreaViewZoom(), WritingPanelHeight(),
                            PartGeometryHeight(part));
}

int32_t PartLeftMargin() {
    const float scale = GetPartScale(kCurrentInkPart);
    // A scale of zero or less has no usable inverse, so the margin is 0. Otherwise adding 0.5
    // rounds to the nearest unit: a label 50 wide at scale 0.3 gives 166.67, stored as 167.
    if (scale <= 0) return 0;
    return int32_t(PartLabelWidth / scale + 0.5);
}

StrokeMeasures CurrentStrokeMeasures() {
    StrokeMeasures measures;
    measures.staffSpace = PartStaffSpace(0, kCurrentInkPart);
    measures.referenceLength = PartGeometryUnit(kCurrentInkPart);
    measures.scale = GetPartScale(kCurrentInkPart);
    measures.penWidthSetting = PenWidthSetting;
    return measures;
}
