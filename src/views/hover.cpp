// hover.cpp: see hover.h.
#include "views/hover.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pages/pagedata.h"
#include "render/engraver.h"
#include "render/scoreunits.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "foundation/pagedraw.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"
#include "resources/resourceids.h"

// Finds what lies under the pointer in the score view and moves the marks for it there and in the
// image strip. HoverFirstPass picks a hit box and a staff row, and HoverSecondPass refines that
// find with row labels, noteheads and the current object; both leave their result in the shared
// hover variables and return the row. The caller takes CurrentHoverMarks before and after, and the
// drawing functions erase the one and draw the other. ScoreViewPointerLeft takes the marks away.
// Row -1 means no row, -2 an object outside the rows.
int32_t HoverBox = -1;
// Order is x0, x1, y0, y1. For a box or label these are view units; for a bare pointer x0 is its
// column in document pixels, y0 its negated height, and x1 and y1 are -1.
ViewBox HoverRect = {-1, -1, -1, -1};
HCURSOR HoverCursor = nullptr;
uint8_t OverRowLabel = 0;
// In the page coordinates of the score entries: the point the strip is centred on.
POINT StripFocus = {0, 0};
ViewBox StripHighlight = {-1, -1, -1, -1};
// Nonzero while the pointer leaves means that the current row and its strip stay;
// ScoreViewPointerLeft clears it at its end.
uint8_t StripPinned = 0;

namespace {

const int kHoverToolbarHeight = 26;
// Stands for "nothing found yet" as a distance and for "no limit" as a tolerance.
const int kNoDistance = 65536;
// Rows other than the current one must come this near to take over.
const int kRowToleranceWithStrip = 8, kRowToleranceWithoutStrip = 12;
// The strip mark and the hover box reach this far (pixels at the zoom) past the object.
const double kStripMarkMargin = 2.0;
// Long notes have no stem: their mark grows by half a space up and down.
const int kLongestStemlessCode = 6;
const int kSlurSubCode = 1, kTieSubCode = 2;
// Colour indices of the marks (the colour table's): the page white, the
// shading of other rows, the pointer mark and the object mark.
const int kWhite = 0, kShaded = 1, kPointerMark = 8, kObjectMark = 15;
// The pointer mark's reach above and below the row, and the band repainted
// around an object mark outside every row.
const int kPointerMarkReach = 2, kLeftRowBandGrowth = 20;

HCURSOR SystemCursor(int id) { return LoadCursorW(nullptr, MAKEINTRESOURCEW(id)); }

bool Contains(const ObjectHitBox& b, int vx, int vy) {
    return b.x0 <= vx && vx <= b.x1 && b.y0 <= vy && vy <= b.y1;
}

// Sum of the horizontal and vertical distances to the box's centre: for a box of 10 to 20 by 30 to
// 40 and a pointer at (12, 38) it is 3 + 3 = 6. Where boxes overlap, the smaller sum wins.
int Distance(const ObjectHitBox& b, int vx, int vy) {
    return std::abs(vy - (b.y0 + b.y1) / 2) + std::abs(vx - (b.x0 + b.x1) / 2);
}

// Objects of a staff the user hid are not hovered.
bool StaffShown(int staff) { return staff < 0 || staff >= kScoreSlotCount || !StaveAttributes.hidden[staff]; }

bool HasStrip() { return ImageStripSize != kImageStripOff; }

int RowCount() { return std::min(StaffRowExtents.count, int32_t(kMaxStaffRows)); }

// The token of a hit box, or null when the stream does not hold it.
const uint8_t* TokenOfBox(int box) {
    const ObjectHitBox& b = ObjectHitBoxes[box];
    if (b.staff < 0 || b.staff >= kScoreSlotCount) return nullptr;
    const uint8_t* block = ScoreStreams.block[b.staff];
    // A whole chord header has to fit in the used part of the stream, since callers go on to
    // decode chord fields from the token.
    if (!block || b.offset < 0 || b.offset + ChordToken::kHeaderBytes > ScoreStreams.used[b.staff])
        return nullptr;
    return block + b.offset;
}

ViewBox StripBoxOfEntry(const ScoreIndexEntry& e) {
    double sx = ScoreWindowMetrics.imageScaleX / 100, sy = ScoreWindowMetrics.imageScaleY / 100;
    // Dividing by the zoom keeps the margin at two pixels once the box is drawn at that zoom: at
    // 0.5 it is 4 units.
    double m = kStripMarkMargin / ViewZoomState.scoreZoom;
    return {int32_t(int32_t(e.left * sx) - m), int32_t(int32_t(e.right * sx) + m),
            int32_t(int32_t(e.top * sy) - m), int32_t(int32_t(e.bottom * sy) + m)};
}

void SetCursorBoxIfCurrent(int box) {
    const ViewHooks& h = GetViewHooks();
    if (h.setCursorBox && box == HookValue(h.currentObject, -1)) {
        const ObjectHitBox& b = ObjectHitBoxes[box];
        h.setCursorBox(b.x0, b.x1, b.y0, b.y1);
    }
}

void SetCurrentObjectRow(int row) {
    if (GetViewHooks().setCurrentObjectRow) GetViewHooks().setCurrentObjectRow(row);
}

// A row owns the boxes from its first up to the next row's first, or through its own last if that
// lies further. With row 0 starting at box 0 and ending at 9, and row 1 starting at 12, boxes 10
// and 11 count as row 0. The last row runs to the end of the boxes; -1 means that no row owns the
// box.
int RowOfBox(int box) {
    for (int r = 0; r < RowCount(); r++) {
        const StaffRowExtent& e = StaffRowExtents.rows[r];
        int next = r + 1 < RowCount() ? StaffRowExtents.rows[r + 1].firstHitBox : ObjectHitBoxCount;
        if (box >= e.firstHitBox && box < std::max(next, e.lastHitBox + 1)) return r;
    }
    return -1;
}

// A row beyond the page's staves gets the last stave, and a page without staves gets record 0, so
// the reference is valid for any row from 0 up.
const PageStaveRecord& PageStaveOfRow(int row) {
    int count = std::min(MainPageLayout.staveCount, int32_t(kMaxPageStaves));
    int s = count <= 0 ? 0 : std::min(row, count - 1);
    return MainPageLayout.staves[s];
}

// The chord's mark reaches toward its stem: a stave gap up or down, or half a
// gap both ways for notes without a stem.
ScoreIndexEntry ChordEntryTowardStem(const ScoreIndexEntry& e, const uint8_t* chord, int row) {
    const PageStaveRecord& s = PageStaveOfRow(row);
    // Five lines from 100 to 140 give a gap of 10. A stave of one line has no gap and would divide
    // by zero, so the object's own height stands in.
    double gap = s.lineCount > 1 ? double(s.bottom - s.top) / (s.lineCount - 1) : double(e.bottom - e.top);
    int g = int(gap * ScoreWindowMetrics.imageScaleY / 100);
    ScoreIndexEntry r = e;
    if (DecodeChordFields(chord).durationCode > kLongestStemlessCode) {
        r.top -= g / 2;
        r.bottom += g / 2;
    } else if (DecodeChordFields(chord).stemDown) {
        r.bottom += 2 * g;
    } else {
        r.top -= 2 * g;
    }
    return r;
}

// The cursor tells what a drag at this spot would do, by token kind and by the part of the box.
// For a slur 40 wide, the outer 10 on either side show the move cursor and the middle the
// up-and-down one; a crescendo or diminuendo can be moved at its left quarter and stretched at its
// right. Whatever has no such handle gets the arrow.
HCURSOR CursorOfBox(int box, int vx) {
    const uint8_t* token = TokenOfBox(box);
    if (!token) return SystemCursor(IDCUR_SYSTEM_ARROW);
    const ObjectHitBox& b = ObjectHitBoxes[box];
    int width = b.x1 - b.x0;
    bool leftQuarter = vx<b.x0 + width / 4, rightQuarter = vx> b.x1 - width / 4;
    if (TokenKindOf(token) == kAttributeToken) {
        int sub = AttributeToken::SubCode::Get(token);
        if (sub == kSlurSubCode)
            return SystemCursor(leftQuarter || rightQuarter ? IDCUR_SYSTEM_SIZE_ALL
                                                            : IDCUR_SYSTEM_SIZE_NORTH_SOUTH);
        if (sub == kTieSubCode) return SystemCursor(IDCUR_SYSTEM_SIZE_NORTH_SOUTH);
    } else if (TokenKindOf(token) == kTextToken) {
        int sub = TextToken::SubCode::Get(token);
        if (sub == kTextRepeatEnding)
            return SystemCursor(vx >= b.x0 + width / 2 ? IDCUR_SYSTEM_SIZE_WEST_EAST : IDCUR_SYSTEM_ARROW);
        if (sub == kTextCrescendo || sub == kTextDiminuendo) {
            if (leftQuarter) return SystemCursor(IDCUR_SYSTEM_SIZE_ALL);
            if (rightQuarter) return SystemCursor(IDCUR_SYSTEM_SIZE_WEST_EAST);
        }
    }
    return SystemCursor(IDCUR_SYSTEM_ARROW);
}

// The staff offset at which a chord's noteheads are looked for. It falls back to 0 where the
// neighbour would be below staff 1 or past staff staveCount - 1.
int CrossStaffShift(const uint8_t* chord, int staff) {
    int code = DecodeChordFields(chord).crossStaff;
    if (code == kCrossStaffAbove) return staff <= 1 ? 0 : -1;
    if (code == kCrossStaffBelow) return staff >= MainScore.staveCount - 1 ? 0 : 1;
    return 0;
}

// The pointer given as document pixels of the view (client + scroll), in the
// score document's client pixels.
POINT DocumentPointOfView(int px, int py) {
    return PointerInDocument(px - ScoreViewScroll.x, py - ScoreViewScroll.y);
}

// Resets the hover state to a bare pointer without an object.
void HoverPointer(int px, int py, int vy) {
    const POINT d = DocumentPointOfView(px, py);
    HoverBox = -1;
    HoverRect = {d.x, -1, -d.y, -1};
    StripHighlight = {d.x, -1, vy, -1};
    HoverCursor = SystemCursor(IDCUR_SYSTEM_ARROW);
}

// Pixel rows and columns of view units (y down the page) in the score view's
// drawing coordinates (y up), for the recolouring.
int PixelX(double vx) { return int((ViewOrigin.x + vx) * ViewZoomState.scoreZoom); }
int PixelY(double vy) { return int((ViewOrigin.y - vy) * ViewZoomState.scoreZoom); }

// The view origin the score view's painter draws with.
void UsePainterOrigin() {
    const double z = ViewZoomState.scoreZoom;
    ViewOrigin = {-ScoreViewScroll.x / z, ScoreViewScroll.y / z};
}

void TintPixels(int left, int top, int right, int bottom, int from, int to) {
    TintRectangle(left, top, right, bottom, from, to);
}

// The painter reads CurrentRow, so the new row is lent to it while UpdateWindow paints
// synchronously; restoring it sooner would paint the bands for the old row. The lasting change of
// CurrentRow is left to the caller.
void RepaintRowBands(int oldRow, int newRow) {
    for (int row : {oldRow, newRow}) InvalidateRowBand(row);
    int kept = CurrentRow;
    CurrentRow = newRow;
    if (IsLiveVisibleWindow(ScoreViewWindow)) UpdateWindow(ScoreViewWindow);
    CurrentRow = kept;
}

void PointerMark(const HoverMarks& m, int from, int to) {
    // The line at the pointer stands in for an object mark: it is drawn just when a row is hovered
    // without a box or label and the strip is on. The same test applies to erasing, so a mark that
    // was not drawn is not wiped either.
    if (m.box >= 0 || m.overLabel || m.row < 0 || m.row >= RowCount() || !HasStrip()) return;
    const StaffRowExtent& r = StaffRowExtents.rows[m.row];
    const int x = m.rect.x0 - PointerInDocument(0, 0).x;  // the pointer's client column
    TintPixels(x - 1, PixelY(r.upper - kPointerMarkReach), x + 1, PixelY(r.lower + kPointerMarkReach), from,
               to);
}

}  // namespace

POINT PointerInDocument(int x, int y) {
    const RECT pane = ScoreViewPaneRect();
    return {x + pane.left, y + pane.top};
}

// Sets ViewOrigin as a side effect. Document pixels include the toolbar and the strip above the
// score, so both heights are taken off the scroll before converting.
POINT PointerInViewUnits(int x, int y) {
    SetViewOriginFromZoom(-ScoreViewScroll.x,
                          ScoreViewScroll.y - ScoreStripHeightPixels() - kHoverToolbarHeight);
    const POINT d = PointerInDocument(x, y);
    double z = ViewZoomState.scoreZoom;
    return {LONG(d.x / z - ViewOrigin.x), LONG(ViewOrigin.y + d.y / z)};
}

// How far from a row's middle the pointer may be and still belong to it: half the strip's height,
// or half of kImageStripOff when the strip is off.
int RowHoldDistance() { return HasStrip() ? ImageStripSize / 2 : kImageStripOff / 2; }

// Takes the box with the nearest centre among those that contain the pointer, then settles the row
// on its own, by distance to the rows' middles.
HoverFind HoverFirstPass(int vx, int vy) {
    HoverFind f{-1, kNoDistance, -1};
    int count = std::min(int(ObjectHitBoxCount), kMaxObjectHitBoxes);
    for (int i = 0; i < count; i++) {
        const ObjectHitBox& b = ObjectHitBoxes[i];
        if (!Contains(b, vx, vy) || !StaffShown(b.staff)) continue;
        int d = Distance(b, vx, vy);
        if (d < f.best) f.box = i, f.best = d;
    }
    // Hit boxes and score entries share their index; a box without an entry, or one found while
    // the waiting image is up, is discarded before the entry is read.
    if (f.box >= MainScore.entryCount || WaitingImageShown()) f.box = -1, f.best = kNoDistance;
    if (f.box >= 0) {
        const ScoreIndexEntry& e = MainScore.entries[f.box];
        const ObjectHitBox& b = ObjectHitBoxes[f.box];
        HoverCursor = SystemCursor(IDCUR_SYSTEM_ARROW);
        HoverBox = f.box;
        StripFocus = {e.left, (e.top + e.bottom) / 2};
        HoverRect = {b.x0, b.x1, b.y0, b.y1};
        SetCursorBoxIfCurrent(f.box);
        StripHighlight = StripBoxOfEntry(e);
    }
    int half = RowHoldDistance();
    int best = kNoDistance, candidate = -1, tolerance = kNoDistance;
    auto middleDistance = [&](int r) { return std::abs(vy - StaffRowExtents.rows[r].middle); };
    bool currentValid = CurrentRow >= 0 && CurrentRow < RowCount();
    // The current row is sticky. With a strip 120 high, half is 60: if the current row's middle is
    // 100 and the next one's 150, a pointer at 141 stays with the current row, as 9 exceeds the
    // tolerance of 8, while 142 switches. If the pointer is out of the current row's reach and the
    // strip is on, the nearest row is taken without a tolerance.
    if (currentValid && middleDistance(CurrentRow) <= half) {
        candidate = CurrentRow;
        best = middleDistance(CurrentRow);
        tolerance = HasStrip() ? kRowToleranceWithStrip : kRowToleranceWithoutStrip;
    } else if (!HasStrip()) {
        tolerance = kRowToleranceWithoutStrip;
    }
    for (int r = 0; r < RowCount(); r++) {
        int d = middleDistance(r);
        if (d <= tolerance && d < best) candidate = r, best = d;
    }
    f.row = candidate;
    // Too far from the best row's middle: the current row still holds as long as the pointer is
    // between its upper and lower edges.
    if (best > half) {
        const StaffRowExtent* current = currentValid ? &StaffRowExtents.rows[CurrentRow] : nullptr;
        f.row = current && vy >= current->upper && vy <= current->lower ? CurrentRow : -1;
    }
    // An object was found but no row, so it is treated as lying outside the rows.
    if (f.row < 0 && f.box >= 0) {
        f.row = -2;
        SetCurrentObjectRow(-2);
    }
    return f;
}

// Needs the find of HoverFirstPass for the same pointer, as it builds on that box, distance and
// row. px and py are document pixels, vx and vy view units. Returns the row to make current.
int HoverSecondPass(int px, int py, int vx, int vy, const HoverFind& first) {
    const ViewHooks& h = GetViewHooks();
    double z = ViewZoomState.scoreZoom;
    OverRowLabel = 0;
    if (CurrentRow >= 0 && CurrentRow < RowCount()) {
        const RECT& label = RowLabelRect[CurrentRow];
        // The current row's label comes before any object; the label rectangle is in document
        // pixels, so its edges are divided by the zoom for HoverRect.
        if (PtInRect(&label, POINT{px, py})) {
            OverRowLabel = 1;
            HoverRect = {int32_t(label.left / z), int32_t(label.right / z), int32_t(label.top / z),
                         int32_t(label.bottom / z)};
            HoverBox = -1;
            StripHighlight = {DocumentPointOfView(px, py).x, -1, vy, -1};
            HoverCursor = SystemCursor(IDCUR_SYSTEM_ARROW);
            return first.row;
        }
    }
    int best = first.best, taken = -1;
    int count = std::min(int(ObjectHitBoxCount), kMaxObjectHitBoxes);
    int current = HookValue(h.currentObject, -1);
    for (int i = 0; i < count; i++) {
        const ObjectHitBox& b = ObjectHitBoxes[i];
        if (b.staff == 0 || !StaffShown(b.staff)) continue;
        bool inside = Contains(b, vx, vy);
        const uint8_t* token = inside ? TokenOfBox(i) : nullptr;
        // A hit on a notehead settles the search at once, even if another box has a nearer centre.
        if (token && TokenKindOf(token) == kChordToken && h.findNoteheadAtPoint &&
            h.findNoteheadAtPoint(i, CrossStaffShift(token, b.staff), vx, vy)) {
            taken = i;
            best = Distance(b, vx, vy);
            break;
        }
        // The current chord is taken anywhere in its column of its own row, even above or below
        // its box. A later box that contains the pointer and is nearer can still replace it.
        if (taken < 0 && i == current && first.row >= 0 && HookValue(h.currentObjectRow, -1) == first.row &&
            HookSays(h.currentTemplateIsChord) && vx >= b.x0 && vx <= b.x1) {
            taken = i;
            best = Distance(b, vx, vy);
            continue;
        }
        // The first pass's own box is taken again unless a nearer one is found.
        if (inside && (Distance(b, vx, vy) < best || i == first.box)) {
            taken = i;
            best = Distance(b, vx, vy);
        }
    }
    if (WaitingImageShown()) taken = -1;
    int row = first.row;
    // The object's own row overrides the one found by distance, so a note far above its stave
    // keeps its stave.
    if (taken >= 0) {
        int r = RowOfBox(taken);
        if (r >= 0) row = r;
    }
    if (row >= 0) {
        const PageStaveRecord& s = PageStaveOfRow(row);
        StripFocus = {s.left, (s.top + s.bottom) / 2};
        if (HasStrip() && taken >= 0 && taken < MainScore.entryCount && row < RowCount()) {
            const ObjectHitBox& b = ObjectHitBoxes[taken];
            int middle = StaffRowExtents.rows[row].middle, half = RowHoldDistance();
            const ScoreIndexEntry& e = MainScore.entries[taken];
            // An object reaching out of the row's strip height would be cut off if the strip were
            // centred on the stave, so the strip is centred on the object's height instead.
            if (b.y0 < middle - half || b.y1 > middle + half) StripFocus.y = (e.top + e.bottom) / 2;
        }
    }
    if (taken >= 0 && taken < MainScore.entryCount) {
        const ObjectHitBox& b = ObjectHitBoxes[taken];
        HoverRect = {b.x0, b.x1, b.y0, b.y1};
        SetCursorBoxIfCurrent(taken);
        ScoreIndexEntry e = MainScore.entries[taken];
        const uint8_t* token = TokenOfBox(taken);
        if (token && TokenKindOf(token) == kChordToken && row >= 0) e = ChordEntryTowardStem(e, token, row);
        StripHighlight = StripBoxOfEntry(e);
        HoverBox = taken;
        HoverCursor = CursorOfBox(taken, vx);
        return row;
    }
    // Nothing was taken here, but the first pass had a box, for instance one of staff 0, which the
    // loop skips. Its hover state is kept and the row becomes -2.
    if (HoverBox >= 0 && first.box >= 0) {
        SetCurrentObjectRow(-2);
        const ScoreIndexEntry& e = MainScore.entries[first.box];
        StripFocus = {e.left, (e.top + e.bottom) / 2};
        return -2;
    }
    HoverPointer(px, py, vy);
    return row;
}

HoverMarks CurrentHoverMarks(int32_t row) { return {HoverBox, row, OverRowLabel, HoverRect, StripHighlight}; }

// Erases the old marks, repaints the row bands, then draws the new marks. The order matters: a
// repaint after drawing would wipe the new marks.
void DrawScoreViewMarks(const HoverMarks& before, const HoverMarks& now) {
    if (memcmp(&before.rect, &now.rect, sizeof now.rect) == 0 && before.row == now.row) return;
    bool painting = false;
    ViewExtent extent{};
    extent.window = ScoreViewWindow;
    HDC dc = BeginViewPaint(&extent, &painting);
    if (!dc) return;
    // The marks go where the painter drew: its origin, not the pointer's.
    const ScorePoint kept = ViewOrigin;
    UsePainterOrigin();
    PointerMark(before, kPointerMark, kWhite);
    if (before.box >= 0 || before.overLabel) {
        const ViewBox& r = before.rect;
        TintScoreRect(kObjectMark, before.row == -2 ? kShaded : kWhite, r.x0, -r.y1, r.x1, -r.y0);
        // An object outside the rows has no row band to repaint, so the area around its mark is
        // repainted at once.
        if (before.row == -2) {
            InvalidateScoreRect(r.x0 - kLeftRowBandGrowth, -r.y1 - kLeftRowBandGrowth,
                                r.x1 + kLeftRowBandGrowth, -r.y0 + kLeftRowBandGrowth);
            UpdateWindow(ScoreViewWindow);
        }
    }
    if (before.row != now.row) RepaintRowBands(before.row, now.row);
    if (now.box >= 0 || now.overLabel) {
        // A box with notched corners: the box, and the box stretched a pixel
        // up and down and narrowed a pixel left and right.
        const ViewBox& r = now.rect;
        int from = now.row == -2 ? kShaded : kWhite;
        // Pixel y grows upward here, so top + 1 is a pixel higher and bottom - 1 a pixel lower,
        // while the sides move inward.
        int left = PixelX(r.x0), right = PixelX(r.x1), top = PixelY(r.y0), bottom = PixelY(r.y1);
        TintPixels(left, top, right, bottom, from, kObjectMark);
        TintPixels(left + 1, top + 1, right - 1, bottom - 1, from, kObjectMark);
    }
    PointerMark(now, kWhite, kPointerMark);
    // The pointer conversions rely on the origin set for the pointer, so the painter's origin must
    // not stay behind.
    ViewOrigin = kept;
    ReleaseDC(ScoreViewWindow, dc);
}

void DrawStripMarks(const HoverMarks& before, const HoverMarks& now) {
    if (!ScorePageHasImage) return;
    if (memcmp(&before.strip, &now.strip, sizeof now.strip) == 0 && before.row == now.row) return;
    // The strip painter centres StripFocus and draws StripHighlight.
    InvalidateIfVisible(ImageStripWindow);
}

// Takes the hover state down when the pointer leaves the score view. An object drag keeps
// everything as it is, since it goes on outside the window.
void ScoreViewPointerLeft() {
    const ViewHooks& h = GetViewHooks();
    if (HookSays(h.objectDragUnderway)) return;
    HCURSOR arrow = SystemCursor(IDCUR_SYSTEM_ARROW);
    SetCursor(arrow);
    ScoreViewActive = 0;
    POINT cursor{};
    GetCursorPos(&cursor);
    HWND under = WindowFromPoint(cursor);
    bool keypadPending = HookSays(h.insertMode) && HookSays(h.keypadValuePending);
    // Going anywhere but onto the strip pins the row, and so does a keypad value still pending in
    // insert mode. Without a pin, the row is given up below.
    if (under == KeypadWindow || under != ImageStripWindow || keypadPending) StripPinned = 1;
    RECT view{};
    if (IsLiveWindow(ScoreViewWindow)) GetWindowRect(ScoreViewWindow, &view);
    bool above = IsLiveWindow(ScoreViewWindow) && cursor.y < view.top;
    // Leaving over the top edge lays the strip across the window just below the toolbar and shows
    // it; the hiding further down leaves this case out.
    if (above && IsLiveWindow(ImageStripWindow) && IsLiveWindow(OutputChildWindow)) {
        RECT client{};
        GetClientRect(OutputChildWindow, &client);
        SetWindowPos(ImageStripWindow, nullptr, -1, kHoverToolbarHeight, client.right + 1,
                     ScoreStripHeightPixels(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    bool moveStrip = HookSays(h.moveOutputScan);
    if (!StripPinned && ScorePageHasImage && moveStrip && !above && IsLiveWindow(ImageStripWindow))
        ShowWindow(ImageStripWindow, SW_HIDE);
    if (MainScore.entryCount > 0 && CurrentRow != -1 && IsLiveWindow(ScoreViewWindow)) {
        // Held for the whole block, so it covers the erasing and the synchronous repaint.
        GdiMutexLock lock;
        bool painting = false;
        ViewExtent extent{};
        extent.window = ScoreViewWindow;
        if (HDC dc = BeginViewPaint(&extent, &painting)) {
            UsePainterOrigin();
            HoverMarks m = CurrentHoverMarks(CurrentRow);
            if (HoverBox < 0 && !OverRowLabel) {
                PointerMark(m, kPointerMark, kWhite);
            } else {
                TintScoreRect(kObjectMark, CurrentRow == -2 ? kShaded : kWhite, m.rect.x0, -m.rect.y1,
                              m.rect.x1, -m.rect.y0);
            }
            // Paints the old row's band as if no row were current; CurrentRow itself is cleared
            // further down, after the test that decides whether the strip needs a repaint.
            if (!StripPinned && CurrentRow >= 0) RepaintRowBands(CurrentRow, -1);
            ReleaseDC(ScoreViewWindow, dc);
        }
    }
    if (ScorePageHasImage) InvalidateIfVisible(DetailWindow);
    if (!StripPinned && ScorePageHasImage) {
        if (CurrentRow != -1) InvalidateIfVisible(ImageStripWindow);
        CurrentRow = -1;
    }
    // A pin lasts for one leave; the next one decides again.
    StripPinned = 0;
}
