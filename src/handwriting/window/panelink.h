// panelink.h: the writing panel's content: the current part's ink with the
// bar and selection highlights, the tool bands that slide in at the panel's
// edges, the removal marker of empty bars, the live stroke with its lasso,
// the staff lines, and the reference glyphs of the predefined-symbols sheet.
//
// Offsets are window pixels: a point at ink (x, y) of the current part lands
// at (x * s + xOffset, y * s - yOffset), s = GetPartScale (so yOffset is the
// negated panel top). UI thread, under GdiMutex; the walks hold InkStoreMutex.
#pragma once

#include <windows.h>

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"

struct GraphicsTarget;

const COLORREF kToolBandColour = RGB(224, 224, 192);
const int32_t kToolSlideMs = 150;
const int32_t kLongestPanelBar = 30000;  // ink units; the staff painter caps wider bars

// The title, composer and copyright texts that mark the sheet of predefined
// symbols (bar k holds symbol code k).
extern const wchar_t* const kPredefinedSheetTitle;
extern const wchar_t* const kPredefinedSheetComposer;
extern const wchar_t* const kPredefinedSheetCopyright;

// What the panel asks of the rest of the mode. Unset: the pen is never
// dragged outside the writing area, the score has no title texts, and the
// reference glyph is not drawn.
struct PanelInkHooks {
    bool (*dragOutsideWritingArea)() = nullptr;
    // The score's title, composer and copyright texts; false when it has none.
    bool (*scoreTexts)(const wchar_t** title, const wchar_t** composer, const wchar_t** copyright) = nullptr;
    // A music-font glyph at window pixels (x, baseline y), `height` pixels per staff space.
    void (*drawGlyph)(const char* name, double x, double y, double staffSpacePixels) = nullptr;
    // The brace before a part of two staves: the lead ink at that scale, its
    // right edge just left of x + width (ink units), its origin 116 - y / scaleY.
    int32_t (*drawLeadInk)(int32_t x, int32_t y, double scaleX, double scaleY, int32_t width,
                           GraphicsTarget* target) = nullptr;
};
void SetPanelInkHooks(const PanelInkHooks& hooks);
const PanelInkHooks& GetPanelInkHooks();

// The extent of the strokes drawn in the last paint, in ink units of the
// part's own coordinates, and the first and last bar walked.
struct InkExtent {
    int32_t minX, minY, maxX, maxY;
};
extern InkExtent VisibleInkExtent;
extern InkBar* FirstPaintedBar;
extern InkBar* LastPaintedBar;
// Set in placement 1 when ink reaches into the bottom tool band, and while
// the palette rows are shown: the overlays then draw fainter.
extern uint8_t InkOverflowFlag;

// The tool bands' slide: progress 0..1 at `now`, whether it runs, and the
// band's alpha (0..255) and offset (pixels, 44 closed .. 0 open).
struct ToolBandSlide {
    bool running;
    int32_t alpha, offset;
};
ToolBandSlide CurrentToolBandSlide(int32_t now);

// The window rows of the text and palette tools' bands, each kButtonSize
// tall, where the panel paints them once slid in: overlaid, just above and
// just below the current part's staves as drawn; in a panel of its own,
// along its top and bottom edges. Pen input takes a press and a release in
// a band by these same rows.
struct ToolBandRows {
    int32_t top, bottom;  // each band's first row
};
ToolBandRows CurrentToolBandRows();
// Whether window row y lies in the band of side 1 (top) or 2 (bottom).
bool InToolBand(const ToolBandRows& rows, int32_t side, int32_t y);

// The tool bands are drawn as their slide stands at `frameTime` (the clock
// of the paint that draws them).
void PaintPanelInk(int32_t yOffset, int32_t xOffset, int32_t frameTime);
// The window pixels the current part's selected strokes cover as the writing
// panel paints them now. False when nothing is selected or the selection
// holds a symbol (text, clef, signature, barline), whose drawing and layout
// reach further.
bool SelectedInkReach(RECT* box);
// The window pixels the removal marker of an empty bar of the current part
// covers, with its wedges, as the panel paints it now; false for a bar not
// in the part.
bool EmptyBarMarkerReach(const InkBar* bar, RECT* box);
void DrawPanelStaves(int32_t xOffset, int32_t yOffset);
void DrawReferenceGlyph(int32_t symbolCode, int32_t barX, int32_t yOffset);
// The glyph name and its offset in staff spaces below the staff top for a
// symbol code; null for codes without a reference glyph.
const char* ReferenceGlyphFor(int32_t symbolCode, int32_t* spacesBelowTop);
