// keypad.h: the keypad window's tools. The keypad mirrors the numeric pad:
// five narrow layouts reached by tabs and one wide layout with most keys at
// once. A pressed key is a tool that stays on (KeypadToolFlags, one flag per
// key code); pressing it with notes selected changes them at once, with
// nothing selected the next click enters a note with the pressed tools. The
// shell builds the items (items 0..4 tabs, 5..8 voices, 9 the layout toggle,
// keys from 10); this module gives them their codes and looks. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

// 0..4 the narrow layouts, 5 the wide one; -1 before the keypad is laid out.
extern int KeypadLayout, PreviousKeypadLayout;
// The wide layout is shown; the shell keeps it as "Use Merrowdale Keypad" of
// the general settings.
extern bool KeypadWideLayout;
// 1 while the tool of that code is on.
extern uint8_t KeypadToolFlags[256];
// Kept for the shell, which clears it with the keypad's other state.
extern uint8_t KeypadKeyTable[256];

const int kWideKeypad = 5;
const int kFirstKeypadKey = 10;
const int kNarrowKeypadKeys = 18, kWideKeypadKeys = 44;
const int kKeypadBlankGroup = 9;

// The code and group of key `key` (0-based from item 10) of a layout; a blank
// key is of group 9. Code 18 for a key outside the layout.
int KeypadKeyCode(int layout, int key);
int KeypadKeyGroup(int layout, int key);

// What the keypad needs of the score editor and the shell; unset entries
// answer as a program with nothing selected.
struct KeypadHooks {
    // A current object or a selection exists.
    bool (*hasTarget)() = nullptr;
    // A pressed key (or voice button, code -2) applies to the selection or the cursor object.
    void (*applyKey)(int item, int code) = nullptr;
    bool (*insertMode)() = nullptr;
    void (*enterInsertMode)() = nullptr;
    void (*endInsertMode)() = nullptr;
    // Drops the cursor object (its box repainted).
    void (*dropCursorObject)() = nullptr;
    // Esc without insert mode: selection, cursor object and highlighted bad bar dropped.
    void (*clearSelection)() = nullptr;
    // Fills the flags that describe the selected notes and rests (or the cursor
    // object); the voice to show, -1 when no note or rest describes them.
    int (*describeSelection)(uint8_t flags[256]) = nullptr;
    // Keys are taken without effect: Performance Mode, playing, a held pause, a drag.
    bool (*keysBlocked)() = nullptr;
    void (*saveSettings)() = nullptr;
    // The keypad window is placed anew for a narrow or the wide layout.
    void (*relayout)(bool wide) = nullptr;
    // The voice of entered notes, shared with the editor (0..3, -1 not chosen).
    int32_t* voice = nullptr;
};
void SetKeypadHooks(const KeypadHooks& hooks);
const KeypadHooks& GetKeypadHooks();

void SelectKeypadLayout(int layout);
void KeypadPressButton(int item);
// Keyboard input for the keypad; true when the key was used.
bool KeypadHandleKey(int key, LPARAM lParam);
void UpdateKeypadFromSelection();
void SelectKeypadVoice(int voice);
// The voice the keypad shows (0..3; -1 before the keypad is first laid out).
int CurrentKeypadVoice();
void ClearPressedKeypadKeys();
void SetKeypadItemChecked(int item, bool checked);
// Some tool of the layout's keys is on.
bool KeypadLayoutHasTool(int layout);
// The tooltip of keypad item `item` (at most 80 characters with the end).
void GetKeypadTooltipText(wchar_t* buffer, int item);
void GetKeypadTooltipTextA(char* buffer, int item);
// The keypad item a key press reaches (-1 none), before the checks of state.
int KeypadItemOfKey(int key, LPARAM lParam, bool wide, bool shift, bool alt);
