// keypaddraw.h: drawing the keypad's items from the keypad pictures (glyph
// strips, key backgrounds, tabs, voice buttons, layout toggle), which load on
// first use. UI thread, under GdiMutex like every toolbar drawing.
#pragma once

#include <windows.h>

struct ToolbarItem;

// Item `index` of the keypad strip on dc: 0..4 tabs (marked when their layout
// has a tool on), 5..8 voice buttons, 9 the layout toggle, keys from 10. A
// key shows its background (pressed keys in the current voice's colour) and,
// unless disabled, its code's glyph.
void DrawKeypadItem(HDC dc, const ToolbarItem& item, int index);
// Deletes the loaded pictures (the shell's shutdown does, with the other
// shared pictures); the next drawing loads them again.
void ReleaseKeypadBitmaps();
// Whether the pictures are loaded (by a drawing since the last release).
bool KeypadPicturesLoaded();
