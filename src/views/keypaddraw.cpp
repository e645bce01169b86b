// keypaddraw.cpp: the looks of the keypad's items. Keys are a background
// (released light or dark, pressed in the colour of the current voice) with
// the key's glyph ANDed on it from the glyph strips; tabs, voice buttons and
// the layout toggle are rows of cells, one cell a look.
#include "views/keypaddraw.h"

#include <algorithm>

#include "foundation/messages.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"
#include "views/keypad.h"
#include "views/toolbar.h"

namespace {

const int kKeypadCell = 18, kKeypadKeySide = 28, kKeypadCapWidth = 14;
const int kLightKeyLook = 0, kDarkKeyLook = 1, kFirstVoiceKeyLook = 2;
const int kKeypadTabCount = 5, kKeypadVoiceCount = 4, kKeypadToggleItem = 9;

struct KeypadPictureSet {
    bool loaded = false;
    HBITMAP glyphs = nullptr, pairs = nullptr;
    HBITMAP keys[6] = {}, tallKeys[6] = {};
    HBITMAP tabs[kKeypadTabCount] = {}, voices[kKeypadVoiceCount] = {};
    HBITMAP toggle = nullptr;
};
KeypadPictureSet KeypadPictures;

HBITMAP LoadKeypadPicture(int id) {
    return static_cast<HBITMAP>(LoadImageW(AppInstance ? AppInstance : GetModuleHandleW(nullptr),
                                           MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

const KeypadPictureSet& LoadedKeypadPictures() {
    if (KeypadPictures.loaded) return KeypadPictures;
    KeypadPictures.glyphs = LoadKeypadPicture(IDB_KEYPAD_GLYPHS);
    KeypadPictures.pairs = LoadKeypadPicture(IDB_KEYPAD_GLYPHS_WIDE);
    for (int i = 0; i < 6; i++) {
        KeypadPictures.keys[i] = LoadKeypadPicture(IDB_KEYPAD_KEY_LIGHT + i);
        KeypadPictures.tallKeys[i] = LoadKeypadPicture(IDB_KEYPAD_TALL_KEY_LIGHT + i);
    }
    for (int i = 0; i < kKeypadTabCount; i++)
        KeypadPictures.tabs[i] = LoadKeypadPicture(IDB_KEYPAD_TAB_0 + i);
    for (int i = 0; i < kKeypadVoiceCount; i++)
        KeypadPictures.voices[i] = LoadKeypadPicture(IDB_KEYPAD_VOICE_1 + i);
    KeypadPictures.toggle = LoadKeypadPicture(IDB_KEYPAD_TOGGLE);
    KeypadPictures.loaded = true;
    return KeypadPictures;
}

// Copies part of a bitmap with a raster operation; nothing for a missing bitmap.
void BlitKeypadPicture(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, int sourceX, int sourceY,
                       DWORD rop = SRCCOPY) {
    if (!bitmap || width <= 0 || height <= 0) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    BitBlt(dc, x, y, width, height, source, sourceX, sourceY, rop);
    SelectObject(source, old);
    DeleteDC(source);
}

void StretchKeypadPicture(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, int sourceX,
                          int sourceWidth, int sourceHeight) {
    if (!bitmap || width <= 0) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, x, y, width, height, source, sourceX, 0, sourceWidth, sourceHeight, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

// Released keys of the narrow top row and the two + keys, and of the wide
// layout's second and fourth rows, are the dark ones.
bool IsDarkKeypadKey(int index, bool wide) {
    if (!wide) return (index >= 10 && index <= 13) || index == 17 || index == 21;
    int key = index - kFirstKeypadKey;
    return (key >= 12 && key < 24) || key >= 36;
}

// The background: a tall key has its own bitmap; a wide key keeps the ends of
// the square one and stretches its middle.
void DrawKeyBackground(HDC dc, const ToolbarItem& item, int look) {
    const KeypadPictureSet& b = LoadedKeypadPictures();
    if (item.height > kKeypadKeySide) {
        StretchKeypadPicture(dc, b.tallKeys[look], item.x, item.y, item.width, item.height, 0, kKeypadKeySide,
                             2 * kKeypadKeySide);
        return;
    }
    HBITMAP key = b.keys[look];
    if (item.width <= kKeypadKeySide) {
        StretchKeypadPicture(dc, key, item.x, item.y, item.width, item.height, 0, kKeypadKeySide,
                             kKeypadKeySide);
        return;
    }
    StretchKeypadPicture(dc, key, item.x, item.y, kKeypadCapWidth, item.height, 0, kKeypadCapWidth,
                         kKeypadKeySide);
    StretchKeypadPicture(dc, key, item.x + kKeypadCapWidth, item.y, item.width - 2 * kKeypadCapWidth,
                         item.height, kKeypadCapWidth, 1, kKeypadKeySide);
    StretchKeypadPicture(dc, key, item.x + item.width - kKeypadCapWidth, item.y, kKeypadCapWidth, item.height,
                         kKeypadKeySide - kKeypadCapWidth, kKeypadCapWidth, kKeypadKeySide);
}

// The glyph centred on the key; a pair of cells is cut to the key's width.
void DrawKeyGlyph(HDC dc, const ToolbarItem& item, int shift) {
    int code = item.code;
    if (code < 0 || code == 18 || code >= 255) return;
    const KeypadPictureSet& b = LoadedKeypadPictures();
    int y = item.y + (item.height - kKeypadCell) / 2 + shift;
    if (code < 128) {
        BlitKeypadPicture(dc, b.glyphs, item.x + (item.width - kKeypadCell) / 2 + shift, y, kKeypadCell,
                          kKeypadCell, code * kKeypadCell, 0, SRCAND);
        return;
    }
    int width = 2 * kKeypadCell, left = item.x + (item.width - width) / 2;
    int cut = std::max(0, item.x - left);
    BlitKeypadPicture(dc, b.pairs, left + cut + shift, y, width - 2 * cut, kKeypadCell,
                      2 * kKeypadCell * (code - 128) + cut, 0, SRCAND);
}

void DrawKeypadKey(HDC dc, const ToolbarItem& item, int index) {
    bool down = item.state == kItemPressed || item.state == kItemChecked;
    int look = IsDarkKeypadKey(index, KeypadLayout == kWideKeypad) ? kDarkKeyLook : kLightKeyLook;
    if (down) look = kFirstVoiceKeyLook + std::clamp(CurrentKeypadVoice(), 0, kKeypadVoiceCount - 1);
    DrawKeyBackground(dc, item, look);
    if (item.state != kItemDisabled) DrawKeyGlyph(dc, item, down ? 1 : 0);
}

// One cell of a row of looks, cell `cell` of the item's size.
void DrawKeypadCell(HDC dc, HBITMAP row, const ToolbarItem& item, int cell) {
    BlitKeypadPicture(dc, row, item.x, item.y, item.width, item.height, cell * item.width, 0);
}

}  // namespace

void DrawKeypadItem(HDC dc, const ToolbarItem& item, int index) {
    if (!dc || !item.visible) return;
    const KeypadPictureSet& b = LoadedKeypadPictures();
    bool down = item.state == kItemPressed || item.state == kItemChecked;
    if (index < kKeypadTabCount) {
        int cell = down ? 2 : (KeypadLayoutHasTool(index) ? 1 : 0);
        DrawKeypadCell(dc, b.tabs[index], item, cell);
    } else if (index < kKeypadTabCount + kKeypadVoiceCount) {
        DrawKeypadCell(dc, b.voices[index - kKeypadTabCount], item, down ? 1 : 0);
    } else if (index == kKeypadToggleItem) {
        DrawKeypadCell(dc, b.toggle, item, down ? 1 : 0);
    } else {
        DrawKeypadKey(dc, item, index);
    }
}

void ReleaseKeypadBitmaps() {
    auto drop = [](HBITMAP& bitmap) {
        if (bitmap) DeleteObject(bitmap);
        bitmap = nullptr;
    };
    drop(KeypadPictures.glyphs);
    drop(KeypadPictures.pairs);
    for (HBITMAP& bitmap : KeypadPictures.keys) drop(bitmap);
    for (HBITMAP& bitmap : KeypadPictures.tallKeys) drop(bitmap);
    for (HBITMAP& bitmap : KeypadPictures.tabs) drop(bitmap);
    for (HBITMAP& bitmap : KeypadPictures.voices) drop(bitmap);
    drop(KeypadPictures.toggle);
    KeypadPictures.loaded = false;
}

bool KeypadPicturesLoaded() { return KeypadPictures.loaded; }
