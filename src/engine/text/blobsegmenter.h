// blobsegmenter.h: a text line cut into blobs, the first step of reading it.
//
// A blob is connected ink, except where a thin join between two characters
// has been cut. SegmentTextLine reads the vertical runs of the current
// text-line image (core/runs.h: ImageRunList), chooses cut runs where the ink
// thins, labels the runs into blobs, puts the blobs in reading order, merges
// tiny ones and measures the white gap before each clean boundary. Afterwards
// the blob table holds blobs 0 .. count - 1 left to right and every run carries
// its blob's label (0: no blob, the labelling stopped at kMaxTextBlobs); the
// lattices, the segment images and the word segmentation of the same line read
// them, and the next line's call overwrites them.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kMaxTextBlobs = 1600;
inline constexpr int32_t kMaxBlobLinks = 20;

struct TextBlob {
    int32_t label;             // the label its runs carry
    int32_t firstRun, endRun;  // its runs lie within this index range
    int32_t top, bottom;       // bottom exclusive
    int32_t left, right;       // right exclusive
    int32_t linkCount;         // -1: merged into another blob
    int32_t linkOffset;        // its first link: kMaxBlobLinks x index
    int32_t cutCost;           // what a character boundary just before it severs
    int32_t gap;               // the white before it, at clean boundaries only
};

struct TextLineSegmentation {
    int32_t blobCount;
    int32_t blackCount;    // black pixels of the line
    int32_t columnWeight;  // twice the number of columns with ink
    int32_t heightUnit;    // H: every later length of the line is measured in it
};

// Segments the current text-line image of width x height pixels. Fatal when no
// column holds ink or a work array cannot be allocated.
TextLineSegmentation SegmentTextLine(int32_t width, int32_t height);

// The blobs of the last line, in reading order.
int32_t TextBlobCount();
const TextBlob& TextBlobAt(int32_t index);  // fatal outside 0 .. count - 1
int32_t TextLineHeightUnit();

// Frees the work arrays and zeroes the counts, width, height and H (the blob
// table itself is cleared by the next line); idempotent.
void ReleaseLineSegmenter();

}  // namespace engine
