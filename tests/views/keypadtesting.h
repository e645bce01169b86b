// keypadtesting.h: the keypad window with a toolbar strip laid out as the
// shell lays it out (the tool items, then the keys in rows of twelve), and
// the keypad's flags, hooks and layout as a fresh program has them; all put
// back at the end.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/windowslots.h"
#include "views/keypad.h"
#include "views/toolbar.h"
#include "viewstesting.h"

namespace keypadtesting {

const int kKeySide = 28;

// The tool items, 18 pixels square at the strip's origin, then `keys` keys.
inline void AddKeypadItems(ToolbarStrip* strip, int keys) {
    for (int i = 0; i < kFirstKeypadKey + keys; i++) {
        ToolbarItem item{};
        const int key = i - kFirstKeypadKey;
        item.x = key < 0 ? 0 : kKeySide * (key % 12);
        item.y = key < 0 ? 0 : kKeySide * (key / 12);
        item.width = item.height = key < 0 ? 18 : kKeySide;
        item.code = 18;
        item.visible = true;
        item.behaviour = kToggleButton;
        item.groupIndex = item.groupSize = 1;
        strip->items.push_back(item);
    }
}

class KeypadFixture : public ::testing::Test {
protected:
    // A keypad window of the client size given with a strip of `keys` keys;
    // the hooks are installed with the fixture's voice.
    void OpenKeypad(int width, int height, int keys, KeypadHooks hooks) {
        window = viewstesting::MakeWindow(nullptr, 0, 0, width, height);
        savedKeypad = KeypadWindow;
        KeypadWindow = window;
        strip = CreateToolbarStrip(window, nullptr, false);
        AddKeypadItems(strip, keys);
        std::memset(KeypadToolFlags, 0, sizeof KeypadToolFlags);
        hooks.voice = &voice;
        SetKeypadHooks(hooks);
        KeypadLayout = -1;
    }
    // A new strip of `keys` keys in place of the window's strip.
    void RemakeStrip(int keys) {
        ForgetToolbarStrip(window);
        strip = CreateToolbarStrip(window, nullptr, false);
        AddKeypadItems(strip, keys);
    }
    void TearDown() override {
        SetKeypadHooks({});
        ForgetToolbarStrip(window);
        KeypadWindow = savedKeypad;
        DestroyWindow(window);
        KeypadLayout = -1;
    }
    HWND window = nullptr, savedKeypad = nullptr;
    ToolbarStrip* strip = nullptr;
    int32_t voice = -1;
};

}  // namespace keypadtesting
