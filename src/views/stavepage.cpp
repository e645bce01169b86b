// stavepage.cpp: see stavepage.h.
#include "views/stavepage.h"

#include <algorithm>

#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "pages/sprites.h"
#include "reading/core/readingjob.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/viewcoords.h"

namespace {

// Answers the stave code's questions about the page shown and converts between client and image
// pixels. Apart from the test pointer and the reused StavePage, nothing is kept between calls:
// values are read afresh from shared page and window state.
const int kUnknownResolution = 300;

POINT (*gPointerForTesting)() = nullptr;

// The plane points straight into the sprite's pixels, so it holds only while the sprite stays in
// its area. A non-zero result from FindSprite or GetSpriteSize means failure and leaves the plane
// empty.
BitPlane ShownPageImage() {
    BitPlane plane;
    SpriteArea* area = PageImageAreas.pageImage;
    SpriteHeader sprite{};
    SpriteSize size{};
    if (!area || WaitingImageShown()) return plane;
    const char* name = PageImageAreas.pageImageName;
    if (FindSprite(area, name, &sprite) || GetSpriteSize(area, name, &size)) return plane;
    if (SpriteModeBits(sprite.mode) != 1) return plane;
    plane.bits = sprite.pixels;
    plane.width = size.width;
    plane.height = size.height;
    plane.rowBytes = sprite.rowBytes;
    return plane;
}

}  // namespace

int PageViewStaveCount() { return std::clamp(int(PageViewLayout.staveCount), 0, kMaxPageStaves); }

bool PageViewStavesLocked() {
    return CurrentStoredPage >= 0 && CurrentStoredPage < PageList.count &&
           (PageList.records[CurrentStoredPage].flags & kPageStavesFromFile);
}

int PageViewResolution() {
    if (CurrentStoredPage >= 0 && CurrentStoredPage < PageList.count &&
        PageList.records[CurrentStoredPage].resolution > 0)
        return PageList.records[CurrentStoredPage].resolution;
    if (PageImageAreas.resolutionDpi > 0) return PageImageAreas.resolutionDpi;
    return MainScore.resolution > 0 ? MainScore.resolution : kUnknownResolution;
}

bool PageViewPageBeingRead() { return ReadingBusy && ReadingPageIndex == CurrentStoredPage; }

// The floor of 1 percent keeps the scale above zero, as ClientToImage divides by it.
double PageViewScale() { return std::max(1, ViewZoomState.pageZoomPercent) / 100.0; }

// The same static object comes back each time with its image refreshed, so a reference from an
// earlier call changes too.
StavePage& PageViewStavePage() {
    static StavePage page;
    page.record = &MainScore;
    page.profiles = PageViewLayout.profiles;
    page.image = ShownPageImage();
    page.handwrittenPageShown = CurrentStoredPage >= 0 && CurrentStoredPage < PageList.count &&
                                (PageList.records[CurrentStoredPage].flags & kPageHandwritten);
    MainStavePage.image = page.image;
    return page;
}

POINT PageViewPointer() {
    if (gPointerForTesting) return gPointerForTesting();
    POINT p{};
    GetCursorPos(&p);
    if (IsLiveWindow(ScannedPageWindow)) ScreenToClient(ScannedPageWindow, &p);
    return p;
}

void SetPageViewPointerForTesting(POINT (*pointer)()) { gPointerForTesting = pointer; }

POINT ClientToImage(POINT client) {
    double z = PageViewScale();
    // With scroll y 100 and zoom 0.5, client y 76 gives (76 + 100 - 26) / 0.5 = 300.
    return {LONG((client.x + PageViewScroll.x) / z),
            LONG((client.y + PageViewScroll.y - kPageViewHeader) / z)};
}

void InvalidatePageRect(const RECT& screen) {
    if (!IsLiveWindow(ScannedPageWindow)) return;
    RECT r = screen;
    OffsetRect(&r, -PageViewScroll.x, -PageViewScroll.y);
    InvalidateRect(ScannedPageWindow, &r, FALSE);
}
