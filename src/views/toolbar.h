// toolbar.h: the button table and the laid-out items of the program's own
// toolbars (the frame's main toolbar, the strips of the score, page and
// handwriting windows, the keypad), and the floating Play and Stop buttons of
// the score view. The shell creates the windows and adds their items here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// One row of the button table: a key binds its picture, label, command and tooltip.
struct ToolbarButtonDef {
    int32_t key;
    int32_t image;      // index into the renderer's toolbar bitmaps (ToolbarButtonImages)
    uint16_t labelId;   // 0: no label
    int32_t commandId;  // 0: the button's action is done by ToolbarAction
    uint16_t tooltipId;
};
// The row of a key; null when the table has none.
const ToolbarButtonDef* FindToolbarButtonDef(int key);

// Item states and press behaviours. A toggle is clicked as it goes down: the
// drop-down arrows beside the scan and read buttons.
const int16_t kItemNormal = 0, kItemHover = 1, kItemPressed = 2, kItemDisabled = 3, kItemSeparator = 4,
              kItemLabel = 5, kItemChecked = 6;
const int16_t kPushButton = 1, kToggleButton = 2, kAutoRepeatButton = 3;
const int kToolbarItemHeight = 21;

struct ToolbarItem {
    int32_t x, y, width, height, gap;
    int32_t image;
    int32_t code;  // -1 on toolbars
    wchar_t label[64];
    bool visible;
    int16_t state;
    int16_t behaviour;
    int32_t skin;  // 16 toolbar, 19 keypad key
    uint8_t groupIndex, groupSize;
    int32_t key, commandId;
    uint16_t tooltipId;
};

// The items of one toolbar window and the tooltip control its buttons register with.
struct ToolbarStrip {
    HWND window;
    HWND tooltip;
    bool mainToolbar;  // items sit one pixel higher there
    std::vector<ToolbarItem> items;
};

// Starts an empty strip for a toolbar window (an existing strip of the window
// is emptied).
ToolbarStrip* CreateToolbarStrip(HWND window, HWND tooltip, bool mainToolbar);
// The strip of a toolbar window; null for any other window.
ToolbarStrip* GetToolbarItems(HWND window);
// Forgets the strip of a window that is being destroyed.
void ForgetToolbarStrip(HWND window);

// Appends the button of a table key after the last item, its width grown by
// its label (measured in the default GUI font) and by 5, and registers its
// tooltip. groupSize 2 pairs it with the next button as one radio group.
void AddToolbarButton(ToolbarStrip* strip, int gap, int width, int key, int behaviour, int groupSize);
// Appends a text label, or a separator when width is 0.
void AddToolbarLabel(ToolbarStrip* strip, int gap, int width, const wchar_t* text);

// The tooltip text of string `id`, at most 80 characters with the end; the
// text "Unused" and a missing string give an empty text.
void LoadStringOrEmpty(wchar_t* buffer, UINT id);
void LoadStringOrEmptyA(char* buffer, UINT id);

// ---- The floating buttons of a pane ----

struct StripButton {
    bool hidden;
    int32_t x, y, width, height;
    int32_t image;
    int32_t state;  // 0 normal, 1 hover, 2 pressed
    int32_t commandId;
    uint16_t tooltipId;
    int32_t key;
};
// The score view's Play and Stop buttons.
extern std::vector<StripButton> ScoreStripButtons;

// Appends a 22 x 22 button for a table key at (x, 1) of the score view's strip.
void AddStripButton(int x, int key);
// The score view's strip on CurrentDrawDC with its top-left corner at (x, y):
// the black translucent backdrop (its right edge slanting out at the top),
// then the buttons, hovered and pressed ones on their frame.
void DrawButtonStripBackdrop(int x, int y);
void DrawButtonStrip(int x, int y);
// Sets every button's state from the point (hover, or pressed while the left
// button is down) of `pane`: its client x plus the pane's horizontal scroll
// position scrollX, and its client y (the strip floats at the pane's top-left
// corner whatever the scroll). The pane is invalidated when a state changed
// and the hovered button's tip shows in the status bar. True when a button
// lies under the point.
bool ButtonStripHover(std::vector<StripButton>& strip, HWND pane, int scrollX, int x, int y);
// The index of the visible button under such a point, -1 for none; the
// states stay as they are.
int StripButtonAt(const std::vector<StripButton>& strip, HWND pane, int scrollX, int x, int y);
// The score view's clickable rectangles are its strip's buttons: the index of
// the one under the point of the scrolled view (client pixels plus the
// scroll positions), -1 for none. A press there starts no drag.
int FindClickableRectangle(int x, int y);
// The score strip's first hovered or pressed button is clicked: its command is
// posted to the frame. False when no button is hovered.
bool ClickHoveredStripButton();
// Registers the tooltips of the visible buttons again on the pane's tooltip control.
void AddButtonStripTooltips(std::vector<StripButton>& strip, HWND pane, HWND tooltip);

// ---- Drawing, hover and presses of the toolbar items ----

// The action of a button without a command (page steps, drop-down menus);
// false for a key it does not handle.
bool ToolbarAction(int key, HWND window, const ToolbarItem& item);
// The shell's popup menus of the two drop-down arrows; null when a menu is
// switched off or not built.
struct ToolbarPopupMenus {
    HMENU (*scanOptions)() = nullptr;
    HMENU (*readAndPlace)() = nullptr;
};
void SetToolbarPopupMenus(const ToolbarPopupMenus& menus);
// Tests count the actions a click runs: null restores ToolbarAction.
using ToolbarActionRoutine = bool (*)(int key, HWND window, const ToolbarItem& item);
void SetToolbarActionForTesting(ToolbarActionRoutine routine);

// The auto-repeat of a held button: the press starts window timer
// kToolbarRepeatTimer at 300 ms with the first repeat pending; the toolbar's
// window procedure re-arms it at 50 ms and repeats the press on every tick.
const UINT_PTR kToolbarRepeatTimer = 1000;
struct ToolbarRepeatState {
    bool active;
    bool firstPending;
};
extern ToolbarRepeatState ToolbarRepeat;

// Draws item `index` of the strip on CurrentDrawDC: face colour, the hover,
// pressed or checked frame, then its picture and label.
void DrawToolbarItem(const ToolbarStrip* strip, int index);
// The pointer over a toolbar window at client (x, y): mode 1 hovers, mode 2
// presses. Toggle items are clicked as they go down; an auto-repeat item
// starts its timer.
void ToolbarPointerAt(int x, HWND window, int y, int mode);
// The left button went up at (x, y): the hot item under the pointer is
// clicked (its command posted to the frame, or its action run). (-1, -1)
// repeats the press of the held auto-repeat item.
void ToolbarPointerUp(int x, HWND window, int y);
// The pointer left the toolbars: the hot item loses its hover look.
void ClearToolbarHover();
// After an auto-repeat: the held item of the window shows hover again.
void RedrawPressedToolbarItem(HWND window);
// The window and index of the item showing hover or pressed; null window for none.
struct ToolbarHotItem {
    HWND window;
    int index;
    bool captured;
};
ToolbarHotItem CurrentToolbarHotItem();
