// styledialogsupport.h: what the handwriting style dialogs call for their
// painting, clicks and file: the option grid and the example drawn on the
// dialog over their hidden static controls, the grid's clicks, the areas to
// repaint and "QHWStyles.txt" in the pages folder.
//
// The painters draw on CurrentDrawDC, which the dialog sets to its paint
// context while it holds GdiMutex; rectangles are the static control's client
// rectangle in the dialog's client pixels.
#pragma once

#include <windows.h>

#include <vector>

#include "handwriting/window/styletable.h"

// The grid's boxes as the last DrawStyleOptionGrid laid them out.
extern std::vector<StyleOptionHitBox> StyleOptionHitBoxes;

// A control's client rectangle in its dialog's client pixels.
RECT StyleControlRect(HWND control);

// Paints the option grid of one object type for StyleWorkingCopy over the
// grid's static control and keeps its boxes in StyleOptionHitBoxes.
void DrawStyleOptionGrid(HWND grid, int objectType);
// A click at (x, y) in the Edit dialog's client pixels: changes
// StyleWorkingCopy as the grid's box there says and repaints the grid and the
// example. Clicks beside every box change nothing.
void ToggleStyleOption(HWND dialog, int x, int y, int objectType);
// Paints the example of handwritten music for a style over its static control.
void DrawStylePreview(HWND preview, const HandwritingStyle& style);
// True when (x, y), in the dialog's client pixels, lies strictly inside the control.
bool IsPointInDialogControl(HWND dialog, int control, int x, int y);
// Invalidate one control's area of the dialog, its frame included.
void RedrawStyleControl(HWND dialog, int control);
void InvalidateStyleControl(HWND dialog, int control);
// Writes "QHWStyles.txt" in the pages folder. False (after "Cannot open " and
// the path) when it cannot be opened, or when a write fails.
bool WriteHandwritingStylesFile();
