// drawingresources.h: what all drawing shares and InitDrawingResources
// rebuilds at start-up and after every display change: ColourTable (declared
// with SetDrawColour in the foundation), the colour table of 8-bit off-screen
// bitmaps, the sprite plotter's pixel values, the cursors and the toolbar
// bitmaps. GdiMutex is the foundation's; the first run only makes sure it
// exists. UI thread; everything here is read-only for other threads.
#pragma once

#include <windows.h>

#include <cstdint>

#include "render/cursorids.h"

// What the display can show, from GetDeviceCaps(NUMCOLORS).
enum class DisplayKind { kTrueColour, kPalette, kSixteenColours };
// -1 is a true-colour display; 16 colours or fewer a 16-colour one; any other
// count a palette display.
DisplayKind DisplayKindOf(int numColours);

// The system colours entries 16..21 of ColourTable take.
struct ButtonColours {
    COLORREF face, highlight, shadow, text, greyText;
};
ButtonColours CurrentButtonColours();

// Entries 0..31 of ColourTable for a display of that kind, as stored (unmapped).
void BuildInterfaceColours(DisplayKind kind, const ButtonColours& system, COLORREF* entries32);
// Entries 32..63 before they are mapped to the display.
extern const COLORREF kScoreColours[32];

const int kDibColourCount = 256;
extern RGBQUAD DibColourTable[kDibColourCount];
// From ColourTable as it stands.
void BuildDibColourTable();

// The 8-bit pixel values the sprite plotter writes for colour codes 0..15.
extern uint8_t SpritePlotTable[16];

// The ProgramPalette entry nearest to the colour; the colour itself without a palette.
COLORREF NearestPaletteColour(COLORREF colour);

// System cursors (shared, never destroyed).
extern HCURSOR ArrowCursor;
extern HCURSOR DragArrowCursor;
extern HCURSOR HandCursor;
extern HCURSOR SizeAllCursor;
extern HCURSOR SizeNSCursor;
extern HCURSOR SizeWECursor;
extern HCURSOR SizeNESWCursor;
extern HCURSOR SizeNWSECursor;
// The program's own cursors, in the order of kProgramCursorIds; null when missing.
extern HCURSOR ProgramCursors[kProgramCursorCount];
// The handle of one of them by its resource number; null for other numbers.
HCURSOR ProgramCursor(int resourceId);

// Toolbar and button-strip images; a slot whose resource is missing stays null.
const int kToolbarButtonImageCount = 40;
const int kToolbarDeviceImageCount = 10;
const int kToolbarFrameImageCount = 10;
extern HBITMAP ToolbarButtonImages[kToolbarButtonImageCount];  // DIB sections
extern HBITMAP ToolbarDeviceImages[kToolbarDeviceImageCount];  // device-dependent
extern HBITMAP ToolbarFrameImages[kToolbarFrameImageCount];    // themed or classic set
// True on Windows XP and later when the system colours are not the classic grey look.
bool ThemedButtonLook();
// Deletes the images loaded before and loads them again.
void LoadToolbarBitmaps();
// Deletes every toolbar image; harmless when none is loaded.
void ReleaseToolbarBitmaps();

// Builds everything above, in this order: ColourTable 0..31, the mapped score
// colours 32..63, DibColourTable, SpritePlotTable, the cursors, the toolbar
// bitmaps; then makes sure GdiMutex exists (it is never made twice).
void InitDrawingResources();
// The same on a given device context and display kind.
void InitDrawingResourcesOn(HDC dc, DisplayKind kind);

// The one entry through which the program prepares what the renderer shares:
// at start-up (after the palette is made) and again on every display change.
// Each run rebuilds the drawing resources (InitDrawingResources); the first
// run also builds the symbol glyph table, which then lives until exit.
void CreateTypefaceMetrics();
