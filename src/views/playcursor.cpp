// playcursor.cpp: bar positions of tokens (see playcursor.h).
#include "views/playcursor.h"

#include <algorithm>

#include "score/score.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "render/hitboxes.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"
#include "foundation/pagedraw.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "render/scoreunits.h"

// Turns token offsets into bar positions and uses them to frame the bar being played.
// DrawPlayCursor gets the system, bar and staff flags from a hook, then goes through the staff
// rows and hit boxes left by the last render. OffsetToBarPosition places each box's token, and the
// bar lines found on either side narrow the frame. The shared drawing state is changed for the
// drawing and put back at the end.
bool OffsetToBarPosition(int pageIndex, int staff, int32_t offset, int* bar, int* system,
                         const ScoreStreamTable& streams) {
    *bar = *system = 0;
    if (staff < 0 || staff >= kScoreSlotCount || !streams.block[staff]) return true;
    const uint8_t* s = streams.block[staff];
    const int32_t used = streams.used[staff];
    int32_t at =
        pageIndex >= 0 && pageIndex < kMaxScorePages ? ScorePages.pageStarts[pageIndex + 1][staff] : 0;
    if (at < 0 || at > used) at = 0;
    // The token at offset is counted too, so a bar line reports the bar it opens: the first line
    // of a system gives 1. A rest of 4 bars adds 3, and the bar line after it adds the fourth.
    while (at < used && at <= offset) {
        const uint8_t* t = s + at;
        int kind = t[0] & 7;
        if (kind == kControlToken) {
            if (t[0] == 0x80) {
                ++*system;
                *bar = 0;
            } else if (t[0] < 0x80) {
                ++*bar;
            }
        } else if (kind == kRestToken && (t[0] & 8) && at + 1 < used) {
            *bar += RestBarCount(t) - 1;
        }
        int32_t length = ScoreTokenLength(t);
        // A length of zero or less would keep the walk on the same token forever.
        if (length <= 0) break;
        at += length;
    }
    return true;
}

namespace {
// A frame around the playing bar, in a colour the page and the program's
// pictures do not use, so that it shows on every paper texture and shade.
const COLORREF kPlayCursorColour = RGB(230, 110, 0);
const int kPlayCursorPen = 3;  // pixels
const int kPlayCursorMargin = 3;

void FrameRectangle(HDC dc, const RECT& box) { Rectangle(dc, box.left, box.top, box.right, box.bottom); }

}  // namespace

void DrawPlayCursor() {
    const ViewHooks& hooks = GetViewHooks();
    int system = -1, bar = -1;
    const uint8_t* flags = nullptr;
    if (!hooks.playCursor || !hooks.playCursor(&system, &bar, &flags) || !flags || system < 0 || bar < 0)
        return;
    if (!IsLiveWindow(ScoreViewWindow)) return;
    // Drawn on the window itself once the page is on it, as the hover marks
    // are: the off-screen surface has a mapping of its own.
    HDC keptDc = CurrentDrawDC;
    RECT keptRect = CurrentDrawRect;
    ScorePoint keptOrigin = ViewOrigin;
    ViewExtent extent{};
    extent.window = ScoreViewWindow;
    bool painting = false;
    HDC dc = BeginViewPaint(&extent, &painting);
    if (!dc) return;
    const double z = ViewZoomState.scoreZoom;
    // Scroll is in pixels, the origin in score units. At zoom 2, a scroll of 200 across gives x =
    // -100, so a left edge of 150 lands at (-100 + 150) * 2 = 100 pixels. The vertical origin is
    // positive and is subtracted instead.
    ViewOrigin = {-ScoreViewScroll.x / z, ScoreViewScroll.y / z};
    HPEN pen = CreatePen(PS_SOLID, kPlayCursorPen, kPlayCursorColour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const int pageIndex = ScorePages.currentPage - 1;
    for (int row = 0; row < StaffRowExtents.count && row < kMaxStaffRows; row++) {
        const StaffRowExtent& r = StaffRowExtents.rows[row];
        int left = r.left, right = r.right, staff = -1;
        bool inSystem = false;
        for (int box = 0; box < HitBoxCount(); box++) {
            const ObjectHitBox& h = ObjectHitBoxes[box];
            if (h.row != row || h.staff <= 0 || h.staff >= kScoreSlotCount || !flags[h.staff]) continue;
            const uint8_t* s = ScoreStreams.block[h.staff];
            // The offset is checked against the stream because s[h.offset] is read below.
            if (!s || h.offset < 0 || h.offset >= ScoreStreams.used[h.staff]) continue;
            staff = h.staff;
            int b = 0, sys = 0;
            OffsetToBarPosition(pageIndex, h.staff, h.offset, &b, &sys, ScoreStreams);
            // Anything but a bar line only shows whether this row belongs to the playing system.
            if ((s[h.offset] & 7) != kControlToken || s[h.offset] >= 0x80) {
                inSystem |= sys == system;
                continue;
            }
            if (sys != system) continue;
            inSystem = true;
            // A bar line counts itself, so bar 2 runs from the line with b = 2 to the line with b
            // = 3. Taking the inner edges keeps the frame between them. Where no line matches, the
            // row's own end stays.
            if (b == bar) left = std::max(left, h.x1);
            if (b == bar + 1) right = std::min(right, h.x0);
        }
        // Skips rows without a flagged staff, rows of other systems and bars with no width left.
        if (staff < 0 || !inSystem || right <= left) continue;
        RECT box{int((ViewOrigin.x + left) * z) - kPlayCursorMargin,
                 int((r.upper - ViewOrigin.y) * z) - kPlayCursorMargin,
                 int((ViewOrigin.x + right) * z) + kPlayCursorMargin,
                 int((r.lower - ViewOrigin.y) * z) + kPlayCursorMargin};
        FrameRectangle(dc, box);
    }
    // The pen must be out of the context before it is deleted, and the context is released last.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    ReleaseDC(ScoreViewWindow, dc);
    CurrentDrawDC = keptDc;
    CurrentDrawRect = keptRect;
    ViewOrigin = keptOrigin;
}
