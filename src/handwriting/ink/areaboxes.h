// areaboxes.h: the boxes the handwriting area can take on the screen (one per
// placement of the area), of which the area window uses the current one.
#pragma once

#include <windows.h>

#include <vector>

struct HandwritingAreaBox {
    RECT box = {};  // client pixels
};

extern std::vector<HandwritingAreaBox> HandwritingAreaBoxes;
extern int CurrentHandwritingAreaBox;  // an index outside the table counts as an empty box

// The height left below the toolbar for the area's panel: the current box's
// height less the toolbar button size (rounded down to even) and a 64-pixel
// margin. May be negative for a box smaller than that.
int HandwritingPanelInnerHeight();
