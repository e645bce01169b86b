// controls.cpp: the control table, its layout, queries, state keepers,
// popups, the palette row and tools, full screen and the cursor (controls.h).
#include "handwriting/window/controls.h"

#include <algorithm>
#include <cstring>

#include "foundation/windowslots.h"
#include "foundation/viewwindows.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/hookcalls.h"
#include "resources/resourceids.h"

// Keeps the handwriting window's buttons as flat records in one fixed table, from which they are
// laid out, hit-tested and switched on or off. BuildHandwritingControls empties and refills the
// table; afterwards code looks a record up by set and id, edits its fields in place and
// invalidates the window. Facts about undo, playback and parts are asked through the installed
// hooks, so the hooks must be set before a build for the first button states to be right. Popups
// are created hidden and later moved to a point, while the tool buttons are shown or hidden
// together as a row. The current tool, the open row and the cached toolbar fit are shared globals
// that several of these functions read and change.
HandwritingControlTable HandwritingControls{};
HandwritingControl InertControl{};
// Points into the table, so a rebuild clears it before the slots are reused. PressControl and
// ReleasePressedControl keep it in step with the record's pressed flag.
HandwritingControl* PressedControl = nullptr;

int32_t PreviousTool = kWritingPenTool;
int32_t SelectToolVariant = kRedInk;
int32_t ToolChangeTime = 0;
uint8_t PaletteRowOpen = 0;
int32_t PaletteRowOpenTime = 0;
// Caches the first size decision made by ToolsFitInToolbar; it has to go back to -1 for the
// window's least side to be measured again.
int32_t ToolsInToolbar = -1;
uint8_t PlayAllParts = 1;
uint8_t FullScreenActive = 0;
uint8_t HandwritingLayoutFrozen = 0;
HWND SavedHandwritingWindow = nullptr;
uint8_t TouchScreenPresent = 0;
int32_t TapGuardSince = -1, TapGuardAfter = -1;
uint8_t TipShown = 0;
// The free strip between the left and right toolbar buttons. Its left edge moves whenever Redo
// appears or disappears.
RECT ToolbarMiddleBox{};
RECT ScrollChevronBoxes[2]{};

namespace {

// Held by value: SetControlHooks replaces the whole set, so changing one entry means reading the
// set with GetControlHooks, editing it and installing it again.
ControlHooks gControlHooks;

const int32_t kRowTop = kButtonGap;                   // 6
const int32_t kRowBottom = kButtonGap + kButtonSize;  // 50
const int32_t kRowStep = kButtonSize + kButtonGap;    // 50
// Widens a button's hit box by the whole gap between neighbours, so adjacent hit boxes overlap and
// the scan order in HitTestControl decides who gets the gap.
const int32_t kHitMargin = 6;
const int32_t kPopupHalf = kButtonSize / 2;
const int32_t kEdgeKeep = 2;           // a popup keeps half its width + this from the edges
const int32_t kSelectionOffset = 22;   // selection buttons open this far from the pointer
const int32_t kSelectionNearTop = 88;  // ... below it when the pointer is nearer the top
const int32_t kPartMenuGap = 3;        // Part menu sits this far above Add part
const int32_t kPartMenuHeight = 32;
const int32_t kAddPartRightInset = 3;  // from the part-name column's edge
const int32_t kDeleteInset = 28;       // Delete sits this far left of the part's right edge
const int32_t kToolsFitShare10 = 4;    // tools in the toolbar when 0.4 x the window's least side...
const int32_t kControlsSlideMs = 150;

int32_t ControlNow() { return HandwritingClock(); }
int32_t WindowWidth() { return AreaWindowWidth(); }
bool ControlHasCurrentPart() { return CurrentInkPart >= 0 && CurrentInkPart < InkPartCount(); }

// True only when the display asked about is the one now shown, so the toolbar's Play button does
// not turn into Stop for playback in the formatted display, or the other way round.
bool PlaybackRunning(bool formatted) {
    if (AskHook(false, gControlHooks.formattedDisplayShown) != formatted) return false;
    return AskHook(false, gControlHooks.playbackRunning);
}

// ---- Icons ------------------------------------------------------------------

#define LIFT kIconPenLift, 0.0f
// Markers take a dummy 0.0f as their second value so that the arrays keep their stride of two
// floats; a marker without it would shift the points after it.
#define END kIconEnd, 0.0f

const float kPlayAll[] = {0.30f, 0.22f, 0.80f, 0.50f, 0.30f, 0.78f, 0.30f, 0.22f, LIFT,  0.38f, 0.40f, 0.52f,
                          0.40f, LIFT,  0.38f, 0.50f, 0.58f, 0.50f, LIFT,  0.38f, 0.60f, 0.52f, 0.60f, END};
const float kPlayOne[] = {0.30f, 0.22f, 0.80f, 0.50f, 0.30f, 0.78f, 0.30f, 0.22f, END};
const float kStop[] = {0.28f, 0.28f, 0.72f, 0.28f, 0.72f, 0.72f, 0.28f, 0.72f, 0.28f, 0.28f, END};
const float kUndo[] = {0.75f, 0.72f, 0.74f, 0.56f, 0.66f, 0.42f, 0.52f, 0.34f, 0.30f,
                       0.33f, LIFT,  0.40f, 0.22f, 0.28f, 0.33f, 0.40f, 0.44f, END};
const float kRedo[] = {0.25f, 0.72f, 0.26f, 0.56f, 0.34f, 0.42f, 0.48f, 0.34f, 0.70f,
                       0.33f, LIFT,  0.60f, 0.22f, 0.72f, 0.33f, 0.60f, 0.44f, END};
const float kFullScreen[] = {0.18f, 0.32f, 0.82f, 0.32f, 0.82f, 0.68f, 0.18f, 0.68f, 0.18f, 0.32f, END};
const float kLeaveFullScreen[] = {0.34f, 0.40f, 0.66f, 0.40f, 0.66f, 0.60f, 0.34f, 0.60f, 0.34f, 0.40f, END};
const float kSize[] = {0.28f, 0.72f, 0.72f, 0.28f, LIFT,  0.52f, 0.28f, 0.72f, 0.28f, 0.72f,
                       0.48f, LIFT,  0.28f, 0.52f, 0.28f, 0.72f, 0.48f, 0.72f, END};
// A note: head and stem.
#define NOTE \
    0.42f, 0.66f, 0.50f, 0.60f, 0.56f, 0.64f, 0.48f, 0.70f, 0.42f, 0.66f, LIFT, 0.56f, 0.64f, 0.56f, 0.30f
const float kTool25[] = {NOTE, END};
const float kTool26[] = {NOTE, LIFT, 0.22f, 0.26f, 0.78f, 0.26f, LIFT, 0.22f, 0.76f, 0.78f, 0.76f, END};
const float kTool27[] = {NOTE,  LIFT,  0.22f, 0.26f, 0.78f, 0.26f, LIFT, 0.22f, 0.76f, 0.78f, 0.76f, LIFT,
                         0.24f, 0.48f, 0.29f, 0.34f, 0.34f, 0.48f, LIFT, 0.26f, 0.43f, 0.32f, 0.43f, END};
#define PENCIL 0.30f, 0.66f, 0.36f, 0.54f, 0.66f, 0.24f, 0.72f, 0.30f, 0.42f, 0.60f, 0.30f, 0.66f
const float kTool28[] = {PENCIL, LIFT,  kIconBlueTint,   0.0f, 0.20f, 0.76f,
                         0.80f,  0.76f, kIconNormalTone, 0.0f, END};
const float kTool29[] = {PENCIL, LIFT,  kIconGrey,       0.0f, 0.20f, 0.76f,
                         0.80f,  0.76f, kIconNormalTone, 0.0f, END};
#define ERASER 0.30f, 0.62f, 0.54f, 0.30f, 0.72f, 0.44f, 0.48f, 0.72f, 0.36f, 0.72f, 0.30f, 0.62f
const float kTool30[] = {ERASER, LIFT, 0.20f, 0.76f, 0.80f, 0.76f, END};
const float kCopy[] = {0.24f, 0.24f, 0.58f, 0.24f, 0.58f, 0.62f, 0.24f, 0.62f, 0.24f, 0.24f, LIFT,
                       0.42f, 0.40f, 0.76f, 0.40f, 0.76f, 0.78f, 0.42f, 0.78f, 0.42f, 0.40f, END};
const float kPaste[] = {0.28f, 0.26f, 0.72f, 0.26f, 0.72f, 0.80f, 0.28f, 0.80f, 0.28f, 0.26f, LIFT,
                        0.40f, 0.20f, 0.60f, 0.20f, 0.60f, 0.32f, 0.40f, 0.32f, 0.40f, 0.20f, END};
const float kCut[] = {ERASER, END};
const float kAdd[] = {0.50f, 0.26f, 0.50f, 0.74f, LIFT, 0.26f, 0.50f, 0.74f, 0.50f, END};
const float kPartMenu[] = {0.30f, 0.50f, LIFT, 0.50f, 0.50f, LIFT, 0.70f, 0.50f, END};
const float kDelete[] = {0.30f, 0.30f, 0.70f, 0.70f, LIFT, 0.70f, 0.30f, 0.30f, 0.70f, END};
const float kMoveUp[] = {0.50f, 0.76f, 0.50f, 0.24f, LIFT, 0.30f, 0.44f, 0.50f, 0.24f, 0.70f, 0.44f, END};
const float kMoveDown[] = {0.50f, 0.24f, 0.50f, 0.76f, LIFT, 0.30f, 0.56f, 0.50f, 0.76f, 0.70f, 0.56f, END};
const float kMenu[] = {0.26f, 0.32f, 0.74f, 0.32f, LIFT,  0.26f, 0.50f, 0.74f,
                       0.50f, LIFT,  0.26f, 0.68f, 0.74f, 0.68f, END};

#undef LIFT
#undef END
#undef NOTE
#undef PENCIL
#undef ERASER

// Indexed directly by IconName, so the order here must match the enum: a new icon goes at the same
// position in both.
const ControlIcon kIcons[kIconCount] = {
    {kPlayAll},         {kPlayOne}, {kStop},   {kUndo},     {kRedo},   {kFullScreen},
    {kLeaveFullScreen}, {kSize},    {kTool25}, {kTool26},   {kTool27}, {kTool28},
    {kTool29},          {kTool30},  {kCopy},   {kPaste},    {kCut},    {kAdd},
    {kPartMenu},        {kDelete},  {kMoveUp}, {kMoveDown}, {kMenu},
};

// Relies on the tool icons being consecutive in IconName and in tool order: tool 28 gives
// kIconTool25 + 3, which is kIconTool28. An id outside 25 to 30 gives null.
const ControlIcon* ToolIcon(int32_t tool) {
    return IsToolId(tool) ? IconFor(IconName(kIconTool25 + tool - kFirstTool)) : nullptr;
}

// Query values share their numbers with layers: 5 is both kAnyLayer and kCentredLayer, so asking
// for the centred layer matches all layers. 4 is not a layer in use and is free to mean all but
// popups.
bool LayerQualifies(int32_t layer, int32_t query) {
    return query == kAnyLayer || query == layer || (query == kAllButPopups && layer != kPopupLayer);
}

bool IsPartButton(int32_t id) {
    return id == kAddPartControl || id == kPartMenuControl ||
           (id >= kDeleteInstrumentControl && id <= kSecondAddPartControl);
}

// In the overlaid placements the toolbar strip covers part buttons above its bottom.
bool HiddenUnderStrip(const HandwritingControl& c) {
    return IsOverlaidPlacement(HandwritingPlacement) && IsPartButton(c.id) && c.top < kRowBottom;
}

// Fills the strip from both ends: x runs rightwards from 0, then restarts at the window width and
// runs leftwards. Right-hand positions are fixed from the width at this moment, so a width change
// needs a new build.
void BuildToolbarStrip() {
    const int32_t w = WindowWidth();
    int32_t x = 0;
    AddControl(kPlayControl, IconFor(PlayAllParts ? kIconPlayAll : kIconPlayOne), kToolbarSet, kLeftRow, &x,
               0);
    AddControl(kUndoControl, IconFor(kIconUndo), kToolbarSet, kLeftRow, &x, 0);
    AddControl(kRedoControl, IconFor(kIconRedo), kToolbarSet, kLeftRow, &x, 0);
    x = w;
    AddControl(kFullScreenControl, IconFor(FullScreenActive ? kIconLeaveFullScreen : kIconFullScreen),
               kToolbarSet, kRightRow, &x, 0);
    if (!HasMultiTouchScreen()) AddControl(kSizeControl, IconFor(kIconSize), kToolbarSet, kRightRow, &x, 0);
    // The Palette button takes its slot before the tools, so it lies to their right;
    // ShowPaletteRow later lines the opened row up with its right edge.
    if (!ToolsFitInToolbar()) AddControl(kPaletteControl, nullptr, kToolbarSet, kRightRow, &x, 0);
    for (int32_t tool = kFirstTool; tool <= kLastTool; tool++)
        AddControl(tool, ToolIcon(tool), kToolbarSet, kRightRow, &x, 0);
    // Must run before the scan below, because AddControl has just made all the row buttons
    // visible. This call hides the tools that do not belong in the strip, which would otherwise
    // narrow the middle box.
    ShowPaletteRow(false, false);
    // The leftmost right-hand button that the row shows bounds the middle.
    int32_t leftmost = w;
    for (int32_t i = 0; i < HandwritingControls.count; i++) {
        const HandwritingControl& c = HandwritingControls.records[i];
        if (c.set == kToolbarSet && c.layer == kRightRow && c.visible) leftmost = std::min(leftmost, c.left);
    }
    // 156 is the right edge of the third left-hand button plus a gap: the buttons end at 50, 100
    // and 150. UpdateUndoPlayButtonStates below replaces it to suit Redo, so that call has to come
    // after this line.
    ToolbarMiddleBox = {156, kRowTop, leftmost - kButtonGap, kRowBottom};
    // Popups ignore the row position, but the parameter still has to be supplied.
    int32_t unused = 0;
    for (int32_t id : {kCopyControl, kPasteControl, kCutControl})
        AddControl(id, IconFor(IconName(kIconCopy + id - kCopyControl)), kToolbarSet, kPopupLayer, &unused,
                   0);
    UpdateUndoPlayButtonStates(false);
    const int32_t half = (kButtonSize - kButtonGap) / 2;  // 19
    const int32_t inner = kButtonSize / 2 + 3;            // 25
    // The two boxes mirror each other and are 19 wide and 38 high: in a window 1000 wide they span
    // 6 to 25 and 975 to 994.
    ScrollChevronBoxes[0] = {kButtonGap, -half, inner, half};
    ScrollChevronBoxes[1] = {w - inner, -half, w - kButtonGap, half};
}

void BuildPartButtons() {
    int32_t x = 0;
    AddControl(kAddPartControl, IconFor(kIconAdd), kPartButtonSet, kLeftRow, &x, 0);
    // Back to 0 so that the Part menu starts in the same column as Add part; PlaceAddPartButtons
    // then gives both their real places.
    x = 0;
    AddControl(kPartMenuControl, IconFor(kIconPartMenu), kPartButtonSet, kLeftRow, &x, 0);
    int32_t unused = 0;
    AddControl(kSecondAddPartControl, IconFor(kIconAdd), kPartButtonSet, kPopupLayer, &unused, 0);
    AddControl(kDeleteInstrumentControl, IconFor(kIconDelete), kPartButtonSet, kPopupLayer, &unused, 0);
    AddControl(kMoveUpControl, IconFor(kIconMoveUp), kPartButtonSet, kPopupLayer, &unused, 0);
    AddControl(kMoveDownControl, IconFor(kIconMoveDown), kPartButtonSet, kPopupLayer, &unused, 0);
    UpdatePartButtonStates(false);
    PlaceAddPartButtons();
}

void BuildFormattedToolbar() {
    int32_t x = 0;
    AddControl(kFormattedPlayControl, IconFor(kIconPlayAll), kFormattedSet, kLeftRow, &x, 0);
    x = WindowWidth();
    AddControl(kFormattedMenuControl, IconFor(kIconMenu), kFormattedSet, kRightRow, &x, 0);
    UpdateFormattedPlayButton();
}

// The bottom edge of Add part in the own-area placements for part k: the
// button sits on the part's staves, lower the larger the view zoom.
int32_t OwnAreaAddPartBottom(int32_t k, int32_t sum, int32_t h) {
    const double z = AreaViewZoom();
    const int32_t lo = sum - h + h / 6, hi = sum - h / 6;
    double bottom = hi + kButtonSize - 36 - HandwritingViewScroll.y;
    // At least 1, because the count is a divisor further down.
    const int32_t staves = std::max<int32_t>(PartStaffCountOf(k), 1);
    if (staves >= 2) bottom -= (hi - lo) / 24 * z * 0.5;
    const int32_t visible = HandwritingVisibleHeight();
    const int32_t a = staves == 1 ? 86 : (0.9 * h > visible ? 108 : 168);
    bottom -= std::max(z * a * 0.5 - visible * 0.5, 0.0);
    const int32_t t = ((hi - lo) / 3) / staves;
    // Zero at zoom 2, where t is divided by exactly 1.
    bottom += t / (z * 0.5) - t;
    return int32_t(bottom);
}

// Without a hook an instrument is taken to be the single part given.
int32_t LastPartOf(int32_t part) {
    const int32_t last = AskHook(part, gControlHooks.lastPartOfInstrument, part);
    // The upper limit is raised to part itself because std::clamp requires its lower bound not to
    // exceed the upper one, which an empty score would break.
    return std::clamp(last, part, std::max(InkPartCount() - 1, part));
}

int32_t PartHeightAt(int32_t part) { return AreaPartHeight(part); }

// The program's own cursor, or the arrow where the module has none.
HCURSOR ProgramCursor(int id) {
    // LoadCursorW returns a shared cursor, so callers may ask on each cursor update and must not
    // destroy the handle.
    if (HCURSOR own = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id))) return own;
    return LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW));
}

}  // namespace

const ControlIcon* IconFor(IconName name) { return name >= 0 && name < kIconCount ? &kIcons[name] : nullptr; }

void SetControlHooks(const ControlHooks& hooks) { gControlHooks = hooks; }
ControlHooks GetControlHooks() { return gControlHooks; }

void InvalidateHandwritingWindow() {
    // FALSE leaves the background unerased, so the paint code has to cover what it changes.
    if (IsLiveVisibleWindow(HandwritingWindow)) InvalidateRect(HandwritingWindow, nullptr, FALSE);
}

void InvalidateHandwritingRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const RECT r{left, top, right, bottom};
    if (IsLiveVisibleWindow(HandwritingWindow)) InvalidateRect(HandwritingWindow, &r, FALSE);
}

bool ReachesPaintedArea(HDC dc, const RECT& r) { return !dc || RectVisible(dc, &r); }

// Sets all fields from scratch, including the label and the pressed and checked flags. Row layers
// also move *position on to the button's far edge, so successive calls lay out a row: starting at
// 0, the first button spans 6 to 50 and the second 56 to 100. y matters only to the centred layer.
void InitControl(HandwritingControl* c, int32_t id, const ControlIcon* icon, int32_t set, int32_t layer,
                 int32_t* position, int32_t y) {
    std::memset(c, 0, sizeof(*c));
    c->set = set;
    c->id = id;
    c->icon = icon;
    c->layer = layer;
    c->top = kRowTop;
    c->bottom = kRowBottom;
    switch (layer) {
    case kLeftRow:
        c->left = *position + kButtonGap;
        c->right = c->left + kButtonSize;
        *position = c->right;
        c->visible = c->enabled = 1;
        break;
    case kRightRow:
        c->right = *position - kButtonGap;
        c->left = c->right - kButtonSize;
        *position = c->left;
        c->visible = c->enabled = 1;
        break;
    // A mark starts with no width and stays hidden, as do popups and centred buttons: the two row
    // layers alone switch visible and enabled on here.
    case kMarkLayer: c->left = c->right = *position; break;
    case kPopupLayer:
        c->left = 0;
        c->right = kButtonSize;
        break;
    case kCentredLayer:
        c->left = *position - kPopupHalf;
        c->top = y - kPopupHalf;
        c->right = c->left + kButtonSize;
        c->bottom = c->top + kButtonSize;
        break;
    }
}

// Returns null when the record did not fit. A build uses at most 23 of the 37 slots before its
// closing hooks run, which leaves 14 for further controls.
HandwritingControl* AddControl(int32_t id, const ControlIcon* icon, int32_t set, int32_t layer,
                               int32_t* position, int32_t y) {
    // A full table drops the control; the caller's row position still moves.
    HandwritingControl scratch;
    HandwritingControl* c = HandwritingControls.count < kControlCapacity
                                ? &HandwritingControls.records[HandwritingControls.count++]
                                : &scratch;
    InitControl(c, id, icon, set, layer, position, y);
    return c == &scratch ? nullptr : c;
}

// Starts again from an empty table, so pointers kept from an earlier FindControl may now refer to
// a different button, and popups that were open are hidden again. The hooks come last, when the
// records they may look up already exist.
void BuildHandwritingControls() {
    PressedControl = nullptr;
    HandwritingControls.count = 0;
    BuildToolbarStrip();
    BuildPartButtons();
    BuildFormattedToolbar();
    std::memset(&InertControl, 0, sizeof(InertControl));
    InertControl.id = kInertControlId;
    CallHook(gControlHooks.rebuildPopupMenus);
    CallHook(gControlHooks.layoutPaletteRows);
}

// Both set and id must match, and the first match wins. The pointer leads into the table, so
// writing through it changes the live button.
HandwritingControl* FindControl(int32_t set, int32_t id) {
    for (int32_t i = 0; i < HandwritingControls.count; i++) {
        HandwritingControl& c = HandwritingControls.records[i];
        if (c.set == set && c.id == id) return &c;
    }
    return nullptr;
}

bool GetControlRect(int32_t set, int32_t id, RECT* rect) {
    const HandwritingControl* c = FindControl(set, id);
    if (!c) return false;
    *rect = {c->left, c->top, c->right, c->bottom};
    return true;
}

bool IsControlLive(int32_t set, int32_t id) {
    const HandwritingControl* c = FindControl(set, id);
    return c && c->visible && c->enabled;
}

// changed is raised but never lowered, so a caller can pass one flag through several calls and
// repaint once at the end. Passing null is allowed.
void SetControlEnabled(int32_t set, int32_t id, bool on, bool* changed) {
    HandwritingControl* c = FindControl(set, id);
    if (!c || c->enabled == uint8_t(on)) return;
    c->enabled = on;
    if (changed) *changed = true;
}

void SetControlIcon(int32_t set, int32_t id, const ControlIcon* icon) {
    HandwritingControl* c = FindControl(set, id);
    if (!c) return;
    c->icon = icon;
    if (c->visible) InvalidateHandwritingWindow();
}

// Sets visibility alone; position and enabled state stay as ShowPartEditButtons left them.
void MarkPartEditButtonsShown(bool shown) {
    for (int32_t id : {kDeleteInstrumentControl, kMoveUpControl, kMoveDownControl})
        if (HandwritingControl* c = FindControl(kPartButtonSet, id)) c->visible = shown;
}

bool ArePartEditButtonsShown() {
    const HandwritingControl* c = FindControl(kPartButtonSet, kDeleteInstrumentControl);
    return c && c->visible;
}

// x and y must be in the coordinates in which the set's records are stored, which for Copy, Paste
// and Cut are those of the writing panel.
HandwritingControl* HitTestControl(int32_t set, int32_t x, int32_t y, int32_t layerQuery) {
    // Runs backwards so that a later record wins where hit boxes overlap, which puts popups ahead
    // of the rows of their set. With Play at 6 to 50 and Undo at 56 to 100, x = 52 falls in both
    // boxes and goes to Undo.
    for (int32_t i = HandwritingControls.count - 1; i >= 0; i--) {
        HandwritingControl& c = HandwritingControls.records[i];
        if (c.set != set || !c.visible || !LayerQualifies(c.layer, layerQuery)) continue;
        if (HiddenUnderStrip(c)) continue;
        if (x >= c.left - kHitMargin && x < c.right + kHitMargin && y >= c.top - kHitMargin &&
            y < c.bottom + kHitMargin)
            return c.enabled ? &c : &InertControl;
    }
    return nullptr;
}

// Releases the earlier button first, so at most one record is pressed. The inert record is
// refused, so a disabled button does not look pressed.
void PressControl(HandwritingControl* control) {
    if (!control || control->id == kInertControlId) return;
    ReleasePressedControl(false);
    PressedControl = control;
    control->pressed = 1;
    InvalidateHandwritingWindow();
}

void ReleasePressedControl(bool repaint) {
    if (!PressedControl) return;
    PressedControl->pressed = 0;
    PressedControl = nullptr;
    if (repaint) InvalidateHandwritingWindow();
}

void UpdatePartButtonStates(bool repaint) {
    bool changed = false;
    const int32_t parts = InkPartCount();
    SetControlEnabled(kPartButtonSet, kAddPartControl, parts < kMaxAreaParts, &changed);
    SetControlEnabled(kPartButtonSet, kSecondAddPartControl, parts < kMaxAreaParts, &changed);
    SetControlEnabled(kPartButtonSet, kPartMenuControl, ControlHasCurrentPart(), &changed);
    bool down = false, up = false;
    if (ControlHasCurrentPart()) {
        // Compares the instrument's last part, not the current one: with parts 0 to 3 and an
        // instrument covering 2 and 3, Move down is off from either part.
        down = LastPartOf(CurrentInkPart) < parts - 1;
        // Up only past another instrument: the current one's continuation
        // parts lead back to its first part.
        int32_t first = CurrentInkPart;
        while (first > 0 && (InkPartAt(first)->flags & kTrackContinuationFlag)) first--;
        // If part 1 continues part 0, starting from 1 leads back to 0 and Move up stays off; if
        // part 2 continues part 1, starting from 2 stops at 1 and it is on.
        up = first > 0;
    }
    SetControlEnabled(kPartButtonSet, kMoveDownControl, down, &changed);
    SetControlEnabled(kPartButtonSet, kMoveUpControl, up, &changed);
    if (repaint && changed) InvalidateHandwritingWindow();
}

// Undo stays in place and is greyed when unavailable or while playback runs, whereas Redo
// disappears altogether when there is nothing to redo.
void UpdateUndoPlayButtonStates(bool repaint) {
    bool changed = false;
    const bool playing = PlaybackRunning(false);
    SetControlEnabled(kToolbarSet, kUndoControl, !playing && AskHook(false, gControlHooks.undoAvailable),
                      &changed);
    const bool redo = AskHook(false, gControlHooks.redoAvailable);
    if (HandwritingControl* c = FindControl(kToolbarSet, kRedoControl)) {
        changed |= c->visible != uint8_t(redo) || c->enabled != uint8_t(redo);
        c->visible = c->enabled = redo;
    }
    // The middle box starts after the last left-hand button showing: at 156 with Redo, at 106
    // without it.
    const HandwritingControl* edge = FindControl(kToolbarSet, redo ? kRedoControl : kUndoControl);
    if (edge) ToolbarMiddleBox.left = edge->right + kButtonGap;
    if (repaint && changed) InvalidateHandwritingWindow();
}

void UpdatePlayButtonLabel() {
    IconName icon = PlaybackRunning(false) ? kIconStop : PlayAllParts ? kIconPlayAll : kIconPlayOne;
    SetControlIcon(kToolbarSet, kPlayControl, IconFor(icon));
    InvalidateHandwritingWindow();
    // Needed here because starting or stopping playback also changes whether Undo is enabled.
    UpdateUndoPlayButtonStates(true);
}

void UpdateFormattedPlayButton() {
    SetControlIcon(kFormattedSet, kFormattedPlayControl,
                   IconFor(PlaybackRunning(true) ? kIconStop : kIconPlayAll));
}

// Puts Add part at the lower end of the current instrument, or of the nearest earlier part of it
// that brings the button into view, and the Part menu just above. It depends on scroll, zoom,
// placement and part heights, so it has to run again when one of them changes.
void PlaceAddPartButtons() {
    HandwritingControl* add = FindControl(kPartButtonSet, kAddPartControl);
    HandwritingControl* menu = FindControl(kPartButtonSet, kPartMenuControl);
    if (!add) return;
    const int32_t width = add->right - add->left, height = add->bottom - add->top;
    const int32_t parts = InkPartCount();
    // With no parts there is no name column to follow, so the right edge is 50 and the button
    // spans 6 to 50, in line with the first toolbar button.
    add->right = parts > 0 ? PartLabelWidth - HandwritingViewScroll.x - kAddPartRightInset : kRowBottom;
    add->left = add->right - width;
    int32_t bottom = 2 * kButtonSize + kButtonGap;  // 94: under the toolbar strip
    // Parts exist but none is current: both buttons are moved above and to the left of the window,
    // and their visible flags stay untouched.
    if (parts > 0 && !ControlHasCurrentPart()) {
        add->left = add->top = -height;
        add->right = add->bottom = 0;
    } else {
        if (parts > 0) {
            const int32_t last = LastPartOf(CurrentInkPart);
            // sums[i] is the top of part i in unscrolled pixels and sums[i + 1] its bottom. The
            // array has room for kMaxAreaParts parts, so the part count must not exceed that.
            int32_t sums[kMaxAreaParts + 1] = {0};
            for (int32_t i = 0; i < parts; i++) sums[i + 1] = sums[i] + PartHeightAt(i);
            const int32_t visible = HandwritingVisibleHeight();
            // Walks up from the instrument's last part and stops at the first whose button reaches
            // into view. In an overlaid placement with three parts of 300, no scroll and 700
            // visible, part 2 gives 900 and fails, then part 1 gives 600 and is taken. If none
            // qualifies, the current part's position remains.
            for (int32_t k = last; k >= CurrentInkPart; k--) {
                if (IsOverlaidPlacement(HandwritingPlacement))
                    bottom = sums[k + 1] - HandwritingViewScroll.y;
                else
                    bottom = OwnAreaAddPartBottom(k, sums[k + 1], PartHeightAt(k));
                if (visible > bottom - 8) break;
            }
        }
        add->bottom = bottom;
        add->top = bottom - height;
        add->visible = 1;
        add->enabled = parts < kMaxAreaParts;
    }
    if (!menu) return;
    menu->left = add->left;
    menu->right = add->right;
    if (parts > 0) {
        menu->visible = 1;
        // Derived from Add part's new top, so it has to follow the placement above: an Add part
        // spanning 556 to 600 puts the menu at 521 to 553.
        menu->bottom = add->top - kPartMenuGap;
        menu->top = menu->bottom - kPartMenuHeight;
    } else {
        menu->visible = 0;
        menu->top = -1001;
        menu->bottom = -1000;
    }
}

// Centres the button on the point and makes it live. Only x is kept inside the window; the caller
// answers for y.
void ShowPopupButton(int32_t set, int32_t id, int32_t x, int32_t y, bool repaint) {
    HandwritingControl* c = FindControl(set, id);
    if (!c) return;
    const int32_t keep = kPopupHalf + kEdgeKeep;
    // keep is 24, so in a window 1000 wide x = 990 becomes 976 and the button spans 954 to 998. In
    // a window narrower than 48 the left limit wins.
    x = std::max(std::min(x, WindowWidth() - keep), keep);
    c->left = x - kPopupHalf;
    c->right = c->left + kButtonSize;
    c->top = y - kPopupHalf;
    c->bottom = c->top + kButtonSize;
    c->visible = c->enabled = 1;
    if (!repaint) return;
    InvalidateHandwritingWindow();
}

// Copy, Paste and Cut live in the writing panel's coordinates (the painter
// draws them at the panel's top): they open below a pointer near the top.
void ShowSelectionButton(int32_t id, int32_t x, int32_t y) {
    const bool overlaid = IsOverlaidPlacement(HandwritingPlacement);
    int32_t panelY = y;
    if (HandwritingPlacement == kPanelAtBottom)
        panelY = y - (AreaWindowHeight() - CurrentPanelHeight());
    else if (overlaid)
        panelY = y - OverlaidPanelTop;
    const int32_t c = overlaid ? kButtonSize : 0;
    // With an 800 high window and a 300 high panel at the bottom, y = 560 is 60 within the panel,
    // nearer than 88, so the button centres below it at 82; y = 650 is 150 and centres above at
    // 128. Overlaid placements lower the limit to 44.
    const int32_t at = panelY < kSelectionNearTop - c ? panelY + kSelectionOffset : panelY - kSelectionOffset;
    ShowPopupButton(kToolbarSet, id, x, at, true);
}

void ShowPartEditButtons() {
    RECT r{};
    // Without a rectangle for the current part nothing is shown, and the tap guard is not started
    // either.
    if (!AskHook(false, gControlHooks.currentPartRect, &r)) return;
    ShowPopupButton(kPartButtonSet, kDeleteInstrumentControl, r.right - kDeleteInset, (r.top + r.bottom) / 2,
                    false);
    ShowPopupButton(kPartButtonSet, kMoveUpControl, (r.left + r.right) / 2, r.top + kPopupHalf, false);
    ShowPopupButton(kPartButtonSet, kMoveDownControl, (r.left + r.right) / 2, r.bottom - kPopupHalf, false);
    // Has to follow the three calls above, since ShowPopupButton enables whatever it shows; this
    // greys Move up or Move down again at the ends of the score.
    UpdatePartButtonStates(false);
    CallHook(gControlHooks.selectPart, CurrentInkPart);
    TapGuardSince = ControlNow();
    InvalidateHandwritingWindow();
}

// Red ink and template ink share one place in the palette, and SelectToolVariant picks which of
// them is offered.
bool IsToolShown(int32_t id) { return (id != kRedInk && id != kTemplateInk) || id == SelectToolVariant; }

void ShowPaletteRow(bool open, bool repaint) {
    PaletteRowOpen = open;
    if (open) PaletteRowOpenTime = ControlNow();
    // A current tool whose button is not offered would leave nothing checked, so the pen takes
    // over.
    if ((CurrentTool == kRedInk || CurrentTool == kTemplateInk) && CurrentTool != SelectToolVariant)
        CurrentTool = kWritingPenTool;
    const bool fit = ToolsFitInToolbar();
    for (int32_t id = kFirstTool; id <= kLastTool; id++)
        if (HandwritingControl* c = FindControl(kToolbarSet, id)) {
            // Tools that fit in the toolbar stay live whether or not the row is open; otherwise
            // they follow open.
            c->visible = c->enabled = (fit || open) && IsToolShown(id);
            c->checked = id == CurrentTool;
        }
    if (!fit)
        if (HandwritingControl* palette = FindControl(kToolbarSet, kPaletteControl)) {
            palette->icon = ToolIcon(CurrentTool);
            palette->checked = 0;
            // The closed row is represented by the Palette button wearing the current tool's icon;
            // once open, it gives up its place to the first tool.
            palette->visible = palette->enabled = !open;
            if (open) {
                // Lays the tools out leftwards from the Palette button's right edge, skipping the
                // variant not offered so that no gap is left. From an edge of 894, tool 25 spans
                // 850 to 894 and tool 26 spans 800 to 844.
                int32_t edge = palette->right;
                for (int32_t id = kFirstTool; id <= kLastTool; id++) {
                    HandwritingControl* c = FindControl(kToolbarSet, id);
                    if (!c || !IsToolShown(id)) continue;
                    c->right = edge;
                    c->left = edge - kButtonSize;
                    edge -= kRowStep;
                }
            }
        }
    if (repaint) InvalidateHandwritingWindow();
}

void SelectTool(int32_t tool, bool repaint, bool keepSelection) {
    ToolChangeTime = ControlNow();
    // Saved before CurrentTool is overwritten. Choosing the same tool twice therefore makes
    // PreviousTool equal to it.
    PreviousTool = CurrentTool;
    CurrentTool = tool;
    if (!keepSelection) CallHook(gControlHooks.clearSelection);
    ShowPaletteRow(false, repaint);
}

bool ToolsFitInToolbar() {
    // The right-hand buttons on show: five tools and full screen, plus Size when the screen is not
    // multi-touch.
    const int32_t n = HasMultiTouchScreen() ? 6 : 7;
    const int32_t needed = n * kRowStep;
    const int32_t w = WindowWidth(), h = AreaWindowHeight();
    // Decided once and then remembered: six buttons need 300 pixels, so the least side must exceed
    // 750; seven need 350, so it must exceed 875.
    if (ToolsInToolbar == -1) ToolsInToolbar = kToolsFitShare10 * std::min(w, h) > needed * 10 ? 1 : 0;
    // A window narrowed later can fail here without the remembered answer changing, so the tools
    // return to the strip when it is wide enough again.
    if (ToolsInToolbar == 1 && needed > w / 2) return false;
    return ToolsInToolbar == 1;
}

// Also refreshes TouchScreenPresent, which a single-contact screen sets even though the answer is
// then false.
bool HasMultiTouchScreen() {
    TouchScreenPresent = 0;
    const int32_t contacts = AskHook(int32_t(-1), gControlHooks.touchContacts);
    if (contacts >= 0) {
        // Windows enumerated its pointer devices: a touch device was found when it reported contacts.
        if (contacts > 0) TouchScreenPresent = 1;
        return contacts >= 2;
    }
    const int metric =
        gControlHooks.digitizerMetric ? gControlHooks.digitizerMetric() : GetSystemMetrics(SM_DIGITIZER);
    // The metric is a set of bits: the digitizer must be ready and be a touch one, so a pen alone
    // does not count.
    if ((metric & NID_READY) && (metric & (NID_INTEGRATED_TOUCH | NID_EXTERNAL_TOUCH))) {
        TouchScreenPresent = 1;
        return (metric & NID_MULTI_INPUT) != 0;
    }
    return false;
}

bool IsPaletteRowAnimating() {
    if (!PaletteRowOpen) return false;
    const int32_t elapsed = ControlNow() - PaletteRowOpenTime;
    // A negative elapsed time, as when the clock value has wrapped, counts as finished, so the row
    // cannot stay animating.
    return elapsed >= 0 && elapsed < kControlsSlideMs;
}

bool IsCoveredByPaletteRow(const RECT& r) {
    // While the row is still sliding, its buttons are not yet treated as covering anything.
    if (!PaletteRowOpen || IsPaletteRowAnimating()) return false;
    for (int32_t id = kFirstTool; id <= kLastTool; id++) {
        const HandwritingControl* c = FindControl(kToolbarSet, id);
        // Strict comparisons: rectangles that merely share an edge do not overlap.
        if (c && c->visible && r.left < c->right && c->left < r.right && r.top < c->bottom &&
            c->top < r.bottom)
            return true;
    }
    return false;
}

// Swaps HandwritingWindow between the normal window and the frame's full-screen one, so code that
// goes through that global follows along. Entering does nothing when the full-screen window does
// not exist.
void ToggleFullScreen() {
    HWND full = AskHook(HWND(nullptr), gControlHooks.fullScreenWindow);
    if (!FullScreenActive) {
        if (!IsLiveWindow(full)) return;
        SavedHandwritingWindow = HandwritingWindow;
        // Swapped before the icon change and the resize call, so that the repaint requested by
        // SetControlIcon goes to the new window.
        HandwritingWindow = full;
        // BuildToolbarStrip picks the full-screen icon from this flag, so it must be set before
        // anything that may rebuild the controls.
        FullScreenActive = 1;
        SetWindowPos(full, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetControlIcon(kToolbarSet, kFullScreenControl, IconFor(kIconLeaveFullScreen));
        ShowWindow(full, SW_SHOW);
        OnHandwritingAreaResized();
        CallHook(gControlHooks.checkFullScreenMenu, true);
    } else {
        // Only the hiding depends on the window still existing; the saved window and the flag are
        // restored in any case.
        if (IsLiveWindow(full)) ShowWindow(full, SW_HIDE);
        HandwritingWindow = SavedHandwritingWindow;
        CallHook(gControlHooks.activateFrame);
        FullScreenActive = 0;
        CallHook(gControlHooks.checkFullScreenMenu, false);
        SetControlIcon(kToolbarSet, kFullScreenControl, IconFor(kIconFullScreen));
        InvalidateHandwritingWindow();
        OnHandwritingAreaResized();
    }
}

void SetHandwritingCursor() {
    if (AskHook(false, gControlHooks.formattedDisplayShown)) {
        POINT p{};
        GetCursorPos(&p);
        // Hit testing needs client coordinates, while GetCursorPos reports screen ones.
        if (IsLiveWindow(HandwritingWindow)) ScreenToClient(HandwritingWindow, &p);
        // A disabled button also gives the hand, because HitTestControl returns the inert record
        // for it. Elsewhere in the formatted display the cursor is left as it was.
        if (HitTestControl(kFormattedSet, p.x, p.y, kAnyLayer) ||
            AskHook(false, gControlHooks.overSelectedStroke, int32_t(p.x), int32_t(p.y)))
            SetCursor(ProgramCursor(IDCUR_HAND_OPEN));
        return;
    }
    SetCursor(ProgramCursor(CurrentTool == kEraser ? IDCUR_INK_RING : IDCUR_INK_DOT));
}
