// pagecomponents.h: the connected groups of black pixels of the page.
//
// The text-line stage, the hairpin test, the bracket detection and the symbol
// candidates all look at the page as separate marks. The finder walks the page
// image, takes every 8-connected group of black pixels within the size limits as
// a PageComponent with its own copy of its pixels, and erases every pixel it
// visits, so the pipeline saves the page image before a pass and restores it
// afterwards (this module restores nothing).
//
// A component's pixels are height x width bits, rows not padded: pixel (r, c) is
// bit r x width + c, bit k lies in 32-bit word k / 32 at bit k % 32, least
// significant bit first as in the page image. Only the component's own pixels
// are set, never those of another component inside its box.
#pragma once

#include <cstdint>

#include "engine/core/bitimage.h"

namespace engine {

inline constexpr int32_t kComponentLive = -1;
inline constexpr int32_t kComponentRemoved = -2;  // merged away or replaced
inline constexpr int32_t kComponentListStep = 1000;
inline constexpr int32_t kComponentRunQueueRuns = 2000;  // also the largest run limit

// Boxes are 32-bit, so pages above 32767 pixels keep correct boxes. A
// component is a bit image: the one-bit helpers work on it as it stands.
using PageComponent = BitImage;

struct ComponentBox {
    int32_t x0, y0, x1, y1;  // half-open
};

// A fresh, empty list with room for 1000 components; whatever an earlier pass
// left is released first.
void ResetPageComponents();
// Appends the page's components no wider than widthLimit, no taller than
// heightLimit and of at most runLimit horizontal runs; larger ones are erased
// from the page and dropped. Seeds are taken bottom to top, so the list comes
// out in that order. Fatal for a run limit above 2000, without a page, or when no
// ResetPageComponents came first.
void FindPageComponents(int32_t widthLimit, int32_t heightLimit, int32_t runLimit);
// Appends a live record with a zeroed pixel buffer and returns the buffer. A
// record of no rows or no columns is an empty box that no test accepts; a
// negative size is fatal.
uint32_t* AddPageComponent(int32_t top, int32_t left, int32_t height, int32_t width);

using ComponentPredicate = bool (*)(const PageComponent& component);
// Every component the predicate accepts gives its pixels to the first
// component found whose top-left corner lies up to 5 spaces left of it and 9
// spaces above it (both strictly) and whose box encloses it, and is removed
// either way; then the list is compacted. Needs DominantSpace.
void MergeEnclosedComponents(ComponentPredicate accept);
// Live records first, then by top and by left; removed records are freed.
void CompactPageComponents();

// The pipeline's speck test: height or width at most 10 % of the dominant space
// (at least 1 pixel).
bool IsSmallOrThinComponent(const PageComponent& component);

int32_t GetPageComponentCount();
// Fatal for an index outside the list. The copy shares the record's pixels.
PageComponent GetPageComponent(int32_t index);
ComponentBox GetPageComponentBox(int32_t index);
// Whether pixel (row, column) of the component's own image is set; false
// outside its box.
bool ComponentPixel(const PageComponent& component, int32_t row, int32_t column);

// The joined-sharps splitter's work buffers, allocated at the first call after
// a release and kept until the next: the byte image of the component under
// test and the piece being cut (one byte a pixel, kSharpWorkBytes each), and a
// count and a mean row for each of kSharpWorkColumns columns.
inline constexpr int32_t kSharpWorkBytes = 40000;
inline constexpr int32_t kSharpWorkColumns = 300;
struct SharpWorkBuffers {
    uint8_t* image;
    uint8_t* piece;
    int32_t* columnCounts;
    double* columnMeans;
};
SharpWorkBuffers GetSharpWorkBuffers();
// Clears n bits, then sets bit i for every nonzero byte i of the piece buffer;
// fatal for n above kSharpWorkBytes.
void PackWorkBytes(uint32_t* bits, int32_t n);

// For the sharp splitter, by index, since adding a component may move the list:
// crops the component to its ink, or marks it removed.
void CropPageComponent(int32_t index);
void RemovePageComponent(int32_t index);

// For the symbol candidates, which take the pixel buffers over: frees the list
// alone and forgets it, so no later release frees a buffer they now own.
void FreeComponentArray();
// Frees one component's pixels; fatal for an index outside the list.
void FreeComponentPixels(int32_t index);

// Frees every pixel buffer, the list, the run queue and the merge's grid, and
// zeroes the module's state. Idempotent.
void ReleasePageComponents();

}  // namespace engine
