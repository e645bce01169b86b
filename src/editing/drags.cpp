// drags.cpp: see drags.h. Pointer positions come as score-view client pixels
// (the shell's last mouse record); hit boxes are in view units and
// placements (InsertionBox) in page units, view x 100 / imageScaleX.
#include "editing/drags.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "editing/cursorchord.h"
#include "editing/deletion.h"
#include "editing/editorhooks.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/keyparts.h"
#include "editing/pagerealign.h"
#include "editing/scoreviewclick.h"
#include "editing/standins.h"
#include "editing/templates.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "render/cursorids.h"
#include "render/drawingresources.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/scoreunits.h"
#include "score/score.h"
#include "score/tokens.h"
#include "foundation/timers.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/standins.h"
#include "views/viewcoords.h"

namespace {

// An axis starts to follow the pointer once it is more than this far from the press, so 16 pixels
// do nothing and 17 begin the move. The latch then holds for the rest of the drag, even when the
// pointer comes back.
const int kLatchPixels = 16;
const int kEdgePixels = 2;
const int kEdgeScrollPixels = 32;
const int kLimitMax = 16384;
const int kLowestDragPosition = 1, kHighestDragPosition = 31;
const int kSlurCurveMin = 8, kSlurCurveMax = 120;
const int kBandColourA = 1, kBandColourB = 56;
const int kGrabbingHandIndex = 2;  // in ProgramCursors

// State of one object drag, replaced whole by StartObjectDrag so that no latch, grab or limit
// survives from the drag before. The limits are page units and bound the entry's left and top
// edges, not the pointer.
struct ObjectDragRecord {
    int pressX = 0, pressY = 0;   // client pixels
    double grabX = 0, grabY = 0;  // page units from the entry's origin
    ObjectHitBox box{};
    int xMin = 0, xMax = kLimitMax, yMin = 0, yMax = kLimitMax;
    int width = 0, height = 0;
    // The text's offsets at the press. Later ticks add the whole distance since the press to them,
    // so rounding does not build up from tick to tick.
    int dx0 = 0, dy0 = 0;
    bool movedH = false, movedV = false;
    // Both true moves the whole object, or bends the curve of a line attribute; a single one moves
    // just that end.
    bool startGrabbed = true, endGrabbed = true;
    int lastPitch = 0;
    // The timer table's owner key at the start of the drag, kept so that the removal names the
    // same registration even if the table's key has changed since.
    int32_t ownerKey = kAnyTimerOwner;
};
ObjectDragRecord gDrag;
bool gBandDrawn = false;
bool gFirstGrab = true;

// These three fall back to a positive number while their source is not set, so the divisions below
// never divide by zero.
double PageScale() { return ScoreWindowMetrics.imageScaleX > 0 ? ScoreWindowMetrics.imageScaleX / 100 : 1; }
double Zoom() { return ViewZoomState.scoreZoom > 0 ? ViewZoomState.scoreZoom : 1; }
double Resolution() { return MainScore.resolution > 0 ? MainScore.resolution : 300; }
POINT LastPointer() { return {LastMouseRecord.x, LastMouseRecord.y}; }

// Pixel distances in page units.
double PixelsToPage(double pixels) { return pixels / Zoom() / PageScale(); }
// Truncates to whole page units after the pointer has been turned into view units.
POINT PageOfPointer(int x, int y) {
    POINT v = PointerInViewUnits(x, y);
    return {LONG(v.x / PageScale()), LONG(v.y / PageScale())};
}

void SetHandlers(void (*move)(), void (*end)()) {
    if (GetEditorHooks().setDragHandlers) GetEditorHooks().setDragHandlers(move, end);
}

int StaffPosition(int y, int staff, int crossStaff) {
    if (GetEditorHooks().staffPositionAtY) return GetEditorHooks().staffPositionAtY(y, staff, crossStaff);
    return DefaultStaffPositionAtY(y, staff, crossStaff);
}

// The staff offset a chord's heads are read with: -1, 1 or 0. A shift that would leave the staves
// is ignored: with a staveCount of 3, staff 1 cannot go above and staff 2 cannot go below.
int CrossStaffOffset(const uint8_t* chord, int staff) {
    int field = DecodeChordFields(chord).crossStaff;
    if (field == kCrossStaffAbove && staff >= 2) return -1;
    if (field == kCrossStaffBelow && staff < MainScore.staveCount - 1) return 1;
    return 0;
}

// Anything that is not a text is read as an attribute, so the result means something only after
// the token's kind has been checked.
int Sub(const uint8_t* t) {
    return TokenKindOf(t) == kTextToken ? TextToken::SubCode::Get(t) : AttributeToken::SubCode::Get(t);
}
bool IsText(const uint8_t* t) { return TokenKindOf(t) == kTextToken; }
bool IsAttribute(const uint8_t* t) { return TokenKindOf(t) == kAttributeToken; }
bool IsHairpin(const uint8_t* t) {
    return IsText(t) && (Sub(t) == kTextCrescendo || Sub(t) == kTextDiminuendo);
}
bool IsLineAttribute(const uint8_t* t) { return IsAttribute(t) && (Sub(t) == 1 || Sub(t) == 2); }
// These texts store a position in two bytes per coordinate, low byte first, while those of
// IsOffsetText store one sign-magnitude byte per offset. The two drag functions choose the
// encoding by these tests, so a sub-code must not be in both.
bool IsDraggedPageText(int sub) { return (sub >= 5 && sub <= 8) || sub == 17 || sub == 20 || sub == 25; }
bool IsOffsetText(int sub) {
    return sub <= 1 || sub == 4 || sub == 9 || sub == 10 || sub == 12 || sub == 14 ||
           (sub >= 21 && sub <= 24);
}
bool TextMoves(int sub) { return sub != 11 && sub != 16 && sub < 26; }

// ---- Rubber band ----

// The inverse of PointerInViewUnits: the document pixel, less the view's place in the document.
POINT ViewToClient(int vx, int vy) {
    const POINT pane = PointerInDocument(0, 0);
    return {LONG(std::lround((vx + ViewOrigin.x) * Zoom())) - pane.x,
            LONG(std::lround((vy - ViewOrigin.y) * Zoom())) - pane.y};
}

// Drawn in XOR mode: a second call with the same corners and the same scroll position takes the
// band off again. Callers must therefore erase before they change RubberBandCorner.
void DrawBand() {
    HDC dc = CurrentDrawDC;
    if (!dc) return;
    POINT a = ViewToClient(EditState.DragAnchor[0], EditState.DragAnchor[1]);
    POINT b = ViewToClient(EditState.RubberBandCorner[0], EditState.RubberBandCorner[1]);
    // XORing the two colours gives a pen that turns a pixel of the one into the other, and back on
    // the second drawing.
    COLORREF colour =
        GetNearestColor(dc, ColourTable[kBandColourA]) ^ GetNearestColor(dc, ColourTable[kBandColourB]);
    HPEN pen = CreatePen(PS_SOLID, 2, colour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // Without the null brush Rectangle would fill the inside and not just draw the frame.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    int oldRop = SetROP2(dc, R2_XORPEN);
    Rectangle(dc, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    SetROP2(dc, oldRop);
    SelectObject(dc, oldBrush);
    // The pen has to be out of the device context before DeleteObject can free it.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// Scrolls the view by `delta` pixels on one bar with the view's own scroll message.
void ScrollViewBy(int bar, int delta, LPARAM repaint) {
    ViewScrollState& s = ScoreViewScroll;
    int& position = bar == SB_HORZ ? s.x : s.y;
    int range = bar == SB_HORZ ? s.maxX : s.maxY;
    // The inner max keeps the clamp's bounds in order when there is nothing to scroll. From
    // position 10 a delta of -32 gives 0, not -22.
    int target = std::clamp(position + delta, 0, std::max(range, 0));
    if (target == position || !IsLiveWindow(ScoreViewWindow)) return;
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, target, 0};
    SetScrollInfo(ScoreViewWindow, bar, &info, TRUE);
    // The position is not written here; it is left to the view's handler, which has run by the
    // time SendMessageW returns. ScrollAtEdge relies on that when it compares positions straight
    // afterwards.
    SendMessageW(ScoreViewWindow, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, kOwnScrollCode, repaint);
}

// A pointer at the client area's edge is held there and the view scrolls.
bool ScrollAtEdge(POINT p) {
    // In a client area 800 pixels wide, x = 1 scrolls by -32 and x = 799 by 32, while 2 to 798 do
    // nothing. The result is true only when a position really changed, so a view already at its
    // end reports false.
    RECT client{};
    if (!IsLiveWindow(ScoreViewWindow) || !GetClientRect(ScoreViewWindow, &client)) return false;
    int dx = p.x < kEdgePixels                  ? -kEdgeScrollPixels
             : p.x > client.right - kEdgePixels ? kEdgeScrollPixels
                                                : 0;
    int dy = p.y < kEdgePixels                   ? -kEdgeScrollPixels
             : p.y > client.bottom - kEdgePixels ? kEdgeScrollPixels
                                                 : 0;
    if (dx == 0 && dy == 0) return false;
    int x0 = ScoreViewScroll.x, y0 = ScoreViewScroll.y;
    if (dx) ScrollViewBy(SB_HORZ, dx, 1);
    if (dy) ScrollViewBy(SB_VERT, dy, 1);
    return x0 != ScoreViewScroll.x || y0 != ScoreViewScroll.y;
}

void StartRubberBand(POINT press) {
    EditStateRecord& s = EditState;
    SetHandlers(RubberBandMove, RubberBandEnd);
    POINT v = PointerInViewUnits(press.x, press.y);
    s.RubberBandCorner[0] = s.DragAnchor[0] = v.x;
    s.RubberBandCorner[1] = s.DragAnchor[1] = v.y;
    s.RubberBandActive = 1;
    EditorDragFlags[0] = true;
    // The first move must not try to erase a band that was never drawn, since XOR would draw one
    // instead.
    gBandDrawn = false;
}

// ---- Grab scroll ----

POINT PointerInViewPixels(POINT client) {
    // Adding the scroll position gives a point that stays with the content, so a difference
    // between two of them is the distance the view has to scroll.
    return {client.x + ScoreViewScroll.x, client.y + ScoreViewScroll.y};
}

void StartGrabScroll(POINT press) {
    EditStateRecord& s = EditState;
    SetHandlers(GrabScrollMove, GrabScrollEnd);
    POINT p = PointerInViewPixels(press);
    s.DragAnchor[0] = p.x;
    s.DragAnchor[1] = p.y;
    // Done once per run of the program: the flag is never set again.
    if (gFirstGrab) {
        RepaintWindow(ScoreViewWindow);
        gFirstGrab = false;
    }
    s.GrabScrollActive = 1;
    EditorDragFlags[2] = true;
}

// ---- Object drag ----

// The ends a hairpin, slur or ending grab decide.
void SetGrab(bool start, bool end) {
    gDrag.startGrabbed = start;
    gDrag.endGrabbed = end;
}

// Needs gDrag already reset and its box filled in, because the grab tests measure the pointer
// against that box. Texts that reach neither test keep both ends grabbed and move whole.
void ReadTextOffsets(const uint8_t* t, int pointerX) {
    const int version = ScoreFormatVersion, sub = Sub(t);
    const uint8_t* p = TextPayload(t, version);
    if (IsHairpin(t)) {
        HairpinPlacement h = GetHairpinPlacement(t, version);
        gDrag.dx0 = h.startX;
        gDrag.dy0 = h.startY;
        GrabEndOfThirdObject(pointerX);
    } else if (IsOffsetText(sub)) {
        gDrag.dx0 = SignMagnitude7(p[0]);
        gDrag.dy0 = SignMagnitude7(p[1]);
        if (sub == kTextRepeatEnding) GrabEndOfHalfObject(pointerX);
    }
}

bool StartObjectDrag(POINT press) {
    EditStateRecord& s = EditState;
    uint8_t* token = CursorToken();
    if (!token) return false;
    const ObjectHitBox box = ObjectHitBoxes[s.CurrentObject];
    const POINT v = PointerInViewUnits(press.x, press.y);
    if (TokenKindOf(token) == kChordToken) {
        // A press outside the strings or the staff range leaves DragPitch as it was. The heads
        // later move by the difference from this value, so it has to be the pitch at the press.
        int p = StaffPosition(v.y, box.staff, CrossStaffOffset(token, box.staff));
        bool tab = IsTablatureStaff(box.staff);
        if (tab ? p >= 0 && p < StaffStringCount(box.staff)
                : p >= kLowestDragPosition && p <= kHighestDragPosition)
            s.DragPitch = p;
    }
    // There is no move handler: ObjectDragTimer reads the last pointer position by itself at each
    // tick.
    SetHandlers(nullptr, ObjectDragEnd);
    // Taken before the first change, so that one undo brings back the state before the whole drag;
    // the ticks take no snapshots of their own.
    TakeUndoSnapshot();
    if (s.CurrentObject < MainScore.entryCount) InsertionBox = MainScore.entries[s.CurrentObject];
    gDrag = ObjectDragRecord();
    gDrag.width = InsertionBox.right - InsertionBox.left;
    gDrag.height = InsertionBox.bottom - InsertionBox.top;
    const POINT page = PageOfPointer(press.x, press.y);
    // Keeps the grabbed point under the pointer. A press at page x 130 on an entry whose left is
    // 100 gives 30, and a pointer at 150 then puts the left edge at 120.
    gDrag.grabX = page.x - InsertionBox.left;
    gDrag.grabY = page.y - InsertionBox.top;
    gDrag.box = box;
    s.DragAnchor[0] = gDrag.pressX = press.x;
    s.DragAnchor[1] = gDrag.pressY = press.y;
    SetObjectDragLimits();
    // The offsets and grabbed ends come after the reset of gDrag and the copy of the box, both of
    // which they depend on.
    if (IsText(token)) ReadTextOffsets(token, v.x);
    if (IsAttribute(token) && Sub(token) == kAttributeSlur) GrabEndOfThirdObject(v.x);
    gDrag.ownerKey = TimerCallbackTable.ownerKey;
    if (IsLiveWindow(ScoreViewWindow)) AddTimerCallback(ScoreViewWindow, ObjectDragTimer);
    gDrag.lastPitch = s.DragPitch;
    LoadCursorTemplate();
    s.ObjectDragTimerOn = 1;
    EditorDragFlags[1] = true;
    return true;
}

// The staff position under the pointer for the cursor chord, within its
// range; false when a head is already there (refused).
bool PitchUnderPointer(const uint8_t* chord, int staff, int y, int* pitch) {
    const bool tab = IsTablatureStaff(staff);
    int p = StaffPosition(y, staff, CrossStaffOffset(chord, staff));
    p = tab ? std::clamp(p, 0, StaffStringCount(staff) - 1)
            : std::clamp(p, kLowestDragPosition, kHighestDragPosition);
    // Heads beyond the flag array are not counted here nor moved by MoveFlaggedHeads, which keeps
    // its flag index in range.
    const int n = std::min(int(DecodeChordFields(chord).noteheadCount), kNoteheadFlagCount);
    int there = 0;
    for (int i = 0; i < n; i++) {
        uint8_t head = *ChordNotehead(chord, i);
        if (tab ? HeadString(head) == p : HeadBiasedStep(head) == p) there++;
    }
    // A tablature string is refused as soon as one head is on it. Elsewhere one head may already
    // stand at the step and the second one refuses it. *pitch is left untouched on refusal.
    if (tab ? there > 0 : there > 1) return false;
    *pitch = p;
    return true;
}

// Every flagged head moves by the step from DragPitch to p, reduced so that none leaves its range.
void MoveFlaggedHeads(uint8_t* chord, int staff, int p) {
    // The heads share one step, so the intervals between them hold. With flagged heads at 29 and
    // 31, DragPitch 29 and p 31, the step of 2 is cut to 0 by the upper head and neither moves.
    const bool tab = IsTablatureStaff(staff);
    const int lo = tab ? 0 : kLowestDragPosition,
              hi = tab ? StaffStringCount(staff) - 1 : kHighestDragPosition;
    const int n = std::min(int(DecodeChordFields(chord).noteheadCount), kNoteheadFlagCount);
    uint8_t* heads = chord + ChordToken::kHeaderBytes;
    auto value = [tab](uint8_t h) { return tab ? HeadString(h) : HeadBiasedStep(h); };
    int delta = p - EditState.DragPitch;
    // The step is settled over all flagged heads before any is written; doing both in one pass
    // would move early heads further than later ones.
    for (int i = 0; i < n; i++) {
        if (!EditState.NoteheadFlags[i]) continue;
        delta = std::clamp(delta, lo - value(heads[i]), hi - value(heads[i]));
    }
    for (int i = 0; i < n; i++) {
        if (!EditState.NoteheadFlags[i]) continue;
        if (tab)
            NoteheadByte::String::Set(heads + i, value(heads[i]) + delta);
        else
            NoteheadByte::BiasedStep::Set(heads + i, value(heads[i]) + delta);
    }
    // DragPitch takes the pointer's position even when the step was cut, so the next step is
    // counted from there.
    EditState.DragPitch = p;
    // The flags go by head index, so they have to be reordered together with the heads or the next
    // tick would move other heads.
    SortHeadsWithFlags(chord, tab);
    ComputePageScales();
}

bool MovesHorizontally(const uint8_t* t) {
    if (IsAttribute(t)) {
        int sub = Sub(t);
        return sub == 1 || sub == 2 || sub == 10 || sub == 12;
    }
    return !IsText(t) || TextMoves(Sub(t));
}

// Chords and rests return false: a chord's vertical movement is a change of pitch, made in
// ObjectDragTimer.
bool MovesVertically(const uint8_t* t) {
    if (IsAttribute(t)) {
        int sub = Sub(t);
        return sub == 0 || sub == 1 || sub == 2 || sub == 10 || sub == 12;
    }
    return IsText(t) && TextMoves(Sub(t));
}

// Cuts towards zero and keeps the value within what seven bits of magnitude can hold.
int ClampSM(double v) { return std::clamp(int(v), -127, 127); }

void DragTextHorizontally(uint8_t* t, double movedPage) {
    const int version = ScoreFormatVersion, sub = Sub(t);
    uint8_t* p = TextPayload(t, version);
    // At a resolution of 300, moving 60 page units changes an offset by 10.16, stored as 10.
    const double perPage = 50.8 / Resolution();
    if (IsDraggedPageText(sub)) {
        // Worked out from the box and not from the distance moved, so DragHorizontally must have
        // placed the box first. At a resolution of 300 a left edge of 900 gives 381, stored as 125
        // and 1.
        int x = int(InsertionBox.left * 127 / Resolution());
        p[0] = uint8_t(x);
        p[1] = uint8_t(x >> 8);
    } else if (sub == 9 || sub == 10 || sub == 14 || (sub == kTextRepeatEnding && gDrag.startGrabbed)) {
        p[0] = ToSignMagnitude7(ClampSM(gDrag.dx0 + movedPage * perPage));
    } else if (IsHairpin(t) && gDrag.startGrabbed != gDrag.endGrabbed) {
        // Pulling the start to the right shortens the hairpin, pulling the end lengthens it. At a
        // resolution of 300 and a width of 300, 60 units to the right give a length of 40 for the
        // start and 60 for the end. With both ends grabbed the length stays.
        double moved = gDrag.startGrabbed ? -movedPage : movedPage;
        int length = std::clamp(int((gDrag.width + moved) * perPage), 1, 65535);
        p[3] = uint8_t(length);
        p[4] = uint8_t(length >> 8);
    }
}

void DragHorizontally(uint8_t* t, POINT pointer) {
    ScoreIndexEntry& b = InsertionBox;
    const POINT page = PageOfPointer(pointer.x, pointer.y);
    const int position = std::clamp(int(page.x - gDrag.grabX), gDrag.xMin, gDrag.xMax);
    if (IsLineAttribute(t)) {
        if (gDrag.endGrabbed && !gDrag.startGrabbed) b.right = position + gDrag.width;
        if (gDrag.startGrabbed && !gDrag.endGrabbed) b.left = position;
        if (gDrag.startGrabbed && gDrag.endGrabbed) {
            // Counts from DragAnchor, the pointer at the last tick, because the result is added to
            // the byte already changed. 12 page units give a step of 3, fewer than 4 give none.
            int step = int(PixelsToPage(pointer.x - EditState.DragAnchor[0]) / 4);
            t[3] = uint8_t(std::clamp(t[3] + step, kSlurCurveMin, kSlurCurveMax));
        }
    } else {
        if (gDrag.startGrabbed) b.left = position;
        if (gDrag.endGrabbed) b.right = position + gDrag.width;
    }
    // An end pulled past the other one swaps with it, so the box never has a negative width.
    if (b.right < b.left) std::swap(b.left, b.right);
    if (IsText(t)) DragTextHorizontally(t, PixelsToPage(pointer.x - gDrag.pressX));
}

void DragVertically(uint8_t* t, POINT pointer) {
    ScoreIndexEntry& b = InsertionBox;
    const int version = ScoreFormatVersion, sub = Sub(t);
    const POINT page = PageOfPointer(pointer.x, pointer.y);
    const int position = std::clamp(int(page.y - gDrag.grabY), gDrag.yMin, gDrag.yMax);
    // Client y grows downwards, so the subtraction is turned round to make upward movement
    // positive, as the stored offsets expect.
    const double upSincePress = PixelsToPage(gDrag.pressY - pointer.y);
    const double perPage = 50.8 / Resolution();
    if (IsAttribute(t) && sub == kAttributeSlur) {
        if (gDrag.startGrabbed && !gDrag.endGrabbed) b.top = position;
        if (gDrag.endGrabbed && !gDrag.startGrabbed) b.bottom = position;
        if (gDrag.startGrabbed && gDrag.endGrabbed) {
            // Added up tick by tick like the horizontal curve step, hence from DragAnchor and not
            // from the press.
            int up = int(PixelsToPage(EditState.DragAnchor[1] - pointer.y) / 2);
            t[4] = ToSignMagnitude7(ClampSM(SignMagnitude7(t[4]) - up));
        }
    } else if (IsAttribute(t)) {
        b.top = position;
        b.bottom = position + gDrag.height;
    } else if (IsHairpin(t)) {
        HairpinPlacement h = GetHairpinPlacement(t, version);
        int y = ClampSM(gDrag.dy0 + upSincePress * perPage);
        if (gDrag.startGrabbed) h.startY = y;
        if (gDrag.endGrabbed) h.endY = y;
        SetHairpinPlacement(t, version, h);
    } else if (IsDraggedPageText(sub)) {
        b.top = position;
        // Taken from the new top edge, so it must follow the assignment to b.top.
        int y = int(b.top * 127 / Resolution());
        uint8_t* p = TextPayload(t, version);
        p[2] = uint8_t(y);
        p[3] = uint8_t(y >> 8);
    } else if (IsOffsetText(sub)) {
        TextPayload(t, version)[1] = ToSignMagnitude7(ClampSM(gDrag.dy0 + upSincePress * perPage));
    }
}

// Staff texts and hairpins belong to a staff row and may be dragged into another.
bool FollowsRows(const uint8_t* t) {
    if (!IsText(t)) return false;
    const int sub = Sub(t);
    return sub <= 4 || sub == 9 || sub == 10 || sub == 12 || (sub >= 21 && sub <= 23) || IsHairpin(t);
}

// The object of row `row` a text moved there attaches to: the chord (for a
// staff text also the rest) nearest the view x; -1 when the row holds none.
int RowAnchorNear(int row, int vx, bool restsToo) {
    // The distance is 0 inside a box, otherwise it runs to the nearer edge; on a tie the earlier
    // box wins. With boxes at 100-120 and 160-180, x = 130 is 10 from the first and 30 from the
    // second, so the first is taken.
    int best = -1, bestDistance = 0;
    for (int i = 0; i < HitBoxCount(); i++) {
        const ObjectHitBox& b = ObjectHitBoxes[i];
        const uint8_t* t = b.row == row ? HitBoxToken(i) : nullptr;
        if (!t || !(TokenKindOf(t) == kChordToken || (restsToo && TokenKindOf(t) == kRestToken))) continue;
        const int distance = vx < b.x0 ? b.x0 - vx : vx > b.x1 ? vx - b.x1 : 0;
        if (best < 0 || distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

// The row a staff text or hairpin dragged past the middle line of the row
// above or below its own goes to: the row whose middle line is nearest the
// pointer (view y), when that row has something to attach to; -1 otherwise.
int RowDraggedInto(const uint8_t* t, int row, POINT view) {
    // The pointer must pass the next row's middle line, not just the halfway point, which keeps a
    // text from flipping between rows. With middles at 100, 300 and 500, a text of row 0 stays at
    // y = 250, goes to row 1 at 310 and to row 2 at 410.
    const int rows = std::min(int(StaffRowExtents.count), kMaxStaffRows);
    if (row < 0 || row >= rows) return -1;
    const bool above = row > 0 && view.y < StaffRowExtents.rows[row - 1].middle;
    const bool below = row + 1 < rows && view.y > StaffRowExtents.rows[row + 1].middle;
    if (!above && !below) return -1;
    int nearest = row;
    for (int r = 0; r < rows; r++)
        if (std::abs(view.y - StaffRowExtents.rows[r].middle) <
            std::abs(view.y - StaffRowExtents.rows[nearest].middle))
            nearest = r;
    if (nearest == row || RowAnchorNear(nearest, view.x, !IsHairpin(t)) < 0) return -1;
    return nearest;
}

// Walks from the cursor object over its row's tokens to the first one that
// limits the drag: x-min from the left neighbour, the right edge from the right one.
bool PassedByLimits(const uint8_t* t) { return IsAttribute(t) || IsText(t) || IsInvisibleToken(t); }

// The search ends at the first box of another staff or row, so it relies on the hit boxes of one
// row standing together. Boxes without a token are stepped over.
int Neighbour(int from, int step) {
    const int staff = ObjectHitBoxes[from].staff, row = ObjectHitBoxes[from].row;
    for (int i = from + step; i >= 0 && i < HitBoxCount(); i += step) {
        if (ObjectHitBoxes[i].staff != staff || ObjectHitBoxes[i].row != row) return -1;
        const uint8_t* t = HitBoxToken(i);
        if (t && !PassedByLimits(t)) return i;
    }
    return -1;
}

// A negative voice matches any voice. The answer decides which edge of a neighbour
// SetObjectDragLimits stops at.
bool SameVoiceAndShown(const uint8_t* a, const uint8_t* b) {
    int va = TokenVoice(a), vb = TokenVoice(b);
    bool voices = va < 0 || vb < 0 || va == vb;
    return voices && IsTokenShown(a) && IsTokenShown(b);
}

}  // namespace

int DefaultStaffPositionAtY(int y, int staff, int crossStaff) {
    int row = CurrentRow;
    // Without a valid current row the cursor object's row is used, and -1 goes on to
    // StaffPositionOnRow when there is no such object either.
    if (row < 0 || row >= StaffRowExtents.count) {
        int i = EditState.CurrentObject;
        row = i >= 0 && i < HitBoxCount() ? ObjectHitBoxes[i].row : -1;
    }
    return StaffPositionOnRow(y, row, staff, crossStaff);
}

bool StartScoreViewDrag(const PaneMouseEvent& event) {
    EditStateRecord& s = EditState;
    const int mode = GetEditorHooks().outputDragMode ? GetEditorHooks().outputDragMode() : 0;
    bool f = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    // After this f stands for scrolling. In mode 0 a plain drag scrolls and Shift draws the band;
    // in the other modes it is the reverse.
    if (mode == 0) f = !f;
    const bool onCursor = HoverBox >= 0 && HoverBox == s.CurrentObject;
    const bool usable = MainScore.staveCount > 1 && !ScoreViewEmpty;
    // The event's y has the opposite sign to the client y used from here on.
    const POINT press{event.x, -event.y};
    if (!f && !onCursor && usable) {
        s.InsertMode = 0;
        StartRubberBand(press);
        return true;
    }
    // In mode 0 an object under the pointer is dragged ahead of scrolling; in the other modes this
    // needs Shift to be up. A failed start returns false and does not fall through to scrolling.
    if ((mode == 0 || !f) && usable && HoverBox >= 0 && s.CurrentObject >= 0) return StartObjectDrag(press);
    if (!f) return false;
    s.InsertMode = 0;
    StartGrabScroll(press);
    return true;
}

void RubberBandMove() {
    EditStateRecord& s = EditState;
    SetCursor(DragArrowCursor);
    const POINT p = LastPointer();
    const bool scrolled = ScrollAtEdge(p);
    // Read after the scroll, which changes the view point that lies under the same client pixel.
    const POINT v = PointerInViewUnits(p.x, p.y);
    if (!scrolled && v.x == s.RubberBandCorner[0] && v.y == s.RubberBandCorner[1] && gBandDrawn) return;
    // After a scroll the old corners map to other pixels, so XOR would add a stray rectangle
    // instead of removing the old one.
    if (gBandDrawn && !scrolled) DrawBand();
    s.RubberBandCorner[0] = v.x;
    s.RubberBandCorner[1] = v.y;
    DrawBand();
    gBandDrawn = true;
}

void RubberBandEnd() {
    EditStateRecord& s = EditState;
    if (gBandDrawn) DrawBand();
    gBandDrawn = false;
    const POINT p = LastPointer();
    const POINT v = PointerInViewUnits(p.x, p.y);
    // Sorted, since the band may have been drawn in any direction from its anchor.
    const int x0 = std::min<int>(s.DragAnchor[0], v.x), x1 = std::max<int>(s.DragAnchor[0], v.x);
    const int y0 = std::min<int>(s.DragAnchor[1], v.y), y1 = std::max<int>(s.DragAnchor[1], v.y);
    SelectObjectsInBand(x0, y0, x1, y1);
    if (s.SelectionCount == 0 && s.CurrentObject >= 0) {
        const int kept = HoverBox;
        // HoverBox is lent to SetInsertionPoint and put back afterwards, so an empty band leaves
        // the cursor on its object.
        HoverBox = s.CurrentObject;
        SetInsertionPoint(false);
        HoverBox = kept;
        SetAllNoteheadFlags();
    } else if (s.SelectionCount == 0) {
        s.CurrentObject = -1;
        s.LabelHit = 0;
        SetAllNoteheadFlags();
        InvalidateSelection();
    }
    s.RubberBandActive = 0;
    EditorDragFlags[0] = false;
    UpdateKeypadFromSelection();
    InvalidateIfVisible(ScoreViewWindow);
    InvalidateIfVisible(ImageStripWindow);
}

void GrabScrollMove() {
    EditStateRecord& s = EditState;
    if (ProgramCursors[kGrabbingHandIndex]) SetCursor(ProgramCursors[kGrabbingHandIndex]);
    POINT client = LastPointer();
    RECT area{};
    if (IsLiveWindow(ScoreViewWindow) && GetClientRect(ScoreViewWindow, &area)) {
        POINT held{
            std::clamp<LONG>(client.x, kEdgePixels, std::max<LONG>(kEdgePixels, area.right - kEdgePixels)),
            std::clamp<LONG>(client.y, kEdgePixels, std::max<LONG>(kEdgePixels, area.bottom - kEdgePixels))};
        // The real pointer is pushed back inside the edge so that the drag can go on. The local
        // copy is corrected too, because the mouse record still holds the old position.
        if (held.x != client.x || held.y != client.y) {
            POINT screen = held;
            ClientToScreen(ScoreViewWindow, &screen);
            SetCursorPos(screen.x, screen.y);
            client = held;
        }
    }
    POINT p = PointerInViewPixels(client);
    // Dragging 10 pixels to the right scrolls by -10, so the content follows the hand. The anchor
    // is then read again: where the view stopped at its end, a reversed drag takes effect at once.
    if (p.x != s.DragAnchor[0]) ScrollViewBy(SB_HORZ, s.DragAnchor[0] - p.x, 1);
    if (p.y != s.DragAnchor[1]) ScrollViewBy(SB_VERT, s.DragAnchor[1] - p.y, 1);
    // The anchor is where the grabbed point now stands on the scrolled view.
    p = PointerInViewPixels(client);
    s.DragAnchor[0] = p.x;
    s.DragAnchor[1] = p.y;
}

void GrabScrollEnd() {
    SetScoreViewCursor();
    EditState.GrabScrollActive = 0;
    EditorDragFlags[2] = false;
    InvalidateIfVisible(ImageStripWindow);
}

void ObjectDragEnd() {
    if (IsLiveWindow(ScoreViewWindow)) RemoveTimerCallback(ScoreViewWindow, gDrag.ownerKey, ObjectDragTimer);
    EditState.ObjectDragTimerOn = 0;
    EditorDragFlags[1] = false;
    UndoStateSaved = 0;
    InvalidateIfVisible(ScoreViewWindow);
}

void CancelObjectDrag() {
    // The timer goes first, so that no later tick can edit the score that the undo restores.
    if (IsLiveWindow(ScoreViewWindow)) RemoveTimerCallback(ScoreViewWindow, gDrag.ownerKey, ObjectDragTimer);
    EditState.ObjectDragTimerOn = 0;
    EditorDragFlags[1] = false;
    UndoStateSaved = 1;
    if (UndoRing.count > 0 && UndoRing.current != UndoRing.oldest) UndoScoreEdit();
    if (GetEditorHooks().cancelPressTracking) GetEditorHooks().cancelPressTracking();
    ReleaseCapture();
}

namespace {

// A staff text or hairpin dragged into another staff row leaves its place
// and is inserted at the object of that row nearest the pointer, keeping its
// offsets: the press moves with the row, so the drag goes on from there.
// False when the pointer has not left the text's row.
bool MoveTextToRow(const uint8_t* dragged, POINT pointer) {
    EditStateRecord& s = EditState;
    const POINT view = PointerInViewUnits(pointer.x, pointer.y);
    const int row = ObjectHitBoxes[s.CurrentObject].row;
    const int target = RowDraggedInto(dragged, row, view);
    if (target < 0) return false;
    const bool hairpin = IsHairpin(dragged);
    const int length = std::clamp(ScoreTokenLength(dragged), 0, kInsertionTemplateBytes);
    uint8_t text[kInsertionTemplateBytes];
    // Kept in a local buffer because both the stream and the text template are rewritten below.
    std::memcpy(text, dragged, size_t(length));
    // No snapshot here: the one from the start of the drag covers the move as well.
    DeleteCurrentObject(false, false, false);
    const int rowShift = StaffRowExtents.rows[target].middle - StaffRowExtents.rows[row].middle;
    gDrag.pressY += int(std::lround(rowShift * Zoom()));
    // Looked up again, since the deletion may have changed the hit-box indices that RowDraggedInto
    // saw.
    const int anchor = RowAnchorNear(target, view.x, !hairpin);
    if (anchor < 0) {
        // Deleting a text takes no chord or rest with it; should the row have
        // lost them all the same, the score goes back to the drag's start.
        CancelObjectDrag();
        return true;
    }
    uint8_t* t = InsertionTemplates[kTextToken];
    std::memcpy(t, text, size_t(length));
    DragVertically(t, pointer);  // the y offset from the new row
    CurrentRow = target;
    HoverBox = anchor;
    s.CurrentObjectRow = target;
    SetInsertionPoint(false);
    InsertBefore = hairpin ? 1 : 0;
    UseInsertionTemplate(kTextToken);
    s.TemplateLength = 0;
    InsertTemplateAtCursor(false, false, false, true, false);
    if (s.CurrentObject >= 0 && s.CurrentObject < HitBoxCount()) {
        // The cursor now stands on the inserted text, so the drag's box, the hover and the cursor
        // box have to follow it.
        const ObjectHitBox& b = ObjectHitBoxes[s.CurrentObject];
        HoverBox = s.CurrentObject;
        gDrag.box = b;
        s.CursorBox = {b.x0 - kCursorBoxMargin, b.y0 - kCursorBoxMargin, b.x1 + kCursorBoxMargin,
                       b.y1 + kCursorBoxMargin};
        if (const uint8_t* now = CursorToken()) s.TemplateLength = ScoreTokenLength(now);
    }
    RepaintWindow(ScoreViewWindow);
    return true;
}

}  // namespace

void ObjectDragTimer(int) {
    EditStateRecord& s = EditState;
    const POINT pointer = LastPointer();
    // The drag functions change these bytes, and InsertTemplateAtCursor below puts them into the
    // score. Without a token the tick does nothing.
    uint8_t* t = LoadCursorTemplate();
    if (!t) return;
    const int staff = ObjectHitBoxes[s.CurrentObject].staff;
    bool changed = false;
    if (TokenKindOf(t) == kChordToken) {
        int p = gDrag.lastPitch;
        if (PitchUnderPointer(t, staff, PointerInViewUnits(pointer.x, pointer.y).y, &p) && p != s.DragPitch) {
            MoveFlaggedHeads(t, staff, p);
            gDrag.lastPitch = p;
            changed = true;
        }
    }
    if (MovesHorizontally(t) && std::abs(pointer.x - gDrag.pressX) > kLatchPixels) gDrag.movedH = true;
    if (MovesVertically(t) && std::abs(pointer.y - gDrag.pressY) > kLatchPixels) gDrag.movedV = true;
    // Compared with the last tick, so a pointer at rest causes no edit even after the latch is
    // set.
    const bool movedX = gDrag.movedH && pointer.x != s.DragAnchor[0];
    const bool movedY = gDrag.movedV && pointer.y != s.DragAnchor[1];
    if (movedX) DragHorizontally(t, pointer);
    if (movedY) DragVertically(t, pointer);
    // The row change has already inserted the text, so the tick ends here; going on would insert
    // the template a second time.
    if (movedY && FollowsRows(t) && MoveTextToRow(t, pointer)) {
        s.DragAnchor[0] = pointer.x;
        s.DragAnchor[1] = pointer.y;
        return;
    }
    if (changed || movedX || movedY) {
        InsertTemplateAtCursor(true, false, false, true, false);
        if (const uint8_t* now = CursorToken()) s.TemplateLength = ScoreTokenLength(now);
        if ((movedX || movedY) && (IsText(t) || IsAttribute(t))) RepaintWindow(ScoreViewWindow);
    }
    // Updated after the drag functions, which measure their curve steps from the old anchor.
    s.DragAnchor[0] = pointer.x;
    s.DragAnchor[1] = pointer.y;
}

int GrabEndOfHalfObject(int x) {
    // The left half moves the whole object, the right half just its end: in a box from 100 to 140,
    // x = 119 returns 0 and x = 120 returns 1.
    const ObjectHitBox& b = gDrag.box;
    if (x - b.x0 < (b.x1 - b.x0) / 2) {
        SetGrab(true, true);
        return 0;
    }
    SetGrab(false, true);
    return 1;
}

int GrabEndOfThirdObject(int x) {
    // The outer quarters take one end and the middle half takes both. In a box from 100 to 140,
    // 109 grabs the start, 110 to 130 both and 131 the end, returning 0, 1 and 2.
    const ObjectHitBox& b = gDrag.box;
    const int width = b.x1 - b.x0;
    if (x - b.x0 < width / 4) {
        SetGrab(true, false);
        return 0;
    }
    if (x - b.x0 > width * 3 / 4) {
        SetGrab(false, true);
        return 2;
    }
    SetGrab(true, true);
    return 1;
}

void SetObjectDragLimits() {
    gDrag.yMin = gDrag.xMin = 0;
    gDrag.yMax = gDrag.xMax = kLimitMax;
    const int index = EditState.CurrentObject;
    const uint8_t* t = HitBoxToken(index);
    // Attributes and texts keep the wide limits, as they may pass their neighbours.
    if (!t || IsAttribute(t) || IsText(t)) return;
    const int row = ObjectHitBoxes[index].row;
    const double scale = PageScale();
    if (row >= 0 && row < StaffRowExtents.count) {
        gDrag.xMin = int(StaffRowExtents.rows[row].left / scale);
        gDrag.xMax = int(StaffRowExtents.rows[row].right / scale);
    }
    auto entry = [](int i) { return i < MainScore.entryCount ? MainScore.entries[i] : ScoreIndexEntry{}; };
    if (int left = Neighbour(index, -1); left >= 0) {
        const uint8_t* n = HitBoxToken(left);
        // A shown neighbour of the same voice stops the object at its near edge; any other one can
        // be overlapped as far as its far edge.
        gDrag.xMin = SameVoiceAndShown(t, n) ? entry(left).right : entry(left).left;
    }
    int e = gDrag.xMax;
    if (int right = Neighbour(index, 1); right >= 0) {
        const uint8_t* n = HitBoxToken(right);
        e = SameVoiceAndShown(t, n) ? entry(right).left : entry(right).right;
    }
    const ScoreIndexEntry own = entry(index);
    const ObjectHitBox& box = ObjectHitBoxes[index];
    // The limit applies to the left edge, so the object's own width comes off: a right bound of
    // 500 and a width of 40 give 460. An entry without width uses the hit box, converted to page
    // units.
    gDrag.xMax = own.left < own.right ? e - (own.right - own.left) : e - int((box.x1 - box.x0) / scale);
}
