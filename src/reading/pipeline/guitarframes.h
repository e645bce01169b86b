// guitarframes.h: guitar chord diagrams printed above the staves (six
// strings, five fret lines, finger dots, crosses over muted strings, a
// starting-fret number and a chord name), a stage of the stave group. Each
// frame read is kept in the page's GuitarFrameRecords for the whole page and
// linked (item kItemGuitarFrame) to the note or rest under it; the notes,
// texts, slurs and hairpins the reading mistook inside it are removed.
//
// Portable: no Windows header. Page-reading thread only (the fret number is
// read with the character matcher).
#pragma once

#include <cstdint>

#include "reading/core/articulations.h"
#include "reading/core/pagereading.h"
#include "reading/core/workingset.h"
#include "reading/pipeline/pageplanes.h"
#include "score/score.h"

// A blob's box as the frames use it: right and bottom exclusive.
struct FrameBlob {
    int x0, x1, y0, y1;
};

// The limits of the blobs a frame window is searched for.
struct BlobLimits {
    int minWidth, minHeight, maxWidth, maxHeight;
    int cap;
};

const int kMaxFrameCandidates = 128;

// How the frames find blobs. Both default to 8-connected components of black
// pixels: `outlines` gives those within the limits that lie inside the
// window [left, right) x [top, bottom) (at most limits.cap); `marks` those
// lying strictly inside the region (at most kMaxMarkBlobs), in page order.
struct GuitarFrameBlobSeam {
    int (*outlines)(const BitPlane& image, int left, int top, int right, int bottom, const BlobLimits& limits,
                    FrameBlob* out);
    int (*marks)(const BitPlane& image, int left, int top, int right, int bottom, FrameBlob* out);
};
GuitarFrameBlobSeam DefaultGuitarFrameBlobSeam();
void SetGuitarFrameBlobSeam(const GuitarFrameBlobSeam& seam);

// Black pixels over width x height of [x, x + width) x [y, y + height); 0 for
// an empty rectangle.
double BlackFraction(const BitPlane& image, int x, int y, int width, int height);

// An x-shaped blob: ink in at least two corners of its box and bare in at
// least two of its four edge middles.
bool IsCrossMark(const BitPlane& image, const FrameBlob& box);

// Reads the candidate whose box the frame holds: true when it is a frame,
// with firstFret and strings filled.
bool ReadGuitarFrameGrid(const BitPlane& image, GuitarFrameRecord* frame);

// The stage for the stave group starting at `firstStave`: finds the frames
// above its normal staves and stores them in the working set. Does nothing
// when "Read guitar frames" is off.
void FindGuitarFrames(const BitPlane& image, const StaveRecord* staves, int staveCount, PageWorkingSet& set,
                      int firstStave);

// The stave-group stage (FindGuitarFrames on the page image) and its
// installation into the group's stages.
bool FindGroupGuitarFrames(ReadingPass& pass, int group);
void InstallGuitarFrameReading();
