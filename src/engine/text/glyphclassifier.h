// glyphclassifier.h: one glyph image read into candidate characters, and the
// style evidence of a chosen word.
//
// ClassifyGlyph walks the classifier data's tree (textclassifier.h) from the
// coarse features to the fine ones: groups, then the models of the groups kept,
// then the prototypes of the models kept, each stage keeping only what lies
// close to its best. The text-line reader classifies every stretch of a line
// once, through the segment cache (segmentcache.h), which also sets the box
// and the key of the result.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kMaxGlyphCandidates = 10;
inline constexpr int32_t kMaxGlyphWidth = 100;
inline constexpr int32_t kMaxGlyphHeight = 80;
// Room of each stage list; beyond it the stage keeps its best entries.
inline constexpr int32_t kGlyphStageRoom = 2500;
// The text reader's distance weight: costs are distances x 9.
inline constexpr int32_t kGlyphDistanceWeight = 9;

struct SegmentResult {
    int32_t top, bottom, left, right;  // set by the segment cache
    int32_t count;                     // candidates, best first, characters all different
    int32_t distance[kMaxGlyphCandidates];
    int32_t metricCost[kMaxGlyphCandidates];      // 0 here; the line metrics add a position cost
    int32_t acceptanceBase[kMaxGlyphCandidates];  // <= 0
    uint8_t character[kMaxGlyphCandidates];
    uint32_t styleFlags[kMaxGlyphCandidates];  // OR over every accepted prototype of the character
    int32_t ink;                               // GlyphInkMeasure of the image
    int32_t key;                               // set by the segment cache
};

// Fills every field but the box and the key. image: height rows of width bytes,
// 1 for ink. An image wider than 100 or higher than 80 pixels (or empty) gets
// no candidates and no feature work.
// A glyph met again under the same classifier records is answered from a
// memo of the page's glyphs.
void ClassifyGlyph(const uint8_t* image, int32_t width, int32_t height, SegmentResult* result);
// Empties the memo; idempotent. EngineRelease calls it.
void ReleaseGlyphMemo();

// 128 x sqrt(ink pixels), rounded, over the height: stroke weight, for bold.
int32_t GlyphInkMeasure(const uint8_t* image, int32_t width, int32_t height);

// The aspect code that replaces features 90 .. 95: the angle of (height, width)
// in 1/1024 radian x 160 / 1024, rounded.
int32_t GlyphAspectCode(int32_t width, int32_t height);

// Twelve scores of a recognised word, one per style class, lower meaning more
// likely: each glyph of a styleindicator character counts its candidate's cost
// where its prototypes carry the style and 16000 where not, plus how far its
// ink lies from the character's ink statistics A (odd styles) or B (even
// styles). cuts[0 .. count]: the cut positions of the word's characters; a
// character whose stretch is not cached or was not a candidate there counts
// nothing. Each score is at most 32767.
void WordStyleScores(const int16_t* cuts, const uint8_t* characters, int32_t count, int16_t scores[12]);

}  // namespace engine
