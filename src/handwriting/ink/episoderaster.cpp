// episoderaster.cpp: the episode's raster and staff geometry.
#include "handwriting/ink/episoderaster.h"

#include <algorithm>
#include <climits>

#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "platform/qhw/qhw.h"

namespace {

// A stroke the recogniser still has to read: plain writing, not yet
// recognised unchanged.
bool StillToRead(const InkStroke& s) {
    if (s.link || (s.flags & (kStrokeEraser | kStrokeRedInk | kStrokeTemplateInk))) return false;
    // Only a stroke with the recognised flag and without the group-confirmed flag is done; one
    // with both flags set, or with neither, still has to be read.
    return (s.flags & (kStrokeRecognised | kStrokeGroupConfirmed)) != kStrokeRecognised;
}

// The bar's writing as the raster sees it.
struct WritingExtent {
    bool anyStroke = false, anyCounted = false, anyToRead = false;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t x0 = 0, y0 = 0, width = 0, height = 0;  // the raster over it
};

WritingExtent MeasureWriting(const InkBar& bar) {
    const StrokeMeasures measures = CurrentStrokeMeasures();
    WritingExtent e;
    for (const InkStroke* s = bar.firstStroke; s; s = s->next) {
        e.anyStroke = true;
        // Linked symbols, isolated dots and a leading clef do not widen the raster, yet they set
        // anyStroke. A bar holding nothing else ends with anyStroke and not anyCounted, which
        // PrepareEpisodeRaster turns down.
        if (!s->link && !IsIsolatedDot(bar, *s, measures) && !IsLeadingClefStroke(bar, *s)) {
            InkBox box = GetStrokeBounds(s->points, s->pointCount, 0, 0, 0);
            int64_t l = box.left, r = box.right;
            if (s->flags & kStrokeRedInk) {
                l += kRedWritingInset;
                r -= kRedWritingInset;
            }
            // The first counted stroke sets the box outright; a minimum against the initial zeros
            // would stretch it to the bar's origin.
            if (!e.anyCounted) {
                e.left = l;
                e.top = box.top;
                e.right = r;
                e.bottom = box.bottom;
            } else {
                e.left = std::min(e.left, l);
                e.top = std::min<int64_t>(e.top, box.top);
                e.right = std::max(e.right, r);
                e.bottom = std::max<int64_t>(e.bottom, box.bottom);
            }
            e.anyCounted = true;
        }
        e.anyToRead = e.anyToRead || StillToRead(*s);
        if (s == bar.committedStroke) break;
    }
    // Near the lowest 32-bit value the subtraction would leave the range the callers cast to, so
    // the origin of an empty bar is used instead. Normally a left edge of 120 gives x0 = 70.
    e.x0 = e.left < int64_t(INT32_MIN) + kEpisodeMarginX ? -kEpisodeMarginX : e.left - kEpisodeMarginX;
    e.y0 = e.top < int64_t(INT32_MIN) + kEpisodeMarginY ? -kEpisodeMarginY : e.top - kEpisodeMarginY;
    const int64_t g = StaffGeometryForCount(PartStaffCountOf(kCurrentInkPart)).height;
    // With ink from 120 to 400, x0 is 70 and the width 400 + 50 - 70 = 380: 50 columns free on
    // either side.
    e.width = std::min<int64_t>(std::max<int64_t>(e.right, 1), kEpisodeRightLimit) + kEpisodeMarginX - e.x0;
    // The raster reaches below the staves even when the ink ends higher. With y0 = 10, ink down to
    // 200 and staves 300 high, the height is max(230, 300) - 10 + 30 = 320.
    e.height = std::max(e.bottom + kEpisodeMarginY, g) - e.y0 + kEpisodeMarginY;
    return e;
}

}  // namespace

bool PrepareEpisodeRaster(BitPlanes* raster, PartStaffGeometry* geometry) {
    InkStoreLock lock;
    const InkBar* bar = EpisodeBar;
    if (!bar) return false;
    const WritingExtent e = MeasureWriting(*bar);
    if (e.anyStroke && !e.anyCounted) return false;
    // Writing far outside the bar would ask for a raster the recogniser
    // cannot take: the bar is not sent.
    if (e.width < 1 || e.width > kQHWMaxEpisodeWidth || e.height < 1 || e.height > kQHWMaxEpisodeHeight)
        return false;
    InitPartStaffGeometry(geometry, int32_t(e.x0), int32_t(e.y0), std::max<int32_t>(bar->staffCount, 1));
    if (!AllocateBitPlanes(raster, int32_t(e.width), int32_t(e.height), 2)) return false;
    if (!e.anyToRead) return false;
    for (int32_t i = 0; i < geometry->staffCount; i++) {
        // Staff ends are in raster columns, not bar coordinates: a raster 380 wide gets staves
        // from 50 to 379.
        geometry->staves[i].left = int16_t(kEpisodeMarginX);
        geometry->staves[i].right = int16_t(e.width - 1);
    }
    return true;
}

void PrepareEpisodeGeometry(PartStaffGeometry* geometry) {
    InkStoreLock lock;
    const InkBar* bar = EpisodeBar;
    if (!bar) return;
    const WritingExtent e = MeasureWriting(*bar);
    // Only linked symbols (a part's header): the origin of a bar without writing.
    const int64_t x0 = e.anyCounted ? e.x0 : -kEpisodeMarginX, y0 = e.anyCounted ? e.y0 : -kEpisodeMarginY;
    InitPartStaffGeometry(geometry, int32_t(x0), int32_t(y0), std::max<int32_t>(bar->staffCount, 1));
}
