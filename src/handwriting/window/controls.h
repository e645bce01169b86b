// controls.h: the handwriting window's own-drawn controls. The window has no
// Windows child controls: its buttons are records of one table, laid out in
// window pixels, drawn with GDI+ and hit-tested by the window's input code.
// Three sets: the toolbar strip (set 0), the area's part buttons (set 3) and
// the formatted display's toolbar (set 4); layer-3 records are popups, hidden
// until shown at a point. Also the palette row of the tool buttons, the tools,
// full screen and the window cursor.
//
// What the controls ask of the rest of the mode (undo, playback, parts,
// menus, the frame's full-screen window) goes through ControlHooks, which the
// shell installs; unset entries answer "nothing there". UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

const int32_t kButtonSize = 44;
const int32_t kButtonGap = 6;
const int32_t kControlCapacity = 37;
const int32_t kMaxAreaParts = 64;

// Control sets and layers.
const int32_t kToolbarSet = 0, kPartButtonSet = 3, kFormattedSet = 4;
const int32_t kLeftRow = 0, kRightRow = 1, kMarkLayer = 2, kPopupLayer = 3, kCentredLayer = 5;
const int32_t kAllButPopups = 4, kAnyLayer = 5;

// Control ids.
enum ControlId : int32_t {
    kUndoControl = 0,
    kRedoControl = 1,
    kPlayControl = 3,
    kFormattedPlayControl = 4,
    kSizeControl = 6,
    kFullScreenControl = 7,
    kPaletteControl = 8,
    kAddPartControl = 11,
    kPartMenuControl = 12,
    kFormattedMenuControl = 14,
    kCopyControl = 16,
    kPasteControl = 17,
    kCutControl = 18,
    kDeleteInstrumentControl = 19,
    kMoveUpControl = 20,
    kMoveDownControl = 21,
    kSecondAddPartControl = 22,
    kInertControlId = 23,
    kDeleteBarControl = 36,  // the marker drawn on an empty bar column
};

// Tools (CurrentTool, ink/inkstore.h).
const int32_t kFirstTool = 25, kLastTool = 30;
const int32_t kWritingPenTool = 25, kPaletteRowTool = 26, kTextTool = 27;
const int32_t kRedInk = 28, kTemplateInk = 29, kEraser = 30;

// An icon: pairs of floats (x, y) in the button's unit square, drawn as
// polylines; x values below -999990 are markers.
const float kIconEnd = -999999.0f;
const float kIconPenLift = -999998.0f;
const float kIconNormalTone = -999997.0f;
const float kIconBlueTint = -999996.0f;
const float kIconGrey = -999995.0f;
struct ControlIcon {
    const float* points;  // x, y pairs up to kIconEnd
};

enum IconName : int32_t {
    kIconPlayAll,
    kIconPlayOne,
    kIconStop,
    kIconUndo,
    kIconRedo,
    kIconFullScreen,
    kIconLeaveFullScreen,
    kIconSize,
    kIconTool25,
    kIconTool26,
    kIconTool27,
    kIconTool28,
    kIconTool29,
    kIconTool30,
    kIconCopy,
    kIconPaste,
    kIconCut,
    kIconAdd,
    kIconPartMenu,
    kIconDelete,
    kIconMoveUp,
    kIconMoveDown,
    kIconMenu,
    kIconCount
};
const ControlIcon* IconFor(IconName name);

struct HandwritingControl {
    int32_t set;
    int32_t id;
    const ControlIcon* icon;
    wchar_t label[32];
    int32_t layer;
    int32_t left, top, right, bottom;
    uint8_t visible, enabled, pressed, checked;
};

struct HandwritingControlTable {
    HandwritingControl records[kControlCapacity];
    int32_t count;
};
extern HandwritingControlTable HandwritingControls;
extern HandwritingControl InertControl;
extern HandwritingControl* PressedControl;

extern int32_t PreviousTool;
extern int32_t SelectToolVariant;  // 28 or 29: the variant the palette shows
extern int32_t ToolChangeTime;
extern uint8_t PaletteRowOpen;
extern int32_t PaletteRowOpenTime;
extern int32_t ToolsInToolbar;  // -1 undecided, 0 under the Palette button, 1 in the toolbar
extern uint8_t PlayAllParts;
extern uint8_t FullScreenActive;
extern uint8_t HandwritingLayoutFrozen;  // the window ignores size changes while its size is animated
extern HWND SavedHandwritingWindow;
extern uint8_t TouchScreenPresent;
extern int32_t TapGuardSince, TapGuardAfter;  // clock values; -1 none
extern uint8_t TipShown;
extern RECT ToolbarMiddleBox;
extern RECT ScrollChevronBoxes[2];  // left, right; y relative to the panel's middle

// What the controls ask of the mode and the frame.
struct ControlHooks {
    // Undo: whether a step exists either way, and running one.
    bool (*undoAvailable)() = nullptr;
    bool (*redoAvailable)() = nullptr;
    void (*undoRedo)(bool undo) = nullptr;
    // Playback: running (the player plays a segment), start, stop; the
    // preview file written from a bar; the player's state word.
    bool (*playbackRunning)() = nullptr;
    void (*startPlayback)(int32_t kind) = nullptr;
    void (*stopPlayback)() = nullptr;
    void (*writePreview)(int32_t fromBar) = nullptr;
    int32_t (*playerState)() = nullptr;
    void (*setPlayPositionFromPoint)(int32_t x, int32_t y) = nullptr;
    // Another part chosen: the play request and its marker stopped and
    // forgotten; the ink's play marker cleared.
    void (*stopPlayRequest)() = nullptr;
    void (*clearInkPlayMarker)() = nullptr;
    // Messages and the preferences file.
    void (*showMessage)(const wchar_t* text) = nullptr;
    bool (*askYesNo)(const wchar_t* text) = nullptr;
    void (*writePreferences)() = nullptr;
    void (*resetAdaptationProfile)() = nullptr;
    // The popup menus: close those of a set (true when one closed), open
    // one at the anchor, rebuild the static ones and the Add part menu.
    bool (*closeMenus)(int32_t set) = nullptr;
    void (*openPopupMenu)(int32_t set, int32_t which, const RECT& anchor) = nullptr;
    void (*rebuildPopupMenus)() = nullptr;
    void (*rebuildAddPartMenu)() = nullptr;
    void (*layoutPaletteRows)() = nullptr;
    // The ink clipboard and selection.
    void (*copyInk)() = nullptr;
    void (*pasteInk)() = nullptr;
    void (*cutInk)() = nullptr;
    void (*clearSelection)() = nullptr;
    // Parts and instruments.
    void (*selectPart)(int32_t part) = nullptr;
    int32_t (*findPartAtY)(int32_t y) = nullptr;  // -1 none
    int32_t (*lastPartOfInstrument)(int32_t part) = nullptr;
    bool (*currentPartRect)(RECT* rect) = nullptr;
    void (*renamePart)(int32_t part) = nullptr;
    void (*deleteInstrument)() = nullptr;
    void (*moveInstrument)(int32_t direction) = nullptr;
    void (*typesetRecognisedBars)() = nullptr;
    // Every bar of the part written again, its notes `interval` semitones
    // higher, into the undo step (a part duplicated transposed); the bars typeset.
    int32_t (*typesetPartTransposed)(void* undoStep, int32_t part, int32_t interval) = nullptr;
    // The title drawn in the toolbar's middle: its score-name and part-name
    // boxes and how compact it is drawn; false while nothing is drawn.
    bool (*titleBoxes)(RECT* scoreName, RECT* partName, int32_t* compactLevel) = nullptr;
    void (*renameScore)() = nullptr;
    bool (*formattedDisplayShown)() = nullptr;
    // Full screen: the frame's full-screen window, the frame made active,
    // the menu tick.
    HWND (*fullScreenWindow)() = nullptr;
    void (*activateFrame)() = nullptr;
    void (*checkFullScreenMenu)(bool on) = nullptr;
    // Touch hardware: the digitizer system metric, and the largest contact
    // count of the touch pointer devices (-1 when Windows cannot enumerate
    // them). Unset: GetSystemMetrics and -1.
    int (*digitizerMetric)() = nullptr;
    int32_t (*touchContacts)() = nullptr;
    // The cursor over a selected stroke of the formatted display.
    bool (*overSelectedStroke)(int32_t x, int32_t y) = nullptr;
};
void SetControlHooks(const ControlHooks& hooks);
ControlHooks GetControlHooks();

// Building and layout.
void BuildHandwritingControls();
void InitControl(HandwritingControl* control, int32_t id, const ControlIcon* icon, int32_t set, int32_t layer,
                 int32_t* position, int32_t y);
HandwritingControl* AddControl(int32_t id, const ControlIcon* icon, int32_t set, int32_t layer,
                               int32_t* position, int32_t y);
HandwritingControl* FindControl(int32_t set, int32_t id);
bool GetControlRect(int32_t set, int32_t id, RECT* rect);
bool IsControlLive(int32_t set, int32_t id);
void SetControlEnabled(int32_t set, int32_t id, bool on, bool* changed);
void SetControlIcon(int32_t set, int32_t id, const ControlIcon* icon);
void MarkPartEditButtonsShown(bool shown);
bool ArePartEditButtonsShown();
HandwritingControl* HitTestControl(int32_t set, int32_t x, int32_t y, int32_t layerQuery);
void PressControl(HandwritingControl* control);
void ReleasePressedControl(bool repaint);

// State kept in step with the score.
void UpdatePartButtonStates(bool repaint);
void UpdateUndoPlayButtonStates(bool repaint);
void UpdatePlayButtonLabel();
void UpdateFormattedPlayButton();
void PlaceAddPartButtons();

// Popup buttons.
void ShowPopupButton(int32_t set, int32_t id, int32_t x, int32_t y, bool repaint);
void ShowSelectionButton(int32_t id, int32_t x, int32_t y);
void ShowPartEditButtons();

// Palette row and tools.
void ShowPaletteRow(bool open, bool repaint);
void SelectTool(int32_t tool, bool repaint, bool keepSelection);
inline bool IsToolId(int32_t id) { return id >= kFirstTool && id <= kLastTool; }
bool IsToolShown(int32_t id);
bool ToolsFitInToolbar();
bool HasMultiTouchScreen();
bool IsPaletteRowAnimating();
bool IsCoveredByPaletteRow(const RECT& rect);

// Drawing into the window's device context; yOffset moves every y.
void DrawHandwritingControls(HDC dc, int32_t set, int32_t layerQuery, int32_t yOffset);
// One control record that is not in the table, its disc at most `alpha`.
void DrawHandwritingControlAt(HDC dc, const HandwritingControl& control, int32_t alpha);

// Full screen and the cursor.
void ToggleFullScreen();
void SetHandwritingCursor();

inline bool IsRectNonEmpty(const RECT& r) {
    return r.left != 0 || r.top != 0 || r.right != 0 || r.bottom != 0;
}

// Invalidates the handwriting window when it exists and is visible.
void InvalidateHandwritingWindow();
// Invalidates a rectangle of it (window pixels, right and bottom excluded).
void InvalidateHandwritingRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// A paint draws only what reaches the rectangle being painted: false when
// nothing of `r` (logical units of dc) lies in dc's clipping region. A small
// repaint then skips the controls, tiles and strokes it does not touch.
// Without a context, true.
bool ReachesPaintedArea(HDC dc, const RECT& r);
