// areaboxes.cpp: the handwriting area's boxes and the panel height they leave.
#include "handwriting/ink/areaboxes.h"

#include <cstddef>

#include "foundation/programglobals.h"

std::vector<HandwritingAreaBox> HandwritingAreaBoxes;
int CurrentHandwritingAreaBox = 0;

namespace {
const int kPanelMargin = 64;  // pixels kept free besides the toolbar
}

int HandwritingPanelInnerHeight() {
    int height = 0;
    if (CurrentHandwritingAreaBox >= 0 && CurrentHandwritingAreaBox < int(HandwritingAreaBoxes.size())) {
        const RECT& box = HandwritingAreaBoxes[size_t(CurrentHandwritingAreaBox)].box;
        height = box.bottom - box.top;
    }
    return height - (HandwritingButtonSize & ~1) - kPanelMargin;
}
