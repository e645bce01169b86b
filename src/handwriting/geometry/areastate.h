// areastate.h: where the handwriting area sits and how tall its writing panel
// is. The panel heights are kept per window shape (landscape, portrait) for
// the own-area placements and follow the current instrument when overlaid.
// Portable: the sizes of the window and the view zoom come through hooks the
// shell installs, so these rules run (and are tested) without a window.
#pragma once

#include <cstdint>

#include "handwriting/geometry/partgeometry.h"

extern int32_t HandwritingPlacement;  // kPanelAtTop .. kOverlaidTypeset; 2 at start
extern int32_t LandscapePanelHeight;  // pixels, while the window is at least as wide as tall
extern int32_t PortraitPanelHeight;
extern int32_t OverlaidPanelHeight;
extern int32_t OverlaidPanelTop;  // window pixels; -1 while no part is current
extern int32_t PartLabelWidth;    // pixels of the part-name column
extern double SavedOverlaidZoom;  // the overlaid zoom, kept while a panel of its own is used
extern uint8_t PenUsed;           // a pen pointer event has been seen
extern uint8_t SmallWindow;

const int32_t kToolbarStripHeight = 50;  // the area's own toolbar strip, pixels

struct HandwritingAreaHooks {
    // The handwriting window's client size (the main window's while it does
    // not exist). Unset: 0 x 0.
    void (*windowSize)(int32_t* width, int32_t* height) = nullptr;
    // The zoom the views draw at now. Unset: 1.
    double (*viewZoom)() = nullptr;
};
void SetHandwritingAreaHooks(const HandwritingAreaHooks& hooks);
HandwritingAreaHooks GetHandwritingAreaHooks();

int32_t AreaWindowWidth();
int32_t AreaWindowHeight();
double AreaViewZoom();
bool IsPortrait();

// The smallest and largest writing-panel heights for the window.
int32_t HandwritingPanelHeight();
int32_t HandwritingAreaHeight();
// Overlaid: sets OverlaidPanelHeight (h >= 0) and returns it. Otherwise clamps
// h to the least and largest heights (the least wins when they cross) and
// stores it for the window's present shape; h = -1 stores the current height
// again, so a smaller window clamps it.
int32_t SetWritingPanelHeight(int32_t h);
void SetPanelHeights(int32_t portrait, int32_t landscape);
// Both own-area heights at 0.45 of the monitor's work area.
void InitWritingPanelHeights(int32_t workAreaHeight);
int32_t CurrentPanelHeight();
// The height the staves of the panel get (without the toolbar strip), at least 1.
int32_t WritingPanelHeight();
int32_t HandwritingVisibleHeight();
int32_t WritingPanelTop();
int32_t PointerYInPanel(int32_t y);

bool IsWindowRoomy();
void UpdateSmallWindowFlag();
bool IsWindowTallEnough();
