// keypad.cpp: the keypad's key table, its tools and their exclusions, the
// keyboard keys it takes and the looks of its items.
#include "views/keypad.h"

#include <algorithm>
#include <cstring>

#include "foundation/windowslots.h"
#include "views/toolbar.h"

// Maps key positions of five narrow layouts and a wide one to tool codes, and keeps the chosen
// tools in KeypadToolFlags, indexed by code, so that a choice outlives a change of layout. A press
// arrives with the item's state already switched; it releases rival keys, clears excluded flags,
// sets its own flag and then calls the applyKey hook. SelectKeypadLayout goes the other way and
// rebuilds the item states from the flags. While there is a target, the selection is the source,
// and UpdateKeypadFromSelection refills flags, voice and keys from it.
int KeypadLayout = -1, PreviousKeypadLayout = -1;
bool KeypadWideLayout = false;
// Nonzero means the tool with that code is on, even when the present layout has no key for it. A
// code must be checked to lie in 0 to 255 before it is used as an index.
uint8_t KeypadToolFlags[256] = {};
uint8_t KeypadKeyTable[256] = {};

namespace {

const int kBlank = 1000;  // added to the code of a blank, disabled key
const int kNoCode = 18;
const int kVoiceItem = 5, kToggleItem = 9, kClearItem = 10;
const int kFirstLayoutItem = 17, kNextLayoutItem = 21;
const int kTooltipBase = 51000, kKeyTooltipBase = 51010;

// Keys 0, 7 and 11 hold 16, 81 and 80 in each row: the clear key and the two layout keys.
// KeypadPressButton and PressClearTools find these by item number, not by code, so they must keep
// their places.
const int kNarrowKeys[5][kNarrowKeypadKeys] = {
    {16, 6,           8,  7,                14,          13, 12,               81, 0,           3,           4,           80, 74,          2,           1,           29,               128,          5          },
    {16, 87,          51, kBlank + 52,      kBlank + 76, 54, kBlank + 55,      81, 57,          56,          kBlank + 75, 80, 5,           59,          58,          73,               134,
     kBlank + kNoCode                                                                                                                                                                                           },
    {16, kBlank + 60, 63, kBlank + kNoCode, 61,          62, kBlank + kNoCode, 81, kBlank + 64, kBlank + 65,
     kBlank + kNoCode,                                                                                                    80, kBlank + 66, kBlank + 67, kBlank + 68, kBlank + kNoCode, kBlank + 146, 69         },
    {16, 6,           8,  7,                kBlank + 31, 32, 33,               81, 34,          35,          36,          80, 9,           kBlank + 37, kBlank + 38, kBlank + kNoCode, 131,
     39                                                                                                                                                                                                         },
    {16, 40,          41, kBlank + kNoCode, 14,          13, 12,               81, 42,          kBlank + 43, kBlank + 44, 80, 45,          kBlank + 46,
     kBlank + 47,                                                                                                                                                    kBlank + kNoCode, 132,          kBlank + 48},
};
const int kWideKeys[kWideKeypadKeys] = {
    16,
    6,
    8,
    7,
    9,
    34,
    35,
    36,
    32,
    33,
    39,
    131,  // first row
    14,
    13,
    12,
    40,
    41,
    42,
    45,
    kBlank + kNoCode,
    kBlank + kNoCode,
    kBlank + kNoCode,
    54,
    134,  // second row
    4,
    3,
    0,
    1,
    2,
    74,
    57,
    56,
    5,
    59,
    58,
    29,  // third row
    128,
    63,
    61,
    62,
    69,
    87,
    73,
    51,  // fourth row
};

// These lists serve ClearExcludedTools and must agree with GroupOfCode: a code that is in a group
// but in no list keeps its flag when a rival is pressed on another layout. Codes 134 and 132
// belong to groups 1 and 4 but are cleared there by separate lines.
const int kDurationCodes[] = {54, 3, 4, 0, 1, 2, 74, 56, 57};
const int kDotCodes[] = {5, 58, 59};
const int kAccidentalCodes[] = {40, 41, 13, 14, 12, 42, 45};
const int kArticulationCodes[] = {6, 7, 8, 9, 32, 33, 34, 35, 36, 39};
// No key in either table has code 129, yet a press in group 2 clears its flag along with the
// others.
const int kBeamCodes[] = {61, 62, 63, 129};

// Keys of one nonzero group exclude each other. Group 8 excludes the keys of the other groups too,
// and group 0 excludes only group 8.
int GroupOfCode(int code) {
    switch (code) {
    case 56:
    case 57:
    case 74:
    case 2:
    case 1:
    case 0:
    case 3:
    case 4:
    case 54:
    case 134: return 1;
    case 61:
    case 62:
    case 63: return 2;
    case 5:
    case 59:
    case 58: return 3;
    case 14:
    case 13:
    case 12:
    case 40:
    case 41:
    case 42:
    case 45:
    case 132: return 4;
    case 131:
    case 16: return 8;
    default: return 0;
    }
}

// A layout or key out of range reads as 1018, a blank key with code 18, so callers may probe
// without checking bounds first.
int RawKey(int layout, int key) {
    if (layout == kWideKeypad) return key >= 0 && key < kWideKeypadKeys ? kWideKeys[key] : kBlank + kNoCode;
    if (layout < 0 || layout > 4 || key < 0 || key >= kNarrowKeypadKeys) return kBlank + kNoCode;
    return kNarrowKeys[layout][key];
}

int KeyCount(int layout) { return layout == kWideKeypad ? kWideKeypadKeys : kNarrowKeypadKeys; }

KeypadHooks Hooks;
int32_t OwnVoice = -1;

// Returns a reference to the hook's own variable when one is given, so assigning to Voice()
// changes the voice there. OwnVoice stands in otherwise and is -1 until a layout or a voice is
// selected.
int32_t& Voice() { return Hooks.voice ? *Hooks.voice : OwnVoice; }
bool HasTarget() { return Hooks.hasTarget && Hooks.hasTarget(); }
bool InsertModeOn() { return Hooks.insertMode && Hooks.insertMode(); }
void EndInsertMode() {
    if (Hooks.endInsertMode) Hooks.endInsertMode();
}

ToolbarStrip* Strip() { return GetToolbarItems(KeypadWindow); }

// Null for an index outside the strip or when there is no strip. SetState therefore ignores such
// items, and KeypadHandleKey can pass the -1 of an unmapped key straight in.
ToolbarItem* Item(int index) {
    ToolbarStrip* strip = Strip();
    if (!strip || index < 0 || index >= int(strip->items.size())) return nullptr;
    return &strip->items[size_t(index)];
}

void SetState(int index, int16_t state) {
    if (ToolbarItem* item = Item(index)) item->state = state;
}

void Redraw() {
    if (KeypadWindow) InvalidateRect(KeypadWindow, nullptr, FALSE);
}

void ClearFlags(const int* codes, size_t count) {
    for (size_t i = 0; i < count; i++) KeypadToolFlags[codes[i]] = 0;
}
template <size_t N>
void ClearFlags(const int (&codes)[N]) {
    ClearFlags(codes, N);
}

// The tools a key switches off before its own flag is set.
void ClearExcludedTools(int code, int group) {
    if (group == 0 && std::find(std::begin(kArticulationCodes), std::end(kArticulationCodes), code) !=
                          std::end(kArticulationCodes))
        KeypadToolFlags[131] = 0;
    // The duration list contains the pressed code too, so PressKey has to set the key's flag after
    // this call. Pressing 2, for example, zeroes the flags of 54, 3, 4, 0, 1, 2, 74, 56, 57 and
    // 134, and then sets 2 again.
    if (group == 1) {
        ClearFlags(kDurationCodes);
        KeypadToolFlags[134] = 0;
        if (code == 134) KeypadToolFlags[128] = 0;
    }
    if (group == 2) ClearFlags(kBeamCodes);
    if (group == 3) ClearFlags(kDotCodes);
    if (group == 4) {
        ClearFlags(kAccidentalCodes);
        KeypadToolFlags[132] = 0;
    }
    if (code == 131) ClearFlags(kArticulationCodes);
}

// Other checked keys of the pressed key's group (and of group 8) are released.
void ReleaseGroup(int item, int group) {
    ToolbarStrip* strip = Strip();
    if (!strip) return;
    for (int i = kFirstKeypadKey; i < int(strip->items.size()); i++) {
        ToolbarItem& other = strip->items[size_t(i)];
        if (i == item || other.state != kItemChecked) continue;
        int g = KeypadKeyGroup(KeypadLayout, i - kFirstKeypadKey);
        bool release = group == 8 || g == 8 || (group != 0 && g == group);
        if (!release) continue;
        other.state = kItemNormal;
        if (other.code >= 0 && other.code < 256) KeypadToolFlags[other.code] = 0;
    }
}

// With a target the key switches insert mode on or off. Without one it works in two stages: the
// first press clears the tools, and a press with no tool set drops the cursor object.
void PressClearTools() {
    if (HasTarget()) {
        if (InsertModeOn())
            EndInsertMode();
        else if (Hooks.enterInsertMode)
            Hooks.enterInsertMode();
        return;
    }
    // Has to be read before the flags are zeroed, or each press would count as one with no tool
    // set.
    bool any =
        std::any_of(std::begin(KeypadToolFlags), std::end(KeypadToolFlags), [](uint8_t f) { return f; });
    std::memset(KeypadToolFlags, 0, sizeof KeypadToolFlags);
    if (!any && Hooks.dropCursorObject) Hooks.dropCursorObject();
    EndInsertMode();
}

// Expects the item's state to be the new one: checked sets the flag, normal clears it. Blank keys
// do nothing. The clear key has group 8, so ReleaseGroup has already released the other checked
// keys when PressClearTools runs.
void PressKey(int item) {
    ToolbarItem* key = Item(item);
    if (!key) return;
    int code = key->code, group = KeypadKeyGroup(KeypadLayout, item - kFirstKeypadKey);
    if (group == kKeypadBlankGroup) return;
    ReleaseGroup(item, group);
    if (item == kClearItem) {
        key->state = kItemNormal;
        PressClearTools();
        return;
    }
    ClearExcludedTools(code, group);
    if (code >= 0 && code < 256) KeypadToolFlags[code] = key->state == kItemChecked ? 1 : 0;
    if (Hooks.applyKey) Hooks.applyKey(item, code);
}

}  // namespace

// Gives the bare code even for a blank key, 1052 becoming 52, so callers that need a working key
// must also ask KeypadKeyGroup.
int KeypadKeyCode(int layout, int key) {
    int raw = RawKey(layout, key);
    return raw >= kBlank ? raw - kBlank : raw;
}

int KeypadKeyGroup(int layout, int key) {
    int raw = RawKey(layout, key);
    return raw >= kBlank ? kKeypadBlankGroup : GroupOfCode(raw);
}

void SetKeypadHooks(const KeypadHooks& hooks) { Hooks = hooks; }
const KeypadHooks& GetKeypadHooks() { return Hooks; }

bool KeypadLayoutHasTool(int layout) {
    // Starts at 1 because key 0 is the clear key, which stands for no tool.
    for (int k = 1; k < KeyCount(layout); k++) {
        int code = KeypadKeyCode(layout, k);
        if (KeypadKeyGroup(layout, k) != kKeypadBlankGroup && code < 256 && KeypadToolFlags[code])
            return true;
    }
    return false;
}

// Also serves as a refresh when called with the present layout, since it fills codes, skins and
// states again from the flags. KeypadLayout changes only at the end, so the relayout hook still
// sees the old value.
void SelectKeypadLayout(int layout) {
    if (layout < 0 || layout > kWideKeypad) return;
    for (int tab = 0; tab < 5; tab++) SetState(tab, kItemNormal);
    bool wasWide = KeypadLayout == kWideKeypad, wide = layout == kWideKeypad;
    // Runs only when the width changes and a layout was already selected. The strip is fetched
    // after it, so the items filled below are those that stand once the hook is done.
    if (KeypadLayout >= 0 && wasWide != wide && Hooks.relayout) Hooks.relayout(wide);
    if (!wide) SetState(layout, kItemChecked);
    ToolbarStrip* strip = Strip();
    for (int k = 0; strip && k < KeyCount(layout) && kFirstKeypadKey + k < int(strip->items.size()); k++) {
        ToolbarItem& item = strip->items[size_t(kFirstKeypadKey + k)];
        item.code = KeypadKeyCode(layout, k);
        if (KeypadKeyGroup(layout, k) == kKeypadBlankGroup) {
            item.state = kItemDisabled;
            item.skin = 16;
        } else {
            item.skin = 19;
            bool on = k > 0 && item.code < 256 && KeypadToolFlags[item.code];
            item.state = on ? kItemChecked : kItemNormal;
        }
    }
    if (Voice() < 0) Voice() = 0;
    for (int v = 0; v < 4; v++) SetState(kVoiceItem + v, v == Voice() ? kItemChecked : kItemNormal);
    PreviousKeypadLayout = KeypadLayout;
    KeypadLayout = layout;
    KeypadWideLayout = wide;
    Redraw();
}

// Layout changes return early, as SelectKeypadLayout has already set the states and redrawn. Voice
// and tool presses go on to the end, where the selection is read back if there is a target.
void KeypadPressButton(int item) {
    if (item >= 0 && item < 5) {
        SelectKeypadLayout(item);
        return;
    }
    // Items 17 and 21 change layouts only on the narrow keypad; on the wide one they are ordinary
    // tool keys. The step wraps round: from layout 4, (4 + 1) % 5 gives 0.
    if (KeypadLayout != kWideKeypad && (item == kFirstLayoutItem || item == kNextLayoutItem)) {
        SetState(item, kItemNormal);
        SelectKeypadLayout(item == kFirstLayoutItem ? 0 : (KeypadLayout + 1) % 5);
        return;
    }
    if (item == kToggleItem) {
        KeypadWideLayout = !KeypadWideLayout;
        SelectKeypadLayout(KeypadWideLayout ? kWideKeypad : 0);
        if (Hooks.saveSettings) Hooks.saveSettings();
        return;
    }
    if (item >= kVoiceItem && item < kVoiceItem + 4) {
        if (item - kVoiceItem != Voice()) {
            SelectKeypadVoice(item - kVoiceItem);
            // The voice is already stored when the hook runs; the code -2 tells it that a voice
            // was chosen and not a tool.
            if (Hooks.applyKey) Hooks.applyKey(item, -2);
        }
    } else if (item >= kFirstKeypadKey) {
        PressKey(item);
    }
    // The guard matters: without a selection to describe, the update would wipe the tools just
    // chosen.
    if (HasTarget()) UpdateKeypadFromSelection();
    Redraw();
}

void SelectKeypadVoice(int voice) {
    if (voice < 0 || voice > 3) return;
    for (int v = 0; v < 4; v++) SetState(kVoiceItem + v, v == voice ? kItemChecked : kItemNormal);
    Voice() = voice;
    Redraw();
}

int CurrentKeypadVoice() { return Voice(); }

// Changes only the look of the keys. The tool flags stay, so the next SelectKeypadLayout checks
// the same keys again.
void ClearPressedKeypadKeys() {
    ToolbarStrip* strip = Strip();
    if (!strip) return;
    for (size_t i = kFirstKeypadKey + 1; i < strip->items.size(); i++)
        if (strip->items[i].state == kItemChecked) strip->items[i].state = kItemNormal;
    Redraw();
}

void SetKeypadItemChecked(int item, bool checked) {
    SetState(item, checked ? kItemChecked : kItemNormal);
    Redraw();
}

void UpdateKeypadFromSelection() {
    std::memset(KeypadToolFlags, 0, sizeof KeypadToolFlags);
    int voice = Hooks.describeSelection ? Hooks.describeSelection(KeypadToolFlags) : -1;
    if (voice < 0) {
        // Zeroed a second time because the hook may have written flags before it returned a
        // negative voice.
        std::memset(KeypadToolFlags, 0, sizeof KeypadToolFlags);
        voice = 0;
        EndInsertMode();
    }
    SelectKeypadVoice(voice);
    if (KeypadLayout >= 0) SelectKeypadLayout(KeypadLayout);
}

// Returns the item for a virtual key, or -1. Alt with 1 to 4 gives the voice items 5 to 8 on both
// keypads; the other keys count only on the narrow one. F7 to F10 give tabs 0 to 3.
int KeypadItemOfKey(int key, LPARAM lParam, bool wide, bool shift, bool alt) {
    if (alt && key >= '1' && key <= '4') return kVoiceItem + (key - '1');
    if (wide) return -1;
    switch (key) {
    case VK_RETURN: return 25;
    case VK_DIVIDE: return 11;
    case VK_F7:
    case VK_F8:
    case VK_F9:
    case VK_F10: return key - VK_F7;
    case VK_F11:
    case VK_F12: return 4;
    case VK_NUMLOCK: return kClearItem;
    default: break;
    }
    // Bit 24 marks an extended key. The separate arrow and editing keys have it, while the same
    // keys on the number pad do not, so only the pad gets past here. Pad Enter, divide and Num
    // Lock are extended themselves and must be matched above.
    if (lParam & (1 << 24)) return -1;
    switch (key) {
    case VK_CLEAR:
    case VK_NUMPAD5: return 19;
    case VK_PRIOR:
    case VK_NUMPAD9: return 16;
    case VK_NEXT:
    case VK_NUMPAD3: return 24;
    case VK_END:
    case VK_NUMPAD1: return 22;
    case VK_HOME:
    case VK_NUMPAD7: return 14;
    case VK_LEFT:
    case VK_NUMPAD4: return 18;
    case VK_UP:
    case VK_NUMPAD8: return 15;
    case VK_RIGHT:
    case VK_NUMPAD6: return 20;
    case VK_DOWN:
    case VK_NUMPAD2: return 23;
    case VK_INSERT:
    case VK_NUMPAD0: return 26;
    case VK_DELETE:
    case VK_DECIMAL: return 27;
    case VK_MULTIPLY: return 12;
    case VK_ADD: return shift ? kFirstLayoutItem : kNextLayoutItem;
    case VK_SUBTRACT: return 13;
    default: return -1;
    }
}

// True means the key was used up. While keys are blocked, Escape is passed on, but a key that maps
// to an enabled item is swallowed without effect.
bool KeypadHandleKey(int key, LPARAM lParam) {
    if (KeypadLayout < 0 || !Strip()) return false;
    if (key == VK_ESCAPE) {
        if (Hooks.keysBlocked && Hooks.keysBlocked()) return false;
        if (InsertModeOn())
            EndInsertMode();
        else if (Hooks.clearSelection)
            Hooks.clearSelection();
        UpdateKeypadFromSelection();
        return true;
    }
    bool shift = GetKeyState(VK_SHIFT) & 0x8000, alt = GetKeyState(VK_MENU) & 0x8000;
    int item = KeypadItemOfKey(key, lParam, KeypadLayout == kWideKeypad, shift, alt);
    ToolbarItem* target = Item(item);
    if (!target || target->state == kItemDisabled) return false;
    if (item <= kToggleItem && target->state == kItemChecked && HasTarget()) return false;
    if (item == kClearItem && target->state == kItemChecked) {
        EndInsertMode();
        return true;
    }
    if (Hooks.keysBlocked && Hooks.keysBlocked()) return true;
    // Switches the state before the press, because PressKey takes the item's state as the new one.
    target->state = target->state == kItemChecked ? kItemNormal : kItemChecked;
    KeypadPressButton(item);
    return true;
}

void GetKeypadTooltipText(wchar_t* buffer, int item) {
    buffer[0] = 0;
    if (item >= 0 && item < kFirstKeypadKey) {
        LoadStringOrEmpty(buffer, UINT(kTooltipBase + item));
        return;
    }
    int key = item - kFirstKeypadKey;
    if (KeypadLayout < 0 || key < 0 || key >= KeyCount(KeypadLayout)) return;
    int code = KeypadKeyCode(KeypadLayout, key);
    if (code == 146 || code == kNoCode || KeypadKeyGroup(KeypadLayout, key) == kKeypadBlankGroup) return;
    int layout = KeypadLayout;
    if (layout == kWideKeypad) {
        layout = -1;
        // The wide keypad borrows the text of the first narrow layout with a working key of the
        // same code. Its key 4 has code 9, which is found at layout 3, key 12, so those two
        // numbers choose the string.
        for (int l = 0; l < 5 && layout < 0; l++)
            for (int k = 0; k < kNarrowKeypadKeys; k++)
                if (KeypadKeyGroup(l, k) != kKeypadBlankGroup && KeypadKeyCode(l, k) == code) {
                    layout = l;
                    key = k;
                    break;
                }
        if (layout < 0) return;
    }
    LoadStringOrEmpty(buffer, UINT(kKeyTooltipBase + 20 * layout + kFirstKeypadKey + key));
}

// The caller's buffer must hold 80 bytes, terminator included. If the converted text does not fit,
// the conversion fails and the result is an empty string.
void GetKeypadTooltipTextA(char* buffer, int item) {
    wchar_t wide[80];
    GetKeypadTooltipText(wide, item);
    if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, 80, nullptr, nullptr)) buffer[0] = 0;
}
