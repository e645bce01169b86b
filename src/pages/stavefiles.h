// stavefiles.h: companion stave files. An image file "x.tif" may come with
// "x.tif.stv", which gives the staves of the page so that they need not be
// located. All values are 32-bit little-endian: the stave count, then per
// stave its line count, a flag that puts it into the system of the stave
// before, left x, top y, width and height (16-bit values widened to 32 bits;
// the low 16 bits are kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pages/pagedata.h"
#include "pages/sprites.h"

// The companion name: the image path with this appended.
const wchar_t kStaveFileSuffix[] = L".stv";

struct StaveFileEntry {
    int16_t lineCount;
    bool sameSystemAsPrevious;
    int16_t left, top, right, bottom;
};

// Decodes a stave file, keeping the first kMaxPageStaves staves. False, with
// *out emptied, when the file is shorter than the staves it announces or a
// line count lies outside 1 to 6.
bool DecodeStaveFile(const uint8_t* bytes, size_t size, std::vector<StaveFileEntry>* out);

// Fills the layout's staves from the entries: systems (joining a stave to the
// one before when the flag says so, or when the page image's ink bridges the
// gap at the stave's left end), kinds and straight line profiles.
// `resolutionDpi` sizes the band searched for ink.
void ApplyStaveFileEntries(const std::vector<StaveFileEntry>& entries, const SpriteArea* pageImage,
                           int resolutionDpi, PageLayout* layout);

// Reads the stave file at path into the page view's staves, writes the page's
// data file and marks the current page as having its staves from a file.
// False, after telling the user, when the file cannot be opened or is damaged;
// the staves are then unchanged.
bool LoadStaveFile(const wchar_t* path);
