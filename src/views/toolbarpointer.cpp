// toolbarpointer.cpp: drawing the toolbar items, and their hover, press and
// click by the pointer. One item at a time, in whichever toolbar, is the hot
// item that shows hover or pressed.
#include <algorithm>
#include <utility>

#include "render/drawingresources.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/keypad.h"
#include "views/keypaddraw.h"
#include "views/toolbar.h"

// Finds the toolbar item under the pointer, gives it a hover, pressed or checked look and turns a
// release into a command. ToolbarPointerAt records the item in Hot, and ToolbarPointerUp clicks it
// only when the release falls on that same item. Looks are changed for a whole radio group at once
// and repainted through RedrawItems, which lends its window DC to DrawToolbarItem as
// CurrentDrawDC. A held auto-repeat item also sets ToolbarRepeat, and while that is active a
// release leaves Hot in place.
ToolbarRepeatState ToolbarRepeat = {false, false};

namespace {

const int kFaceColour = 16, kLightColour = 17, kShadowColour = 18;
const int kImageSize = 16;
const UINT kFirstRepeatMs = 300;
// Keypad toggles among its first items keep their checked look when pressed again.
const int kKeypadStickyItems = 11;

// A null window with index -1 means no item is hot. While captured is set, the button went down on
// the item, and pointer moves change only that item's look.
ToolbarHotItem Hot = {nullptr, -1, false};
ToolbarActionRoutine ActionRoutine = ToolbarAction;

// The item is looked up again on each call, because the strip may have been forgotten or emptied
// since Hot was set; both cases give null.
ToolbarItem* HotItem() {
    ToolbarStrip* strip = GetToolbarItems(Hot.window);
    if (!strip || Hot.index < 0 || Hot.index >= int(strip->items.size())) return nullptr;
    return &strip->items[size_t(Hot.index)];
}

// The first enabled item whose rectangle, edges included, holds the point; -1 for none.
int ItemAt(const ToolbarStrip* strip, int x, int y) {
    for (size_t i = 0; i < strip->items.size(); i++) {
        const ToolbarItem& item = strip->items[i];
        // States 3 to 5 (disabled, separator, label) take no pointer. Checked is 6, above them, so
        // it needs its own exception to stay clickable.
        if (item.state >= kItemDisabled && item.state != kItemChecked) continue;
        // With x 10 and width 20 the item holds 10 to 30. Where two items touch at 30, the earlier
        // one in the strip wins.
        if (x >= item.x && x <= item.x + item.width && y >= item.y && y <= item.y + item.height)
            return int(i);
    }
    return -1;
}

// The indexes of the item's radio group (the item alone when its group has one member).
std::pair<int, int> GroupOf(const ToolbarStrip* strip, int index) {
    const ToolbarItem& item = strip->items[size_t(index)];
    if (item.groupSize < 2) return {index, index};
    // groupIndex counts from 1: the second of a pair at index 5 gives first 4 and last 5. The
    // bounds keep the range inside the strip when the rest of the group has not been added.
    int first = index - (item.groupIndex - 1);
    int last = std::min(first + item.groupSize - 1, int(strip->items.size()) - 1);
    return {std::max(first, 0), last};
}

bool SameGroup(const ToolbarStrip* strip, int a, int b) {
    if (a < 0 || b < 0) return false;
    // The size test is needed because an item without a group has the same range as itself and
    // would otherwise count as a group.
    return GroupOf(strip, a) == GroupOf(strip, b) && strip->items[size_t(a)].groupSize > 1;
}

// Redraws the items first..last of the strip on its window, under GdiMutex
// with the palette selected.
void RedrawItems(const ToolbarStrip* strip, int first, int last) {
    if (!strip || !IsWindow(strip->window)) return;
    GdiMutexLock lock;
    HDC dc = GetDC(strip->window);
    HPALETTE oldPalette = ProgramPalette ? SelectPalette(dc, ProgramPalette, FALSE) : nullptr;
    // DrawToolbarItem paints on CurrentDrawDC, so the global is swapped and put back while
    // GdiMutex is still held.
    HDC oldDC = CurrentDrawDC;
    CurrentDrawDC = dc;
    for (int i = first; i <= last; i++) DrawToolbarItem(strip, i);
    CurrentDrawDC = oldDC;
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    ReleaseDC(strip->window, dc);
}

// Sets the look of an item and of the rest of its radio group, and redraws them.
void SetGroupState(ToolbarStrip* strip, int index, int16_t state, bool keepChecked) {
    // Members of a group share one state, so a pair lights up and goes dark together.
    auto [first, last] = GroupOf(strip, index);
    for (int i = first; i <= last; i++) {
        ToolbarItem& item = strip->items[size_t(i)];
        if (keepChecked && item.state == kItemChecked) continue;
        item.state = state;
    }
    RedrawItems(strip, first, last);
}

// The look a press (2) or hover (1) gives the item; toggles check and uncheck.
int16_t LookFor(const ToolbarStrip* strip, int index, int mode) {
    const ToolbarItem& item = strip->items[size_t(index)];
    // Modes 1 and 2 have the values of kItemHover and kItemPressed, so for other buttons the mode
    // is already the look.
    if (item.behaviour != kToggleButton) return int16_t(mode);
    bool shownDown = item.state == kItemPressed || item.state == kItemChecked;
    // A second press lets a toggle up again, except for the first keypad items, which stay
    // checked.
    if (mode == 2 && shownDown)
        return strip->window == KeypadWindow && index < kKeypadStickyItems ? kItemChecked : kItemNormal;
    // A toggle pressed without a hover before it falls through to kItemPressed; ClearHover then
    // turns that into checked.
    if (mode == 2 && item.state == kItemHover) return kItemChecked;
    if (mode == 1 && shownDown) return kItemChecked;
    return int16_t(mode);
}

// While the button is held on the hot item only its own look follows the pointer.
void FollowHeldItem(ToolbarStrip* strip, int under) {
    ToolbarItem* hot = HotItem();
    // Toggles are left out because their click is complete as soon as they go down.
    if (!hot || hot->behaviour == kToggleButton) return;
    int16_t want = under == Hot.index ? kItemPressed : kItemHover;
    // Sliding off the item turns pressed into hover, and sliding back presses it again. An item
    // that is not pressed is left alone when the pointer is elsewhere.
    if (hot->state == want || (want == kItemHover && hot->state != kItemPressed)) return;
    hot->state = want;
    RedrawItems(strip, Hot.index, Hot.index);
}

void ClearHover() {
    ToolbarStrip* strip = GetToolbarItems(Hot.window);
    ToolbarItem* hot = HotItem();
    // A button can be greyed while it is hot; resetting it here would enable it again.
    if (hot && hot->state != kItemDisabled) {
        int16_t state = kItemNormal;
        // A single toggle that is down stays down as checked. Members of a radio group go back to
        // normal.
        if (hot->groupSize < 2 && hot->behaviour == kToggleButton && hot->state == kItemPressed)
            state = kItemChecked;
        else if (hot->groupSize < 2 && hot->state == kItemChecked)
            state = kItemChecked;
        SetGroupState(strip, Hot.index, state, false);
    }
    // This also drops captured, so the next pointer move looks for a new item.
    Hot = {nullptr, -1, false};
}

// The item's command goes to the frame; a button without one runs its action.
void Activate(HWND window, int index, const ToolbarItem& item) {
    // Keypad keys are known by their index in the strip, so their command id is not looked at.
    if (window == KeypadWindow) {
        KeypadPressButton(index);
        return;
    }
    if (item.commandId) {
        // Posting lets the pointer handling return before the frame runs the command.
        PostMessageW(MainFrameWindow, WM_COMMAND, WPARAM(item.commandId), 0);
        return;
    }
    ActionRoutine(item.key, window, item);
}

void FillBox(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    // Right and bottom are exclusive, as in FillRect, so a line one pixel wide passes left + 1.
    RECT box = {left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &box, brush);
    DeleteObject(brush);
}

void DrawSlice(HDC dc, HDC source, HBITMAP slice, int x, int y, int width, int height) {
    BITMAP info{};
    if (!slice || !GetObjectW(slice, sizeof info, &info)) return;
    HGDIOBJ old = SelectObject(source, slice);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, x, y, width, height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(source, old);
}

// The hover or pressed frame from the skin slices: caps of 2 pixels at the
// outer ends of a group, 1 pixel between its members.
bool DrawSkin(HDC dc, const ToolbarItem& item, bool pressed) {
    // Slices 0 to 2 are the left, middle and right of the hover frame, 3 to 5 those of the pressed
    // one. False is returned before anything is drawn, so the caller can draw the bevel instead.
    int base = pressed ? 3 : 0;
    if (item.skin != 16 || !ToolbarFrameImages[base] || !ToolbarFrameImages[base + 1]) return false;
    // In a pair the first member gets caps of 2 and 1, the second 1 and 2. A first member 40 wide
    // thus has a middle of 37.
    int left = item.groupIndex <= 1 ? 2 : 1;
    int right = item.groupIndex >= item.groupSize && item.width >= 11 ? 2 : 1;
    HDC source = CreateCompatibleDC(dc);
    DrawSlice(dc, source, ToolbarFrameImages[base], item.x, item.y, left, item.height);
    DrawSlice(dc, source, ToolbarFrameImages[base + 1], item.x + left, item.y, item.width - left - right,
              item.height);
    DrawSlice(dc, source, ToolbarFrameImages[base + 2], item.x + item.width - right, item.y, right,
              item.height);
    DeleteDC(source);
    return true;
}

void DrawBevel(HDC dc, const ToolbarItem& item, bool pressed) {
    COLORREF light = ColourTable[kLightColour], dark = ColourTable[kShadowColour];
    if (pressed) std::swap(light, dark);
    int right = item.x + item.width - 1, bottom = item.y + item.height - 1;
    FillBox(dc, item.x, item.y, right + 1, item.y + 1, light);
    FillBox(dc, item.x, item.y, item.x + 1, bottom + 1, light);
    // The bottom and right edges come last and so own the corners they share with the other two.
    FillBox(dc, item.x, bottom, right + 1, bottom + 1, dark);
    FillBox(dc, right, item.y, right + 1, bottom + 1, dark);
}

void DrawContent(HDC dc, const ToolbarItem& item, int shift) {
    bool disabled = item.state == kItemDisabled;
    UINT look = disabled ? DSS_DISABLED : DSS_NORMAL;
    // For an item at x 10 the picture starts at 13 and the label at 31; without a picture the
    // label starts at 13.
    int x = item.x + 3 + shift;
    if (item.image >= 0 && item.image < kToolbarButtonImageCount && ToolbarButtonImages[item.image]) {
        int y = item.y + (item.height - kImageSize) / 2 + shift;
        DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(ToolbarButtonImages[item.image]), 0, x, y,
                   kImageSize, kImageSize, DST_BITMAP | look);
        x += kImageSize + 2;
    }
    if (!item.label[0]) return;
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, item.label, lstrlenW(item.label), &size);
    // The label is placed from the bottom edge up, not centred like the picture.
    int y = item.y + item.height - size.cy - 3 + shift;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(item.label), WPARAM(lstrlenW(item.label)), x, y,
               size.cx, size.cy, DST_TEXT | look);
    SelectObject(dc, oldFont);
}

}  // namespace

ToolbarHotItem CurrentToolbarHotItem() { return Hot; }

void DrawToolbarItem(const ToolbarStrip* strip, int index) {
    HDC dc = CurrentDrawDC;
    if (!dc || !strip || index < 0 || index >= int(strip->items.size())) return;
    const ToolbarItem& item = strip->items[size_t(index)];
    if (!item.visible) return;
    // The null test keeps a strip without a window from matching a keypad that does not exist.
    if (strip->window && strip->window == KeypadWindow) {
        DrawKeypadItem(dc, item, index);
        return;
    }
    if (item.state == kItemSeparator || item.width == 0) {
        if (item.state != kItemSeparator) return;
        FillBox(dc, item.x, item.y, item.x + 1, item.y + item.height, ColourTable[kShadowColour]);
        FillBox(dc, item.x + 1, item.y, item.x + 2, item.y + item.height, ColourTable[kLightColour]);
        return;
    }
    if (item.width < 1 || (item.state == kItemLabel && !item.label[0])) return;
    // The face is filled first to wipe the frame and the shifted content of the previous state.
    FillBox(dc, item.x, item.y, item.x + item.width, item.y + item.height, ColourTable[kFaceColour]);
    bool pressed = item.state == kItemPressed || item.state == kItemChecked;
    if (item.state == kItemHover || pressed) {
        if (!DrawSkin(dc, item, pressed)) DrawBevel(dc, item, pressed);
    }
    DrawContent(dc, item, pressed ? 1 : 0);
}

void ToolbarPointerAt(int x, HWND window, int y, int mode) {
    ToolbarStrip* strip = GetToolbarItems(window);
    if (!strip) return;
    int under = ItemAt(strip, x, y);
    if (Hot.captured && Hot.window == window && HotItem()) {
        FollowHeldItem(strip, under);
        return;
    }
    if (under < 0) {
        if (Hot.window) ClearHover();
        return;
    }
    ToolbarItem& item = strip->items[size_t(under)];
    int16_t look = LookFor(strip, under, mode);
    bool sameWindow = Hot.window == window;
    // Hovering from one member of a radio group to the other keeps the group lit as it is.
    if (sameWindow && mode != 2 && SameGroup(strip, Hot.index, under)) return;
    if (!sameWindow || Hot.index != under || item.state != look) {
        // Within one group no clearing is needed, since SetGroupState rewrites every member.
        if (Hot.window && !(sameWindow && SameGroup(strip, Hot.index, under))) ClearHover();
        SetGroupState(strip, under, look, false);
        Hot = {window, under, false};
    }
    if (mode != 2) return;
    Hot.captured = true;
    // A repeat that is already active keeps its timer and its pending state.
    if (item.behaviour == kAutoRepeatButton && !ToolbarRepeat.active) {
        ToolbarRepeat = {true, true};
        SetTimer(window, kToolbarRepeatTimer, kFirstRepeatMs, nullptr);
    }
    if (item.behaviour == kToggleButton) {
        // ClearHover empties Hot, so it is set again for the release test in ToolbarPointerUp to
        // pass. Hot is emptied once more afterwards, so the real button release finds no hot item
        // and does not click a second time.
        ClearHover();
        Hot = {window, under, false};
        ToolbarPointerUp(x, window, y);
        ReleaseCapture();
        Hot = {nullptr, -1, false};
    }
}

void ToolbarPointerUp(int x, HWND window, int y) {
    ToolbarStrip* strip = GetToolbarItems(window);
    if (!strip) return;
    if (x == -1 && y == -1) {
        ToolbarItem* hot = Hot.window == window ? HotItem() : nullptr;
        // Once the pointer has slid off, the held item shows hover, so the repeat pauses until it
        // is pressed again.
        if (hot && hot->state == kItemPressed) Activate(window, Hot.index, *hot);
        return;
    }
    int under = ItemAt(strip, x, y);
    // Letting go anywhere but on the hot item cancels the press.
    if (Hot.window != window || under != Hot.index || under < 0) {
        ClearHover();
        return;
    }
    // A copy keeps the item handed to Activate independent of the strip, whose items may change
    // while the action runs.
    ToolbarItem item = strip->items[size_t(under)];
    // During a repeat the item stays hot so that RedrawPressedToolbarItem can still find it and
    // return it to hover.
    if (!ToolbarRepeat.active) ClearHover();
    // ClearHover has already reset a group, so this matters when a repeat made it be skipped.
    if (window != KeypadWindow && item.groupSize > 1) SetGroupState(strip, under, kItemNormal, false);
    Activate(window, under, item);
}

void ClearToolbarHover() { ClearHover(); }

void RedrawPressedToolbarItem(HWND window) {
    ToolbarItem* hot = Hot.window == window ? HotItem() : nullptr;
    // The hold ends even when the hot item belongs to another window or is no longer pressed.
    Hot.captured = false;
    if (!hot || hot->state != kItemPressed) return;
    hot->state = kItemHover;
    RedrawItems(GetToolbarItems(window), Hot.index, Hot.index);
}

void SetToolbarActionForTesting(ToolbarActionRoutine routine) {
    ActionRoutine = routine ? routine : ToolbarAction;
}
