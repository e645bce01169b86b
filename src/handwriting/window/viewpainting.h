// viewpainting.h: the handwriting area's painters and the order they draw
// in: the paper textures, the handwritten score with the playback line and
// the scroll indicator, the writing panel with its ink, staves and scroll
// chevrons, the formatted display, and the repaint loop of the short
// animations. The view's pane painter calls them through the hooks the
// shell installs; each draws on CurrentDrawDC in window pixels.
#pragma once

#include <windows.h>

#include <cstdint>

const int32_t kOverlayAlpha = 232;         // controls, overview bar and labels
const int32_t kOverflowOverlayAlpha = 96;  // the same while ink reaches under them
const uint8_t kPlaybackLineAlpha = 160;
const int32_t kPlaybackLineColour = 56;  // colour index
const COLORREF kChevronHalo = RGB(236, 244, 252);
const COLORREF kChevronActive = RGB(192, 192, 192);
const COLORREF kChevronInactive = RGB(240, 240, 240);
const COLORREF kScrollIndicatorColour = RGB(160, 160, 160);

// The playback markers, all 0 while none is placed: the ink's in content
// pixels of the area (window pixels plus the scroll), the formatted
// display's in pixels of the page at the display's zoom.
extern RECT HandwritingPlaybackMarker;
extern RECT FormattedPlaybackMarker;
// The formatted display's scroll position (pixels) and the clock value when playback started.
extern POINT FormattedScroll;
extern int32_t PlaybackStartTime;
extern uint8_t FormattedDisplayPending;

// What the painters ask of playback, the typeset score and the scroll
// animation. Unset: nothing plays, nothing typeset is drawn, the indicator
// shows only while a scroll moves.
struct ViewPaintHooks {
    // 0 not playing, 1 playing the formatted display, 2 playing the ink.
    int32_t (*playbackMode)() = nullptr;
    // Places HandwritingPlaybackMarker (or FormattedPlaybackMarker) for a time (ms, -1 stopped).
    void (*followPlaybackMarker)(int32_t time) = nullptr;
    void (*followFormattedPosition)(int32_t time) = nullptr;
    void (*drawTypesetBars)(const RECT& view) = nullptr;
    void (*drawFormattedPages)(const RECT& view) = nullptr;
    bool (*scrollIndicatorOpen)() = nullptr;
    // The height of all parts (pixels) that the vertical scroll runs over.
    int32_t (*contentHeight)() = nullptr;
};
void SetViewPaintHooks(const ViewPaintHooks& hooks);
const ViewPaintHooks& GetViewPaintHooks();

// Where the first texture tile starts for a scroll position: -((scroll + 1) mod tile).
int32_t TextureTileStart(int32_t scroll, int32_t tile);
// The panel's top in window pixels for the placement, as the panel painter uses it.
int32_t PaintedPanelTop();
// The panel height the view hands to the panel painter.
int32_t PaintedPanelHeight();
// In the overlaid placements the chevrons (and the empty-bar markers) are
// left out while they would reach above the toolbar strip.
bool ScrollChevronsHidden();

void PaintHandwritingBackground(int32_t width, int32_t height);
void PaintHandwritingArea(int32_t width, int32_t height);
void PaintWritingPanel(int32_t width, int32_t panelHeight);
void PaintFormattedDisplay(int32_t width, int32_t height);
void DrawVerticalScrollIndicator(int32_t height, int32_t x, int32_t top, double fractionTop, int32_t height2,
                                 double fractionBottom);
void DrawScrollChevrons(int32_t panelTop);
// Forgets whether an animation ran at the previous paint (a new window).
void ResetRepaintLoop();
