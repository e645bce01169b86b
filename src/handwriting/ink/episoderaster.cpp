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
    return (s.flags & (kStrokeRecognised | kStrokeGroupConfirmed)) != kStrokeRecognised;
}

}  // namespace

bool PrepareEpisodeRaster(BitPlanes* raster, PartStaffGeometry* geometry) {
    InkStoreLock lock;
    const InkBar* bar = EpisodeBar;
    if (!bar) return false;
    const StrokeMeasures measures = CurrentStrokeMeasures();
    bool anyStroke = false, anyCounted = false, anyToRead = false;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
        anyStroke = true;
        if (!s->link && !IsIsolatedDot(*bar, *s, measures) && !IsLeadingClefStroke(*bar, *s)) {
            InkBox box = GetStrokeBounds(s->points, s->pointCount, 0, 0, 0);
            int64_t l = box.left, r = box.right;
            if (s->flags & kStrokeRedInk) {
                l += kRedWritingInset;
                r -= kRedWritingInset;
            }
            if (!anyCounted) {
                left = l;
                top = box.top;
                right = r;
                bottom = box.bottom;
            } else {
                left = std::min(left, l);
                top = std::min<int64_t>(top, box.top);
                right = std::max(right, r);
                bottom = std::max<int64_t>(bottom, box.bottom);
            }
            anyCounted = true;
        }
        anyToRead = anyToRead || StillToRead(*s);
        if (s == bar->committedStroke) break;
    }
    if (anyStroke && !anyCounted) return false;

    const int64_t x0 =
        left < int64_t(INT32_MIN) + kEpisodeMarginX ? -kEpisodeMarginX : left - kEpisodeMarginX;
    const int64_t y0 = top < int64_t(INT32_MIN) + kEpisodeMarginY ? -kEpisodeMarginY : top - kEpisodeMarginY;
    bottom += kEpisodeMarginY;
    const int32_t staffCount = std::max(bar->staffCount, 1);
    const int64_t g = StaffGeometryForCount(PartStaffCountOf(kCurrentInkPart)).height;
    const int64_t width =
        std::min<int64_t>(std::max<int64_t>(right, 1), kEpisodeRightLimit) + kEpisodeMarginX - x0;
    const int64_t height = std::max(bottom, g) - y0 + kEpisodeMarginY;
    // Writing far outside the bar would ask for a raster the recogniser
    // cannot take: the bar is not sent.
    if (width < 1 || width > kQHWMaxEpisodeWidth || height < 1 || height > kQHWMaxEpisodeHeight) return false;
    InitPartStaffGeometry(geometry, int32_t(x0), int32_t(y0), staffCount);
    if (!AllocateBitPlanes(raster, int32_t(width), int32_t(height), 2)) return false;
    if (!anyToRead) return false;
    for (int32_t i = 0; i < geometry->staffCount; i++) {
        geometry->staves[i].left = int16_t(kEpisodeMarginX);
        geometry->staves[i].right = int16_t(width - 1);
    }
    return true;
}
