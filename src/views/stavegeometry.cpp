// stavegeometry.cpp: see stavegeometry.h.
#include "views/stavegeometry.h"

#include <algorithm>
#include <cstdlib>

#include "pages/pagelist.h"
#include "reading/core/pagereading.h"
#include "reading/core/staves.h"
#include "render/scoreunits.h"
#include "score/scorehooks.h"
#include "views/viewhooks.h"

namespace {

int gSavedMapMode = MM_TEXT;

bool EvenlySpacedLines() {
    bool pageShownOrRead = CurrentStoredPage != -1 || HookSays(GetViewHooks().readingBusy);
    return !pageShownOrRead || LayoutFromTracks || HandwritingScoreFlag;
}

int EvenLineY(const PageStaveRecord& s, int line) {
    if (s.lineCount <= 1) return s.top;
    float gap = float(s.bottom - s.top) / float(s.lineCount - 1);
    return s.top + int(gap * float(line) + 0.5f);
}

}  // namespace

int StaveLineY(const PageLayout& layout, int stave, int line, int x) {
    if (stave < 0 || stave >= kMaxPageStaves) return 0;
    const PageStaveRecord& s = layout.staves[stave];
    line = std::clamp(line, 0, kProfileLines - 1);
    if (EvenlySpacedLines()) return EvenLineY(s, line);
    StaveLineProfile& profile = const_cast<PageLayout&>(layout).profiles[stave];
    if (!profile.profileValid) {
        StavePage page{&MainScore, const_cast<PageLayout&>(layout).profiles, MainStavePage.image, false};
        CalculateStavePositions(FromStoredStave(s), stave, page, true);
        if (!profile.profileValid) return EvenLineY(s, line);
    }
    double step = double(s.right - s.left) / kProfileSamples;
    int k = step > 0 ? int((x - s.left) / step + 0.5) : 0;
    k = std::clamp(k, 0, kProfileSamples - 1);
    return s.top + profile.samples[line][k];
}

void CopyStavesToPageView(bool clearOffset) {
    int count = std::clamp(MainPageLayout.staveCount, int32_t(0), int32_t(kMaxPageStaves));
    PageViewLayout.staveCount = count;
    std::copy(MainPageLayout.staves, MainPageLayout.staves + count, PageViewLayout.staves);
    if (clearOffset) {
        MainPageLayout.dx = MainPageLayout.dy = 0;
        return;
    }
    int dx = MainPageLayout.dx, dy = MainPageLayout.dy;
    for (int i = 0; i < count; i++) {
        PageStaveRecord& r = PageViewLayout.staves[i];
        r.left = int16_t(r.left + dx);
        r.right = int16_t(r.right + dx);
        r.curveMidX = int16_t(r.curveMidX + dx);
        r.top = int16_t(r.top + dy);
        r.bottom = int16_t(r.bottom + dy);
        r.curveMidY = int16_t(r.curveMidY + dy);
    }
}

void SetIsotropicMapping(HDC dc, SIZE window, SIZE viewport) {
    gSavedMapMode = SetMapMode(dc, MM_ISOTROPIC);
    SetWindowExtEx(dc, window.cx, window.cy, nullptr);
    SetViewportExtEx(dc, viewport.cx, viewport.cy, nullptr);
}

void RestoreMapMode(HDC dc) { SetMapMode(dc, gSavedMapMode); }

void ComputeDrawExtents(SIZE* viewport, SIZE* window, const RECT& rect) {
    window->cx = std::abs(rect.right - rect.left);
    window->cy = std::abs(rect.bottom - rect.top);
    viewport->cx = LONG(window->cx * MaxDrawScale());
    viewport->cy = LONG(window->cy * MaxDrawScale());
}
