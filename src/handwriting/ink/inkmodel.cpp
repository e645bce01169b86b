// inkmodel.cpp: the parts of the handwritten score and their bars.
#include "handwriting/ink/inkmodel.h"

#include <cstddef>

std::vector<InkPart> InkParts;
int CurrentInkPart = -1;

bool IsFirstInkBar(const InkBar* bar) {
    if (!bar) {
        if (CurrentInkPart < 0 || CurrentInkPart >= int(InkParts.size())) return false;
        bar = InkParts[size_t(CurrentInkPart)].currentBar;
        if (!bar) return false;
    }
    return bar->previous == nullptr;
}
