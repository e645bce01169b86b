// charboxes.h: the boxes of every shape on a page that may be a character of
// text. Texts stand above the first stave, between staves, below the last one
// and in the margin left of each system, so only those rectangles are traced,
// inside the page's dark borders (scanner shadows).
#pragma once

#include <cstdint>

#include "reading/core/bloboutline.h"
#include "text/textpass.h"

// The page's box list: x0, x1, y0, y1 (ends inclusive) of at most
// kMaxCharBoxes shapes. Findchars makes it; the text pass that follows takes
// it over (TakeCharBoxes) and frees it.
struct CharBoxList {
    BlobBox* boxes = nullptr;
    int32_t count = 0;
};
// Hands the page's list over (empty when there is none) and forgets it.
CharBoxList TakeCharBoxes();
void FreeCharBoxes(CharBoxList* list);

// Whether the page's text is read: the "Read text" setting of the read, unless
// the box list could not be had earlier in this run.
bool TextReadingWanted();
// Reading text again after a shortage (the setting was switched on anew).
void ResumeTextReading();

// The page's borders: columns and rows of scanner shadow stay outside them.
struct PageBorders {
    int32_t left, right, top, bottom;
};
// Left and right borders from the staves' horizontal extent; top above the
// first stave, bottom below the last.
PageBorders FindPageBorders(const TextPageImage& page, const StaveRecord* staves, int staveCount);

// Collects the page's character boxes. False when the user cancelled while
// shapes were traced; a missing list is told (10040) and stops text reading
// for the rest of the run, and the page goes on without text.
bool Findchars(const TextPageImage& page, const StaveRecord* staves, int staveCount);

// Traces one rectangle, appending its boxes to the page's list; false when the
// tracer stopped on a cancel.
bool TraceTextRegion(const TextPageImage& page, int32_t left, int32_t top, int32_t right, int32_t bottom);
