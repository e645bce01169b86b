// toolbar.cpp: the button table, toolbar item layout and the score view's strip buttons.
#include "views/toolbar.h"

#include <commctrl.h>

#include <algorithm>
#include <list>
#include <string>

#include "resources/resourceids.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"

std::vector<StripButton> ScoreStripButtons;

namespace {

const int kTipBase = IDS_TOOLBAR_TIP_BASE, kLabelBase = IDS_TOOLBAR_LABEL_BASE;
const int kToolbarSkin = 16;
const int kStripButtonSize = 22;
const int kStripTooltipChars = 64;  // of a strip button's tip in the status bar
// The program loads the common controls without a manifest (version 5),
// which refuses a TOOLINFO that holds the version-6 lpReserved field: tools
// registered with the full size never show their tips.
const UINT kToolInfoSize = TTTOOLINFOW_V2_SIZE;

struct ButtonRow {
    int key;
    bool labelled;
    int command;
};

// The buttons the shell places, by key; tooltip and label texts are numbered from the key.
const ButtonRow kButtonRows[] = {
    {0,  false, IDM_OPEN                  },
    {1,  true,  40014                     }, // Scan Pages
    {2,  false, 0                         }, // more scanning options (drop-down)
    {5,  false, IDM_PREFERENCES           },
    {6,  false, IDM_HELP                  },
    {7,  false, IDM_VELKORANT_ON_THE_WEB  },
    {8,  false, IDM_PLACE_AT_END_OF_SCORE },
    {9,  false, 0                         }, // read and place (drop-down)
    {10, false, 0                         }, // previous scanned page
    {11, false, 0                         }, // next scanned page
    {13, false, IDM_ZOOM_TO_FIT           },
    {14, false, 42083                     }, // zoom to 50 %
    {15, false, 42084                     }, // zoom to 100 %
    {16, false, 42009                     }, // turn upside down
    {17, false, 42026                     }, // turn anticlockwise
    {18, true,  42007                     }, // re-scan
    {19, false, 0                         }, // previous score page
    {20, false, 0                         }, // next score page
    {21, false, 42002                     }, // save
    {22, true,  42068                     }, // send to the notation program
    {24, false, IDM_PRINT                 },
    {26, false, IDM_ZOOM_TO_FIT           },
    {27, false, 42084                     },
    {28, false, 42085                     }, // zoom to 200 %
    {29, true,  42072                     }, // transpose
    {30, true,  42028                     }, // play or pause
    {34, true,  42007                     }, // scan the selected region
    {35, false, IDM_PERFORMANCE_MODE      },
    {36, true,  IDM_OPEN_PDFS             },
    {37, false, 42275                     }, // turn clockwise
    {38, true,  42276                     }, // locate staves
    {39, true,  42293                     }, // rescore
    {40, true,  42244                     }, // stop
    {41, true,  IDM_NEW_SCRIVLET_SCORE    },
    {42, true,  IDM_CREATE_FORMATTED_SCORE},
    {46, true,  IDM_CREATE_SCRIVLET_SCORE },
    {47, false, IDM_SCRIVLET_HELP         },
    {49, true,  IDM_SAVE_MUSICXML         },
};

std::vector<ToolbarButtonDef> BuildTable() {
    // Each button has a picture of its own among the renderer's toolbar bitmaps, in table order.
    std::vector<ToolbarButtonDef> table;
    int image = 0;
    for (const ButtonRow& row : kButtonRows)
        table.push_back({row.key, image++, uint16_t(row.labelled ? kLabelBase + row.key : 0), row.command,
                         uint16_t(kTipBase + row.key)});
    return table;
}

const std::vector<ToolbarButtonDef>& Table() {
    static const std::vector<ToolbarButtonDef> table = BuildTable();
    return table;
}

// A list, so that a strip's address stays valid while others are added.
std::list<ToolbarStrip>& Strips() {
    static std::list<ToolbarStrip> strips;
    return strips;
}

int ToolbarTextWidth(const std::wstring& text) {
    if (text.empty()) return 0;
    HDC dc = GetDC(MainFrameWindow);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(MainFrameWindow, dc);
    return size.cx;
}

// x of the next item: after the previous one with the gap, one pixel more behind a separator.
int NextItemX(const ToolbarStrip& strip, int gap) {
    if (strip.items.empty()) return gap;
    const ToolbarItem& last = strip.items.back();
    return gap + 1 + last.x + last.width + (last.width == 0 ? 1 : 0);
}

ToolbarItem NewItem(const ToolbarStrip& strip, int gap, int width, const wchar_t* text) {
    ToolbarItem item{};
    item.x = NextItemX(strip, gap);
    item.y = strip.mainToolbar ? 1 : 2;
    item.width = width;
    item.height = kToolbarItemHeight;
    item.gap = gap;
    item.image = -1;
    item.code = -1;
    if (text) lstrcpynW(item.label, text, 64);
    item.visible = true;
    item.skin = kToolbarSkin;
    item.groupIndex = item.groupSize = 1;
    return item;
}

void AddTool(HWND tooltip, HWND window, UINT id, const RECT& box) {
    if (!tooltip) return;
    TOOLINFOW info{};
    info.cbSize = kToolInfoSize;
    info.uFlags = TTF_SUBCLASS;
    info.hwnd = window;
    info.uId = id;
    info.rect = box;
    info.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void RemoveTool(HWND tooltip, HWND window, UINT id) {
    if (!tooltip) return;
    TOOLINFOW info{};
    info.cbSize = kToolInfoSize;
    info.hwnd = window;
    info.uId = id;
    SendMessageW(tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace

const ToolbarButtonDef* FindToolbarButtonDef(int key) {
    for (const ToolbarButtonDef& row : Table())
        if (row.key == key) return &row;
    return nullptr;
}

ToolbarStrip* CreateToolbarStrip(HWND window, HWND tooltip, bool mainToolbar) {
    // Strips of windows that have gone meanwhile are dropped here.
    Strips().remove_if([](const ToolbarStrip& strip) { return !IsWindow(strip.window); });
    ToolbarStrip* strip = GetToolbarItems(window);
    if (!strip) strip = &Strips().emplace_back();
    *strip = {window, tooltip, mainToolbar, {}};
    return strip;
}

ToolbarStrip* GetToolbarItems(HWND window) {
    if (!window) return nullptr;
    for (ToolbarStrip& strip : Strips())
        if (strip.window == window) return &strip;
    return nullptr;
}

void ForgetToolbarStrip(HWND window) {
    Strips().remove_if([window](const ToolbarStrip& strip) { return strip.window == window; });
}

void AddToolbarButton(ToolbarStrip* strip, int gap, int width, int key, int behaviour, int groupSize) {
    const ToolbarButtonDef* row = FindToolbarButtonDef(key);
    std::wstring label = row && row->labelId ? ResourceString(row->labelId) : L"";
    width += ToolbarTextWidth(label);
    if (width > 0) width += 5;
    ToolbarItem item = NewItem(*strip, gap, width, label.c_str());
    item.state = width == 0 ? kItemSeparator : kItemNormal;
    item.behaviour = int16_t(behaviour);
    item.groupSize = uint8_t(groupSize);
    // The members of a group are counted from 1 in the order they were added.
    if (!strip->items.empty()) {
        const ToolbarItem& last = strip->items.back();
        if (groupSize > 1 && last.groupSize == groupSize && last.groupIndex < last.groupSize)
            item.groupIndex = uint8_t(last.groupIndex + 1);
    }
    item.key = key;
    if (row) {
        item.image = row->image;
        item.commandId = row->commandId;
        item.tooltipId = row->tooltipId;
    }
    strip->items.push_back(item);
    RECT box = {item.x, item.y, item.x + item.width, item.y + item.height};
    if (item.tooltipId) AddTool(strip->tooltip, strip->window, item.tooltipId, box);
}

void AddToolbarLabel(ToolbarStrip* strip, int gap, int width, const wchar_t* text) {
    width += 6;
    if (width > 0) width -= 1;
    ToolbarItem item = NewItem(*strip, gap, width, text);
    item.state = width == 0 ? kItemSeparator : kItemLabel;
    strip->items.push_back(item);
}

void LoadStringOrEmpty(wchar_t* buffer, UINT id) {
    const int kTipChars = 80;
    if (!LoadStringW(AppInstance, id, buffer, kTipChars) || lstrcmpW(buffer, L"Unused") == 0) buffer[0] = 0;
}

void LoadStringOrEmptyA(char* buffer, UINT id) {
    wchar_t wide[80];
    LoadStringOrEmpty(wide, id);
    if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, 80, nullptr, nullptr)) buffer[0] = 0;
}

void AddStripButton(int x, int key) {
    const ToolbarButtonDef* row = FindToolbarButtonDef(key);
    StripButton button{};
    button.x = x;
    button.y = 1;
    button.width = button.height = kStripButtonSize;
    button.image = row ? row->image : -1;
    button.commandId = row ? row->commandId : 0;
    button.tooltipId = row ? row->tooltipId : 0;
    button.key = key;
    ScoreStripButtons.push_back(button);
}

int StripButtonAt(const std::vector<StripButton>& strip, HWND pane, int scrollX, int x, int y) {
    RECT client{};
    GetClientRect(pane, &client);
    if (client.bottom - 26 - 4 < 32) return -1;  // a pane too low for the strip shows none
    for (size_t i = 0; i < strip.size(); i++) {
        const StripButton& button = strip[i];
        if (button.hidden) continue;
        int left = scrollX + button.x + 3, right = scrollX + button.x + button.width + 6;
        int top = button.y + 3, bottom = button.y + button.height + 5;
        if (x >= left && x <= right && y >= top && y <= bottom) return int(i);
    }
    return -1;
}

bool ButtonStripHover(std::vector<StripButton>& strip, HWND pane, int scrollX, int x, int y) {
    const int hit = StripButtonAt(strip, pane, scrollX, x, y);
    bool changed = false;
    for (size_t i = 0; i < strip.size(); i++) {
        int state = int(i) != hit ? 0 : (GetKeyState(VK_LBUTTON) & 0x8000) ? kItemPressed : kItemHover;
        changed |= strip[i].state != state;
        strip[i].state = state;
    }
    if (hit >= 0 && IsLiveWindow(StatusBarWindow) && StatusBarWindow != MainFrameWindow) {
        wchar_t tip[80];
        LoadStringOrEmpty(tip, strip[size_t(hit)].tooltipId);
        tip[kStripTooltipChars] = 0;
        SetWindowTextW(StatusBarWindow, tip);
        InvalidateRect(StatusBarWindow, nullptr, FALSE);
    }
    if (changed) InvalidateRect(pane, nullptr, FALSE);
    return hit >= 0;
}

int FindClickableRectangle(int x, int y) {
    if (!IsLiveWindow(ScoreViewWindow)) return -1;
    return StripButtonAt(ScoreStripButtons, ScoreViewWindow, ScoreViewScroll.x, x, y - ScoreViewScroll.y);
}

bool ClickHoveredStripButton() {
    for (StripButton& button : ScoreStripButtons) {
        if (button.state != kItemHover && button.state != kItemPressed) continue;
        button.state = kItemHover;
        if (button.commandId) PostMessageW(MainFrameWindow, WM_COMMAND, WPARAM(button.commandId), 0);
        return true;
    }
    return false;
}

void AddButtonStripTooltips(std::vector<StripButton>& strip, HWND pane, HWND tooltip) {
    RECT client{};
    GetClientRect(pane, &client);
    bool shown = client.bottom - 26 >= 32;
    for (const StripButton& button : strip) {
        if (!button.tooltipId) continue;
        RemoveTool(tooltip, pane, button.tooltipId);
        if (!shown || button.hidden) continue;
        RECT box = {button.x + 4, button.y + 4, button.x + button.width + 4, button.y + button.height + 4};
        AddTool(tooltip, pane, button.tooltipId, box);
    }
}
