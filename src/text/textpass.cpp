// textpass.cpp: the text pass's seam and its working memory.
#include "text/textpass.h"

#include <cstdlib>

namespace {

TextPassSeam gTextPassSeam;

}  // namespace

void SetTextPassSeam(const TextPassSeam& seam) { gTextPassSeam = seam; }
const TextPassSeam& GetTextPassSeam() { return gTextPassSeam; }
void* AllocateTextMemory(size_t bytes) {
    return gTextPassSeam.allocate ? gTextPassSeam.allocate(bytes) : std::malloc(bytes);
}
