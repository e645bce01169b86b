// detailpane.cpp: the Detail pane (see badtiming.h): the scanned page at the
// score's scale, centred on where the current object was read, with the
// object tinted.
#include <windows.h>

#include <algorithm>

#include "pages/pagedata.h"
#include "pages/sprites.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "foundation/pagedraw.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/badtiming.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

namespace {

// Paints the part of the scanned page around the score's current object, scaled to match the
// score, and tints the object. Without a placed object the page's middle is centred and marked
// with a cross; without a drawable image the pane gets just the surround colour. The same origin
// and scale serve the image and the tint, so the two stay aligned. CurrentDrawRect is lent to the
// pane while it paints and is put back on both ways out.
const int kDetailSurround = kPageSurroundColourIndex;  // 27
const int kPagePixels = kPageColourIndex;              // 12: what the tint replaces
const int kObjectTint = 15, kCentreTint = 8;
const int kObjectMargin = 4;                      // pixels around the object's box
const double kCrossLength = 12, kCrossWidth = 2;  // score units
const double kStaffSpaceUnits = 6;
const int kLongestShortNote = 6;  // duration codes above are whole notes and longer: no stem

// The page image as the page drawer reads it; false for a depth it cannot draw.
bool DetailImageOf(PageImageSource* source) {
    // A nonzero result from either sprite call counts as failure. The source is written only on
    // success, so the caller must not read it after false.
    SpriteArea* area = PageImageAreas.pageImage;
    SpriteSize size{};
    SpriteHeader sprite{};
    if (!area || GetSpriteSize(area, PageImageAreas.pageImageName, &size) ||
        FindSprite(area, PageImageAreas.pageImageName, &sprite))
        return false;
    int bits = SpriteModeBits(size.mode);
    if (bits != 1 && bits != 8) return false;
    *source = {sprite.pixels, sprite.rowBytes, size.width, size.height, bits};
    return true;
}

void FillSurround(const RECT& client) {
    HBRUSH brush = CreateSolidBrush(ColourTable[kDetailSurround]);
    FillRect(CurrentDrawDC, &client, brush);
    DeleteObject(brush);
}

// Tints a client rectangle (y down) through the view coordinates (y up).
void Tint(const RECT& r, int colour) {
    // An empty rectangle is dropped here; DetailMarkRect returns one for an object of no height.
    if (r.bottom <= r.top || r.right <= r.left) return;
    TintRectangle(r.left, -r.top, r.right, -r.bottom, kPagePixels, colour);
}

// Objects, hit boxes and score entries share one index. Null, for an index or offset out of range,
// makes DetailMarkRect fall back to the plain margin.
const uint8_t* TokenOfObject(int object) {
    if (object < 0 || object >= HitBoxCount()) return nullptr;
    const ObjectHitBox& box = ObjectHitBoxes[object];
    if (box.staff < 0 || box.staff >= kScoreSlotCount || !ScoreStreams.block[box.staff]) return nullptr;
    if (box.offset < 0 || box.offset >= ScoreStreams.used[box.staff]) return nullptr;
    return ScoreStreams.block[box.staff] + box.offset;
}

}  // namespace

// The box has y down, so a stem that points down extends the bottom. With a box of 10 to 20 across
// and 30 to 40 down and a space of 12, the margin gives 6 to 24 and 26 to 44; a stem down moves
// the bottom to 68, a stem up the top to 2, and a stemless note spreads to 0 and 30 across.
RECT DetailMarkRect(const RECT& box, const uint8_t* chordToken, double space) {
    if (box.bottom <= box.top) return RECT{0, 0, 0, 0};
    RECT r = {box.left - kObjectMargin, box.top - kObjectMargin, box.right + kObjectMargin,
              box.bottom + kObjectMargin};
    if (!chordToken || TokenKindOf(chordToken) != kChordToken) return r;
    if (DecodeChordFields(chordToken).durationCode > kLongestShortNote) {
        r.left -= LONG(space / 2);
        r.right += LONG(space / 2);
    } else if (DecodeChordFields(chordToken).stemDown) {
        r.bottom += LONG(2 * space);
    } else {
        r.top -= LONG(2 * space);
    }
    return r;
}

void PaintDetailPane(int, int) {
    if (!CurrentDrawDC) return;
    RECT client = {0, 0, 0, 0};
    if (DetailWindow) GetClientRect(DetailWindow, &client);
    const RECT keptRect = CurrentDrawRect;
    CurrentDrawRect = client;
    PageImageSource image;
    if (WaitingImageShown() || !DetailImageOf(&image)) {
        FillSurround(client);
        CurrentDrawRect = keptRect;
        return;
    }
    const double zoom = ViewZoomState.scoreZoom;
    const double fx = zoom * ScoreWindowMetrics.imageScaleX / 100,
                 fy = zoom * ScoreWindowMetrics.imageScaleY / 100;
    const PageLayout& layout = MainPageLayout;
    const int object = HookValue(GetViewHooks().currentObject, -1);
    const bool placed = layout.staveCount > 0 && object >= 0 && object < MainScore.entryCount;
    // The centre is in image pixels. Score entries lack the layout's dx and dy, so these are added
    // here and again for the tinted box; leaving them out of one place would shift the tint off
    // the object.
    double cx = image.width / 2.0, cy = image.height / 2.0;
    if (placed) {
        const ScoreIndexEntry& e = MainScore.entries[object];
        cx = (e.left + e.right) / 2.0 + layout.dx;
        cy = (e.top + e.bottom) / 2.0 + layout.dy;
    }
    // Puts the centre point in the pane's middle: in a pane 400 wide with cx = 1000 and fx = 0.25,
    // left is 200 - 250 = -50, and column 1000 lands on 200. The scales go on as fractions over
    // 100000, here 25000 / 100000.
    const int left = int(client.right / 2 - cx * fx), top = int(client.bottom / 2 - cy * fy);
    const PageZoom scale = {int(fx * 100000), 100000, int(fy * 100000), 100000};
    PageDrawRequest request;
    request.image = image;
    DrawPageImage(request, left, -top, scale, &client, true, true, false);

    const LONG mx = client.right / 2, my = client.bottom / 2;
    if (!placed) {
        // At a zoom of 2 the arms reach 12 pixels and are 2 thick on either side of the centre.
        // The minimum of 1 keeps an arm from collapsing to an empty rectangle, which Tint would
        // skip, at small zooms.
        const LONG half = LONG(kCrossLength * zoom / 2), thin = std::max(1L, LONG(kCrossWidth * zoom / 2));
        Tint({mx - half, my - thin, mx + half, my + thin}, kCentreTint);
        Tint({mx - thin, my - half, mx + thin, my + half}, kCentreTint);
    } else {
        const ScoreIndexEntry& e = MainScore.entries[object];
        RECT box = {LONG(left + (e.left + layout.dx) * fx), LONG(top + (e.top + layout.dy) * fy),
                    LONG(left + (e.right + layout.dx) * fx), LONG(top + (e.bottom + layout.dy) * fy)};
        Tint(DetailMarkRect(box, TokenOfObject(object), kStaffSpaceUnits * zoom), kObjectTint);
    }
    CurrentDrawRect = keptRect;
}
